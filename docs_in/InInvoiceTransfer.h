#pragma once
// Passing the goods of a saved incoming invoice straight on: into an
// outgoing invoice (a row per incoming row, with its marks) or into a till
// receipt (a row per row without marks, a row of one unit per mark). Marks
// pass only while they are ready to be sold; a row with too few of them
// gets a warning. The target is reached through ITransferTarget, which the
// window fills from the partner window.
#include "core/Currency.h"
#include "core/Rational.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TInInvoiceDoc;

// Which rows pass, and how much of each.
enum TTransferRows {
    trAll = 0,      // "Весь товар": every row, its quantity
    trColumn = 1,   // "По колонке \"Отписать в расход\"": rows with QUANTITY_RS, that quantity
    trBalance = 2,  // "Товар с ненулевым остатком": rows with a batch balance, that balance
};

struct TTransferRow {
    int64_t IDInInvoicesRows = 0;
    int64_t IDGoods = 0;
    int64_t IDCards = 0;
    TRational Quantity{0};
    Currency Price;  // the sale price to 2 decimals
    int NDS = 0;
    int PlaceCap = 0, PlaceCap1 = 0;
    QString MarkBarcode, MarkSGTIN;  // a receipt row of one mark
};

class ITransferTarget {
public:
    virtual ~ITransferTarget() = default;
    // A till receipt (marked goods pass one unit per mark), else an outgoing invoice.
    virtual bool IsReceipt() const = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void AddRow(const TTransferRow& Row) = 0;
    // A mark of the row added last (outgoing invoices).
    virtual void AddMark(const QString& Barcode, const QString& SGTIN, const QString& BoxNumber) = 0;
};

struct TTransferResult {
    int Rows = 0;
    int Marks = 0;
    QStringList Warnings;
};

// Whether a mark of the incoming row can still be sold; by default the data
// module's mark status (the first code it has decides).
using TMarkAvailable = std::function<bool(int64_t RowID, const QString& Barcode, const QString& SGTIN, const QString& Box)>;

// Passes the rows of Doc by the choice. Raises on a changed invoice ("Перед
// выполнением данной операции накладная должна быть сохранена").
TTransferResult TransferInInvoiceRows(TInInvoiceDoc& Doc, TTransferRows Choice, ITransferTarget& Target,
                                      TMarkAvailable Available = {});
