/*
 * Reads a supplier's invoice file into an in-memory row set and stores it in the import register
 * as a header row, its goods rows and their marks. The contractor's settings choose the reader,
 * and since column names can differ between readers, values are looked up through lists of
 * alternative names. The total, the missing header values and the packed source files are prepared
 * first; one transaction then writes everything or nothing. The row set's cursor is shared by the
 * steps: the total is taken first because it leaves the cursor on the first row, which the header
 * step then reads.
 */
#include "docs_in/ImportInvoice.h"

#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/StringList.h"
#include "core/Zip.h"
#include "datamodule/DataModule.h"
#include "datamodule/OrgLookups.h"
#include "db/FbClient.h"
#include "docs_in/ImportPacket.h"
#include "docs_in/ImportRegister.h"
#include "docs_in/ImportRowSet.h"
#include "docs_in/ImportScript.h"
#include "docs_in/ImportVariant.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <initializer_list>
#include "docs_in/DocsInHelpers.h"

namespace K = ImportHeaderKey;

namespace {

// ---- reading the row set by alternative column names

TField* FirstField(TDataSet& DS, std::initializer_list<const char*> Names)
{
    // The first name that exists as a column wins, even if its value is null; later names are then
    // not looked at. The order of a list is therefore its priority.
    for (const char* n : Names)
        if (TField* f = DS.FindField(QString::fromLatin1(n))) return f;
    return nullptr;
}

// Separates columns that need the tolerant text parsers from those that can be read through their
// typed accessor.
bool IsTextField(const TField* F)
{
    const TFieldType t = F->DataType();
    return t == ftString || t == ftWideString || t == ftFixedChar || t == ftMemo || t == ftWideMemo;
}

// A number however the column holds it: text by the tolerant reading.
double ImportInvoiceNum(const TField* F)
{
    // Accepts a null pointer, so the result of a column search can be passed in directly. A
    // missing column, a null and a failed conversion all give 0.
    if (!F || F->IsNull()) return 0;
    if (IsTextField(F)) return StrToFloatProtected(F->AsString(), 0);
    try {
        return F->AsFloat();
    } catch (const std::exception&) {
        return 0;
    }
}

// A missing column and a null value both read as empty text, which DocsInStrVar later writes as
// null.
QString ImportInvoiceText(const TField* F) { return F && !F->IsNull() ? F->AsString() : QString(); }

// Follows the same pattern as the number reading: text is trimmed and parsed tolerantly, and 0
// stands for no date, which DocsInDateVar turns into null.
TDateTime DateOfField(const TField* F)
{
    if (!F || F->IsNull()) return 0;
    if (IsTextField(F)) return StrToDateProtected(F->AsString().trimmed(), 0);
    try {
        return F->AsDateTime();
    } catch (const std::exception&) {
        return 0;
    }
}

// Zero counts as not given here and in the two functions below. Use NumberOrNull where a written
// zero has to be kept.
Variant MoneyVar(double v) { return v != 0 ? Variant(Currency::FromDouble(v)) : Variant::Null(); }
Variant FloatVar(double v) { return v != 0 ? Variant(v) : Variant::Null(); }
Variant ImportInvoiceIntVar(double v)
{
    // Rounds before testing for zero, so 19.6 becomes 20 while 0.4 becomes 0 and is written as
    // null.
    const int32_t i = int32_t(std::llround(v));
    return i ? Variant(i) : Variant::Null();
}
// A number written as given: null only when the column is empty.
Variant NumberOrNull(const TField* F)
{
    // A column holding "0" gives 0 and a column of spaces gives null, whereas FloatVar would give
    // null for both.
    if (!F || F->IsNull() || (IsTextField(F) && F->AsString().trimmed().isEmpty())) return Variant::Null();
    return Variant(ImportInvoiceNum(F));
}

QString ImportInvoiceFirstOf(const QString& A, const QString& B) { return A.isEmpty() ? B : A; }

// The parameter hides the function of the same name within this body. Text that is not a whole
// number gives 0, which callers take as no id known.
int64_t NumberIn(const QString& ImportInvoiceText)
{
    int64_t v = 0;
    return TryStrToInt64(ImportInvoiceText.trimmed(), v) ? v : 0;
}

// The register's row quantity: kol, else quantity.
double Quantity(TDataSet& RowSet) { return ImportInvoiceNum(FirstField(RowSet, {"kol", "quantity"})); }

// A file named in the header's list, resolved in the imported file's folder.
QString ListedFile(const QString& Folder, const QString& Name)
{
    // Separators are unified first, so that the checks and the joined path see the same spelling.
    // The absolute path test matters because QDir::filePath returns an absolute name unchanged and
    // would ignore Folder.
    const QString n = QDir::fromNativeSeparators(Name.trimmed());
    if (!IsSafeArchiveEntryName(n) || QDir::isAbsolutePath(n))
        throw Exception(QStringLiteral("Недопустимое имя файла в списке файлов накладной: ") + Name);
    return QDir(Folder).filePath(n);
}

// Builds the archive in memory from the listed files and the imported file itself. A listed name
// that is refused or a file that can't be opened throws, which stops the import before its
// transaction starts.
QByteArray PackFiles(const QString& SourceFile, const QString& FileList)
{
    const QFileInfo source(SourceFile);
    QStringList files;
    for (const QString& item : FileList.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty()) files << ListedFile(source.absolutePath(), item);
    bool listed = false;
    // Compares absolute paths so that the source is not packed twice. For a source a.xml, the list
    // "b.pdf;a.xml" packs two files as it stands, and the list "b.pdf" gets a.xml added at the
    // end.
    for (const QString& f : files) listed |= QFileInfo(f).absoluteFilePath() == source.absoluteFilePath();
    if (!listed) files << source.absoluteFilePath();

    QByteArray zip;
    for (const QString& f : files) {
        QFile file(f);
        if (!file.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("Не найден файл: ") + f);
        // Entries are stored without their folder, so "sub/b.pdf" goes in as "b.pdf".
        ZipAddStream(QString(), &zip, file.readAll(), QFileInfo(f).fileName());
    }
    return zip;
}

// The marks of a row into the register.
void WriteMarks(TFbQuery& Q, int64_t RowId, const QString& ImportInvoiceText)
{
    // Reuses the one query for all marks. The four parameters are set anew for each mark, so an
    // absent code becomes null and does not keep the previous mark's value.
    for (const TImportMark& m : ParseImportMarks(ImportInvoiceText)) {
        Q.SetParamByName(QStringLiteral("id_import_invoices_rows"), Variant(RowId));
        Q.SetParamByName(QStringLiteral("barcode"), DocsInStrVar(m.Barcode));
        Q.SetParamByName(QStringLiteral("sgtin"), DocsInStrVar(m.Sgtin));
        Q.SetParamByName(QStringLiteral("sscc"), DocsInStrVar(m.Sscc));
        Q.ExecQuery();
        Q.Close();
    }
}

// A ready list in the row wins over the numbered columns. Otherwise up to ten columns are joined
// and zeros are left out, so values in columns 1 and 3 give a list of two, without a gap for
// column 2.
QString AdvPricesIn(TDataSet& RowSet)
{
    const QString given = ImportInvoiceText(FirstField(RowSet, {"advpricesin", "adv_prices_in"})).trimmed();
    if (!given.isEmpty()) return given;
    QStringList prices;
    for (int n = 1; n <= 10; ++n) {
        TField* f = RowSet.FindField(QStringLiteral("advpricein%1").arg(n));
        if (!f) f = RowSet.FindField(QStringLiteral("adv_price_in%1").arg(n));
        const double v = ImportInvoiceNum(f);
        if (v != 0) prices << znFormatFloat(QStringLiteral("#.00##"), v);
    }
    return prices.join(QLatin1Char(';'));
}

// The returned id is what the goods rows are linked to.
const char* const kHeaderSql =
    "insert into import_invoices ( systag,import_dt,summary,date_doc,number_doc,id_orgs,id_org_extern,name_org,"
    "org_adv,storage_adv,doc_reason_adv,info_preq,id_consignee,name_consignee,id_consignee_extern,id_consignor,"
    "name_consignor,id_consignor_extern,packdata) values ( :systag,:import_dt,:summary,:date_doc,:number_doc,"
    ":id_orgs,:id_org_extern,:name_org,:org_adv,:storage_adv,:doc_reason_adv,:info_preq,:id_consignee,"
    ":name_consignee,:id_consignee_extern,:id_consignor,:name_consignor,:id_consignor_extern,:packdata) returning (id)";

// The names after the colons must match those set in BindRow. The returned ID links the marks to
// their row.
const char* const kRowSql =
    "insert into import_invoices_rows ( id_import_invoices,price,price_wo_nds,summary,summary_wo_nds,summary_nds,"
    "price_out ,name,form,mnn,shelf_life,name_certificate,name_country,quantity,quantity_refused,place_cap,"
    "place_cap1 ,nds,price_first,price_first_w_nds,seria,certificate,analize,name_producer,name_analize,"
    "date_certificate,shelf_life_certificate,date_analize,price_registry ,customs_declaration,barcode,gtin,passport,"
    "date_passport,reg_number,percent_first,capacity,alcvolume,vcode,adv_prices_in,ismarking,isosu,"
    "date_producer_out) values ( :id_import_invoices,:price,:price_wo_nds,:summary,:summary_wo_nds,:summary_nds,"
    ":price_out ,:name,:form,:mnn,:shelf_life,:name_certificate,:name_country,:quantity,:quantity_refused,"
    ":place_cap,:place_cap1 ,:nds,:price_first,:price_first_w_nds,:seria,:certificate,:analize,:name_producer,"
    ":name_analize,:date_certificate,:shelf_life_certificate,:date_analize,:price_registry ,:customs_declaration,"
    ":barcode,:gtin,:passport,:date_passport,:reg_number,:percent_first,:capacity,:alcvolume,:vcode,:adv_prices_in,"
    ":ismarking,:isosu,:date_producer_out) returning (ID)";

// The code bound as sscc is stored in the boxnumber column.
const char* const kMarkSql =
    "insert into import_invoices_marks(id_import_invoices_rows,barcode,sgtin,boxnumber) values "
    "(:id_import_invoices_rows,:barcode,:sgtin,:sscc)";

// Sets all parameters of the row statement from the current row, so nothing is left over from the
// row before when the query is reused. In each name list the first column that exists is taken.
// Name and quantity are written even when empty or zero, while most other blank or zero values
// become null.
void BindRow(TFbQuery& Q, TDataSet& R, int64_t HeaderId)
{
    auto set = [&](const char* name, const Variant& v) { Q.SetParamByName(QString::fromLatin1(name), v); };
    // Prices go through Currency, whereas the sums use the plain floating value of the next
    // helper.
    auto money = [&](std::initializer_list<const char*> n) { return MoneyVar(ImportInvoiceNum(FirstField(R, n))); };
    auto flt = [&](std::initializer_list<const char*> n) { return FloatVar(ImportInvoiceNum(FirstField(R, n))); };
    // Used for the tax rate too, so a rate of 0 is stored as null, the same as a missing one.
    auto integer = [&](std::initializer_list<const char*> n) { return ImportInvoiceIntVar(ImportInvoiceNum(FirstField(R, n))); };
    auto text = [&](std::initializer_list<const char*> n) { return DocsInStrVar(ImportInvoiceText(FirstField(R, n))); };
    auto date = [&](std::initializer_list<const char*> n) { return DocsInDateVar(DateOfField(FirstField(R, n))); };
    // A missing column or a null value counts as false, so both flags are written with a definite
    // value.
    auto flag = [&](const char* n) {
        const TField* f = R.FindField(QString::fromLatin1(n));
        return f && !f->IsNull() && StrToBoolProtected(f->AsString().trimmed());
    };

    set("id_import_invoices", Variant(HeaderId));
    set("price", money({"cena", "price"}));
    set("price_wo_nds", money({"cenanotnds", "price_wo_nds"}));
    set("summary", flt({"SUMMA", "SUMMARY"}));
    set("summary_wo_nds", flt({"SUMMAWITHOUTNDS", "SUMMARY_WO_NDS"}));
    set("summary_nds", flt({"SUMMANDS", "SUMMARY_NDS"}));
    set("price_out", money({"rs_cena", "PRICE_OUT"}));
    set("name", Variant(ImportInvoiceText(FirstField(R, {"name"}))));
    set("form", text({"form"}));
    set("mnn", text({"mnn"}));
    set("shelf_life", date({"srok", "shelf_life"}));
    set("name_certificate", text({"sertifname", "name_certificate"}));
    set("name_country", text({"countryname", "name_country"}));
    set("quantity", Variant(Quantity(R)));
    set("quantity_refused", NumberOrNull(FirstField(R, {"kol_refused", "quantity_refused"})));
    set("place_cap", integer({"em", "place_cap"}));
    set("place_cap1", integer({"em1", "place_cap1"}));
    set("nds", integer({"nds"}));
    set("price_first", money({"firstcena", "price_first"}));
    set("price_first_w_nds", money({"firstcenaplusnds", "price_first_w_nds"}));
    set("seria", text({"seria"}));
    set("certificate", text({"sertif", "certificate"}));
    set("analize", text({"analize"}));
    set("name_producer", text({"producername", "name_producer"}));
    set("name_analize", text({"analizename", "name_analize"}));
    set("date_certificate", date({"datesertif", "date_certificate"}));
    set("shelf_life_certificate", date({"sroksertif", "shelf_life_certificate"}));
    set("date_analize", date({"dateanalize", "date_analize"}));
    // The registered price of a table reader, else the one a packet gives.
    const double reg = ImportInvoiceNum(R.FindField(QStringLiteral("price_reg")));
    set("price_registry", MoneyVar(reg != 0 ? reg : ImportInvoiceNum(FirstField(R, {"price_registry", "price_analize"}))));
    set("customs_declaration", text({"tamog", "customs_declaration"}));
    set("barcode", text({"barcode"}));
    set("gtin", text({"gtin"}));
    set("passport", text({"passport"}));
    set("date_passport", date({"datepassport", "date_passport"}));
    set("reg_number", text({"regn", "reg_number"}));
    set("percent_first", NumberOrNull(FirstField(R, {"firstprocent", "percent_first"})));
    set("capacity", flt({"capacity"}));
    set("alcvolume", flt({"alcvolume"}));
    set("vcode", text({"VCODE"}));
    set("adv_prices_in", DocsInStrVar(AdvPricesIn(R)));
    set("ismarking", Variant(int32_t(flag("ismarking") ? 1 : 0)));
    set("isosu", Variant(flag("isosu")));
    set("date_producer_out", date({"date_producer_out"}));
}

}  // namespace

