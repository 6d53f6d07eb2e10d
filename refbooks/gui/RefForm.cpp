/*
 * Shows a directory as a grid over a local copy of its rows, where the user searches, sorts,
 * filters, edits or picks, in a list window or in a dialog serving a TznRefElement. FormCreate
 * must follow the constructor, as it makes the datasets and the element the rest works on. A
 * changed search, order or filter restarts a timer that leads to Open. Open builds the statement
 * from the element, lets a second thread read it and appends the rows to FTable, after which
 * OpenDetail loads the current row's details. Commands pass the current ID to FElement and call
 * its dialogs.
 */
#include "refbooks/gui/RefForm.h"

#include "core/UserErrors.h"
#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "core/ClientDataSet.h"
#include "core/CompactRows.h"
#include "core/DataFolder.h"
#include "core/DatabaseError.h"
#include "core/ComponentUtils.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/ToolbarHelper.h"
#include "db/AttachmentPool.h"
#include "db/FbQueryDataSet.h"
#include "db/SqlTextUtils.h"
#include "gridviews/FormSaver.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElement.h"
#include "refbooks/RefQuery.h"
#include "refbooks/gui/RefSearchForms.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHeaderView>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QHash>
#include <QSet>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>

namespace {
// One hook for the whole program, set through SetRefPrintHook. While it is empty DoPrint tells the
// user that printing is not available.
TRefPrintHook g_print;

TCustomIniFile* LocalIni() { return AppIniFile(); }

// A row counts as disabled by its flag fields.
bool RowDisabled(TDataSet* ds) {
    // The first flag field that exists decides, whatever its value: a row with ISDISABLED = 0 and
    // ISENABLED = 0 counts as enabled, because the second loop is then never reached.
    for (const char* n : {"ISDISABLED", "DISABLED"})
        if (TField* f = ds->FindField(QString::fromLatin1(n))) return StrToBoolProtected(f->AsString());
    // These names have the opposite sense, so the value is inverted. A list with none of the five
    // fields has no disabled rows.
    for (const char* n : {"ISENABLED", "ENABLED", "CAN_USE"})
        if (TField* f = ds->FindField(QString::fromLatin1(n))) return !StrToBoolProtected(f->AsString());
    return false;
}

// Both signs must agree: the SQL code, and the engine's code either as the main error or anywhere
// in the list of codes. DoDelete uses the answer to explain that the record is still referred to,
// in place of the server's text.
bool IsDbFkError(const Exception& e) {
    if (auto* d = dynamic_cast<const EDatabaseError*>(&e)) {
        bool fk = d->ErrorCode() == 335544466;
        for (int64_t c : d->ErrorCodes()) fk = fk || c == 335544466;
        return d->SQLCode() == -530 && fk;
    }
    return false;
}
}  // namespace

void SetRefPrintHook(TRefPrintHook Hook) { g_print = std::move(Hook); }

