/*
 * Asks the МДЛП service about packs (SGTIN) and boxes (SSCC) and turns its JSON replies into rows
 * of in-memory data sets. The define helpers lay out the columns, the add and copy helpers write
 * one row, and the exported functions build the requests, page or batch them, check the shape of
 * the reply and add our own organisations and invoices from the database. A reply of the wrong
 * shape raises EMDLP with the reply text in the message, and a row that fails halfway is cancelled
 * before the error goes on. TPublicSeriesAhead works differently: it reads the first part of a
 * code list at once and the rest on a thread, sharing its results under a mutex.
 */
#include "mdlp/MdlpRegistry.h"
#include "core/OutsideText.h"

#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Json.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "core/Wait.h"
#include "datamodule/LookupSql.h"
#include "datamodule/MdlpCodes.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpJournals.h"

#include <optional>

namespace {

// Stands between an error message and the service's reply, and between the joined replies in
// GetSGTINSByListPublic.
const QString kMdlpRegistryCRLF = QStringLiteral("\r\n");

// Adds a text column of the given width; f below adds the column types that need no width. Both
// work on the field definitions, so they have to run before create.
void s(TClientDataSet* C, const char* Name, int Size) { C->FieldDefs.Add(QString::fromLatin1(Name), ftString, Size); }
void f(TClientDataSet* C, const char* Name, TFieldType Type) { C->FieldDefs.Add(QString::fromLatin1(Name), Type); }

// Makes the data set from the definitions added so far, so it comes last in each define function.
// The change log is switched off because the rows are a copy of a reply and there is nothing to
// send back.
void create(TClientDataSet* C)
{
    // The log is switched off after the data set exists and before the first row is appended, so
    // no row gets into it.
    C->CreateDataSet();
    C->LogChanges = false;
}

// The columns for GetSGTINS. Most carry the exact name of the JSON key they are filled from,
// because copyOwnEntry uses one string as both key and field name; renaming a column here means
// changing that list too. Dates are text columns here, unlike in the public and box layouts. The
// data set is not closed first, as GetSGTINS calls this just for an inactive one.
void defineOwnResult(TClientDataSet* C)
{
    C->FieldDefs.Clear();
    s(C, "id", 50);
    f(C, "ID_ORG", ftLargeint);
    s(C, "inn", 50);
    s(C, "gtin", 30);
    s(C, "sgtin", 50);
    s(C, "status", 50);
    s(C, "status_text", 50);
    s(C, "status_date", 50);
    s(C, "batch", 50);
    s(C, "owner", 300);
    s(C, "emission_type", 30);
    s(C, "release_date", 30);
    s(C, "emission_operation_date", 30);
    s(C, "federal_subject_code", 10);
    s(C, "federal_subject_name", 300);
    s(C, "expiration_date", 30);
    for (const char* n : {"prod_name", "sell_name", "full_prod_name", "reg_holder", "pack1_desc"}) s(C, n, 300);
    s(C, "pack3_id", 50);
    s(C, "source_type", 30);
    s(C, "last_tracing_op_date", 50);
    s(C, "drug_code", 100);
    s(C, "prod_d_name", 50);
    s(C, "prod_form_name", 50);
    s(C, "billing_info", 300);
    s(C, "vzn_drug", 10);
    s(C, "billing_state", 10);
    s(C, "customs_point_id", 40);
    s(C, "oms_order_id", 40);
    s(C, "gnvlp", 10);
    for (const char* n : {"halt_doc_date", "halt_date", "halt_doc_num", "halt_id", "sys_id"}) s(C, n, 50);
    s(C, "sys_name", 1000);
    s(C, "packing_inn", 50);
    s(C, "packing_name", 300);
    s(C, "packing_id", 40);
    s(C, "control_inn", 50);
    s(C, "control_name", 300);
    s(C, "control_id", 40);
    s(C, "total_sold_part", 20);
    s(C, "withdrawal_type", 10);
    s(C, "withdrawal_type_text", 100);
    s(C, "total_withdrawal_part", 20);
    s(C, "is_narcotic", 10);
    // From here to balance_string the names match the column aliases of MdlpOwnDocInfoSQL, since
    // GetSGTINS copies the values across by name. They stay null when our invoices were not asked
    // for or hold no such mark.
    f(C, "id_in_invoices_marks", ftLargeint);
    s(C, "in_invoices_text", 100);
    f(C, "id_out_invoices_marks", ftLargeint);
    s(C, "out_invoices_text", 100);
    s(C, "out_invoices_doc_reason_code", 30);
    s(C, "out_invoices_doc_reason_name", 100);
    // One character is enough: the statement gives 'V' or null here and in the next column, and
    // keepsStatus tests just for presence.
    s(C, "out_invoices_doc_reason_iscash", 1);
    s(C, "out_invoices_doc_reason_mdlp_rr", 1);
    f(C, "balance", ftLargeint);
    f(C, "balance_dnmr", ftInteger);
    s(C, "balance_string", 50);
    create(C);
}

// The codes the service refused, with its reason. The public list has a layout of its own in
// definePublicFailed, with the code alone.
void defineOwnFailed(TClientDataSet* C)
{
    C->FieldDefs.Clear();
    s(C, "sgtin", 50);
    s(C, "error_code", 20);
    s(C, "error_desc", 300);
    create(C);
}

// The columns for GetSGTINSByListPublic. SHELF_LIFE and REG_DATE are real date columns, filled
// through setDT, so they can be sorted as dates. IDPRIMARY is an auto-increment column that the
// filling code never sets.
void definePublicResult(TClientDataSet* C)
{
    C->Close();
    C->FieldDefs.Clear();
    f(C, "IDPRIMARY", ftAutoInc);
    s(C, "SSCC", 50);
    s(C, "SGTIN", 50);
    s(C, "GTIN", 100);
    s(C, "SERIA", 50);
    f(C, "SHELF_LIFE", ftDateTime);
    s(C, "PROD_NAME", 200);
    s(C, "PROD_D_NAME", 50);
    s(C, "SELL_NAME", 200);
    s(C, "PROD_FORM_NAME", 200);
    f(C, "REG_DATE", ftDateTime);
    s(C, "REG_HOLDER", 200);
    s(C, "REG_NUMBER", 100);
    s(C, "DRUG_CODE", 200);
    s(C, "EMISSION_TYPE", 10);
    s(C, "EMISSION_TYPE_TEXT", 100);
    s(C, "MDLP_ID", 100);
    s(C, "NAME_ORG_LIST", 1000);
    s(C, "STATUS", 50);
    s(C, "STATUS_TEXT", 100);
    s(C, "total_sold_part", 20);
    s(C, "withdrawal_type", 10);
    s(C, "withdrawal_type_text", 100);
    create(C);
}

void definePublicFailed(TClientDataSet* C)
{
    C->Close();
    C->FieldDefs.Clear();
    s(C, "sgtin", 50);
    create(C);
}

// A field set from a text; empty texts leave the field null.
void mdlpRegistrySetStr(TClientDataSet* C, const char* Field, const QString& V)
{
    // On a freshly appended row skipping the assignment is what keeps the field null; keepsStatus
    // and similar tests can then tell "no value" from a value.
    if (!V.isEmpty()) C->FieldByName(QString::fromLatin1(Field))->SetAsString(V);
}
// Writes a date parsed from the service's text. A result of 0 is taken as "no date" and leaves the
// field null, so a missing date does not show up as the zero day. DateOnly cuts the time of day.
void setDT(TClientDataSet* C, const char* Field, const QString& V, bool DateOnly = false)
{
    TDateTime d = StrToDateTimeProtected(V);
    if (d == 0) return;
    // A TDateTime counts days with the time as the fraction, so the cast to an integer keeps the
    // day: 45000.75 becomes 45000.
    if (DateOnly) d = TDateTime(int64_t(d));
    C->FieldByName(QString::fromLatin1(Field))->SetAsDateTime(d);
}

// Reads a whole number and gives 0 for an empty, non-numeric or too large text: " 12 " gives 12,
// "12a" gives 0. Callers that read a total from it therefore stop after the current page when the
// total is unreadable.
int mdlpRegistryIntOf(const QString& V)
{
    bool ok = false;
    const int n = V.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The withdrawal type comes under one of two keys. The choice goes by the presence of
// withdrawal_type, not by its value, so exit_type is read just when the first key is absent.
QString withdrawalOf(const TJson& E)
{
    return E.contains("withdrawal_type") ? MdlpJsonText(E, "withdrawal_type") : MdlpJsonText(E, "exit_type");
}

std::optional<TJson> parseObject(const QString& Text)
{
    // Broken JSON and valid JSON of another type, such as an array, both end as an empty result.
    // The callers then raise one error with the reply text, which they have and this function's
    // result does not carry.
    try {
        TJson j = JsonParse(Text.toUtf8());
        if (j.is_object()) return j;
    } catch (const EJsonError&) {
    }
    return std::nullopt;
}

// Names of our organisations with the service's id in the column, joined.
QString orgNames(TFbDatabase* DB, const QString& SQL, const QString& Param, const QString& Value, const QString& Sep)
{
    // An empty id is not looked up at all, so it yields no names. The statement passed in has to
    // return a NAME column, as that is the one read from the rows.
    if (Value.isEmpty()) return QString();
    QStringList names;
    for (const TLkRow& r : LkRows(DB, nullptr, SQL, {{Param, Value}})) names << LkStr(r[QStringLiteral("NAME")]);
    return names.join(Sep);
}

// A subject id that reads as a non-zero number is a place of activity.
const char* subjectColumn(const QString& ID)
{
    // "00000000000123" reads as 123 and selects MDLP_STORAGE_ID. A GUID, "0", or a number beyond
    // 64 bits selects MDLP_SYS_ID. The result is one of two fixed names, which is why callers can
    // join it into the SQL text while the id itself goes as a parameter.
    bool ok = false;
    const qlonglong n = ID.trimmed().toLongLong(&ok);
    return ok && n != 0 ? "MDLP_STORAGE_ID" : "MDLP_SYS_ID";
}

// Turns a pressed stop into EAbort. No handle, or one that does not allow stopping, means the work
// simply goes on. It is called between rows or pages, after Post, so a stop leaves whole rows
// behind.
void mdlpRegistryStopCheck(TWaitHandle* WF)
{
    if (WF && WF->CanStop() && WF->Stopped()) throw EAbort(QStringLiteral("Остановлено пользователем"));
}

// Switches off the notifications of the bound controls for as long as the object lives, so a grid
// is not redrawn for each appended row. The destructor switches them on again on an exception as
// well. Either pointer may be null, which the callers use for an absent FailedCDS.
struct DisableControls {
    TClientDataSet* A;
    TClientDataSet* B;
    DisableControls(TClientDataSet* a, TClientDataSet* b) : A(a), B(b)
    {
        if (A) A->DisableControls();
        if (B) B->DisableControls();
    }
    ~DisableControls()
    {
        if (A) A->EnableControls();
        if (B) B->EnableControls();
    }
};

// Drops a row left open by an exception. The state test matters in addHierarchyNode: an error in a
// child passes through the handlers of its parents, whose rows are already posted and must not be
// touched.
void cancelRow(TClientDataSet* C)
{
    if (C && (C->State() == dsInsert || C->State() == dsEdit)) C->Cancel();
}

// The elements of an array of objects, with the service's messages.
const TJson& objectAt(const TJson& Array, size_t I, const QString& ArrayName, const QString& Reply)
{
    const TJson& e = Array[I];
    // A null element gets its own message, apart from an element of another wrong type, and both
    // give the index counted from 0.
    if (e.is_null())
        throw EMDLP(QStringLiteral("Не найден элемент под номером ") + QString::number(I) + QStringLiteral(" в массиве \"") +
                    ArrayName + QStringLiteral("\": ") + kMdlpRegistryCRLF + OutsideTextForMessage(Reply));
    if (!e.is_object())
        throw EMDLP(QStringLiteral("Неожиданный тип элемента ") + QString::number(I) + QStringLiteral(" в массиве \"") +
                    ArrayName + QStringLiteral("\": ") + kMdlpRegistryCRLF + OutsideTextForMessage(Reply));
    return e;
}

// Fills the open row with what one entry of the service says. It neither appends nor posts:
// GetSGTINS does both, because it still has to decide whether the row stays.
void copyOwnEntry(TClientDataSet* C, const TJson& E, int64_t ID_ORG)
{
    C->FieldByName(QStringLiteral("ID_ORG"))->SetAsLargeInt(ID_ORG);
    // These keys equal their column names, so one loop serves them all. A value that comes out
    // empty leaves its column null.
    for (const char* k : {"id", "inn", "gtin", "sgtin", "status", "batch", "owner", "emission_type", "federal_subject_code",
                          "federal_subject_name", "prod_name", "sell_name", "full_prod_name", "reg_holder", "pack1_desc",
                          "pack3_id", "source_type", "drug_code", "prod_d_name", "prod_form_name", "billing_info", "vzn_drug",
                          "billing_state", "customs_point_id", "oms_order_id", "halt_doc_date", "halt_date", "halt_doc_num",
                          "halt_id", "sys_id", "packing_inn", "packing_name", "packing_id", "control_inn", "control_name",
                          "control_id", "total_sold_part", "total_withdrawal_part", "is_narcotic"})
        mdlpRegistrySetStr(C, k, MdlpJsonText(E, k));
    if (E.contains("status"))
        mdlpRegistrySetStr(C, "status_text", TMDLPUtils::GetStatusSGTINText(MdlpJsonText(E, "status")));
    // The dates are reformatted by FormatISODateTimeStr and kept as text, in line with the text
    // columns of defineOwnResult.
    for (const char* k : {"status_date", "release_date", "emission_operation_date", "last_tracing_op_date"})
        if (E.contains(k)) mdlpRegistrySetStr(C, k, FormatISODateTimeStr(MdlpJsonText(E, k)));
    // A shelf life is a day, so the time is cut and the text is always of the form 31.12.2025. A
    // date that cannot be read leaves the column null.
    if (E.contains("expiration_date")) {
        const TDateTime d = StrToDateTimeProtected(MdlpJsonText(E, "expiration_date"));
        if (d != 0) mdlpRegistrySetStr(C, "expiration_date", FormatDateTime(QStringLiteral("dd.mm.yyyy"), TDateTime(int64_t(d))));
    }
    const QString w = withdrawalOf(E);
    mdlpRegistrySetStr(C, "withdrawal_type", w);
    // A missing or non-numeric type goes into the text lookup as 0.
    mdlpRegistrySetStr(C, "withdrawal_type_text", TMDLPUtils::GetExitTypeText(mdlpRegistryIntOf(w)));
}

// Whether a row with our invoices' information passes the status filter.
bool keepsStatus(TClientDataSet* C, int Filter)
{
    // Null and an empty text both count as "not there", so it works for the numeric ids as well as
    // for the 'V' flags.
    const auto has = [C](const char* n) { return !C->FieldByName(QString::fromLatin1(n))->IsNull() &&
                                                 !C->FieldByName(QString::fromLatin1(n))->AsString().isEmpty(); };
    const bool in = has("id_in_invoices_marks"), out = has("id_out_invoices_marks");
    switch (Filter) {
    case 1: return !in;
    case 2: return in;
    case 3: return in && out;
    case 4: return in && out && has("out_invoices_doc_reason_iscash");
    case 5: return in && out && has("out_invoices_doc_reason_mdlp_rr");
    case 6: return in && !out;
    default: return true;
    }
}

}  // namespace

// Builds the statement that finds one mark in our invoices: its incoming row, the outgoing row if
// there is one, and the balance. It takes the parameters SGTIN and SYS_ID, and the organisation
// matches by either of its two service ids. The outgoing tables are left joined with the code
// tested in the join condition; in the where clause that test would lose marks which have not been
// sent out, and filter 6 of keepsStatus would find nothing.
QString MdlpOwnDocInfoSQL(bool Pow10AsDecimal)
{
    // The coalesce calls guard the invoice texts, because in SQL joining a null to a string makes
    // the whole string null: an invoice without an organisation would otherwise lose its entire
    // description. The order by the two mark ids settles which row "first 1" takes when several
    // match.
    return QStringLiteral(
               "select first 1   im.id as id_in_invoices_marks    ,oim.id as id_out_invoices_marks    ,case when im.id is null "
               "then null else '№ '||ii.number_doc||' от '||ii.date_doc||' Скл.: '||ii.id_storage||': '||orgs.name||' /Орг.: "
               "'||coalesce((select name from orgs where id = ii.id_orgs),'')  end as in_invoices_text   ,case when oim.id is "
               "null then null else '№ '||oi.number_doc||' от '||oi.date_doc||' Осн.: '||coalesce(odr.code,'')||': "
               "'||coalesce(odr.name,'')||' Скл.: '||oi.id_storage||': '||orgs.name||' /Орг.: '||coalesce((select name from "
               "orgs where id = oi.id_orgs),'')  end as out_invoices_text   ,case when oim.id is null then null else odr.code "
               "end as out_invoices_doc_reason_code   ,case when oim.id is null then null else odr.name end as "
               "out_invoices_doc_reason_name   ,case when oim.id is null then null else case when odr.is_cash_reason = 1 then "
               "'V' else null end end as out_invoices_doc_reason_iscash   ,case when oim.id is null then null else case when "
               "odr.mdlp_rr = 1 then 'V' else null end end as "
               "out_invoices_doc_reason_mdlp_rr,bal.BALANCE,bal.BALANCE_DNMR,get_rational_norm_string(bal.balance,bal."
               "balance_dnmr,1,") +
           (Pow10AsDecimal ? QStringLiteral("1") : QStringLiteral("0")) +
           QStringLiteral(") as BALANCE_STRING"
                          " from orgs"
                          " join in_invoices ii on ii.id_storage = orgs.id"
                          " join in_invoices_rows iir on iir.id_in_invoices = ii.id"
                          " join in_invoices_marks im on im.id_in_invoices_rows = iir.id"
                          " left join out_invoices_rows oir on oir.id_in_invoices_rows = iir.id"
                          " left join out_invoices_marks oim on oim.id_out_invoices_rows = oir.id and oim.sgtin = :sgtin"
                          " left join out_invoices oi on oi.id = oir.id_out_invoices"
                          " left join doc_reasons odr on odr.id = oi.id_doc_reasons"
                          " left join get_balances(iir.id) bal on 1=1"
                          " where (orgs.MDLP_STORAGE_ID = :SYS_ID or orgs.MDLP_SYS_ID = :SYS_ID)"
                          "       and im.sgtin = :SGTIN"
                          " order by 1,2");
}

// Reads the registry page by page into ResultCDS. Filter is the inside of the JSON filter object,
// without its braces. An inactive data set gets its columns here, an active one keeps its rows and
// gets more, which is how GetSGTINByList gathers several batches. CNT counts what the service
// returned, CNTOUT what passed the filters, CNTTotal is the service's own total; all three start
// again from 0 with each call. FailedCDS and WF may be null, ResultCDS may not.
void GetSGTINS(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const QString& Filter, int WithDrawalTypeFilter,
               bool AddOurInfo, int OurInfoStatusFilter, TClientDataSet* ResultCDS, TClientDataSet* FailedCDS, int& CNT,
               int& CNTOUT, int& CNTTotal, TWaitHandle* WF, bool Pow10AsDecimal)
{
    DisableControls dc(ResultCDS, FailedCDS);
    const QString keptText = WF ? WF->AdvancedText() : QString();
    // Puts the caller's progress text back however the function ends, by return or by exception.
    struct Restore {
        TWaitHandle* W;
        QString T;
        ~Restore()
        {
            if (W) W->SetAdvancedText(T);
        }
    } restore{WF, keptText};
    // Our invoices are read in one transaction, their statement prepared once.
    std::unique_ptr<TFbTransaction> tr;
    // The cache is built on the transaction, so it must go first. Declared after tr, it is also
    // destroyed before it; the explicit resets below keep the same order around Commit and on
    // errors.
    std::unique_ptr<TLkStatementCache> cache;
    try {
        // The columns are made just once, when the data set is not yet active; making them again
        // would lose the rows of earlier batches.
        if (!ResultCDS->Active()) defineOwnResult(ResultCDS);
        if (FailedCDS && !FailedCDS->Active()) defineOwnFailed(FailedCDS);
        CNT = CNTOUT = CNTTotal = 0;
        // With the tail below, the body reads {"filter":{...},"start_from":0,"count":100}. Only
        // the number in the middle changes from page to page.
        const QString filter = QStringLiteral("{\"filter\":{") + Filter + QStringLiteral("},\"start_from\":");
        const QString tail = QStringLiteral(",\"count\":100}");
        // A filter with an "sgtins" key goes to the list method of the service, any other to the
        // filter method. The test looks for the key in the text, quotes included, so the caller
        // has to write it exactly so.
        const bool byList = filter.contains(QStringLiteral("\"sgtins\""));
        const QString path = QStringLiteral("reestr/sgtin/") + (byList ? QStringLiteral("sgtins-by-list") : QStringLiteral("filter"));
        const QString pace = byList ? QStringLiteral("SGTINS_BY_LIST") : QStringLiteral("SGTIN_FILTER");
        const QString infoSQL = MdlpOwnDocInfoSQL(Pow10AsDecimal);
        const QString namesSQL = QStringLiteral("select name from orgs where MDLP_STORAGE_ID = :SYS_ID or MDLP_SYS_ID = :SYS_ID");
        do {
            // CNT doubles as the position of the next page: 0, then 100, then 200 for full pages.
            // That is why it grows by what the service returned and not by the rows kept.
            const QString reply = Client.QueryDataText(ID_ORG, QStringLiteral("POST"), path, filter + QString::number(CNT) + tail,
                                                       {}, pace, WF);
            const std::optional<TJson> j = parseObject(reply);
            if (!j) throw EMDLP(QStringLiteral("Неожиданный ответ сервера МДЛП:") + kMdlpRegistryCRLF + OutsideTextForMessage(reply));
            if (!j->contains("total"))
                throw EMDLP(QStringLiteral("Неожиданный ответ сервера МДЛП(JSONPair): ") + kMdlpRegistryCRLF + OutsideTextForMessage(reply));
            // Read anew from each page, so a total that changes while paging is followed. An
            // unreadable total becomes 0 and the loop ends after this page.
            CNTTotal = mdlpRegistryIntOf(MdlpJsonText(*j, "total"));
            if (!j->contains("entries"))
                throw EMDLP(QStringLiteral("Неожиданный ответ сервера МДЛП(не найден \"entries\"):") + kMdlpRegistryCRLF + OutsideTextForMessage(reply));
            const TJson& entries = (*j)["entries"];
            if (!entries.is_array())
                throw EMDLP(QStringLiteral("Неожиданный ответ сервера МДЛП (\"entries\" не является массивом):") + kMdlpRegistryCRLF + OutsideTextForMessage(reply));
            const int before = CNT;
            for (size_t i = 0; i < entries.size(); ++i) {
                const TJson& e = objectAt(entries, i, QStringLiteral("entries"), reply);
                // The row is opened before the filters are applied, because they read its filled
                // columns. A row that fails them is cancelled below and never posted.
                ResultCDS->Append();
                try {
                    copyOwnEntry(ResultCDS, e, ID_ORG);
                    const QString sysId = MdlpJsonText(e, "sys_id");
                    if (e.contains("sys_id")) {
                        const QString names = orgNames(DB, namesSQL, QStringLiteral("SYS_ID"), sysId, QStringLiteral("; "));
                        mdlpRegistrySetStr(ResultCDS, "sys_name", names);
                    }
                    bool keep = true;
                    // 0 switches this filter off. The comparison is between texts, so with filter
                    // 13 an entry without a withdrawal type is dropped, as its column is empty.
                    if (WithDrawalTypeFilter != 0 &&
                        ResultCDS->FieldByName(QStringLiteral("withdrawal_type"))->AsString() != QString::number(WithDrawalTypeFilter))
                        keep = false;
                    const QString sgtin = ResultCDS->FieldByName(QStringLiteral("sgtin"))->AsString();
                    // A row already dropped by the withdrawal filter is spared the database query.
                    // Without AddOurInfo, or for an entry without a code, OurInfoStatusFilter is
                    // not applied and the row stays.
                    if (keep && AddOurInfo && !sgtin.isEmpty()) {
                        // The transaction starts with the first row that needs it, so a call
                        // without our invoices opens none here. Later rows reuse it together with
                        // the prepared statement.
                        if (!tr) {
                            tr = std::make_unique<TFbTransaction>(nullptr, DB);
                            tr->SetParams(false, false, false);
                            tr->StartTransaction();
                            cache = std::make_unique<TLkStatementCache>(tr.get());
                        }
                        const std::vector<TLkRow> rows =
                            LkRows(DB, tr.get(), infoSQL, {{QStringLiteral("sgtin"), sgtin}, {QStringLiteral("SYS_ID"), sysId}}, 1);
                        if (!rows.empty()) {
                            const TLkRow& r = rows[0];
                            // The values are copied with SetValue, so numbers and nulls arrive as
                            // the database gave them and need no passage through text.
                            for (const char* k : {"id_in_invoices_marks", "id_out_invoices_marks", "in_invoices_text",
                                                  "out_invoices_text", "out_invoices_doc_reason_code",
                                                  "out_invoices_doc_reason_name", "out_invoices_doc_reason_iscash",
                                                  "out_invoices_doc_reason_mdlp_rr", "balance", "balance_dnmr",
                                                  "balance_string"})
                                ResultCDS->FieldByName(QString::fromLatin1(k))->SetValue(r[QString::fromLatin1(k)]);
                        }
                        // This runs also when no invoice row was found. Both ids are then null, so
                        // filter 1 keeps the mark and filters 2 to 6 drop it.
                        keep = keepsStatus(ResultCDS, OurInfoStatusFilter);
                    }
                    if (keep) {
                        ResultCDS->Post();
                    } else {
                        ResultCDS->Cancel();
                        // The counter goes down first and gets the whole page after the loop. With
                        // 30 of the first 100 entries dropped it runs from 0 to -30 and then to
                        // 70.
                        --CNTOUT;
                    }
                } catch (...) {
                    // The open row must be closed before the error goes on, or the data set would
                    // be left in insert state with half an entry.
                    cancelRow(ResultCDS);
                    throw;
                }
                // Placed after Post or Cancel, so a stop between entries leaves no open row.
                mdlpRegistryStopCheck(WF);
            }
            CNT += int(entries.size());
            CNTOUT += int(entries.size());
            if (WF) {
                // The product is taken in 64 bits, as the bar's maximum times the count can exceed
                // an int. With a maximum of 1000, 200 of 800 entries give position 250. The test
                // for a total above 1 also keeps a zero total out of the division.
                if (CNTTotal > 1) WF->SetProgressBarPosition(int(int64_t(WF->ProgressBarMax()) * CNT / CNTTotal));
                // Each page starts again from the kept text, so the counts replace one another
                // instead of piling up. With filtered rows it reads "выбрано: 70/100 из 350",
                // without them "выбрано: 100 из 350".
                QString text = keptText;
                AddString(text,
                          QStringLiteral("выбрано: ") +
                              (CNTOUT == CNT ? QString::number(CNT) : QString::number(CNTOUT) + QStringLiteral("/") + QString::number(CNT)) +
                              QStringLiteral(" из ") + QString::number(CNTTotal),
                          QStringLiteral(", "));
                WF->SetAdvancedText(text);
                mdlpRegistryStopCheck(WF);
            }
            if (FailedCDS && j->contains("failed_entries")) {
                const TJson& failed = (*j)["failed_entries"];
                if (!failed.is_array())
                    throw EMDLP(QStringLiteral("Неожиданный ответ сервера МДЛП (\"failed_entries\" не является массивом):") + kMdlpRegistryCRLF + OutsideTextForMessage(reply));
                for (size_t i = 0; i < failed.size(); ++i) {
                    const TJson& e = objectAt(failed, i, QStringLiteral("failed_entries"), reply);
                    FailedCDS->Append();
                    mdlpRegistrySetStr(FailedCDS, "sgtin", MdlpJsonText(e, "sgtin"));
                    mdlpRegistrySetStr(FailedCDS, "error_code", MdlpJsonText(e, "error_code"));
                    mdlpRegistrySetStr(FailedCDS, "error_desc", MdlpJsonText(e, "error_desc"));
                    FailedCDS->Post();
                }
                // Refused codes count as received too, so CNT can reach the total even when part
                // of the list was refused.
                CNT += int(failed.size());
                if (failed.size() < 100) break;
            }
            // A page that brought nothing ends the loop, whatever the total says.
            if (CNT == before) break;
        } while (CNT < CNTTotal);
        // The cached statements belong to the transaction, so they are released before it is
        // committed. The transaction may never have been started, hence the test.
        cache.reset();
        if (tr) tr->Commit();
    } catch (const Exception& E) {
        // The same order on failure: the statements go now, and the uncommitted transaction goes
        // when the exception leaves the function.
        cache.reset();
        RaiseWithPrefix(E, QStringLiteral("Ошибка (MDLPGetSGTINS): "));
    }
}

// Splits a long list into requests of 500 codes and lets GetSGTINS append all answers to the same
// data sets. 1200 codes make batches of 500, 500 and 200. An empty list sends nothing and leaves
// the counters as they were. The withdrawal filter is passed as 0, that is, off.
void GetSGTINByList(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const QStringList& SGTINList, bool AddOurInfo,
                    int OurInfoStatus, TClientDataSet* ResultCDS, TClientDataSet* FailedCDS, int& CNT, int& CNTOUT,
                    int& CNTTotal, TWaitHandle* WF, bool Pow10AsDecimal)
{
    const QString keptText = WF ? WF->AdvancedText() : QString();
    for (int start = 0; start < SGTINList.size(); start += 500) {
        const QStringList batch = SGTINList.mid(start, 500);
        const int reached = start + int(batch.size());
        // GetSGTINS takes this text as its base and adds its own counts to it, so the user sees
        // the batch and the page together.
        if (SGTINList.size() > 1 && WF)
            WF->SetAdvancedText(QStringLiteral("Запрос в нашем реестре по списку SGTIN: ") + QString::number(reached) +
                                QStringLiteral(" из ") + QString::number(SGTINList.size()));
        // A stop found between batches returns without an exception, and the rows of the finished
        // batches stay. A stop found inside GetSGTINS is raised there instead.
        if (WF && WF->CanStop() && WF->Stopped()) return;
        // The codes go through the JSON writer: a quote or a backslash stays in its string.
        TJson a = TJson::array();
        for (const QString& g : batch) a.push_back(g.toStdString());
        GetSGTINS(Client, DB, ID_ORG, QStringLiteral("\"sgtins\":") + QString::fromStdString(JsonWrite(a)), 0, AddOurInfo,
                  OurInfoStatus, ResultCDS, FailedCDS, CNT, CNTOUT, CNTTotal, WF, Pow10AsDecimal);
    }
    if (WF) WF->SetAdvancedText(keptText);
}

namespace {
// The keys every entry of a public registry answer carries, in the order
// they are checked, with the names the error texts give them.
const std::pair<const char*, const char*> kPublicKeys[] = {
    {"sgtin", "SGTIN"},         {"prod_name", "PROD_NAME"},   {"sell_name", "SELL_NAME"},
    {"prod_d_name", "PROD_D_NAME"}, {"prod_form_name", "PROD_FORM_NAME"}, {"reg_date", "REG_DATE"},
    {"reg_number", "REG_NUMBER"}, {"drug_code", "DRUG_CODE"},   {"reg_holder", "REG_HOLDER"},
    {"status", "status"},       {"emission_type", "EMISSION_TYPE"}, {"branch_id", "BRANCH_ID"}};

// One request of at most 500 codes to the public registry: the answer,
// checked to be an object whose "entries" is an array of objects that carry
// every key of kPublicKeys.
TJson publicRequest(MdlpClient& Client, int64_t ID_ORG, const QStringList& SGTINList, QString& Reply, TWaitHandle* WF)
{
    // The codes go through the JSON writer, as in GetSGTINByList, so special characters in a code
    // are escaped.
    TJson a = TJson::array();
    for (const QString& g : SGTINList) a.push_back(g.toStdString());
    const QString body = QStringLiteral("{\"filter\":{\"sgtins\":") + QString::fromStdString(JsonWrite(a)) + QStringLiteral("}}");
    // Reply is filled before the checks, so the messages here and in publicByList can quote what
    // the service sent.
    Reply = Client.QueryDataText(ID_ORG, QStringLiteral("POST"), QStringLiteral("reestr/sgtin/public/sgtins-by-list"), body, {},
                                 QStringLiteral("PUBLIC_SGTINS_BY_LIST"), WF);
    std::optional<TJson> j = parseObject(Reply);
    if (!j) throw EMDLP(QStringLiteral("Неожиданный ответ сервера:") + kMdlpRegistryCRLF + OutsideTextForMessage(Reply));
    if (!j->contains("entries")) throw EMDLP(QStringLiteral("Неожиданный ответ сервера (не найден ENTRIES): ") + kMdlpRegistryCRLF + OutsideTextForMessage(Reply));
    const TJson& entries = (*j)["entries"];
    if (!entries.is_array())
        throw EMDLP(QStringLiteral("Неожиданный ответ сервера (неожиданный тип ENTRIES): ") + kMdlpRegistryCRLF + OutsideTextForMessage(Reply));
    // The whole answer is checked before the caller writes anything, so an answer with one bad
    // entry adds no rows at all.
    for (size_t i = 0; i < entries.size(); ++i) {
        const TJson& e = entries[i];
        if (!e.is_object())
            throw EMDLP(QStringLiteral("Неожиданный тип элемента ") + QString::number(i) + QStringLiteral(" в массиве \"ENTRIES\": ") +
                        kMdlpRegistryCRLF + OutsideTextForMessage(Reply));
        // Only the presence of the key is asked for: an entry whose value is null passes.
        for (const auto& [key, name] : kPublicKeys)
            if (!e.contains(key))
                throw EMDLP(QStringLiteral("Неожиданный ответ сервера (не найден ") + QString::fromLatin1(name) + QStringLiteral("): ") +
                            kMdlpRegistryCRLF + OutsideTextForMessage(Reply));
    }
    // Moved out of the optional, which is about to go, to avoid copying a reply of up to 500
    // entries.
    return std::move(*j);
}

// One request of at most 500 codes; Names keeps the own organisations' names
// by branch id for the whole list, so each branch is looked up once.
void publicByList(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const QStringList& SGTINList, TClientDataSet* ResultCDS,
                  TClientDataSet* FailedCDS, QString& ResultData, TWaitHandle* WF, QHash<QString, QString>& Names)
{
    QString reply;
    // The request comes before the controls are disabled, so they keep working while the service
    // is being waited for.
    const TJson j = publicRequest(Client, ID_ORG, SGTINList, reply, WF);
    ResultData = reply;
    const TJson& entries = j["entries"];
    DisableControls dc(ResultCDS, FailedCDS);
    for (size_t i = 0; i < entries.size(); ++i) {
        const TJson& e = entries[i];
        ResultCDS->Append();
        try {
            // publicRequest has checked that every key is there.
            const auto need = [&](const char* Key, const char*) { return MdlpJsonText(e, Key); };
            mdlpRegistrySetStr(ResultCDS, "SGTIN", need("sgtin", "SGTIN"));
            // The batch, the box code, the shelf life and the sold part are not among the required
            // keys, so their presence is tested first.
            if (e.contains("batch")) mdlpRegistrySetStr(ResultCDS, "SERIA", MdlpJsonText(e, "batch"));
            if (e.contains("sscc")) mdlpRegistrySetStr(ResultCDS, "SSCC", MdlpJsonText(e, "sscc"));
            if (e.contains("expiration_date")) setDT(ResultCDS, "SHELF_LIFE", MdlpJsonText(e, "expiration_date"));
            mdlpRegistrySetStr(ResultCDS, "PROD_NAME", need("prod_name", "PROD_NAME"));
            mdlpRegistrySetStr(ResultCDS, "SELL_NAME", need("sell_name", "SELL_NAME"));
            mdlpRegistrySetStr(ResultCDS, "PROD_D_NAME", need("prod_d_name", "PROD_D_NAME"));
            mdlpRegistrySetStr(ResultCDS, "PROD_FORM_NAME", need("prod_form_name", "PROD_FORM_NAME"));
            setDT(ResultCDS, "REG_DATE", need("reg_date", "REG_DATE"));
            mdlpRegistrySetStr(ResultCDS, "REG_NUMBER", need("reg_number", "REG_NUMBER"));
            mdlpRegistrySetStr(ResultCDS, "DRUG_CODE", need("drug_code", "DRUG_CODE"));
            mdlpRegistrySetStr(ResultCDS, "REG_HOLDER", need("reg_holder", "REG_HOLDER"));
            const QString status = need("status", "status");
            mdlpRegistrySetStr(ResultCDS, "STATUS", status);
            mdlpRegistrySetStr(ResultCDS, "STATUS_TEXT", TMDLPUtils::GetStatusSGTINText(status));
            const QString emission = need("emission_type", "EMISSION_TYPE");
            mdlpRegistrySetStr(ResultCDS, "EMISSION_TYPE", emission);
            mdlpRegistrySetStr(ResultCDS, "EMISSION_TYPE_TEXT", TMDLPUtils::GetEmissionTypeName(emission, false));
            if (e.contains("total_sold_part")) mdlpRegistrySetStr(ResultCDS, "total_sold_part", MdlpJsonText(e, "total_sold_part"));
            const QString w = withdrawalOf(e);
            mdlpRegistrySetStr(ResultCDS, "withdrawal_type", w);
            mdlpRegistrySetStr(ResultCDS, "withdrawal_type_text", TMDLPUtils::GetExitTypeText(mdlpRegistryIntOf(w)));
            const QString branch = need("branch_id", "BRANCH_ID");
            mdlpRegistrySetStr(ResultCDS, "MDLP_ID", branch);
            if (!branch.isEmpty()) {
                // Names outlives this call, so a branch seen in an earlier batch is not looked up
                // again. An empty result is kept too, which spares repeated queries for branches
                // that are not ours.
                auto known = Names.constFind(branch);
                if (known == Names.constEnd()) {
                    // The branch id is tried first as a place of activity and, when that finds
                    // nothing, as the id of the organisation. When both would match, the names
                    // found by the first are shown.
                    QString names = orgNames(DB, QStringLiteral("select * from orgs where mdlp_storage_id = :mdlp_storage_id"),
                                             QStringLiteral("mdlp_storage_id"), branch, QStringLiteral(", "));
                    if (names.isEmpty())
                        names = orgNames(DB, QStringLiteral("select * from orgs where mdlp_sys_id = :mdlp_sys_id"),
                                         QStringLiteral("mdlp_sys_id"), branch, QStringLiteral(", "));
                    // The iterator is taken from the insertion itself, since the one from the
                    // failed search points to the end.
                    known = Names.insert(branch, names);
                }
                mdlpRegistrySetStr(ResultCDS, "NAME_ORG_LIST", *known);
            }
            ResultCDS->Post();
        } catch (...) {
            cancelRow(ResultCDS);
            throw;
        }
    }
    if (FailedCDS && j.contains("failed_entries")) {
        const TJson& failed = j["failed_entries"];
        if (!failed.is_array())
            throw EMDLP(QStringLiteral("Неожиданный ответ сервера МДЛП (\"failed_entries\" не является массивом):") + kMdlpRegistryCRLF + OutsideTextForMessage(reply));
        for (size_t i = 0; i < failed.size(); ++i) {
            // Unlike in GetSGTINS, a refused element need not be an object here, so just null is
            // an error.
            if (failed[i].is_null())
                throw EMDLP(QStringLiteral("Не найден элемент под номером ") + QString::number(i) +
                            QStringLiteral(" в массиве \"failed_entries\": ") + kMdlpRegistryCRLF + OutsideTextForMessage(reply));
            FailedCDS->Append();
            // Three forms are accepted: a plain text is taken as the code, an object with "sgtin"
            // gives that value, and anything else is stored as its JSON text, so no refused
            // element is lost. For example {"sgtin":"X"} gives X and 17 gives 17.
            FailedCDS->FieldByName(QStringLiteral("sgtin"))
                ->SetAsString(failed[i].is_string() ? JsonToQString(failed[i])
                                                    : (failed[i].is_object() && failed[i].contains("sgtin")
                                                           ? MdlpJsonText(failed[i], "sgtin")
                                                           : QString::fromStdString(JsonWrite(failed[i]))));
            FailedCDS->Post();
        }
    }
    // Checked after the batch is written, so its rows stay in the data sets when the stop is
    // raised.
    mdlpRegistryStopCheck(WF);
}
}  // namespace

// Fills the data sets from the public registry, appending when they are already active. An empty
// list is an error here, in contrast to GetSGTINByList. ResultData returns the raw replies.
void GetSGTINSByListPublic(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const QStringList& SGTINList,
                           TClientDataSet* ResultCDS, TClientDataSet* FailedCDS, QString& ResultData, TWaitHandle* WF)
{
    ResultData.clear();
    if (SGTINList.isEmpty()) throw EMDLP(QStringLiteral("Не указан список SGTIN, для которых требуется сделать запрос"));
    if (!ResultCDS->Active()) definePublicResult(ResultCDS);
    if (FailedCDS && !FailedCDS->Active()) definePublicFailed(FailedCDS);
    QHash<QString, QString> names;
    // A longer list goes as consecutive requests of 500 codes.
    for (int start = 0; start < SGTINList.size(); start += 500) {
        QString part;
        publicByList(Client, DB, ID_ORG, SGTINList.mid(start, 500), ResultCDS, FailedCDS, part, WF, names);
        // Up to 500 codes make one request and ResultData is that reply unchanged, still one JSON
        // document. For longer lists the replies are joined by line breaks, so the whole can no
        // longer be parsed as one.
        if (SGTINList.size() <= 500) ResultData = part;
        else AddString(ResultData, part, kMdlpRegistryCRLF);
    }
}

// The same request without data sets or database: it returns the batch and the branch id by code.
// The keys are the codes as the service wrote them. A code it did not return is missing from the
// result, and for a code returned twice the later entry wins.
QHash<QString, TPublicSgtin> GetSGTINSPublicFacts(MdlpClient& Client, int64_t ID_ORG, const QStringList& SGTINList, TWaitHandle* WF)
{
    if (SGTINList.isEmpty()) throw EMDLP(QStringLiteral("Не указан список SGTIN, для которых требуется сделать запрос"));
    QHash<QString, TPublicSgtin> out;
    out.reserve(SGTINList.size());
    for (int start = 0; start < SGTINList.size(); start += 500) {
        QString reply;
        const TJson j = publicRequest(Client, ID_ORG, SGTINList.mid(start, 500), reply, WF);
        for (const TJson& e : j["entries"]) {
            TPublicSgtin f;
            f.Batch = e.contains("batch") ? MdlpJsonText(e, "batch") : QString();
            f.BranchID = MdlpJsonText(e, "branch_id");
            out.insert(MdlpJsonText(e, "sgtin"), f);
        }
        mdlpRegistryStopCheck(WF);
    }
    return out;
}

// Cuts the codes into parts, reads the first part before returning and leaves the rest to a
// thread. PartSize must be above zero, as it is the loop step and a divisor. An error in the first
// part comes out of the constructor itself, and no thread has been started by then.
TPublicSeriesAhead::TPublicSeriesAhead(const QStringList& Codes, TFetch Fetch, int PartSize) : m_fetch(std::move(Fetch))
{
    for (int start = 0; start < Codes.size(); start += PartSize) m_parts << Codes.mid(start, PartSize);
    // Remembers the part of the first occurrence, so a repeated code is served by the earliest
    // part. With parts of 500, a code at positions 3 and 700 belongs to part 0, not part 1.
    for (int i = 0; i < Codes.size(); ++i)
        if (!m_partOf.contains(Codes[i])) m_partOf.insert(Codes[i], i / PartSize);
    if (m_parts.isEmpty()) throw EMDLP(QStringLiteral("Не указан список SGTIN, для которых требуется сделать запрос"));
    // No lock is needed for these two writes, because the thread starts after them.
    m_series = m_fetch(m_parts[0]);
    m_ready = 1;
    // Must stay the last step: the thread uses the members filled above. It also holds this, so
    // the object has to stay in place while the thread runs. With a single part there is no
    // thread, and m_ready already covers every known code.
    if (m_parts.size() > 1) m_thread = std::thread([this] { fetchRest(); });
}

// Takes the series from the public registry. Client is captured by reference and used on the
// thread too, so it has to live until Done or the destructor has joined that thread.
TPublicSeriesAhead::TPublicSeriesAhead(MdlpClient& Client, int64_t ID_ORG, const QStringList& Codes)
    : TPublicSeriesAhead(Codes, [&Client, ID_ORG](const QStringList& Part) {
          // Keeps just the batch of each pack; the branch id is not needed for the series.
          QHash<QString, QString> out;
          const QHash<QString, TPublicSgtin> facts = GetSGTINSPublicFacts(Client, ID_ORG, Part);
          out.reserve(facts.size());
          for (auto it = facts.cbegin(); it != facts.cend(); ++it) out.insert(it.key(), it->Batch);
          return out;
      })
{
}

// Asks the thread to stop and waits for it. The flag is looked at between parts, so the wait can
// last as long as the request under way. The lock is given up before the join: the thread needs
// the same mutex to finish, and holding it here would block both.
TPublicSeriesAhead::~TPublicSeriesAhead()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    if (m_thread.joinable()) m_thread.join();
}

