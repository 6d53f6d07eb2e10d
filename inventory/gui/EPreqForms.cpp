/*
 * Builds the windows for internet orders: a filtered list of incoming invoices with totals, a
 * journal of one invoice's status exchange, a dialog that marks rows by their state and a dialog
 * of supplier parameters. The list and journal queries run in a worker that fills a local dataset;
 * the window takes it over on success and then connects the grid. The list's commands walk that
 * dataset and the row marks, send statuses through TEPreqEngine and read the changed status fields
 * back. FBusy blocks reopening and closing meanwhile. RegisterEPreqForms makes the windows
 * available by name and hooks the till.
 */
#include "inventory/gui/EPreqForms.h"

#include "cash/CashClose.h"
#include "cash/CashModel.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DataSet.h"
#include "core/ErrorHandler.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "docs_common/DocsListWidgets.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_in/InInvoicesListQuery.h"
#include "gridviews/FormSaver.h"
#include "gridviews/GridColumns.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "inventory/EPreqEngine.h"
#include "inventory/gui/InventoryWorker.h"
#include "refbooks/RefElement.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Sections of the settings file. The keys inside them are the object names of the widgets, so
// renaming a widget's object name loses the value stored for it.
const QString kListSection = QStringLiteral("TEPreqListForm");
const QString kSelectSection = QStringLiteral("TEPreqSelectParamsForm");

// One grid column: the dataset field and its caption. Both are plain UTF-8 literals, and in a
// caption the part before a bar is the heading that neighbouring columns share.
struct TCol {
    const char* Field;
    const char* Title;
};

// The order here is the order of the columns on the screen. An entry whose field the dataset lacks
// is passed over by attachGrid, so a column can be listed before a query delivers it.
const TCol kListCols[] = {
    {"DATE_DOC", "Дата"},
    {"NUMBER_DOC", "Номер"},
    {"DT_ACCEPTED", "Принято"},
    {"CODE_DOC_REASONS", "Основание|Симв.код"},
    {"NAME_DOC_REASONS", "Основание|Наименование"},
    {"SUMMARY_PRICE", "Сумма|В ценах закупки"},
    {"SUMMARY_PRICE_OUT", "Сумма|В ценах продажи"},
    {"SUMMARY_MARGIN", "Сумма|Наценка"},
    {"PERCENT_MARGIN", "% наценки"},
    {"IN_STATUS_DT", "Статус прихода|Дата/время"},
    {"IN_STATUS_RESULT", "Статус прихода|Результат|Код"},
    {"IN_STATUS_RESULT_NAME", "Статус прихода|Результат|Расшифровка"},
    {"IN_STATUS_RESULT_TEXT", "Статус прихода|Результат(от поставщика)"},
    {"OUT_STATUS_DT", "Статус расхода|Дата/время"},
    {"OUT_STATUS_TYPE", "Статус расхода|Тип|Код"},
    {"OUT_STATUS_TYPE_NAME", "Статус расхода|Тип|Расшифровка"},
    {"OUT_STATUS_RESULT", "Статус расхода|Результат|Код"},
    {"OUT_STATUS_RESULT_NAME", "Статус расхода|Результат|Расшифровка"},
    {"OUT_STATUS_RESULT_TEXT", "Статус расхода|Результат (от поставщика)"},
    {"info_preq", "Заявка"},
    {"NUMBER_DOC_ORGS", "Номер накл. поставщика"},
    {"ID_STORAGE", "Склад|ID"},
    {"NAME_STORAGE", "Склад|Наименование"},
    {"ID_SUPPLIER", "Поставщик|ID"},
    {"NAME_SUPPLIER", "Поставщик|Наименование"},
    {"SUMMARY_NDS", "НДС|Закупочная"},
    {"SUMMARY_NDS_OUT", "НДС|Продажи"},
    {"DATE_SHIPPING", "Отгружено"},
    {"RowCount", "Строк в документе"},
    {"INFO_REASON", "Основание - доп.инфо"},
    {"ID", "ID"},
    {"SUMMARY_BALANCE", "Остаток по отгрузке|В закупочной стоимости"},
    {"SUMMARY_BALANCE_OUT", "Остаток по отгрузке|В закупочной продажи"},
    {"CODE_DOC_REASON_OUT", "Основание расхода|Симв.код"},
    {"NAME_DOC_REASON_OUT", "Основание расхода|Наименование"},
};

const TCol kJournalCols[] = {{"REGDT", "Дата/вр."},
                             {"IN_OUT_TYPE_NAME", "Тип"},
                             {"STATUS_RESULT_NAME", "Результат"},
                             {"STATUS_RESULT_TEXT", "Статус (информация поставщика)"},
                             {"STATUS_ERROR_MESSAGE", "Ошибка"}};

// Connects a grid to a dataset and builds its columns from a table, whose length N is deduced from
// the array. With a null or inactive dataset only the connection is changed and the columns stay
// as they are.
template <size_t N>
void attachGrid(TznDBGrid* Grid, TClientDataSet* DS, const TCol (&Cols)[N])
{
    Grid->SetDataSet(DS);
    if (!DS || !DS->Active()) return;
    // The old columns go first, otherwise each reopening would add the same set once more.
    Grid->Columns().Clear();
    for (const TCol& c : Cols)
        if (DS->FindField(QLatin1String(c.Field))) AddGridColumn(Grid, QLatin1String(c.Field), QString::fromUtf8(c.Title));
}

// Creates an action owned by the window and also adds it to the window, so that its shortcut works
// even when it sits in no visible menu. Without a hint Qt shows the caption as the tool tip.
QAction* newAction(QWidget* Owner, const char* Name, const QString& Caption, const QString& Hint = QString())
{
    auto* a = new QAction(Caption, Owner);
    a->setObjectName(QLatin1String(Name));
    if (!Hint.isEmpty()) a->setToolTip(Hint);
    Owner->addAction(a);
    return a;
}

// The object name doubles as the settings key. The position of an item matters too: the list
// window stores and passes on the index, not the text, so items must not be reordered freely.
QComboBox* newCombo(QWidget* Parent, const char* Name, const QStringList& Items)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(QLatin1String(Name));
    c->addItems(Items);
    return c;
}

// True only for a present, non-null value of 1; a missing field counts as not one.
bool isOne(TDataSet* DS, const char* Field)
{
    TField* f = DS->FindField(QLatin1String(Field));
    return f && !f->IsNull() && f->AsInteger() == 1;
}
// A missing field counts as null, and so does an empty text in a string field. An empty status or
// reason name thus reads as "nothing there".
bool isNull(TDataSet* DS, const char* Field)
{
    TField* f = DS->FindField(QLatin1String(Field));
    return !f || f->IsNull() || (f->DataType() == ftString && f->AsString().isEmpty());
}
// Shipped in full: the rounded balance of the rows is 0.
bool shippedInFull(TDataSet* DS)
{
    // Rounding to six decimals removes floating-point residue: a balance of 0.0000001 counts as
    // shipped, 0.001 does not. A missing or null balance means not shipped.
    TField* f = DS->FindField(QStringLiteral("BALANCE_DBL"));
    return f && !f->IsNull() && znRoundTo(f->AsFloat(), -6) == 0;
}
// Reason type 2 is a return and everything else a sale, including a row without any shipment.
// Callers that must know whether a shipment exists check the reason's name or code themselves.
int shipmentType(TDataSet* DS)
{
    TField* t = DS->FindField(QStringLiteral("INVOICE_TYPE_DOC_REASON_OUT"));
    return t && !t->IsNull() && t->AsInteger() == 2 ? epreqReturn : epreqSale;
}

}  // namespace

