// The synchronisation and packet functions scripts see: their declarations,
// categories and descriptions, the text a call raises while no exchange
// module carries them out, and the arguments handed to the one that does.
#include "core/DateTime.h"
#include "core/Wait.h"
#include "exchange/ExchangeScriptModules.h"
#include "scripting/tests/CoreModuleTestUtil.h"

#include <gtest/gtest.h>

namespace {
QString runScript(const QString& text)
{
    TfsScript s;
    AddCoreScriptModules(&s);
    s.AddRTTI();
    QString out;
    s.OnWrite = [&](const QString& t) { out += t; };
    s.Lines = text.split(u'\n');
    if (!s.Compile())
        return QStringLiteral("COMPILE ") + s.ErrorMsg + QStringLiteral(" at ") + s.ErrorPos;
    s.Execute();
    if (!s.ErrorMsg.isEmpty())
        return out + QStringLiteral("RUN ") + s.ErrorMsg;
    return out;
}

struct FakeCalls : IExchangeScriptCalls {
    QStringList Seen;
    TBDEPacketParams Packet;
    void ShowOrvantaSync(const QString& AliasName) override { Seen << QStringLiteral("show ") + AliasName; }
    QString DoOrvantaSync(const QString& AliasName, bool To, bool From) override
    {
        Seen << QStringLiteral("do %1 %2 %3").arg(AliasName).arg(To).arg(From);
        return QStringLiteral("ошибка синхронизации");
    }
    void SyncTrade(bool Show, bool To, bool From) override { Seen << QStringLiteral("trade %1 %2 %3").arg(Show).arg(To).arg(From); }
    QString CreateBDEPacket(const TBDEPacketParams& P) override
    {
        Packet = P;
        return QStringLiteral("packet.zip");
    }
};
}  // namespace

TEST(ExchangeScriptModules, DeclarationsCallsAndTheMissingModule)
{
    RegisterExchangeScriptModules();
    {
        TfsScript s;
        s.AddRTTI();
        QMap<QString, TfsFunctionInfo> f;
        for (const TfsFunctionInfo& i : s.Functions())
            f[i.Name.toUpper()] = i;
        const struct {
            const char* name;
            const char* description;
        } rows[] = {
            {"SHOWORVANTASYNC", "Функция вызывает диалог синхронизации с программой Orvanta"},
            {"DOORVANTASYNC", "Функция выполняет синхронизацию с программой Orvanta с помощью диалога и завершает работу. Возвращает текст ошибки, если была."},
            {"SYNCTRADE", "Функция синхронизации с торговой программой"},
            {"CREATEBDEPACKET", "Генерация пакета данных для торговой точки, работающей под управлением Orvanta-BDE"},
        };
        for (const auto& r : rows) {
            ASSERT_TRUE(f.contains(QString::fromLatin1(r.name))) << r.name;
            EXPECT_EQ(f[QString::fromLatin1(r.name)].Category, QStringLiteral("Orvanta"));
            EXPECT_EQ(f[QString::fromLatin1(r.name)].Description, QString::fromUtf8(r.description));
        }
        EXPECT_TRUE(f[QStringLiteral("CREATEBDEPACKET")].Syntax.contains(QStringLiteral("WF: TMyWait = nil")));
    }

    SetExchangeScriptCalls(nullptr);
    EXPECT_EQ(runScript(QStringLiteral("begin ShowOrvantaSync; end.")),
              QStringLiteral("RUN Функция недоступна: модуль обмена данными не подключён"));

    FakeCalls calls;
    SetExchangeScriptCalls(&calls);
    EXPECT_EQ(runScript(QStringLiteral("begin ShowOrvantaSync('склад'); write(DoOrvantaSync('', False)); SyncTrade(True); end.")),
              QStringLiteral("ошибка синхронизации"));
    EXPECT_EQ(calls.Seen, (QStringList{QStringLiteral("show склад"), QStringLiteral("do  0 1"), QStringLiteral("trade 1 1 1")}));
    EXPECT_EQ(runScript(QStringLiteral("begin write(CreateBDEPacket(7, '/tmp/x', EncodeDate(2026, 1, 1), EncodeDate(2026, 1, 31), True)); end.")),
              QStringLiteral("packet.zip"));
    EXPECT_EQ(calls.Packet.STID, 7);
    EXPECT_EQ(calls.Packet.ExportDir, QStringLiteral("/tmp/x"));
    EXPECT_EQ(calls.Packet.DateEnd, EncodeDate(2026, 1, 31));
    EXPECT_TRUE(calls.Packet.FullRef);
    EXPECT_FALSE(calls.Packet.ExportNotShipped);
    EXPECT_EQ(calls.Packet.Wait, nullptr);
    SetExchangeScriptCalls(nullptr);

    // The packets' date for a document without one.
    EXPECT_EQ(PacketEmptyDate(), EncodeDate(1000, 1, 1));
}
