#pragma once
// The register of imported invoices: the small statements its users share
// (marks offered back, edits of the import window, the automatic saver's
// journal, the check for an invoice already made from a supplier's document).
#include "core/DateTime.h"
#include "docs_in/ImportRowSet.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class TFbDatabase;
class TFbQuery;
class TFbTransaction;

using TImportSqlParams = std::vector<std::pair<QString, Variant>>;
// Runs one statement with its named values in a short transaction of its own
// (a writing one when Write), calling Fn for each row it gives; on a failure
// nothing is kept.
void ImportSql(TFbDatabase* DB, bool Write, const QString& SQL, const TImportSqlParams& Params,
               const std::function<void(TFbQuery&)>& Fn = {});
// The first column of the statement's first row; Null when there is none.
Variant ImportSqlValue(TFbDatabase* DB, bool Write, const QString& SQL, const TImportSqlParams& Params);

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
    void Run(const QString& SQL, const TImportSqlParams& Params, const std::function<void(TFbQuery&)>& Fn = {});
    TFbDatabase* m_db;
    TFbTransaction* m_tr;
};
