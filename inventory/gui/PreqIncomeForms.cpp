/*
 * Two windows for customers' incoming requests. The registry turns its filter page into a query
 * that a background thread runs into FTable; queryDone then shows the rows, applies the mark
 * filter, returns to the row that was current and recounts the totals. Actions on the list write
 * to the database first and then either mirror the result into FTable or reopen the list, so a
 * failed write leaves the rows as they were. The request window hangs on two pieces of state,
 * whether TaThis is active and whether FnaklIsChanged is set, and SetNaklIsChanged brings the
 * status box into line with both.
 */
#include "inventory/gui/PreqIncomeForms.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "db/DBThread.h"
#include "docs_common/DocsListWidgets.h"
#include "docs_common/EmptyDateEdit.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "inventory/PreqIncome.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefElementUsers.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
// These class names double as section names in the settings file, and the registry's is also
// handed to the query helpers. Changing one makes the window lose the choices saved under the old
// name.
const char* const kListClass = "TPreqIncomeListForm";
const char* const kEditClass = "TPreqIncomeForm";
const char* const kNotBuilt = "Не реализовано в этой версии программы";
QString U(const char* s) { return QString::fromUtf8(s); }

// Field and title pairs in display order. The two pairs of distribution sums repeat the same text
// before the bar, so the group title and the column title travel in one string and have to be
// changed together.
const std::pair<const char*, const char*> kListColumns[] = {
    {"date_doc", "Дата"},
    {"Time_doc", "Время"},
    {"number_doc", "№"},
    {"name_org", "Заказчик"},
    {"NAME", "Информация"},
    {"PHONE", "Телефон заказчика"},
    {"CODE", "Код заказа"},
    {"Summa_Cards", "Распределение по картотеке|Распределено"},
    {"Summa_WO_Cards", "Распределение по картотеке|НЕ распределено"},
    {"Summa_RS", "Распределение в расходных накладных|Распределено"},
    {"Summa_WO_RS", "Распределение в расходных накладных|НЕ распределено"},
    {"PAY_DEADLINE", "Срок оплаты"},
    {"Date_Close", "Отметка об исполнении"},
    {"name_user", "Оператор"},
    {"id", ""},
    {"DATE_EXPORT", "Дата отправки"},
    {"NAME_STORAGE", "Склад /торг.точка"},
    {"NAME_STORAGE_EXTERNAL", "Информация по торг.точке"},
    {"STATUS_DOC_NAME", "Статус документа"},
    {"DELIVERY_TYPE_NAME", "Способ доставки"},
    {"PAYMENT_TYPE_NAME", "Способ оплаты"},
};

// The comparisons are case-sensitive and written in capitals, so the caller has to pass the name
// in upper case: "SUMMA_RS" gives 95, while "Summa_RS" would fall through to 90. The SUMMA prefix
// covers the four distribution columns at once.
int columnWidth(const QString& Field)
{
    if (Field == QLatin1String("NAME") || Field == QLatin1String("NAME_ORG") || Field == QLatin1String("NAME_STORAGE_EXTERNAL"))
        return 180;
    if (Field.startsWith(QLatin1String("SUMMA"))) return 95;
    if (Field == QLatin1String("ID") || Field == QLatin1String("TIME_DOC")) return 50;
    return 90;
}

// Takes the getter as a member pointer, so one helper serves each colour setting. Default stands
// in only when there is no settings object; a "no colour" value coming from the getter is returned
// as it is, and the caller has to test for it.
TColor settingColour(TColor (TAppIniFile::*Get)(), TColor Default)
{
    TAppIniFile* ini = AppIniFile();
    return ini ? (ini->*Get)() : Default;
}

// Builds just the box, owned by Parent. It offers no reference data until InitComboEdit has been
// called for it.
TznComboEdit* refEdit(QWidget* Parent, const char* Name)
{
    auto* e = new TznComboEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->setMinimumWidth(240);
    return e;
}

TEmptyDateEdit* dateEdit(QWidget* Parent, const char* Name)
{
    auto* e = new TEmptyDateEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    return e;
}

// Two decimals are kept even for round sums and thousands are grouped. The conversion to double
// happens here, for the text alone; sums and differences are worked out in Currency before that.
QString moneyText(const Currency& C) { return FormatFloat(QStringLiteral(",0.00"), C.ToDouble()); }
}  // namespace

// ============================================================ the registry

TPreqIncomeListForm::TPreqIncomeListForm(QWidget* Parent)
    : TJournalListForm(Parent, kListClass, U("Реестр входящих заявок "))
{
    // The question and the report run go through replaceable functions, so another caller can
    // answer or export without a dialog. The actions below take 1 as consent and anything else as
    // refusal.
    Confirm = [](const QString& Q) { return GetConfirm(Q); };
    RunReport = [](TRepoManager& M) { M.Execute(0); };
    buildGrid(kListColumns, columnWidth, QStringLiteral("ID"));
    // Registers the look of a search hit under the key SUBTEXT. paintCell fetches it by the same
    // key, so the two strings have to stay equal.
    Grid->SetShowColumnProperty(QStringLiteral("SUBTEXT"), QString(), 0, TColor(0xF0FBFF), clNone);
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) { paintCell(f, font, bg); };
    // Marks live outside the table, so a changed mark does not by itself make the table filter
    // again; switching the filter off and on does. The null tests matter because this handler is
    // installed before buildToolBar creates the action and before the first Open creates FTable.
    // The totals come last, after the filter has settled.
    FSelection->OnChange = [this] {
        if (Grid->viewport()) Grid->viewport()->update();
        if (ActionFilterMarked && ActionFilterMarked->isChecked() && FTable) {
            FTable->SetFiltered(false);
            FTable->SetFiltered(true);
        }
        RecountTotals();
    };
    buildToolBar();
    buildPages();
    Pages->setCurrentIndex(1);  // "Общие" first
    // The list is read as soon as the window is up.
    QTimer::singleShot(0, this, [this] {
        // The zero timer fires once control is back in the event loop, after the constructor has
        // finished. By then someone may already have opened the list, hence the test. With the
        // window as context object, the call is dropped if the window is destroyed first.
        if (!TableOpen()) Open();
    });
}

