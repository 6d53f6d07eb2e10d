#pragma once
// The keys of the built-in HTTP server and of its client: where it listens,
// the access key, its limits, and the key the client sends. Local settings,
// beside [httpserver] Active/Port and [httpclient] of the catalogue.
//
// The access key. Every request to the server carries the workstation's key
// as "Authorization: Bearer <key>", on 127.0.0.1 too. A key set by hand in
// [httpserver] AccessToken (stored enciphered) wins; else the key in the file
// "httpserver.key" of the data folder (mode 0600); else, on the first start,
// the shop's key of the shared settings ([HTTPSERVER] ACCESSKEY, enciphered)
// or a new random key of 256 bits, either then kept in the file. While the
// shared settings hold no key, the workstation's key is put there. The
// shop's own workstations send [httpclient] AccessToken when set, else the
// shop's key of the shared settings, else this workstation's key file. A key
// shorter than HttpMinKeyLength characters is refused.
#include <QString>

class TAppIniFile;
class TMyDBIniFile;

struct THttpSettingsKeys {
    static constexpr const char* Server = "httpserver";
    static constexpr const char* Client = "httpclient";
    static constexpr const char* SharedSection = "HTTPSERVER";
    static constexpr const char* SharedKey = "ACCESSKEY";
};

constexpr int HttpMinKeyLength = 16;

// [httpserver] BindAddress, default "127.0.0.1".
QString HttpServerBindAddress(TAppIniFile* Ini);
void SetHttpServerBindAddress(TAppIniFile* Ini, const QString& Value);
// [httpserver] AccessToken, stored enciphered; "" for none.
QString HttpServerAccessToken(TAppIniFile* Ini);
void SetHttpServerAccessToken(TAppIniFile* Ini, const QString& Value);
// [httpserver] MaxBodyKB (1024), MaxConnections (1024, all addresses together),
// MaxPerAddress (8 requests of one address running at once; more wait their
// turn), IdleTimeout in seconds (30), RequestDeadline in seconds (10: a whole
// request, headers and body, of a connection that has shown the key must
// arrive within it), HeaderDeadline in seconds (5: the headers of a
// connection that has not), WrongKeysPerMinute (100: wrong keys of all
// addresses together answered in a minute, the rest get 429), HostNames
// (more names the "Host" header may give, separated by commas or spaces).
int HttpServerMaxBodyKB(TAppIniFile* Ini);
void SetHttpServerMaxBodyKB(TAppIniFile* Ini, int Value);
int HttpServerMaxConnections(TAppIniFile* Ini);
void SetHttpServerMaxConnections(TAppIniFile* Ini, int Value);
int HttpServerMaxPerAddress(TAppIniFile* Ini);
void SetHttpServerMaxPerAddress(TAppIniFile* Ini, int Value);
int HttpServerIdleTimeout(TAppIniFile* Ini);
void SetHttpServerIdleTimeout(TAppIniFile* Ini, int Value);
int HttpServerRequestDeadline(TAppIniFile* Ini);
void SetHttpServerRequestDeadline(TAppIniFile* Ini, int Value);
int HttpServerHeaderDeadline(TAppIniFile* Ini);
void SetHttpServerHeaderDeadline(TAppIniFile* Ini, int Value);
int HttpServerWrongKeysPerMinute(TAppIniFile* Ini);
void SetHttpServerWrongKeysPerMinute(TAppIniFile* Ini, int Value);
// [db] AttachmentPoolSize (32): the warm attachments the server's requests
// and the background queries share, in use and idle together.
int AttachmentPoolSize(TAppIniFile* Ini);
void SetAttachmentPoolSize(TAppIniFile* Ini, int Value);
// [db] CachePages: the engine's page cache that the program's attachments to
// the database take together, in pages (0 or less: the engine's own
// configuration decides); by default DefaultDatabaseCachePages().
int DatabaseCachePages(TAppIniFile* Ini);
// An eighth of the machine's memory in pages of 16 KB (the program's
// databases' page size), at least the engine's own 2,048 pages and at most
// 64,000 (1,000 MB): from 65,536 pages on the engine reads and writes past
// the system's file cache, which the other programs of the machine share.
int DefaultDatabaseCachePages();
QString HttpServerHostNames(TAppIniFile* Ini);
void SetHttpServerHostNames(TAppIniFile* Ini, const QString& Value);
// [httpclient] AccessToken, stored enciphered: sent as "Authorization: Bearer".
QString HttpClientAccessToken(TAppIniFile* Ini);
void SetHttpClientAccessToken(TAppIniFile* Ini, const QString& Value);

// "" for a key that may be used, else the refusal
// ("Ключ доступа HTTP-сервера короче 16 знаков").
QString HttpKeyError(const QString& Key);
// A new random key: 256 bits from the system's generator as 64 hex digits.
QString NewHttpAccessKey();
// The key file of this workstation: "httpserver.key" in the data folder.
QString HttpServerKeyFilePath();
// The key this workstation's server asks (see above); makes and keeps one
// when there is none. Shared may be nullptr (no database yet).
QString HttpWorkstationKey(TAppIniFile* Ini, TMyDBIniFile* Shared, const QString& KeyFile = HttpServerKeyFilePath());
// The key this workstation's client sends ("" when none is known).
QString HttpClientKey(TAppIniFile* Ini, TMyDBIniFile* Shared, const QString& KeyFile = HttpServerKeyFilePath());
