/*
 * Builds the print manager's windows: the dialog that picks a report variant and an action, the
 * name dialog for copies, and the preview that shows, searches, saves, loads and prints pages. The
 * chooser keeps its state in its TRepoChooser base and mirrors it in the controls, with m_filling
 * stopping the controls from writing back while they are filled; its modal result tells the caller
 * which action was picked. The preview takes its pages either from a running TQRPrinter, prepared
 * in short slices from the event loop, or from a loaded file, which takes precedence.
 * RegisterRepoManagerGui has to run first, as it hands these windows to the report code.
 */
#include "reports/gui/RepoManagerForms.h"

#include "core/DataFolder.h"
#include "datamodule/ReportSwitches.h"
#include "core/ErrorHandler.h"
#include "core/IniFile.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "datamodule/FileCatalog.h"
#include "reports/gui/ReportsGui.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printed_forms/RepoEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace {

const QString kPreviewCaption = QStringLiteral("Предварительный просмотр печатной формы");
const QString kNoFilter = QStringLiteral("Не найдено фильтров, связанных с таким типом файлов");

// The style's icons, made once per process.
QIcon StdIcon(QStyle::StandardPixmap P)
{
    // An icon keeps the look of the style that was active at its first request, so a later change
    // of style does not reach it.
    static QHash<int, QIcon> icons;
    auto it = icons.find(int(P));
    if (it == icons.end()) it = icons.insert(int(P), QApplication::style()->standardIcon(P));
    // The result is a copy, so it stays valid when a later insert moves the hash's entries.
    return *it;
}

// Icons of the image list: 0 printed form, 6 FastReport, 7 Excel, 1 screen, 2 print, 3 edit, 5 delete.
QIcon ImageIcon(int Index)
{
    switch (Index) {
    case 0: return StdIcon(QStyle::SP_FileDialogDetailedView);
    case 1: return StdIcon(QStyle::SP_DesktopIcon);
    case 2: return StdIcon(QStyle::SP_DialogSaveButton);
    case 3: return StdIcon(QStyle::SP_FileDialogContentsView);
    case 5: return StdIcon(QStyle::SP_TrashIcon);
    case 6: return StdIcon(QStyle::SP_FileIcon);
    case 7: return StdIcon(QStyle::SP_FileDialogListView);
    // Indexes without a picture give an empty icon; the menu items of the chooser pass -1 on
    // purpose to get one.
    default: return {};
    }
}

// The first open preview window (the manager waits while it is visible).
QPointer<TRepoEditPreview> g_firstPreview;

// Takes the first top-level main window that contains an MDI area. Null when there is none, and
// ShowPreviewWindow then falls back to a window of its own.
QMdiArea* MainMdiArea()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* mw = qobject_cast<QMainWindow*>(w))
            if (auto* area = mw->findChild<QMdiArea*>()) return area;
    return nullptr;
}

// Waits in a local loop until the window is gone or hidden.
void WaitClosed(QWidget* W)
{
    // The window may delete itself on closing while the loop runs, so it is watched through a
    // guarded pointer and never through W.
    QPointer<QWidget> p(W);
    QEventLoop loop;
    QObject::connect(W, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer poll;
    // A window that is merely hidden sends no destroyed signal, so visibility is polled as well.
    // The wait may therefore end up to about 100 ms after the hiding, and it ends at the first
    // poll if the window was never shown.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!p || !p->isVisible()) loop.quit();
    });
    poll.start(100);
    loop.exec();
}

// Shows the preview as a window of its own or inside the main window.
void ShowPreviewWindow(TRepoEditPreview* W)
{
    // Style 1 asks for a place inside the main window; other values, or a main window without an
    // MDI area, lead to the separate window below.
    QMdiArea* area = PreviewStyle() == 1 ? MainMdiArea() : nullptr;
    if (area) {
        QMdiSubWindow* sub = area->addSubWindow(W);
        // The sub-window becomes the parent of the preview, so deleting it on close deletes the
        // preview too. WaitClosed is for this reason given the sub-window and not the preview.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->showMaximized();
        return;
    }
    W->setWindowFlag(Qt::Window);
    W->setAttribute(Qt::WA_DeleteOnClose);
    // The whole screen also where no window manager maximizes.
    if (QScreen* screen = QGuiApplication::primaryScreen()) W->setGeometry(screen->availableGeometry());
    W->showMaximized();
}

// Draws a thumbnail cell by handing it to the preview. The table holds no items at all: the row
// number alone is the page index, so the number of rows has to follow the number of pages.
class TThumbDelegate : public QStyledItemDelegate {
public:
    explicit TThumbDelegate(TRepoEditPreview* P) : QStyledItemDelegate(P), m_p(P) {}
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        if (Option.state & QStyle::State_Selected) Painter->fillRect(Option.rect, Option.palette.highlight());
        m_p->DrawThumb(*Painter, Option.rect, Index.row());
    }

private:
    TRepoEditPreview* m_p;
};

// The page at the preview's zoom, with the marks of a search.
class TPageView : public QWidget {
public:
    // Takes the focus on a click, so that the paging keys reach the preview's event filter, which
    // watches this widget.
    explicit TPageView(TRepoEditPreview* P) : QWidget(P), m_p(P) { setFocusPolicy(Qt::ClickFocus); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().dark());
        // CurrentPage counts from 1 and Page from 0. Before the first page exists Page gives null
        // and just the background is painted.
        const TQRPage* page = m_p->Page(m_p->CurrentPage() - 1);
        if (!page) return;
        const double k = m_p->Zoom() / 100.0;
        // The page starts 10 pixels inside the widget; SetZoom and Search count on the same 10. At
        // zoom 50 a page of 794 by 1123 fills a rectangle of 397 by 561.5.
        const QRectF r(10, 10, page->Size.width() * k, page->Size.height() * k);
        // The shadow goes first: the white page then covers it except for 3 pixels at the right
        // and the bottom.
        p.fillRect(r.translated(3, 3), Qt::black);
        p.fillRect(r, Qt::white);
        p.save();
        p.translate(r.topLeft());
        p.setClipRect(QRectF(QPointF(0, 0), r.size()));
        // The zoom is passed as a resolution and the painter is not scaled, so at zoom 50 the page
        // is played at half of QRPageDpi.
        page->Play(p, QRPageDpi * k);
        p.setPen(Qt::NoPen);
        // The marks are drawn over the page, half transparent, so the found text can still be read
        // below them.
        p.setBrush(QColor(255, 230, 0, 110));
        // Marks are kept in unscaled page units and multiplied here, so they stay right when the
        // zoom changes after a search.
        for (const QRectF& m : m_p->Marks) p.drawRect(QRectF(m.x() * k, m.y() * k, m.width() * k, m.height() * k));
        p.restore();
    }
    void mousePressEvent(QMouseEvent*) override { setFocus(); }

private:
    TRepoEditPreview* m_p;
};

}  // namespace

// ---- the save dialog of variant names

