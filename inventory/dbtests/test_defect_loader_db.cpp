// The shortage-list loader: goods, producers and countries made on the way,
// insert / update / skip / delete per line with the counters, the constant
// value of a column that does not exist, codes cut and numbers rounded, one
// transaction for the whole load, 64-bit line IDs, the file wrappers and the
// mapping dialog's loop.
#include "inventory/dbtests/InventoryFixture.h"
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "inventory/DefectLoader.h"
#include "core/tests/TestEvents.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// Each test loads short lists built in memory or in a temporary directory, then compares the
// loader's counters with what the tables hold.
class DefectLoaderTest : public InventoryFixture {
public:
    static void SetUpTestSuite()
    {
        InventoryFixture::SetUpTestSuite();
        // The context variable belongs to the database attachment, so it is set on the same one
        // that loader() passes to TDefectLoader. The value 77 must agree with the user that
        // lines() counts by.
        DM()->GetFibDB()->ExecuteImmediate(
            QStringLiteral("execute block as begin rdb$set_context('USER_SESSION', 'ID_DB_USERS', 77); end"));
    }

protected:
    // Only the shortage lines go. Goods, producers and countries made by an earlier test stay, so
    // checks on those tables need codes or names of their own.
    void SetUp() override { exec(QStringLiteral("delete from ext_defectura")); }
    // A loader of the columns code, name, producer, country, balance,
    // shortage and price, under these names.
    static std::unique_ptr<TDefectLoader> loader(const QStringList& Columns = {"CODE", "NAME", "PRODUCER", "COUNTRY",
                                                                              "BALANCE", "DEMAND", "PRICE"})
    {
        auto l = std::make_unique<TDefectLoader>(DM()->GetFibDB());
        l->ShowWait = false;
        // The pointers stand in the order of the Columns argument, so both must change together. A
        // list shorter than seven leaves the remaining fields empty, because value() returns an
        // empty string past the end.
        QString* const fields[] = {&l->Field_CODE_Goods, &l->Field_Name_Goods, &l->Field_Name_producer, &l->Field_name_country,
                                   &l->Field_Balance, &l->Field_Demand, &l->Field_avg_price};
        for (int i = 0; i < 7; ++i) *fields[i] = Columns.value(i);
        return l;
    }
    static QStringList csv(const QStringList& Lines)
    {
        // The header takes index 0, so in the lists built here the first goods line is at index 1.
        // Tests that cut or replace lines by index depend on this.
        return QStringList{QStringLiteral("CODE;NAME;PRODUCER;COUNTRY;BALANCE;DEMAND;PRICE")} + Lines;
    }
    static TReadTxtOptions semicolon()
    {
        TReadTxtOptions o;
        o.Delimiter = QStringLiteral(";");
        return o;
    }
    static int64_t lines() { return num(QStringLiteral("select count(*) from ext_defectura where id_db_users = 77")); }
    static const QStringList& list()
    {
        // The prices use both decimal marks on purpose: 12,5 in the first line and 35.2 in the
        // second. The first test expects the comma form to be stored as 12.5.
        static const QStringList l = csv({QStringLiteral("DL-1;Аналгин табл. 500мг №10;Фармстандарт;Россия;5;10;12,5"),
                                          QStringLiteral("DL-2;Бинт стерильный 7х14;Навтекс;Россия;0;20;35.2"),
                                          QStringLiteral("DL-3;Ибупрофен 200мг №20;Вертекс;Индия;1;2;80")});
        return l;
    }
};

