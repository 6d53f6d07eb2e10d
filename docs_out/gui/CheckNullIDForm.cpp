/*
 * Lists outgoing rows without a batch and lets the user bind the current one. Open() turns the
 * filter widgets into SQL and starts a background thread that fills FList; queryDone() then
 * attaches FList to the grid. Join() takes the current row through the batch choice, the shortage
 * question and BindOutRow, and then marks the row or runs Open() again. FThread is non-null while
 * a query runs and blocks a second one. FList is replaced on each load, so the grid has to be
 * detached from it first.
 */
#include "docs_out/gui/CheckNullIDForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "db/DBThread.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/UnboundSales.h"
#include "goods/gui/GetNNKolForm.h"
#include "gridviews/IDArray.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/UserProgram.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Serves as the object name, the settings section, the prefix of the saved tree key and the log
// label, so changing it orphans the stored settings.
const QString CheckNullIDFormSection = QStringLiteral("TCheckNULLID_PRForm");
constexpr TColor Grey = 12632256;  // clSilver
}  // namespace

// Builds the widgets inside a try block: an exception there is shown as a hint and the form stays
// alive, possibly without its later widgets. The two callbacks are assigned after the block, so
// they are set in either case.
TCheckNULLID_PRForm::TCheckNULLID_PRForm(QWidget* Parent) : QMainWindow(Parent)
{
    // Closing destroys the form, so it has to be created with new, and a pointer kept by the
    // caller dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(CheckNullIDFormSection);
    setWindowTitle(QStringLiteral("Непривязанные расходы"));
    try {
        auto* bar = addToolBar(QStringLiteral("Команды"));
        SpButtonRefresh = bar->addAction(QStringLiteral("Открыть / Обновить"), this, [this] { Open(); });
        SpButtonDvig = bar->addAction(QStringLiteral("Движение товара"), this, [this] { openMovement(); });
        SpButtonKart = bar->addAction(QStringLiteral("Карточки товара"), this, [this] { openCards(); });
        SpeedButton1 = bar->addAction(QStringLiteral("Накладная"), this, [this] { openDocument(); });
        ActionJoin = bar->addAction(QStringLiteral("Найти подходящую карточку"), this, [this] { Join(); });
        // Kept without behaviour for now.
        BtnCheckCodes = bar->addAction(QStringLiteral("Автоматическое списание"));
        BtnCheckCodes->setToolTip(QStringLiteral("Автоматическое списание для указанного склада"));
        BtnCheckCodesFull = bar->addAction(QStringLiteral("Автоматическое списание с полной привязкой"));
        BtnCheckCodesFull->setToolTip(QStringLiteral("Автоматическое списание для указанного склада\r\nс полной привязкой"));
        // The first pair is spelt out to fix the element type of the list; the braced ones after
        // it are converted to that type.
        for (auto [a, name] : {std::pair{SpButtonRefresh, "SpButtonRefresh"}, {SpButtonDvig, "SpButtonDvig"},
                               {SpButtonKart, "SpButtonKart"}, {SpeedButton1, "SpeedButton1"},
                               {ActionJoin, "ActionJoin"}, {BtnCheckCodes, "BtnCheckCodes"},
                               {BtnCheckCodesFull, "BtnCheckCodesFull"}})
            a->setObjectName(QString::fromLatin1(name));
        // The enabled state doubles as the permission flag: Join() is public and tests it again
        // before doing anything.
        ActionJoin->setEnabled(CurrentUser().IsAdmin());

        auto* central = new QWidget(this);
        auto* v = new QVBoxLayout(central);
        auto* filters = new QHBoxLayout;
        filters->addWidget(new QLabel(QStringLiteral("-cклад"), central));
        EditStorage = new QLineEdit(central);
        EditStorage->setPlaceholderText(QStringLiteral("часть наименования"));
        filters->addWidget(EditStorage, 1);
        filters->addWidget(new QLabel(QStringLiteral("- период"), central));
        EditMinDate = new TEmptyDateEdit(central);
        EditMaxDate = new TEmptyDateEdit(central);
        filters->addWidget(EditMinDate);
        filters->addWidget(EditMaxDate);
        CheckNoAutoRefresh = new QCheckBox(QStringLiteral("Отключить автообновление списка"), central);
        filters->addWidget(CheckNoAutoRefresh);
        v->addLayout(filters);
        Pages = new QTabWidget(central);
        v->addWidget(Pages, 1);
        setCentralWidget(central);

        Grid = new TznDBGrid;
        Grid->setObjectName(QStringLiteral("Grid"));
        Grid->SetReadOnly(true);
        // CHECK_TAG is 1 on rows that Join() has bound without reloading the list; they are
        // painted grey. The field is looked up at paint time because the grid has no data set
        // between loads.
        Grid->OnGetCellParams = [](TznDBGrid* g, TField*, TCellFont&, TColor& bg, bool) {
            TField* f = g->DataSet() ? g->DataSet()->FindField(QStringLiteral("CHECK_TAG")) : nullptr;
            if (f && f->AsInteger() == 1) bg = Grey;
        };
        Grid->OnDblClick = [this](TznDBGrid*) { openDocument(); };
        // The grid and the tree are created without a parent; addTab makes them children of the
        // tab widget, which then deletes them.
        Pages->addTab(Grid, QStringLiteral("Данные"));
        ListDocReasons = new QTreeWidget;
        Pages->addTab(ListDocReasons, QStringLiteral("Основания в расходах"));
        // The pointer is not kept: Open() and saveSettings() find this helper again through
        // GetHelper by its tree. The settings name is set and the list generated before the saved
        // checks are restored, since they need both a key and nodes to apply to.
        auto* h = new TTreeViewHelperDocReasons(ListDocReasons);
        h->SetUseNull(true);
        h->SetSettingsName(CheckNullIDFormSection + QStringLiteral(".ListDocReasons"));
        h->GenerateList();
        h->RestoreCheckedList();
        if (TAppIniFile* ini = AppIniFile())
            CheckNoAutoRefresh->setChecked(ini->ReadBool(CheckNullIDFormSection, QStringLiteral("CheckNoAutoRefresh"), false));
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при открытии формы"));
    }
    // Default batch choice: a modal goods picker limited to the row's storage and goods. It fills
    // BatchRow and Balance just before returning true, so on false the caller must not use them.
    PickBatch = [this](int64_t Storage, int64_t Goods, int64_t& BatchRow, TRational& Balance) {
        TGetNNKolForm dlg(this);
        dlg.setWindowTitle(QStringLiteral("Карточки товара:"));
        dlg.ThSTORAGE = Storage;
        dlg.SetID_GOODS(Goods);
        if (dlg.exec() != QDialog::Accepted) return false;
        TClientDataSet& t = dlg.TaThis;
        // The dialog can be accepted with nothing in its table, and then there is no current
        // record to read.
        if (!t.Active() || t.IsEmpty()) {
            CreateHintW(QStringLiteral("Таблица пуста"), windowTitle());
            return false;
        }
        BatchRow = t.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        const int d = t.FieldByName(QStringLiteral("BALANCE_DNMR"))->AsInteger();
        // The balance is a fraction kept in two fields: BALANCE 7 with BALANCE_DNMR 2 means 7/2. A
        // zero denominator, which is also what an empty field would give, is read as 1.
        Balance = TRational(t.FieldByName(QStringLiteral("BALANCE"))->AsLargeInt(), d == 0 ? 1 : d);
        return true;
    };
    // Join() relies on the codes returned here: 1 binds the whole row, 5 splits it, and other
    // values cancel.
    AskShortage = [](const QString& Question) {
        return GetConfirm(Question, QStringLiteral("Разделить"), QStringLiteral("Привязать целиком!"),
                          QStringLiteral("Отмена"));
    };
}

