/*
 * Carries an editor's changes on a printed form back into its template by patching the template's
 * text, so that untouched parts stay as written. FR3WriteBack decodes the template, Scan finds
 * where its elements lie, and the forms before and after editing are compared by component name.
 * The differences become new start tags, moved, added or removed pieces, collected as ranges of
 * the unchanged text and applied from its end. FR3NewTemplate takes the same path with an empty
 * one-page template, so the form's bands count as added.
 */
#include "reports/manager/FR3Write.h"

#include "core/Exceptions.h"
#include "reports/manager/FR3Import.h"
#include "reports/printed_forms/QRModel.h"

#include <QBuffer>
#include "reports/manager/FR3Text.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// FastReport's "no colour".
constexpr qint64 kFrNoColor = 536870911;

// One object of the template's text: where its start tag and the whole
// element lie.
struct TNode {
    QString Cls;
    QString Name;
    QXmlStreamAttributes Attrs;
    // Offsets into the decoded text, the ends exclusive. For <A x="1">t</A> at position 0 they are
    // Start 0, HeadEnd 9, Close 10 and End 14.
    qsizetype Start = 0;    // '<' of the start tag
    qsizetype HeadEnd = 0;  // after the start tag
    qsizetype Close = 0;    // '<' of the end tag (HeadEnd for an empty element)
    qsizetype End = 0;      // after the element
    bool Empty = false;     // written as <X …/>
    // Index into the same node list; -1 for the root.
    int Parent = -1;
};

// Replaces the range from From up to, not including, To. Equal positions insert and an empty Text
// deletes. Positions refer to the text before any edit.
struct TEdit {
    qsizetype From, To;
    QString Text;
};

// Line breaks and tabs are written as character references because an XML reader turns raw ones
// inside an attribute into spaces, which would join the lines of a memo.
QString Esc(const QString& S)
{
    QString out;
    out.reserve(S.size() + 8);
    for (QChar c : S) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&#38;"); break;
        case '<': out += QLatin1String("&#60;"); break;
        case '>': out += QLatin1String("&#62;"); break;
        case '"': out += QLatin1String("&#34;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\t': out += QLatin1String("&#9;"); break;
        default: out += c;
        }
    }
    return out;
}

// Five decimals without trailing zeros: 12.50000 becomes "12.5" and 100.00000 becomes "100". The
// loop stops once the point is gone, so the zeros of 100 itself stay. A tiny negative value would
// end as "-0" and is written "0".
QString Number(double V)
{
    QString s = QString::number(V, 'f', 5);
    while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.'))) s.chop(1);
    return s == u"-0" ? QStringLiteral("0") : s;
}

// Accepts a decimal comma, so "12,5" reads as 12.5. A missing or unreadable attribute gives
// Default.
double NumAttr(const QXmlStreamAttributes& A, const char* Name, double Default)
{
    bool ok = false;
    const double d = A.value(QLatin1String(Name)).toString().replace(u',', u'.').toDouble(&ok);
    return ok ? d : Default;
}

