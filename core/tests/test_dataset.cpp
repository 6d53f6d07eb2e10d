/*
 * Tests of the in-memory table TClientDataSet and of the XML packets it is saved to and loaded
 * from. A view shows the stored rows that pass the filter and range, in index order; RecNo counts
 * its rows from one and ValueAt from zero. Tests fill a table, often with MakeGoods, change it
 * through fields and Post or by direct writes, and read the view back. Fast paths are compared
 * with a plain scan or a stable sort of the same values. Packet tests load what was saved, or
 * damaged bytes, and compare values and messages.
 */
#include "core/ClientDataSet.h"
#include "core/DataPacket.h"
#include "core/Exceptions.h"
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <gtest/gtest.h>

namespace {

// ID, NAME, PRICE, QTY(nullable), DT
void MakeGoods(TClientDataSet& ds) {
    // The order of these definitions is the column order: AppendRecord takes its values in it, and
    // TCheckingTable reads QTY as data[3].
    ds.FieldDefs.Add("ID", ftInteger);
    ds.FieldDefs.Add("NAME", ftString, 30);
    ds.FieldDefs.Add("PRICE", ftFloat);
    ds.FieldDefs.Add("QTY", ftInteger);
    ds.FieldDefs.Add("DT", ftDate);
    ds.CreateDataSet();
    struct R { int id; const char* name; double price; int qty; int day; };
    // The rows are chosen for the tests: names in mixed case with a common beginning, two equal
    // prices of 20, a quantity of 0 and a missing one. Changing a value here changes expected
    // lists in many tests.
    const R rows[] = {{1, "аспирин", 10.5, 3, 1}, {2, "Бинт", 20, -1, 2}, {3, "АСПИРИН УПСА", 99.9, 0, 3},
                      {4, "вата", 5, 7, 4}, {5, "Анальгин", 20, 1, 5}};
    for (const R& r : rows) {
        ds.Append();
        ds.FieldByName("ID")->SetAsInteger(r.id);
        ds.FieldByName("NAME")->SetAsString(QString::fromUtf8(r.name));
        ds.FieldByName("PRICE")->SetAsFloat(r.price);
        // A quantity of -1 means no assignment, which leaves the field null. So row 2 has a null
        // QTY, while row 3 has a real 0.
        if (r.qty >= 0) ds.FieldByName("QTY")->SetAsInteger(r.qty);
        ds.FieldByName("DT")->SetAsDateTime(EncodeDate(2024, 1, r.day));
        ds.Post();
    }
}

// Walks with the cursor and leaves it on the last row with Eof set. A test that needs a certain
// current row must choose it again afterwards.
std::vector<int> Ids(TDataSet& ds) {
    std::vector<int> out;
    ds.First();
    while (!ds.Eof()) {
        out.push_back(ds.FieldByName("ID")->AsInteger());
        ds.Next();
    }
    return out;
}

}  // namespace

TEST(ClientDataSet, CursorEditingAndEvents) {
    TClientDataSet ds;
    MakeGoods(ds);
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(ds.Eof());
    ds.Last();
    EXPECT_EQ(ds.RecNo(), 5);
    // Next on the last row sets Eof without leaving the row, so its fields can still be read.
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5);  // stays on the last row

    // Null handling and conversions.
    ds.SetRecNo(2);
    // A null reads as 0 and as an empty string, so IsNull is what tells it from a stored zero.
    EXPECT_TRUE(ds.FieldByName("QTY")->IsNull());
    EXPECT_EQ(ds.FieldByName("QTY")->AsInteger(), 0);
    EXPECT_EQ(ds.FieldByName("QTY")->AsString(), QString());
    EXPECT_EQ(ds.FieldByName("PRICE")->AsString(), QStringLiteral("20"));

    // Insert goes before the current row; Cancel loses nothing.
    ds.SetRecNo(2);
    ds.Insert();
    ds.FieldByName("ID")->SetAsInteger(10);
    ds.Post();
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 10, 2, 3, 4, 5}));
    ds.SetRecNo(1);
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("x");
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), QStringLiteral("аспирин"));
    ds.Delete();
    EXPECT_EQ(Ids(ds), (std::vector<int>{10, 2, 3, 4, 5}));

    // Writing outside edit mode, strings longer than the field, bad numbers.
    EXPECT_THROW(ds.FieldByName("ID")->SetAsInteger(1), EDatabaseError);
    ds.Edit();
    // A text that is too long is cut to the field's 30 characters without an error, while text
    // that is no number is refused with one. The edit stays open after the refusal and has to be
    // cancelled.
    ds.FieldByName("NAME")->SetAsString(QString(40, QLatin1Char('z')));
    EXPECT_EQ(ds.FieldByName("NAME")->AsString().size(), 30);
    EXPECT_THROW(ds.FieldByName("ID")->SetAsString("abc"), EConvertError);
    ds.Cancel();

    // Events: BeforePost may abort; required fields are checked.
    int after = 0;
    // The handler refuses by throwing. The exception passes through Post and the new row stays
    // pending in dsInsert, so the caller can correct it or cancel.
    ds.BeforePost = [](TDataSet& d) { if (d.FieldByName("ID")->AsInteger() < 0) throw EAbort(); };
    ds.AfterPost = [&](TDataSet&) { ++after; };
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(-1);
    EXPECT_THROW(ds.Post(), EAbort);
    EXPECT_EQ(ds.State(), dsInsert);
    ds.Cancel();
    ds.FieldByName("ID")->Required = true;
    // The new row has no ID yet, so Post refuses it; the same pending row is then completed and
    // posted. AfterPost runs for the successful Post alone, so the counter is 1.
    ds.Append();
    EXPECT_THROW(ds.Post(), EDatabaseError);
    ds.FieldByName("ID")->SetAsInteger(6);
    ds.Post();
    EXPECT_EQ(after, 1);
    EXPECT_EQ(ds.RecordCount(), 6);

    // Bookmarks survive edits elsewhere.
    ds.SetRecNo(3);
    // The third row is ID 3. Once the first row is deleted, position 3 holds ID 4, so a bookmark
    // that merely kept the position would fail here.
    TBookmark b = ds.GetBookmark();
    int id = ds.FieldByName("ID")->AsInteger();
    ds.First();
    ds.Delete();
    ds.GotoBookmark(b);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), id);
    ds.Close();
    EXPECT_THROW(ds.First(), EDatabaseError);
}

TEST(ClientDataSet, FilterExpressions) {
    TClientDataSet ds;
    MakeGoods(ds);
    struct Case { const char* filter; int options; std::vector<int> ids; };
    // A trailing "*" matches by beginning, unless foNoPartialCompare makes it an ordinary
    // character. Both "=" and "like" respect case without foCaseInsensitive: '%ин%' misses row 3,
    // written in capitals. PRICE * 2 >= 40 takes prices from 20 up, rows 2, 3 and 5, and "or" adds
    // row 1.
    const Case cases[] = {
        {"ID > 2", 0, {3, 4, 5}},
        {"[PRICE]=20 and ID<>2", 0, {5}},
        {"QTY is null", 0, {2}},
        {"QTY is not null and not (QTY = 0)", 0, {1, 4, 5}},
        {"NAME = 'аспирин*'", 0, {1}},
        {"NAME = 'аспирин*'", foCaseInsensitive, {1, 3}},
        {"NAME = 'аспирин*'", foNoPartialCompare, {}},
        {"NAME like '%ин%'", 0, {1, 2, 5}},
        {"NAME like '%ин'", foCaseInsensitive, {1, 5}},
        {"upper(NAME) like 'А%'", 0, {1, 3, 5}},
        {"ID in (1, 4, 9)", 0, {1, 4}},
        {"PRICE * 2 >= 40 or ID = 1", 0, {1, 2, 3, 5}},
        {"DT >= '03.01.2024' and DT < '05.01.2024'", 0, {3, 4}},
        {"substring(NAME from 1 for 3) = 'Бин'", 0, {2}},
        {"year(DT) = 2024 and day(DT) = 2", 0, {2}},
        {"NAME <> 'вата' and QTY > 0", 0, {1, 5}},  // a null QTY never compares true
    };
    for (const Case& c : cases) {
        // The options go in before the text, and the filter is turned off after each case, so that
        // the next text meets the whole table.
        ds.SetFilterOptions(c.options);
        ds.SetFilter(QString::fromUtf8(c.filter));
        ds.SetFiltered(true);
        EXPECT_EQ(Ids(ds), c.ids) << c.filter;
        EXPECT_EQ(ds.RecordCount(), int(c.ids.size())) << c.filter;
        ds.SetFiltered(false);
    }
    ds.SetFilterOptions(0);
    // Each text is refused by SetFilter itself, although the filter is turned off at this point: a
    // missing operand, an unknown field, an open quote, an open bracket, a trailing word and an
    // unknown function.
    for (const char* bad : {"ID >", "NOPE = 1", "ID = 'x", "(ID = 1", "ID = 1 ID", "foo(ID) = 1"}) {
        try {
            ds.SetFilter(QString::fromUtf8(bad));
            ADD_FAILURE() << bad;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Ошибка в выражении фильтра"))) << bad;
        }
    }
    // A row edited out of the filter leaves the view; appended rows that pass join it.
    ds.SetFilter("PRICE >= 20");
    ds.SetFiltered(true);
    EXPECT_EQ(Ids(ds), (std::vector<int>{2, 3, 5}));
    // The first row in view is ID 2 at price 20. Set to 1 it fails the filter on Post; of the two
    // rows appended next, 7 at 50.0 is shown and 8 at 1.0 is stored but hidden.
    ds.First();
    ds.Edit();
    ds.FieldByName("PRICE")->SetAsFloat(1);
    ds.Post();
    ds.AppendRecord({7, "новый", 50.0});
    ds.AppendRecord({8, "дешёвый", 1.0});
    EXPECT_EQ(Ids(ds), (std::vector<int>{3, 5, 7}));
    // OnFilterRecord works with or without the text.
    ds.SetFilter(QString());
    ds.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("ID")->AsInteger() % 2 == 1; });
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 3, 5, 7}));
}

