/*
 * Lets the user choose or create an inventory sheet, count goods by scanner or by hand, change the
 * sheet's status and turn differences into invoices. The sheet window keeps the current inventory
 * in FID, its rows in FTable and the stamp from RefreshHeader() in FStamp; status changes, scans
 * and invoice generation pass that stamp on, and a refused write leads to ReloadAfterRefusal().
 * Long work goes through runWorker(), whose FBusy flag holds off closing, opening and scanning.
 * The small dialogs collect parameters, and the sheet calls them through replaceable function
 * members.
 */
#include "inventory/gui/InventarForm.h"
#include "inventory/gui/PreqIncomeForms.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DatabaseError.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/Wait.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "db/DBThread.h"
#include "docs_common/EmptyDateEdit.h"
#include "gridviews/ZnDBGrid.h"
#include "cash/gui/SpeakForms.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/Prompts.h"
#include "goods/gui/GetNNKolForm.h"
#include "goods/gui/GoodsRefForm.h"
#include "goods/gui/GridSearch.h"
#include "core/gui/ComponentUtilsGui.h"
#include "inventory/InventoryClose.h"
#include "inventory/InventoryCount.h"
#include "inventory/InventoryGenerate.h"
#include "inventory/gui/InventoryWorker.h"
#include "inventory/gui/InventarCountForms.h"
#include "inventory/gui/InventarMarksForm.h"
#include "refbooks/RefElementProducers.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QCloseEvent>
#include <QComboBox>
#include <QMap>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>
#include "inventory/gui/InventoryGuiHelpers.h"

namespace {
// Serves both as the window's object name and as the settings section that holds the last
// inventory and the sort order.
const QString Section = QStringLiteral("TInventarForm");

// Fills a box with the rows of a directory of a kind (an empty item first), IDs as data.
void fillBox(QComboBox* Box, const QString& Table, const QString& Flag)
{
    Box->clear();
    // The empty item carries ID 0, which boxID() returns for "nothing chosen" and to which
    // setBoxID() falls back.
    Box->addItem(QString(), QVariant::fromValue<qlonglong>(0));
    // Table and Flag become part of the SQL text, so they must be fixed names written in the code,
    // as the callers here pass them. A null isdisabled counts as enabled; disabled records are
    // left out of the box.
    std::unique_ptr<TClientDataSet> rows(DM()->Statements().ReadQuery(
        QStringLiteral("select id, name from ") + Table + QStringLiteral(" where ") + Flag +
        QStringLiteral(" = 1 and coalesce(isdisabled, 0) = 0 order by name")));
    for (rows->First(); !rows->Eof(); rows->Next())
        Box->addItem(rows->Fields(1)->AsString(), QVariant::fromValue<qlonglong>(rows->Fields(0)->AsLargeInt()));
}
void fillOrgs(QComboBox* Box, const QString& Flag) { fillBox(Box, QStringLiteral("orgs"), Flag); }
int64_t boxID(const QComboBox* Box) { return Box->currentData().toLongLong(); }
void setBoxID(QComboBox* Box, int64_t ID)
{
    // An ID that is not in the box, for example a record disabled since it was saved, selects the
    // empty item instead of leaving the previous choice standing.
    const int i = Box->findData(QVariant::fromValue<qlonglong>(ID));
    Box->setCurrentIndex(i < 0 ? 0 : i);
}
// Two decimals and grouped thousands, for the totals under the grid.
QString money(double v) { return FormatFloat(QStringLiteral("#,##0.00"), v); }
}  // namespace

// ---------------------------------------------------------------------------

TEditInventoryParamsForm::TEditInventoryParamsForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditInventoryParamsForm"));
    setWindowTitle(QStringLiteral("Создать инвентарную ведомость:"));
    auto* f = new QFormLayout(this);
    EditStorage = new QComboBox(this);
    fillOrgs(EditStorage, QStringLiteral("is_storage"));
    f->addRow(QStringLiteral("- склад/торговая точка"), EditStorage);
    EditDateDoc = new TEmptyDateEdit(this);
    // The sheet's date starts as today, while the date for the balances is left empty for the user
    // to fill when needed.
    EditDateDoc->SetValue(Date());
    f->addRow(QStringLiteral("- дата инвентарной ведомости"), EditDateDoc);
    EditName = new QLineEdit(this);
    f->addRow(QStringLiteral("- номер (или название)"), EditName);
    EditComments = new QLineEdit(this);
    f->addRow(QStringLiteral("- описание, комментарий"), EditComments);
    EditSourceOfFinance = new QComboBox(this);
    fillOrgs(EditSourceOfFinance, QStringLiteral("is_source_finance"));
    f->addRow(QStringLiteral("- источник финансирования"), EditSourceOfFinance);
    EditDateBalances = new TEmptyDateEdit(this);
    f->addRow(QStringLiteral("-расчет остатков на дату"), EditDateBalances);
    CheckIsEmpty = new QCheckBox(QStringLiteral("Создать пустую ведомость"), this);
    CheckIsNarcotic = new QCheckBox(QStringLiteral("Только наркотики и психотропные"), this);
    CheckIsLiveneed = new QCheckBox(QStringLiteral("Только ЖНВЛС"), this);
    f->addRow(CheckIsEmpty);
    f->addRow(CheckIsNarcotic);
    f->addRow(CheckIsLiveneed);
    auto* bb = new QDialogButtonBox(this);
    bb->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole)->setDefault(true);
    bb->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    f->addRow(bb);
}

// A storage that is not in the list leaves the box empty, and accept() then asks for one.
void TEditInventoryParamsForm::SetStorage(int64_t ID) { setBoxID(EditStorage, ID); }

// The name is trimmed here, so the duplicate check in Open() and the insertion work with the same
// text. A box left on its empty item gives ID 0.
TInventoryParams TEditInventoryParamsForm::Params() const
{
    TInventoryParams p;
    p.IDStorage = boxID(EditStorage);
    p.DateDoc = EditDateDoc->Value();
    p.Name = EditName->text().trimmed();
    p.Comments = EditComments->text().trimmed();
    p.IDSourceOfFinance = boxID(EditSourceOfFinance);
    p.DateBalances = EditDateBalances->Value();
    p.CreateEmpty = CheckIsEmpty->isChecked();
    p.IsNarcotic = CheckIsNarcotic->isChecked();
    p.IsLiveneed = CheckIsLiveneed->isChecked();
    return p;
}

// Storage and name are compulsory; the other fields may stay empty. A refusal returns without
// calling the base method, so the dialog stays open with what was entered.
void TEditInventoryParamsForm::accept()
{
    if (boxID(EditStorage) == 0) {
        CreateHintW(QStringLiteral("Необходимо указать склад/торговую точку"));
        return;
    }
    if (EditName->text().trimmed().isEmpty()) {
        CreateHintW(QStringLiteral("Необходимо указать номер (или название) инвентарной ведомости"));
        return;
    }
    QDialog::accept();
}

TConfirmInventarChangeOstatForm::TConfirmInventarChangeOstatForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TConfirmInventarChangeOstatForm"));
    setWindowTitle(QStringLiteral("Запрос параметров:"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Вы хотите:"), this));
    CheckClearAll = new QRadioButton(QStringLiteral("Обнулить \"остаток реально\""), this);
    // Radio buttons of one parent exclude each other, and one is checked from the start, so there
    // is a choice even if the user touches nothing. The sheet turns it into 1 for clearing and 2
    // for restoring.
    CheckClearAll->setChecked(true);
    CheckRestoreAll = new QRadioButton(QStringLiteral("Привести \"остаток реально\" в соответствие с текущим остатком"), this);
    v->addWidget(CheckClearAll);
    v->addWidget(CheckRestoreAll);
    v->addWidget(new QLabel(QStringLiteral("Провести эту операцию только для позиций, пришедших ПОСЛЕ даты (включительно):"), this));
    EditDateFrom = new TEmptyDateEdit(this);
    v->addWidget(EditDateFrom);
    v->addWidget(new QLabel(QStringLiteral("Пришедших ДО даты (включительно):"), this));
    EditDateTo = new TEmptyDateEdit(this);
    v->addWidget(EditDateTo);
    auto* bb = new QDialogButtonBox(this);
    bb->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole)->setDefault(true);
    bb->addButton(QStringLiteral("Отменить"), QDialogButtonBox::RejectRole);
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(bb);
}

TInventarConfirmNaklForm::TInventarConfirmNaklForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TInventarConfirmNaklForm"));
    setWindowTitle(QStringLiteral("  Создать накладную"));
    auto* f = new QFormLayout(this);
    f->addRow(new QLabel(QStringLiteral("Вы хотите сгенерировать накладные по всем позициям с обозначенными изменениями в остатках:"), this));
    CheckRSNakl = new QCheckBox(QStringLiteral("Расходные накладные на списание"), this);
    f->addRow(CheckRSNakl);
    EditDocReasonOut = new QComboBox(this);
    // The two boxes read the same directory with different flags, so a reason for outgoing
    // invoices is offered for write-offs and one for incoming invoices for surpluses.
    fillBox(EditDocReasonOut, QStringLiteral("doc_reasons"), QStringLiteral("is_out"));
    f->addRow(QStringLiteral("- основание для накладной"), EditDocReasonOut);
    CheckPRNakl = new QCheckBox(QStringLiteral("Приходные накладные на излишки"), this);
    f->addRow(CheckPRNakl);
    EditDocReasonIn = new QComboBox(this);
    fillBox(EditDocReasonIn, QStringLiteral("doc_reasons"), QStringLiteral("is_in"));
    f->addRow(QStringLiteral("- основание для накладной"), EditDocReasonIn);
    // The usual reasons come from the settings in the database. Each is read in its own try block,
    // so a failure in one still lets the other be filled and the dialog open. Text that is not a
    // number converts to 0 and leaves the empty item selected.
    TMyDBIniFile ini(DM()->Statements().DB());
    try {
        setBoxID(EditDocReasonOut, ini.InventarrsOsnov().trimmed().toLongLong());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при инициализации расходного основания"));
    }
    try {
        setBoxID(EditDocReasonIn, ini.InventarPROsnov().trimmed().toLongLong());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при инициализации приходного основания"));
    }
    auto* bb = new QDialogButtonBox(this);
    bb->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole)->setDefault(true);
    bb->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    f->addRow(bb);
}

