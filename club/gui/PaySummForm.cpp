/*
 * Shows payments received from or made to organisations, as a list of days above a list of single
 * payments. Filter collects the criteria, Open turns them into a query run by a thread, and
 * LoadFinished takes over the thread's two tables and puts them in the grids. From there a scroll
 * in the days narrows the payments through FollowDay, and a scroll in the payments passes the row
 * on through FollowPayment. FUpdatingGrid is raised while the code itself moves or swaps the
 * tables, so those scrolls are not taken for the user's.
 */
#include "club/gui/PaySummForm.h"

#include "club/MoneyCard.h"
#include "club/gui/MoneyOrgCardForm.h"
#include "club/gui/SeeOplatForms.h"
#include "cash/gui/CashForm.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Timing.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/SmallComponents.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/gui/OutSummaryGoodsForm.h"
#include "goods/gui/GridColumns.h"
#include "goods/gui/ListThread.h"
#include "gridviews/IDArray.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefTreeFollow.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include "club/gui/ClubGuiHelpers.h"

namespace {
// Names the form to the thread and the timing log; passed through ClubGuiSec it is also the
// registered form name and the settings section, so changing it loses the saved settings.
const char* const kPaySummFormClass = "TPaySummForm";
QString S(const char* Text) { return QString::fromUtf8(Text); }
const char* const kRightOutSummary = "REPORTS:OUTSUMMARYGOODS";

// An empty edit gives an invalid QDate, so callers can test isValid instead of comparing with a
// zero date.
QDate DateOf(const TEmptyDateEdit* E) { return E->IsEmpty() ? QDate() : DateTimeToQDate(E->Value()); }

// The grid's columns: the named ones first, in order, with their titles and
// widths; the others hidden.
void LayColumns(TznDBGrid* G, const TGridColumnTitles& Cols, std::initializer_list<int> Widths)
{
    LayGridColumns(G, Cols, nullptr);
    int i = 0;
    // Widths pair with Cols by position, so both lists need the same order, and Widths must not be
    // longer than the grid's columns. With four titles, columns 0 to 3 are sized and shown and
    // those from 4 on are hidden.
    for (int w : Widths) G->Columns()[i++]->SetWidth(w);
    for (i = 0; i < G->Columns().Count(); ++i) G->Columns()[i]->SetVisible(i < int(Cols.size()));
}
}  // namespace

