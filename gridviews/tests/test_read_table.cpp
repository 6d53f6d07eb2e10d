// The common reader of users' table files over fixtures written by other
// programs (see data/readtable/make_fixtures.py): every driver, the shape
// of the result, stored variants, and bad files.
#include "gridviews/tests/test_trees_app.h"

#include "cmake/orv_test_paths.h"
#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/IniFile.h"
#include "core/SettingsHooks.h"
#include "core/TableReader.h"
#include "gridviews/TableCopy.h"
#include "gridviews/TableReader.h"
#include "core/tests/ArchiveBombs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString Fixture(const QString& Name) { return ORV_TEST_DATA_DIR + QStringLiteral("/readtable/") + Name; }

QByteArray Hash(const QString& File)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString ErrorOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

class ReadTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallTableReader();
        SetAppFileName(data.filePath(QStringLiteral("orvcash")));
        SetLocalTempDirSetting(temp.path());
    }
    void TearDown() override
    {
        SetLocalTempDirSetting(QString());
        SetAppFileName(QString());
    }
    // Nothing of the working copies is left in the temporary folder.
    int TempEntries() const
    {
        return int(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    }
    QStringList FieldNames() const
    {
        QStringList r;
        for (int i = 0; i < cds.FieldCount(); ++i) r.append(cds.Fields(i)->FieldName());
        return r;
    }
    QString Value(const QString& Field) const { return cds.FieldByName(Field)->AsString(); }
    QTemporaryDir data, temp;
    TClientDataSet cds;
};

struct DriverCase {
    const char* File;
    int Driver;
    int DecodeDBF;
    const char* NameField;
    const char* SecondName;
};

}  // namespace

// Every driver reads the three goods of its fixture, first row current,
// and leaves no working copy behind.
TEST_F(ReadTable, EveryDriverReadsItsFixture)
{
    const DriverCase cases[] = {
        {"foxpro_866.dbf", 0, 0, "NAME", "Бинт стерильный"},
        {"foxpro_866.dbf", 3, 0, "NAME", "Бинт стерильный"},
        {"foxpro_866.dbf", 2, 0, "NAME", "Бинт стерильный"},
        {"foxpro_866.dbf", 6, 0, "NAME", "Бинт стерильный"},
        {"foxpro_866.dbf", 10, 0, "NAME", "Бинт стерильный"},
        {"dbase3_1251.dbf", 3, 0, "NAME", "Бинт стерильный"},
        {"dbase3_nolang.dbf", 3, 0, "NAME", "Бинт стерильный"},
        {"dbase3_nolang.dbf", 10, 3, "NAME", "Бинт стерильный"},
        {"vfp_1251.dbf", 10, 0, "NAME", "Бинт стерильный"},
        {"goods.db", 1, 0, "NAME", "Бинт стерильный"},
        {"price.xlsx", 0, 0, "Наименование", "Бинт стерильный"},
        {"price.xlsx", 7, 0, "Наименование", "Бинт стерильный"},
        {"price.xls", 7, 0, "Наименование", "Бинт стерильный"},
        {"price.xls", 8, 0, "Наименование", "Бинт стерильный"},
        {"price.xls", 9, 0, "Наименование", "Бинт стерильный"},
    };
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " driver " + std::to_string(c.Driver));
        TReadTableSettings s;
        s.Driver = c.Driver;
        s.DecodeDBF = c.DecodeDBF;
        ASSERT_TRUE(ReadTableByVariant(&cds, Fixture(QString::fromUtf8(c.File)), QString(), s));
        EXPECT_EQ(cds.RecordCount(), 3);
        EXPECT_EQ(cds.RecNo(), 1);
        EXPECT_EQ(Value(QString::fromUtf8(c.NameField)), QStringLiteral("Аспирин"));
        cds.Next();
        EXPECT_EQ(Value(QString::fromUtf8(c.NameField)), QString::fromUtf8(c.SecondName));
        EXPECT_EQ(TempEntries(), 0);
    }
}

