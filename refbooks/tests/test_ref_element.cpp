// The directory element against a data module that records its statements.
#include "RecordingDM.h"
#include "core/Exceptions.h"
#include "datamodule/tests/ErrorOf.h"
#include "refbooks/RefElement.h"

#include <gtest/gtest.h>

namespace {
// Gives nothing but a table name, so the statements, alias and order fields under test are the
// defaults of the base class.
class TTestElement : public TznRefElement {
public:
    explicit TTestElement(QObject* Owner = nullptr) : TznRefElement(Owner) {}
    QString TableName() const override { return QStringLiteral("COUNTRIES"); }
};
// Supplies its own joined statement, so the alias has to be found in the SQL text and conditions
// on the code must be qualified with it.
class TJoinedElement : public TznRefElement {
public:
    explicit TJoinedElement(QObject* Owner = nullptr) : TznRefElement(Owner) {}
    QString TableName() const override { return QStringLiteral("CITIES"); }
    QString SQLText() override {
        return QStringLiteral("select a.*,b.name as Name_country from CITIES a left join countries b on a.id_countries = b.ID");
    }
};

// Shared table layouts. The table names are upper case because RecordingDM looks them up that way,
// and NAME_NORM is marked computed so that the write tests can check that it is left out.
struct ElementTest : ::testing::Test {
    RecordingDM dm;
    void SetUp() override {
        dm.Columns[QStringLiteral("COUNTRIES")] = {"ID", "NAME", "CODE", "NAME_NORM"};
        dm.Columns[QStringLiteral("CITIES")] = {"ID", "NAME", "ID_COUNTRIES"};
        dm.ComputedColumns = {"NAME_NORM"};
    }
};
}  // namespace

// Walks through the element's in-memory state: the code, the named values and their typed readers,
// parameters, filter lines, control locking, default filters and order fields.
TEST_F(ElementTest, CodesValuesAndReaders) {
    TTestElement el;
    // Blanks and codes made of zeros alone mean no code and read back empty. Other codes are
    // trimmed but stay text, so "007" keeps its leading zeros.
    struct Case {
        QString in, id;
    } cases[] = {{"000", ""}, {"  ", ""}, {" 12 ", "12"}, {"0", ""}, {"007", "007"}};
    for (const Case& c : cases) {
        el.SetID(c.in);
        EXPECT_EQ(el.ID(), c.id) << c.in.toStdString();
    }
    el.SetID(QString());
    // Value names ignore case: set as "name", listed as "NAME" and read as "Name".
    el.SetValue(QStringLiteral("name"), Variant("x"));
    EXPECT_EQ(el.GetValueName(0), QStringLiteral("NAME"));
    EXPECT_EQ(el.AsString(QStringLiteral("Name")), QStringLiteral("x"));
    // A name that was never set gives an empty variant, which is different from null, so IsNull is
    // false. The typed readers fall back to 0 or an empty string instead of throwing.
    EXPECT_TRUE(el.GetValue(QStringLiteral("nothing")).IsEmpty());
    EXPECT_FALSE(el.IsNull(QStringLiteral("nothing")));
    EXPECT_EQ(el.AsDouble(QStringLiteral("nothing")), 0);
    EXPECT_EQ(el.AsString(QStringLiteral("nothing")), QString());
    // AsDouble does not parse text: the string "12" reads as 0, while a date gives its day number
    // with the fraction.
    el.SetValue(QStringLiteral("T"), Variant("12"));
    EXPECT_EQ(el.AsDouble(QStringLiteral("T")), 0);
    el.SetValue(QStringLiteral("D"), Variant::FromDateTime(45000.5));
    EXPECT_EQ(el.AsDouble(QStringLiteral("D")), 45000.5);
    // Halves round to the even neighbour: 2.5 gives 2, but 3.5 gives 4.
    el.SetValue(QStringLiteral("F"), Variant(2.5));
    EXPECT_EQ(el.AsInteger(QStringLiteral("F")), 2);
    el.SetValue(QStringLiteral("F"), Variant(3.5));
    EXPECT_EQ(el.AsInteger(QStringLiteral("F")), 4);
    // 1e12 does not fit into 32 bits, so AsInteger has to throw rather than return a wrapped
    // number; AsInt64 holds it exactly.
    el.SetValue(QStringLiteral("F"), Variant(1e12));
    EXPECT_NE(ErrorOf([&] { el.AsInteger(QStringLiteral("F")); }), QStringLiteral("<no error>"));
    EXPECT_EQ(el.AsInt64(QStringLiteral("F")), int64_t(1000000000000));
    EXPECT_EQ(ErrorOf([&] { el.SetValue(99, Variant(1)); }), QStringLiteral("Неправильно указан индекс поля"));

    // The second call adds to the stored parameter instead of replacing it, and finds it in spite
    // of the other letter case: 5 + 5 = 10.
    el.AddParamValue(QStringLiteral("X"), Variant(5));
    el.AddParamValue(QStringLiteral("x"), Variant(5));
    EXPECT_EQ(el.GetParam(QStringLiteral("X")).ToInt(), 10);
    EXPECT_EQ(el.GetParamMacro(QStringLiteral("never")), QString());

    el.SetFilterString(QStringLiteral("abc\r\ndef"));
    EXPECT_EQ(el.GetFilterStringNum(2), QStringLiteral("def"));
    EXPECT_EQ(el.GetFilterStringNum(3), QString());
    EXPECT_EQ(el.GetFilterStringNum(0), QString());
    el.SetFilterStringNum(4, QStringLiteral("x"));
    EXPECT_EQ(el.FilterString(), QStringLiteral("abc\r\ndef\r\n\r\nx"));

    el.DisableControls();
    el.DisableControls();
    // One more enable than there were disables: the surplus call must leave the controls enabled.
    for (int i = 0; i < 3; ++i) el.EnableControls();
    EXPECT_FALSE(el.ControlsDisabled());

    // Names are split at both semicolons and commas, trimmed, upper-cased and freed of duplicates,
    // so three entries leave two. They come back sorted, not in the order given.
    el.AddDefaultSelectFilterActions(QStringLiteral("FilterIsStorage; filterIsDisabledNot,FilterIsStorage"));
    EXPECT_EQ(el.GetDefaultSelectFilterActions(),
              QStringList({QStringLiteral("FILTERISDISABLEDNOT"), QStringLiteral("FILTERISSTORAGE")}));
    el.DelDefaultSelectFilterActions(QStringLiteral("filterisstorage"));
    EXPECT_EQ(el.GetDefaultSelectFilterActions().size(), 1);

    // Order 0 sorts by name through upper(), so letter case does not matter; order 1 sorts by the
    // code. An index past the list gives an empty string.
    EXPECT_EQ(el.GetOrderFieldName(0), QStringLiteral("Наименование"));
    EXPECT_EQ(el.GetOrderFieldExpression(0), QStringLiteral("upper(COUNTRIES.NAME)"));
    EXPECT_EQ(el.GetOrderFieldExpression(1), QStringLiteral("COUNTRIES.ID"));
    EXPECT_EQ(el.GetOrderField(5), QString());
    TJoinedElement cities;
    EXPECT_EQ(cities.AliasName(), QStringLiteral("a"));
    EXPECT_EQ(cities.GetNameExpression(), QStringLiteral("a.NAME"));
}

