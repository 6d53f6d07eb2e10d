#pragma once
// Tolerant readers of numbers, Booleans, dates and times from outside text
// (each returns a default instead of raising), and the fixed text formats the
// program writes for other programs (decimal point, ISO 8601, byte counts).
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include <QString>
#include <cstdint>

struct TFormatSettings;
struct Currency;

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
