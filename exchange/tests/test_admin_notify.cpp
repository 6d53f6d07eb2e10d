// The messengers and the administrators' notifier against an HTTPS stub of
// the bot interfaces and a local aiosmtpd.
#include "exchange/AdminNotify.h"

#include "core/AnsiCodec.h"
#include "core/HttpClient.h"
#include "core/LogFile.h"
#include "core/tests/startup_fixture.h"
#include "exchange/EmailSender.h"
#include "exchange/tests/mail_servers.h"
#include "settings/AppIniFile.h"

#include <gtest/gtest.h>

namespace {
using mailsrv::errorOf;

QString u(const char* s) { return QString::fromUtf8(s); }

// Both bot hosts point at one stub and the notifier's settings live in a fresh ini file, so a test
// controls every channel through ini. Hints are collected in alerts as "header: message" instead
// of being shown.
class AdminNotify : public AppFolderTest {
protected:
    void SetUp() override
    {
        // The base class goes first because root() is needed for the ini file below.
        AppFolderTest::SetUp();
        ASSERT_TRUE(ca.Make());
        ASSERT_TRUE(bots.Start(ca));
        // The stub's certificate is signed by the test's own authority; without this the HTTPS
        // requests would fail, which MessengerFailures uses on purpose.
        SetHttpExtraCAFile(ca.ca());
        ini = std::make_unique<TAppIniFile>(root() + "orvcash.ini");
        SetAppIniFile(ini.get());
        SetMailMainIni(ini.get());
        ini->SetProperty("TelegramBotHost", Variant(bots.Host()));
        ini->SetProperty("AgentBotHost", Variant(bots.Host()));
        SetHintHandler([this](const QString& msg, const QString& header, int, const QString&, TMsgDlgType) -> QObject* {
            alerts << header + ": " + msg;
            return nullptr;
        });
    }
    void TearDown() override
    {
        // The settings hold bare pointers to ini, which is destroyed after TearDown, so they are
        // taken back first.
        SetMailMainIni(nullptr);
        SetAppIniFile(nullptr);
        SetHttpExtraCAFile(QString());
        AppFolderTest::TearDown();
    }
    // Reads the whole log each time, so lines of earlier steps in the same test are still in it.
    QString log() const
    {
        QFile f(GetLogFilesDir() + "SendMessageToAdminsOnErrors.log");
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    testsrv::TestCA ca;
    mailsrv::BotStub bots;
    std::unique_ptr<TAppIniFile> ini;
    QStringList alerts;
};

TEST_F(AdminNotify, MessengersSendTheTextEncodedAndReturnTheReply)
{
    // Each special character would show a missing escape: a raw "&" would end the text after
    // "Ошибка ", "#" would cut off the rest as a fragment, and "+" would arrive as a space,
    // turning "y+z" into "y z".
    const QString text = u("Ошибка & сбой #1 100% ?x=y+z");
    for (int engine : {0, 1, 2}) {
        const QString reply = SendMessageToTelegram(text, "123:TOKEN", "-100500", engine);
        EXPECT_TRUE(reply.contains("\"ok\": true")) << reply.toStdString();
    }
    const QString icq = SendMessageToICQ(text, "icqtoken", "chat@x");
    // The stub echoes the text it decoded, so finding it here shows that the Cyrillic letters
    // survived the way there and back.
    EXPECT_TRUE(icq.contains(u("Ошибка"))) << icq.toStdString();
    SendMessageToMailRuAgent("agent", "icqtoken", "chat@x");
    const QList<QJsonObject> r = bots.Requests();
    // Three Telegram engines, one ICQ message and one agent message, recorded in the order of the
    // calls.
    ASSERT_EQ(r.size(), 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i]["path"].toString(), "/bot123:TOKEN/sendMessage");
        const QJsonObject q = r[i]["query"].toObject();
        EXPECT_EQ(q["text"].toArray()[0].toString(), text);
        EXPECT_EQ(q["chat_id"].toArray()[0].toString(), "-100500");
        // Exactly two parameters: an unescaped "&" in the text would have added a third.
        EXPECT_EQ(q.size(), 2);
        const QJsonObject h = r[i]["headers"].toObject();
        EXPECT_EQ(h["content-type"].toString(), "application/json; charset=UTF-8");
        EXPECT_EQ(h["cache-control"].toString(), "no-cache");
        EXPECT_EQ(h["accept-language"].toString(), "ru");
    }
    // The double slash is part of the expected path.
    EXPECT_EQ(r[3]["path"].toString(), "/bot/v1//messages/sendText");
    const QJsonObject q = r[3]["query"].toObject();
    EXPECT_EQ(q["text"].toArray()[0].toString(), text);  // not cut at "&" or "#"
    EXPECT_EQ(q["token"].toArray()[0].toString(), "icqtoken");
    EXPECT_EQ(q["chatId"].toArray()[0].toString(), "chat@x");
    EXPECT_EQ(r[4]["query"].toObject()["text"].toArray()[0].toString(), "agent");
}