// SetID itself reads the row, so the scripted answer has to be in place before it is called.
TEST_F(ElementTest, ReadsTheCurrentRowThroughItsOwnSql) {
    TJoinedElement cities;
    dm.RowNames = {"ID", "NAME"};
    dm.RowValues = {Variant("5"), Variant("Москва")};
    int events = 0;
    cities.OnSetID = [&](TznRefElement*) { ++events; };
    cities.SetID(QStringLiteral(" 5 "));
    const auto* read = dm.Last(QStringLiteral("read"));
    ASSERT_NE(read, nullptr);
    // The element's own SELECT is kept whole and gets a condition on the code, qualified with the
    // alias a. The code " 5 " arrives trimmed and as the number 5.
    EXPECT_EQ(read->SQL, QStringLiteral("select a.*,b.name as Name_country from CITIES a left join countries b on "
                                        "a.id_countries = b.ID\nwhere  a.ID = :p_id"));
    EXPECT_EQ(read->Values[0].ToInt64(), 5);
    EXPECT_EQ(cities.GetNameValue(), QStringLiteral("Москва"));
    EXPECT_EQ(events, 1);
    // After this call the code still changes but the handler stays silent, so the count remains 1.
    cities.DisableSetIDEvents();
    cities.SetID(QStringLiteral("6"));
    EXPECT_EQ(events, 1);
}

