// Batch records and balance registers on the demo shop: quantity texts
// without the decimal form, balances before the first movement, the
// restricted sums with each pattern, the card log, and two attachments
// applying the balance queue at the same time.
#include "core/Rational.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "goods/dbtests/GoodsTestApp.h"

#include <QSet>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Checks batch balances, quantity texts, the card log and the balance queue by running SQL on the
// demo shop and comparing results with figures worked out separately. Statements go through Rows,
// which commits its own transaction, so a change made by one call is visible to the next and to
// other attachments. One, Ratio and AnalginRow are built on it or shape its rows. The suite shares
// one database, so a test that changes invoices or cards puts their values back before it ends.
class BatchRecordsTest : public GoodsDemoTest {

protected:
    // Serves updates as well as selects. Parameters are bound by position from 0, so their order
    // must follow the question marks in the text. All rows are copied out before the commit, so
    // the result outlives the query and its transaction.
    static std::vector<std::vector<Variant>> Rows(TFbDatabase* db, const QString& sql, const QList<Variant>& params = {})
    {
        TFbTransaction tr(nullptr, db);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(sql);
        for (int i = 0; i < params.size(); ++i)
            q.SetParam(i, params[i]);
        q.ExecQuery();
        std::vector<std::vector<Variant>> out;
        // A statement that opens no cursor, such as an update, skips the loop and gives an empty
        // result.
        while (q.Open() && !q.Eof()) {
            out.push_back(q.RowValues());
            q.Next();
        }
        tr.Commit();
        return out;
    }
    // First column of the first row. No row and a null cell both come back as Null, so a caller
    // cannot tell them apart.
    static Variant One(const QString& sql, const QList<Variant>& params = {})
    {
        const auto r = Rows(DB(), sql, params);
        return r.empty() ? Variant::Null() : r[0][0];
    }
    // Needs at least two columns, the balance and its denominator. The denominator is written out,
    // so a missing one shows as "0/null" and is not mistaken for "0/1".
    static QString Ratio(const std::vector<Variant>& r)
    {
        return r[0].ToString() + u'/' + (r[1].IsNull() ? QStringLiteral("null") : r[1].ToString());
    }
    // The lowest batch id of one demo goods item, so every test using it works on the same batch.
    static int64_t AnalginRow()
    {
        return One(QStringLiteral("select min(r.id) from in_invoices_rows r join goods g on g.id = r.id_goods "
                                  "where g.code = '0101001'"))
            .ToInt64();
    }
};
}  // namespace

TEST_F(BatchRecordsTest, QuantityTextsWithoutTheDecimalForm)
{
    // The fields go to the function in this order. 15 over 10 is 1 whole with 5 left, and the rest
    // is not reduced: "1 (5/10)", or "1.5" with pow10 set. For -15 the sign stands once, before
    // the whole part. zeroEmpty turns a zero into an empty text, and a denominator of 0 or -2 is
    // expected to count as 1.
    const struct {
        int64_t n;
        int d;
        int zeroEmpty, pow10;
        const char* text;
    } cases[] = {
        {15, 10, 1, 0, "1 (5/10)"}, {15, 10, 1, 1, "1.5"},    {123, 10000, 1, 0, "123/10000"}, {123, 10000, 1, 1, "0.0123"},
        {-15, 10, 1, 0, "-1 (5/10)"}, {5, 3, 1, 0, "1 (2/3)"}, {0, 5, 1, 0, ""},               {0, 5, 0, 0, "0"},
        {20, 10, 1, 0, "2"},        {7, 0, 1, 0, "7"},         {7, -2, 1, 0, "7"},
    };
    for (const auto& c : cases) {
        // All cases share one assertion, so the expected text is attached to a failure to show
        // which case it was.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(One(QStringLiteral("select get_rational_norm_string(cast(? as bigint), ?, ?, ?) from rdb$database"),
                      {Variant(c.n), Variant(c.d), Variant(c.zeroEmpty), Variant(c.pow10)})
                      .ToString(),
                  QString::fromLatin1(c.text));
    }
}

