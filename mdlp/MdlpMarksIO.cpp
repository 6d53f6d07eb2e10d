/*
 * Keeps records of the exchange documents of incoming and outgoing marks and derives a mark's
 * io_status from them through one rule table, IOStatusAfter. Records are written singly
 * (CheckMarksIO), together with new marks (InsertInMarkRecorded, TInMarksWriter) or for a list of
 * marks through TEMP_IDS (RecordMarksIO). A result that arrives later goes through
 * CheckOperResult, which runs the rules again. SetIOStatus applies the table to one record, while
 * the list path turns it into SQL cases, so both follow the same rules. The rest brings secondary
 * receipts' statuses in line, corrects request ids in the document journals and builds texts and
 * marker names.
 */
#include "mdlp/MdlpMarksIO.h"

#include "core/OutsideText.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "datamodule/LookupSql.h"
#include "datamodule/OrgLookups.h"
#include "db/FbClient.h"
#include "db/TempIds.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpJournals.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <memory>
#include "mdlp/MdlpHelpers.h"

namespace {
// The prefix that picks the table pair: "in" leads to in_invoices_marks and in_invoices_marks_io,
// "out" to the same names with out_. Column names are built from it too, as in
// id_in_invoices_marks.
QString sideOf(bool IsOut) { return IsOut ? QStringLiteral("out") : QStringLiteral("in"); }

// The values of an exchange record after the one that names its mark(s):
// empty texts and result 0 as nulls.
TLkParams recordValues(const std::pair<QString, Variant>& Mark, int IO_TYPE, const QString& DOC_ID,
                       const QString& REQUEST_ID, TDateTime DOC_DT, const QString& DOC_TYPE, TDateTime OPER_DT,
                       const QString& OPER_TEXT, int OPER_RESULT, const QString& OPER_RESULT_TEXT)
{
    // The order matters: recordInputs takes the values after Mark by position, so the first six
    // must stay in the order of kRecordColumns. The names double as column names in recordMarksIO,
    // which builds its insert from them.
    return {Mark,
            {QStringLiteral("io_type"), Variant(IO_TYPE)},
            {QStringLiteral("document_id"), DOC_ID},
            {QStringLiteral("request_id"), mdlpTextOrNull(REQUEST_ID)},
            {QStringLiteral("document_dt"), Variant::FromDateTime(DOC_DT)},
            {QStringLiteral("doc_type"), DOC_TYPE},
            {QStringLiteral("oper_dt"), Variant::FromDateTime(OPER_DT)},
            {QStringLiteral("oper_text"), mdlpTextOrNull(OPER_TEXT)},
            {QStringLiteral("oper_result"), OPER_RESULT == 0 ? Variant::Null() : Variant(OPER_RESULT)},
            {QStringLiteral("oper_result_text"), mdlpTextOrNull(OPER_RESULT_TEXT)}};
}
}  // namespace

// ---------------------------------------------------------------- the status table

std::optional<int> IOStatusAfter(const QString& DocType, bool IsOut, int S, int R, bool HasParent)
{
    // Types are compared whole and without regard to case. The rules below are tried in turn and
    // the first that fits gives the status; an empty result means that the mark keeps the status
    // it has.
    const QString t = DocType.toUpper();
    const auto in = [&t](std::initializer_list<const char*> L) {
        for (const char* c : L)
            if (t == QString::fromUtf8(c).toUpper()) return true;
        return false;
    };
    // Below 5 a status may also go down: a mark at 4 that gets a 601 returns to 1. The test
    // against the rule's own result (S != 1 here) keeps a mark that already has the status from
    // being written again with a new moment.
    if (in({"601", "602", "612"}) && S < 5 && S != 1) return 1;
    if (in({"415", "416", "417"}) && R == 1 && S < 5 && S != 2) return 2;
    // The result decides the direction. With R = 1 a mark at 3 goes to 5; with R = 2 the same mark
    // stays at 3, since that branch takes only statuses below 3. Without a result nothing changes.
    if (in({"431"})) {
        if (R == 1 && S < 5) return 5;
        if (R == 2 && S < 3) return 3;
        return std::nullopt;
    }
    if (in({"702"}) && R == 1 && S < 5) return 5;
    if (in({"605", "606"}) && S < 5 && S != 3) return 3;
    if (in({"251", "252"}) && R == 1 && S < 5 && S != 4) return 4;
    if (in({"607"}) && S < 5) return 5;
    // The bound is 6 here, not 5, so a mark that has reached 5 still moves on to 6.
    if (in({"701"}) && R == 1 && S < 6) return 6;
    // Only incoming marks have this step, and only here does the parent count: a mark at 6 with
    // result 1 becomes 8 when it lies in a box and 7 when it does not. From 7 on nothing changes.
    if (in({"912"})) {
        if (!IsOut && R == 1 && S < 7) return HasParent ? 8 : 7;
        return std::nullopt;
    }
    if (in({"РВ"}) && S < 5) return 6;
    // The GIS MT channel writes "ГИС:" and its operation.
    const QString gis = QStringLiteral("ГИС:");
    // The same outcome as for 431. The type was put in upper case above, so the names here have to
    // be in upper case as well, or they would match nothing.
    if (t == gis + QStringLiteral("ВЫВОД") || t == gis + QStringLiteral("UNPACK")) {
        if (R == 1 && S < 5) return 5;
        if (R == 2 && S < 3) return 3;
    }
    return std::nullopt;
}

// Tells whether a document of this type and result can change a status at all, by trying the rule
// table itself instead of a second list of types. A new rule in IOStatusAfter is thus picked up
// here, as long as its bounds stay within the range tried. For example, 702 with result 0 gives
// false and with result 1 gives true.
bool IOStatusMayChange(const QString& DocType, bool IsOut, int Result)
{
    // Every rule compares the status with bounds from 1 to 7: a status below
    // 0 goes as -1 does, one above 8 as 9 does, so these cover them all.
    for (int status = -1; status <= 9; ++status)
        for (const bool parent : {false, true})
            if (IOStatusAfter(DocType, IsOut, status, Result, parent)) return true;
    return false;
}

// True when an accepted incoming 912 also has to reach the marks inside the recorded one. The
// callers then write the moment again on those children that already have status 8.
bool IOStatusRefreshesChildren(const QString& DocType, bool IsOut, int Result)
{
    return !IsOut && Result == 1 && DocType.trimmed() == QLatin1String("912");
}

