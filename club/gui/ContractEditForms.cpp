/*
 * Builds the modal editors of client and supplier contracts and runs them until a save succeeds or
 * the user cancels. A shared base window holds the common fields; the two derived windows insert
 * their own rows into its form layout and extend Values and Show, which carry a TContractValues
 * out of and into the controls. OpenContract sets the given counterparty first, then loads and
 * shows a stored contract. RunContractEditor then loops over showing, reading, checking and
 * saving. Filling controls can fire handlers that overwrite other controls, so the order inside
 * Show and the two FDisable flags decide whether stored values survive.
 */
#include "club/gui/ContractEditForms.h"

#include "club/Contracts.h"

#include "club/ClubRefElements.h"
#include "club/ContractContacts.h"
#include "club/ContractTypeElements.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/gui/MenuOperations.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Numbering.h"
#include "datamodule/Statements.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/OrgsTools.h"
#include "settings/MyDBIniFile.h"
#include "settings/RightRows.h"
#include "settings/Rights.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <type_traits>
#include "club/gui/ClubGuiHelpers.h"
#include "core/gui/Prompts.h"

namespace {
// Shared by both editors for the whole process. While it is empty, RunEditor falls back to exec().
std::function<bool(TEditContractBaseForm&)> g_runner;

// A date edit that may be empty: its least date stands for "none".
QDateEdit* DateEdit(QWidget* Parent, const char* Name, bool Today)
{
    auto* e = new QDateEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    e->setMinimumDate(kClubGuiNoDate);
    // A single space, because Qt treats an empty special text as not set and would print the
    // minimum date itself.
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDate(Today ? QDate::currentDate() : kClubGuiNoDate);
    return e;
}
// QDateEdit ignores an invalid QDate and would keep the date shown before, so "no date" has to be
// written as the minimum date.
void SetDateIn(QDateEdit* E, const QDate& D) { E->setDate(D.isValid() ? D : kClubGuiNoDate); }

QLineEdit* LineEdit(QWidget* Parent, const char* Name, QValidator* V = nullptr)
{
    auto* e = new QLineEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    if (V) {
        // Callers create the validator without a parent; the edit takes ownership here and deletes
        // it with itself.
        V->setParent(e);
        e->setValidator(V);
    }
    return e;
}
// Zero is shown as an empty field. Values reads the empty text back with toInt, which gives 0
// again, so the pair keeps the number in both directions.
QString IntText(int V) { return V == 0 ? QString() : QString::number(V); }
// Tests the stored integer of the Currency, not its double form, so only an exact zero gives an
// empty field. Values turns the empty text back into 0 through the default of StrToFloatProtected.
QString MoneyText(Currency V) { return V.value == 0 ? QString() : FormatFloat(QStringLiteral("0.00"), V.ToDouble()); }
// A missing element counts as nothing selected, the same 0 that callers test for.
int64_t IdIn(TznRefElement* E) { return E ? TznRefElement::IDToInt(E->ID()) : 0; }
void SetIdIn(TznRefElement* E, int64_t V)
{
    // ID 0 becomes an empty string, which clears the choice instead of looking for an element with
    // ID "0".
    if (E) E->SetID(V == 0 ? QString() : QString::number(V));
}
QComboBox* MdlpList(QWidget* Parent, const char* Name, const QStringList& Items)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    // The blank first item makes the list position equal to the stored number: 0 is "not set" and
    // the first name is 1.
    c->addItem(QString());
    c->addItems(Items);
    c->setCurrentIndex(0);
    return c;
}
// A list position from a stored value; a value out of the list is reported.
void SetMdlpIn(QComboBox* C, int V, const char* Caption)
{
    try {
        // The blank item is part of count(), so a list of three names accepts 0 to 3 and rejects
        // 4. The throw is caught just below: the user gets a hint, the list keeps its position and
        // the rest of the contract is still shown.
        if (V < 0 || V >= C->count()) throw Exception(QStringLiteral("Неверное значение: %1").arg(V));
        C->setCurrentIndex(V);
    } catch (const Exception& e) {
        CreateHintW(e.Message(), QString::fromLatin1(Caption));
    }
}
// True means that the user accepted the window. It says nothing of the save, which comes
// afterwards in RunContractEditor.
bool RunEditor(TEditContractBaseForm& F) { return g_runner ? g_runner(F) : F.exec() == QDialog::Accepted; }
}  // namespace

