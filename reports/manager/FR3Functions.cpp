#include "reports/manager/FR3Functions.h"

#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/Parsers.h"
#include "scripting/Script.h"

#include <QSet>

namespace {

bool FnTruth(const Variant& V)
{
    if (V.IsEmptyOrNull()) return false;
    if (V.IsText()) {
        const QString t = V.ToString().trimmed();
        return t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t == u"1";
    }
    return V.ToDouble() != 0;
}

// Each word with its first letter in capitals and the rest in small letters.
QString FnNameCase(const QString& S)
{
    QString out = S.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (c.isLetter()) {
            if (start) c = c.toUpper();
            start = false;
        } else {
            start = !c.isDigit();
        }
    }
    return out;
}

QSet<QString> FnStandardNames()
{
    QSet<QString> names;
    for (const auto& [category, list] : FR3StandardFunctions())
        for (const QString& n : list) names.insert(n.toUpper());
    return names;
}

}  // namespace

const std::vector<std::pair<QString, QStringList>>& FR3StandardFunctions()
{
    static const std::vector<std::pair<QString, QStringList>> list = {
        {QStringLiteral("Математические"),
         {"Abs", "ArcTan", "Cos", "Exp", "Frac", "Int", "Ln", "Pi", "Round", "Sin", "Sqr", "Sqrt", "Tan", "Trunc"}},
        {QStringLiteral("Строковые"),
         {"AnsiCompareText", "AnsiLowerCase", "AnsiUpperCase", "CompareText", "Copy", "Length", "LowerCase", "NameCase", "Pos",
          "StringReplace", "Trim", "TrimLeft", "TrimRight", "UpperCase"}},
        {QStringLiteral("Дата и время"),
         {"Date", "DayOf", "DayOfWeek", "DaysInMonth", "EncodeDate", "EncodeTime", "IncMonth", "IsLeapYear", "MonthOf", "Now", "Time",
          "YearOf"}},
        {QStringLiteral("Форматирование"), {"Format", "FormatDateTime", "FormatFloat", "FormatMaskText"}},
        {QStringLiteral("Преобразование"),
         {"Chr", "CurrToStr", "DateTimeToStr", "DateToStr", "FloatToStr", "IntToStr", "Ord", "StrToCurr", "StrToDate", "StrToDateTime",
          "StrToFloat", "StrToInt", "StrToTime", "TimeToStr", "VarToStr"}},
        {QStringLiteral("Прочие"), {"IIF", "ValidDate", "ValidFloat", "ValidInt"}},
    };
    return list;
}

QString FR3FormatMaskText(const QString& EditMask, const QString& Value)
{
    // The mask's fields: the mask, whether the value holds the literals, the blank.
    const QStringList f = EditMask.split(u';');
    QString mask = f.value(0);
    const bool literalsInValue = f.size() < 2 || f[1].trimmed() != u"0";
    const QChar blank = f.size() > 2 && !f[2].isEmpty() ? f[2][0] : QChar(u' ');
    if (mask.startsWith(u'!')) mask.remove(0, 1);
    QString out;
    int v = 0, caseMode = 0;  // 1 capitals, -1 small letters
    for (int i = 0; i < mask.size(); ++i) {
        const QChar m = mask[i];
        if (m == u'>' || m == u'<') {
            if (m == u'<' && i + 1 < mask.size() && mask[i + 1] == u'>') {
                caseMode = 0;
                ++i;
            } else {
                caseMode = m == u'>' ? 1 : -1;
            }
            continue;
        }
        QChar literal;
        if (m == u'\\' && i + 1 < mask.size()) literal = mask[++i];
        else if (m == u':') literal = FormatSettings().TimeSeparator;
        else if (m == u'/') literal = FormatSettings().DateSeparator;
        else if (m == u'_') literal = u' ';
        else if (!QStringLiteral("LlAaCc09#").contains(m)) literal = m;
        if (!literal.isNull()) {
            out += literal;
            if (literalsInValue && v < Value.size() && Value[v] == literal) ++v;
            continue;
        }
        QChar c = v < Value.size() ? Value[v++] : blank;
        if (caseMode > 0) c = c.toUpper();
        else if (caseMode < 0) c = c.toLower();
        out += c;
    }
    return out;
}

