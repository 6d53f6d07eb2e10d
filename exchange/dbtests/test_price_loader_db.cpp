// The price-list loader on a database: the merge keeps, updates, adds and
// deletes rows as the file changes; the refusals (slots, suppliers, lock,
// repeated codes, a code too long) leave nothing behind and no lock; the
// values bound for each row; FindPrice with its column check
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "db/testing/DbTestFixture.h"
#include "exchange/PriceLoader.h"
#include "exchange/dbtests/PriceLoaderTesting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <map>

namespace {

// Loads small tab-separated price lists into a real database and reads the stored rows back with
// plain SQL. The suite creates two suppliers once, and each test inserts its own header under one
// of them, so counts by header do not mix between tests. A test takes a loader for its header,
// feeds it lines headed by file(), then checks the counters and the tables. The SQL helpers work
// in transactions of their own, so they see what a load has committed.
class PriceLoaderTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        s_supplier = insertId("insert into orgs (name) values ('Поставщик А') returning id");
        s_other = insertId("insert into orgs (name) values ('Поставщик Б') returning id");
    }

protected:
    // The statement must return a row, since column 0 is read without an Eof check. The ID is
    // taken before the query closes, and the commit makes the new row visible to the transactions
    // the loader opens later.
    static int64_t insertId(const char* sql, const std::vector<Variant>& params = {})
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QString::fromUtf8(sql));
        for (size_t i = 0; i < params.size(); ++i) q.SetParam(int(i), params[i]);
        q.ExecQuery();
        const int64_t id = q.FieldValue(0).ToInt64();
        q.Close();
        tr.Commit();
        return id;
    }
    // A fresh transaction for every read, so the result reflects the state after the last
    // committed load. Gives the first column of the first row, or Null when the query finds
    // nothing.
    static Variant value(const QString& sql, const std::vector<Variant>& params = {})
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(sql);
        for (size_t i = 0; i < params.size(); ++i) q.SetParam(int(i), params[i]);
        q.ExecQuery();
        const Variant v = q.Eof() ? Variant::Null() : q.FieldValue(0);
        q.Close();
        tr.Commit();
        return v;
    }
    static int64_t header(int64_t Org) { return insertId("insert into prices_headers (id_orgs) values (?) returning id", {Variant(Org)}); }
    static int64_t rows(int64_t Header)
    {
        return value(QStringLiteral("select count(*) from prices_rows where id_prices_headers = ?"), {Variant(Header)}).ToInt64();
    }
    // name -> ID of the stored rows of a header.
    static std::multimap<QString, int64_t> ids(int64_t Header)
    {
        // A multimap, because a list may hold the same name twice. Reading by ID keeps equal names
        // in ID order, so comparing two maps with == tells whether every row kept its ID.
        std::multimap<QString, int64_t> m;
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select name_original, id from prices_rows where id_prices_headers = ? order by id"));
        q.SetParam(0, Variant(Header));
        for (q.ExecQuery(); !q.Eof(); q.Next()) m.emplace(q.FieldValue(0).ToString(), q.FieldValue(1).ToInt64());
        tr.Commit();
        return m;
    }
    // The six names are the column headings that file() writes. A test whose lines lack one of
    // them clears that field first.
    static std::unique_ptr<TPriceLoader> loader(int64_t Header)
    {
        return TestPriceLoader(DB(), Header, {"code", "name_goods", "name_producer", "price", "amount", "nds"});
    }
    static QStringList file(const QStringList& Rows)
    {
        return QStringList{QStringLiteral("code\tname_goods\tname_producer\tprice\tamount\tnds")} + Rows;
    }
    static const QStringList& list()
    {
        // The rows mix the spellings a load has to accept: decimal comma and decimal point, a rate
        // with and without a percent sign, a name starting in lower case. Tests that alter a row
        // work on a copy.
        static const QStringList l = file({U("A1\tаспирин 500 мг №10\tБайер\t125,50\t10\t10"),
                                           U("A2\tБинт стерильный 7х14\tНавтекс\t38\t40\t10%"),
                                           U("A3\tЙод 5% 10 мл\tФармстандарт\t27.4\t12,5\t20")});
        return l;
    }
    static inline int64_t s_supplier = 0, s_other = 0;
};