TEST_F(ReadTable, DesktopTablesGiveStringsMemoAndExtraColumns)
{
    TReadTableSettings s;
    s.IDFieldName = QStringLiteral("ID");
    s.DopFieldName = QStringLiteral("DOP");
    ASSERT_TRUE(ReadTableByVariant(&cds, Fixture(QStringLiteral("foxpro_866.dbf")), QString(), s));
    EXPECT_EQ(FieldNames(), (QStringList{"ID", "DOP", "NAME", "PRICE", "QNT", "DT", "NOTE"}));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("ID"))->DataType(), ftInteger);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("DOP"))->Size(), 10);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("NAME"))->Size(), 30);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("PRICE"))->DataType(), ftString);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("PRICE"))->Size(), 100);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("NOTE"))->DataType(), ftMemo);
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("NOTE"))->BlobDisplayFull);
    EXPECT_EQ(Value(QStringLiteral("NOTE")), QStringLiteral("Таблетки\nпо 500 мг"));
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("DOP"))->IsNull());
    QStringList ids;
    for (cds.First(); !cds.Eof(); cds.Next()) ids.append(Value(QStringLiteral("ID")));
    EXPECT_EQ(ids, (QStringList{"1", "2", "3"}));
    cds.SetRecNo(2);
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("NOTE"))->IsNull());
    EXPECT_EQ(Value(QStringLiteral("PRICE")).replace(u',', u'.').toDouble(), 0.75);

    // A Paradox table numbers its identifier column itself.
    ASSERT_TRUE(ReadTableByVariant(&cds, Fixture(QStringLiteral("goods.db")), QString(), [] {
        TReadTableSettings p;
        p.IDFieldName = QStringLiteral("ID");
        p.Driver = 1;
        return p;
    }()));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("ID"))->DataType(), ftAutoInc);
    cds.Last();
    EXPECT_EQ(Value(QStringLiteral("ID")), QStringLiteral("3"));
}

// "A-B" and "A_B" become one valid name: the later gets the next code, by
// every desktop driver (the built-in dBase reader used to fail the read).
TEST_F(ReadTable, ClashingNamesAreRenamed)
{
    const std::pair<const char*, int> cases[] = {{"goods.db", 1}, {"clash.dbf", 10}, {"clash.dbf", 3}};
    for (const auto& [file, driver] : cases) {
        SCOPED_TRACE(file);
        TReadTableSettings s;
        s.Driver = driver;
        ASSERT_TRUE(ReadTableByVariant(&cds, Fixture(QString::fromUtf8(file)), QString(), s));
        const QStringList names = FieldNames();
        ASSERT_EQ(names.count(QStringLiteral("A_B")), 1);
        const int i = int(names.indexOf(QStringLiteral("A_B")));
        ASSERT_LT(i + 1, names.size());
        EXPECT_TRUE(names[i + 1].startsWith(QStringLiteral("A_")));
        EXPECT_NE(names[i + 1], QStringLiteral("A_B"));
    }
}

TEST_F(ReadTable, TextByExcelRules)
{
    TReadTableSettings s;
    s.Driver = 5;
    s.Delimiter = QStringLiteral(";");
    ASSERT_TRUE(ReadTableByVariant(&cds, QStringLiteral("\"") + Fixture(QStringLiteral("price.csv")) + u'"', QString(), s));
    EXPECT_EQ(cds.RecordCount(), 3);
    EXPECT_EQ(Value(QStringLiteral("Наименование")), QStringLiteral("Аспирин \"Байер\""));
    cds.Next();
    EXPECT_EQ(Value(QStringLiteral("Наименование")), QStringLiteral("Бинт; стерильный"));
    EXPECT_EQ(Value(QStringLiteral("Цена")), QStringLiteral("0,75"));

    // Driver 0 reads nothing of a text file: false, the destination closed.
    s.Driver = 0;
    EXPECT_FALSE(ReadTableByVariant(&cds, Fixture(QStringLiteral("price.csv")), QString(), s));
    EXPECT_FALSE(cds.Active());
}

