/*
 * Holds one incoming invoice in memory, as a header plus datasets of rows, marks and pending
 * deletions, and moves it between the window and the database. Opening reads everything through
 * one cached reader and fills the rows by the same refill steps that editing uses. Edits keep
 * running quantity totals by goods, and the expected balances come from those totals plus the
 * stored balances. Saving checks the document, writes header, rows, batches, links, prices and
 * marks in one transaction, and copies the new ids into the datasets after the commit. Balances,
 * hooks and the after-save script follow the commit, so their failures are reported without
 * undoing the save.
 */
#include "docs_in/InInvoiceDoc.h"
#include "core/DataSetUtils.h"
#include "docs_in/InInvoiceQuantity.h"
#include "docs_in/InInvoiceBatchData.h"
#include "docs_in/InInvoiceMarksWrite.h"

#include "core/Exceptions.h"
#include "core/UserErrors.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "core/Wait.h"
#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/DocStamp.h"
#include "datamodule/IncomingRows.h"
#include "datamodule/Pricing.h"
#include "datamodule/ValueLists.h"
#include "db/FbClient.h"
#include "db/znFib.h"
#include "docs_common/AdvInfoTypes.h"
#include "goods/Summary.h"
#include "scripting/CommandRunner.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/UserProgram.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <exception>
#include <cmath>
#include <optional>
#include <set>
#include <unordered_map>
#include "docs_in/DocsInHelpers.h"

namespace {

// CheckInvoice compares the header's display texts with this exact string, brackets and inner
// spaces included. A look-up text that differs by one character would pass as a found name.
const QString kNotFound = QStringLiteral("( Не найдено! )");
const QString kSaveError = QStringLiteral("Ошибка при сохранении накладной");

// Turns 0 into null for columns where zero means "not given", such as the place capacity or the
// grade. A document number that is empty or not a number also ends here as null, since toInt gives
// 0 for it.
Variant InInvoiceDocIntVar(int v) { return v ? Variant(v) : Variant::Null(); }

// A statement prepared once in a transaction; a named value is bound to every
// occurrence of its name.
class TStmt {
public:
    // Prepares at once and records the positions of each name. In "set fvalue = :fvalue where ...
    // distinct from :fvalue" the name FVALUE gets two positions, and one call of set fills both.
    // Names are compared in upper case.
    TStmt(TFbTransaction* TR, const QString& SQL) : q(nullptr, TR)
    {
        q.SetSQL(SQL);
        q.Prepare();
        for (int i = 0; i < q.ParamCount(); ++i) index[q.ParamName(i).toUpper()].push_back(i);
    }
    // Raises for a name the statement does not have, so a misspelt or removed column shows up
    // before the statement runs. It returns the object itself, which lets the callers chain the
    // bindings.
    TStmt& set(const QString& Name, const Variant& V)
    {
        auto it = index.find(Name.toUpper());
        if (it == index.end()) throw Exception(QStringLiteral("Параметр ") + Name + QStringLiteral(" не найден в запросе"));
        for (int i : it->second) q.SetParam(i, V);
        return *this;
    }
    // Runs it; the first column of the first row (returning, or a select).
    Variant exec()
    {
        q.ExecQuery();
        Variant r;
        // A statement without result columns is not opened or read, so plain updates and deletes
        // pass through here too. They give an empty Variant, as does a select that finds no row.
        if (q.FieldCount() > 0 && q.Open() && !q.Eof()) r = q.FieldValue(0);
        q.Close();
        return r;
    }
    // Runs a select and calls Fn for each row.
    template <class F>
    void each(F Fn)
    {
        // Fn gets the query itself, standing on the current row, and must copy what it wants to
        // keep because Next moves the same object. An exception out of Fn skips the Close below,
        // so the owner of the statement has to drop it rather than run it again.
        q.ExecQuery();
        while (q.Open() && !q.Eof()) {
            Fn(q);
            q.Next();
        }
        q.Close();
    }
    // Reachable from outside because Reader points a kept statement at a newer transaction through
    // it.
    TFbQuery q;
    // Upper-case parameter name to its positions in the statement.
    std::map<QString, std::vector<int>> index;
};

}  // namespace

// Reads of the document. Inside a read scope (opening, the checks, a balance
// refresh, a scan) every select runs in one read transaction with its
// statement prepared once; the prepared statements are kept for the next
// scope (up to kKeptStatements of them), so that a scan does not compile its
// look-ups again. The read transaction (read only, read committed: it sees
// every commit and holds back no garbage collection) stays open for the next
// scope too, so that a scan does not start one; a failed read ends it.
// Outside a scope each read has a transaction of its own.
struct TInInvoiceDoc::Reader {
    // Tested when the outermost scope ends: 32 kept statements stay, and with a 33rd the whole
    // cache is emptied rather than trimmed.
    static constexpr size_t kKeptStatements = 32;
    TFbDatabase* DB = nullptr;
    // How many scopes are open inside each other. Opening an invoice makes it 1, the balance
    // refresh inside it 2, and the transaction and the cache are looked after when it returns to
    // 0.
    int Depth = 0;
    std::unique_ptr<TFbTransaction> TR;
    // Busy is up while the rows of S are being walked. A nested read with the same text then makes
    // a statement of its own, because executing S again would end the walk in progress.
    struct Cached { std::unique_ptr<TStmt> S; bool Busy = false; };
    // Keyed by the full SQL text, so texts that differ in a single blank are prepared separately.
    std::unordered_map<QString, Cached> Stmts;
    std::function<void(const QString&, const std::vector<std::pair<QString, Variant>>&)> Log;
    bool Failed = false;  // a read failed in this scope: its transaction ends with it

    // The statements go first because they refer to the transaction that is ended after them.
    ~Reader()
    {
        Stmts.clear();
        EndTransaction();
    }
    // A failed commit is swallowed: the transaction did nothing but read, so there is nothing to
    // lose, and the destructor calls this as well and must not throw.
    void EndTransaction()
    {
        try {
            if (TR && TR->Active()) TR->Commit();
        } catch (...) {
        }
        TR.reset();
    }
    void Begin()
    {
        // Just the outermost scope deals with the transaction; an inner one raises the counter and
        // shares what is there.
        if (Depth++ == 0) {
            Failed = false;
            // The transaction of the previous scope is taken over while it is active and the
            // connection is up. After a failed scope or a lost connection the lines below start a
            // new one.
            if (TR && TR->Active() && DB && DB->Connected()) return;
            TR.reset();
            TR = std::make_unique<TFbTransaction>(nullptr, DB);
            TR->SetParams(false, false, false);
            TR->StartTransaction();
        }
    }
    void End()
    {
        // The test for a positive depth keeps an EndReads without its BeginReads from driving the
        // counter below zero, after which no later scope would count as the outermost.
        if (Depth > 0 && --Depth == 0) {
            if (Stmts.size() > kKeptStatements) Stmts.clear();
            // The count of exceptions in flight covers a scope left because of an error that was
            // not a read error. Its transaction is ended too, not handed to the next scope.
            if (Failed || std::uncaught_exceptions() > 0) EndTransaction();
        }
    }
    // Runs a select and calls Fn for its rows, in one of three ways: the cached statement inside a
    // scope, a temporary statement in the same transaction when the cached one is busy, or a
    // transaction of its own outside a scope. Errors are passed on to the caller in each case.
    template <class F>
    void Rows(const QString& SQL, const std::vector<std::pair<QString, Variant>>& Params, F Fn)
    {
        // Logged before it runs, so a statement that fails is in the log as well.
        if (Log) Log(SQL, Params);
        if (Depth > 0) {
            // The reference stays good while Fn makes further reads that add statements, because
            // an unordered_map does not move its elements when it grows. The cache is cleared at
            // depth 0, which cannot come about while this call runs inside a scope.
            Cached& c = Stmts[SQL];
            if (!c.Busy) {
                if (!c.S)
                    c.S = std::make_unique<TStmt>(TR.get(), SQL);
                else
                    c.S->q.SetTransaction(TR.get());  // kept from an earlier scope
                c.Busy = true;
                try {
                    for (const auto& p : Params) c.S->set(p.first, p.second);
                    c.S->each(Fn);
                } catch (...) {
                    c.Busy = false;
                    // The failed statement may still have its cursor open, so it is thrown away,
                    // and the next read of the same text prepares a new one.
                    c.S.reset();
                    Failed = true;
                    throw;
                }
                c.Busy = false;
                return;
            }
            try {
                TStmt s(TR.get(), SQL);  // the same statement is being read (a nested read)
                for (const auto& p : Params) s.set(p.first, p.second);
                s.each(Fn);
            } catch (...) {
                Failed = true;
                throw;
            }
            return;
        }
        // Outside a scope a read made from inside Fn opens one more transaction, as reading the
        // country does while the producer is read. Callers with several look-ups in a row hold a
        // scope for that reason.
        TFbTransaction tr(nullptr, DB);
        tr.SetParams(false, false, false);
        tr.StartTransaction();
        TStmt s(&tr, SQL);
        for (const auto& p : Params) s.set(p.first, p.second);
        s.each(Fn);
        tr.Commit();
    }
    // Gives the first column of the first row, or an empty Variant when there is no row. Further
    // rows are still walked and ignored.
    Variant Value(const QString& SQL, const std::vector<std::pair<QString, Variant>>& Params)
    {
        Variant r;
        bool got = false;
        Rows(SQL, Params, [&](TFbQuery& q) {
            // A separate flag and not a test of r, because the first row may hold a null, and a
            // later row must not replace it.
            if (!got) r = q.FieldValue(0);
            got = true;
        });
        return r;
    }
};

namespace {
// Pairs Begin with End on every way out of a block, exceptions included. Copying is forbidden
// because a copy would call End a second time for one Begin.
class TReadScope {
public:
    explicit TReadScope(TInInvoiceDoc::Reader& R) : r(R) { r.Begin(); }
    ~TReadScope() { r.End(); }
    TReadScope(const TReadScope&) = delete;
    TReadScope& operator=(const TReadScope&) = delete;
private:
    TInInvoiceDoc::Reader& r;
};


// The row that owns a batch (0: none), read in the transaction.
int64_t CardOwner(TFbTransaction* TR, int64_t Card)
{
    TStmt s(TR, QStringLiteral("select id_in_invoices_rows from cards where id = :id"));
    s.set(QStringLiteral("id"), Variant(Card));
    return DocsInI64(s.exec());
}

// Keys of the quantity book: the present total of a goods here, the stored total under the next
// function's key. TakeWrittenIds looks for this prefix and cuts it off by its length of 11
// characters, so a change of either text has to be made there too.
QString GoodsKey(int64_t id) { return QStringLiteral("ID_GOODS : ") + QString::number(id); }
QString GoodsKeyOld(int64_t id) { return QStringLiteral("ID_GOODS OLD: ") + QString::number(id); }

// Size is the length of a string field; the other types carry 0.
struct RowFieldDef {
    const char* Name;
    TFieldType Type;
    int Size;
};

// The row record (the fields of the rows, batches, supplier documents,
// balances and rejected series the document reads and writes).
const RowFieldDef kRowFields[] = {
    {"ID", ftLargeint, 0}, {"IDPRIMARY", ftAutoInc, 0}, {"RecNom", ftInteger, 0},
    {"ID_GOODS", ftLargeint, 0}, {"CODE_GOODS", ftString, 50}, {"NAME", ftString, 1000}, {"UNITS", ftString, 50},
    {"ARTICLE_GOODS", ftString, 50}, {"MNN", ftString, 300}, {"GOODS_DNMR", ftInteger, 0},
    {"GOODS_GROUPS_CODE", ftString, 1000}, {"BOX", ftString, 10}, {"ISREQUIRED", ftSmallint, 0},
    {"MIN_QUANTITY", ftInteger, 0}, {"GOODS_MAX_PRICE", ftCurrency, 0}, {"GOODS_MIN_PRICE", ftCurrency, 0},
    {"PRICE_AVG", ftCurrency, 0}, {"ABC_STORAGE", ftString, 10}, {"ISFLOATBARCODE", ftSmallint, 0},
    {"ISRECEPTED", ftSmallint, 0}, {"ISNEEDRECEPT", ftSmallint, 0}, {"ISLIVENEED", ftSmallint, 0},
    {"ISPRIL", ftSmallint, 0}, {"ISPROTOCOL", ftSmallint, 0}, {"ISNARCOTIC", ftSmallint, 0},
    {"ISPRECURSOR", ftSmallint, 0}, {"IS_PARTIAL_DISCOUNT", ftSmallint, 0},
    {"ID_CARDS", ftLargeint, 0}, {"QUANTITY", ftLargeint, 0}, {"QUANTITY_DNMR", ftInteger, 0},
    {"QUANTITY_STRING", ftString, 50}, {"PLACE_CAP", ftInteger, 0}, {"PLACE_CAP1", ftInteger, 0},
    {"QUANTITY_PLACES", ftInteger, 0}, {"QUANTITY_OLD", ftLargeint, 0}, {"QUANTITY_OLD_DNMR", ftInteger, 0},
    {"QUANTITY_SCATTERED", ftLargeint, 0}, {"QUANTITY_SCATTERED_DNMR", ftInteger, 0},
    {"QUANTITY_SCATTERED_STRING", ftString, 50},
    {"PRICE", ftCurrency, 0}, {"PRICE_WITHOUT_NDS", ftCurrency, 0}, {"NDS", ftInteger, 0},
    {"SUMMARY", ftCurrency, 0}, {"SUMMARY_NDS", ftCurrency, 0}, {"SUMMARY_WITHOUT_NDS", ftCurrency, 0},
    {"PRICE_OUT", ftCurrency, 0}, {"PRICE_OUT_WITHOUT_NDS", ftCurrency, 0}, {"PRICE_OUT_DNMR", ftCurrency, 0},
    {"NDS_OUT", ftInteger, 0}, {"SUMMARY_OUT", ftCurrency, 0}, {"SUMMARY_NDS_OUT", ftCurrency, 0},
    {"SUMMARY_WITHOUT_NDS_OUT", ftCurrency, 0}, {"PRICE_FIRST", ftCurrency, 0},
    {"PRICE_FIRST_WITH_NDS", ftCurrency, 0}, {"PERCENT_FIRST", ftFloat, 0}, {"PRICE_REGISTRY", ftCurrency, 0},
    {"PRICE_RP", ftCurrency, 0}, {"PERCENT_RP", ftFloat, 0}, {"PERCENT", ftFloat, 0}, {"PERCENT_IN", ftFloat, 0},
    {"MAXPERCENT", ftFloat, 0}, {"MAXPERCENT_OPT", ftFloat, 0}, {"MAXPRICE_OUT", ftCurrency, 0},
    {"MAXPRICE_OUT_REG", ftCurrency, 0}, {"PRICE_SUP", ftCurrency, 0}, {"NDS_SUP", ftInteger, 0},
    {"AdvPricesIn", ftString, 1000}, {"SERIA", ftString, 100}, {"BarCode", ftString, 100}, {"GTIN", ftString, 50},
    {"SHELF_LIFE", ftDate, 0}, {"SHELF_LIFE_CERTIFICATE", ftDate, 0}, {"CERTIFICATE", ftString, 100},
    {"DATE_CERTIFICATE", ftDate, 0}, {"ID_CERTIFIERS", ftLargeint, 0}, {"NAME_CERTIFIERS", ftString, 300},
    {"ANALIZE", ftString, 100}, {"DATE_ANALIZE", ftDate, 0}, {"ID_CERTIFIERS_ANALIZE", ftLargeint, 0},
    {"NAME_CERTIFIERS_ANALIZE", ftString, 300}, {"ID_PRODUCERS", ftLargeint, 0}, {"NAME_PRODUCERS", ftString, 300},
    {"ID_COUNTRIES", ftLargeint, 0}, {"CODE_COUNTRIES", ftString, 10}, {"NAME_COUNTRIES", ftString, 150},
    {"CUSTOMS_DECLARATION", ftString, 100}, {"PASSPORT", ftString, 100}, {"DATE_PASSPORT", ftDate, 0},
    {"GOST", ftString, 100}, {"GRADE", ftInteger, 0}, {"REG_NUMBER", ftString, 100}, {"ARTICLE_CARD", ftString, 50},
    {"ACTION_LAB", ftString, 300}, {"IsMarking", ftSmallint, 0}, {"ISOSU", ftSmallint, 0},
    {"INDIVIDUAL_ORDER", ftSmallint, 0}, {"date_producer_out", ftDate, 0}, {"NAME_ORIGINAL", ftString, 1000},
    {"NAME_PRODUCER_ORIGINAL", ftString, 300}, {"NAME_CERTIFIER_ORIGINAL", ftString, 300},
    {"NAME_ANALIZER_ORIGINAL", ftString, 300}, {"NAME_COUNTRY_ORIGINAL", ftString, 150},
    {"ID_SUP", ftLargeint, 0}, {"ID_IN_INVOICES_SUP", ftLargeint, 0},
    {"ID_IN_INVOICES_NUMBER_DOC_ORGS_SUP", ftString, 100}, {"DATE_DOC_SUP", ftDate, 0},
    {"NUMBER_DOC_SUP", ftInteger, 0}, {"ID_ORGS_SUP", ftLargeint, 0}, {"NAME_ORGS_SUP", ftString, 300},
    {"ID_DOC_REASONS_SUP", ftLargeint, 0}, {"CODE_DOC_REASONS_SUP", ftString, 50},
    {"NAME_DOC_REASONS_SUP", ftString, 300}, {"QUANTITY_SUP", ftLargeint, 0}, {"QUANTITY_SUP_DNMR", ftInteger, 0},
    {"QUANTITY_SUP_STRING", ftString, 50}, {"ID_SOURCE_OF_FINANCE", ftLargeint, 0},
    {"NAME_SOURCE_OF_FINANCE", ftString, 300}, {"ID_OUT_INVOICES_ROWS", ftLargeint, 0}, {"ID_SPEC", ftLargeint, 0},
    {"ID_IMPORT_INVOICES_ROWS", ftLargeint, 0},
    {"BALANCE", ftLargeint, 0}, {"BALANCE_DNMR", ftInteger, 0}, {"BALANCE_STRING", ftString, 200},
    {"BALANCE_STORAGE", ftLargeint, 0}, {"BALANCE_STORAGE_DNMR", ftInteger, 0},
    {"BALANCE_CARDS", ftLargeint, 0}, {"BALANCE_CARDS_DNMR", ftInteger, 0},
    {"BALANCE_FUTURE", ftLargeint, 0}, {"BALANCE_FUTURE_DNMR", ftInteger, 0},
    {"BALANCE_FUTURE_STRING", ftString, 200}, {"BALANCE_FUTURE_STORAGE", ftLargeint, 0},
    {"BALANCE_FUTURE_STORAGE_DNMR", ftInteger, 0}, {"BALANCE_FUTURE_CARDS", ftLargeint, 0},
    {"BALANCE_FUTURE_CARDS_DNMR", ftInteger, 0},
    {"ID_BS", ftLargeint, 0}, {"type_bs", ftSmallint, 0}, {"SERIA_BS", ftString, 100}, {"NAME_BSL", ftString, 300},
    {"DESCR_BS", ftString, 4000}, {"TYPENAME_BS", ftString, 1000}, {"PARAM_BS", ftString, 1000},
    {"DATE_DOC_BSL", ftDate, 0}, {"NAME_BS", ftString, 1000}, {"NAME_PRODUCERS_BS", ftString, 300},
    {"MARKS_COUNT", ftInteger, 0}, {"BlockIsEnabled", ftSmallint, 0}, {"CASH_SECTION", ftSmallint, 0},
    {"COMMENTS", ftString, 255},
    {"ID_GOODS_DIVIDE", ftLargeint, 0},  // the division rule applied to the row
    // The quantity the user marked to go into a separate invoice ("отобрать на разделение").
    {"QUANTITY_DIV_INVOICE", ftLargeint, 0}, {"QUANTITY_DIV_INVOICE_DNMR", ftInteger, 0},
    // The quantity the user marked to pass on ("Отписать в расход").
    {"QUANTITY_RS", ftLargeint, 0}, {"QUANTITY_RS_DNMR", ftInteger, 0},
    // The same series found in an earlier incoming invoice: its row, document, number and date.
    {"FSID_DOC_DETAIL", ftLargeint, 0}, {"FSID_DOC", ftLargeint, 0}, {"FSNUMBER_DOC", ftInteger, 0},
    {"FSDATE_DOC", ftDate, 0},
    // The counted quantity of the check mode ("Сверка") and the barcode a check
    // scan replaced; kept in the window only.
    {"QUANTITY_CHECK", ftLargeint, 0}, {"QUANTITY_CHECK_DNMR", ftInteger, 0}, {"QUANTITY_CHECK_STRING", ftString, 50},
    {"BarcodeCheck", ftString, 100},
};

QString RationalText(const TRational& r, bool EmptyIf0) { return r.AsNormString(-1, EmptyIf0); }

bool Editing(TDataSet& ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }
// Leaves a row alone that is already being edited or inserted, so setters can call it freely
// before they assign.
void EnsureEdit(TDataSet& ds)
{
    if (!Editing(ds)) ds.Edit();
}

}  // namespace

// ---- hooks, prompt and user --------------------------------------------------------

TInInvoiceHooks& InInvoiceHooks()
{
    // One set of hooks for the whole program, built at the first call and returned by reference,
    // so a caller can replace a hook. Those who use a hook test first whether it is set.
    static TInInvoiceHooks hooks = [] {
        TInInvoiceHooks h;
        h.StoreProducersBarcodes = [](TFbDatabase* DB, int64_t IDInvoice) {
            SaveBarcodesToRegistry(DB, SavedInvoiceProducerBarcodes(DB, IDInvoice));
        };
        return h;
    }();
    return hooks;
}

namespace {
class TDefaultPrompt : public IInInvoicePrompt {
public:
    // Without a data module or a handler the answer is no. A save that runs without a window is
    // then refused wherever it would have asked.
    bool Confirm(const QString& Text) override
    {
        TDM* dm = DM();
        return dm && dm->OnConfirm ? dm->OnConfirm(Text) : false;
    }
    void Alert(const QString& Msg, const QString& Header, TMsgDlgType Type) override
    {
        CreateHint(Msg, Header, -1, QString(), Type);
    }
};
}  // namespace

// The object is static, so the pointer stays good for the life of the program and a document that
// holds it has nothing to free.
IInInvoicePrompt* DefaultInInvoicePrompt()
{
    static TDefaultPrompt prompt;
    return &prompt;
}

// Holds functions rather than values: rights and user id are asked at the moment of use, so a
// document that stays open follows a change of the current user.
TInInvoiceUser ProgramInInvoiceUser()
{
    TInInvoiceUser u;
    u.GetAccess = [](const QString& Key) { return CurrentUser().GetAccess(Key); };
    u.IsAdmin = [] { return CurrentUser().IsAdmin(); };
    u.ID = [] { return CurrentUser().GetID(); };
    return u;
}

// ---- pure helpers ----------------------------------------------------------------

double InInvoiceVatFactor(int NDS) { return 1.0 + (NDS == -100 ? 0 : NDS) / 100.0; }

// Sums of a row from a price that includes VAT. Price 12.00, quantity 5/2 and VAT 20 give 30.00,
// of which 30 x 20 / 120 = 5.00 is VAT and 25.00 remains. The sum without VAT is a difference and
// not a calculation of its own, so the three figures agree after rounding.
TRowSums InInvoiceRowSums(Currency Price, const TRational& Quantity, int NDS)
{
    TRowSums s;
    TRational q = Quantity;
    // A row whose denominator is empty or zero counts in whole units; the division below would
    // fail otherwise.
    if (q.Denominator <= 0) q.Denominator = 1;
    // Price x numerator / denominator, exactly in ten-thousandths, then rounded.
    const long double sum = (long double)Price.Raw() * q.Numerator / q.Denominator / 10000.0L;
    s.Summary = ToMoney(sum);
    // Code -100 (without VAT) and rate 0 both leave the VAT sum at zero. At -100 the divisor below
    // would be 0.
    if (NDS != -100 && NDS != 0)
        s.SummaryNDS = ToMoney((long double)s.Summary.Raw() / 10000.0L * NDS / (NDS + 100));
    s.SummaryWithoutNDS = s.Summary - s.SummaryNDS;
    return s;
}

