/*
 * Shows a modal dialog for adding or editing one payment, incoming or outgoing, and saves the
 * result. EditInPay and EditOutPay both go through EditPay, which fills a TEditPayForm, runs it,
 * checks what Values returns and hands that to SavePayment, reopening the same window until the
 * payment is saved or the user cancels. For incoming payments the dialog can also open a
 * TPayDocForm that spreads the sum over documents; once accepted, it is kept in thPayForm and its
 * changes are written while the payment is saved. The three file-level hooks replace the modal
 * windows and the question, so the flow can run without a user.
 */
#include "club/gui/PaymentEditForms.h"

#include "club/PayDoc.h"
#include "club/PaymentEdit.h"
#include "club/gui/PayDocForm.h"
#include "club/ClubRefElements.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/ModuleKind.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Numbering.h"
#include "datamodule/Statements.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "core/gui/ProgramLocale.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {
// An empty hook means the real behaviour: Run and BtnInvoiceClick call exec, AskExcess calls
// GetConfirm. A hook stays installed for later calls until its setter is given another function,
// and an empty one restores the dialogs.
std::function<bool(TEditPayForm&)> g_runner;
std::function<bool(const QString&)> g_askExcess;
std::function<bool(TPayDocForm&)> g_payDocRunner;
bool Run(TEditPayForm& F) { return g_runner ? g_runner(F) : F.exec() == QDialog::Accepted; }
bool AskExcess(const QString& Q) { return g_askExcess ? g_askExcess(Q) : GetConfirm(Q) == 1; }
}  // namespace

void SetPaymentEditorRunner(std::function<bool(TEditPayForm&)> Runner) { g_runner = std::move(Runner); }
void SetPayDocRunner(std::function<bool(TPayDocForm&)> Runner) { g_payDocRunner = std::move(Runner); }
void SetPaymentExcessQuestion(std::function<bool(const QString&)> Ask) { g_askExcess = std::move(Ask); }

