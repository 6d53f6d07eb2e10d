// The transport module's replies that declare entities are refused before
// anything is expanded, naming the reply.
#include "core/XmlUtils.h"
#include "core/tests/xml_attacks.h"
#include "marking/EgaisTransport.h"

#include <gtest/gtest.h>

namespace {

// Wraps each sample from XmlAttacks in the A/url/sign shape of a module reply and hands it to
// three readers. EgaisReplyDocument and TJclSimpleXML must throw, while EgaisParseList reports the
// same refusal in Problem and returns no root and no entries.
TEST(EgaisTransportEntities, RepliesDeclaringEntitiesAreRefused)
{
    const QString refused = QStringLiteral(" не принят: описание типа документа (DTD) объявляет сущности");
    for (const TXmlAttack& a : XmlAttacks("<A><url>", "</url><sign>S</sign></A>")) {
        SCOPED_TRACE(a.Name);
        try {
            EgaisReplyDocument(a.Doc);
            ADD_FAILURE() << "read";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Документ «ответ транспортного модуля ЕГАИС»") + refused);
        }
        // The list of documents: none taken from it.
        const TEgaisList l = EgaisParseList(a.Doc);
        EXPECT_FALSE(l.HasRoot);
        EXPECT_TRUE(l.Entries.empty());
        EXPECT_EQ(l.Problem, QStringLiteral("Документ «список документов транспортного модуля ЕГАИС»") + refused);
        TJclSimpleXML xml;
        try {
            // The second argument is the name the message quotes, so this refusal carries the full
            // address where the two readers above use their own fixed titles.
            xml.LoadFromBytes(a.Doc, QStringLiteral("http://127.0.0.1:8080/opt/out/WayBill_v4/1"));
            ADD_FAILURE() << "read";
        } catch (const EXmlError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Документ «http://127.0.0.1:8080/opt/out/WayBill_v4/1»") + refused);
        }
    }
}

}  // namespace
