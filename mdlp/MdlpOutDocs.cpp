// The builders of the shop's own MDLP documents: selection of the marks,
// parties, operation date, the text, the send and the records.
#include "mdlp/MdlpOutDocs.h"
#include "mdlp/MdlpOutDocsImpl.h"

#include "core/ClientDataSet.h"
#include "core/DateZones.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Wait.h"
#include "core/XmlChars.h"
#include "datamodule/DataModule.h"
#include "datamodule/DocReasons.h"
#include "datamodule/LookupSql.h"
#include "datamodule/MdlpCodes.h"
#include "datamodule/SqlFragments.h"
#include "db/FbClient.h"
#include "db/znDBUnify.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpMarksIO.h"
#include "mdlp/MdlpRegistry.h"
#include "settings/MyDBIniFile.h"

#include <QHash>
#include <algorithm>
#include <QSet>
#include <cmath>

namespace {
const QString kMdlpOutDocsCRLF = QStringLiteral("\r\n");
// TDateTime values in this code count in days, so a minute is 60 / 86400, about 0.000694.
// OperDate, LastIODate and Unpack912 add it to a known earlier moment, so that the new operation
// lands just after the event it follows and not at the same instant.
constexpr double kMinute = 60.0 / 86400.0;
}  // namespace

// ---------------------------------------------------------------- settings

TMdlpOutSettings TMdlpOutSettings::FromDatabase(TFbDatabase* DB)
{
    // The settings are copied into a plain struct, so a builder works with the values read here; a
    // setting changed in the database later does not reach an object that already holds its copy.
    TMdlpOutSettings s;
    TMyDBIniFile ini(DB);
    s.OperDTNowIn = ini.MDLPOperDTNowIn();
    s.OperDTNowOut = ini.MDLPOperDTNowOut();
    s.Default431In = ini.MDLP431DefaultIn();
    s.CheckOwner416 = ini.MDLP416CheckOwner();
    s.Auto416Days = ini.MDLPAuto416Days();
    return s;
}

// ---------------------------------------------------------------- the frame

void MdlpAppendXmlValue(QString& Out, QStringView Value, QStringView Field)
{
    // A character XML 1.0 does not allow is dropped with a warning naming the field.
    QString clean;
    // Value is only a view, so the cleaned text needs an owner that outlives the loop. That is why
    // clean is declared outside this block: moved inside it, Value would point at freed
    // characters. Text that is already allowed skips the copy.
    if (!IsXmlText(Value)) {
        clean = XmlCleanText(Value, Field);
        Value = clean;
    }
    // Runs of ordinary characters are copied in one piece and an entity is written between them.
    // With "a<b" the loop stops at i = 1, writes "a" and "&lt;" and sets plain to 2; the line
    // after the loop then writes the tail "b". A value without special characters is appended
    // whole by that last line alone.
    qsizetype plain = 0;  // the start of the characters not written yet
    for (qsizetype i = 0; i < Value.size(); ++i) {
        QLatin1String entity;
        switch (Value[i].unicode()) {
        case '&': entity = QLatin1String("&amp;"); break;
        case '<': entity = QLatin1String("&lt;"); break;
        case '>': entity = QLatin1String("&gt;"); break;
        case '"': entity = QLatin1String("&quot;"); break;
        case '\'': entity = QLatin1String("&apos;"); break;
        // XML does not require a brace to be escaped, but the document text carries placeholders
        // such as {UNION}, {OPER_DT} and {RECEIVE_TYPE}. Escaping the opening brace keeps a
        // document number or a reason that happens to contain "{UNION}" from being taken for a
        // placeholder and replaced. An XML reader gets the same brace back.
        case '{': entity = QLatin1String("&#123;"); break;
        default: continue;
        }
        Out += Value.mid(plain, i - plain);
        Out += entity;
        plain = i + 1;
    }
    Out += Value.mid(plain);
}

QString MdlpXmlValue(const QString& Value, const QString& Field)
{
    QString out;
    out.reserve(Value.size());
    MdlpAppendXmlValue(out, Value, Field);
    return out;
}

// Writes straight into the caller's string, where MdlpElement builds temporaries; the 416 builder
// uses it for its per-mark lines. The element's name goes out unescaped and also serves as the
// field name in the warning about characters that were dropped.
void MdlpAppendElement(QString& Out, QLatin1String Name, QStringView Value)
{
    Out += QLatin1Char('<');
    Out += Name;
    Out += QLatin1Char('>');
    MdlpAppendXmlValue(Out, Value, QString(Name));
    Out += QLatin1String("</");
    Out += Name;
    Out += QLatin1Char('>');
}

QString MdlpCost(double Price) { return CurrToStrDot(Currency::FromDouble(Price)); }

// The price includes the tax, so the tax part is taken out of it and not added on top. A price of
// 110 at rate 10 gives 110 * 10 / 110 = 10, and 120 at rate 20 gives 20. A rate of 0 gives 0.
QString MdlpVat(double Price, int Rate)
{
    // With a rate of -100 the divisor below would be zero, so this value returns a zero amount
    // before the division is reached.
    if (Rate == -100) return CurrToStrDot(Currency());
    return CurrToStrDot(Currency::FromDouble(Price * Rate / (Rate + 100.0)));
}

QString MdlpTabs(int N) { return QString(N, QLatin1Char('\t')); }

// The value is escaped here and the name is not, so callers must pass plain text as Value: text
// that is already escaped would be escaped twice, and a placeholder would lose its opening brace.
QString MdlpElement(const QString& Name, const QString& Value)
{
    return QLatin1Char('<') + Name + QLatin1Char('>') + MdlpXmlValue(Value, Name) + QStringLiteral("</") + Name +
           QLatin1Char('>');
}

// Starts the text with the XML header, the documents element and the opening tag of the root; the
// chained calls then add lines, and Text() closes both elements. Lines end in CR LF. The root
// stands at depth 1, so its fields are usually at depth 2 and the marks at depth 3 or 4.
TMdlpDocText::TMdlpDocText(const QString& Root, const QString& ActionID) : m_root(Root)
{
    const auto& kinds = MdlpSentKinds();
    // The action number and the root element have to match as a pair in the list of sent kinds. A
    // new builder, or a changed root name, therefore needs its entry in MdlpSentKinds() too;
    // without it the constructor throws before any text is made and nothing is sent.
    if (std::none_of(kinds.begin(), kinds.end(),
                     [&](const TMdlpSentKind& K) { return K.ActionID == ActionID && K.Root == Root; }))
        throw EMDLP(QStringLiteral("Вид документа ") + ActionID + QStringLiteral(" (") + Root +
                    QStringLiteral(") не внесен в список отправляемых видов"));
    // {SESSION_UI} and {VERSION} stay in the text as placeholders. Nothing in this class replaces
    // them: Text() fills in {UNION} and leaves the rest as it is.
    m_body = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kMdlpOutDocsCRLF +
             QStringLiteral("<documents session_ui=\"{SESSION_UI}\" version=\"{VERSION}\" "
                            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">") +
             kMdlpOutDocsCRLF + MdlpTabs(1) + QLatin1Char('<') + Root + QStringLiteral(" action_id=\"") + ActionID +
             QStringLiteral("\">") + kMdlpOutDocsCRLF;
}

TMdlpDocText& TMdlpDocText::Field(const QString& Name, const QString& Value, int Depth)
{
    m_body += MdlpTabs(Depth) + MdlpElement(Name, Value) + kMdlpOutDocsCRLF;
    return *this;
}

// Text is added as it stands, without escaping, so the caller must already have escaped any value
// inside it. This is the way to write a placeholder or a ready-made piece of XML, both of which
// Field would spoil.
TMdlpDocText& TMdlpDocText::Line(const QString& Text)
{
    m_body += Text + kMdlpOutDocsCRLF;
    return *this;
}

// The operation date is left as a placeholder; the builders hand the moment itself to SendDocument
// beside the text. It is written directly because Field would escape the brace and {OPER_DT} would
// no longer be recognised.
TMdlpDocText& TMdlpDocText::OperDate()
{
    m_body += MdlpTabs(2) + QStringLiteral("<operation_date>{OPER_DT}</operation_date>") + kMdlpOutDocsCRLF;
    return *this;
}

// Marks the place where Text() puts the lines of the marks. Those lines bring their own
// indentation and line ends, so {UNION} stands at the start of a line and the closing tag follows
// it directly. Call it once per document, because Text() replaces the first placeholder it finds.
TMdlpDocText& TMdlpDocText::Details(const QString& Element)
{
    m_body += MdlpTabs(2) + QLatin1Char('<') + Element + QLatin1Char('>') + kMdlpOutDocsCRLF + QStringLiteral("{UNION}") +
              MdlpTabs(2) + QStringLiteral("</") + Element + QLatin1Char('>') + kMdlpOutDocsCRLF;
    return *this;
}

TMdlpDocText& TMdlpDocText::Open(const QString& Element, int Depth)
{
    m_body += MdlpTabs(Depth) + QLatin1Char('<') + Element + QLatin1Char('>') + kMdlpOutDocsCRLF;
    return *this;
}

TMdlpDocText& TMdlpDocText::Close(const QString& Element, int Depth)
{
    m_body += MdlpTabs(Depth) + QStringLiteral("</") + Element + QLatin1Char('>') + kMdlpOutDocsCRLF;
    return *this;
}

// Works on a copy, so m_body is not closed and Text() may be called again with other lines. The
// two closing tags are added here, which means every Open() must have had its Close() before this
// call.
QString TMdlpDocText::Text(const QString& Union) const
{
    QString t = m_body + MdlpTabs(1) + QStringLiteral("</") + m_root + QLatin1Char('>') + kMdlpOutDocsCRLF +
                QStringLiteral("</documents>");
    // The placeholder "{UNION}" is 7 characters long, hence the 7 below. If the document has no
    // such placeholder, as with 912, the argument is ignored without an error.
    const int at = t.indexOf(QStringLiteral("{UNION}"));
    if (at >= 0) t.replace(at, 7, Union);
    return t;
}

// ---------------------------------------------------------------- shared parts

