// The printing decisions of the outgoing invoice: the report variables, the
// papers of the print menu and of packet rows, and the closing type and the
// register section of a fiscal receipt by the document reason.
#include "core/Exceptions.h"
#include "docs_out/OutInvoicePrint.h"

#include <gtest/gtest.h>

namespace {
// Variable names are plain ASCII, so Latin-1 is enough here. Expected values hold Cyrillic and go
// through fromUtf8 instead; mixing the two up would garble them.
QString str(const TReportVariables& v, const char* name) { return v.value(QString::fromLatin1(name)).ToString(); }
}  // namespace

// Builds one header with distinct ids and stub lookups, then compares the finished variables as
// text. The ids differ so that a variable filled from the wrong field shows a wrong number or an
// empty name.
TEST(OutInvoiceReportVariables, FillsHeaderOrganisationsAndTotalInWords)
{
    TOutInvoicePrintHeader h;
    h.ID = 77;
    h.NumberDoc = QStringLiteral("15");
    h.NumberFact = QStringLiteral("Ф-9");
    h.NumberDocExt = QStringLiteral("EXT");
    h.IdStorage = 1;
    h.IdOrg = 2;
    // Zero stands for no consignee. The Org stub below would name id 0 "ООО Покупатель", so the
    // empty VARNAME_ORG2 and the "0" in VARID_ORG2 show that a zero id must not take a name from
    // the lookup.
    h.IdConsignee = 0;
    // One id feeds both the manager and the subagent variables: OrgName(5) gives "Петров" for the
    // two names, and VARID_SUBAGENT carries the 5 itself.
    h.IdManager = 5;
    h.IdReason = 6;
    h.IdUser = 8;
    h.Summary = Currency::FromDouble(1234.5);
    // The key of an additional value becomes the suffix of its variable, so key 3 is read back as
    // VARAdvInfo_3.
    h.AdvInfo = {{3, Variant(QStringLiteral("рейс 4"))}};
    TOutPrintLookup l;
    // The three name stubs answer for a single id and return an empty string otherwise. Passing,
    // say, the manager's id to UserName would therefore empty the variable and fail the
    // comparison.
    l.UserName = [](int64_t id) { return id == 8 ? QStringLiteral("Кассир") : QString(); };
    l.OrgName = [](int64_t id) { return id == 5 ? QStringLiteral("Петров") : QString(); };
    l.ReasonName = [](int64_t id) { return id == 6 ? QStringLiteral("Продажа") : QString(); };
    // The details are built from the id, for example INN2, ACC2 and BIK2 for the organisation with
    // id 2. Storage and buyer go through this same lookup, and the digit tells which of them a
    // variable was filled from.
    l.Org = [](int64_t id) {
        TOrgPrintInfo o;
        o.ID = id;
        o.Name = id == 1 ? QStringLiteral("Склад") : QStringLiteral("ООО Покупатель");
        o.INN = QStringLiteral("INN") + QString::number(id);
        o.Account = QStringLiteral("ACC") + QString::number(id);
        o.BankBIK = QStringLiteral("BIK") + QString::number(id);
        return o;
    };
    const TReportVariables v = OutInvoiceReportVariables(h, l);
    struct Case { const char* name; const char* value; };
    // VARNUMBER_DOC_ORGS takes the external number, not the document's own, while both factura
    // variables carry the same NumberFact. The direction flags are compared as the texts "1" and
    // "0".
    const Case cases[] = {
        {"VARNUMBER_DOC", "15"},        {"VARID", "77"},
        {"VARNUMBER_FACT", "Ф-9"},      {"VARNUMBER_FACT_ORGS", "Ф-9"},
        {"VARNUMBER_DOC_ORGS", "EXT"},  {"VARNAME_USER_OLD", "Кассир"},
        {"VARNAME_MANAGER", "Петров"},  {"VARNAME_SUBAGENT", "Петров"},
        {"VARID_SUBAGENT", "5"},        {"VARISOUTPUT", "1"},
        {"VARISINPUT", "0"},            {"VARNAME_ORG", "ООО Покупатель"},
        {"VARINN_ORG", "INN2"},         {"VARDEFAULT_ACCOUNT_ORG", "ACC2"},
        {"VARDEFAULT_BIK_BANK_ORG", "BIK2"},
        {"VARID_STORAGE", "1"},         {"VARNAME_STORAGE", "Склад"},
        {"VARINN_STORAGE", "INN1"},     {"VARNAME_ORG2", ""},
        {"VARID_ORG2", "0"},            {"VARNAME_DOC_REASON", "Продажа"},
        {"VARAdvInfo_3", "рейс 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(v, c.name), QString::fromUtf8(c.value)) << c.name;
    // 1234.5 is spelled with the roubles in words and the kopecks as two digits, so .5 must read
    // "50 копеек" and not "5". The beginning and the rest are checked apart, which leaves the
    // spacing between the thousands and the hundreds open.
    const QString words = str(v, "VARSUMMARY_INVOICE_IN_WORDS");
    EXPECT_TRUE(words.startsWith(QStringLiteral("Одна тысяча"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("двести тридцать четыре рубля 50 копеек"))) << words.toStdString();
}

TEST(OutInvoicePrintPapers, MenuItemsNameTheirGroupsAndVariables)
{
    // A null liveOnly means the paper must not carry VARPRINTONLYISLIVENEED at all, which differs
    // from carrying it with "0". inOut says whether IsInInvoice must be present; its value is not
    // compared here.
    struct Case { const char* item; const char* group; const char* adv; bool receipt; const char* liveOnly; bool inOut; };
    // Several items share a group and differ in one detail: the two protocol items in the
    // live-need variable, NPrintNaklad2 from NpPrintNaklad in the advanced name "Var2". Changing a
    // group name therefore has to be done for all its items.
    const Case cases[] = {
        {"NpPrintNaklad", "Расходная накладная", "", false, nullptr, false},
        {"NPrintNaklad2", "Расходная накладная", "Var2", false, nullptr, false},
        {"NFactura", "Счет-фактура", "", false, nullptr, false},
        {"NPrintProtocol", "Протокол согласования цен", "", false, "0", true},
        {"NPrintProtocolIsLiveNeed", "Протокол согласования цен", "", false, "1", true},
        {"NPrintReestr", "Реестр цен", "", false, nullptr, true},
        {"NPrintRegister", "Лист регистрации", "", false, nullptr, true},
        {"NPrintPril", "Приложение", "", false, nullptr, true},
        {"NPrintShet", "Счет", "", false, nullptr, false},
        {"NPrintPrihOrd", "Приходный ордер", "", true, nullptr, false},
        {"NPrintNaklCheck", "Товарный чек", "", false, nullptr, false},
        {"NPrintNaklFinance", "Расходная накладная", "", false, nullptr, false},
    };
    for (const Case& c : cases) {
        const TOutPrintPaper p = OutPrintMenuPaper(QString::fromLatin1(c.item));
        EXPECT_EQ(p.GroupName, QString::fromUtf8(c.group)) << c.item;
        EXPECT_EQ(p.AdvancedName, QString::fromLatin1(c.adv)) << c.item;
        EXPECT_EQ(p.ReceiptOrder, c.receipt) << c.item;
        EXPECT_FALSE(p.NeedsFactura) << c.item;  // the menu never creates a factura number
        // Variables is a sequence of name and value pairs, so it is copied into a map for lookup
        // by name. Should a name occur twice, the later value would be the one compared.
        QMap<QString, QString> vars;
        for (const auto& [n, val] : p.Variables) vars[n] = val.ToString();
        // "-" is a value no paper uses, so an absent variable and one with an empty text remain
        // distinguishable.
        EXPECT_EQ(vars.value(QStringLiteral("VARPRINTONLYISLIVENEED"), QStringLiteral("-")),
                  c.liveOnly ? QString::fromLatin1(c.liveOnly) : QStringLiteral("-"))
            << c.item;
        EXPECT_EQ(vars.contains(QStringLiteral("IsInInvoice")), c.inOut) << c.item;
    }
    // An unknown item is no error: the caller gets a paper with an empty group name and has to
    // test for that before printing.
    EXPECT_TRUE(OutPrintMenuPaper(QStringLiteral("Nothing")).GroupName.isEmpty());
}

TEST(OutInvoicePrintPapers, PacketRowTypesMapToPapers)
{
    struct Case { int type; const char* group; const char* adv; bool receipt; };
    // Types 5 and 6 lead to the same group, and so do 1, 2 and 12. Type 8 carries the advanced
    // name "1", whereas the menu's NPrintReestr leaves it empty, so the two tables can't be merged
    // as they stand.
    const Case cases[] = {
        {1, "Расходная накладная", "", false},      {2, "Расходная накладная", "Var2", false},
        {3, "Счет-фактура", "", false},             {4, "Лист регистрации", "", false},
        {5, "Протокол согласования цен", "", false}, {6, "Протокол согласования цен", "", false},
        {7, "Приходный ордер", "", true},           {8, "Реестр цен", "1", false},
        {9, "Счет", "", false},                     {10, "Приложение", "", false},
        {11, "Товарный чек", "", false},            {12, "Расходная накладная", "", false},
    };
    for (const Case& c : cases) {
        const TOutPrintPaper p = OutPrintPacketPaper(c.type, false);
        EXPECT_EQ(p.GroupName, QString::fromUtf8(c.group)) << c.type;
        EXPECT_EQ(p.AdvancedName, QString::fromLatin1(c.adv)) << c.type;
        EXPECT_EQ(p.ReceiptOrder, c.receipt) << c.type;
        // Starting from false makes an absent IsInInvoice fail just like a false one. Packet
        // papers carry it as true for all twelve types, unlike menu papers, where only some items
        // have it.
        bool in = false;
        for (const auto& [n, v] : p.Variables)
            if (n == QLatin1String("IsInInvoice")) in = v.ToBool();
        EXPECT_TRUE(in) << c.type;
    }
    // A factura number is needed only when both conditions meet: the row type is 3 and the second
    // argument is true. With type 1 the same argument changes nothing.
    EXPECT_TRUE(OutPrintPacketPaper(3, true).NeedsFactura);
    EXPECT_FALSE(OutPrintPacketPaper(3, false).NeedsFactura);
    EXPECT_FALSE(OutPrintPacketPaper(1, true).NeedsFactura);
    // 0 and 13 lie just outside the range 1 to 12 and give a paper without a group instead of an
    // exception.
    EXPECT_TRUE(OutPrintPacketPaper(0, true).GroupName.isEmpty());
    EXPECT_TRUE(OutPrintPacketPaper(13, true).GroupName.isEmpty());
}

namespace {
// Reasons of the settings: a distinct reason per pair, numbered by the
// order of kinds (client index * 10 + payment index + 100).
int64_t reasonFor(const QString& c, const QString& p)
{
    // indexOf returns -1 for a text outside the list. A negative ci therefore means that the first
    // argument is not a client kind and may be a payment kind standing alone.
    const int ci = CashClientKinds().indexOf(c), pi = CashPaymentKinds().indexOf(p);
    // A payment kind alone must come with the plain second part. Without this line a pair such as
    // ("BN", "BN1") would also get number 101 and match by mistake.
    if (ci < 0 && pi > 0) return 0;
    if (ci < 0) return 100 + CashPaymentKinds().indexOf(c);  // the plain pair of a payment: ("BN", "")
    // Diskont with BN gives 100 + 1 * 10 + 1 = 111. The tens digit is the client and the units
    // digit the payment, which is how the reasons in the tables below are to be read.
    return 100 + ci * 10 + pi;
}
}  // namespace

// The closing type depends on the payment half of the pair only: 101 and 111 both close as 1
// although their clients differ. A reason that matches no pair closes as 0, the same as cash.
TEST(OutInvoiceCashReasons, ClosingTypeFollowsThePaymentOfTheMatchingPair)
{
    struct Case { int64_t reason; int close; };
    const Case cases[] = {
        {100, 0},  // Default, cash
        {130, 0},  // Pension, cash
        {101, 1},  // "BN" alone
        {111, 1},  // Diskont + BN
        {102, 2},  // "BN1"
        {162, 2},  // Preq + BN1
        {103, 3},  // "Sert"
        {123, 3},  // Diskont1 + Sert
        {999, 0},  // unlisted
    };
    for (const Case& c : cases) EXPECT_EQ(OutInvoiceTypeClose(c.reason, reasonFor), c.close) << c.reason;
    // With an empty lookup no pair can be matched, so even 101, which is "BN" above, falls back to
    // 0 and nothing is called.
    EXPECT_EQ(OutInvoiceTypeClose(101, {}), 0);
}

TEST(OutInvoiceCashReasons, RegisterSectionByPairDefaultAndDiscount)
{
    // Keys are the client, a bar and the payment; an empty payment leaves the bar at the end.
    // "BN1" is left out on purpose to reach the default section.
    QMap<QString, int> sections = {{QStringLiteral("Default|"), 2}, {QStringLiteral("BN|"), 5},
                                   {QStringLiteral("Diskont|BN"), 7}, {QStringLiteral("defaultSk|"), 9}};
    // The map is captured by reference, so the later clear() and the new default are seen by the
    // same lookup. A key that is not in the map yields 0, meaning no section.
    const TCashSectionFor sectionFor = [&](const QString& c, const QString& p) { return sections.value(c + QLatin1Char('|') + p); };
    struct Case { int64_t reason; double percent; double skPercent; int section; };
    // A discount is a negative percent, while the DefaultSk percent is positive: -5 against 5
    // matches and gives section 9, but 4 against 5 gives the default 2. A pair with its own
    // section is taken before either.
    const Case cases[] = {
        {101, 0, 0, 5},    // the "BN" pair has its own section
        {111, 0, 0, 7},    // Diskont + BN
        {102, 0, 0, 2},    // "BN1" has none: the default
        {999, 0, 5, 2},    // no pair, no discount
        {999, -5, 5, 9},   // no pair, a 5 % discount at the DefaultSk percent
        {999, 4, 5, 2},    // another percent
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutInvoiceCashSection(c.reason, c.percent, c.skPercent, reasonFor, sectionFor), c.section) << c.reason;
    sections.clear();
    EXPECT_EQ(OutInvoiceCashSection(101, 0, 0, reasonFor, sectionFor), 1) << "a section of 0 becomes 1";
    // Reason 999 has no pair and the percents are zero, so the default section is the one read. A
    // number too large for a section must raise ERangeError rather than be cut to another section
    // silently.
    sections[QStringLiteral("Default|")] = 40000;
    EXPECT_THROW(OutInvoiceCashSection(999, 0, 0, reasonFor, sectionFor), ERangeError);
}
