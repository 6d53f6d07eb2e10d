// Dial-up operations: the system without the remote access service, and the
// algorithms over a scripted backend.
#include "core/DialUp.h"
#include "core/StringList.h"

#include <gtest/gtest.h>

namespace {

// A backend whose connections, phonebook and answers a test sets.
class TFakeRas : public IRasBackend {
public:
    QList<QPair<QString, int>> active;
    bool enumOk = true;
    QStringList entries;
    bool hangUpOk = false;
    int statusAfterHangUp = 0;  // 6: gone
    bool dialOk = true;
    QList<QByteArray>* dialled = nullptr;
    int* statusCalls = nullptr;

    bool EnumConnections(QList<QPair<QString, int>>& c) override
    {
        c = active;
        return enumOk;
    }
    bool EnumEntries(QStringList& e) override
    {
        e = entries;
        return true;
    }
    bool HangUpRequest(int) override { return hangUpOk; }
    int ConnectStatus(int) override
    {
        if (statusCalls) ++*statusCalls;
        return statusAfterHangUp;
    }
    bool DialDialog(const QByteArray& entry, qintptr) override
    {
        if (dialled) *dialled << entry;
        if (dialOk) active << qMakePair(QString::fromLatin1(entry), 77);
        return dialOk;
    }
};

struct RasReset {
    ~RasReset() { SetRasBackend(nullptr); }
};

QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

}  // namespace

TEST(DialUp, SystemWithoutTheServiceAnswersNothingActive)
{
    SetRasBackend(nullptr);
    TStringList list;
    list.Add(QStringLiteral("old"));
    RASRefreshPhonebook(&list);
    struct Row {
        const char* call;
        QString got, want;
    } const rows[] = {
        {"RasGetConnection", QString::number(RasGetConnection(QStringLiteral("Интернет"))), "0"},
        {"RASCONNECTED", QString::number(RASCONNECTED()), "0"},
        {"RASRefreshPhonebook", QString::number(list.Count()), "0"},
        {"HangUp(0)", QString::number(HangUp(0)), "0"},
        {"HangUp(5)", QString::number(HangUp(5)), "0"},
        {"ShellRasDial", QString::number(ShellRasDial("Интернет", 0)), "0"},
        {"RASRefreshPhonebook(nil)", errorOf([] { RASRefreshPhonebook(nullptr); }), "Phonebook не назначен"},
        {"RASConnect", errorOf([] { RASConnect("Интернет", 0); }),
         "Не настроено ни одно из соединений, которыми можно воспользоваться. Нужно настроить вход в интернет"},
        {"RASDisconnect", errorOf([] { RASDisconnect(); }), ""},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.call;
}

TEST(DialUp, ConnectAndDisconnectOverABackend)
{
    RasReset reset;
    QList<QByteArray> dialled;
    int statusCalls = 0;
    auto make = [&](const std::function<void(TFakeRas&)>& setup) {
        auto b = std::make_unique<TFakeRas>();
        b->dialled = &dialled;
        b->statusCalls = &statusCalls;
        b->entries = {QStringLiteral("Modem"), QString(), QStringLiteral("Beeline")};
        setup(*b);
        TFakeRas* raw = b.get();
        SetRasBackend(std::move(b));
        dialled.clear();
        statusCalls = 0;
        return raw;
    };

    // An entry of the phonebook (case ignored) is dialled and remembered;
    // the connection it made is hung up by RASDisconnect.
    TFakeRas* b = make([](TFakeRas& f) { f.hangUpOk = true; });
    RASConnect("modem", 0);
    EXPECT_EQ(dialled, QList<QByteArray>{"modem"});
    EXPECT_EQ(RASRememberedEntry(), QByteArray("modem"));
    EXPECT_TRUE(RASCONNECTED());
    b->active = {qMakePair(QStringLiteral("modem"), 77)};
    RASDisconnect();
    EXPECT_TRUE(RASRememberedEntry().isEmpty());

    // An entry not in the phonebook dials with an empty name.
    make([](TFakeRas&) {});
    RASConnect("Other", 0);
    EXPECT_EQ(dialled, QList<QByteArray>{QByteArray()});

    // An active connection: nothing is dialled, the remembered entry stays.
    b = make([](TFakeRas& f) { f.active = {qMakePair(QStringLiteral("LAN"), 3)}; });
    RASConnect("Modem", 0);
    EXPECT_TRUE(dialled.isEmpty());
    // A connection another program dialled is left alone.
    RASDisconnect();
    EXPECT_TRUE(RASCONNECTED());

    // A failed dial: EConnect, nothing remembered.
    make([](TFakeRas& f) { f.dialOk = false; });
    EXPECT_EQ(errorOf([] { RASConnect("Modem", 0); }), QStringLiteral("Не могу дозвониться."));
    EXPECT_TRUE(RASRememberedEntry().isEmpty());

    // Handles: exact names; a failed enumeration gives 0.
    b = make([](TFakeRas& f) { f.active = {qMakePair(QStringLiteral("Modem"), 9)}; });
    EXPECT_EQ(RasGetConnection(QStringLiteral("Modem")), 9);
    EXPECT_EQ(RasGetConnection(QStringLiteral("modem")), 0);
    b->enumOk = false;
    EXPECT_EQ(RasGetConnection(QStringLiteral("Modem")), 0);
    EXPECT_FALSE(RASCONNECTED());

    // A failed hang-up request: the status is asked up to ten times; a gone
    // connection counts as hung up.
    make([](TFakeRas& f) { f.statusAfterHangUp = 6; });
    EXPECT_TRUE(HangUp(9));
    EXPECT_EQ(statusCalls, 1);
    make([](TFakeRas& f) { f.statusAfterHangUp = 0; });
    EXPECT_FALSE(HangUp(9));
    EXPECT_EQ(statusCalls, 10);
}

TEST(DialUp, PhonebookHoldsAtMostFiftyNonEmptyEntries)
{
    RasReset reset;
    auto b = std::make_unique<TFakeRas>();
    for (int i = 0; i < 60; ++i) b->entries << QStringLiteral("E%1").arg(i);
    b->entries.insert(3, QString());
    SetRasBackend(std::move(b));
    TStringList list;
    RASRefreshPhonebook(&list);
    ASSERT_EQ(list.Count(), 50);
    EXPECT_EQ(list.Strings(0), QStringLiteral("E0"));
    EXPECT_EQ(list.Strings(49), QStringLiteral("E49"));
}
