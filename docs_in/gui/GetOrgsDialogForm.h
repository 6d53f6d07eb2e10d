#pragma once
// "Укажите контрагентов:": the sender, the receiving storage and the reason
// of an incoming invoice generated from an outgoing one.
#include <QDialog>
#include <QString>
#include <functional>

class QComboBox;
class TznComboEdit;
class TznRefElement;

// Why the choice cannot be taken (empty when it can): a reason is needed, it
// may not be an internal movement, and the receiver is the storage of the
// incoming invoice.
QString OrgsForIncomeRefusal(int64_t Receiver, int64_t Reason, bool ReasonIsTransfer);

class TGetOrgsDialogForm : public QDialog {
public:
    explicit TGetOrgsDialogForm(QWidget* Parent = nullptr);
    void SetIDs(int64_t Sender, int64_t Receiver, int64_t Reason);
    int64_t Sender() const;
    int64_t Receiver() const;
    int64_t Reason() const;
    // OK: takes the choice unless refused (the refusal is shown as a warning).
    void accept() override;
    // Whether a reason is an internal movement (the data module's lookup unless set).
    std::function<bool(int64_t Reason)> IsTransfer;

    TznComboEdit *EditSender = nullptr, *EditReceiver = nullptr;
    QComboBox* EditDocReason = nullptr;

private:
    TznRefElement *FSender = nullptr, *FReceiver = nullptr;
};

// The modal dialog preset with the three keys; true and the chosen keys on OK.
bool GetOrgsForIncomeDialog(int64_t& Sender, int64_t& Receiver, int64_t& Reason, QWidget* Parent = nullptr);
