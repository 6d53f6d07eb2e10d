#pragma once
// A whole statement text kept as a file under the test data folder;
// ORV_UPDATE_GOLDEN=1 rewrites the file from the text given.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

inline QString GoldenText(const QString& Folder, const QString& Name, const QString& Text)
{
    const QString path = QString::fromUtf8(ORV_TEST_DATA_DIR) + u'/' + Folder + u'/' + Name + QStringLiteral(".sql");
    if (qEnvironmentVariableIsSet("ORV_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(Text.toUtf8());
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("missing ") + path;
    return QString::fromUtf8(f.readAll());
}