// Insert matches the values against the table's columns. A name that is not a column and a
// computed column are both dropped without an error, which leaves NAME alone.
TEST_F(ElementTest, InsertSendsOnlyWritableColumnsAndTakesTheReturnedCode) {
    TTestElement el;
    el.SetValue(QStringLiteral("NAME"), Variant("Гана"));
    el.SetValue(QStringLiteral("NOTE"), Variant("not a column"));
    el.SetValue(QStringLiteral("NAME_NORM"), Variant("computed"));
    el.Insert();
    const auto* ins = dm.Last(QStringLiteral("exec"));
    ASSERT_NE(ins, nullptr);
    EXPECT_EQ(ins->SQL, QStringLiteral("insert into COUNTRIES (\"NAME\") values (:NAME) returning id"));
    EXPECT_EQ(ins->Values.size(), 1u);
    // 101 is RecordingDM's ExecResult, standing for the code that "returning id" brings back.
    EXPECT_EQ(el.ID(), QStringLiteral("101"));
    EXPECT_EQ(el.LastOperationKind(), lokInsert);

    TTestElement given;
    given.SetValue(QStringLiteral("ID"), Variant("77"));
    given.SetValue(QStringLiteral("NAME"), Variant("x"));
    given.Insert();
    // A code set by the caller wins: the module still answers 101, yet the element keeps 77.
    EXPECT_EQ(given.ID(), QStringLiteral("77"));

    TTestElement empty;
    empty.SetValue(QStringLiteral("Name"), Variant(""));
    // The name is checked before anything is sent, so the number of calls must not move and the
    // last operation stays unknown.
    const size_t before = dm.Calls.size();
    EXPECT_EQ(ErrorOf([&] { empty.Insert(); }), QStringLiteral("Не введено наименование"));
    EXPECT_EQ(dm.Calls.size(), before);
    EXPECT_EQ(empty.LastOperationKind(), lokUnknown);
}

// Changing the code from 10 to 20 counts as merging 10 into 20. The default answer 1 of
// RecordingDM reports that the procedure and both codes exist, so the merge goes ahead.
TEST_F(ElementTest, ChangedCodeMergesAndUpdatesInOneTransaction) {
    TTestElement el;
    el.SetID(QStringLiteral("10"));
    el.SetValue(QStringLiteral("ID"), Variant("20"));
    el.SetValue(QStringLiteral("NAME"), Variant("n"));
    dm.Calls.clear();
    el.Update();
    std::vector<RecordingDM::Call> batch;
    for (const auto& c : dm.Calls)
        if (c.Kind == QLatin1String("batch")) batch.push_back(c);
    ASSERT_EQ(batch.size(), 2u);
    // The merge has to come before the update, and its parameters are the old code, then the new
    // one.
    EXPECT_EQ(batch[0].SQL, QStringLiteral("execute procedure CHANGE_ID_COUNTRIES :ID2, :ID1new"));
    EXPECT_EQ(batch[0].Values[0].ToString(), QStringLiteral("10"));
    EXPECT_EQ(batch[0].Values[1].ToString(), QStringLiteral("20"));
    EXPECT_EQ(batch[1].SQL,
              QStringLiteral("update COUNTRIES set \"ID\"=:ID,\"NAME\"=:NAME where id = :__PARAM_OLD_ID"));
    // The key parameter carries 20 despite its name, because after the merge the row to update is
    // the one under the new code.
    EXPECT_EQ(batch[1].Values.back().ToInt64(), 20);
    EXPECT_EQ(el.ID(), QStringLiteral("20"));
    EXPECT_EQ(el.LastOperationKind(), lokUpdate);

    // 20 does not exist: nothing is written.
    dm.OnQueryValue = [](const QString& sql, const TVariantDynArray& v) {
        if (sql.contains(QLatin1String("RDB$PROCEDURES"))) return Variant(1);
        return Variant(v[0].ToInt64() == 20 ? 0 : 1);
    };
    TTestElement el2;
    el2.SetID(QStringLiteral("10"));
    el2.SetValue(QStringLiteral("ID"), Variant("20"));
    dm.Calls.clear();
    EXPECT_EQ(ErrorOf([&] { el2.Update(); }), QStringLiteral("Не найден один из объединяемых кодов"));
    // Writes can go out as a batch or as a single statement, so both kinds must be absent.
    EXPECT_FALSE(dm.Kinds().contains(QStringLiteral("batch")));
    EXPECT_FALSE(dm.Kinds().contains(QStringLiteral("exec")));

    // No current code and an unknown "ID": inserted instead.
    TTestElement el3;
    // The code is only a value here, with no SetID before it, so there is nothing to merge from.
    // The script above still reports 20 as missing, which turns the update into an insert.
    el3.SetValue(QStringLiteral("ID"), Variant("20"));
    el3.SetValue(QStringLiteral("NAME"), Variant("n"));
    el3.Update();
    EXPECT_TRUE(dm.Last(QStringLiteral("exec"))->SQL.startsWith(QLatin1String("insert into COUNTRIES")));
}

