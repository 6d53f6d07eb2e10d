#include "core/AnsiCodec.h"
#include "core/Encoding.h"
#include <QStringDecoder>
#include <QStringEncoder>
#include <atomic>
#include <mutex>

// windows-1251, cp866 and KOI8-R go through our own tables; any other code
// page name goes through Qt's converters.
namespace {
std::mutex g_ansiCodecMutex;
QString g_name = QStringLiteral("windows-1251");
// -1: a Qt converter by g_name; otherwise a TCodePage value.
std::atomic<int> g_table{int(TCodePage::cp1251)};
}

QString AnsiCodecName()
{
    std::lock_guard lock(g_ansiCodecMutex);
    return g_name;
}

bool SetAnsiCodec(const QString& name)
{
    TCodePage cp;
    const bool table = CodePageByName(name, cp);
    if (!table) {
        QStringDecoder probe(name.toLatin1().constData());
        if (!probe.isValid()) return false;
    }
    std::lock_guard lock(g_ansiCodecMutex);
    g_name = name;
    g_table = table ? int(cp) : -1;
    return true;
}

QString AnsiToString(const QByteArray& bytes)
{
    const int table = g_table.load();
    if (table >= 0) return DecodeCodePage(bytes, TCodePage(table));
    QStringDecoder dec(AnsiCodecName().toLatin1().constData());
    return dec.decode(bytes);
}

QByteArray StringToAnsi(const QString& text)
{
    const int table = g_table.load();
    if (table >= 0) return EncodeCodePage(text, TCodePage(table));
    QStringEncoder enc(AnsiCodecName().toLatin1().constData());
    return enc.encode(text);
}
