// The e-mail sender against a local aiosmtpd: message structure read back by
// Python's email package, the connection kinds and logins, the settings it
// reads, and the failures it reports.
#include "exchange/EmailSender.h"

#include "core/DialUp.h"
#include "core/ErrorHandler.h"
#include "core/HttpClient.h"
#include "core/IniFile.h"
#include "exchange/tests/mail_servers.h"
#include "settings/SettingsCatalog.h"
#include "core/tests/TestEvents.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {
using mailsrv::errorOf;

// Decodes a UTF-8 literal, so Cyrillic test text is compared as characters and not as raw bytes.
QString utf8(const char* s) { return QString::fromUtf8(s); }

// One certificate authority serves the whole suite, while each test gets its own temporary folder.
// A test starts a mailsrv::SmtpServer, aims a sender at it with point(), sends, and then reads
// back what the server stored: Messages() for the count, Meta() for the session and envelope,
// Parsed() for the decoded message.
class EmailSender : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ca = new testsrv::TestCA;
        ASSERT_TRUE(ca->Make());
    }
    static void TearDownTestSuite()
    {
        delete ca;
        ca = nullptr;
    }
    // Servers started with ca present certificates signed by it, so the sender accepts them only
    // while this file is registered. A server signed by another authority is therefore refused.
    void SetUp() override { SetHttpExtraCAFile(ca->ca()); }
    void TearDown() override
    {
        // Both settings are process-wide and outlive a test. The main ini in particular points at
        // a TMemIniFile local to the test body, which is already gone here, so the pointer must
        // not reach the next test.
        SetHttpExtraCAFile(QString());
        SetMailMainIni(nullptr);
    }
    // A file in the test's folder.
    QString file(const QString& name, const QByteArray& data)
    {
        // Returns the full path. The QFile closes as it goes out of scope, so the data is on disk
        // before the caller attaches the file.
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return f.fileName();
    }
    // Aims the sender at a local server. In these tests type 0 is the ordinary connection (plain
    // or STARTTLS), 1 is TLS from the start and 2 is a login without encryption. Without login the
    // user name and password stay empty and no AUTH takes place. The password holds Cyrillic and a
    // space, so its encoding is exercised too.
    void point(TEmailSender& s, const mailsrv::SmtpServer& srv, int type, bool login)
    {
        s.SMTPHOST = QStringLiteral("127.0.0.1");
        s.SMTPPort = srv.Port();
        s.SMTPConnectionType = type;
        s.SMTPAddress = QStringLiteral("shop@example.ru");
        s.SMTPAddressName = utf8("Аптека №1");
        s.SMTPUserName = login ? QStringLiteral("shop") : QString();
        s.SMTPPassword = login ? utf8("Пароль 1") : QString();
        s.Timeout = kTestEventWaitMs;
    }
    static testsrv::TestCA* ca;
    QTemporaryDir dir;
};
testsrv::TestCA* EmailSender::ca = nullptr;

