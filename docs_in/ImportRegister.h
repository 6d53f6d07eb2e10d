#pragma once
// The register of imported invoices: the small statements its users share
// (marks offered back, edits of the import window, the automatic saver's
// journal, the check for an invoice already made from a supplier's document).
#include "core/DateTime.h"
#include "docs_in/ImportRowSet.h"

#include <cstdint>
#include <vector>

class TFbDatabase;
class TFbTransaction;

class TImportRegister {
public:
    // TR null: each call runs in a short transaction of its own.
    explicit TImportRegister(TFbDatabase* DB, TFbTransaction* TR = nullptr) : m_db(DB), m_tr(TR) {}

    // The marks of a row the shop has not refused.
    std::vector<TImportMark> AcceptedMarks(int64_t RowId);
    void SetRefusedQuantity(int64_t RowId, double Quantity);
    void SetBarcode(int64_t RowId, const QString& Barcode);
    // An incoming invoice was already made from this supplier's document.
    bool InvoiceAlreadyMade(int64_t IdOrg, TDateTime DateDoc, const QString& NumberDoc);
    // A line of the automatic saver's journal; IdImportInvoices 0: about the whole run.
    void AddJournalLine(int64_t IdImportInvoices, const QString& Comments);

private:
    template <class F>
    void Run(const QString& SQL, const std::vector<std::pair<QString, Variant>>& Params, F Fn);
    TFbDatabase* m_db;
    TFbTransaction* m_tr;
};
