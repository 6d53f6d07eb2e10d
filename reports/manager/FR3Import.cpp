#include "reports/manager/FR3Import.h"
#include "reports/manager/FR3Format.h"
#include "reports/manager/FR3Objects.h"
#include "core/XmlChars.h"
#include "reports/manager/FR3Datasets.h"
#include "reports/manager/FR3Text.h"

#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/XmlUtils.h"
#include "core/DateTime.h"
#include "reports/printed_forms/QRExpr.h"
#include "reports/printed_forms/QRBarcode.h"
#include "reports/printed_forms/QRModel.h"

#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <cmath>
#include <map>
#include <zlib.h>

namespace {

const QString kLog = QStringLiteral("FastReport");

struct TFail {
    QString Why;
};

// ---- expressions

bool IsIdentChar(QChar C) { return C.isLetterOrNumber() || C == u'_'; }

QString MapDataset(const QString& Name, const TFR3DatasetMap& Map)
{
    const QString m = Map ? Map(Name) : QString();
    return m.isEmpty() ? Name : m;
}

// The report's system names that the band engine answers ([Line#] and the
// like: a name with "#" is read in brackets).
bool IsSystemName(const QString& Name)
{
    QString n = Name.toUpper();
    if (n.endsWith(u'#')) n.chop(1);
    return n == u"LINE" || n == u"PAGE" || n == u"TOTALPAGES";
}

// DS."FIELD" → DS.FIELD with the run's dataset; a plain name stays.
QString Reference(const QString& Inner, const TFR3DatasetMap& Map)
{
    const QString t = Inner.trimmed();
    const int dot = int(t.indexOf(QStringLiteral(".\"")));
    if (dot > 0 && t.endsWith(u'"')) {
        const QString field = t.mid(dot + 2, t.size() - dot - 3);
        return MapDataset(t.left(dot).trimmed(), Map) + u'.' + field;
    }
    if (t.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0) return QStringLiteral("DATE");
    if (t.compare(QLatin1String("Time"), Qt::CaseInsensitive) == 0) return QStringLiteral("TIME");
    if (IsSystemName(t)) return u'[' + t.toUpper() + u']';
    return t;
}

// An aggregate's band and flags from From up to its closing bracket:
// "MasterData1, 2)" is written "'MasterData1', 2)" (after ", " when Comma,
// the aggregate's value being before them); returns the place after the bracket.
int AggregateBand(const QString& S, int From, QString& Out, bool Comma)
{
    int d = 1, k = From;
    while (k < S.size() && d > 0) {
        if (S[k] == u'(') ++d;
        else if (S[k] == u')') --d;
        if (d > 0) ++k;
    }
    const QStringList parts = S.mid(From, k - From).split(u',');
    const QString band = parts.value(0).trimmed();
    if (!band.isEmpty()) {
        Out += (Comma ? QStringLiteral(", '") : QStringLiteral("'")) + band + u'\'';
        if (parts.size() > 1 && !parts[1].trimmed().isEmpty()) Out += QStringLiteral(", ") + parts[1].trimmed();
    }
    Out += u')';
    return k + 1;
}

}  // namespace

