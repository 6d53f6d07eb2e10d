#pragma once
// Helpers of the import tests: the committed supplier files, the message of
// a failing call, small files written for a test.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <exception>
#include <functional>

inline QString Fixture(const char* Name)
{
    return QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/docs_in/tests/fixtures/") + QString::fromLatin1(Name);
}

// The message the call fails with; empty when it does not fail.
inline QString Message(const std::function<void()>& Fn)
{
    try {
        Fn();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

inline bool WriteFile(const QString& Name, const QByteArray& Bytes)
{
    QFile f(Name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size();
}