namespace mdlpout {

TBuildLock::TBuildLock(TFbDatabase* DB, const QString& Name, const QString& Busy, bool Delete, bool AsMdlp)
    : m_db(DB), m_name(Name), m_delete(Delete)
{
    // When the lock is not obtained the constructor throws. The destructor of an object that was
    // not fully constructed does not run, so a refused caller cannot release the lock that another
    // holder owns.
    if (TDBUnify::LockParam(m_db, m_name)) return;
    if (AsMdlp) throw EMDLP(Busy);
    throw ELockParam(Busy);
}

TBuildLock::~TBuildLock()
{
    // The destructor can run while another exception is on its way up, and an exception leaving it
    // would end the program. A failure to unlock is therefore swallowed and the original error
    // reaches the caller.
    try {
        TDBUnify::UnLockparam(m_db, m_name, m_delete);
    } catch (...) {
    }
}

QString NotFoundText(bool IsInvoiceID, int64_t ID)
{
    return QStringLiteral("Не найдено подходящих марок для ") +
           (IsInvoiceID ? QStringLiteral("указанного документа") : QStringLiteral("указанной строки")) +
           QStringLiteral(" с ID=") + QString::number(ID);
}

// A good mark is either a single pack, with an SGTIN of 27 characters and no box, or a whole box,
// with an SSCC of 18 characters and no SGTIN. A pack that also names its box has both fields
// filled and fails, as does a mark with neither. The lengths are counted after SelectMarks has
// trimmed the fields.
bool GoodSGTIN(const TMark& M)
{
    return (M.sgtin.size() == 27 && M.box.isEmpty()) || (M.box.size() == 18 && M.sgtin.isEmpty());
}

// An empty string gives false, so callers need no separate test for it. Comparing with '0' and '9'
// accepts ASCII digits alone, while QChar::isDigit would also let through the digits of other
// scripts.
bool AllDigits(const QString& S)
{
    if (S.isEmpty()) return false;
    for (const QChar c : S)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// The word does more than name the direction: SelectMarks, Header and LastIODate build table and
// column names from it, for example out_invoices_rows or id_in_invoices. It also goes into the
// lock names, so changing it would break both.
QString Side(bool Out) { return Out ? QStringLiteral("out") : QStringLiteral("in"); }

// Reads the rows and their marks in a transaction of its own, then applies the filters of S to one
// mark after another in C++. Marks come out by row ID and, for an invoice, by mark ID within the
// row. The builders differ mainly in the flags they set here, so a change to a filter reaches
// nearly all the documents.
QList<TMark> SelectMarks(TFbDatabase* DB, const TSelect& S)
{
    const QString side = Side(S.Out);
    // The text of the MDLP goods test is used in two ways. For an invoice it is a condition, so
    // other goods are not read at all. For a single mark it becomes a column, because there the
    // caller may want an error that names the goods instead of an empty result.
    const QString mdlp = IDGOODSIsMDLPSQL(QStringLiteral("r.id_goods"));
    // The rows first (their goods, batch and invoice once per row), then the
    // marks of each row through one prepared statement: a large invoice's
    // marks are read without joining every mark to its row's tables.
    QString sql = QStringLiteral("select r.id as id_row, r.id_goods, r.nds, r.price, r.quantity, r.quantity_dnmr, r.id_") + side +
                  QStringLiteral("_invoices as id_invoice, i.id_storage, coalesce(c.ismarking, 0) as ismarking, ") +
                  // An invoice's marks are all of MDLP goods (the condition below).
                  (S.IsInvoiceID ? QStringLiteral("1") : QStringLiteral("iif(") + mdlp + QStringLiteral(", 1, 0)")) +
                  QStringLiteral(" as is_mdlp, coalesce(g.isnarcotic, 0) + coalesce(g.isprecursor, 0) as narc from ") + side +
                  QStringLiteral("_invoices_rows r join ") + side + QStringLiteral("_invoices i on i.id = r.id_") + side +
                  QStringLiteral("_invoices ") +
                  (S.Out ? QStringLiteral("left join in_invoices_rows ir on ir.id = r.id_in_invoices_rows left join cards c "
                                          "on c.id = ir.id_cards ")
                         : QStringLiteral("left join cards c on c.id = r.id_cards ")) +
                  QStringLiteral("left join goods g on g.id = r.id_goods where ");
    if (S.IsInvoiceID) {
        sql += QStringLiteral("r.id_") + side + QStringLiteral("_invoices = :id and ") + mdlp;
    } else {
        // Looks for the mark before the main query, so that a mark that does not exist gets its
        // own message. Without it, an unknown ID and a mark rejected by the filters would both end
        // in the same "nothing suitable" text. Builders that leave MissingMark empty accept that.
        if (!S.MissingMark.isEmpty() &&
            LkValue(DB, nullptr, QStringLiteral("select id from ") + side + QStringLiteral("_invoices_marks where id = :id"),
                    {{QStringLiteral("id"), Variant(S.ID)}})
                .IsEmptyOrNull())
            throw EMDLP(S.MissingMark + QString::number(S.ID));
        sql += QStringLiteral("r.id = (select id_") + side + QStringLiteral("_invoices_rows from ") + side +
               QStringLiteral("_invoices_marks where id = :id)");
    }
    sql += QStringLiteral(" order by r.id");
    // One mark of the row when a mark is chosen, else all of them.
    const QString marksSql =
        QStringLiteral("select m.id, m.sent_type, m.sgtin, m.boxnumber, m.gtin, m.seria, m.barcode, m.io_status, m.io_status_dt, ") +
        (S.Out ? QStringLiteral("cast(null as bigint) as id_parent") : QStringLiteral("m.id_parent")) + QStringLiteral(" from ") +
        side + QStringLiteral("_invoices_marks m where ") +
        (S.IsInvoiceID ? QStringLiteral("m.id_") + side + QStringLiteral("_invoices_rows = :r order by m.id")
                       : QStringLiteral("m.id = :id and m.id_") + side + QStringLiteral("_invoices_rows = :r"));
    QList<TMark> out;
    // The columns in the order of the select lists above.
    enum { cRow, cGoods, cNds, cPrice, cQty, cQtyDnmr, cInvoice, cStorage, cIsMarking, cIsMdlp, cNarc };
    // These indexes follow the select list of marksSql, as the enum above follows that of sql. A
    // column added in the middle of either query must be added at the same place in its enum, or
    // later fields will silently read their neighbour's value.
    enum { cId, cSentType, cSgtin, cBox, cGtin, cSeria, cBarcode, cIo, cIoDt, cParent };
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    // One TMark is reused for the whole run: the row's fields are set once in the outer loop and
    // the mark's fields are overwritten for each mark, then the whole is copied into the list. A
    // new field read per mark must be assigned on every pass, or it keeps the value of the
    // previous mark.
    TMark m;
    {
        // The block ends before the commit so that the cache and its prepared statements are gone
        // by the time the transaction they belong to is closed.
        TLkStatementCache cache(&tr);
        for (const TLkRow& row : LkRows(DB, &tr, sql, {{QStringLiteral("id"), Variant(S.ID)}})) {
            const std::vector<Variant>& r = row.Values;
            m.row = LkInt64(r[cRow]);
            m.goods = LkInt64(r[cGoods]);
            m.nds = int(LkInt64(r[cNds]));
            m.price = LkDouble(r[cPrice]);
            m.qty = LkDouble(r[cQty]);
            m.qtyDnmr = LkInt64(r[cQtyDnmr]);
            m.invoice = LkInt64(r[cInvoice]);
            m.storage = LkInt64(r[cStorage]);
            m.ismarking = LkInt64(r[cIsMarking]) == 1;
            m.isMdlp = LkInt64(r[cIsMdlp]) == 1;
            m.narcotic = LkInt64(r[cNarc]) != 0;
            TFbQuery& q = cache.Statement(marksSql);
            q.SetParamByName(QStringLiteral("r"), Variant(m.row));
            if (!S.IsInvoiceID) q.SetParamByName(QStringLiteral("id"), Variant(S.ID));
            q.ExecQuery();
            for (; !q.Eof(); q.Next()) {
                const std::vector<Variant> r = q.RowValues();
                m.id = LkInt64(r[cId]);
                // A sent type that is null in the database becomes -1, which keeps it apart from a
                // stored 0.
                m.sentType = r[cSentType].IsEmptyOrNull() ? -1 : int(LkInt64(r[cSentType]));
                m.sgtin = LkStr(r[cSgtin]).trimmed();
                m.box = LkStr(r[cBox]).trimmed();
                m.gtin = LkStr(r[cGtin]).trimmed();
                m.seria = LkStr(r[cSeria]).trimmed();
                m.barcode = LkStr(r[cBarcode]);
                // The null flag is kept beside the number because LkInt64 leaves just a number to
                // look at. The OnlyNew filter and the 702 builder tell "no status" from a status
                // by ioNull.
                m.ioNull = r[cIo].IsEmptyOrNull();
                m.io = int(LkInt64(r[cIo]));
                m.ioDt = r[cIoDt].IsEmptyOrNull() ? 0 : r[cIoDt].ToDateTime();
                m.hasParent = !r[cParent].IsEmptyOrNull();
                if (S.OnlyIsMarked && !m.ismarking) continue;
                // The query already asks for this one mark; the test repeats the rule, so a mark
                // of the same row cannot slip in if the SQL is changed.
                if (!S.IsInvoiceID && m.id != S.ID) continue;
                // A mark with a parent lies in a box that is itself a mark. For outgoing invoices
                // the query gives null as the parent, so this filter has an effect on incoming
                // marks only.
                if (S.SkipInBox && m.hasParent) continue;
                // S.New says what "new" means for the document being built: no exchange status
                // yet, status 1 exactly, or some status present. It is looked at only when the
                // caller asks for OnlyNew; otherwise the status is not a condition here.
                if (S.OnlyNew) {
                    const bool keep = S.New == TSelect::NewIsNull ? m.ioNull
                                      : S.New == TSelect::NewIs1  ? (!m.ioNull && m.io == 1)
                                                                  : !m.ioNull;
                    if (!keep) continue;
                }
                // Strict wants exactly one of SGTIN and box filled, so a pack that also names its
                // box is dropped. SgtinOrBox asks for at least one of them. With another value of
                // Base, such as Any, marks with both fields empty pass too, and the builder must
                // deal with them itself.
                if (S.Base == TSelect::Strict) {
                    if (!((!m.sgtin.isEmpty() && m.box.isEmpty()) || (!m.box.isEmpty() && m.sgtin.isEmpty()))) continue;
                } else if (S.Base == TSelect::SgtinOrBox) {
                    if (m.sgtin.isEmpty() && m.box.isEmpty()) continue;
                }
                if (S.OnlyGoodSGTIN && !GoodSGTIN(m)) continue;
                if (S.NoNarcotic && m.narcotic) continue;
                // The builder's own condition runs after the cheaper tests above, which matters
                // for 702, whose condition may query the database for each mark that gets this
                // far.
                if (S.Extra && !S.Extra(m)) continue;
                // This comes last on purpose: the error about goods is raised for a mark that
                // passed all the other filters. With GoodsError off the mark is just skipped, and
                // the caller ends with the general "not found" error if it wants one.
                if (!S.IsInvoiceID && !m.isMdlp) {
                    if (!S.GoodsError) continue;
                    throw EMDLP(QStringLiteral("Указанный товар (") + QString::number(m.goods) +
                                QStringLiteral(") не является МДЛП-товаром"));
                }
                out << m;
            }
            q.Close();
        }
    }
    tr.Commit();
    // With RaiseEmpty set an empty selection ends here. The builders take marks.first() straight
    // after this call without a test of their own, so turning the flag off in one of them means
    // adding that test.
    if (out.isEmpty() && S.RaiseEmpty) throw EMDLP(NotFoundText(S.IsInvoiceID, S.ID));
    return out;
}

TLkRow Header(TFbDatabase* DB, bool Out, int64_t ID, const QString& Missing)
{
    // The whole row is read, because each builder picks different columns from it: numbers, dates,
    // organisations and contract. Columns that exist on one side only must be read by builders of
    // that side.
    const auto rows = LkRows(DB, nullptr, QStringLiteral("select * from ") + Side(Out) + QStringLiteral("_invoices where id = :id"),
                             {{QStringLiteral("id"), Variant(ID)}}, 1);
    if (rows.empty()) throw EMDLP(Missing);
    return rows.front();
}

// Reads an organisation or a storage with its ids in MDLP. An ID of 0 or an unknown one gives
// found = false and empty fields rather than an exception, so the callers can word their own
// error.
TParty Party(TFbDatabase* DB, int64_t ID)
{
    TParty p;
    if (ID == 0) return p;
    const auto rows = LkRows(DB, nullptr,
                             QStringLiteral("select id, id_parent_org, mdlp_storage_id, mdlp_sys_id, inn, kpp, fias_address, "
                                            "mdlp_notregistered, mdlp_416_sscc_adv from orgs where id = :id"),
                             {{QStringLiteral("id"), Variant(ID)}}, 1);
    if (rows.empty()) return p;
    const TLkRow& r = rows.front();
    p.found = true;
    p.id = ID;
    // legal is the organisation that owns the storage, or the storage's own ID when it has no
    // parent. Storage 7 with parent 3 gives legal 3, while organisation 3 without a parent gives 3
    // as well. The builders pass it to SendDocument as the organisation in whose name they send.
    p.legal = LkInt64(r["id_parent_org"]) ? LkInt64(r["id_parent_org"]) : ID;
    p.place = LkStr(r["mdlp_storage_id"]).trimmed();
    p.sys = LkStr(r["mdlp_sys_id"]).trimmed();
    p.inn = LkStr(r["inn"]).trimmed();
    p.kpp = LkStr(r["kpp"]).trimmed();
    p.fias = LkStr(r["fias_address"]).trimmed();
    p.notreg = LkInt64(r["mdlp_notregistered"]) == 1;
    p.ssccAdv = LkInt64(r["mdlp_416_sscc_adv"]) == 1;
    // A storage often has a place of its own but takes its participant id from the parent. One
    // level is climbed and no more. The storage's place is left alone: if it is empty it stays
    // empty, because the parent's address would be a different place.
    if (p.sys.isEmpty() && p.legal != ID) {
        const auto parent = LkRows(DB, nullptr,
                                   QStringLiteral("select mdlp_sys_id, inn, kpp, fias_address, mdlp_416_sscc_adv from orgs "
                                                  "where id = :id"),
                                   {{QStringLiteral("id"), Variant(p.legal)}}, 1);
        if (!parent.empty()) {
            const TLkRow& q = parent.front();
            p.sys = LkStr(q["mdlp_sys_id"]).trimmed();
            // INN, KPP and the SSCC flag are replaced together with the participant id, so they
            // describe the same organisation. If the parent has no id either, the storage's own
            // values stay. The FIAS address is taken from the parent only where the storage has
            // none.
            if (!p.sys.isEmpty()) {
                p.sysFromParent = true;
                p.inn = LkStr(q["inn"]).trimmed();
                p.kpp = LkStr(q["kpp"]).trimmed();
                p.ssccAdv = LkInt64(q["mdlp_416_sscc_adv"]) == 1;
                if (p.fias.isEmpty()) p.fias = LkStr(q["fias_address"]).trimmed();
            }
        }
    }
    return p;
}

// A missing date becomes 0, and the code that follows treats 0 as "no date" throughout. Testing
// with > 0 is therefore enough after this call.
TDateTime DateOf(const Variant& V) { return V.IsEmptyOrNull() ? TDateTime(0) : V.ToDateTime(); }

QString DocDate(TDateTime D) { return FormatDateTime(QStringLiteral("dd.mm.yyyy"), D); }

// Finds the operation date by a fixed order of preference: the caller's date, the present moment
// if the setting asks for it, the invoice's creation time plus a minute, the document date, and
// the present moment as the last resort. Now is a function so that the clock is read only when it
// is needed.
TDateTime OperDate(const TLkRow& H, bool In, bool NowSetting, TDateTime Given, const std::function<TDateTime()>& Now)
{
    if (Given != 0) return Given;
    if (NowSetting) return Now();
    const TDateTime created = DateOf(H["regdt_created"]);
    // The added minute puts the operation after the creation of the invoice: one created at 10:00
    // gives 10:01.
    if (created > 0) return created + kMinute;
    TDateTime d = DateOf(H["date_doc"]);
    // An incoming invoice has two dates, ours and the supplier's, and the later of them counts.
    // With the 3rd in date_doc and the 5th in date_doc_orgs the result starts from the 5th. For an
    // outgoing invoice the second column is not read.
    if (In) d = std::max(d, DateOf(H["date_doc_orgs"]));
    if (d > 0) return UTCToLocalDateTime(d);
    return Now();
}

// Used for incoming invoices as supplier's number first, our own second. A number made of spaces
// alone counts as missing, because the first value is trimmed before it is tested.
QString FirstNonEmpty(const Variant& A, const Variant& B)
{
    const QString a = LkStr(A).trimmed();
    return a.isEmpty() ? LkStr(B).trimmed() : a;
}

// The companion of FirstNonEmpty for dates, so that number and date follow the same order of
// preference. They are still chosen separately: if the supplier's number is filled and its date is
// not, the document carries the supplier's number with our date.
TDateTime FirstDate(const Variant& A, const Variant& B)
{
    const TDateTime a = DateOf(A);
    return a > 0 ? a : DateOf(B);
}

}  // namespace mdlpout

using namespace mdlpout;

// ---------------------------------------------------------------- builders

struct TMdlpOutDocs::Impl {
    TMdlpOutDocs& O;
    explicit Impl(TMdlpOutDocs& Owner) : O(Owner) {}

    // The owner's Now function replaces the system clock when it is set, so all the times of a
    // document can be fixed from outside. Builders should ask this method and not ::Now()
    // directly.
    TDateTime now() const { return O.Now ? O.Now() : ::Now(); }

    // Sends and records the marks in one transaction. A failure of the
    // records names the document for repair.
    QString send(int64_t ID_ORG, const QString& Text, TDateTime OperDT, TWaitHandle* WF, bool IsOut,
                 const QList<int64_t>& Marks, int SentType, const QString& DocType, const QString& OperText,
                 TLogFile* Log, TFbTransaction* Open = nullptr)
    {
        // Taken before the send, so the recorded document time is not later than the exchange with
        // the service, however long the upload takes.
        const TDateTime docDT = now();
        // The send stands outside the try block: if it fails, nothing has been sent and its own
        // error goes up unchanged. Once it has returned an ID, the document exists on the other
        // side and cannot be undone by a rollback here, which is why later failures are handled
        // differently.
        const QString id = O.m_client.SendDocument(ID_ORG, Text, OperDT, WF, 0);
        try {
            // In a transaction of its own unless the caller has one open.
            TMdlpMarksIO(O.m_db, Open).RecordMarksIO(IsOut, 1, Marks, SentType, id, QString(), docDT, DocType, OperDT, OperText,
                                                     0, QString());
            // A caller's transaction is committed here and not by the caller, so its changes and
            // the records of the send are saved together. Unpack912 relies on this: its rebuilt
            // marks are kept only if this line is reached.
            if (Open) Open->Commit();
        } catch (const Exception& e) {
            // The text has to carry the ID and the kind of the document, since after a failed save
            // this message, and the log where there is one, are the places that still connect the
            // document with its marks. Sending again instead would create a second document.
            const QString text = QStringLiteral("Документ МДЛП ") + id + QStringLiteral(" (") + DocType +
                                 QStringLiteral(") отправлен, но его записи о марках не сохранены: ") + e.Message();
            if (Log) Log->AddStr(text);
            throw EMDLP(text);
        }
        if (Log) Log->AddStr(QStringLiteral("Отправлен документ ") + id);
        return id;
    }