// The thread writes into FList and its callback captures this form, so the destructor drops the
// callback and waits for the thread before the members are destroyed.
TCheckNULLID_PRForm::~TCheckNULLID_PRForm()
{
    if (FThread) {
        FThread->Terminate();
        FThread->OnTerminate = nullptr;
        FThread->wait();
    }
    // FList is a member and dies before the base class deletes the child widgets, so the grid must
    // let go of it here.
    if (Grid) Grid->SetDataSet(nullptr);
}

// Settings are saved first, while the widgets still exist; the close itself leads to deletion of
// the form.
void TCheckNULLID_PRForm::closeEvent(QCloseEvent* e)
{
    saveSettings();
    QMainWindow::closeEvent(e);
}

void TCheckNULLID_PRForm::saveSettings()
{
    if (TAppIniFile* ini = AppIniFile()) ini->WriteBool(CheckNullIDFormSection, QStringLiteral("CheckNoAutoRefresh"), CheckNoAutoRefresh->isChecked());
    if (auto* h = TTreeViewHelper::GetHelper(ListDocReasons, false)) h->SaveCheckedList();
}

// Returns right after starting the thread; the result arrives in queryDone(). A call made while a
// query is running is ignored.
void TCheckNULLID_PRForm::Open()
{
    if (FThread) return;
    // Remembers the current row so that queryDone() can return to it; 0 means there was none.
    int64_t keep = 0;
    if (FList && FList->Active() && !FList->IsEmpty()) keep = FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    TOutInvoicesListSQL q;
    TUnboundSalesFilter f;
    try {
        bool ok = false;
        // A number is taken as a storage ID and other text as part of the name: "12" filters by ID
        // 12, while "12a" fails the conversion and goes to StorageText.
        f.IDStorage = EditStorage->text().trimmed().toLongLong(&ok);
        if (!ok) f.StorageText = EditStorage->text().trimmed();
        TIDArray ids;
        // With no reasons checked, or with all of them checked, the condition is left out.
        // Otherwise GenCheckedSQL returns the condition and fills ids, which must travel with the
        // query through th->IDArr.
        if (auto* h = TTreeViewHelper::GetHelper(ListDocReasons, false); h && h->CheckedCount() > 0 && !h->CheckedAll())
            f.ReasonsTree = h->GenCheckedSQL(QStringLiteral("i.id_doc_reasons"), &ids);
        f.IDArr = ids.Lists;
        if (!EditMinDate->IsEmpty()) f.MinDate = DateTimeToQDate(EditMinDate->Value());
        if (!EditMaxDate->IsEmpty()) f.MaxDate = DateTimeToQDate(EditMaxDate->Value());
        q = BuildUnboundSalesSQL(f);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса: ") + windowTitle());
        return;
    }
    // The grid is detached before the assignment below destroys the data set it was showing.
    Grid->SetDataSet(nullptr);
    FList = std::make_unique<TClientDataSet>();
    // The thread gets a raw pointer to the new data set, so FList must not be reset or replaced
    // until queryDone() has run.
    TDBThread* th = NewListQueryThread(q.SQL, q.Params, FList.get(), QStringLiteral("Сбор данных"), this,
                                       [this, keep](TDBThread* t) { queryDone(t, keep); });
    th->SetParam(QStringLiteral("ID"), Variant(keep));
    th->IDArr = f.IDArr;
    // Saving the SQL is a debugging aid, so a failure to write it is swallowed and the query still
    // runs.
    if (AppFlagExists(QStringLiteral("DEBUG"))) {
        try {
            th->SaveSQLToFile(CheckNullIDFormSection);  // with the ID list
        } catch (const Exception&) {
        }
    }
    // This disables the filters and the grid but not the toolbar, which lies outside the central
    // widget; a repeated refresh is stopped by the FThread check.
    centralWidget()->setEnabled(false);
    // Set before Start(), so Busy() is already true when the thread begins to run.
    FThread = th;
    th->Start();
}

