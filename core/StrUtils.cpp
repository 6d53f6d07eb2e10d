/*
 * Text helpers that compare, split, join, replace, quote and match strings. Splitting rests on
 * StringToArray and joining on StrArrayToString; the list, number, membership and substring
 * functions are built from these two, so their treatment of empty items carries over. Part numbers
 * and text positions count from 1, while positions in a string array count from 0. The state kept
 * between calls is a pair of collators per thread.
 */
#include "core/StrUtils.h"
#include "core/Parsers.h"
#include "core/StringList.h"
#include "core/Variant.h"
#include <QCollator>
#include <QLocale>

// --- Trimming and comparison ------------------------------------------------------

QString Trim(const QString& S)
{
    // Everything up to code 32 is cut, control characters included, but a no-break space stays.
    qsizetype b = 0, e = S.size();
    while (b < e && S[b].unicode() <= 32) ++b;
    while (e > b && S[e - 1].unicode() <= 32) --e;
    return (b == 0 && e == S.size()) ? S : S.mid(b, e - b);
}

QString TrimLeft(const QString& S)
{
    qsizetype b = 0;
    while (b < S.size() && S[b].unicode() <= 32) ++b;
    return b == 0 ? S : S.mid(b);
}

QString TrimRight(const QString& S)
{
    qsizetype e = S.size();
    while (e > 0 && S[e - 1].unicode() <= 32) --e;
    return e == S.size() ? S : S.left(e);
}