// Builds the filter pages and the data page, then restores the saved choices. SetPO runs near the
// end because it builds the organisation tree, which needs EditPO, FOrgRef and FOrgsLayout in
// place.
TPaySummForm::TPaySummForm(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(ClubGuiSec(kPaySummFormClass));
    // Closing the window destroys it, so the settings are saved in the destructor and Open has to
    // allow for the window going away while it waits.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(S("Выплаты"));
    resize(1000, 640);
    RunReport = [](TRepoManager& M) { M.Execute(0); };
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    lay->addWidget(bar);
    auto button = [&](QAction*& A, const char* Name, const char* Caption, const char* Hint, auto Run) {
        A = bar->addAction(S(Caption), this, Run);
        A->setObjectName(QString::fromLatin1(Name));
        A->setToolTip(S(Hint));
    };
    button(SpButtonRefresh, "SpButtonRefresh", "Открыть", "Открыть / Обновить", [this] { Open(false); });
    button(SpButtonKart, "SpButtonKart", "Карточка", "Карточка контрагента", [this] { ShowMoneyCard(); });
    button(SpButtonOutSummary, "SpButtonOutSummary", "Ведомость", "Ведомость реализации по контрагенту (по датам оплаты)",
           [this] { ShowSalesStatement(false); });
    button(SpButtonSeeOplatNaklads, "SpButtonSeeOplatNaklads", "Накладные", "Список оплачиваемых накладных",
           [this] { ShowPaidDocuments(); });
    button(SpButtonPrint, "SpButtonPrint", "Печать", "Печать", [this] { Print(); });
    bar->addSeparator();
    button(SpButtonOneDay, "SpButtonOneDay", "Выбранный день", "Выбранный день", [this] { FollowDay(); });
    button(SpButtonAllDays, "SpButtonAllDays", "Все дни", "Все дни", [this] { FollowDay(); });
    auto* group = new QActionGroup(this);
    // The group makes the two exclusive. Both run the same FollowDay, which looks at which one is
    // checked; the setChecked below does not fire triggered, so restoring the choice does not run
    // it.
    for (QAction* a : {SpButtonOneDay, SpButtonAllDays}) {
        a->setCheckable(true);
        group->addAction(a);
    }

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    lay->addWidget(Pages, 1);

    // "Общие"
    PageCommon = new QWidget(Pages);
    auto* common = new QFormLayout(PageCommon);
    EditMinData = new TEmptyDateEdit(PageCommon);
    EditMinData->setObjectName(QStringLiteral("EditMinData"));
    EditMaxData = new TEmptyDateEdit(PageCommon);
    EditMaxData->setObjectName(QStringLiteral("EditMaxData"));
    auto* dates = new QHBoxLayout;
    dates->addWidget(EditMinData);
    dates->addWidget(EditMaxData);
    dates->addStretch(1);
    common->addRow(S("- диапазон дат"), dates);
    EditType_Doc = new QComboBox(PageCommon);
    EditType_Doc->setObjectName(QStringLiteral("EditType_Doc"));
    // The blank entry takes index 0, the value Filter also uses when nothing is selected, so the
    // payment types start at 1.
    EditType_Doc->addItem(QString());
    if (DM()) {
        try {
            EditType_Doc->addItems(PaySummPaymentTypes(DM()->Statements()));
        } catch (const Exception& e) {
            CreateHintE(e.Message(), S("Ошибка при открытии выплат"));
        }
    }
    common->addRow(S("- тип оплаты"), EditType_Doc);
    EditPayStorage = new TznComboEdit(PageCommon);
    EditPayStorage->setObjectName(QStringLiteral("EditPayStorage"));
    FStorageRef = InitComboEdit(EditPayStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    common->addRow(S("- внутреннее предприятие в оплатах"), EditPayStorage);
    EditPO = new QComboBox(PageCommon);
    EditPO->setObjectName(QStringLiteral("EditPO"));
    EditPO->addItems({S("Входящие выплаты"), S("Исходящие выплаты")});
    common->addRow(S("- тип операций"), EditPO);
    Pages->addTab(PageCommon, S("Общие"));

    // "Контрагенты"
    PageOrgs = new QWidget(Pages);
    FOrgsLayout = new QVBoxLayout(PageOrgs);
    EditOrg = new TznComboEdit(PageOrgs);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    EditOrg->setToolTip(S("Фильтрация по контрагенту"));
    FOrgRef = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject);
    FOrgsLayout->addWidget(EditOrg);
    Pages->addTab(PageOrgs, S("Контрагенты"));

    // "Группы контрагентов"
    PageGroups = new QWidget(Pages);
    ListOrgGroups = new QTreeWidget(PageGroups);
    ListOrgGroups->setObjectName(QStringLiteral("ListOrgGroups"));
    ListOrgGroups->setHeaderHidden(true);
    (new QVBoxLayout(PageGroups))->addWidget(ListOrgGroups);
    Pages->addTab(PageGroups, S("Группы контрагентов"));
    FOrgGroupsHelper = new TTreeViewHelperORGGroups(ListOrgGroups);
    FOrgGroupsHelper->FUseNull = true;
    FOrgGroupsHelper->SetSettingsName(QStringLiteral("TreeViewHelper.") + ClubGuiSec(kPaySummFormClass) + QStringLiteral(".ListOrgGroups"));
    try {
        FOrgGroupsHelper->GenerateList();
        FOrgGroupsHelper->RestoreCheckedList();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), S("Ошибка при открытии выплат"));
    }

    // "Данные"
    PageData = new QWidget(Pages);
    auto* data = new QVBoxLayout(PageData);
    Splitter = new QSplitter(Qt::Vertical, PageData);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Grid1 = new TznDBGrid(Splitter);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->SetReadOnly(true);
    Grid2 = new TznDBGrid(Splitter);
    Grid2->setObjectName(QStringLiteral("Grid2"));
    Grid2->SetReadOnly(true);
    data->addWidget(Splitter, 1);
    auto* total = new QHBoxLayout;
    total->addWidget(new QLabel(S("Всего:"), PageData));
    Labsumma = new TZNCurrencyLabel(PageData);
    Labsumma->setObjectName(QStringLiteral("Labsumma"));
    Labsumma->SetDisplayFormat(QStringLiteral(",0.00"));
    total->addWidget(Labsumma);
    total->addStretch(1);
    data->addLayout(total);
    Pages->addTab(PageData, S("Данные"));

    // Sundays red, Mondays bold in the weekday column.
    Grid1->OnGetCellParams = [this](TznDBGrid*, TField* F, TCellFont& Font, TColor&, bool) {
        if (!F || !FDays || !FDays->Active() || FDays->IsEmpty()) return;
        if (F->FieldName().compare(QLatin1String("DATE_DAY_NAME"), Qt::CaseInsensitive) != 0) return;
        // Uses the date of the current FDays record, so the weekday does not depend on the cell's
        // text. Qt counts Monday as 1 and Sunday as 7.
        const QDate d = CurrentDay();
        if (d.dayOfWeek() == 7) Font.Color = clRed;
        if (d.dayOfWeek() == 1) Font.Font.setBold(true);
    };
    Grid2->OnGetCellParams = [](TznDBGrid*, TField* F, TCellFont& Font, TColor&, bool) {
        if (F && F->FieldName().compare(QLatin1String("SUMMARY"), Qt::CaseInsensitive) == 0) Font.Font.setBold(true);
    };
    ItemDaySummary = new QAction(S("Ведомость реализации за данный день (по факту оплаты)"), this);
    ItemDaySummary->setObjectName(QStringLiteral("ItemDaySummary"));
    connect(ItemDaySummary, &QAction::triggered, this, [this] { ShowSalesStatement(true); });
    Grid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    Grid1->addAction(ItemDaySummary);
    ItemKart = new QAction(S("Картотека покупателя"), this);
    ItemKart->setObjectName(QStringLiteral("ItemKart"));
    connect(ItemKart, &QAction::triggered, this, [this] { ShowMoneyCard(); });
    ItemSeeOplatNaklads = new QAction(S("Какие накладные оплачены?"), this);
    ItemSeeOplatNaklads->setObjectName(QStringLiteral("ItemSeeOplatNaklads"));
    connect(ItemSeeOplatNaklads, &QAction::triggered, this, [this] { ShowPaidDocuments(); });
    Grid2->setContextMenuPolicy(Qt::ActionsContextMenu);
    Grid2->addActions({ItemKart, ItemSeeOplatNaklads});

    // The period starts on the first day of the month of today less 30 days.
    const QDate back = QDate::currentDate().addDays(-30);
    // For example, on 15 March going back 30 days lands in mid-February, so the period starts on 1
    // February; on 31 March it lands on 1 March, and the period starts in the current month.
    EditMinData->SetValue(QDateToDateTime(QDate(back.year(), back.month(), 1)));
    EditMaxData->SetValue(0);

    int po = 0;
    bool oneDay = true;
    if (TAppIniFile* ini = AppIniFile()) {
        oneDay = ini->ReadBool(ClubGuiSec(kPaySummFormClass), QStringLiteral("FilterOneDay"), true);
        po = ini->ReadInteger(ClubGuiSec(kPaySummFormClass), QStringLiteral("IsPostInfo1"), 0);
        const int split = ini->ReadInteger(ClubGuiSec(kPaySummFormClass), QStringLiteral("Splitter"), 0);
        // Only a saved height of 80 or more is used; the default 0 keeps the splitter's own sizes.
        // The lower pane gets the rest of 600 but at least 100: 200 gives 200 and 400, 550 gives
        // 550 and 100.
        if (split >= 80) Splitter->setSizes({split, std::max(100, 600 - split)});
    }
    (oneDay ? SpButtonOneDay : SpButtonAllDays)->setChecked(true);
    EditPO->setCurrentIndex(po == 1 ? 1 : 0);
    // Called directly because setting index 0 on a combo already at 0 emits nothing, and the tree
    // would not be built. The signal is connected afterwards, so a restored 1 does not build it
    // twice.
    SetPO(EditPO->currentIndex());
    connect(EditPO, &QComboBox::currentIndexChanged, this, [this](int I) { SetPO(I); });
    Pages->setCurrentWidget(PageCommon);
    UpdateButtons();
}

