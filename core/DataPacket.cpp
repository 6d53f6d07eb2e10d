/*
 * Writes a dataset as an XML data packet and reads such a packet into a TPacketSink. Both writers,
 * one over dataset values and one straight over the store's columns, append to an Out buffer that
 * either returns the bytes or streams them to a device. On reading, the XML reader parses the
 * structure and RowScanner takes the rows directly from the bytes; a packet without the expected
 * layout goes through the XML reader as a whole. The sink gets the fields first, then for each row
 * its beginning, its non-null cells and its end. Bad input raises EDatabaseError, by which time
 * earlier rows may already have reached the sink.
 */
#include "core/DataPacket.h"
#include "core/XmlChars.h"
#include "core/DateTime.h"
#include "core/FileError.h"
#include "core/XmlUtils.h"
#include <QFileDevice>
#include <QHash>
#include <QIODevice>
#include <QXmlStreamReader>
#include <sys/mman.h>
#include "core/ClientDataSetStore.h"
#include <algorithm>
#include <functional>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <cerrno>
#include <cmath>

namespace {

// Field names become attribute names: characters an XML name cannot hold
// are written as _xHHHH_.
QString EncodeName(const QString& name) {
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        QChar c = name[i];
        // Digits, "-" and "." are legal in an XML name but not as its first character, so "1st"
        // becomes "_x0031_st".
        bool ok = c.isLetter() || c == QLatin1Char('_') ||
                  (i > 0 && (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.')));
        // A literal "_x" in a field name would look like an escape, so its underscore is escaped
        // too: "a_x1" becomes "a_x005f_x1".
        if (c == QLatin1Char('_') && name.mid(i, 2) == QLatin1String("_x")) ok = false;
        if (ok) out += c;
        else out += QStringLiteral("_x%1_").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    // An attribute must have a name, so an empty field name is written as an escaped space.
    if (out.isEmpty()) out = QStringLiteral("_x0020_");
    return out;
}

// Large buffers ask for huge pages: far fewer page faults while they fill.
void AdviseHugePages(QByteArray& b) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    // Buffers under 8 MiB are left alone. For larger ones the range is rounded inward to 2 MiB
    // borders, the start up and the end down, so the advice covers only whole huge pages that
    // belong to this buffer.
    if (b.size() < qsizetype(4 * kHuge)) return;
    uintptr_t from = (reinterpret_cast<uintptr_t>(b.data()) + kHuge - 1) & ~(kHuge - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(b.data()) + uintptr_t(b.size())) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)b;
#endif
}
// The packet under construction: a buffer kept at its full size while it is
// written, so appending is a bounds check and a copy.
struct Out {
    // The size of b is the room available and n is the part already written. Bytes past n are
    // leftovers and must not be read.
    QByteArray b;
    qsizetype n = 0;
    // When set, the packet goes to the device in pieces instead of one buffer.
    QIODevice* dev = nullptr;
    static constexpr qsizetype kChunk = qsizetype(1) << 20;
    // Room for `need` more bytes; Commit tells where the written part ends.
    char* Room(qsizetype need) {
        // The returned pointer holds until the next call that may grow or flush the buffer. The
        // caller writes at most `need` bytes there and then passes the end to Commit; without
        // Commit the bytes are overwritten by the next append.
        if (n + need > b.size()) Grow(need);
        return b.data() + n;
    }
    void Commit(const char* end) { n = end - b.constData(); }
    void Grow(qsizetype need);
    void Reserve(qsizetype size) {
        b.resize(size);
        AdviseHugePages(b);
    }
    void Put(const char* s, qsizetype len) {
        char* d = Room(len);
        memcpy(d, s, size_t(len));
        n += len;
    }
    Out& operator+=(const char* s) { Put(s, qsizetype(strlen(s))); return *this; }
    Out& operator+=(const QByteArray& s) { Put(s.constData(), s.size()); return *this; }
    Out& operator+=(char c) { *Room(1) = c; ++n; return *this; }
    QByteArray Take() {
        // With a device the last partial piece is still in the buffer, so Take has to be called
        // even though its result is empty. Without one the buffer is cut to the written length and
        // handed over.
        if (dev) {
            Flush();
            return QByteArray();
        }
        b.resize(n);
        b.squeeze();
        return std::move(b);
    }
    void Flush() {
        if (!dev || n == 0) return;
        // Cleared first, so that an error left by some earlier call is not reported as the reason
        // for this one. It is saved right after the write, before building the message can change
        // it.
        errno = 0;
        // A short write counts as a failure too, as the rest of the piece would be missing from
        // the packet.
        if (dev->write(b.constData(), n) != n) {
            const int err = errno;
            const auto* file = qobject_cast<const QFileDevice*>(dev);
            throw EDatabaseError(QStringLiteral("Ошибка записи: %1").arg(file ? FileErrorText(*file, err) : dev->errorString()));
        }
        n = 0;
    }
};
void Out::Grow(qsizetype need) {
    // When streaming, flushing empties the buffer and it is used again at the same size. It grows
    // only for a single request larger than the whole buffer, such as a very long text.
    if (dev) {
        Flush();
        if (need <= b.size()) return;
    }
    // Doubling keeps the number of reallocations low, and the second term covers an empty buffer,
    // where doubling gives nothing.
    Reserve(std::max<qsizetype>(b.size() * 2, n + need + 256));
}
char* Room(Out& out, qsizetype need) { return out.Room(need); }
void Commit(Out& out, const char* end) { out.Commit(end); }

void AppendEscaped(Out& out, QStringView s) {
    // Two passes: the first only looks for broken surrogate pairs, so the second can convert
    // without checking them. Text with a lone surrogate leaves through the slower branch and is
    // finished there.
    const char16_t* p = s.utf16();
    qsizetype n = s.size();
    // Lone surrogates take the general conversion (replacement characters).
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] >= 0xD800 && p[i] < 0xE000) {
            bool pair = p[i] < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000;
            if (!pair) {
                QByteArray u = s.toUtf8();
                for (char ch : u) {
                    switch (ch) {
                    case '&': out += "&amp;"; break;
                    case '<': out += "&lt;"; break;
                    case '>': out += "&gt;"; break;
                    case '"': out += "&quot;"; break;
                    // Line breaks and tabs go out as character references, because an XML reader
                    // turns raw ones inside an attribute into spaces.
                    case '\n': out += "&#10;"; break;
                    case '\r': out += "&#13;"; break;
                    case '\t': out += "&#9;"; break;
                    default:
                        if (uchar(ch) < 0x20) break;  // not representable in XML 1.0
                        out += ch;
                    }
                }
                return;
            }
            // Steps over the second half of a proper pair, which would otherwise be taken for a
            // lone surrogate.
            ++i;
        }
    }
    // Six bytes a character is the worst case, reached by a quote written as "&quot;". Other
    // characters need at most three bytes a unit and a pair needs four for two units, so no
    // further bounds check is needed in the loop.
    char* d = Room(out, n * 6);
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '&': memcpy(d, "&amp;", 5); d += 5; break;
            case '<': memcpy(d, "&lt;", 4); d += 4; break;
            case '>': memcpy(d, "&gt;", 4); d += 4; break;
            case '"': memcpy(d, "&quot;", 6); d += 6; break;
            case '\n': memcpy(d, "&#10;", 5); d += 5; break;
            case '\r': memcpy(d, "&#13;", 5); d += 5; break;
            case '\t': memcpy(d, "&#9;", 4); d += 4; break;
            default:
                if (c >= 0x20) *d++ = char(c);  // other controls are not representable in XML 1.0
            }
        } else if (c < 0x800) {
            *d++ = char(0xC0 | (c >> 6));
            *d++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c < 0xDC00) {
            // The next unit exists and is a low surrogate, as the first pass proved. D83D DE00,
            // for instance, gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which is then written as
            // four bytes.
            char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(p[++i]) - 0xDC00);
            *d++ = char(0xF0 | (u >> 18));
            *d++ = char(0x80 | ((u >> 12) & 0x3F));
            *d++ = char(0x80 | ((u >> 6) & 0x3F));
            *d++ = char(0x80 | (u & 0x3F));
        } else {
            *d++ = char(0xE0 | (c >> 12));
            *d++ = char(0x80 | ((c >> 6) & 0x3F));
            *d++ = char(0x80 | (c & 0x3F));
        }
    }
    Commit(out, d);
}

