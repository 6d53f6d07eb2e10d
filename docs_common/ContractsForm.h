#pragma once
// The choice of a contract with a counterparty: "Договоры с поставщиками"
// (in_orgs_contracts) for incoming documents, "Договоры с покупателями"
// (out_orgs_contracts) for outgoing ones. The contracts of one organisation
// (or of all when none is picked), newest first; "Выбрать" returns the
// current contract, "Без выбора" none.
#include "core/ClientDataSet.h"

#include <QDialog>
#include <functional>

class QPushButton;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TGetContractsForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetContractsForm(bool Incoming, QWidget* Parent = nullptr);
    bool Incoming() const { return m_incoming; }
    // Reads the list for the organisation (0: every counterparty's contracts).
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
    bool m_incoming;
    TznRefElement* FOrgRef = nullptr;
    bool FLoading = false;
};

// "Договоры с поставщиками".
class TGetContractsInForm : public TGetContractsForm {
    Q_OBJECT
public:
    explicit TGetContractsInForm(QWidget* Parent = nullptr) : TGetContractsForm(true, Parent) {}
};

// Shows the dialog for the organisation with the contract current: the
// chosen contract's key; 0 for "Без выбора"; ContractID on cancel. Show runs
// the shown dialog in place of exec() (tests).
int64_t ExecContractsForm(TGetContractsForm& Dialog, bool OrgEditable, int64_t ContractID, int64_t OrgID,
                          const std::function<void(TGetContractsForm&)>& Show = {});
// The supplier contracts' dialog.
int64_t SelectContractIn(bool EnableOrg, int64_t IDOrg, int64_t IDContract,
                         const std::function<void(TGetContractsForm&)>& Show = {});