TPaySummForm::~TPaySummForm()
{
    StopDBThread(FThread);
    if (TAppIniFile* ini = AppIniFile()) {
        // An exception leaving a destructor ends the program, so a failed settings write is
        // dropped.
        try {
            ini->WriteBool(ClubGuiSec(kPaySummFormClass), QStringLiteral("FilterOneDay"), SpButtonOneDay->isChecked());
            ini->WriteInteger(ClubGuiSec(kPaySummFormClass), QStringLiteral("IsPostInfo1"), EditPO->currentIndex());
            const QList<int> sizes = Splitter->sizes();
            if (!sizes.isEmpty()) ini->WriteInteger(ClubGuiSec(kPaySummFormClass), QStringLiteral("Splitter"), sizes.first());
            if (FOrgsHelper) FOrgsHelper->SaveCheckedList();
            if (FOrgGroupsHelper) FOrgGroupsHelper->SaveCheckedList();
        } catch (const Exception&) {
        }
    }
    // The grids are child widgets and outlive the FDays and FPayments members, so they must
    // release the tables before those are freed.
    Grid1->SetDataSet(nullptr);
    Grid2->SetDataSet(nullptr);
}

// Replaces the organisation tree with one for the chosen direction: suppliers for index 1, clients
// otherwise. Checks of the old tree are saved before it is deleted, and the new one restores its
// own.
void TPaySummForm::MakeOrgsTree()
{
    // The tree goes with its helper and the connections that follow EditOrg.
    if (ListOrgs) {
        if (FOrgsHelper) FOrgsHelper->SaveCheckedList();
        FOrgsHelper = nullptr;
        delete ListOrgs;
        ListOrgs = nullptr;
    }
    // The old handler would still refer to the deleted tree; FollowRefAndTree at the end ties
    // EditOrg to the new one.
    FOrgRef->OnSetID = nullptr;
    ListOrgs = new QTreeWidget(PageOrgs);
    ListOrgs->setObjectName(QStringLiteral("ListOrgs"));
    ListOrgs->setHeaderHidden(true);
    FOrgsLayout->addWidget(ListOrgs, 1);
    const bool out = EditPO->currentIndex() == 1;
    FOrgsHelper = out ? static_cast<TTreeViewHelper*>(new TTreeViewHelperSuppliers(ListOrgs))
                      : static_cast<TTreeViewHelper*>(new TTreeViewHelperClients(ListOrgs));
    // Separate names keep the checks of suppliers and clients apart, so switching the direction
    // does not overwrite one set with the other.
    FOrgsHelper->SetSettingsName(QStringLiteral("TreeViewHelper.") + ClubGuiSec(kPaySummFormClass) +
                                 (out ? QStringLiteral(".ListSuppliers") : QStringLiteral(".ListClients")));
    try {
        FOrgsHelper->GenerateList();
        FOrgsHelper->RestoreCheckedList();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), S("Ошибка при открытии выплат"));
    }
    FollowRefAndTree(this, FOrgRef, FOrgsHelper, &FSyncing);
}