int64_t TInventarConfirmNaklForm::DocReasonOut() const { return boxID(EditDocReasonOut); }
int64_t TInventarConfirmNaklForm::DocReasonIn() const { return boxID(EditDocReasonIn); }

// At least one kind of invoice must be ticked, and each ticked kind needs its reason. The reason
// of an unticked kind is not checked. After a refusal the dialog stays open.
void TInventarConfirmNaklForm::accept()
{
    if (!CheckRSNakl->isChecked() && !CheckPRNakl->isChecked()) {
        CreateHintW(QStringLiteral("Нечего генерировать, флаги не выставлены"));
        return;
    }
    if (CheckRSNakl->isChecked() && DocReasonOut() == 0) {
        CreateHintW(QStringLiteral("Необходимо указать основание расходной накладной на списание товаров со склада"));
        return;
    }
    if (CheckPRNakl->isChecked() && DocReasonIn() == 0) {
        CreateHintW(QStringLiteral("Необходимо указать основание приходной накладной на постановку излишком на учет"));
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------------------

TSelectInventoryForm::TSelectInventoryForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TSelectInventoryForm"));
    setWindowTitle(QStringLiteral("Выберите инвентарную ведомость"));
    resize(800, 400);
    // The question goes through a replaceable function; del() takes the answer 1 as consent and
    // anything else as refusal.
    Confirm = [](const QString& t) { return GetConfirm(t); };
    auto* v = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    ActionOpen = bar->addAction(QStringLiteral("Открыть"), this, [this] { open(); });
    ActionOpen->setShortcut(Qt::Key_F3);
    ActionOpen->setToolTip(QStringLiteral("Открыть/обновить информацию"));
    // The chosen ID is copied out of the list before the dialog closes. IsSelected tells the
    // caller that CurrID is a real answer and not a leftover from open(), which also writes to it.
    ActionSelect = bar->addAction(QStringLiteral("Выбрать"), this, [this] {
        if (!FList || !FList->Active() || FList->IsEmpty()) {
            CreateHintW(QStringLiteral("Список инвентарных ведомостей не открыт или пуст, нет возможности выбирать"));
            return;
        }
        CurrID = FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        IsSelected = true;
        accept();
    });
    // A selection with ID 0 means "create a new inventory": TInventarForm::Open() goes on to the
    // parameters dialog when it gets it.
    ActionNew = bar->addAction(QStringLiteral("Новая"), this, [this] {
        CurrID = 0;
        IsSelected = true;
        accept();
    });
    ActionNew->setToolTip(QStringLiteral("Создать новую инвентарную ведомость"));
    ActionDel = bar->addAction(QStringLiteral("Удалить"), this, [this] { del(); });
    ActionDel->setToolTip(QStringLiteral("Удалить инвентарную ведомость"));
    ActionDel->setEnabled(CheckAccessRight(QStringLiteral("OPER:INVENTAR:DELETE")));
    ActionCancel = bar->addAction(QStringLiteral("Отмена"), this, [this] {
        CurrID = 0;
        IsSelected = false;
        reject();
    });
    ActionCancel->setToolTip(QStringLiteral("Отмена и выход"));
    v->addWidget(bar);
    auto* f = new QFormLayout;
    EditStorage = new QComboBox(this);
    fillOrgs(EditStorage, QStringLiteral("is_storage"));
    f->addRow(QStringLiteral("- склад/торговая точка"), EditStorage);
    v->addLayout(f);
    Grid = new TznDBGrid(this);
    Grid->SetReadOnly(true);
    // A double click runs the same action as the button, so the check for an empty list applies to
    // it too.
    Grid->OnDblClick = [this](TznDBGrid*) { ActionSelect->trigger(); };
    v->addWidget(Grid, 1);
    // The list is reread on a change of storage once it has been opened. Before that nothing
    // happens, so SelectInventory() can set the storage first and then read the list once.
    connect(EditStorage, &QComboBox::currentIndexChanged, this, [this] {
        if (FList && FList->Active()) open();
    });
}

TSelectInventoryForm::~TSelectInventoryForm()
{
    // The list is a member and goes before the child grid does, so the grid must not keep a
    // pointer to it.
    if (Grid) Grid->SetDataSet(nullptr);
}

int64_t TSelectInventoryForm::StorageID() const { return boxID(EditStorage); }
void TSelectInventoryForm::SetStorageID(int64_t ID) { setBoxID(EditStorage, ID); }

// Reads the inventories of the chosen storage again and tries to stay on the same one.
void TSelectInventoryForm::open()
{
    // The current row is remembered before the list is thrown away. On the first call there is no
    // list yet, and CurrID is still what SelectInventory() put there.
    if (FList && FList->Active() && !FList->IsEmpty()) CurrID = FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // The old data set is destroyed by the assignment below, so the grid is detached first.
    Grid->SetDataSet(nullptr);
    FList = std::make_unique<TClientDataSet>();
    try {
        DM()->Statements().ReadQuery(FList.get(), InventoryListSQL(StorageID()));
    } catch (const Exception& e) {
        // After a failed query the grid stays without data and the dialog stays open, so the user
        // can try again with the open action.
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса: ") + windowTitle());
        return;
    }
    Grid->SetDataSet(FList.get());
    // The list's own columns; keys and codes (ID, ID_STORAGE, DOC_STATUS...) stay hidden.
    QMap<QString, QString> titles;
    for (auto [f, t] : {std::pair{"DATE_DOC", "Дата"}, {"NAME", "Номер"}, {"NAME_STORAGE", "Склад"},
                        {"DOC_STATUS_NAME", "Статус"}, {"COMMENTS", "Комментарий"}, {"NAME_DB_USER", "Пользователь"}})
        titles.insert(QString::fromLatin1(f), QString::fromUtf8(t));
    // Titles are looked up by the upper-case field name. A field that has no title in the map is
    // hidden, so a column newly added to the query stays invisible until it gets a title here.
    for (int i = 0; i < Grid->Columns().Count(); ++i) {
        TznColumn* c = Grid->Columns()[i];
        const QString title = titles.value(c->FieldName().toUpper());
        if (!title.isEmpty()) c->Title.Caption = title;
        c->SetVisible(!title.isEmpty());
    }
    FList->First();
    // First() gives a defined position; a known CurrID then moves the cursor back to its inventory
    // if the list has it.
    if (CurrID != 0) FList->Locate(QStringLiteral("ID"), Variant(CurrID));
}

// Removes the inventory under the cursor after one or two questions and rereads the list.
void TSelectInventoryForm::del()
{
    if (!FList || !FList->Active() || FList->IsEmpty()) {
        CreateHintW(QStringLiteral("Список инвентарных ведомостей не открыт или пуст, нет возможности удалить"));
        return;
    }
    if (Confirm(QStringLiteral("Вы хотите удалить выбранную инвентарную ведомость?")) != 1) return;
    // The ID is taken before the questions and the deletion, so all the later steps concern the
    // same inventory.
    const int64_t id = FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // A closed inventory, or one that made invoices, is asked about again.
    const QString more = InventoryDeleteWarning(id);
    if (!more.isEmpty() && Confirm(more) != 1) return;
    {
        // The inner block ends the wait before open() rereads the list, so the wait text is not
        // shown over a finished deletion.
        TMyWait w(QStringLiteral("Идет удаление инвентарной ведомости"), this);
        DeleteInventory(id);
    }
    open();
}

// ID and ID_Storage work both ways: on entry they give the row to stand on and the storage to
// preselect, on true they hold the choice, with ID 0 asking for a new inventory. On false both are
// left as they were. The list is read before the dialog appears.
bool SelectInventory(int64_t& ID, int64_t& ID_Storage)
{
    TSelectInventoryForm f;
    f.CurrID = ID;
    if (ID_Storage != 0) f.SetStorageID(ID_Storage);
    f.ActionOpen->trigger();
    f.exec();
    if (!f.IsSelected) return false;
    ID = f.CurrID;
    ID_Storage = f.StorageID();
    return true;
}

// ---------------------------------------------------------------------------

TInventarForm::TInventarForm(QWidget* Parent) : QMainWindow(Parent)
{
    // Closing the window destroys it, and the destructor then saves the order and the inventory
    // ID.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(Section);
    setWindowTitle(QStringLiteral("Инвентарная ведомость"));
    resize(1100, 600);
    DefaultCaption = windowTitle();
    // Questions, dialogs and sounds are reached through function members set here. Replacing one
    // changes how an answer is obtained without touching the logic that uses it. Confirm's answer
    // 1 means yes throughout the window.
    Confirm = [](const QString& t) { return GetConfirm(t); };
    InputBarcodeFunc = [](QString& Code) { return QueryString(Code, QStringLiteral("Введите штрихкод или код марки"), true); };
    ExecFunc = [](QDialog* d) { return d->exec() == QDialog::Accepted; };
    SoundPlayer = [](const QString& File) { PlaySoundFile(File, false, false, false); };
    // Copies the dialog's choice into the closing parameters; false means that the user cancelled,
    // and DoNaklad() then stops before changing anything.
    NaklParamsFunc = [this](TInventoryClosing& C) {
        TInventarConfirmNaklForm d(this);
        if (d.exec() != QDialog::Accepted) return false;
        C.CheckOut = d.CheckRSNakl->isChecked();
        C.CheckIn = d.CheckPRNakl->isChecked();
        C.DocReasonOut = d.DocReasonOut();
        C.DocReasonIn = d.DocReasonIn();
        return true;
    };
    Scaner = new TznBarCodeScanerReceiver(this);
    Scaner->OnBarCode = [this](QString& Code) { ScanerScannerEvent(Code); };
    SelectProducerFunc = [](int64_t& ID) { return SelectProducer(ID); };
    ParamsFunc = [this](int64_t Storage, TInventoryParams& P) {
        TEditInventoryParamsForm d(this);
        d.SetStorage(Storage);
        if (d.exec() != QDialog::Accepted) return false;
        P = d.Params();
        return true;
    };
    // Choice becomes 1 for clearing the counted balances and 2 for restoring them to the current
    // balance. The dates are passed on as entered, empty ones included.
    ClearParamsFunc = [this](int& Choice, TDateTime& From, TDateTime& To) {
        TConfirmInventarChangeOstatForm d(this);
        if (d.exec() != QDialog::Accepted) return false;
        Choice = d.CheckClearAll->isChecked() ? 1 : 2;
        From = d.EditDateFrom->Value();
        To = d.EditDateTo->Value();
        return true;
    };
    // The table exists before any control does, because the handlers connected below, such as the
    // one for the sort order, ask whether it is active.
    FTable = std::make_unique<TClientDataSet>();
    CreateInventoryTable(FTable.get());
    // These values hold when there are no settings: no inventory to reopen and sorting by name,
    // which is item 2 of EditOrder.
    int64_t savedID = 0;
    int order = 2;
    // A failure while the controls are built or the settings read is shown as a message and does
    // not leave the constructor. Reopening the last inventory has its own try block further down.
    try {
        auto* bar = addToolBar(QStringLiteral("ToolBarButtons"));
        bar->setObjectName(QStringLiteral("ToolBarButtons"));
        BtnOpen = bar->addAction(QStringLiteral("Открыть/Создать"), this, [this] { Open(0); });
        BtnOpen->setToolTip(QStringLiteral("Открыть ранее созданную инвентарную ведомость\n/или создать новую"));
        BtnCheckBalances = bar->addAction(QStringLiteral("Пересчет"), this, [this] { Recount(); });
        BtnCheckBalances->setToolTip(QStringLiteral("Пересчитать остатки в ведомости"));
        SpButtonNULLRealOstat = bar->addAction(QStringLiteral("Очистка"), this, [this] { ClearReal(); });
        SpButtonNULLRealOstat->setToolTip(QStringLiteral("Изменить фактические остатки"));
        BtnReadFile = bar->addAction(QStringLiteral("Импорт"));
        BtnReadFile->setToolTip(QStringLiteral("Считать из файла"));
        BtnExport = bar->addAction(QStringLiteral("Экспорт"));
        BtnExport->setToolTip(QStringLiteral("Экспорт"));
        SpButtonPrint = bar->addAction(QStringLiteral("Печать"), this, [this] { Print(); });
        // A code typed by hand takes the same path as a scanned one, with the same checks of the
        // sheet's state.
        BtnInputBarcode = bar->addAction(QStringLiteral("Штрихкод"), this, [this] {
            QString code;
            if (InputBarcodeFunc && InputBarcodeFunc(code)) ScanerScannerEvent(code);
        });
        BtnInputBarcode->setToolTip(QStringLiteral("Ввести штрихкод или код марки вручную"));
        ActionMarks = bar->addAction(QStringLiteral("Марки"), this, [this] {
            if (CheckIsOpened(true) && !FTable->IsEmpty()) ShowInventarMarks(this, FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt());
        });
        ActionMarks->setToolTip(QStringLiteral("Марки позиции"));
        ActionSpTovar = bar->addAction(QStringLiteral("Товары"), this, [this] {
            if (CheckIsOpened(true)) ShowRefGoodsForStorage(ID_Storage());
        });
        ActionSpTovar->setToolTip(QStringLiteral("Вызвать список товара"));
        ActionSpTovar->setShortcut(QKeySequence(Qt::Key_F6));
        ActionSpTovar->setShortcutContext(Qt::WindowShortcut);
        // This action has no toolbar button: it is reached from the grid by F2 or by the pop-up
        // menu. It stays disabled until CheckEditors() finds a cell whose value may be edited.
        NEditParam = new QAction(QStringLiteral("Редактировать параметр"), this);
        NEditParam->setShortcut(QKeySequence(Qt::Key_F2));
        NEditParam->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        NEditParam->setEnabled(false);
        connect(NEditParam, &QAction::triggered, this, [this] { EditParam(); });
        SpButtonDoNaklad = bar->addAction(QStringLiteral("Накладная"));
        SpButtonDoNaklad->setToolTip(QStringLiteral("Оформить накладные"));
        ActionDel = new QAction(QStringLiteral("Удалить запись"), this);
        ActionDel->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_Delete)});
        ActionDel->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(ActionDel, &QAction::triggered, this, [this] { DeleteRow(); });
        for (auto [a, n] : {std::pair{BtnOpen, "BtnOpen"}, {BtnCheckBalances, "BtnCheckBalances"},
                            {SpButtonNULLRealOstat, "SpButtonNULLRealOstat"}, {BtnReadFile, "BtnReadFile"},
                            {BtnExport, "BtnExport"}, {SpButtonPrint, "SpButtonPrint"}, {SpButtonDoNaklad, "SpButtonDoNaklad"},
                            {ActionDel, "ActionDel"}, {BtnInputBarcode, "BtnInputBarcode"}, {ActionMarks, "ActionMarks"},
                            {ActionSpTovar, "ActionSpTovar"}, {NEditParam, "NEditParam"}})
            a->setObjectName(QString::fromLatin1(n));
        // Rights are read once, when the window is built, and switch the actions on or off. The
        // methods behind them still check whether the sheet is open and, for edits of the count,
        // whether its status allows them.
        BtnOpen->setEnabled(CheckAccessRight(QStringLiteral("OPER:INVENTAR")));
        BtnCheckBalances->setEnabled(CheckAccessRight(QStringLiteral("OPER:INVENTAR:NEWBALANCES")));
        SpButtonNULLRealOstat->setEnabled(CheckAccessRight(QStringLiteral("OPER:INVENTAR:EDITREALBALANCES")));
        SpButtonPrint->setEnabled(CheckAccessRight(QStringLiteral("OPER:INVENTAR:PRINT")));
        ActionDel->setEnabled(CheckAccessRight(QStringLiteral("OPER:INVENTAR:DELROWS")));
        SpButtonDoNaklad->setEnabled(CheckAccessRight(QStringLiteral("OPER:INVENTAR:INVOICE")));
        ActionSpTovar->setEnabled(CheckAccessRight(QStringLiteral("REF:GOODS")));
        connect(SpButtonDoNaklad, &QAction::triggered, this, [this] { DoNaklad(); });
        BtnReadFile->setEnabled(false);
        BtnExport->setEnabled(false);

        Pager = new QTabWidget(this);
        setCentralWidget(Pager);
        auto* data = new QWidget;
        auto* dv = new QVBoxLayout(data);
        ThGrid = new TznDBGrid(data);
        ThGrid->setObjectName(QStringLiteral("ThGrid"));
        ThGrid->SetReadOnly(true);
        ThGrid->addAction(ActionDel);
        ThGrid->addAction(NEditParam);
        // The pop-up menu: "Редактировать параметр" and "Марки".
        ThGrid->setContextMenuPolicy(Qt::CustomContextMenu);
        // The menu lives on the stack, which is enough because exec() returns after the menu has
        // closed. It shares the window's actions, so their enabled state shows in the menu as
        // well.
        connect(ThGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& P) {
            QMenu m(ThGrid);
            m.addAction(NEditParam);
            m.addAction(ActionMarks);
            m.exec(ThGrid->viewport()->mapToGlobal(P));
        });
        // The search sees the keys the counted columns leave (its filter is
        // installed first, so the window's own runs before it).
        BufferText = new QLabel(data);
        BufferText->setObjectName(QStringLiteral("BufferText"));
        FSearch = new TGridSearchBuffer(ThGrid, BufferText);
        // Searching is off while a worker runs, because the worker may be filling the very table
        // the search would walk through.
        FSearch->Ready = [this] { return IsOpened() && !FBusy; };
        // Display texts are left out of the search by their name: BALANCE_STRING ends with _STRING
        // and is skipped, NAME is searched. The length test keeps a field called just _STRING
        // searchable.
        FSearch->Searchable = [](TField* f) {
            const QString n = f->FieldName().toUpper();
            return f->FieldKind() == fkData && !(n.size() > 7 && n.endsWith(QStringLiteral("_STRING")));
        };
        // FindNearest() works on the active index, so it can be used when the column is the one
        // the table is sorted by: code with order 1, name with order 2. Typing in the name column
        // while the sheet is sorted by code returns false and so declines this shortcut.
        FSearch->Seek = [this](TField* f, const QString& Buffer) {
            // The sorted name and code columns go to the nearest key.
            const QString n = f->FieldName().toUpper();
            const int order = EditOrder->currentIndex();
            if (!((n == QStringLiteral("CODE_GOODS") && order == 1) || (n == QStringLiteral("NAME") && order == 2))) return false;
            FTable->FindNearest({Variant(Buffer)});
            return true;
        };
        ThGrid->installEventFilter(this);
        // Whether a parameter may be edited depends on both the row and the column, so each move
        // of the cursor checks it again.
        connect(ThGrid, &TznDBGrid::currentCellChanged, this, [this] { CheckEditors(); });
        // The colour is chosen per row and not per cell: a row whose additional quantity text
        // contains the surplus mark is drawn wholly in the colour set for negative balances.
        // Without settings the font is left alone.
        ThGrid->OnGetCellParams = [](TznDBGrid* g, TField*, TCellFont& font, TColor&, bool) {
            TField* f = g->DataSet() ? g->DataSet()->FindField(QStringLiteral("QUANTITY_ADV_STRING")) : nullptr;
            if (f && f->AsString().contains(QStringLiteral("Изл.")) && AppIniFile()) font.Color = AppIniFile()->ColorMinusOstat();
        };
        dv->addWidget(ThGrid, 1);
        dv->addWidget(BufferText);
        auto* sum = new QWidget(data);
        sum->setObjectName(QStringLiteral("PanelSummary"));
        auto* sg = new QGridLayout(sum);
        sg->addWidget(new QLabel(QStringLiteral("В ценах продажи/ в ценах закупки:"), sum), 0, 0, 1, 4);
        // Places a caption in column c and its value in column c + 1 and returns the value label.
        // With c as 0 and 2, two pairs fit in one row. A dash stands for "not computed yet".
        auto lab = [&](const QString& cap, int r, int c) {
            sg->addWidget(new QLabel(cap, sum), r, c);
            auto* l = new QLabel(QStringLiteral("-"), sum);
            sg->addWidget(l, r, c + 1);
            return l;
        };
        LabOstat = lab(QStringLiteral("Остаток текущий:"), 1, 0);
        LabRealOstat = lab(QStringLiteral("Остаток реально:"), 1, 2);
        LabDopRS = lab(QStringLiteral("Расход:"), 2, 0);
        LabDopPR = lab(QStringLiteral("Излишки:"), 2, 2);
        auto* sbar = new QToolBar(sum);
        BtnAutoPeresOstat = sbar->addAction(QStringLiteral("Авто"));
        BtnAutoPeresOstat->setCheckable(true);
        // Checked before the signal is connected, so this does not trigger a computation of totals
        // while the window is still being built.
        BtnAutoPeresOstat->setChecked(true);
        BtnAutoPeresOstat->setToolTip(QStringLiteral("Включить/выключить автоматический\nпересчет сумм; выключенный пересчет"
                                                     "\nизбавляет от медлительности\nв больших документах"));
        // Totals may have gone stale while the automatic mode was off, so switching it on
        // recomputes them at once.
        connect(BtnAutoPeresOstat, &QAction::toggled, this, [this](bool on) {
            AutoShowSumma = on;
            if (on) ShowSumma();
        });
        QAction* refresh = sbar->addAction(QStringLiteral("Пересчитать"), this, [this] { ShowSumma(); });
        refresh->setObjectName(QStringLiteral("BitBtnRefresh"));
        refresh->setToolTip(QStringLiteral("Пересчитать суммы (при сомнениях или выключенном автоматическом пересчете)"));
        sg->addWidget(sbar, 0, 4, 3, 1);
        dv->addWidget(sum);
        Pager->addTab(data, QStringLiteral("Данные"));

        auto* common = new QWidget;
        auto* cf = new QFormLayout(common);
        EditStatusDoc = new QComboBox(common);
        // The item index is the stored status plus 1, with the empty item 0 for "no inventory".
        // The whole window relies on this shift: stored 0, 1 and 2 are items 1, 2 and 3. A change
        // of the items' order has to be carried into CheckStatus() and StatusChanged().
        EditStatusDoc->addItems({QString(), InventoryStatusText(0), InventoryStatusText(1), InventoryStatusText(2)});
        cf->addRow(QStringLiteral("- статус инвентаризации"), EditStatusDoc);
        // The item index goes straight to InventoryOrderFields() and into the saved settings, and
        // the search above compares it with 1 and 2. Items therefore cannot be reordered without
        // changing those places.
        EditOrder = new QComboBox(common);
        EditOrder->addItems({QStringLiteral("Без сортировки"), QStringLiteral("Код"), QStringLiteral("Наименование"),
                             QStringLiteral("Артикул"), QStringLiteral("Ящик"), QStringLiteral("Штрих-код"),
                             QStringLiteral("Группа, наименование")});
        cf->addRow(QStringLiteral("- сортировка"), EditOrder);
        CheckIslish = new QCheckBox(QStringLiteral("Отфильтровать излишки"), common);
        CheckRSOnly = new QCheckBox(QStringLiteral("Отфильтровать только с расходом"), common);
        CheckRealOstatOnly = new QCheckBox(QStringLiteral("Отфильтровать с ненулевым реальным остатком"), common);
        cf->addRow(CheckIslish);
        cf->addRow(CheckRSOnly);
        cf->addRow(CheckRealOstatOnly);
        Pager->addTab(common, QStringLiteral("Общие"));
        // With no rows to show yet, the window starts on the common tab; a successful Open()
        // switches to the data.
        Pager->setCurrentIndex(1);
        // The clicked signal is sent for the user's action and not when code changes the box, so
        // setting a box from code would need its own call of applyFilter().
        for (QCheckBox* c : {CheckIslish, CheckRSOnly, CheckRealOstatOnly})
            connect(c, &QCheckBox::clicked, this, [this] { applyFilter(); });
        connect(EditOrder, &QComboBox::currentIndexChanged, this, [this] { ApplyOrder(); });
        // FStatusLock tells a choice made by the user from a change made by setStatusBox().
        // Without it, showing a status would be taken as a request to change it.
        connect(EditStatusDoc, &QComboBox::currentIndexChanged, this, [this](int i) {
            if (!FStatusLock) StatusChanged(i);
        });

        if (TAppIniFile* ini = AppIniFile()) {
            savedID = ini->ReadString(Section, QStringLiteral("ID"), QStringLiteral("0")).toLongLong();
            order = ini->ReadInteger(Section, QStringLiteral("ORDER"), 2);
        }
        readSoundSettings();
        // A saved order outside the list falls back to sorting by name: there are 7 items, so 0 to
        // 6 are accepted and a saved 9 becomes 2.
        EditOrder->setCurrentIndex(order >= 0 && order < EditOrder->count() ? order : 2);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при открытии формы инвентарной ведомости"));
    }
    try {
        // The inventory from the last session is opened again. With none saved, RefreshHeader()
        // puts the window into its empty state.
        if (savedID != 0) Open(savedID); else RefreshHeader();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при открытии формы инвентарной ведомости"));
    }
}

