/*
 * Shows a window that searches the MDLP registry for the marks of one of our organisations and
 * runs commands on the rows found. Criteria flow from the edits through Filter() into the text
 * given to GetSGTINS, which fills the dataset FCDS; the grid is attached to it once the search
 * ends. Row commands read the current record by field name, while the sending commands take the
 * rows ticked in Selection, or the current row when none is ticked. Ticks are record numbers, so
 * they hold for one search result and are cleared before the next. Settings are restored at the
 * end of construction and written back in the destructor.
 */
#include "mdlp/gui/MdlpSgtinsForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "gridviews/ComboHelpers.h"
#include "gridviews/FormSaver.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/MdlpOutDocs.h"
#include "mdlp/MdlpRegistry.h"
#include "mdlp/gui/MdlpDialogs.h"
#include "mdlp/gui/MdlpFormKit.h"
#include "mdlp/gui/MdlpQueryForms.h"
#include "mdlp/gui/MdlpServerDocForms.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// This one string is the object name, the settings section and the key under which the window is
// registered. Changing it makes the saved settings unreachable and breaks callers that create the
// window by class name.
const char* const kClass = "TMDLPSGTINSForm";
const QString kFixDate = QStringLiteral("Зафиксировать начальную дату для следующего сеанса");
const QString kFixStatus = QStringLiteral("Зафиксировать статус для следующего сеанса");

// The object name doubles as the key under which ReadState and WriteState keep the tick, so
// renaming a box drops its saved value.
QCheckBox* fixBox(QWidget* Parent, const char* Name, const QString& Hint)
{
    auto* c = new QCheckBox(QStringLiteral("запомнить"), Parent);
    c->setObjectName(QLatin1String(Name));
    c->setToolTip(Hint);
    return c;
}

QLineEdit* lineEdit(QWidget* Parent, const char* Name)
{
    auto* e = new QLineEdit(Parent);
    e->setObjectName(QLatin1String(Name));
    return e;
}

QComboBox* mdlpSgtinsFormCombo(QWidget* Parent, const char* Name)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(QLatin1String(Name));
    return c;
}

