#pragma once
// The import workbench without its window: the table of a supplier's rows,
// the header list, loading a register entry, the marks of a register row,
// the totals and the edits written back to the register. The import window
// shows it; the automatic saver uses it alone.
#include "core/ClientDataSet.h"
#include "core/StringList.h"
#include "marking/EgaisImpInvMarks.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TFbDatabase;
class TFbQuery;
class TMyDBIniFile;

// What an action did, for the window to tell the user.
struct TImportNotice {
    enum TKind { None, Info, Plain, Warning, Error } Kind = None;
    QString Text;
};

struct TImportTotals {
    double ByPrice = 0, ByPriceWoNds = 0, BySummary = 0, BySummaryWoNds = 0, Volume = 0;
};

class TImportInvoiceModel : public TImpInvMarksHost {
public:
    explicit TImportInvoiceModel(TFbDatabase* DB);
    ~TImportInvoiceModel() override;
    TFbDatabase* DB() const { return m_db; }

    TClientDataSet Table;
    TStringList Header;
    int64_t IDImportInvoice = 0;
    // The receiving storage (the window's storage field; an entry's consignee).
    int64_t IDStorage = 0;
    // The window's options: a row continuing the previous invoice row, the
    // producer's price computed when missing, new directory entries made
    // automatically.
    bool DuplicateRows = true, FirstPrice = true, AddNamesAuto = false;
    void ReadOptions(TMyDBIniFile& Ini);

    // Makes the table empty with its columns.
    void CreateTable();
    // Widens every string column to the size of the same-named column of an
    // invoice's rows (the table is made again, empty).
    void WidenTo(const TDataSet& InvoiceRows);
    // Reads the names of the current row's matched goods, producer (with its
    // country) and certifying and analysing bodies; an id without a row
    // clears its names.
    void FillMatchedNames();
    // Loads a register entry (nothing for 0); raises "Не найдено накладной с
    // указанным ID = " ... when the register has no such entry.
    void ImportInvoiceFromJournal(int64_t ID);
    // The accepted marks of a register row as marks text; empty when none.
    QString GetMarks(int64_t RegisterRowId);
    // Refused marks of a register row written by the marks dialog: the row's
    // refused quantity and its marks text follow.
    void ApplyRefusedMarks(int64_t RegisterRow, int Count) override;
    // True while no incoming invoice was made from the header's supplier
    // document (or the header lacks the supplier, number or date).
    bool CheckGeneratedDocsFromJournal();
    TImportTotals Totals();
    // Rows with a proposed retail price.
    int OutPriceRows();
    // Shows only the rows whose field reads Value (case ignored); an empty
    // field name or value shows every row. Any text is taken as it is.
    void FilterBy(const QString& FieldName, const QString& Value);
    // The distinct texts of a field, first an empty item (the value list of the filter).
    QStringList FieldValues(const QString& FieldName);
    // A scanned code: up to 13 characters is the current row's barcode, looked
    // for in the goods and then in the producers' barcodes (the row takes the
    // goods and producer found); 150 characters or more is a mark looked for
    // among the rows' marks; anything between is ignored.
    TImportNotice ScanCode(const QString& Code);
    // Edits of the current row kept in its register row (when it has one).
    void SetRefusedQuantity(double Quantity);
    void SetBarcode(const QString& Barcode);

    // Between BeginReads and EndReads (nested pairs allowed) the reads of the
    // matched names share one read transaction and their prepared statements:
    // for the walks over every row (loading, matching).
    void BeginReads();
    void EndReads();

private:
    struct TReads;
    // Runs a select by the id, calling Fn for each row: in the shared reads
    // when they are on, else in a short read transaction of its own.
    void select(const QString& SQL, int64_t Id, const std::function<void(TFbQuery&)>& Fn);
    std::unique_ptr<TReads> m_reads;
    int m_readDepth = 0;
    int64_t RegisterRow() const;
    std::vector<std::pair<QString, int>> m_widths;
    TFbDatabase* m_db;
};

// The model's shared reads for the life of a scope.
class TImportReads {
public:
    explicit TImportReads(TImportInvoiceModel& Model) : m(Model) { m.BeginReads(); }
    ~TImportReads() { m.EndReads(); }
    TImportReads(const TImportReads&) = delete;
    TImportReads& operator=(const TImportReads&) = delete;

private:
    TImportInvoiceModel& m;
};