TEST_F(AdminNotify, MessengerFailures)
{
    // An error reply of the bot interface is returned as its text.
    EXPECT_TRUE(SendMessageToTelegram("x", "bad", "1").contains("Unauthorized"));
    // The values just outside 0 to 2 are refused before anything is sent, which the request count
    // at the end confirms.
    for (int engine : {3, -1})
        EXPECT_EQ(errorOf([&] { SendMessageToTelegram("x", "t", "1", engine); }), u("Неверно указан EngineType"));
    // A certificate nobody trusts: engines 0 and 2 raise (without the token),
    // engine 1 answers its text.
    SetHttpExtraCAFile(QString());
    // The handshake fails, so the stub never sees these requests. The token is part of the URL,
    // and an error text that quotes the URL would give it away.
    for (int engine : {0, 2}) {
        const QString e = errorOf([&] { SendMessageToTelegram("x", "SECRET:TOKEN", "1", engine); });
        EXPECT_FALSE(e.isEmpty());
        EXPECT_FALSE(e.contains("SECRET:TOKEN")) << e.toStdString();
    }
    EXPECT_EQ(SendMessageToTelegram("x", "SECRET:TOKEN", "1", 1), u("Не могу выполнить запрос"));
    EXPECT_FALSE(errorOf([&] { SendMessageToICQ("x", "SECRET", "1"); }).contains("SECRET"));
    // Only the first call, the one with the "bad" token, reached the stub.
    EXPECT_TRUE(bots.Requests().size() == 1);
}

// The steps build on each other: settings, stored mails and the log carry over, so the expected
// counts are running totals and the order of the steps matters.
TEST_F(AdminNotify, NotifierTriesEachChannelAndReportsTheFailuresTogether)
{
    mailsrv::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start("plain", nullptr));
    ini->WriteString("internet", "smtpserver", "127.0.0.1");
    ini->WriteString("internet", "smtpport", QString::number(smtp.Port()));
    ini->WriteString("internet", "MyMailAddress", "shop@example.ru");
    ini->SetTelegramFrom("123:TOKEN");
    ini->SetTelegramTo("42");
    ini->SetMailAdminsAddress("admin@example.ru");

    // All channels off: only the message is logged.
    SendMessageToAdminsOnErrors(u("Тест"), true);
    EXPECT_TRUE(log().contains(u("Сообщение: Тест")));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(bots.Requests().isEmpty());

    // Telegram and e-mail on: both arrive.
    ini->SetTelegramToAdminsOnErrors(true);
    ini->SetEMailSenderToAdminsOnErrors(true);
    SendMessageToAdminsOnErrors(u("Тест"), true);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    // Still one request in all, since the step with the channels off sent none.
    ASSERT_EQ(bots.Requests().size(), 1);
    EXPECT_EQ(bots.Requests()[0]["query"].toObject()["text"].toArray()[0].toString(), u("Тест"));
    ASSERT_EQ(smtp.Messages().size(), 1);
    EXPECT_EQ(smtp.Parsed()["subject"].toString(), u("Ошибка"));
    EXPECT_EQ(smtp.Parsed()["body"].toString(), u("Тест"));
    EXPECT_EQ(smtp.Meta()["rcpt"].toArray()[0].toString(), "admin@example.ru");

    // No chat: Telegram fails, the mail still goes; the mail processor is
    // not connected; the errors are joined by "; ".
    ini->SetTelegramTo(QString());
    ini->SetMPToAdminsOnErrors(true);
    SendMessageToAdminsOnErrors(u("Второй"), true);
    EXPECT_EQ(smtp.Messages().size(), 2);
    // The failures stand in the order Telegram, then MailProcessor; the mail that went out leaves
    // no entry between them.
    const QString want = u("Send to Telegram: Для отправки сообщений администраторам через Telegram необходимо в "
                           "настройках программы указать ID получателя; Send to MailProcessor: Ошибка, сервер "
                           "MailProcessor не подключен");
    // Two channels failed, but the user gets a single hint with both texts.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], u("Ошибка при отправке сообщения администраторам: ") + want);
    EXPECT_TRUE(log().contains(u("Ошибка при отправлении: ") + want));

    // Without hints the errors are still logged; a failing mail server and
    // no addresses report their own texts.
    alerts.clear();
    ini->SetMPToAdminsOnErrors(false);
    // Nothing is expected to listen on port 1, so the connection is refused and the error names
    // the address and port.
    ini->WriteString("internet", "smtpport", "1");
    SendMessageToAdminsOnErrors(u("Третий"), false);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(log().contains(u("Ошибка при отправлении: Send to Telegram: ")));
    EXPECT_TRUE(log().contains(u("; Send to Mail: Ошибка SMTP 127.0.0.1:1")));
    // Telegram still has no recipient here, so the hint holds several errors and the text is only
    // searched for.
    ini->SetMailAdminsAddress(QString());
    SendMessageToAdminsOnErrors(u("Четвёртый"), true);
    EXPECT_TRUE(alerts.join('\n').contains(
        u("Send to Mail: Для отправки сообщений администраторам по почте необходимо в настройках программы указать адреса администраторов")));
    // Covers all the steps above, including the one that did send through Telegram.
    EXPECT_FALSE(log().contains("123:TOKEN"));
}

}  // namespace
