// The loader of the ministry's price register against workbooks written by
// python3-xlwt, archives made by Python's zipfile and a Python HTTP stub of
// the ministry's site (registries/tests/data/registry_stub.py).
#include "core/ClientDataSet.h"
#include "core/DataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "db/testing/DbTestFixture.h"
#include "registries/RegistryPricesLoader.h"
#include "core/tests/TestEvents.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
// The path starts from the source folder given at build time, so the script is found from whatever
// folder the test is run.
QString StubScript() { return QString(ORV_SOURCE_DIR) + QStringLiteral("/registries/tests/data/registry_stub.py"); }

// Writes the workbook and its archive into Dir.
void MakeWorkbook(const QString& Dir, int Rows, const QString& Variant = QStringLiteral("both"), int Drop = 0) {
    // Inside this function Variant is the text parameter and hides the type of that name. Drop
    // leaves rows out of the workbook: 12 rows with a drop of 8 give 4.
    TTestProcess p;
    p.start(kPython, {StubScript(), QStringLiteral("make"), QStringLiteral("--out"), Dir, QStringLiteral("--rows"),
                      QString::number(Rows), QStringLiteral("--variant"), Variant, QStringLiteral("--drop"),
                      QString::number(Drop)});
    // A failed ASSERT leaves only this helper; the calling test goes on and fails later, when it
    // misses the workbook.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Gives the text of the exception, or an empty string when nothing was thrown, so comparing with
// the expected text also catches a missing refusal. Exceptions of other types pass through.
QString Message(const std::function<void()>& F) {
    try {
        F();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

// The folder with the 5-row workbook and the stub server are made once and shared by the tests. A
// test that needs another workbook makes it in a temporary folder of its own, so the shared one
// stays as it was.
class RegistryLoaderTest : public DbTest {
public:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv for its whole life, so they must outlast
        // this function. An application that exists already is used as it is.
        static int argc = 1;
        static char arg0[] = "test";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        DbTest::SetUpTestSuite();
        dir = new QTemporaryDir;
        // The workbook is written before the server starts, because the server gets this folder to
        // serve.
        MakeWorkbook(dir->path(), 5);
        server = new TTestProcess;
        ASSERT_TRUE(server->Start(kPython, {StubScript(), QStringLiteral("serve"), QStringLiteral("--dir"), dir->path()}));
        // The server reports its own port, which Site() puts into the addresses; without a
        // positive port the suite stops here.
        port = ReadPortLine(*server);
        ASSERT_GT(port, 0) << server->readAllStandardError().constData();
    }
    static void TearDownTestSuite() {
        // The server goes before the folder it serves, so that no files are removed under a
        // running process.
        delete server;  // ends it
        server = nullptr;
        delete dir;
        DbTest::TearDownTestSuite();
    }

protected:
    // The tests count rows of the whole table and therefore need it empty at the start.
    void SetUp() override { Exec(QStringLiteral("delete from registry_prices")); }
    static QString Site(const char* Prefix = "ok") {
        // The first part of the path chooses how the stub behaves: "ok" serves the register, while
        // "nofg", "noquote", "missing" and "huge" play the failures of the site test.
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(QLatin1String(Prefix));
    }
    static TRegistryPricesLoader Loader() {
        TRegistryPricesLoader l(DB(), Site());
        // With the dialog off, Run() can go through without a user. Added, Deleted and Messages
        // belong to one loader, so the tests take a new one for the next load.
        l.UseDialog = false;
        return l;
    }
    static int64_t Count(const QString& Where = QString()) {
        // The count has a transaction of its own, ended before the return, so no open read is left
        // beside the loader's work.
        TFbTransaction tr(nullptr, DB());
        TFbQuery q(nullptr, &tr);
        q.StartTransaction = true;
        q.SetSQL(QStringLiteral("select count(*) from registry_prices") + (Where.isEmpty() ? QString() : QStringLiteral(" where ") + Where));
        q.ExecQuery();
        const int64_t n = q.FieldValue(0).ToInt64();
        q.Close();
        tr.Commit();
        return n;
    }
    static std::vector<Variant> Row(const QString& Columns, const QString& Name) {
        TFbTransaction tr(nullptr, DB());
        TFbQuery q(nullptr, &tr);
        q.StartTransaction = true;
        q.SetSQL(QStringLiteral("select ") + Columns + QStringLiteral(" from registry_prices where name = :n"));
        q.SetParamByName(QStringLiteral("n"), Variant(Name));
        q.ExecQuery();
        // The values are taken before the query is closed. A missing name gives an empty vector,
        // so a caller has to check the size before indexing; of several rows with one name only
        // the first is returned.
        std::vector<Variant> r = q.Eof() ? std::vector<Variant>() : q.RowValues();
        q.Close();
        tr.Commit();
        return r;
    }
    static QTemporaryDir* dir;
    static TTestProcess* server;
    static int port;
};
QTemporaryDir* RegistryLoaderTest::dir = nullptr;
TTestProcess* RegistryLoaderTest::server = nullptr;
int RegistryLoaderTest::port = 0;

TEST_F(RegistryLoaderTest, WorkbookReadAsXlrdReadsIt) {
    TRegistryPricesLoader l = Loader();
    TClientDataSet rows;
    l.ReadWorkbook(dir->filePath(QStringLiteral("registry.xls")), rows);
    // "Действующие" and "Изменённые" together, headers cut to 31 characters.
    ASSERT_EQ(rows.RecordCount(), 5);
    QFile cells(dir->filePath(QStringLiteral("cells.json")));
    // Only the comparison with xlrd is skipped when its file is absent; the row count above has
    // been checked by then.
    if (!cells.open(QIODevice::ReadOnly)) GTEST_SKIP() << "python3-xlrd is not installed";
    const QJsonObject book = QJsonDocument::fromJson(cells.readAll()).object();
    const QJsonArray main = book.value(QStringLiteral("Действующие")).toArray();
    rows.First();
    // Texts as xlrd reads them (numbers and dates are shown by their formats here).
    const QJsonArray first = main.at(3).toArray();
    // The expected values are taken by column number from 0, the read ones by header. The header
    // here breaks off inside its last word because 8 + 1 + 12 + 1 + 9 letters and blanks make the
    // full 31.
    EXPECT_EQ(rows.FieldByName(QStringLiteral("Торговое наименование лекарстве"))->AsString(), first.at(1).toString());
    EXPECT_EQ(rows.FieldByName(QStringLiteral("Владелец РУ_производитель_упако"))->AsString(), first.at(3).toString());
    EXPECT_EQ(rows.FieldByName(QStringLiteral("Дата регистрации цены___ решени"))->AsString(), first.at(9).toString());
    EXPECT_EQ(rows.FieldByName(QStringLiteral("Штрих_код _EAN13_"))->AsString(), first.at(10).toString());
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("Предельная цена руб_ без НДС"))->AsString().replace(u',', u'.').toDouble(),
                     first.at(6).toString().toDouble());
    EXPECT_EQ(rows.FieldByName(QStringLiteral("Дата вступления в силу"))->AsString(), QStringLiteral("01.04.2019"));
}

