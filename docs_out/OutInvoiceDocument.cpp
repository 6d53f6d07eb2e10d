/*
 * Loads an outgoing invoice from the database into memory, lets its rows and marks be edited
 * there, checks it and writes it back. The header is a plain structure, while the rows, the marks
 * and the lists of deleted rows and marks are in-memory datasets tied together by a window key
 * that exists before a row has a database key. Edits work on the current row and then refresh its
 * sums, its price fields, the per-goods and per-batch quantity totals and the balances, in that
 * order. Saving runs the checks first, writes header, rows and marks in one transaction, and puts
 * the keys in memory back if that fails. Balances, other windows and the after-save script follow
 * the commit, so trouble there leaves a remark and not a failed save.
 */
#include "docs_out/OutInvoiceDocument.h"

#include "core/Exceptions.h"
#include "core/Busy.h"
#include "core/MathUtils.h"
#include "core/Wait.h"
#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/DocDateRules.h"
#include "datamodule/DocReasons.h"
#include "datamodule/DocStamp.h"
#include "datamodule/Numbering.h"
#include "datamodule/OrgLookups.h"
#include "docs_common/ContractPrices.h"
#include "datamodule/Vat.h"
#include "docs_out/OutInvoiceCommands.h"
#include "docs_out/OutInvoiceMarksWrite.h"
#include "goods/PricingRules.h"
#include "db/FbClient.h"
#include "scripting/CommandRunner.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/UserProgram.h"
#include "core/Parsers.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <map>

// ---------------------------------------------------------------------------
// Small pure helpers

QString TOutInvoiceQuantities::Key(TKind Kind, int64_t ID)
{
    // The array is indexed by the enum value, so its order has to follow the order of TKind. The
    // spelling matters too: the keys of the edited totals have a space before the colon and those
    // of the opening totals do not, and ClearEdited tells them apart by that alone.
    static const char* const prefix[] = {"ID OLD: ", "ID_GOODS OLD: ", "ID : ", "ID_GOODS : "};
    return QString::fromLatin1(prefix[Kind]) + QString::number(ID);
}

// Sums the quantities under one key as exact fractions, so rows of 1/3 and 2/3 of the same goods
// make 1 with nothing lost to rounding. A key seen for the first time starts from 0.
void TOutInvoiceQuantities::Add(TKind Kind, int64_t ID, const TRational& Q)
{
    const QString k = Key(Kind, ID);
    m_items[k] = m_items.value(k, TRational(0)) + Q;
}

// Drops the totals of the rows as they stand now and keeps the totals taken at opening, such as
// "ID OLD: 7", which has no " : " in it. The iterator comes from erase when an entry goes, because
// the erased one may not be advanced.
void TOutInvoiceQuantities::ClearEdited()
{
    for (auto it = m_items.begin(); it != m_items.end();)
        it = it.key().contains(QLatin1String(" : ")) ? m_items.erase(it) : std::next(it);
}

TRational TOutInvoiceQuantities::Get(TKind Kind, int64_t ID) const
{
    // Rows without a batch or goods all add up under key 0, and that sum belongs to no single
    // batch. Returning zero for it keeps such rows from shifting the expected balance of one
    // another.
    if (ID == 0) return TRational(0);
    return m_items.value(Key(Kind, ID), TRational(0));
}

namespace {
// Rounds an amount to four decimals, the precision of Currency, whose raw value counts
// ten-thousandths. For example 1.23456 becomes 12345.6, is rounded to 12346 and stands for 1.2346.
// Halves go away from zero, as llround does.
Currency outInvoiceDocumentR4(long double v) { return Currency::FromRaw(int64_t(std::llround(v * 10000.0L))); }
// A denominator of 0 counts as 1, so an unset fraction cannot cause a division by zero.
long double qv(const TRational& q) { return (long double)q.Numerator / (long double)(q.Denominator == 0 ? 1 : q.Denominator); }
// The rate -100 means "without VAT" and has to become 0 before it enters a formula: with n + 100
// as the divisor it would divide by zero.
int vatRate(int NDS) { return NDS == -100 ? 0 : NDS; }
}  // namespace

// Computes the sums of one row from a price that already includes VAT, so the tax is taken out of
// the sum and not added to it. With price 110.00, quantity 1/2 and rate 10 the sum is 55.00, the
// VAT 55 * 10 / 110 = 5.00 and the rest 50.00. The VAT is taken from the rounded sum and the
// remainder by subtraction, so the two parts add up to the sum exactly.
TOutRowSums OutRowSums(Currency Price, const TRational& Quantity, int NDS)
{
    TOutRowSums s;
    s.Summary = outInvoiceDocumentR4((long double)Price.Raw() / 10000.0L * qv(Quantity));
    const int n = vatRate(NDS);
    s.SummaryNDS = n == 0 ? Currency() : outInvoiceDocumentR4((long double)s.Summary.Raw() / 10000.0L * n / (n + 100));
    s.SummaryWithoutNDS = s.Summary - s.SummaryNDS;
    return s;
}

// Splits a quantity into whole packages and a loose rest, working on the numerator to stay exact.
// For 25/2 with 5 units a package, d is 2, Places is 25 / 10 = 2 and the rest is (25 - 2 * 5 * 2)
// / 2 = 5/2. Integer division cuts towards zero, so a negative quantity gives places and a rest
// that are both negative or zero. Without a package size everything is loose.
void SplitPlaces(const TRational& Quantity, int PlaceCap, int64_t& Places, TRational& Scattered)
{
    const int64_t d = Quantity.Denominator == 0 ? 1 : Quantity.Denominator;
    if (PlaceCap <= 0) {
        Places = 0;
        Scattered = Quantity;
        return;
    }
    // Whole packages of PlaceCap units; the rest stays as a fraction.
    Places = Quantity.Numerator / (int64_t(PlaceCap) * d);
    // The rest keeps the denominator of the quantity, which makes Places * PlaceCap + Scattered
    // equal to the original quantity again. SetPlaces relies on the same relation in the other
    // direction.
    Scattered = TRational(Quantity.Numerator - Places * PlaceCap * d, int32_t(d));
}

// Turns typed text into a fraction and answers zero when the text cannot be parsed or yields a
// negative denominator. The caller cannot tell such input from a typed 0, so SetQuantityText
// stores a zero quantity in both cases.
TRational ParseQuantityText(const QString& Text)
{
    try {
        TRational r(Text.trimmed());
        if (r.Denominator < 0) return TRational(0);
        return r;
    } catch (...) {
        return TRational(0);
    }
}

QString TrimSummaZeros(const QString& Text, int CurrencyDecimals, QChar DecimalSeparator, bool FourDecimals)
{
    // Trailing zeros are cut only from a text with four decimals, and not below the currency's own
    // number of decimals. With two decimals and a comma, "12,5000" becomes "12,50" while "12,5040"
    // becomes "12,504", because a digit other than zero stops the cutting.
    if (!FourDecimals) return Text;
    QString s = Text;
    const int p = s.lastIndexOf(DecimalSeparator);
    if (p < 0) return s;
    while (s.size() - p - 1 > CurrencyDecimals && s.endsWith(QLatin1Char('0'))) s.chop(1);
    return s;
}

// Names the values of doc_status. WriteInvoice inserts a new document with 0, puts a stored one to
// 2 while it is being written and ends both with 1. An unknown value is shown as its number, so it
// stays recognizable.
QString OutInvoiceStatusText(int Status)
{
    switch (Status) {
    case 0: return QStringLiteral("Создается");
    case 1: return QStringLiteral("Закрыта");
    case 2: return QStringLiteral("Редактируется");
    default: return QString::number(Status) + QStringLiteral(": неизвестный статус");
    }
}

// ---------------------------------------------------------------------------
// Statements

namespace {
// Lookups of a row: goods, batch card, the incoming row and its invoice.
// %1 is the batch key, %2 the goods key (a column or a parameter).
const char* const kLookupColumns =
    "g.code as code_goods, g.name, g.units, g.barcode as goods_barcode, g.mnn, g.dnmr as goods_dnmr, "
    "g.isliveneed, g.isnarcotic, g.ispartial_discount, g.isfloatbarcode, coalesce(c.ismarking, 0) as lk_ismarking, "
    "g.maxpercent as lk_maxpercent, g.isrecepted, c.action_lab, c.analize, c.certificate, c.reg_number, "
    "r.id_cards as lk_id_cards, c.seria, c.shelf_life, c.price_first, c.price_registry, c.id_producers, "
    "p.name as name_producers, c.gtin, c.barcode as card_barcode, r.price as price_in, r.price_out, r.nds_out, "
    "r.place_cap as rs_place_cap, c.price as price_sup, c.nds as nds_sup, h.number_doc as number_doc_in, "
    "h.date_doc as date_doc_in, h.id_storage as id_storage_in, dr.code as code_doc_reasons_in, h.info_preq as lk_info_preq, "
    "h.id_orgs_source_of_finance as id_source_of_finance, "
    "rp.price as price_rp, rp.id as id_rp, rp.order_number as descr_rp, rp.reg_date as date_registry_rp";
// The joins are all outer joins, so a row comes back even when its batch, card, producer or
// incoming invoice is absent; the columns of the absent part are then null. An inner join here
// would make such rows vanish from the opened invoice. The price procedure has no key to join on,
// hence the condition 1=1.
const char* const kLookupJoins =
    " left join in_invoices_rows r on r.id = %1 left join goods g on g.id = %2"
    " left join cards c on c.id = r.id_cards left join producers p on p.id = c.id_producers"
    " left join in_invoices h on h.id = r.id_in_invoices left join doc_reasons dr on dr.id = h.id_doc_reasons"
    // The price of the state register for the goods, producer and codes of the batch on its date.
    " left join get_registry_price(g.id, coalesce(c.id_producers, g.id_producers), c.barcode, c.gtin,"
    " coalesce(c.date_producer_out, c.date_doc, current_date), g.isliveneed) rp on 1=1";

// Builds the one lookup statement used both for a whole stored invoice and for a single row being
// added. From is the rows table in the first case and rdb$database, Firebird's table of exactly
// one row, in the second. The two-argument form of arg replaces the markers in one pass, so text
// put in for %1 is not searched for %2.
QString lookupSql(const QString& From, const QString& Batch, const QString& Goods, const QString& Where)
{
    return QStringLiteral("select %1 from %2").arg(QString::fromLatin1(kLookupColumns), From) +
           QString::fromLatin1(kLookupJoins).arg(Batch, Goods) + Where;
}

// These three turn the "nothing" values of memory, which are 0, an empty text and a zero date,
// into database NULL. For keys this matters most: a 0 would be written as a reference to a record
// with key 0.
Variant nz(int64_t v) { return v == 0 ? Variant::Null() : Variant(v); }
Variant ns(const QString& s) { return s.isEmpty() ? Variant::Null() : Variant(s); }
// The time part is cut off, so a date column gets a pure date.
Variant nd(TDateTime d) { return d == 0 ? Variant::Null() : Variant::FromDateTime(DateOf(d)); }

struct TRowField {
    const char* Name;
    TFieldType Type;
    int Size;
};
// The layout of the rows dataset, from which the constructor creates the fields. A fraction takes
// two fields, the numerator under the plain name and the denominator under the same name with
// _DNMR. ID is the database key and 0 or null until the row is stored, while IDPRIMARY is the
// window's own key, given to every row. The names are used as text throughout, so a renamed field
// shows up at run time and not while compiling.
const TRowField kRowFields[] = {
    {"ID", ftLargeint, 0}, {"IDPRIMARY", ftLargeint, 0}, {"RecNom", ftInteger, 0},
    {"ID_GOODS", ftLargeint, 0}, {"ID_IN_INVOICES_ROWS", ftLargeint, 0},
    {"QUANTITY", ftLargeint, 0}, {"QUANTITY_DNMR", ftInteger, 0}, {"QUANTITY_STRING", ftString, 50},
    {"QUANTITY_OLD", ftLargeint, 0}, {"QUANTITY_OLD_DNMR", ftInteger, 0},
    {"QUANTITY_PLACES", ftLargeint, 0}, {"QUANTITY_SCATTERED", ftLargeint, 0},
    {"QUANTITY_SCATTERED_DNMR", ftInteger, 0}, {"QUANTITY_SCATTERED_STRING", ftString, 50},
    {"PLACE_CAP", ftInteger, 0}, {"PLACE_CAP1", ftInteger, 0},
    {"QUANTITY_DIV_INVOICE", ftLargeint, 0}, {"QUANTITY_DIV_INVOICE_DNMR", ftInteger, 0},
    {"PRICE", ftCurrency, 0}, {"NDS", ftInteger, 0}, {"SUMMARY", ftCurrency, 0}, {"SUMMARY_NDS", ftCurrency, 0},
    {"SUMMARY_WITHOUT_NDS", ftCurrency, 0}, {"COMMENTS", ftString, 255}, {"CASH_SECTION", ftInteger, 0},
    {"CODE_GOODS", ftString, 30}, {"NAME", ftString, 300}, {"UNITS", ftString, 50}, {"BarCode", ftString, 100},
    {"GTIN", ftString, 50}, {"MNN", ftString, 300}, {"GOODS_DNMR", ftInteger, 0}, {"ISLIVENEED", ftInteger, 0},
    {"ISNARCOTIC", ftInteger, 0}, {"ISPARTIAL_DISCOUNT", ftInteger, 0}, {"ISFLOATBARCODE", ftInteger, 0},
    {"ISMARKING", ftInteger, 0}, {"GOODS_MAX_PRICE", ftCurrency, 0}, {"GOODS_MIN_PRICE", ftCurrency, 0},
    {"ID_CARDS", ftLargeint, 0}, {"SERIA", ftString, 100}, {"SHELF_LIFE", ftDate, 0},
    {"ID_PRODUCERS", ftLargeint, 0}, {"NAME_PRODUCERS", ftString, 300},
    {"NUMBER_DOC_IN", ftInteger, 0}, {"DATE_DOC_IN", ftDate, 0}, {"ID_STORAGE_IN", ftLargeint, 0},
    {"CODE_DOC_REASONS_IN", ftString, 30}, {"ID_SOURCE_OF_FINANCE", ftLargeint, 0},
    {"PRICE_IN", ftCurrency, 0}, {"PRICE_OUT", ftCurrency, 0}, {"NDS_OUT", ftInteger, 0},
    {"PRICE_SUP", ftCurrency, 0}, {"NDS_SUP", ftInteger, 0}, {"PRICE_FIRST", ftCurrency, 0},
    {"PRICE_REGISTRY", ftCurrency, 0}, {"PRICE_WITHOUT_NDS", ftCurrency, 0}, {"PERCENT", ftFloat, 0},
    {"MAXPRICE_OUT", ftCurrency, 0}, {"MAXPRICE_OUT_REG", ftCurrency, 0}, {"MAXPERCENT", ftFloat, 0},
    {"MAXPERCENT_OPT", ftFloat, 0}, {"ADVPERCENT", ftFloat, 0}, {"PERCENT_RP", ftFloat, 0}, {"PERCENT_FIRST", ftFloat, 0},
    {"PRICE_RP", ftCurrency, 0}, {"ID_RP", ftLargeint, 0}, {"DESCR_RP", ftString, 100}, {"DATE_REGISTRY_RP", ftDate, 0},
    {"ID_SPEC", ftLargeint, 0}, {"PRICE_DNMR", ftCurrency, 0}, {"PRICE_OUT_DNMR", ftCurrency, 0},
    {"PRICE_OUT_WITHOUT_NDS", ftCurrency, 0}, {"PRICE_FIRST_WITH_NDS", ftCurrency, 0},
    {"ISRECEPTED", ftInteger, 0}, {"ACTION_LAB", ftString, 300}, {"ANALIZE", ftString, 100}, {"CERTIFICATE", ftString, 100},
    {"REG_NUMBER", ftString, 100},
    {"SUMMARY_OUT", ftCurrency, 0}, {"SUMMARY_NDS_OUT", ftCurrency, 0}, {"SUMMARY_WITHOUT_NDS_OUT", ftCurrency, 0},
    {"BALANCE", ftLargeint, 0}, {"BALANCE_DNMR", ftInteger, 0},
    {"BALANCE_STORAGE", ftLargeint, 0}, {"BALANCE_STORAGE_DNMR", ftInteger, 0},
    {"BALANCE_CARDS", ftLargeint, 0}, {"BALANCE_CARDS_DNMR", ftInteger, 0},
    {"BALANCE_FUTURE", ftLargeint, 0}, {"BALANCE_FUTURE_DNMR", ftInteger, 0},
    {"BALANCE_FUTURE_STORAGE", ftLargeint, 0}, {"BALANCE_FUTURE_STORAGE_DNMR", ftInteger, 0},
    {"BALANCE_FUTURE_CARDS", ftLargeint, 0}, {"BALANCE_FUTURE_CARDS_DNMR", ftInteger, 0},
    {"BALANCE_STRING", ftString, 100}, {"BALANCE_FUTURE_STRING", ftString, 100},
    {"ID_BS", ftLargeint, 0}, {"TYPE_BS", ftInteger, 0}, {"TYPENAME_BS", ftString, 100}, {"NAME_BS", ftString, 1000},
    {"NAME_PRODUCERS_BS", ftString, 300}, {"SERIA_BS", ftString, 100}, {"PARAM_BS", ftString, 1000},
    {"NAME_BSL", ftString, 300}, {"DATE_DOC_BSL", ftDate, 0}, {"INFO_PREQ", ftString, 300},
    {"MARKS_COUNT", ftInteger, 0}, {"Color", ftInteger, 0}, {"FontColor", ftInteger, 0},
    {"FixedDiscount", ftFloat, 0}, {"FixedDiscount_Summary", ftFloat, 0},
};

// Reads a fraction from its pair of fields. A denominator of 0, as in a record where it was not
// filled in, is taken as 1, so the result can be used in arithmetic at once.
TRational rat(TDataSet& DS, const QString& Num, const QString& Dnmr)
{
    const int32_t d = DS.FieldByName(Dnmr)->AsInteger();
    return TRational(DS.FieldByName(Num)->AsLargeInt(), d == 0 ? 1 : d);
}
// The counterpart of rat. The dataset has to be in edit or insert state already, since the two
// fields are set without opening or posting the record.
void setRat(TDataSet& DS, const QString& Num, const QString& Dnmr, const TRational& Q)
{
    DS.FieldByName(Num)->SetAsLargeInt(Q.Numerator);
    DS.FieldByName(Dnmr)->SetAsInteger(Q.Denominator == 0 ? 1 : Q.Denominator);
}
QString ratText(const TRational& Q, bool EmptyIf0 = false) { return Q.AsNormString(-1, EmptyIf0); }
}  // namespace