// The thread is stopped first because it fills FTable, which is about to be destroyed. The combo
// boxes can still be read here, as child widgets are deleted later by the base destructor. Just
// these three choices are kept; dates, references and the search text start afresh in the next
// window.
TPreqIncomeListForm::~TPreqIncomeListForm()
{
    StopDBThread(FThread);
    if (TAppIniFile* ini = AppIniFile()) {
        const QString s = QString::fromLatin1(kListClass);
        ini->WriteInteger(s, QStringLiteral("dateclose"), DateCloseEdit->currentIndex());
        ini->WriteInteger(s, QStringLiteral("prfilter"), EditPRFilter->currentIndex());
        ini->WriteInteger(s, QStringLiteral("SORT"), EditOrder->currentIndex());
    }
}

void TPreqIncomeListForm::buildToolBar()
{
    auto* top = addToolBar(U("Заявки"));
    top->setObjectName(QStringLiteral("ToolBar"));
    top->setMovable(false);
    // Buttons made through this helper are also put in FRunActions. The open button is added
    // without it and so stays out of that list, as do the items of the popup menu.
    auto act = [&](const char* caption, const char* name, auto slot) {
        QAction* a = top->addAction(U(caption), this, slot);
        a->setObjectName(QString::fromLatin1(name));
        FRunActions << a;
        return a;
    };
    ActionOpen = top->addAction(U("Открыть"), this, [this] { Open(); });
    ActionOpen->setObjectName(QStringLiteral("SpButtonRefresh"));
    ActionEdit = act("Изменить", "SpButtonDvig", [this] { EditCurrent(); });
    ActionInsert = act("Добавить", "SpButtonInsert", [this] { NewRequest(); });
    ActionDelete = act("Удалить", "SpButtonDelete", [this] { DeleteCurrent(); });
    ActionDateClose = act("Закрыть", "SpButtondateClose", [this] { SetDateClose(); });
    ActionCloseAll = act("Закрыть все", "ToolButton4", [this] { CloseAll(); });
    ActionNaklad = act("Накладная", "SpButtonSetNaklad", [] {});
    ActionCash = act("Касс.чек", "BtnSetCash", [] {});
    // Making invoices and receipts from a request is not part of this version.
    for (QAction* a : {ActionNaklad, ActionCash}) {
        a->setEnabled(false);
        a->setToolTip(U(kNotBuilt));
        // Taken out of the list again, so that code switching the FRunActions buttons on and off
        // cannot enable these two.
        FRunActions.removeAll(a);
    }
    auto* exportMenu = new QMenu(this);
    QAction* exportAll = exportMenu->addAction(U("Экспорт всех новых заявок на центральный склад"), this, [this] { ExportAll(); });
    exportAll->setObjectName(QStringLiteral("ActionExportAll"));
    // The button's own handler triggers the menu's default action. A click on its face therefore
    // does the same as the first menu item, and another default set here changes both.
    exportMenu->setDefaultAction(exportAll);
    ActionExport = act("Отправка заявок", "BtnExport", [exportMenu] { exportMenu->defaultAction()->trigger(); });
    ActionExport->setMenu(exportMenu);
    // The action needs its tool button in split mode: the face runs the action and the arrow opens
    // the menu. The cast gives null if the bar shows the action with some other widget, and then
    // the mode is left alone.
    if (auto* b = qobject_cast<QToolButton*>(top->widgetForAction(ActionExport))) b->setPopupMode(QToolButton::MenuButtonPopup);
    ActionPrint = act("Печать", "SpeedButton2", [this] { Print(); });
    top->addSeparator();
    EditAdvInfo = new QLineEdit(top);
    EditAdvInfo->setObjectName(QStringLiteral("EditAdvInfo"));
    EditAdvInfo->setPlaceholderText(U("-информация по заказу"));
    EditAdvInfo->setMaximumWidth(220);
    top->addWidget(new QLabel(U("-информация по заказу "), top));
    top->addWidget(EditAdvInfo);
    // Typing only repaints: the condition applies at the next "Открыть".
    connect(EditAdvInfo, &QLineEdit::textChanged, this, [this] {
        if (Grid->viewport()) Grid->viewport()->update();
    });

    auto* popup = new QMenu(this);
    auto item = [&](QMenu* m, const char* caption, const char* name, QKeySequence key, auto slot) {
        QAction* a = m->addAction(U(caption), this, slot);
        a->setObjectName(QString::fromLatin1(name));
        // An empty key sequence, passed as {}, means the item gets no shortcut.
        if (!key.isEmpty()) a->setShortcut(key);
        return a;
    };
    item(popup, "Открыть заявку", "ActionOpenPreq", QKeySequence(Qt::Key_F2), [this] { EditCurrent(); });
    item(popup, "Новая заявка", "ActionNewPreq", QKeySequence(Qt::Key_Insert), [this] { NewRequest(); });
    item(popup, "Удалить заявку", "ActionDeletePreq", QKeySequence(Qt::Key_Delete), [this] { DeleteCurrent(); });
    item(popup, "Ввести дату исполнения заказа", "ActionDateClose", {}, [this] { SetDateClose(); });
    ActionToggleExport =
        item(popup, "Сменить статус отправки выделенным заявкам", "ActionToggleExport", {}, [this] { ToggleExported(); });
    QMenu* marks = popup->addMenu(U("Работа с отмеченными"));
    item(marks, "Выделить все", "ActionSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A), [this] { FSelection->SetSelectionAll(stAll); });
    item(marks, "Обратить выделение", "ActionInvert", {}, [this] { FSelection->SetSelectionAll(stInvert); });
    item(marks, "Отметить позицию", "ActionSelect", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { FSelection->InvertCurrent(); });
    item(marks, "Снять все отметки", "ActionUnselect", {}, [this] { FSelection->Clear(); });
    // The slot given here is empty because the work hangs on toggled below. That signal also comes
    // when code changes the tick, not just on a click, so SetFilterMarked runs in both cases.
    ActionFilterMarked = item(marks, "Фильтровать таблицу", "ActionFilterMarked", QKeySequence(Qt::ALT | Qt::Key_S), [] {});
    ActionFilterMarked->setCheckable(true);
    connect(ActionFilterMarked, &QAction::toggled, this, [this](bool on) { SetFilterMarked(on); });
    setGridPopup(popup);
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] { EditCurrent(); });
}

