// Pure helpers of the lookup services: codes, barcodes, filters, markup
// tables, money lists, VAT rules, date limits, addresses, marks.
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "datamodule/Balances.h"
#include "datamodule/Barcodes.h"
#include "datamodule/Discounts.h"
#include "datamodule/DocDateRules.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/HttpPeer.h"
#include "datamodule/IncomingRows.h"
#include "datamodule/Marks.h"
#include "datamodule/Numbering.h"
#include "datamodule/Pricing.h"
#include "datamodule/ScannerParams.h"
#include "datamodule/ValueLists.h"
#include "datamodule/Vat.h"

#include "settings/AppIniFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The ASCII group separator, which closes a field of variable length inside a mark.
const QChar GS(29);
}

// The last place counts 0 to 9, then A to Z. With a group length, the part up to that length is
// fixed and the counter follows it: "12" with length 4 becomes group "1200" plus "1".
TEST(LookupsPure, NextGoodsCode)
{
    struct Case {
        const char* code;
        int groupLength;
        const char* next;
    } cases[] = {
        {"", 0, "AUTP"},            // after "AUTO"
        {"", 4, "AUTO1"},           // the group part stays, the counter is padded
        {"12", 4, "12001"},         // the group code padded with "0"
        {"12009", 4, "1200A"},      // digits run on into Latin capitals
        {"1200Z", 4, "1200Z0"},     // an exhausted place grows the code
        {"  abc ", 0, "ABD"},
    };
    // Each code goes in as listed: "  abc " shows that blanks are cut and letters raised before
    // counting, giving "ABD".
    for (const auto& c : cases)
        EXPECT_EQ(GetNextCodeGoods(QString::fromUtf8(c.code), c.groupLength), QString::fromUtf8(c.next))
            << c.code << " / " << c.groupLength;
    // Never longer than the group plus ten places: a full counter has no next code.
    EXPECT_EQ(GetNextCodeGoods(QStringLiteral("12ZZZZZZZZZY"), 2), QStringLiteral("12ZZZZZZZZZZ"));
    // Written out as try and catch because the message is compared as well; ADD_FAILURE is reached
    // when the call returns instead of throwing.
    try {
        GetNextCodeGoods(QStringLiteral("12ZZZZZZZZZZ"), 2);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Нет следующего кода товара после 12ZZZZZZZZZZ"));
    }
}

TEST(LookupsPure, InternalBarcodes)
{
    // prefix "2", nine zeros, 25, check digit 1
    EXPECT_EQ(MakeInternalBarcode(QStringLiteral("2"), 25), QStringLiteral("2000000000251"));
    // Without a prefix all twelve places belong to the ID. The 7 stands in the twelfth place,
    // which weighs 3: 21 needs 9 to reach 30, hence the check digit 9.
    EXPECT_EQ(MakeInternalBarcode(QString(), 7), QStringLiteral("0000000000079"));
    // A two-digit prefix leaves ten places, so the nine-digit ID gets one leading zero. The check
    // digit is cut off here and covered by the length test that follows.
    EXPECT_EQ(MakeInternalBarcode(QStringLiteral("29"), 123456789).left(12), QStringLiteral("290123456789"));
    EXPECT_EQ(MakeInternalBarcode(QStringLiteral("29"), 123456789).size(), 13);
    // An ID that does not fit beside the prefix gives no code.
    EXPECT_EQ(MakeInternalBarcode(QStringLiteral("29"), 12345678901LL), QString());
    // The old form keeps room for the number of storages (two digits: ten left).
    EXPECT_EQ(MakeInternalBarcode(QString(), 123456789012LL, true, 15).left(12), QStringLiteral("003456789012"));

    // The way back from code to ID: the prefix, the leading zeros and the check digit are dropped,
    // so "2000000000251" gives "25" as text.
    struct Case {
        const char* code;
        const char* prefix;
        const char* number;  // nullptr: none
    } cases[] = {
        {"2000000000251", "2", "25"},
        {"200000000025", "2", "25"},     // twelve characters are enough
        {"20000000002", "2", nullptr},   // too short
        {"3000000000251", "2", nullptr}, // another prefix
        {"2000000000001", "2", nullptr}, // nothing but zeros
        {"20000000A0251", "2", nullptr}, // not a number
        {"0000000000079", "", "7"},
    };
    for (const auto& c : cases) {
        // value_or("-") turns a missing number into a failed comparison, where reading an empty
        // optional directly would be undefined or throw.
        const auto n = InternalBarcodeNumber(QString::fromLatin1(c.code), QString::fromLatin1(c.prefix));
        if (c.number)
            EXPECT_EQ(n.value_or(QStringLiteral("-")), QString::fromLatin1(c.number)) << c.code;
        else
            EXPECT_FALSE(n.has_value()) << c.code;
    }
}