// Passing an empty function brings back the normal exec().
void SetContractEditorRunner(std::function<bool(TEditContractBaseForm&)> Runner) { g_runner = std::move(Runner); }

// ---- what both share

TEditContractBaseForm::TEditContractBaseForm(QWidget* Parent, bool IsIn) : QDialog(Parent)
{
    // The rows are added from top to bottom, and the derived constructors later find their places
    // by asking for the row of a base field. Moving EditDiscount, EditPayDeadline or
    // EditID_PUBLIC1 therefore moves the derived rows too.
    setWindowTitle(QStringLiteral("Редактор договора"));
    FForm = new QFormLayout;
    EditOrg = new TznComboEdit(this);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    // IsIn picks the filter of the organisation list as well as the captions, so a supplier
    // contract offers other organisations than a client contract.
    FOrg = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject,
                         IsIn ? QStringLiteral("FilterIsInOrgs") : QStringLiteral("FilterIsOutOrgs"));
    FForm->addRow(IsIn ? QStringLiteral("Поставщик/Организация:") : QStringLiteral("Покупатель/Организация:"), EditOrg);
    EditDateDoc = DateEdit(this, "EditDateDoc", true);
    FForm->addRow(QStringLiteral("дата договора"), EditDateDoc);
    EditNumberDoc = LineEdit(this, "EditNumberDoc");
    FForm->addRow(QStringLiteral("номер договора"), EditNumberDoc);
    EditDateStart = DateEdit(this, "EditDateStart", false);
    FForm->addRow(QStringLiteral("начало действия договора"), EditDateStart);
    EditDateEnd = DateEdit(this, "EditDateEnd", false);
    FForm->addRow(QStringLiteral("окончание действия договора"), EditDateEnd);
    EditDaysEnd = LineEdit(this, "EditDaysEnd", new QIntValidator(0, 100000, nullptr));
    FForm->addRow(QStringLiteral("срок действия в днях"), EditDaysEnd);
    EditSummary = LineEdit(this, "EditSummary", NumberValidator(2, nullptr));
    FForm->addRow(QStringLiteral("сумма \nдоговора"), EditSummary);
    EditDiscount = LineEdit(this, "EditDiscount", NumberValidator(2, nullptr));
    FForm->addRow(QStringLiteral("сумма \nскидки"), EditDiscount);
    EditStorage = new TznComboEdit(this);
    EditStorage->setObjectName(QStringLiteral("EditStorage"));
    FStorage = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    FForm->addRow(QStringLiteral("Внутр.предприятие /склад:"), EditStorage);
    EditPayDeadline = DateEdit(this, "EditPayDeadline", false);
    FForm->addRow(IsIn ? QStringLiteral("срок оплаты договора") : QStringLiteral("-срок оплаты договора"), EditPayDeadline);
    EditMDLP_CONTRACT_TYPE = MdlpList(this, "EditMDLP_CONTRACT_TYPE", MdlpContractTypeNames());
    FForm->addRow(QStringLiteral("-МДЛП: тип договора"), EditMDLP_CONTRACT_TYPE);
    EditMDLP_SOURCE_TYPE = MdlpList(this, "EditMDLP_SOURCE_TYPE", MdlpSourceTypeNames());
    FForm->addRow(QStringLiteral("-МДЛП: тип источника финансирования"), EditMDLP_SOURCE_TYPE);
    EditID_PUBLIC = LineEdit(this, "EditID_PUBLIC");
    FForm->addRow(QStringLiteral("-идентификатор госконтракта"), EditID_PUBLIC);
    EditID_PUBLIC1 = LineEdit(this, "EditID_PUBLIC1");
    EditID_PUBLIC1->setMaxLength(200);
    FForm->addRow(QStringLiteral("-реестр.номер \nконтракта в ЕИС СЗ"), EditID_PUBLIC1);
    EditComments = new QPlainTextEdit(this);
    EditComments->setObjectName(QStringLiteral("EditComments"));
    EditComments->setMaximumHeight(70);
    FForm->addRow(QStringLiteral("Комментарий:"), EditComments);
    // Makes a read-only text with a "..." button whose object name is the field's name plus
    // "Button", such as "EditShetAccountsButton". The text is only for display; the handler passed
    // as Click changes the account ID behind it.
    auto account = [&](const char* Name, const QString& Caption, void (TEditContractBaseForm::*Click)()) {
        QLineEdit* e = LineEdit(this, Name);
        e->setReadOnly(true);
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(Name) + QStringLiteral("Button"));
        b->setText(QStringLiteral("..."));
        // Click is captured by value because the lambda outlives this call; a reference would
        // dangle once the constructor returned.
        connect(b, &QToolButton::clicked, this, [this, Click] { (this->*Click)(); });
        auto* row = new QHBoxLayout;
        row->addWidget(e, 1);
        row->addWidget(b);
        FForm->addRow(Caption, row);
        return e;
    };
    EditShetAccounts = account("EditShetAccounts", QStringLiteral("Счет контрагента по-умолчанию:"),
                               &TEditContractBaseForm::EditShetAccountsButtonClick);
    EditShetAccountsStorage = account("EditShetAccountsStorage", QStringLiteral("Наш счет по-умолчанию:"),
                                      &TEditContractBaseForm::EditShetAccountsStorageButtonClick);
    auto* buttons = new QDialogButtonBox(this);
    // ActionRole keeps the button box from emitting accepted for this button. The window closes
    // only when BtnOkClick has passed the date check and calls accept itself.
    BtnOk = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::ActionRole);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(BtnOk, &QPushButton::clicked, this, &TEditContractBaseForm::BtnOkClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* root = new QVBoxLayout(this);
    root->addLayout(FForm);
    root->addWidget(buttons);
}

