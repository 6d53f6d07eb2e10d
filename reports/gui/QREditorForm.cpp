/*
 * Runs the report editor's window: the canvas draws the report and passes mouse and key events to
 * the session, while the panel's menus and tool bars change the selected elements. Most handlers
 * follow one path: write into the selection, then call Changed, which resizes and repaints the
 * canvas and reloads the controls from the first selected element. During that reload
 * InButtonsSetting is above zero, so guarded handlers ignore the signals it causes. A text copy of
 * the layout, taken on opening and after saving, tells closeEvent whether to ask about changes.
 * The window is opened through the registered interface, whose Edit returns only when the window
 * is gone.
 */
#include "reports/gui/QREditorForm.h"

#include "reports/gui/QREditorDialogs.h"

#include "core/DataSet.h"
#include "core/gui/IniControls.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "reports/printed_forms/LayoutIni.h"
#include "reports/printed_forms/QRExpr.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printed_forms/RepoEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>



namespace {

// What an element shows in design: a field its name, an expression its
// text, system data its kind, a barcode its literal code or a sample.
QString DesignText(const TQRElement& E)
{
    switch (E.Kind()) {
    case TQRKind::DBText: return E.Field;
    case TQRKind::Expr: return E.Expression;
    // QStringList::value gives an empty string for an index outside the list, so an unknown Data
    // shows empty brackets instead of failing.
    case TQRKind::SysData: return E.Text + QStringLiteral("(") + QRSysDataNames().value(E.Data) + QStringLiteral(")");
    case TQRKind::Memo:
        // With no lines of its own, the memo shows its LINES parameter instead.
        return E.Lines.isEmpty() ? E.DopParam(QStringLiteral("LINES")) : E.Lines.join(QStringLiteral("\n"));
    case TQRKind::Barcode: {
        // Only a value in single quotes is a literal code that can be shown as it stands: '123'
        // has 5 characters, and mid(1, 3) leaves 123. Any other value is not evaluated in design,
        // so a fixed sample number stands in its place. The size test keeps a lone quote from
        // counting as both the opening and the closing one.
        const QString v = E.Value.trimmed();
        if (v.size() >= 2 && v.startsWith(u'\'') && v.endsWith(u'\'')) return v.mid(1, v.size() - 2);
        return QStringLiteral("4600000000008");
    }
    default: return E.Caption;
    }
}

// The caption drawn in a band's corner. A band type outside the name list gives empty brackets,
// since value() does not fail on a bad index.
QString BandName(const TQRElement& B)
{
    return B.Name + QStringLiteral(" (") + QRBandTypeNames().value(B.BandType) + QStringLiteral(")");
}

}  // namespace

// Returns 0 to save in place, 1 for a new variant and 2 for cancel; SaveVariant depends on these
// numbers. Closing the box without choosing one of the first two buttons also ends in 2. With
// CanSaveHere false the first button stays visible but disabled.
std::function<int(QWidget*, bool)> TQREditPanelForm::SaveChoice = [](QWidget* Parent, bool CanSaveHere) {
    QMessageBox box(QMessageBox::Question, QStringLiteral(" "), QStringLiteral("Подтвердите сохранение отчета:"),
                    QMessageBox::NoButton, Parent);
    QPushButton* here = box.addButton(QStringLiteral("Сохранить здесь"), QMessageBox::AcceptRole);
    here->setEnabled(CanSaveHere);
    QPushButton* fresh = box.addButton(QStringLiteral("Новый вариант"), QMessageBox::ActionRole);
    box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == here ? 0 : box.clickedButton() == fresh ? 1 : 2;
};

// Name is both the initial text and the result. It is written only after the dialog is accepted,
// so on cancel the caller's string is unchanged and the function returns false.
std::function<bool(QWidget*, const QString&, const QString&, QString&)> TQREditPanelForm::AskName =
    [](QWidget* Parent, const QString& Caption, const QString& Label, QString& Name) {
        QDialog d(Parent);
        d.setWindowTitle(Caption);
        auto* lay = new QVBoxLayout(&d);
        lay->addWidget(new QLabel(Label, &d));
        auto* edit = new QLineEdit(Name, &d);
        edit->setObjectName(QStringLiteral("EditName"));
        lay->addWidget(edit);
        auto* box = new QDialogButtonBox(&d);
        box->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
        // The caption also selects the wording of the reject button, so a change to the caption
        // passed by ChangeVariantName must be repeated in this comparison.
        box->addButton(Caption == QStringLiteral("Выбор имени:") ? QStringLiteral("Отменить") : QStringLiteral("Отмена"),
                       QDialogButtonBox::RejectRole);
        QObject::connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        lay->addWidget(box);
        if (d.exec() != QDialog::Accepted) return false;
        Name = edit->text();
        return true;
    };

// The result is a button code. The callers here take 1 as yes, and closeEvent takes 5 as the
// choice that keeps the window open; Third is the caption passed for the extra choice, empty when
// there is none.
std::function<int(const QString&, const QString&)> TQREditPanelForm::Confirm =
    [](const QString& Text, const QString& Third) { return GetConfirm(Text, Third); };

// Kind 0 is plain information, 1 a warning, and any other number an error; the callers here pass 2
// for errors.
std::function<void(const QString&, int)> TQREditPanelForm::Message = [](const QString& Text, int Kind) {
    if (Kind == 0) znMessage(Text, QStringLiteral("!"));
    else if (Kind == 1) znMessageWarning(Text, QStringLiteral(" "));
    else znMessageError(Text);
};

// Edits Text in a multi-line box. As in AskName, the caller's string is replaced only on OK, and
// false means that it was left alone.
std::function<bool(QWidget*, const QString&, QString&)> TQREditPanelForm::TextDialog =
    [](QWidget* Parent, const QString& Title, QString& Text) {
        QDialog d(Parent);
        d.setWindowTitle(Title);
        auto* lay = new QVBoxLayout(&d);
        auto* memo = new QPlainTextEdit(Text, &d);
        lay->addWidget(memo);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
        QObject::connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        lay->addWidget(box);
        if (d.exec() != QDialog::Accepted) return false;
        Text = memo->toPlainText();
        return true;
    };

// The panel's own dialogs are filled first and then run through this hook, and the callers compare
// its result with QDialog::Accepted. A replacement can therefore work on a ready dialog without
// showing it. The font and file dialogs do not pass through here.
std::function<int(QDialog*)> TQREditPanelForm::ExecDialog = [](QDialog* D) { return D->exec(); };

// Empty until somebody sets it, so Edit tests it before calling.
std::function<void(TQREditPanelForm*)> TQREditorInterface::OnOpened;

// ---- the canvas

TQRDesignCanvas::TQRDesignCanvas(TQREditPanelForm* Panel, TQREditSession& Session, QWidget* Parent)
    : QWidget(Parent), m_panel(Panel), S(Session)
{
    setObjectName(QStringLiteral("ReportCanvas"));
    // Without tracking, Qt sends move events only while a button is held, and neither the placing
    // cursor nor the status bar would follow a free mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The element menu is opened by mouseReleaseEvent when the session asks for it, so Qt's own
    // context menu event is not used.
    setContextMenuPolicy(Qt::NoContextMenu);
}

QSize TQRDesignCanvas::sizeHint() const
{
    // The page size with the grey margin on both sides. The scroll area does not resize the
    // canvas, so Changed applies this size again after each edit.
    return QSize(S.Report.Width + 2 * Margin, S.Report.Height + 2 * Margin);
}

