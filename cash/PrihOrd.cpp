/*
 * Moves a cash receipt order between its row in in_payments, the TPrihOrdData struct and the
 * settings file, and builds the SQL that lists invoices and cash orders. An order is read from the
 * table or prefilled from an outgoing invoice, may take its remembered texts from a settings
 * section, and is then written back or turned into report variables. The functions keep no state
 * between calls: what they share is the struct the caller passes along, with 0 for a missing ID or
 * date and an empty string for a missing text. The conversions at the top turn those empty values
 * into NULL on the way to the table.
 */
#include "cash/PrihOrd.h"

#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/Parsers.h"
#include "core/RussianText.h"
#include "core/StrUtils.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <cmath>

namespace {

// Stands in for a line break inside a settings value, which has to stay on one line. Restoring and
// saving must use the same marker, or texts already stored would come back with the marker showing
// in them.
const char* const kEnter = "<ENTERSEPARATOR>";

// An empty text becomes NULL and not '', because the list query joins such columns with ' : ' and
// drops the separator only for NULL.
Variant prihOrdTextOrNull(const QString& S) { return S.isEmpty() ? Variant::Null() : Variant(S); }
// ID 0 means "none" in the struct, so it must reach the table as NULL and not as a reference to a
// row 0.
Variant prihOrdIdOrNull(int64_t V) { return V == 0 ? Variant::Null() : Variant(V); }
// A NULL sum reads as zero, the value SavePrihOrd refuses for the order's main sum.
Currency moneyOf(const Variant& V) { return V.IsEmptyOrNull() ? Currency() : Currency::FromDouble(V.ToDouble()); }

}  // namespace

// Each early return hands back the default struct, so a caller can tell a missing order by its
// date and sum of 0. For ID 0 the database is not asked at all.
TPrihOrdData LoadPrihOrd(TFbDatabase* DB, int64_t ID)
{
    TPrihOrdData d;
    if (ID == 0)
        return d;
    const std::vector<TLkRow> rows = LkRows(
        DB, nullptr,
        QStringLiteral("select id,type_doc,date_doc,number_doc,number_doc_ext,id_orgs,id_storage,nm_org,nm_storage,ext_org,ext_storage,"
                       "summary,nds,kcn,kc,kau,time_doc,id_doc_reasons,doc_reason_ext,doc_reason_ext1,comments  from in_payments where id = :ID"),
        {{QStringLiteral("ID"), Variant(ID)}}, 1);
    if (rows.empty())
        return d;
    const TLkRow& r = rows.front();
    const Variant date = r[QStringLiteral("date_doc")];
    d.Date = date.IsEmptyOrNull() ? 0 : date.ToDateTime();
    d.Number = LkStr(r[QStringLiteral("number_doc")]);
    // A number that is not a plain integer lives only in number_doc_ext: "A-15" is saved with
    // number_doc NULL and comes back from here.
    if (d.Number.isEmpty())
        d.Number = LkStr(r[QStringLiteral("number_doc_ext")]);
    d.Agent = LkInt64(r[QStringLiteral("id_orgs")]);
    if (d.Agent == 0)
        d.AgentText = LkStr(r[QStringLiteral("nm_org")]);
    d.Storage = LkInt64(r[QStringLiteral("id_storage")]);
    if (d.Storage == 0)
        d.StorageText = LkStr(r[QStringLiteral("nm_storage")]);
    d.DopAgent = LkStr(r[QStringLiteral("ext_org")]);
    d.DopSklad = LkStr(r[QStringLiteral("ext_storage")]);
    d.Summa = moneyOf(r[QStringLiteral("summary")]);
    d.NDS = moneyOf(r[QStringLiteral("nds")]);
    d.KCN = LkStr(r[QStringLiteral("kcn")]);
    d.KS = LkStr(r[QStringLiteral("kc")]);
    d.KAU = LkStr(r[QStringLiteral("kau")]);
    d.Osnov = LkStr(r[QStringLiteral("doc_reason_ext")]);
    d.Pril = LkStr(r[QStringLiteral("doc_reason_ext1")]);
    return d;
}

