#pragma once
// Marks of an incoming invoice by scanning and from the buffer of marks
// scanned ahead of the document, without widgets. A code of 15 characters or
// more scanned on a row that has goods is decoded (a medicine mark with its
// group separators, a bare SGTIN, the SSCC of a box, a tobacco mark, an EGAIS
// stamp) and joins the row it belongs to: the current one, another row of the
// same barcode or GTIN, or, after a question, the current one anyway. The
// buffer pass places the buffer's marks of the last 30 days on the rows that
// still have room, by their GTIN and by the scan sequence "goods barcode,
// then marks of one GTIN".
//
// Questions, alerts and sounds go through TRowMarksEnv (the window's prompt,
// a recorder in tests); the facts of a row's goods through ReadGoods. The
// codes of the invoice's marks are kept in hashes, so the thousandth scan of
// a pallet costs what the first did.
#include "marking/marks/RowMarks.h"

#include <functional>

class TInInvoiceDoc;

class TInInvoiceMarkScanner {
public:
    TInInvoiceMarkScanner(TInInvoiceDoc& Doc, TRowMarksEnv& Env);

    // The groups and filters of the goods of Row.IDGoods (the data module's by default).
    std::function<void(TMarksRow& Row)> ReadGoods;
    // After a mark was added by a scan (the window redraws its totals).
    std::function<void()> MarkAdded;
    // The shared setting MDLPImportFromBufferOnlyIsMarking: only rows the
    // supplier marked as marked goods take marks from the buffer.
    bool BufferOnlyIsMarking = false;

    // A scanned code of 15 or more characters on the current row, which has
    // goods. True when a mark was added.
    bool ScanMark(const QString& C);
    // One mark on the current row: Code as scanned, its SGTIN and box (empty:
    // none), a barcode the row takes (empty: none); Message is shown under
    // Header for Seconds once added. False when the user declined.
    bool AddMarkToRow(const QString& Code, const QString& Sgtin, const QString& GoodsBarcode, int Seconds,
                      const QString& Header, const QString& Message, const QString& Box = QString());

    // "Из буфера": the marks placed; Progress is told of each row done and
    // may stop the pass (false). The buffer entries are tied to the marks by
    // the save. An error ends the pass keeping the marks placed so far: its
    // text goes to Error when given, else it is raised.
    int MarksFromBuffer(const std::function<bool(int Row)>& Progress = {}, QString* Error = nullptr);

    // The marks changed by another path (the row's list, a reload): the
    // hashes are built again on the next look-up.
    void Invalidate() { m_indexed = -1; }
    const TMarkIndex& Index();

private:
    bool scanMedicine(const QString& C, const QString& Gtin, const QString& Sgtin);
    bool scanOther(const QString& C, const QString& Code);
    void duplicate(const char* Field, const QString& Value, const QString& Text);
    bool locateRow(const char* Field, const QString& Value);
    bool rowHasRoom();
    TMarksRow currentRow();
    void appendMark(const QString& Barcode, const QString& Sgtin, const QString& Box, int64_t BufferID,
                    const QString& GoodsBarcode = QString());

    TInInvoiceDoc& m_doc;
    TRowMarksEnv& m_env;
    QString signature();
    TMarkIndex m_index;
    int m_indexed = -1;  // marks in the hashes (-1: build them)
    QString m_signature;
};
