// Файл → Обновить программу on the demo shop, with a stand-in program file
// in a temporary program folder, against nginx on 127.0.0.1 serving a 7z
// archive made by 7z and signed by openssl: an unsigned archive is refused
// and nothing changes; the signed one is asked about, downloaded with the
// wait window, stored in the database catalogue and put in place of the
// program (the old file kept under its backup name); the next start of a
// second workstation takes the new file from the catalogue.
#include "core/ErrorHandler.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/MessageForms.h"
#include "core/gui/WaitForm.h"
#include "core/tests/nginx_server.h"
#include "datamodule/FileCatalog.h"
#include "db/demo/DemoData.h"
#include "shell/ProgramFiles.h"
#include "shell/dbtests/DemoProgram.h"
#include "cmake/orv_test_paths.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace {
using namespace demotest;

class MenuUpdateTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
};

bool run(const QString& program, const QStringList& args, const QString& folder = QString())
{
    return testsrv::RunTool(program, args, folder);
}
}  // namespace

TEST_F(MenuUpdateTest, UpdateFromTheSiteThroughTheMenu)
{
    TDemoProgramRun app;
    ASSERT_TRUE(app.Start(Database()->Path()));
    if (TDBFiles(DB()).DBFileExists(QStringLiteral("exe\\orvcash")))
        TDBFiles(DB()).DBFileDelete(QStringLiteral("exe\\orvcash"));
    testsrv::OwnLocalTempDir temp;
    QTemporaryDir work;
    const QString progDir = work.path() + QStringLiteral("/prog/"), build = work.path() + QStringLiteral("/build/"),
                  www = work.path() + QStringLiteral("/www/download/orvanta2/");
    for (const QString& d : {progDir, build, www})
        QDir().mkpath(d);
    // The stand-in program file, two days old.
    const QString program = progDir + QStringLiteral("orvcash");
    testsrv::WriteBytes(program, "stand-in program, version 1");
    testsrv::SetFileAge(program, QDateTime::currentDateTime().addDays(-2));
    const QString running = AppFileName();
    SetAppFileName(program);

    // The maker's key, the new program and its archive.
    const QString priv = work.path() + QStringLiteral("/key.pem"), pub = work.path() + QStringLiteral("/pub.pem");
    ASSERT_TRUE(run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                                                QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048"), QStringLiteral("-out"), priv}));
    ASSERT_TRUE(run(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), priv, QStringLiteral("-pubout"), QStringLiteral("-out"), pub}));
    auto sign = [&](const QString& file) {
        return run(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), priv,
                                               QStringLiteral("-out"), file + QStringLiteral(".sig"), file});
    };
    QByteArray body("stand-in program, version 2\n");
    while (body.size() < 3 * 1048576)
        body += body;  // large enough for the slowed server to show its wait window
    testsrv::WriteBytes(build + QStringLiteral("orvcash"), body);
    // The program signed for its name and version by the shop's command.
    ASSERT_TRUE(run(QStringLiteral("sh"), {QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripts/sign-program-file.sh"), priv,
                                           build + QStringLiteral("orvcash"), QStringLiteral("0.2.0")}));
    const QString archive = www + QStringLiteral("orvcash_7z.7z");
    ASSERT_TRUE(run(QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-mx=0"), archive,
                                           QStringLiteral("orvcash"), QStringLiteral("orvcash.ver"), QStringLiteral("orvcash.ver.sig")},
                    build));
    testsrv::WriteBytes(archive + QStringLiteral(".sig"), "unsigned");
    testsrv::Nginx nginx(work.path() + QStringLiteral("/www"), QStringLiteral("1m"));
    ASSERT_TRUE(nginx.Ok()) << "nginx-light is a test package";
    AppIniFile()->WriteString(QStringLiteral("update"), QStringLiteral("BaseURL"), nginx.Url(QStringLiteral("/download/orvanta2/")));
    AppIniFile()->WriteString(QStringLiteral("update"), QStringLiteral("ProgramFilesPublicKey"), pub);

    QAction* action = app.Main->Action(QStringLiteral("ActionUpdate"));
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isVisible());
    EXPECT_TRUE(action->isEnabled());  // ADMIN

    QStringList errors;
    SetHintHandler([&errors](const QString& msg, const QString&, int, const QString&, TMsgDlgType type) -> QObject* {
        if (type == mtError)
            errors << msg;
        return nullptr;
    });
    QString asked;
    auto answerYes = [&] {
        OnModal<TConfirmForm1>([&](TConfirmForm1* c) {
            asked = c->LabelText->text();
            Shot(c, QStringLiteral("update_question.png"));
            c->BtnOk->click();
        });
    };

    // The archive's signature does not match: refused, nothing changes.
    answerYes();
    app.Main->ExecuteAction(QStringLiteral("ActionUpdate"));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Обнаружен архив с обновлением от "))) << asked.toStdString();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("Подпись архива обновления неверна, обновление отменено"))) << errors[0].toStdString();
    EXPECT_EQ(testsrv::ReadBytes(program), QByteArray("stand-in program, version 1"));
    EXPECT_FALSE(TDBFiles(DB()).DBFileExists(QStringLiteral("exe\\orvcash")));
    EXPECT_TRUE(app.Main->isVisible() || !app.Main->ConfirmExit);

    // Signed: the question, the download with its wait window, the message.
    ASSERT_TRUE(sign(archive));
    asked.clear();
    errors.clear();
    answerYes();
    bool waitSeen = false;
    QTimer waitShot;
    waitShot.setInterval(200);
    QObject::connect(&waitShot, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::allWidgets())
            if (qobject_cast<TWaitForm*>(w) && w->isVisible() && !waitSeen)
                for (QLabel* label : w->findChildren<QLabel*>())
                    if (label->isVisible() && label->text().startsWith(QStringLiteral("URL: "))) {
                        // The download's window once it shows the address, time left and speed.
                        waitSeen = true;
                        Shot(w, QStringLiteral("update_download.png"));
                        break;
                    }
    });
    waitShot.start();
    QString told;
    auto* closer = new QTimer;
    closer->setInterval(20);
    QObject::connect(closer, &QTimer::timeout, [&told, closer] {
        if (auto* m = qobject_cast<TMessageForm*>(QApplication::activeModalWidget())) {
            told = m->Labmess->text();
            closer->stop();
            closer->deleteLater();
            m->accept();
        }
    });
    closer->start();
    app.Main->ExecuteAction(QStringLiteral("ActionUpdate"));
    waitShot.stop();
    InstallDesktopAlerts();  // the program's alerts again
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("Скачать и обновить?")));
    EXPECT_TRUE(waitSeen);
    EXPECT_EQ(told, QStringLiteral("Файл программы обновлен, перезагрузите программу после того, как она завершит работу."));
    EXPECT_EQ(testsrv::ReadBytes(program), body);
    const QStringList backups = QDir(progDir).entryList({QStringLiteral("orvcash??_??_????_??_??_??")}, QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(testsrv::ReadBytes(progDir + backups[0]), QByteArray("stand-in program, version 1"));
    EXPECT_TRUE(TDBFiles(DB()).DBFileExists(QStringLiteral("exe\\orvcash")));
    EXPECT_TRUE(TDBFiles(DB()).DBFileExists(QStringLiteral("exe\\orvcash.ver")));
    EXPECT_TRUE(TDBFiles(DB()).DBFileExists(QStringLiteral("exe\\orvcash.ver.sig")));
    EXPECT_FALSE(app.Main->isVisible());  // the program ends

    // The next start of a second workstation takes the file from the catalogue.
    const QString second = work.path() + QStringLiteral("/second/");
    QDir().mkpath(second);
    testsrv::WriteBytes(second + QStringLiteral("orvcash"), "stand-in program, version 1");
    testsrv::SetFileAge(second + QStringLiteral("orvcash"), QDateTime::currentDateTime().addDays(-2));
    TDBProgramFilesSource source(DB());
    TProgramFilesCheck check;
    check.Source = &source;
    check.CatalogueFolder = QStringLiteral("exe\\");
    check.PublicKeyPem = ProgramFilesPublicKey();
    check.TargetFolder = second;
    const TProgramFilesResult r = UpdateProgramFilesFromDB(check);
    EXPECT_EQ(r.Replaced, QStringList{QStringLiteral("orvcash")});
    EXPECT_EQ(testsrv::ReadBytes(second + QStringLiteral("orvcash")), body);

    TDBFiles(DB()).DBFileDelete(QStringLiteral("exe\\orvcash"));
    TDBFiles(DB()).DBFileDelete(QStringLiteral("exe\\orvcash.ver"));
    TDBFiles(DB()).DBFileDelete(QStringLiteral("exe\\orvcash.ver.sig"));
    AppIniFile()->DeleteKey(QStringLiteral("update"), QStringLiteral("BaseURL"));
    AppIniFile()->DeleteKey(QStringLiteral("update"), QStringLiteral("ProgramFilesPublicKey"));
    SetAppFileName(running);
    app.Stop();
}
