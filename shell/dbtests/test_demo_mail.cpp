// Справочники → Организации, "Скрипты" → "Отправить тестовое письмо" on the
// demo shop as the merchandiser: the script checks the mail settings, the
// window "Укажите параметры эл.почты" asks for all four parts, stores them in
// the local settings, and the letter with its two files reaches a local SMTP
// server (STARTTLS, login).
#include "core/Encoding.h"
#include "core/ErrorHandler.h"
#include "core/HttpClient.h"
#include "exchange/EmailSender.h"
#include "exchange/gui/CheckMailParamsForm.h"
#include "exchange/tests/mail_servers.h"
#include "settings/AppIniFile.h"
#include "shell/dbtests/DemoOrgsScripts.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

using DemoMailTest = DemoShopTest;

TEST_F(DemoMailTest, TestLetterAsksForTheMailSettingsAndArrives)
{
    testsrv::TestCA ca;
    ASSERT_TRUE(ca.Make());
    mailsrv::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start("starttls", &ca, "LOGIN"));
    SetHttpExtraCAFile(ca.ca());

    QTemporaryDir program;
    TOrvCashStartup s;
    QAction* item = StartWithOrgsScript(s, program, QStringLiteral("ОТПРАВИТЬ ТЕСТОВОЕ ПИСЬМО"));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(MailMainIni(), AppIniFile());

    // The window as the script opens it: all four panels, no phonebook to dial.
    bool seen = false;
    QStringList panels;
    bool rasEnabled = true;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* f = qobject_cast<TCheckMailParamsForm*>(QApplication::activeModalWidget());
        if (!f || seen) return;
        seen = true;
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Укажите параметры эл.почты"));
        for (QFrame* p : {f->PanelServer, f->PanelAddress, f->PanelLogin, f->PanelConnection})
            if (p->isVisible()) panels << p->objectName();
        rasEnabled = f->RadioRAS->isEnabled();
        EXPECT_TRUE(f->RadioLAN->isChecked());
        const QByteArray shot = qgetenv("ORV_MAIL_DIALOG_SHOT");
        if (!shot.isEmpty()) f->grab().save(QString::fromLocal8Bit(shot));
        f->EditServer->setText(QStringLiteral("127.0.0.1"));
        f->EditPort->setValue(smtp.Port());
        f->ComboConnectionType->setCurrentIndex(0);
        f->EditAddress->setText(QStringLiteral("apteka@orvcash.demo"));
        f->EditAddressName->setText(QStringLiteral("Аптека «Здоровье»"));
        f->EditUserName->setText(QStringLiteral("shop"));
        f->EditPassword->setText(QStringLiteral("Пароль 1"));
        f->BtnOK->click();
    });
    poll.start();
    QStringList alerts;
    SetHintHandler([&alerts](const QString& msg, const QString& header, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << header + ": " + msg;
        return nullptr;
    });
    item->trigger();
    ASSERT_TRUE(WaitForDemo([&] { return !alerts.isEmpty(); }, 20000)) << "no alert";
    poll.stop();
    SetHintHandler({});
    SetHttpExtraCAFile(QString());
    EXPECT_TRUE(seen);
    EXPECT_EQ(panels, (QStringList{"PanelServer", "PanelAddress", "PanelLogin", "PanelConnection"}));
    EXPECT_FALSE(rasEnabled);
    EXPECT_EQ(alerts.value(0), QStringLiteral("Почта: Письмо отправлено: apteka@orvcash.demo")) << alerts.join('\n').toStdString();

    // The keys as the window spells them, the password enciphered.
    TAppIniFile* ini = AppIniFile();
    EXPECT_EQ(ini->ReadString("internet", "smtpserver", ""), "127.0.0.1");
    EXPECT_EQ(ini->ReadInteger("internet", "SMTPPORT", 0), smtp.Port());
    EXPECT_EQ(ini->ReadString("internet", "MyMailAddress", ""), "apteka@orvcash.demo");
    EXPECT_EQ(ini->SMTPUserName(), "shop");
    EXPECT_EQ(ini->SMTPPassword(), QStringLiteral("Пароль 1"));
    EXPECT_NE(ini->ReadString("internet", "smtpPassword", ""), QStringLiteral("Пароль 1"));

    // The letter, whole.
    ASSERT_EQ(smtp.Messages().size(), 1);
    const QJsonObject m = smtp.Parsed(), meta = smtp.Meta();
    EXPECT_TRUE(meta["tls"].toBool());
    EXPECT_EQ(meta["login"].toString(), "shop");
    EXPECT_EQ(m["subject"].toString(), QStringLiteral("Тестовое письмо"));
    EXPECT_EQ(m["from"].toString(), QStringLiteral("Аптека «Здоровье» <apteka@orvcash.demo>"));
    const QJsonArray parts = m["parts"].toArray();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[1].toObject()["name"].toString(), QStringLiteral("Сведения об организации.txt"));
    // TStringList.SaveToFile writes the ANSI code page, as the scripts expect.
    EXPECT_TRUE(DecodeCodePage(QByteArray::fromBase64(parts[1].toObject()["data"].toString().toLatin1()), TCodePage::cp1251)
                    .startsWith(QStringLiteral("Тестовое письмо программы, организация ")));
    EXPECT_EQ(parts[2].toObject()["name"].toString(), "org.csv");

    // The second run finds the settings complete: no window, another letter.
    seen = false;
    poll.start();
    alerts.clear();
    SetHttpExtraCAFile(ca.ca());
    SetHintHandler([&alerts](const QString& msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << msg;
        return nullptr;
    });
    item->trigger();
    ASSERT_TRUE(WaitForDemo([&] { return !alerts.isEmpty(); }, 20000));
    poll.stop();
    SetHintHandler({});
    SetHttpExtraCAFile(QString());
    EXPECT_FALSE(seen);
    EXPECT_EQ(smtp.Messages().size(), 2);
}
