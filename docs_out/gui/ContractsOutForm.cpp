/*
 * Shows the buyers' contract dialog over the active window and returns the chosen key.
 */
#include "docs_out/gui/ContractsOutForm.h"

#include <QApplication>

int64_t SelectContractOut(bool OrgEditable, int64_t ContractID, int64_t OrgID)
{
    TGetContractsOutForm dlg(QApplication::activeWindow());
    return ExecContractsForm(dlg, OrgEditable, ContractID, OrgID);
}
