/*
 * Works out where the program and its own data live. The answers build on one another: AppFileName
 * gives the program path, AppFolder its directory, the flag files in that directory choose the
 * storage place, and GetAppDataFolder and GetAppRegistryKey compose the final names. The path and
 * the INI name can be overridden under a mutex, and results are computed anew on each call, so an
 * override takes effect at once.
 */
#include "core/DataFolder.h"

#include "core/CommandLine.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {
QMutex g_dataFolderLock;
QString g_appFileName;
QString g_iniName;
// Kept apart from the name because an empty name is a valid setting: it means no INI value, and
// the command line is then not consulted.
bool g_iniNameSet = false;

const char* const kAppDataFlag = "locationinappdata.flag";
const char* const kRegistryFlag = "locationinregistry.flag";

bool flagExists(const char* name, const QString& errorText)
{
    try {
        return QFileInfo::exists(AppFolder() + QLatin1String(name));
    } catch (const std::exception& e) {
        // A failed test is reported and counts as an absent flag, so GetAppDataFolder then stays
        // with the program's folder.
        CreateHintE(errorText + QLatin1Char('\r') + QString::fromUtf8(e.what()), QStringLiteral(" "), 0);
        return false;
    }
}

void setFlag(const char* name, bool on, const char* text)
{
    const QString path = AppFolder() + QLatin1String(name);
    if (on) {
        // Only the presence of the file counts, so an existing one keeps its content.
        if (QFileInfo::exists(path))
            return;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    } else if (QFileInfo::exists(path)) {
        QFile::remove(path);
    }
}
}  // namespace

QString AppFileName()
{
    {
        QMutexLocker lock(&g_dataFolderLock);
        if (!g_appFileName.isEmpty())
            return g_appFileName;
    }
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Before the Qt application object exists, the path comes from the link Linux keeps to the
    // running executable.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void SetAppFileName(const QString& FileName)
{
    QMutexLocker lock(&g_dataFolderLock);
    // A relative name is resolved against the current directory now, so a later change of
    // directory does not move the program's folder.
    g_appFileName = FileName.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(FileName).absoluteFilePath());
}

QString AppFolder()
{
    return IncludeTrailingPathDelimiter(QFileInfo(AppFileName()).absolutePath());
}

QString AppIniName()
{
    {
        QMutexLocker lock(&g_dataFolderLock);
        if (g_iniNameSet)
            return g_iniName;
    }
    return TAppParamStr(AppArguments()).Ini();
}

void SetAppIniName(const QString& Name)
{
    QMutexLocker lock(&g_dataFolderLock);
    g_iniName = Name;
    g_iniNameSet = true;
}

bool DataFolderInAppData()
{
    return flagExists(kAppDataFlag, QStringLiteral("Не могу обратиться к локальному каталогу пользователя"));
}

bool SettingsInRegistry()
{
    return flagExists(kRegistryFlag, QStringLiteral("Не могу проверить флаг реестра"));
}

void SetDataFolderInAppData(bool On)
{
    setFlag(kAppDataFlag, On, "Use App Folder!");
}

void SetSettingsInRegistry(bool On)
{
    setFlag(kRegistryFlag, On, "Use registry!");
}

bool AppFlagExists(const QString& Name)
{
    return QFileInfo::exists(AppFolder() + Name + QStringLiteral(".flag"));
}

QString GetAppDataFolder()
{
    if (!DataFolderInAppData())
        return AppFolder();
    // The generic location does not depend on the application name set in Qt; the subfolder is
    // built below from the program path instead.
    QString roaming = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (roaming.isEmpty())
        roaming = QDir::homePath();
    return IncludeTrailingPathDelimiter(roaming) + QStringLiteral("Kelmor/")
        + CorrectFileName(AppFileName(), false) + QLatin1Char('/');
}

QString GetAppRegistryKey()
{
    // A backslash separates levels of a registry key. With "/" in its place the whole program path
    // stays within one level.
    QString key = QStringLiteral("Software\\Kelmor\\") + QString(AppFileName()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString ini = AppIniName();
    if (!ini.isEmpty())
        key += QLatin1Char('/') + ini;
    return key;
}