// ---------------------------------------------------------------- records

int64_t TMdlpMarksIO::CheckMarksIO(bool IsOut, int IO_TYPE, int64_t ID_MARK, const QString& DOC_ID,
                                   const QString& REQUEST_ID, TDateTime DOC_DT, const QString& DOC_TYPE,
                                   TDateTime OPER_DT, const QString& OPER_TEXT, int OPER_RESULT,
                                   const QString& OPER_RESULT_TEXT)
{
    // Records one document for one mark, once: the pair of document and mark is looked up first.
    // Returns the new record's id, or 0 when the pair was there before.
    const QString side = sideOf(IsOut);
    const Variant found = LkValue(m_db, m_tr,
                                  QStringLiteral("select id from ") + side + QStringLiteral("_invoices_marks_io where "
                                                                                            "document_id = :document_id and id_") +
                                      side + QStringLiteral("_invoices_marks=:id"),
                                  {{QStringLiteral("document_id"), DOC_ID}, {QStringLiteral("id"), Variant(ID_MARK)}});
    // An existing record is left as it is, even if the values passed differ from it, and the
    // status rules are not run again. A later result is written by CheckOperResult.
    if (!found.IsEmptyOrNull()) return 0;
    const int64_t id = LkInt64(LkExec(
        m_db, m_tr,
        QStringLiteral("insert into ") + side + QStringLiteral("_invoices_marks_io (id_") + side +
            QStringLiteral("_invoices_marks,io_type,document_id,request_id,  document_dt,doc_type,oper_dt,oper_text,"
                           "oper_result,oper_result_text) values (:id1,:io_type,:document_id,:request_id,  :document_dt,"
                           ":doc_type,:oper_dt,:oper_text,:oper_result,:oper_result_text) returning(id)"),
        recordValues({QStringLiteral("id1"), Variant(ID_MARK)}, IO_TYPE, DOC_ID, REQUEST_ID, DOC_DT, DOC_TYPE, OPER_DT,
                     OPER_TEXT, OPER_RESULT, OPER_RESULT_TEXT)));
    // Has to follow the insert, since SetIOStatus reads the record back from the table by its id.
    SetIOStatus(IsOut, id);
    return id;
}

namespace {
// These six must match the first six values after the mark in recordValues, in the same order;
// recordInputs and the block's second insert rely on it.
const char* const kRecordColumns[] = {"io_type", "document_id", "request_id", "document_dt", "doc_type", "oper_dt"};

// The block that inserts Count new incoming marks (Columns of each, then its
// io_status and io_status_dt) and, for each, its exchange record (the
// values of kRecordColumns, given once for all). Inputs come in that order:
// the record's values, then each mark's. Named: inputs as :r_<column> and
// :m<n>_<column>, else as "?". Returning: the block returns the last new key.
QString insertMarksBlock(const QStringList& Columns, int Count, bool Named, bool Returning)
{
    // Inputs and body grow side by side in one pass, so that the order of the inputs is the order
    // in which Flush sets them. With 3 columns and 2 marks there are 6 + 2 * (3 + 2) = 16 inputs.
    QStringList inputs;
    QString body;
    const auto input = [&](const QString& Name, const QString& Type) {
        // Each input is declared with a name in either form, so the body can refer to :m0_sgtin
        // and the like; only the source of the value differs, a named parameter or a positional
        // one.
        inputs << Name + QLatin1Char(' ') + Type + QStringLiteral(" = ") + (Named ? QLatin1Char(':') + Name : QStringLiteral("?"));
    };
    // Typed after the target column, so that the declaration follows the table if a column's
    // length or type changes.
    for (const char* c : kRecordColumns)
        input(QStringLiteral("r_") + QLatin1String(c), QStringLiteral("type of column in_invoices_marks_io.") + QLatin1String(c));
    for (int n = 0; n < Count; ++n) {
        // The number keeps the inputs of several marks apart within one block: m0_, m1_ and so on.
        const QString m = QLatin1Char('m') + QString::number(n) + QLatin1Char('_');
        QStringList values;
        for (const QString& c : Columns) {
            input(m + c, QStringLiteral("type of column in_invoices_marks.") + c);
            values << QLatin1Char(':') + m + c;
        }
        input(m + QStringLiteral("io_status"), QStringLiteral("smallint"));
        input(m + QStringLiteral("io_status_dt"), QStringLiteral("timestamp"));
        // The two inserts of a mark are tied by the variable id: the first puts the new key in it,
        // the second uses it for the exchange record. The next mark overwrites it, so the pairs
        // must stay together in this order.
        body += QStringLiteral("insert into in_invoices_marks (") + Columns.join(QLatin1Char(',')) +
                QStringLiteral(", io_status, io_status_dt) values (") + values.join(QLatin1Char(',')) + QStringLiteral(", :") + m +
                QStringLiteral("io_status, :") + m +
                QStringLiteral("io_status_dt) returning id into :id; insert into in_invoices_marks_io (id_in_invoices_marks, io_type, "
                               "document_id, request_id, document_dt, doc_type, oper_dt) values (:id, :r_io_type, :r_document_id, "
                               ":r_request_id, :r_document_dt, :r_doc_type, :r_oper_dt); ");
    }
    // With Returning the variable id becomes an output and suspend hands over one row with it.
    // Without it the variable has to be declared locally, and the block can be run as a plain
    // statement without a result to fetch.
    return QStringLiteral("execute block (") + inputs.join(QStringLiteral(", ")) +
           (Returning ? QStringLiteral(") returns (id bigint) as begin ") : QStringLiteral(") as declare id bigint; begin ")) + body +
           (Returning ? QStringLiteral("suspend; end") : QStringLiteral("end"));
}

// The record's values in kRecordColumns order.
QList<Variant> recordInputs(int IO_TYPE, const QString& DOC_ID, const QString& REQUEST_ID, TDateTime DOC_DT, const QString& DOC_TYPE,
                            TDateTime OPER_DT)
{
    QList<Variant> out;
    // The mark's place is filled with an empty name and skipped, and the size test cuts off the
    // operation text and the result values, which the block does not insert. What is left lines up
    // with kRecordColumns.
    for (const auto& p : recordValues({QString(), Variant()}, IO_TYPE, DOC_ID, REQUEST_ID, DOC_DT, DOC_TYPE, OPER_DT, QString(), 0,
                                      QString()))
        if (!p.first.isEmpty() && out.size() < int(std::size(kRecordColumns))) out << p.second;
    return out;
}

// The status a new incoming mark starts with (and its moment): a mark in a
// box (id_parent given) counts as such.
std::pair<Variant, Variant> newMarkStatus(const QString& DOC_TYPE, TDateTime DOC_DT, bool InBox)
{
    // A new mark starts from status 0 with no result, so only the rules that ask for no result
    // apply: 601 gives 1, 605 gives 3, 607 gives 5, while 702 gives nothing. In the last case both
    // values are null.
    const std::optional<int> status = IOStatusAfter(DOC_TYPE, false, 0, 0, InBox);
    return {status ? Variant(*status) : Variant::Null(), status ? Variant::FromDateTime(DOC_DT) : Variant::Null()};
}
}  // namespace

