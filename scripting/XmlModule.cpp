// The XML classes of scripts over the core element tree: the document, its
// elements, their child lists and attributes, and the element searches and
// the schema check of the core.
#include "scripting/FormatsModules.h"
#include "core/AnsiCodec.h"
#include "core/VarUtils.h"
#include "core/XmlUtils.h"
#include "scripting/Script.h"
#include "scripting/ModuleArgs.h"
#include "scripting/ScriptImpl.h"
#include "scripting/SynapseModule.h"
#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <map>
#include <memory>

namespace {

// The code gives scripts an XML document class and light view objects over the core element tree.
// Methods, Get and Set receive the calls, find the real type of the object by casts and work on
// the tree directly. Child lists, attributes, named lists and the prolog are views that hold an
// anchor instead of owning data, so using one after its element or document is gone raises an
// error. Loading decodes bytes to text, parses it and then takes over the prolog settings; saving
// builds the text first and encodes it last.
const QString kXmlModule = QStringLiteral("TCallMethodXML");
using H = TfsMethodHelper;
using CV = TfsClassVariable;

// The options of a document, as bits of the scripts' set.
enum {
    // Each value is one bit, in the order in which the module constructor names the set's members;
    // a new option must be added at the same place in both. The code here acts on sxoAutoIndent,
    // sxoDoNotSaveProlog and sxoDoNotSaveBOM, and the other bits are kept so that Options reads
    // back as it was set.
    sxoAutoCreate = 1,
    sxoAutoIndent = 2,
    sxoAutoEncodeValue = 4,
    sxoAutoEncodeEntity = 8,
    sxoDoNotSaveProlog = 16,
    sxoTrimPrecedingTextWhitespace = 32,
    sxoTrimFollowingTextWhitespace = 64,
    sxoKeepWhitespace = 128,
    sxoDoNotSaveBOM = 256,
    sxoCaseSensitive = 512
};
// Script values arrive as plain integers, so the order must match the enum string registered by
// the module: seAnsi is 0 and seAuto is 3.
enum TJclStringEncoding { seAnsi, seUTF8, seUTF16, seAuto };

// A document that scripts create keeps its layout settings and its prolog
// (version, encoding, standalone) beside the tree.
class TScriptSimpleXML : public TJclSimpleXML {
public:
    // One level of indentation. It has an effect only while AutoIndent is on; an empty string then
    // also leaves out the line breaks, see DocumentText.
    QString IndentString = QStringLiteral("  ");
    QString BaseIndentString;
    QString Encoding = QStringLiteral("UTF-8");
    QString Version = QStringLiteral("1.0");
    bool Standalone = false;
    int Options = sxoAutoIndent | sxoAutoEncodeValue | sxoAutoEncodeEntity;
    bool AutoIndent() const { return Options & sxoAutoIndent; }
    // Changes only the one bit, so the other options survive a script's switching of AutoIndent.
    // Property and option are the same state: a change of Options shows in AutoIndent too.
    void SetAutoIndent(bool on) { Options = on ? Options | sxoAutoIndent : Options & ~sxoAutoIndent; }
    // Made unindented by default: a document read and written back keeps its
    // text, its comments, CDATA sections and instructions included.
    TScriptSimpleXML()
    {
        // The initializer of Options gives 2 + 4 + 8 = 14; clearing the indent bit leaves 12 for a
        // new document.
        Options &= ~sxoAutoIndent;
        KeepNodes = true;
    }
};

// The prolog of a document as scripts see it.
class TPrologView : public TObject {
public:
    // Keeps the document's anchor and no bare pointer, since a script may hold the prolog object
    // longer than the document.
    explicit TPrologView(TScriptSimpleXML* d) : Anchor(d->Anchor()) {}
    QString ClassName() const override { return QStringLiteral("TJclSimpleXMLElemsProlog"); }
    // Gives the document or raises an error once it has been deleted. The cast needs no check
    // because the constructor accepts only a TScriptSimpleXML, whose anchor is the one kept here.
    TScriptSimpleXML* Doc() const
    {
        TObject* o = Anchor->object.load();
        if (!o) throw EScriptError(QStringLiteral("Документ XML уже удален"));
        return static_cast<TScriptSimpleXML*>(o);
    }
    std::shared_ptr<TObjectAnchor> Anchor;
};

// The document's text: the prolog (unless left out), the root laid out with
// the indent strings.
QString DocumentText(const TScriptSimpleXML* d, const QString& encoding)
{
    // An empty indent stands for "no layout": it also drops the line breaks after the declaration,
    // after each prolog item and after the root. A document with AutoIndent off therefore gets no
    // characters of layout from this function.
    const QString indent = d->AutoIndent() ? d->IndentString : QString();
    // A document without a root gives an empty body, and the result is then the prolog alone.
    QString body = d->Root() ? d->Root()->SaveToString(indent, d->AutoIndent() ? d->BaseIndentString : QString()) : QString();
    if (!indent.isEmpty()) body += u'\n';
    // Leaves out the whole prolog: the declaration as well as the comments, document type and
    // instructions kept beside the root.
    if (d->Options & sxoDoNotSaveProlog) return body;
    // The encoding is passed in and not read from the document, because the bytes may be written
    // in another one than the prolog names. With default settings the line is <?xml version="1.0"
    // encoding="UTF-8"?>.
    QString prolog = QStringLiteral("<?xml version=\"%1\" encoding=\"%2\"").arg(d->Version, encoding);
    if (d->Standalone) prolog += QStringLiteral(" standalone=\"yes\"");
    prolog += QStringLiteral("?>");
    const QString lineEnd = indent.isEmpty() ? QString() : QStringLiteral("\n");
    prolog += lineEnd;
    // Comments, the document type and instructions of the prolog.
    for (int i = 0; i < d->PrologCount(); ++i) prolog += d->PrologItem(i)->SaveToString() + lineEnd;
    return prolog + body;
}

// The match is by prefix, so "UTF-16LE" and "utf-16be" count as UTF-16 as well.
bool IsUtf16Name(const QString& n) { return n.startsWith(QLatin1String("utf-16"), Qt::CaseInsensitive) || n.compare(QLatin1String("unicode"), Qt::CaseInsensitive) == 0; }
// An empty name counts as UTF-8, which is what XML assumes when a document declares nothing.
bool IsUtf8Name(const QString& n) { return n.isEmpty() || n.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0 || n.compare(QLatin1String("utf8"), Qt::CaseInsensitive) == 0; }

// The encoding a document is written in: the one asked for, or (seAuto) the
// one its prolog names.
TJclStringEncoding EncodingOf(const TScriptSimpleXML* d, int asked)
{
    // An explicit choice wins over the prolog, and a number outside the enum is treated like
    // seAuto. With seAuto, "UTF-16LE" gives seUTF16, an empty name gives seUTF8 and "windows-1251"
    // gives seAnsi.
    if (asked == seAnsi || asked == seUTF8 || asked == seUTF16) return TJclStringEncoding(asked);
    if (IsUtf16Name(d->Encoding)) return seUTF16;
    return IsUtf8Name(d->Encoding) ? seUTF8 : seAnsi;
}

QString EncodingName(const TScriptSimpleXML* d, TJclStringEncoding e)
{
    // Picks the name for the declaration so that it fits the encoding chosen by EncodingOf. If
    // ANSI bytes are asked for while the prolog says UTF-8, the code page's name is written
    // instead, since a reader would otherwise decode the bytes as UTF-8.
    if (e == seUTF16) return QStringLiteral("UTF-16");
    if (e == seUTF8) return QStringLiteral("UTF-8");
    return IsUtf8Name(d->Encoding) || IsUtf16Name(d->Encoding) ? AnsiCodecName() : d->Encoding;
}

// The document's bytes in the encoding: UTF-16 with its byte-order mark
// (little-endian), UTF-8 with one unless sxoDoNotSaveBOM, ANSI in the
// system's single-byte code page.
QByteArray DocumentBytes(TScriptSimpleXML* d, int asked)
{
    // The encoding is settled once and used both for the name in the declaration and for the
    // bytes, so changing one without the other would produce files that contradict themselves.
    const TJclStringEncoding e = EncodingOf(d, asked);
    const QString text = DocumentText(d, EncodingName(d, e));
    if (e == seUTF16) {
        // The encoder adds a byte-order mark only when this flag is given. sxoDoNotSaveBOM has no
        // effect on this branch.
        QStringEncoder enc(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        return enc.encode(text);
    }
    if (e == seUTF8) return (d->Options & sxoDoNotSaveBOM) ? text.toUtf8() : QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    return StringToAnsi(text);
}

// Reads the bytes as the encoding says; seAuto: a byte-order mark, else the
// prolog's encoding (a single-byte one through the system's code page).
QString DocumentFromBytes(const QByteArray& b, int asked)
{
    // An explicit choice is followed without a look at the declaration. The order of the later
    // checks matters: a byte-order mark is tested before the declaration is searched for, because
    // in UTF-16 the declaration can't be found as single bytes.
    if (asked == seAnsi) return AnsiToString(b);
    // The mark decides the byte order: FE FF means big-endian, and without that mark the bytes are
    // taken as little-endian.
    if (asked == seUTF16) return QStringDecoder(b.startsWith("\xFE\xFF") ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE).decode(b);
    if (asked == seUTF8) return QString::fromUtf8(b.startsWith("\xEF\xBB\xBF") ? b.mid(3) : b);
    if (b.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(b.mid(3));
    if (b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF"))
        return QStringDecoder(b.startsWith("\xFE\xFF") ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE).decode(b);
    // Searches the first 200 bytes read as Latin-1, which maps each byte to one character. That is
    // enough because a declaration in UTF-8 or an ASCII-based code page consists of ASCII
    // characters.
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)[\"']"));
    const auto m = decl.match(QString::fromLatin1(b.left(200)));
    const QString name = m.hasMatch() ? m.captured(1) : QString();
    // Without a declaration the name is empty, which IsUtf8Name accepts, so unmarked and
    // undeclared text is read as UTF-8.
    if (IsUtf8Name(name)) return QString::fromUtf8(b);
    // These names go through the core's ANSI conversion, so reading them doesn't depend on which
    // codecs Qt was built with.
    if (name.compare(AnsiCodecName(), Qt::CaseInsensitive) == 0 || name.compare(QLatin1String("windows-1251"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("cp1251"), Qt::CaseInsensitive) == 0)
        return AnsiToString(b);
    // Other names are left to Qt. An unknown one raises an error instead of being read with a
    // guessed encoding, which would silently spoil the text.
    QStringDecoder dec(name.toLatin1().constData());
    if (!dec.isValid()) throw EXmlError(QStringLiteral("Неизвестная кодировка XML: %1").arg(name));
    return dec.decode(b);
}

// Takes the prolog's settings of the text just read.
void ReadProlog(TScriptSimpleXML* d, const QString& text)
{
    // Looks for the declaration in the first 300 characters. Text without one leaves Version,
    // Encoding and Standalone as they were.
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml([^>]*)\\?>"));
    const auto m = decl.match(text.left(300));
    if (!m.hasMatch()) return;
    const QString attrs = m.captured(1);
    // Finds one attribute in the declaration, with either kind of quotes. A missing attribute and
    // an empty one both give an empty string, so the caller can't tell them apart.
    auto attr = [&](const char* name) {
        const QRegularExpression re(QStringLiteral("%1\\s*=\\s*[\"']([^\"']*)[\"']").arg(QLatin1String(name)));
        const auto a = re.match(attrs);
        return a.hasMatch() ? a.captured(1) : QString();
    };
    // Version and Encoding are replaced only by a value that isn't empty. Standalone is set in
    // either case: a declaration without it means "no" and clears an earlier "yes".
    if (const QString v = attr("version"); !v.isEmpty()) d->Version = v;
    if (const QString e = attr("encoding"); !e.isEmpty()) d->Encoding = e;
    d->Standalone = attr("standalone").compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

void LoadDocument(TScriptSimpleXML* d, const QByteArray& bytes, int asked, const QString& source)
{
    // Decodes the bytes, parses them and then takes over the prolog settings. The settings come
    // last, so when the parser refuses the text with an exception, Version, Encoding and
    // Standalone stay as they were.
    const QString text = DocumentFromBytes(bytes, asked);
    // The text is decoded already: the reader is told nothing else about it.
    QString plain = text;
    // Matches the encoding attribute together with the space before it and keeps what precedes it,
    // so <?xml version="1.0" encoding="windows-1251"?> becomes <?xml version="1.0"?>.
    static const QRegularExpression enc(QStringLiteral("(^\\s*<\\?xml[^>]*?)\\s+encoding\\s*=\\s*[\"'][^\"']*[\"']"));
    plain.replace(enc, QStringLiteral("\\1"));
    // The text is handed over as UTF-8, whatever it was before. A declaration still naming the old
    // encoding would make the reader decode these bytes a second time, wrongly.
    d->LoadFromBytes(plain.toUtf8(), source);
    // Uses the text from before the removal, so the document remembers its original encoding and a
    // later save with seAuto can go back to it.
    ReadProlog(d, text);
}

QIODevice* StreamOf(TObject* o, int i)
{
    // The cast goes from the script object to the stream interface and gives null for nil and for
    // objects that are no streams, so one test covers those cases and a stream without a device. i
    // counts from 0, and the message counts parameters from 1.
    auto* s = dynamic_cast<IScriptStream*>(o);
    if (!s || !s->Device()) throw EScriptError(QStringLiteral("Параметр %1 должен быть потоком (TStream)").arg(i + 1));
    return s->Device();
}

// A text stream over a script's stream: strings go through it as UTF-16
// characters (the byte order of the machine), as the scripts' own string type.
class TJclStringStream : public TObject {
public:
    // The stream must not be null, because its anchor is taken at once. The script's Create
    // ensures this by calling StreamOf first.
    TJclStringStream(TObject* stream, bool owns) : StreamObj(stream), StreamAnchor(stream->Anchor()), OwnStream(owns) {}
    ~TJclStringStream() override
    {
        // The script may have freed the stream itself. The anchor tells whether it still exists,
        // so an owned stream isn't deleted twice.
        if (OwnStream && StreamAnchor->object.load()) delete StreamObj;
    }
    QString ClassName() const override { return QStringLiteral("TJclStringStream"); }
    // The way to the bytes for all reading and writing here. The anchor is tested before StreamObj
    // is used, as that pointer is left dangling once the stream is gone.
    QIODevice* Device() const
    {
        if (!StreamAnchor->object.load()) throw EScriptError(QStringLiteral("Поток строк: поток уже удален"));
        return StreamOf(StreamObj, 0);
    }
    TObject* StreamObj;
    std::shared_ptr<TObjectAnchor> StreamAnchor;
    bool OwnStream;
    // Kept for scripts to read and set; the reads and writes below go straight to the device and
    // don't depend on it.
    int BufferSize = 4096;
    // Counted in characters, as Position is: half the byte position, recorded by PeekChar.
    qint64 PeekPosition = 0;

    // Reads up to count characters from the current position. Two bytes make one character and an
    // odd last byte is dropped: five bytes give two characters, with the device moved by five.
    QString ReadChars(qint64 count)
    {
        QIODevice* dv = Device();
        const QByteArray b = dv->read(count * 2);
        // The constructor copies the characters, so the result stays valid after the byte array is
        // gone.
        return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
    }
    // Returns the number of characters written. A failed write gives 0 and no exception, so
    // callers compare the result with what they asked for.
    qint64 WriteChars(const QString& s)
    {
        const qint64 n = Device()->write(reinterpret_cast<const char*>(s.constData()), s.size() * 2);
        return n < 0 ? 0 : n / 2;
    }
    QString ReadAll()
    {
        QIODevice* dv = Device();
        // Goes back to the start, so the result is the whole stream wherever it stood. A
        // little-endian mark at the front is no part of the text and is removed.
        dv->seek(0);
        QByteArray b = dv->readAll();
        if (b.startsWith("\xFF\xFE")) b.remove(0, 2);
        return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
    }
};

// A view of an element that holds the element's anchor, so it reads as gone
// once the element is freed.
class TAnchoredView : public TObject {
public:
    explicit TAnchoredView(TJclSimpleXMLElem* e) : Anchor(e->Anchor()) {}
    // The way from a view to its element. It raises an error when the element has been freed,
    // where a stored pointer would lead into released memory, so view code should call it anew for
    // each script call.
    TJclSimpleXMLElem* Elem() const
    {
        TObject* o = Anchor->object.load();
        if (!o) throw EScriptError(QStringLiteral("Элемент XML уже удален"));
        return static_cast<TJclSimpleXMLElem*>(o);
    }
    std::shared_ptr<TObjectAnchor> Anchor;
};

// The child list and the attribute list of an element, and one attribute.
class TElemView : public TAnchoredView {
public:
    // One class serves two lists. props says whether the view stands for the attributes or the
    // children, and with that it also decides the class name reported to the script.
    TElemView(TJclSimpleXMLElem* e, bool props) : TAnchoredView(e), Props(props) {}
    QString ClassName() const override { return Props ? QStringLiteral("TJclSimpleXMLProps") : QStringLiteral("TJclSimpleXMLElems"); }
    bool Props;
};

class TPropView : public TAnchoredView {
public:
    // Remembers the attribute by name, because its position changes when others are inserted,
    // deleted or sorted.
    TPropView(TJclSimpleXMLElem* e, QString name) : TAnchoredView(e), Name(std::move(name)) {}
    QString ClassName() const override { return QStringLiteral("TJclSimpleXMLProp"); }
    // Searches the current position anew on each call and raises an error when no attribute has
    // the name any more. The result holds only until the list is changed.
    qsizetype Index() const
    {
        const auto& l = Elem()->Properties;
        for (qsizetype i = 0; i < l.size(); ++i)
            if (l[i].first == Name) return i;
        throw EScriptError(QStringLiteral("Атрибут XML %1 уже удален").arg(Name));
    }
    QString Name;
};

// The children of one name of an element.
class TNamedView : public TAnchoredView {
public:
    // Keeps the name and no list of elements, so children added, removed or renamed later are seen
    // at the next call.
    TNamedView(TJclSimpleXMLElem* e, QString name) : TAnchoredView(e), Name(std::move(name)) {}
    QString ClassName() const override { return QStringLiteral("TJclSimpleXMLNamedElems"); }
    // The positions in the element of the children of the name.
    QList<int> Positions() const
    {
        // Collects the positions in ascending order, which NamedMethod needs for deleting
        // backwards and for finding the first one. For children a, b, a and the name "a" the
        // result is 0, 2. They are stale after an insertion or deletion.
        QList<int> out;
        TJclSimpleXMLElem* e = Elem();
        for (int i = 0; i < e->ItemCount(); ++i)
            if (e->Item(i)->Name == Name) out << i;
        return out;
    }
    QString Name;
};

// The views handed out to one script, made once per element (or attribute)
// and freed with the script's registrations.
struct TViews {
    // The lookups are by address, so a script that asks twice for the same list gets the same
    // object and can compare the two. The maps own the views; scripts receive plain pointers.
    std::map<TObject*, std::unique_ptr<TElemView>> items, props;
    std::map<std::pair<TObject*, QString>, std::unique_ptr<TPropView>> prop;
    std::map<TObject*, std::unique_ptr<TPrologView>> prologs;
    std::map<std::pair<TObject*, QString>, std::unique_ptr<TNamedView>> named;
    TObject* Named(TJclSimpleXMLElem* e, const QString& name)
    {
        // The address alone isn't enough: a new element may be placed where a freed one was. The
        // old view still holds the old anchor, so the comparison notices this and replaces the
        // view. The other lookups below work in the same way.
        auto& v = named[std::make_pair(static_cast<TObject*>(e), name)];
        if (!v || v->Anchor != e->Anchor()) v = std::make_unique<TNamedView>(e, name);
        return v.get();
    }
    TObject* Prolog(TScriptSimpleXML* d)
    {
        auto& v = prologs[d];
        if (!v || v->Anchor != d->Anchor()) v = std::make_unique<TPrologView>(d);
        return v.get();
    }
    TObject* Items(TJclSimpleXMLElem* e)
    {
        auto& v = items[e];
        if (!v || v->Anchor != e->Anchor()) v = std::make_unique<TElemView>(e, false);
        return v.get();
    }
    TObject* Props(TJclSimpleXMLElem* e)
    {
        auto& v = props[e];
        if (!v || v->Anchor != e->Anchor()) v = std::make_unique<TElemView>(e, true);
        return v.get();
    }
    TObject* Prop(TJclSimpleXMLElem* e, const QString& name)
    {
        // The key is element and name, so each attribute gets its own view. The view is made
        // without a check that the attribute exists; PropsMethod looks for it or adds it before it
        // calls this.
        auto& v = prop[std::make_pair(static_cast<TObject*>(e), name)];
        if (!v || v->Anchor != e->Anchor()) v = std::make_unique<TPropView>(e, name);
        return v.get();
    }
};

bool TextToBool(const QString& text, bool def)
{
    // The words are tried first, then a number: "TRUE" and "2.5" give true, "0" gives false. Empty
    // text and other words give the default.
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const double d = t.toDouble(&ok);
    return ok ? d != 0 : def;
}

int64_t TextToInt(const QString& text, int64_t def)
{
    bool ok = false;
    // The whole trimmed text must be a whole number in range. " 12 " gives 12, while "12.5", "12a"
    // and an empty text give the default.
    const qlonglong v = text.trimmed().toLongLong(&ok);
    return ok ? v : def;
}

double TextToFloat(const QString& text, double def)
{
    bool ok = false;
    // QString's conversion expects a point as the decimal separator whatever the system's locale,
    // so "1.5" is read and "1,5" gives the default.
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : def;
}

// The spelling used wherever a Boolean is stored as text; TextToBool reads it back without regard
// to case.
QString BoolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// The typed value readers shared by elements and attributes.
Variant TypedValue(const QString& n, const QString& text, const Variant& def)
{
    // Converts stored text for a typed property or method. An empty def means that the caller gave
    // none, and then -1 stands for an unreadable integer and true for an unreadable Boolean, as in
    // the script declarations. With text "abc", IntValue gives -1 without a default and 5 with the
    // default 5.
    if (n == QLatin1String("INTVALUE")) return Variant::FromInt64(TextToInt(text, def.IsEmpty() ? -1 : AsInt64(def)));
    if (n == QLatin1String("FLOATVALUE")) return TextToFloat(text, AsFloat(def));
    if (n == QLatin1String("BOOLVALUE")) return TextToBool(text, def.IsEmpty() ? true : AsBoolean(def));
    return text;
}

// The first parameter as a name; empty when it is an element, a stream or an array.
QString NameArg(H& h)
{
    // ElemsMethod and PropsMethod call this before they know which member is meant, so it has to
    // cope with calls that have no parameters, such as Clear, and with ones whose first parameter
    // is no text.
    if (h.Count() == 0) return QString();
    const Variant& v = h.GetVParam(0);
    return v.IsArray() || v.ToObject() ? QString() : v.ToString();
}

// The kind of node an "Add…" member of a child list makes; null for the others.
const TXmlNodeKind* NodeKindOf(const QString& n)
{
    // The pointers lead to static constants, so they stay valid after the return, and null is free
    // to mean that the member adds no special node. That lets the callers test and use the result
    // in one condition.
    static const TXmlNodeKind comment = TXmlNodeKind::Comment, cdata = TXmlNodeKind::CData, text = TXmlNodeKind::Text;
    if (n == QLatin1String("ADDCOMMENT")) return &comment;
    if (n == QLatin1String("ADDCDATA")) return &cdata;
    if (n == QLatin1String("ADDTEXT")) return &text;
    return nullptr;
}

int IndexArg(H& h, int i, int count)
{
    // Indexes count from 0, so for three items 0 to 2 pass. The check is made before the list is
    // touched, and with count 0 each index is refused.
    const int idx = AsInteger(h.GetVParam(i));
    if (idx < 0 || idx >= count) throw EScriptError(QStringLiteral("Индекс вне допустимого диапазона: %1").arg(idx));
    return idx;
}

class TCallMethodXML : public TfsRTTIModule {
public:
    explicit TCallMethodXML(TfsScript* s) : TfsRTTIModule(s)
    {
        // The view cache belongs to the callbacks registered below: each copy of them holds a
        // share, so the views live as long as one of the callbacks does.
        auto views = std::make_shared<TViews>();
        // All classes share these three callbacks, which is why the functions behind them have to
        // find out the object's type themselves. The setter needs no cache, since it returns no
        // object.
        TfsCallMethod m = [views](TObject* inst, CV* cls, const QString& n, H& h) { return Methods(*views, inst, cls, n, h); };
        TfsGetValue g = [views](TObject* inst, CV*, const QString& n) { return Get(*views, inst, n); };
        TfsSetValue st = [](TObject* inst, CV*, const QString& n, const Variant& v) { Set(inst, n, v); };

        // The two enums are added only if the script doesn't know them yet, so that another module
        // may have declared them before. The order of the seek origins matters too, as the Seek
        // code compares their positions.
        if (!s->HasType(QStringLiteral("TJclStringEncoding"))) s->AddEnum(QStringLiteral("TJclStringEncoding"), QStringLiteral("seAnsi, seUTF8, seUTF16, seAuto"));
        if (!s->HasType(QStringLiteral("TSeekOrigin"))) s->AddEnum(QStringLiteral("TSeekOrigin"), QStringLiteral("soBeginning, soCurrent, soEnd"));
        // The position of a name is its bit in the sxo constants: sxoAutoIndent is second and has
        // the value 2, sxoCaseSensitive is tenth and has the value 512.
        s->AddEnumSet(QStringLiteral("TJclSimpleXMLOptions"),
                      QStringLiteral("sxoAutoCreate, sxoAutoIndent, sxoAutoEncodeValue,sxoAutoEncodeEntity, sxoDoNotSaveProlog, "
                                     "sxoTrimPrecedingTextWhitespace,sxoTrimFollowingTextWhitespace, sxoKeepWhitespace, sxoDoNotSaveBOM, sxoCaseSensitive"));

        CV* ss = s->AddClass(QStringLiteral("TJclStringStream"), QStringLiteral("TObject"));
        ss->AddConstructor(QStringLiteral("constructor Create(AStream: TStream; AOwnsStream: Boolean = False)"), m);
        for (const char* d : {"procedure Flush", "function ReadString(var Buffer: string; Start, Count: Longint): Longint",
                              "function Seek(const Offset: Int64; Origin: TSeekOrigin): Int64", "function WriteString(const Buffer: string; Start, Count: Longint): Longint",
                              "function PeekChar(out Buffer: Char): Boolean", "function ReadChar(out Buffer: Char): Boolean", "function WriteChar(Value: Char): Boolean",
                              "function SkipBOM: LongInt", "function WriteBOM: Longint"})
            ss->AddMethod(QString::fromLatin1(d), m);
        ss->AddProperty(QStringLiteral("BufferSize"), QStringLiteral("Longint"), g, st);
        ss->AddProperty(QStringLiteral("PeekPosition"), QStringLiteral("Int64"), g);
        ss->AddProperty(QStringLiteral("Position"), QStringLiteral("Int64"), g);
        ss->AddProperty(QStringLiteral("Stream"), QStringLiteral("TStream"), g);
        ss->AddProperty(QStringLiteral("OwnStream"), QStringLiteral("boolean"), g, st);

        // Name and the typed values are declared once in base classes, and elements and attributes
        // both inherit them. Get and Set therefore have a branch for these names under each of the
        // two types.
        CV* item = s->AddClass(QStringLiteral("TJclSimpleItem"), QStringLiteral("TObject"));
        item->AddProperty(QStringLiteral("Name"), QStringLiteral("string"), g, st);
        CV* data = s->AddClass(QStringLiteral("TJclSimpleData"), QStringLiteral("TJclSimpleItem"));
        // Four properties over one stored text. The typed ones convert it on reading with
        // TypedValue and on writing with ValueText.
        for (const char* p : {"Value:string", "IntValue:int64", "BoolValue:boolean", "FloatValue:Extended"}) {
            const QStringList np = QString::fromLatin1(p).split(u':');
            data->AddProperty(np[0], np[1], g, st);
        }
        s->AddClass(QStringLiteral("TJclSimpleXMLData"), QStringLiteral("TJclSimpleData"));

        CV* elem = s->AddClass(QStringLiteral("TJclSimpleXMLElem"), QStringLiteral("TJclSimpleXMLData"));
        for (const char* d : {"procedure Clear", "function SaveToString: string", "function GetChildIndex(const AChild: TJclSimpleXMLElem): Integer",
                              "procedure Assign(Value: TJclSimpleXMLElem)", "procedure LoadFromString(const Value: string)",
                              "procedure GetBinaryValue(Stream: TStream; BufferSize: Integer = 0)",
                              "function GetNamedIndex(const AChild: TJclSimpleXMLElem): Integer"})
            elem->AddMethod(QString::fromLatin1(d), m);
        elem->AddProperty(QStringLiteral("Items"), QStringLiteral("TJclSimpleXMLElems"), g);
        elem->AddProperty(QStringLiteral("Properties"), QStringLiteral("TJclSimpleXMLProps"), g);
        elem->AddProperty(QStringLiteral("Parent"), QStringLiteral("TJclSimpleXMLElem"), g);
        // The kinds of element below add no members of their own. They are declared so that
        // scripts can name them as types.
        s->AddClass(QStringLiteral("TJclSimpleXMLElemClassic"), QStringLiteral("TJclSimpleXMLElem"));
        for (const char* k : {"TJclSimpleXMLElemComment", "TJclSimpleXMLElemCData", "TJclSimpleXMLElemText", "TJclSimpleXMLElemDocType",
                              "TJclSimpleXMLElemProcessingInstruction"})
            s->AddClass(QString::fromLatin1(k), QStringLiteral("TJclSimpleXMLElem"));
        s->AddClass(QStringLiteral("TJclSimpleXMLElemSheet"), QStringLiteral("TJclSimpleXMLElemProcessingInstruction"));
        s->AddClass(QStringLiteral("TJclSimpleXMLElemMSOApplication"), QStringLiteral("TJclSimpleXMLElemProcessingInstruction"));

        // The suffixes such as _Str, _Int and _XML belong to the member names, so each variant has
        // its own branch in ElemsMethod. A declaration without a branch there ends in the "method
        // not found" error.
        CV* elems = s->AddClass(QStringLiteral("TJclSimpleXMLElems"), QStringLiteral("TObject"));
        for (const char* d : {"function Add(const Name: string): TJclSimpleXMLElemClassic",
                              "function Add_Str(const Name, Value: string): TJclSimpleXMLElemClassic",
                              "function Add_Int(const Name: string; const Value: Int64): TJclSimpleXMLElemClassic",
                              "function Add_Bool(const Name: string; const Value: Boolean): TJclSimpleXMLElemClassic",
                              "function AddFirst(const Name: string): TJclSimpleXMLElemClassic",
                              "function AddComment(const Name: string; const Value: string): TJclSimpleXMLElemComment",
                              "function AddCData(const Name: string; const Value: string): TJclSimpleXMLElemCData",
                              "function AddText(const Name: string; const Value: string): TJclSimpleXMLElemText",
                              "function Insert(const Name: string; Index: Integer): TJclSimpleXMLElemClassic", "procedure Clear",
                              "procedure Delete(const Index: Integer)", "procedure Delete_name(const Name: string)",
                              "function Remove(Value: TJclSimpleXMLElem): Integer", "procedure Move(const CurIndex, NewIndex: Integer)",
                              "function IndexOf(const Name: string): Integer", "function IndexOf_XML(const Value: TJclSimpleXMLElem): Integer",
                              "function Value(const Name: string; const Default: string = ''): string",
                              "function IntValue(const Name: string; const Default: Int64 = -1): Int64",
                              "function FloatValue(const Name: string; const Default: Extended = 0): Extended",
                              "function BoolValue(const Name: string; Default: Boolean = True): Boolean",
                              "function Add_Stream(const Name: string; Value: TStream; BufferSize: Integer = 0): TJclSimpleXMLElemClassic",
                              "function Add_XML(Value: TJclSimpleXMLElem): TJclSimpleXMLElem", "function AddFirst_XML(Value: TJclSimpleXMLElem): TJclSimpleXMLElem",
                              "function Insert_XML(Value: TJclSimpleXMLElem; Index: Integer): TJclSimpleXMLElem",
                              "procedure BinaryValue(const Name: string; Stream: TStream)", "procedure Sort"})
            elems->AddMethod(QString::fromLatin1(d), m);
        elems->AddProperty(QStringLiteral("Count"), QStringLiteral("integer"), g);
        elems->AddProperty(QStringLiteral("Parent"), QStringLiteral("TJclSimpleXMLElem"), g);
        // Indexed properties are routed through the method callback and arrive with ".GET" added,
        // as ITEM.GET, ITEMNAMED.GET and NAMEDELEMS.GET, not through the property getter.
        elems->AddDefaultProperty(QStringLiteral("Item"), QStringLiteral("Integer"), QStringLiteral("TJclSimpleXMLElem"), m, true);
        elems->AddIndexProperty(QStringLiteral("ItemNamed"), QStringLiteral("string"), QStringLiteral("TJclSimpleXMLElem"), m, true);
        elems->AddIndexProperty(QStringLiteral("NamedElems"), QStringLiteral("string"), QStringLiteral("TJclSimpleXMLNamedElems"), m, true);

        // The same operations as on a child list, limited to one name. The name comes from the
        // view, so these declarations have no Name parameter and the values start at parameter 0.
        CV* named = s->AddClass(QStringLiteral("TJclSimpleXMLNamedElems"), QStringLiteral("TJclSimpleItem"));
        for (const char* d : {"function Add: TJclSimpleXMLElemClassic", "function Add_str(const Value: string): TJclSimpleXMLElemClassic",
                              "function Add_int(const Value: Int64): TJclSimpleXMLElemClassic", "function Add_bool(const Value: Boolean): TJclSimpleXMLElemClassic",
                              "function Add_stream(Value: TStream): TJclSimpleXMLElemClassic", "function AddFirst: TJclSimpleXMLElemClassic",
                              "function AddComment(const Value: string): TJclSimpleXMLElemComment",
                              "function AddCData(const Value: string): TJclSimpleXMLElemCData",
                              "function AddText(const Value: string): TJclSimpleXMLElemText", "procedure Clear; virtual",
                              "procedure Delete(const Index: Integer)", "procedure Move(const CurIndex, NewIndex: Integer)", "function IndexOf(const Value: string): Integer",
                              "function IndexOf_XML(const Value: TJclSimpleXMLElem): Integer"})
            named->AddMethod(QString::fromLatin1(d), m);
        named->AddProperty(QStringLiteral("Elems"), QStringLiteral("TJclSimpleXMLElems"), g);
        named->AddProperty(QStringLiteral("Count"), QStringLiteral("integer"), g);
        named->AddDefaultProperty(QStringLiteral("Item"), QStringLiteral("Integer"), QStringLiteral("TJclSimpleXMLElem"), m, true);

        CV* prop = s->AddClass(QStringLiteral("TJclSimpleXMLProp"), QStringLiteral("TJclSimpleXMLData"));
        prop->AddProperty(QStringLiteral("Parent"), QStringLiteral("TJclSimpleXMLElem"), g);
        // The attribute list repeats member names of the child list, such as Add and Delete. They
        // are kept apart by the flag in the view, which sends them to PropsMethod or ElemsMethod.
        CV* props = s->AddClass(QStringLiteral("TJclSimpleXMLProps"), QStringLiteral("TObject"));
        for (const char* d : {"function Add(const Name, Value: string): TJclSimpleXMLProp",
                              "function Add_int(const Name: string; const Value: Int64): TJclSimpleXMLProp",
                              "function Add_bool(const Name: string; const Value: Boolean): TJclSimpleXMLProp",
                              "function Insert(const Index: Integer; const Name, Value: string): TJclSimpleXMLProp",
                              "function Insert_int(const Index: Integer; const Name: string; const Value: Int64): TJclSimpleXMLProp",
                              "function Insert_bool(const Index: Integer; const Name: string; const Value: Boolean): TJclSimpleXMLProp",
                              "procedure SortProperties(const Order: array of string)", "procedure Clear",
                              "procedure Delete(const Index: Integer)", "procedure Delete_name(const Name: string)",
                              "function Value(const Name: string; const Default: string = ''): string",
                              "function IntValue(const Name: string; const Default: Int64 = -1): Int64",
                              "function BoolValue(const Name: string; Default: Boolean = True): Boolean",
                              "function FloatValue(const Name: string; const Default: Extended = 0): Extended"})
            props->AddMethod(QString::fromLatin1(d), m);
        props->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"), g);
        props->AddProperty(QStringLiteral("Parent"), QStringLiteral("TJclSimpleXMLElem"), g);
        props->AddDefaultProperty(QStringLiteral("Item"), QStringLiteral("Integer"), QStringLiteral("TJclSimpleXMLProp"), m, true);
        props->AddIndexProperty(QStringLiteral("ItemNamed"), QStringLiteral("string"), QStringLiteral("TJclSimpleXMLProp"), m, true);

        // Adding nodes and Clear go to the document itself, as the view has no list of its own.
        // Version gets no setter here, while Encoding and Standalone can be changed.
        CV* prolog = s->AddClass(QStringLiteral("TJclSimpleXMLElemsProlog"), QStringLiteral("TObject"));
        for (const char* d : {"function AddComment(const AValue: string): TJclSimpleXMLElemComment",
                              "function AddDocType(const AValue: string): TJclSimpleXMLElemDocType", "procedure Clear",
                              "function AddStyleSheet(const AType, AHRef: string): TJclSimpleXMLElemSheet",
                              "function AddMSOApplication(const AProgId : string): TJclSimpleXMLElemMSOApplication"})
            prolog->AddMethod(QString::fromLatin1(d), m);
        prolog->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"), g);
        prolog->AddProperty(QStringLiteral("Encoding"), QStringLiteral("string"), g, st);
        prolog->AddProperty(QStringLiteral("Standalone"), QStringLiteral("Boolean"), g, st);
        prolog->AddProperty(QStringLiteral("Version"), QStringLiteral("string"), g);
        prolog->AddProperty(QStringLiteral("SimpleXML"), QStringLiteral("TJclSimpleXML"), g);

        // The only class here, besides the string stream, with a constructor. The other objects
        // come from a document or a view.
        CV* doc = s->AddClass(QStringLiteral("TJclSimpleXML"), QStringLiteral("TObject"));
        doc->AddConstructor(QStringLiteral("constructor Create"), m);
        for (const char* d : {"procedure LoadFromString(const Value: string)",
                              "procedure LoadFromFile(const FileName: string; Encoding: TJclStringEncoding = seAuto; CodePage: Word = 0)",
                              "procedure SaveToFile(const FileName: string; Encoding: TJclStringEncoding = seAuto; CodePage: Word = 0)",
                              "procedure LoadFromStream(Stream: TStream; Encoding: TJclStringEncoding = seAuto; CodePage: Word = 0)",
                              "procedure SaveToStream(Stream: TStream; Encoding: TJclStringEncoding = seAuto; CodePage: Word = 0)",
                              "procedure LoadFromStringStream(StringStream: TJclStringStream)", "procedure SaveToStringStream(StringStream: TJclStringStream)",
                              "function SaveToString: string", "function SaveToStringEncoding(Encoding: TJclStringEncoding; CodePage: Word = 0): string"})
            doc->AddMethod(QString::fromLatin1(d), m);
        doc->AddProperty(QStringLiteral("Root"), QStringLiteral("TJclSimpleXMLElemClassic"), g);
        doc->AddProperty(QStringLiteral("XMLData"), QStringLiteral("string"), g, st);
        doc->AddProperty(QStringLiteral("IndentString"), QStringLiteral("string"), g, st);
        doc->AddProperty(QStringLiteral("AutoIndent"), QStringLiteral("boolean"), g, st);
        doc->AddProperty(QStringLiteral("BaseIndentString"), QStringLiteral("string"), g, st);
        doc->AddProperty(QStringLiteral("Options"), QStringLiteral("TJclSimpleXMLOptions"), g, st);
        doc->AddProperty(QStringLiteral("CodePage"), QStringLiteral("Word"), g);
        doc->AddProperty(QStringLiteral("Prolog"), QStringLiteral("TJclSimpleXMLElemsProlog"), g);

        // The category under which the free functions are registered. They belong to no class, so
        // their calls reach Methods with a null class.
        const QString cat = QStringLiteral("XML(Kelmor)");
        s->AddMethod(QStringLiteral("function FindFirstElem(ParentElem :tjclSimpleXMLElem; Name :string) :tjclSimpleXMLElem"), m, cat,
                     QStringLiteral("jclSimpleXML: найти первый элемент с указанным именем"));
        s->AddMethod(QStringLiteral("function FindNextElem(LastElem :TjclSimpleXMLElem) :tjclSimpleXMLElem"), m, cat,
                     QStringLiteral("jclSimpleXML: найти следующий одноименный с LastElem элемент)"));
        s->AddMethod(QStringLiteral("function FindFirstElemByPath(ParentElem :TjclSimpleXMLElem; FullPath :string; Separators :string = ';') :TjclSimpleXMLElem"),
                     m, cat,
                     QStringLiteral("jclSimpleXML: найти элемент, с именем, указанным в FullPath ( с указанием всего дерева через точку с запятой)"));
        s->AddMethod(QStringLiteral("function ValidateXMLFileWithXSD(const XMLFileName, XSDFileName: string): string"), m, cat,
                     QStringLiteral("Проверить на валидность файл xml схемой XSD"));
    }

    // A missing or empty argument means seAuto, which lets the prolog or a byte-order mark decide.
    static int EncodingArg(H& h, int i) { return i < h.Count() && !h.GetVParam(i).IsEmpty() ? AsInteger(h.GetVParam(i)) : int(seAuto); }

    static Variant StringStreamMethod(TJclStringStream* t, const QString& n, H& h, CV* cls)
    {
        // The device is fetched before the name is looked at, so each method, even Flush, raises
        // an error when the stream is gone.
        QIODevice* dv = t->Device();
        // Writes go directly to the device, so this class has no buffer to empty.
        if (n == QLatin1String("FLUSH")) return Variant();
        if (n == QLatin1String("SEEK")) {
            const qint64 off = AsInt64(h.GetVParam(0));
            const int origin = AsInteger(h.GetVParam(1));
            // Scripts give offsets in characters, while the device counts bytes. Origin 1 is the
            // current position, 2 the end, and other values mean the start.
            const qint64 base = origin == 1 ? dv->pos() : origin == 2 ? dv->size() : 0;
            // Stops at 0 and clears the lowest bit, so that the position stays on a character
            // boundary. From byte 6, an offset of -2 characters gives 6 - 4 = 2, and the result is
            // character 1.
            dv->seek(std::max<qint64>(0, base + off * 2) & ~qint64(1));
            return Variant::FromInt64(dv->pos() / 2);
        }
        if (n == QLatin1String("READSTRING")) {
            // Count characters into Buffer from its character Start (counted from 1).
            const QString got = t->ReadChars(std::max(0, AsInteger(h.GetVParam(2))));
            QString buf = h.ParamStr(0);
            const int start = std::max(1, AsInteger(h.GetVParam(1)));
            // The buffer is lengthened with spaces only when the text read doesn't fit. For "abc",
            // Start 3 and "XY" read, 2 + 2 = 4 characters are needed, and the result is "abXY";
            // what lies before Start is kept.
            if (buf.size() < start - 1 + got.size()) buf.resize(start - 1 + got.size(), u' ');
            buf.replace(start - 1, got.size(), got);
            // Buffer is a var parameter, so the changed copy has to be handed back; the function
            // result is the number of characters read, which may be less than Count.
            h.SetVParam(0, buf);
            return int(got.size());
        }
        if (n == QLatin1String("WRITESTRING")) {
            const QString buf = h.ParamStr(0);
            // Start counts from 1 and lower values are raised to 1. A Count beyond the end of the
            // text writes what is there, and a negative one writes nothing.
            const int start = std::max(1, AsInteger(h.GetVParam(1)));
            return int(t->WriteChars(buf.mid(start - 1, std::max(0, AsInteger(h.GetVParam(2))))));
        }
        if (n == QLatin1String("PEEKCHAR") || n == QLatin1String("READCHAR")) {
            // Both methods read one character. PeekChar then goes back to the old byte position
            // and notes where the read had ended, so the next read returns the same character.
            const qint64 pos = dv->pos();
            const QString c = t->ReadChars(1);
            if (n == QLatin1String("PEEKCHAR")) {
                t->PeekPosition = dv->pos() / 2;
                dv->seek(pos);
            }
            // At the end of the stream the character is empty and the result is false, so the
            // result has to be tested before the character is used.
            h.SetVParam(0, c);
            return !c.isEmpty();
        }
        if (n == QLatin1String("WRITECHAR")) return t->WriteChars(h.ParamStr(0).left(1)) == 1;
        if (n == QLatin1String("SKIPBOM")) {
            const qint64 pos = dv->pos();
            // Peeking leaves the position alone, so a stream without the mark isn't moved. The
            // mark is looked for at the current position, and the result is in bytes, 2 or 0,
            // unlike the character counts of the other methods.
            if (dv->peek(2) == QByteArray("\xFF\xFE")) {
                dv->seek(pos + 2);
                return 2;
            }
            return 0;
        }
        if (n == QLatin1String("WRITEBOM")) return dv->write("\xFF\xFE", 2) == 2 ? 2 : 0;
        RaiseMethodNotFound(kXmlModule, cls ? cls->Name() : QString(), n);
    }

    static Variant Methods(TViews& v, TObject* inst, CV* cls, const QString& n, H& h)
    {
        // Gives null for nil and for an object that is no element, so each use below has to cope
        // with null or pass it on.
        auto elemArg = [&](int i) { return dynamic_cast<TJclSimpleXMLElem*>(h.ParamObject(i)); };
        // No class means one of the free functions. Each name either returns or raises an error,
        // so the code after this block can rely on having a class.
        if (!cls) {
            if (n == QLatin1String("FINDFIRSTELEM")) return Variant::FromObject(FindFirstElem(elemArg(0), h.ParamStr(1)));
            if (n == QLatin1String("FINDNEXTELEM")) return Variant::FromObject(FindNextElem(elemArg(0)));
            if (n == QLatin1String("FINDFIRSTELEMBYPATH"))
                return Variant::FromObject(FindFirstElemByPath(elemArg(0), h.ParamStr(1), h.Count() > 2 ? h.ParamStr(2) : QStringLiteral(";")));
            if (n == QLatin1String("VALIDATEXMLFILEWITHXSD")) return ValidateXMLFileWithXSD(h.ParamStr(0), h.ParamStr(1));
            RaiseMethodNotFound(kXmlModule, QString(), n);
        }
        // Create is handled before the object is examined, as there is none yet. The class name
        // decides whether a string stream or a document is made.
        if (n == QLatin1String("CREATE")) {
            if (cls && cls->Name() == QLatin1String("TJclStringStream")) {
                TObject* stream = h.ParamObject(0);
                // Called only for its check. It raises an error for nil and for an object without
                // a stream, before the constructor takes the stream's anchor.
                StreamOf(stream, 0);
                return Variant::FromObject(new TJclStringStream(stream, h.Count() > 1 && AsBoolean(h.GetVParam(1))));
            }
            return Variant::FromObject(new TScriptSimpleXML);
        }
        // From here on the type of the object picks the branch and only then the name the method,
        // since names such as Clear and LoadFromString exist for several types.
        if (auto* t = dynamic_cast<TJclStringStream*>(inst)) return StringStreamMethod(t, n, h, cls);
        if (auto* d = dynamic_cast<TScriptSimpleXML*>(inst)) {
            // Checks the parameter only when it is called, so that the methods without a string
            // stream aren't affected.
            auto stringStream = [&]() {
                auto* t = dynamic_cast<TJclStringStream*>(h.ParamObject(0));
                if (!t) throw EScriptError(QStringLiteral("Параметр 1 должен быть потоком строк (TJclStringStream)"));
                return t;
            };
            if (n == QLatin1String("LOADFROMSTRING")) {
                // The parameter is text already, so there is nothing to decode. The prolog is read
                // after the parsing, so a text that is refused leaves the settings alone.
                d->LoadFromString(h.ParamStr(0));
                ReadProlog(d, h.ParamStr(0));
            } else if (n == QLatin1String("LOADFROMFILE")) {
                QFile f(h.ParamStr(0));
                if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не удалось открыть файл %1: %2").arg(h.ParamStr(0), f.errorString()));
                // The file name goes along as the source of the text; the stream variant below has
                // none and passes an empty string.
                LoadDocument(d, f.readAll(), EncodingArg(h, 1), h.ParamStr(0));
            } else if (n == QLatin1String("LOADFROMSTREAM")) {
                // Reads from the stream's current position, so a script that has just filled the
                // stream must go back to its start first.
                QIODevice* dv = StreamOf(h.ParamObject(0), 0);
                LoadDocument(d, dv->readAll(), EncodingArg(h, 1), QString());
            } else if (n == QLatin1String("SAVETOFILE")) {
                // QSaveFile writes to a temporary file and puts it in place at commit. If
                // encoding, writing or commit fails, an existing file keeps its old content.
                QSaveFile f(h.ParamStr(0));
                if (!f.open(QIODevice::WriteOnly) || f.write(DocumentBytes(d, EncodingArg(h, 1))) < 0 || !f.commit())
                    throw EFCreateError(QStringLiteral("Не удалось записать файл %1: %2").arg(h.ParamStr(0), f.errorString()));
            } else if (n == QLatin1String("SAVETOSTREAM")) {
                // The bytes are built before the stream is touched, so a failure while building
                // them leaves the stream as it was. A short write is reported as an error.
                const QByteArray b = DocumentBytes(d, EncodingArg(h, 1));
                if (StreamOf(h.ParamObject(0), 0)->write(b) != b.size()) throw EInOutError(QStringLiteral("Ошибка записи в поток"));
            } else if (n == QLatin1String("LOADFROMSTRINGSTREAM")) {
                // Takes the whole string stream from its start, whatever its position. Saving to a
                // string stream, in contrast, writes the text at the current position and adds no
                // byte-order mark.
                const QString text = stringStream()->ReadAll();
                d->LoadFromString(text);
                ReadProlog(d, text);
            } else if (n == QLatin1String("SAVETOSTRINGSTREAM")) stringStream()->WriteChars(DocumentText(d, d->Encoding));
            else if (n == QLatin1String("SAVETOSTRING")) return DocumentText(d, d->Encoding);
            else if (n == QLatin1String("SAVETOSTRINGENCODING")) return DocumentText(d, EncodingName(d, EncodingOf(d, EncodingArg(h, 0))));
            else RaiseMethodNotFound(kXmlModule, cls->Name(), n);
            return Variant();
        }
        if (auto* e = dynamic_cast<TJclSimpleXMLElem*>(inst)) {
            if (n == QLatin1String("CLEAR")) {
                // Empties children, attributes and value but keeps the name and the element's
                // place in its parent.
                e->ClearItems();
                e->Properties.clear();
                e->Value.clear();
            } else if (n == QLatin1String("SAVETOSTRING")) return e->SaveToString();
            else if (n == QLatin1String("GETCHILDINDEX")) return e->IndexOfItem(elemArg(0));
            else if (n == QLatin1String("ASSIGN")) {
                // Nil or an object that is no element is passed over, and the element stays
                // unchanged.
                if (TJclSimpleXMLElem* src = elemArg(0)) e->Assign(*src);
            } else if (n == QLatin1String("LOADFROMSTRING")) {
                // The text is parsed in a document of its own and the root is then copied. A text
                // that the parser refuses thus leaves the element untouched, and nothing refers to
                // the temporary tree when it goes.
                TJclSimpleXML tmp;
                tmp.LoadFromString(h.ParamStr(0));
                e->Assign(*tmp.Root());
            } else if (n == QLatin1String("GETBINARYVALUE")) {
                // Reverses the storage form of Add_Stream: the value "4142" gives the two bytes 41
                // and 42.
                const QByteArray b = QByteArray::fromHex(e->Value.toLatin1());
                if (StreamOf(h.ParamObject(0), 0)->write(b) != b.size()) throw EInOutError(QStringLiteral("Ошибка записи в поток"));
            } else if (n == QLatin1String("GETNAMEDINDEX")) {
                // The position of AChild among the children of its name.
                TJclSimpleXMLElem* c = elemArg(0);
                // Counts the children of the same name that come before AChild. Among a, b, a, a
                // the last one is at position 3 and gets 2. Nil and an element that is no child of
                // this one give -1.
                int k = 0;
                for (int i = 0; c && i < e->ItemCount(); ++i) {
                    if (e->Item(i) == c) return k;
                    if (e->Item(i)->Name == c->Name) ++k;
                }
                return -1;
            }
            else RaiseMethodNotFound(kXmlModule, cls->Name(), n);
            return Variant();
        }
        if (auto* pr = dynamic_cast<TPrologView*>(inst)) {
            // Raises an error if the document is gone, before one of the prolog methods can touch
            // it.
            TScriptSimpleXML* d = pr->Doc();
            // Escapes a value for use in double quotes. The ampersand must be replaced first, or
            // the one in &quot; would be escaped again; a&"b becomes a&amp;&quot;b.
            auto attr = [](const QString& value) { return QString(value).replace(u'&', QLatin1String("&amp;")).replace(u'"', QLatin1String("&quot;")); };
            if (n == QLatin1String("ADDCOMMENT")) return Variant::FromObject(d->AddPrologNode(TXmlNodeKind::Comment, h.ParamStr(0)));
            if (n == QLatin1String("ADDDOCTYPE")) {
                // The document type's text is written as given; one declaring
                // entities would be refused when the document is read back.
                if (h.ParamStr(0).contains(QLatin1String("<!ENTITY")))
                    throw EXmlError(QStringLiteral("Объявления сущностей в описании типа документа (DTD) не поддерживаются"));
                return Variant::FromObject(d->AddPrologNode(TXmlNodeKind::DocType, h.ParamStr(0)));
            }
            // Both instructions are built as finished attribute text, so their arguments go
            // through the escaping above. The last argument is the instruction's name.
            if (n == QLatin1String("ADDSTYLESHEET"))
                return Variant::FromObject(d->AddPrologNode(
                    TXmlNodeKind::StyleSheet, QStringLiteral("type=\"%1\" href=\"%2\"").arg(attr(h.ParamStr(0)), attr(h.ParamStr(1))),
                    QStringLiteral("xml-stylesheet")));
            if (n == QLatin1String("ADDMSOAPPLICATION"))
                return Variant::FromObject(d->AddPrologNode(TXmlNodeKind::MSOApplication,
                                                            QStringLiteral("progid=\"%1\"").arg(attr(h.ParamStr(0))),
                                                            QStringLiteral("mso-application")));
            if (n == QLatin1String("CLEAR")) {
                d->ClearProlog();
                return Variant();
            }
            RaiseMethodNotFound(kXmlModule, cls->Name(), n);
        }
        // The named view is tested apart from TElemView, as both derive from the anchored view
        // only. Their methods share names but number their parameters differently.
        if (auto* nv = dynamic_cast<TNamedView*>(inst)) return NamedMethod(nv, n, h, cls);
        if (auto* view = dynamic_cast<TElemView*>(inst)) {
            TJclSimpleXMLElem* e = view->Elem();
            if (!view->Props) {
                // Handled here and not in ElemsMethod, because a named list is a cached view and
                // ElemsMethod isn't given the cache.
                if (n == QLatin1String("NAMEDELEMS.GET")) return Variant::FromObject(v.Named(e, h.ParamStr(0)));
                return ElemsMethod(e, n, h, cls);
            }
            return PropsMethod(v, e, n, h, cls);
        }
        RaiseMethodNotFound(kXmlModule, cls->Name(), n);
    }

    static Variant NamedMethod(TNamedView* nv, const QString& n, H& h, CV* cls)
    {
        TJclSimpleXMLElem* e = nv->Elem();
        // The positions are taken once at the start. Each branch makes at most one kind of change
        // and returns, so no branch uses them after they have become stale, apart from Clear,
        // which allows for it.
        const QList<int> at = nv->Positions();
        // Turns an index within the name into a position among all children. With children a, b, a
        // and the name "a", index 1 gives position 2 and index 2 raises an error.
        auto pos = [&](int i) {
            if (i < 0 || i >= at.size()) throw EScriptError(QStringLiteral("Индекс вне допустимого диапазона: %1").arg(i));
            return at[i];
        };
        // The new element takes its name from the view and is added to the element itself, so this
        // view counts it from the next call on.
        if (n == QLatin1String("ADD")) return Variant::FromObject(e->AddItem(nv->Name));
        if (n == QLatin1String("ADD_STR")) return Variant::FromObject(e->AddItem(nv->Name, h.ParamStr(0)));
        if (const TXmlNodeKind* kind = NodeKindOf(n)) return Variant::FromObject(e->AddNode(*kind, h.ParamStr(0), nv->Name));
        if (n == QLatin1String("ADD_INT")) return Variant::FromObject(e->AddItem(nv->Name, QString::number(AsInt64(h.GetVParam(0)))));
        if (n == QLatin1String("ADD_BOOL")) return Variant::FromObject(e->AddItem(nv->Name, BoolText(AsBoolean(h.GetVParam(0)))));
        if (n == QLatin1String("ADD_STREAM"))
            return Variant::FromObject(e->AddItem(nv->Name, QString::fromLatin1(StreamOf(h.ParamObject(0), 0)->readAll().toHex().toUpper())));
        // Before the first child of the name (at the end when there is none).
        if (n == QLatin1String("ADDFIRST")) return Variant::FromObject(e->InsertItem(at.isEmpty() ? e->ItemCount() : at[0], nv->Name));
        if (n == QLatin1String("CLEAR")) {
            // Goes from the last to the first: a deletion moves the children after it, so only the
            // positions still to be handled stay right.
            for (qsizetype k = at.size() - 1; k >= 0; --k) e->DeleteItem(at[k]);
        } else if (n == QLatin1String("DELETE")) e->DeleteItem(pos(AsInteger(h.GetVParam(0))));
        else if (n == QLatin1String("MOVE")) e->MoveItem(pos(AsInteger(h.GetVParam(0))), pos(AsInteger(h.GetVParam(1))));
        else if (n == QLatin1String("INDEXOF")) {
            // All elements of this list have the same name, so the text is compared with their
            // values; the first match counts. The result is an index within the name, not among
            // all children.
            for (qsizetype k = 0; k < at.size(); ++k)
                if (e->Item(at[k])->Value == h.ParamStr(0)) return int(k);
            return -1;
        } else if (n == QLatin1String("INDEXOF_XML")) {
            // Finds the position among all children first and then its place in the named list. An
            // element of another name or another parent isn't in that list and gives -1.
            const int i = e->IndexOfItem(dynamic_cast<TJclSimpleXMLElem*>(h.ParamObject(0)));
            return int(at.indexOf(i));
        } else if (n == QLatin1String("ITEM.GET")) return Variant::FromObject(e->Item(pos(AsInteger(h.GetVParam(0)))));
        else RaiseMethodNotFound(kXmlModule, cls ? cls->Name() : QString(), n);
        return Variant();
    }

    static Variant ElemsMethod(TJclSimpleXMLElem* e, const QString& n, H& h, CV* cls)
    {
        const QString name = NameArg(h);
        // The first child of the name wins, and the comparison is case-sensitive. -1 stands for
        // none, which each caller has to handle.
        auto find = [&](const QString& nm) {
            for (int i = 0; i < e->ItemCount(); ++i)
                if (e->Item(i)->Name == nm) return i;
            return -1;
        };
        if (n == QLatin1String("ADD")) return Variant::FromObject(e->AddItem(name));
        if (n == QLatin1String("ADD_STR")) return Variant::FromObject(e->AddItem(name, h.ParamStr(1)));
        if (const TXmlNodeKind* kind = NodeKindOf(n)) return Variant::FromObject(e->AddNode(*kind, h.ParamStr(1), name));
        if (n == QLatin1String("ADD_INT")) return Variant::FromObject(e->AddItem(name, QString::number(AsInt64(h.GetVParam(1)))));
        if (n == QLatin1String("ADD_BOOL")) return Variant::FromObject(e->AddItem(name, BoolText(AsBoolean(h.GetVParam(1)))));
        if (n == QLatin1String("ADDFIRST")) return Variant::FromObject(e->InsertItem(0, name));
        // Binary values are kept as hexadecimal text.
        if (n == QLatin1String("ADD_STREAM")) {
            // The message for a wrong parameter counts from 1, hence the second argument 1 for the
            // second parameter. A positive size limits the bytes read, and otherwise the rest of
            // the stream is taken. The bytes 0A FF are stored as "0AFF".
            QIODevice* dv = StreamOf(h.ParamObject(1), 1);
            const int size = h.Count() > 2 ? AsInteger(h.GetVParam(2)) : 0;
            return Variant::FromObject(e->AddItem(name, QString::fromLatin1((size > 0 ? dv->read(size) : dv->readAll()).toHex().toUpper())));
        }
        // An element given to a list is copied into it (the original stays where it is).
        if (n == QLatin1String("ADD_XML") || n == QLatin1String("ADDFIRST_XML") || n == QLatin1String("INSERT_XML")) {
            auto* src = dynamic_cast<TJclSimpleXMLElem*>(h.ParamObject(0));
            // A copy needs a source, so nil and objects that are no elements raise an error here,
            // unlike Assign, which passes over them.
            if (!src) ScriptNilError();
            // One insertion serves three methods: at the end, at the front or at the given index.
            // The result is the copy, so later changes to the original don't show in it.
            const int at = n == QLatin1String("ADD_XML") ? e->ItemCount() : n == QLatin1String("ADDFIRST_XML") ? 0 : AsInteger(h.GetVParam(1));
            return Variant::FromObject(e->InsertCopy(at, *src));
        }
        if (n == QLatin1String("BINARYVALUE")) {
            // A name that isn't found writes no bytes and raises no error, so to the script it
            // looks like an empty value.
            const int i = find(name);
            const QByteArray b = i < 0 ? QByteArray() : QByteArray::fromHex(e->Item(i)->Value.toLatin1());
            if (StreamOf(h.ParamObject(1), 1)->write(b) != b.size()) throw EInOutError(QStringLiteral("Ошибка записи в поток"));
            return Variant();
        }
        if (n == QLatin1String("SORT")) {
            e->SortItems();
            return Variant();
        }
        if (n == QLatin1String("INSERT")) return Variant::FromObject(e->InsertItem(AsInteger(h.GetVParam(1)), name));
        if (n == QLatin1String("CLEAR")) e->ClearItems();
        else if (n == QLatin1String("DELETE")) e->DeleteItem(IndexArg(h, 0, e->ItemCount()));
        else if (n == QLatin1String("DELETE_NAME")) {
            // Deletes the first child of the name only, and a missing name is no error. Delete by
            // index, in contrast, raises an error for a bad index.
            const int i = find(name);
            if (i >= 0) e->DeleteItem(i);
        } else if (n == QLatin1String("REMOVE")) {
            // The position is found before the deletion, because it is also the result. An element
            // that is no child here gives -1 and nothing is deleted.
            const int i = e->IndexOfItem(dynamic_cast<TJclSimpleXMLElem*>(h.ParamObject(0)));
            if (i >= 0) e->DeleteItem(i);
            return i;
        } else if (n == QLatin1String("MOVE")) {
            // Both indexes are checked against the present count before anything moves, so a bad
            // target can't leave the move half done.
            const int from = IndexArg(h, 0, e->ItemCount()), to = IndexArg(h, 1, e->ItemCount());
            e->MoveItem(from, to);
        } else if (n == QLatin1String("INDEXOF")) return find(name);
        else if (n == QLatin1String("INDEXOF_XML")) return e->IndexOfItem(dynamic_cast<TJclSimpleXMLElem*>(h.ParamObject(0)));
        else if (n == QLatin1String("VALUE") || n == QLatin1String("INTVALUE") || n == QLatin1String("FLOATVALUE") || n == QLatin1String("BOOLVALUE")) {
            const int i = find(name);
            // A missing child is treated like unreadable text: the empty string sends TypedValue
            // to the default. IntValue("n", 5) gives 5 without a child n and 5 for the text "x",
            // but 7 for "7".
            if (i < 0) {
                if (n == QLatin1String("VALUE")) return h.ParamStr(1);
                return TypedValue(n, QString(), h.GetVParam(1));
            }
            return TypedValue(n, e->Item(i)->Value, h.GetVParam(1));
        } else if (n == QLatin1String("ITEM.GET")) return Variant::FromObject(e->Item(IndexArg(h, 0, e->ItemCount())));
        else if (n == QLatin1String("ITEMNAMED.GET")) {
            // A name without a child gives nil and creates nothing, so scripts can use this to
            // test whether a child exists.
            const int i = find(name);
            return Variant::FromObject(i < 0 ? nullptr : e->Item(i));
        } else RaiseMethodNotFound(kXmlModule, cls->Name(), n);
        return Variant();
    }

    static Variant PropsMethod(TViews& v, TJclSimpleXMLElem* e, const QString& n, H& h, CV* cls)
    {
        // A reference to the element's own list, so the changes below take effect at once. Views
        // find their attributes by name and therefore survive insertions and sorting.
        auto& l = e->Properties;
        const QString name = NameArg(h);
        auto find = [&](const QString& nm) {
            for (qsizetype i = 0; i < l.size(); ++i)
                if (l[i].first == nm) return int(i);
            return -1;
        };
        // Adds or overwrites. A known name gets the new value and keeps its place, even if Insert
        // gave another index; a new one goes to at, or to the end when at is negative or too
        // large. With two attributes, index 9 appends.
        auto add = [&](qsizetype at, const QString& nm, const QString& val) {
            const int i = find(nm);
            if (i >= 0) l[i].second = val;  // one attribute of a name
            else l.insert(at < 0 || at > l.size() ? l.size() : at, qMakePair(nm, val));
            return Variant::FromObject(v.Prop(e, nm));
        };
        if (n == QLatin1String("ADD")) return add(-1, name, h.ParamStr(1));
        if (n == QLatin1String("ADD_INT")) return add(-1, name, QString::number(AsInt64(h.GetVParam(1))));
        if (n == QLatin1String("ADD_BOOL")) return add(-1, name, BoolText(AsBoolean(h.GetVParam(1))));
        // Parameter 0 is the index here, so the name computed above would be the number as text;
        // the name is read from parameter 1 instead.
        if (n == QLatin1String("INSERT")) return add(AsInteger(h.GetVParam(0)), h.ParamStr(1), h.ParamStr(2));
        if (n == QLatin1String("INSERT_INT")) return add(AsInteger(h.GetVParam(0)), h.ParamStr(1), QString::number(AsInt64(h.GetVParam(2))));
        if (n == QLatin1String("INSERT_BOOL")) return add(AsInteger(h.GetVParam(0)), h.ParamStr(1), BoolText(AsBoolean(h.GetVParam(2))));
        if (n == QLatin1String("SORTPROPERTIES")) {
            // The named attributes first, in the order given; the others after them as they were.
            QStringList order;
            // A parameter that is no array leaves the order list empty. All attributes then have
            // equal rank and stay as they are.
            const Variant& arr = h.GetVParam(0);
            if (arr.IsArray())
                for (const Variant& x : arr.ArrayData()->items) order << x.ToString();
            // The sort must be a stable one, because the attributes that aren't named all share
            // the rank order.size(). For x, name, id and the order id, name the ranks are 2, 1, 0
            // and the result is id, name, x.
            std::stable_sort(l.begin(), l.end(), [&](const auto& a, const auto& b) {
                const qsizetype ia = order.indexOf(a.first), ib = order.indexOf(b.first);
                return (ia < 0 ? order.size() : ia) < (ib < 0 ? order.size() : ib);
            });
            return Variant();
        }
        // Views of the removed attributes may still be held by the script; they raise an error
        // when their value is asked for, because Index() no longer finds the name.
        if (n == QLatin1String("CLEAR")) l.clear();
        else if (n == QLatin1String("DELETE")) l.removeAt(IndexArg(h, 0, int(l.size())));
        else if (n == QLatin1String("DELETE_NAME")) {
            const int i = find(name);
            if (i >= 0) l.removeAt(i);
        } else if (n == QLatin1String("VALUE") || n == QLatin1String("INTVALUE") || n == QLatin1String("FLOATVALUE") || n == QLatin1String("BOOLVALUE")) {
            const int i = find(name);
            // As for child elements, a missing attribute gives the default given by the script,
            // converted to the type asked for.
            if (i < 0) {
                if (n == QLatin1String("VALUE")) return h.ParamStr(1);
                return TypedValue(n, QString(), h.GetVParam(1));
            }
            return TypedValue(n, l[i].second, h.GetVParam(1));
        } else if (n == QLatin1String("ITEM.GET")) return Variant::FromObject(v.Prop(e, l[IndexArg(h, 0, int(l.size()))].first));
        else if (n == QLatin1String("ITEMNAMED.GET")) {
            // Looks before asking the cache for a view, since the cache would make one for a name
            // that doesn't exist. The script gets nil instead.
            const int i = find(name);
            return Variant::FromObject(i < 0 ? nullptr : v.Prop(e, name));
        } else RaiseMethodNotFound(kXmlModule, cls->Name(), n);
        return Variant();
    }

    static Variant Get(TViews& v, TObject* inst, const QString& n)
    {
        // Finds the object's type and then the property. Lists, attributes and the prolog are
        // returned as cached views, while the plain settings are returned as values.
        if (auto* d = dynamic_cast<TScriptSimpleXML*>(inst)) {
            if (n == QLatin1String("ROOT")) return Variant::FromObject(d->EnsureRoot());
            if (n == QLatin1String("XMLDATA")) return DocumentText(d, d->Encoding);
            if (n == QLatin1String("INDENTSTRING")) return d->IndentString;
            if (n == QLatin1String("BASEINDENTSTRING")) return d->BaseIndentString;
            if (n == QLatin1String("AUTOINDENT")) return d->AutoIndent();
            if (n == QLatin1String("OPTIONS")) return Variant::FromInt64(d->Options);
            if (n == QLatin1String("PROLOG")) return Variant::FromObject(v.Prolog(d));
            if (n == QLatin1String("CODEPAGE")) {
                // 65001 and 1200 are the Windows numbers for UTF-8 and little-endian UTF-16. Other
                // names give their number after "windows-" or "cp", so "windows-1251" gives 1251;
                // a name that isn't a number after that, such as "koi8-r", gives 0.
                if (IsUtf8Name(d->Encoding)) return 65001;
                if (IsUtf16Name(d->Encoding)) return 1200;
                bool ok = false;
                const int cp = QString(d->Encoding).remove(QRegularExpression(QStringLiteral("^(windows-|cp)"), QRegularExpression::CaseInsensitiveOption)).toInt(&ok);
                return ok ? cp : 0;
            }
            return Variant();
        }
        if (auto* pr = dynamic_cast<TPrologView*>(inst)) {
            // Read from the document on each access, so the prolog view never shows outdated
            // settings.
            TScriptSimpleXML* d = pr->Doc();
            if (n == QLatin1String("ENCODING")) return d->Encoding;
            if (n == QLatin1String("STANDALONE")) return d->Standalone;
            if (n == QLatin1String("VERSION")) return d->Version;
            if (n == QLatin1String("COUNT")) return d->PrologCount();
            if (n == QLatin1String("SIMPLEXML")) return Variant::FromObject(d);
            return Variant();
        }
        if (auto* nv = dynamic_cast<TNamedView*>(inst)) {
            if (n == QLatin1String("NAME")) return nv->Name;
            // Counted afresh each time by walking the children, so a loop that asks for Count at
            // each step walks them all each time.
            if (n == QLatin1String("COUNT")) return int(nv->Positions().size());
            if (n == QLatin1String("ELEMS")) return Variant::FromObject(v.Items(nv->Elem()));
            return Variant();
        }
        if (auto* t = dynamic_cast<TJclStringStream*>(inst)) {
            if (n == QLatin1String("OWNSTREAM")) return t->OwnStream;
            if (n == QLatin1String("BUFFERSIZE")) return t->BufferSize;
            // Gives nil when the stream is gone, so a script can test for it. Position needs the
            // device and raises an error in that case.
            if (n == QLatin1String("STREAM")) return Variant::FromObject(t->StreamAnchor->object.load() ? t->StreamObj : nullptr);
            if (n == QLatin1String("POSITION")) return Variant::FromInt64(t->Device()->pos() / 2);
            if (n == QLatin1String("PEEKPOSITION")) return Variant::FromInt64(t->PeekPosition);
            return Variant();
        }
        if (auto* e = dynamic_cast<TJclSimpleXMLElem*>(inst)) {
            if (n == QLatin1String("NAME")) return e->Name;
            if (n == QLatin1String("ITEMS")) return Variant::FromObject(v.Items(e));
            if (n == QLatin1String("PROPERTIES")) return Variant::FromObject(v.Props(e));
            if (n == QLatin1String("PARENT")) return Variant::FromObject(e->Parent());
            // A property has no default parameter, so the empty value makes TypedValue use its
            // own: a text that is no number gives -1 for IntValue, and one that is no Boolean
            // gives true for BoolValue.
            if (n == QLatin1String("VALUE") || n == QLatin1String("INTVALUE") || n == QLatin1String("FLOATVALUE") || n == QLatin1String("BOOLVALUE"))
                return TypedValue(n, e->Value, Variant());
            RaisePropertyNotFound(kXmlModule, QStringLiteral("TJclSimpleData"), n);
        }
        if (auto* p = dynamic_cast<TPropView*>(inst)) {
            if (n == QLatin1String("NAME")) return p->Name;
            if (n == QLatin1String("PARENT")) return Variant::FromObject(p->Elem());
            // The position is looked up for this one access, so a deleted attribute raises an
            // error, and one that has moved is still found.
            if (n == QLatin1String("VALUE") || n == QLatin1String("INTVALUE") || n == QLatin1String("FLOATVALUE") || n == QLatin1String("BOOLVALUE"))
                return TypedValue(n, p->Elem()->Properties[p->Index()].second, Variant());
            RaisePropertyNotFound(kXmlModule, QStringLiteral("TJclSimpleData"), n);
        }
        if (auto* view = dynamic_cast<TElemView*>(inst)) {
            TJclSimpleXMLElem* e = view->Elem();
            // The flag decides which of the two lists is counted. Parent is the element the list
            // belongs to, not that element's own parent.
            if (n == QLatin1String("COUNT")) return view->Props ? int(e->Properties.size()) : e->ItemCount();
            if (n == QLatin1String("PARENT")) return Variant::FromObject(e);
            return Variant();
        }
        // Reached when the object is nil or of none of the types above.
        ScriptNilError();
    }

    // The counterpart of TypedValue, used by elements and attributes alike, so that both store the
    // same text for the same value.
    static QString ValueText(const QString& n, const Variant& v)
    {
        if (n == QLatin1String("INTVALUE")) return QString::number(AsInt64(v));
        if (n == QLatin1String("BOOLVALUE")) return BoolText(AsBoolean(v));
        // Seventeen significant digits are enough to get the same double back on reading. The text
        // can look longer than the script's number: 0.1 is stored as 0.10000000000000001.
        if (n == QLatin1String("FLOATVALUE")) return QString::number(AsFloat(v), 'g', 17);
        return v.ToString();
    }

    static void Set(TObject* inst, const QString& n, const Variant& v)
    {
        // Worked out once, as the element branch and the attribute branch both accept the same
        // four value names.
        const bool value = n == QLatin1String("VALUE") || n == QLatin1String("INTVALUE") || n == QLatin1String("FLOATVALUE") || n == QLatin1String("BOOLVALUE");
        if (auto* d = dynamic_cast<TScriptSimpleXML*>(inst)) {
            if (n == QLatin1String("XMLDATA")) d->LoadFromString(v.ToString());
            else if (n == QLatin1String("INDENTSTRING")) d->IndentString = v.ToString();
            else if (n == QLatin1String("BASEINDENTSTRING")) d->BaseIndentString = v.ToString();
            else if (n == QLatin1String("AUTOINDENT")) d->SetAutoIndent(AsBoolean(v));
            else if (n == QLatin1String("OPTIONS")) d->Options = int(fs::SetToMask(v) & 1023);
        } else if (auto* pr = dynamic_cast<TPrologView*>(inst)) {
            if (n == QLatin1String("ENCODING")) pr->Doc()->Encoding = v.ToString();
            else if (n == QLatin1String("STANDALONE")) pr->Doc()->Standalone = AsBoolean(v);
        } else if (auto* t = dynamic_cast<TJclStringStream*>(inst)) {
            if (n == QLatin1String("OWNSTREAM")) t->OwnStream = AsBoolean(v);
            else if (n == QLatin1String("BUFFERSIZE")) t->BufferSize = AsInteger(v);
        } else if (auto* e = dynamic_cast<TJclSimpleXMLElem*>(inst)) {
            // Renaming an element moves it from one named list to another without further work,
            // because those views compare the names anew at each call.
            if (n == QLatin1String("NAME")) e->Name = v.ToString();
            else if (value) e->Value = ValueText(n, v);
            else RaisePropertyNotFound(kXmlModule, QStringLiteral("TJclSimpleData"), n);
        } else if (auto* p = dynamic_cast<TPropView*>(inst)) {
            auto& l = p->Elem()->Properties;
            // Found before the branches, so writing to a deleted attribute raises an error,
            // whatever the property.
            const qsizetype i = p->Index();
            if (n == QLatin1String("NAME")) {
                l[i].first = v.ToString();
                // The view finds its attribute by name, so it has to take over the new one;
                // otherwise its next access would report the attribute as deleted.
                p->Name = l[i].first;
            } else if (value) l[i].second = ValueText(n, v);
            else RaisePropertyNotFound(kXmlModule, QStringLiteral("TJclSimpleData"), n);
        }
    }
};

}  // namespace

// Building the module is enough to declare everything, as the constructor does the registration
// with the given script.
TfsRTTIModule* CreateXmlScriptModule(TfsScript* script) { return new TCallMethodXML(script); }
// Registers under the same name that the error messages of this module carry. kXmlModule is a
// global object, so this has to be called after the program's static objects are built.
void RegisterXmlScriptModule() { fsRTTIModulesAdd(kXmlModule, &CreateXmlScriptModule); }
