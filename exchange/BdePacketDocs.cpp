// The document stages of a trade point's packet: the point's incoming
// documents (pr_nakl, pr_dop, cashprsn, cashprsn1, pr_tovar, pr_t_c, pr_t_m)
// into incoming invoices, then its outgoing ones (rs_nakl, rs_dop, cashrssn,
// cashrssn1, rs_tovar, rs_t_c, rs_t_m, rs_t_mc) into outgoing invoices. A
// document loaded before is found by date, number, storage and reason; its
// header is rewritten only when it changed, and only the rows and marks that
// differ are written or deleted. Each document runs under a savepoint: a
// refused one is rolled back to it whole, so no half document is closed with
// the others. The documents written are closed and their balances set
// through set_goods_balances, each over the set of written documents in
// temp_ids.
#include "exchange/BdePacketLoad.h"

#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Rational.h"
#include "core/Wait.h"
#include "db/FbClient.h"
#include "exchange/BdePacket.h"

#include <QElapsedTimer>
#include <QSet>
#include <cmath>
#include <vector>

// A packet table read whole: its values by row and its columns by name
// without letter case. A missing table is empty.
class TPacketTable {
public:
    // Set from the path alone, so a table that is present but has no rows still counts as
    // existing. StageDocuments leaves early on a missing header or row table, while an empty one
    // simply yields nothing.
    bool Exists = false;
    // Values in file order, each inner vector in column order. Row numbers into this vector are
    // what the indexes of RangeBy and KeyBy hold, so it must not be reordered once an index is
    // built.
    std::vector<std::vector<Variant>> Rows;

    // The values are copied out so that the dataset can go at the end of the call. An object can
    // be loaded again: rows and columns of the previous table are dropped first, also when the new
    // path is empty.
    void Load(const QString& Path) {
        Rows.clear();
        m_cols.clear();
        Exists = !Path.isEmpty();
        if (!Exists) return;
        TClientDataSet t;
        LoadPacketTable(t, Path);
        // Names are stored in lower case because Col lowers the name it looks for; both sides must
        // keep doing the same.
        for (int i = 0; i < t.FieldCount(); ++i) m_cols.insert(t.Fields(i)->FieldName().toLower(), i);
        Rows.reserve(size_t(t.RecordCount()));
        for (t.First(); !t.Eof(); t.Next()) {
            std::vector<Variant> r(size_t(t.FieldCount()));
            for (int i = 0; i < t.FieldCount(); ++i) r[size_t(i)] = t.Fields(i)->Value();
            Rows.push_back(std::move(r));
        }
    }
    int Count() const { return int(Rows.size()); }
    // The column of a field, -1 when missing; a dBase file keeps ten letters
    // of a longer name.
    int Col(const char* Name) const {
        // The full name is tried first, the shortened one only if that fails. For example
        // GISMT_CHECKDATA is looked up as "gismt_checkdata" and then as "gismt_chec". A name of
        // ten letters or fewer has no second try.
        const QString n = QString::fromLatin1(Name).toLower();
        int c = m_cols.value(n, -1);
        if (c < 0 && n.size() > 10) c = m_cols.value(n.left(10), -1);
        return c;
    }
    // A column of -1 reads as null, so a packet without some field behaves as if the field were
    // blank in that row. The row number is not checked and must lie within 0 to Count() - 1. The
    // shared static null makes it possible to return a reference in both cases.
    const Variant& At(int Row, int Col) const {
        static const Variant null = Variant::Null();
        return Col < 0 ? null : Rows[size_t(Row)][size_t(Col)];
    }
    // Looks the column up by name on each call. Sort comparisons use a column number resolved
    // beforehand, because they read the same field many times.
    const Variant& At(int Row, const char* Name) const { return At(Row, Col(Name)); }

private:
    // Column number by lower-case field name.
    QHash<QString, int> m_cols;
};

