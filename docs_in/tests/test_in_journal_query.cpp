// The journal of incoming goods' query text built from its filters, the
// markups of a row and the statement of the barcodes fixed in invoices.
#include "core/Exceptions.h"
#include "docs_in/InJournalGoodsQuery.h"
#include "docs_in/InvoiceBarcodes.h"

#include <gtest/gtest.h>

namespace {
// Ignores its first argument and renders each field as Alias.Field as Field_Alias, comma
// separated. NUMBER_DOC under the alias ii becomes "ii.NUMBER_DOC as NUMBER_DOC_ii", so the
// expected parts of the select list can be written out by hand.
QString fakeFields(const QString&, const QStringList& Fields, const QString& Alias)
{
    QStringList out;
    for (const QString& f : Fields) out << Alias + QLatin1Char('.') + f + QStringLiteral(" as ") + f + QLatin1Char('_') + Alias;
    return out.join(QLatin1Char(','));
}
// Cuts the query down to what follows the fixed " where 1=1" line, that is the conditions and the
// sort order. The marker has to match a whole line, leading space included. If it is absent,
// indexOf gives -1 and mid(0) returns the complete query, so a comparison fails and prints every
// line.
QStringList whereLines(const TJournalSQL& Q)
{
    const int at = int(Q.Lines.indexOf(QStringLiteral(" where 1=1")));
    return Q.Lines.mid(at + 1);
}
}  // namespace