// Matches the stored batch prices with the wanted list by position, so prices keep their record
// ids where they can. Stored 7: 1.50, 8: 2.00, 9: 3.00 and wanted 1.50, 2.20 give an update of 8
// to 2.20 and a deletion of 9. Wanted prices beyond the stored ones become inserts.
TAdvPricesPlan PlanAdvPrices(const QList<QPair<int64_t, Currency>>& Stored, const QList<Currency>& Wanted)
{
    TAdvPricesPlan p;
    for (int i = 0; i < Stored.size(); ++i) {
        if (i < Wanted.size()) {
            if (Stored[i].second != Wanted[i]) p.Update.append({Stored[i].first, Wanted[i]});
        } else {
            p.Delete.append(Stored[i].first);
        }
    }
    for (int i = int(Stored.size()); i < Wanted.size(); ++i) p.Insert.append(Wanted[i]);
    return p;
}

// The keys are program-wide names: CheckInvoice asks for OPER:IN_INVOICES:EDIT and its OLD_DATE
// child by these very strings. The third text can be null, so a reader of the list has to allow
// for that.
const QList<TInInvoiceRight>& InInvoiceRights()
{
    static const QList<TInInvoiceRight> rights = {
        {"OPER:IN_INVOICES", "Приходная накладная", "Доступ к приходным накладным"},
        {"OPER:IN_INVOICES:EDIT", "Редактирование", "Доступ к редактированию приходных накладных"},
        {"OPER:IN_INVOICES:EDIT:DT_ACCEPTED", "Редактирование", "Доступ к редактированию статуса \"Принято\""},
        {"OPER:IN_INVOICES:EDIT:JOIN", "Слияние накладных", "Доступ к слиянию приходных накладных"},
        {"OPER:IN_INVOICES:EDIT:OLD_DATE", "Редактирование", "Доступ к редактированию приходных накладных задним числом"},
        {"OPER:IN_INVOICES:EDIT:HEADER", "Редактирование шапки документа", "Доступ к редактированию шапки приходной накладной"},
        {"OPER:IN_INVOICES:EDIT:BODY", "Редактирование состава документа", "Доступ к редактированию состава приходной накладной"},
        // The first letter of this caption is the Latin C, as the rights tables of shops hold it.
        {"OPER:IN_INVOICES:EDIT:BODY:NEWPRICE", "Cмена отпускных цен в других карточках по коду",
         "Доступ к прямому изменению отпускных цен в других карточках по коду без переоценки"},
        {"OPER:IN_INVOICES:EDIT:BODY:OUTJOURNAL", "Журнал продаж по данному контрагенту",
         "Доступ к кнопке \"Журнал продаж по данному контрагенту\""},
        {"OPER:IN_INVOICES:EDIT:BODY:DIVIDEINVOICE", "Дробление накладной по основанию прихода",
         "Доступ к процедуре дробления накладной по основанию прихода"},
        {"OPER:IN_INVOICES:EDIT:BODY:PRICE_IMPORTED",
         "Изменение поля \"Цена\" для накладных, сгенерированных из реестра импортируемых документов", nullptr},
        {"OPER:IN_INVOICES:EDIT:BODY:PRICE_FIRST_IMPORTED",
         "Изменение поля \"Цена производителя\" для накладных, сгенерированных из реестра импортируемых документов", nullptr},
        {"OPER:IN_INVOICES:EDIT:BODY:BARCODES", "Редактирование назначенных штрихкодов", "Доступ к редактированию штрихкодов"},
        {"OPER:IN_INVOICES:EDIT:BODY:MANUAL_MARKS_FOR_TZ",
         "Ручное введение марок в накладные с основанием, используемым в чеках ТЗ",
         "Ручное введение марок в накладные с основанием, используемым в чеках ТЗ"},
        {"OPER:IN_INVOICES:PRINT", "Печать", "Доступ к печати документов из накладной"},
        {"OPER:IN_INVOICES:PRINT:INVOICE", "Печать накладной", "Доступ к печати документа \"Накладная\""},
        {"OPER:IN_INVOICES:PRINT:FACTURA", "Печать счет-фактур", "Доступ к печати документа \"Счет-фактура\""},
        {"OPER:IN_INVOICES:PRINT:PROTOCOL", "Печать протокола", "Доступ к печати документа \"Протокол согласования цен\""},
        {"OPER:IN_INVOICES:PRINT:REGISTRY", "Печать реестров цен", "Доступ к печати документа \"Реестр цен\""},
        {"OPER:IN_INVOICES:PRINT:REGISTRY1", "Печать протокола согласования цен",
         "Доступ к печати документа \"Протокол согласования цен\""},
        {"OPER:IN_INVOICES:PRINT:SHET", "Печать счета на оплату", "Доступ к печати документа \"Счет на оплату\""},
        {"OPER:IN_INVOICES:PRINT:PRIL", "Печать приложений", "Доступ к печати документа \"Приложение\""},
        {"OPER:IN_INVOICES:PRINT:PAY_CHECK", "Печать товарных чеков", "Доступ к печати документа \"Товарный чек\""},
        {"OPER:IN_INVOICES:PRINT:PRINTPACKET", "Пакетная печать", "Доступ к пакетной печати документов из накладной"},
        {"OPER:IN_INVOICES:PRINT:PRINTPACKET:EDIT", "Редактирование наборов",
         "Доступ к редактированию наборов пакетной печати документов из накладной"},
        {"OPER:IN_INVOICES:CLONECARDS", "Меню работы с повторами серий", "Доступ к кнопке и меню работы с повторами серий"},
        {"OPER:IN_INVOICES:IMPORT", "Меню импорта приходных накладных", "Доступ к кнопке и меню импорта приходных накладных"},
    };
    return rights;
}

// ---- the document ------------------------------------------------------------------

// Ids taken by a write phase, held until the commit.
struct TInInvoiceDoc::Written {
    // Stays 0 when the write deleted the document, and TakeWrittenIds then leaves the document
    // without an id.
    int64_t HeaderID = 0;
    int64_t Stamp = 0;  // the header's change stamp this write left
    // The row id and the batch id as stored after the write.
    struct Row { int64_t ID = 0, Cards = 0; };
    // Holds the rows that got a new row id or a new batch id; a row missing here keeps the ids it
    // has.
    QHash<int, Row> Rows;                 // by IDPRIMARY
    // A new mark has no database id to be found by, hence the local counter as the key.
    QHash<int, QPair<int64_t, int64_t>> Marks;  // by ID_LOCAL: mark id, row id
};

// A database or settings object passed in wins over those of the data module. The settings pointer
// can end up null, and the code then works with the default of each setting. The reader gets its
// database before the datasets are made.
TInInvoiceDoc::TInInvoiceDoc(TFbDatabase* DB, TMyDBIniFile* Ini)
    : m_db(DB ? DB : (DM() ? DM()->UIBDB() : nullptr)), m_ini(Ini ? Ini : (DM() ? DM()->FIni() : nullptr)),
      m_prompt(DefaultInInvoicePrompt()), m_user(ProgramInInvoiceUser()), m_reader(std::make_unique<Reader>())
{
    m_reader->DB = m_db;
    createDataSets();
}

// Gives back the lock on an imported invoice if the document is dropped without being closed.
// Errors are swallowed because a destructor must not throw.
TInInvoiceDoc::~TInInvoiceDoc()
{
    try {
        UnlockImportInvoice();
    } catch (...) {
    }
}

// The log sees the reads that go through the reader. The statements of a save run straight in the
// save's transaction and do not appear in it.
void TInInvoiceDoc::SetReadLog(std::function<void(const QString&, const std::vector<std::pair<QString, Variant>>&)> Log)
{
    m_reader->Log = std::move(Log);
}

// The refill and calculation steps ask for dozens of fields per row, so a name is searched once
// and its pointer kept. This relies on the field objects outliving Close and CreateDataSet; code
// that rebuilt them would leave dead pointers here, in m_storedTargets and in m_goodsTargets.
TField* TInInvoiceDoc::fld(const char* Name)
{
    const auto it = m_fields.find(Name);
    if (it != m_fields.end()) return it->second;
    TField* f = TaThis.FieldByName(QString::fromLatin1(Name));
    m_fields.emplace(Name, f);
    return f;
}

// For a caller that wants several operations in one read scope. Each call needs its EndReads, on
// error paths as well, or the depth does not return to 0.
void TInInvoiceDoc::BeginReads() { m_reader->Begin(); }
void TInInvoiceDoc::EndReads() { m_reader->End(); }

// Finds in a clone the field that fld gives for the main dataset. The position is tried first and
// confirmed by the name, which saves a search by name for each row of a walk; if the position does
// not fit, the name is searched.
TField* TInInvoiceDoc::fldOf(TDataSet& DS, const char* Name)
{
    TField* f = fld(Name);
    if (&DS == &TaThis) return f;
    // A clone of TaThis has the same fields in the same order.
    if (f->Index() < DS.FieldCount()) {
        TField* g = DS.Fields(f->Index());
        if (g->FieldName() == f->FieldName()) return g;
    }
    return DS.FieldByName(f->FieldName());
}

TRational TInInvoiceDoc::rowQ(TDataSet& DS, const char* Num, const char* Dnmr)
{
    return TRational(fldOf(DS, Num)->AsLargeInt(), int32_t(fldOf(DS, Dnmr)->AsInteger()));
}

// Writes numerator and denominator together, with 1 in place of a denominator that is zero or
// negative. With the quantity handlers on, the first assignment fires a change while the second
// column is still the old one, so callers keep the handlers held off meanwhile.
void TInInvoiceDoc::setQ(TDataSet& DS, const char* Num, const char* Dnmr, TRational R)
{
    if (R.Denominator <= 0) R.Denominator = 1;
    fldOf(DS, Num)->SetAsLargeInt(R.Numerator);
    fldOf(DS, Dnmr)->SetAsInteger(R.Denominator);
}

// Defines the in-memory tables once per document; opening an invoice later just empties them. None
// keeps a change log, because a save compares with what is stored in the database and does not
// replay edits.
void TInInvoiceDoc::createDataSets()
{
    for (const RowFieldDef& f : kRowFields) TaThis.FieldDefs.Add(QString::fromLatin1(f.Name), f.Type, f.Size);
    TaThis.LogChanges = false;
    // The fields are made once and kept: fld() remembers them.
    TaThis.CreateDataSet();
    TaThis.Close();
    // The goods and quantity a row had when its edit began: the quantity
    // book takes them back when the row is posted (reads of the current row
    // show the edit buffer meanwhile).
    TaThis.AfterEdit = [this](TDataSet&) {
        m_editGoods = DocsInI64(fld("ID_GOODS")->Value());
        const int32_t dnmr = int32_t(DocsInI64(fld("QUANTITY_DNMR")->Value()));
        m_editQuantity = TRational(DocsInI64(fld("QUANTITY")->Value()), dnmr ? dnmr : 1);
    };

    // A mark is tied to its row by the local key IDPRIMARY, so it can be added before the row is
    // stored. LoadMarks and AddMark append records by position, so the order of these fields must
    // match their value lists; ID_LOCAL stands last because the dataset fills it itself.
    CDSMarks.FieldDefs.Add(QStringLiteral("IDPRIMARY"), ftInteger);
    CDSMarks.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    CDSMarks.FieldDefs.Add(QStringLiteral("ID_INVOICES_ROWS"), ftLargeint);
    CDSMarks.FieldDefs.Add(QStringLiteral("BARCODE"), ftString, 200);
    CDSMarks.FieldDefs.Add(QStringLiteral("BOXNUMBER"), ftString, 100);
    CDSMarks.FieldDefs.Add(QStringLiteral("SGTIN"), ftString, 50);
    CDSMarks.FieldDefs.Add(QStringLiteral("SENT_TYPE"), ftSmallint);
    CDSMarks.FieldDefs.Add(QStringLiteral("ID_MARKS_BUFFER"), ftLargeint);
    CDSMarks.FieldDefs.Add(QStringLiteral("GISMT_CHECKED"), ftSmallint);
    CDSMarks.FieldDefs.Add(QStringLiteral("GISMT_CHECK_INFO"), ftString, 1000);
    CDSMarks.FieldDefs.Add(QStringLiteral("ID_LOCAL"), ftAutoInc);
    CDSMarks.LogChanges = false;

    // Stored rows removed in the window, with their batch, waiting for the next save to delete
    // them from the database.
    TaThisDEL.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    TaThisDEL.FieldDefs.Add(QStringLiteral("ID_CARDS"), ftLargeint);
    TaThisDEL.LogChanges = false;
    // The same for stored marks, by id.
    CDSMarksDel.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    CDSMarksDel.LogChanges = false;
}

// In a run without dialogs each question is answered no, so the check that asks turns into a
// refusal. Messages through alert still go to the prompt in that mode.
bool TInInvoiceDoc::confirm(const QString& Text)
{
    if (NoDialog || !m_prompt) return false;
    return m_prompt->Confirm(Text);
}

void TInInvoiceDoc::alert(const QString& Msg, const QString& Header, TMsgDlgType Type)
{
    if (m_prompt) m_prompt->Alert(Msg, Header, Type);
}

// Called between rows of the long loops. It leaves by an exception, so a stop during a save comes
// before the commit and nothing of that save is kept, and a stop during opening closes the
// document.
void TInInvoiceDoc::checkStop()
{
    if (Wait && Wait->Stopped()) throw EAbort(QStringLiteral("Остановлено пользователем"));
}

// ---- quantities ----------------------------------------------------------------------

void TInInvoiceDoc::AddGoodsQuantityOld(const TRational& Q, int64_t IDGoods)
{
    // Adds to what the stored document already brings to the balances. One goods may stand in
    // several rows: 3 and 5/2 make 11/2.
    TRational& r = FQuantities[GoodsKeyOld(IDGoods)];
    r = r + Q;
}

// Called with a minus sign to take a row's quantity back when the row is changed or deleted.
void TInInvoiceDoc::AddGoodsQuantity(const TRational& Q, int64_t IDGoods)
{
    TRational& r = FQuantities[GoodsKey(IDGoods)];
    r = r + Q;
}

// Id 0 gives 0 even though opening may have added rows without goods under that key: such rows
// have no goods whose balance could change.
TRational TInInvoiceDoc::GetGoodsQuantity(int64_t IDGoods) const
{
    if (!IDGoods) return TRational(0);
    return FQuantities.value(GoodsKey(IDGoods), TRational(0));
}

TRational TInInvoiceDoc::GetGoodsQuantityOld(int64_t IDGoods) const
{
    if (!IDGoods) return TRational(0);
    return FQuantities.value(GoodsKeyOld(IDGoods), TRational(0));
}

// ---- opening -------------------------------------------------------------------------

void TInInvoiceDoc::CloseInvoice()
{
    // The header is left as it is, because newHeader takes storage, reason and supplier over from
    // it. The id and the change stamp are cleared, so the object no longer stands for a stored
    // document.
    UnlockImportInvoice();
    if (TaThis.Active()) TaThis.Close();
    CheckMode = false;
    FActiveID = 0;
    FStamp = 0;
}

// Prepares the header of a new invoice. Storage, reason and supplier of the previous document
// carry over with their texts and the rest starts empty, so that several invoices of one supplier
// can be entered one after another.
void TInInvoiceDoc::newHeader()
{
    const int64_t storage = Header.IDStorage;
    const int64_t reason = Header.IDDocReasons;
    const int64_t org = Header.IDOrgs;
    const QString storageText = Header.StorageText, orgText = Header.OrgText, reasonText = Header.ReasonText;
    Header = TInInvoiceHeader();
    Header.IDDocReasons = reason;
    Header.IDOrgs = org;
    Header.StorageText = storageText;
    Header.OrgText = orgText;
    Header.ReasonText = reasonText;
    Header.IDStorage = storage;
    // Without a storage to carry over, the current one of the program's settings is taken. If
    // there is none either, the document cannot be opened, because numbering and pricing depend on
    // the storage.
    if (!Header.IDStorage && AppIniFile()) Header.IDStorage = AppIniFile()->CurrentStorage();
    if (!Header.IDStorage) throw Exception(QStringLiteral("Нельзя выбрать накладную с неуказанным складом!"));
    // The date without its time of day; the time is stored in a column of its own when the invoice
    // is first saved.
    Header.DateDoc = std::floor(Now());
    Header.DateShipping = Header.DateDoc;
    // Nothing is stored yet, so applyBalances has no earlier quantity to take off.
    FActiveDateShipping = 0;
    // Without generated numbers the document starts unnumbered (the save numbers it).
    if (m_ini && !m_ini->ReadBool(QStringLiteral("common"), QStringLiteral("DisableGensInDocs"), false)) {
        TNewDocNumberRequest r;
        r.Type = dtInInvoice;
        r.ReasonID = Header.IDDocReasons;
        r.DateDoc = Header.DateDoc;
        r.StorageID = Header.IDStorage;
        Header.NumberDoc = GetNewDocNumber(m_db, nullptr, m_ini, r);
    }
    Header.IDDBUsers = m_user.ID ? m_user.ID() : 0;
    // The supplier's manager becomes the agent of the new invoice, or 0 when no supplier is known
    // yet.
    Header.IDOrgsAgent =
        Header.IDOrgs ? DocsInI64(m_reader->Value(QStringLiteral("select id_manager from orgs where id = :id"),
                                      {{QStringLiteral("id"), Variant(Header.IDOrgs)}}))
                      : 0;
}

// Opens a stored invoice or starts a new one: header, contract text, pricing of the storage, rows,
// marks, and balances at the end. A failure is shown to the user, the document is closed and false
// is returned, so callers have to look at the result. IDRow, when given, is the stored row to
// stand on afterwards.
bool TInInvoiceDoc::OpenInvoice(int64_t IDRow, int64_t ID)
{
    // While this is up, the quantity handlers do nothing and SetRecord does not put a producer's
    // barcode on a batch without one. It is lowered at the end on the failure path too.
    FIsOpening = true;
    AutoShowSumma = false;
    bool ok = true;
    // Read before CloseInvoice, which sets FActiveID to 0. ID 0 opens the current document again,
    // or a new one if there is none, and -1 asks for a new one.
    const int64_t target = ID == 0 ? FActiveID : ID;
    TReadScope scope(*m_reader);
    // Declared outside the try because m_rules points into it while the rows are filled. Both ways
    // out of the block set m_rules back to null before this object goes.
    std::optional<TPricingRules> rules;
    try {
        if (TaThis.Active()) CloseInvoice();
        if (m_ini) {
            ActiveRounding = m_ini->ReadInteger(QStringLiteral("common"), QStringLiteral("DefaultInvoiceRound"), 0);
            ActiveRoundingIsLiveneed =
                m_ini->ReadInteger(QStringLiteral("common"), QStringLiteral("DefaultInvoiceRoundIsLiveneed"), 0);
            ActiveRoundingUp = m_ini->ReadBool(QStringLiteral("common"), QStringLiteral("DefaultInvoiceRoundUp"), false);
            ActiveRoundingUpIsLiveneed =
                m_ini->ReadBool(QStringLiteral("common"), QStringLiteral("DefaultInvoiceRoundUpIsLiveneed"), false);
        }
        NacAltGrChecked = false;
        CheckMode = false;
        const bool isNew = target == 0 || target == -1;
        if (!isNew) {
            bool found = false;
            m_reader->Rows(QStringLiteral("select * from in_invoices where id = :ID"), {{QStringLiteral("ID"), Variant(target)}},
                     [&](TFbQuery& q) {
                         found = true;
                         QStringList names;
                         // Columns are matched by their names, so the order of the columns in the
                         // table does not matter.
                         for (int i = 0; i < q.FieldCount(); ++i) names << q.FieldInfo(i).Name.toUpper();
                         applyHeaderRow(q.RowValues(), names);
                     });
            if (!found) throw Exception(QStringLiteral("Не найдена накладная с ID=") + QString::number(target));
            Header.AdvValues.clear();
            m_reader->Rows(QStringLiteral("select a.id_in_invoices_adv_names,a.fvalue from in_invoices_adv_values a where "
                                    "a.id_in_invoices = :ID"),
                     {{QStringLiteral("ID"), Variant(target)}},
                     [&](TFbQuery& q) { Header.AdvValues.insert(DocsInI64(q.FieldValue(0)), q.FieldValue(1)); });
        } else {
            newHeader();
        }
        FActiveID = isNew ? 0 : target;
        if (isNew) FStamp = 0;
        CheckContracts();
        // Pricing of the storage.
        if (Header.IDStorage && DM()) {
            TDMLookups lk(DM());
            fFirstNacenType = lk.GetFirstNacenTypeFromOrg(Header.IDStorage);
            fFirstPercentFormulaGNVLS = lk.GetFirstPercentFormulaGNVLSFromOrg(Header.IDStorage);
        }

        // Rows.
        DisableCalcFields();
        TaThis.Close();
        TaThis.CreateDataSet();
        FQuantities.clear();
        TaThisDEL.Close();
        TaThisDEL.CreateDataSet();
        if (!isNew) {
            // The rows are read to the end before the first is worked on, so the progress bar
            // knows their number and the look-ups of each row run with this select finished.
            std::vector<std::vector<Variant>> rows;
            QStringList names;
            // The sub-selects take the first link of a row, so a row with several links still
            // comes out once; a join would repeat it.
            m_reader->Rows(QStringLiteral("select a.* ,(select isenabled from in_invoices_rows_block where id = a.id) as "
                                    "block_isenabled,(select first 1 id_out_invoices_rows from in_invoices_rows_join where "
                                    "id_in_invoices_rows = a.id) as id_out_invoices_rows,(select first 1 id_spec_rows from "
                                    "in_invoices_rows_join where id_in_invoices_rows = a.id) as id_spec_rows from "
                                    "in_invoices_rows a  where a.id_in_invoices = :ID"),
                     {{QStringLiteral("ID"), Variant(FActiveID)}}, [&](TFbQuery& q) {
                         if (names.isEmpty())
                             for (int i = 0; i < q.FieldCount(); ++i) names << q.FieldInfo(i).Name.toUpper();
                         rows.push_back(q.RowValues());
                     });
            // Prices of the document's batches, in the order of their ids. The order matters:
            // PlanAdvPrices later matches the list with the stored prices by position.
            m_advPrices.clear();
            m_reader->Rows(QStringLiteral("select p.id_cards, p.price from cards_prices_in p where p.id_cards in (select "
                                          "r.id_cards from in_invoices_rows r where r.id_in_invoices = :ID) order by p.id_cards, p.id"),
                           {{QStringLiteral("ID"), Variant(FActiveID)}}, [&](TFbQuery& q) {
                               m_advPrices[DocsInI64(q.FieldValue(0))] << QString::number(q.FieldValue(1).ToCurrency().ToDouble(), 'f', 4);
                           });
            // From here SetRecordAdvPricesList answers from m_advPrices and makes no query of its
            // own per row.
            m_advPrefetched = true;
            rules.emplace();  // one snapshot of the pricing rules for every row
            m_rules = &*rules;
            int n = 0;
            // Result columns to row fields, matched once.
            std::vector<TField*> target;
            // IDPRIMARY is left out because the dataset gives that key itself. A column with no
            // field of the same name gets a null pointer and is skipped below.
            for (const QString& c : names) target.push_back(c == QLatin1String("IDPRIMARY") ? nullptr : TaThis.FindField(c));
            // Positions of the columns whose value goes to a field of another name, such as
            // SUMMARY_PRICE to SUMMARY. An absent column gives -1, which col turns into null.
            const int iQ = int(names.indexOf(QStringLiteral("QUANTITY"))), iQD = int(names.indexOf(QStringLiteral("QUANTITY_DNMR"))),
                      iBlock = int(names.indexOf(QStringLiteral("BLOCK_ISENABLED"))),
                      iSum = int(names.indexOf(QStringLiteral("SUMMARY_PRICE"))),
                      iSumOut = int(names.indexOf(QStringLiteral("SUMMARY_PRICE_OUT")));
            for (const auto& r : rows) {
                TaThis.Append();
                for (size_t i = 0; i < target.size(); ++i)
                    if (target[i]) target[i]->SetValue(r[i]);
                auto col = [&](int i) { return i < 0 ? Variant::Null() : r[size_t(i)]; };
                // The quantity as stored, kept beside the editable one so that the balance
                // forecast can work with the difference.
                fld("QUANTITY_OLD")->SetValue(col(iQ));
                fld("QUANTITY_OLD_DNMR")->SetValue(col(iQD));
                fld("BlockIsEnabled")->SetValue(col(iBlock));
                fld("SUMMARY")->SetValue(col(iSum));
                fld("SUMMARY_OUT")->SetValue(col(iSumOut));
                // LoadMarks puts the real number in once the rows exist; until then the column
                // must not be null.
                fld("MARKS_COUNT")->SetAsInteger(0);
                // The quantity as the grid shows it.
                fld("QUANTITY_STRING")->SetAsString(RationalText(rowQ(TaThis, "QUANTITY", "QUANTITY_DNMR"), true));
                loadPlaces();
                // Runs before the calculation because calcRow works from what it fills: the
                // supplier price, the registry price and the flags of the goods.
                SetRecord();
                SetRecordSummary();
                calcRow();  // the calculated values once per row, while it is being filled
                TaThis.Post();
                // The stored and the present total start equal, so directly after opening the
                // expected balances are the same as the current ones. Edits move just the present
                // total, by the difference.
                AddGoodsQuantityOld(rowQ(TaThis, "QUANTITY", "QUANTITY_DNMR"),
                                    fld("ID_GOODS")->AsLargeInt());
                AddGoodsQuantity(rowQ(TaThis, "QUANTITY", "QUANTITY_DNMR"),
                                 fld("ID_GOODS")->AsLargeInt());
                ++n;
                if (Wait) Wait->SetProgressBarPosition(n * 100 / std::max<int>(int(rows.size()), 1));
                checkStop();
            }
        }
        // Edits made after opening read the batch prices from the database again.
        m_advPrefetched = false;
        m_advPrices.clear();
        m_rules = nullptr;
        // Still without the calculated fields, since it edits rows to set their number of marks
        // and nothing in the calculation depends on that number.
        LoadMarks();
        EnableCalcFields();
        // Balances once, at the end.
        RefreshBalancesGoods();
        TaThis.First();
        if (IDRow && FActiveID) TaThis.Locate(QStringLiteral("ID"), Variant(IDRow));
    } catch (const std::exception& e) {
        // Set to 0 and not counted down, because the error may have come before or after the
        // calculation was switched off.
        CalcFieldsDisabled = 0;
        m_advPrefetched = false;
        m_rules = nullptr;
        const auto* ex = dynamic_cast<const Exception*>(&e);
        alert(ex ? ReportUserError(*ex, QStringLiteral("Возникла ошибка при открытии накладной!")) : QString::fromUtf8(e.what()),
              QStringLiteral("Возникла ошибка при открытии накладной!"), mtError);
        FActiveID = 0;
        if (TaThis.Active()) TaThis.Close();
        ok = false;
    }
    // Cleared at the very end: CheckContracts marks the document as changed while it loads, and an
    // invoice just opened counts as unchanged.
    DocIsChanged = false;
    AutoShowSumma = true;
    FIsOpening = false;
    return ok;
}