// ---------------------------------------------------------------- parameters dialog

TParamsEPreqForm::TParamsEPreqForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TParamsEPreqForm"));
    setWindowTitle(QStringLiteral("Параметры взаимодействия с интернет-заявками "));
    auto* l = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* scriptRow = new QHBoxLayout;
    EditScriptName = new QLineEdit(this);
    EditScriptName->setObjectName(QStringLiteral("EditScriptName"));
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, [this] {
        // Cancelling the file dialog returns an empty name, and the script entered before is then
        // kept.
        const QString f = QFileDialog::getOpenFileName(this, QString(), EditScriptName->text(),
                                                       QStringLiteral("ScriptFiles (*.pas);;All files (*.*)"));
        if (!f.isEmpty()) EditScriptName->setText(f);
    });
    scriptRow->addWidget(EditScriptName, 1);
    scriptRow->addWidget(browse);
    form->addRow(QStringLiteral("- скрипт"), scriptRow);
    EditDocReasons = new QLineEdit(this);
    EditDocReasons->setObjectName(QStringLiteral("EditDocReasons"));
    form->addRow(QStringLiteral("- список оснований \r\nприходных накладных"), EditDocReasons);
    EditFirstDate = new TEmptyDateEdit(this);
    EditFirstDate->setObjectName(QStringLiteral("EditFirstDate"));
    form->addRow(QStringLiteral("- начальная дата\r\nанализируемых заказов"), EditFirstDate);
    l->addLayout(form);
    CheckAutoExportInCash = new QCheckBox(
        QStringLiteral("Отправлять информацию об отгрузке заказа покупателю сразу при сохранении чека розницы"), this);
    CheckAutoExportInCash->setObjectName(QStringLiteral("CheckAutoExportInCash"));
    l->addWidget(CheckAutoExportInCash);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("BtnOk"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("BtnCancel"));
    // accept is virtual, so this connection ends up in the override below, which stores the values
    // before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    l->addWidget(buttons);
    resize(560, 220);
}

// Remembers the supplier and reads its four parameters from the engine into the controls. It has
// to be called before the dialog is shown, because accept writes the controls back under the same
// id.
void TParamsEPreqForm::SetOrgID(qlonglong Value)
{
    FOrgID = Value;
    EditScriptName->setText(TEPreqEngine::GetParamScriptName(Value));
    EditDocReasons->setText(TEPreqEngine::GetParamDocReasons(Value));
    EditFirstDate->SetValue(TEPreqEngine::GetParamFirstDate(Value));
    CheckAutoExportInCash->setChecked(TEPreqEngine::GetParamAutoExportInCash(Value));
    // Tells showEvent that the controls are filled, so showing the dialog again does not overwrite
    // what the user has typed.
    FLoaded = true;
}

// Covers a dialog that has a supplier id but has not read its parameters yet. With id 0 nothing is
// read.
void TParamsEPreqForm::showEvent(QShowEvent* E)
{
    if (!FLoaded && FOrgID != 0) SetOrgID(FOrgID);
    QDialog::showEvent(E);
}

// Stores the four values for the supplier. When the engine throws, the message is shown and the
// dialog stays open with the input intact; the base accept, which closes it, is reached only after
// the last value is stored.
void TParamsEPreqForm::accept()
{
    try {
        TEPreqEngine::SetParamScriptName(FOrgID, EditScriptName->text());
        TEPreqEngine::SetParamDocReasons(FOrgID, EditDocReasons->text());
        TEPreqEngine::SetParamFirstDate(FOrgID, EditFirstDate->Value());
        TEPreqEngine::SetParamAutoExportInCash(FOrgID, CheckAutoExportInCash->isChecked());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral(" "));
        return;
    }
    QDialog::accept();
}

// Runs the dialog modally for one supplier and returns true when the user accepted and the values
// were stored.
bool EditParamsEPreq(int64_t ID_ORG)
{
    TParamsEPreqForm f;
    f.SetOrgID(ID_ORG);
    return f.exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------- journal window

TEPreqShowDocJournalForm::TEPreqShowDocJournalForm(QWidget* Parent) : QMainWindow(Parent)
{
    setObjectName(QStringLiteral("TEPreqShowDocJournalForm"));
    // The bare caption is kept apart because Open composes the title from it each time; appending
    // to the current title would pile up document numbers.
    FCaption = QStringLiteral("Движение документов между нами и поставщиком по интернет-заказу");
    setWindowTitle(FCaption);
    // Qt deletes the window when it closes, so callers must not keep the pointer beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 400);
    auto* bar = addToolBar(QStringLiteral("ToolBar1"));
    ActionOpen = newAction(this, "ActionOpen", QStringLiteral("Открыть"), QStringLiteral("Открыть/обновить информацию"));
    connect(ActionOpen, &QAction::triggered, this, [this] { Open(); });
    bar->addAction(ActionOpen);
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    setCentralWidget(Grid);
    new TznFormSaver(this);
}

// The journal is a member and is destroyed before the child widgets are. Detaching the grid first
// keeps it from holding a pointer to a dataset that no longer exists.
TEPreqShowDocJournalForm::~TEPreqShowDocJournalForm() { Grid->SetDataSet(nullptr); }

// Reads the invoice's heading for the title, then lets a worker collect the journal. The old
// journal is dropped at the start, so after a failure or a stop the grid is empty rather than
// showing another state's rows.
void TEPreqShowDocJournalForm::Open()
{
    TMyWait wait(QStringLiteral("Идет сбор данных"), this, isVisible() ? this : nullptr, true);
    // The grid has to let go before the next line frees the dataset it displays.
    Grid->SetDataSet(nullptr);
    FJournal.reset();
    const QString errorHeader = QStringLiteral("Ошибка при исполнении запроса журнала интернет-заказов");
    try {
        // The indexes used below follow the select list: 1 is the date, 2 the number, 3 the order
        // text. An empty result means there is no such invoice, and the journal is then not
        // queried.
        const TVariantDynArray row = DM()->Statements().QueryValues(
            QStringLiteral("select id,date_doc,number_doc,info_preq from in_invoices where id = :id"), {Variant(ID)});
        if (row.empty()) {
            CreateHintW(QStringLiteral("Не найден приходный документ с ID = ") + QString::number(ID));
            return;
        }
        setWindowTitle(FCaption + QStringLiteral(": № ") + row[2].ToString() + QStringLiteral(" от ") +
                       FormatDateTime(QStringLiteral("dd.mm.yyyy"), row[1].ToDateTime()) + QStringLiteral(" заказ: ") +
                       row[3].ToString());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), errorHeader);
        return;
    }
    std::unique_ptr<TClientDataSet> j;
    // A copy of the id goes to the worker, so its code does not reach into the window.
    const int64_t id = ID;
    // The worker fills the local pointer, not the member; the window takes the journal over only
    // after the outcome has been checked.
    const TWorkerOutcome r = RunWaitedWorker(wait, [&j, id](const std::shared_ptr<TWaitHandle>& h) { j = TEPreqEngine::JournalOpen(id, h); });
    if (r.Lost) return;
    // A stop by the user and an error both end here and differ only in the text shown.
    if (!r.Ok()) {
        CreateHintE(r.Stopped ? QStringLiteral("Остановлено пользователем") : r.Error, errorHeader);
        return;
    }
    FJournal = std::move(j);
    attachGrid(Grid, FJournal.get(), kJournalCols);
}

