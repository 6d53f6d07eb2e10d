#include "core/OutsideText.h"

#include <algorithm>

namespace {
// Room kept at the end of a cut log text for " … (всего N байт)".
constexpr int kLogTailRoom = 64;

bool isControl(char16_t C, bool KeepTab) { return (C < 0x20 && !(KeepTab && C == u'\t')) || (C >= 0x7F && C <= 0x9F); }

QString blanked(QStringView Text, bool KeepTab)
{
    QString out = Text.toString();
    for (QChar& c : out)
        if (isControl(c.unicode(), KeepTab)) c = u' ';
    return out;
}

// The size of the text in UTF-8.
qint64 utf8Size(QStringView Text)
{
    qint64 n = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        if (c < 0x80) n += 1;
        else if (c < 0x800) n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < Text.size() && QChar::isLowSurrogate(Text[i + 1].unicode())) {
            n += 4;
            ++i;
        } else n += 3;
    }
    return n;
}

QString sizeTail(qint64 Bytes) { return QStringLiteral(" … (всего %1 байт)").arg(Bytes); }

// The first characters of a text, not splitting a surrogate pair.
QStringView head(QStringView Text, qsizetype Chars)
{
    if (Text.size() <= Chars) return Text;
    if (Chars > 0 && QChar::isHighSurrogate(Text[Chars - 1].unicode())) --Chars;
    return Text.left(Chars);
}

// The beginning of UTF-8 bytes that ends on a whole character.
QByteArray wholeChars(const QByteArray& Bytes, qsizetype Max)
{
    qsizetype n = std::min(Max, Bytes.size());
    if (n < Bytes.size()) {
        // Back to the start of the character that the cut would split.
        qsizetype lead = n;
        while (lead > 0 && (uchar(Bytes[lead]) & 0xC0) == 0x80) --lead;
        n = lead;
    }
    return Bytes.left(n);
}
}  // namespace

QString OutsideTextForMessage(QStringView Text)
{
    if (Text.size() <= kOutsideMessageChars) return blanked(Text, false);
    return blanked(head(Text, kOutsideMessageChars), false) + sizeTail(utf8Size(Text));
}

QString OutsideTextForMessage(const QByteArray& Body)
{
    // Four bytes at most a character: a short prefix holds all that is shown.
    const qsizetype prefix = qsizetype(kOutsideMessageChars) * 4 + 4;
    if (Body.size() <= prefix) {
        const QString text = QString::fromUtf8(Body);
        if (text.size() <= kOutsideMessageChars) return blanked(text, false);
    }
    const QString text = QString::fromUtf8(wholeChars(Body, prefix));
    return blanked(head(text, kOutsideMessageChars), false) + sizeTail(Body.size());
}

QString OutsideTextForLog(QStringView Text)
{
    // A UTF-16 unit is at most three bytes of UTF-8 (a pair four for two).
    if (Text.size() * 3 <= kOutsideLogBytes || utf8Size(Text) <= kOutsideLogBytes) return blanked(Text, true);
    qsizetype chars = 0;
    qint64 bytes = 0;
    const qint64 room = kOutsideLogBytes - kLogTailRoom;
    while (chars < Text.size()) {
        const qint64 next = utf8Size(Text.mid(chars, QChar::isHighSurrogate(Text[chars].unicode()) ? 2 : 1));
        if (bytes + next > room) break;
        bytes += next;
        chars += QChar::isHighSurrogate(Text[chars].unicode()) && chars + 1 < Text.size() ? 2 : 1;
    }
    return blanked(Text.left(chars), true) + sizeTail(utf8Size(Text));
}

QString OutsideTextForLog(const QByteArray& Body)
{
    if (Body.size() <= kOutsideLogBytes) return blanked(QString::fromUtf8(Body), true);
    return blanked(QString::fromUtf8(wholeChars(Body, kOutsideLogBytes - kLogTailRoom)), true) + sizeTail(Body.size());
}