TInventarForm::~TInventarForm()
{
    // The grid outlives the actions while the children go.
    if (ThGrid) disconnect(ThGrid, nullptr, this, nullptr);
    // CheckEditors() returns at once when this pointer is null, so a late signal while the window
    // is taken apart cannot reach a deleted action.
    NEditParam = nullptr;
    // FTable is destroyed before the child grid, so the grid is detached while both still exist.
    if (ThGrid) ThGrid->SetDataSet(nullptr);
    // The constructor reads these two values back. An ID of 0 is saved as well, so a window closed
    // without an inventory opens empty next time.
    if (TAppIniFile* ini = AppIniFile()) {
        ini->WriteInteger(Section, QStringLiteral("ORDER"), EditOrder ? EditOrder->currentIndex() : 2);
        ini->WriteString(Section, QStringLiteral("ID"), QString::number(FID));
    }
}

void TInventarForm::closeEvent(QCloseEvent* e)
{
    // A running worker is asked to stop; the window stays until it has.
    if (FBusy || !StopFormWaits(this)) {
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

// Both conditions are needed: FID is set before the rows are loaded and can be 0 while the table
// object still exists.
bool TInventarForm::IsOpened() const { return FTable && FTable->Active() && FID != 0; }

// Read from the database on each call and not cached, so it follows FID without extra bookkeeping.
// Returns 0 when no inventory is chosen, or when its storage is null or the record is not found.
int64_t TInventarForm::ID_Storage() const
{
    if (FID == 0) return 0;
    const Variant v = DM()->Statements().QueryValue(QStringLiteral("select id_storage from inventories where id = :id"), {Variant(FID)});
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}

// Runs Work behind a wait window and turns its outcome into a yes or no. True means that it ran to
// its end; a stop by the user and an error are reported here with the caller's headers, so callers
// need no message of their own. A lost worker gives false without a message from this method.
// CanStop decides whether the wait offers a stop.
bool TInventarForm::runWorker(const QString& WaitText, const QString& StopHeader, const QString& ErrorHeader,
                              const std::function<void(const std::shared_ptr<TWaitHandle>&)>& Work, bool CanStop)
{
    TMyWait wait(WaitText, this, isVisible() ? this : nullptr, CanStop, true);
    // The flag covers exactly the time of the work. Messages are still processed while the window
    // waits, so closeEvent(), Open(), the scanner and the search test it to keep off a table in
    // use.
    FBusy = true;
    const TWorkerOutcome r = RunWaitedWorker(wait, Work);
    FBusy = false;
    const bool stopped = r.Stopped, lost = r.Lost;
    const QString error = r.Error;
    if (stopped) {
        CreateHintW(QStringLiteral("Остановлено пользователем"), StopHeader);
        return false;
    }
    if (lost) return false;
    if (!error.isEmpty()) {
        CreateHintE(error, ErrorHeader);
        return false;
    }
    return true;
}

// The argument has three meanings: 0 asks the user to choose or create an inventory, -1 reloads
// the current one after its rows were changed, and any other value opens that inventory. Nothing
// happens while a worker runs.
void TInventarForm::Open(int64_t ID)
{
    if (FBusy) return;
    if (ID == 0) {
        // The chooser starts at the storage of the sheet now open. Cancelling it leaves the
        // current sheet as it was.
        int64_t chosen = 0, storage = ID_Storage();
        if (!SelectFunc || !SelectFunc(chosen, storage)) return;
        if (chosen == 0) {
            if (!CheckAccessRight(QStringLiteral("OPER:INVENTAR:NEW"))) {
                CreateHintW(QStringLiteral("Пользователю запрещено создавать новые инвентарные ведомости"));
                return;
            }
            TInventoryParams p;
            // Repeats the parameters dialog until the name is free in its storage or the user
            // cancels. After a duplicate the next dialog starts with the storage picked last, not
            // the one from the chooser.
            for (;;) {
                if (!ParamsFunc || !ParamsFunc(storage, p)) return;
                if (!InventoryNameExists(p.IDStorage, p.Name)) break;
                CreateHintW(QString::fromUtf8(kInventoryDuplicateText), QStringLiteral("Создание новой инвентарной ведомости"), 5);
                storage = p.IDStorage;
            }
            try {
                chosen = InsertInventory(p);
            } catch (const Exception& e) {
                CreateHintW(e.Message(), QStringLiteral("Создание новой инвентарной ведомости"), 5);
                return;
            }
            // The new inventory becomes the current one before its rows are generated. If
            // generation fails or is stopped, RefreshHeader() therefore shows the header of the
            // record just created.
            FID = chosen;
            // Mode 0 fills a new inventory; Recount() calls the same procedure with 1 for an
            // existing one. The ID is captured by value, so the work does not read the window's
            // members.
            if (!runWorker(QStringLiteral("Идет генерация инвентарной ведомости"), QStringLiteral("Генерация инвентарной ведомости"),
                           QStringLiteral("Ошибка при генерации инвентарной ведомости"),
                           [chosen](const std::shared_ptr<TWaitHandle>& h) { GenerateInventory(0, h, chosen); })) {
                RefreshHeader();
                return;
            }
        }
        ID = chosen;
    }
    // For a reload FID stays as it is; everything below uses it, not the argument.
    if (ID != -1) FID = ID;
    ThGrid->SetDataSet(nullptr);
    // The table pointer, the ID and the display setting are copied to locals, so the loading does
    // not have to reach into the window. The grid is detached and the controls are disabled, so
    // nothing is redrawn row by row while the table is being filled.
    TClientDataSet* t = FTable.get();
    const int64_t id = FID;
    const bool p = inventoryGuiPow10();
    t->DisableControls();
    const bool ok = runWorker(QStringLiteral("Открытие инвентарной ведомости"), QStringLiteral("Открытие инвентарной ведомости"),
                              QStringLiteral("Ошибка при открытии инвентарной ведомости"),
                              [t, id, p](const std::shared_ptr<TWaitHandle>& h) { LoadInventoryRows(t, id, p, h); });
    // Done whether or not the loading succeeded: the earlier DisableControls() needs its pair, and
    // the grid must get its table back.
    t->EnableControls();
    ThGrid->SetDataSet(t);
    static const char* const titles[][2] = {
        {"Name", "Наименование"}, {"UNITS", "Ед.изм."}, {"Ismarking", "Марк."}, {"DNMR", "Фасовка"},
        {"BALANCE_STRING", "Остаток|По документам|Количество"}, {"MarksInBalanceCount", "Остаток|По документам|Марок"},
        {"BALANCE_REAL_STRING", "Остаток|По факту|Количество"}, {"RealMarksInBalanceCount", "Остаток|По факту|Марок"},
        {"BALANCE_REAL_ADV_STRING", "Остаток|По факту|Доп-но"}, {"PRICE", "Цена отпускная"}, {"Seria", "Серия"},
        {"SHELF_LIFE", "Срок годности"}, {"CODE_GOODS", "Симв.код товара"}, {"ID_GOODS", "ID товара"}, {"ID_CARDS", "Карточка"},
        {"DATE_DOC", "Дата прихода"}, {"NUMBER_DOC", "Номер накл."}, {"QUANTITY_IN_STRING", "Приход"},
        {"QUANTITY_OUT_STRING", "Расход"}, {"MarksCount", "Приход марок "}, {"PRICE_IN", "Цена закупки"},
        {"QUANTITY_ADV_STRING", "Расход доп-но"}, {"QUANTITY_IN_SUMMARY_OUT", "Приход на сумму"},
        {"BALANCE_SUMMARY_OUT", "Остаток на сумму"}, {"BALANCE_REAL_SUMMARY_OUT", "Остаток по факту на сумму"},
        {"PLACE_CAP", "Емк."}, {"NDS", "НДС %"}, {"NDS_IN", "НДС Закуп."}, {"BarCode", "Штрих-код"}, {"RECNOM", "№ п.п."},
        {"BOX", "Ящик"}, {"BOX_ALL", "Ящик (общ.)"}, {"box_type_name", "Тип выкладки"},
        {"BALANCE_REAL_SUMMARY_SUP", "Остаток по факту в закупке"}, {"BALANCE_SUMMARY_SUP", "Остаток в закупке"},
        {"PRICE_OUT_DNMR", "Цена расфас."}, {"name_producer", "Производитель"}, {"name_country", "Страна"},
        {"ID_GLOBAL", "ID внешний"}};
    // The position grows for columns that are found, so a field missing from the table leaves no
    // gap. The order of the titles above is the order of the columns on screen.
    int pos = 0;
    for (const auto& tt : titles) {
        TznColumns& cols = ThGrid->Columns();
        if (TznColumn* c = cols.ColumnByFieldName(QString::fromLatin1(tt[0]))) {
            c->Title.Caption = QString::fromUtf8(tt[1]);
            c->SetIndex(pos++);
            // Names wide, the rest as narrow as their titles allow.
            c->SetWidth(pos == 1 ? 280 : 80);
        }
    }
    // After a failed load the columns are in place, but status, order, totals and header are not
    // refreshed and the tab is not switched.
    if (!ok) return;
    setStatusBox(InventoryStoredStatus(FID) + 1);
    // The order may have been chosen while the table was closed, when ApplyOrder() does nothing,
    // so it is applied again now that there are rows.
    ApplyOrder();
    t->First();
    ShowSumma();
    RefreshHeader();
    Pager->setCurrentIndex(0);
    CheckEditors();
    // Comes after the switch to the data tab, because a grid on a hidden tab is not given the
    // keyboard.
    keepInFront();
}

void TInventarForm::keepInFront()
{
    // The chooser's dialogs and the wait took the keyboard: the sheet is made the area's active
    // window with the keyboard in its grid, so that the main window, given its activation back by
    // the window manager, shows the sheet and not the window active before it (the till).
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()); sub && sub->mdiArea())
        sub->mdiArea()->setActiveSubWindow(sub);
    if (ThGrid && ThGrid->isVisible()) ThGrid->setFocus(Qt::OtherFocusReason);
}