// Fills the header from a result row by column name. A column the table does not have, or a null,
// gives an empty text, a zero date or a zero id. The change stamp is taken from the same row, so
// it belongs to exactly the header that is shown.
void TInInvoiceDoc::applyHeaderRow(const std::vector<Variant>& Row, const QStringList& Names)
{
    auto v = [&](const char* n) {
        const int i = Names.indexOf(QString::fromLatin1(n));
        return i < 0 ? Variant::Null() : Row[size_t(i)];
    };
    auto s = [&](const char* n) { const Variant x = v(n); return x.IsEmptyOrNull() ? QString() : x.ToString(); };
    auto d = [&](const char* n) { const Variant x = v(n); return x.IsEmptyOrNull() ? TDateTime(0) : x.ToDateTime(); };
    Header = TInInvoiceHeader();
    Header.DateDoc = d("DATE_DOC");
    Header.IDStorage = DocsInI64(v("ID_STORAGE"));
    Header.IDDocReasons = DocsInI64(v("ID_DOC_REASONS"));
    Header.IDOrgs = DocsInI64(v("ID_ORGS"));
    Header.TimeDoc = d("TIME_DOC");
    Header.NumberDoc = s("NUMBER_DOC");
    Header.IDDBUsers = DocsInI64(v("ID_DB_USERS"));
    // The shipping date as stored, kept apart from the editable one. applyBalances needs both to
    // tell whether the stored quantity already counts in the balances and whether the new one
    // will.
    FActiveDateShipping = d("DATE_SHIPPING");
    Header.DateShipping = FActiveDateShipping;
    Header.PayDeadline = d("PAY_DEADLINE");
    Header.DateDocOrgs = d("DATE_DOC_ORGS");
    Header.DateFactOrgs = d("DATE_FACT_ORGS");
    Header.NumberDocOrgs = s("NUMBER_DOC_ORGS");
    Header.NumberFactOrgs = s("NUMBER_FACT_ORGS");
    Header.InfoPreq = s("INFO_PREQ");
    Header.DTAccepted = d("DT_ACCEPTED");
    Header.IDContracts = DocsInI64(v("ID_IN_ORGS_CONTRACTS"));
    Header.IDOrgsAgent = DocsInI64(v("ID_ORGS_AGENT"));
    Header.IDOrgsConsignor = DocsInI64(v("ID_ORGS_CONSIGNOR"));
    Header.IDOrgsSourceOfFinance = DocsInI64(v("ID_ORGS_SOURCE_OF_FINANCE"));
    FIDImportInvoice = DocsInI64(v("ID_IMPORT_INVOICES"));
    Header.InfoOrg = s("INFO_ORG");
    Header.InfoStorage = s("INFO_STORAGE");
    Header.InfoReason = s("INFO_REASON");
    Header.CashSerialNum = s("CASH_SERIAL_NUM");
    Header.CashSession = s("CASH_SESSION");
    Header.CashNumberDoc = s("CASH_NUMBER_DOC");
    Header.CashSerialNumberFN = s("CASH_SERIAL_NUMBER_FN");
    Header.CashRegNumberFN = s("CASH_REG_NUMBER_FN");
    Header.CashNumberDocFN = s("CASH_NUMBER_DOC_FN");
    Header.CashSignDocFN = s("CASH_SIGN_DOC_FN");
    FStamp = DocsInI64(v("SID"));
}

// Builds the display text of the contract: its number, the comments in brackets if there are any,
// then the date. Without a contract the text is empty. Finding one marks the document as changed,
// which OpenInvoice clears afterwards.
void TInInvoiceDoc::CheckContracts()
{
    ContractText.clear();
    if (!Header.IDContracts) return;
    m_reader->Rows(QStringLiteral("select a.* from in_orgs_contracts a where id = :id"), {{QStringLiteral("id"), Variant(Header.IDContracts)}},
                   [&](TFbQuery& q) {
                       ContractText = q.FieldByName(QStringLiteral("NUMBER_DOC")).ToString();
                       const QString comments = q.FieldByName(QStringLiteral("COMMENTS")).IsEmptyOrNull()
                                                    ? QString()
                                                    : q.FieldByName(QStringLiteral("COMMENTS")).ToString();
                       if (!comments.isEmpty()) ContractText += QStringLiteral(" (") + comments + QLatin1Char(')');
                       const Variant date = q.FieldByName(QStringLiteral("DATE_DOC"));
                       ContractText += QStringLiteral(" от ") +
                                       (date.IsEmptyOrNull() ? QString() : DateTimeToQDate(date.ToDateTime()).toString(QStringLiteral("dd.MM.yyyy")));
                       DocIsChanged = true;
                   });
}

// Adds the rows up on a clone, so the user's current row does not move. A closed table gives an
// empty summary.
void TInInvoiceDoc::GetSummary(TSummary& Summary)
{
    Summary.Clear();
    if (!TaThis.Active()) return;
    TClientDataSet c;
    c.CloneCursor(&TaThis, true);
    for (c.First(); !c.Eof(); c.Next()) {
        auto F = [this, &c](const char* n) { return fldOf(c, n); };
        // Clears the working values of the previous row, so that nothing of it is counted in the
        // next.
        Summary.ClearTMP();
        Summary.CurrQuantity = rowQ(c, "QUANTITY", "QUANTITY_DNMR");
        Summary.CurrPriceOut = F("PRICE_OUT")->AsCurrency();
        Summary.CurrPriceSup = F("PRICE")->AsCurrency();
        Summary.CurrSummaryOut = F("SUMMARY_OUT")->AsCurrency();
        Summary.CurrSummaryNDSOut = F("SUMMARY_NDS_OUT")->AsCurrency();
        Summary.CurrSummarySup = F("SUMMARY")->AsCurrency();
        Summary.CurrSummaryNDSSup = F("SUMMARY_NDS")->AsCurrency();
        Summary.CurrNDSOut = F("NDS_OUT")->AsInteger();
        Summary.CurrNDSSup = F("NDS")->AsInteger();
        Summary.Add();
    }
}

// Reads the marks of the stored rows, hangs them on the rows by the local key and sets each row's
// number of marks. The lists of marks start afresh, pending deletions included. For a new invoice
// it just leaves the mark tables open and empty.
void TInInvoiceDoc::LoadMarks()
{
    CDSMarks.Close();
    CDSMarks.CreateDataSet();
    CDSMarks.SetIndexFieldNames(QStringLiteral("IDPRIMARY"));
    CDSMarksDel.Close();
    CDSMarksDel.CreateDataSet();
    if (!TaThis.Active()) return;
    // One query for the whole invoice, grouped here by row id, in place of a query per row.
    QHash<int64_t, QList<std::vector<Variant>>> byRow;
    if (FActiveID)
        m_reader->Rows(QStringLiteral("select m.id, m.id_in_invoices_rows, m.barcode, m.boxnumber, m.sgtin, m.sent_type from "
                                "in_invoices_marks m join in_invoices_rows r on r.id = m.id_in_invoices_rows where "
                                "r.id_in_invoices = :ID order by m.id"),
                 {{QStringLiteral("ID"), Variant(FActiveID)}},
                 [&](TFbQuery& q) { byRow[DocsInI64(q.FieldValue(1))].append(q.RowValues()); });
    const TBookmark bm = TaThis.GetBookmark();
    for (TaThis.First(); !TaThis.Eof(); TaThis.Next()) {
        const int64_t rowID = fld("ID")->AsLargeInt();
        // A row that is not stored has id 0 and gets no marks.
        const auto marks = rowID ? byRow.value(rowID) : QList<std::vector<Variant>>();
        for (const auto& m : marks)
            CDSMarks.AppendRecord({fld("IDPRIMARY")->Value(), m[0], m[1], m[2], m[3],
                                   m[4], m[5], Variant::Null(), Variant::Null(), Variant::Null()});
        // Rows whose number is already right are not edited.
        if (fld("MARKS_COUNT")->IsNull() || fld("MARKS_COUNT")->AsInteger() != int(marks.size())) {
            TaThis.Edit();
            fld("MARKS_COUNT")->SetAsInteger(int(marks.size()));
            TaThis.Post();
        }
    }
    if (TaThis.BookmarkValid(bm)) TaThis.GotoBookmark(bm);
}

// ---- rows ----------------------------------------------------------------------------

void TInInvoiceDoc::AppendRow()
{
    // The row stays in insert state and needs PostRow. The denominator and both VAT rates get a
    // value at once, so the sums can be calculated before the user has filled them.
    TaThis.Append();
    fld("QUANTITY_DNMR")->SetAsInteger(1);
    fld("NDS")->SetAsInteger(0);
    fld("NDS_OUT")->SetAsInteger(0);
}

// Puts a goods on the current row and refills what depends on it. The row is left in edit, and
// PostRow has to follow for the quantity book and the balances to take it over.
void TInInvoiceDoc::SetGoods(int64_t IDGoods)
{
    EnsureEdit(TaThis);
    fld("ID_GOODS")->SetAsLargeInt(IDGoods);
    SetRecord();
}

// The way an edited row should be finished: sums, calculated columns and the quantity book are
// brought up to date before the post, and the balances after it, since they are computed from the
// book. A row that was not being edited is put into edit first, which records its present goods
// and quantity as the earlier ones.
void TInInvoiceDoc::PostRow()
{
    EnsureEdit(TaThis);
    const int64_t goods = fld("ID_GOODS")->AsLargeInt();
    // The quantity book follows the row: the posted value replaces the one it had.
    const TRational now = rowQ(TaThis, "QUANTITY", "QUANTITY_DNMR");
    fld("QUANTITY_STRING")->SetAsString(RationalText(now, true));
    SetRecordSummary();
    if (!CalcFieldsDisabled) TaThisCalcFields();
    // Read before the post, which ends the insert state. A new row had no earlier quantity to take
    // back.
    const bool inserting = TaThis.State() == dsInsert;
    TRational before(0);
    int64_t goodsBefore = 0;
    if (!inserting) {
        goodsBefore = m_editGoods;
        before = m_editQuantity;
    }
    // Goods and quantity may both have changed: 3 of goods 10 turned into 5 of goods 20 takes 3
    // off the total of 10 and adds 5 to that of 20. Rows without goods stay out of the book.
    if (goodsBefore) AddGoodsQuantity(-before, goodsBefore);
    if (goods) AddGoodsQuantity(now, goods);
    TaThis.Post();
    DocIsChanged = true;
    RefreshBalancesGoodsRecord(TaThis);
}

// Removes the current row and its marks from the window and takes its quantity out of the book.
// What is stored of them is noted for the next save, which does the deletion and may refuse it if
// other documents use the row.
void TInInvoiceDoc::DeleteRow()
{
    if (!TaThis.Active() || TaThis.IsEmpty()) return;
    TaThis.CheckBrowseMode();
    const int64_t id = fld("ID")->AsLargeInt();
    // A row that was not saved has nothing in the database to delete.
    if (id) TaThisDEL.AppendRecord({Variant(id), fld("ID_CARDS")->Value()});
    AddGoodsQuantity(-rowQ(TaThis, "QUANTITY", "QUANTITY_DNMR"),
                     fld("ID_GOODS")->AsLargeInt());
    const Variant key = fld("IDPRIMARY")->Value();
    // The search is repeated from the start because each deletion removes the record it stood on.
    // The loop ends when no mark has the row's key.
    while (CDSMarks.Locate(QStringLiteral("IDPRIMARY"), key)) {
        const int64_t mid = CDSMarks.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        if (mid) CDSMarksDel.AppendRecord({Variant(mid)});
        CDSMarks.Delete();
    }
    TaThis.Delete();
    DocIsChanged = true;
}

// Refills what the current row takes from elsewhere. The order matters: the stored batch first,
// because it brings the producer and certifier ids, then the goods, then the names for those ids,
// and the registry price last, since it needs the producer, the barcode and the vital-drug flag.
// The row is left in edit.
void TInInvoiceDoc::SetRecord()
{
    EnsureEdit(TaThis);
    const int64_t id = fld("ID")->AsLargeInt();
    if (id) refillStored();
    // Comes after the stored refill, which sets ID_SUP: by that id it recognises a row that is the
    // source of its own batch and keeps its supplier columns.
    SetRecordF(false);
    if (fld("ID_GOODS")->AsLargeInt()) refillGoods();
    SetRecordProducer(fld("ID_PRODUCERS")->AsLargeInt());
    SetRecordIDCertif(fld("ID_CERTIFIERS")->AsLargeInt());
    SetRecordIDAnalize(fld("ID_CERTIFIERS_ANALIZE")->AsLargeInt());
    SetRecordAdvPricesList(fld("ID_CARDS")->AsLargeInt());
    // The date of the batch's own receipt, or the invoice date when it is not known. The registry
    // look-up falls back on it when the production date is missing.
    TDateTime dt = fld("DATE_DOC_SUP")->AsDateTime();
    if (dt == 0) dt = Header.DateDoc;
    SetRecordPriceRegistry(fld("ID_GOODS")->AsLargeInt(),
                           fld("ID_PRODUCERS")->AsLargeInt(),
                           fld("BarCode")->AsString(),
                           fld("GTIN")->AsString(),
                           fld("date_producer_out")->AsDateTime(), dt,
                           fld("ISLIVENEED")->AsInteger() != 0);
    if (m_ini && m_ini->ReadBool(QStringLiteral("badseries"), QStringLiteral("autoscanbadseries"), false)) {
        m_reader->Rows(QStringLiteral("select * from find_in_bad_series(:id_goods,:id_producer,:seria,:name,:barcode,:gtin)"),
                 {{QStringLiteral("id_goods"), DocsInIdVar(fld("ID_GOODS")->AsLargeInt())},
                  {QStringLiteral("id_producer"), DocsInIdVar(fld("ID_PRODUCERS")->AsLargeInt())},
                  {QStringLiteral("seria"), DocsInStrVar(fld("SERIA")->AsString())},
                  {QStringLiteral("name"), DocsInStrVar(fld("NAME")->AsString())},
                  {QStringLiteral("barcode"), DocsInStrVar(fld("BarCode")->AsString())},
                  {QStringLiteral("gtin"), DocsInStrVar(fld("GTIN")->AsString())}},
                 [&](TFbQuery& q) {
                     const int res = q.FieldByName(QStringLiteral("RESULT_ISBADSERIA")).ToInt();
                     // A hit replaces the linked series just when its code is not 0 and differs
                     // from the type the row already has. If both say the same, the texts read
                     // with the batch stay.
                     if (res && res != fld("type_bs")->AsInteger()) {
                         fld("type_bs")->SetAsInteger(res);
                         fld("TYPENAME_BS")->SetValue(q.FieldByName(QStringLiteral("RESULT_TYPENAME")));
                         fld("ID_BS")->SetValue(q.FieldByName(QStringLiteral("RESULT_ID_BAD_SERIES")));
                         fld("NAME_BS")->SetValue(q.FieldByName(QStringLiteral("RESULT_NAME")));
                         fld("NAME_PRODUCERS_BS")->SetValue(q.FieldByName(QStringLiteral("RESULT_NAME_PRODUCERS")));
                         fld("SERIA_BS")->SetValue(q.FieldByName(QStringLiteral("RESULT_SERIA")));
                     }
                 });
    }
    // A batch set on a row without a barcode takes the producers' barcode of
    // the goods (on opening the row keeps what its batch holds).
    if (!FIsOpening && fld("ID_CARDS")->AsLargeInt() &&
        fld("BarCode")->AsString().isEmpty() &&
        fld("ID_GOODS")->AsLargeInt() &&
        (!m_ini || m_ini->ReadBool(QStringLiteral("common"), QStringLiteral("GenBarcodeWithBPList"), true))) {
        const Variant bc = m_reader->Value(
            
            QStringLiteral("select first 1 barcode from producers_barcodes where id_goods = :id_goods and id_producers = "
                           ":id_producers"),
            {{QStringLiteral("id_goods"), Variant(fld("ID_GOODS")->AsLargeInt())},
             {QStringLiteral("id_producers"), DocsInIdVar(fld("ID_PRODUCERS")->AsLargeInt())}});
        if (!bc.IsEmptyOrNull() && !bc.ToString().isEmpty()) fld("BarCode")->SetValue(bc);
    }
}

namespace {
// The stored refill: each selected expression and the row field it fills
// (nullptr: read by the code itself).
struct StoredCol {
    const char* Expr;
    const char* Field;
};
// The position in this table is the position in the select, and refillStored reads a.id_goods as
// the last column. New entries therefore go in front of that one.
const StoredCol kStoredCols[] = {
    {"c.BARCODE", "BarCode"}, {"c.GTIN", "GTIN"}, {"c.SHELF_LIFE", "SHELF_LIFE"},
    {"c.SHELF_LIFE_CERTIFICATE", "SHELF_LIFE_CERTIFICATE"}, {"c.ARTICLE_CARD", "ARTICLE_CARD"},
    {"c.PRICE_FIRST", "PRICE_FIRST"}, {"c.SERIA", "SERIA"}, {"c.CERTIFICATE", "CERTIFICATE"}, {"c.ANALIZE", "ANALIZE"},
    {"c.PRICE_REGISTRY", "PRICE_REGISTRY"}, {"c.ACTION_LAB", "ACTION_LAB"}, {"c.ISMARKING", "IsMarking"},
    {"c.ISOSU", "ISOSU"}, {"c.INDIVIDUAL_ORDER", "INDIVIDUAL_ORDER"}, {"c.ID_PRODUCERS", "ID_PRODUCERS"},
    {"c.ID_CERTIFIERS", "ID_CERTIFIERS"}, {"c.ID_CERTIFIERS_ANALIZE", "ID_CERTIFIERS_ANALIZE"},
    {"c.DATE_CERTIFICATE", "DATE_CERTIFICATE"}, {"c.DATE_ANALIZE", "DATE_ANALIZE"},
    {"c.DATE_PRODUCER_OUT", "date_producer_out"}, {"c.CUSTOMS_DECLARATION", "CUSTOMS_DECLARATION"},
    {"c.PASSPORT", "PASSPORT"}, {"c.DATE_PASSPORT", "DATE_PASSPORT"}, {"c.GRADE", "GRADE"}, {"c.GOST", "GOST"},
    {"c.REG_NUMBER", "REG_NUMBER"}, {"c.NAME_ORIGINAL", "NAME_ORIGINAL"},
    {"c.NAME_PRODUCER_ORIGINAL", "NAME_PRODUCER_ORIGINAL"}, {"c.NAME_CERTIFIER_ORIGINAL", "NAME_CERTIFIER_ORIGINAL"},
    {"c.NAME_ANALIZER_ORIGINAL", "NAME_ANALIZER_ORIGINAL"}, {"c.NAME_COUNTRY_ORIGINAL", "NAME_COUNTRY_ORIGINAL"},
    // The batch's copies of its owner row and document.
    {"c.NDS", "NDS_SUP"}, {"c.PRICE", "PRICE_SUP"}, {"c.DATE_DOC", "DATE_DOC_SUP"}, {"c.NUMBER_DOC", "NUMBER_DOC_SUP"},
    {"c.ID_ORGS", "ID_ORGS_SUP"}, {"(select name from orgs where id = c.id_orgs)", "NAME_ORGS_SUP"},
    {"c.ID_DOC_REASONS", "ID_DOC_REASONS_SUP"},
    // The owner row and its document.
    {"sh.id_orgs_source_of_finance", "ID_SOURCE_OF_FINANCE"},
    {"(select name from orgs where id = sh.id_orgs_source_of_finance)", "NAME_SOURCE_OF_FINANCE"},
    {"sh.id", "ID_IN_INVOICES_SUP"}, {"sh.number_doc_orgs", "ID_IN_INVOICES_NUMBER_DOC_ORGS_SUP"}, {"sr.id", "ID_SUP"},
    {"sr.quantity", "QUANTITY_SUP"}, {"sr.quantity_dnmr", "QUANTITY_SUP_DNMR"},
    // The rejected series linked to the batch.
    {"bs.id", "ID_BS"}, {"cbs.bs_type", "type_bs"}, {"cbs.bs_typename", "TYPENAME_BS"}, {"bs.seria", "SERIA_BS"},
    {"bs.name", "NAME_BS"}, {"bs.param", "PARAM_BS"}, {"bsl.name", "NAME_BSL"}, {"bsl.date_doc", "DATE_DOC_BSL"},
    {"bsl.descr", "DESCR_BS"},
    {"a.id_goods", nullptr},
};
constexpr int kStoredCount = int(sizeof(kStoredCols) / sizeof(kStoredCols[0]));
}  // namespace

