/*
 * Rates goods by a weighted ABC coefficient and copies summary rows into a plan. The rating makes
 * three passes that cannot be merged: shares need the grand totals, and the running total needs
 * every row's full coefficient to sort by. Results go straight into the dataset, where a write may
 * move a row, so rows are followed by bookmark. The plan insert is a separate operation that reads
 * quantities and prices from the same kind of dataset and writes them in one transaction.
 */
#include "docs_out/OutSummaryABC.h"

#include "core/Currency.h"
#include "core/DataSet.h"
#include "db/FbClient.h"
#include "settings/MyDBIniFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

// With a null Ini the weights keep the defaults of TABCWeights.
TABCWeights ABCWeightsFrom(TMyDBIniFile* Ini)
{
    TABCWeights w;
    if (Ini) {
        w.Amount = Ini->CoeffABCAmount();
        w.Summ = Ini->CoeffABCSumm();
        w.Margin = Ini->CoeffABCMargin();
    }
    return w;
}

namespace {

double floatOf(TDataSet* DS, const char* Name)
{
    TField* f = DS->FieldByName(QString::fromLatin1(Name));
    return f->IsNull() ? 0.0 : f->AsFloat();
}

double floatOf(const Variant& V)
{
    return V.IsEmptyOrNull() ? 0.0 : V.ToDouble();
}

// A value as money: four decimals.
double moneyOf(const Variant& V)
{
    return Currency::FromDouble(floatOf(V)).ToDouble();
}

}  // namespace

// Returns false as soon as Step does; the values written up to then stay in the rows. An empty
// Step never stops the run.
bool RunOutSummaryABC(TDataSet* DS, const TABCWeights& W, const TABCCoeffs& C, const TABCStep& Step)
{
    DS->CheckBrowseMode();
    const int count = DS->RecordCount();
    const size_t n = static_cast<size_t>(count);
    auto step = [&](const char* stage, int base, int span, int row) {
        // Each pass owns a slice of the percentage, in whole numbers: row 50 of 200 in the second
        // pass gives 35 + 50 * 35 / 200 = 43. The test of count guards the division for an empty
        // dataset.
        return !Step || Step(QString::fromUtf8(stage), base + (count ? row * span / count : 0));
    };
    // The fields are looked up once: a row costs only its values.
    auto field = [DS](const char* Name) { return DS->FieldByName(QString::fromLatin1(Name)); };
    TField* quantity = field("QUANTITY_DBL");
    TField* summ = field("SUMMARY");
    TField* margin = field("SUMMARY_MARGIN");
    TField* idPrimary = field("IDPRIMARY");
    TField* partAmount = field("PartAmount");
    TField* partSumm = field("PartSumm");
    TField* partMargin = field("PartMargin");
    TField* coeffAmount = field("CoeffAmount");
    TField* coeffSumm = field("CoeffSumm");
    TField* coeffMargin = field("CoeffMargin");
    TField* fullCoeff = field("FullCoeff");
    TField* increasing = field("IncreasingCoeff");
    TField* abcNew = field("ABCNEW");

    // The values are written into the rows in place (no Edit/Post, no cursor
    // moves). A row is found again by its bookmark when a write has moved it
    // (a table ordered or filtered by one of the written fields).
    std::vector<int> pos(n);
    std::vector<TBookmark> marks(n);
    // Gives the current position of row i, looking it up by bookmark only if another record now
    // stands at the remembered place. A negative result means the row is not found, and put then
    // writes nothing.
    auto at = [&](size_t i) {
        if (pos[i] >= 0 && DS->BookmarkOfRecord(pos[i]) != marks[i]) pos[i] = DS->RecordOfBookmark(marks[i]);
        return pos[i];
    };
    auto put = [&](size_t i, TField* f, const Variant& v) {
        // SetValueAt returns the position after the write, which is kept so that the next access
        // usually needs no search.
        if (at(i) >= 0) pos[i] = DS->SetValueAt(pos[i], f, v);
    };

    // 1: the totals.
    std::vector<double> quantities(n), summs(n), margins(n);
    double totalAmount = 0, totalSumm = 0, totalMargin = 0;
    for (int row = 0; row < count; ++row) {
        const size_t i = size_t(row);
        pos[i] = row;
        marks[i] = DS->BookmarkOfRecord(row);
        // Sums and margins are rounded to money before they are added, so the totals match the
        // rounded values the shares are made from; quantities stay unrounded.
        quantities[i] = floatOf(DS->ValueAt(row, quantity));
        summs[i] = moneyOf(DS->ValueAt(row, summ));
        margins[i] = moneyOf(DS->ValueAt(row, margin));
        totalAmount += quantities[i];
        totalSumm += summs[i];
        totalMargin += margins[i];
        if (!step("1/3 Пересчитываем суммы..", 0, 35, row + 1)) return false;
    }

    // 2: the shares and their weighted sum. A measure totalling 0 keeps the
    // shares the row had.
    std::vector<std::pair<double, qint64>> order(n);  // FullCoeff, IDPRIMARY
    for (int row = 0; row < count; ++row) {
        const size_t i = size_t(row);
        // The position goes through at() even for this first read, because writes to earlier rows
        // may already have moved this one.
        const Variant id = DS->ValueAt(at(i), idPrimary);
        auto share = [&](TField* part, double total, double value) {
            if (total == 0) return floatOf(DS->ValueAt(at(i), part));
            // A share is a percentage: 30 of a total of 120 gives 25, and a weight of 0.5 would
            // make its coefficient 12.5. A negative value gets a share of 0.
            const double p = std::max(value, 0.0) / total * 100;
            put(i, part, Variant(p));
            return p;
        };
        const double ca = share(partAmount, totalAmount, quantities[i]) * W.Amount;
        const double cs = share(partSumm, totalSumm, summs[i]) * W.Summ;
        const double cm = share(partMargin, totalMargin, margins[i]) * W.Margin;
        put(i, coeffAmount, Variant(ca));
        put(i, coeffSumm, Variant(cs));
        put(i, coeffMargin, Variant(cm));
        const double full = cm + ca + cs;
        put(i, fullCoeff, Variant(full));
        order[i] = {full, id.IsEmptyOrNull() ? 0 : id.ToInt64()};
        if (!step("2/3 Пересчитываем коэффициенты ABC..", 35, 35, row + 1)) return false;
    }

    // 3: running totals by FullCoeff descending, IDPRIMARY ascending on ties.
    std::vector<int> idx(order.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = int(i);
    // Indexes are sorted instead of rows, so i still leads to the right quantity, position and
    // bookmark. Rows equal in both keys keep their dataset order.
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        if (order[a].first != order[b].first) return order[a].first > order[b].first;
        return order[a].second < order[b].second;
    });
    double running = 0;
    int row = 0;
    for (int k : idx) {
        const size_t i = size_t(k);
        // The row's own coefficient is included before its group is chosen: full coefficients 50,
        // 30 and 20 give running totals 50, 80 and 100.
        running += order[i].first;
        put(i, increasing, Variant(running));
        put(i, abcNew, Variant(GetABCVAlue(quantities[i], running, C)));
        if (!step("3/3 Расставляем ABC-группы..", 70, 30, ++row)) return false;
    }
    // The answer of this last call is ignored, since all values are already written.
    if (Step) Step(QStringLiteral("Вывод.."), 100);
    return true;
}