void TInventarForm::setStatusBox(int Index)
{
    // The combo box sends its signal during setCurrentIndex(), so raising the flag around this one
    // call is enough to silence StatusChanged(). A negative index, as for an unknown status, shows
    // the empty item.
    FStatusLock = true;
    EditStatusDoc->setCurrentIndex(Index < 0 ? 0 : Index);
    FStatusLock = false;
}

void TInventarForm::RefreshHeader()
{
    // With no inventory the window goes back to its empty state: no rows, empty status, default
    // caption and dashes for the totals.
    if (FID == 0) {
        if (ThGrid) ThGrid->SetDataSet(nullptr);
        FTable->Close();
        setStatusBox(0);
        setWindowTitle(DefaultCaption);
        ShowSumma();
        return;
    }
    QString caption;
    int index = 0;
    // Besides the caption and the status index this reads the stamp into FStamp. Later writes send
    // that stamp along, so the header has to be refreshed after each change of the status.
    if (!InventoryCaption(FID, DefaultCaption, caption, index, &FStamp)) {
        CreateHintE(QStringLiteral("Не найдена инвентарная ведомость с ID = ") + QString::number(FID),
                    QStringLiteral("Инвентарная ведомость"));
        // The record is gone, for example deleted in another window. Clearing FID first makes the
        // repeated call take the empty branch above, so it cannot repeat again.
        FID = 0;
        RefreshHeader();
        return;
    }
    setStatusBox(index);
    setWindowTitle(caption);
    ShowSumma();
}