// Lays out the data page with its totals and the filter page. The order inside matters: combos get
// their items before the saved indexes are restored, and dates get their first values before the
// two handlers that tie them together are connected.
void TPreqIncomeListForm::buildPages()
{
    QVBoxLayout* data = addDataPage();
    auto* totals = new QVBoxLayout;  // a line each, readable in a narrow window
    LabelTotal = new QLabel(this);
    LabelClose = new QLabel(this);
    LabelCards = new QLabel(this);
    LabelTotal->setObjectName(QStringLiteral("LabelTotal"));
    LabelClose->setObjectName(QStringLiteral("LabelClose"));
    LabelCards->setObjectName(QStringLiteral("LabelCards"));
    for (QLabel* l : {LabRecordCount, LabelTotal, LabelClose, LabelCards}) totals->addWidget(l);
    data->addLayout(totals);

    const TFilterColumns f = addFilterPage(U("Общие"));
    EditOrg = refEdit(f.Page, "EditOrg");
    // The returned reference element is kept because Filter and Print read the chosen id from it,
    // while the box itself supplies only the text. Both test it for null.
    FOrgRef = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QString());
    EditStorage = refEdit(f.Page, "EditStorage");
    FStorageRef = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    EditUser = refEdit(f.Page, "EditUser");
    FUserRef = InitComboEdit(EditUser, &tk5RefElementusers::staticMetaObject, QString());
    f.Left->addRow(U("-заказчик"), EditOrg);
    f.Left->addRow(U("-склад /торг.точка"), EditStorage);
    f.Left->addRow(U("-оператор"), EditUser);
    // Builds a "from – to" pair in one row. The members are passed by reference to the pointer and
    // are set as a side effect, so EditMinDate and the others exist only after the addRow call
    // that uses this helper.
    auto pair = [&](TEmptyDateEdit*& a, const char* an, TEmptyDateEdit*& b, const char* bn) {
        auto* w = new QWidget(f.Page);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        a = dateEdit(w, an);
        b = dateEdit(w, bn);
        h->addWidget(a);
        h->addWidget(new QLabel(U("по"), w));
        h->addWidget(b);
        return w;
    };
    f.Left->addRow(U("-период"), pair(EditMinDate, "EditMinDate", EditMaxDate, "EditMaxDate"));
    f.Left->addRow(U("-срок оплаты"), pair(EditMinSrok, "EditMinSrok", EditMaxSrok, "EditMaxSrok"));
    // For this combo and the two below, the position of an item is its meaning: the index goes
    // into the filter as a number and into the settings file. Reordering the items changes what a
    // saved choice stands for.
    DateCloseEdit = DocsListCombo(f.Page, PreqDateCloseItems());
    DateCloseEdit->setObjectName(QStringLiteral("DateCloseEdit"));
    EditNowDate = dateEdit(f.Page, "EditNowDate");
    EditPRFilter = DocsListCombo(f.Page, PreqPRFilterItems());
    EditPRFilter->setObjectName(QStringLiteral("EditPRFilter"));
    EditOrder = DocsListCombo(f.Page, PreqOrderItems());
    EditOrder->setObjectName(QStringLiteral("EditOrder"));
    f.Right->addRow(U("-исполнение"), DateCloseEdit);
    f.Right->addRow(U("-дата исполнения"), EditNowDate);
    f.Right->addRow(U("-распределение"), EditPRFilter);
    f.Right->addRow(U("-cортировка"), EditOrder);

    TAppIniFile* ini = AppIniFile();
    const QString s = QString::fromLatin1(kListClass);
    // A stored index is used only if the combo has such an item. A value of -1, or one left over
    // from a longer list, falls back to def, so a damaged setting cannot leave the combo without a
    // selection.
    auto restore = [&](QComboBox* c, const char* key, int def) {
        const int i = ini ? ini->ReadInteger(s, QString::fromLatin1(key), def) : def;
        c->setCurrentIndex(i >= 0 && i < c->count() ? i : def);
    };
    restore(EditOrder, "SORT", 4);
    restore(DateCloseEdit, "dateclose", 0);
    restore(EditPRFilter, "prfilter", 0);
    // The list starts with the last 30 days, as adding to or subtracting from a TDateTime counts
    // in days. A value of 0 in the other boxes means "not set".
    EditMinDate->SetValue(Date() - 30);
    EditMaxDate->SetValue(0);
    EditNowDate->SetValue(0);
    EditMinSrok->SetValue(0);
    EditMaxSrok->SetValue(0);
    // The period's end and the execution date follow each other.
    connect(EditMaxDate, &QDateEdit::dateChanged, this, [this] {
        const TDateTime max = EditMaxDate->Value(), now = EditNowDate->Value();
        // Keeps the execution date from lying before the period's end. With the end moved to 10
        // March and execution on 5 March, execution becomes 10 March; the handler below then finds
        // the two equal and stops, so they do not call each other endlessly. An empty end is 0,
        // which is not greater than any set date.
        if (now != 0 && max > now) EditNowDate->SetValue(max);
    });
    connect(EditNowDate, &QDateEdit::dateChanged, this, [this] {
        const TDateTime max = EditMaxDate->Value(), now = EditNowDate->Value();
        // The opposite direction: an execution date of 5 March with the period ending on 10 March
        // pulls the end back to 5 March. Here the end has to be tested for 0 explicitly, so that
        // an open-ended period stays open.
        if (now != 0 && max != 0 && now < max) EditMaxDate->SetValue(now);
    });
}

// Takes a snapshot of the filter page in the window's own thread, so that the query is built from
// plain values and not from widgets. An id of 0 means no reference is chosen; the text of the box
// goes along in either case, for the query builder to weigh.
TPreqListFilter TPreqIncomeListForm::Filter() const
{
    TPreqListFilter f;
    f.SearchText = EditAdvInfo->text();
    f.IDOrg = FOrgRef ? FOrgRef->IDInt() : 0;
    f.IDStorage = FStorageRef ? FStorageRef->IDInt() : 0;
    f.IDUser = FUserRef ? FUserRef->IDInt() : 0;
    f.OrgText = EditOrg->text();
    f.StorageText = EditStorage->text();
    f.UserText = EditUser->text();
    f.DateCloseMode = DateCloseEdit->currentIndex();
    f.NowDate = EditNowDate->Value();
    f.MinDate = EditMinDate->Value();
    f.MaxDate = EditMaxDate->Value();
    f.MinSrok = EditMinSrok->Value();
    f.MaxSrok = EditMaxSrok->Value();
    f.PRFilter = EditPRFilter->currentIndex();
    f.Order = EditOrder->currentIndex();
    return f;
}

void TPreqIncomeListForm::SetMinDate(TDateTime Value) { EditMinDate->SetValue(Value); }
void TPreqIncomeListForm::SetMaxDate(TDateTime Value) { EditMaxDate->SetValue(Value); }
TDateTime TPreqIncomeListForm::GetMinDate() { return EditMinDate->Value(); }
TDateTime TPreqIncomeListForm::GetMaxDate() { return EditMaxDate->Value(); }

bool TPreqIncomeListForm::rowsOpen() const { return TableOpen(); }

