/*
 * Sends short texts to people through the web interfaces of two messenger bots and by e-mail. The
 * two bot functions build an address from the host setting, the bot's token, the chat and the
 * encoded text, and hand it to one shared GET, which yields the server's reply or an error text
 * with the token masked. The administrators' notice logs the message, tries the channels switched
 * on in the local settings one after another, gathers their failures in one list and reports that
 * list at the end.
 */
#include "exchange/AdminNotify.h"

#include "core/Encoding.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/HttpClient.h"
#include "core/LogFile.h"
#include "exchange/EmailSender.h"
#include "settings/AppIniFile.h"

#include <QBuffer>
#include <QUrl>

namespace {

const QString kAdminNotifyLog = QStringLiteral("SendMessageToAdminsOnErrors");

// Looks the host up by its property name among the local settings. Without settings, without such
// a definition or with a blank value it falls back to the service's public host. The scheme is put
// in front here, so the setting must hold the host without one.
QString botHost(bool telegram)
{
    const char* prop = telegram ? "TelegramBotHost" : "AgentBotHost";
    const TSettingDef* d = FindSetting(TSettingStore::Local, QString::fromLatin1(prop));
    TAppIniFile* ini = AppIniFile();
    QString h = ini && d ? SettingAsStr(ReadSettingValue(*ini, *d)) : QString();
    if (h.trimmed().isEmpty()) h = telegram ? QStringLiteral("api.telegram.org") : QStringLiteral("api.icq.net");
    return QStringLiteral("https://") + h.trimmed();
}

// The text as one query value: every reserved character encoded (the
// common URLString keeps "&", "#" and "+", which would cut or change it).
QString queryValue(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A failure's text without the bot's token.
QString withoutToken(QString text, const QString& token)
{
    // The check matters: replacing an empty text would put the stars between all characters of the
    // message.
    if (!token.isEmpty()) text.replace(token, QStringLiteral("***"));
    return text;
}

// One GET with the bot interface's headers. Returns False on a transport
// failure (Error then says why, without the token).
bool botGet(const QString& url, const QString& token, QString& reply, QString& error)
{
    THTTPSend http;
    http.MinTls12 = true;
    http.Timeout = 60000;
    http.Headers.Add(QStringLiteral("Content-type: application/json; charset=UTF-8"));
    http.Headers.Add(QStringLiteral("Cache-Control: no-cache"));
    http.Headers.Add(QStringLiteral("Accept-Language: ru"));
    if (!http.HTTPMethod(QStringLiteral("GET"), url)) {
        // The token is part of the address, and the transport's message may quote that address;
        // this text goes on into exceptions, the log and hints.
        error = withoutToken(http.LastError, token);
        return false;
    }
    // The buffer reads straight from the Document of http, so the reply has to be turned into text
    // before http goes out of scope.
    QBuffer b(&http.Document);
    b.open(QIODevice::ReadOnly);
    reply = StreamToString(&b);
    return true;
}

}  // namespace

QString SendMessageToTelegram(const QString& MSG, const QString& IDFrom, const QString& IDTo, int EngineType)
{
    // Checked before the request, so a wrong value sends nothing.
    if (EngineType < 0 || EngineType > 2) throw Exception(QStringLiteral("Неверно указан EngineType"));
    const QString url =
        botHost(true) + QStringLiteral("/bot") + IDFrom + QStringLiteral("/sendMessage?chat_id=") + IDTo + QStringLiteral("&text=") + queryValue(MSG);
    QString reply, error;
    if (botGet(url, IDFrom, reply, error)) return reply;
    // Here the reason is dropped; the caller gets the fixed answer as if it were a reply and must
    // compare the text to notice the failure.
    if (EngineType == 1) return QStringLiteral("Не могу выполнить запрос");
    throw Exception(error);
}

QString SendMessageToICQ(const QString& MSG, const QString& IDFrom, const QString& IDTo)
{
    // The text is encoded as for Telegram: "&" or "#" in it must not end the
    // parameter.
    const QString url = botHost(false) + QStringLiteral("/bot/v1//messages/sendText?token=") + IDFrom + QStringLiteral("&chatId=") + IDTo +
                        QStringLiteral("&text=") + queryValue(MSG);
    QString reply, error;
    if (!botGet(url, IDFrom, reply, error)) throw Exception(error);
    return reply;
}

void SendMessageToAdminsOnErrors(const QString& MessageText, bool ShowHintsOnFault)
{
    // Failures are gathered and not thrown, so one dead channel does not keep the next from being
    // tried.
    QStringList errors;
    try {
        SaveToLog(kAdminNotifyLog, QStringLiteral("Сообщение: ") + MessageText);
        TAppIniFile* ini = AppIniFile();
        if (!ini) throw Exception(QStringLiteral("Нет локальных настроек программы"));
        const QString noAdmins =
            QStringLiteral("Для отправки сообщений администраторам по почте необходимо в настройках программы указать адреса администраторов");
        if (ini->TelegramToAdminsOnErrors()) {
            // Each channel has its own try; the outer one takes what fails before them, such as
            // the log or missing settings.
            try {
                const QString from = ini->TelegramFrom(), to = ini->TelegramTo();
                if (from.isEmpty())
                    throw Exception(QStringLiteral("Для отправки сообщений администраторам через Telegram необходимо в настройках программы указать ID отправителя"));
                if (to.isEmpty())
                    throw Exception(QStringLiteral("Для отправки сообщений администраторам через Telegram необходимо в настройках программы указать ID получателя"));
                SendMessageToTelegram(MessageText, from, to, 0);
            } catch (const Exception& e) {
                errors << QStringLiteral("Send to Telegram: ") + e.Message();
            }
        }
        if (ini->EMailSenderToAdminsOnErrors()) {
            try {
                if (ini->MailAdminsAddress().isEmpty()) throw Exception(noAdmins);
                SendMailText(ini->MailAdminsAddress(), QStringLiteral("Ошибка"), MessageText, QString());
            } catch (const Exception& e) {
                errors << QStringLiteral("Send to Mail: ") + e.Message();
            }
        }
        // With this channel on, a failure is added in either case, so the notice below appears
        // even if Telegram and e-mail went through.
        if (ini->MPToAdminsOnErrors()) {
            // The outside mail-processor server is not part of this system.
            errors << QStringLiteral("Send to MailProcessor: ") +
                          (ini->MailAdminsAddress().isEmpty() ? noAdmins : QStringLiteral("Ошибка, сервер MailProcessor не подключен"));
        }
    } catch (const Exception& e) {
        errors << e.Message();
    } catch (const std::exception& e) {
        errors << QString::fromLocal8Bit(e.what());
    }
    if (errors.isEmpty()) return;
    const QString text = errors.join(QStringLiteral("; "));
    // This runs while another error is being handled, so a failure of the hint or the log is
    // swallowed and does not replace that error.
    try {
        if (ShowHintsOnFault) CreateHintE(text, QStringLiteral("Ошибка при отправке сообщения администраторам"));
        SaveToLog(kAdminNotifyLog, QStringLiteral("Ошибка при отправлении: ") + text);
    } catch (...) {
    }
}
