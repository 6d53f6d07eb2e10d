/*
 * Builds two dialogs for a club member's contacts: one edits a contact, the other takes the text
 * for marking it as done. In the editor, Show() copies a TContactValues into the controls and
 * Values() collects a new one from them; neither touches the database. Choosing a member runs
 * OrgChanged(), which reads that member's phones and manager through the data module. The OK
 * button passes a document date check before the dialog closes. The second dialog reports the
 * user's choice through its result code.
 */
#include "club/gui/ContactEditForms.h"

#include "club/ClubRefElements.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Statements.h"
#include "refbooks/gui/ComboEdit.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "club/gui/ClubGuiHelpers.h"
#include "core/gui/Prompts.h"

namespace {

// Makes a reference field owned by Parent; the caller must still pass it to InitComboEdit to bind
// it to a directory.
TznComboEdit* contactEditFormsRefEdit(QWidget* Parent, const char* Name)
{
    auto* e = new TznComboEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->setMinimumWidth(280);
    return e;
}
}  // namespace

TEditContactForm::TEditContactForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditContactForm"));
    setWindowTitle(ClubGuiU("Контакт"));
    auto* form = new QFormLayout;
    EditDateDoc = new QDateEdit(QDate::currentDate(), this);
    EditDateDoc->setObjectName(QStringLiteral("EditDateDoc"));
    EditDateDoc->setCalendarPopup(true);
    SetProgramDateFormat(EditDateDoc);
    TimeDoc.Create(this, ClubGuiU("время"), "CheckTimeDoc", "EditTimeDoc");
    auto* when = new QHBoxLayout;
    when->addWidget(EditDateDoc);
    when->addWidget(TimeDoc.Check);
    when->addWidget(TimeDoc.Edit);
    when->addStretch(1);
    form->addRow(ClubGuiU("дата"), when);
    EditOrg = contactEditFormsRefEdit(this, "EditOrg");
    // The callback ignores the element it is given, as OrgChanged() rereads the ID from FOrg.
    // OrgChanged() also uses EditTelephone and FManager, created further down, so no member may be
    // set before both exist.
    FOrg = InitComboEdit(EditOrg, &tk5RefElementClubMans::staticMetaObject, QString(), [this](TznRefElement*) { OrgChanged(); });
    form->addRow(ClubGuiU("клиент"), EditOrg);
    EditTelephone = new QPlainTextEdit(this);
    EditTelephone->setObjectName(QStringLiteral("EditTelephone"));
    // Read-only because the phones come from the member's record; Values() does not return them.
    EditTelephone->setReadOnly(true);
    EditTelephone->setMaximumHeight(60);
    form->addRow(ClubGuiU("телефоны"), EditTelephone);
    EditManager = contactEditFormsRefEdit(this, "EditManager");
    FManager = InitComboEdit(EditManager, &tk5RefElementManagers::staticMetaObject);
    form->addRow(ClubGuiU("менеджер"), EditManager);
    EditContactType = contactEditFormsRefEdit(this, "EditContactType");
    FContactType = InitComboEdit(EditContactType, &tk5RefElementContactTypes::staticMetaObject);
    form->addRow(ClubGuiU("тип контакта"), EditContactType);
    EditInfo = new QPlainTextEdit(this);
    EditInfo->setObjectName(QStringLiteral("EditInfo"));
    form->addRow(ClubGuiU("информация"), EditInfo);
    CheckCloseOld = new QCheckBox(ClubGuiU("Закрыть старый"), this);
    CheckCloseOld->setObjectName(QStringLiteral("CheckCloseOld"));
    CheckCloseOld->setToolTip(ClubGuiU("Пометить старый контакт как выполненный с пометкой [Перенос]"));
    // Hidden by default. Its state is not part of TContactValues, so a caller that shows the box
    // has to read it separately.
    CheckCloseOld->setVisible(false);
    form->addRow(CheckCloseOld);
    auto* buttons = new QDialogButtonBox(this);
    BtnOk = buttons->addButton(ClubGuiU("Принять"), QDialogButtonBox::AcceptRole);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = buttons->addButton(ClubGuiU("Отмена"), QDialogButtonBox::RejectRole);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    // Goes through BtnOkClick() rather than straight to accept(), so that a refused date keeps the
    // dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { BtnOkClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addWidget(buttons);
    resize(560, 420);
}