// Adds up the rows, choosing the source of the amount row by row: the given sum, else price times
// quantity, else the sum without tax, else the price without tax times quantity. With no sum, a
// price of 12.5 and a quantity of 3, the row adds 37.5, held as 375000. One invoice may mix these
// sources.
Currency ImportedInvoiceTotal(TDataSet& RowSet)
{
    // The fields are looked up once, before the loop, and read the current row as the cursor
    // moves.
    TField* summary = FirstField(RowSet, {"SUMMA", "SUMMARY"});
    TField* price = FirstField(RowSet, {"cena", "price"});
    TField* summaryWoNds = FirstField(RowSet, {"SUMMAWITHOUTNDS", "SUMMARY_WO_NDS"});
    TField* priceWoNds = FirstField(RowSet, {"cenanotnds", "price_wo_nds"});
    int64_t total = 0;
    RowSet.First();
    while (!RowSet.Eof()) {
        const double qty = Quantity(RowSet);
        double v = ImportInvoiceNum(summary);
        if (v == 0) v = ImportInvoiceNum(price) * qty;
        if (v == 0) v = ImportInvoiceNum(summaryWoNds);
        if (v == 0) v = ImportInvoiceNum(priceWoNds) * qty;
        // Each row is rounded to ten-thousandths before it is added, so the total is a sum of
        // whole numbers and gathers no floating-point error.
        total += std::llround(v * 10000);
        RowSet.Next();
    }
    // Needed by CompleteImportHeader, which reads the current row without moving the cursor
    // itself.
    RowSet.First();
    return Currency::FromRaw(total);
}

