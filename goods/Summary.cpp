/*
 * Adds up row amounts in square tables, one per kind of amount, whose rows stand for the sale rate
 * and whose columns stand for the supplier or incoming rate. The caller fills the Curr fields and
 * calls Add, which computes the missing sums and VAT parts, books them and zeroes the fields for
 * the next row. The getters sum over a row, a column, a cell or the whole table through read, and
 * FillSummaryDataSet turns them into a data set for the window. The list of rates gives the table
 * indexes, so both change together. The installed view and the remembered rates are shared by all
 * summaries.
 */
#include "goods/Summary.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "datamodule/DataModule.h"
#include "datamodule/Enums.h"

#include <QThread>
#include <QTimer>
#include <QVariant>
#include <climits>
#include <mutex>

namespace {
// Not owned here; null while no view is installed, which the code below tests before each use.
ISummaryView* g_view = nullptr;
// Guards g_rates, which the data module's thread replaces while other threads may be copying it.
std::mutex g_ratesLock;
QList<int> g_rates;
}  // namespace

void SetSummaryView(ISummaryView* View) { g_view = View; }
ISummaryView* SummaryView() { return g_view; }

// Off the data module's thread, or without a connection, this returns the rates of the last
// successful read. Before the first one that list is empty, and a summary built from it has only
// the other-rates slot.
QList<int> SummaryEnumRates()
{
    TDM* dm = DM();
    if (dm && dm->Connected() && QThread::currentThread() == dm->thread()) {
        // Collected in a local list, so an exception halfway leaves the remembered rates whole and
        // the lock is not held during the read.
        QList<int> rates;
        try {
            for (const QString& item : dm->Enums().GetEnumArr(QStringLiteral("nds"))) {
                bool ok = false;
                const int v = item.trimmed().toInt(&ok);
                rates << (ok ? v : 0);
            }
        } catch (const Exception&) {
            std::lock_guard<std::mutex> l(g_ratesLock);
            return g_rates;
        }
        std::lock_guard<std::mutex> l(g_ratesLock);
        g_rates = rates;
        return rates;
    }
    std::lock_guard<std::mutex> l(g_ratesLock);
    return g_rates;
}

// The rates are taken once, at construction; a later change of the enumeration does not reach an
// existing summary.
TSummary::TSummary(QObject* Owner, const QString& Caption)
    : TSummary(Owner, Caption, SummaryEnumRates())
{
}

TSummary::TSummary(QObject* Owner, const QString& Caption, const QList<int>& Rates, TPricingRules Rules)
    : QObject(Owner), m_rules(std::move(Rules))
{
    m_caption = Caption;
    if (m_caption.isEmpty() && Owner) {
        const QVariant title = Owner->property("windowTitle");
        if (title.isValid())
            m_caption = title.toString();
    }
    for (int r : Rates)
        AddIndex(r);
    // This slot must exist before the first Add: slotOf falls back to it, and Add uses the result
    // as an index without checking.
    AddIndex(INT_MAX);
    Clear();
}

// Closes a window still showing this summary, so that the view is not left with a dangling
// pointer.
TSummary::~TSummary()
{
    if (g_view && g_view->SummaryVisible(this))
        g_view->CloseSummary(this);
}

// Returns the position of the rate; one already listed is not added twice. With 20, 10 and MaxInt
// listed, adding 0 gives position 2 and moves MaxInt to 3. Booked totals keep their rates, but
// positions from the new one on shift, so do not hold an index across this call.
int TSummary::AddIndex(int NDSValue)
{
    const int i = GetIndex(NDSValue);
    if (i >= 0)
        return i;
    // The other-rates slot stays last.
    int pos = int(m_rates.size());
    if (NDSValue != INT_MAX && !m_rates.isEmpty() && m_rates.last() == INT_MAX)
        pos = int(m_rates.size()) - 1;
    m_rates.insert(pos, NDSValue);
    const size_t n = size_t(m_rates.size());
    for (auto& t : m_tables) {
        // The new row is made at the full new width, so only the other rows then get a zero cell
        // at the same position. A 2 x 2 table becomes 3 x 3 and stays square.
        t.insert(t.begin() + pos, std::vector<Currency>(n));
        for (size_t r = 0; r < n; ++r)
            if (r != size_t(pos))
                t[r].insert(t[r].begin() + pos, Currency());
    }
    return pos;
}

int TSummary::GetIndex(int NDSValue) const { return int(m_rates.indexOf(NDSValue)); }

