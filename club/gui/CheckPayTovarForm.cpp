/*
 * Lists payments whose joined goods and services disagree with the amount paid, and runs repairs
 * on them. Open builds the query and hands it to a background thread; LoadFinished then fills the
 * grid and the totals. FIsOpening is true between the two and keeps a second load from starting.
 * The repairs work on the rows of Query and reload the list through Open, and JoinAll waits in
 * WaitLoaded because its next step needs the fresh rows. Several commands let messages run while
 * they work, so the window can be destroyed under them, and a QPointer tells them so.
 */
#include "club/gui/CheckPayTovarForm.h"

#include "club/CheckPayTovar.h"
#include "club/MoneyCard.h"
#include "club/gui/MoneyOrgCardForm.h"
#include "club/gui/PayDocForm.h"
#include "club/PayDoc.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/SmallComponents.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/DBThread.h"
#include "goods/gui/GridColumns.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>
#include "club/gui/ClubGuiHelpers.h"

namespace {
const char* const kCheckPayTovarFormClass = "TCheckPayTovarForm";

// Lets messages run for Ms milliseconds.
void Pump(int Ms)
{
    // processEvents may return early when nothing is pending, so the sleep keeps a waiting loop
    // from spinning. With Ms = 50 a call takes roughly 50 to 100 ms unless a handler runs longer.
    QCoreApplication::processEvents(QEventLoop::AllEvents, Ms);
    QThread::msleep(Ms);
}
}  // namespace