// The end of the tag that starts at From: after the first '>' outside quotes.
qsizetype TagEnd(const QString& T, qsizetype From)
{
    // Holds the quote character while inside an attribute value, where a raw '>' is allowed and
    // must not end the tag. An unfinished tag yields the end of the text.
    QChar quote;
    for (qsizetype i = From + 1; i < T.size(); ++i) {
        const QChar c = T[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return T.size();
}

// Without the marker the result is the end of the text, which lets the scan finish instead of
// looping.
qsizetype After(const QString& T, qsizetype From, const char* Marker)
{
    const qsizetype i = T.indexOf(QLatin1String(Marker), From);
    return i < 0 ? T.size() : i + qsizetype(qstrlen(Marker));
}

// The template's objects in text order: the reader checks the text and gives
// each start tag's attributes, a scan of the text gives where the tags lie.
std::vector<TNode> Scan(const QString& Text, const QString& Name)
{
    // The two passes are joined by order alone: the k-th start tag found in the text belongs to
    // nodes[k]. Both must count the same tags, so comments, CDATA, processing instructions and the
    // document type are stepped over, as a '<' inside them opens no element.
    std::vector<TNode> nodes;
    QXmlStreamReader x(Text);
    while (!x.atEnd())
        if (x.readNext() == QXmlStreamReader::StartElement) {
            TNode n;
            n.Cls = x.name().toString();
            n.Attrs = x.attributes();
            n.Name = n.Attrs.value(QLatin1String("Name")).toString();
            nodes.push_back(n);
        }
    // Malformed text is refused here, before the scan below relies on balanced tags.
    if (x.hasError())
        throw Exception(QStringLiteral("Шаблон %1 не записан: %2 (строка %3)").arg(Name, x.errorString()).arg(x.lineNumber()));
    if (nodes.empty() || nodes.front().Cls != u"TfrxReport")
        throw Exception(QStringLiteral("Шаблон %1 не записан: нет TfrxReport").arg(Name));
    // Indexes of the elements whose end tag has not come yet; the last one is the parent of the
    // next start tag.
    std::vector<int> open;
    size_t k = 0;
    qsizetype i = 0;
    while ((i = Text.indexOf(u'<', i)) >= 0) {
        if (QStringView(Text).mid(i).startsWith(QLatin1String("<!--"))) {
            i = After(Text, i, "-->");
        } else if (QStringView(Text).mid(i).startsWith(QLatin1String("<![CDATA["))) {
            i = After(Text, i, "]]>");
        } else if (QStringView(Text).mid(i).startsWith(QLatin1String("<?"))) {
            i = After(Text, i, "?>");
        } else if (QStringView(Text).mid(i).startsWith(QLatin1String("<!"))) {
            // A document type may hold declarations in brackets, each with its own '>'. If a '['
            // comes before the first '>', the end is looked for as "]>" instead.
            const qsizetype e = TagEnd(Text, i), sub = Text.indexOf(u'[', i);
            i = sub >= 0 && sub < e ? After(Text, sub, "]>") : e;
        } else if (QStringView(Text).mid(i).startsWith(QLatin1String("</"))) {
            const qsizetype e = TagEnd(Text, i);
            if (!open.empty()) {
                TNode& n = nodes[size_t(open.back())];
                open.pop_back();
                n.Close = i;
                n.End = e;
            }
            i = e;
        } else {
            if (k >= nodes.size()) break;
            TNode& n = nodes[k];
            n.Start = i;
            n.HeadEnd = TagEnd(Text, i);
            // The character before the closing '>' tells an empty element.
            n.Empty = Text[n.HeadEnd - 2] == u'/';
            n.Parent = open.empty() ? -1 : open.back();
            // An empty element has no end tag to wait for, so it is closed at once and not put on
            // the stack.
            if (n.Empty) n.Close = n.End = n.HeadEnd;
            else open.push_back(int(k));
            ++k;
            i = n.HeadEnd;
        }
    }
    return nodes;
}

// The attributes of one object as FastReport names them.
using TAttrList = std::vector<std::pair<QString, QString>>;

// A tag may not carry an attribute twice, so a second value for a name replaces the first and
// keeps its place.
void Set(TAttrList& L, const QString& Name, const QString& Value)
{
    for (auto& [n, v] : L)
        if (n == Name) {
            v = Value;
            return;
        }
    L.emplace_back(Name, Value);
}

// A sum of bits: bold and underlined give 1 + 4 = 5.
QString FontStyle(const TQRFont& F) { return QString::number((F.Bold ? 1 : 0) | (F.Italic ? 2 : 0) | (F.Underline ? 4 : 0) | (F.StrikeOut ? 8 : 0)); }
QString FrameTyp(const TQRFrame& F)
{
    // Also a bit sum: left and right lines give 3, a full frame 15.
    return QString::number((F.DrawLeft ? 1 : 0) | (F.DrawRight ? 2 : 0) | (F.DrawTop ? 4 : 0) | (F.DrawBottom ? 8 : 0));
}
QString HAlign(int A) { return A == 1 ? QStringLiteral("haRight") : A == 2 ? QStringLiteral("haCenter") : QStringLiteral("haLeft"); }
// Transparency and colour share one attribute, so a transparent element loses its colour value in
// the template.
QString Fill(const TQRElement& E) { return E.Transparent ? QString::number(kFrNoColor) : QString::number(qint64(E.Color)); }

// The text a memo shows for a label-family element.
QString MemoText(const TQRElement& E)
{
    // A field NAME of dataset Goods becomes [Goods."NAME"]. For SysData, Data 3 gives the page
    // number and other values give the date.
    switch (E.Kind()) {
    case TQRKind::Label: return E.Caption;
    case TQRKind::DBText: return QStringLiteral("[%1.\"%2\"]").arg(E.DataSet, E.Field);
    case TQRKind::Expr: return QStringLiteral("[%1]").arg(E.Expression);
    case TQRKind::SysData: return E.Data == 3 ? E.Text + QStringLiteral("[Page#]") : E.Text + QStringLiteral("[Date]");
    case TQRKind::Memo: return E.Lines.join(QStringLiteral("\r\n"));
    default: return E.Caption;
    }
}

// What the editor changed on an element the template already holds.
TAttrList Changes(const TQRElement& B, const TQRElement& A, const QXmlStreamAttributes& Orig)
{
    // Collects what differs between B, the element before editing, and A, the element after. Equal
    // properties give no entry, so the template keeps its own value even where the form holds it
    // less exactly.
    TAttrList c;
    auto geom = [&](const char* Attr, int TQRElement::*M) {
        // The form keeps whole numbers, the template fractions, so the shift is added to the
        // template's number. With Left="18.89765", read as 19 and moved to 29, the result is
        // 28.89765 and not 29.
        if (B.*M != A.*M) Set(c, QLatin1String(Attr), Number(NumAttr(Orig, Attr, 0) + (A.*M - B.*M)));
    };
    geom("Left", &TQRElement::Left);
    geom("Top", &TQRElement::Top);
    geom("Width", &TQRElement::Width);
    geom("Height", &TQRElement::Height);
    if (B.Enabled != A.Enabled) Set(c, QStringLiteral("Visible"), A.Enabled ? QStringLiteral("True") : QStringLiteral("False"));
    if (A.IsLabelFamily() || A.IsBand()) {
        if (B.Font.Name != A.Font.Name) Set(c, QStringLiteral("Font.Name"), A.Font.Name);
        if (B.Font.Height != A.Font.Height) Set(c, QStringLiteral("Font.Height"), QString::number(A.Font.Height));
        if (B.Font.Color != A.Font.Color) Set(c, QStringLiteral("Font.Color"), QString::number(qint64(A.Font.Color)));
        // Compared in encoded form, since the four style flags are written as one attribute.
        if (FontStyle(B.Font) != FontStyle(A.Font)) Set(c, QStringLiteral("Font.Style"), FontStyle(A.Font));
        if (FrameTyp(B.Frame) != FrameTyp(A.Frame)) Set(c, QStringLiteral("Frame.Typ"), FrameTyp(A.Frame));
        if (B.Frame.Width != A.Frame.Width) Set(c, QStringLiteral("Frame.Width"), QString::number(A.Frame.Width));
        if (B.Frame.Color != A.Frame.Color) Set(c, QStringLiteral("Frame.Color"), QString::number(qint64(A.Frame.Color)));
        // Either property alone changes the written value, so both are compared.
        if (B.Color != A.Color || B.Transparent != A.Transparent) Set(c, QStringLiteral("Color"), Fill(A));
    }
    if (A.IsLabelFamily()) {
        if (B.Alignment != A.Alignment) Set(c, QStringLiteral("HAlign"), HAlign(A.Alignment));
        if (B.WordWrap != A.WordWrap) Set(c, QStringLiteral("WordWrap"), A.WordWrap ? QStringLiteral("True") : QStringLiteral("False"));
        // A plain text goes back; an expression keeps the template's own text
        // (the printed forms' expressions are no FastReport expressions).
        if (A.Kind() == B.Kind() && (A.Kind() == TQRKind::Label || A.Kind() == TQRKind::Memo) && MemoText(B) != MemoText(A))
            Set(c, QStringLiteral("Text"), MemoText(A));
    }
    if (A.IsShape() && B.PenColor != A.PenColor) Set(c, QStringLiteral("Frame.Color"), QString::number(qint64(A.PenColor)));
    if (A.Kind() == TQRKind::Barcode && B.Value != A.Value) Set(c, QStringLiteral("Expression"), A.Value);
    if (A.IsBand() && B.ForceNewPage != A.ForceNewPage) Set(c, QStringLiteral("StartNewPage"), A.ForceNewPage ? QStringLiteral("True") : QStringLiteral("False"));
    return c;
}

// Rebuilds a start tag with the attributes in their old order, changed values in place and new
// ones at the end. Left="10" Top="5" with the changes Top 7 and Color 255 gives Left="10" Top="7"
// Color="255".
QString Head(const QString& Cls, const QXmlStreamAttributes& Orig, const TAttrList& Changed, bool Empty)
{
    QString h = u'<' + Cls;
    TAttrList rest = Changed;
    for (const QXmlStreamAttribute& a : Orig) {
        const QString n = a.qualifiedName().toString();
        QString v = a.value().toString();
        for (auto it = rest.begin(); it != rest.end(); ++it)
            if (it->first == n) {
                v = it->second;
                // Taken out once used, so that the loop after this one adds just the attributes
                // the tag did not have.
                rest.erase(it);
                break;
            }
        // The reader delivered the values unescaped, so unchanged ones have to be escaped again as
        // well.
        h += QStringLiteral(" %1=\"%2\"").arg(n, Esc(v));
    }
    for (const auto& [n, v] : rest) h += QStringLiteral(" %1=\"%2\"").arg(n, Esc(v));
    return h + (Empty ? QStringLiteral("/>") : QStringLiteral(">"));
}

QString BandClass(const TQRElement& E)
{
    // Groups, subdetails and child bands are told by their kind; BandType decides for the rest,
    // and a type not listed becomes master data.
    if (E.Kind() == TQRKind::Group) return QStringLiteral("TfrxGroupHeader");
    if (E.Kind() == TQRKind::SubDetail) return QStringLiteral("TfrxDetailData");
    if (E.Kind() == TQRKind::ChildBand) return QStringLiteral("TfrxChild");
    switch (E.BandType) {
    case rbTitle: return QStringLiteral("TfrxReportTitle");
    case rbPageHeader: return QStringLiteral("TfrxPageHeader");
    case rbPageFooter: return QStringLiteral("TfrxPageFooter");
    case rbSummary: return QStringLiteral("TfrxReportSummary");
    case rbGroupHeader: return QStringLiteral("TfrxGroupHeader");
    case rbGroupFooter: return QStringLiteral("TfrxGroupFooter");
    case rbSubDetail: return QStringLiteral("TfrxDetailData");
    case rbColumnHeader: return QStringLiteral("TfrxHeader");
    case rbOverlay: return QStringLiteral("TfrxOverlay");
    case rbChild: return QStringLiteral("TfrxChild");
    default: return QStringLiteral("TfrxMasterData");
    }
}

// A new object (with its children when it is a band) as template text.
QString NewObject(const TQRElement& E, const QString& Indent)
{
    // Writes the element and, by recursion, its children. An element with no counterpart in the
    // template gives an empty string, which the callers append without effect.
    TAttrList a;
    QString cls;
    a.emplace_back(QStringLiteral("Name"), E.Name);
    a.emplace_back(QStringLiteral("Left"), QString::number(E.Left));
    a.emplace_back(QStringLiteral("Top"), QString::number(E.Top));
    a.emplace_back(QStringLiteral("Width"), QString::number(E.Width));
    a.emplace_back(QStringLiteral("Height"), QString::number(E.Height));
    if (!E.Enabled) a.emplace_back(QStringLiteral("Visible"), QStringLiteral("False"));
    if (E.IsBand()) {
        cls = BandClass(E);
        if (cls == u"TfrxMasterData" || cls == u"TfrxDetailData") {
            // A data band without a dataset is tied to the master data, frDS.
            const QString ds = E.DataSet.isEmpty() ? QStringLiteral("frDS") : E.DataSet;
            a.emplace_back(QStringLiteral("DataSet"), ds);
            a.emplace_back(QStringLiteral("DataSetName"), ds);
        }
        if (cls == u"TfrxGroupHeader") a.emplace_back(QStringLiteral("Condition"), E.Expression);
        if (E.ForceNewPage) a.emplace_back(QStringLiteral("StartNewPage"), QStringLiteral("True"));
    } else if (E.IsLabelFamily() || E.IsRichTextFamily() || E.Kind() == TQRKind::Other) {
        cls = QStringLiteral("TfrxMemoView");
        a.emplace_back(QStringLiteral("Font.Name"), E.Font.Name);
        a.emplace_back(QStringLiteral("Font.Height"), QString::number(E.Font.Height));
        a.emplace_back(QStringLiteral("Font.Color"), QString::number(qint64(E.Font.Color)));
        a.emplace_back(QStringLiteral("Font.Style"), FontStyle(E.Font));
        a.emplace_back(QStringLiteral("Frame.Typ"), FrameTyp(E.Frame));
        a.emplace_back(QStringLiteral("Frame.Width"), QString::number(E.Frame.Width));
        a.emplace_back(QStringLiteral("Color"), Fill(E));
        a.emplace_back(QStringLiteral("HAlign"), HAlign(E.Alignment));
        a.emplace_back(QStringLiteral("WordWrap"), E.WordWrap ? QStringLiteral("True") : QStringLiteral("False"));
        if (!E.Mask.isEmpty()) {
            a.emplace_back(QStringLiteral("DisplayFormat.FormatStr"), E.Mask);
            a.emplace_back(QStringLiteral("DisplayFormat.Kind"), QStringLiteral("fkNumeric"));
        }
        // Rich text and other elements come here too; they have no memo text of their own kind, so
        // their lines are joined.
        a.emplace_back(QStringLiteral("Text"), E.IsLabelFamily() ? MemoText(E) : E.Lines.join(QStringLiteral("\r\n")));
    } else if (E.IsShape() && (E.Shape == 2 || E.Shape == 3)) {
        cls = QStringLiteral("TfrxLineView");
        // A line lies along the middle of the shape's box.
        if (E.Shape == 3) {
            // Set replaces the Top and Height added above. A box with Top 40 and Height 10 becomes
            // a line at Top 45 with Height 0; a vertical line does the same with Left and Width.
            Set(a, QStringLiteral("Top"), QString::number(E.Top + E.Height / 2));
            Set(a, QStringLiteral("Height"), QStringLiteral("0"));
        } else {
            Set(a, QStringLiteral("Left"), QString::number(E.Left + E.Width / 2));
            Set(a, QStringLiteral("Width"), QStringLiteral("0"));
        }
        a.emplace_back(QStringLiteral("Frame.Color"), QString::number(qint64(E.PenColor)));
        a.emplace_back(QStringLiteral("Frame.Width"), QString::number(E.PenWidth));
    } else if (E.IsShape()) {
        cls = QStringLiteral("TfrxShapeView");
        a.emplace_back(QStringLiteral("Shape"), E.Shape == 1 ? QStringLiteral("skEllipse") : E.Shape == 6 ? QStringLiteral("skRoundRectangle")
                                                                                                        : QStringLiteral("skRectangle"));
        a.emplace_back(QStringLiteral("Frame.Color"), QString::number(qint64(E.PenColor)));
        a.emplace_back(QStringLiteral("Frame.Width"), QString::number(E.PenWidth));
        // Brush style 1 is written as no colour, whatever BrushColor holds.
        a.emplace_back(QStringLiteral("Color"), E.BrushStyle == 1 ? QString::number(kFrNoColor) : QString::number(qint64(E.BrushColor)));
    } else if (E.Kind() == TQRKind::Image || E.Kind() == TQRKind::DBImage) {
        cls = QStringLiteral("TfrxPictureView");
        a.emplace_back(QStringLiteral("Center"), E.Center ? QStringLiteral("True") : QStringLiteral("False"));
        a.emplace_back(QStringLiteral("Stretched"), E.Stretch ? QStringLiteral("True") : QStringLiteral("False"));
        if (E.Kind() == TQRKind::DBImage) {
            a.emplace_back(QStringLiteral("DataField"), E.Field);
            a.emplace_back(QStringLiteral("DataSetName"), E.DataSet);
        } else if (!E.Picture.isNull()) {
            // The graphic's class name as a short string, then the picture.
            QByteArray png;
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            E.Picture.save(&b, "PNG");
            // The data starts with the length of this name as one byte, 9, so the hexadecimal text
            // begins with "09", followed by the name and the PNG bytes.
            const QByteArray cn("TPngImage");
            a.emplace_back(QStringLiteral("Picture.PropData"),
                           QString::fromLatin1((char(cn.size()) + cn + png).toHex().toUpper()));
        }
    } else if (E.Kind() == TQRKind::Barcode) {
        cls = QStringLiteral("TfrxBarCodeView");
        a.emplace_back(QStringLiteral("BarType"), QStringLiteral("bcCode128"));
        a.emplace_back(QStringLiteral("Expression"), E.Value);
        a.emplace_back(QStringLiteral("ShowText"), E.ShowCode ? QStringLiteral("True") : QStringLiteral("False"));
    } else {
        return {};
    }
    // The children are written first, because the tag can take the short "/>" form just when none
    // of them produced text.
    QString inner;
    for (const TQRElement* c : E.Children()) {
        const QString t = NewObject(*c, Indent + QStringLiteral("  "));
        if (!t.isEmpty()) inner += t;
    }
    const QString head = Head(cls, {}, a, inner.isEmpty());
    return Indent + head + QStringLiteral("\r\n") + (inner.isEmpty() ? QString() : inner + Indent + QStringLiteral("</%1>\r\n").arg(cls));
}

// The indentation before a node's start tag, so that removed and added text keeps the lines tidy.
qsizetype LineStart(const QString& T, qsizetype At)
{
    // Steps back over spaces and tabs only, so it stops at a line break or at another tag on the
    // same line.
    qsizetype i = At;
    while (i > 0 && (T[i - 1] == u' ' || T[i - 1] == u'\t')) --i;
    return i;
}

// Keys are lower case, as component names are matched without regard to case. The report itself is
// left out because PageChanges compares it. The pointers belong to the form and live as long as it
// does.
std::map<QString, const TQRElement*> ByName(const TQRForm& F)
{
    std::map<QString, const TQRElement*> m;
    for (int i = 0; i < F.ComponentCount(); ++i) {
        const TQRElement* e = F.Component(i);
        if (e != F.Report()) m[e->Name.toLower()] = e;
    }
    return m;
}

QString PageChanges(const TQuickRep& B, const TQuickRep& A, const QXmlStreamAttributes& Orig, TAttrList& C)
{
    auto mm = [&](const char* Attr, double Bv, double Av) {
        // The tolerance keeps rounding noise in the millimetre values from counting as a change.
        if (std::abs(Bv - Av) > 1e-6) Set(C, QLatin1String(Attr), Number(Av));
    };
    mm("LeftMargin", B.LeftMarginMm, A.LeftMarginMm);
    mm("RightMargin", B.RightMarginMm, A.RightMarginMm);
    mm("TopMargin", B.TopMarginMm, A.TopMarginMm);
    mm("BottomMargin", B.BottomMarginMm, A.BottomMarginMm);
    // Orientation and both paper measures are written together, because turning the page swaps the
    // measures too.
    if (B.Orientation != A.Orientation || std::abs(B.WidthMm - A.WidthMm) > 1e-6 || std::abs(B.LengthMm - A.LengthMm) > 1e-6) {
        Set(C, QStringLiteral("Orientation"), A.Orientation ? QStringLiteral("poLandscape") : QStringLiteral("poPortrait"));
        // The form keeps the measures of the upright sheet, the template those of the page as it
        // lies. A4 in landscape, 210 by 297 in the form, is written with PaperWidth 297 and
        // PaperHeight 210.
        Set(C, QStringLiteral("PaperWidth"), Number(A.Orientation ? A.LengthMm : A.WidthMm));
        Set(C, QStringLiteral("PaperHeight"), Number(A.Orientation ? A.WidthMm : A.LengthMm));
        if (B.PaperSize != A.PaperSize) Set(C, QStringLiteral("PaperSize"), QString::number(A.PaperSize));
    }
    if (B.Columns != A.Columns) Set(C, QStringLiteral("Columns"), QString::number(A.Columns));
    Q_UNUSED(Orig);
    return {};
}

}  // namespace

QByteArray FR3WriteBack(const QByteArray& Original, const TQRForm& Before, const TQRForm& After, const QString& Name)
{
    QByteArray xml;
    try {
        // Any failure while unpacking is reported as one error that names the template.
        xml = FR3Gunzip(Original);
    } catch (...) {
        throw Exception(QStringLiteral("Шаблон %1 не записан: сжатые данные повреждены").arg(Name));
    }
    // Written back as the text reads (an older designer's code page becomes UTF-8).
    const QString text = FR3TemplateText(xml, Name);
    const std::vector<TNode> nodes = Scan(text, Name);

    // The first report page and the objects on it, by name.
    int page = -1;
    for (int i = 0; i < int(nodes.size()); ++i)
        if (nodes[size_t(i)].Cls == u"TfrxReportPage") {
            page = i;
            break;
        }
    // Leads from a lower-case name to the node index; seen counts the names so that repeated ones
    // can be taken out below.
    std::map<QString, int> xmlByName;
    std::map<QString, int> seen;
    for (int i = 0; i < int(nodes.size()); ++i) {
        // Climbs the parents until it meets the page or runs out at -1. The page itself and
        // objects of other pages or the data page are passed over this way.
        int p = nodes[size_t(i)].Parent;
        while (p >= 0 && p != page) p = nodes[size_t(p)].Parent;
        if (p != page || nodes[size_t(i)].Name.isEmpty()) continue;
        const QString key = nodes[size_t(i)].Name.toLower();
        xmlByName[key] = i;
        ++seen[key];
    }
    for (const auto& [k, n] : seen)
        if (n > 1) xmlByName.erase(k);  // an ambiguous name is left as written

    const auto before = ByName(Before);
    const auto after = ByName(After);
    std::vector<TEdit> edits;
    // Text to add at the end of a node (before its end tag), by node.
    std::map<int, QString> appended;
    // Start tag changes wait here until the additions are known, because a tag written as "/>" has
    // to be opened once its node gains children.
    std::map<int, TAttrList> heads;

    // The page's settings.
    if (page >= 0) {
        TAttrList c;
        PageChanges(*Before.Report(), *After.Report(), nodes[size_t(page)].Attrs, c);
        if (!c.empty()) heads[page] = c;
    }
    // Edited and moved elements.
    for (const auto& [key, a] : after) {
        auto b = before.find(key);
        auto x = xmlByName.find(key);
        // Needs the element in both forms and under a unique name in the template; otherwise its
        // text is left alone.
        if (b == before.end() || x == xmlByName.end()) continue;
        const TNode& n = nodes[size_t(x->second)];
        TAttrList c = Changes(*b->second, *a, n.Attrs);
        // Moved onto another band that the template holds.
        const TQRElement* bp = b->second->Parent();
        const TQRElement* ap = a->Parent();
        if (bp && ap && ap->IsBand() && bp->Name.compare(ap->Name, Qt::CaseInsensitive) != 0) {
            auto np = xmlByName.find(ap->Name.toLower());
            if (np != xmlByName.end()) {
                const QString indent = text.mid(LineStart(text, n.Start), n.Start - LineStart(text, n.Start));
                // The changed start tag is joined with the rest of the element as it stands in the
                // template, so parts the form does not know move along.
                QString body = Head(n.Cls, n.Attrs, c, n.Empty) + text.mid(n.HeadEnd, n.End - n.HeadEnd);
                appended[np->second] += indent + body + QStringLiteral("\r\n");
                edits.push_back({LineStart(text, n.Start), n.End, QString()});
                // The new start tag already went with the moved text, so no entry in heads may be
                // made for the old place, which is removed.
                continue;
            }
        }
        if (!c.empty()) heads[x->second] = c;
    }
    // Deleted elements.
    for (const auto& [key, b] : before) {
        if (after.count(key)) continue;
        auto x = xmlByName.find(key);
        if (x == xmlByName.end()) continue;
        // Its band went too: the band's own text goes.
        const TQRElement* p = b->Parent();
        // The band's range contains this element. A separate removal would be applied first, as it
        // starts later, and the band's removal would then be dropped as overlapping.
        if (p && p->IsBand() && !after.count(p->Name.toLower()) && xmlByName.count(p->Name.toLower())) continue;
        const TNode& n = nodes[size_t(x->second)];
        // Takes the line break after the element too, at most two characters, so a CR LF pair goes
        // and no blank line is left.
        qsizetype end = n.End;
        while (end < text.size() && (text[end] == u'\r' || text[end] == u'\n') && end - n.End < 2) ++end;
        edits.push_back({LineStart(text, n.Start), end, QString()});
        heads.erase(x->second);
    }
    // New elements: into their band when the template holds it; a new band
    // (with its elements) onto the first page.
    for (int i = 0; i < After.ComponentCount(); ++i) {
        const TQRElement* e = After.Component(i);
        if (e == After.Report() || before.count(e->Name.toLower())) continue;
        const TQRElement* p = e->Parent();
        if (!p) continue;
        if (p == After.Report()) {
            // NewObject writes the band together with its children, so they need no step of their
            // own.
            if (page >= 0 && e->IsBand()) appended[page] += NewObject(*e, QStringLiteral("    "));
            continue;
        }
        // An element whose parent is new as well fails this test; it has been or will be written
        // inside that parent.
        if (before.count(p->Name.toLower())) {
            auto np = xmlByName.find(p->Name.toLower());
            if (np != xmlByName.end()) appended[np->second] += NewObject(*e, QStringLiteral("      "));
        }
    }

    for (const auto& [i, c] : heads) {
        const TNode& n = nodes[size_t(i)];
        // The short form is kept only if nothing is to be put inside the node.
        const bool empty = n.Empty && !appended.count(i);
        edits.push_back({n.Start, n.HeadEnd, Head(n.Cls, n.Attrs, c, empty)});
    }
    for (const auto& [i, t] : appended) {
        const TNode& n = nodes[size_t(i)];
        if (n.Empty) {
            // Opens the "/>" tag here when no attribute change is pending; otherwise the loop
            // above has already written it open, and a second edit would cover the same range.
            if (!heads.count(i)) edits.push_back({n.Start, n.HeadEnd, Head(n.Cls, n.Attrs, {}, false)});
            const qsizetype at = n.HeadEnd;
            const QString indent = text.mid(LineStart(text, n.Start), n.Start - LineStart(text, n.Start));
            // The node had no end tag, so one is added after the new content, indented like its
            // start tag.
            edits.push_back({at, at, QStringLiteral("\r\n") + t + indent + QStringLiteral("</%1>").arg(n.Cls)});
        } else {
            // Inserting before the indentation of the end tag leaves that tag on its own line as
            // it was.
            const qsizetype at = LineStart(text, n.Close);
            edits.push_back({at, at, t});
        }
    }
    // Applied from the end, so that earlier positions stay valid.
    std::stable_sort(edits.begin(), edits.end(), [](const TEdit& A, const TEdit& B) { return A.From > B.From; });
    QString out = text;
    // The lowest position changed so far. The start value of one past the end lets the first edit
    // reach the end of the text.
    qsizetype limit = out.size() + 1;
    for (const TEdit& e : edits) {
        // An edit reaching beyond limit would cut into changed text, where its To no longer fits.
        // With edits 120 to 150 and 100 to 200, the first sets limit to 120 and the second, ending
        // at 200, is skipped.
        if (e.To > limit) continue;  // inside text already replaced
        out.replace(e.From, e.To - e.From, e.Text);
        limit = e.From;
    }
    // The result is plain UTF-8 text, also when the template came in compressed.
    return out.toUtf8();
}

// Builds a template from a form that has none by comparing it with an empty form, which makes each
// band on the report a new object for FR3WriteBack to add to Page1.
QByteArray FR3NewTemplate(const TQRForm& Form, const QString& Name)
{
    const TQuickRep& r = *Form.Report();
    // Paper measures are swapped for landscape as in PageChanges. The page is written with a
    // separate end tag, so the bands are inserted before it.
    const QString skeleton =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                       "<TfrxReport Version=\"4.15\" ScriptLanguage=\"PascalScript\" ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\">\r\n"
                       "  <TfrxDataPage Name=\"Data\" Height=\"1000\" Width=\"1000\"/>\r\n"
                       "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"%1\" PaperHeight=\"%2\" PaperSize=\"%3\" Orientation=\"%4\" "
                       "LeftMargin=\"%5\" RightMargin=\"%6\" TopMargin=\"%7\" BottomMargin=\"%8\">\r\n"
                       "  </TfrxReportPage>\r\n"
                       "</TfrxReport>\r\n")
            .arg(Number(r.Orientation ? r.LengthMm : r.WidthMm), Number(r.Orientation ? r.WidthMm : r.LengthMm), QString::number(r.PaperSize),
                 r.Orientation ? QStringLiteral("poLandscape") : QStringLiteral("poPortrait"), Number(r.LeftMarginMm), Number(r.RightMarginMm),
                 Number(r.TopMarginMm), Number(r.BottomMarginMm));
    // Gets the paper and margins already written into the skeleton, so PageChanges finds no
    // difference in them.
    TQRForm empty;
    empty.Report()->WidthMm = r.WidthMm;
    empty.Report()->LengthMm = r.LengthMm;
    empty.Report()->Orientation = r.Orientation;
    empty.Report()->PaperSize = r.PaperSize;
    empty.Report()->LeftMarginMm = r.LeftMarginMm;
    empty.Report()->RightMarginMm = r.RightMarginMm;
    empty.Report()->TopMarginMm = r.TopMarginMm;
    empty.Report()->BottomMarginMm = r.BottomMarginMm;
    empty.Report()->Columns = r.Columns;
    return FR3WriteBack(skeleton.toUtf8(), empty, Form, Name);
}