namespace {
// The reference belongs to the calling thread and must not be handed to another one.
QCollator& collator(bool caseSensitive)
{
    // One collator per thread: collators are not shared between threads.
    thread_local QCollator sensitive = [] {
        QCollator c{QLocale(QLocale::Russian, QLocale::Russia)};
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    thread_local QCollator insensitive = [] {
        QCollator c{QLocale(QLocale::Russian, QLocale::Russia)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return caseSensitive ? sensitive : insensitive;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
}  // namespace

int AnsiCompareStr(const QString& S1, const QString& S2)
{
    if (S1 == S2) return 0;
    const int c = collator(true).compare(S1, S2);
    // The collator may rank different strings as equal; the plain comparison then decides, so 0
    // means identical and sorting gets a definite order.
    return c != 0 ? sign(c) : sign(S1.compare(S2, Qt::CaseSensitive));
}

int AnsiCompareText(const QString& S1, const QString& S2)
{
    // Equality is settled without the collator, so 0 is returned exactly when AnsiSameText is
    // true. The same result breaks ties below.
    const int eq = S1.compare(S2, Qt::CaseInsensitive);
    if (eq == 0) return 0;
    const int c = collator(false).compare(S1, S2);
    return c != 0 ? sign(c) : sign(eq);
}

bool AnsiSameText(const QString& S1, const QString& S2) { return S1.compare(S2, Qt::CaseInsensitive) == 0; }
bool AnsiSameStr(const QString& S1, const QString& S2) { return S1 == S2; }

QString StringReplace(const QString& S, const QString& OldPattern, const QString& NewPattern, TReplaceFlags Flags)
{
    // An empty pattern would match between all characters, so the text is returned as it is.
    if (OldPattern.isEmpty()) return S;
    const Qt::CaseSensitivity cs = (Flags & rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString r = S;
    if (Flags & rfReplaceAll) return r.replace(OldPattern, NewPattern, cs);
    const qsizetype at = r.indexOf(OldPattern, 0, cs);
    if (at >= 0) r.replace(at, OldPattern.size(), NewPattern);
    return r;
}

// --- Splitting -----------------------------------------------------------------------

QStringList StringToArray(const QString& Text, const QString& Separators, bool TrimItems)
{
    QStringList r;
    // Empty text gives no items, not one empty item; the membership and list functions rely on
    // that.
    if (Text.isEmpty()) return r;
    qsizetype start = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        // Each character of Separators splits on its own. "a;;b," with ";," gives "a", "", "b" and
        // "": neighbouring and trailing separators leave empty items.
        if (Separators.contains(Text[i])) {
            r << Text.mid(start, i - start);
            start = i + 1;
        }
    }
    r << Text.mid(start);
    if (TrimItems)
        for (QString& s : r) s = Trim(s);
    return r;
}

QStringList StringToArrayMulti(const QString& Text, const QStringList& Separators, bool TrimItems)
{
    // Each separator becomes a NUL character, at which the text is then split; a NUL already in
    // the text splits too. Order matters: on "a--b" the list "--", "-" gives two items, but "-",
    // "--" gives three, the middle one empty.
    QString s = Text;
    for (const QString& sep : Separators)
        if (!sep.isEmpty()) s.replace(sep, QString(QChar(0)));
    return StringToArray(s, QString(QChar(0)), TrimItems);
}

namespace {
// The items are ready before the list is cleared, so the source text may come from the list
// itself. EndUpdate runs on both paths, because a missed one would leave the update open. A null
// list is ignored.
void fillList(const QStringList& items, TStrings* List, bool AddValues)
{
    if (!List) return;
    List->BeginUpdate();
    try {
        if (!AddValues) List->Clear();
        List->AddStrings(items);
    } catch (...) {
        List->EndUpdate();
        throw;
    }
    List->EndUpdate();
}
}  // namespace

void StringToList(const QString& Str, TStrings* List, const QString& Separators, bool AddValues, bool TrimStrings)
{
    // Empty separators mean ";" here, whereas StringToArray would leave the text whole.
    fillList(StringToArray(Str, Separators.isEmpty() ? QStringLiteral(";") : Separators, TrimStrings), List, AddValues);
}

void StringToListMulti(const QString& Str, TStrings* List, const QStringList& Separators, bool AddValues,
                       bool TrimStrings)
{
    fillList(StringToArrayMulti(Str, Separators, TrimStrings), List, AddValues);
}

QList<int> StringToIntArray(const QString& Text, const QString& Separators)
{
    QList<int> r;
    // Empty items are converted too, so the numbers keep the positions of their parts.
    for (const QString& s : StringToArray(Text, Separators)) r << StrToIntProtected(s, 0);
    return r;
}

QList<int64_t> StringToInt64Array(const QString& Text, const QString& Separators)
{
    QList<int64_t> r;
    for (const QString& s : StringToArray(Text, Separators)) r << StrToInt64Protected(s, 0);
    return r;
}

std::vector<Variant> StringToVariantArray(const QString& Text, const QString& Separators)
{
    std::vector<Variant> r;
    for (const QString& s : StringToArray(Text, Separators)) r.emplace_back(s);
    return r;
}

// --- Joining --------------------------------------------------------------------------

QString StrArrayToString(const QStringList& Arr, const QString& Separator, const QString& QuoteWith)
{
    QString r;
    for (qsizetype i = 0; i < Arr.size(); ++i) {
        if (i > 0) r += Separator;
        // QuoteWith is put on both sides and the item itself is not changed: "a" and "b" with ","
        // and a single quote give 'a','b'.
        r += QuoteWith + Arr[i] + QuoteWith;
    }
    return r;
}

QString ListToString(const TStrings* List, const QString& Separator, const QString& QuoteWith)
{
    return List ? StrArrayToString(List->ToStringList(), Separator, QuoteWith) : QString();
}

QString IntArrayToString(const QList<int>& Arr, const QString& Separator, const QString& QuoteWith)
{
    QStringList items;
    for (int v : Arr) items << QString::number(v);
    return StrArrayToString(items, Separator, QuoteWith);
}

QString Int64ArrayToString(const QList<int64_t>& Arr, const QString& Separator, const QString& QuoteWith)
{
    QStringList items;
    for (int64_t v : Arr) items << QString::number(v);
    return StrArrayToString(items, Separator, QuoteWith);
}

QString CheckStringValues(const QString& Value, const QString& Separator, const QString& SeparatorCheckValues,
                          const QString& QuoteValuesWith, bool TrimValues)
{
    // Splits and joins again with other separators and quotes: "1;2" can become '1','2'. An empty
    // Value stays empty, without quotes.
    return StrArrayToString(StringToArray(Value, SeparatorCheckValues, TrimValues), Separator, QuoteValuesWith);
}

// --- Parts of delimited text ------------------------------------------------------------

QString GetSubstring(const QString& Value, int Index, const QString& Delimiter)
{
    if (Index <= 0) return QString();
    qsizetype pos = 0;
    // Skips Index - 1 delimiters. For part 2 of "a;b;c" one pass sets pos to 2, the next delimiter
    // is at 3 and "b" is returned. A part beyond the end gives the same empty string as an empty
    // part.
    for (int i = 1; i < Index; ++i) {
        if (Delimiter.isEmpty()) return QString();
        const qsizetype at = Value.indexOf(Delimiter, pos);
        if (at < 0) return QString();
        pos = at + Delimiter.size();
    }
    // With an empty delimiter the whole text is part 1 and there are no others.
    const qsizetype end = Delimiter.isEmpty() ? -1 : Value.indexOf(Delimiter, pos);
    return end < 0 ? Value.mid(pos) : Value.mid(pos, end - pos);
}

void SetSubstring(QString& StrValue, int Index, const QString& SubstrValue, const QString& Delimiter)
{
    if (Index <= 0) return;
    // Missing parts are added empty: setting part 4 of "a;b" to "x" gives "a;b;;x". An Index of 0
    // or less leaves the text alone.
    QStringList parts = StringToArrayMulti(StrValue, {Delimiter}, false);
    while (parts.size() < Index) parts << QString();
    parts[Index - 1] = SubstrValue;
    StrValue = StrArrayToString(parts, Delimiter, QString());
}

QString SetSubstring1(QString StrValue, int Index, const QString& SubstrValue, const QString& Delimiter)
{
    SetSubstring(StrValue, Index, SubstrValue, Delimiter);
    return StrValue;
}

QString SetStrListValue(const QString& Text, const QString& Name, const QString& Value, const QString& Separator)
{
    const QString sep = Separator.isEmpty() ? QStringLiteral(";") : Separator;
    TStringList list;
    StringToList(Text, &list, sep);
    list.SetValues(Name, Value);
    return ListToString(&list, sep);
}

namespace {
bool sameItem(const QString& a, const QString& b, bool ignoreCase) { return ignoreCase ? AnsiSameText(a, b) : a == b; }
}  // namespace

bool StringInArray(const QString& Value, const QStringList& Arr, bool IgnoreCase)
{
    return IndexOfString(Value, Arr, IgnoreCase) >= 0;
}

// The first match wins; an empty array gives -1.
int IndexOfString(const QString& Value, const QStringList& Arr, bool IgnoreCase)
{
    for (qsizetype i = 0; i < Arr.size(); ++i)
        if (sameItem(Value, Arr[i], IgnoreCase)) return int(i);
    return -1;
}

bool StringInList(const QString& Value, const QString& ListValue, const QString& Separators, bool TrimStrings,
                  bool IgnoreCase)
{
    // Trimming applies to the list's items, not to Value. An empty list contains nothing, not even
    // an empty Value.
    return StringInArray(Value, StringToArray(ListValue, Separators, TrimStrings), IgnoreCase);
}

bool StringInList1(const QString& Value, const QString& ListValue, const QStringList& Separators, bool TrimStrings,
                   bool IgnoreCase)
{
    return StringInArray(Value, StringToArrayMulti(ListValue, Separators, TrimStrings), IgnoreCase);
}

// Index is a position counted from 1, but the result is an array position counted from 0. The
// first fitting item wins, so for "abc" the array "ab", "abc" gives 0; put longer items first
// where that matters.
int StartsWithAnyAt(const QString& Text, const QStringList& Arr, bool IgnoreCase, int Index)
{
    if (Arr.isEmpty() || Index < 1 || Index > Text.size()) return -1;
    for (qsizetype i = 0; i < Arr.size(); ++i) {
        const QString& item = Arr[i];
        // An item longer than the remaining text cannot match.
        if (Index - 1 + item.size() > Text.size()) continue;
        if (sameItem(Text.mid(Index - 1, item.size()), item, IgnoreCase)) return int(i);
    }
    return -1;
}

bool IsAllEmpty(const QStringList& Arr, bool TrimItems)
{
    // An array without items counts as all empty, so IsEmptyList is true both for "" and for ";;".
    for (const QString& s : Arr)
        if (!(TrimItems ? Trim(s) : s).isEmpty()) return false;
    return true;
}

bool IsEmptyList(const QString& Text, const QString& Separators, bool TrimItems)
{
    return IsAllEmpty(StringToArray(Text, Separators, TrimItems), false);
}

// --- Appending and choosing --------------------------------------------------------------

void AddString(QString& Value, const QString& AddValue, const QString& Delimiter)
{
    // Empty additions are skipped, so no stray delimiters appear and a list can be built up from
    // optional parts.
    if (AddValue.isEmpty()) return;
    if (!Value.isEmpty()) Value += Delimiter;
    Value += AddValue;
}

QString CoalesceStr(const QString& A, const QString& B) { return A.isEmpty() ? B : A; }

QString Coalesce_String(const QStringList& Values)
{
    for (const QString& s : Values)
        if (!s.isEmpty()) return s;
    return QString();
}

QString EnsureEndsWith(const QString& Text, const QString& Suffix, bool IgnoreCase)
{
    return Text.endsWith(Suffix, IgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) ? Text : Text + Suffix;
}

// --- Replacing, trimming and quoting -------------------------------------------------------

QString StringReplaceMulti(const QString& S, const QStringList& OldPatterns, const QStringList& NewPatterns,
                           TReplaceFlags Flags)
{
    QString r = S;
    for (qsizetype i = 0; i < OldPatterns.size(); ++i) {
        // When the new patterns run out, the last one is used again; without any, the matches are
        // deleted. Replacements run one after another on the result so far: "a" to "b" and then
        // "b" to "c" turns "a" into "c".
        const QString repl = NewPatterns.isEmpty() ? QString() : NewPatterns[std::min(i, NewPatterns.size() - 1)];
        r = StringReplace(r, OldPatterns[i], repl, Flags);
    }
    return r;
}

QString ReplaceStrings(const QString& S, const QStringList& OldPatterns, const QStringList& NewPatterns,
                       TReplaceFlags Flags)
{
    return StringReplaceMulti(S, OldPatterns, NewPatterns, Flags);
}

QString ReplaceChars(const QString& S, const QString& Chars, QChar NewChar)
{
    QString r;
    r.reserve(S.size());
    for (QChar c : S) {
        // A zero NewChar removes the listed characters instead of replacing them.
        if (!Chars.contains(c)) r += c;
        else if (NewChar.unicode() != 0) r += NewChar;
    }
    return r;
}

QString ReplaceCRLF(const QString& S, const QString& Placeholder)
{
    return StringReplace(S, QStringLiteral("\r\n"), Placeholder, rfReplaceAll | rfIgnoreCase);
}

QString RestoreCRLF(const QString& S, const QString& Placeholder)
{
    // Undoes ReplaceCRLF as long as the placeholder does not occur in the original text in either
    // case, since matching ignores case. An empty placeholder changes nothing.
    return StringReplace(S, Placeholder, QStringLiteral("\r\n"), rfReplaceAll | rfIgnoreCase);
}

QString DeleteSpaces(const QString& Value)
{
    QString r;
    r.reserve(Value.size());
    for (QChar c : Value) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
        // A blank is kept just after a non-blank, so leading ones vanish and runs shrink to one.
        // At most one can be left at the end, so cutting one character below is enough.
        if (c == QLatin1Char(' ') && (r.isEmpty() || r.back() == QLatin1Char(' '))) continue;
        r += c;
    }
    if (r.endsWith(QLatin1Char(' '))) r.chop(1);
    return r;
}

QString StrTrimChar(const QString& S, QChar C, bool Left, bool Right)
{
    qsizetype b = 0, e = S.size();
    // If the text consists of C alone, the left pass moves b up to e and the result is empty.
    if (Left)
        while (b < e && S[b] == C) ++b;
    if (Right)
        while (e > b && S[e - 1] == C) --e;
    return S.mid(b, e - b);
}

QString StripEnclosingChars(const QString& S, QChar First, QChar Last)
{
    QString r = Trim(S);
    // Each side is handled separately and loses at most one character: "(a" gives "a". The size
    // check leaves a lone character in place.
    if (r.size() > 1 && r.front() == First) r.remove(0, 1);
    if (r.size() > 1 && r.back() == Last) r.chop(1);
    return Trim(r);
}

QString EncloseInChars(const QString& S, QChar First, QChar Last)
{
    QString r = Trim(S);
    if (!r.startsWith(First)) r.prepend(First);
    if (!r.endsWith(Last)) r.append(Last);
    return r;
}

bool IsQuotedStr(const QString& Text)
{
    const QString t = Trim(Text);
    auto isQuote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
    // The two ends may be different quote characters, while UnquoteString wants the same one at
    // both.
    return t.size() >= 2 && isQuote(t.front()) && isQuote(t.back());
}

QString UnquoteString(const QString& Text)
{
    if (Text.size() > 1) {
        for (QChar q : {QLatin1Char('\''), QLatin1Char('"')})
            if (Text.front() == q && Text.back() == q) return Text.mid(1, Text.size() - 2);
    }
    return Text;
}

QString DequoteCSVField(const QString& Text)
{
    QString t = Trim(Text);
    if (t.size() >= 2 && t.front() == QLatin1Char('"') && t.back() == QLatin1Char('"')) {
        // The outer quotes go first, then doubled ones inside become single: "a ""b""" turns into
        // a "b". Text without outer quotes keeps its doubled quotes.
        t = t.mid(1, t.size() - 2);
        t.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    return t;
}

QString StrPad(const QString& SourceValue, int Len, const QString& PadValue, bool LeftPad)
{
    const qsizetype n = SourceValue.size();
    if (Len == n) return SourceValue;
    // A shorter Len cuts the right end whichever side is padded; a negative one gives an empty
    // string.
    if (Len < n) return SourceValue.left(std::max(Len, 0));
    const QString pad = PadValue.isEmpty() ? QStringLiteral(" ") : PadValue;
    const qsizetype missing = Len - n;
    // The repeat count is rounded up and the excess cut: "7" padded to 4 with "ab" lacks 3, so
    // "abab" is cut to "aba", and left padding gives "aba7".
    QString fill = pad.repeated((missing + pad.size() - 1) / pad.size()).left(missing);
    return LeftPad ? fill + SourceValue : SourceValue + fill;
}

QString StrLPad(const QString& SourceValue, int Len, const QString& PadValue) { return StrPad(SourceValue, Len, PadValue, true); }
QString StrRPad(const QString& SourceValue, int Len, const QString& PadValue) { return StrPad(SourceValue, Len, PadValue, false); }

QChar StrToChar(const QString& Text) { return Text.isEmpty() ? QChar(0) : Text[0]; }

QString FirstUpperCase(const QString& Value)
{
    if (Value.isEmpty()) return Value;
    return Value.left(1).toUpper() + Value.mid(1);
}

QString ReverseCase(const QString& Value)
{
    QString r = Value;
    // Works character by character, so the length stays the same and characters without case are
    // kept.
    for (QChar& c : r) {
        if (c.isLower()) c = c.toUpper();
        else if (c.isUpper()) c = c.toLower();
    }
    return r;
}

int LastPos(const QString& Substr, const QString& SourceString)
{
    if (Substr.isEmpty()) return 0;
    // Counts from 1, so the -1 for "not found" becomes 0. "ab" in "abab" gives 3.
    return int(SourceString.lastIndexOf(Substr)) + 1;
}

bool MatchWildcard(const QString& Text, const QString& Mask, bool IgnoreCase)
{
    const Qt::CaseSensitivity cs = IgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (Text.compare(Mask, cs) == 0) return true;
    auto same = [&](QChar a, QChar b) { return IgnoreCase ? a.toCaseFolded() == b.toCaseFolded() : a == b; };
    // Greedy match with one back-tracking point at the last "*".
    qsizetype t = 0, m = 0, starM = -1, starT = 0;
    const qsizetype tn = Text.size(), mn = Mask.size();
    while (t < tn) {
        if (m < mn && Mask[m] == QLatin1Char('*')) {
            while (m < mn && Mask[m] == QLatin1Char('*')) ++m;
            // Remembers the mask position after the star and the text position from which the star
            // has so far taken nothing.
            starM = m;
            starT = t;
        } else if (m < mn && (Mask[m] == QLatin1Char('?') || same(Mask[m], Text[t]))) {
            ++m;
            ++t;
        } else if (starM >= 0) {
            // On a mismatch the last star takes one more character and matching resumes behind it.
            // For "aab" and "*ab" the second "a" fails against "b", so the star takes the first
            // "a" and "ab" then fits. Earlier stars need no retry.
            m = starM;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (m < mn && Mask[m] == QLatin1Char('*')) ++m;
    // The text is used up; stars left in the mask match nothing, but any other remaining character
    // means no match.
    return m == mn;
}

QString AnsiQuotedStr(const QString& S, QChar Quote)
{
    QString r;
    r.reserve(S.size() + 2);
    r += Quote;
    for (QChar c : S) {
        r += c;
        // A quote inside is doubled so that it does not end the literal: O'Neil becomes 'O''Neil'.
        // Empty text gives two quotes.
        if (c == Quote) r += Quote;
    }
    r += Quote;
    return r;
}

QString QuotedStr(const QString& Text) { return AnsiQuotedStr(Text, QLatin1Char('\'')); }
