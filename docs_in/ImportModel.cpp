/*
 * Holds a supplier's imported rows in an in-memory table and the document's details in a header
 * list, and carries small edits back to the register. A load fills the header, makes the table
 * anew and appends the register's rows with their marks. Ids placed in a row are turned into
 * readable names by a lookup that writes into the same row. Selects by id share one read
 * transaction and its prepared statements while a read scope is open. Totals, value lists and mark
 * searches walk a cloned cursor, so the current row stays put. Edits reach the register only for
 * rows carrying a register row id.
 */
#include "docs_in/ImportModel.h"

#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "db/FbClient.h"
#include "docs_in/ImportRegister.h"
#include "docs_in/ImportRowSet.h"
#include "settings/MyDBIniFile.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace K = ImportHeaderKey;

namespace {

// The register load copies values by these names and the totals find their numbers by them, so a
// renamed column would silently drop out of the load and count as 0 in the sums. The number is the
// width of a string column; the other types carry 0.
const TImportColumn kImportModelColumns[] = {
    {"ID", ftAutoInc, 0},
    {"ID_IMPORT_INVOICES_ROWS", ftLargeint, 0},
    {"ID_GOODS", ftLargeint, 0},
    {"NAME_THIS", ftString, 300},
    {"MaxPERCENT", ftSmallint, 0},
    {"MNN_THIS", ftString, 300},
    {"PRICE_GOODS", ftCurrency, 0},
    {"NAME", ftString, 1000},
    {"Form", ftString, 300},
    {"MNN", ftString, 300},
    {"Article", ftString, 50},
    {"BARCODE", ftString, 100},
    {"GTIN", ftString, 50},
    {"ISFLOATBARCODE", ftSmallint, 0},
    {"ID_PRODUCERS", ftLargeint, 0},
    {"NAME_PRODUCER", ftString, 300},
    {"NAME_PRODUCER_THIS", ftString, 300},
    {"ID_COUNTRIES", ftLargeint, 0},
    {"NAME_COUNTRY", ftString, 300},
    {"NAME_COUNTRY_THIS", ftString, 300},
    {"code_country", ftString, 100},
    {"ID_COUNTRIES_THIS", ftLargeint, 0},
    {"ID_CERTIFIERS", ftLargeint, 0},
    {"NAME_CERTIFICATE", ftString, 300},
    {"NAME_CERTIFICATE_THIS", ftString, 300},
    {"CERTIFICATE", ftString, 100},
    {"DATE_CERTIFICATE", ftDate, 0},
    {"SHELF_LIFE_CERTIFICATE", ftDate, 0},
    {"ID_CERTIFIERS_ANALIZE", ftLargeint, 0},
    {"NAME_ANALIZE", ftString, 300},
    {"NAME_ANALIZE_THIS", ftString, 300},
    {"Analize", ftString, 100},
    {"DATE_ANALIZE", ftDate, 0},
    {"PRICE", ftCurrency, 0},
    {"PRICE_W_NDS", ftCurrency, 0},
    {"PRICE_WO_NDS", ftCurrency, 0},
    {"PRICE_FIRST", ftCurrency, 0},
    {"PRICE_FIRST_W_NDS", ftCurrency, 0},
    {"PERCENT_FIRST", ftFloat, 0},
    {"PRICE_RP", ftCurrency, 0},
    {"PRICE_OUT", ftCurrency, 0},
    {"PRICE_REGISTRY", ftCurrency, 0},
    {"QUANTITY", ftFloat, 0},
    {"QUANTITY_REFUSED", ftFloat, 0},
    {"PLACE_CAP", ftInteger, 0},
    {"PLACE_CAP1", ftInteger, 0},
    // Rates as the file gives them: a fraction (0.2) is made a percent with the invoice.
    {"NDS", ftFloat, 0},
    {"NDS_OUT", ftFloat, 0},
    {"SUMMARY", ftFloat, 0},
    {"SUMMARY_WO_NDS", ftFloat, 0},
    {"SUMMARY_NDS", ftFloat, 0},
    {"SERIA", ftString, 100},
    {"SHELF_LIFE", ftDate, 0},
    {"DATE_PRODUCER_OUT", ftDate, 0},
    {"Passport", ftString, 100},
    {"DATE_PASSPORT", ftDate, 0},
    {"GRADE", ftSmallint, 0},
    {"GOST", ftString, 100},
    {"ARTICLE_CARD", ftString, 100},
    {"REG_NUMBER", ftString, 100},
    {"CUSTOMS_DECLARATION", ftString, 100},
    {"Capacity", ftFloat, 0},
    {"AlcVolume", ftFloat, 0},
    {"VCode", ftString, 50},
    {"ADV_PRICES_IN", ftString, 200},
    {"Adv_Price_In1", ftCurrency, 0},
    {"Adv_Price_In2", ftCurrency, 0},
    {"Adv_Price_In3", ftCurrency, 0},
    {"Adv_Price_In4", ftCurrency, 0},
    {"Adv_Price_In5", ftCurrency, 0},
    {"Adv_Price_In6", ftCurrency, 0},
    {"Adv_Price_In7", ftCurrency, 0},
    {"Adv_Price_In8", ftCurrency, 0},
    {"Adv_Price_In9", ftCurrency, 0},
    {"Adv_Price_In10", ftCurrency, 0},
    {"EGAIS_REGID", ftString, 50},
    {"EGAIS_BREGID", ftString, 50},
    {"EGAIS_INFORMBREGID", ftString, 50},
    {"Number_doc", ftString, 50},
    {"DATE_DOC", ftDate, 0},
    {"FACTURA", ftString, 50},
    {"PAY_DEADLINE", ftDate, 0},
    {"NAME_ORG_FROM", ftString, 200},
    {"CODE_ORG_FROM", ftString, 30},
    {"ORG_FROM", ftString, 200},
    {"NAME_STORAGE", ftString, 200},
    {"CODE_STORAGE", ftString, 30},
    {"CODE_CONSIGNOR", ftString, 30},
    {"NAME_CONSIGNOR", ftString, 200},
    {"MARKS_BARCODES", ftMemo, 0},
    {"IsMarking", ftSmallint, 0},
    {"IsOSU", ftSmallint, 0},
    {"action_lab", ftString, 10},
};

// A missing column and a null value both give 0, so callers can add and multiply without checks.
double ImportModelNum(const TDataSet& DS, const char* Name)
{
    const TField* f = DS.FindField(QString::fromLatin1(Name));
    return f && !f->IsNull() ? f->AsFloat() : 0;
}

// The marks text of a row (one mark a line).
QString MarksText(const std::vector<TImportMark>& Marks)
{
    QStringList lines;
    for (const TImportMark& m : Marks) {
        QString line = m.Barcode;
        // The codes follow the barcode on the same line, each only when present: barcode A with
        // sgtin B and no sscc gives A, the internal delimiter, then SGTIN:B.
        if (!m.Sgtin.isEmpty()) line += MARKS_ARRAY_INTERNAL_DELIMITER + QStringLiteral("SGTIN:") + m.Sgtin;
        if (!m.Sscc.isEmpty()) line += MARKS_ARRAY_INTERNAL_DELIMITER + QStringLiteral("SSCC:") + m.Sscc;
        lines << line;
    }
    return lines.join(MARKS_ARRAY_DELIMITER);
}

}  // namespace

