// Directory elements on embedded Firebird: insert, update, merge, locate and
// detail rows through the data module; every filter action and every
// directory's list statement prepared by the server; the ISO country list
// stored through the countries element and read back.
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "datamodule/tests/ErrorOf.h"
#include "datamodule/DataModule.h"
#include "db/SqlTextUtils.h"
#include "db/testing/DbTestFixture.h"
#include "refbooks/RefElements.h"
#include "refbooks/RefQuery.h"
#include "refbooks/dbtests/RefDbFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {
}  // namespace

// Adds no members to TRefDbTest; it only gives the tests below their suite name.
class RefDbTest : public TRefDbTest {};

// One currency element is carried through the whole test, so each step starts from the state the
// previous one left. The stored result is mostly checked by separate SQL, not by the element's own
// values.
TEST_F(RefDbTest, InsertUpdateLocateAndDetailRows) {
    Tk5RefElementValutes v;
    v.SetValue(QStringLiteral("NAME"), Variant("Доллар США"));
    v.SetValue(QStringLiteral("SMALLNAME"), Variant("USD"));
    v.SetValue(QStringLiteral("COMMENT"), Variant("a column named by a reserved word"));
    // The code is left unset here, so the non-empty ID checked after Insert has to come from the
    // insert itself.
    v.SetValue(QStringLiteral("ID"), Variant());
    v.Insert();
    ASSERT_FALSE(v.ID().isEmpty());
    EXPECT_EQ(v.AsString(QStringLiteral("COMMENT")), QStringLiteral("a column named by a reserved word"));
    const QString usd = v.ID();

    v.SetValue(QStringLiteral("SMALLNAME"), Variant("$"));
    v.Update();
    EXPECT_EQ(One(QStringLiteral("select smallname from valuta where id = ") + usd).ToString(), QStringLiteral("$"));
    // An update with an empty name must be refused with exactly this message.
    EXPECT_EQ(ErrorOf([&] {
                  v.SetValue(QStringLiteral("NAME"), Variant(""));
                  v.Update();
              }),
              QStringLiteral("Не введено наименование"));

    // A second element starts without values, so a match has to come from the database and not
    // from what v still holds.
    Tk5RefElementValutes other;
    EXPECT_TRUE(other.Locate(QStringLiteral("SMALLNAME"), Variant("$")));
    EXPECT_EQ(other.ID(), usd);
    // The quote and the dashes have to be compared as plain text. Pasted into the condition, "or
    // 1=1" would match every row and Locate would return true.
    EXPECT_FALSE(other.Locate(QStringLiteral("SMALLNAME"), Variant("' or 1=1 --")));

    // Two rates of the currency.
    v.SetID(usd);
    // The detail values are cleared before each rate so that nothing of the first row goes into
    // the second. Both rows get the same FIRSTDATE, so the count of 2 below also needs the table
    // to accept two rates of one currency with one date.
    for (double rate : {90.5, 91.25}) {
        v.ClearValuesDetail();
        v.SetValueDetail(QStringLiteral("ID_VALUTA"), Variant(usd));
        v.SetValueDetail(QStringLiteral("RATE"), Variant(rate));
        v.SetValueDetail(QStringLiteral("FIRSTDATE"), Variant::FromDateTime(46000));
        v.InsertDetail();
        EXPECT_FALSE(v.IDDetail().isEmpty());
    }
    EXPECT_EQ(v.CountDetail(), 2);
    // The loop leaves the second rate in the detail values, so the update works on that row
    // without locating it again.
    v.SetValueDetail(QStringLiteral("RATE"), Variant(92.0));
    v.UpdateDetail();
    EXPECT_DOUBLE_EQ(v.DetailAsDouble(QStringLiteral("RATE")), 92.0);
    // A changed ID is refused for a detail row, unlike the main row, where Update takes a changed
    // ID as a request to merge two codes.
    v.SetValueDetail(QStringLiteral("ID"), Variant("1"));
    EXPECT_EQ(ErrorOf([&] { v.UpdateDetail(); }),
              QStringLiteral("Данная процедура НЕ предполагает изменение существующего кода"));
    // The test does not take back the refused ID value, yet the delete has to remove exactly one
    // of the two rates.
    v.DeleteDetail();
    EXPECT_EQ(One(QStringLiteral("select count(*) from valuta_rate where id_valuta = ") + usd).ToInt(), 1);
    v.DeleteAllDetail();
    EXPECT_EQ(One(QStringLiteral("select count(*) from valuta_rate where id_valuta = ") + usd).ToInt(), 0);

    // Computed columns are never written.
    tk5RefElementCurators cur;
    cur.SetValue(QStringLiteral("NAME"), Variant("Иванов И.И."));
    // Firebird rejects a statement that assigns a computed column, so Insert has to leave this
    // value out. The Cyrillic upper-case name read afterwards shows that the server's value has
    // replaced the text set here.
    cur.SetValue(QStringLiteral("UPPERNAME"), Variant("computed"));
    cur.SetValue(QStringLiteral("IS_WITHOUT_NDS"), Variant(1));
    cur.SetValue(QStringLiteral("IS_CURATOR"), Variant(1));
    cur.Insert();
    EXPECT_EQ(cur.AsString(QStringLiteral("UPPERNAME")), QStringLiteral("ИВАНОВ И.И."));
}