int64_t SavePrihOrd(TFbDatabase* DB, int64_t ID, const TPrihOrdData& D, TDateTime Now)
{
    // Both checks run before any SQL, so a refused order leaves the table as it was. The sum is
    // compared with zero only; a negative one passes.
    if (D.Summa == Currency())
        throw Exception(QStringLiteral("Сумма не указана"));
    if (D.Date == 0)
        throw Exception(QStringLiteral("Не указана дата"));
    // The whole trimmed text must be an integer to fill number_doc: "15" gives 15, while "15/2"
    // fails the conversion and leaves NULL. A typed 0 is stored as NULL as well, so LoadPrihOrd
    // then falls back to the text column.
    bool isNumber = false;
    const qlonglong number = D.Number.trimmed().toLongLong(&isNumber);
    // A NULL id matches no stored row, so the statement inserts, and the returning clause supplies
    // the ID that is answered. With an existing ID all the listed columns are overwritten, those
    // given as NULL here included. The document date is cut to the whole day, and time_doc takes
    // the time of this save from Now, not the time of the order's date.
    return LkInt64(LkExec(
        DB, nullptr,
        QStringLiteral("update or insert into in_payments  (id,type_doc,date_doc,number_doc,number_doc_ext,id_orgs,id_storage,nm_org,"
                       "nm_storage,ext_org,ext_storage,summary,nds,kcn,kc,kau,time_doc,id_doc_reasons,doc_reason_ext,doc_reason_ext1,"
                       "comments)  values (:id,1,:date_doc,:number_doc,:number_doc_ext,:id_orgs,:id_storage,:nm_org,:nm_storage,"
                       ":ext_org,:ext_storage,:summary,:nds,:kcn,:kc,:kau,:time_doc,:id_doc_reasons,:doc_reason_ext,:doc_reason_ext1,"
                       ":comments) matching (ID) returning (ID) "),
        {{QStringLiteral("id"), prihOrdIdOrNull(ID)},
         {QStringLiteral("date_doc"), Variant::FromDateTime(DateOf(D.Date))},
         {QStringLiteral("number_doc"), isNumber && number != 0 ? Variant(int64_t(number)) : Variant::Null()},
         {QStringLiteral("number_doc_ext"), prihOrdTextOrNull(D.Number)},
         {QStringLiteral("id_orgs"), prihOrdIdOrNull(D.Agent)},
         {QStringLiteral("id_storage"), prihOrdIdOrNull(D.Storage)},
         {QStringLiteral("nm_org"), D.Agent != 0 ? prihOrdTextOrNull(D.AgentText) : Variant::Null()},
         {QStringLiteral("nm_storage"), D.Storage != 0 ? prihOrdTextOrNull(D.StorageText) : Variant::Null()},
         {QStringLiteral("ext_org"), prihOrdTextOrNull(D.DopAgent)},
         {QStringLiteral("ext_storage"), prihOrdTextOrNull(D.DopSklad)},
         {QStringLiteral("summary"), Variant(D.Summa.ToDouble())},
         {QStringLiteral("nds"), Variant(D.NDS.ToDouble())},
         {QStringLiteral("kcn"), prihOrdTextOrNull(D.KCN)},
         {QStringLiteral("kc"), prihOrdTextOrNull(D.KS)},
         {QStringLiteral("kau"), prihOrdTextOrNull(D.KAU)},
         {QStringLiteral("time_doc"), Variant::FromDateTime(TimeOf(Now))},
         {QStringLiteral("id_doc_reasons"), Variant::Null()},
         {QStringLiteral("doc_reason_ext"), prihOrdTextOrNull(D.Osnov)},
         {QStringLiteral("doc_reason_ext1"), prihOrdTextOrNull(D.Pril)},
         {QStringLiteral("comments"), Variant::Null()}}));
}

std::vector<std::pair<QString, Variant>> PrihOrdReportVariables(const TPrihOrdData& D)
{
    // A missing date goes out as Null so that the report does not take 0 for a real date. The
    // other values are passed as they stand, empty texts and zero IDs included.
    return {{QStringLiteral("VARDATE"), D.Date == 0 ? Variant::Null() : Variant::FromDateTime(D.Date)},
            {QStringLiteral("VARNOMER"), Variant(D.Number)},
            {QStringLiteral("VARAGENT"), Variant(D.Agent)},
            {QStringLiteral("VARAGENTNAME"), Variant(D.AgentText)},
            {QStringLiteral("VARADVAGENT"), Variant(D.DopAgent)},
            {QStringLiteral("VARSTORAGE"), Variant(D.Storage)},
            {QStringLiteral("VARSTORAGENAME"), Variant(D.StorageText)},
            {QStringLiteral("VARADVSTORAGE"), Variant(D.DopSklad)},
            {QStringLiteral("VARKS"), Variant(D.KS)},
            {QStringLiteral("VARKAU"), Variant(D.KAU)},
            {QStringLiteral("VARKCN"), Variant(D.KCN)},
            {QStringLiteral("VARREASON"), Variant(D.Osnov)},
            {QStringLiteral("VARADVREASON"), Variant(D.Pril)},
            {QStringLiteral("VARSUMM"), Variant(D.Summa)},
            {QStringLiteral("VARNDS"), Variant(D.NDS)}};
}

