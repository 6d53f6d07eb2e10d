/*
 * Turns raw scanner input into barcodes along two paths. For a serial port, SerialDataReady
 * decides when the buffer is due and SplitSerialData cuts it into pieces. For a keyboard scanner,
 * TKbWedge gathers characters in Key, and Key or Tick answers what to do with them; after kaReplay
 * or kaDeliver the caller must empty the buffer with TakeReplay or TakeCode. The framing strings
 * come from ScanPrefix and ScanPostfix, and NormalizeScanCode applies the length and zero rules to
 * a finished code.
 */
#include "cash/ScanFraming.h"

#include "core/Encoding.h"
#include "core/RussianText.h"
#include "datamodule/ScannerParams.h"


QString ScanerTypeToStr(int Type)
{
    switch (Type) {
    case stCom: return QStringLiteral("COM-порт");
    case stKeyboard: return QStringLiteral("Клавиатурный");
    default: return QStringLiteral("Не выбрано");
    }
}

namespace {
// The index is the character code, 0 to 32, so SetChar can store the position it finds; DEL (127)
// lies outside and is tested separately.
const char* const kControlNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
                                     "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                     "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",  "SP"};

QString joinCodes(int a, int b, int c)
{
    QString s;
    // Only -1 means unused: a code of 0 is joined as a real character.
    for (int v : {a, b, c})
        if (v != -1) s += QChar(char16_t(v));
    return s;
}

QString withoutZeroes(QString s)
{
    s.remove(QChar(u'\0'));
    return s;
}
}  // namespace

void TCharCodes::SetChar(const QString& Text)
{
    if (Text.isEmpty()) {
        Value = -1;
        return;
    }
    if (Text.compare(QLatin1String("DEL"), Qt::CaseInsensitive) == 0) {
        Value = 127;
        return;
    }
    for (int i = 0; i <= 32; ++i)
        if (Text.compare(QLatin1String(kControlNames[i]), Qt::CaseInsensitive) == 0) {
            Value = i;
            return;
        }
    Value = Text.at(0).unicode();
}

QString TCharCodes::Char() const { return GetCharDisplayName(Value); }

QString TCharCodes::ChrCode() const { return Value < 0 ? QString() : QString(QChar(char16_t(Value))); }

QString ScanPrefix(const TBarCodeScanerParams& P) { return joinCodes(P.PrefixCode1, P.PrefixCode2, P.PrefixCode3); }

QString ScanPostfix(const TBarCodeScanerParams& P) { return joinCodes(P.PostFixCode1, P.PostFixCode2, P.PostFixCode3); }

QList<TScanPiece> SplitSerialData(QString& Data, const QString& Prefix, const QString& Postfix)
{
    QList<TScanPiece> out;
    const qsizetype lp = Prefix.size(), ls = Postfix.size();
    auto stripPrefix = [&](QString code) {
        if (lp > 0 && code.startsWith(Prefix)) code.remove(0, lp);
        return code;
    };
    while (!Data.isEmpty()) {
        // Without a suffix a prefix splits the data: with prefix "A", "A12A34" finds the next "A"
        // at 3 and gives "12", then "34" as the remainder.
        const qsizetype sPos = ls ? Data.indexOf(Postfix) : -1;
        // The start of a following code: the prefix again after the first one.
        const qsizetype pPos = lp ? Data.indexOf(Prefix, lp) : -1;
        if (sPos >= 0) {
            const QString raw = Data.left(sPos);
            out.append({raw, withoutZeroes(stripPrefix(raw))});
            Data.remove(0, sPos + ls);
        } else if (ls == 0 && pPos > 0) {
            const QString raw = Data.left(pPos);
            out.append({raw, withoutZeroes(stripPrefix(raw))});
            Data.remove(0, pPos);
        } else {
            out.append({Data, stripPrefix(Data)});
            Data.clear();
        }
    }
    return out;
}

bool SerialDataReady(const QString& Data, const QString& Postfix, int64_t TimeoutMs, int64_t LastDataMs, int64_t NowMs)
{
    if (Data.isEmpty()) return false;
    // A LastDataMs of 0 means no arrival time is known, so the timeout cannot fire.
    if (TimeoutMs > 0 && LastDataMs != 0 && NowMs - LastDataMs >= TimeoutMs) return true;
    return !Postfix.isEmpty() && Data.endsWith(Postfix);
}