TEST_F(DefectLoaderTest, LoadsThenSkipsUpdatesAndDeletes)
{
    auto l = loader();
    l->LoadFromStrings(list(), semicolon());
    EXPECT_EQ(l->FRecordsInserted, 3);
    EXPECT_EQ(lines(), 3);
    EXPECT_EQ(num(QStringLiteral("select count(*) from goods g join producers p on p.id = g.id_producer "
                                 "join countries c on c.id = p.id_countries where g.code like 'DL-%'")),
              0);  // goods are not tied to their producer by default
    // The country hangs on the producer, not on the goods, so it is checked from the producer's
    // side.
    EXPECT_EQ(value(QStringLiteral("select c.name from producers p join countries c on c.id = p.id_countries where p.name = 'Вертекс'"))
                  .ToString(),
              QStringLiteral("Индия"));
    EXPECT_DOUBLE_EQ(value(QStringLiteral("select e.avg_price from ext_defectura e join goods g on g.id = e.id_goods where g.code = 'DL-1'"))
                         .ToDouble(),
                     12.5);

    // The same list again, keeping the lines: nothing written, preq cleared.
    exec(QStringLiteral("update ext_defectura set preq = 1"));
    // With this off the stored lines are compared with the list instead of being removed first.
    // The preq set to 1 just above must still return to 0, although none of the three counters
    // moves.
    l->ClearBeforeLoad = false;
    l->LoadFromStrings(list(), semicolon());
    EXPECT_EQ(l->FRecordsInserted + l->FREcordsUpdated + l->FRecordsDeleted, 0);
    EXPECT_EQ(num(QStringLiteral("select count(*) from ext_defectura where preq <> 0")), 0);

    // One goods gone and one changed.
    QStringList changed = list();
    // Index 0 is the header, so this removes DL-2 and the next statement puts a changed DL-2 in
    // the place of DL-1. The list is then DL-2 with balance 3 instead of 0, and DL-3 as before:
    // DL-1 is deleted, DL-2 updated, DL-3 skipped, and two lines remain.
    changed.removeAt(2);
    changed[1] = QStringLiteral("DL-2;Бинт стерильный 7х14;Навтекс;Россия;3;20;35.2");
    l->LoadFromStrings(changed, semicolon());
    EXPECT_EQ(l->FRecordsDeleted, 1);
    EXPECT_EQ(l->FREcordsUpdated, 1);
    EXPECT_EQ(l->FRecordsInserted, 0);
    EXPECT_EQ(lines(), 2);

    // Clearing first: every line counted as deleted, every line inserted.
    l->ClearBeforeLoad = true;
    l->LoadFromStrings(list(), semicolon());
    // Two, not three, because the load before this one left only DL-2 and DL-3.
    EXPECT_EQ(l->FRecordsDeleted, 2);
    EXPECT_EQ(l->FRecordsInserted, 3);
}

TEST_F(DefectLoaderTest, ConstantColumnsCutCodesAndRounding)
{
    auto l = loader();
    l->Field_name_country = QStringLiteral("Беларусь");  // no such column: the value itself
    // Forty characters against the thirty that are kept; the queries below look the goods up by
    // left(30).
    const QString longCode = QStringLiteral("X").repeated(40);
    // The country cell is empty here, and the name set above matches no header, so the producer
    // can get its country only from the constant.
    l->LoadFromStrings(csv({longCode + QStringLiteral(";Вата 100г;Белмед;;1.12345678;0;10.123456")}), semicolon());
    EXPECT_EQ(value(QStringLiteral("select c.name from producers p join countries c on c.id = p.id_countries where p.name = 'Белмед'"))
                  .ToString(),
              QStringLiteral("Беларусь"));
    EXPECT_EQ(num(QStringLiteral("select count(*) from goods where code = :c"), {Variant(longCode.left(30))}), 1);
    const TVariantDynArray v = DM()->Statements().QueryValues(
        QStringLiteral("select e.balance, e.avg_price from ext_defectura e join goods g on g.id = e.id_goods where g.code = :c"),
        {Variant(longCode.left(30))});
    // The balance keeps six decimals, 1.12345678 becoming 1.123457, and the price four, 10.123456
    // becoming 10.1235.
    EXPECT_DOUBLE_EQ(v[0].ToDouble(), 1.123457);
    EXPECT_DOUBLE_EQ(v[1].ToDouble(), 10.1235);
    // Unchanged values at the stored precision are not written again.
    l->ClearBeforeLoad = false;
    // These differ from the stored numbers as text, but round to the same 1.123457 and 10.1235.
    // The comparison has to be made after rounding, or each repeated load would count an update.
    // The code is again the long one, so the cut form must also be what finds the line.
    l->LoadFromStrings(csv({longCode + QStringLiteral(";Вата 100г;Белмед;;1.1234570001;0;10.12349")}), semicolon());
    EXPECT_EQ(l->FREcordsUpdated, 0);
    // A number that does not read is 0; a line without goods is skipped.
    l->ClearBeforeLoad = true;
    l->LoadFromStrings(csv({QStringLiteral("DL-9;Марля;;;много;;"), QStringLiteral(";;;;1;1;1")}), semicolon());
    EXPECT_EQ(l->FRecordsInserted, 1);
    // No condition is needed: the load cleared the table first and inserted only DL-9.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("select balance from ext_defectura")).ToDouble(), 0);
}