QString FR3ExpressionToQR(const QString& Expression, const TFR3DatasetMap& Datasets)
{
    const QString& s = Expression;
    QString out;
    int i = 0;
    const int n = int(s.size());
    // Aggregates of FastReport take the band (and flags) after the value:
    // the printed forms aggregate over the records of the run.
    std::vector<int> aggregateDepth;
    int depth = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c == u'\'') {
            int j = i + 1;
            while (j < n) {
                if (s[j] == u'\'') {
                    if (j + 1 < n && s[j + 1] == u'\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += s.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        if (c == u'<') {
            // <DS."FIELD"> or <Variable>: a reference, unless it is a comparison.
            const int close = int(s.indexOf(u'>', i + 1));
            const QString inner = close > i ? s.mid(i + 1, close - i - 1) : QString();
            if (close > i && !inner.trimmed().isEmpty() && !inner.startsWith(u'=') && !inner.startsWith(u' ') &&
                (inner.contains(u'"') || !inner.contains(u' '))) {
                out += Reference(inner, Datasets);
                i = close + 1;
                continue;
            }
        }
        if (c.isLetter() || c == u'_') {
            int j = i;
            while (j < n && IsIdentChar(s[j])) ++j;
            // DS."FIELD" without the angle brackets.
            if (j + 1 < n && s[j] == u'.' && s[j + 1] == u'"') {
                const int q = int(s.indexOf(u'"', j + 2));
                if (q > j) {
                    out += Reference(s.mid(i, q - i + 1), Datasets);
                    i = q + 1;
                    continue;
                }
            }
            QString word = s.mid(i, j - i);
            const QString up = word.toUpper();
            // Line, Line#, Page#, TotalPages#...: not a function's or an object's name.
            const bool hash = j < n && s[j] == u'#';
            if (IsSystemName(up) && (hash || j >= n || (s[j] != u'(' && s[j] != u'.'))) {
                out += u'[' + up + (hash ? QStringLiteral("#]") : QStringLiteral("]"));
                i = j + (hash ? 1 : 0);
                continue;
            }
            if (up == u"AVG") word = QStringLiteral("AVERAGE");
            if (up == u"DATE" || up == u"TIME") word = up;
            out += word;
            i = j;
            if (up == u"SUM" || up == u"AVG" || up == u"MIN" || up == u"MAX" || up == u"COUNT") {
                int k = i;
                while (k < n && s[k].isSpace()) ++k;
                if (k < n && s[k] == u'(') {
                    out += s.mid(i, k - i + 1);
                    i = k + 1;
                    ++depth;
                    aggregateDepth.push_back(depth);
                    // COUNT(Band, Flags): the band and flags come first.
                    if (up == u"COUNT") {
                        i = AggregateBand(s, i, out, false);
                        --depth;
                        aggregateDepth.pop_back();
                    }
                }
            }
            continue;
        }
        // An array ("[…]" of Format's values, of StringReplace's flags): its
        // items become the call's arguments; an empty one is none.
        if (c == u'[' || c == u']') {
            int k = i + 1;
            while (c == u'[' && k < n && s[k].isSpace()) ++k;
            if (c == u'[' && k < n && s[k] == u']') {
                while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
                if (out.endsWith(u',')) out.chop(1);
                i = k;
            }
            ++i;
            continue;
        }
        if (c == u'(') ++depth;
        if (c == u',' && !aggregateDepth.empty() && aggregateDepth.back() == depth) {
            // The band as a text and the flags, up to the aggregate's closing bracket.
            i = AggregateBand(s, i + 1, out, true);
            --depth;
            aggregateDepth.pop_back();
            continue;
        }
        if (c == u')') {
            if (!aggregateDepth.empty() && aggregateDepth.back() == depth) aggregateDepth.pop_back();
            --depth;
        }
        out += c;
        ++i;
    }
    return out.trimmed();
}

namespace {

// The parts of a memo text: literal texts and the insides of "[…]" (with
// nested brackets); Expr marks the latter.
struct TPart {
    QString Text;
    bool Expr;
};

std::vector<TPart> SplitMemo(const QString& Text)
{
    std::vector<TPart> parts;
    QString lit;
    int i = 0;
    const int n = int(Text.size());
    while (i < n) {
        if (Text[i] == u'[') {
            int d = 1, j = i + 1;
            bool inStr = false;
            while (j < n && d > 0) {
                const QChar c = Text[j];
                if (c == u'\'') inStr = !inStr;
                else if (!inStr && c == u'[') ++d;
                else if (!inStr && c == u']') --d;
                if (d > 0) ++j;
            }
            if (d == 0) {
                if (!lit.isEmpty()) parts.push_back({lit, false});
                lit.clear();
                parts.push_back({Text.mid(i + 1, j - i - 1), true});
                i = j + 1;
                continue;
            }
        }
        lit += Text[i];
        ++i;
    }
    if (!lit.isEmpty()) parts.push_back({lit, false});
    return parts;
}

QString Quoted(QString S) { return u'\'' + S.replace(u'\'', QStringLiteral("''")) + u'\''; }

}  // namespace

QString FR3MemoToQR(const QString& Text, const TFR3DatasetMap& Datasets, const std::vector<TFR3DisplayFormat>& Formats)
{
    const auto parts = SplitMemo(Text);
    QStringList terms;
    int index = 0;
    for (const TPart& p : parts) {
        if (!p.Expr) {
            terms << Quoted(p.Text);
            continue;
        }
        // The expression's own format, else the memo's for that expression.
        QString expr = p.Text;
        TFR3DisplayFormat f = Formats.empty() ? TFR3DisplayFormat{} : Formats[std::min<size_t>(size_t(index), Formats.size() - 1)];
        FR3SplitFormatTag(expr, f);
        ++index;
        terms << FR3DisplayCall(FR3ExpressionToQR(expr, Datasets), f);
    }
    if (index == 0) return {};
    return terms.join(QStringLiteral(" + "));
}

namespace {
// FormatFloat(Format, Value) of the templates' expressions.
class TFR3FormatFloat : public TQREvElementFunction {
public:
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.size() != 2 || A[0].Kind != TQREvResultType::resString || !A[1].IsNumeric()) return TQREvResult::Error(QRWrongArguments(QStringLiteral("FORMATFLOAT")));
        return TQREvResult::Str(FormatFloat(A[0].StrResult, A[1].AsNumber()));
    }
};
// FormatDateTime(Format, Value).
class TFR3FormatDateTime : public TQREvElementFunction {
public:
    TQREvResult Calculate(const std::vector<TQREvResult>& A) override
    {
        if (A.size() != 2 || A[0].Kind != TQREvResultType::resString || !A[1].IsNumeric()) return TQREvResult::Error(QRWrongArguments(QStringLiteral("FORMATDATETIME")));
        return TQREvResult::Str(FormatDateTime(A[0].StrResult, A[1].AsNumber()));
    }
};
}  // namespace

void RegisterFR3Functions()
{
    RegisterFR3DisplayFunction();
    if (!FindQRFunction(QStringLiteral("FORMATDATETIME")))
        RegisterQRFunction(QStringLiteral("FORMATDATETIME"), [] { return std::make_unique<TFR3FormatDateTime>(); },
                           QStringLiteral("FORMATDATETIME(<Формат>,<X>)|Дата X по формату"), QStringLiteral("7SN"), QStringLiteral("FastReport"));
    if (FindQRFunction(QStringLiteral("FORMATFLOAT"))) return;
    RegisterQRFunction(QStringLiteral("FORMATFLOAT"), [] { return std::make_unique<TFR3FormatFloat>(); },
                       QStringLiteral("FORMATFLOAT(<Формат>,<X>)|Число X по формату"), QStringLiteral("7SN"), QStringLiteral("FastReport"));
}

QByteArray FR3Gunzip(const QByteArray& Data)
{
    if (Data.size() < 2 || uchar(Data[0]) != 0x1f || uchar(Data[1]) != 0x8b) return Data;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw TFail{QStringLiteral("gzip не распакован")};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
    z.avail_in = uInt(Data.size());
    QByteArray out;
    char buf[65536];
    int r = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) {
            inflateEnd(&z);
            throw TFail{QStringLiteral("сжатые данные повреждены")};
        }
        out.append(buf, int(sizeof buf - z.avail_out));
    } while (r != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    if (r != Z_STREAM_END) throw TFail{QStringLiteral("сжатые данные неполны")};
    return out;
}

