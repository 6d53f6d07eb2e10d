/*
 * Turns memo text with a small set of HTML tags into a laid-out QTextDocument or into plain text.
 * Both entry points run the same walker, which hands decoded text to one callback and recognised
 * tags to another, so they agree on what counts as a tag. The document path rebuilds clean HTML
 * from those pieces: text is escaped again, font tags become styled spans, and colours are
 * normalised to #rrggbb. Font, alignment and wrap mode are set on the document before the HTML is
 * loaded, and the text width last.
 */
#include "reports/printed_forms/QRHtmlText.h"

#include "reports/printed_forms/QRModel.h"

#include <QColor>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextOption>
#include <map>

namespace {

// Delphi's colour names as templates write them.
QString HtmlColorOf(const QString& V)
{
    // Lookup is by lower-case name, so keys added here must be lower case or they will never
    // match.
    static const std::map<QString, QString> named = {
        {QStringLiteral("clblack"), QStringLiteral("#000000")},  {QStringLiteral("clmaroon"), QStringLiteral("#800000")},
        {QStringLiteral("clgreen"), QStringLiteral("#008000")},  {QStringLiteral("clolive"), QStringLiteral("#808000")},
        {QStringLiteral("clnavy"), QStringLiteral("#000080")},   {QStringLiteral("clpurple"), QStringLiteral("#800080")},
        {QStringLiteral("clteal"), QStringLiteral("#008080")},   {QStringLiteral("clgray"), QStringLiteral("#808080")},
        {QStringLiteral("clsilver"), QStringLiteral("#c0c0c0")}, {QStringLiteral("clred"), QStringLiteral("#ff0000")},
        {QStringLiteral("cllime"), QStringLiteral("#00ff00")},   {QStringLiteral("clyellow"), QStringLiteral("#ffff00")},
        {QStringLiteral("clblue"), QStringLiteral("#0000ff")},   {QStringLiteral("clfuchsia"), QStringLiteral("#ff00ff")},
        {QStringLiteral("claqua"), QStringLiteral("#00ffff")},   {QStringLiteral("clwhite"), QStringLiteral("#ffffff")}};
    const QString v = V.trimmed();
    if (auto it = named.find(v.toLower()); it != named.end()) return it->second;
    bool ok = false;
    // A name missing from the table is tried as a number, "$" marking hexadecimal. The lowest byte
    // is red: "$0000FF" and "255" both give "#ff0000". "#RRGGBB" fails as a number and falls
    // through to QColor below.
    const qlonglong n = v.startsWith(u'$') ? v.mid(1).toLongLong(&ok, 16) : v.toLongLong(&ok);
    if (ok) return QColor(int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF)).name();  // Delphi's BGR number
    const QColor c = QColor::fromString(v);
    // An empty result means the colour was not understood; the caller then leaves the colour style
    // out.
    return c.isValid() ? c.name() : QString();
}

QString HtmlColorOf(int Rgb) { return QColor(Rgb & 0xFF, (Rgb >> 8) & 0xFF, (Rgb >> 16) & 0xFF).name(); }

