// The frame of the shop's own MDLP documents: values as they go into the
// text, money, and the layout of the envelope.
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpOutDocs.h"

#include <gtest/gtest.h>

namespace {

TEST(MdlpOutFrame, ValuesAreEscapedAndCannotFormPlaceholders)
{
    EXPECT_EQ(MdlpXmlValue("КТ-88517"), "КТ-88517");
    EXPECT_EQ(MdlpXmlValue("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
    // A reason typed as the sender's placeholder stays text.
    EXPECT_EQ(MdlpXmlValue("{SESSION_UI}"), "&#123;SESSION_UI}");
    EXPECT_FALSE(MdlpElement("reason", "x{OPER_DT}").contains("{"));
    // Each character XML does not allow becomes a blank.
    EXPECT_EQ(MdlpElement("reason", QString("Брак") + QChar(31) + "пересорт" + QChar(11) + "конец"),
              "<reason>Брак пересорт конец</reason>");
}

// A kind of document the table of sent kinds does not list is refused: the
// ticket pass would never apply its tickets.
TEST(MdlpOutFrame, KindsOutsideTheTableAreRefused)
{
    EXPECT_NO_THROW(TMdlpDocText("not_on_balance", "705"));
    try {
        TMdlpDocText("retail_sale", "511");
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Вид документа 511 (retail_sale) не внесен в список отправляемых видов");
    }
}

TEST(MdlpOutFrame, MoneyTable)
{
    struct Case {
        double Price;
        int Rate;
        const char* Cost;
        const char* Vat;
    } cases[] = {
        {110, 10, "110.00", "10.00"}, {120, 20, "120.00", "20.00"},   {249, 10, "249.00", "22.64"},
        {100, 0, "100.00", "0.00"},   {100, -100, "100.00", "0.00"},  // without VAT: no division by zero
        {1234567.891, 20, "1234567.89", "205761.32"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MdlpCost(c.Price), c.Cost) << c.Price;
        EXPECT_EQ(MdlpVat(c.Price, c.Rate), c.Vat) << c.Price << " " << c.Rate;
    }
}

TEST(MdlpOutFrame, LayoutWithTabsCrLfAndTheListPlaceholder)
{
    TMdlpDocText t("accept", "701");
    t.Field("subject_id", "A&B").OperDate().Details();
    const QString u = "\t\t\t\t<sgtin>X</sgtin>\r\n";
    EXPECT_EQ(t.Text(u),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<documents session_ui=\"{SESSION_UI}\" version=\"{VERSION}\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
              "\t<accept action_id=\"701\">\r\n"
              "\t\t<subject_id>A&amp;B</subject_id>\r\n"
              "\t\t<operation_date>{OPER_DT}</operation_date>\r\n"
              "\t\t<order_details>\r\n"
              "\t\t\t\t<sgtin>X</sgtin>\r\n"
              "\t\t</order_details>\r\n"
              "\t</accept>\r\n"
              "</documents>");
    // A list without its own line end keeps the closing tag on its line.
    EXPECT_TRUE(t.Text("\t\t\t\t<sgtin>X</sgtin>").contains("<sgtin>X</sgtin>\t\t</order_details>"));
    // Only the first "{UNION}" is the list's place.
    EXPECT_EQ(t.Text("{UNION}").count("{UNION}"), 1);
}

}  // namespace