TEST_F(EmailSender, MessagesArriveWholeOverEachKindOfConnection)
{
    // The explicit length is needed because the first byte is zero: 3 escaped bytes plus the 7
    // characters of " binary" make 10. Without it the array would end up empty.
    const QByteArray report = "отчёт;1\r\n", bin("\x00\x01\xff binary", 10);
    const QString a = file(utf8("Отчёт за март.csv"), report), b = file("data.bin", bin);
    // Too long for one encoded word of a header (75 characters at most), so the subject has to be
    // split and must come back joined without lost or doubled characters.
    const QString longSubject = utf8("Накладная № 17 от 01.03.2026 для аптеки \"Здоровье\" — проверка длинной темы письма");
    // mode and mechs configure the server, type and login the sender; tls and mech are what the
    // server should report afterwards. A null mech means that no login took place. The last row
    // offers two mechanisms and expects CRAM-MD5 to be preferred to LOGIN.
    struct Case {
        const char* mode;
        int type;
        bool login;
        const char* mechs;
        bool tls;
        const char* mech;
    } const cases[] = {
        {"plain", 0, false, "LOGIN", false, nullptr},
        {"starttls", 0, true, "LOGIN", true, "LOGIN"},      // the login goes only after STARTTLS
        {"tls", 1, true, "CRAM-MD5,LOGIN", true, "CRAM-MD5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        mailsrv::SmtpServer srv;
        // The comparison with QLatin1String compares text; two const char pointers would compare
        // addresses. The plain server gets no certificate authority.
        ASSERT_TRUE(srv.Start(c.mode, c.mode == QLatin1String("plain") ? nullptr : ca, c.mechs));
        TEmailSender s;
        point(s, srv, c.type, c.login);
        // One string holds a recipient with a display name and a bare one. The envelope must get
        // two addresses, while the To header keeps the name.
        s.Address = utf8("Иван Петров <ivan@example.ru>, boss@example.ru");
        s.Subject = longSubject;
        s.Body = utf8("Добрый день!\nВо вложении отчёт.");
        // Attachments come from two places: the list, where a path may stand in quotes and a blank
        // entry is skipped, and AttachFile, which follows the list. With the body that makes 1 + 1
        // + 1 = 3 parts, in this order.
        s.AttachFileList()->Add(QStringLiteral("'") + a + QStringLiteral("'"));
        s.AttachFileList()->Add(QStringLiteral("   "));
        s.AttachFile = b;
        s.SendMail();
        // SendMail() opened the connection itself here, so it also closes it. A connection opened
        // by Connect() stays, as the next test shows.
        EXPECT_FALSE(s.Connected());
        ASSERT_EQ(srv.Messages().size(), 1);
        const QJsonObject m = srv.Parsed(), meta = srv.Meta();
        EXPECT_EQ(meta["tls"].toBool(), c.tls);
        EXPECT_EQ(meta["mech"].toString(), c.mech ? QString::fromLatin1(c.mech) : QString());
        EXPECT_EQ(meta["login"].isNull(), !c.login);
        // The envelope sender is the bare address; the display name appears only in the From and
        // Reply-To headers.
        EXPECT_EQ(meta["from"].toString(), "shop@example.ru");
        EXPECT_EQ(meta["rcpt"].toArray().size(), 2);
        EXPECT_EQ(m["content_type"].toString(), "multipart/mixed");
        EXPECT_EQ(m["subject"].toString(), longSubject);
        EXPECT_EQ(m["from"].toString(), utf8("Аптека №1 <shop@example.ru>"));
        EXPECT_EQ(m["reply_to"].toString(), utf8("Аптека №1 <shop@example.ru>"));
        EXPECT_EQ(m["to"].toString(), utf8("Иван Петров <ivan@example.ru>, boss@example.ru"));
        const QJsonArray parts = m["parts"].toArray();
        ASSERT_EQ(parts.size(), 3);
        EXPECT_EQ(parts[0].toObject()["text"].toString(), utf8("Добрый день!\nВо вложении отчёт."));
        EXPECT_EQ(parts[1].toObject()["name"].toString(), utf8("Отчёт за март.csv"));
        // Attachment bytes travel as base64 inside the JSON answer. Decoding them allows an exact
        // comparison, including the CR LF of the report and the zero byte of the binary file.
        EXPECT_EQ(QByteArray::fromBase64(parts[1].toObject()["data"].toString().toLatin1()), report);
        EXPECT_EQ(parts[2].toObject()["name"].toString(), "data.bin");
        EXPECT_EQ(QByteArray::fromBase64(parts[2].toObject()["data"].toString().toLatin1()), bin);
    }
}

TEST_F(EmailSender, PlainTextAndOneConnectionForSeveralSends)
{
    mailsrv::SmtpServer srv;
    ASSERT_TRUE(srv.Start("starttls", ca));
    TEmailSender s;
    point(s, srv, 0, true);
    s.Address = QStringLiteral("a@example.ru");
    s.Subject = QStringLiteral("Plain");
    s.Body = utf8("Только текст");
    // A connection opened explicitly is kept over the three sends until Disconnect().
    s.Connect();
    EXPECT_TRUE(s.Connected());
    s.SendMail();
    // A reused sender builds its parts anew: one attachment, not two.
    s.AttachFile = file("one.txt", "1");
    s.SendMail();
    s.SendMail();
    EXPECT_TRUE(s.Connected());
    s.Disconnect();
    EXPECT_FALSE(s.Connected());
    ASSERT_EQ(srv.Messages().size(), 3);
    const QJsonObject first = srv.Parsed(0);
    // Without attachments the message is a single text part, not a multipart with one member.
    EXPECT_EQ(first["content_type"].toString(), "text/plain");
    EXPECT_EQ(first["charset"].toString(), "utf-8");
    EXPECT_EQ(first["body"].toString(), utf8("Только текст"));
    // The third message has the body and one file, 2 parts. Parts left over from the second send
    // would make it 3.
    EXPECT_EQ(srv.Parsed(2)["parts"].toArray().size(), 2);
    // The same peer for the first and the last message shows that no reconnect happened between
    // them.
    EXPECT_EQ(srv.Meta(0)["peer"], srv.Meta(2)["peer"]);
}

TEST_F(EmailSender, FailuresRaiseWithTheServersAnswer)
{
    // One server works normally, one accepts the connection but does not answer, and one has a
    // certificate from an authority the sender does not know.
    mailsrv::SmtpServer good, silent, untrusted;
    ASSERT_TRUE(good.Start("starttls", ca));
    ASSERT_TRUE(silent.Start("silent", nullptr));
    // This authority is not passed to SetHttpExtraCAFile(), which is what makes the third server
    // untrusted.
    testsrv::TestCA other;
    ASSERT_TRUE(other.Make());
    ASSERT_TRUE(untrusted.Start("tls", &other));
    // A port of 127.0.0.1 that nothing listens on (held, so nothing starts to).
    const TReservedLoopbackPort refusing;
    const int closed = refusing.Port();
    // setup runs after the common address and subject are set, so each case changes only what it
    // breaks. contains is a fragment the error must hold: the server's reply code, the host, the
    // file name or the sender's own wording.
    struct Case {
        const char* what;
        std::function<void(TEmailSender&)> setup;
        const char* contains;
    } const cases[] = {
        {"refused login", [&](TEmailSender& s) { point(s, good, 0, true), s.SMTPPassword = "wrong"; }, "535"},
        {"refused recipient", [&](TEmailSender& s) { point(s, good, 0, true), s.Address = "refused@example.ru"; }, "550"},
        {"wrong port", [&](TEmailSender& s) { point(s, good, 0, false), s.SMTPPort = closed; }, "127.0.0.1"},
        // The only short time-out: the server that keeps silent on purpose.
        {"silent server", [&](TEmailSender& s) { point(s, silent, 0, false), s.Timeout = 2000; }, "не ответил вовремя"},
        {"untrusted certificate", [&](TEmailSender& s) { point(s, untrusted, 1, true); }, "127.0.0.1"},
        {"missing attachment", [&](TEmailSender& s) { point(s, good, 0, true), s.AttachFile = dir.filePath("нет.txt"); },
         "нет.txt"},
        {"no recipient", [&](TEmailSender& s) { point(s, good, 0, true), s.Address = " "; }, "получателя"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TEmailSender s;
        s.Address = QStringLiteral("a@example.ru");
        s.Subject = QStringLiteral("x");
        c.setup(s);
        QElapsedTimer t;
        t.start();
        // errorOf() gives the text of the exception, and an empty text when nothing was raised, so
        // a send that succeeds by mistake fails the next check.
        const QString error = errorOf([&] { s.SendMail(); });
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.contains))) << error.toStdString();
        // Error texts may be shown or logged, so the password set by point() must not appear in
        // them.
        EXPECT_FALSE(error.contains(utf8("Пароль 1")));
        EXPECT_FALSE(s.Connected());
        // The silent server ends at its time-out, not at the transport's own
        // (two minutes), which the ceiling tells apart.
        EXPECT_LT(t.elapsed(), kTestEventWaitMs);
    }
    // A failure on an open connection closes it.
    TEmailSender s;
    point(s, good, 0, true);
    // Opened explicitly, this connection would survive a successful send; the refused recipient
    // must still close it, so that a later send starts from a fresh session.
    s.Connect();
    s.Address = QStringLiteral("refused@example.ru");
    EXPECT_FALSE(errorOf([&] { s.SendMail(); }).isEmpty());
    EXPECT_FALSE(s.Connected());
    // Even the cases that got as far as a login or a recipient left no message behind.
    EXPECT_TRUE(good.Messages().isEmpty());
    EXPECT_TRUE(untrusted.Messages().isEmpty());
}