TEST_F(RegistryLoaderTest, SheetVariantsAndMissingColumn) {
    QTemporaryDir d;
    // The variants go to separate folders because both workbooks are called registry.xls.
    MakeWorkbook(d.filePath(QStringLiteral("a")), 5, QStringLiteral("archive"));
    MakeWorkbook(d.filePath(QStringLiteral("n")), 5, QStringLiteral("nosheet"));
    TRegistryPricesLoader l = Loader();
    TClientDataSet rows;
    l.ReadWorkbook(d.filePath(QStringLiteral("a/registry.xls")), rows);
    EXPECT_EQ(rows.RecordCount(), 5);
    TClientDataSet none;
    EXPECT_EQ(Message([&] { l.ReadWorkbook(d.filePath(QStringLiteral("n/registry.xls")), none); }),
              QStringLiteral("Не найдена страница с именем \"Архив\""));
}

TEST_F(RegistryLoaderTest, LoadTwiceKeepsRowsAndMirrorsTheWorkbook) {
    // This row has no counterpart in the workbook, so the load has to take it away: 1 + 5 added -
    // 1 deleted leaves 5.
    Exec(QStringLiteral("insert into registry_prices (name, price, barcode) values ('Введено вручную', 1, '1')"));
    TRegistryPricesLoader l = Loader();
    TClientDataSet rows;
    l.ReadWorkbook(dir->filePath(QStringLiteral("registry.xls")), rows);
    ASSERT_TRUE(l.Store(rows));
    EXPECT_EQ(l.Added, 5);
    // The hand row is absent from the workbook: deleted.
    EXPECT_EQ(l.Deleted, 1);
    // A row without a decision date is still loaded and is only counted and reported, which is why
    // Added stays 5.
    EXPECT_EQ(l.EmptyDecisions, 1);
    EXPECT_EQ(Count(), 5);
    EXPECT_TRUE(l.Messages.contains(QStringLiteral("Внимание: принято строк реестра с пустыми датами: 1")));
    const auto a = Row(QStringLiteral("reg_date, order_number, name_owner, name_producer, name_producer_country, "
                                      "name_packer, place_cap, isprimary_pack, date_start, name_source, code, price"),
                       QStringLiteral("Парацетамол"));
    ASSERT_EQ(a.size(), 12u);
    // Dates come back as day numbers and are turned into QDate, so that the check does not depend
    // on a text format.
    EXPECT_EQ(DateTimeToQDate(a[0].ToDouble()), QDate(2019, 3, 12));
    EXPECT_EQ(a[1].ToString(), QStringLiteral("1234/20-19"));
    EXPECT_EQ(a[2].ToString(), QStringLiteral("ОАО Фармстандарт"));
    EXPECT_EQ(a[3].ToString(), QStringLiteral("ОАО Фармстандарт"));
    EXPECT_EQ(a[4].ToString(), QStringLiteral("Россия"));
    EXPECT_EQ(a[5].ToString(), QStringLiteral("ООО Бета"));
    EXPECT_EQ(a[6].ToInt(), 10);
    EXPECT_EQ(a[7].ToInt(), 0);
    EXPECT_EQ(DateTimeToQDate(a[8].ToDouble()), QDate(2019, 4, 1));
    // The source is stored without the scheme. The port is part of it and changes from run to run,
    // so the expected text is built from it.
    EXPECT_EQ(a[9].ToString(), QStringLiteral("127.0.0.1:%1/PriceLims.aspx").arg(port));
    EXPECT_TRUE(a[10].IsNull());
    EXPECT_DOUBLE_EQ(a[11].ToDouble(), 25.5);
    const auto b = Row(QStringLiteral("order_number, name_owner, name_producer"), QStringLiteral("Ибупрофен-демо"));
    ASSERT_EQ(b.size(), 3u);
    // An order number that can't be read in full is stored as the text "?-" and not as NULL.
    EXPECT_EQ(b[0].ToString(), QStringLiteral("?-"));
    EXPECT_EQ(b[1].ToString(), QStringLiteral("АО Гамма-Фарм"));
    EXPECT_EQ(b[2].ToString(), QStringLiteral("АО Гамма-Фарм"));

    // The same workbook again: every row found.
    TRegistryPricesLoader again = Loader();
    ASSERT_TRUE(again.Store(rows));
    // The five rows match the stored ones, so nothing is written or deleted. Loading one workbook
    // repeatedly keeps the ids.
    EXPECT_EQ(again.Added, 0);
    EXPECT_EQ(again.Deleted, 0);

    // A changed price is a new row; the old one goes.
    const int64_t oldId = Row(QStringLiteral("id"), QStringLiteral("Парацетамол"))[0].ToInt64();
    // The first row is the one whose id was just read. Only its price changes, from 25,50 to
    // 26,10.
    rows.First();
    rows.Edit();
    rows.FieldByName(QStringLiteral("Предельная цена руб_ без НДС"))->SetAsString(QStringLiteral("26,10"));
    rows.Post();
    TRegistryPricesLoader changed = Loader();
    ASSERT_TRUE(changed.Store(rows));
    EXPECT_EQ(changed.Added, 1);
    EXPECT_EQ(changed.Deleted, 1);
    // The price is part of what makes two rows the same, so the changed row is inserted and the
    // old one deleted, not updated. A reference to the old id would not follow.
    EXPECT_NE(Row(QStringLiteral("id"), QStringLiteral("Парацетамол"))[0].ToInt64(), oldId);
}

