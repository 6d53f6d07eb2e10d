// No password, token or key in a log: the one recogniser of command lines,
// URLs and texts, and every writer of logs through it.
#include "core/CommandLine.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/SecretMask.h"
#include "startup_fixture.h"

#include <QFile>

namespace {
QString readText(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}  // namespace

TEST(SecretMask, CommandLinesUrlsAndTextsLoseTheirSecrets)
{
    const struct {
        const char* Text;
        const char* Masked;
    } cases[] = {
        // Programs a script starts, as "common" logged them.
        {"FileExecuteWait: /bin/true -user SYSDBA -password s3cr3t", "FileExecuteWait: /bin/true -user SYSDBA -password ***"},
        {"gbak -b -user SYSDBA -pas s3cr3t srv:/db/shop.fdb x.fbk", "gbak -b -user SYSDBA -pas *** srv:/db/shop.fdb x.fbk"},
        {"orvcash -U admin -P s1 /PASSWORD=s2 \"-password =s 3\" -SRV host",
         "orvcash -U admin -P *** /PASSWORD=*** \"-password =***\" -SRV host"},
        {"tool --password=\"a b\" --api-key 'x y' -client_secret:z9 -v", "tool --password=*** --api-key *** -client_secret:*** -v"},
        {"sh -c \"isql-fb -user SYSDBA -password s3cr3t db\"", "sh -c \"isql-fb -user SYSDBA -password *** db\""},
        {"curl -u admin:s3cr3t -H \"Authorization: Bearer abc.def\" https://me:pw@host/x?a=1&access_token=abc&b=2",
         "curl -u admin:*** -H \"Authorization: Bearer ***\" https://me:***@host/x?a=1&access_token=***&b=2"},
        // URLs, pairs, JSON, XML, SQL and headers in any text.
        {"Отправка: https://api.telegram.org/bot123456:AAE-xyz_1/sendMessage",
         "Отправка: https://api.telegram.org/bot***/sendMessage"},
        {"ISC_PASSWORD=masterkey isql-fb; FirebirdPassword = 'x y'", "ISC_PASSWORD=*** isql-fb; FirebirdPassword = ***"},
        {"{\"client_id\":\"id1\",\"client_secret\":\"s\\\"3\",\"Token\":12,\"user\":\"u\"}",
         "{\"client_id\":\"id1\",\"client_secret\":\"***\",\"Token\":\"***\",\"user\":\"u\"}"},
        {"<auth><login>u</login><password type=\"x\">p</password></auth>", "<auth><login>u</login><password type=\"x\">***</password></auth>"},
        {"ALTER USER UCLGTZT PASSWORD 'br''indle';", "ALTER USER UCLGTZT PASSWORD '***';"},
        {"Authorization: abc123", "Authorization: ***"},
        // Nothing secret: left as it is.
        {"cp /proc/cpuinfo /tmp/x && ls -la /usr", "cp /proc/cpuinfo /tmp/x && ls -la /usr"},
        {"isql-fb -user SYSDBA -role READER srv:db", "isql-fb -user SYSDBA -role READER srv:db"},
        {"keyboard=ru monkey=1 passage=5", "keyboard=ru monkey=1 passage=5"},
        {"Сохранение документа: накладная 12 от 01.02.2026", "Сохранение документа: накладная 12 от 01.02.2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskSecrets(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Masked)) << c.Text;
    // Arguments as a program gets them: a value of its own is masked whole.
    EXPECT_EQ(MaskSecretArguments({"isql-fb", "-user", "SYSDBA", "-pa", "a b", "-u", "me:pw", "sh -c 'x -P y'"}),
              (QStringList{"isql-fb", "-user", "SYSDBA", "-pa", "***", "-u", "me:***", "sh -c 'x -P ***'"}));
}

using SecretMaskTest = AppFolderTest;

// Each writer of logs: a line of "common" (the scripts' program starters), a
// line a log assembles in pieces (the switch in one, its value in the next),
// the start log and an error report.
TEST_F(SecretMaskTest, NoWriterLetsASecretThrough)
{
    const QString secret = QStringLiteral("s3cr3t-Пароль");
    SaveToLog(QString(), QStringLiteral("FileExecuteWait: /bin/true -user SYSDBA -password ") + secret);
    TLogFile pieces(QStringLiteral("pieces"));
    pieces.CreateStr(QStringLiteral("isql-fb -user SYSDBA"));
    pieces.AddToStr(QStringLiteral("-password"));
    EXPECT_FALSE(pieces.CloseStr(secret).contains(secret));
    WriteStartLog({QStringLiteral("/opt/app/orvcash"), QStringLiteral("-U"), QStringLiteral("admin"), QStringLiteral("-PASS"), secret});
    const QString report = SaveStackReport(Exception(QStringLiteral("Не удалось запустить: gbak -user SYSDBA -password ") + secret),
                                           {QStringLiteral("frame 1")});
    ASSERT_FALSE(report.isEmpty());
    const QString logs = GetLogFilesDir();
    for (const QString& file : {logs + QStringLiteral("common.log"), logs + QStringLiteral("pieces.log"),
                                logs + QStringLiteral("StartExit.log"), report}) {
        const QString text = readText(file);
        EXPECT_TRUE(text.contains(QStringLiteral("***"))) << file.toStdString() << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(secret)) << file.toStdString() << ": " << text.toStdString();
    }
}
