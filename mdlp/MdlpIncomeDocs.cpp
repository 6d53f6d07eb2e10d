/*
 * Processes stored notifications of types 601, 602, 607 and 612 and ties the packs and boxes they
 * name to the marks of incoming and outgoing invoices. ParseIncomeDoc checks the XML against its
 * journal row, collects the values in a TNotice and lets a TMatcher place the items in a
 * transaction of its own; the result then goes back to the journal row. ParseIncomeDocs does this
 * for each waiting document under a lock, and RunIncomeDocs turns its outcome into a report.
 * LoadAndParseDocs chains the journal imports with the processing passes. An Except1 marks a
 * document as failed, while other errors leave its row unmarked for a later pass.
 */
#include "mdlp/MdlpIncomeDocs.h"

#include "core/OutsideText.h"
#include "core/ClientDataSet.h"
#include "core/LogFile.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "core/RussianText.h"
#include "core/TextScan.h"
#include "core/Wait.h"
#include "core/XmlUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpJournals.h"
#include "mdlp/MdlpMarksIO.h"
#include "mdlp/MdlpOutDocsImpl.h"
#include "mdlp/MdlpRegistry.h"
#include "mdlp/MdlpXml.h"
#include "settings/MyDBIniFile.h"

#include <QDate>
#include <QSet>
#include <memory>
#include <optional>
#include "mdlp/MdlpHelpers.h"

namespace {
const QString kMdlpIncomeDocsCRLF = QStringLiteral("\r\n");

// A zero sum is stored as null, so an amount of zero and an amount that was not given look the
// same in the table.
Variant moneyOrNull(Currency C) { return C.Raw() == 0 ? Variant::Null() : Variant(C.ToDouble()); }
// Element names are compared without regard to case.
bool sameName(const QString& A, const char* B) { return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0; }
TJclSimpleXMLElem* child(TJclSimpleXMLElem* E, const char* Name) { return E ? FindFirstElem(E, QLatin1String(Name)) : nullptr; }
QString childText(TJclSimpleXMLElem* E, const char* Name)
{
    TJclSimpleXMLElem* c = child(E, Name);
    return c ? c->Value : QString();
}
// A missing element gives zero, which the callers treat as "no amount"; where the difference
// matters they test for the element with child first.
Currency money(TJclSimpleXMLElem* E, const char* Name)
{
    TJclSimpleXMLElem* c = child(E, Name);
    return c ? Currency::FromDouble(StrToFloatProtected(c->Value)) : Currency();
}
// The barcode of a code's GTIN: its 13 characters from the second on.
QString ean13(const QString& Code) { return CorrectBarCode(Code.mid(1, 13), false, false, false, false); }

// The stored notification's values.
struct TNotice {
    // Sender, Receiver and the ids come from the journal row, not from the XML; ParseIncomeDoc
    // refuses the document when the two parties differ between them.
    QString Type, Sender, Receiver, DocNum, DocumentID, RequestID, Text;
    // 0 means not given. DocDate and DocNum stay unset for a 607, so its marks must be tested
    // without number and date.
    TDateTime DocDate = 0, OperDate = 0, DateMdlp = 0;
    int64_t IdOrgs = 0;
};

// A mark with the columns of its invoice that the tests compare.
struct TFoundMark {
    int64_t ID = 0;
    QString DateA, DateB, NumA, NumB;  // incoming: date_doc_orgs, date_doc; outgoing: date_doc only
    bool PartySet = false;             // consignor (consignee) given
    // The place ids of the consignor or consignee, of the invoice's organisation and of its
    // storage, in that order; the tests compare them with the notification's sender and receiver.
    QString PartyPlace, OrgPlace, StoragePlace;
};

// One item of order_details.
struct TItem {
    // The trimmed sgtin of a pack, or the sscc of a box when Box is set.
    QString Code;
    bool Box = false;
    Currency Cost, Vat;
    // Points into the parsed XML and is not owned, so the XML object must outlive the items.
    TJclSimpleXMLElem* BoxElem = nullptr;  // the box element with its details (601, 612)
};

// A candidate incoming row with its batch's facts.
struct TInRow {
    int64_t ID = 0;
    QString Gtin, Barcode, Seria;
    // Compared after rounding to two decimals, so differences below a kopeck do not matter.
    double Price = 0;
};

// Places the items of one notification. The invoices, rows, pack marks and series it reads are
// kept for the whole document, and Run ends its transaction, so an object serves a single Run. It
// holds the notice and the call counter by reference; both must outlive it.
class TMatcher {
public:
    // Every item is written in the document's transaction and committed
    // (retaining) when it is done, through statements prepared once.
    TMatcher(MdlpClient& Client, TFbDatabase* DB, const TNotice& N, int& RegistryCalls)
        : m_client(Client), m_db(DB), n(N), m_trObj(std::make_unique<TFbTransaction>(nullptr, DB)), m_tr(m_trObj.get()),
          io(DB, m_tr), m_registryCalls(RegistryCalls)
    {
        m_tr->SetParams(true, false, true);
        m_tr->StartTransaction();
        m_cache = std::make_unique<TLkStatementCache>(m_tr);
    }
    ~TMatcher()
    {
        // The cached statements belong to the transaction and are released before it ends; Run
        // keeps the same order before its final commits. The rollback applies when Run was left
        // early, for example by an unexpected element.
        m_cache.reset();
        if (m_tr->Active()) m_tr->Rollback();
    }

    void Run(TJclSimpleXMLElem* Root, TJclSimpleXMLElem* Details, bool ReceiveType1);

private:
    // ---- the items
    static constexpr int kItemsPerCommit = 500;
    // The transaction goes on after a retaining commit, so the cached statements can be used for
    // the next items.
    void commitItems(int& Since)
    {
        m_tr->CommitRetaining();
        Since = 0;
    }
    QList<TItem> items(TJclSimpleXMLElem* Details);
    [[noreturn]] void unexpected(const QString& Name);

    // ---- lookups
    QList<TFoundMark> marks(bool Out, const QString& Code, bool Box);
    void prefetchPackMarks(const QStringList& Codes);
    bool inTest(const TFoundMark& M, bool WithNumber) const;
    bool outTest(const TFoundMark& M, bool WithNumber) const;
    int64_t firstPassing(bool Out, const QString& Code, bool Box, bool WithNumber);
    void confirm(bool Out, int64_t Mark, int Kind, Currency Price, Currency Vat);
    void record(bool Out, int64_t Mark);

    // ---- per type
    bool item602(const TItem& I);
    bool item607(const TItem& I);
    bool pack601(const TItem& I);
    bool box601(const TItem& I);
    bool detail601(const TItem& I, TJclSimpleXMLElem* Detail);

    const std::vector<TLkRow>& invoices();
    const QList<TInRow>& rowsOf(int64_t Invoice);
    QString seriesOf(const QString& Sgtin);
    int64_t boxMarkIn(int64_t Row, const QString& Code);
    TInMarksWriter& packWriter();
    int64_t insertInMark(int64_t Row, const QString& Box, const QString& Sgtin, Currency Cost, Currency Vat,
                         const QString& Seria, const QString& Gtin);

