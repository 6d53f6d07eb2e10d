/*
 * Builds a cash totals window: filters and detail switches on top, a result grid in the middle and
 * a panel of totals below. Open turns the inputs into one SQL query and runs it in a background
 * thread; summaryQueryDone then fills the panel from the result, sorts and formats it and attaches
 * it to the grid. The two share m_thread, non-null while a query runs, and m_result, the data set
 * that sorting, printing and the receipt order also read, so these need a finished Open. Detail
 * and reason check boxes are matched to their meaning by position alone, so the parallel lists
 * must keep one order. The last function registers the form class and the receipt window's
 * shortcut to it.
 */
#include "cash/gui/RosnSummaryForm.h"

#include "cash/PrihOrd.h"
#include "cash/RosnSummary.h"
#include "cash/gui/CashForm.h"
#include "cash/gui/PrihOrdForm.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "core/DataSetUtils.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/MathUtils.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "db/DBThread.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefElementUsers.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/UserProgram.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimeEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Does double duty: the section of the local settings, and the name put on the saved SQL and the
// timing log line. Changing it makes the form lose the choices users have stored.
const char* const kRosnSummaryFormSection = "TShowRosnSummaryForm";
const char* const kOtherUsers = "УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:OTHERUSERS";

// Key is the name the box's state is stored under in the local settings. Renaming one silently
// resets that box to unticked, the default used when reading.
struct Detail {
    const char* Caption;
    const char* Key;
};
// The position in this table is the identity of a detail. DetailBoxes, the details[] pointers in
// Open and detailCols in summaryQueryDone are walked with the same index, so a new entry must go
// to the same place in all of them. For example, index 3 is "Склады", o.DetailStorages and
// NAME_STORAGE.
const Detail kDetails[] = {{"Даты", "CheckDetailDates"},           {"Час", "CheckDetailHours"},
                           {"Пользователи", "CheckDetailUsers"},   {"Склады", "CheckDetailStorages"},
                           {"Основания", "CheckDetailReasons"},    {"Вид оплаты", "CheckDetailPayment"},
                           {"№ кассы", "CheckDetailcashserialnumber"}, {"№ сессии", "CheckDetailcashsession"},
                           {"Ящик", "CheckDetailNNBox"},           {"№ отдела", "CheckDetailcashsection"}};

// Keeps hours and minutes and zeroes the rest, in line with the HH:mm editors: 23:59 becomes
// 23:59:00.
TDateTime timeValue(const QTimeEdit* E)
{
    const QTime t = E->time();
    return EncodeTime(t.hour(), t.minute(), 0, 0);
}

}  // namespace