// One read transaction with the queries prepared in it, keyed by their SQL text. It lives from the
// outermost BeginReads to the matching EndReads.
struct TImportInvoiceModel::TReads {
    explicit TReads(TFbDatabase* DB) : Tr(nullptr, DB)
    {
        Tr.SetParams(false, false, false);
        Tr.StartTransaction();
    }
    ~TReads()
    {
        // The queries belong to the transaction, so they go before it is committed.
        Queries.clear();
        // An exception leaving a destructor would end the program; nothing was written here, so a
        // failed commit loses no data.
        try {
            Tr.Commit();
        } catch (...) {
        }
    }
    TFbTransaction Tr;
    std::unordered_map<QString, std::unique_ptr<TFbQuery>> Queries;
};

TImportInvoiceModel::TImportInvoiceModel(TFbDatabase* DB) : m_db(DB) {}
TImportInvoiceModel::~TImportInvoiceModel() = default;

void TImportInvoiceModel::BeginReads()
{
    // Only the outermost call opens the transaction; a nested one just raises the depth. With a
    // null database the depth still counts, but no shared reads are made.
    if (m_readDepth++ == 0 && m_db) m_reads = std::make_unique<TReads>(m_db);
}

void TImportInvoiceModel::EndReads()
{
    // The depth never falls below 0, so an extra EndReads does nothing. With two nested scopes the
    // first EndReads goes from 2 to 1 and keeps the transaction, the second reaches 0 and ends it.
    if (m_readDepth > 0 && --m_readDepth == 0) m_reads.reset();
}