TSaveDialogForm::TSaveDialogForm(QWidget* Parent) : QDialog(Parent)
{
    // The dialog only collects its input. It does not check the name; DoClone passes it to
    // CopySelected and opens the dialog again if that reports a problem.
    setObjectName(QStringLiteral("SaveDialogForm"));
    setWindowTitle(QStringLiteral("Сохранение отчета"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Укажите имя:"), this));
    EditName = new QLineEdit(this);
    EditName->setObjectName(QStringLiteral("EditName"));
    EditName->setToolTip(QStringLiteral("Имя варианта участвует в названии файла, хранящего этот вариант,\n"
                                        "поэтому не должно содержать запрещенных с точки зрения наименования\n"
                                        "файла символов, таких как '?', '!', '*' и др."));
    lay->addWidget(EditName);
    CheckUseCompression = new QCheckBox(QStringLiteral("Использовать сжатие файла"), this);
    CheckUseCompression->setObjectName(QStringLiteral("CheckUseCompression"));
    CheckUseCompression->setChecked(true);
    CheckUseCompression->setToolTip(QStringLiteral("Сохранять вариант в сжатом виде"));
    lay->addWidget(CheckUseCompression);
    auto* box = new QDialogButtonBox(this);
    BtnOk = box->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    BtnCancel = box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(box);
    resize(380, 140);
}

// Style is both the value shown first and the answer; the caller should use it only when the
// result is true. The dialog lives just for this one expression.
bool ExecRepoManagerFormStyleForm(QWidget* Parent, int& Style)
{
    return TRepoManagerFormStyleForm(Parent).Execute(Style);
}

// ---- the chooser

std::function<bool(TSaveDialogForm&)> TznRepoManagerForm::SaveDialogRunner;
// When set, it answers the question of DoDelete in place of GetConfirm; true means delete.
std::function<bool(const QString&)> TznRepoManagerForm::Confirm;

// Builds the controls first and connects them last, so filling in the start values changes nothing
// in the base. The base's setters store the choice, the overrides below store it and update the
// control as well.
TznRepoManagerForm::TznRepoManagerForm(TRepoManager* M, QWidget* Parent) : QDialog(Parent), TRepoChooser(M)
{
    setObjectName(QStringLiteral("znRepoManagerForm"));
    setWindowTitle(QStringLiteral("  Диспетчер печати"));
    auto* grid = new QGridLayout(this);
    EditCurrentVariant = CreateVariantTree(this);
    grid->addWidget(EditCurrentVariant, 0, 0, 6, 2);

    BitBtnPrint = new QPushButton(ImageIcon(2), QStringLiteral("Печать"), this);
    BitBtnPrint->setObjectName(QStringLiteral("BitBtnPrint"));
    BitBtnPrint->setDefault(true);
    BitBtnPreview = new QPushButton(ImageIcon(1), QStringLiteral("На экран"), this);
    BitBtnPreview->setObjectName(QStringLiteral("BitBtnPreview"));
    BitBtnExport = new QPushButton(StdIcon(QStyle::SP_DriveFDIcon), QStringLiteral("Экспорт"), this);
    BitBtnExport->setObjectName(QStringLiteral("BitBtnExport"));
    BitBtnEdit = new QPushButton(ImageIcon(3), QStringLiteral("Редактор"), this);
    BitBtnEdit->setObjectName(QStringLiteral("BitBtnEdit"));
    BitBtnNo = new QPushButton(StdIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Отмена"), this);
    BitBtnNo->setObjectName(QStringLiteral("BitBtnNo"));
    int row = 0;
    // The buttons take rows 0 to 4 beside the tree, which spans rows 0 to 5; the printer and the
    // copies follow in rows 6 and 7.
    for (QPushButton* b : {BitBtnPrint, BitBtnPreview, BitBtnExport, BitBtnEdit, BitBtnNo}) grid->addWidget(b, row++, 2, 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("Принтер:"), this), 6, 0);
    ListPrinters = new QComboBox(this);
    ListPrinters->setObjectName(QStringLiteral("ListPrinters"));
    grid->addWidget(ListPrinters, 6, 1, 1, 3);
    // Creates the copies box, the check box and the style button and returns them through its
    // arguments, so they cannot be used before this call.
    AddCopiesRow(this, grid, 7, SpinEditCount, CheckInOnePaper, BtnStyle);
    QFont bold = SpinEditCount->font();
    bold.setBold(true);
    SpinEditCount->setFont(bold);

    znPopupMenu1 = new QMenu(this);
    znPopupMenu1->setObjectName(QStringLiteral("znPopupMenu1"));
    auto item = [this](const char* Name, const QString& Caption, int Image) {
        QAction* a = znPopupMenu1->addAction(ImageIcon(Image), Caption);
        a->setObjectName(QString::fromLatin1(Name));
        return a;
    };
    N1 = item("N1", QStringLiteral("На экран (предварительный просмотр)"), 1);
    N2 = item("N2", QStringLiteral("Печать"), 2);
    znPopupMenu1->addSeparator();
    NEdit = item("NEdit", QStringLiteral("Редактировать"), 3);
    NDelete = item("NDelete", QStringLiteral("Удалить"), 5);
    znPopupMenu1->addSeparator();
    NCloneReport = item("NCloneReport", QStringLiteral("Создать копию выбранного отчета"), -1);
    NConverterQR2FR = item("NConverterQR2FR", QStringLiteral("Конвертировать QuickReport в FastReport"), -1);
    znPopupMenu1->addSeparator();
    NCreateFR = item("NCreateFR", QStringLiteral("Создать новый отчет FastReport"), 6);
    NCreateXLS = item("NCreateXLS", QStringLiteral("Создать новый отчет Excel"), 7);
    NCreateQR = item("NCreateQR", QStringLiteral("Создать новый отчет QuickReport"), 0);
    // The default item is also what a double click in the tree runs, so changing it here changes
    // both.
    SetDefaultMenuItem(N1);

    // Editing switched off: the editor and the items that change templates.
    if (!ReportEditEnabled())
        for (QObject* o : std::initializer_list<QObject*>{BitBtnEdit, NEdit, NDelete, NCloneReport, NCreateFR, NCreateQR, NCreateXLS}) {
            // The list mixes widgets and actions, which share no common setEnabled, so each object
            // is tried as both and one of the casts gives null.
            if (auto* w = qobject_cast<QWidget*>(o)) w->setEnabled(false);
            if (auto* a = qobject_cast<QAction*>(o)) a->setEnabled(false);
        }

    // The number passed to done comes back from ShowModal and names the action: 200 editor, 201
    // print, 202 preview, 203 export, 210 conversion, 250 to 252 a new report, 2 cancel. The
    // dialog itself carries out none of these.
    connect(BitBtnPrint, &QPushButton::clicked, this, [this] { done(201); });
    connect(BitBtnPreview, &QPushButton::clicked, this, [this] { done(202); });
    connect(BitBtnExport, &QPushButton::clicked, this, [this] {
        // Forgets a file name left from an earlier export before the new one starts.
        Manager()->ExportFileName.clear();
        done(203);
    });
    connect(BitBtnEdit, &QPushButton::clicked, this, [this] { done(200); });
    connect(BitBtnNo, &QPushButton::clicked, this, [this] { done(2); });
    connect(BtnStyle, &QToolButton::clicked, this, [this] {
        // The style is edited in a copy, so cancelling the style dialog leaves the manager's value
        // as it was.
        int style = Manager()->PreviewFormStyle;
        if (ExecRepoManagerFormStyleForm(this, style)) Manager()->PreviewFormStyle = style;
    });
    // These menu items press the buttons, so both ways end in the same result code. A disabled
    // button ignores click, which blocks its menu item as well.
    connect(N1, &QAction::triggered, BitBtnPreview, &QPushButton::click);
    connect(N2, &QAction::triggered, BitBtnPrint, &QPushButton::click);
    connect(NEdit, &QAction::triggered, BitBtnEdit, &QPushButton::click);
    connect(NDelete, &QAction::triggered, this, &TznRepoManagerForm::DoDelete);
    connect(NCloneReport, &QAction::triggered, this, &TznRepoManagerForm::DoClone);
    connect(NConverterQR2FR, &QAction::triggered, this, [this] { done(210); });
    connect(NCreateFR, &QAction::triggered, this, [this] { done(252); });
    connect(NCreateXLS, &QAction::triggered, this, [this] { done(251); });
    connect(NCreateQR, &QAction::triggered, this, [this] { done(250); });
    // Runs the popup menu's default item, so a double click and the item shown as default stay the
    // same action.
    connect(EditCurrentVariant, &QTreeWidget::itemDoubleClicked, this, [this] {
        for (QAction* a : znPopupMenu1->actions())
            if (a == znPopupMenu1->defaultAction()) {
                a->trigger();
                break;
            }
    });
    // Calls the base's setter directly, because the override would set the current item again. The
    // guard matters in rebuildTree: clearing the tree reports a change to no item, index -1, which
    // would otherwise wipe the stored selection.
    connect(EditCurrentVariant, &QTreeWidget::currentItemChanged, this, [this] {
        if (!m_filling) TRepoChooser::SetSelected(EditCurrentVariant->indexOfTopLevelItem(EditCurrentVariant->currentItem()));
    });
    connect(EditCurrentVariant, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        // The item under the cursor is selected first, since UpdatePopup and the menu's commands
        // work on the selection. A click on empty space keeps the present one.
        if (QTreeWidgetItem* it = EditCurrentVariant->itemAt(At)) EditCurrentVariant->setCurrentItem(it);
        UpdatePopup();
        znPopupMenu1->exec(EditCurrentVariant->viewport()->mapToGlobal(At));
    });
    // Clearing and filling the list moves its current index; without the guard SetPrinters would
    // overwrite the printer chosen before.
    connect(ListPrinters, &QComboBox::currentIndexChanged, this, [this](int I) {
        if (!m_filling) TRepoChooser::SetPrinterIndex(I);
    });
    connect(SpinEditCount, &QSpinBox::valueChanged, this, [this](int V) {
        if (!m_filling) TRepoChooser::SetCopies(V);
    });
    // Needs no guard: SetInOnePaper stores the value before it touches the box, so the signal just
    // stores the same value again.
    connect(CheckInOnePaper, &QCheckBox::toggled, this, [this](bool V) { TRepoChooser::SetInOnePaper(V); });

    setFixedSize(460, 330);
    // Each other chooser on the screen moves this one down by a small caption.
    PlaceBelowOthers(this, DesignedTop, true);
}

TznRepoManagerForm::~TznRepoManagerForm() = default;

void TznRepoManagerForm::SetCaption(const QString& Caption)
{
    TRepoChooser::SetCaption(Caption);
    setWindowTitle(Caption);
}

// Builds the tree anew from the base's nodes, in their order, so a row's index is the node's
// index; the selection relies on that. The selected index lives in the base and so survives the
// clearing. m_filling must be set for the whole of it.
void TznRepoManagerForm::rebuildTree()
{
    m_filling = true;
    EditCurrentVariant->clear();
    for (int i = 0; i < NodeCount(); ++i) {
        const TRepoVariantNode& n = Node(i);
        auto* it = new QTreeWidgetItem(EditCurrentVariant, {n.Text});
        it->setIcon(0, ImageIcon(n.ImageIndex));
        it->setData(0, Qt::UserRole, n.InCatalogue ? 1 : 0);
        // A variant kept in the catalogue is underlined.
        if (n.InCatalogue) {
            QFont f = it->font(0);
            f.setUnderline(true);
            it->setFont(0, f);
        }
    }
    if (Selected() >= 0) EditCurrentVariant->setCurrentItem(EditCurrentVariant->topLevelItem(Selected()));
    m_filling = false;
}

void TznRepoManagerForm::ClearNodes()
{
    TRepoChooser::ClearNodes();
    rebuildTree();
}

// The tree is rebuilt after each added node, so the items made add up: 10 nodes added one by one
// create 1 + 2 + ... + 10 = 55 items.
int TznRepoManagerForm::AddNode(const TRepoVariantNode& Node)
{
    const int i = TRepoChooser::AddNode(Node);
    rebuildTree();
    return i;
}

// The base goes first: it settles which node is selected after the removal, and the rebuilt tree
// shows that.
void TznRepoManagerForm::RemoveNode(int Index)
{
    TRepoChooser::RemoveNode(Index);
    rebuildTree();
}

// Shows what the base holds after the call instead of trusting Index, and clears the current item
// when nothing is selected.
void TznRepoManagerForm::SetSelected(int Index)
{
    TRepoChooser::SetSelected(Index);
    m_filling = true;
    EditCurrentVariant->setCurrentItem(Selected() >= 0 ? EditCurrentVariant->topLevelItem(Selected()) : nullptr);
    m_filling = false;
}

// The base must have the list before PrinterIndex is read. Filling the box selects its first entry
// by itself, so the index is set after the entries.
void TznRepoManagerForm::SetPrinters(const QStringList& Printers)
{
    TRepoChooser::SetPrinters(Printers);
    m_filling = true;
    ListPrinters->clear();
    ListPrinters->addItems(Printers);
    ListPrinters->setCurrentIndex(PrinterIndex());
    m_filling = false;
}

void TznRepoManagerForm::SetPrinterIndex(int Index)
{
    TRepoChooser::SetPrinterIndex(Index);
    m_filling = true;
    ListPrinters->setCurrentIndex(Index);
    m_filling = false;
}

// The box shows the count the base kept, which need not be the one passed in.
void TznRepoManagerForm::SetCopies(int Count)
{
    TRepoChooser::SetCopies(Count);
    m_filling = true;
    SpinEditCount->setValue(Copies());
    m_filling = false;
}

void TznRepoManagerForm::SetInOnePaper(bool Value)
{
    TRepoChooser::SetInOnePaper(Value);
    CheckInOnePaper->setChecked(Value);
}

int TznRepoManagerForm::GetCount() const { return SpinEditCount->value(); }

// Copies the visible values into the base. While m_filling is set a control's own change, such as
// a number limited to its range, does not reach the base, and this closes the gap.
void TznRepoManagerForm::syncFromControls()
{
    TRepoChooser::SetCopies(SpinEditCount->value());
    TRepoChooser::SetPrinterIndex(ListPrinters->currentIndex());
}

// The controls are read before returning, whatever the result code, so the caller finds the final
// copies and printer in the base.
int TznRepoManagerForm::ShowModal()
{
    const int r = exec();
    syncFromControls();
    return r;
}

// Has to run just before the menu opens, as the selection may have changed. The two items exclude
// each other: the default QuickReport form can be converted but not copied, other variants the
// reverse.
void TznRepoManagerForm::UpdatePopup()
{
    NCloneReport->setEnabled(!SelectedIsDefaultQR());
    NConverterQR2FR->setEnabled(SelectedIsDefaultQR());
}

void TznRepoManagerForm::DoDelete()
{
    bool err = false;
    QString msg;
    try {
        // DeleteSelected asks through the callback and answers with a text for the user. An empty
        // text means there is nothing to report; err picks between an error and a warning.
        msg = DeleteSelected([](const QString& Q) { return Confirm ? Confirm(Q) : GetConfirm(Q) == 1; }, &err);
    } catch (const Exception& e) {
        // A catalogue error (a file another workstation deleted meanwhile):
        // the program's error handler; the node stays.
        HandleException(this, e);
        return;
    }
    if (msg.isEmpty()) return;
    if (err) CreateHintE(msg);
    else CreateHintW(msg);
}

// Asks for a name until the copy succeeds or the user cancels. The same dialog object is used for
// each round, so a refused name is still there to be corrected.
void TznRepoManagerForm::DoClone()
{
    if (!SelectedNode()) {
        CreateHintW(QStringLiteral("Не выбран вариант, который нужно клонировать"));
        return;
    }
    TSaveDialogForm d(this);
    // Compression can be chosen for FastReport variants only.
    d.CheckUseCompression->setEnabled(SelectedNode()->Type() == rtFR);
    QApplication::processEvents();
    for (;;) {
        const bool ok = SaveDialogRunner ? SaveDialogRunner(d) : d.exec() == QDialog::Accepted;
        if (!ok) return;
        bool err = false;
        // An empty text means the copy was made and ends the loop; otherwise the text is shown and
        // the dialog comes up again.
        const QString msg = CopySelected(d.EditName->text(), &err);
        if (msg.isEmpty()) return;
        if (err) CreateHintE(msg);
        else CreateHintW(msg);
        if (SaveDialogRunner) return;  // a scripted dialog answers once
    }
}

// ---- the preview

std::function<QString(QWidget*, const QStringList&, int&)> TRepoEditPreview::SaveDialog;
// Replaces the built-in search dialog when set: fills in the text and the case flag and returns
// false for a cancel.
std::function<bool(QWidget*, QString&, bool&)> TRepoEditPreview::SearchDialog;
// Replaces the system's print dialog when set. It gets a printer already prepared from the job;
// false leaves the job unchanged.
std::function<bool(QPrinter&, QWidget*)> TRepoEditPreview::PrintSetupDialog;

// Both pointers are null for a preview of a file; with an owner the print job is filled from it
// and from its report. The controls are built before anything else because the code after that
// sets their values.
TRepoEditPreview::TRepoEditPreview(TRepoEdit* Owner, TQRPrinter* Printer, QWidget* Parent)
    : QWidget(Parent), m_owner(Owner), m_printer(Printer)
{
    setObjectName(QStringLiteral("RepoEditPreview"));
    setWindowTitle(kPreviewCaption);
    buildUi();
    // The width of the thumbnail column from "qrpreview.ini".
    {
        TIniFile f(GetAppDataFolder() + QStringLiteral("qrpreview.ini"));
        const int w = std::max(1, f.ReadInteger(QStringLiteral("common"), QStringLiteral("splitter"), 150));
        // A width below 1 in the file is raised to 1. The 1000 is merely a weight: the splitter
        // fits both parts to its real width, and extra room goes to the page side.
        Splitter->setSizes({w, 1000});
    }
    if (m_owner) {
        m_job.PrinterName = m_owner->PrinterName;
        // A count of 0 or less in the owner still prints one copy.
        m_job.Copies = std::max(1, m_owner->Copies);
        m_job.Title = m_owner->Title.isEmpty() ? m_owner->ReportName : m_owner->Title;
        if (const TQuickRep* rep = m_owner->MainWin() ? m_owner->MainWin()->Report() : nullptr) {
            m_job.Duplex = rep->Duplex;
            m_job.Bin = rep->OutputBin;
            m_job.ColorMode = rep->ColorMode;
            m_job.PrintQuality = rep->PrintQuality;
            m_job.Collate = rep->Collate;
            m_job.FromPage = rep->FirstPage;
            m_job.ToPage = rep->LastPage;
        }
        const QString title = m_owner->Title.isEmpty() ? m_owner->ReportName : m_owner->Title;
        if (!title.isEmpty()) setWindowTitle(QStringLiteral("Предварительный просмотр: ") + title);
    }
    // Progress comes from a printer's run, so without a printer the gauge is never needed.
    Gauge->setVisible(m_printer != nullptr);
    if (!g_firstPreview) g_firstPreview = this;
    // Kind 0 tells the owner's handler that the preview exists. It comes last, when the controls
    // and the job are complete, and its answer is ignored.
    previewEvent(0, QString());
}

// Offers an action to the owner's handler before the built-in one runs: 3 print, 4 printer setup,
// 5 load, 6 save. True means the handler has done it and the caller must stop.
bool TRepoEditPreview::previewEvent(int Kind, const QString& Name)
{
    if (!m_owner || !m_owner->OnStandPrevEvent) return false;
    bool handled = false;
    m_owner->OnStandPrevEvent(static_cast<QObject*>(this), Kind, handled, Name);
    // Kinds below 3 are plain notices, so a handler that marks kind 0 as handled still gets false
    // here.
    return handled && Kind >= 3;
}

// Stores the width of the thumbnail column for the next preview. An exception leaving a destructor
// would end the program, so a failed write is just logged.
TRepoEditPreview::~TRepoEditPreview()
{
    try {
        TIniFile f(GetAppDataFolder() + QStringLiteral("qrpreview.ini"));
        f.WriteInteger(QStringLiteral("common"), QStringLiteral("splitter"), std::max(1, Splitter->sizes().value(0)));
    } catch (const std::exception& e) {
        SaveToLog(QStringLiteral("PrintedForms"), QString::fromUtf8(e.what()));
    }
}

// Creates the widgets, gives them their start values and connects them at the end, so those values
// trigger no paging or zooming. Needs m_owner to be set already, for the list of what is not
// printed.
void TRepoEditPreview::buildUi()
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    lay->addWidget(bar);
    // Without a caption the hint also serves as the button's text, though the button shows its
    // icon alone.
    auto button = [&](const char* Name, const QString& Hint, QStyle::StandardPixmap Icon, const QString& Caption = QString()) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(Name));
        b->setToolTip(Hint);
        b->setIcon(StdIcon(Icon));
        if (!Caption.isEmpty()) {
            b->setText(Caption);
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        } else {
            b->setText(Hint);
        }
        bar->addWidget(b);
        return b;
    };
    ZoomFit = button("ZoomFit", QStringLiteral("Выровнять пропорционально по границам окна"), QStyle::SP_TitleBarNormalButton);
    ZoomToWidth = button("ZoomToWidth", QStringLiteral("Выровнять по ширине окна"), QStyle::SP_ToolBarHorizontalExtensionButton);
    Zoom100 = button("Zoom100", QStringLiteral("100% просмотр"), QStyle::SP_FileDialogInfoView);
    // The three buttons stand for zoom modes, so checking one releases the others.
    for (QToolButton* b : {ZoomFit, ZoomToWidth, Zoom100}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
    }
    ZoomToWidth->setChecked(true);
    BtnFind = button("BtnFind", QStringLiteral("Поиск"), QStyle::SP_FileDialogContentsView);
    bar->addSeparator();
    ButtonZoomOut = button("ButtonZoomOut", QStringLiteral("Увеличить"), QStyle::SP_ArrowUp);
    ButtonZoomIn = button("ButtonZoomIn", QStringLiteral("Уменьшить"), QStyle::SP_ArrowDown);
    CheckZoom = new QComboBox(bar);
    CheckZoom->setObjectName(QStringLiteral("CheckZoom"));
    CheckZoom->setToolTip(QStringLiteral("% ?"));
    CheckZoom->setEditable(true);
    CheckZoom->addItems({QStringLiteral("10"), QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("75"), QStringLiteral("90"),
                         QStringLiteral("100"), QStringLiteral("120"), QStringLiteral("150"), QStringLiteral("175"), QStringLiteral("200"),
                         QStringLiteral("250"), QStringLiteral("300")});
    CheckZoom->setCurrentText(QStringLiteral("100"));
    bar->addWidget(CheckZoom);
    bar->addSeparator();
    ButtonFirstPage = button("ButtonFirstPage", QStringLiteral("Первая страница"), QStyle::SP_MediaSkipBackward);
    ButtonPreviousPage = button("ButtonPreviousPage", QStringLiteral("Предыдущая страница"), QStyle::SP_MediaSeekBackward);
    ButtonNextPage = button("ButtonNextPage", QStringLiteral("Следующая страница"), QStyle::SP_MediaSeekForward);
    ButtonLastPage = button("ButtonLastPage", QStringLiteral("Последняя страница"), QStyle::SP_MediaSkipForward);
    EditPageNum = new QSpinBox(bar);
    EditPageNum->setObjectName(QStringLiteral("EditPageNum"));
    EditPageNum->setToolTip(QStringLiteral("Тек. страница"));
    // Holds the single value 1 until pageInfo widens the range to the pages that exist.
    EditPageNum->setRange(1, 1);
    EditPageNum->setMaximumWidth(70);
    bar->addWidget(EditPageNum);
    bar->addSeparator();
    btnPrintSetup = button("btnPrintSetup", QStringLiteral("Установки принтера"), QStyle::SP_FileDialogDetailedView);
    BtnPrint = button("BtnPrint", QStringLiteral("Печать"), QStyle::SP_DialogSaveButton, QStringLiteral("Печать документа"));
    SaveReport = button("SaveReport", QStringLiteral("Сохранить отчет в файле.."), QStyle::SP_DriveFDIcon, QStringLiteral("Сохранить в файле..."));
    LoadReport = button("LoadReport", QStringLiteral("Загрузить из файла.."), QStyle::SP_DialogOpenButton, QStringLiteral("Загрузить их файла"));
    ExitButton = button("ExitButton", QStringLiteral("Выход"), QStyle::SP_DialogCloseButton);

    Splitter = new QSplitter(this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    lay->addWidget(Splitter, 1);
    ThumbGrid = new QTableWidget(0, 1, Splitter);
    ThumbGrid->setObjectName(QStringLiteral("ThumbGrid"));
    ThumbGrid->horizontalHeader()->hide();
    ThumbGrid->verticalHeader()->hide();
    ThumbGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ThumbGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ThumbGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ThumbGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ThumbGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ThumbGrid->setShowGrid(false);
    // The preview is the delegate's parent and frees it; the table does not take ownership of a
    // delegate.
    ThumbGrid->setItemDelegate(new TThumbDelegate(this));
    ThumbGrid->setMinimumWidth(1);
    QRPreview = new QScrollArea(Splitter);
    QRPreview->setObjectName(QStringLiteral("QRPreview"));
    PageView = new TPageView(this);
    PageView->setObjectName(QStringLiteral("PageView"));
    // The scroll area takes over the page view and scrolls by its size, which SetZoom fixes anew
    // for each zoom and page.
    QRPreview->setWidget(PageView);
    QRPreview->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Splitter->setStretchFactor(1, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    Gauge = new QProgressBar(StatusBar);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, 100);
    Gauge->setTextVisible(false);
    Gauge->setFixedWidth(150);
    PanelProgress = new QLabel(StatusBar);
    PanelProgress->setMinimumWidth(60);
    PanelPage = new QLabel(StatusBar);
    PanelPage->setObjectName(QStringLiteral("PanelPage"));
    StatusBar->addWidget(Gauge);
    StatusBar->addWidget(PanelProgress);
    StatusBar->addWidget(PanelPage, 1);
    // What the run leaves out is said, never a blank place in silence.
    PanelLeftOut = new QLabel(StatusBar);
    PanelLeftOut->setObjectName(QStringLiteral("PanelLeftOut"));
    PanelLeftOut->setStyleSheet(QStringLiteral("color: #a00000"));
    PanelLeftOut->setWordWrap(true);
    if (m_owner && !m_owner->LeftOut.isEmpty()) {
        PanelLeftOut->setText(QStringLiteral("Не напечатано: ") + m_owner->LeftOut.join(QStringLiteral(", ")));
        PanelLeftOut->setToolTip(m_owner->LeftOut.join(u'\n'));
    }
    // The label takes no room in the status bar when nothing was left out.
    PanelLeftOut->setVisible(!PanelLeftOut->text().isEmpty());
    StatusBar->addPermanentWidget(PanelLeftOut, 2);
    lay->addWidget(StatusBar);

    Timer = new QTimer(this);
    Timer->setInterval(500);

    connect(ZoomFit, &QToolButton::clicked, this, [this] {
        m_zoomMode = ZmFit;
        applyZoom();
    });
    connect(ZoomToWidth, &QToolButton::clicked, this, [this] {
        m_zoomMode = ZmWidth;
        applyZoom();
    });
    // 100% is a fixed zoom and not a mode tied to the window, so resizing the preview leaves it
    // alone.
    connect(Zoom100, &QToolButton::clicked, this, [this] {
        m_zoomMode = ZmOther;
        SetZoom(100);
    });
    connect(BtnFind, &QToolButton::clicked, this, &TRepoEditPreview::doSearch);
    auto zoomBy = [this](int Delta) {
        // A checked button of an exclusive group refuses to be unchecked, so the exclusiveness is
        // lifted for the moment. After a manual step none of the three modes is shown as active.
        for (QToolButton* b : {ZoomFit, ZoomToWidth, Zoom100}) {
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        }
        m_zoomMode = ZmOther;
        SetZoom(m_zoom + Delta);
    };
    // The click delivered on release after the timer fired is not acted on.
    auto repeatable = [this](QToolButton* B, std::function<void()> Act) {
        // Kept by button, so that Tick can repeat the action of the one being held.
        m_repeatActions[B] = Act;
        connect(B, &QToolButton::pressed, this, [this, B] { holdButton(B); });
        connect(B, &QToolButton::released, this, [this] { releaseButton(); });
        // A short click finds m_fired false and acts here. After a hold of 600 ms the timer has
        // acted once, at 500 ms, and the click of the release is swallowed, so one page or zoom
        // step is made and not two.
        connect(B, &QToolButton::clicked, this, [this, Act] {
            if (m_fired) {
                m_fired = false;
                return;
            }
            Act();
        });
    };
    // ButtonZoomOut adds 5 to the percentage and ButtonZoomIn takes 5 away, in keeping with their
    // hints.
    repeatable(ButtonZoomOut, [zoomBy] { zoomBy(5); });
    repeatable(ButtonZoomIn, [zoomBy] { zoomBy(-5); });
    repeatable(ButtonPreviousPage, [this] { PreviousPage(); });
    repeatable(ButtonNextPage, [this] { NextPage(); });
    connect(Timer, &QTimer::timeout, this, &TRepoEditPreview::Tick);
    // Follows typing as well as choosing from the list. Text that is not a whole number and the
    // zoom already in use are ignored; another number switches to a fixed zoom.
    connect(CheckZoom, &QComboBox::currentTextChanged, this, [this](const QString& T) {
        bool ok = false;
        const int z = T.trimmed().toInt(&ok);
        if (ok && z != m_zoom) {
            if (CheckZoom->currentIndex() > 0 && CheckZoom->itemText(CheckZoom->currentIndex()) == T)
                for (QToolButton* b : {ZoomFit, ZoomToWidth, Zoom100}) {
                    b->setAutoExclusive(false);
                    b->setChecked(false);
                    b->setAutoExclusive(true);
                }
            m_zoomMode = ZmOther;
            SetZoom(z);
        }
    });
    connect(ButtonFirstPage, &QToolButton::clicked, this, &TRepoEditPreview::FirstPage);
    connect(ButtonLastPage, &QToolButton::clicked, this, &TRepoEditPreview::LastPage);
    // pageInfo writes to this box itself and sets m_moving meanwhile; without the check ShowPage
    // would be entered again from inside itself.
    connect(EditPageNum, &QSpinBox::valueChanged, this, [this](int V) {
        if (!m_moving) ShowPage(V);
    });
    connect(btnPrintSetup, &QToolButton::clicked, this, &TRepoEditPreview::PrinterSetup);
    connect(BtnPrint, &QToolButton::clicked, this, &TRepoEditPreview::Print);
    connect(SaveReport, &QToolButton::clicked, this, &TRepoEditPreview::doSave);
    connect(LoadReport, &QToolButton::clicked, this, &TRepoEditPreview::doLoad);
    connect(ExitButton, &QToolButton::clicked, this, &QWidget::close);
    // Row is -1 when no cell is current, for instance after the rows are removed; that is not a
    // page to show.
    connect(ThumbGrid, &QTableWidget::currentCellChanged, this, [this](int Row) {
        if (!m_moving && Row >= 0) ShowPage(Row + 1);
    });
    // The filter sits on the widgets that can have the focus or receive the wheel first, so keys
    // and wheel page through the report wherever they land. Paint and resize events of the views
    // are also picked up there.
    for (QObject* o : std::initializer_list<QObject*>{this, QRPreview, QRPreview->viewport(), PageView, ThumbGrid, ThumbGrid->viewport()})
        o->installEventFilter(this);
    ThumbGrid->installEventFilter(this);
}