TEST_F(RegistryLoaderTest, TruncatedWorkbookDeletesNothing) {
    QTemporaryDir d;
    MakeWorkbook(d.path(), 12);
    TClientDataSet full;
    TRegistryPricesLoader first = Loader();
    first.ReadWorkbook(d.filePath(QStringLiteral("registry.xls")), full);
    ASSERT_TRUE(first.Store(full));
    ASSERT_EQ(Count(), 12);
    // Writes over the workbook in the same folder, this time with 12 - 8 = 4 rows, as a broken
    // download would leave it.
    MakeWorkbook(d.path(), 12, QStringLiteral("both"), 8);
    TClientDataSet few;
    TRegistryPricesLoader second = Loader();
    second.ReadWorkbook(d.filePath(QStringLiteral("registry.xls")), few);
    // Store still succeeds: the four rows are matched and only the deletion is left out. Without
    // that rule the other eight rows would be lost.
    ASSERT_TRUE(second.Store(few));
    EXPECT_TRUE(second.DeletionSkipped);
    EXPECT_EQ(second.Deleted, 0);
    EXPECT_EQ(Count(), 12);
    EXPECT_TRUE(second.Messages.contains(
        QStringLiteral("Файл реестра содержит подозрительно мало строк (4 из 12): старые строки не удалены")));
}