// The SQL must name its single parameter id, since both paths below bind that name.
void TImportInvoiceModel::select(const QString& SQL, int64_t Id, const std::function<void(TFbQuery&)>& Fn)
{
    if (!m_reads) {
        ImportSql(m_db, false, SQL, {{QStringLiteral("id"), Variant(Id)}}, Fn);
        return;
    }
    // Two calls with the same text get the same query object. Fn must therefore not call select
    // with the SQL it is being run for: that would execute the query again under the running loop.
    std::unique_ptr<TFbQuery>& q = m_reads->Queries[SQL];
    if (!q) {
        q = std::make_unique<TFbQuery>(nullptr, &m_reads->Tr);
        q->SetSQL(SQL);
    }
    q->SetParamByName(QStringLiteral("id"), Variant(Id));
    q->ExecQuery();
    while (q->Open() && !q->Eof()) {
        Fn(*q);
        q->Next();
    }
    // Closed so that the next call with this SQL can bind another id and execute it again.
    q->Close();
}

void TImportInvoiceModel::ReadOptions(TMyDBIniFile& Ini)
{
    DuplicateRows = Ini.ImportDuplicateRows();
    FirstPrice = Ini.ImportFirstPrice();
    AddNamesAuto = Ini.ImportAddNamesAuto();
}

void TImportInvoiceModel::CreateTable()
{
    Table.Close();
    Table.FieldDefs.Clear();
    for (const TImportColumn& c : kImportModelColumns) {
        // The listed size is a lower bound. A 100 wide column becomes 150 when the invoice has
        // 150, and stays 100 when the invoice has 60.
        int size = c.Size;
        for (const auto& [name, width] : m_widths)
            if (c.Type == ftString && name.compare(QLatin1String(c.Name), Qt::CaseInsensitive) == 0) size = std::max(size, width);
        Table.FieldDefs.Add(QString::fromLatin1(c.Name), c.Type, size);
    }
    Table.LogChanges = false;
    Table.CreateDataSet();
}

void TImportInvoiceModel::WidenTo(const TDataSet& InvoiceRows)
{
    // The widths stay in the model, so a later CreateTable, such as the one in the register load,
    // makes the columns just as wide.
    m_widths.clear();
    for (int i = 0; i < InvoiceRows.FieldCount(); ++i) {
        const TField* f = InvoiceRows.Fields(i);
        if (f->DataType() == ftString || f->DataType() == ftWideString) m_widths.emplace_back(f->FieldName(), f->Size());
    }
    CreateTable();
}