// Index counts from 0, and null is returned outside the range. Loaded pages hide those of the
// printer. The page stays the property of its source, so a pointer must not be kept across
// SetPages, which frees the pages loaded before.
const TQRPage* TRepoEditPreview::Page(int Index) const
{
    if (m_loaded) return Index >= 0 && Index < int(m_loaded->Pages.size()) ? m_loaded->Pages[size_t(Index)].get() : nullptr;
    if (m_printer) return Index >= 0 && Index < m_printer->Pages().Count() ? &m_printer->Pages().Page(Index) : nullptr;
    return nullptr;
}

// Uses the same precedence as Page, so each index below the count gives a page. During a run the
// last page counts too, although the paging methods and the thumbnails leave it out until the end.
int TRepoEditPreview::PageCount() const
{
    if (m_loaded) return int(m_loaded->Pages.size());
    return m_printer ? m_printer->Pages().Count() : 0;
}

// The layout is invalid when there is neither a file nor a printer; ComputeThumbGeometry checks
// for that.
QPageLayout TRepoEditPreview::PageLayout() const
{
    if (m_loaded) return m_loaded->Layout;
    return m_printer ? m_printer->PageLayout() : QPageLayout();
}

int TRepoEditPreview::TimerInterval() const { return Timer->interval(); }

