#pragma once
// Closing an inventory into invoices: every shortage of the sheet becomes a
// row of one outgoing invoice (the write-off), every surplus a row of one
// incoming invoice, each with the marks whose count differs the same way;
// both are written through the invoices' own save code in one transaction
// with the inventory's status and links, on an attachment of its own.
#include "core/Rational.h"
#include "core/Wait.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class TOutInvoiceDocument;

struct TInventoryClosing {
    int64_t InventoryID = 0;
    // The header's change stamp as the window read it (0: not checked): a
    // save elsewhere since refuses the closing (datamodule/DocStamp.h).
    int64_t Stamp = 0;
    bool CheckOut = true, CheckIn = true;
    int64_t DocReasonOut = 0, DocReasonIn = 0;
    // The invoices made (0: none).
    int64_t IDOutInvoice = 0, IDInInvoice = 0;
    // Marks whose count differs on rows without a quantity difference: they
    // go into neither invoice.
    QStringList UnplacedMarks;
};

// The question about invoices made by an earlier closing ("" when none).
QString InventoryEarlierInvoicesQuestion(const TInventoryClosing& C);

class TInventoryCloser {
public:
    explicit TInventoryCloser(TInventoryClosing& C);
    ~TInventoryCloser();
    // On the main thread: reads the sheet and builds and checks the outgoing
    // invoice. The refusal's text, "" when the closing may go on.
    QString Prepare();
    // On a worker: builds and checks the incoming invoice on an attachment of
    // its own, then writes the status, both invoices and the links in one
    // transaction. Raises the refusal or the error; nothing is stored then.
    void Run(const std::shared_ptr<TWaitHandle>& Wait);
    // On the main thread after Run: the stored balances of both invoices.
    void Finish();

    struct Row;
    struct Mark;

private:
    TInventoryClosing& C;
    std::vector<Row> FRows;
    std::unique_ptr<TOutInvoiceDocument> FOut;
    int64_t FStorage = 0;
    QString FWhat;  // what names the inventory in a refusal
};
