/*
 * Lists invoice rows filtered by their number of marks, with one window class serving incoming and
 * outgoing documents. Filter() collects the controls, BuildCountMarksSQL turns them into a
 * statement, and a thread fills FTable while the pages and commands are disabled; finish() then
 * gives the table to Grid4 or drops it. FOutgoing decides the titles, the extra filters, the id
 * field and the window opened for a row. FThread is set while a load runs and guards against a
 * second one. Settings live in the ini section named by ClassName(), read at construction and
 * written at destruction.
 */
#include "marking/gui/CheckCountMarksForms.h"

#include "marking/marks/CountMarksQuery.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/DataSetUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/IniControls.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/DataModule.h"
#include "db/DBThread.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ComboHelpers.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElement.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include "marking/gui/MarkingGuiHelpers.h"
#include "core/gui/Prompts.h"

namespace {


// Builds a date field that can be empty. Qt shows the special text just when the date equals the
// minimum, so the minimum and the starting date have to be the same constant. The text is a space
// because Qt takes an empty string as "no special text" and would show the date itself.
QDateEdit* checkCountMarksFormsNewDateEdit(QWidget* Parent)
{
    auto* e = new QDateEdit(Parent);
    SetProgramDateFormat(e);
    e->setCalendarPopup(true);
    e->setMinimumDate(kMarkingGuiNoDate);
    e->setSpecialValueText(QStringLiteral(" "));  // the lowest date stands for "no date"
    e->setDate(kMarkingGuiNoDate);
    return e;
}


}  // namespace