void TImportInvoiceModel::FillMatchedNames()
{
    // A null id becomes 0, which fill takes as "not matched".
    auto id = [&](const char* n) {
        const TField* f = Table.FieldByName(QString::fromLatin1(n));
        return f->IsNull() ? int64_t(0) : f->AsLargeInt();
    };
    // Sets the targets from the first row of the select, or clears them.
    auto fill = [&](const QString& sql, int64_t key, std::initializer_list<const char*> targets) {
        std::vector<Variant> row;
        // Key 0 skips the query and leaves the row empty, so the targets are cleared. Of several
        // result rows the first is kept.
        if (key) select(sql, key, [&](TFbQuery& q) { if (row.empty()) row = q.RowValues(); });
        int i = 0;
        // Targets and select columns are paired by position: the second target takes row[1]. A
        // select and its target list must be changed together.
        for (const char* t : targets) {
            TField* f = Table.FieldByName(QString::fromLatin1(t));
            if (row.empty() || row[size_t(i)].IsEmptyOrNull()) f->SetAsVariant(Variant::Null());
            else f->SetAsVariant(row[size_t(i)]);
            ++i;
        }
    };
    // A row already being edited or appended is left in that state. Nothing is posted here; the
    // caller posts, as ScanCode does.
    if (Table.State() == dsBrowse) Table.Edit();
    // The left join keeps goods without a general price row (null storage): the names are filled
    // and PRICE_GOODS becomes null.
    fill(QStringLiteral("select g.name, g.maxpercent, g.mnn, r.price_current from goods g left join goods_registries r "
                        "on r.id_goods = g.id and r.id_storage is null where g.id = :id"),
         id("ID_GOODS"), {"NAME_THIS", "MaxPERCENT", "MNN_THIS", "PRICE_GOODS"});
    fill(QStringLiteral("select p.name, p.id_countries, c.name, c.code from producers p left join countries c "
                        "on c.id = p.id_countries where p.id = :id"),
         id("ID_PRODUCERS"), {"NAME_PRODUCER_THIS", "ID_COUNTRIES", "NAME_COUNTRY_THIS", "code_country"});
    // Certifying and analysing bodies are read from the same table, so one select serves both ids.
    const QString certifier = QStringLiteral("select name from certifiers where id = :id");
    fill(certifier, id("ID_CERTIFIERS"), {"NAME_CERTIFICATE_THIS"});
    fill(certifier, id("ID_CERTIFIERS_ANALIZE"), {"NAME_ANALIZE_THIS"});
}