// Reads the batch of a stored row, its owner row and document and any rejected series in one
// select, and writes them to the row. Nulls are written too, so a row whose batch is gone loses
// those values. It works by the stored row id, so what it brings is the saved state, not unsaved
// edits of these columns.
void TInInvoiceDoc::refillStored()
{
    static const QString sql = [] {
        QStringList cols;
        for (int i = 0; i < kStoredCount; ++i)
            cols << QStringLiteral("%1 as C%2").arg(QString::fromLatin1(kStoredCols[i].Expr)).arg(i);
        return QStringLiteral("select ") + cols.join(QStringLiteral(", ")) +
               QStringLiteral(" from in_invoices_rows a join in_invoices h on h.id = a.id_in_invoices "
                              "left join cards c on c.id = a.id_cards "
                              "left join in_invoices_rows sr on sr.id = c.id_in_invoices_rows "
                              "left join in_invoices sh on sh.id = sr.id_in_invoices "
                              "left join cards_bs cbs on cbs.id_cards = c.id "
                              "left join bad_series bs on bs.id = cbs.id_bad_series "
                              "left join bad_s_letters bsl on bsl.id = bs.id_bad_s_letters "
                              "where a.id = :ID");
    }();
    // Field pointers found once per document, in the order of the table; a null stands for the
    // column that is not written directly.
    if (m_storedTargets.empty())
        for (const StoredCol& c : kStoredCols) m_storedTargets.push_back(c.Field ? fld(c.Field) : nullptr);
    std::vector<Variant> row;
    m_reader->Rows(sql, {{QStringLiteral("ID"), Variant(fld("ID")->AsLargeInt())}}, [&](TFbQuery& q) {
        // A batch linked to several rejected series gives several rows, of which the first is
        // used.
        if (row.empty()) row = q.RowValues();
    });
    // No row means that it was deleted in the meantime, and the fields then stay as they are.
    if (int(row.size()) != kStoredCount) return;
    const Variant& goods = row[size_t(kStoredCount - 1)];
    // The stored goods fills an empty field but does not replace a goods the user has just chosen.
    // The counter is up during the assignment to mark it as made by the program.
    if (!fld("ID_GOODS")->AsLargeInt() && !goods.IsEmptyOrNull()) {
        ++FDisableIDGOODSOnChange;
        fld("ID_GOODS")->SetValue(goods);
        --FDisableIDGOODSOnChange;
    }
    for (int i = 0; i < kStoredCount; ++i)
        if (m_storedTargets[size_t(i)]) m_storedTargets[size_t(i)]->SetValue(row[size_t(i)]);
    const int64_t reason = fld("ID_DOC_REASONS_SUP")->AsLargeInt();
    if (reason)
        m_reader->Rows(QStringLiteral("select name,code from doc_reasons where id = :id"), {{QStringLiteral("id"), Variant(reason)}},
                       [&](TFbQuery& q) {
                           fld("NAME_DOC_REASONS_SUP")->SetValue(q.FieldValue(0));
                           fld("CODE_DOC_REASONS_SUP")->SetValue(q.FieldValue(1));
                       });
    const TRational qs(fld("QUANTITY_SUP")->AsLargeInt(), int32_t(fld("QUANTITY_SUP_DNMR")->AsInteger()));
    fld("QUANTITY_SUP_STRING")->SetValue(DocsInStrVar(RationalText(qs, true)));
}

// Fills the goods columns of the row for its current ID_GOODS. If the goods is not found, the row
// keeps the values it had.
void TInInvoiceDoc::refillGoods()
{
    // The list of catalogues is read once per document, at the first row that has goods.
    if (!m_groupsRead) {
        m_groupsRead = true;
        m_reader->Rows(QStringLiteral("select id from goods_groups_cat order by id"), {},
                 [&](TFbQuery& q) { m_goodsGroupsCat << DocsInI64(q.FieldValue(0)); });
    }
    // The code groups come from a procedure that not every database has.
    static const bool codeGroups = DM() && DM()->IsProcedure(QStringLiteral("GET_GOODS_CODE_GROUPS_NM_LIST"));
    // Attributes are taken value by value: one set for this storage wins, and an empty one falls
    // back to the general record without a storage. With no box for the storage and a general box
    // "A1", the row shows "A1". The average price and the ABC class come from this storage's
    // register alone.
    static const QString sql = QStringLiteral(
        " select goods.article, goods.name, goods.code, goods.units, goods.isfloatbarcode, goods.isrecepted, "
        "goods.isneedrecept, goods.isliveneed, goods.ispril, goods.isprotocol, goods.isnarcotic, goods.isprecursor, "
        "goods.mnn, goods.dnmr, goods.ispartial_discount, ") +
        (codeGroups ? QStringLiteral("(select result from get_goods_code_groups_nm_list(goods.code))")
                    : QStringLiteral("cast(null as varchar(1000))")) +
        QStringLiteral(
            " as GOODS_GROUPS_CODE, coalesce(gs.box, ga.box) as box_a, coalesce(gs.isrequired, ga.isrequired) as "
            "isrequired_a, coalesce(gs.min_quantity, ga.min_quantity) as min_quantity_a, coalesce(gs.max_price, "
            "ga.max_price) as max_price_a, coalesce(gs.min_price, ga.min_price) as min_price_a, gr.price_avg as "
            "price_avg_r, gr.abc as abc_r from goods "
            "left join goods_attributes gs on gs.id_goods = goods.id and gs.id_storage = :id_storage "
            "left join goods_attributes ga on ga.id_goods = goods.id and ga.id_storage is null "
            "left join goods_registries gr on gr.id_goods = goods.id and gr.id_storage = :id_storage "
            "where goods.id = :id_goods");
    // The row fields filled by the columns, in the select's order.
    static const char* const targets[] = {"ARTICLE_GOODS", "NAME", "CODE_GOODS", "UNITS", "ISFLOATBARCODE",
                                          "ISRECEPTED", "ISNEEDRECEPT", "ISLIVENEED", "ISPRIL", "ISPROTOCOL",
                                          "ISNARCOTIC", "ISPRECURSOR", "MNN", "GOODS_DNMR", "IS_PARTIAL_DISCOUNT",
                                          "GOODS_GROUPS_CODE", "BOX", "ISREQUIRED", "MIN_QUANTITY",
                                          "GOODS_MAX_PRICE", "GOODS_MIN_PRICE", "PRICE_AVG", "ABC_STORAGE"};
    // The names above stand in the order of the select's columns. A column added to one has to be
    // added to the other at the same place.
    if (m_goodsTargets.empty())
        for (const char* t : targets) m_goodsTargets.push_back(fld(t));
    std::vector<Variant> row;
    m_reader->Rows(sql,
                   {{QStringLiteral("id_goods"), Variant(fld("ID_GOODS")->AsLargeInt())},
                    {QStringLiteral("id_storage"), DocsInIdVar(Header.IDStorage)}},
                   [&](TFbQuery& q) {
                       if (row.empty()) row = q.RowValues();
                   });
    // Covers both a goods that is not found and a list that is out of step with the select.
    if (row.size() != m_goodsTargets.size()) return;
    for (size_t i = 0; i < row.size(); ++i) m_goodsTargets[i]->SetValue(row[i]);
    if (m_groupFields.empty()) return;
    // The goods' groups in each catalogue the window shows.
    QStringList cols;
    // The goods id is bound once for the sub-selects of all catalogues, and each catalogue has a
    // parameter of its own. The single-row system table makes the select return one row.
    std::vector<std::pair<QString, Variant>> params{{QStringLiteral("id_goods"), Variant(fld("ID_GOODS")->AsLargeInt())}};
    for (size_t i = 0; i < m_groupFields.size(); ++i) {
        cols << QStringLiteral("(select result from get_goods_groups_nm_list(:id_goods, :c%1))").arg(i);
        params.emplace_back(QStringLiteral("c%1").arg(i), Variant(m_groupFields[i].first));
    }
    m_reader->Rows(QStringLiteral("select ") + cols.join(QLatin1Char(',')) + QStringLiteral(" from rdb$database"), params,
                   [&](TFbQuery& q) {
                       for (size_t i = 0; i < m_groupFields.size(); ++i) m_groupFields[i].second->SetValue(q.FieldValue(int(i)));
                   });
}

// Adds a column for each goods catalogue the window wants to show. It has to run before the
// invoice is opened, because the fields of an open table cannot be changed, and so it closes the
// table.
void TInInvoiceDoc::AddGoodsGroupFields(const QList<int64_t>& CatIds)
{
    if (TaThis.Active()) TaThis.Close();
    for (int64_t id : CatIds) {
        const QString name = QStringLiteral("goods_groups_") + QString::number(id);
        TField* f = TaThis.FindField(name);
        // A column that is already there is used again.
        if (!f) f = AddDataSetField(&TaThis, name, ftString, fkData, 100);
        if (f) m_groupFields.emplace_back(id, f);
    }
}

// Sets the producer with its name and country. The old name is cleared first, so an id that is not
// found leaves the id with an empty name, not with that of another producer. With ID 0 the country
// columns keep what they have.
void TInInvoiceDoc::SetRecordProducer(int64_t ID)
{
    fld("ID_PRODUCERS")->Clear();
    fld("NAME_PRODUCERS")->Clear();
    if (!ID) return;
    fld("ID_PRODUCERS")->SetAsLargeInt(ID);
    m_reader->Rows(QStringLiteral("select name,id_countries from producers where id = :ID"), {{QStringLiteral("ID"), Variant(ID)}},
             [&](TFbQuery& q) {
                 fld("NAME_PRODUCERS")->SetValue(q.FieldValue(0));
                 SetRecordCountry(DocsInI64(q.FieldValue(1)));
             });
}

// Clears the three columns first, so a producer without a country does not leave the previous one
// standing.
void TInInvoiceDoc::SetRecordCountry(int64_t ID)
{
    for (const char* f : {"ID_COUNTRIES", "NAME_COUNTRIES", "CODE_COUNTRIES"})
        fld(f)->Clear();
    if (!ID) return;
    fld("ID_COUNTRIES")->SetAsLargeInt(ID);
    m_reader->Rows(QStringLiteral("select name,code from countries where id = :ID"), {{QStringLiteral("ID"), Variant(ID)}},
             [&](TFbQuery& q) {
                 fld("NAME_COUNTRIES")->SetValue(q.FieldValue(0));
                 fld("CODE_COUNTRIES")->SetValue(q.FieldValue(1));
             });
}

// Stores 0 as null and refreshes the name from the same id, so the two columns do not drift apart.
void TInInvoiceDoc::SetRecordIDCertif(int64_t ID)
{
    fld("ID_CERTIFIERS")->SetValue(DocsInIdVar(ID));
    fld("NAME_CERTIFIERS")->Clear();
    if (ID)
        fld("NAME_CERTIFIERS")
            ->SetValue(m_reader->Value(QStringLiteral("select name from certifiers where id = :ID"), {{QStringLiteral("ID"), Variant(ID)}}));
}

// The laboratories of the analysis are kept in the same table as the certifiers, hence the same
// query.
void TInInvoiceDoc::SetRecordIDAnalize(int64_t ID)
{
    fld("ID_CERTIFIERS_ANALIZE")->SetValue(DocsInIdVar(ID));
    fld("NAME_CERTIFIERS_ANALIZE")->Clear();
    if (ID)
        fld("NAME_CERTIFIERS_ANALIZE")
            ->SetValue(m_reader->Value(QStringLiteral("select name from certifiers where id = :ID"), {{QStringLiteral("ID"), Variant(ID)}}));
}

void TInInvoiceDoc::SetRecordPriceRegistry(int64_t IDGoods, int64_t IDProducers, const QString& Barcode,
                                           const QString& GTIN, TDateTime DateProducerOut, TDateTime DateDoc,
                                           bool IsLiveNeed)
{
    // The registered price is asked for the production date when it is known, and otherwise for
    // the date of the document.
    const TDateTime dt = DateProducerOut != 0 ? DateProducerOut : DateDoc;
    const Variant price = m_reader->Value(
         QStringLiteral("select price from Get_Registry_price(:ID_GOODS,:ID_PRODUCERS,:BARCODE,:GTIN,:DT,:ISLIVENEED)"),
        {{QStringLiteral("ID_GOODS"), DocsInIdVar(IDGoods)},
         {QStringLiteral("ID_PRODUCERS"), DocsInIdVar(IDProducers)},
         {QStringLiteral("BARCODE"), DocsInStrVar(Barcode)},
         {QStringLiteral("GTIN"), DocsInStrVar(GTIN)},
         {QStringLiteral("DT"), DocsInDateVar(dt)},
         {QStringLiteral("ISLIVENEED"), Variant(IsLiveNeed ? 1 : 0)}});
    fld("PRICE_RP")->SetValue(price.IsEmptyOrNull() ? Variant::Null() : price);
}

// Puts the additional purchase prices of a batch into one text field, separated by semicolons. A
// batch without any leaves the field as it is and does not clear it.
void TInInvoiceDoc::SetRecordAdvPricesList(int64_t IDCards)
{
    QStringList prices;
    if (m_advPrefetched) {
        // Opening read the prices of every batch of the document at once.
        prices = m_advPrices.value(IDCards);
        if (prices.isEmpty()) return;
        fld("AdvPricesIn")->SetAsString(CheckCurrencyList(prices.join(QLatin1Char(';'))));
        return;
    }
    m_reader->Rows(QStringLiteral("select price\r\n from cards_prices_in\r\n where id_cards = :id\r\n order by id"),
             {{QStringLiteral("id"), DocsInIdVar(IDCards)}}, [&](TFbQuery& q) {
                 // Four decimals with a point; the list is normalised below.
                 prices << QString::number(q.FieldValue(0).ToCurrency().ToDouble(), 'f', 4);
             });
    if (prices.isEmpty()) return;
    fld("AdvPricesIn")->SetAsString(CheckCurrencyList(prices.join(QLatin1Char(';'))));
}

// Copies price, VAT and the supplier part of the header into the supplier columns, for the current
// row or for the whole table. The whole table is meant for a change in the header, which every row
// has to follow.
void TInInvoiceDoc::SetRecordF(bool AllTable)
{
    if (!TaThis.Active() || TaThis.IsEmpty()) return;
    auto copy = [this] {
        const int64_t idSup = fld("ID_SUP")->AsLargeInt();
        // A stored row refilled from its own stored row keeps its supplier columns.
        if (idSup && idSup == fld("ID")->AsLargeInt()) return;
        fld("PRICE_SUP")->SetValue(fld("PRICE")->Value());
        fld("NDS_SUP")->SetValue(fld("NDS")->Value());
        fld("DATE_DOC_SUP")->SetValue(DocsInDateVar(Header.DateDoc));
        // A number that is not numeric is stored as null.
        fld("NUMBER_DOC_SUP")->SetValue(InInvoiceDocIntVar(Header.NumberDoc.trimmed().toInt()));
        fld("ID_ORGS_SUP")->SetValue(DocsInIdVar(Header.IDOrgs));
        fld("NAME_ORGS_SUP")->SetValue(DocsInStrVar(Header.OrgText));
        fld("ID_DOC_REASONS_SUP")->SetValue(DocsInIdVar(Header.IDDocReasons));
    };
    if (!AllTable) {
        copy();
        return;
    }
    // Every row by itself: each keeps its own stored supplier columns.
    const int rec = TaThis.RecNo();
    // Controls and calculation are off during the walk and come back on both ways out, with the
    // user on the same record as before.
    TaThis.DisableControls();
    DisableCalcFields();
    try {
        for (TaThis.First(); !TaThis.Eof(); TaThis.Next()) {
            TaThis.Edit();
            copy();
            TaThis.Post();
        }
    } catch (...) {
        // The row that failed is cancelled before the cursor moves back, so its half-filled values
        // are not kept.
        if (Editing(TaThis)) TaThis.Cancel();
        TaThis.SetRecNo(rec);
        EnableCalcFields();
        TaThis.EnableControls();
        throw;
    }
    TaThis.SetRecNo(rec);
    EnableCalcFields();
    TaThis.EnableControls();
}

// The guarded way to the calculation: it does nothing while the calculated fields are off.
// OpenInvoice calls calcRow directly because it keeps them off during loading but still wants each
// row calculated once.
void TInInvoiceDoc::TaThisCalcFields()
{
    if (CalcFieldsDisabled > 0) return;
    calcRow();
}

// Computes limits, markups and prices without VAT from the values already in the row. An error is
// shown and not passed on, so the row can still be posted; the columns after the failing one then
// keep their earlier values.
void TInInvoiceDoc::calcRow()
{
    TDataSet& d = TaThis;
    auto F = [this](const char* n) { return fld(n); };
    try {
        std::optional<TPricingRules> own;
        // Opening an invoice provides one snapshot of the rules for its rows. A single edited row
        // creates its own, so it sees the rules as they are now.
        const TPricingRules& rules = m_rules ? *m_rules : own.emplace();
        // A row being added has no record number yet and gets the number it will have at the end
        // of the table.
        F("RecNom")->SetAsInteger(d.RecNo() > 0 ? d.RecNo() : d.RecordCount() + 1);
        const int dnmr = F("QUANTITY_DNMR")->AsInteger();
        // The sale price of one part: 120.00 with denominator 10 gives 12.00. Without a
        // denominator the column stays as it is.
        if (dnmr != 0) F("PRICE_OUT_DNMR")->SetAsCurrency(ToMoney((long double)F("PRICE_OUT")->AsCurrency().Raw() / 10000.0L / dnmr));
        const bool live = F("ISLIVENEED")->AsInteger() != 0, narc = F("ISNARCOTIC")->AsInteger() != 0;
        const Currency priceFirst = F("PRICE_FIRST")->AsCurrency();
        // Markups are counted from the supplier's price of the batch, or from the price of this
        // row when the batch has none.
        const Currency basis = F("PRICE_SUP")->AsCurrency() != Currency() ? F("PRICE_SUP")->AsCurrency() : F("PRICE")->AsCurrency();
        const Currency rp = F("PRICE_RP")->AsCurrency(), reg = F("PRICE_REGISTRY")->AsCurrency();
        const int ndsOut = F("NDS_OUT")->AsInteger(), ndsSup = F("NDS_SUP")->AsInteger();
        const double maxPercent = rules.CheckMaxPercent(F("MAXPERCENT")->AsFloat(), priceFirst, live, narc,
                                                        FIsWHSStorage != 0, Header.IDStorage, FID_PARENT_ORG);
        // Written back before it is used again: the registry limit further down starts from this
        // checked value and not from the one the row came with.
        F("MAXPERCENT")->SetAsFloat(maxPercent);
        F("MAXPERCENT_OPT")->SetAsFloat(rules.GetMaxPercentOpt(priceFirst, live, narc, Header.IDStorage, FID_PARENT_ORG));
        // One setting decides which registered price leads, and the other is used when the leading
        // one is not positive. With PRICE_RP 48 and PRICE_REGISTRY 50 the result is 48 when the
        // setting is on and 50 when it is off; with 0 and 50 it is 50 either way.
        const Currency registered = rules.Snapshot().Params.MaxOutPriceFromRegistryPriority
                                        ? (rp > Currency() ? rp : (reg > Currency() ? reg : Currency()))
                                        : (reg > Currency() ? reg : (rp > Currency() ? rp : Currency()));
        // Without a registered price there is nothing to compare with, and the markup is shown as
        // 100.
        if (rp == Currency() && reg == Currency())
            F("PERCENT_RP")->SetAsFloat(100);
        else
            F("PERCENT_RP")->SetAsFloat(znRoundTo(rules.GetFirstPercent(F("PRICE_OUT")->AsCurrency(), registered, basis, rp, reg,
                                                                        ndsOut, ndsSup, live ? 1 : 0, FIsWHSStorage,
                                                                        fFirstNacenType, fFirstPercentFormulaGNVLS),
                                                  -2));
        Currency maxOut = rules.GetOutPriceFromFirstPercent(maxPercent, basis, priceFirst, rp, reg, ndsOut, ndsSup,
                                                            live ? 1 : 0, narc ? 1 : 0, FIsWHSStorage, fFirstNacenType,
                                                            fFirstPercentFormulaGNVLS);
        const Currency goodsMax = F("GOODS_MAX_PRICE")->AsCurrency();
        // A price limit set for the goods lowers the calculated one or stands in for a missing
        // one. With a goods limit of 150, a calculated 180 or 0 becomes 150, and 140 stays.
        if (goodsMax > Currency() && (maxOut == Currency() || maxOut > goodsMax)) maxOut = goodsMax;
        F("MAXPRICE_OUT")->SetAsCurrency(maxOut);
        // Just vital drugs have a limit of their own from the registered price; for other goods
        // both limit columns show the same figure, so the checks can read either.
        if (F("ISLIVENEED")->AsInteger() == 1) {
            const double p = rules.CheckMaxPercent(F("MAXPERCENT")->AsFloat(), registered, live, narc, FIsWHSStorage != 0,
                                                   Header.IDStorage, FID_PARENT_ORG);
            const double o = rules.GetMaxPercentOpt(registered, live, narc, Header.IDStorage, FID_PARENT_ORG);
            F("MAXPRICE_OUT_REG")->SetAsCurrency(
                rules.GetMaxPriceFromRegistry(p, o, rp, reg, ndsOut, ndsSup, 1, narc ? 1 : 0, fFirstNacenType));
        } else {
            F("MAXPRICE_OUT_REG")->SetAsCurrency(maxOut);
        }
        F("PERCENT_FIRST")->SetAsFloat(znRoundTo(rules.GetFirstPercent(F("PRICE_OUT")->AsCurrency(), basis, priceFirst, rp, reg,
                                                                       ndsOut, ndsSup, live ? 1 : 0, FIsWHSStorage,
                                                                       fFirstNacenType, fFirstPercentFormulaGNVLS),
                                                 -2));
        F("PERCENT")->SetAsFloat(GetPercent(F("PRICE_OUT")->AsCurrency().ToDouble(), F("PRICE")->AsCurrency().ToDouble(), -2));
        // The supplier's price includes VAT and the producer's does not, so VAT is added before
        // comparing: a producer's price of 100 at 10 percent is compared as 110.
        F("PERCENT_IN")->SetAsFloat(GetPercent(F("PRICE_SUP")->AsCurrency().ToDouble(),
                                               priceFirst.ToDouble() * InInvoiceVatFactor(ndsSup), -2));
        // Prices with and without VAT; VAT code -100 (without VAT) counts as rate 0.
        auto money4 = [](double v) { return v == 0 ? Variant::Null() : Variant(ToMoney(znRoundTo(v, -4))); };
        // A sale price of 120 at rate 20 gives 100; with code -100 it stays 120. A result of 0 is
        // stored as null.
        F("PRICE_OUT_WITHOUT_NDS")->SetValue(money4(F("PRICE_OUT")->AsCurrency().ToDouble() / InInvoiceVatFactor(ndsOut)));
        F("PRICE_FIRST_WITH_NDS")->SetValue(money4(priceFirst.ToDouble() * InInvoiceVatFactor(ndsSup)));
        F("PRICE_WITHOUT_NDS")->SetValue(money4(F("PRICE")->AsCurrency().ToDouble() / InInvoiceVatFactor(F("NDS")->AsInteger())));
    } catch (const std::exception& e) {
        alert(QString::fromUtf8(e.what()), QStringLiteral("Ошибка при калькуляции полей в накладной"), mtError);
    }
}

// Recalculates the sums of the current row from its prices and quantity, for the purchase and for
// the sale alike. It assigns fields directly, so the row must already be in edit or insert.
void TInInvoiceDoc::SetRecordSummary()
{
    const TRational q = rowQ(TaThis, "QUANTITY", "QUANTITY_DNMR");
    const TRowSums in = InInvoiceRowSums(fld("PRICE")->AsCurrency(), q,
                                         fld("NDS")->AsInteger());
    const TRowSums out = InInvoiceRowSums(fld("PRICE_OUT")->AsCurrency(), q,
                                          fld("NDS_OUT")->AsInteger());
    fld("SUMMARY")->SetAsCurrency(in.Summary);
    fld("SUMMARY_NDS")->SetAsCurrency(in.SummaryNDS);
    fld("SUMMARY_WITHOUT_NDS")->SetAsCurrency(in.SummaryWithoutNDS);
    fld("SUMMARY_OUT")->SetAsCurrency(out.Summary);
    fld("SUMMARY_NDS_OUT")->SetAsCurrency(out.SummaryNDS);
    fld("SUMMARY_WITHOUT_NDS_OUT")->SetAsCurrency(out.SummaryWithoutNDS);
}

