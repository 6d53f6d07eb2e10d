// The reading endpoints of the built-in HTTP server: the batch choice, the
// state of a mark, the invoice lists and one invoice with its rows and marks.
#include "exchange/HttpServerEndpoints.h"

#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/Encoding.h"
#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/Parsers.h"
#include "datamodule/LookupSql.h"
#include "datamodule/Marks.h"
#include "db/FbQueryDataSet.h"
#include "exchange/HttpServer.h"
#include "goods/CardsQuery.h"

#include <limits>
#include <map>
#include <memory>

// ---------------------------------------------------------------- helpers

const TJson& HttpDoc(const THttpCall& Call)
{
    // Each reading endpoint here takes its document through this check before it reads a field, so
    // a call without a parsed document ends in one refusal instead of a null dereference. The
    // reference returned is good only while Call keeps its Doc.
    if (!Call.Doc)
        throw Exception(QStringLiteral("Неверный текст JSON"));
    return *Call.Doc;
}

// Flattens a JSON value to text, so that a request may write an id as 5 or as "5" and the
// endpoints read both alike. A null gives the same empty text as an absent field; an array or
// object comes back as its JSON text.
QString HttpValueText(const TJson& V)
{
    if (V.is_null())
        return QString();
    // Strings are taken out before the general case at the end, which would write them as JSON,
    // with quotes and escapes.
    if (V.is_string())
        return QString::fromStdString(V.get<std::string>());
    if (JsonIsNumber(V))
        return QString::fromStdString(JsonNumberText(V));
    if (V.is_boolean())
        return V.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromStdString(JsonWrite(V));
}

// Names are matched exactly, case included. A document that is not an object, an absent field, a
// null and "" all give text for which isEmpty() is true, so callers need one test for "not given".
QString HttpField(const TJson& Object, const char* Name)
{
    if (!Object.is_object())
        return QString();
    const auto it = Object.find(Name);
    return it == Object.end() ? QString() : HttpValueText(*it);
}

// The whole trimmed text must be a 64-bit number: " 42 " gives 42, while "12a", "1.5", an empty
// text and an overflow give 0. A real 0 can't be told from a failure, so callers that need an id
// refuse values of 0 and below.
int64_t HttpInt64(const QString& Text)
{
    bool ok = false;
    const qlonglong v = Text.trimmed().toLongLong(&ok);
    return ok ? int64_t(v) : 0;
}

namespace {
// A 32-bit whole number: 0 when the text is none or out of range.
int32_t httpServerEndpointsInt32Of(const QString& Text)
{
    // The range is tested in 64 bits, before the cast: 4294967297 narrowed first would turn into
    // 1, a wrong but plausible value, where this gives 0.
    const int64_t v = HttpInt64(Text);
    return v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max() ? 0 : int32_t(v);
}
}  // namespace

// Escaping comes before the quotes are added, else the enclosing quotes would be escaped too. The
// text becomes UTF-8 only at the end, as the replies are built in bytes.
QByteArray HttpStr(const QString& Text)
{
    return '"' + EscapeString(Text).toUtf8() + '"';
}

// The value is quoted whatever it holds, so numbers reach the client as JSON strings: ID and 5
// give "ID":"5".
QByteArray HttpPair(const QString& Name, const QString& Value)
{
    return HttpStr(Name) + ':' + HttpStr(Value);
}

// Call it before StartTransaction: TReadLink sets the parameters first and then starts, with Write
// false for reading.
void HttpSetTransaction(TFbTransaction& TR, bool Write)
{
    TR.SetParams(Write, false, false);
}

// The column's type, not the variant's, picks the text form, so one column reads the same way in
// each row.
QString HttpCellText(const Variant& V, TFieldType Type)
{
    // Tested before the conversions below, since a NULL date or amount has no value to format. In
    // the reply NULL and an empty string look the same.
    if (V.IsEmptyOrNull())
        return QString();
    // The regional forms of the shop's locale, whatever this workstation's are.
    static const TFormatSettings fs;
    switch (Type) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        return znFloatToStr(V.ToDouble());
    case ftDate:
        return FormatDateTime(fs.ShortDateFormat, V.ToDateTime(), fs);
    case ftTime:
        return FormatDateTime(fs.LongTimeFormat, V.ToDateTime(), fs);
    case ftDateTime:
        // Built from the same two patterns as the date and time cases, joined by one space, so a
        // timestamp begins exactly as a date column would read.
        return FormatDateTime(fs.ShortDateFormat + QLatin1Char(' ') + fs.LongTimeFormat, V.ToDateTime(), fs);
    default:
        return V.ToString();
    }
}