// Shows the journal of one invoice and returns its window, or null when no window could be made.
// The id is set before the action is triggered, as Open reads it.
TEPreqShowDocJournalForm* ShowEPreqDocJournal(int64_t ID)
{
    auto* f = ShowChildForm<TEPreqShowDocJournalForm>();
    if (!f) return nullptr;
    f->ID = ID;
    f->show();
    // Lets the window appear before the query starts. Open hands the window to the wait message as
    // its parent only when it is visible.
    QCoreApplication::processEvents();
    f->ActionOpen->trigger();
    return f;
}

// ---------------------------------------------------------------- selection dialog

TEPreqSelectParamsForm::TEPreqSelectParamsForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEPreqSelectParamsForm"));
    setWindowTitle(QStringLiteral("Укажите параметры выделения"));
    auto* l = new QVBoxLayout(this);
    // Builds one framed group and stores each new button in the member whose address is passed.
    // The buttons get the frame as parent, and Qt makes radio buttons exclusive within one parent,
    // so the four groups are chosen independently.
    const auto group = [&](const QString& Caption, std::initializer_list<std::pair<QRadioButton**, std::pair<const char*, QString>>> Buttons) {
        auto* g = new QGroupBox(Caption, this);
        auto* gl = new QVBoxLayout(g);
        for (const auto& [ptr, nc] : Buttons) {
            *ptr = new QRadioButton(nc.second, g);
            (*ptr)->setObjectName(QLatin1String(nc.first));
            gl->addWidget(*ptr);
        }
        l->addWidget(g);
    };
    // The two status groups share these captions; their buttons differ by object name, under which
    // the choice is stored.
    const QString none = QStringLiteral("Выделить все новые (не было отправки данных)"), exists = QStringLiteral("Выделить только отправленные"),
                  success = QStringLiteral("Выделить только отправленные успешно"),
                  error = QStringLiteral("Выделить только с ошибкой отправки"), noChoice = QStringLiteral("Без выбора");
    group(QStringLiteral("Статус \"Принято\" в приходной накладной"),
          {{&EditDTAcceptedNone, {"EditDTAcceptedNone", QStringLiteral("Выделить все новые (без статуса \"принято\")")}},
           {&EditDTAccepted, {"EditDTAccepted", QStringLiteral("Выделить только принятые (со статусом \"принято\")")}},
           {&EditDTAcceptedAll, {"EditDTAcceptedAll", noChoice}}});
    group(QStringLiteral("Статус отправки данных по поступлению накладной"),
          {{&EditInStatusNone, {"EditInStatusNone", none}},
           {&EditInStatusExists, {"EditInStatusExists", exists}},
           {&EditInStatusExistsSuccess, {"EditInStatusExistsSuccess", success}},
           {&EditInStatusExistsError, {"EditInStatusExistsError", error}},
           {&EditInStatusAll, {"EditInStatusAll", noChoice}}});
    group(QStringLiteral("Статус отправки данных по отгрузке"),
          {{&EditOutStatusNone, {"EditOutStatusNone", none}},
           {&EditOutStatusExists, {"EditOutStatusExists", exists}},
           {&EditOutStatusExistsSuccess, {"EditOutStatusExistsSuccess", success}},
           {&EditOutStatusExistsError, {"EditOutStatusExistsError", error}},
           {&EditOutStatusAll, {"EditOutStatusAll", noChoice}}});
    group(QStringLiteral("Тип расходного документа "),
          {{&EditOutInvoiceSold, {"EditOutInvoiceSold", QStringLiteral("Только продажи (продано)")}},
           {&EditOutInvoiceReturn, {"EditOutInvoiceReturn", QStringLiteral("Только возвраты (отгружено)")}},
           {&EditOutInvoiceNone, {"EditOutInvoiceNone", QStringLiteral("Не отгруженные")}},
           {&EditOutInvoiceSoldOrReturn, {"EditOutInvoiceSoldOrReturn", QStringLiteral("Отгружено")}},
           {&EditOutInvoiceAll, {"EditOutInvoiceAll", noChoice}}});
    // "No choice" is set in each group first. It is the state that remains when nothing has been
    // stored yet.
    for (QRadioButton* b : {EditDTAcceptedAll, EditInStatusAll, EditOutStatusAll, EditOutInvoiceAll}) b->setChecked(true);
    // The current state serves as the default for a key that is not stored. Buttons are only ever
    // switched on, since checking one switches its neighbours off: with EditInStatusExists stored
    // as true and EditInStatusAll as false, the first replaces the preset.
    if (TAppIniFile* ini = AppIniFile())
        for (QRadioButton* b : all())
            if (ini->ReadBool(kSelectSection, b->objectName(), b->isChecked())) b->setChecked(true);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BtnOk"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("BtnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    l->addWidget(buttons);
}

TEPreqSelectParamsForm::~TEPreqSelectParamsForm()
{
    // The choices are kept only after "Принять".
    if (result() != QDialog::Accepted) return;
    if (TAppIniFile* ini = AppIniFile())
        for (QRadioButton* b : all()) ini->WriteBool(kSelectSection, b->objectName(), b->isChecked());
}

// The constructor and the destructor both go through this list. A new button has to be added here,
// or its state is neither restored nor stored.
QList<QRadioButton*> TEPreqSelectParamsForm::all() const
{
    return {EditDTAcceptedNone,  EditDTAccepted,         EditDTAcceptedAll,          EditInStatusNone,
            EditInStatusExists,  EditInStatusExistsSuccess, EditInStatusExistsError, EditInStatusAll,
            EditOutStatusNone,   EditOutStatusExists,    EditOutStatusExistsSuccess, EditOutStatusExistsError,
            EditOutStatusAll,    EditOutInvoiceSold,     EditOutInvoiceReturn,       EditOutInvoiceNone,
            EditOutInvoiceSoldOrReturn, EditOutInvoiceAll};
}

// Tells whether the dataset's current row meets the four choices together. The "no choice" buttons
// are not consulted, because a group in which no other button is checked simply rejects nothing.
bool TEPreqSelectParamsForm::RowPasses(TClientDataSet* DS) const
{
    if (EditDTAcceptedNone->isChecked() && !isNull(DS, "DT_ACCEPTED")) return false;
    if (EditDTAccepted->isChecked() && isNull(DS, "DT_ACCEPTED")) return false;
    const bool full = shippedInFull(DS), hasOut = !isNull(DS, "NAME_DOC_REASON_OUT");
    const bool isReturn = shipmentType(DS) == epreqReturn;
    // "Not shipped" rejects only rows that are both balanced to zero and have an outgoing reason,
    // so a partly shipped invoice still passes.
    if (EditOutInvoiceNone->isChecked() && full && hasOut) return false;
    if (EditOutInvoiceSold->isChecked() && !(full && !isReturn)) return false;
    if (EditOutInvoiceReturn->isChecked() && !(full && isReturn)) return false;
    if (EditOutInvoiceSoldOrReturn->isChecked() && !(full && hasOut)) return false;
    // One rule for both status fields: null means never sent, 1 means success, any other value an
    // error. A result of 0 therefore passes "sent" and "error" but not "success".
    const auto status = [DS](const char* Field, QRadioButton* None, QRadioButton* Exists, QRadioButton* Success, QRadioButton* Error) {
        const bool null = isNull(DS, Field), one = isOne(DS, Field);
        if (None->isChecked()) return null;
        if (Exists->isChecked()) return !null;
        if (Success->isChecked()) return one;
        if (Error->isChecked()) return !null && !one;
        return true;
    };
    return status("IN_STATUS_RESULT", EditInStatusNone, EditInStatusExists, EditInStatusExistsSuccess, EditInStatusExistsError) &&
           status("OUT_STATUS_RESULT", EditOutStatusNone, EditOutStatusExists, EditOutStatusExistsSuccess, EditOutStatusExistsError);
}

