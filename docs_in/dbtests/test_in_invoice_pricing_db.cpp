// Pricing and quantity conversion of the incoming invoice on the demo shop:
// the markup run by price kind, the cap by the maximum price, marked rows
// only, goods with groups left out; fixed prices and alternative groups;
// pricing scripts; a row multiplied or divided; the division rules, their
// choice by producer and supplier and an overflowing quantity.
#include "docs_in/InInvoicePricing.h"
#include "docs_in/dbtests/InInvoiceDbFixture.h"

#include "core/MathUtils.h"
#include "core/tests/TestEvents.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using docs_in_PricingDb = InInvoiceDemoTest;

Currency Money(double v) { return Currency::FromDouble(v); }

// Sale prices by goods code.
QMap<QString, Currency> SalePrices(TInInvoiceDoc& d)
{
    QMap<QString, Currency> m;
    for (d.TaThis.First(); !d.TaThis.Eof(); d.TaThis.Next())
        m.insert(DocField(d, "CODE_GOODS")->AsString(), DocField(d, "PRICE_OUT")->AsCurrency());
    return m;
}

bool GoTo(TInInvoiceDoc& d, const char* code)
{
    return d.TaThis.Locate(QStringLiteral("CODE_GOODS"), Variant(QString::fromLatin1(code)));
}

class Pricing : public docs_in_PricingDb {
protected:
    // The first demo invoice (supplier SUP1, seven stored rows).
    std::unique_ptr<TInInvoiceDoc> Open(int number = 1)
    {
        auto d = NewDoc();
        EXPECT_TRUE(d->OpenInvoice(0, Id(QStringLiteral("select min(id) from in_invoices where number_doc = ?"), number)));
        return d;
    }
};

// 25 % over the purchase price rounded to whole roubles (never up) sets
// every sale price; the rounding choice becomes the document's.
TEST_F(Pricing, MarkupOverPurchasePriceRoundedToRoublesSetsEveryRow)
{
    auto d = Open();
    ASSERT_TRUE(GoTo(*d, "0101001"));
    EXPECT_EQ(DocField(*d, "QUANTITY_STRING")->AsString(), QStringLiteral("40"));  // shown as opened
    TNacParams p;
    p.Nacen = 25;
    p.CenaIndex = 1;
    p.Rovn = 4;  // "1р"
    p.RovnIsLiveneed = 1;  // "5к" for vital drugs
    TInInvoicePricing(*d).PriceByMarkup(p);
    EXPECT_EQ(d->ActiveRounding, 4);
    EXPECT_EQ(d->ActiveRoundingIsLiveneed, 1);
    EXPECT_TRUE(d->DocIsChanged);
    const QMap<QString, Currency> m = SalePrices(*d);
    ASSERT_EQ(m.size(), 7);
    // Vital drugs: 18.50 x 1.25 = 23.125, 12.30 -> 15.375; others: 265.00 -> 331.25, 45.20 -> 56.50
    EXPECT_EQ(m.value(QStringLiteral("0101001")), Money(23.10));
    EXPECT_EQ(m.value(QStringLiteral("0101004")), Money(56.50));
    EXPECT_EQ(m.value(QStringLiteral("0101002")), Money(15.35));
    EXPECT_EQ(m.value(QStringLiteral("0201001")), Money(331));
    EXPECT_EQ(m.value(QStringLiteral("0102001")), Money(137.50));
    // The sums follow the price.
    ASSERT_TRUE(GoTo(*d, "0201001"));
    EXPECT_EQ(DocField(*d, "SUMMARY_OUT")->AsCurrency(), Money(331 * 12));
}

