/*
 * Evaluates the program's own functions in printed-form expressions and adds them to the
 * expression engine's table. Each function is a small class whose Calculate takes arguments that
 * are already evaluated, checks them and returns a result; failures come back as error results,
 * not as exceptions. The classes keep no data between calls. RegisterReportFunctions ties each
 * name to a factory that makes a new object, and a Latin name and its Russian twin share one
 * class, so they cannot drift apart.
 */
#include "reports/printed_forms/ReportFunctions.h"

#include "core/Ean13.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "reports/printed_forms/QRExpr.h"

#include <cmath>

namespace {

// Name is read as Latin-1, so callers pass the Latin spelling; a wrong call of ОКРУГЛ is therefore
// reported as ROUND.
TQREvResult ReportFunctionsWrong(const char* Name) { return TQREvResult::Error(QRWrongArguments(QLatin1String(Name))); }

// ROUND(x[, n]): x rounded to n decimals (0..9), half away from zero. The
// decimal value the number stands for is rounded, so 1.005 gives 1.01.
class TznRoundFunction : public TQREvElementFunction {
public:
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.empty() || !A[0].IsNumeric()) return ReportFunctionsWrong("ROUND");
        int64_t n = 0;
        if (A.size() > 1) {
            if (!A[1].IsNumeric()) return ReportFunctionsWrong("ROUND");
            // A fractional count of decimals is itself rounded, half away from zero: 1.5 gives n =
            // 2.
            n = A[1].Kind == TQREvResultType::resInt ? A[1].IntResult : int64_t(std::llround(A[1].DblResult));
        }
        if (n < 0) return TQREvResult::Error(QStringLiteral("ERROR:Floating point division by zero"));
        // Checking the range on the 64-bit n comes before the cast to int below, which could
        // otherwise cut a huge count down to a valid one.
        if (n > 9) return TQREvResult::Error(QStringLiteral("ERROR:Integer overflow"));
        const double x = A[0].AsNumber();
        // The limit lies just under the largest int64, about 9.22e18, and applies to x after
        // scaling: with n = 2, x must stay below 9.2e16. NaN needs the isfinite test, because its
        // comparison with the limit would be false.
        if (!std::isfinite(x) || std::fabs(x) * std::pow(10.0, double(n)) >= 9.2e18)
            return TQREvResult::Error(QStringLiteral("ERROR:Integer overflow"));
        return TQREvResult::Dbl(double(DecimalRound(x, int(n), DoubleRoundRelErr, drHalfUp)));
    }
};

class TznABSFunction : public TQREvElementFunction {
public:
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.empty() || !A[0].IsNumeric()) return ReportFunctionsWrong("ABS");
        // The result is a Dbl even for an integer argument.
        return TQREvResult::Dbl(std::fabs(A[0].AsNumber()));
    }
};

// Tests for zero, not for a missing value: 0 gives 0, -3 gives 1, and a text argument is an error.
class TznIsNOtNullFunction : public TQREvElementFunction {
public:
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.empty() || !A[0].IsNumeric()) return ReportFunctionsWrong("ISNOTNULL");
        return TQREvResult::Int(A[0].AsNumber() != 0 ? 1 : 0);
    }
};

// EQUALS(a, b, ...): 1 when every further number equals the first; other
// kinds of further arguments are not compared.
class TznEQUALSFunction : public TQREvElementFunction {
public:
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        // With one argument or none there is nothing to compare, which counts as equal.
        if (A.size() < 2) return TQREvResult::Int(1);
        const double first = A[0].Kind == TQREvResultType::resInt ? double(A[0].IntResult) : A[0].DblResult;
        // Numbers are compared as doubles without a tolerance: 2 equals 2.0, but 0.1 + 0.2 does
        // not equal 0.3.
        for (size_t i = 1; i < A.size(); ++i)
            if (A[i].IsNumeric() && A[i].AsNumber() != first) return TQREvResult::Int(0);
        return TQREvResult::Int(1);
    }
};

class TznQuotedFunction : public TQREvElementFunction {
public:
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.size() != 1) return ReportFunctionsWrong("QUOTED");
        // An error in the argument is passed on with a prefix; otherwise it would end up quoted
        // like ordinary text.
        if (A[0].IsError()) return TQREvResult::Error(QStringLiteral("ERROR :") + A[0].StrResult);
        QString t = A[0].AsText();
        // Inner quotes are doubled before the outer ones are added, so the outer pair stays
        // single: O'Neil becomes 'O''Neil', and an empty text becomes two quotes.
        t.replace(u'\'', QStringLiteral("''"));
        return TQREvResult::Str(u'\'' + t + u'\'');
    }
};