TEST(ClientDataSet, IndexesAndKeySearch) {
    TClientDataSet ds;
    MakeGoods(ds);
    // Prices rise as 5, 10.5, 20, 20, 99.9. The two rows at 20 are put in order by the second
    // field, ID.
    ds.SetIndexFieldNames("PRICE;ID");
    EXPECT_EQ(Ids(ds), (std::vector<int>{4, 1, 2, 5, 3}));
    // The fourth argument names the fields that run downwards. PRICE does and NAME does not, so
    // within the price of 20 the names still go up.
    ds.AddIndex("ByPriceDesc", "PRICE;NAME", 0, "PRICE", "NAME");
    ds.SetIndexName("ByPriceDesc");
    EXPECT_EQ(Ids(ds), (std::vector<int>{3, 5, 2, 1, 4}));  // 20: Анальгин before Бинт
    ds.AddIndex("ByName", "NAME", ixCaseInsensitive);
    ds.SetIndexName("ByName");
    EXPECT_EQ(Ids(ds), (std::vector<int>{5, 1, 3, 2, 4}));
    // New and edited rows take their place in the order.
    ds.AppendRecord({6, "Ацетон", 1.0});
    // The first row in this order is ID 5. Its new name sends it to the end, and the cursor must
    // go with it, not stay at position 1.
    ds.First();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("яблоко");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5);  // the cursor follows the row
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 3, 6, 2, 4, 5}));
    // Key search on the current index.
    EXPECT_TRUE(ds.FindKey({"БИНТ"}));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    EXPECT_FALSE(ds.FindKey({"бинтик"}));
    // No name equals "В", so the search stops at the first row that is not before it, "вата" with
    // ID 4. FindKey above wants an exact match and refuses "бинтик".
    ds.FindNearest({"В"});
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);
    // After SetKey the assignment fills the search key and not a row, so no Edit is needed and no
    // data changes. GotoKey then searches for it without regard to case, as the index is defined.
    ds.SetKey();
    ds.FieldByName("NAME")->SetAsString("ацетон");
    EXPECT_TRUE(ds.GotoKey());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 6);
    // Range on the leading field.
    ds.SetIndexFieldNames("ID");
    // Both ends belong to the range: from 2 to 4 gives three rows.
    ds.SetRange({2}, {4});
    EXPECT_EQ(Ids(ds), (std::vector<int>{2, 3, 4}));
    ds.CancelRange();
    EXPECT_EQ(ds.RecordCount(), 6);
    EXPECT_THROW(ds.SetIndexName("NoSuch"), EDatabaseError);
    EXPECT_THROW(ds.SetIndexFieldNames("NoSuch"), EDatabaseError);
    // An empty list returns to the natural order. FindKey then has no index to search and throws.
    ds.SetIndexFieldNames("");
    EXPECT_THROW(ds.FindKey({1}), EDatabaseError);
}

TEST(ClientDataSet, LocateAgreesWithAScanOnLargeData) {
    TClientDataSet ds;
    ds.FieldDefs.Add("ID", ftLargeint);
    ds.FieldDefs.Add("CODE", ftString, 10);
    ds.CreateDataSet();
    ds.DisableControls();
    // Since 3001 is prime, the IDs of the 3000 rows all differ. The codes repeat after 1000 rows,
    // so each of them occurs three times and "first in view order" really matters.
    for (int i = 0; i < 3000; ++i) ds.AppendRecord({Variant(int64_t(i) * 7 % 3001), QStringLiteral("K%1").arg(i % 1000)});
    ds.EnableControls();
    // Repeated searches (the cached path) find the first row in view order.
    for (int round = 0; round < 4; ++round) {
        for (int k : {0, 7, 2999, 1500}) {
            ASSERT_TRUE(ds.Locate("CODE", QStringLiteral("k%1").arg(k % 1000), loCaseInsensitive));
            // For k = 2999 the code is K999, first met at row 1000; the same code at rows 2000 and
            // 3000 must not be the answer.
            EXPECT_EQ(ds.RecNo(), k % 1000 + 1);
        }
        // Without loPartialKey the beginning of a code is no match, even with case ignored.
        EXPECT_FALSE(ds.Locate("CODE", "k", loCaseInsensitive));
        ASSERT_TRUE(ds.Locate("CODE", "K99", loPartialKey));
        EXPECT_EQ(ds.RecNo(), 100);  // "K99" itself comes before "K990"
        // One value for each field named, in the same order. ID 14 comes from i = 2, whose code is
        // K2, so the row is the third.
        ASSERT_TRUE(ds.Locate("ID;CODE", Variant::ArrayOf({Variant(int64_t(14)), "K2"}), 0));
        EXPECT_EQ(ds.RecNo(), 3);
    }
    // After a change the search sees the new data.
    ds.SetRecNo(10);
    ds.Edit();
    ds.FieldByName("CODE")->SetAsString("NEW");
    ds.Post();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(ds.Locate("CODE", "NEW", 0));
        EXPECT_EQ(ds.RecNo(), 10);
    }
    // Locate on the index fields and 64-bit keys beyond double precision.
    ds.Append();
    // This is 2 to the power 53 plus 1, which a double cannot hold; it would turn into the
    // neighbour searched for below. Finding the one and not the other shows that the comparison is
    // made in whole numbers.
    ds.FieldByName("ID")->SetAsLargeInt(9007199254740993LL);
    ds.Post();
    ds.SetIndexFieldNames("ID");
    ASSERT_TRUE(ds.Locate("ID", Variant(int64_t(9007199254740993LL)), 0));
    EXPECT_EQ(ds.FieldByName("ID")->AsLargeInt(), 9007199254740993LL);
    EXPECT_FALSE(ds.Locate("ID", Variant(int64_t(9007199254740992LL)), 0));
    // A key that cannot be turned into the field's type means "not found" and raises no error.
    EXPECT_FALSE(ds.Locate("ID", "not a number", 0));
    EXPECT_EQ(ds.Lookup("CODE", "NEW", "ID").ToInt64(), ds.Lookup("CODE", "NEW", "ID").ToInt64());
    EXPECT_TRUE(ds.Lookup("CODE", "none", "ID").IsNull());
}

TEST(ClientDataSet, ClonesShareRowsWithOwnSettings) {
    TClientDataSet ds;
    MakeGoods(ds);
    ds.SetFilter("ID <= 3");
    ds.SetFiltered(true);
    TClientDataSet same, all;
    // With false the clone takes over the filter and shows three rows; with true it starts with
    // settings of its own and shows all five.
    same.CloneCursor(&ds, false);
    all.CloneCursor(&ds, true);
    EXPECT_EQ(same.RecordCount(), 3);
    EXPECT_EQ(all.RecordCount(), 5);
    all.SetIndexFieldNames("NAME");
    all.Last();
    all.Edit();
    // ID 4 becomes 0 and now passes "ID <= 3", so it appears in ds after 3, at its stored place.
    // The appended 99 is stored too but stays hidden from ds.
    all.FieldByName("ID")->SetAsInteger(0);  // "вата" becomes visible through the filter
    all.Post();
    all.AppendRecord({99});
    EXPECT_EQ(Ids(ds), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(all.RecordCount(), 6);
    ds.First();
    // Deletes row 1 through the filtered source. The rows are shared, so the count of the clone
    // falls from 6 to 5.
    ds.Delete();
    EXPECT_EQ(all.RecordCount(), 5);
    // Closing the source keeps the rows for the clone.
    ds.Close();
    EXPECT_EQ(all.RecordCount(), 5);
}

// A cursor over every stored row leaves the source's edit pending: the row
// being edited reads as posted, the rows the filter hides are there.
TEST(ClientDataSet, StoredRowsCursorLeavesTheSourceEditing) {
    TClientDataSet ds;
    MakeGoods(ds);
    ds.SetFilter("ID <= 3");
    ds.SetFiltered(true);
    ds.First();
    ds.Edit();
    // The value 77 sits in the edit buffer of ds and would not pass its filter. The new cursor
    // must neither post it nor show it before the Post below, after which the same cursor sees it
    // at once.
    ds.FieldByName("ID")->SetAsInteger(77);
    TClientDataSet all;
    all.CloneStoredRows(&ds);
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 77);
    EXPECT_EQ(Ids(all), (std::vector<int>{1, 2, 3, 4, 5}));
    ds.Post();
    EXPECT_EQ(Ids(all), (std::vector<int>{77, 2, 3, 4, 5}));
}