void TQRDesignCanvas::paintEvent(QPaintEvent*)
{
    // Paints from back to front: grey ground, white page, each band followed by its children, and
    // last the frames, handles and selection rectangle, which must stay above the elements.
    QPainter p(this);
    p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    // From here on the painter works in report coordinates, the same ones the mouse handlers get
    // from ToReport.
    p.translate(Margin, Margin);
    TQuickRep& rep = S.Report;
    const double zf = rep.Zoom / 100.0;
    p.fillRect(QRDesignPageRect(rep), Qt::white);
    auto paintOne = [&](TQRElement& E) {
        const QRect r = QRReportRect(E);
        p.save();
        // QRReportRect gives zoomed coordinates, while the element is painted under a scale, so
        // the rectangle is divided by the zoom first. At Zoom 200 zf is 2: a left edge of 100
        // becomes 50 and the scale brings it back to 100, while text and lines grow with the zoom.
        // The last argument, 1/zf, is one screen pixel in scaled units, here 0.5.
        p.scale(zf, zf);
        QRPaintDesignElement(S.Form, p, E, QRectF(r.x() / zf, r.y() / zf, r.width() / zf, r.height() / zf),
                             DesignText(E), 1.0 / zf);
        p.restore();
        // The red mark of a disabled element is drawn after restore(), outside the scale, so it
        // stays 5 by 5 pixels at any zoom.
        if (!E.Enabled) p.fillRect(QRect(r.x() + 5, r.y() + 5, 5, 5), Qt::red);
    };
    for (TQRElement* b : rep.Children()) {
        // Skipping a hidden element here also skips its children, even those that would be visible
        // themselves.
        if (!S.Visible(*b)) continue;
        paintOne(*b);
        const QRect br = QRReportRect(*b);
        if (b->IsBand()) {
            p.setPen(QPen(QColor(0x40, 0x40, 0xC0), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the
            // size is reduced by one to keep the outline inside the band.
            p.drawRect(br.adjusted(0, 0, -1, -1));
            QFont f = font();
            // The band caption has a fixed pixel size and is drawn unscaled, so it remains
            // readable at a small zoom.
            f.setPixelSize(9);
            p.setFont(f);
            p.setPen(QColor(0x40, 0x40, 0xC0));
            p.drawText(br.adjusted(2, 0, 0, -1), Qt::AlignLeft | Qt::AlignBottom, BandName(*b));
        }
        // Drawing goes two levels deep, the report's children and their children; anything nested
        // deeper would not appear.
        for (TQRElement* c : b->Children())
            if (S.Visible(*c)) paintOne(*c);
    }
    // The overlay: frames, handles, the selection rectangle.
    for (const auto& [e, f] : S.Frames()) {
        if (S.FrameStyle() == fsMove) {
            p.setPen(QPen(Qt::gray, 2, Qt::SolidLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(QPoint(f.Left + 1, f.Top + 1), QPoint(f.Right, f.Bottom)));
        } else {
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(QPoint(f.Left, f.Top), QPoint(f.Right, f.Bottom)));
        }
    }
    const QColor hc = S.HandlesBlack() ? Qt::black : Qt::gray;
    for (const auto& h : S.Handles()) p.fillRect(h.Rect, hc);
    if (S.HasRegion()) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(S.Region());
    }
}

void TQRDesignCanvas::mousePressEvent(QMouseEvent* E)
{
    // Focus moves before the session sees the press. A font size still being typed then ends its
    // editing while the old selection is in force, instead of being applied to the element just
    // clicked.
    setFocus();
    S.MouseDown(E->button(), E->modifiers(), ToReport(E->position().toPoint()));
    update();
}

void TQRDesignCanvas::mouseMoveEvent(QMouseEvent* E)
{
    S.MouseMove(E->buttons(), ToReport(E->position().toPoint()));
    // The cursor is chosen only while the left button is up. With an element waiting to be placed,
    // it is a cross over an existing element and a forbidden sign elsewhere. During a drag only
    // the move style changes it, so other drags keep the cursor they started with.
    if (!(E->buttons() & Qt::LeftButton))
        setCursor(S.Waiting() ? (S.ElementAt(S.MousePos) ? Qt::CrossCursor : Qt::ForbiddenCursor) : Qt::ArrowCursor);
    else if (S.FrameStyle() == fsMove)
        setCursor(Qt::SizeAllCursor);
    // A move refreshes the status bar and the picture but does not call Changed; the full reload
    // of the controls waits for the release.
    m_panel->UpdateStatusBar();
    update();
}

void TQRDesignCanvas::mouseReleaseEvent(QMouseEvent* E)
{
    // MouseUp ends the action and returns whether the element menu should open. Changed runs
    // before the menu is prepared, so the menu shows the state after the release.
    const bool popup = S.MouseUp(E->button(), ToReport(E->position().toPoint()));
    setCursor(Qt::ArrowCursor);
    m_panel->Changed();
    if (popup) {
        // setChecked does not emit triggered, so setting the tick here does not run the action
        // that switches the elements on or off.
        m_panel->ItemEnabled->setChecked(S.EnabledChecked());
        m_panel->ItemDelete->setEnabled(S.CanDelete());
        m_panel->ElementMenu->popup(mapToGlobal(E->position().toPoint()));
    }
}

void TQRDesignCanvas::keyPressEvent(QKeyEvent* E)
{
    // Delete is consumed even when the selection cannot be deleted, so it never reaches the
    // session's KeyPress or the parent widget.
    if (E->key() == Qt::Key_Delete) {
        if (S.CanDelete()) m_panel->DeleteSelected();
        return;
    }
    if (S.KeyPress(E->key(), E->modifiers())) {
        m_panel->Changed();
        return;
    }
    // The base class ignores keys it does not use, which lets them travel on to the scroll area.
    QWidget::keyPressEvent(E);
}

// ---- the panel

TQREditPanelForm::TQREditPanelForm(TRepoEdit& O, QWidget* Parent) : QMainWindow(Parent), Owner(O), Session(O)
{
    setObjectName(QStringLiteral("QREditPanelForm"));
    // Closing the window also destroys it. Code that holds the pointer across a close needs a
    // QPointer, as Edit does.
    setAttribute(Qt::WA_DeleteOnClose);
    // The bands are arranged and the group footers linked before the first paint. Both calls may
    // alter the report, which is why the saved-layout text is taken only at the end of this
    // constructor.
    QRArrangeDesignBands(Session.Report);
    QRLinkGroupFooter(Session.Report, nullptr, nullptr);

    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    ControlBarTop11 = new QWidget(central);
    ControlBarTop11->setObjectName(QStringLiteral("ControlBarTop11"));
    lay->addWidget(ControlBarTop11);
    Scroll = new QScrollArea(central);
    Canvas = new TQRDesignCanvas(this, Session, Scroll);
    Scroll->setWidget(Canvas);
    // The canvas keeps its own size, and the scroll bars appear when it is larger than the view.
    // With true, the area would stretch it and override the size taken from sizeHint.
    Scroll->setWidgetResizable(false);
    Canvas->resize(Canvas->sizeHint());
    lay->addWidget(Scroll, 1);
    setCentralWidget(central);

    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(this);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        // The first two panels have fixed widths of 70 and 50; the third has a stretch of 1 and
        // takes the rest of the status bar.
        if (i < 2) {
            StatusPanels[i]->setFixedWidth(i == 0 ? 70 : 50);
            StatusPanels[i]->setAlignment(Qt::AlignCenter);
            statusBar()->addWidget(StatusPanels[i]);
        } else {
            statusBar()->addWidget(StatusPanels[i], 1);
        }
    }

    // The menus must come first: buildToolBars uses AddMenu for the plus button, fills MenuPanels,
    // and connects NProps and NSeeAll.
    buildMenus();
    buildToolBars();
    layoutToolBars();
    // The tool-bar layout kept in "Controlbars.ini", section TQREditPanelForm.
    try {
        // A std::exception while reading the stored layout is swallowed, so the window still opens
        // with the bars as far as they were set up.
        RestoreControlBar(ControlBarTop11, true, {}, QString());
    } catch (const std::exception&) {
    }
    // The second pass places the bars again without those the restore has hidden, and fits the
    // height of the area to the rows that are left.
    layoutToolBars();
    for (QAction* a : MenuPanels->actions()) {
        auto* bar = a->data().value<QToolBar*>();
        // The window is not shown yet, so isVisible() would be false for each bar; isHidden()
        // tells only whether a bar was hidden explicitly.
        if (bar) a->setChecked(!bar->isHidden());
    }

    // Session changes reload the controls, except while a reload is already running, which would
    // otherwise start another one inside itself.
    Session.OnChanged = [this] {
        if (InButtonsSetting == 0) SetEditorButtons();
    };

    QString caption = Owner.Title.isEmpty() ? Owner.ReportName : Owner.Title;
    QStringList sets;
    // The master set comes first and is skipped in the loop below, so it is not named twice. With
    // the title A, master T1 and data sets T1 and T2, the caption ends in T1,T2.
    if (Owner.Master) sets << Owner.Master->Name;
    for (TDataSet* ds : Owner.DataSets)
        if (ds && ds != Owner.Master) sets << ds->Name;
    if (!sets.isEmpty()) caption += QStringLiteral(" :Таблица: ") + sets.join(u',');
    setWindowTitle(caption);

    // Disabled elements start hidden.
    EditHideDisabled->setChecked(false);
    // setChecked does not emit clicked, so the button's handler has not run and the state must be
    // passed on by hand.
    ShowDisabled(false);
    SetEditorButtons();
    UpdateStatusBar();
    // Taken last, so that the arranging and linking done above do not count as changes by the user
    // when the window closes.
    m_savedLayout = layoutText();
}

TQREditPanelForm::~TQREditPanelForm()
{
    // After DefaultToolBars this flag is set, and saving here would write back the layout that was
    // just cleared. The exception is caught because one leaving a destructor would end the
    // program.
    if (!NotSaveToolBars) {
        try {
            SaveControlBar(ControlBarTop11, QString());
        } catch (const std::exception&) {
        }
    }
    // An element may have been created but not yet placed when the window closes; the session
    // drops it here.
    Session.DiscardWaiting();
}