// Builds the widgets first, then restores the state, and connects the switches last. With that
// order restoring the settings doesn't fire the layout and sort handlers; the layout is applied
// once by hand instead.
TShowRosnSummaryForm::TShowRosnSummaryForm(QWidget* Parent) : QWidget(Parent)
{
    // Closing the window destroys it, and the destructor is where the settings get written.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ShowRosnSummaryForm"));
    setWindowTitle(QStringLiteral("Итого по кассе:"));
    // May be null; reading and writing the settings then do nothing and the boxes keep their
    // initial state.
    m_local = AppIniFile();
    auto* top = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    top->addWidget(bar);
    QAction* open = bar->addAction(QStringLiteral("Открыть"));
    open->setObjectName(QStringLiteral("ActionOpen"));
    open->setToolTip(QStringLiteral("Открыть / Обновить"));
    connect(open, &QAction::triggered, this, &TShowRosnSummaryForm::Open);
    QAction* print = bar->addAction(QStringLiteral("Печать"));
    print->setObjectName(QStringLiteral("ActionPrint"));
    print->setToolTip(QStringLiteral("Печать"));
    // The lambda drops the bool that triggered carries and calls PrintExecute without a Run
    // callback, so the report manager itself is executed.
    connect(print, &QAction::triggered, this, [this] { PrintExecute(); });
    QAction* order = bar->addAction(QStringLiteral("Приходник"));
    order->setObjectName(QStringLiteral("ActionPrihOrd"));
    order->setToolTip(QStringLiteral("Сформировать приходный кассовый ордер на сумму"));
    connect(order, &QAction::triggered, this, &TShowRosnSummaryForm::PrihOrdExecute);

    // Holds the inputs of the query in one parent, so that setInputsEnabled can lock them with a
    // single call while a query runs.
    m_filters = new QWidget(this);
    auto* fl = new QHBoxLayout(m_filters);
    fl->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_filters);
    // Period, times, choosers.
    auto* left = new QFormLayout;
    fl->addLayout(left);
    auto* period = new QHBoxLayout;
    EditMinDate = NewEmptyDateEdit(m_filters);
    EditMaxDate = NewEmptyDateEdit(m_filters);
    EditMinDate->setObjectName(QStringLiteral("EditMinDate"));
    EditMaxDate->setObjectName(QStringLiteral("EditMaxDate"));
    period->addWidget(EditMinDate);
    period->addWidget(new QLabel(QStringLiteral("-"), m_filters));
    period->addWidget(EditMaxDate);
    left->addRow(QStringLiteral("Период:"), period);
    auto* times = new QHBoxLayout;
    // The check box decides whether the time next to it limits the query; the editor alone has no
    // "empty" state, so an unticked 00:00 isn't sent.
    CheckMinTime = new QCheckBox(QStringLiteral("с"), m_filters);
    EditMinTimeInterval = new QTimeEdit(QTime(0, 0), m_filters);
    EditMinTimeInterval->setDisplayFormat(QStringLiteral("HH:mm"));
    CheckMaxTime = new QCheckBox(QStringLiteral("по"), m_filters);
    EditMaxTimeInterval = new QTimeEdit(QTime(23, 59), m_filters);
    EditMaxTimeInterval->setDisplayFormat(QStringLiteral("HH:mm"));
    times->addWidget(CheckMinTime);
    times->addWidget(EditMinTimeInterval);
    times->addWidget(CheckMaxTime);
    times->addWidget(EditMaxTimeInterval);
    left->addRow(QStringLiteral("Время:"), times);
    EditSklad = new TznComboEdit(m_filters);
    m_sklad = InitComboEdit(EditSklad, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    left->addRow(QStringLiteral("-склад"), EditSklad);
    EditParentOrg = new TznComboEdit(m_filters);
    m_parent = InitComboEdit(EditParentOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsParentOrg"));
    left->addRow(QStringLiteral("Предприятие:"), EditParentOrg);
    EditUser = new TznComboEdit(m_filters);
    // The callback rechecks a picked user at once, so a forbidden choice is reverted before a
    // query can use it.
    m_user = InitComboEdit(EditUser, &tk5RefElementusers::staticMetaObject, QString(), [this](TznRefElement*) { CheckSummaryUser(); });
    left->addRow(QStringLiteral("Пользователь:"), EditUser);
    EditOrder = new QComboBox(m_filters);
    // The item index is what gets stored and what ApplyOrder switches on: items may be added at
    // the end, with a case there and a higher bound in readSettings, but not reordered.
    EditOrder->addItems({QStringLiteral("По-умолчанию"), QStringLiteral("Пользователи"), QStringLiteral("Склад"), QStringLiteral("Сумма"),
                         QStringLiteral("Сумма (по убыв.)")});
    left->addRow(QStringLiteral("Порядок:"), EditOrder);
    // Details and parts.
    auto* details = new QGroupBox(QStringLiteral("Детализация"), m_filters);
    auto* dl = new QGridLayout(details);
    int i = 0;
    for (const Detail& d : kDetails) {
        auto* c = new QCheckBox(QString::fromUtf8(d.Caption), details);
        // Two boxes per row: the ten details fill rows 0 to 4 (index 9 lands in row 4, column 1).
        // The wide boxes below start at row 5, so two more details would need them moved down.
        dl->addWidget(c, i / 2, i % 2);
        DetailBoxes.push_back(c);
        ++i;
    }
    CheckCallSummPM = new QCheckBox(QStringLiteral("Рассчитать суммы после полудня"), details);
    CheckCallSummContracts = new QCheckBox(QStringLiteral("Рассчитать суммы по контрактам"), details);
    CheckCallPayments = new QCheckBox(QStringLiteral("Рассчитать выплаты/предоплаты"), details);
    dl->addWidget(CheckCallSummPM, 5, 0, 1, 2);
    dl->addWidget(CheckCallSummContracts, 6, 0, 1, 2);
    dl->addWidget(CheckCallPayments, 7, 0, 1, 2);
    fl->addWidget(details);
    // The reason filters, by payment kind.
    auto* reasons = new QGroupBox(QStringLiteral("Основания"), m_filters);
    auto* rl = new QGridLayout(reasons);
    i = 0;
    // ReasonBoxes takes the order of RosnReasonBoxes(), which Open and PrintExecute rely on. Four
    // boxes go in a row: index 5 lands in row 1, column 1.
    for (const TRosnReasonBox& b : RosnReasonBoxes()) {
        auto* c = new QCheckBox(b.Caption, reasons);
        rl->addWidget(c, i / 4, i % 4);
        ReasonBoxes.push_back(c);
        ++i;
    }
    fl->addWidget(reasons);
    fl->addStretch();

    Grid1 = new TznDBGrid(this);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->SetReadOnly(true);
    Grid1->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* menu = new QMenu(this);
    QAction* periodAction = menu->addAction(QStringLiteral("Фильтровать период"));
    periodAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    // The action is added to the form as well as to the menu, so with this context Ctrl+D works
    // while the focus is in any child of the form, not just when the menu is open.
    periodAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(periodAction);
    connect(Grid1, &QWidget::customContextMenuRequested, this, [this, menu](const QPoint& p) { menu->popup(Grid1->mapToGlobal(p)); });
    connect(periodAction, &QAction::triggered, this, [this] {
        // Works on copies: when the dialog is refused, the editors keep their dates.
        TDateTime a = EmptyDateValue(EditMinDate), b = EmptyDateValue(EditMaxDate);
        if (!QueryDateInterval(a, b))
            return;
        SetEmptyDateValue(EditMinDate, a);
        SetEmptyDateValue(EditMaxDate, b);
        // Refreshes only when totals are already shown; otherwise picking a period doesn't start a
        // query by itself.
        if (m_result && m_result->Active())
            Open();
    });
    top->addWidget(Grid1, 1);

    // The totals panel.
    auto* totals = new QWidget(this);
    m_totals = new QGridLayout(totals);
    const auto label = [totals](const QString& Text = QString()) {
        auto* l = new QLabel(Text, totals);
        return l;
    };
    const auto value = [totals]() {
        auto* l = new QLabel(totals);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setMinimumWidth(90);
        return l;
    };
    const QStringList heads{QStringLiteral("Итого:"), QStringLiteral("Возвраты:"), QStringLiteral("=:"), QStringLiteral("чеков:"),
                            QStringLiteral("Ср.покупка:"), QStringLiteral("Ср.размер:"), QStringLiteral("Скидка:")};
    // Pointers to the label members, in the order of heads, let one loop create both rows. A
    // caption added to heads needs an entry in both arrays, or the loop reads past their end.
    QLabel** all[] = {&LabItog, &LabVoz, &LabTotal, &LabCount, &LabAvg, &LabSize, &LabDiscount};
    QLabel** pm[] = {&LabItogPM, &LabVozPM, &LabTotalPM, &LabCountPM, &LabAvgPM, &LabSizePM, &LabDiscountPM};
    auto* pmHead = label(QStringLiteral("После полудня:"));
    m_totals->addWidget(pmHead, 1, 0);
    m_pmRow << pmHead;
    // Caption and value take a pair of columns after the row's heading in column 0: c = 0 uses 1
    // and 2, c = 6 uses 13 and 14. Column 15 stays empty and takes the stretch.
    for (int c = 0; c < heads.size(); ++c) {
        m_totals->addWidget(label(heads[c]), 0, 1 + c * 2);
        *all[c] = value();
        m_totals->addWidget(*all[c], 0, 2 + c * 2);
        auto* h = label(heads[c]);
        *pm[c] = value();
        m_totals->addWidget(h, 1, 1 + c * 2);
        m_totals->addWidget(*pm[c], 1, 2 + c * 2);
        // m_pmRow and m_contractRow collect captions and values alike, so that
        // SetTotalsPanelHeight can hide a whole row without a stray caption staying behind.
        m_pmRow << h << *pm[c];
    }
    auto* contractHead = label(QStringLiteral("Контрактные:"));
    auto* cs = label(QStringLiteral("Сумма:"));
    auto* cb = label(QStringLiteral("Бонус:"));
    LabContracts = value();
    LabContractsBonus = value();
    m_totals->addWidget(contractHead, 2, 0);
    m_totals->addWidget(cs, 2, 1);
    m_totals->addWidget(LabContracts, 2, 2);
    m_totals->addWidget(cb, 2, 3);
    m_totals->addWidget(LabContractsBonus, 2, 4);
    m_contractRow << contractHead << cs << cb << LabContracts << LabContractsBonus;
    m_totals->setColumnStretch(15, 1);
    top->addWidget(totals);

    // A failure while restoring is shown as a hint and the form still opens. The steps after the
    // failing one are skipped, but the signal connections below are made in any case.
    try {
        const bool onlyCurrent = m_local && m_local->UseOnlyCurrentStorage();
        if (onlyCurrent) {
            m_sklad->SetIDInt(m_local->CurrentStorage());
            // Qt keeps a widget that was disabled explicitly disabled when its parent is enabled
            // again, so these two stay locked after setInputsEnabled(true) at the end of a query.
            EditSklad->setEnabled(false);
            EditParentOrg->setEnabled(false);
        }
        readSettings();
        // Without the right to see other users the form starts on the current one. The choice of
        // user isn't stored in the settings, so this is decided anew for each window.
        if (!CheckAccessRight(QLatin1String(kOtherUsers)))
            m_user->SetIDInt(CurrentUser().ID());
        // The period isn't restored from the settings either: a new window starts on today.
        SetToday();
        SetTotalsPanelHeight();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при открытии формы"));
    }
    connect(CheckCallSummPM, &QCheckBox::toggled, this, &TShowRosnSummaryForm::SetTotalsPanelHeight);
    connect(CheckCallSummContracts, &QCheckBox::toggled, this, &TShowRosnSummaryForm::SetTotalsPanelHeight);
    connect(EditOrder, &QComboBox::currentIndexChanged, this, &TShowRosnSummaryForm::ApplyOrder);
}

// Runs while the child widgets still exist, since QWidget deletes them after this body; that is
// why writeSettings can still read the check boxes.
TShowRosnSummaryForm::~TShowRosnSummaryForm()
{
    if (m_thread) {
        // Dropped before Terminate, because the callback captures this form and must not be called
        // once the form is gone.
        m_thread->OnTerminate = nullptr;
        m_thread->Terminate();
    }
    writeSettings();
}

// Restores the calculation switches, the details and the order. Filters such as the period, the
// storage and the reasons are left alone, as writeSettings doesn't store them.
void TShowRosnSummaryForm::readSettings()
{
    if (!m_local)
        return;
    const QString s = QLatin1String(kRosnSummaryFormSection);
    CheckCallSummPM->setChecked(m_local->ReadBool(s, QStringLiteral("callsummpm"), false));
    CheckCallSummContracts->setChecked(m_local->ReadBool(s, QStringLiteral("callsummcontracts"), false));
    CheckCallPayments->setChecked(m_local->ReadBool(s, QStringLiteral("callpayments"), false));
    for (size_t i = 0; i < DetailBoxes.size(); ++i)
        DetailBoxes[i]->setChecked(m_local->ReadBool(s, QLatin1String(kDetails[i].Key), false));
    // A stored number outside the list is pulled to its nearest end: 9 becomes 4, -1 becomes 0.
    EditOrder->setCurrentIndex(qBound(0, m_local->ReadInteger(s, QStringLiteral("order"), 0), 4));
}

// The counterpart of readSettings: section, keys and value types must agree in both, or a choice
// is written and then not found.
void TShowRosnSummaryForm::writeSettings()
{
    if (!m_local)
        return;
    const QString s = QLatin1String(kRosnSummaryFormSection);
    m_local->WriteBool(s, QStringLiteral("callsummpm"), CheckCallSummPM->isChecked());
    m_local->WriteBool(s, QStringLiteral("callsummcontracts"), CheckCallSummContracts->isChecked());
    m_local->WriteBool(s, QStringLiteral("callpayments"), CheckCallPayments->isChecked());
    for (size_t i = 0; i < DetailBoxes.size(); ++i)
        m_local->WriteBool(s, QLatin1String(kDetails[i].Key), DetailBoxes[i]->isChecked());
    m_local->WriteInteger(s, QStringLiteral("order"), EditOrder->currentIndex());
}

void TShowRosnSummaryForm::SetToday()
{
    SetEmptyDateValue(EditMinDate, Date());
    SetEmptyDateValue(EditMaxDate, Date());
}

// The contract switch also brings up the after-noon row. With only contracts ticked both rows
// show; with only after-noon ticked, just that one; with neither, only the main row.
void TShowRosnSummaryForm::SetTotalsPanelHeight()
{
    const bool contracts = CheckCallSummContracts->isChecked();
    const bool pm = contracts || CheckCallSummPM->isChecked();
    for (QWidget* w : m_pmRow)
        w->setVisible(pm);
    for (QWidget* w : m_contractRow)
        w->setVisible(contracts);
}

// Lets through "all users" (ID 0), the current user, and anyone at all when the access right is
// held. Any other choice gets a warning and is replaced by the current user. Setting that ID
// passes the first test, so a repeated call from the chooser's callback ends at once.
void TShowRosnSummaryForm::CheckSummaryUser()
{
    const int64_t chosen = m_user->IDInt();
    if (chosen == 0 || chosen == CurrentUser().ID() || CheckAccessRight(QLatin1String(kOtherUsers)))
        return;
    CreateHintW(QStringLiteral("Настройками программы разрешено выбирать либо всех пользователей, либо самого себя."));
    m_user->SetIDInt(CurrentUser().ID());
}

// The grid is locked along with the filters, as it has no data set while a query runs. The toolbar
// stays enabled, so Open has to guard itself against a second click.
void TShowRosnSummaryForm::setInputsEnabled(bool On)
{
    m_filters->setEnabled(On);
    Grid1->setEnabled(On);
}

// Collects the options, builds the SQL and starts the thread, then returns at once; the result
// arrives in summaryQueryDone. An error while building the query leaves the previous result in the
// grid.
void TShowRosnSummaryForm::Open()
{
    // One query at a time: a running thread fills m_result, which a second pass would replace
    // under it.
    if (m_thread)
        return;
    TDateTime minDate = EmptyDateValue(EditMinDate);
    if (minDate != 0 && DM()) {
        minDate = TDMLookups(DM()).CorrectMinDateSeeDoc(minDate);
        // Written back so that the editor shows the start date really queried, which may differ
        // from the one entered. An empty date skips the correction and stays without a lower
        // limit.
        SetEmptyDateValue(EditMinDate, minDate);
    }
    const TDateTime maxDate = EmptyDateValue(EditMaxDate);
    TRosnSummaryQuery q;
    try {
        TMyDBIniFile* ini = DM() ? DM()->Ini() : nullptr;
        TRosnSummaryOptions o;
        // Must follow the order of kDetails: the loop below copies box i into the option at
        // position i.
        bool* details[] = {&o.DetailDates, &o.DetailHours, &o.DetailUsers, &o.DetailStorages, &o.DetailReasons,
                           &o.DetailPayment, &o.DetailCashSerialNumber, &o.DetailCashSession, &o.DetailNNBox, &o.DetailCashSection};
        for (size_t i = 0; i < DetailBoxes.size(); ++i)
            *details[i] = DetailBoxes[i]->isChecked();
        o.CallSummPM = CheckCallSummPM->isChecked();
        o.CallSummContracts = CheckCallSummContracts->isChecked();
        o.CallPayments = CheckCallPayments->isChecked();
        if (minDate != 0)
            o.MinDate = Variant::FromDateTime(minDate);
        if (maxDate != 0)
            o.MaxDate = Variant::FromDateTime(maxDate);
        if (CheckMinTime->isChecked())
            o.MinTime = Variant::FromDateTime(timeValue(EditMinTimeInterval));
        if (CheckMaxTime->isChecked())
            o.MaxTime = Variant::FromDateTime(timeValue(EditMaxTimeInterval));
        o.User = m_user->IDInt();
        // With no element chosen, the text in the editor is passed on instead of an ID; the
        // storage below is handled likewise.
        if (o.User == 0)
            o.UserText = EditUser->text();
        o.Storage = m_sklad->IDInt();
        if (o.Storage == 0)
            o.StorageText = EditSklad->text();
        o.ParentOrg = m_parent->IDInt();
        std::vector<bool> ticked;
        for (QCheckBox* c : ReasonBoxes)
            ticked.push_back(c->isChecked());
        // Receives the ticked payment kinds that have no reasons configured. They cause a warning
        // only: the query goes on with the reasons that were found.
        QStringList missing;
        o.Reasons = RosnTickedReasons(ini, ticked, missing);
        if (!missing.isEmpty())
            CreateHintW(QStringLiteral("Не настроены основания для отмеченных видов оплаты: ") + missing.join(QStringLiteral(", ")));
        RosnPaymentReasons(ini, o);
        q = BuildRosnSummaryQuery(o);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса итогов по кассам"));
        return;
    }
    // The grid must let go of the old data set before the next line destroys it.
    Grid1->SetDataSet(nullptr);
    m_result = std::make_unique<TClientDataSet>();
    TDBThread* th = NewListQueryThread(q.SQL, q.Params, m_result.get(), QStringLiteral("Идет сбор итогов по кассам"), this,
                                       [this](TDBThread* t) { summaryQueryDone(t); });
    if (AppFlagExists(QStringLiteral("DEBUG"))) {
        // Saving the SQL is a debugging aid, so a failure to write the file must not stop the
        // query.
        try {
            th->SaveSQLToFile(QLatin1String(kRosnSummaryFormSection));
        } catch (const Exception&) {
        }
    }
    setInputsEnabled(false);
    // Set before Start, so that the finishing callback is the last to write m_thread and its null
    // isn't overwritten here.
    m_thread = th;
    th->Start();
}

// Takes over when the thread ends, whether with data, with an error or after a stop. The inputs
// were locked since Open, so the check boxes read below still say what the query was built with.
void TShowRosnSummaryForm::summaryQueryDone(TDBThread* Th)
{
    // Cleared before anything can return early, or Open would refuse to run after a failed query.
    m_thread = nullptr;
    setInputsEnabled(true);
    // Emptied for any outcome, so a failed query leaves blanks rather than the figures of the
    // previous period.
    for (QLabel* l : {LabItog, LabVoz, LabTotal, LabCount, LabAvg, LabSize, LabDiscount, LabItogPM, LabVozPM, LabTotalPM, LabCountPM,
                      LabAvgPM, LabSizePM, LabDiscountPM, LabContracts, LabContractsBonus})
        l->clear();
    // Milliseconds since the thread's StartTC, turned into seconds: 2500 gives 2.5. Logged for
    // stopped and failed queries too.
    const double sec = double(int64_t(GetTickCount64()) - Th->GetParam(QStringLiteral("StartTC")).ToInt64()) / 1000.0;
    SaveToLog(QStringLiteral("CheckTimes"), QLatin1String(kRosnSummaryFormSection) + QStringLiteral(": ") + FormatFloat(QStringLiteral(",0.000"), sec) +
                                                QStringLiteral("с."));
    if (Th->CheckProgressStopping() || !Th->ExceptionMessage().isEmpty() || Th->FatalException() || !m_result->Active()) {
        // Without a result, sorting, printing and the receipt order see that nothing is open. The
        // grid was detached in Open, so it doesn't point at the freed data set.
        m_result.reset();
        return;
    }
    try {
        const TRosnSummaryTotals t = RosnSummaryTotals(*m_result);
        // Rounds to two decimals before converting to Currency: 10.126 becomes 10.13.
        const auto money = [this](double v) { return m_local->MyCurrToStr(Currency::FromDouble(znRoundTo(v, -2))); };
        // A zero count is replaced by 1, so a period without receipts gives its sum, normally 0,
        // instead of a division by zero. 1500 over 4 receipts gives 375.
        const auto avg = [](double s, int64_t n) { return s / double(n == 0 ? 1 : n); };
        LabItog->setText(money(t.Summary));
        LabVoz->setText(money(t.SummaryVoz));
        LabTotal->setText(money(t.Summary - t.SummaryVoz));
        LabCount->setText(QString::number(t.CountDocs));
        LabAvg->setText(money(avg(t.Summary, t.CountDocs)));
        // Rows per receipt to one decimal: 10 rows in 4 receipts give 2.5.
        LabSize->setText(QString::number(znRoundTo(avg(double(t.CountRows), t.CountDocs), -1)));
        LabDiscount->setText(money(t.Discount));
        LabItogPM->setText(money(t.SummaryPM));
        LabVozPM->setText(money(t.SummaryVozPM));
        LabTotalPM->setText(money(t.SummaryPM - t.SummaryVozPM));
        LabCountPM->setText(QString::number(t.CountDocsPM));
        LabAvgPM->setText(money(avg(t.SummaryPM, t.CountDocsPM)));
        LabSizePM->setText(QString::number(znRoundTo(avg(double(t.CountRowsPM), t.CountDocsPM), -1)));
        LabDiscountPM->setText(money(t.DiscountPM));
        LabContracts->setText(money(t.Contracts));
        LabContractsBonus->setText(money(t.ContractsBonus));
        ApplyOrder();
        // The third section of a Delphi-style mask is for zero; here it is a space, so zero sums
        // show as blank cells.
        SetFieldsDisplayFormat(m_result.get(), QStringLiteral(",0.00;; ;"), QStringLiteral("*SUMMA*,*PRICE*"), true);
        SetFieldsDisplayFormat(m_result.get(), QStringLiteral(",0.#;; ;"), QStringLiteral("*PERCENT*,*QNT*"), true);
        SetFieldsDisplayFormat(m_result.get(), QStringLiteral("hh:nn"), QStringLiteral("*TIME_DOC*"), true);
        // The columns are created on the first successful query and reused later, so that a
        // refresh doesn't add them twice. What depends on the current switches is therefore set
        // outside this block, after each query.
        if (Grid1->Columns().Count() == 0) {
            struct C {
                const char* Field;
                const char* Title;
            };
            const C cols[] = {{"DATE_DOC", "Дата"},
                              {"DT_HOUR", "Час"},
                              {"NAME_DB_USERS_CREATE", "Пользователь"},
                              {"NAME_STORAGE", "Склад"},
                              {"NAME_DOC_REASONS", "Осн."},
                              {"PAYMENT_NAME", "Вид оплаты"},
                              {"CASH_SERIAL_NUM", "№ кассы"},
                              {"CASH_SESSION", "Сессия в кассе"},
                              {"BOX", "Ящик"},
                              {"CASH_SECTION", "Отдел (секция)"},
                              {"SUMMARY_TYPE_NAME", "Тип поступления"},
                              {"COUNT_DOCS", "Чеков"},
                              {"AVG_COUNT_ROWS", "Средний размер чека"},
                              {"AVG_SUMMARY", "Ср. сумма чека"},
                              {"SUMMARY", "Сумма"},
                              {"SUMMARY_ITOG", "Итого касса"},
                              {"SUMMARY_MARGIN", "Наценка"},
                              {"SUMMARY_DISCOUNT", "Сумма скидки"},
                              {"COUNT_DOCS_VOZ", "Возвраты|Чеков"},
                              {"SUMMARY_VOZ", "Возвраты|На сумму"},
                              {"DAYS_COUNT", "Рабочих дней"},
                              {"MIN_TIME_DOC", "Время с:"},
                              {"MAX_TIME_DOC", "Время до:"},
                              {"MIN_DATE_DOC", "Первая дата"},
                              {"SUMMARY_PM", "После полудня|Сумма"},
                              {"COUNT_DOCS_PM", "После полудня|Чеков"},
                              {"COUNT_DOCS_VOZ_PM", "После полудня|Возвраты|Чеков"},
                              {"SUMMARY_VOZ_PM", "После полудня|Возвраты|Сумма"},
                              {"SUMMARY_ITOG_PM", "После полудня|Итого касса"},
                              {"SUMMARY_CONTRACTS", "Контракты|Сумма"},
                              {"QNT_CONTRACTS", "Контракты|Кол-во"},
                              {"SUMMARY_CONTRACTS_BONUS", "Контракты|Сумма бонусов"}};
            for (const C& c : cols)
                Grid1->Columns().Add(QLatin1String(c.Field))->Title.Caption = QString::fromUtf8(c.Title);
        }
        // Only the detail columns asked for, and the after-noon and contract ones when computed.
        const char* const detailCols[] = {"DATE_DOC", "DT_HOUR", "NAME_DB_USERS_CREATE", "NAME_STORAGE", "NAME_DOC_REASONS",
                                          "PAYMENT_NAME", "CASH_SERIAL_NUM", "CASH_SESSION", "BOX", "CASH_SECTION"};
        // Position i in detailCols belongs to box i, as in kDetails. A column the grid doesn't
        // have is passed over.
        for (size_t i = 0; i < DetailBoxes.size(); ++i)
            if (TznColumn* c = Grid1->Columns().ColumnByFieldName(QLatin1String(detailCols[i])))
                c->SetVisible(DetailBoxes[i]->isChecked());
        for (const char* n : {"SUMMARY_PM", "COUNT_DOCS_PM", "COUNT_DOCS_VOZ_PM", "SUMMARY_VOZ_PM"})
            if (TznColumn* c = Grid1->Columns().ColumnByFieldName(QLatin1String(n)))
                c->SetVisible(CheckCallSummPM->isChecked());
        for (const char* n : {"SUMMARY_CONTRACTS", "QNT_CONTRACTS", "SUMMARY_CONTRACTS_BONUS"})
            if (TznColumn* c = Grid1->Columns().ColumnByFieldName(QLatin1String(n)))
                c->SetVisible(CheckCallSummContracts->isChecked());
        // Attached last, when order, formats and columns are ready. First then makes the top row
        // current, and that is the row PrihOrdExecute takes its sum from until another is
        // selected.
        Grid1->SetDataSet(m_result.get());
        m_result->First();
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

// Called both when the order box changes and after each query, because Open creates a new data set
// that has no order yet. Does nothing while there is no open result.
void TShowRosnSummaryForm::ApplyOrder()
{
    if (!m_result || !m_result->Active())
        return;
    switch (EditOrder->currentIndex()) {
    case 1: m_result->SetIndexFieldNames(QStringLiteral("NAME_DB_USERS_CREATE;DATE_DOC;MIN_TIME_DOC")); break;
    case 2: m_result->SetIndexFieldNames(QStringLiteral("NAME_STORAGE")); break;
    case 3: m_result->SetIndexFieldNames(QStringLiteral("SUMMARY;DATE_DOC;MIN_TIME_DOC")); break;
    case 4: {
        // A plain field list can only sort upwards, so the descending order needs a named index.
        // It is added once per data set: choosing this order again finds it by name, while a
        // refresh starts without it.
        bool has = false;
        for (const auto& d : m_result->IndexDefs)
            has = has || d.Name.compare(QLatin1String("summary_index"), Qt::CaseInsensitive) == 0;
        // The last argument names the fields to sort downwards: the largest sums come first, and
        // equal sums still go by date and time upwards.
        if (!has)
            m_result->AddIndex(QStringLiteral("summary_index"), QStringLiteral("SUMMARY;DATE_DOC;MIN_TIME_DOC"), 0, QStringLiteral("SUMMARY"));
        m_result->SetIndexName(QStringLiteral("summary_index"));
        break;
    }
    default: m_result->SetIndexFieldNames(QStringLiteral("DATE_DOC;MIN_TIME_DOC;SUMMARY")); break;
    }
}

// Prepares a report manager with the open result and the filter values as report variables, then
// hands it to Run, or executes it when Run is empty. The manager is local and borrows m_result, so
// Run must not keep a reference to it.
void TShowRosnSummaryForm::PrintExecute(const std::function<void(TRepoManager&)>& Run)
{
    if (!m_result || !m_result->Active()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    TRepoManager m(this);
    m.GroupName = QStringLiteral("Итог по кассе");
    m.DataSet = m_result.get();
    const auto date = [](QDateEdit* E) {
        const TDateTime d = EmptyDateValue(E);
        // An empty date goes to the report as Null, so it can be told from a real one.
        return d == 0 ? Variant::Null() : Variant::FromDateTime(d);
    };
    m.SetVariable(QStringLiteral("VarMinData"), date(EditMinDate));
    m.SetVariable(QStringLiteral("VarMaxData"), date(EditMaxDate));
    m.SetVariable(QStringLiteral("VarUserName"), Variant(EditUser->text()));
    const std::vector<TRosnReasonBox>& boxes = RosnReasonBoxes();
    // Stops at the shorter of the two lists, pairing box i with the variable name of reason i.
    for (size_t i = 0; i < boxes.size() && i < ReasonBoxes.size(); ++i)
        m.SetVariable(boxes[i].PrintVar, Variant(ReasonBoxes[i]->isChecked()));
    m.SetVariable(QStringLiteral("VarStorageID"), Variant(m_sklad->IDInt()));
    // The name and the address are passed only for a storage chosen from the list; text merely
    // typed in the filter goes out as an empty string.
    m.SetVariable(QStringLiteral("VarStorageNAME"), Variant(m_sklad->IDInt() != 0 ? EditSklad->text() : QString()));
    m.SetVariable(QStringLiteral("VarStorageADDRESS"),
                  Variant(m_sklad->IDInt() != 0 ? m_sklad->AsString(QStringLiteral("ADDRESS")) : QString()));
    if (Run)
        Run(m);
    else
        m.Execute();
}

// Opens a new receipt order filled from the totals: the storage, when one is chosen, and the
// SUMMARY of the current grid row, not the total from the panel.
void TShowRosnSummaryForm::PrihOrdExecute()
{
    if (!m_result || !m_result->Active() || m_result->IsEmpty()) {
        // Nothing taken in the period: a refusal, not an error.
        CreateHintW(QStringLiteral("Нет итогов для приходного ордера: откройте итоги за период с продажами"));
        return;
    }
    TMyWait wait(QStringLiteral("Открываем новый приходник"));
    auto* f = new TPrihOrdForm(this);
    f->SetThisID(0);
    if (m_sklad->IDInt() != 0)
        f->SetData([&] {
            // Reads the order's data, changes the storage and writes all of it back, so the other
            // fields keep their values.
            TPrihOrdData d = f->Data();
            d.Storage = m_sklad->IDInt();
            return d;
        }());
    f->show();
    f->BtnNewClick();
    TField* s = m_result->FindField(QStringLiteral("SUMMARY"));
    // Set after BtnNewClick, so that starting a new order can't overwrite the sum. A missing or
    // Null field gives zero.
    f->SetSumma(s && !s->IsNull() ? Currency::FromDouble(s->AsFloat()) : Currency());
    // Has to precede Restore, since it names the section the remembered texts are kept in and is
    // empty by default.
    f->Section = QLatin1String(kRosnSummaryFormSection);
    f->Restore();
}

// May be called repeatedly: the static flag lets the registration through once.
void RegisterRosnSummaryForm()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterProjectForm(
        QStringLiteral("TShowRosnSummaryForm"),
        [](QObject* owner) -> QObject* { return new TShowRosnSummaryForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("OPER:CASH_INVOICES"));
    // The receipt window's "Выручка": today's takings at once.
    SetCashActionHandler(QStringLiteral("ActionCashSummary"), [](TCashForm*) {
        const QString cls = QStringLiteral("TShowRosnSummaryForm");
        TShowRosnSummaryForm* w = nullptr;
        try {
            // Shown as "Касса → Итого по кассе" shows it: a window of the main window.
            w = qobject_cast<TShowRosnSummaryForm*>(ShowChildForm([&cls]() -> QWidget* {
                QWidget* f = CreateProjectForm(cls);
                if (!f)
                    throw Exception(QStringLiteral("Окно \"") + cls + QStringLiteral("\" не создано"));
                // Marks the window with its class name before it is shown, as this lambda creates
                // the form itself.
                f->setProperty("orvFormClass", cls);
                ApplyChildFormStyle(f);
                return f;
            }));
        } catch (const Exception&) {
            return;  // the reason was shown when the window was refused
        }
        if (!w)
            return;
        ActivateForm(w);
        // Open reads the period from the editors, so today's dates must be in place before it is
        // called.
        w->SetToday();
        w->Open();
    });
}