void AddFR3StandardFunctions(TfsScript& S)
{
    const QString other = QStringLiteral("ctOther");
    if (!S.Find(QStringLiteral("IIF")))
        S.AddFunction(QStringLiteral("function IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant"),
                      [](TfsMethodHelper& h) { return FnTruth(h.GetVParam(0)) ? h.GetVParam(1) : h.GetVParam(2); }, other);
    if (!S.Find(QStringLiteral("NameCase")))
        S.AddFunction(QStringLiteral("function NameCase(const S: String): String"), [](TfsMethodHelper& h) { return Variant(FnNameCase(h.ParamStr(0))); },
                      QStringLiteral("ctString"));
    if (!S.Find(QStringLiteral("FormatMaskText")))
        S.AddFunction(QStringLiteral("function FormatMaskText(EditMask: String; const Value: String): String"),
                      [](TfsMethodHelper& h) { return Variant(FR3FormatMaskText(h.ParamStr(0), h.ParamStr(1))); }, QStringLiteral("ctFormat"));
    if (!S.Find(QStringLiteral("ValidInt")))
        S.AddFunction(QStringLiteral("function ValidInt(cInt: String): Boolean"), [](TfsMethodHelper& h) {
            int64_t v = 0;
            return Variant(TryStrToInt64(h.ParamStr(0).trimmed(), v));
        }, other);
    if (!S.Find(QStringLiteral("ValidFloat")))
        S.AddFunction(QStringLiteral("function ValidFloat(cFlt: String): Boolean"), [](TfsMethodHelper& h) {
            double v = 0;
            return Variant(TryStrToFloat(h.ParamStr(0).trimmed(), v));
        }, other);
    if (!S.Find(QStringLiteral("ValidDate")))
        S.AddFunction(QStringLiteral("function ValidDate(cDate: String): Boolean"), [](TfsMethodHelper& h) {
            TDateTime v = 0;
            return Variant(TryStrToDate(h.ParamStr(0).trimmed(), v));
        }, other);
}

Variant FR3ResultToVariant(const TQREvResult& R)
{
    if (R.IsNull) return Variant::Null();
    switch (R.Kind) {
    case TQREvResultType::resInt: return Variant(int64_t(R.IntResult));
    case TQREvResultType::resDouble: return R.IsDateTime ? Variant::FromDateTime(R.DblResult) : Variant(R.DblResult);
    case TQREvResultType::resBool: return Variant(R.BooResult);
    case TQREvResultType::resString: return Variant(R.StrResult);
    default: return Variant::Null();
    }
}

TQREvResult FR3VariantToResult(const Variant& V)
{
    switch (V.Type()) {
    case VarType::Integer:
    case VarType::Int64: return TQREvResult::Int(V.ToInt64());
    case VarType::Double:
    case VarType::Currency: return TQREvResult::Dbl(V.ToDouble());
    case VarType::DateTime: return TQREvResult::Dbl(V.ToDouble(), true);
    case VarType::Boolean: return TQREvResult::Bool(V.ToBool());
    case VarType::Empty:
    case VarType::Null: {
        TQREvResult r = TQREvResult::Str(QString());
        r.IsNull = V.Type() == VarType::Null;
        return r;
    }
    default: return TQREvResult::Str(V.ToString());
    }
}

TFR3FunctionHost::TFR3FunctionHost() : m_script(std::make_unique<TfsScript>())
{
    AddFR3StandardFunctions(*m_script);
    m_script->Lines = QStringList{QStringLiteral("begin"), QStringLiteral("end.")};
    m_script->Compile();
}

TFR3FunctionHost::~TFR3FunctionHost() = default;

bool TFR3FunctionHost::HasName(const QString& Name) const
{
    if (Inner && Inner->HasName(Name)) return true;
    static const QSet<QString> names = {QStringLiteral("NOW"), QStringLiteral("PI"), QStringLiteral("RFREPLACEALL"), QStringLiteral("RFIGNORECASE")};
    return names.contains(Name.toUpper());
}

bool TFR3FunctionHost::HasFunction(const QString& Name) const
{
    if (Inner && Inner->HasFunction(Name)) return true;
    static const QSet<QString> names = FnStandardNames();
    return names.contains(Name.toUpper());
}

TQREvResult TFR3FunctionHost::Call(const QString& Name, const std::vector<TQREvResult>& Args)
{
    if (Inner && (Args.empty() ? Inner->HasName(Name) || Inner->HasFunction(Name) : Inner->HasFunction(Name))) return Inner->Call(Name, Args);
    for (const TQREvResult& a : Args)
        if (a.IsError()) return a;
    std::vector<Variant> args;
    args.reserve(Args.size());
    for (const TQREvResult& a : Args) args.push_back(FR3ResultToVariant(a));
    // Format's values and StringReplace's flags: the rest of the arguments
    // (the template's "[…]" array, whose brackets the translation drops).
    const size_t arrayAt = Name.compare(QLatin1String("Format"), Qt::CaseInsensitive) == 0          ? 1
                           : Name.compare(QLatin1String("StringReplace"), Qt::CaseInsensitive) == 0 ? 3
                                                                                                   : 0;
    if (arrayAt && args.size() > arrayAt) {
        Variant values = Variant::CreateArray(0, int(args.size() - arrayAt) - 1);
        for (size_t i = arrayAt; i < args.size(); ++i) values.ArrayData()->items[i - arrayAt] = args[i];
        args.resize(arrayAt);
        args.push_back(values);
    }
    try {
        return FR3VariantToResult(m_script->CallFunction(Name, args));
    } catch (const Exception& e) {
        return TQREvResult::Error(QStringLiteral("%1: %2").arg(Name, e.Message()));
    }
}