// Sets the direction from code or from the combo's signal. A different index goes to the combo
// first, and the title and tree are then done once, by the call that the signal makes.
void TPaySummForm::SetPO(int Index)
{
    if (EditPO->currentIndex() != Index) {
        EditPO->setCurrentIndex(Index);  // comes back here through the signal
        return;
    }
    setWindowTitle(Index == 1 ? S("Выплаты поставщикам") : S("Выплаты покупателей"));
    MakeOrgsTree();
}

bool TPaySummForm::IsOpened() { return FDays && FDays->Active() && FPayments && FPayments->Active(); }

TPaySummFilter TPaySummForm::Filter() const
{
    TPaySummFilter f;
    f.MinDate = DateOf(EditMinData);
    f.MaxDate = DateOf(EditMaxData);
    f.TypeIndex = EditType_Doc->currentIndex() < 0 ? 0 : EditType_Doc->currentIndex();
    f.PO = EditPO->currentIndex() == 1 ? 1 : 0;
    // A chosen reference element wins over typed text: the name is passed on only when there is no
    // ID. The organisation below follows the same rule.
    f.IdStorage = FStorageRef->IDInt();
    if (f.IdStorage == 0) f.NameStorage = EditPayStorage->text().trimmed();
    f.IdOrg = FOrgRef->IDInt();
    if (f.IdOrg == 0) f.NameOrg = EditOrg->text().trimmed();
    TIDArray ids;
    // A tree narrows the query only when it is partly checked: 3 of 10 gives a condition, while 0
    // or all 10 gives none.
    auto some = [](TTreeViewHelper* h) { return h && h->CheckedCount() > 0 && !h->CheckedAll(); };
    // The organisation tree counts only when EditOrg gives neither an ID nor text; the groups are
    // added in either case.
    if (f.IdOrg == 0 && f.NameOrg.isEmpty() && some(FOrgsHelper))
        f.OrgsCondition = FOrgsHelper->GenCheckedSQL(QStringLiteral("a.id_orgs"), &ids);
    if (some(FOrgGroupsHelper)) {
        f.OrgGroupsCondition = FOrgGroupsHelper->GenCheckedSQL(QStringLiteral("id_orgs_groups"), &ids);
        // The same checked groups give a condition for each of the two group columns. All the
        // conditions share ids, whose lists have to go along with the query text.
        f.OrgGroups1Condition = FOrgGroupsHelper->GenCheckedSQL(QStringLiteral("id_orgs_groups1"), &ids);
    }
    f.IDArr = ids.Lists;
    return f;
}