// Builds the query from a default filter and looks for parts of the select list and the joins. The
// leading commas in the parts matter, because they check that each group of fields is separated
// from the one before. The third argument is expected verbatim, directly before the line with the
// block fields.
TEST(InJournalQuery, EmptyFilterJoinsEverySourceAndSortsByName)
{
    TInJournalGoodsFilter F;
    const TJournalSQL Q = BuildInJournalGoodsSQL(F, fakeFields, QStringLiteral(",1 as goods_groups_code"));
    const QString text = Q.Text();
    for (const char* part :
         {",ii.NUMBER_DOC as NUMBER_DOC_ii", ",ii_sup.INFO_PREQ as INFO_PREQ_ii_sup",
          ",iir_sup.ID_IN_INVOICES as ID_IN_INVOICES_iir_sup", ",rp.PRICE as PRICE_rp",
          // the batch's certificate shelf life is asked for under its real name
          "cards.SHELF_LIFE_CERTIFICATE as SHELF_LIFE_CERTIFICATE_cards",
          "get_rational_norm_string(a.quantity,a.quantity_dnmr,1,0) as QUANTITY_STRING",
          ",1 as goods_groups_code\n, iir_b.isenabled as BlockIsEnabled,iir_b.regdt as block_regdt",
          "left join cards_bs cbs on cbs.id_cards=cards.id", "left join in_invoices_rows_block iir_b on a.id = iir_b.id"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    EXPECT_FALSE(text.contains(QStringLiteral("SHEL_LIFE")));
    // A default filter contributes no condition at all, so the sort line is the only one left
    // after the marker, and with no conditions there is nothing to bind.
    EXPECT_EQ(whereLines(Q), QStringList{QStringLiteral(" order by goods.name")});
    EXPECT_TRUE(Q.Params.isEmpty());
}

// Sets many filters at once and compares the whole list of lines, which pins the wording and the
// sequence together. The comparison is exact, so leading and double spaces in the expected strings
// count, and a changed space in the builder fails here.
TEST(InJournalQuery, FiltersGoInOrderWithValuesAsParameters)
{
    TInJournalGoodsFilter F;
    F.IsMarking = 1;
    F.ParentOrgsCondition = QStringLiteral("id_parent_org in (5)");
    F.IDContracts = 9;
    // The value 2 asks for the absence of the attribute: here it expects "is  null", and for
    // IsNarcotic below it expects "= 0". The value 1 asks for its presence, as IsMarking and
    // Litres show.
    F.InfoPreq = 2;
    // The quote in this name would end a string literal if the text were pasted into the
    // statement. The expected line holds only :name_org, and the parameter must carry the name
    // unchanged.
    F.NameOrg = QStringLiteral("Ромашка'; drop table goods");
    F.OrgsCondition = QStringLiteral("ii.id_orgs in (1)");  // a text wins over the tree
    F.SuppliersCondition = QStringLiteral("cards.id_orgs in (2,3)");
    F.IDConsignor = 4;
    F.IDStorage = 6;
    F.IDUser = 8;
    F.MinDate = 46000;
    // With a checked time the lower bound takes two lines: any later date, or the same date with a
    // time from 09:30 on. The time therefore narrows the first day only.
    F.MinTimeChecked = true;
    F.MinTime = QStringLiteral("09:30");
    F.MaxDate = 46007;
    // The interval time is a condition of its own on time_doc. Unlike MinTime it applies on every
    // day of the period, so 18:00 cuts off the evening of each date and not just of the last one.
    F.MaxTimeIntervalChecked = true;
    F.MaxTimeInterval = QStringLiteral("18:00");
    F.Status = 1;
    F.Kart = 77;
    F.IsNarcotic = 2;
    F.Litres = 1;
    F.DocReasonsCondition = QStringLiteral("ii.id_doc_reasons in (3)");
    F.NameProducer = QStringLiteral("Фарм");
    F.IDProducerParent = 12;
    F.GoodsGroupsCondition = QStringLiteral("goods.id in (1)");
    F.CodeSetCondition = QStringLiteral("goods.code like '1%'");
    F.Order = 3;
    const TJournalSQL Q = BuildInJournalGoodsSQL(F, fakeFields);
    const QStringList expected = {
        QStringLiteral("and (cards.ismarking =1 or exists(select id from in_invoices_marks where id_in_invoices_rows = a.id))"),
        QStringLiteral("and ii.id_storage in (select id from orgs where id_parent_org in (5))"),
        QStringLiteral("and ii.id_in_orgs_contracts=9"),
        QStringLiteral("and coalesce(ii.info_preq,ii_sup.info_preq) is  null"),
        QStringLiteral("and exists(select id from orgs where id = ii.id_orgs and name containing :name_org)"),
        QStringLiteral("and  cards.id_orgs in (2,3)"),
        QStringLiteral(" and ii.id_orgs_consignor = 4"),
        QStringLiteral(" and ii.id_storage = 6"),
        QStringLiteral(" and ii.id_db_users = 8"),
        QStringLiteral("and (ii.date_doc>:p_mindate"),
        QStringLiteral("or ii.date_doc=:p_mindate  and ii.time_doc>=:p_mintime)"),
        QStringLiteral("and ii.date_doc<=:p_maxdate"),
        QStringLiteral("and ii.time_doc<=:p_max_time_interval"),
        QStringLiteral("and ii.date_shipping is not NULL"),
        QStringLiteral("and cards.id = 77"),
        QStringLiteral("and goods.isnarcotic = 0"),
        QStringLiteral("and coalesce(goods.litres,0) <> 0"),
        QStringLiteral("and  ii.id_doc_reasons in (3)"),
        QStringLiteral("and exists(select id from producers where id = cards.id_producers and name containing :name_producer)"),
        QStringLiteral("and exists(select id from producers where id=cards.id_producers and id_parent = 12)"),
        QStringLiteral("and goods.id in (1)"),
        QStringLiteral("and goods.code like '1%'"),
        QStringLiteral(" order by ii.date_doc,ii.number_doc"),
    };
    EXPECT_EQ(whereLines(Q), expected);
    EXPECT_EQ(Q.Params.value(QStringLiteral("name_org")).ToString(), F.NameOrg);
    EXPECT_EQ(Q.Params.value(QStringLiteral("name_producer")).ToString(), F.NameProducer);
    // Only the presence of the date and time parameters is checked here, not the values they
    // carry.
    for (const char* p : {"p_mindate", "p_mintime", "p_maxdate", "p_max_time_interval"})
        EXPECT_TRUE(Q.Params.contains(QString::fromLatin1(p))) << p;
}

// Follows the first condition line through three settings. MarkingIfHasMarks is on by default, so
// goods count as marked by the card's flag or by marks stored for the row. The negative filter has
// to deny both, hence "and not exists" where the positive one uses "or exists".
TEST(InJournalQuery, MarkingFilterReadsTheIncomingRowsMarksOnlyWhenTheSettingSaysSo)
{
    TInJournalGoodsFilter F;
    F.IsMarking = 2;
    EXPECT_EQ(whereLines(BuildInJournalGoodsSQL(F, fakeFields)).first(),
              QStringLiteral("and (cards.ismarking = 0 and not exists(select id from in_invoices_marks where "
                             "id_in_invoices_rows = a.id) )"));
    // With the setting off the subquery on in_invoices_marks disappears, and the card's flag alone
    // decides for both values of the filter.
    F.MarkingIfHasMarks = false;
    EXPECT_EQ(whereLines(BuildInJournalGoodsSQL(F, fakeFields)).first(), QStringLiteral("and (cards.ismarking = 0)"));
    F.IsMarking = 1;
    EXPECT_EQ(whereLines(BuildInJournalGoodsSQL(F, fakeFields)).first(), QStringLiteral("and (cards.ismarking =1)"));
}

// Covers the branches the long test above cannot reach, because there a name or an ID takes
// precedence over the tree conditions. It also checks the sort orders 0 and 2.
TEST(InJournalQuery, TreesAndTextsOfReferenceFilters)
{
    // With neither an element nor a text the trees filter; the head producer's text is bound.
    TInJournalGoodsFilter F;
    F.OrgsCondition = QStringLiteral("ii.id_orgs in (1)");
    F.StoragesCondition = QStringLiteral("ii.id_storage in (2)");
    // The head producer is found by joining producers to itself over id_parent, so the name is
    // compared with the parent's row and not with the producer on the card.
    F.NameProducerParent = QStringLiteral("Концерн");
    F.Order = 0;
    const TJournalSQL Q = BuildInJournalGoodsSQL(F, fakeFields);
    EXPECT_EQ(whereLines(Q),
              (QStringList{QStringLiteral("and  ii.id_orgs in (1)"), QStringLiteral("and  ii.id_storage in (2)"),
                           QStringLiteral("and exists(select a.id from producers a join producers b on a.id_parent = "
                                          "b.id where a.id = cards.id_producers and b.name containing "
                                          ":name_producer_parent)"),
                           QStringLiteral(" order by goods.code")}));
    EXPECT_EQ(Q.Params.value(QStringLiteral("name_producer_parent")).ToString(), QStringLiteral("Концерн"));
    // Order 2 sorts by shelf life with "nulls last", which keeps cards without a shelf life from
    // filling the top of the list.
    F.Order = 2;
    EXPECT_EQ(BuildInJournalGoodsSQL(F, fakeFields).Lines.last(), QStringLiteral(" order by cards.shelf_life nulls last"));
}

// Runs one body over the four optional times. Each case names its check flag and its text field
// through pointers to members, so a further time field needs only another line in the table.
TEST(InJournalQuery, AnUnparsableTimeNamesWhichOne)
{
    struct Case { bool TInJournalGoodsFilter::*Check; QString TInJournalGoodsFilter::*Text; const char* Message; };
    const Case cases[] = {
        {&TInJournalGoodsFilter::MinTimeChecked, &TInJournalGoodsFilter::MinTime,
         "Указано уточняющее минимальное время в недопустимом формате"},
        {&TInJournalGoodsFilter::MaxTimeChecked, &TInJournalGoodsFilter::MaxTime,
         "Указано уточняющее максимальное время в недопустимом формате"},
        {&TInJournalGoodsFilter::MinTimeIntervalChecked, &TInJournalGoodsFilter::MinTimeInterval,
         "Указано минимальное время в почасовом интервале в недопустимом формате"},
        {&TInJournalGoodsFilter::MaxTimeIntervalChecked, &TInJournalGoodsFilter::MaxTimeInterval,
         "Указано максимальное время в почасовом интервале в недопустимом формате"},
    };
    for (const Case& c : cases) {
        // A fresh filter for each case leaves exactly one time checked, so the message can only
        // come from the field under test.
        TInJournalGoodsFilter F;
        F.MinDate = F.MaxDate = 46000;
        F.*c.Check = true;
        // Hour 25 is out of range and the minutes are still unfilled places of an input mask, so
        // the text cannot be read as a time.
        F.*c.Text = QStringLiteral("25:__");
        try {
            BuildInJournalGoodsSQL(F, fakeFields);
            // Reached only when the builder accepted the text. The failure names the message that
            // was expected, which tells the cases apart.
            ADD_FAILURE() << c.Message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
        }
    }
}

// Checks the incoming markup, which compares the card price with the producer price after VAT is
// added to it. The three cases change one input at a time on the same row, so their order matters.
TEST(InJournalQuery, MarkupOverTheProducerPrice)
{
    TTaxSummaryParams p;
    TPricingSnapshot snap;
    snap.Params = p;
    TPricingRules rules(snap);
    TJournalRowPrices R;
    R.PriceCards = Currency::FromDouble(110);
    R.PriceFirst = Currency::FromDouble(100);
    // Used as an ordinary rate, -100 would give 100 * (1 - 1) = 0 as the base. Taken as rate 0 the
    // base stays 100, and 110 over 100 gives 10 percent.
    R.NDSCards = -100;  // goods without VAT: rate 0, not a zero base
    EXPECT_DOUBLE_EQ(CalcJournalRow(R, rules).PercentIn, 10.0);
    // At 10 percent VAT the base becomes 100 * 1.1 = 110, equal to the card price, so no markup
    // remains.
    R.NDSCards = 10;
    EXPECT_DOUBLE_EQ(CalcJournalRow(R, rules).PercentIn, 0.0);
    // A zero producer price leaves nothing to divide by, and the result expected for it is 100
    // percent.
    R.PriceFirst = Currency();  // no producer price
    EXPECT_DOUBLE_EQ(CalcJournalRow(R, rules).PercentIn, 100.0);
}

// An empty prefix and a zero date must leave their conditions out of the text and bind nothing.
// With both given, the statement contains placeholders only and the prefix travels as a parameter.
TEST(InvoiceBarcodes, ThePrefixIsBoundNotPasted)
{
    const TInvoiceBarcodesSQL plain = InvoiceBarcodesSQL(QString(), 0);
    EXPECT_FALSE(plain.Text.contains(QStringLiteral("starting")));
    EXPECT_TRUE(plain.Text.endsWith(QStringLiteral(" order by c.barcode,a.date_doc desc")));
    EXPECT_TRUE(plain.Params.isEmpty());
    // A quote followed by SQL text shows the difference: pasted in, it would alter the condition,
    // while bound it is just a prefix that must come back from Params unchanged.
    const QString hostile = QStringLiteral("2' or 1=1 --");
    const TInvoiceBarcodesSQL Q = InvoiceBarcodesSQL(hostile, 46000);
    EXPECT_FALSE(Q.Text.contains(hostile));
    EXPECT_TRUE(Q.Text.contains(QStringLiteral(" and c.barcode not starting with :prefix and a.date_doc>=:p_date_doc")));
    EXPECT_EQ(Q.Params.value(QStringLiteral("prefix")).ToString(), hostile);
}
