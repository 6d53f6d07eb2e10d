/*
 * Cuts words out of text, tests strings against wildcard templates, measures edit distance, and
 * steps or corrects codes. Positions are 1-based for callers while most loops index from 0, hence
 * the +1 and -1 at the edges. The word scanners keep no state and do not consume the delimiter
 * after a word, so a caller walking a line must advance by itself.
 */
#include "core/TextScan.h"

#include "core/Ean13.h"
#include "core/StrUtils.h"
#include "core/StringList.h"

#include <algorithm>
#include <vector>

bool IsDigit(QChar Value)
{
    return Value.isDigit();
}

bool IsAlphaDigit(QChar Value, bool OnlyAlpha, bool OnlyUpper)
{
    // Digits are settled first, so OnlyUpper restricts letters alone: '5' passes with it set.
    if (Value.isDigit()) return !OnlyAlpha;
    if (!Value.isLetter()) return false;
    return !OnlyUpper || Value.isUpper();
}

bool IsTypingChar(int Key)
{
    switch (Key) {
    case 13:
    case 16:
    case 17:
    case 18: return false;
    case 32:
    case 96:
    case 186:
    case 188:
    case 190:
    case 219:
    case 221:
    case 222: return true;
    default: break;
    }
    // Without this bound the cast would drop the high bits, and 0x10041 would pass as 'A'.
    if (Key < 0 || Key > 0xFFFF) return false;
    const QChar c{char16_t(Key)};
    return c.isLetter() || c.isDigit();
}

// A quoted item keeps its quotes, doubled ones included: with ';' as delimiter, "a;b";c gives
// "a;b" with the quotes still on. An all-blank text gives an empty Text and a Position one past
// its end.
void GetNextDelimited(const QString& Text, const QString& Delimiters, bool IgnoreQuotes, PositionRecord& Rec)
{
    Rec.Position = 1;
    Rec.Text.clear();
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n && Text.at(i) == QLatin1Char(' ')) ++i;
    Rec.Position = int(i + 1);
    if (i >= n) return;
    qsizetype j = i;
    if (!IgnoreQuotes && Text.at(i) == QLatin1Char('"')) {
        j = i + 1;
        for (;;) {
            const qsizetype q = Text.indexOf(QLatin1Char('"'), j);
            if (q < 0) {
                j = n;  // unclosed: the rest of the text
                break;
            }
            if (q + 1 < n && Text.at(q + 1) == QLatin1Char('"')) {
                j = q + 2;  // a doubled quote stands for one
                continue;
            }
            j = q + 1;
            break;
        }
    }
    while (j < n && !Delimiters.contains(Text.at(j))) ++j;
    Rec.Text = Text.mid(i, j - i);
}

namespace {

// Length of the longest token that begins at pos (0: none).
qsizetype tokenAt(const QString& text, qsizetype pos, const QStringList& tokens)
{
    qsizetype best = 0;
    for (const QString& t : tokens) {
        // Only a longer token replaces the best, so at "<=" the tokens "<" and "<=" give 2 in
        // either order.
        if (t.isEmpty() || t.size() <= best) continue;
        if (QStringView(text).mid(pos, t.size()).compare(t, Qt::CaseInsensitive) == 0) best = t.size();
    }
    return best;
}

}  // namespace

// A token ends a word without any delimiter: with a blank as delimiter and the token "<=", " a<=b"
// gives "a" at 2, and a further call on "<=b" gives "<=". Tokens keep their spelling in Text even
// with UpperCase. Position -1 means nothing is left.
void GetWord(const QString& Text, const QString& Delimiters, bool SkipLeading, PositionRecord& Rec,
             const QStringList& Tokens, bool UpperCase)
{
    Rec.Position = 1;
    Rec.Text.clear();
    const qsizetype n = Text.size();
    qsizetype pos = 0;
    if (SkipLeading)
        while (pos < n && Delimiters.contains(Text.at(pos)) && !tokenAt(Text, pos, Tokens)) ++pos;
    if (pos >= n) {
        Rec.Position = -1;
        return;
    }
    Rec.Position = int(pos + 1);
    if (const qsizetype len = tokenAt(Text, pos, Tokens)) {
        Rec.Text = Text.mid(pos, len);
        return;
    }
    qsizetype end = pos;
    while (end < n && !Delimiters.contains(Text.at(end)) && !tokenAt(Text, end, Tokens)) ++end;
    Rec.Text = Text.mid(pos, end - pos);
    if (UpperCase) Rec.Text = Rec.Text.toUpper();
}

// First is output only: the scan starts at the beginning of Str whatever it holds.
QString GetWord(const QString& Str, int& First, const QString& SpaceChars, bool LeftTrim)
{
    PositionRecord rec;
    GetWord(Str, SpaceChars, LeftTrim, rec);
    First = rec.Position;
    return rec.Text;
}

