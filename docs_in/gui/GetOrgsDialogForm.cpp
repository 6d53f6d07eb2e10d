/*
 * Asks for the sender, the receiving storage and the reason of an incoming invoice, and does not
 * close with OK until they pass a check. GetOrgsForIncomeDialog presets the controls through
 * SetIDs, runs the dialog and reads the values back. The rules are in OrgsForIncomeRefusal, which
 * works on plain values and needs no window; the overridden accept feeds it and shows its answer.
 * An ID of 0 means "not chosen" throughout.
 */
#include "docs_in/gui/GetOrgsDialogForm.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Statements.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>

// Returns the first refusal that applies, or an empty string when the values are acceptable. With
// both reason and receiver 0 the user hears about the reason first. The sender is not checked, so
// it may stay 0.
QString OrgsForIncomeRefusal(int64_t Receiver, int64_t Reason, bool ReasonIsTransfer)
{
    if (Reason == 0) return QStringLiteral("Необходимо указать основание в накладной");
    if (ReasonIsTransfer) return QStringLiteral("Нельзя выбирать внутренние перемещения");
    if (Receiver == 0) return QStringLiteral("Необходимо указать получателя накладной, это будет склад прихода");
    return QString();
}

TGetOrgsDialogForm::TGetOrgsDialogForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("GetOrgsDialogForm"));
    setWindowTitle(QStringLiteral("Укажите контрагентов:"));
    resize(480, 150);
    auto* f = new QFormLayout(this);
    EditSender = new TznComboEdit(this);
    EditSender->setObjectName(QStringLiteral("EditSender"));
    FSender = InitComboEdit(EditSender, &tk5RefElementOrgs::staticMetaObject, QString());
    EditReceiver = new TznComboEdit(this);
    EditReceiver->setObjectName(QStringLiteral("EditReceiver"));
    FReceiver = InitComboEdit(EditReceiver, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    EditDocReason = new QComboBox(this);
    EditDocReason->setObjectName(QStringLiteral("EditDocReason"));
    // The blank entry with 0 comes first, so index 0 stands for no reason. Without a data module
    // it is the only entry, and accept then refuses.
    EditDocReason->addItem(QString(), QVariant::fromValue<qlonglong>(0));
    if (DM()) {
        TClientDataSet reasons;
        DM()->Statements().ReadQuery(&reasons, QStringLiteral("select id, name from doc_reasons order by name"));
        for (reasons.First(); !reasons.Eof(); reasons.Next())
            EditDocReason->addItem(reasons.Fields(1)->AsString(), QVariant::fromValue<qlonglong>(reasons.Fields(0)->AsLargeInt()));
    }
    f->addRow(QStringLiteral("Отправитель:"), EditSender);
    f->addRow(QStringLiteral("Склад прихода:"), EditReceiver);
    f->addRow(QStringLiteral("Основание:"), EditDocReason);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so this connection reaches the override below and its check.
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    f->addRow(bb);
    IsTransfer = [](int64_t Reason) { return DM() && TDMLookups(DM()).IsTransfer(Reason); };
}

void TGetOrgsDialogForm::SetIDs(int64_t Sender, int64_t Receiver, int64_t Reason)
{
    for (auto [ref, edit, id] : {std::tuple{FSender, EditSender, Sender}, std::tuple{FReceiver, EditReceiver, Receiver}}) {
        if (id != 0) ref->SetIDInt(id);
        else ref->SetID(QString());
        // The element holds the ID and the edit shows text, so the text is refreshed after each
        // change of the ID.
        UpdateComboEditText(edit);
    }
    const int i = EditDocReason->findData(QVariant::fromValue<qlonglong>(Reason));
    // A reason that is not in the list falls back to the blank entry, so the user has to choose
    // one before OK works.
    EditDocReason->setCurrentIndex(i < 0 ? 0 : i);
}

int64_t TGetOrgsDialogForm::Sender() const { return FSender->IDInt(); }
int64_t TGetOrgsDialogForm::Receiver() const { return FReceiver->IDInt(); }
int64_t TGetOrgsDialogForm::Reason() const { return EditDocReason->currentData().toLongLong(); }

void TGetOrgsDialogForm::accept()
{
    const int64_t reason = Reason();
    // The transfer lookup runs only for a chosen reason and only if a handler is set; otherwise
    // the reason counts as no transfer.
    const QString refusal = OrgsForIncomeRefusal(Receiver(), reason, reason != 0 && IsTransfer && IsTransfer(reason));
    if (!refusal.isEmpty()) {
        CreateHintW(refusal, QStringLiteral("Генерация приходной накладной"));
        return;
    }
    QDialog::accept();
}

// The arguments are both presets and results. They are overwritten only after acceptance, so on a
// cancel the caller keeps its own values.
bool GetOrgsForIncomeDialog(int64_t& Sender, int64_t& Receiver, int64_t& Reason, QWidget* Parent)
{
    TGetOrgsDialogForm dlg(Parent);
    dlg.SetIDs(Sender, Receiver, Reason);
    if (dlg.exec() != QDialog::Accepted) return false;
    Sender = dlg.Sender();
    Receiver = dlg.Receiver();
    Reason = dlg.Reason();
    return true;
}
