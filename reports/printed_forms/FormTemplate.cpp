/*
 * Reads a printed-form template in component text and builds a TQRForm from it. ReadFormTemplate
 * decodes the bytes, TDfmParser turns them into a tree of TDfmObject with raw TDfmValue
 * properties, FindReport picks the TQuickRep in that tree, and TFormTemplateBuilder walks down
 * from it, creating an element for each printed component. Values reach the elements through the
 * Setters table, after SetReportProperty has had first call on the report's own settings. Syntax
 * errors travel as TParseError and leave as an Exception naming the template; properties and
 * classes that have no counterpart are gathered and logged without stopping the load. Footer bands
 * are linked by name last, once the elements exist.
 */
#include "reports/printed_forms/FormTemplate.h"

#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/StringList.h"
#include "core/metafile/Metafile.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/QRPrinter.h"

#include <QSet>
#include <QStringDecoder>
#include <functional>
#include <map>

namespace {

// ---- the component text

struct TDfmValue {
    // K tells which member below was filled; the others keep their empty defaults. The converters
    // rely on that and read a value of the wrong kind as 0, false or empty text instead of
    // raising.
    enum Kind { Number, Ident, String, Set, List, Binary, Collection } K = Number;
    double Num = 0;
    QString Text;                 // identifier or string
    QStringList Names;            // set
    // Also used by Collection, which holds one empty List per item, so the count of items survives
    // but not their properties. A vector of the type being declared is allowed since C++17.
    std::vector<TDfmValue> Items;  // list
    QByteArray Bytes;             // binary
    // The fraction is cut towards zero, so 13.7 gives 13 and -13.7 gives -13; identifiers and
    // strings give 0.
    int Int() const { return K == Number ? int(Num) : 0; }
};

// One component with its properties and nested components, both in the order of the text. That
// order matters: a property given twice is applied twice and the later one wins.
struct TDfmObject {
    QString Name, ClassName;
    std::vector<std::pair<QString, TDfmValue>> Props;
    std::vector<TDfmObject> Children;
};

// Carries a syntax error from any depth of the recursive parser to ReadFormTemplate, which adds
// the template's name.
struct TParseError {
    QString Why;
};

// Recursive descent over the whole text with a single cursor and no separate token stage. The
// small readers skip leading whitespace themselves, so callers may use them back to back. An error
// throws at once, and a parser serves for one Root() call.
class TDfmParser {
public:
    explicit TDfmParser(QString Text) : s(std::move(Text)) {}

    TDfmObject Root()
    {
        // Exactly one root object is accepted. The second skip() lets trailing whitespace and NUL
        // characters pass before the check for leftover text.
        skip();
        TDfmObject o = object();
        skip();
        if (p < s.size()) fail(QStringLiteral("лишний текст после последнего end"));
        return o;
    }

private:
    QString s;
    // Index of the next unread character; it may equal s.size(), so each read of s[p] is preceded
    // by a bounds check.
    qsizetype p = 0;
    // 1-based line of the cursor, used only in messages. skip() and the binary block reader count
    // the newlines they pass.
    int line = 1;

    // The line reported is where the cursor stands now, which may be below the faulty text if
    // whitespace was already skipped.
    [[noreturn]] void fail(const QString& Why) { throw TParseError{QStringLiteral("%1 (строка %2)").arg(Why).arg(line)}; }
    void skip()
    {
        while (p < s.size() && (s[p].isSpace() || s[p] == u'\0')) {
            if (s[p] == u'\n') ++line;
            ++p;
        }
    }
    // Looks ahead without consuming c, but the whitespace before it is consumed even when the
    // answer is false.
    bool at(QChar c)
    {
        skip();
        return p < s.size() && s[p] == c;
    }
    void expect(QChar c)
    {
        if (!at(c)) fail(QStringLiteral("ожидается \"%1\"").arg(c));
        ++p;
    }
    // Dots belong to a name, so "Font.Name" and "Lines.Strings" come back whole and can be looked
    // up as one key. Letters of any alphabet are accepted.
    QString ident()
    {
        skip();
        const qsizetype b = p;
        while (p < s.size() && (s[p].isLetterOrNumber() || s[p] == u'_' || s[p] == u'.')) ++p;
        if (b == p) fail(QStringLiteral("ожидается имя"));
        return s.mid(b, p - b);
    }
    // Consumes the word only when it matches in full, whatever its case. The next character is
    // checked too: "EndColor" begins with "end" but is followed by a letter, so it stays available
    // as a property name.
    bool keyword(const char* K)
    {
        skip();
        const QString k = QString::fromLatin1(K);
        if (s.mid(p, k.size()).compare(k, Qt::CaseInsensitive) != 0) return false;
        const qsizetype e = p + k.size();
        if (e < s.size() && (s[e].isLetterOrNumber() || s[e] == u'_')) return false;
        p = e;
        return true;
    }