// A client-dataset XML file written by Free Pascal's TBufDataset is copied
// whole: no extra columns, no conversion.
TEST_F(ReadTable, DataPacketIsCopiedWhole)
{
    TReadTableSettings s;
    s.IDFieldName = QStringLiteral("ID");
    s.Decode = 0;
    ASSERT_TRUE(ReadTableByVariant(&cds, Fixture(QStringLiteral("goods_fpc.xml")), QString(), s));
    EXPECT_EQ(FieldNames(), (QStringList{"CODE", "NAME", "PRICE"}));
    EXPECT_EQ(cds.RecordCount(), 3);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("CODE"))->AsInteger(), 1);
    EXPECT_EQ(Value(QStringLiteral("NAME")), QStringLiteral("Aspirin"));
    cds.Last();
    EXPECT_EQ(cds.FieldByName(QStringLiteral("PRICE"))->AsFloat(), 1000.0);
}

// Bad input gives an error naming the user's file; nothing crashes, nothing
// is left in the temporary folder.
TEST_F(ReadTable, BadFilesGiveErrorsNamingTheFile)
{
    struct Bad {
        const char* File;
        int Driver;
        int DecodeDBF;
        const char* Expected;
    };
    const Bad cases[] = {
        {"missing.dbf", 0, 0, "не найден"},
        {"garbage.dbf", 0, 0, "garbage.dbf"},
        {"truncated.dbf", 3, 0, "truncated.dbf"},
        {"garbage.xlsx", 0, 0, "garbage.xlsx"},
        {"garbage.xml", 0, 0, "garbage.xml"},
        {"binary.cds", 0, 0, "Двоичный формат CDS не поддерживается: сохраните файл в XML"},
        {"price.xls", 1, 0, "price.xls"},
        {"goods.db", 3, 2, "Неподходящий источник данных"},
        {"price.csv", 4, 0, "Драйвер «TXT - драйвер текстовых файлов (через BDE)» недоступен на этой платформе"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.File);
        TReadTableSettings s;
        s.Driver = c.Driver;
        s.DecodeDBF = c.DecodeDBF;
        const QString file = Fixture(QString::fromUtf8(c.File));
        const QString err = ErrorOf([&] { ReadTableByVariant(&cds, file, QString(), s); });
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.Expected))) << err.toStdString();
        EXPECT_TRUE(err.contains(file) || err.contains(QString::fromUtf8(c.File))) << err.toStdString();
        EXPECT_EQ(TempEntries(), 0);
    }
    EXPECT_EQ(ErrorOf([&] { ReadTableByVariant(&cds, QStringLiteral("nowhere.dbf"), QString()); }),
              QStringLiteral("Файл nowhere.dbf не найден"));
}

// The user's file is never changed, also when its header is corrected.
TEST_F(ReadTable, HeaderCorrectionWorksOnTheCopy)
{
    const QString file = data.filePath(QStringLiteral("goods.dbf"));
    ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("dbase3_nolang.dbf")), file));
    const QByteArray before = Hash(file);
    TReadTableSettings s;
    s.Driver = 2;
    s.DecodeDBF = 4;  // DOS 866 over a cp1251 table: the letters change
    ASSERT_TRUE(ReadTableByVariant(&cds, file, QString(), s));
    EXPECT_NE(Value(QStringLiteral("NAME")), QStringLiteral("Аспирин"));
    s.DecodeDBF = 3;
    ASSERT_TRUE(ReadTableByVariant(&cds, file, QString(), s));
    EXPECT_EQ(Value(QStringLiteral("NAME")), QStringLiteral("Аспирин"));
    EXPECT_EQ(Hash(file), before);
}

