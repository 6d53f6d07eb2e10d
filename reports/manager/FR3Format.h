#pragma once
// Display formats of FastReport memos: the text a value of a memo's "[…]"
// expression prints as. The memo's format (DisplayFormat: Kind, FormatStr,
// DecimalSeparator, ThousandSeparator) applies to each of its expressions,
// unless the memo lists a format per expression (its Formats items) or an
// expression ends in a format tag of its own ("[X #n%2,2m]": n number,
// d date and time, b Boolean "Нет,Да"; in a number tag's "%w,pX" the
// character between width and precision is the decimal separator).
//   - numbers: a format with "%" goes through Delphi's Format (%d, %u, %x
//     with the value rounded; %f, %n, %m, %e, %g with width and precision),
//     any other through FormatFloat; the format's decimal separator, the
//     workstation's when it names none;
//   - dates and times: FormatDateTime;
//   - Booleans: the part before the comma for false, after it for true;
//   - without a format: numbers in the workstation's shortest form, a date
//     as a date, a time without a date as the time alone, both when the
//     value has both; Booleans True and False; texts as they are.
// An empty value (a field without a value) prints empty, and so does zero
// when the memo hides zeros.
#include "reports/printed_forms/QRExpr.h"

#include <QString>

struct TFR3DisplayFormat {
    QChar Kind;  // u'n', u'd', u'b'; none: text
    QString FormatStr;
    QString DecimalSeparator;   // empty: the workstation's
    QString ThousandSeparator;  // empty: the workstation's
    bool HideZeros = false;
    bool IsText() const { return Kind.isNull(); }
};

// A format from FastReport's attributes: the kind as the template names it
// ("fkNumeric", "fkDateTime", "fkBoolean"; "fkText" or none: text).
TFR3DisplayFormat FR3DisplayFormat(const QString& Kind, const QString& FormatStr, const QString& DecimalSeparator = QString(),
                                   const QString& ThousandSeparator = QString());

// The text of a value in a format. An error result gives its message.
QString FR3FormatValue(const TQREvResult& Value, const TFR3DisplayFormat& Format);

// An expression's own format tag: "X #n%2,2m" gives true, Expression "X"
// and the tag's format. A "#" inside a text or a name ("Line#") is no tag.
bool FR3SplitFormatTag(QString& Expression, TFR3DisplayFormat& Format);

// An expression of the printed forms (already translated) wrapped in the
// display function that prints it in the format. An error of the value
// stays an error, so that the report stops with it.
QString FR3DisplayCall(const QString& QRExpression, const TFR3DisplayFormat& Format);

// Registers the display function (FR3DISPLAY) with the printed forms' functions.
void RegisterFR3DisplayFunction();
