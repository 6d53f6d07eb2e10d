#pragma once
// Codes scanned or typed into an outgoing invoice. A code shorter than 15
// characters is a goods bar code (or a weight bar code, or the internal code
// of a batch card): it writes one unit, or the weight, of a batch off into
// the rows. A longer code is the mark of one item and joins a row's marks,
// checked against the marks already entered and, for medicines, against the
// marks the batch came with. Every outcome is a sound and an alert.
//
// The batch search and its dialog, sounds, alerts and questions come from
// the caller (the window, or a test), so this runs without windows.
#include "core/Currency.h"
#include "core/Rational.h"

#include <QList>
#include <QString>
#include <functional>

class TOutInvoiceDocument;

// A weight bar code: 13 characters beginning with Prefix, then Length
// characters of the goods code (leading zeros dropped into GoodsCode), then
// the weight in thousandths up to the check digit. False for any other code.
bool ParseOutWeightBarcode(const QString& Code, const QString& Prefix, int Length, QString& GoodsCode, TRational& Weight);

// A batch the search for a bar code found, in the order of the batch dialog.
struct TScanBatch {
    int64_t Batch = 0, Goods = 0;
    TRational Balance;  // in stock at the invoice's storage
    TRational Chosen;   // the quantity the dialog was given for it
    Currency PriceOut;  // the batch's sale price
    int PlaceCap = 0, PlaceCap1 = 0;
};

// What the search found. Choose shows the batch dialog over Batches and
// fills their Chosen quantities (false: cancelled).
struct TScanSearch {
    QList<TScanBatch> Batches;
    bool NeedsChoice = false;  // several batches, or goods sold by parts of a pack
    std::function<bool(QList<TScanBatch>& Batches)> Choose;
};

enum class TScanAlert { Information, Warning, Error };

struct TOutInvoiceScanHost {
    // The batches of a bar code at the invoice's storage; CurrentBatch is the
    // current row's batch (the dialog starts on it).
    std::function<TScanSearch(const QString& Code, int64_t CurrentBatch)> FindBatches;
    // A sound of the local settings by its name.
    std::function<void(const QString& Name)> PlaySound;
    // An alert; Seconds -1 is the kind's default.
    std::function<void(TScanAlert Kind, const QString& Text, const QString& Header, int Seconds)> Alert;
    // A question; true for yes. Unset: every question is refused.
    std::function<bool(const QString& Question)> Ask;
};

class TOutInvoiceScanner {
public:
    TOutInvoiceScanner(TOutInvoiceDocument& Doc, TOutInvoiceScanHost Host) : m_doc(Doc), m_host(std::move(Host)) {}
    TOutInvoiceScanHost& Host() { return m_host; }

    // A bar code, weight bar code, batch card code or mark. Refusals are
    // alerts; database errors propagate.
    void SetBarcode(const QString& Value);
    // One mark into the current row: the code as scanned, its SGTIN (or the
    // identifier of other goods), its box code, a bar code to set on the row
    // (empty: none) and the alert shown on success. False when it was not added.
    bool AddMarkToRow(const QString& Code, const QString& Sgtin, const QString& Box, const QString& RowBarcode,
                      const QString& Header, const QString& Text, int Seconds = -1);

private:
    void scanBarcode(const QString& Code);
    void scanWeight(const QString& GoodsCode, TRational Weight);
    void scanMark(const QString& Code);
    bool scanMedicineMark(const QString& Code, int64_t Previous);
    bool scanOtherMark(const QString& Code, int64_t Previous);
    // A new row for a batch priced by the rules of a new row; false when the checks refused it.
    bool addBatchRow(const TScanBatch& B, const TRational& Quantity, Currency BasePrice);
    // The quantity the invoice already writes off the batch, and its first row (0: none).
    TRational takenOf(int64_t Batch, int64_t* FirstRow = nullptr) const;
    bool locateRow(const QString& Field, const QString& Value);
    void restoreRow(int64_t IdPrimary);
    int64_t currentRow() const;
    QString rowText(const char* Field) const;
    void sound(const char* Name);
    void alert(TScanAlert Kind, const QString& Text, const QString& Header = QStringLiteral(" "), int Seconds = -1);
    bool ask(const QString& Question);

    TOutInvoiceDocument& m_doc;
    TOutInvoiceScanHost m_host;
};

// "Удалить все марки в накладной" without the question: every mark leaves
// the invoice (the stored ones are kept for the save to delete) and every
// row counts no marks. The number of marks removed.
int ClearInvoiceMarks(TOutInvoiceDocument& Doc);