// Creates the menus and their actions. NProps and NSeeAll get no handler here: buildToolBars
// connects them, together with the buttons that trigger them. The AddMenu built near the end
// serves both the edit menu and the plus button.
void TQREditPanelForm::buildMenus()
{
    MenuReport = menuBar()->addMenu(QStringLiteral("Отчет"));
    NProps = MenuReport->addAction(QStringLiteral("Свойства"));
    NSave = MenuReport->addAction(QStringLiteral("Сохранить вариант отчета"), this, &TQREditPanelForm::SaveVariant);
    NSave->setObjectName(QStringLiteral("NSave"));
    NChangeVariantName =
        MenuReport->addAction(QStringLiteral("Изменить имя варианта"), this, &TQREditPanelForm::ChangeVariantName);
    // Clearing and deleting share one method: false empties the variant's settings and keeps the
    // variant, true removes it altogether.
    NClear = MenuReport->addAction(QStringLiteral("Очистить все настройки для данного варианта, не удаляя его."), this,
                                   [this] { DeleteVariant(false); });
    NDelete = MenuReport->addAction(QStringLiteral("Удалить данный вариант отчета"), this, [this] { DeleteVariant(true); });
    NExit = MenuReport->addAction(QStringLiteral("Выход"), this, &QWidget::close);
    NExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));

    MenuEdit = menuBar()->addMenu(QStringLiteral("Редактирование"));
    // AddMenu does not exist yet at this point. The lambda reads the member only when the item is
    // chosen, after the whole menu has been built.
    NAdd = MenuEdit->addAction(QStringLiteral("Добавить"), this, [this] { AddMenu->popup(QCursor::pos()); });
    NRemove = MenuEdit->addAction(QStringLiteral("Удалить"), this, &TQREditPanelForm::DeleteSelected);
    NSelectAll = MenuEdit->addAction(QStringLiteral("Выделить все"), this, &TQREditPanelForm::SelectAll);
    NSeeAll = MenuEdit->addAction(QStringLiteral("Список компонентов"));
    NZoomIn = MenuEdit->addAction(QStringLiteral("Увеличить масштаб"), this, [this] { Zoom(10); });
    NZoomOut = MenuEdit->addAction(QStringLiteral("Уменьшить масштаб"), this, [this] { Zoom(-10); });
    NShowDisabled = MenuEdit->addAction(QStringLiteral("Показать отлюченные компоненты"));
    NShowDisabled->setCheckable(true);
    NShowDisabled->setChecked(true);
    // The tool button holds the state, and the menu item only flips it. ShowDisabled then sets the
    // item's tick from the same value, so the two agree whichever one was used.
    connect(NShowDisabled, &QAction::triggered, this, [this] {
        EditHideDisabled->setChecked(!EditHideDisabled->isChecked());
        ShowDisabled(EditHideDisabled->isChecked());
    });

    MenuBars = menuBar()->addMenu(QStringLiteral("Панели кнопок"));
    NRestoreBars = MenuBars->addAction(QStringLiteral("Восстановить"), this, &TQREditPanelForm::RestoreToolBars);
    NDefaultBars = MenuBars->addAction(QStringLiteral("По-умолчанию"), this, &TQREditPanelForm::DefaultToolBars);
    NHideBars = MenuBars->addAction(QStringLiteral("Скрыть"));
    NHideBars->setCheckable(true);
    // Hides the whole area with the bars and leaves each bar's own visibility as it was.
    connect(NHideBars, &QAction::toggled, this, [this](bool On) { ControlBarTop11->setVisible(!On); });
    MenuPanels = MenuBars->addMenu(QStringLiteral("Панели"));

    AddMenu = new QMenu(this);
    AddMenu->setToolTipsVisible(true);
    struct TAdd {
        const char* Caption;
        const char* Hint;
        const char* Class;
    };
    // One row per menu entry, in menu order; a row with a null caption makes a separator. Class is
    // passed unchanged to the session's CreateNewAPPENDOBJ and also forms the action's object
    // name, such as Add_TQRLabel, so it must be a class name the session can create.
    static const TAdd adds[] = {
        {"Выражение",
         "Универсальная компонента для вставки\r1) строки (через \"\"), \r2) поля таблицы (с указанием поля\r"
         "   -просто именем, или через [], или через ИМЯ_ТАБЛ.ИМЯ_ПОЛЯ)\r3) функции - см.список функций",
         "TQRExpr"},
        {"Текст", "Вставка текста (кавычки не нужны)", "TQRLabel"},
        {"Поле таблицы", "Вставка поля (кавычки не нужны)", "TQRDBText"},
        {"Системные данные", "Вставка системных данных (время,дата, тек.запись, тек.страница, кол-во записей и т.д.)",
         "TQRSysData"},
        {"Обычный текст из файла", "Вставка обычного текста из файла, содержимое которого\rнаходится во внешнем файле",
         "TQRMemo"},
        {"Картинка из файла", "Вставка картинки, которая находится во внешнем файле", "TQRImage"},
        {"Картинка из таблицы", "Вставка картинки, находящейся в таблице (для таблиц,\rподдерживающих хранение картинок)",
         "TQRDBImage"},
        {"Форматированный текст", "Вставка текста в Rich-формате,\rкоторый находится во внешнем файле", "TQRRichText"},
        {"Фигура", "Окружность, прямоугольник, линия и др.", "TQRShape"},
        {"Вертикальная линия", "Линия от верха до низу панели с целью нарисовать\rвертикальные линии в таблицах",
         "TQRShapeAH"},
        {"Штрих-код", "Штрих-код", "TREBarcode"},
        {nullptr, nullptr, nullptr},
        {"Панель", "Панели разных типов", "TQRBand"},
        {"Панель группы", "Панель групповая", "TQRGroup"},
    };
    for (const TAdd& a : adds) {
        if (!a.Caption) {
            AddMenu->addSeparator();
            continue;
        }
        const QString cls = QString::fromLatin1(a.Class);
        QAction* act = AddMenu->addAction(QString::fromUtf8(a.Caption), this, [this, cls] { AddElement(cls); });
        act->setToolTip(QString::fromUtf8(a.Hint));
        act->setStatusTip(QString::fromUtf8(a.Hint));
        act->setObjectName(QStringLiteral("Add_") + cls);
    }

    ElementMenu = new QMenu(this);
    // The tick is only a display of the selection, set by mouseReleaseEvent just before the menu
    // opens; the change itself is made by the session.
    ItemEnabled = ElementMenu->addAction(QStringLiteral("Активен"), this, [this] {
        Session.EnabledItemClick();
        Changed();
    });
    ItemEnabled->setCheckable(true);
    ElementMenu->addSeparator();
    ItemDelete = ElementMenu->addAction(QStringLiteral("Удалить"), this, &TQREditPanelForm::DeleteSelected);
    ItemDelete->setShortcut(QKeySequence(Qt::Key_Delete));
}

