// The general module's barcode, case and date-text functions
// (categories "Barcodes /Kelmor" and "DateTime /Kelmor"), and the
// conversion kinds of ConversionString.
#include "core/Ean13.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "core/TextScan.h"
#include "scripting/CoreModules.h"
#include "scripting/CoreModulesTable.h"
#include "scripting/ActiveScript.h"
#include "core/DateZones.h"
#include <QDateTime>
#include <cmath>

namespace {

using H = TfsMethodHelper;


// Each row couples a script signature and its description with a handler that converts the
// arguments and calls the core routine. The handlers reach their arguments by zero-based position,
// so reordering parameters in a signature means changing the indexes in its handler too.
const TCoreScriptTable& BarcodeTable()
{
    // The static local is built on the first call and kept for the life of the process, so later
    // scripts register from the same rows. The handlers capture nothing; all they know of a call
    // comes through h.
    static const TCoreScriptTable table(QStringLiteral("Tcallmethodclass"), QStringLiteral("Barcodes /Kelmor"), {
        {"function GZCodeEAN13_A(Const S : String): String", "Returns Code String for barcode Code EAN13",
         [](H& h) -> Variant { return EncodeEAN13ForFont(CoreStr(h, 0)); }},
        {"function CorrectBarCode(const BarCode: string; Trim13: boolean; Add13 :boolean; OnlyDigits: Boolean;TrimNullsBefore :boolean): string",
         "Correct barcode",
         [](H& h) -> Variant {
             // The four flags go on in the order of the signature: Trim13, Add13, OnlyDigits,
             // TrimNullsBefore. They are all booleans, so the compiler would accept them in a
             // wrong order.
             return CorrectBarCode(CoreStr(h, 0), CoreArg(h, 1).ToBool(), CoreArg(h, 2).ToBool(), CoreArg(h, 3).ToBool(), CoreArg(h, 4).ToBool());
         }},
        {"function BarcodeAdd13(const Barcode :string):string", "Get barcode with 13-th",
         [](H& h) -> Variant { return BarcodeAdd13(CoreStr(h, 0)); }},
    });
    return table;
}

// Whole days, hours... between two moments counted in whole milliseconds.
int64_t msBetween(H& h) { return MillisecondsBetween(CoreArg(h, 0).ToDateTime(), CoreArg(h, 1).ToDateTime()); }

// ATime moved by the hours, minutes, seconds and milliseconds; a negative
// time of day wraps into the day before the whole days are added.
Variant IncTimeCall(H& h)
{
    const int hours = CoreArg(h, 1).ToInt();
    // Only the hours left after whole days are counted here; the days join the sum separately as
    // hours / 24. For 26 hours this gives 7200000 ms, and 1 day is added below. The int64_t casts
    // come before the multiplications because a large count of minutes or seconds would overflow
    // an int once turned into milliseconds.
    const int64_t ms = int64_t(hours % 24) * 3600000 + int64_t(CoreArg(h, 2).ToInt()) * 60000 + int64_t(CoreArg(h, 3).ToInt()) * 1000 +
                       CoreArg(h, 4).ToInt();
    // Minutes and seconds are not reduced first, so t may exceed 1: 1500 minutes give 90000000 ms,
    // or about 1.0417 days, and the carry into the next day comes from plain addition.
    double t = double(ms) / MSecsPerDay;
    if (t < 0) t += 1;
    return Variant::FromDateTime(CoreArg(h, 0).ToDateTime() + hours / 24 + t);
}

// The date moved by months and years (the day cut to the month's last one),
// then by the days; the time of day stays.
Variant IncDateCall(H& h)
{
    const TDateTime d = CoreArg(h, 0).ToDateTime();
    const int days = CoreArg(h, 1).ToInt(), months = CoreArg(h, 2).ToInt(), years = CoreArg(h, 3).ToInt();
    int y, m, dd;
    DecodeDate(d, y, m, dd);
    // Whole years are split off the month count, leaving a remainder from -11 to 11. The sum with
    // the current month then lies between -10 and 23, so one correction by 12 below is enough. In
    // C++ the remainder and the quotient both take the sign of months, so the two lines agree for
    // negative counts.
    m += months % 12;
    y += years + months / 12;
    // From January 2023, -13 months give m = 0 and y = 2022 here, and the correction makes that
    // December 2021.
    if (m < 1) {
        m += 12;
        --y;
    } else if (m > 12) {
        m -= 12;
        ++y;
    }
    // This must follow the month and year correction, because QDate needs a month from 1 to 12 and
    // February depends on the year. 31 January 2023 plus 13 months becomes 29 February 2024.
    dd = std::min(dd, QDate(y, m, 1).daysInMonth());
    // The days are added to the shortened date, not to the original one: 31 January 2023 plus one
    // month and one day is 1 March, by way of 28 February.
    return Variant::FromDateTime(EncodeDate(y, m, dd) + days + (d - std::trunc(d)));
}

// Whole months of the calendar difference with a quarter-month step for the
// days left over.
Variant MonthsBetween1Call(H& h)
{
    TDateTime a = CoreArg(h, 0).ToDateTime(), b = CoreArg(h, 1).ToDateTime();
    // With the earlier date first, the result does not depend on argument order, and the borrowing
    // below never has to deal with a negative total.
    if (a > b) std::swap(a, b);
    int y1, m1, d1, y2, m2, d2;
    DecodeDate(a, y1, m1, d1);
    DecodeDate(b, y2, m2, d2);
    int years = y2 - y1, months = 0, days = 0;
    // The usual borrow of a year: from November 2022 to February 2023 years drops from 1 to 0 and
    // months becomes 12 + 2 - 11 = 3.
    if (m2 < m1) {
        months += 12;
        --years;
    }
    months += m2 - m1;
    // A day of month not yet reached borrows the length of the earlier date's month. From 20
    // November 2022 to 5 February 2023 that is 30 days, so days ends as 30 + 5 - 20 = 15 and
    // months falls from 3 to 2.
    if (d2 < d1) {
        days += QDate(y1, m1, 1).daysInMonth();
        // Same month but an earlier day, as from 20 May 2022 to 5 May 2023: the month has to be
        // taken from the year, leaving 0 years and 11 months.
        if (months == 0) {
            --years;
            months = 11;
        } else {
            --months;
        }
    }
    days += d2 - d1;
    double r = 12.0 * years + months;
    // A remainder of 0 or 1 day adds nothing, and 21 days or more count as a full month. The 15
    // days of the November example add 0.75, so the result is 2.75.
    if (days > 1 && days < 7) r += 0.25;
    else if (days >= 7 && days < 15) r += 0.5;
    else if (days >= 15 && days < 21) r += 0.75;
    else if (days >= 21) r += 1;
    return Variant(r);
}

// The local zone's offset from UTC at a local moment, in whole seconds.
int localOffsetAt(TDateTime local) { return DateTimeToQDateTime(local).offsetFromUtc(); }

// Registered only when missing, as the engine may know them; a row without
// a handler is the engine's built-in.
const TCoreScriptTable& DateTable()
{
    // The year and month rows divide by average lengths, 365.25 and 30.4375 days, not by the
    // calendar. A span of 365 days therefore gives 0 years, and one of 30 days gives 0 months.
    // Integer division drops the unfinished unit in the other spans as well. MonthsBetween1 is the
    // one that looks at calendar months.
    static const TCoreScriptTable table(QStringLiteral("Tcallmethodclass"), QStringLiteral("DateTime /Kelmor"), {
        {"function HourOf(const AValue: TDateTime): Word", "Часов"},
        {"function GetTickCount :int64", "Кол-во тиков"},
        {"function MinuteOf(const AValue: TDateTime): Word", "Минут"},
        {"function SecondOf(const AValue: TDateTime): Word", "Секунд"},
        {"function MillisecondOf(const AValue: TDateTime): Word", "Миллисекунд",
         [](H& h) -> Variant {
             int hh, mm, ss, ms;
             DecodeTime(CoreArg(h, 0).ToDateTime(), hh, mm, ss, ms);
             return Variant(ms);
         }},
        {"function IncTime(ATime: TDateTime; Hours, Minutes, Seconds,MSecs: Integer): TDateTime", "Изменить время", &IncTimeCall},
        {"function IncDate(ADate: TDateTime; Days, Months, Years: Integer): TDateTime", "Изменить дату", &IncDateCall},
        {"function YearsBetween(const ANow, AThen: TDateTime): Integer", "Сколько лет между двумя датами",
         [](H& h) -> Variant { return Variant(int(msBetween(h) / 31557600000LL)); }},
        {"function MonthsBetween(const ANow, AThen: TDateTime): Integer", "Сколько месяцев между двумя датами",
         [](H& h) -> Variant { return Variant(int(msBetween(h) / 2629800000LL)); }},
        {"function MonthsBetween1(const Date1, Date2: TDateTime): Double", "Сколько месяцев между двумя датами (реализация Jedi)",
         &MonthsBetween1Call},
        {"function WeeksBetween(const ANow, AThen: TDateTime): Integer;", "Сколько недель между двумя датами",
         [](H& h) -> Variant { return Variant(int(msBetween(h) / 604800000LL)); }},
        {"function DaysBetween(const ANow, AThen: TDateTime): Integer;", "Сколько дней между двумя датами"},
        {"function HoursBetween(const ANow, AThen: TDateTime): Integer;", "Сколько часов между двумя датами",
         [](H& h) -> Variant { return Variant(int64_t(msBetween(h) / 3600000)); }},
        {"function MinutesBetween(const ANow, AThen: TDateTime): Integer;", "Сколько минут между двумя датами",
         [](H& h) -> Variant { return Variant(int64_t(msBetween(h) / 60000)); }},
        {"function SecondsBetween(const ANow, AThen: TDateTime): Integer;", "Сколько секунд между двумя датами",
         [](H& h) -> Variant { return Variant(int64_t(msBetween(h) / 1000)); }},
        {"function MillisecondsBetween(const ANow, AThen: TDateTime): double;", "Сколько миллисекунд между двумя датами",
         [](H& h) -> Variant { return Variant(int64_t(msBetween(h))); }},
        {"function FirstUpperCase(const value :String) :string", "Перевести первую букву в большой регистр",
         [](H& h) -> Variant { return FirstUpperCase(CoreStr(h, 0)); }},
        {"function ReverseCase(const Value: string): string", "Перевернуть регистр в строке",
         [](H& h) -> Variant { return ReverseCase(CoreStr(h, 0)); }},
        {"function DayOfTheWeek(const AValue: TDateTime): Word", "День недели, где 1-Понедельник,...7-Воскресенье",
         [](H& h) -> Variant {
             // Day 0 (1899-12-30) was a Saturday.
             const int64_t days = int64_t(std::floor(CoreArg(h, 0).ToDateTime()));
             // Adding 5 puts Monday at remainder 0. The second + 7 and % 7 are for days before day
             // 0, where C++ gives a negative remainder. Day 0 gives 5 + 1 = 6, Saturday; day 2
             // gives 1, Monday; day -6 gives -1, then 6, then 7, Sunday.
             return Variant(int(((days + 5) % 7 + 7) % 7) + 1);
         }},
        {"function DateOf(const AValue: TDateTime): TDateTime", "Извлечь дату из переменной \"дата+время\""},
        {"function TimeOf(const AValue: TDateTime): TDateTime", "Извлечь время из переменной \"дата+время\""},
    });
    return table;
}

// Time zones and date texts, registered always.
const TCoreScriptTable& ZoneTable()
{
    static const TCoreScriptTable table(QStringLiteral("Tcallmethodclass"), QStringLiteral("DateTime /Kelmor"), {
        {"function LocalDateTimeToUTC(Value :TDatetime) :TDatetime", "Перевести локальное время во всемирное",
         [](H& h) -> Variant {
             // The offset is looked up for the given moment, not for now, so a summer date gets
             // the summer offset even when the script runs in winter.
             const TDateTime v = CoreArg(h, 0).ToDateTime();
             // Seconds become a fraction of a day: at UTC+3 the offset of 10800 seconds is 0.125,
             // which is subtracted to reach UTC.
             return Variant::FromDateTime(v - double(localOffsetAt(v)) * 1000.0 / MSecsPerDay);
         }},
        {"function UTCToLocalDateTime(Value :TDatetime) :TDatetime", "Перевести всемирное время в локальное",
         [](H& h) -> Variant { return Variant::FromDateTime(UTCToLocalDateTime(CoreArg(h, 0).ToDateTime())); }},
        {"function LocalDateTimeOffset :tdatetime", "Вернуть локальное смещение времени",
         [](H&) -> Variant { return Variant::FromDateTime(QDateTime::currentDateTime().offsetFromUtc() / 3600.0); }},
        {"function DateTimeToUTCString(Value :TDAteTime; UseOffset :boolean = true) :string", "Вывести дату и время по ГОСТ Р 7.0.64—2018.",
         [](H& h) -> Variant { return DateTimeToUTCString(CoreArg(h, 0).ToDateTime(), CoreBool(h, 1, true)); }},
        {"function DateToUTCString(pDate: TDateTime): string", "Вывести дату в формате UTC (SQL понимает такой формат)",
         [](H& h) -> Variant { return UTCDateToStr(CoreArg(h, 0).ToDateTime()); }},
        // UseOffset is accepted and read by nobody: one routine for both names.
        {"function UTCDateToStr(Value :TDAteTime; UseOffset :boolean = true) :string", "Синоним DateToUTCString",
         [](H& h) -> Variant { return UTCDateToStr(CoreArg(h, 0).ToDateTime()); }},
        {"function GMTToLocalDateTime(S: string): TDateTime", "Перевести строке даты GMT в локальную дату и время",
         [](H& h) -> Variant { return Variant::FromDateTime(GMTToLocalDateTime(CoreStr(h, 0))); }},
    });
    return table;
}

// The general module: barcodes, dates and the shell functions.
class Tcallmethodclass : public TfsRTTIModule {
public:
    // All registration happens during construction, so the script must exist before the module and
    // can use the functions as soon as the constructor returns.
    explicit Tcallmethodclass(TfsScript* s) : TfsRTTIModule(s)
    {
        // DWORD and LONGWORD are the engine's own unsigned type already.
        BarcodeTable().RegisterOn(s);
        RegisterConversionTypes(s);
        // Unlike the tables around it, this one only fills gaps: a name the engine already has
        // keeps the engine's own implementation, and the handler listed here is not used for it.
        DateTable().RegisterMissingOn(s);
        ZoneTable().RegisterOn(s);
        RegisterGeneralShellFunctions(s);
        // The host of JScript files, until the objects module takes it over.
        AddActiveScriptClass(s);
    }
};

}  // namespace

// The check for an existing type lets more than one module call this on the same script without
// declaring the enumeration twice. It stands outside the unnamed namespace so that other source
// files can call it.
void RegisterConversionTypes(TfsScript* s)
{
    if (!s->HasType(QStringLiteral("ConversionTypes")))
        s->AddEnum(QStringLiteral("ConversionTypes"), QStringLiteral("ctAnsi2OEM, ctNone, ctOem2ANSI, ctAnsi2Koi8,ctKoi82Ansi,"
                                                                     "ctAnsi2UTF8,ctUTF82Ansi,ctUTF82String,ctString2UTF8"));
}

TfsRTTIModule* CreateGeneralScriptModule(TfsScript* s) { return new Tcallmethodclass(s); }
