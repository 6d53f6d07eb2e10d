/*
 * Runs a filtered list of quarantined incoming rows as a load cycle. The filter controls are
 * gathered into a TRowsBlockFilter, BuildRowsBlockSQL turns it into a query, and a TDBThread fills
 * a fresh FTable while the window's controls are disabled. RefreshFinished enables them again,
 * returns to the row that was current and gives the table to the grid. FRunning marks the time
 * between these two steps, and the grid has to let go of FTable before that table is replaced or
 * destroyed. Switching a block and printing work on the table already loaded.
 */
#include "docs_in/gui/InInvoicesRowsBlockForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Rational.h"
#include "core/Timing.h"
#include "core/gui/IniComponents.h"
#include "core/gui/MessageForms.h"
#include "db/DBThread.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/gui/BatchRowActions.h"
#include "goods/gui/GridColumns.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/RightRows.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"
#include "settings/UserProgram.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// One string serves as the object name, the registered form class and the label of the load and
// its timing log, so callers that open the window by name depend on it.
const char* const kInInvoicesRowsBlockFormClass = "TInInvoicesRowsBlockForm";
const char* const kRight = "REPORTS:ININVOICESROWSBLOCK";
const char* const kRightEdit = "REPORTS:ININVOICESROWSBLOCK:EDIT";

// The designed columns, in their order.
const TGridColumnTitles kInInvoicesRowsBlockFormColumns = {
    {"NAME", "Товар|Наименование"}, {"CODE_GOODS", "Товар|Симв.код"}, {"ID_GOODS", "Товар|Код"},
    {"QUANTITY_STRING", "Количество|Приход"}, {"BALANCE_STRING", "Количество|Остаток"},
    {"PRICE", "Цены|Прихода/учетная"}, {"PRICE_OUT", "Цены|Продажи"}, {"PRICE_IN", "Цены|Закупочная"},
    {"NAME_STORAGE", "Склад/торг.точка|Наименование"}, {"ID_STORAGE", "Склад/торг.точка|ID"},
    {"SERIA", "Карточка|Серия"}, {"BARCODE", "Карточка|Штрихкод"}, {"GTIN", "Карточка|GTIN"},
    {"SHELF_LIFE", "Карточка|Срок годности"}, {"REGDT", "Метки|Изменено"}, {"ISENABLED", "Метки|Заблокировано"},
    {"DATE_DOC", "Накладная|Дата"}, {"NUMBER_DOC", "Накладная|Номер"},
    {"NUMBER_DOC_ORGS", "Накладная|Номер накл.-поставщик"}, {"SUMMARY_PRICE", "Накладная|Сумма"},
};

// The position of an item is its meaning: Filter() passes currentIndex() on as a number, so
// inserting or reordering Items changes what the query receives.
QComboBox* inInvoicesRowsBlockFormCombo(QWidget* Parent, const char* Name, std::initializer_list<const char*> Items, int Index)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    for (const char* i : Items) c->addItem(QString::fromUtf8(i));
    c->setCurrentIndex(Index);
    return c;
}
}  // namespace

