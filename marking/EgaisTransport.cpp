#include "marking/EgaisTransport.h"

#include "core/HttpClient.h"

#include <QRandomGenerator>

bool EgaisPostDocument(const QString& Address, const QString& FieldName, const QString& FileName,
                       const QByteArray& Data, QByteArray& Reply)
{
    Reply.clear();
    THTTPSend http;
    const QString boundary =
        QString::number(QRandomGenerator::global()->bounded(2147483647), 16).toUpper().rightJustified(8, u'0') +
        QStringLiteral("_Synapse_boundary");
    http.Document = SynMultipartBody(boundary, FieldName, FileName, Data, nullptr);
    http.MimeType = QStringLiteral("multipart/form-data; boundary=") + boundary;
    // The module's answer is read whatever its status.
    if (!http.HTTPMethod(QStringLiteral("POST"), Address))
        return false;
    Reply = http.Document;
    return true;
}