// The thread's work: reads parts 1 and up in order. m_series, m_ready, m_failure and m_stop are
// shared with Series and are touched here under the mutex.
void TPublicSeriesAhead::fetchRest()
{
    for (int k = 1; k < m_parts.size(); ++k) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) break;
        }
        try {
            // The request runs without the lock, so Series can meanwhile answer for the parts that
            // are already in.
            QHash<QString, QString> part = m_fetch(m_parts[k]);
            std::lock_guard lock(m_mutex);
            for (auto it = part.cbegin(); it != part.cend(); ++it) m_series.insert(it.key(), it.value());
            // Set under the same lock as the entries, so whoever sees the new count also finds the
            // part's codes. After part 1 it is 2.
            m_ready = k + 1;
        } catch (...) {
            std::lock_guard lock(m_mutex);
            // An exception may not leave a thread function, as that would end the program. It is
            // kept for Series to raise in the caller's thread, and no later part is read.
            m_failure = std::current_exception();
            break;
        }
        m_cv.notify_all();
    }
    // Reached at the normal end, after a failure and after a stop. Without this last notification
    // a Series call waiting for a part that will not come would sleep forever.
    std::lock_guard lock(m_mutex);
    m_stop = true;  // nothing more comes
    m_cv.notify_all();
}

// Gives the series of a code, waiting until its part has been read. With parts of 500, the code at
// position 1100 is in part 2 and is ready once m_ready is 3. A code that was not in the list
// returns an empty text at once, and so does a code the service did not return, once its part is
// in.
QString TPublicSeriesAhead::Series(const QString& Code)
{
    // m_partOf does not change after the constructor, so it is read without the lock.
    const auto part = m_partOf.constFind(Code);
    if (part == m_partOf.cend()) return QString();
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_ready > *part || m_stop; });
    // Tested before the failure, so codes of parts already read are still answered when a later
    // part failed.
    if (m_ready > *part) return m_series.value(Code);
    // The same stored exception is raised for each code whose part did not arrive.
    if (m_failure) std::rethrow_exception(m_failure);
    throw EMDLP(QStringLiteral("Запрос к реестру прерван"));
}

