// The reminders a client contract plans, and the freeze dialog's dates,
// against the table that club/tests/fixtures/contract_contacts_oracle.py
// computed with dateutil's relativedelta and decimal from the rules alone:
// the month steps (31 January, 29 February, month ends), the month counts
// and their words, terms without an end, and the switches.
#include "club/ContractContacts.h"
#include "club/ContractTypeElements.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Runs the reminder planner and the freeze date functions over a JSON table of inputs and expected
// results, then checks by hand the points the table leaves out. Cases loads the table anew for
// each test that needs it, and D turns its ISO strings into dates. The contract test compares the
// code, date and message of every reminder; the wait texts, changed messages and rounding have
// tests of their own with literal values.
QJsonObject Cases()
{
    QFile f(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/club/tests/fixtures/contract_contacts_cases.json"));
    // A failed open does not stop the function: it returns an empty object, and the size checks in
    // the callers end the test.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}
// An invalid QDate means "no date" here, which is how the table's null reaches the planner, for
// instance as a term without an end.
QDate D(const QJsonValue& V) { return V.isNull() ? QDate() : QDate::fromString(V.toString(), Qt::ISODate); }
}  // namespace

TEST(ContractContacts, EveryContractOfTheTablePlansWhatTheModelPlans)
{
    const QJsonArray cases = Cases()[QStringLiteral("contracts")].toArray();
    // Without this an empty or unread table would pass, since the loop would have nothing to
    // compare.
    ASSERT_GT(cases.size(), 100);
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject c = cases[i].toObject(), s = c[QStringLiteral("settings")].toObject();
        TContractContactSettings set;
        // Only the switches and the day count come from the table; the message texts keep their
        // defaults, so the expected messages depend on those.
        set.BirthDay = s[QStringLiteral("BirthDay")].toBool();
        set.BirthDay3 = s[QStringLiteral("BirthDay3")].toBool();
        set.DogDay5 = s[QStringLiteral("DogDay5")].toBool();
        set.DogDay15 = s[QStringLiteral("DogDay15")].toBool();
        set.DogEveryMonth = s[QStringLiteral("DogEveryMonth")].toBool();
        set.DogDayEnd = s[QStringLiteral("DogDayEnd")].toString();
        TContractContactFacts f;
        f.DateStart = D(c[QStringLiteral("start")]);
        f.DateEnd = D(c[QStringLiteral("end")]);
        f.DaysEnd = c[QStringLiteral("days")].toInt();
        f.Birthday = D(c[QStringLiteral("birthday")]);
        // Each reminder becomes one string, so the comparison also fixes how many there are and
        // their order.
        QStringList got, want;
        for (const TPlannedContact& p : PlanContractContacts(set, f, D(c[QStringLiteral("today")])))
            got << p.Code + u' ' + p.Date.toString(Qt::ISODate) + u' ' + p.Info;
        for (const QJsonValue& e : c[QStringLiteral("expected")].toArray()) {
            const QJsonArray a = e.toArray();
            want << a[0].toString() + u' ' + a[1].toString() + u' ' + a[2].toString();
        }
        EXPECT_EQ(got, want) << "case " << i << " start " << c[QStringLiteral("start")].toString().toStdString();
    }
}