// Gives 0 when the list is closed or has no rows. Open and queryDone read 0 as "no row to return
// to", and EditCurrent passes it on to the request window.
int64_t TPreqIncomeListForm::currentID() const
{
    if (!rowsOpen() || FTable->IsEmpty()) return 0;
    return FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt();
}

void TPreqIncomeListForm::Open()
{
    // One query at a time: a second call while the first is running does nothing. The flag is
    // cleared in queryDone, or below if the start fails.
    if (FRunning) return;
    try {
        if (DM()) {
            const TDateTime min = TDMLookups(DM()).CorrectMinDateSeeDoc(EditMinDate->Value());
            // The data module may move the start of the period. The corrected date is written back
            // to the box because Filter reads the box a few lines later, and because the user
            // should see the period really used.
            if (min != EditMinDate->Value()) EditMinDate->SetValue(min);
        }
        // Has to be read before FTable is replaced; afterwards the old current row is gone.
        const int64_t current = currentID();
        const TPreqListSQL q = BuildPreqIncomeListSQL(Filter());
        // The grid lets go of the old table before reset destroys it, otherwise it would keep
        // showing fields of a deleted set.
        detachGrid();
        FTable.reset(new TClientDataSet);
        auto* th = new TDBThread(true, enUIB);
        if (current) th->SetParam(QStringLiteral("ID"), Variant(current));
        // The callback can arrive after the window has been deleted. The guarded pointer is null
        // by then, and the result is dropped without touching the window.
        QPointer<TPreqIncomeListForm> self(this);
        DocsListStartQuery(this, th, FTable.get(), FSelection, q.Text, q.Params, {}, U("Сбор данных по заявкам"),
                           QString::fromLatin1(kListClass), [self, current](TDBThread* t) {
                               if (self) self->queryDone(t, current);
                           });
        // Both the pointer and the running state are set before Start, so that a query that
        // finishes quickly finds them in place and queryDone has something to clear.
        FThread = th;
        setRunning(true);
        th->Start();
    } catch (const Exception& e) {
        setRunning(false);
        CreateHintE(e.Message());
    }
}

// Ends what Open began. On failure the table is closed and the grid stays detached, with the
// filter page left in front; on success the rows are shown and the data page comes forward.
void TPreqIncomeListForm::queryDone(TDBThread* Th, int64_t CurrentID)
{
    // Cleared before anything that can throw, so that the destructor does not try to stop a thread
    // that has already finished.
    FThread = nullptr;
    setRunning(false);
    try {
        const bool ok = DocsListQueryDone(Th, QString::fromLatin1(kListClass));
        if (!ok || !FTable || !FTable->Active()) {
            if (FTable) FTable->Close();
            return;
        }
        DocsListFormatFields(FTable.get());
        attachGrid();
        // The mark filter survives a reopening, and it is applied before the search below so that
        // the cursor lands among the rows being shown. If the former request is no longer there,
        // the first row becomes current.
        if (ActionFilterMarked->isChecked()) FTable->SetFiltered(true);
        if (!CurrentID || !FTable->Locate(QStringLiteral("ID"), Variant(CurrentID))) FTable->First();
        RecountTotals();
        Pages->setCurrentIndex(0);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), U("Ошибка при завершении запроса по реестру заявок от покупателей"));
    }
}

// Works on the open FTable, with today's date as the limit for overdue sums. The closed halves are
// not summed but derived: a total of 1000 with 300 open is shown as 300 / 700, so the two parts
// add up to the total.
void TPreqIncomeListForm::RecountTotals()
{
    if (!rowsOpen()) {
        for (QLabel* l : {LabelTotal, LabelClose, LabelCards}) l->clear();
        return;
    }
    const TPreqTotals t = PreqIncomeTotals(FTable.get(), Date());
    LabelTotal->setText(U("Всего /просрочено: ") + moneyText(t.Total) + QStringLiteral(" / ") + moneyText(t.Overdue));
    LabelClose->setText(U("Исполнение (открыто/закрыто): ") + moneyText(t.Open) + QStringLiteral(" / ") +
                        moneyText(t.Total - t.Open));
    LabelCards->setText(U("Распределение (открыто/закрыто) ") + moneyText(t.NotDistributed) + QStringLiteral(" / ") +
                        moneyText(t.Total - t.NotDistributed));
}

// Decides a cell's look in order of weight. A sent request has its date, number and sending date
// in the "exported" font colour, and those cells stop there, without a mark or search background.
// For the rest the mark colour comes first, and a search hit is laid over it.
void TPreqIncomeListForm::paintCell(TField* Field, TCellFont& Font, TColor& Background)
{
    if (!Field || !FTable) return;
    TDataSet* ds = Field->DataSet();
    const QString name = Field->FieldName().toUpper();
    TField* exported = ds->FindField(QStringLiteral("DATE_EXPORT"));
    if (exported && !exported->IsNull() &&
        (name == QLatin1String("DATE_DOC") || name == QLatin1String("NUMBER_DOC") || name == QLatin1String("DATE_EXPORT"))) {
        Font.Color = settingColour(&TAppIniFile::ColorPreqIsExported, 0x800000);
        return;
    }
    const TColor selected = settingColour(&TAppIniFile::ColorSelected, clNone);
    TField* id = ds->FindField(QStringLiteral("ID"));
    // A mark colour set to "none" leaves the background as it was.
    if (id && FSelection->GetIsSelected(id->AsString()) && !IsNoColor(selected, true, false)) Background = selected;
    const QString text = EditAdvInfo->text().trimmed();
    if (text.isEmpty()) return;
    // The search reads the request's information, phone and code.
    for (const char* f : {"NAME", "PHONE", "CODE"}) {
        TField* v = ds->FindField(QString::fromLatin1(f));
        // A hit in any one of the three fields highlights the cell being drawn, whichever column
        // it belongs to. Searching for "555" with that number in PHONE therefore colours the name
        // and sum cells of the row as well.
        if (v && v->AsString().contains(text, Qt::CaseInsensitive)) {
            Grid->ShowColumnProperties().GetValue(QStringLiteral("SUBTEXT"), Field, Background, Font);
            return;
        }
    }
}

