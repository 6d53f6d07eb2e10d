// The mark search of the True API client against the stand-in: the filter,
// the pages keyed by the last SGTIN and emission date, the stops, and the
// dBase table that python3-dbfread reads back.
#include "GisMTApiTestBase.h"
#include "core/ClientDataSet.h"
#include "core/Dbf.h"
#include "core/FileUtils.h"
#include "core/tests/LogGrowth.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Compares the written JSON as text, so the order of the members is checked along with their
// values. Members that were not set are left out, as the filter with groups alone shows.
TEST(GisMTSearchFilter, MembersInTheServicesOrder)
{
    TGisMTSearchFilter f;
    f.GoodsGroups = {"milk"};
    EXPECT_EQ(JsonWrite(GisMTSearchFilterJson(f)), R"({"productGroups":["milk"]})");
    f.MinDateEmission = EncodeDate(2026, 1, 2);
    // These flags have three states: 0 writes false, 1 writes true, and -1 leaves the member out,
    // which is why HaveChildren does not appear in the expected text.
    f.IsAggregated = 0;
    f.IsStatusExtNull = 1;
    f.HaveChildren = -1;
    f.Gtins = {"0460\"1"};
    f.CisStatus = {"INTRODUCED", "EMITTED"};
    f.TNVed = QStringLiteral("0401");
    // ManufacturerInns and PartyNumber are set, but the expected text has no member for either of
    // them.
    f.ManufacturerInns = {"1"};
    f.PartyNumber = QStringLiteral("p");
    EXPECT_EQ(JsonWrite(GisMTSearchFilterJson(f)),
              R"({"emissionDatePeriod":{"from":"2026-01-02T00:00:00.000Z"},"gtins":["0460\"1"],"tnVed":"0401",)"
              R"("isAggregated":false,"isStatusExtNull":true,"productGroups":["milk"],)"
              R"("states":[{"status":"INTRODUCED"},{"status":"EMITTED"}]})");
    f.MaxDateEmission = EncodeDate(2026, 2, 3);
    // The last day is included whole: the period starts at midnight of the first date and ends in
    // the last millisecond of the second.
    EXPECT_EQ(GisMTSearchFilterJson(f)["emissionDatePeriod"]["to"], "2026-02-03T23:59:59.999Z");
}

class GisMTSearchTest : public GisMTApiTest {
protected:
    // The smallest filter the search accepts here: an organisation and one group of goods. Tests
    // change the returned copy.
    TGisMTSearchFilter Filter() const
    {
        TGisMTSearchFilter f;
        f.ID_ORG = kOrg;
        f.GoodsGroups = {"milk"};
        return f;
    }
};

TEST_F(GisMTSearchTest, ThreePagesGiveEveryMark)
{
    TClientDataSet ds;
    QString stop;
    client->GetCisInfoMulti(Filter(), nullptr, &ds, stop);
    EXPECT_EQ(stop, QString());
    // The pages hold 100, 100 and 37 marks. An empty stop text means that the search came to its
    // natural end.
    EXPECT_EQ(ds.RecordCount(), 237);
    const TJson asked = stub.Stats()["search"];
    ASSERT_EQ(asked.size(), 3u);
    // The first request has no key. Each later one carries the SGTIN and the emission date of the
    // last mark received: serials start at S00000, so after 100 marks the key is S00099 and after
    // 200 it is S00199.
    EXPECT_FALSE(asked[0]["pagination"].contains("sgtin"));
    EXPECT_EQ(asked[1]["pagination"]["sgtin"], "010460000000000121S00099");
    EXPECT_EQ(asked[1]["pagination"]["lastEmissionDate"], "2024-01-01T00:00:00.000Z");
    EXPECT_EQ(asked[2]["pagination"]["sgtin"], "010460000000000121S00199");
    EXPECT_EQ(asked[2]["pagination"]["lastEmissionDate"], "2024-01-02T00:00:00.000Z");
    ds.Last();
    EXPECT_EQ(ds.FieldByName("CIS")->AsString(), QStringLiteral("010460000000000121S00236"));
    EXPECT_EQ(ds.FieldByName("OWNER_NAME")->AsString(), QString());
    EXPECT_EQ(ds.FieldByName("STATUS_NAME")->AsString(),
              TGisMTUtils::GetName(TGisMTUtils::CisStatuses(), "INTRODUCED", false));
}

TEST_F(GisMTSearchTest, PagesThatBringNothingNewStopTheSearch)
{
    TClientDataSet ds;
    QString stop;
    // Pages are counted from zero: page 0 brings 100 marks, page 1 is empty and ends the search.
    // The rows already read stay, and the reason is in the stop text, not in an exception.
    ASSERT_TRUE(stub.Configure({{"search_empty_at", 1}}));
    client->GetCisInfoMulti(Filter(), nullptr, &ds, stop);
    EXPECT_EQ(stop, QStringLiteral("Сервер вернул пустую страницу, поиск остановлен"));
    EXPECT_EQ(ds.RecordCount(), 100);
    ASSERT_TRUE(stub.Configure({{"search_empty_at", -1}, {"search_stuck", true}}));
    client->GetCisInfoMulti(Filter(), nullptr, &ds, stop);
    EXPECT_EQ(stop, QStringLiteral("Сервер вернул пустую страницу, поиск остановлен"));
    EXPECT_EQ(ds.RecordCount(), 200);  // the repeated page is read once more, then no further
    // The count covers both searches, two requests each: a full page and an empty one, then a page
    // and its repeat.
    EXPECT_EQ(stub.Stats()["search"].size(), 4u);
    TGisMTSearchFilter none = Filter();
    none.GoodsGroups.clear();
    try {
        client->GetCisInfoMulti(none, nullptr, &ds, stop);
        FAIL();
    } catch (const EGISMT& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Ошибка (TGisMTUtils.GetCisInfoMulti): Не указаны коды групп"));
    }
}

