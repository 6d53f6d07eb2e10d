/*
 * Runs a query-backed dataset against a live Firebird database and compares what it reads and
 * writes with known rows. The first test commits three typed rows, opens a dataset over them,
 * filters and locates in memory, then posts edits through the update, insert and delete statements
 * and rereads the table with a second dataset. The second test streams 500 rows through a callback
 * without opening the dataset, then opens it to show that streaming leaves it usable. Steps within
 * a test build on each other, because the cursor position and the table contents carry forward.
 */
#include "db/FbQueryDataSet.h"
#include "db/testing/DbTestFixture.h"
#include <gtest/gtest.h>

class FbQueryDataSetTest : public DbTest {};

TEST_F(FbQueryDataSetTest, ReadsTypedRowsAndWritesThroughItsStatements) {
    TFbDatabase* db = DB();
    db->ExecuteImmediate("recreate table ds_goods (id bigint not null primary key, name varchar(40), "
                         "price numeric(15,2), qty integer, dt timestamp, note blob sub_type text, ok boolean)");
    {
        TFbTransaction tr(nullptr, db);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL("insert into ds_goods values (:id, :name, :price, :qty, :dt, :note, :ok)");
        // This is 2^53 + 1. A double would round it to 9007199254740992, so the exact comparison
        // after Open fails if the key passes through floating point anywhere.
        const int64_t bigId = 9007199254740993LL;  // beyond double precision
        const Variant rows[][7] = {
            {Variant(bigId), "Аспирин", 12.34, 5, Variant::FromDateTime(EncodeDate(2024, 2, 29) + 0.5), "примечание", true},
            {Variant(int64_t(2)), "Бинт", 20.0, Variant::Null(), Variant::Null(), Variant::Null(), false},
            {Variant(int64_t(3)), "Вата", 0.05, 7, Variant::Null(), Variant::Null(), Variant::Null()},
        };
        for (const auto& r : rows) {
            // Binding is by position, so the columns of the array must stay in the order of the
            // names in the insert. All seven are set on each pass, leaving nothing from the
            // previous row.
            for (int i = 0; i < 7; ++i) q.SetParam(i, r[i]);
            q.ExecQuery();
        }
        // The dataset below is given just the database, not this transaction, so the rows must be
        // committed before it can see them.
        tr.Commit();
    }
    TFbQueryDataSet ds(db);
    ds.SQL = "select * from ds_goods where id >= :min_id order by name";
    ds.SetParam("min_id", 0);
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.FieldByName("ID")->DataType(), ftLargeint);
    EXPECT_EQ(ds.FieldByName("PRICE")->DataType(), ftBCD);
    EXPECT_EQ(ds.FieldByName("NAME")->Size(), 40);
    EXPECT_EQ(ds.FieldByName("NOTE")->DataType(), ftMemo);
    EXPECT_EQ(ds.FieldByName("ID")->AsLargeInt(), 9007199254740993LL);
    // Raw currency counts ten-thousandths: 12.34 * 10000 = 123400. The cursor is on the first row
    // by name, the one with the big key.
    EXPECT_EQ(ds.FieldByName("PRICE")->AsCurrency(), Currency::FromRaw(123400));
    EXPECT_EQ(ds.FieldByName("DT")->AsDateTime(), EncodeDate(2024, 2, 29) + 0.5);
    EXPECT_EQ(ds.FieldByName("NOTE")->AsString(), QStringLiteral("примечание"));
    EXPECT_TRUE(ds.FieldByName("OK")->AsBoolean());
    // Filters and locate work as on any in-memory dataset.
    ds.SetFilter("QTY is null or PRICE < 1");
    // Бинт passes for its null quantity and Вата for its price of 0.05; Аспирин has 5 and 12.34
    // and drops out, which leaves two.
    ds.SetFiltered(true);
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.SetFiltered(false);
    // Also places the cursor on id 3, the row that the Edit below changes, hence an ASSERT.
    ASSERT_TRUE(ds.Locate("NAME", "вата", loCaseInsensitive));

    // Writes go through the statements; a failing one keeps the row as it was.
    ds.UpdateSQL = "update ds_goods set name = :name, qty = :qty where id = :old_id";
    ds.InsertSQL = "insert into ds_goods (id, name) values (:id, :name)";
    ds.DeleteSQL = "delete from ds_goods where id = :old_id";
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("Вата стерильная");
    ds.Post();
    ds.Append();
    ds.FieldByName("ID")->SetAsLargeInt(2);  // duplicate key
    ds.FieldByName("NAME")->SetAsString("Дубль");
    EXPECT_THROW(ds.Post(), Exception);
    // The rejected insert stays pending with its values, so correcting the key to 4 and posting
    // again is enough; the name is not entered twice.
    EXPECT_EQ(ds.State(), dsInsert);
    ds.FieldByName("ID")->SetAsLargeInt(4);
    ds.Post();
    ASSERT_TRUE(ds.Locate("ID", Variant(int64_t(2))));
    ds.Delete();
    // Three rows, plus id 4, minus id 2.
    EXPECT_EQ(ds.RecordCount(), 3);

    TFbQueryDataSet check(db);
    check.SQL = "select id, name from ds_goods order by id";
    check.Open();
    std::vector<QString> names;
    for (check.First(); !check.Eof(); check.Next()) names.push_back(check.FieldByName("NAME")->AsString());
    // A separate dataset shows the changes reached the table and not just the rows held in memory.
    // By id the order is 3, 4, then the big key.
    EXPECT_EQ(names, (std::vector<QString>{"Вата стерильная", "Дубль", "Аспирин"}));
    EXPECT_THROW(
        {
            TFbQueryDataSet bad(db);
            bad.SQL = "select nope from ds_goods";
            bad.Open();
        },
        Exception);
}