TEST_F(ElementTest, StatementsOfDeleteCountLocateAndMerge) {
    TTestElement el;
    // A plain filter parameter becomes a condition on the column of that name with a bound value.
    // With the third argument true, the value is SQL text placed between comment markers.
    el.SetFilterParam(QStringLiteral("isdisabled"), Variant(0));
    el.SetFilterParam(QStringLiteral("m"), Variant("and code is not null"), true);
    EXPECT_TRUE(el.IsValidID(QStringLiteral("7")));
    EXPECT_EQ(dm.Last(QStringLiteral("value"))->SQL,
              QStringLiteral("select count(*) from COUNTRIES where ID = :P_ID and ISDISABLED = :ISDISABLED "
                             "/*M*/and code is not null/**/"));
    // The two values are the code and ISDISABLED; the text filter binds none.
    EXPECT_EQ(dm.Last(QStringLiteral("value"))->Values.size(), 2u);
    // There is no code to test here, so "true" takes its place and each filter can still begin
    // with "and".
    el.Count();
    EXPECT_EQ(dm.Last(QStringLiteral("value"))->SQL,
              QStringLiteral("select count(*) from COUNTRIES where true  and ISDISABLED = :ISDISABLED "
                             "/*M*/and code is not null/**/"));
    EXPECT_FALSE(el.IsValidID(QString()));

    // Delete goes by the code alone; the filters set above do not appear in its statement.
    el.Delete(QStringLiteral("9"));
    EXPECT_EQ(dm.Last(QStringLiteral("exec"))->SQL, QStringLiteral("delete from COUNTRIES where id = :P_ID"));
    EXPECT_EQ(el.LastOperationKind(), lokDelete);

    // Locate needs as many values as field names: two names with one value are refused, and so is
    // an empty list of names.
    EXPECT_EQ(ErrorOf([&] { el.Locate(QStringLiteral("CODE;NAME"), Variant("A1")); }),
              QStringLiteral("Несовпадение наборов параметров"));
    EXPECT_EQ(ErrorOf([&] { el.Locate(QString(), Variant("A1")); }), QStringLiteral("Недостаточно параметров"));
    // Names from the caller must be columns of the table.
    EXPECT_EQ(ErrorOf([&] { el.Locate(QStringLiteral("1=1 or CODE"), Variant("A1")); }),
              QStringLiteral("Поле 1=1 or CODE не найдено в таблице COUNTRIES"));
    // Only the search statement starts with "select first 1", so it gets the code 42 while the
    // other queries get 1.
    dm.OnQueryValue = [](const QString& sql, const TVariantDynArray&) {
        return sql.startsWith(QLatin1String("select first 1")) ? Variant(int64_t(42)) : Variant(1);
    };
    EXPECT_TRUE(el.Locate(QStringLiteral("code"), Variant("A1")));
    EXPECT_EQ(el.ID(), QStringLiteral("42"));
    // Several fields take their values as one array, in the order of the names.
    EXPECT_TRUE(el.Locate(QStringLiteral("CODE;NAME"), Variant::ArrayOf({Variant("A1"), Variant("x")})));
    // Null stands for no match. A failed search also clears the current code, so the 42 found
    // before does not survive.
    dm.OnQueryValue = [](const QString&, const TVariantDynArray&) { return Variant::Null(); };
    EXPECT_FALSE(el.Locate(QStringLiteral("CODE"), Variant("zz")));
    EXPECT_EQ(el.ID(), QString());

    // No merge procedure.
    dm.OnQueryValue = [](const QString& sql, const TVariantDynArray&) {
        return Variant(sql.contains(QLatin1String("RDB$PROCEDURES")) ? 0 : 1);
    };
    // JoinIDs looks for the merge procedure in the system table, and a count of 0 makes it refuse.
    EXPECT_EQ(ErrorOf([&] { el.JoinIDs(QStringLiteral("1"), QStringLiteral("2")); }),
              QStringLiteral("Функция объединения кодов не реализована для данного типа справочников"));
}

// The prefix CHANGE_ID_ takes 10 of the 31 characters, so 21 are left for the table name:
// PRODUCERS_BARCODES_HISTORY is cut after "HI". The cut name is what the lookup of the procedure
// receives.
TEST_F(ElementTest, JoinProcedureNameIsCutTo31Characters) {
    class TLong : public TznRefElement {
    public:
        QString TableName() const override { return QStringLiteral("PRODUCERS_BARCODES_HISTORY"); }
    } el;
    el.GetJoinProcName();
    EXPECT_EQ(dm.Last(QStringLiteral("value"))->Values[0].ToString(), QStringLiteral("CHANGE_ID_PRODUCERS_BARCODES_HI"));
}

// By default a missing element gives null; with the second argument true it raises an error
// instead.
TEST_F(ElementTest, GetElementFindsTheFirstOwnedElement) {
    QObject owner;
    EXPECT_EQ(GetElement(&owner), nullptr);
    EXPECT_EQ(ErrorOf([&] { GetElement(&owner, true); }),
              QStringLiteral("GetElement: искомый объект типа tznRefElement не найден"));
    // Both elements belong to owner, which deletes them when it goes out of scope. With two
    // present, the one created first is returned.
    auto* first = new TTestElement(&owner);
    new TTestElement(&owner);
    EXPECT_EQ(GetElement(&owner), first);
}