QString TEditContractBaseForm::AccountText(int64_t ID) const
{
    // Without an account or a data module there is nothing to look up, and the field becomes
    // empty.
    if (ID == 0 || !DM()) return QString();
    TStatements& st = DM()->Statements();
    const QString comment = st.QueryValue(QStringLiteral("select comments from orgs_accounts where id = :id"), {Variant(ID)}).ToString();
    const QString number = st.QueryValue(QStringLiteral("select account from orgs_accounts where id = :id"), {Variant(ID)}).ToString();
    // An account with the comment "Main" and the number 123 is shown as "Main : 123". A comment of
    // blanks only counts as none, and the number stands alone.
    return comment.trimmed().isEmpty() ? number : comment + QStringLiteral(" : ") + number;
}

void TEditContractBaseForm::SetIDORGAccount(int64_t Value)
{
    // The ID and its text must change together: Values returns the ID, while the user sees only
    // the text. Setting 0 clears both.
    FIDOrgAccount = Value;
    EditShetAccounts->setText(AccountText(Value));
}

void TEditContractBaseForm::SetIDOrgAccountStorage(int64_t Value)
{
    FIDOrgAccountStorage = Value;
    EditShetAccountsStorage->setText(AccountText(Value));
}

void TEditContractBaseForm::EditShetAccountsButtonClick()
{
    // An account is chosen among those of one organisation, so the counterparty has to be selected
    // first. The current account is handed to the selection, and whatever ID comes back replaces
    // it.
    const int64_t org = IdIn(FOrg);
    if (org == 0) {
        CreateHintW(QStringLiteral("Не указан контрагент"));
        return;
    }
    SetIDORGAccount(SelectOrgAccount(FIDOrgAccount, org));
}

void TEditContractBaseForm::EditShetAccountsStorageButtonClick()
{
    // Works like the counterparty's account, but for the organisation chosen as our storage.
    const int64_t org = IdIn(FStorage);
    if (org == 0) {
        CreateHintW(QStringLiteral("Не указан наш склад/внутр.предприятие"));
        return;
    }
    SetIDOrgAccountStorage(SelectOrgAccount(FIDOrgAccountStorage, org));
}

void TEditContractBaseForm::BtnOkClick()
{
    const QDate d = ClubGuiDateIn(EditDateDoc);
    // When the check refuses the date, the handler returns without accept and the window stays
    // open with its entries. An empty date skips this check.
    if (d.isValid() && DM() && !TDMLookups(DM()).CheckMinDateDocsEdit(true, QDateToDateTime(d))) return;
    accept();
}