// Setting another existing code as the ID value and calling Update merges the two rows: the rates
// of 9001 pass to 9002, row 9001 disappears and the remaining values are written to 9002. The
// single rate makes its change of owner countable.
TEST_F(RefDbTest, ChangedCodeIsMergedAndUpdatedTogetherOrNotAtAll) {
    Exec(QStringLiteral("insert into valuta (id, name) values (9001, 'Old')"));
    Exec(QStringLiteral("insert into valuta (id, name) values (9002, 'New')"));
    Exec(QStringLiteral("insert into valuta_rate (id_valuta, rate) values (9001, 1.5)"));
    Tk5RefElementValutes v;
    v.SetID(QStringLiteral("9001"));
    // The update fails (a name too long for its column): the merge is undone too.
    v.SetValue(QStringLiteral("ID"), Variant("9002"));
    v.SetValue(QStringLiteral("NAME"), Variant(QString(300, u'x')));
    // Any error will do here, so the check is only that the text differs from what ErrorOf gives
    // when nothing was thrown.
    EXPECT_NE(ErrorOf([&] { v.Update(); }), QStringLiteral("<no error>"));
    EXPECT_EQ(One(QStringLiteral("select count(*) from valuta where id = 9001")).ToInt(), 1);
    EXPECT_EQ(One(QStringLiteral("select count(*) from valuta_rate where id_valuta = 9001")).ToInt(), 1);
    // The element has to stand on 9001 again as well, because the next Update merges from the code
    // it stands on.
    EXPECT_EQ(v.ID(), QStringLiteral("9001"));
    // With a valid name both go through.
    v.SetValue(QStringLiteral("NAME"), Variant("Merged"));
    // Only NAME was set again. The ID value 9002 has to survive the failed attempt for this call
    // to merge.
    v.Update();
    EXPECT_EQ(v.ID(), QStringLiteral("9002"));
    EXPECT_EQ(One(QStringLiteral("select count(*) from valuta where id = 9001")).ToInt(), 0);
    EXPECT_EQ(One(QStringLiteral("select count(*) from valuta_rate where id_valuta = 9002")).ToInt(), 1);
    EXPECT_EQ(One(QStringLiteral("select name from valuta where id = 9002")).ToString(), QStringLiteral("Merged"));
    // JoinWithID: the current code into another.
    Exec(QStringLiteral("insert into valuta (id, name) values (9003, 'Third')"));
    v.SetID(QStringLiteral("9003"));
    // Merges at once, without Update: 9003 disappears and the element then stands on the code that
    // remains.
    v.JoinWithID(QStringLiteral("9002"));
    EXPECT_EQ(v.ID(), QStringLiteral("9002"));
    EXPECT_EQ(One(QStringLiteral("select count(*) from valuta where id = 9003")).ToInt(), 0);
    // 9002 exists but 123456 was not inserted by this test, so the merge has to stop with this
    // message.
    EXPECT_EQ(ErrorOf([&] { v.JoinIDs(QStringLiteral("9002"), QStringLiteral("123456")); }),
              QStringLiteral("Не найден один из объединяемых кодов"));
}

