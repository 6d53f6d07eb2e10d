// Goods code sets on the demo shop: the panel builds, saves, restores and
// deletes sets, takes goods from the goods window, and its condition selects
// the same goods when isql-fb runs it.
#include "goods/dbtests/GoodsWindowTest.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "goods/CardsQuery.h"
#include "goods/CodeSets.h"
#include "goods/gui/NNVariantsFrame.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs the code set panel, its save and lookup functions and the SQL condition they build against
// the demo shop's database. A test fills the panel's dataset through the helpers or the panel's
// own calls, then checks the result three ways: in the dataset, in the goods_collect tables and in
// the condition text. Expected goods are named by code, and their IDs are looked up at run time.
class CodeSetsTest : public GoodsWindowTest {
protected:
    // Takes the ID from the database, so the tests hold for whatever IDs the demo data gets. The
    // code goes into the SQL text as it is, so pass plain codes such as 0101001.
    static int64_t GoodsID(const char* code) {
        return Int(QStringLiteral("select id from goods where code = '%1'").arg(QString::fromLatin1(code)));
    }
    // Adds a name mask straight to the dataset, as a user typing into the grid would. A leading
    // "!" makes the mask an exclusion.
    static void AddName(TNNVariantsFrame& F, const QString& Name) {
        F.CDS()->Append();
        F.CDS()->FieldByName(QStringLiteral("NAME"))->SetAsString(Name);
        F.CDS()->Post();
    }
    // Reads one field of every entry in dataset order; a null comes out as an empty string. The
    // loop leaves the cursor at the end, so call First() before editing or deleting a particular
    // entry.
    static QStringList Column(TNNVariantsFrame& F, const char* Field) {
        QStringList out;
        for (F.CDS()->First(); !F.CDS()->Eof(); F.CDS()->Next())
            out << F.CDS()->FieldByName(QLatin1String(Field))->AsString();
        return out;
    }
};