// The login never goes in the clear by chance: against a server without
// STARTTLS the ordinary connection refuses before AUTH; only the explicit
// choice "Без шифрования" sends it, and warns once.
TEST_F(EmailSender, LoginGoesInTheClearOnlyWhenTheSettingsSaySo)
{
    // The handler below captures this list by reference, so it has to be removed before the test
    // returns.
    QStringList warnings;
    SetHintHandler([&](const QString& msg, const QString&, int, const QString&, TMsgDlgType) {
        warnings << msg;
        return nullptr;
    });
    mailsrv::SmtpServer srv;
    // The server offers AUTH LOGIN without encryption, so the refusal has to come from the sender
    // and not from a missing mechanism.
    ASSERT_TRUE(srv.Start("plain", nullptr, "LOGIN"));
    TEmailSender s;
    point(s, srv, 0, true);
    s.Address = QStringLiteral("a@example.ru");
    s.Subject = QStringLiteral("x");
    const QString error = errorOf([&] { s.SendMail(); });
    EXPECT_TRUE(error.contains(QStringLiteral("STARTTLS"))) << error.toStdString();
    // The message names both the cause, no STARTTLS, and the setting that would allow the login
    // anyway.
    EXPECT_TRUE(error.contains(utf8("Без шифрования")));
    EXPECT_TRUE(srv.Messages().isEmpty());
    EXPECT_TRUE(warnings.isEmpty());

    // The same sender object continues with type 2. Two sends then deliver two messages but give
    // one warning.
    s.SMTPConnectionType = 2;
    s.SendMail();
    s.SendMail();
    ASSERT_EQ(srv.Messages().size(), 2);
    EXPECT_FALSE(srv.Meta()["tls"].toBool());
    EXPECT_EQ(srv.Meta()["login"].toString(), "shop");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(utf8("без шифрования")));
    SetHintHandler({});
}

