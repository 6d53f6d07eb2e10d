/*
 * Holds an XML tree in memory, reads and writes it with Qt's stream classes, and checks documents
 * against XSD schemas with libxml2. Loading first looks through the document's beginning for
 * entity declarations, then ReadTree builds the elements; saving walks the same tree with
 * WriteElem. Validation loads the schema through a file loader confined to the schema's folder,
 * puts the document through the same entity check, and then parses and validates it. libxml2
 * reports problems through a callback into a list that is translated into Russian for the caller,
 * with the original words going to a log. Elements own their children, so pointers handed out last
 * only as long as the element stays in its tree.
 */
#include "core/XmlUtils.h"
#include "core/XmlChars.h"
#include "core/LogFile.h"
#include "core/OutsideText.h"
#include "core/RussianText.h"
#include "core/StrUtils.h"
#include "core/StringList.h"
#include <QFile>
#include <QIODevice>
#include <QStringConverter>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <libxml/parserInternals.h>
#include <mutex>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

// The new child goes last and belongs to this element. The returned pointer stays valid while more
// children are added, because the list holds pointers and not the elements themselves.
TJclSimpleXMLElem* TJclSimpleXMLElem::AddItem(const QString& AName, const QString& AValue)
{
    FItems.push_back(std::make_unique<TJclSimpleXMLElem>(AName, this));
    FItems.back()->Value = AValue;
    return FItems.back().get();
}

// Takes the value before the name, the reverse of AddItem's order.
TJclSimpleXMLElem* TJclSimpleXMLElem::AddNode(TXmlNodeKind AKind, const QString& AValue, const QString& AName)
{
    TJclSimpleXMLElem* e = AddItem(AName, AValue);
    e->Kind = AKind;
    return e;
}

QString TJclSimpleXMLElem::ClassName() const
{
    switch (Kind) {
    case TXmlNodeKind::Comment: return QStringLiteral("TJclSimpleXMLElemComment");
    case TXmlNodeKind::CData: return QStringLiteral("TJclSimpleXMLElemCData");
    case TXmlNodeKind::Text: return QStringLiteral("TJclSimpleXMLElemText");
    case TXmlNodeKind::DocType: return QStringLiteral("TJclSimpleXMLElemDocType");
    case TXmlNodeKind::ProcessingInstruction: return QStringLiteral("TJclSimpleXMLElemProcessingInstruction");
    case TXmlNodeKind::StyleSheet: return QStringLiteral("TJclSimpleXMLElemSheet");
    case TXmlNodeKind::MSOApplication: return QStringLiteral("TJclSimpleXMLElemMSOApplication");
    default: return QStringLiteral("TJclSimpleXMLElem");
    }
}

// An index outside the list is moved to the nearest end: among three children, 10 appends and -1
// puts the new one first.
TJclSimpleXMLElem* TJclSimpleXMLElem::InsertItem(int Index, const QString& AName, const QString& AValue)
{
    Index = std::clamp(Index, 0, ItemCount());
    auto it = FItems.insert(FItems.begin() + Index, std::make_unique<TJclSimpleXMLElem>(AName, this));
    (*it)->Value = AValue;
    return it->get();
}

// Frees the child with everything below it, so pointers into that branch end here.
void TJclSimpleXMLElem::DeleteItem(int Index)
{
    if (Index < 0 || Index >= ItemCount()) throw EXmlError(QStringLiteral("Индекс элемента вне допустимого диапазона: %1").arg(Index));
    FItems.erase(FItems.begin() + Index);
}

// To is the place in the list after the item has been taken out. With a, b, c, d, moving 0 to 2
// first leaves b, c, d and then gives b, c, a, d. The pointer to the moved element stays valid.
void TJclSimpleXMLElem::MoveItem(int From, int To)
{
    if (From < 0 || From >= ItemCount() || To < 0 || To >= ItemCount()) throw EXmlError(QStringLiteral("Индекс элемента вне допустимого диапазона"));
    auto item = std::move(FItems[size_t(From)]);
    FItems.erase(FItems.begin() + From);
    FItems.insert(FItems.begin() + To, std::move(item));
}

// Orders the direct children by name, case-sensitively; equal names keep their order. Nodes
// without a name, such as the text and comments ReadTree keeps, come first, so mixed content loses
// its layout.
void TJclSimpleXMLElem::SortItems()
{
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) { return a->Name < b->Name; });
}

TJclSimpleXMLElem* TJclSimpleXMLElem::InsertCopy(int Index, const TJclSimpleXMLElem& Source)
{
    // Copied first: Source may be this element or one below it.
    auto copy = std::make_unique<TJclSimpleXMLElem>(Source.Name, this);
    copy->Assign(Source);
    // Limited only now, after the copy is complete; this element's list is untouched until the
    // insertion.
    Index = std::clamp(Index, 0, ItemCount());
    return FItems.insert(FItems.begin() + Index, std::move(copy))->get();
}

// Replaces this element's content with a deep copy, while its place under its own parent stays the
// same.
void TJclSimpleXMLElem::Assign(const TJclSimpleXMLElem& Source)
{
    if (&Source == this) return;
    std::vector<std::unique_ptr<TJclSimpleXMLElem>> items;
    // The children are copied into a separate list first. If a copy throws, this element is still
    // as it was.
    for (const auto& c : Source.FItems) {
        auto copy = std::make_unique<TJclSimpleXMLElem>(c->Name, this);
        copy->Assign(*c);
        items.push_back(std::move(copy));
    }
    Kind = Source.Kind;
    Name = Source.Name;
    Value = Source.Value;
    Properties = Source.Properties;
    // Replaced last: Source may lie below this element, and letting the old children go would free
    // it before its name, value and properties were read.
    FItems = std::move(items);
}

// Looks for the very object, not for an equal one; -1 when it is not a direct child.
int TJclSimpleXMLElem::IndexOfItem(const TJclSimpleXMLElem* Child) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == Child) return int(i);
    return -1;
}

