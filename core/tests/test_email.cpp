// Address lists: reading entries apart and writing them back.
#include "core/EMail.h"
#include "core/Exceptions.h"
#include "core/StringList.h"

#include <gtest/gtest.h>

namespace {
QString u(const char* s)
{
    return QString::fromUtf8(s);
}
}  // namespace

TEST(EMail, EntriesAndParts)
{
    const QString list = u("Иван Петров <ivan.petrov@shop.ru>, \"Склад, №2\" <store2@sklad.shop.ru>; "
                           "boss@shop.ru (Директор), <noname@x.org>, garbage words, \"Q \\\"A\\\"\" <q@a.b>");
    struct {
        const char* name;
        const char* address;
        const char* user;
        const char* domain;
    } const want[] = {
        {"Иван Петров", "ivan.petrov@shop.ru", "ivan.petrov", "shop.ru"},
        {"Склад, №2", "store2@sklad.shop.ru", "store2", "sklad.shop.ru"},
        {"Директор", "boss@shop.ru", "boss", "shop.ru"},
        {"", "noname@x.org", "noname", "x.org"},
        {"Q \"A\"", "q@a.b", "q", "a.b"},
    };
    const int count = int(std::size(want));
    for (int i = 0; i < count; ++i) {
        QString name, address, user, domain;
        EMailAddressDecode1(list, name, address, user, domain, i);
        EXPECT_EQ(name, u(want[i].name)) << i;
        EXPECT_EQ(address, u(want[i].address)) << i;
        EXPECT_EQ(user, u(want[i].user)) << i;
        EXPECT_EQ(domain, u(want[i].domain)) << i;
        EXPECT_EQ(EMailAddressGetName(list, i), u(want[i].name));
        EXPECT_EQ(EMailAddressGetAddress(list, i), u(want[i].address));
        EXPECT_EQ(EMailAddressGetUser(list, i), u(want[i].user));
        EXPECT_EQ(EMailAddressGetDomain(list, i), u(want[i].domain));
    }
    // Past the last entry, before the first, and in empty text: nothing.
    for (const auto& [text, rec] : {std::pair{list, count}, std::pair{list, -1}, std::pair{QString(), 0}}) {
        QString name = u("x"), address = u("x"), user = u("x"), domain = u("x");
        EMailAddressDecode1(text, name, address, user, domain, rec);
        EXPECT_TRUE(name.isEmpty() && address.isEmpty() && user.isEmpty() && domain.isEmpty()) << rec;
        EMailAddressDecode(text, name, address, rec);
        EXPECT_TRUE(name.isEmpty() && address.isEmpty());
    }
    EXPECT_EQ(EMailAddressGetAddress(u("a@b.c, d@e.f"), 1), u("d@e.f"));
    EXPECT_EQ(EMailAddressGetAddress(u("a@b.c, d@e.f"), 2), QString());
    EXPECT_EQ(EMailAddressGetAddress(u("Broken <a@b.c"), 0), QString());
}

TEST(EMail, DecodeIntoLists)
{
    TStringList addresses, names, users, domains;
    names.Add(u("stale line"));
    int changes = 0;
    addresses.OnChange = [&](TObject*) { ++changes; };
    DecodeEMailAddresses(u("A <a@x.ru>, b@y.ru"), &addresses, &names, &users, &domains);
    EXPECT_EQ(addresses.Text(), u("a@x.ru\r\nb@y.ru\r\n"));
    EXPECT_EQ(names.Text(), u("A\r\n\r\n"));
    EXPECT_EQ(users.Text(), u("a\r\nb\r\n"));
    EXPECT_EQ(domains.Text(), u("x.ru\r\ny.ru\r\n"));
    EXPECT_EQ(changes, 1);  // one change notice for the whole fill

    DecodeEMailAddresses(QString(), &addresses, nullptr, &users);
    EXPECT_EQ(addresses.Count(), 0);
    EXPECT_EQ(users.Count(), 0);
    try {
        DecodeEMailAddresses(u("a@x.ru"), nullptr, &names);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u("Не указан параметр Addresses в функции DecodeEMailAddresses"));
    }
}

TEST(EMail, EncodeSplitMerge)
{
    EXPECT_EQ(EMailAddressEncode(u("Иван Петров"), u("ivan@shop.ru")), u("Иван Петров <ivan@shop.ru>"));
    EXPECT_EQ(EMailAddressEncode(QString(), u("ivan@shop.ru")), u("ivan@shop.ru"));
    EXPECT_EQ(EMailAddressEncode(u("Склад, №2"), u("s@shop.ru")), u("\"Склад, №2\" <s@shop.ru>"));
    EXPECT_EQ(EMailAddressEncode(u("ООО \"Ромашка\""), u("r@shop.ru")), u("\"ООО \\\"Ромашка\\\"\" <r@shop.ru>"));
    EXPECT_EQ(EMailAddressEncode1(u("Иван"), u("shop.ru"), u("ivan")), u("Иван <ivan@shop.ru>"));

    // What is written can be read back.
    for (const char* name : {"Иван Петров", "Склад, №2", "ООО \"Ромашка\"", "a\\b (c)"}) {
        const QString entry = EMailAddressEncode(u(name), u("x@y.z"));
        EXPECT_EQ(EMailAddressGetName(entry), u(name)) << name;
        EXPECT_EQ(EMailAddressGetAddress(entry), u("x@y.z")) << name;
    }

    TStringList parts;
    parts.Add(u("old"));
    EMailAddressesSplit(u("\"Склад, №2\" <s@shop.ru>, b@y.ru (Б)"), &parts);
    ASSERT_EQ(parts.Count(), 2);
    EXPECT_EQ(parts.Strings(0), u("\"Склад, №2\" <s@shop.ru>"));
    EXPECT_EQ(parts.Strings(1), u("Б <b@y.ru>"));
    parts.Add(QString());
    parts.Add(u("  c@z.ru  "));
    EXPECT_EQ(EMailAddressesMerge(&parts), u("\"Склад, №2\" <s@shop.ru>, Б <b@y.ru>, c@z.ru"));
    EXPECT_EQ(EMailAddressesMerge(nullptr), QString());
}