// Completes a load started by Open(). The form is unlocked first, so a cancelled or failed query
// also leaves it ready for another attempt.
void TCheckNULLID_PRForm::queryDone(TDBThread* Th, int64_t KeepID)
{
    FThread = nullptr;
    centralWidget()->setEnabled(true);
    // StartTC is a tick count in milliseconds: a difference of 2500 is logged as 2.5 seconds.
    const double sec = double(int64_t(GetTickCount64()) - Th->GetParam(QStringLiteral("StartTC")).ToInt64()) / 1000.0;
    SaveToLog(QStringLiteral("CheckTimes"),
              CheckNullIDFormSection + QStringLiteral(": ") + FormatFloat(QStringLiteral(",0.000"), sec) + QStringLiteral("с."));
    // Nothing usable was loaded. Dropping FList makes the row commands stop at their null checks,
    // and the grid has been detached since Open().
    if (Th->CheckProgressStopping() || !Th->ExceptionMessage().isEmpty() || Th->FatalException() || !FList->Active()) {
        FList.reset();
        return;
    }
    try {
        SetFieldsDisplayFormat(FList.get(), QStringLiteral(",0.00;; ;"), QStringLiteral("*PRICE*,*SUMMA*"), true);
        // Columns are created on the first successful load only; later loads reuse them as they
        // stand.
        if (Grid->Columns().Count() == 0) {
            struct C { const char* Field; const char* Title; int Width; };
            const C cols[] = {{"DATE_DOC", "Дата", 80},           {"NUMBER_DOC", "Номер", 60},
                              {"NAME_STORAGE", "Склад", 170},      {"NAME_DOC_REASON", "Основание", 130},
                              {"CODE_GOODS", "Код", 60},           {"NAME_GOODS", "Товар", 220},
                              {"QUANTITY_STRING", "Кол-во", 60},   {"PRICE", "Цена", 80},
                              {"PRICE_WITHOUT_PERCENT", "Цена без скидки", 90}, {"NAME_DB_USER", "Пользователь", 100}};
            for (const C& c : cols) {
                TznColumn* col = Grid->Columns().Add(QString::fromLatin1(c.Field));
                col->Title.Caption = QString::fromUtf8(c.Title);
                col->SetWidth(c.Width);
            }
        }
        Grid->SetDataSet(FList.get());
        FList->First();
        // The remembered row may no longer be in the list, for example after it was bound, so the
        // position is set to the first record beforehand.
        if (KeepID != 0) FList->Locate(QStringLiteral("ID"), Variant(KeepID), {});
        Pages->setCurrentWidget(Grid);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса для отчетной формы: ") + windowTitle());
    }
}