TEST_F(CodeSetsTest, PanelSavesOnlyChangesAndRestoresASet) {
    const int64_t analgin = GoodsID("0101001"), aspirin = GoodsID("0101003");
    TNNVariantsFrame f;
    EXPECT_EQ(f.EditNNVariants->count(), 1);  // the empty entry alone
    EXPECT_EQ(f.CDS()->RecordCount(), 0);
    EXPECT_EQ(f.AddFromRefGoods(analgin), analgin);
    f.AddFromRefGoods(aspirin);
    AddName(f, QStringLiteral("асп%"));
    AddName(f, QStringLiteral("!аспирин кардио%"));
    // one column per entry: a code typed over a goods ID replaces it
    f.CDS()->First();
    f.CDS()->Edit();
    f.CDS()->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("0101001"));
    f.CDS()->Post();
    EXPECT_TRUE(f.CDS()->FieldByName(QStringLiteral("ID_GOODS"))->IsNull());
    // The first entry keeps its goods name because the typed code belongs to the same goods as the
    // replaced ID. Mask entries point at no single goods, so theirs is empty.
    EXPECT_EQ(Column(f, "NAME_CURRENT"), (QStringList{QStringLiteral("Анальгин табл. 500мг №20"),
                                                      QStringLiteral("Аспирин Кардио табл. 100мг №28"), {}, {}}));
    // The masks were entered in lower case and are held in upper case, which the upper(g.name)
    // comparison in the condition relies on.
    EXPECT_EQ(Column(f, "NAME"), (QStringList{{}, {}, QStringLiteral("АСП%"), QStringLiteral("!АСПИРИН КАРДИО%")}));

    // Stands in for the name prompt: it fills in the name and returns true to accept it.
    f.AskName = [](QString& n) { n = QStringLiteral("Аспирины"); return true; };
    ASSERT_TRUE(f.SaveVariant());
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Вариант Аспирины сохранен.")));
    const int64_t set = FindNNVarsSet(DM(), QStringLiteral("Аспирины"));
    ASSERT_NE(set, 0);
    EXPECT_EQ(f.CurrentSetID(), set);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from goods_collect_rows where id_goods_collect = %1").arg(set)), 4);
    // list() skips nulls, so a lone code shows that the other three rows store null there; empty
    // strings would add commas.
    EXPECT_EQ(Str(QStringLiteral("select list(code) from goods_collect_rows where id_goods_collect = %1").arg(set)),
              QStringLiteral("0101001"));

    // unchanged: nothing written; one entry gone: its stored row deleted
    int64_t same = set;
    EXPECT_EQ(SaveNNVars(DM(), same, {}, f.CDS()).Written, 0);
    // Column() has moved the cursor, so go back to the entry with code 0101001, the one to be
    // deleted.
    f.CDS()->First();
    f.DeleteEntry();
    const TNNVarsSaveResult r = SaveNNVars(DM(), same, {}, f.CDS());
    EXPECT_EQ(r.Written, 0);
    EXPECT_EQ(r.Deleted, 1);
    EXPECT_EQ(same, set);
    // Including entries are joined with "or", and exclusions are then applied to the whole group
    // with "and". Here the ID or АСП% lets goods in, and the mask after "!" takes Аспирин Кардио
    // out again, even though its ID is listed.
    EXPECT_EQ(f.SQLFilter("g.id", "g.code", "g.name"),
              QStringLiteral("(g.id in (%1) or (upper(g.name) like 'АСП%')) and (upper(g.name) not like 'АСПИРИН "
                             "КАРДИО%')")
                  .arg(aspirin));
    // The condition built from the stored rows must match the panel's, or a saved set would select
    // other goods than the one on screen.
    EXPECT_EQ(NNVarsSetSQLFilter(DM(), set, "g.id", "g.code", "g.name"), f.SQLFilter("g.id", "g.code", "g.name"));

    // unsaved changes are dropped by restoring
    f.ClearEntries();
    EXPECT_EQ(f.CDS()->RecordCount(), 0);
    f.RestoreVariant();
    // Three entries are back: the four saved less the one deleted by the second save.
    EXPECT_EQ(f.CDS()->RecordCount(), 3);
    EXPECT_EQ(Column(f, "NAME_CURRENT").first(), QStringLiteral("Аспирин Кардио табл. 100мг №28"));

    // a second panel lists the set; a taken name is refused; deleting needs a saved set
    TNNVariantsFrame other;
    ASSERT_EQ(other.EditNNVariants->count(), 2);
    EXPECT_EQ(other.EditNNVariants->itemText(1), QStringLiteral("Аспирины"));
    other.AskName = [](QString& n) { n = QStringLiteral("Аспирины"); return true; };
    EXPECT_FALSE(other.NewVariant());
    EXPECT_FALSE(other.DeleteVariant());
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Такой вариант уже существует")));
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Для удаления необходимо выбрать сохраненный вариант")));
    other.AskName = [](QString& n) { n = QStringLiteral("Пустой"); return true; };
    EXPECT_TRUE(other.NewVariant());
    EXPECT_EQ(other.CurrentSetName(), QStringLiteral("Пустой"));
    // A new set has only a name until it is saved; ID 0 marks that state.
    EXPECT_EQ(other.CurrentSetID(), 0);  // not saved yet

    ASSERT_TRUE(f.SelectSet(set));
    EXPECT_TRUE(f.DeleteVariant());
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Вариант Аспирины удален.")));
    EXPECT_EQ(Int(QStringLiteral("select count(*) from goods_collect_rows where id_goods_collect = %1").arg(set)), 0);
    EXPECT_EQ(f.EditNNVariants->count(), 1);
}

// The first entry is valid and the second breaks the foreign key, so the failure may come after
// some rows have gone in. Neither the set's header nor any row without a header may remain.
TEST_F(CodeSetsTest, AFailingSaveWritesNothing) {
    TNNVariantsFrame f;
    f.AddFromRefGoods(GoodsID("0101001"));
    f.AddFromRefGoods(987654321);  // no such goods: the foreign key refuses the row
    int64_t set = 0;
    EXPECT_THROW(SaveNNVars(DM(), set, QStringLiteral("Сломанный"), f.CDS()), Exception);
    EXPECT_EQ(FindNNVarsSet(DM(), QStringLiteral("Сломанный")), 0);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from goods_collect_rows r where not exists "
                                 "(select 1 from goods_collect c where c.id = r.id_goods_collect)")),
              0);
}

