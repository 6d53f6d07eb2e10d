#pragma once
// String helpers: delimited text to lists and arrays and back, parts of
// delimited text, appending, padding, trimming, quoting and replacing.
// Positions are 1-based; trimming removes characters with code 32 or below.
// Character separators are given as a string of characters, any one of which
// ends an item; multi-character separators as a list of strings.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class TStrings;
class Variant;

// Trimming of characters with code 32 or below at both ends (or one end).
QString Trim(const QString& S);
QString TrimLeft(const QString& S);
QString TrimRight(const QString& S);

// Comparison of text by the locale (Russian collation), exact or ignoring
// case; texts that the collation finds equal are ordered by their characters,
// so 0 means equal text (ignoring case for the Text forms).
int AnsiCompareStr(const QString& S1, const QString& S2);
int AnsiCompareText(const QString& S1, const QString& S2);
bool AnsiSameText(const QString& S1, const QString& S2);
bool AnsiSameStr(const QString& S1, const QString& S2);

enum TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = int;
// Replaces the first (or, with rfReplaceAll, every) occurrence of OldPattern;
// an empty OldPattern leaves S as it is.
QString StringReplace(const QString& S, const QString& OldPattern, const QString& NewPattern, TReplaceFlags Flags);

// --- Splitting ---
// Two separators in a row give an empty item, a final separator an empty last
// item; empty text gives no items.
QStringList StringToArray(const QString& Text, const QString& Separators, bool TrimItems = false);
QStringList StringToArrayMulti(const QString& Text, const QStringList& Separators, bool TrimItems = false);
// Adds the items to List (cleared first unless AddValues); empty Separators mean ";".
void StringToList(const QString& Str, TStrings* List, const QString& Separators = QStringLiteral(";"),
                  bool AddValues = false, bool TrimStrings = false);
void StringToListMulti(const QString& Str, TStrings* List, const QStringList& Separators, bool AddValues = false,
                       bool TrimStrings = false);
// Items read with StrToIntProtected / StrToInt64Protected, 0 for unreadable ones.
QList<int> StringToIntArray(const QString& Text, const QString& Separators);
QList<int64_t> StringToInt64Array(const QString& Text, const QString& Separators);
std::vector<Variant> StringToVariantArray(const QString& Text, const QString& Separators);

// --- Joining: every item wrapped in QuoteWith, Separator between items ---
QString ListToString(const TStrings* List, const QString& Separator = QStringLiteral(";"),
                     const QString& QuoteWith = QString());
QString StrArrayToString(const QStringList& Arr, const QString& Separator, const QString& QuoteWith = QString());
QString IntArrayToString(const QList<int>& Arr, const QString& Separator, const QString& QuoteWith = QString());
QString Int64ArrayToString(const QList<int64_t>& Arr, const QString& Separator, const QString& QuoteWith = QString());
// Value split at the characters of SeparatorCheckValues and joined again with
// Separator and QuoteValuesWith.
QString CheckStringValues(const QString& Value, const QString& Separator, const QString& SeparatorCheckValues,
                          const QString& QuoteValuesWith = QString(), bool TrimValues = false);

// --- Parts of delimited text ---
// The Index-th part (from 1) between occurrences of Delimiter; "" when there is none.
QString GetSubstring(const QString& Value, int Index, const QString& Delimiter = QStringLiteral("\r\n"));
// Replaces part Index, adding empty parts as needed; nothing when Index <= 0.
void SetSubstring(QString& StrValue, int Index, const QString& SubstrValue,
                  const QString& Delimiter = QStringLiteral("\r\n"));
QString SetSubstring1(QString StrValue, int Index, const QString& SubstrValue,
                      const QString& Delimiter = QStringLiteral("\r\n"));
// Sets Name=Value in the list Text split at the characters of Separator (an
// empty Value removes the entry) and joins it again with Separator.
QString SetStrListValue(const QString& Text, const QString& Name, const QString& Value, const QString& Separator);
bool StringInList(const QString& Value, const QString& ListValue, const QString& Separators, bool TrimStrings = true,
                  bool IgnoreCase = false);