namespace {

// ---- the builder

using TAttrs = QXmlStreamAttributes;

double Num(const TAttrs& A, const char* Name, double Default = 0)
{
    const QStringView v = A.value(QLatin1String(Name));
    if (v.isEmpty()) return Default;
    bool ok = false;
    const double d = v.toString().replace(u',', u'.').toDouble(&ok);
    return ok ? d : Default;
}
int Px(const TAttrs& A, const char* Name, int Default = 0) { return int(std::lround(Num(A, Name, Default))); }
QString Str(const TAttrs& A, const char* Name) { return A.value(QLatin1String(Name)).toString(); }
bool Has(const TAttrs& A, const char* Name) { return A.hasAttribute(QLatin1String(Name)); }
bool Bool(const TAttrs& A, const char* Name, bool Default)
{
    if (!Has(A, Name)) return Default;
    const QString v = Str(A, Name);
    return v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || v == u"1";
}

// A set written as a number or as its names.
int SetBits(const QString& V, const std::vector<std::pair<const char*, int>>& Names)
{
    bool ok = false;
    const int n = V.toInt(&ok);
    if (ok) return n;
    int bits = 0;
    for (const auto& [name, bit] : Names)
        if (V.contains(QLatin1String(name), Qt::CaseInsensitive)) bits |= bit;
    return bits;
}

TColor FR3ImportColorOf(const TAttrs& A, const char* Name, TColor Default)
{
    if (!Has(A, Name)) return Default;
    const QString v = Str(A, Name);
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (ok) return TColor(n);
    static const std::map<QString, TColor> named = {
        {QStringLiteral("clblack"), 0x000000}, {QStringLiteral("clwhite"), 0xFFFFFF}, {QStringLiteral("clred"), 0x0000FF},
        {QStringLiteral("clgreen"), 0x008000}, {QStringLiteral("clblue"), 0xFF0000}, {QStringLiteral("clgray"), 0x808080},
        {QStringLiteral("clsilver"), 0xC0C0C0}, {QStringLiteral("clnone"), gdi_compat::clNone}};
    auto it = named.find(v.toLower());
    return it == named.end() ? Default : it->second;
}

struct TFR3ImportBuilder {
    TQRForm& Form;
    TFR3Template& T;
    TFR3DatasetMap Map;
    bool AsWritten = false;
    QStringList Skipped;
    int Counter = 0;
    std::vector<TQRElement*> OpenGroups;
    // A dot-matrix page; the subreports and the pages they name.
    bool Dmp = false;
    std::vector<std::pair<TQRElement*, QString>> Subreports;
    // The data bands of the page with their FastReport class.
    std::vector<std::pair<TQRElement*, QString>> DataBands;
    // The band of the objects outside every band.
    TQRElement* PageObjects = nullptr;

    void Skip(const QString& What)
    {
        if (!Skipped.contains(What)) Skipped << What;
    }

    QString NameOf(const TAttrs& A)
    {
        QString n = Str(A, "Name");
        if (n.isEmpty() || Form.FindComponent(n)) n = QStringLiteral("FR_%1").arg(++Counter);
        return n;
    }

    void Geometry(TQRElement& E, const TAttrs& A)
    {
        E.Left = Px(A, "Left");
        E.Top = Px(A, "Top");
        E.Width = std::max(1, Px(A, "Width", 1));
        E.Height = std::max(1, Px(A, "Height", 1));
    }

    void FontOf(TQRElement& E, const TAttrs& A)
    {
        if (Has(A, "Font.Name")) E.Font.Name = Str(A, "Font.Name");
        if (Has(A, "Font.Height")) E.Font.Height = Px(A, "Font.Height", -13);
        if (Has(A, "Font.Charset")) E.Font.Charset = Px(A, "Font.Charset", 1);
        E.Font.Color = FR3ImportColorOf(A, "Font.Color", gdi_compat::clBlack);
        const int style = SetBits(Str(A, "Font.Style"), {{"fsBold", 1}, {"fsItalic", 2}, {"fsUnderline", 4}, {"fsStrikeOut", 8}});
        E.Font.Bold = style & 1;
        E.Font.Italic = style & 2;
        E.Font.Underline = style & 4;
        E.Font.StrikeOut = style & 8;
    }

    void FrameOf(TQRElement& E, const TAttrs& A)
    {
        const int typ = SetBits(Str(A, "Frame.Typ"), {{"ftLeft", 1}, {"ftRight", 2}, {"ftTop", 4}, {"ftBottom", 8}});
        E.Frame.DrawLeft = typ & 1;
        E.Frame.DrawRight = typ & 2;
        E.Frame.DrawTop = typ & 4;
        E.Frame.DrawBottom = typ & 8;
        E.Frame.Width = std::max(1, int(std::lround(Num(A, "Frame.Width", 1))));
        E.Frame.Color = FR3ImportColorOf(A, "Frame.Color", gdi_compat::clBlack);
    }

    void Fill(TQRElement& E, const TAttrs& A, const char* Attr)
    {
        const TColor c = FR3ImportColorOf(A, Attr, gdi_compat::clNone);
        E.Transparent = c == gdi_compat::clNone;
        E.Color = c == gdi_compat::clNone ? gdi_compat::clWhite : c;
    }

    // The object's FastReport class and events, by its name.
    void Keep(const QString& Name, const QString& Class, const TAttrs& A)
    {
        T.Classes[Name] = Class;
        KeepProps(Name, A);
        if (AsWritten) return;  // another script language: nothing of it runs
        for (const auto& a : A)
            if (a.name().startsWith(QLatin1String("On")) && !a.value().trimmed().isEmpty())
                T.Events[Name][a.name().toString()] = a.value().trimmed().toString();
    }

    // The object's properties as written, for the script.
    void KeepProps(const QString& Name, const TAttrs& A)
    {
        QMap<QString, QString>& p = T.Props[Name];
        for (const auto& a : A) p[a.name().toString()] = a.value().toString();
    }