void TImportInvoiceModel::ImportInvoiceFromJournal(int64_t ID)
{
    if (ID == 0) return;
    IDImportInvoice = ID;
    // The selects below run in one transaction, which ends with the function, also when it throws.
    TImportReads reads(*this);
    bool found = false;
    select(QStringLiteral("select * from import_invoices where id = :id"), ID, [&](TFbQuery& q) {
        found = true;
        auto v = [&](const char* column) { return q.FieldByName(QString::fromLatin1(column)).ToString(); };
        // Cleared only once the entry has been found, so an unknown id leaves the former header as
        // it was.
        Header.Clear();
        const std::pair<QString, const char*> keys[] = {
            {K::Supplier, "id_orgs"},           {K::SupplierCode, "id_org_extern"},
            {K::SupplierName, "name_org"},      {K::SupplierAdv, "org_Adv"},
            {K::Store, "id_consignor"},         {K::StoreCode, "id_consignor_extern"},
            {K::StoreName, "name_consignor"},   {K::Consignee, "id_consignee"},
            {K::ConsigneeCode, "id_consignee_extern"}, {K::ConsigneeName, "name_consignee"},
            {K::AgentAdv, "storage_adv"},       {K::Number, "number_doc"},
            {K::ReasonAdv, "doc_reason_adv"},   {K::Request, "info_preq"},
        };
        for (const auto& [key, column] : keys) Header.SetValues(key, v(column));
        const Variant consignee = q.FieldByName(QStringLiteral("id_consignee"));
        IDStorage = consignee.IsEmptyOrNull() ? 0 : consignee.ToInt64();
        const Variant date = q.FieldByName(QStringLiteral("date_doc"));
        // Written as day.month.year text, 5 March 2024 as 05.03.2024;
        // CheckGeneratedDocsFromJournal parses this text back into a date. A null date leaves the
        // key without a value.
        if (!date.IsEmptyOrNull())
            Header.SetValues(K::Date, znFormatDateTime(QStringLiteral("dd.mm.yyyy"), date.ToDateTime()));
    });
    // Raised before CreateTable, so the rows already in the table survive an unknown id.
    if (!found)
        throw Exception(QStringLiteral("Не найдено накладной с указанным ID = ") + QString::number(ID) +
                        QStringLiteral(" в реестре импортированных накладных"));

    CreateTable();
    // Bound controls would otherwise follow every appended row. The guard below turns them on
    // again even when a select throws.
    Table.DisableControls();
    struct TOn {
        TDataSet& D;
        ~TOn() { D.EnableControls(); }
    } on{Table};
    // The accepted marks of every row at once.
    std::unordered_map<int64_t, std::vector<TImportMark>> marks;
    // One query for the whole invoice replaces one per row. Refused marks are left out, and the
    // order by id keeps the marks of a row in their register order.
    select(QStringLiteral("select m.id_import_invoices_rows, m.barcode, m.sgtin, m.boxnumber from import_invoices_marks m "
                          "join import_invoices_rows r on r.id = m.id_import_invoices_rows "
                          "where r.id_import_invoices = :id and m.isrefused = 0 order by m.id"),
           ID, [&](TFbQuery& q) {
               marks[q.FieldValue(0).ToInt64()].push_back(
                   {q.FieldValue(1).ToString(), q.FieldValue(2).ToString(), q.FieldValue(3).ToString()});
           });
    select(QStringLiteral("select a.* from import_invoices_rows a where id_import_invoices = :id order by id"), ID,
           [&](TFbQuery& q) {
               Table.Append();
               int64_t rowId = 0;
               for (int i = 0; i < q.FieldCount(); ++i) {
                   const QString name = q.FieldInfo(i).Name;
                   // The table numbers its own ID column, so the register's id is held back here
                   // and stored in ID_IMPORT_INVOICES_ROWS, where the later edits look for it.
                   if (name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) {
                       rowId = q.FieldValue(i).ToInt64();
                       continue;
                   }
                   // Register columns with no namesake in the table are passed over.
                   if (TField* f = Table.FindField(name)) SetImportValue(f, q.FieldValue(i));
               }
               Table.FieldByName(QStringLiteral("ID_IMPORT_INVOICES_ROWS"))->SetAsLargeInt(rowId);
               if (const auto m = marks.find(rowId); m != marks.end() && !m->second.empty())
                   Table.FieldByName(QStringLiteral("MARKS_BARCODES"))->SetAsString(MarksText(m->second));
               Table.Post();
           });
    Table.First();
}

// Read afresh from the register, not from the table, and built by the same MarksText as in the
// load, so both texts have one format.
QString TImportInvoiceModel::GetMarks(int64_t RegisterRowId)
{
    return MarksText(TImportRegister(m_db).AcceptedMarks(RegisterRowId));
}

void TImportInvoiceModel::ApplyRefusedMarks(int64_t RegisterRow, int Count)
{
    // Locate makes the found row current, and it stays current afterwards. A closed table or an
    // unknown row ends the call with nothing changed.
    if (!Table.Active() || !Table.Locate(QStringLiteral("ID_IMPORT_INVOICES_ROWS"), Variant(RegisterRow))) return;
    Table.Edit();
    // Set directly and not through SetRefusedQuantity, which would also write to the register. The
    // register must already hold the refusals, because GetMarks reads the accepted marks from it.
    Table.FieldByName(QStringLiteral("QUANTITY_REFUSED"))->SetAsFloat(Count);
    Table.FieldByName(QStringLiteral("MARKS_BARCODES"))->SetAsString(GetMarks(RegisterRow));
    Table.Post();
}

