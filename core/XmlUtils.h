#pragma once
// A simple XML element tree (names, values, attributes, children in document
// order), the searches the document readers walk it with, and validation of
// an XML file against an XML schema. Besides elements the tree holds, where
// a reader asks for them (KeepNodes) or a writer adds them, comments, CDATA
// sections, texts, the document type and processing instructions.
#include "core/Exceptions.h"
#include "core/Object.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

ORV_DECLARE_EXCEPTION(EXmlError, Exception, "XML error")

class QIODevice;

// Every reader of XML that comes from outside (a file, a part of an archive,
// a service's reply) looks at the document's beginning through this first. A
// document type that declares entities is refused before any reader sees it:
// internal ones grow a few kilobytes into gigabytes of text (entities of
// entities, or one long entity used many thousands of times), parameter ones
// do the same inside the document type itself, external ones name files or
// addresses. The look decodes the text as the XML readers do (a byte order
// mark, the encoding the declaration names) and ends at the root element, so
// it costs the same for a document of any size. A document type without
// entities, or one merely naming an outside file that no reader fetches, is
// left to the reader.
// '' when the document may be read; else the reason, in Russian, naming
// Document ("Документ XML" when it is empty). The device is only peeked at.
QString XmlEntityRefusal(QStringView Text, const QString& Document);
QString XmlEntityRefusal(QByteArrayView Bytes, const QString& Document);
QString XmlEntityRefusal(QIODevice* Device, const QString& Document);

// The check on the reader's own line: raises E with the reason, else hands
// Xml back, e.g. QXmlStreamReader x(RefuseXmlEntities<EXLSError>(Bytes, Name));
template <class E = EXmlError, class T>
const T& RefuseXmlEntities(const T& Xml, const QString& Document)
{
    if (QString why = XmlEntityRefusal(Xml, Document); !why.isEmpty()) throw E(std::move(why));
    return Xml;
}

// The kinds of nodes. A style sheet and an MSO application are processing
// instructions of the targets "xml-stylesheet" and "mso-application".
enum class TXmlNodeKind { Element, Comment, CData, Text, DocType, ProcessingInstruction, StyleSheet, MSOApplication };

class TJclSimpleXMLElem : public TObject {
public:
    explicit TJclSimpleXMLElem(const QString& AName = QString(), TJclSimpleXMLElem* AParent = nullptr)
        : Name(AName), FParent(AParent) {}
    // "TJclSimpleXMLElem" for an element; "TJclSimpleXMLElemComment" and the
    // like for the other kinds.
    QString ClassName() const override;

    TXmlNodeKind Kind = TXmlNodeKind::Element;
    QString Name;   // the qualified name, as written ("ns:Name"); of an instruction its target
    QString Value;  // the element's own text; the content of any other node
    QList<QPair<QString, QString>> Properties;  // attributes in document order

    TJclSimpleXMLElem* Parent() const { return FParent; }
    int ItemCount() const { return int(FItems.size()); }
    TJclSimpleXMLElem* Item(int Index) const { return FItems.at(size_t(Index)).get(); }
    TJclSimpleXMLElem* AddItem(const QString& AName, const QString& AValue = QString());
    // A node of another kind (or an element) added at the end.
    TJclSimpleXMLElem* AddNode(TXmlNodeKind AKind, const QString& AValue, const QString& AName = QString());
    // Index from 0 to ItemCount(); the child goes before the one at Index.
    TJclSimpleXMLElem* InsertItem(int Index, const QString& AName, const QString& AValue = QString());
    void DeleteItem(int Index);
    void MoveItem(int From, int To);
    void ClearItems() { FItems.clear(); }
    int IndexOfItem(const TJclSimpleXMLElem* Child) const;
    // The children in the order of their names (equal names keep their order).
    void SortItems();
    // A copy of Source (its value, attributes and children) put before the
    // child at Index (0 to ItemCount()).
    TJclSimpleXMLElem* InsertCopy(int Index, const TJclSimpleXMLElem& Source);
    // Takes Source's name, value, attributes and a copy of its children.
    void Assign(const TJclSimpleXMLElem& Source);
    QString PropertyValue(const QString& AName, const QString& Default = QString()) const;
    // The element as XML text; a non-empty Indent puts each child element on a
    // line of its own, indented by Indent per level below Level. A comment
    // with "--" or an instruction with "?>" in its content raises EXmlError.
    QString SaveToString(const QString& Indent = QString(), const QString& Level = QString()) const;

private:
    TJclSimpleXMLElem* FParent;
    std::vector<std::unique_ptr<TJclSimpleXMLElem>> FItems;
};