void TPaySummForm::Open(bool WaitFor)
{
    if (FThread) return;
    // The viewing lock raises an earlier start.
    if (DM()) {
        const TDateTime was = EditMinData->Value();
        const TDateTime now = TDMLookups(DM()).CorrectMinDateSeeDoc(was);
        // The corrected date is written into the edit, so Filter below picks it up and the user
        // sees the period that is really queried. A result of 1 or less is not taken as a date.
        if (now != was && now > 1) EditMinData->SetValue(now);
    }
    TPaySummThread* th = nullptr;
    try {
        const TPaySummFilter f = Filter();
        const TPaySummQuery q = BuildPaySummSQL(f);
        th = new TPaySummThread;
        th->AddSQL(q.Text);
        for (const auto& p : q.Params) th->SetParam(p.first, p.second);
        th->IDArr = f.IDArr;
    } catch (const Exception& e) {
        delete th;
        CreateHintE(e.Message(), S("Ошибка при генерации запроса по выплатам контрагентов"));
        return;
    }
    DisableListControls(this);
    // The grids let go of the tables before they are freed, with the flag raised so that no scroll
    // handler works on a half-cleared window. UpdateButtons then finds neither day nor payment and
    // turns the commands off.
    FUpdatingGrid = true;
    Grid1->SetDataSet(nullptr);
    Grid2->SetDataSet(nullptr);
    FDays.reset();
    FPayments.reset();
    FUpdatingGrid = false;
    FTotal = Currency();
    Labsumma->SetValue(0);
    UpdateButtons();
    FStartTC = int64_t(GetTickCount64());
    FThread = th;
    StartListThread(this, th, th->CDSDetail.get(), S("Сбор данных"), kPaySummFormClass, &TPaySummForm::LoadFinished);
    if (WaitFor) {
        QPointer<TPaySummForm> self(this);
        while (self && self->FThread && !QCoreApplication::closingDown()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(5);
        }
    }
}

