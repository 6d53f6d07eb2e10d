// The picker's path of the batch-choice query through a peer's HTTP server
// (a Python http.server stub), with the fall-back to the local query.
#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "goods/CardsQuery.h"
#include "goods/CardsQueryClient.h"
#include "goods/dbtests/GoodsTestApp.h"
#include "settings/AppIniFile.h"
#include "core/tests/TestEvents.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class CardsClientTest : public GoodsDemoTest {

protected:
    void SetUp() override
    {
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            GTEST_SKIP() << "python3 not available";
        dataFile = dir.filePath(QStringLiteral("dataset.b64"));
        logFile = dir.filePath(QStringLiteral("log.txt"));
        ASSERT_TRUE(peer.Start(python, {(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/goods/dbtests/data/stub_peer.py")),
                                        dataFile, logFile}));
        const int port = ReadPortLine(peer);
        ASSERT_GT(port, 0) << peer.readAllStandardError().constData();
        ini = std::make_unique<TAppIniFile>(dir.filePath(QStringLiteral("local.ini")));
        ini->SetHTTPClientActive(true);
        ini->SetHTTPClientHost(QStringLiteral("127.0.0.1"));
        ini->SetHTTPClientPort(QString::number(port));
        // Long enough for a busy machine; the silent peer holds its answer
        // until the client gives up, so the timeout costs no more than this.
        ini->SetHTTPClientTimeout(5);
    }
    TCardsQueryOutcome Call(const QString& mode, TClientDataSet& cds, QStringList& alerts, int type = ctBarcode)
    {
        TCardsQueryCall c;
        c.Request.FilterCode = mode;
        c.Request.FilterType = type;
        c.CDS = &cds;
        c.LocalIni = ini.get();
        c.Model = DB();
        c.Settings = &settings;
        c.OnAlert = [&](const QString& msg, const QString& title, int sec) {
            alerts << title + QStringLiteral(" | ") + msg;
            EXPECT_EQ(sec, 10);
        };
        return GetCardsQueryClient(c);
    }
    QStringList Log()
    {
        QFile f(logFile);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString python, dataFile, logFile;
    TTestProcess peer;
    std::unique_ptr<TAppIniFile> ini;
    TCardsQuerySettings settings;
};
}  // namespace

TEST_F(CardsClientTest, ServerRowsAndEachFailureKind)
{
    // The packet the peer sends: our own rows of a local query.
    TClientDataSet local;
    GetCardsQueryLocal(&local, QStringLiteral("0101001"), ctCodeGoods, nullptr, 0, false, 0, 0, DB(), &settings);
    ASSERT_EQ(local.RecordCount(), 2);
    QFile f(dataFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(CDSToBase64(&local).toLatin1());
    f.close();

    TClientDataSet cds;
    QStringList alerts;
    EXPECT_EQ(Call(QStringLiteral("ok"), cds, alerts), cqRemote);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(cds.RecordCount(), 2);
    EXPECT_EQ(cds.FieldCount(), local.FieldCount());
    // The body's members in their order, every value a string; the packet
    // read by Python's base64 and xml.etree.
    const QStringList log = Log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], QStringLiteral("BODY {\"FilterCode\":\"ok\",\"FilterType\":\"2\",\"CurrStorage\":\"0\","
                                     "\"BalancesType\":\"0\",\"CanFreeChoise\":\"0\",\"ORDER\":\"0\",\"ResultType\":\"DATASET\"}"));
    EXPECT_EQ(log[1], QStringLiteral("PACKET fields=%1 rows=2 first=THQUANTITY").arg(local.FieldCount()));

    // Failures: an alert "Запрос серверу", then the local query (which finds
    // nothing for these codes).
    const struct {
        const char* mode;
        const char* alert;
    } cases[] = {
        {"fail", "Запрос серверу | Ошибка запроса к серверу: ERROR: нет базы"},
        {"nodata", "Запрос серверу | Ошибка запроса к серверу: в ответе нет набора данных"},
        {"damaged", "Запрос серверу | Неверный текст Base64 пакета данных"},
        {"notjson", "Запрос серверу | Ошибка: JSON ответа не распознан: <html>busy</html>"},
        {"status500", "Запрос серверу | Ошибка: 500: Internal Server Error"},
        {"silent", "Запрос серверу | Нет подключения к серверу"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        alerts.clear();
        EXPECT_EQ(Call(QString::fromLatin1(c.mode), cds, alerts), cqLocal);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0], QString::fromUtf8(c.alert));
        EXPECT_EQ(cds.RecordCount(), 0);
    }

    // Without direct access the rows stay as they were.
    TClientDataSet kept;
    kept.LoadFromDataSet(local);
    ini->SetHTTPClientCanUseDirectAccess(false);
    alerts.clear();
    EXPECT_EQ(Call(QStringLiteral("fail"), kept, alerts), cqKept);
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(kept.RecordCount(), 2);
}

TEST_F(CardsClientTest, NoServerFallsBackToTheLocalQuery)
{
    peer.EndGroup();
    TClientDataSet cds;
    QStringList alerts;
    EXPECT_EQ(Call(QStringLiteral("0101001"), cds, alerts, ctCodeGoods), cqLocal);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Запрос серверу | "))) << alerts[0].toStdString();
    EXPECT_EQ(cds.RecordCount(), 2);
    // A local failure is shown; a cut attachment is passed over.
    ini->SetHTTPClientActive(false);
    alerts.clear();
    EXPECT_EQ(Call(QStringLiteral("1"), cds, alerts, 99), cqFailed);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Ошибка запроса данных | Неизвестный тип FilterType (99)")});
    EXPECT_TRUE(IsCutAttachmentError(QStringLiteral("connection shutdown\nKilled by database administrator.")));
    EXPECT_FALSE(IsCutAttachmentError(QStringLiteral("connection shutdown")));
}
