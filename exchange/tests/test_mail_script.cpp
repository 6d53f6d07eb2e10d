// A script mails a letter the way the demo's test letter does: the settings
// checked (the window's handler fills them), the own address read from a
// TEmailSender, two files attached by SendMail, one with blanks and Cyrillic
// in its name.
#include "core/HttpClient.h"
#include "core/IniFile.h"
#include "exchange/EmailSender.h"
#include "exchange/MailScriptModule.h"
#include "exchange/tests/mail_servers.h"
#include "settings/SettingsCatalog.h"
#include "scripting/tests/CoreModuleTestUtil.h"

#include <gtest/gtest.h>

namespace {

QString runMailScript(const QString& text)
{
    RegisterMailScriptModule();
    TfsScript s;
    AddCoreScriptModules(&s);
    s.AddRTTI();
    QString out;
    s.OnWrite = [&](const QString& t) { out += t; };
    s.Lines = text.split(u'\n');
    if (!s.Compile()) return QStringLiteral("COMPILE ") + s.ErrorMsg + QStringLiteral(" at ") + s.ErrorPos;
    s.Execute();
    if (!s.ErrorMsg.isEmpty()) return out + QStringLiteral("RUN ") + s.ErrorMsg;
    return out;
}

}  // namespace

TEST(MailScript, TestLetterArrivesWithBothFiles)
{
    testsrv::TestCA ca;
    ASSERT_TRUE(ca.Make());
    mailsrv::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start("starttls", &ca, "LOGIN"));
    SetHttpExtraCAFile(ca.ca());
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("Сведения об организации.txt")), b = dir.filePath("org.csv");
    for (const auto& [name, data] : {std::pair{a, QByteArray("Тестовое письмо")}, std::pair{b, QByteArray("ID;x\n1;y\n")}}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    TMemIniFile ini;
    SetMailMainIni(&ini);
    int shown = 0;
    SetEditMailParamsHandler([&](TCustomIniFile* i, int parts) {
        ++shown;
        EXPECT_EQ(parts, 15);
        i->WriteString("internet", "smtpserver", "127.0.0.1");
        i->WriteInteger("internet", "SMTPPORT", smtp.Port());
        i->WriteString("internet", "MyMailAddress", "apteka@orvcash.demo");
        i->WriteString("internet", "smtpUserName", "shop");
        i->WriteString("internet", "smtpPassword", EncipherStoredSecret(QStringLiteral("Пароль 1")));
        return true;
    });
    const QString script = QStringLiteral(
                               "var s: TEmailSender; addr: string;\n"
                               "begin\n"
                               "  if not CheckMailParams(15) then exit;\n"
                               "  s := TEmailSender.Create;\n"
                               "  s.IniSetMain;\n"
                               "  addr := s.SMTPAddress;\n"
                               "  s.Free;\n"
                               "  SendMail(addr, 'Тестовое письмо', 'Проверка отправки почты.', '%1;''%2''');\n"
                               "  Write('sent ' + addr);\n"
                               "end.")
                               .arg(a, b);
    EXPECT_EQ(runMailScript(script), "sent apteka@orvcash.demo");
    EXPECT_EQ(shown, 1);
    SetEditMailParamsHandler({});
    SetMailMainIni(nullptr);
    SetHttpExtraCAFile(QString());
    ASSERT_EQ(smtp.Messages().size(), 1);
    EXPECT_EQ(smtp.Meta()["login"].toString(), "shop");
    const QJsonObject m = smtp.Parsed();
    EXPECT_EQ(m["subject"].toString(), QStringLiteral("Тестовое письмо"));
    const QJsonArray parts = m["parts"].toArray();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].toObject()["text"].toString(), QStringLiteral("Проверка отправки почты."));
    EXPECT_EQ(parts[1].toObject()["name"].toString(), QStringLiteral("Сведения об организации.txt"));
    EXPECT_EQ(QByteArray::fromBase64(parts[1].toObject()["data"].toString().toLatin1()), QByteArray("Тестовое письмо"));
    EXPECT_EQ(parts[2].toObject()["name"].toString(), "org.csv");
}