// A digit can continue an identifier but not begin one: "12ab3-c" gives "ab3" at 3.
void GetFirstIdent(const QString& Text, PositionRecord& Rec)
{
    Rec.Text.clear();
    Rec.Position = -1;
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n && !Text.at(i).isLetter()) ++i;
    if (i >= n) return;
    qsizetype j = i + 1;
    while (j < n && (Text.at(j).isLetter() || Text.at(j).isDigit())) ++j;
    Rec.Text = Text.mid(i, j - i);
    Rec.Position = int(i + 1);
}

// Steps back over delimiters, then over the word before them: in "ab cd" split at blanks, Pos 5
// gives 4. The result is 0 both when no word is found and when the word begins the text.
int GetWordStartPos(const QString& Text, int Pos, const QString& Delimiters)
{
    qsizetype i = std::min<qsizetype>(Pos, Text.size());  // 1-based
    while (i >= 1 && Delimiters.contains(Text.at(i - 1))) --i;
    if (i < 1) return 0;
    while (i >= 1 && !Delimiters.contains(Text.at(i - 1))) --i;
    if (i < 1) return 0;
    return int(i + 1);
}

namespace {

// One template (trimmed and already in the case of S) against S.
bool matchOneTemplate(const QString& tmpl, const QString& s, QChar symb)
{
    if (!tmpl.contains(symb)) return !tmpl.isEmpty() && tmpl == s;
    QStringList parts = tmpl.split(symb);
    // Prefix, up to five middle pieces and the suffix: a seventh wildcard
    // ends the template.
    if (parts.size() > 7) parts.resize(7);
    // A template of wildcards alone matches nothing.
    if (std::all_of(parts.cbegin(), parts.cend(), [](const QString& p) { return p.isEmpty(); })) return false;
    const QString& prefix = parts.first();
    const QString& suffix = parts.last();
    if (!prefix.isEmpty() && !s.startsWith(prefix)) return false;
    if (!suffix.isEmpty() && !s.endsWith(suffix)) return false;
    const qsizetype L = s.size();
    qsizetype previous = 0;
    bool first = true;
    for (qsizetype k = 1; k + 1 < parts.size(); ++k) {
        const QString& middle = parts.at(k);
        if (middle.isEmpty()) continue;  // "%%" stands for one wildcard
        // Each search runs from the start of s, and growing 1-based positions keep the pieces in
        // order. With '%' as symb, "a%cd%f" finds "cd" at 3 in "abcdef" and matches.
        const qsizetype pos = s.indexOf(middle) + 1;
        if (pos == 0 || pos >= L || pos <= previous) return false;
        // A piece found at 1 would lie on the prefix, so "a%a%" does not match "abc".
        if (first && pos == 1 && !prefix.isEmpty()) return false;
        first = false;
        previous = pos;
    }
    return true;
}

}  // namespace

// One matching piece is enough. Pieces are trimmed, so with ';' as Delimiter "AB%; CD" accepts
// "cd" when case is ignored. A null Delimiter makes the whole string one template.
bool StrInTemplate(const QString& TempStr, const QString& pStr, bool CaseSensitive, QChar Symb, QChar Delimiter)
{
    QString s = pStr.trimmed();
    if (!CaseSensitive) s = s.toUpper();
    if (s.isEmpty()) return false;
    QString t = CaseSensitive ? TempStr : TempStr.toUpper();
    while (!t.isEmpty()) {
        QString piece;
        const qsizetype d = Delimiter.isNull() ? -1 : t.indexOf(Delimiter);
        if (d >= 0) {
            piece = t.left(d);
            t.remove(0, d + 1);
        } else {
            piece = t;
            t.clear();
        }
        if (matchOneTemplate(piece.trimmed(), s, Symb)) return true;
    }
    return false;
}

bool StrInTemplateList(const TStrings* List, const QString& Str, bool CaseSensitive, QChar Symb)
{
    if (!List) return false;
    for (int i = 0; i < List->Count(); ++i)
        if (StrInTemplate(List->Strings(i), Str, CaseSensitive, Symb)) return true;
    return false;
}

// An empty mask list accepts every name, yet ";" accepts none. Index is the 1-based place in Name
// where matching starts; below 2 the whole name is used.
bool MatchesMaskList(const QString& Masks, const QString& Name, int Index)
{
    if (Masks.isEmpty() || Masks == QLatin1String("*")) return true;
    const QString name = Index > 1 ? Name.mid(Index - 1) : Name;
    const QStringList masks = Masks.split(QLatin1Char(';'));
    for (const QString& mask : masks) {
        if (mask.isEmpty()) continue;  // an empty item matches nothing
        if (MatchWildcard(name, mask, false)) return true;
    }
    return false;
}