namespace {
// While rows and marks are loaded: no controls follow them and the row
// handlers stay out (the re-entry counter).
class TQuietLoad {
public:
    // The guard is a counter and not a flag, so a quiet load may run inside another guarded step
    // without the inner end switching the handlers back on. SetQuantity refuses to work while the
    // counter is above zero. Putting the release in the destructor covers the exits by exception
    // too, for example when the user stops the opening in the middle of the rows.
    TQuietLoad(TClientDataSet& Rows, TClientDataSet& Marks, int& Guard) : m_rows(Rows), m_marks(Marks), m_guard(Guard)
    {
        m_rows.DisableControls();
        m_marks.DisableControls();
        ++m_guard;
    }
    ~TQuietLoad()
    {
        --m_guard;
        m_rows.EnableControls();
        m_marks.EnableControls();
    }

private:
    TClientDataSet &m_rows, &m_marks;
    int& m_guard;
};

// A stored mark of the document as read for its window.
struct TStoredMark { Variant id; int64_t row; Variant barcode, box, sgtin, sent, quantity, dnmr; };

// The stored marks of the invoice, with their number per row.
std::vector<TStoredMark> readStoredMarks(TFbTransaction& TR, int64_t ID, std::map<int64_t, int>& Count)
{
    // Columns are read by position below, so the order in the select list and the order of the
    // fields of TStoredMark have to change together.
    std::vector<TStoredMark> out;
    TFbQuery m(nullptr, &TR);
    // (The rows lead the join: "r.id + 0" keeps the optimizer from walking every mark.)
    m.SetSQL(QStringLiteral("select m.id, m.id_out_invoices_rows, m.barcode, m.boxnumber, m.sgtin, m.sent_type, "
                            "m.quantity, m.quantity_dnmr from out_invoices_rows r join out_invoices_marks m on m.id_out_invoices_rows = r.id + 0 "
                            "where r.id_out_invoices = :id"));
    m.SetParamByName(QStringLiteral("id"), Variant(ID));
    for (m.ExecQuery(); !m.Eof(); m.Next()) {
        out.push_back({m.FieldValue(0), m.FieldValue(1).ToInt64(), m.FieldValue(2), m.FieldValue(3), m.FieldValue(4),
                       m.FieldValue(5), m.FieldValue(6), m.FieldValue(7)});
        // Counts are added to what the map already holds, so the caller passes an empty map. A row
        // without marks gets no entry and has to be read as 0.
        ++Count[out.back().row];
    }
    return out;
}

// Copies one stored mark into the window's marks. IdPrimary ties it to its row in memory, Local is
// the key by which the mark can be found again while its database key may change. The share of a
// split pack is passed on as a variant, so a null there stays null and keeps meaning the whole
// mark.
void appendStoredMark(TClientDataSet& Marks, const TStoredMark& M, int64_t IdPrimary, int64_t Local)
{
    Marks.Append();
    Marks.FieldByName(QStringLiteral("IDPRIMARY"))->SetAsLargeInt(IdPrimary);
    Marks.FieldByName(QStringLiteral("ID"))->SetValue(M.id);
    Marks.FieldByName(QStringLiteral("ID_INVOICES_ROWS"))->SetAsLargeInt(M.row);
    Marks.FieldByName(QStringLiteral("BARCODE"))->SetValue(M.barcode);
    Marks.FieldByName(QStringLiteral("BOXNUMBER"))->SetValue(M.box);
    Marks.FieldByName(QStringLiteral("SGTIN"))->SetValue(M.sgtin);
    Marks.FieldByName(QStringLiteral("SENT_TYPE"))->SetValue(M.sent);
    Marks.FieldByName(QStringLiteral("QUANTITY"))->SetValue(M.quantity);
    Marks.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetValue(M.dnmr);
    Marks.FieldByName(QStringLiteral("ID_LOCAL"))->SetAsLargeInt(Local);
    Marks.Post();
}
}  // namespace

// Replaces the window's marks with those stored now and corrects the count on each stored row.
// Mark changes not saved yet are dropped, including the pending deletions, while the rows
// themselves keep their edits. An invoice without a database key has nothing to read, so the call
// does nothing for it.
void TOutInvoiceDocument::ReloadMarks()
{
    if (!TaThis.Active() || m_activeID == 0) return;
    TFbTransaction tr(nullptr, m_dm->UIBDB());
    tr.SetParams(false, true, false);
    tr.StartTransaction();
    std::map<int64_t, int> count;
    const std::vector<TStoredMark> marks = readStoredMarks(tr, m_activeID, count);
    // The marks are complete in memory at this point, so the transaction ends before the datasets
    // are rebuilt and is not held open by that work.
    tr.Commit();
    const TQuietLoad quiet(TaThis, CDSMarks, m_guard);
    CDSMarks.Close();
    CDSMarks.CreateDataSet();
    CDSMarks.SetIndexFieldNames(QStringLiteral("IDPRIMARY"));
    CDSMarksDel.Close();
    CDSMarksDel.CreateDataSet();
    m_loadedMarks.clear();
    // Each stored row's key and its new count; a row not stored yet has none.
    std::map<int64_t, int64_t> primaryOfRow;
    // (Read first, then written: a row may move within the window's sort order.)
    std::vector<std::pair<TBookmark, int>> counts;
    TClientDataSet rows;
    // A clone shares the records but has a position of its own. The loop can therefore walk over
    // the rows while the row the user stands on stays current.
    rows.CloneCursor(&TaThis, true);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const int64_t id = rows.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        if (id == 0) continue;
        primaryOfRow[id] = rows.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt();
        const auto it = count.find(id);
        const int n = it == count.end() ? 0 : it->second;
        // Only rows whose count differs are noted. Rows that already show the right number are not
        // edited, which spares them a needless post.
        if (rows.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger() != n) counts.emplace_back(rows.GetBookmark(), n);
    }
    for (const auto& [row, n] : counts) {
        rows.GotoBookmark(row);
        rows.Edit();
        rows.FieldByName(QStringLiteral("MARKS_COUNT"))->SetAsInteger(n);
        rows.Post();
    }
    for (const TStoredMark& m : marks) {
        const auto it = primaryOfRow.find(m.row);
        // A stored mark may belong to a row the window does not hold, because the row was deleted
        // here or added elsewhere. It is neither shown nor entered in m_loadedMarks, so a later
        // save does not take it for a mark the user removed.
        if (it == primaryOfRow.end()) continue;
        appendStoredMark(CDSMarks, m, it->second, ++m_nextMarkLocal);
        m_loadedMarks.insert(m.id.ToInt64());
    }
}

// ---------------------------------------------------------------------------

TOutInvoiceDocument::TOutInvoiceDocument(TDM* DM, TOutInvoiceHost Host) : m_dm(DM), m_host(std::move(Host))
{
    // Only the field definitions are made here. The datasets have no records and are not open
    // until createDataSets runs during OpenInvoice, which is why the public methods test Active
    // first.
    for (const TRowField& f : kRowFields) TaThis.FieldDefs.Add(QString::fromLatin1(f.Name), f.Type, f.Size);
    CDSMarks.FieldDefs.Add(QStringLiteral("IDPRIMARY"), ftLargeint);
    CDSMarks.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    CDSMarks.FieldDefs.Add(QStringLiteral("ID_INVOICES_ROWS"), ftLargeint);
    CDSMarks.FieldDefs.Add(QStringLiteral("BARCODE"), ftString, 200);
    CDSMarks.FieldDefs.Add(QStringLiteral("BOXNUMBER"), ftString, 100);
    CDSMarks.FieldDefs.Add(QStringLiteral("SGTIN"), ftString, 50);
    CDSMarks.FieldDefs.Add(QStringLiteral("SENT_TYPE"), ftInteger);
    CDSMarks.FieldDefs.Add(QStringLiteral("GISMT_CHECKED"), ftInteger);
    CDSMarks.FieldDefs.Add(QStringLiteral("GISMT_CHECK_INFO"), ftString, 300);
    CDSMarks.FieldDefs.Add(QStringLiteral("ID_LOCAL"), ftLargeint);
    // The share of a split pack (null: the whole mark).
    CDSMarks.FieldDefs.Add(QStringLiteral("QUANTITY"), ftLargeint);
    CDSMarks.FieldDefs.Add(QStringLiteral("QUANTITY_DNMR"), ftInteger);
    TaThisDEL.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    TaThisDEL.FieldDefs.Add(QStringLiteral("ID_CARDS"), ftLargeint);
    CDSMarksDel.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
}

TOutInvoiceDocument::~TOutInvoiceDocument() = default;

// Without dialogs, or without a host to ask, the answer counts as no. Through askOrRefuse this
// turns each such question of CheckSave into a refusal, so an unattended save does not pass over a
// warning that a person would have had to confirm.
bool TOutInvoiceDocument::ask(const QString& Question) const
{
    if (NoDialog || !m_host.Ask) return false;
    return m_host.Ask(Question);
}
// A host that supplies no rights check permits everything, so it is up to the host to connect one
// where rights matter.
bool TOutInvoiceDocument::hasRight(const QString& Key) const { return !m_host.HasRight || m_host.HasRight(Key); }
// The host's answer goes first and the data module's is the fallback. With neither of them
// connected the user does not count as an administrator.
bool TOutInvoiceDocument::isAdmin() const
{
    if (m_host.IsAdmin) return m_host.IsAdmin();
    return m_dm->OnIsAdmin && m_dm->OnIsAdmin();
}
TDateTime TOutInvoiceDocument::today() const { return m_host.Today ? m_host.Today() : Date(); }

// Keeps the field pointers by name, since loading and recalculating ask for the same fields for
// every row. The pointers belong to the open dataset, so createDataSets clears this map whenever
// it rebuilds the dataset; a pointer kept beyond that would refer to a field that is gone.
TField* TOutInvoiceDocument::tf(const QString& Name)
{
    if (TField* f = m_fields.value(Name)) return f;
    TField* f = TaThis.FieldByName(Name);
    m_fields.insert(Name, f);
    return f;
}

void TOutInvoiceDocument::createDataSets()
{
    TaThis.Close();
    // The cache is emptied between Close and CreateDataSet. Doing it later would leave a gap in
    // which tf could hand out a pointer from the previous set of fields.
    m_fields.clear();
    TaThis.CreateDataSet();
    CDSMarks.Close();
    CDSMarks.CreateDataSet();
    CDSMarks.SetIndexFieldNames(QStringLiteral("IDPRIMARY"));
    TaThisDEL.Close();
    TaThisDEL.CreateDataSet();
    CDSMarksDel.Close();
    CDSMarksDel.CreateDataSet();
    FQuantities.Clear();
    m_loadedMarks.clear();
    // Both counters are raised before use, so the first row and the first mark get key 1 and 0
    // remains free to mean "no key". They restart here because the datasets that held the old keys
    // have just been emptied.
    m_nextPrimary = 0;
    m_nextMarkLocal = 0;
}

// Copies the lookups of a result row into the current record.
void TOutInvoiceDocument::loadRow(const std::function<Variant(const QString&)>& C)
{
    // C returns a column of the lookup by its upper-case name, whichever statement it came from;
    // this is what lets opening an invoice and adding a row share the method. The record must
    // already be in edit or insert state. Names starting with LK_ are the aliases given in
    // kLookupColumns.
    auto str = [&](const char* f, const char* c) { tf(QString::fromLatin1(f))->SetValue(C(QString::fromLatin1(c))); };
    str("CODE_GOODS", "CODE_GOODS");
    str("NAME", "NAME");
    str("UNITS", "UNITS");
    str("MNN", "MNN");
    str("SERIA", "SERIA");
    str("SHELF_LIFE", "SHELF_LIFE");
    str("ID_PRODUCERS", "ID_PRODUCERS");
    str("NAME_PRODUCERS", "NAME_PRODUCERS");
    str("PRICE_IN", "PRICE_IN");
    str("PRICE_OUT", "PRICE_OUT");
    str("NDS_OUT", "NDS_OUT");
    str("PRICE_SUP", "PRICE_SUP");
    str("NDS_SUP", "NDS_SUP");
    str("PRICE_FIRST", "PRICE_FIRST");
    str("PRICE_REGISTRY", "PRICE_REGISTRY");
    str("PRICE_RP", "PRICE_RP");
    str("ID_RP", "ID_RP");
    str("DESCR_RP", "DESCR_RP");
    str("DATE_REGISTRY_RP", "DATE_REGISTRY_RP");
    str("NUMBER_DOC_IN", "NUMBER_DOC_IN");
    str("DATE_DOC_IN", "DATE_DOC_IN");
    str("ID_STORAGE_IN", "ID_STORAGE_IN");
    str("CODE_DOC_REASONS_IN", "CODE_DOC_REASONS_IN");
    str("ID_SOURCE_OF_FINANCE", "ID_SOURCE_OF_FINANCE");
    str("ID_CARDS", "LK_ID_CARDS");
    str("INFO_PREQ", "LK_INFO_PREQ");
    str("ACTION_LAB", "ACTION_LAB");
    str("ANALIZE", "ANALIZE");
    str("CERTIFICATE", "CERTIFICATE");
    str("REG_NUMBER", "REG_NUMBER");
    // A goods record without a divisor counts as indivisible, which is a divisor of 1.
    // HighlightRules reports divisible goods for values above 1.
    tf(QStringLiteral("GOODS_DNMR"))->SetAsInteger(std::max(1, C(QStringLiteral("GOODS_DNMR")).ToInt()));
    for (const char* f : {"ISLIVENEED", "ISNARCOTIC", "ISPARTIAL_DISCOUNT", "ISFLOATBARCODE", "ISRECEPTED"})
        tf(QString::fromLatin1(f))->SetAsInteger(C(QString::fromLatin1(f)).ToInt() != 0 ? 1 : 0);
    tf(QStringLiteral("ISMARKING"))->SetAsInteger(C(QStringLiteral("LK_ISMARKING")).ToInt() != 0 ? 1 : 0);
    // The batch card's bar code goes before the one of the goods, and the latter is taken only
    // when the card has none. NewRowPrice applies the same order when it searches the contract
    // price list, so both see one code.
    const QString card = C(QStringLiteral("CARD_BARCODE")).ToString();
    tf(QStringLiteral("BarCode"))->SetAsString(card.isEmpty() ? C(QStringLiteral("GOODS_BARCODE")).ToString() : card);
    tf(QStringLiteral("GTIN"))->SetValue(C(QStringLiteral("GTIN")));
    const Variant maxPercent = C(QStringLiteral("LK_MAXPERCENT"));
    tf(QStringLiteral("MAXPERCENT"))->SetAsFloat(maxPercent.IsEmptyOrNull() ? 0.0 : maxPercent.ToDouble());
    // The calculation comes last because it reads the prices, rates and flags that were filled in
    // above.
    calcFields();
}

// The calculated price and percent fields of the current row. A VAT rate of
// -100 (without VAT) counts as 0 in every without-VAT field.
void TOutInvoiceDocument::calcFields()
{
    // loadStorage makes fresh rules for every opened document. This line covers a calculation that
    // happens before that.
    if (!m_rules) m_rules = std::make_unique<TPricingRules>();
    const TPricingRules& R = *m_rules;
    auto cur = [this](const char* n) { return tf(QString::fromLatin1(n))->AsCurrency(); };
    auto num = [this](const char* n) { return tf(QString::fromLatin1(n))->AsInteger(); };
    const Currency price = cur("PRICE"), priceOut = cur("PRICE_OUT"), sup = cur("PRICE_SUP"), first = cur("PRICE_FIRST");
    const Currency registry = cur("PRICE_REGISTRY"), rp = cur("PRICE_RP");
    const int nds = vatRate(num("NDS")), ndsOut = vatRate(num("NDS_OUT")), ndsSup = vatRate(num("NDS_SUP"));
    const int live = num("ISLIVENEED"), narcotic = num("ISNARCOTIC"), dnmr = num("QUANTITY_DNMR");
    const int64_t storage = Header.IdStorage;
    // MAXPERCENT is both the input and the output of this step: the limit of the goods goes in,
    // the limit after the pricing rules comes out. A second calculation of the same row therefore
    // starts from the value checked earlier and not from the goods record.
    const double maxPercent = R.CheckMaxPercent(tf(QStringLiteral("MAXPERCENT"))->AsFloat(), first, live == 1, narcotic == 1,
                                                m_storage.Wholesale, storage, m_storage.ParentOrg);
    tf(QStringLiteral("MAXPERCENT"))->SetAsFloat(maxPercent);
    tf(QStringLiteral("MAXPERCENT_OPT"))->SetAsFloat(R.GetMaxPercentOpt(first, live == 1, narcotic == 1, storage, m_storage.ParentOrg));
    // The markup over the batch's sale price: 120 against 100 gives (1.2 - 1) * 100 = 20 percent.
    // Without a sale price there is nothing to compare with, so the division is skipped and the
    // field keeps the value it had.
    if (priceOut != Currency()) tf(QStringLiteral("ADVPERCENT"))->SetAsFloat((price.ToDouble() / priceOut.ToDouble() - 1) * 100);
    // With neither a registered nor a register price there is no base for the percentage, and a
    // fixed 100 is stored in its place.
    tf(QStringLiteral("PERCENT_RP"))->SetAsFloat(
        rp == Currency() && registry == Currency()
            ? 100.0
            : znRoundTo(R.GetFirstPercent(price, sup, first, registry, rp, ndsOut, ndsSup, live, m_storage.Wholesale,
                                          m_storage.FirstNacenType, m_storage.FirstPercentFormulaGNVLS),
                        -2));
    Currency maxOut = R.GetOutPriceFromFirstPercent(maxPercent, sup, first, rp, registry, ndsOut, ndsSup, live, narcotic,
                                                    m_storage.Wholesale, m_storage.FirstNacenType, m_storage.FirstPercentFormulaGNVLS);
    const Currency goodsMax = cur("GOODS_MAX_PRICE");
    // The ceiling is the lower of the calculated price and the highest price of the goods, where 0
    // on either side means no limit. With 150 calculated and 120 on the goods the result is 120;
    // with 0 calculated it is 120 as well; with 0 on the goods it stays at 150.
    if (goodsMax > Currency() && (maxOut == Currency() || goodsMax < maxOut)) maxOut = goodsMax;
    tf(QStringLiteral("MAXPRICE_OUT"))->SetAsCurrency(maxOut);
    tf(QStringLiteral("MAXPRICE_OUT_REG"))->SetAsCurrency(maxOut);
    tf(QStringLiteral("PERCENT_FIRST"))->SetAsFloat(znRoundTo(R.GetFirstPercent(price, sup, first, rp, registry, nds, ndsSup, live,
                                                                                m_storage.Wholesale, m_storage.FirstNacenType,
                                                                                m_storage.FirstPercentFormulaGNVLS),
                                                              -2));
    tf(QStringLiteral("PERCENT"))->SetAsFloat(GetPercent(price.ToDouble(), sup.ToDouble(), -2));
    // The price of one share of a divided pack: at 100.00 and a denominator of 4 it is 25.00. The
    // test avoids dividing by an unset denominator.
    if (dnmr != 0) {
        tf(QStringLiteral("PRICE_DNMR"))->SetAsCurrency(outInvoiceDocumentR4((long double)price.Raw() / 10000.0L / dnmr));
        tf(QStringLiteral("PRICE_OUT_DNMR"))->SetAsCurrency(outInvoiceDocumentR4((long double)priceOut.Raw() / 10000.0L / dnmr));
    }
    // A zero result clears the field, so the grid shows an empty cell and not a price of 0. It
    // also removes the value left by an earlier calculation of the same row.
    auto setOrEmpty = [this](const char* n, Currency v) {
        if (v == Currency()) tf(QString::fromLatin1(n))->Clear();
        else tf(QString::fromLatin1(n))->SetAsCurrency(v);
    };
    // Rates are turned into a factor: 110.00 including 10 percent gives 110 / 1.1 = 100.00. The
    // price in the next line goes the other way, as it is held without VAT: 100.00 * 1.1 = 110.00.
    setOrEmpty("PRICE_OUT_WITHOUT_NDS", outInvoiceDocumentR4((long double)priceOut.Raw() / 10000.0L / (1 + ndsOut / 100.0L)));
    setOrEmpty("PRICE_FIRST_WITH_NDS", outInvoiceDocumentR4((long double)first.Raw() / 10000.0L * (1 + ndsSup / 100.0L)));
    setOrEmpty("PRICE_WITHOUT_NDS", outInvoiceDocumentR4((long double)price.Raw() / 10000.0L / (1 + nds / 100.0L)));
}

