#pragma once
// The process-wide format settings (decimal separator, date order, list
// separator...). Russian defaults; never read from the POSIX locale, so that
// results do not change from machine to machine.
#include <QChar>
#include <QString>
#include <QStringList>

struct TFormatSettings {
    QChar DecimalSeparator = QLatin1Char(',');
    QChar ThousandSeparator = QChar(0x00A0);
    QChar DateSeparator = QLatin1Char('.');
    QChar TimeSeparator = QLatin1Char(':');
    QChar ListSeparator = QLatin1Char(';');
    // Delphi-style patterns: d, dd, m, mm, mmm, mmmm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz.
    QString ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    QString LongDateFormat = QStringLiteral("d mmmm yyyy 'г.'");
    QString ShortTimeFormat = QStringLiteral("h:nn");
    QString LongTimeFormat = QStringLiteral("h:nn:ss");
    QString TimeAMString;
    QString TimePMString;
    QString CurrencyString = QStringLiteral("₽");
    int CurrencyDecimals = 2;
    // Currency layouts as the platform numbers them: positive 0 "$1", 1 "1$",
    // 2 "$ 1", 3 "1 $"; negative 0..15 (8 is "-1 $").
    int CurrencyFormat = 3;
    int NegCurrFormat = 8;
    // Two-digit years fall within this many years before the current year and after.
    int TwoDigitYearCenturyWindow = 50;
    QStringList ShortMonthNames = {
        QStringLiteral("янв"), QStringLiteral("фев"), QStringLiteral("мар"), QStringLiteral("апр"),
        QStringLiteral("май"), QStringLiteral("июн"), QStringLiteral("июл"), QStringLiteral("авг"),
        QStringLiteral("сен"), QStringLiteral("окт"), QStringLiteral("ноя"), QStringLiteral("дек")};
    QStringList LongMonthNames = {
        QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"), QStringLiteral("Апрель"),
        QStringLiteral("Май"), QStringLiteral("Июнь"), QStringLiteral("Июль"), QStringLiteral("Август"),
        QStringLiteral("Сентябрь"), QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")};
    QStringList ShortDayNames = {
        QStringLiteral("Вс"), QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"),
        QStringLiteral("Чт"), QStringLiteral("Пт"), QStringLiteral("Сб")};
    QStringList LongDayNames = {
        QStringLiteral("воскресенье"), QStringLiteral("понедельник"), QStringLiteral("вторник"),
        QStringLiteral("среда"), QStringLiteral("четверг"), QStringLiteral("пятница"), QStringLiteral("суббота")};
};

// The process-wide settings; written at start-up by the main thread only.
TFormatSettings& FormatSettings();
// Settings with "." and ISO dates for text written for other programs.
const TFormatSettings& InvariantFormatSettings();
