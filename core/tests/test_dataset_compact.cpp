// The client dataset keeps a column as a dictionary while its values
// repeat and plainly once most are new: every value, null, order and
// search must read back the same through both, and through the change
// from one to the other in the middle of a load or an edit.
#include "core/ClientDataSet.h"
#include "core/CompactRows.h"
#include <QByteArray>
#include <algorithm>
#include <functional>
#include <limits>
#include <gtest/gtest.h>

namespace {

constexpr int kRows = 70000;  // past the point where a text column of new values goes plain

QString Cyr(int i) { return QStringLiteral("Аспирин Ёё %1 таб.").arg(i); }

struct Kind {
    const char* name;
    TFieldType type;
    int size;
    std::function<Variant(int)> value;  // of row i; null every so often
};

// Texts and blobs as the dataset returns them; numbers as their kind.
std::vector<Kind> Kinds() {
    const QString wide = QStringLiteral("Ω≈ 𝄞 emoji 😀 ") + QString(300, QChar(0x4E2D));
    auto nullEvery = [](int n, std::function<Variant(int)> f) {
        return [n, f](int i) { return i % n == 3 ? Variant::Null() : f(i); };
    };
    return {
        {"INT_REPEAT", ftInteger, 0, nullEvery(7, [](int i) { return Variant(i % 5 - 2); })},
        {"INT_KEY", ftInteger, 0, nullEvery(11, [](int i) { return Variant(i * 37 - 1000000); })},
        {"BIG_KEY", ftLargeint, 0,
         nullEvery(13, [](int i) {
             return Variant(int64_t(i % 2 ? std::numeric_limits<int64_t>::max() - i : std::numeric_limits<int64_t>::min() + i));
         })},
        {"MONEY", ftCurrency, 0, nullEvery(5, [](int i) { return Variant(Currency::FromRaw(int64_t(i) * 12345 - 77)); })},
        {"FLOAT", ftFloat, 0, nullEvery(9, [](int i) { return Variant(i % 3 ? i / 7.0 : -0.125 * i); })},
        {"DATE", ftDateTime, 0, nullEvery(4, [](int i) { return Variant::FromDateTime(45000 + i % 400 + (i % 2) * 0.75); })},
        {"FLAG", ftBoolean, 0, nullEvery(6, [](int i) { return Variant(i % 2 == 0); })},
        {"NAME_REPEAT", ftString, 100, nullEvery(8, [](int i) { return Variant(Cyr(i % 300)); })},
        {"SERIA", ftString, 100, nullEvery(17, [](int i) { return Variant(QStringLiteral("S-%1").arg(i)); })},
        {"WIDE", ftWideString, 1000,
         nullEvery(10, [wide](int i) { return Variant(i % 2 ? wide + QString::number(i) : Cyr(i)); })},
        {"EMPTY_TEXT", ftString, 10, nullEvery(2, [](int) { return Variant(QString()); })},
        {"MEMO", ftMemo, 0,
         nullEvery(19, [](int i) { return Variant(QString(i % 500 + 1, QChar(i % 2 ? u'я' : u'z')) + QString::number(i)); })},
        {"BLOB", ftBlob, 0,
         nullEvery(21, [](int i) {
             QByteArray b(i % 40, '\0');
             for (int k = 0; k < b.size(); ++k) b[k] = char((i * 7 + k) & 0xFF);
             return Variant(b);
         })},
        {"NULLS", ftInteger, 0, [](int) { return Variant::Null(); }},
    };
}

// The expected value of kind k after the dataset's conversion.
Variant Stored(const Kind& k, const Variant& v) { return v.IsNull() ? v : TDataSet::CoerceValue(k.type, k.size, v); }

// Appends rows From to To - 1 (ID, then one value per kind) and notes what
// the dataset should give back for each.
void AppendKindRows(TClientDataSet& Ds, const std::vector<Kind>& Kinds, int From, int To,
                    std::vector<std::vector<Variant>>& Expected) {
    int next = From;
    Ds.AppendRecords([&](std::vector<Variant>& row) {
        if (next == To) return false;
        row[0] = Variant(next);
        for (size_t c = 0; c < Kinds.size(); ++c) {
            row[c + 1] = Kinds[c].value(next);
            Expected[c].push_back(Stored(Kinds[c], row[c + 1]));
        }
        ++next;
        return true;
    });
}

int CompareExpected(const Variant& a, const Variant& b, bool ci) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : a.IsNull() ? -1 : 1;
    if (a.Type() == VarType::String) {
        const int c = a.StringRef().compare(b.StringRef(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (a.Type() == VarType::AnsiString) {
        const int c = a.BytesRef().compare(b.BytesRef());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (a.Type() == VarType::Boolean) return int(a.ToBool()) - int(b.ToBool());  // an index puts False first
    return a.Compare(b);
}

}  // namespace

TEST(ClientDataSetCompact, EveryKindOfValueReadsBackThroughLoadEditsAndOrder) {
    // 0: the ordinary store; 1: compact from the start; 2: made compact after the load.
    for (const int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
        const std::vector<Kind> kinds = Kinds();
        TClientDataSet ds;
        ds.FieldDefs.Add("ID", ftInteger);
        for (const Kind& k : kinds) ds.FieldDefs.Add(k.name, k.type, k.size);
        ds.CreateDataSet();
        if (mode == 1) CompactStoredRows(ds);
        std::vector<std::vector<Variant>> expected(kinds.size());
        AppendKindRows(ds, kinds, 0, kRows, expected);
        ASSERT_EQ(ds.RecordCount(), kRows);
        if (mode == 2) CompactStoredRows(ds);  // the loaded rows re-encoded

        auto checkAll = [&](const char* when) {
            SCOPED_TRACE(when);
            for (size_t c = 0; c < kinds.size(); ++c) {
                SCOPED_TRACE(kinds[c].name);
                TField* f = ds.FieldByName(kinds[c].name);
                for (int r = 0; r < kRows; ++r) {
                    const Variant got = ds.ValueAt(r, f);
                    if (!got.Identical(expected[c][size_t(r)])) {
                        ADD_FAILURE() << "row " << r << ": " << qPrintable(got.ToString()) << " instead of "
                                      << qPrintable(expected[c][size_t(r)].ToString());
                        return;
                    }
                }
            }
        };
        checkAll("after the load");

        // Edits after the load: values wider than any loaded (the packing
        // widens), values seen before, new nulls and nulls given values again.
        ds.DisableControls();
        for (int r = 0; r < kRows; r += 997) {
            for (size_t c = 0; c < kinds.size(); ++c) {
                const Kind& k = kinds[c];
                Variant v = r % 3 == 0 ? Variant::Null() : k.value(kRows + r);
                if (k.type == ftInteger && r % 3 == 1) v = Variant(std::numeric_limits<int32_t>::min());
                if (k.type == ftWideString && r % 3 == 2) v = Variant(QString(5000, QChar(0x0416)) + QChar(0x2603));
                ds.SetValueAt(r, ds.FieldByName(k.name), v);
                expected[c][size_t(r)] = Stored(k, v);
            }
        }
        ds.EnableControls();
        ds.SetRecNo(5);
        ds.Edit();
        ds.FieldByName("SERIA")->SetAsString(QStringLiteral("Новая серия №1"));
        ds.FieldByName("INT_REPEAT")->Clear();
        ds.Post();
        expected[8][4] = Variant(QStringLiteral("Новая серия №1"));
        expected[0][4] = Variant::Null();
        checkAll("after the edits");

        // Each column as an index: nulls first, equal values in their load order.
        for (size_t c = 0; c < kinds.size(); ++c) {
            if (IsBlobType(kinds[c].type)) continue;  // blobs and memos are no index fields
            SCOPED_TRACE(kinds[c].name);
            std::vector<int> want(kRows);
            for (int r = 0; r < kRows; ++r) want[size_t(r)] = r;
            std::stable_sort(want.begin(), want.end(),
                             [&](int a, int b) { return CompareExpected(expected[c][size_t(a)], expected[c][size_t(b)], false) < 0; });
            ds.SetIndexFieldNames(kinds[c].name);
            TField* id = ds.FieldByName("ID");
            for (int r = 0; r < kRows; ++r)
                if (ds.ValueAt(r, id).ToInt() != want[size_t(r)]) {
                    ADD_FAILURE() << "position " << r << ": row " << ds.ValueAt(r, id).ToInt() << " instead of "
                                  << want[size_t(r)];
                    break;
                }
        }
        ds.SetIndexFieldNames(QString());
    }

    // A store of repeating values and nulls stays small: well under the
    // 8 bytes a row of a single plain number column per column.
    TClientDataSet small;
    small.FieldDefs.Add("A", ftInteger);
    small.FieldDefs.Add("B", ftString, 50);
    small.FieldDefs.Add("C", ftFloat);
    small.FieldDefs.Add("D", ftMemo);
    small.CreateDataSet();
    CompactStoredRows(small);
    int n = 0;
    small.AppendRecords([&](std::vector<Variant>& row) {
        if (n == 200000) return false;
        row[0] = Variant(n % 10);
        row[1] = Variant(Cyr(n % 1000));
        row[2] = n % 2 ? Variant(1.5) : Variant::Null();
        ++n;
        return true;
    });
    EXPECT_LT(small.StorageBytes(), int64_t(200000) * (4 * 2 + 4));
}

TEST(ClientDataSetCompact, CaseAndAlphabetOrderSearchAndFilterOverDictionaryAndPlainTexts) {
    // The same names once repeating (a dictionary) and once each with its own
    // row number (plain texts past the dictionary's end).
    const QStringList names = {QStringLiteral("аспирин"), QStringLiteral("АСПИРИН"), QStringLiteral("Бинт"),
                               QStringLiteral("ёлка"),    QStringLiteral("Ёлка"),    QStringLiteral("zebra"),
                               QStringLiteral("Zebra"),   QStringLiteral("Éclair"),  QStringLiteral("日本")};
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain);
        TClientDataSet ds;
        ds.FieldDefs.Add("ID", ftInteger);
        ds.FieldDefs.Add("NAME", ftString, 40);
        ds.CreateDataSet();
        CompactStoredRows(ds);
        const int rows = plain ? kRows : 500;
        std::vector<Variant> want;
        int i = 0;
        ds.AppendRecords([&](std::vector<Variant>& row) {
            if (i == rows) return false;
            row[0] = Variant(i);
            if (i % 10 == 9) row[1] = Variant::Null();
            else row[1] = Variant(names[i % names.size()] + (plain ? QStringLiteral(" %1").arg(i) : QString()));
            want.push_back(row[1]);
            ++i;
            return true;
        });
        for (const bool ci : {false, true}) {
            SCOPED_TRACE(ci);
            ds.AddIndex("BYNAME", "NAME;ID", ci ? ixCaseInsensitive : 0);
            ds.SetIndexName("BYNAME");
            std::vector<int> order(static_cast<size_t>(rows));
            for (int r = 0; r < rows; ++r) order[size_t(r)] = r;
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                const int c = CompareExpected(want[size_t(a)], want[size_t(b)], ci);
                return c ? c < 0 : a < b;
            });
            TField* id = ds.FieldByName("ID");
            std::vector<int> got;
            for (int r = 0; r < rows; ++r) got.push_back(ds.ValueAt(r, id).ToInt());
            EXPECT_EQ(got, order);
            ds.SetIndexName(QString());
        }
        const QString yolka = QStringLiteral("Ёлка") + (plain ? QStringLiteral(" 4") : QString());
        ASSERT_TRUE(ds.Locate("NAME", Variant(yolka), 0));
        EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);
        ASSERT_TRUE(ds.Locate("NAME", Variant(QStringLiteral("ёЛКА")), loCaseInsensitive | loPartialKey));
        EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
        EXPECT_FALSE(ds.Locate("NAME", Variant(QStringLiteral("ёлка ")), plain ? 0 : loPartialKey));

        ds.SetFilter(QStringLiteral("NAME like '%БИНТ%'"));
        ds.SetFilterOptions(foCaseInsensitive);
        ds.SetFiltered(true);
        int count = 0;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            EXPECT_TRUE(ds.FieldByName("NAME")->AsString().startsWith(QStringLiteral("Бинт")));
            ++count;
        }
        int expectedCount = 0;
        for (const Variant& v : want) expectedCount += !v.IsNull() && v.StringRef().startsWith(QStringLiteral("Бинт"));
        EXPECT_EQ(count, expectedCount);
        ds.SetFilter(QStringLiteral("NAME is null"));
        EXPECT_EQ(ds.RecordCount(), rows / 10);
    }
}

