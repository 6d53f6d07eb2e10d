#pragma once
// Requests of the HTTP client to the program's HTTP server on another
// workstation.
#include <QByteArray>
#include <QString>

class TAppIniFile;

// The address: Proc itself when it begins with "http://" or "https://",
// else Host (with ":" + Port when a port is set, "http://" in front when it
// has no scheme) + "/" + Proc.
QString HttpPeerUrl(const QString& Proc, const QString& Host, const QString& Port);

struct THttpPeerRequest {
    QString Method = QStringLiteral("POST");
    QString Proc;
    int Timeout = 0;  // seconds; 0: the local setting, else 60
    QString PostData;
};

// Sends the request and gives the reply text (UTF-8). Raises
// "Нет подключения к серверу" when no answer comes in time and
// "Ошибка: " + status + ": " + text for a status other than 200. Gives ""
// quietly when the application is closing or the calling thread is asked to
// stop while it waits.
QString HttpClientQueryData(const THttpPeerRequest& Request, TAppIniFile* LocalIni);