namespace {
// One row of a select with its values as the answers write them.
struct THttpRow {
    QStringList Names;  // upper-cased
    // Parallel to Names: the text at an index belongs to the name at that index. Rows() keeps this
    // by adding one text per column in column order.
    QStringList Texts;
    // Looks a column up without regard to case, as both sides are upper-cased. A name the select
    // doesn't have gives empty text, like NULL, and raises nothing; so after renaming a column in
    // the SQL, check the names asked for here by hand.
    QString operator[](const char* Name) const
    {
        const qsizetype i = Names.indexOf(QString::fromLatin1(Name).toUpper());
        return i < 0 ? QString() : Texts[i];
    }
    // NULL, an absent column and text that is not a whole number all give 0.
    int64_t Int64(const char* Name) const { return HttpInt64((*this)[Name]); }
    // An amount: 0 for NULL.
    QString Number(const char* Name) const
    {
        const QString t = (*this)[Name];
        return t.isEmpty() ? QStringLiteral("0") : t;
    }
    // "NAME":"value" of every column, separated by commas.
    QByteArray Pairs() const
    {
        // Returns the pairs without braces, so that the caller can put them inside an object of
        // its own: invoice() sets the header's pairs after RESULT and adds MARKS after those of a
        // row.
        QByteArray out;
        for (qsizetype i = 0; i < Names.size(); ++i) {
            // The comma goes before each pair but the first; testing out works because a pair is
            // at least quotes and a colon, never empty.
            if (!out.isEmpty())
                out += ',';
            out += HttpPair(Names[i], Texts[i]);
        }
        return out;
    }
};

// A request attachment with its read-only transaction.
// (the frame's, in which the user was read, when the attachment is the frame's).
struct TReadLink {
    // Declared before Own on purpose: members are destroyed in reverse order, so an own
    // transaction ends while its attachment is still held.
    THttpAttachment Link;
    std::unique_ptr<TFbTransaction> Own;
    // Not owned: points either to the frame's transaction or to Own, and Rows() runs its selects
    // in whichever it is.
    TFbTransaction* TR = nullptr;
    explicit TReadLink(const THttpCall& Call) : Link(Call.Server)
    {
        // The frame's transaction is used only if it is given, belongs to the very attachment Link
        // holds and is still running. A statement can't run in a transaction of another
        // attachment, so when Link has taken a different one the constructor goes on to start its
        // own.
        if (Call.ReadTR && Call.ReadTR->DefaultDatabase() == Link.DB() && Call.ReadTR->InTransaction()) {
            TR = Call.ReadTR;
            return;
        }
        Own = std::make_unique<TFbTransaction>(nullptr, Link.DB());
        // Must stand before StartTransaction, which begins the transaction with the parameters set
        // by then.
        HttpSetTransaction(*Own, false);
        Own->StartTransaction();
        TR = Own.get();
    }
    // Every value of every answer is written here, by its column's type.
    std::vector<THttpRow> Rows(const QString& SQL, const TLkParams& P = {})
    {
        // The statement is kept by its text, so values belong in parameters: a value written into
        // the SQL would make a new text to prepare for each request. It also outlives this call,
        // which is why the rows are copied out and the statement is closed below.
        TFbQuery& q = Link.Statement(SQL, TR);
        for (const auto& [name, value] : P)
            q.SetParamByName(name, value);
        q.ExecQuery();
        // Names and types are the same for the whole result, so they are read once; each row
        // starts as a copy of shape and only its texts are filled in.
        THttpRow shape;
        std::vector<TFieldType> types;
        for (int i = 0; i < q.FieldCount(); ++i) {
            const TFbColumnInfo c = q.FieldInfo(i);
            // Filled by FieldTypeOf, which needs somewhere to put it; the answers make no use of
            // it.
            int size = 0;
            shape.Names << c.Name.toUpper();
            types.push_back(TFbQueryDataSet::FieldTypeOf(c, size));
        }
        std::vector<THttpRow> rows;
        for (; q.Open() && !q.Eof(); q.Next()) {
            THttpRow r = shape;
            for (int i = 0; i < int(types.size()); ++i)
                r.Texts << HttpCellText(q.FieldValue(i), types[size_t(i)]);
            rows.push_back(std::move(r));
        }
        // Closes the cursor, so that the kept statement is free for its next run.
        q.Close();
        return rows;
    }
};
}  // namespace