// Handles a status picked by the user. The box already shows the new item, so each path that does
// not change the database has to put the stored status back.
void TInventarForm::StatusChanged(int Index)
{
    // The status is read from the database and not from the box, which shows what the user has
    // just picked. Below 0 there is nothing to change, and the box is emptied.
    const int stored = FID ? InventoryStoredStatus(FID) : -1;
    if (stored < 0) {
        setStatusBox(0);
        return;
    }
    // Item and stored status differ by 1, so equal values mean that the user picked the status
    // already in force.
    if (Index == stored + 1) return;
    if (Index == 0) {
        setStatusBox(stored + 1);
    } else if (Index == 1) {
        CreateHintW(QStringLiteral("Нельзя перевести ведомость в статус \"создается\" из других статусов"),
                    QStringLiteral("Инвентарная ведомость"));
        setStatusBox(stored + 1);
    } else if (Index == 2) {
        if (Confirm(QStringLiteral("Перевести инвентарную ведомость в статус закрытой?")) == 1) {
            setStoredStatus(1, stored);
        } else {
            setStatusBox(stored + 1);
        }
    } else if (Index == 3) {
        // Editing can be resumed from a closed sheet: stored 1 with item 3 stores 2. With stored 0
        // the same choice is refused and the box returns to item 1.
        if (stored == 1) {
            setStoredStatus(2, stored);
        } else {
            CreateHintW(QStringLiteral("Нельзя перевести ведомость в статус \"изменение\", если она не была в статусе \"закрыта\""),
                        QStringLiteral("Инвентарная ведомость"));
            setStatusBox(stored + 1);
        }
    }
}

// Writes the status together with the stamp of the last refresh. Stored is the status to show
// again if the write is refused.
void TInventarForm::setStoredStatus(int Status, int Stored)
{
    try {
        SetInventoryStatus(FID, Status, FStamp);
    } catch (const Exception& e) {
        // Saved elsewhere since this window read it: the box shows the stored status again.
        CreateHintE(e.Message(), QStringLiteral("Инвентарная ведомость"));
        setStatusBox(Stored + 1);
        return;
    }
    // Brings the new caption, status and stamp, so that the next write from this window starts
    // from the current state.
    RefreshHeader();
}

bool TInventarForm::CheckIsOpened(bool ShowWarning)
{
    if (IsOpened()) return true;
    if (ShowWarning) CreateHintW(QStringLiteral("Инвентаризация не открыта"));
    return false;
}

// Items 1 and 3, the stored statuses 0 and 2, allow counting. A closed sheet and an empty box do
// not. The check uses the box, which is kept in step with the database by the header refresh.
bool TInventarForm::CheckStatus(bool ShowWarning)
{
    const int i = EditStatusDoc->currentIndex();
    if (i == 1 || i == 3) return true;
    if (ShowWarning) CreateHintW(QStringLiteral("Инвентаризация не в статусе редактирования"));
    return false;
}