    // The lock of one builder on one invoice or mark.
    static QString lockName(const QString& Scheme, bool Out, bool IsInvoiceID, int64_t ID)
    {
        // The name holds the scheme, the side and the kind of ID, for example
        // "MDLPOut416-in-doc-15" for invoice 15 and "MDLPOut416-in-mark-15" for mark 15. The side
        // matters for 701, which has an incoming and an outgoing builder under the same scheme
        // number.
        return QStringLiteral("MDLPOut") + Scheme + QLatin1Char('-') + Side(Out) +
               (IsInvoiceID ? QStringLiteral("-doc-") : QStringLiteral("-mark-")) + QString::number(ID);
    }

    // Runs Body under the builder's lock, log and error prefix.
    template <class F>
    QString run(const QString& Scheme, bool Out, bool IsInvoiceID, int64_t ID, const QString& Prefix,
                const QString& LogName, F&& Body)
    {
        // The log is made before the lock, so that a refusal because the operation is already
        // running is logged too. Builders that pass an empty LogName get a null pointer, and so
        // Body must test log before it writes.
        std::unique_ptr<TLogFile> log;
        if (!LogName.isEmpty()) log = std::make_unique<TLogFile>(LogName, int64_t(10000000));
        try {
            // The lock covers the whole of Body: selection, checks, send and records. Two runs on
            // the same invoice therefore cannot both pick the same unsent marks. It is a local of
            // the try block, so when Body throws it is released before the handler below runs.
            TBuildLock lock(O.m_db, lockName(Scheme, Out, IsInvoiceID, ID), QStringLiteral("Операция уже проводится"),
                            true);
            return Body(log.get());
        } catch (const Exception& e) {
            if (log) log->AddStr(Prefix + e.Message());
            // The prefix tells the user which builder failed. The handler has no return of its
            // own, because RaiseWithPrefix leaves by throwing.
            RaiseWithPrefix(e, Prefix);
        }
    }

    // Builds the details as one union element per mark. An SGTIN is preferred when both fields are
    // filled. A mark with neither would come out as an empty sscc, which is why shipment looks for
    // such marks before it calls this.
    static QString unionLines(const QList<TMark>& Marks, bool Money, bool SsccDetail)
    {
        QString u;
        for (const TMark& m : Marks) {
            u += MdlpTabs(3) + QStringLiteral("<union>") + kMdlpOutDocsCRLF;
            if (!m.sgtin.isEmpty())
                u += MdlpTabs(4) + MdlpElement(QStringLiteral("sgtin"), m.sgtin) + kMdlpOutDocsCRLF;
            else if (SsccDetail)
                u += MdlpTabs(4) + QStringLiteral("<sscc_detail>") + MdlpElement(QStringLiteral("sscc"), m.box) +
                     QStringLiteral("</sscc_detail>") + kMdlpOutDocsCRLF;
            else
                u += MdlpTabs(4) + MdlpElement(QStringLiteral("sscc"), m.box) + kMdlpOutDocsCRLF;
            // Cost and VAT come from the invoice row, so the marks of one row all carry the same
            // price. The amounts are per mark and are not multiplied by the row's quantity.
            if (Money) {
                u += MdlpTabs(4) + MdlpElement(QStringLiteral("cost"), MdlpCost(m.price)) + kMdlpOutDocsCRLF;
                u += MdlpTabs(4) + MdlpElement(QStringLiteral("vat_value"), MdlpVat(m.price, m.nds)) + kMdlpOutDocsCRLF;
            }
            u += MdlpTabs(3) + QStringLiteral("</union>") + kMdlpOutDocsCRLF;
        }
        return u;
    }

    // The plain form, for documents that list marks without prices. Unlike unionLines it refuses a
    // mark with neither code. ID is the invoice or mark the builder was called with and serves
    // only the error message; it is not the ID of the faulty mark.
    static QString bareLines(const QList<TMark>& Marks, int64_t ID)
    {
        QString u;
        for (const TMark& m : Marks) {
            if (!m.sgtin.isEmpty())
                u += MdlpTabs(4) + MdlpElement(QStringLiteral("sgtin"), m.sgtin) + kMdlpOutDocsCRLF;
            else if (!m.box.isEmpty())
                u += MdlpTabs(4) + MdlpElement(QStringLiteral("sscc"), m.box) + kMdlpOutDocsCRLF;
            else
                throw EMDLP(QStringLiteral("Не найден SGTIN или SSCC в позиции с ID=") + QString::number(ID));
        }
        return u;
    }

    // Gives the IDs for RecordMarksIO. It must get the same list the text was built from, or marks
    // that were not sent would be recorded as sent.
    static QList<int64_t> ids(const QList<TMark>& Marks)
    {
        QList<int64_t> out;
        for (const TMark& m : Marks) out << m.id;
        return out;
    }

    // sold_part of a row below one whole pack ("" otherwise).
    static QString soldPart(const TMark& M)
    {
        // With 3 units sold from a pack of 10 the result is "3/10". Selling 10 of 10, or goods
        // whose pack holds a single unit, gives an empty string, and the builder then leaves the
        // sold_part element out, which stands for the whole pack.
        if (M.qtyDnmr > 1 && M.qty > 0 && M.qty < M.qtyDnmr)
            return QString::number(qint64(std::llround(M.qty))) + QLatin1Char('/') + QString::number(M.qtyDnmr);
        return QString();
    }

    // The outgoing sender of 415/417/552/512/531 (and 441/541 without its
    // participant check).
    TParty sender(int64_t Storage, const QString& Lead, bool CheckSys)
    {
        // Lead is the beginning of the sentence the user sees, so it must end ready for the words
        // that follow. The participant id is tested only with CheckSys; 441 and 541 pass false,
        // since their text does not use the sender's id.
        TParty s = Party(O.m_db, Storage);
        if (!s.found) throw EMDLP(QStringLiteral("Не найден склад-отправитель в накладной"));
        if (s.place.isEmpty()) throw EMDLP(Lead + QStringLiteral("не найден ID склада-отправителя"));
        if (CheckSys && s.sys.isEmpty())
            throw EMDLP(Lead + QStringLiteral("не найден ID нашей организации у склада-отправителя"));
        return s;
    }

    // INN and KPP of a counterparty without a participant id.
    static void checkInnKpp(const TParty& P)
    {
        if (P.inn.isEmpty() || !AllDigits(P.inn)) throw EMDLP(QStringLiteral("Некорректный ИНН: ") + P.inn);
        if (!P.kpp.isEmpty() && !AllDigits(P.kpp)) throw EMDLP(QStringLiteral("Некорректный КПП: ") + P.kpp);
        // A legal entity has an INN of 10 digits and needs a KPP; a sole proprietor has 12 digits
        // and no KPP. So 12 digits with an empty KPP pass here, and innBlock then writes the form
        // without one.
        if (P.inn.size() == 10 && P.kpp.isEmpty())
            throw EMDLP(QStringLiteral("Не указан КПП для юр.лица с ИНН: ") + P.inn);
    }

    static QString innBlock(const TParty& P, int Depth)
    {
        // Twelve digits choose the fl element, which has no KPP; other lengths go to ul with both
        // numbers. Call checkInnKpp first, as 441 and 541 do, because nothing is tested here. The
        // result ends in CR LF, which callers cut off with chopped(2) before handing it to Line.
        if (P.inn.size() == 12)
            return MdlpTabs(Depth) + QStringLiteral("<fl>") + MdlpElement(QStringLiteral("inn"), P.inn) +
                   QStringLiteral("</fl>") + kMdlpOutDocsCRLF;
        return MdlpTabs(Depth) + QStringLiteral("<ul>") + MdlpElement(QStringLiteral("inn"), P.inn) +
               MdlpElement(QStringLiteral("kpp"), P.kpp) + QStringLiteral("</ul>") + kMdlpOutDocsCRLF;
    }

    // The family of 415 and 417 (outgoing, registered receiver).
    QString shipment(bool Return, int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                     TDateTime OPER_DT, TWaitHandle* WF)
    {
        // One body serves both shipments so that the checks of the two parties stay the same.
        // Return changes the scheme, the required reason, the root element and the form of the
        // marks: 417 lists bare codes, 415 adds prices, turnover, source and contract.
        const QString scheme = Return ? QStringLiteral("417") : QStringLiteral("415");
        return run(scheme, true, IsInvoiceID, ID, QStringLiteral("Ошибка (MDLPOutcome") + scheme + QStringLiteral("): "),
                   QString(), [&](TLogFile* log) {
            // The initialisers go by position: outgoing side, ID, invoice or mark, then the three
            // filters. All of the last four are bool, so swapping two of them compiles without a
            // word and selects the wrong marks.
            TSelect s{true, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN};
            s.WithBoxes();
            const QList<TMark> marks = SelectMarks(O.m_db, s);
            const TLkRow h = Header(O.m_db, true, marks.first().invoice);
            const QString lead = Return ? QStringLiteral("Невозможно послать возврат поставщику, поскольку ")
                                        : QStringLiteral("Невозможно послать акцепт покупателю, поскольку ");
            TDocReasons reasons(O.m_db);
            const int64_t reason = LkInt64(h["id_doc_reasons"]);
            // The two documents have opposite conditions: 417 demands a return reason, while 415
            // refuses a transfer. Note that 415 does not refuse a return reason; it then states
            // turnover type 2 instead of 1.
            if (Return ? !reasons.IsReturn(reason) : reasons.IsTransfer(reason))
                throw EMDLP(lead + QStringLiteral("эта накладная имеет не подходящее основание"));
            const QString turnover = reasons.IsReturn(reason) ? QStringLiteral("2") : QStringLiteral("1");
            QString source = QStringLiteral("1"), contractType = QStringLiteral("1"), contractNum;
            contract(h, source, contractType, contractNum);
            const TParty from = sender(LkInt64(h["id_storage"]), lead, true);
            TParty to = Party(O.m_db, LkInt64(h["id_orgs"]));
            if (!to.found) throw EMDLP(QStringLiteral("Не указан получатель в накладной"));
            const int64_t consignee = LkInt64(h["id_orgs_consignee"]);
            // The consignee changes only the place of delivery. If the buyer has place A and the
            // consignee place B, receiver_id becomes B, while the participant id compared below is
            // still the buyer's. A consignee without a place leaves A in force.
            if (consignee) {
                const TParty c = Party(O.m_db, consignee);
                if (!c.found) throw EMDLP(QStringLiteral("Не найден грузополучатель в накладной"));
                if (!c.place.isEmpty()) to.place = c.place;
            }
            if (to.place.isEmpty())
                throw EMDLP(lead + QStringLiteral("не найден ID адреса для склада-получателя в системе МДЛП."));
            if (to.sys.isEmpty())
                throw EMDLP(lead + QStringLiteral("не найден ID организации у склада-получателя в системе МДЛП."));
            // Goods must move to another place and to another participant. A move between two
            // places of the same participant is the business of Outcome431, which demands equal
            // participant ids.
            if (to.place == from.place)
                throw EMDLP(lead + QStringLiteral("совпадает ID склада-отправителя и ID склада-получателя."));
            if (to.sys == from.sys)
                throw EMDLP(lead + QStringLiteral("ID организации в складах отправителя и получателя совпадают."));
            const TDateTime oper = OperDate(h, false, O.m_settings.OperDTNowOut, OPER_DT, [this] { return now(); });
            TMdlpDocText t(Return ? QStringLiteral("move_return") : QStringLiteral("move_order"), scheme);
            t.Field(QStringLiteral("subject_id"), from.place).Field(QStringLiteral("receiver_id"), to.place).OperDate();
            t.Field(QStringLiteral("doc_num"), LkStr(h["number_doc"])).Field(QStringLiteral("doc_date"), DocDate(DateOf(h["date_doc"])));
            QString u;
            if (!Return) {
                t.Field(QStringLiteral("turnover_type"), turnover).Field(QStringLiteral("source"), source);
                t.Field(QStringLiteral("contract_type"), contractType);
                if (!contractNum.isEmpty()) t.Field(QStringLiteral("contract_num"), contractNum);
                // unionLines does not test for a mark without codes, so the test is made here; in
                // the other branch bareLines does it by itself.
                for (const TMark& m : marks)
                    if (m.sgtin.isEmpty() && m.box.isEmpty())
                        throw EMDLP(QStringLiteral("Не найден SGTIN или SSCC в позиции с ID=") + QString::number(ID));
                u = unionLines(marks, true, true);
            } else {
                u = bareLines(marks, ID);
            }
            t.Details();
            return send(from.legal, t.Text(u), oper, WF, true, ids(marks), 0, scheme, QString(), log);
        });
    }

    // Source and ContractType must hold their defaults on entry, because they are replaced only by
    // non-zero values from the contract. An invoice without a contract, or with one that cannot be
    // found, leaves all the arguments alone and raises no error. Callers that require a contract
    // must check that themselves, as 541 does.
    void contract(const TLkRow& H, QString& Source, QString& ContractType, QString& Number, TLkRow* Row = nullptr)
    {
        const int64_t id = LkInt64(H["id_out_orgs_contracts"]);
        if (!id) return;
        const auto rows = LkRows(O.m_db, nullptr,
                                 QStringLiteral("select mdlp_source_type, mdlp_contract_type, id_public1, number_doc, date_doc "
                                                "from out_orgs_contracts where id = :id"),
                                 {{QStringLiteral("id"), Variant(id)}}, 1);
        if (rows.empty()) return;
        // Hands over the whole row, including number_doc and date_doc, for 541. The other callers
        // need just the three texts and pass no pointer.
        if (Row) *Row = rows.front();
        if (LkInt64(rows.front()["mdlp_source_type"]) != 0) Source = QString::number(LkInt64(rows.front()["mdlp_source_type"]));
        if (LkInt64(rows.front()["mdlp_contract_type"]) != 0)
            ContractType = QString::number(LkInt64(rows.front()["mdlp_contract_type"]));
        Number = LkStr(rows.front()["id_public1"]).trimmed();
    }

    // Our incoming side (416, 391, 252, 442, 701In): the storage and its ids.
    TParty ourIn(int64_t Storage, const QString& NoPlace)
    {
        // The counterpart of sender for builders that speak as the receiving side; 251 and the
        // outgoing 701 use it as well, since there too our storage is the subject. The participant
        // id is not tested here, so a builder that needs it checks sys after the call.
        TParty s = Party(O.m_db, Storage);
        if (!s.found) throw EMDLP(QStringLiteral("Не найден склад в накладной"));
        if (s.place.isEmpty()) throw EMDLP(NoPlace);
        return s;
    }