TEST_F(DefectLoaderTest, FailureLeavesTheListAsItWas)
{
    auto l = loader();
    l->LoadFromStrings(list(), semicolon());
    // The average price overflows its column on the last line.
    QStringList bad = list();
    // The good lines come first, so they have been processed by the time 1e30 fails. Both the
    // stored list and the goods table must then look as before: still three lines, and no DL-4
    // left over from the failed load.
    bad << QStringLiteral("DL-4;Пластырь;Верофарм;Россия;1;1;1e30");
    EXPECT_ANY_THROW(l->LoadFromStrings(bad, semicolon()));
    EXPECT_EQ(lines(), 3);
    EXPECT_EQ(num(QStringLiteral("select count(*) from goods where code = 'DL-4'")), 0);
    // Lines with IDs beyond 32 bits are kept and deleted like any other.
    exec(QStringLiteral("delete from ext_defectura"));
    // Five billion is above 2 to the power 32, so an ID passed through a 32-bit integer would
    // change and the later delete would miss its line. The sequence is not set back, so later
    // inserts go on from here.
    exec(QStringLiteral("alter sequence gen_ext_defectura_id restart with 5000000000"));
    l->LoadFromStrings(list(), semicolon());
    EXPECT_GT(num(QStringLiteral("select min(id) from ext_defectura")), 4294967296LL);
    l->ClearBeforeLoad = false;
    // Three entries are the header, DL-1 and DL-2. DL-3 is missing and must be the one deleted.
    l->LoadFromStrings(list().mid(0, 3), semicolon());
    EXPECT_EQ(l->FRecordsDeleted, 1);
}

TEST_F(DefectLoaderTest, FilesAndGoodsNameRequired)
{
    auto l = loader();
    l->Field_Name_Goods.clear();
    // ADD_FAILURE records a missing exception and lets the rest of the test run. An exception of
    // another type is not caught here and fails the test.
    try {
        l->LoadFromStrings(list(), semicolon());
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не указано имя поля, которое обозначает наименования товаров."));
    }
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("list.cds"));
    QFile f(bin);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given because the data contains zero bytes; without it QByteArray would stop
    // at the first one.
    f.write(QByteArray("\x96\x19\xE0\xBD\x01\x00\x00\x00", 8));
    f.close();
    // A fresh loader, since the first one has lost its goods name column and would fail for that
    // reason before the file mattered.
    l = loader();
    try {
        l->LoadFromXML(bin);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Файл ") + bin + QStringLiteral(" в двоичном формате не поддерживается"));
    }
    // The XML form.
    TClientDataSet src;
    // The XML file is written from the same text list, so its columns carry the names that
    // loader() maps, and the three goods lines must arrive again.
    ReadTXTList(&src, list(), semicolon());
    src.SaveToFile(dir.filePath(QStringLiteral("list.xml")));
    l->LoadFromXML(dir.filePath(QStringLiteral("list.xml")));
    EXPECT_EQ(l->FRecordsInserted, 3);
}