// Prepares the printer and starts it; the callers check m_started, because a run must start once.
// The progress handler holds this window's pointer, so closeEvent takes it off the printer again.
void TRepoEditPreview::startRun()
{
    m_printer->OnProgress = [this](int Done, int Total) {
        // A total of 0 counts as 0 percent and avoids a division by zero.
        const int p = Total > 0 ? Done * 100 / Total : 0;
        Gauge->setValue(p);
        // The text changes in steps of at least 5 points: after 5% is shown, 7 moves just the
        // gauge and 10 changes the text.
        if (p >= m_lastProgress + 5) {
            PanelProgress->setText(QStringLiteral("%1%").arg(p));
            m_lastProgress = p;
        }
        // Both ends clear the text and restart the steps, so a second pass of the progress counts
        // from 0 again.
        if (p == 0 || p == 100) {
            PanelProgress->clear();
            m_lastProgress = 0;
        }
    };
    // The report's own limit of pages in the preview.
    if (const TQuickRep* rep = m_owner && m_owner->MainWin() ? m_owner->MainWin()->Report() : nullptr)
        if (rep->PagesInPreview > 0) m_printer->PagesInPreview = rep->PagesInPreview;
    // The progress handler and the page limit are set before the run begins.
    m_printer->Start();
    m_started = true;
}