namespace {
// The two special kinds have a fixed target whatever their Name says; InstructionKind makes the
// opposite choice when reading.
QString TargetOf(const TJclSimpleXMLElem* e)
{
    if (e->Kind == TXmlNodeKind::StyleSheet) return QStringLiteral("xml-stylesheet");
    if (e->Kind == TXmlNodeKind::MSOApplication) return QStringLiteral("mso-application");
    return e->Name;
}

// Writes one node and, for an element, everything below it. A kind other than Element ends inside
// the switch, so properties and children are written for elements alone.
void WriteElem(QXmlStreamWriter& w, const TJclSimpleXMLElem* e)
{
    switch (e->Kind) {
    case TXmlNodeKind::Element: break;
    case TXmlNodeKind::Comment:
        // XML forbids both forms: "a--b" holds the forbidden pair, and a final "-" would run into
        // the closing mark.
        if (e->Value.contains(QLatin1String("--")) || e->Value.endsWith(u'-'))
            throw EXmlError(QStringLiteral("Комментарий XML не может содержать «--» или кончаться на «-»: %1").arg(e->Value));
        w.writeComment(e->Value);
        return;
    case TXmlNodeKind::CData: w.writeCDATA(e->Value); return;  // "]]>" is split between two sections
    case TXmlNodeKind::Text: w.writeCharacters(e->Value); return;
    // ReadTree stores the document type without "<!DOCTYPE" and the closing ">", so both are put
    // back here.
    case TXmlNodeKind::DocType: w.writeDTD(QStringLiteral("<!DOCTYPE ") + e->Value + u'>'); return;
    case TXmlNodeKind::ProcessingInstruction: case TXmlNodeKind::StyleSheet: case TXmlNodeKind::MSOApplication: {
        const QString target = TargetOf(e);
        // The target must be a plain ASCII name other than "xml", which is reserved for the
        // declaration. A "?>" in the data would end the instruction early and turn the rest into
        // document text.
        static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9._:-]*$"));
        if (!name.match(target).hasMatch() || target.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0 ||
            e->Value.contains(QLatin1String("?>")))
            throw EXmlError(QStringLiteral("Неверная инструкция обработки XML: %1 %2").arg(target, e->Value));
        w.writeProcessingInstruction(target, e->Value);
        return;
    }
    }
    w.writeStartElement(e->Name);
    // Namespace declarations are among the properties as "xmlns" or "xmlns:prefix", so they are
    // written as ordinary attributes and the writer is not asked to manage prefixes.
    for (const auto& p : e->Properties) w.writeAttribute(p.first, p.second);
    // The element's own text comes before its children. Text that stood after a child is held in a
    // Text node, which the loop below writes in its place.
    if (!e->Value.isEmpty()) w.writeCharacters(e->Value);
    for (int i = 0; i < e->ItemCount(); ++i) WriteElem(w, e->Item(i));
    w.writeEndElement();
}

// Gives the text of one node or, with Document set, of a whole document with its declaration.
// Encoding is just the name written there: the result is a QString, and the caller must encode it
// to match.
QString WriteText(const TJclSimpleXMLElem* e, const QString& Indent, bool Document, const QString& Encoding)
{
    QString out;
    QXmlStreamWriter w(&out);
    // An empty Indent leaves the output on one line, with no layout added to the text.
    if (!Indent.isEmpty()) {
        w.setAutoFormatting(true);
        // Qt indents by a count of spaces or tabs: the indent string's length of its first character.
        w.setAutoFormattingIndent(Indent.startsWith(u'\t') ? -int(Indent.size()) : int(Indent.size()));
    }
    if (e) WriteElem(w, e);
    // With formatting on, the writer may begin with a line break; it is removed so that the text
    // starts with the markup.
    if (!Indent.isEmpty()) {
        while (out.startsWith(u'\n')) out.remove(0, 1);
        if (Document) out += u'\n';
    }
    // A null element still gives the declaration, so a document without a root is saved as that
    // line alone.
    if (Document) out.prepend(QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(Encoding) + (Indent.isEmpty() ? QString() : QStringLiteral("\n")));
    return out;
}
}  // namespace

// Level is put at the start and after each line break, which lets the result be placed inside
// already indented text.
QString TJclSimpleXMLElem::SaveToString(const QString& Indent, const QString& Level) const
{
    QString text = WriteText(this, Indent, false, QString());
    if (!Level.isEmpty()) text = Level + text.replace(QStringLiteral("\n"), QStringLiteral("\n") + Level);
    return text;
}

// Creates the root on first use; later calls return the same element.
TJclSimpleXMLElem* TJclSimpleXML::EnsureRoot()
{
    if (!FRoot) FRoot = std::make_unique<TJclSimpleXMLElem>();
    return FRoot.get();
}

QString TJclSimpleXML::SaveToString(const QString& Encoding, const QString& Indent) const
{
    QString out = WriteText(FRoot.get(), Indent, true, Encoding);
    if (FProlog.empty()) return out;
    // The prolog's nodes go between the declaration and the root.
    QString prolog;
    for (const auto& n : FProlog) prolog += n->SaveToString() + (Indent.isEmpty() ? QString() : QStringLiteral("\n"));
    // The insertion point follows the first "?>", the one that ends the declaration. For version
    // 1.0 and UTF-8 without indentation it is 36 + 2 = 38; with indentation one more, to step over
    // the line break.
    return out.insert(out.indexOf(QLatin1String("?>")) + 2 + (Indent.isEmpty() ? 0 : 1), prolog);
}

// Nodes are written in the order they were added. Their content is not checked here: a forbidden
// comment or instruction raises an error when the document is saved.
TJclSimpleXMLElem* TJclSimpleXML::AddPrologNode(TXmlNodeKind AKind, const QString& AValue, const QString& AName)
{
    FProlog.push_back(std::make_unique<TJclSimpleXMLElem>(AName));
    FProlog.back()->Kind = AKind;
    FProlog.back()->Value = AValue;
    return FProlog.back().get();
}

void TJclSimpleXML::SaveToFile(const QString& FileName, const QString& Indent) const
{
    QFile f(FileName);
    // The declaration names UTF-8 and the bytes are UTF-8, with no byte order mark. The flush
    // brings out write errors, such as a full disk, while they can still be reported; closing the
    // file would lose them.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(SaveToString(QStringLiteral("UTF-8"), Indent).toUtf8()) < 0 || !f.flush())
        throw EFCreateError(QStringLiteral("Не удалось записать файл %1: %2").arg(FileName, f.errorString()));
}

// Names are compared without regard to case and the first match wins. A property that is present
// but empty returns its empty value, not Default.
QString TJclSimpleXMLElem::PropertyValue(const QString& AName, const QString& Default) const
{
    for (const auto& p : Properties)
        if (p.first.compare(AName, Qt::CaseInsensitive) == 0) return p.second;
    return Default;
}

TJclSimpleXML::TJclSimpleXML() = default;
TJclSimpleXML::~TJclSimpleXML() = default;

