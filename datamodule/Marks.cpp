/*
 * Finds scanned marks among incoming and outgoing records and derives their status. A code is
 * reduced to comparable forms (trimmed, cleaned upper case, SGTIN), which are bound to the
 * condition chosen by the mark type. The status of a found mark follows from the shipping date,
 * the blocks and the quantities already written off by outgoing records. MarkStatus may ask
 * another workstation's server first and then fall back to the database, while MarkFind evaluates
 * the matching records of one storage until a suitable one turns up.
 */
#include "datamodule/Marks.h"

#include "core/Encoding.h"
#include "core/ErrorHandler.h"
#include "core/Json.h"
#include "datamodule/DocReasons.h"
#include "datamodule/HttpPeer.h"
#include "datamodule/LookupHooks.h"
#include "datamodule/LookupSql.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <memory>

// Drops control characters, the group separator (29) among them, and DEL (127). The SQL conditions
// do the same to the stored barcode with upper and replace, but remove only character 29 there, so
// both sides must stay in step.
QString MarkPrintableUpper(const QString& Mark)
{
    QString s;
    s.reserve(Mark.size());
    for (QChar c : Mark)
        if (c.unicode() >= 32 && c.unicode() != 127)
            s += c;
    return s.toUpper();
}

// Builds the SGTIN from a full mark: "01" at position 0, 14 digits at 2 to 15, "21" at 16 and a
// serial of 13 characters from 18. The result is the 14 digits plus the serial, 27 characters, or
// "" when the text does not have this form.
QString MarkSGTIN(const QString& Mark)
{
    const QString m = MarkPrintableUpper(Mark);
    // 31 is the shortest possible length: 2 + 14 + 2 + 13.
    if (m.size() < 31 || !m.startsWith(QLatin1String("01")) || m.mid(16, 2) != QLatin1String("21"))
        return QString();
    for (int i = 2; i < 16; ++i)
        if (!m.at(i).isDigit())
            return QString();
    // The serial follows "21"; in the raw mark it ends at the group separator.
    QString serial;
    // The serial is read from the raw text because the cleaned one has lost the separator. With a
    // separator after 10 characters the serial is too short and the result is "", instead of
    // borrowing 3 characters from the next field.
    const QString raw = Mark.mid(18);
    for (QChar c : raw) {
        if (c.unicode() == 29)
            break;
        serial += c;
    }
    // Without a separator the rest of the mark follows the serial directly, so the text is cut at
    // 13 characters.
    serial = serial.left(13);
    if (serial.size() != 13)
        return QString();
    return m.mid(2, 14) + serial.toUpper();
}

// The order of the tests sets the priority: an unshipped document outranks a block, and a block
// outranks the quantities. One mark stands for one unit, so 0 written off is ready, 1/3 is partly
// ready and 1 or more is out.
TMarkStatusType MarkStatusFrom(bool Shipped, bool Disabled, const TRational& QuantityOut)
{
    if (!Shipped)
        return mrsNotShipped;
    if (Disabled)
        return mrsDisabled;
    if (QuantityOut <= TRational(0))
        return mrsReady;
    if (QuantityOut >= TRational(1))
        return mrsIsOut;
    return mrsReadyPartial;
}

// Builds the condition for the table alias A; the parameter names must match those of markParams.
QString TMarks::markCondition(TMarkType MarkType, const QString& A) const
{
    switch (MarkType) {
    case mtSGTIN: return QStringLiteral("%1.sgtin = :code").arg(A);
    case mtSSCC: return QStringLiteral("%1.boxnumber = :code").arg(A);
    default:
        // The hash comparison comes with a full text comparison because different texts can share
        // a hash. It expects barcode_hash to be the hash of the cleaned, upper-case mark. The test
        // of :sgtin against '' keeps a code without an SGTIN from matching records whose sgtin is
        // empty.
        return QStringLiteral("((%1.barcode_hash = hash(cast(:mark as varchar(200))) and upper(replace(%1.barcode, ascii_char(29), '')) = :mark) "
                              "or (cast(:sgtin as varchar(50)) <> '' and %1.sgtin = :sgtin))")
            .arg(A);
    }
}