// Brings the window up to date after a refused write, so the user can repeat it on current data.
// It is called from exception handlers, so its own errors are shown here and not thrown further.
void TInventarForm::ReloadAfterRefusal(int64_t RowID)
{
    try {
        // The header goes first: it renews the stamp and, if the inventory is gone, closes the
        // table. That is why the table is tested before the row is reread. A RowID of 0 means that
        // no row was concerned.
        RefreshHeader();
        if (RowID && FTable->Active()) RefreshRow(RowID);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Инвентаризация"));
    }
}

// Rereads one row instead of the whole sheet, then updates what depends on it: the totals in
// automatic mode and the state of the edit action.
void TInventarForm::RefreshRow(int64_t RowID)
{
    RefreshInventoryRow(FTable.get(), RowID, inventoryGuiPow10());
    if (AutoShowSumma) ShowSumma();
    CheckEditors();
}

void TInventarForm::ShowSumma()
{
    // The labels are created late in the constructor, so a call that comes before them is ignored.
    if (!LabOstat) return;
    if (FID == 0) {
        for (QLabel* l : {LabOstat, LabRealOstat, LabDopRS, LabDopPR}) l->setText(QStringLiteral("-"));
        return;
    }
    // The totals are asked for by the inventory's ID alone, so they describe the whole inventory
    // and not the rows left by a filter. Each label shows the sum in sale prices, then in purchase
    // prices.
    const TInventoryTotals t = InventoryTotals(FID);
    LabOstat->setText(money(t.Balance) + QStringLiteral(" / ") + money(t.BalanceSup));
    LabRealOstat->setText(money(t.Real) + QStringLiteral(" / ") + money(t.RealSup));
    LabDopRS->setText(money(t.Minus) + QStringLiteral(" / ") + money(t.MinusSup));
    LabDopPR->setText(money(t.Plus) + QStringLiteral(" / ") + money(t.PlusSup));
}

// Without rows there is nothing to sort; Open() calls this again after loading.
void TInventarForm::ApplyOrder()
{
    if (!FTable->Active()) return;
    FTable->SetIndexFieldNames(InventoryOrderFields(EditOrder->currentIndex()));
}

// Builds one filter from the three boxes together, so clearing a box widens the selection without
// disturbing the other two.
void TInventarForm::applyFilter()
{
    TInventoryFilter f;
    f.Surplus = CheckIslish->isChecked();
    f.Shortage = CheckRSOnly->isChecked();
    f.RealNonZero = CheckRealOstatOnly->isChecked();
    if (FTable->Active()) SetInventoryFilter(FTable.get(), f);
    ShowSumma();
}

// Asks for an open sheet but not for the editing status, unlike ClearReal().
void TInventarForm::Recount()
{
    if (!CheckIsOpened(true)) return;
    if (Confirm(QStringLiteral("Вы хотите обновить данные в инвентарной ведомости без изменения текущих остатков?")) != 1) return;
    const int64_t id = FID;
    runWorker(QStringLiteral("Идет обновление данных в текущей ведомости"), QStringLiteral("Обновление данных в инвентарной ведомости"),
              QStringLiteral("Ошибка при обновлении данных в инвентарной ведомости"),
              [id](const std::shared_ptr<TWaitHandle>& h) { GenerateInventory(1, h, id); });
    // The sheet is reread even if the recount was stopped or failed, because the database may have
    // been changed before that and the rows on screen could be out of date.
    Open(-1);
}

// Changes the counted balances of many rows at once, so it needs an open sheet in an editing
// status and the choice made in the parameters dialog.
void TInventarForm::ClearReal()
{
    if (!CheckIsOpened(true) || !CheckStatus(true)) return;
    int choice = 1;
    TDateTime from = 0, to = 0;
    if (!ClearParamsFunc || !ClearParamsFunc(choice, from, to)) return;
    const int64_t id = FID;
    // Choice, dates and ID are captured by value, and the ID is the one read before the wait
    // began.
    const bool ok = runWorker(QStringLiteral("Идет изменение реального остатка"), QStringLiteral("Изменение реального остатка"),
                              QStringLiteral("Ошибка при обновлении данных в инвентарной ведомости"),
                              [=](const std::shared_ptr<TWaitHandle>& h) { ChangeRealBalances(choice, from, to, h, id); });
    Open(-1);
    // Shown after the reload, so the message appears over the new figures, and left out when the
    // work did not finish.
    if (ok) CreateHintI(QStringLiteral("Процедура очистки остатков завершена"));
}

void TInventarForm::DeleteRow()
{
    if (!CheckIsOpened(false) || FTable->IsEmpty()) return;
    if (Confirm(QStringLiteral("Удалить запись")) != 1) return;
    // Row ID, SID and name are taken from the current row before the write; the ID is needed again
    // if the deletion is refused.
    const int64_t row = FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    try {
        DeleteInventoryRow(Sheet(), row, FTable->FieldByName(QStringLiteral("SID"))->AsLargeInt(),
                           FTable->FieldByName(QStringLiteral("Name"))->AsString());
    } catch (const Exception& e) {
        CreateHintW(e.Message());
        ReloadAfterRefusal(row);
        return;
    }
    // The row leaves the table once the database has accepted the deletion. After a refusal it
    // stays visible and is reread instead.
    FTable->Delete();
    if (AutoShowSumma) ShowSumma();
}

void TInventarForm::Print()
{
    if (!CheckIsOpened(false)) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    // The report gets both the loaded table, with its current filter and order, and the inventory
    // ID as the variable VarID for queries of its own. The manager does not take over the table,
    // which remains the window's.
    TRepoManager m(this);
    m.GroupName = QStringLiteral("Инвентарная ведомость");
    m.DataSet = FTable.get();
    const int64_t id = FID;
    m.OnNeedData = [id](TRepoManager* r) { r->SetVariable(QStringLiteral("VarID"), Variant(id)); };
    m.Execute();
}

// ---------------------------------------------------------------------------
// Counting

std::unique_ptr<TInventoryScanner> TInventarForm::scanner()
{
    // A new scanner is built for each scan or typed count, so it works with the stamp, settings
    // and sort order of that moment. The callbacks capture this window, which must outlive the
    // scanner; both users here drop it before they return.
    auto s = std::make_unique<TInventoryScanner>(FTable.get(), FID);
    s->Stamp = FStamp;
    s->Refused = [this](int64_t row) { ReloadAfterRefusal(row); };
    s->Settings.Read();
    // The window's sound settings are reread and the index is set after Settings.Read(), so the
    // value from the window is the one in force.
    readSoundSettings();
    s->Settings.SoundIndex = SoundIndex;
    s->Order = EditOrder->currentIndex();
    s->Confirm = [this](const QString& t) { return Confirm(t); };
    s->Sound = [this] { PlayNotFoundSound(); };
    s->SoundEvent = [](const QString& e) {
        if (AppIniFile()) AppIniFile()->PlaySound(e);
    };
    s->RowChanged = [this](int64_t id) {
        RefreshRow(id);
        // A marks window open on that row shows the scanned mark counted.
        for (TInventarMarksForm* w : findChildren<TInventarMarksForm*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->ID() == id) w->Refresh(false, 0);
    };
    s->TotalsChanged = [this] {
        if (AutoShowSumma) ShowSumma();
    };
    s->RowAdded = [this](int64_t id) {
        RefreshRow(id);
        // Selecting the counted quantity and giving the grid the keyboard lets the user type a
        // number right after the scan: eventFilter() opens the quantity editor on the first digit.
        if (TField* f = FTable->FindField(QStringLiteral("BALANCE_REAL_STRING"))) ThGrid->SetSelectedField(f);
        ThGrid->setFocus();
    };
    s->AddBarCode = [this](const QString& c) { return AddBarCode(c); };
    // The dialog has to outlive the callback, because C.List points to the data set it owns and is
    // read by the scanner afterwards. The shared holder is captured by the callback, so the dialog
    // lives until the next choice or until the scanner goes.
    auto alt = std::make_shared<std::unique_ptr<TGetInventarQuantityForm>>();
    s->ChooseAlternative = [this, alt](const TInventoryAltSearch& S, TInventoryScanner::TAltChoice& C) {
        *alt = std::make_unique<TGetInventarQuantityForm>(this);
        TGetInventarQuantityForm* d = alt->get();
        d->BarCode = S.BarCode;
        d->Mark = S.Mark;
        d->SSCC = S.SSCC;
        d->SGTIN = S.SGTIN;
        // Open() uses the four search values, so they are set before it. It also requires this
        // window as the dialog's parent.
        d->Open();
        if (!ExecFunc(d)) return false;
        C.List = d->CDS();
        C.RowID = d->RowID();
        C.MarkID = d->MarkID();
        return true;
    };
    return s;
}

void TInventarForm::ScanerScannerEvent(QString& ScanCode)
{
    // The code is copied and the caller's string cleared before any check, so a code is used up
    // even when the sheet cannot accept it. An empty code or a running worker ends the call
    // silently; a closed sheet or a wrong status is reported.
    const QString code = ScanCode.trimmed();
    ScanCode.clear();
    if (code.isEmpty() || FBusy || !CheckIsOpened(true) || !CheckStatus(true)) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    scanner()->Scan(code);
    QApplication::restoreOverrideCursor();
}