Tk5RefForm::Tk5RefForm(QObject* Owner)
    : QDialog([&]() -> QWidget* {
          // An element is not a widget and cannot be the dialog's parent, so the window of the
          // element's own parent stands in for it. If that parent is no widget either, the cast
          // below gives null and the dialog has no parent window.
          if (auto* el = qobject_cast<TznRefElement*>(Owner))
              if (auto* w = qobject_cast<QWidget*>(el->parent())) return w->window();
          return qobject_cast<QWidget*>(Owner);
      }()) {
    // A window made for an element is not deleted on closing, so its caller can still read the
    // chosen ID and the multiple selection after done(). A window made without an element frees
    // itself when closed, and no pointer to it may be used after that.
    if (qobject_cast<TznRefElement*>(Owner)) FDialogOwner = Owner;
    else setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(760, 520);

    // Each action is also added to the form itself, because a shortcut works through the widgets
    // its action belongs to. The context limits the key to this window and its children, so Insert
    // or Delete pressed in another window does not reach this list.
    auto mk = [this](const QString& name, const QString& caption, const QKeySequence& key = {}) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        addAction(a);
        return a;
    };
    ActionAdd = mk(QStringLiteral("ActionAdd"), QStringLiteral("Добавить"), QKeySequence(Qt::Key_Insert));
    ActionDelete = mk(QStringLiteral("ActionDelete"), QStringLiteral("Удалить"), QKeySequence(Qt::Key_Delete));
    ActionRefresh = mk(QStringLiteral("ActionRefresh"), QStringLiteral("Обновить"), QKeySequence(Qt::CTRL | Qt::Key_R));
    ActionUpdate = mk(QStringLiteral("ActionUpdate"), QStringLiteral("Изменить"), QKeySequence(Qt::Key_F2));
    ActionSelect = mk(QStringLiteral("ActionSelect"), QStringLiteral("Выбор"));
    ActionCancel = mk(QStringLiteral("ActionCancel"), QStringLiteral("Закрыть"));
    ActionNOVibor = mk(QStringLiteral("ActionNOVibor"), QStringLiteral("Без выбора"));
    ActionFetchALL = mk(QStringLiteral("ActionFetchALL"), QStringLiteral("Добрать"), QKeySequence(Qt::ALT | Qt::Key_F));
    ActionJoin = mk(QStringLiteral("ActionJoin"), QStringLiteral("Объединить"));
    ActionAdvSearch = mk(QStringLiteral("ActionAdvSearch"), QStringLiteral("Поиск"), QKeySequence(Qt::Key_F3));
    NotVisibleActionChangeSearchOpt =
        mk(QStringLiteral("NotVisibleActionChangeSearchOpt"), QString(), QKeySequence(Qt::Key_F12));
    ActionSelectALL =
        mk(QStringLiteral("ActionSelectALL"), QStringLiteral("Выделить все записи"), QKeySequence(Qt::CTRL | Qt::Key_A));
    ActionClearExternalCodes =
        mk(QStringLiteral("ActionClearExternalCodes"), QStringLiteral("Очистить коды во внешних справочниках"));
    ActionFilterButton = mk(QStringLiteral("ActionFilterButton"), QStringLiteral("Фильтр"));
    ActionFilterButton->setCheckable(true);
    ActionPrint = mk(QStringLiteral("ActionPrint"), QStringLiteral("Печать"));
    ActionOk = mk(QStringLiteral("ActionOk"), QStringLiteral("Выбрать"));
    // These stay off until a form that supports them enables and shows them. Enabling ActionOk
    // also changes what Enter and a double click do, since RunRowAction tries it first.
    for (QAction* a : {ActionFetchALL, ActionClearExternalCodes, ActionOk}) {
        a->setEnabled(false);
        a->setVisible(false);
    }
    ActionJoin->setEnabled(false);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QHBoxLayout;
    top->addLayout(bar);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (QAction* a : {ActionUpdate, ActionAdd, ActionDelete, ActionRefresh, ActionFetchALL, ActionJoin,
                       ActionAdvSearch, ActionPrint})
        ToolBar1->addAction(a);
    BtnGlossary = ToolBar1->addAction(QStringLiteral("Глоссарий"));
    BtnGlossary->setObjectName(QStringLiteral("BtnGlossary"));
    BtnGlossary->setVisible(false);
    BtnGlossary->setEnabled(false);
    FilterPopup = new QMenu(this);
    FilterPopup->setObjectName(QStringLiteral("FilterPopup"));
    ToolButtonFilter = new QToolButton(this);
    ToolButtonFilter->setObjectName(QStringLiteral("ToolButtonFilter"));
    ToolButtonFilter->setDefaultAction(ActionFilterButton);
    ToolButtonFilter->setMenu(FilterPopup);
    ToolButtonFilter->setPopupMode(QToolButton::MenuButtonPopup);
    ToolBar1->addWidget(ToolButtonFilter);
    bar->addWidget(ToolBar1, 1);
    // The ordering and the search box stand in a row of their own under the tool bar.
    bar = new QHBoxLayout;
    top->addLayout(bar);
    auto* orderIcon = new QLabel(this);
    orderIcon->setPixmap(style()->standardIcon(QStyle::SP_ArrowDown).pixmap(16, 16));
    // A label has no click signal, so eventFilter catches the mouse press and moves the focus to
    // the ordering box. It finds the label by the object name given below, and the two texts must
    // stay equal.
    orderIcon->installEventFilter(this);
    orderIcon->setObjectName(QStringLiteral("Image1"));
    bar->addWidget(orderIcon);
    EditIndexFieldName = new QComboBox(this);
    EditIndexFieldName->setObjectName(QStringLiteral("EditIndexFieldName"));
    EditIndexFieldName->setToolTip(QStringLiteral("Сортировка справочника"));
    bar->addWidget(EditIndexFieldName);
    bar->addSpacing(10);
    PanelEdits = new QWidget(this);
    auto* pe = new QHBoxLayout(PanelEdits);
    pe->setContentsMargins(0, 0, 0, 0);
    EditSubText = new QLineEdit(PanelEdits);
    EditSubText->setObjectName(QStringLiteral("EditSubText"));
    EditSubText->setToolTip(QStringLiteral("Фильтрация справочника"));
    EditSubText->setClearButtonEnabled(true);
    EditSubText->setMinimumWidth(180);
    EditSubText->installEventFilter(this);
    pe->addWidget(EditSubText);
    auto* tb2 = new QToolBar(PanelEdits);
    tb2->setObjectName(QStringLiteral("ToolBar2"));
    auto* modes = new QActionGroup(this);
    BtnDoStarting = tb2->addAction(QStringLiteral("С начала"));
    BtnDoContaining = tb2->addAction(QStringLiteral("Вхождение"));
    // The group is exclusive: checking one mode unchecks the other, so code that sets a mode needs
    // to check just one action.
    for (QAction* a : {BtnDoStarting, BtnDoContaining}) {
        a->setCheckable(true);
        modes->addAction(a);
    }
    pe->addWidget(tb2);
    // The mode buttons are not displayed, but their checked state still holds the search mode. The
    // user switches it with F12 through NotVisibleActionChangeSearchOpt.
    tb2->hide();
    bar->addWidget(PanelEdits, 1);

    auto* gridBox = new QWidget(this);
    auto* gl = new QVBoxLayout(gridBox);
    gl->setContentsMargins(0, 0, 0, 0);
    Grid = new TznDBGrid(gridBox);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    Grid->SetOptions(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
    Grid->installEventFilter(this);
    gl->addWidget(Grid, 1);
    BufferText = new QLabel(gridBox);
    BufferText->setObjectName(QStringLiteral("BufferText"));
    BufferText->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* bigger = new QAction(QStringLiteral("Увеличить Шрифт  (+)"), BufferText);
    auto* smaller = new QAction(QStringLiteral("Уменьшить Шрифт  (-)"), BufferText);
    connect(bigger, &QAction::triggered, this, [this] {
        QFont f = BufferText->font();
        f.setPointSize(f.pointSize() + 2);
        BufferText->setFont(f);
    });
    connect(smaller, &QAction::triggered, this, [this] {
        QFont f = BufferText->font();
        f.setPointSize(qMax(4, f.pointSize() - 2));
        BufferText->setFont(f);
    });
    BufferText->addAction(bigger);
    BufferText->addAction(smaller);
    gl->addWidget(BufferText);
    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->addWidget(gridBox);
    top->addWidget(Splitter, 1);

    auto* status = new QHBoxLayout;
    LabFetched = new QLabel(this);
    LabFetched->setObjectName(QStringLiteral("LabFetched"));
    LabRecNo = new QLabel(this);
    LabRecNo->setObjectName(QStringLiteral("LabRecNo"));
    status->addWidget(LabFetched, 1);
    status->addWidget(LabRecNo);
    top->addLayout(status);

    PanelSelect = new QWidget(this);
    auto* ps = new QHBoxLayout(PanelSelect);
    ps->addStretch(1);
    for (QAction* a : {ActionSelect, ActionNOVibor, ActionCancel}) {
        auto* b = new QPushButton(a->text(), PanelSelect);
        b->setObjectName(QStringLiteral("Btn") + a->objectName());
        // Push buttons in a QDialog are auto-default, so Enter could press one of them. Here Enter
        // belongs to the search box and the grid.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        // Keeps the button in step with its action, so UpdateModeAndActions has to change the
        // action alone. The signal comes on changes only, which is enough because action and
        // button both start enabled and visible.
        connect(a, &QAction::changed, b, [a, b] {
            b->setEnabled(a->isEnabled());
            b->setVisible(a->isVisible());
        });
        ps->addWidget(b);
    }
    top->addWidget(PanelSelect);

    MainPopup = new QMenu(this);
    for (QAction* a : {ActionOk, ActionAdd, ActionDelete, ActionUpdate, ActionRefresh, ActionFetchALL,
                       ActionSelectALL, ActionAdvSearch})
        MainPopup->addAction(a);
    QAction* selItem = MainPopup->addAction(QStringLiteral("Выделить"));
    selItem->setObjectName(QStringLiteral("MenuSelect"));
    connect(selItem, &QAction::triggered, ActionSelect, &QAction::trigger);
    MainPopup->addAction(ActionClearExternalCodes);
    Grid->SetPopupMenu(MainPopup);

    SearchTimer = new QTimer(this);
    // Half a second without further changes is needed before a read starts, so typing five letters
    // quickly costs one query and not five.
    SearchTimer->setSingleShot(true);
    SearchTimer->setInterval(500);
    // Used for two things: it forgets the text typed into the grid five seconds after the last
    // letter, and it wipes the reading time that Open leaves in LabFetched.
    ClearSearchTimer = new QTimer(this);
    ClearSearchTimer->setSingleShot(true);
    ClearSearchTimer->setInterval(5000);
    connect(SearchTimer, &QTimer::timeout, this, [this] { ActionRefresh->trigger(); });
    connect(ClearSearchTimer, &QTimer::timeout, this, [this] {
        SetThSearchBuffer(QString());
        LabFetched->clear();
    });

    connect(ActionAdd, &QAction::triggered, this, &Tk5RefForm::DoAdd);
    connect(ActionUpdate, &QAction::triggered, this, &Tk5RefForm::DoUpdate);
    connect(ActionDelete, &QAction::triggered, this, &Tk5RefForm::DoDelete);
    connect(ActionRefresh, &QAction::triggered, this, [this] { Open(); });
    connect(ActionSelect, &QAction::triggered, this, &Tk5RefForm::DoSelect);
    connect(ActionCancel, &QAction::triggered, this, [this] { done(QDialog::Rejected); });
    connect(ActionNOVibor, &QAction::triggered, this, [this] {
        SetID(QString());
        done(QDialog::Accepted);
    });
    connect(ActionJoin, &QAction::triggered, this, &Tk5RefForm::DoJoin);
    connect(ActionAdvSearch, &QAction::triggered, this, [] { ShowAdvFindForm(); });
    // setChecked does not emit triggered, so the handlers of the mode buttons do not run here and
    // the timer has to be restarted by hand.
    connect(NotVisibleActionChangeSearchOpt, &QAction::triggered, this, [this] {
        (BtnDoContaining->isChecked() ? BtnDoStarting : BtnDoContaining)->setChecked(true);
        SearchTimerRestart();
    });
    // The multi-select option is switched on and stays on afterwards. From then on DoDelete and
    // DoSelect work with the marked rows and no longer with the current row alone.
    connect(ActionSelectALL, &QAction::triggered, this, [this] {
        Grid->SetOptions(Grid->Options() | dgMultiSelect);
        Grid->SelectAll();
    });
    connect(ActionClearExternalCodes, &QAction::triggered, this, &Tk5RefForm::DoClearExternalCodes);
    // Connected to triggered and not to toggled, so that UpdateFilterButton can set the button
    // from code without coming back here.
    connect(ActionFilterButton, &QAction::triggered, this, [this](bool checked) {
        if (checked) new TDownTBHelper(ToolButtonFilter);
        SearchTimerRestart();
    });
    connect(ActionPrint, &QAction::triggered, this, &Tk5RefForm::DoPrint);
    connect(EditSubText, &QLineEdit::textChanged, this, [this] { SearchTimerRestart(); });
    connect(EditIndexFieldName, &QComboBox::currentIndexChanged, this, [this] {
        if (FCreated) SearchTimerRestart();
    });
    for (QAction* a : {BtnDoStarting, BtnDoContaining})
        connect(a, &QAction::triggered, this, [this] { SearchTimerRestart(); });
    connect(Grid, &TznDBGrid::currentCellChanged, this, [this] {
        if (FTable && FTable->Active()) LabRecNo->setText(RecNoText(*FTable));
    });
    Grid->OnDblClick = [this](TznDBGrid*) { RunRowAction(); };
    // The states are worked out again whenever the focus moves anywhere in the program. The
    // destructor drops this connection first, because deleting a focused child would emit the
    // signal for a half-destroyed form.
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateModeAndActions(); });
}

// The order matters. The settings are read from controls that must still exist, then the signals
// are cut, then the grids let go of their datasets. The splitter is deleted by hand because Qt
// would delete the child widgets in the base destructor, after FTable and FTableDetail have
// already been freed as members.
Tk5RefForm::~Tk5RefForm() {
    FDestroying = true;
    MarkFormDestroying(this);
    SaveState();
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(Grid, nullptr, this, nullptr);
    Grid->SetDataSet(nullptr);
    if (GridDetail) GridDetail->SetDataSet(nullptr);
    // The grids go before the datasets they show.
    delete Splitter;
}

// A form that never finished FormCreate holds just the constructor's defaults, and writing them
// would overwrite the user's settings, hence the FCreated test. The ordering is stored by its text
// and not by its number, so a saved choice still fits when order fields are added or moved.
void Tk5RefForm::SaveState() {
    if (!FCreated) return;
    if (TCustomIniFile* ini = LocalIni()) {
        const QString s = QString::fromLatin1(metaObject()->className());
        ini->WriteString(s, QStringLiteral("Index"), EditIndexFieldName->currentText());
        ini->WriteBool(s, QStringLiteral("DoContaining"), BtnDoContaining->isChecked());
        ini->WriteInteger(s, QStringLiteral("BufferText"), BufferText->font().pointSize());
        if (Splitter && GridDetail) ini->WriteInteger(s, QStringLiteral("splitter"), GridDetail->height());
    }
}