// One loader runs four loads in a row against one header, so each step is judged against what the
// previous one stored.
TEST_F(PriceLoaderTest, SecondLoadKeepsIdsThenPriceUpdatesInPlaceAndNameChangeReplaces)
{
    const int64_t h = header(s_supplier);
    auto l = loader(h);
    l->LoadFromStrings(list());
    EXPECT_EQ(l->ResultCntAdd(), 3);
    EXPECT_EQ(l->ResultCnt(), 3);
    EXPECT_EQ(l->ResultString(), U("Работа завершена"));
    EXPECT_EQ(rows(h), 3);
    const auto first = ids(h);
    // The goods name is stored with its first letter upper-cased.
    EXPECT_EQ(first.count(U("Аспирин 500 мг №10")), 1u);

    // The same file again: nothing added, deleted or changed, the same IDs.
    l->LoadFromStrings(list());
    // The first load counted 3 added rows and this one 0, so the counters start afresh with each
    // load.
    EXPECT_EQ(l->ResultCntAdd(), 0);
    EXPECT_EQ(l->ResultCntDel(), 0);
    EXPECT_EQ(l->ResultCntPrices(), 0);
    EXPECT_EQ(l->ResultCntBalances(), 0);
    EXPECT_EQ(ids(h), first);

    // A price and a quantity changed: updated in place.
    QStringList changed = list();
    // Price 38 becomes 39 and quantity 40 becomes 41 in the same row, so each of the two counters
    // must rise by exactly one.
    changed[2] = U("A2\tБинт стерильный 7х14\tНавтекс\t39\t41\t10%");
    l->LoadFromStrings(changed);
    EXPECT_EQ(l->ResultCntPrices(), 1);
    EXPECT_EQ(l->ResultCntBalances(), 1);
    EXPECT_EQ(l->ResultCntAdd() + l->ResultCntDel(), 0);
    EXPECT_EQ(ids(h), first);
    // Filtered by header as well as by code, because other tests store an A2 under headers of
    // their own.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("select price from prices_rows where code = 'A2' and id_prices_headers = ?"), {Variant(h)})
                         .ToDouble(),
                     39.0);

    // A name changed: the old row goes, a new one comes.
    changed[3] = U("A3\tЙод 5% 20 мл\tФармстандарт\t27.4\t12,5\t20");
    // The A2 change is already stored, so only A3 differs now. The name is part of what identifies
    // a row: 10 мл turned into 20 мл counts as one deletion and one addition, not as an update.
    l->LoadFromStrings(changed);
    EXPECT_EQ(l->ResultCntAdd(), 1);
    EXPECT_EQ(l->ResultCntDel(), 1);
    const auto after = ids(h);
    EXPECT_EQ(after.count(U("Йод 5% 10 мл")), 0u);
    EXPECT_EQ(after.find(U("Аспирин 500 мг №10"))->second, first.find(U("Аспирин 500 мг №10"))->second);
}