void TPaySummForm::LoadFinished(TPaySummThread* Th)
{
    FThread = nullptr;
    RestoreListControls(this);
    LogListThreadTime(kPaySummFormClass, FStartTC);
    try {
        const bool ok = !Th->Terminated() && !Th->FatalException() && Th->ExceptionMessage().isEmpty() && Th->CDS->Active() &&
                        Th->CDSDetail->Active();
        if (ok) {
            // The thread's tables become the window's.
            FDays = std::move(Th->CDS);
            // Ownership moves out of the thread, so the tables no longer depend on its lifetime
            // and belong to the window until the next Open.
            FPayments = std::move(Th->CDSDetail);
            FTotal = Th->Total;
            Labsumma->SetValue(FTotal.ToDouble());
            SetListDisplayFormats(FDays.get(), {}, QStringLiteral(",0.00;; "));
            SetListDisplayFormats(FPayments.get(), {}, QStringLiteral(",0.00;; "));
            FDays->First();
            FPayments->First();
            FUpdatingGrid = true;
            Grid1->SetDataSet(FDays.get());
            Grid2->SetDataSet(FPayments.get());
            FUpdatingGrid = false;
            LayColumns(Grid1, {{"DATE_DOC", "ДАТА"}, {"CNT", "Кол-во"}, {"DATE_DAY_NAME", "День недели"}, {"SUMMARY", "Сумма"}},
                       {90, 60, 110, 110});
            LayColumns(Grid2, {{"DATE_DOC", "Дата"},
                               {"SUMMARY", "Сумма"},
                               {"NAME_ORG", "Контрагент"},
                               {"ID_ORGS", "К-агент"},
                               {"ID_STORAGE", "Склад"},
                               {"COMMENTS", "Комментарии"},
                               {"TYPE_DOC_NAME", "Тип документа"},
                               {"NAME_STORAGE", "Наименование склада"}},
                       {80, 100, 230, 70, 60, 200, 140, 160});
            // Assigned after the tables are positioned and attached, so that loading starts no
            // follow-ups. The single FollowDay call then applies the day filter and updates the
            // buttons and the companion list.
            FDays->AfterScroll = [this](TDataSet&) { FollowDay(); };
            FPayments->AfterScroll = [this](TDataSet&) { FollowPayment(); };
            FollowDay();
            Pages->setCurrentWidget(PageData);
        }
    } catch (const Exception& e) {
        FDays.reset();
        FPayments.reset();
        CreateHintE(e.Message(), S("Ошибка при завершении запроса по выплатам"));
    }
    UpdateButtons();
}

QDate TPaySummForm::CurrentDay() const
{
    // No table, a closed or empty one, and a null date all end as an invalid QDate, which is how
    // the callers learn there is no day.
    if (!FDays || !FDays->Active() || FDays->IsEmpty()) return QDate();
    TField* f = FDays->FieldByName(QStringLiteral("DATE_DOC"));
    return f->IsNull() ? QDate() : DateTimeToQDate(f->AsDateTime());
}

// Callers test this before reading fields of the current payment, so null, closed and empty tables
// are all ruled out here.
bool TPaySummForm::HasPayment() const { return FPayments && FPayments->Active() && !FPayments->IsEmpty(); }

void TPaySummForm::UpdateButtons()
{
    const bool day = CurrentDay().isValid();
    const bool pay = HasPayment();
    const bool card = !KartLocked && pay && CheckAccessRight(QString::fromLatin1(kRightMoneyCard));
    SpButtonKart->setEnabled(card);
    ItemKart->setEnabled(card);
    SpButtonOutSummary->setEnabled(pay && CheckAccessRight(QString::fromLatin1(kRightOutSummary)));
    ItemDaySummary->setEnabled(day);
    SpButtonPrint->setEnabled(IsOpened());
    SpButtonSeeOplatNaklads->setEnabled(pay && SpButtonSeeOplatNaklads->isVisible());
    ItemSeeOplatNaklads->setEnabled(pay && ItemSeeOplatNaklads->isVisible());
}

