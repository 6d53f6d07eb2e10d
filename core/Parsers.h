#pragma once
// Tolerant readers of numbers, Booleans, dates and times from outside text
// (each returns a default instead of raising), and the fixed text formats the
// program writes for other programs (decimal point, ISO 8601, byte counts).
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include <QString>
#include <QStringList>
#include <cstdint>

struct TFormatSettings;


// Raised by IsValidInteger on request.
ORV_DECLARE_EXCEPTION(MyNumberConvError, EConvertError, "Неправильный формат целого")

// Strict readers over the process-wide format settings, as the platform reads
// text: no surrounding blanks (except leading blanks for integers), Default or
// false when the text does not read. Integers take an optional sign and
// decimal digits, or a hexadecimal number after "$" or "0x".
bool TryStrToInt(const QString& text, int& out);
bool TryStrToInt64(const QString& text, int64_t& out);
// Optional sign, digits with one decimal separator of the locale, optional
// exponent; no thousands separators.
bool TryStrToFloat(const QString& text, double& out);
bool TryStrToFloat(const QString& text, double& out, const TFormatSettings& fs);
// The locale's date and time readings under the given settings: the order of
// day, month and year from the short date format, its date and time
// separators, a two-digit year by the century window. A date-time is a date,
// then after any run of non-digits an optional time (or a time alone).
// Unlike the two-argument readers of DateTime.h these take no ISO forms and
// no separator other than the settings' own.
bool TryStrToDate(const QString& text, TDateTime& out, const TFormatSettings& fs);
bool TryStrToTime(const QString& text, TDateTime& out, const TFormatSettings& fs);
bool TryStrToDateTime(const QString& text, TDateTime& out, const TFormatSettings& fs);

// Tolerant converters: the text is trimmed first; none raises.
int StrToIntProtected(const QString& Value, int Default = 0);
int64_t StrToInt64Protected(const QString& Value, int64_t Default = 0);
// Blanks and no-break spaces are dropped, the rightmost separator inside the
// number is the decimal one and separators to its left are dropped; trailing
// non-digits (units, signs) are dropped.
double StrToFloatProtected(const QString& Value, double Default = 0);
// False for "", "0", "-", "FALSE", "НЕТ", "ЛОЖЬ", "NO", "NONE", "NULL" (any
// case), True for any other text.
bool StrToBoolProtected(const QString& Value);
// A date with any separators, Russian month names (nominative, genitive or
// abbreviated) and a month-and-year form; Default when it does not read.
TDateTime StrToDateProtected(const QString& Value, TDateTime Default = 0);
TDateTime StrToTimeProtected(const QString& Value, TDateTime Default = 0);
// An ISO 8601 date-time (with a time zone, converted to local time) or a date
// with an optional time; Default when it does not read.
TDateTime StrToDateTimeProtected(const QString& Value, TDateTime Default = 0);

// True when the trimmed text is empty or the text (leading blanks allowed) is
// a 64-bit integer; otherwise raises MyNumberConvError when RaiseError, else false.
bool IsValidInteger(const QString& Text, bool RaiseError = false);

// --- Number pictures and fixed formats ---

// The platform's picture formatting: up to three sections "positive;negative;
// zero", "0" and "#" digit places, "." the decimal separator, "," thousands
// grouping, "E+00"/"E-00" exponents, quoted literals. Digits are rounded half
// away from zero. An empty picture gives the general format.
// The sections of a FormatFloat picture (positive;negative;zero): split at
// ";" outside quotes, the quotes kept.
QStringList FormatFloatSections(const QString& format);
QString FormatFloat(const QString& Format, double Value);
QString FormatFloat(const QString& Format, double Value, const TFormatSettings& fs);
// Currency layout of the settings (symbol, separators, decimals); a null
// separator character leaves that separator out.
QString CurrToStrF(Currency Value, int Digits, const TFormatSettings& fs);

// Fixed notation, up to 15 significant digits and 18 decimals, decimal point
// ".", no grouping, no trailing zeros (100, 0.1, 0).
QString znFloatToStr(double Value);
// The picture formatting with decimal point "." (grouping stays the locale's).
QString znFormatFloat(const QString& FormatStr, double Value);
// Money with decimal point, no grouping, no symbol and 2 decimals: "-1234.50".
QString CurrToStrDot(Currency Value);
// Currency layout of the locale; each argument other than "?" replaces the
// locale's value (separators use their first character, empty leaves the
// separator out); ParCurrencyDecimals -1 keeps the locale's count. Trimmed.
QString znCurrToStrF(Currency Value, const QString& ParDecimalSeparator = QStringLiteral("?"),
                     const QString& ParCurrencyString = QStringLiteral("?"),
                     const QString& parthousandSeparator = QStringLiteral("?"), int ParCurrencyDecimals = 2);
// NullValue for 0; else FormatDateTime with the date separator replaced by
// DateSep unless it is #0.
QString znFormatDateTime(const QString& Format, TDateTime DT, const QString& NullValue = QString(),
                         QChar DateSep = QChar(0));
// ISO 8601: "yyyy-mm-ddThh:nn:ss+hh:mm" with the local zone's offset in
// force at Value, or with UseOffset false the value in UTC ending in "Z".
QString DateTimeToUTCString(TDateTime Value, bool UseOffset = true);
// The date as "yyyy-mm-dd" (UseOffset has no effect).
QString UTCDateToStr(TDateTime Value, bool UseOffset = true);
QString DateToUTCString(TDateTime Value, bool UseOffset = true);
// Text read as a date-time and written "dd-mm-yyyy hh:nn:ss"; unchanged when it does not read.
QString FormatISODateTimeStr(const QString& Text);
// A byte count with a decimal unit letter: "999", "1K", "1,54M", "123M".
QString BitesToStrGOST(int64_t Value);