// ---------------------------------------------------------------- /GETCARDSQUERY

QByteArray HttpGetCardsQuery(THttpCall& Call)
{
    const TJson& doc = HttpDoc(Call);
    const QString code = HttpField(doc, "FilterCode");
    // A missing, malformed or out-of-range FilterType becomes 0 here, without a refusal.
    const int type = httpServerEndpointsInt32Of(HttpField(doc, "FilterType"));
    const int64_t storage = HttpInt64(HttpField(doc, "CurrStorage"));
    const int64_t balances = HttpInt64(HttpField(doc, "BalancesType"));
    // The workstation's own client has written the order either way.
    QString orderText = HttpField(doc, "ORDER");
    // The upper-case name wins whenever it is present, even when its value is null or empty;
    // "Order" is read only if "ORDER" is absent.
    if (!doc.contains("ORDER"))
        orderText = HttpField(doc, "Order");
    const int64_t order = HttpInt64(orderText);
    // Both values must fit 16 bits with sign: 32767 passes and 32768 is refused. Text that is not
    // a number has already become 0 and passes.
    if (balances < -32768 || balances > 32767 || order < -32768 || order > 32767)
        throw Exception(QStringLiteral("Ошибка проверки диапазона"));
    const bool freeChoice = StrToBoolProtected(HttpField(doc, "CanFreeChoise"));
    TClientDataSet cds;
    TFbDatabase model;
    // Only the connection parameters are copied from the server's model. The query is handed this
    // object, not an attachment held through THttpAttachment.
    model.AssignConnectionParams(Call.Server->Model());
    GetCardsQueryLocal(&cds, code, type, nullptr, int(order), freeChoice, int(balances), storage, &model);
    // The rows travel as one Base64 string inside the JSON, not as a JSON array as in the invoice
    // lists; ROWCOUNT is the number of records in the same data set.
    return QByteArrayLiteral("{\"RESULT\":\"SUCCESS\",\"ROWCOUNT\":\"") + QByteArray::number(cds.RecordCount()) +
           QByteArrayLiteral("\",\"DataSet\":") + HttpStr(CDSToBase64(&cds)) + '}';
}

// ---------------------------------------------------------------- /GETMARKSTATUS

QByteArray HttpGetMarkStatus(THttpCall& Call)
{
    const TJson& doc = HttpDoc(Call);
    const int64_t row = HttpInt64(HttpField(doc, "ID_ROW"));
    // Refuses a missing field, text that is not a number, zero and negative ids together, because
    // HttpInt64 turns the first two into 0.
    if (row <= 0)
        throw Exception(QStringLiteral("Не указан ID_ROW в запросе JSON"));
    const QString typeText = HttpField(doc, "MARKTYPE");
    if (typeText.isEmpty())
        throw Exception(QStringLiteral("Не указан MARKTYPE в запросе JSON"));
    // Only the low byte counts, so 257 reads as 1. Text that is not a number gives 0, which below
    // means an ordinary mark.
    const int type = int(HttpInt64(typeText) & 0xFF);
    const QString code = DecodeString(HttpField(doc, "MARK_BARCODE"));
    // Tested after decoding, so a field that is present but decodes to nothing is refused as well.
    if (code.isEmpty())
        throw Exception(QStringLiteral("Не указан MARK_BARCODE в запросе JSON"));
    // Taken only once the fields have passed, and declared before marks, which works on its
    // database and so must be destroyed first.
    THttpAttachment link(Call.Server);
    TMarks marks(link.DB());
    TMarkStatusRequest r;
    r.Code = code;
    // 1 is SGTIN and 2 is SSCC; any other value falls back to mtMark and is not refused.
    r.MarkType = type == 1 ? mtSGTIN : type == 2 ? mtSSCC : mtMark;
    r.RowID = row;
    // Answered here, never passed on to another server.
    const TMarkStatus st = marks.MarkStatusDirect(r);
    return QByteArrayLiteral("{\"RESULT\":\"SUCCESS\",") + HttpPair(QStringLiteral("STATUS"), QString::number(int(st.Status))) +
           ',' + HttpPair(QStringLiteral("QUANTITY_OUT"), st.QUANTITY_OUT.AsNormString(0)) + ',' +
           HttpPair(QStringLiteral("ID_MARK"), QString::number(st.ID_MARK)) + ',' +
           HttpPair(QStringLiteral("IO_STATUS"), QString::number(st.IO_STATUS)) + ',' +
           HttpPair(QStringLiteral("ID_GOODS"), QString::number(st.ID_GOODS)) + '}';
}

