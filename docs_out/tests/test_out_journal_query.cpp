// The sales journal's query text built from its filters, and the markups of
// one row.
#include "core/Exceptions.h"
#include "docs_out/OutJournalGoodsQuery.h"

#include <gtest/gtest.h>

namespace {
// Stands in for the real field lists: of each source it returns the first field only, so DATE_DOC
// under alias oi becomes "oi.DATE_DOC as DATE_DOC_oi". The list must not be empty, because first()
// needs an element.
QString fakeFields(const QString& Source, const QStringList& Fields, const QString& Alias)
{
    return Alias + QStringLiteral(".") + Fields.first() + QStringLiteral(" as ") + Fields.first() + QLatin1Char('_') + Alias;
}
QStringList whereLines(const TOutJournalGoodsSQL& Q)
{
    // The marker has to match a whole line, leading space included. Were it not found, -1 + 1 = 0
    // would return the entire query, and the comparisons of complete lists would fail visibly.
    const int at = int(Q.Lines.indexOf(QStringLiteral(" where 1=1")));
    return Q.Lines.mid(at + 1);
}
}  // namespace

TEST(OutJournalQuery, EmptyFilterJoinsEverySourceAndSortsByName)
{
    TOutJournalGoodsFilter F;
    const TOutJournalGoodsSQL Q = BuildOutJournalGoodsSQL(F, fakeFields);
    const QString text = Q.Text();
    // The first fragments come from fakeFields and show that each source is asked for under its
    // own alias. The joins must be there without a filter too, since the selected columns and the
    // sort clauses rely on them.
    for (const char* part : {",oi.DATE_DOC as DATE_DOC_oi", ",ii_sup.NUMBER_DOC as NUMBER_DOC_ii_sup",
                             ",iir_sup.ID_IN_INVOICES as ID_IN_INVOICES_iir_sup", ",rp.PRICE as PRICE_rp",
                             "get_rational_norm_string(a.quantity,a.quantity_dnmr,1,0) as QUANTITY_STRING",
                             "left join cards_bs cbs on cbs.id_cards = cards.id", "left join producers p on p.id = cards.id_producers"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    // With nothing filtered, only the sort line follows the marker, and no parameter may be left
    // over.
    EXPECT_EQ(whereLines(Q), QStringList{QStringLiteral("order by goods.name,a.id")});
    EXPECT_TRUE(Q.Params.isEmpty());
}

TEST(OutJournalQuery, FiltersGoInOrderWithValuesAsParameters)
{
    TOutJournalGoodsFilter F;
    // The spaces are trimmed before the rate is bound, so the parameter holds "10".
    F.NDS = QStringLiteral(" 10 ");
    F.IDOrg = 7;
    // The quote and the SQL words in the name must reach the parameter unchanged, while the
    // statement refers to it by name only.
    F.NameConsignee = QStringLiteral("Ромашка'; drop table goods");
    F.NameStorage = QStringLiteral("Аптека");
    F.StoragesCondition = QStringLiteral("oi.id_storage in (1,2)");  // a storage text wins over the tree
    // Dates are day numbers and a time is a fraction of a day, so both can be bound as doubles.
    F.MinDate = 46000;
    // The time text counts only together with this flag.
    F.MinTimeChecked = true;
    F.MinTime = QStringLiteral("09:30");
    F.MaxDate = 46007;
    // Status, IsLiveneed and DivNum are choices, not values to compare with. Status 2, for
    // instance, becomes "date_shipping is NULL", and DivNum 2 asks for a denominator that is not
    // null.
    F.Status = 2;
    F.IsLiveneed = 1;
    F.DivNum = 2;
    F.DocReasonsCondition = QStringLiteral("oi.id_doc_reasons in (3)");
    F.NameProducerParent = QStringLiteral("Концерн");
    F.Order = 6;
    const TOutJournalGoodsSQL Q = BuildOutJournalGoodsSQL(F, fakeFields);
    // The start date and its time form one bracket spread over two lines: later days pass whole,
    // the first day only from the given time. Neither line may be moved or dropped alone, or the
    // brackets no longer match.
    const QStringList expected = {
        QStringLiteral("and a.nds = :NDS"),
        QStringLiteral(" and oi.id_orgs = 7"),
        QStringLiteral("and exists(select id from orgs where id = oi.id_orgs_consignee and name containing :name_consignee)"),
        QStringLiteral("and exists(select id from orgs where id = oi.id_storage and name containing :name_storage)"),
        QStringLiteral("and (oi.date_doc>:p_mindate"),
        QStringLiteral("or oi.date_doc=:p_mindate  and oi.time_doc>=:p_mintime)"),
        QStringLiteral("and oi.date_doc<=:p_maxdate"),
        QStringLiteral("and oi.date_shipping is NULL"),
        QStringLiteral("and goods.isliveneed = 1"),
        QStringLiteral("and goods.dnmr is not null"),
        QStringLiteral("and  oi.id_doc_reasons in (3)"),
        QStringLiteral("and exists(select a.id from producers a join producers b on a.id_parent = b.id where a.id = "
                       "cards.id_producers and b.name containing :name_producer_parent)"),
        QStringLiteral("order by oi.date_doc desc,oi.time_doc desc,a.id desc"),
    };
    // Comparing the complete list also fixes the order and fails on an extra condition, such as
    // the storage tree that the storage text has to suppress.
    EXPECT_EQ(whereLines(Q), expected);
    EXPECT_EQ(Q.Params.value(QStringLiteral("NDS")).ToString(), QStringLiteral("10"));
    EXPECT_EQ(Q.Params.value(QStringLiteral("name_consignee")).ToString(), F.NameConsignee);
    // 09:30 is 9 * 60 + 30 = 570 minutes, and 570 / 1440 of a day is about 0.3958.
    EXPECT_DOUBLE_EQ(Q.Params.value(QStringLiteral("p_mintime")).ToDouble(), (9 * 60 + 30) / 1440.0);
    EXPECT_DOUBLE_EQ(Q.Params.value(QStringLiteral("p_maxdate")).ToDouble(), 46007);
}

TEST(OutJournalQuery, StorageTreeAppliesOnlyWithoutAnElementOrText)
{
    // Together with the test above this gives the precedence: the tree is used only when neither
    // an id nor a text is set, as joining them with "and" could leave no rows.
    TOutJournalGoodsFilter F;
    F.StoragesCondition = QStringLiteral("oi.id_storage in (1,2)");
    EXPECT_TRUE(whereLines(BuildOutJournalGoodsSQL(F, fakeFields)).contains(QStringLiteral("and  oi.id_storage in (1,2)")));
    F.IDStorage = 5;
    const QStringList w = whereLines(BuildOutJournalGoodsSQL(F, fakeFields));
    EXPECT_TRUE(w.contains(QStringLiteral(" and oi.id_storage = 5")));
    EXPECT_FALSE(w.contains(QStringLiteral("and  oi.id_storage in (1,2)")));
}

TEST(OutJournalQuery, AnUnparsableTimeNamesWhichOne)
{
    // Pointers to members let one loop switch on each of the four time edits in turn and expect
    // the message that belongs to it.
    struct Case { bool TOutJournalGoodsFilter::*Check; QString TOutJournalGoodsFilter::*Text; const char* Message; };
    const Case cases[] = {
        {&TOutJournalGoodsFilter::MinTimeChecked, &TOutJournalGoodsFilter::MinTime,
         "Указано уточняющее минимальное время в недопустимом формате"},
        {&TOutJournalGoodsFilter::MaxTimeChecked, &TOutJournalGoodsFilter::MaxTime,
         "Указано уточняющее максимальное время в недопустимом формате"},
        {&TOutJournalGoodsFilter::MinTimeIntervalChecked, &TOutJournalGoodsFilter::MinTimeInterval,
         "Указано минимальное время в почасовом интервале в недопустимом формате"},
        {&TOutJournalGoodsFilter::MaxTimeIntervalChecked, &TOutJournalGoodsFilter::MaxTimeInterval,
         "Указано максимальное время в почасовом интервале в недопустимом формате"},
    };
    for (const Case& c : cases) {
        TOutJournalGoodsFilter F;
        // Both dates are set because the refining times are attached to a day bound.
        F.MinDate = F.MaxDate = 46000;
        F.*c.Check = true;
        // Hour 25 is out of range and the minutes are still mask characters, so the text can't be
        // read as a time.
        F.*c.Text = QStringLiteral("25:__");
        try {
            BuildOutJournalGoodsSQL(F, fakeFields);
            ADD_FAILURE() << c.Message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
        }
        // An unchecked edit is not read at all.
        F.*c.Check = false;
        EXPECT_NO_THROW(BuildOutJournalGoodsSQL(F, fakeFields));
    }
}

TEST(OutJournalQuery, EverySortItemHasItsClause)
{
    // The index is the value of Order, so the clauses must keep the sequence of the sort items.
    // Each clause ends in a.id, which gives rows with equal keys a fixed order.
    const char* clauses[] = {"order by goods.code,a.id", "order by goods.name,a.id",
                             "order by cards.shelf_life nulls last,a.id", "order by oi.date_doc,oi.number_doc,a.id",
                             "order by p.name,a.id", "order by oi.date_doc,oi.time_doc,a.id",
                             "order by oi.date_doc desc,oi.time_doc desc,a.id desc", "order by a.id",
                             "order by a.id desc"};
    // Stops the test when a sort item is added or removed without its clause, before the loop runs
    // over the nine positions.
    ASSERT_EQ(OutJournalGoodsOrderItems().size(), 9);
    for (int i = 0; i < 9; ++i) {
        TOutJournalGoodsFilter F;
        F.Order = i;
        EXPECT_EQ(BuildOutJournalGoodsSQL(F, fakeFields).Lines.last(), QString::fromLatin1(clauses[i]));
    }
}

TEST(OutJournalQuery, ScanResultAlwaysEndsWithTheLinkCounts)
{
    TBadSeriesScanResult R;
    // Counts are matched with the names by position. The six zeros give no line, so the text
    // starts with the seventh name.
    R.KindCounts = {0, 0, 0, 0, 0, 0, 1, 2};
    R.Added = 1;
    EXPECT_EQ(R.Text({"k1", "k2", "k3", "k4", "k5", "k6", "Штрихкод и серия", "Все серии"}),
              QStringLiteral("Штрихкод и серия, Всего : 1 позиций.\r\nВсе серии, Всего : 2 позиций.\r\n"
                             "Добавлено: 1, Изменено: 0 Удалено: 0"));
    // With no counts at all the last line is still written, with zeros, and an empty list of names
    // must not be read beyond its end.
    EXPECT_EQ(TBadSeriesScanResult().Text({}), QStringLiteral("Добавлено: 0, Изменено: 0 Удалено: 0"));
}

TEST(OutJournalQuery, MarkupsOfARow)
{
    TTaxSummaryParams p;  // no vital-goods bands: the plain formulas
    TPricingSnapshot snap;
    snap.Params = p;
    TPricingRules rules(snap);
    // The three markups share prices but have different bases: PercentIn compares the card price
    // with the first price plus VAT, PercentRegistry the sale price with PriceRP, Percent the sale
    // price with the card price. Only the first of them applies the VAT rate.
    TJournalRowPrices R;
    R.PriceFirst = Currency::FromDouble(100);
    R.PriceCards = Currency::FromDouble(121);
    R.PriceOut = Currency::FromDouble(150);
    R.PriceRP = Currency::FromDouble(120);
    R.NDSCards = 10;
    R.NDSOut = 10;
    R.MaxPercentGoods = 25;
    const TJournalRowCalc C = CalcJournalRow(R, rules);
    // Values recomputed by hand (decimal): 121 / (100 * 1.10) - 1 = 10.00 %;
    // 150 / 120 - 1 = 25.0 %; 150 / 121 - 1 = 23.966...% shown to two decimals.
    EXPECT_DOUBLE_EQ(C.PercentIn, 10.0);
    EXPECT_DOUBLE_EQ(C.PercentRegistry, 25.0);
    // This one is rounded to two decimals, 23.966... becoming 23.97, so the comparison relies on
    // the rounding being done inside CalcJournalRow.
    EXPECT_DOUBLE_EQ(C.Percent, 23.97);
    EXPECT_DOUBLE_EQ(C.MaxPercent, 25);  // no band: the goods' own maximum
}