TEST(ContractContacts, SwitchesTheirTextsAndWaitTexts)
{
    TContractContactSettings s;
    EXPECT_FALSE(s.AnyOn());
    // The day count is free text: empty, blank, non-numeric and "0" all give 0, while spaces
    // around a number are accepted.
    for (const char* off : {"", "abc", "0", " "}) {
        s.DogDayEnd = QString::fromLatin1(off);
        EXPECT_EQ(s.DaysBeforeEnd(), 0) << off;
    }
    s.DogDayEnd = QStringLiteral(" 7 ");
    EXPECT_EQ(s.DaysBeforeEnd(), 7);
    s.DogDay15 = true;
    s.DogEveryMonthText = QStringLiteral("Уже %s %s!");
    s.DogEveryMonth = true;
    TContractContactFacts f;
    f.DateStart = QDate(2025, 3, 1);
    f.DateEnd = QDate(2025, 5, 2);
    // The month marks fall on 1 April and 1 May; 1 June is past the end on 2 May, so there are
    // two. With the 15-day and the before-the-end reminder that makes four. They are grouped by
    // rule and not sorted by date: the last one belongs to late April, before the second month
    // mark.
    const QList<TPlannedContact> p = PlanContractContacts(s, f, QDate(2025, 3, 1));
    ASSERT_EQ(p.size(), 4);
    EXPECT_EQ(p[0].Code, QStringLiteral("DATESTART15"));
    EXPECT_EQ(p[0].WaitText, QStringLiteral("Идет проверка автоматических уведомлений к договору"));
    EXPECT_EQ(p[1].Info, QStringLiteral("Уже 1 месяц!"));
    EXPECT_EQ(p[1].WaitText, QStringLiteral("Каждый месяц с начала действия договора"));
    EXPECT_EQ(p[2].Info, QStringLiteral("Уже 2 месяца!"));
    // The wait text shows the day count as typed, spaces included, hence the double space after 7.
    EXPECT_EQ(p[3].WaitText, QStringLiteral(" 7  дней до окончания действия договора"));
    // Without a start nothing at all.
    f.DateStart = QDate();
    EXPECT_TRUE(PlanContractContacts(s, f, QDate(2025, 3, 1)).isEmpty());
}

TEST(ContractContacts, MonthCountsRoundHalfToEven)
{
    struct Case {
        QDate at;
        int count;
    };
    // 17 February and 17 March are each seven days past a full month, and this counts as the half:
    // 1.5 goes up to 2, while 2.5 stays at 2. One day less, 16 February, is still 1.
    const QDate start(2025, 1, 10);
    for (const Case& c : {Case{QDate(2025, 2, 10), 1}, Case{QDate(2025, 2, 16), 1}, Case{QDate(2025, 2, 17), 2},
                          Case{QDate(2025, 3, 17), 2}, Case{QDate(2025, 3, 25), 3}, Case{QDate(2026, 1, 31), 13},
                          Case{QDate(2025, 1, 11), 0}})
        EXPECT_EQ(ContractMonthCount(start, c.at), c.count) << c.at.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(FormatTwoTexts(QStringLiteral("%s %s до конца"), QStringLiteral("3"), QStringLiteral("дня")), QStringLiteral("3 дня до конца"));
    // A message without placeholders comes back unchanged and both arguments are dropped.
    EXPECT_EQ(FormatTwoTexts(QStringLiteral("без подстановки"), QStringLiteral("3"), QStringLiteral("дня")), QStringLiteral("без подстановки"));
}

TEST(ContractFreeze, DatesAgainstTheModel)
{
    const QJsonArray cases = Cases()[QStringLiteral("freeze")].toArray();
    ASSERT_GT(cases.size(), 10);
    for (const QJsonValue& v : cases) {
        const QJsonObject c = v.toObject();
        const QDate start = D(c[QStringLiteral("start")]);
        EXPECT_EQ(FreezeEndDate(start, c[QStringLiteral("days")].toInt()), D(c[QStringLiteral("end_of_days")]));
        EXPECT_EQ(FreezeDays(start, D(c[QStringLiteral("end")])), c[QStringLiteral("days_of_end")].toInt());
    }
    // 10 March for 7 days ends on 16 March; 20 March as the end is 11 days.
    EXPECT_EQ(FreezeEndDate(QDate(2025, 3, 10), 7), QDate(2025, 3, 16));
    EXPECT_EQ(FreezeDays(QDate(2025, 3, 10), QDate(2025, 3, 20)), 11);
    // Both ends of a freeze are counted, so an end one day before the start is 0 days. The next
    // check is the same rule backwards: 0 days from 10 March end on 9 March.
    EXPECT_EQ(FreezeDays(QDate(2025, 3, 10), QDate(2025, 3, 9)), 0);
    EXPECT_EQ(FreezeEndDate(QDate(2025, 3, 10), 0), QDate(2025, 3, 9));
}
