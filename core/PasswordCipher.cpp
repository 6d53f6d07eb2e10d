// The Blowfish block function comes from OpenSSL's libcrypto (its low-level
// interface, kept for compatibility); the mode is ours, as stored values need it.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include "core/PasswordCipher.h"

#include "core/AnsiCodec.h"
#include "core/Exceptions.h"

#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include <cstring>

namespace {
void setupKey(BF_KEY& key, const QByteArray& password)
{
    if (password.isEmpty() || password.size() > 56)
        throw Exception(QStringLiteral("Invalid key size"));
    BF_set_key(&key, int(password.size()), reinterpret_cast<const unsigned char*>(password.constData()));
}

void encryptBlock(const BF_KEY& key, const unsigned char in[8], unsigned char out[8])
{
    BF_ecb_encrypt(in, out, &key, BF_ENCRYPT);
}

QByteArray cfb8(const QByteArray& data, const QByteArray& password, bool encrypt)
{
    BF_KEY key;
    setupKey(key, password);
    unsigned char reg[8] = {0};
    unsigned char tmp[8];
    encryptBlock(key, reg, tmp);  // the initial vector: E(0)
    std::memcpy(reg, tmp, 8);
    QByteArray out(data.size(), Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i) {
        encryptBlock(key, reg, tmp);
        const unsigned char in = static_cast<unsigned char>(data[i]);
        const unsigned char res = in ^ tmp[0];
        out[i] = char(res);
        std::memmove(reg, reg + 1, 7);
        reg[7] = encrypt ? res : in;
    }
    OPENSSL_cleanse(&key, sizeof(key));
    return out;
}
}  // namespace

QByteArray EncryptString(const QByteArray& Text, const QByteArray& Password)
{
    return cfb8(Text, Password, true).toBase64();
}

QByteArray DecryptString(const QByteArray& Text, const QByteArray& Password)
{
    return cfb8(QByteArray::fromBase64(Text), Password, false);
}

QString EncryptStringW(const QString& Text, const QString& Password)
{
    return QString::fromLatin1(EncryptString(StringToAnsi(Text), StringToAnsi(Password)));
}

QString DecryptStringW(const QString& Text, const QString& Password)
{
    return AnsiToString(DecryptString(Text.toLatin1(), StringToAnsi(Password)));
}

QByteArray BlowfishEncryptBlock(const QByteArray& Block8, const QByteArray& Key)
{
    if (Block8.size() != 8)
        throw Exception(QStringLiteral("Invalid block size"));
    BF_KEY key;
    setupKey(key, Key);
    unsigned char out[8];
    encryptBlock(key, reinterpret_cast<const unsigned char*>(Block8.constData()), out);
    return QByteArray(reinterpret_cast<const char*>(out), 8);
}

namespace {
// The program's key for stored service passwords.
const QString kStoredSecretKey = QStringLiteral("Kelmor#Store");
}  // namespace

QString EncipherStoredSecret(const QString& Clear)
{
    if (Clear.isEmpty())
        return QString();
    return EncryptStringW(Clear, kStoredSecretKey);
}

QString DecipherStoredSecret(const QString& Stored)
{
    const QString s = Stored.trimmed();
    if (s.isEmpty())
        return QString();
    // Older versions kept some of these values in the clear: a text that is
    // no Base64 of the cipher, or that deciphers to control characters, is
    // taken as it stands (the next save enciphers it).
    const QByteArray bytes = s.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
    if (bytes.size() % 4 != 0 || !decoded || decoded.decoded.toBase64() != bytes)
        return s;
    const QString clear = DecryptStringW(s, kStoredSecretKey);
    for (QChar c : clear)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::ReplacementCharacter)
            return s;
    return clear;
}