namespace {

// Two rows replace the full table: prev[j] is the distance from the first i-1 characters of a to
// the first j of b. Cells are written before they are read, so rows left by an earlier call can be
// reused. For "ab" and "b" prev goes {0,1}, {1,1}, {2,1}, giving 1.
int levenshtein(QStringView a, QStringView b, std::vector<int>& prev, std::vector<int>& cur)
{
    if (a.isEmpty()) return int(b.size());
    if (b.isEmpty()) return int(a.size());
    prev.resize(b.size() + 1);
    cur.resize(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) prev[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
        }
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

}  // namespace

int LeveDist(const QString& Value1, const QString& Value2)
{
    std::vector<int> prev, cur;
    return levenshtein(Value1, Value2, prev, cur);
}

// Only the first 199 characters count, so texts that differ later have distance 0.
int LeveDist1(const QString& Value1, const QString& Value2)
{
    // Work rows kept between calls; one set per thread.
    thread_local std::vector<int> prev, cur;
    return levenshtein(QStringView(Value1).left(199), QStringView(Value2).left(199), prev, cur);
}

namespace {

const QString& nextStrRussian()
{
    static const QString s = QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    return s;
}

// Ё is not in the alphabet, so it leads to А like other characters outside it. Я returns itself,
// meaning no successor.
QChar russianSuccessor(QChar c)
{
    const QString& abc = nextStrRussian();
    const qsizetype i = abc.indexOf(c);
    if (i < 0) return abc.at(0);
    if (i == abc.size() - 1) return c;
    return abc.at(i + 1);
}

// A result not above c makes NextStr carry to the left. Under lpALL '9' gives 'A' and 'Z' gives
// the Cyrillic 'А'; under lpONlyDigits '9' gives '0'.
QChar successor(QChar c, LocalizeParams lp)
{
    const char16_t u = c.unicode();
    if (u < '0') return QLatin1Char('0');
    if (u <= '8') return QChar(char16_t(u + 1));
    switch (lp) {
    case lpONlyDigits: return QLatin1Char('0');
    case lpOnlyANSI:
        if (u <= 64) return QLatin1Char('A');
        if (u >= 'A' && u <= 'Y') return QChar(char16_t(u + 1));
        return c;
    case lpOnlyOEM: return russianSuccessor(c);
    case lpALL:
        if (u <= 64) return QLatin1Char('A');
        if (u >= 'A' && u <= 'Y') return QChar(char16_t(u + 1));
        return russianSuccessor(c);
    }
    return c;
}

}  // namespace

// Raises the rightmost character that can grow, from FirstSymbol on, and resets those after it to
// '0': "A19" becomes "A20" with lpONlyDigits and "A1A" with lpALL. If none can grow, '0' is
// appended, "99" to "990"; at MaxLength the upper-cased value returns unchanged, so callers must
// compare to notice the end.
QString NextStr(const QString& Value, int FirstSymbol, int MaxLength, int DefaultLength, LocalizeParams LocParams)
{
    QString r = Value.toUpper();
    const QString o = r;
    if (FirstSymbol < 1) FirstSymbol = 1;
    while (r.size() < FirstSymbol - 1) r += QLatin1Char('0');
    while (r.size() < std::min(DefaultLength, MaxLength)) r += QLatin1Char('0');
    for (qsizetype i = std::min<qsizetype>(r.size(), MaxLength); i >= FirstSymbol; --i) {
        const QChar n = successor(r.at(i - 1), LocParams);
        if (r.at(i - 1) < n) {
            r[i - 1] = n;
            for (qsizetype j = i; j < r.size(); ++j) r[j] = QLatin1Char('0');
        }
        // Padding already makes r differ, so only its last place is tried: "A" with DefaultLength
        // 3 becomes "A01".
        if (r != o) break;
    }
    if (r == o && r.size() < MaxLength) r += QLatin1Char('0');
    return r;
}

QString BarcodeAdd13(const QString& Barcode)
{
    const int check = EAN13CheckDigit(Barcode);
    return check < 0 ? Barcode : Barcode + QChar(char16_t(u'0' + check));
}

// The order matters because the steps test the length. With Trim13 and Add13 together,
// "01234567890128" loses its leading zero, then its last digit, and gets a newly computed check
// digit.
QString CorrectBarCode(const QString& BarCode, bool Trim13, bool Add13, bool OnlyDigits, bool TrimNullsBefore)
{
    QString s = BarCode.trimmed();
    if (s.size() == 14 && s.startsWith(QLatin1Char('0'))) s.remove(0, 1);
    if (Trim13 && s.size() == 13) s.chop(1);
    if (Add13 && s.size() == 12) s = BarcodeAdd13(s);
    // Zeros are dropped before the digit filter, so "A0012" with both flags ends as "0012".
    if (TrimNullsBefore) {
        qsizetype i = 0;
        while (i < s.size() && s.at(i) == QLatin1Char('0')) ++i;
        s.remove(0, i);
    }
    if (OnlyDigits) s.removeIf([](QChar c) { return c.unicode() < '0' || c.unicode() > '9'; });
    return s;
}
