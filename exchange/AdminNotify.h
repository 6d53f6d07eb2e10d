#pragma once
// Messages to people outside the program: a Telegram chat through a bot, the
// Agent messenger (formerly ICQ) through its bot interface, and the notice
// of an error to the shop's administrators over every channel switched on in
// the local settings. The bot hosts are local settings ("BotHost" of the
// sections "Telegram" and "ICQ"; host or host:port, HTTPS).
#include <QString>

// Sends MSG from the bot IDFrom (its token) to the chat IDTo and returns the
// server's reply as text (an error reply too). EngineType 0 and 2 raise
// transport errors, 1 answers "Не могу выполнить запрос"; another value
// raises "Неверно указан EngineType".
QString SendMessageToTelegram(const QString& MSG, const QString& IDFrom, const QString& IDTo, int EngineType = 0);
// The Agent messenger's bot interface; the same as SendMessageToMailRuAgent.
QString SendMessageToICQ(const QString& MSG, const QString& IDFrom, const QString& IDTo);
inline QString SendMessageToMailRuAgent(const QString& MSG, const QString& IDFrom, const QString& IDTo)
{
    return SendMessageToICQ(MSG, IDFrom, IDTo);
}
// Logs the text to "SendMessageToAdminsOnErrors", tries Telegram, e-mail and
// the mail-processor channel as the settings say, and reports the failures
// together (an alert with ShowHintsOnFault, always the log). Never raises.
void SendMessageToAdminsOnErrors(const QString& MessageText, bool ShowHintsOnFault = true);