// A row of widgets for the form layout.
QWidget* row(QWidget* Parent, std::initializer_list<QWidget*> Ws)
{
    auto* w = new QWidget(Parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    // Check boxes get stretch 0 and keep their natural width, while the other widgets get stretch
    // 1 and share the rest. In a row of two date edits and a box, each date takes half of what the
    // box leaves.
    for (QWidget* x : Ws) h->addWidget(x, x->inherits("QCheckBox") ? 0 : 1);
    return w;
}

// A caption of two lines ("\r\n" in the text) as a label shows it.
// A caption on one line: the rows of the criteria keep the height of an edit.
QString caption(const char* Text) { return QString::fromUtf8(Text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).simplified(); }

// A cleared edit gives an empty string and a filled one gives ISO text such as 2024-03-05, which
// reads back the same under any locale. setDateText is the reverse.
QString dateText(const QDateEdit* E)
{
    const QDate d = MdlpDateOf(E);
    return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

// Text that is not an ISO date, the empty string included, clears the edit. A date saved as "not
// set" therefore comes back as "not set" and not as some default day.
void setDateText(QDateEdit* E, const QString& T)
{
    const QDate d = QDate::fromString(T, Qt::ISODate);
    if (d.isValid())
        E->setDate(d);
    else
        MdlpClearDate(E);
}

// Pairs of dataset field and grid caption, handed to MdlpAttachGrid after a search. The commands
// read pack3_id and sgtin from the dataset by field name, so a caption can change here without
// touching them.
const TMdlpGridCol kMdlpSgtinsFormCols[] = {
    {"sell_name", "Торговое наименование"},
    {"prod_form_name", "Лекарственная форма"},
    {"prod_d_name", "Дозировка"},
    {"prod_name", "Торговая марка (бренд)"},
    {"full_prod_name", "Полное наименование товара"},
    {"gtin", "GTIN"},
    {"sgtin", "SGTIN (КИЗ)"},
    {"pack3_id", "SSCC (третичная упаковка)"},
    {"batch", "Серия"},
    {"status", "Статус|Значение"},
    {"status_text", "Статус|Расшифровка"},
    {"status_date", "Статус|Дата последней смены"},
    {"last_tracing_op_date", "Дата последней операции"},
    {"owner", "Владелец"},
    {"expiration_date", "Срок годности"},
    {"reg_holder", "Держатель рег. удостоверения"},
    {"inn", "ИНН владельца"},
    {"emission_type", "Тип эмиссии"},
    {"release_date", "Дата изготовления"},
    {"emission_operation_date", "Дата регистрации"},
    {"federal_subject_code", "Код субъекта РФ"},
    {"federal_subject_name", "Местонахождение ЛП"},
    {"pack1_desc", "Содержимое"},
    {"source_type", "Источник финансирования"},
    {"drug_code", "Внутренний идентификатор лек.препарата в ЕСКЛП"},
    {"oms_order_id", "Идентификатор заказа СУЗ"},
    {"packing_inn", "Упаковщик во вторичую/третичную упаковку|ИНН/ITIN"},
    {"packing_name", "Упаковщик во вторичую/третичную упаковку|Наименование"},
    {"packing_id", "Упаковщик во вторичую/третичную упаковку|ID"},
    {"control_inn", "Производитель стадии выпускающий контроль качества|ИНН/ITIN"},
    {"control_name", "Производитель стадии выпускающий контроль качества|Наименование"},
    {"control_id", "Производитель стадии выпускающий контроль качества|ID"},
    {"id", "ID"},
    {"customs_point_id", "Идентификатор места нахождения товара в ЗТК"},
    {"billing_state", "Состояние оплаты SGTIN"},
    {"vzn_drug", "Признак 7ВЗН"},
    {"gnvlp", "ЖНВЛС"},
    {"halt_doc_date", "Решение о приостановке|Дата"},
    {"halt_date", "Решение о приостановке|Дата вступления в силу"},
    {"halt_doc_num", "Решение о приостановке|Номер"},
    {"halt_id", "Решение о приостановке|ID"},
    {"sys_id", "Субъект обращения|ID"},
    {"sys_name", "Субъект обращения|Наименования"},
    {"total_sold_part", "Суммарно выбытая доля"},
    {"total_withdrawal_part", "Суммарно списанная доля"},
    {"withdrawal_type_text", "Тип вывода из оборота"},
    {"in_invoices_text", "Марки в нашей базе|Приходная накладная"},
    {"balance_string", "Марки в нашей базе|Текущий остаток в накладной"},
    {"out_invoices_text", "Марки в нашей базе|Расходная накладная|Параметры"},
    {"out_invoices_doc_reason_name", "Марки в нашей базе|Расходная накладная|Основание"},
    {"out_invoices_doc_reason_iscash", "Марки в нашей базе|Расходная накладная|Чек ТЗ"},
    {"out_invoices_doc_reason_mdlp_rr", "Марки в нашей базе|Расходная накладная|МДЛП РВ"},
};

}  // namespace

// Builds the widgets, wires the commands and then restores the saved state. The organisation list
// is not loaded here: it waits for the first showEvent or the first call of OrgID, whichever comes
// first.
TMDLPSGTINSForm::TMDLPSGTINSForm(QWidget* Parent) : QWidget(Parent), FCDS(std::make_unique<TClientDataSet>())
{
    setObjectName(QLatin1String(kClass));
    setWindowTitle(QStringLiteral("МДЛП - реестр наших КИЗ"));
    // Closing the window deletes it, and that deletion is what saves the settings, since
    // WriteState is called from the destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1100, 680);
    // The commands put their questions through these three callables and open no dialogs
    // themselves, so another answer source can be assigned without changing them. Each returns
    // false when the user declines, and the command then does not go on with what it asked about.
    Ask = [](const QString& Q) { return GetConfirm(Q) == 1; };
    AskDate = [](TDateTime& D) { return QueryDateTime(D, QStringLiteral("Укажите дату и время операции (локальные)")); };
    // Type is written after the dialog is accepted; on cancel it keeps the caller's value and the
    // result is false.
    AskWithdrawalType = [this](QString& Type) {
        TConfirmMDLPWithdrawalForm f(this);
        if (f.exec() != QDialog::Accepted) return false;
        Type = f.GetCurrWithdrawalType();
        return true;
    };

    auto* l = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl1"));
    l->addWidget(PageControl, 1);

    // Page "Общие": the search criteria.
    TabGeneral = new QWidget(PageControl);
    auto* g = new QFormLayout(TabGeneral);
    QWidget* sysRow = MdlpPartyRow(TabGeneral, EditSysID, "EditSysID");
    // The row comes with a button of its own. Dropping its existing connections first leaves
    // ChooseSysID as the sole reaction to a click; otherwise a handler set by MdlpPartyRow would
    // run as well.
    if (auto* b = sysRow->findChild<QToolButton*>()) {
        b->disconnect();
        b->setToolTip(QStringLiteral("Выбрать склад"));
        connect(b, &QToolButton::clicked, this, [this] { ChooseSysID(); });
    }
    CheckFixSysID = fixBox(TabGeneral, "CheckFixSysID", QStringLiteral("Зафиксировать SysID организации или ID склада"));
    g->addRow(caption("-идентификатор \r\n организации или склада"), row(TabGeneral, {sysRow, CheckFixSysID}));
    g->addRow(caption("-ИНН владельца"), EditINN = lineEdit(TabGeneral, "EditINN"));
    g->addRow(caption("-торговая марка (бренд)"), EditProd_Name = lineEdit(TabGeneral, "EditProd_Name"));
    g->addRow(caption("-торговое наименование"), EditSell_Name = lineEdit(TabGeneral, "EditSell_Name"));
    g->addRow(caption("-производственная\r\n серия"), EditBatch = lineEdit(TabGeneral, "EditBatch"));
    g->addRow(caption("-GTIN (штрихкод)"), EditGTIN = lineEdit(TabGeneral, "EditGTIN"));
    g->addRow(caption("-SGTIN (КИЗ), или несколько через '|'"), EditSGTIN = lineEdit(TabGeneral, "EditSGTIN"));
    g->addRow(caption("-код третичной \r\n упаковки (SSCC)"), EditSSCC = lineEdit(TabGeneral, "EditSSCC"));
    EditLast_Tracing_op_date_from = MdlpNewDateEdit(TabGeneral, "EditLast_Tracing_op_date_from");
    EditLast_Tracing_op_date_to = MdlpNewDateEdit(TabGeneral, "EditLast_Tracing_op_date_to");
    CheckLast_Tracing_op_date_from = fixBox(TabGeneral, "CheckLast_Tracing_op_date_from", kFixDate);
    g->addRow(caption("-последняя операция"),
              row(TabGeneral, {EditLast_Tracing_op_date_from, EditLast_Tracing_op_date_to, CheckLast_Tracing_op_date_from}));
    EditEmission_operation_date_from = MdlpNewDateEdit(TabGeneral, "EditEmission_operation_date_from");
    EditEmission_operation_date_to = MdlpNewDateEdit(TabGeneral, "EditEmission_operation_date_to");
    CheckEmission_operation_date_from = fixBox(TabGeneral, "CheckEmission_operation_date_from", kFixDate);
    g->addRow(caption("-даты регистрации"), row(TabGeneral, {EditEmission_operation_date_from, EditEmission_operation_date_to,
                                                                     CheckEmission_operation_date_from}));
    EditSource = mdlpSgtinsFormCombo(TabGeneral, "EditSource");
    // The position in this list is the value: Filter() passes the index on as Source and the
    // settings store the same number. Inserting or reordering items would change the meaning of
    // both.
    EditSource->addItems({QStringLiteral("Все"), QStringLiteral("реестр эмитированных до 28.03.21"),
                          QStringLiteral("реестр эмитированных с 28.03.21")});
    CheckFixSource = fixBox(TabGeneral, "CheckFixSource", kFixStatus);
    g->addRow(caption("-источник данных"), row(TabGeneral, {EditSource, CheckFixSource}));
    // The list stays empty here. ReadState fills it, and the list of withdrawal types too, because
    // loading the items may throw and must not stop the window from opening.
    EditStatus = mdlpSgtinsFormCombo(TabGeneral, "EditStatus");
    CheckFixStatus = fixBox(TabGeneral, "CheckFixStatus", kFixStatus);
    g->addRow(caption("-статус КИЗ"), row(TabGeneral, {EditStatus, CheckFixStatus}));
    EditWithdrawalType = mdlpSgtinsFormCombo(TabGeneral, "EditWithdrawalType");
    CheckFixWithdrawalType = fixBox(TabGeneral, "CheckFixWithdrawalType", kFixStatus);
    g->addRow(caption("-тип вывода из оборота"), row(TabGeneral, {EditWithdrawalType, CheckFixWithdrawalType}));
    PageControl->addTab(TabGeneral, QStringLiteral("Общие"));

    // Page "Марки в нашей базе".
    TabOur = new QWidget(PageControl);
    auto* o = new QFormLayout(TabOur);
    // This box has no companion "remember" box: its own state is saved on closing and restored on
    // opening unconditionally.
    CheckAddOurInfo = new QCheckBox(QStringLiteral("Включить информацию о марке в нашей базе"), TabOur);
    CheckAddOurInfo->setObjectName(QStringLiteral("CheckAddOurInfo"));
    o->addRow(CheckAddOurInfo);
    EditOurStatus = mdlpSgtinsFormCombo(TabOur, "EditOurStatus");
    // The index of the chosen item goes straight to GetSGTINS, outside the filter text, so the
    // order of the items matters here too.
    EditOurStatus->addItems(MdlpSgtinsOurStatusItems());
    CheckFixOurStatus = fixBox(TabOur, "CheckFixOurStatus", kFixStatus);
    o->addRow(QStringLiteral("-статус КИЗ в нашей базе"), row(TabOur, {EditOurStatus, CheckFixOurStatus}));
    PageControl->addTab(TabOur, QStringLiteral("Марки в нашей базе"));

    // Page "Данные": the grid.
    TabData = new QWidget(PageControl);
    auto* d = new QVBoxLayout(TabData);
    d->setContentsMargins(0, 0, 0, 0);
    Grid3 = new TznDBGrid(TabData);
    Grid3->setObjectName(QStringLiteral("Grid3"));
    Grid3->SetReadOnly(true);
    d->addWidget(Grid3);
    PageControl->addTab(TabData, QStringLiteral("Данные"));
    // A key is the decimal text of a record number: SelectFound writes such keys and Items() turns
    // them back into numbers. Keys kept past a new search would point at unrelated marks.
    Selection = new TSelectionRowsHelper(Grid3, QString());  // keyed by the record number

    // The bottom bar.
    auto* bar = new QHBoxLayout;
    EditMainOrg = mdlpSgtinsFormCombo(this, "EditMainOrg");
    EditMainOrg->setMinimumWidth(220);
    bar->addWidget(EditMainOrg);
    bar->addWidget(new QLabel(QStringLiteral("- наша организация"), this));
    LabCount = new QLabel(this);
    bar->addWidget(LabCount);
    bar->addStretch();
    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("ToolBar1"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ActionOpen = MdlpNewAction(this, "ActionOpen", QStringLiteral("Открыть"), QStringLiteral("Произвести поиск в МДЛП"));
    ActionOpen->setShortcut(QKeySequence(Qt::Key_F3));
    connect(ActionOpen, &QAction::triggered, this, [this] { ActionOpenExecute(); });
    tools->addAction(ActionOpen);
    BtnUnpack = new QToolButton(tools);
    BtnUnpack->setObjectName(QStringLiteral("BtnUnpack"));
    BtnUnpack->setText(QStringLiteral("Разобрать"));
    BtnUnpack->setToolTip(QStringLiteral("Полная разагрегация SSCC по 912 схеме"));
    // In this mode the arrow opens the menu while the main part of the button emits clicked, which
    // is passed to ClickDropdownBtn. The default item therefore has to be set on the menu as well.
    BtnUnpack->setPopupMode(QToolButton::MenuButtonPopup);
    auto* unpackMenu = new QMenu(BtnUnpack);
    ActionUnpack = unpackMenu->addAction(QStringLiteral("Разобрать SSCC (полная разагрегация)"), this, [this] { Unpack912(false); });
    ActionUnpack->setObjectName(QStringLiteral("ActionUnpack"));
    ActionUnpackDT = unpackMenu->addAction(QStringLiteral("Разобрать SSCC (полная разагрегация) с указанием даты"), this,
                                           [this] { Unpack912(true); });
    ActionUnpackDT->setObjectName(QStringLiteral("ActionUnpackDT"));
    BtnUnpack->setMenu(unpackMenu);
    SetDefaultMenuItem(ActionUnpack);
    connect(BtnUnpack, &QToolButton::clicked, this, [this] { ClickDropdownBtn(BtnUnpack); });
    tools->addWidget(BtnUnpack);
    // Takes the member pointer by reference and fills it, so the member can be used in the connect
    // call that follows each use of this helper.
    const auto button = [&](QToolButton*& B, const char* Name, const QString& Caption, const QString& Hint) {
        B = new QToolButton(tools);
        B->setObjectName(QLatin1String(Name));
        B->setText(Caption);
        B->setToolTip(Hint);
        tools->addWidget(B);
    };
    button(Btn552, "Btn552", QStringLiteral("Списание"), QStringLiteral("Отправить на списание все выделенные позиции"));
    connect(Btn552, &QToolButton::clicked, this, [this] { Btn552Click(); });
    button(Btn705, "Btn705", QStringLiteral("705"),
           QStringLiteral("Регистрация в ИС МДЛП сведений об отсутствии лекарственных препаратов на балансе"));
    connect(Btn705, &QToolButton::clicked, this, [this] { Btn705Click(); });
    bar->addWidget(tools);
    l->addLayout(bar);

    // The grid's menu; a double click runs its default item.
    PopupMenu = new QMenu(Grid3);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu1"));
    // Adds an entry to the grid's menu. An entry with a key is also added to the window itself,
    // because the menu is a popup that is mostly hidden; the shortcut then works while focus is in
    // this window or one of its children, and does not reach other windows.
    const auto item = [this](const QString& Caption, std::function<void()> Run, const QKeySequence& Key = {}) {
        QAction* a = PopupMenu->addAction(Caption, this, std::move(Run));
        if (!Key.isEmpty()) {
            a->setShortcut(Key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        return a;
    };
    QAction* first = item(QStringLiteral("Поиск SSCC в МДЛП по общедоступному реестру"), [this] { SearchSSCC(true); });
    item(QStringLiteral("Поиск SGTIN в МДЛП по общедоступному реестру"), [this] { SearchSGTINPublic(); });
    item(QStringLiteral("Анализ SSCC (наш реестр)"), [this] { SearchSSCC(false); });
    item(QStringLiteral("Запрос в МДЛП списка документов для SGTIN"), [this] { DocumentsOfSGTIN(); });
    item(QStringLiteral("Найти марку в отчете \"Марки в приходных накладных\""), [this] { FindInMarks(false); });
    item(QStringLiteral("Найти марку в отчете \"Марки в расходных накладных\""), [this] { FindInMarks(true); });
    PopupMenu->addSeparator();
    item(QStringLiteral("Разобрать SSCC (Разагрегация)"), [this] { Unpack912(false); });
    PopupMenu->addSeparator();
    item(QStringLiteral("Выделить позицию"), [this] { Selection->InvertCurrent(); }, QKeySequence(Qt::ALT | Qt::Key_S));
    item(QStringLiteral("Выделить всё"), [this] { Selection->SetSelectionAll(stAll); }, QKeySequence(Qt::CTRL | Qt::Key_A));
    item(QStringLiteral("Снять пометки с выделенных"), [this] { Selection->SetSelectionAll(stNone); });
    item(QStringLiteral("Инвертировать выделенные"), [this] { Selection->SetSelectionAll(stInvert); });
    item(QStringLiteral("Выделить все, которые отгружены как чеки ТЗ"), [this] { SelectFound(TMdlpSgtinsFinder::CashReceipts); });
    item(QStringLiteral("Выделить марки с истекшим сроком годности"), [this] { SelectFound(TMdlpSgtinsFinder::Expired); });
    item(QStringLiteral("Выделить все, которые внутри SSCC"), [this] { SelectFound(TMdlpSgtinsFinder::InBoxes); });
    item(QStringLiteral("Выделить все, которые внутри SSCC (только первые SGTIN внутри одной SSCC)"),
         [this] { SelectFound(TMdlpSgtinsFinder::FirstInBox); });
    SetDefaultMenuItem(first);
    Grid3->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid3, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { PopupMenu->popup(Grid3->viewport()->mapToGlobal(P)); });
    connect(Grid3, &QAbstractItemView::doubleClicked, this, [this] {
        if (QAction* a = PopupMenu->defaultAction()) a->trigger();
    });

    new TznFormSaver(this);
    // Has to come after all the pages are built, since it dereferences the edits, boxes and lists
    // without checking them.
    ReadState();
    SetCount();
}

TMDLPSGTINSForm::~TMDLPSGTINSForm()
{
    // An exception leaving a destructor would end the program, so a failure to save the settings
    // is swallowed and they are simply not updated.
    try {
        WriteState();
    } catch (const Exception&) {
    }
    // Members are destroyed before the QWidget base deletes its children, so the grid outlives
    // FCDS by a moment. Detaching it here keeps it from holding a pointer to a dataset that is
    // already gone.
    Grid3->SetDataSet(nullptr);
}

// A database set on this window wins over the shared one. The result is null when neither exists.
TFbDatabase* TMDLPSGTINSForm::Database() const
{
    if (DB) return DB;
    return DM() ? DM()->GetFibDB() : nullptr;
}

MdlpClient* TMDLPSGTINSForm::TheClient() const { return Client ? Client : MdlpModuleClient(); }

// Loads the organisation list on first need, so commands work even if the window has not been
// shown yet. The cast is there because that late loading changes FOrgs inside a const method. The
// result is 0 if there is still no list afterwards.
int64_t TMDLPSGTINSForm::OrgID() const
{
    if (!FOrgs) const_cast<TMDLPSGTINSForm*>(this)->SetOrgID(0);
    return FOrgs ? FOrgs->GetID() : 0;
}

// Both OrgID and showEvent rely on this call to create FOrgs, and test that pointer to see whether
// the list has been loaded.
void TMDLPSGTINSForm::SetOrgID(int64_t ID) { MdlpSetOurOrg(EditMainOrg, FOrgs, Database(), ID); }

void TMDLPSGTINSForm::showEvent(QShowEvent* E)
{
    QWidget::showEvent(E);
    // Show events repeat, for instance after hiding and showing again. The test keeps an
    // organisation already chosen, or set by the caller before the first show, from being reset to
    // 0.
    if (!FOrgs) SetOrgID(0);
}

// Restores the criteria. WriteState saves the values whatever the "remember" boxes say, and it is
// here that the boxes decide which of them come back. A null settings object leaves the defaults,
// but the lists are still filled.
void TMDLPSGTINSForm::ReadState()
{
    const QString s = QLatin1String(kClass);
    TAppIniFile* ini = AppIniFile();
    try {
        if (ini) {
            // The boxes are read first because the tests below look at their restored state to
            // decide which dates, lists and place to bring back.
            for (QCheckBox* c : {CheckLast_Tracing_op_date_from, CheckEmission_operation_date_from, CheckFixStatus, CheckFixSysID,
                                 CheckFixOurStatus, CheckAddOurInfo, CheckFixSource, CheckFixWithdrawalType})
                c->setChecked(ini->ReadBool(s, c->objectName(), false));
            if (CheckLast_Tracing_op_date_from->isChecked())
                for (QDateEdit* e : {EditLast_Tracing_op_date_from, EditLast_Tracing_op_date_to})
                    setDateText(e, ini->ReadString(s, e->objectName(), QString()));
            if (CheckEmission_operation_date_from->isChecked())
                for (QDateEdit* e : {EditEmission_operation_date_from, EditEmission_operation_date_to})
                    setDateText(e, ini->ReadString(s, e->objectName(), QString()));
        }
        // The shared place filter wins over the saved one.
        const QString shared = MdlpFilterStorageID();
        // The shared place is taken even when the "remember" box is off; the box governs just the
        // value saved by this window.
        if (!shared.isEmpty())
            EditSysID->setText(shared);
        else if (ini && CheckFixSysID->isChecked())
            EditSysID->setText(ini->ReadString(s, QStringLiteral("SysID"), QString()));
        // Selects the first item, then the saved one if it is to be remembered and still fits the
        // list. A saved 5 with a list of three items is ignored and index 0 stays, as is a saved
        // -1 from a list that was empty on closing.
        const auto restore = [&](QComboBox* C, QCheckBox* Fix) {
            C->setCurrentIndex(0);
            if (ini && Fix->isChecked()) {
                const int i = ini->ReadInteger(s, C->objectName(), 0);
                if (i >= 0 && i < C->count()) C->setCurrentIndex(i);
            }
        };
        restore(EditOurStatus, CheckFixOurStatus);
        restore(EditSource, CheckFixSource);
        const QString failed = QStringLiteral("Ошибка при инициализации списка статусов");
        // Each of the two loaded lists has its own try, so a failure in one shows a hint and the
        // other is still filled and restored.
        try {
            EditStatus->addItems(MdlpSgtinsStatusItems());
            EditStatus->setCurrentIndex(0);
            if (ini && CheckFixStatus->isChecked()) {
                // Stored under "Status" and not under the object name, which is why the restore
                // helper above cannot be used for this list. WriteState uses the same key, and the
                // two must stay in step.
                const int i = ini->ReadInteger(s, QStringLiteral("Status"), 0);
                if (i >= 0 && i < EditStatus->count()) EditStatus->setCurrentIndex(i);
            }
        } catch (const Exception&) {
            CreateHintW(failed);
        }
        try {
            EditWithdrawalType->addItems(MdlpSgtinsWithdrawalItems());
            restore(EditWithdrawalType, CheckFixWithdrawalType);
        } catch (const Exception&) {
            CreateHintW(failed);
        }
        // The page is not remembered: the window opens on the criteria, since there is no search
        // result to show yet.
        PageControl->setCurrentWidget(TabGeneral);
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Ошибка при открытии формы \"Поиск приостановленных в МДЛП товаров\""));
    }
}

// Saves the current values regardless of the "remember" boxes, leaving the choice to the next
// ReadState. Cleared dates are written as empty strings, which also overwrites dates saved
// earlier. Without a settings object nothing is saved.
void TMDLPSGTINSForm::WriteState()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    const QString s = QLatin1String(kClass);
    for (QCheckBox* c : {CheckLast_Tracing_op_date_from, CheckEmission_operation_date_from, CheckFixStatus, CheckFixSysID,
                         CheckFixOurStatus, CheckAddOurInfo, CheckFixSource, CheckFixWithdrawalType})
        ini->WriteBool(s, c->objectName(), c->isChecked());
    for (QDateEdit* e : {EditLast_Tracing_op_date_from, EditLast_Tracing_op_date_to, EditEmission_operation_date_from,
                         EditEmission_operation_date_to})
        ini->WriteString(s, e->objectName(), dateText(e));
    for (QComboBox* c : {EditOurStatus, EditSource, EditWithdrawalType}) ini->WriteInteger(s, c->objectName(), c->currentIndex());
    ini->WriteInteger(s, QStringLiteral("Status"), EditStatus->currentIndex());
    ini->WriteString(s, QStringLiteral("SysID"), EditSysID->text());
}