bool TImportInvoiceModel::CheckGeneratedDocsFromJournal()
{
    // The first key wins unless it is blank: the store goes before the supplier, and the number
    // before the document code.
    auto firstOf = [&](const QString& a, const QString& b) {
        const QString x = Header.Values(a).trimmed();
        return x.isEmpty() ? Header.Values(b).trimmed() : x;
    };
    int64_t org = 0;
    if (!TryStrToInt64(firstOf(K::Store, K::Supplier), org)) org = 0;
    const QString number = firstOf(K::Number, K::DocCode);
    const TDateTime date = StrToDateProtected(Header.Values(K::Date).trimmed(), 0);
    // Without all three values there is nothing to look up, so the answer is "not made yet".
    if (org == 0 || number.isEmpty() || date == 0) return true;
    return !TImportRegister(m_db).InvoiceAlreadyMade(org, date, number);
}

TImportTotals TImportInvoiceModel::Totals()
{
    TImportTotals t;
    if (!Table.Active()) return t;
    TClientDataSet clone;
    // The clone has its own position, so the walk does not move the table's current row.
    clone.CloneCursor(&Table, true);
    for (clone.First(); !clone.Eof(); clone.Next()) {
        const double qty = ImportModelNum(clone, "QUANTITY");
        // Quantity 10 at price 12.5 adds 125 here, while the SUMMARY columns are added as stored;
        // the two totals can therefore differ.
        t.ByPrice += qty * ImportModelNum(clone, "PRICE");
        t.ByPriceWoNds += qty * ImportModelNum(clone, "PRICE_WO_NDS");
        t.BySummary += ImportModelNum(clone, "SUMMARY");
        t.BySummaryWoNds += ImportModelNum(clone, "SUMMARY_WO_NDS");
        if (const double cap = ImportModelNum(clone, "Capacity"); cap != 0) t.Volume += qty * cap;
    }
    return t;
}

int TImportInvoiceModel::OutPriceRows()
{
    if (!Table.Active()) return 0;
    TClientDataSet clone;
    clone.CloneCursor(&Table, true);
    int n = 0;
    // The comparison adds 1 for a nonzero price and 0 for a null or zero one.
    for (clone.First(); !clone.Eof(); clone.Next()) n += ImportModelNum(clone, "PRICE_OUT") != 0;
    return n;
}

void TImportInvoiceModel::FilterBy(const QString& FieldName, const QString& Value)
{
    // An unknown field name is treated like an empty one: the filter is taken off and every row
    // shows.
    TField* field = FieldName.isEmpty() || Value.isEmpty() ? nullptr : Table.FindField(FieldName);
    if (!field) {
        Table.SetFiltered(false);
        Table.SetOnFilterRecord(nullptr);
        return;
    }
    // Upper-cased once here instead of for each row; the handler compares the whole text, not a
    // part of it.
    const QString wanted = Value.toUpper();
    Table.SetOnFilterRecord([field, wanted](TDataSet&, bool& accept) { accept = field->AsString().toUpper() == wanted; });
    Table.SetFiltered(true);
    Table.First();
}

QStringList TImportInvoiceModel::FieldValues(const QString& FieldName)
{
    // The leading empty item stands for "no filter" in FilterBy. Since it is already in the list,
    // rows with an empty text add no second one.
    QStringList values{QString()};
    if (!Table.Active() || !Table.FindField(FieldName)) return values;
    TClientDataSet clone;
    clone.CloneCursor(&Table, true);
    TField* f = clone.FieldByName(FieldName);
    for (clone.First(); !clone.Eof(); clone.Next())
        if (!values.contains(f->AsString())) values << f->AsString();
    return values;
}

