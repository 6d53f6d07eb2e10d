#pragma once
// Stored passwords and secrets: Blowfish in CFB mode with 8-bit feedback, the
// initial vector being the encryption of eight zero bytes under the key, and
// the cipher bytes in Base64. The key is the password's bytes (1 to 56).
#include <QByteArray>
#include <QString>

// 8-bit text in, Base64 out. Raises "Invalid key size" for a bad key.
QByteArray EncryptString(const QByteArray& Text, const QByteArray& Password);
// Base64 in, 8-bit text out. A wrong key gives wrong bytes, not an error.
QByteArray DecryptString(const QByteArray& Text, const QByteArray& Password);
// The same for Unicode text: text and password go through the ANSI code page.
QString EncryptStringW(const QString& Text, const QString& Password);
QString DecryptStringW(const QString& Text, const QString& Password);
// One Blowfish block in ECB mode (for checks against known vectors).
QByteArray BlowfishEncryptBlock(const QByteArray& Block8, const QByteArray& Key);