void TPaySummForm::FollowDay()
{
    if (FUpdatingGrid) return;
    if (FPayments && FPayments->Active()) {
        // Filtering and First move the payments' cursor, and AfterScroll would call FollowPayment
        // for such moves. The flag holds that back, and the call at the end passes on the final
        // row once.
        FUpdatingGrid = true;
        const QDate d = CurrentDay();
        // Without a valid day, one-day mode shows all the loaded payments instead of an empty
        // list.
        if (SpButtonOneDay->isChecked() && d.isValid()) {
            FPayments->SetFilter(PaySummDayFilter(d));
            FPayments->SetFiltered(true);
        } else {
            FPayments->SetFiltered(false);
        }
        FPayments->First();
        FUpdatingGrid = false;
    }
    UpdateButtons();
    FollowPayment();
}

void TPaySummForm::FollowPayment()
{
    if (FUpdatingGrid || !HasPayment()) return;
    // Asks for the companion window with false, where ShowPaidDocuments uses true first; a null
    // result means there is nothing to feed.
    TSeeOplatListForm* f = SeeOplatNakladForm(false);
    if (!f) return;
    f->SetRow(FOrgRef->IDInt(), FPayments->FieldByName(QStringLiteral("ID"))->AsLargeInt(), EditPO->currentIndex() == 1 ? 100 : 200,
              FPayments->FieldByName(QStringLiteral("SUMMARY"))->AsCurrency().ToDouble());
    f->Open();
}

void TPaySummForm::ShowPaidDocuments()
{
    if (!HasPayment()) {
        CreateHintW(S("Данные не открыты"));
        return;
    }
    SeeOplatNakladForm(true);
    FollowPayment();
}

void TPaySummForm::ShowMoneyCard()
{
    if (!HasPayment()) {
        CreateHintW(S("Данные не открыты"));
        return;
    }
    if (!CheckAccessRight(QString::fromLatin1(kRightMoneyCard))) {
        CreateHintW(S("Запрос картотеки контрагента закрыт для данной группы пользователей"));
        return;
    }
    auto* card = dynamic_cast<TMoneyOrgCardForm*>(CreateProjectForm(QStringLiteral("TMoneyOrgCardForm")));
    if (!card) return;
    ApplyChildFormStyle(card);
    // The organisation comes from the current payment, not from the filter. Dates are copied only
    // where filled in, so an empty end leaves the card's own date, and the load starts last, when
    // all are set.
    card->SetOrgID(FPayments->FieldByName(QStringLiteral("ID_ORGS"))->AsLargeInt());
    const QDate min = DateOf(EditMinData), max = DateOf(EditMaxData);
    if (min.isValid()) card->EditMindate->setDate(min);
    if (max.isValid()) card->EditMaxDate->setDate(max);
    card->show();
    card->Open(0, -1, false);
}

// ForDay selects the source: true takes the day of the upper grid and sets no organisation, false
// takes the current payment's date and organisation.
void TPaySummForm::ShowSalesStatement(bool ForDay)
{
    const bool has = ForDay ? CurrentDay().isValid() : HasPayment();
    if (!has) {
        CreateHintW(S("Данные не открыты"));
        return;
    }
    if (!CheckAccessRight(QString::fromLatin1(kRightOutSummary))) {
        CreateHintW(S("Запрещена операция для данной группы пользователей"));
        return;
    }
    const QDate day = ForDay ? CurrentDay() : DateTimeToQDate(FPayments->FieldByName(QStringLiteral("DATE_DOC"))->AsDateTime());
    auto* f = dynamic_cast<TOutSummaryGoodsForm*>(CreateProjectForm(QStringLiteral("TOutSummaryGoodsForm")));
    if (!f) return;
    ApplyChildFormStyle(f);
    f->CheckOplat->setCurrentIndex(1);
    // Start and end are the same day, so a payment of 5 March opens a statement for 5 March alone.
    f->SetMinDate(QDateToDateTime(day));
    f->SetMaxDate(QDateToDateTime(day));
    if (!ForDay) {
        TznComboEdit* edit = EditPO->currentIndex() == 1 ? f->EditSupplier : f->EditOrg;
        // If the edit has no reference element the statement opens without an organisation set
        // here. The text is updated separately because the ID is set from code.
        if (auto* ref = edit->findChild<TznRefElement*>()) {
            ref->SetIDInt(FPayments->FieldByName(QStringLiteral("ID_ORGS"))->AsLargeInt());
            UpdateComboEditText(edit);
        }
    }
    f->show();
    f->Open();
}

