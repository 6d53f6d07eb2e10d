// The card index's statement, rewritten for the engine's sake, returns what
// it returned before: every row and every column, on the demo shop with a
// few hundred batches more, packed goods, zero, negative, huge and missing
// balances, reasons with and without colours and an invoice without one,
// names to look up on some rows and none on the others.
#include "goods/dbtests/GoodsWindowTest.h"

#include "datamodule/DataModule.h"
#include "db/bench/StatementRowsCompare.h"
#include "goods/CardIndexQuery.h"
#include "goods/gui/CardsForm.h"
#include "goods/gui/bench/CardIndexFormerSQL.h"

#include <QComboBox>
#include <gtest/gtest.h>

namespace {

class CardIndexPlanTest : public GoodsWindowTest {
public:
    static void SetUpTestSuite() {
        GoodsWindowTest::SetUpTestSuite();
        FillScaleData(DB(), 0.0005);  // 500 batches more, several to a goods item
        const QString rows = QStringLiteral("(select first 3 skip %1 id from in_invoices_rows order by id)");
        // packed goods: a tenth, and balances in thirds
        Exec(QStringLiteral("update in_invoices_rows set quantity = quantity * 10 + 5, quantity_dnmr = 10 where id in ") +
             rows.arg(0));
        Exec(QStringLiteral("update in_invoices_rows_reg set balance = 7, balance_dnmr = 3 where id_in_invoices_rows in ") +
             rows.arg(3));
        Exec(QStringLiteral("update in_invoices_rows_reg set balance = -2, balance_dnmr = 1 where id_in_invoices_rows in ") +
             rows.arg(6));
        Exec(QStringLiteral("update in_invoices_rows_reg set balance = 2000000001, balance_dnmr = null where "
                            "id_in_invoices_rows in ") + rows.arg(9));
        Exec(QStringLiteral("update in_invoices_rows_reg set balance = 0 where id_in_invoices_rows in ") + rows.arg(12));
        Exec(QStringLiteral("delete from in_invoices_rows_reg where id_in_invoices_rows in ") + rows.arg(15));
        Exec(QStringLiteral("update doc_reasons set in_invoices_color = 255, in_invoices_color_font = 65280 where id = "
                            "(select min(id) from doc_reasons)"));
        Exec(QStringLiteral("update in_invoices set id_doc_reasons = null where id = (select max(id) from in_invoices)"));
        // looked-up names, present on some rows and missing on the others
        Exec(QStringLiteral("update cards set id_certifiers = (select min(id) from certifiers), id_certifiers_analize = "
                            "(select max(id) from certifiers) where id in (select first 5 id from cards order by id)"));
        Exec(QStringLiteral("update in_invoices set id_orgs_consignor = (select min(id) from orgs), id_orgs_agent = "
                            "(select max(id) from orgs), id_orgs_source_of_finance = (select min(id) from orgs) where id "
                            "in (select first 3 id from in_invoices order by id)"));
    }
};

TEST_F(CardIndexPlanTest, TheStatementReturnsTheRowsOfItsFormerTextUnderEveryBalanceFilter) {
    // goods groups in categories (a column each) and assortment plans to name
    Exec(QStringLiteral("insert into goods_groups_cat (id, name) values (9201, 'Категория')"));
    Exec(QStringLiteral("insert into goods_groups (id, name, id_goods_groups_cat) values (9202, 'Группа', 9201)"));
    Exec(QStringLiteral("insert into goods_groups_ref (id_goods_groups, id_goods) select first 7 9202, id from goods "
                        "order by id"));
    Exec(QStringLiteral("insert into assort_groups (id, name) values (9203, 'План')"));
    Exec(QStringLiteral("insert into assort_groups_goods (id_assort_groups, id_goods) select first 5 9203, id from goods "
                        "order by id desc"));
    Exec(QStringLiteral("update goods_registries set abc = iif(mod(id_goods, 2) = 0, 'A', 'B') where id_goods in "
                        "(select first 9 id from goods order by id)"));
    ASSERT_GT(Int(QStringLiteral("select count(*) from in_invoices_rows where quantity_dnmr > 1")), 0);
    ASSERT_GT(Int(QStringLiteral("select count(*) from in_invoices where id_doc_reasons is null")), 0);
    struct TCase {
        const char* What;
        int FiltOstat;
        bool OnDate;
        bool Pow10;
        bool WholeShop = true;
        const char* Goods = nullptr;  // a name narrowing the batches
    };
    const TCase cases[] = {
        {"не нулевые", 1, false, false}, {"все", 0, false, false},       {"нулевые", 2, false, false},
        {"отрицательные", 3, false, false}, {"все, десятичные доли", 0, false, true},
        {"все, на дату", 0, true, false}, {"по наименованию", 0, false, false, false, "а"},
    };
    TCardsForm form;
    form.NoSave = true;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TCardIndexFilter f = form.Filter();
        f.FiltOstat = c.FiltOstat;
        f.Pow10AsDecimal = c.Pow10;
        if (c.OnDate) f.MaxDate = Now();
        if (c.Goods) f.Goods.Text = QString::fromUtf8(c.Goods);
        const TCardIndexStatement st = TCardsForm::Statement(f);
        const QString now = st.FetchText();
        // the whole shop's statement takes the goods items' columns from a table of them
        EXPECT_EQ(now.contains(QStringLiteral(") gx on gx.ID_GOODS_GX = iir.id_goods")), c.WholeShop) << qPrintable(now);
        const QString was = CardIndexFormerSQL(TCardsForm::Statement(f, false).FetchText(), c.Pow10);
        ASSERT_NE(was, now);
        const TStatementRowsCompare r = CompareStatementRows(*DB(), was, now, st.Params, QStringLiteral("ID"), true);
        EXPECT_GT(r.Rows, 0);
        EXPECT_EQ(r.Rows, r.OtherRows);
        EXPECT_EQ(r.Differences, 0) << r.Notes.join(u'\n').toStdString();
        // either reduced to its joins (as the benchmark times them) keeps its rows
        const TStatementRowsCompare j = CompareStatementRows(*DB(), CardIndexJoinsSQL(was), CardIndexJoinsSQL(now),
                                                             st.Params, QStringLiteral("ID"));
        EXPECT_EQ(j.Rows, r.Rows);
        EXPECT_EQ(j.OtherRows, r.Rows);
        EXPECT_EQ(j.Differences, 0) << j.Notes.join(u'\n').toStdString();
    }
}

