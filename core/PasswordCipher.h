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

// Stored secrets (service passwords, tokens, keys in the settings and the
// database): enciphered with the program's key for stored service
// passwords; an empty value stays empty. Every writer of such a value goes
// through EncipherStoredSecret.
QString EncipherStoredSecret(const QString& Clear);
// The clear value; a value an older version kept in the clear is read as it stands.
QString DecipherStoredSecret(const QString& Stored);