TImportNotice TImportInvoiceModel::ScanCode(const QString& Code)
{
    using R = TImportNotice;
    if (!Table.Active()) return {};
    // This branch only searches and reports; neither the rows nor the current position change.
    if (Code.size() >= 150) {
        TClientDataSet clone;
        clone.CloneCursor(&Table, true);
        TField* marks = clone.FieldByName(QStringLiteral("MARKS_BARCODES"));
        for (clone.First(); !clone.Eof(); clone.Next())
            if (marks->AsString().split(QStringLiteral("\r\n")).contains(Code)) return {R::Info, QStringLiteral("Марка найдена!")};
        return {R::Warning, QStringLiteral("Марка не найдена в накладной: \r\n") + Code};
    }
    // Lengths 14 to 149 give an empty notice, as do an empty code and a table without rows.
    if (Code.size() > 13 || Code.isEmpty() || Table.IsEmpty()) return {};
    // Stored before the search, so the row and its register entry keep the barcode even when
    // neither directory knows it.
    SetBarcode(Code);
    int64_t goods = 0, producer = 0;
    bool found = false;
    // The second lookup runs only when the first found nothing, so a barcode in the goods
    // directory takes precedence over the producers' registry.
    auto look = [&](const QString& sql) {
        ImportSql(m_db, false, sql, {{QStringLiteral("barcode"), Variant(Code)}}, [&](TFbQuery& q) {
            if (found) return;
            found = true;
            const Variant g = q.FieldByName(QStringLiteral("ID_GOODS")), p = q.FieldByName(QStringLiteral("ID_PRODUCERS"));
            goods = g.IsEmptyOrNull() ? 0 : g.ToInt64();
            producer = p.IsEmptyOrNull() ? 0 : p.ToInt64();
        });
        return found;
    };
    R result;
    if (look(QStringLiteral("select first 1 id as id_goods,id_producers from goods where barcode = :barcode")))
        result = {R::Info, QStringLiteral("Штрихкод найден в справочнике товаров")};
    else if (look(QStringLiteral("select first 1 * from producers_barcodes where barcode = :barcode")))
        result = {R::Info, QStringLiteral("Штрихкод найден в реестре зарегистрированных штрихкодов")};
    else
        return {R::Plain, QStringLiteral("Не найден штрихкод в справочнике товаров либо в реестре зарегистрированных штрихкодов")};
    // SetBarcode has posted the row, so it must be put into edit again.
    Table.Edit();
    // A missing id is stored as null, which also wipes the match the row had before the scan.
    auto setId = [&](const char* n, int64_t v) {
        TField* f = Table.FieldByName(QString::fromLatin1(n));
        if (v) f->SetAsLargeInt(v);
        else f->SetAsVariant(Variant::Null());
    };
    setId("ID_GOODS", goods);
    setId("ID_PRODUCERS", producer);
    // Has to come after both ids are set and before Post: it reads them from the row being edited
    // and adds the names to the same edit.
    FillMatchedNames();
    Table.Post();
    return result;
}

// 0 means the row has no register entry, and the setters then change the table alone.
int64_t TImportInvoiceModel::RegisterRow() const
{
    const TField* f = Table.FindField(QStringLiteral("ID_IMPORT_INVOICES_ROWS"));
    return f && !f->IsNull() ? f->AsLargeInt() : 0;
}

void TImportInvoiceModel::SetRefusedQuantity(double Quantity)
{
    TField* f = Table.FieldByName(QStringLiteral("QUANTITY_REFUSED"));
    // Taken before the edit overwrites it. Null counts as 0, so setting 0 on an empty field writes
    // nothing to the register.
    const double stored = f->IsNull() ? 0 : f->AsFloat();
    if (Table.State() == dsBrowse) Table.Edit();
    // Zero is kept as null in the table, while the register call below receives the 0 itself.
    if (Quantity != 0) f->SetAsFloat(Quantity);
    else f->SetAsVariant(Variant::Null());
    Table.Post();
    if (const int64_t row = RegisterRow(); row && stored != Quantity) TImportRegister(m_db).SetRefusedQuantity(row, Quantity);
}

void TImportInvoiceModel::SetBarcode(const QString& Barcode)
{
    if (Table.State() == dsBrowse) Table.Edit();
    Table.FieldByName(QStringLiteral("BARCODE"))->SetAsString(Barcode);
    Table.Post();
    // Unlike the refused quantity, the barcode is written on each call, without comparing it with
    // the old one.
    if (const int64_t row = RegisterRow()) TImportRegister(m_db).SetBarcode(row, Barcode);
}