// Reads three balances for one row (of the goods in total, of the goods in this storage, and of
// the row's own batch) and writes them with the forecast. DS may be the main table or a clone of
// it. Errors give a warning, and the row keeps its old figures.
void TInInvoiceDoc::RefreshBalancesGoodsRecord(TDataSet& DS)
{
    const bool wasEditing = Editing(DS);
    try {
        // A row in edit is posted first and put back into edit afterwards, so the caller finds the
        // state it left.
        if (wasEditing) DS.Post();
        auto F = [this, &DS](const char* n) { return fldOf(DS, n); };
        TRational all(0), storage(0), cards(0);
        // Left joins from a table that serves just as a starting row, so a procedure that returns
        // nothing gives nulls and does not suppress the other two balances.
        m_reader->Rows(QStringLiteral("select a.balance,a.balance_dnmr,b.balance as balance1,b.balance_dnmr as balance_dnmr1\r\n "
                                ",c.balance as balance2,c.balance_dnmr as balance_dnmr2\r\n from db_vars\r\n left join  "
                                "get_balances1(:id_goods) a on 1=1\r\n left join  get_balances1(:id_goods,:id_storage) b on "
                                "1=1\r\n left join get_balances(:id) c on 1=1"),
                 {{QStringLiteral("id_goods"), DocsInIdVar(F("ID_GOODS")->AsLargeInt())},
                  {QStringLiteral("id_storage"), DocsInIdVar(Header.IDStorage)},
                  {QStringLiteral("id"), DocsInIdVar(F("ID")->AsLargeInt())}},
                 [&](TFbQuery& q) {
                     all = TRational(DocsInI64(q.FieldValue(0)), int32_t(DocsInI64(q.FieldValue(1))));
                     storage = TRational(DocsInI64(q.FieldValue(2)), int32_t(DocsInI64(q.FieldValue(3))));
                     cards = TRational(DocsInI64(q.FieldValue(4)), int32_t(DocsInI64(q.FieldValue(5))));
                 });
        applyBalances(DS, all, storage, cards);
        if (Editing(DS)) DS.Post();
        if (wasEditing) DS.Edit();
    } catch (const std::exception& e) {
        alert(QString::fromUtf8(e.what()), QStringLiteral(" "), mtWarning);
    }
}

// Writes the balances and what they will be after a save: the present figure plus the new quantity
// minus the stored one. A balance of 10 with a stored, shipped quantity of 3 that is now 5 gives
// 12. If something changed, DS is left in edit and the caller posts it.
void TInInvoiceDoc::applyBalances(TDataSet& DS, const TRational& all, const TRational& storage, const TRational& cards)
{
    auto F = [this, &DS](const char* n) { return fldOf(DS, n); };
    TRational oldRow(0), oldTotal(0), newRow(0), newTotal(0);
    const int64_t goods = F("ID_GOODS")->AsLargeInt();
    // A stored document without a shipping date has not entered the balances, so there is nothing
    // to take off: balance 10, now shipped with 5, gives 15.
    if (FActiveDateShipping != 0) {
        oldRow = rowQ(DS, "QUANTITY_OLD", "QUANTITY_OLD_DNMR");
        oldTotal = GetGoodsQuantityOld(goods);
    }
    // Clearing the shipping date takes the stored quantity out again: balance 10 with 3 stored
    // gives 7.
    if (Header.DateShipping != 0) {
        newRow = rowQ(DS, "QUANTITY", "QUANTITY_DNMR");
        newTotal = GetGoodsQuantity(goods);
    }
    // The totals of the goods move by the sum over the invoice's rows, since several rows may have
    // the same goods. The batch balance moves by this row alone.
    const TRational fAll = all + newTotal - oldTotal, fStorage = storage + newTotal - oldTotal,
                    fCards = cards + newRow - oldRow;
    const QString text = RationalText(all, true) + QStringLiteral(" / ") + RationalText(storage, false) +
                         QStringLiteral(" / ") + RationalText(cards, false);
    const QString futureText = RationalText(fAll, false) + QStringLiteral(" / ") + RationalText(fStorage, false) +
                               QStringLiteral(" / ") + RationalText(fCards, false);
    // A row whose balances stand as they are is not rewritten (the timer
    // passes every row every few seconds).
    auto same = [&](const char* Num, const char* Dnmr, const TRational& R) {
        TField* n = F(Num);
        TField* d = F(Dnmr);
        // An empty field reads as 0 and would pass for a balance of 0, so it is tested for null
        // first.
        return !n->IsNull() && n->AsLargeInt() == R.Numerator && d->AsInteger() == (R.Denominator <= 0 ? 1 : R.Denominator);
    };
    if (!Editing(DS) && F("BALANCE_STRING")->AsString() == text && F("BALANCE_FUTURE_STRING")->AsString() == futureText &&
        same("BALANCE", "BALANCE_DNMR", all) && same("BALANCE_STORAGE", "BALANCE_STORAGE_DNMR", storage) &&
        same("BALANCE_CARDS", "BALANCE_CARDS_DNMR", cards) && same("BALANCE_FUTURE", "BALANCE_FUTURE_DNMR", fAll) &&
        same("BALANCE_FUTURE_STORAGE", "BALANCE_FUTURE_STORAGE_DNMR", fStorage) &&
        same("BALANCE_FUTURE_CARDS", "BALANCE_FUTURE_CARDS_DNMR", fCards))
        return;
    DS.Edit();
    setQ(DS, "BALANCE", "BALANCE_DNMR", all);
    setQ(DS, "BALANCE_STORAGE", "BALANCE_STORAGE_DNMR", storage);
    setQ(DS, "BALANCE_CARDS", "BALANCE_CARDS_DNMR", cards);
    F("BALANCE_STRING")->SetAsString(text);
    setQ(DS, "BALANCE_FUTURE", "BALANCE_FUTURE_DNMR", fAll);
    setQ(DS, "BALANCE_FUTURE_STORAGE", "BALANCE_FUTURE_STORAGE_DNMR", fStorage);
    setQ(DS, "BALANCE_FUTURE_CARDS", "BALANCE_FUTURE_CARDS_DNMR", fCards);
    F("BALANCE_FUTURE_STRING")->SetAsString(futureText);
}

// Refreshes row by row, with a query for each, in one read scope. It walks a clone, so the user's
// row does not move. RefreshBalancesGoodsAll does the same work with far fewer statements.
void TInInvoiceDoc::RefreshBalancesGoods()
{
    if (!TaThis.Active() || TaThis.IsEmpty()) return;
    TReadScope scope(*m_reader);
    TClientDataSet clone;
    clone.CloneCursor(&TaThis, true);
    for (clone.First(); !clone.Eof(); clone.Next()) RefreshBalancesGoodsRecord(clone);
}

// Derives prices from the one the user changed, as the settings say. CheckRSCena tells that the
// purchase price changed; a change of the sale price alone derives nothing further, except where
// both prices are to be kept equal.
void TInInvoiceDoc::CheckCenaInPrihod(bool CheckRSCena)
{
    auto F = [this](const char* n) { return fld(n); };
    auto setPrice = [&](const char* n, Currency v) {
        EnsureEdit(TaThis);
        F(n)->SetAsCurrency(v);
    };
    auto rb = [this](const char* k, bool d) { return m_ini ? m_ini->ReadBool(QStringLiteral("common"), QString::fromLatin1(k), d) : d; };
    auto rf = [this](const char* k) {
        return m_ini ? StrToFloatProtected(m_ini->ReadString(QStringLiteral("common"), QString::fromLatin1(k), QStringLiteral("0"))) : 0.0;
    };
    const bool always = rb("AllWayEqualCens", false);
    // With equal prices required, the changed one is copied over the other: the purchase price to
    // the sale price, or the other way round.
    if (always && F("PRICE")->AsCurrency() != F("PRICE_OUT")->AsCurrency()) {
        if (CheckRSCena) setPrice("PRICE_OUT", F("PRICE")->AsCurrency());
        else {
            setPrice("PRICE", F("PRICE_OUT")->AsCurrency());
            CheckRSCena = true;  // the copied purchase price runs its derivations once
        }
    }
    if (!CheckRSCena) return;
    const Currency price = F("PRICE")->AsCurrency();
    // The producer's price is filled just when it is empty, so a value typed or imported stays.
    if (rb("EqualCens", false) && !rb("NoDefaultZCens", false) && F("PRICE_FIRST")->AsCurrency() == Currency() &&
        price != Currency()) {
        const TPricingRules rules;
        const Currency b = rules.GetSummary(stSummaryNoNDS, price, F("NDS_SUP")->AsInteger());
        const double p = rf("EqualCensPercent");
        // Takes a markup back out of the price without VAT: 110 at 10 percent gives 110 x (1 -
        // 10/110) = 100.00. A script for the goods may then replace the figure.
        Currency first = ToMoney(znRoundTo(b.ToDouble() * (1 - p / (p + 100)), -2));
        if (DM()) first = TDMLookups(DM()).GetEqualPricesFromScript(F("ID_GOODS")->AsLargeInt(), first, price, F("NDS")->AsInteger());
        setPrice("PRICE_FIRST", first);
    }
    const bool fromGroups = rb("rsCensFromAdvGr", false);
    const bool divRound = rb("checkdivnround", false);
    // A sale price from the goods' groups replaces whatever the row has. The branch below it, in
    // contrast, fills an empty sale price and leaves a given one.
    if (fromGroups && price != Currency() && DM()) {
        TDMLookups lk(DM());
        Currency s = lk.GetOutPricesFromGroupList(F("ID_GOODS")->AsLargeInt(), F("PRICE_OUT")->AsCurrency(), price,
                                                  Header.IDStorage, rb("rsCensFromAdvGr1", false) ? 1 : 0);
        const Currency maxOut = F("MAXPRICE_OUT")->AsCurrency();
        // Brought down to the limit before rounding; a limit of 0 means that there is none.
        if (maxOut > Currency() && s > maxOut) s = maxOut;
        const bool live = F("ISLIVENEED")->AsInteger() != 0;
        s = GetRoundingMoney(s, live ? ActiveRoundingIsLiveneed : ActiveRounding,
                             live ? ActiveRoundingUpIsLiveneed : ActiveRoundingUp, false,
                             divRound ? F("GOODS_DNMR")->AsInteger() : 0);
        if (divRound) s = RoundPriceByDivNum(F("GOODS_DNMR")->AsInteger(), s);
        setPrice("PRICE_OUT", s);
    } else if (!fromGroups && !rb("NoDefaultRSCens", false) && F("PRICE_OUT")->AsCurrency() == Currency()) {
        if (rb("EqualRSCens", false)) {
            // When both prices are kept equal, the markup has nothing to do here, since the copy
            // above has already settled the sale price.
            if (!always && price != Currency()) {
                // Adds the markup to the purchase price: 25 percent on 80 gives 100.00.
                Currency m = ToMoney(znRoundTo((rf("EqualRSCensPercent") / 100 + 1) * price.ToDouble(), -2));
                if (DM())
                    m = TDMLookups(DM()).GetEqualOutPricesFromScript(F("ID_GOODS")->AsLargeInt(), m, price, F("NDS")->AsInteger(),
                                                                     F("PRICE_FIRST")->AsCurrency(), Header.IDStorage);
                if (divRound) m = RoundPriceByDivNum(F("GOODS_DNMR")->AsInteger(), m);
                setPrice("PRICE_OUT", m);
            }
        } else {
            // Reads the current price of the goods from the register, for the invoice's storage or
            // from the record without a storage.
            auto current = [&](bool withStorage) {
                const Variant v = m_reader->Value(
                    
                    withStorage ? QStringLiteral("select price_current from goods_registries where id_goods = :id and id_storage =:ID_STORAGE")
                                : QStringLiteral("select price_current from goods_registries where id_goods = :id and id_storage is null"),
                    withStorage ? std::vector<std::pair<QString, Variant>>{{QStringLiteral("id"), Variant(F("ID_GOODS")->AsLargeInt())},
                                                                          {QStringLiteral("ID_STORAGE"), DocsInIdVar(Header.IDStorage)}}
                                : std::vector<std::pair<QString, Variant>>{{QStringLiteral("id"), Variant(F("ID_GOODS")->AsLargeInt())}});
                // Rounded to whole units: 99.60 becomes 100.
                return v.IsEmptyOrNull() ? Currency() : ToMoney(znRoundTo(v.ToDouble(), 0));
            };
            Currency s = current(true);
            // The general price is asked when the storage has none or has zero.
            if (s == Currency()) s = current(false);
            setPrice("PRICE_OUT", s);
        }
    }
}

// To be called after a price of the current row changed: it derives the other prices, copies the
// supplier columns and recalculates the sums, in that order, since each step works from the one
// before. PurchasePrice tells which of the two prices the user touched.
void TInInvoiceDoc::PriceChanged(bool PurchasePrice)
{
    // One pass per change made by the user: prices assigned by the
    // derivations do not run them again.
    if (FPriceChanging) return;
    ++FPriceChanging;
    try {
        // While the controls are off, as in bulk work, prices are not derived and sums are not
        // recalculated; just the supplier columns follow.
        if (!TaThis.ControlsDisabled()) CheckCenaInPrihod(PurchasePrice);
        SetRecordF(false);
        if (!TaThis.ControlsDisabled()) SetRecordSummary();
    } catch (...) {
        // Lowered on an error too, or no later price change would be followed.
        --FPriceChanging;
        throw;
    }
    --FPriceChanging;
}

// ---- marks -----------------------------------------------------------------------------

void TInInvoiceDoc::AddMark(const QString& Barcode, const QString& SGTIN, const QString& BoxNumber, int SentType,
                            int64_t IDMarksBuffer)
{
    // A row being entered gets its key when it is posted.
    if (TaThis.State() == dsInsert) PostRow();
    const Variant key = fld("IDPRIMARY")->Value();
    // Values in the order of the fields of CDSMarks. Id 0 says that the mark is not stored, and
    // the local id is left to the dataset.
    CDSMarks.AppendRecord({key, Variant(int64_t(0)), fld("ID")->Value(), DocsInStrVar(Barcode),
                           DocsInStrVar(BoxNumber), DocsInStrVar(SGTIN), SentType ? Variant(SentType) : Variant::Null(),
                           DocsInIdVar(IDMarksBuffer), Variant::Null(), Variant::Null()});
    // The row is left in edit with the higher count; the caller posts it.
    EnsureEdit(TaThis);
    fld("MARKS_COUNT")->SetAsInteger(fld("MARKS_COUNT")->AsInteger() + 1);
    if (CheckMode) CountCheckOne();
}

// Counts one more package for the row in the check mode. The counted figure stands beside the
// invoice quantity and does not change it.
void TInInvoiceDoc::CountCheckOne()
{
    EnsureEdit(TaThis);
    // Counting goes in whole packages, so the count has no denominator.
    fld("QUANTITY_CHECK_DNMR")->Clear();
    const int64_t counted = fld("QUANTITY_CHECK")->AsLargeInt() + 1;
    fld("QUANTITY_CHECK")->SetAsLargeInt(counted);
    fld("QUANTITY_CHECK_STRING")->SetAsString(QString::number(counted));
}

void TInInvoiceDoc::DeleteMark()
{
    if (!CDSMarks.Active() || CDSMarks.IsEmpty()) return;
    const int64_t id = CDSMarks.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // A stored mark is noted for deletion at the next save; one that was not saved just disappears
    // from the table.
    if (id) CDSMarksDel.AppendRecord({Variant(id)});
    CDSMarks.Delete();
}

// ---- import lock -------------------------------------------------------------------------

void TInInvoiceDoc::LockImportInvoice()
{
    // Takes a named lock so that two users cannot turn the same imported document into an invoice
    // at once. A missing data module counts as a failed lock and raises as well.
    if (!FIDImportInvoice) throw Exception(QStringLiteral("Не указан ID импортируемой накладной"));
    if (!DM() || !DM()->LockParam(QStringLiteral("LockImportInvoice_") + QString::number(FIDImportInvoice)))
        throw Exception(QStringLiteral("Импортируемая накладная с ID :") + QString::number(FIDImportInvoice) +
                        QStringLiteral(" уже заблокирована другой процедурой импорта"));
    // The locked id is kept apart because FIDImportInvoice is overwritten when another header is
    // loaded, and the unlock must name the document that was locked.
    m_lockedImport = FIDImportInvoice;
}

// Harmless when nothing is locked, so closing, saving and destroying the document can each call
// it.
void TInInvoiceDoc::UnlockImportInvoice()
{
    if (m_lockedImport && DM()) DM()->UnLockparam(QStringLiteral("LockImportInvoice_") + QString::number(m_lockedImport));
    m_lockedImport = 0;
}

// ---- saving ------------------------------------------------------------------------------

bool TInInvoiceDoc::reasonIsSecondary() const
{
    // Type 2 is what CheckInvoice treats as a return, and 1 and 2 together count as secondary
    // receipts, whose rows keep the batch they came from. The type is read from the database at
    // each call, so a newly chosen reason counts at once.
    if (!Header.IDDocReasons) return false;
    const int t = m_reader->Value(QStringLiteral("select invoice_type from doc_reasons where id = :id"),
                            {{QStringLiteral("id"), Variant(Header.IDDocReasons)}})
                      .ToInt();
    return t == 1 || t == 2;
}