// Builds the bars with small helper lambdas, lists them in the panels menu, and then connects the
// controls. The bars are stored in ToolBars in order of creation, and layoutToolBars places them
// in that order.
void TQREditPanelForm::buildToolBars()
{
    auto bar = [this](const char* Name, const char* Caption) {
        auto* b = new QToolBar(QString::fromUtf8(Caption), ControlBarTop11);
        b->setObjectName(QString::fromLatin1(Name));
        b->setIconSize(QSize(16, 16));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        ToolBars.push_back(b);
        return b;
    };
    auto button = [this](QToolBar* B, const char* Name, const QString& Text, const QString& Hint, bool Check = false) {
        auto* t = new QToolButton(B);
        t->setObjectName(QString::fromLatin1(Name));
        t->setText(Text);
        t->setToolTip(Hint);
        t->setCheckable(Check);
        B->addWidget(t);
        return t;
    };
    auto spin = [](QToolBar* B, const char* Name, const QString& Hint, int Step) {
        auto* s = new QSpinBox(B);
        s->setObjectName(QString::fromLatin1(Name));
        // QSpinBox limits values to 0 to 99 by default, so without this range an element at Left
        // 250 would be shown as 99.
        s->setRange(-100000, 100000);
        s->setSingleStep(Step);
        s->setToolTip(Hint);
        B->addWidget(s);
        return s;
    };
    auto combo = [](QToolBar* B, const char* Name, const QString& Hint, const QStringList& Items, bool Editable) {
        auto* c = new QComboBox(B);
        c->setObjectName(QString::fromLatin1(Name));
        c->addItems(Items);
        c->setEditable(Editable);
        // An editable combo box completes typed text from its list; with the completer removed, a
        // mask or font name stays exactly as typed.
        if (Editable) c->setCompleter(nullptr);
        c->setToolTip(Hint);
        B->addWidget(c);
        return c;
    };
    auto color = [](QToolBar* B, const char* Name, const QString& Hint) {
        auto* c = new TColorBox(B);
        c->setObjectName(QString::fromLatin1(Name));
        c->setToolTip(Hint);
        c->AllowOtherColor();
        B->addWidget(c);
        return c;
    };

    QToolBar* b3 = bar("ToolBar3", "Выход");
    BtnCancel = button(b3, "BtnCancel", QStringLiteral("Выход"), QStringLiteral("Отвалиться"));
    connect(BtnCancel, &QToolButton::clicked, this, &QWidget::close);

    QToolBar* b4 = bar("ToolBar4", "Шрифт");
    BtnFont = button(b4, "BtnFont", QStringLiteral("Шрифт"), QStringLiteral("Шрифт"));
    QStringList families = QFontDatabase::families();
    families.sort();
    EditFont = combo(b4, "EditFont", QStringLiteral("Наименование шрифта"), families, true);
    EditFontSize = combo(b4, "EditFontSize", QStringLiteral("Размер шрифта"),
                         {QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("11"),
                          QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"), QStringLiteral("18"),
                          QStringLiteral("20"), QStringLiteral("22"), QStringLiteral("24"), QStringLiteral("26"),
                          QStringLiteral("28"), QStringLiteral("36"), QStringLiteral("48"), QStringLiteral("72")},
                         true);
    BtnFontBold = button(b4, "BtnFontBold", QStringLiteral("Ж"), QStringLiteral("Жирный шрифт"), true);
    BtnFontItalic = button(b4, "BtnFontItalic", QStringLiteral("К"), QStringLiteral("Наклонный шрифт"), true);
    BtnFontUnderline = button(b4, "BtnFontUnderline", QStringLiteral("Ч"), QStringLiteral("Подчеркивание"), true);
    BtnFontStrikeOut = button(b4, "BtnFontStrikeOut", QStringLiteral("З"), QStringLiteral("Зачеркнутый"), true);
    BtnAlignLeft = button(b4, "BtnAlignLeft", QStringLiteral("<"), QStringLiteral("Выравнивание текста слева"), true);
    BtnAlignCenter =
        button(b4, "BtnAlignCenter", QStringLiteral("="), QStringLiteral("Выравнивание текста по середине"), true);
    BtnAlignRight = button(b4, "BtnAlignRight", QStringLiteral(">"), QStringLiteral("Выравнивание текста справа"), true);
    EditFontColor = color(b4, "EditFontColor", QStringLiteral("Цвет шрифта"));

    QToolBar* b5 = bar("ToolBar5", "Размеры");
    EditLeft = spin(b5, "EditLeft", QStringLiteral("Отступ слева"), 1);
    EditTop = spin(b5, "EditTop", QStringLiteral("Отступ сверху"), -1);
    EditHeight = spin(b5, "EditHeight", QStringLiteral("Высота"), -1);
    EditWidth = spin(b5, "EditWidth", QStringLiteral("Ширина"), 1);

    QToolBar* b677 = bar("ToolBar677", "Содержимое");
    EditCaption = new QLineEdit(b677);
    EditCaption->setObjectName(QStringLiteral("EditCaption"));
    EditCaption->setToolTip(QStringLiteral("Текст"));
    EditCaption->setMinimumWidth(200);
    b677->addWidget(EditCaption);
    BtnEditCaption = button(b677, "BtnEditCaption", QStringLiteral("..."), QStringLiteral("Редактор заголовка"));
    BtnDopParams = button(b677, "BtnDopParams", QStringLiteral("+"), QStringLiteral("Редактор дополнительных свойств"));

    QToolBar* b7 = bar("ToolBar7", "Обрамление объекта, панели.");
    BtnFrameLeft = button(b7, "BtnFrameLeft", QStringLiteral("|◻"), QStringLiteral("Обрамление слева"), true);
    BtnFrameRight = button(b7, "BtnFrameRight", QStringLiteral("◻|"), QStringLiteral("Обрамление справа"), true);
    BtnFrameTop = button(b7, "BtnFrameTop", QStringLiteral("‾"), QStringLiteral("Обрамление сверху"), true);
    BtnFrameBottom = button(b7, "BtnFrameBottom", QStringLiteral("_"), QStringLiteral("Обрамление снизу"), true);
    EditFrameWidth = spin(b7, "EditFrameWidth", QStringLiteral("Ширина рамки"), 1);
    // Narrows the helper's wide range. A stored frame width of 0 is then displayed as 1, but
    // loading does not write that back, because the handler is guarded.
    EditFrameWidth->setRange(1, 100);
    EditFrameColor = color(b7, "EditFrameColor", QStringLiteral("Цвет рамки"));
    // The position in this list is the number stored in Frame.Style, so the order of the items is
    // part of the data. The same holds for the brush styles, band types and system data below.
    EditFrameStyle = combo(b7, "EditFrameStyle", QStringLiteral("Стиль рамки"),
                           {QStringLiteral("Solid"), QStringLiteral("Dash"), QStringLiteral("Dot"), QStringLiteral("DashDot"),
                            QStringLiteral("DashDotDot"), QStringLiteral("Clear"), QStringLiteral("InsideFrame")},
                           false);

    QToolBar* b8 = bar("ToolBar8", "Активность компонента");
    EditEnabled = new QCheckBox(QStringLiteral("Активен"), b8);
    EditEnabled->setObjectName(QStringLiteral("EditEnabled"));
    EditEnabled->setToolTip(QStringLiteral("Активность компонента (неактивные не печатаются)"));
    b8->addWidget(EditEnabled);

    QToolBar* b2 = bar("ToolBar2", "Компоненты");
    BtnParam = button(b2, "BtnParam", QStringLiteral("Общие"),
                      QStringLiteral("Параметры принтера, страницы,\rОбщие параметры отчета."));
    BtnSeeAll = button(b2, "BtnSeeAll", QStringLiteral("Компоненты.."), QStringLiteral("Список всех доступных в отчете компонент"));
    SpButtonPlus = button(b2, "SpButtonPlus", QStringLiteral("+"), QStringLiteral("Добавить компонент"));
    SpButtonPlus->setMenu(AddMenu);
    SpButtonPlus->setPopupMode(QToolButton::InstantPopup);
    BtnMinus = button(b2, "BtnMinus", QStringLiteral("−"), QStringLiteral("Удалить компонент"));
    EditHideDisabled =
        button(b2, "EditHideDisabled", QStringLiteral("◐"), QStringLiteral("Показать / скрыть отключенные объекты"), true);

    QToolBar* b13 = bar("ToolBar13", "Увеличение");
    BtnZoomIn = button(b13, "BtnZoomIn", QStringLiteral("+"), QStringLiteral("Увеличить масштаб"));
    btnZoomOut = button(b13, "btnZoomOut", QStringLiteral("−"), QStringLiteral("Уменьшить масштаб"));

    QToolBar* bFront = bar("ToolBarFront", "Размещение");
    BtnBringToFront = button(bFront, "BtnBringToFront", QStringLiteral("▲"), QStringLiteral("Перенести на передний план"));
    BtnSendToBack = button(bFront, "BtnSendToBack", QStringLiteral("▼"), QStringLiteral("Перенести на задний план"));

    QToolBar* bVis = bar("ToolBarVisProp", "Видимость, перенос и т.д.");
    BtnTransparent = button(bVis, "BtnTransparent", QStringLiteral("Пр"), QStringLiteral("Прозрачность"), true);
    BtnWordWrap = button(bVis, "BtnWordWrap", QStringLiteral("Пер"), QStringLiteral("Перенос слова"), true);
    BtnAutosize = button(bVis, "BtnAutosize", QStringLiteral("Авт"), QStringLiteral("Авторазмер"), true);
    BtnAutoStretch = button(bVis, "BtnAutoStretch", QStringLiteral("Раст"), QStringLiteral("Расширять панель, если нужно"), true);
    BtnImageCenter = button(bVis, "BtnImageCenter", QStringLiteral("Ц"), QStringLiteral("Центрирование картинки"), true);

    QToolBar* bMask = bar("ToolBarMask155", "Маска");
    EditMask = combo(bMask, "EditMask", QStringLiteral("Маска текста"),
                     {QString(), QStringLiteral("#.00"), QStringLiteral("#.00; ; ;"), QStringLiteral("#.00;-#.00; ;"),
                      QStringLiteral("#.#"), QStringLiteral("#.#;-#.#; ;"), QStringLiteral("### ### ###.00"),
                      QStringLiteral("dd.mm.yy"), QStringLiteral("dd.mm.yyyy")},
                     true);
    BtnResetAfterPrint = button(bMask, "BtnResetAfterPrint", QStringLiteral("Сбр"),
                                QStringLiteral("Очищать после печати (для выражений)."), true);

    QToolBar* bColor = bar("ToolBarColor", "Цвет");
    EditColor = color(bColor, "EditColor", QStringLiteral("Цвет"));
    QToolBar* bBrush = bar("ToolBarBrushAndImage", "Цвет");
    EditBrushColor = color(bBrush, "EditBrushColor", QStringLiteral("Цвет фона"));
    EditBrushStyle = combo(bBrush, "EditBrushStyle", QStringLiteral("Стиль фона"),
                           {QStringLiteral("Solid"), QStringLiteral("Clear"), QStringLiteral("Horizontal"),
                            QStringLiteral("Vertical"), QStringLiteral("FDiagonal"), QStringLiteral("BDiagonal"),
                            QStringLiteral("Cross"), QStringLiteral("DragCross")},
                           false);
    QToolBar* bPanel = bar("ToolBarEditPanel", "Цвет");
    EditBandType = combo(bPanel, "EditBandType", QStringLiteral("Тип панели"), QRBandTypeNames(), false);
    BtnForceNewColumn = button(bPanel, "BtnForceNewColumn", QStringLiteral("Кол"),
                               QStringLiteral("Направление печати в несколько колонок\rЕсли включено, то горизонтально, "
                                              "иначе - вертикальное."),
                               true);
    BtnForceNewPage = button(bPanel, "BtnForceNewPage", QStringLiteral("Стр"),
                             QStringLiteral("Для каждой записи - новую страницу"), true);
    BtnAlignToBottom = button(bPanel, "BtnAlignToBottom", QStringLiteral("Низ"),
                              QStringLiteral("Записи выравнивать книзу страницы"), true);
    QToolBar* bExpr = bar("ToolBarExpr", "Цвет");
    EditSysDATA = combo(bExpr, "EditSysDATA", QStringLiteral("Тип системных данных"), QRSysDataNames(), false);

    QToolBar* bAlign = bar("ToolBaralign", "Выравнивание");
    struct TAl {
        const char* Name;
        const char* Text;
        const char* Hint;
        TQRArrange Op;
    };
    // Each row ties a button to the arrange operation it runs. These buttons also go into
    // AlignButtons, which SetEditorButtons enables and disables as a group.
    static const TAl aligns[] = {
        {"BtnAlLeft", "⇤", "Выравнивание по левому краю первого компонента", TQRArrange::AlLeft},
        {"BtnAlRight", "⇥", "Выравнивание по правому краю первого компонента", TQRArrange::AlRight},
        {"BtnAlTop", "⤒", "Выравнивание по верхнему краю первого компонента", TQRArrange::AlTop},
        {"BtnAlBottom", "⤓", "выравнивание по нижнему краю", TQRArrange::AlBottom},
        {"BtnAlHorSpace", "↔", "Распределить компоненты равномерно по горизонтали", TQRArrange::HorSpace},
        {"BtnAlVertSpace", "↕", "Разместить компоненты равномерно по вертикали", TQRArrange::VertSpace},
        {"BtnAlHorCenter", "┼", "Выравнивание компонентов по центру (горизонталь) первого", TQRArrange::HorCenter},
        {"BtnAlVertCenter", "╪", "Выравнивание компонентов по центру (вертикаль) первого", TQRArrange::VertCenter},
        {"BtnAlHORWIndCENTER", "⊟", "Выравнивание компонентов по центру окна (горизонталь)", TQRArrange::HorWindCenter},
        {"btnAlVertWindCenter", "⊞", "Выравнивание компонентов по центру окна (вертикль)", TQRArrange::VertWindCenter},
    };
    for (const TAl& a : aligns) {
        QToolButton* t = button(bAlign, a.Name, QString::fromUtf8(a.Text), QString::fromUtf8(a.Hint));
        const TQRArrange op = a.Op;
        connect(t, &QToolButton::clicked, this, [this, op] { Arrange(op); });
        AlignButtons.push_back(t);
    }

    for (QToolBar* b : ToolBars) {
        QAction* a = MenuPanels->addAction(b->windowTitle());
        a->setCheckable(true);
        a->setChecked(true);
        // The action carries its bar, which lets the constructor and RestoreToolBars find the bar
        // from the menu entry and correct the tick.
        a->setData(QVariant::fromValue(b));
        // Connected to triggered and not to toggled, so a tick corrected from code does not show
        // or hide the bar again.
        connect(a, &QAction::triggered, this, [this, b](bool On) {
            b->setVisible(On);
            layoutToolBars();
        });
    }

    // ---- handlers
    const auto guarded = [this](auto Fn) {
        // Wraps a handler so that it does nothing while SetEditorButtons is loading the controls.
        // With two elements at Left 10 and 50 selected, loading puts 10 into the box and
        // valueChanged fires; unguarded, the handler would write 10 into both and move the second
        // one merely because it was selected.
        return [this, Fn](auto&&... Args) {
            if (InButtonsSetting > 0) return;
            Fn(Args...);
        };
    };
    // The button triggers the menu action, so both ways run the same handler.
    connect(BtnParam, &QToolButton::clicked, NProps, &QAction::trigger);
    connect(NProps, &QAction::triggered, this, &TQREditPanelForm::EditReportProperties);
    connect(NSeeAll, &QAction::triggered, this, &TQREditPanelForm::ChooseFromList);
    connect(BtnSeeAll, &QToolButton::clicked, NSeeAll, &QAction::trigger);
    connect(BtnMinus, &QToolButton::clicked, this, &TQREditPanelForm::DeleteSelected);
    connect(EditHideDisabled, &QToolButton::clicked, this, [this](bool On) { ShowDisabled(On); });
    connect(BtnZoomIn, &QToolButton::clicked, this, [this] { Zoom(10); });
    connect(btnZoomOut, &QToolButton::clicked, this, [this] { Zoom(-10); });
    connect(BtnBringToFront, &QToolButton::clicked, this, [this] { Arrange(TQRArrange::BringToFront); });
    connect(BtnSendToBack, &QToolButton::clicked, this, [this] { Arrange(TQRArrange::SendToBack); });

    // Connects one spin box to one integer field through a pointer to member. The report itself is
    // left out even when selected. valueChanged fires while digits are typed, so entering 120
    // applies 1, 12 and 120 in turn, and the bands are arranged again each time.
    auto geometry = [this, guarded](QSpinBox* Box, int TQRElement::*Field) {
        connect(Box, &QSpinBox::valueChanged, this, guarded([this, Field](int V) {
                    forSelected([&](TQRElement& e) {
                        if (!e.IsReport()) e.*Field = V;
                    });
                    QRArrangeDesignBands(Session.Report);
                    Changed();
                }));
    };
    geometry(EditLeft, &TQRElement::Left);
    geometry(EditTop, &TQRElement::Top);
    geometry(EditWidth, &TQRElement::Width);
    geometry(EditHeight, &TQRElement::Height);

    // The name is applied with each typed character. The guard is needed because setEditText in
    // SetEditorButtons emits the same signal.
    connect(EditFont, &QComboBox::currentTextChanged, this, guarded([this](const QString& T) {
                forSelected([&](TQRElement& e) { e.Font.Name = T; });
                Changed();
            }));
    // A typed size is applied on Enter or on loss of focus, not per digit, so the 1 of a 12 does
    // not take effect on its own. A choice from the list comes through activated instead.
    connect(EditFontSize->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { if (InButtonsSetting == 0) applyFontSize(EditFontSize->currentText()); });
    connect(EditFontSize, &QComboBox::activated, this, [this](int I) { applyFontSize(EditFontSize->itemText(I)); });
    // No guard is needed here: clicked comes from the user, while the setChecked calls in
    // SetEditorButtons do not emit it. The same applies to the other handlers connected to
    // clicked.
    auto style = [this](QToolButton* B, bool TQRFont::*Flag) {
        connect(B, &QToolButton::clicked, this, [this, Flag](bool On) {
            forSelected([&](TQRElement& e) { e.Font.*Flag = On; });
            Changed();
        });
    };
    style(BtnFontBold, &TQRFont::Bold);
    style(BtnFontItalic, &TQRFont::Italic);
    style(BtnFontUnderline, &TQRFont::Underline);
    style(BtnFontStrikeOut, &TQRFont::StrikeOut);
    connect(BtnFont, &QToolButton::clicked, this, [this] {
        if (Session.Selected().empty()) return;
        bool ok = false;
        // The dialog starts from the first selected element's font, but the result goes to the
        // whole selection.
        const QFont f = QFontDialog::getFont(&ok, Session.Selected().front()->Font.ToQFont(), this);
        if (!ok) return;
        forSelected([&](TQRElement& e) {
            e.Font.Name = f.family();
            // QFont reports a point size of -1 when its size was set in pixels; each element then
            // keeps the size it had.
            if (f.pointSize() > 0) e.Font.SetSize(f.pointSize());
            e.Font.Bold = f.bold();
            e.Font.Italic = f.italic();
            e.Font.Underline = f.underline();
            e.Font.StrikeOut = f.strikeOut();
        });
        Changed();
    });
    connect(EditFontColor, &TColorBox::ColorPicked, this, [this] {
        forSelected([&](TQRElement& e) { e.Font.Color = EditFontColor->Selected(); });
        Changed();
    });
    // The stored numbers are 0 for left, 1 for right and 2 for center, which is not the order of
    // the buttons on the bar. SetEditorButtons uses the same numbers. In a mixed selection,
    // elements outside the label and rich text families are passed over.
    auto align = [this](QToolButton* B, int Value) {
        connect(B, &QToolButton::clicked, this, [this, Value] {
            forSelected([&](TQRElement& e) {
                if (e.IsLabelFamily() || e.IsRichTextFamily()) e.Alignment = Value;
            });
            Changed();
        });
    };
    align(BtnAlignLeft, 0);
    align(BtnAlignRight, 1);
    align(BtnAlignCenter, 2);
    auto side = [this](QToolButton* B, bool TQRFrame::*Flag) {
        connect(B, &QToolButton::clicked, this, [this, Flag](bool On) {
            forSelected([&](TQRElement& e) { e.Frame.*Flag = On; });
            Changed();
        });
    };
    side(BtnFrameLeft, &TQRFrame::DrawLeft);
    side(BtnFrameRight, &TQRFrame::DrawRight);
    side(BtnFrameTop, &TQRFrame::DrawTop);
    side(BtnFrameBottom, &TQRFrame::DrawBottom);
    connect(EditFrameWidth, &QSpinBox::valueChanged, this, guarded([this](int V) {
                forSelected([&](TQRElement& e) { e.Frame.Width = V; });
                Changed();
            }));
    connect(EditFrameColor, &TColorBox::ColorPicked, this, guarded([this](int) {
                forSelected([&](TQRElement& e) { e.Frame.Color = EditFrameColor->Selected(); });
                Changed();
            }));
    connect(EditFrameStyle, &QComboBox::activated, this, guarded([this](int I) {
                forSelected([&](TQRElement& e) { e.Frame.Style = I; });
                Changed();
            }));
    connect(EditEnabled, &QCheckBox::clicked, this, guarded([this](bool On) {
                forSelected([&](TQRElement& e) { e.Enabled = On; });
                Changed();
            }));
    // Only table fields and expressions take a mask; other elements of a mixed selection keep
    // theirs.
    connect(EditMask, &QComboBox::currentTextChanged, this, guarded([this](const QString& T) {
                forSelected([&](TQRElement& e) {
                    if (e.Kind() == TQRKind::DBText || e.Kind() == TQRKind::Expr) e.Mask = T;
                });
                Changed();
            }));
    connect(BtnTransparent, &QToolButton::clicked, this, [this](bool On) {
        forSelected([&](TQRElement& e) {
            if (e.IsPrintable()) e.Transparent = On;
        });
        Changed();
    });
    connect(BtnWordWrap, &QToolButton::clicked, this, [this](bool On) {
        forSelected([&](TQRElement& e) {
            if (e.IsLabelFamily()) e.WordWrap = On;
        });
        Changed();
    });
    connect(BtnAutosize, &QToolButton::clicked, this, [this](bool On) {
        forSelected([&](TQRElement& e) {
            if (e.IsLabelFamily() || e.Kind() == TQRKind::Image) e.AutoSize = On;
        });
        Changed();
    });
    connect(BtnAutoStretch, &QToolButton::clicked, this, [this](bool On) {
        forSelected([&](TQRElement& e) { e.Stretch = On; });
        Changed();
    });
    connect(BtnImageCenter, &QToolButton::clicked, this, [this](bool On) {
        forSelected([&](TQRElement& e) {
            if (e.Kind() == TQRKind::Image || e.Kind() == TQRKind::DBImage) e.Center = On;
        });
        Changed();
    });
    // Changed is not called: the flag is not drawn in design, and the button already shows the
    // state just clicked. The band flags below work the same way.
    connect(BtnResetAfterPrint, &QToolButton::clicked, this, [this](bool On) {
        forSelected([&](TQRElement& e) {
            if (e.Kind() == TQRKind::Expr) e.ResetAfterPrint = On;
        });
    });
    connect(EditColor, &TColorBox::ColorPicked, this, guarded([this](int) {
                forSelected([&](TQRElement& e) { e.Color = EditColor->Selected(); });
                Changed();
            }));
    connect(EditBrushColor, &TColorBox::ColorPicked, this, guarded([this](int) {
                forSelected([&](TQRElement& e) { e.BrushColor = EditBrushColor->Selected(); });
                Changed();
            }));
    connect(EditBrushStyle, &QComboBox::activated, this, guarded([this](int I) {
                forSelected([&](TQRElement& e) { e.BrushStyle = I; });
                Changed();
            }));
    connect(EditBandType, &QComboBox::activated, this, guarded([this](int I) {
                // Errors come back as a list and are shown one after another; they do not stop the
                // steps that follow. The group footer links are then renewed for each selected
                // band, and only after that are the bands arranged.
                const QStringList errors = QRApplyBandType(Session.Selected(), I);
                for (const QString& m : errors) Message(m, 2);
                for (TQRElement* e : Session.Selected())
                    if (e->Kind() == TQRKind::Band) QRLinkGroupFooter(Session.Report, nullptr, e);
                QRArrangeDesignBands(Session.Report);
                Changed();
            }));
    auto bandFlag = [this](QToolButton* B, bool TQRElement::*Flag) {
        connect(B, &QToolButton::clicked, this, [this, Flag](bool On) {
            forSelected([&](TQRElement& e) {
                if (e.IsBand()) e.*Flag = On;
            });
        });
    };
    bandFlag(BtnForceNewColumn, &TQRElement::ForceNewColumn);
    bandFlag(BtnForceNewPage, &TQRElement::ForceNewPage);
    bandFlag(BtnAlignToBottom, &TQRElement::AlignToBottom);
    connect(EditSysDATA, &QComboBox::activated, this, guarded([this](int I) {
                forSelected([&](TQRElement& e) {
                    if (e.Kind() == TQRKind::SysData) e.Data = I;
                });
                Changed();
            }));
    // textEdited fires only when the user types, not on setText. Code that fills this field, such
    // as EditContent, must therefore call QRApplyContent itself.
    connect(EditCaption, &QLineEdit::textEdited, this, guarded([this](const QString& T) {
                QRApplyContent(Session.Selected(), T);
                Changed();
            }));
    connect(BtnEditCaption, &QToolButton::clicked, this, &TQREditPanelForm::EditContent);
    connect(BtnDopParams, &QToolButton::clicked, this, &TQREditPanelForm::EditDopParams);
}