QString NewPrihOrdNumber(TFbDatabase* DB, TMyDBIniFile* Ini, int64_t Storage, TDateTime Date)
{
    // Without settings the numbering counts as switched on, and the null pointer is handed on to
    // GetNewDocNumber.
    if (Ini && Ini->PrihOrdNotNum())
        return QString();
    TNewDocNumberRequest r;
    r.Type = dtInPayment;
    r.StorageID = Storage;
    r.DateDoc = Date;
    return GetNewDocNumber(DB, nullptr, Ini, r);
}

QString PrihOrdSumWords(const QString& Text, TAppIniFile* L)
{
    const QString t = Text.trimmed();
    if (t.isEmpty())
        return QString();
    double v = 0;
    QString plain = t;
    plain.remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    v = plain.toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::fabs(v) >= 1e15)
        throw Exception(QStringLiteral("Неправильный формат суммы\nили слишком большое число!"));
    try {
        // Without local settings the fallbacks are true, false and false for the three options
        // read from them.
        return MoneyText(v, L ? L->SummTextPunct() : true, L ? L->SummTextDigits() : false, L ? L->SummTextNullKop() : false, true, 1);
    } catch (const Exception&) {
        // A refusal from MoneyText is reworded, so the caller gets the same message whether the
        // text could not be read or the amount could not be spelled.
        throw Exception(QStringLiteral("Неправильный формат суммы\nили слишком большое число!"));
    }
}

bool FillPrihOrdFromOutInvoice(TFbDatabase* DB, int64_t Invoice, TPrihOrdData& D, TDateTime& InvoiceDate)
{
    const std::vector<TLkRow> rows =
        LkRows(DB, nullptr,
               QStringLiteral("select date_doc,number_doc,number_fact,id_doc_reasons,id_storage,id_orgs,summary_price,summary_nds,name_org "
                              "from out_invoices where id = :id"),
               {{QStringLiteral("id"), Variant(Invoice)}}, 1);
    // A missing invoice leaves both the order and InvoiceDate untouched.
    if (rows.empty())
        return false;
    const TLkRow& r = rows.front();
    // The invoice's date goes only to InvoiceDate; the order's own date is not changed, so taking
    // it over is up to the caller.
    InvoiceDate = r[QStringLiteral("date_doc")].IsEmptyOrNull() ? 0 : r[QStringLiteral("date_doc")].ToDateTime();
    D.Storage = LkInt64(r[QStringLiteral("id_storage")]);
    D.Agent = LkInt64(r[QStringLiteral("id_orgs")]);
    D.DopAgent = LkStr(r[QStringLiteral("name_org")]);
    D.Summa = moneyOf(r[QStringLiteral("summary_price")]);
    D.NDS = moneyOf(r[QStringLiteral("summary_nds")]);
    // A reason that is already there wins. Otherwise two lines are composed, parted by a carriage
    // return: invoice 12 with fact number 15 gives "Накладная N 12 от …" and "Счет-фактура N 15 от
    // …", both with the invoice's date, or with nothing after "от" when it has none.
    if (D.Osnov.isEmpty()) {
        const QString date = InvoiceDate == 0 ? QString() : DateToStr(InvoiceDate);
        D.Osnov = QStringLiteral("Накладная N ") + LkStr(r[QStringLiteral("number_doc")]) + QStringLiteral(" от ") + date +
                  QLatin1Char('\r') + QStringLiteral("Счет-фактура N ") + LkStr(r[QStringLiteral("number_fact")]) +
                  QStringLiteral(" от ") + date;
    }
    return true;
}

void RestorePrihOrdTexts(TCustomIniFile* Ini, const QString& Section, TPrihOrdData& D)
{
    if (!Ini || Section.isEmpty())
        return;
    // The current value is passed as the default, so a key missing from the section keeps what the
    // order already holds.
    D.KS = Ini->ReadString(Section, QStringLiteral("ks"), D.KS);
    D.KAU = Ini->ReadString(Section, QStringLiteral("kau"), D.KAU);
    D.KCN = Ini->ReadString(Section, QStringLiteral("kcn"), D.KCN);
    // The default is encoded with the marker too, because the result is decoded whether it came
    // from the file or from the default.
    D.Osnov = RestoreCRLF(Ini->ReadString(Section, QStringLiteral("osnov"), ReplaceCRLF(D.Osnov, QLatin1String(kEnter))),
                          QLatin1String(kEnter));
}

void SavePrihOrdTexts(TCustomIniFile* Ini, const QString& Section, const TPrihOrdData& D)
{
    if (!Ini || Section.isEmpty())
        return;
    // The key names must stay equal to those in RestorePrihOrdTexts.
    Ini->WriteString(Section, QStringLiteral("ks"), D.KS);
    Ini->WriteString(Section, QStringLiteral("kau"), D.KAU);
    Ini->WriteString(Section, QStringLiteral("kcn"), D.KCN);
    Ini->WriteString(Section, QStringLiteral("osnov"), ReplaceCRLF(D.Osnov, QLatin1String(kEnter)));
}