// ---------------------------------------------------------------- lists

namespace {
// Lets one set of functions serve incoming and outgoing invoices. Table and column names can't be
// SQL parameters, so they are put into the text; they come only from the two constants below,
// while values from a request go in as parameters.
struct TInvoiceKind {
    const char* Table;      // in_invoices / out_invoices
    const char* RowsTable;  // in_invoices_rows / out_invoices_rows
    // Names the invoice's id both in the rows table and in AdvValues, so the two tables must share
    // this column name.
    const char* RowsLink;   // id_in_invoices / id_out_invoices
    const char* Number;     // number_doc_orgs / number_doc_ext
    const char* Marks;      // in_invoices_marks / out_invoices_marks
    const char* MarksLink;  // id_in_invoices_rows / id_out_invoices_rows
    // The additional values of an invoice; AdvLink is the column here that points to the id in
    // AdvNames, where each value's name is kept.
    const char* AdvValues;
    const char* AdvNames;
    const char* AdvLink;    // id_in_invoices_adv_names / id_out_invoices_adv_names
    // Picks what differs by more than a name: the header's columns, the way to a row's batch and
    // the request field that filters by the other number.
    bool Incoming;
};
// The values are matched to the fields by position, so a field added to or moved in TInvoiceKind
// has to be changed in both constants. Most fields are plain text pointers, and the compiler would
// accept a swapped pair.
const TInvoiceKind kHttpServerEndpointsIn{"in_invoices",       "in_invoices_rows",        "id_in_invoices",
                       "number_doc_orgs",   "in_invoices_marks",       "id_in_invoices_rows",
                       "in_invoices_adv_values", "in_invoices_adv_names", "id_in_invoices_adv_names",
                       true};
const TInvoiceKind kHttpServerEndpointsOut{"out_invoices",      "out_invoices_rows",        "id_out_invoices",
                        "number_doc_ext",    "out_invoices_marks",       "id_out_invoices_rows",
                        "out_invoices_adv_values", "out_invoices_adv_names", "id_out_invoices_adv_names",
                        false};

QByteArray invoiceList(THttpCall& Call, const TInvoiceKind& K)
{
    TReadLink link(Call);
    const TJson& doc = HttpDoc(Call);
    const QString t = QString::fromLatin1(K.Table);
    const QString num = QString::fromLatin1(K.Number);
    // "where 1 = 1" lets each filter below add its " and ..." without knowing whether it is the
    // first. The organisation is joined, not read by a subselect like the storage, because the
    // NAME_ORG filter needs its name; the left join keeps invoices that have none.
    QString sql = QStringLiteral(
                      "select a.id, a.date_doc, a.number_doc, a.%2, a.id_storage, a.id_orgs, a.id_doc_reasons, "
                      "(select name from doc_reasons where id = a.id_doc_reasons) as name_doc_reason, "
                      "ag.name as name_org, (select name from orgs where id = a.id_storage) as name_storage, "
                      "a.summary_price, (select count(*) from %3 r where r.%4 = a.id) as cnt_rows "
                      "from %1 a left join orgs ag on a.id_orgs = ag.id where 1 = 1")
                      .arg(t, num, QString::fromLatin1(K.RowsTable), QString::fromLatin1(K.RowsLink));
    TLkParams p;
    const QString minDate = HttpField(doc, "MIN_DATE_DOC");
    // An empty or absent bound adds no condition, so a request without filters lists all the
    // invoices. Both bounds are inclusive: the same date in MIN_DATE_DOC and MAX_DATE_DOC selects
    // that day.
    if (!minDate.isEmpty()) {
        sql += QStringLiteral(" and a.date_doc >= :min_date");
        p.push_back({QStringLiteral("min_date"), Variant::FromDateTime(StrToDateProtected(minDate))});
    }
    const QString maxDate = HttpField(doc, "MAX_DATE_DOC");
    if (!maxDate.isEmpty()) {
        sql += QStringLiteral(" and a.date_doc <= :max_date");
        p.push_back({QStringLiteral("max_date"), Variant::FromDateTime(StrToDateProtected(maxDate))});
    }
    const QString number = HttpField(doc, "NUMBER_DOC");
    if (!number.isEmpty()) {
        sql += QStringLiteral(" and a.number_doc = :number_doc");
        // The text becomes a number first: "12a" turns into 0 and looks for invoices numbered 0,
        // it doesn't drop the filter.
        p.push_back({QStringLiteral("number_doc"), Variant(httpServerEndpointsInt32Of(number))});
    }
    const QString numberOrg = HttpField(doc, K.Incoming ? "NUMBER_DOC_ORGS" : "NUMBER_DOC_EXT");
    if (!numberOrg.isEmpty()) {
        // The column name is put into the text and the sought part is a parameter with % on both
        // sides, so "15" finds "A-15/2". A % or _ inside the request's own text works as a
        // wildcard too.
        sql += QStringLiteral(" and a.%1 like :number_org").arg(num);
        p.push_back({QStringLiteral("number_org"), QStringLiteral("%") + numberOrg + QStringLiteral("%")});
    }
    const QString nameOrg = HttpField(doc, "NAME_ORG");
    if (!nameOrg.isEmpty()) {
        // In Firebird "containing" finds the text anywhere in the name without regard to case, and
        // % has no special meaning in it, unlike in the filter above.
        sql += QStringLiteral(" and ag.name containing :name_org");
        p.push_back({QStringLiteral("name_org"), nameOrg});
    }
    // The id comes last to settle ties, so that invoices of one date, number and storage keep a
    // fixed order between requests.
    sql += QStringLiteral(" order by a.date_doc desc, a.number_doc desc, a.id_storage desc, a.id desc");
    // The whole list is read into memory first, because ROWCOUNT stands in the reply before the
    // rows.
    const std::vector<THttpRow> rows = link.Rows(sql, p);
    QByteArray out = QByteArrayLiteral("{\"RESULT\":\"SUCCESS\",\"ROWCOUNT\":\"") + QByteArray::number(qsizetype(rows.size())) +
                     QByteArrayLiteral("\",\"DataSet\":[\r\n");
    bool first = true;
    for (const THttpRow& r : rows) {
        if (!first)
            out += QByteArrayLiteral("\r\n,");
        first = false;
        // The pairs are written one by one, not by Pairs(), as some reply names differ from the
        // columns: id_orgs goes out as ID_ORG and cnt_rows as ROWCOUNT. A NULL sum goes out as
        // "0", other NULLs as "".
        out += '{' + HttpPair(QStringLiteral("ID"), r["id"]) + ',' + HttpPair(QStringLiteral("DATE_DOC"), r["date_doc"]) + ',' +
               HttpPair(QStringLiteral("NUMBER_DOC"), r["number_doc"]) + ',' + HttpPair(num.toUpper(), r[K.Number]) + ',' +
               HttpPair(QStringLiteral("ID_STORAGE"), r["id_storage"]) + ',' + HttpPair(QStringLiteral("ID_ORG"), r["id_orgs"]) + ',' +
               HttpPair(QStringLiteral("ID_DOC_REASON"), r["id_doc_reasons"]) + ',' +
               HttpPair(QStringLiteral("NAME_DOC_REASON"), r["name_doc_reason"]) + ',' +
               HttpPair(QStringLiteral("NAME_ORG"), r["name_org"]) + ',' + HttpPair(QStringLiteral("NAME_STORAGE"), r["name_storage"]) +
               ',' + HttpPair(QStringLiteral("SUMMARY_PRICE"), r.Number("summary_price")) + ',' +
               HttpPair(QStringLiteral("ROWCOUNT"), r["cnt_rows"]) + '}';
    }
    out += QByteArrayLiteral("]\r\n}");
    return out;
}

// ---------------------------------------------------------------- one invoice

QString headerSQL(const TInvoiceKind& K)
{
    // The column names and aliases of both selects become the reply's keys through Pairs(), so
    // renaming, adding or removing one changes what clients receive. The left join keeps an
    // invoice without a reason from looking as if it didn't exist.
    if (K.Incoming)
        return QStringLiteral(
            "select a.ID, a.DATE_DOC, a.NUMBER_DOC, a.ID_STORAGE, a.ID_DOC_REASONS, dr.CODE as CODE_DOC_REASONS, "
            "dr.NAME as NAME_DOC_REASONS, a.PAY_DEADLINE, a.ID_DB_USERS, "
            "(select name from db_users where id = a.id_db_users) as NAME_DB_USER, a.ID_ORGS, "
            "(select name from orgs where id = a.id_orgs) as NAME_ORG, a.DATE_SHIPPING, a.NUMBER_FACT_ORGS, "
            "a.ID_ORGS_AGENT, (select name from orgs where id = a.id_orgs_agent) as NAME_AGENT, "
            "a.ID_ORGS_SOURCE_OF_FINANCE, (select name from orgs where id = a.id_orgs_source_of_finance) as "
            "NAME_SOURCE_OF_FINANCE, a.DATE_DOC_ORGS, a.ID_ORGS_CONSIGNOR, "
            "(select name from orgs where id = a.id_orgs_consignor) as NAME_CONSIGNOR, a.ID_IN_ORGS_CONTRACTS, "
            "a.ID_IMPORT_INVOICES, a.INFO_PREQ, a.REGDT_CREATED, a.TIME_DOC, a.NUMBER_DOC_ORGS, a.INFO_ORG, "
            "a.INFO_STORAGE, a.INFO_REASON "
            "from in_invoices a left join doc_reasons dr on dr.id = a.id_doc_reasons where a.id = :id");
    // Has its own column list, since the outgoing table has a consignee and NUMBER_FACT where the
    // incoming one has a consignor, a source of finance and NUMBER_FACT_ORGS.
    return QStringLiteral(
        "select a.ID, a.DATE_DOC, a.NUMBER_DOC, a.ID_STORAGE, a.ID_DOC_REASONS, dr.CODE as CODE_DOC_REASONS, "
        "dr.NAME as NAME_DOC_REASONS, a.PAY_DEADLINE, a.ID_DB_USERS, "
        "(select name from db_users where id = a.id_db_users) as NAME_DB_USER, a.ID_ORGS, "
        "(select name from orgs where id = a.id_orgs) as NAME_ORG, a.DATE_SHIPPING, a.NUMBER_FACT, a.ID_ORGS_AGENT, "
        "(select name from orgs where id = a.id_orgs_agent) as NAME_AGENT, a.ID_ORGS_CONSIGNEE, "
        "(select name from orgs where id = a.id_orgs_consignee) as NAME_CONSIGNEE, a.ID_OUT_ORGS_CONTRACTS, "
        "a.INFO_PREQ, a.REGDT_CREATED, a.TIME_DOC, a.NUMBER_DOC_EXT, a.INFO_ORG, a.INFO_STORAGE, a.INFO_REASON "
        "from out_invoices a left join doc_reasons dr on dr.id = a.id_doc_reasons where a.id = :id");
}

QString rowsSQL(const TInvoiceKind& K)
{
    // The batch of an outgoing row is the one of the incoming row it writes off.
    const QString batchRow = K.Incoming ? QStringLiteral("r") : QStringLiteral("r_in");
    // %1 is the row that carries the batch, its outgoing price and NDS_OUT; quantity, PRICE and
    // NDS come from the invoice's own row. For an incoming invoice both are r and %3 is empty. The
    // left joins keep a row whose card or directory entries are absent. The alias ID must stay:
    // invoice() finds a row's marks by it.
    return QStringLiteral(
               "select r.ID, r.ID_GOODS, g.CODE as CODE_GOODS, g.NAME as NAME_GOODS, %1.ID_CARDS, r.QUANTITY, "
               "r.QUANTITY_DNMR, r.PRICE, %1.PRICE_OUT, c.SERIA, c.PRICE_FIRST, r.PLACE_CAP, r.PLACE_CAP1, "
               "c.SHELF_LIFE, c.CERTIFICATE, c.ANALIZE, c.ID_PRODUCERS, p.NAME as NAME_PRODUCER, p.ID_COUNTRIES, "
               "co.CODE as CODE_COUNTRY, co.NAME as NAME_COUNTRY, c.ID_CERTIFIERS, ce.NAME as NAME_CERTIFIER, "
               "c.ID_CERTIFIERS_ANALIZE, ca.NAME as NAME_ANALIZE, c.DATE_CERTIFICATE, c.DATE_ANALIZE, "
               "c.SHELF_LIFE_CERTIFICATE, c.CUSTOMS_DECLARATION, c.BARCODE, r.NDS, %1.NDS_OUT, c.DATE_PASSPORT, "
               "c.PASSPORT, c.GOST, c.GRADE, c.ARTICLE_CARD, c.REG_NUMBER, c.PRICE_REGISTRY, r.CASH_SECTION, "
               "r.COMMENTS, c.DATE_PRODUCER_OUT, c.GTIN, c.ISMARKING "
               "from %2 r %3 left join goods g on g.id = r.id_goods left join cards c on c.id = %1.id_cards "
               "left join producers p on p.id = c.id_producers left join countries co on co.id = p.id_countries "
               "left join certifiers ce on ce.id = c.id_certifiers "
               "left join certifiers ca on ca.id = c.id_certifiers_analize "
               "where r.%4 = :id order by r.id")
        .arg(batchRow, QString::fromLatin1(K.RowsTable),
             K.Incoming ? QString() : QStringLiteral("left join in_invoices_rows r_in on r_in.id = r.id_in_invoices_rows"),
             QString::fromLatin1(K.RowsLink));
}

// Runs four selects on one link, header, additional values, marks and rows, and appends to the
// reply as it goes. The marks are read before the rows so that each row can be written complete in
// a single pass.
QByteArray invoice(THttpCall& Call, const TInvoiceKind& K)
{
    TReadLink link(Call);
    const TJson& doc = HttpDoc(Call);
    const QString idText = HttpField(doc, "ID");
    if (idText.isEmpty())
        throw Exception(QStringLiteral("Не указан ID накладной в запросе JSON"));
    const int64_t id = HttpInt64(idText);
    // Catches what the test for an empty text lets through, such as "abc", "0" or "-5", and
    // repeats the text in the message.
    if (id <= 0)
        throw Exception(QStringLiteral("Неверный (или пустой) ID накладной в запросе JSON: ") + idText);
    const std::vector<THttpRow> header = link.Rows(headerSQL(K), {{QStringLiteral("id"), Variant(id)}});
    if (header.empty())
        throw Exception(QStringLiteral("Накладная с ID=") + QString::number(id) + QStringLiteral(" не найдена"));
    // The object is left open here: the additional values and DATA are added to it, and the last
    // line of the reply closes it.
    QByteArray out = QByteArrayLiteral("{\"RESULT\":\"SUCCESS\",") + header.front().Pairs();
    // The plain join leaves out values whose name entry is gone. The invoice is matched by
    // RowsLink, and the order by name id keeps the keys in a steady order.
    const auto adv = link.Rows(QStringLiteral("select a.%1 as ADV_ID, a.fvalue, b.name from %2 a join %3 b on "
                                              "a.%1 = b.id where a.%4 = :id order by a.%1")
                                   .arg(QString::fromLatin1(K.AdvLink), QString::fromLatin1(K.AdvValues),
                                        QString::fromLatin1(K.AdvNames), QString::fromLatin1(K.RowsLink)),
                               {{QStringLiteral("id"), Variant(id)}});
    for (const THttpRow& a : adv) {
        // The name's id makes the key unique within the reply: id 7 gives ADVANCED_7 for the value
        // and ADVANCED_7_NAME for its caption.
        const QString key = QStringLiteral("ADVANCED_") + a["ADV_ID"];
        out += ',' + HttpPair(key, a["fvalue"]) + ',' + HttpPair(key + QStringLiteral("_NAME"), a["name"]);
    }
    // The marks of every row, read at once.
    std::map<int64_t, QList<QByteArray>> marks;
    // One select for the invoice instead of one per row; the join to the rows table is what limits
    // the marks to this invoice, as a mark knows only its row.
    const auto markRows =
        link.Rows(QStringLiteral("select m.%1 as ROW_ID, m.id, m.barcode, m.boxnumber, m.sgtin, m.sent_type from %2 m "
                                 "join %3 r on r.id = m.%1 where r.%4 = :id order by m.id")
                      .arg(QString::fromLatin1(K.MarksLink), QString::fromLatin1(K.Marks), QString::fromLatin1(K.RowsTable),
                           QString::fromLatin1(K.RowsLink)),
                  {{QStringLiteral("id"), Variant(id)}});
    // Groups the finished JSON objects by row id. The select is ordered by mark id, so each row's
    // list keeps that order. SENT_TYPE goes through a number, which makes NULL read "0" and not
    // "".
    for (const THttpRow& m : markRows)
        marks[m.Int64("ROW_ID")] << '{' + HttpPair(QStringLiteral("ID"), m["id"]) + ',' +
                                        HttpPair(QStringLiteral("BARCODE"), m["barcode"]) + ',' +
                                        HttpPair(QStringLiteral("SSCC"), m["boxnumber"]) + ',' +
                                        HttpPair(QStringLiteral("SGTIN"), m["sgtin"]) + ',' +
                                        HttpPair(QStringLiteral("SENT_TYPE"), QString::number(m.Int64("sent_type"))) + '}';
    out += QByteArrayLiteral("\r\n,\"DATA\":[\r\n");
    bool first = true;
    for (const THttpRow& r : link.Rows(rowsSQL(K), {{QStringLiteral("id"), Variant(id)}})) {
        if (!first)
            out += QByteArrayLiteral(",\r\n");
        first = false;
        // Looked up with find, so a row without marks adds no entry to the map and is written with
        // an empty MARKS array.
        const auto it = marks.find(r.Int64("ID"));
        out += '{' + r.Pairs() + QByteArrayLiteral(",\r\n\"MARKS\":[") +
               (it == marks.end() ? QByteArray() : it->second.join(QByteArrayLiteral(",\r\n"))) + QByteArrayLiteral("]}");
    }
    out += QByteArrayLiteral("]\r\n}");
    return out;
}
}  // namespace