TEST_F(RefDbTest, EveryFilterActionAndListStatementIsPreparedByTheServer) {
    // Preparing makes the server parse a statement and resolve its tables and columns without
    // running it, so no rows or parameter values are needed. Each call has its own transaction,
    // which keeps a failed statement apart from the next one.
    auto prepare = [&](const QString& sql) {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(sql);
        q.Prepare();
        tr.Commit();
    };
    // For each condition a table that has all its fields.
    int prepared = 0;
    // Names of the actions for which a table had to be created; used only in the failure text of
    // the count below.
    QStringList missing;
    for (const TFilterAction& a : RefFilterActions()) {
        const QStringList fields = GetBracketedNames(a.Condition).toUpper().split(u';');
        QString in;
        // Builds the quoted list for the IN condition: the names ID;NAME become 'ID','NAME'.
        for (const QString& f : fields) in += (in.isEmpty() ? "'" : ",'") + f + "'";
        // A table qualifies only if it has every field: for ID and NAME the distinct count must be
        // 2, so a table with ID alone is left out. The set drops repeated names, as ID, NAME, ID
        // could never reach a count of 3. Names are trimmed because the system tables pad them
        // with blanks.
        const QString table =
            One(QStringLiteral("select first 1 trim(rdb$relation_name) from rdb$relation_fields where "
                               "trim(rdb$field_name) in (%1) and rdb$relation_name not starting 'RDB$' group by "
                               "rdb$relation_name having count(distinct rdb$field_name) = %2")
                    .arg(in)
                    .arg(QSet<QString>(fields.begin(), fields.end()).size()))
                .ToString();
        QString sql = QStringLiteral("select a.* from ") + table + QStringLiteral(" a");
        if (table.isEmpty()) {
            // No table of this database has them yet: one that has.
            QStringList cols{QStringLiteral("ID integer")};
            // The set keeps a field named twice from becoming two columns, and ID is skipped
            // because the list already starts with it.
            for (const QString& f : QSet<QString>(fields.begin(), fields.end()))
                if (f != QLatin1String("ID")) cols << f + QStringLiteral(" varchar(200)");
            // The counter grows by one for each action, so every created table gets a name of its
            // own.
            const QString t = QStringLiteral("RF_T%1").arg(prepared);
            Exec(QStringLiteral("create table ") + t + QStringLiteral(" (") + cols.join(u',') + u')');
            sql = QStringLiteral("select a.* from ") + t + QStringLiteral(" a");
            missing << a.Name;
        }
        EXPECT_NO_THROW(prepare(sql + QStringLiteral(" where ") + RefFilterMacro(sql, {a.Name}))) << a.Name.toStdString();
        ++prepared;
    }
    // The fixed number notices an action added or dropped, and has to be changed together with
    // RefFilterActions().
    EXPECT_EQ(prepared, 45) << missing.join(u',').toStdString();
    // Every directory's list statement, with a search, a filter and an ordering.
    for (const QMetaObject* m : RefElementClasses()) {
        std::unique_ptr<TznRefElement> el(TznRefElement::Create(m, nullptr));
        // The search and filter macros are filled before PrepareRefQuery builds the text. The
        // search has two words, and 1=1 is a condition that fills the filter's place without
        // narrowing the list.
        PrepareSearchMacro(el.get(), el->GetNameExpression(), QStringLiteral("a b"));
        el->SetParamMacro(QStringLiteral("p_filter"), QStringLiteral("1=1"));
        const QString sql = PrepareRefQuery(el->SQLText(), el.get(), nullptr, el->GetOrderFieldExpression(0));
        EXPECT_NO_THROW(prepare(sql)) << sql.toStdString();
        // The text built above goes through PrepareRefQuery a second time, now with a current code
        // and no ordering, and still has to be a valid statement.
        el->SetParam(QStringLiteral("P_ID_CURRENT"), Variant(1));
        EXPECT_NO_THROW(prepare(PrepareRefQuery(sql, el.get(), nullptr, QString()))) << m->className();
        if (!el->TableNameDetail().isEmpty()) EXPECT_NO_THROW(prepare(RefDetailSQL(el.get(), QString())));
    }
}