// Inserts one incoming mark and its exchange record in a single statement and returns the mark's
// key. The status is worked out before the insert and written with the row, so no SetIOStatus is
// needed after it. The names in Mark go into the SQL text as they are and must be columns of
// in_invoices_marks; io_status and io_status_dt must not be among them, because the block adds
// both itself.
int64_t TMdlpMarksIO::InsertInMarkRecorded(const TLkParams& Mark, int IO_TYPE, const QString& DOC_ID, const QString& REQUEST_ID,
                                           TDateTime DOC_DT, const QString& DOC_TYPE, TDateTime OPER_DT)
{
    // The parent counts only if it has a value: an id_parent column passed as null means a mark
    // outside a box.
    const bool inBox = std::any_of(Mark.begin(), Mark.end(), [](const auto& P) {
        return P.first.compare(QLatin1String("id_parent"), Qt::CaseInsensitive) == 0 && !P.second.IsEmptyOrNull();
    });
    QStringList columns;
    TLkParams params;
    const QList<Variant> record = recordInputs(IO_TYPE, DOC_ID, REQUEST_ID, DOC_DT, DOC_TYPE, OPER_DT);
    // The prefixes must be those that insertMarksBlock builds, r_ for the record and m0_ for the
    // one mark of the block, since the values are set by name.
    for (int i = 0; i < record.size(); ++i) params.push_back({QStringLiteral("r_") + QLatin1String(kRecordColumns[i]), record[i]});
    for (const auto& [name, value] : Mark) {
        columns << name;
        params.push_back({QStringLiteral("m0_") + name, value});
    }
    const auto [status, statusDt] = newMarkStatus(DOC_TYPE, DOC_DT, inBox);
    params.push_back({QStringLiteral("m0_io_status"), status});
    params.push_back({QStringLiteral("m0_io_status_dt"), statusDt});
    return LkInt64(LkExec(m_db, m_tr, insertMarksBlock(columns, 1, true, true), params));
}

// ---------------------------------------------------------------- many new marks

TInMarksWriter::TInMarksWriter(TFbTransaction* TR, const QStringList& Columns, int IO_TYPE, const QString& DOC_ID,
                               const QString& REQUEST_ID, TDateTime DOC_DT, const QString& DOC_TYPE, TDateTime OPER_DT, int Group)
    : m_tr(TR), m_columns(Columns), m_group(std::max(1, Group)), m_docType(DOC_TYPE), m_docDt(DOC_DT),
      m_record(recordInputs(IO_TYPE, DOC_ID, REQUEST_ID, DOC_DT, DOC_TYPE, OPER_DT)),
      m_parentColumn(int(Columns.indexOf(QRegularExpression(QStringLiteral("^id_parent$"), QRegularExpression::CaseInsensitiveOption))))
{
}

// Marks added but not flushed are dropped here without being written, so the caller has to end
// with Flush.
TInMarksWriter::~TInMarksWriter() = default;

// Only collects the mark; nothing reaches the database before Flush. The values must be in the
// order of the columns given to the constructor.
void TInMarksWriter::Add(const QList<Variant>& Values)
{
    // Flush sets the inputs by position, so a single value too few would shift every value after
    // it into the wrong column.
    if (Values.size() != m_columns.size()) throw Exception(QStringLiteral("Число значений марки не совпадает с числом её столбцов"));
    m_pending << Values;
}

// Writes the pending marks in groups, one execute block a group. With groups of 100, 250 marks
// take three runs but two prepared statements: one for 100, used twice, and one for 50.
void TInMarksWriter::Flush()
{
    // The group is gone whether it is written or not: a failure leaves the
    // caller to undo the transaction's work since the group began.
    const QList<QList<Variant>> pending = std::exchange(m_pending, {});
    for (int start = 0; start < pending.size(); start += m_group) {
        const int count = std::min<int>(m_group, int(pending.size()) - start);
        // A statement for each group size met (the full one, and the last).
        std::unique_ptr<TFbQuery>& q = m_statements[count];
        if (!q) {
            q = std::make_unique<TFbQuery>(nullptr, m_tr);
            q->SetSQL(insertMarksBlock(m_columns, count, false, false));
            q->Prepare();
        }
        // One running position for the whole block: the record's values once, then for each mark
        // its columns, its status and its status moment. This is the order in which
        // insertMarksBlock declares its inputs.
        int p = 0;
        for (const Variant& v : m_record) q->SetParam(p++, v);
        for (int i = start; i < start + count; ++i) {
            const QList<Variant>& mark = pending[i];
            for (const Variant& v : mark) q->SetParam(p++, v);
            // The parent column's index is -1 when the columns have no id_parent; the marks then
            // count as lying outside a box.
            const bool inBox = m_parentColumn >= 0 && !mark[m_parentColumn].IsEmptyOrNull();
            const auto [status, statusDt] = newMarkStatus(m_docType, m_docDt, inBox);
            q->SetParam(p++, status);
            q->SetParam(p++, statusDt);
        }
        q->ExecQuery();
    }
}