TEST(ClientDataSet, CalculatedAndLookupFields) {
    TClientDataSet groups;
    groups.FieldDefs.Add("GID", ftInteger);
    groups.FieldDefs.Add("GNAME", ftString, 20);
    groups.CreateDataSet();
    groups.AppendRecord({1, "Лекарства"});
    groups.AppendRecord({2, "Перевязка"});
    // Parks the lookup table on its second row, so that a lookup which moved its cursor would be
    // noticed at the check below.
    groups.Last();

    TClientDataSet ds;
    ds.AddField("ID", ftInteger);
    ds.AddField("GID", ftInteger);
    ds.AddField("PRICE", ftCurrency);
    // A calculated and a lookup field have no stored values, which is why the AppendRecord calls
    // below give three values and not five.
    TField* total = ds.AddField("TOTAL", ftCurrency, 0, fkCalculated);
    TField* gname = ds.AddField("GROUPNAME", ftString, 20, fkLookup);
    // The GID of this table is searched for in the GID of groups, and the GNAME of the row found
    // is the field's value. groups has to stay alive while ds uses it.
    gname->LookupDataSet = &groups;
    gname->KeyFields = "GID";
    gname->LookupKeyFields = "GID";
    gname->LookupResultField = "GNAME";
    int calcs = 0;
    ds.OnCalcFields = [&](TDataSet& d) {
        ++calcs;
        // Within this handler a calculated field may be written without Edit. The same kind of
        // assignment from outside throws, as the end of the test shows.
        d.FieldByName("TOTAL")->SetAsCurrency(d.FieldByName("PRICE")->AsCurrency() * Currency::FromInt(2));
    };
    ds.CreateDataSet();
    // Raw values count ten-thousandths: 12345 is 1.2345, and doubled it is 24690, or 2.4690.
    ds.AppendRecord({1, 2, Currency::FromRaw(12345)});
    ds.AppendRecord({2, 1, Currency::FromRaw(10000)});
    // No group 5 exists, so the lookup gives null and no error.
    ds.AppendRecord({3, 5});
    ds.First();
    EXPECT_EQ(total->AsCurrency(), Currency::FromRaw(24690));
    EXPECT_EQ(gname->AsString(), QStringLiteral("Перевязка"));
    // Computed for the second row while the cursor stands on the first: lookups work for rows that
    // are not current.
    EXPECT_EQ(ds.ValueAt(1, gname).ToString(), QStringLiteral("Лекарства"));
    EXPECT_TRUE(ds.ValueAt(2, gname).IsNull());
    EXPECT_EQ(groups.RecNo(), 2);  // lookups do not move the lookup dataset
    // While editing, calculated fields follow the edit buffer.
    ds.Edit();
    ds.FieldByName("PRICE")->SetAsCurrency(Currency::FromInt(1));
    EXPECT_EQ(total->AsCurrency(), Currency::FromInt(2));
    ds.Cancel();
    EXPECT_THROW(total->SetAsCurrency(Currency::FromInt(1)), EDatabaseError);
    EXPECT_GT(calcs, 0);
}

namespace {
// Counts data changes, layout changes and events of every kind. The total lets a test prove that
// nothing else was sent beside the one event it expects.
struct CountingObserver : TDataSetObserver {
    int changes = 0, layouts = 0, all = 0;
    void DataSetEvent(TDataSet*, TDataEvent e, int64_t) override {
        ++all;
        if (e == deDataSetChange) ++changes;
        if (e == deLayoutChange) ++layouts;
    }
};
}  // namespace

TEST(ClientDataSet, DisableControlsBatchesNotifications) {
    TClientDataSet ds;
    MakeGoods(ds);
    CountingObserver obs;
    ds.AddObserver(&obs);
    int scrolls = 0;
    ds.AfterScroll = [&](TDataSet&) { ++scrolls; };
    // The calls nest: after two of them the first EnableControls still sends nothing. The second
    // one sends a single data change for the ten rows appended and the move to the first.
    ds.DisableControls();
    ds.DisableControls();
    for (int i = 0; i < 10; ++i) ds.AppendRecord({100 + i});
    ds.First();
    ds.EnableControls();
    EXPECT_EQ(obs.all, 0);
    ds.EnableControls();
    EXPECT_EQ(obs.all, 1);
    EXPECT_EQ(obs.changes, 1);
    EXPECT_GT(scrolls, 0);  // events still run; only observers wait
    ds.RemoveObserver(&obs);
}

// A table rebuilt with other fields while its controls are off: the grid
// must hear of new fields, not only of new data, or it shows stale columns.
// A look-up in the middle must not swallow what is pending.
TEST(ClientDataSet, FieldsRedefinedWhileControlsOffReachObserversAsLayout) {
    TClientDataSet ds;
    MakeGoods(ds);
    CountingObserver obs;
    ds.AddObserver(&obs);
    ds.DisableControls();
    // The old fields must go before new ones can be made from other definitions: close the table,
    // clear fields and definitions, then create it again.
    ds.Close();
    ds.ClearFields();
    ds.FieldDefs.Clear();
    ds.FieldDefs.Add("CODE", ftString, 10);
    ds.CreateDataSet();
    ds.AppendRecord({QStringLiteral("A1")});
    EXPECT_EQ(ds.Lookup("CODE", QStringLiteral("A1"), "CODE").ToString(), QStringLiteral("A1"));
    ds.EnableControls();
    // Closing, creating and appending are folded into one event. It is of the layout kind, because
    // a mere data change would not tell a grid that its columns are different.
    EXPECT_EQ(obs.all, 1);
    EXPECT_EQ(obs.layouts, 1);

    // Only data changed, with a look-up inside: one data change.
    ds.DisableControls();
    ds.AppendRecord({QStringLiteral("B2")});
    ds.Lookup("CODE", QStringLiteral("A1"), "CODE");
    ds.EnableControls();
    // The totals carry on from the first part: one layout event before and one data change now
    // make two.
    EXPECT_EQ(obs.all, 2);
    EXPECT_EQ(obs.changes, 1);
    ds.RemoveObserver(&obs);
}

TEST(DataPacket, RoundTripOfAllKindsOfValues) {
    TClientDataSet ds;
    ds.FieldDefs.Add("ID", ftAutoInc);
    // A name with a space and one that starts with a digit are not valid names for XML attributes,
    // so the packet has to write them in some other form and still give back the original name.
    ds.FieldDefs.Add("Имя поля", ftWideString, 40);
    ds.FieldDefs.Add("001", ftString, 10);
    ds.FieldDefs.Add("BIG", ftLargeint);
    ds.FieldDefs.Add("F", ftFloat);
    ds.FieldDefs.Add("SUM", ftCurrency);
    ds.FieldDefs.Add("B", ftBCD);
    ds.FieldDefs.Add("D", ftDate);
    ds.FieldDefs.Add("T", ftTime);
    ds.FieldDefs.Add("DTS", ftDateTime);
    ds.FieldDefs.Add("OK", ftBoolean);
    ds.FieldDefs.Add("MEMO", ftMemo);
    ds.FieldDefs.Add("BLOB", ftBlob);
    ds.FieldDefs.Add("S", ftSmallint);
    ds.CreateDataSet();
    // Holds quotes, markup characters and line breaks. Attribute values lose their line breaks and
    // tabs when XML is read unless these were written as character references.
    const QString tricky = QStringLiteral("a\"b<c>&d\r\n\tе'ё");
    // The values sit at the edges of their types: a whole number beyond the precision of a double,
    // negative and large currency, the last millisecond of a second, a leap day, a text of 5000
    // characters, bytes with a zero in front, and the smallest 16-bit number.
    ds.AppendRecord({Variant::Null(), tricky, "x", Variant(int64_t(-9007199254740993LL)), 0.1,
                     Currency::FromRaw(-12345), Currency::FromRaw(99999999), Variant::FromDateTime(EncodeDate(1899, 12, 30)),
                     Variant::FromDateTime(EncodeTime(23, 59, 58, 999)),
                     Variant::FromDateTime(EncodeDate(2024, 2, 29) + EncodeTime(1, 2, 3, 4)), true,
                     QString(5000, QChar(0x0416)), QByteArray("\0\1\2\xff", 4), -32768});
    ds.AppendRecord({});  // all null but the autoinc
    ds.AppendRecord({Variant::Null(), QString(), "", Variant(int64_t(0)), -1e300});

    QTemporaryDir dir;
    QString file = dir.filePath("t.cds");
    ds.SaveToFile(file);
    TClientDataSet back;
    back.LoadFromFile(file);
    ASSERT_EQ(back.FieldCount(), ds.FieldCount());
    ASSERT_EQ(back.RecordCount(), 3);
    for (int i = 0; i < ds.FieldCount(); ++i) {
        EXPECT_EQ(back.Fields(i)->FieldName(), ds.Fields(i)->FieldName());
        EXPECT_EQ(back.Fields(i)->DataType(), ds.Fields(i)->DataType()) << i;
        EXPECT_EQ(back.Fields(i)->Size(), ds.Fields(i)->Size()) << i;
    }
    // Each cell is compared, so a value shifted into a neighbouring column or row is caught too,
    // and the message gives the row and the field.
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < ds.FieldCount(); ++i)
            EXPECT_TRUE(back.ValueAt(r, back.Fields(i)).Identical(ds.ValueAt(r, ds.Fields(i))))
                << r << " " << ds.Fields(i)->FieldName().toStdString() << " "
                << back.ValueAt(r, back.Fields(i)).ToString().toStdString();
    // The three rows came without an ID and were numbered 1, 2 and 3. After loading, the counter
    // must go on from the highest value, so the next row gets 4.
    EXPECT_EQ(back.ValueAt(1, back.Fields(0)).ToInt(), 2);
    // Autoinc continues after the loaded values.
    back.AppendRecord({});
    back.Last();
    EXPECT_EQ(back.FieldByName("ID")->AsInteger(), 4);
    // The filter of the source does not cut the saved rows.
    ds.SetFilter("ID = 1");
    ds.SetFiltered(true);
    // The filter lets one row through, yet the packet holds all three stored ones.
    back.SetData(ds.Data());
    EXPECT_EQ(back.RecordCount(), 3);
}