// Places the visible bars from left to right and starts a new row when the next one does not fit.
// At a width of 800, bars of 300, 400 and 200 go to x 0 and 300, and the third, which would end at
// 900, starts the next row below the tallest bar of the first. The width is taken as at least 800,
// because the area may still be narrow before the window is shown.
void TQREditPanelForm::layoutToolBars()
{
    // Bars flow in rows over the area's width; their places are kept by the
    // control-bar functions.
    const int width = std::max(800, ControlBarTop11->width());
    int x = 0, y = 0, rowH = 0, bottom = 0;
    for (QToolBar* b : ToolBars) {
        b->adjustSize();
        if (b->isHidden()) continue;
        const QSize s = b->sizeHint();
        if (x > 0 && x + s.width() > width) {
            x = 0;
            y += rowH;
            rowH = 0;
        }
        b->setGeometry(x, y, s.width(), s.height());
        x += s.width();
        rowH = std::max(rowH, s.height());
        bottom = std::max(bottom, y + s.height());
    }
    // The area is exactly as high as its rows, and shrinks to 0 when all bars are hidden.
    ControlBarTop11->setFixedHeight(bottom);
}

// Calls F for each selected element. With an empty selection nothing happens, so the handlers need
// no check of their own; F has to pass over the kinds it does not suit.
template <class Fn>
void TQREditPanelForm::forSelected(Fn F)
{
    for (TQRElement* e : Session.Selected()) F(*e);
}