TEST_F(GisMTSearchTest, ADbfTargetIsADBase7FileInTheTemporaryFolder)
{
    // 37 marks fit on one page.
    ASSERT_TRUE(stub.Configure({{"search_total", 37}}));
    TDbf dbf;
    QString stop;
    client->GetCisInfoMulti(Filter(), nullptr, &dbf, stop);
    const QString name = dbf.FileName();
    EXPECT_TRUE(QFileInfo(name).fileName().startsWith(QStringLiteral("DEDORAZ"))) << name.toStdString();
    // Both sides pass through QFileInfo, so differences in how the folder is written, such as a
    // trailing separator, do not matter.
    EXPECT_EQ(QFileInfo(name).absolutePath(), QFileInfo(QDir(GetTempFolder()).filePath("x")).absolutePath());
    EXPECT_EQ(dbf.RecordCount(), 37);
    client->GetCisInfoMulti(Filter(), nullptr, &dbf, stop);
    EXPECT_EQ(dbf.FileName(), name);  // the same component keeps its file
    // Closed before the file is opened by other means, here by QFile and then by Python.
    dbf.Close();
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The low three bits of the first byte of a DBF hold the version; 4 marks level 7.
    EXPECT_EQ(uint8_t(f.read(1)[0]) & 0x07, 4);  // dBase 7
    f.close();
    // Read back by python3-dbfread; where it refuses level 7, a level-4 copy of the same rows.
    QString file = name;
    // Prints the row count and two columns of the last row, number 36 counted from zero. The
    // strict setting makes a character that is not valid in cp1251 an error instead of a silent
    // replacement.
    const QString reader = QStringLiteral(
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp1251', char_decode_errors='strict')\n"
        "rows = list(t)\n"
        "print(len(rows), rows[36]['CIS'], rows[36]['STATUS'])\n");
    TTestProcess p;
    p.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", {"-c", reader, file});
    ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
    // A non-zero exit code is taken as a refusal of level 7. If the reader fails for another
    // reason, the second run fails too and the comparison of its output reports it.
    if (p.exitCode() != 0) {
        // The level-4 names are cut to ten characters: the columns read back.
        TClientDataSet rows;
        rows.FieldDefs.Add(QStringLiteral("CIS"), ftString, 50);
        rows.FieldDefs.Add(QStringLiteral("STATUS"), ftString, 50);
        rows.CreateDataSet();
        // The table was closed above and has to be opened again before its rows can be copied.
        dbf.Open();
        for (dbf.First(); !dbf.Eof(); dbf.Next())
            rows.AppendRecord({dbf.FieldByName("CIS")->AsVariant(), dbf.FieldByName("STATUS")->AsVariant()});
        TDbf copy;
        file = QDir(GetTempFolder()).filePath(QStringLiteral("gismt_search_level4.dbf"));
        copy.CopyFrom(&rows, file, true, 4);
        copy.Close();
        p.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", {"-c", reader, file});
        ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
        QFile::remove(file);
    }
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // The same line is expected from either run: 37 rows, and S00036 as the last serial because
    // counting starts at zero.
    EXPECT_EQ(out, QStringLiteral("37 010460000000000121S00036 INTRODUCED")) << out.toStdString()
                                                                                << p.readAllStandardError().toStdString();
    QFile::remove(name);
}

// A search answered with an error of ten megabytes: the message shows 300
// characters of it with its size, and the logs grow by less than 64 KB.
TEST_F(GisMTSearchTest, AnErrorOfTenMegabytesIsCut)
{
    ASSERT_TRUE(stub.Configure({{"search_huge", true}}));
    // Measured before the search, so that the check at the end sees the growth caused by this call
    // and not what earlier tests logged.
    const qint64 before = LogFolderBytes();
    TClientDataSet ds;
    QString stop, message;
    try {
        client->GetCisInfoMulti(Filter(), nullptr, &ds, stop);
    } catch (const std::exception& e) {
        // If nothing is thrown the message stays empty, and the check of its beginning fails.
        message = GisMTErrorText(e);
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("Ошибка (TGisMTUtils.GetCisInfoMulti): Сервер вернул ошибку: \r\nSSS")))
        << message.left(200).toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(" … (всего 10485760 байт)"))) << message.right(100).toStdString();
    EXPECT_LT(message.size(), 2000);
    EXPECT_LT(LogFolderBytes() - before, 65536);
}

}  // namespace