namespace {
// Prepares all three forms at once, whatever the mark type; the binding step ignores those that
// the chosen condition does not use.
TLkParams markParams(const QString& Code)
{
    return {{QStringLiteral("code"), Code.trimmed()},
            {QStringLiteral("mark"), MarkPrintableUpper(Code)},
            {QStringLiteral("sgtin"), MarkSGTIN(Code)}};
}
}  // namespace

TMarkStatus TMarks::statusOfMarkRow(TFbDatabase* DB, int64_t MarkID)
{
    TMarkStatus st;
    // The object's transaction belongs to m_db and cannot serve another attachment, so there the
    // statements run in their own.
    TFbTransaction* tr = DB == m_db ? m_tr : nullptr;
    const auto rows = LkRows(DB, tr,
                             QStringLiteral("select m.id, m.id_in_invoices_rows, m.io_status, m.barcode, m.sgtin, m.boxnumber, "
                                            "r.id_goods, h.date_shipping, d.code as reason_code, "
                                            "(select b.isenabled from in_invoices_rows_block b where b.id = r.id) as blocked "
                                            "from in_invoices_marks m join in_invoices_rows r on r.id = m.id_in_invoices_rows "
                                            "join in_invoices h on h.id = r.id_in_invoices "
                                            "left join doc_reasons d on d.id = h.id_doc_reasons where m.id = :id"),
                             {{QStringLiteral("id"), MarkID}}, 1);
    // An unknown ID gives a default-constructed status, the same as MarkStatusDirect returns when
    // nothing matches.
    if (rows.empty())
        return st;
    const auto& r = rows[0];
    st.ID_MARK = MarkID;
    st.ID_ROW = LkInt64(r[QStringLiteral("ID_IN_INVOICES_ROWS")]);
    st.ID_GOODS = LkInt64(r[QStringLiteral("ID_GOODS")]);
    st.IO_STATUS = int(LkInt64(r[QStringLiteral("IO_STATUS")]));
    // Quantities written off by outgoing rows that carry the same mark.
    const QString barcode = LkStr(r[QStringLiteral("BARCODE")]);
    const QString sgtin = LkStr(r[QStringLiteral("SGTIN")]).trimmed();
    const QString box = LkStr(r[QStringLiteral("BOXNUMBER")]).trimmed();
    QString cond;
    TLkParams p;
    // The outgoing records are matched by one key only, the first available of SGTIN, barcode and
    // box number.
    if (!sgtin.isEmpty()) {
        cond = QStringLiteral("o.sgtin = :sgtin");
        p = {{QStringLiteral("sgtin"), sgtin}};
    } else if (!barcode.trimmed().isEmpty()) {
        cond = QStringLiteral("o.barcode_hash = hash(cast(:mark as varchar(200))) and upper(replace(o.barcode, ascii_char(29), '')) = :mark");
        p = {{QStringLiteral("mark"), MarkPrintableUpper(barcode)}};
    } else {
        // A box number counts only for outgoing records without an SGTIN, so units sold
        // individually out of the box are not charged to the box's own mark.
        cond = QStringLiteral("o.boxnumber = :box and o.sgtin is null");
        p = {{QStringLiteral("box"), box}};
    }
    TRational out(0);
    for (const auto& q : LkRows(DB, tr, QStringLiteral("select o.quantity, o.quantity_dnmr from out_invoices_marks o where ") + cond, p)) {
        const Variant n = q[QStringLiteral("QUANTITY")];
        // A record without a quantity stands for the whole unit. Together with a record of 1/4 the
        // sum is 5/4, which MarkStatusFrom reports as out.
        if (n.IsEmptyOrNull()) {
            out += TRational(1);
            continue;
        }
        const int64_t d = LkInt64(q[QStringLiteral("QUANTITY_DNMR")]);
        // A missing, zero or negative denominator is read as 1, so the fraction is never built
        // over zero.
        out += TRational(LkInt64(n), int32_t(d > 0 ? d : 1));
    }
    st.QUANTITY_OUT = out;
    const bool shipped = !r[QStringLiteral("DATE_SHIPPING")].IsEmptyOrNull();
    TDocReasons reasons(DB, m_ini, tr);
    // Either the block of the row or a disabled reason of its document is enough to disable the
    // mark.
    const bool disabled = LkInt64(r[QStringLiteral("BLOCKED")]) == 1 ||
                          reasons.DocReasonIsDisabled(LkStr(r[QStringLiteral("REASON_CODE")]));
    st.Status = MarkStatusFrom(shipped, disabled, out);
    return st;
}

