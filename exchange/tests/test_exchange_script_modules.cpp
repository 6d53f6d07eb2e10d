// The packet function scripts see: its declaration, category and
// description; the packets' date for a document without one.
#include "core/DateTime.h"
#include "exchange/BdePacket.h"
#include "scripting/Script.h"

#include <gtest/gtest.h>

TEST(ExchangeScriptModules, ThePacketDeclarationAndTheEmptyDate)
{
    RegisterBdePacketScripts();
    TfsScript s;
    s.AddRTTI();
    bool found = false;
    for (const TfsFunctionInfo& i : s.Functions()) {
        if (i.Name.toUpper() != QLatin1String("CREATEBDEPACKET"))
            continue;
        found = true;
        EXPECT_EQ(i.Category, QStringLiteral("Orvanta"));
        EXPECT_EQ(i.Description, QStringLiteral("Генерация пакета данных для торговой точки, работающей под управлением Orvanta-BDE"));
        EXPECT_TRUE(i.Syntax.contains(QStringLiteral("WF: TMyWait = nil")));
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(PacketEmptyDate(), EncodeDate(1000, 1, 1));
}
