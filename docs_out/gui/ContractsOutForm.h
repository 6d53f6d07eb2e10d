#pragma once
// "Договоры с покупателями": the contracts with buyers of one organisation
// (or of all when none is picked), newest first; "Выбрать" returns the
// current contract, "Без выбора" none.
#include "core/ClientDataSet.h"

#include <QDialog>

class QPushButton;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TGetContractsOutForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetContractsOutForm(QWidget* Parent = nullptr);
    // Reads the list for the organisation (0: every buyer's contracts).
    void SetOrg(int64_t OrgID);
    int64_t OrgID() const;
    // Makes the contract current; false when it is not listed.
    bool Locate(int64_t ContractID);
    // The result of the last showing: 1 chosen, 2 "Без выбора", 0 cancelled.
    int Answer = 0;
    int64_t ChosenID = 0;

    TznComboEdit* EditOrg = nullptr;
    TznDBGrid* Grid = nullptr;
    QPushButton *BtnOK = nullptr, *BtnNone = nullptr, *BtnCancel = nullptr;
    TClientDataSet Query;

private:
    void choose();
    TznRefElement* FOrgRef = nullptr;
    bool FLoading = false;
};

// The chosen contract's key; 0 for "Без выбора"; ContractID on cancel.
int64_t SelectContractOut(bool OrgEditable, int64_t ContractID, int64_t OrgID);