void TRepoEditPreview::StartPreparing()
{
    // Page 1 at once, so the window's first paint shows it; the rest from
    // the event loop.
    prepareStep();
}

// Does one slice of the preparation and queues the next until Step reports the end. A queued call
// may arrive after a file was loaded or after FinishPreparing; the first check makes it do
// nothing.
void TRepoEditPreview::prepareStep()
{
    if (!m_printer || m_loaded || m_finished) return;
    if (!m_started) startRun();
    // While there is no page yet the slice is a single step, so page 1 shows as early as possible.
    // With a page at hand the steps go on for about 40 ms; one long step may overrun that, since
    // the time is checked between steps.
    const int before = PageCount();
    // Steps for a slice of time, then the window's turn: page 1 comes from
    // the first step alone.
    QElapsedTimer slice;
    slice.start();
    bool more = m_printer->Step();
    while (more && before > 0 && slice.elapsed() < 40) more = m_printer->Step();
    if (PageCount() != before || !more) {
        setThumbRows();
        // Showing the page sets the zoom from its real size, which was not known before.
        if (before == 0 && PageCount() > 0) ShowPage(1);
        pageInfo();
    }
    // Called before the return below, so that the last slice also unlocks the buttons.
    finishedCheck();
    if (!more) return;
    if (before == 0 && PageCount() > 0) {
        // Page 1 is painted before the next slice prepares more: the paint
        // of the page view (or, for a window not shown, a short wait) goes on.
        m_waitFirstPaint = true;
        // Normally the first paint of the page view, seen by eventFilter, starts the next slice.
        // The timer does so after 500 ms if no paint comes; whichever is second finds the flag
        // cleared and does nothing.
        QTimer::singleShot(500, this, &TRepoEditPreview::continuePreparing);
        return;
    }
    // Goes back to the event loop between slices, which keeps the window responsive.
    QTimer::singleShot(0, this, &TRepoEditPreview::prepareStep);
}

// May be called from inside a paint event, so it does no work itself and just queues the next
// slice. The flag lets the paint and the timer start it once between them.
void TRepoEditPreview::continuePreparing()
{
    if (!m_waitFirstPaint) return;
    m_waitFirstPaint = false;
    QTimer::singleShot(0, this, &TRepoEditPreview::prepareStep);
}

// Runs the rest of the preparation in one go, without returning to the event loop, for work that
// needs all pages: saving and printing. Does nothing for loaded pages or a finished run.
void TRepoEditPreview::FinishPreparing()
{
    if (!m_printer || m_loaded || m_finished) return;
    if (!m_started) startRun();
    const int before = PageCount();
    while (m_printer->Step()) {
    }
    setThumbRows();
    if (before == 0 && PageCount() > 0) ShowPage(1);
    finishedCheck();
    pageInfo();
}

void TRepoEditPreview::setThumbRows()
{
    // During a run the last page gets no thumbnail yet: with 5 pages counted there are 4 rows, and
    // the fifth comes when the run is finished.
    const int n = m_loaded || m_finished || (m_printer && m_printer->Finished()) ? PageCount() : std::max(0, PageCount() - 1);
    if (ThumbGrid->rowCount() != n) ThumbGrid->setRowCount(n);
    ThumbGrid->viewport()->update();
}

void TRepoEditPreview::setNavEnabled(bool On)
{
    for (QWidget* w : std::initializer_list<QWidget*>{btnPrintSetup, BtnPrint, SaveReport, LoadReport, BtnFind, ButtonFirstPage,
                                                     ButtonPreviousPage, ButtonNextPage, ButtonLastPage})
        w->setEnabled(On);
}

// Switches the controls between a running and a finished preparation. While the run goes on,
// printing, saving, loading and searching are off.
void TRepoEditPreview::finishedCheck()
{
    const bool fin = m_loaded || (m_printer && m_printer->Finished());
    if (!fin) {
        Gauge->setVisible(true);
        setNavEnabled(false);
        // Page 1 may be looked at while the rest prepares.
        ButtonNextPage->setEnabled(PageCount() > 1);
        ButtonPreviousPage->setEnabled(true);
        return;
    }
    // The change to finished happens once; later calls leave the controls alone. SetPages resets
    // m_finished to pass through here again.
    if (!m_finished) {
        m_finished = true;
        // Repeated now that m_finished is set, which adds the row of the last page.
        setThumbRows();
        Gauge->setVisible(false);
        PanelProgress->clear();
        setNavEnabled(true);
        if (m_zoom == 100 && m_page == 1 && m_zoomMode == ZmWidth) applyZoom();
    }
}

// m_moving covers the range as well as the value, because a narrower range can change the value
// and signal it.
void TRepoEditPreview::pageInfo()
{
    PanelPage->setText(QStringLiteral("Стр.  %1  из  %2").arg(m_page).arg(PageCount()));
    m_moving = true;
    EditPageNum->setRange(1, std::max(1, PageCount()));
    EditPageNum->setValue(m_page);
    m_moving = false;
}

// Pages count from 1, and a number outside the range is ignored. Page 1 is accepted even with no
// pages, which lets an empty preview set its size and labels.
void TRepoEditPreview::ShowPage(int N)
{
    if (N < 1 || N > std::max(1, PageCount())) return;
    // The marks belong to the page they were found on. Search has to set them after calling this,
    // or they would be lost here.
    if (N != m_page) Marks.clear();
    m_page = N;
    // Pages can differ in size, so the width and fit modes work out their zoom again for the new
    // page.
    applyZoom();
    pageInfo();
    // During the preparation the page may have no thumbnail row yet.
    if (N <= ThumbGrid->rowCount()) {
        m_moving = true;
        ThumbGrid->setCurrentCell(N - 1, 0);
        m_moving = false;
    }
    PageView->update();
}