namespace {
// What LookAtProlog found. For LookAtHead, Entities refuses the document at once, while Open asks
// for a larger piece of it.
enum class TPrologLook { Clean, Entities, Open };

bool StartsAt(QStringView s, qsizetype i, QLatin1String lit)
{
    // The length is compared first, so a position at or past the end gives false instead of an
    // invalid slice. Case is ignored, so "<!doctype" is recognised as well.
    return s.size() - i >= lit.size() && s.sliced(i, lit.size()).compare(lit, Qt::CaseInsensitive) == 0;
}

// Walks the prolog (declaration, comments, instructions, the document type)
// up to the root element. Entities: the document type declares an entity
// (general or parameter: either way "<!ENTITY" is written in it, wherever a
// quote or bracket puts it). Open: the text ends inside the prolog's markup.
TPrologLook LookAtProlog(QStringView s)
{
    // A byte order mark decoded as a character is stepped over, since it is neither a blank nor
    // markup.
    qsizetype i = s.startsWith(QChar(0xFEFF)) ? 1 : 0;
    const qsizetype n = s.size();
    // Moves i behind the next End mark. Without one, i goes past the text and the result is false,
    // which the callers turn into Open.
    const auto skipPast = [&](QLatin1String end) {
        const qsizetype at = s.indexOf(end, i);
        i = at < 0 ? n + 1 : at + end.size();
        return at >= 0;
    };
    for (;;) {
        while (i < n && s[i].isSpace()) ++i;
        if (i >= n) return TPrologLook::Open;
        if (StartsAt(s, i, QLatin1String("<?"))) {
            if (!skipPast(QLatin1String("?>"))) return TPrologLook::Open;
        } else if (StartsAt(s, i, QLatin1String("<!--"))) {
            // Steps over the opening mark first, or the dashes of "<!-->" would be taken for the
            // end as well.
            i += 4;
            if (!skipPast(QLatin1String("-->"))) return TPrologLook::Open;
        } else if (StartsAt(s, i, QLatin1String("<!DOCTYPE"))) {
            i += 9;
            // A ">" ends the document type only outside square brackets. In "<!DOCTYPE a
            // [<!ELEMENT a ANY>]>" the first ">" is at depth 1 and is passed; the last one, at
            // depth 0, ends it.
            int depth = 0;
            QChar quote;
            for (;;) {
                if (i >= n) return TPrologLook::Open;
                // Tested before the quote handling, so the words count even inside a quoted value.
                if (StartsAt(s, i, QLatin1String("<!ENTITY"))) return TPrologLook::Entities;
                const QChar c = s[i];
                // Inside quotes brackets and ">" have no meaning, and only the same kind of quote
                // ends the value.
                if (!quote.isNull()) {
                    if (c == quote) quote = QChar();
                    ++i;
                } else if (StartsAt(s, i, QLatin1String("<!--"))) {
                    // A comment is skipped whole, so an apostrophe in its text does not open a
                    // quoted value that would swallow what follows.
                    i += 4;
                    // An entity declared inside a comment is no declaration.
                    if (!skipPast(QLatin1String("-->"))) return TPrologLook::Open;
                } else if (StartsAt(s, i, QLatin1String("<?"))) {
                    if (!skipPast(QLatin1String("?>"))) return TPrologLook::Open;
                } else {
                    ++i;
                    if (c == u'"' || c == u'\'') quote = c;
                    else if (c == u'[') ++depth;
                    else if (c == u']') --depth;
                    else if (c == u'>' && depth <= 0) break;
                }
            }
        } else {
            return TPrologLook::Clean;  // the root element, or text the reader refuses
        }
    }
}

// The beginning of Bytes as the XML reader decodes it: in the encoding its
// byte order mark or first character shows (else UTF-8), and, when the
// declaration names another encoding, also with what follows the
// declaration decoded in that one. (An encoding no decoder knows leaves the
// first text alone: the reader refuses such a document.)
QStringList DecodedHeads(QByteArrayView Bytes)
{
    // The choice is made from the byte order mark or from how "<" is laid out in the first bytes.
    const QStringConverter::Encoding first = QStringConverter::encodingForData(Bytes, u'<').value_or(QStringConverter::Utf8);
    QStringDecoder decode(first);
    const QString text = decode(Bytes);
    const qsizetype end = text.startsWith(QLatin1String("<?xml")) ? text.indexOf(QLatin1String("?>")) : -1;
    if (end < 0) return {text};
    static const QRegularExpression named(QStringLiteral("\\sencoding\\s*=\\s*([\"'])([^\"']*)\\1"));
    const QString declaration = text.left(end + 2);
    const QByteArray name = named.match(declaration).captured(2).toLatin1();
    // When the declaration names no encoding, or the one already used, a single text is enough.
    if (name.isEmpty() || QStringConverter::encodingForName(name.constData()) == first) return {text};
    QStringDecoder rest(name.constData());
    if (!rest.isValid()) return {text};
    QStringEncoder back(first);
    const QByteArray bom = back(QStringView(u"\uFEFF"));
    // The number of bytes the declaration took in the first encoding. A UTF-8 declaration with
    // version 1.0 and encoding "windows-1251" is 45 characters, so 45 bytes, and 3 more if a byte
    // order mark stands before it.
    const qsizetype used = (Bytes.startsWith(bom) ? bom.size() : 0) + QByteArray(back(declaration)).size();
    // The limit matters when undecodable bytes became replacement characters, which can take more
    // bytes when encoded back than they did in the document.
    return {text, declaration + rest(Bytes.sliced(std::min(used, Bytes.size())))};
}

// Window is used in the text about length alone, shown in megabytes: 1048576 >> 20 gives 1. The
// Entities case does not read it.
QString EntityRefusalText(TPrologLook Look, const QString& Document, qsizetype Window)
{
    const QString doc = Document.isEmpty() ? QStringLiteral("Документ XML") : QStringLiteral("Документ «%1»").arg(Document);
    if (Look == TPrologLook::Entities)
        return doc + QStringLiteral(" не принят: описание типа документа (DTD) объявляет сущности");
    return doc + QStringLiteral(" не принят: начало документа до корневого элемента длиннее %1 МБ").arg(Window >> 20);
}

// The prolog must end within this many bytes.
constexpr qsizetype kPrologLimit = qsizetype(1) << 20;

// Looks at growing windows of the document's beginning; Head(size) gives
// up to size bytes (a device may give fewer than it holds: the document
// ends where a larger window brings nothing more).
template <class HeadOf>
QString LookAtHead(HeadOf Head, const QString& Document)
{
    // No window can have this size, so the first one is not mistaken for the end of the document.
    qsizetype seen = -1;
    // Windows of 4, 16, 64 and 256 KB and then 1 MB: most documents need just the first, and the
    // last reaches kPrologLimit.
    for (qsizetype window = qsizetype(4) << 10;; window *= 4) {
        const QByteArray head = Head(window);
        bool clean = true;
        // Both decodings of the beginning must pass, because a declaration can be visible in one
        // and not in the other.
        for (const QString& text : DecodedHeads(head)) {
            const TPrologLook look = LookAtProlog(text);
            if (look == TPrologLook::Entities) return EntityRefusalText(look, Document, window);
            clean = clean && look == TPrologLook::Clean;
        }
        // A document cut inside its prolog is the reader's to report.
        if (clean || head.size() == seen) return QString();
        // At the limit the prolog still has no end, so the document is refused instead of being
        // read further.
        if (window >= kPrologLimit) return EntityRefusalText(TPrologLook::Open, Document, window);
        // Head gives the beginning again, not the next piece. If a larger window brings the same
        // size, the document has ended.
        seen = head.size();
    }
}
}  // namespace

// An empty result means that no entity declaration was found. The whole text is at hand here, so a
// prolog that does not end is left for the XML reader to report.
QString XmlEntityRefusal(QStringView Text, const QString& Document)
{
    const TPrologLook look = LookAtProlog(Text);
    return look == TPrologLook::Entities ? EntityRefusalText(look, Document, 0) : QString();
}

QString XmlEntityRefusal(QByteArrayView Bytes, const QString& Document)
{
    // Wraps the caller's bytes without copying them; they need to live only for this call. A
    // 10-byte document that ends inside its prolog is looked at twice, gives 10 bytes both times
    // and is passed on to the reader.
    return LookAtHead([&](qsizetype size) { return QByteArray::fromRawData(Bytes.data(), std::min(size, Bytes.size())); },
                      Document);
}