// ---------------------------------------------------------------- the list window

TEPreqListForm::TEPreqListForm(QWidget* Parent) : QMainWindow(Parent)
{
    setObjectName(QStringLiteral("TEPreqListForm"));
    setWindowTitle(QStringLiteral("Интернет-заказы"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1100, 600);
    // The question is asked through a replaceable member. Callers rely on its answers: 5 for the
    // first caption, 1 for the second, and anything else is treated as cancel or stop.
    Confirm = [](const QString& T, const QString& I, const QString& O, const QString& C) { return GetConfirm(T, I, O, C); };

    ActionOpen = newAction(this, "ActionOpen", QStringLiteral("Открыть"), QStringLiteral("Открыть/обновить"));
    ActionInInvoice = newAction(this, "ActionInInvoice", QStringLiteral("Накладная"), QStringLiteral("Просмотр и изменение документа"));
    ActionDocJournal = newAction(this, "ActionDocJournal", QStringLiteral("Движение документов по данной позиции"));
    ActionPrint = newAction(this, "ActionPrint", QStringLiteral("Печать"), QStringLiteral("Печатать отчет"));
    ActionSetDTAccepted = newAction(this, "ActionSetDTAccepted", QStringLiteral("Выставить статус \"принято\""));
    ActionExportStatusIn = newAction(this, "ActionExportStatusIn", QStringLiteral("Передать статус поступления"));
    ActionExportStatusOut = newAction(this, "ActionExportStatusOut", QStringLiteral("Передать статус отпуска"));
    NSelect = newAction(this, "NSelect", QStringLiteral("Выделить"));
    NSelect->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    NSelectAll = newAction(this, "NSelectAll", QStringLiteral("Выделить всё"));
    NSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    NSelectNone = newAction(this, "NSelectNone", QStringLiteral("Снять выделения"));
    NSelectInvert = newAction(this, "NSelectInvert", QStringLiteral("Инвертировать выделения"));
    NSelectParams = newAction(this, "NSelectParams", QStringLiteral("Выделить по набору параметров"));
    // Restricts Alt+S and Ctrl+A to the time when the focus is inside this window, so they do not
    // compete with the same keys in other child windows.
    for (QAction* a : {NSelect, NSelectAll}) a->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    auto* bar = addToolBar(QStringLiteral("ToolBar1"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto button = [bar](QAction* A, const QString& Text) {
        A->setIconText(Text);  // the tool button's caption; menus keep the full one
        bar->addAction(A);
    };
    button(ActionOpen, ActionOpen->text());
    button(ActionInInvoice, ActionInInvoice->text());
    button(ActionDocJournal, QStringLiteral("Движение"));
    button(ActionPrint, ActionPrint->text());
    bar->addSeparator();
    button(ActionSetDTAccepted, QStringLiteral("Принято"));
    button(ActionExportStatusIn, QStringLiteral("-> поступление"));
    button(ActionExportStatusOut, QStringLiteral("-> отпуск"));

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    setCentralWidget(Pages);
    auto* data = new QWidget(Pages);
    auto* dl = new QVBoxLayout(data);
    Grid = new TznDBGrid(data);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    dl->addWidget(Grid, 1);
    auto* totals = new QHBoxLayout;
    LabSummaryIn = new QLabel(data);
    LabSummaryIn->setObjectName(QStringLiteral("LabSummaryIn"));
    LabSummaryOut = new QLabel(data);
    LabSummaryOut->setObjectName(QStringLiteral("LabSummaryOut"));
    LabMargin = new QLabel(data);
    LabMargin->setObjectName(QStringLiteral("LabMargin"));
    totals->addWidget(new QLabel(QStringLiteral("Сумма в ценах закупки:"), data));
    totals->addWidget(LabSummaryIn);
    totals->addSpacing(20);
    totals->addWidget(new QLabel(QStringLiteral("в ценах продажи:"), data));
    totals->addWidget(LabSummaryOut);
    totals->addSpacing(20);
    totals->addWidget(new QLabel(QStringLiteral("наценка:"), data));
    totals->addWidget(LabMargin);
    totals->addStretch(1);
    dl->addLayout(totals);
    Pages->addTab(data, QStringLiteral("Данные"));

    auto* settings = new QWidget(Pages);
    auto* form = new QFormLayout(settings);
    // The index of the chosen item goes into the filter as the sort order and is remembered as the
    // order of the rows on screen.
    EditOrder = newCombo(settings, "EditOrder",
                         {QStringLiteral("Дата"), QStringLiteral("Основание"), QStringLiteral("Хронология оформления"), QStringLiteral("Склад"),
                          QStringLiteral("Поставщик")});
    form->addRow(QStringLiteral("- сортировка"), EditOrder);
    EditStatusOutput = newCombo(settings, "EditStatusOutput",
                                {QStringLiteral("Все"), QStringLiteral("Только имеющие расходы"), QStringLiteral("Только не отпущенные")});
    form->addRow(QStringLiteral("- статус отпуска (наличие расходной накладной)"), EditStatusOutput);
    EditDTAccepted = newCombo(settings, "EditDTAccepted",
                              {QStringLiteral("Все"), QStringLiteral("Только принятые"), QStringLiteral("Только не подтвержденные")});
    form->addRow(QStringLiteral("- статус \"принято\""), EditDTAccepted);
    EditSupplier = new TznComboEdit(settings);
    EditSupplier->setObjectName(QStringLiteral("EditSupplier"));
    // A supplier box that cannot be set up costs only that filter: the message is shown and the
    // window is still built. Open and Print take a null SupplierElement as supplier 0.
    try {
        SupplierElement = InitComboEdit(EditSupplier, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsInOrgs"));
    } catch (const Exception& e) {
        CreateHintW(e.Message());
    }
    form->addRow(QStringLiteral("- поставщик"), EditSupplier);
    auto* dates = new QWidget(settings);
    auto* dh = new QHBoxLayout(dates);
    dh->setContentsMargins(0, 0, 0, 0);
    EditMinDate = new TEmptyDateEdit(dates);
    EditMinDate->setObjectName(QStringLiteral("EditMinDate"));
    EditMaxDate = new TEmptyDateEdit(dates);
    EditMaxDate->setObjectName(QStringLiteral("EditMaxDate"));
    CheckFixEditMinDate = new QCheckBox(dates);
    CheckFixEditMinDate->setObjectName(QStringLiteral("CheckFixEditMinDate"));
    // The start date is restored in the next session only when this box is checked; see
    // loadSettings.
    CheckFixEditMinDate->setToolTip(QStringLiteral("Фиксировать начальную дату для следующих сеансов работы"));
    dh->addWidget(EditMinDate);
    dh->addWidget(CheckFixEditMinDate);
    dh->addWidget(EditMaxDate);
    dh->addStretch(1);
    form->addRow(QStringLiteral("-период (минимальная дата фильтруется дополнительно \r\nсогласно настройкам поставщика)"), dates);
    // Receipt and shipment offer the same four states in the same order.
    const QStringList statuses{QStringLiteral("Все"), QStringLiteral("Без статуса"), QStringLiteral("Статус \"успешно\""),
                               QStringLiteral("Ошибка")};
    EditInStatus = newCombo(settings, "EditInStatus", statuses);
    form->addRow(QStringLiteral("- статус обмена по приходу"), EditInStatus);
    EditOutStatus = newCombo(settings, "EditOutStatus", statuses);
    form->addRow(QStringLiteral("- статус обмена по расходу"), EditOutStatus);
    Pages->addTab(settings, QStringLiteral("Общие настройки"));

    auto* stores = new QWidget(Pages);
    auto* sl = new QVBoxLayout(stores);
    ListStorages = DocsListTree(stores, QStringLiteral("ListStorages"), kListSection + QStringLiteral(".ListStorages"),
                                QStringLiteral("Склады"), [](QTreeWidget* t) -> TTreeViewHelper* { return new TTreeViewHelperStorages(t); });
    sl->addWidget(ListStorages);
    Pages->addTab(stores, QStringLiteral("Склады"));

    // Marks are kept by the value of ID and not by row position, so they hold while the commands
    // below move through the dataset.
    Selection = new TSelectionRowsHelper(Grid, QStringLiteral("ID"));
    auto* popup = new QMenu(Grid);
    for (QAction* a : {ActionInInvoice, ActionDocJournal}) popup->addAction(a);
    popup->addSeparator();
    for (QAction* a : {NSelect, NSelectAll, NSelectNone, NSelectInvert, NSelectParams}) popup->addAction(a);
    popup->setDefaultAction(NSelect);
    Grid->SetPopupMenu(popup);
    // A double click opens the invoice, although the menu's default entry is the marking of the
    // row.
    Grid->OnDblClick = [this](TznDBGrid*) { OpenInInvoice(); };

    connect(ActionOpen, &QAction::triggered, this, [this] { Open(); });
    connect(ActionInInvoice, &QAction::triggered, this, [this] { OpenInInvoice(); });
    connect(ActionDocJournal, &QAction::triggered, this, [this] { ShowJournal(); });
    connect(ActionPrint, &QAction::triggered, this, [this] { Print(); });
    connect(ActionSetDTAccepted, &QAction::triggered, this, [this] { SetDTAccepted(); });
    // The argument picks the direction: 1 sends the receipt status, and the 2 in the next line the
    // shipment status.
    connect(ActionExportStatusIn, &QAction::triggered, this, [this] { ExportStatuses(1); });
    connect(ActionExportStatusOut, &QAction::triggered, this, [this] { ExportStatuses(2); });
    connect(NSelect, &QAction::triggered, this, [this] {
        if (checkList()) Selection->InvertCurrent();
    });
    connect(NSelectAll, &QAction::triggered, this, [this] {
        if (checkList()) Selection->SetSelectionAll(stAll);
    });
    connect(NSelectNone, &QAction::triggered, this, [this] {
        if (checkList()) Selection->Clear();
    });
    connect(NSelectInvert, &QAction::triggered, this, [this] {
        if (checkList()) Selection->SetSelectionAll(stInvert);
    });
    connect(NSelectParams, &QAction::triggered, this, [this] { SelectByParams(); });
    // A new sort order takes effect only when the list is queried again, so the user is told so.
    // The hint is left out while no list is shown, when FShownOrder is -1, and when the user
    // returns to the order on screen.
    connect(EditOrder, &QComboBox::currentIndexChanged, this, [this](int I) {
        if (FList && FShownOrder >= 0 && I != FShownOrder) CreateHintW(QStringLiteral("Для изменения сортировки переоткройте данные"));
    });
    // Until a list has been opened, the commands that work on its rows stay disabled.
    setListActions(false);
    // Comes after the controls are built, since it fills them by object name. The sort hint
    // connected above stays silent here, because there is no list yet.
    loadSettings();
    new TznFormSaver(this);
}

TEPreqListForm::~TEPreqListForm()
{
    // The list is a member and goes before the child widgets do, so the grid must release it
    // first.
    Grid->SetDataSet(nullptr);
}

// Refuses to close while a query or an export is running. The window deletes itself on closing,
// and the code waiting in Open or ExportStatuses would come back to members that are gone.
// Otherwise the settings are stored on the way out.
void TEPreqListForm::closeEvent(QCloseEvent* E)
{
    if (FBusy) {
        E->ignore();
        return;
    }
    saveSettings();
    QMainWindow::closeEvent(E);
}

void TEPreqListForm::loadSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    // A stored index is clamped to the items that exist: 7 in a box of three becomes 2, a negative
    // one becomes 0.
    for (QComboBox* c : {EditOrder, EditStatusOutput, EditDTAccepted, EditInStatus, EditOutStatus})
        c->setCurrentIndex(qBound(0, ini->ReadInteger(kListSection, c->objectName(), 0), c->count() - 1));
    CheckFixEditMinDate->setChecked(ini->ReadBool(kListSection, CheckFixEditMinDate->objectName(), false));
    // The start date is read back only when the user fixed it. A text that is not a date gives 0,
    // an empty date box.
    if (CheckFixEditMinDate->isChecked())
        EditMinDate->SetValue(StrToDateProtected(ini->ReadString(kListSection, EditMinDate->objectName(), QString()), 0));
}

void TEPreqListForm::saveSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    for (QComboBox* c : {EditOrder, EditStatusOutput, EditDTAccepted, EditInStatus, EditOutStatus})
        ini->WriteInteger(kListSection, c->objectName(), c->currentIndex());
    ini->WriteBool(kListSection, CheckFixEditMinDate->objectName(), CheckFixEditMinDate->isChecked());
    // The date is written in a fixed year-month-day form, and an empty date as an empty text. It
    // is stored even when it is not fixed; loading decides whether to use it.
    ini->WriteString(kListSection, EditMinDate->objectName(),
                     EditMinDate->Value() == 0 ? QString() : FormatDateTime(QStringLiteral("yyyy-mm-dd"), EditMinDate->Value()));
    if (auto* h = TTreeViewHelper::GetHelperOf<TTreeViewHelper>(ListStorages, false)) h->SaveCheckedList();
}

// The checked storages as one text for the filter and the report, or an empty text when the tree
// has no helper.
QString TEPreqListForm::storageIDs() const
{
    auto* h = TTreeViewHelper::GetHelperOf<TTreeViewHelper>(ListStorages, false);
    return h ? h->GetCheckedIDsAsString() : QString();
}

// Switches the commands that need rows. ActionOpen is left out, because it must stay available to
// get a list in the first place.
void TEPreqListForm::setListActions(bool On)
{
    for (QAction* a : {ActionInInvoice, ActionPrint, NSelect, NSelectAll, NSelectNone, NSelectInvert, NSelectParams, ActionDocJournal,
                       ActionExportStatusIn, ActionExportStatusOut})
        a->setEnabled(On);
    // Stamping "accepted" needs the user's right in addition to an open list. The right is asked
    // for on each call, not remembered.
    ActionSetDTAccepted->setEnabled(On && CheckAccessRight(QStringLiteral("OPER:IN_INVOICES:EDIT:DT_ACCEPTED")));
}

// Guard for commands that read the current row: it explains to the user why nothing can be done
// and returns false when the list is not open or has no rows.
bool TEPreqListForm::checkList()
{
    if (!FList || !FList->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return false;
    }
    if (FList->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return false;
    }
    return true;
}

// Collects the filter from the controls, queries the list in a worker and shows it with totals. If
// the query is stopped, lost or fails, the window is left without a list and its row commands stay
// disabled.
void TEPreqListForm::Open()
{
    // Waiting lets the window go on receiving events, so a second command to open could arrive
    // while the first is still running.
    if (FBusy) return;
    // The invoice under the cursor is remembered, to return to it in the new list; 0 means there
    // was none.
    const int64_t current = FList && FList->Active() && !FList->IsEmpty() ? FList->FieldByName(QStringLiteral("ID"))->AsLargeInt() : 0;
    setListActions(false);
    // The filter is gathered here in full and copied into the worker's function, so the worker
    // does not touch any control.
    TEPreqListFilter f;
    f.StorageList = storageIDs();
    f.IDSupplier = SupplierElement ? SupplierElement->IDInt() : 0;
    f.StatusOutputIndex = EditStatusOutput->currentIndex();
    f.DTAcceptedIndex = EditDTAccepted->currentIndex();
    f.MinDate = EditMinDate->Value();
    f.MaxDate = EditMaxDate->Value();
    f.InStatusIndex = EditInStatus->currentIndex();
    f.OutStatusIndex = EditOutStatus->currentIndex();
    f.OrderIndex = EditOrder->currentIndex();
    TMyWait wait(QStringLiteral("Идет запрос данных по интернет-заказам"), this, isVisible() ? this : nullptr, true);
    // The order matters: the grid lets go of the dataset and the marks are dropped before the
    // dataset itself is freed.
    Grid->SetDataSet(nullptr);
    Selection->Clear();
    FList.reset();
    FShownOrder = -1;
    std::unique_ptr<TClientDataSet> list;
    FBusy = true;
    // The result goes into a local pointer and becomes the window's list only after the checks
    // below.
    const TWorkerOutcome r = RunWaitedWorker(wait, [&list, f](const std::shared_ptr<TWaitHandle>& h) { list = TEPreqEngine::ListOpen(f, h); });
    FBusy = false;
    if (r.Stopped) {
        CreateHintW(QStringLiteral("Остановлено пользователем"), QStringLiteral("Запрос интернет-заказов"));
        return;
    }
    if (r.Lost) return;
    if (!r.Error.isEmpty()) {
        CreateHintE(r.Error, QStringLiteral("Ошибка при исполнении запроса по интернет-заказам"));
        return;
    }
    wait.SetText(QStringLiteral("Итоговые суммы"));
    FList = std::move(list);
    // The totals walk the rows before the grid is connected, and leave the cursor on the first
    // row.
    showTotals();
    FShownOrder = f.OrderIndex;
    attachGrid(Grid, FList.get(), kListCols);
    // When the invoice no longer matches the filter it is not found, which is not treated as an
    // error.
    if (current != 0) FList->Locate(QStringLiteral("ID"), Variant(current));
    setListActions(true);
    Pages->setCurrentIndex(0);
}

// Sums the purchase and sale prices over the rows and shows them with the margin. It expects FList
// to be set and moves its cursor to the first row.
void TEPreqListForm::showTotals()
{
    double in = 0, out = 0;
    const int n = FList->RecordCount();
    TField* fi = FList->FieldByName(QStringLiteral("SUMMARY_PRICE"));
    TField* fo = FList->FieldByName(QStringLiteral("SUMMARY_PRICE_OUT"));
    // Keeps connected controls from following the cursor through every row; the matching call
    // comes after the cursor is back at the start.
    FList->DisableControls();
    for (FList->First(); !FList->Eof(); FList->Next()) {
        in += znRoundTo(fi->AsFloat(), -4);
        // Each amount is rounded to four decimals before it is added, and the sum once more
        // afterwards, so that floating-point residue does not build up.
        out += znRoundTo(fo->AsFloat(), -4);
    }
    FList->First();
    FList->EnableControls();
    in = znRoundTo(in, -4);
    out = znRoundTo(out, -4);
    const double diff = out - in;
    // The margin is relative to the purchase sum: 200 in and 250 out give 50 / 200 = 25 percent.
    // An empty list shows 0, and a purchase sum of zero or less shows 100, which also avoids the
    // division.
    const double percent = n == 0 ? 0 : in <= 0 ? 100 : znRoundTo(diff / in * 100, -2);
    LabSummaryIn->setText(FormatFloat(QStringLiteral(",#.00"), in));
    LabSummaryOut->setText(FormatFloat(QStringLiteral(",#.00"), out));
    LabMargin->setText(QStringLiteral("(") + FormatFloat(QStringLiteral("0.##"), percent) + QStringLiteral("%)  ") +
                       FormatFloat(QStringLiteral(",#.00"), diff));
}

// Brings the current row's status fields in line with the database after a sending, without
// querying the list again. The cursor must stand on the invoice whose status was sent.
void TEPreqListForm::RefreshRowStatuses()
{
    // Paired by position with the columns of the select below, so both must change together. The
    // last one is named STATUS_REGDT in the list but REGDT in the table.
    static const char* const fields[] = {"IN_STATUS_DT",  "IN_STATUS_RESULT",  "IN_STATUS_RESULT_TEXT",  "OUT_STATUS_DT",
                                         "OUT_STATUS_TYPE", "OUT_STATUS_RESULT", "OUT_STATUS_RESULT_TEXT", "STATUS_REGDT"};
    const int64_t id = FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    const TVariantDynArray row = DM()->Statements().QueryValues(
        QStringLiteral("select IN_STATUS_DT, IN_STATUS_RESULT, IN_STATUS_RESULT_TEXT, OUT_STATUS_DT, OUT_STATUS_TYPE, OUT_STATUS_RESULT, "
                       "OUT_STATUS_RESULT_TEXT, REGDT from in_invoices_epreq where id = :id"),
        {Variant(id)});
    FList->Edit();
    try {
        for (int i = 0; i < 8; ++i) {
            TField* f = FList->FieldByName(QLatin1String(fields[i]));
            // No record means that the invoice has no exchange status, so the fields are cleared
            // instead of keeping old values.
            if (row.empty()) f->Clear(); else f->SetValue(row[size_t(i)]);
        }
        // Called while the row is still being edited and after the codes are set, so that Post
        // saves everything as one change.
        TEPreqEngine::CheckNameFields(FList.get());
        FList->Post();
    } catch (...) {
        // Takes the dataset out of edit mode before passing the error on; ExportStatuses reports
        // it.
        FList->Cancel();
        throw;
    }
}

// Sends the receipt status for Kind 1 and the shipment status otherwise. The scope is all rows,
// the marked ones, or the current row when nothing is marked. Rows that look doubtful are asked
// about before anything is sent.
void TEPreqListForm::ExportStatuses(int Kind)
{
    if (!checkList()) return;
    const bool receipt = Kind == 1;
    const QString kind = receipt ? QStringLiteral("прихода") : QStringLiteral("расхода");
    const int answer = Confirm(QStringLiteral("Вы хотите отправить статус ") + kind + QStringLiteral(" в выделенных накладных?"),
                               QStringLiteral("Все накладные"), QStringLiteral("Все выделенные"), QStringLiteral("Отмена"));
    // 5 means all invoices and 1 the marked ones; any other answer ends the command before the
    // lock is taken.
    if (answer != 1 && answer != 5) return;
    const bool all = answer == 5;
    const QString lock = QStringLiteral("ExportStatusesProcedure");
    // The lock keeps two sendings from running at once. From here on the function must run to its
    // end: a return in between would leave the lock held, the controls frozen and FBusy set.
    if (!DM()->LockParam(lock)) {
        CreateHintW(QStringLiteral("Процедура отправки статусов уже проводится. Дождитесь окончания"));
        return;
    }
    std::unique_ptr<TMyFastScript> script;
    FList->DisableControls();
    FBusy = true;
    {
        // The wait message lives in this inner block, so it is gone before the script is released
        // and the controls are switched on again.
        TMyWait wait(QStringLiteral("Идет отправка статусов ") + kind, this, isVisible() ? this : nullptr, true);
        try {
            // Evaluated for each row, because shipments in one run can be sales as well as
            // returns. A receipt has a single type.
            const auto typeOfRow = [this, receipt] { return receipt ? epreqReceipt : shipmentType(FList.get()); };
            if (all || Selection->SelectionCount() > 0) {
                const QStringList marked = Selection->GetSelectionIDArray();
                // A set makes the test of each row quick. The keys are texts, so the ID is
                // compared as a string.
                const QSet<QString> selected(marked.begin(), marked.end());
                const auto inScope = [&] { return all || selected.contains(FList->FieldByName(QStringLiteral("ID"))->AsString()); };
                QSet<QString> skipped;
                bool stop = false;
                struct TQuestion {
                    QString Tail;
                    std::function<bool()> Applies;
                };
                // Each entry is a kind of doubtful row with the end of its question. Receipts have
                // one, an already successful status; shipments have a second, a missing shipment.
                QList<TQuestion> questions;
                if (receipt) {
                    questions << TQuestion{QStringLiteral(") уже имеют успешный статус получения"), [this] { return isOne(FList.get(), "IN_STATUS_RESULT"); }};
                } else {
                    questions << TQuestion{QStringLiteral(") уже имеют успешный статус отгрузки"), [this] { return isOne(FList.get(), "OUT_STATUS_RESULT"); }}
                              << TQuestion{QStringLiteral(") не имеют отгрузки!"), [this] { return isNull(FList.get(), "NAME_DOC_REASON_OUT"); }};
                }
                // Counts the rows in scope for each question and asks once for the whole group,
                // not once per row. Say 3 of 10 invoices already have success: the user sees the
                // number 3 and decides for those three together. A question that fits no row is
                // not asked.
                for (const TQuestion& q : questions) {
                    QStringList keys;
                    for (FList->First(); !FList->Eof(); FList->Next())
                        if (inScope() && q.Applies()) keys << FList->FieldByName(QStringLiteral("ID"))->AsString();
                    if (keys.isEmpty()) continue;
                    const int a = Confirm(QStringLiteral("Некоторые из накладных (") + QString::number(keys.size()) + q.Tail +
                                              QStringLiteral("\r\nПродолжить операцию?"),
                                          QStringLiteral("Продолжить"), QStringLiteral("Пропустить их"), QStringLiteral("Стоп"));
                    // 1 puts the group on the skip list and 5 sends it with the rest. Any other
                    // answer stops the run before a single status has been sent.
                    if (a == 1) {
                        for (const QString& k : keys) skipped << k;
                    } else if (a != 5) {
                        stop = true;
                        break;
                    }
                }
                if (!stop) {
                    const QString current = Selection->CurrentKey();
                    wait.SetProgressBounds(0, FList->RecordCount());
                    // One script object serves the whole run, whereas sending a single row passes
                    // null instead.
                    script = TEPreqEngine::ScriptFactory()();
                    int falses = 0;
                    for (FList->First(); !FList->Eof(); FList->Next()) {
                        const QString key = FList->FieldByName(QStringLiteral("ID"))->AsString();
                        if (inScope() && !skipped.contains(key)) {
                            // A false result is counted and the run goes on with the next row. An
                            // exception leaves the loop and is reported by the handler below.
                            if (!TEPreqEngine::ExportStatus(typeOfRow(), key.toLongLong(), script.get())) ++falses;
                            RefreshRowStatuses();
                        }
                        // Progress counts every row of the list, including those out of scope,
                        // because its upper bound is the record count.
                        wait.IncProgress();
                        // A stop is looked at between rows, after the current one has been sent
                        // and refreshed, so no row is left half done.
                        if (wait.CheckStop()) {
                            CreateHintW(QStringLiteral("Остановлено пользователем"));
                            break;
                        }
                    }
                    FList->Locate(QStringLiteral("ID"), Variant(current.toLongLong()));
                    if (falses > 0)
                        CreateHintW(QStringLiteral("Скрипт обмена вернул некритические ошибки (количество: ") + QString::number(falses) +
                                    QStringLiteral("). Смотрите результат в сообщениях статуса заявки"));
                }
            } else {
                // For a single row at most one question is asked, the first that fits. An empty
                // text means nothing is doubtful, and the status is then sent straight away.
                QString question;
                if (receipt && isOne(FList.get(), "IN_STATUS_RESULT"))
                    question = QStringLiteral("Данный документ уже имеет успешный статус получения\r\nВы уверены, что хотите повторить операцию отправки?");
                else if (!receipt && isNull(FList.get(), "CODE_DOC_REASON_OUT"))
                    question = QStringLiteral("По данному документу не найдена отгрузка\r\nВы уверены, что хотите повторить операцию отправки?");
                else if (!receipt && isOne(FList.get(), "OUT_STATUS_RESULT"))
                    question = QStringLiteral("Данный документ уже имеет успешный статус отправки\r\nВы уверены, что хотите повторить операцию отправки?");
                if (question.isEmpty() || Confirm(question, QString(), QString(), QString()) == 1) {
                    if (!TEPreqEngine::ExportStatus(typeOfRow(), FList->FieldByName(QStringLiteral("ID"))->AsLargeInt(), nullptr))
                        CreateHintW(QStringLiteral("Скрипт обмена вернул некритическую ошибку. Смотрите результат в сообщениях статуса заявки"));
                    RefreshRowStatuses();
                }
            }
        } catch (const Exception& e) {
            // Rows sent before the error keep their refreshed statuses; the run is not resumed.
            CreateHintE(e.Message(), QStringLiteral("Ошибка при экспорте поставщику статусов ") + kind + QStringLiteral(" по интернет-заявкам"));
        }
    }
    // The script goes before the lock is released, so the next run cannot start while this one's
    // script still exists.
    script.reset();
    FBusy = false;
    FList->EnableControls();
    DM()->UnLockparam(lock, false);
}

// Stamps invoices as accepted in the database and copies the stamp into the list. The scope is
// chosen as in ExportStatuses: all rows, the marked ones, or the current row when nothing is
// marked.
void TEPreqListForm::SetDTAccepted()
{
    if (!checkList()) return;
    const int answer = Confirm(QStringLiteral("Вы хотите выставить статус \"принято\" в выделенных накладных?"), QStringLiteral("Все накладные"),
                               QStringLiteral("Все выделенные"), QStringLiteral("Отмена"));
    if (answer != 1 && answer != 5) return;
    QList<qint64> ids;
    if (answer == 5) {
        // Collecting the ids moves the cursor, so the controls are held still and the current
        // invoice is found again afterwards.
        FList->DisableControls();
        const int64_t current = FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        for (FList->First(); !FList->Eof(); FList->Next()) ids << FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        FList->Locate(QStringLiteral("ID"), Variant(current));
        FList->EnableControls();
    } else if (Selection->SelectionCount() > 0) {
        ids = Selection->GetSelectionIDInt64Arr();
    } else {
        ids << FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    }
    TMyWait wait(QStringLiteral("Идет расстановка статуса \"Принято\""), this, isVisible() ? this : nullptr, true);
    TInListHost host;
    // The function that does the stamping asks for rights through this callback and so needs no
    // knowledge of the window.
    host.HasRight = [](const QString& Key) { return CheckAccessRight(Key); };
    QList<qint64> stamped;
    TDateTime when = 0;
    // An empty text means success. The ids actually stamped and the moment used come back
    // separately, so the list need not assume that every requested invoice was changed.
    const QString error = AcceptInInvoices(DM()->FibDB(), ids, host, nullptr, &stamped, &when);
    if (!error.isEmpty()) {
        CreateHintE(error, QStringLiteral(" "));
        return;
    }
    // The list rows take the stamp without reading the invoices again.
    const QSet<qint64> changed(stamped.begin(), stamped.end());
    const int64_t current = FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    wait.SetProgressBounds(0, FList->RecordCount());
    FList->DisableControls();
    for (FList->First(); !FList->Eof(); FList->Next()) {
        // Only invoices reported as stamped are edited; the others keep the value they had.
        if (changed.contains(FList->FieldByName(QStringLiteral("ID"))->AsLargeInt())) {
            FList->Edit();
            FList->FieldByName(QStringLiteral("DT_ACCEPTED"))->SetValue(Variant::FromDateTime(when));
            FList->Post();
        }
        wait.IncProgress();
    }
    FList->Locate(QStringLiteral("ID"), Variant(current));
    FList->EnableControls();
}

// Opens the invoice window for the current row and returns it, or null without a usable row or
// when the window cannot be created.
QWidget* TEPreqListForm::OpenInInvoice()
{
    if (!checkList()) return nullptr;
    const int64_t id = FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // The window is created by its registered name and handled through interfaces, so this code
    // does not depend on its class.
    QWidget* w = CreateProjectForm(QStringLiteral("TInInvoiceForm"), nullptr);
    if (!w) return nullptr;
    ApplyChildFormStyle(w);
    IInterfaceID* intf = nullptr;
    // The id is set before Open is called below, so that the window opens on this invoice.
    if (SupportsInterfaceID(w, intf)) intf->SetActiveID(id);
    IInterfaceOpen* open = nullptr;
    // A window that is already open is not opened a second time.
    if (SupportsInterfaceOpen(w, open) && !open->IsOpened()) open->Open(0, 0);
    // In a multi-document main window the form sits inside a frame, its parent widget, which has
    // to be shown as well.
    if (IsMDIChild(w)) w->parentWidget()->show();
    w->show();
    w->activateWindow();
    return w;
}

void TEPreqListForm::ShowJournal()
{
    if (!checkList()) return;
    ShowEPreqDocJournal(FList->FieldByName(QStringLiteral("ID"))->AsLargeInt());
}

// Hands the list and the filter settings to the report manager. For the choice boxes a report gets
// both the index, to test on, and the text, to print.
void TEPreqListForm::Print()
{
    if (!checkList()) return;
    TRepoManager m(this);
    m.GroupName = QStringLiteral("Интернет-заказы");
    // The manager works on the window's own dataset and does not own it.
    m.DataSet = FList.get();
    m.SetVariable(QStringLiteral("VAR_ID_SUPPLIER"), Variant(int64_t(SupplierElement ? SupplierElement->IDInt() : 0)));
    m.SetVariable(QStringLiteral("VAR_LIST_STORAGES"), Variant(storageIDs()));
    m.SetVariable(QStringLiteral("VAR_ORDER"), Variant(EditOrder->currentIndex()));
    m.SetVariable(QStringLiteral("VAR_ORDER_NAME"), Variant(EditOrder->currentText()));
    m.SetVariable(QStringLiteral("VAR_STATUS_OUTPUT"), Variant(EditStatusOutput->currentIndex()));
    m.SetVariable(QStringLiteral("VAR_STATUS_OUTPUT_NAME"), Variant(EditStatusOutput->currentText()));
    m.SetVariable(QStringLiteral("VAR_DT_ACCEPT"), Variant(EditDTAccepted->currentIndex()));
    m.SetVariable(QStringLiteral("VAR_DT_ACCEPT_NAME"), Variant(EditDTAccepted->currentText()));
    // RunReport, when set, takes the place of the manager's own run and receives the fully
    // prepared object.
    if (RunReport) RunReport(m);
    else m.Execute(0);
}

// Replaces the current marks with the rows that pass the dialog's choices; marks set earlier are
// not added to.
void TEPreqListForm::SelectByParams()
{
    if (!checkList()) return;
    TEPreqSelectParamsForm d(this);
    // RunSelectDialog, when set, stands in for the modal dialog and returns whether the choice was
    // accepted.
    const bool ok = RunSelectDialog ? RunSelectDialog(d) : d.exec() == QDialog::Accepted;
    if (!ok) return;
    // The dialog's destructor stores the choices only for an accepted result. exec would have set
    // it, but RunSelectDialog need not, so it is set here for both ways.
    d.setResult(QDialog::Accepted);
    const int64_t current = FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    FList->DisableControls();
    Selection->Clear();
    for (FList->First(); !FList->Eof(); FList->Next())
        if (d.RowPasses(FList.get())) Selection->SetIsSelected(FList->FieldByName(QStringLiteral("ID"))->AsString(), true);
    // Returns to the invoice the user was on, since the loop ended behind the last row.
    FList->Locate(QStringLiteral("ID"), Variant(current));
    FList->EnableControls();
}

// ---------------------------------------------------------------- registration

void RegisterEPreqForms()
{
    // Rights and the script module are registered along with the windows, so one call prepares
    // everything the internet orders need.
    RegisterEPreqRights();
    RegisterEPreqScriptModule();
    RegisterProjectForm(QStringLiteral("TEPreqListForm"), [](QObject*) -> QObject* { return new TEPreqListForm(); },
                        QStringLiteral("EPREQ:LIST"));
    // The registered name differs from the class name, and it is the registered one that must be
    // used to create the dialog by name.
    RegisterProjectForm(QStringLiteral("TEditParamsEPreqForm"),
                        [](QObject* Owner) -> QObject* { return new TParamsEPreqForm(qobject_cast<QWidget*>(Owner)); });
    RegisterProjectForm(QStringLiteral("TEPreqShowDocJournalForm"), [](QObject*) -> QObject* { return new TEPreqShowDocJournalForm(); });
    // The till reports the sale of an internet order right after the receipt is saved.
    CashInInvoiceSaleHook() = [](TCashModel& M, int64_t Invoice) {
        // The exception must not leave the hook: the receipt is already saved, and a failed status
        // message must not make the sale look failed.
        try {
            TEPreqEngine::ExportStatusAfterSale(Invoice);
        } catch (const Exception& e) {
            // The till's own dialogs show the warning when there are any; otherwise the common
            // hint does.
            if (ICashDialogs* d = M.Dialogs()) d->Alert(ICashDialogs::akWarning, e.Message(), QStringLiteral("Ошибка при отправке статуса интернет-заказа"), 10);
            else CreateHintW(e.Message(), QStringLiteral("Ошибка при отправке статуса интернет-заказа"), 10);
        }
    };
}