// Waits until the thread has ended without asking it to stop, so the remaining parts are still
// read. It does not report a failure; that comes out of Series for the codes concerned. Calling it
// again, or with no thread, does nothing.
void TPublicSeriesAhead::Done()
{
    if (m_thread.joinable()) m_thread.join();
}

// ---------------------------------------------------------------- boxes

QString MdlpSSCCError(const QString& SSCC)
{
    const QString t = SSCC.trimmed();
    if (t.isEmpty()) return QStringLiteral("Не указан SSCC, для которого требуется сделать запрос");
    bool ok = false;
    // An 18-digit number fits into 64 bits, so the conversion does not refuse a code for its size.
    // A code of zeros alone is refused.
    const qlonglong n = t.toLongLong(&ok);
    bool digits = ok && n != 0;
    // The conversion alone would let a sign through, as in "+123", so the characters are tested as
    // well. The limit of 128 excludes the digits of other scripts, which isDigit accepts.
    for (const QChar c : t) digits = digits && c.isDigit() && c.unicode() < 128;
    if (!digits) return QStringLiteral("Некорректный SSCC (должны быть только цифры), запрос невозможен");
    if (SSCC.size() != 18) return QStringLiteral("Некорректный SSCC (длина должна составлять 18 символов), запрос невозможен");
    return QString();
}