int TSummary::GetValue(int Index) const
{
    if (Index < 0 || Index >= m_rates.size())
        throw Exception(QStringLiteral("Неверный индекс \"%1\" для массива значений ставок НДС (Функция TSummary.GetValue)")
                            .arg(Index));
    return m_rates[Index];
}

// Used for booking: an unlisted rate falls into the other-rates slot, whereas read returns zero
// for it.
int TSummary::slotOf(int Rate) const
{
    const int i = GetIndex(Rate);
    return i >= 0 ? i : GetIndex(INT_MAX);
}

// Zero means "not given" to Add, so this reset is also what makes it compute the sums and VAT
// parts of the next row.
void TSummary::ClearTMP()
{
    CurrQuantity = TRational(0);
    CurrPriceOut = CurrPriceOut1 = CurrPriceSup = CurrPriceIn = Currency();
    CurrSummaryOut = CurrSummaryOut1 = CurrSummarySup = CurrSummaryIn = Currency();
    CurrSummaryNDSOut = CurrSummaryNDSOut1 = CurrSummaryNDSSup = CurrSummaryNDSIn = Currency();
    CurrNDSOut = CurrNDSSup = CurrNDSIn = 0;
}

// Zeroes the cells but keeps the table's size, which must go on matching the list of rates.
void TSummary::ClearArr(TTable Table)
{
    for (auto& row : m_tables[size_t(Table)])
        std::fill(row.begin(), row.end(), Currency());
}

void TSummary::Clear()
{
    for (int t = 0; t < tCount; ++t)
        ClearArr(TTable(t));
    ClearTMP();
    m_quantity = TRational(0);
    m_recordCount = 0;
}

// Works in a fixed order: sums from prices first, then VAT from those sums, then the booking. The
// Curr fields are overwritten on the way and are zero afterwards.
void TSummary::Add()
{
    const size_t i = size_t(slotOf(CurrNDSOut)), j = size_t(slotOf(CurrNDSSup)), k = size_t(slotOf(CurrNDSIn));
    m_quantity = m_quantity + CurrQuantity;
    ++m_recordCount;
    const double q = CurrQuantity.AsFloat();
    // A sum the caller has set is kept. Otherwise quantity 3 at price 10.50 gives 31.50; a sum
    // deliberately set to zero counts as missing and is computed too.
    auto fromPrice = [&](Currency& sum, Currency price) {
        if (sum.value == 0)
            sum = ToMoney((long double)znRoundTo(q * price.ToDouble(), -4, rpDefault));
    };
    fromPrice(CurrSummaryOut, CurrPriceOut);
    fromPrice(CurrSummaryOut1, CurrPriceOut1);
    fromPrice(CurrSummarySup, CurrPriceSup);
    fromPrice(CurrSummaryIn, CurrPriceIn);
    // MaxInt marks the other-rates slot and is no percentage, so VAT is computed at 0 for it. An
    // unlisted rate such as 7 shares that slot, but its VAT is computed with 7.
    auto rate = [](int r) { return r == INT_MAX ? 0 : r; };
    const int out = rate(CurrNDSOut), sup = rate(CurrNDSSup), in = rate(CurrNDSIn);
    // A given VAT part wins. Next comes the row sum, and price with quantity is used only when the
    // sum is still zero, for instance because the product rounded to nothing.
    auto vat = [&](Currency& part, Currency sum, Currency price, int r, int group) {
        if (part.value != 0)
            return;
        part = sum.value != 0 ? m_rules.GetSummary(stNDS, sum, r, group)
                              : m_rules.GetSummaryP(stNDS, price, q, r, group);
    };
    vat(CurrSummaryNDSOut, CurrSummaryOut, CurrPriceOut, out, -1);
    vat(CurrSummaryNDSOut1, CurrSummaryOut1, CurrPriceOut1, out, -1);
    vat(CurrSummaryNDSSup, CurrSummarySup, CurrPriceSup, sup, out);
    vat(CurrSummaryNDSIn, CurrSummaryIn, CurrPriceIn, in, out);
    // The sale and supplier tables use the supplier rate as column, the two incoming tables the
    // incoming rate. With rates 20, 10 and 0, CurrSummaryOut goes to cell 20/10 and CurrSummaryIn
    // to 20/0.
    m_tables[tOut][i][j] += CurrSummaryOut;
    m_tables[tOut1][i][j] += CurrSummaryOut1;
    m_tables[tNDSOut][i][j] += CurrSummaryNDSOut;
    m_tables[tNDSOut1][i][j] += CurrSummaryNDSOut1;
    m_tables[tSup][i][j] += CurrSummarySup;
    m_tables[tNDSSup][i][j] += CurrSummaryNDSSup;
    m_tables[tIn][i][k] += CurrSummaryIn;
    m_tables[tNDSIn][i][k] += CurrSummaryNDSIn;
    ClearTMP();
}