void TQREditPanelForm::applyFontSize(const QString& Text)
{
    bool ok = false;
    // Spaces around the number are accepted, so " 12 " gives 12. An empty text or a fraction such
    // as 12.5 fails the conversion and goes to the error branch.
    const int size = Text.trimmed().toInt(&ok);
    if (!ok) {
        // The conversion error; the sizes stay.
        Message(QStringLiteral("'%1' is not a valid integer value").arg(Text), 2);
        // Puts the first element's real size back into the box in place of the rejected text.
        SetEditorButtons();
        return;
    }
    forSelected([&](TQRElement& e) { e.Font.SetSize(size); });
    Changed();
}

// To be called after an edit of the report or the selection. The canvas is resized before it is
// repainted, because the edit may have changed the zoom or the page size; then the controls and
// the status bar are brought up to date.
void TQREditPanelForm::Changed()
{
    Canvas->resize(Canvas->sizeHint());
    Canvas->update();
    SetEditorButtons();
    UpdateStatusBar();
}

void TQREditPanelForm::UpdateStatusBar()
{
    const QStringList s = Session.StatusTexts();
    // value() gives an empty text when the session returns fewer than three strings, which clears
    // the panel.
    for (int i = 0; i < 3; ++i) StatusPanels[i]->setText(s.value(i));
}