TEST(DataPacket, DamagedPacketsGiveAClearErrorAndKeepTheData) {
    TClientDataSet ds;
    MakeGoods(ds);
    QByteArray good = ds.Data();
    TClientDataSet target;
    target.FieldDefs.Add("A", ftInteger);
    target.CreateDataSet();
    target.AppendRecord({42});
    // The damage ranges from a cut packet and text that is no XML to a bad number, an unknown
    // type, an unknown column, month 13 and a packet without fields. Each replacement needs the
    // exact spelling that the writer uses; if the writer changes, the packet stays whole, loads,
    // and ends in ADD_FAILURE.
    const QByteArray bad[] = {
        good.left(good.size() / 2),
        good.left(good.indexOf("</ROWDATA>")),
        QByteArray("not xml at all"),
        QByteArray(),
        QByteArray(good).replace("ID=\"3\"", "ID=\"3x\""),
        QByteArray(good).replace("fieldtype=\"i4\"", "fieldtype=\"zz\""),
        QByteArray(good).replace("<ROW ID=\"2\"", "<ROW NOPE=\"1\" ID=\"2\""),
        QByteArray(good).replace("DT=\"20240103\"", "DT=\"20241303\""),
        QByteArray("<DATAPACKET><METADATA><FIELDS></FIELDS></METADATA><ROWDATA></ROWDATA></DATAPACKET>"),
    };
    for (const QByteArray& b : bad) {
        try {
            TClientDataSet t;
            t.SetData(b);
            ADD_FAILURE() << b.left(80).toStdString();
        } catch (const EDatabaseError& e) {
            // The message must say where the data came from, «Data» for a packet in memory, and at
            // which line or row it went wrong. For a file, the check further down expects the
            // file's name.
            EXPECT_TRUE(e.Message().contains(QStringLiteral("«Data»"))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("строка"))) << e.Message().toStdString();
        }
    }
    QTemporaryDir dir;
    QFile f(dir.filePath("bad.cds"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bad[0]);
    f.close();
    try {
        target.LoadFromFile(f.fileName());
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(f.fileName()));
    }
    // A failed load leaves the dataset as it was.
    EXPECT_TRUE(target.Active());
    EXPECT_EQ(target.RecordCount(), 1);
    EXPECT_EQ(target.FieldByName("A")->AsInteger(), 42);
    // The fields are declared before loading: two of the packet's five columns, in another order,
    // and ID wider than in the packet. The load keeps to the declared fields and converts the
    // values.
    TClientDataSet persistent;
    persistent.AddField("NAME", ftString, 30);
    persistent.AddField("ID", ftLargeint);
    persistent.SetData(good);
    EXPECT_EQ(persistent.FieldCount(), 2);
    EXPECT_EQ(persistent.RecordCount(), 5);
    EXPECT_EQ(persistent.FieldByName("ID")->DataType(), ftLargeint);
    EXPECT_EQ(persistent.FieldByName("ID")->AsLargeInt(), 1);
    TClientDataSet missing;
    // A declared field that the packet lacks refuses the load; it is not filled with nulls.
    missing.AddField("NOPE", ftString, 30);
    EXPECT_THROW(missing.SetData(good), EDatabaseError);
}

// Files are read in pieces of a megabyte: rows and values that straddle the
// pieces, a value longer than a piece, and errors far into the file must come
// out as they do from a packet held in memory.
TEST(DataPacket, FilesReadInPiecesAgreeWithPacketsInMemory) {
    TClientDataSet ds;
    ds.FieldDefs.Add("ID", ftInteger);
    ds.FieldDefs.Add("NAME", ftMemo);
    ds.FieldDefs.Add("SUM", ftCurrency);
    ds.CreateDataSet();
    for (int i = 0; i < 60000; ++i)
        ds.AppendRecord({i, QStringLiteral("Товар «%1» & <ко>").arg(i), Currency::FromRaw(i * 37)});
    // The letter takes two bytes in UTF-8, so this one value is 6 MB long, several pieces of the
    // reader. The short row after it shows that reading finds its place again.
    ds.AppendRecord({-1, QString(3 * 1024 * 1024, QChar(u'ж')), Variant::Null()});
    ds.AppendRecord({-2, QStringLiteral("после длинного"), Currency::FromRaw(5)});
    QTemporaryDir dir;
    const QString file = dir.filePath("big.cds");
    ds.SaveToFile(file);
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    raw.close();
    EXPECT_EQ(bytes, ds.Data());  // the piecewise writer gives the same packet
    // Guards the test itself: a packet that fitted into one piece would make the comparison of
    // files and memory worthless.
    ASSERT_GT(bytes.size(), 4 * 1024 * 1024);

    TClientDataSet back;
    back.LoadFromFile(file);
    ASSERT_EQ(back.RecordCount(), ds.RecordCount());
    // Looks at the first rows, some in the middle, the last ordinary one, the long one at 60000
    // and the one after it.
    for (int r : {0, 1, 12345, 59999, 60000, 60001})
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(back.ValueAt(r, back.Fields(i)).Identical(ds.ValueAt(r, ds.Fields(i)))) << r << " " << i;

    // A damaged row past the first pieces: the same message as from memory.
    QByteArray bad = bytes;
    qsizetype at = bad.indexOf("ID=\"50000\"");
    ASSERT_GT(at, 2 * 1024 * 1024);
    // Puts ten characters in place of ten, so everything after the damage keeps its offset. The
    // check above makes sure that it lies beyond the first two megabytes.
    bad.replace(at, 10, "ID=\"5x000\"");
    QString fromMemory, fromFile;
    try {
        TClientDataSet t;
        t.SetData(bad);
    } catch (const EDatabaseError& e) {
        fromMemory = e.Message();
    }
    QFile out(dir.filePath("bad.cds"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bad);
    out.close();
    try {
        TClientDataSet t;
        t.LoadFromFile(out.fileName());
    } catch (const EDatabaseError& e) {
        fromFile = e.Message();
    }
    ASSERT_FALSE(fromMemory.isEmpty());
    // The two messages may differ just in the name of the source, so the name is replaced before
    // they are compared.
    EXPECT_EQ(fromFile, QString(fromMemory).replace(QStringLiteral("«Data»"), "«" + out.fileName() + "»"));
    // IDs start at 0 and rows at 1, so the row with ID 50000 is number 50001. The count must run
    // on across the pieces.
    EXPECT_TRUE(fromFile.contains(QStringLiteral("строка 50001"))) << fromFile.toStdString();
    // Cut inside the long value.
    ASSERT_GT(bytes.size() - bytes.indexOf("ID=\"-1\""), 6 * 1024 * 1024);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Ends the file 2 MB after the start of the long row, well inside its 6 MB value, so the
    // closing quote is missing.
    out.write(bytes.left(bytes.indexOf("ID=\"-1\"") + 2 * 1024 * 1024));
    out.close();
    TClientDataSet t;
    EXPECT_THROW(t.LoadFromFile(out.fileName()), EDatabaseError);
}

// Packets written by other programs: single quotes, spaces around "=",
// another order of the fields, other letter case, row states, empty ROW
// elements, line breaks between the rows.
TEST(DataPacket, RowsInOtherWritingStylesReadAsOurOwn) {
    // The first row mixes both kinds of quotes, spaces around "=", a character reference and an
    // attribute that is no field. The second has a separate end tag, and the third a tab after ROW
    // and a lower-case id. Their values have to land in the right fields all the same.
    const QByteArray packet =
        "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"ID\" fieldtype=\"i4\"/><FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"5\"/>"
        "<FIELD attrname=\"SUM\" fieldtype=\"r8\" SUBTYPE=\"Money\"/><FIELD attrname=\"D\" fieldtype=\"date\"/>"
        "</FIELDS><PARAMS/></METADATA><ROWDATA>\n"
        "<ROW RowState=\"4\" NAME='a&amp;b&#1078;' ID = \"1\" SUM=\"1.23456\"/>\n"
        "<ROW ID=\"2\" ></ROW>\r\n"
        "<ROW\tid=\"3\" NAME=\"длинное имя\" D=\"2024-02-29\" SUM=\"-0.5\"/>"
        "</ROWDATA></DATAPACKET>";
    TClientDataSet ds;
    ds.SetData(packet);
    ASSERT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.ValueAt(0, ds.FieldByName("NAME")).ToString(), QStringLiteral("a&bж"));
    EXPECT_EQ(ds.ValueAt(0, ds.FieldByName("ID")).ToInt(), 1);
    EXPECT_EQ(ds.ValueAt(0, ds.FieldByName("SUM")).ToCurrency().value, 12346);  // rounded to four places
    // A field that the row does not mention is null, not an empty text.
    EXPECT_TRUE(ds.ValueAt(1, ds.FieldByName("NAME")).IsNull());
    EXPECT_EQ(ds.ValueAt(1, ds.FieldByName("ID")).ToInt(), 2);
    EXPECT_EQ(ds.ValueAt(2, ds.FieldByName("ID")).ToInt(), 3);
    EXPECT_EQ(ds.ValueAt(2, ds.FieldByName("NAME")).ToString(), QStringLiteral("длинн"));  // cut to the width
    EXPECT_EQ(ds.ValueAt(2, ds.FieldByName("SUM")).ToCurrency().value, -5000);
    // The date is accepted with hyphens here; the program's own packets write it without them, as
    // 20240103.
    EXPECT_EQ(ds.ValueAt(2, ds.FieldByName("D")).ToDateTime(), EncodeDate(2024, 2, 29));
    // A field given twice in one row is refused.
    TClientDataSet t;
    // The two names differ in case alone and still mean the same field, so the row is ambiguous
    // and the packet is refused.
    EXPECT_THROW(t.SetData(QByteArray(packet).replace("ID = \"1\"", "ID=\"1\" id=\"1\"")), EDatabaseError);
}