// Index 0 plays a generated tone, 1 a system message sound, and any other value plays nothing. Hz
// and Ms matter for the tone, WindowsN for the message sound.
void PlayInventarSound(int Index, int WindowsN, int Hz, int Ms, const std::function<void(const QString& File)>& Player)
{
    if (Index == 0) {
        // Frequency and length are part of the file name, so each pair is generated once and then
        // reused: 800 and 200 give orvcash-inventar-800-200.wav. A changed setting leads to
        // another file and not to an outdated tone.
        const QString file = QDir::temp().filePath(QStringLiteral("orvcash-inventar-%1-%2.wav").arg(Hz).arg(Ms));
        if (!QFile::exists(file)) {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly)) f.write(InventoryToneWav(Hz, Ms));
        }
        if (Player) Player(file);
    } else if (Index == 1) {
        const QString name = InventoryMessageSoundName(WindowsN);
        const QString file = QStringLiteral("/usr/share/sounds/freedesktop/stereo/") + name + QStringLiteral(".oga");
        // Without a name for the number, a sound file on this system or a player, the plain beep
        // takes over, so the user still hears that something needs attention.
        if (!name.isEmpty() && QFile::exists(file) && Player) Player(file);
        else QApplication::beep();
    }
}

// The sound and surplus settings as saved now: a change in "Сервис →
// Установки" holds for a window already open.
void TInventarForm::readSoundSettings()
{
    // Without settings the fields keep the values they had.
    if (TAppIniFile* ini = AppIniFile()) {
        SoundIndex = ini->InventarIndex();
        SoundSpeakerhz = ini->InventarSpeakerHz();
        SoundSpeakerMs = ini->InventarSpeakerMs();
        SoundWindowsN = ini->InventarWindowsN();
    }
}

void TInventarForm::PlayNotFoundSound()
{
    readSoundSettings();
    PlayInventarSound(SoundIndex, SoundWindowsN, SoundSpeakerhz, SoundSpeakerMs, SoundPlayer); }

std::unique_ptr<TGetNNKolForm> TInventarForm::picker()
{
    // The common start of AddBarCode() and SetID_GOODS(): a batch picker for the sheet's storage
    // with the balance check turned off. The caller then gives it a barcode or a goods ID and
    // looks at HasRecords().
    auto p = std::make_unique<TGetNNKolForm>(this);
    p->NoCheckBalances = true;
    p->ThSTORAGE = ID_Storage();
    return p;
}

namespace {
// Quantities are held as a numerator and a denominator, so 3 and 10 become exactly 3/10 and parts
// of a pack add up without rounding.
TRational ratOf(const TDataSet& T, const char* N, const char* D)
{
    return InventoryRational(T.FieldByName(QString::fromLatin1(N))->Value(), T.FieldByName(QString::fromLatin1(D))->Value());
}
}  // namespace

// Adds stock batches to the sheet by barcode; the scanner calls it through its AddBarCode
// callback. A weight code is spread over the batches, several batches or a divisible one are shown
// for choice, and a single indivisible batch gets one unit. False means that nothing was found,
// the user cancelled or part of the weight was left over.
bool TInventarForm::AddBarCode(const QString& Value)
{
    std::unique_ptr<TGetNNKolForm> p = picker();
    TInventoryScanSettings set;
    set.Read();
    // A weight code carries both the goods and a quantity. The settings say how to recognise it,
    // and the picker searches by the code part.
    const TInventoryWeightCode w = ParseInventoryWeightCode(Value, set.FloatBarcodeLength, set.FloatBarcodePredicate);
    p->SetBarCode(w.Code);
    if (!p->HasRecords()) return false;
    TClientDataSet& t = p->TaThis;
    if (w.IsWeight) {
        // Takes the quantity from the batches in their order, each up to its balance. With 5/2 to
        // place and balances of 1, 0 and 3, the first gives 1, the second is skipped, the third
        // gives 3/2, and the loop ends with nothing left.
        TRational rest = w.Quantity;
        for (t.First(); !t.Eof() && rest > TRational(0); t.Next()) {
            const TRational b = ratOf(t, "BALANCE", "BALANCE_DNMR");
            if (!(b > TRational(0))) continue;
            const TRational q = TRational::Min(rest, b);
            RefreshInventoryRow(FTable.get(), WriteInventoryBatchRow(Sheet(), 0, &t, q), inventoryGuiPow10());
            rest -= q;
        }
        // The loop refreshes rows without touching the totals, which are computed here once for
        // all of them.
        ShowSumma();
        // With 5/2 to place and two batches of 1 there is 1/2 left. The rows written so far stay
        // in the sheet; the message and the false result concern the remainder.
        if (rest > TRational(0)) {
            CreateHintW(QStringLiteral("Не удалось списать товара в таком количестве"));
            return false;
        }
        return true;
    }
    if (p->HasMultiRecords() || p->HasDivNum()) {
        if (!ExecFunc(p.get())) return false;
        for (t.First(); !t.Eof(); t.Next()) {
            const TRational q = ratOf(t, "THQUANTITY", "THQUANTITY_DNMR");
            // A batch left at zero in the picker was not chosen, so it gets no row.
            if (q.Numerator == 0) continue;
            RefreshInventoryRow(FTable.get(), WriteInventoryBatchRow(Sheet(), 0, &t, q), inventoryGuiPow10());
        }
        ShowSumma();
        return true;
    }
    // One batch that may not be split: one scan, one unit.
    RefreshRow(WriteInventoryBatchRow(Sheet(), 0, &t, TRational(1)));
    return true;
}

// Adds or updates rows for one item of the goods directory: the user enters quantities by batch,
// and each batch with a quantity is written to the sheet.
void TInventarForm::SetID_GOODS(int64_t ID_GOODS)
{
    if (!CheckIsOpened(true) || !CheckStatus(true)) return;
    std::unique_ptr<TGetNNKolForm> p = picker();
    p->DefaultQuantity = TRational(1);
    p->CanFreeChoise = true;
    p->ThName = DM()->Statements().QueryValue(QStringLiteral("select name from goods where id = :id_goods"), {Variant(ID_GOODS)}).ToString();
    p->setWindowTitle(p->ThName);
    // The filter choice of the last call is restored before SetID_GOODS() loads the batches, so it
    // is already in place for the loading.
    if (p->EditNull && AppIniFile()) p->EditNull->setCurrentIndex(AppIniFile()->ReadInteger(Section, QStringLiteral("EditNull"), 0));
    p->SetID_GOODS(ID_GOODS);
    if (!p->HasRecords()) {
        CreateHintW(QStringLiteral("Нет ничего по данному товару!"));
        return;
    }
    const bool ok = ExecFunc(p.get());
    // Saved before the result is looked at, so the choice is remembered even when the dialog is
    // cancelled.
    if (p->EditNull && AppIniFile()) AppIniFile()->WriteInteger(Section, QStringLiteral("EditNull"), p->EditNull->currentIndex());
    if (!ok) return;
    TInventoryScanSettings set;
    const bool askProducer = DM()->Ini() && DM()->Ini()->InventarAutoGetProducer();
    // The sort order is noted here because the search and the refreshing of rows below work on the
    // same table; it is put back afterwards if it has changed.
    const QString order = FTable->IndexFieldNames();
    TClientDataSet& t = p->TaThis;
    for (t.First(); !t.Eof(); t.Next()) {
        const TRational q = ratOf(t, "THQUANTITY", "THQUANTITY_DNMR");
        if (q.Numerator == 0) continue;
        int64_t producer = 0;
        // Cancelling the choice of a producer ends the whole loop. Batches already written stay,
        // and the order and the totals below are still brought up to date.
        if (askProducer && !SelectProducerFunc(producer)) break;
        const Variant batch = t.FieldByName(QStringLiteral("ID"))->Value();
        int64_t row = 0, stamp = 0;
        // A batch that is already in the sheet is written to its existing row, with that row's SID
        // as the stamp. Otherwise both stay 0, as for a batch without an ID, and no second row
        // arises for a batch that was found.
        if (!batch.IsEmptyOrNull() && FTable->Locate(QStringLiteral("ID_IN_INVOICES_ROWS"), batch)) {
            row = FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt();
            stamp = FTable->FieldByName(QStringLiteral("SID"))->AsLargeInt();
        }
        try {
            RefreshInventoryRow(FTable.get(), WriteInventoryBatchRow(Sheet(), row, &t, q, ID_GOODS, producer, stamp), inventoryGuiPow10());
        } catch (const Exception& e) {
            CreateHintE(e.Message(), QStringLiteral("Инвентаризация"));
            // The refused row is reread and the loop ends, so the remaining batches are not
            // written on top of outdated data.
            ReloadAfterRefusal(row);
            break;
        }
    }
    if (FTable->IndexFieldNames() != order) FTable->SetIndexFieldNames(order);
    if (AutoShowSumma) ShowSumma();
}

void TInventarForm::ShowForm()
{
    show();
    raise();
    activateWindow();
}

// Returns the ID it was given whatever the user did in the picker, so the result does not tell
// whether a row was added.
int64_t TInventarForm::AddFromRefGoods(int64_t ID)
{
    SetID_GOODS(ID);
    return ID;
}

// Opens a small editor over the current cell, starting with the key already typed. Additional says
// which of the two counted columns was edited and is passed on to the scanner, which does the
// writing.
void TInventarForm::EnterCount(const QString& FirstKey, bool Additional)
{
    if (!CheckIsOpened(true) || !CheckStatus(true) || FTable->IsEmpty()) return;
    QString text = FirstKey;
    TRational q;
    int lastKey = 0;
    // Repeats until the text can be read as a quantity or the user cancels. The rejected text is
    // kept and shown again, so it can be corrected instead of typed anew.
    for (;;) {
        TGetValStringForm d(ThGrid);
        d.Edit->setText(text);
        d.SetCoord(ThGrid->viewport(), ThGrid->visualRect(ThGrid->currentIndex()), true, false);
        if (!ExecFunc(&d)) return;
        text = d.Edit->text();
        // The dialog is destroyed at the end of each pass, so the key that closed it is copied out
        // for the move to another row below.
        lastKey = d.LastKey;
        try {
            q = ParseInventoryQuantity(text);
            break;
        } catch (const Exception& e) {
            CreateHintW(e.Message(), QStringLiteral("Неверно введено количество"), 5);
        }
    }
    std::unique_ptr<TInventoryScanner> s = scanner();
    // Noted before the write, because the refusal handler needs the row even if the table's cursor
    // has moved.
    const int64_t row = FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    try {
        if (!s->EnterCount(q, Additional)) return;
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Инвентаризация"));
        ReloadAfterRefusal(row);
        return;
    }
    // The closing key also moves the cursor: Enter and Down go to the next row, Up to the previous
    // one, so a column can be counted without the mouse. Any other way of closing stays on the
    // row.
    if (lastKey == Qt::Key_Return || lastKey == Qt::Key_Enter || lastKey == Qt::Key_Down) FTable->Next();
    else if (lastKey == Qt::Key_Up) FTable->Prior();
}