namespace {

// One row for a box, used in GetSSCCDown for the boxes above and below the asked one. Closing
// first drops the rows of the previous query.
void defineBoxes(TClientDataSet* C)
{
    C->Close();
    C->FieldDefs.Clear();
    f(C, "IDPRIMARY", ftAutoInc);
    s(C, "SSCC", 50);
    f(C, "RELEASE_DATE", ftDateTime);
    s(C, "SYSTEM_SUBJ_ID", 50);
    s(C, "NAME_ORG_LIST", 1000);
    create(C);
}

// The packs inside a box. Most names are the upper-case form of the JSON keys, which addPack
// relies on to find the column; the _TEXT columns and NAME_ORG_LIST are filled separately.
void definePacks(TClientDataSet* C)
{
    C->Close();
    C->FieldDefs.Clear();
    f(C, "IDPRIMARY", ftAutoInc);
    s(C, "ID", 100);
    s(C, "INN", 100);
    s(C, "GTIN", 100);
    s(C, "SGTIN", 50);
    s(C, "STATUS", 50);
    s(C, "STATUS_TEXT", 100);
    f(C, "STATUS_DATE", ftDateTime);
    s(C, "BATCH", 100);
    s(C, "OWNER", 100);
    s(C, "EMISSION_TYPE", 50);
    s(C, "EMISSION_TYPE_TEXT", 100);
    f(C, "RELEASE_DATE", ftDateTime);
    f(C, "EMISSION_OPERATION_DATE", ftDateTime);
    s(C, "FEDERAL_SUBJECT_CODE", 50);
    s(C, "FEDERAL_SUBJECT_NAME", 100);
    f(C, "EXPIRATION_DATE", ftDateTime);
    for (const char* n : {"PROD_NAME", "SELL_NAME", "FULL_PROD_NAME", "REG_HOLDER"}) s(C, n, 100);
    s(C, "PACK3_ID", 50);
    s(C, "SOURCE_TYPE", 10);
    s(C, "SOURCE_TYPE_TEXT", 100);
    f(C, "LAST_TRACING_OP_DATE", ftDateTime);
    for (const char* n : {"DRUG_CODE", "PROD_D_NAME", "PROD_FORM_NAME", "OMS_ORDER_ID"}) s(C, n, 100);
    s(C, "BILLING_INFO", 1000);
    s(C, "PAYNMENTS", 1000);
    s(C, "BILLING_STATE", 10);
    s(C, "VZN_DRUG", 10);
    s(C, "GNVLP", 10);
    for (const char* n : {"PACKING_INN", "PACKING_NAME", "PACKING_ID", "CONTROL_INN", "CONTROL_NAME", "CONTROL_ID", "SYS_ID"})
        s(C, n, 100);
    s(C, "NAME_ORG_LIST", 1000);
    for (const char* n : {"PROD_FORM_NORM_NAME", "PROD_D_NORM_NAME", "PROD_NORM_NAME", "CUSTOMS_POINT_ID"}) s(C, n, 100);
    create(C);
}

// The public hierarchy as flat rows linked by SSCC_PARENT. The upward tree has the owner's
// columns, the downward tree those of packs. addHierarchyNode tells them apart by whether the
// owner's columns exist.
void defineTree(TClientDataSet* C, bool Up)
{
    C->Close();
    C->FieldDefs.Clear();
    f(C, "IDPRIMARY", ftAutoInc);
    s(C, "SSCC", 50);
    s(C, "SSCC_PARENT", 50);
    f(C, "CHILD_CNT", ftInteger);
    f(C, "OPER_DT", ftDateTime);
    if (Up) {
        s(C, "MDLP_STORAGE_ID", 50);
        s(C, "MDLP_NAME", 200);
        s(C, "NAME_ORG_LIST", 1000);
    } else {
        s(C, "SGTIN", 50);
        s(C, "STATUS", 50);
        s(C, "STATUS_TEXT", 100);
        s(C, "GTIN", 100);
        s(C, "SERIA", 100);
        f(C, "SHELF_LIFE", ftDateTime);
    }
    create(C);
}

// Puts the text of a failed check and the reply into one message, the reply passed through
// OutsideTextForMessage.
QString unexpected(const QString& What, const QString& Reply)
{
    return QStringLiteral("Неожиданный ответ сервера (") + What + QStringLiteral("): ") + kMdlpRegistryCRLF + OutsideTextForMessage(Reply);
}

// One box row of the hierarchy (up or down) with our organisations' names.
void addBox(TFbDatabase* DB, TClientDataSet* C, const TJson& E, const QString& Side, const QString& Reply,
            const QString& SelectList)
{
    // SelectList goes into the SQL as it stands and must include the name column, since orgNames
    // reads it. Side is used for the error text alone, as in "не найден UP.SSCC".
    C->Append();
    try {
        for (const char* k : {"sscc", "release_date", "system_subj_id"})
            if (!E.contains(k)) throw EMDLP(unexpected(QStringLiteral("не найден ") + Side + QStringLiteral(".") + QString::fromLatin1(k).toUpper(), Reply));
        mdlpRegistrySetStr(C, "SSCC", MdlpJsonText(E, "sscc"));
        setDT(C, "RELEASE_DATE", MdlpJsonText(E, "release_date"));
        const QString subj = MdlpJsonText(E, "system_subj_id");
        mdlpRegistrySetStr(C, "SYSTEM_SUBJ_ID", subj);
        // The kind of id decides which column of orgs is compared, see subjectColumn.
        const QString col = QString::fromLatin1(subjectColumn(subj));
        mdlpRegistrySetStr(C, "NAME_ORG_LIST",
               orgNames(DB, QStringLiteral("select ") + SelectList + QStringLiteral(" from orgs where ") + col + QStringLiteral("=:id"),
                        QStringLiteral("id"), subj, QStringLiteral("; ")));
        C->Post();
    } catch (...) {
        cancelRow(C);
        throw;
    }
}

// Finds an array in the reply and checks all its elements, so addBox can count on objects. The
// result refers into J, which has to outlive it.
const TJson& boxArray(const TJson& J, const char* Key, const QString& Upper, const QString& Reply)
{
    if (!J.contains(Key)) throw EMDLP(unexpected(QStringLiteral("не найден ") + Upper, Reply));
    const TJson& a = J[Key];
    if (!a.is_array()) throw EMDLP(unexpected(QStringLiteral("неожиданный тип ") + Upper, Reply));
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].is_object())
            throw EMDLP(QStringLiteral("Неожиданный тип элемента ") + QString::number(i) + QStringLiteral(" в массиве \"") +
                        Upper.toUpper() + QStringLiteral("\": ") + kMdlpRegistryCRLF + OutsideTextForMessage(Reply));
    return a;
}

