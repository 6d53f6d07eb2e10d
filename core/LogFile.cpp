#include "core/LogFile.h"

#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/FileUtils.h"
#include "core/Exceptions.h"
#include "core/SecretMask.h"
#include "core/Timing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QStringDecoder>
#include <memory>

namespace {
// One lock per log path within the process, so that writers of one log never
// interleave or lose a line.
QMutex g_pathLocksLock;
std::shared_ptr<QMutex> pathLock(const QString& path)
{
    static QHash<QString, std::shared_ptr<QMutex>> locks;
    QMutexLocker lock(&g_pathLocksLock);
    auto& m = locks[path];
    if (!m)
        m = std::make_shared<QMutex>();
    return m;
}

QString extensionOf(const QString& name)
{
    const int slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? name.mid(dot) : QString();
}

// A log is text in the platform's code page, UTF-8, as a person reads it on
// this system; files that other programs read keep their own code page.
QByteArray logText(const QString& Text)
{
    return Text.toUtf8();
}

QByteArray timeStamp()
{
    return logText(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss.zzz"), Now()));
}

// Whether the beginning of an existing log reads as UTF-8 (plain ASCII does;
// a log kept in an 8-bit code page before does not). A character cut at the
// end of the piece read is no fault.
bool startsAsLogText(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return true;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(f.read(4096));
    return !utf8.hasError();
}
}  // namespace

TLogFile::TLogFile(const QString& FileName, bool CreateNew, int64_t MaxFileSize)
{
    FFilename = FileName;
    const QString ext = extensionOf(FFilename);
    if (ext.isEmpty() || ext == QLatin1String("."))
        FFilename += QStringLiteral(".log");
    if (!IsAbsolutePath(FFilename))
        FFilename = QDir::cleanPath(GetLogFilesDir() + QString(FFilename).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const QFileInfo fi(FFilename);
    QDir().mkpath(fi.absolutePath());
    {
        auto lock = pathLock(FFilename);
        QMutexLocker guard(lock.get());
        const QFileInfo cur(FFilename);
        // A full log, and a log begun in another code page (so that one file
        // never mixes two), are moved aside to the first free numbered name.
        if (cur.exists() && ((!CreateNew && MaxFileSize > 0 && cur.size() >= MaxFileSize) ||
                             (cur.size() > 0 && !startsAsLogText(FFilename)))) {
            const QString target = GetUniqueFileName1(fi.absolutePath(), fi.completeBaseName(),
                                                      extensionOf(fi.fileName()), ntNumber);
            QFile::rename(FFilename, target);  // a failed move is ignored
        }
    }
    FStartTC = int64_t(GetTickCount64());
}

QString TLogFile::CreateStr(const QString& Mess)
{
    QMutexLocker lock(&FCS);
    FStr = timeStamp() + "  " + logText(Mess);
    return QString::fromUtf8(FStr);
}

QString TLogFile::AddToStr(const QString& Mess)
{
    QMutexLocker lock(&FCS);
    FStr += ' ' + logText(Mess);
    return QString::fromUtf8(FStr);
}

QString TLogFile::CloseStr(const QString& Mess)
{
    QMutexLocker lock(&FCS);
    FStr += ' ' + logText(Mess);
    // No password, token or key reaches a log, whoever writes the line.
    FStr = logText(MaskSecrets(QString::fromUtf8(FStr)));
    if (FShowInterval) {
        const int64_t now = int64_t(GetTickCount64());
        FStr += "  < " + QByteArray::number(qint64(now - FStartTC)) + logText(QStringLiteral(" мс."));
        FStartTC = now;
    }
    const QByteArray line = FStr + "\r\n";
    auto plock = pathLock(FFilename);
    QMutexLocker guard(plock.get());
    QFile f(FFilename);
    // Append mode: one write of the whole line at the end of the file.
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        const qint64 written = f.write(line);
        f.close();
        if (written != line.size() || f.error() != QFileDevice::NoError)
            throw EInOutError(QStringLiteral("Ошибка записи в файл ") + FFilename + QStringLiteral(": ") + f.errorString());
    }
    return QString::fromUtf8(FStr);
}

QString TLogFile::AddStr(const QString& Mess)
{
    CreateStr(Mess);
    return CloseStr(QString());
}

void SaveToLog(const QString& LogName, const QString& Mess)
{
    TLogFile log(LogName.isEmpty() ? QStringLiteral("common") : LogName, false, int64_t(10000000));
    log.AddStr(Mess);
}

QString GetLogFilesDir()
{
    return GetAppDataFolder() + QStringLiteral("logs/");
}

QString GetSqlLogFolder()
{
    return GetLogFilesDir() + QStringLiteral("SQL/");
}

bool ForceSqlLogFolder(QString& Folder)
{
    Folder = GetSqlLogFolder();
    QDir().mkpath(Folder);
    return QFileInfo(Folder).isDir();
}

QString GetSqlScriptFileName(const QString& FileName)
{
    if (IsAbsolutePath(FileName)) {
        QDir().mkpath(QFileInfo(FileName).absolutePath());
        return FileName;
    }
    QString folder;
    ForceSqlLogFolder(folder);
    QString name = FileName;
    if (extensionOf(name).isEmpty())
        name += QStringLiteral(".sql");
    const QString full = folder + name;
    QDir().mkpath(QFileInfo(full).absolutePath());
    return full;
}