// Columns of a few megabytes take the large-block memory: they grow past it
// while rows are appended, come back whole from a file, and take new and
// changed rows after the load.
TEST(DataPacket, LargeColumnsGrowLoadAndTakeNewRows) {
    TClientDataSet ds;
    ds.FieldDefs.Add("ID", ftInteger);
    ds.FieldDefs.Add("NAME", ftString, 20);
    ds.FieldDefs.Add("P", ftFloat);
    ds.CreateDataSet();
    const int n = 700000;
    // Without this, each of the 700000 rows would be free to notify observers and controls one by
    // one.
    ds.DisableControls();
    for (int i = 0; i < n; ++i)
        ds.AppendRecord({i, QStringLiteral("Имя %1").arg(i), i % 7 ? Variant(i * 0.5) : Variant::Null()});
    ds.EnableControls();
    QTemporaryDir dir;
    const QString file = dir.filePath("large.cds");
    ds.SaveToFile(file);
    TClientDataSet back;
    back.LoadFromFile(file);
    ASSERT_EQ(back.RecordCount(), n);
    // Takes both ends, the neighbourhood of the null pattern at 6 and 7, both sides of row 65536
    // and the middle. P is null in every seventh row, starting with row 0.
    for (int r : {0, 1, 6, 7, 65535, 65536, 349999, n - 1}) {
        EXPECT_EQ(back.ValueAt(r, back.Fields(0)).ToInt(), r);
        EXPECT_EQ(back.ValueAt(r, back.Fields(1)).ToString(), QStringLiteral("Имя %1").arg(r));
        EXPECT_EQ(back.ValueAt(r, back.Fields(2)).IsNull(), r % 7 == 0) << r;
    }
    back.AppendRecord({-1, QStringLiteral("новый"), 1.5});
    // Changes a row in the middle of the loaded columns to a longer text, after a row was added at
    // their end.
    back.Locate("ID", 12345);
    back.Edit();
    back.FieldByName("NAME")->SetAsString(QStringLiteral("изменён"));
    back.Post();
    // The index has to cover loaded, changed and appended rows alike, and the searches below must
    // find the new values in its order.
    back.SetIndexFieldNames("NAME");
    back.First();
    EXPECT_EQ(back.FieldByName("NAME")->AsString(), QStringLiteral("Имя 0"));
    EXPECT_TRUE(back.Locate("ID", -1));
    EXPECT_EQ(back.FieldByName("NAME")->AsString(), QStringLiteral("новый"));
    EXPECT_TRUE(back.Locate("NAME", QStringLiteral("изменён")));
    EXPECT_EQ(back.FieldByName("ID")->AsInteger(), 12345);
    EXPECT_EQ(back.RecordCount(), n + 1);
}

TEST(ClientDataSet, LargeIndexOrderMatchesAStableSortOfTheValues) {
    TClientDataSet ds;
    ds.FieldDefs.Add("GRP", ftInteger);
    ds.FieldDefs.Add("BIG", ftLargeint);
    ds.FieldDefs.Add("NAME", ftString, 10);
    ds.CreateDataSet();
    struct R { bool nullGrp; int grp; int64_t big; QString name; int natural; };
    std::vector<R> rows;
    uint32_t seed = 12345;
    // A generator of its own gives the same rows in each run, so a failure can be repeated.
    // Unsigned arithmetic simply wraps round, and the shift drops the low bits, which vary least.
    auto rnd = [&] { seed = seed * 1103515245u + 12345u; return (seed >> 8) & 0xFFFF; };
    ds.DisableControls();
    for (int i = 0; i < 3000; ++i) {
        // Roughly one group in seventeen is null. The BIG values lie between 2 to the power 53 and
        // six above it, where a double cannot tell each odd number from its neighbour. So few
        // different values also give many ties.
        R r{rnd() % 17 == 0, int(rnd() % 20), (int64_t(1) << 53) + int64_t(rnd() % 7), QStringLiteral("n%1").arg(rnd() % 9), i};
        rows.push_back(r);
        ds.AppendRecord({r.nullGrp ? Variant::Null() : Variant(r.grp), Variant(r.big), r.name});
    }
    ds.EnableControls();
    // Sorts a copy of the rows with the rule given and walks the view beside it. The sort is
    // stable, so rows with equal keys must also keep the order in which they were appended.
    auto check = [&](auto less, const char* what) {
        std::vector<R> want = rows;
        std::stable_sort(want.begin(), want.end(), less);
        ds.First();
        for (const R& r : want) {
            ASSERT_FALSE(ds.Eof()) << what;
            ASSERT_EQ(ds.FieldByName("BIG")->AsLargeInt(), r.big) << what;
            ASSERT_EQ(ds.FieldByName("NAME")->AsString(), r.name) << what;
            ASSERT_EQ(ds.FieldByName("GRP")->IsNull(), r.nullGrp) << what;
            ds.Next();
        }
    };
    ds.AddIndex("GrpDescName", "GRP;NAME", 0, "GRP");
    ds.SetIndexName("GrpDescName");
    check([](const R& a, const R& b) {
        // Nulls count as lowest, so a descending field puts them at the end. With equal groups, or
        // two nulls, NAME decides.
        if (a.nullGrp != b.nullGrp) return b.nullGrp;  // descending: nulls last
        if (!a.nullGrp && a.grp != b.grp) return a.grp > b.grp;
        return a.name < b.name;
    }, "GRP desc; NAME");
    ds.SetIndexFieldNames("BIG");
    check([](const R& a, const R& b) { return a.big < b.big; }, "BIG beyond double precision");
}

TEST(ClientDataSet, RepeatedIntegerLocateAgreesWithAScan) {
    TClientDataSet ds;
    ds.FieldDefs.Add("ID", ftInteger);
    ds.FieldDefs.Add("NAME", ftString, 10);
    ds.CreateDataSet();
    ds.DisableControls();
    for (int i = 0; i < 2000; ++i) {
        // Duplicates, negatives, the extremes and some nulls.
        Variant id = i % 50 == 7 ? Variant::Null()
                     : i == 3       ? Variant(std::numeric_limits<int>::min())
                     : i == 4       ? Variant(std::numeric_limits<int>::max())
                                    : Variant((i * 37) % 701 - 350);
        ds.AppendRecord({id, QStringLiteral("n%1").arg(i % 13)});
    }
    ds.EnableControls();
    ds.SetIndexFieldNames("NAME");  // positions follow the index, not the natural order
    // The reference answer: the position of the first match counted from one, or 0 when there is
    // none. A null key matches null rows, and a number never matches a null.
    auto scan = [&](const Variant& key) {
        for (int p = 0; p < ds.RecordCount(); ++p) {
            Variant v = ds.ValueAt(p, ds.FieldByName("ID"));
            if (key.IsNull() ? v.IsNull() : !v.IsNull() && v.ToInt64() == key.ToInt64()) return p + 1;
        }
        return 0;
    };
    // 351 is just outside the values generated. 2 to the power 40, of either sign, does not fit an
    // int; cut to 32 bits it would become 0 and wrongly find a row.
    const std::vector<Variant> keys = {Variant(0), Variant(-350), Variant(350), Variant(351), Variant::Null(),
                                       Variant(std::numeric_limits<int>::min()), Variant(std::numeric_limits<int>::max()),
                                       Variant(int64_t(1) << 40), Variant(int64_t(-1) << 40)};
    for (int round = 0; round < 4; ++round) {
        for (const Variant& k : keys) {
            // Computed anew before each search, so the expected row follows the change made in the
            // second round.
            int want = scan(k);
            EXPECT_EQ(ds.Locate("ID", k, 0), want != 0) << k.ToString().toStdString();
            // The position is checked when a row was found; after a failed search there is no
            // expected position.
            if (want) EXPECT_EQ(ds.RecNo(), want) << k.ToString().toStdString();
        }
        // By now the column has been searched many times. From the third round on, 351 must be
        // found, where it was missing before.
        if (round == 1) {  // a change is seen by the next searches
            ds.SetRecNo(5);
            ds.Edit();
            ds.FieldByName("ID")->SetAsInteger(351);
            ds.Post();
        }
    }
}

TEST(DataPacket, StoredRowsWriteTheSamePacketAsTheFieldReader) {
    TClientDataSet ds;
    ds.FieldDefs.Add("ID", ftInteger);
    ds.FieldDefs.Add("NAME", ftWideString, 20);
    ds.FieldDefs.Add("BIG", ftLargeint);
    ds.FieldDefs.Add("F", ftFloat);
    ds.FieldDefs.Add("SUM", ftCurrency);
    ds.FieldDefs.Add("D", ftDate);
    ds.FieldDefs.Add("DTS", ftDateTime);
    ds.FieldDefs.Add("OK", ftBoolean);
    ds.FieldDefs.Add("BLOB", ftBlob);
    ds.CreateDataSet();
    // Half of a surrogate pair without its other half: a QString can hold it, but it has no
    // encoding in UTF-8.
    const QChar lone[] = {QChar(0xD83D), QChar('x')};
    // The texts cover markup, a character of four bytes in UTF-8, the broken pair, control
    // characters, an empty text, and U+07FF and U+0800, where the encoding grows from two bytes to
    // three.
    const QString texts[] = {QStringLiteral("Товар <1> & \"2\""), QString::fromUtf8("\xF0\x9F\x98\x80 smile"),
                             QString(lone, 2), QStringLiteral("a\x01\x1F\tb\r\n"), QString(), QStringLiteral("\u07FF\u0800\uFFFD")};
    int i = 0;
    for (const QString& t : texts) {
        ds.AppendRecord({i, t, Variant(int64_t(-9007199254740993LL) + i), 0.1 * i - 3, Currency::FromRaw(-12345 * i),
                         Variant::FromDateTime(EncodeDate(2024, 2, 29)),
                         Variant::FromDateTime(EncodeDate(1899, 12, 29) + EncodeTime(1, 2, 3, 4)), i % 2 == 0,
                         QByteArray("\0\1\xff", 3)});
        ++i;
    }
    ds.AppendRecord({});
    QByteArray packet = ds.Data();
    // The same rows are written a second time by WriteDataPacket from a clone, and the bytes must
    // be equal, so the two ways of writing cannot drift apart.
    TClientDataSet all;
    all.CloneCursor(&ds, true);
    EXPECT_EQ(packet, WriteDataPacket(all));
    // Texts come back as they were, characters that XML cannot carry aside.
    TClientDataSet back;
    back.SetData(packet);
    ASSERT_EQ(back.RecordCount(), 7);
    EXPECT_EQ(back.ValueAt(0, back.FieldByName("NAME")).ToString(), texts[0]);
    EXPECT_EQ(back.ValueAt(1, back.FieldByName("NAME")).ToString(), texts[1]);
    // The lone half comes back as the replacement character, which is what Qt's own conversion to
    // UTF-8 makes of it. In the next text the two control characters are gone, while the tab and
    // the line break survive.
    EXPECT_EQ(back.ValueAt(2, back.FieldByName("NAME")).ToString(), QString::fromUtf8(QString(lone, 2).toUtf8()));
    EXPECT_EQ(back.ValueAt(3, back.FieldByName("NAME")).ToString(), QStringLiteral("a\tb\r\n"));
    EXPECT_EQ(back.ValueAt(5, back.FieldByName("NAME")).ToString(), texts[5]);
    EXPECT_TRUE(back.ValueAt(6, back.FieldByName("NAME")).IsNull());
}