TContractValues TEditContractBaseForm::Values() const
{
    TContractValues v;
    // The stamp read by Show goes back unchanged to the save. For a new contract it stays 0. The
    // contract's ID is not set here: RunContractEditor adds it.
    v.Stamp = FStamp;
    v.IdOrgs = IdIn(FOrg);
    v.IdOrgsAccounts = FIDOrgAccount;
    v.IdOrgsAccountsStorage = FIDOrgAccountStorage;
    v.IdStorage = IdIn(FStorage);
    v.DateDoc = ClubGuiDateIn(EditDateDoc);
    v.DateStart = ClubGuiDateIn(EditDateStart);
    v.DateEnd = ClubGuiDateIn(EditDateEnd);
    v.PayDeadline = ClubGuiDateIn(EditPayDeadline);
    v.NumberDoc = EditNumberDoc->text();
    v.Comments = EditComments->toPlainText();
    v.IdPublic = EditID_PUBLIC->text();
    v.IdPublic1 = EditID_PUBLIC1->text();
    // Empty text converts to 0, which stands for no term.
    v.DaysEnd = EditDaysEnd->text().trimmed().toInt();
    v.Summary = Currency::FromDouble(StrToFloatProtected(EditSummary->text().trimmed(), 0));
    v.Discount = EditDiscount->text();
    // currentIndex is -1 when a combo box has no selection; that is stored as 0, the same as the
    // blank item.
    v.MdlpContractType = qMax(0, EditMDLP_CONTRACT_TYPE->currentIndex());
    v.MdlpSourceType = qMax(0, EditMDLP_SOURCE_TYPE->currentIndex());
    return v;
}

void TEditContractBaseForm::Show(const TContractValues& V)
{
    // Kept outside the controls, because the user never sees it but Values must return it.
    FStamp = V.Stamp;
    SetDateIn(EditDateDoc, V.DateDoc);
    EditNumberDoc->setText(V.NumberDoc);
    SetDateIn(EditDateStart, V.DateStart);
    SetDateIn(EditDateEnd, V.DateEnd);
    EditDaysEnd->setText(IntText(V.DaysEnd));
    EditSummary->setText(MoneyText(V.Summary));
    EditDiscount->setText(V.Discount);
    EditComments->setPlainText(V.Comments);
    SetIdIn(FStorage, V.IdStorage);
    SetIDORGAccount(V.IdOrgsAccounts);
    SetIDOrgAccountStorage(V.IdOrgsAccountsStorage);
    // Must come after EditDateDoc. In the client editor a change of that date recalculates this
    // field: with a default of 10 days, setting 01.03 writes 11.03 here. The stored deadline, say
    // 20.03, then replaces it.
    SetDateIn(EditPayDeadline, V.PayDeadline);
    SetMdlpIn(EditMDLP_CONTRACT_TYPE, V.MdlpContractType, "Установка EDITMDLP_CONTRACT_TYPE");
    SetMdlpIn(EditMDLP_SOURCE_TYPE, V.MdlpSourceType, "Установка EDITMDLP_SOURCE_TYPE");
    EditID_PUBLIC->setText(V.IdPublic);
    EditID_PUBLIC1->setText(V.IdPublic1);
}

// ---- the client contract

