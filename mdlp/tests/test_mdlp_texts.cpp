// The MDLP texts of codes: emission types, pack statuses, the service's
// statuses, send kinds and the ways a pack left circulation.
#include "datamodule/MdlpCodes.h"

#include <gtest/gtest.h>

TEST(MdlpTexts, CodesAndTheirEdges)
{
    using U = TMDLPUtils;
    // The flag puts the code in front of the text exactly as it was passed, blanks included, while
    // the lookup ignores them: " 2 " still finds the text of code 2.
    EXPECT_EQ(U::GetEmissionTypeName(" 2 ", true), " 2 : Контрактное производство");
    EXPECT_EQ(U::GetEmissionTypeName("2", false), "Контрактное производство");
    // A code without a text gives the code and ": ?", whatever the flag.
    EXPECT_EQ(U::GetEmissionTypeName("4", true), "4: ?");
    EXPECT_EQ(U::GetEmissionTypeName("x", false), "x: ?");
    EXPECT_EQ(U::GetStatusSGTINText("in_circulation"), "В обороте");
    EXPECT_EQ(U::GetStatusSGTINText("emitted"), U::GetStatusSGTINText("emission"));
    EXPECT_EQ(U::GetStatusSGTINText("declared_warehouse"), "Принят на склад из ЗТК");
    EXPECT_EQ(U::GetStatusSGTINText("unknown_word"), "unknown_word");
    EXPECT_EQ(U::GetStatusText(401), "Требуется авторизация (NOT_AUTHORIZED).");
    // An unlisted status number gives an empty text, whereas an unlisted status word comes back
    // unchanged.
    EXPECT_EQ(U::GetStatusText(502), "");
    EXPECT_EQ(U::GetSentTypeText(1), "Обратный акцепт");
    EXPECT_EQ(U::GetSentTypeText(-1), "");
    EXPECT_EQ(U::GetSentTypeText(7), "7");
    // The field goes in twice, as selector and as default, so unlisted values pass through.
    EXPECT_EQ(U::GetSentTypeTextSQL("m.sent_type"),
              " decode(m.sent_type,0,'Прямой акцепт',1,'Обратный акцепт',2,'Вывод через ККМ',3,'Вывод через РВ',m.sent_type)");
    EXPECT_EQ(U::GetExitTypeText(5), "Выбыл по льготному рецепту");
    EXPECT_EQ(U::GetExitTypeText(0), "0");
}
