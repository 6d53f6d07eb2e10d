#include "reports/manager/FR3Format.h"

#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/Parsers.h"
#include "core/Variant.h"
#include "scripting/ScriptImpl.h"

#include <QRegularExpression>
#include <cmath>

namespace {

bool FmtSame(const QString& A, const char* B) { return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0; }

QString FmtQuoted(QString S) { return u'\'' + S.replace(u'\'', QStringLiteral("''")) + u'\''; }

// A date as a date, a time of no day as the time, both when it has both.
QString FmtDateTimeText(double V)
{
    const double day = std::floor(V);
    const bool time = std::fabs(V - day) * 86400000.0 >= 0.5;
    if (!time) return FormatDateTime(QStringLiteral("ddddd"), V);
    if (day == 0) return FormatDateTime(QStringLiteral("tt"), V);
    return FormatDateTime(QStringLiteral("ddddd tt"), V);
}

// The text of a value without a format.
QString FmtPlainText(const TQREvResult& V)
{
    if (V.IsNull) return {};
    switch (V.Kind) {
    case TQREvResultType::resInt: return QString::number(V.IntResult);
    case TQREvResultType::resDouble: return V.IsDateTime ? FmtDateTimeText(V.DblResult) : VarFloatToStr(V.DblResult);
    case TQREvResultType::resBool: return V.BooResult ? QStringLiteral("True") : QStringLiteral("False");
    default: return V.StrResult;
    }
}

// The value as a number; false for a text that is none.
bool FmtNumberOf(const TQREvResult& V, double& Out)
{
    if (V.Kind == TQREvResultType::resString) {
        const QString t = V.StrResult.trimmed();
        return TryStrToFloat(t, Out) || TryStrToFloat(t, Out, InvariantFormatSettings());
    }
    Out = V.AsNumber();
    return true;
}

// One character each: the workstation's separators become the format's.
QString FmtSeparators(QString S, const TFR3DisplayFormat& F)
{
    const QChar dec = F.DecimalSeparator.isEmpty() ? FormatSettings().DecimalSeparator : F.DecimalSeparator[0];
    const QChar thou = F.ThousandSeparator.isEmpty() ? FormatSettings().ThousandSeparator : F.ThousandSeparator[0];
    for (QChar& c : S) {
        if (c == FormatSettings().DecimalSeparator) c = dec;
        else if (c == FormatSettings().ThousandSeparator) c = thou;
    }
    return S;
}

// Delphi's Format with the one value for each of the format's specifiers.
QString DelphiFormatOne(const QString& Fmt, const TQREvResult& V, double X, const TFR3DisplayFormat& F)
{
    static const QRegularExpression specifier(QStringLiteral("\\G%(\\d+:)?-?(\\d+|\\*)?(\\.(\\d+|\\*)?)?([a-zA-Z])"));
    QString out;
    int i = 0;
    const int n = int(Fmt.size());
    while (i < n) {
        if (Fmt[i] != u'%') {
            out += Fmt[i++];
            continue;
        }
        if (i + 1 < n && Fmt[i + 1] == u'%') {
            out += u'%';
            i += 2;
            continue;
        }
        const QRegularExpressionMatch m = specifier.match(Fmt, i);
        if (!m.hasMatch()) throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(Fmt));
        const QString one = m.captured(0);
        const QChar type = m.captured(5)[0].toLower();
        i += int(m.capturedLength());
        if (type == u'd' || type == u'u' || type == u'x') {
            out += fs::DelphiFormat(one, Variant(int64_t(std::nearbyint(X))));
        } else if (type == u's') {
            out += fs::DelphiFormat(one, Variant(FmtPlainText(V)));
        } else {
            out += FmtSeparators(fs::DelphiFormat(one, Variant(X)), F);
        }
    }
    return out;
}

QString FmtNumberText(const TQREvResult& V, const TFR3DisplayFormat& F)
{
    double x = 0;
    if (!FmtNumberOf(V, x)) return V.StrResult;
    if (F.HideZeros && x == 0) return {};
    if (F.FormatStr.isEmpty()) return FmtSeparators(FmtPlainText(V), F);
    if (F.FormatStr.contains(u'%')) return DelphiFormatOne(F.FormatStr, V, x, F);
    TFormatSettings fs = FormatSettings();
    if (!F.DecimalSeparator.isEmpty()) fs.DecimalSeparator = F.DecimalSeparator[0];
    if (!F.ThousandSeparator.isEmpty()) fs.ThousandSeparator = F.ThousandSeparator[0];
    return FormatFloat(F.FormatStr, x, fs);
}

QString FmtDateText(const TQREvResult& V, const TFR3DisplayFormat& F)
{
    double x = 0;
    if (V.Kind == TQREvResultType::resString) {
        TDateTime d = 0;
        if (!TryStrToDateTime(V.StrResult.trimmed(), d)) return V.StrResult;
        x = d;
    } else {
        x = V.AsNumber();
    }
    if (F.HideZeros && x == 0) return {};
    return F.FormatStr.isEmpty() ? FmtDateTimeText(x) : FormatDateTime(F.FormatStr, x);
}

