#pragma once
// Secrets kept out of logs: the passwords, tokens and keys of command lines,
// URLs and texts become "***". One recogniser for every log writer: each
// line a TLogFile writes (so every log of the program: "common", the start
// log, the HTTP server's, the scripts' own), the error reports, the logs of
// the database's updates; the start log shows its command line through it.
//
// What is masked:
//  - a command line's switch that names a secret ("-P", "/PASS=",
//    "-password", "--token", "-pwd", "-api-key", "-client_secret"…; also a
//    prefix of "password" of two letters or more, as Firebird's tools take
//    them): its value after "=" or ":" in the same argument, else the next
//    argument that is no switch (empty arguments and a bare "-" passed
//    over, as the program's own parser does); of "-u"/"--user name:password"
//    the part after ":". A quoted argument holding a command line of its own
//    ("sh -c '…'") is masked the same way inside;
//  - a URL's password ("scheme://user:***@host") and a bot token in its path
//    ("/bot***/sendMessage");
//  - name=value pairs whose name names a secret (a URL's "?token=***",
//    "ISC_PASSWORD=***"), JSON pairs ("\"client_secret\":\"***\""), XML
//    elements ("<password>***</password>") and SQL's PASSWORD '***';
//  - "Bearer ***", "Basic ***" and the value of an "Authorization:" header.
// A name names a secret when it holds "password", "passwd", "secret",
// "token", "apikey" (also "api_key", "api-key"), "access_key" or
// "private_key", or is "pass", "pwd", "psw" or "key" (letter case aside).
#include <QString>
#include <QStringList>

// The text with its secrets masked.
QString MaskSecrets(const QString& Text);
// Program arguments with their secrets masked: an argument that is a
// switch's separate value becomes "***" whole.
QStringList MaskSecretArguments(const QStringList& Arguments);
// The values of the JSON pairs whose names match NamePattern (a regular
// expression of whole names, letter case aside) become "***".
QString MaskJsonPairs(const QString& Text, const QString& NamePattern);