// The longest 64-bit numbers take 20 characters, so 24 bytes are enough and the conversion cannot
// run out of room.
template <typename T>
void AppendInt(Out& out, T v) {
    char* d = Room(out, 24);
    auto r = std::to_chars(d, d + 24, v);
    Commit(out, r.ptr);
}

// Without a format or a precision, to_chars gives the shortest text that reads back as the same
// double, with a point whatever the locale.
void AppendDouble(Out& out, double v) {
    char* d = Room(out, 64);
    auto r = std::to_chars(d, d + 64, v);
    Commit(out, r.ptr);
}

QString TwoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// Fills the field from the right and pads with zeros: 7 in width 3 gives "007". The value must not
// be negative, and digits beyond the width are dropped.
void AppendDigits(Out& out, int v, int width) {
    char* buf = Room(out, width);
    for (int i = width - 1; i >= 0; --i) { buf[i] = char('0' + v % 10); v /= 10; }
    Commit(out, buf + width);
}

// yyyymmdd, hh:nn:sszzz or both joined by "T".
void AppendDateTime(Out& out, TFieldType type, TDateTime dt) {
    // The positions are fixed, which FastDateTime relies on. 5 March 2024, 07:08:09 and 10 ms
    // becomes "20240305T07:08:09010", 20 characters with no separator before the milliseconds.
    int y, m, d, h, n, s, ms;
    DecodeDateTime(dt, y, m, d, h, n, s, ms);
    if (type != ftTime) {
        // A year that does not fit four digits is written as 0000, so the positions after it do
        // not shift.
        if (y < 0 || y > 9999) y = 0;
        AppendDigits(out, y, 4);
        AppendDigits(out, m, 2);
        AppendDigits(out, d, 2);
        if (type == ftDate) return;
        out += 'T';
    }
    AppendDigits(out, h, 2);
    out += ':';
    AppendDigits(out, n, 2);
    out += ':';
    AppendDigits(out, s, 2);
    AppendDigits(out, ms, 3);
}

void AppendMoney(Out& out, int64_t raw) {
    // The magnitude is taken unsigned, because the smallest 64-bit value has no positive
    // counterpart to negate into.
    uint64_t a = raw < 0 ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    if (raw < 0) out += '-';
    AppendInt(out, a / 10000);
    uint64_t frac = a % 10000;
    if (frac) {
        char buf[5];
        // All four decimals are produced first, leading zeros included, and trailing zeros are
        // then cut. Raw -12500 gives "-1.25", raw 5 gives "0.0005", and raw 30000 gives "3" with
        // no point.
        for (int i = 3; i >= 0; --i) { buf[i] = char('0' + frac % 10); frac /= 10; }
        int n = 4;
        while (n > 0 && buf[n - 1] == '0') --n;
        out += '.';
        out.Put(buf, n);
    }
}

// Fast readers of the forms written above; false sends the text to the general reader.
bool ParseDigits(const char* p, int n, int& v) {
    v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    return true;
}
bool FastDateTime(TFieldType type, std::string_view b, double& out) {
    const char* p = b.data();
    // The defaults are day zero of TDateTime, 30 December 1899, so a time alone encodes with a
    // date part of 0.
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0, ms = 0;
    qsizetype n = b.size();
    if (type == ftTime) {
        // The length is tested before any position is looked at, so p[2] and p[5] are read only
        // when the text is long enough. The same holds for the joined form below.
        if (n != 11 || p[2] != ':' || p[5] != ':') return false;
    } else if (type == ftDate) {
        if (n != 8) return false;
    } else if (n != 20 || p[8] != 'T' || p[11] != ':' || p[14] != ':') {
        return false;
    }
    const char* t = type == ftTime ? p : p + 9;
    if (type != ftTime && !(ParseDigits(p, 4, y) && ParseDigits(p + 4, 2, mo) && ParseDigits(p + 6, 2, d))) return false;
    if (type != ftDate && !(ParseDigits(t, 2, h) && ParseDigits(t + 3, 2, mi) && ParseDigits(t + 6, 2, s) && ParseDigits(t + 8, 3, ms)))
        return false;
    TDateTime dd, tt;
    if (!TryEncodeDate(y, mo, d, dd) || !TryEncodeTime(h, mi, s, ms, tt)) return false;
    // Before day zero the time fraction counts away from zero: 29 December 1899 at 06:00 is -1.25,
    // that is -1 - 0.25. Adding it would give -0.75, another moment.
    out = dd >= 0 ? dd + tt : dd - tt;
    return true;
}

}  // namespace

// Gives the type name, subtype, width and decimals that describe a field in the packet. Several
// types share one description, so the way back is not exact: ftFixedChar returns as ftString and
// ftOraClob as ftMemo.
void PacketFieldType(const TFieldDef& def, QString& ft, QString& sub, int& width, int& decimals) {
    sub.clear();
    width = 0;
    decimals = 0;
    switch (def.DataType) {
    case ftString: case ftFixedChar: case ftGuid: ft = QStringLiteral("string"); width = def.Size; break;
    // The packet counts the width of a wide string in bytes, two a character.
    // PacketTypeToFieldType halves it again, so the two must change together.
    case ftWideString: case ftFixedWideChar: ft = QStringLiteral("string.uni"); width = def.Size * 2; break;
    case ftSmallint: ft = QStringLiteral("i2"); break;
    case ftWord: ft = QStringLiteral("ui2"); break;
    case ftInteger: ft = QStringLiteral("i4"); break;
    case ftAutoInc: ft = QStringLiteral("i4"); sub = QStringLiteral("Autoinc"); break;
    case ftLargeint: ft = QStringLiteral("i8"); break;
    case ftBoolean: ft = QStringLiteral("boolean"); break;
    case ftFloat: ft = QStringLiteral("r8"); break;
    case ftCurrency: ft = QStringLiteral("r8"); sub = QStringLiteral("Money"); break;
    // For decimals the width carries the precision, 18 when none is set, and the field's Size
    // travels as the number of decimals.
    case ftBCD: ft = QStringLiteral("fixed"); width = def.Precision > 0 ? def.Precision : 18; decimals = def.Size; break;
    case ftFMTBcd: ft = QStringLiteral("fixedFMT"); width = def.Precision > 0 ? def.Precision : 18; decimals = def.Size; break;
    case ftDate: ft = QStringLiteral("date"); break;
    case ftTime: ft = QStringLiteral("time"); break;
    case ftDateTime: ft = QStringLiteral("dateTime"); break;
    case ftTimeStamp: ft = QStringLiteral("SQLdateTime"); break;
    case ftMemo: case ftOraClob: ft = QStringLiteral("bin.hex"); sub = QStringLiteral("Text"); break;
    case ftFmtMemo: ft = QStringLiteral("bin.hex"); sub = QStringLiteral("Formatted"); break;
    case ftWideMemo: ft = QStringLiteral("bin.hex"); sub = QStringLiteral("WideText"); break;
    case ftGraphic: ft = QStringLiteral("bin.hex"); sub = QStringLiteral("Graphics"); break;
    case ftBytes: ft = QStringLiteral("bin.hex"); sub = QStringLiteral("Bytes"); width = def.Size; break;
    case ftVarBytes: ft = QStringLiteral("bin.hex"); sub = QStringLiteral("VarBytes"); width = def.Size; break;
    default: ft = QStringLiteral("bin.hex"); sub = QStringLiteral("Binary"); break;
    }
}