// Adds one pack of a box. Unlike the box rows, no key is required here: what is missing leaves its
// column null.
void addPack(TFbDatabase* DB, TClientDataSet* C, const TJson& E)
{
    C->Append();
    try {
        static const char* const keys[] = {"id", "inn", "gtin", "sgtin", "status", "batch", "owner", "emission_type",
                                           "federal_subject_code", "federal_subject_name", "prod_name", "sell_name",
                                           "full_prod_name", "reg_holder", "pack3_id", "source_type", "drug_code",
                                           "prod_d_name", "prod_form_name", "billing_info", "vzn_drug", "oms_order_id",
                                           "packing_inn", "packing_name", "packing_id", "control_inn", "control_name",
                                           "control_id", "customs_point_id", "billing_state", "sys_id"};
        for (const char* k : keys) {
            // The column is the key in upper case: "full_prod_name" goes to FULL_PROD_NAME. A key
            // added to the list needs such a column in definePacks.
            const QString field = QString::fromLatin1(k).toUpper();
            const QString v = MdlpJsonText(E, k);
            if (!v.isEmpty()) C->FieldByName(field)->SetAsString(v);
        }
        if (E.contains("status")) mdlpRegistrySetStr(C, "STATUS_TEXT", TMDLPUtils::GetStatusSGTINText(MdlpJsonText(E, "status")));
        if (E.contains("emission_type"))
            mdlpRegistrySetStr(C, "EMISSION_TYPE_TEXT", TMDLPUtils::GetEmissionTypeName(MdlpJsonText(E, "emission_type"), false));
        if (E.contains("source_type")) mdlpRegistrySetStr(C, "SOURCE_TYPE_TEXT", GetSourceTypeName(MdlpJsonText(E, "source_type")));
        // The temporary byte array lives until the end of the whole call, so the pointer taken
        // from it is good for setDT.
        for (const char* k : {"status_date", "release_date", "emission_operation_date", "last_tracing_op_date"})
            setDT(C, QString::fromLatin1(k).toUpper().toLatin1().constData(), MdlpJsonText(E, k));
        // The time is dropped for the shelf life alone; the other dates keep theirs.
        setDT(C, "EXPIRATION_DATE", MdlpJsonText(E, "expiration_date"), true);
        const QString sys = MdlpJsonText(E, "sys_id");
        if (!sys.isEmpty())
            mdlpRegistrySetStr(C, "NAME_ORG_LIST",
                   orgNames(DB, QStringLiteral("select id,name from orgs where ") + QString::fromLatin1(subjectColumn(sys)) +
                                    QStringLiteral("=:id"),
                            QStringLiteral("id"), sys, QStringLiteral("; ")));
        C->Post();
    } catch (...) {
        cancelRow(C);
        throw;
    }
}

