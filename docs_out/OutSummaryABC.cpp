#include "docs_out/OutSummaryABC.h"

#include "core/Currency.h"
#include "core/DataSet.h"
#include "db/FbClient.h"
#include "settings/MyDBIniFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// Moves back to the row the analysis started on, whatever happens.
struct TRowKeeper {
    TDataSet* DS;
    int RecNo;
    ~TRowKeeper()
    {
        if (RecNo > 0 && RecNo <= DS->RecordCount()) DS->SetRecNo(RecNo);
    }
};

}  // namespace

bool RunOutSummaryABC(TDataSet* DS, const TABCWeights& W, const TABCCoeffs& C, const TABCStep& Step)
{
    TRowKeeper keep{DS, DS->RecNo()};
    const int count = DS->RecordCount();
    auto step = [&](const char* stage, int base, int span, int row) {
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
    auto value = [](TField* f) { return f->IsNull() ? 0.0 : f->AsFloat(); };
    // A value as money: four decimals.
    auto money = [&value](TField* f) { return Currency::FromDouble(value(f)).ToDouble(); };

    // 1: the totals.
    double totalAmount = 0, totalSumm = 0, totalMargin = 0;
    int row = 0;
    for (DS->First(); !DS->Eof(); DS->Next()) {
        totalAmount += value(quantity);
        totalSumm += money(summ);
        totalMargin += money(margin);
        if (!step("1/3 Пересчитываем суммы..", 0, 35, ++row)) return false;
    }

    // 2: the shares and their weighted sum.
    std::vector<std::pair<double, qint64>> order;  // FullCoeff, IDPRIMARY
    std::vector<int> recNos;
    std::vector<double> quantities;
    order.reserve(size_t(count));
    recNos.reserve(size_t(count));
    quantities.reserve(size_t(count));
    row = 0;
    for (DS->First(); !DS->Eof(); DS->Next()) {
        const double q = value(quantity);
        DS->Edit();
        if (totalAmount != 0) partAmount->SetAsFloat(std::max(q, 0.0) / totalAmount * 100);
        if (totalSumm != 0) partSumm->SetAsFloat(std::max(money(summ), 0.0) / totalSumm * 100);
        if (totalMargin != 0) partMargin->SetAsFloat(std::max(money(margin), 0.0) / totalMargin * 100);
        const double ca = value(partAmount) * W.Amount, cs = value(partSumm) * W.Summ, cm = value(partMargin) * W.Margin;
        coeffAmount->SetAsFloat(ca);
        coeffSumm->SetAsFloat(cs);
        coeffMargin->SetAsFloat(cm);
        const double full = cm + ca + cs;
        fullCoeff->SetAsFloat(full);
        DS->Post();
        order.emplace_back(full, idPrimary->AsLargeInt());
        recNos.push_back(DS->RecNo());
        quantities.push_back(q);
        if (!step("2/3 Пересчитываем коэффициенты ABC..", 35, 35, ++row)) return false;
    }

    // 3: running totals by FullCoeff descending, IDPRIMARY ascending on ties.
    std::vector<int> idx(order.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = int(i);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        if (order[a].first != order[b].first) return order[a].first > order[b].first;
        return order[a].second < order[b].second;
    });
    double running = 0;
    row = 0;
    for (int i : idx) {
        DS->SetRecNo(recNos[size_t(i)]);
        DS->Edit();
        running += order[size_t(i)].first;
        increasing->SetAsFloat(running);
        abcNew->SetAsString(GetABCVAlue(quantities[size_t(i)], running, C));
        DS->Post();
        if (!step("3/3 Расставляем ABC-группы..", 70, 30, ++row)) return false;
    }
    if (Step) Step(QStringLiteral("Вывод.."), 100);
    return true;
}

TRational OutSummaryPlanQuantity(double Quantity)
{
    return TRational::Create(Quantity, 6);
}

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
        q.SetParamByName(QStringLiteral("quantity_all_dnmr"),
                         qty.Denominator == 0 || qty.Denominator == 1 ? Variant::Null()
                                                                      : Variant(qint64(qty.Denominator)));
        TField* price = DS->FieldByName(QStringLiteral("PRICE"));
        q.SetParamByName(QStringLiteral("price"), price->IsNull() ? Variant::Null() : Variant(price->AsFloat()));
        q.ExecQuery();
        ++inserted;
    }
    tr.Commit();
    return inserted;
}