// Brings the controls in line with the selection: QREditorEnables decides which groups are usable,
// and the values come from the first selected element. InButtonsSetting is a counter, so a nested
// call does not lift the guard before the outer one ends. Each way out must lower it again, or the
// guarded handlers would stay silent for good.
void TQREditPanelForm::SetEditorButtons()
{
    ++InButtonsSetting;
    const auto& sel = Session.Selected();
    const TQREditorEnables en = QREditorEnables(sel);
    auto enable = [](std::initializer_list<QWidget*> Ws, bool On) {
        for (QWidget* w : Ws) {
            w->setEnabled(On);
            if (!On) {
                // A disabled toggle is also released, so it does not go on showing the state of
                // the previously selected element.
                if (auto* b = qobject_cast<QToolButton*>(w); b && b->isCheckable()) b->setChecked(false);
            }
        }
    };
    enable({EditLeft, EditTop, EditWidth, EditHeight, EditEnabled, EditBrushColor, EditBrushStyle}, en.Any);
    enable({BtnMinus}, en.Delete);
    NRemove->setEnabled(en.Delete);
    enable({BtnAlignLeft, BtnAlignCenter, BtnAlignRight}, en.Alignment);
    enable({BtnFont, EditFont, EditFontSize, BtnFontBold, BtnFontItalic, BtnFontUnderline, BtnFontStrikeOut, EditFontColor},
           en.Font);
    enable({BtnFrameLeft, BtnFrameRight, BtnFrameTop, BtnFrameBottom, EditFrameWidth, EditFrameColor, EditFrameStyle},
           en.Frame);
    enable({EditMask}, en.Mask);
    enable({BtnTransparent}, en.Transparent);
    enable({BtnWordWrap}, en.WordWrap);
    enable({BtnAutosize}, en.AutoSize);
    enable({BtnAutoStretch}, en.AutoStretch);
    enable({EditColor}, en.Color);
    enable({BtnEditCaption}, en.EditCaptionButton);
    enable({BtnDopParams}, en.DopParams);
    enable({EditCaption}, en.Caption);
    enable({BtnImageCenter}, en.ImageCenter);
    enable({EditBandType, BtnForceNewColumn, BtnForceNewPage, BtnAlignToBottom}, en.BandType);
    enable({EditSysDATA}, en.SysData);
    enable({BtnResetAfterPrint}, en.ResetAfterPrint);
    enable({BtnBringToFront, BtnSendToBack}, en.ZOrder);
    for (QToolButton* b : AlignButtons) b->setEnabled(en.Arrange);

    // With nothing selected the fields are blanked and the colors get fixed values. This branch
    // returns early and therefore lowers the counter itself.
    if (sel.empty()) {
        for (QSpinBox* s : {EditLeft, EditTop, EditWidth, EditHeight}) s->clear();
        EditCaption->clear();
        EditFont->setEditText(QString());
        EditFontSize->setEditText(QString());
        EditFontColor->SetSelected(gdi_compat::clBlack);
        EditColor->SetSelected(gdi_compat::clBlack);
        EditFrameColor->SetSelected(gdi_compat::clWhite);
        EditBrushColor->SetSelected(gdi_compat::clWhite);
        --InButtonsSetting;
        return;
    }
    const TQRElement& f = *sel.front();
    EditLeft->setValue(f.Left);
    EditTop->setValue(f.Top);
    EditWidth->setValue(f.Width);
    EditHeight->setValue(f.Height);
    EditEnabled->setChecked(f.Enabled);
    if (en.Font) {
        EditFont->setEditText(f.Font.Name);
        EditFontSize->setEditText(QString::number(f.Font.Size()));
        BtnFontBold->setChecked(f.Font.Bold);
        BtnFontItalic->setChecked(f.Font.Italic);
        BtnFontUnderline->setChecked(f.Font.Underline);
        BtnFontStrikeOut->setChecked(f.Font.StrikeOut);
        EditFontColor->SetSelected(f.Font.Color);
    } else {
        EditFont->setEditText(QString());
        EditFontSize->setEditText(QString());
        EditFontColor->SetSelected(gdi_compat::clBlack);
    }
    const QString content = en.Caption ? QRContentText(f) : QString();
    // setText moves the cursor to the end. While the user types in the middle of the text, each
    // character comes back here through Changed, so the field is written only when the text really
    // differs.
    if (EditCaption->text() != content) EditCaption->setText(content);
    if (en.Frame) {
        BtnFrameLeft->setChecked(f.Frame.DrawLeft);
        BtnFrameRight->setChecked(f.Frame.DrawRight);
        BtnFrameTop->setChecked(f.Frame.DrawTop);
        BtnFrameBottom->setChecked(f.Frame.DrawBottom);
        EditFrameWidth->setValue(f.Frame.Width);
        EditFrameColor->SetSelected(f.Frame.Color);
        EditFrameStyle->setCurrentIndex(f.Frame.Style);
    }
    if (en.Alignment) {
        BtnAlignLeft->setChecked(f.Alignment == 0);
        BtnAlignRight->setChecked(f.Alignment == 1);
        BtnAlignCenter->setChecked(f.Alignment == 2);
    }
    if (en.Mask) EditMask->setEditText(f.Mask);
    if (en.Transparent) BtnTransparent->setChecked(f.Transparent);
    if (en.WordWrap) BtnWordWrap->setChecked(f.WordWrap);
    if (en.AutoSize) BtnAutosize->setChecked(f.AutoSize);
    if (en.AutoStretch) BtnAutoStretch->setChecked(f.Stretch);
    if (en.ImageCenter) BtnImageCenter->setChecked(f.Center);
    if (en.Color) EditColor->SetSelected(f.Kind() == TQRKind::Barcode ? f.Color : f.Color);
    else EditColor->SetSelected(gdi_compat::clBlack);
    EditBrushColor->SetSelected(f.BrushColor);
    EditBrushStyle->setCurrentIndex(f.BrushStyle);
    if (en.BandType) {
        // A band type outside the list sets the index to -1, which leaves the box empty instead of
        // naming a wrong type.
        EditBandType->setCurrentIndex(f.BandType >= 0 && f.BandType < EditBandType->count() ? f.BandType : -1);
        BtnForceNewColumn->setChecked(f.ForceNewColumn);
        BtnForceNewPage->setChecked(f.ForceNewPage);
        BtnAlignToBottom->setChecked(f.AlignToBottom);
    }
    if (en.SysData) EditSysDATA->setCurrentIndex(f.Data);
    if (en.ResetAfterPrint) BtnResetAfterPrint->setChecked(f.ResetAfterPrint);
    --InButtonsSetting;
}

// Writes the report into an in-memory ini and returns its text. Comparing two such texts is how
// unsaved changes are found, so a property that WriteLayout does not write will not cause a
// question on closing.
QString TQREditPanelForm::layoutText() const
{
    TLayoutIni ini;
    Owner.WriteLayout(ini, true);
    return ini.Text();
}

// Saves in place or as a new variant, as SaveChoice decides; for the default variant only the new
// one is offered. After either save the layout text is taken again, so closing straight afterwards
// asks nothing. Cancelling at either dialog leaves the report and that text as they were.
void TQREditPanelForm::SaveVariant()
{
    const int choice = SaveChoice(this, Owner.VariantName != QRDefaultVariantName());
    if (choice == 0) {
        Owner.SaveReport();
        m_savedLayout = layoutText();
        return;
    }
    if (choice != 1) return;
    QString name;
    const bool files = Owner.Files != nullptr;
    // Repeats until the name is accepted or the user cancels. The variable name keeps the rejected
    // text, so the next dialog opens with it ready for correction. The same files flag goes to the
    // check and to the save, so both concern the same kind of storage.
    for (;;) {
        if (!AskName(this, QStringLiteral("Введите имя нового варианта:"), QStringLiteral("Наименование:"), name)) return;
        const QString err = Owner.NewVariantNameError(name, files);
        if (err.isEmpty()) break;
        Message(err, 1);
    }
    Owner.SaveAsNewVariant(name, files);
    m_savedLayout = layoutText();
}

void TQREditPanelForm::ChangeVariantName()
{
    QString name = Owner.VariantName;
    if (!AskName(this, QStringLiteral("Выбор имени:"), QStringLiteral("Укажите новое имя для выбираемого варианта:"), name))
        return;
    // An unchanged name is not passed on, so accepting the dialog as it opened does nothing.
    if (name != Owner.VariantName) Owner.RenameVariant(name);
}

// Acts only on answer 1. Whole selects between removing the variant and emptying its settings, and
// either way the window closes afterwards, since the report on screen no longer matches what is
// stored.
void TQREditPanelForm::DeleteVariant(bool Whole)
{
    const QString ask = Whole ? QStringLiteral("Вы хотите удалить данный вариант?")
                              : QStringLiteral("Вы хотите очистить данный вариант, не удаляя его?");
    if (Confirm(ask, QString()) != 1) return;
    Owner.DeleteSavedReport(Whole);
    Message(Whole ? QStringLiteral("Данный вариант удален")
                  : QStringLiteral("Все индивидуальные настройки данного варианта устранены!"),
            0);
    // Must be set before close(): closeEvent then accepts at once instead of offering to save the
    // settings that were just removed.
    CannotSave = true;
    close();
}

void TQREditPanelForm::SelectAll()
{
    Session.SetSelection(QRSelectAll(Session.Report, Session.Selected(), Session.ShowDisabled));
    // Clears a frame style left from an earlier action, so the new selection is not drawn with
    // moving frames.
    Session.SetFrameStyle(fsNone);
    Changed();
}

void TQREditPanelForm::Zoom(int Delta)
{
    // QRZoomStep works out the new zoom from the current one and the step of plus or minus 10.
    // Changed then resizes the canvas, and the scroll range follows.
    QRSetZoom(Session.Form, QRZoomStep(Session.Report.Zoom, Delta));
    Changed();
}

void TQREditPanelForm::Arrange(TQRArrange Op)
{
    QRArrangeSelection(Session.Selected(), Op);
    Changed();
}

void TQREditPanelForm::DeleteSelected()
{
    // The session does the deleting and returns texts for what went wrong. Each is shown as an
    // error, and the window is refreshed in any case.
    for (const QString& m : Session.OnDeleteItemClick()) Message(m, 2);
    Changed();
}

// The new element may need a place first. While the session is waiting for one, the cursor is a
// cross and the next click on the canvas goes to the session; otherwise the arrow stays.
void TQREditPanelForm::AddElement(const QString& ClassName)
{
    Session.CreateNewAPPENDOBJ(ClassName);
    Canvas->setCursor(Session.Waiting() ? Qt::CrossCursor : Qt::ArrowCursor);
    Changed();
}