// Shows 0 while the dataset is closed, as it is before the first search, instead of asking a
// closed dataset for its count.
void TMDLPSGTINSForm::SetCount()
{
    LabCount->setText(QStringLiteral("Записей: ") + QString::number(FCDS->Active() ? FCDS->RecordCount() : 0));
}

// Gathers the criteria as typed, with an invalid date for a cleared date edit. The withdrawal type
// and the status in our database are absent here: ActionOpenExecute passes them to GetSGTINS as
// separate arguments.
TMdlpSgtinsFilter TMDLPSGTINSForm::Filter() const
{
    TMdlpSgtinsFilter f;
    f.SysID = EditSysID->text();
    f.INN = EditINN->text();
    f.ProdName = EditProd_Name->text();
    f.SellName = EditSell_Name->text();
    f.Batch = EditBatch->text();
    f.GTIN = EditGTIN->text();
    f.SGTIN = EditSGTIN->text();
    f.SSCC = EditSSCC->text();
    f.LastTracingFrom = MdlpDateOf(EditLast_Tracing_op_date_from);
    f.LastTracingTo = MdlpDateOf(EditLast_Tracing_op_date_to);
    f.EmissionFrom = MdlpDateOf(EditEmission_operation_date_from);
    f.EmissionTo = MdlpDateOf(EditEmission_operation_date_to);
    f.Source = EditSource->currentIndex();
    // A list that failed to load has index -1; it is turned into 0, the first item, so the search
    // can still run.
    f.Status = std::max(0, EditStatus->currentIndex());
    return f;
}