// The inverse mapping, ignoring case. The width is read and, for "string.uni", changed from bytes
// to characters. Unknown names give ftUnknown, which the packet reader turns into an error.
TFieldType PacketTypeToFieldType(const QString& ft, const QString& sub, int& width) {
    QString t = ft.toLower(), s = sub.toLower();
    if (t == QLatin1String("string")) return s == QLatin1String("guid") ? ftGuid : ftString;
    if (t == QLatin1String("string.uni")) { width = width / 2; return ftWideString; }
    // Types without an exact counterpart go to one that holds their range: "ui1" fits a signed
    // 16-bit field, and "ui4" below needs a 64-bit one.
    if (t == QLatin1String("i1") || t == QLatin1String("i2") || t == QLatin1String("ui1")) return ftSmallint;
    if (t == QLatin1String("ui2")) return ftWord;
    if (t == QLatin1String("i4")) return s == QLatin1String("autoinc") ? ftAutoInc : ftInteger;
    if (t == QLatin1String("ui4") || t == QLatin1String("i8") || t == QLatin1String("ui8")) return ftLargeint;
    if (t == QLatin1String("boolean")) return ftBoolean;
    if (t == QLatin1String("r8") || t == QLatin1String("r4")) return s == QLatin1String("money") ? ftCurrency : ftFloat;
    if (t == QLatin1String("fixed")) return ftBCD;
    if (t == QLatin1String("fixedfmt")) return ftFMTBcd;
    if (t == QLatin1String("date")) return ftDate;
    if (t == QLatin1String("time")) return ftTime;
    if (t == QLatin1String("datetime")) return ftDateTime;
    if (t == QLatin1String("sqldatetime")) return ftTimeStamp;
    if (t == QLatin1String("bin.hex")) {
        if (s == QLatin1String("text")) return ftMemo;
        if (s == QLatin1String("formatted")) return ftFmtMemo;
        if (s == QLatin1String("widetext")) return ftWideMemo;
        if (s == QLatin1String("graphics")) return ftGraphic;
        if (s == QLatin1String("bytes")) return ftBytes;
        if (s == QLatin1String("varbytes")) return ftVarBytes;
        return ftBlob;
    }
    return ftUnknown;
}

// Gives one value as packet text. Null gives an empty text, which a caller cannot tell from an
// empty string, so the row writers test for null beforehand.
QString PacketValueText(TFieldType type, const Variant& v) {
    if (v.IsEmptyOrNull()) return QString();
    switch (ValueClassOf(type)) {
    case TValueClass::Int32: case TValueClass::Int64: return QString::number(v.ToInt64());
    case TValueClass::Float: {
        Out b;
        AppendDouble(b, v.ToDouble());
        return QString::fromLatin1(b.Take());
    }
    case TValueClass::Money: {
        int64_t raw = v.ToCurrency().value;
        bool neg = raw < 0;
        // Same unsigned magnitude as in AppendMoney, so both give the same text for the same
        // amount.
        uint64_t a = neg ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
        QString s = QString::number(a / 10000);
        uint64_t frac = a % 10000;
        if (frac) {
            QString f = QStringLiteral("%1").arg(qulonglong(frac), 4, 10, QLatin1Char('0'));
            while (f.endsWith(QLatin1Char('0'))) f.chop(1);
            s += QLatin1Char('.') + f;
        }
        return neg ? QLatin1Char('-') + s : s;
    }
    case TValueClass::DateTime: {
        int y, m, d, h, n, s, ms;
        DecodeDateTime(v.ToDateTime(), y, m, d, h, n, s, ms);
        QString date = QStringLiteral("%1%2%3").arg(y, 4, 10, QLatin1Char('0')).arg(TwoDigits(m), TwoDigits(d));
        QString time = QStringLiteral("%1:%2:%3%4").arg(TwoDigits(h), TwoDigits(n), TwoDigits(s))
                           .arg(ms, 3, 10, QLatin1Char('0'));
        if (type == ftDate) return date;
        if (type == ftTime) return time;
        return date + QLatin1Char('T') + time;
    }
    case TValueClass::Bool: return v.ToBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // Binary values travel as Base64, and PacketTextToValue decodes that form.
    case TValueClass::Bytes: return QString::fromLatin1(v.ToBytes().toBase64());
    default: return v.ToString();
    }
}

// The general reader for one value, more tolerant than the fast ones. On false the content of out
// has no meaning; for numbers it may already have been overwritten.
bool PacketTextToValue(TFieldType type, const QString& text, Variant& out) {
    bool ok = false;
    switch (ValueClassOf(type)) {
    case TValueClass::Int32: {
        int x = text.toInt(&ok);
        out = Variant(x);
        return ok;
    }
    case TValueClass::Int64: {
        qlonglong x = text.toLongLong(&ok);
        out = Variant(int64_t(x));
        return ok;
    }
    case TValueClass::Float: {
        double d = text.toDouble(&ok);
        out = Variant(d);
        return ok;
    }
    case TValueClass::Money: {
        // Exact decimal reading: no pass through floating point.
        QString t = text.trimmed();
        bool neg = t.startsWith(QLatin1Char('-'));
        if (neg || t.startsWith(QLatin1Char('+'))) t = t.mid(1);
        int dot = int(t.indexOf(QLatin1Char('.')));
        QString ip = dot < 0 ? t : t.left(dot), fp = dot < 0 ? QString() : t.mid(dot + 1);
        if (ip.isEmpty() && fp.isEmpty()) return false;
        for (QChar c : ip + fp) if (!c.isDigit()) return false;
        // Fourteen digits times 10000 stay below 10^18, well inside 64 bits, so the sum below
        // cannot overflow.
        if (ip.size() > 14) return false;
        while (fp.size() < 4) fp += QLatin1Char('0');
        int64_t raw = (ip.isEmpty() ? 0 : ip.toLongLong()) * 10000 + fp.left(4).toLongLong();
        // Only the fifth decimal decides the rounding, and it works on the magnitude, so halves go
        // away from zero: "1.23455" gives 12345, then 12346, and "-1.23455" gives -12346.
        if (fp.size() > 4 && fp[4] >= QLatin1Char('5')) ++raw;
        out = Variant(Currency::FromRaw(neg ? -raw : raw));
        return true;
    }
    case TValueClass::DateTime: {
        QString t = text.trimmed();
        int y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0, ms = 0;
        QString datePart, timePart;
        int tpos = int(t.indexOf(QLatin1Char('T')));
        // A text without "T" is a time for a time field and a date for the others. A missing part
        // keeps the defaults above, midnight or day zero.
        if (type == ftTime && tpos < 0) timePart = t;
        else if (tpos >= 0) { datePart = t.left(tpos); timePart = t.mid(tpos + 1); }
        else datePart = t;
        if (!datePart.isEmpty()) {
            // Accepts both "2024-03-05" and "20240305".
            datePart.remove(QLatin1Char('-'));
            if (datePart.size() != 8) return false;
            bool a, b, c;
            y = datePart.left(4).toInt(&a);
            mo = datePart.mid(4, 2).toInt(&b);
            d = datePart.mid(6, 2).toInt(&c);
            if (!a || !b || !c) return false;
        }
        if (!timePart.isEmpty()) {
            QStringList p = timePart.split(QLatin1Char(':'));
            if (p.size() < 2 || p.size() > 3) return false;
            // Seconds and milliseconds are optional, so their flags start as true and turn false
            // only when such a part is there and cannot be read.
            bool a, b, c = true, e = true;
            h = p[0].toInt(&a);
            mi = p[1].toInt(&b);
            if (p.size() == 3) {
                QString sec = p[2];
                int dot = int(sec.indexOf(QLatin1Char('.')));
                // Dropping the point brings "09.010" to the packet's own form "09010": two digits
                // of seconds, then the milliseconds.
                if (dot >= 0) sec.remove(dot, 1);
                s = sec.left(2).toInt(&c);
                if (sec.size() > 2) ms = sec.mid(2, 3).toInt(&e);
            }
            if (!a || !b || !c || !e) return false;
        }
        TDateTime dd = 0, tt = 0;
        if (!TryEncodeDate(y, mo, d, dd) || !TryEncodeTime(h, mi, s, ms, tt)) return false;
        out = Variant::FromDateTime(dd >= 0 ? dd + tt : dd - tt);
        return true;
    }
    case TValueClass::Bool: {
        QString t = text.trimmed().toUpper();
        if (t == QLatin1String("TRUE") || t == QLatin1String("1")) { out = Variant(true); return true; }
        if (t == QLatin1String("FALSE") || t == QLatin1String("0")) { out = Variant(false); return true; }
        return false;
    }
    case TValueClass::Bytes: {
        // With this option a malformed text fails as a whole; by default the decoder would skip
        // the characters it does not know and return altered bytes.
        auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r) return false;
        out = Variant(*r);
        return true;
    }
    default: out = Variant(text); return true;
    }
}