TEST_F(EmailSender, SettingsComeFromTheSectionInternet)
{
    TMemIniFile ini;
    ini.WriteString("internet", "smtpserver", "mail.example.ru");
    ini.WriteString("internet", "smtpport", "587");
    ini.WriteString("internet", "smtpconnectiontype", "1");
    ini.WriteString("internet", "MyMailAddress", "shop@example.ru");
    ini.WriteString("internet", "MyMailAddressName", utf8("Аптека"));
    ini.WriteString("internet", "smtpUserName", "shop");
    // The password is written through the settings catalogue and not with WriteString(), because
    // its stored form differs from the text. The ReadString() check below confirms that the ini
    // does not hold it readably.
    WriteSettingValue(ini, *FindSetting(TSettingStore::Local, "SMTPPassword"), Variant(utf8("секрет")));
    ini.WriteString("internet", "SMTPConnectRAS", "1");
    ini.WriteString("internet", "smtprasconnectionname", "Old");
    TEmailSender s;
    // SetIni() copies the settings into the sender's fields at once; later changes to the ini are
    // seen only after another call.
    s.SetIni(&ini);
    EXPECT_EQ(s.SMTPHOST, "mail.example.ru");
    EXPECT_EQ(s.SMTPPort, 587);
    EXPECT_EQ(s.SMTPConnectionType, 1);
    EXPECT_EQ(s.SMTPAddress, "shop@example.ru");
    EXPECT_EQ(s.SMTPAddressName, utf8("Аптека"));
    EXPECT_EQ(s.SMTPUserName, "shop");
    EXPECT_EQ(s.SMTPPassword, utf8("секрет"));
    EXPECT_FALSE(ini.ReadString("internet", "SMTPPassword", "").contains(utf8("секрет")));
    EXPECT_TRUE(s.RASNeedConnect);
    EXPECT_EQ(s.RasConnectionName, "Old");  // the older key when the window's is missing
    ini.WriteString("internet", "SMTPCONNECTNAME", "Modem");
    // Called again to pick up the new key. With both keys present SMTPCONNECTNAME wins over
    // smtprasconnectionname.
    s.SetIni(&ini);
    EXPECT_EQ(s.RasConnectionName, "Modem");
    // Defaults of an empty store; IniSetMain takes the main store.
    TMemIniFile empty;
    SetMailMainIni(&empty);
    // Values from the former store must not linger: the port goes from 587 back to 25, the type
    // from 1 to 0, and the host becomes empty.
    s.IniSetMain();
    EXPECT_EQ(s.Ini(), &empty);
    EXPECT_EQ(s.SMTPPort, 25);
    EXPECT_EQ(s.SMTPConnectionType, 0);
    EXPECT_TRUE(s.SMTPHOST.isEmpty());
    // A mailing over dial-up on a system without it: the dial fails, the
    // mail is not sent.
    s.RASNeedConnect = true;
    EXPECT_EQ(errorOf([&] { s.RASConnect(); }),
              utf8("Не настроено ни одно из соединений, которыми можно воспользоваться. Нужно настроить вход в интернет"));
}

