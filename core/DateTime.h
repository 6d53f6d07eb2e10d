#pragma once
// TDateTime: days since 1899-12-30 as a double; the fraction is the time of day
// (for values below zero the fraction still counts forward from midnight).
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdint>

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr int64_t DateDelta = 693594;  // days from 0001-01-01 to 1899-12-30

TDateTime EncodeDate(int year, int month, int day);  // EConvertError when invalid
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool IsLeapYear(int64_t year);  // Gregorian rule
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);

TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

TDateTime Now();
TDateTime Date();
TDateTime Time();

// Qt boundary (local time, no zone conversion).
QDateTime DateTimeToQDateTime(TDateTime dt);
TDateTime QDateTimeToDateTime(const QDateTime& dt);
QDate DateTimeToQDate(TDateTime dt);
TDateTime QDateToDateTime(const QDate& d);

struct TFormatSettings;
// Delphi-style date/time patterns (d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn
// s ss z zzz am/pm a/p ampm c ddddd dddddd t tt / : and quoted literals).
QString FormatDateTime(const QString& format, TDateTime dt);
QString FormatDateTime(const QString& format, TDateTime dt, const TFormatSettings& fs);
QString DateTimeToStr(TDateTime dt);  // short date, then the long time unless midnight
QString DateToStr(TDateTime dt);
QString TimeToStr(TDateTime dt);
// Strict readers of the process-wide formats (day.month.year, also ISO
// yyyy-mm-dd[Thh:nn[:ss[.zzz]]]); the tolerant readers build on them.
bool TryStrToDate(const QString& text, TDateTime& out);
bool TryStrToTime(const QString& text, TDateTime& out);
bool TryStrToDateTime(const QString& text, TDateTime& out);