// Makes everything the other methods rely on, in order of need: datasets, element, statement,
// ordering, filters, colours. It must run once before the window is used. An error is shown as a
// hint and leaves the form standing; if the element could not be made, Open and
// UpdateModeAndActions find FElement null and do nothing.
void Tk5RefForm::FormCreate() {
    try {
        FTable = std::make_unique<TClientDataSet>();
        FTable->AfterOpen = [this](TDataSet& d) { TableAfterOpen(d); };
        FTable->AfterScroll = [this](TDataSet& d) { TableAfterScroll(d); };
        FTableDetail = std::make_unique<TClientDataSet>();
        FTableDetail->AfterOpen = [this](TDataSet& d) { TableDetailAfterOpen(d); };
        TFbDatabase* db = nullptr;
        if (IDMFibInterface* fib = GetDMFibInterface()) db = fib->GetFibDB();
        FQueryDS = std::make_unique<TFbQueryDataSet>(db);
        FQueryDSDetail = std::make_unique<TFbQueryDataSet>(db);
        FElement = TznRefElement::Create(GetElementClass(), this);
        if (IsDialog()) {
            setWindowModality(Qt::ApplicationModal);
        } else {
            new TToolbarHelper(ToolBar1, 0, {LabFetched, LabRecNo}, {LabFetched});
            FormSaver = new TznFormSaver(this);
        }
        // A list window and a dialog over the same directory keep separate column layouts: for a
        // table GOODS the variants are "GOODS" and "GOODS.dialog".
        Grid->CreateSaver()->ThVariant = FElement->TableName() + (IsDialog() ? QStringLiteral(".dialog") : QString());
        SetSQL(FElement->SQLText());
        try {
            // Signals are held back so that filling the box is not taken for a choice by the user.
            // Item 0 is blank and means no ordering, so order field i stands at item i + 1;
            // PrepareQuery subtracts the one again.
            EditIndexFieldName->blockSignals(true);
            EditIndexFieldName->addItem(QString());
            for (int i = 0; i < FElement->GetOrderFieldArr().size(); ++i)
                EditIndexFieldName->addItem(FElement->GetOrderFieldName(i));
            QString saved;
            if (TCustomIniFile* ini = LocalIni())
                saved = ini->ReadString(QString::fromLatin1(metaObject()->className()), QStringLiteral("Index"), QString());
            const int idx = saved.isEmpty() ? -1 : EditIndexFieldName->findText(saved);
            // With the items "", "Name", "Code" a saved "Code" selects item 2. A saved text that
            // is blank or no longer known falls back to item 1, the first real ordering, and a
            // directory without order fields is left at the blank item 0.
            EditIndexFieldName->setCurrentIndex(idx > 0 ? idx : (EditIndexFieldName->count() > 1 ? 1 : 0));
            EditIndexFieldName->blockSignals(false);
        } catch (const Exception&) {
            EditIndexFieldName->blockSignals(false);
        }
        if (TCustomIniFile* ini = LocalIni()) {
            QFont f = BufferText->font();
            f.setPointSize(ini->ReadInteger(QString::fromLatin1(metaObject()->className()), QStringLiteral("BufferText"),
                                            f.pointSize()));
            BufferText->setFont(f);
        }
        ActionJoin->setEnabled(false);
        // The filter menu and its default checks.
        for (const TFilterAction& a : RefFilterActions()) {
            // An item that already stands in the menu under this name is kept, so no filter
            // appears twice.
            if (FindFilterMenuItem(a.Name)) continue;
            QAction* item = FilterPopup->addAction(a.Caption);
            item->setObjectName(a.Name);
            item->setCheckable(true);
            connect(item, &QAction::triggered, this, [this] { FilterItemClick(); });
        }
        auto* ownerEl = qobject_cast<TznRefElement*>(FDialogOwner);
        // When the window serves another element, that element's default filters apply and not
        // those of the form's own element, so a caller can open the same directory with a
        // different preselection.
        const QStringList defaults = (ownerEl ? ownerEl : FElement)->GetDefaultSelectFilterActions();
        // Every default action is checked (the element's own and the caller's).
        for (QAction* item : FilterPopup->actions()) {
            bool on = false;
            for (const QString& d : defaults)
                on = on || item->objectName().compare(NormalizeFilterActionName(d), Qt::CaseInsensitive) == 0;
            // setChecked does not emit triggered, so ticking the defaults does not run
            // FilterItemClick; the button is brought up to date once, after the loop.
            item->setChecked(item->isVisible() && on);
        }
        UpdateFilterButton();
        TCellFont font;
        TColor fontColor = 0x808080, bg = 0x1FFFFFFF;
        if (TAppIniFile* ini = AppIniFile()) {
            fontColor = ini->ColorDisabledCode();
            bg = ini->ColorDisabledCodeBG();
        }
        Grid->SetShowColumnProperty(QStringLiteral("DISABLED"), QString(), fontColor, bg, false);
        // The colours are looked up for each cell as it is drawn, so a row changes its look as
        // soon as its flag field changes in the local copy. The name "DISABLED" ties this to the
        // colour entry registered just above.
        Grid->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& background, bool) {
            if (f && f->DataSet() && RowDisabled(f->DataSet()))
                Grid->ShowColumnProperties().GetValue(QStringLiteral("DISABLED"), f, background, font);
        };
        SetThSearchBuffer(QString());
        bool containing = true;
        if (TCustomIniFile* ini = LocalIni())
            containing =
                ini->ReadBool(QString::fromLatin1(metaObject()->className()), QStringLiteral("DoContaining"), true);
        (containing ? BtnDoContaining : BtnDoStarting)->setChecked(true);
        BtnDoContaining->setChecked(true);
        // The first read is left to the timer, so the window can appear before the query runs.
        // FindRec does not wait for it: it stops the timer and opens the list at once.
        SearchTimer->start();
        Grid->setFocus();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при открытии формы"));
    }
    // Set after a failure too. From here on the settings are saved on closing, a changed ordering
    // starts a read, and UpdateModeAndActions does its work.
    FCreated = true;
    UpdateModeAndActions();
}