TEST_F(CardIndexPlanTest, TheCardsBodiesAreNamedFromTheCertifiers) {
    const int64_t card = Int(QStringLiteral("select min(id_cards) from in_invoices_rows"));
    const int64_t cert = Int(QStringLiteral("select min(id) from certifiers"));
    const int64_t lab = Int(QStringLiteral("select max(id) from certifiers"));
    ASSERT_GT(cert, 0);
    // an organisation of the same ID names someone else
    ASSERT_NE(Str(QStringLiteral("select coalesce((select name from orgs where id = %1),'') from rdb$database").arg(cert)),
              Str(QStringLiteral("select name from certifiers where id = %1").arg(cert)));
    Exec(QStringLiteral("update cards set id_certifiers = %1, id_certifiers_analize = %2 where id = %3")
             .arg(cert)
             .arg(lab)
             .arg(card));
    TCardsForm form;
    form.NoSave = true;
    TCardIndexFilter f = form.Filter();
    f.FiltOstat = 0;
    f.Card = QString::number(card);
    const TCardIndexStatement st = TCardsForm::Statement(f);
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(st.FetchText());
    for (auto it = st.Params.cbegin(); it != st.Params.cend(); ++it) q.SetParamByName(it.key(), it.value());
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName(QStringLiteral("NAME_CERTIFIERS")).ToString(),
              Str(QStringLiteral("select name from certifiers where id = %1").arg(cert)));
    EXPECT_EQ(q.FieldByName(QStringLiteral("NAME_CERTIFIERS_ANALIZE")).ToString(),
              Str(QStringLiteral("select name from certifiers where id = %1").arg(lab)));
    q.Close();
    tr.Commit();
}

}  // namespace