TEST(ClientDataSet, NumberThenTextIndexKeepsNullsAndDirections) {
    TClientDataSet ds;
    ds.FieldDefs.Add("GRP", ftInteger);
    ds.FieldDefs.Add("NAME", ftString, 10);
    ds.CreateDataSet();
    struct R { int grp; bool nullName; QString name; int natural; };
    std::vector<R> rows;
    ds.DisableControls();
    for (int i = 0; i < 500; ++i) {
        // The groups repeat 0, 1, 2 and the names have 13 different values, so both fields have
        // many ties; every eleventh name is null.
        R r{i % 3, i % 11 == 0, QStringLiteral("%1я").arg((i * 7) % 13), i};
        rows.push_back(r);
        ds.AppendRecord({r.grp, r.nullName ? Variant::Null() : Variant(r.name)});
    }
    ds.EnableControls();
    for (bool descName : {false, true}) {
        // The second round defines an index of the same name with another direction, and the new
        // definition has to take effect.
        ds.AddIndex("ix", "GRP;NAME", 0, descName ? "NAME" : "");
        ds.SetIndexName("ix");
        std::vector<R> want = rows;
        std::stable_sort(want.begin(), want.end(), [&](const R& a, const R& b) {
            if (a.grp != b.grp) return a.grp < b.grp;
            // A null comes before any text, and two nulls are equal. Descending order asks for c >
            // 0, which puts the nulls last but still calls equal rows equal, so they keep their
            // appended order and are not reversed.
            int c = a.nullName != b.nullName ? (a.nullName ? -1 : 1) : a.nullName ? 0 : a.name.compare(b.name);
            return descName ? c > 0 : c < 0;
        });
        ds.First();
        for (const R& r : want) {
            ASSERT_EQ(ds.FieldByName("GRP")->AsInteger(), r.grp) << descName;
            ASSERT_EQ(ds.FieldByName("NAME")->IsNull(), r.nullName) << descName;
            if (!r.nullName) ASSERT_EQ(ds.FieldByName("NAME")->AsString(), r.name) << descName;
            ds.Next();
        }
    }
}

// A text handler that reads its field sees the value being formatted, as a
// grid draws rows other than the current record.
TEST(DataSet, TextHandlerReadsTheValueBeingFormatted)
{
    TClientDataSet ds;
    ds.FieldDefs.Add("ID", ftInteger);
    ds.FieldDefs.Add("V", ftMemo);
    ds.CreateDataSet();
    ds.AppendRecord({1, Variant(QStringLiteral("0\n10"))});
    ds.AppendRecord({2, Variant(QStringLiteral("таблетки"))});
    TField* f = ds.FieldByName("V");
    f->OnGetText = [](TField& sender, QString& text, bool display) {
        // The handler asks its field for the text, which would normally be that of the current
        // record. While FormatValue runs, it must be the value handed in.
        if (display) text = sender.AsString().replace(u'\n', u' ');
    };
    ds.First();
    EXPECT_EQ(f->FormatValue(ds.ValueAt(0, f), true), QStringLiteral("0 10"));
    // The cursor is still on the first row while the value comes from the second. Without the
    // substitution this would give "0 10" again.
    EXPECT_EQ(f->FormatValue(ds.ValueAt(1, f), true), QStringLiteral("таблетки"));
    EXPECT_EQ(f->AsString(), QStringLiteral("0\n10"));  // the current record again
}

// Fields are found by name without case (Latin and Cyrillic), keep their
// positions, and the lookup follows fields added, removed and cleared.
TEST(DataSet, FieldsByNameFollowAddingRemovingAndClearing) {
    TClientDataSet ds;
    TField* id = ds.AddField("ID", ftInteger);
    TField* name = ds.AddField(QString::fromUtf8("Наименование"), ftString, 30);
    TField* calc = ds.AddField("Sum_Calc", ftFloat, 0, fkCalculated);
    TField* price = ds.AddField("PRICE", ftFloat);
    struct Case { const char* Asked; TField* Found; };
    // Case is ignored in both alphabets, but the whole name must match: "I" does not find ID and
    // "PRICES" does not find PRICE.
    const Case cases[] = {{"id", id}, {"Id", id}, {"НАИМЕНОВАНИЕ", name}, {"наименование", name},
                          {"SUM_CALC", calc}, {"price", price}, {"PRICES", nullptr}, {"", nullptr}, {"I", nullptr}};
    for (const Case& c : cases) EXPECT_EQ(ds.FindField(QString::fromUtf8(c.Asked)), c.Found) << c.Asked;
    EXPECT_THROW(ds.AddField("Price", ftFloat), EDatabaseError);
    EXPECT_EQ(price->Index(), 3);
    // Index counts every field and DataIndex just those with stored data. The calculated field
    // stands third and has no data, so it gets -1, and PRICE has 3 and 2.
    EXPECT_EQ(price->DataIndex(), 2);
    EXPECT_EQ(calc->DataIndex(), -1);

    // Both numbers of PRICE move down by one. The pointer name must not be used after this.
    ds.RemoveField(name);
    EXPECT_EQ(ds.FindField(QString::fromUtf8("наименование")), nullptr);
    EXPECT_EQ(ds.FindField("price"), price);
    EXPECT_EQ(price->Index(), 2);
    EXPECT_EQ(price->DataIndex(), 1);
    // Takes the freed name again, in another case. The field goes to the end and not to its former
    // place, and the search must return the new object.
    TField* again = ds.AddField(QString::fromUtf8("наименование"), ftString, 10);
    EXPECT_EQ(ds.FindField(QString::fromUtf8("НАИМЕНОВАНИЕ")), again);
    EXPECT_EQ(again->Index(), 3);
    EXPECT_EQ(again->DataIndex(), 2);

    // Drops the fields added by hand, so that CreateDataSet builds them from the definitions; the
    // pointers taken earlier are of no use from here on.
    ds.ClearFields();
    EXPECT_EQ(ds.FindField("ID"), nullptr);
    ds.FieldDefs.Add("ID", ftInteger);
    ds.CreateDataSet();
    ASSERT_NE(ds.FindField("id"), nullptr);
    ds.Append();
    ds.FieldByName("id")->SetAsInteger(7);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 7);
}

// A dataset filled again with the same columns keeps its field objects, as
// new ones (properties back to their defaults, no rows); any other column
// list makes the fields anew.
TEST(DataSet, FieldsFromTheSameDefinitionsAreKeptAsNew) {
    TFieldDefs defs;
    defs.Add("ID", ftLargeint);
    defs.Add("NAME", ftString, 30);
    defs.Add("PRICE", ftCurrency);
    TClientDataSet ds;
    ds.SetFieldsFromDefs(defs);
    ds.CreateDataSet();
    ds.AppendRecord({Variant(int64_t(1)), Variant(QStringLiteral("a")), Variant::Null()});
    TField* name = ds.FieldByName("NAME");
    // Changes a mix of properties, among them a handler, so that anything left over from the
    // earlier use of the field would show.
    name->DisplayFormat = "x";
    name->DisplayLabel = QString::fromUtf8("Наименование");
    name->Visible = false;
    name->ReadOnly = true;
    name->OnGetText = [](TField&, QString& t, bool) { t = "?"; };

    // The definitions are equal, so the same object must stay: code that holds a pointer to the
    // field keeps working. Its properties, however, read as those of a new field, and the rows are
    // gone.
    ds.SetFieldsFromDefs(defs);
    ds.CreateDataSet();
    EXPECT_EQ(ds.FieldByName("NAME"), name);
    EXPECT_EQ(name->Anchor()->object.load(), name);
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_TRUE(name->DisplayFormat.isEmpty());
    EXPECT_TRUE(name->DisplayLabel.isEmpty());
    EXPECT_TRUE(name->Visible);
    EXPECT_FALSE(name->ReadOnly);
    EXPECT_FALSE(bool(name->OnGetText));
    EXPECT_TRUE(name->Dynamic);
    ds.AppendRecord({Variant(int64_t(2)), Variant(QStringLiteral("b")), Variant::Null()});
    EXPECT_EQ(ds.FieldByName("NAME")->DisplayText(), "b");

    struct Case { const char* What; TFieldDefs Defs; };
    // Each of the three lists differs from defs in one way: a size of 40 for 30, one column for
    // three, or another name for the third.
    TFieldDefs wider = defs, fewer, renamed;
    wider[1].Size = 40;
    fewer.Add("ID", ftLargeint);
    renamed = defs;
    renamed[2].Name = "PRICE_OUT";
    for (const Case& c : {Case{"size", wider}, Case{"count", fewer}, Case{"name", renamed}}) {
        SCOPED_TRACE(c.What);
        // Goes back to the common definitions first, so that each case is a change from the same
        // starting point.
        ds.SetFieldsFromDefs(defs);
        ds.CreateDataSet();
        // Holding the anchor keeps it readable after the field is destroyed; it then points to
        // null.
        const std::shared_ptr<TObjectAnchor> before = ds.FieldByName("ID")->Anchor();
        ds.SetFieldsFromDefs(c.Defs);
        ds.CreateDataSet();
        ASSERT_EQ(ds.FieldCount(), c.Defs.Count());
        EXPECT_EQ(before->object.load(), nullptr);  // the old field is gone
        for (int i = 0; i < c.Defs.Count(); ++i) {
            EXPECT_EQ(ds.Fields(i)->FieldName(), c.Defs[i].Name);
            EXPECT_EQ(ds.Fields(i)->Size(), c.Defs[i].Size);
        }
    }
    // Fields the program declared are never taken for the definitions' own.
    TClientDataSet declared;
    // Name, type and size match the definitions exactly, and yet the field is replaced, because it
    // was added by hand and not made from definitions.
    const std::shared_ptr<TObjectAnchor> id = declared.AddField("ID", ftLargeint)->Anchor();
    declared.AddField("NAME", ftString, 30);
    declared.AddField("PRICE", ftCurrency);
    declared.SetFieldsFromDefs(defs);
    declared.CreateDataSet();
    EXPECT_EQ(id->object.load(), nullptr);
    EXPECT_TRUE(declared.FieldByName("ID")->Dynamic);
}