QString XmlEntityRefusal(QIODevice* Device, const QString& Document)
{
    if (!Device) return QString();
    // Read within a transaction that is rolled back: the reader gets every
    // byte (a stream may give a piece at a time, so it is read till the
    // window is full or the stream ends).
    if (Device->isTransactionStarted()) return LookAtHead([&](qsizetype size) { return Device->peek(size); }, Document);
    // QIODevice has no nested transactions, which is why a device already in one was handled with
    // peek above.
    Device->startTransaction();
    QByteArray head;
    const auto fill = [&](qsizetype size) {
        // head keeps what earlier windows read, so a larger window reads only the missing bytes.
        for (QByteArray more; head.size() < size && !(more = Device->read(size - head.size())).isEmpty();) head += more;
        return head.left(size);
    };
    QString why;
    try {
        why = LookAtHead(fill, Document);
    } catch (...) {
        // Rolled back on an error too, or the caller's device would be left in a transaction with
        // its beginning used up.
        Device->rollbackTransaction();
        throw;
    }
    Device->rollbackTransaction();
    return why;
}

namespace {
// The match is case-sensitive; a target written otherwise stays an ordinary instruction and keeps
// its name.
TXmlNodeKind InstructionKind(QStringView target)
{
    if (target == QLatin1String("xml-stylesheet")) return TXmlNodeKind::StyleSheet;
    if (target == QLatin1String("mso-application")) return TXmlNodeKind::MSOApplication;
    return TXmlNodeKind::ProcessingInstruction;
}

// The tree of the text; with Prolog, comments, CDATA sections, the document
// type and instructions are kept (before the root: into Prolog).
template <class Reader>
std::unique_ptr<TJclSimpleXMLElem> ReadTree(Reader& r, const QString& source,
                                            std::vector<std::unique_ptr<TJclSimpleXMLElem>>* Prolog = nullptr)
{
    std::unique_ptr<TJclSimpleXMLElem> root;
    // The element being filled: null before the root opens and again after it closes.
    TJclSimpleXMLElem* cur = nullptr;
    // Puts a node where it was met: inside the open element, or into Prolog before the root. A
    // node after the root has no place in the tree and is dropped, as is any when Prolog is null.
    auto keep = [&](TXmlNodeKind kind, const QString& value, const QString& name) {
        if (!Prolog) return;
        if (cur) {
            cur->AddNode(kind, value, name);
        } else if (!root) {
            Prolog->push_back(std::make_unique<TJclSimpleXMLElem>(name));
            Prolog->back()->Kind = kind;
            Prolog->back()->Value = value;
        }
    };
    // An error also ends the loop, including one raised below; it is reported after it.
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD: {
            // One declaring entities never gets here (XmlEntityRefusal); an
            // outside DTD it names is never fetched.
            QString dtd = r.text().toString().trimmed();
            // Stored without its opening and closing marks, which WriteElem adds again.
            if (dtd.startsWith(QLatin1String("<!DOCTYPE"))) dtd = dtd.mid(9).trimmed();
            if (dtd.endsWith(u'>')) dtd.chop(1);
            keep(TXmlNodeKind::DocType, dtd.trimmed(), QString());
            break;
        }
        case QXmlStreamReader::Comment:
            keep(TXmlNodeKind::Comment, r.text().toString(), QString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            keep(InstructionKind(r.processingInstructionTarget()), r.processingInstructionData().toString(),
                 r.processingInstructionTarget().toString());
            break;
        case QXmlStreamReader::StartElement: {
            TJclSimpleXMLElem* e;
            if (!cur) {
                // The first start tag makes the root. A second top-level element cannot replace
                // it, because the reader stops there with an error.
                root = std::make_unique<TJclSimpleXMLElem>(r.qualifiedName().toString());
                e = root.get();
            } else {
                e = cur->AddItem(r.qualifiedName().toString());
            }
            // Namespace declarations are kept as the attributes they were written as.
            // (Both lists are read as constants: a loop over the returned
            // copy itself would detach it, a deep copy per element.)
            const QXmlStreamNamespaceDeclarations declarations = r.namespaceDeclarations();
            for (const QXmlStreamNamespaceDeclaration& ns : declarations)
                e->Properties.append({ns.prefix().isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + ns.prefix().toString(),
                                      ns.namespaceUri().toString()});
            const QXmlStreamAttributes attributes = r.attributes();
            for (const QXmlStreamAttribute& a : attributes)
                e->Properties.append({a.qualifiedName().toString(), a.value().toString()});
            cur = e;
            break;
        }
        case QXmlStreamReader::EndElement:
            if (cur) {
                // With children, the blanks around the text are layout and are removed. An element
                // without children keeps its text exactly, so a value with blanks at both ends
                // comes back unchanged.
                if (cur->ItemCount() > 0) cur->Value = cur->Value.trimmed();
                // The root has no parent, so cur becomes null when it closes.
                cur = cur->Parent();
            }
            break;
        case QXmlStreamReader::Characters:
            // In "<p>a<b/>c</p>" with Prolog given, p has the value "a" and the children b and a
            // Text node "c". Without Prolog the texts are joined into the value "ac", and a CDATA
            // section joins it like other text.
            if (cur && Prolog && r.isCDATA()) {
                cur->AddNode(TXmlNodeKind::CData, r.text().toString());
            } else if (cur && Prolog && cur->ItemCount() > 0) {
                // Text after a child keeps its place as a text node.
                if (r.isWhitespace()) break;
                // The reader may deliver one run of text in several pieces; a piece that follows a
                // Text node is added to it.
                TJclSimpleXMLElem* last = cur->Item(cur->ItemCount() - 1);
                if (last->Kind == TXmlNodeKind::Text) last->Value += r.text().toString();
                else cur->AddNode(TXmlNodeKind::Text, r.text().toString());
            } else if (cur) {
                cur->Value += r.text().toString();
            }
            break;
        // Raising the error stops the reading. The message is already Russian, so
        // XmlReaderErrorText returns it as it is.
        case QXmlStreamReader::EntityReference:
            // An entity the document does not declare: never looked up.
            r.raiseError(QStringLiteral("неизвестная сущность &%1;").arg(r.name()));
            break;
        default:
            break;
        }
    }
    // Throws before the tree is handed over; what was built so far is freed with root.
    if (r.hasError() || !root) {
        const QString where = source.isEmpty() ? QString() : source + QStringLiteral(", ");
        throw EXmlError(QStringLiteral("Ошибка разбора XML (%1строка %2, позиция %3): %4")
                            .arg(where)
                            .arg(r.lineNumber())
                            .arg(r.columnNumber())
                            .arg(r.hasError() ? XmlReaderErrorText(r) : QStringLiteral("нет корневого элемента")));
    }
    return root;
}
}  // namespace

// KeepNodes must be set before loading. It decides whether comments, CDATA sections, the document
// type and instructions survive to be saved again.
void TJclSimpleXML::LoadFromString(const QString& Text)
{
    QXmlStreamReader r(RefuseXmlEntities(Text, QString()));
    // ReadTree only appends to this list, so without clearing a second load would add its prolog
    // to the first one's.
    FProlog.clear();
    FRoot = ReadTree(r, QString(), KeepNodes ? &FProlog : nullptr);
}

// The reader works out the encoding from the bytes themselves. Source just names the document in
// error messages.
void TJclSimpleXML::LoadFromBytes(const QByteArray& Bytes, const QString& Source)
{
    QXmlStreamReader r(RefuseXmlEntities(Bytes, Source));
    FProlog.clear();
    FRoot = ReadTree(r, Source, KeepNodes ? &FProlog : nullptr);
}