// The price kinds, the zero-markup batch price, the cap never rounded up,
// marked rows only, and goods with groups skipped.
TEST_F(Pricing, KindsCapsMarkedRowsAndGroupModes)
{
    {
        // Kind 1 with no markup: the batch price exactly, however it rounds.
        auto d = Open();
        TNacParams p;
        p.Nacen = 0;
        p.CenaIndex = 1;
        p.Rovn = p.RovnIsLiveneed = 4;
        TInInvoicePricing(*d).PriceByMarkup(p);
        EXPECT_EQ(SalePrices(*d).value(QStringLiteral("0101002")), Money(12.30));
    }
    {
        // Kind 0: the purchase price, rounded up to 10 kopecks.
        auto d = Open();
        TNacParams p;
        p.Nacen = 10;
        p.CenaIndex = 0;
        p.Rovn = p.RovnIsLiveneed = 2;  // "10к"
        p.RovnUp = p.RovnUpIsLiveneed = true;
        TInInvoicePricing(*d).PriceByMarkup(p);
        EXPECT_EQ(SalePrices(*d).value(QStringLiteral("0101001")), Money(20.40));  // 20.35 up
    }
    {
        // Above the maximum retail price: the maximum rounded down although the mode rounds up.
        auto d = Open();
        ASSERT_TRUE(GoTo(*d, "0101001"));
        d->TaThis.Edit();
        DocField(*d, "MAXPRICE_OUT")->SetAsCurrency(Money(23.77));
        d->TaThis.Post();
        TNacParams p;
        p.Nacen = 50;
        p.CenaIndex = 1;
        p.Rovn = p.RovnIsLiveneed = 2;
        p.RovnUp = p.RovnUpIsLiveneed = true;
        p.CheckMaxCena = true;
        TInInvoicePricing(*d).PriceByMarkup(p);
        EXPECT_EQ(SalePrices(*d).value(QStringLiteral("0101001")), Money(23.70));
        EXPECT_EQ(SalePrices(*d).value(QStringLiteral("0101002")), Money(18.50));  // 18.45 up, no cap
    }
    {
        // Two marked rows: only they change.
        auto d = Open();
        const QMap<QString, Currency> before = SalePrices(*d);
        TInInvoicePricing run(*d);
        for (const char* c : {"0101001", "0101004"}) {
            ASSERT_TRUE(GoTo(*d, c));
            run.Rows.insert(DocField(*d, "IDPRIMARY")->AsLargeInt());
        }
        TNacParams p;
        p.Nacen = 100;
        p.CenaIndex = 1;
        run.PriceByMarkup(p);
        const QMap<QString, Currency> after = SalePrices(*d);
        int changed = 0;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (after.value(it.key()) != it.value()) ++changed;
        EXPECT_EQ(changed, 2);
        EXPECT_EQ(after.value(QStringLiteral("0101001")), Money(37));
    }
    {
        // Group mode "Пропустить": the goods linked to a group keep their price
        // (the demo links every sixth goods to the season group).
        auto d = Open();
        const QMap<QString, Currency> before = SalePrices(*d);
        TNacParams p;
        p.Nacen = 100;
        p.CenaIndex = 1;
        p.ForNotBlankAltGr = 1;
        TInInvoicePricing(*d).PriceByMarkup(p);
        const QMap<QString, Currency> after = SalePrices(*d);
        EXPECT_EQ(after.value(QStringLiteral("0102001")), before.value(QStringLiteral("0102001")));
        EXPECT_EQ(after.value(QStringLiteral("0201001")), before.value(QStringLiteral("0201001")));
        EXPECT_EQ(after.value(QStringLiteral("0101001")), Money(37));
    }
    {
        // Zero-price rows only.
        auto d = Open();
        ASSERT_TRUE(GoTo(*d, "0101002"));
        d->TaThis.Edit();
        DocField(*d, "PRICE_OUT")->SetAsCurrency(Currency());
        d->TaThis.Post();
        TNacParams p;
        p.Nacen = 100;
        p.CenaIndex = 1;
        p.ForNullCens = true;
        TInInvoicePricing(*d).PriceByMarkup(p);
        EXPECT_EQ(SalePrices(*d).value(QStringLiteral("0101002")), Money(24.60));
        EXPECT_EQ(SalePrices(*d).value(QStringLiteral("0101001")), Money(27.90));
    }
}