    MdlpClient& m_client;
    TFbDatabase* m_db;
    const TNotice& n;
    std::unique_ptr<TFbTransaction> m_trObj;
    TFbTransaction* m_tr;
    std::unique_ptr<TLkStatementCache> m_cache;
    TMdlpMarksIO io;
    int& m_registryCalls;
    // The pack codes in document order, duplicates included; the series of all of them are
    // requested together.
    QStringList m_sgtins;
    // The optional tells "not read yet" from "read, none found", so an empty answer is not asked
    // for again.
    std::optional<std::vector<TLkRow>> m_invoices;
    // The rows of an invoice by its id, read at the first request.
    QHash<int64_t, QList<TInRow>> m_rows;
    std::unique_ptr<TPublicSeriesAhead> m_series;
    // The marks of the document's packs read at once (601, 612), and the
    // packs written since, which are looked up anew.
    std::optional<QHash<QString, QList<TFoundMark>>> m_packMarks;
    QSet<QString> m_packsWritten;
    // New packs written in groups while m_batchPacks holds.
    std::unique_ptr<TInMarksWriter> m_packWriter;
    bool m_batchPacks = true;
};

// The class of the exception decides the document's fate. For 601 and 612 the EMDLP passes through
// ParseIncomeDoc and the row stays unmarked; for the other types the Except1 is recorded there as
// result 2.
[[noreturn]] void TMatcher::unexpected(const QString& Name)
{
    const QString text = QStringLiteral("Неожиданный элемент ") + Name + kMdlpIncomeDocsCRLF + OutsideTextForMessage(n.Text);
    if (n.Type == QLatin1String("601") || n.Type == QLatin1String("612")) throw EMDLP(text);
    throw Except1(text);
}

// Turns order_details into a flat list before anything is written, so an unexpected element stops
// the document with no mark touched. A 607 holds bare sgtin and sscc elements, a 602 holds union
// elements, and 601 and 612 may mix both.
QList<TItem> TMatcher::items(TJclSimpleXMLElem* Details)
{
    QList<TItem> out;
    const bool is601 = n.Type == QLatin1String("601") || n.Type == QLatin1String("612");
    for (int i = 0; i < Details->ItemCount(); ++i) {
        TJclSimpleXMLElem* e = Details->Item(i);
        TItem it;
        if (n.Type == QLatin1String("607") || is601) {
            if (sameName(e->Name, "sgtin") || sameName(e->Name, "sscc")) {
                it.Code = e->Value.trimmed();
                it.Box = sameName(e->Name, "sscc");
                it.Cost = money(e, "cost");
                it.Vat = money(e, "vat_value");
                it.BoxElem = it.Box ? e : nullptr;
                out << it;
                continue;
            }
            // Only 601 and 612 go on to the union form below.
            if (!is601) unexpected(e->Name);
        }
        if (!sameName(e->Name, "union")) unexpected(e->Name);
        if (TJclSimpleXMLElem* s = child(e, "sgtin")) {
            it.Code = s->Value.trimmed();
            it.Cost = money(e, "cost");
            it.Vat = money(e, "vat_value");
        } else if (TJclSimpleXMLElem* d = child(e, "sscc_detail")) {
            // A box inside a union is useless without its code; 601 and 612 get a message naming
            // the full path, the others the general one.
            TJclSimpleXMLElem* code = child(d, "sscc");
            if (!code) {
                if (is601) throw EMDLP(QStringLiteral("Не найден элемент UNION;SSCC_DETAIL;SSCC") + kMdlpIncomeDocsCRLF + OutsideTextForMessage(n.Text));
                unexpected(e->Name);
            }
            it.Code = code->Value.trimmed();
            it.Box = true;
            // The operator's schema puts a box's money on the union: the
            // box's own values, where it has them, come first.
            it.Cost = child(d, "cost") ? money(d, "cost") : money(e, "cost");
            it.Vat = child(d, "vat_value") ? money(d, "vat_value") : money(e, "vat_value");
            it.BoxElem = d;
        } else {
            unexpected(e->Name);
        }
        out << it;
    }
    return out;
}

namespace {
// The marks of a code with the columns of their invoices; "where " ends the
// text, the condition on m follows.
QString markSelect(bool Out)
{
    // Both statements give their columns the same names, so foundMark reads either. An outgoing
    // invoice has one date and one number, which are therefore selected twice. The left joins keep
    // marks whose invoice lacks a consignor or consignee.
    return Out ? QStringLiteral("select m.id, m.sgtin, i.date_doc as date_a, i.date_doc as date_b, i.number_doc as num_a, i.number_doc as num_b, "
                                "i.id_orgs_consignee as party, a11.mdlp_storage_id as party_place, a1.mdlp_storage_id as org_place, "
                                "a2.mdlp_storage_id as storage_place from out_invoices_marks m "
                                "join out_invoices_rows r on r.id = m.id_out_invoices_rows join out_invoices i on i.id = r.id_out_invoices "
                                "left join orgs a1 on a1.id = i.id_orgs left join orgs a11 on a11.id = i.id_orgs_consignee "
                                "left join orgs a2 on a2.id = i.id_storage where ")
               : QStringLiteral("select m.id, m.sgtin, i.date_doc_orgs as date_a, i.date_doc as date_b, i.number_doc_orgs as num_a, "
                                "i.number_doc as num_b, i.id_orgs_consignor as party, a11.mdlp_storage_id as party_place, "
                                "a1.mdlp_storage_id as org_place, a2.mdlp_storage_id as storage_place from in_invoices_marks m "
                                "join in_invoices_rows r on r.id = m.id_in_invoices_rows join in_invoices i on i.id = r.id_in_invoices "
                                "left join orgs a1 on a1.id = i.id_orgs left join orgs a11 on a11.id = i.id_orgs_consignor "
                                "left join orgs a2 on a2.id = i.id_storage where ");
}

TFoundMark foundMark(const TLkRow& R)
{
    TFoundMark m;
    m.ID = LkInt64(R[QStringLiteral("ID")]);
    // Dates are cut to the day and kept as ISO text, so a time of day in the column cannot spoil
    // the comparison. A missing date becomes an empty string, which equals no real day.
    const auto date = [](const Variant& V) { return V.IsEmptyOrNull() ? QString() : DateTimeToQDate(V.ToDateTime()).toString(Qt::ISODate); };
    m.DateA = date(R[QStringLiteral("DATE_A")]);
    m.DateB = date(R[QStringLiteral("DATE_B")]);
    m.NumA = LkStr(R[QStringLiteral("NUM_A")]);
    m.NumB = LkStr(R[QStringLiteral("NUM_B")]);
    m.PartySet = !R[QStringLiteral("PARTY")].IsEmptyOrNull();
    m.PartyPlace = LkStr(R[QStringLiteral("PARTY_PLACE")]);
    m.OrgPlace = LkStr(R[QStringLiteral("ORG_PLACE")]);
    m.StoragePlace = LkStr(R[QStringLiteral("STORAGE_PLACE")]);
    return m;
}
}  // namespace

QList<TFoundMark> TMatcher::marks(bool Out, const QString& Code, bool Box)
{
    // The prefetched marks answer for incoming packs. A code absent from the hash is known to have
    // no mark and gives an empty list without a query. Codes written in this run are read from the
    // database again.
    if (!Out && !Box && m_packMarks && !m_packsWritten.contains(Code)) return m_packMarks->value(Code);
    // A box's own mark has no sgtin; packs that merely carry the box number are kept out by that
    // condition.
    const QString where = Box ? QStringLiteral("m.boxnumber = :code and m.sgtin is null") : QStringLiteral("m.sgtin = :code");
    QList<TFoundMark> out;
    // The order by id makes firstPassing choose the oldest passing mark each time.
    for (const TLkRow& r : LkRows(m_db, m_tr, markSelect(Out) + where + QStringLiteral(" order by m.id"), {{QStringLiteral("code"), Code}}))
        out << foundMark(r);
    return out;
}

void TMatcher::prefetchPackMarks(const QStringList& Codes)
{
    // Groups of codes through one prepared statement; the last group is
    // filled up with its last code.
    constexpr int kGroup = 100;
    QString sql = markSelect(false) + QStringLiteral("m.sgtin in (");
    for (int i = 0; i < kGroup; ++i) sql += (i ? QStringLiteral(",:c") : QStringLiteral(":c")) + QString::number(i);
    sql += QStringLiteral(") order by m.id");
    // From here on marks() trusts the hash, so the groups below must cover every pack code of the
    // document.
    m_packMarks.emplace();
    TLkParams p(kGroup);
    for (int i = 0; i < kGroup; ++i) p[i].first = QStringLiteral("c") + QString::number(i);
    // The codes must be distinct, or a code falling into two groups would get its marks listed
    // twice. Repeats within a group are harmless, since a row matches an IN list once. With 250
    // codes the third round asks for codes 200 to 249 and repeats code 249 fifty times.
    for (int start = 0; start < Codes.size(); start += kGroup) {
        for (int i = 0; i < kGroup; ++i) p[i].second = Codes[std::min<int>(start + i, Codes.size() - 1)];
        for (const TLkRow& r : LkRows(m_db, m_tr, sql, p)) (*m_packMarks)[LkStr(r[QStringLiteral("SGTIN")])] << foundMark(r);
    }
}

// Decides whether a mark's incoming invoice is the one the notification speaks of. Without
// WithNumber only the two places count.
bool TMatcher::inTest(const TFoundMark& M, bool WithNumber) const
{
    const QString date = DateTimeToQDate(n.DocDate).toString(Qt::ISODate);
    // Date and number are tested independently: each may equal either the supplier's value or our
    // own, so the supplier's date together with our number passes.
    if (WithNumber && !((M.DateA == date || M.DateB == date) && (M.NumA == n.DocNum || M.NumB == n.DocNum))) return false;
    // When the invoice names a consignor, only the consignor's place is compared; the
    // organisation's place counts only when there is none.
    const bool party = M.PartySet ? M.PartyPlace == n.Sender : M.OrgPlace == n.Sender;
    return party && M.StoragePlace == n.Receiver;
}

bool TMatcher::outTest(const TFoundMark& M, bool WithNumber) const
{
    const QString date = DateTimeToQDate(n.DocDate).toString(Qt::ISODate);
    if (WithNumber && !(M.DateB == date && M.NumB == n.DocNum)) return false;
    // Looser than for incoming invoices: the organisation's place is accepted even when a
    // consignee with another place is set.
    const bool party = (M.PartySet && M.PartyPlace == n.Sender) || M.OrgPlace == n.Sender;
    return party && M.StoragePlace == n.Receiver;
}

// Returns the id of the first mark whose invoice passes the test for its direction, or 0 when none
// does.
int64_t TMatcher::firstPassing(bool Out, const QString& Code, bool Box, bool WithNumber)
{
    for (const TFoundMark& m : marks(Out, Code, Box))
        if (Out ? outTest(m, WithNumber) : inTest(m, WithNumber)) return m.ID;
    return 0;
}

// Links the mark to this notification by passing on its document and request ids, its type and its
// dates.
void TMatcher::record(bool Out, int64_t Mark)
{
    io.CheckMarksIO(Out, 0, Mark, n.DocumentID, n.RequestID, n.DateMdlp, n.Type, n.OperDate, QString(), 0, QString());
}

// Used for marks that already exist: the kind and the sums are handed over first, then the
// exchange record is made. Kind is 1 for outgoing and 0 for incoming marks, the same values the
// inserts here store as sent_type.
void TMatcher::confirm(bool Out, int64_t Mark, int Kind, Currency Price, Currency Vat)
{
    io.CheckMarkAdvParams(Out, Mark, Kind, Price, Vat);
    record(Out, Mark);
}

// ---------------------------------------------------------------- 602

bool TMatcher::item602(const TItem& I)
{
    // The attempts go from the surest to the weakest: an existing mark on the right invoice, a
    // batch that holds the code, a batch further back in the chain, and last a product match on a
    // batch without marks. The last three end in a new outgoing mark.
    const QString C = I.Code;
    if (const int64_t m = firstPassing(true, C, I.Box, true)) {
        confirm(true, m, 1, I.Cost, I.Vat);
        return true;
    }
    // The shop's outgoing invoices by its storages (a branch without a place
    // of its own counts for its head) and the buyer's place. The lists stay
    // inside the statements: no id list is written into the text.
    const QString invoices = QStringLiteral(
        "select n.id from out_invoices n left join orgs a1 on n.id_orgs = a1.id left join orgs a11 on n.id_orgs_consignee = a11.id "
        "where n.date_doc = :date_doc and n.number_doc = :number_doc and (n.id_storage in (select a.id from orgs a where "
        "a.mdlp_storage_id = :receiver) or n.id_storage in (select b.id from orgs b where b.id_parent_org in (select a.id from "
        "orgs a where a.mdlp_storage_id = :receiver) and coalesce(trim(b.mdlp_storage_id), '') = '')) and "
        "(a11.mdlp_storage_id = :recipient_id or a11.mdlp_storage_id is null and a1.mdlp_storage_id = :recipient_id)");
    bool ok = false;
    // The number is bound as an integer; a document number that is not a whole number is searched
    // as 0.
    const int64_t number = n.DocNum.trimmed().toLongLong(&ok);
    const TLkParams p = {{QStringLiteral("date_doc"), Variant::FromDateTime(n.DocDate)},
                         {QStringLiteral("number_doc"), Variant(ok ? number : int64_t(0))},
                         {QStringLiteral("receiver"), n.Receiver},
                         {QStringLiteral("recipient_id"), n.Sender}};
    const std::vector<TLkRow> rows = LkRows(
        m_db, m_tr,
        QStringLiteral("select r.id, r.id_in_invoices_rows, c.gtin, c.barcode from out_invoices_rows r left join in_invoices_rows b "
                       "on b.id = r.id_in_invoices_rows left join cards c on c.id = b.id_cards where r.id_out_invoices in (") +
            invoices + QStringLiteral(") order by r.id"),
        p);
    if (rows.empty()) return false;
    // One of two fixed column names goes into the text of the statements below; the code itself is
    // bound as a parameter.
    const QString codeCol = I.Box ? QStringLiteral("boxnumber") : QStringLiteral("sgtin");
    TLkParams pc = p;
    pc.push_back({QStringLiteral("code"), C});
    // The code already sits on a row of the invoice (whose invoice failed the test above): left alone.
    if (!LkValue(m_db, m_tr,
                 QStringLiteral("select first 1 m.id from out_invoices_marks m join out_invoices_rows r on r.id = m.id_out_invoices_rows "
                                "where r.id_out_invoices in (") + invoices + QStringLiteral(") and m.") + codeCol + QStringLiteral(" = :code"),
                 pc)
             .IsEmptyOrNull())
        return false;
    // Tells whether an incoming row has a mark with this code. For a box any mark with its number
    // will do, so packs recorded under the box count too.
    const auto holds = [&](int64_t InRow) {
        return !LkValue(m_db, m_tr,
                        QStringLiteral("select first 1 id from in_invoices_marks where id_in_invoices_rows = :r and ") + codeCol +
                            QStringLiteral(" = :code"),
                        {{QStringLiteral("r"), Variant(InRow)}, {QStringLiteral("code"), C}})
                    .IsEmptyOrNull();
    };
    int64_t target = 0;
    // All rows are tried for a direct hit before any chain is followed, so a batch that holds the
    // code itself wins over an earlier row with a longer path. Rows without a batch are passed
    // over.
    for (const TLkRow& r : rows)
        if (const int64_t b = LkInt64(r[QStringLiteral("ID_IN_INVOICES_ROWS")]); b && holds(b)) {
            target = LkInt64(r[QStringLiteral("ID")]);
            break;
        }
    for (size_t i = 0; !target && i < rows.size(); ++i) {
        const TLkRow& r = rows[i];
        const int64_t batch = LkInt64(r[QStringLiteral("ID_IN_INVOICES_ROWS")]);
        // Back along the rows the batch was formed from; a chain that comes
        // back to a row already visited ends the walk.
        QSet<int64_t> visited;
        // For example, batch 50 was formed from an outgoing row that drew on batch 40: the walk
        // tests 50, then 40, and ends when no source row is found and the id becomes 0.
        for (int64_t R = batch; R != 0 && !visited.contains(R);) {
            visited.insert(R);
            if (holds(R)) {
                target = LkInt64(r[QStringLiteral("ID")]);
                break;
            }
            R = LkInt64(LkValue(m_db, m_tr,
                                QStringLiteral("select first 1 c.id_in_invoices_rows from in_invoices_rows a join in_invoices_rows_join b "
                                               "on b.id_in_invoices_rows = a.id join out_invoices_rows c on b.id_out_invoices_rows = c.id "
                                               "where a.id = :id"),
                                {{QStringLiteral("id"), Variant(R)}}));
        }
        // The last resort for a pack: its batch has no marks at all, so nothing contradicts the
        // product match. It is tried row by row within this loop, so a product match on an earlier
        // row comes before the chain of a later one.
        if (!target && !I.Box && batch != 0) {
            const int64_t marksOfBatch = LkInt64(LkValue(m_db, m_tr, QStringLiteral("select count(*) from in_invoices_marks where id_in_invoices_rows = :r"),
                                                         {{QStringLiteral("r"), Variant(batch)}}));
            // For a code starting with 04601234567893 the GTIN compared is those 14 characters,
            // and the barcode is made from 4601234567893.
            if (marksOfBatch == 0 &&
                (LkStr(r[QStringLiteral("GTIN")]) == C.left(14) || LkStr(r[QStringLiteral("BARCODE")]) == ean13(C)))
                target = LkInt64(r[QStringLiteral("ID")]);
        }
    }
    if (!target) return false;
    // The sums are stored with the new mark, so only the exchange record remains to be made, not
    // the whole of confirm.
    const int64_t id = LkInt64(LkExec(
        m_db, m_tr,
        QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows,") + codeCol +
            QStringLiteral(",sent_type,price,summary_nds) values (:id_out_invoices_rows,:code,:sent_type,:price,:summary_nds) returning(id)"),
        {{QStringLiteral("id_out_invoices_rows"), Variant(target)},
         {QStringLiteral("code"), C},
         {QStringLiteral("sent_type"), Variant(1)},
         {QStringLiteral("price"), moneyOrNull(I.Cost)},
         {QStringLiteral("summary_nds"), moneyOrNull(I.Vat)}}));
    record(true, id);
    return true;
}

// ---------------------------------------------------------------- 607

bool TMatcher::item607(const TItem& I)
{
    // A 607 carries no number and date: the invoices are told by the code,
    // the storage's place and the counterparty's place.
    if (!I.Box) {
        // A pack passes when either the consignor's or the organisation's place is the sender,
        // even with a consignor set, which is wider than inTest. Only the exchange record is made;
        // sums and kind are left alone.
        for (const TFoundMark& m : marks(false, I.Code, false))
            if ((m.PartyPlace == n.Sender || m.OrgPlace == n.Sender) && m.StoragePlace == n.Receiver) {
                record(false, m.ID);
                return true;
            }
    } else if (const int64_t m = firstPassing(false, I.Code, true, false)) {
        confirm(false, m, 0, Currency(), Currency());
        return true;
    }
    // Outgoing marks are tried after the incoming ones have failed, for packs and boxes alike.
    if (const int64_t m = firstPassing(true, I.Code, I.Box, false)) {
        confirm(true, m, 1, Currency(), Currency());
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- 601, 612

const std::vector<TLkRow>& TMatcher::invoices()
{
    // Finds the invoices by the supplier's own number and date; unlike inTest, our number and date
    // are not accepted. An invoice with no document reason has a null invoice_type, which fails
    // the <>1 condition, so it is left out as well.
    if (!m_invoices)
        m_invoices = LkRows(
            m_db, m_tr,
            QStringLiteral("select n.* from in_invoices n left join orgs a1 on n.id_orgs = a1.id left join orgs a11 on n.id_orgs_consignor = a11.id "
                           "left join orgs a2 on n.id_storage = a2.id left join doc_reasons dr on n.id_doc_reasons = dr.id "
                           "where dr.invoice_type<>1 and n.date_doc_orgs = :doc_date and n.number_doc_orgs=:doc_num and "
                           "(a1.mdlp_storage_id=:subject_id or a11.id is not null and a11.mdlp_storage_id=:subject_id) and "
                           "a2.mdlp_storage_id=:receiver_id order by n.id"),
            {{QStringLiteral("doc_date"), Variant::FromDateTime(n.DocDate)},
             {QStringLiteral("doc_num"), n.DocNum},
             {QStringLiteral("subject_id"), n.Sender},
             {QStringLiteral("receiver_id"), n.Receiver}});
    return *m_invoices;
}

const QList<TInRow>& TMatcher::rowsOf(int64_t Invoice)
{
    // Reads an invoice's rows once and serves them from the hash. The reference returned may
    // become invalid when another invoice is inserted, so callers use it only until their next
    // call.
    auto it = m_rows.find(Invoice);
    if (it != m_rows.end()) return *it;
    QList<TInRow> rows;
    for (const TLkRow& r : LkRows(m_db, m_tr,
                                  QStringLiteral("select a.id, a.price, c.gtin, c.barcode, c.seria from in_invoices_rows a "
                                                 "left join cards c on c.id = a.id_cards where a.id_in_invoices = :id_nakl order by a.id"),
                                  {{QStringLiteral("id_nakl"), Variant(Invoice)}})) {
        TInRow x;
        x.ID = LkInt64(r[QStringLiteral("ID")]);
        x.Price = LkDouble(r[QStringLiteral("PRICE")]);
        x.Gtin = LkStr(r[QStringLiteral("GTIN")]);
        x.Barcode = LkStr(r[QStringLiteral("BARCODE")]);
        x.Seria = LkStr(r[QStringLiteral("SERIA")]);
        rows << x;
    }
    return *m_rows.insert(Invoice, rows);
}

QString TMatcher::seriesOf(const QString& Sgtin)
{
    // Created at the first need, as the registry matters only where an invoice leaves several
    // candidate rows for a pack.
    if (!m_series) {
        // Asked once per document, for all its packs: the first 500 now,
        // the rest while the packs already known are placed.
        ++m_registryCalls;
        m_series = std::make_unique<TPublicSeriesAhead>(m_client, n.IdOrgs, m_sgtins);
    }
    return m_series->Series(Sgtin);
}

int64_t TMatcher::boxMarkIn(int64_t Row, const QString& Code)
{
    // Returns 0 when the row has no such box. Marks of packs inside the box are excluded, as in
    // marks().
    return LkInt64(LkValue(m_db, m_tr,
                           QStringLiteral("select first 1 id from in_invoices_marks where id_in_invoices_rows = :id and sgtin is null and "
                                          "boxnumber = :boxnumber"),
                           {{QStringLiteral("id"), Variant(Row)}, {QStringLiteral("boxnumber"), Code}}));
}

// Callers fill either Box or Sgtin and leave the other empty. The empty one is stored as null,
// which the box lookups rely on when they ask for "sgtin is null".
int64_t TMatcher::insertInMark(int64_t Row, const QString& Box, const QString& Sgtin, Currency Cost, Currency Vat,
                               const QString& Seria, const QString& Gtin)
{
    // The new mark and its exchange record in one statement.
    return io.InsertInMarkRecorded({{QStringLiteral("id_in_invoices_rows"), Variant(Row)},
                                    {QStringLiteral("boxnumber"), mdlpTextOrNull(Box)},
                                    {QStringLiteral("sgtin"), mdlpTextOrNull(Sgtin)},
                                    {QStringLiteral("sent_type"), Variant(0)},
                                    {QStringLiteral("price"), moneyOrNull(Cost)},
                                    {QStringLiteral("summary_nds"), moneyOrNull(Vat)},
                                    {QStringLiteral("seria"), mdlpTextOrNull(Seria)},
                                    {QStringLiteral("gtin"), mdlpTextOrNull(Gtin)}},
                                   0, n.DocumentID, n.RequestID, n.DateMdlp, n.Type, n.OperDate);
}

// Made at the first new pack. Its column order is a contract with the values pack601 passes to
// Add, and Run drops the writer before the transaction is committed.
TInMarksWriter& TMatcher::packWriter()
{
    // The columns of insertInMark.
    if (!m_packWriter)
        m_packWriter = std::make_unique<TInMarksWriter>(
            m_tr,
            QStringList{QStringLiteral("id_in_invoices_rows"), QStringLiteral("boxnumber"), QStringLiteral("sgtin"), QStringLiteral("sent_type"),
                        QStringLiteral("price"), QStringLiteral("summary_nds"), QStringLiteral("seria"), QStringLiteral("gtin")},
            0, n.DocumentID, n.RequestID, n.DateMdlp, n.Type, n.OperDate);
    return *m_packWriter;
}

bool TMatcher::pack601(const TItem& I)
{
    // First an existing mark on the right invoice, then a row of one of the notification's
    // invoices. The row is chosen by product, and by series if several remain.
    const QString C = I.Code;
    const QList<TFoundMark> found = marks(false, C, false);
    for (const TFoundMark& m : found)
        if (inTest(m, true)) {
            // Zero sums are passed for a mark that already exists; the sums of the document are
            // used only for a new one.
            confirm(false, m.ID, 0, Currency(), Currency());
            return true;
        }
    for (const TLkRow& inv : invoices()) {
        // A copy, because the list may be narrowed below and the cached rows must stay whole for
        // the next item.
        QList<TInRow> rows = rowsOf(LkInt64(inv[QStringLiteral("ID")]));
        // An invoice with a single row takes the pack without comparing the product; the narrowing
        // by GTIN or barcode applies to two rows or more.
        if (rows.size() > 1) {
            QList<TInRow> kept;
            for (const TInRow& r : rows)
                if (r.Gtin == C.left(14) || r.Barcode == ean13(C)) kept << r;
            rows = kept;
        }
        // Points into the local list, which must not change from here on.
        const TInRow* chosen = nullptr;
        if (rows.size() == 1) {
            chosen = &rows[0];
        } else if (rows.size() > 1) {
            const QString s = seriesOf(C);
            // Without a series the rows cannot be told apart, so the next invoice is tried instead
            // of guessing.
            if (s.isEmpty()) continue;
            // The series is compared as received and then in two converted spellings, so Cyrillic
            // and Latin letters that look alike do not prevent a match. An exact spelling on any
            // row wins over a converted one.
            for (const QString& v : {s, TransToRusChars(s, false), TransToLatChars(s, false)}) {
                for (const TInRow& r : rows)
                    if (r.Seria == v) {
                        chosen = &r;
                        break;
                    }
                if (chosen) break;
            }
        }
        if (!chosen) continue;
        // A code no mark has cannot be on the chosen row either.
        const int64_t m = found.isEmpty() ? 0 : LkInt64(LkValue(m_db, m_tr,
                                          QStringLiteral("select first 1 id from in_invoices_marks where id_in_invoices_rows = :id and sgtin = :sgtin"),
                                          {{QStringLiteral("id"), Variant(chosen->ID)}, {QStringLiteral("sgtin"), C}}));
        if (m) {
            confirm(false, m, 0, Currency(), Currency());
        } else {
            // The values follow the column order of packWriter: row, box, sgtin, sent_type, price,
            // VAT, series, GTIN. After a failed group the pack is inserted at once.
            if (m_batchPacks) packWriter().Add({Variant(chosen->ID), Variant::Null(), C, Variant(0), moneyOrNull(I.Cost),
                                                moneyOrNull(I.Vat), Variant::Null(), Variant::Null()});
            else insertInMark(chosen->ID, QString(), C, I.Cost, I.Vat, QString(), QString());
            // The prefetched answer for this code is now out of date; from here marks() asks the
            // database.
            m_packsWritten.insert(C);
        }
        return true;
    }
    return false;
}

bool TMatcher::box601(const TItem& I)
{
    // Places a box that came without details. The evidence is tried in order: an existing mark, an
    // invoice with one row, a row with a unique price, and finally the box's contents from the
    // registry.
    const QString C = I.Code;
    if (const int64_t m = firstPassing(false, C, true, true)) {
        confirm(false, m, 0, I.Cost, I.Vat);
        return true;
    }
    // A box placed on a row is looked for there before one is created.
    const auto place = [&](int64_t Row, const QString& Seria, const QString& Gtin) {
        if (const int64_t m = boxMarkIn(Row, C)) confirm(false, m, 0, Currency(), Currency());
        else insertInMark(Row, C, QString(), I.Cost, I.Vat, Seria, Gtin);
        return true;
    };
    for (const TLkRow& inv : invoices()) {
        const QList<TInRow>& rows = rowsOf(LkInt64(inv[QStringLiteral("ID")]));
        if (rows.isEmpty()) continue;
        // With one row there is no choice to make, so neither price nor contents are looked at.
        if (rows.size() == 1) return place(rows[0].ID, QString(), QString());
        const TInRow* byPrice = nullptr;
        int samePrice = 0;
        // The price decides only when exactly one row has it. For a cost of 100.00 and rows at
        // 100.00, 100.00 and 85.50 there are two hits, so the registry is asked.
        for (const TInRow& r : rows)
            if (znRoundTo(r.Price, -2) == znRoundTo(I.Cost.ToDouble(), -2)) {
                ++samePrice;
                byPrice = &r;
            }
        if (samePrice == 1) return place(byPrice->ID, QString(), QString());
        TClientDataSet parent, down;
        if (m_series) m_series->Done();  // the client serves one request at a time
        GetSSCCDownPublic(m_client, m_db, n.IdOrgs, C, &parent, &down);
        // The first content entry with a series stands for the whole box; its GTIN is taken from
        // the same entry so that the pair belongs together.
        QString seria, gtin;
        if (down.Active())
            for (down.First(); !down.Eof(); down.Next())
                if (!down.FieldByName(QStringLiteral("SERIA"))->AsString().isEmpty()) {
                    seria = down.FieldByName(QStringLiteral("SERIA"))->AsString();
                    gtin = down.FieldByName(QStringLiteral("GTIN"))->AsString();
                    break;
                }
        if (seria.isEmpty()) continue;
        // Product and series must both agree here; otherwise the next invoice is tried.
        for (const TInRow& r : rows)
            if ((r.Gtin == gtin || r.Barcode == ean13(gtin)) && r.Seria == seria) return place(r.ID, seria, gtin);
    }
    return false;
}

bool TMatcher::detail601(const TItem& I, TJclSimpleXMLElem* D)
{
    // Places a box by one of its details. Several details of a box come here one after another, so
    // the mark written for the first can be found by the later ones, here or through boxMarkIn,
    // and is then confirmed instead of duplicated.
    const QString C = I.Code;
    // The detail's own sums come first; those of the box fill in where it has none.
    const Currency cost = child(D, "cost") ? money(D, "cost") : I.Cost;
    const Currency vat = child(D, "vat_value") ? money(D, "vat_value") : I.Vat;
    const QString seria = childText(D, "series_number").trimmed();
    const QString gtin = childText(D, "gtin").trimmed();
    if (const int64_t m = firstPassing(false, C, true, true)) {
        confirm(false, m, 0, Currency(), Currency());
        return true;
    }
    const double cost2 = znRoundTo(cost.ToDouble(), -2);
    for (const TLkRow& inv : invoices()) {
        const QList<TInRow>& rows = rowsOf(LkInt64(inv[QStringLiteral("ID")]));
        const TInRow* chosen = nullptr;
        // The strict round: product and series must agree, and the price too when a cost is given.
        // A single row is accepted unconditionally.
        for (const TInRow& r : rows)
            if (rows.size() == 1 || ((r.Gtin == gtin || r.Barcode == ean13(gtin)) && !r.Seria.isEmpty() && r.Seria == seria &&
                                     (cost.Raw() == 0 || znRoundTo(r.Price, -2) == cost2))) {
                chosen = &r;
                break;
            }
        // The loose round takes the first row that agrees in product or in series alone, and runs
        // only when no row passed the strict one.
        if (!chosen)
            for (const TInRow& r : rows)
                if (r.Gtin == gtin || r.Barcode == ean13(gtin) || (!r.Seria.isEmpty() && r.Seria == seria)) {
                    chosen = &r;
                    break;
                }
        if (!chosen) continue;
        if (const int64_t m = boxMarkIn(chosen->ID, C)) confirm(false, m, 0, Currency(), Currency());
        else insertInMark(chosen->ID, C, QString(), cost, vat, seria, gtin);
        return true;
    }
    return false;
}

void TMatcher::Run(TJclSimpleXMLElem* Root, TJclSimpleXMLElem* Details, bool ReceiveType1)
{
    Q_UNUSED(Root);
    const QList<TItem> list = items(Details);
    const bool is601 = n.Type == QLatin1String("601") || n.Type == QLatin1String("612");
    // Expected work is counted in details where a box has them: three items, one of them a box
    // with four details, give 3 + 3 = 6. A box without details counts once.
    int expected = list.size();
    for (const TItem& it : list) {
        if (!it.Box) m_sgtins << it.Code;
        if (is601 && it.Box && it.BoxElem) {
            int details = 0;
            for (int i = 0; i < it.BoxElem->ItemCount(); ++i) details += sameName(it.BoxElem->Item(i)->Name, "detail");
            if (details > 0) expected += details - 1;
        }
    }
    if (is601 && !m_sgtins.isEmpty()) {
        // prefetchPackMarks needs each code once; m_sgtins itself keeps the repeats.
        QStringList codes = m_sgtins;
        codes.removeDuplicates();
        prefetchPackMarks(codes);
    }
    int processed = 0;
    QStringList missed;
    if (n.Type == QLatin1String("602") && !ReceiveType1) {
        // Not a full acceptance: nothing of it is matched.
    } else {
        // Items are committed in groups; each item runs inside a savepoint,
        // so a failing item is undone alone and those before it are kept.
        // New packs of 601 and 612 are written in groups (m_packWriter);
        // should a group fail, the work since its first item is undone and
        // those items run again one by one, so the failing one is told.
        int sinceCommit = 0;
        // The state to return to when a group fails: the index of its first item (-1 when no group
        // is open), the count processed, the length of the missed list and the codes written so
        // far.
        struct TBatch {
            int Start = -1;
            int Processed = 0;
            int Missed = 0;
            QSet<QString> Written;
        } batch;
        // Writes the pending packs; false when that failed and the items of
        // the group are to run again from batch.Start.
        const auto flushPacks = [&]() -> bool {
            // Nothing is pending, so the open group, if any, is simply closed; the next grouped
            // item sets its savepoint anew.
            if (!m_packWriter || m_packWriter->Pending() == 0) {
                batch.Start = -1;
                return true;
            }
            try {
                m_packWriter->Flush();
                batch.Start = -1;
                return true;
            } catch (const Exception&) {
                // This undoes the confirmations made since the group's first item along with its
                // packs, so the counters and lists must go back to the same point or the items
                // would be counted twice when they run again.
                LkExec(m_db, m_tr, QStringLiteral("rollback to savepoint MDLP_BATCH"));
                processed = batch.Processed;
                missed = missed.mid(0, batch.Missed);
                m_packsWritten = batch.Written;
                // The setting holds for the rest of the document: packs are now inserted singly,
                // and an error then belongs to the item being run.
                m_batchPacks = false;
                return false;
            }
        };
        // The loop has no end condition of its own, because the last flush may send it back to an
        // earlier item.
        for (int index = 0;; ++index) {
            if (index == list.size()) {
                if (flushPacks()) break;
                // The increment of the loop follows: a group starting at 40 sets the index to 39,
                // and the next turn runs item 40.
                index = std::exchange(batch.Start, -1) - 1;
                continue;
            }
            const TItem& it = list[index];
            // A code that was already written in this run is not grouped. Its first mark may still
            // be pending, and the flush below puts it into the database, where the repeat can find
            // it.
            const bool grouped = m_batchPacks && is601 && !it.Box && !m_packsWritten.contains(it.Code);
            const bool full = m_packWriter && m_packWriter->Pending() >= m_packWriter->Group();
            // A full group is written before the next pack joins. Boxes and other ungrouped items
            // also force the write, so their lookups see all earlier packs and the group's
            // savepoint covers grouped items only.
            if ((!grouped || full) && !flushPacks()) {
                index = std::exchange(batch.Start, -1) - 1;
                continue;
            }
            // Set before the item's own savepoint, so that going back to the group's start undoes
            // its first item completely.
            if (grouped && batch.Start < 0) {
                LkExec(m_db, m_tr, QStringLiteral("savepoint MDLP_BATCH"));
                batch = {index, processed, int(missed.size()), m_packsWritten};
            }
            // Each item sets the same name again, so a rollback to it reaches back to the current
            // item and no further.
            LkExec(m_db, m_tr, QStringLiteral("savepoint MDLP_ITEM"));
            try {
                bool done = false, counted = false;
                if (n.Type == QLatin1String("602")) {
                    done = item602(it);
                } else if (n.Type == QLatin1String("607")) {
                    done = item607(it);
                } else if (!it.Box) {
                    done = pack601(it);
                } else {
                    QList<TJclSimpleXMLElem*> details;
                    for (int i = 0; it.BoxElem && i < it.BoxElem->ItemCount(); ++i)
                        if (sameName(it.BoxElem->Item(i)->Name, "detail")) details << it.BoxElem->Item(i);
                    if (details.isEmpty()) {
                        done = box601(it);
                    } else {
                        // A box's details count one by one.
                        bool all = true;
                        // Each detail that finds its place adds one, matching the way expected was
                        // raised. A box with several failed details is named once among the missed
                        // codes.
                        for (TJclSimpleXMLElem* d : details) {
                            if (detail601(it, d)) ++processed;
                            else all = false;
                        }
                        if (!all) missed << it.Code;
                        counted = true;
                    }
                }
                if (!counted) {
                    if (done) ++processed;
                    else missed << it.Code;
                }
            } catch (...) {
                // The failing item's writes go; the items before it stay.
                try {
                    LkExec(m_db, m_tr, QStringLiteral("rollback to savepoint MDLP_ITEM"));
                    // Packs of earlier items may still be waiting in the writer; they are saved
                    // here, or, if that fails, the whole group is given up.
                    if (m_packWriter && m_packWriter->Pending() > 0) {
                        try {
                            m_packWriter->Flush();
                        } catch (...) {
                            LkExec(m_db, m_tr, QStringLiteral("rollback to savepoint MDLP_BATCH"));
                        }
                    }
                    // The explicit commit is what keeps the earlier items, as the destructor would
                    // roll an open transaction back. The statements are released first.
                    m_cache.reset();
                    m_packWriter.reset();
                    m_tr->Commit();
                } catch (...) {
                }
                // The item's own error goes on, even when saving the earlier work failed as well.
                throw;
            }
            if (++sinceCommit >= kItemsPerCommit) {
                // Pending packs are written before the commit, so a failing group can still be
                // rolled back to its savepoint and no commit falls inside an open group.
                if (!flushPacks()) {
                    index = std::exchange(batch.Start, -1) - 1;
                    continue;
                }
                commitItems(sinceCommit);
            }
        }
    }
    m_packWriter.reset();
    m_cache.reset();
    // The commit comes before the completeness test: what was matched stays even if the document
    // is then marked as failed, and a later run finds those marks in place.
    m_tr->Commit();
    // The missed codes are listed when there are any. A 602 that is not a full acceptance arrives
    // here with nothing processed and no code to name.
    if (processed < expected)
        throw Except1(QStringLiteral("Не все позиции обработаны") + (missed.isEmpty() ? QString() : QStringLiteral(": ") + missed.join(QStringLiteral(", "))));
}

}  // namespace

// ---------------------------------------------------------------- settings

TMdlpIncomeSettings MdlpIncomeSettingsFromDB(TFbDatabase* DB)
{
    TMyDBIniFile ini(DB);
    TMdlpIncomeSettings s;
    s.AutoParse601Days = ini.MDLPAutoParse601Days();
    s.LoadOutDocCashAuto = ini.MDLPLoadOutDocCashAuto();
    return s;
}

// ---------------------------------------------------------------- one document

TMdlpIncomeDocs::TMdlpIncomeDocs(MdlpClient& Client, TFbDatabase* DB) : m_client(Client), m_db(DB)
{
    // Both hooks can be replaced by the owner. OnError is tested before it is called, but Now is
    // called directly and must stay set.
    OnError = [](const QString& Msg, const QString& Header) { CreateHintE(Msg, Header); };
    Now = [] { return ::Now(); };
}

// Returns 1 when all items were placed and 2 when an Except1 was recorded with its text. Any other
// exception leaves the journal row as it was, so a document not yet processed is picked up again
// by the next pass.
int TMdlpIncomeDocs::ParseIncomeDoc(int64_t DOC_ID)
{
    const std::vector<TLkRow> row =
        LkRows(m_db, nullptr, QStringLiteral("select * from mdlp_income_docs where id = :id"), {{QStringLiteral("id"), Variant(DOC_ID)}}, 1);
    if (row.empty()) throw EMDLP(QStringLiteral("Не найдена в базе входящих документов запись с ID = ") + QString::number(DOC_ID));
    const TLkRow& r = row[0];
    TNotice n;
    n.Type = LkStr(r[QStringLiteral("DOC_TYPE")]).trimmed();
    n.Receiver = LkStr(r[QStringLiteral("RECEIVER")]);
    n.Sender = LkStr(r[QStringLiteral("SENDER")]);
    n.IdOrgs = LkInt64(r[QStringLiteral("ID_ORGS")]);
    n.DocumentID = LkStr(r[QStringLiteral("DOCUMENT_ID")]);
    n.RequestID = LkStr(r[QStringLiteral("REQUEST_ID")]);
    n.DateMdlp = mdlpout::DateOf(r[QStringLiteral("DATE_MDLP")]);
    n.Text = LkStr(r[QStringLiteral("DOCUMENT_DATA")]).trimmed();
    try {
        if (n.Text.isEmpty()) throw Except1(QStringLiteral("Пустой документ"));
        const bool is601 = n.Type == QLatin1String("601") || n.Type == QLatin1String("612");
        if (!is601 && n.Type != QLatin1String("602") && n.Type != QLatin1String("607"))
            throw Except1(QStringLiteral("Неизвестный тип документа: ") + n.Type);
        TJclSimpleXML xml;
        try {
            // Unreadable XML is turned into an Except1, so it is recorded as a failed document
            // instead of coming back as an unmarked one.
            MdlpLoadXml(xml, n.Text);
        } catch (const EXmlError& e) {
            throw Except1(e.Message() + kMdlpIncomeDocsCRLF + (is601 ? QStringLiteral("текст: ") : QStringLiteral("строка: ")) + OutsideTextForMessage(n.Text));
        }
        // The notification is the child of documents that carries the type.
        QString rootName = n.Type == QLatin1String("602")   ? QStringLiteral("receive_order_notification")
                           : n.Type == QLatin1String("607") ? QStringLiteral("accept_notification")
                           : n.Type == QLatin1String("601") ? QStringLiteral("move_order_notification")
                                                            : QStringLiteral("state_dispatch_notification");
        TJclSimpleXMLElem* root = FindFirstElem(xml.Root(), rootName);
        // Builds the exception without throwing it, so that need can throw it for whichever child
        // is absent.
        const auto missing = [&](const QString& Child) {
            return Except1(QStringLiteral("Не найден элемент ") + rootName + QStringLiteral(";") + Child + kMdlpIncomeDocsCRLF + OutsideTextForMessage(n.Text));
        };
        if (!root) throw Except1(QStringLiteral("Не найден элемент ") + rootName + kMdlpIncomeDocsCRLF + OutsideTextForMessage(n.Text));
        // The journal's type has chosen the root element; the document's own action_id must
        // confirm it before its contents are used.
        if (root->PropertyValue(QStringLiteral("action_id")) != n.Type)
            throw Except1(QStringLiteral("Тип документа не совпадает с типом, указанным в его содержимом"));
        // Returns the child or throws, so its result can be used without a null test. A present
        // but empty child still passes and is checked by the caller.
        const auto need = [&](const char* Child) {
            TJclSimpleXMLElem* e = child(root, Child);
            if (!e) throw missing(QLatin1String(Child));
            return e;
        };
        if (!is601 && n.Type != QLatin1String("602")) {
            // 607: no number and date.
        } else {
            n.DocNum = need("doc_num")->Value;
            // Blanks alone count as empty, but the number itself is kept untrimmed for the
            // comparisons.
            if (n.DocNum.trimmed().isEmpty()) {
                const QString text = QStringLiteral("Пустой номер накладной (") + rootName + QStringLiteral(";doc_num)") + kMdlpIncomeDocsCRLF + OutsideTextForMessage(n.Text);
                // For a 602 this EMDLP leaves the row unmarked, while 601 and 612 are recorded as
                // failed.
                if (n.Type == QLatin1String("602")) throw EMDLP(text);
                throw Except1(text);
            }
            n.DocDate = StrToDateProtected(need("doc_date")->Value);
            // 0 stands for a date that is empty or could not be read; going on with it would
            // search invoices by a meaningless day.
            if (n.DocDate == 0)
                throw Except1(QStringLiteral("Пустая дата накладной (") + rootName + QStringLiteral(";doc_date)") + kMdlpIncomeDocsCRLF + OutsideTextForMessage(n.Text));
        }
        // The matcher compares invoices with the parties of the journal row, so a document whose
        // contents name other parties must stop here.
        if (need("subject_id")->Value != n.Sender)
            throw Except1(QStringLiteral("Адрес отправителя  не совпадает с адресом, указанном в содержимом документа (") + rootName +
                          QStringLiteral(";subject_id)") + kMdlpIncomeDocsCRLF + OutsideTextForMessage(n.Text));
        // The element with our place is named differently in each type: receiver_id, shipper_id or
        // counterparty_id.
        const char* receiverElem = is601 ? "receiver_id" : n.Type == QLatin1String("602") ? "shipper_id" : "counterparty_id";
        if (need(receiverElem)->Value != n.Receiver)
            throw Except1(QStringLiteral("Адрес получателя не совпадает с адресом, указанном в содержимом документа (") + rootName +
                          QStringLiteral(";") + QLatin1String(receiverElem) + QStringLiteral(")") + kMdlpIncomeDocsCRLF + OutsideTextForMessage(n.Text));
        n.OperDate = StrToDateTimeProtected(need("operation_date")->Value);
        if (n.OperDate == 0) throw Except1(QStringLiteral("Пустая дата-время в operation_date") + kMdlpIncomeDocsCRLF + OutsideTextForMessage(n.Text));
        bool receiveType1 = true;
        if (n.Type == QLatin1String("602")) {
            const QString rt = need("receive_type")->Value.trimmed();
            if (rt.isEmpty())
                throw Except1(QStringLiteral("Пустой параметр ") + rootName + QStringLiteral(";receive_type") + kMdlpIncomeDocsCRLF + OutsideTextForMessage(n.Text));
            // Only "1" counts as full acceptance; with any other value the matcher leaves all
            // items alone.
            receiveType1 = rt == QLatin1String("1");
        }
        TJclSimpleXMLElem* details = need("order_details");
        TMatcher(m_client, m_db, n, RegistryCalls).Run(root, details, receiveType1);
        // Written after the matcher has committed its own transaction, so the marks stay even if
        // this update fails. Clearing the text removes the message of an earlier failed attempt.
        LkExec(m_db, nullptr,
               QStringLiteral("update mdlp_income_docs set regdt_processed = current_timestamp,result_processed = :result_processed,"
                              "result_processed_txt = null where id = :doc_id"),
               {{QStringLiteral("result_processed"), Variant(1)}, {QStringLiteral("doc_id"), Variant(DOC_ID)}});
        return 1;
    } catch (const Except1& e) {
        // Marks placed before the failure are kept; only the result and its message are stored on
        // the journal row.
        LkExec(m_db, nullptr,
               QStringLiteral("update mdlp_income_docs set regdt_processed = current_timestamp,result_processed = :result_processed,"
                              "result_processed_txt = :result_processed_txt where id = :doc_id"),
               {{QStringLiteral("result_processed"), Variant(2)},
                {QStringLiteral("result_processed_txt"), e.Message()},
                {QStringLiteral("doc_id"), Variant(DOC_ID)}});
        return 2;
    }
}

// ---------------------------------------------------------------- the run

void TMdlpIncomeDocs::ParseIncomeDocs(int64_t ID_ORG, bool CheckAllDocs, TDateTime DateStart, TWaitHandle* WF, TMdlpPassCounts& C)
{
    // The counters are the caller's and are updated as the pass goes, so they hold the work done
    // so far even when an exception ends it.
    C = TMdlpPassCounts();
    const QString name = QStringLiteral("ParseIncomeDocs");
    std::unique_ptr<TLogFile> log;
    const auto total = [&C] {
        return QStringLiteral("Всего: ") + QString::number(C.CNTTOTAL) + QStringLiteral(",обработано: ") + QString::number(C.CNT) +
               QStringLiteral(", ошибок: ") + QString::number(C.CNTBadDoc);
    };
    try {
        // The lock comes before the log, so a pass that is refused writes nothing to the log file.
        // It is held until this block is left, by an exception too.
        mdlpout::TBuildLock lock(m_db, name, QStringLiteral("Операция уже проводится"));
        log = std::make_unique<TLogFile>(name, int64_t(10000000));
        log->AddStr(QStringLiteral("ID_ORG=") + QString::number(ID_ORG));
        try {
            if (WF) WF->SetAdvancedText(QStringLiteral("Обработка входящих документов"));
            mdlpout::CheckPassStop(WF);
            TLkParams p;
            QString sql = QStringLiteral("select ID,DOCUMENT_ID from mdlp_income_docs where doc_type in ('601','602','607','612') and "
                                         "document_data is not null ");
            // Normally the documents not yet processed are taken, and also 601 and 612 that failed
            // but were created recently. With AutoParse601Days at 3, one that failed yesterday is
            // tried again and can match an invoice entered since; one created four days ago is
            // not.
            if (!CheckAllDocs) {
                sql += QStringLiteral(" and (regdt_processed is null");
                if (Settings.AutoParse601Days >= 1) {
                    sql += QStringLiteral(" or regdt_processed is not null and result_processed=2 and doc_type in ('601','612') and "
                                          "regdt_created>=:min_dt_created");
                    p.push_back({QStringLiteral("min_dt_created"), Variant::FromDateTime(Now() - Settings.AutoParse601Days)});
                }
                sql += QStringLiteral(")");
            }
            // These conditions hold even when all documents are asked for: an ignored document, or
            // one without its id or date, is not processed.
            sql += QStringLiteral(" and document_id is not null and date_mdlp is not null and regdt_ignore is null");
            if (ID_ORG != 0) sql += QStringLiteral("\nand id_orgs=") + QString::number(ID_ORG);
            if (DateStart != 0) {
                sql += QStringLiteral("\nand date_mdlp>=:date_start");
                p.push_back({QStringLiteral("date_start"), Variant::FromDateTime(DateStart)});
            }
            sql += QStringLiteral("\norder by id");
            // The list is read in full before the loop, which also gives the total for the
            // progress display.
            const std::vector<TLkRow> docs = LkRows(m_db, nullptr, sql, p);
            TDateTime lastText = 0;
            for (const TLkRow& d : docs) {
                mdlpout::CheckPassStop(WF);
                ++C.CNTTOTAL;
                // Read by position, so the order ID, DOCUMENT_ID in the select above must not
                // change.
                const int64_t id = LkInt64(d.Values.at(0));
                const QString head = QStringLiteral("ID=") + QString::number(id) + QStringLiteral(",DOCUMENT_ID=") + LkStr(d.Values.at(1));
                try {
                    const int r = ParseIncomeDoc(id);
                    QString word = QStringLiteral("пропущено");
                    if (r == 1) {
                        ++C.CNT;
                        word = QStringLiteral("успешно");
                    } else if (r == 2) {
                        ++C.CNTBadDoc;
                        word = QStringLiteral("ошибка");
                    }
                    log->AddStr(head + QStringLiteral(": выполнено с результатом: ") + QString::number(r) + QStringLiteral(": ") + word);
                } catch (const EAbort&) {
                    throw;
                } catch (const Exception& e) {
                    // One document's error is reported and counted, and the next document is
                    // taken.
                    if (OnError) OnError(e.Message(), head);
                    log->AddStr(head + QStringLiteral(": ошибка: ") + e.Message());
                    ++C.CNTBadDoc;
                }
                if (WF) {
                    // A whole percentage: 50 documents out of 200 give 25. The size cannot be zero
                    // inside this loop.
                    WF->SetProgressBarPosition(int(C.CNTTOTAL * 100 / docs.size()));
                    const TDateTime now = Now();
                    // A day has 86400 seconds, so the text is renewed at most once a second; the
                    // last document is shown regardless.
                    if (now - lastText >= 1.0 / 86400 || C.CNTTOTAL == int(docs.size())) {
                        lastText = now;
                        QString t = QStringLiteral("Вход.документы: ") + QString::number(C.CNTTOTAL) + QStringLiteral(" из ") +
                                    QString::number(docs.size()) + QStringLiteral(", принято: ") + QString::number(C.CNT);
                        if (C.CNTBadDoc >= 1) t += QStringLiteral(", ошибок: ") + QString::number(C.CNTBadDoc);
                        if (C.Skipped() >= 1) t += QStringLiteral(", пропуск: ") + QString::number(C.Skipped());
                        WF->SetAdvancedText(t);
                    }
                    mdlpout::CheckPassStop(WF);
                }
            }
        } catch (const Exception& e) {
            // The totals are logged on failure too, and then the outer handlers decide how the
            // error leaves.
            log->AddStr(QStringLiteral("Ошибка: ") + e.Message());
            log->AddStr(total());
            throw;
        }
        log->AddStr(total());
    } catch (const EAbort&) {
        // Passed on without a prefix, so callers still see a plain stop.
        throw;
    } catch (const Exception& e) {
        mdlpout::RaisePrefixed(e, QStringLiteral("Ошибка в ParseIncomeDocs: "));
    }
}

// Runs a pass over all organisations and turns its ending into an outcome, a header and a message
// instead of an exception. The special classes are caught before Exception, which would otherwise
// take them as plain errors.
TMdlpPassReport RunIncomeDocs(TMdlpIncomeDocs& D, bool CheckAll, TDateTime DateStart, TWaitHandle* WF)
{
    TMdlpPassReport r;
    // Evaluated when called, so a stopped or failed pass reports the documents it did finish.
    const auto done = [&r] { return QStringLiteral("Обработано: ") + QString::number(r.Counts.CNT); };
    try {
        D.ParseIncomeDocs(0, CheckAll, DateStart, WF, r.Counts);
        r.Message = QStringLiteral("Обработка входящих документов завершена") + kMdlpIncomeDocsCRLF + done() + QStringLiteral(" из ") +
                    QString::number(r.Counts.CNTTOTAL) + QStringLiteral(", ошибок: ") + QString::number(r.Counts.CNTBadDoc);
    } catch (const EAbort&) {
        r.Outcome = mpoStopped;
        r.Message = QStringLiteral("Операция остановлена пользователем") + kMdlpIncomeDocsCRLF + done();
    } catch (const ELockParam& e) {
        r.Outcome = mpoLocked;
        r.Message = e.Message();
    } catch (const Exception& e) {
        r.Outcome = mpoError;
        r.Header = QStringLiteral("Ошибка обработки входящих документов") + kMdlpIncomeDocsCRLF + done();
        r.Message = e.Message();
    }
    // A blank keeps the header from being empty when the ending did not set one.
    if (r.Header.isEmpty()) r.Header = QStringLiteral(" ");
    return r;
}

// ---------------------------------------------------------------- the batch

void LoadAndParseDocs(TMdlpJournals& J, TMdlpIncomeDocs& In, TMdlpTickets& T, TWaitHandle* WF, const TMdlpAlertSink& Show)
{
    // Runs the steps in a fixed order: the journals are imported first, so the processing passes
    // work on fresh rows. A step that fails is reported and the next one still runs; between steps
    // only a stop request ends the chain.
    TLogFile log(QStringLiteral("MDLPLoadAndParseDocs"), int64_t(10000000));
    // Without a sink the alerts are dropped and the log alone tells the course of events.
    const auto alert = [&](TMsgDlgType K, const QString& M, const QString& H = QStringLiteral(" ")) {
        if (Show) Show({K, M, H});
    };
    const auto title = [&](const QString& S) {
        log.AddStr(S);
        if (WF) WF->SetAdvancedText(S);
    };
    const auto stopped = [WF] { return WF && WF->Stopped(); };

    // Steps 1 to 3: the journals.
    struct TJournalStep {
        QString Title;
        bool Out;
        TOutDocType Kind;
        QString Done;  // the closing alert, empty for none
    };
    QList<TJournalStep> journals = {
        {QStringLiteral("Журналы входящих документов"), false, odtAllExceptCash, QStringLiteral("Импорт журнала входящих документов завершен")},
        {QStringLiteral("Журналы исходящих документов (кроме ТЗ)"), true, odtAllExceptCash, QString()}};
    // Cash documents are imported as a step of their own, and only when the setting asks for it.
    if (In.Settings.LoadOutDocCashAuto)
        journals << TJournalStep{QStringLiteral("Журналы исходящих документов (чеки тз)"), true, odtCash,
                                 QStringLiteral("Импорт журнала исходящих документов (чеки тз) завершен")};
    for (const TJournalStep& s : journals) {
        title(s.Title);
        // Fresh counters for each step, filled by reference, so the handlers below can tell how
        // much was read before the failure.
        TMdlpJournalCounts c;
        bool ok = false;
        try {
            if (s.Out) J.LoadOutcomeJournal(0, c, s.Kind, WF);
            else J.LoadIncomeJournal(0, c, WF);
            ok = true;
        } catch (const EAbort&) {
            alert(mtWarning, c.Text(), QStringLiteral("Операция остановлена пользователем"));
            log.AddStr(QStringLiteral("Операция остановлена пользователем, ") + c.Text());
        } catch (const ELockParam& e) {
            alert(mtWarning, e.Message(), QStringLiteral("Операция уже проводится"));
            log.AddStr(e.Message());
        } catch (const Exception& e) {
            alert(mtError, e.Message() + kMdlpIncomeDocsCRLF + c.Text(), QStringLiteral("Ошибка"));
            log.AddStr(e.Message() + kMdlpIncomeDocsCRLF + c.Text());
        }
        // Only a completed import is announced, and the step for outgoing documents without cash
        // has no closing text, so it passes silently.
        if (ok && !s.Done.isEmpty()) {
            alert(mtInformation, s.Done + QStringLiteral("\rВсего: ") + QString::number(c.All));
            log.AddStr(QStringLiteral("Прочитано документов: ") + QString::number(c.All));
        }
        // An EAbort alone does not end the chain; the wait object must still report the stop.
        if (stopped()) return;
    }

    // Steps 4 to 6: the processing.
    struct TPassStep {
        QString Title, Done;
        std::function<void(TMdlpPassCounts&)> Run;
    };
    // The tickets alone get a start date, worked out once from the replaceable clock; the two
    // document passes run with 0, meaning no lower limit.
    const TDateTime sixMonths = MdlpTicketsDefaultStart(DateOf(In.Now()));
    const QList<TPassStep> passes = {
        {QStringLiteral("Обработка входящих документов"), QStringLiteral("Процедура обработки входящих документов завершена "),
         [&](TMdlpPassCounts& c) { In.ParseIncomeDocs(0, false, 0, WF, c); }},
        {QStringLiteral("Обработка исходящих документов"), QStringLiteral("Процедура обработки исходящих документов  завершена "),
         [&](TMdlpPassCounts& c) { T.ParseOutcomeDocs(0, false, 0, WF, c); }},
        {QStringLiteral("Обработка исходящих тикетов"), QStringLiteral("Процедура обработки исходящих тикетов завершена "),
         [&](TMdlpPassCounts& c) { T.ParseOutcomeTickets(0, false, sixMonths, WF, c); }}};
    for (const TPassStep& s : passes) {
        title(s.Title);
        TMdlpPassCounts c;
        try {
            s.Run(c);
        } catch (const EAbort&) {
            alert(mtWarning, QStringLiteral("Операция остановлена пользователем"));
            log.AddStr(QStringLiteral("Операция остановлена пользователем"));
        } catch (const ELockParam& e) {
            alert(mtWarning, e.Message());
            log.AddStr(e.Message());
        } catch (const Exception& e) {
            alert(mtError, e.Message());
            log.AddStr(e.Message());
        }
        // Reached after a failed pass as well, so the closing alert follows the error alert and
        // shows the counts up to the failure.
        const QString counts = QStringLiteral("Всего: ") + QString::number(c.CNTTOTAL) + QStringLiteral(", обработано: ") +
                               QString::number(c.CNT) + QStringLiteral(", ошибок: ") + QString::number(c.CNTBadDoc) +
                               c.NotSentText();
        alert(mtInformation, s.Done + QStringLiteral("\r") + counts);
        log.AddStr(QStringLiteral("Завершено: ") + counts);
        if (stopped()) return;
    }
}