TRational OutSummaryPlanQuantity(double Quantity)
{
    // The plan stores a quantity as numerator and denominator, so the floating value is turned
    // into a fraction first.
    return TRational::Create(Quantity, 6);
}

// Returns the number of rows inserted. An empty selection means all rows. The loop moves the
// dataset's cursor and leaves it at the end, and Step is also called for rows that are then
// skipped.
int InsertOutSummaryPlanRows(TFbDatabase* DB, TDataSet* DS, int64_t IDHeader, const QSet<qint64>& Selected,
                             const std::function<void(int Row)>& Step)
{
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, false, true);
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("insert into goods_out_plan_rows "
                            "(id_goods_out_plan_headers,id_goods,quantity_all,quantity_all_dnmr,price) values "
                            "(:id_goods_out_plan_headers,:id_goods,:quantity_all,:quantity_all_dnmr,:price)"));
    tr.StartTransaction();
    int row = 0, inserted = 0;
    for (DS->First(); !DS->Eof(); DS->Next()) {
        if (Step) Step(++row);
        if (!Selected.isEmpty() && !Selected.contains(DS->FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt()))
            continue;
        const TRational qty = OutSummaryPlanQuantity(floatOf(DS, "QUANTITY_DBL"));
        q.SetParamByName(QStringLiteral("id_goods_out_plan_headers"), Variant(qint64(IDHeader)));
        q.SetParamByName(QStringLiteral("id_goods"), DS->FieldByName(QStringLiteral("ID_GOODS"))->Value());
        q.SetParamByName(QStringLiteral("quantity_all"), Variant(qint64(qty.Numerator)));
        // A whole quantity is stored with a null denominator: 5 over 1 becomes 5 and null.
        q.SetParamByName(QStringLiteral("quantity_all_dnmr"),
                         qty.Denominator == 0 || qty.Denominator == 1 ? Variant::Null()
                                                                      : Variant(qint64(qty.Denominator)));
        TField* price = DS->FieldByName(QStringLiteral("PRICE"));
        // A missing price is stored as null, which keeps it distinct from a price of zero.
        q.SetParamByName(QStringLiteral("price"), price->IsNull() ? Variant::Null() : Variant(price->AsFloat()));
        q.ExecQuery();
        ++inserted;
    }
    // The single commit after the loop makes the inserted rows visible to others together.
    tr.Commit();
    return inserted;
}