void TRepoEditPreview::FirstPage() { ShowPage(1); }
// While the run goes on, the last page counted is left out: with 6 pages so far this goes to page
// 5. With one page or none it stays at 1.
void TRepoEditPreview::LastPage() { ShowPage(m_finished || m_loaded ? PageCount() : std::max(1, PageCount() - 1)); }
void TRepoEditPreview::NextPage()
{
    // The same limit as in LastPage. With no pages at all it is -1 or 0, so nothing happens.
    const int last = m_finished || m_loaded ? PageCount() : PageCount() - 1;
    if (m_page < last) ShowPage(m_page + 1);
}
void TRepoEditPreview::PreviousPage()
{
    if (m_page > 1) ShowPage(m_page - 1);
}

// A zoom outside 2 to 2000 percent is ignored and the old one stays. The view's size is set even
// if the zoom is unchanged, as applyZoom calls this for a page of another size.
void TRepoEditPreview::SetZoom(int Zoom)
{
    if (Zoom < 2 || Zoom > 2000) return;
    m_zoom = Zoom;
    const TQRPage* p = Page(m_page - 1);
    const QSizeF size = p ? p->Size : QSizeF(794, 1123);
    // The extra 20 pixels are the 10 on each side that the page view leaves around the page. A
    // page of 794 by 1123 at zoom 50 gives 417 by 581.
    PageView->setFixedSize(int(size.width() * m_zoom / 100.0) + 20, int(size.height() * m_zoom / 100.0) + 20);
    if (CheckZoom->currentText() != QString::number(m_zoom)) {
        // Without the blocker the box would report the new text as a choice of the user, whose
        // handler switches to a fixed zoom, and the width and fit modes would end at once.
        const QSignalBlocker b(CheckZoom);
        CheckZoom->setCurrentText(QString::number(m_zoom));
    }
    PageView->update();
}

// Turns the zoom mode into a percentage. For a page of 794 by 1123 in a view of 818 by 585 the
// width mode gives (818 - 24) * 100 / 794 = 100, and the fit mode takes the smaller ratio, 561 /
// 1123, which is 49. The limits also catch a view narrower than 24 pixels, where the result would
// be negative.
void TRepoEditPreview::applyZoom()
{
    const TQRPage* p = Page(m_page - 1);
    const QSizeF size = p ? p->Size : QSizeF(794, 1123);
    const QSize view = QRPreview->viewport()->size();
    if (m_zoomMode == ZmWidth) SetZoom(std::clamp(int((view.width() - 24) * 100.0 / size.width()), 2, 2000));
    else if (m_zoomMode == ZmFit)
        SetZoom(std::clamp(int(std::min((view.width() - 24) / size.width(), (view.height() - 24) / size.height()) * 100), 2, 2000));
    else SetZoom(m_zoom);
}

void TRepoEditPreview::resizeEvent(QResizeEvent* E)
{
    QWidget::resizeEvent(E);
    applyZoom();
    ComputeThumbGeometry();
}

// Derives the thumbnail sizes from the column. With a viewport 150 wide and a 16 pixel font the
// column is 146 and the drawing 136 wide; a page of 210 by 297 mm gives 136 * 297 / 210 - 16,
// rounded to 176, which is also the row height, with a left margin of 5.
void TRepoEditPreview::ComputeThumbGeometry()
{
    ThumbFontHeight = ThumbGrid->fontMetrics().height();
    const int colWidth = ThumbGrid->viewport()->width() - 4;
    ThumbGrid->setColumnWidth(0, std::max(1, colWidth));
    ThumbDrawWidth = colWidth - 10;
    const QSizeF mm = PageLayout().isValid() ? PageLayout().fullRect(QPageLayout::Millimeter).size() : QSizeF(210, 297);
    ThumbDrawHeight = int(std::lround(ThumbDrawWidth * mm.height() / std::max(1.0, mm.width()) - ThumbFontHeight));
    const int rowHeight = std::max(ThumbFontHeight + 4, ThumbDrawHeight);
    // Set on a real change only. Other row heights can bring in or remove the scroll bar, which
    // resizes the viewport and leads back here through the event filter.
    if (ThumbGrid->verticalHeader()->defaultSectionSize() != rowHeight) ThumbGrid->verticalHeader()->setDefaultSectionSize(rowHeight);
    ThumbLeftMargin = int(std::lround((colWidth - ThumbDrawWidth) / 2.0));
    ThumbTopMargin = int(std::lround((rowHeight - ThumbDrawHeight) / 2.0));
}

// What is drawn depends on the width of the whole grid: above 50 pixels the page, from 6 to 50 its
// number, and below 6 nothing.
void TRepoEditPreview::DrawThumb(QPainter& P, const QRect& Cell, int Row) const
{
    const int gridWidth = ThumbGrid->width();
    if (gridWidth > 50) {
        const TQRPage* page = Page(Row);
        const QRect r(QPoint(Cell.left() + ThumbLeftMargin, Cell.top() + 5), QPoint(Cell.right() - 20, Cell.bottom() - 2));
        // A cell this small leaves no room inside the frame.
        if (r.width() < 4 || r.height() < 4) return;
        P.fillRect(r.adjusted(1, 1, -3, -3), Qt::white);
        if (page) {
            P.save();
            P.translate(r.topLeft());
            // Here the painter is scaled and the page is played at its normal resolution, unlike
            // in the page view. Width and height have their own factors, so the page fills the
            // cell even if the proportions differ a little.
            P.scale(r.width() / page->Size.width(), r.height() / page->Size.height());
            page->Play(P, QRPageDpi);
            P.restore();
        }
        P.setPen(Qt::black);
        P.drawRect(r.adjusted(0, 0, -3, -3));
        P.fillRect(QRect(r.right() - 2, r.top() + 2, 2, r.height() - 2), Qt::black);
        P.fillRect(QRect(r.left() + 2, r.bottom() - 2, r.width() - 2, 2), Qt::black);
    } else if (gridWidth >= 6) {
        P.setPen(Qt::black);
        P.drawText(Cell.topLeft() + QPoint(1, 1 + P.fontMetrics().ascent()), QString::number(Row + 1));
    }
}

// Starts the repeat for a pressed button: the first repeat comes after 500 ms, whatever interval
// the last hold ended with.
void TRepoEditPreview::holdButton(QToolButton* B)
{
    m_held = B;
    m_fired = false;
    Timer->setInterval(500);
    Timer->start();
}

// Stops the repeat. m_fired has to outlive this call, because the click follows within the same
// release and looks at it. If the mouse was released outside the button no click comes, and the
// queued reset clears the flag for the next press.
void TRepoEditPreview::releaseButton()
{
    m_held = nullptr;
    Timer->stop();
    // The click of this release (when there is one) comes right after it.
    QTimer::singleShot(0, this, [this] { m_fired = false; });
}

// Repeats the action of the held button. The action or processEvents may let the timer fire again,
// and m_inTick keeps a second action from starting inside the first.
void TRepoEditPreview::Tick()
{
    if (m_inTick || !m_held) return;
    m_inTick = true;
    // Set before the action, so the release is recognised as the end of a hold even if the action
    // fails.
    m_fired = true;
    try {
        m_repeatActions[m_held]();
    } catch (...) {
    }
    m_inTick = false;
    // Shows the step just made before the next one, and lets a release that is already waiting
    // stop the timer.
    QApplication::processEvents();
    const int i = Timer->interval();
    // The repeat speeds up: the interval goes from 500 to 300 to 100 ms and stays at 100.
    Timer->setInterval(i > 200 ? i - 200 : 100);
}

// True means that the key was used and must go no further. Both the page view and the thumbnails
// send their keys here, so the arrows scroll the page even with the focus in the thumbnails.
bool TRepoEditPreview::handleKey(int Key, Qt::KeyboardModifiers Mods)
{
    // Shift or Alt together with Ctrl does not count as Ctrl. Other modifier bits, such as the
    // keypad's, are ignored.
    const bool ctrlAlone = (Mods & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) == Qt::ControlModifier;
    switch (Key) {
    case Qt::Key_Escape: close(); return true;
    case Qt::Key_PageUp: ctrlAlone ? FirstPage() : PreviousPage(); return true;
    case Qt::Key_PageDown: ctrlAlone ? LastPage() : NextPage(); return true;
    case Qt::Key_Home: FirstPage(); return true;
    case Qt::Key_End: LastPage(); return true;
    case Qt::Key_Up: scrollUp(); return true;
    case Qt::Key_Down: scrollDown(); return true;
    default: return false;
    }
}

// Scrolls one step, or at the top goes to the end of the previous page, so that reading backwards
// is continuous. With a step of 20 and a position of 15 the page changes. On page 1 the position
// becomes 0.
void TRepoEditPreview::scrollUp()
{
    QScrollBar* sb = QRPreview->verticalScrollBar();
    const int step = std::max(1, sb->singleStep());
    if (sb->value() - step < 1) {
        // Remembered before paging, because afterwards page 1 may mean that page 2 was left.
        const int old = m_page;
        PreviousPage();
        sb->setValue(old == 1 ? 0 : sb->maximum());
    } else {
        sb->setValue(sb->value() - step);
    }
}