// Collects the field names of the master set first and then of the other sets, each name once. A
// master with ID and NAME and a detail with ID and SUM give ID, NAME, SUM. The list of sets is
// copied, because inserting the master must not change the Owner's own list.
QStringList TQREditPanelForm::FormFields() const
{
    QStringList fields;
    std::vector<TDataSet*> sets = Owner.DataSets;
    if (Owner.Master) sets.insert(sets.begin(), Owner.Master);
    for (TDataSet* ds : sets) {
        if (!ds) continue;
        for (int i = 0; i < ds->FieldCount(); ++i)
            if (!fields.contains(ds->Fields(i)->FieldName())) fields << ds->Fields(i)->FieldName();
    }
    return fields;
}

// The report's own variables come first, followed by the global ones whose names are not yet in
// the list, so a name known to both appears once.
QStringList TQREditPanelForm::Variables() const
{
    QStringList vars = Owner.Environment.Names();
    for (const QString& n : QRGlobalEnvironment().Names())
        if (!vars.contains(n)) vars << n;
    return vars;
}

// The first selected element decides which editor opens: the expression builder, the field list, a
// file dialog or a plain text box. The accepted text is then applied to the whole selection.
// Cancelling any of them returns before anything is written.
void TQREditPanelForm::EditContent()
{
    if (Session.Selected().empty()) return;
    TQRElement& e = *Session.Selected().front();
    QString text = EditCaption->text();
    const QStringList fields = FormFields();
    if (e.Kind() == TQRKind::Expr || e.Kind() == TQRKind::Barcode || e.Kind() == TQRKind::Group) {
        const QStringList vars = Variables();
        TQRExprBuilderForm d(e.Kind() == TQRKind::Group ? QStringLiteral("Введите выражение смены группы")
                                                         : QStringLiteral("Введите выражение"),
                             text, fields, vars, this);
        if (ExecDialog(&d) != QDialog::Accepted) return;
        text = d.Expression();
        EditCaption->setText(text);
        // The setText above does not emit textEdited, so the content has to be applied here
        // explicitly.
        QRApplyContent(Session.Selected(), text);
        Changed();
        return;
    }
    if (e.Kind() == TQRKind::DBText) {
        TreFieldsListForm d(fields, text, this);
        if (ExecDialog(&d) != QDialog::Accepted) return;
        text = d.Selected();
        EditCaption->setText(text);
        QRApplyContent(Session.Selected(), text);
        Changed();
        return;
    }
    if (e.IsRichTextFamily() || e.Kind() == TQRKind::Memo) {
        // For these kinds the content is the path of a file, not its text. An empty result means
        // that the dialog was cancelled, and the element keeps its path.
        text = QFileDialog::getOpenFileName(this, QStringLiteral("Текст должен лежать в файле:"), text,
                                            QStringLiteral("Все (*.*);;Текстовые файлы (*.txt);;Rich Файлы (*.rtf)"));
        if (text.isEmpty()) return;
    } else if (!TextDialog(this, QStringLiteral("Ввод текста:"), text)) {
        return;
    }
    EditCaption->setText(text);
    QRApplyContent(Session.Selected(), text);
    Changed();
}

// Shapes and barcodes are edited on the dialog's own sample: the properties are copied in, and
// copied back only on OK. That changes the first selected element alone, while a picture file goes
// through QRApplyContent to the whole selection.
void TQREditPanelForm::EditDopParams()
{
    if (Session.Selected().empty()) return;
    TQRElement& e = *Session.Selected().front();
    if (e.IsShape()) {
        TEditShapeForm d(this);
        QRCopyShapeProps(e, d.Sample());
        d.CheckButtons();
        if (ExecDialog(&d) == QDialog::Accepted) QRCopyShapeProps(d.Sample(), e);
    } else if (e.Kind() == TQRKind::Barcode) {
        TEditBarCodeForm d(this);
        d.Fields = FormFields();
        d.Variables = Variables();
        QRCopyBarcodeProps(e, d.Sample());
        d.CheckButtons();
        if (ExecDialog(&d) == QDialog::Accepted) QRCopyBarcodeProps(d.Sample(), e);
    } else if (e.Kind() == TQRKind::Image) {
        const QString text = QFileDialog::getOpenFileName(
            this, QStringLiteral("Выбирайте файл с картинкой"), EditCaption->text(),
            QStringLiteral("Images (*.bmp *.ico *.emf *.wmf *.jpg);;Bitmaps (*.bmp);;Icons (*.ico);;Enhanced Metafiles "
                           "(*.emf);;Metafiles (*.wmf);;Jpeg Files (*.jpg);;All Files (*)"));
        if (text.isEmpty()) return;
        EditCaption->setText(text);
        QRApplyContent(Session.Selected(), text);
    }
    Changed();
}

void TQREditPanelForm::EditReportProperties()
{
    TEditReportPropertiesForm d(&Owner, this);
    // The dialog's default button runs the same clearing as the menu item, including its
    // confirmation.
    d.OnDefault = [this] { DeleteVariant(false); };
    if (ExecDialog(&d) == QDialog::Accepted) QRArrangeDesignBands(Session.Report);
    if (CannotSave) return;
    Changed();
}

void TQREditPanelForm::ChooseFromList()
{
    TSeeAllForm d(&Owner, this);
    // Accepting the list without a chosen element counts as a cancel and leaves the selection
    // alone.
    if (ExecDialog(&d) != QDialog::Accepted || !d.UserVibor) return;
    // The chosen element alone, framed for moving until the next release.
    const QRect r = QRReportRect(*d.UserVibor);
    Session.SelectOnly(d.UserVibor);
    Session.OldX = r.x();
    Session.OldY = r.y();
    Session.SetFrameStyle(fsMove);
    Changed();
}

// Passes the state to the session, which the painting asks about visibility, and to the menu tick.
// The tool button is not touched here; callers other than the button itself set it first.
void TQREditPanelForm::ShowDisabled(bool On)
{
    Session.ShowDisabled = On;
    NShowDisabled->setChecked(On);
    Canvas->update();
}

void TQREditPanelForm::RestoreToolBars()
{
    // Reads the stored bar layout again while the window is open, then corrects the menu ticks.
    // Setting a tick does not emit triggered, so the bars stay as restored.
    RestoreControlBar(ControlBarTop11, true, {}, QString());
    for (QAction* a : MenuPanels->actions())
        if (auto* bar = a->data().value<QToolBar*>()) a->setChecked(!bar->isHidden());
}

// Clears only the stored layout; the bars on screen do not change. The flag keeps the destructor
// from saving them again, so the defaults appear the next time the window is opened, as the
// message says.
void TQREditPanelForm::DefaultToolBars()
{
    ClearControlBar(ControlBarTop11);
    NotSaveToolBars = true;
    Message(QStringLiteral("Перезагрузите форму, чтобы восстановить настройки панелей по-умолчанию"), 0);
}

// Closes without a question after a variant was cleared or deleted, or when the layout text equals
// the saved one. Otherwise it asks: 5 keeps the window open, 1 goes through SaveVariant first, and
// any other answer closes without saving.
void TQREditPanelForm::closeEvent(QCloseEvent* E)
{
    if (CannotSave) {
        CannotSave = false;
        IsEditing = false;
        E->accept();
        return;
    }
    // Nothing changed since the variant was opened or last saved: no question.
    if (layoutText() == m_savedLayout) {
        IsEditing = false;
        E->accept();
        return;
    }
    const int r = Confirm(QStringLiteral("Сохранить изменения ?"), QStringLiteral("Отменить"));
    if (r == 5) {
        E->ignore();
        return;
    }
    if (r == 1) SaveVariant();
    IsEditing = false;
    E->accept();
}

// ---- the interface

void TQREditorInterface::Edit(TRepoEdit& Owner)
{
    // The window has no parent and destroys itself on closing, so from here on it is watched
    // through a QPointer, which turns null at that moment.
    auto* w = new TQREditPanelForm(Owner, nullptr);
    QPointer<TQREditPanelForm> p(w);
    if (QScreen* screen = QGuiApplication::primaryScreen()) w->setGeometry(screen->availableGeometry());
    w->showMaximized();
    w->Scroll->horizontalScrollBar()->setValue(0);
    w->Scroll->verticalScrollBar()->setValue(0);
    if (OnOpened) OnOpened(w);
    // The hook may have closed and destroyed the window already. Without this check the code below
    // would connect to a dead object and wait for a signal that has already passed.
    if (!p) return;
    // Keeps the caller waiting in a local event loop while the window works normally. Owner is
    // held by reference in the window, and it stays valid because Edit does not return before the
    // window is gone.
    QEventLoop loop;
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer poll;
    // The destroyed signal does not come if the window is merely hidden, so the timer also checks
    // its visibility every 100 ms and ends the loop in that case.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!p || !p->isVisible()) loop.quit();
    });
    poll.start(100);
    loop.exec();
    // Removes a window that is hidden but still exists. If it has already destroyed itself, the
    // pointer is null and nothing is done.
    if (p) delete p.data();
}

void RegisterQREditor()
{
    // The registry is given a pointer, so the object is static and lives until the program ends. A
    // second call registers the same object again.
    static TQREditorInterface editor;
    SetQREditor(&editor);
}