// name=value pairs of a tag, the value quoted or bare.
std::map<QString, QString> HtmlAttributes(const QString& Inside)
{
    // Groups 3, 4 and 5 hold the double-quoted, single-quoted and bare value. At most one of them
    // takes part in a match, which is why they are tried in turn below.
    static const QRegularExpression attr(QStringLiteral("(\\w+)\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    std::map<QString, QString> out;
    for (auto it = attr.globalMatch(Inside); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString v = m.captured(3);
        if (v.isEmpty()) v = m.captured(4);
        if (v.isEmpty()) v = m.captured(5);
        // Names are stored in lower case for the lookups by "color", "size" and "face"; a repeated
        // attribute keeps its last value.
        out[m.captured(1).toLower()] = v;
    }
    return out;
}

// One entity at the position: its text and length; false when none is there.
bool HtmlEntity(const QString& S, int At, QString& Text, int& Length)
{
    // \G ties the match to position At, so an entity further on is not picked up early. The
    // closing semicolon is required and names are case-sensitive: "&amp" and "&AMP;" stay text.
    static const QRegularExpression ent(QStringLiteral("\\G&(#\\d+|#x[0-9a-fA-F]+|amp|lt|gt|quot|nbsp|apos);"));
    const QRegularExpressionMatch m = ent.match(S, At);
    if (!m.hasMatch()) return false;
    const QString n = m.captured(1);
    if (n.startsWith(u'#')) {
        bool ok = false;
        const uint code = n.startsWith(QLatin1String("#x")) ? n.mid(2).toUInt(&ok, 16) : n.mid(1).toUInt(&ok);
        // Zero, a number too large to parse and anything above the last Unicode code point are
        // refused, and the caller then prints the "&" as it stands. "&#65;" gives "A".
        if (!ok || code == 0 || code > 0x10FFFF) return false;
        Text = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    } else {
        static const std::map<QString, QString> names = {{QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
                                                         {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
                                                         {QStringLiteral("nbsp"), QString(QChar(0xA0))}, {QStringLiteral("apos"), QStringLiteral("'")}};
        // The pattern admits no name that is missing from the map, so at() cannot throw; a new
        // entity has to be added in both places.
        Text = names.at(n);
    }
    Length = int(m.capturedLength());
    return true;
}

// Walks the text: Plain gets each piece of text, Tag each known tag (its
// lower-case name with "/" for a closing one, and its attributes).
template <class TPlain, class TTag>
void HtmlWalk(const QString& S, TPlain Plain, TTag Tag)
{
    // The pattern needs the closing ">", so in "a < b" or "<table>" the "<" matches nothing and is
    // passed on as a character.
    static const QRegularExpression tag(QStringLiteral("\\G<(/?)(b|i|u|s|sub|sup|br|font)(\\s[^<>]*)?\\s*/?>"),
                                        QRegularExpression::CaseInsensitiveOption);
    const int n = int(S.size());
    int i = 0;
    while (i < n) {
        if (S[i] == u'<') {
            const QRegularExpressionMatch m = tag.match(S, i);
            if (m.hasMatch()) {
                Tag(m.captured(1) + m.captured(2).toLower(), HtmlAttributes(m.captured(3)));
                i += int(m.capturedLength());
                continue;
            }
        } else if (S[i] == u'&') {
            QString t;
            int len = 0;
            if (HtmlEntity(S, i, t, len)) {
                Plain(t);
                i += len;
                continue;
            }
        }
        // An unmatched "<" or "&" also arrives here. Each pass moves i by at least one, so the
        // loop ends on any input.
        Plain(QString(S[i]));
        ++i;
    }
}

}  // namespace

void QRHtmlTextToDocument(const QString& Text, const TQRFont& Font, int Alignment, bool WordWrap, double Width, QTextDocument& Doc)
{
    // pre-wrap keeps runs of blanks, which HTML would otherwise collapse into one.
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap; color: %1\">").arg(HtmlColorOf(int(Font.Color)));
    QString text;
    const auto flush = [&] {
        // Escaping comes first, since afterwards it would also escape the inserted <br/>. It also
        // keeps a decoded "&lt;b&gt;" as visible text instead of a bold tag.
        html += text.toHtmlEscaped().replace(u'\n', QLatin1String("<br/>"));
        text.clear();
    };
    int openFonts = 0;
    HtmlWalk(
        Text, [&](const QString& T) { text += T; },
        [&](const QString& Name, const std::map<QString, QString>& A) {
            // Pending text must go out before the tag's markup, or it would land on the wrong side
            // of it.
            flush();
            if (Name == u"br") {
                html += QStringLiteral("<br/>");
            } else if (Name == u"font") {
                QString style;
                if (auto c = A.find(QStringLiteral("color")); c != A.end() && !HtmlColorOf(c->second).isEmpty())
                    style += QStringLiteral("color: %1; ").arg(HtmlColorOf(c->second));
                // Points become pixels at 96 per inch: size 12 gives 12 * 96 / 72 = 16px. Text
                // that is not a number converts to 0 and is skipped.
                if (auto z = A.find(QStringLiteral("size")); z != A.end() && z->second.toDouble() > 0)
                    style += QStringLiteral("font-size: %1px; ").arg(z->second.toDouble() * 96.0 / 72.0);
                // Apostrophes are removed because the name is written between apostrophes in the
                // style.
                if (auto f = A.find(QStringLiteral("face")); f != A.end())
                    style += QStringLiteral("font-family: '%1'; ").arg(QString(f->second).remove(u'\''));
                // A span is opened even when no attribute was usable, so that the matching </font>
                // has something to close.
                html += QStringLiteral("<span style=\"%1\">").arg(style);
                ++openFonts;
            } else if (Name == u"/font") {
                // A stray </font> is ignored; otherwise it would close the outer span that carries
                // the base colour and pre-wrap.
                if (openFonts > 0) {
                    html += QStringLiteral("</span>");
                    --openFonts;
                }
            } else {
                html += u'<' + Name + u'>';
            }
        });
    flush();
    while (openFonts-- > 0) html += QStringLiteral("</span>");
    html += QStringLiteral("</span>");
    Doc.setDefaultFont(Font.ToQFont());
    Doc.setDocumentMargin(0);
    QTextOption o = Doc.defaultTextOption();
    o.setAlignment(Alignment == 1 ? Qt::AlignRight : Alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
    o.setWrapMode(WordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    Doc.setDefaultTextOption(o);
    Doc.setHtml(html);
    // A width of -1 lays the text out with no width limit.
    Doc.setTextWidth(WordWrap ? Width : -1);
}

// Only <br> leaves a trace, as a line break; the other tags vanish. "<b>A</b><br>1 &lt; 2" gives
// "A", a line break and "1 < 2". &nbsp; stays a no-break space, not an ordinary blank.
QString QRHtmlPlainText(const QString& Text)
{
    QString out;
    HtmlWalk(
        Text, [&](const QString& T) { out += T; },
        [&](const QString& Name, const std::map<QString, QString>&) {
            if (Name == u"br") out += u'\n';
        });
    return out;
}