// Writes a node and then everything below it, parents before children. Box A holding box B with
// packs P and Q gives the rows A, B, P, Q: A has no parent and CHILD_CNT 1, B has parent A and
// CHILD_CNT 2, P and Q have parent B. The recursion goes as deep as the boxes are nested.
void addHierarchyNode(TFbDatabase* DB, const TJson& Node, TClientDataSet* C, const QString& ParentSSCC, const QString& Reply)
{
    const auto need = [&](const char* Key, const char* Name) {
        if (!Node.contains(Key)) throw EMDLP(unexpected(QStringLiteral("не найден ") + QString::fromLatin1(Name), Reply));
        return MdlpJsonText(Node, Key);
    };
    C->Append();
    try {
        if (!ParentSSCC.isEmpty()) mdlpRegistrySetStr(C, "SSCC_PARENT", ParentSSCC);
        // A node with an sgtin is a pack and ends the branch: its row is posted and childs is not
        // looked at.
        if (Node.contains("sgtin")) {
            mdlpRegistrySetStr(C, "SGTIN", MdlpJsonText(Node, "sgtin"));
            mdlpRegistrySetStr(C, "SSCC", need("sscc", "SSCC"));
            setDT(C, "SHELF_LIFE", need("expiration_date", "EXPIRATION_DATE"));
            const QString status = need("status", "STATUS");
            mdlpRegistrySetStr(C, "STATUS", status);
            mdlpRegistrySetStr(C, "STATUS_TEXT", TMDLPUtils::GetStatusSGTINText(status));
            mdlpRegistrySetStr(C, "GTIN", need("gtin", "GTIN"));
            mdlpRegistrySetStr(C, "SERIA", need("batch", "BATCH"));
            C->Post();
            return;
        }
        if (!Node.contains("sscc")) throw EMDLP(unexpected(QStringLiteral("не найден SSCC или SGTIN"), Reply));
        const QString sscc = MdlpJsonText(Node, "sscc");
        mdlpRegistrySetStr(C, "SSCC", sscc);
        setDT(C, "OPER_DT", need("packing_date", "PACKING_DATE"));
        // The columns exist just in the upward tree, and the owner's keys are required only there.
        // The downward tree may come without them.
        if (C->FindField(QStringLiteral("MDLP_NAME")))
            mdlpRegistrySetStr(C, "MDLP_NAME", need("owner_organization_name", "OWNER_ORGANIZATION_NAME"));
        if (C->FindField(QStringLiteral("MDLP_STORAGE_ID"))) {
            const QString owner = need("owner_id", "OWNER_ID");
            mdlpRegistrySetStr(C, "MDLP_STORAGE_ID", owner);
            mdlpRegistrySetStr(C, "NAME_ORG_LIST", orgNames(DB, QStringLiteral("select * from orgs where MDLP_STORAGE_ID =:id"),
                                                QStringLiteral("id"), owner, QStringLiteral("; ")));
        }
        const TJson* childs = nullptr;
        if (Node.contains("childs") && !Node["childs"].is_null()) {
            childs = &Node["childs"];
            if (!childs->is_array()) throw EMDLP(unexpected(QStringLiteral("CHILDS не является массивом"), Reply));
            // Counts the direct children alone. An empty array gives 0, while an absent or null
            // childs leaves the field null.
            C->FieldByName(QStringLiteral("CHILD_CNT"))->SetAsInteger(int(childs->size()));
        }
        // The parent is posted before the children are added, because the data set has one current
        // row and each child appends its own.
        C->Post();
        if (childs)
            for (size_t i = 0; i < childs->size(); ++i) {
                if (!(*childs)[i].is_object())
                    throw EMDLP(QStringLiteral("Неожиданный тип элемента ") + QString::number(i) +
                                QStringLiteral(" в массиве \"CHILDS\": ") + kMdlpRegistryCRLF + OutsideTextForMessage(Reply));
                addHierarchyNode(DB, (*childs)[i], C, sscc, Reply);
            }
    } catch (...) {
        cancelRow(C);
        throw;
    }
}

}  // namespace

