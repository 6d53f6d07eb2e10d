// Documents whose document type declares entities are refused before any
// reader expands them: the look at a document's beginning in every disguise
// the XML reader sees through, then each reader of outside XML in core.
#include "core/ClientDataSet.h"
#include "core/ExcelImport.h"
#include "core/XmlUtils.h"
#include "core/Zip.h"
#include "core/tests/xml_attacks.h"
#include <QBuffer>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <cstring>
#include <map>

namespace {

const QString kRefused = QStringLiteral(" не принят: описание типа документа (DTD) объявляет сущности");

// A stream giving at most 1000 bytes a read, as a part of an archive may.
class TTrickle : public QIODevice {
public:
    explicit TTrickle(QByteArray Data) : m_data(std::move(Data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* Out, qint64 Max) override
    {
        const qint64 n = std::min<qint64>({Max, 1000, m_data.size() - m_at});
        memcpy(Out, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_at = 0;
};

// The look at the bytes, at a file-like device and at a trickling stream;
// the devices are read through afterwards, so nothing looked at is lost.
std::vector<QString> Looks(const QByteArray& Doc)
{
    QBuffer buffer;
    buffer.setData(Doc);
    buffer.open(QIODevice::ReadOnly);
    TTrickle trickle(Doc);
    std::vector<QString> r{XmlEntityRefusal(Doc, QStringLiteral("d.xml")), XmlEntityRefusal(&buffer, QStringLiteral("d.xml")),
                           XmlEntityRefusal(&trickle, QStringLiteral("d.xml"))};
    EXPECT_EQ(buffer.readAll(), Doc);
    EXPECT_EQ(trickle.readAll(), Doc);
    return r;
}

// Whether the XML reader itself finds an entity declared in Doc: the
// disguise is one it sees through.
bool ReaderSeesEntities(const QByteArray& Doc)
{
    QXmlStreamReader r(Doc);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::DTD) return !r.entityDeclarations().isEmpty();
    return false;
}

QByteArray Encoded(const char* Encoding, const QByteArray& Utf8)
{
    QStringEncoder e(Encoding);
    return e(QString::fromUtf8(Utf8));
}

TEST(XmlEntityGuard, RefusesEntitiesInEveryDisguise)
{
    const QByteArray small = "<!DOCTYPE r [<!ENTITY a \"x\">]><r>&a;</r>";
    struct Case {
        const char* Name;
        QByteArray Doc;
        bool ReaderCheck = true;  // the huge ones are not handed to the reader
    };
    std::vector<Case> cases;
    for (const TXmlAttack& a : XmlAttacks("<r>", "</r>")) cases.push_back({a.Name, a.Doc, false});
    const std::vector<Case> disguises = {
        {"parameter entity grows the document type itself",
         "<!DOCTYPE r [<!ENTITY % p \"<!-- " + QByteArray(4000, 'p') + " -->\">" + QByteArray("%p;").repeated(100000) + "]><r/>", false},
        {"utf-16 with a byte order mark", "\xFF\xFE" + Encoded("UTF-16LE", small)},
        {"utf-16 without one", Encoded("UTF-16BE", small)},
        {"utf-8 with a byte order mark", "\xEF\xBB\xBF" + small},
        {"the declaration names EBCDIC for the rest", "<?xml version=\"1.0\" encoding=\"IBM037\"?>" + Encoded("IBM037", small)},
        {"comments and instructions holding ]> and <r>",
         "<!-- ]> --><?pi ]>?><!DOCTYPE r [<!-- ]><r> --><?x ]><r>?><!ENTITY a \"x\">]><r>&a;</r>"},
        {"an outside DTD's name holding ]> and a quote", "<!DOCTYPE r SYSTEM '\"]>' [<!ENTITY a \"x\">]><r>&a;</r>"},
        {"a default value holding the other quote", "<!DOCTYPE r [<!ATTLIST r b CDATA \"'\"><!ENTITY a \"x\">]><r b='&a;'/>"},
        {"behind a comment longer than the first look", "<!--" + QByteArray(300000, 'c') + "-->" + small},
    };
    cases.insert(cases.end(), disguises.begin(), disguises.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.ReaderCheck) EXPECT_TRUE(ReaderSeesEntities(c.Doc));
        for (const QString& look : Looks(c.Doc)) EXPECT_EQ(look, QStringLiteral("Документ «d.xml»") + kRefused);
    }
    EXPECT_EQ(XmlEntityRefusal(QString::fromUtf8(small), QString()), QStringLiteral("Документ XML") + kRefused);
}

TEST(XmlEntityGuard, LeavesOtherDocumentsToTheReader)
{
    const struct {
        const char* Name;
        QByteArray Doc;
    } cases[] = {
        {"plain", "<?xml version=\"1.0\"?>\n<r a=\"&amp;&#1062;\">&lt;</r>"},
        {"windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>" + Encoded("windows-1251", "Цена") + "</r>"},
        {"a document type without entities", "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA \"]>\">]><r/>"},
        {"an outside DTD no reader fetches", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:1/r.dtd\"><r/>"},
        {"a declaration inside a comment", "<!DOCTYPE r [<!-- <!ENTITY a \"x\"> -->]><r/>"},
        {"declarations as text after the root",
         "<r><![CDATA[<!DOCTYPE r [<!ENTITY a \"x\">]>]]><!-- <!ENTITY b \"y\"> --></r>"},
        {"a large document", "<r>" + QByteArray("<a>1</a>").repeated(1 << 20) + "</r>"},
        {"cut inside the document type", "<!DOCTYPE r [<!ELEMENT r ANY>"},
        {"empty", ""},
        {"not XML", "Наименование;Цена\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const QString& look : Looks(c.Doc)) EXPECT_EQ(look, QString());
    }
    TJclSimpleXML xml;
    xml.LoadFromString(QStringLiteral("<!DOCTYPE r [<!ELEMENT r ANY>]><r>1</r>"));
    EXPECT_EQ(xml.Root()->Value, "1");
}

TEST(XmlEntityGuard, PrologLongerThanAMegabyteIsRefused)
{
    const QByteArray doc = "<!--" + QByteArray(2 << 20, 'c') + "--><r/>";
    for (const QString& look : Looks(doc))
        EXPECT_EQ(look, QStringLiteral("Документ «d.xml» не принят: начало документа до корневого элемента длиннее 1 МБ"));
}

TEST(XmlEntityGuard, SimpleXmlRefusesNamingTheDocumentAndKeepsItsTree)
{
    QTemporaryDir dir;
    for (const TXmlAttack& a : XmlAttacks("<r>", "</r>")) {
        SCOPED_TRACE(a.Name);
        TJclSimpleXML xml;
        xml.LoadFromString(QStringLiteral("<old/>"));
        const QString file = dir.filePath(QStringLiteral("ответ.xml"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(a.Doc);
        f.close();
        const auto message = [&](auto Load) {
            try {
                Load();
            } catch (const EXmlError& e) {
                return e.Message();
            }
            return QStringLiteral("read");
        };
        EXPECT_EQ(message([&] { xml.LoadFromBytes(a.Doc, QStringLiteral("ответ УТМ")); }), QStringLiteral("Документ «ответ УТМ»") + kRefused);
        EXPECT_EQ(message([&] { xml.LoadFromFile(file); }), QStringLiteral("Документ «%1»").arg(file) + kRefused);
        EXPECT_EQ(message([&] { xml.LoadFromString(QString::fromUtf8(a.Doc)); }), QStringLiteral("Документ XML") + kRefused);
        EXPECT_EQ(xml.Root()->Name, "old");

        const QString xsd = dir.filePath(QStringLiteral("r.xsd"));
        QFile s(xsd);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"r\" type=\"xs:string\"/></xs:schema>");
        s.close();
        EXPECT_EQ(ValidateXMLFileWithXSD(file, xsd), QStringLiteral("Ошибка загрузки XML: Документ «%1»").arg(file) + kRefused);
    }
}

TEST(XmlEntityGuard, DataPacketIsRefusedAndTheDataSetKeepsItsRows)
{
    QTemporaryDir dir;
    const QByteArray fields = "<METADATA><FIELDS><FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"20\"/></FIELDS></METADATA>";
    const struct {
        const char* Where;
        QByteArray Before, After;
    } places[] = {
        {"a field's name", "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"",
         "\" fieldtype=\"string\" WIDTH=\"20\"/></FIELDS></METADATA><ROWDATA><ROW NAME=\"x\"/></ROWDATA></DATAPACKET>"},
        {"a row", "<DATAPACKET Version=\"2.0\">" + fields + "<ROWDATA><ROW NAME=\"", "\"/></ROWDATA></DATAPACKET>"},
        {"a packet without rows", "<DATAPACKET Version=\"2.0\">" + fields + "<PARAMS X=\"", "\"/></DATAPACKET>"},
    };
    for (const auto& p : places)
        for (const TXmlAttack& a : XmlAttacks(p.Before, p.After)) {
            SCOPED_TRACE(std::string(p.Where) + ", " + a.Name);
            const QString file = dir.filePath(QStringLiteral("пакет.cds"));
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(a.Doc);
            f.close();
            TClientDataSet ds;
            QBuffer before;
            before.setData("<DATAPACKET Version=\"2.0\">" + fields + "<ROWDATA><ROW NAME=\"прежняя\"/></ROWDATA></DATAPACKET>");
            before.open(QIODevice::ReadOnly);
            ds.LoadFromStream(before, QStringLiteral("прежний"));
            try {
                ds.LoadFromFile(file);
                ADD_FAILURE() << "read";
            } catch (const EDatabaseError& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Документ «%1»").arg(file) + kRefused);
            }
            ASSERT_EQ(ds.RecordCount(), 1);
            EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "прежняя");
        }
}

// Each part of a workbook in turn carries the attack; the others are sound.
TEST(XmlEntityGuard, ExcelWorkbookIsRefusedNamingThePartAndNothingRead)
{
    const std::vector<std::pair<QString, QByteArray>> sound = {
        {"xl/workbook.xml", R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
                            R"(<sheet name="Лист" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/styles.xml", R"(<styleSheet><cellXfs><xf numFmtId="0"/></cellXfs></styleSheet>)"},
        {"xl/sharedStrings.xml", "<sst><si><t>Код</t></si></sst>"},
        {"xl/worksheets/sheet1.xml", R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
                                     R"(<row r="2"><c r="A2"><v>7</v></c></row></sheetData></worksheet>)"},
    };
    const std::map<QString, std::pair<QByteArray, QByteArray>> attacked = {
        {"xl/workbook.xml", {R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name=")",
                             R"(" r:id="rId1"/></sheets></workbook>)"}},
        {"xl/_rels/workbook.xml.rels", {R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml" Type=")", R"("/></Relationships>)"}},
        {"xl/styles.xml", {R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode=")", R"("/></numFmts></styleSheet>)"}},
        {"xl/sharedStrings.xml", {"<sst><si><t>", "</t></si></sst>"}},
        {"xl/worksheets/sheet1.xml", {R"(<worksheet><sheetData><row r="1"><c r="A1" t="str"><v>)", "</v></c></row></sheetData></worksheet>"}},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("прайс.xlsx"));
    const auto write = [&](const QString& Part, const QByteArray& Doc) {
        QByteArray zip;
        for (const auto& [name, text] : sound) ZipAddStream(QString(), &zip, name == Part ? Doc : text, name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(zip);
    };
    write(QString(), QByteArray());
    TClientDataSet good;
    ASSERT_TRUE(ReadXLS(&good, file, false, true, 0, false, QString(), QString(), false));
    EXPECT_EQ(good.RecordCount(), 1);
    for (const auto& [part, around] : attacked)
        for (const TXmlAttack& a : XmlAttacks(around.first, around.second)) {
            SCOPED_TRACE(part.toStdString() + ", " + a.Name);
            write(part, a.Doc);
            TClientDataSet ds;
            try {
                ReadXLS(&ds, file, false, true, 0, false, QString(), QString(), false);
                ADD_FAILURE() << "read";
            } catch (const EXLSError& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Документ «%1, %2»").arg(file, part) + kRefused);
            }
            EXPECT_FALSE(ds.Active());
        }
}

}  // namespace