namespace {
struct AppendObserver : TDataSetObserver {
    std::vector<int64_t> appended;  // the record count before each append
    int others = 0;
    void DataSetEvent(TDataSet*, TDataEvent e, int64_t info) override {
        if (e == deRowsAppended) appended.push_back(info);
        else if (e != deDataSetScroll) ++others;
    }
};
}  // namespace

// A list read in parts: each part's rows go from the reader's own dataset
// into the shown one (kept ordinarily or compactly), which keeps its cursor
// and tells its grid of rows below; at the end the rows take the order the
// statement asked, nulls where it put them.
TEST(ClientDataSetParts, PartsReadBackWholeAndTakeTheStatementsOrder) {
    const std::vector<Kind> kinds = Kinds();
    auto define = [&](TClientDataSet& ds) {
        ds.FieldDefs.Add("ID", ftInteger);
        for (const Kind& k : kinds) ds.FieldDefs.Add(k.name, k.type, k.size);
        ds.CreateDataSet();
    };
    constexpr int rows = 9000;
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact);
        TClientDataSet stage, shown;
        define(stage);
        define(shown);
        if (compact) CompactStoredRows(shown);
        AppendObserver obs;
        shown.AddObserver(&obs);
        std::vector<std::vector<Variant>> expected(kinds.size());
        int next = 0, parts = 0;
        while (next < rows) {
            const int end = std::min(rows, next + 1000 + 777 * parts);
            AppendKindRows(stage, kinds, next, end, expected);
            next = end;
            shown.AppendStoredRows(*stage.TakeStoredRows());
            EXPECT_EQ(stage.RecordCount(), 0);
            if (parts++ == 0) shown.SetRecNo(7);  // the user moves in the first part
            EXPECT_EQ(shown.RecNo(), 7);
        }
        ASSERT_EQ(shown.RecordCount(), rows);
        EXPECT_EQ(obs.others, 0);
        ASSERT_EQ(int(obs.appended.size()), parts);
        EXPECT_EQ(obs.appended.front(), 0);
        for (size_t c = 0; c < kinds.size(); ++c) {
            TField* f = shown.FieldByName(kinds[c].name);
            for (int r = 0; r < rows; ++r)
                if (!shown.ValueAt(r, f).Identical(expected[c][size_t(r)])) {
                    ADD_FAILURE() << kinds[c].name << " row " << r << ": " << qPrintable(shown.ValueAt(r, f).ToString());
                    break;
                }
        }

        // DATE descending (nulls last), then NAME_REPEAT with its nulls last, then ID.
        const size_t date = 5, name = 7;
        ASSERT_STREQ(kinds[date].name, "DATE");
        ASSERT_STREQ(kinds[name].name, "NAME_REPEAT");
        std::vector<int> want(rows);
        for (int r = 0; r < rows; ++r) want[size_t(r)] = r;
        std::stable_sort(want.begin(), want.end(), [&](int a, int b) {
            if (int c = -CompareExpected(expected[date][size_t(a)], expected[date][size_t(b)], false)) return c < 0;
            const Variant &x = expected[name][size_t(a)], &y = expected[name][size_t(b)];
            if (x.IsNull() != y.IsNull()) return y.IsNull();
            if (int c = CompareExpected(x, y, false)) return c < 0;
            return a < b;
        });
        const std::vector<uint32_t> order =
            TClientDataSet::SortedRows(*shown.StoredRows(), shown.SortKeys(QStringLiteral("DATE DESC;NAME_REPEAT NULLS LAST;ID")));
        std::vector<uint32_t> wrong = order;
        wrong.back() = wrong.front();
        EXPECT_FALSE(shown.SetStoredRowOrder(wrong));
        ASSERT_TRUE(shown.SetStoredRowOrder(order));
        TField* id = shown.FieldByName("ID");
        std::vector<int> got;
        for (int r = 0; r < rows; ++r) got.push_back(shown.ValueAt(r, id).ToInt());
        EXPECT_EQ(got, want);
        // The same order by the one call.
        shown.SortStoredRows(QStringLiteral("ID DESC"));
        EXPECT_EQ(shown.ValueAt(0, id).ToInt(), rows - 1);
        EXPECT_THROW(shown.SortKeys(QStringLiteral("ID UPWARDS")), EDatabaseError);
        shown.RemoveObserver(&obs);
    }
}