// Builds the window in code, from the grid page to the filters and colours, and ends by restoring
// the saved settings. FOutgoing is set in the initialiser list because ClassName(), the titles and
// the choice of controls below depend on it.
TCheckCountMarksForm::TCheckCountMarksForm(bool Outgoing, QWidget* Parent) : QMainWindow(Parent), FOutgoing(Outgoing)
{
    // Closing the window deletes the object, so the destructor is where a running load is stopped
    // and the settings are saved.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(ClassName());
    setWindowTitle(Outgoing ? QStringLiteral("Проверка количества марок в расходных накладных")
                            : QStringLiteral("Проверка количества марок в приходных накладных"));
    try {
        auto* bar = addToolBar(QStringLiteral("Команды"));
        ActionRefresh = bar->addAction(QStringLiteral("Открыть"), this, [this] { ActionRefreshExecute(); });
        ActionRefresh->setShortcut(QKeySequence(Qt::Key_F3));
        ActionPrint = bar->addAction(QStringLiteral("Печать"), this, [this] { ActionPrintExecute(); });
        ActionInvoice = bar->addAction(QStringLiteral("Накладная"), this, [this] { ActionInvoiceExecute(); });
        for (auto [a, name] : {std::pair{ActionRefresh, "ActionRefresh"}, {ActionPrint, "ActionPrint"}, {ActionInvoice, "ActionInvoice"}})
            a->setObjectName(QString::fromLatin1(name));

        Pages = new QTabWidget(this);
        setCentralWidget(Pages);
        // Created without a parent; addTab hands the grid over to the tab widget, which then owns
        // it.
        Grid4 = new TznDBGrid;
        Grid4->setObjectName(QStringLiteral("Grid4"));
        Grid4->SetReadOnly(true);
        Pages->addTab(Grid4, QStringLiteral("Данные"));

        auto* filters = new QWidget;
        auto* form = new QFormLayout(filters);
        auto* dates = new QHBoxLayout;
        EditMinDate = checkCountMarksFormsNewDateEdit(filters);
        EditMaxDate = checkCountMarksFormsNewDateEdit(filters);
        CheckFixMinDataPrih = new QCheckBox(QStringLiteral("запомнить"), filters);
        dates->addWidget(EditMinDate);
        dates->addWidget(EditMaxDate);
        dates->addWidget(CheckFixMinDataPrih);
        form->addRow(QStringLiteral("- даты"), dates);
        // These four boxes exist in the outgoing window alone. Code that touches them must test
        // FOutgoing first, as Filter() does.
        if (Outgoing) {
            auto* reasons = new QHBoxLayout;
            CheckAddTransfers = new QCheckBox(QStringLiteral("Добавить перебросы"), filters);
            CheckAddREturns = new QCheckBox(QStringLiteral("Добавить возвраты"), filters);
            CheckAddTZ = new QCheckBox(QStringLiteral("Добавить чеки ТЗ"), filters);
            CheckAddOtherDocReasons = new QCheckBox(QStringLiteral("Добавить все остальные основания"), filters);
            for (QCheckBox* c : {CheckAddTransfers, CheckAddREturns, CheckAddTZ, CheckAddOtherDocReasons}) reasons->addWidget(c);
            form->addRow(QString(), reasons);
        }
        EditStorage = new TznComboEdit(filters);
        StorageElement = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
        form->addRow(QStringLiteral("- склад"), EditStorage);
        EditOrg = new TznComboEdit(filters);
        // Buyers and suppliers come from the same reference element; the named filter narrows it
        // to the side that suits the kind of window.
        OrgElement = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject,
                                   Outgoing ? QStringLiteral("FilterIsOutOrgs") : QStringLiteral("FilterIsInOrgs"));
        form->addRow(Outgoing ? QStringLiteral("- покупатель") : QStringLiteral("- поставщик"), EditOrg);
        EditDocNum = new QLineEdit(filters);
        form->addRow(QStringLiteral("- № накладной внутренний"), EditDocNum);
        EditDocNumOrg = new QLineEdit(filters);
        form->addRow(Outgoing ? QStringLiteral("- № накладной доп.") : QStringLiteral("- № накладной поставщика"), EditDocNumOrg);
        EditID_INVOICE = new QLineEdit(filters);
        form->addRow(QStringLiteral("- ID накладной"), EditID_INVOICE);
        EditMainOrg = new QComboBox(filters);
        form->addRow(QStringLiteral("Наше предприятие"), EditMainOrg);
        // Has its own handler so that a failure to list our own organisations gives a hint while
        // the rest of the window is still built. Without a data module the helper gets a null
        // database.
        try {
            new TMDLPOurOrgsHelper(EditMainOrg, true, DM() ? DM()->FibDB() : nullptr);
        } catch (const Exception& e) {
            CreateHintE(e.Message(), windowTitle());
        }
        // Choosing one of our organisations narrows the storage list: an id of 15 is passed as
        // "15", while 0, also the result when the entry has no data, is passed as an empty string.
        // StorageElement must already exist when this runs, which is why it is created further up.
        connect(EditMainOrg, &QComboBox::currentIndexChanged, this, [this] {
            const int64_t org = EditMainOrg->currentData().toLongLong();
            StorageElement->SetFilterStringNum(2, org != 0 ? QString::number(org) : QString());
        });
        auto* marking = new QHBoxLayout;
        EditIsMarking = new QComboBox(filters);
        // The position in this list is the value handed to the query through Filter() and stored
        // in the ini file. Reordering the entries would change the meaning of both.
        EditIsMarking->addItems({QStringLiteral("Все"), QStringLiteral("Метка поставщика"), QStringLiteral("Без метки поставщика")});
        CheckFixIsMarking = new QCheckBox(QStringLiteral("запомнить"), filters);
        marking->addWidget(EditIsMarking);
        marking->addWidget(CheckFixIsMarking);
        form->addRow(QStringLiteral("- фильтр по метке поставщика"), marking);
        auto* count = new QHBoxLayout;
        EditMarksCount = new QComboBox(filters);
        EditMarksCount->addItems(CountMarksFilterItems());
        // readState() falls back to the same index 1 when no value is saved, so the two defaults
        // have to be changed together.
        EditMarksCount->setCurrentIndex(1);  // "Без марок"
        CheckFixMarksCount = new QCheckBox(QStringLiteral("запомнить"), filters);
        count->addWidget(EditMarksCount);
        count->addWidget(CheckFixMarksCount);
        form->addRow(QStringLiteral("- фильтр по количеству марок"), count);
        Pages->addTab(filters, QStringLiteral("Общие"));

        // The callback applies the colours to the grid, as the constructor does itself once they
        // have been read from the ini file.
        QWidget* colours = Colours.MakePage({QStringLiteral("Возвраты: шрифт"), QStringLiteral("Возвраты: фон"), QStringLiteral("Перебросы: шрифт"),
                                             QStringLiteral("Перебросы: фон")},
                                            this, [this] { Colours.Apply(Grid4); });
        Pages->addTab(colours, QStringLiteral("Цвета"));
        // Starts on the filter page, as there are no rows yet; finish() moves to page 0 when a
        // load succeeds.
        Pages->setCurrentIndex(1);

        Selection = new TSelectionRowsHelper(Grid4, QStringLiteral("ID"));
        // Colours a cell by the kind of its document: INVOICE_TYPE 2 takes the colours of returns
        // and 1 those of transfers, while other values leave the grid's own. A result without that
        // field counts as type 0. The first test covers the time when the grid has no table, for
        // instance during a load.
        Grid4->OnGetCellParams = [this](TznDBGrid* G, TField* F, TCellFont& Font, TColor& Background, bool) {
            if (!F || !G->DataSet()) return;
            TField* t = G->DataSet()->FindField(QStringLiteral("INVOICE_TYPE"));
            const int type = t ? t->AsInteger() : 0;
            if (type == 2) G->ShowColumnProperties().GetValue(QStringLiteral("ReturnReasons"), F, Background, Font);
            else if (type == 1) G->ShowColumnProperties().GetValue(QStringLiteral("TransferReasons"), F, Background, Font);
        };
        auto* menu = new QMenu(this);
        menu->addAction(ActionInvoice);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Выделить позицию"), this, [this] { Selection->InvertCurrent(); });
        menu->addAction(QStringLiteral("Выделить все"), this, [this] { Selection->SetSelectionAll(stAll); });
        menu->addAction(QStringLiteral("Снять пометки с выделенных"), this, [this] { Selection->SetSelectionAll(stNone); });
        menu->addAction(QStringLiteral("Инвертировать выделенные"), this, [this] { Selection->SetSelectionAll(stInvert); });
        Grid4->SetPopupMenu(menu);
        Grid4->OnDblClick = [this](TznDBGrid*) { ActionInvoiceExecute(); };
        // Needs the controls and the colour page to exist, so it comes last. The colours are
        // applied to the grid after it because it is what reads them.
        readState();
        Colours.Apply(Grid4);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    // Kept as a replaceable function, so the printing step can be exchanged without touching
    // ActionPrintExecute. It is set outside the try block and is therefore there even if building
    // the window failed.
    RunReport = [](TRepoManager& M) { M.Execute(0); };
}