// Fixed prices and alternative groups: a fixed price first, else the markup
// of the goods' group by storage and price band, capped by the maximum
// price; the flag the save's pricing control reads is set, and cleared by
// opening again.
TEST_F(Pricing, AltGroupsUseFixedPricesAndGroupMarkupsAndSetTheFlag)
{
    const int64_t analgesics = Id(QStringLiteral("select id from goods_groups where code = '0101'"));
    for (const char* c : {"0101001", "0101004", "0101003"})
        Value(QStringLiteral("insert into goods_groups_ref (id_goods, id_goods_groups) values (%1, %2)")
                  .arg(Goods(c))
                  .arg(analgesics));
    Value(QStringLiteral("insert into goods_fixed_prices (id_goods, fixedprice) values (%1, 21.50)").arg(Goods("0101002")));
    auto d = Open();
    EXPECT_FALSE(d->NacAltGrChecked);
    ASSERT_TRUE(GoTo(*d, "0101003"));  // Aspirin, 98.00: 30 % would be 127.40
    d->TaThis.Edit();
    DocField(*d, "MAXPRICE_OUT")->SetAsCurrency(Money(120));
    d->TaThis.Post();
    TInInvoicePricing(*d).PriceByAltGroups(0);
    EXPECT_TRUE(d->NacAltGrChecked);
    const QMap<QString, Currency> m = SalePrices(*d);
    // The analgesics on ST1: 30 % up to 100 roubles.
    EXPECT_EQ(m.value(QStringLiteral("0101001")), Money(24.05));
    EXPECT_EQ(m.value(QStringLiteral("0101004")), Money(58.76));
    EXPECT_EQ(m.value(QStringLiteral("0101003")), Money(120));
    EXPECT_EQ(m.value(QStringLiteral("0101002")), Money(21.50));
    EXPECT_EQ(m.value(QStringLiteral("0201001")), Money(359));  // no group, no fixed price: as it was
    ASSERT_TRUE(d->OpenInvoice(0, d->FActiveID));
    EXPECT_FALSE(d->NacAltGrChecked);
    Value(QStringLiteral("delete from goods_groups_ref where id_goods_groups = ?"), Variant(analgesics));
    Value(QStringLiteral("delete from goods_fixed_prices"));
}

