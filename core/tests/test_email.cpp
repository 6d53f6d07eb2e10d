// Address lists: reading entries apart and writing them back.
#include "core/EMail.h"
#include "core/Exceptions.h"
#include "core/StringList.h"
#include "core/tests/Utf8Text.h"

#include <gtest/gtest.h>

// Entries are separated by commas or semicolons, except inside quotes, where "Склад, №2" stays
// whole. Text without an address takes up no index: the list has six pieces, "garbage words" is
// skipped, and the quoted Q "A" is therefore entry 4. A name may also follow its address in
// parentheses.
TEST(EMail, EntriesAndParts)
{
    const QString list = Q("Иван Петров <ivan.petrov@shop.ru>, \"Склад, №2\" <store2@sklad.shop.ru>; "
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
    // The single-part getters must agree with EMailAddressDecode1 for the same index.
    for (int i = 0; i < count; ++i) {
        QString name, address, user, domain;
        EMailAddressDecode1(list, name, address, user, domain, i);
        EXPECT_EQ(name, Q(want[i].name)) << i;
        EXPECT_EQ(address, Q(want[i].address)) << i;
        EXPECT_EQ(user, Q(want[i].user)) << i;
        EXPECT_EQ(domain, Q(want[i].domain)) << i;
        EXPECT_EQ(EMailAddressGetName(list, i), Q(want[i].name));
        EXPECT_EQ(EMailAddressGetAddress(list, i), Q(want[i].address));
        EXPECT_EQ(EMailAddressGetUser(list, i), Q(want[i].user));
        EXPECT_EQ(EMailAddressGetDomain(list, i), Q(want[i].domain));
    }
    // Past the last entry, before the first, and in empty text: nothing.
    for (const auto& [text, rec] : {std::pair{list, count}, std::pair{list, -1}, std::pair{QString(), 0}}) {
        // The outputs start as "x", so the check proves that a missing entry clears them and does
        // not merely leave them alone.
        QString name = Q("x"), address = Q("x"), user = Q("x"), domain = Q("x");
        EMailAddressDecode1(text, name, address, user, domain, rec);
        EXPECT_TRUE(name.isEmpty() && address.isEmpty() && user.isEmpty() && domain.isEmpty()) << rec;
        EMailAddressDecode(text, name, address, rec);
        EXPECT_TRUE(name.isEmpty() && address.isEmpty());
    }
    EXPECT_EQ(EMailAddressGetAddress(Q("a@b.c, d@e.f"), 1), Q("d@e.f"));
    EXPECT_EQ(EMailAddressGetAddress(Q("a@b.c, d@e.f"), 2), QString());
    // An address whose "<" is not closed is no entry at all.
    EXPECT_EQ(EMailAddressGetAddress(Q("Broken <a@b.c"), 0), QString());
}

// The lists run in parallel: line i of each belongs to the same address. An entry without a name
// therefore adds an empty line to names, giving "A\r\n\r\n", and old lines are removed first.
TEST(EMail, DecodeIntoLists)
{
    TStringList addresses, names, users, domains;
    names.Add(Q("stale line"));
    int changes = 0;
    addresses.OnChange = [&](TObject*) { ++changes; };
    DecodeEMailAddresses(Q("A <a@x.ru>, b@y.ru"), &addresses, &names, &users, &domains);
    EXPECT_EQ(addresses.Text(), Q("a@x.ru\r\nb@y.ru\r\n"));
    EXPECT_EQ(names.Text(), Q("A\r\n\r\n"));
    EXPECT_EQ(users.Text(), Q("a\r\nb\r\n"));
    EXPECT_EQ(domains.Text(), Q("x.ru\r\ny.ru\r\n"));
    EXPECT_EQ(changes, 1);  // one change notice for the whole fill

    // Empty text still clears the lists that were passed. Names, users and domains may be null or
    // left out; only the address list is required, and without it the call throws.
    DecodeEMailAddresses(QString(), &addresses, nullptr, &users);
    EXPECT_EQ(addresses.Count(), 0);
    EXPECT_EQ(users.Count(), 0);
    try {
        DecodeEMailAddresses(Q("a@x.ru"), nullptr, &names);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("Не указан параметр Addresses в функции DecodeEMailAddresses"));
    }
}

// A name is quoted only when it needs it, as with a comma or a quote mark, and inner quotes get a
// backslash. EMailAddressEncode1 takes the domain before the user.
TEST(EMail, EncodeSplitMerge)
{
    EXPECT_EQ(EMailAddressEncode(Q("Иван Петров"), Q("ivan@shop.ru")), Q("Иван Петров <ivan@shop.ru>"));
    EXPECT_EQ(EMailAddressEncode(QString(), Q("ivan@shop.ru")), Q("ivan@shop.ru"));
    EXPECT_EQ(EMailAddressEncode(Q("Склад, №2"), Q("s@shop.ru")), Q("\"Склад, №2\" <s@shop.ru>"));
    EXPECT_EQ(EMailAddressEncode(Q("ООО \"Ромашка\""), Q("r@shop.ru")), Q("\"ООО \\\"Ромашка\\\"\" <r@shop.ru>"));
    EXPECT_EQ(EMailAddressEncode1(Q("Иван"), Q("shop.ru"), Q("ivan")), Q("Иван <ivan@shop.ru>"));

    // What is written can be read back.
    for (const char* name : {"Иван Петров", "Склад, №2", "ООО \"Ромашка\"", "a\\b (c)"}) {
        // Parentheses, backslashes and commas have a meaning of their own when an entry is read,
        // so these names come back intact only if they were quoted and escaped.
        const QString entry = EMailAddressEncode(Q(name), Q("x@y.z"));
        EXPECT_EQ(EMailAddressGetName(entry), Q(name)) << name;
        EXPECT_EQ(EMailAddressGetAddress(entry), Q("x@y.z")) << name;
    }

    TStringList parts;
    parts.Add(Q("old"));
    EMailAddressesSplit(Q("\"Склад, №2\" <s@shop.ru>, b@y.ru (Б)"), &parts);
    ASSERT_EQ(parts.Count(), 2);
    EXPECT_EQ(parts.Strings(0), Q("\"Склад, №2\" <s@shop.ru>"));
    EXPECT_EQ(parts.Strings(1), Q("Б <b@y.ru>"));
    parts.Add(QString());
    parts.Add(Q("  c@z.ru  "));
    // Merging trims each line and skips empty ones, so no stray separators appear; a null list
    // gives empty text.
    EXPECT_EQ(EMailAddressesMerge(&parts), Q("\"Склад, №2\" <s@shop.ru>, Б <b@y.ru>, c@z.ru"));
    EXPECT_EQ(EMailAddressesMerge(nullptr), QString());
}
