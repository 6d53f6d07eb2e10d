// XML element searches, the simple XML reader, HTTP status texts, and schema
// validation compared with xmllint --schema on the same files.
#include "core/HttpStatus.h"
#include "core/XmlUtils.h"
#include "core/tests/TestEvents.h"
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const char* kDoc = R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <Documents>
    <Document id="1"><Header>first</Header></Document>
    <Other/>
    <document id="2"><Header>second</Header></document>
    <Document id="3"/>
  </Documents>
  <Documents><Document id="9"/></Documents>
</root>)";

TEST(XmlSearch, FindsByNameAndPath)
{
    TJclSimpleXML xml;
    xml.LoadFromString(QString::fromUtf8(kDoc));
    TJclSimpleXMLElem* root = xml.Root();
    ASSERT_NE(root, nullptr);
    TJclSimpleXMLElem* docs = FindFirstElem(root, "documents");  // case of Latin letters ignored
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(docs->Name, "Documents");

    TJclSimpleXMLElem* d = FindFirstElem(docs, "Document");
    ASSERT_NE(d, nullptr);
    QStringList ids;
    for (; d; d = FindNextElem(d)) ids << d->PropertyValue("id");
    EXPECT_EQ(ids, QStringList({"1", "2", "3"}));  // skips Other, ends after the last

    TJclSimpleXMLElem* h = FindFirstElemByPath(root, "Documents;Document;Header");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Value, "first");
    EXPECT_EQ(FindFirstElemByPath(root, "Documents/Document/Header", "/"), h);
    EXPECT_EQ(FindFirstElemByPath(root, "Documents;Missing;Header"), nullptr);
    EXPECT_EQ(FindFirstElemByPath(root, ""), nullptr);
    EXPECT_EQ(FindFirstElemByPath(nullptr, "Documents"), nullptr);
    EXPECT_EQ(FindFirstElem(nullptr, "x"), nullptr);
    EXPECT_EQ(FindNextElem(nullptr), nullptr);
    EXPECT_EQ(FindNextElem(root), nullptr);
    EXPECT_EQ(FindFirstElem(root, QString::fromUtf8("ДОКУМЕНТЫ")), nullptr);
}

TEST(XmlSearch, MalformedTextNamesTheFileAndLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.xml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<a>\n<b></a>\n");
    f.close();
    TJclSimpleXML xml;
    try {
        xml.LoadFromFile(path);
        FAIL() << "no error";
    } catch (const EXmlError& e) {
        EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8("строка 2"))) << e.Message().toStdString();
    }
    EXPECT_THROW(xml.LoadFromFile(dir.filePath("none.xml")), EFOpenError);
}

// The readers of documents (KeepNodes off) see elements only, as before:
// comments and instructions dropped, CDATA joined to the value. Entities
// declared in a document type are never expanded: such a document is
// refused, whether the reader keeps nodes or not; a plain document type is
// read.
TEST(XmlNodes, ReadersSeeElementsAndEntitiesAreNeverExpanded)
{
    const QString mixed = QString::fromUtf8("<?xml version=\"1.0\"?><!-- c --><?pi x?><!DOCTYPE r><r><!-- d --><a><![CDATA[<1>]]>2</a><?p y?></r>");
    TJclSimpleXML plain;
    plain.LoadFromString(mixed);
    EXPECT_EQ(plain.PrologCount(), 0);
    ASSERT_EQ(plain.Root()->ItemCount(), 1);
    EXPECT_EQ(plain.Root()->Item(0)->Value, "<1>2");
    EXPECT_EQ(FindFirstElem(plain.Root(), "a"), plain.Root()->Item(0));
    TJclSimpleXML kept;
    kept.KeepNodes = true;
    kept.LoadFromString(mixed);
    ASSERT_EQ(kept.PrologCount(), 3);
    EXPECT_EQ(kept.PrologItem(2)->Kind, TXmlNodeKind::DocType);
    EXPECT_EQ(kept.PrologItem(2)->Value, "r");
    ASSERT_EQ(kept.Root()->ItemCount(), 3);
    EXPECT_EQ(kept.Root()->Item(0)->ClassName(), "TJclSimpleXMLElemComment");
    EXPECT_EQ(FindFirstElem(kept.Root(), "a"), kept.Root()->Item(1));
    EXPECT_EQ(kept.SaveToString().toStdString(), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c --><?pi x?><!DOCTYPE r><r><!-- d --><a><![CDATA[<1>]]>2</a><?p y?></r>"));
    for (const char* doc : {"<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;&a;\">]><r>&b;</r>",
                            "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>",
                            "<!DOCTYPE r SYSTEM \"http://example.invalid/r.dtd\"><r>&e;</r>"}) {
        for (bool keep : {false, true}) {
            TJclSimpleXML xml;
            xml.KeepNodes = keep;
            EXPECT_THROW(xml.LoadFromString(QString::fromUtf8(doc)), EXmlError) << doc;
        }
    }
}

TEST(HttpStatusText, KnownAndUnknownCodes)
{
    EXPECT_EQ(GetHttpStatusText(200), "HTTP_STATUS_OK: The request completed successfully.");
    EXPECT_TRUE(GetHttpStatusText(100).startsWith("HTTP_STATUS_CONTINUE:  The"));
    EXPECT_TRUE(GetHttpStatusText(404).startsWith("HTTP_STATUS_NOT_FOUND: "));
    EXPECT_TRUE(GetHttpStatusText(505).startsWith("HTTP_STATUS_VERSION_NOT_SUP: "));
    for (int code : {0, 306, 418, 506, -1}) EXPECT_EQ(GetHttpStatusText(code), "") << code;
}

const char* kXsd = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="order">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="item" maxOccurs="unbounded">
          <xs:complexType>
            <xs:attribute name="qty" type="xs:positiveInteger" use="required"/>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
      <xs:attribute name="date" type="xs:date"/>
    </xs:complexType>
  </xs:element>
</xs:schema>)";