namespace {
// The tag of the mark list in TEMP_IDS.
const QString kMarkListTag = QStringLiteral("MDLPMARKSIO");
// The marks of the list recorded for the document already.
const QString kMarkListDoneTag = QStringLiteral("MDLPMARKSIO_DONE");

// The list into TEMP_IDS under the tag, each id once, through one prepared
// statement.
void FillMarkList(TFbTransaction* TR, const QList<int64_t>& Marks)
{
    // Both tags are emptied first, as an earlier call in the same transaction may have left its
    // rows, for instance when it failed halfway.
    LkExec(nullptr, TR, QStringLiteral("delete from temp_ids where tagvalue in (:tag, :done)"),
           {{QStringLiteral("tag"), kMarkListTag}, {QStringLiteral("done"), kMarkListDoneTag}});
    // A record is inserted for each row of the list, so a repeated id would give a mark two
    // records of one document. The first occurrence keeps its place: 7, 3, 7 becomes 7, 3.
    QSet<int64_t> seen;
    seen.reserve(Marks.size());
    std::vector<int64_t> list;
    list.reserve(size_t(Marks.size()));
    for (const int64_t id : Marks)
        if (!seen.contains(id)) {
            seen.insert(id);
            list.push_back(id);
        }
    PutTempIDs(TR, kMarkListTag, list);
}
}  // namespace

// Records one document for many marks and moves their statuses, returning the number of new
// records. In a transaction that is already active it only does the work and leaves commit and
// rollback to the caller. Otherwise it starts the transaction, its own or the one given, and ends
// it itself, so the records and statuses are saved together or not at all.
int TMdlpMarksIO::RecordMarksIO(bool IsOut, int IO_TYPE, const QList<int64_t>& Marks, int SENT_TYPE, const QString& DOC_ID,
                                const QString& REQUEST_ID, TDateTime DOC_DT, const QString& DOC_TYPE, TDateTime OPER_DT,
                                const QString& OPER_TEXT, int OPER_RESULT, const QString& OPER_RESULT_TEXT)
{
    // Nothing to record, so no transaction is started and TEMP_IDS is not touched.
    if (Marks.isEmpty()) return 0;
    // The list lives as long as the transaction: one of our own when none is given.
    std::unique_ptr<TFbTransaction> own;
    TFbTransaction* tr = m_tr;
    if (!tr) {
        own = std::make_unique<TFbTransaction>(nullptr, m_db);
        own->SetParams(true, false, true);
        tr = own.get();
    }
    // The caller's transaction goes on after this call, so m_ending stays unset and recordMarksIO
    // removes its list from TEMP_IDS itself.
    if (tr->Active()) return recordMarksIO(tr, IsOut, IO_TYPE, Marks, SENT_TYPE, DOC_ID, REQUEST_ID, DOC_DT, DOC_TYPE,
                                           OPER_DT, OPER_TEXT, OPER_RESULT, OPER_RESULT_TEXT);
    tr->StartTransaction();
    try {
        // The commit right after empties TEMP_IDS by itself.
        m_ending = true;
        const int n = recordMarksIO(tr, IsOut, IO_TYPE, Marks, SENT_TYPE, DOC_ID, REQUEST_ID, DOC_DT, DOC_TYPE, OPER_DT,
                                    OPER_TEXT, OPER_RESULT, OPER_RESULT_TEXT);
        tr->Commit();
        m_ending = false;
        return n;
    } catch (...) {
        // Reset on failure too. Left set, it would make a later call inside a caller's transaction
        // leave its list behind in TEMP_IDS.
        m_ending = false;
        // A rollback that fails as well is swallowed, so that the caller gets the first error, the
        // one that tells what went wrong.
        try {
            if (tr->Active()) tr->Rollback();
        } catch (...) {
        }
        throw;
    }
}