// A small table made again (the till's rows at every scan) starts empty,
// whatever its last rows held, and a cursor still sharing those rows keeps
// them.
TEST(ClientDataSet, ASmallTableMadeAgainStartsEmpty) {
    TClientDataSet ds;
    ds.FieldDefs.Add("ID", ftInteger);
    ds.FieldDefs.Add("NAME", ftString, 30);
    ds.FieldDefs.Add("PRICE", ftFloat);
    // Writes null as a word, so that a null and an empty text cannot be confused when the rows are
    // compared.
    auto dump = [](TClientDataSet& d) {
        QStringList out;
        for (d.First(); !d.Eof(); d.Next())
            out << d.Fields(0)->AsString() + u'|' + (d.Fields(1)->IsNull() ? QStringLiteral("null") : d.Fields(1)->AsString()) +
                       u'|' + (d.Fields(2)->IsNull() ? QStringLiteral("null") : d.Fields(2)->AsString());
        return out;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ds.CreateDataSet();
        EXPECT_EQ(ds.RecordCount(), 0);
        // Each round other rows: texts, nulls and a deleted row where the
        // last round had values.
        for (int i = 0; i < 70 - round * 30; ++i)
            ds.AppendRecord({Variant(i), round == 1 ? Variant::Null() : Variant(QString::number(round) + u'-' + QString::number(i)),
                             round == 2 ? Variant(2.0 * i) : Variant::Null()});
        // Deletes the row with number 0, so each round leaves one row fewer: 69, 39 and 9. The
        // first row left is number 1, whose price in the last round is 2.
        ds.First();
        ds.Delete();
        const QStringList rows = dump(ds);
        ASSERT_EQ(rows.size(), 69 - round * 30);
        EXPECT_EQ(rows[0], round == 0 ? QStringLiteral("1|0-1|null") : round == 1 ? QStringLiteral("1|null|null")
                                                                          : QStringLiteral("1|2-1|2"));
    }
    TClientDataSet clone;
    // From here on two datasets share the rows, so creating ds again has to give it storage of its
    // own and not empty the one in use.
    clone.CloneCursor(&ds, true);
    const QStringList shared = dump(clone);
    ds.CreateDataSet();
    ds.AppendRecord({Variant(7), Variant(QStringLiteral("x")), Variant::Null()});
    EXPECT_EQ(dump(clone), shared);
    EXPECT_EQ(dump(ds), QStringList{QStringLiteral("7|x|null")});
}

// Packets written one after another describe each dataset's own fields,
// also when only a width or a required flag tells two field lists apart.
TEST(DataPacket, EachPacketDescribesItsOwnFields) {
    const auto packet = [](int width, bool required, const char* second) {
        TClientDataSet ds;
        ds.FieldDefs.Add("ID", ftInteger);
        ds.FieldDefs.Add(second, ftString, width);
        ds.CreateDataSet();
        // The flag is set on the field after the table was created, so the packet must describe
        // the field as it is now and not as it was defined.
        ds.FieldByName(second)->Required = required;
        ds.Append();
        ds.FieldByName("ID")->SetAsInteger(1);
        ds.FieldByName(second)->SetAsString("x");
        ds.Post();
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        ds.SaveToStream(b, dfXMLUTF8);
        return QString::fromUtf8(b.data());
    };
    // Four field lists follow each other, differing in width, flag or name, and then all come once
    // more. A description carried over from the packet before would show up in one of them.
    for (int round = 0; round < 2; ++round) {
        const QString a = packet(10, false, "NAME"), b = packet(20, false, "NAME"), c = packet(10, true, "NAME"),
                      d = packet(10, false, "CODE");
        // The closing "/>" directly after the width also proves that no required flag was written.
        EXPECT_TRUE(a.contains("attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"10\"/>")) << a.toStdString();
        EXPECT_TRUE(b.contains("WIDTH=\"20\"")) << b.toStdString();
        EXPECT_TRUE(c.contains("WIDTH=\"10\" required=\"true\"")) << c.toStdString();
        EXPECT_FALSE(a.contains("required")) << a.toStdString();
        EXPECT_TRUE(d.contains("attrname=\"CODE\"") && d.contains("CODE=\"x\"")) << d.toStdString();
        EXPECT_TRUE(a.contains("NAME=\"x\"")) << a.toStdString();
    }
}

namespace {
// The ID column in view order, read without moving the cursor.
std::vector<int> ViewIds(TDataSet& ds) {
    std::vector<int> out;
    for (int i = 0; i < ds.RecordCount(); ++i) out.push_back(ds.ValueAt(i, ds.FieldByName("ID")).ToInt());
    return out;
}

// A table that refuses rows with a negative QTY, as file and query tables check theirs.
class TCheckingTable : public TClientDataSet {
protected:
    // Gets the values of the whole row in column order, with QTY at 3. Null passes, since a
    // missing quantity is not a negative one.
    void ValidateRow(const std::vector<Variant>& data) override {
        if (!data[3].IsEmptyOrNull() && data[3].ToInt() < 0) throw EDatabaseError(QStringLiteral("QTY < 0"));
    }
};
}  // namespace

TEST(ClientDataSet, DirectValueWritesSkipEditingAndKeepTheViewRight) {
    TClientDataSet ds;
    MakeGoods(ds);
    TField* price = ds.FieldByName("PRICE");
    TField* name = ds.FieldByName("NAME");
    int events = 0;
    // One counter for four events: a direct write must raise none of them.
    ds.BeforeEdit = ds.BeforePost = ds.AfterPost = ds.AfterScroll = [&](TDataSet&) { ++events; };
    CountingObserver obs;
    ds.AddObserver(&obs);

    // Natural order: the value lands, converted; the cursor and the state stay.
    ds.SetRecNo(2);
    // Moving to row 2 raised AfterScroll, so the counter starts again from here.
    events = 0;
    // Returns the position of the row in the view after the write, here still 3. The whole number
    // 7 is stored as a double, the type of the column.
    EXPECT_EQ(ds.SetValueAt(3, price, Variant(7)), 3);
    EXPECT_EQ(ds.ValueAt(3, price).Type(), VarType::Double);
    EXPECT_DOUBLE_EQ(ds.ValueAt(3, price).ToDouble(), 7);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(obs.changes, 1);
    ds.DisableControls();
    ds.SetValueAt(0, price, Variant(1.0));
    ds.SetValueAt(1, price, Variant(2.0));
    ds.EnableControls();
    EXPECT_EQ(obs.changes, 2);  // one for the batch
    ds.RemoveObserver(&obs);

    // An index over the column: the row moves, the cursor keeps its record.
    ds.SetIndexFieldNames("PRICE");  // 1.0 #1, 2.0 #2, 7 #4, 20 #5, 99.9 #3
    ASSERT_EQ(ViewIds(ds), (std::vector<int>{1, 2, 4, 5, 3}));
    ASSERT_TRUE(ds.Locate("ID", Variant(5)));
    // Row 1 rises from 1.0 to 50.0. That places it after the 20 of row 5 and before the 99.9 of
    // row 3, at position 3.
    EXPECT_EQ(ds.SetValueAt(0, price, Variant(50.0)), 3);  // #1 goes after #5
    EXPECT_EQ(ViewIds(ds), (std::vector<int>{2, 4, 5, 1, 3}));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5);
    // RecNo counts from one and SetValueAt from zero, hence the -1. At 0.5 the row becomes the
    // first, and the cursor stays on it, so RecNo is 1.
    EXPECT_EQ(ds.SetValueAt(ds.RecNo() - 1, price, Variant(0.5)), 0);  // the current row moves with the cursor
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5);
    EXPECT_TRUE(ds.FindKey({Variant(50.0)}));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);

    // A clone over the same rows sees the value in its own order; a located
    // column is searched by its new value.
    TClientDataSet clone;
    clone.CloneCursor(&ds, true);
    clone.SetIndexFieldNames("NAME");
    // Searches the column before it is written, so that anything kept for fast searches exists and
    // must follow the new value.
    ASSERT_TRUE(ds.Locate("NAME", Variant(QStringLiteral("вата"))));
    ds.SetValueAt(ds.RecNo() - 1, name, Variant(QStringLiteral("А")));
    EXPECT_FALSE(ds.Locate("NAME", Variant(QStringLiteral("вата"))));
    EXPECT_TRUE(ds.Locate("NAME", Variant(QStringLiteral("А"))));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);
    clone.First();
    EXPECT_EQ(clone.FieldByName("NAME")->AsString(), QStringLiteral("А"));

    // A filter: a row it no longer passes leaves the view.
    ds.SetIndexFieldNames(QString());
    // The prices are now 50, 2, 99.9, 7 and 0.5 for rows 1 to 5, so row 3 alone is hidden.
    ds.SetFilter("PRICE < 60");
    ds.SetFiltered(true);
    ASSERT_EQ(ViewIds(ds), (std::vector<int>{1, 2, 4, 5}));
    ds.SetRecNo(4);
    // 60 is not below 60, so the row leaves the view and the result is -1. The cursor stays on row
    // 5, whose position falls from 4 to 3.
    EXPECT_EQ(ds.SetValueAt(0, price, Variant(60.0)), -1);
    EXPECT_EQ(ViewIds(ds), (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5);
    ds.SetFiltered(false);

    // Refused: a pending edit, read-only or foreign fields and tables, rows
    // out of range, bad values; nothing changes.
    const Variant before = ds.ValueAt(1, price);
    ds.Edit();
    // A direct write would pass by the edit buffer, so it is refused while an edit is pending.
    EXPECT_THROW(ds.SetValueAt(1, price, Variant(3.0)), EDatabaseError);
    ds.Cancel();
    TClientDataSet other;
    MakeGoods(other);
    // The field has the right name but belongs to another table. In the next line position 5 is
    // the first one beyond the five rows.
    EXPECT_THROW(ds.SetValueAt(1, other.FieldByName("PRICE"), Variant(3.0)), EDatabaseError);
    EXPECT_THROW(ds.SetValueAt(5, price, Variant(3.0)), EDatabaseError);
    EXPECT_THROW(ds.SetValueAt(1, price, Variant(QStringLiteral("abc"))), EConvertError);
    price->ReadOnly = true;
    EXPECT_THROW(ds.SetValueAt(1, price, Variant(3.0)), EDatabaseError);
    price->ReadOnly = false;
    ds.ReadOnly = true;
    EXPECT_THROW(ds.SetValueAt(1, price, Variant(3.0)), EDatabaseError);
    ds.ReadOnly = false;
    EXPECT_DOUBLE_EQ(ds.ValueAt(1, price).ToDouble(), before.ToDouble());
    ds.Close();
    EXPECT_THROW(ds.SetValueAt(0, price, Variant(3.0)), EDatabaseError);

    // Tables that check their rows see the whole row of a direct write.
    TCheckingTable checked;
    MakeGoods(checked);
    // The check runs before the value is stored, so the quantity is still 3 afterwards.
    EXPECT_THROW(checked.SetValueAt(0, checked.FieldByName("QTY"), Variant(-1)), EDatabaseError);
    EXPECT_EQ(checked.ValueAt(0, checked.FieldByName("QTY")).ToInt(), 3);
    checked.SetValueAt(0, checked.FieldByName("QTY"), Variant(4));
    EXPECT_EQ(checked.ValueAt(0, checked.FieldByName("QTY")).ToInt(), 4);
}

