/*
 * Reads and writes the HTTP server and client settings of the local ini file, and settles which
 * access key each side uses. Getters accept a null Ini and then give the default, while setters
 * need a real one. Tokens pass through secret() and setSecret(), so they are enciphered in storage
 * and plain for callers. HttpWorkstationKey() can create a key and store it in the key file and
 * the shared settings; HttpClientKey() only looks in those places.
 */
#include "settings/HttpSettings.h"

#include "core/DataFolder.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/SettingsCatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <algorithm>
#include <unistd.h>

namespace {
// kServer and kShared differ only in letter case but belong to different stores: the first names a
// section of the local ini, the second one of the shared settings.
const QString kServer = QString::fromLatin1(THttpSettingsKeys::Server);
const QString kClient = QString::fromLatin1(THttpSettingsKeys::Client);
const QString kShared = QString::fromLatin1(THttpSettingsKeys::SharedSection);
const QString kSharedKey = QString::fromLatin1(THttpSettingsKeys::SharedKey);

QString secret(TAppIniFile* Ini, const QString& Section)
{
    const QString stored = Ini ? Ini->ReadString(Section, QStringLiteral("AccessToken"), QString()) : QString();
    return stored.isEmpty() ? QString() : DecipherStoredSecret(stored);
}
void setSecret(TAppIniFile* Ini, const QString& Section, const QString& Value)
{
    // An empty value is stored as empty rather than enciphered, because secret() takes an empty
    // stored string to mean that no token is set.
    Ini->WriteString(Section, QStringLiteral("AccessToken"), Value.isEmpty() ? QString() : EncipherStoredSecret(Value));
}
// Default covers a null Ini as well as a missing key. No range is applied here, so a stored 0 or
// negative number reaches the caller.
int number(TAppIniFile* Ini, const char* Key, int Default)
{
    return Ini ? Ini->ReadInteger(kServer, QString::fromLatin1(Key), Default) : Default;
}

QString readKeyFile(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // At most 4096 bytes are read, and trimming removes the newline that writeKeyFile() adds. A
    // file that cannot be opened counts as no key.
    return QString::fromUtf8(f.read(4096)).trimmed();
}

// Written whole under a temporary name, readable by the owner alone.
void writeKeyFile(const QString& Path, const QString& Key)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QSaveFile f(Path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    // Permissions are narrowed before the key is written, so the temporary file does not hold it
    // while others could read it.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(Key.toUtf8() + '\n');
    // Only the commit puts the new file in place of the old one; until then the old key file stays
    // whole.
    f.commit();
    QFile::setPermissions(Path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString sharedKey(TMyDBIniFile* Shared)
{
    if (!Shared)
        return QString();
    const QString stored = Shared->ReadString(kShared, kSharedKey, QString());
    return stored.isEmpty() ? QString() : DecipherStoredSecret(stored).trimmed();
}
}  // namespace

QString HttpServerBindAddress(TAppIniFile* Ini)
{
    const QString v = Ini ? Ini->ReadString(kServer, QStringLiteral("BindAddress"), QString()).trimmed() : QString();
    // A missing key and a blank one both end as the loopback address, so listening on other
    // interfaces takes an explicit value.
    return v.isEmpty() ? QStringLiteral("127.0.0.1") : v;
}
void SetHttpServerBindAddress(TAppIniFile* Ini, const QString& Value)
{
    Ini->WriteString(kServer, QStringLiteral("BindAddress"), Value.trimmed());
}
QString HttpServerAccessToken(TAppIniFile* Ini) { return secret(Ini, kServer); }
void SetHttpServerAccessToken(TAppIniFile* Ini, const QString& Value) { setSecret(Ini, kServer, Value); }
int HttpServerMaxBodyKB(TAppIniFile* Ini) { return number(Ini, "MaxBodyKB", 1024); }
void SetHttpServerMaxBodyKB(TAppIniFile* Ini, int Value) { Ini->WriteInteger(kServer, QStringLiteral("MaxBodyKB"), Value); }
int HttpServerMaxConnections(TAppIniFile* Ini) { return number(Ini, "MaxConnections", 1024); }
void SetHttpServerMaxConnections(TAppIniFile* Ini, int Value)
{
    Ini->WriteInteger(kServer, QStringLiteral("MaxConnections"), Value);
}
int HttpServerMaxPerAddress(TAppIniFile* Ini) { return number(Ini, "MaxPerAddress", 8); }
void SetHttpServerMaxPerAddress(TAppIniFile* Ini, int Value)
{
    Ini->WriteInteger(kServer, QStringLiteral("MaxPerAddress"), Value);
}
int HttpServerIdleTimeout(TAppIniFile* Ini) { return number(Ini, "IdleTimeout", 30); }
void SetHttpServerIdleTimeout(TAppIniFile* Ini, int Value) { Ini->WriteInteger(kServer, QStringLiteral("IdleTimeout"), Value); }
int AttachmentPoolSize(TAppIniFile* Ini)
{
    const int n = Ini ? Ini->ReadInteger(QStringLiteral("db"), QStringLiteral("AttachmentPoolSize"), 32) : 32;
    // Zero and negative sizes fall back to 32, unlike DatabaseCachePages(), where 0 has a meaning
    // of its own.
    return n > 0 ? n : 32;
}
void SetAttachmentPoolSize(TAppIniFile* Ini, int Value)
{
    Ini->WriteInteger(QStringLiteral("db"), QStringLiteral("AttachmentPoolSize"), Value);
}
int DefaultDatabaseCachePages()
{
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    // The product is formed in long long, as it can exceed a 32-bit long. If sysconf fails, memory
    // counts as 0 and the lower bound applies.
    const long long memory = pages > 0 && size > 0 ? (long long)pages * size : 0;
    // With 4 GB the result is 4294967296 / 8 / 16384 = 32768 pages; 8 GB would give 65536 and is
    // cut to 64000, and 64 MB would give 512 and is raised to 2048.
    return int(std::clamp<long long>(memory / 8 / 16384, 2048, 64000));
}
int DatabaseCachePages(TAppIniFile* Ini)
{
    const int n = Ini ? Ini->ReadInteger(QStringLiteral("db"), QStringLiteral("CachePages"), DefaultDatabaseCachePages())
                      : DefaultDatabaseCachePages();
    return std::max(0, n);
}
int HttpServerRequestDeadline(TAppIniFile* Ini) { return number(Ini, "RequestDeadline", 10); }
void SetHttpServerRequestDeadline(TAppIniFile* Ini, int Value)
{
    Ini->WriteInteger(kServer, QStringLiteral("RequestDeadline"), Value);
}
int HttpServerHeaderDeadline(TAppIniFile* Ini) { return number(Ini, "HeaderDeadline", 5); }
void SetHttpServerHeaderDeadline(TAppIniFile* Ini, int Value)
{
    Ini->WriteInteger(kServer, QStringLiteral("HeaderDeadline"), Value);
}
int HttpServerWrongKeysPerMinute(TAppIniFile* Ini) { return number(Ini, "WrongKeysPerMinute", 100); }
void SetHttpServerWrongKeysPerMinute(TAppIniFile* Ini, int Value)
{
    Ini->WriteInteger(kServer, QStringLiteral("WrongKeysPerMinute"), Value);
}
QString HttpServerHostNames(TAppIniFile* Ini)
{
    return Ini ? Ini->ReadString(kServer, QStringLiteral("HostNames"), QString()).trimmed() : QString();
}
void SetHttpServerHostNames(TAppIniFile* Ini, const QString& Value)
{
    Ini->WriteString(kServer, QStringLiteral("HostNames"), Value.trimmed());
}
QString HttpClientAccessToken(TAppIniFile* Ini) { return secret(Ini, kClient); }
void SetHttpClientAccessToken(TAppIniFile* Ini, const QString& Value) { setSecret(Ini, kClient, Value); }

QString HttpKeyError(const QString& Key)
{
    // Length is counted after trimming, so 15 characters and a space are refused. The refusal is
    // returned as text, not raised.
    if (Key.trimmed().size() < HttpMinKeyLength)
        return QStringLiteral("Ключ доступа HTTP-сервера короче %1 знаков").arg(HttpMinKeyLength);
    return QString();
}

QString NewHttpAccessKey()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // The generator fills whole 32-bit words, so the buffer size must stay a multiple of four; 32
    // bytes are eight words.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

QString HttpServerKeyFilePath()
{
    return QDir(GetAppDataFolder()).filePath(QStringLiteral("httpserver.key"));
}

QString HttpWorkstationKey(TAppIniFile* Ini, TMyDBIniFile* Shared, const QString& KeyFile)
{
    // Read once at the start: the later test for publishing the key must see whether the shop had
    // one before this call.
    const QString shop = sharedKey(Shared);
    QString key = secret(Ini, kServer).trimmed();
    if (key.isEmpty())
        key = readKeyFile(KeyFile);
    if (key.isEmpty()) {
        // The shop's key is adopted only if it passes HttpKeyError(). One of 10 characters leads
        // to a new local key, and the shared entry is left as it is, since only an empty one is
        // filled.
        key = !shop.isEmpty() && HttpKeyError(shop).isEmpty() ? shop : NewHttpAccessKey();
        writeKeyFile(KeyFile, key);
    }
    // The shop's own workstations find the key in the shared settings.
    if (Shared && shop.isEmpty() && HttpKeyError(key).isEmpty())
        Shared->WriteString(kShared, kSharedKey, EncipherStoredSecret(key));
    // A key found in the ini or the file is returned even when it is too short; it is just not
    // published to the shared settings.
    return key;
}

// The first source that is not empty wins, without a length check, and nothing is created or
// stored.
QString HttpClientKey(TAppIniFile* Ini, TMyDBIniFile* Shared, const QString& KeyFile)
{
    if (const QString own = secret(Ini, kClient).trimmed(); !own.isEmpty())
        return own;
    if (const QString shop = sharedKey(Shared); !shop.isEmpty())
        return shop;
    return readKeyFile(KeyFile);
}
