#pragma once
// "Договоры с покупателями": the contracts with buyers of one organisation
// (or of all when none is picked), newest first; "Выбрать" returns the
// current contract, "Без выбора" none.
#include "docs_common/ContractsForm.h"

class TGetContractsOutForm : public TGetContractsForm {
    Q_OBJECT
public:
    explicit TGetContractsOutForm(QWidget* Parent = nullptr) : TGetContractsForm(false, Parent) {}
};

// The chosen contract's key; 0 for "Без выбора"; ContractID on cancel.
int64_t SelectContractOut(bool OrgEditable, int64_t ContractID, int64_t OrgID);