void TPreqIncomeListForm::SetFilterMarked(bool On)
{
    if (!rowsOpen()) {
        // Without rows the tick is taken back. That emits toggled once more and calls this method
        // with On false, which goes straight to the return, so the recursion ends after one step.
        if (On) ActionFilterMarked->setChecked(false);
        return;
    }
    // Switched off first so that switching on really tests the rows again, even if the filter was
    // already active.
    FTable->SetFiltered(false);
    FTable->SetFiltered(On);
    QPalette p = LabelTotal->palette();
    // The total takes the mark colour while the filter is on, which tells a partial sum from the
    // sum of the whole list.
    p.setColor(QPalette::WindowText, On ? ToQColor(settingColour(&TAppIniFile::ColorSelected, clBlack)) : QColor(Qt::black));
    LabelTotal->setPalette(p);
    RecountTotals();
}

// Works on the marked requests or, if nothing is marked, on the current one. Marked requests get
// today's date. A single current request that already has a closing date is passed on with that
// date instead, so what PreqSetDateClose receives differs between the two cases.
void TPreqIncomeListForm::SetDateClose()
{
    if (!rowsOpen() || FTable->IsEmpty()) {
        CreateHintW(U("Таблица не открыта или пуста!"));
        return;
    }
    try {
        const int64_t current = currentID();
        TDateTime date = Date();
        QList<qint64> ids = FSelection->GetSelectionIDInt64Arr();
        if (ids.isEmpty()) {
            TField* dc = FTable->FieldByName(QStringLiteral("DATE_CLOSE"));
            if (!dc->IsNull()) date = dc->AsDateTime();
            ids << current;
        }
        // The database comes first: if it throws, the rows on screen keep their old value. DateOf
        // below drops the time of day, so a moment of 45000.75 is shown as day 45000.
        PreqSetDateClose(DM()->GetFibDB(), ids, date);
        QMap<qint64, Variant> values;
        for (qint64 id : ids) values[id] = Variant::FromDateTime(DateOf(date));
        putValues(values, "DATE_CLOSE");
        RecountTotals();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), U("Ошибка"));
    }
}

// Copies values already stored in the database into the open list, keyed by request id, which
// spares a new query. It needs an open table; ids it does not find are skipped without a message.
void TPreqIncomeListForm::putValues(const QMap<qint64, Variant>& Values, const char* Field)
{
    // Written into every row of the request, shown or filtered away; the
    // current row stays.
    const int64_t current = currentID();
    FTable->SetFiltered(false);
    for (auto it = Values.cbegin(); it != Values.cend(); ++it)
        if (FTable->Locate(QStringLiteral("ID"), Variant(int64_t(it.key())))) {
            FTable->Edit();
            FTable->FieldByName(QString::fromLatin1(Field))->SetValue(it.value());
            FTable->Post();
        }
    // The filter follows the state of the menu tick, and it has to be back before the last search,
    // since switching it can move the cursor.
    FTable->SetFiltered(ActionFilterMarked->isChecked());
    FTable->Locate(QStringLiteral("ID"), Variant(current));
}

// The candidates are picked from FTable, so requests outside the loaded list are not touched.
// Nothing is mirrored row by row here; the whole list is read again, and on an error the method
// leaves before that.
void TPreqIncomeListForm::CloseAll()
{
    if (!rowsOpen()) {
        CreateHintW(U("Таблица не открыта"));
        return;
    }
    if (FTable->IsEmpty()) {
        CreateHintW(U("Таблица пуста"));
        return;
    }
    if (Confirm(U("Пометить все заявки с закрытыми остатками?")) != 1) return;
    try {
        TMyWait wait(U("Идет обработка данных"), this);
        PreqCloseToday(DM()->GetFibDB(), PreqCloseAllCandidates(FTable.get()));
    } catch (const Exception& e) {
        CreateHintE(e.Message(), U("Ошибка"));
        return;
    }
    Open();
}

// PreqToggleExported returns a value for each request, so rows can end up different from one
// another: unlike the closing date, there is no single value for all of them.
void TPreqIncomeListForm::ToggleExported()
{
    if (!rowsOpen() || FTable->IsEmpty()) {
        CreateHintW(U("Таблица не открыта или пуста!"));
        return;
    }
    try {
        const QList<qint64> ids = DocsListDocuments(FTable.get(), FSelection);
        putValues(PreqToggleExported(DM()->GetFibDB(), ids), "DATE_EXPORT");
        CreateHintI(U("Cтатус отправки по выделенным позициям сменен"));
    } catch (const Exception& e) {
        CreateHintE(e.Message(), U("Ошибка"));
    }
}

// Acts on the current row alone, whatever is marked. The row leaves the list only after the
// database has deleted the request, so an exception keeps it on screen.
void TPreqIncomeListForm::DeleteCurrent()
{
    if (Confirm(U("Вы хотите удалить данный заказ?")) != 1) return;
    if (!rowsOpen() || FTable->IsEmpty()) {
        CreateHintW(U("Таблица не открыта или пуста!"));
        return;
    }
    try {
        PreqDelete(DM()->GetFibDB(), currentID());
        FTable->Delete();
        RecountTotals();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), U("Ошибка"));
    }
}

// Hands the open table and the filter's values to the report manager. The variable names are the
// link to the report templates, so renaming one here cuts off the templates that use it.
void TPreqIncomeListForm::Print()
{
    if (!rowsOpen()) {
        CreateHintW(U("Данные не открыты"));
        return;
    }
    TRepoManager m(this);
    m.GroupName = U("Реестр входящих заявок");
    m.DataSet = FTable.get();
    auto set = [&m](const char* n, const Variant& v) { m.SetVariable(QString::fromLatin1(n), v); };
    set("varORG", Variant(FOrgRef ? FOrgRef->IDInt() : int64_t(0)));
    set("varOrgName", EditOrg->text());
    set("varMINDATE", Variant::FromDateTime(EditMinDate->Value()));
    set("VARMAXDATE", Variant::FromDateTime(EditMaxDate->Value()));
    set("varSORT", EditOrder->currentText());
    set("varUser", Variant(FUserRef ? FUserRef->IDInt() : int64_t(0)));
    set("varUserName", EditUser->text());
    set("VarMinSrok", Variant::FromDateTime(EditMinSrok->Value()));
    set("VarMaxSrok", Variant::FromDateTime(EditMaxSrok->Value()));
    set("varDateClose", DateCloseEdit->currentText());
    // The manager lives on this stack and merely points to FTable. A replacement for RunReport
    // therefore has to finish its work before returning and must not keep the reference.
    RunReport(m);
}

void TPreqIncomeListForm::ExportAll()
{
    if (Confirm(U("Вы хотите отправить все новые заявки?")) != 1) return;
    try {
        QString file;
        {
            // The inner block ends the wait indicator before the message about the file appears.
            // The export receives just the database, so the list's filter and marks have no
            // influence on what is sent.
            TMyWait wait(U("Идет экспорт заявок"), this);
            file = ExportIncomingPreqs(DM()->GetFibDB());
        }
        CreateHintI(U("Файл экспорта ") + file + U(" сформирован."));
    } catch (const Exception& e) {
        CreateHintE(e.Message(), U("Ошибка"));
    }
}