    // The body of a 701: our place and the counterparty's, which is the
    // consignor's (consignee's) place when the invoice names one, else the
    // place of the invoice's organisation.
    QString acceptText(const TLkRow& H, const TParty& Our, const char* ShipColumn, const QString& NoShip,
                       const QString& NoPlace, const QList<TMark>& Marks, int64_t ID)
    {
        QString counter;
        const int64_t ship = LkInt64(H[QString::fromLatin1(ShipColumn)]);
        if (ship) {
            const TParty c = Party(O.m_db, ship);
            if (!c.found) throw EMDLP(NoShip);
            counter = c.place;
        }
        // A consignor or consignee that exists but has no place is not an error yet: the invoice's
        // organisation is tried next. The failure with NoPlace comes only when both have none. An
        // ID that points to no organisation, on the other hand, stops the document at once.
        if (counter.isEmpty()) {
            const TParty c = Party(O.m_db, LkInt64(H["id_orgs"]));
            if (!c.found) throw EMDLP(QStringLiteral("Не найден поставщик в накладной"));
            counter = c.place;
        }
        if (counter.isEmpty()) throw EMDLP(NoPlace);
        TMdlpDocText t(QStringLiteral("accept"), QStringLiteral("701"));
        t.Field(QStringLiteral("subject_id"), Our.place).Field(QStringLiteral("counterparty_id"), counter).OperDate().Details();
        return t.Text(bareLines(Marks, ID));
    }

