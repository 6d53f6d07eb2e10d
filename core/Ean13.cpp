/*
 * Turns twelve digits into the text a barcode font needs and reads such text back. Encoding starts
 * with the check digit, which also vets the input: -1 there ends in an empty text. Decoding
 * gathers thirteen digits and proves them by encoding the first twelve again, so both directions
 * rest on the same parity table.
 */
#include "core/Ean13.h"

namespace {
// Number set of the six left-half digits for each leading digit.
const char* const kParity[10] = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                 "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};

bool AllDigits(const QString& S)
{
    for (QChar c : S)
        if (c < u'0' || c > u'9') return false;
    return true;
}
}  // namespace

int EAN13CheckDigit(const QString& Code12)
{
    if (Code12.size() != 12 || !AllDigits(Code12)) return -1;
    int sum = 0;
    // The weights are 1 and 3 in turn from the left: 460123456789 sums to 24 + 3 * 31 = 117 and
    // gives 3. The outer remainder below turns 10 into 0.
    for (int i = 0; i < 12; ++i) sum += (Code12[i].unicode() - u'0') * (i % 2 ? 3 : 1);
    return (10 - sum % 10) % 10;
}

QString EncodeEAN13Digits(const QString& Code12)
{
    const int check = EAN13CheckDigit(Code12);
    if (check < 0) return QString();
    auto digit = [&](int i) { return Code12[i].unicode() - u'0'; };
    const char* parity = kParity[digit(0)];
    QString r;
    r.reserve(15);
    r += Code12[0];
    // After a leading 4 the pattern is ABAABB, so a 6 in the next place is written "G" and a 0
    // after it "K".
    for (int i = 1; i <= 6; ++i) r += QChar((parity[i - 1] == 'A' ? u'A' : u'K') + digit(i));
    r += u'*';
    for (int i = 7; i <= 11; ++i) r += QChar(u'a' + digit(i));
    r += QChar(u'a' + check);
    r += u'+';
    return r;
}

QString EncodeEAN13ForFont(const QString& Code)
{
    if (Code.isEmpty()) return QString();
    QString s = Code.left(12);
    if (s.size() < 12) s = QString(12 - s.size(), u'0') + s;
    return EncodeEAN13Digits(s);
}

QString DecodeEAN13FontText(const QString& Text)
{
    if (Text.size() != 15 || Text[0] < u'0' || Text[0] > u'9' || Text[7] != u'*' || Text[14] != u'+') return QString();
    QString digits(Text[0]);
    for (int i = 1; i <= 6; ++i) {
        const QChar c = Text[i];
        if (c >= u'A' && c <= u'J') digits += QChar(u'0' + (c.unicode() - u'A'));
        else if (c >= u'K' && c <= u'T') digits += QChar(u'0' + (c.unicode() - u'K'));
        else return QString();
    }
    for (int i = 8; i <= 13; ++i) {
        const QChar c = Text[i];
        if (c < u'a' || c > u'j') return QString();
        digits += QChar(u'0' + (c.unicode() - u'a'));
    }
    // Encoding the first twelve again gives back the same text only when the
    // number sets and the check digit are right.
    return EncodeEAN13Digits(digits.left(12)) == Text ? digits : QString();
}
