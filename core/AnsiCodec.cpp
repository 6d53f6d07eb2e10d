#include "core/AnsiCodec.h"
#include <QStringDecoder>
#include <QStringEncoder>
#include <mutex>

namespace {
std::mutex g_mutex;
QString g_name = QStringLiteral("windows-1251");
}

QString AnsiCodecName()
{
    std::lock_guard lock(g_mutex);
    return g_name;
}

bool SetAnsiCodec(const QString& name)
{
    QStringDecoder probe(name.toLatin1().constData());
    if (!probe.isValid()) return false;
    std::lock_guard lock(g_mutex);
    g_name = name;
    return true;
}

QString AnsiToString(const QByteArray& bytes)
{
    QStringDecoder dec(AnsiCodecName().toLatin1().constData());
    return dec.decode(bytes);
}

QByteArray StringToAnsi(const QString& text)
{
    QStringEncoder enc(AnsiCodecName().toLatin1().constData());
    return enc.encode(text);
}
