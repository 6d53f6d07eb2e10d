/*
 * Checks the password cipher at two levels: the bare Blowfish block against known answers, then
 * the string functions built on it, whose output is Base64 text. The string tests encipher and
 * decipher with varying text and key lengths, and the last one pins the limits on the key size.
 */
#include "core/PasswordCipher.h"
#include "core/Exceptions.h"

#include <gtest/gtest.h>

TEST(PasswordCipher, BlowfishKnownVectors)
{
    // Eric Young's published Blowfish test vectors.
    EXPECT_EQ(BlowfishEncryptBlock(QByteArray(8, '\0'), QByteArray(8, '\0')).toHex(), QByteArray("4ef997456198dd78"));
    // The block comes first and the key second; this vector has different values for the two, so
    // swapped arguments would show.
    EXPECT_EQ(BlowfishEncryptBlock(QByteArray::fromHex("1000000000000001"), QByteArray::fromHex("3000000000000000")).toHex(),
              QByteArray("7d856f9a613063f2"));
}

TEST(PasswordCipher, CipherTextShapeAndRoundTrip)
{
    // Lengths around the three-byte groups of Base64, including empty text.
    for (int n : {0, 1, 2, 3, 4, 17, 100}) {
        QByteArray text(n, '\0');
        // The bytes step by 37 from 5 and pass 127 at the fifth (153), so the text is not plain
        // ASCII.
        for (int i = 0; i < n; ++i)
            text[i] = char(i * 37 + 5);
        const QByteArray enc = EncryptString(text, "userkey1");
        // The size is that of Base64 alone, with nothing added: 4 bytes give 8 characters, 17 give
        // 24 and none give none.
        EXPECT_EQ(enc.size(), 4 * ((n + 2) / 3));
        EXPECT_EQ(enc, EncryptString(text, "userkey1"));
        EXPECT_EQ(DecryptString(enc, "userkey1"), text);
    }
    // 1 and 56 bytes are the shortest and longest keys accepted.
    for (int k : {1, 8, 12, 56}) {
        const QByteArray key(k, 'k');
        EXPECT_EQ(DecryptString(EncryptString("Пароль", key), key), QByteArray("Пароль"));
    }
    // A wrong key raises no error; the caller simply gets other bytes.
    EXPECT_NE(DecryptString(EncryptString("secret", "key-one"), "key-two"), QByteArray("secret"));
    EXPECT_EQ(DecryptStringW(EncryptStringW(QStringLiteral("Пароль 1"), QStringLiteral("ключ")), QStringLiteral("ключ")),
              QStringLiteral("Пароль 1"));
    // CFB with 8-bit feedback: a prefix enciphers to a prefix.
    EXPECT_EQ(QByteArray::fromBase64(EncryptString("abcdef", "k")).left(3), QByteArray::fromBase64(EncryptString("abc", "k")));
}

TEST(PasswordCipher, KeySizeIsChecked)
{
    // One byte outside the limits on either side.
    for (const QByteArray& bad : {QByteArray(), QByteArray(57, 'x')}) {
        try {
            EncryptString("x", bad);
            FAIL();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid key size"));
        }
    }
}