// Stops the load, saves the settings and lets go of the table, in that order, while the controls
// still exist.
TCheckCountMarksForm::~TCheckCountMarksForm()
{
    if (FThread) {
        FThread->Terminate();
        // Clearing the callback keeps finish() from being called on a window that is being
        // destroyed. The wait is needed because the thread fills FTable through a plain pointer,
        // and the table is freed together with this object.
        FThread->OnTerminate = nullptr;
        FThread->wait();
    }
    writeState();
    // The members, FTable among them, are destroyed before the base class deletes the child
    // widgets. Without this line the grid would outlive the table it points to.
    if (Grid4) Grid4->SetDataSet(nullptr);
}

// Names the window object, the ini section and the loading thread. It is derived from FOutgoing
// because the constructor and destructor of this class call it, and at those moments an override
// in a derived class would not be reached.
QString TCheckCountMarksForm::ClassName() const
{
    return FOutgoing ? QStringLiteral("TCheckCountMarksOutForm") : QStringLiteral("TCheckCountMarksInForm");
}

// Restores the three "remember" boxes first and then the values that they cover. Without an ini
// file the defaults set by the constructor stay.
void TCheckCountMarksForm::readState()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    const QString s = ClassName();
    CheckFixMinDataPrih->setChecked(ini->ReadBool(s, QStringLiteral("CheckFixMinDataPrih"), false));
    CheckFixIsMarking->setChecked(ini->ReadBool(s, QStringLiteral("CheckFixIsMarking"), false));
    CheckFixMarksCount->setChecked(ini->ReadBool(s, QStringLiteral("CheckFixMarksCount"), false));
    if (CheckFixMinDataPrih->isChecked()) {
        const TDateTime d = ini->ReadDate(s, QStringLiteral("mindate"), 0);
        // writeState() stores 0 for an empty date, so 0 leaves the field empty here. The upper
        // date is neither saved nor restored.
        if (d > 0) EditMinDate->setDate(DateTimeToQDate(d));
    }
    if (CheckFixIsMarking->isChecked()) EditIsMarking->setCurrentIndex(ini->ReadInteger(s, QStringLiteral("IsMarking"), 0));
    if (CheckFixMarksCount->isChecked()) EditMarksCount->setCurrentIndex(ini->ReadInteger(s, QStringLiteral("MarksCount"), 1));
    Colours.Read(s);
}