TEST_F(PriceLoaderTest, RowValuesAsBound)
{
    const int64_t h = header(s_supplier);
    auto l = loader(h);
    l->LoadFromStrings(list());
    // "12,5" binds 12.5, "10%" binds 10, an empty DT_UPDATE stamps the load time twice.
    EXPECT_EQ(value(QStringLiteral("select r.balance || '/' || coalesce(r.balance_dnmr, 1) from prices_rows p join "
                                   "prices_rows_registries r on r.id = p.id where p.code = 'A3' and p.id_prices_headers = ?"),
                    {Variant(h)})
                  .ToString(),
              QStringLiteral("25/2"));
    EXPECT_EQ(value(QStringLiteral("select nds from prices_rows where code = 'A2' and id_prices_headers = ?"), {Variant(h)}).ToInt64(), 10);
    // In SQL a comparison with NULL is not true, so a count of 1 also proves that both stamps are
    // filled.
    EXPECT_EQ(value(QStringLiteral("select count(*) from prices_headers_upd where id = ? and update_org = update_internal"), {Variant(h)})
                  .ToInt64(),
              1);

    // A price of 0 leaves the row out (and the merge deletes its stored row);
    // an empty quantity binds NULL and a new row then gets no quantity row;
    // the same row twice is kept twice, also on the next load.
    const int64_t h2 = header(s_supplier);
    auto l2 = loader(h2);
    // With a code column named, the two A2 lines would be refused as a repeated code.
    l2->Field_Code.clear();
    const QStringList twice = file({U("A1\tВата 100 г\tБелмед\t0\t1\t10"), U("A2\tМарля\tБелмед\t5\t\t10"),
                                    U("A2\tМарля\tБелмед\t5\t\t10")});
    l2->LoadFromStrings(twice);
    // Three lines were given and the one priced 0 is left out, which leaves the two equal ones.
    EXPECT_EQ(rows(h2), 2);
    EXPECT_EQ(value(QStringLiteral("select count(*) from prices_rows p join prices_rows_registries r on r.id = p.id "
                                   "where p.id_prices_headers = ?"),
                    {Variant(h2)})
                  .ToInt64(),
              0);
    // Each of the two equal lines must pair with a stored row of its own. Matching both to one row
    // would show up here as a deletion or an addition.
    l2->LoadFromStrings(twice);
    EXPECT_EQ(l2->ResultCntAdd() + l2->ResultCntDel(), 0);
    EXPECT_EQ(rows(h2), 2);

    // A price without VAT plus the VAT rate, rounded to kopecks; the
    // supplier's date when given.
    const int64_t h3 = header(s_supplier);
    auto l3 = loader(h3);
    // With no price column named, the loader has to work the price out from the net price and the
    // rate.
    l3->Field_Price().clear();
    // The lines below have no producer column.
    l3->Field_Name_producer.clear();
    l3->Field_price_without_nds = QStringLiteral("net");
    // Days are counted from 30 December 1899: 45658 is 1 January 2025, and 342 days later comes 9
    // December.
    l3->DT_UPDATE = 46000;  // 2025-12-09
    l3->LoadFromStrings({QStringLiteral("code\tname_goods\tnet\tnds\tamount"), U("B1\tАнальгин\t10,01\t10\t1")});
    // 10.01 * 1.10 = 11.011, which rounds to 11.01.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("select price from prices_rows where id_prices_headers = ?"), {Variant(h3)}).ToDouble(), 11.01);
    // Both sides are dates turned into text the same way, so the check does not depend on the date
    // format.
    EXPECT_EQ(value(QStringLiteral("select cast(update_org as date) from prices_headers_upd where id = ?"), {Variant(h3)}).ToString(),
              value(QStringLiteral("select date '2025-12-09' from rdb$database")).ToString());
}