// Runs the search and shows its result. The grid is detached, the filter text built, the dataset
// closed and refilled by GetSGTINS, and the grid attached again. Success, a stop by the user and
// an error each end in their own hint, and all three then reach the code that shows the rows.
void TMDLPSGTINSForm::ActionOpenExecute()
{
    const QString header = QStringLiteral("Поиск в реестре наших КИЗ");
    TMyWait wait(QStringLiteral("Идет поиск SGTIN в МДЛП\r\n(ESC - выход)"), nullptr, nullptr, true);
    QElapsedTimer timer;
    timer.start();
    // Detaching comes before the dataset is closed and refilled, so the grid does not follow the
    // loading row by row. The ticks go at the same time, as their record numbers belong to the old
    // result.
    Grid3->SetDataSet(nullptr);
    Selection->Clear();
    int cnt = 0, kept = 0, total = 0;
    // Captures the counters by reference, so the text shows their values at the moment of the
    // call, also after a stop or an error half way. Whole seconds are shown: 12999 ms gives 12.
    const auto figures = [&] {
        return QStringLiteral("Выведено позиций: ") + QString::number(kept) + QStringLiteral(" из ") + QString::number(total) +
               QStringLiteral(", время: ") + QString::number(timer.elapsed() / 1000) + QStringLiteral(" сек.");
    };
    try {
        // Built inside the try, so criteria that the function rejects with an exception end up as
        // a hint. The dataset is not yet closed at this point, and the earlier rows then come back
        // into the grid below.
        const QString filter = MdlpSgtinsFilterText(Filter());
        FCDS->Close();
        MdlpClient* client = TheClient();
        if (!client) throw Exception(QStringLiteral("Модуль МДЛП не загружен"));
        GetSGTINS(*client, Database(), OrgID(), filter, std::max(0, EditWithdrawalType->currentIndex()), CheckAddOurInfo->isChecked(),
                  std::max(0, EditOurStatus->currentIndex()), FCDS.get(), nullptr, cnt, kept, total, wait.Handle().get());
        CreateHintI(figures(), header, 86400);
    } catch (const EAbort&) {
        CreateHintW(QStringLiteral("Операция остановлена пользователем\r\n") + figures());
    } catch (const Exception& E) {
        CreateHintE(E.Message() + QStringLiteral("\r\n") + figures(), QStringLiteral("Ошибка поиска в реестре наших КИЗ"));
    }
    // Tests the dataset and not the outcome: if it is open after a stop or an error, its rows are
    // shown all the same. If it is closed, the grid stays detached and the count is 0.
    if (FCDS->Active()) {
        MdlpAttachGrid(Grid3, FCDS.get(), kMdlpSgtinsFormCols);
        FCDS->First();
    }
    SetCount();
    PageControl->setCurrentWidget(TabData);
}