QString DocListCaption(TDocumentType Type)
{
    switch (Type) {
    case dtInInvoice: return QStringLiteral("Список приходных накладных");
    case dtOutInvoice: return QStringLiteral("Список расходных накладных");
    case dtInPayment: return QStringLiteral("Список приходных кассовых ордеров");
    case dtOutPayment: return QStringLiteral("Список расходных кассовых ордеров");
    default: return QStringLiteral("Список документов");
    }
}

TDocListQuery BuildDocListQuery(TDocumentType Type, const Variant& MinDate, const Variant& MaxDate, int64_t Storage)
{
    TDocListQuery q;
    QString table, rows, rowsKey, summary, orgName, storageName, extra;
    // A subquery for a name by ID; the placeholder takes the ID column, and "a" must be the alias
    // of the document table in the final statement.
    const QString named = QStringLiteral("(select g.name from orgs g where g.id = a.%1)");
    switch (Type) {
    case dtInInvoice:
    case dtOutInvoice:
        table = Type == dtInInvoice ? QStringLiteral("in_invoices") : QStringLiteral("out_invoices");
        // The table name fills both placeholders: for in_invoices it counts in_invoices_rows by
        // id_in_invoices.
        rows = QStringLiteral("(select count(*) from %1_rows r where r.id_%1 = a.id)").arg(table);
        summary = QStringLiteral("a.summary_price");
        orgName = named.arg(QStringLiteral("id_orgs"));
        storageName = named.arg(QStringLiteral("id_storage"));
        break;
    case dtInPayment:
    case dtOutPayment:
        table = Type == dtInPayment ? QStringLiteral("in_payments") : QStringLiteral("out_payments");
        // A cash order has no rows table, so it counts as one row.
        rows = QStringLiteral("1");
        summary = QStringLiteral("a.summary");
        // Joining text with NULL gives NULL in SQL, so each optional part is wrapped together with
        // its separator: a missing nm_org adds nothing, not even " : ".
        orgName = named.arg(QStringLiteral("id_orgs")) +
                  QStringLiteral(" || coalesce(' : ' || a.nm_org, '') || coalesce(' : ' || a.ext_org, '')");
        storageName = named.arg(QStringLiteral("id_storage")) +
                      QStringLiteral(" || coalesce(' : ' || a.nm_storage, '') || coalesce(' : ' || a.ext_storage, '')");
        // The same type_doc that SavePrihOrd writes.
        extra = QStringLiteral(" and a.type_doc = 1");
        break;
    default: return q;
    }
    // The condition that is true for all rows lets each later one start with "and", whichever of
    // them are present.
    QString where = QStringLiteral("where 1 = 1") + extra;
    // A parameter is added only together with its condition, so Params holds exactly the names the
    // SQL uses. Both bounds are inclusive.
    if (!MinDate.IsEmptyOrNull()) {
        where += QStringLiteral(" and a.date_doc >= :MIN_DT");
        q.Params.insert(QStringLiteral("MIN_DT"), MinDate);
    }
    if (!MaxDate.IsEmptyOrNull()) {
        where += QStringLiteral(" and a.date_doc <= :MAX_DT");
        q.Params.insert(QStringLiteral("MAX_DT"), MaxDate);
    }
    if (Storage != 0) {
        where += QStringLiteral(" and a.id_storage = :ID_STORAGE");
        q.Params.insert(QStringLiteral("ID_STORAGE"), Variant(Storage));
    }
    // The aliases and casts give the same column names and text widths for all four kinds, so one
    // grid can show any of them. All pieces go into a single arg call, which does not look for
    // placeholders inside the inserted texts. Documents of one day are ordered by ID.
    q.SQL = QStringLiteral("select a.id as ID, a.date_doc as DATE_DOC, a.number_doc as NUMBER_DOC, a.id_storage as ID_STORAGE, "
                           "a.id_doc_reasons as ID_DOC_REASONS, (select d.name from doc_reasons d where d.id = a.id_doc_reasons) as "
                           "NAME_DOC_REASONS, a.id_orgs as ID_ORGS, cast(%1 as varchar(700)) as NAME_ORG, cast(%2 as varchar(700)) as "
                           "NAME_STORAGE, cast(%3 as numeric(18, 4)) as SUMMARY, %4 as ROWS_COUNT from %5 a %6 order by a.date_doc, a.id")
                .arg(orgName, storageName, summary, rows, table, where);
    return q;
}