TContactValues TEditContactForm::Values() const
{
    TContactValues v;
    v.Date = EditDateDoc->date();
    v.Time = TimeDoc.Value();
    v.IDOrg = FOrg->IDInt();
    v.IDManager = FManager->IDInt();
    v.IDContactType = FContactType->IDInt();
    v.Info = EditInfo->toPlainText();
    return v;
}

void TEditContactForm::Show(const TContactValues& V)
{
    EditDateDoc->setDate(V.Date);
    TimeDoc.Show(V.Time);
    FContactType->SetIDInt(V.IDContactType);
    EditInfo->setPlainText(V.Info);
    // The member goes before the manager, because OrgChanged() can overwrite FManager. With
    // IDManager 5 and IDOrg 7 the next line puts 5 back; with 0 and 7 it leaves the manager alone;
    // with 0 and 0 it sets 0.
    FOrg->SetIDInt(V.IDOrg);
    // The contact's own manager, else the member's.
    if (V.IDManager != 0 || V.IDOrg == 0) FManager->SetIDInt(V.IDManager);
}

void TEditContactForm::OrgChanged()
{
    const int64_t org = FOrg->IDInt();
    if (org == 0 || !DM()) return;
    try {
        const TVariantDynArray r = DM()->Statements().QueryValues(
            QStringLiteral("select id_manager, telephone, telephone_home, telephone_mobile from orgs where id = :id"), {Variant(org)});
        // Guards the indexes 0 to 3 used below when the query gives no full row, such as for an ID
        // not in orgs.
        if (r.size() < 4) return;
        // A member without a manager, null or 0, leaves the manager already chosen in place.
        if (!r[0].IsEmptyOrNull() && r[0].ToInt64() != 0) FManager->SetIDInt(r[0].ToInt64());
        auto text = [](const Variant& V) { return V.IsEmptyOrNull() ? QString() : V.ToString(); };
        // Always three lines in the order general, home, mobile; a missing number leaves its line
        // empty, so a lone mobile stands on the third.
        EditTelephone->setPlainText(text(r[1]) + u'\n' + text(r[2]) + u'\n' + text(r[3]));
    } catch (const Exception& e) {
        // A failed lookup is reported as a hint and goes no further, so the contact can still be
        // edited.
        CreateHintE(e.Message());
    }
}

void TEditContactForm::BtnOkClick()
{
    // The dialog stays open with its input intact when the check returns false. Without a data
    // module the check is skipped.
    if (DM() && !TDMLookups(DM()).CheckMinDateDocsEdit(true, QDateToDateTime(EditDateDoc->date()))) return;
    accept();
}

TEditContactCheckForm::TEditContactCheckForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditContactCheckForm"));
    setWindowTitle(ClubGuiU("Отметка о выполнении контакта"));
    auto* form = new QFormLayout;
    EditInfo = new QPlainTextEdit(this);
    EditInfo->setObjectName(QStringLiteral("EditInfo"));
    form->addRow(ClubGuiU("информация"), EditInfo);
    auto* buttons = new QDialogButtonBox(this);
    BtnOk = buttons->addButton(ClubGuiU("Принять"), QDialogButtonBox::AcceptRole);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = buttons->addButton(ClubGuiU("Отмена"), QDialogButtonBox::RejectRole);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnDelete = buttons->addButton(ClubGuiU("Удалить отметку"), QDialogButtonBox::DestructiveRole);
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    // The buttons are connected one by one because a button with DestructiveRole triggers neither
    // accepted nor rejected of the button box.
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Closes with its own result code, so the caller must compare the result of exec() with
    // kRemoveContactMark and not just test for non-zero.
    connect(BtnDelete, &QPushButton::clicked, this, [this] { done(kRemoveContactMark); });
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addWidget(buttons);
    resize(440, 220);
}