TEST_F(ReadTable, StoredVariantsOverTheSettings)
{
    TReadTableSettings v;
    v.Driver = 5;
    v.Delimiter = QStringLiteral(";");
    SaveReadTableVariant(QStringLiteral("csv"), tsLocal, v, QStringLiteral("/x/price.csv"),
                         {QStringLiteral("Наименование=NAME")});
    QStringList fields;
    QString lastFile;
    TReadTableSettings back;
    ASSERT_TRUE(LoadReadTableVariant(QStringLiteral("csv"), back, &lastFile, &fields));
    EXPECT_EQ(back.Driver, 5);
    EXPECT_EQ(lastFile, QStringLiteral("/x/price.csv"));
    EXPECT_EQ(fields, QStringList{QStringLiteral("Наименование=NAME")});

    struct Case {
        const char* Variant;
        const char* Text;  // the variant's INI text ("" none written)
        int ExpectedRows;
    };
    const Case cases[] = {
        {"csv", "", 3},                                                     // the variant's driver and delimiter
        {"absent", "", -1},                                                 // not found: the passed settings
        {"nonsense", "[common]\ndriver=99\ndecode=77\n[xls]\nUseFormatCells=5\n", -1},  // defaults
        {"partial", "[txt]\ndelimiter=;\n", -1},                            // a missing key keeps the passed one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Variant);
        if (*c.Text) SaveTableCopyVariantText(QString::fromUtf8(c.Text), QString::fromUtf8(c.Variant), tsLocal);
        TReadTableSettings passed;  // driver 0 reads nothing of a .csv
        const bool read = ReadTableByVariant(&cds, Fixture(QStringLiteral("price.csv")), QString::fromUtf8(c.Variant), passed);
        EXPECT_EQ(read ? cds.RecordCount() : -1, c.ExpectedRows);
    }
    TReadTableSettings n;
    n.Driver = 5;
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[common]\ndriver=99\ndecode=77\n[xls]\nUseFormatCells=5\n"));
    ApplyReadTableVariant(ini, n);
    EXPECT_EQ(n.Driver, 0);
    EXPECT_EQ(n.Decode, 1);
    EXPECT_EQ(n.UseFormatCells, 0);

    // A variant name never leaves its folder.
    for (const char* bad : {"../evil", "a/b", "a\\b"}) {
        EXPECT_TRUE(ErrorOf([&] {
                        ReadTableByVariant(&cds, Fixture(QStringLiteral("price.csv")), QString::fromUtf8(bad));
                    }).startsWith(QStringLiteral("Недопустимое имя варианта")))
            << bad;
    }
}

// The archive bombs read as tables: an .xlsx whose sheet is 2 GB of blanks is
// refused by its ratio with the user's file named, and a zip or 7z of zeros
// offered as a workbook is refused as no workbook; memory stays bounded.
TEST_F(ReadTable, ArchiveBombsAreRefusedWithBoundedMemory)
{
    QTemporaryDir tmp;
    bombs::Set b;
    ASSERT_TRUE(bombs::MakeSet(tmp.path(), b));
    // The zip and the 7z under the name of a workbook.
    const QString zip = tmp.filePath(QStringLiteral("zeros.xlsx")), sz = tmp.filePath(QStringLiteral("zeros7.xlsx"));
    ASSERT_TRUE(QFile::rename(b.Zip, zip) && QFile::rename(b.SevenZip, sz));
    const std::pair<QString, QString> cases[] = {
        {b.Xlsx, bombs::XlsxRefusal(b.Xlsx)},
        {zip, QStringLiteral("Ошибка чтения книги Excel «%1»: нет части xl/workbook.xml").arg(zip)},
        {sz, QStringLiteral("Ошибка чтения книги Excel «%1»: файл не является книгой Excel").arg(sz)},
    };
    for (const auto& [file, expected] : cases) {
        bombs::ExpectRefused("table import", file, [&] { ReadTableByVariant(&cds, file, QString()); }, expected);
        EXPECT_EQ(TempEntries(), 0);
    }
}