// Fills the current record from its batch and goods keys, then computes its sums. The record must
// be in edit or insert state, and the key fields must be set before the call. PRICE is used as it
// stands, so a caller that sets the price afterwards has to recalculate, as AddIDInInvoicesRows
// does through rowChanged.
void TOutInvoiceDocument::SetRecord()
{
    const int64_t batch = tf(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt();
    int64_t goods = tf(QStringLiteral("ID_GOODS"))->AsLargeInt();
    TClientDataSet res;
    // Without a goods key the goods of the batch are looked up instead. The cast gives the
    // parameter a type, which Firebird cannot work out for a bare parameter inside coalesce in
    // every position.
    m_dm->Statements().ReadQueryByName(
        &res, lookupSql(QStringLiteral("rdb$database"), QStringLiteral(":batch"),
                        QStringLiteral("coalesce(cast(:goods as bigint), r.id_goods)"), QString()),
        {QStringLiteral("batch"), QStringLiteral("goods")}, {nz(batch), nz(goods)});
    if (res.IsEmpty()) return;
    loadRow([&](const QString& n) { return res.FieldByName(n)->Value(); });
    SetRecordSummary();
}

// Computes the figures that depend on the quantity: the sums at the row's price, the same sums at
// the batch's sale price, the quantity as text and its split into packages. It reads PRICE, NDS,
// QUANTITY and PLACE_CAP from the current record, which has to be open for editing, and it
// overwrites sums that were there before.
void TOutInvoiceDocument::SetRecordSummary()
{
    const TRational q = rat(TaThis, QStringLiteral("QUANTITY"), QStringLiteral("QUANTITY_DNMR"));
    const TOutRowSums s = OutRowSums(tf(QStringLiteral("PRICE"))->AsCurrency(), q,
                                     tf(QStringLiteral("NDS"))->AsInteger());
    tf(QStringLiteral("SUMMARY"))->SetAsCurrency(s.Summary);
    tf(QStringLiteral("SUMMARY_NDS"))->SetAsCurrency(s.SummaryNDS);
    tf(QStringLiteral("SUMMARY_WITHOUT_NDS"))->SetAsCurrency(s.SummaryWithoutNDS);
    const TOutRowSums o = OutRowSums(tf(QStringLiteral("PRICE_OUT"))->AsCurrency(), q,
                                     tf(QStringLiteral("NDS_OUT"))->AsInteger());
    tf(QStringLiteral("SUMMARY_OUT"))->SetAsCurrency(o.Summary);
    tf(QStringLiteral("SUMMARY_NDS_OUT"))->SetAsCurrency(o.SummaryNDS);
    tf(QStringLiteral("SUMMARY_WITHOUT_NDS_OUT"))->SetAsCurrency(o.SummaryWithoutNDS);
    tf(QStringLiteral("QUANTITY_STRING"))->SetAsString(ratText(q));
    int64_t places = 0;
    TRational rest;
    SplitPlaces(q, tf(QStringLiteral("PLACE_CAP"))->AsInteger(), places, rest);
    tf(QStringLiteral("QUANTITY_PLACES"))->SetAsLargeInt(places);
    setRat(TaThis, QStringLiteral("QUANTITY_SCATTERED"), QStringLiteral("QUANTITY_SCATTERED_DNMR"), rest);
    tf(QStringLiteral("QUANTITY_SCATTERED_STRING"))->SetAsString(ratText(rest));
}

// The document's present quantities per goods and per batch, from the rows.
void TOutInvoiceDocument::recomputeQuantities()
{
    // Only the totals of the present rows are rebuilt. The totals taken at opening must survive,
    // since the expected balance is computed from the difference between the two. The clone sees
    // posted records, so a changed row has to be posted before this call.
    FQuantities.ClearEdited();
    TClientDataSet clone;
    clone.CloneCursor(&TaThis, true);
    for (clone.First(); !clone.Eof(); clone.Next()) {
        const TRational r = rat(clone, QStringLiteral("QUANTITY"), QStringLiteral("QUANTITY_DNMR"));
        FQuantities.Add(TOutInvoiceQuantities::kGoods, clone.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), r);
        FQuantities.Add(TOutInvoiceQuantities::kBatch, clone.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt(), r);
    }
}

namespace {
// Yields one row with three pairs of numerator and denominator: the goods everywhere, the goods at
// the storage, and the batch. rdb$database supplies the single row and the outer joins keep it
// even when a procedure returns nothing, so the reader gets nulls and not an empty result.
const char* const kBalancesSql =
    "select a.balance, a.balance_dnmr, b.balance, b.balance_dnmr, c.balance, c.balance_dnmr from rdb$database "
    "left join get_balances1(:id_goods) a on 1=1 left join get_balances1(:id_goods, :id_storage) b on 1=1 "
    "left join get_balances(:id) c on 1=1";
}  // namespace

void TOutInvoiceDocument::RefreshBalancesGoodsRecord() { refreshBalances(nullptr); }

// One row's balances; Query is the prepared balances statement (nullptr: one of its own).
void TOutInvoiceDocument::refreshBalances(TFbQuery* Query)
{
    // The transaction and the query are made here only when the caller brings none.
    // RefreshBalancesGoods passes one prepared statement for the whole list, which saves a
    // transaction and a preparation for every row. The transaction is declared first, so that the
    // query that uses it is destroyed before it.
    std::unique_ptr<TFbTransaction> ownTr;
    std::unique_ptr<TFbQuery> ownQ;
    if (!Query) {
        ownTr = std::make_unique<TFbTransaction>(nullptr, m_dm->UIBDB());
        ownTr->SetParams(false, false, false);
        ownTr->StartTransaction();
        ownQ = std::make_unique<TFbQuery>(nullptr, ownTr.get());
        ownQ->SetSQL(QString::fromLatin1(kBalancesSql));
        Query = ownQ.get();
    }
    const int64_t goods = tf(QStringLiteral("ID_GOODS"))->AsLargeInt();
    const int64_t batch = tf(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt();
    Query->SetParamByName(QStringLiteral("id_goods"), nz(goods));
    Query->SetParamByName(QStringLiteral("id_storage"), nz(Header.IdStorage));
    Query->SetParamByName(QStringLiteral("id"), nz(batch));
    Query->ExecQuery();
    std::vector<Variant> v;
    if (!Query->Eof()) v = Query->RowValues();
    Query->Close();
    if (ownTr) ownTr->Commit();
    // Reads the pair that starts at column i. A missing row or column gives 0 and a denominator of
    // 0 becomes 1, so a goods without any balance record shows as zero.
    auto at = [&](int i) {
        const int32_t d = v.size() > size_t(i + 1) ? int32_t(v[size_t(i + 1)].ToInt()) : 1;
        return TRational(v.size() > size_t(i) ? v[size_t(i)].ToInt64() : 0, d == 0 ? 1 : d);
    };
    // The method is called both for a posted row and for one being edited. It opens and posts the
    // record only in the first case; posting a record the caller is still filling would end that
    // edit too early.
    const bool editing = TaThis.State() != dsBrowse;
    if (!editing) TaThis.Edit();
    const TRational all = at(0), storage = at(2), cards = at(4);
    setRat(TaThis, QStringLiteral("BALANCE"), QStringLiteral("BALANCE_DNMR"), all);
    setRat(TaThis, QStringLiteral("BALANCE_STORAGE"), QStringLiteral("BALANCE_STORAGE_DNMR"), storage);
    setRat(TaThis, QStringLiteral("BALANCE_CARDS"), QStringLiteral("BALANCE_CARDS_DNMR"), cards);
    tf(QStringLiteral("BALANCE_STRING"))
        ->SetAsString(ratText(all, true) + QStringLiteral(" / ") + ratText(storage) + QStringLiteral(" / ") + ratText(cards));
    TRational oldGoods(0), oldBatch(0), newGoods(0), newBatch(0);
    // The opening quantities matter only if the stored document had a shipping date, for only then
    // have they already been taken off the balance. Likewise the present quantities count only if
    // the header has a shipping date now.
    if (m_activeDateShipping != 0) {
        oldGoods = FQuantities.Get(TOutInvoiceQuantities::kGoodsOld, goods);
        oldBatch = FQuantities.Get(TOutInvoiceQuantities::kBatchOld, batch);
    }
    if (Header.DateShipping != 0) {
        newGoods = FQuantities.Get(TOutInvoiceQuantities::kGoods, goods);
        newBatch = FQuantities.Get(TOutInvoiceQuantities::kBatch, batch);
    }
    // The balance after saving: take off what the document holds now and give back what it held
    // when opened. With a balance of 10, 3 at opening and 5 now it is 10 - 5 + 3 = 8. If the
    // shipping date is cleared, nothing is taken off and the result is 13. The goods totals span
    // all rows of the document, so two rows of one goods show the same expected balance.
    const TRational fa = all - newGoods + oldGoods, fs = storage - newGoods + oldGoods, fc = cards - newBatch + oldBatch;
    setRat(TaThis, QStringLiteral("BALANCE_FUTURE"), QStringLiteral("BALANCE_FUTURE_DNMR"), fa);
    setRat(TaThis, QStringLiteral("BALANCE_FUTURE_STORAGE"), QStringLiteral("BALANCE_FUTURE_STORAGE_DNMR"), fs);
    setRat(TaThis, QStringLiteral("BALANCE_FUTURE_CARDS"), QStringLiteral("BALANCE_FUTURE_CARDS_DNMR"), fc);
    tf(QStringLiteral("BALANCE_FUTURE_STRING"))
        ->SetAsString(ratText(fa) + QStringLiteral(" / ") + ratText(fs) + QStringLiteral(" / ") + ratText(fc));
    if (!editing) TaThis.Post();
}

void TOutInvoiceDocument::RefreshBalancesGoods()
{
    if (!TaThis.Active()) return;
    // The loop below moves the cursor, so the row is remembered and returned to at the end. The
    // controls are switched off meanwhile and must come back on both exits, which is why the error
    // branch enables them before passing the exception on.
    const TBookmark bm = TaThis.GetBookmark();
    TaThis.DisableControls();
    try {
        TFbTransaction tr(nullptr, m_dm->UIBDB());
        tr.SetParams(false, false, false);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QString::fromLatin1(kBalancesSql));
        for (TaThis.First(); !TaThis.Eof(); TaThis.Next()) refreshBalances(&q);
        tr.Commit();
    } catch (...) {
        TaThis.EnableControls();
        throw;
    }
    if (TaThis.BookmarkValid(bm)) TaThis.GotoBookmark(bm);
    TaThis.EnableControls();
}

// ---------------------------------------------------------------------------
// Opening and closing

void TOutInvoiceDocument::loadStorage()
{
    // Starts the rules, the storage settings and the cache of disabled reasons afresh. It reads
    // the storage from Header, so the header has to be set before the call, and the rows have to
    // come after it, because calcFields uses these settings for each row.
    m_rules = std::make_unique<TPricingRules>();
    m_storage = {};
    m_disabledReasons.clear();
    if (Header.IdStorage == 0) return;
    const TVariantDynArray v = m_dm->Statements().QueryValues(
        QStringLiteral("select coalesce(is_wholesale, 0), coalesce(id_parent_org, 0) from orgs where id = :id"), {Variant(Header.IdStorage)});
    // A storage that is not found leaves the default settings in place.
    if (v.size() >= 2) {
        m_storage.Wholesale = v[0].ToInt();
        m_storage.ParentOrg = v[1].ToInt64();
    }
    TOrgLookups orgs(m_dm->UIBDB(), m_dm->Ini());
    m_storage.FirstNacenType = orgs.GetFirstNacenTypeFromOrg(Header.IdStorage);
    m_storage.FirstPercentFormulaGNVLS = orgs.GetFirstPercentFormulaGNVLSFromOrg(Header.IdStorage);
}

// Closes the rows and marks and forgets the key, but leaves Header as it is. OpenInvoice depends
// on this: a new invoice takes over the storage and the reason of the one shown before.
void TOutInvoiceDocument::CloseInvoice()
{
    TaThis.Close();
    CDSMarks.Close();
    m_activeID = 0;
    DocIsChanged = false;
}