TEditContractOutForm::TEditContractOutForm(QWidget* Parent) : TEditContractBaseForm(Parent, false)
{
    setObjectName(QStringLiteral("TEditContractOutForm"));
    // Choosing another client brings in that client's manager. OpenContract suppresses this while
    // it sets the client itself.
    FOrg->OnSetID = [this](TznRefElement*) { ClientChanged(); };
    // "+№" beside the number, "=" beside the start.
    BtnAddNum = new QPushButton(QStringLiteral("+№"), this);
    BtnAddNum->setObjectName(QStringLiteral("BtnAddNum"));
    BtnAddNum->setToolTip(QStringLiteral("Сгенерировать номер для договора"));
    // With auto-default on, a dialog's push button takes over the default role while it has the
    // focus. Turned off, Enter still goes to the accept button.
    BtnAddNum->setAutoDefault(false);
    Button1 = new QPushButton(QStringLiteral("="), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setToolTip(QStringLiteral("Выставить начало действия равным дате договора"));
    Button1->setAutoDefault(false);
    connect(BtnAddNum, &QPushButton::clicked, this, &TEditContractOutForm::BtnAddNumClick);
    connect(Button1, &QPushButton::clicked, this, &TEditContractOutForm::Button1Click);
    // The number's and the start's rows get their buttons.
    for (auto [edit, button] : {std::pair<QWidget*, QPushButton*>{EditNumberDoc, BtnAddNum}, {EditDateStart, Button1}}) {
        int row = -1;
        QFormLayout::ItemRole role;
        FForm->getWidgetPosition(edit, &row, &role);
        QLabel* label = qobject_cast<QLabel*>(FForm->labelForField(edit));
        // The caption is copied before the row is taken apart, since the label is deleted and
        // insertRow creates a new one from this text.
        const QString caption = label ? label->text() : QString();
        // takeRow, unlike removeRow, leaves the widgets alive, so the same editor can go into the
        // new row together with its button.
        FForm->takeRow(row);
        delete label;
        auto* h = new QHBoxLayout;
        h->addWidget(edit, 1);
        h->addWidget(button);
        FForm->insertRow(row, caption, h);
    }
    // Hours, type, manager and visits after the sums.
    StartTime.Create(this, QString(), "CheckStartTime", "EditStartTime");
    EndTime.Create(this, QString(), "CheckEndTime", "EditEndTime");
    auto* hours = new QHBoxLayout;
    hours->addWidget(StartTime.Check);
    hours->addWidget(StartTime.Edit, 1);
    hours->addWidget(new QLabel(QStringLiteral("..."), this));
    hours->addWidget(EndTime.Check);
    hours->addWidget(EndTime.Edit, 1);
    int at = -1;
    QFormLayout::ItemRole role;
    // The three new rows follow the discount one after another. It stands in row 7, counted from
    // 0, so the hours get 8, the contract type 9 and the manager 10, and the storage moves down to
    // 11.
    FForm->getWidgetPosition(EditDiscount, &at, &role);
    FForm->insertRow(++at, QStringLiteral("почасовая активность"), hours);
    EditContractType = new TznComboEdit(this);
    EditContractType->setObjectName(QStringLiteral("EditContractType"));
    FType = InitComboEdit(EditContractType, &Tk5RefElementOutOrgsContractTypes::staticMetaObject);
    FType->OnSetID = [this](TznRefElement*) { ContractTypeChanged(); };
    FForm->insertRow(++at, QStringLiteral("тип договора"), EditContractType);
    EditManager = new TznComboEdit(this);
    EditManager->setObjectName(QStringLiteral("EditManager"));
    FManager = InitComboEdit(EditManager, &tk5RefElementManagers::staticMetaObject);
    FForm->insertRow(++at, QStringLiteral("Менеджер:"), EditManager);
    // The position is asked for again because the rows inserted above have moved the deadline,
    // from 9 to 12; the visits then get row 13.
    FForm->getWidgetPosition(EditPayDeadline, &at, &role);
    EditVisitorsCount = LineEdit(this, "EditVisitorsCount", new QIntValidator(0, 1000000, nullptr));
    FForm->insertRow(++at, QStringLiteral("- ограничение на количество визитов на срок действия  договора"), EditVisitorsCount);
    // The base constructor has already put in today's date, before this connection exists. A new
    // contract thus starts with an empty payment deadline, which is filled once the date changes.
    connect(EditDateDoc, &QDateEdit::dateChanged, this, [this] { EditDateDocChange(); });
}

void TEditContractOutForm::ClientChanged()
{
    if (FDisableOrgSetID || !DM()) return;
    const int64_t org = IdIn(FOrg);
    // Clearing the client leaves the manager as it is. A chosen client without a manager, however,
    // clears the manager below.
    if (org == 0) return;
    const Variant m = DM()->Statements().QueryValue(QStringLiteral("select id_manager from orgs where id = :id"), {Variant(org)});
    SetIdIn(FManager, m.IsEmptyOrNull() ? 0 : m.ToInt64());
}

void TEditContractOutForm::ContractTypeChanged()
{
    // The flag is raised while Show selects the type of a stored contract. Otherwise the type's
    // defaults would replace the contract's own values.
    if (FDisableContractTypeSetID || !DM()) return;
    TContractTypeDefaults d;
    // When no defaults can be read, the fields keep what they hold. Otherwise they are
    // overwritten, including earlier input, and a default of 0 empties its field.
    if (!ReadContractTypeDefaults(DM()->Statements(), IdIn(FType), d)) return;
    EditDaysEnd->setText(IntText(d.Days));
    EditSummary->setText(MoneyText(d.Summary));
    EditVisitorsCount->setText(IntText(d.VisitorsCount));
    StartTime.Show(d.HasTimeStart ? TimeOfDayValue(d.TimeStart) : Variant::Null());
    EndTime.Show(d.HasTimeEnd ? TimeOfDayValue(d.TimeEnd) : Variant::Null());
}

void TEditContractOutForm::EditDateDocChange()
{
    if (!DM() || !DM()->Ini()) return;
    const int days = DM()->Ini()->OutOrgsContractsDefaultDaysPayDeadline();
    const QDate d = ClubGuiDateIn(EditDateDoc);
    // A setting of -1 turns the automatic deadline off, while 0 gives the contract date itself.
    // With 10 days, 15.01 gives 25.01. An empty contract date leaves the deadline untouched.
    if (days != -1 && d.isValid()) SetDateIn(EditPayDeadline, d.addDays(days));
}

// Both edits use the same minimum date for "none", so an empty contract date is copied as an empty
// start.
void TEditContractOutForm::Button1Click() { EditDateStart->setDate(EditDateDoc->date()); }

void TEditContractOutForm::BtnAddNumClick()
{
    try {
        TNewDocNumberRequest r;
        r.Type = dtContractOut;
        r.ShowWait = true;
        r.FieldName = QStringLiteral("NUMBER_DOC");
        r.DateDoc = QDateToDateTime(QDate::currentDate());
        // The new number only goes into the field and reaches the contract when it is saved. If
        // the numbering throws, setText is not reached and the old number stays.
        EditNumberDoc->setText(GetNewDocNumber(DM()->UIBDB(), nullptr, DM()->Ini(), r));
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

TContractValues TEditContractOutForm::Values() const
{
    TContractValues v = TEditContractBaseForm::Values();
    // The time is read whether or not its box is ticked; the flag tells whether it counts.
    v.HasTimeStart = StartTime.Check->isChecked();
    v.TimeStart = StartTime.Edit->time();
    v.HasTimeEnd = EndTime.Check->isChecked();
    v.TimeEnd = EndTime.Edit->time();
    v.IdContractType = IdIn(FType);
    v.IdManager = IdIn(FManager);
    v.VisitorsCount = EditVisitorsCount->text().trimmed().toInt();
    return v;
}

void TEditContractOutForm::Show(const TContractValues& V)
{
    TEditContractBaseForm::Show(V);
    EditVisitorsCount->setText(IntText(V.VisitorsCount));
    // The contract's own manager is shown, which may differ from the one now stored for the
    // client.
    SetIdIn(FManager, V.IdManager);
    StartTime.Show(V.HasTimeStart ? TimeOfDayValue(V.TimeStart) : Variant::Null());
    EndTime.Show(V.HasTimeEnd ? TimeOfDayValue(V.TimeEnd) : Variant::Null());
    // The stored term, sum, visits and hours stay.
    FDisableContractTypeSetID = true;
    SetIdIn(FType, V.IdContractType);
    // Lowered again at once, so that a type picked by the user later does bring its defaults.
    FDisableContractTypeSetID = false;
}

// ---- the supplier contract

TEditContractInForm::TEditContractInForm(QWidget* Parent) : TEditContractBaseForm(Parent, true)
{
    setObjectName(QStringLiteral("TEditContractInForm"));
    EditBonusPercent = new QDoubleSpinBox(this);
    EditBonusPercent->setObjectName(QStringLiteral("EditBonusPercent"));
    EditBonusPercent->setDecimals(1);
    // The default range of a spin box starts at 0, so negative percentages need it widened. Values
    // outside it are clamped, such as 1000 to 999, and Show's value is rounded to one decimal.
    EditBonusPercent->setRange(-999, 999);
    int at = -1;
    QFormLayout::ItemRole role;
    FForm->getWidgetPosition(EditID_PUBLIC1, &at, &role);
    // The row number is passed as at + 1 to land directly below the contract registry number.
    FForm->insertRow(at + 1, QStringLiteral("-бонус (%) для торговли \nтоварами из спецификаций"), EditBonusPercent);
}

TContractValues TEditContractInForm::Values() const
{
    TContractValues v = TEditContractBaseForm::Values();
    v.BonusPercent = EditBonusPercent->value();
    return v;
}

void TEditContractInForm::Show(const TContractValues& V)
{
    TEditContractBaseForm::Show(V);
    EditBonusPercent->setValue(V.BonusPercent);
}

// ---- the procedures

namespace {
// The modal loop both editors share: checks, the save, its error.
int64_t RunContractEditor(TEditContractBaseForm& F, int64_t ContractID, const std::function<QString(const TContractValues&)>& Check,
                          const std::function<int64_t(TContractValues&)>& Save)
{
    int64_t kept = ContractID;  // a retry after an error updates the row saved before
    for (;;) {
        // Cancelling returns 0, also after earlier attempts failed. The same form object is shown
        // on every pass, so the user's entries survive a warning or an error.
        if (!RunEditor(F)) return 0;
        TContractValues v = F.Values();
        // Values knows nothing of the ID, so it is put in on each pass; 0 marks a contract not yet
        // saved.
        v.ID = kept;
        const QString warning = Check(v);
        if (!warning.isEmpty()) {
            CreateHintW(warning, QStringLiteral(" "));
            // A non-empty text from Check blocks the save and shows the editor again.
            continue;
        }
        try {
            const int64_t id = Save(v);
            kept = v.ID;
            return id;
        } catch (const Exception& e) {
            // Save takes v by reference and may set its ID before it throws. If a new contract got
            // ID 57 that way, the next pass carries 57 instead of 0 and does not create a second
            // row.
            kept = v.ID;
            CreateHintE(e.Message(), QStringLiteral("Ошибка"));
        }
    }
}

template <class Form>
void OpenContract(Form& F, int64_t ClientID, bool AllowChange, int64_t ContractID,
                  bool (*Load)(TStatements&, int64_t, TContractValues&))
{
    // Without a given counterparty the list stays enabled and AllowChange has no effect.
    if (ClientID != 0) {
        // This has to be a compile-time test, because the flag exists only in the client editor
        // and a plain if would not compile for the supplier one. It keeps the preset client from
        // changing the manager.
        if constexpr (std::is_same_v<Form, TEditContractOutForm>) F.FDisableOrgSetID = true;
        if (TznRefElement* org = GetElement(F.EditOrg)) org->SetID(QString::number(ClientID));
        if constexpr (std::is_same_v<Form, TEditContractOutForm>) F.FDisableOrgSetID = false;
        F.EditOrg->setEnabled(AllowChange);
    }
    TContractValues v;
    if (ContractID != 0 && Load(DM()->Statements(), ContractID, v)) {
        F.Show(v);
        // This tests the date as stored, while BtnOkClick tests the date as edited. A contract
        // whose stored date is refused can be viewed but not accepted, even if the user enters
        // another date.
        if (v.DateDoc.isValid()) F.BtnOk->setEnabled(TDMLookups(DM()).CheckMinDateDocsEdit(true, QDateToDateTime(v.DateDoc)));
    }
    QApplication::processEvents();
}
}  // namespace

int64_t EditContractOut(bool AllowClientChange, int64_t ClientID, int64_t ContractID)
{
    TEditContractOutForm f(QApplication::activeWindow());
    OpenContract(f, ClientID, AllowClientChange, ContractID, &LoadContractOut);
    // The captured-nothing lambda adapts SaveContractOut to the loop's signature and passes v on
    // by reference, so that an ID set during the save gets back to the loop.
    const int64_t id = RunContractEditor(f, ContractID, &CheckContractOut,
                                         [](TContractValues& v) { return SaveContractOut(DM()->Statements(), v); });
    // The reminders are planned after the contract's commit; their failure
    // never undoes it.
    if (id != 0) CreateContractOutContacts(DM()->Statements(), *DM()->Ini(), id);
    return id;
}

int64_t EditContractIn(bool AllowSupplierChange, int64_t SupplierID, int64_t ContractID)
{
    TEditContractInForm f(QApplication::activeWindow());
    OpenContract(f, SupplierID, AllowSupplierChange, ContractID, &LoadContractIn);
    // Runs the same loop with the supplier's check and save, and plans no reminders afterwards.
    return RunContractEditor(f, ContractID, &CheckContractIn,
                             [](TContractValues& v) { return SaveContractIn(DM()->Statements(), v); });
}

void RegisterContractEditForms()
{
    static const TRightRow rights[] = {
        {"CONTRACTS:OUT:EDIT", "Договоры с покупателями", "Создание и изменение договоров с покупателями"},
        {"CONTRACTS:IN:EDIT", "Договоры с поставщиками", "Создание и изменение договоров с поставщиками"},
    };
    RegisterRightRows(rights);
    // The zeros mean no preset supplier and no stored contract, so the window opens for a new one
    // with the supplier free to choose. The right's key must match the row registered above.
    RegisterMenuOperation(QStringLiteral("ActionNewContractIn"), [](TMenuOperationCall&) { EditContractIn(true, 0, 0); },
                          QStringLiteral("CONTRACTS:IN:EDIT"), QStringLiteral("Новый договор с поставщиком"));
}