// Does the work of RecordMarksIO in an active transaction, with set statements over the list
// instead of a query for each mark. The order is fixed: fill the list, set aside the marks
// recorded before, insert the records, then work out and write the statuses. From the second step
// on, the tag :tag stands for the newly recorded marks and :done for the others.
int TMdlpMarksIO::recordMarksIO(TFbTransaction* tr, bool IsOut, int IO_TYPE, const QList<int64_t>& Marks, int SENT_TYPE,
                                const QString& DOC_ID, const QString& REQUEST_ID, TDateTime DOC_DT, const QString& DOC_TYPE,
                                TDateTime OPER_DT, const QString& OPER_TEXT, int OPER_RESULT,
                                const QString& OPER_RESULT_TEXT)
{
    const QString side = sideOf(IsOut);
    const QString marks = side + QStringLiteral("_invoices_marks");
    const QString ioTable = marks + QStringLiteral("_io");
    const QString markCol = QStringLiteral("id_") + marks;
    const QString list = QStringLiteral("(select t.id from temp_ids t where t.tagvalue = :tag)");
    const TLkParams tag = {{QStringLiteral("tag"), kMarkListTag}};
    FillMarkList(tr, Marks);
    // Marks recorded for the document already keep their records and
    // status; they move to a tag of their own, for the sent type only. A
    // document just sent has no records yet: one look at its index says so.
    const TLkParams tags = {{QStringLiteral("tag"), kMarkListTag}, {QStringLiteral("done"), kMarkListDoneTag}};
    // True if the document has a record for whatever mark, not just for those listed. It only
    // decides whether the dearer comparison with the list is worth running.
    const bool recordedBefore = !LkValue(nullptr, tr,
                                         QStringLiteral("select first 1 1 from ") + ioTable +
                                             QStringLiteral(" where document_id = :document_id"),
                                         {{QStringLiteral("document_id"), DOC_ID}})
                                     .IsEmptyOrNull();
    if (recordedBefore)
        LkExec(nullptr, tr,
           QStringLiteral("update temp_ids t set t.tagvalue = :done where t.tagvalue = :tag and exists (select 1 from ") + ioTable +
               QStringLiteral(" io where io.document_id = :document_id and io.") + markCol + QStringLiteral(" = t.id)"),
           {{QStringLiteral("tag"), kMarkListTag}, {QStringLiteral("done"), kMarkListDoneTag}, {QStringLiteral("document_id"), DOC_ID}});
    // The record's columns that have a value (the others stay null), each
    // value given once for all the list's rows.
    QStringList columns, values;
    const TLkParams record = recordValues({QStringLiteral("tag"), kMarkListTag}, IO_TYPE, DOC_ID, REQUEST_ID, DOC_DT, DOC_TYPE,
                                          OPER_DT, OPER_TEXT, OPER_RESULT, OPER_RESULT_TEXT);
    // Leaving the empty values out also leaves their parameters out of the SQL. With OPER_RESULT
    // 0, for example, neither the column oper_result nor :oper_result appears in the insert.
    for (const auto& [name, value] : record) {
        if (name == QLatin1String("tag") || value.IsEmptyOrNull()) continue;
        columns << name;
        // A parameter that stands alone in a select list has no type the server could derive, so
        // the cast gives it that of the target column.
        values << QStringLiteral("cast(:") + name + QStringLiteral(" as type of column ") + ioTable + QLatin1Char('.') + name +
                      QLatin1Char(')');
    }
    TFbQuery insert(nullptr, tr);
    insert.SetSQL(QStringLiteral("insert into ") + ioTable + QStringLiteral(" (") + markCol + QStringLiteral(", ") +
                  columns.join(QStringLiteral(", ")) + QStringLiteral(") select t.id, ") + values.join(QStringLiteral(", ")) +
                  QStringLiteral(" from temp_ids t where t.tagvalue = :tag order by t.id"));
    // The same test as in the loop above, turned round: a parameter is set exactly when it was put
    // in the text. The tag is the exception, as it belongs to the where clause and not to the
    // columns.
    for (const auto& [name, value] : record)
        if (name == QLatin1String("tag") || !value.IsEmptyOrNull()) insert.SetParamByName(name, value);
    // A listed mark that is missing fails the insert on the records' key to
    // the marks; only then is it looked for, to be named.
    try {
        insert.ExecQuery();
    } catch (const Exception&) {
        // The server undoes only the failed insert and the transaction stays active, so the list
        // can still be queried for the missing id. If every listed mark exists, the failure had
        // another cause and the original error goes on.
        const Variant missing =
            LkValue(nullptr, tr,
                    QStringLiteral("select first 1 t.id from temp_ids t where t.tagvalue = :tag and not exists (select 1 from ") +
                        marks + QStringLiteral(" m where m.id = t.id)"),
                    tag);
        if (!missing.IsEmptyOrNull())
            throw EMDLP(QStringLiteral("Не могу найти запись с ID = ") + QString::number(LkInt64(missing)) +
                        QStringLiteral(" в таблице ") + marks);
        throw;
    }
    const int written = int(insert.RowsAffected());
    insert.Close();

    // The statuses of the newly recorded marks: the new records have no
    // result moment, so the document's time is the moment. The rule depends
    // on the mark's status and whether it lies in a box; one statement maps
    // every pair the list holds.
    QStringList cases, conds;
    // Skips the query for the pairs when nothing new was recorded or when no status could change
    // under this type and result.
    if (written > 0 && IOStatusMayChange(DOC_TYPE, IsOut, OPER_RESULT)) {
        // A list of thousands of marks usually has a handful of distinct pairs, and the rule table
        // is asked once for each. A null status counts as 0, here and in the conditions below, so
        // such marks are not lost in the comparison.
        for (const TLkRow& r : LkRows(nullptr, tr,
                                      QStringLiteral("select distinct coalesce(m.io_status, 0) as status, ") +
                                          (IsOut ? QStringLiteral("0") : QStringLiteral("iif(m.id_parent is null, 0, 1)")) +
                                          QStringLiteral(" as in_box from temp_ids t join ") + marks +
                                          QStringLiteral(" m on m.id = t.id where t.tagvalue = :tag"),
                                      tag)) {
            const int status = int(LkInt64(r[QStringLiteral("status")]));
            const bool inBox = LkInt64(r[QStringLiteral("in_box")]) == 1;
            const std::optional<int> next = IOStatusAfter(DOC_TYPE, IsOut, status, OPER_RESULT, inBox);
            // This pair stays as it is. For a 601, a pair with status 0 yields a case to 1, while
            // a pair with status 1 yields none.
            if (!next) continue;
            // Outgoing marks lie in no box (the table has no such link).
            const QString when = QStringLiteral("l.tagvalue = :tag and coalesce(m.io_status, 0) = ") + QString::number(status) +
                                 (IsOut   ? QString()
                                  : inBox ? QStringLiteral(" and m.id_parent is not null")
                                          : QStringLiteral(" and m.id_parent is null"));
            // The same condition is used twice: in the case that picks the new status, and in the
            // list that tells which rows change and get a new moment.
            cases << QStringLiteral("when ") + when + QStringLiteral(" then ") + QString::number(*next);
            conds << QLatin1Char('(') + when + QLatin1Char(')');
        }
    }
    // The sent type of every listed mark and the statuses in one update a
    // mark, starting from the list (merge), not from the table.
    QStringList changes, sets;
    TLkParams params = tags;
    // -1 means that the sent type is left alone. The comparison treats null as a value, so a mark
    // without a sent type is filled in and one that already has the right type is not written
    // again.
    if (SENT_TYPE != -1) {
        changes << QStringLiteral("m.sent_type is distinct from :sent_type");
        sets << QStringLiteral("sent_type = :sent_type");
        params.push_back({QStringLiteral("sent_type"), Variant(SENT_TYPE)});
    }
    if (!cases.isEmpty()) {
        const QString status = QLatin1Char('(') + conds.join(QStringLiteral(" or ")) + QLatin1Char(')');
        changes << status;
        // A mark may be updated for its sent type alone. The else branch and the iif then keep its
        // status and its moment as they were.
        sets << QStringLiteral("io_status = case ") + cases.join(QLatin1Char(' ')) + QStringLiteral(" else m.io_status end") +
                    QStringLiteral(", io_status_dt = iif(") + status + QStringLiteral(", cast(:dt as timestamp), m.io_status_dt)");
        params.push_back({QStringLiteral("dt"), Variant::FromDateTime(DOC_DT)});
    }
    // The changes are joined with "or": a row is updated if at least one of them applies to it.
    // With neither a sent type nor a case there is nothing to set and no statement is run.
    if (!changes.isEmpty())
        LkExec(nullptr, tr,
               QStringLiteral("merge into ") + marks +
                   QStringLiteral(" m using (select t.id, t.tagvalue from temp_ids t where t.tagvalue in (:tag, :done)) l on m.id = "
                                  "l.id when matched and (") +
                   changes.join(QStringLiteral(" or ")) + QStringLiteral(") then update set ") + sets.join(QStringLiteral(", ")),
               params);
    // Writes the document's time to the marks lying in the newly recorded ones. Only children at
    // status 8 are taken; they keep that status and get the new moment.
    if (written > 0 && IOStatusRefreshesChildren(DOC_TYPE, IsOut, OPER_RESULT))
        LkExec(nullptr, tr,
               QStringLiteral("merge into ") + marks + QStringLiteral(" m using ") + list +
                   QStringLiteral(" l on m.id_parent = l.id when matched and m.io_status is not distinct from 8 then "
                                  "update set io_status = 8, io_status_dt = :dt"),
               {{QStringLiteral("tag"), kMarkListTag}, {QStringLiteral("dt"), Variant::FromDateTime(DOC_DT)}});
    // The caller's transaction lives on, and rows left in TEMP_IDS would stay visible to its later
    // statements.
    if (!m_ending) {
        if (recordedBefore)
            LkExec(nullptr, tr, QStringLiteral("delete from temp_ids where tagvalue = :done"),
                   {{QStringLiteral("done"), kMarkListDoneTag}});
        LkExec(nullptr, tr, QStringLiteral("delete from temp_ids where tagvalue = :tag"), tag);
    }
    // Counts the new records, not the list: for ids 1, 2, 2, 3 with 3 recorded before, the result
    // is 2.
    return written;
}