// Binds the current row in this order: checks, batch choice, shortage question, database write,
// balances, list update. Leaving at a step before the write changes nothing.
void TCheckNULLID_PRForm::Join()
{
    if (!ActionJoin->isEnabled()) return;
    if (!FList || !FList->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"), windowTitle());
        return;
    }
    if (FList->IsEmpty()) return;
    // The row was bound earlier but the list was not reloaded, so its data here is out of date.
    if (FList->FieldByName(QStringLiteral("CHECK_TAG"))->AsInteger() == 1) {
        CreateHintW(QStringLiteral("Нельзя дважды провести это действие на одной строке"), windowTitle());
        return;
    }
    // The keys are copied out before the dialogs open, and doc is still needed once the binding is
    // done.
    const int64_t row = FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    const int64_t doc = FList->FieldByName(QStringLiteral("ID_OUT_INVOICES"))->AsLargeInt();
    const int d = FList->FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsInteger();
    const TRational quantity(FList->FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), d == 0 ? 1 : d);
    int64_t batch = 0;
    TRational balance(0);
    if (!PickBatch || !PickBatch(FList->FieldByName(QStringLiteral("ID_STORAGE"))->AsLargeInt(),
                                 FList->FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), batch, balance))
        return;
    // With quantity 5 and balance 3 the plan asks. Splitting sets Share to 3, so BindOutRow keeps
    // 3 on this row and adds a new unbound row of 2; answer 1 leaves Share as planned.
    TBindPlan plan = PlanBinding(quantity, balance);
    if (plan.Ask) {
        // Without a callback the answer is 2, which counts as a cancel.
        const int answer = AskShortage ? AskShortage(BindingQuestion(plan)) : 2;
        if (answer == 5)
            plan.Share = plan.Balance;
        else if (answer != 1)
            return;
    }
    // Splitting against a zero or negative balance leaves no part to bind, so it ends here without
    // a write.
    if (plan.Share <= TRational(0)) return;
    // The inner block closes the wait window before an error is shown. An empty string from
    // BindOutRow means success.
    QString err;
    {
        TMyWaitOpening wait(QStringLiteral("Сохранение связи"), this, this);
        err = BindOutRow(DM()->FibDB(), row, batch, plan.Need, plan.Share);
    }
    if (!err.isEmpty()) {
        CreateHintE(err, QStringLiteral("Ошибка при привязке расхода к выбранному приходу"));
        return;
    }
    // Runs only after a successful binding and passes the invoice that holds the row.
    SetGoodsBalancesThreaded(DM()->FibDB(), {}, true, {doc});
    // With auto-refresh off the row stays in the list, tagged grey and closed to a second binding;
    // the rest of a split row shows up at the next Open().
    if (CheckNoAutoRefresh->isChecked()) {
        FList->Edit();
        FList->FieldByName(QStringLiteral("CHECK_TAG"))->SetValue(Variant(1));
        FList->Post();
        Grid->viewport()->update();
    } else {
        Open();
    }
}