    // A memo's text in any of the forms designers wrote it: "Text", older
    // "Memo.UTF8" (UTF-8 bytes as characters), "Memo.Text", "Lines.Text"; a
    // memo with no text that names a field prints the field.
    QString MemoTextOf(const TAttrs& A)
    {
        if (Has(A, "Text")) return Str(A, "Text");
        if (Has(A, "Memo.UTF8")) return FR3Utf8AttributeText(Str(A, "Memo.UTF8"));
        for (const char* k : {"Memo.UTF8W", "Memo.Text", "Lines.Text", "Memo"})
            if (Has(A, k)) return Str(A, k);
        const QString field = Str(A, "DataField");
        const QString ds = Str(A, "DataSetName").isEmpty() ? Str(A, "DataSet") : Str(A, "DataSetName");
        if (!field.isEmpty() && !ds.isEmpty()) return QStringLiteral("[%1.\"%2\"]").arg(ds, field);
        return {};
    }

    TQRElement* Add(const char* ClassName, TQRElement* Parent, const TAttrs& A)
    {
        auto e = CreateQRElementOfClass(QLatin1String(ClassName));
        e->Name = NameOf(A);
        Geometry(*e, A);
        return Form.Add(std::move(e), Parent);
    }

    // An element that is not known: an empty frame.
    // An object that is not printed: an empty place that the script still
    // knows with the properties the template gives it; the run names it.
    void Unknown(const QString& ClassName, TQRElement* Band, const TAttrs& A)
    {
        TQRElement* e = Add("TQRLabel", Band, A);
        e->Caption.clear();
        e->Transparent = true;
        Skip(ClassName);
        T.LeftOut << QStringLiteral("%1 (%2)").arg(e->Name, ClassName);
    }

    // The memo's display formats: the Formats items it lists, else its DisplayFormat.
    std::vector<TFR3DisplayFormat> MemoFormats(const TAttrs& A, std::vector<TFR3DisplayFormat> Items) const
    {
        if (Items.empty() && Has(A, "DisplayFormat.Kind"))
            Items.push_back(FR3DisplayFormat(Str(A, "DisplayFormat.Kind"), Str(A, "DisplayFormat.FormatStr"), Str(A, "DisplayFormat.DecimalSeparator"),
                                             Str(A, "DisplayFormat.ThousandSeparator")));
        if (Bool(A, "HideZeros", false)) {
            if (Items.empty()) Items.emplace_back();
            for (TFR3DisplayFormat& f : Items) f.HideZeros = true;
        }
        return Items;
    }

    TQRElement* Memo(TQRElement* Band, const TAttrs& A, const std::vector<TFR3DisplayFormat>& Items = {})
    {
        QString text = MemoTextOf(A);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        const std::vector<TFR3DisplayFormat> formats = MemoFormats(A, Items);
        const QString expr = AsWritten ? QString() : FR3MemoToQR(text, Map, formats);
        TQRElement* e = nullptr;
        const auto parts = SplitMemo(text);
        const bool pageNo = parts.size() >= 1 && parts.back().Expr &&
                            (parts.back().Text.trimmed().compare(QLatin1String("Page#"), Qt::CaseInsensitive) == 0 ||
                             parts.back().Text.trimmed().compare(QLatin1String("<Page#>"), Qt::CaseInsensitive) == 0 ||
                             parts.back().Text.trimmed().compare(QLatin1String("Page"), Qt::CaseInsensitive) == 0) &&
                            (parts.size() == 1 || (parts.size() == 2 && !parts.front().Expr));
        if (!AsWritten && pageNo) {
            e = Add("TQRSysData", Band, A);
            e->Data = 3;
            e->Text = parts.size() == 2 ? parts.front().Text : QString();
        } else if (!expr.isEmpty()) {
            e = Add("TQRExpr", Band, A);
            e->Expression = expr;
            // Totals of a group start again with each group, those of the page footer with each page.
            e->ResetAfterPrint = Band && (Band->BandType == rbGroupFooter || Band->BandType == rbPageFooter);
        } else {
            e = Add("TQRLabel", Band, A);
            e->Caption = QString(text).replace(u'\n', QLatin1String("\r\n"));
        }
        T.MemoTexts[e->Name] = text;
        if (!formats.empty()) T.MemoFormats[e->Name] = formats;
        e->AutoSize = false;
        e->WordWrap = Bool(A, "WordWrap", true);
        e->HtmlTags = Bool(A, "AllowHTMLTags", false);
        const QString h = Str(A, "HAlign");
        e->Alignment = h == u"haRight" ? 1 : h == u"haCenter" ? 2 : 0;
        FontOf(*e, A);
        if (Dmp) FR3DotMatrixFont(e->Font, Str(A, "FontStyle"));
        FrameOf(*e, A);
        Fill(*e, A, "Color");
        return e;
    }

    void Line(TQRElement* Band, const TAttrs& A)
    {
        TQRElement* e = Add("TQRShape", Band, A);
        const int w = Px(A, "Width"), h = Px(A, "Height");
        // A horizontal line has no height, a vertical one no width.
        e->Shape = std::abs(w) >= std::abs(h) ? 3 : 2;
        if (e->Shape == 3) {
            e->Height = std::max(e->Height, 3);
            e->Top -= e->Height / 2;
        } else {
            e->Width = std::max(e->Width, 3);
            e->Left -= e->Width / 2;
        }
        e->PenColor = FR3ImportColorOf(A, "Frame.Color", gdi_compat::clBlack);
        e->PenWidth = std::max(1, int(std::lround(Num(A, "Frame.Width", 1))));
        e->BrushStyle = 1;
    }

    void Shape(TQRElement* Band, const TAttrs& A)
    {
        TQRElement* e = Add("TQRShape", Band, A);
        const QString s = Str(A, "Shape");
        e->Shape = s == u"skEllipse" ? 1 : s == u"skRoundRectangle" ? 6 : 0;
        if (!s.isEmpty() && s != u"skRectangle" && s != u"skEllipse" && s != u"skRoundRectangle") Skip(QStringLiteral("фигура ") + s);
        e->PenColor = FR3ImportColorOf(A, "Frame.Color", gdi_compat::clBlack);
        e->PenWidth = std::max(1, int(std::lround(Num(A, "Frame.Width", 1))));
        const TColor fill = FR3ImportColorOf(A, "Color", gdi_compat::clNone);
        e->BrushStyle = fill == gdi_compat::clNone ? 1 : 0;
        e->BrushColor = fill == gdi_compat::clNone ? gdi_compat::clWhite : fill;
    }