// For forms that show detail rows. It must be called after FormCreate, which makes FTableDetail,
// and it adds the grid as the second part of the splitter, which the stretch factors 0 and 1 below
// count on.
void Tk5RefForm::CreateDetailGrid() {
    GridDetail = new TznDBGrid(this);
    GridDetail->setObjectName(QStringLiteral("GridDetail"));
    GridDetail->SetReadOnly(true);
    GridDetail->SetOptions(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
    GridDetail->SetDataSet(FTableDetail.get());
    Splitter->addWidget(GridDetail);
    int h = 150;
    try {
        if (TCustomIniFile* ini = LocalIni())
            h = ini->ReadInteger(QString::fromLatin1(metaObject()->className()), QStringLiteral("splitter"), h);
    } catch (const Exception& e) {
        znMessageError(e.Message());
    }
    Splitter->setStretchFactor(0, 2);
    Splitter->setStretchFactor(1, 1);
    // The saved number is the height of the lower grid and the upper one gets the rest, each with
    // a minimum. A window 520 high with 150 saved is split into 370 and 150; a saved 500 gives 100
    // and 500, which the splitter then fits into its real height.
    Splitter->setSizes({qMax(100, height() - qMax(20, h)), qMax(20, h)});
}

bool Tk5RefForm::DetailFocused() const { return GridDetail && focusWidget() == GridDetail; }

// The statement is taken from the first source that has one: the text set last, the element's own
// text, or a plain select over the table with the alias a. It is empty only when there is no
// element and no text was set.
QString Tk5RefForm::GetSQL() const {
    if (!FSQL.isEmpty()) return FSQL;
    const QString s = FElement ? FElement->SQLText() : QString();
    if (!s.isEmpty()) return s;
    return FElement ? QStringLiteral("select * from ") + FElement->TableName() + QStringLiteral(" a") : QString();
}

// A new text closes the query, since its open rows belong to the old one. Setting the same text
// again leaves the query as it is.
void Tk5RefForm::SetSQL(const QString& Text) {
    if (Text == FSQL) return;
    if (FQueryDS) FQueryDS->Close();
    FSQL = Text;
}

QString Tk5RefForm::GetSQLDetail() const { return RefDetailSQL(FElement, FSQLDetail); }
void Tk5RefForm::SetSQLDetail(const QString& Text) {
    if (Text == FSQLDetail) return;
    if (FQueryDSDetail) FQueryDSDetail->Close();
    FSQLDetail = Text;
}

QAction* Tk5RefForm::FindFilterMenuItem(const QString& Name) const {
    for (QAction* a : FilterPopup->actions())
        if (a->objectName().compare(Name, Qt::CaseInsensitive) == 0) return a;
    return nullptr;
}

// The button shows whether any visible filter is checked. A read is started only if the list has
// been read before, so calling this from FormCreate does not cause one.
void Tk5RefForm::UpdateFilterButton() {
    bool any = false;
    for (QAction* a : FilterPopup->actions()) any = any || (a->isVisible() && a->isChecked());
    ActionFilterButton->setChecked(any);
    if (FTable && FTable->Active()) SearchTimerRestart();
}

// The alias avoids an ambiguous column when the statement joins several tables: with the alias a
// the search goes by a.NAME.
QString Tk5RefForm::GetSearchFieldName() {
    const QString a = FElement->AliasName();
    return a.isEmpty() ? QStringLiteral("NAME") : a + QStringLiteral(".NAME");
}

// Puts the filter and the search condition into the element's macros. Open calls it before
// PrepareQuery, which builds the statement from the same element; in the other order a read would
// use the previous search text.
void Tk5RefForm::PrepareFilterMacros() {
    QStringList checked;
    // With the button released the list stays empty, so no filter applies, yet the menu items keep
    // their ticks for the next time it is pressed.
    if (ActionFilterButton->isChecked())
        for (QAction* a : FilterPopup->actions())
            if (a->isVisible() && a->isChecked()) checked << a->objectName();
    FElement->SetParamMacro(QStringLiteral("p_filter"), RefFilterMacro(GetSQL(), checked));
    CheckSearchText(FQueryDS ? FQueryDS->Database : nullptr, FElement, GetSearchFieldName(), EditSubText->text());
    PrepareSearchMacro(FElement, GetSearchFieldName(), EditSubText->text());
}

// Turns the element's state into a ready query. The finished text is stored in FSQL, which GetSQL
// returns next time, so PrepareRefQuery is given its own earlier result on each later read. Item 2
// of the ordering box stands for order field 1, and item 0 adds no ordering.
void Tk5RefForm::PrepareQuery() {
    QString order;
    const int idx = EditIndexFieldName->currentIndex();
    if (idx > 0) order = FElement->GetOrderFieldExpression(idx - 1);
    SetSQL(PrepareRefQuery(GetSQL(), FElement, qobject_cast<TznRefElement*>(FDialogOwner), order));
    FQueryDS->SQL = FSQL;
    // The parameters are filled anew from the element, so none is left over from an earlier
    // statement.
    FQueryDS->ClearParams();
    for (const QString& n : FElement->GetParamNames()) FQueryDS->SetParam(n, FElement->GetParam(n));
}

// Rebuilds Dest with the columns of Source and without rows, so whatever Dest held is lost. With
// Ordered the columns named in FColumns come first in their designed order and the others follow
// hidden: a source of ID, NAME, CODE with CODE and NAME designed gives CODE, NAME, ID, where ID is
// still there for Locate and the commands.
void Tk5RefForm::CopyStructure(TDataSet& Source, TClientDataSet& Dest, bool Ordered) {
    Dest.Close();
    Dest.ClearFields();
    Dest.FieldDefs.Clear();
    QList<TField*> fields;
    for (int i = 0; i < Source.FieldCount(); ++i) fields << Source.Fields(i);
    if (Ordered && !FColumns.isEmpty()) {
        QList<TField*> ordered;
        // Names are compared without regard to case. A column named twice in FColumns is taken
        // once, and a designed column that the statement lacks is passed over.
        for (const auto& c : FColumns)
            for (TField* f : fields)
                if (f->FieldName().compare(c.first, Qt::CaseInsensitive) == 0 && !ordered.contains(f)) ordered << f;
        for (TField* f : fields)
            if (!ordered.contains(f)) ordered << f;
        fields = ordered;
    }
    for (TField* f : fields) Dest.FieldDefs.Add(f->FieldName(), f->DataType(), f->Size());
    Dest.CreateDataSet();
    for (int i = 0; i < Dest.FieldCount(); ++i) {
        TField* d = Dest.Fields(i);
        if (TField* s = Source.FindField(d->FieldName())) {
            d->DisplayFormat = s->DisplayFormat;
            d->Precision = s->Precision;
        }
        if (Ordered && !FColumns.isEmpty()) {
            d->Visible = false;
            for (const auto& c : FColumns)
                if (c.first.compare(d->FieldName(), Qt::CaseInsensitive) == 0) {
                    d->Visible = true;
                    d->DisplayLabel = c.second;
                }
        }
    }
}

// Reads the whole list anew. FOpening keeps a second read out while this one runs, which is needed
// because processEvents further down lets timers, shortcuts and buttons work in the middle of the
// read.
void Tk5RefForm::Open() {
    if (FOpening || !FElement) return;
    FOpening = true;
    ++FReads;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LabFetched->clear();
    QElapsedTimer clock;
    clock.start();
    try {
        FTable->DisableControls();
        Grid->SetDataSet(nullptr);
        // The current ID is noted before the copy is closed, so that a refresh can return to the
        // same record once the new rows are in.
        QString current;
        if (FTable->Active() && !FTable->IsEmpty())
            if (TField* f = FTable->FindField(QStringLiteral("ID"))) current = f->AsString();
        FTable->Close();
        PrepareFilterMacros();
        PrepareQuery();
        if (AppFlagExists(QStringLiteral("DEBUG"))) {
            // The statement of the read, for the developer.
            QFile f(GetAppDataFolder() + QString::fromLatin1(metaObject()->className()) + QStringLiteral(".sql"));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(FSQL.toUtf8());
        }
        FQueryDS->Close();
        // The local copy takes the statement's columns before its first row:
        // map[i] is the place of the copy's field i in a row read (-1: none).
        std::vector<int> map;
        bool structured = false;
        // Runs on this thread while the reader waits at its first row, so nobody else uses Source
        // meanwhile. It acts once per read and has to come before the first append, since map
        // tells appendRows where each value goes.
        const auto structure = [&](TFbQueryDataSet& Source) {
            if (structured) return;
            structured = true;
            CopyStructure(Source, *FTable, true);
            // A directory of a big shop is a long list: its rows kept compactly.
            CompactStoredRows(*FTable);
            // With rows read as ID, NAME, CODE and a copy ordered CODE, NAME, ID the map becomes
            // 2, 1, 0. A field that is not part of the rows read gets -1 and is not filled.
            const std::vector<TField*> data = Source.RowFields();
            for (int i = 0; i < FTable->FieldCount(); ++i) {
                TField* f = Source.FindField(FTable->Fields(i)->FieldName());
                const auto at = std::find(data.begin(), data.end(), f);
                map.push_back(f && at != data.end() ? int(at - data.begin()) : -1);
            }
        };
        // The rows are read as the server sends them: the grid shows them as
        // soon as a screen of them has come (or a tenth of a second has
        // passed); the rest are appended under it, the grid catching up at
        // every report (ten a second, so the window answers the user at once)
        // and the user's row kept.
        const int screenRows = qMax(50, Grid->viewport()->height() / qMax(1, Grid->verticalHeader()->defaultSectionSize()) + 10);
        bool shown = false;
        int shownRows = 0;  // the rows the grid has been told of
        TBookmark userRow = -1;
        auto showTable = [&](bool Attach) {
            if (Attach) Grid->SetDataSet(FTable.get());
            TableAfterOpen(*FTable);
            // Two-level titles ("upper|lower") of the designed columns.
            bool retitled = false;
            // A column that already has a caption of its own is left alone. The grid rebuilds its
            // columns once at the end, and only if a title was changed.
            for (int i = 0; i < Grid->Columns().Count(); ++i) {
                TznColumn* c = Grid->Columns()[i];
                TField* f = c->Field();
                if (c->Title.Caption.isEmpty() && f && f->DisplayLabel.contains(u'|')) {
                    c->Title.Caption = f->DisplayLabel;
                    retitled = true;
                }
            }
            if (retitled) Grid->ColumnsChanged();
        };
        bool stopped = false;
        QElapsedTimer report;
        report.start();
        int n = 0;
        // -1 means that no rows are shown yet. It becomes the time of the first screen, or the
        // whole reading time when the list ended before one was shown.
        FFirstScreenMs = -1;
        // The statement runs on a thread of its own, on an attachment of the
        // user's from the program's pool, and hands the rows over a few
        // hundred at a time; this thread appends them to the copy (in one
        // pass, with no edit of a record per row) and keeps the window
        // answering meanwhile, so that reading and showing overlap. The
        // reader waits at its first row (or its end) until the copy has
        // taken the statement's columns.
        struct TReadRows {
            // Guards Rows, Source, Structured, Done and Error as long as both threads run. After
            // the join this thread uses them without it.
            std::mutex Lock;
            std::condition_variable Changed;
            std::vector<std::vector<Variant>> Rows;  // read, not yet in the copy
            TFbQueryDataSet* Source = nullptr;       // the reader asks for the copy's columns
            // Structured is this thread's answer to the reader's request and Done is the reader's
            // last word, set after its final rows have been handed over.
            bool Structured = false, Done = false;
            // Atomic because the reader looks at it after every row without taking the lock.
            std::atomic<bool> Stop{false};
            std::exception_ptr Error;
        } read;
        // The attachment has to outlive the reader, which builds its dataset on it. It is
        // therefore given back only after the join.
        TAttachmentLease lease = TakeUserAttachment(FQueryDS->Database);
        // The text and the parameters are copied for the reader, so that it never touches
        // FQueryDS, which belongs to this thread.
        const QString sql = FQueryDS->SQL;
        const std::map<QString, Variant> params = FQueryDS->Params();
        // The thread works on local variables of this function by reference, and a std::thread
        // destroyed while joinable ends the program. Every way out from here on therefore has to
        // join it first, errors included.
        std::thread reader([&] {
            constexpr size_t kPartRows = 256;
            std::vector<std::vector<Variant>> part;
            QElapsedTimer sent;
            sent.start();
            bool first = true;
            // Hands the collected rows over. If this thread has not yet fetched the last part the
            // new rows are added behind it, so the order of the statement is kept; otherwise the
            // two vectors are simply swapped.
            const auto send = [&] {
                std::lock_guard<std::mutex> l(read.Lock);
                if (read.Rows.empty()) read.Rows.swap(part);
                else std::move(part.begin(), part.end(), std::back_inserter(read.Rows));
                part.clear();
                read.Changed.notify_all();
                sent.restart();
                first = false;
            };
            bool asked = false;
            try {
                TFbQueryDataSet source(lease.DB());
                source.SQL = sql;
                for (const auto& [name, value] : params) source.SetParam(name, value);
                // Offers the open query to the other thread and sleeps until the columns are
                // copied or the read is stopped. The pointer is withdrawn before returning,
                // because the query lives only inside this thread. A false result means it was
                // stopped first, and no row is then read.
                const auto askStructure = [&] {
                    asked = true;
                    std::unique_lock<std::mutex> l(read.Lock);
                    read.Source = &source;
                    read.Changed.notify_all();
                    read.Changed.wait(l, [&] { return read.Structured || read.Stop.load(); });
                    read.Source = nullptr;
                    return read.Structured;
                };
                source.ReadRows([&](std::vector<Variant>& Data) {
                    if (!asked && !askStructure()) return false;
                    part.emplace_back().swap(Data);  // the values as read: this thread only hands them on
                    // The first part is as big as the screen, so that the grid can be filled in
                    // one go; later parts are of 256 rows. A slow server does not hold rows back:
                    // after 20 ms whatever has come is sent, be it three rows.
                    if (part.size() >= (first ? size_t(screenRows) : kPartRows) || sent.elapsed() >= 20) send();
                    return !read.Stop.load(std::memory_order_relaxed);
                });
                // A statement without rows never calls the function above, so the columns are
                // asked for here. An empty list thus still gets its headings.
                if (!asked) askStructure();
            } catch (...) {
                // An exception must not leave a thread function. It is kept here and thrown again
                // on the main thread after the join.
                std::lock_guard<std::mutex> l(read.Lock);
                read.Error = std::current_exception();
            }
            send();  // the rows read before a stop or an error stay in the list too
            std::lock_guard<std::mutex> l(read.Lock);
            read.Done = true;
            read.Changed.notify_all();
        });
        // Stop is set under the lock so that a reader about to wait in askStructure cannot miss
        // the wake-up. The joinable test makes a second call harmless.
        const auto endReader = [&] {
            {
                std::lock_guard<std::mutex> l(read.Lock);
                read.Stop = true;
                read.Changed.notify_all();
            }
            if (reader.joinable()) reader.join();
        };
        std::vector<std::vector<Variant>> rows;
        const auto appendRows = [&] {
            if (rows.empty()) return;
            size_t next = 0;
            // The function is asked for one row after another until it returns false. Values are
            // moved and not copied, so a row in the vector is used up afterwards, and the vector
            // is emptied once it has been counted.
            FTable->AppendRecords([&](std::vector<Variant>& Row) {
                if (next == rows.size()) return false;
                std::vector<Variant>& got = rows[next++];
                for (size_t i = 0; i < map.size() && i < Row.size(); ++i)
                    if (map[i] >= 0) Row[i] = std::move(got[size_t(map[i])]);
                return true;
            });
            n += int(rows.size());
            rows.clear();
        };
        try {
            // Each turn takes over what the reader has, serves its request for columns, appends
            // the rows and, ten times a second, refreshes the screen.
            for (bool done = false; !done;) {
                TFbQueryDataSet* source = nullptr;
                {
                    std::unique_lock<std::mutex> l(read.Lock);
                    // The wait ends at the next report even if nothing arrives: 70 ms after the
                    // last report it lasts at most 30 ms. The window therefore keeps answering
                    // while a slow query has not sent its first row.
                    const auto due = std::chrono::steady_clock::now() +
                                     std::chrono::milliseconds(qMax<qint64>(0, 100 - report.elapsed()));
                    read.Changed.wait_until(l, due, [&] {
                        return !read.Rows.empty() || (read.Source && !read.Structured) || read.Done;
                    });
                    // Rows and Done are taken under one lock. Because the reader sets Done after
                    // its last rows, a true Done means that nothing more will come.
                    rows.swap(read.Rows);
                    if (read.Source && !read.Structured) source = read.Source;
                    done = read.Done;
                }
                // The copying of columns runs outside the lock, which is possible because the
                // reader sleeps until Structured is set. No rows can be waiting at this point, as
                // the reader asks before it keeps its first one.
                if (source) {
                    structure(*source);
                    std::lock_guard<std::mutex> l(read.Lock);
                    read.Structured = true;
                    read.Changed.notify_all();
                }
                // Appending comes before the test for the end, otherwise the last part would be
                // lost.
                appendRows();
                if (done) break;
                // screenRows is the number of rows that fit plus ten, but at least 50: a viewport
                // of 1200 pixels with rows of 20 gives 70. If fewer have come after a tenth of a
                // second, those are shown.
                const bool firstScreen = !shown && n > 0 && (n >= screenRows || report.elapsed() >= 100);
                if (firstScreen || report.elapsed() >= 100) {
                    report.restart();
                    LabFetched->setText(QString::number(n));
                    if (firstScreen) {
                        shown = true;
                        FTable->First();
                        userRow = FTable->GetBookmark();
                        // The controls are enabled just long enough for the grid to take the rows,
                        // then disabled again, so that the appends that follow do not make it
                        // redraw row by row.
                        FTable->EnableControls();
                        showTable(true);
                        shownRows = FTable->RecordCount();
                        FTable->DisableControls();
                    } else if (shown) {
                        // the rows so far under the grid (added below the ones
                        // it shows), the user's row current
                        FTable->GotoBookmark(userRow);
                        FTable->EnableControlsAfterAppend(shownRows);
                        shownRows = FTable->RecordCount();
                        FTable->DisableControls();
                    }
                    // Here the user can scroll, type or close the window while the list is being
                    // read. Any handler may run inside this call, so the state is looked at again
                    // below and not taken as unchanged.
                    QApplication::processEvents();
                    if (firstScreen) FFirstScreenMs = clock.elapsed();
                    // Read again after the events, because the user may have moved to another row.
                    // The next report returns to this row after the appends have shifted the
                    // current record.
                    if (shown && FTable->Active() && !FTable->IsEmpty()) userRow = FTable->GetBookmark();
                    // closeEvent sets this flag when the user closes the window during a read. The
                    // read then stops, the rows received so far stay in the list and the window
                    // remains open.
                    if (FNeedClose) {
                        FNeedClose = false;
                        stopped = true;
                        endReader();
                        rows.swap(read.Rows);
                        appendRows();
                        LabFetched->setText(QString::number(n));
                        break;
                    }
                }
            }
        } catch (...) {
            // The reader uses variables of this block, so it has to be finished before the
            // exception leaves it.
            endReader();
            try {
                rows.swap(read.Rows);
                appendRows();  // the rows read before the error stay in the list
            } catch (...) {
            }
            throw;
        }
        if (reader.joinable()) reader.join();
        lease.Release();
        // An error of the reader comes to light here, after its last rows were appended, and goes
        // to the handler below like an error of this thread.
        if (read.Error) std::rethrow_exception(read.Error);
        // Decides who chooses the current row. If the user went from the first record to another
        // while the rows came in, that row stays; otherwise the record that was current before the
        // refresh is looked for, and failing that the first one is taken.
        const bool userMoved = shown && FTable->Active() && !FTable->IsEmpty() && userRow >= 0 &&
                               FTable->BookmarkValid(userRow) && userRow != FTable->BookmarkOfRecord(0);
        if (shown && FTable->Active() && FTable->BookmarkValid(userRow)) FTable->GotoBookmark(userRow);
        FTable->EnableControls();
        FQueryDS->Close();
        if (!stopped) {
            if (!userMoved && (current.isEmpty() || !FTable->Locate(QStringLiteral("ID"), Variant(current))))
                FTable->First();
            // A list that ended before the first report was never attached to the grid, and
            // neither was an empty one.
            if (!shown) Grid->SetDataSet(FTable.get());
            // TableAfterScroll does nothing while FOpening is set, so the details of the final row
            // are loaded here, once.
            OpenDetail(QString());
            LabFetched->setText(FormatFloat(QStringLiteral("0.0"), clock.elapsed() / 1000.0) + QStringLiteral("с."));
            SearchTimer->stop();
            ClearSearchTimer->start();
        } else if (!shown) {
            Grid->SetDataSet(FTable.get());
        }
        showTable(false);
        if (FFirstScreenMs < 0) FFirstScreenMs = clock.elapsed();
        LabRecNo->setText(RecNoText(*FTable));
    } catch (const Exception& e) {
        // The grid was detached at the start and the controls may still be disabled. Both are put
        // right, so the user sees the rows that did arrive.
        if (FTable->ControlsDisabled()) FTable->EnableControls();
        Grid->SetDataSet(FTable.get());
        ShowUserError(e, QStringLiteral("Ошибка при открытии справочника"));
    }
    QApplication::restoreOverrideCursor();
    FOpening = false;
}

void Tk5RefForm::TableAfterOpen(TDataSet& DataSet) {
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        TField* f = DataSet.Fields(i);
        if (f->DataType() == ftMemo || f->DataType() == ftWideMemo)
            f->OnGetText = TClassMemoTExt::TableMemoFieldNoCRGetText;
    }
    // Without fields every condition would seem to name a missing one, and hidden items are not
    // shown again, so nothing is judged yet.
    if (DataSet.FieldCount() == 0) return;
    // Actions whose fields the list lacks are hidden for good.
    for (const TFilterAction& a : RefFilterActions()) {
        QAction* item = FindFilterMenuItem(a.Name);
        if (!item || !item->isVisible()) continue;
        // A filter stays only if each field named in its condition is in the list. Hidden items
        // are unchecked as well, and the methods that read the menu skip them, so the statement
        // never gets a condition on a missing column.
        for (const QString& n : GetBracketedNames(a.Condition).split(u';'))
            if (!n.isEmpty() && !DataSet.FindField(n)) {
                item->setVisible(false);
                item->setChecked(false);
                break;
            }
    }
}