QString FmtBooleanText(const TQREvResult& V, const TFR3DisplayFormat& F)
{
    bool on = false;
    if (V.Kind == TQREvResultType::resBool) on = V.BooResult;
    else if (V.Kind == TQREvResultType::resString) on = FmtSame(V.StrResult.trimmed(), "True") || V.StrResult.trimmed() == u"1";
    else on = V.AsNumber() != 0;
    const int comma = int(F.FormatStr.indexOf(u','));
    if (on) return comma < 0 ? F.FormatStr : F.FormatStr.mid(comma + 1);
    return comma < 0 ? QString() : F.FormatStr.left(comma);
}

class TFR3Display : public TQREvElementFunction {
public:
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.size() != 5) return TQREvResult::Error(QRWrongArguments(QStringLiteral("FR3DISPLAY")));
        if (A[0].IsError()) return A[0];
        TFR3DisplayFormat f;
        const QString kind = A[1].AsText();
        if (!kind.isEmpty() && kind[0] != u'z') f.Kind = kind[0];
        f.HideZeros = kind.contains(u'z');
        f.FormatStr = A[2].AsText();
        f.DecimalSeparator = A[3].AsText();
        f.ThousandSeparator = A[4].AsText();
        try {
            return TQREvResult::Str(FR3FormatValue(A[0], f));
        } catch (const Exception& e) {
            return TQREvResult::Error(e.Message());
        }
    }
};

}  // namespace

TFR3DisplayFormat FR3DisplayFormat(const QString& Kind, const QString& FormatStr, const QString& DecimalSeparator, const QString& ThousandSeparator)
{
    TFR3DisplayFormat f;
    if (FmtSame(Kind, "fkNumeric")) f.Kind = u'n';
    else if (FmtSame(Kind, "fkDateTime")) f.Kind = u'd';
    else if (FmtSame(Kind, "fkBoolean")) f.Kind = u'b';
    f.FormatStr = FormatStr;
    f.DecimalSeparator = DecimalSeparator;
    f.ThousandSeparator = ThousandSeparator;
    return f;
}

QString FR3FormatValue(const TQREvResult& Value, const TFR3DisplayFormat& Format)
{
    if (Value.IsError()) return Value.StrResult;
    if (Value.IsNull) return {};
    switch (Format.Kind.unicode()) {
    case u'n': return FmtNumberText(Value, Format);
    case u'd': return FmtDateText(Value, Format);
    case u'b': return FmtBooleanText(Value, Format);
    default: {
        double x = 0;
        if (Format.HideZeros && Value.IsNumeric() && FmtNumberOf(Value, x) && x == 0) return {};
        return FmtPlainText(Value);
    }
    }
}

bool FR3SplitFormatTag(QString& Expression, TFR3DisplayFormat& Format)
{
    // The last " #" outside the texts, followed by a kind letter.
    int at = -1;
    bool inText = false;
    for (int i = 0; i + 2 < int(Expression.size()); ++i) {
        const QChar c = Expression[i];
        if (c == u'\'') inText = !inText;
        if (!inText && c.isSpace() && Expression[i + 1] == u'#' && QStringLiteral("nNdDbB").contains(Expression[i + 2])) at = i;
    }
    if (at < 0) return false;
    TFR3DisplayFormat f;
    f.Kind = Expression[at + 2].toLower();
    f.FormatStr = Expression.mid(at + 3);
    if (f.Kind == u'n' && f.FormatStr.contains(u'%')) {
        // "%2,2m": the character between width and precision is the decimal separator.
        static const QRegularExpression sep(QStringLiteral("%(\\d+:)?-?\\d*([,.\\-])\\d"));
        const QRegularExpressionMatch m = sep.match(f.FormatStr);
        if (m.hasMatch()) {
            f.DecimalSeparator = m.captured(2);
            f.FormatStr[m.capturedStart(2)] = u'.';
        }
    }
    Expression = Expression.left(at).trimmed();
    Format = f;
    return true;
}

QString FR3DisplayCall(const QString& QRExpression, const TFR3DisplayFormat& Format)
{
    QString kind = Format.Kind.isNull() ? QString() : QString(Format.Kind);
    if (Format.HideZeros) kind += u'z';
    return QStringLiteral("FR3DISPLAY(%1, %2, %3, %4, %5)")
        .arg(QRExpression, FmtQuoted(kind), FmtQuoted(Format.FormatStr), FmtQuoted(Format.DecimalSeparator), FmtQuoted(Format.ThousandSeparator));
}

void RegisterFR3DisplayFunction()
{
    if (FindQRFunction(QStringLiteral("FR3DISPLAY"))) return;
    RegisterQRFunction(QStringLiteral("FR3DISPLAY"), [] { return std::make_unique<TFR3Display>(); },
                       QStringLiteral("FR3DISPLAY(<X>,<Вид>,<Формат>,<Дробный разделитель>,<Разделитель разрядов>)|X по формату отображения объекта FastReport"),
                       QStringLiteral("7VSSSS"), QStringLiteral("FastReport"));
}