    void Picture(TQRElement* Band, const TAttrs& A)
    {
        TQRElement* e = Add("TQRImage", Band, A);
        e->Center = Bool(A, "Center", false);
        e->Stretch = Bool(A, "Stretched", true);
        const QByteArray bytes = QByteArray::fromHex(Str(A, "Picture.PropData").toLatin1());
        if (bytes.isEmpty()) return;
        // The graphic's class name (a short string) may stand before the picture.
        QImage img = QImage::fromData(bytes);
        if (img.isNull() && uchar(bytes[0]) < bytes.size()) img = QImage::fromData(bytes.mid(1 + uchar(bytes[0])));
        if (img.isNull()) Skip(QStringLiteral("рисунок ") + e->Name);
        e->Picture = img;
    }

    void Barcode(TQRElement* Band, const TAttrs& A)
    {
        TQRElement* e = Add("TREBarcode", Band, A);
        const QString t = Str(A, "BarType");
        const int type = FR3BarcodeType(t);
        e->BarcodeType = type < 0 ? bcEAN_13 : type;
        if (type < 0 && !t.isEmpty()) Skip(QStringLiteral("штрихкод ") + t);
        if (t == u"bcCode128A") e->Code128Subset = csCodeA;
        if (t == u"bcCode128C") e->Code128Subset = csCodeC;
        e->SymbolLevel = FR3QRErrorLevel(Str(A, "BarProperties.ErrorLevels"));
        e->AddCheckChar = Bool(A, "CalcCheckSum", true);
        e->ShowCode = Bool(A, "ShowText", !IsQRBarcode2D(e->BarcodeType));
        QString value = Str(A, "Expression");
        if (value.trimmed().isEmpty() && !Str(A, "DataField").isEmpty()) {
            const QString ds = Str(A, "DataSetName").isEmpty() ? Str(A, "DataSet") : Str(A, "DataSetName");
            value = QStringLiteral("<%1.\"%2\">").arg(ds, Str(A, "DataField"));
        }
        if (value.trimmed().isEmpty()) {
            const QString text = Str(A, "Text");
            value = FR3MemoToQR(text, Map);
            if (value.isEmpty()) value = Quoted(text);
        } else {
            value = FR3ExpressionToQR(value, Map);
        }
        e->Value = value;
    }

    // A table object: its cells as memos.
    void Table(QXmlStreamReader& X, TQRElement* Band)
    {
        const TAttrs a = X.attributes();
        Keep(Str(a, "Name"), QStringLiteral("TfrxTableObject"), a);
        for (const TAttrs& cell : FR3TableCells(X, a)) {
            TQRElement* e = Memo(Band, cell);
            Keep(e->Name, QStringLiteral("TfrxTableCell"), cell);
        }
    }

    // A subreport: the page it names prints inside it (linked when every page is read).
    void Subreport(TQRElement* Band, const TAttrs& A)
    {
        TQRElement* e = Add("TQRLabel", Band, A);
        e->Transparent = true;
        Subreports.emplace_back(e, Str(A, "Page"));
    }

    void Gradient(TQRElement* Band, const TAttrs& A)
    {
        TQRElement* e = Add("TQRImage", Band, A);
        e->Stretch = true;
        e->Picture = FR3GradientImage(FR3ImportColorOf(A, "BeginColor", gdi_compat::clWhite), FR3ImportColorOf(A, "EndColor", 0x808080),
                                      Str(A, "Style"), e->Width, e->Height);
        FrameOf(*e, A);
    }

    // A check box: the mark as a memo's text in the middle of the box.
    void CheckBox(TQRElement* Band, const TAttrs& A)
    {
        TAttrs a = A;
        a.append(QStringLiteral("Text"), FR3CheckBoxText(A));
        a.append(QStringLiteral("HAlign"), QStringLiteral("haCenter"));
        if (!Has(A, "Font.Height")) a.append(QStringLiteral("Font.Height"), QString::number(-std::max(8, Px(A, "Height", 16) * 3 / 4)));
        TQRElement* e = Memo(Band, a);
        if (Has(A, "CheckColor")) e->Font.Color = FR3ImportColorOf(A, "CheckColor", gdi_compat::clBlack);
    }

    void Rich(TQRElement* Band, const TAttrs& A)
    {
        TQRElement* e = Add("TQRRichText", Band, A);
        e->Lines = FR3RichText(A).split(QStringLiteral("\r\n"));
        e->Stretch = Bool(A, "StretchMode", false) || Str(A, "StretchMode") == u"smActualHeight";
        FrameOf(*e, A);
        Fill(*e, A, "Color");
    }

    // A memo's children: the display formats of its expressions (Formats items).
    static std::vector<TFR3DisplayFormat> FormatItems(QXmlStreamReader& X)
    {
        std::vector<TFR3DisplayFormat> items;
        while (X.readNextStartElement()) {
            if (X.name() == u"Formats")
                while (X.readNextStartElement()) {
                    const TAttrs f = X.attributes();
                    items.push_back(FR3DisplayFormat(Str(f, "Kind"), Str(f, "FormatStr"), Str(f, "DecimalSeparator"), Str(f, "ThousandSeparator")));
                    X.skipCurrentElement();
                }
            else X.skipCurrentElement();
        }
        return items;
    }

    // A band's children.
    void Views(QXmlStreamReader& X, TQRElement* Band)
    {
        while (X.readNextStartElement()) View(X, Band);
    }