// The details follow the current row only when the user moves it. While controls are disabled or a
// read is running, code walks over the rows, and a query for each of them would be slow and of no
// use.
void Tk5RefForm::TableAfterScroll(TDataSet& DataSet) {
    if (!DataSet.ControlsDisabled() && !FOpening) OpenDetail(QString());
}

void Tk5RefForm::TableDetailAfterOpen(TDataSet& DataSet) {
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        TField* f = DataSet.Fields(i);
        if (f->DataType() == ftMemo || f->DataType() == ftWideMemo || f->DataType() == ftBlob)
            f->OnGetText = TClassMemoTExt::TableMemoFieldNoCRGetText;
    }
}

// Reads the detail rows of the current master row into FTableDetail. The row to return to is the
// given ID, else the detail row current until now, else the element's IDDetail; if it is not among
// the new rows the first one stays current.
void Tk5RefForm::OpenDetail(const QString& ID) {
    if (FOpeningDetail || !FElement) return;
    FOpeningDetail = true;
    try {
        QString code = ID;
        if (code.isEmpty() && FTableDetail->Active() && !FTableDetail->IsEmpty())
            if (TField* f = FTableDetail->FindField(QStringLiteral("ID"))) code = f->AsString();
        if (code.isEmpty()) code = FElement->IDDetail();
        QString sql = GetSQLDetail();
        if (!sql.isEmpty()) {
            FQueryDSDetail->Close();
            // The ID_MASTER block ties the details to their master by the naming rule of the
            // tables: for GOODS it becomes a.id_GOODS = :ID_MASTER.
            if (SQLCommentBlockExists(sql, QStringLiteral("ID_MASTER")))
                sql = ReplaceSQLCommentBlock(sql, QStringLiteral("ID_MASTER"),
                                             QStringLiteral("a.id_") + FElement->TableName() +
                                                 QStringLiteral(" = :ID_MASTER"));
            SetSQLDetail(sql);
            FQueryDSDetail->SQL = sql;
            // Stays 0 when the list is empty, so the query is still run and the detail grid gets
            // its columns.
            int64_t master = 0;
            if (FTable->Active() && !FTable->IsEmpty())
                if (TField* f = FTable->FindField(QStringLiteral("ID"))) master = f->AsLargeInt();
            FQueryDSDetail->SetParam(QStringLiteral("ID_MASTER"), Variant(master));
            FQueryDSDetail->Open();
            // The grid lets go of the table first, because CopyStructure deletes the fields its
            // columns point to.
            if (GridDetail) GridDetail->SetDataSet(nullptr);
            CopyStructure(*FQueryDSDetail, *FTableDetail, false);
            FTableDetail->DisableControls();
            for (FQueryDSDetail->First(); !FQueryDSDetail->Eof(); FQueryDSDetail->Next()) {
                std::vector<Variant> row;
                for (int i = 0; i < FTableDetail->FieldCount(); ++i) {
                    TField* s = FQueryDSDetail->FindField(FTableDetail->Fields(i)->FieldName());
                    row.push_back(s ? s->Value() : Variant::Null());
                }
                FTableDetail->AppendRecord(row);
            }
            FTableDetail->EnableControls();
            FTableDetail->First();
            TableDetailAfterOpen(*FTableDetail);
            if (GridDetail) GridDetail->SetDataSet(FTableDetail.get());
            if (!code.isEmpty()) FindRecDetail(code);
            FQueryDSDetail->Close();
        }
        // closeEvent sets this flag even when it refuses to close. Left set, it would make the
        // next Open stop at its first report.
        FNeedClose = false;
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка открытия таблицы детализации"));
    }
    FOpeningDetail = false;
}