// Reads the boxes around a box and the packs inside it, in two kinds of request: the hierarchy
// once, then the packs in pages of 100. The data sets are defined anew, so earlier rows go.
// ResultCDSParentSSCC may be null, and then the boxes above are neither checked nor stored.
void GetSSCCDown(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const QString& SSCC,
                 TClientDataSet* ResultCDSDownSSCC, TClientDataSet* ResultCDSDownSGTIN,
                 TClientDataSet* ResultCDSParentSSCC, TWaitHandle* WF)
{
    try {
        const QString err = MdlpSSCCError(SSCC);
        // The code is checked before the data sets are touched, so a wrong one leaves their former
        // contents in place.
        if (!err.isEmpty()) throw EMDLP(err);
        defineBoxes(ResultCDSDownSSCC);
        definePacks(ResultCDSDownSGTIN);
        if (ResultCDSParentSSCC) defineBoxes(ResultCDSParentSSCC);
        const QString code = SSCC.trimmed();
        try {
            const QString reply = Client.QueryDataText(ID_ORG, QStringLiteral("GET"),
                                                       QStringLiteral("reestr/sscc/") + code + QStringLiteral("/hierarchy"),
                                                       QString(), {}, QStringLiteral("SSCC_HIERARCHY"), WF);
            const std::optional<TJson> j = parseObject(reply);
            if (!j) throw EMDLP(QStringLiteral("Неожиданный ответ сервера:") + kMdlpRegistryCRLF + OutsideTextForMessage(reply));
            if (ResultCDSParentSSCC) {
                const TJson& up = boxArray(*j, "up", QStringLiteral("UP"), reply);
                // The boxes above are stored in reverse order of the reply. The index is unsigned,
                // so it is compared and lowered in one step; a test for i >= 0 would never fail.
                for (size_t i = up.size(); i-- > 0;)
                    addBox(DB, ResultCDSParentSSCC, up[i], QStringLiteral("UP"), reply, QStringLiteral("*"));
            }
            const TJson& down = boxArray(*j, "down", QStringLiteral("down"), reply);
            for (const TJson& e : down)
                if (MdlpJsonText(e, "sscc") != code)
                    addBox(DB, ResultCDSDownSSCC, e, QStringLiteral("DOWN"), reply, QStringLiteral("id,name"));
            mdlpRegistryStopCheck(WF);
            // -1 means the total has not been read yet. It is taken from the first page and kept
            // for the rest.
            int read = 0, total = -1;
            for (;;) {
                const QString body = QStringLiteral("{\"filter\":{},\"start_from\": ") + QString::number(read) +
                                     QStringLiteral(",\"count\":100}");
                const QString page = Client.QueryDataText(ID_ORG, QStringLiteral("POST"),
                                                          QStringLiteral("reestr/sscc/") + code + QStringLiteral("/sgtins"), body,
                                                          {}, QStringLiteral("SSCC_SGTINS"), WF);
                const std::optional<TJson> p = parseObject(page);
                if (!p) throw EMDLP(QStringLiteral("Неожиданный ответ сервера:") + kMdlpRegistryCRLF + OutsideTextForMessage(page));
                if (total < 0) {
                    if (!p->contains("total")) throw EMDLP(unexpected(QStringLiteral("не найден total"), page));
                    total = mdlpRegistryIntOf(MdlpJsonText(*p, "total"));
                }
                if (!p->contains("entries")) throw EMDLP(unexpected(QStringLiteral("не найден entries"), page));
                const TJson& entries = (*p)["entries"];
                if (!entries.is_array()) throw EMDLP(unexpected(QStringLiteral("неожиданный тип entries"), page));
                for (size_t i = 0; i < entries.size(); ++i) {
                    if (!entries[i].is_object())
                        throw EMDLP(QStringLiteral("Неожиданный тип элемента ") + QString::number(i) +
                                    QStringLiteral(" в массиве \"DOWN\": ") + kMdlpRegistryCRLF + OutsideTextForMessage(page));
                    addPack(DB, ResultCDSDownSGTIN, entries[i]);
                }
                read += int(entries.size());
                mdlpRegistryStopCheck(WF);
                // Ends on a short page or when the total is reached. 250 packs take pages of 100,
                // 100 and 50, and the short one ends the loop; with 200 the second page is full
                // and the total ends it. An empty page counts as short, so the loop cannot run on
                // without progress.
                if (entries.size() < 100 || read >= total) break;
            }
        } catch (const EMDLP404&) {
            // The service does not know the box: nothing to show.
        }
    } catch (const Exception& E) {
        RaiseWithPrefix(E, QStringLiteral("Ошибка (MDLPGetSSCCDown): "));
    }
}

