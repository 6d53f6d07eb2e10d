// The rejected-series look-up on the demo shop: series exact or contained,
// a goods item through its synonym group, a typed name fragment, no
// criterion at all, and the one window the journals fill and search.
#include "goods/dbtests/GoodsWindowTest.h"

#include "core/ClientDataSet.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "goods/BadSeriesSearch.h"
#include "goods/gui/BatchRowActions.h"
#include "goods/gui/SearchInBadSeriesForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

class BadSeriesSearchTest : public GoodsWindowTest {
protected:
    static void SetUpTestSuite()
    {
        GoodsWindowTest::SetUpTestSuite();
        SetAccessRightCheck([](const QString&) { return true; });
    }
    static void TearDownTestSuite()
    {
        SetAccessRightCheck({});
        GoodsWindowTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        GoodsWindowTest::SetUp();
        TStatements& st = DM()->Statements();
        seria = Str(QStringLiteral("select first 1 seria from bad_series order by id"));
        ASSERT_FALSE(seria.isEmpty());
        const int64_t letter = Int(QStringLiteral("select first 1 id_bad_s_letters from bad_series order by id"));
        goodsA = Int(QStringLiteral("select id from goods where code = '0101001'"));
        goodsB = Int(QStringLiteral("select id from goods where code = '0101003'"));
        // A second series whose normalised text contains the first one, registered to goods B.
        second = Int(QStringLiteral("select max(id) + 1000 from bad_series"));
        st.ExecSQL(QStringLiteral("insert into bad_series (id, id_bad_s_letters, name, seria, serianorm, name_packer, param) "
                                  "values (?, ?, 'Кардиомагнил таб', ?, get_normalize_series(?), 'Упаковка-Юг', 'Маркировка')"),
                   {Variant(second), Variant(letter), Variant(seria + QStringLiteral("7")), Variant(seria + QStringLiteral("7"))});
        st.ExecSQL(QStringLiteral("insert into bad_series_reg (id, id_bad_series, id_goods) values "
                                  "((select coalesce(max(id), 0) + 1 from bad_series_reg), ?, ?)"),
                   {Variant(second), Variant(goodsB)});
    }
    void TearDown() override
    {
        TStatements& st = DM()->Statements();
        st.ExecSQL(QStringLiteral("delete from bad_series_reg where id_bad_series = ?"), {Variant(second)});
        st.ExecSQL(QStringLiteral("delete from bad_series where id = ?"), {Variant(second)});
        st.ExecSQL(QStringLiteral("update goods set id_group_bad_series = null where id in (?, ?)"), {Variant(goodsA), Variant(goodsB)});
        GoodsWindowTest::TearDown();
    }
    // The ids of the rows the look-up gives.
    static QList<int64_t> find(const TBadSeriesSearchFilter& F)
    {
        TClientDataSet t;
        ReadBadSeriesSearch(DM()->Statements(), BuildBadSeriesSearchSQL(F), &t);
        QList<int64_t> ids;
        for (t.First(); !t.Eof(); t.Next()) ids << t.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        return ids;
    }
    QString seria;
    int64_t goodsA = 0, goodsB = 0, second = 0;
};

TEST_F(BadSeriesSearchTest, CriteriaNarrowTheRejectedSeries)
{
    const int64_t first = Int(QStringLiteral("select first 1 id from bad_series order by id"));
    TBadSeriesSearchFilter F;
    EXPECT_EQ(find(F).size(), Int(QStringLiteral("select count(*) from bad_series a join bad_s_letters b on b.id = a.id_bad_s_letters")));
    // The series typed in lower case with separators: exact finds one, contained both.
    F.Seria = QStringLiteral(" ") + seria.toLower() + QStringLiteral(" ");
    F.SeriaEqual = true;
    EXPECT_EQ(find(F), QList<int64_t>{first});
    F.SeriaEqual = false;
    EXPECT_EQ(find(F).size(), 2);
    F = {};
    // Goods A alone has no registration; in one synonym group with B it finds B's series.
    F.IDGoods = goodsA;
    EXPECT_TRUE(find(F).isEmpty());
    DM()->Statements().ExecSQL(QStringLiteral("update goods set id_group_bad_series = 77 where id in (?, ?)"),
                               {Variant(goodsA), Variant(goodsB)});
    F.GoodsGroup = 77;
    EXPECT_EQ(find(F), QList<int64_t>{second});
    // A fragment of the rejected name or of a registered goods' name; an apostrophe is only text.
    F = {};
    F.GoodsText = QStringLiteral("кардиомаг");
    EXPECT_EQ(find(F), QList<int64_t>{second});
    F.GoodsText = Str(QStringLiteral("select name from goods where id = ") + QString::number(goodsB)).left(6);
    EXPECT_TRUE(find(F).contains(second));
    F.GoodsText = QStringLiteral("x' or 1=1 --");
    EXPECT_TRUE(find(F).isEmpty());
    // The producer registered to the series, chosen or typed; the typed one
    // also finds the producer written in the series itself.
    const int64_t producer = Int(QStringLiteral("select min(id) from producers"));
    const QString producerName = Str(QStringLiteral("select name from producers where id = ") + QString::number(producer));
    DM()->Statements().ExecSQL(QStringLiteral("update bad_series_reg set id_producers = ? where id_bad_series = ?"),
                               {Variant(producer), Variant(second)});
    F = {};
    F.IDProducer = producer;
    EXPECT_EQ(find(F), QList<int64_t>{second});
    F.IDGoods = goodsA;
    F.GoodsGroup = 77;
    EXPECT_EQ(find(F), QList<int64_t>{second});
    F = {};
    F.ProducerText = producerName.mid(1, 4);
    EXPECT_TRUE(find(F).contains(second));
    F.ProducerText = QStringLiteral("нет такого производителя");
    EXPECT_TRUE(find(F).isEmpty());
    F = {};
    F.PackerText = QStringLiteral("юг");
    F.ParamText = QStringLiteral("маркир");
    EXPECT_EQ(find(F), QList<int64_t>{second});
    F.MinDate = Date() + 1;
    EXPECT_TRUE(find(F).isEmpty());
}

TEST_F(BadSeriesSearchTest, OneWindowIsFilledAndSearchedFromTheCallersRow)
{
    ShowSearchInBadSeries(TBadSeriesSearchCall().WithGoods(goodsB));
    TSearchInBadSeriesForm* w = TSearchInBadSeriesForm::Existing();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->GetIDGoods(), goodsB);
    ASSERT_TRUE(w->IsOpened());
    EXPECT_EQ(w->Query()->RecordCount(), 1);
    Shot(w, "search_in_bad_series.png");
    // The second call reuses the window; the series narrows the rows.
    ShowSearchInBadSeries(TBadSeriesSearchCall().WithSeria(seria + QStringLiteral("7")).WithGoods(goodsB));
    EXPECT_EQ(TSearchInBadSeriesForm::Existing(), w);
    EXPECT_EQ(w->EditSeria->text(), seria + QStringLiteral("7"));
    EXPECT_EQ(w->Query()->RecordCount(), 1);
    w->CheckSeriaEqual->setChecked(true);
    EXPECT_EQ(w->Query()->RecordCount(), 1);
    w->EditSeria->setText(seria.left(seria.size() - 1));  // a cut series: no exact match
    EXPECT_TRUE(w->Find());
    EXPECT_EQ(w->Query()->RecordCount(), 0);
    w->close();
    QApplication::processEvents();
}

}  // namespace