// Guards the commands that need a row: it returns true when the dataset is open and has at least
// one record, and otherwise says which of the two is lacking.
bool TMDLPSGTINSForm::CheckTable()
{
    if (!FCDS->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return false;
    }
    if (FCDS->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return false;
    }
    return true;
}

// A field that is missing, NULL or blank gives the same empty string, so callers need a single
// isEmpty test. The text is trimmed, which matters because it is used as a code in searches and
// queries.
QString TMDLPSGTINSForm::RowText(const char* Field) const
{
    TField* f = FCDS->FindField(QString::fromLatin1(Field));
    return f && !f->IsNull() ? f->AsString().trimmed() : QString();
}

// Looks up the box of the current row, in the public registry or in ours depending on Public. A
// mark that is not in a box has no SSCC and ends in a hint.
void TMDLPSGTINSForm::SearchSSCC(bool Public)
{
    if (!CheckTable()) return;
    const QString box = RowText("pack3_id");
    if (box.isEmpty()) {
        CreateHintW(QStringLiteral("SSCC пуст в этой таблице"));
        return;
    }
    // Both branches are cast to void so that the conditional expression is valid whatever the two
    // functions return.
    Public ? (void)ShowMDLPQuerySSCCPublic(box, OrgID()) : (void)ShowMDLPQuerySSCC(box, OrgID());
}