TEST(LookupsPure, GoodsFilterItems)
{
    // Semicolons and commas both separate, and blanks around a piece are ignored. A positive
    // number is an ID, a piece with "*" or "%" is a pattern in which "*" becomes "%", and "0",
    // "abc" and empty pieces are dropped: four of seven remain.
    const auto items = ParseGoodsFilter(QStringLiteral(" 12; 46*,0, abc ,%X%;;7 "));
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], (TGoodsFilterItem{false, QString(), 12}));
    EXPECT_EQ(items[1], (TGoodsFilterItem{true, QStringLiteral("46%"), 0}));
    EXPECT_EQ(items[2], (TGoodsFilterItem{true, QStringLiteral("%X%"), 0}));
    EXPECT_EQ(items[3], (TGoodsFilterItem{false, QString(), 7}));
    EXPECT_TRUE(ParseGoodsFilter(QStringLiteral(" ; , ")).isEmpty());
}

TEST(LookupsPure, GNVLSTables)
{
    // The key is the top price, with an optional number after "_"; the values are separated by ";"
    // and may use a decimal comma. A missing third value becomes the largest 32-bit integer. "bad"
    // has no numeric key and "100=12" lacks its second value, so both lines are dropped.
    const auto rows = ParseGNVLSLines({QStringLiteral("0=10;8"), QStringLiteral("500_7=25;15;5"),
                                       QStringLiteral("50=30,5;20"), QStringLiteral("bad=1;2"),
                                       QStringLiteral("100=12"), QStringLiteral("500=20;14")});
    // Rows come out by rising top price whatever the input order, and at 500 the row with the
    // suffix 7 stands before the general one.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], (GNVLSREC{50, 0, 30.5, 20, 2147483647}));
    EXPECT_EQ(rows[1], (GNVLSREC{500, 7, 25, 15, 5}));
    EXPECT_EQ(rows[2], (GNVLSREC{500, 0, 20, 14, 2147483647}));
    EXPECT_EQ(rows[3].MAXPRICE, 0);  // 0 counts above every price

    // Here "_" separates the values as well as the key's two parts. "5=7" has no second value and
    // is dropped.
    const auto narc = ParseIsLiveneedNarcoticLines(
        {QStringLiteral("20=25_15"), QStringLiteral("10_3=12_8"), QStringLiteral("5=7")});
    ASSERT_EQ(narc.size(), 2);
    // The rows keep the order of the input: 20 stays before 10, unlike the sorted table above.
    EXPECT_EQ(narc[0], (TIsLiveneedNarcoticPercentREC{20, 0, 25, 15}));
    EXPECT_EQ(narc[1], (TIsLiveneedNarcoticPercentREC{10, 3, 12, 8}));
    // As the settings page keys its rows.
    const auto page = ParseIsLiveneedNarcoticLines({QStringLiteral("PERCENT_7=30_20"), QStringLiteral("PERCENT=25_18"),
                                                    QStringLiteral("PERCENT_x=1_1")});
    // The word PERCENT in place of a price gives 0 in the first field. "PERCENT_x" is dropped
    // because its suffix is not a number.
    ASSERT_EQ(page.size(), 2);
    EXPECT_EQ(page[0], (TIsLiveneedNarcoticPercentREC{0, 7, 30, 20}));
    EXPECT_EQ(page[1], (TIsLiveneedNarcoticPercentREC{0, 0, 25, 18}));
}