    // The object at the reader, put on Band.
    void View(QXmlStreamReader& X, TQRElement* Band)
    {
        const QString cls = X.name().toString();
        const TAttrs a = X.attributes();
        const int before = Form.ComponentCount();
        if (cls == u"TfrxMemoView" || cls == u"TfrxSysMemoView" || cls == u"TfrxDMPMemoView" || cls == u"TfrxCellularText") {
            Memo(Band, a, FormatItems(X));
        } else if (cls == u"TfrxTableObject") {
            Table(X, Band);
            return;
        } else if (cls == u"TfrxLineView" || cls == u"TfrxDMPLineView") Line(Band, a);
        else if (cls == u"TfrxShapeView" || cls == u"TfrxDMPShapeView") Shape(Band, a);
        else if (cls == u"TfrxPictureView") Picture(Band, a);
        else if (cls == u"TfrxBarCodeView" || cls == u"TfrxBarcode2DView") Barcode(Band, a);
        else if (cls == u"TfrxSubreport") Subreport(Band, a);
        else if (cls == u"TfrxGradientView") Gradient(Band, a);
        else if (cls == u"TfrxCheckBoxView") CheckBox(Band, a);
        else if (cls == u"TfrxRichView") Rich(Band, a);
        else Unknown(cls, Band, a);
        if (Form.ComponentCount() > before) Keep(Form.Component(Form.ComponentCount() - 1)->Name, cls, a);
        // What the object holds, unless its reading took it already.
        if (X.tokenType() != QXmlStreamReader::EndElement || X.name() != cls) KeepUnread(X);
    }

    // The objects of a part the program does not read (what an object holds,
    // another report page): the script still finds each by its name.
    void KeepUnread(QXmlStreamReader& X)
    {
        while (X.readNextStartElement()) {
            const TAttrs a = X.attributes();
            const QString n = Str(a, "Name");
            if (!n.isEmpty() && X.name().startsWith(u'T') && !T.Classes.contains(n)) {
                T.Classes[n] = X.name().toString();
                KeepProps(n, a);
            }
            KeepUnread(X);
        }
    }

    // The dataset a data band walks: its component name, else its user
    // name, among the run's datasets and the template's own; a name that
    // matches none is kept for the run to refuse.
    QString BandDataset(const QString& BandName, const TAttrs& A)
    {
        const QString component = Str(A, "DataSet"), user = Str(A, "DataSetName");
        if (component.trimmed().isEmpty() && user.trimmed().isEmpty()) return {};
        if (AsWritten || !Map) return user.isEmpty() ? component : user;
        for (const QString& n : {component, user})
            if (!n.trimmed().isEmpty())
                if (QString r = Map(n); !r.isEmpty()) return r;
        // A dataset object of the template the program does not run names its class.
        const TFR3DataDef* own = FR3TemplateDataObject(T.DataObjects, component);
        if (!own) own = FR3TemplateDataObject(T.DataObjects, user);
        T.UnknownDatasets << BandName + u'\n' + (user.isEmpty() ? component : user) + u'\n' + (own ? own->Class : QString());
        return user.isEmpty() ? component : user;
    }

    // Each detail band follows the master band above it, each sub-detail
    // band the detail band above it; the first master band is the report's
    // own walk (its dataset the report's), further ones print after it.
    void LinkDataBands()
    {
        std::stable_sort(DataBands.begin(), DataBands.end(), [](const auto& A, const auto& B) { return A.first->Top < B.first->Top; });
        TQRElement *master = nullptr, *detail = nullptr, *first = nullptr;
        for (const auto& [b, cls] : DataBands) {
            if (cls == u"TfrxMasterData") {
                if (!first) {
                    first = b;
                    Form.Report()->DataSet = b->DataSet;
                    // The report's own page (a subreport's page walks its dataset alone).
                    const QString rows = T.Props.value(b->Name).value(QStringLiteral("RowCount"));
                    if (&Form == T.Form.get()) T.MasterRowCount = rows.isEmpty() ? 1 : rows.toInt();
                }
                master = b;
                detail = nullptr;
            } else if (cls == u"TfrxDetailData") {
                b->MasterBand = master == first ? nullptr : master;
                detail = b;
            } else {
                b->MasterBand = detail ? detail : master == first ? nullptr : master;
            }
        }
        DataBands.clear();
    }

    void Band(QXmlStreamReader& X, const QString& Cls)
    {
        const TAttrs a = X.attributes();
        static const std::map<QString, int> plain = {
            {QStringLiteral("TfrxReportTitle"), rbTitle},     {QStringLiteral("TfrxPageHeader"), rbPageHeader},
            {QStringLiteral("TfrxPageFooter"), rbPageFooter}, {QStringLiteral("TfrxMasterData"), rbDetail},
            {QStringLiteral("TfrxHeader"), rbColumnHeader},   {QStringLiteral("TfrxColumnHeader"), rbColumnHeader},
            {QStringLiteral("TfrxFooter"), rbSummary},        {QStringLiteral("TfrxReportSummary"), rbSummary},
            {QStringLiteral("TfrxOverlay"), rbOverlay}};
        TQRElement* b = nullptr;
        if (auto it = plain.find(Cls); it != plain.end()) {
            b = Add("TQRBand", Form.Report(), a);
            b->BandType = it->second;
            if (Cls == u"TfrxMasterData") {
                b->DataSet = BandDataset(b->Name, a);
                DataBands.emplace_back(b, Cls);
            }
        } else if (Cls == u"TfrxGroupHeader") {
            b = Add("TQRGroup", Form.Report(), a);
            b->Expression = FR3ExpressionToQR(Str(a, "Condition"), Map);
            OpenGroups.push_back(b);
        } else if (Cls == u"TfrxGroupFooter") {
            b = Add("TQRBand", Form.Report(), a);
            b->BandType = rbGroupFooter;
            // The footer closes the innermost open group above it.
            for (auto it = OpenGroups.rbegin(); it != OpenGroups.rend(); ++it)
                if (!(*it)->FooterBand && (*it)->Top < b->Top) {
                    (*it)->FooterBand = b;
                    break;
                }
        } else if (Cls == u"TfrxDetailData" || Cls == u"TfrxSubdetailData") {
            b = Add("TQRSubDetail", Form.Report(), a);
            b->DataSet = BandDataset(b->Name, a);
            DataBands.emplace_back(b, Cls);
        } else if (Cls == u"TfrxChild") {
            b = Add("TQRChildBand", Form.Report(), a);
        } else {
            b = Add("TQRBand", Form.Report(), a);
            b->BandType = rbOverlay;
            b->Enabled = false;
            Skip(Cls);
        }
        // The page header on the first page and the page footer on the last
        // unless the template says otherwise.
        Keep(b->Name, Cls, a);
        if (Cls == u"TfrxPageHeader") Form.Report()->FirstPageHeader = Bool(a, "PrintOnFirstPage", true);
        if (Cls == u"TfrxPageFooter") Form.Report()->LastPageFooter = Bool(a, "PrintOnLastPage", true);
        b->Left = 0;
        b->ForceNewPage = Bool(a, "StartNewPage", false);
        const TColor fill = FR3ImportColorOf(a, "Color", gdi_compat::clNone);
        b->Color = fill == gdi_compat::clNone ? gdi_compat::clWhite : fill;
        FrameOf(*b, a);
        Views(X, b);
    }

