// Справочники → Организации, "Скрипты" → "Зеркало папки на FTP" on the demo
// shop against a local, throttled FTP server: the wait window shows the file
// line with its speed, its stop button leaves the temporary file on the
// server, the second run resumes it and the result alert counts the files.
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/gui/WaitForm.h"
#include "db/FbClient.h"
#include "exchange/FtpThread.h"
#include "exchange/tests/ftp_test_server.h"
#include "shell/dbtests/DemoOrgsScripts.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

using DemoFtpMirrorTest = DemoShopTest;

namespace {

// Points the stored script at the test server.
void AimScript(TFbDatabase* db, const QString& port)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL("select filedata from db_files where filename = 'scripts\\demo\\ftp_mirror.pas'");
    q.ExecQuery();
    QString text = QString::fromUtf8(q.FieldByName("filedata").ToBytes());
    q.Close();
    text.replace("Port := '2121'", "Port := '" + port + "'")
        .replace("User := 'orv'", "User := 'user'")
        .replace("Pass := 'orv'", "Pass := 'secret'");
    q.SetSQL("update db_files set filedata = :d, filesize = :s where filename = 'scripts\\demo\\ftp_mirror.pas'");
    q.SetParamByName("d", Variant::FromBytes(text.toUtf8()));
    q.SetParamByName("s", Variant(int64_t(text.toUtf8().size())));
    q.ExecQuery();
    q.Close();
    tr.Commit();
}

QByteArray Sha(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

TEST_F(DemoFtpMirrorTest, WaitWindowStopAndResume)
{
    QTemporaryDir remote;
    ftptest::Server srv;
    // Large enough that the socket buffers take only its first part at once.
    ASSERT_TRUE(srv.Run(remote.path(), 4000000));
    AimScript(DB(), srv.PortText());
    const QString local = GetTempDir() + "orv_ftp_mirror";
    QDir(local).removeRecursively();
    QDir().mkpath(local);
    {
        QFile f(local + "/big.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray b(30000000, Qt::Uninitialized);
        for (int i = 0; i < b.size(); ++i) b[i] = char(i * 31 % 253);
        f.write(b);
        QFile s(local + "/остатки.txt");
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write("остатки");
    }

    QTemporaryDir program;
    TOrvCashStartup s;
    QAction* item = StartWithOrgsScript(s, program, QStringLiteral("ЗЕРКАЛО ПАПКИ НА FTP"));
    ASSERT_NE(item, nullptr);
    QStringList alerts;
    SetHintHandler([&alerts](const QString& msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << msg;
        return nullptr;
    });

    // First run: stopped from the wait window once the speed shows.
    QString first, line;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* f = qobject_cast<TWaitForm*>(w);
            if (!f || !f->isVisible()) continue;
            if (!f->LabAdvancedText->text().endsWith("/c)")) continue;
            first = f->LabText->text();
            line = f->LabAdvancedText->text();
            demotest::Shot(f, "ftp_mirror_wait.png");
            const QByteArray shot = qgetenv("ORV_FTP_WAIT_SHOT");
            if (!shot.isEmpty()) f->grab().save(QString::fromLocal8Bit(shot));
            poll.stop();
            f->BtnStop->click();
            return;
        }
    });
    poll.start();
    item->trigger();
    ASSERT_TRUE(WaitForDemo([] { return znFTPGetCount() == 0; }, 30000));
    poll.stop();
    EXPECT_EQ(first, "Идет запись данных на FTP: 127.0.0.1");
    EXPECT_TRUE(line.startsWith(local + "/big.bin (")) << line.toStdString();
    EXPECT_TRUE(alerts.contains("Операция записи на FTP остановлена пользователем")) << alerts.join('\n').toStdString();
    const QStringList temps = QDir(remote.path() + "/mirror").entryList({"*.ZNFTPTMP"}, QDir::Files);
    ASSERT_EQ(temps.size(), 1);
    EXPECT_TRUE(temps.first().startsWith("_ZNFTPTEMP_big.bin_30000000_"));
    const qint64 part = QFileInfo(remote.path() + "/mirror/" + temps.first()).size();
    EXPECT_GT(part, 0);
    EXPECT_LT(part, 30000000);

    // Second run: the upload resumes where it stopped.
    alerts.clear();
    srv.ClearCommands();
    item->trigger();
    ASSERT_TRUE(WaitForDemo([] { return znFTPGetCount() == 0; }, 30000));
    ASSERT_TRUE(WaitForDemo([&] { return !alerts.isEmpty(); }, 5000));
    SetHintHandler({});
    EXPECT_TRUE(alerts.contains("Процедура записи на FTP завершена. Скопировано файлов: 2")) << alerts.join('\n').toStdString();
    bool appended = false;
    for (const QString& c : srv.Commands()) appended |= c.startsWith("APPE");
    EXPECT_TRUE(appended);
    EXPECT_EQ(QDir(remote.path() + "/mirror").entryList({"*.ZNFTPTMP"}, QDir::Files), QStringList());
    EXPECT_EQ(Sha(remote.path() + "/mirror/big.bin"), Sha(local + "/big.bin"));
    EXPECT_EQ(Sha(remote.path() + "/mirror/остатки.txt"), Sha(local + "/остатки.txt"));
    QDir(local).removeRecursively();
}