// The endpoint table holds functions that take only the call, so these four fix the invoice kind
// and leave the work to the shared functions.
QByteArray HttpGetInInvoiceList(THttpCall& Call) { return invoiceList(Call, kHttpServerEndpointsIn); }
QByteArray HttpGetOutInvoiceList(THttpCall& Call) { return invoiceList(Call, kHttpServerEndpointsOut); }
QByteArray HttpGetInInvoice(THttpCall& Call) { return invoice(Call, kHttpServerEndpointsIn); }
QByteArray HttpGetOutInvoice(THttpCall& Call) { return invoice(Call, kHttpServerEndpointsOut); }

namespace {
// Each path with the rights of the windows that show or save the same data:
// the batch choice opens from the till, the outgoing invoice and the
// inventory; a mark's state is asked by the till and the outgoing invoice's
// marks; the lists are the registers', one invoice its window's; the saves
// ask what the till's and the invoice windows' saves ask.
const THttpEndpointInfo kHttpEndpoints[] = {
    {"/GETCARDSQUERY", &HttpGetCardsQuery, {"OPER:CASH_INVOICES", "OPER:OUT_INVOICES", "OPER:INVENTAR"},
     "У данного пользователя нет прав на выбор партии товара"},
    {"/GETMARKSTATUS", &HttpGetMarkStatus, {"OPER:CASH_INVOICES", "OPER:OUT_INVOICES"},
     "У данного пользователя нет прав на проверку марок"},
    {"/GETININVOICELIST", &HttpGetInInvoiceList, {"REPORTS:ININVOICESLIST"},
     "У данного пользователя нет прав на реестр приходных накладных"},
    {"/GETOUTINVOICELIST", &HttpGetOutInvoiceList, {"REPORTS:OUTINVOICESLIST"},
     "У данного пользователя нет прав на реестр расходных накладных"},
    {"/GETININVOICE", &HttpGetInInvoice, {"OPER:IN_INVOICES"}, "У данного пользователя нет прав на просмотр приходной накладной"},
    {"/GETOUTINVOICE", &HttpGetOutInvoice, {"OPER:OUT_INVOICES"}, "У данного пользователя нет прав на просмотр расходной накладной"},
    {"/SAVECASHDOC", &HttpSaveCashDoc, {"OPER:CASH_INVOICES"}, "У данного пользователя нет прав на сохранение чека"},
    {"/SAVEININVOICE", &HttpSaveInInvoice, {"OPER:IN_INVOICES:EDIT"},
     "У данного пользователя нет прав на сохранение приходной накладной"},
    {"/SAVEOUTINVOICE", &HttpSaveOutInvoice, {"OPER:OUT_INVOICES:EDIT"},
     "У данного пользователя нет прав на сохранение расходной накладной"},
};
}  // namespace

// Count is set because the returned pointer doesn't carry the table's length. The table is static
// and constant, so the pointer stays valid for the whole run and is not to be freed.
const THttpEndpointInfo* HttpEndpoints(int& Count)
{
    Count = int(std::size(kHttpEndpoints));
    return kHttpEndpoints;
}

// The whole path is compared, case included, so the caller must pass it upper-cased;
// "/GETININVOICE" doesn't match the list's longer path, and a target with a query after it matches
// nothing. An unknown path gives nullptr, which the caller has to test.
const THttpEndpointInfo* FindHttpEndpoint(const QString& Path)
{
    for (const THttpEndpointInfo& e : kHttpEndpoints)
        if (Path == QLatin1String(e.Path))
            return &e;
    return nullptr;
}

// Holding one of the listed rights is enough, as the same data may be shown by several windows.
// Empty places in the list are skipped, and an endpoint with no rights listed would be refused to
// everyone.
bool HttpEndpointAllowed(const THttpEndpointInfo& Endpoint, const TUserRights& Rights)
{
    for (const char* key : Endpoint.Rights)
        if (key && Rights.Holds(QString::fromLatin1(key)))
            return true;
    return false;
}
