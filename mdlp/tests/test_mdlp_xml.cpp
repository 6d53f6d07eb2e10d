// The service's answers that declare entities are refused before anything
// is expanded; a document type without entities is read.
#include "core/tests/xml_attacks.h"
#include "mdlp/MdlpXml.h"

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

}  // namespace
