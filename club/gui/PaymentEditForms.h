#pragma once
// The payment editors: "Получение средств" (incoming) and "Выплата средств"
// (outgoing), each over one TPaymentValues; EditInPay/EditOutPay show them
// until a save succeeds or the user cancels.

#include <QDialog>
#include <cstdint>
#include <functional>

struct Currency;
struct TPaymentValues;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class TznComboEdit;
class TznRefElement;
class TPayDocForm;

class TEditPayForm : public QDialog {
    Q_OBJECT
public:
    TEditPayForm(QWidget* Parent, bool IsIn);
    bool IsIn() const { return FIsIn; }
    // The window's values and back.
    TPaymentValues Values() const;
    void SetValues(const TPaymentValues& V);
    void SetOrgFixed(int64_t Org);
    // "Принять": closes only when the date lock accepts the date.
    void BtnOkClick();

    QDateEdit* EditDate = nullptr;
    QDoubleSpinBox* EditSumma = nullptr;
    QComboBox* EditType_Doc = nullptr;
    TznComboEdit* EditOrg = nullptr;
    TznComboEdit* EditStorage = nullptr;
    QLineEdit* EditNumberDoc = nullptr;
    QLineEdit* EditComment = nullptr;
    QCheckBox* CheckWithoutTovar = nullptr;
    QCheckBox* CheckNotAuto = nullptr;
    QPushButton *BtnAddNum = nullptr, *BtnInvoice = nullptr, *BtnOk = nullptr, *BtnCancel = nullptr;
    int64_t ThisID = 0;
    int64_t ThisStamp = 0;  // the stored payment's change stamp as read
    int ThisTypeDOc = 0;
    int64_t ThisDoc = 0;
    // The spreading window accepted for this payment (a child of the editor), or none.
    TPayDocForm* thPayForm = nullptr;
    // "Привязка к документам": the incoming payment spread by hand.
    void BtnInvoiceClick();

private:
    bool FIsIn;
    TznRefElement* FOrg = nullptr;
    TznRefElement* FStorage = nullptr;
};

class TEditInPayForm : public TEditPayForm {
    Q_OBJECT
public:
    explicit TEditInPayForm(QWidget* Parent = nullptr) : TEditPayForm(Parent, true) {}
};
class TEditOutPayForm : public TEditPayForm {
    Q_OBJECT
public:
    explicit TEditOutPayForm(QWidget* Parent = nullptr) : TEditPayForm(Parent, false) {}
};

// How the editors are shown: exec() unless a test replaces it (true for "Принять").
void SetPaymentEditorRunner(std::function<bool(TEditPayForm& Form)> Runner);
// How the spreading window is shown from the editor: exec() unless a test
// replaces it (true when accepted).
void SetPayDocRunner(std::function<bool(TPayDocForm& Form)> Runner);
// How the excess question is asked (GetConfirm unless a test replaces it).
void SetPaymentExcessQuestion(std::function<bool(const QString& Question)> Ask);

// Edits payment Id (0: a new one of organisation Org, fixed when not 0, for
// document DocId of join kind JoinType with the proposed amount Summa).
// Returns the saved payment's ID, 0 when cancelled.
int64_t EditInPay(QWidget* Parent, int64_t Org, int64_t Id, int JoinType, int64_t DocId, Currency Summa);
int64_t EditOutPay(QWidget* Parent, int64_t Org, int64_t Id, int JoinType, int64_t DocId, Currency Summa);
