#include "core/Ean13.h"

#include <gtest/gtest.h>

TEST(Ean13, FontText) {
    struct Case {
        const char* code;
        const char* text;
    } const cases[] = {
        {"123456789012", "1CDOFQR*ijabci+"},
        {"1234567890128", "1CDOFQR*ijabci+"},  // its own check digit dropped and computed again
        {"4600000000", "0AEGAAA*aaaaai+"},     // padded to 004600000000
        {"", ""},
        {"12345678901A", ""},
        {"1234 6789012", ""},
        {"abc", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeEAN13ForFont(QString::fromUtf8(c.code)), QString::fromUtf8(c.text)) << c.code;
    EXPECT_EQ(EncodeEAN13Digits(QStringLiteral("12345678901")), QString());
    EXPECT_EQ(EncodeEAN13Digits(QStringLiteral("1234567890128")), QString());
}

TEST(Ean13, ParityPatternsOfLeadingDigits) {
    // Digits 2..7 all "1": "B" in set A, "L" in set B.
    EXPECT_EQ(EncodeEAN13Digits(QStringLiteral("711111100000")).mid(1, 6), QStringLiteral("BLBLBL"));
    EXPECT_EQ(EncodeEAN13Digits(QStringLiteral("811111100000")).mid(1, 6), QStringLiteral("BLBLLB"));
    EXPECT_EQ(EncodeEAN13Digits(QStringLiteral("011111100000")).mid(1, 6), QStringLiteral("BBBBBB"));
    EXPECT_EQ(EAN13CheckDigit(QStringLiteral("460000000000")), 8);
}

TEST(Ean13, FontTextDecodesBackToTheCode) {
    EXPECT_EQ(DecodeEAN13FontText(QStringLiteral("1CDOFQR*ijabci+")), QStringLiteral("1234567890128"));
    EXPECT_EQ(DecodeEAN13FontText(EncodeEAN13ForFont(QStringLiteral("4601234500234"))), QStringLiteral("4601234500234"));
    // A wrong check digit, a set that breaks the pattern, a missing guard, plain text.
    for (const char* t : {"1CDOFQR*ijabcj+", "1MDOFQR*ijabci+", "1CDOFQR*ijabci", "1CDOFQRijabci++", "Парацетамол", ""})
        EXPECT_EQ(DecodeEAN13FontText(QString::fromUtf8(t)), QString()) << t;
}
