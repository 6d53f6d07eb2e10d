/*
 * Turns program passwords into stored text and checks typed ones against it. New and checked
 * hashes both come from Derive; a check first has Parse split the stored text, then repeats the
 * derivation with the salt, count and length found there. Changing the constants for new hashes
 * therefore leaves existing ones verifiable, within Parse's limits.
 */
#include "settings/UserPassword.h"

#include "core/Exceptions.h"
#include "core/PasswordCipher.h"

#include <QByteArray>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {
// The key of the older reversible form.
const QString kLegacyKey = QStringLiteral("qpmrtvk7");
constexpr int kIterations = 120000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
const QString kPrefix = QStringLiteral("pbkdf2");

// An empty result means the derivation failed. VerifyUserPassword then refuses through its size
// check, because a parsed hash has at least 16 bytes.
QByteArray Derive(const QString& Password, const QByteArray& Salt, int Iterations, int Length) {
    QByteArray pw = Password.toUtf8();
    QByteArray out(Length, '\0');
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char*>(Salt.constData()),
                          int(Salt.size()), Iterations, EVP_sha256(), Length,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        out.clear();
    // Wipes only the UTF-8 copy made here; the caller's QString keeps its text.
    OPENSSL_cleanse(pw.data(), size_t(pw.size()));
    return out;
}

struct ParsedHash {
    bool Valid = false;
    int Iterations = 0;
    QByteArray Salt, Hash;
};

ParsedHash Parse(const QString& Stored) {
    ParsedHash r;
    const QStringList parts = Stored.split(u'$');
    // Base64 never contains '$', so a well-formed value splits into exactly four parts.
    if (parts.size() != 4 || parts[0] != kPrefix) return r;
    bool ok = false;
    r.Iterations = parts[1].toInt(&ok);
    // The count goes straight into Derive, so the cap bounds how long a damaged value can hold up
    // a log-on.
    if (!ok || r.Iterations < 1 || r.Iterations > 10000000) return r;
    auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() < 16) return r;
    r.Salt = salt.decoded;
    r.Hash = hash.decoded;
    r.Valid = true;
    return r;
}
}  // namespace

int PasswordHashIterations() { return kIterations; }

QString HashUserPassword(const QString& Password, int Iterations) {
    if (Iterations <= 0) Iterations = kIterations;
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw Exception(QStringLiteral("Не удалось получить случайные данные для пароля"));
    const QByteArray hash = Derive(Password, salt, Iterations, kHashBytes);
    // With the default count this gives 6 + 1 + 6 + 1 + 24 + 1 + 44 = 83 characters.
    return kPrefix + u'$' + QString::number(Iterations) + u'$' + QString::fromLatin1(salt.toBase64()) + u'$' +
           QString::fromLatin1(hash.toBase64());
}

// Looks at the prefix only: a damaged hash still counts as one, so it is refused rather than
// deciphered.
bool IsPasswordHash(const QString& Stored) { return Stored.startsWith(kPrefix + u'$'); }

TPasswordCheck VerifyUserPassword(const QString& Stored, const QString& Typed) {
    TPasswordCheck r;
    if (IsPasswordHash(Stored)) {
        const ParsedHash p = Parse(Stored);
        if (!p.Valid) return r;
        const QByteArray got = Derive(Typed, p.Salt, p.Iterations, int(p.Hash.size()));
        // Sizes come first because CRYPTO_memcmp reads the same length from both buffers.
        r.Ok = got.size() == p.Hash.size() && CRYPTO_memcmp(got.constData(), p.Hash.constData(), size_t(got.size())) == 0;
        // A match at 10000 iterations asks for a new hash, one at 120000 does not.
        r.NeedsRehash = r.Ok && p.Iterations < kIterations;
        return r;
    }
    if (Stored.isEmpty()) {
        r.Ok = Typed.isEmpty();
        return r;
    }
    const QString plain = LegacyDecipherUserPassword(Stored);
    const QByteArray a = plain.toUtf8(), b = Typed.toUtf8();
    r.Ok = a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
    r.NeedsRehash = r.Ok;
    return r;
}

QString LegacyCipherUserPassword(const QString& Password) { return EncryptStringW(Password, kLegacyKey); }

QString LegacyDecipherUserPassword(const QString& Stored) { return DecryptStringW(Stored, kLegacyKey); }