class TJclSimpleXML : public TObject {
public:
    TJclSimpleXML();
    ~TJclSimpleXML() override;
    QString ClassName() const override { return QStringLiteral("TJclSimpleXML"); }
    TJclSimpleXMLElem* Root() const { return FRoot.get(); }
    // The root, made without a name when the document has none yet.
    TJclSimpleXMLElem* EnsureRoot();
    // Whether reading keeps comments, CDATA sections (else their text joins
    // the element's value), the document type and processing instructions;
    // the ones before the root go to the prolog. Off: they are dropped.
    bool KeepNodes = false;
    // The nodes between the XML declaration and the root.
    int PrologCount() const { return int(FProlog.size()); }
    TJclSimpleXMLElem* PrologItem(int Index) const { return FProlog.at(size_t(Index)).get(); }
    TJclSimpleXMLElem* AddPrologNode(TXmlNodeKind AKind, const QString& AValue, const QString& AName = QString());
    void ClearProlog() { FProlog.clear(); }
    // The document with its prolog (version 1.0, the given encoding), laid out
    // with Indent as SaveToString of an element does.
    QString SaveToString(const QString& Encoding = QStringLiteral("UTF-8"), const QString& Indent = QString()) const;
    // Writes the text in UTF-8; raises EFCreateError when the file cannot be written.
    void SaveToFile(const QString& FileName, const QString& Indent = QString()) const;
    // Malformed text raises EXmlError with the line, the column and the
    // reason (and the file's name when read from a file). Entities are never
    // expanded: a document type that declares any is refused (XmlEntityRefusal,
    // naming Source).
    void LoadFromString(const QString& Text);
    void LoadFromBytes(const QByteArray& Bytes, const QString& Source = QString());
    void LoadFromFile(const QString& FileName);

private:
    std::unique_ptr<TJclSimpleXMLElem> FRoot;
    std::vector<std::unique_ptr<TJclSimpleXMLElem>> FProlog;
};

// nil when ParentElem is nil; else its first child element named Name (Latin
// letters compared without regard to case).
TJclSimpleXMLElem* FindFirstElem(TJclSimpleXMLElem* ParentElem, const QString& Name);
// The next sibling after LastElem with the same name (nil for the root).
TJclSimpleXMLElem* FindNextElem(TJclSimpleXMLElem* LastElem);
// Walks FullPath (names split at Separators, not trimmed) from ParentElem.
TJclSimpleXMLElem* FindFirstElemByPath(TJclSimpleXMLElem* ParentElem, const QString& FullPath,
                                       const QString& Separators = QStringLiteral(";"));

// A schema and what it includes or imports are read like any outside XML:
// only files inside the schema's own folder (xs:include and xs:import by a
// name there), never over the network, none that names a DTD or declares
// entities. Anything else refuses the schema with a Russian reason that names
// the schema and the reference ("Схема «a.xsd» ссылается на «http://...»:
// по сети схемы не загружаются").
//
// The errors libxml2 reports are told in Russian: the element (and the
// attribute), the rule and the line ("элемент «subject_id»: длина значения
// 13, а должна быть 11"); the library's own words go to the log "XmlErrors".

// '' when the XML file is valid against the schema; otherwise the error,
// beginning with "Ошибка загрузки XSD: ", "Ошибка загрузки XML: " (the file
// cannot be read, is malformed or breaks the schema: validation runs while
// the file loads) or "Ошибка в процедуре ValidateXMLFileWithXSD: ". Never
// raises. Nothing is fetched over the network and entities are not expanded:
// an XML file whose document type declares any is refused (XmlEntityRefusal).
QString ValidateXMLFileWithXSD(const QString& XMLFileName, const QString& XSDFileName);

// The first problem of an XML text (UTF-8, or as its declaration says)
// against an XML schema file, in Russian, and where it points. Nothing is
// fetched over the network; a text whose document type declares entities is
// refused as malformed. Never raises.
struct TXsdCheck {
    enum TKind { Valid, SchemaUnreadable, Malformed, Invalid } Kind = Valid;
    int Line = 0;     // the line libxml2 names (of the text, or of File for a schema error); 0 when none
    QString File;     // the schema file for SchemaUnreadable, else empty
    QString Message;  // the reason in Russian
    bool Ok() const { return Kind == Valid; }
};

// libxml2's message (of its error Code in the library's Domain) in Russian:
// the element and attribute it names, then the rule ("элемент «n»: значение
// «12» больше наибольшего допустимого «9»"); a message the table does not
// know is named by its kind and code.
QString LibXmlErrorText(const QString& Message, int Code, int Domain);
TXsdCheck ValidateXmlWithXsd(const QByteArray& Xml, const QString& XSDFileName);
