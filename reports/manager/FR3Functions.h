#pragma once
// The standard functions of FastReport's designer list, as a template's
// memo expressions and script call them:
//   - math: Abs, ArcTan, Cos, Exp, Frac, Int, Ln, Pi, Round, Sin, Sqr, Sqrt,
//     Tan, Trunc;
//   - strings: AnsiCompareText, AnsiLowerCase, AnsiUpperCase, CompareText,
//     Copy, Length, LowerCase, NameCase, Pos, StringReplace, Trim, TrimLeft,
//     TrimRight, UpperCase;
//   - date and time: Date, DayOf, DayOfWeek, DaysInMonth, EncodeDate,
//     EncodeTime, IncMonth, IsLeapYear, MonthOf, Now, Time, YearOf;
//   - formatting: Format, FormatDateTime, FormatFloat, FormatMaskText;
//   - conversion: Chr, CurrToStr, DateTimeToStr, DateToStr, FloatToStr,
//     IntToStr, Ord, StrToCurr, StrToDate, StrToDateTime, StrToFloat,
//     StrToInt, StrToTime, TimeToStr, VarToStr;
//   - other: IIF, ValidDate, ValidFloat, ValidInt.
// The aggregates (SUM, AVG, MIN, MAX, COUNT with their band and flags) are
// the band engine's (FR3Import.h translates them). The functions work as
// the script library's do (Delphi's rules: Round rounds halves to even);
// IIF, NameCase, FormatMaskText and the Valid… tests are added here.
#include "core/Variant.h"
#include "reports/printed_forms/QRExpr.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

class TfsScript;

// The functions by category, as the designer lists them (category, names).
const std::vector<std::pair<QString, QStringList>>& FR3StandardFunctions();

// Adds IIF, NameCase, FormatMaskText, ValidInt, ValidFloat and ValidDate
// to a script (the rest of the list is the script library's own).
void AddFR3StandardFunctions(TfsScript& Script);

// The names a FastReport run's expressions ask: the template's script
// first (Inner, may be none), then the standard functions.
class TFR3FunctionHost : public IQREvHost {
public:
    TFR3FunctionHost();
    ~TFR3FunctionHost() override;
    TFR3FunctionHost(const TFR3FunctionHost&) = delete;
    TFR3FunctionHost& operator=(const TFR3FunctionHost&) = delete;

    IQREvHost* Inner = nullptr;

    bool HasName(const QString& Name) const override;
    bool HasFunction(const QString& Name) const override;
    TQREvResult Call(const QString& Name, const std::vector<TQREvResult>& Args) override;

private:
    std::unique_ptr<TfsScript> m_script;
};

// A result of an expression as a script value and back: a real marked as a
// date is a date, a field without a value is Null (and Null an empty text).
Variant FR3ResultToVariant(const TQREvResult& R);
TQREvResult FR3VariantToResult(const Variant& V);

// Delphi's FormatMaskText: Value laid into an edit mask ("!(999) 000-00-00;0;_").
QString FR3FormatMaskText(const QString& EditMask, const QString& Value);