QString TInventarForm::ThSearchBuffer() const { return FSearch ? FSearch->Buffer() : QString(); }

void TInventarForm::CheckEditors()
{
    if (!NEditParam) return;
    TField* f = ThGrid->DataSet() ? ThGrid->SelectedField() : nullptr;
    // The order of the tests matters: the row's fields are read after it is known that the sheet
    // is open, not being loaded and not empty. A row tied to an invoice batch cannot be edited
    // this way, and the column must have a parameter of its own.
    NEditParam->setEnabled(f && IsOpened() && !FTable->ControlsDisabled() && !FTable->IsEmpty() &&
                           FTable->FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->IsNull() &&
                           InventoryRowParamFor(f->FieldName()).Kind != 0);
}

void TInventarForm::EditParam()
{
    // The state of the action may date from before the last change of the data, so it is computed
    // afresh before the editor opens.
    CheckEditors();
    if (!NEditParam->isEnabled()) return;
    TField* f = ThGrid->SelectedField();
    // The Kind picks the editor: t and b take text, n and p a number, d a date, and what remains
    // goes to the choice of a producer. A new kind needs a branch here, or it would end up in that
    // last one.
    const TInventoryRowParam p = InventoryRowParamFor(f->FieldName());
    const int64_t row = FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    const QRect cell = ThGrid->visualRect(ThGrid->currentIndex());
    Variant value;
    try {
        if (p.Kind == 't' || p.Kind == 'b') {
            TGetValStringForm d(ThGrid);
            d.Edit->setText(f->AsString());
            // A scan while the barcode is edited replaces the text.
            if (p.Kind == 'b') {
                // The receiver is a child of the dialog and is destroyed with it, so the reference
                // it captures does not outlive its target. Clearing the code marks it as used.
                auto* r = new TznBarCodeScanerReceiver(&d);
                r->OnBarCode = [&d](QString& Code) {
                    d.Edit->setText(Code.trimmed());
                    Code.clear();
                };
            }
            d.SetCoord(ThGrid->viewport(), cell, true, false);
            if (!ExecFunc(&d)) return;
            value = Variant(d.Edit->text());
        } else if (p.Kind == 'n' || p.Kind == 'p') {
            TGetVal1Form d(ThGrid);
            d.EditValue->SetValue(f->AsFloat());
            d.SetCoord(ThGrid->viewport(), cell, true, false);
            if (!ExecFunc(&d)) return;
            value = Variant(d.EditValue->Value());
        } else if (p.Kind == 'd') {
            TGetValDateForm d(ThGrid);
            // An empty date starts the editor at today. In the other direction a date that is not
            // valid is stored as null.
            d.EditValue->setDate(f->IsNull() ? QDate::currentDate() : DateTimeToQDateTime(f->AsDateTime()).date());
            d.SetCoord(ThGrid->viewport(), cell, true, false);
            if (!ExecFunc(&d)) return;
            const QDate date = d.EditValue->date();
            value = date.isValid() ? Variant::FromDateTime(QDateToDateTime(date)) : Variant::Null();
        } else {
            // The current producer goes in and the chosen one comes back in the same variable; a
            // cancelled choice leaves the row untouched.
            int64_t producer = FTable->FieldByName(QStringLiteral("ID_PRODUCERS"))->AsLargeInt();
            if (!SelectProducerFunc || !SelectProducerFunc(producer)) return;
            value = Variant(producer);
        }
        // The row's SID travels with its ID, and a refused write arrives as an exception, after
        // which the header and the row are reread.
        InventoryRowSetParam(Sheet(), {"inventories_rows", row, FTable->FieldByName(QStringLiteral("SID"))->AsLargeInt(), FTable->FieldByName(QStringLiteral("Name"))->AsString()},
                             p, value, FTable->FieldByName(QStringLiteral("DNMR"))->AsInteger());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Инвентаризация"));
        ReloadAfterRefusal(row);
        return;
    }
    // A price changes the totals (RefreshRow recomputes them when automatic).
    RefreshRow(row);
    // With automatic totals off, a change of number or price still refreshes them. With it on,
    // RefreshRow() has already done so, and the condition avoids a second computation.
    if ((p.Kind == 'n' || p.Kind == 'p') && !AutoShowSumma) ShowSumma();
}

bool TInventarForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // Catches a digit on a counted column before the search sees it. A 5 on BALANCE_REAL_STRING
    // calls EnterCount("5", false), on BALANCE_REAL_ADV_STRING it passes true, and on the name
    // column it goes on to the search. Digits with Ctrl or Alt are left alone as possible
    // shortcuts.
    if (Watched == ThGrid && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        TField* f = ThGrid->SelectedField();
        const QString text = k->text();
        if (f && text.size() == 1 && text.at(0).isDigit() && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const QString name = f->FieldName().toUpper();
            if (name == QStringLiteral("BALANCE_REAL_STRING") || name == QStringLiteral("BALANCE_REAL_ADV_STRING")) {
                // Earlier search text is dropped, so it does not continue after the count.
                // Returning true below consumes the key.
                FSearch->Clear();
                EnterCount(text, name == QStringLiteral("BALANCE_REAL_ADV_STRING"));
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// Generates invoices from the differences of the sheet: ask for the kinds and reasons, ask about
// earlier invoices, prepare, run, finish, reload, then open what was made. Each step before the
// run can end the process without generating anything.
void TInventarForm::DoNaklad()
{
    const QString header = QStringLiteral("Ошибка при генерации накладных из инвентарной ведомости");
    if (FID == 0) {
        CreateHintE(QStringLiteral("Не выбрана инвентарная ведомость"), header);
        return;
    }
    if (FBusy) return;
    // This structure carries the choices in and the results out: the invoice IDs and the unplaced
    // marks are read from it after the closer has finished. It is declared before the closer so
    // that it lives longer.
    TInventoryClosing c;
    c.InventoryID = FID;
    c.Stamp = FStamp;
    if (!NaklParamsFunc || !NaklParamsFunc(c)) return;
    try {
        TInventoryCloser closer(c);
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            QString q, refusal;
            try {
                q = InventoryEarlierInvoicesQuestion(c);
            } catch (...) {
                // Override cursors are stacked, so each one set must be taken off on the error
                // path too, or the wait cursor would remain after the message.
                QApplication::restoreOverrideCursor();
                throw;
            }
            QApplication::restoreOverrideCursor();
            // The wait cursor is already off here, so the question is asked with the normal one.
            // Refusing leaves the sheet as it is.
            if (!q.isEmpty() && Confirm(q) != 1) return;
            QApplication::setOverrideCursor(Qt::WaitCursor);
            try {
                // An empty text means that the generation may go on; anything else is the reason
                // for refusing and is shown as it is.
                refusal = closer.Prepare();
            } catch (...) {
                QApplication::restoreOverrideCursor();
                throw;
            }
            QApplication::restoreOverrideCursor();
            if (!refusal.isEmpty()) {
                CreateHintE(refusal, header);
                return;
            }
        }
        // The grid lets go of the table for the time of the generation. From here on every way out
        // has to pass through Open(-1), which attaches it again.
        ThGrid->SetDataSet(nullptr);
        // The last argument takes away the user's stop. The closer is captured by reference, which
        // holds because runWorker() returns with the outcome of the work.
        const bool ok = runWorker(QStringLiteral("Идет генерация накладных"), QStringLiteral("Генерация накладных из инвентарной ведомости"),
                                  header, [&closer](const std::shared_ptr<TWaitHandle>& h) { closer.Run(h); }, false);
        if (!ok) {
            Open(-1);
            return;
        }
        // Follows a successful run and comes before the reload, so the sheet is shown as Finish()
        // left it.
        closer.Finish();
        Open(-1);
        if (!c.UnplacedMarks.isEmpty())
            CreateHintW(QStringLiteral("Марки с расхождением в позициях без расхождения по количеству не попали в накладные:\r\n") +
                            c.UnplacedMarks.join(QStringLiteral("\r\n")),
                        QStringLiteral("Инвентаризация"));
        for (auto [cls, id] : {std::pair{QStringLiteral("TOutInvoiceForm"), c.IDOutInvoice}, {QStringLiteral("TInInvoiceForm"), c.IDInInvoice}}) {
            // An ID of 0 means that no invoice of this kind was made.
            if (!id) continue;
            QWidget* w = CreateProjectForm(cls, nullptr);
            if (!w) continue;
            IInterfaceID* i = nullptr;
            IInterfaceOpen* o = nullptr;
            // A form is handed the invoice through whichever interface it supports, with the ID
            // interface preferred. A form that could not be created is skipped, and the other
            // invoice is still opened.
            if (SupportsInterface(w, i)) i->SetActiveID(id);
            else if (SupportsInterface(w, o)) o->Open(0, id);
            w->show();
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), header);
        // A missing data set means that the error came after the grid was detached. Errors before
        // that leave the grid attached, and no reload is needed.
        if (!ThGrid->DataSet()) Open(-1);
    }
}

// Makes the sheet available by its class name, under the inventory right, so that it can be
// created without including this header. An owner that is not a widget yields a window without a
// parent. Rights, the script module and the related income forms are registered along with it.
void RegisterInventoryForms()
{
    RegisterInventoryRights();
    RegisterProjectForm(
        QStringLiteral("TInventarForm"),
        [](QObject* owner) -> QObject* { return new TInventarForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("OPER:INVENTAR"));
    RegisterInventoryScriptModule();
    RegisterPreqIncomeForms();
}