// Rows appended one by one while the controls are off: turned back on, the
// controls hear of rows below the ones they showed, unless an order puts
// the new rows elsewhere; a plain EnableControls still says the data changed.
TEST(ClientDataSetParts, ControlsTurnedBackOnAfterAppendsHearOfRowsBelow) {
    for (const QString& index : {QString(), QStringLiteral("ID")}) {
        SCOPED_TRACE(index.toStdString());
        TClientDataSet ds;
        ds.FieldDefs.Add("ID", ftInteger);
        ds.CreateDataSet();
        for (int i = 0; i < 5; ++i) ds.AppendRecord({Variant(100 - i)});
        ds.SetIndexFieldNames(index);
        AppendObserver obs;
        ds.AddObserver(&obs);
        ds.DisableControls();
        for (int i = 0; i < 3; ++i) ds.AppendRecord({Variant(i)});
        ds.EnableControlsAfterAppend(5);
        EXPECT_EQ(ds.RecordCount(), 8);
        if (index.isEmpty()) {
            EXPECT_EQ(obs.appended, std::vector<int64_t>{5});
            EXPECT_EQ(obs.others, 0);
        } else {
            EXPECT_TRUE(obs.appended.empty());
            EXPECT_EQ(obs.others, 1);
        }
        ds.DisableControls();
        ds.AppendRecord({Variant(7)});
        ds.EnableControls();
        EXPECT_EQ(obs.appended.size(), index.isEmpty() ? 1u : 0u);
        EXPECT_EQ(obs.others, index.isEmpty() ? 1 : 2);
        ds.RemoveObserver(&obs);
    }
}