TEST_F(BatchRecordsTest, BalancesBeforeTheFirstMovementAndRestrictedSums)
{
    const int64_t row = AnalginRow();
    const auto first = One(QStringLiteral("select min(date_doc) from in_invoices_rows_reghist where id_in_invoices_rows = ?"),
                           {Variant(row)});
    // With a null date the dateadd below would be null too, and the query would no longer ask
    // about the day before the first movement.
    ASSERT_FALSE(first.IsNull());
    // Asking for a day before any movement must still give one row, with a zero balance and a null
    // denominator, not an empty result.
    const auto before = Rows(DB(), QStringLiteral("select balance, balance_dnmr, balance_string from get_balances(?, "
                                                  "dateadd(-1 day to cast(? as date)))"),
                             {Variant(row), first});
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(Ratio(before[0]), QStringLiteral("0/null"));
    EXPECT_EQ(before[0][2].ToString(), QString());
    const auto never = Rows(DB(), QStringLiteral("select balance, balance_dnmr from get_balances(-5)"));
    EXPECT_EQ(Ratio(never[0]), QStringLiteral("0/null"));

    // Each pattern of the restricted sum against the same sum over the register.
    const auto card = Rows(DB(), QStringLiteral("select r.id_goods, r.id_cards, c.seria, c.barcode from in_invoices_rows r "
                                                "join cards c on c.id = r.id_cards where r.id = ?"),
                           {Variant(row)})[0];
    const Variant goods = card[0];
    // The reference figure, computed straight from the register. Each balance is divided by its
    // denominator, with null or 0 taken as 1, so 15 with 10 adds 1.5. The goods id is put first
    // because its question mark comes before the one in the added condition.
    auto sum = [&](const QString& where, const QList<Variant>& params) {
        const auto r = Rows(DB(),
                            QStringLiteral("select coalesce(sum(cast(g.balance as double precision) / "
                                           "coalesce(nullif(g.balance_dnmr, 0), 1)), 0) from in_invoices_rows r join cards c on "
                                           "c.id = r.id_cards join in_invoices_rows_reg g on g.id_in_invoices_rows = r.id "
                                           "where r.id_goods = ? and ") +
                                where,
                            QList<Variant>{goods} + params);
        return r[0][0].ToDouble();
    };
    // The place of the pattern in args decides what it filters. Counting from the goods id, the
    // seventh argument is the card, the eighth the series and the ninth the barcode; the places
    // before it are filled with null. A null denominator in the answer counts as 1.
    auto restricted = [&](const QString& args, const QList<Variant>& params) {
        const auto r = Rows(DB(), QStringLiteral("select balance, balance_dnmr from get_balances2(?, null, null, ") + args + u')',
                            QList<Variant>{goods} + params)[0];
        return r[0].ToDouble() / (r[1].IsNull() ? 1.0 : r[1].ToDouble());
    };
    // Card ids are matched as text: for card 123 the pattern is "1%", which also takes cards 1 and
    // 15 of the same goods.
    const QString cardLike = card[1].ToString().left(1) + u'%';
    EXPECT_EQ(restricted(QStringLiteral("null, null, null, ?"), {Variant(cardLike)}),
              sum(QStringLiteral("cast(r.id_cards as varchar(20)) like ?"), {Variant(cardLike)}));
    const QString seriaLike = card[2].ToString().left(3) + u'%';
    EXPECT_EQ(restricted(QStringLiteral("null, null, null, null, ?"), {Variant(seriaLike)}),
              sum(QStringLiteral("c.seria like ?"), {Variant(seriaLike)}));
    const QString barcodeLike = card[3].ToString().left(6) + u'%';
    EXPECT_EQ(restricted(QStringLiteral("null, null, null, null, null, ?"), {Variant(barcodeLike)}),
              sum(QStringLiteral("c.barcode like ?"), {Variant(barcodeLike)}));
    // Two zero sums would also be equal, so this shows that the barcode pattern really selected
    // some stock.
    EXPECT_GT(restricted(QStringLiteral("null, null, null, null, null, ?"), {Variant(barcodeLike)}), 0);
    // Card ids are numbers, so none begins with ZZ and the sum must be zero.
    EXPECT_EQ(restricted(QStringLiteral("null, null, null, 'ZZ%'"), {}), 0);
}