void TMDLPSGTINSForm::SearchSGTINPublic()
{
    if (!CheckTable()) return;
    const QString sgtin = RowText("sgtin");
    if (sgtin.isEmpty()) {
        CreateHintW(QStringLiteral("SSGTIN пуст в этой таблице"));
        return;
    }
    ShowMDLPQuerySGTINPublic(sgtin, OrgID());
}

void TMDLPSGTINSForm::DocumentsOfSGTIN()
{
    if (!CheckTable()) return;
    const QString sgtin = RowText("sgtin");
    if (sgtin.isEmpty()) {
        CreateHintW(QStringLiteral("Не указан SGTIN в данной записи"));
        return;
    }
    ShowMDLPDocListForSGTIN(OrgID(), sgtin);
}

// Opens the report on incoming or outgoing marks and makes it search for the mark of the current
// row. The other window is known here by class name and by the object names of its child widgets,
// so renaming those there breaks the link without a compile error.
void TMDLPSGTINSForm::FindInMarks(bool Outgoing)
{
    if (!CheckTable()) return;
    const QString sgtin = RowText("sgtin");
    if (sgtin.isEmpty()) {
        CreateHintW(QStringLiteral("Не указан SGTIN в данной записи"));
        return;
    }
    // The mark windows live in a library above this one: reached by class name.
    const QString cls = Outgoing ? QStringLiteral("TCheckMarksOutExternalForm") : QStringLiteral("TCheckMarksInStoragesForm");
    // A window of the class that is already open is reused. If there is none and none can be
    // created, the command ends without a message.
    QWidget* w = FindFormByClassName(cls, nullptr, true);
    if (!w) {
        w = CreateProjectForm(cls);
        if (!w) return;
        ApplyChildFormStyle(w);
    }
    w->show();
    w->raise();
    // Organisation and mark are set before the refresh is triggered, so that the search sees both.
    // A child that is not found is skipped, and an organisation missing from the list leaves the
    // window's own choice.
    if (auto* c = w->findChild<QComboBox*>(QStringLiteral("EditMainOrg"))) {
        const int i = c->findData(QVariant::fromValue<qlonglong>(OrgID()));
        if (i >= 0) c->setCurrentIndex(i);
    }
    if (auto* e = w->findChild<QLineEdit*>(QStringLiteral("EditSGTIN"))) e->setText(sgtin);
    if (auto* a = w->findChild<QAction*>(QStringLiteral("ActionRefresh"))) a->trigger();
}