void TCheckCountMarksForm::writeState()
{
    TAppIniFile* ini = AppIniFile();
    // CheckFixMinDataPrih is null when the constructor failed before creating it; there are then
    // no settings to save.
    if (!ini || !CheckFixMinDataPrih) return;
    const QString s = ClassName();
    ini->WriteBool(s, QStringLiteral("CheckFixMinDataPrih"), CheckFixMinDataPrih->isChecked());
    ini->WriteBool(s, QStringLiteral("CheckFixIsMarking"), CheckFixIsMarking->isChecked());
    ini->WriteBool(s, QStringLiteral("CheckFixMarksCount"), CheckFixMarksCount->isChecked());
    const QDate min = markingGuiDateOf(EditMinDate);
    // The values are written whether or not their "remember" box is ticked. readState() decides by
    // the box, so a value saved with the box off is ignored at the next opening.
    ini->WriteDate(s, QStringLiteral("mindate"), min.isValid() ? QDateToDateTime(min) : 0);
    ini->WriteInteger(s, QStringLiteral("IsMarking"), EditIsMarking->currentIndex());
    ini->WriteInteger(s, QStringLiteral("MarksCount"), EditMarksCount->currentIndex());
    Colours.Write(s);
}

// Takes a snapshot of the controls for the query and for the variables of the report. Zero stands
// for no choice in the id fields, and an invalid date for no limit.
TCountMarksFilter TCheckCountMarksForm::Filter() const
{
    TCountMarksFilter f;
    f.Outgoing = FOutgoing;
    f.MinDate = markingGuiDateOf(EditMinDate);
    f.MaxDate = markingGuiDateOf(EditMaxDate);
    if (FOutgoing) {
        f.Transfers = CheckAddTransfers->isChecked();
        f.Returns = CheckAddREturns->isChecked();
        f.CashReceipts = CheckAddTZ->isChecked();
        f.OtherReasons = CheckAddOtherDocReasons->isChecked();
    }
    f.Storage = StorageElement ? StorageElement->IDInt() : 0;
    f.Org = OrgElement ? OrgElement->IDInt() : 0;
    f.NumberDoc = EditDocNum->text().trimmed();
    f.NumberDocOrg = EditDocNumOrg->text().trimmed();
    f.InvoiceID = EditID_INVOICE->text();
    // An entry without data gives 0, the same as no organisation chosen.
    f.MainOrg = EditMainOrg->currentData().toLongLong();
    f.IsMarking = EditIsMarking->currentIndex();
    f.MarksCount = EditMarksCount->currentIndex();
    // Without an ini file the field keeps the default of the structure.
    if (TAppIniFile* ini = AppIniFile()) f.Pow10AsDecimal = ini->Pow10AsDecimal();
    return f;
}