// ---------------------------------------------------------------- writing

namespace {

// The packet up to <ROWDATA>; attr gets ` NAME="` for each field.
void BuildPacketHead(Out& out, const std::vector<TField*>& fields, std::vector<QByteArray>& attr) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    for (TField* f : fields) {
        TFieldDef def;
        // Every field property read here must also be part of THeadField. Otherwise
        // WritePacketHead could reuse a head that no longer fits the fields.
        def.Name = f->FieldName();
        def.DataType = f->DataType();
        def.Size = f->Size();
        def.Precision = f->Precision;
        QString ft, sub;
        int width, dec;
        PacketFieldType(def, ft, sub, width, dec);
        out += "<FIELD attrname=\"";
        AppendEscaped(out, f->FieldName());
        out += "\" fieldtype=\"" + ft.toLatin1() + "\"";
        if (!sub.isEmpty()) out += " SUBTYPE=\"" + sub.toLatin1() + "\"";
        if (width > 0) out += " WIDTH=\"" + QByteArray::number(width) + "\"";
        if (dec > 0) out += " DECIMALS=\"" + QByteArray::number(dec) + "\"";
        if (f->Required) out += " required=\"true\"";
        out += "/>";
        // The leading space, the equals sign and the opening quote are part of the prefix, so a
        // cell costs one copy for the prefix, the value and a closing quote. The name is encoded
        // here, whereas attrname above holds the escaped original.
        attr.push_back(" " + EncodeName(f->FieldName()).toUtf8() + "=\"");
    }
    out += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
}

// What the head is made of, field by field.
struct THeadField {
    QString Name;
    TFieldType DataType;
    int Size, Precision;
    bool Required;
    bool operator==(const THeadField&) const = default;
};

// The same, kept for the last field list this thread wrote: a dataset saved
// after every change (the till's receipt) writes the same head each time.
void WritePacketHead(Out& out, const std::vector<TField*>& fields, std::vector<QByteArray>& attr) {
    struct TKept {
        std::vector<THeadField> Fields;
        QByteArray Head;
        std::vector<QByteArray> Attr;
    };
    // One copy for each thread, so no lock is needed.
    thread_local TKept kept;
    std::vector<THeadField> sig;
    sig.reserve(fields.size());
    for (TField* f : fields) sig.push_back({f->FieldName(), f->DataType(), f->Size(), f->Precision, f->Required});
    // The test for an empty head matters on the first call with no fields at all: both lists are
    // then empty and equal, and without it no head would be written.
    if (sig != kept.Fields || kept.Head.isEmpty()) {
        Out head;
        std::vector<QByteArray> a;
        BuildPacketHead(head, fields, a);
        kept.Head = head.Take();
        kept.Attr = std::move(a);
        kept.Fields = std::move(sig);
    }
    out += kept.Head;
    // QByteArray shares its data on copying, so this copies references, not the texts.
    attr = kept.Attr;
}

// Writes one non-null value in the form of the field's type. The kinds without an append function
// of their own, such as bytes, go through PacketValueText and are escaped.
void AppendValue(Out& out, TFieldType type, const Variant& v) {
    switch (ValueClassOf(type)) {
    case TValueClass::Int32: case TValueClass::Int64: AppendInt(out, qlonglong(v.ToInt64())); break;
    case TValueClass::Float: AppendDouble(out, v.ToDouble()); break;
    case TValueClass::Text:
        if (v.Type() == VarType::String) AppendEscaped(out, v.StringRef());
        else AppendEscaped(out, v.ToString());
        break;
    case TValueClass::DateTime: AppendDateTime(out, type, v.ToDateTime()); break;
    case TValueClass::Money: AppendMoney(out, v.ToCurrency().value); break;
    case TValueClass::Bool: out += v.ToBool() ? "TRUE" : "FALSE"; break;
    default: AppendEscaped(out, PacketValueText(type, v)); break;
    }
}

QByteArray AppendRowsEnd(Out& out) {
    out += "</ROWDATA></DATAPACKET>\n";
    // For a device this also sends the last piece, so a writer that returned without it would
    // leave the packet cut off.
    return out.Take();
}

}  // namespace

namespace {

QByteArray WriteRows(TDataSet& ds, Out& out) {
    std::vector<TField*> fields;
    // Only data fields are stored; fields of other kinds are left out of both the structure and
    // the rows.
    for (int i = 0; i < ds.FieldCount(); ++i)
        if (ds.Fields(i)->FieldKind() == fkData) fields.push_back(ds.Fields(i));
    int rows = ds.RecordCount();
    // A first guess of 12 bytes a cell, in 64 bits because rows times fields can exceed an int.
    // Too low a guess only costs a reallocation. A device needs just one chunk whatever the number
    // of rows.
    out.Reserve(out.dev ? Out::kChunk : 256 + int64_t(rows) * int64_t(fields.size()) * 12);
    std::vector<QByteArray> attr;
    WritePacketHead(out, fields, attr);
    for (int r = 0; r < rows; ++r) {
        out += "<ROW";
        for (size_t c = 0; c < fields.size(); ++c) {
            TField* f = fields[c];
            Variant v = ds.ValueAt(r, f);
            // A null is stored by leaving its attribute out. The reader then reports no cell for
            // that field.
            if (v.IsEmptyOrNull()) continue;
            out += attr[c];
            AppendValue(out, f->DataType(), v);
            out += '"';
        }
        out += "/>";
    }
    return AppendRowsEnd(out);
}

// Writes the given row numbers in the given order, reading the store's columns without building a
// Variant for most values. The field list has to be the one the store was made for, because
// DataIndex picks the column.
QByteArray WriteStoreRows(TDataSet& ds, const TCDSData& store, const std::vector<uint32_t>& rows, Out& out) {
    std::vector<TField*> fields;
    for (int i = 0; i < ds.FieldCount(); ++i)
        if (ds.Fields(i)->FieldKind() == fkData) fields.push_back(ds.Fields(i));
    std::vector<const TCDSColumn*> cols;
    std::vector<TFieldType> types;
    std::vector<bool> direct;  // the column holds the field's kind of value
    int64_t estimate = 256 + int64_t(rows.size()) * 8;
    for (TField* f : fields) {
        const TCDSColumn& c = store.cols[size_t(f->DataIndex())];
        cols.push_back(&c);
        types.push_back(f->DataType());
        // Where the column stores another kind of value than the field's type asks for, the raw
        // accessors below would give the wrong form, so such cells go through a Variant and
        // AppendValue.
        direct.push_back(ValueClassOf(f->DataType()) == c.cls);
        int64_t per = 8 + f->FieldName().size();
        if (c.cls == TValueClass::Text) {
            // Text columns are estimated from their average length, and the test for zero rows
            // avoids a division by zero.
            per += c.rows ? c.StringBytes() * 2 / c.rows + 2 : 2;
        } else {
            per += 12;
        }
        estimate += per * int64_t(rows.size());
    }
    out.Reserve(out.dev ? Out::kChunk : estimate);
    std::vector<QByteArray> attr;
    WritePacketHead(out, fields, attr);
    for (uint32_t r : rows) {
        out += "<ROW";
        for (size_t k = 0; k < fields.size(); ++k) {
            const TCDSColumn& c = *cols[k];
            if (c.IsNull(r)) continue;
            out += attr[k];
            TFieldType type = types[k];
            if (!direct[k]) {
                AppendValue(out, type, c.Get(r));
            } else {
                switch (c.cls) {
                case TValueClass::Int32: AppendInt(out, int32_t(c.Int(r))); break;
                case TValueClass::Int64: AppendInt(out, c.Int(r)); break;
                case TValueClass::Float: AppendDouble(out, c.Float(r)); break;
                case TValueClass::Text:
                    if (c.IsCompact()) AppendEscaped(out, c.Text(r));
                    else AppendEscaped(out, c.Str(r));
                    break;
                // Dates are stored as doubles and money as a raw integer count, so both go to
                // their append functions without conversion.
                case TValueClass::DateTime: AppendDateTime(out, type, c.Float(r)); break;
                case TValueClass::Money: AppendMoney(out, c.Int(r)); break;
                case TValueClass::Bool: out += c.Int(r) ? "TRUE" : "FALSE"; break;
                default: AppendValue(out, type, c.Get(r)); break;
                }
            }
            out += '"';
        }
        out += "/>";
    }
    return AppendRowsEnd(out);
}

}  // namespace

