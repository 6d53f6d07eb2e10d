#pragma once
// Readers and matchers of text: first word or field of a line, character
// classes, templates with a wildcard for user filters, mask lists, the
// Levenshtein distance, the increment of alphanumeric codes, and EAN-13
// check digits and barcode clean-up.
#include <QString>
#include <QStringList>

class TStrings;

// A piece read from a text and the position (from 1) where it starts; -1
// when there is none where stated.
struct PositionRecord {
    QString Text;
    int Position = 0;
};

// Alphabets of NextStr.
enum LocalizeParams {
    lpALL,        // digits, Latin capitals, Russian capitals
    lpOnlyOEM,    // digits, Russian capitals
    lpOnlyANSI,   // digits, Latin capitals
    lpONlyDigits  // digits only
};

bool IsDigit(QChar Value);
bool IsAlphaDigit(QChar Value, bool OnlyAlpha = false, bool OnlyUpper = false);
// True when the virtual-key code types text (starts an incremental search).
bool IsTypingChar(int Key);

// The first field of Text up to a character of Delimiters; a field opened
// by a double quote runs to its closing quote (quotes are kept) unless
// IgnoreQuotes.
void GetNextDelimited(const QString& Text, const QString& Delimiters, bool IgnoreQuotes, PositionRecord& Rec);
// The first word of Text: up to a delimiter character or the start of a token;
// a token at the start is the word itself. Tokens are compared without case.
void GetWord(const QString& Text, const QString& Delimiters, bool SkipLeading, PositionRecord& Rec,
             const QStringList& Tokens = QStringList(), bool UpperCase = false);
// The form scripts call: the word, and its position in First (-1: none).
QString GetWord(const QString& Str, int& First, const QString& SpaceChars = QStringLiteral(" \r\t"),
                bool LeftTrim = true);
void GetFirstIdent(const QString& Text, PositionRecord& Rec);
int GetWordStartPos(const QString& Text, int Pos, const QString& Delimiters);

// Template match: Symb is the wildcard ("ABC%" starts with, "%ABC" ends with,
// "%AB%" contains before the last character); with a Delimiter, TempStr
// holds several templates and any one may match.
bool StrInTemplate(const QString& TempStr, const QString& pStr, bool CaseSensitive = false,
                   QChar Symb = QLatin1Char('%'), QChar Delimiter = QChar(0));
bool StrInTemplateList(const TStrings* List, const QString& Str, bool CaseSensitive = false,
                       QChar Symb = QLatin1Char('%'));
// Masks separated by ";" with "*" and "?", case-sensitive, matched against
// Name from position Index (from 1). Empty masks and "*" match every name.
bool MatchesMaskList(const QString& Masks, const QString& Name, int Index = 1);

int LeveDist(const QString& Value1, const QString& Value2);
// The same over the first 199 characters of each text.
int LeveDist1(const QString& Value1, const QString& Value2);

// The next code after Value, counting like an odometer over positions
// FirstSymbol..MaxLength (characters before FirstSymbol are a fixed prefix).
QString NextStr(const QString& Value, int FirstSymbol, int MaxLength, int DefaultLength,
                LocalizeParams LocParams = lpALL);

// Twelve decimal digits get their EAN-13 check digit; anything else is
// returned as it is.
QString BarcodeAdd13(const QString& Barcode);
QString CorrectBarCode(const QString& BarCode, bool Trim13, bool Add13, bool OnlyDigits, bool TrimNullsBefore);