TEST(LookupsPure, MoneyLists)
{
    // The list is split at ";" and "|" alike, a decimal comma becomes a point, and zero amounts
    // are left out.
    EXPECT_EQ(CheckCurrencyList(QStringLiteral("10,5; 0 |7")), QStringLiteral("10.50;7.00"));
    // With separators given, the second joins the result. Amounts are rounded to four decimals and
    // show at least two, a value below one has no leading zero, and "x" is dropped.
    EXPECT_EQ(CheckCurrencyList(QStringLiteral("1.23456/x/0.5"), QStringLiteral("/"), QStringLiteral(" | ")),
              QStringLiteral("1.2346 | .50"));
    EXPECT_EQ(CheckCurrencyList(QString()), QString());
    const QString list = QStringLiteral("10.50;7.00");
    // Positions count from 1, and -1 means the last entry. The value field holds ten-thousandths,
    // so 7.00 reads as 70000.
    EXPECT_EQ(GetCurrencyFromList(list, -1).value, 70000);
    EXPECT_EQ(GetCurrencyFromList(list, 1).value, 105000);
    // A position past the end gives zero, as does position 0 below; neither is an error.
    EXPECT_EQ(GetCurrencyFromList(list, 3).value, 0);
    EXPECT_EQ(GetCurrencyFromList(list, 0).value, 0);
    EXPECT_EQ(GetCurrencyListSize(list), 2);
}

TEST(LookupsPure, AbcClassesAndBoxes)
{
    // Each coefficient is the inclusive upper bound of its class: 25 is still "A1" and 25.01 is
    // "A2". Above the last bound comes "C", and an amount of exactly 0 is "X".
    const TABCCoeffs c;  // 25, 50, 75, 90
    struct Case {
        double amount;
        const char* cls;
    } cases[] = {{0, "X"}, {10, "A1"}, {25, "A1"}, {25.01, "A2"}, {75, "A3"}, {90, "B"}, {90.5, "C"}};
    for (const auto& k : cases)
        EXPECT_EQ(GetABCVAlue(k.amount, c), QString::fromLatin1(k.cls)) << k.amount;
    // With both middle bounds at 0 class A is not divided, and the answer is plain "A".
    EXPECT_EQ(GetABCVAlue(10, TABCCoeffs{25, 0, 0, 90}), QStringLiteral("A"));
    // A listed row: quantity 0 is "X" whatever its running total, else the total decides.
    EXPECT_EQ(GetABCVAlue(0, 10, c), QStringLiteral("X"));
    // A negative quantity is not zero, so the running total of 10 decides.
    EXPECT_EQ(GetABCVAlue(-2, 10, c), QStringLiteral("A1"));
    // A running total of 0 gives "A1" here, while the form without a quantity answers "X" for 0.
    EXPECT_EQ(GetABCVAlue(3, 0, c), QStringLiteral("A1"));
    EXPECT_EQ(GetABCVAlue(3, 95, c), QStringLiteral("C"));
    EXPECT_EQ(GetBoxTypeName(1), QStringLiteral("Открытая"));
    EXPECT_EQ(GetBoxTypeName(2), QStringLiteral("Закрытая"));
    // An unknown type gives an empty name, not an error.
    EXPECT_EQ(GetBoxTypeName(3), QString());
}