// Ticks are added to those already set, not put in their place, so running two of these commands
// gives the union of both results. The hint counts the rows found, including those ticked before.
void TMDLPSGTINSForm::SelectFound(TMdlpSgtinsFinder Kind)
{
    if (!CheckTable()) return;
    // Today's date is passed in for the kind that looks for expired marks.
    const QList<int> found = MdlpSgtinsFind(FCDS.get(), Kind, Date());
    for (int r : found) Selection->SetIsSelected(QString::number(r), true);
    CreateHint(QStringLiteral("Найдено позиций: ") + QString::number(found.size()));
}

// Gives the record numbers to work on: the ticked rows, or the current row when nothing is ticked,
// or an empty list when the dataset is closed or empty.
QList<int> TMDLPSGTINSForm::Items() const
{
    QList<int> out;
    for (const QString& k : Selection->GetSelectionIDArray()) out << k.toInt();
    // The numbers are sorted as integers, so keys "10", "9" and "2" give 2, 9, 10 and rows are
    // handled in table order.
    std::sort(out.begin(), out.end());
    if (out.isEmpty() && FCDS->Active() && !FCDS->IsEmpty()) out << FCDS->RecNo();
    return out;
}

// Unpacks the boxes of the chosen rows, one call of docs.Unpack912 for each row that has an SSCC.
// An error on one box is shown with its code and the loop goes on; a stop by the user ends the
// loop. Afterwards the search is run again.
void TMDLPSGTINSForm::Unpack912(bool WithDate)
{
    if (!CheckTable()) return;
    // With ticked rows one question covers them all, and rows without a box are reported later in
    // the loop. For a single row the box is checked first, so that the question can name it.
    const bool selected = Selection->SelectionCount() > 0;
    if (selected) {
        if (!Ask(QStringLiteral("Разагрегировать все выделенные SSCC?"))) return;
    } else {
        const QString box = RowText("pack3_id");
        if (box.isEmpty()) {
            CreateHintW(QStringLiteral("В выбранной строке не указан SSCC"));
            return;
        }
        if (!Ask(QStringLiteral("Разагрегировать упаковку ") + box + QStringLiteral("?"))) return;
    }
    // The list is taken before the loop because SetRecNo below moves the current record, on which
    // Items() depends when nothing is ticked.
    const QList<int> items = Items();
    try {
        TMyWait wait(QStringLiteral("Идет разагрегация упаковок"), nullptr, nullptr, true);
        // Zero means that no date has been chosen. It is passed on unchanged when WithDate is
        // false.
        TDateTime moment = 0;
        TMdlpOutDocs docs(*TheClient(), Database());
        for (int r : items) {
            if (wait.Handle()->Stopped()) break;
            // RowText reads the current record, so the dataset has to be moved to the row before
            // its box and SGTIN are read.
            FCDS->SetRecNo(r);
            const QString box = RowText("pack3_id");
            wait.Handle()->SetAdvancedText(box);
            if (box.isEmpty()) {
                CreateHintW(QStringLiteral("В строке ") + QString::number(r) + QStringLiteral(" (SGTIN ") + RowText("sgtin") +
                            QStringLiteral(") не указан код упаковки SSCC"));
                continue;
            }
            // True when our incoming invoices hold no record of the box itself, that is, one with
            // this box number and no SGTIN. The flag is passed on so that the box is unpacked
            // without being reflected in our database.
            const bool withoutDB =
                LkValue(Database(), nullptr,
                        QStringLiteral("select id from in_invoices_marks where boxnumber = :sscc and sgtin is null"),
                        {{QStringLiteral("sscc"), Variant(box)}})
                    .IsNull();
            // The extra question is asked when a single row is being processed. In a batch such
            // boxes go on without it, so that the run is not interrupted for each one. Refusing
            // leaves the method at once, without a new search.
            if (withoutDB && items.size() == 1 &&
                !Ask(QStringLiteral("Не найден указанный SSCC (") + box + QStringLiteral(") в наших приходных накладных!") +
                     QStringLiteral("\r\n") + QStringLiteral("SSCC будет разукомплектован без отражения в нашей базе данных") +
                     QStringLiteral("\r\n") + QStringLiteral("Вы уверены?")))
                return;
            // The date is asked for at the first box that needs it and then reused: with three
            // boxes and an accepted date there is one question, and all three get the same moment.
            if (WithDate && moment == 0) {
                TDateTime d = Now();
                if (!AskDate(d)) {
                    CreateHintW(QStringLiteral("Запрос остановлен пользователем"));
                    continue;
                }
                moment = d;
            }
            try {
                docs.Unpack912(OrgID(), box, withoutDB, moment, wait.Handle().get());
            } catch (const EAbort&) {
                break;
            } catch (const Exception& E) {
                CreateHintE(E.Message() + QStringLiteral(" (") + box + QStringLiteral(")"), QStringLiteral("Разагрегация"));
            }
        }
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Разагрегация упаковки"));
        return;
    }
    CreateHint(QStringLiteral("Операция успешно завершена"));
    // The rows on screen predate the unpacking, so they are loaded again, which also clears the
    // ticks. The wait window of the loop has been destroyed with its try block by now, so the
    // search can open its own.
    ActionOpenExecute();
}