// An unlisted rate yields zero, not the content of the other-rates slot; that slot is read by
// passing INT_MAX.
Currency TSummary::read(TTable t, int NDS, int NDSGR) const
{
    const auto& tab = m_tables[size_t(t)];
    // An index left at -1 means no filter on that side, since the lookup is skipped when the
    // argument is -1.
    int ri = -1, ci = -1;
    if (NDS != -1 && (ri = GetIndex(NDS)) < 0)
        return Currency();
    if (NDSGR != -1 && (ci = GetIndex(NDSGR)) < 0)
        return Currency();
    Currency sum;
    for (size_t r = 0; r < tab.size(); ++r) {
        if (ri >= 0 && r != size_t(ri))
            continue;
        for (size_t c = 0; c < tab[r].size(); ++c)
            if (ci < 0 || c == size_t(ci))
                sum += tab[r][c];
    }
    return sum;
}

Currency TSummary::GetSummaryWoNDSOut(int NDS, int NDSGR) const
{
    return GetSummaryOut(NDS, NDSGR) - GetSummaryNDSOUT(NDS, NDSGR);
}
Currency TSummary::GetSummaryWoNDSOut1(int NDS, int NDSGR) const
{
    return GetSummaryOut1(NDS, NDSGR) - GetSummaryNDSOUT1(NDS, NDSGR);
}
Currency TSummary::GetSummaryWoNDSSup(int NDS, int NDSGR) const
{
    return GetSummarySup(NDS, NDSGR) - GetSummaryNDSSup(NDS, NDSGR);
}
Currency TSummary::GetSummaryWoNDSIN(int NDS, int NDSGR) const
{
    return GetSummaryIn(NDS, NDSGR) - GetSummaryNDSIn(NDS, NDSGR);
}
Currency TSummary::GetSummaryMargin(int NDS, int NDSGR) const
{
    return GetSummaryOut(NDS, NDSGR) - GetSummarySup(NDS, NDSGR);
}
Currency TSummary::GetSummarySurcharge(int NDS, int NDSGR) const
{
    return GetSummaryOut(NDS, NDSGR) - GetSummaryOut1(NDS, NDSGR);
}

namespace {
// How far a lies above b in percent: 120 over 100 gives 20, and 80 over 100 gives -20. A zero b
// gives 100 whatever a is, which avoids the division.
Currency percentOver(Currency a, Currency b)
{
    if (b.value == 0)
        return Currency::FromInt(100);
    return ToMoney(((long double)a.value / (long double)b.value - 1) * 100);
}
}  // namespace

Currency TSummary::GetSummaryPercent(int NDS, int NDSGR) const
{
    return percentOver(GetSummaryOut(NDS, NDSGR), GetSummarySup(NDS, NDSGR));
}
Currency TSummary::GetSummarySurchargePercent(int NDS, int NDSGR) const
{
    return percentOver(GetSummaryOut(NDS, NDSGR), GetSummaryOut1(NDS, NDSGR));
}

void TSummary::ShowSummary(bool Value)
{
    if (!g_view)
        return;
    if (Value)
        g_view->ShowSummary(this);
    else
        g_view->CloseSummary(this);
}

bool TSummary::Visible() const { return g_view && g_view->SummaryVisible(this); }

// Checks once a second and deletes the object only when the view no longer shows it, so a window
// reopened meanwhile keeps its summary. The timer is a child of the object and goes with it; it
// needs a running event loop in this thread.
void TSummary::WindowClosed()
{
    if (!FreeOnClose)
        return;
    auto* timer = new QTimer(this);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, this, [this, timer] {
        if (Visible())
            return;
        timer->stop();
        deleteLater();
    });
    timer->start();
}

// Rates and tables are copied together because the cells have meaning only with their list. The
// caption, pricing rules, current row and FreeOnClose of Dest stay as they were.
void TSummary::AssignTo(TSummary& Dest) const
{
    Dest.m_rates = m_rates;
    Dest.m_tables = m_tables;
    Dest.m_quantity = m_quantity;
    Dest.m_recordCount = m_recordCount;
}

// ---- the rows of the window -------------------------------------------------