TEST_F(BatchRecordsTest, TheCardLogKeepsEveryOldValue)
{
    const int64_t row = AnalginRow();
    const int64_t card = One(QStringLiteral("select id_cards from in_invoices_rows where id = ?"), {Variant(row)}).ToInt64();
    // The join runs through the card's own batch, so old[3] is its primary invoice, the one whose
    // number and storage the card follows.
    const auto old = Rows(DB(), QStringLiteral("select c.number_doc, c.id_storage, c.id_in_invoices_rows, r.id_in_invoices "
                                               "from cards c join in_invoices_rows r on r.id = c.id_in_invoices_rows "
                                               "where c.id = ?"),
                          {Variant(card)})[0];
    const Variant doc = old[3];
    // Must differ from the present storage, or the invoice update below would leave the storage
    // unchanged.
    const int64_t otherStorage = One(QStringLiteral("select min(id) from orgs where id <> ?"), {old[1]}).ToInt64();
    // The GTIN is the card's own; the number and storage follow the primary
    // invoice.
    Rows(DB(), QStringLiteral("update cards set gtin = '04601234500012' where id = ?"), {Variant(card)});
    Rows(DB(), QStringLiteral("update cards set gtin = 'G2' where id = ?"), {Variant(card)});
    Rows(DB(), QStringLiteral("update in_invoices set number_doc = 9001, id_storage = ? where id = ?"),
         {Variant(otherStorage), doc});
    // Newest first. Each log row holds the values from before its change, so log[0] belongs to the
    // invoice update and has G2 with the old number and storage, log[1] belongs to the second GTIN
    // update, and log[2] to the first.
    const auto log = Rows(DB(), QStringLiteral("select gtin, id_storage, number_doc, old_id, new_id from cards_logs where "
                                               "old_id = ? order by id desc"),
                          {Variant(card)});
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2][0].ToString(), QString());  // before the first change
    EXPECT_EQ(log[1][0].ToString(), QStringLiteral("04601234500012"));
    EXPECT_EQ(log[0][0].ToString(), QStringLiteral("G2"));
    EXPECT_EQ(log[0][1].ToInt64(), old[1].ToInt64());
    EXPECT_EQ(log[0][2].ToInt64(), old[0].ToInt64());
    EXPECT_EQ(log[0][3].ToInt64(), card);
    EXPECT_EQ(log[0][4].ToInt64(), card);
    // The card itself already has the new number, while the newest log row still shows the old
    // one.
    EXPECT_EQ(One(QStringLiteral("select number_doc from cards where id = ?"), {Variant(card)}).ToInt64(), 9001);
    // Later tests use the same database, so the invoice gets back its number and storage, and the
    // card its empty GTIN.
    Rows(DB(), QStringLiteral("update in_invoices set number_doc = ?, id_storage = ? where id = ?"), {old[0], old[1], doc});
    Rows(DB(), QStringLiteral("update cards set gtin = null where id = ?"), {Variant(card)});
}