namespace {
using Rows = QVector<int>;

// Null and empty become 0, which the whole stage reads as "no id". A number that came as a float
// is rounded to the nearest integer, so 41.9999999 gives 42 where a plain cast would give 41.
int64_t BdePacketDocsI64(const Variant& v) {
    if (v.IsEmptyOrNull()) return 0;
    if (v.Type() == VarType::Double) return int64_t(std::llround(v.ToDouble()));
    return v.ToInt64();
}
// Leading and trailing blanks and control characters dropped.
QString Trim(const QString& s) {
    // Cuts by character code up to U+0020 from both ends, so a text of blanks alone becomes empty.
    // Unlike QString::trimmed it leaves a non-breaking space in place.
    int b = 0, e = int(s.size());
    while (b < e && s[b].unicode() <= ' ') ++b;
    while (e > b && s[e - 1].unicode() <= ' ') --e;
    return s.mid(b, e - b);
}
// Null, empty and all-blank values give the same empty string. Stored and packet texts are both
// read through here, so a null column does not count as different from a blank field.
QString Txt(const Variant& v) { return v.IsEmptyOrNull() ? QString() : Trim(v.ToString()); }
// The writing side of Txt: an empty text goes to the database as null.
Variant TxtOrNull(const QString& s) { return s.isEmpty() ? Variant::Null() : Variant(s); }
// A date (the day alone), 0 for none.
TDateTime Day(const Variant& v) { return v.IsEmptyOrNull() ? 0 : std::floor(v.ToDateTime()); }
// Day gives 0 for a missing date, and this turns that 0 back into null.
Variant DayOrNull(TDateTime d) { return d == 0 ? Variant::Null() : Variant::FromDateTime(d); }
// A time of day in milliseconds, -1 for none.
int64_t Msec(const Variant& v) {
    // No time is -1 and not 0, because 0 is a real time, midnight.
    if (v.IsEmptyOrNull()) return -1;
    const double d = v.ToDateTime();
    // The fraction of the day is scaled to milliseconds: 0.5 gives 43200000. A fraction just below
    // one can round up to 86400000, and the remainder brings that back to 0, keeping the result
    // within one day.
    return int64_t(std::llround((d - std::floor(d)) * 86400000.0)) % 86400000;
}
// The inverse of Msec: 43200000 gives 0.5, a time with no date part, and -1 gives null.
Variant TimeOrNull(int64_t ms) { return ms < 0 ? Variant::Null() : Variant::FromDateTime(double(ms) / 86400000.0); }
// An id of 0 would be checked against the referenced table, while null stands for no reference.
Variant IdOrNull(int64_t id) { return id == 0 ? Variant::Null() : Variant(id); }
// A float ×10000, rounded to the nearest integer, ties to even.
int64_t MoneyRaw(const Variant& v) { return v.IsEmptyOrNull() ? 0 : int64_t(std::nearbyint(v.ToDouble() * 10000.0)); }
// The raw integer of a stored currency value, in the same ten-thousandths as MoneyRaw, so 12.34 is
// 123400 on both sides and prices can be compared exactly as integers.
int64_t StoredMoney(const Variant& v) { return v.IsEmptyOrNull() ? 0 : v.ToCurrency().Raw(); }
Variant PlaceCap(const Variant& v) {
    const int64_t n = v.IsEmptyOrNull() ? 0 : int64_t(std::nearbyint(v.ToDouble()));
    return n == 0 ? Variant::Null() : Variant(int(n));
}
// A value as it stands, with a zero date as none.
Variant StampOrNull(const Variant& v) {
    if (v.IsEmptyOrNull()) return Variant::Null();
    // Only a value of the date type is emptied by zero. A numeric 0 passes through unchanged,
    // which matters for status and type codes.
    if (v.Type() == VarType::DateTime && v.ToDateTime() == 0) return Variant::Null();
    return v;
}

// Rows of a table by an integer key, each list in the file's order.
QHash<int64_t, Rows> RangeBy(const TPacketTable& t, const char* Key) {
    // Rows with a blank key are gathered under key 0. A table that is missing or lacks the column
    // gives an empty index, and a lookup then returns an empty list.
    QHash<int64_t, Rows> r;
    const int c = t.Col(Key);
    if (c < 0) return r;
    for (int i = 0; i < t.Count(); ++i) r[BdePacketDocsI64(t.At(i, c))].push_back(i);
    return r;
}
// Row number by key for tables read as one row per id. When an id repeats, the last row in the
// file wins. Callers look up with a default of -1 for "no row".
QHash<int64_t, int> KeyBy(const TPacketTable& t, const char* Key) {
    QHash<int64_t, int> r;
    const int c = t.Col(Key);
    if (c < 0) return r;
    for (int i = 0; i < t.Count(); ++i) r.insert(BdePacketDocsI64(t.At(i, c)), i);
    return r;
}

// A stored invoice row reduced to the values that decide whether a packet row equals it. Prices
// are raw currency integers and a missing denominator is 0. For outgoing rows Cards, PriceOut and
// NdsOut stay 0, as do their counterparts from the packet.
struct TStoredRow {
    int64_t Id = 0, Cards = 0, Goods = 0, Quantity = 0, Dnmr = 0, Price = 0, PriceOut = 0, Nds = 0, NdsOut = 0;
    // Also serves as "not yet taken" while packet rows are matched; what is still true after the
    // last packet row gets deleted.
    bool ToDelete = true;
};
// A stored mark with its three identifying texts trimmed by Txt, so they compare directly with the
// packet's.
struct TStoredMark {
    int64_t Id = 0;
    QString Barcode, Sgtin, Box;
    bool ToDelete = true;
};

// What differs between the incoming and the outgoing stage.
struct TDocKind {
    bool In;
    // Names of the packet tables, as passed to FindPacketTable, and last the field of the mark
    // table that points to its row.
    const char *Head, *Dop, *Cash, *Cash1, *Rows, *RowComments, *Marks, *MarkRowKey;
    // Title goes to the progress window, the log and CommittedStages. Tag marks this stage's ids
    // in temp_ids. RowLink and MarkLink serve both as column names in the SQL and as parameter
    // names, so they must fit the insert texts in StageDocuments.
    QString Title, Tag, Table, RowTable, MarkTable, RowLink, MarkLink;
};

// Filled by position: the values must follow the member order of TDocKind, and several neighbours
// share a type, so a swapped pair would still compile.
const TDocKind kBdePacketDocsIn{true,
                   "pr_nakl",
                   "pr_dop",
                   "cashprsn",
                   "cashprsn1",
                   "pr_tovar",
                   "pr_t_c",
                   "pr_t_m",
                   "id_pr_tovar",
                   QStringLiteral("Приходные накладные"),
                   QStringLiteral("IN_INVOICES"),
                   QStringLiteral("in_invoices"),
                   QStringLiteral("in_invoices_rows"),
                   QStringLiteral("in_invoices_marks"),
                   QStringLiteral("id_in_invoices"),
                   QStringLiteral("ID_IN_INVOICES_ROWS")};
// Same positions as the incoming set. The two extra packet tables of the outgoing stage, rs_t_mc
// and pr_tovar, are not listed here; StageDocuments loads them by name.
const TDocKind kBdePacketDocsOut{false,
                    "rs_nakl",
                    "rs_dop",
                    "cashrssn",
                    "cashrssn1",
                    "rs_tovar",
                    "rs_t_c",
                    "rs_t_m",
                    "id_rs_tovar",
                    QStringLiteral("Расходные накладные"),
                    QStringLiteral("OUT_INVOICES"),
                    QStringLiteral("out_invoices"),
                    QStringLiteral("out_invoices_rows"),
                    QStringLiteral("out_invoices_marks"),
                    QStringLiteral("id_out_invoices"),
                    QStringLiteral("ID_OUT_INVOICES_ROWS")};

// Header columns in the order of the insert; the first five are written by
// the insert only.
const QStringList kInHeadCols = {
    QStringLiteral("DATE_DOC"), QStringLiteral("NUMBER_DOC"), QStringLiteral("ID_STORAGE"), QStringLiteral("ID_DOC_REASONS"),
    QStringLiteral("REGDT_CREATED"), QStringLiteral("TIME_DOC"), QStringLiteral("DATE_SHIPPING"), QStringLiteral("PAY_DEADLINE"),
    QStringLiteral("ID_DB_USERS"), QStringLiteral("ID_ORGS"), QStringLiteral("NUMBER_FACT_ORGS"), QStringLiteral("ID_ORGS_AGENT"),
    QStringLiteral("ID_ORGS_SOURCE_OF_FINANCE"), QStringLiteral("DATE_DOC_ORGS"), QStringLiteral("ID_ORGS_CONSIGNOR"),
    QStringLiteral("INFO_PREQ"), QStringLiteral("DT_ACCEPTED"), QStringLiteral("NUMBER_DOC_ORGS"), QStringLiteral("INFO_ORG"),
    QStringLiteral("INFO_STORAGE"), QStringLiteral("INFO_REASON"), QStringLiteral("CASH_SERIAL_NUM"), QStringLiteral("CASH_SESSION"),
    QStringLiteral("CASH_NUMBER_DOC"), QStringLiteral("DATE_FACT_ORGS"), QStringLiteral("CASH_SERIAL_NUMBER_FN"),
    QStringLiteral("CASH_REG_NUMBER_FN"), QStringLiteral("CASH_NUMBER_DOC_FN"), QStringLiteral("CASH_SIGN_DOC_FN")};
// Each name is at once a column, a parameter and a key of the value map in StageDocuments, so a
// column added here needs a value there too. The first five must stay the same and in front, as in
// the incoming list, because kInsertOnly counts them.
const QStringList kOutHeadCols = {
    QStringLiteral("DATE_DOC"), QStringLiteral("NUMBER_DOC"), QStringLiteral("ID_STORAGE"), QStringLiteral("ID_DOC_REASONS"),
    QStringLiteral("REGDT_CREATED"), QStringLiteral("TIME_DOC"), QStringLiteral("DATE_SHIPPING"), QStringLiteral("PAY_DEADLINE"),
    QStringLiteral("ID_DB_USERS"), QStringLiteral("ID_ORGS"), QStringLiteral("ID_ORGS_AGENT"), QStringLiteral("ID_ORGS_CONSIGNEE"),
    QStringLiteral("INFO_PREQ"), QStringLiteral("NUMBER_DOC_EXT"), QStringLiteral("INFO_ORG"), QStringLiteral("INFO_STORAGE"),
    QStringLiteral("INFO_REASON"), QStringLiteral("RECEPT_SERIA"), QStringLiteral("RECEPT_NUMBER"), QStringLiteral("RECEPT_DATE"),
    QStringLiteral("NAME_ORG"), QStringLiteral("CASH_SERIAL_NUM"), QStringLiteral("CASH_SESSION"), QStringLiteral("CASH_NUMBER_DOC"),
    QStringLiteral("CASH_PAY_TYPE"), QStringLiteral("CASH_CLIENT_TYPE"), QStringLiteral("CASH_SERIAL_NUMBER_FN"),
    QStringLiteral("CASH_REG_NUMBER_FN"), QStringLiteral("CASH_NUMBER_DOC_FN"), QStringLiteral("CASH_SIGN_DOC_FN")};
// The first four columns are the key a document is found by, so an update has nothing to change in
// them. The fifth, REGDT_CREATED, keeps the value of the first load.
constexpr int kInsertOnly = 5;

// A user id goes through a subselect, which gives null when db_users has no such user; the raw id
// would break the reference and refuse the document. Other columns become a plain parameter, such
// as :DATE_DOC.
QString Param(const QString& c) {
    return c == QLatin1String("ID_DB_USERS") ? QStringLiteral("(select id from db_users where id = :ID_DB_USERS)") : u':' + c;
}
// Columns and values are built from the same list, so their order agrees. A new document starts
// with status 0 and returns its id, which the rows need; the closing step at the end of the stage
// sets status 1.
QString HeaderInsert(const QString& Table, const QStringList& Cols) {
    QStringList vals;
    for (const QString& c : Cols) vals << Param(c);
    return QStringLiteral("insert into %1 (DOC_STATUS,%2) values (0,%3) returning(ID)")
        .arg(Table, Cols.join(u','), vals.join(u','));
}
// Skips the insert-only columns, so the caller must not set parameters for them. The status
// becomes 2 in the same statement, hence a document updated this way needs no separate reopening.
QString HeaderUpdate(const QString& Table, const QStringList& Cols) {
    QStringList sets;
    for (int i = kInsertOnly; i < Cols.size(); ++i) sets << Cols[i] + QStringLiteral(" = ") + Param(Cols[i]);
    return QStringLiteral("update %1 set DOC_STATUS = 2,%2 where ID = :ID").arg(Table, sets.join(u','));
}

// A document's properties of pr_dop/rs_dop by name.
QHash<QString, QString> Properties(const TPacketTable& Dop, const Rows& Of) {
    // If a name occurs twice for one document, the later row wins. Names and values are trimmed
    // here, so callers can compare them with stored texts read through Txt.
    QHash<QString, QString> r;
    const int name = Dop.Col("NAME"), value = Dop.Col("Value");
    for (int i : Of) r.insert(Txt(Dop.At(i, name)), Txt(Dop.At(i, value)));
    return r;
}
}  // namespace

