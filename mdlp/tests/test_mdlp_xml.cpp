// The service's answers that declare entities are refused before anything
// is expanded; a document type without entities is read. The documents the
// builders send are checked for the elements their kinds require.
#include "core/tests/xml_attacks.h"
#include "mdlp/MdlpXml.h"
#include "mdlp/tests/MdlpXsd.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

TEST(MdlpXml, AnswersDeclaringEntitiesAreRefused)
{
    for (const TXmlAttack& a : XmlAttacks("<documents><result><operation_result>", "</operation_result></result></documents>")) {
        SCOPED_TRACE(a.Name);
        TJclSimpleXML xml;
        try {
            MdlpLoadXml(xml, QString::fromUtf8(a.Doc));
            ADD_FAILURE() << "read";
        } catch (const EXmlError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Документ «ответ МДЛП» не принят: описание типа документа (DTD) объявляет сущности"));
        }
        EXPECT_EQ(xml.Root(), nullptr);
    }
    TJclSimpleXML xml;
    MdlpLoadXml(xml, QStringLiteral("<!DOCTYPE documents><documents><result>Accepted</result></documents>"));
    EXPECT_EQ(FindFirstElem(xml.Root(), QStringLiteral("result"))->Value, QStringLiteral("Accepted"));
    // An entity no document type declares is never looked up.
    EXPECT_THROW(MdlpLoadXml(xml, QStringLiteral("<!DOCTYPE documents SYSTEM \"d.dtd\"><documents>&x;</documents>")), EXmlError);
}

// The elements the schema of a kind requires of its root: those of the root
// type's sequence (and of sequences within it) without minOccurs="0".
QStringList RequiredBySchema(const QString& File, const QString& Root)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly)) return {"unreadable " + File};
    QXmlStreamReader r(&f);
    QStringList out;
    // Within the root type: for each open element, whether the elements in it
    // are the root's own (the type itself and its sequences that are not optional).
    QList<bool> open;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            const auto& a = r.attributes();
            const bool required = a.value("minOccurs") != u"0";
            if (open.isEmpty()) {
                if (r.name() == u"complexType" && a.value("name") == Root) open << true;
                continue;
            }
            const bool inOwn = open.last();
            if (inOwn && r.name() == u"element" && required) out << a.value("name").toString();
            open << (inOwn && r.name() == u"sequence" && required);
        } else if (t == QXmlStreamReader::EndElement && !open.isEmpty()) {
            open.removeLast();
            if (open.isEmpty()) break;
        }
    }
    return out;
}

}  // namespace

// The required elements of every kind the builders send are those of the
// operator's schemas.
TEST(MdlpXml, RequiredElementsOfEachSentKindAreTheSchemas)
{
    const QString xsd = MdlpXsdFolder();
    if (xsd.isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
    for (const TMdlpSentKind& k : MdlpSentKinds()) {
        SCOPED_TRACE(k.ActionID.toStdString() + " " + k.Root.toStdString());
        const QStringList files = QDir(xsd).entryList({k.ActionID + "-*.xsd"});
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(k.Required, RequiredBySchema(QDir(xsd).filePath(files[0]), k.Root));
    }
}

// A sent kind's document lacking a required element, or holding it empty
// (text of blanks, or an element of elements without any), is refused; one
// with them all, or of a kind the builders do not send, is let through.
TEST(MdlpXml, DocumentsLackingARequiredElementAreRefused)
{
    const auto doc = [](const QString& Root, const QString& Kind, const QString& Body) {
        return "<?xml version=\"1.0\"?><documents session_ui=\"{SESSION_UI}\"><" + Root + " action_id=\"" + Kind + "\">" + Body +
               "</" + Root + "></documents>";
    };
    const QString date = "<operation_date>2026-12-01T10:00:00+03:00</operation_date>", sscc = "<sscc>146012345000000019</sscc>";
    const struct {
        const char* Name;
        QString Doc, Refusal;
    } cases[] = {
        {"912 whole", doc("unit_unpack", "912", "<subject_id>00000000100001</subject_id>" + date + sscc), ""},
        {"912 of an empty subject_id", doc("unit_unpack", "912", "<subject_id></subject_id>" + date + sscc),
         "Документ 912 (unit_unpack) не отправлен: не заполнен обязательный элемент subject_id"},
        {"912 of a blank subject_id", doc("unit_unpack", "912", "<subject_id> \r\n</subject_id>" + date + sscc),
         "Документ 912 (unit_unpack) не отправлен: не заполнен обязательный элемент subject_id"},
        {"912 without sscc", doc("unit_unpack", "912", "<subject_id>00000000100001</subject_id>" + date),
         "Документ 912 (unit_unpack) не отправлен: отсутствует обязательный элемент sscc"},
        {"701 whole", doc("accept", "701", "<subject_id>00000000100001</subject_id><counterparty_id>00000000200001</counterparty_id>" +
                                               date + "<order_details><sgtin>x</sgtin></order_details>"), ""},
        {"701 of empty details", doc("accept", "701", "<subject_id>00000000100001</subject_id><counterparty_id>00000000200001"
                                                      "</counterparty_id>" + date + "<order_details/>"),
         "Документ 701 (accept) не отправлен: не заполнен обязательный элемент order_details"},
        {"a kind not sent", doc("query_kiz_info", "210", "<subject_id/>"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(MdlpRequiredRefusal(c.Doc), c.Refusal);
    }
}