TEST_F(DefectLoaderTest, DialogAsksAgainUntilTheGoodsNameIsMapped)
{
    Alerts alerts;
    auto l = loader();
    // Without dialogs the call has to report the missing function and return false, not call an
    // empty handler.
    SetDefectLoaderDialogs({});
    EXPECT_FALSE(l->LoadFromDialog());
    EXPECT_EQ(alerts.texts.value(0), QStringLiteral("Функция недоступна в данном проекте."));
    // Emptied so that the indexes checked below count only the messages of the second call.
    alerts.texts.clear();
    int asked = 0;
    TDefectLoaderDialogs d;
    d.ReadTable = [](TClientDataSet* c) { return ReadTXTList(c, list(), semicolon()); };
    // Plays the user. The first answer maps only the code, so the loader must complain and ask
    // again; the second adds the name and the balance and is accepted. Each answer replaces the
    // whole Mapping, so nothing carries over from the refused one.
    d.MapFields = [&](TDataSet*, const QStringList& Targets, QStringList& Mapping, QString& Variant, QString&, QString&) {
        EXPECT_EQ(Targets.size(), 11);
        ++asked;
        Variant = QStringLiteral("мой вариант");
        Mapping = QStringList{QStringLiteral("code_goods=CODE")};
        if (asked > 1) Mapping << QStringLiteral("name_goods=NAME") << QStringLiteral("balance=BALANCE");
        return true;
    };
    SetDefectLoaderDialogs(d);
    EXPECT_TRUE(l->LoadFromDialog());
    // MapFields holds a reference to the local counter, so the dialogs must be taken out before
    // the test returns.
    SetDefectLoaderDialogs({});
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(alerts.texts.size(), 2);
    EXPECT_EQ(alerts.texts[0], QStringLiteral("Ошибка при приеме: Не указано поле 'Наименование товара'"));
    EXPECT_EQ(alerts.texts[1], QStringLiteral("Процедура приема файла прошла успешно."));
    // The variant name typed in the dialog is remembered in the program's ini file.
    EXPECT_EQ(AppIniFile()->ReadString(QStringLiteral("defectloader"), QStringLiteral("VarName"), QString()),
              QStringLiteral("мой вариант"));
    EXPECT_EQ(l->FRecordsInserted, 3);
}

// A workbook made by python3-openpyxl and a CSV file made by Python's csv,
// loaded through the file wrappers.
TEST_F(DefectLoaderTest, ListsMadeByOtherProgramsLoad)
{
    QTemporaryDir dir;
    TTestProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/make_shortage_lists.py"), dir.path()});
    // A missing interpreter, a missing module or a run longer than a minute skips the test instead
    // of failing it, with the script's error output as the reason.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) GTEST_SKIP() << "python3-openpyxl: " << p.readAllStandardError().toStdString();
    // These are the headers the generated files carry, in the order loader() expects: code, name,
    // producer, country, balance, shortage, price.
    auto l = loader({QStringLiteral("КОД"), QStringLiteral("НАИМЕНОВАНИЕ"), QStringLiteral("ПРОИЗВОДИТЕЛЬ"),
                     QStringLiteral("СТРАНА"), QStringLiteral("ОСТАТОК"), QStringLiteral("ДЕФЕКТУРА"), QStringLiteral("ЦЕНА")});
    l->LoadFromXLS(dir.filePath(QStringLiteral("shortage.xlsx")));
    EXPECT_EQ(l->FRecordsInserted, 3);
    // Queries anew on each call, so the same checks serve after the workbook and after the CSV
    // load. The size is asserted first because an empty result could not be indexed.
    const auto stored = [] {
        return DM()->Statements().QueryValues(QStringLiteral(
            "select e.balance, e.avg_price, e.demand from ext_defectura e join goods g on g.id = e.id_goods where g.code = 'X-3'"));
    };
    ASSERT_EQ(stored().size(), 3u);
    EXPECT_DOUBLE_EQ(stored()[0].ToDouble(), 1.123457);
    EXPECT_DOUBLE_EQ(stored()[1].ToDouble(), 12.3457);
    // The same list as CSV changes nothing.
    l->ClearBeforeLoad = false;
    l->LoadFromTXT(dir.filePath(QStringLiteral("shortage.csv")), semicolon());
    // Zero in the three counters means the CSV gave the same stored values as the workbook,
    // whatever the two formats do to numbers on the way.
    EXPECT_EQ(l->FRecordsInserted + l->FREcordsUpdated + l->FRecordsDeleted, 0);
    ASSERT_EQ(stored().size(), 3u);
    EXPECT_DOUBLE_EQ(stored()[2].ToDouble(), 3);
}