// Makes the record with this ID current and returns whether it was found. A list not yet read is
// read first, with the timer stopped so that the same read does not follow again. When the ID is
// missing, the record that was current before the search becomes current again.
bool Tk5RefForm::FindRec(const QString& ID) {
    if (!FTable->Active()) {
        SearchTimer->stop();
        Open();
    }
    if (ID.isEmpty() || !FTable->Active()) return false;
    const int rec = FTable->RecNo();
    if (FTable->Locate(QStringLiteral("ID"), Variant(ID))) return true;
    try {
        if (rec > 0) FTable->SetRecNo(rec);
        else FTable->First();
    } catch (const Exception&) {
        FTable->First();
    }
    return false;
}

bool Tk5RefForm::FindRecDetail(const QString& ID) {
    if (!FTableDetail->Active() || ID.isEmpty()) return false;
    return FTableDetail->Locate(QStringLiteral("ID"), Variant(ID));
}

// Brings one row up to date without reading the list again, the current one when no ID is given.
// The statement is run for that code alone. No result means that the record was deleted or no
// longer passes the filter, so its row goes; otherwise the row is rewritten, or appended if the
// list lacks it.
void Tk5RefForm::RefreshRecord(const QString& AID) {
    if (!FTable->Active()) return;
    QString id = AID;
    if (id.isEmpty() && !FTable->IsEmpty()) id = FTable->FieldByName(QStringLiteral("ID"))->AsString();
    if (id.isEmpty()) return;
    FTable->DisableControls();
    try {
        FElement->SetParam(QStringLiteral("P_ID_CURRENT"), Variant(TznRefElement::IDToInt(id)));
        PrepareQuery();
        FQueryDS->Close();
        FQueryDS->Open();
        auto isCurrent = [&] {
            return !FTable->IsEmpty() && FTable->FieldByName(QStringLiteral("ID"))->AsString() == id;
        };
        if (!isCurrent()) FTable->Locate(QStringLiteral("ID"), Variant(id));
        bool changed = false;
        if (FQueryDS->IsEmpty()) {
            if (isCurrent()) {
                FTable->Delete();
                changed = true;
            }
        } else {
            if (!isCurrent()) FTable->Append();
            else FTable->Edit();
            for (int i = 0; i < FTable->FieldCount(); ++i)
                if (TField* s = FQueryDS->FindField(FTable->Fields(i)->FieldName()))
                    FTable->Fields(i)->SetValue(s->Value());
            FTable->Post();
            changed = true;
        }
        FQueryDS->Close();
        FTable->EnableControls();
        // Scroll events are ignored while the controls are disabled, so the details are loaded by
        // hand after a change.
        if (changed) OpenDetail(QString());
    } catch (const Exception& e) {
        if (FTable->ControlsDisabled()) FTable->EnableControls();
        ShowUserError(e, QStringLiteral("Ошибка при открытии справочника"));
    }
    // Reset after success and failure alike, otherwise the next full read would still be tied to
    // this record.
    FElement->SetParam(QStringLiteral("P_ID_CURRENT"), Variant(0));
}

// Does for several records what RefreshRecord does for one, with a single query. RecNos runs
// parallel to IDs and tells where each row stood. Zero codes and repeats are dropped: the IDs 5,
// 5, 0, 9 with positions 3, 3, 1, 7 leave 5 at 3 and 9 at 7. A single remaining ID goes to
// RefreshRecord.
void Tk5RefForm::RefreshRecords(const QStringList& IDs, const QList<int>& RecNos) {
    if (!FTable->Active()) return;
    QStringList ids;
    QHash<QString, int> hint;
    for (int i = 0; i < IDs.size(); ++i)
        if (const int64_t v = TznRefElement::IDToInt(IDs[i])) {
            const QString id = QString::number(v);
            if (ids.contains(id)) continue;
            ids << id;
            if (i < RecNos.size()) hint.insert(id, RecNos[i]);
        }
    if (ids.size() <= 1) {
        if (!ids.isEmpty()) RefreshRecord(ids.first());
        return;
    }
    // The row of an ID in the local copy: at its hinted position, else searched.
    auto go = [this, &hint](const QString& id) {
        // Positions count from 1, so 0 stands for no hint. A hint is believed only when the row
        // there really has the ID, since rows may have moved; it just saves searching a long list
        // for each record.
        const int at = hint.value(id, 0);
        if (at > 0 && at <= FTable->RecordCount()) {
            FTable->SetRecNo(at);
            if (FTable->FieldByName(QStringLiteral("ID"))->AsString() == id) return true;
        }
        return FTable->Locate(QStringLiteral("ID"), Variant(id));
    };
    FTable->DisableControls();
    try {
        FElement->SetParam(QStringLiteral("P_ID_CURRENT"), Variant(ids.first().toLongLong()));
        PrepareQuery();
        // The condition needs the name the statement itself uses for the table: with the alias a
        // and the IDs 5 and 9 it reads a.ID in (5,9). A table without an alias is addressed by its
        // own name.
        QString alias = SqlTableAlias(FSQL, FElement->TableName());
        if (alias.isEmpty()) alias = FElement->TableName();
        // The IDs are numbers made above, never text from outside.
        FQueryDS->SQL = ReplaceSQLCommentBlock(FSQL, QStringLiteral("P_ID_CURRENT"),
                                               alias + QStringLiteral(".ID in (") + ids.join(u',') + u')');
        FQueryDS->ClearParams();
        for (const QString& n : FElement->GetParamNames())
            if (n != QLatin1String("P_ID_CURRENT")) FQueryDS->SetParam(n, FElement->GetParam(n));
        FQueryDS->Close();
        FQueryDS->Open();
        QSet<QString> back;
        TField* srcID = FQueryDS->FindField(QStringLiteral("ID"));
        std::vector<TField*> map;
        // The source fields are looked up by name once here and not again for every row.
        for (int i = 0; i < FTable->FieldCount(); ++i) map.push_back(FQueryDS->FindField(FTable->Fields(i)->FieldName()));
        for (FQueryDS->First(); srcID && !FQueryDS->Eof(); FQueryDS->Next()) {
            const QString id = srcID->AsString();
            back.insert(id);
            // A record that the list does not hold is passed over and not appended, unlike in
            // RefreshRecord.
            if (!go(id)) continue;
            FTable->Edit();
            for (int i = 0; i < FTable->FieldCount(); ++i)
                if (map[size_t(i)]) FTable->Fields(i)->SetValue(map[size_t(i)]->Value());
            FTable->Post();
        }
        // Rows that left the list go last to first, so that the positions of the others hold.
        QList<QPair<int, QString>> gone;
        for (const QString& id : ids)
            if (!back.contains(id)) gone << qMakePair(hint.value(id, 0), id);
        // With rows 3 and 7 to remove, 7 goes first and 3 keeps its place; the other way round the
        // second row would have moved up to 6. IDs without a hint have position 0, come last and
        // are searched for.
        std::sort(gone.begin(), gone.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& g : gone)
            if (go(g.second)) FTable->Delete();
        FQueryDS->Close();
        // The list of IDs was put into the query alone and FSQL kept the general text, which is
        // now given back to the query.
        FQueryDS->SQL = FSQL;
        FTable->EnableControls();
        OpenDetail(QString());
    } catch (const Exception& e) {
        if (FTable->ControlsDisabled()) FTable->EnableControls();
        ShowUserError(e, QStringLiteral("Ошибка при открытии справочника"));
    }
    FElement->SetParam(QStringLiteral("P_ID_CURRENT"), Variant(0));
}

