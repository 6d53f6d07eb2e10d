// The contacts journal without a database: the statement's conditions in
// their order with their parameters (the manager boxes as a table), and the
// two computed columns.
#include "club/Contacts.h"
#include "core/DateTime.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// Pins the SQL text that BuildContactsSQL makes from a filter, and the two display columns worked
// out from Variants. Build runs the statement builder with a callback that prints its arguments,
// and Where cuts the filter-dependent part out of the result so that it can be compared as a
// whole. The statement has an inner select that filters and orders row keys, and an outer one that
// joins the wide columns to those keys, so a check must know which of the two it is reading. Each
// test starts from its own filter and shares nothing with the others.
QString S(const char* s) { return QString::fromUtf8(s); }

TContactsSQL Build(const TContactsFilter& F)
{
    // The callback echoes its three arguments, so the contract column list appears as
    // <out_orgs_contracts ooc contract> and a test can see where it lands without knowing the
    // columns.
    return BuildContactsSQL(F, [](const QString& T, const QString& A, const QString& Sfx) {
        return QStringLiteral("<%1 %2 %3>").arg(T, A, Sfx);
    });
}

// The conditions after the marker, up to the end of the ordered keys.
QString Where(const TContactsFilter& F)
{
    const QString t = Build(F).Text;
    // 6 is the length of the marker @P_ID@, so the cut starts right behind it. It ends at the
    // closing of the inner select, which is why the order by lines are part of the expected
    // strings.
    const qsizetype from = t.indexOf(QStringLiteral("@P_ID@")) + 6;
    return t.mid(from, t.indexOf(QStringLiteral("\n) k "), from) - from);
}

// A time is a fraction of a day with no date part: 10:30 is 630 / 1440 = 0.4375.
Variant Time(int H, int M) { return Variant::FromDateTime((H * 60 + M) / 1440.0); }
}  // namespace

TEST(ContactsSQL, SelectListJoinsAndTheConditionsInOrder)
{
    TContactsFilter f;
    // A new filter starts as "not done" and would add cc.ID is null. Status 0 turns that off,
    // which leaves the order by directly behind the marker.
    f.Status = 0;
    const QString t = Build(f).Text;
    for (const char* part : {"select c.*,o.name as name_org,cast(null as varchar(1)) as text_parent,<contacts c1 parent>,"
                             "<out_orgs_contracts ooc contract>,<out_orgs_contract_types ooct contract_type>,",
                             "left join contacts_check cc on cc.id = c.id", " where @P_ID@\norder by c.date_doc,c.time_doc,c.id",
                             // the wide columns joined to the ordered keys
                             "\n) k left join contacts c on c.rdb$db_key = k.key_row left join orgs o on o.id = c.id_orgs"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(part))) << part;

    f.MinDate = QDate(2026, 12, 1);
    f.MaxDate = QDate(2026, 12, 31);
    f.IDManager = 5;
    f.OrgText = S("ива");
    f.CuratorText = S("бел");
    f.IDContactType = 7;
    f.Status = 2;
    f.MinDateCC = QDate(2026, 12, 2);
    f.Order = 1;
    const TContactsSQL q = Build(f);
    // Picked IDs are written into the text as numbers, while dates and typed text become
    // parameters. Order 1 reverses the date and the time, but c.id stays ascending as the
    // tie-breaker.
    EXPECT_EQ(Where(f), S(" and c.date_doc>=:min_date_doc and c.date_doc<=:max_date_doc and (  c.id_Manager = 5 or  o.id_Manager = 5)"
                          " and o.name containing :name_org"
                          " and exists(select name from orgs where id = o.id_curator  and name containing :name_curator)"
                          " and c.id_contact_types = 7 and cc.ID is not null and cast(cc.regdt as date)>=:min_date_cc"
                          "\norder by c.date_doc desc,c.time_doc desc,c.id"));
    // Names follow the order of their placeholders in the text, and Values run parallel to them:
    // index 2 is name_org. The typed text is bound as it is, since containing needs no wildcards.
    EXPECT_EQ(q.Names, (QStringList{S("min_date_doc"), S("max_date_doc"), S("name_org"), S("name_curator"), S("min_date_cc")}));
    EXPECT_EQ(q.Values[2].ToString(), S("ива"));
}