// A pricing script gets the rows and the settings; one that does not
// compile reports the runner's error and changes nothing.
TEST_F(Pricing, ScriptPricesTheRowsAndABrokenOneChangesNothing)
{
    QTemporaryDir dir;
    auto write = [&dir](const char* name, const char* text) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return f.fileName();
    };
    const QString good = write("double.pas",
                               "begin\n"
                               "  if IsOutput then exit;\n"
                               "  Dataset.First;\n"
                               "  while not Dataset.Eof do begin\n"
                               "    Dataset.Edit;\n"
                               "    Dataset.FieldByName('PRICE_OUT').AsFloat := Dataset.FieldByName('PRICE').AsFloat * 2;\n"
                               "    Dataset.Post;\n"
                               "    Dataset.Next;\n"
                               "  end;\n"
                               "end.\n");
    const QString bad = write("broken.pas", "begin\n  Dataset.First(\nend.\n");
    auto d = Open();
    const QMap<QString, Currency> before = SalePrices(*d);
    QString error;
    EXPECT_FALSE(TInInvoicePricing(*d).PriceByScript(bad, QStringLiteral("broken"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(SalePrices(*d), before);
    ASSERT_TRUE(TInInvoicePricing(*d).PriceByScript(good, QStringLiteral("double"), error))
        << error.toStdString();
    EXPECT_EQ(SalePrices(*d).value(QStringLiteral("0101001")), Money(37));
    ASSERT_TRUE(GoTo(*d, "0101001"));
    EXPECT_EQ(DocField(*d, "SUMMARY_OUT")->AsCurrency(), Money(37 * 40));
}

// The script sees the producer-price formula the pricing page saves.
TEST_F(Pricing, ScriptGetsTheSavedProducerPriceFormula)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("formula.pas")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("begin\n"
            "  Dataset.First;\n"
            "  Dataset.Edit;\n"
            "  Dataset.FieldByName('PRICE_OUT').AsFloat := StrToInt(FirstPercentFormula) + 100;\n"
            "  Dataset.Post;\n"
            "end.\n");
    f.close();
    auto d = Open();
    ASSERT_TRUE(d->Ini());
    d->Ini()->SetFirstPercentFormula(3);
    QString error;
    const bool ran = TInInvoicePricing(*d).PriceByScript(f.fileName(), QStringLiteral("formula"), error);
    d->Ini()->SetFirstPercentFormula(0);
    ASSERT_TRUE(ran) << error.toStdString();
    d->TaThis.First();
    EXPECT_EQ(DocField(*d, "PRICE_OUT")->AsCurrency(), Money(103));
}

// "Деление/умножение количества" on one row.
TEST_F(Pricing, RowMultipliedOrDividedByHand)
{
    auto d = Open();
    ASSERT_TRUE(GoTo(*d, "0101001"));
    d->TaThis.Edit();
    DocField(*d, "QUANTITY")->SetAsLargeInt(2);
    DocField(*d, "PRICE")->SetAsCurrency(Money(123.45));
    d->PostRow();
    TInInvoicePricing run(*d);
    run.DivideAmount(0, 10, 0);
    EXPECT_EQ(DocField(*d, "QUANTITY")->AsLargeInt(), 20);
    EXPECT_EQ(DocField(*d, "PRICE")->AsCurrency(), Money(12.345));
    EXPECT_EQ(DocField(*d, "PRICE_OUT")->AsCurrency(), Money(2.79));
    EXPECT_EQ(d->GetGoodsQuantity(DocField(*d, "ID_GOODS")->AsLargeInt()), TRational(20));

    // 1 divided by 3 stays a third.
    d->TaThis.Edit();
    DocField(*d, "QUANTITY")->SetAsLargeInt(1);
    d->PostRow();
    run.DivideAmount(1, 3, 0);
    EXPECT_EQ(DocField(*d, "QUANTITY")->AsLargeInt(), 1);
    EXPECT_EQ(DocField(*d, "QUANTITY_DNMR")->AsInteger(), 3);
    EXPECT_EQ(DocField(*d, "PRICE")->AsCurrency(), Money(37.035));

    // No quantity: the prices still convert.
    d->TaThis.Edit();
    DocField(*d, "QUANTITY")->SetAsLargeInt(0);
    DocField(*d, "QUANTITY_DNMR")->SetAsInteger(1);
    d->PostRow();
    run.DivideAmount(0, 2, 0);
    EXPECT_EQ(DocField(*d, "QUANTITY")->AsLargeInt(), 0);
    EXPECT_EQ(DocField(*d, "PRICE")->AsCurrency(), Money(18.5175));

    // A number below 1 is refused and nothing changes.
    EXPECT_THROW(run.DivideAmount(0, 0, 0), Exception);
    EXPECT_EQ(DocField(*d, "PRICE")->AsCurrency(), Money(18.5175));
    EXPECT_EQ(d->TaThis.State(), dsBrowse);

    // Other goods in the row's place keep its prices.
    run.DivideAmount(0, 1, Goods("0103001"));
    EXPECT_EQ(DocField(*d, "CODE_GOODS")->AsString(), QStringLiteral("0103001"));
    EXPECT_EQ(DocField(*d, "PRICE")->AsCurrency(), Money(18.5175));
}

// Quantities multiplied and divided by hand agree with Python's fractions.
TEST_F(Pricing, DividedQuantitiesMatchPythonFractions)
{
    struct Case {
        int64_t Num;
        int32_t Dnmr;
        int Action, N;
    };
    const Case cases[] = {{1, 1, 1, 3}, {7, 3, 1, 4}, {5, 1, 0, 3}, {1, 3, 0, 6}, {22, 7, 1, 5}, {999999, 1000, 0, 7}};
    QString expr;
    for (const Case& c : cases)
        expr += QStringLiteral("q=F(%1,%2)%3%4; print(q.numerator, q.denominator)\n")
                    .arg(c.Num)
                    .arg(c.Dnmr)
                    .arg(c.Action == 0 ? QStringLiteral("*") : QStringLiteral("/"))
                    .arg(c.N);
    TTestProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("from fractions import Fraction as F\n") + expr});
    ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
    const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), int(std::size(cases)));
    auto d = Open();
    TInInvoicePricing run(*d);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(GoTo(*d, "0101002"));
        d->TaThis.Edit();
        DocField(*d, "QUANTITY")->SetAsLargeInt(c.Num);
        DocField(*d, "QUANTITY_DNMR")->SetAsInteger(c.Dnmr);
        d->PostRow();
        run.DivideAmount(c.Action, c.N, 0);
        const QStringList nd = lines[int(i)].split(QLatin1Char(' '));
        EXPECT_EQ(TRational(DocField(*d, "QUANTITY")->AsLargeInt(), int32_t(DocField(*d, "QUANTITY_DNMR")->AsInteger())),
                  TRational(nd[0].toLongLong(), int32_t(nd[1].toInt())))
            << c.Num << "/" << c.Dnmr << (c.Action ? " / " : " * ") << c.N;
        EXPECT_EQ(d->GetGoodsQuantity(DocField(*d, "ID_GOODS")->AsLargeInt()),
                  TRational(nd[0].toLongLong(), int32_t(nd[1].toInt())));
    }
}