void TPreqIncomeListForm::EditCurrent()
{
    // Read before the other window comes up. With no current row the id is 0 and the window is
    // still shown; SetActiveID then opens nothing by itself, and the explicit Open below takes
    // over.
    const int64_t id = currentID();
    auto* f = ShowChildForm<TPreqIncomeForm>();
    if (!f) return;
    f->SetActiveID(id);
    if (!f->IsOpened()) f->Open();
}

void TPreqIncomeListForm::NewRequest() { ShowChildForm<TPreqIncomeForm>(); }

// ============================================================ the request window

TPreqIncomeForm::TPreqIncomeForm(QWidget* Parent) : QMainWindow(Parent)
{
    setObjectName(QString::fromLatin1(kEditClass));
    // Closing deletes the window, so pointers to it do not outlive an accepted close. Anything
    // that has to be kept is saved in the destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(U("Заказ"));
    Confirm = [](const QString& Q, const QString& Extra) { return GetConfirm(Q, Extra); };
    // Created before the widgets because IsOpened reads it, and both the status display and the
    // date handlers call IsOpened. Only the string fields are given a length, 300; the others get
    // 0.
    TaThis = std::make_unique<TClientDataSet>();
    // The row of a request; the set is not opened in this version.
    for (const auto& [n, t] : std::initializer_list<std::pair<const char*, TFieldType>>{
             {"ID", ftLargeint}, {"IDPRIMARY", ftAutoInc}, {"ID_GOODS", ftLargeint}, {"CODE", ftString}, {"NAME", ftString},
             {"PRICE", ftCurrency}, {"QUANTITY", ftLargeint}, {"QUANTITY_DNMR", ftInteger}, {"QUANTITY_STRING", ftString},
             {"ID_IN_INVOICES_ROWS", ftLargeint}, {"id_producers", ftLargeint}, {"COMMENTS", ftString},
             {"OLDKOL", ftFloat}, {"NotFoundKOL", ftFloat}})
        TaThis->FieldDefs.Add(QString::fromLatin1(n), t, t == ftString ? 300 : 0);

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    auto* header = new QWidget(central);
    buildHeader(header);
    v->addWidget(header);
    Grid = new TznDBGrid(central);
    Grid->setObjectName(QStringLiteral("Grid"));
    for (const auto& [field, title] : {std::pair{"CODE", "Код"}, std::pair{"NAME", "Наименование"},
                                       std::pair{"QUANTITY_STRING", "Кол-во"}, std::pair{"PRICE", "Цена"},
                                       std::pair{"COMMENTS", "Комментарий"}})
        Grid->Columns().Add(QString::fromLatin1(field))->Title.Caption = U(title);
    Grid->ColumnsChanged();
    // Marks are keyed by IDPRIMARY, the auto-increment field of the row set, and not by ID.
    FSelection = new TSelectionRowsHelper(Grid, QStringLiteral("IDPRIMARY"));
    v->addWidget(Grid, 1);
    setCentralWidget(central);
    buildBars();
    // Has to come last: it writes to StatusNaklad, which buildHeader creates, and brings the box
    // to its "closed" state.
    SetNaklIsChanged(false);
}

TPreqIncomeForm::~TPreqIncomeForm()
{
    if (TAppIniFile* ini = AppIniFile()) {
        const QString s = QString::fromLatin1(kEditClass);
        ini->WriteInteger(s, QStringLiteral("SORTEDINDEX"), FSortedIndex);
        ini->WriteBool(s, QStringLiteral("checkwithkart"), false);
    }
}