TEST_F(RegistryLoaderTest, FromTheSiteStub) {
    TRegistryPricesLoader l = Loader();
    // Run() takes the whole way: the page, the link in it, the archive, the workbook and the
    // store. The failing addresses below each break it at an early step.
    ASSERT_TRUE(l.Run());
    EXPECT_EQ(l.Added, 5);
    EXPECT_TRUE(l.FileName.startsWith(QStringLiteral("registry"))) << l.FileName.toStdString();
    EXPECT_EQ(l.Summary, QStringLiteral("Файл: ") + l.FileName + QStringLiteral("\rДобавлено: 5 строк\rУдалено строк: 0"));
    TRegistryPricesLoader again = Loader();
    ASSERT_TRUE(again.Run());
    EXPECT_TRUE(again.Summary.endsWith(QStringLiteral("\rДобавлено: 0 строк\rУдалено строк: 0")));

    struct Case {
        QString Site, Error;
    };
    const Case cases[] = {
        {Site("nofg"), QStringLiteral("Не найдена ссылка на файл FileGUID. Обратитесь в техподдержку или попробуйте "
                                      "закачать файл вручную")},
        {Site("noquote"), QStringLiteral("Не найдена закрывающая скобка в файле загрузки после FileGUID. Обратитесь в "
                                         "техподдержку или попробуйте закачать файл вручную")},
        {Site("missing"), QStringLiteral("Загрузка реестра цен с сайта: Не могу получить данные с http-сервера")},
        {QStringLiteral("http://registry.example.org"),
         QStringLiteral("Адрес сайта реестра цен должен начинаться с https://: http://registry.example.org")},
    };
    for (const Case& c : cases) {
        // The stub's own http address gets past the check of the scheme, as the cases before show,
        // but an http address of another host is refused.
        TRegistryPricesLoader bad(DB(), c.Site);
        bad.UseDialog = false;
        EXPECT_EQ(Message([&] { bad.Run(); }), c.Error);
    }
    // A link of ten megabytes on the page: the message shows 300 characters of it.
    TRegistryPricesLoader huge(DB(), Site("huge"));
    huge.UseDialog = false;
    const QString m = Message([&] { huge.Run(); });
    EXPECT_TRUE(m.startsWith(QStringLiteral("Не могу получить данные с ресурса ") + Site("huge") + "/GetLimPrice.ashx?FileGUID=ggg"))
        << m.left(300).toStdString();
    EXPECT_TRUE(m.endsWith(QStringLiteral(" байт)"))) << m.right(100).toStdString();
    // The start and the end of the message are checked above; the bound shows that the ten
    // megabytes between them were cut and did not reach the user.
    EXPECT_LT(m.size(), 2000);
    // The five rows of the first load are still there, so the failed runs deleted nothing.
    EXPECT_EQ(Count(), 5);
}

TEST_F(RegistryLoaderTest, ArchiveStaysInItsFolderAndIsCapped) {
    QTemporaryDir d;
    const QString zipName = d.filePath(QStringLiteral("evil.zip"));
    {
        int err = 0;
        zip_t* z = zip_open(QFile::encodeName(zipName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(z, nullptr);
        static const char data[] = "0123456789";
        // The final 0 leaves the buffer with the caller, and libzip reads it only in zip_close, so
        // data has to live until then.
        zip_source_t* s = zip_source_buffer(z, data, 10, 0);
        zip_file_add(z, "../../outside.xls", s, ZIP_FL_ENC_UTF_8);
        zip_close(z);
    }
    TRegistryPricesLoader l = Loader();
    const QString out = d.filePath(QStringLiteral("out"));
    EXPECT_EQ(Message([&] { l.Unpack(zipName, out); }), QStringLiteral("Недопустимое имя в архиве: ../../outside.xls"));
    // From the folder "out" the name climbs two levels, which is one level above d. That is where
    // the file would have landed.
    EXPECT_FALSE(QFile::exists(d.filePath(QStringLiteral("../outside.xls"))));
    // The limit is lowered below the size of the workbook, so an ordinary archive meets the
    // refusal and no huge file is needed. It is raised to 1 GiB again for the good case.
    l.MaxUnpackedSize = 1000;
    EXPECT_EQ(Message([&] { l.Unpack(dir->filePath(QStringLiteral("registry.zip")), out); }),
              QStringLiteral("Файл в архиве слишком велик: registry.xls"));
    l.MaxUnpackedSize = qint64(1) << 30;
    const QString name = l.Unpack(dir->filePath(QStringLiteral("registry.zip")), out);
    // The returned path must lie directly in the folder asked for, with no subfolder in between.
    EXPECT_EQ(QFileInfo(name).absolutePath(), QDir(out).absolutePath());
}

}  // namespace
