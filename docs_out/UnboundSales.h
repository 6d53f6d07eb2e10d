#pragma once
// The check of unbound sales: outgoing rows that write off no batch (their
// id_in_invoices_rows is null), the statement that lists them and the
// binding of such a row to a batch, splitting it when the batch holds less.
#include "core/Rational.h"
#include "docs_out/OutInvoicesListQuery.h"

#include <QDate>
#include <QString>

class TFbDatabase;

struct TUnboundSalesFilter {
    int64_t IDStorage = 0;
    QString StorageText;  // a part of the storage name when no storage is picked
    QString ReasonsTree;  // the reasons tree's condition on i.id_doc_reasons, empty for none
    QDate MinDate, MaxDate;
    QMap<QString, QList<qint64>> IDArr;
};

TOutInvoicesListSQL BuildUnboundSalesSQL(const TUnboundSalesFilter& F);

// What a binding does with a row of Need units and a batch holding Balance.
struct TBindPlan {
    TRational Need, Balance, Share;
    bool Ask = false;  // a shortage: "Привязать целиком!", "Разделить" or "Отмена"
};
// Need and Balance are taken as zero when negative; without a shortage the
// part is the whole need.
TBindPlan PlanBinding(const TRational& Quantity, const TRational& Balance);
// The question of a shortage.
QString BindingQuestion(const TBindPlan& Plan);

// Binds the outgoing row to the batch's incoming row in one write
// transaction: the document goes to status 2 and back to 1; with Share below
// Need the row keeps Share and a copy holding the rest is added unbound, both
// rows' sums recounted from price × quantity. A batch made from this very
// row is refused. Returns the error text (empty when bound); on an error
// nothing changes.
QString BindOutRow(TFbDatabase* DB, int64_t RowID, int64_t BatchRowID, const TRational& Need, const TRational& Share);