// Applies the status rules to the mark of one exchange record, reading both rows afresh. The
// record has to be in its final form by then, which is why CheckMarksIO and CheckOperResult write
// it first. A missing record or mark ends the call without an error.
void TMdlpMarksIO::SetIOStatus(bool IsOut, int64_t ID)
{
    const QString side = sideOf(IsOut);
    const std::vector<TLkRow> io = LkRows(m_db, m_tr, QStringLiteral("select * from ") + side +
                                                          QStringLiteral("_invoices_marks_io where id = :id"),
                                          {{QStringLiteral("id"), Variant(ID)}}, 1);
    if (io.empty()) return;
    const int64_t markID = LkInt64(io[0][QStringLiteral("ID_") + side.toUpper() + QStringLiteral("_INVOICES_MARKS")]);
    const std::vector<TLkRow> mark = LkRows(m_db, m_tr, QStringLiteral("select * from ") + side +
                                                            QStringLiteral("_invoices_marks where id = :id"),
                                            {{QStringLiteral("id"), Variant(markID)}}, 1);
    if (mark.empty()) return;
    const Variant resultDT = io[0][QStringLiteral("OPER_RESULT_DT")];
    // The moment of the result is preferred; a record that has none yet gives the document's time.
    const Variant moment = resultDT.IsEmptyOrNull() ? io[0][QStringLiteral("DOCUMENT_DT")] : resultDT;
    const int status = int(LkInt64(mark[0][QStringLiteral("IO_STATUS")]));
    const int result = int(LkInt64(io[0][QStringLiteral("OPER_RESULT")]));
    const QString docType = LkStr(io[0][QStringLiteral("DOC_TYPE")]);
    const bool hasParent = !mark[0][QStringLiteral("ID_PARENT")].IsEmptyOrNull();
    if (const std::optional<int> next = IOStatusAfter(docType, IsOut, status, result, hasParent))
        LkExec(m_db, m_tr, QStringLiteral("update ") + side +
                               QStringLiteral("_invoices_marks set io_status = :status,io_status_dt = :dt where id =:id"),
               {{QStringLiteral("status"), Variant(*next)}, {QStringLiteral("dt"), moment}, {QStringLiteral("id"), Variant(markID)}});
    // Does not depend on the update above: a mark that stays at its status still passes the new
    // moment on to its children at status 8.
    if (IOStatusRefreshesChildren(docType, IsOut, result))
        LkExec(m_db, m_tr,
               QStringLiteral("update ") + side +
                   QStringLiteral("_invoices_marks set io_status = :status,io_status_dt = :dt where id_parent =:id and "
                                  "io_status is not distinct from 8"),
               {{QStringLiteral("status"), Variant(8)}, {QStringLiteral("dt"), moment}, {QStringLiteral("id"), Variant(markID)}});
}

// Writes a document's result to its records on both sides and runs the status rules for each
// record changed. Records that already hold this result and text are passed over, so repeating the
// same answer writes nothing and leaves statuses and moments alone.
void TMdlpMarksIO::CheckOperResult(const QString& DOC_ID, int OPER_Result, const QString& Oper_Result_text)
{
    for (const bool out : {false, true}) {
        const QString side = sideOf(out);
        const std::vector<TLkRow> rows = LkRows(m_db, m_tr, QStringLiteral("select * from ") + side +
                                                                QStringLiteral("_invoices_marks_io where document_id = :doc_id"),
                                                {{QStringLiteral("doc_id"), DOC_ID}});
        for (const TLkRow& r : rows) {
            const Variant res = r[QStringLiteral("OPER_RESULT")];
            // A record without a result differs from whatever is passed, even from 0. A change in
            // the text alone is enough for an update.
            const bool same = !res.IsEmptyOrNull() && LkInt64(res) == OPER_Result &&
                              LkStr(r[QStringLiteral("OPER_RESULT_TEXT")]) == Oper_Result_text;
            if (same) continue;
            const int64_t id = LkInt64(r[QStringLiteral("ID")]);
            LkExec(m_db, m_tr, QStringLiteral("update ") + side +
                                   QStringLiteral("_invoices_marks_io set oper_result = :oper_result, oper_result_text = "
                                                  ":oper_result_text where id = :id"),
                   {{QStringLiteral("oper_result"), Variant(OPER_Result)},
                    {QStringLiteral("oper_result_text"), Oper_Result_text},
                    {QStringLiteral("id"), Variant(id)}});
            // After the update, because the rules read the result from the stored record: a 702
            // record takes its mark to 5 only once oper_result is 1.
            SetIOStatus(out, id);
        }
    }
}