void TPreqIncomeForm::buildHeader(QWidget* Host)
{
    auto* form = new QFormLayout(Host);
    auto* line1 = new QHBoxLayout;
    DateEdit = dateEdit(Host, "DateEdit");
    // The handlers are connected at the end of this method, so the first values set here and below
    // do not count as edits.
    DateEdit->SetValue(Date());
    EditNumber = new QLineEdit(Host);
    EditNumber->setObjectName(QStringLiteral("EditNumber"));
    StatusNaklad = new QComboBox(Host);
    StatusNaklad->setObjectName(QStringLiteral("StatusNaklad"));
    StatusNaklad->addItems({U("Закрыта"), U("Просмотр"), U("Изменение")});
    line1->addWidget(DateEdit);
    line1->addWidget(new QLabel(U("№"), Host));
    line1->addWidget(EditNumber);
    line1->addWidget(StatusNaklad);
    line1->addStretch(1);
    form->addRow(U("Дата"), line1);
    KomuEdit = refEdit(Host, "KomuEdit");
    InitComboEdit(KomuEdit, &tk5RefElementOrgs::staticMetaObject, QString());
    form->addRow(U("Заказчик"), KomuEdit);
    EditStorage = refEdit(Host, "EditStorage");
    InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    form->addRow(U("Склад /торг.точка"), EditStorage);
    EditStorageCards = refEdit(Host, "EditStorageCards");
    TznRefElement* cards = InitComboEdit(EditStorageCards, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    form->addRow(U("Склад карточек"), EditStorageCards);
    if (TAppIniFile* ini = AppIniFile(); ini && ini->PreqUseDefaultStorage()) {
        // When the settings ask for a default storage, the card storage is filled from them and
        // locked. The request's own storage above stays free to choose.
        if (cards) cards->SetIDInt(ini->CurrentStorage());
        EditStorageCards->setEnabled(false);
    }
    auto* line2 = new QHBoxLayout;
    SROKEdit = dateEdit(Host, "SROKEdit");
    SROKEdit->SetValue(0);
    SrokEditDays = new QSpinBox(Host);
    SrokEditDays->setObjectName(QStringLiteral("SrokEditDays"));
    SrokEditDays->setRange(-3650, 3650);
    SrokEditDays->setToolTip(U("Срок в днях от текущего"));
    DateCloseEdit = dateEdit(Host, "DateCloseEdit");
    DateCloseEdit->SetValue(0);
    line2->addWidget(SROKEdit);
    line2->addWidget(SrokEditDays);
    line2->addWidget(new QLabel(U("Исполнена"), Host));
    line2->addWidget(DateCloseEdit);
    line2->addStretch(1);
    form->addRow(U("Срок оплаты"), line2);
    connect(SROKEdit, &QDateEdit::dateChanged, this, [this] { SrokChanged(); });
    connect(DateCloseEdit, &QDateEdit::dateChanged, this, [this] { SrokChanged(); });
    // The due date and the day count drive each other: a change of one recalculates the other
    // through SrokChanged and SrokDaysChanged, which both stop as soon as the values agree.
    connect(SrokEditDays, &QSpinBox::valueChanged, this, [this] { SrokDaysChanged(); });
    // The activated signal comes from a choice made by the user and not from setCurrentIndex, so
    // refreshing the status box does not start an action.
    connect(StatusNaklad, &QComboBox::activated, this, [this](int i) { StatusPicked(i); });
    if (QCalendarWidget* cal = DateEdit->DropDown())
        connect(cal, &QCalendarWidget::clicked, this, [this](QDate d) { DatePicked(QDateToDateTime(d)); });
}

void TPreqIncomeForm::buildBars()
{
    // This bar is not added to FBars, so the bar menu does not offer to hide it, unlike the two
    // bars built below.
    FButtonBar = addToolBar(U("Кнопки"));
    FButtonBar->setObjectName(QStringLiteral("ToolBarButtons"));
    auto add = [&](QToolBar* bar, const char* caption, const char* name, QKeySequence key, auto slot) {
        QAction* a = bar->addAction(U(caption), this, slot);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        return a;
    };
    BtnSave = add(FButtonBar, "Сохранить изменения в заявке (F3)", "BtnSave", QKeySequence(Qt::Key_F3), [this] {
        BtnSave->setEnabled(false);
        if (IsOpened()) Open();
        BtnSave->setEnabled(true);
    });
    BtnCancel = add(FButtonBar, "Отменить изменения!", "BtnCancel", {}, [this] {
        if (Confirm(U("Вы хотите отменить ввод данных (или изменения) в заявке?"), QString()) == 1) Open();
    });
    BtnNew = add(FButtonBar, "Новая заявка   (Alt+F3)", "BtnNew", QKeySequence(Qt::ALT | Qt::Key_F3), [] {});
    BtnOpen = add(FButtonBar, "Открыть", "BtnOpen", {}, [this] {
        closeRows();
        // The user may have refused to close in closeRows. The rows are then still open, and
        // opening again is skipped.
        if (!IsOpened()) Open();
    });
    BtnClose = add(FButtonBar, "Закрыть", "BtnClose", {}, [this] { closeRows(); });
    BtnPrint = add(FButtonBar, "Печатать  (F5)", "BtnPrint", QKeySequence(Qt::Key_F5), [this] {
        if (!IsOpened()) CreateHintW(U("Данные не открыты"));
    });

    auto* tools = addToolBar(U("Инструменты"));
    tools->setObjectName(QStringLiteral("ToolBarTools"));
    FBars << tools;
    QAction* dup = add(tools, "Продублировать строку", "BtnDuplicate", {}, [this] {
        if (!IsOpened() || IsEmpty()) CreateHintW(U("Данные не открыты и пусты"));
    });
    (void)dup;
    add(tools, "Удалить", "BtnDeleteRows", {}, [this] {
        if (!IsOpened() || IsEmpty()) CreateHintW(U("Данные не открыты и пусты"));
    });
    add(tools, "Снять распределение со строки (выделенных строк)", "BtnClearCards", {}, [] {});
    add(tools, "Перейти на шапку", "BtnHeader", QKeySequence(Qt::CTRL | Qt::Key_D), [this] { DateEdit->setFocus(); });
    BtnCash = add(tools, "Оформить розничный чек", "BtnCash", {}, [this] { GenerateCash(true); });
    BtnInvoice = add(tools, "Оформить накладную по данной заявке", "BtnInvoice", {}, [this] { GenerateInvoice(true); });
    QAction* f12 = add(tools, "Выбор карточки для выделенной позиции вручную", "BtnCardManual", QKeySequence(Qt::Key_F12), [] {});
    QAction* f8 = add(tools, "Автоматически распределить по карточкам БЕЗ УЧЕТА производителей", "BtnAutoCards",
                      QKeySequence(Qt::Key_F8), [] {});
    QAction* f7 = add(tools, "Автоматически распределить по карточкам с учетом производителей", "BtnAutoCardsProducers",
                      QKeySequence(Qt::Key_F7), [] {});
    QAction* f6 = add(tools, "Вызвать список товаров", "BtnGoods", QKeySequence(Qt::Key_F6), [] {});
    // Writing requests, their distribution and the documents made of them
    // are not part of this version: the commands say so instead of seeming to work.
    NotBuilt = {BtnSave, BtnNew, BtnCash, BtnInvoice, f12, f8, f7, f6};
    for (QAction* a : NotBuilt) {
        a->setEnabled(false);
        a->setToolTip(U(kNotBuilt));
    }

    auto* menus = addToolBar(U("Меню"));
    menus->setObjectName(QStringLiteral("ToolBarMenus"));
    FBars << menus;
    auto* sortMenu = new QMenu(U("Сортировка.."), this);
    sortMenu->setObjectName(QStringLiteral("MenuSort"));
    const char* const sorts[] = {"Без сортировки", "По коду", "По наименованию"};
    // The position in this array is the sort index understood by SetSortedIndex: 1 is the code, 2
    // the name, 0 no sorting. It is also what the destructor saves. The lambda has to capture i by
    // value, as it runs long after the loop.
    for (int i = 0; i < 3; ++i) sortMenu->addAction(U(sorts[i]), this, [this, i] { SetSortedIndex(i); });
    menus->addAction(sortMenu->menuAction());
    auto* marks = new QMenu(U("Работа с отмеченными"), this);
    marks->addAction(U("Выделить все"), this, [this] { FSelection->SetSelectionAll(stAll); });
    marks->addAction(U("Обратить выделение"), this, [this] { FSelection->SetSelectionAll(stInvert); });
    marks->addAction(U("Отметить позицию"), this, [this] { FSelection->InvertCurrent(); });
    marks->addAction(U("Снять все отметки"), this, [this] { FSelection->Clear(); });
    menus->addAction(marks->menuAction());

    PopupMenuToolBars = new QMenu(this);
    PopupMenuToolBars->setObjectName(QStringLiteral("PopupMenuToolBars"));
    // The menu is filled anew each time it is about to show, so its ticks match bars that were
    // shown or hidden in the meantime.
    connect(PopupMenuToolBars, &QMenu::aboutToShow, this, [this] { FillToolBarsMenu(); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenuToolBars->popup(mapToGlobal(p)); });
}

// Offers the bars of FBars by title, leaving out disabled ones. The items are made afresh after
// clear(), and each changes its bar on triggered, a user's click, so setting the tick here moves
// nothing.
void TPreqIncomeForm::FillToolBarsMenu()
{
    PopupMenuToolBars->clear();
    for (QToolBar* bar : std::as_const(FBars)) {
        if (!bar->isEnabled()) continue;
        QAction* a = PopupMenuToolBars->addAction(bar->windowTitle());
        a->setCheckable(true);
        a->setChecked(bar->isVisible());
        connect(a, &QAction::triggered, bar, [bar](bool on) { bar->setVisible(on); });
    }
}

// Stores the id, and opens at once only for a real one; 0 changes the id and leaves the window as
// it is.
void TPreqIncomeForm::SetActiveID(int64_t Value)
{
    FActiveID = Value;
    if (Value != 0) Open();
}

void TPreqIncomeForm::Open()
{
    try {
        // Loading a request's rows is not part of this version.
        closeRows();
        SetNaklIsChanged(false);
        Grid->setFocus();
    } catch (const Exception& e) {
        CreateHintE(U("Возникла ошибка при открытии заявки!\rСообщение: ") + e.Message());
    }
}

// Asks only when rows are open and changed. Answer 5 is the cancel button and leaves everything as
// it was; other answers go on to close. The status is refreshed after Close because it depends on
// IsOpened: the box goes from "Просмотр" or "Изменение" to "Закрыта".
void TPreqIncomeForm::closeRows()
{
    if (IsOpened() && FnaklIsChanged) {
        const int r = Confirm(U("Сохранить изменения в заявке?"), U("Отменить"));
        if (r == 5) return;  // stays open
    }
    if (TaThis->Active()) TaThis->Close();
    SetNaklIsChanged(false);
}

bool TPreqIncomeForm::IsOpened() const { return TaThis->Active(); }
// A closed set counts as empty, and the test order keeps IsEmpty from being asked of an inactive
// set.
bool TPreqIncomeForm::IsEmpty() const { return !TaThis->Active() || TaThis->IsEmpty(); }
void TPreqIncomeForm::GenerateCash(bool) {}
void TPreqIncomeForm::GenerateInvoice(bool) {}

// The one place that sets the changed flag, so that flag, status box and colour cannot drift
// apart. Closed rows give index 0 whatever Value says; open rows give 1 when unchanged and 2 when
// changed. The index picks both the item and the colour, so the two lists have to keep the same
// order.
void TPreqIncomeForm::SetNaklIsChanged(bool Value)
{
    FnaklIsChanged = Value;
    // Makes StatusPicked return at once while the box is being set from code.
    FInStatus = true;
    const int index = !IsOpened() ? 0 : (Value ? 2 : 1);
    StatusNaklad->setCurrentIndex(index);
    static const TColor colours[] = {clBlack, 0x008000, 0x0000FF};
    QPalette p = StatusNaklad->palette();
    p.setColor(QPalette::ButtonText, ToQColor(colours[index]));
    p.setColor(QPalette::Text, ToQColor(colours[index]));
    StatusNaklad->setPalette(p);
    FInStatus = false;
}

// Turns a pick in the status box into the matching button. With closed rows, items 1 and 2 press
// "open", and picking "closed" only redraws the real state. With open rows, 0 presses "close", and
// 1 presses "save" if there are changes and the button is enabled.
void TPreqIncomeForm::StatusPicked(int Index)
{
    if (FInStatus) return;
    if (!IsOpened()) {
        if (Index == 1 || Index == 2) BtnOpen->trigger();
        else SetNaklIsChanged(FnaklIsChanged);
        return;
    }
    if (Index == 0) BtnClose->trigger();
    else if (Index == 1 && FnaklIsChanged && BtnSave->isEnabled()) BtnSave->trigger();
}

// The choice is remembered even while the rows are closed, which is what the destructor saves, but
// the index is set only on an active table.
void TPreqIncomeForm::SetSortedIndex(int Value)
{
    FSortedIndex = Value;
    if (!TaThis->Active()) return;
    TaThis->SetIndexFieldNames(Value == 1 ? QStringLiteral("CODE") : Value == 2 ? QStringLiteral("NAME") : QString());
}

// Serves both the due date and the execution date. With rows open it marks the request as changed,
// then derives the day count: a document of 1 March due on 15 March gives 14, and an empty due
// date gives 0.
void TPreqIncomeForm::SrokChanged()
{
    if (IsOpened()) SetNaklIsChanged(true);
    const TDateTime srok = SROKEdit->Value(), doc = DateEdit->Value();
    const int days = srok == 0 ? 0 : int(std::lround(DateOf(srok) - DateOf(doc)));
    if (SrokEditDays->value() != days) {
        // Without the blocker the new count would call SrokDaysChanged and write the date back.
        // That matters beyond 3650 days, where the spin box cuts the number off: the date then
        // keeps its true value instead of being cut as well.
        const QSignalBlocker b(SrokEditDays);
        SrokEditDays->setValue(days);
    }
}

void TPreqIncomeForm::SrokDaysChanged()
{
    const int days = SrokEditDays->value();
    // Zero also stands for "no due date", so it must not create one; the due date stays as it is.
    if (days == 0) return;
    const TDateTime want = DateOf(DateEdit->Value()) + days;
    // Adds the days to the document date: 1 March and 14 give 15 March. Setting the date calls
    // SrokChanged, which arrives at 14 again, finds the box already showing it and stops.
    if (SROKEdit->Value() != want) SROKEdit->SetValue(want);
}

void TPreqIncomeForm::DatePicked(TDateTime Picked)
{
    (void)Picked;
    // A request is dated today: a pick while the box holds another day is refused.
    if (DateOf(DateEdit->Value()) != Date()) DateEdit->SetValue(Date());
}

void TPreqIncomeForm::keyPressEvent(QKeyEvent* e)
{
    // Delete pressed in the grid with rows present is swallowed here, so it reaches neither the
    // base window nor its parent. Other keys, and Delete elsewhere, go the usual way.
    if (e->key() == Qt::Key_Delete && Grid->hasFocus() && IsOpened() && !IsEmpty()) {
        e->accept();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

// Answer 5 means cancel, as in closeRows. Ignoring the event keeps the window alive; any other
// answer lets the base class accept the close, after which the window deletes itself.
void TPreqIncomeForm::closeEvent(QCloseEvent* e)
{
    if (IsOpened() && FnaklIsChanged && Confirm(U("Сохранить изменения в документе?"), QString()) == 5) {
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}