bool TOutInvoiceDocument::OpenInvoice(int64_t IDRow, int64_t ID, QString* ErrorText,
                                      const std::function<bool(const QString&, int)>& OnProgress)
{
    // ID 0 means "open the current invoice again" and -1 means "start a new one". The two lines
    // cannot change places: -1 would first become 0 and then be replaced by the key of the current
    // invoice. When no invoice is open, 0 leads to a new one as well.
    if (ID == 0) ID = m_activeID;
    if (ID == -1) ID = 0;
    m_opening = true;
    // A stoppable wait window with the stage on its second line.
    TMyWait wait(QStringLiteral("Открываем накладную"), nullptr, nullptr, true);
    wait.SetVisibleProgress(true);
    // Reports a stage and is also the place where the user can stop the opening. The stop is an
    // exception, so the reading is left from whatever depth through the one error branch below,
    // which closes the half-filled datasets.
    auto stop = [&](const QString& stage, int percent) {
        wait.SetAdvancedText(stage);
        wait.SetProgressBarPosition(percent);
        if (wait.Stopped() || (OnProgress && !OnProgress(stage, percent)))
            throw Exception(QStringLiteral("Операция прервана пользователем"));
    };
    try {
        // The previous document is closed before the new one is read. If the opening fails, the
        // window is left without a document and does not fall back to the earlier one.
        CloseInvoice();
        TStatements& st = m_dm->Statements();
        TOutInvoiceHeader h;
        h.IdStorage = Header.IdStorage;
        h.IdDocReasons = Header.IdDocReasons;
        // Zero stands for a document that has no stored version yet.
        m_stamp = 0;
        stop(QStringLiteral("Шапка"), 0);
        if (ID != 0) {
            TClientDataSet hd;
            st.ReadQueryByName(&hd, QStringLiteral("select * from out_invoices where id = :id"), {QStringLiteral("id")},
                               {Variant(ID)});
            if (hd.IsEmpty()) throw Exception(QStringLiteral("Не найдена накладная с ID=") + QString::number(ID));
            auto f = [&](const char* n) { return hd.FieldByName(QString::fromLatin1(n)); };
            h.DateDoc = f("DATE_DOC")->AsDateTime();
            h.TimeDoc = f("TIME_DOC")->IsNull() ? 0 : f("TIME_DOC")->AsDateTime();
            h.IdStorage = f("ID_STORAGE")->AsLargeInt();
            h.IdDocReasons = f("ID_DOC_REASONS")->AsLargeInt();
            h.IdOrgs = f("ID_ORGS")->AsLargeInt();
            // A recipient typed by name is kept only when none is chosen from the directory.
            // WriteInvoice follows the same rule and stores NULL for the name as soon as there is
            // a recipient key.
            h.NameOrg = h.IdOrgs == 0 ? f("NAME_ORG")->AsString() : QString();
            h.NumberDoc = QString::number(f("NUMBER_DOC")->AsLargeInt());
            h.IdUser = f("ID_DB_USERS")->AsLargeInt();
            h.DateShipping = f("DATE_SHIPPING")->IsNull() ? 0 : f("DATE_SHIPPING")->AsDateTime();
            h.PayDeadline = f("PAY_DEADLINE")->IsNull() ? 0 : f("PAY_DEADLINE")->AsDateTime();
            h.NumberDocExt = f("NUMBER_DOC_EXT")->AsString();
            h.NumberFact = f("NUMBER_FACT")->AsString();
            h.IdOrgsAccounts = f("ID_ORGS_ACCOUNTS")->AsLargeInt();
            h.IdContracts = f("ID_OUT_ORGS_CONTRACTS")->AsLargeInt();
            h.IdAgent = f("ID_ORGS_AGENT")->AsLargeInt();
            h.IdConsignee = f("ID_ORGS_CONSIGNEE")->AsLargeInt();
            h.DiscountPercent = f("DISCOUNT_PERCENT")->AsFloat();
            h.InfoOrg = f("INFO_ORG")->AsString();
            h.InfoStorage = f("INFO_STORAGE")->AsString();
            h.InfoReason = f("INFO_REASON")->AsString();
            h.InfoPreq = f("INFO_PREQ")->AsString();
            h.CashSerialNum = f("CASH_SERIAL_NUM")->AsString();
            h.CashSession = f("CASH_SESSION")->AsString();
            h.CashNumberDoc = f("CASH_NUMBER_DOC")->AsString();
            h.CashSerialNumberFN = f("CASH_SERIAL_NUMBER_FN")->AsString();
            h.CashRegNumberFN = f("CASH_REG_NUMBER_FN")->AsString();
            h.CashNumberDocFN = f("CASH_NUMBER_DOC_FN")->AsString();
            h.CashSignDocFN = f("CASH_SIGN_DOC_FN")->AsString();
            // The change stamp as read here is compared when the document is locked for saving or
            // deletion, which is how a save made elsewhere in the meantime is noticed.
            m_stamp = f("SID")->AsLargeInt();
            TClientDataSet adv;
            st.ReadQueryByName(&adv,
                               QStringLiteral("select a.id_out_invoices_adv_names, a.fvalue from out_invoices_adv_values a "
                                              "where a.id_out_invoices = :id"),
                               {QStringLiteral("id")}, {Variant(ID)});
            for (adv.First(); !adv.Eof(); adv.Next())
                h.AdvValues.insert(adv.Fields(0)->AsLargeInt(), adv.Fields(1)->AsString());
        } else {
            h.DateDoc = today();
            h.DateShipping = today();
            // The storage is decided in order: the one of the previous header, then the
            // workplace's current storage, and without either the opening fails. It has to be
            // known before the number is requested, because the number depends on storage, reason
            // and date.
            if (h.IdStorage == 0 && AppIniFile()) h.IdStorage = AppIniFile()->CurrentStorage();
            if (h.IdStorage == 0) throw Exception(QStringLiteral("Нельзя выбрать накладную с неуказанным складом!"));
            if (h.IdDocReasons == 0 && m_dm->Ini()) h.IdDocReasons = m_dm->Ini()->GetDocReasonFor(QStringLiteral("Default"));
            TNewDocNumberRequest r;
            r.Type = dtOutInvoice;
            r.ReasonID = h.IdDocReasons;
            r.DateDoc = h.DateDoc;
            r.StorageID = h.IdStorage;
            h.NumberDoc = GetNewDocNumber(m_dm->UIBDB(), nullptr, m_dm->Ini(), r);
        }
        // The header is built in a local variable and put in place as a whole, so an error while
        // reading it leaves the old header untouched.
        Header = h;
        // A new document has taken nothing off the balances yet, so its opening shipping date is 0
        // although the header shows today's date.
        m_activeDateShipping = ID != 0 ? h.DateShipping : 0;
        // The markup state starts afresh with every document.
        NacAltGrChecked = NacFromFDSCChecked = false;
        ActiveNacGroup = 0;
        if (TMyDBIniFile* ini = m_dm->Ini()) {
            ActivePartialDiscount = ini->CheckPartialDiscount();
            ActiveRounding = ini->DefaultInvoiceRound();
            ActiveRoundingUp = ini->DefaultInvoiceRoundUp();
            ActiveRoundingIsLiveneed = ini->DefaultInvoiceRoundIsLiveneed();
            ActiveRoundingUpIsLiveneed = ini->DefaultInvoiceRoundUpIsLiveneed();
        }
        // The order matters here: the settings of the storage need Header, and the rows loaded
        // below need both the settings and the empty datasets.
        loadStorage();
        createDataSets();
        // Made after the datasets are created and kept to the end of the try block, so it also
        // covers the balances at the end. On an exception it is released before the error branch
        // closes the datasets.
        const TQuietLoad quiet(TaThis, CDSMarks, m_guard);
        if (ID != 0) {
            stop(QStringLiteral("Состав"), 0);
            TFbTransaction tr(nullptr, m_dm->UIBDB());
            tr.SetParams(false, true, false);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            // The replacement puts the row's own columns in front of the lookup columns. It
            // changes each "select " it finds, so the text from lookupSql may contain just one; a
            // subquery added there would be changed too.
            q.SetSQL(lookupSql(QStringLiteral("out_invoices_rows a"), QStringLiteral("a.id_in_invoices_rows"),
                               QStringLiteral("a.id_goods"), QStringLiteral(" where a.id_out_invoices = :id order by a.id"))
                         .replace(QLatin1String("select "), QLatin1String("select a.*, "), Qt::CaseSensitive));
            q.SetParamByName(QStringLiteral("id"), Variant(ID));
            // The marks of the stored rows, read before the rows so that each row gets its count.
            // (The rows lead the join: "r.id + 0" keeps the optimizer from walking every mark.)
            std::map<int64_t, int> markCount;
            const std::vector<TStoredMark> storedMarks = readStoredMarks(tr, ID, markCount);
            q.ExecQuery();
            std::map<int64_t, int64_t> primaryOfRow;
            int n = 0;
            // These columns are copied to fields of the same name. The denominator and the sum are
            // handled separately below: the first needs a value in place of null or 0, and the
            // second is called SUMMARY_PRICE in the table but SUMMARY in memory.
            const QStringList stored = {QStringLiteral("ID"), QStringLiteral("ID_GOODS"), QStringLiteral("ID_IN_INVOICES_ROWS"),
                                        QStringLiteral("QUANTITY"), QStringLiteral("PLACE_CAP"), QStringLiteral("PLACE_CAP1"),
                                        QStringLiteral("PRICE"), QStringLiteral("NDS"), QStringLiteral("SUMMARY_NDS"),
                                        QStringLiteral("COMMENTS"), QStringLiteral("CASH_SECTION")};
            std::vector<int> idx;
            // Positions are looked up once before the loop, so that reading a row costs no search
            // by name for these columns.
            for (const QString& c : stored) idx.push_back(q.FieldIndex(c));
            const int iDnmr = q.FieldIndex(QStringLiteral("QUANTITY_DNMR")), iSum = q.FieldIndex(QStringLiteral("SUMMARY_PRICE"));
            const int iQty = q.FieldIndex(QStringLiteral("QUANTITY"));
            // With the shop's automatic search, each row is looked up among the rejected series.
            std::unique_ptr<TFbQuery> badSeries;
            if (m_dm->Ini() && m_dm->Ini()->AutoScanBadSeries()) {
                badSeries = std::make_unique<TFbQuery>(nullptr, &tr);
                badSeries->SetSQL(QStringLiteral("select * from find_in_bad_series(:id_goods,:id_producer,:seria,:name,:barcode,:gtin)"));
            }
            // Maps names to positions for loadRow, in upper case as it asks for them. When a name
            // occurs twice in the result, the later column replaces the earlier one in the map.
            QHash<QString, int> columns;
            for (int i = 0; i < q.FieldCount(); ++i) columns.insert(q.FieldInfo(i).Name.toUpper(), i);
            for (; !q.Eof(); q.Next()) {
                TaThis.Append();
                for (size_t i = 0; i < idx.size(); ++i) tf(stored[int(i)])->SetValue(q.FieldValue(idx[i]));
                const int32_t d = q.FieldIsNull(iDnmr) ? 1 : int32_t(q.FieldValue(iDnmr).ToInt());
                tf(QStringLiteral("QUANTITY_DNMR"))->SetAsInteger(d == 0 ? 1 : d);
                tf(QStringLiteral("QUANTITY_OLD"))->SetValue(q.FieldValue(iQty));
                tf(QStringLiteral("QUANTITY_OLD_DNMR"))->SetAsInteger(d == 0 ? 1 : d);
                tf(QStringLiteral("SUMMARY"))->SetValue(q.FieldValue(iSum));
                tf(QStringLiteral("IDPRIMARY"))->SetAsLargeInt(++m_nextPrimary);
                // A column the statement does not have reads as null, so a lookup missing from the
                // select list leaves its field empty without an error. Keep that in mind when
                // changing names on either side.
                loadRow([&](const QString& c) {
                    const int i = columns.value(c, -1);
                    return i < 0 ? Variant::Null() : q.FieldValue(i);
                });
                // The stored sums stay as written; the sums at the batch's price follow.
                const Currency sum = tf(QStringLiteral("SUMMARY"))->AsCurrency();
                const Currency nds = tf(QStringLiteral("SUMMARY_NDS"))->AsCurrency();
                // This computes the sums at the batch's price, the package split and the texts,
                // but it also overwrites the row's own sums with price times quantity. A stored
                // sum of 99.99 for 10 units at 10.00 would turn into 100.00, which is why the
                // stored values are set aside before and put back after.
                SetRecordSummary();
                tf(QStringLiteral("SUMMARY"))->SetAsCurrency(sum);
                tf(QStringLiteral("SUMMARY_NDS"))->SetAsCurrency(nds);
                tf(QStringLiteral("SUMMARY_WITHOUT_NDS"))->SetAsCurrency(sum - nds);
                if (badSeries) findBadSeries(*badSeries);
                const auto mcIt = markCount.find(tf(QStringLiteral("ID"))->AsLargeInt());
                tf(QStringLiteral("MARKS_COUNT"))->SetAsInteger(mcIt == markCount.end() ? 0 : mcIt->second);
                TaThis.Post();
                const TRational qty = rat(TaThis, QStringLiteral("QUANTITY"), QStringLiteral("QUANTITY_DNMR"));
                const int64_t goods = tf(QStringLiteral("ID_GOODS"))->AsLargeInt();
                const int64_t batch = tf(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt();
                FQuantities.Add(TOutInvoiceQuantities::kGoodsOld, goods, qty);
                // Rows without a batch are left out here, as there is no batch balance they could
                // be given back to.
                if (batch != 0) FQuantities.Add(TOutInvoiceQuantities::kBatchOld, batch, qty);
                primaryOfRow[tf(QStringLiteral("ID"))->AsLargeInt()] = m_nextPrimary;
                // After each 50 rows the window gets a sign of progress and the user a chance to
                // stop. The number shown is the count of rows, held at 99, and not a share of the
                // total, which is unknown while reading.
                if (++n % 50 == 0) stop(QStringLiteral("Состав"), std::min(99, n));
            }
            q.Close();
            stop(QStringLiteral("Марки"), 0);
            // Marks come after the rows because each needs the window key of its row. Every key
            // taken in here is also noted as loaded; a save deletes only marks from that list.
            for (const TStoredMark& sm : storedMarks) {
                appendStoredMark(CDSMarks, sm, primaryOfRow[sm.row], ++m_nextMarkLocal);
                m_loadedMarks.insert(sm.id.ToInt64());
            }
            tr.Commit();
        }
        // The key is set only when everything has been read, so an interrupted opening does not
        // leave a document that looks open. The totals are then built before the balances, whose
        // expected values are computed from them.
        m_activeID = ID;
        recomputeQuantities();
        RefreshBalancesGoods();
    } catch (const std::exception& e) {
        // The general text is taken first and replaced by the message of the program's own
        // exception class where it is one, since that message is already a QString and needs no
        // conversion.
        if (ErrorText) *ErrorText = QString::fromUtf8(e.what());
        const auto* ex = dynamic_cast<const Exception*>(&e);
        if (ex && ErrorText) *ErrorText = ex->Message();
        m_activeID = 0;
        TaThis.Close();
        CDSMarks.Close();
        DocIsChanged = false;
        m_opening = false;
        return false;
    }
    DocIsChanged = false;
    m_opening = false;
    // With a row asked for, the cursor goes there; when that row does not exist, the first row
    // becomes current and the opening still counts as successful.
    if (IDRow != 0 && m_activeID != 0 && TaThis.Locate(QStringLiteral("ID"), Variant(IDRow))) return true;
    TaThis.First();
    return true;
}

// The rejected-series entry of the current record, when one is found and differs.
void TOutInvoiceDocument::findBadSeries(TFbQuery& Q)
{
    // Runs the prepared search with the values of the current record, which must be open for
    // editing, so loadRow has to come before it. Only the first row of the result is looked at.
    Q.SetParamByName(QStringLiteral("id_goods"), nz(tf(QStringLiteral("ID_GOODS"))->AsLargeInt()));
    Q.SetParamByName(QStringLiteral("id_producer"), nz(tf(QStringLiteral("ID_PRODUCERS"))->AsLargeInt()));
    Q.SetParamByName(QStringLiteral("seria"), tf(QStringLiteral("SERIA"))->Value());
    Q.SetParamByName(QStringLiteral("name"), tf(QStringLiteral("NAME"))->Value());
    Q.SetParamByName(QStringLiteral("barcode"), tf(QStringLiteral("BarCode"))->Value());
    Q.SetParamByName(QStringLiteral("gtin"), tf(QStringLiteral("GTIN"))->Value());
    Q.ExecQuery();
    if (!Q.Eof()) {
        const int type = Q.FieldByName(QStringLiteral("RESULT_ISBADSERIA")).ToInt();
        // Type 0 means that nothing was found. CheckSave later counts the rows that have an ID_BS,
        // so filling these fields is what brings up the question about rejected series on saving.
        if (type != 0 && type != tf(QStringLiteral("TYPE_BS"))->AsInteger()) {
            tf(QStringLiteral("TYPE_BS"))->SetAsInteger(type);
            tf(QStringLiteral("TYPENAME_BS"))->SetValue(Q.FieldByName(QStringLiteral("RESULT_TYPENAME")));
            tf(QStringLiteral("ID_BS"))->SetValue(Q.FieldByName(QStringLiteral("RESULT_ID_BAD_SERIES")));
            tf(QStringLiteral("NAME_BS"))->SetValue(Q.FieldByName(QStringLiteral("RESULT_NAME")));
            tf(QStringLiteral("NAME_PRODUCERS_BS"))->SetValue(Q.FieldByName(QStringLiteral("RESULT_NAME_PRODUCERS")));
            tf(QStringLiteral("SERIA_BS"))->SetValue(Q.FieldByName(QStringLiteral("RESULT_SERIA")));
            tf(QStringLiteral("PARAM_BS"))->SetValue(Q.FieldByName(QStringLiteral("RESULT_PARAM")));
            tf(QStringLiteral("NAME_BSL"))->SetValue(Q.FieldByName(QStringLiteral("RESULT_NAME_LETTER")));
            tf(QStringLiteral("DATE_DOC_BSL"))->SetValue(Q.FieldByName(QStringLiteral("RESULT_DATE_DOC_LETTER")));
        }
    }
    Q.Close();
}

// Compares as text and with regard to case, and leaves the cursor on the first match. When nothing
// matches, the cursor has moved to the end of the rows.
bool TOutInvoiceDocument::FindRecord(const QString& FieldName, const QString& Value)
{
    if (!TaThis.Active() || !TaThis.FindField(FieldName)) return false;
    for (TaThis.First(); !TaThis.Eof(); TaThis.Next())
        if (TaThis.FieldByName(FieldName)->AsString() == Value) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Rows

void TOutInvoiceDocument::rowChanged(bool Quantity)
{
    // The common end of a row change, and its order is fixed. Sums and price fields are computed
    // while the record is open; it is posted so that the clone in recomputeQuantities sees the new
    // quantity; then the balances are computed from the new totals. A change of price alone leaves
    // the totals valid, so that step is skipped.
    TaThis.Edit();
    SetRecordSummary();
    calcFields();
    TaThis.Post();
    if (Quantity) recomputeQuantities();
    RefreshBalancesGoodsRecord();
    DocIsChanged = true;
}

// Adds a row for a batch and fills in the rest from the database. It returns false, with the
// reason in MSGResult or shown to the user, when the batch does not exist or may not be taken
// twice. A zero Price asks for the usual price of a new row and does not mean that the goods are
// free.
bool TOutInvoiceDocument::AddIDInInvoicesRows(int64_t IdInInvoicesRows, const TRational& Quantity, Currency Price)
{
    if (!TaThis.Active()) return false;
    if (!hasRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY")))
        throw EOutInvoiceWarning(QStringLiteral("Нельзя редактировать состав документа данному пользователю"));
    const Variant goods = m_dm->Statements().QueryValue(QStringLiteral("select id_goods from in_invoices_rows where id = :id"),
                                                        {Variant(IdInInvoicesRows)});
    if (goods.IsEmptyOrNull()) {
        MSGResult = QStringLiteral("Не найдена строка прихода с ID=") + QString::number(IdInInvoicesRows);
        return false;
    }
    // The row does not exist yet, so key 0 is passed and no row is left out of the comparison.
    if (!CheckCard(IdInInvoicesRows, 0, true)) return false;
    ++m_guard;
    // The counter goes down on leaving the method in whatever way, also when a statement below
    // throws. While it is raised, SetQuantity does nothing, so handlers set off by filling the
    // fields cannot change the row halfway.
    struct Guard { int& g; ~Guard() { --g; } } guard{m_guard};
    TaThis.Append();
    tf(QStringLiteral("IDPRIMARY"))->SetAsLargeInt(++m_nextPrimary);
    tf(QStringLiteral("ID_GOODS"))->SetAsLargeInt(goods.ToInt64());
    tf(QStringLiteral("ID_IN_INVOICES_ROWS"))->SetAsLargeInt(IdInInvoicesRows);
    setRat(TaThis, QStringLiteral("QUANTITY"), QStringLiteral("QUANTITY_DNMR"), Quantity);
    tf(QStringLiteral("PRICE"))->SetAsCurrency(Price);
    tf(QStringLiteral("MARKS_COUNT"))->SetAsInteger(0);
    // Has to come before the price and the VAT rate are chosen, because it loads the batch's sale
    // price, purchase price and rate. The sums it computes are still based on the price given and
    // are renewed by rowChanged at the end.
    SetRecord();
    // Without a price given, the price rule of a new row: the batch's sale
    // price, or its purchase price for a return (no invoice markup is active here).
    if (Price == Currency())
        tf(QStringLiteral("PRICE"))->SetAsCurrency(TDocReasons(m_dm->UIBDB(), m_dm->Ini()).IsReturn(Header.IdDocReasons)
                                                        ? tf(QStringLiteral("PRICE_SUP"))->AsCurrency()
                                                        : tf(QStringLiteral("PRICE_OUT"))->AsCurrency());
    // A new row sells at the batch's sale rate after the shop's VAT settings,
    // as the till does.
    tf(QStringLiteral("NDS"))->SetAsInteger(NewSaleRowNDS(m_dm->Ini(), tf(QStringLiteral("NDS_OUT"))->AsInteger(), [&] {
        const Variant g = m_dm->Statements().QueryValue(QStringLiteral("select nds from goods where id = :id"),
                                                        {Variant(tf(QStringLiteral("ID_GOODS"))->AsLargeInt())});
        return g.IsEmptyOrNull() ? 0 : g.ToInt();
    }));
    tf(QStringLiteral("PLACE_CAP"))->SetAsInteger(std::max(0, tf(QStringLiteral("PLACE_CAP"))->AsInteger()));
    // A batch of another request than the invoice's joins without a quantity.
    if (!CheckInfoPreq(tf(QStringLiteral("INFO_PREQ"))->AsString(), tf(QStringLiteral("NAME"))->AsString(), true))
        setRat(TaThis, QStringLiteral("QUANTITY"), QStringLiteral("QUANTITY_DNMR"), TRational(0));
    TaThis.Post();
    // The record is already posted here, so rowChanged opens it again and computes the sums with
    // the final price, rate and quantity.
    rowChanged(true);
    return true;
}

// Lets the user pick batches of the goods and adds a row for each pick that has a batch and a
// quantity. A batch that is refused is skipped and the others go on; the result is true if at
// least one row was added.
bool TOutInvoiceDocument::SetIDGoods(int64_t Goods)
{
    if (!TaThis.Active() || !m_host.PickBatch) return false;
    if (!hasRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY")))
        throw EOutInvoiceWarning(QStringLiteral("Нельзя редактировать состав документа данному пользователю"));
    if (m_dm->Statements().QueryValue(QStringLiteral("select id from goods where id = :id"), {Variant(Goods)}).IsEmptyOrNull())
        throw EOutInvoiceWarning(QStringLiteral("Не найден товар в справочнике с кодом ID = ") + QString::number(Goods));
    QList<TBatchChoice> chosen;
    if (!m_host.PickBatch(Goods, Header.IdStorage, chosen)) return false;
    bool added = false;
    for (const TBatchChoice& c : chosen) {
        if (c.IdInInvoicesRows == 0 || c.Quantity == TRational(0)) continue;
        int64_t idPriceLine = 0;
        // The price is worked out before the row exists, from the goods and the batch. The key of
        // the price list line is written afterwards, when the new row is the current one, because
        // AddIDInInvoicesRows knows nothing of it.
        if (!AddIDInInvoicesRows(c.IdInInvoicesRows, c.Quantity, NewRowPrice(Goods, c.IdInInvoicesRows, c.Price, &idPriceLine))) continue;
        added = true;
        if (idPriceLine != 0) {
            TaThis.Edit();
            tf(QStringLiteral("ID_SPEC"))->SetAsLargeInt(idPriceLine);
            TaThis.Post();
        }
    }
    return added;
}

bool TOutInvoiceDocument::SetIDCards(int64_t Card)
{
    if (!TaThis.Active()) return false;
    if (!hasRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY")))
        throw EOutInvoiceWarning(QStringLiteral("Нельзя редактировать состав документа данному пользователю"));
    // A record that is being edited and not yet posted is given up, so that the rows compared and
    // located below are all posted ones.
    TaThis.Cancel();
    // The card's batches at the invoice's storage that still have a balance.
    QList<std::pair<int64_t, TRational>> batches;
    const TVariantDynArray rows = m_dm->Statements().QueryValuesRows(
        QStringLiteral("select r.id from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices "
                       "where r.id_cards = :card and h.id_storage = :storage order by r.id"),
        {Variant(Card), Variant(Header.IdStorage)});
    for (const Variant& row : rows) {
        const int64_t id = row.ToInt64();
        const TRational balance = GetBalances(m_dm->UIBDB(), id);
        if (balance > TRational(0)) batches << std::pair{id, balance};
    }
    if (batches.isEmpty()) {
        if (m_host.Alert) m_host.Alert(QStringLiteral("Нет в наличии товаров с данной карточкой"), QStringLiteral(" "));
        return false;
    }
    // With more than one batch in stock the program does not choose by itself; the goods of the
    // first batch, the same card, lead to the choice of batches.
    if (batches.size() > 1) {
        const int64_t goods = m_dm->Statements()
                                  .QueryValue(QStringLiteral("select id_goods from in_invoices_rows where id = :id"),
                                              {Variant(batches.first().first)})
                                  .ToInt64();
        return SetIDGoods(goods);
    }
    const auto [batch, balance] = batches.first();
    // The rows that already write off the batch, and their quantities.
    TRational taken;
    int64_t first = 0;
    {
        TClientDataSet c;
        c.CloneCursor(&TaThis, true);
        for (c.First(); !c.Eof(); c.Next())
            if (c.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt() == batch) {
                // Several rows may write off the same batch. Their quantities are added up, and
                // the first of them is remembered as the row to be raised by one.
                taken = taken + rat(c, QStringLiteral("QUANTITY"), QStringLiteral("QUANTITY_DNMR"));
                if (first == 0) first = c.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt();
            }
    }
    if (first == 0) return AddIDInInvoicesRows(batch, TRational(1), Currency());
    // One more unit is allowed only if a whole one is left. With a balance of 5 and 4 taken, 4 <=
    // 4 raises the row; with 5 taken it does not. With a balance of 5/2 and 2 taken the test is 2
    // <= 3/2, so the remaining half is not enough either.
    if (taken <= balance - TRational(1) && TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(first)))
        return SetQuantity(rat(TaThis, QStringLiteral("QUANTITY"), QStringLiteral("QUANTITY_DNMR")) + TRational(1));
    if (m_host.Alert)
        m_host.Alert(QStringLiteral("Нет в наличии такого товара или Вы уже выбрали все, что оставалось, в чек!"), QStringLiteral(" "));
    return false;
}

TContractPrice TOutInvoiceDocument::GetSpecPrice(int64_t Goods, int64_t Producer, const QString& Barcode) const
{
    // With the setting off an empty result is returned, whose ID of 0 means "not in a price list"
    // to the callers. The contract named in the header goes before the lists of the recipient.
    if (!(m_dm->Ini() && m_dm->Ini()->CensFromSpec())) return TContractPrice();
    if (Header.IdContracts != 0)
        return GetPriceFromSpecByContract(m_dm->Statements(), false, Header.IdContracts, Goods, Producer, Barcode);
    return GetPriceFromSpecByOrg(m_dm->Statements(), false, Header.IdOrgs, Goods, Producer, Barcode, today());
}

// Puts the prices of the buyer's contract list on the chosen rows, or on all rows when no filter
// is given, and returns how many got one. Rows the list does not name keep their price. Unlike
// GetSpecPrice it does not ask whether pricing from the list is switched on, so calling it is an
// explicit request.
int TOutInvoiceDocument::PriceRowsFromSpec(const std::function<bool(int64_t IdPrimary)>& Chosen)
{
    if (!TaThis.Active()) return 0;
    // An open edit is posted first, since moving through the rows below would otherwise happen in
    // the middle of it.
    if (TaThis.State() == dsEdit || TaThis.State() == dsInsert) TaThis.Post();
    int priced = 0;
    const int64_t current = TaThis.IsEmpty() ? 0 : tf(QStringLiteral("IDPRIMARY"))->AsLargeInt();
    // The keys first: a new price may move a row of a grid sorted by price.
    QList<int64_t> rows;
    for (TaThis.First(); !TaThis.Eof(); TaThis.Next())
        if (!Chosen || Chosen(tf(QStringLiteral("IDPRIMARY"))->AsLargeInt())) rows << tf(QStringLiteral("IDPRIMARY"))->AsLargeInt();
    for (const int64_t row : rows) {
        if (!TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(row))) continue;
        const TContractPrice listed =
            Header.IdContracts != 0
                ? GetPriceFromSpecByContract(m_dm->Statements(), false, Header.IdContracts, tf(QStringLiteral("ID_GOODS"))->AsLargeInt(),
                                             tf(QStringLiteral("ID_PRODUCERS"))->AsLargeInt(), tf(QStringLiteral("BarCode"))->AsString())
                : GetPriceFromSpecByOrg(m_dm->Statements(), false, Header.IdOrgs, tf(QStringLiteral("ID_GOODS"))->AsLargeInt(),
                                        tf(QStringLiteral("ID_PRODUCERS"))->AsLargeInt(), tf(QStringLiteral("BarCode"))->AsString(), today());
        if (listed.ID == 0) continue;
        TaThis.Edit();
        // The key of the list line is stored before the price, and SetPrice then opens the same
        // record again to renew its sums.
        tf(QStringLiteral("ID_SPEC"))->SetAsLargeInt(listed.ID);
        TaThis.Post();
        SetPrice(listed.Price);
        ++priced;
    }
    if (current != 0) TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(current));
    DocIsChanged = true;
    return priced;
}

Currency TOutInvoiceDocument::NewRowPrice(int64_t Goods, int64_t Batch, Currency BatchPrice, int64_t* PriceLineID)
{
    // Collects what the price rule needs and leaves the decision to OutNewRowPrice. Queries are
    // made only where their answer can matter: the purchase price for a return, and the partial
    // discount flag only when the setting is on and there is a discount percent.
    TDMLookups lookups(m_dm);
    TNewRowPrice p;
    p.Base = BatchPrice;
    p.IsReturn = Header.IdDocReasons != 0 && lookups.IsReturn(Header.IdDocReasons);
    if (p.IsReturn) {
        const Variant v = m_dm->Statements().QueryValue(QStringLiteral("select price from in_invoices_rows where id = :id"), {Variant(Batch)});
        p.Purchase = v.IsEmptyOrNull() ? Currency() : v.ToCurrency();
    }
    p.Percent = Header.DiscountPercent;
    p.PartialOnly = ActivePartialDiscount;
    if (p.PartialOnly && p.Percent != 0)
        p.GoodsPartial = m_dm->Statements()
                             .QueryValue(QStringLiteral("select coalesce(ispartial_discount, 0) from goods where id = :id"), {Variant(Goods)})
                             .ToInt() != 0;
    // The markup counts as applying when no group is active or when there is no percent to apply,
    // and the group is looked up only if neither holds.
    p.InGroup = ActiveNacGroup == 0 || p.Percent == 0 || lookups.IsGoodsInGroup(ActiveNacGroup, Goods);
    // The buyer's contract price list names goods, producer and bar code as the row will hold them.
    if (m_dm->Ini() && m_dm->Ini()->CensFromSpec()) {
        const TVariantDynArray batch = m_dm->Statements().QueryValues(
            QStringLiteral("select c.id_producers, coalesce(nullif(c.barcode, ''), g.barcode) from goods g left join in_invoices_rows r "
                           "on r.id = :batch left join cards c on c.id = r.id_cards where g.id = :goods"),
            {Variant(Batch), Variant(Goods)});
        if (!batch.empty()) {
            const TContractPrice listed = GetSpecPrice(Goods, batch[0].IsEmptyOrNull() ? 0 : batch[0].ToInt64(), batch[1].ToString());
            p.ContractPriceID = listed.ID;
            p.ContractPrice = listed.Price;
        }
    }
    // The key is handed back whether or not the list price is the one finally used; 0 means that
    // no line was found.
    if (PriceLineID) *PriceLineID = p.ContractPriceID;
    return OutNewRowPrice(p);
}

// Keeps a batch from being taken by two rows of one document, if the shop has that setting on.
// ThID is the window key of the row being checked, which must not be compared with itself. Returns
// and transfers are exempt, as are other rows with zero quantity or with marks. The message lists
// database keys, so rows not saved yet appear as 0.
bool TOutInvoiceDocument::CheckCard(int64_t Batch, int64_t ThID, bool ShowHint)
{
    TMyDBIniFile* ini = m_dm->Ini();
    if (Batch == 0 || !ini || !ini->NotDoubleKartInNakl() ||
        TDocReasons(m_dm->UIBDB(), ini).IsReturnOrTransfer(Header.IdDocReasons))
        return true;
    QString list;
    TClientDataSet c;
    c.CloneCursor(&TaThis, true);
    for (c.First(); !c.Eof(); c.Next())
        if (c.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt() != ThID &&
            c.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt() != 0 && c.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger() == 0 &&
            c.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt() == Batch)
            list += QStringLiteral("  ") + QString::number(c.FieldByName(QStringLiteral("ID"))->AsLargeInt());
    if (list.isEmpty()) return true;
    if (ShowHint && m_host.Alert)
        m_host.Alert(QStringLiteral("Нельзя выбирать два раза одну карточку\rв один документ! Карточки: ") + list, QStringLiteral(" "));
    return false;
}

// The checks of a typed quantity; the refusal's text, empty when it passes.
QString TOutInvoiceDocument::quantityRefusal(const TRational& Q, const TRational& Old)
{
    // Works on the current row; Old is the quantity it has now. The checks of batch and request
    // come first because they apply to a negative quantity too, while the checks of stock and
    // reasons below are for positive ones only.
    const int64_t goods = tf(QStringLiteral("ID_GOODS"))->AsLargeInt();
    const int64_t batch = tf(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt();
    if (Q != TRational(0) && batch != 0 && goods != 0 &&
        (!CheckCard(batch, tf(QStringLiteral("IDPRIMARY"))->AsLargeInt(), true) ||
         !CheckInfoPreq(tf(QStringLiteral("INFO_PREQ"))->AsString(), tf(QStringLiteral("NAME"))->AsString(), true)))
        return QStringLiteral(" ");  // the check showed its own warning
    if (Q <= TRational(0)) return QString();
    TMyDBIniFile* ini = m_dm->Ini();
    if (ini && ini->CannotMinusOstat()) {
        // The balance is expected to contain the old quantity already as written off, so it is
        // added back. With a balance of 2, an old quantity of 3 and a new one of 5 the result is 2
        // - 5 + 3 = 0, which passes; 6 gives -1 and is refused. The goods at the storage and the
        // batch are tested separately, because either can run out alone.
        const bool minus = GetBalances1(m_dm->UIBDB(), goods, Header.IdStorage) - Q + Old < TRational(0) ||
                           (batch != 0 && GetBalances(m_dm->UIBDB(), batch) - Q + Old < TRational(0));
        if (minus) return QStringLiteral("Запрещены отрицательные остатки!");
    }
    const QString code = tf(QStringLiteral("CODE_DOC_REASONS_IN"))->AsString();
    if (!code.isEmpty() && TDocReasons(m_dm->UIBDB(), ini).DocReasonIsDisabled(code))
        return QStringLiteral("Товар с данным основанием запрещен к отгрузке");
    const int64_t finance = tf(QStringLiteral("ID_SOURCE_OF_FINANCE"))->AsLargeInt();
    if (finance != 0 && Header.IdDocReasons != 0) {
        const QString reason = m_dm->Statements()
                                   .QueryValue(QStringLiteral("select code from doc_reasons where id = :id"), {Variant(Header.IdDocReasons)})
                                   .ToString();
        if (TDocReasons(m_dm->UIBDB(), ini).FinanceIsDisabledForDocReason(reason, finance))
            return QStringLiteral("Товар с данным источником финансирования запрещен к отгрузке с данным основанием");
    }
    return QString();
}

bool TOutInvoiceDocument::SetQuantity(const TRational& Q)
{
    // A raised counter means that a row is being filled or another quantity is being set.
    // Returning here stops a field handler from calling this method again without end.
    if (!TaThis.Active() || TaThis.IsEmpty() || m_guard > 0) return false;
    ++m_guard;
    struct Guard { int& g; ~Guard() { --g; } } guard{m_guard};
    const TRational old = rat(TaThis, QStringLiteral("QUANTITY"), QStringLiteral("QUANTITY_DNMR"));
    const QString refusal = quantityRefusal(Q, old);
    // A refusal of a single space means that the user has already seen a message. Trimming keeps
    // it from being shown as an empty second one, while the tests further down use the untrimmed
    // text and still treat it as a refusal.
    if (!refusal.trimmed().isEmpty() && m_host.Alert) m_host.Alert(refusal, QStringLiteral(" "));
    TaThis.Edit();
    // A refused quantity becomes 0 and does not fall back to the old value. The caller learns of
    // it from the result, and CheckSave and the highlighting see a row without a quantity.
    setRat(TaThis, QStringLiteral("QUANTITY"), QStringLiteral("QUANTITY_DNMR"), refusal.isEmpty() ? Q : TRational(0));
    TaThis.Post();
    rowChanged(true);
    return refusal.isEmpty();
}

bool TOutInvoiceDocument::SetPlaces(int64_t Places, const TRational& Scattered)
{
    if (!TaThis.Active() || TaThis.IsEmpty()) return false;
    const int cap = tf(QStringLiteral("PLACE_CAP"))->AsInteger();
    // The reverse of SplitPlaces: 3 packages of 10 and 5/2 loose units make 65/2. With no package
    // size the packages count for nothing and only the loose part remains. The usual checks follow
    // in SetQuantity.
    return SetQuantity(Scattered + TRational(int64_t(Places) * std::max(0, cap)));
}

bool TOutInvoiceDocument::SetQuantityText(const QString& Text) { return SetQuantity(ParseQuantityText(Text)); }

// A change of the price or the VAT rate recomputes the row's sums, so that
// the save never writes sums of an old price.
void TOutInvoiceDocument::SetPrice(Currency Price)
{
    if (!TaThis.Active() || TaThis.IsEmpty()) return;
    TaThis.Edit();
    tf(QStringLiteral("PRICE"))->SetAsCurrency(Price);
    TaThis.Post();
    rowChanged(false);
}

void TOutInvoiceDocument::SetNDS(int NDS)
{
    if (!TaThis.Active() || TaThis.IsEmpty()) return;
    TaThis.Edit();
    tf(QStringLiteral("NDS"))->SetAsInteger(NDS);
    TaThis.Post();
    rowChanged(false);
}

void TOutInvoiceDocument::DelRecord()
{
    if (!TaThis.Active() || TaThis.IsEmpty() || !hasRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY"))) return;
    const int64_t id = tf(QStringLiteral("ID"))->AsLargeInt();
    const int64_t primary = tf(QStringLiteral("IDPRIMARY"))->AsLargeInt();
    // A stored row is noted with its key, and writeRows deletes it from the database at the next
    // save. A row that was never stored leaves no trace. The note has to be made before the record
    // is deleted, while its fields can still be read.
    if (id != 0) TaThisDEL.AppendRecord({Variant(id), tf(QStringLiteral("ID_CARDS"))->Value()});
    // The row's marks go with it (the stored ones go with the stored row).
    while (CDSMarks.Locate(QStringLiteral("IDPRIMARY"), Variant(primary))) CDSMarks.Delete();
    TaThis.Delete();
    recomputeQuantities();
    DocIsChanged = true;
}

void TOutInvoiceDocument::AddMark(const QString& Barcode, const QString& Sgtin, const QString& Boxnumber, int SentType,
                                  const TRational* Part)
{
    // Adds a mark to the current row and raises the row's count. The mark is tied to the row by
    // the window key, so this works for a row that has no database key yet; writeMarks fills that
    // in while saving.
    if (!TaThis.Active() || TaThis.IsEmpty()) return;
    const int64_t primary = tf(QStringLiteral("IDPRIMARY"))->AsLargeInt();
    AppendMarkRecord();
    CDSMarks.FieldByName(QStringLiteral("IDPRIMARY"))->SetAsLargeInt(primary);
    CDSMarks.FieldByName(QStringLiteral("BARCODE"))->SetAsString(Barcode);
    CDSMarks.FieldByName(QStringLiteral("SGTIN"))->SetAsString(Sgtin);
    CDSMarks.FieldByName(QStringLiteral("BOXNUMBER"))->SetAsString(Boxnumber);
    CDSMarks.FieldByName(QStringLiteral("SENT_TYPE"))->SetAsInteger(SentType);
    // Part is the share of a split pack, and without it the mark covers the whole pack and both
    // fields stay null. A share of 1/2 is kept as 1 and 2; a whole number such as 3 is kept as 3
    // with a null denominator. The sign is dropped.
    if (Part) {
        CDSMarks.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(std::abs(int64_t(Part->Numerator)));
        if (Part->Denominator != 0 && Part->Denominator != 1)
            CDSMarks.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetAsInteger(int(Part->Denominator));
    }
    CDSMarks.Post();
    TaThis.Edit();
    tf(QStringLiteral("MARKS_COUNT"))->SetAsInteger(tf(QStringLiteral("MARKS_COUNT"))->AsInteger() + 1);
    TaThis.Post();
    DocIsChanged = true;
}

// Opens a new mark with its local key and leaves the record in insert state, so the caller has to
// fill and post it. Without the local key the mark could not be found again when a save assigns or
// takes back database keys.
void TOutInvoiceDocument::AppendMarkRecord()
{
    CDSMarks.Append();
    CDSMarks.FieldByName(QStringLiteral("ID_LOCAL"))->SetAsLargeInt(++m_nextMarkLocal);
}

void TOutInvoiceDocument::DelMark()
{
    if (!CDSMarks.Active() || CDSMarks.IsEmpty()) return;
    const int64_t id = CDSMarks.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    const int64_t primary = CDSMarks.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt();
    // A mark that is already stored is noted for deletion at the next save; one that was only in
    // memory simply disappears.
    if (id != 0) CDSMarksDel.AppendRecord({Variant(id)});
    CDSMarks.Delete();
    // The count belongs to the row, which need not be the current one, so the row is looked up and
    // becomes current. The count does not go below 0.
    if (TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(primary))) {
        TaThis.Edit();
        tf(QStringLiteral("MARKS_COUNT"))->SetAsInteger(std::max(0, tf(QStringLiteral("MARKS_COUNT"))->AsInteger() - 1));
        TaThis.Post();
    }
    DocIsChanged = true;
}

// Returns the names of the highlighting rules that fit a row, in a fixed order; the list may hold
// several. Row may be any dataset with the fields of the rows, so it is read through FieldByName
// and not through the cache of tf. FieldName is the column being drawn and matters for the shelf
// life only.
QStringList TOutInvoiceDocument::HighlightRules(TDataSet& Row, const QString& FieldName)
{
    QStringList r;
    auto F = [&Row](const char* n) { return Row.FieldByName(QString::fromLatin1(n)); };
    auto cur = [&](const char* n) { return F(n)->AsCurrency(); };
    const Currency zero;
    if (!F("ACTION_LAB")->AsString().isEmpty()) r << QStringLiteral("ACTION_LAB");
    const Currency price = cur("PRICE");
    if (cur("GOODS_MAX_PRICE") > zero && cur("GOODS_MAX_PRICE") < price) r << QStringLiteral("MAXCENA");
    if (cur("GOODS_MIN_PRICE") > zero && cur("GOODS_MIN_PRICE") > price) r << QStringLiteral("MINCENA");
    const int nds = F("NDS")->AsInteger(), out = F("NDS_OUT")->AsInteger();
    // Fires when the row's rate differs from the batch's sale rate or from its purchase rate; a
    // single difference is enough.
    if (nds != out || nds != F("NDS_SUP")->AsInteger()) r << QStringLiteral("DIFF_NDS");
    if (F("GOODS_DNMR")->AsInteger() > 1) r << QStringLiteral("HASDIVNUM");
    const bool noAnalize = F("ANALIZE")->AsString().isEmpty(), noCertificate = F("CERTIFICATE")->AsString().isEmpty();
    if (noAnalize) r << QStringLiteral("ANALIZE_CLEAN");
    if (noCertificate) r << QStringLiteral("CERTIFICATE_CLEAN");
    if (noAnalize || noCertificate) r << QStringLiteral("CERTIFICATE_OR_ANALIZE_CLEAN");
    if (F("REG_NUMBER")->AsString().isEmpty()) r << QStringLiteral("REG_NUMBER_CLEAN");
    if (F("ISRECEPTED")->AsInteger() == 1) r << QStringLiteral("RECEPTED");
    const bool live = F("ISLIVENEED")->AsInteger() != 0;
    if (F("ISLIVENEED")->AsInteger() == 1) r << QStringLiteral("ISLIVENEED");
    if (cur("PRICE_REGISTRY") != cur("PRICE_RP")) r << QStringLiteral("DIFFPRICESREG");
    if ((NDSControl0 && nds == 0) || (NDSControl10 && nds == 10) || (NDSControl18 && nds == 18)) r << QStringLiteral("NDSCONTROL");
    const int32_t d = F("QUANTITY_DNMR")->AsInteger();
    const TRational q(F("QUANTITY")->AsLargeInt(), d == 0 ? 1 : d);
    // A row without goods or without a positive quantity counts as blank, and the price and stock
    // rules of the other branch are not tried for it.
    if (q <= TRational(0) || F("ID_GOODS")->AsLargeInt() == 0) {
        r << QStringLiteral("BLANKSTR");
    } else {
        const Currency first = cur("PRICE_FIRST");
        // The registered price of the batch is used for the comparison, and the register's current
        // price takes its place when the batch has none.
        const Currency reg = cur("PRICE_REGISTRY") > zero ? cur("PRICE_REGISTRY") : cur("PRICE_RP");
        // From here on only the first rule that fits is added, so the order is a ranking: negative
        // stock hides a zero price, and a zero price hides a price above the limit. Moving a
        // branch changes what the user sees on rows with several problems. Looking at the
        // numerators is enough, as long as denominators are positive.
        if (F("BALANCE")->AsLargeInt() < 0 || F("BALANCE_CARDS")->AsLargeInt() < 0 || F("BALANCE_FUTURE")->AsLargeInt() < 0 ||
            F("BALANCE_FUTURE_CARDS")->AsLargeInt() < 0)
            r << QStringLiteral("MINUSBALANCE");
        else if (price <= zero)
            r << QStringLiteral("NULLCENA");
        else if (F("ISFLOATBARCODE")->AsInteger() != 0)
            r << QStringLiteral("FLOATBARCODE");
        else if (cur("MAXPRICE_OUT") > zero && cur("MAXPRICE_OUT") < price)
            r << QStringLiteral("MAXPERCENT");
        else if (cur("MAXPRICE_OUT_REG") > zero && cur("MAXPRICE_OUT_REG") < price)
            r << QStringLiteral("MAXPERCENTREGISTRY");
        else if (reg > zero && first > zero && reg < first)
            r << QStringLiteral("CENAPRODUCERTOCENAREESTR");
        else if (FieldName.compare(QLatin1String("SHELF_LIFE"), Qt::CaseInsensitive) == 0 && !F("SHELF_LIFE")->IsNull() &&
                 DateOf(F("SHELF_LIFE")->AsDateTime()) < DateOf(Header.DateDoc))
            r << QStringLiteral("SHELFLIFE");
    }
    if (live) {
        if (cur("PRICE_RP") == zero) r << QStringLiteral("NULLPRICEREG");
        if (cur("PRICE_REGISTRY") == zero) r << QStringLiteral("NULLPRICEREGALL");
    }
    const QString barcode = F("BarCode")->AsString();
    const QString prefix = m_dm->Ini() ? m_dm->Ini()->PrefixBarCodeGoods() : QString();
    if (barcode.isEmpty() || F("ISFLOATBARCODE")->AsInteger() != 0 || (!prefix.isEmpty() && barcode.startsWith(prefix)))
        r << QStringLiteral("NOPRODUCERBARCODE");
    const QString code = F("CODE_DOC_REASONS_IN")->AsString();
    if (!code.isEmpty()) {
        // The answer for a reason code is kept until the next document is loaded, because this
        // method is called over and over while a grid is drawn and the lookup goes through the
        // database connection.
        auto it = m_disabledReasons.find(code);
        if (it == m_disabledReasons.end())
            it = m_disabledReasons.insert(code, TDocReasons(m_dm->UIBDB(), m_dm->Ini()).DocReasonIsDisabled(code));
        if (it.value()) r << QStringLiteral("DOCREASONISDISABLED");
    }
    // One mark is expected for each unit: 3 units with 2 marks are highlighted, and so is a
    // quantity of 5/2, which no whole number of marks can equal.
    if (F("ISMARKING")->AsInteger() != 0 && q != TRational(F("MARKS_COUNT")->AsInteger())) r << QStringLiteral("ISMARKING");
    return r;
}

// Adds up the rows through a clone, so the current row stays where it is. The purchase total is
// computed here from price and quantity, with rate 0 because only the sum is used. Marks are
// counted over all rows but units only over rows of marked goods; CheckSave compares these two
// figures.
TOutInvoiceDocument::TTotals TOutInvoiceDocument::Totals()
{
    TTotals t;
    if (!TaThis.Active()) return t;
    TClientDataSet c;
    c.CloneCursor(&TaThis, true);
    for (c.First(); !c.Eof(); c.Next()) {
        const TRational q = rat(c, QStringLiteral("QUANTITY"), QStringLiteral("QUANTITY_DNMR"));
        t.Summary += c.FieldByName(QStringLiteral("SUMMARY"))->AsCurrency();
        t.SummaryNDS += c.FieldByName(QStringLiteral("SUMMARY_NDS"))->AsCurrency();
        t.SummaryIn += OutRowSums(c.FieldByName(QStringLiteral("PRICE_IN"))->AsCurrency(), q, 0).Summary;
        t.Units += q;
        t.Places += c.FieldByName(QStringLiteral("QUANTITY_PLACES"))->AsLargeInt();
        t.Marks += c.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger();
        if (c.FieldByName(QStringLiteral("ISMARKING"))->AsInteger() != 0) {
            ++t.MarkedRows;
            t.MarkedUnits += q;
        }
    }
    t.SummaryWithoutNDS = t.Summary - t.SummaryNDS;
    return t;
}

// ---------------------------------------------------------------------------
// Saving: the checks

bool TOutInvoiceDocument::CheckInfoPreq(const QString& InfoPreq, const QString& Comment, bool WithHints)
{
    TMyDBIniFile* ini = m_dm->Ini();
    // Takes a setting by its method pointer, so that a missing settings file counts as "off" for
    // each of the three rules in the same way.
    auto on = [ini](bool (TMyDBIniFile::*setting)()) { return ini && (ini->*setting)(); };
    const QString own = Header.InfoPreq.trimmed();
    const QString batch = InfoPreq.trimmed();
    QString refusal;
    // Three separate settings cover the three ways in which the request labels can disagree: the
    // invoice has one and the batch none, both have one but different, or only the batch has one.
    // With "A" on the invoice and "B" on the batch, only the second setting can refuse. Labels are
    // compared after trimming, and two empty labels agree.
    if (on(&TMyDBIniFile::BlockInfoPreqFromNotInfoPreqIn) && !own.isEmpty() && batch.isEmpty())
        refusal = QStringLiteral("Нельзя выбирать товар без метки \"Заявка\" в накладную с меткой \"Заявка\": ");
    else if (on(&TMyDBIniFile::BlockDifferentInfoPreq) && !own.isEmpty() && !batch.isEmpty() && batch != own)
        refusal = QStringLiteral("Нельзя в накладную с меткой \"Заявка\" выбирать товар с отличающейся пометкой \"Заявка\" : ");
    else if (on(&TMyDBIniFile::BlockNotInfoPreqFromInfoPreqIn) && own.isEmpty() && !batch.isEmpty())
        refusal = QStringLiteral("Нельзя выбирать товар с меткой \"Заявка\" в обычную накладную: ");
    if (refusal.isEmpty()) return true;
    if (WithHints && m_host.Alert) m_host.Alert(refusal + Comment, QStringLiteral(" "));
    return false;
}

QString TOutInvoiceDocument::refuse(const QString& Text) { return Text; }

// An empty result means "go on", as in all the checks here. The refusal text is returned on a no,
// and also when there is nobody to ask.
QString TOutInvoiceDocument::askOrRefuse(const QString& Question, const QString& Refusal)
{
    return ask(Question) ? QString() : Refusal;
}

// Runs the checks in order and returns the text of the first refusal, or an empty text when the
// invoice may be saved. Questions are asked on the way, so a user may answer several before a
// later check refuses. Nothing is written to the database, but an empty number may be filled in,
// so the method is not free of effects on Header.
QString TOutInvoiceDocument::CheckSave()
{
    if (!TaThis.Active()) return QStringLiteral("Таблица в накладной не открыта");
    TMyDBIniFile* ini = m_dm->Ini();
    TFbDatabase* db = m_dm->UIBDB();
    TDocReasons reasons(db, ini);
    const bool isNew = m_activeID == 0;
    const int64_t reason = Header.IdDocReasons;
    const QString reasonCode = reason == 0 ? QString()
                                           : m_dm->Statements()
                                                 .QueryValue(QStringLiteral("select code from doc_reasons where id = :id"), {Variant(reason)})
                                                 .ToString()
                                                 .trimmed();

    // 2, 3: pricing required by the reason.
    if (isNew && !NacFromFDSCChecked && reason != 0 && reasons.FixedDiscountsDocReasonActive(reason))
        return QStringLiteral("Необходимо произвести расценку по фиксированным надбавкам/скидкам, сохранение невозможно!");
    const int altGr = (ini ? ini->NacAltGrControl() : 0);
    // Applies to reasons on the configured list. The value 2 refuses outright, while another value
    // other than 0 lets the user save without the pricing. The flag it tests is cleared whenever a
    // document is opened.
    if (!NacAltGrChecked && altGr != 0 && !reasonCode.isEmpty() &&
        SplitCodeList((ini ? ini->NacAltGrCOntrolOsnOut() : QString())).contains(reasonCode, Qt::CaseInsensitive)) {
        if (altGr == 2) return QStringLiteral("Необходимо произвести расценку по альт.группам и фикс.ценам, сохранение невозможно!");
        const QString r = askOrRefuse(QStringLiteral("Не произведена расценка по альт.группам и фикс.ценам.\rСохранить без расценки?"),
                                      QStringLiteral("Не произведена расценка по альт.группам и фикс.ценам."));
        if (!r.isEmpty()) return r;
    }
    // 4-6: storage, recipient, reason.
    if (Header.IdStorage == 0) return QStringLiteral("Необходимо указать склад");
    if (Header.StorageNotFound) return QStringLiteral("Неверно выбран склад!");
    if (Header.IdOrgs == 0) {
        // An invoice without a recipient is a sale to a private person, which returns, transfers
        // and reasons marked in the directory do not permit. If the reason is missing as well,
        // this test passes and the check of the reason below refuses.
        const bool legal = reason != 0 && (reasons.IsReturnOrTransfer(reason) ||
                                           m_dm->Statements()
                                                   .QueryValue(QStringLiteral("select is_invoice_cl_n_ag from doc_reasons where id = :id"),
                                                               {Variant(reason)})
                                                   .ToInt() == 1);
        if (legal) return QStringLiteral("Необходимо указать получателя (не частное лицо)");
    }
    if (Header.OrgNotFound) return QStringLiteral("Неверно выбран получатель (контрагент)!");
    if (reason == 0) return QStringLiteral("Необходимо указать основание в накладной!");
    if (Header.ReasonNotFound) return QStringLiteral("Неверно выбрано основание в накладной!");
    // 7, 8: rights and dates. The edit and view limits hold for new documents
    // too; the "not today" rule concerns stored ones.
    if (!hasRight(QStringLiteral("OPER:OUT_INVOICES:EDIT"))) return QStringLiteral("У данного пользователя нет доступа к данной операции");
    {
        TOutInvoiceWriter w;
        w.HasRight = [this](const QString& Key) { return hasRight(Key); };
        w.IsAdmin = isAdmin();
        w.Ini = ini;
        w.Today = today();
        if (const QString old = OutInvoiceOldDateRefusal(Header.DateDoc, !isNew, w); !old.isEmpty()) return old;
    }
    if (Header.DateDoc == 0) return QStringLiteral("Пустая дата накладной");
    // 10: a recipient blocked for shipping.
    if (isNew && Header.IdOrgs != 0 &&
        !TOrgLookups(db, ini).GetOrgAdvVal(Header.IdOrgs, QStringLiteral("FilterShippingBlocked")).ToString().isEmpty())
        return QStringLiteral("Запрещена отгрузка данному контрагенту, накладная не может быть сохранена с данным контрагентом");
    // 11: marks against marked units.
    const TTotals totals = Totals();
    const int marksCtl = (ini ? ini->ControlMarksCntOnSaveInvoice() : 0);
    // Marks are compared with the units of marked goods as fractions, so 2 marks against 5/2 units
    // do not match. The setting 2 refuses, other values ask.
    if (marksCtl != 0 && TRational(totals.Marks) != totals.MarkedUnits) {
        const QString t = QStringLiteral("Несоответствие в количестве марок и единиц товаров");
        if (marksCtl == 2) return t;
        const QString r = askOrRefuse(t + QStringLiteral(".\r\nПродолжить?"), t);
        if (!r.isEmpty()) return r;
    }
    // 12: the number at the first save.
    if (isNew && Header.NumberDoc.trimmed().isEmpty() && (ini && ini->DisableGensInDocs())) {
        TNewDocNumberRequest r;
        r.Type = dtOutInvoice;
        r.ReasonID = reason;
        r.DateDoc = Header.DateDoc;
        r.StorageID = Header.IdStorage;
        Header.NumberDoc = GetNewDocNumber(db, nullptr, ini, r);
    }

    // The rows, each once.
    const QString smallText = (ini ? ini->ConfirmSmallPercentInOutInvoice() : QString());
    bool okSmall = false;
    // The limit is a text setting that may be written with a comma. If it is no number, okSmall
    // stays false and no row is counted as having a small markup.
    const double small = smallText.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&okSmall);
    const double minPercent = ini ? ini->Value1470() : 0;
    const bool negativeAllowed = hasRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY:NEGATIVE_PERCENT"));
    const bool isReturn = reasons.IsReturn(reason);
    bool negative = false;
    int nMin = 0, nZero = 0, nMax = 0, nReg = 0, nSmall = 0, nBad = 0;
    TClientDataSet c;
    c.CloneCursor(&TaThis, true);
    // The goods that exist, looked up in a few statements (the keys are our own integers).
    QSet<int64_t> wanted, existing;
    for (c.First(); !c.Eof(); c.Next()) wanted.insert(c.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());
    wanted.remove(0);
    const QList<int64_t> ids(wanted.begin(), wanted.end());
    // The keys go into the statement in groups of 500, since Firebird limits the length of an IN
    // list. With 1200 goods there are three statements, of 500, 500 and 200 keys. Key 0 was
    // removed before, as a row without goods is refused in the loop below anyway.
    for (qsizetype i = 0; i < ids.size(); i += 500) {
        QStringList part;
        for (qsizetype j = i; j < std::min(ids.size(), i + 500); ++j) part << QString::number(ids[j]);
        for (const Variant& v : m_dm->Statements().QueryValuesRows(QStringLiteral("select id from goods where id in (") +
                                                                   part.join(QLatin1Char(',')) + QLatin1Char(')')))
            existing.insert(v.ToInt64());
    }
    int rowNo = 0;
    for (c.First(); !c.Eof(); c.Next()) {
        ++rowNo;
        const int64_t goods = c.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
        // The loop does two kinds of work: a missing goods or a request label that does not fit
        // ends the check at once, while prices, markups and balances are only counted, so that the
        // user gets one question for the document and not one for each row.
        if (goods == 0 || !existing.contains(goods))
            return QStringLiteral("Строка %1 (%2): товар не найден в справочнике, сохранение невозможно")
                .arg(rowNo)
                .arg(c.FieldByName(QStringLiteral("NAME"))->AsString());
        if (c.FieldByName(QStringLiteral("BALANCE_FUTURE"))->AsLargeInt() < 0 ||
            c.FieldByName(QStringLiteral("BALANCE_FUTURE_CARDS"))->AsLargeInt() < 0 ||
            c.FieldByName(QStringLiteral("BALANCE_FUTURE_STORAGE"))->AsLargeInt() < 0)
            negative = true;
        const double percent = c.FieldByName(QStringLiteral("PERCENT"))->AsFloat();
        const Currency price = c.FieldByName(QStringLiteral("PRICE"))->AsCurrency();
        const Currency maxOut = c.FieldByName(QStringLiteral("MAXPRICE_OUT"))->AsCurrency();
        const Currency maxReg = c.FieldByName(QStringLiteral("MAXPRICE_OUT_REG"))->AsCurrency();
        // The limit itself is included: with a minimum of 0 a markup of exactly 0 is counted too.
        // Users with the right to negative markups are not counted here at all.
        if (!negativeAllowed && percent <= minPercent) ++nMin;
        if (price == Currency()) ++nZero;
        // A limit of 0 means that no limit is known, so such rows are not compared.
        if (maxOut != Currency() && price > maxOut) ++nMax;
        if (maxReg != Currency() && price > maxReg) ++nReg;
        if (!DisablePriceWarnings && okSmall && !smallText.trimmed().isEmpty() && percent <= small && !isReturn) ++nSmall;
        if (!CheckInfoPreq(c.FieldByName(QStringLiteral("INFO_PREQ"))->AsString(), c.FieldByName(QStringLiteral("NAME"))->AsString(), true))
            return QStringLiteral("Проверка интернет-заявки");
        if (c.FieldByName(QStringLiteral("ID_BS"))->AsLargeInt() != 0) ++nBad;
    }
    // 13-22: the document as a whole.
    if (isNew && TaThis.IsEmpty()) return QStringLiteral("Новая накладная пуста, сохранение невозможно!");
    QString r;
    if (negative && !(r = askOrRefuse(QStringLiteral("Появятся отрицательные остатки! Вы хотите продолжить?"),
                                      QStringLiteral("Появятся отрицательные остатки"))).isEmpty())
        return r;
    // Turns a counter into a question: nothing happens if the setting is off or no row was
    // counted. The same text serves as question and as refusal, so without dialogs the message
    // names the number of rows.
    auto counted = [&](bool on, int n, const QString& t) {
        if (!on || n <= 0) return QString();
        const QString text = t + QString::number(n);
        return askOrRefuse(text, text);
    };
    if (!(r = counted((ini && ini->ConfirmNullPricesInInvoice()), nZero,
                      QStringLiteral("Некоторые товары имеют нулевую отпускную цену. Позиций: "))).isEmpty())
        return r;
    if (!(r = counted((ini && ini->ConfirmMaxPricesInInvoice()), nMax,
                      QStringLiteral("Некоторые товары имеют отпускную цену выше максимальной. Позиций: "))).isEmpty())
        return r;
    if (!(r = counted((ini && ini->ConfirmMaxPricesRegInInvoice()), nReg,
                      QStringLiteral("Некоторые товары имеют отпускную цену выше максимальной от цены реестра. Позиций: "))).isEmpty())
        return r;
    if (!(r = counted(!smallText.isEmpty(), nSmall,
                      QStringLiteral("Некоторые товары имеют наценку меньше или равную минимальной (") + smallText +
                          QStringLiteral("). Позиций: "))).isEmpty())
        return r;
    if (reasons.MDLPDocReasonOutIsDisabled(reason) && (totals.Marks > 0 || totals.MarkedRows > 0))
        return QStringLiteral("Данное основание в списке запрещенных в отгрузке товаров с марками, сохранение невозможно!");
    // More rows than marked rows means that at least one row is of other goods, which is the
    // mixture this setting is about.
    if (reasons.MDLPDocREasonOutMixIsDisabled(reason) && totals.MarkedRows > 0 && TaThis.RecordCount() > totals.MarkedRows) {
        const QString t = QStringLiteral("Данное основание в списке запрещенных в отгрузке товаров с маркируемыми, "
                                         "размещенными вперемежку с другими товарами!");
        // This question is asked even without dialogs.
        if (!m_host.Ask || !m_host.Ask(t + QStringLiteral("\r\nПродолжить сохранение?"))) return t;
    }
    if ((ini && ini->ConfirmBadSeriaInInvoice()) && nBad > 0) {
        const QString t = QStringLiteral("Некоторые товары имеют замечания по забраковке. Позиций: ") + QString::number(nBad);
        if (NoDialog) return t;
        if (!(r = askOrRefuse(QStringLiteral("Найдены товары с замечаниями по забраковке. Позиций: ") + QString::number(nBad) +
                                  QStringLiteral("\r\nПродолжить?"),
                              t)).isEmpty())
            return r;
    }
    // This refusal cannot be confirmed away. It stands at the end, after the questions, and is
    // based on rows counted only for users without the right to negative markups.
    if (nMin > 0)
        return QStringLiteral("Вы не можете сохранять накладные с наценкой <= ") + FormatFloat(QStringLiteral("0.##"), minPercent) +
               QStringLiteral("%. Позиций: ") + QString::number(nMin);
    return QString();
}

// ---------------------------------------------------------------------------
// Saving: the write

namespace {
// A refusal inside the write transaction: rolled back, its text reported.
class ESaveRefused : public Exception {
public:
    using Exception::Exception;
};

QString keyText(int64_t ID) { return QString::number(ID); }
}  // namespace

void TOutInvoiceDocument::writeAdvValues(TFbTransaction* TR)
{
    // Brings the stored additional values in line with the header: an empty one is deleted, a
    // changed one updated, a new one inserted. Only types enabled in the directory are gone
    // through, so values stored under a disabled type stay as they are. The document must have its
    // key already, which is why WriteInvoice calls this after the header.
    TStatements& st = m_dm->Statements();
    const TVariantDynArray types =
        st.QueryValuesRows(QStringLiteral("select id from out_invoices_adv_names where isenabled = 1 order by id"), {}, TR);
    QHash<int64_t, QPair<int64_t, QString>> stored;
    TClientDataSet s;
    st.ReadQueryByName(&s,
                       QStringLiteral("select id, id_out_invoices_adv_names, fvalue from out_invoices_adv_values "
                                      "where id_out_invoices = :id"),
                       {QStringLiteral("id")}, {Variant(m_activeID)}, TR);
    for (s.First(); !s.Eof(); s.Next())
        stored.insert(s.Fields(1)->AsLargeInt(), {s.Fields(0)->AsLargeInt(), s.Fields(2)->AsString()});
    for (const Variant& t : types) {
        const int64_t type = t.ToInt64();
        const QString value = Header.AdvValues.value(type);
        const bool has = stored.contains(type);
        if (value.isEmpty() && has)
            st.ExecSQLByName(QStringLiteral("delete from out_invoices_adv_values where id = :id"), {QStringLiteral("id")},
                             {Variant(stored[type].first)}, TR);
        else if (!value.isEmpty() && has)
            st.ExecSQLByName(QStringLiteral("update out_invoices_adv_values set fvalue = :fvalue where id = :id "
                                            "and fvalue is distinct from :fvalue"),
                             {QStringLiteral("id"), QStringLiteral("fvalue")}, {Variant(stored[type].first), Variant(value)}, TR);
        else if (!value.isEmpty())
            st.ExecSQLByName(QStringLiteral("insert into out_invoices_adv_values (id_out_invoices_adv_names, id_out_invoices, fvalue) "
                                            "values (:id_out_invoices_adv_names, :id_out_invoices, :fvalue)"),
                             {QStringLiteral("id_out_invoices_adv_names"), QStringLiteral("id_out_invoices"), QStringLiteral("fvalue")},
                             {Variant(type), Variant(m_activeID), Variant(value)}, TR);
    }
}

// The stored marks of the document and the mark statements, prepared once a save.
struct TOutInvoiceDocument::TMarkWriter {
    struct Stored { QString barcode, sgtin, box; Variant sent; bool seen = false; };
    // The outer key is the database row and the inner one the mark. The flag seen is raised for
    // marks the window still holds, and what remains without it is a candidate for deletion.
    std::map<int64_t, std::map<int64_t, Stored>> byRow;
    TFbTransaction* tr;
    // Left empty by the constructor and handed to InsertOutInvoiceMark together with the
    // transaction, while the other two statements get their text below.
    std::unique_ptr<TFbQuery> ins;
    TFbQuery upd, del;
    explicit TMarkWriter(TFbTransaction* TR, int64_t Doc) : tr(TR), upd(nullptr, TR), del(nullptr, TR)
    {
        TFbQuery s(nullptr, TR);
        s.SetSQL(QStringLiteral("select m.id, m.id_out_invoices_rows, m.barcode, m.sgtin, m.boxnumber, m.sent_type "
                                "from out_invoices_rows r join out_invoices_marks m on m.id_out_invoices_rows = r.id + 0 "
                                "where r.id_out_invoices = :id"));
        s.SetParamByName(QStringLiteral("id"), Variant(Doc));
        for (s.ExecQuery(); !s.Eof(); s.Next())
            byRow[s.FieldValue(1).ToInt64()][s.FieldValue(0).ToInt64()] = {s.FieldValue(2).ToString(), s.FieldValue(3).ToString(),
                                                                           s.FieldValue(4).ToString(), s.FieldValue(5)};
        // The long condition makes the update skip a record whose values are all the same; "is
        // distinct from" treats two nulls as equal, which a plain "<>" would not.
        upd.SetSQL(QStringLiteral(
            "update out_invoices_marks set id_out_invoices_rows = :id_out_invoices_rows, barcode = :barcode, "
            "sgtin = :sgtin, boxnumber = :boxnumber, sent_type = :sent_type where id = :id and "
            "(id_out_invoices_rows is distinct from :id_out_invoices_rows or barcode is distinct from :barcode or "
            "sgtin is distinct from :sgtin or boxnumber is distinct from :boxnumber or sent_type is distinct from :sent_type)"));
        del.SetSQL(QStringLiteral("delete from out_invoices_marks where id = :id"));
    }
};

void TOutInvoiceDocument::writeRows(TFbTransaction* TR)
{
    stage(QStringLiteral("Товар документа - сбор данных"));
    TFbQuery del(nullptr, TR);
    del.SetSQL(QStringLiteral("delete from out_invoices_rows where id = :id"));
    stage(QStringLiteral("Товар документа: удалённые строки..."));
    // Deleted rows go first. The marks are read into TMarkWriter after that through a join with
    // the rows, so marks of rows deleted here are not among them.
    for (TaThisDEL.First(); !TaThisDEL.Eof(); TaThisDEL.Next()) {
        del.SetParamByName(QStringLiteral("id"), TaThisDEL.FieldByName(QStringLiteral("ID"))->Value());
        del.ExecQuery();
    }
    TFbQuery ins(nullptr, TR);
    // The key of the new row comes back from the insert itself, and the marks written right after
    // it need that key.
    ins.SetSQL(QStringLiteral(
        "insert into out_invoices_rows(id_out_invoices,id_in_invoices_rows,id_goods,quantity,quantity_dnmr,place_cap,"
        "place_cap1,price,nds,summary_price,summary_nds,summary_price_manual,summary_nds_manual,comments,cash_section) "
        "values (:id_out_invoices,:id_in_invoices_rows,:id_goods,:quantity,:quantity_dnmr,:place_cap,:place_cap1,:price,"
        ":nds,:summary_price,:summary_nds,:summary_price_manual,:summary_nds_manual,:comments,:cash_section) returning(id)"));
    TFbQuery upd(nullptr, TR);
    upd.SetSQL(QStringLiteral(
        "update out_invoices_rows set id_out_invoices = :id_out_invoices,id_in_invoices_rows = :id_in_invoices_rows,"
        "id_goods = :id_goods,quantity = :quantity,quantity_dnmr = :quantity_dnmr,place_cap = :place_cap,"
        "place_cap1 = :place_cap1,price = :price,nds = :nds,summary_price = :summary_price,summary_nds = :summary_nds,"
        "summary_price_manual = :summary_price_manual,summary_nds_manual = :summary_nds_manual,comments = :comments,"
        "cash_section = :cash_section where id = :id and ( id_out_invoices is distinct from :id_out_invoices or "
        "id_in_invoices_rows is distinct from :id_in_invoices_rows or id_goods is distinct from :id_goods or "
        "quantity is distinct from :quantity or quantity_dnmr is distinct from :quantity_dnmr or "
        "place_cap is distinct from :place_cap or place_cap1 is distinct from :place_cap1 or "
        "price is distinct from :price or nds is distinct from :nds or summary_price is distinct from :summary_price or "
        "summary_nds is distinct from :summary_nds or summary_price_manual is distinct from :summary_price_manual or "
        "summary_nds_manual is distinct from :summary_nds_manual or comments is distinct from :comments or "
        "cash_section is distinct from :cash_section)"));
    stage(QStringLiteral("Товар документа: измененные и добавленные строки"));
    // In the order the rows were added.
    TClientDataSet c;
    // The clone has an index of its own, so the rows are written in the order of their window keys
    // whatever the grid is sorted by. As the index field is not changed below, writing a key back
    // does not move the record during the loop.
    c.CloneCursor(&TaThis, true);
    c.SetIndexFieldNames(QStringLiteral("IDPRIMARY"));
    TMarkWriter marks(TR, m_activeID);
    for (c.First(); !c.Eof(); c.Next()) {
        const int64_t id = c.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        TFbQuery& q = id == 0 ? ins : upd;
        auto f = [&](const char* n) { return c.FieldByName(QString::fromLatin1(n)); };
        // Zero means "not set" for these columns and is stored as NULL. The quantity and the VAT
        // rate do not go through it, because 0 is a real value for them.
        auto setInt0 = [&](const char* p, int64_t v) { q.SetParamByName(QString::fromLatin1(p), nz(v)); };
        q.SetParamByName(QStringLiteral("id_out_invoices"), Variant(m_activeID));
        setInt0("id_in_invoices_rows", f("ID_IN_INVOICES_ROWS")->AsLargeInt());
        setInt0("id_goods", f("ID_GOODS")->AsLargeInt());
        q.SetParamByName(QStringLiteral("quantity"), Variant(f("QUANTITY")->AsLargeInt()));
        setInt0("quantity_dnmr", f("QUANTITY_DNMR")->AsInteger());
        setInt0("place_cap", f("PLACE_CAP")->AsInteger());
        setInt0("place_cap1", f("PLACE_CAP1")->AsInteger());
        // Money goes as fixed point, never through a double.
        q.SetParamByName(QStringLiteral("price"), Variant(f("PRICE")->AsCurrency()));
        q.SetParamByName(QStringLiteral("nds"), Variant(f("NDS")->AsInteger()));
        q.SetParamByName(QStringLiteral("summary_price"), Variant(f("SUMMARY")->AsCurrency()));
        q.SetParamByName(QStringLiteral("summary_nds"), Variant(f("SUMMARY_NDS")->AsCurrency()));
        q.SetParamByName(QStringLiteral("summary_price_manual"), Variant(1));
        q.SetParamByName(QStringLiteral("summary_nds_manual"), Variant(1));
        q.SetParamByName(QStringLiteral("comments"), ns(f("COMMENTS")->AsString()));
        q.SetParamByName(QStringLiteral("cash_section"), f("CASH_SECTION")->Value());
        int64_t key = id;
        if (id == 0) {
            ins.ExecQuery();
            key = ins.FieldValue(0).ToInt64();
            ins.Close();
        } else {
            upd.SetParamByName(QStringLiteral("id"), Variant(id));
            upd.ExecQuery();
        }
        // The new key is written through the clone into the shared record, so the window's row has
        // it from now on. If the transaction fails later, SaveInvoice takes it back.
        if (key != id) {
            c.Edit();
            f("ID")->SetAsLargeInt(key);
            c.Post();
        }
        writeMarks(marks, key, f("IDPRIMARY")->AsLargeInt());
    }
    // Carries out the deletions noted by DelMark. A mark that writeMarks has already removed is
    // simply not found by the statement.
    TFbQuery delMark(nullptr, TR);
    delMark.SetSQL(QStringLiteral("delete from out_invoices_marks where id = :id"));
    for (CDSMarksDel.First(); !CDSMarksDel.Eof(); CDSMarksDel.Next()) {
        delMark.SetParamByName(QStringLiteral("id"), CDSMarksDel.FieldByName(QStringLiteral("ID"))->Value());
        delMark.ExecQuery();
    }
}

void TOutInvoiceDocument::writeMarks(TMarkWriter& W, int64_t RowKey, int64_t IdPrimary)
{
    // A row inserted just now has no stored marks, and the access creates an empty map for it, so
    // everything below is treated as new.
    std::map<int64_t, TMarkWriter::Stored>& stored = W.byRow[RowKey];
    QHash<int64_t, int64_t> keys;  // ID_LOCAL -> mark key
    TClientDataSet c;
    c.CloneCursor(&CDSMarks, true);
    c.SetIndexFieldNames(QStringLiteral("IDPRIMARY"));
    // Index and range limit the clone to the marks of this one row, so the whole list is not
    // searched for each row.
    c.SetRange({Variant(IdPrimary)}, {Variant(IdPrimary)});
    for (c.First(); !c.Eof(); c.Next()) {
        const int64_t id = c.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        const QString barcode = c.FieldByName(QStringLiteral("BARCODE"))->AsString();
        const QString sgtin = c.FieldByName(QStringLiteral("SGTIN"))->AsString();
        const QString box = c.FieldByName(QStringLiteral("BOXNUMBER"))->AsString();
        const int sent = c.FieldByName(QStringLiteral("SENT_TYPE"))->AsInteger();
        auto bind = [&](TFbQuery& q) {
            q.SetParamByName(QStringLiteral("id_out_invoices_rows"), Variant(RowKey));
            q.SetParamByName(QStringLiteral("barcode"), ns(barcode));
            q.SetParamByName(QStringLiteral("sgtin"), ns(sgtin));
            q.SetParamByName(QStringLiteral("boxnumber"), ns(box));
            q.SetParamByName(QStringLiteral("sent_type"), sent == 0 ? Variant::Null() : Variant(sent));
        };
        auto it = stored.find(id);
        int64_t key = id;
        // A mark is inserted when it has no key and also when its key is not stored under this
        // row, for instance because the record was removed elsewhere. It then gets a new key,
        // which replaces the old one in memory below.
        if (id == 0 || it == stored.end()) {
            key = InsertOutInvoiceMark(W.ins, W.tr, RowKey, {barcode, sgtin, box}, sent,
                                       c.FieldByName(QStringLiteral("QUANTITY"))->Value(),
                                       c.FieldByName(QStringLiteral("QUANTITY_DNMR"))->Value());
        } else {
            it->second.seen = true;
            const TMarkWriter::Stored& s = it->second;
            // Unchanged marks cost no statement at all. A stored null in the sending type equals 0
            // in memory, and bind writes 0 back as null.
            const bool same = s.barcode == barcode && s.sgtin == sgtin && s.box == box &&
                              (s.sent.IsEmptyOrNull() ? 0 : s.sent.ToInt()) == sent;
            if (!same) {
                bind(W.upd);
                W.upd.SetParamByName(QStringLiteral("id"), Variant(id));
                W.upd.ExecQuery();
            }
        }
        keys.insert(c.FieldByName(QStringLiteral("ID_LOCAL"))->AsLargeInt(), key);
    }
    // The keys go in afterwards, one record a pass: a posted record may move
    // among the row's marks (they share the index key).
    for (bool edited = true; edited;) {
        edited = false;
        // The search starts again from the first mark after every correction and ends with a pass
        // that finds nothing to correct. Three new marks take four passes. It cannot run on
        // forever, since a corrected mark meets both conditions afterwards.
        for (c.First(); !c.Eof() && !edited; c.Next()) {
            const int64_t key = keys.value(c.FieldByName(QStringLiteral("ID_LOCAL"))->AsLargeInt());
            if (c.FieldByName(QStringLiteral("ID"))->AsLargeInt() != key ||
                c.FieldByName(QStringLiteral("ID_INVOICES_ROWS"))->AsLargeInt() != RowKey) {
                c.Edit();
                c.FieldByName(QStringLiteral("ID"))->SetAsLargeInt(key);
                c.FieldByName(QStringLiteral("ID_INVOICES_ROWS"))->SetAsLargeInt(RowKey);
                c.Post();
                edited = true;
            }
        }
    }
    // Stored marks the window no longer holds go; marks it never loaded (added
    // elsewhere since opening) stay.
    for (const auto& [id, s] : stored)
        if (!s.seen && m_loadedMarks.contains(id)) {
            W.del.SetParamByName(QStringLiteral("id"), Variant(id));
            W.del.ExecQuery();
        }
}

// Writes the whole document in the caller's transaction and neither commits nor rolls back, so it
// can be part of a larger step. It changes m_activeID and the keys of rows and marks in memory
// before the outcome is known; the caller has to restore them if the transaction fails, as
// SaveInvoice does.
void TOutInvoiceDocument::WriteInvoice(TFbTransaction* TR)
{
    TFbTransaction& tr = *TR;
    stage(QStringLiteral("Шапка документа"));
    TStatements& st = m_dm->Statements();
    if (m_activeID != 0) {
        // The lock and the stamp check come before the first change, so a document deleted or
        // saved elsewhere is refused before anything is written.
        lockStored(&tr);
        st.ExecSQLByName(QStringLiteral("update out_invoices set doc_status = 2 where id = :id"), {QStringLiteral("id")},
                         {Variant(m_activeID)}, &tr);
    }
    // The names and the values below are matched by position, so a column added to one list needs
    // its value at the same place in the other.
    QStringList names = {QStringLiteral("NUMBER_DOC"), QStringLiteral("NUMBER_DOC_EXT"), QStringLiteral("DATE_DOC"),
                         QStringLiteral("NUMBER_FACT"), QStringLiteral("ID_DOC_REASONS"), QStringLiteral("DISCOUNT_PERCENT"),
                         QStringLiteral("PAY_DEADLINE"), QStringLiteral("ID_ORGS"), QStringLiteral("ID_ORGS_CONSIGNEE"),
                         QStringLiteral("ID_ORGS_AGENT"), QStringLiteral("DATE_SHIPPING"), QStringLiteral("INFO_ORG"),
                         QStringLiteral("INFO_STORAGE"), QStringLiteral("INFO_REASON"), QStringLiteral("NAME_ORG"),
                         QStringLiteral("ID_OUT_ORGS_CONTRACTS"), QStringLiteral("ID_ORGS_ACCOUNTS"),
                         QStringLiteral("CASH_SERIAL_NUM"), QStringLiteral("CASH_SESSION"), QStringLiteral("CASH_NUMBER_DOC"),
                         QStringLiteral("INFO_PREQ"), QStringLiteral("CASH_SERIAL_NUMBER_FN"),
                         QStringLiteral("CASH_REG_NUMBER_FN"), QStringLiteral("CASH_NUMBER_DOC_FN"),
                         QStringLiteral("CASH_SIGN_DOC_FN")};
    bool numOk = false;
    // A number that is not an integer, or is 0, is stored as NULL. Leading zeros do not survive:
    // "000123" is stored as 123.
    const int number = Header.NumberDoc.trimmed().toInt(&numOk);
    TVariantDynArray values = {
        numOk && number != 0 ? Variant(number) : Variant::Null(), ns(Header.NumberDocExt), Variant::FromDateTime(DateOf(Header.DateDoc)),
        ns(Header.NumberFact), nz(Header.IdDocReasons),
        Header.DiscountPercent == 0 ? Variant::Null() : Variant(Header.DiscountPercent), nd(Header.PayDeadline),
        nz(Header.IdOrgs), nz(Header.IdConsignee), nz(Header.IdAgent), nd(Header.DateShipping), ns(Header.InfoOrg),
        ns(Header.InfoStorage), ns(Header.InfoReason), Header.IdOrgs == 0 ? ns(Header.NameOrg) : Variant::Null(),
        nz(Header.IdContracts), nz(Header.IdOrgsAccounts), ns(Header.CashSerialNum), ns(Header.CashSession),
        ns(Header.CashNumberDoc), ns(Header.InfoPreq.trimmed()), ns(Header.CashSerialNumberFN), ns(Header.CashRegNumberFN),
        ns(Header.CashNumberDocFN), ns(Header.CashSignDocFN)};
    if (m_activeID != 0) {
        QStringList sets;
        // The update covers just these columns. The storage and the time of the document are not
        // among them; they are written once, with the insert below.
        for (const QString& n : names) sets << n + QStringLiteral(" = :") + n;
        names << QStringLiteral("ID");
        values.push_back(Variant(m_activeID));
        st.ExecSQLByName(QStringLiteral("update out_invoices set ") + sets.join(QLatin1Char(',')) + QStringLiteral(" where id = :ID"),
                         names, values, &tr);
    } else {
        const TDateTime time = TimeOf(Now());
        names << QStringLiteral("ID_STORAGE") << QStringLiteral("TIME_DOC");
        values.push_back(Variant(Header.IdStorage));
        values.push_back(Variant::FromDateTime(time));
        QStringList params;
        for (const QString& n : names) params << QLatin1Char(':') + n;
        // The new key is needed for everything that follows, which is why the header is written
        // first. The status is put into the text as 0 and becomes 1 at the end of this method.
        m_activeID = st.ExecSQLByName(QStringLiteral("insert into out_invoices(") + names.join(QLatin1Char(',')) +
                                          QStringLiteral(",DOC_STATUS) values (") + params.join(QLatin1Char(',')) +
                                          QStringLiteral(",0) returning (ID)"),
                                      names, values, &tr)
                         .ToInt64();
        Header.TimeDoc = time;
    }
    writeAdvValues(&tr);
    writeRows(&tr);
    stage(QStringLiteral("Фиксация изменений"));
    // The last change to the header. Within the transaction it marks the document as finished,
    // after the additional values, rows and marks are in.
    st.ExecSQLByName(QStringLiteral("update out_invoices set doc_status = 1 where id = :id"), {QStringLiteral("id")},
                     {Variant(m_activeID)}, &tr);
    // Read after the last update and in the same transaction, so it is the stamp of this save
    // itself. It is kept apart from m_stamp until the commit, because after a rollback the old
    // stamp is still the right one to compare with.
    m_writtenStamp = ReadDocStamp(&tr, QStringLiteral("out_invoices"), m_activeID).Stamp;
}

QString TOutInvoiceDocument::Caption() const
{
    return DocCaption(QStringLiteral("расходная накладная"), Header.NumberDoc, Header.DateDoc, m_activeID);
}

void TOutInvoiceDocument::lockStored(TFbTransaction* TR)
{
    TDocStamp stamp;
    // Locks the stored header and reads its stamp in one step, so no other save can slip in
    // between the comparison and the writing. Refusals are exceptions, and the callers roll back
    // on them.
    if (!LockStoredOutInvoice(TR, m_activeID, &stamp))
        throw ESaveRefused(QStringLiteral("Данный документ с ID = ") + keyText(m_activeID) + QStringLiteral(" не найден в базе!\r") +
                           QStringLiteral("Возможно, он был кем-то удален только что.\rСохранение невозможно"));
    CheckDocStamp(stamp, m_stamp, Caption());
}

// Wraps WriteInvoice in a transaction of its own and turns an exception into a false result with
// its text. It undoes only the database side; the state in memory is left to SaveInvoice.
bool TOutInvoiceDocument::write(QString& Error)
{
    TFbDatabase* db = m_dm->UIBDB();
    TFbTransaction tr(nullptr, db);
    tr.SetParams(true, false, false);
    try {
        tr.StartTransaction();
        WriteInvoice(&tr);
        tr.Commit();
        return true;
    } catch (const Exception& e) {
        // The test is needed because starting the transaction may itself be what failed, and then
        // there is nothing to roll back.
        if (tr.Active()) tr.Rollback();
        Error = e.Message();
    } catch (const std::exception& e) {
        if (tr.Active()) tr.Rollback();
        Error = QString::fromUtf8(e.what());
    }
    return false;
}

bool TOutInvoiceDocument::deleteDocument(QString& Error)
{
    const QString key = keyText(m_activeID);
    // An invoice with a receipt number of either kind stays, as do invoices whose marks took part
    // in an exchange. Both are tested before the question, so the user is not asked about
    // something that will be refused.
    if (!Header.CashNumberDoc.isEmpty() || !Header.CashNumberDocFN.isEmpty()) {
        Error = QStringLiteral("Накладная с кассовым чеком не может быть удалена");
        return false;
    }
    TStatements& st = m_dm->Statements();
    const int exchanged = st.QueryValue(QStringLiteral("select count(*) from out_invoices_rows r "
                                                       "join out_invoices_marks m on m.id_out_invoices_rows = r.id + 0 "
                                                       "join out_invoices_marks_io io on io.id_out_invoices_marks = m.id + 0 "
                                                       "where r.id_out_invoices = :id"),
                                        {Variant(m_activeID)})
                                .ToInt();
    if (exchanged > 0) {
        Error = QStringLiteral("Марки накладной участвовали в обмене с МДЛП, накладная не может быть удалена");
        return false;
    }
    // With dialogs switched off the answer is no, so an unattended save of an emptied invoice
    // neither saves nor deletes it.
    if (!ask(QStringLiteral("В накладной не осталось строк. Удалить накладную?"))) {
        Error = QStringLiteral("Накладная без строк не сохранена и не удалена");
        return false;
    }
    TFbTransaction tr(nullptr, m_dm->UIBDB());
    tr.SetParams(true, false, false);
    try {
        stage(QStringLiteral("Удаление документа"));
        tr.StartTransaction();
        // A document changed elsewhere since it was opened is not deleted either; the lock makes
        // the same comparison as a save.
        lockStored(&tr);
        st.ExecSQLByName(QStringLiteral("delete from out_invoices where id = :id"), {QStringLiteral("id")}, {Variant(m_activeID)}, &tr);
        tr.Commit();
    } catch (const Exception& e) {
        if (tr.Active()) tr.Rollback();
        Error = QStringLiteral("Ошибка при удалении накладной: ") + e.Message();
        return false;
    }
    return true;
}

// Returns false with the reason in MSGResult when nothing was saved. On success MSGResult may
// still hold remarks about balances or the script, so the result and not the text tells whether
// the save went through.
bool TOutInvoiceDocument::SaveInvoice()
{
    MSGResult.clear();
    if (!TaThis.Active()) {
        MSGResult = QStringLiteral("Таблица в накладной не открыта");
        return false;
    }
    // Ends an open edit of the rows, so that the checks and the clones, which see posted records
    // only, work with what the user typed last.
    TaThis.CheckBrowseMode();
    try {
        MSGResult = CheckSave();
    } catch (const Exception& e) {
        MSGResult = e.Message();
    }
    if (!MSGResult.isEmpty()) return false;

    const int64_t keyBefore = m_activeID;
    // Deferred calls and scheduled commands wait while the save runs.
    TActiveProcess busy;
    TMyWait wait(TaThis.IsEmpty() ? QStringLiteral("Идет удаление накладной") : QStringLiteral("Идет сохранение накладной"));
    // A stored invoice from which every row was removed is deleted and not saved empty. A new
    // invoice without rows does not get here, since CheckSave refuses it.
    if (m_activeID != 0 && TaThis.IsEmpty()) {
        QString err;
        if (!deleteDocument(err)) {
            MSGResult = err;
            return false;
        }
        CloseInvoice();
        if (m_host.Alert) m_host.Alert(QStringLiteral("Накладная удалена"), QStringLiteral(" "));
    } else {
        // The keys held before, so that a rolled back save leaves nothing
        // that names rows or marks the database does not have.
        std::vector<std::pair<int64_t, int64_t>> rowKeys, markKeys, markRows;
        // The window key of a row and the local key of a mark do not change during the save, so
        // they serve to find the records again when their database keys have to be put back.
        for (TaThis.First(); !TaThis.Eof(); TaThis.Next())
            rowKeys.emplace_back(tf(QStringLiteral("IDPRIMARY"))->AsLargeInt(),
                                 tf(QStringLiteral("ID"))->AsLargeInt());
        for (CDSMarks.First(); !CDSMarks.Eof(); CDSMarks.Next()) {
            markKeys.emplace_back(CDSMarks.FieldByName(QStringLiteral("ID_LOCAL"))->AsLargeInt(),
                                  CDSMarks.FieldByName(QStringLiteral("ID"))->AsLargeInt());
            markRows.emplace_back(CDSMarks.FieldByName(QStringLiteral("ID_LOCAL"))->AsLargeInt(),
                                  CDSMarks.FieldByName(QStringLiteral("ID_INVOICES_ROWS"))->AsLargeInt());
        }
        const QString numberBefore = Header.NumberDoc;
        const TDateTime timeBefore = Header.TimeDoc;
        QString err;
        TaThis.DisableControls();
        CDSMarks.DisableControls();
        const bool ok = write(err);
        if (!ok) {
            // The rollback has removed what the save inserted, so the memory has to forget it as
            // well. If a new row kept its key, the next save would try to update a record that
            // does not exist and the row would be lost; the same goes for the document's own key.
            m_activeID = keyBefore;
            Header.NumberDoc = numberBefore;
            Header.TimeDoc = timeBefore;
            for (const auto& [primary, id] : rowKeys)
                if (TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(primary))) {
                    TaThis.Edit();
                    // A row without a key gets null back, which reads as 0 and makes the next save
                    // insert it.
                    tf(QStringLiteral("ID"))->SetValue(id == 0 ? Variant::Null() : Variant(id));
                    TaThis.Post();
                }
            for (size_t i = 0; i < markKeys.size(); ++i)
                if (CDSMarks.Locate(QStringLiteral("ID_LOCAL"), Variant(markKeys[i].first))) {
                    CDSMarks.Edit();
                    CDSMarks.FieldByName(QStringLiteral("ID"))->SetValue(markKeys[i].second == 0 ? Variant::Null() : Variant(markKeys[i].second));
                    CDSMarks.FieldByName(QStringLiteral("ID_INVOICES_ROWS"))
                        ->SetValue(markRows[i].second == 0 ? Variant::Null() : Variant(markRows[i].second));
                    CDSMarks.Post();
                }
        }
        TaThis.EnableControls();
        CDSMarks.EnableControls();
        // The cursor is put on the first row after a failed save as well as after a good one,
        // because collecting and restoring the keys has moved it.
        TaThis.First();
        if (!ok) {
            MSGResult = err;
            return false;
        }
        // What this window now holds, as written.
        TaThisDEL.EmptyDataSet();
        // Both lists are emptied only after a successful save. After a failure they have to stay,
        // or the deletions would be missing from the next attempt.
        CDSMarksDel.EmptyDataSet();
        // New marks have their keys now, so the list is built again. A mark left out of it could
        // be removed in the window later without being recognized as one this window had loaded.
        m_loadedMarks.clear();
        TClientDataSet c;
        c.CloneCursor(&CDSMarks, true);
        for (c.First(); !c.Eof(); c.Next()) m_loadedMarks.insert(c.FieldByName(QStringLiteral("ID"))->AsLargeInt());
        m_stamp = m_writtenStamp;
        DocIsChanged = false;
    }

    // After the commit: balances, the other windows, the after-save script.
    QList<int64_t> docs;
    // For a changed document this gives its key once, for a new one the new key, and for a deleted
    // one the old key, since its goods need new balances too.
    if (keyBefore != 0) docs << keyBefore;
    if (m_activeID != 0 && m_activeID != keyBefore) docs << m_activeID;
    QStringList remarks;
    stage(QStringLiteral("Сохранение остатков по товару накладной"));
    TSetGoodsBalancesRequest req;
    req.OutInvoices = docs;
    req.ShowErrors = false;
    req.Wait = &wait;
    wait.SetAdvancedText(QStringLiteral("Сохранение остатков по товару накладной"));
    // A failure here does not undo the save, which is already committed. The user gets a remark
    // and the data module's timer is started to try the balances later.
    if (!::SetGoodsBalances(m_dm->UIBDB(), req)) {
        remarks << QStringLiteral("Не все остатки удалось изменить в реестрах остатков. Они изменятся позже.");
        m_dm->StartSetGoodsBalancesTimer();
    }
    if (m_host.RefreshBalances) m_host.RefreshBalances();
    const QString script = m_dm->Ini() ? m_dm->Ini()->ScriptOutInvoiceAfterSave()
                                       : QString();
    if (!script.trimmed().isEmpty()) {
        QString e;
        try {
            // The host may run the script in its own way; otherwise the general command runner
            // gets the same key and dialog flag. After a deletion the key is 0. An error of the
            // script becomes a remark, for the document is stored either way.
            e = m_host.RunAfterSave ? m_host.RunAfterSave(script, m_activeID, NoDialog)
                                    : RunCommandWithParams(script, 0,
                                                           {QStringLiteral("ID:int64"), QStringLiteral("MyWait:tMyWait"),
                                                            QStringLiteral("NoDialog:boolean")},
                                                           {Variant(m_activeID), Variant::Null(), Variant(NoDialog)});
        } catch (const Exception& ex) {
            e = ex.Message();
        }
        if (!e.isEmpty()) remarks << QStringLiteral("Ошибка исполнения скрипта, запускаемого после сохранения накладной: ") + e;
    }
    MSGResult = remarks.join(QStringLiteral("\r\n"));
    // The reason and the manager are remembered for later use, the manager separately for each
    // user. After a deletion the rows are closed, and nothing is remembered.
    if (AppIniFile() && TaThis.Active()) {
        AppIniFile()->WriteString(QStringLiteral("TOutInvoiceForm"), QStringLiteral("LastOsnov"), QString::number(Header.IdDocReasons));
        AppIniFile()->WriteString(QStringLiteral("TOutInvoiceForm"), QStringLiteral("LastManager_") + QString::number(CurrentUser().ID()),
                                  QString::number(Header.IdAgent));
    }
    return true;
}