// Runs either savepoint statement, setting it or rolling back to it, on the loader's current
// transaction.
void TBDEPacketLoader::Savepoint(const char* Statement) {
    TFbQuery* q = Query(QString::fromLatin1(Statement));
    q->ExecQuery();
    q->Close();
}

// Loads one direction of documents in two transactions: the first writes and closes them, the
// second sets balances. Within the loop only a LogicException is confined to its document; an
// exception of another type leaves the stage. The caller must have no transaction open on m_tr,
// since one is started here.
void TBDEPacketLoader::StageDocuments(const QString& Folder, bool Incoming) {
    const TDocKind& k = Incoming ? kBdePacketDocsIn : kBdePacketDocsOut;
    // The counters belong to the loader and are added to, not reset here.
    TBdeStageCounts& counts = Incoming ? InDocs : OutDocs;
    auto load = [&](TPacketTable& t, const char* Name) { t.Load(FindPacketTable(Folder, QString::fromLatin1(Name))); };
    TPacketTable head, rows;
    // The header and row tables are loaded before the rest, so that a packet without either of
    // them costs no further reading and opens no transaction.
    load(head, k.Head);
    load(rows, k.Rows);
    if (!head.Exists || !rows.Exists) return;
    const int hId = head.Col("ID");
    std::vector<int> order;
    // For the incoming stage headers with an id of 0 or below are passed over without being
    // counted as refused. The outgoing stage takes them all.
    for (int i = 0; i < head.Count(); ++i)
        if (!Incoming || BdePacketDocsI64(head.At(i, hId)) > 0) order.push_back(i);
    // From here on order is not empty, which the percentage in the progress step relies on as its
    // divisor.
    if (order.empty()) return;
    // Documents are taken by ascending point id whatever the file's order; headers with equal ids
    // keep their file order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return BdePacketDocsI64(head.At(a, hId)) < BdePacketDocsI64(head.At(b, hId)); });

    TPacketTable dop, cash, cash1, comments, marks, checks, prRows;
    load(dop, k.Dop);
    load(cash, k.Cash);
    load(cash1, k.Cash1);
    load(comments, k.RowComments);
    load(marks, k.Marks);
    // For incoming documents these two tables stay unloaded. KeyBy finds no column in them and
    // gives empty indexes, so the code below needs no further test.
    if (!Incoming) {
        load(checks, "rs_t_mc");
        load(prRows, "pr_tovar");
    }
    // In-memory indexes: every lookup below is a key search or a range.
    const QHash<int64_t, Rows> dopOf = RangeBy(dop, "ID_NAKL"), rowsOf = RangeBy(rows, "ID_NAKL"),
                               marksOf = RangeBy(marks, k.MarkRowKey);
    // These tables hold at most one useful row per id: of the document for the cash data, of the
    // packet row for comments and of the mark for check data.
    const QHash<int64_t, int> cashOf = KeyBy(cash, "ID"), cash1Of = KeyBy(cash1, "ID"), commentOf = KeyBy(comments, "ID"),
                              checkOf = KeyBy(checks, "ID"), prRowOf = KeyBy(prRows, "ID");
    const int rId = rows.Col("ID");
    // Orders a document's rows by their point id. Matching and inserting then run in a fixed
    // order, which decides the pairs when several rows are equal.
    auto byId = [&](Rows& r) {
        std::stable_sort(r.begin(), r.end(), [&](int a, int b) { return BdePacketDocsI64(rows.At(a, rId)) < BdePacketDocsI64(rows.At(b, rId)); });
    };

    const QStringList& cols = Incoming ? kInHeadCols : kOutHeadCols;
    const QString insertHead = HeaderInsert(k.Table, cols), updateHead = HeaderUpdate(k.Table, cols);
    // The code in the header's osnov field is translated to the centre's reason id through this
    // select.
    const QString reasonSql = Incoming ? QStringLiteral("select id /*,inoutnotcheckin*/ from doc_reasons where code = :code")
                                       : QStringLiteral("select id /*,inoutnotcheckout*/ from doc_reasons where code = :code");
    // These four columns identify a document across loads. The point's own document id is not
    // among them, so the same document is found again even when that id has changed.
    const QString findSql = QStringLiteral("select a.* from %1 a where a.date_doc = :date_doc and a.number_doc = :number_doc and "
                                           "a.id_storage = :id_storage and a.id_doc_reasons = :id_doc_reasons")
                                .arg(k.Table);
    // Changes only a closed document, from 1 to 2. One with status 0 or 2 is left as it is, so the
    // statement can be run on a document of any status.
    const QString reopenSql = QStringLiteral("update %1 set DOC_STATUS = 2 where ID = :ID and DOC_STATUS = 1").arg(k.Table);
    const QString storedRowsSql =
        QStringLiteral("select a.* ,cast(1 as smallint) as ToDelete from %1 a where %2 = :ID_INVOICE").arg(k.RowTable, k.RowLink);
    // The link column fills both places of %2, giving for example "ID_IN_INVOICES_ROWS =
    // :ID_IN_INVOICES_ROWS".
    const QString storedMarksSql =
        QStringLiteral("select a.*,cast(1 as smallint) as ToDelete from %1 a where %2 = :%2").arg(k.MarkTable, k.MarkLink);
    // Returns the new row's id, under which the marks of that packet row are then inserted.
    const QString rowInsertSql =
        Incoming ? QStringLiteral("insert into in_invoices_rows (ID_IN_INVOICES,ID_CARDS,ID_GOODS,QUANTITY,QUANTITY_DNMR,PLACE_CAP,"
                                  "PLACE_CAP1,PRICE,PRICE_OUT,NDS,NDS_OUT,COMMENTS,CASH_SECTION,ID_EXTERN_BDE) values "
                                  "(:ID_IN_INVOICES,:ID_CARDS,:ID_GOODS,:QUANTITY,:QUANTITY_DNMR,:PLACE_CAP,:PLACE_CAP1,:PRICE,"
                                  ":PRICE_OUT,:NDS,:NDS_OUT,:COMMENTS,:CASH_SECTION,:ID_EXTERN_BDE) returning(ID)")
                 : QStringLiteral("insert into out_invoices_rows (ID_OUT_INVOICES,ID_IN_INVOICES_ROWS,ID_GOODS,QUANTITY,"
                                  "QUANTITY_DNMR,PLACE_CAP,PLACE_CAP1,PRICE,NDS,COMMENTS,CASH_SECTION) values (:ID_OUT_INVOICES,"
                                  ":ID_IN_INVOICES_ROWS,:ID_GOODS,:QUANTITY,:QUANTITY_DNMR,:PLACE_CAP,:PLACE_CAP1,:PRICE,:NDS,"
                                  ":COMMENTS,:CASH_SECTION) returning(ID)");
    const QString markInsertSql =
        Incoming ? QStringLiteral("insert into in_invoices_marks (ID_IN_INVOICES_ROWS,BARCODE,BOXNUMBER,SGTIN,SENT_TYPE,IO_STATUS,"
                                  "IO_STATUS_DT) values (:ID_IN_INVOICES_ROWS,:BARCODE,:BOXNUMBER,:SGTIN,:SENT_TYPE,:IO_STATUS,"
                                  ":IO_STATUS_DT) returning(ID)")
                 : QStringLiteral("insert into out_invoices_marks (ID_OUT_INVOICES_ROWS,BARCODE,BOXNUMBER,SGTIN,SENT_TYPE,IO_STATUS,"
                                  "IO_STATUS_DT,GISMT_CHECKDATA) values (:ID_OUT_INVOICES_ROWS,:BARCODE,:BOXNUMBER,:SGTIN,:SENT_TYPE,"
                                  ":IO_STATUS,:IO_STATUS_DT,:GISMT_CHECKDATA) returning(ID)");
    const QString deleteMarkSql = QStringLiteral("delete from %1 where id = :id").arg(k.MarkTable);
    const QString deleteRowSql = QStringLiteral("delete from %1 where id = :id").arg(k.RowTable);
    // Start of the refusal messages, naming the packet's header table, such as "pr_nakl.ID = ", so
    // the log leads back to the document in the packet.
    const QString prefix = QString::fromLatin1(k.Head) + QStringLiteral(".ID = ");
    const TDateTime emptyDate = PacketEmptyDate();

    Progress(k.Title, 100);
    // Centre ids of the documents written in this stage. It decides what is closed and whose
    // balances are set, so each path that changes a document must put its id here, and a rollback
    // must take it out again.
    QSet<int64_t> touched;
    // The stage timer gives the average speed since the start, the other one the speed since the
    // last refresh and the moment for the next.
    QElapsedTimer stageTimer, tick;
    stageTimer.start();
    tick.start();
    int sinceTick = 0;
    // All documents and their closing share this transaction, so their temporary statuses 0 and 2
    // are not committed halfway.
    m_tr->StartTransaction();

    // Marks of one packet row written to a stored row.
    auto insertMark = [&](int m, int64_t rowId) {
        // Takes the packet's mark row and the id of a stored invoice row, either just inserted or
        // matched. Blank texts become null.
        TFbQuery* q = Query(markInsertSql);
        q->SetParamByName(k.MarkLink, Variant(rowId));
        q->SetParamByName(QStringLiteral("BARCODE"), TxtOrNull(Txt(marks.At(m, "BARCODE"))));
        q->SetParamByName(QStringLiteral("BOXNUMBER"), TxtOrNull(Txt(marks.At(m, "BOXNUMBER"))));
        q->SetParamByName(QStringLiteral("SGTIN"), TxtOrNull(Txt(marks.At(m, "SGTIN"))));
        q->SetParamByName(QStringLiteral("SENT_TYPE"), StampOrNull(marks.At(m, "SENT_TYPE")));
        q->SetParamByName(QStringLiteral("IO_STATUS"), StampOrNull(marks.At(m, "IO_STATUS")));
        q->SetParamByName(QStringLiteral("IO_STATUS_DT"), StampOrNull(marks.At(m, "IO_STATUS_DT")));
        if (!Incoming) {
            // Check data lies in a table of its own under the mark's id; a mark without a row
            // there gets null.
            const int c = checkOf.value(BdePacketDocsI64(marks.At(m, "ID")), -1);
            q->SetParamByName(QStringLiteral("GISMT_CHECKDATA"), c < 0 ? Variant::Null() : TxtOrNull(Txt(checks.At(c, "GISMT_CHECKDATA"))));
        }
        q->ExecQuery();
        q->Close();
    };
    // Both delete texts have the id as their single parameter, so it is set by position.
    auto deleteById = [&](const QString& Sql, int64_t Id) {
        TFbQuery* q = Query(Sql);
        q->SetParam(0, Variant(Id));
        q->ExecQuery();
        q->Close();
    };
    // The document joins the written set; an existing closed one is reopened.
    auto touch = [&](int64_t Doc) {
        // The reopening runs once per document and stage. A document whose header was just
        // inserted or updated is in the set already and is skipped, its status being 0 or 2. Call
        // this before changing a row or mark, so that the change meets an open document.
        if (touched.contains(Doc)) return;
        touched.insert(Doc);
        TFbQuery* q = Query(reopenSql);
        q->SetParam(0, Variant(Doc));
        q->ExecQuery();
        q->Close();
    };

    for (int h : order) {
        const int64_t pointId = BdePacketDocsI64(head.At(h, hId));
        const QString osnov = Txt(head.At(h, "osnov"));
        // Set before the first check, so the handler can roll back to it whichever step refuses
        // the document. Firebird replaces an earlier savepoint of the same name, so each pass
        // starts from a fresh one.
        Savepoint("savepoint BDE_DOC");
        // Tells whether an earlier document of this packet already wrote to the same stored
        // document. The handler needs it to know whether the id may leave the written set.
        bool wasTouched = false;
        int64_t doc = 0;
        try {
            // Incoming documents are accepted only with a reason code beginning with the capital
            // Cyrillic В or П; an empty code is refused too. This happens before Rows is counted,
            // so such a document adds to Skipped alone.
            if (Incoming && !osnov.startsWith(u'В') && !osnov.startsWith(u'П'))
                throw LogicException(prefix + QString::number(pointId) + QStringLiteral(": Основание первичных приходов, импорт запрещен: ") +
                                     osnov);
            ++counts.Rows;
            const TDateTime date = Day(head.At(h, "data"));
            ++sinceTick;
            // The window is refreshed at most about once a second. The current document is already
            // counted in Rows but not finished, hence the minus one in the text and the average
            // speed.
            if (Wait && tick.elapsed() > 1000) {
                // Documents per second: 30 documents in 1500 ms give 20.0. The lower bound of 1 ms
                // guards against division by zero.
                const double recent = sinceTick * 1000.0 / double(std::max<qint64>(1, tick.elapsed()));
                const double overall = (counts.Rows - 1) * 1000.0 / double(std::max<qint64>(1, stageTimer.elapsed()));
                Wait->SetAdvancedText(QStringLiteral("Дата: ") + DateToStr(date) + QStringLiteral(", Принято док.: ") +
                                       QString::number(counts.Rows - 1) + QStringLiteral(", ск.: ") + FormatFloat(QStringLiteral(",0.0"), recent) +
                                       QStringLiteral("/c., всего: ") + FormatFloat(QStringLiteral(",0.0"), overall) + QStringLiteral("/c."));
                // Percentage of the accepted headers: 50 of 200 gives 25. The product is taken in
                // 64 bits so that a large count cannot overflow.
                Wait->SetProgressBarPosition(int(int64_t(counts.Rows) * 100 / int64_t(order.size())));
                tick.restart();
                sinceTick = 0;
            }
            TFbQuery* reason = Query(reasonSql);
            reason->SetParam(0, Variant(osnov));
            reason->ExecQuery();
            // An unknown code gives 0, and the document is refused below, since the reason is part
            // of the key it is searched by.
            const int64_t reasonId = reason->Eof() ? 0 : reason->FieldValue(0).ToInt64();
            reason->Close();
            if (reasonId == 0)
                throw LogicException(prefix + QString::number(pointId) + QStringLiteral(": не найдено основание с кодом: ") + osnov);

            const int64_t nomer = BdePacketDocsI64(head.At(h, "nomer")), sklad = BdePacketDocsI64(head.At(h, "sklad"));
            // Ids of the point are converted by MapId before they are searched or stored; the
            // error text below shows the point's own number.
            const int64_t storage = MapId(sklad);
            TFbQuery* find = Query(findSql);
            find->SetParamByName(QStringLiteral("date_doc"), Variant::FromDateTime(date));
            find->SetParamByName(QStringLiteral("number_doc"), Variant(nomer));
            find->SetParamByName(QStringLiteral("id_storage"), Variant(storage));
            find->SetParamByName(QStringLiteral("id_doc_reasons"), Variant(reasonId));
            find->ExecQuery();
            // The stored header by upper-case column name. It stays empty when nothing was found,
            // which is how exists is decided.
            QHash<QString, Variant> stored;
            if (!find->Eof()) {
                for (int i = 0; i < find->FieldCount(); ++i) stored.insert(find->FieldInfo(i).Name.toUpper(), find->FieldValue(i));
                // A second match means the key does not single out one document. The document is
                // refused instead of one being picked; doc is still 0 then, so the written set is
                // left alone.
                find->Next();
                if (!find->Eof()) {
                    find->Close();
                    throw LogicException(QStringLiteral("Найдено более одной накладной с параметрами: Дата: ") + DateToStr(date) +
                                         QStringLiteral(", Номер: ") + QString::number(nomer) + QStringLiteral(", Склад: ") +
                                         QString::number(sklad) + QStringLiteral("(*") + QString::number(m_cnt + m_stid) +
                                         QStringLiteral("), Основание: ") + QString::number(reasonId));
                }
            }
            find->Close();
            const bool exists = !stored.isEmpty();
            if (exists) {
                doc = stored.value(QStringLiteral("ID")).ToInt64();
                // Must be read before anything below adds the id to the set.
                wasTouched = touched.contains(doc);
                ++counts.Found;
            }

            // The header's values.
            const QHash<QString, QString> props = Properties(dop, dopOf.value(pointId));
            // Property names are Cyrillic, hence the conversion from UTF-8. A property the
            // document lacks gives null.
            auto prop = [&](const char* Name) { return TxtOrNull(props.value(QString::fromUtf8(Name))); };
            QHash<QString, Variant> v;
            const int64_t timeMs = Msec(head.At(h, "timedoc"));
            const TDateTime shipping = Day(head.At(h, "otgruska"));
            v[QStringLiteral("DATE_DOC")] = Variant::FromDateTime(date);
            v[QStringLiteral("NUMBER_DOC")] = Variant(nomer);
            v[QStringLiteral("ID_STORAGE")] = Variant(storage);
            v[QStringLiteral("ID_DOC_REASONS")] = Variant(reasonId);
            const Variant created = head.At(h, "REGDT_CREATED");
            // The packet's creation stamp is used if it has one, else the document's date plus its
            // time: 43200000 ms adds 0.5 day. An absent time is -1 and is raised to 0, or the
            // stamp would fall a millisecond into the previous day.
            v[QStringLiteral("REGDT_CREATED")] = !created.IsEmptyOrNull() && created.ToDateTime() != 0
                                                     ? Variant::FromDateTime(created.ToDateTime())
                                                     : Variant::FromDateTime(date + std::max<int64_t>(0, timeMs) / 86400000.0);
            v[QStringLiteral("TIME_DOC")] = TimeOrNull(timeMs);
            v[QStringLiteral("PAY_DEADLINE")] = DayOrNull(Day(head.At(h, "SROK")));
            v[QStringLiteral("ID_DB_USERS")] = IdOrNull(MapId(BdePacketDocsI64(head.At(h, "ID_USER"))));
            // An organisation id 0 would break the reference to orgs: none.
            v[QStringLiteral("ID_ORGS")] = IdOrNull(MapId(BdePacketDocsI64(head.At(h, "Agent"))));
            v[QStringLiteral("ID_ORGS_AGENT")] = IdOrNull(MapId(BdePacketDocsI64(head.At(h, "SubAgent"))));
            // A document without cash data has -1 in either place, and cashText then gives null
            // for the fields of that table.
            const int c = cashOf.value(pointId, -1), c1 = cash1Of.value(pointId, -1);
            auto cashText = [&](const TPacketTable& t, int Row, const char* Name) {
                return Row < 0 ? Variant::Null() : TxtOrNull(Txt(t.At(Row, Name)));
            };
            v[QStringLiteral("CASH_SERIAL_NUM")] = cashText(cash, c, "cashserialnum");
            v[QStringLiteral("CASH_SESSION")] = cashText(cash, c, "cashsession");
            v[QStringLiteral("CASH_NUMBER_DOC")] = cashText(cash, c, "cashnumberdoc");
            v[QStringLiteral("CASH_SERIAL_NUMBER_FN")] = cashText(cash1, c1, "cashserialnumfn");
            v[QStringLiteral("CASH_REG_NUMBER_FN")] = cashText(cash1, c1, "cashregnumfn");
            v[QStringLiteral("CASH_NUMBER_DOC_FN")] = cashText(cash1, c1, "cashnumberdocfn");
            v[QStringLiteral("CASH_SIGN_DOC_FN")] = cashText(cash1, c1, "cashsigndocfn");
            bool differs = false;
            // Stored values are read through the same helpers as the packet's, so null, 0 and
            // blank compare as equal. Otherwise a field written as null would look changed at the
            // next load.
            auto sDay = [&](const char* Col) { return Day(stored.value(QString::fromLatin1(Col))); };
            auto sId = [&](const char* Col) { return BdePacketDocsI64(stored.value(QString::fromLatin1(Col))); };
            auto sTxt = [&](const char* Col) { return Txt(stored.value(QString::fromLatin1(Col))); };
            if (Incoming) {
                // The empty-date marker in the shipping date counts as empty.
                const TDateTime ship = shipping == emptyDate ? 0 : shipping;
                v[QStringLiteral("DATE_SHIPPING")] = DayOrNull(ship);
                // The number in Facturapost takes precedence; factura is used only when that one
                // is blank.
                const QString factura = Txt(head.At(h, "Facturapost")).isEmpty() ? Txt(head.At(h, "factura")) : Txt(head.At(h, "Facturapost"));
                v[QStringLiteral("NUMBER_FACT_ORGS")] = TxtOrNull(factura);
                v[QStringLiteral("ID_ORGS_SOURCE_OF_FINANCE")] = IdOrNull(MapId(BdePacketDocsI64(head.At(h, "finance"))));
                v[QStringLiteral("DATE_DOC_ORGS")] = DayOrNull(Day(head.At(h, "DATEPOST")));
                v[QStringLiteral("DATE_FACT_ORGS")] = DayOrNull(Day(head.At(h, "DATEFACTURAPOST")));
                v[QStringLiteral("ID_ORGS_CONSIGNOR")] = IdOrNull(MapId(BdePacketDocsI64(head.At(h, "ID_AGENT2"))));
                const QString preq = Txt(head.At(h, "INFO_PREQ"));
                v[QStringLiteral("INFO_PREQ")] = TxtOrNull(preq);
                const TDateTime accepted = Day(head.At(h, "DT_ACCEPTED"));
                v[QStringLiteral("DT_ACCEPTED")] = DayOrNull(accepted);
                v[QStringLiteral("NUMBER_DOC_ORGS")] = prop("Код документа");
                // For an incoming document the "who" side is the organisation and the "to whom"
                // side the storage; the outgoing branch assigns them the other way round.
                v[QStringLiteral("INFO_ORG")] = prop("Доп.Кто");
                v[QStringLiteral("INFO_STORAGE")] = prop("Доп.Кому");
                v[QStringLiteral("INFO_REASON")] = prop("Доп.Строка");
                // Only the fields listed here cause an update. When one differs, the update writes
                // all columns after the insert-only ones, including those not compared. A new
                // column whose change alone should rewrite the header has to be added here as
                // well.
                differs = !exists || sDay("DATE_SHIPPING") != ship || sDay("PAY_DEADLINE") != Day(head.At(h, "SROK")) ||
                          sId("ID_ORGS") != MapId(BdePacketDocsI64(head.At(h, "Agent"))) || sTxt("NUMBER_FACT_ORGS") != factura ||
                          sId("ID_ORGS_AGENT") != MapId(BdePacketDocsI64(head.At(h, "SubAgent"))) ||
                          sId("ID_ORGS_SOURCE_OF_FINANCE") != MapId(BdePacketDocsI64(head.At(h, "finance"))) ||
                          sDay("DATE_DOC_ORGS") != Day(head.At(h, "DATEPOST")) ||
                          sDay("DATE_FACT_ORGS") != Day(head.At(h, "DATEFACTURAPOST")) ||
                          sId("ID_ORGS_CONSIGNOR") != MapId(BdePacketDocsI64(head.At(h, "ID_AGENT2"))) || sTxt("INFO_PREQ") != preq ||
                          sDay("DT_ACCEPTED") != accepted;
            } else {
                // The shipping date is written as it stands, the marker too;
                // the comparison takes the marker as empty on both sides, so
                // a reload does not rewrite such a document.
                v[QStringLiteral("DATE_SHIPPING")] = DayOrNull(shipping);
                const TDateTime ship = shipping == emptyDate ? 0 : shipping;
                const TDateTime storedShip = sDay("DATE_SHIPPING") == emptyDate ? 0 : sDay("DATE_SHIPPING");
                v[QStringLiteral("ID_ORGS_CONSIGNEE")] = IdOrNull(MapId(BdePacketDocsI64(head.At(h, "ID_AGENT2"))));
                v[QStringLiteral("CASH_PAY_TYPE")] = StampOrNull(head.At(h, "CASH_PAY_TYPE"));
                v[QStringLiteral("CASH_CLIENT_TYPE")] = StampOrNull(head.At(h, "CASH_CLIENT_TYPE"));
                v[QStringLiteral("NUMBER_DOC_EXT")] = prop("Код документа");
                // Crossed in comparison with the incoming branch: here the storage is the giving
                // side and the organisation the receiving one. The comparison below has to use the
                // same pairs.
                v[QStringLiteral("INFO_STORAGE")] = prop("Доп.Кто");
                v[QStringLiteral("INFO_ORG")] = prop("Доп.Кому");
                v[QStringLiteral("INFO_REASON")] = prop("Доп.Строка");
                v[QStringLiteral("RECEPT_SERIA")] = prop("Рецепт:Серия");
                v[QStringLiteral("RECEPT_NUMBER")] = prop("Рецепт:Номер");
                // The prescription date arrives as property text. Without it the date is 0,
                // written as null and compared as 0.
                const QString receptText = props.value(QStringLiteral("Рецепт:Дата"));
                const TDateTime recept = receptText.isEmpty() ? 0 : std::floor(StrToDateProtected(receptText, 0));
                v[QStringLiteral("RECEPT_DATE")] = DayOrNull(recept);
                v[QStringLiteral("INFO_PREQ")] = prop("Заявка");
                v[QStringLiteral("NAME_ORG")] = prop("Контрагент");
                // Compares a stored text with the property itself, not with the null-or-text value
                // that gets written, so an absent property equals a null column.
                auto same = [&](const char* Col, const char* Prop) {
                    return sTxt(Col) == props.value(QString::fromUtf8(Prop));
                };
                // Times are compared in whole milliseconds, so tiny differences between two
                // floating-point day fractions do not count. No time (-1) and midnight (0) remain
                // different.
                differs = !exists || storedShip != ship || Msec(stored.value(QStringLiteral("TIME_DOC"))) != timeMs ||
                          sDay("PAY_DEADLINE") != Day(head.At(h, "SROK")) || sId("ID_ORGS") != MapId(BdePacketDocsI64(head.At(h, "Agent"))) ||
                          sId("ID_ORGS_AGENT") != MapId(BdePacketDocsI64(head.At(h, "SubAgent"))) ||
                          sId("ID_ORGS_CONSIGNEE") != MapId(BdePacketDocsI64(head.At(h, "ID_AGENT2"))) ||
                          sTxt("CASH_PAY_TYPE") != Txt(head.At(h, "CASH_PAY_TYPE")) ||
                          sTxt("CASH_CLIENT_TYPE") != Txt(head.At(h, "CASH_CLIENT_TYPE")) || !same("NUMBER_DOC_EXT", "Код документа") ||
                          !same("INFO_ORG", "Доп.Кому") || !same("INFO_STORAGE", "Доп.Кто") || !same("INFO_REASON", "Доп.Строка") ||
                          !same("RECEPT_SERIA", "Рецепт:Серия") || !same("RECEPT_NUMBER", "Рецепт:Номер") ||
                          !same("NAME_ORG", "Контрагент") || sDay("RECEPT_DATE") != recept || !same("INFO_PREQ", "Заявка");
            }
            if (differs) {
                TFbQuery* q = Query(exists ? updateHead : insertHead);
                // The update text has no parameters for the first five columns, so for an existing
                // document the loop starts after them. The document's id is set separately.
                for (int i = exists ? kInsertOnly : 0; i < cols.size(); ++i) q->SetParamByName(cols[i], v.value(cols[i]));
                if (exists) q->SetParamByName(QStringLiteral("ID"), Variant(doc));
                q->ExecQuery();
                // The id the insert returned; rows, marks and the handler below use it from here
                // on.
                if (!exists) doc = q->FieldValue(0).ToInt64();
                q->Close();
                // Added directly and not through touch: the statement above has already set status
                // 0 or 2, so there is nothing to reopen.
                touched.insert(doc);
            }

            // Stored rows of an existing document, each to be deleted unless a
            // packet row matches it.
            std::vector<TStoredRow> storedRows;
            // A new document has no stored rows, so the list stays empty and each of its packet
            // rows is inserted.
            if (exists) {
                TFbQuery* q = Query(storedRowsSql);
                q->SetParam(0, Variant(doc));
                for (q->ExecQuery(); !q->Eof(); q->Next()) {
                    TStoredRow r;
                    r.Id = BdePacketDocsI64(q->FieldByName(QStringLiteral("ID")));
                    // The outgoing table is matched without a card, so 0 is used here as in the
                    // packet row's own cards variable.
                    r.Cards = Incoming ? BdePacketDocsI64(q->FieldByName(QStringLiteral("ID_CARDS"))) : 0;
                    r.Goods = BdePacketDocsI64(q->FieldByName(QStringLiteral("ID_GOODS")));
                    r.Quantity = BdePacketDocsI64(q->FieldByName(QStringLiteral("QUANTITY")));
                    r.Dnmr = BdePacketDocsI64(q->FieldByName(QStringLiteral("QUANTITY_DNMR")));
                    r.Price = StoredMoney(q->FieldByName(QStringLiteral("PRICE")));
                    r.Nds = BdePacketDocsI64(q->FieldByName(QStringLiteral("NDS")));
                    if (Incoming) {
                        r.PriceOut = StoredMoney(q->FieldByName(QStringLiteral("PRICE_OUT")));
                        r.NdsOut = BdePacketDocsI64(q->FieldByName(QStringLiteral("NDS_OUT")));
                    }
                    storedRows.push_back(r);
                }
                q->Close();
            }

            // A copy of the index's list, so sorting it leaves the index as built. A document
            // without rows gives an empty list, and its stored rows are then all deleted.
            Rows mine = rowsOf.value(pointId);
            byId(mine);
            for (int r : mine) {
                const int64_t rowPointId = BdePacketDocsI64(rows.At(r, rId));
                const QString nn = Txt(rows.At(r, "NN"));
                int64_t cards = 0, link = 0;
                if (Incoming) {
                    const int64_t kart = BdePacketDocsI64(rows.At(r, "KART"));
                    if (kart != 0) {
                        // The card is kept only if it exists in the centre. Otherwise the row is
                        // still loaded, with a null card, and the log gets a remark; a missing
                        // card does not refuse the document.
                        TFbQuery* q = Query(QStringLiteral("select id from cards where id = :id"));
                        q->SetParam(0, Variant(kart));
                        q->ExecQuery();
                        if (!q->Eof()) cards = kart;
                        q->Close();
                    }
                    if (cards == 0)
                        Log(QStringLiteral("Замечание: не найден ID_CARDS для накладной: с ID = ") + QString::number(doc) +
                            QStringLiteral(", ТЗ: ID = ") + QString::number(BdePacketDocsI64(rows.At(r, "ID_NAKL"))) + QStringLiteral(", PR_TOVAR.ID = ") +
                            QString::number(rowPointId) + QStringLiteral(", PR_TOVAR.KART = ") + QString::number(kart));
                }
                TFbQuery* g = Query(QStringLiteral("select id from goods where code = :code"));
                g->SetParam(0, Variant(nn));
                g->ExecQuery();
                const int64_t goods = g->Eof() ? 0 : g->FieldValue(0).ToInt64();
                g->Close();
                // Unlike a missing card, an unknown goods code refuses the whole document,
                // including its rows already written, because the handler rolls back to the
                // savepoint.
                if (goods == 0)
                    throw LogicException(QStringLiteral("pr_tovar.NN = ") + nn + QStringLiteral(": символьный код товара не найден в справочнике товаров"));
                if (!Incoming) {
                    // The centre's incoming row the point's row writes off,
                    // when it holds these goods in that batch.
                    const int64_t idPr = BdePacketDocsI64(rows.At(r, "id_pr"));
                    // The way to the centre's row: id_pr names a pr_tovar row of the packet, and
                    // its ID_EXTERN_NEW holds the id in in_invoices_rows. If any step fails, link
                    // stays 0 and is stored as null.
                    const int pr = idPr == 0 ? -1 : prRowOf.value(idPr, -1);
                    if (pr >= 0) {
                        const int64_t kart = BdePacketDocsI64(prRows.At(pr, "KART")), ext = BdePacketDocsI64(prRows.At(pr, "ID_EXTERN_NEW"));
                        TFbQuery* q = Query(QStringLiteral("select id,id_goods,id_cards from in_invoices_rows where id =:ID"));
                        q->SetParam(0, Variant(ext));
                        q->ExecQuery();
                        // The id alone is not enough: goods and card of the centre's row must both
                        // agree with the packet before the link is used.
                        if (!q->Eof() && BdePacketDocsI64(q->FieldValue(1)) == goods && BdePacketDocsI64(q->FieldValue(2)) == kart) link = ext;
                        q->Close();
                    }
                }
                TRational qty;
                const Variant kol = rows.At(r, "kol");
                // The quantity is stored as a numerator and a denominator, so the float from the
                // packet is converted before it can be compared with a stored row.
                qty.Parse(kol.IsEmptyOrNull() ? 0.0 : kol.ToDouble(), 6, rpDefault);
                const Variant dnmr = qty.DNMR_VAR();
                const int64_t price = MoneyRaw(rows.At(r, "cena")), priceOut = Incoming ? MoneyRaw(rows.At(r, "rs_cena")) : 0;
                const int64_t nds = BdePacketDocsI64(rows.At(r, "NDS")), ndsOut = Incoming ? BdePacketDocsI64(rows.At(r, "NDSOUT")) : 0;
                // A null denominator becomes 0, the same as BdePacketDocsI64 makes of a stored
                // null, so the two sides compare equal. The insert writes the original null.
                const int64_t dn = dnmr.IsNull() ? 0 : dnmr.ToInt64();

                // The lookup returns a temporary list; binding it to a const reference keeps it
                // alive until the end of this pass.
                const Rows& rowMarks = marksOf.value(rowPointId);
                TStoredRow* match = nullptr;
                // A stored row can be taken once, as ToDelete is cleared on a match. With two
                // equal packet rows and one stored, the first takes it and the second is inserted.
                // Values not compared here, such as capacities, comments, cash section and link,
                // stay as stored in a matched row.
                for (TStoredRow& s : storedRows)
                    if (s.ToDelete && s.Cards == cards && s.Goods == goods && s.Quantity == qty.Numerator && s.Dnmr == dn &&
                        s.Price == price && s.PriceOut == priceOut && s.Nds == nds && s.NdsOut == ndsOut) {
                        match = &s;
                        break;
                    }
                if (match) {
                    // The matched row itself is not written; only its marks are brought into line.
                    match->ToDelete = false;
                    // Mark sync: a packet mark found among the stored ones by
                    // barcode, else SGTIN, else box keeps it; the rest are new,
                    // and stored marks no packet mark named are deleted.
                    std::vector<TStoredMark> sm;
                    TFbQuery* q = Query(storedMarksSql);
                    q->SetParam(0, Variant(match->Id));
                    for (q->ExecQuery(); !q->Eof(); q->Next())
                        sm.push_back({BdePacketDocsI64(q->FieldByName(QStringLiteral("ID"))), Txt(q->FieldByName(QStringLiteral("BARCODE"))),
                                      Txt(q->FieldByName(QStringLiteral("SGTIN"))), Txt(q->FieldByName(QStringLiteral("BOXNUMBER")))});
                    q->Close();
                    for (int m : rowMarks) {
                        const QString bc = Txt(marks.At(m, "BARCODE")), sg = Txt(marks.At(m, "SGTIN")), box = Txt(marks.At(m, "BOXNUMBER"));
                        TStoredMark* found = nullptr;
                        for (TStoredMark& s : sm) {
                            // The first non-blank text of the packet mark alone decides. If it has
                            // a barcode, SGTIN and box are not tried, even when no stored barcode
                            // equals it. A mark with all three blank matches nothing.
                            if (!bc.isEmpty() ? s.Barcode == bc : !sg.isEmpty() ? s.Sgtin == sg : !box.isEmpty() && s.Box == box) {
                                found = &s;
                                break;
                            }
                        }
                        if (found) {
                            found->ToDelete = false;
                        } else {
                            // The document is touched only once a difference is found, so a reload
                            // with equal header, rows and marks leaves it closed and out of the
                            // balance step.
                            touch(doc);
                            insertMark(m, match->Id);
                        }
                    }
                    for (const TStoredMark& s : sm)
                        if (s.ToDelete) {
                            touch(doc);
                            deleteById(deleteMarkSql, s.Id);
                        }
                    // The row is stored already, so the insert below must be skipped.
                    continue;
                }
                // Reached when no stored row equals the packet's. A changed row is therefore
                // inserted anew, and its old form is deleted after the loop.
                touch(doc);
                TFbQuery* q = Query(rowInsertSql);
                q->SetParamByName(k.RowLink, Variant(doc));
                if (Incoming) {
                    q->SetParamByName(QStringLiteral("ID_CARDS"), IdOrNull(cards));
                    q->SetParamByName(QStringLiteral("PRICE_OUT"), Variant(Currency::FromRaw(priceOut)));
                    q->SetParamByName(QStringLiteral("NDS_OUT"), Variant(ndsOut));
                    // Keeps the packet's ID_EXTERN with the incoming row; 0 is stored as null.
                    q->SetParamByName(QStringLiteral("ID_EXTERN_BDE"), IdOrNull(BdePacketDocsI64(rows.At(r, "ID_EXTERN"))));
                } else {
                    q->SetParamByName(QStringLiteral("ID_IN_INVOICES_ROWS"), IdOrNull(link));
                }
                q->SetParamByName(QStringLiteral("ID_GOODS"), Variant(goods));
                q->SetParamByName(QStringLiteral("QUANTITY"), Variant(qty.Numerator));
                q->SetParamByName(QStringLiteral("QUANTITY_DNMR"), dnmr);
                q->SetParamByName(QStringLiteral("PLACE_CAP"), PlaceCap(rows.At(r, "em")));
                q->SetParamByName(QStringLiteral("PLACE_CAP1"), PlaceCap(rows.At(r, "em1")));
                q->SetParamByName(QStringLiteral("PRICE"), Variant(Currency::FromRaw(price)));
                q->SetParamByName(QStringLiteral("NDS"), Variant(nds));
                const int cm = commentOf.value(rowPointId, -1);
                q->SetParamByName(QStringLiteral("COMMENTS"), cm < 0 ? Variant::Null() : TxtOrNull(Txt(comments.At(cm, "comments"))));
                q->SetParamByName(QStringLiteral("CASH_SECTION"), StampOrNull(rows.At(r, "CASH_SECTION")));
                q->ExecQuery();
                // Read before the query is closed, as the marks need it.
                const int64_t newRow = q->FieldValue(0).ToInt64();
                q->Close();
                for (int m : rowMarks) insertMark(m, newRow);
            }
            // Runs after all packet rows have had their chance to match; deleting earlier could
            // remove a row that a later packet row equals.
            for (const TStoredRow& s : storedRows)
                if (s.ToDelete) {
                    touch(doc);
                    deleteById(deleteRowSql, s.Id);
                }
            // Counts packet documents, not distinct ids: two of them that lead to one stored
            // document each add one.
            if (touched.contains(doc)) ++counts.Changed;
        } catch (const LogicException& e) {
            // The document is undone whole: nothing of it stays to be closed.
            Savepoint("rollback to savepoint BDE_DOC");
            // After the rollback a newly inserted id no longer exists, and an existing document is
            // as it was before, so neither may be closed or balanced. An id written by an earlier
            // document of the packet stays, because that work survives the rollback.
            if (doc != 0 && !wasTouched) touched.remove(doc);
            ++counts.Skipped;
            Log(QStringLiteral("Ошибка: ") + e.Message());
        }
    }
    // Rows and Found keep counting documents refused after those points, so the refused number is
    // not to be added to the others.
    Log(k.Title + QStringLiteral(": документов: ") + QString::number(counts.Rows) + QStringLiteral(", найдено: ") +
        QString::number(counts.Found) + QStringLiteral(", записано: ") + QString::number(counts.Changed) +
        QStringLiteral(", отвергнуто: ") + QString::number(counts.Skipped));

    // Closing: every written document gets status 1.
    auto fillTemp = [&] {
        // Puts the written ids into temp_ids under this stage's tag, by which the statements below
        // select them. It is called anew in each of the two transactions, so the balance step does
        // not depend on rows outliving the commit.
        TFbQuery* q = Query(QStringLiteral("insert into temp_ids(id,tagvalue) values (:id,:tagvalue)"));
        for (int64_t id : touched) {
            q->SetParam(0, Variant(id));
            q->SetParam(1, Variant(k.Tag));
            q->ExecQuery();
            q->Close();
        }
    };
    Progress(k.Title + QStringLiteral(" - фиксация"), 0);
    fillTemp();
    // The last stop check before the commit; up to here nothing of this stage has been committed.
    CheckStop();
    {
        // The loop runs on the server in a single call. "Is distinct from" also takes in a null
        // status and passes over documents that already have status 1.
        TFbQuery* q = Query(QStringLiteral("execute block(TAGVALUE type of column temp_ids.TAGVALUE = :TAGVALUE) as declare variable ID TID; "
                                           "begin   for select ID   from temp_ids   where tagvalue = :TAGVALUE   into :ID   do     "
                                           "update %1       set doc_status = 1       where id = :ID and doc_status is distinct from 1; end")
                                .arg(k.Table));
        q->SetParam(0, Variant(k.Tag));
        q->ExecQuery();
        q->Close();
    }
    // Documents, rows, marks and the closing become permanent together.
    m_tr->Commit();
    // Added only after the commit has succeeded, so the list names stages whose data is really in
    // the database.
    CommittedStages << k.Title;

    // Balances of the written documents.
    m_tr->StartTransaction();
    // The set in memory is unchanged since the closing, so the balances cover exactly the
    // documents closed above.
    fillTemp();
    Progress(k.Title + QStringLiteral(" - остатки"), 0);
    CheckStop();
    {
        // The procedure is joined to the ids and so runs once for each, in id order. The left join
        // makes Firebird read temp_ids first, as the procedure's argument comes from it. An
        // incoming id is the first argument, an outgoing one the second, after null.
        TFbQuery* q = Query(Incoming ? QStringLiteral("select * from temp_ids left join set_goods_balances(temp_ids.id) on true "
                                                      "where temp_ids.tagvalue = :tagvalue order by temp_ids.id")
                                     : QStringLiteral("select * from temp_ids left join set_goods_balances(null,temp_ids.id) on true "
                                                      "where temp_ids.tagvalue = :tagvalue order by temp_ids.id"));
        q->SetParam(0, Variant(k.Tag));
        // The result is not used, but it has to be read to the end: the procedure does its work as
        // its rows are fetched. Stopping here affects only the balances, since the documents are
        // already committed.
        for (q->ExecQuery(); !q->Eof(); q->Next()) CheckStop();
        q->Close();
    }
    m_tr->Commit();
    // Balances are listed as a stage of their own, so a run that ended between the two commits
    // shows the documents without them.
    CommittedStages << k.Title + QStringLiteral(" - остатки");
}