    // Reads "object Name: Class" or the short "object Class", then properties and nested objects
    // until the matching "end". In the short form the first identifier is the class and Name stays
    // empty, which is known only after looking for the colon.
    TDfmObject object()
    {
        if (!keyword("object") && !keyword("inherited") && !keyword("inline")) fail(QStringLiteral("ожидается object"));
        TDfmObject o;
        QString first = ident();
        if (at(u':')) {
            ++p;
            o.Name = first;
            o.ClassName = ident();
        } else {
            o.ClassName = first;
        }
        // The bracketed number after the class is stepped over and not kept.
        if (at(u'[')) {  // the creation order
            while (p < s.size() && s[p] != u']') ++p;
            expect(u']');
        }
        for (;;) {
            skip();
            if (p >= s.size()) fail(QStringLiteral("нет end"));
            // "end" has to be tested before a property name is read, or ident() would take it as
            // the name of a property.
            if (keyword("end")) return o;
            const qsizetype save = p;
            const int saveLine = line;
            if (keyword("object") || keyword("inherited") || keyword("inline")) {
                // The keyword was only a test; the cursor goes back because the nested object()
                // call expects to read it itself.
                p = save;
                line = saveLine;
                o.Children.push_back(object());
                continue;
            }
            const QString name = ident();
            expect(u'=');
            // A value begins on the line of its name.
            qsizetype q = p;
            while (q < s.size() && (s[q] == u' ' || s[q] == u'\t')) ++q;
            if (q >= s.size() || s[q] == u'\r' || s[q] == u'\n') fail(QStringLiteral("ожидается значение"));
            o.Props.emplace_back(name, value());
        }
    }

    // Joins quoted pieces, character codes and "+" continuations into one string. 'It''s'#33 gives
    // It's! as the doubled quote becomes one quote and code 33 the exclamation mark. Pieces must
    // touch or be joined by "+"; after a gap without "+" the string ends, which is how the strings
    // of a list are told apart.
    QString stringExpr()
    {
        QString r;
        for (;;) {
            skip();
            bool any = false;
            while (p < s.size() && (s[p] == u'\'' || s[p] == u'#')) {
                any = true;
                if (s[p] == u'#') {
                    ++p;
                    const qsizetype b = p;
                    while (p < s.size() && s[p].isDigit()) ++p;
                    if (b == p) fail(QStringLiteral("ожидается код символа"));
                    // The code is decimal and stands for one UTF-16 unit: #1055 gives the Cyrillic
                    // letter П. A character outside the basic plane needs two codes in a row.
                    r += QChar(char16_t(s.mid(b, p - b).toUInt()));
                    continue;
                }
                ++p;
                for (;;) {
                    // A quoted piece may not run over a line end, so a missing quote is reported
                    // on its own line and does not swallow the following properties.
                    if (p >= s.size() || s[p] == u'\n') fail(QStringLiteral("строка не закрыта"));
                    if (s[p] == u'\'') {
                        if (p + 1 < s.size() && s[p + 1] == u'\'') {
                            r += u'\'';
                            p += 2;
                            continue;
                        }
                        // A quote not followed by another closes the piece; the outer loop then
                        // looks for a further piece directly behind it.
                        ++p;
                        break;
                    }
                    r += s[p++];
                }
            }
            // Reached with nothing read when a "+" has no string after it.
            if (!any) fail(QStringLiteral("ожидается строка"));
            if (!at(u'+')) return r;
            ++p;
        }
    }