TEST_F(BatchRecordsTest, TwoAttachmentsApplyTheQueueOnce)
{
    // Ordered by batch id, so two readings can be compared index by index.
    const auto balances = [] {
        return Rows(DB(), QStringLiteral("select id_in_invoices_rows, balance from in_invoices_rows_reg order by 1"));
    };
    const auto before = balances();
    const auto goodsBefore = Rows(DB(), QStringLiteral("select id_goods, id_storage, balance from goods_registries order by 1, 2"));
    // Reopen every incoming invoice: one queue entry per row.
    Rows(DB(), QStringLiteral("update in_invoices set doc_status = 2 where doc_status = 1"));
    // Counted before any attachment starts applying, as the figure the runs must add up to.
    const int entries = One(QStringLiteral("select count(*) from goods_reg_curr")).ToInt();
    ASSERT_GT(entries, 10);

    auto apply = [](std::vector<int64_t>& ids) {
        // Runs on a thread of its own: an error is this test's failure, not
        // the end of the test program.
        try {
            // Each call has its own attachment and transaction, so the two threads compete in the
            // database and share no client objects.
            auto db = Database()->Connect();
            TFbTransaction tr(nullptr, db.get());
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select id from set_goods_balances(null, null, 1, 1, 0)"));
            q.ExecQuery();
            // The procedure works as its rows are fetched, so reading must go on to the end;
            // stopping early would leave entries unapplied.
            while (!q.Eof()) {
                ids.push_back(q.FieldValue(0).ToInt64());
                q.Next();
            }
            tr.Commit();
        } catch (const Exception& e) {
            ADD_FAILURE() << "applying the queue: " << e.Message().toStdString();
        }
    };
    // Each thread fills its own list, and the lists are read only after both joins, so no lock is
    // needed. If one run takes entries 1 and 2, the other 3, and the last run 4, the total is 4.
    auto both = [&] {
        std::vector<int64_t> a, b;
        std::thread t1([&] { apply(a); });
        std::thread t2([&] { apply(b); });
        t1.join();
        t2.join();
        // Whatever one skipped (locked by the other) a later run takes.
        std::vector<int64_t> rest;
        // Runs after both threads have ended, when their transactions no longer hold any entry
        // locked.
        apply(rest);
        QSet<int64_t> seen;
        int total = 0;
        for (const auto* v : {&a, &b, &rest})
            for (int64_t id : *v) {
                EXPECT_FALSE(seen.contains(id)) << "entry applied twice: " << id;
                seen.insert(id);
                ++total;
            }
        return total;
    };
    // With repeated ids already reported as failures, an equal total means that every entry was
    // applied exactly once.
    EXPECT_EQ(both(), entries);
    EXPECT_EQ(One(QStringLiteral("select count(*) from goods_reg_curr")).ToInt(), 0);
    // Only the sales stay written off the reopened rows.
    for (const auto& r : Rows(DB(), QStringLiteral("select g.id_in_invoices_rows, g.balance, g.balance_dnmr, "
                                                   "(select coalesce(sum(cast(o.quantity as double precision) / "
                                                   "coalesce(nullif(o.quantity_dnmr, 0), 1)), 0) from out_invoices_rows o "
                                                   "join out_invoices h on h.id = o.id_out_invoices where "
                                                   "o.id_in_invoices_rows = g.id_in_invoices_rows and h.doc_status = 1 "
                                                   "and h.date_shipping is not null) from in_invoices_rows_reg g")))
        EXPECT_DOUBLE_EQ(r[1].ToDouble() / (r[2].IsNull() ? 1.0 : r[2].ToDouble()), -r[3].ToDouble()) << "row " << r[0].ToInt64();

    // Ready again: the registers come back to what they were.
    Rows(DB(), QStringLiteral("update in_invoices set doc_status = 1 where doc_status = 2 and date_shipping is not null"));
    // The count is not needed here, but the check for entries applied twice still runs inside.
    both();
    const auto after = balances();
    // Equal sizes are required first, because the loop indexes both readings together.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i][1].ToInt64(), before[i][1].ToInt64()) << "row " << after[i][0].ToInt64();
    // The totals by goods and storage are kept apart from the batch balances, so they are checked
    // for the same return.
    const auto goodsAfter = Rows(DB(), QStringLiteral("select id_goods, id_storage, balance from goods_registries order by 1, 2"));
    ASSERT_EQ(goodsAfter.size(), goodsBefore.size());
    for (size_t i = 0; i < goodsAfter.size(); ++i)
        EXPECT_EQ(goodsAfter[i][2].ToInt64(), goodsBefore[i][2].ToInt64());
}