// Fills header values that the reader left empty from the columns of the current row; a value
// already present is kept.
void CompleteImportHeader(TStringList& Header, TDataSet& RowSet)
{
    // Without rows there is no current record to read from.
    if (RowSet.IsEmpty()) return;
    const std::pair<QString, const char*> texts[] = {
        {K::Number, "number_doc"},          {K::Factura, "factura"},       {K::Supplier, "name_org_from"},
        {K::SupplierAdv, "adv_org_from"},   {K::SupplierCode, "code_org_from"}, {K::Consignee, "name_storage"},
        {K::ConsigneeCode, "code_storage"}, {K::AgentAdv, "adv_storage"},  {K::ReasonAdv, "adv_doc_reason"},
    };
    const std::pair<QString, const char*> dates[] = {{K::Date, "date_doc"}, {K::PayDeadline, "pay_deadline"}};
    for (const auto& [key, column] : dates) {
        const TDateTime d = DateOfField(RowSet.FindField(QString::fromLatin1(column)));
        // The date is put back as text, since the header holds strings; WriteImportedInvoice
        // parses it again when it binds date_doc.
        if (Header.Values(key).isEmpty() && d != 0)
            Header.SetValues(key, znFormatDateTime(QStringLiteral("dd.mm.yyyy"), d));
    }
    for (const auto& [key, column] : texts) {
        const QString v = ImportInvoiceText(RowSet.FindField(QString::fromLatin1(column)));
        if (Header.Values(key).isEmpty() && !v.isEmpty()) Header.SetValues(key, v);
    }
}