TEST(LookupsPure, VatAndPriceRules)
{
    // A rule "20=22" replaces one rate, and a rule with nothing before "=" is the fallback for
    // rates not listed. A listed rate wins even when the fallback comes first, as in "=5, 10=12".
    // A rule whose result is not a number is skipped, so "10=x;=3" gives 3; without a matching
    // rule the rate stays.
    struct Case {
        const char* rules;
        int rate;
        int result;
    } cases[] = {{"20=22", 20, 22}, {"20=22", 10, 10}, {"20=22;=0", 10, 0}, {"=5, 10=12", 10, 12},
                 {"10=x;=3", 10, 3}, {"", 18, 18}};
    for (const auto& c : cases)
        EXPECT_EQ(CheckFixNDSOut(QString::fromLatin1(c.rules), c.rate), c.result) << c.rules << " " << c.rate;

    // With 100 and 90 the last argument picks the result: 0 gives 90 and 1 gives 100. A zero price
    // is passed over in favour of the other one, whatever that argument says; two zeros give zero.
    const Currency reg = Currency::FromInt(100), inv = Currency::FromInt(90), none;
    EXPECT_EQ(CheckPriceRegistry(reg, inv, 0).value, inv.value);
    EXPECT_EQ(CheckPriceRegistry(reg, inv, 1).value, reg.value);
    EXPECT_EQ(CheckPriceRegistry(reg, none, 0).value, reg.value);
    EXPECT_EQ(CheckPriceRegistry(none, inv, 1).value, inv.value);
    EXPECT_EQ(CheckPriceRegistry(none, none, 1).value, 0);

    // 100 / 3 = 33.333 -> 33.33 a part, 99.99 for three
    EXPECT_EQ(RoundPriceByDivNum(3, Currency::FromInt(100)).value, 999900);
    // One part, or none, leaves the price unrounded with all four decimals: 10.1234 stays 101234.
    // A divisor of 0 therefore causes no division.
    EXPECT_EQ(RoundPriceByDivNum(1, Currency::FromDouble(10.1234)).value, 101234);
    EXPECT_EQ(RoundPriceByDivNum(0, Currency::FromDouble(10.1234)).value, 101234);
    EXPECT_EQ(RoundPriceByDivNum(4, Currency::FromDouble(10.02)).value, 100400);  // 2.505 -> 2.51
}

TEST(LookupsPure, DocumentDateLimits)
{
    // A fixed "today" keeps the expected dates independent of the clock.
    const TDateTime today = EncodeDate(2025, 3, 10);
    struct Case {
        // The first part is a fixed earliest date, the second a number of days that includes
        // today; 0 switches a part off.
        TDateLimit limit;
        TDateTime date;
        bool admin;
        bool allowed;
    } cases[] = {
        {{0, 0}, EncodeDate(2001, 1, 1), false, true},                    // no limit
        {{EncodeDate(2025, 3, 1), 0}, EncodeDate(2025, 2, 28), false, false},
        {{EncodeDate(2025, 3, 1), 0}, EncodeDate(2025, 3, 1) + 0.9, false, true},  // the day itself, any hour
        {{0, 5}, EncodeDate(2025, 3, 6), false, true},                    // today - 5 + 1
        {{0, 5}, EncodeDate(2025, 3, 5), false, false},
        {{EncodeDate(2025, 3, 8), 30}, EncodeDate(2025, 3, 7), false, false},  // the later bound holds
        {{EncodeDate(2025, 3, 8), 30}, EncodeDate(2025, 3, 7), true, true},    // administrators pass
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateAllowed(c.limit, c.date, today, c.admin), c.allowed)
            << FormatDateTime(QStringLiteral("dd.mm.yyyy"), c.date).toStdString();
    // The later of the two bounds is returned. Five days back from 10 March is 6 March, which
    // beats 1 January but yields to 9 March; without any bound the result is 0.
    EXPECT_EQ(EarliestAllowedDate({0, 0}, today), 0);
    EXPECT_EQ(EarliestAllowedDate({EncodeDate(2025, 1, 1), 5}, today), EncodeDate(2025, 3, 6));
    EXPECT_EQ(EarliestAllowedDate({EncodeDate(2025, 3, 9), 5}, today), EncodeDate(2025, 3, 9));
}