// Reads the whole file into memory and passes on raw bytes, since decoding them here could
// contradict the encoding the document declares.
void TJclSimpleXML::LoadFromFile(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Не удалось открыть файл %1: %2").arg(FileName, f.errorString()));
    LoadFromBytes(f.readAll(), FileName);
}

namespace {
// Equal names, Latin letters compared without regard to case.
bool SameName(const QString& a, const QString& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        ushort x = a[i].unicode(), y = b[i].unicode();
        // 'A' (65) becomes 'a' (97). Cyrillic and other letters are left alone and must match
        // exactly.
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}
}  // namespace

// Looks at direct children only and passes over comments, text and other nodes kept on loading. A
// null parent gives null, so calls can be chained.
TJclSimpleXMLElem* FindFirstElem(TJclSimpleXMLElem* ParentElem, const QString& Name)
{
    if (!ParentElem) return nullptr;
    for (int i = 0; i < ParentElem->ItemCount(); ++i)
        if (ParentElem->Item(i)->Kind == TXmlNodeKind::Element && SameName(ParentElem->Item(i)->Name, Name)) return ParentElem->Item(i);
    return nullptr;
}

// Continues the search FindFirstElem began: the next sibling with the same name, or null at the
// end. It finds its place by going through the parent's children again, so LastElem must still be
// in the tree.
TJclSimpleXMLElem* FindNextElem(TJclSimpleXMLElem* LastElem)
{
    if (!LastElem || !LastElem->Parent()) return nullptr;
    TJclSimpleXMLElem* parent = LastElem->Parent();
    bool after = false;
    for (int i = 0; i < parent->ItemCount(); ++i) {
        TJclSimpleXMLElem* e = parent->Item(i);
        if (after && e->Kind == TXmlNodeKind::Element && SameName(e->Name, LastElem->Name)) return e;
        if (e == LastElem) after = true;
    }
    return nullptr;
}

// Goes down one name at a time and takes the first match at each step without turning back: if
// only the second "a" holds a "b", the path a, b finds nothing. A path that splits into no names
// gives ParentElem itself.
TJclSimpleXMLElem* FindFirstElemByPath(TJclSimpleXMLElem* ParentElem, const QString& FullPath,
                                       const QString& Separators)
{
    if (!ParentElem || FullPath.isEmpty()) return nullptr;
    TStringList names;
    StringToList(FullPath, &names, Separators);
    TJclSimpleXMLElem* cur = ParentElem;
    for (int i = 0; i < names.Count() && cur; ++i) cur = FindFirstElem(cur, names[i]);
    return cur;
}