// Brings a mark's sent type, price and VAT sum in line with the values given and writes only if
// one of them differs. -1 for the sent type and 0 for either sum mean "not given", so this call
// cannot set a sum to zero. A mark that does not exist raises EMDLP.
void TMdlpMarksIO::CheckMarkAdvParams(bool IsOut, int64_t ID_MARK, int SENT_TYPE, Currency Price, Currency SUMMARY_NDS)
{
    const QString side = sideOf(IsOut);
    const std::vector<TLkRow> rows = LkRows(m_db, m_tr, QStringLiteral("select * from ") + side +
                                                            QStringLiteral("_invoices_marks where id = :id"),
                                            {{QStringLiteral("id"), Variant(ID_MARK)}}, 1);
    if (rows.empty())
        throw EMDLP(QStringLiteral("Не могу найти запись с ID = ") + QString::number(ID_MARK) + QStringLiteral(" в таблице ") +
                    side + QStringLiteral("_invoices_marks"));
    const TLkRow& r = rows[0];
    const Variant st = r[QStringLiteral("SENT_TYPE")];
    // Keeps an empty column apart from a stored amount, so that an empty one counts as different
    // from the amount given.
    const auto money = [&r](const char* Col) {
        const Variant v = r[QString::fromLatin1(Col)];
        return v.IsEmptyOrNull() ? std::optional<Currency>() : std::optional<Currency>(v.ToCurrency());
    };
    const std::optional<Currency> price = money("PRICE"), nds = money("SUMMARY_NDS");
    // The sums are compared by their raw values, that is exactly and without rounding.
    const bool need = (SENT_TYPE != -1 && (st.IsEmptyOrNull() || LkInt64(st) != SENT_TYPE)) ||
                      (Price.Raw() != 0 && (!price || price->Raw() != Price.Raw())) ||
                      (SUMMARY_NDS.Raw() != 0 && (!nds || nds->Raw() != SUMMARY_NDS.Raw()));
    if (!need) return;
    QStringList sets;
    TLkParams p;
    // From here each value given is written, including one that already matches; the test above
    // only decides whether there is an update at all.
    if (SENT_TYPE != -1) {
        sets << QStringLiteral("sent_type=:sent_type");
        p.push_back({QStringLiteral("sent_type"), Variant(SENT_TYPE)});
    }
    if (Price.Raw() != 0) {
        sets << QStringLiteral("price =:price");
        p.push_back({QStringLiteral("price"), Variant(Price)});
    }
    if (SUMMARY_NDS.Raw() != 0) {
        sets << QStringLiteral("summary_nds= :summary_nds");
        p.push_back({QStringLiteral("summary_nds"), Variant(SUMMARY_NDS)});
    }
    p.push_back({QStringLiteral("id"), Variant(ID_MARK)});
    LkExec(m_db, m_tr, QStringLiteral("update ") + side + QStringLiteral("_invoices_marks set ") + sets.join(',') +
                           QStringLiteral(" where id = :id"),
           p);
}

// ---------------------------------------------------------------- secondary receipts

QString MarkStatusSecondarySQL()
{
    // One server-side pass over marks with a positive balance in receipts of the chosen kinds.
    // Each mark is locked, then its source is sought in the receipt row that its card names: by
    // SGTIN, by box number if the source has no SGTIN, or by barcode, where the hash narrows the
    // search and the full text decides. A select that finds nothing leaves new_status from the
    // previous mark, hence found is set to 0 on each turn. A row of running totals follows each
    // mark, and one more at the end gives 0 and 0 when there are no marks.
    return QStringLiteral(
        "execute block returns (checkedcnt integer, changedcnt integer)\n"
        "as\n"
        "declare variable id_mark bigint;\n"
        "declare variable id_src bigint;\n"
        "declare variable sgtin varchar(50);\n"
        "declare variable boxnumber varchar(100);\n"
        "declare variable barcode varchar(200);\n"
        "declare variable barcode_hash bigint;\n"
        "declare variable io_status smallint;\n"
        "declare variable new_status smallint;\n"
        "declare variable new_dt timestamp;\n"
        "declare variable found integer;\n"
        "begin\n"
        "  checkedcnt = 0;\n"
        "  changedcnt = 0;\n"
        "  for select c.id, k.id_in_invoices_rows, c.sgtin, c.boxnumber, c.barcode, c.barcode_hash, c.io_status\n"
        "      from in_invoices a\n"
        "      join doc_reasons r on r.id = a.id_doc_reasons\n"
        "      join in_invoices_rows b on b.id_in_invoices = a.id\n"
        "      join cards k on k.id = b.id_cards\n"
        "      join in_invoices_marks c on c.id_in_invoices_rows = b.id\n"
        "      where r.invoice_type in (1, 2) and a.id_storage = a.id_orgs\n"
        "        and (select g.balance from get_balances(b.id) g) > 0\n"
        "      into :id_mark, :id_src, :sgtin, :boxnumber, :barcode, :barcode_hash, :io_status\n"
        "  do begin\n"
        "    select id from in_invoices_marks where id = :id_mark with lock into :id_mark;\n"
        "    checkedcnt = checkedcnt + 1;\n"
        "    found = 0;\n"
        "    select first 1 1, s.io_status, s.io_status_dt from in_invoices_marks s\n"
        "      where s.id_in_invoices_rows = :id_src and (s.sgtin = :sgtin\n"
        "        or (coalesce(s.sgtin, '') = '' and s.boxnumber = :boxnumber)\n"
        "        or (s.barcode is not null and s.barcode_hash = :barcode_hash and s.barcode = :barcode))\n"
        "      into :found, :new_status, :new_dt;\n"
        "    if (found = 1 and new_status is distinct from io_status) then\n"
        "    begin\n"
        "      update in_invoices_marks set io_status = :new_status, io_status_dt = :new_dt where id = :id_mark;\n"
        "      changedcnt = changedcnt + 1;\n"
        "    end\n"
        "    suspend;\n"
        "  end\n"
        "  suspend;\n"
        "end");
}

// Runs the block of MarkStatusSecondarySQL in one transaction and shows its progress. The block
// advances as its rows are fetched, so this loop drives the work. Errors of type Exception are
// logged and returned in the result instead of being thrown, so the caller has to look at Failed.
TSecondaryCheckResult CheckMarkStatusSecondary(TFbDatabase* DB, TWaitHandle* WF)
{
    TSecondaryCheckResult r;
    TLogFile log(QStringLiteral("CheckMarksStatusSecondary"), 10000000);
    if (WF) WF->SetAdvancedText(QStringLiteral("Идет запрос вторичных марок"));
    // No waiting for rows another workstation holds: the check fails and
    // can be run again.
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, false, false);
    try {
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(MarkStatusSecondarySQL());
        q.ExecQuery();
        if (WF) WF->SetAdvancedText(QStringLiteral("Проверка статусов"));
        uint64_t shown = GetTickCount64();
        while (!q.Eof()) {
            // The columns are running totals, so each row replaces the one before; adding them up
            // would count marks many times.
            r.CheckedCNT = int(q.FieldValue(0).ToInt64());
            r.ChangedCNT = int(q.FieldValue(1).ToInt64());
            if (WF) {
                // A stop leaves the loop but not the commit below: the statuses changed so far are
                // kept.
                if (WF->CanStop() && WF->Stopped()) break;
                // At most one text a second, since there is a row for every mark.
                if (GetTickCount64() - shown > 1000) {
                    shown = GetTickCount64();
                    WF->SetAdvancedText(QStringLiteral("Изменено ") + QString::number(r.ChangedCNT) + QStringLiteral(" из ") +
                                        QString::number(r.CheckedCNT));
                }
            }
            q.Next();
        }
        q.Close();
        tr.Commit();
    } catch (const Exception& e) {
        // Rolled back at once, so that the rows it locked are free again.
        try {
            if (tr.Active()) tr.Rollback();
        } catch (...) {
            // If even the rollback fails, as with a lost connection, the handle is given up, so
            // that the transaction object does not try to end it again.
            tr.DropHandle();
        }
        r.Failed = true;
        r.Error = e.Message();
        log.AddStr(QStringLiteral("Ошибка: ") + e.Message());
    }
    log.AddStr(QStringLiteral("Изменено: ") + QString::number(r.ChangedCNT) + QStringLiteral(" из ") +
               QString::number(r.CheckedCNT));
    return r;
}