// The counterpart of scrollUp: when a step would reach the end, the next page is shown from its
// top. With a maximum of 100 and a step of 20 that happens from position 80. If there is no next
// page the position stays.
void TRepoEditPreview::scrollDown()
{
    QScrollBar* sb = QRPreview->verticalScrollBar();
    const int step = std::max(1, sb->singleStep());
    if (sb->value() + step < sb->maximum()) {
        sb->setValue(sb->value() + step);
    } else {
        const int old = m_page;
        NextPage();
        if (m_page != old) sb->setValue(0);
    }
}

// Returning true keeps an event from its widget; the paint and resize branches only react and pass
// it on. An exception from a key's action is caught here, and the key counts as used.
bool TRepoEditPreview::eventFilter(QObject* W, QEvent* E)
{
    if (E->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(E);
        try {
            if (handleKey(k->key(), k->modifiers())) return true;
        } catch (...) {
            return true;
        }
    } else if (E->type() == QEvent::Wheel && (W == QRPreview->viewport() || W == PageView)) {
        // One wheel event makes one step, whatever its angle. It is consumed, so the scroll area
        // does not scroll a second time.
        auto* w = static_cast<QWheelEvent*>(E);
        w->angleDelta().y() > 0 ? scrollUp() : scrollDown();
        return true;
    } else if (E->type() == QEvent::Paint && W == PageView && m_waitFirstPaint) {
        // Page 1 is about to be painted, so the preparation that waited for it may go on.
        continuePreparing();
    } else if (E->type() == QEvent::Resize && (W == ThumbGrid || W == ThumbGrid->viewport())) {
        // The column follows the splitter: a wider thumbnail column gets larger pictures and
        // higher rows.
        ComputeThumbGeometry();
    } else if (E->type() == QEvent::Resize && W == QRPreview->viewport() && m_zoomMode != ZmOther) {
        // Fit and width follow the view's size (also its first one).
        applyZoom();
    }
    return QWidget::eventFilter(W, E);
}

// The printer belongs to the caller and may outlive the window, so the progress handler, which
// points to this window, is removed.
void TRepoEditPreview::closeEvent(QCloseEvent* E)
{
    try {
        if (m_printer) m_printer->OnProgress = nullptr;
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка при закрытии предварительного просмотра"));
    }
    // A closed window may exist for a while before it is deleted, so the guarded pointer alone
    // would be cleared too late.
    if (g_firstPreview == this) g_firstPreview = nullptr;
    QWidget::closeEvent(E);
}

// Looks from page 1, wherever the user is, and stops at the first page with a match. Each text run
// containing the text is marked as a whole, not just the matching words. True means that a page
// was found and shown.
bool TRepoEditPreview::Search(const QString& Text, bool MatchCase)
{
    Marks.clear();
    const Qt::CaseSensitivity cs = MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int i = 0; i < PageCount(); ++i) {
        const TQRPage* p = Page(i);
        std::vector<QRectF> marks;
        for (const auto& r : p->TextRuns)
            if (r.Text.contains(Text, cs)) marks.push_back(r.Rect);
        if (!marks.empty()) {
            // The page is changed before the marks are set, because ShowPage clears them when the
            // page changes.
            ShowPage(i + 1);
            Marks = marks;
            // The first mark in sight.
            const double k = m_zoom / 100.0;
            // Converted to the coordinates of the page view: at zoom 50 a mark at 200, 300 lies at
            // 110, 160, including the 10 pixels around the page.
            QRPreview->ensureVisible(int(10 + Marks[0].x() * k), int(10 + Marks[0].y() * k), 20, 60);
            PageView->update();
            return true;
        }
    }
    CreateHintW(QStringLiteral("Текст не найден"));
    PageView->update();
    return false;
}

void TRepoEditPreview::doSearch()
{
    // The button is off during the preparation too; a search now would miss the pages still to
    // come.
    if (m_printer && !m_finished && !m_loaded) return;
    QString text;
    bool matchCase = false;
    bool ok = false;
    if (SearchDialog) {
        ok = SearchDialog(this, text, matchCase);
    } else {
        QDialog d(this);
        d.setWindowTitle(QStringLiteral("QuickReport Preview : Text Search"));
        auto* lay = new QVBoxLayout(&d);
        auto* edit = new QLineEdit(&d);
        auto* cs = new QCheckBox(QStringLiteral("Учитывать регистр"), &d);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
        lay->addWidget(new QLabel(QStringLiteral("Текст:"), &d));
        lay->addWidget(edit);
        lay->addWidget(cs);
        lay->addWidget(box);
        connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        ok = d.exec() == QDialog::Accepted;
        text = edit->text();
        matchCase = cs->isChecked();
    }
    // An empty text is contained in each run and would mark all of them, so it is not searched
    // for.
    if (ok && !text.isEmpty()) Search(text, matchCase);
}

// Writes all pages in the format given by the name's suffix. Failures are shown to the user here,
// and false is returned so that the caller need not report them again.
bool TRepoEditPreview::SaveToFile(const QString& Name, int FilterIndex)
{
    // The file has to contain the whole report, so the remaining pages are prepared first.
    FinishPreparing();
    QString name = Name;
    // A suffix typed by the user wins over the chosen filter. Without one the filter decides:
    // "report" with index 2 becomes "report.PDF". The list must keep the order of the filters in
    // doSave; an index outside it gives QRP.
    if (QFileInfo(name).suffix().isEmpty()) {
        static const QStringList byFilter{QStringLiteral("QRP"), QStringLiteral("QRP"), QStringLiteral("PDF"), QStringLiteral("PNG"),
                                          QStringLiteral("JPG"), QStringLiteral("BMP"), QStringLiteral("TIF"), QStringLiteral("SVG"),
                                          QStringLiteral("TXT"), QStringLiteral("CSV"), QStringLiteral("HTML")};
        name += u'.' + byFilter.value(FilterIndex, QStringLiteral("QRP"));
    }
    std::vector<const TQRPage*> pages;
    for (int i = 0; i < PageCount(); ++i) pages.push_back(Page(i));
    // Loaded pages keep the title of their file and do not get that of the job.
    const QString title = m_loaded ? m_loaded->Title : m_job.Title;
    try {
        // False means that no format belongs to the suffix; other failures arrive as exceptions.
        if (!QRWritePages(name, pages, PageLayout(), title)) {
            CreateHintW(kNoFilter);
            return false;
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return false;
    }
    return true;
}

void TRepoEditPreview::doSave()
{
    if (previewEvent(6, QStringLiteral("Save"))) return;
    const QStringList filters{QStringLiteral("QRP (*.QRP)"),          QStringLiteral("QuickReport file (*.QRP)"),
                              QStringLiteral("Adobe PDF (*.PDF)"),     QStringLiteral("PNG (*.PNG)"),
                              QStringLiteral("JPEG (*.JPG)"),          QStringLiteral("BMP (*.BMP)"),
                              QStringLiteral("TIFF (*.TIF)"),          QStringLiteral("SVG (*.SVG)"),
                              QStringLiteral("Текст (*.TXT)"),         QStringLiteral("CSV (*.CSV)"),
                              QStringLiteral("HTML (*.HTML)")};
    int index = 0;
    QString name;
    // The hook gets the filters and sets the index of the chosen one; an empty name means
    // cancelled, as with the real dialog.
    if (SaveDialog) {
        name = SaveDialog(this, filters, index);
    } else {
        QString selected;
        name = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить отчет в файле"), QStringLiteral("*.QRP"), filters.join(QStringLiteral(";;")),
                                            &selected, QFileDialog::DontConfirmOverwrite);
        // A filter text not found in the list counts as the first one.
        index = std::max(0, int(filters.indexOf(selected)));
    }
    if (!name.isEmpty()) SaveToFile(name, index);
}

// Replaces what is shown by the given pages and takes them over. From here on Page, PageCount and
// PageLayout use them even if a printer is present, and a preparation still running stops at its
// next slice.
void TRepoEditPreview::SetPages(TQRSavedPages Pages, const QString& Name)
{
    m_loaded = std::make_unique<TQRSavedPages>(std::move(Pages));
    // Makes Print use these pages instead of running the report again, and keeps PrinterSetup from
    // changing the report's settings.
    m_fromFile = true;
    // Lets finishedCheck go through its change once more, which hides the gauge and enables the
    // buttons.
    m_finished = false;
    m_page = 1;
    Marks.clear();
    setThumbRows();
    ComputeThumbGeometry();
    // Checking the button from code sends no click, so the mode is set here as well.
    m_zoomMode = ZmFit;
    ZoomFit->setChecked(true);
    finishedCheck();
    ShowPage(1);
    Gauge->setVisible(false);
    setWindowTitle(QStringLiteral("Предварительный просмотр: ") + Name);
}

// Opens a saved report from the disk when Name is the full path of an existing file, and otherwise
// from the report files under that name.
bool TRepoEditPreview::LoadFile(const QString& Name)
{
    QByteArray bytes;
    if (QFileInfo(Name).isAbsolute() && QFileInfo(Name).isFile()) {
        QFile f(Name);
        if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    } else if (IDBFilesInterface* files = DefaultRepoFiles(); files && files->DBFileExists(Name)) {
        files->DBFileToStream(Name, bytes);
    } else {
        CreateHintE(QStringLiteral("Файл не найден!"));
        return false;
    }
    try {
        // The file is read completely before SetPages is entered, so a file that cannot be read
        // leaves the present pages on screen.
        SetPages(ReadQRPagesFile(bytes, Name), Name);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return false;
    }
    return true;
}