void TCheckCountMarksForm::ActionRefreshExecute()
{
    // One load at a time: the thread writes to the table in FTable, and a second start would
    // replace that table while it is being filled.
    if (FThread) return;
    int64_t keep = 0;
    // Remembers the current row so that finish() can return to it after the reload; 0 means there
    // was none.
    if (FTable && FTable->Active() && !FTable->IsEmpty()) keep = FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    const QString errHeader = FOutgoing ? QStringLiteral("Ошибка при открытии отчета по маркам в расходных накладных")
                                        : QStringLiteral("Ошибка при открытии отчета по маркам в приходных накладных");
    TCountMarksSQL q;
    try {
        // The statement is built before anything on screen is touched, so a filter that cannot be
        // turned into SQL gives a hint and leaves the previous list in place.
        q = BuildCountMarksSQL(Filter());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), errHeader);
        return;
    }
    // The grid must let go of the old table first, because the assignment to FTable below frees
    // it. The marked rows are cleared because they belong to that list.
    Grid4->SetDataSet(nullptr);
    Selection->Clear();
    FTable = std::make_unique<TClientDataSet>();
    const int64_t start = int64_t(GetTickCount64());
    // The thread gets the bare pointer to the new table, so FTable must not be replaced or reset
    // until finish() is called. The lambda carries the kept row and the start time along, so they
    // need no members.
    TDBThread* th = NewListQueryThread(q.SQL, q.Params, FTable.get(),
                                       FOutgoing ? QStringLiteral("Идет сбор данных по маркам в расходных накладных")
                                                 : QStringLiteral("Идет сбор данных по маркам в приходных накладных"),
                                       this, [this, keep, start](TDBThread* t) { finish(t, keep, start); }, ClassName());
    th->SetParam(QStringLiteral("CurrID"), Variant(keep));
    // Disabling the pages also locks the filters, and with the actions off F3 cannot start another
    // load.
    Pages->setEnabled(false);
    for (QAction* a : {ActionRefresh, ActionPrint, ActionInvoice}) a->setEnabled(false);
    // Set before Start, so that finish(), which clears it, cannot run first and have its null
    // overwritten.
    FThread = th;
    th->Start();
}

// Ends a load: unlocks the window, then either shows the table or discards it. Errors raised while
// showing it end in a hint.
void TCheckCountMarksForm::finish(TDBThread* Th, int64_t KeepID, int64_t StartTC)
{
    // Cleared and unlocked before anything that may fail or return early, so the window can be
    // refreshed again after an unsuccessful load as well.
    FThread = nullptr;
    Pages->setEnabled(true);
    for (QAction* a : {ActionRefresh, ActionPrint, ActionInvoice}) a->setEnabled(true);
    try {
        // The duration of outgoing lists is logged on each load, that of incoming ones just with
        // the DEBUG1 flag.
        if (FOutgoing || AppFlagExists(QStringLiteral("DEBUG1"))) {
            LogListThreadTime(ClassName().toLatin1().constData(), StartTC);
        }
        // A fatal error, an error message or a requested stop each discard the table, so a partly
        // filled list is not shown as if it were complete. The grid was detached before the load
        // and stays empty.
        if (Th->FatalException() || !Th->ExceptionMessage().isEmpty() || Th->CheckProgressStopping()) FTable.reset();
        if (!FTable || !FTable->Active()) {
            FTable.reset();
            return;
        }
        SetMarksListDisplay(FTable.get());
        // Columns are added at the first successful load alone. Later loads reuse them, along with
        // any widths changed in the meantime.
        if (Grid4->Columns().Count() == 0) {
            struct TCol {
                const char* Field;
                const char* Title;
                int Width;
            };
            const TCol cols[] = {{"DATE_DOC", "Дата", 80},          {"NUMBER_DOC", "Номер", 60},       {"NAME_STORAGE", "Склад", 150},
                                 {"NAME_ORG", FOutgoing ? "Покупатель" : "Поставщик", 150},             {"NAME_DOC_REASONS", "Основание", 120},
                                 {"CODE_GOODS", "Код", 60},         {"NAME", "Товар", 220},            {"ISMARKING", "М", 25},
                                 {"QUANTITY_STRING", "Кол-во", 60}, {"COUNT_MARKS", "Марок", 50},      {"COUNT_SGTIN", "SGTIN", 50},
                                 {"COUNT_SSCC", "SSCC", 50},        {"BALANCE_STRING", "Остаток", 60}, {"PRICE", "Цена", 70}};
            for (const TCol& c : cols) {
                // Field names are plain Latin, but the captions are Cyrillic and must be decoded
                // as UTF-8; fromLatin1 would garble them.
                TznColumn* col = Grid4->Columns().Add(QString::fromLatin1(c.Field));
                col->Title.Caption = QString::fromUtf8(c.Title);
                col->SetWidth(c.Width);
            }
        }
        // Attached after the columns exist and after the display settings of the table are made.
        Grid4->SetDataSet(FTable.get());
        Pages->setCurrentIndex(0);
        FTable->First();
        // Returns to the row that was current before the reload; with no kept id the list stays at
        // its first row.
        if (KeepID != 0) FTable->Locate(QStringLiteral("ID"), Variant(KeepID));
        Grid4->setFocus();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), FOutgoing ? QString() : QStringLiteral("Ошибка вывода марок во входящих документах"));
    }
}