// Reads the whole public hierarchy in one request. Here "up" and "down" are single nested objects,
// not arrays as in GetSSCCDown, so each is written by one call of addHierarchyNode starting from
// its root.
void GetSSCCDownPublic(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const QString& SSCC,
                       TClientDataSet* ResultCDSParent, TClientDataSet* ResultCDSDown, TWaitHandle* WF)
{
    try {
        const QString err = MdlpSSCCError(SSCC);
        if (!err.isEmpty()) throw EMDLP(err);
        defineTree(ResultCDSParent, true);
        defineTree(ResultCDSDown, false);
        const QString code = SSCC.trimmed();
        try {
            const QString reply = Client.QueryDataText(ID_ORG, QStringLiteral("GET"),
                                                       QStringLiteral("reestr/sscc/") + code + QStringLiteral("/full-hierarchy"),
                                                       QString(), {}, QStringLiteral("PUBLIC_SSCC_FULL_HIERARCHY"), WF);
            const std::optional<TJson> j = parseObject(reply);
            if (!j) throw EMDLP(QStringLiteral("Неожиданный ответ сервера:") + kMdlpRegistryCRLF + OutsideTextForMessage(reply));
            if (!j->contains("up")) throw EMDLP(unexpected(QStringLiteral("не найден UP"), reply));
            if (!(*j)["up"].is_object()) throw EMDLP(unexpected(QStringLiteral("неожиданный тип UP"), reply));
            if (!j->contains("down")) throw EMDLP(unexpected(QStringLiteral("не найден down"), reply));
            if (!(*j)["down"].is_object()) throw EMDLP(unexpected(QStringLiteral("неожиданный тип down"), reply));
            // Both roots are checked by now, so a reply lacking one of them leaves both trees
            // empty and not half filled.
            DisableControls dc(ResultCDSParent, ResultCDSDown);
            // The empty parent code marks the root, whose SSCC_PARENT stays null.
            addHierarchyNode(DB, (*j)["up"], ResultCDSParent, QString(), reply);
            addHierarchyNode(DB, (*j)["down"], ResultCDSDown, QString(), reply);
        } catch (const EMDLP404&) {
        }
    } catch (const Exception& E) {
        RaiseWithPrefix(E, QStringLiteral("Ошибка (MDLPGetSSCCDownPublic): "));
    }
}