// Decides whether the document may be saved; on false FMSGResult holds the reason. Header rules
// and rights come first, then one walk over the rows that counts the problems, then the questions
// about those counts. The hard refusals over the rows stand before the questions, so the user is
// not asked about prices in a document that cannot be saved anyway.
bool TInInvoiceDoc::CheckInvoice()
{
    auto refuse = [this](const QString& Text) {
        FMSGResult = Text;
        return false;
    };
    if (!TaThis.Active()) return refuse(QStringLiteral("Таблица в накладной не открыта"));
    TReadScope scope(*m_reader);
    if (CheckMode)
        return refuse(QStringLiteral("Вы находитесь в режиме сверки количества и штрихкодов, сохранение невозможно."));
    // A row still being edited is settled first, because the walk below reads the table through a
    // clone.
    TaThis.CheckBrowseMode();
    if (!NacAltGrChecked && m_ini) {
        // 0 switches the rule off, 2 refuses the save, and another value asks the user. The codes
        // limit it to certain receipt reasons.
        const int control = m_ini->ReadInteger(QStringLiteral("ininvoices"), QStringLiteral("nacaltgrcontrol"), 0);
        const QString codes = m_ini->ReadString(QStringLiteral("ininvoices"), QStringLiteral("nacaltgrcontrolosnin"), QString());
        if (control && Header.IDDocReasons) {
            const QString code = m_reader->Value(QStringLiteral("select code from doc_reasons where id = :id"),
                                           {{QStringLiteral("id"), Variant(Header.IDDocReasons)}})
                                     .ToString();
            // Commas and semicolons both separate: "12; 15,20" becomes 12, 15 and 20, with blanks
            // cut off below.
            QStringList items = codes.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts);
            for (QString& s : items) s = s.trimmed();
            if (!code.isEmpty() && items.contains(code)) {
                if (control == 2)
                    return refuse(QStringLiteral("Необходимо произвести расценку по альт.группам и фикс.ценам, сохранение невозможно!"));
                if (!confirm(QStringLiteral("Не произведена расценка по альт.группам и фикс.ценам.\rСохранить без расценки?")))
                    return refuse(QStringLiteral("Не произведена расценка по альт.группам и фикс.ценам."));
            }
        }
    }
    if (!Header.IDStorage) return refuse(QStringLiteral("Необходимо указать склад"));
    if (Header.StorageText == kNotFound) return refuse(QStringLiteral("Неверно выбран склад!"));
    if (!Header.IDOrgs) return refuse(QStringLiteral("Необходимо указать поставщика!"));
    if (Header.OrgText == kNotFound) return refuse(QStringLiteral("Неверно выбран поставщик!"));
    if (!Header.IDDocReasons) return refuse(QStringLiteral("Необходимо указать основание в накладной!"));
    if (Header.ReasonText == kNotFound) return refuse(QStringLiteral("Неверно выбрано основание в накладной!"));
    if (m_user.GetAccess && !m_user.GetAccess(QStringLiteral("OPER:IN_INVOICES:EDIT")))
        return refuse(QStringLiteral("У данного пользователя нет доступа к данной операции"));
    if (FActiveID && !(m_user.IsAdmin && m_user.IsAdmin())) {
        // The date as stored counts as well as the new one: an old document
        // cannot be moved to today (nor today's into the past) without the right.
        const TDateTime today = std::floor(Now());
        const TDateTime stored = m_reader->Value(QStringLiteral("select date_doc from in_invoices where id = :id"),
                                           {{QStringLiteral("id"), Variant(FActiveID)}})
                                     .ToDateTime();
        const bool oldRight = m_user.GetAccess && m_user.GetAccess(QStringLiteral("OPER:IN_INVOICES:EDIT:OLD_DATE"));
        bool ok = true;
        for (TDateTime d : {std::floor(Header.DateDoc), std::floor(stored)}) {
            // A document without a date is refused a little further down, with a message of its
            // own.
            if (d == 0) continue;
            if (!(d == today || oldRight)) ok = false;
            if (DM()) {
                TDMLookups lk(DM());
                // The date limits of the program count even for a user with the right to old
                // documents.
                if (!lk.CheckMinDateDocsEdit(false, d) || !lk.CheckMinDateSeeDoc(d)) ok = false;
            }
        }
        if (!ok) return refuse(QStringLiteral("Ограничение доступа к старым документам"));
    }
    if (Header.DateDoc == 0) return refuse(QStringLiteral("Пустая дата накладной"));

    const bool secondary = reasonIsSecondary();
    const bool isReturn = Header.IDDocReasons &&
                          m_reader->Value(QStringLiteral("select invoice_type from doc_reasons where id = :id"),
                                    {{QStringLiteral("id"), Variant(Header.IDDocReasons)}})
                                  .ToInt() == 2;
    // With generated numbers switched off in new documents, the number is taken at the first save.
    // It stays in the header when a later check refuses, so the next try does not use up another
    // one.
    if (!FActiveID && Header.NumberDoc.trimmed().isEmpty() && m_ini &&
        m_ini->ReadBool(QStringLiteral("common"), QStringLiteral("DisableGensInDocs"), false)) {
        TNewDocNumberRequest r;
        r.Type = dtInInvoice;
        r.ReasonID = Header.IDDocReasons;
        r.DateDoc = Header.DateDoc;
        r.StorageID = Header.IDStorage;
        Header.NumberDoc = GetNewDocNumber(m_db, nullptr, m_ini, r);
    }

    // Scan of the rows.
    const QString thresholdText = m_ini ? m_ini->ReadString(QStringLiteral("common"), QStringLiteral("confirmsmallpercentinininvoice"), QString()) : QString();
    // An empty setting switches the check off, but "0" is a real threshold: rows with a markup of
    // 0 or below are then counted.
    const bool thresholdActive = !thresholdText.trimmed().isEmpty();
    const double threshold = StrToFloatProtected(thresholdText);
    int cardErrors = 0, zero = 0, regDiffers = 0, regAbove = 0, aboveMax = 0, aboveMaxReg = 0, small = 0, badSeria = 0;
    bool negative = false;
    QSet<int64_t> goodsIDs;
    QList<QPair<int, int64_t>> rowsGoods;
    TClientDataSet c;
    c.CloneCursor(&TaThis, true);
    int n = 0;
    for (c.First(); !c.Eof(); c.Next()) {
        ++n;
        auto F = [this, &c](const char* f) { return fldOf(c, f); };
        const int64_t goods = F("ID_GOODS")->AsLargeInt();
        if (!goods) return refuse(QStringLiteral("Строка %1: не указан товар, сохранение невозможно").arg(n));
        rowsGoods.append({n, goods});
        goodsIDs.insert(goods);
        const int64_t outRow = F("ID_OUT_INVOICES_ROWS")->AsLargeInt();
        // The batch that the linked outgoing row was written off from; 0 when the row has no such
        // link, and then neither of the two rules below applies.
        int64_t source = 0;
        if (outRow)
            source = DocsInI64(m_reader->Value(QStringLiteral("select r.id_cards from out_invoices_rows o join in_invoices_rows r on r.id = "
                                                  "o.id_in_invoices_rows where o.id = :id"),
                                   {{QStringLiteral("id"), Variant(outRow)}}));
        const int64_t cards = F("ID_CARDS")->AsLargeInt();
        // A secondary receipt brings goods back, so it must name the same batch. A primary receipt
        // made from an outgoing document must have its own batch and not repeat the source. A row
        // without a batch therefore counts as an error in the first case and not in the second.
        if (secondary && source && cards != source) ++cardErrors;
        if (!secondary && source && cards == source) ++cardErrors;
        if (rowQ(c, "BALANCE_FUTURE", "BALANCE_FUTURE_DNMR") < TRational(0) ||
            rowQ(c, "BALANCE_FUTURE_CARDS", "BALANCE_FUTURE_CARDS_DNMR") < TRational(0) ||
            rowQ(c, "BALANCE_FUTURE_STORAGE", "BALANCE_FUTURE_STORAGE_DNMR") < TRational(0))
            negative = true;
        const Currency po = F("PRICE_OUT")->AsCurrency();
        if (po == Currency()) ++zero;
        if (F("PRICE_REGISTRY")->AsCurrency() != F("PRICE_RP")->AsCurrency()) ++regDiffers;
        if (F("PRICE_RP")->AsCurrency() < F("PRICE_REGISTRY")->AsCurrency()) ++regAbove;
        // A limit of 0 means that none is known, and the price is then not compared.
        if (F("MAXPRICE_OUT")->AsCurrency() != Currency() && po > F("MAXPRICE_OUT")->AsCurrency()) ++aboveMax;
        if (F("MAXPRICE_OUT_REG")->AsCurrency() != Currency() && po > F("MAXPRICE_OUT_REG")->AsCurrency()) ++aboveMaxReg;
        if (!DisablePriceWarnings && thresholdActive && !isReturn && F("PERCENT")->AsFloat() <= threshold) ++small;
        if (F("ID_BS")->AsLargeInt()) ++badSeria;
    }
    // Goods that are no longer in the reference book refuse the whole save.
    if (!goodsIDs.isEmpty()) {
        QSet<int64_t> existing;
        QStringList ids;
        for (int64_t g : goodsIDs) ids << QString::number(g);
        // The ids are numbers made here, not outside text; a thousand to a
        // statement (the server takes at most 1500 values in a list).
        for (qsizetype i = 0; i < ids.size(); i += 1000)
            m_reader->Rows(QStringLiteral("select id from goods where id in (") + ids.mid(i, 1000).join(QLatin1Char(',')) +
                               QLatin1Char(')'),
                           {}, [&](TFbQuery& q) { existing.insert(DocsInI64(q.FieldValue(0))); });
        // Gone through in the order of the rows, so the message names the first line with a
        // missing goods.
        for (const auto& rg : rowsGoods)
            if (!existing.contains(rg.second))
                return refuse(QStringLiteral("Строка %1: товар с кодом %2 не найден в базе, сохранение невозможно")
                                  .arg(rg.first)
                                  .arg(rg.second));
    }
    // Just a new document is refused for being empty. A stored one whose rows were deleted goes
    // on, and SaveInvoice deletes it.
    if (!FActiveID && TaThis.IsEmpty()) return refuse(QStringLiteral("Новая накладная пуста, сохранение невозможно!"));
    if (cardErrors)
        return refuse(secondary ? QStringLiteral("Неверные номера карточек во вторичном приходе: они должны повторять номера "
                                                 "карт, с которых они сгенерированы")
                                : QStringLiteral("Неверные номера карточек в первичном приходе: повторяют номера карт, с "
                                                 "которых они сгенерированы"));
    if (negative && !confirm(QStringLiteral("Появятся отрицательные остатки! Вы хотите продолжить?")))
        return refuse(QStringLiteral("Появятся отрицательные остатки"));
    auto on = [this](const char* key) { return m_ini && m_ini->ReadBool(QStringLiteral("common"), QString::fromLatin1(key), false); };
    // One question about the rows: whether its setting is on, how many rows it concerns, what is
    // asked, and what is reported on a no. An empty refusal text means that the question itself is
    // reported.
    struct Q { bool active; int count; QString question; QString refusal; };
    const QString cnt;
    const Q qs[] = {
        {on("ConfirmNullPricesInInvoice"), zero,
         QStringLiteral("Некоторые товары имеют нулевую отпускную цену. Позиций: ") + QString::number(zero),
         QStringLiteral("Некоторые товары имеют нулевую отпускную цену")},
        {!DisablePriceWarnings && on("ConfirmPriceRegInInvoice"), regDiffers,
         QStringLiteral("Некоторые товары имеют цену реестра справочную, отличающуюся от данных по накладной поставщика. Позиций: ") +
             QString::number(regDiffers),
         QStringLiteral("Некоторые товары имеют цену реестра справочиную, отличающуюся от данных по накладной поставщика. Позиций: ") +
             QString::number(regDiffers)},
        {!DisablePriceWarnings && on("ConfirmPriceRegInInvoice1"), regAbove,
         QStringLiteral("Некоторые товары имеют цену реестра в накладной поставщика выше, чем справочная. Позиций: ") +
             QString::number(regAbove),
         QString()},
        {on("ConfirmMaxPricesInInvoice"), aboveMax,
         QStringLiteral("Некоторые товары имеют отпускную цену выше максимальной. Позиций: ") + QString::number(aboveMax), QString()},
        {on("ConfirmMaxPricesRegInInvoice"), aboveMaxReg,
         QStringLiteral("Некоторые товары имеют отпускную цену выше максимальной от цены реестра. Позиций: ") +
             QString::number(aboveMaxReg),
         QString()},
        {thresholdActive, small,
         QStringLiteral("Некоторые товары имеют наценку меньше или равную минимальной (") + thresholdText +
             QStringLiteral("). Позиций: ") + QString::number(small),
         QString()},
        {on("ConfirmBadSeriaInInvoice"), badSeria,
         QStringLiteral("Найдены товары с замечаниями по забраковке. Позиций: ") + QString::number(badSeria) +
             QStringLiteral("\r\nПродолжить?"),
         QStringLiteral("Некоторые товары имеют замечания по забраковке. Позиций: ") + QString::number(badSeria)},
    };
    // Asked in the order of the table, and the first no ends the save. A run without dialogs is
    // refused at the first active question with a count above 0.
    for (const Q& q : qs)
        if (q.active && q.count > 0 && !confirm(q.question)) return refuse(q.refusal.isEmpty() ? q.question : q.refusal);
    return true;
}

// Checks, writes and commits the document. The new ids reach the datasets after the commit, and
// what depends on stored data runs last. The result tells whether the document was committed; a
// message shown together with true comes from those last steps.
bool TInInvoiceDoc::SaveInvoice()
{
    FMSGResult.clear();
    bool result = false;
    // Remembered because the id changes below: a new document gets one and a deleted one loses it,
    // and AfterCommit needs the earlier id to recalculate the balances of a deleted invoice.
    const int64_t idBefore = FActiveID;
    if (CheckInvoice()) {
        // The data module makes the transaction when the document lives in its database; for
        // another database a plain one is created.
        TFbTransaction* tr = DM() && DM()->UIBDB() == m_db ? DM()->CreateTransaction(nullptr, true, false) : nullptr;
        if (!tr) {
            tr = new TFbTransaction(nullptr, m_db);
            tr->SetParams(true, false, false);
            // If this transaction goes without an explicit end, it takes its changes back.
            tr->DefaultAction = TFbEndMode::Rollback;
        }
        std::unique_ptr<TFbTransaction> own(tr);
        // Taken before the write, since closing the document later empties the table for every
        // reason alike.
        const bool deleting = TaThis.IsEmpty();
        try {
            if (!tr->Active()) tr->StartTransaction();
            WriteInvoice(tr);
            tr->Commit();
            // After the commit and not before: if the commit fails, the rows keep id 0 and the
            // next try inserts them again.
            TakeWrittenIds();
            result = true;
        } catch (const std::exception& e) {
            try {
                // A rollback that fails too, for instance on a lost connection, must not hide the
                // error that caused it.
                if (tr->Active()) tr->Rollback();
            } catch (...) {
            }
            DropWrittenIds();
            // An engine error reads in Russian, with the engine's own text under "Подробности:", and is logged.
            const auto* ex = dynamic_cast<const Exception*>(&e);
            const QString text = ex ? ReportUserError(*ex, deleting ? QStringLiteral("Ошибка при удалении накладной")
                                                                    : QStringLiteral("Ошибка при сохранении накладной"))
                                    : QString::fromUtf8(e.what());
            FMSGResult = deleting ? QStringLiteral("Ошибка при удалении накладной: ") + text : text;
        }
        if (result) {
            if (deleting) {
                // Closed before AfterCommit, which then finds no current document and works with
                // the earlier id alone.
                CloseInvoice();
                alert(QStringLiteral("Накладная удалена"), QStringLiteral(" "), mtCustom);
            }
            AfterCommit(idBefore);
        }
    }
    if (!FMSGResult.isEmpty())
        alert(FMSGResult, result ? QStringLiteral("Нефатальная ошибка") : kSaveError, result ? mtWarning : mtError);
    return result;
}

// The body of the save, inside the caller's transaction; it does not commit. An empty table means
// deletion. Otherwise the header comes first, because the additional values and the rows need its
// id.
void TInInvoiceDoc::WriteInvoice(TFbTransaction* TR)
{
    m_written = std::make_unique<Written>();
    TaThis.CheckBrowseMode();
    if (TaThis.IsEmpty()) {
        // An empty document that was not stored leaves nothing to do.
        if (FActiveID) deleteDocument(TR);
        return;
    }
    writeHeader(TR);
    writeAdvValues(TR);
    writeRows(TR);
    // The status becomes 1 when the rows are complete; during the write it is 2 for a stored
    // document and 0 for a new one.
    TStmt(TR, QStringLiteral("update in_invoices set doc_status = 1 where id = :id")).set(QStringLiteral("id"), Variant(m_written->HeaderID)).exec();
    // Read after the last update of the header, so it is the stamp that the whole write leaves
    // behind and the next save compares with.
    m_written->Stamp = ReadDocStamp(TR, QStringLiteral("in_invoices"), m_written->HeaderID).Stamp;
}

QString TInInvoiceDoc::Caption() const
{
    return DocCaption(QStringLiteral("приходная накладная"), Header.NumberDoc, Header.DateDoc, FActiveID);
}

// Locks the stored header and hands its stamp, with the one read at opening, to the comparison.
// Both deletion and saving call it before they write, so the stamp cannot change between the
// comparison and the write.
void TInInvoiceDoc::lockStored(TFbTransaction* TR)
{
    TDocStamp stamp;
    if (!LockStoredInInvoice(TR, FActiveID, &stamp))
        throw Exception(QStringLiteral("Данный документ с ID = ") + QString::number(FActiveID) +
                        QStringLiteral(" не найден в базе!\r\rВозможно, он был кем-то удален только что.\rСохранение невозможно"));
    CheckDocStamp(stamp, FStamp, Caption());
}

// Deletes the stored document after making sure that no other document depends on its rows.
void TInInvoiceDoc::deleteDocument(TFbTransaction* TR)
{
    if (Wait) Wait->SetAdvancedText(QStringLiteral("Удаление документа"));
    lockStored(TR);
    // A row whose batch another document's row uses, or which an outgoing
    // document writes off, keeps the document.
    TStmt used(TR, QStringLiteral(
                       "select first 1 (select name from goods where id = a.id_goods) from in_invoices_rows a where "
                       "a.id_in_invoices = :doc and ((exists (select 1 from cards c where c.id = a.id_cards and "
                       "c.id_in_invoices_rows = a.id) and exists (select 1 from in_invoices_rows x where x.id_cards = "
                       "a.id_cards and x.id_in_invoices <> a.id_in_invoices)) or exists (select 1 from out_invoices_rows o "
                       "where o.id_in_invoices_rows = a.id))"));
    // Any row this query returns is a reason to refuse, so the callback raises at the first one,
    // and with no row the deletion goes on.
    used.set(QStringLiteral("doc"), Variant(FActiveID)).each([](TFbQuery& q) {
        throw Exception(QStringLiteral("Строка с товаром «") + q.FieldValue(0).ToString() +
                        QStringLiteral("» используется в других документах: удалить накладную нельзя"));
    });
    TStmt(TR, QStringLiteral("delete from in_invoices where id = :id")).set(QStringLiteral("id"), Variant(FActiveID)).exec();
    // Zero tells TakeWrittenIds that no document is left.
    m_written->HeaderID = 0;
}

// Inserts or updates the header and notes its id for the steps that follow. Both statements are
// built from one list of columns, whose names are also the parameter names, so the bindings below
// serve both.
void TInInvoiceDoc::writeHeader(TFbTransaction* TR)
{
    if (Wait) Wait->SetAdvancedText(QStringLiteral("Шапка документа"));
    if (FActiveID) {
        lockStored(TR);
        // Marks the document as being written before its rows are touched; WriteInvoice sets it
        // back to 1 at the end.
        TStmt(TR, QStringLiteral("update in_invoices set doc_status = 2 where id = :id")).set(QStringLiteral("id"), Variant(FActiveID)).exec();
    }
    static const QString cols = QStringLiteral(
        "NUMBER_DOC,NUMBER_DOC_ORGS,DATE_DOC,DATE_DOC_ORGS,DATE_FACT_ORGS,NUMBER_FACT_ORGS,ID_DOC_REASONS,PAY_DEADLINE,"
        "ID_ORGS,ID_ORGS_CONSIGNOR,ID_ORGS_AGENT,DATE_SHIPPING,INFO_ORG,INFO_STORAGE,INFO_REASON,ID_IN_ORGS_CONTRACTS,"
        "CASH_SERIAL_NUM,CASH_SESSION,CASH_NUMBER_DOC,ID_IMPORT_INVOICES,INFO_PREQ,ID_ORGS_SOURCE_OF_FINANCE,DT_ACCEPTED,"
        "CASH_SERIAL_NUMBER_FN,CASH_REG_NUMBER_FN,CASH_NUMBER_DOC_FN,CASH_SIGN_DOC_FN");
    const QStringList names = cols.split(QLatin1Char(','));
    QString sql;
    if (FActiveID) {
        QStringList sets;
        for (const QString& n : names) sets << n + QStringLiteral(" = :") + n;
        sql = QStringLiteral("update in_invoices set ") + sets.join(QLatin1Char(',')) + QStringLiteral(" where id = :ID");
    } else {
        sql = QStringLiteral("insert into in_invoices (") + cols + QStringLiteral(",ID_STORAGE,TIME_DOC,DOC_STATUS) values (:") +
              names.join(QStringLiteral(",:")) + QStringLiteral(",:ID_STORAGE,:TIME_DOC,0) returning (ID)");
    }
    TStmt s(TR, sql);
    const TInInvoiceHeader& h = Header;
    // The number is stored as an integer, so a text that is not one is stored as null.
    s.set(QStringLiteral("NUMBER_DOC"), InInvoiceDocIntVar(h.NumberDoc.trimmed().toInt()))
        .set(QStringLiteral("NUMBER_DOC_ORGS"), DocsInStrVar(h.NumberDocOrgs))
        .set(QStringLiteral("DATE_DOC"), DocsInDateVar(h.DateDoc))
        .set(QStringLiteral("DATE_DOC_ORGS"), DocsInDateVar(h.DateDocOrgs))
        .set(QStringLiteral("DATE_FACT_ORGS"), DocsInDateVar(h.DateFactOrgs))
        .set(QStringLiteral("NUMBER_FACT_ORGS"), DocsInStrVar(h.NumberFactOrgs))
        .set(QStringLiteral("ID_DOC_REASONS"), DocsInIdVar(h.IDDocReasons))
        .set(QStringLiteral("PAY_DEADLINE"), DocsInDateVar(h.PayDeadline))
        .set(QStringLiteral("ID_ORGS"), DocsInIdVar(h.IDOrgs))
        .set(QStringLiteral("ID_ORGS_CONSIGNOR"), DocsInIdVar(h.IDOrgsConsignor))
        .set(QStringLiteral("ID_ORGS_AGENT"), DocsInIdVar(h.IDOrgsAgent))
        .set(QStringLiteral("DATE_SHIPPING"), DocsInDateVar(h.DateShipping))
        .set(QStringLiteral("INFO_ORG"), DocsInStrVar(h.InfoOrg))
        .set(QStringLiteral("INFO_STORAGE"), DocsInStrVar(h.InfoStorage))
        .set(QStringLiteral("INFO_REASON"), DocsInStrVar(h.InfoReason))
        .set(QStringLiteral("ID_IN_ORGS_CONTRACTS"), DocsInIdVar(h.IDContracts))
        .set(QStringLiteral("CASH_SERIAL_NUM"), DocsInStrVar(h.CashSerialNum))
        .set(QStringLiteral("CASH_SESSION"), DocsInStrVar(h.CashSession))
        .set(QStringLiteral("CASH_NUMBER_DOC"), DocsInStrVar(h.CashNumberDoc))
        .set(QStringLiteral("ID_IMPORT_INVOICES"), DocsInIdVar(FIDImportInvoice))
        .set(QStringLiteral("INFO_PREQ"), DocsInStrVar(h.InfoPreq.trimmed()))
        .set(QStringLiteral("ID_ORGS_SOURCE_OF_FINANCE"), DocsInIdVar(h.IDOrgsSourceOfFinance))
        .set(QStringLiteral("DT_ACCEPTED"), DocsInDateVar(h.DTAccepted))
        .set(QStringLiteral("CASH_SERIAL_NUMBER_FN"), DocsInStrVar(h.CashSerialNumberFN))
        .set(QStringLiteral("CASH_REG_NUMBER_FN"), DocsInStrVar(h.CashRegNumberFN))
        .set(QStringLiteral("CASH_NUMBER_DOC_FN"), DocsInStrVar(h.CashNumberDocFN))
        .set(QStringLiteral("CASH_SIGN_DOC_FN"), DocsInStrVar(h.CashSignDocFN));
    if (FActiveID) {
        s.set(QStringLiteral("ID"), Variant(FActiveID)).exec();
        m_written->HeaderID = FActiveID;
    } else {
        // Storage and time are given at the insert alone: later saves do not move the document to
        // another storage or change its time.
        s.set(QStringLiteral("ID_STORAGE"), DocsInIdVar(h.IDStorage));
        // The fraction of a date-time is the time of day.
        s.set(QStringLiteral("TIME_DOC"), Variant::FromDateTime(Now() - std::floor(Now())));
        m_written->HeaderID = s.exec().ToInt64();
    }
}

// Brings the stored additional values in line with the header. For each enabled kind an empty
// value deletes the stored one, a stored one is updated and a missing one is inserted.
void TInInvoiceDoc::writeAdvValues(TFbTransaction* TR)
{
    ArrAdvInfoTypes types;
    {
        TFbQuery q(nullptr, TR);
        q.SetSQL(QStringLiteral("select * from in_invoices_adv_names"));
        q.ExecQuery();
        QStringList names;
        for (int i = 0; i < q.FieldCount(); ++i) names << q.FieldInfo(i).Name.toUpper();
        while (q.Open() && !q.Eof()) {
            const int en = names.indexOf(QStringLiteral("ISENABLED"));
            // Values of kinds that are switched off are not touched, so they are still there if
            // the kind is enabled again.
            if (en >= 0 && q.FieldValue(en).ToInt() == 1) {
                TAdvInfoTypes t;
                t.ID = DocsInI64(q.FieldValue(names.indexOf(QStringLiteral("ID"))));
                const int ti = names.indexOf(QStringLiteral("TYPEID"));
                t.TypeID = AdvInfoTypeFromInt(ti >= 0 ? q.FieldValue(ti).ToInt() : 0);
                t.IsEnabled = true;
                types.push_back(t);
            }
            q.Next();
        }
        q.Close();
    }
    QHash<int64_t, QPair<int64_t, QString>> stored;  // type -> (row id, value)
    if (FActiveID) {
        TStmt s(TR, QStringLiteral("select id,id_in_invoices_adv_names,fvalue from in_invoices_adv_values where id_in_invoices = :id"));
        s.set(QStringLiteral("id"), Variant(FActiveID));
        s.each([&](TFbQuery& q) { stored.insert(DocsInI64(q.FieldValue(1)), {DocsInI64(q.FieldValue(0)), q.FieldValue(2).ToString()}); });
    }
    for (const TAdvInfoTypes& t : types) {
        const Variant value = Header.AdvValues.value(t.ID, Variant::Null());
        const QString text = value.IsEmptyOrNull() ? QString() : AdvInfoValueToStr(value);
        const auto it = stored.find(t.ID);
        if (text.isEmpty()) {
            if (it != stored.end())
                TStmt(TR, QStringLiteral("delete from in_invoices_adv_values where id = :id")).set(QStringLiteral("id"), Variant(it->first)).exec();
        } else if (it != stored.end()) {
            // "is distinct from" also compares nulls, and an unchanged value is not written at
            // all.
            TStmt(TR, QStringLiteral("update in_invoices_adv_values set fvalue = :fvalue where id = :id and fvalue is distinct from :fvalue"))
                .set(QStringLiteral("fvalue"), Variant(text))
                .set(QStringLiteral("id"), Variant(it->first))
                .exec();
        } else {
            TStmt(TR, QStringLiteral("insert into in_invoices_adv_values (id_in_invoices_adv_names,id_in_invoices,fvalue) values "
                                     "(:id_in_invoices_adv_names,:id_in_invoices,:fvalue)"))
                .set(QStringLiteral("id_in_invoices_adv_names"), Variant(t.ID))
                .set(QStringLiteral("id_in_invoices"), Variant(m_written->HeaderID))
                .set(QStringLiteral("fvalue"), Variant(text))
                .exec();
        }
    }
}