// Prints the table that the grid shows, without querying again. It therefore needs a finished load
// and gives a hint if there is none.
void TCheckCountMarksForm::ActionPrintExecute()
{
    if (!FTable || !FTable->Active()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    TRepoManager m(this);
    // Both kinds of window pass this same group name.
    m.GroupName = QStringLiteral("ПроверкаКоличестваМарокВПрихНакладных");
    m.DataSet = FTable.get();
    const TCountMarksFilter f = Filter();
    // An empty date goes to the report as 0, the same convention as in the ini file.
    m.SetVariable(QStringLiteral("MinDate"), Variant::FromDateTime(f.MinDate.isValid() ? QDateToDateTime(f.MinDate) : 0));
    m.SetVariable(QStringLiteral("MaxDate"), Variant::FromDateTime(f.MaxDate.isValid() ? QDateToDateTime(f.MaxDate) : 0));
    m.SetVariable(QStringLiteral("Storage"), Variant(f.Storage));
    m.SetVariable(QStringLiteral("Org"), Variant(f.Org));
    // The report gets the visible text of the choice, not the index that the query uses.
    m.SetVariable(QStringLiteral("FilterIsMarking"), Variant(EditIsMarking->currentText()));
    // An empty function makes printing do nothing instead of throwing.
    if (RunReport) RunReport(m);
}

// Opens the document of the current row, from the toolbar, the popup menu or a double click.
void TCheckCountMarksForm::ActionInvoiceExecute()
{
    if (!FTable || !FTable->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    if (FTable->IsEmpty()) return;
    const int64_t row = FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // ID is the row of the invoice, and the document id sits in a different field for each
    // direction. Both are needed to open the document at that row.
    const int64_t doc = FTable->FieldByName(FOutgoing ? QStringLiteral("ID_OUT_INVOICES") : QStringLiteral("ID_IN_INVOICES"))->AsLargeInt();
    // The window is created by its registered name, which keeps this file free of the invoice
    // forms' headers. A null result ends the command without a message.
    QWidget* w = CreateProjectForm(FOutgoing ? QStringLiteral("TOutInvoiceForm") : QStringLiteral("TInInvoiceForm"), nullptr);
    if (!w) return;
    ApplyChildFormStyle(w);
    w->show();
    // The incoming window opens (invoice, row), the outgoing one (row, invoice).
    if (auto* o = dynamic_cast<IInterfaceOpen*>(w)) FOutgoing ? o->Open(row, doc) : o->Open(doc, row);
}

// Makes both windows available by name under the same third argument. The names match what
// ClassName() returns for the two directions.
void RegisterCheckCountMarksForms()
{
    RegisterProjectForm(
        QStringLiteral("TCheckCountMarksInForm"),
        [](QObject* owner) -> QObject* { return new TCheckCountMarksInForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("МАРКИРОВКА:CHECKMARKS"));
    RegisterProjectForm(
        QStringLiteral("TCheckCountMarksOutForm"),
        [](QObject* owner) -> QObject* { return new TCheckCountMarksOutForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("МАРКИРОВКА:CHECKMARKS"));
}