// ---------------------------------------------------------------- request ids

void CheckRequestID(MdlpClient& Client, TFbDatabase* DB, TWaitHandle* WF,
                    const std::function<void(const QString&, const QString&)>& Alert)
{
    // Reads both document lists of every main organisation from the service, page by page, and
    // puts the service's request id into journal rows that hold another. The wait handle and Alert
    // may both be empty. Errors leave with a common prefix.
    try {
        const QList<int64_t> orgs = TOrgLookups(DB).MDLPGetMainOrgs();
        for (const bool out : {false, true}) {
            const QString table = out ? QStringLiteral("mdlp_outcome_docs") : QStringLiteral("mdlp_income_docs");
            for (int n = 0; n < orgs.size(); ++n) {
                QString head = out ? QStringLiteral("Журнал исходящих документов: реестр:")
                                   : QStringLiteral("Журнал входящих документов: реестр:");
                if (orgs.size() >= 2)
                    head += QStringLiteral(" (") + QString::number(n + 1) + QStringLiteral(":") + QString::number(orgs.size()) +
                            QStringLiteral(")");
                int64_t read = 0;
                int changed = 0;
                for (;;) {
                    TJson body = TJson::object();
                    body["filter"] = TJson::object();
                    // The next page starts after as many documents as were read so far: 0, 100,
                    // 200 and so on. The page size here and the test that ends the loop must be
                    // changed together.
                    body["start_from"] = read;
                    body["count"] = 100;
                    const QString text = Client.QueryDataText(
                        orgs[n], QStringLiteral("POST"), out ? QStringLiteral("documents/outcome") : QStringLiteral("documents/income"),
                        QString::fromStdString(JsonWrite(body)), {}, out ? QStringLiteral("OUTCOMEDOCS") : QStringLiteral("INCOMEDOCS"),
                        WF);
                    const TMdlpDocPage p = MdlpCheckDocPage(text);
                    for (size_t i = 0; i < p.Items->size(); ++i) {
                        TDOCREC d;
                        try {
                            d = ParseDoc((*p.Items)[i], !out);
                        } catch (const EMDLP& e) {
                            // The position in the page and the reply itself are added, since
                            // ParseDoc's own message does not tell which element was at fault.
                            throw EMDLP(QStringLiteral("Неожиданный тип элемента ") + QString::number(i) +
                                        QStringLiteral(" в массиве \"entries\": ") + e.Message() + QStringLiteral("\r\n") + OutsideTextForMessage(text));
                        }
                        const TLkParams params = {{QStringLiteral("document_id"), d.Document_ID},
                                                  {QStringLiteral("request_id"), d.Request_ID}};
                        // Looks for a row that has both ids. If there is one, nothing is written;
                        // otherwise the row is addressed by its document id alone and gets the
                        // request id from the service.
                        if (LkValue(DB, nullptr, QStringLiteral("select id from ") + table +
                                                     QStringLiteral(" where document_id=:document_id and request_id = :request_id"),
                                    params)
                                .IsEmptyOrNull()) {
                            LkExec(DB, nullptr, QStringLiteral("update ") + table +
                                                    QStringLiteral(" set request_id = :request_id where document_id = :document_id"),
                                   params);
                            ++changed;
                        }
                    }
                    const int64_t got = int64_t(p.Items->size());
                    read += got;
                    if (WF) WF->SetAdvancedText(head + QStringLiteral(", считано: ") + QString::number(read) +
                                                QStringLiteral(", изменено:") + QString::number(changed));
                    if (WF && WF->CanStop() && WF->Stopped()) throw EAbort(QStringLiteral("Остановлено пользователем"));
                    // A short page is the last one. The comparison with the total saves a request
                    // when the count is a multiple of 100: with 200 documents the loop ends after
                    // the second page instead of asking for an empty third.
                    if (got == 0 || got < 100 || read >= p.Total) break;
                }
                // Comes once for each organisation and direction, so two organisations give four
                // messages.
                if (Alert) Alert(out ? QStringLiteral("Исходящие") : QStringLiteral("Входящие"),
                                 QStringLiteral("Исправлено: ") + QString::number(changed));
            }
        }
    } catch (const Exception& e) {
        RaiseWithPrefix(e, QStringLiteral("Ошибка в CHECKREQUESTID: "));
    }
}

// ---------------------------------------------------------------- mark texts

QString GetPrintableMark(const QString& Mark)
{
    // Character 29 is the ASCII group separator, which scanned codes hold between their fields and
    // which has no visible form. The text without it no longer shows where a field of variable
    // length ends.
    QString out = Mark;
    out.remove(QChar(29));
    return out;
}
// Tells whether GetPrintableMark would change the mark.
bool HasNotPrintable(const QString& Mark) { return Mark.contains(QChar(29)); }

// The marker name for an organisation and a document type: organisation 5 and type 601 give
// "MDLP601LastDoc-5".
QString LastDocName(int64_t ID_ORG, const QString& DOC_TYPE)
{
    return QStringLiteral("MDLP") + DOC_TYPE + QStringLiteral("LastDoc-") + QString::number(ID_ORG);
}
// The companion of LastDocName for the same pair, "MDLP601LastDocDT-5" in that example; the DT
// keeps the two names apart.
QString LastDocDTName(int64_t ID_ORG, const QString& DOC_TYPE)
{
    return QStringLiteral("MDLP") + DOC_TYPE + QStringLiteral("LastDocDT-") + QString::number(ID_ORG);
}