namespace {
// The order is shared by totals, which fills these fields by position, and by emptyInRateRow,
// which names positions; change all three together.
const char* const kPlain[] = {"SummaryOut",     "SummaryOut1",     "SummaryOutDiff",   "SummaryNDSOut",
                              "SummaryNDSOut1", "SummaryWoNDSOut", "SummaryWoNDSOut1", "SummarySup",
                              "SummaryNDSSup",  "SummaryWoNDSSup", "SummaryMargin",    "SummaryNDSMargin",
                              "SummaryIn",      "SummaryNDSIn",    "SummaryWoNDSIn"};
constexpr int kPlainCount = int(sizeof(kPlain) / sizeof(kPlain[0]));

// Values must follow the order of kPlain. A value left out at the end would compile and silently
// become zero.
std::array<Currency, kPlainCount> totals(const TSummary& s, int nds, int gr)
{
    return {s.GetSummaryOut(nds, gr),
            s.GetSummaryOut1(nds, gr),
            s.GetSummaryOut(nds, gr) - s.GetSummaryOut1(nds, gr),
            s.GetSummaryNDSOUT(nds, gr),
            s.GetSummaryNDSOUT1(nds, gr),
            s.GetSummaryWoNDSOut(nds, gr),
            s.GetSummaryWoNDSOut1(nds, gr),
            s.GetSummarySup(nds, gr),
            s.GetSummaryNDSSup(nds, gr),
            s.GetSummaryWoNDSSup(nds, gr),
            s.GetSummaryMargin(nds, gr),
            s.GetSummaryNDSOUT(nds, gr) - s.GetSummaryNDSSup(nds, gr),
            s.GetSummaryIn(nds, gr),
            s.GetSummaryNDSIn(nds, gr),
            s.GetSummaryWoNDSIN(nds, gr)};
}

// Left empty in the rows of one rate.
bool emptyInRateRow(int field) { return field == 5 || field == 6 || field == 9 || field == 11; }
}  // namespace

// Rebuilds the structure each time, since the fields depend on the rates: with 20, 10 and MaxInt
// there are 1 + 15 * 4 = 61. The other-rates fields end in "_2147483647".
void FillSummaryDataSet(const TSummary& Summary, TClientDataSet& CDS)
{
    CDS.DisableControls();
    CDS.Close();
    CDS.FieldDefs.Clear();
    CDS.ClearFields();
    CDS.FieldDefs.Add(QStringLiteral("name"), ftString, 150);
    const QList<int>& rates = Summary.Rates();
    for (int f = 0; f < kPlainCount; ++f)
        CDS.FieldDefs.Add(QString::fromLatin1(kPlain[f]), ftCurrency);
    for (int v : rates)
        for (int f = 0; f < kPlainCount; ++f)
            CDS.FieldDefs.Add(QString::fromLatin1(kPlain[f]) + u'_' + QString::number(v), ftCurrency);
    CDS.CreateDataSet();

    // Appends one row by position, so the values go in the order in which the fields were defined:
    // name, plain totals, then a block for each rate.
    auto fill = [&](int nds, bool rateRow) -> bool {
        bool any = false;
        std::vector<Variant> row;
        row.reserve(size_t(1 + kPlainCount * (rates.size() + 1)));
        // Holds the place of the name, which is set once the amounts are known.
        row.push_back(Variant());
        for (Currency c : totals(Summary, nds, -1)) {
            row.push_back(Variant(c));
            any = any || c.value != 0;
        }
        for (int v : rates) {
            const auto t = totals(Summary, nds, v);
            for (int f = 0; f < kPlainCount; ++f) {
                // Positions 5, 6, 9 and 11 are the sale and supplier sums without VAT and the VAT
                // margin. Only the cells split by rate are null; the plain fields of the same row
                // are filled.
                if (rateRow && emptyInRateRow(f)) {
                    row.push_back(Variant::Null());
                    continue;
                }
                row.push_back(Variant(t[size_t(f)]));
                any = any || t[size_t(f)].value != 0;
            }
        }
        if (nds == -1)
            row[0] = Variant(QStringLiteral("ИТОГО:"));
        else if (nds == INT_MAX)
            row[0] = Variant(QStringLiteral("НДС : ДРУГИЕ"));
        else
            row[0] = Variant(QStringLiteral("НДС : ") + QString::number(nds) + u'%');
        // The split cells count as well as the plain totals, so amounts of 5 and -5 under two
        // supplier rates still keep the row although they cancel out.
        if (nds == INT_MAX && !any)
            return false;
        CDS.AppendRecord(row);
        return true;
    };
    // The rate rows follow the list, which puts the other-rates row last of them, just before the
    // grand total.
    for (int r : rates)
        fill(r, true);
    fill(-1, false);
    CDS.First();
    CDS.EnableControls();
}