// "Делитель тов." with the demo rule: the bandage box of the third supplier
// becomes ten pieces, its prices a tenth; a second run divides again.
TEST_F(Pricing, DivisionRulesTurnBoxesIntoPieces)
{
    auto d = Open(3);
    ASSERT_EQ(d->Header.IDOrgs, Id(QStringLiteral("select id from orgs where code = 'SUP3'")));
    EXPECT_EQ(TInInvoicePricing(*d).DivideByRules(), 1);
    ASSERT_TRUE(GoTo(*d, "0301001"));
    EXPECT_EQ(DocField(*d, "QUANTITY")->AsLargeInt(), 500);
    EXPECT_EQ(DocField(*d, "PRICE")->AsCurrency(), Money(2.20));
    EXPECT_EQ(DocField(*d, "PRICE_OUT")->AsCurrency(), Money(3.30));
    EXPECT_NE(DocField(*d, "ID_GOODS_DIVIDE")->AsLargeInt(), 0);
    EXPECT_EQ(d->GetGoodsQuantity(DocField(*d, "ID_GOODS")->AsLargeInt()), TRational(500));
    EXPECT_EQ(TInInvoicePricing(*d).DivideByRules(), 1);
    ASSERT_TRUE(GoTo(*d, "0301001"));
    EXPECT_EQ(DocField(*d, "PRICE")->AsCurrency(), Money(0.22));

    // A quantity whose numerator would overflow is an error; the row stays.
    d->TaThis.Edit();
    DocField(*d, "QUANTITY")->SetAsLargeInt(INT64_MAX / 5);
    DocField(*d, "QUANTITY_DNMR")->SetAsInteger(1000000000);
    d->PostRow();
    EXPECT_THROW(TInInvoicePricing(*d).DivideByRules(), EIntOverflow);
    ASSERT_TRUE(GoTo(*d, "0301001"));
    EXPECT_EQ(DocField(*d, "QUANTITY")->AsLargeInt(), INT64_MAX / 5);
    EXPECT_EQ(DocField(*d, "PRICE")->AsCurrency(), Money(0.22));
}

// The most specific rule wins: producer and supplier, producer, supplier, the goods alone.
TEST_F(Pricing, DivideRuleChoiceByProducerAndSupplier)
{
    const int64_t g = Goods("0101004");
    const int64_t p = Id(QStringLiteral("select id from producers where code = 'PHS'"));
    const int64_t p2 = Id(QStringLiteral("select id from producers where code = 'BAY'"));
    const int64_t s = Id(QStringLiteral("select id from orgs where code = 'SUP1'"));
    const int64_t s2 = Id(QStringLiteral("select id from orgs where code = 'SUP2'"));
    auto add = [&](int64_t prod, int64_t org, int n) {
        return Id(QStringLiteral("insert into goods_divide (id_goods, id_producers, id_orgs, qnt_multiple) values "
                                 "(%1, %2, %3, %4) returning id")
                      .arg(g)
                      .arg(prod ? QString::number(prod) : QStringLiteral("null"))
                      .arg(org ? QString::number(org) : QStringLiteral("null"))
                      .arg(n));
    };
    const int64_t any = add(0, 0, 2), byProducer = add(p, 0, 3), bySupplier = add(0, s, 4), both = add(p, s, 5);
    struct Case {
        int64_t Producer, Org, Rule;
    };
    for (const Case& c : {Case{p, s, both}, Case{p, 0, byProducer}, Case{0, s, bySupplier}, Case{0, 0, any},
                          Case{p2, s, bySupplier}, Case{p2, s2, any}, Case{p, s2, byProducer}}) {
        const TGoodsDivideRule r = GetGoodsDivideRule(DB(), g, c.Producer, c.Org);
        EXPECT_EQ(r.ID, c.Rule) << c.Producer << " " << c.Org;
    }
    EXPECT_EQ(GetGoodsDivideRule(DB(), g, p, s).QntMultiple, 5);
    EXPECT_EQ(GetGoodsDivideRule(DB(), Goods("0101005"), p, s).ID, 0);
    Value(QStringLiteral("delete from goods_divide where id_goods = ?"), Variant(g));
}

}  // namespace