    // Chooses the kind of value by its first character and leaves the cursor just behind the
    // value. Lists and collections call it again for their contents; at the end of the text it
    // fails, which also ends the loops over an unclosed list or item.
    TDfmValue value()
    {
        skip();
        if (p >= s.size()) fail(QStringLiteral("ожидается значение"));
        TDfmValue v;
        const QChar c = s[p];
        if (c == u'\'' || c == u'#') {
            v.K = TDfmValue::String;
            v.Text = stringExpr();
        } else if (c == u'[') {
            v.K = TDfmValue::Set;
            ++p;
            // An empty set "[]" is valid, and a comma directly before the closing bracket is
            // accepted as well.
            while (!at(u']')) {
                v.Names << ident();
                if (at(u',')) ++p;
                else if (!at(u']')) fail(QStringLiteral("ожидается \"]\""));
            }
            ++p;
        } else if (c == u'(') {
            // Elements are separated by whitespace alone and may be of different kinds, including
            // nested lists.
            v.K = TDfmValue::List;
            ++p;
            while (!at(u')')) v.Items.push_back(value());
            ++p;
        } else if (c == u'{') {
            v.K = TDfmValue::Binary;
            ++p;
            // Line breaks and blanks are dropped before decoding because the length check below
            // compares digits with bytes: "42 4D" becomes 4 digits and 2 bytes. An odd number of
            // digits is an error.
            QByteArray hex;
            while (p < s.size() && s[p] != u'}') {
                if (s[p] == u'\n') ++line;
                if (!s[p].isSpace()) hex += char(s[p].toLatin1());
                ++p;
            }
            expect(u'}');
            v.Bytes = QByteArray::fromHex(hex);
            if (hex.size() % 2 || v.Bytes.size() * 2 != hex.size()) fail(QStringLiteral("неверный двоичный блок"));
        } else if (c == u'<') {
            v.K = TDfmValue::Collection;
            ++p;
            while (!at(u'>')) {
                if (!keyword("item")) fail(QStringLiteral("ожидается item"));
                TDfmValue item;
                item.K = TDfmValue::List;
                while (!keyword("end")) {
                    TDfmValue prop = value();  // kept only as a value list: collections are not mapped
                    (void)prop;
                    if (p >= s.size()) fail(QStringLiteral("нет end"));
                }
                v.Items.push_back(item);
            }
            ++p;
        } else if (c.isDigit() || c == u'-' || c == u'+') {
            v.K = TDfmValue::Number;
            const qsizetype b = p++;
            while (p < s.size() && (s[p].isDigit() || s[p] == u'.' || s[p] == u'e' || s[p] == u'E' ||
                                    ((s[p] == u'-' || s[p] == u'+') && (s[p - 1] == u'e' || s[p - 1] == u'E'))))
                ++p;
            bool ok = false;
            v.Num = s.mid(b, p - b).toDouble(&ok);
            if (!ok) fail(QStringLiteral("неверное число"));
        } else if (c.isLetter() || c == u'_') {
            v.K = TDfmValue::Ident;
            v.Text = ident();
            // Inside a collection item, "Name = value" pairs read as identifier, "=", value.
            if (at(u'=')) {
                ++p;
                // Only the right-hand value is returned and the name is dropped, which suffices
                // because the collection loop discards the result.
                return value();
            }
        } else {
            fail(QStringLiteral("неожиданный знак \"%1\"").arg(c));
        }
        return v;
    }
};

// ---- the model

int IdentIndex(const QString& Ident, std::initializer_list<const char*> Names, int Default = 0)
{
    // The result is the position in Names, so the order of each caller's list is part of its
    // meaning: a name inserted in the middle renumbers those behind it. Case is ignored, and a
    // name not listed gives Default.
    int i = 0;
    for (const char* n : Names) {
        if (Ident.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return i;
        ++i;
    }
    return Default;
}

// Numbers are taken as they are, through qint64, which holds both negative values and large
// unsigned 32-bit ones. Named colours have red in the low byte, so clRed is 0x0000FF. The keys are
// lower case to match the lowered lookup; an unknown name gives black.
TColor FormTemplateColorOf(const TDfmValue& V)
{
    if (V.K == TDfmValue::Number) return TColor(qint64(V.Num));
    static const std::map<QString, TColor> named = {
        {QStringLiteral("clblack"), 0x000000},   {QStringLiteral("clmaroon"), 0x000080}, {QStringLiteral("clgreen"), 0x008000},
        {QStringLiteral("clolive"), 0x008080},   {QStringLiteral("clnavy"), 0x800000},   {QStringLiteral("clpurple"), 0x800080},
        {QStringLiteral("clteal"), 0x808000},    {QStringLiteral("clgray"), 0x808080},   {QStringLiteral("clsilver"), 0xC0C0C0},
        {QStringLiteral("clred"), 0x0000FF},     {QStringLiteral("cllime"), 0x00FF00},   {QStringLiteral("clyellow"), 0x00FFFF},
        {QStringLiteral("clblue"), 0xFF0000},    {QStringLiteral("clfuchsia"), 0xFF00FF}, {QStringLiteral("claqua"), 0xFFFF00},
        {QStringLiteral("clwhite"), 0xFFFFFF},   {QStringLiteral("clnone"), gdi_compat::clNone},
        {QStringLiteral("cldefault"), gdi_compat::clDefault}, {QStringLiteral("clbtnface"), gdi_compat::clBtnFace},
        {QStringLiteral("clwindow"), gdi_compat::clWindow}, {QStringLiteral("clwindowtext"), gdi_compat::clWindowText}};
    const auto it = named.find(V.Text.toLower());
    return it == named.end() ? gdi_compat::clBlack : it->second;
}

// Only the word True counts, in any case; a number gives false because its Text is empty.
bool BoolOf(const TDfmValue& V) { return V.Text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0; }

// Keeps one line per list element, so an element without text, such as a number, becomes an empty
// line and the line count stays right.
QStringList LinesOf(const TDfmValue& V)
{
    QStringList l;
    for (const TDfmValue& i : V.Items) l << i.Text;
    return l;
}

// A picture kept by the component streaming: the class name as a short
// string, then (for bitmaps and metafiles) the size, then the picture file.
void SetPictureOf(TQRElement& E, const QByteArray& Data)
{
    if (Data.isEmpty()) return;
    // The first byte is the length of the class name. With 7 and "TBitmap" the name takes bytes 1
    // to 7, and the rest starts at byte 8.
    const int n = quint8(Data[0]);
    const QByteArray cls = Data.mid(1, n);
    QByteArray img = Data.mid(1 + n);
    // The four size bytes are cut only when the picture's signature is not already in front: a
    // bitmap starting with "BM" is left alone. The metafile line below makes the same test with
    // MetafileKindOf.
    if (cls == "TBitmap" && img.size() > 4 && !img.startsWith("BM")) img = img.mid(4);
    if (cls == "TMetafile" && MetafileKindOf(img) == TMetafileKind::None && img.size() > 4) img = img.mid(4);
    QRLoadPicture(E, img);
}

using TSetter = std::function<void(TQRElement&, const TDfmValue&)>;

// Maps a lower-case property name to the function that stores its value in an element. The map is
// built once on first use and shared by later loads. Callers must lower the name before the
// lookup.
const std::map<QString, TSetter>& Setters()
{
    static const std::map<QString, TSetter> m = [] {
        std::map<QString, TSetter> s;
        // The one-letter helpers register a setter for a plain member, one helper per value
        // conversion. The member pointer is captured by value since the setters outlive this
        // initialiser; s is captured by reference only for the registration itself.
        auto i = [&](const char* N, int TQRElement::*M) { s[QString::fromLatin1(N).toLower()] = [M](TQRElement& e, const TDfmValue& v) { e.*M = v.Int(); }; };
        auto b = [&](const char* N, bool TQRElement::*M) { s[QString::fromLatin1(N).toLower()] = [M](TQRElement& e, const TDfmValue& v) { e.*M = BoolOf(v); }; };
        auto t = [&](const char* N, QString TQRElement::*M) { s[QString::fromLatin1(N).toLower()] = [M](TQRElement& e, const TDfmValue& v) { e.*M = v.Text; }; };
        auto c = [&](const char* N, TColor TQRElement::*M) { s[QString::fromLatin1(N).toLower()] = [M](TQRElement& e, const TDfmValue& v) { e.*M = FormTemplateColorOf(v); }; };
        auto d = [&](const char* N, double TQRElement::*M) { s[QString::fromLatin1(N).toLower()] = [M](TQRElement& e, const TDfmValue& v) { e.*M = v.Num; }; };
        auto f = [&](const char* N, std::function<void(TQRElement&, const TDfmValue&)> F) { s[QString::fromLatin1(N).toLower()] = std::move(F); };
        i("Left", &TQRElement::Left);
        i("Top", &TQRElement::Top);
        i("Width", &TQRElement::Width);
        i("Height", &TQRElement::Height);
        b("Enabled", &TQRElement::Enabled);
        c("Color", &TQRElement::Color);
        b("AutoSize", &TQRElement::AutoSize);
        // Two property names feed the same member, so if a component carries both, the later one
        // in the text decides.
        b("AutoStretch", &TQRElement::Stretch);
        b("Stretch", &TQRElement::Stretch);
        b("WordWrap", &TQRElement::WordWrap);
        b("Transparent", &TQRElement::Transparent);
        t("Caption", &TQRElement::Caption);
        t("Mask", &TQRElement::Mask);
        t("DataField", &TQRElement::Field);
        t("Expression", &TQRElement::Expression);
        b("ResetAfterPrint", &TQRElement::ResetAfterPrint);
        t("Text", &TQRElement::Text);
        b("Center", &TQRElement::Center);
        b("AlignToBottom", &TQRElement::AlignToBottom);
        b("ForceNewColumn", &TQRElement::ForceNewColumn);
        b("ForceNewPage", &TQRElement::ForceNewPage);
        d("RoundFactor", &TQRElement::RoundFactor);
        c("BarColor", &TQRElement::BarColor);
        b("AddCheckChar", &TQRElement::AddCheckChar);
        b("BearerBars", &TQRElement::BearerBars);
        b("ShowCode", &TQRElement::ShowCode);
        b("ShowGuardChars", &TQRElement::ShowGuardChars);
        b("TallGuardBars", &TQRElement::TallGuardBars);
        d("BarToSpaceRatio", &TQRElement::BarToSpaceRatio);
        d("BarWidth", &TQRElement::BarWidth);
        t("Value", &TQRElement::Value);
        t("SupplementalValue", &TQRElement::SupplementalValue);
        // In this and the other IdentIndex setters without a default, an unknown name gives 0, the
        // first of the list.
        f("Alignment", [](TQRElement& e, const TDfmValue& v) { e.Alignment = IdentIndex(v.Text, {"taLeftJustify", "taRightJustify", "taCenter"}); });
        f("Lines.Strings", [](TQRElement& e, const TDfmValue& v) { e.Lines = LinesOf(v); });
        f("Data", [](TQRElement& e, const TDfmValue& v) {
            e.Data = IdentIndex(v.Text, {"qrsTime", "qrsDate", "qrsDateTime", "qrsPageNumber", "qrsReportTitle", "qrsDetailCount", "qrsDetailNo"});
        });
        // The position is the band type, for example rbSubDetail gives 7. An unknown name becomes
        // a detail band, not the title band that position 0 would mean.
        f("BandType", [](TQRElement& e, const TDfmValue& v) {
            e.BandType = IdentIndex(v.Text, {"rbTitle", "rbPageHeader", "rbDetail", "rbPageFooter", "rbSummary", "rbGroupHeader",
                                             "rbGroupFooter", "rbSubDetail", "rbColumnHeader", "rbOverlay", "rbWild", "rbChild"},
                                    rbDetail);
        });
        f("Shape", [](TQRElement& e, const TDfmValue& v) {
            e.Shape = IdentIndex(v.Text, {"qrsRectangle", "qrsCircle", "qrsVertLine", "qrsHorLine", "qrsTopAndBottom", "qrsRightAndLeft",
                                          "qrsRoundRect", "qrsArrow", "qrsDiamond"});
        });
        f("Picture.Data", [](TQRElement& e, const TDfmValue& v) { SetPictureOf(e, v.Bytes); });
        // Font, frame, brush and pen.
        f("Font.Charset", [](TQRElement& e, const TDfmValue& v) {
            // A numeric charset is kept as given. By name, ANSI_CHARSET gives 0 and
            // DEFAULT_CHARSET 1; other names also give 1, until the next line turns
            // RUSSIAN_CHARSET into 204.
            e.Font.Charset = v.K == TDfmValue::Number ? v.Int() : IdentIndex(v.Text, {"ANSI_CHARSET", "DEFAULT_CHARSET"}, 1);
            if (v.Text.compare(QLatin1String("RUSSIAN_CHARSET"), Qt::CaseInsensitive) == 0) e.Font.Charset = 204;
        });
        f("Font.Color", [](TQRElement& e, const TDfmValue& v) { e.Font.Color = FormTemplateColorOf(v); });
        f("Font.Height", [](TQRElement& e, const TDfmValue& v) { e.Font.Height = v.Int(); });
        f("Font.Size", [](TQRElement& e, const TDfmValue& v) { e.Font.SetSize(v.Int()); });
        f("Font.Name", [](TQRElement& e, const TDfmValue& v) { e.Font.Name = v.Text; });
        f("Font.Pitch", [](TQRElement& e, const TDfmValue& v) { e.Font.Pitch = IdentIndex(v.Text, {"fpDefault", "fpVariable", "fpFixed"}); });
        // The set states the whole style, so the four flags are all written; an empty set clears
        // any that were on.
        f("Font.Style", [](TQRElement& e, const TDfmValue& v) {
            e.Font.Bold = v.Names.contains(QLatin1String("fsBold"), Qt::CaseInsensitive);
            e.Font.Italic = v.Names.contains(QLatin1String("fsItalic"), Qt::CaseInsensitive);
            e.Font.Underline = v.Names.contains(QLatin1String("fsUnderline"), Qt::CaseInsensitive);
            e.Font.StrikeOut = v.Names.contains(QLatin1String("fsStrikeOut"), Qt::CaseInsensitive);
        });
        f("Frame.Color", [](TQRElement& e, const TDfmValue& v) { e.Frame.Color = FormTemplateColorOf(v); });
        f("Frame.DrawTop", [](TQRElement& e, const TDfmValue& v) { e.Frame.DrawTop = BoolOf(v); });
        f("Frame.DrawBottom", [](TQRElement& e, const TDfmValue& v) { e.Frame.DrawBottom = BoolOf(v); });
        f("Frame.DrawLeft", [](TQRElement& e, const TDfmValue& v) { e.Frame.DrawLeft = BoolOf(v); });
        f("Frame.DrawRight", [](TQRElement& e, const TDfmValue& v) { e.Frame.DrawRight = BoolOf(v); });
        f("Frame.Width", [](TQRElement& e, const TDfmValue& v) { e.Frame.Width = v.Int(); });
        // Static so that the setters for frame and pen can use it without capturing it and after
        // this initialiser has returned.
        static const std::initializer_list<const char*> pens = {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame"};
        f("Frame.Style", [](TQRElement& e, const TDfmValue& v) { e.Frame.Style = IdentIndex(v.Text, pens); });
        f("Brush.Color", [](TQRElement& e, const TDfmValue& v) { e.BrushColor = FormTemplateColorOf(v); });
        f("Brush.Style", [](TQRElement& e, const TDfmValue& v) {
            e.BrushStyle = IdentIndex(v.Text, {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal", "bsBDiagonal", "bsCross", "bsDiagCross"});
        });
        f("Pen.Color", [](TQRElement& e, const TDfmValue& v) { e.PenColor = FormTemplateColorOf(v); });
        f("Pen.Style", [](TQRElement& e, const TDfmValue& v) { e.PenStyle = IdentIndex(v.Text, pens); });
        f("Pen.Width", [](TQRElement& e, const TDfmValue& v) { e.PenWidth = v.Int(); });
        return s;
    }();
    return m;
}

// The report's own properties; false when the name is not one of them.
bool SetReportProperty(TQuickRep& R, const QString& Name, const TDfmValue& V)
{
    const QString n = Name.toLower();
    if (n == u"page.values" && V.Items.size() >= 6) {
        // Bottom margin, length, left margin, width, right margin, top margin, column space in 0.1 mm.
        double* fields[] = {&R.BottomMarginMm, &R.LengthMm, &R.LeftMarginMm, &R.WidthMm, &R.RightMarginMm, &R.TopMarginMm, &R.ColumnSpaceMm};
        // The seventh number, the column space, may be absent, hence the min. Tenths become
        // millimetres: 2970 gives a length of 297. A list of fewer than six numbers is not taken
        // at all, and the property ends up among the skipped ones.
        for (size_t k = 0; k < std::min<size_t>(7, V.Items.size()); ++k) *fields[k] = V.Items[k].Num / 10.0;
        return true;
    }
    if (n == u"page.orientation") {
        R.Orientation = IdentIndex(V.Text, {"poPortrait", "poLandscape"});
        return true;
    }
    if (n == u"page.columns") {
        R.Columns = std::max(1, V.Int());
        return true;
    }
    if (n == u"page.papersize") {
        static const std::initializer_list<const char*> papers = {"Default", "Letter", "LetterSmall", "Tabloid", "Ledger", "Legal",
                                                                  "Statement", "Executive", "A3", "A4", "A4Small", "A5", "B4", "B5"};
        // The position equals the Windows paper code, for example A4 gives 9. "Default" (0) and
        // unknown names (-1) leave the paper size as it was.
        const int code = IdentIndex(V.Text, papers, -1);
        if (code > 0) R.PaperSize = code;
        return true;
    }
    if (n == u"options") {
        // Both flags are written from the set, so an option not listed is switched off.
        R.FirstPageHeader = V.Names.contains(QLatin1String("FirstPageHeader"), Qt::CaseInsensitive);
        R.LastPageFooter = V.Names.contains(QLatin1String("LastPageFooter"), Qt::CaseInsensitive);
        return true;
    }
    if (n == u"printifempty") {
        R.PrintIfEmpty = BoolOf(V);
        return true;
    }
    if (n == u"zoom") {
        // Zero, negative and non-numeric zoom values become 100.
        R.Zoom = V.Int() > 0 ? V.Int() : 100;
        return true;
    }
    return false;
}

bool IsReportClass(const QString& C) { return C.compare(QLatin1String("TQuickRep"), Qt::CaseInsensitive) == 0; }

// Searches depth first, an object before its children, and returns the first report. The pointer
// leads into the given tree and is valid only while that tree lives unchanged.
const TDfmObject* FindReport(const TDfmObject& O)
{
    if (IsReportClass(O.ClassName)) return &O;
    for (const TDfmObject& c : O.Children)
        if (const TDfmObject* r = FindReport(c)) return r;
    return nullptr;
}

// Printed-form classes the model knows by name; others of the library print as
// empty frames; any other component (datasets, sources, windows) is not printed.
bool IsPrintedClass(const QString& C) { return C.startsWith(QLatin1String("TQR"), Qt::CaseInsensitive) || C.compare(QLatin1String("TREBarcode"), Qt::CaseInsensitive) == 0; }

// Copies the parsed tree into the form's elements. Skipped and Footers fill up during the walk and
// are used by ReadFormTemplate afterwards.
class TFormTemplateBuilder {
public:
    // Not owned; the caller's form must outlive the builder.
    TQRForm* Form;
    // Class names and "Class.Property" names that were not carried over; being a set, it holds a
    // repeated one once.
    QSet<QString> Skipped;
    // Elements with the name of their footer band. The link waits because the named band may stand
    // later in the text than the element that refers to it.
    std::vector<std::pair<TQRElement*, QString>> Footers;

    // Applies the properties in text order. The special cases come before the table lookup because
    // they depend on the kind of element or, for the footer band, on elements not yet created.
    void Props(TQRElement& E, const TDfmObject& O)
    {
        for (const auto& [name, v] : O.Props) {
            const QString key = name.toLower();
            // The cast relies on IsReport() being tested first in the same condition.
            if (E.IsReport() && SetReportProperty(static_cast<TQuickRep&>(E), name, v)) continue;
            if (key == u"dataset") {
                // Never opened: the run's data.
                if (E.IsReport() || E.Kind() == TQRKind::DBText || E.Kind() == TQRKind::DBImage) E.DataSet = QStringLiteral("frds");
                else E.DataSet = v.Text;
                continue;
            }
            if (key == u"footerband") {
                Footers.emplace_back(&E, v.Text);
                continue;
            }
            if (E.Kind() == TQRKind::Image && key == u"picture.data") {
                SetPictureOf(E, v.Bytes);
                continue;
            }
            const auto it = Setters().find(key);
            // Position and size in the report's own properties are not applied, though the table
            // knows those names; they are listed as skipped. Its page dimensions come from
            // Page.Values.
            if (it == Setters().end() || (E.IsReport() && (key == u"left" || key == u"top" || key == u"width" || key == u"height"))) {
                Skipped.insert(O.ClassName + u'.' + name);
                continue;
            }
            it->second(E, v);
        }
    }

    // Creates elements parent first, so a nested component is added beneath an element that
    // already belongs to the form.
    void Children(TQRElement* Parent, const TDfmObject& O)
    {
        for (const TDfmObject& c : O.Children) {
            if (!IsPrintedClass(c.ClassName)) {
                Skipped.insert(c.ClassName);
                // The whole subtree is left out: printed components inside an unprinted one are
                // not visited.
                continue;
            }
            auto e = CreateQRElementOfClass(c.ClassName);
            e->Name = c.Name;
            // Ownership passes to the form here; e is empty afterwards, so the returned pointer is
            // used from now on.
            TQRElement* added = Form->Add(std::move(e), Parent);
            Props(*added, c);
            // An element of a class unknown to the model is noted for the log but stays in the
            // form, and its children are still read.
            if (added->Kind() == TQRKind::Other) Skipped.insert(c.ClassName);
            Children(added, c);
        }
    }
};

}  // namespace

// Returns a complete form or raises; an unreadable template never yields a partly filled one. Name
// serves only for messages and the log.
std::unique_ptr<TQRForm> ReadFormTemplate(const QByteArray& Text, const QString& Name)
{
    const auto unreadable = [&](const QString& Why) { return Exception(QStringLiteral("Шаблон %1 не прочитан: %2").arg(Name, Why)); };
    // UTF-8 when the bytes are valid UTF-8, else the ANSI code page.
    QStringDecoder utf8(QStringDecoder::Utf8);
    // hasError() tells something only after decoding, so the whole text is decoded first and
    // decoded again from the bytes if that failed.
    QString text = utf8.decode(Text);
    if (utf8.hasError()) text = DecodeBomText(Text);
    // The parser does not treat a byte order mark as whitespace, so one left here would make it
    // miss the first "object".
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    if (text.trimmed().isEmpty()) throw unreadable(QStringLiteral("файл пуст"));
    TDfmObject root;
    try {
        root = TDfmParser(text).Root();
    } catch (const TParseError& e) {
        throw unreadable(e.Why);
    }
    // rep points into root, so root must stay alive and unchanged until the builder has finished.
    const TDfmObject* rep = FindReport(root);
    if (!rep) throw unreadable(QStringLiteral("в шаблоне нет отчета (TQuickRep)"));
    // The report may be the root itself or lie inside a form; only in the second case is the
    // root's name passed on.
    const bool onForm = rep != &root;
    auto form = std::make_unique<TQRForm>(onForm, onForm ? root.Name : QString());
    TFormTemplateBuilder b{form.get(), {}, {}};
    form->Report()->Name = rep->Name.isEmpty() ? QStringLiteral("QuickRep") : rep->Name;
    b.Props(*form->Report(), *rep);
    // Set again after the properties so that a template without a DataSet property gets the run's
    // data too.
    form->Report()->DataSet = QStringLiteral("frds");
    b.Children(form->Report(), *rep);
    // Runs after Children so that bands defined later can be found. A name that matches no
    // component leaves the group's footer as it was.
    for (const auto& [group, footer] : b.Footers)
        if (TQRElement* f = form->FindComponent(footer)) group->FooterBand = f;
    if (!b.Skipped.isEmpty()) {
        QStringList l(b.Skipped.begin(), b.Skipped.end());
        // The order of a QSet is unspecified; sorting gives the same log line for the same
        // template each time.
        l.sort();
        SaveToLog(QStringLiteral("PrintedForms"), QStringLiteral("Шаблон %1: не перенесено: %2").arg(Name, l.join(QStringLiteral(", "))));
    }
    return form;
}