TInInvoicesRowsBlockForm::TInInvoicesRowsBlockForm(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(QString::fromLatin1(kInInvoicesRowsBlockFormClass));
    // Closing deletes the window, so it must be created with new and not used after it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Заблокированные для продажи приходы (карантин)"));
    // Only the answer 1 counts as yes. The function is a public field, so a caller can replace the
    // dialog.
    Confirm = [](const QString& Q) { return GetConfirm(Q) == 1; };
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    lay->addWidget(bar);
    ActionRefresh = bar->addAction(QStringLiteral("Открыть / Обновить"), this, [this] { SpButtonRefreshClick(); });
    ActionRefresh->setObjectName(QStringLiteral("SpButtonRefresh"));
    ActionChange = bar->addAction(QStringLiteral("Изм.статус"), this, [this] { ActionChangeExecute(); });
    ActionChange->setObjectName(QStringLiteral("ActionChange"));
    ActionChange->setToolTip(QStringLiteral("Изменить статус (вкл./выкл.)"));
    ActionChange->setShortcut(QKeySequence(Qt::Key_F2));
    ActionChange->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ActionChange->setEnabled(CheckAccessRight(QString::fromLatin1(kRightEdit)));
    // The shortcut context covers the widget that holds the action and its children. Adding the
    // action to the form itself makes F2 work from the filter page too, not just from the toolbar.
    addAction(ActionChange);
    ActionPrint = bar->addAction(QStringLiteral("Печать"), this, [this] { SpButtonPrintClick(); });
    ActionPrint->setObjectName(QStringLiteral("SpButtonPrint"));

    Pages = new QTabWidget(this);
    lay->addWidget(Pages, 1);
    Grid = new TznDBGrid(Pages);
    Grid->setObjectName(QStringLiteral("Grid"));
    auto* popup = new QMenu(Grid);
    // The menu shares the toolbar's QAction, so enabling or disabling it in setRunning covers both
    // places.
    popup->addAction(ActionChange);
    Grid->SetPopupMenu(popup);
    Pages->addTab(Grid, QStringLiteral("Данные"));

    auto* common = new QWidget(Pages);
    auto* fl = new QFormLayout(common);
    EditMinData = new TEmptyDateEdit(common);
    EditMinData->setObjectName(QStringLiteral("EditMinData"));
    EditMaxData = new TEmptyDateEdit(common);
    EditMaxData->setObjectName(QStringLiteral("EditMaxData"));
    fl->addRow(QStringLiteral("-период приходов"), EditMinData);
    fl->addRow(QString(), EditMaxData);
    EditStorage = new TznComboEdit(common);
    EditStorage->setObjectName(QStringLiteral("EditStorage"));
    fl->addRow(QStringLiteral("-склад (торг.точка)"), EditStorage);
    FStorageRef = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    EditStatus = inInvoicesRowsBlockFormCombo(common, "EditStatus", {"Все", "Заблокированные", "Блокировка снята"}, 1);
    fl->addRow(QStringLiteral("-статус"), EditStatus);
    EditBalances = inInvoicesRowsBlockFormCombo(common, "EditBalances", {"Все", "Непроданные"}, 0);
    fl->addRow(QStringLiteral("-остатки"), EditBalances);
    EditOrder = inInvoicesRowsBlockFormCombo(common, "EditOrder", {"Наименование", "Дата изменения статуса"}, 0);
    fl->addRow(QStringLiteral("-сортировка"), EditOrder);
    CheckFixMinDate = new QCheckBox(QStringLiteral("Запоминать минимальную дату"), common);
    CheckFixMinDate->setObjectName(QStringLiteral("CheckFixMinDate"));
    fl->addRow(QString(), CheckFixMinDate);
    Pages->addTab(common, QStringLiteral("Общие"));
    Pages->setCurrentIndex(1);

    if (TAppIniFile* ini = AppIniFile()) {
        try {
            ReadComponents(*ini, {EditOrder, EditStatus, EditBalances, CheckFixMinDate});
            // Must follow the read above, which restores the check box. A saved date is ignored
            // while the box is off, although the destructor writes the date in either case.
            if (CheckFixMinDate->isChecked()) ReadComponents(*ini, {EditMinData});
        } catch (const Exception&) {
            // A setting of another kind keeps the designed value.
        }
    }
    resize(1000, 560);
}

// Saves the filter settings for the next window. Exceptions are swallowed because one that left a
// destructor would end the program.
TInInvoicesRowsBlockForm::~TInInvoicesRowsBlockForm()
{
    if (TAppIniFile* ini = AppIniFile()) {
        try {
            Writecomponents(*ini, {EditOrder, EditStatus, EditBalances, CheckFixMinDate, EditMinData});
        } catch (const Exception&) {
        }
    }
    // FTable is a member and dies right after this body, while the grid is a child widget deleted
    // later by the QWidget base. Without the detach the grid would still point to a destroyed
    // table.
    Grid->SetDataSet(nullptr);
}

TClientDataSet* TInInvoicesRowsBlockForm::Table() const { return FTable && FTable->Active() ? FTable.get() : nullptr; }

TRowsBlockFilter TInInvoicesRowsBlockForm::Filter() const
{
    TRowsBlockFilter F;
    F.MinDate = EditMinData->Value();
    F.MaxDate = EditMaxData->Value();
    F.IDStorage = FStorageRef ? FStorageRef->IDInt() : 0;
    // A storage picked from the reference wins over typed text: id 17 leaves StorageText empty,
    // while id 0 with " Main " typed gives StorageText "Main".
    if (!F.IDStorage) F.StorageText = EditStorage->text().trimmed();
    F.Status = EditStatus->currentIndex();
    F.Balances = EditBalances->currentIndex();
    F.Order = EditOrder->currentIndex();
    F.Pow10AsDecimal = GetPow10AsDecimal();
    return F;
}

void TInInvoicesRowsBlockForm::setRunning(bool Value)
{
    FRunning = Value;
    for (QAction* a : {ActionRefresh, ActionPrint}) a->setEnabled(!Value);
    // Handled apart from the other two actions because the end of a load must not enable it for a
    // user without the edit right.
    ActionChange->setEnabled(!Value && CheckAccessRight(QString::fromLatin1(kRightEdit)));
    Pages->setEnabled(!Value);
}