TEST_F(RefDbTest, IsoCountryListRoundTripsThroughTheCountriesElement) {
    QFile f(QStringLiteral("/usr/share/iso-codes/json/iso_3166-1.json"));
    if (!f.open(QIODevice::ReadOnly)) GTEST_SKIP() << "iso-codes is not installed";
    const QJsonArray list = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("3166-1")).toArray();
    // Unreadable JSON would give an empty array, and both loops would then pass without checking
    // anything.
    ASSERT_GT(list.size(), 200);
    Tk5RefElementCountries c;
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        // One element serves all countries, so its values are cleared to keep the previous country
        // out of the next insert.
        c.ClearValues();
        c.SetValue(QStringLiteral("NAME"), Variant(o.value(QStringLiteral("name")).toString()));
        c.SetValue(QStringLiteral("NAME_ENGLISH"), Variant(o.value(QStringLiteral("name")).toString()));
        // The numeric code is handled as text because leading zeros matter: Afghanistan's 004 has
        // to come back as 004.
        c.SetValue(QStringLiteral("CODE_ISO_NUM"), Variant(o.value(QStringLiteral("numeric")).toString()));
        c.SetValue(QStringLiteral("CODE_ISO_ALPHA2"), Variant(o.value(QStringLiteral("alpha_2")).toString()));
        c.SetValue(QStringLiteral("CODE_ISO_ALPHA3"), Variant(o.value(QStringLiteral("alpha_3")).toString()));
        c.Insert();
    }
    // Reading starts only after all countries are stored, so Locate has to pick the right row
    // among all of them. A miss ends the test, since the checks after it would look at the wrong
    // country.
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        ASSERT_TRUE(c.Locate(QStringLiteral("CODE_ISO_ALPHA3"), Variant(o.value(QStringLiteral("alpha_3")).toString())));
        EXPECT_EQ(c.AsString(QStringLiteral("NAME")), o.value(QStringLiteral("name")).toString());
        EXPECT_EQ(c.AsString(QStringLiteral("CODE_ISO_NUM")), o.value(QStringLiteral("numeric")).toString());
        EXPECT_EQ(c.AsString(QStringLiteral("CODE_ISO_ALPHA2")), o.value(QStringLiteral("alpha_2")).toString());
    }
}

// Each directory's list statement (ordered, one-row block included) run by
// the server's own command-line tool on a database of its own.
TEST(RefIsqlTest, ListStatementsRunInIsql) {
    if (!QFile::exists(IsqlPath())) GTEST_SKIP() << "isql-fb is not installed";
    TestDatabase db;
    // QCoreApplication keeps references to argc and argv for its whole life, so they are static.
    // An application that already exists is used as it is, because Qt allows only one.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char arg0[] = "refbooks_db_tests";
        static char* argv[] = {arg0, nullptr};
        new QCoreApplication(argc, argv);
    }
    // Lists whose columns come from the table's description read it through the data module.
    auto dm = std::make_unique<TDM>(ApplicationRoot());
    // Both connections are pointed at the test database before Connect opens them.
    db.Configure(dm->FibDB());
    db.Configure(dm->UIBDB());
    dm->Connect(false);
    // Makes isql print each column on a line of its own instead of in wide rows.
    QString script = QStringLiteral("set list on;\n");
    int statements = 0;
    for (const QMetaObject* m : RefElementClasses()) {
        std::unique_ptr<TznRefElement> el(TznRefElement::Create(m, nullptr));
        el->SetParamMacro(QStringLiteral("p_filter"), QStringLiteral("1=1"));
        const QString sql = PrepareRefQuery(el->SQLText(), el.get(), nullptr, el->GetOrderFieldExpression(0));
        script += sql + QStringLiteral(";\n");
        // A script has no way to bind parameters, so the master code is replaced by a literal 0,
        // whatever the case of its name.
        if (!el->TableNameDetail().isEmpty())
            script += RefDetailSQL(el.get(), QString()).replace(QStringLiteral(":id_master"), QStringLiteral("0"),
                                                               Qt::CaseInsensitive) +
                      QStringLiteral(";\n");
        ++statements;
    }
    // The data module is destroyed first so that its connections no longer hold the database when
    // isql, a separate process, opens it.
    dm.reset();
    int code = -1;
    const QString out = RunIsqlScript(db, script, &code);
    EXPECT_EQ(code, 0) << out.toStdString();
    // The output is searched as well, so that a statement isql reports as failed is noticed
    // whatever the exit code.
    EXPECT_FALSE(out.contains(QStringLiteral("Statement failed"))) << out.toStdString();
    EXPECT_EQ(statements, RefElementClasses().size());
}