void TRepoEditPreview::doLoad()
{
    if (previewEvent(5, QStringLiteral("Load"))) return;
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Загрузить отчет из:"), QString(),
                                                      QStringLiteral("QuickReport file (*.QRP)"));
    if (name.isEmpty()) return;
    if (!QFileInfo::exists(name)) {
        znMessage(QStringLiteral("Файл не найден!"));
        return;
    }
    LoadFile(name);
}

// Prints in one of two ways: a report with its owner is run again for the print output, while
// loaded pages, or a program without a print output, send the pages at hand. Errors are shown here
// and do not reach the button.
void TRepoEditPreview::Print()
{
    if (previewEvent(3, QStringLiteral("Print"))) return;
    try {
        if (!m_fromFile && m_owner && m_printer && QRPrintOutput()) {
            // The report again, as the engine prints it.
            TQRRunData data;
            // The second run gets the same data, events and host as the report. Environment is
            // passed by address, so the owner has to stay alive until Print returns.
            data.Master = m_owner->Master;
            data.DataSets = m_owner->DataSets;
            data.Environment = &m_owner->Environment;
            data.Title = m_owner->Title;
            data.Events = m_owner->RunEvents;
            data.Host = m_owner->RunHost;
            // A new printer is used, so the pages on screen remain as they are.
            TQRPrinter again(*m_owner->MainWin(), data);
            TMyWait wait(QStringLiteral("Печать"), nullptr, nullptr, true);
            QRPrintOutput()->Print(again, m_job, &wait);
            // Called on this way only; printing the pages at hand does not trigger it.
            if (m_owner->AfterPrint) m_owner->AfterPrint(m_owner);
            return;
        }
        // The preparation may still be going on, and the loop below sends as many pages as exist
        // at that time.
        FinishPreparing();
        QRPrintPages(
            m_job, [this] { return PageLayout(); },
            [this](const std::function<void(const TQRPage&)>& Sink) {
                for (int i = 0; i < PageCount(); ++i) Sink(*Page(i));
                return true;
            });
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

// Loads the job into a QPrinter, lets the user change it, and takes the result back into the job.
// Cancelling leaves the job and the report untouched.
void TRepoEditPreview::PrinterSetup()
{
    if (previewEvent(4, QStringLiteral("PrintSetup"))) return;
    // An empty name and the name standing for the default printer both mean the system's default.
    QPrinterInfo info = m_job.PrinterName.isEmpty() || m_job.PrinterName == QRDefaultPrinterName()
                            ? QPrinterInfo::defaultPrinter()
                            : QPrinterInfo::printerInfo(m_job.PrinterName);
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setCopyCount(m_job.Copies);
    printer.setDuplex(m_job.Duplex ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
    printer.setCollateCopies(m_job.Collate);
    printer.setPaperSource(QPrinter::PaperSource(QRPaperSourceOfBin(m_job.Bin)));
    // 1 is grey and 2 is colour; with other values the printer keeps its own setting. The way back
    // below uses the same numbers.
    if (m_job.ColorMode == 1) printer.setColorMode(QPrinter::GrayScale);
    else if (m_job.ColorMode == 2) printer.setColorMode(QPrinter::Color);
    if (m_job.PrintQuality > 0) printer.setResolution(m_job.PrintQuality);
    // A first page of 0 sets no range. The end is raised to the start if it lies before it: from 3
    // to 0 becomes 3 to 3.
    if (m_job.FromPage > 0) printer.setFromTo(m_job.FromPage, std::max(m_job.FromPage, m_job.ToPage));
    // What the dialog is shown with: only what the user changes is taken
    // as a choice of its own (a bin the dialog does not offer stays).
    const QPrinter::PaperSource sourceBefore = printer.paperSource();
    const QPrinter::ColorMode colorBefore = printer.colorMode();
    const int resolutionBefore = printer.resolution();
    if (PrintSetupDialog) {
        if (!PrintSetupDialog(printer, this)) return;
    } else {
        QPrintDialog d(&printer, this);
        d.setMinMax(1, std::max(1, PageCount()));
        if (d.exec() != QDialog::Accepted) return;
    }
    // The chosen settings go to the preview's job.
    m_job.PrinterName = printer.printerName();
    m_job.Copies = std::max(1, printer.copyCount());
    m_job.Duplex = printer.duplex() != QPrinter::DuplexNone;
    m_job.Collate = printer.collateCopies();
    m_job.FromPage = printer.fromPage();
    m_job.ToPage = printer.toPage();
    if (printer.paperSource() != sourceBefore) m_job.Bin = QRBinOfPaperSource(printer.paperSource());
    if (printer.colorMode() != colorBefore) m_job.ColorMode = printer.colorMode() == QPrinter::Color ? 2 : 1;
    if (printer.resolution() != resolutionBefore) m_job.PrintQuality = printer.resolution();
    // And back to the report's own settings, unless the pages came from a file.
    if (m_owner && !m_fromFile) {
        // The owner and its report take over the choice, so that a later print or preview of this
        // report starts with it.
        m_owner->PrinterName = m_job.PrinterName;
        m_owner->Copies = m_job.Copies;
        if (TQuickRep* rep = m_owner->MainWin() ? m_owner->MainWin()->Report() : nullptr) {
            rep->Duplex = m_job.Duplex;
            rep->OutputBin = m_job.Bin;
            rep->ColorMode = m_job.ColorMode;
            rep->PrintQuality = m_job.PrintQuality;
            rep->Collate = m_job.Collate;
            rep->FirstPage = m_job.FromPage;
            rep->LastPage = m_job.ToPage;
        }
    }
}

// ---- registration

namespace {

// Shows a report's pages and returns when the window has gone. Owner and Printer are used by the
// window all that time and must outlive the call.
class TznPreviewInterface : public IQRPreview {
public:
    void Preview(TRepoEdit& Owner, TQRPrinter& Printer) override
    {
        auto* w = new TRepoEditPreview(&Owner, &Printer);
        QPointer<TRepoEditPreview> p(w);
        // Done before the window is shown, so the first step has already run when it is first
        // painted.
        w->StartPreparing();
        ShowPreviewWindow(w);
        // Inside the main window it is the sub-window that gets closed, so that one is waited for;
        // otherwise the preview itself.
        WaitClosed(p->parentWidget() && qobject_cast<QMdiSubWindow*>(p->parentWidget()) ? p->parentWidget() : p.data());
        if (p) {
            // Reached when the window is hidden or its deletion is still pending. It is deleted at
            // once, since it must not outlive the printer, which belongs to the caller.
            p->close();
            delete p.data();
        }
    }
};

}  // namespace

// Previews a saved report without an owner or a printer. An empty name asks for a file, and
// cancelling that dialog returns quietly. The call comes back when the preview is closed.
void ShowPreviewForm(const QString& FileName)
{
    QString name = FileName;
    if (name.isEmpty()) {
        name = QFileDialog::getOpenFileName(QApplication::activeWindow(), QStringLiteral("Открыть отчет"), QString(),
                                            QStringLiteral("Report files (*.fp3,*.frp,*.qrp) (*.fp3 *.frp *.qrp);;"
                                                           "Fast Report files(*.fp3,*.frp) (*.fp3 *.frp);;"
                                                           "Quick Report files(*.qrp) (*.qrp);;All files(*.*) (*)"));
        if (name.isEmpty()) return;
    }
    const QString ext = QFileInfo(name).suffix().toLower();
    // The suffix is compared in lower case, and an unknown one is refused before a window is made.
    if (ext != u"qrp" && ext != u"fp3" && ext != u"frp") throw Exception(QStringLiteral("Неизвестный тип отчета"));
    auto* w = new TRepoEditPreview(nullptr, nullptr);
    // The window was never shown, so it will not delete itself on closing. LoadFile has already
    // told the user the reason.
    if (!w->LoadFile(name)) {
        delete w;
        return;
    }
    QPointer<TRepoEditPreview> p(w);
    ShowPreviewWindow(w);
    WaitClosed(p->parentWidget() && qobject_cast<QMdiSubWindow*>(p->parentWidget()) ? p->parentWidget() : p.data());
}

// Connects the windows of this module with the report code, which knows them through interfaces
// and callbacks only. Has to run before a chooser or a preview is asked for.
void RegisterRepoManagerGui()
{
    // Static, because its address is handed out and has to stay valid until the program ends.
    static TznPreviewInterface preview;
    SetQRPreview(&preview);
    // Previews open as windows of their own; style 1 would place them inside the main window.
    SetPreviewStyle(0);
    SetRepoChooserFactory([](TRepoManager* M) -> std::unique_ptr<TRepoChooser> {
        // The chooser belongs to the window around the manager's parent; if that is no widget, the
        // active window is used.
        QWidget* parent = qobject_cast<QWidget*>(M->parent());
        return std::make_unique<TznRepoManagerForm>(M, parent ? parent->window() : QApplication::activeWindow());
    });
    // Returns an empty name when the user cancels.
    SetRepoExportFileDialog([](const QString& Suggested) {
        return QFileDialog::getSaveFileName(QApplication::activeWindow(), QStringLiteral("Экспорт"), Suggested,
                                            QStringLiteral("Adobe PDF (*.pdf);;PNG (*.png);;SVG (*.svg);;Текст (*.txt);;CSV (*.csv);;"
                                                           "HTML (*.html);;QuickReport file (*.qrp)"));
    });
    SetRepoShowPreviewForm(&ShowPreviewForm);
}