void TInInvoicesRowsBlockForm::SpButtonRefreshClick()
{
    if (FRunning) return;
    // Read before the old table is dropped below; 0 means there is no row to return to.
    FLocateID = Table() && !FTable->IsEmpty() ? FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt() : 0;
    TJournalSQL Q;
    try {
        // Built while the old list is still in place, so a filter error leaves the shown rows
        // untouched.
        Q = BuildRowsBlockSQL(Filter());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по заблокированным партиям"));
        return;
    }
    auto* th = new TDBThread(true, enUIB);
    th->AddSQL(Q.Text());
    for (auto it = Q.Params.cbegin(); it != Q.Params.cend(); ++it) th->SetParam(it.key(), it.value());
    // The grid lets go first, because the next line destroys the table it was showing.
    Grid->SetDataSet(nullptr);
    FTable.reset(new TClientDataSet);
    FStartTC = int64_t(GetTickCount64());
    setRunning(true);
    // The thread works on a raw pointer to FTable, so the table must not be replaced until
    // RefreshFinished; the FRunning check at the top keeps a second refresh from doing it.
    StartListThread(this, th, FTable.get(), QStringLiteral("Сбор данных.."), kInInvoicesRowsBlockFormClass,
                    &TInInvoicesRowsBlockForm::RefreshFinished);
}

void TInInvoicesRowsBlockForm::RefreshFinished(TDBThread* Th)
{
    // Comes first so that each way out below, failure included, leaves the window usable.
    setRunning(false);
    LogListThreadTime(kInInvoicesRowsBlockFormClass, FStartTC);
    try {
        // An error, a stop by the user and a table that did not open end alike: the table is
        // closed, Table() returns null, and the filter page stays in front.
        if (!Th->ExceptionMessage().isEmpty() || Th->CheckProgressStopping() || !FTable || !FTable->Active()) {
            if (FTable) FTable->Close();
            return;
        }
        SetListDisplayFormats(FTable.get(), {{"ISENABLED", "V; ; ;"}}, QStringLiteral(",0.00"));
        for (int i = 0; i < FTable->FieldCount(); ++i) {
            TField* f = FTable->Fields(i);
            // Runs after the general formats to override them for numeric sums. Text fields are
            // skipped because a number format does not apply to them.
            if (f->FieldName().toUpper().contains(QLatin1String("SUMMARY")) && f->DataType() != ftString)
                f->DisplayFormat = QStringLiteral(",0.00");
        }
        FTable->First();
        // First() above gives the starting position; the saved row is then looked up before the
        // grid is attached.
        if (FLocateID) FTable->Locate(QStringLiteral("ID"), Variant(FLocateID));
        Grid->SetDataSet(FTable.get());
        LayGridColumns(Grid, kInInvoicesRowsBlockFormColumns, "NAME");
        Pages->setCurrentIndex(0);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Завершение запроса"));
    }
}

void TInInvoicesRowsBlockForm::ActionChangeExecute()
{
    if (FRunning || !CheckAccessRight(QString::fromLatin1(kRightEdit))) return;
    if (!Table()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    if (FTable->IsEmpty()) {
        CreateHint(QStringLiteral("Таблица пуста"));
        return;
    }
    ToggleInInvoicesRowBlock(FTable.get(), Confirm);
}

void TInInvoicesRowsBlockForm::SpButtonPrintClick()
{
    // Only an open table is required, so a list that loaded with no rows can still be printed,
    // unlike the block switch.
    if (!Table()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    TRepoManager rm(this);
    rm.GroupName = QStringLiteral("Карантин");
    rm.DataSet = FTable.get();
    rm.Execute(0);
}

void RegisterInInvoicesRowsBlockForm()
{
    static const TRightRow rights[] = {
        {kRight, "Реестр заблокированных при продаже приходов (Карантин)",
         "Доступ к реестру \"Заблокированные при продаже приходов (Карантин)\""},
        {kRightEdit, "Редактирование", "Доступ к переключению блокировок продаж для приходов"},
    };
    RegisterRightRows(rights);
    RegisterProjectForm(
        QString::fromLatin1(kInInvoicesRowsBlockFormClass),
        [](QObject* owner) -> QObject* {
            // The right is checked inside the factory, so each caller that creates the window by
            // name passes through it and must expect a null result.
            if (!CheckAccessRight(QString::fromLatin1(kRight))) {
                CurrentUser().ShowWarning();
                return nullptr;
            }
            return new TInInvoicesRowsBlockForm(qobject_cast<QWidget*>(owner));
        },
        QString::fromLatin1(kRight));
}
