/*
 * Shows the account card of one organisation: its documents and payments with debit and credit,
 * the totals below them, and commands to pay, join, edit, delete and print. Open checks the user's
 * right and the organisation, builds the statement and starts a background thread; LoadFinished
 * takes the result, finds the former row again and refreshes the totals, the buttons and the side
 * lists. Between the two FInRefresh is set and HasData() answers false, so commands that need a
 * row refuse to run. A row is identified by ID together with TYPE_DOC, and commands that save or
 * delete pass such a pair back to Open.
 */
#include "club/gui/MoneyOrgCardForm.h"

#include "club/MoneyCard.h"
#include "club/PaymentJoins.h"
#include "club/gui/CheckPayTovarForm.h"
#include "club/gui/ContractEditForms.h"
#include "club/gui/PayDocForm.h"
#include "club/PayDoc.h"
#include "club/gui/PaymentEditForms.h"
#include "club/gui/SeeOplatForms.h"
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
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/Prompts.h"
#include "core/gui/SmallComponents.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Statements.h"
#include "db/DBThread.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/RefElementOrgs.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>
#include "club/gui/ClubGuiHelpers.h"

namespace {
// This one name is the key the form is registered under, the source of its settings section and
// the name in the load time log. Changing it would detach the card from the settings already kept.
const char* const kMoneyOrgCardFormClass = "TMoneyOrgCardForm";

// An editor that may be empty stands on its minimum date, where Qt shows the special text instead
// of a date. The text is a space because an empty one would switch that display off, and the date
// has to equal the minimum for it to appear.
QDateEdit* NewDateEdit(QWidget* Parent, const char* Name, bool MayBeEmpty)
{
    QDateEdit* e = MayBeEmpty ? new QDateEdit(Parent) : new TznDateEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    if (MayBeEmpty) {
        e->setMinimumDate(kClubGuiNoDate);
        e->setSpecialValueText(QStringLiteral(" "));
        e->setDate(kClubGuiNoDate);
    }
    return e;
}

// The colours of a rule from the local settings: font, background.
std::pair<TColor, TColor> RuleColors(const QString& Rule)
{
    // clNone tells the caller to leave the cell as it is. It is returned for an unknown rule and
    // also when there are no local settings.
    TAppIniFile* ini = AppIniFile();
    if (!ini) return {clNone, clNone};
    if (Rule == QLatin1String("PAY_DEADLINE")) return {ini->ColorPayDeadline(), ini->ColorPayDeadlineBG()};
    if (Rule == QLatin1String("DOC_BALANCE")) return {ini->ColorMinusOstat(), ini->ColorMinusOstatBG()};
    if (Rule == QLatin1String("DOC_NOT_SHIPPED")) return {ini->ColorNotShipped(), ini->ColorNotShippedBG()};
    if (Rule == QLatin1String("WITHOUT_TOVAR")) return {ini->ColorWithoutTovar(), ini->ColorWithoutTovarBG()};
    if (Rule == QLatin1String("PAY_SUMMARY_JOIN_BAD")) return {ini->ColorBadSummaryJoin(), ini->ColorBadSummaryJoinBG()};
    return {clNone, clNone};
}
}  // namespace

