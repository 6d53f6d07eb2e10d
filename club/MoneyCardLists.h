#pragma once
// The two lists that follow the money card's current row: the payments joined
// to one document and the documents one payment is joined to; their
// statements by the row's kind (parameter ID), without widgets.
#include <QString>

// Payments of a document of card kind Kind (300, 400, 500, 600, 700); any
// other kind gives a statement of no rows.
QString PaymentsOfDocumentStatement(int Kind);
// Documents of a payment of card kind Kind (100-199 outgoing, 200-299
// incoming); any other kind gives a statement of no rows.
QString DocumentsOfPaymentStatement(int Kind);