QByteArray WriteDataPacket(TDataSet& ds) {
    Out out;
    return WriteRows(ds, out);
}
void WriteDataPacket(TDataSet& ds, QIODevice& dev) {
    Out out;
    // The device has to be set before the first append: it decides the buffer's size and whether a
    // full buffer is flushed or enlarged.
    out.dev = &dev;
    WriteRows(ds, out);
}
QByteArray WriteDataPacket(TDataSet& ds, const TCDSData& store, const std::vector<uint32_t>& rows) {
    Out out;
    return WriteStoreRows(ds, store, rows, out);
}
void WriteDataPacket(TDataSet& ds, const TCDSData& store, const std::vector<uint32_t>& rows, QIODevice& dev) {
    Out out;
    out.dev = &dev;
    WriteStoreRows(ds, store, rows, out);
}

// ---------------------------------------------------------------- reading

namespace {

void ReadDataPacketXml(const QByteArray& bytes, const QString& sourceName, TPacketSink& sink) {
    // Reads a packet with the full XML parser. It serves for the structure of any packet, and for
    // the rows only when the layout rules out the scanner.
    QXmlStreamReader xml(RefuseXmlEntities<EDatabaseError>(bytes, sourceName));
    // Throws with the reader's current line and column, so the code after a call to it is not
    // reached.
    auto fail = [&](const QString& what) -> void {
        throw EDatabaseError(QStringLiteral("Ошибка чтения пакета данных «%1» (строка %2, позиция %3): %4")
                                 .arg(sourceName).arg(xml.lineNumber()).arg(xml.columnNumber()).arg(what));
    };
    std::vector<TFieldDef> defs;
    std::vector<QString> names;
    // Keys are encoded names in upper case, so a row attribute finds its field whatever its case.
    QHash<QString, int> byName;
    // The state says which elements may come next. A normal packet goes from Start through
    // InPacket, InMeta, InFields and AfterFields back to InPacket, then through InRows to InPacket
    // again and to Done. An element that does not fit the state is an error.
    enum { Start, InPacket, InMeta, InFields, AfterFields, InRows, Done } st = Start;
    int rowNo = 0;
    bool fieldsSent = false;
    while (!xml.atEnd()) {
        QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::Invalid) break;
        if (t == QXmlStreamReader::StartElement) {
            QStringView n = xml.name();
            if (st == Start) {
                if (n != QLatin1String("DATAPACKET")) fail(QStringLiteral("файл не является пакетом данных"));
                st = InPacket;
            } else if (st == InPacket && n == QLatin1String("METADATA")) {
                st = InMeta;
            } else if (st == InMeta && n == QLatin1String("FIELDS")) {
                st = InFields;
            } else if (st == InFields && n == QLatin1String("FIELD")) {
                auto a = xml.attributes();
                TFieldDef d;
                d.Name = a.value(QLatin1String("attrname")).toString();
                if (d.Name.isEmpty()) fail(QStringLiteral("поле без имени"));
                int width = a.value(QLatin1String("WIDTH")).toInt();
                if (width < 0 || width > 1 << 20) fail(QStringLiteral("неверная ширина поля %1").arg(d.Name));
                d.DataType = PacketTypeToFieldType(a.value(QLatin1String("fieldtype")).toString(),
                                                   a.value(QLatin1String("SUBTYPE")).toString(), width);
                if (d.DataType == ftUnknown)
                    fail(QStringLiteral("неизвестный тип поля %1: %2").arg(d.Name, a.value(QLatin1String("fieldtype"))));
                // The reverse of PacketFieldType: for decimals WIDTH is the precision and DECIMALS
                // becomes the field's Size.
                if (d.DataType == ftBCD || d.DataType == ftFMTBcd) {
                    d.Precision = width;
                    d.Size = a.value(QLatin1String("DECIMALS")).toInt();
                } else {
                    d.Size = width;
                }
                // A string field without a width gets 20 characters, and its values are later cut
                // to that length.
                if (IsStringType(d.DataType) && d.Size <= 0) d.Size = 20;
                d.Required = a.value(QLatin1String("required")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
                QString enc = EncodeName(d.Name);
                // Names that differ only in case count as duplicates, since the look-up for row
                // attributes ignores case.
                if (byName.contains(enc.toUpper())) fail(QStringLiteral("поле %1 повторяется").arg(d.Name));
                byName.insert(enc.toUpper(), int(defs.size()));
                names.push_back(enc);
                defs.push_back(d);
            } else if (st == AfterFields && n == QLatin1String("PARAMS")) {
                // The parameters are not used. Skipping also consumes the closing tag, so the
                // state stays as it was.
                xml.skipCurrentElement();
            } else if (st == InPacket && n == QLatin1String("ROWDATA")) {
                if (defs.empty()) fail(QStringLiteral("нет описания полей"));
                sink.SetFields(defs);
                fieldsSent = true;
                st = InRows;
            } else if (st == InRows && n == QLatin1String("ROW")) {
                ++rowNo;
                sink.BeginRow();
                const QXmlStreamAttributes attrs = xml.attributes();
                // Attributes normally come in field order, so the field after the last one is
                // tried before the hash. With fields A, B, C and a null B, A matches the guess, C
                // misses it and is found in the hash, and the guess moves past C.
                int guess = 0;
                for (const QXmlStreamAttribute& a : attrs) {
                    QStringView an = a.name();
                    int col = -1;
                    if (guess < int(names.size()) && an == names[size_t(guess)]) col = guess;
                    else {
                        if (an == QLatin1String("RowState")) continue;
                        col = byName.value(an.toString().toUpper(), -1);
                        if (col < 0) fail(QStringLiteral("строка %1: неизвестное поле %2").arg(rowNo).arg(an));
                    }
                    guess = col + 1;
                    const TFieldDef& d = defs[size_t(col)];
                    Variant v;
                    if (!PacketTextToValue(d.DataType, a.value().toString(), v))
                        fail(QStringLiteral("строка %1, поле %2: неверное значение «%3»")
                                 .arg(rowNo).arg(d.Name, a.value().left(50)));
                    // Longer texts are cut to the field's size rather than refused. ScanRows does
                    // the same, so both ways of reading give equal values.
                    if (IsStringType(d.DataType) && d.Size > 0 && v.StringRef().size() > d.Size)
                        v = Variant(v.StringRef().left(d.Size));
                    sink.Cell(col, v);
                }
                sink.EndRow();
            } else {
                fail(QStringLiteral("неожиданный элемент %1").arg(n));
            }
        } else if (t == QXmlStreamReader::EndElement) {
            QStringView n = xml.name();
            if (n == QLatin1String("FIELDS")) st = AfterFields;
            else if (n == QLatin1String("METADATA")) st = InPacket;
            else if (n == QLatin1String("ROWDATA")) st = InPacket;
            else if (n == QLatin1String("DATAPACKET")) st = Done;
        }
    }
    if (xml.hasError()) {
        QString err = xml.error() == QXmlStreamReader::PrematureEndOfDocumentError
                          ? QStringLiteral("файл обрезан")
                          : XmlReaderErrorText(xml);
        fail(err);
    }
    // Reached without a parser error but before the packet was closed, or before it was even
    // opened.
    if (st != Done) fail(st == Start ? QStringLiteral("файл не является пакетом данных") : QStringLiteral("файл обрезан"));
    if (defs.empty()) fail(QStringLiteral("нет описания полей"));
    if (!fieldsSent) sink.SetFields(defs);  // a packet without ROWDATA still gives the structure
}

// Collects the structure only.
class DefsSink : public TPacketSink {
public:
    std::vector<TFieldDef> defs;
    void SetFields(const std::vector<TFieldDef>& d) override { defs = d; }
    void BeginRow() override {}
    void Cell(int, const Variant&) override {}
    void EndRow() override {}
};

// Well-formed UTF-8 of up to three bytes a character into out; false for
// anything else (the general decoder then takes the text).
bool Utf8ToUtf16(std::string_view in, std::u16string& out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    qsizetype n = in.size();
    // Each byte yields at most one UTF-16 unit, so the input length is enough room; the rest is
    // cut off at the end. After a false result the buffer holds unfinished text and must not be
    // used.
    out.resize(size_t(n));
    char16_t* d = out.data();
    for (qsizetype i = 0; i < n;) {
        unsigned c = p[i];
        if (c < 0x80) {
            *d++ = char16_t(c);
            ++i;
        } else if (c >= 0xC2 && c < 0xE0) {
            // Lead bytes C0 and C1 are excluded by the range above, as they could only encode
            // ASCII in an overlong form. The second byte has to be a continuation byte.
            if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80) return false;
            *d++ = char16_t(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
            i += 2;
        } else if (c >= 0xE0 && c < 0xF0) {
            if (i + 2 >= n || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
            unsigned u = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            // Refuses overlong forms and encoded surrogates. E2 82 AC passes: 0x2000, 0x80 and
            // 0x2C combine to 0x20AC.
            if (u < 0x800 || (u >= 0xD800 && u < 0xE000)) return false;
            *d++ = char16_t(u);
            i += 3;
        } else {
            return false;
        }
    }
    out.resize(size_t(d - out.data()));
    return true;
}

// Reads the ROW elements straight from the bytes: the bulk of a packet.
// The bytes are either the whole packet, or a window over a device that is
// refilled between rows (a row never straddles the window's end while it is
// being read).
class RowScanner {
public:
    // Over the whole packet: there is no device, so Refill does nothing and the window never
    // moves.
    RowScanner(const QByteArray& b, qsizetype pos, const QString& src) : m_b(b), m_p(pos), m_src(src) {}
    RowScanner(QIODevice* dev, const QByteArray& head, qsizetype pos, const QString& src)
        : m_b(head), m_p(pos), m_src(src), m_dev(dev) {}

    [[noreturn]] void Fail(const QString& what) const {
        // Starts from the totals of the parts already dropped and adds the line breaks between the
        // window's start and the current position. The column counts bytes, not characters: with
        // the line starting at offset 8, position 10 is column 3.
        qint64 line = m_lines + 1, lineStart = m_lineStart;
        for (qsizetype i = 0; i < m_p && i < m_b.size(); ++i)
            if (m_b[i] == '\n') { ++line; lineStart = m_base + i + 1; }
        throw EDatabaseError(QStringLiteral("Ошибка чтения пакета данных «%1» (строка %2, позиция %3): %4")
                                 .arg(m_src).arg(line).arg(m_base + m_p - lineStart + 1).arg(what));
    }
    // Makes sure the element at the current position is in the window: up to
    // the next "<" after it (a value cannot hold "<") and a few bytes more.
    void EnsureElement() {
        if (!m_dev) return;
        for (;;) {
            qsizetype lt = m_p + 1 < m_b.size() ? m_b.indexOf('<', m_p + 1) : -1;
            // The spare bytes after the next "<" leave room for a whole closing tag, the longest
            // being "</DATAPACKET>" with 13. A tag cut by the window's end would fail to match. At
            // the end of the data this returns anyway, and the caller reports what is missing.
            if (lt >= 0 && m_b.size() - lt >= 16) return;
            if (!Refill()) return;
        }
    }
    // Everything that is left on the device (the small tail of a packet).
    void ReadRest() {
        while (Refill()) {}
    }
    // Drops the bytes already read, then appends up to one chunk. Views from Value and Name point
    // into the window and become invalid here, so it is called between rows and not inside one.
    bool Refill() {
        if (!m_dev || m_eof) return false;
        if (m_p > 0) {
            // Line breaks are rare in the rows: jump from one to the next.
            const char* d = m_b.constData();
            // The line breaks have to be counted before the bytes go, or later error messages
            // would name the wrong line.
            for (const char* at = d; (at = static_cast<const char*>(memchr(at, '\n', size_t(d + m_p - at))));) {
                ++m_lines;
                m_lineStart = m_base + (at - d) + 1;
                ++at;
            }
            m_b.remove(0, m_p);
            m_base += m_p;
            m_p = 0;
        }
        qsizetype have = m_b.size();
        // The buffer is enlarged for a full chunk and then cut back to what arrived; anything in
        // between would be read as packet text.
        m_b.resize(have + kChunk);
        qint64 got = m_dev->read(m_b.data() + have, kChunk);
        if (got < 0)
            throw EDatabaseError(QStringLiteral("Ошибка чтения пакета данных «%1»: %2").arg(m_src, m_dev->errorString()));
        m_b.resize(have + qsizetype(got));
        // Remembered, so that the device is not asked again after its end.
        if (got == 0) m_eof = true;
        return got > 0;
    }
    void SkipWs() {
        const char* d = m_b.constData();
        qsizetype n = m_b.size();
        while (m_p < n && (d[m_p] == ' ' || d[m_p] == '\n' || d[m_p] == '\r' || d[m_p] == '\t')) ++m_p;
    }
    template <size_t N>
    bool Take(const char (&lit)[N]) {
        // The array length includes the closing zero, which is not compared. Without a full match
        // the position stays where it was, so alternatives can be tried one after another.
        constexpr qsizetype n = qsizetype(N - 1);
        if (m_b.size() - m_p >= n && memcmp(m_b.constData() + m_p, lit, size_t(n)) == 0) {
            m_p += n;
            return true;
        }
        return false;
    }
    bool Take(const QByteArray& lit) {
        qsizetype n = lit.size();
        if (m_b.size() - m_p >= n && memcmp(m_b.constData() + m_p, lit.constData(), size_t(n)) == 0) {
            m_p += n;
            return true;
        }
        return false;
    }
    bool AtEnd() const { return m_p >= m_b.size(); }
    // Attribute value with entities decoded (UTF-8 bytes): a view of the
    // window, or of `scratch` when the value holds character references.
    // Valid until the window moves.
    std::string_view Value(char quote, QByteArray& scratch) {
        const char* d = m_b.constData();
        const char* end = d + m_b.size();
        const char* from = d + m_p;
        const char* q = static_cast<const char*>(memchr(from, quote, size_t(end - from)));
        // A missing quote sends the value to the slow branch, which reports the truncated file.
        if (!q) q = end;
        // Most values hold neither "<" nor "&": one look at each byte.
        const char* special = from;
        while (special < q && *special != '<' && *special != '&') ++special;
        if (special == q && q < end) {
            m_p = (q - d) + 1;
            return std::string_view(from, size_t(q - from));
        }
        scratch.resize(0);  // keeps the buffer for the next value
        // Everything from start up to the position is plain text not yet copied. It is copied at
        // each reference and at the end: for "a&amp;b" the buffer receives "a", then "&", then
        // "b".
        qsizetype start = m_p;
        while (m_p < m_b.size() && d[m_p] != quote) {
            // XML forbids this character in a value, and EnsureElement depends on that when it
            // looks for the next tag.
            if (d[m_p] == '<') Fail(QStringLiteral("символ < в значении"));
            if (d[m_p] == '&') {
                scratch.append(d + start, m_p - start);
                qsizetype semi = m_b.indexOf(';', m_p);
                // The longest reference needed, such as "&#x10FFFF;", is shorter than this limit,
                // so a stray "&" is not matched with a semicolon far away.
                if (semi < 0 || semi - m_p > 12) Fail(QStringLiteral("неверная ссылка на символ"));
                QByteArray ent = m_b.mid(m_p + 1, semi - m_p - 1);
                if (ent == "amp") scratch += '&';
                else if (ent == "lt") scratch += '<';
                else if (ent == "gt") scratch += '>';
                else if (ent == "quot") scratch += '"';
                else if (ent == "apos") scratch += '\'';
                else if (ent.startsWith('#')) {
                    bool ok = false;
                    uint code = ent.startsWith("#x") ? ent.mid(2).toUInt(&ok, 16) : ent.mid(1).toUInt(&ok, 10);
                    // Zero, surrogates and numbers above the last Unicode code point are not
                    // characters and cannot be written as UTF-8.
                    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
                        Fail(QStringLiteral("неверная ссылка на символ"));
                    char32_t c32 = char32_t(code);
                    scratch += QString::fromUcs4(&c32, 1).toUtf8();
                } else {
                    Fail(QStringLiteral("неизвестная ссылка &%1;").arg(QString::fromLatin1(ent)));
                }
                m_p = semi + 1;
                start = m_p;
                continue;
            }
            ++m_p;
        }
        if (m_p >= m_b.size()) Fail(QStringLiteral("файл обрезан"));
        scratch.append(d + start, m_p - start);
        ++m_p;  // closing quote
        return std::string_view(scratch.constData(), size_t(scratch.size()));
    }
    // Attribute name up to "=".
    bool Name(QByteArray& out) {
        qsizetype start = m_p;
        const char* d = m_b.constData();
        while (m_p < m_b.size() && d[m_p] != '=' && d[m_p] != ' ' && d[m_p] != '/' && d[m_p] != '>' && d[m_p] != '\n' &&
               d[m_p] != '\r' && d[m_p] != '\t')
            ++m_p;
        // Points into the window without copying, so the name is usable only until the window
        // moves. An empty name returns false.
        out = QByteArray::fromRawData(d + start, m_p - start);
        return m_p > start;
    }
private:
    QByteArray m_b;
    qsizetype m_p;
    QString m_src;
    QIODevice* m_dev = nullptr;
    bool m_eof = false;
    // These three keep positions relative to the whole packet while the window moves on; Fail
    // needs them for its line and column.
    qint64 m_base = 0;       // offset of the window in the packet
    qint64 m_lines = 0;      // line breaks before the window
    qint64 m_lineStart = 0;  // offset where the last of them ends
    static constexpr qsizetype kChunk = qsizetype(1) << 20;
};

// Reads from "<ROWDATA" to the end of the packet and passes typed values to the sink. The field
// list must come from the packet's own structure, where duplicate names have already been refused.
// countRows is called once, and a negative result means the number is unknown.
void ScanRows(RowScanner& sc, const std::vector<TFieldDef>& defs, TPacketSink& sink,
              const std::function<qsizetype()>& countRows) {
    sc.EnsureElement();
    if (!sc.Take("<ROWDATA")) sc.Fail(QStringLiteral("ожидается ROWDATA"));
    sc.SkipWs();
    bool emptyRows = sc.Take("/>");
    if (!emptyRows && !sc.Take(">")) sc.Fail(QStringLiteral("неверный элемент ROWDATA"));
    std::vector<QByteArray> names;
    // Encoded just as the writer encodes them, so the names can be compared as bytes without
    // decoding each attribute.
    for (const TFieldDef& d : defs) names.push_back(EncodeName(d.Name).toUtf8());
    QHash<QByteArray, int> byName;
    for (size_t i = 0; i < names.size(); ++i) byName.insert(names[i].toUpper(), int(i));
    const int ncols = int(names.size());
    std::vector<QByteArray> attrs;  // ` NAME="`
    std::vector<TValueClass> classes;
    for (size_t i = 0; i < names.size(); ++i) {
        // The same prefix the writer uses. One comparison then covers the space, the name, the
        // equals sign and the quote.
        attrs.push_back(" " + names[i] + "=\"");
        classes.push_back(ValueClassOf(defs[i].DataType));
    }
    // The sink must know its columns before the row count lets it size them and before the first
    // cell arrives.
    sink.SetFields(defs);
    if (!emptyRows) {
        qsizetype count = countRows();
        if (count >= 0) sink.RowCountHint(count);
    }
    QByteArray name, scratch;
    // Used again for each text cell. The sink receives a view of it, which is valid only during
    // the call.
    std::u16string text;
    QString fallback;
    int rowNo = 0;
    // The XML reader refuses a repeated attribute by itself; the scanner has to keep track on its
    // own. The marks are cleared for each row.
    std::vector<char> seen(defs.size());
    while (!emptyRows) {
        // White space is skipped before the window is checked, so that the check starts at the
        // element itself. It is skipped again afterwards because a refill may have brought in
        // more.
        sc.SkipWs();
        sc.EnsureElement();
        sc.SkipWs();
        if (sc.Take("</ROWDATA>")) break;
        // The closing tag of ROWDATA is tested first, and "<ROW" must follow otherwise. Running
        // out of bytes here means that the packet was cut off between rows.
        if (!sc.Take("<ROW")) sc.Fail(sc.AtEnd() ? QStringLiteral("файл обрезан") : QStringLiteral("ожидается ROW"));
        ++rowNo;
        sink.BeginRow();
        std::fill(seen.begin(), seen.end(), 0);
        int guess = 0;
        for (;;) {
            int col;
            std::string_view value;
            if (guess < ncols && sc.Take(attrs[size_t(guess)])) {
                // The next field, written as this program writes it.
                col = guess;
                value = sc.Value('"', scratch);
            } else {
                // Anything not in the writer's exact form is read step by step: other spacing,
                // single quotes, a changed order, a gap left by a null, or the end of the row.
                sc.SkipWs();
                if (sc.Take("/>")) break;
                // A row may also be closed by a separate tag, but only white space may stand
                // before it.
                if (sc.Take(">")) {
                    sc.SkipWs();
                    if (!sc.Take("</ROW>")) sc.Fail(QStringLiteral("ожидается </ROW>"));
                    break;
                }
                if (!sc.Name(name)) sc.Fail(sc.AtEnd() ? QStringLiteral("файл обрезан") : QStringLiteral("ожидается имя поля"));
                sc.SkipWs();
                if (!sc.Take("=")) sc.Fail(QStringLiteral("ожидается ="));
                sc.SkipWs();
                char q = sc.Take("\"") ? '"' : sc.Take("'") ? '\'' : 0;
                if (!q) sc.Fail(QStringLiteral("ожидается кавычка"));
                value = sc.Value(q, scratch);
                if (guess < ncols && name == names[size_t(guess)]) col = guess;
                else {
                    // Its value has already been consumed, so skipping it leaves the position at
                    // the next attribute. It is not a field and neither reader passes it on.
                    if (name == "RowState") continue;
                    col = byName.value(name.toUpper(), -1);
                    if (col < 0) sc.Fail(QStringLiteral("строка %1: неизвестное поле %2").arg(rowNo).arg(QString::fromUtf8(name)));
                }
            }
            if (seen[size_t(col)]) sc.Fail(QStringLiteral("строка %1: поле %2 повторяется").arg(rowNo).arg(defs[size_t(col)].Name));
            seen[size_t(col)] = 1;
            // Counting on from the field found, not from the guess, brings the fast comparison
            // back in step after a gap.
            guess = col + 1;
            const TFieldDef& d = defs[size_t(col)];
            const char* vb = value.data();
            const char* ve = vb + value.size();
            // Forms the fast readers do not take: through the text reader.
            auto general = [&] {
                Variant v;
                if (!PacketTextToValue(d.DataType, QString::fromUtf8(vb, qsizetype(value.size())), v)) return false;
                sink.Cell(col, v);
                return true;
            };
            bool ok = true;
            switch (classes[size_t(col)]) {
            case TValueClass::Int32: {
                int x = 0;
                auto r = std::from_chars(vb, ve, x);
                // The whole text has to be used up: "12x" stops at the x and is refused, and so is
                // an empty value.
                ok = r.ec == std::errc() && r.ptr == ve;
                if (ok) sink.CellInt(col, x);
                break;
            }
            case TValueClass::Int64: {
                long long x = 0;
                auto r = std::from_chars(vb, ve, x);
                ok = r.ec == std::errc() && r.ptr == ve;
                if (ok) sink.CellInt(col, int64_t(x));
                break;
            }
            case TValueClass::Float: {
                double x = 0;
                auto r = std::from_chars(vb, ve, x);
                ok = r.ec == std::errc() && r.ptr == ve;
                if (ok) sink.CellFloat(col, x);
                break;
            }
            case TValueClass::Text: {
                QStringView t;
                // The quick conversion refuses characters of four bytes and malformed text; Qt's
                // decoder then takes the value and puts replacement characters where it is
                // malformed.
                if (!Utf8ToUtf16(value, text)) {
                    fallback = QString::fromUtf8(vb, qsizetype(value.size()));
                    t = fallback;
                } else {
                    t = QStringView(text.data(), qsizetype(text.size()));
                }
                if (IsStringType(d.DataType) && d.Size > 0 && t.size() > d.Size) t = t.left(d.Size);
                sink.CellText(col, t);
                break;
            }
            case TValueClass::DateTime: {
                double x = 0;
                // A date without dashes and with the full time takes the quick way. Other
                // spellings, and values it cannot encode, get a second chance in the text reader.
                if (FastDateTime(d.DataType, value, x)) sink.CellDateTime(col, x);
                else ok = general();
                break;
            }
            case TValueClass::Money: {
                const char* p = vb;
                qsizetype n = qsizetype(value.size()), i = 0;
                bool neg = n > 0 && p[0] == '-';
                if (neg) ++i;
                int64_t units = 0;
                int digits = 0, frac = 0, fracDigits = 0;
                // Stopping at 14 digits keeps the amount inside 64 bits. A further digit stays
                // unread, so i does not reach n and the text reader decides.
                for (; i < n && p[i] >= '0' && p[i] <= '9' && digits < 14; ++i, ++digits) units = units * 10 + (p[i] - '0');
                bool fast = digits > 0;
                if (i < n && p[i] == '.') {
                    for (++i; i < n && p[i] >= '0' && p[i] <= '9' && fracDigits < 4; ++i, ++fracDigits) frac = frac * 10 + (p[i] - '0');
                }
                // Only a fully read text with at least one digit before the point is taken here. A
                // fifth decimal or ".5" goes to the text reader, which rounds or fills in the
                // missing part.
                if (fast && i == n) {
                    // Brings the decimals to four places: "12.5" has frac 5 with one digit, which
                    // becomes 5000, and the amount is 12 * 10000 + 5000 = 125000.
                    for (int k = fracDigits; k < 4; ++k) frac *= 10;
                    int64_t raw = units * 10000 + frac;
                    sink.CellMoney(col, neg ? -raw : raw);
                } else ok = general();
                break;
            }
            case TValueClass::Bool:
                if (value == "TRUE") sink.CellBool(col, true);
                else if (value == "FALSE") sink.CellBool(col, false);
                else ok = general();
                break;
            default: ok = general();
            }
            // The message shows at most the first 50 bytes of the value, so a long text does not
            // flood it.
            if (!ok)
                sc.Fail(QStringLiteral("строка %1, поле %2: неверное значение «%3»")
                            .arg(rowNo).arg(d.Name, QString::fromUtf8(vb, qsizetype(std::min<size_t>(value.size(), 50)))));
        }
        sink.EndRow();
    }
    // The rest has to be in the window before the closing tag is tested; otherwise AtEnd would
    // mean the end of the window and not of the packet.
    sc.ReadRest();
    sc.SkipWs();
    if (!sc.Take("</DATAPACKET>")) sc.Fail(sc.AtEnd() ? QStringLiteral("файл обрезан") : QStringLiteral("ожидается </DATAPACKET>"));
    sc.SkipWs();
    if (!sc.AtEnd()) sc.Fail(QStringLiteral("лишние данные после пакета"));
}

// Counts the ROW elements after the start of ROWDATA.
qsizetype CountRows(const char* data, qsizetype size) {
    // Closing tags have a "/" after the "<" and values cannot hold "<", so neither is counted.
    // "<ROWDATA" would match, which is why the callers start after it.
    qsizetype count = 0;
    std::string_view all(data, size_t(size));
    for (size_t at = all.find("<ROW"); at != std::string_view::npos; at = all.find("<ROW", at + 4)) ++count;
    return count;
}

}  // namespace

void ReadDataPacket(const QByteArray& bytes, const QString& sourceName, TPacketSink& sink) {
    qsizetype rows = bytes.indexOf("<ROWDATA");
    qsizetype metaEnd = bytes.indexOf("</METADATA>");
    // No rows, or rows in front of the structure: the scanner needs the field list first, so the
    // XML reader takes the whole packet.
    if (rows < 0 || metaEnd < 0 || metaEnd > rows) {
        ReadDataPacketXml(bytes, sourceName, sink);
        return;
    }
    // The structure through the XML reader, the rows through the scanner.
    DefsSink defs;
    // Cut before the rows and closed again, the head is a complete small document. Its lines and
    // columns stay those of the full packet, so error positions still fit.
    ReadDataPacketXml(bytes.left(rows) + "</DATAPACKET>", sourceName, defs);
    RowScanner sc(bytes, rows, sourceName);
    ScanRows(sc, defs.defs, sink,
             [&] { return CountRows(bytes.constData() + rows + 8, bytes.size() - rows - 8); });
}

void ReadDataPacket(QIODevice& dev, const QString& sourceName, TPacketSink& sink) {
    // The head (up to the rows) is small: read it whole.
    QByteArray head;
    qsizetype rows = -1;
    constexpr qsizetype kChunk = qsizetype(1) << 20;
    for (;;) {
        // Each search starts 8 bytes back, the length of "<ROWDATA", so a tag split between two
        // pieces is found without searching the earlier ones again.
        qsizetype from = std::max<qsizetype>(0, head.size() - 8);
        QByteArray more = dev.read(kChunk);
        if (more.isEmpty()) break;
        head += more;
        rows = head.indexOf("<ROWDATA", from);
        if (rows >= 0) break;
    }
    qsizetype metaEnd = rows >= 0 ? head.left(rows).indexOf("</METADATA>") : -1;
    if (rows < 0 || metaEnd < 0) {
        // Without the usual layout nothing can be streamed, so the rest is read into memory and
        // the other overload decides how to parse it.
        head += dev.readAll();
        ReadDataPacket(head, sourceName, sink);
        return;
    }
    DefsSink defs;
    ReadDataPacketXml(head.left(rows) + "</DATAPACKET>", sourceName, defs);
    // The packet need not begin at the start of the device. This is where it began, worked out
    // before the scanner reads further.
    qint64 headAt = dev.pos() - head.size();
    RowScanner sc(&dev, head, rows, sourceName);
    // Releases this function's share of the bytes. The scanner removes and appends in its window,
    // and QByteArray would first copy a buffer that is still shared.
    head = QByteArray();
    ScanRows(sc, defs.defs, sink, [&]() -> qsizetype {
        // One quick pass over a file counts the rows, so the columns are
        // sized once; a stream that cannot go back is read without it.
        if (dev.isSequential()) return -1;
        // The scanner may already have read ahead, so its place is remembered and restored below;
        // otherwise the next refill would continue from the end of the count.
        qint64 back = dev.pos();
        if (!dev.seek(headAt + rows + 8)) return -1;
        qsizetype count = 0;
        // One buffer for the whole pass; its first bytes carry the end of the
        // previous piece, where a "<ROW" may start.
        constexpr qsizetype kKeep = 3;
        QByteArray buf(kKeep + kChunk, Qt::Uninitialized);
        qsizetype kept = 0;
        for (;;) {
            qint64 got = dev.read(buf.data() + kept, kChunk);
            if (got <= 0) break;
            qsizetype n = kept + qsizetype(got);
            // Three kept bytes are one fewer than "<ROW" has, so a tag split between pieces is
            // completed by the next one, while a tag already counted is never carried over whole
            // and counted twice.
            count += CountRows(buf.constData(), n);
            kept = std::min(kKeep, n);
            // After a very short read the source and the target can overlap, which memmove allows
            // and memcpy does not.
            memmove(buf.data(), buf.constData() + n - kept, size_t(kept));
        }
        dev.seek(back);
        return count;
    });
}