// Rows handed out as the server sends them: the fields are known before the
// first row, a stop ends the read, the dataset itself keeps nothing, and a
// later Open reads the whole result as before.
TEST_F(FbQueryDataSetTest, ReadRowsStreamsAndStops) {
    TFbDatabase* db = DB();
    db->ExecuteImmediate("recreate table ds_stream (id bigint not null primary key, name varchar(20))");
    db->ExecuteImmediate("execute block as declare i int = 1; begin while (i <= 500) do begin "
                         "insert into ds_stream values (:i, 'строка ' || :i); i = i + 1; end end");
    TFbQueryDataSet ds(db);
    ds.SQL = "select name, id from ds_stream where id >= :min_id order by id";
    ds.SetParam("min_id", 1);
    std::vector<int64_t> ids;
    int nameAt = -1, idAt = -1;
    ds.ReadRows([&](const std::vector<Variant>& Row) {
        // Column positions are looked up once, on the first row, while ids is still empty; here
        // name is 0 and id is 1.
        if (ids.empty()) {
            const std::vector<TField*> f = ds.RowFields();
            for (size_t i = 0; i < f.size(); ++i) {
                if (f[i]->FieldName() == QLatin1String("NAME")) nameAt = int(i);
                if (f[i]->FieldName() == QLatin1String("ID")) idAt = int(i);
            }
        }
        EXPECT_EQ(ds.FieldByName("ID")->DataType(), ftLargeint);
        ids.push_back(Row[size_t(idAt)].ToInt64());
        EXPECT_EQ(Row[size_t(nameAt)].ToString(), QStringLiteral("строка %1").arg(ids.back()));
        // Returning false ends the read. The row is stored before the test, so the 120th is
        // included and the size ends at exactly 120.
        return ids.size() < 120;
    });
    ASSERT_EQ(ids.size(), 120u);
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 120);
    EXPECT_FALSE(ds.Active());
    // A reader that takes each row's values (as a reader handing them to
    // another thread does) gets every row whole.
    std::vector<std::vector<Variant>> taken;
    ds.ReadRows([&](std::vector<Variant>& Row) {
        // The swap leaves an empty vector in Row, so the next row has to be filled from scratch;
        // the size check of 2 below catches one that is not.
        taken.emplace_back().swap(Row);
        return true;
    });
    ASSERT_EQ(taken.size(), 500u);
    for (size_t r = 0; r < taken.size(); ++r) {
        ASSERT_EQ(taken[r].size(), 2u);
        EXPECT_EQ(taken[r][size_t(idAt)].ToInt64(), int64_t(r + 1));
        EXPECT_EQ(taken[r][size_t(nameAt)].ToString(), QStringLiteral("строка %1").arg(r + 1));
    }
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 500);
    ds.Close();
    // A statement that fails reaches the caller; the dataset stays closed.
    ds.SQL = "select nothing from ds_stream";
    EXPECT_THROW(ds.ReadRows([](const std::vector<Variant>&) { return true; }), EDatabaseError);
    EXPECT_FALSE(ds.Active());
}