// Writes the rows and what hangs on them. Deleted rows go first, after a check of all of them.
// Then each row is written with its batch, link, batch prices and marks, in that order, because a
// batch needs the row's id and prices need the batch's id. Deleted marks go last. Statements
// compare before they write, so unchanged records stay untouched.
void TInInvoiceDoc::writeRows(TFbTransaction* TR)
{
    const int64_t doc = m_written->HeaderID;
    if (Wait) Wait->SetAdvancedText(QStringLiteral("Товар документа - сбор данных"));
    // Deleted rows: a row whose batch (owned by it) other rows use, or which
    // outgoing documents write off, cannot go; the save stops naming the goods
    // before anything of the rows is written.
    if (!TaThisDEL.IsEmpty()) {
        // Gives three things about a row to be deleted: how many other rows and outgoing rows
        // depend on it, the goods name for the message, and whether the batch is its own. Other
        // rows count just when the batch is its own; a return that merely points at a batch can
        // go.
        TStmt used(TR, QStringLiteral(
                           "select (select count(*) from in_invoices_rows x where x.id_cards = a.id_cards and x.id <> a.id "
                           "and exists (select 1 from cards c where c.id = a.id_cards and c.id_in_invoices_rows = a.id)) + "
                           "(select count(*) from out_invoices_rows o where o.id_in_invoices_rows = a.id), "
                           "(select name from goods where id = a.id_goods), "
                           "(select count(*) from cards c where c.id = a.id_cards and c.id_in_invoices_rows = a.id) "
                           "from in_invoices_rows a where a.id = :id"));
        TStmt delRow(TR, QStringLiteral("delete from in_invoices_rows where id = :id"));
        TStmt delCard(TR, QStringLiteral("delete from cards where id = :id"));
        struct Del { int64_t id, cards; bool owns; };
        QList<Del> dels;
        for (TaThisDEL.First(); !TaThisDEL.Eof(); TaThisDEL.Next()) {
            const int64_t id = TaThisDEL.FieldByName(QStringLiteral("ID"))->AsLargeInt();
            int64_t cnt = 0, owns = 0;
            QString name;
            bool exists = false;
            used.set(QStringLiteral("id"), Variant(id)).each([&](TFbQuery& q) {
                exists = true;
                cnt = DocsInI64(q.FieldValue(0));
                name = q.FieldValue(1).ToString();
                owns = DocsInI64(q.FieldValue(2));
            });
            if (!exists) continue;  // deleted by an earlier save
            if (cnt > 0)
                throw Exception(QStringLiteral("Удалённая строка с товаром «") + name +
                                QStringLiteral("» используется в других документах: удалить её нельзя, сохранение невозможно"));
            // Collected first and deleted in a second loop, so a refusal for the last row comes
            // before the first deletion.
            dels.append({id, TaThisDEL.FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt(), owns > 0});
        }
        if (Wait) Wait->SetAdvancedText(QStringLiteral("Товар документа: удалённые строки..."));
        for (const Del& d : dels) {
            delRow.set(QStringLiteral("id"), Variant(d.id)).exec();
            // A batch that belongs to another row stays when a return or transfer row that used it
            // is deleted.
            if (d.owns && d.cards) delCard.set(QStringLiteral("id"), Variant(d.cards)).exec();
            checkStop();
        }
    }

    if (Wait) Wait->SetAdvancedText(QStringLiteral("Товар документа: измененные и добавленные строки и карточки"));
    // These names make up the insert and the update and are the parameter names too. A column
    // added here needs a binding in the loop below, and a binding for a column that is not here
    // raises.
    static const char* const rowCols[] = {"id_cards", "id_goods", "quantity", "quantity_dnmr", "place_cap", "place_cap1",
                                          "price", "price_out", "nds", "nds_out", "summary_price", "summary_nds",
                                          "summary_price_out", "summary_nds_out", "summary_price_manual",
                                          "summary_nds_manual", "id_import_invoices_rows", "comments", "cash_section"};
    static const char* const cardCols[] = {
        "seria", "price_first", "price_registry", "certificate", "analize", "id_producers", "id_certifiers",
        "id_certifiers_analize", "date_certificate", "date_analize", "customs_declaration", "date_passport", "passport",
        "gost", "grade", "reg_number", "name_original", "name_producer_original", "name_certifier_original",
        "name_analizer_original", "name_country_original", "action_lab", "ismarking", "isosu", "individual_order",
        "shelf_life", "shelf_life_certificate", "barcode", "gtin", "date_producer_out", "article_card"};
    // Builds a piece of SQL from column names. For "nds" and "price" the pattern "%1 = :%1" with a
    // comma gives "nds = :nds,price = :price", and the comparison pattern joined with "or" gives
    // the test for a changed row.
    auto colList = [](auto& arr, const QString& fmt, const QString& sep) {
        QStringList l;
        for (const char* c : arr) l << fmt.arg(QString::fromLatin1(c));
        return l.join(sep);
    };
    TStmt insRow(TR, QStringLiteral("insert into in_invoices_rows(id_in_invoices,") + colList(rowCols, QStringLiteral("%1"), QStringLiteral(",")) +
                         QStringLiteral(") values(:id_in_invoices,") + colList(rowCols, QStringLiteral(":%1"), QStringLiteral(",")) +
                         QStringLiteral(") returning (id)"));
    // The comparison in the where part keeps an unchanged row from being updated.
    TStmt updRow(TR, QStringLiteral("update in_invoices_rows set ") + colList(rowCols, QStringLiteral("%1 = :%1"), QStringLiteral(",")) +
                         QStringLiteral(" where id = :id and (") +
                         colList(rowCols, QStringLiteral("%1 is distinct from :%1"), QStringLiteral(" or ")) + QLatin1Char(')'));
    TStmt insCard(TR, QStringLiteral("insert into cards(id_in_invoices_rows,") + colList(cardCols, QStringLiteral("%1"), QStringLiteral(",")) +
                          QStringLiteral(")values(:id_in_invoices_rows,") + colList(cardCols, QStringLiteral(":%1"), QStringLiteral(",")) +
                          QStringLiteral(") returning(id)"));
    // A batch is updated only by the row that owns it: a return or transfer
    // row points at its source batch and leaves it (and its owner) alone.
    TStmt updCard(TR, QStringLiteral("update cards set ") + colList(cardCols, QStringLiteral("%1 = :%1"), QStringLiteral(",")) +
                          QStringLiteral(" where id = :id and (id_in_invoices_rows = :id_in_invoices_rows or id_in_invoices_rows is null) and "
                                         "(id_in_invoices_rows is null or ") +
                          colList(cardCols, QStringLiteral("%1 is distinct from :%1"), QStringLiteral(" or ")) + QLatin1Char(')'));
    // Row and batch point at each other. The row is inserted first without a batch, the batch then
    // takes the row's id, and this statement puts the batch's id into the row.
    TStmt setRowCard(TR, QStringLiteral("update in_invoices_rows set id_cards = :id_cards where id = :id"));

    // What is stored of the document's rows: links, batch prices and marks.
    struct Link { int64_t id = 0; Variant out, contractRow; };  // sale row, contract row
    // The first stored link of each row; a link is written just when it differs from this.
    QHash<int64_t, Link> links;
    // Stored prices by batch, in the order of their ids, as PlanAdvPrices expects them.
    QHash<int64_t, QList<QPair<int64_t, Currency>>> prices;
    struct StoredMark { int64_t row; QString barcode, sgtin, box; Variant sent; };
    QHash<int64_t, StoredMark> marks;
    // Batch to the row that owns it, for the batches the document's stored rows use.
    QHash<int64_t, int64_t> cardOwner;
    // For a new document the collections stay empty, so its links, prices and marks come out as
    // inserts.
    if (FActiveID) {
        TStmt l(TR, QStringLiteral("select j.id, j.id_in_invoices_rows, j.id_out_invoices_rows, j.id_spec_rows from in_invoices_rows_join j "
                                   "join in_invoices_rows r on r.id = j.id_in_invoices_rows where r.id_in_invoices = :doc order by j.id"));
        l.set(QStringLiteral("doc"), Variant(doc)).each([&](TFbQuery& q) {
            const int64_t row = DocsInI64(q.FieldValue(1));
            if (!links.contains(row)) links.insert(row, {DocsInI64(q.FieldValue(0)), q.FieldValue(2), q.FieldValue(3)});
        });
        TStmt p(TR, QStringLiteral("select distinct p.id, p.id_cards, p.price from cards_prices_in p join in_invoices_rows r on "
                                   "r.id_cards = p.id_cards where r.id_in_invoices = :doc order by p.id"));
        p.set(QStringLiteral("doc"), Variant(doc)).each([&](TFbQuery& q) {
            prices[DocsInI64(q.FieldValue(1))].append({DocsInI64(q.FieldValue(0)), q.FieldValue(2).ToCurrency()});
        });
        TStmt m(TR, QStringLiteral("select m.id, m.id_in_invoices_rows, m.barcode, m.sgtin, m.boxnumber, m.sent_type from "
                                   "in_invoices_marks m join in_invoices_rows r on r.id = m.id_in_invoices_rows where "
                                   "r.id_in_invoices = :doc"));
        m.set(QStringLiteral("doc"), Variant(doc)).each([&](TFbQuery& q) {
            marks.insert(DocsInI64(q.FieldValue(0)), {DocsInI64(q.FieldValue(1)), q.FieldValue(2).ToString(), q.FieldValue(3).ToString(),
                                                q.FieldValue(4).ToString(), q.FieldValue(5)});
        });
        TStmt o(TR, QStringLiteral("select c.id, c.id_in_invoices_rows from cards c join in_invoices_rows r on r.id_cards = c.id "
                                   "where r.id_in_invoices = :doc"));
        o.set(QStringLiteral("doc"), Variant(doc)).each([&](TFbQuery& q) { cardOwner.insert(DocsInI64(q.FieldValue(0)), DocsInI64(q.FieldValue(1))); });
    }
    std::unique_ptr<TStmt> insLink, updLink, delLink, updPrice, delPrice, insPrice, updMark, bindBuffer, delMark;
    std::unique_ptr<TFbQuery> insMark;
    // Prepares a statement when it is first needed and keeps it for the following rows. A save
    // that touches no links or prices does not prepare theirs. One slot must be used with one SQL
    // text, since a second text would be ignored.
    auto lazy = [TR](std::unique_ptr<TStmt>& s, const char* sql) -> TStmt& {
        if (!s) s = std::make_unique<TStmt>(TR, QString::fromUtf8(sql));
        return *s;
    };

    TClientDataSet c;
    c.CloneCursor(&TaThis, true);
    // The rows are written in the order they were entered, whatever order the grid shows.
    c.SetIndexFieldNames(QStringLiteral("IDPRIMARY"));
    TClientDataSet mk;
    mk.CloneCursor(&CDSMarks, true);
    // FindKey below needs this index, and it puts the marks of one row next to each other.
    mk.SetIndexFieldNames(QStringLiteral("IDPRIMARY"));
    IInInvoicePrompt* keep = m_prompt;
    (void)keep;
    for (c.First(); !c.Eof(); c.Next()) {
        auto F = [this, &c](const char* f) { return fldOf(c, f); };
        const int key = F("IDPRIMARY")->AsInteger();
        int64_t rowID = F("ID")->AsLargeInt();
        int64_t cardID = F("ID_CARDS")->AsLargeInt();
        // Decided here, since rowID is replaced by the new id a few lines down.
        const bool newRow = rowID == 0;
        TStmt& rs = newRow ? insRow : updRow;
        rs.set(QStringLiteral("id_cards"), DocsInIdVar(cardID))
            .set(QStringLiteral("id_goods"), Variant(F("ID_GOODS")->AsLargeInt()))
            .set(QStringLiteral("quantity"), Variant(F("QUANTITY")->AsLargeInt()))
            .set(QStringLiteral("quantity_dnmr"), Variant(F("QUANTITY_DNMR")->AsInteger() > 0 ? F("QUANTITY_DNMR")->AsInteger() : 1))
            .set(QStringLiteral("place_cap"), InInvoiceDocIntVar(F("PLACE_CAP")->AsInteger()))
            .set(QStringLiteral("place_cap1"), InInvoiceDocIntVar(F("PLACE_CAP1")->AsInteger()))
            .set(QStringLiteral("price"), Variant(F("PRICE")->AsCurrency()))
            .set(QStringLiteral("price_out"), Variant(F("PRICE_OUT")->AsCurrency()))
            .set(QStringLiteral("nds"), Variant(F("NDS")->AsInteger()))
            .set(QStringLiteral("nds_out"), Variant(F("NDS_OUT")->AsInteger()))
            .set(QStringLiteral("summary_price"), Variant(F("SUMMARY")->AsCurrency()))
            .set(QStringLiteral("summary_nds"), Variant(F("SUMMARY_NDS")->AsCurrency()))
            .set(QStringLiteral("summary_price_out"), Variant(F("SUMMARY_OUT")->AsCurrency()))
            .set(QStringLiteral("summary_nds_out"), Variant(F("SUMMARY_NDS_OUT")->AsCurrency()))
            .set(QStringLiteral("summary_price_manual"), Variant(1))
            .set(QStringLiteral("summary_nds_manual"), Variant(1))
            .set(QStringLiteral("id_import_invoices_rows"), DocsInIdVar(F("ID_IMPORT_INVOICES_ROWS")->AsLargeInt()))
            .set(QStringLiteral("comments"), DocsInStrVar(F("COMMENTS")->AsString()))
            .set(QStringLiteral("cash_section"), F("CASH_SECTION")->Value());
        if (newRow) {
            insRow.set(QStringLiteral("id_in_invoices"), Variant(doc));
            rowID = insRow.exec().ToInt64();
        } else {
            updRow.set(QStringLiteral("id"), Variant(rowID)).exec();
        }

        // Batch.
        auto bindCard = [&](TStmt& s) {
            // Binds the batch columns for the insert and the update alike. rowID is captured by
            // reference and holds the new id by the time this runs.
            s.set(QStringLiteral("id_in_invoices_rows"), Variant(rowID))
                .set(QStringLiteral("seria"), DocsInStrVar(F("SERIA")->AsString()))
                .set(QStringLiteral("price_first"), F("PRICE_FIRST")->IsNull() ? Variant::Null() : Variant(F("PRICE_FIRST")->AsCurrency()))
                .set(QStringLiteral("price_registry"), F("PRICE_REGISTRY")->IsNull() ? Variant::Null() : Variant(F("PRICE_REGISTRY")->AsCurrency()))
                .set(QStringLiteral("certificate"), DocsInStrVar(F("CERTIFICATE")->AsString()))
                .set(QStringLiteral("analize"), DocsInStrVar(F("ANALIZE")->AsString()))
                .set(QStringLiteral("id_producers"), DocsInIdVar(F("ID_PRODUCERS")->AsLargeInt()))
                .set(QStringLiteral("id_certifiers"), DocsInIdVar(F("ID_CERTIFIERS")->AsLargeInt()))
                .set(QStringLiteral("id_certifiers_analize"), DocsInIdVar(F("ID_CERTIFIERS_ANALIZE")->AsLargeInt()))
                .set(QStringLiteral("date_certificate"), DocsInDateVar(F("DATE_CERTIFICATE")->AsDateTime()))
                .set(QStringLiteral("date_analize"), DocsInDateVar(F("DATE_ANALIZE")->AsDateTime()))
                .set(QStringLiteral("customs_declaration"), DocsInStrVar(F("CUSTOMS_DECLARATION")->AsString()))
                .set(QStringLiteral("date_passport"), DocsInDateVar(F("DATE_PASSPORT")->AsDateTime()))
                .set(QStringLiteral("passport"), DocsInStrVar(F("PASSPORT")->AsString()))
                .set(QStringLiteral("gost"), DocsInStrVar(F("GOST")->AsString()))
                .set(QStringLiteral("grade"), InInvoiceDocIntVar(F("GRADE")->AsInteger()))
                .set(QStringLiteral("reg_number"), DocsInStrVar(F("REG_NUMBER")->AsString()))
                .set(QStringLiteral("name_original"), DocsInStrVar(F("NAME_ORIGINAL")->AsString()))
                .set(QStringLiteral("name_producer_original"), DocsInStrVar(F("NAME_PRODUCER_ORIGINAL")->AsString()))
                .set(QStringLiteral("name_certifier_original"), DocsInStrVar(F("NAME_CERTIFIER_ORIGINAL")->AsString()))
                .set(QStringLiteral("name_analizer_original"), DocsInStrVar(F("NAME_ANALIZER_ORIGINAL")->AsString()))
                .set(QStringLiteral("name_country_original"), DocsInStrVar(F("NAME_COUNTRY_ORIGINAL")->AsString()))
                .set(QStringLiteral("action_lab"), DocsInStrVar(F("ACTION_LAB")->AsString()))
                .set(QStringLiteral("ismarking"), Variant(F("IsMarking")->AsInteger()))
                .set(QStringLiteral("isosu"), Variant(F("ISOSU")->AsInteger()))
                .set(QStringLiteral("individual_order"), Variant(F("INDIVIDUAL_ORDER")->AsInteger() ? 1 : 0))
                .set(QStringLiteral("shelf_life"), DocsInDateVar(F("SHELF_LIFE")->AsDateTime()))
                .set(QStringLiteral("shelf_life_certificate"), DocsInDateVar(F("SHELF_LIFE_CERTIFICATE")->AsDateTime()))
                .set(QStringLiteral("barcode"), DocsInStrVar(F("BarCode")->AsString()))
                .set(QStringLiteral("gtin"), DocsInStrVar(F("GTIN")->AsString()))
                .set(QStringLiteral("date_producer_out"), DocsInDateVar(F("date_producer_out")->AsDateTime()))
                .set(QStringLiteral("article_card"), DocsInStrVar(F("ARTICLE_CARD")->AsString()));
        };
        // Whether this row may change the batch. Batches of rows already stored are known from
        // cardOwner; for one that is not there, the database is asked. If row 10 owns the batch,
        // row 10 updates it and row 20, which returns goods of it, leaves it alone; a batch
        // without an owner is taken over.
        bool ownsCard = false;
        if (cardID) {
            const auto owner = cardOwner.find(cardID);
            ownsCard = owner == cardOwner.end() ? true : (owner.value() == rowID || owner.value() == 0);
            if (owner == cardOwner.end()) {
                // A batch not yet known here (a new row pointing at a batch): its owner decides.
                const int64_t own = CardOwner(TR, cardID);
                ownsCard = own == 0 || own == rowID;
            }
            if (ownsCard) {
                bindCard(updCard);
                updCard.set(QStringLiteral("id"), Variant(cardID)).exec();
            }
        } else {
            // A row without a batch gets a new one, which belongs to it.
            bindCard(insCard);
            cardID = insCard.exec().ToInt64();
            setRowCard.set(QStringLiteral("id_cards"), Variant(cardID)).set(QStringLiteral("id"), Variant(rowID)).exec();
            ownsCard = true;
        }

        // Link.
        const Variant outRow = DocsInIdVar(F("ID_OUT_INVOICES_ROWS")->AsLargeInt()), contractRow = DocsInIdVar(F("ID_SPEC")->AsLargeInt());
        // A link to a sale row or to a contract row is enough to keep the record; with neither, a
        // stored link is deleted.
        if (!outRow.IsNull() || !contractRow.IsNull()) {
            // A new row cannot have a stored link, so it goes straight to the insert.
            const auto it = newRow ? links.end() : links.find(rowID);
            if (it == links.end())
                lazy(insLink, "insert into in_invoices_rows_join (id_in_invoices_rows,id_out_invoices_rows,id_spec_rows) values "
                              "(:id_in_invoices_rows,:id_out_invoices_rows,:id_spec_rows)")
                    .set(QStringLiteral("id_in_invoices_rows"), Variant(rowID))
                    .set(QStringLiteral("id_out_invoices_rows"), outRow)
                    .set(QStringLiteral("id_spec_rows"), contractRow)
                    .exec();
            else if (DocsInI64(it->out) != DocsInI64(outRow) || DocsInI64(it->contractRow) != DocsInI64(contractRow))
                lazy(updLink, "update in_invoices_rows_join set id_in_invoices_rows = :id_in_invoices_rows ,id_out_invoices_rows = "
                              ":id_out_invoices_rows ,id_spec_rows = :id_spec_rows where id = :id")
                    .set(QStringLiteral("id_in_invoices_rows"), Variant(rowID))
                    .set(QStringLiteral("id_out_invoices_rows"), outRow)
                    .set(QStringLiteral("id_spec_rows"), contractRow)
                    .set(QStringLiteral("id"), Variant(it->id))
                    .exec();
        } else if (!newRow && links.contains(rowID)) {
            lazy(delLink, "delete from in_invoices_rows_join where id_in_invoices_rows = :id").set(QStringLiteral("id"), Variant(rowID)).exec();
        }

        // Batch prices by position (only the batch's own row keeps them).
        if (ownsCard) {
            const QString list = F("AdvPricesIn")->AsString();
            // An empty list deletes the stored prices of the batch. A batch just created has none
            // stored, so its whole list is inserted.
            const TAdvPricesPlan plan = PlanAdvPrices(prices.value(cardID), list.trimmed().isEmpty() ? QList<Currency>()
                                                                                                     : GetCurrencyArrFromList(CheckCurrencyList(list)));
            for (const auto& u : plan.Update)
                lazy(updPrice, "update cards_prices_in  set price=:price where id = :id")
                    .set(QStringLiteral("price"), Variant(u.second)).set(QStringLiteral("id"), Variant(u.first)).exec();
            for (int64_t d : plan.Delete)
                lazy(delPrice, "delete from cards_prices_in where id = :ID").set(QStringLiteral("ID"), Variant(d)).exec();
            for (const Currency& p : plan.Insert)
                lazy(insPrice, "insert into cards_prices_in (id_cards,price) values (:id_cards,:price) returning (id)")
                    .set(QStringLiteral("id_cards"), Variant(cardID)).set(QStringLiteral("price"), Variant(p)).exec();
        }

        // Marks of the row.
        if (mk.FindKey({Variant(key)})) {
            // The marks come sorted by the row key, so the loop ends at the first mark of another
            // row.
            for (; !mk.Eof() && mk.FieldByName(QStringLiteral("IDPRIMARY"))->AsInteger() == key; mk.Next()) {
                auto M = [&mk](const char* f) { return mk.FieldByName(QString::fromLatin1(f)); };
                const int64_t mid = M("ID")->AsLargeInt();
                const QString bc = M("BARCODE")->AsString(), sg = M("SGTIN")->AsString(), box = M("BOXNUMBER")->AsString();
                const Variant sent = M("SENT_TYPE")->Value();
                int64_t savedID = mid;
                // A mark that has an id but is no longer stored, deleted by someone else for
                // instance, is not found here and is inserted again.
                const auto st = mid ? marks.find(mid) : marks.end();
                if (st != marks.end()) {
                    if (st->row != rowID || st->barcode != bc || st->sgtin != sg || st->box != box || DocsInI64(st->sent) != DocsInI64(sent) ||
                        st->sent.IsEmptyOrNull() != sent.IsEmptyOrNull())
                        lazy(updMark, "update in_invoices_marks set id_in_invoices_rows = :id_in_invoices_rows,barcode = :barcode,"
                                      "sgtin = :sgtin,boxnumber = :boxnumber,sent_type = :sent_type where id = :id and ( "
                                      "id_in_invoices_rows is distinct from :id_in_invoices_rows or barcode is distinct from "
                                      ":barcode or sgtin is distinct from :sgtin or boxnumber  is distinct from :boxnumber or "
                                      "sent_type  is distinct from  :sent_type)")
                            .set(QStringLiteral("id_in_invoices_rows"), Variant(rowID))
                            .set(QStringLiteral("barcode"), DocsInStrVar(bc)).set(QStringLiteral("sgtin"), DocsInStrVar(sg))
                            .set(QStringLiteral("boxnumber"), DocsInStrVar(box)).set(QStringLiteral("sent_type"), sent)
                            .set(QStringLiteral("id"), Variant(mid)).exec();
                } else {
                    savedID = InsertInInvoiceMark(insMark, TR, rowID, {bc, sg, box}, sent);
                    // The id is noted and not yet put into the table, since the transaction may
                    // still fail.
                    m_written->Marks.insert(M("ID_LOCAL")->AsInteger(), {savedID, rowID});
                }
                // The mark came from the buffer of scanned marks, and the buffer entry is told
                // which invoice mark it became.
                const int64_t buffer = M("ID_MARKS_BUFFER")->AsLargeInt();
                if (buffer) {
                    try {
                        lazy(bindBuffer, "update marks_buffer set id_in_invoices_marks = :mark where id = :id and "
                                         "id_in_invoices_marks is distinct from :mark")
                            .set(QStringLiteral("mark"), Variant(savedID)).set(QStringLiteral("id"), Variant(buffer)).exec();
                    } catch (const std::exception&) {
                        // The buffer entry is a convenience; its failure does not stop the save.
                    }
                }
            }
        }

        // Quarantine of a new row.
        if (newRow && F("BlockIsEnabled")->AsInteger() != 0) TIncomingRows(m_db, nullptr, TR).ChangeInInvoicesRowsBlock(rowID, 1, TR);

        // Just rows whose row id or batch id changed need their ids copied back later.
        if (newRow || F("ID_CARDS")->AsLargeInt() != cardID) m_written->Rows.insert(key, {rowID, cardID});
        checkStop();
    }
    // Ids that no longer exist match no record and do no harm.
    for (CDSMarksDel.First(); !CDSMarksDel.Eof(); CDSMarksDel.Next())
        lazy(delMark, "delete from in_invoices_marks where id = :id")
            .set(QStringLiteral("id"), Variant(CDSMarksDel.FieldByName(QStringLiteral("ID"))->AsLargeInt()))
            .exec();
    if (Wait) Wait->SetAdvancedText(QStringLiteral("Фиксация изменений"));
}