QString NormalizeScanCode(QString Code, const TBarCodeScanerParams& P)
{
    const QString prefix = ScanPrefix(P), postfix = ScanPostfix(P);
    if (!prefix.isEmpty() && Code.startsWith(prefix)) Code.remove(0, prefix.size());
    if (!postfix.isEmpty() && Code.endsWith(postfix)) Code.chop(postfix.size());
    // Padding comes before trimming, so with both on "123456789012" becomes "0123456789012" and
    // then "012345678901". TrimZeroes runs last and would take the added zero off too; a code of
    // zeroes alone ends up empty.
    if (P.AddLeadedZeroIf12Symbols && Code.size() == 12) Code.prepend(QLatin1Char('0'));
    if (P.TrimThirteenthSymbol && Code.size() == 13) Code.chop(1);
    if (P.TrimZeroes)
        while (Code.startsWith(QLatin1Char('0'))) Code.remove(0, 1);
    return Code;
}

// ---------------------------------------------------------------- keyboard wedge

TKbWedge::TKbWedge(const QString& Prefix, const QString& Postfix, int TimeoutMs, bool ConvertRu2En, bool ConvertCapsLock)
    : m_prefix(Prefix), m_postfix(Postfix), m_timeout(TimeoutMs > 0 ? TimeoutMs : 2000), m_ru2en(ConvertRu2En),
      m_caps(ConvertCapsLock)
{
}

TKbWedge::TAction TKbWedge::Key(QChar Ch, bool Ctrl, int64_t NowMs)
{
    constexpr char16_t GS = 29;
    if (Ctrl || Ch.unicode() == GS) {
        // A held Ctrl, or Ctrl followed by character 29, leaves a single separator in the buffer.
        if (m_data.endsWith(QChar(GS))) return kaPass;
        Ch = QChar(GS);
    }
    if (m_data.isEmpty()) {
        if (!m_prefix.isEmpty() && Ch != m_prefix.at(0)) return kaPass;
        if (!m_postfix.isEmpty() && Ch == m_postfix.at(0)) return kaPass;
    }
    if (Ch.unicode() == 0) return kaTaken;
    m_data += Ch;
    // Restarted by every stored character, so the timeout measures the pause after the last one.
    m_started = NowMs;
    // The mismatching character is already stored, so a replay returns it too: with prefix "AB",
    // typing "Ax" replays "Ax".
    for (qsizetype k = 0; k < 3; ++k)
        if (m_prefix.size() > k && m_data.size() > k && m_data.at(k) != m_prefix.at(k)) return kaReplay;
    if (!m_postfix.isEmpty() && m_data.size() > m_postfix.size() && m_data.endsWith(m_postfix)) return kaDeliver;
    return kaTaken;
}

TKbWedge::TAction TKbWedge::Tick(int64_t NowMs) const
{
    if (m_started == 0 || m_data.isEmpty() || NowMs - m_started <= m_timeout) return kaPass;
    // With a suffix set, a complete code would have left through Key, so a stale buffer is typing.
    // Without one, length decides: 5 characters are replayed, 6 are delivered.
    return (!m_postfix.isEmpty() || m_data.size() < 6) ? kaReplay : kaDeliver;
}

QString TKbWedge::TakeReplay()
{
    QString s = m_data;
    m_data.clear();
    m_started = 0;
    return s;
}

TScanPiece TKbWedge::TakeCode(bool CapsLockOn)
{
    TScanPiece p{m_data, m_data};
    if (!m_prefix.isEmpty() && p.Code.startsWith(m_prefix)) p.Code.remove(0, m_prefix.size());
    if (!m_postfix.isEmpty()) {
        const qsizetype at = p.Code.indexOf(m_postfix);
        if (at >= 0) p.Code.remove(at, m_postfix.size());
    }
    // Conversions follow the stripping because the prefix and suffix are compared with characters
    // as typed.
    if (m_ru2en && ContainsCyrillic(p.Code)) p.Code = FixKeyboardLayoutChars(p.Code);
    if (m_caps && CapsLockOn)
        for (QChar& c : p.Code)
            if (c.isLetter()) c = c.isUpper() ? c.toLower() : c.toUpper();
    m_data.clear();
    return p;
}