TEST(ContactsSQL, ManagerBoxesByPickAndByText)
{
    // One ticked box limits the search to that side; both ticked and both unticked give the same
    // condition over the two sides. For the two-sided cases ByText is only a fragment around the
    // or, hence contains instead of startsWith.
    struct Case {
        bool Contact, Member;
        const char* ByID;
        const char* ByText;
    } cases[] = {
        {true, true, " and (  c.id_Manager = 9 or  o.id_Manager = 9)", "c.id_manager and name containing :name_manager) or  exists(select name from orgs where id = o.id_manager"},
        {false, false, " and (  c.id_Manager = 9 or  o.id_Manager = 9)", "c.id_manager and name containing :name_manager) or  exists(select name from orgs where id = o.id_manager"},
        {true, false, " and (  c.id_Manager = 9)", " and (  exists(select name from orgs where id = c.id_manager and name containing :name_manager))"},
        {false, true, " and (  o.id_Manager = 9)", " and (  exists(select name from orgs where id = o.id_manager and name containing :name_manager))"},
    };
    for (const Case& c : cases) {
        TContactsFilter f;
        f.Status = 0;
        f.CheckManager = c.Contact;
        f.CheckManagerOrg = c.Member;
        f.IDManager = 9;
        EXPECT_TRUE(Where(f).startsWith(QString::fromLatin1(c.ByID))) << Where(f).toStdString();
        // The typed name is tested with the ID back at 0, the state in which nothing is picked.
        f.IDManager = 0;
        f.ManagerText = S("олег");
        EXPECT_TRUE(Where(f).contains(QString::fromLatin1(c.ByText))) << Where(f).toStdString();
        // With both sides searched there are two exists conditions, yet the parameter is listed
        // once.
        EXPECT_EQ(Build(f).Names, QStringList{S("name_manager")});
    }
    // Not done: no completion mark.
    TContactsFilter open;
    EXPECT_EQ(Where(open), S(" and cc.ID is null\norder by c.date_doc,c.time_doc,c.id"));
}

// The ordered keys join the member and the completion mark only for the
// filters that read them.
TEST(ContactsSQL, KeysJoinTheMemberAndTheMarkOnlyWhenFiltered)
{
    struct Case {
        const char* Name;
        std::function<void(TContactsFilter&)> Set;
        bool Member, Mark;
    } cases[] = {
        {"all", [](TContactsFilter&) {}, false, false},
        {"not done", [](TContactsFilter& f) { f.Status = 1; }, false, true},
        {"completion period", [](TContactsFilter& f) { f.MaxDateCC = QDate(2026, 12, 1); }, false, true},
        {"picked client", [](TContactsFilter& f) { f.IDOrg = 3; f.OrgText = S("ива"); }, false, false},
        {"typed client", [](TContactsFilter& f) { f.OrgText = S("ива"); }, true, false},
        {"curator", [](TContactsFilter& f) { f.IDCurator = 4; }, true, false},
        {"manager of the contact", [](TContactsFilter& f) { f.IDManager = 5; f.CheckManagerOrg = false; }, false, false},
        {"manager of the member", [](TContactsFilter& f) { f.ManagerText = S("олег"); f.CheckManager = false; }, true, false},
    };
    for (const Case& c : cases) {
        TContactsFilter f;
        f.Status = 0;
        // The manager cases clear a single box and rely on the other one starting ticked. With
        // both cleared the search would cover both sides and need the member join.
        c.Set(f);
        const QString t = Build(f).Text;
        // The outer select always joins orgs and contacts_check for its columns, so searching the
        // whole text would find both joins for any filter. Only the stretch from the inner select
        // to its where tells whether the keys needed them.
        const QString keys = t.mid(t.indexOf(QStringLiteral(" from (select c.rdb$db_key as key_row from contacts c")));
        const QString joins = keys.left(keys.indexOf(QStringLiteral(" where @P_ID@")));
        EXPECT_EQ(joins.contains(QStringLiteral("left join orgs o on o.id = c.id_orgs")), c.Member) << c.Name;
        EXPECT_EQ(joins.contains(QStringLiteral("left join contacts_check cc on cc.id = c.id")), c.Mark) << c.Name;
    }
}

TEST(ContactsColumns, ParentTextAndContractTime)
{
    const Variant d = Variant::FromDateTime(QDateToDateTime(QDate(2026, 11, 20)));
    // The expected day comes from the same formatter, so the checks fix what is put around the
    // date and not the look of the date itself.
    const QString day = FormatDateTime(QStringLiteral("dd/mm/yyyy"), QDateToDateTime(QDate(2026, 11, 20)));
    EXPECT_EQ(ContactParentText(Variant::Null(), d, Time(10, 30), Variant(S("Текст"))), QString());
    EXPECT_EQ(ContactParentText(Variant(int64_t(5)), d, Time(10, 30), Variant(S("Позвонить"))), day + S(" 10:30: Позвонить"));
    // Midnight counts as no time, just like null, and without a text the colon goes too.
    EXPECT_EQ(ContactParentText(Variant(int64_t(5)), d, Time(0, 0), Variant::Null()), day);
    EXPECT_EQ(ContactParentText(Variant(int64_t(5)), d, Variant::Null(), Variant(S("Встреча"))), day + S(": Встреча"));

    EXPECT_EQ(ContactContractTimeText(Time(7, 0), Time(12, 0)), S("07:00 - 12:00"));
    EXPECT_EQ(ContactContractTimeText(Time(7, 0), Variant::Null()), S("07:00 - "));
    // Midnight is again read as "not set". One known side keeps the dash, and with neither side
    // the result is empty.
    EXPECT_EQ(ContactContractTimeText(Time(0, 0), Time(12, 0)), S(" - 12:00"));
    EXPECT_EQ(ContactContractTimeText(Variant::Null(), Time(0, 0)), QString());
}