TEST_F(EmailSender, SendMailTextSplitsTheAttachmentList)
{
    mailsrv::SmtpServer srv;
    ASSERT_TRUE(srv.Start("plain", nullptr));
    // SendMailText() takes no server arguments and reads the connection from the main ini. No user
    // name is stored, so the mail goes without a login, which the plain server needs.
    TMemIniFile ini;
    ini.WriteString("internet", "smtpserver", "127.0.0.1");
    ini.WriteString("internet", "smtpport", QString::number(srv.Port()));
    ini.WriteString("internet", "MyMailAddress", "shop@example.ru");
    SetMailMainIni(&ini);
    const QString a = file("a.txt", "A"), b = file("b c.pdf", "%PDF");
    // Semicolons separate the paths and quotes around one are removed: a.txt;'b c.pdf' gives two
    // files, 3 parts with the body. The space inside the second name must not split it.
    SendMailText("x@example.ru", utf8("Тема"), "Body", a + ";'" + b + "'");
    const QJsonArray parts = srv.Parsed()["parts"].toArray();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[1].toObject()["name"].toString(), "a.txt");
    EXPECT_EQ(parts[2].toObject()["name"].toString(), "b c.pdf");
    EXPECT_EQ(srv.Parsed()["subject"].toString(), utf8("Тема"));
    // A missing file is named before any connection.
    EXPECT_TRUE(errorOf([&] { SendMailText("x@example.ru", "S", "B", dir.filePath("none.txt")); }).contains("none.txt"));
    EXPECT_EQ(srv.Messages().size(), 1);
}

TEST_F(EmailSender, CheckMailParamsAsksUntilCompleteOrCancelled)
{
    TMemIniFile ini;
    int shown = 0;
    QList<int> parts;
    bool accept = false;
    // Stands in for the settings window. False means cancelled; true means the answers were saved,
    // after which CheckMailParams() tests them again.
    SetEditMailParamsHandler([&](TCustomIniFile* i, int p) {
        ++shown;
        parts << p;
        if (!accept) return false;
        i->WriteString("internet", "smtpserver", "mail.example.ru");
        i->WriteString("internet", "SMTPPORT", shown == 1 ? "0" : "25");  // the first answer is still incomplete
        i->WriteString("internet", "MyMailAddress", "shop@example.ru");
        return true;
    });
    EXPECT_TRUE(CheckMailParams(&ini, 4));  // nothing of the login is required
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(CheckMailParams(&ini, 1));  // port 0: the window; cancel
    EXPECT_EQ(shown, 1);
    accept = true;
    // Reset so that the handler's shown == 1 marks the first window of this run. It saves port 0,
    // which is still incomplete, the second saves 25, and the loop ends after 2 windows.
    shown = 0;
    EXPECT_TRUE(CheckMailParams(&ini, 15));
    EXPECT_EQ(shown, 2);
    // The window gets the caller's parts value unchanged.
    EXPECT_EQ(parts.last(), 15);
    // The handler refers to locals of this test. With it removed, an incomplete store yields false
    // instead of asking again.
    SetEditMailParamsHandler({});
    TMemIniFile fresh;
    EXPECT_FALSE(CheckMailParams(&fresh, 2));
}

TEST_F(EmailSender, TheTestServerAnswersAnIndependentClient)
{
    // swaks, a client nobody here wrote, logs in with CRAM-MD5 after STARTTLS.
    if (!QFile::exists("/usr/bin/swaks")) GTEST_SKIP() << "swaks is not installed";
    mailsrv::SmtpServer srv;
    ASSERT_TRUE(srv.Start("starttls", ca, "CRAM-MD5"));
    TTestProcess p;
    p.start("/usr/bin/swaks", {"--server", "127.0.0.1", "--port", QString::number(srv.Port()), "--tls", "--tls-verify",
                               "--tls-ca-path", ca->ca(), "--auth", "CRAM-MD5", "--auth-user", "shop", "--auth-password",
                               utf8("Пароль 1"), "--from", "swaks@example.ru", "--to", "x@example.ru", "--header",
                               "Subject: swaks"});
    ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
    // Exit code 0 also covers the certificate check and the login, since swaks was told to verify
    // the server against the test authority.
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    ASSERT_EQ(srv.Messages().size(), 1);
    EXPECT_EQ(srv.Meta()["mech"].toString(), "CRAM-MD5");
    EXPECT_EQ(srv.Parsed()["subject"].toString(), "swaks");
}

}  // namespace