TMarkStatus TMarks::MarkStatusDirect(const TMarkStatusRequest& Request)
{
    std::unique_ptr<TFbDatabase> own;
    TFbDatabase* db = m_db;
    // A separate attachment is opened with the connection parameters of m_db. It lives in the
    // local pointer, so it must outlast the statements below and goes away on return.
    if (Request.OwnAttachment) {
        own = std::make_unique<TFbDatabase>();
        own->AssignConnectionParams(*m_db);
        own->Open();
        db = own.get();
    }
    TLkParams p = markParams(Request.Code);
    QString sql = QStringLiteral("select first 1 m.id from in_invoices_marks m where ") + markCondition(Request.MarkType, QStringLiteral("m"));
    // RowID 0 searches all incoming rows; otherwise the mark must belong to the given one. If
    // several records match, the lowest ID is taken.
    if (Request.RowID != 0) {
        sql += QStringLiteral(" and m.id_in_invoices_rows = :row");
        p.push_back({QStringLiteral("row"), Request.RowID});
    }
    sql += QStringLiteral(" order by m.id");
    const int64_t id = LkInt64(LkValue(db, db == m_db ? m_tr : nullptr, sql, p));
    TMarkStatus st = id ? statusOfMarkRow(db, id) : TMarkStatus{};
    return st;
}

TMarkStatus TMarks::MarkStatus(const TMarkStatusRequest& Request)
{
    if (m_local && m_local->HTTPClientActive()) {
        try {
            // The server's protocol: upper-case keys, the code as Base64 of its
            // UTF-8 bytes (a scanned mark keeps its group separators).
            TJson q = TJson::object();
            q["ID_ROW"] = std::to_string(Request.RowID);
            // The mark type travels as its number, and the reply's STATUS is cast back from a
            // number below, so the values of both enumerations are part of the protocol.
            q["MARKTYPE"] = std::to_string(int(Request.MarkType));
            q["MARK_BARCODE"] = EncodeString(Request.Code).toStdString();
            THttpPeerRequest hr;
            hr.Method = QStringLiteral("POST");
            hr.Proc = QStringLiteral("GETMARKSTATUS");
            hr.PostData = QString::fromStdString(JsonWrite(q));
            const QString answer = HttpClientQueryData(hr, m_local);
            TJson a;
            // A parse error is turned into an Exception so that the outer handler treats it like
            // any other failed request.
            try {
                a = JsonParse(answer.toUtf8());
            } catch (const EJsonError&) {
                throw Exception(QStringLiteral("Неверный ответ сервера"));
            }
            if (!a.is_object() || a.empty())
                throw Exception(QStringLiteral("Пустой ответ сервера"));
            // Reads a reply field as text whether the server sent a string or a number; a missing
            // or null field gives "", which the conversions below read as 0.
            const auto field = [&a](const char* Name) {
                const auto it = a.find(Name);
                if (it == a.end() || it->is_null())
                    return QString();
                return it->is_string() ? QString::fromStdString(it->get<std::string>())
                                       : QString::fromStdString(JsonNumberText(*it));
            };
            if (field("RESULT") != QLatin1String("SUCCESS"))
                throw Exception(field("RESULT_TEXT").isEmpty() ? QStringLiteral("Пустой ответ сервера") : field("RESULT_TEXT"));
            TMarkStatus st;
            st.ID_MARK = field("ID_MARK").toLongLong();
            st.ID_ROW = Request.RowID;
            st.ID_GOODS = field("ID_GOODS").toLongLong();
            st.IO_STATUS = field("IO_STATUS").toInt();
            st.QUANTITY_OUT = TRational(field("QUANTITY_OUT").isEmpty() ? QStringLiteral("0") : field("QUANTITY_OUT"));
            bool ok = false;
            const int status = field("STATUS").toInt(&ok);
            // A STATUS that is missing or not a number is reported as not found.
            st.Status = ok ? TMarkStatusType(status) : mrsNotFound;
            return st;
        } catch (const Exception& e) {
            // The user sees the error in both cases. If the settings allow direct access, control
            // then falls out of the try block to the database query; otherwise the same exception
            // goes on to the caller.
            CreateHintE(e.Message(), QStringLiteral("Запрос серверу"));
            if (!m_local->HTTPClientCanUseDirectAccess())
                throw;
        }
    }
    return MarkStatusDirect(Request);
}

