#include "core/SettingsHooks.h"

#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>

namespace {
std::atomic<bool> g_hintsBottom{false};
std::atomic<bool> g_hintsDisplace{false};
QMutex g_lock;
THintsPositionHandler g_hintsHandler;
QString g_sevenZip;
QString g_sharedDir;
TSharedDirHandler g_sharedHandler;
TSoundPlayer g_player;

bool defaultPlayer(const QString& FileName)
{
    if (!QFileInfo::exists(FileName)) return false;
    for (const char* tool : {"paplay", "aplay", "ffplay"}) {
        const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(tool));
        if (exe.isEmpty()) continue;
        QStringList args;
        if (QLatin1String(tool) == QLatin1String("ffplay")) args << QStringLiteral("-nodisp") << QStringLiteral("-autoexit");
        args << FileName;
        return QProcess::startDetached(exe, args);
    }
    return false;
}
}  // namespace

void SetHintsPositionHandler(THintsPositionHandler Handler)
{
    QMutexLocker lock(&g_lock);
    g_hintsHandler = std::move(Handler);
}

void ApplyHintsPosition(bool HintsBottom, bool HintsDisplace)
{
    g_hintsBottom.store(HintsBottom);
    g_hintsDisplace.store(HintsDisplace);
    THintsPositionHandler h;
    {
        QMutexLocker lock(&g_lock);
        h = g_hintsHandler;
    }
    if (h) h(HintsBottom, HintsDisplace);
}

bool AppliedHintsBottom() { return g_hintsBottom.load(); }
bool AppliedHintsDisplace() { return g_hintsDisplace.load(); }

QString SevenZipDllFolder()
{
    QMutexLocker lock(&g_lock);
    return g_sevenZip;
}

void SetSevenZipDllFolder(const QString& Folder)
{
    QMutexLocker lock(&g_lock);
    g_sevenZip = Folder;
}

QString SharedDirValue()
{
    QMutexLocker lock(&g_lock);
    return g_sharedDir;
}

void SetSharedDirHandler(TSharedDirHandler Handler)
{
    QMutexLocker lock(&g_lock);
    g_sharedHandler = std::move(Handler);
}

void ApplySharedDir(const QString& SharedDir)
{
    TSharedDirHandler h;
    {
        QMutexLocker lock(&g_lock);
        g_sharedDir = SharedDir;
        h = g_sharedHandler;
    }
    if (h) h(SharedDir);
}

void SetSoundPlayer(TSoundPlayer Player)
{
    QMutexLocker lock(&g_lock);
    g_player = std::move(Player);
}

bool PlaySoundFile(const QString& FileName)
{
    TSoundPlayer p;
    {
        QMutexLocker lock(&g_lock);
        p = g_player;
    }
    return p ? p(FileName) : defaultPlayer(FileName);
}