TEST_F(CodeSetsTest, GoodsWindowFindsThePanelOnTheActiveTabOnly) {
    QTabWidget journal;
    journal.addTab(new QWidget, QStringLiteral("Фильтры"));
    auto* page = new QWidget;
    journal.addTab(page, QStringLiteral("Фильтры по кодам"));
    TNNVariantsFrame* f = CreateNNVars(page);
    journal.show();
    // The dataset is found although the panel's tab is behind the first one, so a filter can use
    // the codes whichever tab is showing.
    EXPECT_EQ(GetNNVarsDataset(&journal), f->CDS());
    IInterfaceRefGoodsDestination* d = nullptr;
    // Goods picked in the goods window go only to a panel the user can see; with Фильтры in front
    // there is no destination and the pointer stays null.
    FindRefGoodsDestination(d);
    EXPECT_EQ(d, nullptr);
    f->ShowForm();  // brings its tab forward
    EXPECT_EQ(journal.currentWidget(), page);
    FindRefGoodsDestination(d);
    ASSERT_EQ(d, static_cast<IInterfaceRefGoodsDestination*>(f));
    d->AddFromRefGoods(GoodsID("0101002"));
    // No First() is needed: the entry just added is the current record.
    EXPECT_EQ(f->CDS()->FieldByName(QStringLiteral("NAME_CURRENT"))->AsString(),
              QStringLiteral("Парацетамол табл. 500мг №10"));

    QWidget none;
    EXPECT_THROW(GetNNVarsDataset(&none), Exception);
    f->CDS()->Close();
    // With the dataset closed the call returns 0 instead of the goods ID and raises an alert, so a
    // caller can tell that nothing was added.
    EXPECT_EQ(f->AddFromRefGoods(1), 0);
    EXPECT_TRUE(g_alerts.contains(QStringLiteral(" |Таблица набора кодов в фильтр по кодам не открыта")));
}

TEST_F(CodeSetsTest, IsqlSelectsTheGoodsOfAConditionWithMasksExclusionsAndAnApostrophe) {
    if (IsqlPath().isEmpty())
        GTEST_SKIP() << "isql-fb not available";
    const int64_t bandage = GoodsID("0301001");
    // Each entry is an ID, a code and a name with one of them filled in; ID 0 means none. The two
    // entries with an apostrophe match none of the expected goods: they are there to show that the
    // quote is escaped, since a bare one would end the literal early and isql would report an
    // error.
    const QString cond = NNVarsSQLFilter(
        QStringLiteral("g.id"), QStringLiteral("g.code"), QStringLiteral("g.name"),
        {{bandage, {}, {}}, {0, {}, QStringLiteral("а%")}, {0, {}, QStringLiteral("!аспирин кардио%")},
         {0, QStringLiteral("!0102002"), {}}, {0, {}, QStringLiteral("!O'BRIEN%")}, {0, QStringLiteral("X'1"), {}}});
    // by hand: Бинт by ID; Анальгин, Амоксициллин, Азитромицин, Аспирин Кардио
    // start with "А", less Аспирин Кардио by name and Азитромицин by code
    QString err;
    // "set list on" prints each column on its own line as a name and a value, which the pattern
    // below picks apart; "order by" fixes the order for the comparison.
    const QString out = RunIsql("set list on;\nselect g.code from goods g where " + cond + " order by g.code;\n", err);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    QStringList codes;
    for (const QRegularExpressionMatch& m :
         QRegularExpression(QStringLiteral("(?m)^CODE\\s+(\\S+)$")).globalMatch(out))
        codes << m.captured(1);
    EXPECT_EQ(codes, (QStringList{QStringLiteral("0101001"), QStringLiteral("0102001"), QStringLiteral("0301001")}));
}

}  // namespace