// Stores the invoice and returns the id of its register entry. Header may be changed, as its gaps
// are filled on the way. On failure the exception is passed on after the rollback.
int64_t WriteImportedInvoice(TFbDatabase* DB, int64_t ID_ORG, const QString& SourceFile, TDataSet& RowSet,
                             TStringList& Header)
{
    // Must come before the header is completed, as it leaves the cursor on the first row.
    const Currency total = ImportedInvoiceTotal(RowSet);
    CompleteImportHeader(Header, RowSet);
    auto h = [&](const QString& key) { return Header.Values(key); };
    // Done before the transaction starts, so a missing file costs no database work and no open
    // transaction.
    const QByteArray pack = PackFiles(SourceFile, h(K::Files));

    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, false, false);
    // Rollback is the default end, so it takes the explicit Commit after the last row to keep the
    // header, rows and marks.
    tr.DefaultAction = TFbEndMode::Rollback;
    tr.StartTransaction();
    try {
        // Given the same transaction as the inserts, so the contractor lookups do not need one of
        // their own.
        TOrgLookups orgs(DB, nullptr, &tr);
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QString::fromLatin1(kHeaderSql));
        auto set = [&](const char* name, const Variant& v) { q.SetParamByName(QString::fromLatin1(name), v); };
        set("systag", Variant(QStringLiteral("AUTO_IMPORT")));
        set("import_dt", Variant::FromDateTime(Now()));
        set("summary", Variant(total));
        // A missing or unreadable date falls back to today, so date_doc is not left null.
        TDateTime dateDoc = StrToDateProtected(h(K::Date).trimmed(), 0);
        if (dateDoc == 0) dateDoc = Date();
        set("date_doc", DocsInDateVar(dateDoc));
        set("number_doc", DocsInStrVar(h(K::Number)));
        set("id_orgs", Variant(ID_ORG));
        set("id_org_extern", DocsInStrVar(ImportInvoiceFirstOf(h(K::StoreCode), h(K::SupplierCode))));
        set("name_org", DocsInStrVar(ImportInvoiceFirstOf(h(K::StoreName), h(K::SupplierName))));
        set("org_adv", DocsInStrVar(h(K::SupplierAdv)));
        set("storage_adv", DocsInStrVar(h(K::AgentAdv)));
        set("doc_reason_adv", DocsInStrVar(h(K::ReasonAdv)));
        set("info_preq", DocsInStrVar(h(K::Request)));

        // The consignee's own values come first and the agent's fill in, separately for name and
        // code. One may therefore come from the consignee and the other from the agent.
        const QString consigneeName = ImportInvoiceFirstOf(h(K::ConsigneeName), h(K::AgentName));
        const QString consigneeCode = ImportInvoiceFirstOf(h(K::ConsigneeCode), h(K::AgentCode));
        // The header may carry the internal id itself: with an empty Consignee and an Agent of "
        // 17 ", the result is 17 and no lookup is made. A Consignee that is filled but not a
        // number gives 0, and the agent's id is not tried.
        int64_t consignee = NumberIn(ImportInvoiceFirstOf(h(K::Consignee), h(K::Agent)));
        // The lookup takes the code, or the name if there is no code, and is skipped when both are
        // empty.
        if (!consignee && !ImportInvoiceFirstOf(consigneeCode, consigneeName).isEmpty())
            consignee = orgs.GetIDInternalFromExternalORGCode(ID_ORG, ImportInvoiceFirstOf(consigneeCode, consigneeName));
        set("id_consignee", DocsInIdVar(consignee));
        set("name_consignee", DocsInStrVar(consigneeName));
        set("id_consignee_extern", DocsInStrVar(consigneeCode));

        const QString consignorName = h(K::StoreName);
        const QString consignorCode = h(K::StoreCode);
        // Same scheme as for the consignee, but from the store values alone, without a second
        // source.
        int64_t consignor = NumberIn(h(K::Store));
        if (!consignor && !ImportInvoiceFirstOf(consignorCode, consignorName).isEmpty())
            consignor = orgs.GetIDInternalFromExternalORGCode(ID_ORG, ImportInvoiceFirstOf(consignorCode, consignorName));
        set("id_consignor", DocsInIdVar(consignor));
        set("name_consignor", DocsInStrVar(consignorName));
        set("id_consignor_extern", DocsInStrVar(consignorCode));
        set("packdata", Variant::FromBytes(pack));
        q.ExecQuery();
        // The id has to be read before the query is closed.
        const int64_t id = q.FieldValue(0).ToInt64();
        q.Close();

        // The row and mark statements are set up once and run many times, which is why each run is
        // followed by a Close.
        TFbQuery rows(nullptr, &tr);
        rows.SetSQL(QString::fromLatin1(kRowSql));
        TFbQuery marks(nullptr, &tr);
        marks.SetSQL(QString::fromLatin1(kMarkSql));
        // May be a null pointer when the reader has no such column; ImportInvoiceText then gives
        // empty text and the row gets no marks.
        TField* marksText = RowSet.FindField(QStringLiteral("marks_barcodes"));
        RowSet.First();
        while (!RowSet.Eof()) {
            BindRow(rows, RowSet, id);
            rows.ExecQuery();
            // Read straight after the insert, as the marks written below refer to this row.
            const int64_t rowId = rows.FieldValue(0).ToInt64();
            rows.Close();
            const QString text = ImportInvoiceText(marksText);
            if (!text.trimmed().isEmpty()) WriteMarks(marks, rowId, text);
            RowSet.Next();
        }
        tr.Commit();
        RowSet.First();
        return id;
    } catch (...) {
        // The rollback has a try of its own so that its failure does not replace the original
        // error, which the throw below passes on. The Active test covers an exception raised once
        // the transaction has already ended.
        try {
            if (tr.Active()) tr.Rollback();
        } catch (...) {
        }
        throw;
    }
}