TMoneyOrgCardForm::TMoneyOrgCardForm(QWidget* Parent) : QWidget(Parent), FTable(new TClientDataSet)
{
    setObjectName(ClubGuiSec(kMoneyOrgCardFormClass));
    // Closing the window deletes the object, so code that may run after that moment holds the card
    // by QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Карточка контрагента"));
    // DeletePayment, Print and the payment commands go through these replaceable functions and do
    // not open dialogs directly. PaymentEditor returns the ID of the saved payment, and 0 means
    // that nothing was saved.
    Confirm = [](const QString& Q) { return GetConfirm(Q) == 1; };
    RunReport = [](TRepoManager& M) { M.Execute(0); };
    PaymentEditor = [this](bool In, int64_t Org, int64_t Id, int JoinType, int64_t DocId, const Currency& Summary) {
        return In ? EditInPay(this, Org, Id, JoinType, DocId, Summary) : EditOutPay(this, Org, Id, JoinType, DocId, Summary);
    };
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    lay->addWidget(bar);
    // A null Right leaves the action enabled. The state set here is final for "Открыть" and
    // "Сверка"; for the other commands UpdateButtons recalculates it from the current row.
    auto button = [&](QAction*& A, const char* Name, const char* Caption, const char* Hint, const char* Right, auto Run) {
        A = bar->addAction(QString::fromUtf8(Caption), this, Run);
        A->setObjectName(QString::fromLatin1(Name));
        A->setToolTip(QString::fromUtf8(Hint));
        if (Right) A->setEnabled(CheckAccessRight(QString::fromLatin1(Right)));
    };
    button(SpButtonRefresh, "SpButtonRefresh", "Открыть", "Открыть / обновить карточку", kRightMoneyCard, [this] { Open(0, -1, false); });
    button(SpButtonAddKredit, "SpButtonAddKredit", "Оплата нам", "Добавить  оплату от контрагента нам", kRightMoneyPay,
           [this] { AddPayment(true); });
    button(SpButtonAddDebet, "SpButtonAddDebet", "Оплата наша", "Добавить  нашу оплату контрагенту", kRightMoneyPay,
           [this] { AddPayment(false); });
    button(SpButtonDoNakl, "SpButtonDoNakl", "Опл.док.", "Оплатить документ", kRightMoneyPay, [this] { PayDocument(); });
    button(SpButtonDel, "SpButtonDel", "Удалить", "Удалить оплату", kRightMoneyPay, [this] { DeletePayment(); });
    button(SpButtonDo, "SpButtonDo", "Документ", "Изменить", kRightMoneyPay, [this] { OpenDocument(); });
    button(SpButtonPrint, "SpButtonPrint", "Печать", "Печать карточки", nullptr, [this] { Print(); });
    button(SpButtonCheckPayTovar, "SpButtonCheckPayTovar", "Сверка", "Сверка соответствия выплат и услуг/товаров", kRightMoneyCheckPay,
           [this] {
               // The join check of this organisation, refreshing the card when it closes.
               QPointer<TMoneyOrgCardForm> self(this);
               QWidget* w = CreateProjectForm(QStringLiteral("TCheckPayTovarForm"));
               if (!w) return;
               ShowChildForm([w] {
                   ApplyChildFormStyle(w);
                   return w;
               });
               if (auto* check = dynamic_cast<TCheckPayTovarForm*>(w)) {
                   // The check window can outlive this card. The guarded pointer becomes null when
                   // the card is deleted, and the callback then does nothing.
                   check->UpdateProc = [self] {
                       if (self) self->UpdateProc();
                   };
                   // The organisation is handed over before Open, since the check is made for it.
                   // With none chosen the window is shown but not loaded.
                   check->SetIDORG(OrgID());
                   if (OrgID() != 0) check->Open(0, 0);
               }
           });
    // The join check is its own window; the command waits until it registers.
    SpButtonCheckPayTovar->setVisible(FindProjectFormClass(QStringLiteral("TCheckPayTovarForm")) != nullptr);
    button(SpeedButtonPayInvoice, "SpeedButtonPayInvoice", "Привяз.док.", "Привязка документов к оплате", kRightMoneyCheckPay,
           [this] { JoinDocuments(); });
    button(SpButtonSeeOplatNaklads, "SpButtonSeeOplatNaklads", "Спис.док.", "Список оплаченных документов", nullptr, [this] {
        // The argument true asks for the window itself. DoSeeNaklad then asks with false and fills
        // whichever of the two windows it gets back, so the new one receives the current row at
        // once.
        SeeOplatNakladForm(true);
        DoSeeNaklad();
    });
    button(SpButtonSeeOplatForNakl, "SpButtonSeeOplatForNakl", "Спис.опл.", "Список оплат к документу", nullptr, [this] {
        SeeOplatForNaklForm(true);
        DoSeeNaklad();
    });

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Начальная дата"), this));
    EditMindate = NewDateEdit(this, "EditMindate", false);
    top->addWidget(EditMindate);
    top->addWidget(new QLabel(QStringLiteral("Конечная дата"), this));
    EditMaxDate = NewDateEdit(this, "EditMaxDate", true);
    top->addWidget(EditMaxDate);
    top->addWidget(new QLabel(QStringLiteral("Контрагент"), this));
    EditORG = new TznComboEdit(this);
    EditORG->setObjectName(QStringLiteral("EditORG"));
    FOrg = InitComboEdit(EditORG, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsOrgs"));
    top->addWidget(EditORG, 1);
    lay->addLayout(top);

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    DBGrid = new TznDBGrid(Pages);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->SetReadOnly(true);
    // A double click obeys the state of the button, so it cannot open a row for which the command
    // is disabled.
    DBGrid->OnDblClick = [this](TznDBGrid*) {
        if (SpButtonDo->isEnabled()) OpenDocument();
    };
    // The rules are applied in the order they are returned, so a later one overrides the colours
    // of an earlier one in the same cell. "ITOG" covers the whole row, the others just their own
    // columns. The background is left alone in a highlighted cell so that the selection stays
    // visible.
    DBGrid->OnGetCellParams = [this](TznDBGrid*, TField* F, TCellFont& Font, TColor& Bg, bool Highlight) {
        if (!F || !FTable->Active() || FTable->IsEmpty()) return;
        const QString name = F->FieldName().toUpper();
        for (const QString& rule : MoneyCardRowRules(*FTable, QDate::currentDate())) {
            if (rule == QLatin1String("ITOG")) {
                if (CheckItogRowBold->isChecked()) Font.Font.setBold(true);
                if (FItogColor && !Highlight) Bg = FromQColor(*FItogColor);
                continue;
            }
            if (!MoneyCardRuleColumns(rule).contains(name)) continue;
            const auto c = RuleColors(rule);
            // A font colour of 0 counts as not set, just like clNone, and leaves the grid's own
            // colour.
            if (c.first != clNone && c.first != 0) Font.Color = c.first;
            if (c.second != clNone && !Highlight) Bg = c.second;
        }
        // This comes after the rules on purpose: a negative amount such as -150.00 takes the minus
        // colour even where a rule has already coloured the cell. NULL is tested first, so an
        // empty cell is not treated as an amount.
        if (F->DataType() == ftCurrency || F->DataType() == ftFloat || F->DataType() == ftBCD || F->DataType() == ftFMTBcd) {
            if (!F->IsNull() && F->AsCurrency() < Currency()) {
                if (TAppIniFile* ini = AppIniFile()) {
                    Font.Color = ini->ColorMinusOstat();
                    if (ini->ColorMinusOstatBG() != clNone && !Highlight) Bg = ini->ColorMinusOstatBG();
                }
            }
        }
    };
    FTable->AfterScroll = [this](TDataSet&) {
        // Loading and the search for the former row also move the cursor. Without this guard each
        // step would recalculate the buttons and reload the side windows; LoadFinished does both
        // once at its end.
        if (FInRefresh || FTable->ControlsDisabled()) return;
        UpdateButtons();
        DoSeeNaklad();
    };
    // The grid's popup menu: the same commands, enabled as their buttons.
    DBGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (QAction* a : {SpButtonAddKredit, SpButtonAddDebet, SpButtonDoNakl, SpButtonDo, SpButtonDel, SpeedButtonPayInvoice,
                       SpButtonSeeOplatNaklads, SpButtonSeeOplatForNakl, SpButtonPrint})
        DBGrid->addAction(a);
    Pages->addTab(DBGrid, QStringLiteral("Данные"));
    auto* common = new QWidget(Pages);
    auto* cl = new QVBoxLayout(common);
    CheckFixMindate = new QCheckBox(QStringLiteral("Запомнить начальную дату"), common);
    CheckFixMindate->setObjectName(QStringLiteral("CheckFixMindate"));
    CheckOtgruska = new QCheckBox(QStringLiteral("По факту отгрузки"), common);
    CheckOtgruska->setObjectName(QStringLiteral("CheckOtgruska"));
    CheckBalancesInRows =
        new QCheckBox(QStringLiteral("Отобразить остатки на начало периода и на конец периода строками в таблице"), common);
    CheckBalancesInRows->setObjectName(QStringLiteral("CheckBalancesInRows"));
    for (QCheckBox* c : {CheckFixMindate, CheckOtgruska, CheckBalancesInRows}) cl->addWidget(c);
    cl->addStretch(1);
    Pages->addTab(common, QStringLiteral("Общие"));
    auto* visual = new QWidget(Pages);
    auto* vl = new QVBoxLayout(visual);
    CheckItogRowBold = new QCheckBox(QStringLiteral("Выделить строку итогов в таблице жирным цветом"), visual);
    CheckItogRowBold->setObjectName(QStringLiteral("CheckItogRowBold"));
    vl->addWidget(CheckItogRowBold);
    vl->addWidget(new QLabel(QStringLiteral("цвет для итоговых строк: ") + ClubGuiSec(kMoneyOrgCardFormClass) + QStringLiteral("/ItogRowColor"), visual));
    vl->addStretch(1);
    Pages->addTab(visual, QStringLiteral("Визуальные"));
    lay->addWidget(Pages, 1);

    auto* sum = new QGridLayout;
    int row = 0;
    // Creates the labels of one totals line and stores them through the given pointers. A null
    // pointer leaves its cell empty but still takes up the column, so the remaining labels stay
    // under their headings. The services line uses this and has a debit only.
    auto line = [&](const char* Caption, TZNCurrencyLabel** D, TZNCurrencyLabel** K, TZNCurrencyLabel** Diff) {
        sum->addWidget(new QLabel(QString::fromUtf8(Caption), this), row, 0);
        int col = 1;
        for (TZNCurrencyLabel** l : {D, K, Diff}) {
            if (l) {
                *l = new TZNCurrencyLabel(this);
                (*l)->SetDisplayFormat(QStringLiteral(",0.00"));
                sum->addWidget(*l, row, col);
            }
            ++col;
        }
        ++row;
    };
    sum->addWidget(new QLabel(QStringLiteral("Дебет"), this), row, 1);
    sum->addWidget(new QLabel(QStringLiteral("Кредит"), this), row, 2);
    sum->addWidget(new QLabel(QStringLiteral("+/-"), this), row, 3);
    ++row;
    line("Начальное сальдо:", &LabOpenDebet, &LabOpenKredit, &LabOpenDiff);
    line("Оборот:", &LabTurnDebet, &LabTurnKredit, &LabTurnDiff);
    line("- накладные:", &LabInvDebet, &LabInvKredit, &LabInvDiff);
    line("- выплаты:", &LabPayDebet, &LabPayKredit, &LabPayDiff);
    line("- договоры:", &LabContrDebet, &LabContrKredit, &LabContrDiff);
    line("- услуги:", &LabServDebet, nullptr, nullptr);
    line("Конечное сальдо:", &LabCloseDebet, &LabCloseKredit, &LabCloseDiff);
    line("Отклонение:", &LabDevDebet, &LabDevKredit, &LabDevDiff);
    line("Просрочено:", &LabLateDebet, &LabLateKredit, &LabLateDiff);
    sum->setColumnStretch(4, 1);
    lay->addLayout(sum);

    // Kept values.
    TAppIniFile* ini = AppIniFile();
    // The range starts at the first day of the current month, so a card created on 17 March starts
    // at 1 March. A kept date replaces it just when "Запомнить начальную дату" was ticked and the
    // stored text is a valid ISO date.
    QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    if (ini) {
        CheckFixMindate->setChecked(ini->ReadBool(ClubGuiSec(kMoneyOrgCardFormClass), QStringLiteral("CheckFixMindate"), false));
        if (CheckFixMindate->isChecked()) {
            const QDate kept = QDate::fromString(ini->ReadString(ClubGuiSec(kMoneyOrgCardFormClass), QStringLiteral("EditMindate"), QString()), Qt::ISODate);
            if (kept.isValid()) first = kept;
        }
        CheckBalancesInRows->setChecked(ini->ReadBool(ClubGuiSec(kMoneyOrgCardFormClass), QStringLiteral("CheckBalancesInRows"), true));
        CheckOtgruska->setChecked(ini->ReadBool(ClubGuiSec(kMoneyOrgCardFormClass), QStringLiteral("CheckOtgruska"), false));
        CheckItogRowBold->setChecked(ini->ReadBool(ClubGuiSec(kMoneyOrgCardFormClass), QStringLiteral("ItogRowBold"), true));
        const TColor c = TColor(ini->ReadInteger(ClubGuiSec(kMoneyOrgCardFormClass), QStringLiteral("ItogRowColor"), 0xE0FFFF));
        // The colour exists only when there are local settings, so the grid handler tests the
        // pointer before using it. The destructor deletes it.
        FItogColor = new QColor(ToQColor(c));
        if (!FItogColor->isValid()) CreateHintE(QStringLiteral("Не могу проинициализировать цвет строки итогов"));
    }
    EditMindate->setDate(first);
    // The limit is set after the date, and QDateEdit moves a date below its new minimum up to it.
    // A value of 1 or less counts as no limit.
    if (DM() && DM()->Ini()) {
        const TDateTime min = DM()->Ini()->CurrentMinDateSeeDoc();
        if (min > 1) EditMindate->setMinimumDate(DateTimeToQDate(min));
    }
    // The card starts on the page "Общие", since there are no rows yet. LoadFinished switches to
    // the data.
    Pages->setCurrentIndex(1);
    UpdateButtons();
}

TMoneyOrgCardForm::~TMoneyOrgCardForm()
{
    if (TAppIniFile* ini = AppIniFile()) {
        // An exception that left a destructor would end the program, so a failure to write the
        // settings is dropped and the cleanup below still runs.
        try {
            ini->WriteBool(ClubGuiSec(kMoneyOrgCardFormClass), QStringLiteral("CheckFixMindate"), CheckFixMindate->isChecked());
            ini->WriteString(ClubGuiSec(kMoneyOrgCardFormClass), QStringLiteral("EditMindate"), EditMindate->date().toString(Qt::ISODate));
            ini->WriteBool(ClubGuiSec(kMoneyOrgCardFormClass), QStringLiteral("CheckBalancesInRows"), CheckBalancesInRows->isChecked());
            ini->WriteBool(ClubGuiSec(kMoneyOrgCardFormClass), QStringLiteral("CheckOtgruska"), CheckOtgruska->isChecked());
            ini->WriteBool(ClubGuiSec(kMoneyOrgCardFormClass), QStringLiteral("ItogRowBold"), CheckItogRowBold->isChecked());
            if (FItogColor) ini->WriteInteger(ClubGuiSec(kMoneyOrgCardFormClass), QStringLiteral("ItogRowColor"), FromQColor(*FItogColor));
        } catch (const Exception&) {
        }
    }
    // The order matters. The thread was given FTable to fill, so it is stopped while the table
    // still exists. The grid is a child widget, deleted by the QWidget destructor after the
    // members are gone, so it has to let go of the table here.
    StopDBThread(FThread);
    DBGrid->SetDataSet(nullptr);
    delete FItogColor;
}

bool TMoneyOrgCardForm::IsOpened() { return FTable->Active(); }

// The common precondition of the row commands. A running load counts as no data, because the table
// is closed and being filled at that time.
bool TMoneyOrgCardForm::HasData() const { return FTable->Active() && !FTable->IsEmpty() && !FInRefresh; }

// The result -1 means there is no current row. Open reads the same value as "keep the current
// kind", and LoadFinished skips its search when the kind is negative.
int TMoneyOrgCardForm::CurrentKind() const
{
    return HasData() ? FTable->FieldByName(QStringLiteral("TYPE_DOC"))->AsInteger() : -1;
}

// Returns 0 both without a row and for a row whose ID is NULL. After a reload with 0 the search is
// skipped and the first row becomes current.
int64_t TMoneyOrgCardForm::CurrentID() const
{
    if (!HasData()) return 0;
    TField* f = FTable->FieldByName(QStringLiteral("ID"));
    return f->IsNull() ? 0 : f->AsLargeInt();
}

int64_t TMoneyOrgCardForm::OrgID() const { return FOrg->IDInt(); }
void TMoneyOrgCardForm::SetOrgID(int64_t Id)
{
    // Setting the ID does not go through the edit control, so its text is brought up to date
    // separately.
    FOrg->SetIDInt(Id);
    UpdateComboEditText(EditORG);
}

// The entry for callers that know just the organisation. A value of 0 clears the choice and loads
// nothing; otherwise the call returns while the rows are still being read.
void TMoneyOrgCardForm::SetActiveID(int64_t Value)
{
    SetOrgID(Value);
    if (Value != 0) Open(0, -1, false);
}

void TMoneyOrgCardForm::Open(int64_t ID, int TYPE_DOC, bool WaitFor)
{
    // A call during a load is dropped, not queued.
    if (FInRefresh) return;
    // The start date is moved into the permitted range and written back to the editor, so the user
    // sees the range that is really queried.
    if (DM()) EditMindate->setDate(DateTimeToQDate(TDMLookups(DM()).CorrectMinDateSeeDoc(QDateToDateTime(EditMindate->date()))));
    if (!CheckAccessRight(QString::fromLatin1(kRightMoneyCard))) {
        CreateHintE(QStringLiteral("Невозможен просмотр картотеки контрагента для данной группы пользователей"));
        return;
    }
    const int64_t org = OrgID();
    if (org == 0) {
        CreateHintW(QStringLiteral("Необходимо указать контрагента, чья карточка в данный момент должна быть открыта"));
        return;
    }
    // The values 0 and -1 ask to stay on the current row. They have to be resolved here, before
    // FInRefresh is set and the table closed, because from then on CurrentID() gives 0 and
    // CurrentKind() gives -1.
    if (ID == 0) ID = CurrentID();
    if (TYPE_DOC == -1) TYPE_DOC = CurrentKind();
    const QDate min = ClubGuiDateIn(EditMindate), max = ClubGuiDateIn(EditMaxDate);
    TDBThread* th = nullptr;
    // The statement text depends on which dates are filled in, and the parameters are set under
    // the same two conditions. With a start of 01.03 and no end date the statement is built for
    // (true, false) and only MIN_DATE is bound. Keep both places in step.
    try {
        th = new TDBThread(true, enUIB);
        th->AddSQL(MoneyCardStatement(min.isValid(), max.isValid()));
        th->SetParam(QStringLiteral("ID_ORG"), Variant(org));
        if (min.isValid()) th->SetParam(QStringLiteral("MIN_DATE"), Variant::FromDateTime(QDateToDateTime(min)));
        if (max.isValid()) th->SetParam(QStringLiteral("MAX_DATE"), Variant::FromDateTime(QDateToDateTime(max)));
    } catch (const Exception& e) {
        // The thread has not been handed over yet, so it is freed here. FInRefresh is still false
        // and the old rows are untouched, so the card remains usable after the error.
        delete th;
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по остаткам на счетах контрагентов"));
        return;
    }
    // From here until LoadFinished the card is locked. The grid is detached before the table is
    // closed, so that it does not draw from a dataset that is being filled in the background.
    FInRefresh = true;
    FFindID = ID;
    FFindKind = TYPE_DOC;
    DisableListControls(this);
    DBGrid->SetDataSet(nullptr);
    FTable->Close();
    FStartTC = int64_t(GetTickCount64());
    // Assigned before the start, so that the null LoadFinished writes here cannot be overwritten
    // by a later assignment.
    FThread = th;
    StartListThread(this, th, FTable.get(), QStringLiteral("Просмотр карточки контрагентов"), kMoneyOrgCardFormClass, &TMoneyOrgCardForm::LoadFinished);
    // Waiting has to keep processing events, or the interface would freeze and LoadFinished could
    // not run. Those events may also close and delete the card, which is why the guarded pointer
    // is tested before FInRefresh is read. The short sleep keeps the loop from using a whole
    // processor core.
    if (WaitFor) {
        QPointer<TMoneyOrgCardForm> self(this);
        while (self && self->FInRefresh && !QCoreApplication::closingDown()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(5);
        }
    }
}

void TMoneyOrgCardForm::LoadFinished(TDBThread* Th)
{
    // Cleared first, so that the destructor does not try to stop a thread that has already
    // finished.
    FThread = nullptr;
    RestoreListControls(this);
    LogListThreadTime(kMoneyOrgCardFormClass, FStartTC);
    try {
        if (!Th->ExceptionMessage().isEmpty())
            CreateHintE(Th->ExceptionMessage(), QStringLiteral("Ошибка при генерации запроса по остаткам на счетах контрагентов"));
        if (FTable->Active()) {
            for (int i = 0; i < FTable->FieldCount(); ++i) {
                TField* f = FTable->Fields(i);
                const QString n = f->FieldName().toUpper();
                // Amount columns are recognised by parts of their names, so new ones get the
                // format without a list to maintain: DOC_BALANCE and PAY_SUMMARY_JOIN_BAD match,
                // PAY_DEADLINE does not. In a format of positive, negative and zero sections the
                // zero one is a blank, which leaves cells without an amount empty.
                if (n.contains(QLatin1String("DEBET")) || n.contains(QLatin1String("KREDIT")) || n.contains(QLatin1String("BALANCE")) ||
                    n.contains(QLatin1String("SUMMARY")))
                    f->DisplayFormat = QStringLiteral(",0.00##;; ;");
            }
            if (TField* t = FTable->FindField(QStringLiteral("TIME_DOC"))) t->DisplayFormat = QStringLiteral("hh:nn:ss");
            FTable->First();
            // Both ID and TYPE_DOC must match, since the rows mix documents and payments of
            // several kinds. If the row is gone, for example deleted or outside the new dates, the
            // loop runs to the end and the first row becomes current.
            if (FFindID != 0 && FFindKind >= 0) {
                for (FTable->First(); !FTable->Eof(); FTable->Next()) {
                    TField* id = FTable->FieldByName(QStringLiteral("ID"));
                    if (!id->IsNull() && id->AsLargeInt() == FFindID &&
                        FTable->FieldByName(QStringLiteral("TYPE_DOC"))->AsInteger() == FFindKind)
                        break;
                }
                if (FTable->Eof()) FTable->First();
            }
            // The grid is attached after the search, so it does not follow the cursor through the
            // rows. LayColumns comes next because it arranges the columns the grid has for this
            // dataset.
            DBGrid->SetDataSet(FTable.get());
            LayColumns();
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по приходным платежным документам"));
    }
    // Reached after success, a query error or a caught exception alike. If the flag stayed set,
    // Open would return at once from then on. It is cleared before the calls below because
    // UpdateButtons and DoSeeNaklad read the row through HasData().
    FInRefresh = false;
    ShowSummary();
    UpdateButtons();
    DoSeeNaklad();
    Pages->setCurrentIndex(0);
}

// The order of the array is the order on screen. Columns that are not listed stay hidden, so a new
// field of the statement does not appear until it is added here.
void TMoneyOrgCardForm::LayColumns()
{
    struct TCol {
        const char* Field;
        const char* Title;
        int Width;
    };
    static const TCol cols[] = {
        {"TYPE_DOC_NAME", "Документ", 200},
        {"NAME_DOC_REASON", "Основание в документе", 150},
        {"DATE_DOC", "Дата", 90},
        {"TIME_DOC", "Время", 70},
        {"NUMBER_DOC", "Номер", 80},
        {"DEBET_SUMMARY", "Оборот |Дебет", 90},
        {"KREDIT_SUMMARY", "Оборот |Кредит", 90},
        {"DEBET_BALANCE", "Баланс |Дебет", 90},
        {"KREDIT_BALANCE", "Баланс |Кредит", 90},
        {"DOC_BALANCE", "Остаток по документу", 90},
        {"COMMENTS", "Комментарии", 160},
        {"NAME_STORAGE", "Внутр.предприятие /Склад", 140},
        {"PAY_DEADLINE", "Срок оплаты", 80},
        {"PAY_SUMMARY_JOIN_BAD", "Отклонение суммы оплаты и связки", 90},
        {"DEBET_DOC_BALANCE_DEADLINE", "Просрочено|Дебет", 90},
        {"KREDIT_DOC_BALANCE_DEADLINE", "Просрочено|Кредит", 90},
    };
    TznColumns& c = DBGrid->Columns();
    for (int i = 0; i < c.Count(); ++i) c[i]->SetVisible(false);
    int index = 0;
    for (const TCol& p : cols) {
        // Columns are looked up by name because SetIndex moves them about during the loop. The
        // index grows just for columns that were found, so a field absent from the result leaves
        // no gap.
        if (TznColumn* col = c.ColumnByFieldName(QString::fromLatin1(p.Field))) {
            col->Title.Caption = QString::fromUtf8(p.Title);
            col->SetVisible(true);
            col->SetIndex(index++);
            col->SetWidth(p.Width);
        }
    }
}

void TMoneyOrgCardForm::ShowSummary()
{
    const TMoneyCardSummary s = MoneyCardSummary(*FTable);
    // The difference is taken in Currency and converted afterwards, which keeps binary rounding
    // out of the subtraction. It is debit minus credit: 1200.00 against 1500.00 shows -300.00.
    auto set = [](TZNCurrencyLabel* D, TZNCurrencyLabel* K, TZNCurrencyLabel* Diff, Currency d, Currency k) {
        D->SetValue(d.ToDouble());
        if (K) K->SetValue(k.ToDouble());
        if (Diff) Diff->SetValue((d - k).ToDouble());
    };
    set(LabOpenDebet, LabOpenKredit, LabOpenDiff, s.OpenDebet, s.OpenKredit);
    set(LabTurnDebet, LabTurnKredit, LabTurnDiff, s.TurnDebet, s.TurnKredit);
    set(LabInvDebet, LabInvKredit, LabInvDiff, s.InvoicesDebet, s.InvoicesKredit);
    set(LabPayDebet, LabPayKredit, LabPayDiff, s.PaymentsDebet, s.PaymentsKredit);
    set(LabContrDebet, LabContrKredit, LabContrDiff, s.ContractsDebet, s.ContractsKredit);
    set(LabServDebet, nullptr, nullptr, s.ServicesDebet, Currency());
    set(LabCloseDebet, LabCloseKredit, LabCloseDiff, s.CloseDebet, s.CloseKredit);
    set(LabDevDebet, LabDevKredit, LabDevDiff, s.DeviationDebet, s.DeviationKredit);
    set(LabLateDebet, LabLateKredit, LabLateDiff, s.OverdueDebet, s.OverdueKredit);
    // The base palette comes from a label that is not marked below. Starting from it removes the
    // colour left by an earlier load once the deviation or overdue amount is back to zero.
    const QPalette normal = LabCloseDebet->palette();
    auto mark = [&](TZNCurrencyLabel* L, TColor C) {
        QFont f = L->font();
        f.setBold(L->Value() != 0);
        L->setFont(f);
        QPalette p = normal;
        if (L->Value() != 0) p.setColor(QPalette::WindowText, ToQColor(C));
        L->setPalette(p);
    };
    TAppIniFile* ini = AppIniFile();
    for (TZNCurrencyLabel* l : {LabDevDebet, LabDevKredit, LabDevDiff}) mark(l, ini ? ini->ColorBadSummaryJoin() : 0x000080);
    for (TZNCurrencyLabel* l : {LabLateDebet, LabLateKredit, LabLateDiff}) mark(l, ini ? ini->ColorPayDeadline() : 0x000080);
}

void TMoneyOrgCardForm::UpdateButtons()
{
    // The data rule and the user's rights together.
    const TMoneyCardCommands c = MoneyCardCommands(HasData(), CurrentKind(), MoneyCardRightsOfUser());
    SpButtonDel->setEnabled(c.Delete);
    SpButtonAddDebet->setEnabled(c.PayOur);
    SpButtonAddKredit->setEnabled(c.PayUs);
    SpButtonDo->setEnabled(c.Document);
    SpButtonPrint->setEnabled(c.Print);
    SpeedButtonPayInvoice->setEnabled(c.JoinDocs);
    SpButtonSeeOplatNaklads->setEnabled(c.ListDocs);
    SpButtonDoNakl->setEnabled(c.PayDoc);
    SpButtonSeeOplatForNakl->setEnabled(c.ListPays);
}

// Id is the result of an editor and Kind the row type to find again; together they bring the
// cursor back to the saved record.
void TMoneyOrgCardForm::ReloadAfterSave(int64_t Id, int Kind)
{
    if (Id == 0) return;  // cancelled: nothing changed
    Open(Id, Kind, false);
}

void TMoneyOrgCardForm::AddPayment(bool In)
{
    if (!HasData()) {
        CreateHintW(QStringLiteral("Карточка не открыта!"));
        return;
    }
    if (!CheckAccessRight(QString::fromLatin1(kRightMoneyPay))) return;
    // The zeros ask for a new payment that is tied to no document and has no proposed sum.
    const int64_t id = PaymentEditor(In, OrgID(), 0, 0, 0, Currency());
    if (id == 0) return;
    // The kind of a payment row is the base of its direction plus its type_doc, and the editor
    // returns just the ID, so the type is read back. An incoming payment of type 2 is searched for
    // as mcInPayment + 2; NULL counts as 0.
    const Variant type = DM()->Statements().QueryValue(
        In ? QStringLiteral("select type_doc from in_payments where id = :id") : QStringLiteral("select type_doc from out_payments where id = :id"),
        {Variant(id)});
    ReloadAfterSave(id, (In ? mcInPayment : mcOutPayment) + (type.IsEmptyOrNull() ? 0 : int(type.ToInt64())));
}

void TMoneyOrgCardForm::PayDocument()
{
    if (!HasData()) {
        CreateHintW(QStringLiteral("Карточка не открыта!"));
        return;
    }
    if (!CheckAccessRight(QString::fromLatin1(kRightMoneyPay))) return;
    const int kind = CurrentKind();
    int joinType = 0;
    bool in = true;
    // The kind decides who pays. Incoming contracts and invoices are paid by us, outgoing ones and
    // services by the organisation. The join type tells the editor which sort of document the
    // passed ID belongs to.
    switch (kind) {
    case mcContractIn: in = false; joinType = pjContract; break;
    case mcInInvoice: in = false; joinType = pjInvoiceRow; break;
    case mcContractOut: joinType = pjContract; break;
    case mcOutInvoice: joinType = pjInvoiceRow; break;
    case mcService: joinType = pjService; break;
    default: return;  // returns and other rows: nothing to pay
    }
    // The sum proposed is what remains on the document, not its full amount: with 600.00 left of
    // 1000.00 the editor starts with 600.00.
    const Currency rest = FTable->FieldByName(QStringLiteral("DOC_BALANCE"))->AsCurrency();
    const int64_t id = PaymentEditor(in, OrgID(), 0, joinType, CurrentID(), rest);
    if (id == 0) return;
    // The cursor goes back to the paid document, not to the new payment, so its changed balance is
    // in view. AddPayment selects the payment instead.
    ReloadAfterSave(CurrentID(), kind);
}

void TMoneyOrgCardForm::OpenDocument()
{
    if (!HasData()) {
        CreateHintW(QStringLiteral("Нет ничего такого,\r что можно было бы отредактировать!"));
        return;
    }
    if (!CheckAccessRight(QString::fromLatin1(kRightMoneyPay))) return;
    const int kind = CurrentKind();
    const int64_t id = CurrentID();
    // The opening and closing balance rows have no document behind them, so the command ends
    // silently.
    if (kind == mcOpening || kind == mcClosing) return;
    if (kind == mcService) {
        CreateHintW(QStringLiteral("Нельзя редактировать отсюда данные по услуге. Обратитесь в техиоддержку"));
        return;
    }
    // An invoice opens in its own window, found by class name and given the ID through the
    // interface. This branch returns right after showing it and does not reload the card.
    if (IsMoneyCardInvoice(kind)) {
        const QString cls = kind == mcInInvoice || kind == mcInReturn ? QStringLiteral("TInInvoiceForm") : QStringLiteral("TOutInvoiceForm");
        QObject* o = CreateProjectForm(cls);
        IInterfaceID* intf = nullptr;
        if (!o || !SupportsInterfaceID(o, intf)) {
            CreateHintE(QStringLiteral("Окно документа недоступно: ") + cls);
            return;
        }
        intf->SetActiveID(id);
        if (auto* w = qobject_cast<QWidget*>(o)) w->show();
        return;
    }
    if (IsMoneyCardPayment(kind)) {
        // This relies on the numbering of the kinds: outgoing payments must stay below
        // mcInPayment.
        const bool in = kind >= mcInPayment;
        ReloadAfterSave(PaymentEditor(in, OrgID(), id, 0, 0, Currency()), kind);
        return;
    }
    if (kind == mcContractOut || kind == mcContractIn) {
        ReloadAfterSave(kind == mcContractOut ? EditContractOut(false, OrgID(), id) : EditContractIn(false, OrgID(), id), kind);
    }
}

void TMoneyOrgCardForm::DeletePayment()
{
    if (!HasData()) {
        CreateHintW(QStringLiteral("Карточка не открыта!"));
        return;
    }
    const int kind = CurrentKind();
    if (!IsMoneyCardPayment(kind)) {
        CreateHintW(QStringLiteral("Удалить можно только документы оплаты"));
        return;
    }
    if (!Confirm(QStringLiteral("Удалить запись?"))) return;
    const int64_t id = CurrentID();
    QString refusal;
    // A deletion can fail in two ways: with an exception, or with a refusal text meant for the
    // user. An empty text means the row was deleted. In both failures the table is left as it is,
    // without a reload.
    try {
        refusal = DeleteMoneyCardPayment(DM()->Statements(), kind, id);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return;
    }
    if (!refusal.isEmpty()) {
        CreateHintW(refusal);
        return;
    }
    // The deleted row cannot be found after the reload, so its upper neighbour is chosen first:
    // deleting B from A, B, C lands on A. On the first row Prior has nowhere to go; the search
    // then finds nothing and falls back to the new first row.
    FTable->Prior();
    Open(CurrentID(), CurrentKind(), false);
}

// Passes the current row to the two side lists. Without data they get ID 0, kind -1 and zero sums,
// so they do not keep showing a row that is no longer current. One list gets the row's sum as a
// payment, the other its sum as a document.
void TMoneyOrgCardForm::DoSeeNaklad()
{
    const int kind = CurrentKind();
    const int64_t id = CurrentID();
    const Currency d = HasData() ? FTable->FieldByName(QStringLiteral("DEBET_SUMMARY"))->AsCurrency() : Currency();
    const Currency k = HasData() ? FTable->FieldByName(QStringLiteral("KREDIT_SUMMARY"))->AsCurrency() : Currency();
    if (TSeeOplatListForm* f = SeeOplatNakladForm(false)) {
        f->SetRow(OrgID(), id, kind, MoneyCardPaymentSum(kind, d, k).ToDouble());
        f->Open();
    }
    if (TSeeOplatListForm* f = SeeOplatForNaklForm(false)) {
        f->SetRow(OrgID(), id, kind, MoneyCardDocumentSum(kind, d, k).ToDouble());
        f->Open();
    }
}

void TMoneyOrgCardForm::JoinDocuments()
{
    if (!HasData()) {
        CreateHintE(QStringLiteral("Таблица не открыта!"));
        return;
    }
    const int kind = CurrentKind();
    if (!IsMoneyCardPayment(kind)) return;
    TPayDocForm f(this);
    f.IsPayIn = kind > 199;
    f.IdOrg = OrgID();
    f.ThisID = CurrentID();
    const Currency d = FTable->FieldByName(QStringLiteral("DEBET_SUMMARY"))->AsCurrency();
    // The amount stands on one side of the row, so the credit is used when the debit is zero: 0.00
    // and 750.00 give 750.00.
    f.SetSummaFull((d != Currency() ? d : FTable->FieldByName(QStringLiteral("KREDIT_SUMMARY"))->AsCurrency()).ToDouble());
    const int64_t id = CurrentID();
    // ID and kind are captured by value, because the reload closes the table they were read from.
    f.OnSaved = [this, id, kind] { Open(id, kind, false); };
    f.Open(true);
    // The dialog is loaded before it is shown, and if its data did not open it is not shown at
    // all.
    if (!f.Model().Opened) return;
    if (PayDocRunner)
        PayDocRunner(f);
    else
        f.exec();
}

void TMoneyOrgCardForm::Print()
{
    if (!HasData()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    const TMoneyCardSummary s = MoneyCardSummary(*FTable);
    TRepoManager rm(this);
    rm.GroupName = QStringLiteral("Карточка покупателя");
    // The templates stay in the group of their name; the user reads what the card is.
    rm.Caption = MoneyCardPrintCaption(DM()->Statements(), OrgID());
    // The report reads the card's own table, not a copy, so RunReport has to finish before the
    // rows are replaced.
    rm.DataSet = FTable.get();
    auto money = [&rm](const char* n, Currency v) { rm.SetVariable(QString::fromLatin1(n), Variant(v)); };
    const QDate min = ClubGuiDateIn(EditMindate), max = ClubGuiDateIn(EditMaxDate);
    rm.SetVariable(QStringLiteral("VARORG"), Variant(OrgID()));
    rm.SetVariable(QStringLiteral("VARORGNAME"), Variant(EditORG->text()));
    // An open end of the range reaches the template as Null, not as the placeholder date the empty
    // editor holds.
    rm.SetVariable(QStringLiteral("VARMAXDATE"), max.isValid() ? Variant::FromDateTime(QDateToDateTime(max)) : Variant::Null());
    rm.SetVariable(QStringLiteral("VARMINDATE"), min.isValid() ? Variant::FromDateTime(QDateToDateTime(min)) : Variant::Null());
    rm.SetVariable(QStringLiteral("VARCHECKSHIPPING"), Variant(CheckOtgruska->isChecked()));
    // Templates refer to these variables by name, so renaming one breaks them. The suffix 1 marks
    // the opening balance and 2 the closing one, and the plain balance is debit minus credit:
    // 500.00 and 800.00 give -300.00.
    money("VARDEBET_BALANCE1", s.OpenDebet);
    money("VARKREDIT_BALANCE1", s.OpenKredit);
    money("VARBALANCE1", s.OpenDebet - s.OpenKredit);
    money("VARDEBET_BALANCE2", s.CloseDebet);
    money("VARKREDIT_BALANCE2", s.CloseKredit);
    money("VARBALANCE2", s.CloseDebet - s.CloseKredit);
    money("VARDEBET_SUMMARY", s.TurnDebet);
    money("VARKREDIT_SUMMARY", s.TurnKredit);
    money("VARSUMMARY", s.TurnDebet - s.TurnKredit);
    money("VARDEBET_INVOICES", s.InvoicesDebet);
    money("VARKREDIT_INVOICES", s.InvoicesKredit);
    money("VARDEBET_CONTRACTS", s.ContractsDebet);
    money("VARKREDIT_CONTRACTS", s.ContractsKredit);
    money("VARDEBET_PAYMENTS", s.PaymentsDebet);
    money("VARKREDIT_PAYMENTS", s.PaymentsKredit);
    money("VARDEBET_SERVICE_JOBS", s.ServicesDebet);
    RunReport(rm);
}

void RegisterMoneyCardForms()
{
    RegisterMoneyCardRights();
    // After this the card can be created by its class name. An owner that is not a widget casts to
    // null, and the card then becomes a window without a parent.
    RegisterProjectForm(QString::fromLatin1(kMoneyOrgCardFormClass), [](QObject* o) -> QObject* {
        return new TMoneyOrgCardForm(qobject_cast<QWidget*>(o));
    });
}