// Builds the widgets first and leaves what depends on settings and lookups to the end, so the
// window exists even when those fail. IsIn changes the names and captions here and is kept in
// FIsIn, which later decides the document links and the numbering type.
TEditPayForm::TEditPayForm(QWidget* Parent, bool IsIn) : QDialog(Parent), FIsIn(IsIn)
{
    setObjectName(IsIn ? QStringLiteral("TEditInPayForm") : QStringLiteral("TEditOutPayForm"));
    setWindowTitle(IsIn ? QStringLiteral("Получение средств") : QStringLiteral("Выплата средств"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    EditDate = new QDateEdit(QDate::currentDate(), this);
    EditDate->setObjectName(QStringLiteral("EditDate"));
    EditDate->setCalendarPopup(true);
    EditDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    form->addRow(QStringLiteral("Дата"), EditDate);
    EditSumma = new QDoubleSpinBox(this);
    EditSumma->setObjectName(QStringLiteral("EditSumma"));
    ShowAsMoney(EditSumma);
    // QDoubleSpinBox clamps setValue to its range, and Qt's default range ends at 99.99, so the
    // range has to be wide before a sum is loaded. Negative sums can be entered too.
    EditSumma->setRange(-1e12, 1e12);
    form->addRow(QStringLiteral("Сумма"), EditSumma);
    EditType_Doc = new QComboBox(this);
    EditType_Doc->setObjectName(QStringLiteral("EditType_Doc"));
    form->addRow(QStringLiteral("Вид оплаты"), EditType_Doc);
    EditOrg = new TznComboEdit(this);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    form->addRow(QStringLiteral("Контрагент"), EditOrg);
    EditStorage = new TznComboEdit(this);
    EditStorage->setObjectName(QStringLiteral("EditStorage"));
    form->addRow(QStringLiteral("Внутр.предприятие /склад"), EditStorage);
    auto* num = new QHBoxLayout;
    EditNumberDoc = new QLineEdit(this);
    EditNumberDoc->setObjectName(QStringLiteral("EditNumberDoc"));
    num->addWidget(EditNumberDoc, 1);
    BtnAddNum = new QPushButton(QStringLiteral("+№"), this);
    BtnAddNum->setObjectName(QStringLiteral("BtnAddNum"));
    BtnAddNum->setToolTip(QStringLiteral("Сгенерировать номер для договора"));
    num->addWidget(BtnAddNum);
    form->addRow(QStringLiteral("Номер"), num);
    EditComment = new QLineEdit(this);
    EditComment->setObjectName(QStringLiteral("EditComment"));
    form->addRow(QStringLiteral("Комментарий"), EditComment);
    lay->addLayout(form);
    CheckWithoutTovar = new QCheckBox(IsIn ? QStringLiteral("Эта оплата не привязывается к товару или услугам")
                                           : QStringLiteral("Эта оплата не привязывается к товару"),
                                      this);
    CheckWithoutTovar->setObjectName(QStringLiteral("CheckWithoutTovar"));
    CheckWithoutTovar->setToolTip(QStringLiteral("Если выставить данный флажок, то при оплате\r\nсумма не будет сопровождаться оплатой "
                                                 "товаром.\r\nТогда программа при проверках не будет пытаться \r\nпривязать к данной выплате товар."));
    lay->addWidget(CheckWithoutTovar);
    CheckNotAuto = new QCheckBox(QStringLiteral("Сейчас отключить автооплату"), this);
    CheckNotAuto->setObjectName(QStringLiteral("CheckNotAuto"));
    CheckNotAuto->setToolTip(QStringLiteral("Сейчас авто привязка товара к сумме будет отключена, \r\nоднако в последующем программа "
                                            "покажет, что необходимо\r\nпривязать товар к оплате"));
    lay->addWidget(CheckNotAuto);
    auto* buttons = new QHBoxLayout;
    BtnInvoice = new QPushButton(QStringLiteral("Привязка к документам"), this);
    BtnInvoice->setObjectName(QStringLiteral("BtnInvoice"));
    buttons->addWidget(BtnInvoice);
    buttons->addStretch(1);
    BtnOk = new QPushButton(QStringLiteral("Принять"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    lay->addLayout(buttons);
    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnInvoice, &QPushButton::clicked, this, [this] { BtnInvoiceClick(); });
    // The text is replaced only after GetNewDocNumber has returned, so a failure shows a hint and
    // keeps the number already typed. Without a data module the button does nothing.
    connect(BtnAddNum, &QPushButton::clicked, this, [this] {
        if (!DM()) return;
        try {
            TNewDocNumberRequest r;
            r.Type = FIsIn ? dtInPayment : dtOutPayment;
            r.FieldName = QStringLiteral("NUMBER_DOC");
            r.DateDoc = QDateToDateTime(QDate::currentDate());
            EditNumberDoc->setText(GetNewDocNumber(DM()->UIBDB(), nullptr, DM()->Ini(), r));
        } catch (const Exception& e) {
            CreateHintE(e.Message());
        }
    });
    // An exception here skips the remaining steps but not the dialog. The reference elements may
    // then not be set up, which is why the other methods test FOrg and FStorage before using them.
    try {
        if (TAppIniFile* ini = AppIniFile()) {
            QPalette p = CheckWithoutTovar->palette();
            p.setColor(QPalette::WindowText, ToQColor(ini->ColorWithoutTovar()));
            CheckWithoutTovar->setPalette(p);
        }
        if (DM()) EditType_Doc->addItems(PaymentTypeNames(DM()->Statements()));
        // Module kind 5 picks the counterparty from club members; other kinds pick it from
        // organisations narrowed by FilterIsOrgs.
        if (ModuleKind() == 5)
            FOrg = InitComboEdit(EditOrg, &tk5RefElementClubMans::staticMetaObject);
        else
            FOrg = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsOrgs"));
        FStorage = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    EditSumma->setFocus();
}

// Gathers the window into one record for CheckPayment and SavePayment. Id and Stamp pass through
// from the loaded payment, and a missing reference element gives 0. The link to a document is
// filled for incoming payments only.
TPaymentValues TEditPayForm::Values() const
{
    TPaymentValues v;
    v.IsIn = FIsIn;
    v.Id = ThisID;
    v.Stamp = ThisStamp;
    // The type is stored as the position in the list, so the order of PaymentTypeNames is part of
    // the data: the third entry is saved as 2, and SetValues selects it again by that index.
    v.TypeDoc = EditType_Doc->currentIndex();
    v.Date = EditDate->date();
    v.Number = EditNumberDoc->text();
    v.Summary = Currency::FromDouble(EditSumma->value());
    v.Org = FOrg ? FOrg->IDInt() : 0;
    v.Storage = FStorage ? FStorage->IDInt() : 0;
    v.Comments = EditComment->text();
    v.WithoutJoins = CheckWithoutTovar->isChecked();
    v.NotAuto = CheckNotAuto->isChecked();
    if (FIsIn) {
        v.JoinType = ThisTypeDOc;
        v.JoinDoc = ThisDoc;
    }
    return v;
}

// Fills the widgets from a stored payment. It does not touch ThisStamp, the document link or
// CheckNotAuto; EditPay copies the stamp itself right after this call.
void TEditPayForm::SetValues(const TPaymentValues& V)
{
    ThisID = V.Id;
    EditType_Doc->setCurrentIndex(V.TypeDoc);
    EditSumma->setValue(V.Summary.ToDouble());
    if (FOrg) {
        FOrg->SetIDInt(V.Org);
        UpdateComboEditText(EditOrg);
    }
    // An invalid date leaves the current one in place, which is today's in a new window.
    if (V.Date.isValid()) EditDate->setDate(V.Date);
    EditNumberDoc->setText(V.Number);
    if (FStorage) {
        FStorage->SetIDInt(V.Storage);
        UpdateComboEditText(EditStorage);
    }
    EditComment->setText(V.Comments);
    CheckWithoutTovar->setChecked(V.WithoutJoins);
}

// The first click creates the documents window from the current fields; after it has been
// accepted, later clicks reopen the same object with its earlier choices and pass in only the
// current sum.
void TEditPayForm::BtnInvoiceClick()
{
    if (!FIsIn) return;  // outgoing payments are not spread here
    TPayDocForm* f = thPayForm;
    if (!f) {
        f = new TPayDocForm(this);
        f->IsPayIn = true;
        f->OwnedByEditor = true;
        f->IdOrg = FOrg ? FOrg->IDInt() : 0;
        f->ThisID = ThisID;
        f->ThisDOC = ThisDoc;
        f->ThisTypedoc = ThisTypeDOc;
        f->SetSummaFull(EditSumma->value());
        f->Open();
    } else {
        f->SetSummaFull(EditSumma->value());
    }
    const bool accepted = g_payDocRunner ? g_payDocRunner(*f) : f->exec() == QDialog::Accepted;
    if (accepted) {
        // With SaveSummary set, the total spread over the documents replaces the typed sum: 1000
        // typed and 800 spread leaves 800 in the editor.
        if (f->SaveSummary) EditSumma->setValue(f->Model().SummaThis.ToDouble());
        thPayForm = f;
    } else if (f != thPayForm) {
        // Only a window created by this click is deleted on cancel. One accepted earlier stays in
        // thPayForm, because EditPay still needs it when saving.
        delete f;
    }
}

// Presets the counterparty and locks the field. Zero means the caller has none, so the field stays
// editable.
void TEditPayForm::SetOrgFixed(int64_t Org)
{
    if (!FOrg || Org == 0) return;
    FOrg->SetIDInt(Org);
    UpdateComboEditText(EditOrg);
    EditOrg->setEnabled(false);
}

// If the minimum document date check refuses the date, the dialog stays open with its values;
// accept is reached only after the check passes.
void TEditPayForm::BtnOkClick()
{
    if (DM() && !TDMLookups(DM()).CheckMinDateDocsEdit(true, QDateToDateTime(EditDate->date()))) return;
    accept();
}

namespace {
// Returns the id from SavePayment, or 0 on cancel. A nonzero Id loads that payment, and Org,
// JoinType, DocId and Summa are then ignored; they only preset a new one.
int64_t EditPay(QWidget* Parent, bool In, int64_t Org, int64_t Id, int JoinType, int64_t DocId, Currency Summa)
{
    std::unique_ptr<TEditPayForm> f(In ? static_cast<TEditPayForm*>(new TEditInPayForm(Parent))
                                       : static_cast<TEditPayForm*>(new TEditOutPayForm(Parent)));
    f->ThisID = Id;
    if (Id != 0) {
        TPaymentValues v;
        if (ReadPayment(DM()->Statements(), In, Id, v)) {
            f->SetValues(v);
            f->ThisStamp = v.Stamp;
            // A payment whose stored date fails the minimum date check can be looked at, but its
            // OK button is disabled.
            if (!TDMLookups(DM()).CheckMinDateDocsEdit(true, QDateToDateTime(v.Date))) f->BtnOk->setEnabled(false);
        }
    } else {
        f->SetOrgFixed(Org);
        // Values passes the document link on for incoming payments only, so it is preset only for
        // them. Zero arguments keep the form's own defaults.
        if (In) {
            if (JoinType != 0) f->ThisTypeDOc = JoinType;
            if (DocId != 0) f->ThisDoc = DocId;
        }
        if (Summa != Currency()) f->EditSumma->setValue(Summa.ToDouble());
    }
    QApplication::processEvents();
    // Each pass runs the same form object, so a failed check or save brings back everything the
    // user typed. The loop ends only by cancelling or by a successful save.
    for (;;) {
        if (!Run(*f)) return 0;
        TPaymentValues v = f->Values();
        const QString check = CheckPayment(v);
        if (!check.isEmpty()) {
            CreateHintW(check);
            continue;
        }
        try {
            // Stays empty unless a documents window was accepted. The callback takes the payment
            // id as an argument because a new payment has none until it is saved, and it writes
            // through the transaction it is given. The raw pointer is valid here because f
            // outlives the SavePayment call.
            std::function<void(int64_t, TFbTransaction*)> spread;
            if (TPayDocForm* pd = f->thPayForm)
                spread = [pd](int64_t Payment, TFbTransaction* Tr) { pd->Model().SaveChanges(DM()->Statements(), Payment, false, Tr); };
            const int64_t saved =
                SavePayment(DM()->Statements(), v, [](Currency Open) { return AskExcess(ExcessQuestion(Open)); }, spread);
            return saved;
        } catch (const Exception& e) {
            // Nothing of this attempt stays; the window comes back with the values.
            CreateHintE(e.Message());
        }
    }
}
}  // namespace

int64_t EditInPay(QWidget* Parent, int64_t Org, int64_t Id, int JoinType, int64_t DocId, Currency Summa)
{
    return EditPay(Parent, true, Org, Id, JoinType, DocId, Summa);
}

int64_t EditOutPay(QWidget* Parent, int64_t Org, int64_t Id, int JoinType, int64_t DocId, Currency Summa)
{
    return EditPay(Parent, false, Org, Id, JoinType, DocId, Summa);
}