TEST(LookupsPure, PeerAddresses)
{
    struct Case {
        const char *proc, *host, *port, *url;
    } cases[] = {
        {"GETMARKSTATUS", "10.0.0.5", "8085", "http://10.0.0.5:8085/GETMARKSTATUS"},
        {"/x", "https://srv/", "", "https://srv/x"},
        {"https://other/y", "h", "1", "https://other/y"},
        {"HTTP://other/y", "h", "1", "HTTP://other/y"},
        {"p", "srv", "", "http://srv/p"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpPeerUrl(QString::fromLatin1(c.proc), QString::fromLatin1(c.host), QString::fromLatin1(c.port)),
                  QString::fromLatin1(c.url));
}

TEST(LookupsPure, MarksAndStatus)
{
    // The mark is "01", a 14-digit GTIN, "21", a serial of 13 characters, then two fields set off
    // by separators. MarkSGTIN keeps 14 + 13 = 27 characters; MarkPrintableUpper drops the
    // separators and raises the letters.
    const QString mark = QStringLiteral("0104601234567893215ABCDEFGHIJK") + QStringLiteral("L") + GS +
                         QStringLiteral("91EE06") + GS + QStringLiteral("92abc");
    EXPECT_EQ(MarkSGTIN(mark), QStringLiteral("046012345678935ABCDEFGHIJKL"));
    EXPECT_EQ(MarkPrintableUpper(mark), QStringLiteral("0104601234567893215ABCDEFGHIJKL91EE0692ABC"));
    EXPECT_EQ(MarkSGTIN(QStringLiteral("4601234567893")), QString());
    // The text is long enough, but a separator falls within the 13 places of the serial, so there
    // is no SGTIN.
    EXPECT_EQ(MarkSGTIN(QStringLiteral("0104601234567893215ABC") + GS + QStringLiteral("91EE0692abcdefghijk")), QString());

    // The checks have an order: not shipped comes before disabled, and disabled before the share
    // already taken out. That share then decides: 0 is ready, 1 is out, and anything between, such
    // as 1/3, is partly ready.
    EXPECT_EQ(MarkStatusFrom(false, true, TRational(1)), mrsNotShipped);
    EXPECT_EQ(MarkStatusFrom(true, true, TRational(0)), mrsDisabled);
    EXPECT_EQ(MarkStatusFrom(true, false, TRational(0)), mrsReady);
    EXPECT_EQ(MarkStatusFrom(true, false, TRational(1, 3)), mrsReadyPartial);
    EXPECT_EQ(MarkStatusFrom(true, false, TRational(1)), mrsIsOut);
}

TEST(LookupsPure, DeviceGroupSelectors)
{
    // The facts a selector is tested against: the code "4601", VAT rate 20, the mark flag and the
    // groups 12 and 30.
    const TDeviceGoodsFacts f{QStringLiteral("4601"), 20, true, {12, 30}};
    // A plain selector matches as the beginning of the code ("46") or as a group number ("30").
    // "%" and "*" are wildcards over the whole code, so "*02" fails on "4601". ":N", ":NDS" and
    // "NDS:" compare the rate, ":MARK" the flag, and an empty selector matches nothing.
    struct Case {
        const char* selector;
        bool match;
    } cases[] = {{"46", true}, {"47", false}, {":N20", true}, {":NDS20", true}, {"NDS:20", true}, {":N10", false},
                 {":n-100", false}, {":MARK", true}, {"30", true}, {"31", false}, {"4%1", true}, {"*02", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(DeviceGroupSelectorMatches(QString::fromLatin1(c.selector), f), c.match) << c.selector;
    EXPECT_FALSE(DeviceGroupSelectorMatches(QStringLiteral(":MARKS"), TDeviceGoodsFacts{QStringLiteral("1"), 0, false, {}}));
}

TEST(LookupsPure, NumberingPeriodsAndDays)
{
    // Period kinds 0 to 3 are day, month, quarter and year. August lies in the third quarter, so
    // kind 2 gives 1 July; kind 0 just drops the time of day.
    const TDateTime d = EncodeDate(2025, 8, 17);  // a Sunday
    EXPECT_EQ(PeriodStart(0, d + 0.7), d);
    EXPECT_EQ(PeriodStart(1, d), EncodeDate(2025, 8, 1));
    EXPECT_EQ(PeriodStart(2, d), EncodeDate(2025, 7, 1));
    EXPECT_EQ(PeriodStart(3, d), EncodeDate(2025, 1, 1));
    // The flags of the scope decide which parts enter the name: the first adds "S" with the 5, the
    // second "R" with the 9. A period adds its first day, so the name changes when the next
    // quarter begins; -1 adds no date.
    EXPECT_EQ(NumberingCounterName(dtInPayment, TNumberingScope{true, false, 2}, 5, 9, d),
              QStringLiteral("GEN_DOCS_2_S5_P20250701"));
    EXPECT_EQ(NumberingCounterName(dtOutInvoice, TNumberingScope{false, true, -1}, 5, 9, d), QStringLiteral("GEN_DOCS_1_R9"));
    EXPECT_EQ(WeekDayMondayFirst(d), 7);
    EXPECT_EQ(WeekDayMondayFirst(d + 1), 1);
    // Times are fractions of a day. A window that ends before it starts runs over midnight: 0.9 to
    // 0.1 is 21:36 to 02:24, and 0.95 is 22:48.
    EXPECT_TRUE(TimeInWindow(0.5, 0.25, 0.75));
    EXPECT_FALSE(TimeInWindow(0.8, 0.25, 0.75));
    EXPECT_TRUE(TimeInWindow(0.95, 0.9, 0.1));  // past midnight
    EXPECT_FALSE(TimeInWindow(0.5, 0, 0));      // not set
}

TEST(LookupsPure, ScannerParametersFromLocalSettings)
{
    QTemporaryDir dir;
    TAppIniFile ini(dir.filePath(QStringLiteral("local.ini")));
    TBarCodeScanerParams p;
    // Set beforehand to show that the call overwrites what the structure held, rather than leaving
    // it.
    p.TrimThirteenthSymbol = true;
    ASSERT_TRUE(Checkscanerparams(&ini, p));
    EXPECT_FALSE(p.Active);  // no scanner type
    EXPECT_FALSE(p.TrimThirteenthSymbol);
    EXPECT_EQ(p.ComBaudRate, 9600);
    // From here a scanner type is set, which is what makes the parameters active in the second
    // call.
    ini.SetBarCodeScanerType(2);
    ini.SetBarcodeScanerComport(3);
    ini.SetBarcodeScanerConvertRu2En(true);
    ini.SetBarcodeAddLeadedZeroIf12Symbols(true);
    // -1 marks an unused place; used codes move to the front so that no gap remains before them.
    ini.SetBarCodeHeader(-1, 2, 3);  // closed up: 2, 3, -1
    ini.SetBarCodeTrailer(13, -1, -1);
    ASSERT_TRUE(Checkscanerparams(&ini, p));
    EXPECT_TRUE(p.Active);
    EXPECT_EQ(p.ScanerType, 2);
    EXPECT_EQ(p.Comport, 3);
    EXPECT_TRUE(p.KBConvertRu2En);
    EXPECT_TRUE(p.AddLeadedZeroIf12Symbols);
    EXPECT_EQ(p.PrefixCode1, 2);
    EXPECT_EQ(p.PrefixCode2, 3);
    EXPECT_EQ(p.PrefixCode3, -1);
    EXPECT_EQ(p.PostFixCode1, 13);
    EXPECT_FALSE(p.TrimZeroes);
    // Type 5 does not activate the scanner, yet the call returns true: the result tells that
    // settings were read, not that a scanner is in use.
    ini.SetBarCodeScanerType(5);
    ASSERT_TRUE(Checkscanerparams(&ini, p));
    EXPECT_FALSE(p.Active);
    // Without settings: the alert, and the scanner stays off.
    QStringList alerts;
    SetHintHandler([&](const QString&, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << Header;
        return nullptr;
    });
    // Switched on first, so that the false found below is the work of the failed call.
    p.Active = true;
    EXPECT_FALSE(Checkscanerparams(nullptr, p));
    // The handler refers to the local alerts list and is removed before that list goes away.
    SetHintHandler({});
    EXPECT_FALSE(p.Active);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Ошибка установки параметров сканера")});
}