TCheckPayTovarForm::TCheckPayTovarForm(QWidget* Parent) : QWidget(Parent), Query(new TClientDataSet)
{
    setObjectName(ClubGuiSec(kCheckPayTovarFormClass));
    // Closing the window destroys it, so code that runs the message loop must check that the
    // window still exists before touching members.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Проверка согласованности привязок в приходных или расходных платежных документах"));
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    lay->addWidget(bar);
    auto button = [&](QAction*& A, const char* Name, const char* Caption, const char* Hint, auto Run) {
        A = bar->addAction(QString::fromUtf8(Caption), this, Run);
        A->setObjectName(QString::fromLatin1(Name));
        A->setToolTip(QString::fromUtf8(Hint));
    };
    button(SpButtonRefresh, "SpButtonRefresh", "Открыть", "Открыть/Обновить", [this] { Open(0, 0); });
    button(SpButtonKart, "SpButtonKart", "Картотека", "Картотека", [this] { ShowCard(); });
    button(SpButtonPayDoc, "SpButtonPayDoc", "Привяз.услуги", "Привязка документов и услуг к оплате", [this] { PayDocuments(); });
    button(SpButtonJoin, "SpButtonJoin", "Привязать", "Автоматически допривязать или снять лишние привязки в выбранном документе",
           [this] { JoinCurrent(); });
    button(SpButtonJoinAll, "SpButtonJoinAll", "Привяз.все",
           "Автоматически допривязать или снять лишние привязки во всех документах по списку", [this] { JoinAll(); });
    button(SpButtonClear, "SpButtonClear", "Очистить",
           "Очистить привязки к чужим документам и услугам (или неверно привязанным услугам) по всему списку",
           [this] { ClearWrongJoins(); });
    button(SpButtonPrint, "SpButtonPrint", "Печать", "Печать списка", [this] { Print(); });
    // The money card needs its own right.
    SpButtonKart->setEnabled(CheckAccessRight(QString::fromLatin1(kRightMoneyCard)));

    auto* top = new QHBoxLayout;
    EditPO = new QComboBox(this);
    EditPO->setObjectName(QStringLiteral("EditPO"));
    EditPO->addItems({QStringLiteral("Все документы"), QStringLiteral("Исходящие выплаты"), QStringLiteral("Входящие выплаты")});
    // The stored direction is clamped to the three items: 7 becomes 2 and -1 becomes 0. It is
    // restored before the change handler is connected, since that handler uses DBGrid, which does
    // not exist yet.
    if (TAppIniFile* ini = AppIniFile()) EditPO->setCurrentIndex(qBound(0, ini->ReadInteger(ClubGuiSec(kCheckPayTovarFormClass), QStringLiteral("PO"), 0), 2));
    top->addWidget(EditPO);
    top->addWidget(new QLabel(QStringLiteral("Контрагент"), this));
    EditOrg = new TznComboEdit(this);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    EditOrg->setToolTip(QStringLiteral("Контрагентов можно выбирать из списка!"));
    FOrg = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsOrgs"));
    top->addWidget(EditOrg, 1);
    top->addWidget(new QLabel(QStringLiteral("товар контрагента"), this));
    EditOrg1 = new TznComboEdit(this);
    EditOrg1->setObjectName(QStringLiteral("EditOrg1"));
    EditOrg1->setToolTip(QStringLiteral("Фильтр для контрагента, товар которого оплачен по ошибке \n"
                                        "во взаиморасчетах с другими контрагентами"));
    FOrg1 = InitComboEdit(EditOrg1, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsOrgs"));
    top->addWidget(EditOrg1, 1);
    lay->addLayout(top);
    // Another direction: the shown list no longer answers the filter.
    connect(EditPO, &QComboBox::currentIndexChanged, this, [this] {
        // A running load is filling Query, so it must not be closed here.
        if (FIsOpening) return;
        DBGrid->SetDataSet(nullptr);
        Query->Close();
        ShowTotals();
    });

    DBGrid = new TznDBGrid(this);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->SetReadOnly(true);
    DBGrid->OnDblClick = [this](TznDBGrid*) {
        // The double click bypasses the button, so it checks the button's state to respect the
        // same right.
        if (SpButtonKart->isEnabled()) ShowCard();
    };
    DBGrid->OnGetCellParams = [this](TznDBGrid*, TField* F, TCellFont& Font, TColor&, bool) {
        if (!F || !Query->Active() || Query->IsEmpty()) return;
        if (F->FieldName().toUpper() == QLatin1String("SUMMARY_BAD")) Font.Font.setBold(true);
        // The flag belongs to the row, so every cell of such a payment gets the colour, while the
        // bold font above is for one column only.
        if (Query->FieldByName(QStringLiteral("IS_WITHOUT_JOINS"))->AsInteger() != 0)
            if (TAppIniFile* ini = AppIniFile()) Font.Color = ini->ColorWithoutTovar();
    };
    // The popup: the card by default, the two repairs; a payment is not deleted from here.
    DBGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Each menu item triggers its button's action, so the command is written once. The signal
    // reports only later changes of the enabled state, hence the first state is copied by hand.
    auto popup = [this](const char* Name, const char* Caption, QAction* Button) {
        auto* a = new QAction(QString::fromUtf8(Caption), DBGrid);
        a->setObjectName(QString::fromLatin1(Name));
        connect(a, &QAction::triggered, Button, &QAction::trigger);
        connect(Button, &QAction::enabledChanged, a, &QAction::setEnabled);
        a->setEnabled(Button->isEnabled());
        DBGrid->addAction(a);
        return a;
    };
    QAction* card = popup("NKart", "Картотека", SpButtonKart);
    QFont bold = card->font();
    bold.setBold(true);
    card->setFont(bold);
    popup("NJoin", "Согласовать эту запись", SpButtonJoin);
    popup("NJoinAll", "Согласовать все", SpButtonJoinAll);
    lay->addWidget(DBGrid, 1);

    auto* sum = new QGridLayout;
    // A caption and its value take columns Col and Col + 1, so the calls step by two: 0, 2, 4, 6.
    // Column 8 then takes the spare width.
    auto label = [&](int Col, const char* Caption, TZNCurrencyLabel*& L, const char* Name) {
        sum->addWidget(new QLabel(QString::fromUtf8(Caption), this), 0, Col);
        L = new TZNCurrencyLabel(this);
        L->setObjectName(QString::fromLatin1(Name));
        L->SetDisplayFormat(QStringLiteral(",0.00"));
        sum->addWidget(L, 0, Col + 1);
    };
    label(0, "Оплачено на сумму:", LabMonSumma, "LabMonSumma");
    label(2, "Привязки на сумму:", LabTovSumma, "LabTovSumma");
    label(4, "Разница:", LabBadSumma, "LabBadSumma");
    label(6, "Неверные привязки:", LabTovSumma1, "LabTovSumma1");
    sum->setColumnStretch(8, 1);
    lay->addLayout(sum);
    ShowTotals();
}

TCheckPayTovarForm::~TCheckPayTovarForm()
{
    if (TAppIniFile* ini = AppIniFile()) {
        // An exception leaving a destructor would end the program, so a failed save of the
        // direction is dropped.
        try {
            ini->WriteInteger(ClubGuiSec(kCheckPayTovarFormClass), QStringLiteral("PO"), EditPO->currentIndex());
        } catch (const Exception&) {
        }
    }
    // The load holds a plain pointer to Query, so it has to be stopped before the member is freed.
    StopDBThread(FThread);
    DBGrid->SetDataSet(nullptr);
}

void TCheckPayTovarForm::closeEvent(QCloseEvent* E)
{
    if (UpdateProc) {
        try {
            UpdateProc();
        } catch (const Exception& e) {
            // The window stays open with the opener's error.
            E->ignore();
            CreateHintE(e.Message());
            return;
        }
    }
    QWidget::closeEvent(E);
}

bool TCheckPayTovarForm::IsOpened() { return Query->Active(); }

void TCheckPayTovarForm::SetIDORG(int64_t Value)
{
    FOrg->SetIDInt(Value);
    UpdateComboEditText(EditOrg);
}
int64_t TCheckPayTovarForm::GetIDORG() { return FOrg->IDInt(); }
void TCheckPayTovarForm::SetIDORG1(int64_t Value)
{
    FOrg1->SetIDInt(Value);
    UpdateComboEditText(EditOrg1);
}

// False during a load as well, when the rows are not yet usable.
bool TCheckPayTovarForm::HasRows() const { return Query->Active() && !Query->IsEmpty() && !FIsOpening; }

// Reads the row under the cursor, so callers first make sure that there is one.
TCheckPayRow TCheckPayTovarForm::CurrentRow() const { return CheckPayRowOf(*Query); }

// 0 means no row, which Open reads as "not given".
int64_t TCheckPayTovarForm::CurrentID() const { return HasRows() ? Query->FieldByName(QStringLiteral("ID"))->AsLargeInt() : 0; }

void TCheckPayTovarForm::Open(int64_t ID1, int64_t ID2)
{
    if (FIsOpening) return;
    // Open(5, 9) looks for 9, Open(5, 0) for 5 and Open(0, 0) for the current payment. This must
    // be read before Query is closed below.
    const int64_t find = ID2 ? ID2 : ID1 ? ID1 : CurrentID();
    const int64_t org = FOrg->IDInt(), org1 = FOrg1->IDInt();
    TDBThread* th = nullptr;
    try {
        th = new TDBThread(true, enUIB);
        // The statement is told which partner filters are set, and just those parameters are given
        // values below, so the two sets of conditions must stay the same.
        th->AddSQL(CheckPayStatement(EditPO->currentIndex(), org != 0, org1 != 0));
        if (org != 0) th->SetParam(QStringLiteral("ID_ORGS"), Variant(org));
        if (org1 != 0) th->SetParam(QStringLiteral("ID_ORGS1"), Variant(org1));
    } catch (const Exception& e) {
        // The thread has not been started, so it is still ours to delete. Nothing else has changed
        // yet, and the old list stays on screen.
        delete th;
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса остаткам на счетах контрагентов"));
        return;
    }
    // From here on only LoadFinished clears the flag; WaitLoaded depends on that.
    FIsOpening = true;
    FFindID = find;
    DisableListControls(this);
    // The grid lets go of the rows before they disappear.
    DBGrid->SetDataSet(nullptr);
    Query->Close();
    FStartTC = int64_t(GetTickCount64());
    // Kept so that the destructor can stop a load still running.
    FThread = th;
    StartListThread(this, th, Query.get(), QStringLiteral("Сверка связок выплат с товарами, договорами, услугами"), kCheckPayTovarFormClass,
                    &TCheckPayTovarForm::LoadFinished);
}

void TCheckPayTovarForm::LoadFinished(TDBThread* Th)
{
    // The thread is finished, so the destructor must no longer try to stop it.
    FThread = nullptr;
    RestoreListControls(this);
    LogListThreadTime(kCheckPayTovarFormClass, FStartTC);
    try {
        // An error does not end the method: if Query is open all the same, its rows are still
        // shown.
        if (!Th->ExceptionMessage().isEmpty())
            CreateHintE(Th->ExceptionMessage(), QStringLiteral("Ошибка при завершении запроса по приходным платежным документам"));
        if (Query->Active()) {
            for (int i = 0; i < Query->FieldCount(); ++i) {
                TField* f = Query->Fields(i);
                // The test by part of the name catches SUMMARY, SUMMARY_JOIN, SUMMARY_BAD and
                // SUMMARY_JOIN1 alike.
                if (f->FieldName().toUpper().contains(QLatin1String("SUMMARY"))) f->DisplayFormat = QStringLiteral(",0.00##;; ;");
            }
            Query->First();
            if (FFindID != 0) {
                for (Query->First(); !Query->Eof(); Query->Next())
                    if (Query->FieldByName(QStringLiteral("ID"))->AsLargeInt() == FFindID) break;
                // A repaired payment may have left the list; the search then runs off the end and
                // the first row becomes current.
                if (Query->Eof()) Query->First();
            }
            // Attached only after the search, so the grid does not follow the cursor through the
            // rows.
            DBGrid->SetDataSet(Query.get());
            LayColumns();
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по приходным платежным документам"));
    }
    // Outside the try block, so that a failure above cannot leave the window refusing every later
    // load.
    FIsOpening = false;
    ShowTotals();
}

void TCheckPayTovarForm::LayColumns()
{
    static const TGridColumnTitles cols = {
        {"DATE_DOC", "Дата"},
        {"TYPE_PAY_NAME", "Тип выплаты"},
        {"SUMMARY", "Сумма оплачена"},
        {"SUMMARY_JOIN", "Оплачено в товаре или услугах"},
        {"SUMMARY_BAD", "Разница"},
        {"SUMMARY_JOIN1", "Неверные привязки"},
        {"NAME_ORG", "Контрагент"},
        {"NAME_STORAGE", "Внутр. предприятие /Склад"},
    };
    // Only the listed columns show.
    TznColumns& c = DBGrid->Columns();
    for (int i = 0; i < c.Count(); ++i) c[i]->SetVisible(false);
    // A listed field that the query did not return is passed over.
    for (const auto& [field, title] : cols)
        if (TznColumn* col = c.ColumnByFieldName(QString::fromLatin1(field))) col->SetVisible(true);
    LayGridColumns(DBGrid, cols, "NAME_ORG");
}

void TCheckPayTovarForm::ShowTotals()
{
    const TCheckPayTotals t = CheckPayTotals(*Query);
    LabMonSumma->SetValue(t.Summary.ToDouble());
    LabTovSumma->SetValue(t.Join.ToDouble());
    LabTovSumma1->SetValue(t.Join1.ToDouble());
    // Comes last because ShowBad computes from the values just put into the labels.
    ShowBad();
}

void TCheckPayTovarForm::ShowBad()
{
    // For example, 1000.00 paid and 950.00 joined show a difference of 50.00.
    LabBadSumma->SetValue(LabMonSumma->Value() - LabTovSumma->Value());
    // The palette is taken from a label that is never recoloured, so the warning colour disappears
    // once the sums agree.
    QPalette p = LabMonSumma->palette();
    // Subtracting doubles can leave a tiny remainder. Half a unit of the fourth decimal ignores
    // it, while a real difference of 0.01 is still coloured.
    if (qAbs(LabBadSumma->Value()) >= 0.00005)
        if (TAppIniFile* ini = AppIniFile()) p.setColor(QPalette::WindowText, ToQColor(ini->ColorBadSummaryJoin()));
    LabBadSumma->setPalette(p);
}

bool TCheckPayTovarForm::WaitLoaded()
{
    QPointer<TCheckPayTovarForm> self(this);
    while (self && self->FIsOpening && !QCoreApplication::closingDown()) Pump(50);
    // False if the window was destroyed or the load left no open list. self is tested first, so no
    // member of a destroyed window is read.
    return self && self->Query->Active();
}

void TCheckPayTovarForm::JoinCurrent()
{
    if (!Query->Active()) {
        CreateHintE(QStringLiteral("Таблица не открыта!"));
        return;
    }
    if (Query->IsEmpty() || FIsOpening) return;
    // A copy, since the row is needed after Open has closed Query.
    const TCheckPayRow row = CurrentRow();
    try {
        RepairPayment(DM()->Statements(), row);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    // Runs after a failed repair too, so the list shows what is really stored.
    Open(row.Id, 0);
}

void TCheckPayTovarForm::JoinAll()
{
    if (!Query->Active()) {
        CreateHintE(QStringLiteral("Таблица не открыта!"));
        return;
    }
    if (Query->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return;
    }
    QPointer<TCheckPayTovarForm> self(this);
    try {
        // The current payment loses its wrong joins first, and the list is reloaded only if that
        // changed something. Otherwise WaitLoaded below returns at once, unless a load was already
        // running.
        if (!FIsOpening && RemoveWrongPaymentJoins(DM()->Statements(), CurrentRow())) Open(0, 0);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return;
    }
    if (!WaitLoaded()) {
        // self tells a failed load, which is reported, from a closed window, where there is nobody
        // left to tell.
        if (self) CreateHintE(QStringLiteral("Таблица не открыта"));
        return;
    }
    auto* wait = new TMyWait(QStringLiteral("Идет согласование сумм"), this, this, true);
    wait->SetProgressBounds(0, Query->RecordCount());
    wait->ShowProgress();
    DBGrid->setEnabled(false);
    // JoinAllPayments works on Query itself, so the grid is detached to keep it from following.
    DBGrid->SetDataSet(nullptr);
    TCheckPayAllHooks hooks;
    // Gives JoinAllPayments fresh rows. LoadFinished attaches the grid again, so it is detached a
    // second time, and the progress range is set anew because the number of rows may differ. After
    // a failed wait no member is touched, as the window may be gone.
    hooks.Reload = [this, wait] {
        DBGrid->SetDataSet(nullptr);
        Open(0, 0);
        if (!WaitLoaded()) return false;
        DBGrid->SetDataSet(nullptr);
        wait->SetProgressBounds(0, Query->RecordCount());
        return true;
    };
    hooks.PassStarted = [wait](int, const QString& Text) {
        wait->SetText(Text);
        wait->SetProgressBarPosition(0);
    };
    hooks.Touching = [wait](const QString& Name) { wait->SetAdvancedText(Name); };
    hooks.RowDone = [wait] {
        wait->IncProgress();
        // Running messages here lets a stop request arrive before CheckStop is asked.
        Pump(50);
        return !wait->CheckStop();
    };
    bool done = false;
    try {
        done = JoinAllPayments(DM()->Statements(), *Query, hooks);
    } catch (const Exception& e) {
        delete wait;
        if (!self) return;
        DBGrid->setEnabled(true);
        // The grid gets its rows back only if the last reload left them open.
        DBGrid->SetDataSet(Query->Active() ? Query.get() : nullptr);
        CreateHintE(e.Message());
        return;
    }
    delete wait;
    if (!self) return;
    DBGrid->setEnabled(true);
    if (Query->Active()) DBGrid->SetDataSet(Query.get());
    if (done) Open(0, 0);
}

void TCheckPayTovarForm::ClearWrongJoins()
{
    if (!Query->Active()) {
        CreateHintE(QStringLiteral("Таблица не открыта!"));
        return;
    }
    if (FIsOpening) return;
    QPointer<TCheckPayTovarForm> self(this);
    auto* wait = new TMyWait(QStringLiteral("Идет проверка всех оплат с ошибочными привязками"), this, this, true);
    wait->SetProgressBounds(0, Query->RecordCount());
    wait->ShowProgress();
    // Collected over the whole list, because calling Open inside the loop would close Query while
    // it is being walked.
    bool changed = false;
    DBGrid->SetDataSet(nullptr);
    for (Query->First(); !Query->Eof(); Query->Next()) {
        try {
            if (RemoveWrongPaymentJoins(DM()->Statements(), CurrentRow())) changed = true;
        } catch (const Exception& e) {
            // An error on one payment is shown and the loop goes on to the next.
            CreateHintE(e.Message(), QStringLiteral("Ошибка при выполнении чистки оплат с ошибочными привязками"));
        }
        wait->IncProgress();
        QCoreApplication::processEvents();
        // The messages just processed may have closed the window, and then no member may be used.
        if (!self) return;
        if (wait->CheckStop()) break;
    }
    delete wait;
    DBGrid->SetDataSet(Query.get());
    if (changed) Open(0, 0);
}

void TCheckPayTovarForm::PayDocuments()
{
    if (!HasRows()) {
        // Only a closed list is reported; an empty or loading one is left without a message.
        if (!Query->Active()) CreateHintE(QStringLiteral("Таблица не открыта!"));
        return;
    }
    const TCheckPayRow row = CurrentRow();
    TPayDocForm f(this);
    f.IsPayIn = row.In;
    f.IdOrg = row.IdOrgs;
    f.ThisID = row.Id;
    f.SetSummaFull(row.Summary.ToDouble());
    // After a save the list is reloaded with this payment looked for again.
    f.OnSaved = [this, id = row.Id] { Open(id, 0); };
    f.Open();
    QCoreApplication::processEvents();
    // A form that failed to open its data is not shown.
    if (!f.Model().Opened) return;
    if (PayDocRunner)
        PayDocRunner(f);
    else
        f.exec();
}

void TCheckPayTovarForm::ShowCard()
{
    // The method is public and can be called past the disabled button, so the right is checked
    // again.
    if (!CheckAccessRight(QString::fromLatin1(kRightMoneyCard))) {
        CreateHintW(QStringLiteral("Запрос картотеки контрагента закрыт для данной группы пользователей"));
        return;
    }
    if (!Query->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта, выбрать неоткуда"));
        return;
    }
    if (Query->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста, выбрать неоткуда"));
        return;
    }
    const TCheckPayRow row = CurrentRow();
    // The kind is a base for the direction plus TYPE_DOC: an incoming payment with TYPE_DOC 2
    // gives mcInPayment + 2. The mc constants therefore have to keep their spacing.
    const int kind = (row.In ? mcInPayment : mcOutPayment) + Query->FieldByName(QStringLiteral("TYPE_DOC"))->AsInteger();
    const QDate date = DateTimeToQDate(Query->FieldByName(QStringLiteral("DATE_DOC"))->AsDateTime());
    // The cast holds because the function passed in creates exactly this class.
    auto* card = static_cast<TMoneyOrgCardForm*>(ShowChildForm([] {
        auto* w = new TMoneyOrgCardForm();
        ApplyChildFormStyle(w);
        return static_cast<QWidget*>(w);
    }));
    // The card's period reaches back to the payment.
    if (date.isValid() && date < card->EditMindate->date()) card->EditMindate->setDate(date);
    // The partner and the period are set before Open, which loads by them and looks for this
    // payment.
    card->SetOrgID(row.IdOrgs);
    card->Open(row.Id, kind, true);
}

void TCheckPayTovarForm::Print()
{
    if (!Query->Active()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    TRepoManager rm(this);
    rm.GroupName = QStringLiteral("Проверка согласованности сумм в оплатах");
    // The report gets the loaded set itself and not a copy, so Query stays the owner.
    rm.DataSet = Query.get();
    rm.OnNeedData = [this](TRepoManager* M) {
        M->SetVariable(QStringLiteral("VarPO"), Variant(EditPO->currentText()));
        M->SetVariable(QStringLiteral("VarOrg"), Variant(FOrg->IDInt()));
        M->SetVariable(QStringLiteral("VarOrgName"), Variant(EditOrg->text()));
        M->SetVariable(QStringLiteral("VarOrg1"), Variant(FOrg1->IDInt()));
        M->SetVariable(QStringLiteral("VarOrg1Name"), Variant(EditOrg1->text()));
    };
    rm.Execute(0);
}

void RegisterCheckPayTovarForms()
{
    RegisterCheckPayRights();
    RegisterProjectForm(QString::fromLatin1(kCheckPayTovarFormClass), [](QObject* o) -> QObject* {
        // A parent that is not a widget casts to null, and the form becomes a separate window.
        return new TCheckPayTovarForm(qobject_cast<QWidget*>(o));
    }, QString::fromLatin1(kRightCheckPaySummaries));
}