// Opens the invoice form at the current row: the row key goes first, then the invoice key. If the
// form cannot be created, nothing happens.
void TCheckNULLID_PRForm::openDocument()
{
    if (!FList || !FList->Active() || FList->IsEmpty()) return;
    QWidget* w = CreateProjectForm(QStringLiteral("TOutInvoiceForm"), nullptr);
    if (auto* o = dynamic_cast<IInterfaceOpen*>(w))
        o->Open(FList->FieldByName(QStringLiteral("ID"))->AsLargeInt(),
                FList->FieldByName(QStringLiteral("ID_OUT_INVOICES"))->AsLargeInt());
    if (w) {
        ApplyChildFormStyle(w);
        w->show();
    }
}

void TCheckNULLID_PRForm::openMovement()
{
    if (!FList || !FList->Active() || FList->IsEmpty() || !CheckAccessRight(QStringLiteral("REPORTS:DVIGNN"))) return;
    QWidget* w = CreateProjectForm(QStringLiteral("TDvigNNForm"), nullptr);
    if (!w) return;
    bool ok = false;
    const int64_t storage = EditStorage->text().trimmed().toLongLong(&ok);
    // The storage is passed on only when the filter holds a numeric ID; part of a name cannot be
    // turned into one here.
    if (auto* s = dynamic_cast<IInterfaceIDStorage*>(w); s && ok) s->SetIDStorage(storage);
    if (auto* g = dynamic_cast<IInterfaceIDGoods*>(w)) g->SetIDGoods(FList->FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());
    // The report runs at once if the user's settings ask for it; otherwise the form opens with the
    // goods filled in and a hint to start it by hand.
    if (AppIniFile() && AppIniFile()->ReadBool(QStringLiteral("common"), QStringLiteral("AutoOpenDvig"), false)) {
        if (auto* o = dynamic_cast<IInterfaceOpen*>(w)) o->Open(0, 0);
    } else {
        CreateHintI(QStringLiteral("Уточните параметры и нажмите кнопку \"открыть/обновить\""), windowTitle());
    }
    ApplyChildFormStyle(w);
    w->show();
}

// Unlike openMovement(), this loads the cards straight away, so the goods and storage are set
// before Open().
void TCheckNULLID_PRForm::openCards()
{
    if (!FList || !FList->Active() || FList->IsEmpty() || !CheckAccessRight(QStringLiteral("REPORTS:CARDS"))) return;
    QWidget* w = CreateProjectForm(QStringLiteral("TCardsForm"), nullptr);
    if (!w) return;
    if (auto* g = dynamic_cast<IInterfaceIDGoods*>(w)) g->SetIDGoods(FList->FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());
    bool ok = false;
    const int64_t storage = EditStorage->text().trimmed().toLongLong(&ok);
    if (auto* s = dynamic_cast<IInterfaceIDStorage*>(w); s && ok) s->SetIDStorage(storage);
    if (auto* o = dynamic_cast<IInterfaceOpen*>(w)) o->Open(0, 0);
    ApplyChildFormStyle(w);
    w->show();
}

void RegisterCheckNullIDForm()
{
    // The form is created by name through this factory, and the last argument names the access
    // right tied to it. An owner that is not a widget becomes a null parent.
    RegisterProjectForm(
        QStringLiteral("TCheckNULLID_PRForm"),
        [](QObject* owner) -> QObject* { return new TCheckNULLID_PRForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("OPER:OUT_INVOICES"));
}
