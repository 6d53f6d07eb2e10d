#include "settings/HttpSettings.h"

#include "settings/AppIniFile.h"
#include "settings/SettingsCatalog.h"

namespace {
const QString kServer = QString::fromLatin1(THttpSettingsKeys::Server);
const QString kClient = QString::fromLatin1(THttpSettingsKeys::Client);

QString secret(TAppIniFile* Ini, const QString& Section)
{
    const QString stored = Ini ? Ini->ReadString(Section, QStringLiteral("AccessToken"), QString()) : QString();
    return stored.isEmpty() ? QString() : DecipherStoredSecret(stored);
}
void setSecret(TAppIniFile* Ini, const QString& Section, const QString& Value)
{
    Ini->WriteString(Section, QStringLiteral("AccessToken"), Value.isEmpty() ? QString() : EncipherStoredSecret(Value));
}
int number(TAppIniFile* Ini, const char* Key, int Default)
{
    return Ini ? Ini->ReadInteger(kServer, QString::fromLatin1(Key), Default) : Default;
}
}  // namespace

QString HttpServerBindAddress(TAppIniFile* Ini)
{
    const QString v = Ini ? Ini->ReadString(kServer, QStringLiteral("BindAddress"), QString()).trimmed() : QString();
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
int HttpServerMaxConnections(TAppIniFile* Ini) { return number(Ini, "MaxConnections", 256); }
void SetHttpServerMaxConnections(TAppIniFile* Ini, int Value)
{
    Ini->WriteInteger(kServer, QStringLiteral("MaxConnections"), Value);
}
int HttpServerIdleTimeout(TAppIniFile* Ini) { return number(Ini, "IdleTimeout", 30); }
void SetHttpServerIdleTimeout(TAppIniFile* Ini, int Value) { Ini->WriteInteger(kServer, QStringLiteral("IdleTimeout"), Value); }
QString HttpClientAccessToken(TAppIniFile* Ini) { return secret(Ini, kClient); }
void SetHttpClientAccessToken(TAppIniFile* Ini, const QString& Value) { setSecret(Ini, kClient, Value); }