void TPaySummForm::Print()
{
    if (!IsOpened()) {
        CreateHintW(S("Данные не открыты"));
        return;
    }
    TRepoManager rm(this);
    rm.GroupName = QStringLiteral("?");
    // Days are the main table and payments the detail, with whatever day filter FollowDay has left
    // on them.
    rm.DataSet = FDays.get();
    rm.SubDataSet = FPayments.get();
    // Reads the controls at the moment the manager asks for its variables, so the values are the
    // current filter fields, which may differ from those of the last Open.
    rm.OnNeedData = [this](TRepoManager* M) {
        auto set = [M](const char* Name, const Variant& V) { M->SetVariable(QString::fromLatin1(Name), V); };
        auto date = [](const TEmptyDateEdit* E) { return E->IsEmpty() ? Variant::Null() : Variant::FromDateTime(E->Value()); };
        set("VARID_ORG", Variant(FOrgRef->IDInt()));
        set("VARNAME_ORG", Variant(EditOrg->text()));
        set("VARORG_LIST", Variant(FOrgsHelper ? FOrgsHelper->GetCheckedIDsAsString() : QString()));
        set("VARORG_NAME_LIST", Variant(FOrgsHelper ? FOrgsHelper->GetCheckedNamesAsString() : QString()));
        set("VARORG_GROUP_LIST", Variant(FOrgGroupsHelper ? FOrgGroupsHelper->GetCheckedIDsAsString() : QString()));
        set("VARORG_GROUP_NAME_LIST", Variant(FOrgGroupsHelper ? FOrgGroupsHelper->GetCheckedNamesAsString() : QString()));
        set("VARMINDATE", date(EditMinData));
        set("VARMAXDATE", date(EditMaxData));
        set("VARDOC_TYPE", Variant(EditType_Doc->currentIndex()));
        set("VARDOC_TYPE_NAME", Variant(EditType_Doc->currentText()));
        set("VARPO", Variant(EditPO->currentIndex()));
        set("VARPO_NAME", Variant(EditPO->currentText()));
        set("VARID_STORAGE", Variant(FStorageRef->IDInt()));
        set("VARNAME_STORAGE", Variant(EditPayStorage->text()));
    };
    RunReport(rm);
}

void RegisterPaySummForms()
{
    RegisterPaySummRights();
    RegisterProjectForm(ClubGuiSec(kPaySummFormClass), [](QObject* o) -> QObject* { return new TPaySummForm(qobject_cast<QWidget*>(o)); });
    // The till's "Выплаты": today's incoming payments, loaded at once.
    SetCashActionHandler(QStringLiteral("ActionPaymentSummary"), [](TCashForm*) {
        auto* f = dynamic_cast<TPaySummForm*>(CreateProjectForm(ClubGuiSec(kPaySummFormClass)));
        if (!f) return;
        ApplyChildFormStyle(f);
        // The combo may have restored outgoing payments from the settings; setting 0 then sends
        // the signal and rebuilds the tree for clients before the combo is locked.
        f->EditPO->setCurrentIndex(0);
        f->EditPO->setEnabled(false);
        // Keeps the card off for this window: UpdateButtons runs again after each load and could
        // otherwise enable it.
        f->KartLocked = true;
        f->SpButtonKart->setEnabled(false);
        f->EditMinData->SetValue(QDateToDateTime(QDate::currentDate()));
        f->show();
        f->SpButtonRefresh->trigger();
    });
}
