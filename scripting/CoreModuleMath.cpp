// Scripts' rounding, rational quantities, first-non-zero and Null-if
// functions, typed conditional choice, minimum and maximum of pairs and
// arrays, random numbers (category "Mathematical /Kelmor").
#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "core/Rational.h"
#include "core/StringList.h"
#include "core/VarUtils.h"
#include "scripting/CoreModules.h"
#include "scripting/CoreModulesTable.h"
#include <QRandomGenerator>
#include <algorithm>
#include <cstdlib>

namespace {

using H = TfsMethodHelper;

// A rational from a numerator and a denominator argument; a zero (or
// missing) denominator counts as 1.
TRational RationalArg(H& h, int num, int den)
{
    const int d = AsInteger(CoreArg(h, den));
    // The numerator is read as 64 bits and the denominator as 32, matching the Int64 and Integer
    // of the script signatures. With arguments 7 and 0 the result is 7/1.
    return TRational(AsInt64(CoreArg(h, num)), d == 0 ? 1 : d);
}

// A number made a rational with Scale decimals and the rounding mode.
TRational RationalFromFloat(double value, int scale, int mode)
{
    // Modes are compared after resolving, so a mode that means the same as the current default
    // also skips this step and leaves the rounding to Create. The scale may be negative, as in the
    // declared default of -10; znRoundTo gets its absolute value, 10, while Create gets it with
    // its sign.
    if (ResolveRoundMode(mode) != ResolveRoundMode(rpDefault)) value = znRoundTo(value, std::abs(scale), mode);
    return TRational::Create(value, scale);
}

// The results go back to the script through its VAR parameters; num and den are their positions in
// the signature, which differ from one caller to another.
void WriteRational(H& h, int num, int den, const TRational& r)
{
    h.SetVParam(num, Variant::FromInt64(r.Numerator));
    h.SetVParam(den, int(r.Denominator));
}

// Handler of three script names, ParseRationalToString, AsNormString and RationalToString, so a
// change here reaches them all. Arguments 2 and 3 are the Pow10AsDecimal and EmptyIf0 of those
// signatures.
Variant ParseRationalToString(H& h)
{
    return RationalArg(h, 0, 1).AsNormString(CoreArg(h, 2).ToInt(), AsBoolean(CoreArg(h, 3)));
}

// Shared by ParseRationalToFloat and RationalToFloat. The digit count and the rounding mode are
// handed to AsFloat, so no rounding is done here.
Variant ParseRationalToFloat(H& h)
{
    return RationalArg(h, 0, 1).AsFloat(CoreArg(h, 2).ToInt(), CoreArg(h, 3).ToInt());
}

// The text is parsed by the TRational constructor and the two parts are written to parameters 1
// and 2. The script procedure has no result, hence the empty Variant.
Variant ParseStringToRational(H& h)
{
    WriteRational(h, 1, 2, TRational(CoreStr(h, 0)));
    return Variant();
}

// The VAR parameters come after value, scale and mode, so the results go to positions 3 and 4, not
// to 1 and 2 as for text.
Variant ParseFloatToRational(H& h)
{
    WriteRational(h, 3, 4, RationalFromFloat(AsFloat(CoreArg(h, 0)), CoreArg(h, 1).ToInt(), CoreArg(h, 2).ToInt()));
    return Variant();
}

const QString kMathModule = QStringLiteral("TcallmethodclassMath");
const QString kMathCategory = QStringLiteral("Mathematical /Kelmor");

// The two money-rounding functions, registered before the rounding constants.
const TCoreScriptTable& MoneyTable()
{
    // The defaults in these signatures are plain literals, so the table does not depend on the
    // rounding constants and can be registered ahead of them.
    static const TCoreScriptTable table(kMathModule, kMathCategory, {
        {"function GetRoundingMoney(Cena: Currency; RoundingType: Integer; GetRoundingMoneyUp :boolean = false; TrimValue: boolean = false; DivNum :integer = 0): Currency",
         "Округление числа по определенным в программе правилам округления",
         [](H& h) -> Variant {
             return GetRoundingMoney(CoreArg(h, 0).ToCurrency(), CoreArg(h, 1).ToInt(), CoreArg(h, 2).ToBool(),
                                     CoreArg(h, 3).ToBool(), CoreArg(h, 4).ToInt());
         }},
        {"procedure GetRoundingMoneyVariants(Items :TStrings)", "Получить список вариантов округления",
         [](H& h) -> Variant {
             // A null object and one of another class both give null here, and the script gets an
             // error naming the parameter before the list is filled.
             auto* items = dynamic_cast<TStrings*>(CoreArg(h, 0).ToObject());
             if (!items) throw EScriptError(QStringLiteral("Параметр 1 должен быть списком строк (TStrings)"));
             GetRoundingMoneyVariants(items);
             return Variant();
         }},
    });
    return table;
}

// Data as a variant array; anything else stops the script.
const Variant& ArrayArg(H& h, int i)
{
    const Variant& v = CoreArg(h, i);
    // Arrays of two or more dimensions are refused too, because ConvertArray walks the elements
    // with a single index.
    if (!v.IsArray() || v.DimCount() != 1) throw EScriptError(QStringLiteral("Неверный аргумент: ожидается массив"));
    return v;
}

// Copies a script array into a typed vector, passing each element through conv, so elements of
// mixed types are compared as one type later. T has to be named by the caller, as it cannot be
// deduced from the arguments.
template <typename T, typename Conv>
std::vector<T> ConvertArray(const Variant& v, Conv conv)
{
    std::vector<T> out;
    // Both bounds are inclusive and the lower one need not be 0: an array with bounds 1 to 3 gives
    // a vector of three elements at 0 to 2. An upper bound below the lower one gives an empty
    // vector.
    for (int i = v.LowBound(); i <= v.HighBound(); ++i) out.push_back(conv(v.At(i)));
    return out;
}

// Smallest (Max false) or largest element; an empty array is a range error,
// as for the Int64 arrays of the core.
template <typename T>
T Extreme(const std::vector<T>& data, bool max)
{
    // For an empty range the standard algorithms return the end iterator, which must not be
    // dereferenced, so the check has to come first.
    if (data.empty()) throw ERangeError();
    return max ? *std::max_element(data.begin(), data.end()) : *std::min_element(data.begin(), data.end());
}

// This helper and the two below read the array from argument 0, so they suit functions whose array
// is the first parameter.
std::vector<int> IntArray(H& h) { return ConvertArray<int>(ArrayArg(h, 0), [](const Variant& x) { return AsInteger(x); }); }
// Its result goes to MinInt64Value and MaxInt64Value of the core, while the int and double arrays
// go through Extreme.
std::vector<int64_t> Int64ArrayArg(H& h) { return ConvertArray<int64_t>(ArrayArg(h, 0), [](const Variant& x) { return AsInt64(x); }); }
std::vector<double> DoubleArray(H& h) { return ConvertArray<double>(ArrayArg(h, 0), [](const Variant& x) { return AsFloat(x); }); }

const TCoreScriptTable& mathTable()
{
    // Synonyms share one handler pointer, so they cannot drift apart. The ifthen functions use the
    // condition to pick argument 1 or 2 and convert only that one, so a value that does not fit
    // the type matters only when chosen. Both NullIf rows run the same code and use 0 when the
    // third argument is omitted; the Double in the name NullIf_Float causes no conversion in its
    // handler.
    static const TCoreScriptTable table(kMathModule, kMathCategory, {
        // The rounding modes are listed in a comment after the parameters.
        {"function znRoundTo(Value: double; ADigit: Integer = 0; RoundTo: integer = rpDEFAULT) {rpDown,rpNearest,rpUp,rpTruncate,rpDefault}): double",
         "Округление числа до N знаков с использованием правил округления",
         [](H& h) -> Variant { return znRoundTo(CoreArg(h, 0).ToDouble(), CoreArg(h, 1).ToInt(), CoreArg(h, 2).ToInt()); }},
        {"function RoundTo(const AValue: Double; const ADigit: integer): Double", "Округление числа до N знаков",
         [](H& h) -> Variant { return ScriptRoundTo(CoreArg(h, 0).ToDouble(), CoreArg(h, 1).ToInt()); }},
        {"function Coalesce_Float(const Value1: Double;const Value2: Double;const Value3: Double=0;const Value4: Double=0;const Value5: Double=0) :double",
         "Вернуть самое первое ненулевое число",
         [](H& h) -> Variant {
             // The core function works on long double, so the chosen value is narrowed to double
             // for the script.
             std::vector<long double> v;
             for (int i = 0; i < 5; ++i) v.push_back(AsFloat(CoreArg(h, i)));
             return double(Coalesce_Float(v));
         }},
        {"function Coalesce_Integer(const Value1: Integer;const Value2: Integer;const Value3: Integer=0;const Value4: INteger=0;const Value5: INteger=0) :integer",
         "Вернуть самое первое ненулевое целое число",
         [](H& h) -> Variant {
             std::vector<int> v;
             // The vector always holds five values in parameter order, and that order decides
             // which non-zero value comes first. The loop limit has to match the number of
             // parameters in the signature.
             for (int i = 0; i < 5; ++i) v.push_back(AsInteger(CoreArg(h, i)));
             return Coalesce_Integer(v);
         }},
        {"function Coalesce_Int64(const Value1: int64;const Value2: int64;const Value3: int64=0;const Value4: Int64=0;const Value5: Int64=0) :Int64",
         "Вернуть самое первое ненулевое число int64",
         [](H& h) -> Variant {
             std::vector<int64_t> v;
             for (int i = 0; i < 5; ++i) v.push_back(AsInt64(CoreArg(h, i)));
             // FromInt64 states the 64-bit type explicitly, as in the other Int64 functions of
             // this table.
             return Variant::FromInt64(Coalesce_Int64(v));
         }},
        // Parameters whose default is Null take any value as it is.
        {"function Coalesce_Var(const Value1: Variant; const Value2: Variant; const Value3: int64=Null; const Value4: Int64=Null; const Value5: Int64=Null): Variant",
         "Вернуть самое первое ненулевое число Variant",
         [](H& h) -> Variant {
             std::vector<Variant> v;
             // Omitted values become Null here, not 0 as in the typed versions, and given ones are
             // passed without conversion. A call with 0 and 7 hands over 0, 7, Null, Null, Null.
             for (int i = 0; i < 5; ++i) v.push_back(i < h.Count() ? h.GetVParam(i) : Variant::Null());
             return Coalesce_Var(v);
         }},
        {"function NullIf_Float(const TestValue: Double; const CheckValue: Double; const NullValue: Double=0) :double",
         "Проверить на равенство TestValue и CheckVAlue и вернуть NullVAlue, если равны",
         [](H& h) -> Variant { return NullIf(CoreArg(h, 0), CoreArg(h, 1), h.Count() > 2 ? CoreArg(h, 2) : Variant(0)); }},
        {"function NullIf(const TestValue: variant; const CheckValue: variant; const NullValue: variant=0) :variant",
         "Проверить на равенство TestValue и CheckVAlue и вернуть NullVAlue, если равны",
         [](H& h) -> Variant { return NullIf(CoreArg(h, 0), CoreArg(h, 1), h.Count() > 2 ? CoreArg(h, 2) : Variant(0)); }},
        {"procedure ParseStringToRational(Value :string; VAR ResultNumerator :int64; VAR ResultDenominator :integer)",
         "Перевести строку в рациональную дробь", ParseStringToRational},
        {"procedure StringToRational(Value :string; VAR ResultNumerator :int64; VAR ResultDenominator :integer)",
         "Перевести строку в рациональную дробь (синоним ParseStringToRational)", ParseStringToRational},
        {"procedure ParseFloatToRational(Value :double; Scale :integer = -10; pRoundTo :integer = rpDefault;  VAR ResultNumerator :int64; VAR ResultDenominator :integer)",
         "Перевести double в рациональную дробь", ParseFloatToRational},
        {"procedure FloatToRational(Value :double; Scale :integer = -10; pRoundTo :integer = rpDefault;  VAR ResultNumerator :int64; VAR ResultDenominator :integer)",
         "Перевести double в рациональную дробь (синоним ParseFloatToRational)", ParseFloatToRational},
        {"function ParseRationalToString(Numerator :Int64; Denominator: Integer; Pow10AsDecimal: Integer = -1; EmptyIf0: Boolean = False): string",
         "Перевести дробь в нормализованную строку", ParseRationalToString},
        {"function AsNormString(Numerator :Int64; Denominator: Integer; Pow10AsDecimal: Integer = -1; EmptyIf0: Boolean = False): string",
         "Перевести дробь в нормализованную строку (синоним ParseRationalToString)", ParseRationalToString},
        {"function RationalToString(Numerator :Int64; Denominator: Integer; Pow10AsDecimal: Integer = -1; EmptyIf0: Boolean = False): string",
         "Перевести дробь в нормализованную строку (синоним ParseRationalToString)", ParseRationalToString},
        {"function ParseRationalToFloat(Numerator :Int64; Denominator: Integer; ADigit :integer = 2147483647; pRoundTo: Integer = rpDEFAULT): Double",
         "Перевести дробь в число с плавающей точкой", ParseRationalToFloat},
        {"function RationalToFloat(Numerator :Int64; Denominator: Integer; ADigit :integer = 2147483647; pRoundTo: Integer = rpDEFAULT): Double",
         "Перевести дробь в число с плавающей точкой (синоним ParseRationalToFloat)", ParseRationalToFloat},
        {"procedure RationalAdd(var ResultNumerator: Int64; var ResultDenominator: Integer; AddNumerator :Int64; AddDenominator: Integer)",
         "Добавить дробь к дроби",
         [](H& h) -> Variant {
             // Parameters 0 and 1 are both the first operand and the place for the result. The sum
             // is complete before WriteRational runs, so the operand is not overwritten while
             // still needed. Starting from 1/2 and adding 1/3 leaves 5 and 6 in them.
             WriteRational(h, 0, 1, RationalArg(h, 0, 1) + RationalArg(h, 2, 3));
             return Variant();
         }},
        {"procedure RationalAddFloat(var ResultNumerator: Int64; var ResultDenominator: Integer; AddValue: double; Scale: Integer = -9)",
         "Добавить чисо к дроби",
         [](H& h) -> Variant {
             // Passing rpDefault makes RationalFromFloat skip znRoundTo, so the number is
             // converted by TRational::Create alone. The fallback scale of -9 repeats the default
             // in the signature and differs from the -10 of ParseFloatToRational.
             const TRational add = RationalFromFloat(AsFloat(CoreArg(h, 2)), h.Count() > 3 ? AsInteger(CoreArg(h, 3)) : -9, rpDefault);
             WriteRational(h, 0, 1, RationalArg(h, 0, 1) + add);
             return Variant();
         }},
        {"procedure Randomize", "Инициализировать Random",
         // The process-wide generator is seeded from the system at start.
         [](H&) -> Variant { return Variant(); }},
        {"function RandomRange(const AFrom, ATo: Integer): Integer", "Сгенерировать случайный integer из диапазона",
         [](H& h) -> Variant {
             // The bounds are widened to 64 bits before subtracting: from -2147483648 to
             // 2147483647 the distance is 4294967295, which does not fit an int.
             const int64_t a = CoreArg(h, 0).ToInt(), b = CoreArg(h, 1).ToInt();
             const int64_t span = std::abs(a - b);
             // The bounds may come in either order, and the larger one is never returned: 5 and 8,
             // or 8 and 5, give 5, 6 or 7. Equal bounds return that value without asking the
             // generator, whose bounded call needs a range above 0. The sum stays below the larger
             // bound, so the cast to int loses nothing.
             return int(std::min(a, b) + (span > 0 ? int64_t(QRandomGenerator::global()->bounded(quint64(span))) : 0));
         }},
        {"function ifthen_string(AValue :boolean; ATrue :string; AFalse :string = '') :string", "ifthen для строк",
         [](H& h) -> Variant { return AsString(CoreArg(h, CoreArg(h, 0).ToBool() ? 1 : 2)); }},
        {"function ifthen_currency(AValue :boolean; ATrue :currency; AFalse :currency = 0) :currency", "ifthen для денежных величин",
         [](H& h) -> Variant { return AsCurrency(CoreArg(h, CoreArg(h, 0).ToBool() ? 1 : 2)); }},
        {"function ifthen_double(AValue :boolean; ATrue :double; AFalse :double = 0) :double", "ifthen для double",
         [](H& h) -> Variant { return AsFloat(CoreArg(h, CoreArg(h, 0).ToBool() ? 1 : 2)); }},
        {"function ifthen_integer(AValue :boolean; ATrue :integer; AFalse :integer = 0) :integer", "ifthen для integer",
         [](H& h) -> Variant { return AsInteger(CoreArg(h, CoreArg(h, 0).ToBool() ? 1 : 2)); }},
        {"function ifthen_int64(AValue :boolean; ATrue :int64; AFalse :int64 = 0) :int64", "ifthen для int64",
         [](H& h) -> Variant { return Variant::FromInt64(AsInt64(CoreArg(h, CoreArg(h, 0).ToBool() ? 1 : 2))); }},
        {"function MinInt(A,B: Integer): Integer", "min для Integer",
         [](H& h) -> Variant { return std::min(AsInteger(CoreArg(h, 0)), AsInteger(CoreArg(h, 1))); }},
        {"function MinInt64(A,B: Int64): Int64", "min для Int64",
         [](H& h) -> Variant { return Variant::FromInt64(std::min(AsInt64(CoreArg(h, 0)), AsInt64(CoreArg(h, 1)))); }},
        {"function MinDouble(A,B: Double): Double", "min для Double",
         [](H& h) -> Variant { return std::min(AsFloat(CoreArg(h, 0)), AsFloat(CoreArg(h, 1))); }},
        // Both bounds default to the largest integer, so that MaxInt alone
        // still reads as the constant it hides.
        {"function MaxInt(A: Integer = 2147483647; B: Integer = 2147483647): Integer", "max для Integer",
         [](H& h) -> Variant { return std::max(AsInteger(CoreArg(h, 0)), AsInteger(CoreArg(h, 1))); }},
        {"function MaxInt64(A,B: Int64): Int64", "max для Int64",
         [](H& h) -> Variant { return Variant::FromInt64(std::max(AsInt64(CoreArg(h, 0)), AsInt64(CoreArg(h, 1)))); }},
        {"function MaxDouble(A,B: Double): Double", "max для Double",
         [](H& h) -> Variant { return std::max(AsFloat(CoreArg(h, 0)), AsFloat(CoreArg(h, 1))); }},
        {"function MinIntValue(Data: array of Integer): Integer", "Min для массива Integer",
         [](H& h) -> Variant { return Extreme(IntArray(h), false); }},
        {"function MaxIntValue(Data: array of Integer): Integer", "Max для массива Integer",
         [](H& h) -> Variant { return Extreme(IntArray(h), true); }},
        {"function MinInt64Value(Data: array of Int64): Int64", "Min для массива Int64",
         [](H& h) -> Variant { return Variant::FromInt64(MinInt64Value(Int64ArrayArg(h))); }},
        {"function MaxInt64Value(Data: array of Int64): Int64", "Max для массива Int64",
         [](H& h) -> Variant { return Variant::FromInt64(MaxInt64Value(Int64ArrayArg(h))); }},
        {"function MinDoubleValue(Data: array of Double): Double", "Min для массива Double",
         [](H& h) -> Variant { return Extreme(DoubleArray(h), false); }},
        {"function MaxDoubleValue(Data: array of Double): Double", "Max для массива Double",
         [](H& h) -> Variant { return Extreme(DoubleArray(h), true); }},
    });
    return table;
}

class TcallmethodclassMath : public TfsRTTIModule {
public:
    // Registration runs in a fixed order: money functions, rounding constants, then the main
    // table. Signatures in the main table use rpDefault as a parameter default, so the constants
    // have to be known to the script before it.
    explicit TcallmethodclassMath(TfsScript* s) : TfsRTTIModule(s)
    {
        MoneyTable().RegisterOn(s);
        const QString integer = QStringLiteral("integer");
        // The script constants take their values from the C++ ones, so a mode passed by a script
        // reaches znRoundTo and AsFloat with the same meaning.
        s->AddConst(QStringLiteral("rpDown"), integer, rpDown);
        s->AddConst(QStringLiteral("rpNearest"), integer, rpNearest);
        s->AddConst(QStringLiteral("rpUp"), integer, rpUp);
        s->AddConst(QStringLiteral("rpTruncate"), integer, rpTruncate);
        s->AddConst(QStringLiteral("rpDefault"), integer, rpDefault);
        mathTable().RegisterOn(s);
    }
};

}  // namespace

// The class is hidden in the unnamed namespace, so other source files create the module through
// this function. The object is made with new and handed over as a raw pointer; nothing here
// deletes it.
TfsRTTIModule* CreateMathScriptModule(TfsScript* s) { return new TcallmethodclassMath(s); }