bool StringInList1(const QString& Value, const QString& ListValue, const QStringList& Separators,
                   bool TrimStrings = true, bool IgnoreCase = false);
bool StringInArray(const QString& Value, const QStringList& Arr, bool IgnoreCase = false);
int IndexOfString(const QString& Value, const QStringList& Arr, bool IgnoreCase = false);  // -1 when none
// Index from 0 of the first item with which Text continues at position Index
// (from 1); -1 when none, for an empty Arr or an Index outside Text.
int StartsWithAnyAt(const QString& Text, const QStringList& Arr, bool IgnoreCase, int Index);
bool IsEmptyList(const QString& Text, const QString& Separators, bool TrimItems = false);
bool IsAllEmpty(const QStringList& Arr, bool TrimItems = false);

// --- Appending and choosing ---
// Appends AddValue (after Delimiter when Value is not empty); nothing for an empty AddValue.
void AddString(QString& Value, const QString& AddValue, const QString& Delimiter = QString());
QString CoalesceStr(const QString& A, const QString& B);
QString Coalesce_String(const QStringList& Values);  // the first non-empty item
QString EnsureEndsWith(const QString& Text, const QString& Suffix, bool IgnoreCase = false);

// --- Replacing, trimming and quoting ---
// For each OldPatterns[i] in order, replaced by NewPatterns[i] (the last item
// of NewPatterns for the rest; empty text when NewPatterns is empty).
QString StringReplaceMulti(const QString& S, const QStringList& OldPatterns, const QStringList& NewPatterns,
                           TReplaceFlags Flags);
QString ReplaceStrings(const QString& S, const QStringList& OldPatterns, const QStringList& NewPatterns,
                       TReplaceFlags Flags);
// Characters of S found in Chars become NewChar; NewChar #0 removes them.
QString ReplaceChars(const QString& S, const QString& Chars, QChar NewChar);
// Multi-line text on one line and back: CR LF to Placeholder and back (case ignored).
QString ReplaceCRLF(const QString& S, const QString& Placeholder);
QString RestoreCRLF(const QString& S, const QString& Placeholder);
// Tab, line feed and carriage return become blanks, leading blanks are
// dropped, runs of blanks become one and a final blank is dropped.
QString DeleteSpaces(const QString& Value);
QString StrTrimChar(const QString& S, QChar C, bool Left = true, bool Right = true);
QString StripEnclosingChars(const QString& S, QChar First, QChar Last);
QString EncloseInChars(const QString& S, QChar First, QChar Last);
// True when the trimmed text has two characters or more and starts and ends
// with a single or double quote (not necessarily the same).
bool IsQuotedStr(const QString& Text);
QString UnquoteString(const QString& Text);
// Trims; removes enclosing double quotes and undoubles inner ones.
QString DequoteCSVField(const QString& Text);
// Cuts or pads SourceValue to Len characters; a pad of several characters is
// repeated; an empty pad means a blank.
QString StrPad(const QString& SourceValue, int Len, const QString& PadValue = QString(), bool LeftPad = true);
QString StrLPad(const QString& SourceValue, int Len, const QString& PadValue = QString());
QString StrRPad(const QString& SourceValue, int Len, const QString& PadValue = QString());
QChar StrToChar(const QString& Text);  // #0 for empty text
QString FirstUpperCase(const QString& Value);
QString ReverseCase(const QString& Value);
int LastPos(const QString& Substr, const QString& SourceString);  // 0 when none

// Mask match: "*" any run of characters, "?" one character.
bool MatchWildcard(const QString& Text, const QString& Mask, bool IgnoreCase);
// The text in single quotes with inner single quotes doubled (an SQL literal).
QString QuotedStr(const QString& Text);
// The text in Quote characters with inner Quote characters doubled.
QString AnsiQuotedStr(const QString& S, QChar Quote);