// ---- interface

QString Tk5RefForm::GetID() { return FElement ? FElement->ID() : QString(); }
void Tk5RefForm::SetID(const QString& Value) { FElement->SetID(Value); }
int64_t Tk5RefForm::GetIDInt() { return FElement ? FElement->IDInt() : 0; }
void Tk5RefForm::SetIDInt(int64_t Value) { FElement->SetIDInt(Value); }
QString Tk5RefForm::GetElementClassName() {
    const QMetaObject* m = GetElementClass();
    return m ? QString::fromLatin1(m->className()) : QString();
}
int64_t Tk5RefForm::GetMultiSelectIDCount() { return FElement->MultiSelectIDCount(); }
QString Tk5RefForm::GetMultiSelectID(int64_t Index) { return FElement->GetMultiSelectID(Index); }
QString Tk5RefForm::GetFilterString() { return EditSubText->text(); }
// The search box has one line, so only the text before the first line break is taken.
void Tk5RefForm::SetFilterString(const QString& Value) { EditSubText->setText(Value.split(QStringLiteral("\r\n")).value(0)); }
QString Tk5RefForm::GetIDDetail() { return FElement->IDDetail(); }
void Tk5RefForm::SetIDDetail(const QString& Value) { FElement->SetIDDetail(Value); }
int64_t Tk5RefForm::GetIDIntDetail() { return FElement->IDIntDetail(); }
void Tk5RefForm::SetIDIntDetail(int64_t Value) { FElement->SetIDIntDetail(Value); }

// Index counts from 1, and a number outside the lines gives an empty string.
QString Tk5RefForm::GetFilterStringNum(int Index) {
    const QStringList l = GetFilterString().split(QStringLiteral("\r\n"));
    return Index >= 1 && Index <= l.size() ? l[Index - 1] : QString();
}
void Tk5RefForm::SetFilterStringNum(int Index, const QString& Text) {
    if (Index <= 0) return;
    QStringList l = GetFilterString().split(QStringLiteral("\r\n"));
    while (l.size() < Index) l << QString();
    l[Index - 1] = Text;
    SetFilterString(l.join(QStringLiteral("\r\n")));
}

void Tk5RefForm::SearchTimerRestart() {
    SearchTimer->stop();
    SearchTimer->start();
}

// A text that is not empty starts the five seconds anew, so the buffer lasts as long as the user
// keeps typing.
void Tk5RefForm::SetThSearchBuffer(const QString& Value) {
    FSearchBuffer = Value;
    BufferText->setText(Value);
    if (!Value.isEmpty()) ClearSearchTimer->start();
}

// ---- actions

void Tk5RefForm::SetWritingCommands(const QList<QAction*>& Commands) {
    // Commands are added to those named earlier. The states are worked out at once, so a command
    // the user has no right to disappears without waiting for the next focus change.
    FWriting += Commands;
    UpdateModeAndActions();
}

bool RefuseDirectoryWrite(const TznRefElement* Element, const QWidget* Window, const QAction* Command, bool Card) {
    // Returns true when the command must not go on, after telling the user why. With Card the
    // right to look at a record is enough, without it the right to write is needed. A null element
    // is not refused here, so callers have to deal with that case themselves.
    if (!Element || (Card ? Element->MayOpenCard() : Element->MayWrite())) return false;
    // The message names the place as window title, arrow and command. The ampersand that marks a
    // menu's access key is removed from the command's text.
    ShowRefusal(Card ? Element->RefusedCardText() : Element->RefusedWriteText(),
                Window->windowTitle() + QStringLiteral(" → ") + Command->text().remove(u'&'));
    return true;
}

bool Tk5RefForm::RefuseWrite(const QAction* Command) { return RefuseDirectoryWrite(FElement, this, Command); }