// All cases share one header, so anything a refused load left behind would also fail the cases
// after it.
TEST_F(PriceLoaderTest, RefusalsWriteNothing)
{
    const int64_t h = header(s_supplier), other = header(s_other);
    // setup changes a loader that is otherwise ready to load, so each case breaks one thing. The
    // message is compared as a whole, and an empty one accepts any Exception.
    struct Case {
        const char* what;
        std::function<void(TPriceLoader&)> setup;
        QStringList lines;
        QString message;  // the start of the error text
    };
    const Case cases[] = {
        {"no slots",
         [](TPriceLoader& l) {
             l.SetPricesCount(0);
             l.Field_price_without_nds = QStringLiteral("price");  // the name check passes without a slot
         },
         list(),
         U("Количество загружаемых прайс-листов = 0. Должно быть не меньше 1.")},
        {"identifier 0", [](TPriceLoader& l) { l.SetID_Price(0); }, list(), U("Не указан внутренний код ID  прайс-листа № 0")},
        {"no such header", [](TPriceLoader& l) { l.SetID_Price(987654321); }, list(),
         U("Не найден прайс-лист с таким ID: 987654321 (№ 0)")},
        {"two suppliers",
         [other](TPriceLoader& l) {
             // The setters that follow act on the current slot. Slot 0 keeps the header of the
             // first supplier while slot 1 gets one of the second, which is the pair of IDs shown
             // at the end of the message.
             l.SetCurrentPrice(1);
             l.SetID_Price(other);
             l.Field_Price() = QStringLiteral("price");
         },
         list(), U("Все прайс-листы в списке должны иметь одного поставщика \r(ID: ") + QString::number(other) + U(",№ 1,ID_ORG = ") +
                     QString::number(s_other) + QLatin1Char('/') + QString::number(s_supplier) + QLatin1Char(')')},
        {"repeated code", [](TPriceLoader&) {}, file({U("A1\tАспирин\tБайер\t1\t1\t10"), U("A1\tБинт\tНавтекс\t2\t1\t10")}),
         U("Поле code указано как уникальный код прайс-листа, но обнаружены повторы (\"A1\"). Импорт отменен.")},
        {"code over 30 characters", [](TPriceLoader&) {},
         file({U("A1\tАспирин\tБайер\t1\t1\t10"), QStringLiteral("X").repeated(31) + U("\tБинт\tНавтекс\t2\t1\t10")}), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto l = loader(h);
        c.setup(*l);
        try {
            l->LoadFromStrings(c.lines);
            // Not fatal, so the table and lock checks below still run for this case.
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            if (!c.message.isEmpty()) EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(rows(h), 0);
        EXPECT_EQ(value(QStringLiteral("select count(*) from prices_headers_upd where id = ?"), {Variant(h)}).ToInt64(), 0);
        // No lock stays: another workstation locks the header at once.
        auto other = NewConnection();
        // The loader is still alive here, so the lock must have been released by the failed load
        // itself and not by the loader's destructor. The temporary lock goes at the end of the
        // statement, leaving the header free for the next case.
        EXPECT_NO_THROW(THeaderLock(other.get(), h));
    }
}

TEST_F(PriceLoaderTest, HeaderLockedByAnotherLoad)
{
    const int64_t h = header(s_supplier);
    auto other = NewConnection();
    // Held through a pointer so that the test can let the lock go halfway through.
    auto held = std::make_unique<THeaderLock>(other.get(), h);
    auto l = loader(h);
    try {
        l->LoadFromStrings(list());
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        // Only the part up to the line break is compared; what follows it is left open.
        EXPECT_TRUE(e.Message().startsWith(U("Не могу заблокировать прайс ") + QString::number(h) +
                                           U(". Вероятно, он заблокирован другими для импорта\r")))
            << e.Message().toStdString();
    }
    // Once the lock is gone the same loader succeeds, so a refused load does not spoil the object
    // for another try.
    held.reset();
    EXPECT_EQ(rows(h), 0);
    l->LoadFromStrings(list());
    EXPECT_EQ(rows(h), 3);
}

// One file fills two lists: slot 0 takes its prices from the price column and slot 1 from price2.
// C1 has 10 and 0, C2 has 20 and 21, so the first list gets two rows and the second only C2.
TEST_F(PriceLoaderTest, TwoSlotsOfOneSupplier)
{
    const int64_t h1 = header(s_supplier), h2 = header(s_supplier);
    auto l = loader(h1);
    l->Field_Name_producer.clear();
    l->SetCurrentPrice(1);
    l->SetID_Price(h2);
    l->Field_Price() = QStringLiteral("price2");
    l->LoadFromStrings({QStringLiteral("code\tname_goods\tprice\tamount\tprice2"), U("C1\tАспирин\t10\t1\t0"), U("C2\tБинт\t20\t1\t21")});
    EXPECT_EQ(rows(h1), 2);
    EXPECT_EQ(rows(h2), 1);  // a price of 0 skips the slot
    // The load works through both slots, yet the slot chosen before it is still current
    // afterwards.
    EXPECT_EQ(l->CurrentPrice(), 1);
}

TEST_F(PriceLoaderTest, FindPriceChecksColumnNames)
{
    const int64_t h = insertId("insert into prices_headers (id_orgs, code) values (?, 'FP-1') returning id", {Variant(s_other)});
    TPriceLoader l(DB());
    EXPECT_EQ(l.FindPrice({QStringLiteral("code")}, {Variant(QStringLiteral("FP-1"))}), h);
    // Column names match regardless of case, and several pairs narrow the search together.
    EXPECT_EQ(l.FindPrice({QStringLiteral("CODE"), QStringLiteral("id_orgs")}, {Variant(QStringLiteral("FP-1")), Variant(s_other)}), h);
    EXPECT_EQ(l.FindPrice({QStringLiteral("code")}, {Variant(QStringLiteral("нет такого"))}), 0);
    try {
        // A name that is not a column of the price list raises an error, unlike a value without a
        // match, which gives 0.
        l.FindPrice({QStringLiteral("id = 0 or 1=1 --")}, {Variant(1)});
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), U("Неизвестное поле прайс-листа: id = 0 or 1=1 --"));
    }
    // No pair: 0 without any database (this loader has none to reach).
    TPriceLoader none;
    EXPECT_EQ(none.FindPrice({}, {}), 0);
    // A name without a value makes no pair either.
    EXPECT_EQ(none.FindPrice({QStringLiteral("code")}, {}), 0);
}

}  // namespace
