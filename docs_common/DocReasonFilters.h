#pragma once
// The counterparty a document reason allows, by the reason's invoice_type:
// 1 the own storages ("FilterIsStorage"), 2 the buyers ("FilterIsOutOrgs"),
// any other the suppliers ("FilterIsInOrgs") - a filter action of the
// organisations directory.
#include <QString>

inline QString CounterpartyFilterForInvoiceType(int InvoiceType)
{
    switch (InvoiceType) {
        case 1: return QStringLiteral("FilterIsStorage");
        case 2: return QStringLiteral("FilterIsOutOrgs");
        default: return QStringLiteral("FilterIsInOrgs");
    }
}