// Sends the chosen rows by scheme 552 (with a withdrawal type) or 705 (without one).
// MdlpMarksByPlace groups the marks and each group becomes a document of its own: five marks held
// in two places make two documents.
void TMDLPSGTINSForm::SendPerPlace(bool Is552, const QString& WithdrawalType)
{
    const QString scheme = Is552 ? QStringLiteral("552") : QStringLiteral("705");
    try {
        TMyWait wait(QStringLiteral("Идет отправка данных по схеме ") + scheme, nullptr, nullptr, true);
        wait.Handle()->SetAdvancedText(QStringLiteral("проверка списка мест"));
        const QList<TMdlpPlaceMarks> places = MdlpMarksByPlace(FCDS.get(), Items());
        wait.Handle()->SetAdvancedText(QStringLiteral("Формирование документов"));
        // A progress bar is shown when there are several documents; for a single one it would jump
        // from empty to full. The step after each document is under the same condition.
        if (places.size() > 1) {
            wait.Handle()->SetProgressBounds(0, int(places.size()));
            wait.Handle()->SetVisibleProgress(true);
        }
        TMdlpOutDocs docs(*TheClient(), Database());
        // The try surrounds the whole loop, so an error ends it: if the second of three places
        // fails, the first document stays sent and the third is not attempted. The rows are not
        // searched again afterwards, and the ticks stay as they were.
        for (const TMdlpPlaceMarks& p : places) {
            // Taken once per document so that the number and the operation time of a 552 agree.
            // For 5 March 2024, 14:25:30 the number is 050324_142530; in this format nn stands for
            // minutes, as mm is the month.
            const TDateTime now = Now();
            // Every found mark of ours goes with the 705 report: the registry
            // tells nothing of archived marks.
            const QString id = Is552 ? docs.Send552(OrgID(), p.SGTIN, p.SSCC, p.Marks, false, Date(),
                                                    FormatDateTime(QStringLiteral("ddmmyy_hhnnss"), now), WithdrawalType,
                                                    p.SysID, now, wait.Handle().get())
                                     : docs.Send705(OrgID(), p.SGTIN, p.Marks, false, p.SysID, now, wait.Handle().get());
            CreateHint(QStringLiteral("Документ ") + id + QStringLiteral(" сформирован."));
            if (places.size() > 1) wait.Handle()->IncProgress();
        }
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Ошибка при попытке списания марок схемой ") + scheme);
    }
}

// Asks for the withdrawal type and sends the rows by scheme 552. Cancelling the dialog ends the
// command silently, whereas accepting it with a blank type gives a warning; the type is trimmed
// before it is sent.
void TMDLPSGTINSForm::Btn552Click()
{
    if (!CheckTable()) return;
    QString type;
    if (!AskWithdrawalType(type)) return;
    if (type.trimmed().isEmpty()) {
        CreateHintW(QStringLiteral("Не указан тип списания"));
        return;
    }
    SendPerPlace(true, type.trimmed());
}

// The question speaks of the selected rows, but with nothing ticked Items() falls back to the
// current row and that one mark is sent. Scheme 705 takes no withdrawal type, hence the empty
// string.
void TMDLPSGTINSForm::Btn705Click()
{
    if (!CheckTable()) return;
    if (!Ask(QStringLiteral("Отправить выделенные позиции схемой 705?"))) return;
    SendPerPlace(false, QString());
}

void TMDLPSGTINSForm::ChooseSysID() { ChooseMdlpParty(EditSysID, true); }

void RegisterMdlpSgtinsForm()
{
    // The owner offered to the factory is ignored: the window is created without a parent and
    // frees itself on closing through WA_DeleteOnClose.
    RegisterProjectForm(QLatin1String(kClass), [](QObject*) -> QObject* { return new TMDLPSGTINSForm(); },
                        QStringLiteral("МАРКИРОВКА:МДЛП"));
}
