#pragma once
// The keys of the built-in HTTP server and of its client that came with the
// server's safety: where it listens, the access key (kept enciphered), its
// limits, and the key the client sends. Local settings, beside [httpserver]
// Active/Port and [httpclient] of the catalogue.
#include <QString>

class TAppIniFile;

struct THttpSettingsKeys {
    static constexpr const char* Server = "httpserver";
    static constexpr const char* Client = "httpclient";
};

// [httpserver] BindAddress, default "127.0.0.1".
QString HttpServerBindAddress(TAppIniFile* Ini);
void SetHttpServerBindAddress(TAppIniFile* Ini, const QString& Value);
// [httpserver] AccessToken, stored enciphered; "" for none.
QString HttpServerAccessToken(TAppIniFile* Ini);
void SetHttpServerAccessToken(TAppIniFile* Ini, const QString& Value);
// [httpserver] MaxBodyKB (1024), MaxConnections (256), IdleTimeout in seconds (30).
int HttpServerMaxBodyKB(TAppIniFile* Ini);
void SetHttpServerMaxBodyKB(TAppIniFile* Ini, int Value);
int HttpServerMaxConnections(TAppIniFile* Ini);
void SetHttpServerMaxConnections(TAppIniFile* Ini, int Value);
int HttpServerIdleTimeout(TAppIniFile* Ini);
void SetHttpServerIdleTimeout(TAppIniFile* Ini, int Value);
// [httpclient] AccessToken, stored enciphered: sent as "Authorization: Bearer".
QString HttpClientAccessToken(TAppIniFile* Ini);
void SetHttpClientAccessToken(TAppIniFile* Ini, const QString& Value);