    // The counterparty of algorithm 2 steps 3 and 4.
    TParty counterparty(const TLkRow& H, const char* OrgColumn, const char* ShipColumn, bool* SysFromOther = nullptr)
    {
        // Combines the invoice's organisation with its consignor or consignee. The organisation
        // must exist, whereas a shipping party that cannot be found is passed over. Empty ids are
        // not an error here; the builders test place and sys according to their document.
        TParty c = Party(O.m_db, LkInt64(H[QString::fromLatin1(OrgColumn)]));
        if (!c.found) throw EMDLP(QStringLiteral("Не найден поставщик в накладной"));
        if (SysFromOther) *SysFromOther = c.sysFromParent;
        const int64_t ship = LkInt64(H[QString::fromLatin1(ShipColumn)]);
        if (ship) {
            const TParty s = Party(O.m_db, ship);
            if (s.found) {
                // The two ids follow opposite rules. The shipping party's participant id only
                // fills a gap, together with the SSCC flag that belongs to it, while its place
                // replaces the organisation's whenever it has one. With organisation sys S1 and
                // place P1, and consignor S2 and P2, the result is S1 with P2.
                if (c.sys.isEmpty() && !s.sys.isEmpty()) {
                    c.sys = s.sys;
                    c.ssccAdv = s.ssccAdv;
                    if (SysFromOther) *SysFromOther = true;
                }
                if (!s.place.isEmpty()) c.place = s.place;
            }
        }
        return c;
    }
};

TMdlpOutDocs::TMdlpOutDocs(MdlpClient& Client, TFbDatabase* DB, const TMdlpOutSettings& Settings)
    : m_client(Client), m_db(DB), m_settings(Settings)
{
}

// The settings are read from the database once, at construction. An object kept for a long time
// goes on with the old values, so make a new one after the settings have changed.
TMdlpOutDocs::TMdlpOutDocs(MdlpClient& Client, TFbDatabase* DB)
    : TMdlpOutDocs(Client, DB, TMdlpOutSettings::FromDatabase(DB))
{
}

QString TMdlpOutDocs::Outcome416(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                                 int CheckOwner, int& BadOwnerC, TDateTime OPER_DT, TWaitHandle* WF)
{
    // Cleared before anything can throw, so the caller does not find an old count after an early
    // failure.
    BadOwnerC = 0;
    Impl x(*this);
    return x.run(QStringLiteral("416"), false, IsInvoiceID, ID, QStringLiteral("Ошибка (OutCome416): "),
                 QStringLiteral("MDLPOutcome416"), [&](TLogFile* log) {
        TSelect s{false, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN};
        // The code fields are not a condition here, so a pack that names its box is taken as well;
        // the other filters still apply. Such a pack goes into the document by its SGTIN.
        s.Base = TSelect::Any;
        s.MissingMark = QStringLiteral("Не найденa в марках запись с ID = ");
        QList<TMark> marks = SelectMarks(m_db, s);
        const TLkRow h = Header(m_db, false, marks.first().invoice,
                                QStringLiteral("Не найдена шапка накладных с ID = ") + QString::number(marks.first().invoice) +
                                    QStringLiteral(" в запросе"));
        if (TDocReasons(m_db).IsReturnOrTransfer(LkInt64(h["id_doc_reasons"])))
            throw EMDLP(QStringLiteral("Невозможно послать запрос на обратный акцепт, поскольку это товар накладной "
                                       "возврата или переброса"));
        const TDateTime docDate = FirstDate(h["date_doc_orgs"], h["date_doc"]);
        const TDateTime oper = OperDate(h, true, m_settings.OperDTNowIn, OPER_DT, [&x] { return x.now(); });
        const QString number = FirstNonEmpty(h["number_doc_orgs"], h["number_doc"]);
        const QString lead = QStringLiteral("Невозможно послать запрос на обратный акцепт, поскольку ");
        const TParty our = x.ourIn(LkInt64(h["id_storage"]), lead + QStringLiteral("не найден ID НАШЕГО адреса"));
        const TParty sup = x.counterparty(h, "id_orgs", "id_orgs_consignor");
        if (sup.place.isEmpty())
            throw EMDLP(lead + QStringLiteral("не найден ID адреса для нашего контрагента в системе МДЛП"));
        // The owner check removes marks that the registry assigns to someone other than the
        // supplier; the rest are still sent. Of 5 marks with 2 of foreign owners, BadOwnerC
        // becomes 2 and a document with 3 marks goes out. With CheckOwner at 0 all marks are kept
        // and the registry is not asked.
        if (CheckOwner != 0) {
            QStringList list;
            for (const TMark& m : marks)
                if (!m.sgtin.isEmpty()) list << m.sgtin;
            QHash<QString, QString> owners;
            if (!list.isEmpty()) {
                TClientDataSet res, failed;
                QString data;
                GetSGTINSByListPublic(m_client, m_db, our.legal, list, &res, &failed, data, WF);
                // A stopped request may have brought just a part of the list. Without this test
                // the marks not answered yet would look as if the registry did not know them, and
                // they would be dropped from the document.
                if (WF && WF->Stopped()) throw EAbort(QStringLiteral("Операция остановлена пользователем"));
                for (res.First(); !res.Eof(); res.Next())
                    owners.insert(res.FieldByName(QStringLiteral("SGTIN"))->AsString(),
                                  res.FieldByName(QStringLiteral("MDLP_ID"))->AsString());
            }
            int bad = 0, withSgtin = 0;
            for (TMark& m : marks) {
                // Boxes are not looked up, so they are not counted as bad and stay in the
                // document.
                if (m.sgtin.isEmpty()) continue;
                ++withSgtin;
                const auto it = owners.constFind(m.sgtin);
                // The registry's owner field is compared with both the supplier's participant id
                // and its place, and either match will do, without regard to case. The tests for
                // empty ids matter: otherwise an empty owner would equal an empty id and pass.
                const bool ok = it != owners.constEnd() &&
                                ((!sup.sys.isEmpty() && it->compare(sup.sys, Qt::CaseInsensitive) == 0) ||
                                 (!sup.place.isEmpty() && it->compare(sup.place, Qt::CaseInsensitive) == 0));
                if (ok) continue;
                m.badOwner = true;
                ++bad;
                if (log)
                    log->AddStr(QStringLiteral("Пропуск: ") + m.sgtin + QStringLiteral(" : принадлежит ") +
                                (it != owners.constEnd() ? *it : QStringLiteral("(не найден в реестре)")));
            }
            // Set before the throw below, so the caller can show the count in that case too. The
            // throw needs all marks to be bad SGTINs; a single box in the selection prevents it,
            // and the document then goes out with what is left.
            BadOwnerC = bad;
            if (bad > 0 && bad == marks.size())
                throw EMDLPExceptionCheckOwner(QStringLiteral("Нет марок, принадлежащих поставщику, документ не отправлен"));
            Q_UNUSED(withSgtin);
        }
        QList<TMark> kept;
        for (const TMark& m : marks)
            if (!m.badOwner) kept << m;
        if (kept.isEmpty()) throw EMDLP(NotFoundText(IsInvoiceID, ID));
        QString u;
        // An estimate that saves repeated growth of the string on large invoices. It does not
        // limit the length, so longer entries do no harm.
        u.reserve(kept.size() * 130);
        // Cost and VAT are the same for the marks of a row: made once per price and rate.
        QHash<QPair<double, int>, QPair<QString, QString>> money;
        // Returns a reference into the hash, and a later insert may move the entries. That is fine
        // as long as the loop finishes with cv before it asks for the next mark; do not keep the
        // reference across iterations.
        const auto moneyOf = [&money](const TMark& m) -> const QPair<QString, QString>& {
            auto it = money.find({m.price, m.nds});
            if (it == money.end()) it = money.insert({m.price, m.nds}, {MdlpCost(m.price), MdlpVat(m.price, m.nds)});
            return *it;
        };
        const QLatin1String unionOpen("\t\t\t<union>\r\n"), unionClose("\t\t\t</union>\r\n"), tabs4("\t\t\t\t"),
            crlf("\r\n");
        for (const TMark& m : kept) {
            const QPair<QString, QString>& cv = moneyOf(m);
            u += unionOpen;
            u += tabs4;
            if (!m.sgtin.isEmpty()) {
                MdlpAppendElement(u, QLatin1String("sgtin"), m.sgtin);
            } else {
                u += QLatin1String("<sscc_detail>");
                MdlpAppendElement(u, QLatin1String("sscc"), m.box);
                // Some suppliers want the contents of a box described as well. Then GTIN, which
                // must be exactly 14 digits, and series become obligatory, and a missing one stops
                // the whole document. The cost is written twice on purpose, in the detail and
                // again after the box like that of other marks.
                if (sup.ssccAdv) {
                    if (m.gtin.isEmpty()) throw EMDLP(QStringLiteral("Не указан GTIN для SSCC"));
                    if (!AllDigits(m.gtin))
                        throw EMDLP(QStringLiteral("Указанный GTIN для SSCC имеет неверный формат (не все символы являются "
                                                   "цифрами)"));
                    if (m.gtin.size() != 14)
                        throw EMDLP(QStringLiteral("Указанный GTIN для SSCC имеет неверную длину (") +
                                    QString::number(m.gtin.size()) + QLatin1Char(')'));
                    if (m.seria.isEmpty()) throw EMDLP(QStringLiteral("Не указана серия для SSCC"));
                    u += QLatin1String("<detail>");
                    MdlpAppendElement(u, QLatin1String("gtin"), m.gtin);
                    MdlpAppendElement(u, QLatin1String("series_number"), m.seria);
                    MdlpAppendElement(u, QLatin1String("cost"), cv.first);
                    MdlpAppendElement(u, QLatin1String("vat_value"), cv.second);
                    u += QLatin1String("</detail>");
                }
                u += QLatin1String("</sscc_detail>");
            }
            u += crlf;
            u += tabs4;
            MdlpAppendElement(u, QLatin1String("cost"), cv.first);
            u += crlf;
            u += tabs4;
            MdlpAppendElement(u, QLatin1String("vat_value"), cv.second);
            u += crlf;
            u += unionClose;
        }
        TMdlpDocText t(QStringLiteral("receive_order"), QStringLiteral("416"));
        t.Field(QStringLiteral("subject_id"), our.place).Field(QStringLiteral("shipper_id"), sup.place).OperDate();
        t.Field(QStringLiteral("doc_num"), number).Field(QStringLiteral("doc_date"), DocDate(docDate));
        t.Field(QStringLiteral("receive_type"), QStringLiteral("1"));
        // Written through Line to keep eight spaces of indentation where Field would put two tabs;
        // the element itself is the same.
        t.Line(QStringLiteral("        ") + MdlpElement(QStringLiteral("source"), QStringLiteral("1")));
        t.Field(QStringLiteral("contract_type"), QStringLiteral("1")).Details();
        // The records get the kept marks and not the selected ones, so marks dropped by the owner
        // check keep their status and can be sent later.
        return x.send(our.legal, t.Text(u), oper, WF, false, Impl::ids(kept), 1, QStringLiteral("416"), QString(), log);
    });
}

QString TMdlpOutDocs::Outcome391(int64_t ID, bool IsInvoiceID, const QString& WithdrawalReason, bool OnlyIsMarked,
                                 bool OnlyNew, bool OnlyGoodSGTIN, TDateTime OPER_DT, TWaitHandle* WF)
{
    Impl x(*this);
    return x.run(QStringLiteral("391"), false, IsInvoiceID, ID, QStringLiteral("Ошибка (OutCome391): "), QString(),
                 [&](TLogFile* log) {
        TSelect s{false, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN};
        s.Base = TSelect::Any;
        s.MissingMark = QStringLiteral("Не найденa в марках запись с ID=");
        // This document lists single packs only, so boxes are filtered out here and bareLines
        // never gets to its sscc branch.
        s.Extra = [](const TMark& m) { return !m.sgtin.isEmpty(); };
        QList<TMark> marks = SelectMarks(m_db, s);
        QString reason = WithdrawalReason.trimmed();
        // A reason given by the caller goes with reason_return 1. When it is empty, the reason is
        // derived from the outgoing invoices in the block below and the value becomes 2.
        QString reasonReturn = QStringLiteral("1");
        if (reason.isEmpty()) {
            for (const TMark& m : marks) {
                // Follows the incoming row to the outgoing rows it is joined with and takes the
                // reason of withdrawal from their invoices' document reasons. The first mark that
                // gives a non-empty answer decides for the whole document, because the text has
                // room for one reason.
                const QString r = LkStr(LkValue(
                    m_db, nullptr,
                    QStringLiteral("select max(d.mdlp_withdrawal_reason) from in_invoices_rows_join j join out_invoices_rows o "
                                   "on o.id = j.id_out_invoices_rows join out_invoices oi on oi.id = o.id_out_invoices join "
                                   "doc_reasons d on d.id = oi.id_doc_reasons where j.id_in_invoices_rows = :r"),
                    {{QStringLiteral("r"), Variant(m.row)}})).trimmed();
                if (reason.isEmpty()) reason = r;
                reasonReturn = QStringLiteral("2");
            }
            if (reason.isEmpty())
                throw EMDLP(QStringLiteral("Не найдено данных по \"причине вывода из оборота\" в расходных накладных. "
                                           "См.справочник оснований, поле \"Причина вывода из оборота\""));
        }
        const TLkRow h = Header(m_db, false, marks.first().invoice,
                                QStringLiteral("Не найдена шапка накладных с ID = ") + QString::number(marks.first().invoice) +
                                    QStringLiteral(" в запросе"));
        const TDateTime oper = OperDate(h, true, m_settings.OperDTNowIn, OPER_DT, [&x] { return x.now(); });
        const TParty our = x.ourIn(LkInt64(h["id_storage"]), QStringLiteral("Невозможно послать запрос на обратный акцепт, "
                                                                             "поскольку не найден ID НАШЕГО адреса"));
        TMdlpDocText t(QStringLiteral("return_to_circulation"), QStringLiteral("391"));
        t.Field(QStringLiteral("subject_id"), our.place).OperDate().Field(QStringLiteral("withdrawal_reason"), reason);
        t.Field(QStringLiteral("doc_date"), DocDate(DateOf(h["date_doc"]))).Field(QStringLiteral("doc_num"), LkStr(h["number_doc"]));
        t.Field(QStringLiteral("reason_return"), reasonReturn).Details();
        return x.send(our.legal, t.Text(Impl::bareLines(marks, ID)), oper, WF, false, Impl::ids(marks), 1,
                      QStringLiteral("391"), QString(), log);
    });
}

namespace {
// Spaces, tabs, line breaks and other characters up to the space count as blank, and so does an
// empty string. A no-break space has a higher code and counts as text. The reason itself is not
// changed: it goes into the document as it was typed.
bool BlankReason(const QString& Reason)
{
    for (const QChar c : Reason)
        if (c > QLatin1Char(' ')) return false;
    return true;
}
}  // namespace

QString TMdlpOutDocs::Outcome252(int64_t ID, const QString& Reason, TDateTime OPER_DT, TWaitHandle* WF)
{
    Impl x(*this);
    return x.run(QStringLiteral("252"), false, false, ID, QStringLiteral("Ошибка (MDLPOutCome252): "), QString(),
                 [&](TLogFile* log) {
        if (BlankReason(Reason)) throw EMDLP(QStringLiteral("Не указано основание отказа"));
        // A refusal is made for one mark: the third value says that ID is not an invoice, and the
        // filters are off. Marks lying in a box are allowed too, and for goods outside MDLP the
        // user gets the "not found" text in place of the error about goods.
        TSelect s{false, ID, false, false, false, false};
        s.SkipInBox = false;
        s.GoodsError = false;
        const QList<TMark> marks = SelectMarks(m_db, s);
        const TLkRow h = Header(m_db, false, marks.first().invoice);
        if (TDocReasons(m_db).IsReturnOrTransfer(LkInt64(h["id_doc_reasons"])))
            throw EMDLP(QStringLiteral("Невозможно послать запрос на отмену, поскольку это товар накладной возврата или "
                                       "переброса"));
        // The date settings and the invoice's dates are not consulted here: a refusal happens now
        // unless the caller names another time.
        const TDateTime oper = OPER_DT != 0 ? OPER_DT : x.now();
        const QString lead = QStringLiteral("Невозможно послать запрос на отмену, поскольку ");
        const TParty our = x.ourIn(LkInt64(h["id_storage"]), lead + QStringLiteral("не найден ID НАШЕГО адреса"));
        if (our.sys.isEmpty()) throw EMDLP(lead + QStringLiteral("не найден ID НАШЕЙ организации"));
        const TParty sup = x.counterparty(h, "id_orgs", "id_orgs_consignor");
        if (sup.place.isEmpty())
            throw EMDLP(lead + QStringLiteral("не найден ID адреса для нашего контрагента в системе МДЛП"));
        if (sup.sys.isEmpty()) throw EMDLP(lead + QStringLiteral("не найден ID нашего контрагента в системе МДЛП"));
        TMdlpDocText t(QStringLiteral("refusal_receiver"), QStringLiteral("252"));
        t.Field(QStringLiteral("subject_id"), our.place).OperDate().Field(QStringLiteral("shipper_id"), sup.place);
        t.Field(QStringLiteral("reason"), Reason).Details();
        // The reason is passed a second time as the text of the operation, so it is stored with
        // the exchange records as well as sent in the document.
        return x.send(our.legal, t.Text(Impl::bareLines(marks, ID)), oper, WF, false, Impl::ids(marks), -1,
                      QStringLiteral("252"), Reason, log);
    });
}

QString TMdlpOutDocs::Outcome251(int64_t ID, const QString& Reason, TDateTime OPER_DT, TWaitHandle* WF)
{
    // The mirror of 252 for goods we shipped: the outgoing tables are read, the other party is the
    // buyer with its consignee, and the text names a receiver_id where 252 names a shipper_id.
    // Rules changed in one of them usually belong in the other too.
    Impl x(*this);
    return x.run(QStringLiteral("251"), true, false, ID, QStringLiteral("Ошибка (OutCome251): "), QString(),
                 [&](TLogFile* log) {
        if (BlankReason(Reason)) throw EMDLP(QStringLiteral("Не указано основание отказа"));
        TSelect s{true, ID, false, false, false, false};
        s.WithBoxes();
        s.GoodsError = false;
        const QList<TMark> marks = SelectMarks(m_db, s);
        const TLkRow h = Header(m_db, true, marks.first().invoice);
        if (TDocReasons(m_db).IsReturnOrTransfer(LkInt64(h["id_doc_reasons"])))
            throw EMDLP(QStringLiteral("Невозможно послать запрос на отмену, поскольку это товар накладной переброса"));
        const QString lead = QStringLiteral("Невозможно послать запрос на отмену, поскольку ");
        const TParty our = x.ourIn(LkInt64(h["id_storage"]), lead + QStringLiteral("не найден ID НАШЕГО адреса"));
        if (our.sys.isEmpty()) throw EMDLP(lead + QStringLiteral("не найден ID НАШЕЙ организации"));
        const TParty buyer = x.counterparty(h, "id_orgs", "id_orgs_consignee");
        if (buyer.place.isEmpty())
            throw EMDLP(lead + QStringLiteral("не найден ID адреса для нашего контрагента в системе МДЛП"));
        if (buyer.sys.isEmpty()) throw EMDLP(lead + QStringLiteral("не найден ID нашего контрагента в системе МДЛП"));
        const TDateTime oper = OPER_DT != 0 ? OPER_DT : x.now();
        TMdlpDocText t(QStringLiteral("refusal_sender"), QStringLiteral("251"));
        t.Field(QStringLiteral("subject_id"), our.place).OperDate().Field(QStringLiteral("receiver_id"), buyer.place);
        t.Field(QStringLiteral("reason"), Reason).Details();
        return x.send(our.legal, t.Text(Impl::bareLines(marks, ID)), oper, WF, true, Impl::ids(marks), -1,
                      QStringLiteral("251"), Reason, log);
    });
}

QString TMdlpOutDocs::Outcome415(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                                 TDateTime OPER_DT, TWaitHandle* WF)
{
    return Impl(*this).shipment(false, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN, OPER_DT, WF);
}

QString TMdlpOutDocs::Outcome417(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                                 TDateTime OPER_DT, TWaitHandle* WF)
{
    return Impl(*this).shipment(true, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN, OPER_DT, WF);
}

QString TMdlpOutDocs::Outcome441(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                                 TDateTime OPER_DT, TWaitHandle* WF)
{
    Impl x(*this);
    return x.run(QStringLiteral("441"), true, IsInvoiceID, ID, QStringLiteral("Ошибка (OutCome441): "), QString(),
                 [&](TLogFile* log) {
        TSelect s{true, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN};
        s.WithBoxes();
        const QList<TMark> marks = SelectMarks(m_db, s);
        const TLkRow h = Header(m_db, true, marks.first().invoice);
        QString source, contractType = QStringLiteral("1"), number;
        x.contract(h, source, contractType, number);
        const TParty from = x.sender(LkInt64(h["id_storage"]), QStringLiteral("Невозможно послать запрос на отправку, поскольку "),
                                     false);
        if (LkInt64(h["id_orgs"]) == 0) throw EMDLP(QStringLiteral("Не указан получатель в накладной"));
        const TParty buyer = Party(m_db, LkInt64(h["id_orgs"]));
        if (!buyer.found) throw EMDLP(QStringLiteral("Не найден получатель в накладной"));
        const int64_t consigneeId = LkInt64(h["id_orgs_consignee"]);
        // When the invoice names a consignee, it is the consignee that must be marked as not
        // registered, and the buyer's mark is not looked at. A party marked as unregistered yet
        // having a place contradicts itself, so it is refused rather than guessed at. A registered
        // receiver belongs to 415.
        if (consigneeId) {
            const TParty c = Party(m_db, consigneeId);
            if (!c.found) throw EMDLP(QStringLiteral("Не найден грузополучатель в накладной"));
            if (c.notreg && !c.place.isEmpty())
                throw EMDLP(QStringLiteral("Грузополучатель отмечен как незарегистрированный, но имеет storage_id"));
            if (!c.notreg) throw EMDLP(QStringLiteral("Адрес покупателя не указан как не зарегистрированный в МДЛП"));
        } else {
            if (buyer.notreg && !buyer.place.isEmpty())
                throw EMDLP(QStringLiteral("Грузополучатель отмечен как незарегистрированный в МДЛП, но имеет storage_id"));
            if (!buyer.notreg) throw EMDLP(QStringLiteral("Адрес покупателя не указан как не зарегистрированный в МДЛП"));
        }
        // The receiver is named by participant id when the buyer has one. INN and KPP are needed
        // only without it, so they are tested only then.
        if (buyer.sys.isEmpty()) Impl::checkInnKpp(buyer);
        const TDateTime oper = OperDate(h, false, m_settings.OperDTNowOut, OPER_DT, [&x] { return x.now(); });
        TMdlpDocText t(QStringLiteral("move_unregistered_order"), QStringLiteral("441"));
        t.Field(QStringLiteral("subject_id"), from.place).OperDate().Open(QStringLiteral("receiver_info"));
        if (!buyer.sys.isEmpty())
            t.Field(QStringLiteral("receiver_id"), buyer.sys, 3);
        else
            t.Open(QStringLiteral("receiver_inn"), 3).Line(Impl::innBlock(buyer, 4).chopped(2)).Close(QStringLiteral("receiver_inn"), 3);
        t.Close(QStringLiteral("receiver_info")).Field(QStringLiteral("contract_type"), contractType);
        t.Field(QStringLiteral("doc_num"), LkStr(h["number_doc"])).Field(QStringLiteral("doc_date"), DocDate(DateOf(h["date_doc"])));
        t.Details();
        return x.send(from.legal, t.Text(Impl::unionLines(marks, true, true)), oper, WF, true, Impl::ids(marks), -1,
                      QStringLiteral("441"), QString(), log);
    });
}

QString TMdlpOutDocs::Outcome442(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                                 TDateTime OPER_DT, TWaitHandle* WF)
{
    Impl x(*this);
    return x.run(QStringLiteral("442"), false, IsInvoiceID, ID, QStringLiteral("Ошибка (MDLPOutcome442): "), QString(),
                 [&](TLogFile* log) {
        TSelect s{false, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN};
        const QList<TMark> marks = SelectMarks(m_db, s);
        const TLkRow h = Header(m_db, false, marks.first().invoice);
        const TDateTime oper = OperDate(h, true, m_settings.OperDTNowIn, OPER_DT, [&x] { return x.now(); });
        const TParty our = x.ourIn(LkInt64(h["id_storage"]), QStringLiteral("Не найден ID НАШЕГО адреса"));
        // ourIn has made sure of the place alone; this document is refused without the participant
        // ids of both sides as well, although the text below names the places only.
        if (our.sys.isEmpty()) throw EMDLP(QStringLiteral("Не найден ID НАШЕЙ организации"));
        const TParty sup = x.counterparty(h, "id_orgs", "id_orgs_consignor");
        if (sup.place.isEmpty()) throw EMDLP(QStringLiteral("Не найден ID адреса для нашего контрагента в системе МДЛП"));
        if (sup.sys.isEmpty()) throw EMDLP(QStringLiteral("Не найден ID нашего контрагента в системе МДЛП"));
        TMdlpDocText t(QStringLiteral("receive_unregistered_order"), QStringLiteral("442"));
        t.Field(QStringLiteral("subject_id"), our.place).Field(QStringLiteral("shipper_id"), sup.place).OperDate();
        t.Field(QStringLiteral("doc_num"), FirstNonEmpty(h["number_doc_orgs"], h["number_doc"]));
        t.Field(QStringLiteral("doc_date"), DocDate(FirstDate(h["date_doc_orgs"], h["date_doc"]))).Details();
        return x.send(our.legal, t.Text(Impl::bareLines(marks, ID)), oper, WF, false, Impl::ids(marks), -1,
                      QStringLiteral("442"), QString(), log);
    });
}

QString TMdlpOutDocs::Outcome552(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                                 TDateTime OPER_DT, TWaitHandle* WF)
{
    Impl x(*this);
    return x.run(QStringLiteral("552"), true, IsInvoiceID, ID, QStringLiteral("Ошибка (OutCome552): "), QString(),
                 [&](TLogFile*) {
        TSelect s{true, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN};
        s.WithBoxes();
        const QList<TMark> marks = SelectMarks(m_db, s);
        const TLkRow h = Header(m_db, true, marks.first().invoice);
        const int64_t reason = LkInt64(h["id_doc_reasons"]);
        // A missing reason, a null type and a stored 0 all come out as 0 and are refused in the
        // next step, so the document does not leave with an empty withdrawal type.
        const int type = int(LkInt64(LkValue(m_db, nullptr,
                                             QStringLiteral("select mdlp_withdrawal_type from doc_reasons where id = :id"),
                                             {{QStringLiteral("id"), Variant(reason)}})));
        if (type == 0) throw EMDLP(QStringLiteral("Не указан тип списания для основания: ") + QString::number(reason));
        const TDateTime oper = OperDate(h, false, m_settings.OperDTNowOut, OPER_DT, [&x] { return x.now(); });
        const TParty from = x.sender(LkInt64(h["id_storage"]),
                                     QStringLiteral("Невозможно послать запрос на списание, поскольку "), true);
        // Send552 takes packs and boxes as two lists, so the selection is divided here; a mark
        // with both codes goes in as a pack. markIds keeps the order of the selection and needs no
        // match by position with the other two.
        QStringList sgtins, ssccs;
        QList<int64_t> markIds;
        for (const TMark& m : marks) {
            if (m.sgtin.isEmpty()) {
                if (m.box.isEmpty())
                    throw Exception(QStringLiteral("Не найден SGTIN или SSCC в позиции с ID=") + QString::number(ID));
                ssccs << m.box;
            } else {
                sgtins << m.sgtin;
            }
            markIds << m.id;
        }
        // Calls the public method, which builds the text and sends it, while the lock of this
        // builder is still held.
        return Send552(from.legal, sgtins, ssccs, markIds, true, DateOf(h["date_doc"]), LkStr(h["number_doc"]),
                       QString::number(type), from.place, oper, WF);
    });
}

// Takes ready lists and so works without an invoice; Outcome552 is one of its users. It takes no
// lock and reads nothing from the database about the marks: the caller answers for ArrMarks being
// the records of the codes in the two lists.
QString TMdlpOutDocs::Send552(int64_t ID_ORG, const QStringList& ArrSGTIN, const QStringList& ArrSSCC,
                              const QList<int64_t>& ArrMarks, bool IsOut, TDateTime DateDoc, const QString& NumberDoc,
                              const QString& WithdrawalType, const QString& SenderStorageID, TDateTime OPER_DT,
                              TWaitHandle* WF)
{
    Impl x(*this);
    try {
        if (ArrSGTIN.isEmpty() && ArrSSCC.isEmpty()) throw Exception(QStringLiteral("Список марок пуст"));
        TMdlpDocText t(QStringLiteral("withdrawal"), QStringLiteral("552"));
        t.Field(QStringLiteral("subject_id"), SenderStorageID).OperDate().Field(QStringLiteral("doc_num"), NumberDoc);
        t.Field(QStringLiteral("doc_date"), DocDate(DateDoc)).Field(QStringLiteral("withdrawal_type"), WithdrawalType);
        t.Details();
        QString u;
        for (const QString& s : ArrSGTIN) u += MdlpTabs(4) + MdlpElement(QStringLiteral("sgtin"), s) + kMdlpOutDocsCRLF;
        for (const QString& s : ArrSSCC) u += MdlpTabs(4) + MdlpElement(QStringLiteral("sscc"), s) + kMdlpOutDocsCRLF;
        return x.send(ID_ORG, t.Text(u), OPER_DT != 0 ? OPER_DT : x.now(), WF, IsOut, ArrMarks, -1,
                      QStringLiteral("552"), QString(), nullptr);
    } catch (const Exception& e) {
        RaiseWithPrefix(e, QStringLiteral("Ошибка (OutCome552): "));
    }
}

namespace {
// Makes a text that names our place and lists packs by SGTIN, without prices, document number or
// reason. An empty list is refused, because the document would say nothing. The lines of the packs
// are also handed back through Union.
QString notOnBalance(const QStringList& ArrSGTIN, const QString& SenderStorageID, QString& Union)
{
    if (ArrSGTIN.isEmpty()) throw Exception(QStringLiteral("Список марок пуст"));
    TMdlpDocText t(QStringLiteral("not_on_balance"), QStringLiteral("705"));
    t.Field(QStringLiteral("subject_id"), SenderStorageID).OperDate().Details();
    Union.clear();
    for (const QString& s : ArrSGTIN) Union += MdlpTabs(4) + MdlpElement(QStringLiteral("sgtin"), s) + kMdlpOutDocsCRLF;
    return t.Text(Union);
}
}  // namespace

QString TMdlpOutDocs::Send705(int64_t ID_ORG, const QStringList& ArrSGTIN, const QList<int64_t>& ArrMarks, bool IsOut,
                              const QString& SenderStorageID, TDateTime OPER_DT, TWaitHandle* WF)
{
    // Like Send552 this is the bare send for lists the caller has prepared, without a lock. An
    // operation date of 0 means now; the settings for dates play no part.
    Impl x(*this);
    try {
        QString u;
        const QString text = notOnBalance(ArrSGTIN, SenderStorageID, u);
        return x.send(ID_ORG, text, OPER_DT != 0 ? OPER_DT : x.now(), WF, IsOut, ArrMarks, -1, QStringLiteral("705"),
                      QString(), nullptr);
    } catch (const Exception& e) {
        RaiseWithPrefix(e, QStringLiteral("Ошибка (OutCome705): "));
    }
}

QString TMdlpOutDocs::Send511(int64_t ID_ORG, const QStringList& ArrSGTIN, const QList<int64_t>& ArrMarks, bool IsOut,
                              const QString& SenderStorageID, TDateTime OPER_DT, TWaitHandle* WF)
{
    Impl x(*this);
    try {
        QString u;
        const QString text = notOnBalance(ArrSGTIN, SenderStorageID, u);
        return x.send(ID_ORG, text, OPER_DT != 0 ? OPER_DT : x.now(), WF, IsOut, ArrMarks, -1, QStringLiteral("511"),
                      QString(), nullptr);
    } catch (const Exception& e) {
        RaiseWithPrefix(e, QStringLiteral("Ошибка (OutCome511): "));
    }
}

QString TMdlpOutDocs::Outcome512(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                                 TDateTime OPER_DT, TWaitHandle* WF)
{
    Impl x(*this);
    return x.run(QStringLiteral("512"), true, IsInvoiceID, ID, QStringLiteral("Ошибка (OutCome512): "), QString(),
                 [&](TLogFile* log) {
        TSelect s{true, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN};
        s.WithBoxes();
        const QList<TMark> marks = SelectMarks(m_db, s);
        const TLkRow h = Header(m_db, true, marks.first().invoice);
        const TParty from = x.sender(LkInt64(h["id_storage"]),
                                     QStringLiteral("Невозможно послать запрос на списание, поскольку "), true);
        const TDateTime oper = OperDate(h, false, m_settings.OperDTNowOut, OPER_DT, [&x] { return x.now(); });
        TMdlpDocText t(QStringLiteral("withdrawal_without_kkt"), QStringLiteral("512"));
        t.Field(QStringLiteral("subject_id"), from.place).OperDate().Open(QStringLiteral("sales"));
        // Here the marks lie one level deeper than usual: sales holds a single union with the
        // number and date of the invoice, and the marks follow in it as detail elements. Details()
        // cannot make that shape, so the elements are opened one by one.
        t.Open(QStringLiteral("union"), 3).Field(QStringLiteral("doc_number"), LkStr(h["number_doc"]), 4);
        t.Field(QStringLiteral("doc_date"), DocDate(DateOf(h["date_doc"])), 4);
        QString u;
        for (const TMark& m : marks) {
            if (m.sgtin.isEmpty() && m.box.isEmpty())
                throw EMDLP(QStringLiteral("Не найден SGTIN или SSCC в позиции с ID=") + QString::number(ID));
            // The elements of a detail are written in a fixed order: code, cost, VAT, then the
            // sold part if there is one. Keep the order when adding a field.
            u += MdlpTabs(4) + QStringLiteral("<detail>") +
                 (m.sgtin.isEmpty() ? MdlpElement(QStringLiteral("sscc"), m.box) : MdlpElement(QStringLiteral("sgtin"), m.sgtin)) +
                 MdlpElement(QStringLiteral("cost"), MdlpCost(m.price)) +
                 MdlpElement(QStringLiteral("vat_value"), MdlpVat(m.price, m.nds));
            const QString part = Impl::soldPart(m);
            if (!part.isEmpty()) u += MdlpElement(QStringLiteral("sold_part"), part);
            u += QStringLiteral("</detail>") + kMdlpOutDocsCRLF;
        }
        // Writes the placeholder by hand and closes the union opened above at depth 3. The lines
        // of the marks end in CR LF, so the closing tag starts on a line of its own after the
        // replacement. It must go through Line, as Field would escape the brace.
        t.Line(QStringLiteral("{UNION}") + MdlpTabs(3) + QStringLiteral("</union>")).Close(QStringLiteral("sales"));
        return x.send(from.legal, t.Text(u), oper, WF, true, Impl::ids(marks), -1, QStringLiteral("512"), QString(), log);
    });
}

QString TMdlpOutDocs::Outcome541(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                                 TDateTime OPER_DT, TWaitHandle* WF)
{
    Impl x(*this);
    return x.run(QStringLiteral("541"), true, IsInvoiceID, ID, QStringLiteral("Ошибка (OutCome541): "), QString(),
                 [&](TLogFile* log) {
        TSelect s{true, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN};
        s.WithBoxes();
        const QList<TMark> marks = SelectMarks(m_db, s);
        const int64_t invoice = marks.first().invoice;
        const TLkRow h = Header(m_db, true, invoice);
        // Reads an additional field of the invoice by its exact name. If the field was entered
        // more than once the oldest entry is taken, and a missing one gives an empty text. The
        // names used below are therefore part of the agreement with the users: renaming a field in
        // the directory stops this document.
        const auto adv = [&](const QString& Name) {
            return LkStr(LkValue(m_db, nullptr,
                                 QStringLiteral("select first 1 v.fvalue from out_invoices_adv_values v join "
                                                "out_invoices_adv_names n on n.id = v.id_out_invoices_adv_names where "
                                                "v.id_out_invoices = :d and n.name = :n order by v.id"),
                                 {{QStringLiteral("d"), Variant(invoice)}, {QStringLiteral("n"), Name}}))
                .trimmed();
        };
        const QString actNumber = adv(QStringLiteral("МДЛП: Номер акта"));
        if (actNumber.isEmpty())
            throw EMDLP(QStringLiteral("Не найдено доп.поле \"Номер акта\" в накладной (или оно пусто). Доп.поле должно "
                                       "называться: МДЛП: Номер акта"));
        const QString actDateText = adv(QStringLiteral("МДЛП: Дата акта"));
        if (actDateText.isEmpty())
            throw EMDLP(QStringLiteral("Не найдено доп.поле \"Дата акта\" в накладной (или оно пусто). Доп.поле должно "
                                       "называться: МДЛП: Дата акта"));
        // The field is free text, so it is parsed here, and a result of 0 stands for "not a date".
        // It is tested at once, because DocDate would turn 0 into a date that looks real.
        const TDateTime actDate = StrToDateTimeProtected(actDateText, 0);
        if (actDate == 0)
            throw EMDLP(QStringLiteral("Доп.поле \"Дата акта\" в накладной имеет неверный формат даты. Исправьте тип поля "
                                       "для хранения"));
        const auto reasonRows = LkRows(m_db, nullptr,
                                       QStringLiteral("select mdlp_destruction_type, mdlp_destruction_reason from doc_reasons "
                                                      "where id = :id"),
                                       {{QStringLiteral("id"), h["id_doc_reasons"]}}, 1);
        const QString dType = reasonRows.empty() ? QString() : LkStr(reasonRows.front()["mdlp_destruction_type"]).trimmed();
        const QString dReason = reasonRows.empty() ? QString() : LkStr(reasonRows.front()["mdlp_destruction_reason"]).trimmed();
        // Type 0 counts as not chosen, like an empty one. The reason in dReason is optional:
        // without it the element is left out below.
        if (dType.isEmpty() || dType == QLatin1String("0"))
            throw EMDLP(QStringLiteral("Не указана \"причина (тип) уничтожения\" в справочнике оснований для выбранного "
                                       "основания"));
        const TParty from = x.sender(LkInt64(h["id_storage"]),
                                     QStringLiteral("Невозможно послать запрос на отправку, поскольку "), false);
        if (LkInt64(h["id_orgs"]) == 0) throw EMDLP(QStringLiteral("Не указан получатель в накладной"));
        TParty org = Party(m_db, LkInt64(h["id_orgs"]));
        if (!org.found) throw EMDLP(QStringLiteral("Не найден получатель в накладной"));
        // The goods are destroyed at the consignee's address when it has one, but the INN and KPP
        // stay those of the invoice's organisation.
        if (LkInt64(h["id_orgs_consignee"])) {
            const TParty c = Party(m_db, LkInt64(h["id_orgs_consignee"]));
            if (!c.found) throw EMDLP(QStringLiteral("Не найден грузополучатель в накладной"));
            if (!c.fias.isEmpty()) org.fias = c.fias;
        }
        // The destroyer goes into the document by INN and KPP whether or not
        // it has a participant id.
        Impl::checkInnKpp(org);
        if (org.fias.isEmpty()) throw EMDLP(QStringLiteral("У контрагента не указан адрес ФИАС"));
        TLkRow contract;
        QString src, ct, num;
        // A contract is obligatory here, though contract() itself stays silent when there is none.
        // Its number and date become doc_num and doc_date of the document; the invoice's own
        // number does not appear in it.
        if (LkInt64(h["id_out_orgs_contracts"]) == 0)
            throw EMDLP(QStringLiteral("Не указан контракт в накладной, на основании которого происходит списание"));
        x.contract(h, src, ct, num, &contract);
        const QString contractNumber = LkStr(contract["number_doc"]).trimmed();
        if (contractNumber.isEmpty()) throw EMDLP(QStringLiteral("Не указан или не найден номер договора"));
        const TDateTime contractDate = DateOf(contract["date_doc"]);
        if (contractDate <= 0) throw EMDLP(QStringLiteral("Не указана или не найдена дата договора"));
        const TDateTime oper = OperDate(h, false, m_settings.OperDTNowOut, OPER_DT, [&x] { return x.now(); });
        TMdlpDocText t(QStringLiteral("move_destruction"), QStringLiteral("541"));
        t.Field(QStringLiteral("subject_id"), from.place).OperDate().Open(QStringLiteral("destruction_org"));
        t.Field(QStringLiteral("fias_addr"), org.fias, 3).Line(Impl::innBlock(org, 3).chopped(2));
        t.Close(QStringLiteral("destruction_org")).Field(QStringLiteral("doc_num"), contractNumber);
        t.Field(QStringLiteral("doc_date"), DocDate(contractDate)).Field(QStringLiteral("act_number"), actNumber);
        t.Field(QStringLiteral("act_date"), DocDate(actDate)).Details();
        QString u;
        for (const TMark& m : marks) {
            u += MdlpTabs(3) + QStringLiteral("<detail>") +
                 (m.sgtin.isEmpty() ? MdlpElement(QStringLiteral("sscc"), m.box) : MdlpElement(QStringLiteral("sgtin"), m.sgtin)) +
                 MdlpElement(QStringLiteral("destruction_type"), dType);
            // The operator's schema names the reason "reason_for_destruction".
            if (!dReason.isEmpty()) u += MdlpElement(QStringLiteral("reason_for_destruction"), dReason);
            u += QStringLiteral("</detail>") + kMdlpOutDocsCRLF;
        }
        return x.send(from.legal, t.Text(u), oper, WF, true, Impl::ids(marks), -1, QStringLiteral("541"), QString(), log);
    });
}

QString TMdlpOutDocs::Outcome531(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                                 TDateTime OPER_DT, TWaitHandle* WF)
{
    Impl x(*this);
    return x.run(QStringLiteral("531"), true, IsInvoiceID, ID, QStringLiteral("Ошибка (OutCome531): "), QString(),
                 [&](TLogFile* log) {
        TSelect s{true, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN};
        s.WithBoxes();
        const QList<TMark> marks = SelectMarks(m_db, s);
        const TLkRow h = Header(m_db, true, marks.first().invoice);
        const int64_t reason = LkInt64(h["id_doc_reasons"]);
        // The reason has to carry the mark for this scheme. An unknown or empty reason gives 0 and
        // is refused in the same way.
        if (LkInt64(LkValue(m_db, nullptr, QStringLiteral("select mdlp_rr from doc_reasons where id = :id"),
                            {{QStringLiteral("id"), Variant(reason)}})) != 1)
            throw EMDLP(QStringLiteral("Не указан основание: ") + QString::number(reason) +
                        QStringLiteral(" не помечено как основание для регистраторов выбытия, отправка 531 схемы "
                                       "невозможна"));
        const TDateTime oper = OPER_DT != 0 ? OPER_DT : x.now();
        const TParty from = x.sender(LkInt64(h["id_storage"]),
                                     QStringLiteral("Невозможно послать запрос на списание, поскольку "), true);
        TMdlpDocText t(QStringLiteral("health_care"), QStringLiteral("531"));
        t.Field(QStringLiteral("subject_id"), from.place).OperDate();
        t.Field(QStringLiteral("doc_date"), DocDate(DateOf(h["date_doc"]))).Field(QStringLiteral("doc_num"), LkStr(h["number_doc"]));
        t.Details();
        QString u;
        for (const TMark& m : marks) {
            // The document takes single packs only. One box in the selection stops the whole
            // invoice instead of being left out, so the user learns that something would be
            // missing.
            if (m.sgtin.isEmpty()) throw EMDLP(QStringLiteral("Не найден SGTIN в позиции с ID=") + QString::number(ID));
            u += MdlpTabs(3) + QStringLiteral("<union>") + MdlpElement(QStringLiteral("sgtin"), m.sgtin);
            const QString part = Impl::soldPart(m);
            if (!part.isEmpty()) u += MdlpElement(QStringLiteral("sold_part"), part);
            u += QStringLiteral("</union>") + kMdlpOutDocsCRLF;
        }
        return x.send(from.legal, t.Text(u), oper, WF, true, Impl::ids(marks), -1, QStringLiteral("531"), QString(), log);
    });
}

namespace {
// The newest exchange row of a mark among the given kinds: oper_dt (or
// document_dt) plus a minute; 0 when none.
TDateTime LastIODate(TFbDatabase* DB, bool Out, int64_t Mark, const QString& Kinds, bool OperOnly)
{
    // Kinds is put into the SQL as it stands, so it must be a list of quoted literals such as
    // '601', '612' written in the code, not text from outside.
    const QString side = Side(Out);
    const auto rows = LkRows(DB, nullptr,
                             QStringLiteral("select first 1 oper_dt, document_dt from ") + side +
                                 QStringLiteral("_invoices_marks_io where id_") + side +
                                 QStringLiteral("_invoices_marks = :m and doc_type in (") + Kinds +
                                 QStringLiteral(") order by document_dt desc nulls last, id desc"),
                             {{QStringLiteral("m"), Variant(Mark)}}, 1);
    if (rows.empty()) return 0;
    // Only the newest row is looked at. With OperOnly set, an empty oper_dt in it gives 0 even if
    // an older row has a date; without it document_dt steps in. A date of 10:00 returns 10:01, so
    // our answer follows the document it answers.
    TDateTime d = DateOf(rows.front()["oper_dt"]);
    if (d <= 0 && !OperOnly) d = DateOf(rows.front()["document_dt"]);
    return d > 0 ? d + kMinute : 0;
}
}  // namespace

QString TMdlpOutDocs::Outcome701In(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                                   TDateTime OPER_DT, TWaitHandle* WF)
{
    Impl x(*this);
    return x.run(QStringLiteral("701"), false, IsInvoiceID, ID, QStringLiteral("Ошибка (MDLPOutCome701): "), QString(),
                 [&](TLogFile* log) {
        TSelect s{false, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN};
        // With OnlyNew set, "new" here means status 1 and not an empty status: an acceptance
        // answers a document that has already been exchanged for the mark.
        s.New = TSelect::NewIs1;
        const QList<TMark> marks = SelectMarks(m_db, s);
        const TLkRow h = Header(m_db, false, marks.first().invoice);
        if (TDocReasons(m_db).IsTransfer(LkInt64(h["id_doc_reasons"])))
            throw EMDLP(QStringLiteral("Невозможно послать подтверждение акцепта, поскольку это товар накладной переброса"));
        TDateTime oper = OPER_DT;
        // The date is derived from the exchange rows of the first mark and used for all the marks.
        // The present moment serves when there is no such row or when the setting asks for it.
        if (oper == 0 && !m_settings.OperDTNowIn)
            oper = LastIODate(m_db, false, marks.first().id, QStringLiteral("'601', '612'"), false);
        if (oper == 0) oper = x.now();
        const TParty our = x.ourIn(LkInt64(h["id_storage"]),
                                   QStringLiteral("Невозможно послать подтверждение акцепта, поскольку не найден ID НАШЕГО адреса"));
        const QString text =
            x.acceptText(h, our, "id_orgs_consignor", QStringLiteral("Не найден грузополучатель поставщика в накладной"),
                         QStringLiteral("Невозможно послать подтверждение прямого акцепта, поскольку не найден ID адреса "
                                        "для нашего контрагента в системе МДЛП"),
                         marks, ID);
        return x.send(our.legal, text, oper, WF, false, Impl::ids(marks), 0, QStringLiteral("701"), QString(), log);
    });
}

QString TMdlpOutDocs::Outcome701Out(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                                    bool CheckSGTINStatus, TDateTime OPER_DT, TWaitHandle* WF)
{
    Impl x(*this);
    return x.run(QStringLiteral("701"), true, IsInvoiceID, ID, QStringLiteral("Ошибка (MDLPOutcome701Out): "), QString(),
                 [&](TLogFile* log) {
        TSelect s{true, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN};
        s.WithBoxes();
        s.New = TSelect::NewIs1;
        const QList<TMark> marks = SelectMarks(m_db, s);
        const TLkRow h = Header(m_db, true, marks.first().invoice);
        if (TDocReasons(m_db).IsReturnOrTransfer(LkInt64(h["id_doc_reasons"])))
            throw EMDLP(QStringLiteral("Невозможно послать подтверждение акцепта, поскольку это товар накладной возврата или "
                                       "переброса"));
        TDateTime oper = OPER_DT;
        if (oper == 0 && !m_settings.OperDTNowOut) {
            // Rows of kind 602 are preferred, and 601 or 612 are asked for only when the first
            // search brings no date. Unlike the incoming side, only oper_dt is accepted here, not
            // the document date.
            oper = LastIODate(m_db, true, marks.first().id, QStringLiteral("'602'"), true);
            if (oper == 0) oper = LastIODate(m_db, true, marks.first().id, QStringLiteral("'601', '612'"), true);
        }
        if (oper == 0) oper = x.now();
        const TParty our = x.ourIn(LkInt64(h["id_storage"]),
                                   QStringLiteral("Невозможно послать подтверждение акцепта, поскольку не найден ID НАШЕГО адреса"));
        // The text is made before the optional status check, so a missing place is reported
        // without a long request to the service.
        const QString text =
            x.acceptText(h, our, "id_orgs_consignee", QStringLiteral("Не найден грузополучатель покупателя в накладной"),
                         QStringLiteral("Невозможно послать подтверждение обратного акцепта, поскольку не найден ID адреса "
                                        "для нашего контрагента в системе МДЛП"),
                         marks, ID);
        if (CheckSGTINStatus) {
            // Boxes have no pack status of their own: only SGTINs are looked up.
            QStringList sgtins;
            for (const TMark& m : marks)
                if (!m.sgtin.isEmpty()) sgtins << m.sgtin;
            if (!sgtins.isEmpty()) {
                TClientDataSet res, failed;
                int cnt = 0, cntOut = 0, total = 0;
                GetSGTINByList(m_client, m_db, our.legal, sgtins, false, 0, &res, &failed, cnt, cntOut, total, WF);
                QHash<QString, QPair<QString, QString>> found;
                QHash<QString, QString> errors;
                if (res.Active())
                    for (res.First(); !res.Eof(); res.Next())
                        found.insert(res.FieldByName(QStringLiteral("sgtin"))->AsString(),
                                     {res.FieldByName(QStringLiteral("status"))->AsString(),
                                      res.FieldByName(QStringLiteral("sys_id"))->AsString()});
                if (failed.Active())
                    for (failed.First(); !failed.Eof(); failed.Next())
                        errors.insert(failed.FieldByName(QStringLiteral("sgtin"))->AsString(),
                                      failed.FieldByName(QStringLiteral("error_desc"))->AsString());
                QStringList lines;
                // Each pack gets at most one line, for the first thing found wrong: an error from
                // the service, absence from the answer, a wrong status, then a wrong owner. All
                // packs are gone through before the throw, so the user sees the whole list at
                // once, and one bad pack stops the document.
                for (const QString& g : sgtins) {
                    if (errors.contains(g)) {
                        lines << g + QStringLiteral(": ") + errors.value(g);
                        continue;
                    }
                    if (!found.contains(g)) {
                        lines << g + QStringLiteral(": не найден!");
                        continue;
                    }
                    const auto [status, sys] = found.value(g);
                    if (status != QLatin1String("in_realization")) {
                        lines << g + QStringLiteral(": неверный статус: ") + status + QStringLiteral(": ") +
                                     TMDLPUtils::GetStatusSGTINText(status);
                        continue;
                    }
                    bool numeric = false;
                    const qint64 n = sys.toLongLong(&numeric);
                    // The owner may be given in two forms. A non-zero number is taken for a place
                    // and compared with our.place; anything else, such as an id with letters or
                    // hyphens, is compared with our participant id. The comparison is made on the
                    // text, so leading zeros count.
                    if (numeric && n != 0) {
                        if (sys != our.place)
                            lines << g + QStringLiteral(": неверный SYS_ID: ") + sys + QStringLiteral(": в запросе: ") +
                                         our.place;
                    } else if (sys != our.sys) {
                        lines << g + QStringLiteral(": неверный SYS_ID: ") + sys + QStringLiteral(": в запросе: ") + our.sys;
                    }
                }
                if (!lines.isEmpty())
                    throw EMDLP(QStringLiteral("Ошибки при проверке статусов SGTIN:") + kMdlpOutDocsCRLF + lines.join(kMdlpOutDocsCRLF));
            }
        }
        return x.send(our.legal, text, oper, WF, true, Impl::ids(marks), 1, QStringLiteral("701"), QString(), log);
    });
}

QString TMdlpOutDocs::Outcome702(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                                 bool OnlyHasLast416, TDateTime LAST_DT, int ReceiveType, TDateTime OPER_DT,
                                 TWaitHandle* WF)
{
    Impl x(*this);
    return x.run(QStringLiteral("702"), false, IsInvoiceID, ID, QStringLiteral("Ошибка (OutCome702): "), QString(),
                 [&](TLogFile* log) {
        TSelect s{false, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN};
        s.New = TSelect::NewNotNull;
        s.NoNarcotic = true;
        TFbDatabase* db = m_db;
        // The database pointer and the two parameters are copied into the function, which
        // SelectMarks calls for each mark that passed its other filters. Cheap tests on the mark
        // come first and queries after them.
        s.Extra = [db, OnlyHasLast416, LAST_DT](const TMark& m) {
            // LAST_DT sets a limit in time: marks whose last exchange is at that moment or later
            // are left out. A limit of 0 switches the test off, and a mark without an exchange
            // date passes it.
            if (LAST_DT > 0 && m.ioDt > 0 && m.ioDt >= LAST_DT) return false;
            if (!OnlyHasLast416) return true;
            // With OnlyHasLast416 the mark must have status 2 and its newest exchange row must be
            // a 416, older than LAST_DT when that is given. A later document of another kind
            // therefore takes the mark out, since the 416 is no longer the last word on it.
            if (m.ioNull || m.io != 2) return false;
            const auto rows = LkRows(db, nullptr,
                                     QStringLiteral("select first 1 doc_type, document_dt from in_invoices_marks_io where "
                                                    "id_in_invoices_marks = :m order by id desc"),
                                     {{QStringLiteral("m"), Variant(m.id)}}, 1);
            if (rows.empty() || LkStr(rows.front()["doc_type"]).trimmed() != QLatin1String("416")) return false;
            if (LAST_DT > 0 && !(DateOf(rows.front()["document_dt"]) < LAST_DT)) return false;
            return !Party(db, m.storage).place.isEmpty();
        };
        const QList<TMark> marks = SelectMarks(m_db, s);
        const TLkRow h = Header(m_db, false, marks.first().invoice);
        if (TDocReasons(m_db).IsReturnOrTransfer(LkInt64(h["id_doc_reasons"])))
            throw EMDLP(QStringLiteral("Эта накладная имеет не подходящее основание"));
        const TDateTime oper = OperDate(h, true, m_settings.OperDTNowIn, OPER_DT, [&x] { return x.now(); });
        const TParty our = x.ourIn(LkInt64(h["id_storage"]), QStringLiteral("Не найден ID нашей организации у склада-получателя"));
        if (our.sys.isEmpty()) throw EMDLP(QStringLiteral("Не найден ID организации у склада-получателя"));
        const TParty sup = Party(m_db, LkInt64(h["id_orgs"]));
        if (!sup.found) throw EMDLP(QStringLiteral("Не найден контрагент в накладной"));
        // The supplier's own place comes first and the consignor's is a fallback. This is the
        // reverse of counterparty(), where the consignor's place wins, so the two must not be
        // exchanged.
        QString shipper = sup.place;
        if (shipper.isEmpty() && LkInt64(h["id_orgs_consignor"])) shipper = Party(m_db, LkInt64(h["id_orgs_consignor"])).place;
        if (shipper.isEmpty()) throw EMDLP(QStringLiteral("Не найден ID адреса для склада-отправителя в системе МДЛП"));
        TMdlpDocText t(QStringLiteral("posting"), QStringLiteral("702"));
        t.Field(QStringLiteral("subject_id"), our.place).Field(QStringLiteral("shipper_id"), shipper).OperDate();
        t.Field(QStringLiteral("doc_num"), FirstNonEmpty(h["number_doc_orgs"], h["number_doc"]));
        t.Field(QStringLiteral("doc_date"), DocDate(FirstDate(h["date_doc_orgs"], h["date_doc"])));
        t.Line(MdlpTabs(2) + QStringLiteral("<receive_type>{RECEIVE_TYPE}</receive_type>"));
        t.Field(QStringLiteral("contract_type"), QStringLiteral("1")).Field(QStringLiteral("source"), QStringLiteral("1"));
        t.Details();
        QString text = t.Text(Impl::unionLines(marks, true, true));
        // Replaced in the finished text, after the marks were put in; values cannot hold this
        // placeholder because their braces are escaped. A ReceiveType of 0 or below becomes 1.
        text.replace(QStringLiteral("{RECEIVE_TYPE}"), QString::number(ReceiveType > 0 ? ReceiveType : 1));
        return x.send(our.legal, text, oper, WF, false, Impl::ids(marks), -1, QStringLiteral("702"), QString(), log);
    });
}

QString TMdlpOutDocs::Outcome431(int64_t ID, bool IsInInvoice, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew,
                                 bool OnlyGoodSGTIN, TDateTime OPER_DT, TWaitHandle* WF)
{
    Impl x(*this);
    const bool out = !IsInInvoice;
    return x.run(QStringLiteral("431"), out, IsInvoiceID, ID, QStringLiteral("Ошибка (OutCome431): "), QString(),
                 [&](TLogFile* log) {
        TSelect s{out, ID, IsInvoiceID, OnlyIsMarked, OnlyNew, OnlyGoodSGTIN};
        s.Base = TSelect::Any;
        // Marks inside a box are skipped on the incoming side only; there the box itself goes into
        // the document and stands for its contents.
        s.SkipInBox = !out;
        s.GoodsError = false;
        s.MissingMark = QStringLiteral("Не найденa в марках запись с ID=");
        const QList<TMark> marks = SelectMarks(m_db, s);
        const TLkRow h = Header(m_db, out, marks.first().invoice);
        if (!TDocReasons(m_db).IsReturnOrTransfer(LkInt64(h["id_doc_reasons"])))
            throw EMDLP(QStringLiteral("Эта накладная имеет не подходящее основание"));
        QString number;
        TDateTime docDate;
        TDateTime oper;
        // Our own paper has one number and date, while an incoming invoice may carry the
        // supplier's, which are preferred. The date setting follows the side as well.
        if (IsInInvoice) {
            docDate = FirstDate(h["date_doc_orgs"], h["date_doc"]);
            number = FirstNonEmpty(h["number_doc_orgs"], h["number_doc"]);
            oper = OperDate(h, true, m_settings.OperDTNowIn, OPER_DT, [&x] { return x.now(); });
        } else {
            docDate = DateOf(h["date_doc"]);
            number = LkStr(h["number_doc"]);
            oper = OperDate(h, false, m_settings.OperDTNowOut, OPER_DT, [&x] { return x.now(); });
        }
        TParty from, to;
        // The goods go from one of our storages to another, and the invoice is seen from one end.
        // For an incoming invoice its storage receives and id_orgs sends; for an outgoing one the
        // roles are swapped. Both ends need a place and a participant id.
        if (IsInInvoice) {
            to = Party(m_db, marks.first().storage);
            if (!to.found) throw EMDLP(QStringLiteral("Не найден склад в накладной"));
            if (to.place.isEmpty()) throw EMDLP(QStringLiteral("Не найден ID нашей организации у склада-получателя"));
            if (to.sys.isEmpty()) throw EMDLP(QStringLiteral("Не найден ID организации у склада-получателя"));
            from = Party(m_db, LkInt64(h["id_orgs"]));
            if (!from.found) throw EMDLP(QStringLiteral("Не найден контрагент в накладной"));
            if (from.place.isEmpty()) throw EMDLP(QStringLiteral("Не найден ID адреса для склада-отправителя в системе МДЛП"));
            if (from.sys.isEmpty())
                throw EMDLP(QStringLiteral("Не найден ID организации у склада-отправителя в системе МДЛП"));
        } else {
            from = Party(m_db, marks.first().storage);
            if (!from.found) throw EMDLP(QStringLiteral("Не найден склад-отправитель в накладной"));
            if (from.place.isEmpty()) throw EMDLP(QStringLiteral("Не найден ID склада-отправителя"));
            if (from.sys.isEmpty()) throw EMDLP(QStringLiteral("Не найден ID нашей организации у склада-отправителя"));
            to = Party(m_db, LkInt64(h["id_orgs"]));
            if (!to.found) throw EMDLP(QStringLiteral("Не найден получающий склад в накладной"));
            if (to.place.isEmpty()) throw EMDLP(QStringLiteral("Не найден ID адреса для склада-получателя в системе МДЛП."));
            if (to.sys.isEmpty()) throw EMDLP(QStringLiteral("Не найден ID организации у склада-получателя в системе МДЛП."));
        }
        // The places must differ and the participants must be the same: a change of place within
        // one organisation. Different participants mean a shipment, which goes by 415 or 417.
        if (from.place == to.place) throw EMDLP(QStringLiteral("Совпадает ID склада-отправителя и ID склада-получателя."));
        if (from.sys != to.sys) throw EMDLP(QStringLiteral("ID организации в складах отправителя и получателя не совпадают."));
        TMdlpDocText t(QStringLiteral("move_place"), QStringLiteral("431"));
        t.Field(QStringLiteral("subject_id"), from.place).Field(QStringLiteral("receiver_id"), to.place).OperDate();
        t.Field(QStringLiteral("doc_num"), number).Field(QStringLiteral("doc_date"), DocDate(docDate)).Details();
        // The document is sent for the organisation of the storage the invoice belongs to, which
        // is the receiver for an incoming invoice, even though subject_id names the sender's
        // place.
        const TParty ourSide = IsInInvoice ? to : from;
        return x.send(ourSide.legal, t.Text(Impl::bareLines(marks, ID)), oper, WF, out, Impl::ids(marks), -1,
                      QStringLiteral("431"), QString(), log);
    });
}

QString TMdlpOutDocs::Unpack912(int64_t ID_ORG, const QString& SSCC, bool WithoutDB, TDateTime OPER_DT, TWaitHandle* WF)
{
    Impl x(*this);
    // Declared outside the try block, so the lock is still held while the handler adds its prefix
    // and is released when the function is left. The lock is named after the box and not after an
    // invoice, as the box may lie in several rows.
    std::unique_ptr<TBuildLock> lock;
    try {
        lock = std::make_unique<TBuildLock>(m_db, QStringLiteral("MDLPOut912-in-sscc-") + SSCC.trimmed(),
                                            QStringLiteral("Операция уже проводится"), true);
        TClientDataSet downSSCC, downSGTIN, parent;
        GetSSCCDown(m_client, m_db, ID_ORG, SSCC.trimmed(), &downSSCC, &downSGTIN, &parent, WF);
        // An answer without packs and inner boxes is an error and not an empty box. Going on would
        // announce the unpacking of a box whose contents are unknown.
        const bool ok = downSSCC.Active() && downSGTIN.Active() &&
                        (downSSCC.RecordCount() > 0 || downSGTIN.RecordCount() > 0);
        if (!ok)
            throw EMDLP(QStringLiteral("Результат запроса вложенности SSCC не определен (возможно, SSCC отсутствует в нашем "
                                       "реестре КИЗ)"));
        // Looks for the records of the box itself: the number matches and there is no SGTIN. Packs
        // that merely name this box are not taken. The same box may stand in more than one row,
        // and each of those is rebuilt below.
        const auto boxes = LkRows(m_db, nullptr,
                                  QStringLiteral("select id, id_in_invoices_rows, gtin, seria, price, summary_nds from "
                                                 "in_invoices_marks where boxnumber = :b and (sgtin is null or sgtin = '') "
                                                 "order by id"),
                                  {{QStringLiteral("b"), SSCC}});
        // WithoutDB allows a box that is in none of our invoices. Then the loop over boxes does
        // nothing, the document is sent all the same, and the list of marks for the records is
        // empty.
        if (boxes.empty() && !WithoutDB)
            throw EMDLP(QStringLiteral("Не найдено в приходных накладных марок с указанным SSCC, разагрегация невозможна"));
        struct TItem {
            QString code, subj;
            TDateTime last = 0;
        };
        QList<TItem> packs, inner;
        for (downSGTIN.First(); !downSGTIN.Eof(); downSGTIN.Next()) {
            TItem i;
            i.code = downSGTIN.FieldByName(QStringLiteral("sgtin"))->AsString().trimmed();
            // FindField gives null for a column that the answer does not have, where FieldByName
            // is used for the columns that must be there. A missing date becomes 0 and drops out
            // of the search for the latest one.
            TField* sys = downSGTIN.FindField(QStringLiteral("SYS_ID"));
            i.subj = sys ? sys->AsString().trimmed() : QString();
            TField* last = downSGTIN.FindField(QStringLiteral("last_tracing_op_date"));
            i.last = last ? StrToDateTimeProtected(last->AsString(), 0) : 0;
            packs << i;
        }
        for (downSSCC.First(); !downSSCC.Eof(); downSSCC.Next()) {
            TItem i;
            i.code = downSSCC.FieldByName(QStringLiteral("sscc"))->AsString().trimmed();
            TField* subj = downSSCC.FindField(QStringLiteral("SYSTEM_SUBJ_ID"));
            i.subj = subj ? subj->AsString().trimmed() : QString();
            inner << i;
        }
        // The marks are rebuilt in the transaction that records the send:
        // a failed send leaves them as they were.
        TFbTransaction tr(nullptr, m_db);
        tr.SetParams(true, false, true);
        tr.StartTransaction();
        for (const TLkRow& box : boxes) {
            const int64_t boxId = LkInt64(box["id"]);
            const int64_t row = LkInt64(box["id_in_invoices_rows"]);
            // The invoice gets a new change stamp: a window that read its marks before is refused at its save
            // instead of writing its older copy of them back (datamodule/DocStamp.h).
            LkExec(m_db, &tr,
                   QStringLiteral("update in_invoices set doc_status = doc_status where id = "
                                  "(select id_in_invoices from in_invoices_rows where id = :r)"),
                   {{QStringLiteral("r"), Variant(row)}});
            // The marks of the row are read once, through the same transaction, before the
            // changes. Both loops below compare with this list, so a pack that already has a
            // record is updated and not entered twice.
            const auto existing = LkRows(m_db, &tr,
                                         QStringLiteral("select id, sgtin, boxnumber, gtin, seria, price, summary_nds, id_parent "
                                                        "from in_invoices_marks where id_in_invoices_rows = :r and "
                                                        "(sgtin is not null or boxnumber is not null)"),
                                         {{QStringLiteral("r"), Variant(row)}});
            // Packs take GTIN, series, price and tax from the box's record and get it as their
            // parent. If the box holds P1 and P2 and the row already has P1, then P1 is updated
            // where it differs and P2 is inserted.
            for (const TItem& p : packs) {
                const TLkRow* have = nullptr;
                for (const TLkRow& e : existing)
                    if (LkStr(e["sgtin"]).trimmed() == p.code) have = &e;
                if (have) {
                    const TLkRow& e = *have;
                    // Compares before writing, so a second run over a box that is already rebuilt
                    // does not touch records that are right.
                    const bool same = LkStr(e["boxnumber"]) == SSCC && LkStr(e["gtin"]) == LkStr(box["gtin"]) &&
                                      LkStr(e["seria"]) == LkStr(box["seria"]) &&
                                      LkDouble(e["price"]) == LkDouble(box["price"]) &&
                                      LkDouble(e["summary_nds"]) == LkDouble(box["summary_nds"]) &&
                                      LkInt64(e["id_parent"]) == boxId;
                    if (!same)
                        LkExec(m_db, &tr,
                               QStringLiteral("update in_invoices_marks set boxnumber = :b, gtin = :g, seria = :s, price = :p, "
                                              "summary_nds = :n, id_parent = :par where id = :id"),
                               {{QStringLiteral("b"), SSCC}, {QStringLiteral("g"), box["gtin"]}, {QStringLiteral("s"), box["seria"]},
                                {QStringLiteral("p"), box["price"]}, {QStringLiteral("n"), box["summary_nds"]},
                                {QStringLiteral("par"), Variant(boxId)}, {QStringLiteral("id"), e["id"]}});
                } else {
                    LkExec(m_db, &tr,
                           QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, boxnumber, sgtin, gtin, seria, "
                                          "price, summary_nds, id_parent) values (:r, :b, :sg, :g, :s, :p, :n, :par)"),
                           {{QStringLiteral("r"), Variant(row)}, {QStringLiteral("b"), SSCC}, {QStringLiteral("sg"), p.code},
                            {QStringLiteral("g"), box["gtin"]}, {QStringLiteral("s"), box["seria"]},
                            {QStringLiteral("p"), box["price"]}, {QStringLiteral("n"), box["summary_nds"]},
                            {QStringLiteral("par"), Variant(boxId)}});
                }
            }
            for (const TItem& b : inner) {
                // The answer may list the box among its own contents. Without this test it would
                // become its own parent and lose its GTIN and price in the update below.
                if (b.code == SSCC.trimmed()) continue;
                const TLkRow* have = nullptr;
                // An inner box is recognised by its number together with an empty SGTIN; packs
                // inside it carry the same number and must not be mistaken for it.
                for (const TLkRow& e : existing)
                    if (LkStr(e["boxnumber"]).trimmed() == b.code && LkStr(e["sgtin"]).trimmed().isEmpty()) have = &e;
                if (have) {
                    // The goods data of an inner box are cleared, since they are known for the
                    // outer box and its packs only. The update is skipped when the four fields are
                    // already null and the parent is right.
                    if (!((*have)["gtin"].IsEmptyOrNull() && (*have)["seria"].IsEmptyOrNull() &&
                          (*have)["price"].IsEmptyOrNull() && (*have)["summary_nds"].IsEmptyOrNull() &&
                          LkInt64((*have)["id_parent"]) == boxId))
                        LkExec(m_db, &tr,
                               QStringLiteral("update in_invoices_marks set gtin = null, seria = null, price = null, "
                                              "summary_nds = null, id_parent = :par where id = :id"),
                               {{QStringLiteral("par"), Variant(boxId)}, {QStringLiteral("id"), (*have)["id"]}});
                } else {
                    LkExec(m_db, &tr,
                           QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, boxnumber, id_parent) values "
                                          "(:r, :b, :par)"),
                           {{QStringLiteral("r"), Variant(row)}, {QStringLiteral("b"), b.code},
                            {QStringLiteral("par"), Variant(boxId)}});
                }
            }
        }
        TDateTime oper = OPER_DT;
        // The unpacking must come after the last operation known for the packs, so the latest of
        // their dates is taken and a minute added. With packs at 09:00 and 11:30 the operation is
        // at 11:31. Without dates the present moment is used.
        if (oper == 0 && !m_settings.OperDTNowIn) {
            TDateTime latest = 0;
            for (const TItem& p : packs) latest = std::max(latest, p.last);
            if (latest > 0) oper = latest + kMinute;
        }
        if (oper == 0) oper = x.now();
        QString subject;
        // The place that unpacks is taken from the registry's answer and not from our storage: the
        // first pack's, or else the first inner box's. The box itself is passed over when there
        // are others; if it is the only entry, its own value is used.
        if (!packs.isEmpty())
            subject = packs.first().subj;
        else
            for (const TItem& b : inner)
                if (b.code != SSCC.trimmed() || inner.size() == 1) {
                    subject = b.subj;
                    break;
                }
        TMdlpDocText t(QStringLiteral("unit_unpack"), QStringLiteral("912"));
        t.Field(QStringLiteral("subject_id"), subject).OperDate().Field(QStringLiteral("sscc"), SSCC);
        QList<int64_t> marks;
        for (const TLkRow& b : boxes) marks << LkInt64(b["id"]);
        // Only the records of the box are marked as sent, not those of its packs. The open
        // transaction goes along, and send commits it after the records are written; if the send
        // throws, the commit is not reached and the rebuilt marks are not saved.
        return x.send(ID_ORG, t.Text(), oper, WF, false, marks, -1, QStringLiteral("912"), QString(), nullptr, &tr);
    } catch (const Exception& e) {
        RaiseWithPrefix(e, QStringLiteral("Ошибка (MDLPUnpack912): "));
    }
}