class TznFormatDateTimeFunction : public TQREvElementFunction {
public:
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.size() != 2 && A.size() != 3) return ReportFunctionsWrong("znFormatDateTime");
        // Errors in the format or the null text are passed on; if both failed, the format's error
        // wins.
        if (A[0].IsError() || (A.size() == 3 && A[2].IsError()))
            return TQREvResult::Error(QStringLiteral("ERROR :") + (A[0].IsError() ? A[0] : A[2]).StrResult);
        if (!A[1].IsNumeric()) return TQREvResult::Error(QStringLiteral("ERROR :Invalid argument to date encode"));
        const QString nullStr = A.size() == 3 ? A[2].AsText() : QString();
        return TQREvResult::Str(znFormatDateTime(A[0].AsText(), A[1].AsNumber(), nullStr));
    }
};

class TznCodage_CB_Function : public TQREvElementFunction {
public:
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.size() != 1) return ReportFunctionsWrong("GZCodeEAN13_A");
        if (A[0].IsError()) return TQREvResult::Error(QStringLiteral("ERROR :") + A[0].StrResult);
        return TQREvResult::Str(EncodeEAN13ForFont(A[0].AsText()));
    }
};

// The lambda captures nothing and makes a new T at each call, owned by the caller through the
// unique_ptr. T must have a default constructor.
template <class T>
TQRFunctionFactory Of()
{
    return [] { return std::unique_ptr<TQREvElementFunction>(new T); };
}

}  // namespace

void RegisterReportFunctions()
{
    const QString k = QStringLiteral("Kelmor");
    // Help texts start at the argument list, so both spellings can share one and put their own
    // name in front; a bar separates the signature from the explanation.
    const QString round = QStringLiteral("(<Exp>[,<n>])|Округление <expr> до <n> -(0-по умолчанию)");
    const QString notNull = QStringLiteral("(<Exp>)|=1,если не нуль, иначе =0");
    const QString equals = QStringLiteral("(<Exp>,<Exp>[,..])|=1,если равны, иначе =0");
    const QString quoted = QStringLiteral("(<EXP>)|Взять <EXP> в кавычки - результат-строка");
    RegisterQRFunction(QStringLiteral("ROUND"), Of<TznRoundFunction>(), QStringLiteral("ROUND") + round, QStringLiteral("2NN"), k);
    RegisterQRFunction(QStringLiteral("ОКРУГЛ"), Of<TznRoundFunction>(), QStringLiteral("ОКРУГЛ") + round, QStringLiteral("2NN"), k);
    RegisterQRFunction(QStringLiteral("ABS"), Of<TznABSFunction>(), QStringLiteral("ABS(<Exp>)|АБСОЛЮТНОЕ ЗНАЧЕНИЕ <expr>"),
                       QStringLiteral("2N"), k);
    RegisterQRFunction(QStringLiteral("ISNOTNULL"), Of<TznIsNOtNullFunction>(), QStringLiteral("ISNOTNULL") + notNull,
                       QStringLiteral("2N"), k);
    RegisterQRFunction(QStringLiteral("НЕНУЛЬ"), Of<TznIsNOtNullFunction>(), QStringLiteral("НЕНУЛЬ") + notNull,
                       QStringLiteral("2N"), k);
    RegisterQRFunction(QStringLiteral("EQUALS"), Of<TznEQUALSFunction>(), QStringLiteral("EQUALS") + equals, QStringLiteral("2NN"), k);
    RegisterQRFunction(QStringLiteral("РАВНЫ"), Of<TznEQUALSFunction>(), QStringLiteral("РАВНЫ") + equals, QStringLiteral("2NN"), k);
    RegisterQRFunction(QStringLiteral("QUOTED"), Of<TznQuotedFunction>(), QStringLiteral("QUOTED") + quoted, QStringLiteral("7S"), k);
    RegisterQRFunction(QStringLiteral("КАВЫЧКИ"), Of<TznQuotedFunction>(), QStringLiteral("КАВЫЧКИ") + quoted, QStringLiteral("7S"), k);
    RegisterQRFunction(QStringLiteral("znFormatDateTime"), Of<TznFormatDateTimeFunction>(),
                       QStringLiteral("znFormatDateTime(<FORMAT>,<VALUE> [,<NULLSTR>]|Форматировать дату/время с контролем нулевого значения"),
                       QStringLiteral("3SNS"), k);
    RegisterQRFunction(QStringLiteral("GZCODEEAN13_A"), Of<TznCodage_CB_Function>(),
                       QStringLiteral("GZCodeEAN13_A(<Barcode>)|Returns Code String for barcode Code EAN13"),
                       QStringLiteral("7S"), QStringLiteral("String"));
}