// Checks the file and the contractor, picks a reader from the contractor's settings, and hands the
// filled row set to WriteImportedInvoice. Returns the id of the new register entry.
int64_t ImportInvoice(TFbDatabase* DB, int64_t ID_ORG, const QString& FileName)
{
    if (!QFileInfo(FileName).isFile()) throw Exception(QStringLiteral("Не найден файл: ") + FileName);
    const QString org = QString::number(ID_ORG);
    TOrgLookups orgs(DB);
    // A null result means that no contractor has this id, which is reported before any setting is
    // read.
    if (ImportSqlValue(DB, false, QStringLiteral("select id from orgs where id = :id"), {{QStringLiteral("id"), Variant(ID_ORG)}})
            .IsNull())
        throw Exception(QStringLiteral("Не найден контрагент: ") + org);
    // Trimmed here and below, so a setting made of spaces counts as not set and the next way is
    // tried.
    const QString script = orgs.GetOrgParamValue(ID_ORG, QStringLiteral("ImportInvoicesScript")).ToString().trimmed();
    const QString variant = orgs.GetOrgParamValue(ID_ORG, QStringLiteral("ImportInvoicesVariant")).ToString().trimmed();
    const QString packet = orgs.GetOrgParamValue(ID_ORG, QStringLiteral("ImportInvoicesOrvantaOrvanta")).ToString();

    TClientDataSet rowSet;
    CreateImportRowSet(rowSet);
    TStringList header;
    const QString noWay = QStringLiteral("Не определен способ импорта файла для контрагента: ") + org;
    // The order is a priority: a script wins over a variant, and a variant over the packet flag.
    // The variant reader is not given the header, so on that path the header values come from the
    // row set's columns in CompleteImportHeader.
    if (!script.isEmpty()) {
        LoadInvoiceByScript(rowSet, header, script, ID_ORG, FileName, org);
    } else if (!variant.isEmpty()) {
        LoadInvoiceByVariant(rowSet, variant, ID_ORG, FileName);
    } else if (StrToBoolProtected(packet.trimmed())) {
        ReadOrvantaPackage(rowSet, header, FileName);
    } else {
        throw Exception(noWay);
    }
    // Also catches a reader that ended without an error but delivered nothing, so that no register
    // entry without rows is created.
    if (!rowSet.Active() || rowSet.IsEmpty())
        throw Exception(QStringLiteral("Принимаемый набор данных пуст, импорт невозможен. Контрагент: ") + org +
                        QStringLiteral(", файл: ") + FileName);
    return WriteImportedInvoice(DB, ID_ORG, FileName, rowSet, header);
}

// Runs the import on the program's shared connection and throws if there is none.
int64_t ImportInvoice(int64_t ID_ORG, const QString& FileName)
{
    if (!DM()) throw Exception(QStringLiteral("Нет подключения к базе данных"));
    return ImportInvoice(DM()->UIBDB(), ID_ORG, FileName);
}