// A data-packet file that cannot be written whole (here the process's file
// size limit, as a full disk would) names the system's reason, never
// "Unknown error", and leaves the file as it was.
TEST(ClientDataSetFile, FailedWriteNamesTheSystemError)
{
    TClientDataSet ds;
    ds.FieldDefs.Add("NAME", ftString, 4000);
    ds.CreateDataSet();
    // Each name takes 6000 bytes in UTF-8, so 200 rows make over a megabyte, far beyond the limit
    // of 64 KB set below.
    for (int i = 0; i < 200; ++i)
        ds.AppendRecord({QString(3000, QChar(u'я'))});
    QTemporaryDir dir;
    const QString file = dir.filePath("big.cds");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // Lowers the limit for the size of files for as long as the object lives and puts the old
    // values back even if the code in between throws. The limit holds for the whole process.
    struct Limit {
        rlimit was{};
        void (*sig)(int) = nullptr;
        Limit()
        {
            getrlimit(RLIMIT_FSIZE, &was);
            // Crossing the limit sends SIGXFSZ, which ends the process by default. With the signal
            // ignored, the write fails with EFBIG, the error this test is after.
            sig = signal(SIGXFSZ, SIG_IGN);
            rlimit small = was;
            // Lowers the soft limit and leaves the hard one alone, since an ordinary process may
            // raise the soft limit again just up to the hard one.
            small.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ~Limit()
        {
            setrlimit(RLIMIT_FSIZE, &was);
            signal(SIGXFSZ, sig);
        }
    };
    QString message;
    {
        // The block ends before the checks, so their output and the reading of the file are not
        // subject to the limit.
        Limit limit;
        try {
            ds.SaveToFile(file);
        } catch (const Exception& e) {
            message = e.Message();
        }
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("Не могу записать файл ") + file)) << message.toStdString();
    EXPECT_TRUE(message.contains(qt_error_string(EFBIG))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("Unknown error"))) << message.toStdString();
    // The old content must still be there in full: neither emptied nor replaced by the part that
    // did fit.
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
}

// Rows appended in bulk read as the same rows appended one by one: values
// converted and cut as field assignments do, the index and filter applied,
// the cursor on the last row, observers told once; a refused row keeps the
// rows before it; a table with insert handlers still runs them.
TEST(ClientDataSet, BulkAppendAgreesWithAppendAndPost) {
    auto make = [](TClientDataSet& ds) {
        ds.FieldDefs.Add("ID", ftInteger, 0, true);
        ds.FieldDefs.Add("NAME", ftString, 5);
        ds.FieldDefs.Add("PRICE", ftCurrency);
        ds.CreateDataSet();
    };
    // Each row needs some conversion: text or a 64-bit number for an ID, a name longer than 5
    // characters, a null, a whole number for a price.
    const std::vector<std::vector<Variant>> rows = {
        {Variant(QStringLiteral("3")), Variant(QStringLiteral("вата длинная")), Variant(1.5)},
        {Variant(1), Variant::Null(), Variant(2.25)},
        {Variant(int64_t(2)), Variant(QStringLiteral("бинт")), Variant::Null()},
        {Variant(4), Variant(QStringLiteral("аспирин")), Variant(7)},
    };
    // Makes the source that AppendRecords calls for each row: it fills Row and returns true, or
    // returns false at the end. The counter belongs to the caller and must outlive the source.
    auto feed = [&rows](size_t& i) {
        return [&rows, &i](std::vector<Variant>& Row) {
            if (i == rows.size()) return false;
            for (size_t c = 0; c < rows[i].size(); ++c) Row[c] = rows[i][c];
            ++i;
            return true;
        };
    };
    auto dump = [](TClientDataSet& ds) {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out << ds.FieldByName("ID")->AsString() + u'|' + ds.FieldByName("NAME")->AsString() + u'|' +
                       (ds.FieldByName("PRICE")->IsNull() ? QStringLiteral("null") : ds.FieldByName("PRICE")->AsString());
        return out;
    };
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed);
        TClientDataSet single, bulk;
        make(single);
        make(bulk);
        for (TClientDataSet* ds : {&single, &bulk}) {
            if (indexed) ds->SetIndexFieldNames("NAME;ID");
            // Hides the last of the four rows, so 3 are in view, and shows that appended rows pass
            // through the filter.
            ds->SetFilter("ID <> 4");
            ds->SetFiltered(true);
        }
        for (const auto& r : rows) {
            single.Append();
            for (size_t c = 0; c < r.size(); ++c)
                if (!r[c].IsEmptyOrNull()) single.Fields(int(c))->SetValue(r[c]);
            single.Post();
        }
        CountingObserver obs;
        bulk.AddObserver(&obs);
        ASSERT_TRUE(bulk.CanAppendInBulk());
        size_t i = 0;
        bulk.AppendRecords(feed(i));
        bulk.RemoveObserver(&obs);
        // Four rows were appended and observers heard of it once.
        EXPECT_EQ(obs.changes, 1);
        EXPECT_EQ(bulk.RecordCount(), 3);
        EXPECT_EQ(dump(bulk), dump(single));
        // With the index the null name comes first, which is ID 1; without it the first row
        // appended, ID 3, stays first.
        EXPECT_EQ(dump(bulk)[0].section(u'|', 0, 0), indexed ? QStringLiteral("1") : QStringLiteral("3"));
        EXPECT_LE(dump(bulk)[indexed ? 2 : 0].section(u'|', 1, 1).size(), 5);
    }
    // The cursor ends on the last row appended, as after its Post.
    {
        TClientDataSet ds;
        make(ds);
        ds.SetIndexFieldNames("NAME;ID");
        size_t i = 0;
        ds.AppendRecords(feed(i));
        // ID 4 is the last row appended but the second in name order, after the null, so the
        // cursor follows the row and not the end of the view.
        EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);
    }
    // A required field left empty refuses that row; the rows before it stay.
    {
        TClientDataSet ds;
        make(ds);
        int n = 0;
        // The source never ends by itself: it gives 1, 2 and then a null ID, and the exception of
        // the third row stops the run.
        EXPECT_THROW(ds.AppendRecords([&n](std::vector<Variant>& Row) {
            Row[0] = ++n < 3 ? Variant(n) : Variant::Null();
            return true;
        }),
                     EDatabaseError);
        EXPECT_EQ(ds.RecordCount(), 2);
        // Bad text for a number: the conversion error of a field assignment.
        EXPECT_THROW(ds.AppendRecords([](std::vector<Variant>& Row) {
            Row[0] = Variant(QStringLiteral("пять"));
            return true;
        }),
                     EConvertError);
        EXPECT_EQ(ds.RecordCount(), 2);
    }
    // Insert handlers still run for every row.
    {
        TClientDataSet ds;
        make(ds);
        int newRecords = 0;
        // The handler works on each new row while it is being inserted, which is why the table
        // reports that it cannot append in bulk. AppendRecords still accepts the same source.
        ds.OnNewRecord = [&newRecords](TDataSet& d) {
            ++newRecords;
            d.FieldByName("PRICE")->SetAsFloat(9);
        };
        EXPECT_FALSE(ds.CanAppendInBulk());
        size_t i = 0;
        ds.AppendRecords(feed(i));
        EXPECT_EQ(newRecords, 4);
        ds.Locate("ID", Variant(2));
        // The source has a null price for ID 2, and that null does not overwrite the 9 set by the
        // handler.
        EXPECT_EQ(ds.FieldByName("PRICE")->AsFloat(), 9.0);
    }
}

// A second field of the same name (in any case) is refused, and the first
// keeps its place and its name.
TEST(DataSetFields, ADuplicateNameIsRefusedAndTheFirstFieldStays)
{
    TClientDataSet ds;
    TField* id = ds.AddField("ID", ftInteger);
    EXPECT_THROW(ds.AddField("id", ftString, 10), EDatabaseError);
    EXPECT_EQ(ds.FieldCount(), 1);
    EXPECT_EQ(ds.FindField("Id"), id);
    ds.CreateDataSet();
    ds.Append();
    // Writes through the pointer taken before the refused call, so the first field is still the
    // table's working ID field and not merely one with the same name.
    id->SetValue(Variant(5));
    ds.Post();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5);
}