// Copies the ids of a committed write into the datasets and makes the stored state the new
// starting point: the present quantities become the old ones, for the rows and for the totals.
// Without this the next save would insert the same rows again and the forecast would count the
// quantities twice.
void TInInvoiceDoc::TakeWrittenIds()
{
    if (!m_written) return;
    const Written w = *m_written;
    m_written.reset();
    if (!TaThis.Active()) return;
    // Becomes 0 after a deletion, as the write noted it.
    FActiveID = w.HeaderID;
    FStamp = w.Stamp;
    const bool filterWas = TaThis.Filtered();
    const TBookmark bm = TaThis.GetBookmark();
    TaThis.DisableControls();
    for (TaThis.First(); !TaThis.Eof(); TaThis.Next()) {
        const int key = fld("IDPRIMARY")->AsInteger();
        const auto it = w.Rows.find(key);
        TaThis.Edit();
        if (it != w.Rows.end()) {
            fld("ID")->SetAsLargeInt(it->ID);
            fld("ID_CARDS")->SetAsLargeInt(it->Cards);
        }
        // The quantities now stored are the old ones of the next save.
        fld("QUANTITY_OLD")->SetValue(fld("QUANTITY")->Value());
        fld("QUANTITY_OLD_DNMR")->SetValue(fld("QUANTITY_DNMR")->Value());
        TaThis.Post();
    }
    (void)filterWas;
    if (TaThis.BookmarkValid(bm)) TaThis.GotoBookmark(bm);
    TaThis.EnableControls();
    // A new mark is found by its local id and gets its own id and that of its row. Marks not in
    // the list were stored before and keep theirs.
    for (CDSMarks.First(); !CDSMarks.Eof(); CDSMarks.Next()) {
        const auto it = w.Marks.find(CDSMarks.FieldByName(QStringLiteral("ID_LOCAL"))->AsInteger());
        if (it == w.Marks.end()) continue;
        CDSMarks.Edit();
        CDSMarks.FieldByName(QStringLiteral("ID"))->SetAsLargeInt(it->first);
        CDSMarks.FieldByName(QStringLiteral("ID_INVOICES_ROWS"))->SetAsLargeInt(it->second);
        CDSMarks.Post();
    }
    // The stored quantities are the old ones now.
    QHash<QString, TRational> q;
    // The present totals are kept and copied to the keys of the stored ones: "ID_GOODS : 15" also
    // gives "ID_GOODS OLD: 15". Stored totals of goods no longer in the invoice are dropped,
    // because they belong to the version before this save.
    for (auto it = FQuantities.begin(); it != FQuantities.end(); ++it)
        if (it.key().startsWith(QLatin1String("ID_GOODS : "))) {
            q.insert(it.key(), it.value());
            q.insert(QStringLiteral("ID_GOODS OLD: ") + it.key().mid(11), it.value());
        }
    FQuantities = q;
    // The shipping date just stored now decides whether the stored quantities count in the
    // balances.
    FActiveDateShipping = Header.DateShipping;
    DocIsChanged = false;
}

// After a rollback the noted ids exist nowhere. The rows keep the ids they had before the save,
// and it can simply be tried again.
void TInInvoiceDoc::DropWrittenIds() { m_written.reset(); }

// Work that needs the committed document: balance registers, hooks, the producers' barcodes, the
// script, the import lock and the remembered defaults. The save is already final, so failures of
// the registers, the barcodes and the script are gathered in FMSGResult and shown as a warning.
// IDBefore is the id before the save, 0 for a new document.
void TInInvoiceDoc::AfterCommit(int64_t IDBefore)
{
    // The documents whose goods need new balances. A deletion gives the earlier id, a first save
    // the new one, and a repeated save the same id once.
    QList<int64_t> ids;
    if (IDBefore) ids << IDBefore;
    if (FActiveID && FActiveID != IDBefore) ids << FActiveID;
    auto addMsg = [this](const QString& m) {
        FMSGResult = FMSGResult.isEmpty() ? m : FMSGResult + QStringLiteral("\r\n") + m;
    };
    if (Wait) Wait->SetAdvancedText(QStringLiteral("Сохранение остатков по товару накладной"));
    if (!ids.isEmpty()) {
        TSetGoodsBalancesRequest r;
        r.InInvoices = ids;
        r.Wait = Wait;
        // Registers that could not be updated now are left to the timer.
        if (!SetGoodsBalances(m_db, r)) {
            addMsg(QStringLiteral("Не все остатки удалось изменить в реестрах остатков. Они изменятся позже."));
            if (DM()) DM()->StartSetGoodsBalancesTimer();
        }
    }
    if (InInvoiceHooks().RefreshBalancesDeferred) InInvoiceHooks().RefreshBalancesDeferred();
    const bool secondary = reasonIsSecondary();
    // Barcodes are passed on at the first save of a primary receipt. A secondary receipt uses
    // batches that exist already, and a repeated save does not do it again.
    if (!IDBefore && FActiveID && !secondary && m_ini &&
        m_ini->ReadBool(QStringLiteral("common"), QStringLiteral("CheckBarcodesInPBAfterSaveInvoice"), false) &&
        InInvoiceHooks().StoreProducersBarcodes) {
        try {
            InInvoiceHooks().StoreProducersBarcodes(m_db, FActiveID);
        } catch (const std::exception& e) {
            addMsg(QStringLiteral("Автосохранение штрихкодов производителей: \r\n") + QString::fromUtf8(e.what()));
        }
    }
    const QString script = m_ini ? m_ini->ReadString(QStringLiteral("ininvoice"), QStringLiteral("ScriptAfterSave"), QString()) : QString();
    // The script gets the id of the document, which is 0 after a deletion, and the sign that no
    // dialogs are wanted.
    if (!script.trimmed().isEmpty()) {
        try {
            RunCommandWithParams(script, 0, {QStringLiteral("ID:int64"), QStringLiteral("MyWait:tMyWait"), QStringLiteral("NoDialog :boolean")},
                                 {Variant(FActiveID), Variant::FromObject(nullptr), Variant(NoDialog)});
        } catch (const std::exception& e) {
            addMsg(QStringLiteral("Ошибка исполнения скрипта, запускаемого после сохранения накладной:\r\n") + QString::fromUtf8(e.what()));
        }
    }
    // The import is finished once its invoice is stored, so others may work with the source
    // document again.
    UnlockImportInvoice();
    CheckMode = false;
    if (AppIniFile()) {
        // Remembered as the suggestion for the next invoice, which DefaultInInvoiceReason reads.
        // Reasons of returns and transfers are not suggested.
        if (!secondary) AppIniFile()->WriteInt64(SettingsSection, QStringLiteral("LastOsnov"), Header.IDDocReasons);
        const int64_t user = m_user.ID ? m_user.ID() : 0;
        // Kept by user, so people who share a workplace do not overwrite each other's choice.
        AppIniFile()->WriteInt64(SettingsSection, QStringLiteral("LastManager_") + QString::number(user), Header.IDOrgsAgent);
    }
    DocIsChanged = false;
}

// ---- the quantity columns of the current row ------------------------------------------

void TInInvoiceDoc::SetQuantityHandlers(bool On)
{
    // The columns through which the user can change a quantity. The numeric loose quantity is not
    // among them; it is set through its text column.
    static const char* const names[] = {"QUANTITY_STRING", "QUANTITY", "QUANTITY_DNMR", "PLACE_CAP",
                                        "QUANTITY_PLACES", "QUANTITY_SCATTERED_STRING"};
    for (const char* n : names) {
        TField* f = fld(n);
        if (!On) {
            f->OnChange = nullptr;
            continue;
        }
        const QString name = QString::fromLatin1(n);
        f->OnChange = [this, name](TField&) { QuantityFieldChanged(name); };
    }
}

// Keeps the quantity, its text, the places and the loose units of the current row in step after
// one of them changed. It gathers the present values, works out which column the user touched,
// lets InInvoiceQuantityFollow adjust the others and writes the whole set back.
void TInInvoiceDoc::QuantityFieldChanged(const QString& Field)
{
    // Its own assignments below would fire it again, and loading or bulk work sets these columns
    // itself; in those cases it returns at once.
    if (FDisableQuantityOnChange > 0 || FIsOpening || TaThis.ControlsDisabled() || !Editing(TaThis)) return;
    ++FDisableQuantityOnChange;
    // Lowers the counter on each of the returns below and when an exception passes.
    struct Guard {
        int& n;
        ~Guard() { --n; }
    } guard{FDisableQuantityOnChange};
    TRowQuantities q;
    q.Quantity = rowQ(TaThis, "QUANTITY", "QUANTITY_DNMR");
    q.Places = fld("QUANTITY_PLACES")->AsInteger();
    q.Cap = fld("PLACE_CAP")->AsInteger();
    q.Scattered = rowQ(TaThis, "QUANTITY_SCATTERED", "QUANTITY_SCATTERED_DNMR");
    TQuantityField which = TQuantityField::Quantity;
    if (Field == QLatin1String("QUANTITY_STRING") || Field == QLatin1String("QUANTITY_SCATTERED_STRING")) {
        const bool loose = Field == QLatin1String("QUANTITY_SCATTERED_STRING");
        TField* text = fld(loose ? "QUANTITY_SCATTERED_STRING" : "QUANTITY_STRING");
        TRational typed;
        // A text that cannot be read is replaced by the last good quantity, which the numeric
        // columns still hold.
        if (!ParseQuantityText(text->AsString(), typed)) {
            const QString bad = text->AsString();
            text->SetAsString(RationalText(loose ? q.Scattered : q.Quantity, true));
            alert(QStringLiteral("Неверное количество: \"") + bad + QStringLiteral("\""), QStringLiteral("Количество"),
                  mtWarning);
            return;
        }
        (loose ? q.Scattered : q.Quantity) = typed;
        which = loose ? TQuantityField::Scattered : TQuantityField::QuantityText;
    } else if (Field == QLatin1String("QUANTITY_DNMR")) {
        which = TQuantityField::QuantityDnmr;
    } else if (Field == QLatin1String("PLACE_CAP")) {
        which = TQuantityField::PlaceCap;
    } else if (Field == QLatin1String("QUANTITY_PLACES")) {
        which = TQuantityField::Places;
    }
    // A batch received twice in one invoice: the new quantity is dropped.
    if (q.Quantity.Numerator != 0 && fld("ID_CARDS")->AsLargeInt() && fld("ID_GOODS")->AsLargeInt() &&
        !CheckCard(fld("ID_CARDS")->AsLargeInt(), fld("IDPRIMARY")->AsLargeInt())) {
        q.Quantity = TRational(0);
        // Treated as if the user had typed a zero quantity, so places and loose units are cleared
        // along with it.
        which = TQuantityField::QuantityText;
    }
    try {
        InInvoiceQuantityFollow(q, which);
    } catch (const std::exception& e) {
        // The row keeps its former values.
        fld("QUANTITY_STRING")->SetAsString(RationalText(rowQ(TaThis, "QUANTITY", "QUANTITY_DNMR"), true));
        alert(QString::fromUtf8(e.what()), QStringLiteral("Количество"), mtWarning);
        return;
    }
    // Everything is written back, changed or not, so no column is left from before. Rounded or
    // corrected values replace what was typed.
    setQ(TaThis, "QUANTITY", "QUANTITY_DNMR", q.Quantity);
    fld("QUANTITY_STRING")->SetAsString(RationalText(q.Quantity, true));
    fld("QUANTITY_PLACES")->SetAsInteger(int32_t(q.Places));
    setQ(TaThis, "QUANTITY_SCATTERED", "QUANTITY_SCATTERED_DNMR", q.Scattered);
    fld("QUANTITY_SCATTERED_STRING")->SetAsString(RationalText(q.Scattered, true));
    SetRecordSummary();
    // The totals under the grid are not asked for while an invoice is being loaded.
    if (AutoShowSumma && OnTotalsNeeded) OnTotalsNeeded();
}

void TInInvoiceDoc::loadPlaces()
{
    // Places and loose units are not stored: a loaded row counts them from its
    // quantity and capacity.
    TRowQuantities q;
    // Runs for a row being filled at opening, while the change handlers hold back, so the
    // assignments below do not set off another adjustment.
    q.Quantity = rowQ(TaThis, "QUANTITY", "QUANTITY_DNMR");
    q.Cap = fld("PLACE_CAP")->AsInteger();
    try {
        InInvoiceQuantityFollow(q, TQuantityField::QuantityText);
    } catch (const std::exception&) {
        return;  // a stored quantity past the places' range shows no places
    }
    fld("QUANTITY_PLACES")->SetAsInteger(int32_t(q.Places));
    setQ(TaThis, "QUANTITY_SCATTERED", "QUANTITY_SCATTERED_DNMR", q.Scattered);
    fld("QUANTITY_SCATTERED_STRING")->SetAsString(RationalText(q.Scattered, true));
}

// Tells whether the batch may be used in the row ThisRow; false means that another row of the
// invoice already receives it, and the user is told. The caller then sets the quantity to 0.
bool TInInvoiceDoc::CheckCard(int64_t IDCards, int64_t ThisRow)
{
    // The rule holds just when its setting is on. Secondary receipts are let through below, since
    // several of their rows may return goods of one batch.
    if (!IDCards || !m_ini || !m_ini->ReadBool(QStringLiteral("common"), QStringLiteral("NotDoubleKartInNakl"), false))
        return true;
    if (reasonIsSecondary()) return true;
    // Every stored row, also those a row filter hides; the row being edited
    // stays in edit (it is ThisRow, read here as last posted).
    QString rows;
    TClientDataSet all;
    all.CloneStoredRows(&TaThis);
    TField* primary = all.FieldByName(QStringLiteral("IDPRIMARY"));
    TField* cards = all.FieldByName(QStringLiteral("ID_CARDS"));
    TField* quantity = all.FieldByName(QStringLiteral("QUANTITY"));
    TField* marks = all.FieldByName(QStringLiteral("MARKS_COUNT"));
    TField* id = all.FieldByName(QStringLiteral("ID"));
    for (all.First(); !all.Eof(); all.Next()) {
        // Rows without a quantity do not count as receiving the batch, and rows with marks are
        // allowed to share it.
        if (primary->AsLargeInt() == ThisRow || quantity->AsLargeInt() == 0 || marks->AsInteger() != 0 ||
            cards->AsLargeInt() != IDCards)
            continue;
        rows += QStringLiteral("  ") + QString::number(id->AsLargeInt());
    }
    if (rows.isEmpty()) return true;
    alert(QStringLiteral("Номера карточек не уникальны!\r Карточки: ") + rows, QStringLiteral("Внимание!"), mtWarning);
    return false;
}

// ---- the balances of every row with one statement ------------------------------------------

void TInInvoiceDoc::RefreshBalancesGoodsAll()
{
    // Does for the whole table what RefreshBalancesGoodsRecord does for a row: collects the
    // distinct goods and rows, reads their balances with one combined select per thousand, and
    // spreads the results over the rows. Rows whose figures did not change are not rewritten.
    if (!TaThis.Active() || TaThis.IsEmpty()) return;
    // The goods and the stored rows of the invoice, each once.
    QList<int64_t> goods, rows;
    QSet<int64_t> seenGoods, seenRows;
    // Rows without goods and rows not yet stored cannot stand in a list of ids, so their balances
    // are asked once with null and kept under key 0.
    bool nullGoods = false, nullRow = false;
    {
        TClientDataSet clone;
        clone.CloneCursor(&TaThis, true);
        TField* g = clone.FieldByName(QStringLiteral("ID_GOODS"));
        TField* id = clone.FieldByName(QStringLiteral("ID"));
        for (clone.First(); !clone.Eof(); clone.Next()) {
            const int64_t gv = g->AsLargeInt(), rv = id->AsLargeInt();
            if (!gv) nullGoods = true;
            else if (!seenGoods.contains(gv)) { seenGoods.insert(gv); goods << gv; }
            if (!rv) nullRow = true;
            else if (!seenRows.contains(rv)) { seenRows.insert(rv); rows << rv; }
        }
    }
    struct B { TRational All{0}, Storage{0}; };
    QHash<int64_t, B> byGoods;          // key 0: rows without goods
    QHash<int64_t, TRational> byRow;    // key 0: rows not stored yet
    auto q2 = [](const Variant& n, const Variant& d) { return TRational(DocsInI64(n), int32_t(DocsInI64(d))); };
    // The lists go in as parameters, at most 1000 a statement (the limit of an IN list).
    constexpr int kChunk = 1000;
    // As many rounds as the longer list needs: 2300 goods and 900 rows make 3 rounds.
    const int chunks = std::max<int>(1, int(std::max((goods.size() + kChunk - 1) / kChunk, (rows.size() + kChunk - 1) / kChunk)));
    TReadScope scope(*m_reader);
    for (int c = 0; c < chunks; ++c) {
        std::vector<std::pair<QString, Variant>> params{{QStringLiteral("id_storage"), DocsInIdVar(Header.IDStorage)}};
        QStringList parts;
        QStringList gp, rp;
        // The parameters are numbered through the whole list, so the second round starts at g1000
        // and the names match the positions in the list.
        for (qsizetype i = qsizetype(c) * kChunk; i < std::min<qsizetype>(goods.size(), qsizetype(c + 1) * kChunk); ++i) {
            gp << QStringLiteral(":g%1").arg(i);
            params.emplace_back(QStringLiteral("g%1").arg(i), Variant(goods[i]));
        }
        for (qsizetype i = qsizetype(c) * kChunk; i < std::min<qsizetype>(rows.size(), qsizetype(c + 1) * kChunk); ++i) {
            rp << QStringLiteral(":r%1").arg(i);
            params.emplace_back(QStringLiteral("r%1").arg(i), Variant(rows[i]));
        }
        // In later rounds the shorter list may be used up, and its part is then left out, because
        // an empty list is not valid in SQL.
        if (!gp.isEmpty())
            parts << QStringLiteral("select 0 as kind, g.id as k, a.balance, a.balance_dnmr, b.balance, b.balance_dnmr from goods g "
                                    "left join get_balances1(g.id) a on 1=1 left join get_balances1(g.id, :id_storage) b on 1=1 "
                                    "where g.id in (%1)").arg(gp.join(QLatin1Char(',')));
        if (!rp.isEmpty())
            parts << QStringLiteral("select 1, r.id, c.balance, c.balance_dnmr, null, null from in_invoices_rows r "
                                    "left join get_balances(r.id) c on 1=1 where r.id in (%1)").arg(rp.join(QLatin1Char(',')));
        // The answer for null is the same in each round, so it is asked in the first alone.
        if (c == 0 && nullGoods)
            parts << QStringLiteral("select 0, cast(null as bigint), a.balance, a.balance_dnmr, b.balance, b.balance_dnmr "
                                    "from rdb$database left join get_balances1(null) a on 1=1 "
                                    "left join get_balances1(null, :id_storage) b on 1=1");
        if (c == 0 && nullRow)
            parts << QStringLiteral("select 1, cast(null as bigint), c.balance, c.balance_dnmr, null, null "
                                    "from rdb$database left join get_balances(null) c on 1=1");
        if (parts.isEmpty()) continue;
        m_reader->Rows(parts.join(QStringLiteral("\r\n union all\r\n ")), params, [&](TFbQuery& q) {
            const int64_t key = DocsInI64(q.FieldValue(1));
            // The first column tells the two kinds apart: 0 for goods with two balances, 1 for
            // rows with the balance of their batch.
            if (DocsInI64(q.FieldValue(0)) == 0) byGoods.insert(key, B{q2(q.FieldValue(2), q.FieldValue(3)), q2(q.FieldValue(4), q.FieldValue(5))});
            else byRow.insert(key, q2(q.FieldValue(2), q.FieldValue(3)));
        });
    }
    const bool wasEditing = Editing(TaThis);
    // A row in edit is posted first, because the clone writes to the same records; it goes back
    // into edit at the end.
    if (wasEditing) TaThis.Post();
    TClientDataSet clone;
    clone.CloneCursor(&TaThis, true);
    TField* g = clone.FieldByName(QStringLiteral("ID_GOODS"));
    TField* id = clone.FieldByName(QStringLiteral("ID"));
    for (clone.First(); !clone.Eof(); clone.Next()) {
        // A goods or row the query did not return, deleted in the meantime for instance, shows
        // balances of 0.
        const B b = byGoods.value(g->AsLargeInt());
        const TRational cards = byRow.value(id->AsLargeInt(), TRational(0));
        try {
            applyBalances(clone, b.All, b.Storage, cards);
            if (Editing(clone)) clone.Post();
        } catch (const std::exception& e) {
            alert(QString::fromUtf8(e.what()), QStringLiteral(" "), mtWarning);
            return;
        }
    }
    if (wasEditing) TaThis.Edit();
}

// ---- goods by barcode --------------------------------------------------------------------

bool TInInvoiceDoc::FindGoodsByBarcode(const QString& Code, int64_t& IDGoods, int64_t& IDProducers)
{
    // Both results start at 0, so the caller does not see the ids of an earlier scan when nothing
    // is found. An empty code finds nothing and makes no query.
    IDGoods = IDProducers = 0;
    if (Code.isEmpty()) return false;
    TReadScope scope(*m_reader);
    const std::vector<std::pair<QString, Variant>> params{{QStringLiteral("barcode"), Variant(Code)}};
    auto take = [&](TFbQuery& q) {
        // The first goods with this barcode wins, and further matches are ignored.
        if (IDGoods) return;
        IDGoods = DocsInI64(q.FieldValue(0));
        IDProducers = DocsInI64(q.FieldValue(1));
    };
    // A scan asks the goods first, then the producers' barcodes.
    m_reader->Rows(QStringLiteral("select id, id_producers from goods where barcode = :barcode"), params, take);
    if (!IDGoods)
        m_reader->Rows(QStringLiteral("select id_goods, id_producers from producers_barcodes where barcode = :barcode"),
                       params, take);
    return IDGoods != 0;
}

void TInInvoiceDoc::AddBarcodeRow(const QString& Code, int64_t IDGoods, int64_t IDProducers)
{
    // Puts the scanned goods on the current row and posts it. A row is added just when the table
    // is empty; otherwise the current row is changed, so a caller that wants another row appends
    // it first.
    TReadScope scope(*m_reader);
    if (TaThis.IsEmpty() || TaThis.State() == dsInsert) {
        if (TaThis.State() != dsInsert) AppendRow();
    } else if (TaThis.State() != dsEdit) {
        TaThis.Edit();
    }
    // Comes before the producer and the barcode: on a stored row it reads both back from the batch
    // and would overwrite what was scanned.
    SetGoods(IDGoods);
    if (IDProducers) fld("ID_PRODUCERS")->SetAsLargeInt(IDProducers);
    fld("BarCode")->SetAsString(Code);
    PostRow();
}

// Suggests the receipt reason for a new invoice: the last one used if it is still in use,
// otherwise the sole ordinary reason if there is exactly one, otherwise 0. A setting can switch
// the suggestion off.
int64_t DefaultInInvoiceReason(TFbDatabase* DB, TMyDBIniFile* Ini, const QString& Section)
{
    if (!DB || (Ini && Ini->InInvoicesNoDefaultDocReason())) return 0;
    const int64_t last = AppIniFile() ? AppIniFile()->ReadInt64(Section, QStringLiteral("LastOsnov"), 0) : 0;
    const QString inUse = QStringLiteral(" from doc_reasons where coalesce(is_in, 0) = 1 and coalesce(isdisabled, 0) = 0");
    // The remembered reason may have been disabled or deleted since, so it is looked up before it
    // is offered.
    if (last && DocsInI64(FibQueryValueDB(QStringLiteral("select id") + inUse + QStringLiteral(" and id = ?"), {Variant(last)}, DB)))
        return last;
    const TVariantDynArray plain = FibQueryValuesDB(
        QStringLiteral("select count(*), min(id)") + inUse +
            QStringLiteral(" and coalesce(invoice_type, 0) = 0 and coalesce(is_cash_reason, 0) = 0"),
        {}, DB);
    // With a count of 1, min(id) is that one reason. With two or more there is no telling which is
    // meant, and the user has to choose.
    return plain.size() == 2 && DocsInI64(plain[0]) == 1 ? DocsInI64(plain[1]) : 0;
}