    void Page(QXmlStreamReader& X)
    {
        const TAttrs a = X.attributes();
        Dmp = X.name() == u"TfrxDMPPage";
        TQuickRep& r = *Form.Report();
        const QString page = Str(a, "Name").isEmpty() ? QStringLiteral("Page1") : Str(a, "Name");
        T.Pages << page;
        Keep(page, QStringLiteral("TfrxReportPage"), a);
        // A page built by its script alone: the bands print as the data gives them.
        if (Has(a, "OnManualBuild")) Skip(QStringLiteral("OnManualBuild страницы ") + page);
        if (Has(a, "PaperSize")) r.SetPaperSize(Px(a, "PaperSize", 9));
        r.Orientation = Str(a, "Orientation") == u"poLandscape" ? 1 : 0;
        const double w = Num(a, "PaperWidth", 0), h = Num(a, "PaperHeight", 0);
        if (w > 0 && h > 0) {
            // FastReport keeps the page as it lies; the model keeps it upright.
            r.WidthMm = r.Orientation ? h : w;
            r.LengthMm = r.Orientation ? w : h;
        }
        r.LeftMarginMm = Num(a, "LeftMargin", 10);
        r.RightMarginMm = Num(a, "RightMargin", 10);
        r.TopMarginMm = Num(a, "TopMargin", 10);
        r.BottomMarginMm = Num(a, "BottomMargin", 10);
        r.Columns = std::max(1, Px(a, "Columns", 1));
        // FastReport starts the first page with the report title unless the page says otherwise.
        r.TitleBeforeHeader = Bool(a, "TitleBeforeHeader", true);
        while (X.readNextStartElement()) {
            const QString cls = X.name().toString();
            if (cls.startsWith(QLatin1String("Tfrx")) && !cls.endsWith(QLatin1String("View"))) {
                Band(X, cls);
            } else {
                // An object on the page outside every band prints once, at
                // its place on the page's first sheet.
                if (!PageObjects) {
                    auto band = CreateQRElementOfClass(QStringLiteral("TQRBand"));
                    band->Name = NameOf(TAttrs());
                    band->BandType = rbOverlay;
                    band->FirstPageOnly = true;
                    band->Transparent = true;
                    band->Left = band->Top = 0;
                    band->Width = int(std::lround(r.WidthMm * 96 / 25.4));
                    PageObjects = Form.Add(std::move(band), Form.Report());
                }
                View(X, PageObjects);
                for (TQRElement* e : PageObjects->Children()) PageObjects->Height = std::max(PageObjects->Height, e->Top + e->Height);
            }
        }
        LinkDataBands();
    }
};

// The controls of a dialog page (a group box's and a panel's inside them).
void ReadControls(QXmlStreamReader& X, TFR3DialogDef& D, const QString& Parent, TFR3ImportBuilder& B)
{
    while (X.readNextStartElement()) {
        TFR3ControlDef c;
        c.Class = X.name().toString();
        for (const auto& a : X.attributes()) c.Props[a.name().toString()] = a.value().toString();
        c.Name = c.Props.value(QStringLiteral("Name"));
        c.Parent = Parent;
        if (IsFR3DataObjectClass(c.Class)) {
            // A dataset object: the template's own dataset (FR3Datasets.h).
            X.skipCurrentElement();
            continue;
        }
        if (!IsFR3DialogControl(c.Class)) {
            // Not shown; the script still finds it with its properties.
            B.Skip(c.Class);
            D.LeftOut << QStringLiteral("%1 (%2)").arg(c.Name, c.Class);
            if (!c.Name.isEmpty()) {
                B.T.Classes[c.Name] = c.Class;
                B.T.Props[c.Name] = c.Props;
            }
            X.skipCurrentElement();
            continue;
        }
        const QString name = c.Name;
        D.Controls.push_back(std::move(c));
        ReadControls(X, D, name, B);
    }
}

}  // namespace

bool IsFR3DialogControl(const QString& ClassName)
{
    static const QSet<QString> known = {
        QStringLiteral("TfrxLabelControl"),    QStringLiteral("TfrxEditControl"),          QStringLiteral("TfrxMemoControl"),
        QStringLiteral("TfrxButtonControl"),   QStringLiteral("TfrxBitBtnControl"),        QStringLiteral("TfrxCheckBoxControl"),
        QStringLiteral("TfrxRadioButtonControl"), QStringLiteral("TfrxListBoxControl"),    QStringLiteral("TfrxComboBoxControl"),
        QStringLiteral("TfrxDateEditControl"), QStringLiteral("TfrxGroupBoxControl"),      QStringLiteral("TfrxPanelControl"),
        QStringLiteral("TfrxJvComboEditControl"), QStringLiteral("TfrxJvValidateEditControl"), QStringLiteral("TfrxDBLookupComboBox"),
        QStringLiteral("TfrxMaskEditControl"), QStringLiteral("TfrxSpeedButtonControl"), QStringLiteral("TfrxBevelControl")};
    return known.contains(ClassName);
}