namespace {
// One message of libxml2 with where it points: its Russian text, and the
// library's own (English) for the log.
struct TLibXmlError {
    QString File;
    // 0 when the library gave no line; Text then leaves it out.
    int Line = 0;
    QString Message;   // Russian
    QString Original;  // libxml2's own words
    // Joins whatever is known about the place with the message; with neither file nor line, the
    // message stands alone.
    QString Text() const  // "file, строка N: text"
    {
        QString where = File;
        if (Line > 0) where += QStringLiteral(", строка %1").arg(Line);
        return where.isEmpty() ? Message : where + QStringLiteral(": ") + Message;
    }
};
using TLibXmlErrors = QList<TLibXmlError>;

// A rule of the translation: libxml2's words (a regular expression over the
// message without its "Element '...': " head) and the Russian text, %1, %2...
// taking the captures.
const TRussianWordsRow kXmlRules[] = {
    // The schema check.
    {R"(\[facet 'length'\] The value has a length of '([^']*)'; this differs from the allowed length of '([^']*)')",
     "длина значения %1, а должна быть %2"},
    {R"(\[facet 'maxLength'\] The value has a length of '([^']*)'; this exceeds the allowed maximum length of '([^']*)')",
     "длина значения %1 больше наибольшей допустимой %2"},
    {R"(\[facet 'minLength'\] The value has a length of '([^']*)'; this underruns the allowed minimum length of '([^']*)')",
     "длина значения %1 меньше наименьшей допустимой %2"},
    {R"(\[facet 'maxInclusive'\] The value '(.*)' is greater than the maximum value allowed \('(.*)'\))",
     "значение «%1» больше наибольшего допустимого «%2»"},
    {R"(\[facet 'minInclusive'\] The value '(.*)' is less than the minimum value allowed \('(.*)'\))",
     "значение «%1» меньше наименьшего допустимого «%2»"},
    {R"(\[facet 'maxExclusive'\] The value '(.*)' must be less than '(.*)')", "значение «%1» должно быть меньше «%2»"},
    {R"(\[facet 'minExclusive'\] The value '(.*)' must be greater than '(.*)')", "значение «%1» должно быть больше «%2»"},
    {R"(\[facet 'totalDigits'\] The value '(.*)' has more digits than are allowed \('(.*)'\))",
     "в значении «%1» больше цифр, чем допустимо (%2)"},
    {R"(\[facet 'fractionDigits'\] The value '(.*)' has more fractional digits than are allowed \('(.*)'\))",
     "в значении «%1» больше цифр после запятой, чем допустимо (%2)"},
    {R"(\[facet 'pattern'\] The value '(.*)' is not accepted by the pattern '(.*)')",
     "значение «%1» не подходит под шаблон «%2»"},
    {R"(\[facet 'enumeration'\] The value '(.*)' is not an element of the set \{(.*)\})",
     "значение «%1» не входит в список допустимых: %2"},
    {R"('(.*)' is not a valid value of the (?:local )?(?:atomic|list|union) type '(?:xs:)?(.*)')",
     "«%1» не является допустимым значением типа %2"},
    {R"('(.*)' is not a valid value of the (?:local )?(?:atomic|list|union) type)", "«%1» не является допустимым значением"},
    {R"(Missing child element\(s\)\. Expected is (?:one of )?\( (.*) \))", "не хватает вложенного элемента, ожидается: %1"},
    {R"(Missing child element\(s\))", "не хватает вложенного элемента"},
    {R"(This element is not expected\. Expected is (?:one of )?\( (.*) \))", "элемент здесь не ожидается, ожидается: %1"},
    {R"(This element is not expected)", "элемент здесь не ожидается"},
    {R"(The attribute '(.*)' is required but missing)", "не указан обязательный атрибут «%1»"},
    {R"(The attribute '(.*)' is not allowed)", "атрибут «%1» не допускается"},
    {R"(No matching global declaration available for the validation root)", "корневой элемент не описан в схеме"},
    {R"(Character content other than whitespace is not allowed)", "текст внутри элемента не допускается"},
    {R"(Element content is not allowed)", "вложенные элементы не допускаются"},
    {R"(The value '(.*)' is not valid\. Expected is '(.*)')", "значение «%1» неверно, ожидается «%2»"},
    {R"(Duplicate key-sequence \[(.*)\])", "значение %1 повторяется, а должно быть единственным"},
    {R"(No match found for key-sequence \[(.*)\])", "нет элемента, на который ссылается значение %1"},
    // The reading of the document.
    {R"(Premature end of data in tag (\S+) line (\d+))", "документ оборван: не закрыт элемент «%1» из строки %2"},
    {R"(Extra content at the end of the document)", "лишний текст после конца документа"},
    {R"(Start tag expected, '<' not found)", "нет начального тега: текст не является XML"},
    {R"(Document is empty)", "документ пуст"},
    {R"(Opening and ending tag mismatch: (\S+) line (\d+) and (\S+))",
     "закрывающий тег «%3» не соответствует открытому в строке %2 элементу «%1»"},
    {R"(Entity '(.*)' not defined)", "сущность «%1» не определена"},
    {R"(Unescaped '<' not allowed in attributes values)", "знак «<» в значении атрибута не допускается"},
    {R"(Couldn't find end of Start Tag (\S+))", "не найден конец начального тега «%1»"},
    {R"(xmlParseEntityRef: no name)", "знак «&» без имени сущности"},
    {R"(EntityRef: expecting ';')", "после имени сущности нет «;»"},
    {R"(attributes construct error)", "атрибут записан неверно"},
    {R"re(AttValue: " or ' expected)re", "значение атрибута должно быть в кавычках"},
    {R"(Specification mandates value for attribute (\S+))", "у атрибута «%1» нет значения"},
    {R"(Attribute (\S+) redefined)", "атрибут «%1» указан дважды"},
    {R"(Input is not proper UTF-8)", "текст не в кодировке UTF-8, а другая не указана"},
    {R"(Char 0x([0-9A-Fa-f]+) out of allowed range)", "недопустимый в XML символ U+%1"},
    {R"(PCDATA invalid Char value (\d+))", "недопустимый в XML символ с кодом %1"},
    {R"(invalid character in attribute value)", "недопустимый символ в значении атрибута"},
    {R"(StartTag: invalid element name)", "неверное имя элемента"},
    {R"(EndTag: '</' not found)", "не найден закрывающий тег"},
    {R"(expected '>')", "ожидается «>»"},
    {R"(Namespace prefix (\S+) on (\S+) is not defined)", "префикс пространства имен «%1» у элемента «%2» не объявлен"},
    {R"(Comment not terminated)", "комментарий не закрыт"},
    {R"(CData section not finished)", "раздел CDATA не закрыт"},
    {R"(XML declaration allowed only at the start of the document)", "объявление XML не в начале документа"},
    {R"(Unsupported encoding (\S+))", "кодировка «%1» не поддерживается"},
    {R"(parsing XML declaration: '\?>' expected)", "объявление XML не закрыто"},
    {R"(Detected an entity reference loop)", "сущности ссылаются друг на друга по кругу"},
    // The reading of a schema.
    {R"re(failed to load external entity "(.*)")re", "файл «%1» не читается"},
    {R"(Failed to locate the main schema resource at '(.*)')", "схема «%1» не найдена"},
    {R"(Failed to load the document '(.*)' for inclusion)", "включаемая схема «%1» не загружена"},
    {R"(Failed to load the document '(.*)' for import)", "импортируемая схема «%1» не загружена"},
    {R"(The document '(.*)' has no document element)", "в документе «%1» нет корневого элемента"},
    {R"(The XML document '(.*)' is not a schema document)", "документ «%1» не является схемой XSD"},
    {R"(The QName value '(.*)' does not resolve to a\(n\) (.*) definition)", "не найдено описание «%1» (%2)"},
    {R"(The attribute '(.*)' is required but missing)", "не указан обязательный атрибут «%1»"},
};

// The rule for libxml2's words; '' when none fits.
QString RussianOfRule(const QString& Words)
{
    // Built once, on the first message, and shared by later calls.
    static const TRussianWords rules(kXmlRules, false);
    return rules.Say(Words);
}
}  // namespace

QString LibXmlErrorText(const QString& Message, int Code, int Domain)
{
    // "Element 'a': ..." and "Element 'a', attribute 'b': ..." lead the
    // schema check's words.
    static const QRegularExpression head(QStringLiteral(R"(^Element '([^']*)'(?:, attribute '([^']*)')?: (.*)$)"),
                                         QRegularExpression::DotMatchesEverythingOption);
    // The pattern lets the dot match line breaks, because quoted values in a message can contain
    // them.
    QString words = Message.trimmed();
    QString where;
    // "Element 'sum', attribute 'cur': ..." gives a place naming both sum and cur, and only the
    // words after the colon go to the table of rules.
    if (const QRegularExpressionMatch m = head.match(words); m.hasMatch()) {
        where = QStringLiteral("элемент «") + m.captured(1) + QStringLiteral("»");
        if (!m.captured(2).isEmpty()) where += QStringLiteral(", атрибут «") + m.captured(2) + QStringLiteral("»");
        words = m.captured(3).trimmed();
    }
    QString rule = RussianOfRule(words);
    // The code number is kept in these general texts, so the exact rule can still be found when
    // the words are unknown.
    if (rule.isEmpty()) {
        // A rule the table does not know: its kind from the library's domain.
        if (Domain == XML_FROM_SCHEMASV) rule = QStringLiteral("нарушено правило схемы (код %1)").arg(Code);
        else if (Domain == XML_FROM_SCHEMASP) rule = QStringLiteral("схема составлена неверно (код %1)").arg(Code);
        else if (Domain == XML_FROM_IO) rule = QStringLiteral("файл не читается (код %1)").arg(Code);
        else rule = QStringLiteral("разметка XML нарушена (код %1)").arg(Code);
    }
    return where.isEmpty() ? rule : where + QStringLiteral(": ") + rule;
}

namespace {
// Called by libxml2 for each problem; ctx is the list given when the handler was set. The error
// belongs to the library and lasts only for the call, so its texts are copied.
void CollectError(void* ctx, const xmlError* err)
{
    if (!err || !err->message) return;
    const QString original = QString::fromUtf8(err->message).trimmed();
    static_cast<TLibXmlErrors*>(ctx)->append({err->file ? QString::fromUtf8(err->file) : QString(), err->line,
                                              LibXmlErrorText(original, err->code, err->domain), original});
}
// The form with a non-const pointer, used wherever this code sets a handler.
void CollectErrorV(void* ctx, xmlErrorPtr err) { CollectError(ctx, err); }

// The library's own words of the errors shown, for the log "XmlErrors".
void LogOriginals(const TLibXmlErrors& errors, const QString& Subject)
{
    if (errors.isEmpty()) return;
    // A log that cannot be written must not take the validation result with it.
    try {
        TLogFile log(QStringLiteral("XmlErrors"), int64_t(10000000));
        for (const TLibXmlError& e : errors)
            log.AddStr(Subject + QStringLiteral(" | ") + e.Text() + QStringLiteral(" | ") + OutsideTextForLog(e.Original));
    } catch (...) {
    }
}

// The errors a line each (the first twenty; the count of the rest after them).
QString Joined(const TLibXmlErrors& errors, const QString& fallback)
{
    // The fallback covers a failure for which the library reported nothing.
    if (errors.isEmpty()) return fallback;
    constexpr int kShown = 20;
    QStringList lines;
    for (const TLibXmlError& e : errors) {
        if (lines.size() == kShown) break;
        lines << e.Text();
    }
    // With 23 errors, 20 lines are shown and the last line says that 3 more remain.
    if (errors.size() > kShown) lines << QStringLiteral("… и еще ошибок: %1").arg(errors.size() - kShown);
    return lines.join(QLatin1Char('\n'));
}

// Restores the thread's structured error handler when it goes.
struct ErrorScope {
    // The list must outlive this object, so the callers declare it first. The destructor sets no
    // handler at all, so scopes must not be nested: the end of an inner one would stop the outer
    // one's collecting.
    explicit ErrorScope(TLibXmlErrors* out) { xmlSetStructuredErrorFunc(out, CollectErrorV); }
    ~ErrorScope() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

// ---- what a schema may read
//
// A schema is outside input like any document: while one is read, every
// file libxml2 asks for (the schema itself, what it includes or imports, a
// DTD it names) passes this loader. Only files inside the schema's own folder
// are read, none that declares entities or names an outside DTD; nothing is
// fetched over the network. Each refusal is kept to be told in Russian.
struct TSchemaReading {
    QString Folder;          // canonical, with no trailing slash
    // Each item is the reference, a "|" and the reason; LoadSchema splits the first one for its
    // message.
    QStringList Refusals;    // reference | reason
};
// Points to the reading in progress on this thread and is null outside LoadSchema. The loader is
// set for the whole process, and this tells it which requests come from a schema.
thread_local TSchemaReading* t_schemaReading = nullptr;
// The loader in force before ours; it serves requests made outside a schema reading.
xmlExternalEntityLoader g_defaultLoader = nullptr;

// The external identifier of a document type, if the text's prolog names one.
QString OutsideDtdOf(QIODevice& File)
{
    // peek leaves the position alone, so the entity check that follows sees the file from its
    // start.
    const QByteArray head = File.peek(64 * 1024);
    static const QRegularExpression doctype(
        QStringLiteral(R"(<!DOCTYPE\s+[^\s\[>]+\s+(?:SYSTEM\s+(["'])(.*?)\1|PUBLIC\s+(["']).*?\3\s+(["'])(.*?)\4))"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = doctype.match(QString::fromUtf8(head));
    if (!m.hasMatch()) return QString();
    // SYSTEM "a.dtd" puts the address in capture 2; PUBLIC "p" "a.dtd" puts it in capture 5, after
    // the public name.
    return m.captured(2).isEmpty() ? m.captured(5) : m.captured(2);
}

// Finds the local file a reference means, checks its folder and beginning, and only then lets
// libxml2 open it. A refusal returns null and leaves its reason in Refusals.
xmlParserInputPtr SchemaEntityLoader(const char* URL, const char* ID, xmlParserCtxtPtr Ctxt)
{
    TSchemaReading* r = t_schemaReading;
    // Other XML work in the program must go on as before, so it gets the former loader.
    if (!r) return g_defaultLoader ? g_defaultLoader(URL, ID, Ctxt) : nullptr;
    const QString ref = QString::fromUtf8(URL ? URL : (ID ? ID : ""));
    const auto refuse = [&](const QString& Why) -> xmlParserInputPtr {
        r->Refusals << ref + u'|' + Why;
        return nullptr;
    };
    QString path;
    const QUrl url(ref);
    // Accepted are a path from the root, a "file:" address, a relative path and a drive path: in
    // "C:/x.xsd" the drive letter looks like a one-letter scheme. Another scheme, such as http, is
    // refused.
    if (ref.startsWith(u'/')) path = ref;
    else if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) path = url.toLocalFile();
    else if (url.scheme().isEmpty() || (url.scheme().size() == 1 && ref.size() > 2 && ref[2] == u'/')) path = ref;
    else return refuse(QStringLiteral("по сети схемы не загружаются"));
    const QFileInfo info(path);
    // Resolves links and ".." before the folder is compared, so a link inside the folder that
    // leads elsewhere is judged by its target.
    QString canonical = info.canonicalFilePath();
    // A file that does not exist has no canonical path; the cleaned one still allows the folder
    // check.
    if (canonical.isEmpty()) canonical = QDir::cleanPath(info.absoluteFilePath());
    // The added slash keeps a neighbour out: with the folder "/x/xsd", the file "/x/xsd2/a.xsd"
    // does not match.
    if (!canonical.startsWith(r->Folder + u'/'))
        return refuse(QStringLiteral("файл вне папки схем «") + QDir::toNativeSeparators(r->Folder) +
                      QStringLiteral("» не читается"));
    QFile f(canonical);
    // A file that does not open is not refused here; libxml2 tries it below and reports the
    // failure in its own way.
    if (f.open(QIODevice::ReadOnly)) {
        if (const QString dtd = OutsideDtdOf(f); !dtd.isEmpty())
            return refuse(QStringLiteral("схема называет DTD «") + dtd + QStringLiteral("», DTD в схемах не загружаются"));
        if (const QString why = XmlEntityRefusal(&f, QFileInfo(canonical).fileName()); !why.isEmpty())
            return refuse(why);
    }
    f.close();
    const QByteArray local = QFile::encodeName(canonical);
    // Opens the resolved path that was checked, not the reference as it was written.
    return xmlNewInputFromFile(Ctxt, local.constData());
}

void InstallSchemaLoader()
{
    static std::once_flag once;
    // Must happen once: a second pass would store SchemaEntityLoader as its own default, and a
    // request outside a schema reading would call itself without end.
    std::call_once(once, [] {
        g_defaultLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(SchemaEntityLoader);
    });
}

// The parsed schema, freed when it goes; nullptr with the reasons in Errors.
struct TSchema {
    // Owned by this object, so it must outlive the validation that uses it. A copy would free the
    // schema twice; it is passed by reference.
    xmlSchemaPtr Ptr = nullptr;
    QString Refusal;  // why a reference of the schema was not read, in Russian
    ~TSchema() { if (Ptr) xmlSchemaFree(Ptr); }
};
void LoadSchema(TSchema& Out, const QString& XSDFileName, TLibXmlErrors& Errors)
{
    InstallSchemaLoader();
    TSchemaReading reading;
    const QFileInfo root(XSDFileName);
    // Must be canonical, because the loader compares it with canonical file paths.
    reading.Folder = root.absoluteDir().canonicalPath();
    if (reading.Folder.isEmpty()) reading.Folder = QDir::cleanPath(root.absolutePath());
    // The loader adds its own slash. For the root folder "/" this leaves an empty string, and the
    // comparison is then with "/".
    if (reading.Folder.endsWith(u'/')) reading.Folder.chop(1);
    t_schemaReading = &reading;
    // Clears the thread's pointer on every way out, the early return included. It is declared
    // after reading, so it goes first and the pointer does not outlive what it points to.
    struct TReset {
        ~TReset() { t_schemaReading = nullptr; }
    } reset;
    const QByteArray xsdPath = QFile::encodeName(root.absoluteFilePath());
    xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewParserCtxt(xsdPath.constData());
    if (!pctxt) return;
    xmlSchemaSetParserStructuredErrors(pctxt, CollectErrorV, &Errors);
    Out.Ptr = xmlSchemaParse(pctxt);
    // The parsed schema does not depend on this context, which can be freed at once.
    xmlSchemaFreeParserCtxt(pctxt);
    if (reading.Refusals.isEmpty()) return;
    // A refused reference fails the schema whatever libxml2 made of it.
    if (Out.Ptr) {
        // libxml2 can carry on without an import it could not load; such a schema would check less
        // than it says, so it is dropped.
        xmlSchemaFree(Out.Ptr);
        Out.Ptr = nullptr;
    }
    const QString first = reading.Refusals.first();
    // The reason is everything after the first "|", so it may contain that sign itself.
    const QString ref = first.section(u'|', 0, 0), why = first.section(u'|', 1);
    // The schema that names the reference: the one libxml2 was reading when
    // it failed to load it, else the root.
    QString schema = root.fileName();
    // Looks for an error that mentions the reference but was reported in another file: that file
    // is the one containing the reference.
    for (const TLibXmlError& e : Errors)
        if (!e.File.isEmpty() && e.Original.contains(ref) && QFileInfo(e.File).fileName() != QFileInfo(ref).fileName()) {
            schema = QFileInfo(e.File).fileName();
            break;
        }
    if (QFileInfo(ref).fileName() == schema && ref.startsWith(u'/')) {
        // The schema itself was refused (its document type): it names it.
        Out.Refusal = QStringLiteral("Схема «") + schema + QStringLiteral("»: ") + why;
    } else {
        Out.Refusal = QStringLiteral("Схема «") + schema + QStringLiteral("» ссылается на «") + ref + QStringLiteral("»: ") + why;
    }
    TLibXmlError e;
    e.Message = Out.Refusal;
    e.Original = QStringLiteral("refused: ") + ref;
    // Put in front, so the refusal comes before the errors libxml2 reported as a result of it.
    Errors.prepend(e);
}

// Validates a parsed document: 0 valid, above 0 invalid, below 0 an internal
// error of the validator.
int ValidateDoc(xmlSchemaPtr Schema, xmlDocPtr Doc, TLibXmlErrors& Errors)
{
    // Errors found are appended to the list, so callers clear it first to keep the schema's
    // messages apart from the document's.
    xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(Schema);
    xmlSchemaSetValidStructuredErrors(vctxt, CollectErrorV, &Errors);
    const int rc = xmlSchemaValidateDoc(vctxt, Doc);
    xmlSchemaFreeValidCtxt(vctxt);
    return rc;
}
}  // namespace

// Returns an empty string for a valid document and otherwise the text to show. Standard exceptions
// become text as well, so callers have one result to check.
QString ValidateXMLFileWithXSD(const QString& XMLFileName, const QString& XSDFileName)
{
    try {
        TLibXmlErrors errors;
        ErrorScope scope(&errors);
        const QByteArray xmlPath = QFile::encodeName(XMLFileName);

        if (!QFile::exists(XSDFileName))
            return QStringLiteral("Ошибка загрузки XSD: файл %1 не найден").arg(XSDFileName);
        TSchema schema;
        LoadSchema(schema, XSDFileName, errors);
        if (!schema.Ptr) {
            LogOriginals(errors, XSDFileName);
            return QStringLiteral("Ошибка загрузки XSD: ") + (schema.Refusal.isEmpty() ? Joined(errors, XSDFileName) : schema.Refusal);
        }

        QString result;
        // A schema that loaded may still have left warnings; they must not appear among the
        // document's errors.
        errors.clear();
        if (!QFile::exists(XMLFileName)) {
            // The condition also stores the refusal in result. If the file does not open, result
            // stays empty and the last branch runs, where libxml2 reports the reason.
            result = QStringLiteral("Ошибка загрузки XML: файл %1 не найден").arg(XMLFileName);
        } else if (QFile file(XMLFileName); file.open(QIODevice::ReadOnly) && !(result = XmlEntityRefusal(&file, XMLFileName)).isEmpty()) {
            result = QStringLiteral("Ошибка загрузки XML: ") + result;
        } else {
            xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
            // XML_PARSE_NONET keeps the parser from using the network for anything the document
            // names.
            xmlDocPtr doc = ctxt ? xmlCtxtReadFile(ctxt, xmlPath.constData(), nullptr, XML_PARSE_NONET) : nullptr;
            if (!doc) {
                result = QStringLiteral("Ошибка загрузки XML: ") + Joined(errors, XMLFileName);
            } else {
                // Above 0 the document breaks the schema; below 0 the validator itself failed,
                // which gets a different heading.
                const int rc = ValidateDoc(schema.Ptr, doc, errors);
                if (rc > 0)
                    result = QStringLiteral("Ошибка загрузки XML: ") + Joined(errors, XMLFileName);
                else if (rc < 0)
                    result = QStringLiteral("Ошибка валидации: ") + Joined(errors, XMLFileName);
                xmlFreeDoc(doc);
            }
            // Freeing the context does not free the document, so each has its own call.
            if (ctxt) xmlFreeParserCtxt(ctxt);
        }
        if (!result.isEmpty()) LogOriginals(errors, XMLFileName);
        return result;
    } catch (const std::exception& e) {
        return QStringLiteral("Ошибка в процедуре ValidateXMLFileWithXSD: ") + QString::fromUtf8(e.what());
    }
}

// The counterpart for a document in memory: it gives the kind of failure and the first error's
// place instead of a joined text, and lets exceptions through to the caller.
TXsdCheck ValidateXmlWithXsd(const QByteArray& Xml, const QString& XSDFileName)
{
    TXsdCheck out;
    TLibXmlErrors errors;
    ErrorScope scope(&errors);
    // Fills out from the first collected error, or from Fallback when there is none. It changes
    // out directly, so some calls below ignore the returned copy.
    auto first = [&](TXsdCheck::TKind Kind, const QString& Fallback) {
        out.Kind = Kind;
        if (errors.isEmpty()) {
            out.Message = Fallback;
            if (Kind == TXsdCheck::SchemaUnreadable) out.File = XSDFileName;
        } else {
            out.Line = errors.first().Line;
            out.Message = errors.first().Message;
            out.File = errors.first().File;
        }
        return out;
    };
    if (!QFile::exists(XSDFileName)) return first(TXsdCheck::SchemaUnreadable, QStringLiteral("файл не найден"));
    TSchema schema;
    LoadSchema(schema, XSDFileName, errors);
    if (!schema.Ptr) {
        LogOriginals(errors, XSDFileName);
        // The refusal text already names the schema and the reference, so it is used as it is,
        // with the main schema as the file.
        if (!schema.Refusal.isEmpty()) {
            out.Kind = TXsdCheck::SchemaUnreadable;
            out.File = XSDFileName;
            out.Message = schema.Refusal;
            return out;
        }
        return first(TXsdCheck::SchemaUnreadable, QStringLiteral("схема не читается"));
    }
    // Needed before the entity check: a schema warning still in the list would be shown in place
    // of the refusal's own text.
    errors.clear();
    if (QString why = XmlEntityRefusal(QByteArrayView(Xml), QStringLiteral("документ")); !why.isEmpty())
        return first(TXsdCheck::Malformed, why);
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    xmlDocPtr doc = ctxt ? xmlCtxtReadMemory(ctxt, Xml.constData(), int(Xml.size()), nullptr, nullptr, XML_PARSE_NONET)
                         : nullptr;
    if (!doc) {
        first(TXsdCheck::Malformed, QStringLiteral("текст не является правильным XML"));
    } else {
        // Any result but 0 counts as Invalid here, an internal failure of the validator included.
        if (ValidateDoc(schema.Ptr, doc, errors) != 0) first(TXsdCheck::Invalid, QStringLiteral("документ не прошёл проверку"));
        xmlFreeDoc(doc);
    }
    if (ctxt) xmlFreeParserCtxt(ctxt);
    if (!out.Ok()) LogOriginals(errors, QStringLiteral("документ по схеме ") + XSDFileName);
    return out;
}
