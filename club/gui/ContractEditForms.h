#pragma once
// The editors of a client contract ("Редактор договора" with the client, its
// manager, the contract type, hours and visits) and of a supplier contract
// (with the bonus for goods of its lists). Each is a procedure that shows
// its modal window until it is cancelled or a save succeeds and returns the
// saved contract's ID (0 when cancelled).
#include "club/gui/TimeCheckEdits.h"

#include <QDialog>
#include <functional>

struct TContractValues;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QFormLayout;
class TznComboEdit;
class TznRefElement;

// What both editors share: the contract's date, number, term, sums, our
// storage, both default accounts, the MDLP lists and the state contract.
class TEditContractBaseForm : public QDialog {
    Q_OBJECT
public:
    TEditContractBaseForm(QWidget* Parent, bool IsIn);
    int64_t IDORGAccount() const { return FIDOrgAccount; }
    void SetIDORGAccount(int64_t Value);
    int64_t IDOrgAccountStorage() const { return FIDOrgAccountStorage; }
    void SetIDOrgAccountStorage(int64_t Value);
    // The window's values, and the window filled from them.
    virtual TContractValues Values() const;
    virtual void Show(const TContractValues& V);
    void EditShetAccountsButtonClick();
    void EditShetAccountsStorageButtonClick();
    void BtnOkClick();

    TznComboEdit *EditOrg = nullptr, *EditStorage = nullptr;
    QDateEdit *EditDateDoc = nullptr, *EditDateStart = nullptr, *EditDateEnd = nullptr, *EditPayDeadline = nullptr;
    QLineEdit *EditNumberDoc = nullptr, *EditDaysEnd = nullptr, *EditSummary = nullptr, *EditDiscount = nullptr;
    QLineEdit *EditID_PUBLIC = nullptr, *EditID_PUBLIC1 = nullptr, *EditShetAccounts = nullptr, *EditShetAccountsStorage = nullptr;
    QComboBox *EditMDLP_CONTRACT_TYPE = nullptr, *EditMDLP_SOURCE_TYPE = nullptr;
    QPlainTextEdit* EditComments = nullptr;
    QPushButton *BtnOk = nullptr, *BtnCancel = nullptr;

protected:
    QFormLayout* FForm = nullptr;
    TznRefElement *FOrg = nullptr, *FStorage = nullptr;

private:
    QString AccountText(int64_t ID) const;
    int64_t FIDOrgAccount = 0, FIDOrgAccountStorage = 0;
    int64_t FStamp = 0;  // the change stamp of the contract shown, as read
};

class TEditContractOutForm : public TEditContractBaseForm {
    Q_OBJECT
public:
    explicit TEditContractOutForm(QWidget* Parent = nullptr);
    TContractValues Values() const override;
    void Show(const TContractValues& V) override;
    void BtnAddNumClick();
    void Button1Click();
    void EditDateDocChange();

    TznComboEdit *EditContractType = nullptr, *EditManager = nullptr;
    QLineEdit* EditVisitorsCount = nullptr;
    TTimeCheckEdit StartTime, EndTime;
    QPushButton *BtnAddNum = nullptr, *Button1 = nullptr;
    bool FDisableContractTypeSetID = false, FDisableOrgSetID = false;

private:
    void ClientChanged();
    void ContractTypeChanged();
    TznRefElement *FType = nullptr, *FManager = nullptr;
};

class TEditContractInForm : public TEditContractBaseForm {
    Q_OBJECT
public:
    explicit TEditContractInForm(QWidget* Parent = nullptr);
    TContractValues Values() const override;
    void Show(const TContractValues& V) override;
    QDoubleSpinBox* EditBonusPercent = nullptr;
};

// How the editors are shown: exec() unless a test replaces it (true for "Принять").
void SetContractEditorRunner(std::function<bool(TEditContractBaseForm& Form)> Runner);

int64_t EditContractOut(bool AllowClientChange, int64_t ClientID, int64_t ContractID);
int64_t EditContractIn(bool AllowSupplierChange, int64_t SupplierID, int64_t ContractID);

// The menu commands of a new client and a new supplier contract.
void RegisterContractEditForms();