void Write(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

int Xmllint(const QString& xml, const QString& xsd)
{
    TTestProcess p;
    p.start("xmllint", {"--noout", "--nonet", "--schema", xsd, xml});
    p.waitForFinished(kTestEventWaitMs);
    return p.exitCode();
}

TEST(XmlSchema, AgreesWithXmllint)
{
    QTemporaryDir dir;
    const QString xsd = dir.filePath("order.xsd");
    Write(xsd, kXsd);
    struct Case {
        const char* name;
        const char* text;
        const char* prefix;  // "" for valid
    } cases[] = {
        {"ok.xml", "<order date=\"2024-01-31\"><item qty=\"1\"/><item qty=\"5\"/></order>", ""},
        {"zero.xml", "<order><item qty=\"0\"/></order>", "Ошибка загрузки XML: "},
        {"date.xml", "<order date=\"31.01.2024\"><item qty=\"1\"/></order>", "Ошибка загрузки XML: "},
        {"empty.xml", "<order/>", "Ошибка загрузки XML: "},
        {"other.xml", "<invoice/>", "Ошибка загрузки XML: "},
        {"broken.xml", "<order><item qty=\"1\"></order>", "Ошибка загрузки XML: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        Write(path, c.text);
        const QString r = ValidateXMLFileWithXSD(path, xsd);
        const int lint = Xmllint(path, xsd);
        if (*c.prefix == 0) {
            EXPECT_EQ(r, "");
            EXPECT_EQ(lint, 0);
        } else {
            EXPECT_TRUE(r.startsWith(QString::fromUtf8(c.prefix))) << r.toStdString();
            EXPECT_TRUE(r.contains(path)) << r.toStdString();
            EXPECT_NE(lint, 0);
        }
    }
}

TEST(XmlSchema, MissingOrBrokenFiles)
{
    QTemporaryDir dir;
    const QString xsd = dir.filePath("order.xsd");
    Write(xsd, kXsd);
    const QString xml = dir.filePath("ok.xml");
    Write(xml, "<order><item qty=\"1\"/></order>");

    QString r = ValidateXMLFileWithXSD(xml, dir.filePath("none.xsd"));
    EXPECT_TRUE(r.startsWith(QString::fromUtf8("Ошибка загрузки XSD: "))) << r.toStdString();
    EXPECT_TRUE(r.contains("none.xsd"));

    const QString badXsd = dir.filePath("bad.xsd");
    Write(badXsd, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/></xs:schema>");
    r = ValidateXMLFileWithXSD(xml, badXsd);
    EXPECT_TRUE(r.startsWith(QString::fromUtf8("Ошибка загрузки XSD: "))) << r.toStdString();
    EXPECT_NE(Xmllint(xml, badXsd), 0);

    r = ValidateXMLFileWithXSD(dir.filePath("none.xml"), xsd);
    EXPECT_TRUE(r.startsWith(QString::fromUtf8("Ошибка загрузки XML: "))) << r.toStdString();
    EXPECT_TRUE(r.contains("none.xml"));

    // An external entity is neither fetched nor expanded into the document.
    const QString xxe = dir.filePath("xxe.xml");
    Write(xxe, "<!DOCTYPE order [<!ENTITY e SYSTEM \"http://127.0.0.1:1/x\">]><order><item qty=\"1\"/>&e;</order>");
    r = ValidateXMLFileWithXSD(xxe, xsd);
    EXPECT_FALSE(r.startsWith(QString::fromUtf8("Ошибка в процедуре")));
}

}  // namespace