void Tk5RefForm::DoAdd() {
    if (RefuseWrite(ActionAdd)) return;
    try {
        // The values are cleared before BeforeInsertDialog, so that whatever it fills in reaches
        // the dialog.
        FElement->ClearValues();
        BeforeInsertDialog();
        FElement->InsertDialog();
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

void Tk5RefForm::DoUpdate() {
    // The card opens to be looked at where the directory allows that.
    if (RefuseDirectoryWrite(FElement, this, ActionUpdate, true)) return;
    try {
        // In an empty or unread list there is nothing to change, so the command turns into adding,
        // which checks the writing right for itself.
        if (FTable->Active() && !FTable->IsEmpty()) {
            FElement->SetID(FTable->FieldByName(QStringLiteral("ID"))->AsString());
            BeforeUpdateDialog();
            FElement->UpdateDialog();
        } else {
            DoAdd();
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

void Tk5RefForm::DoDelete() {
    if (FElement && !FElement->MayDelete()) {
        ShowNoRight(windowTitle() + QStringLiteral(" → ") + ActionDelete->text().remove(u'&'));
        return;
    }
    const bool multi = Grid->Options() & dgMultiSelect;
    // With multiple selection the marked rows count and a current row alone is not enough;
    // otherwise there must be a current row.
    if (multi ? Grid->SelectedRows().Count() == 0 : (!FTable->Active() || FTable->IsEmpty())) return;
    if (GetConfirm(QStringLiteral("Удалить записи?")) != 1) return;
    // All IDs are collected before the first deletion. GotoSelection moves the current record to
    // read each one, and the marks are not relied on once rows start to go.
    QStringList ids;
    if (multi) {
        for (int i = 0; i < Grid->SelectedRows().Count(); ++i) {
            Grid->GotoSelection(i);
            ids << FTable->FieldByName(QStringLiteral("ID"))->AsString();
        }
    } else {
        ids << FTable->FieldByName(QStringLiteral("ID"))->AsString();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FTable->DisableControls();
    for (const QString& id : ids) {
        try {
            FElement->DisableControls();
            FElement->SetID(id);
            FElement->EnableControls();
            FElement->Delete();
        } catch (const Exception& e) {
            FElement->EnableControls();
            // Every failure is shown; the next marked row is tried.
            if (IsDbFkError(e))
                CreateHintE(QStringLiteral("Удаление не возможно. На данную запись имеются ссылки из других "
                                           "справочников или документов."),
                            QStringLiteral("Операция не удалась"));
            else
                CreateHintE(e.Message(), QStringLiteral("Операция не удалась"));
        }
    }
    FTable->EnableControls();
    QApplication::restoreOverrideCursor();
    // The whole list is read again, so it shows what was really deleted even when some of the
    // records failed.
    Open();
}

// Passes the choice to the element and only then closes with Accepted, so the caller finds the ID
// and the selection in place. On an empty list the element's ID is cleared and the window stays
// open.
void Tk5RefForm::DoSelect() {
    if (FTable->Active() && !FTable->IsEmpty()) {
        // Taken first, because GotoSelection moves the current record while the marked rows are
        // read. It is both the element's ID and the row returned to afterwards.
        const QString cur = FTable->FieldByName(QStringLiteral("ID"))->AsString();
        FElement->DisableControls();
        FElement->SetID(cur);
        FElement->EnableControls();
        if (Grid->Options() & dgMultiSelect) {
            const int n = Grid->SelectedRows().Count();
            FElement->SetMultiSelectIDCount(n);
            for (int i = 0; i < n; ++i) {
                Grid->GotoSelection(i);
                FElement->SetMultiSelectID(FTable->FieldByName(QStringLiteral("ID"))->AsString(), i);
            }
            FTable->Locate(QStringLiteral("ID"), Variant(cur));
        } else {
            // Without multiple selection the current row is stored as a selection of one, so a
            // caller can read the multi-select list in either mode.
            FElement->SetMultiSelectIDCount(1);
            FElement->SetMultiSelectID(cur, 0);
        }
        done(QDialog::Accepted);
    } else {
        FElement->SetID(QString());
    }
}

void Tk5RefForm::DoPrint() {
    if (!g_print) {
        CreateHintW(QStringLiteral("Функция недоступна в данном проекте."));
        return;
    }
    // The printed forms read the list: not before it is read.
    if (FOpening || !FTable || !FTable->Active()) {
        CreateHintW(QStringLiteral("Список еще не прочитан: повторите печать, когда он откроется"));
        return;
    }
    g_print(this, QString::fromLatin1(metaObject()->className()), FTable.get(),
            {{QStringLiteral("VarFilters"), Variant(EditSubText->text())},
             {QStringLiteral("VarOrder"), Variant(EditIndexFieldName->currentIndex())},
             {QStringLiteral("VarOrderName"), Variant(EditIndexFieldName->currentText())},
             {QStringLiteral("VarMainFilterCheked"), Variant(ActionFilterButton->isChecked())},
             {QStringLiteral("VarMainFilter"), Variant(FElement->GetParamMacro(QStringLiteral("p_filter")))}});
}

// The common action of Enter and a double click on a row. ActionOk goes first where a form has
// enabled it, then choosing in a dialog, then editing. A user who may neither write nor open cards
// has ActionUpdate disabled, and nothing happens.
void Tk5RefForm::RunRowAction() {
    if (ActionOk->isEnabled()) ActionOk->trigger();
    else if (IsDialog() && ActionSelect->isEnabled()) ActionSelect->trigger();
    else if (ActionUpdate->isEnabled()) ActionUpdate->trigger();
}

void Tk5RefForm::DoClearExternalCodes() {
    if (RefuseWrite(ActionClearExternalCodes)) return;
    if (!FTable->Active() || FTable->IsEmpty()) {
        znMessage(QStringLiteral("Таблица пуста"));
        return;
    }
    const QString id = FTable->FieldByName(QStringLiteral("ID"))->AsString();
    const QString name = FTable->FindField(QStringLiteral("NAME")) ? FTable->FieldByName(QStringLiteral("NAME"))->AsString() : QString();
    if (GetConfirm(QStringLiteral("Обнулить ссылки внешних справочников на код ") + id + QStringLiteral(" (") + name +
                   QStringLiteral(")?")) != 1)
        return;
    try {
        // For the table GOODS this runs: update GOODS_codes set id_GOODS = null where id_GOODS =
        // :id_GOODS. The rows of external codes remain and lose just their link. The table's name
        // comes from the element, and the ID is passed as a parameter.
        const QString t = FElement->TableName();
        Variant res;
        TznRefElement::DMI()->ExecSQL(QStringLiteral("update ") + t + QStringLiteral("_codes set id_") + t +
                                          QStringLiteral(" = null where id_") + t + QStringLiteral(" = :id_") + t,
                                      {Variant(id)}, res);
        CreateHint(QStringLiteral("Данные по коду ") + id + QStringLiteral(" (") + name + QStringLiteral(") обнулены."),
                   QStringLiteral("Очистка внешних кодов"));
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Очистка внешних кодов"));
    }
}

void Tk5RefForm::DoJoin() {
    if (RefuseWrite(ActionJoin)) return;
    // The list is read again only if the join was carried out, as the joined records are then no
    // longer what the grid shows.
    if (FTable->Active() && !FTable->IsEmpty() && ShowJoinIDsForm(this)) Open();
}

void Tk5RefForm::UpdateModeAndActions() {
    if (FDestroying || !FCreated || !FElement) return;
    const bool canEdit = !FElement->GetEditFormClass().isEmpty();
    // The commands that write are for those who hold the directory's right;
    // "Изменить" stays where the directory lets its cards be looked at, and
    // "Удалить" follows the directory's deleting right.
    const bool mayWrite = FElement->MayWrite();
    // This loop only takes commands away and never gives one back, so a command that a form
    // switched off itself stays off. Without an edit window all five go. Deleting follows
    // MayDelete alone, and changing survives a missing writing right if cards may be opened.
    for (QAction* a : {ActionAdd, ActionDelete, ActionUpdate, ActionJoin, ActionClearExternalCodes})
        if (!canEdit || (a == ActionDelete ? !FElement->MayDelete() : !mayWrite && (a != ActionUpdate || !FElement->MayOpenCard()))) {
            a->setEnabled(false);
            a->setVisible(false);
        }
    if (!mayWrite)
        for (QAction* a : FWriting) {
            a->setEnabled(false);
            a->setVisible(false);
        }
    const bool dialog = IsDialog();
    ActionSelect->setEnabled(dialog);
    ActionSelect->setVisible(dialog);
    ActionCancel->setEnabled(dialog);
    ActionNOVibor->setEnabled(dialog);
    ActionNOVibor->setVisible(dialog);
    PanelSelect->setVisible(dialog);
}

// ---- keys, closing

bool Tk5RefForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonPress && Watched->objectName() == QLatin1String("Image1")) {
        EditIndexFieldName->setFocus();
        return true;
    }
    if (Watched == EditSubText && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Enter in the search box reads at once, and the timer is stopped so that the same
            // read does not follow half a second later. The key is kept from the dialog.
            SearchTimer->stop();
            Open();
            Grid->setFocus();
            return true;
        }
    }
    if (Watched == Grid && Event->type() == QEvent::KeyPress) {
        bool handled = false;
        // A key that is not handled goes on to the grid, so arrows and paging work as usual.
        GridKeyPress(static_cast<QKeyEvent*>(Event), handled);
        return handled;
    }
    return QDialog::eventFilter(Watched, Event);
}

void Tk5RefForm::GridKeyPress(QKeyEvent* e, bool& Handled) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (FTable->Active() && !FTable->IsEmpty()) RunRowAction();
        // Marked as handled on an empty list too, so Enter never goes further.
        Handled = true;
        return;
    }
    TField* f = Grid->SelectedField();
    const QString t = e->text();
    // Combinations with Ctrl or Alt are not typing and remain available to the shortcuts.
    const bool typing = !t.isEmpty() && (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::ShiftModifier);
    const QChar c = t.isEmpty() ? QChar() : t[0];
    const bool searchChar = !t.isEmpty() && typing &&
                            (c.isLetterOrNumber() || c == u' ' || QStringLiteral("\"+,-=`").contains(c));
    // Any other key, an arrow for example, ends the search and is left to the grid. Calculated
    // fields take this way too, so no search is made in them.
    if (!f || f->IsCalculated() || !searchChar) {
        if (!FSearchBuffer.isEmpty()) SetThSearchBuffer(QString());
        return;
    }
    // A text longer than the column could not match any value: in a field of 10 characters the
    // eleventh letter is not added.
    if (IsStringType(f->DataType()) && f->Size() > 0 && FSearchBuffer.size() >= f->Size()) return;
    SetThSearchBuffer(FSearchBuffer + c);
    Handled = true;
    // The cursor stays as long as the current row still fits: on "Abc", typing "a" and then "b"
    // does not move it. Otherwise the first row beginning with the buffer is looked for, without
    // regard to case, and if none exists the current row remains.
    if (!f->AsString().toUpper().startsWith(FSearchBuffer.toUpper())) {
        try {
            FTable->Locate(f->FieldName(), Variant(FSearchBuffer), loCaseInsensitive | loPartialKey);
        } catch (const Exception& ex) {
            CreateHintW(QStringLiteral("Невозможно произвести поиск по данному полю такого текста\r") + ex.Message(),
                        QStringLiteral("Ошибка поиска"), 10);
        }
    }
}

void Tk5RefForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (IsDialog()) ActionCancel->trigger();
        else close();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;  // no default button
    QDialog::keyPressEvent(e);
}

void Tk5RefForm::showEvent(QShowEvent* e) {
    // A directory's own set-up after the common one is done by now.
    UpdateModeAndActions();
    QDialog::showEvent(e);
}

void Tk5RefForm::reject() {
    // A list window closes (and frees itself) instead of only hiding.
    if (IsDialog() || FClosing) QDialog::reject();
    else close();
}

void Tk5RefForm::closeEvent(QCloseEvent* e) {
    // Set before the test below, because a running Open watches it: the first attempt to close
    // stops the read and the event is refused, and once the read has ended a further attempt
    // closes the window.
    FNeedClose = true;
    if (FOpening || FOpeningDetail) {
        e->ignore();
        return;
    }
    SaveState();
    FClosing = true;
    QDialog::closeEvent(e);
    FClosing = false;
}

// ---- the detail rows of the current row

void Tk5RefForm::DoAddDetail() {
    if (RefuseWrite(ActionAdd) || !Table()->Active() || Table()->IsEmpty()) return;
    try {
        Element()->DisableControls();
        // The element is set to the current master row first, so that the new detail row is added
        // under it.
        Element()->SetID(Table()->FieldByName(QStringLiteral("ID"))->AsString());
        Element()->EnableControls();
        Element()->ClearValuesDetail();
        Element()->InsertDialogDetail();
    } catch (const Exception& e) {
        Element()->EnableControls();
        CreateHintE(e.Message());
    }
    // Done after a cancelled or failed dialog too. With an empty ID OpenDetail returns to the
    // detail row that was current.
    OpenDetail(QString());
}

void Tk5RefForm::DoUpdateDetail() {
    if (RefuseWrite(ActionUpdate)) return;
    // Without a detail row the command adds one, as DoUpdate does for the main list.
    if (!TableDetail()->Active() || TableDetail()->IsEmpty()) return DoAddDetail();
    try {
        Element()->DisableControls();
        // The master's ID is set before the detail's, so the element refers to one matching pair
        // when its dialog opens.
        Element()->SetID(Table()->FieldByName(QStringLiteral("ID"))->AsString());
        Element()->SetIDDetail(TableDetail()->FieldByName(QStringLiteral("ID"))->AsString());
        Element()->EnableControls();
        Element()->UpdateDialogDetail();
    } catch (const Exception& e) {
        Element()->EnableControls();
        CreateHintE(e.Message());
    }
    OpenDetail(QString());
}

void Tk5RefForm::DoDeleteDetail() {
    if (RefuseWrite(ActionDelete)) return;
    // The question is put only when there is both a master and a detail row, since the ID to
    // delete is read from the current detail row.
    if (!Table()->Active() || Table()->IsEmpty() || !TableDetail()->Active() || TableDetail()->IsEmpty()) return;
    if (GetConfirm(QStringLiteral("Удалить записи?")) != 1) return;
    try {
        Element()->DeleteDetail(TableDetail()->FieldByName(QStringLiteral("ID"))->AsString());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Операция не удалась"));
    }
    OpenDetail(QString());
}