TFR3Template ImportFR3Template(const QByteArray& Data, const QString& Name, const TFR3DatasetMap& Datasets)
{
    const auto unreadable = [&](const QString& Why) { return Exception(QStringLiteral("Шаблон %1 не прочитан: %2").arg(Name, Why)); };
    QByteArray xml;
    try {
        xml = FR3Gunzip(Data);
    } catch (const TFail& f) {
        throw unreadable(f.Why);
    }
    if (xml.trimmed().isEmpty()) throw unreadable(QStringLiteral("файл пуст"));
    const QString text = FR3TemplateText(xml, Name);
    RegisterFR3Functions();
    TFR3Template t;
    t.DataObjects = ReadFR3DataObjects(text);
    // Names are the run's datasets' or the template's own objects'.
    const TFR3DatasetMap map = FR3TemplateDatasetMap(t.DataObjects, Datasets);
    t.Form = std::make_unique<TQRForm>();
    t.Form->Report()->Name = QStringLiteral("QuickRep");
    t.Form->Report()->DataSet = MapDataset(QStringLiteral("frDS"), map);
    TFR3ImportBuilder b{*t.Form, t, map, false, {}, 0, {}, false, {}, {}, nullptr};
    QXmlStreamReader x(RefuseXmlEntities<Exception>(text, Name));
    if (!x.readNextStartElement()) throw unreadable(x.hasError() ? XmlReaderErrorText(x) : QStringLiteral("нет XML"));
    if (x.name() != u"TfrxReport") throw unreadable(QStringLiteral("ожидается TfrxReport, а не %1").arg(x.name().toString()));
    const TAttrs ra = x.attributes();
    const QString lang = Str(ra, "ScriptLanguage");
    if (!lang.isEmpty() && lang.compare(QLatin1String("PascalScript"), Qt::CaseInsensitive) != 0) {
        b.AsWritten = t.ExpressionsAsWritten = true;
        b.Skip(QStringLiteral("выражения на языке %1 печатаются как написаны").arg(lang));
    }
    QString script = Str(ra, "ScriptText.Text");
    QString bare = script;
    bare.remove(QRegularExpression(QStringLiteral("\\s+")));
    if (!b.AsWritten && !bare.isEmpty() && bare.compare(QLatin1String("beginend."), Qt::CaseInsensitive) != 0)
        t.Script = script.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (!b.AsWritten) b.Keep(QString(), QStringLiteral("TfrxReport"), ra);
    bool pageTaken = false;
    // The report pages after the first: printed inside the subreports that name them.
    std::map<QString, std::unique_ptr<TQRForm>> otherPages;
    while (x.readNextStartElement()) {
        const QString cls = x.name().toString();
        if (cls == u"TfrxReportPage" || cls == u"TfrxDMPPage") {
            if (pageTaken) {
                // Its objects are the script's too, printed or not.
                const QString name = Str(x.attributes(), "Name");
                if (!name.isEmpty() && !b.AsWritten) {
                    t.Classes[name] = cls;
                    b.KeepProps(name, x.attributes());
                }
                auto form = std::make_unique<TQRForm>();
                form->Report()->Name = QStringLiteral("QuickRep");
                TFR3ImportBuilder sub{*form, t, map, b.AsWritten, {}, 0, {}, false, {}, {}, nullptr};
                sub.Page(x);
                for (const QString& w : sub.Skipped) b.Skip(w);
                b.Subreports.insert(b.Subreports.end(), sub.Subreports.begin(), sub.Subreports.end());
                otherPages[name] = std::move(form);
                continue;
            }
            pageTaken = true;
            b.Page(x);
        } else if (cls == u"TfrxDialogPage") {
            if (b.AsWritten) {
                b.Skip(QStringLiteral("диалоговая страница ") + Str(x.attributes(), "Name"));
                x.skipCurrentElement();
                continue;
            }
            TFR3DialogDef d;
            for (const auto& a : x.attributes()) d.Props[a.name().toString()] = a.value().toString();
            d.Name = d.Props.value(QStringLiteral("Name"));
            ReadControls(x, d, QString(), b);
            t.Dialogs.push_back(std::move(d));
        } else if (cls == u"Variables") {
            while (x.readNextStartElement()) {
                const TAttrs va = x.attributes();
                const QString vn = Str(va, "Name");
                // Categories have names beginning with a blank and no value.
                if (!vn.isEmpty() && !vn.startsWith(u' ') && Has(va, "Value")) t.Variables.emplace_back(vn, FR3ExpressionToQR(Str(va, "Value"), map));
                x.skipCurrentElement();
            }
        } else {
            x.skipCurrentElement();
        }
    }
    if (x.hasError()) throw unreadable(QStringLiteral("%1 (строка %2)").arg(XmlReaderErrorText(x)).arg(x.lineNumber()));
    std::map<QString, TQRForm*> linked;
    for (const auto& [element, page] : b.Subreports) {
        if (auto it = otherPages.find(page); it != otherPages.end()) {
            linked[page] = it->second.get();
            t.SubForms.push_back(std::move(it->second));
            otherPages.erase(it);
        }
        if (auto l = linked.find(page); l != linked.end()) element->SubForm = l->second;
        else t.LeftOut << QStringLiteral("%1 (страница %2 не найдена)").arg(element->Name, page);
    }
    for (const auto& [page, form] : otherPages) {
        b.Skip(QStringLiteral("страница ") + page);
        t.LeftOut << QStringLiteral("страница ") + page;
    }
    t.Skipped = b.Skipped;
    if (!t.Skipped.isEmpty()) {
        // Once a session for each template and what it lacks.
        static QSet<QString> logged;
        const QString line = QStringLiteral("Шаблон %1: не выполняется или не перенесено: %2").arg(Name, t.Skipped.join(QStringLiteral(", ")));
        if (!logged.contains(line)) {
            logged.insert(line);
            SaveToLog(kLog, line);
        }
    }
    return t;
}
