#include "reports/manager/FR3Objects.h"

#include "reports/printed_forms/QRBarcode.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

double ObjNum(const QXmlStreamAttributes& A, const char* Name, double Default = 0)
{
    bool ok = false;
    const double v = A.value(QLatin1String(Name)).toString().replace(u',', u'.').toDouble(&ok);
    return ok ? v : Default;
}

QString ObjAttr(const QXmlStreamAttributes& A, const char* Name) { return A.value(QLatin1String(Name)).toString(); }

void ObjSetAttr(QXmlStreamAttributes& A, const QString& Name, const QString& Value)
{
    for (QXmlStreamAttribute& a : A)
        if (a.name() == Name) {
            a = QXmlStreamAttribute(Name, Value);
            return;
        }
    A.append(Name, Value);
}

QString FR3CellNumber(double V) { return QString::number(V, 'f', 2); }

}  // namespace

int FR3BarcodeType(const QString& BarType)
{
    static const std::map<QString, int> types = {
        {QStringLiteral("bcCodeEAN13"), bcEAN_13}, {QStringLiteral("bcCodeEAN8"), bcEAN_8},
        {QStringLiteral("bcCodeUPC_A"), bcUPC_A},  {QStringLiteral("bcCodeUPC_E0"), bcUPC_E},
        {QStringLiteral("bcCodeUPC_E1"), bcUPC_E}, {QStringLiteral("bcCode_2_5_interleaved"), bcInterleaved2of5},
        {QStringLiteral("bcCodeCodabar"), bcCodabar}, {QStringLiteral("bcCode39"), bcCode39},
        {QStringLiteral("bcCode39Extended"), bcCode39}, {QStringLiteral("bcCode93"), bcCode93},
        {QStringLiteral("bcCode93Extended"), bcCode93}, {QStringLiteral("bcCode128"), bcCode128},
        {QStringLiteral("bcCode128A"), bcCode128}, {QStringLiteral("bcCode128B"), bcCode128},
        {QStringLiteral("bcCode128C"), bcCode128}, {QStringLiteral("bcCodeQR"), bcQRCode},
        {QStringLiteral("bcCodeDataMatrix"), bcDataMatrix}, {QStringLiteral("bcCodePDF417"), bcPDF417},
        {QStringLiteral("bcCodeAztec"), bcAztec}};
    const auto it = types.find(BarType);
    return it == types.end() ? -1 : it->second;
}

int FR3QRErrorLevel(const QString& Level)
{
    static const QStringList levels = {QStringLiteral("ecL"), QStringLiteral("ecM"), QStringLiteral("ecQ"), QStringLiteral("ecH")};
    return int(levels.indexOf(Level)) + 1;
}

QImage FR3GradientImage(TColor Begin, TColor End, const QString& Style, int Width, int Height)
{
    const int w = std::clamp(Width, 1, 2000), h = std::clamp(Height, 1, 2000);
    QImage img(w, h, QImage::Format_RGB32);
    const QColor b = gdi_compat::ToQColor(Begin), e = gdi_compat::ToQColor(End);
    QPainter p(&img);
    const QRectF r(0, 0, w, h);
    if (Style == u"gsElliptic" || Style == u"gsRectangle") {
        // From the end colour at the edges to the begin colour in the middle.
        p.fillRect(r, e);
        if (Style == u"gsElliptic") {
            QRadialGradient g(r.center(), std::max(w, h) / 2.0);
            g.setColorAt(0, b);
            g.setColorAt(1, e);
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawEllipse(r);
        } else {
            const int steps = std::max(1, std::min(w, h) / 2);
            for (int i = 0; i < steps; ++i) {
                const double t = double(i) / steps;
                const QColor c = QColor::fromRgbF(e.redF() + (b.redF() - e.redF()) * t, e.greenF() + (b.greenF() - e.greenF()) * t,
                                                  e.blueF() + (b.blueF() - e.blueF()) * t);
                const double dx = i * w / (2.0 * steps), dy = i * h / (2.0 * steps);
                p.fillRect(r.adjusted(dx, dy, -dx, -dy), c);
            }
        }
        return img;
    }
    QLinearGradient g;
    if (Style == u"gsVertical") g = QLinearGradient(0, 0, 0, h);
    else if (Style == u"gsVertCenter" || Style == u"gsHorizCenter") {
        // The end colour in the middle, the begin colour at both sides.
        g = Style == u"gsVertCenter" ? QLinearGradient(0, 0, 0, h) : QLinearGradient(0, 0, w, 0);
        g.setColorAt(0, b);
        g.setColorAt(0.5, e);
        g.setColorAt(1, b);
        p.fillRect(r, g);
        return img;
    } else g = QLinearGradient(0, 0, w, 0);
    g.setColorAt(0, b);
    g.setColorAt(1, e);
    p.fillRect(r, g);
    return img;
}