bool TMarks::MarkFind(const QString& Mark, bool OnlyReady, TMarkStatus& Status, TMarkType MarkType, int64_t StorageID)
{
    // The result is reset first, so a caller that gets false does not keep the status of an
    // earlier search.
    Status = TMarkStatus{};
    TLkParams p = markParams(Mark);
    p.push_back({QStringLiteral("storage"), StorageID});
    // The rows are read without a limit because the first match may be blocked or used up while a
    // later one is still available.
    const auto rows = LkRows(m_db, m_tr,
                             QStringLiteral("select m.id, m.id_in_invoices_rows from in_invoices_marks m "
                                            "join in_invoices_rows r on r.id = m.id_in_invoices_rows "
                                            "join in_invoices h on h.id = r.id_in_invoices "
                                            "where h.id_storage = :storage and ") +
                                 markCondition(MarkType, QStringLiteral("m")) + QStringLiteral(" order by m.id"),
                             p);
    TMarkStatus sold;
    bool haveSold = false;
    for (const auto& r : rows) {
        const TMarkStatus st = statusOfMarkRow(m_db, LkInt64(r.Values[0]));
        if (st.Status == mrsDisabled)
            continue;
        if (st.Status == mrsReady || st.Status == mrsReadyPartial) {
            if (OnlyReady) {
                // For OnlyReady the mark's own status is not enough: its row must also have a
                // positive balance. A row without stock is passed over and the search continues.
                const Variant bal = LkValue(m_db, m_tr, QStringLiteral("select balance from get_balances(:id, null)"),
                                            {{QStringLiteral("id"), st.ID_ROW}});
                if (LkInt64(bal) <= 0)
                    continue;
            }
            Status = st;
            return true;
        }
        // The first sold match is only remembered, since a ready one may follow. If record 5 is
        // sold and record 9 is ready, 9 is returned; 5 is returned only when nothing later is
        // ready. With OnlyReady sold marks are ignored.
        if (!OnlyReady && st.Status == mrsIsOut && !haveSold) {
            sold = st;
            haveSold = true;
        }
    }
    if (haveSold) {
        Status = sold;
        return true;
    }
    return false;
}

bool TMarks::MarkFindInOutInvoices(const QString& Mark, int64_t StorageID)
{
    const QString mark = MarkPrintableUpper(Mark);
    // Text made only of control characters is empty after cleaning and identifies no mark, so the
    // query is skipped.
    if (mark.isEmpty())
        return false;
    // Here the whole cleaned text must agree; the SGTIN is not tried as an alternative, unlike in
    // markCondition.
    return !LkValue(m_db, m_tr,
                    QStringLiteral("select first 1 o.id from out_invoices_marks o "
                                   "join out_invoices_rows r on r.id = o.id_out_invoices_rows "
                                   "join out_invoices h on h.id = r.id_out_invoices "
                                   "where h.id_storage = :storage and o.barcode_hash = hash(cast(:mark as varchar(200))) "
                                   "and upper(replace(o.barcode, ascii_char(29), '')) = :mark"),
                    {{QStringLiteral("storage"), StorageID}, {QStringLiteral("mark"), mark}})
                .IsNull();
}

// Returns true when the code may be entered. Warn controls only the message, not the answer.
bool TMarks::CheckScanCodeBlockInputCleanSGTIN(const QString& Code, bool Warn)
{
    // Without program settings the block is taken as switched on.
    const bool block = m_ini ? m_ini->BlockInputCleanSGTIN() : true;
    if (!block)
        return true;
    const QString code = Code.trimmed();
    // 31 characters is the length of "01", 14 digits, "21" and a 13-character serial with nothing
    // after it. Only the length and the absence of a separator are tested, not the digits or the
    // prefixes.
    if (code.size() == 31 && !code.contains(QChar(29))) {
        if (Warn)
            DmShowWarning(QStringLiteral("Настройками программы запрещается вводить со сканера эти коды в приход (содержит "
                                         "только SGTIN, а не полную марку)"));
        return false;
    }
    return true;
}
