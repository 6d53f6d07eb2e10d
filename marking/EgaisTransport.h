#pragma once
// The EGAIS transport module of the shop: a local HTTP service without login
// that takes the shop's documents as multipart posts. Each call is one plain
// exchange on the calling thread.
#include <QByteArray>
#include <QString>

// Posts one document as multipart form data (field FieldName, file name
// FileName, the data unchanged) to Address. True when a reply came, whatever
// its status; Reply gets its body.
bool EgaisPostDocument(const QString& Address, const QString& FieldName, const QString& FileName,
                       const QByteArray& Data, QByteArray& Reply);