std::vector<QXmlStreamAttributes> FR3TableCells(QXmlStreamReader& X, const QXmlStreamAttributes& Table)
{
    struct TRow {
        double Height;
        std::vector<QXmlStreamAttributes> Cells;
    };
    std::vector<double> widths;
    std::vector<TRow> rows;
    while (X.readNextStartElement()) {
        const QString cls = X.name().toString();
        const QXmlStreamAttributes a = X.attributes();
        if (cls == u"TfrxTableColumn") {
            widths.push_back(ObjNum(a, "Width", 64));
            X.skipCurrentElement();
        } else if (cls == u"TfrxTableRow") {
            TRow row{ObjNum(a, "Height", 18), {}};
            while (X.readNextStartElement()) {
                if (X.name() == u"TfrxTableCell") row.Cells.push_back(X.attributes());
                X.skipCurrentElement();
            }
            rows.push_back(std::move(row));
        } else {
            X.skipCurrentElement();
        }
    }
    std::vector<double> lefts{0}, tops{0};
    for (double w : widths) lefts.push_back(lefts.back() + w);
    for (const TRow& r : rows) tops.push_back(tops.back() + r.Height);
    const double x0 = ObjNum(Table, "Left"), y0 = ObjNum(Table, "Top");
    // Cells a span covers print nothing of their own.
    std::vector<std::vector<bool>> covered(rows.size(), std::vector<bool>(widths.size(), false));
    std::vector<QXmlStreamAttributes> out;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].Cells.size() && c < widths.size(); ++c) {
            if (covered[r][c]) continue;
            QXmlStreamAttributes a = rows[r].Cells[c];
            const size_t cs = size_t(std::max(1.0, ObjNum(a, "ColSpan", 1))), rs = size_t(std::max(1.0, ObjNum(a, "RowSpan", 1)));
            const size_t c2 = std::min(widths.size(), c + cs), r2 = std::min(rows.size(), r + rs);
            for (size_t i = r; i < r2; ++i)
                for (size_t j = c; j < c2; ++j) covered[i][j] = true;
            ObjSetAttr(a, QStringLiteral("Left"), FR3CellNumber(x0 + lefts[c]));
            ObjSetAttr(a, QStringLiteral("Top"), FR3CellNumber(y0 + tops[r]));
            ObjSetAttr(a, QStringLiteral("Width"), FR3CellNumber(lefts[c2] - lefts[c]));
            ObjSetAttr(a, QStringLiteral("Height"), FR3CellNumber(tops[r2] - tops[r]));
            out.push_back(std::move(a));
        }
    return out;
}

QString FR3CheckBoxText(const QXmlStreamAttributes& A)
{
    static const std::map<QString, QString> checked = {{QStringLiteral("csCross"), QStringLiteral("✖")},
                                                      {QStringLiteral("csCheck"), QStringLiteral("✔")},
                                                      {QStringLiteral("csLineCross"), QStringLiteral("╳")},
                                                      {QStringLiteral("csPlus"), QStringLiteral("+")}};
    static const std::map<QString, QString> unchecked = {{QStringLiteral("usCross"), QStringLiteral("✖")},
                                                        {QStringLiteral("usLineCross"), QStringLiteral("╳")},
                                                        {QStringLiteral("usMinus"), QStringLiteral("−")}};
    const auto on = checked.find(ObjAttr(A, "CheckStyle"));
    const auto off = unchecked.find(ObjAttr(A, "UncheckStyle"));
    const QString yes = on == checked.end() ? QStringLiteral("✔") : on->second;
    const QString no = off == unchecked.end() ? QString() : off->second;
    QString value = ObjAttr(A, "Expression").trimmed();
    const QString field = ObjAttr(A, "DataField"), ds = ObjAttr(A, "DataSetName").isEmpty() ? ObjAttr(A, "DataSet") : ObjAttr(A, "DataSetName");
    if (value.isEmpty() && !field.isEmpty() && !ds.isEmpty()) value = QStringLiteral("<%1.\"%2\">").arg(ds, field);
    if (value.isEmpty()) return ObjAttr(A, "Checked").compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 ? no : yes;
    return QStringLiteral("[IIF(%1, '%2', '%3')]").arg(value, yes, no);
}

QString FR3RichText(const QXmlStreamAttributes& A)
{
    const QByteArray bytes = QByteArray::fromHex(ObjAttr(A, "PropData").toLatin1());
    const int start = int(bytes.indexOf("{\\rtf"));
    if (start < 0) return {};
    // The RTF text runs to its last closing brace (the stream may pad it).
    const int end = int(bytes.lastIndexOf('}'));
    return end > start ? QString::fromLatin1(bytes.mid(start, end - start + 1)) : QString();
}

void FR3DotMatrixFont(TQRFont& Font, const QString& FontStyle)
{
    Font.Name = QStringLiteral("Courier New");
    Font.Pitch = 2;
    Font.Height = -16;  // ten characters to the inch at 96 pixels
    Font.Bold = FontStyle.contains(QLatin1String("fsxBold"), Qt::CaseInsensitive);
    Font.Italic = FontStyle.contains(QLatin1String("fsxItalic"), Qt::CaseInsensitive);
    Font.Underline = FontStyle.contains(QLatin1String("fsxUnderline"), Qt::CaseInsensitive);
}
