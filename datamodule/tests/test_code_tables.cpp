// The fixed MDLP and GIS MT code tables checked against the lists printed in
// the services' own descriptions: sizes, codes, gaps and the lookups.
#include "datamodule/GisMtCodes.h"
#include "datamodule/MdlpCodes.h"

#include <gtest/gtest.h>

namespace {
// Keeps the order and any duplicates of the table, so comparing the result with Range checks the
// sequence as well as the set of codes.
QList<int> Codes(const QList<TMdlpCodeREC>& l) {
    QList<int> r;
    for (const TMdlpCodeREC& c : l) r << c.Code;
    return r;
}
// Both ends are included, and numbers in Except are left out: Range(1, 3) gives 1, 2, 3, and
// Range(6, 28, {25}) goes from 24 straight to 26.
QList<int> Range(int From, int To, QList<int> Except = {}) {
    QList<int> r;
    for (int i = From; i <= To; ++i)
        if (!Except.contains(i)) r << i;
    return r;
}
}  // namespace

TEST(MdlpCodes, ListsHoldThePrintedCodes) {
    EXPECT_EQ(Codes(TMDLPUtils::WithdrawalTypes()), Range(6, 28, {25}));
    // 6 to 28 is 23 numbers, and without 25 there are 22.
    EXPECT_EQ(TMDLPUtils::WithdrawalTypes().size(), 22);
    EXPECT_EQ(Codes(TMDLPUtils::WithdrawalReasons()), Range(1, 16));
    EXPECT_EQ(Codes(TMDLPUtils::DestructionTypes()), Range(1, 3));
    EXPECT_EQ(Codes(TMDLPUtils::DestructionReasons()), Range(1, 7));
}

TEST(MdlpCodes, NameLookups) {
    // Each row pairs a finished lookup with its expected text. With the last argument true a found
    // name gets its code in front, with false it stands alone. A code that is not found gives
    // "code: ?" under either setting, so an empty code leaves just ": ?".
    struct Case {
        QString got;
        const char* expected;
    } cases[] = {
        {TMDLPUtils::GetWithdrawalTypeName(QStringLiteral("6"), true), "6: Выборочный контроль"},
        {TMDLPUtils::GetWithdrawalTypeName(QStringLiteral("6"), false), "Выборочный контроль"},
        {TMDLPUtils::GetWithdrawalTypeName(QStringLiteral("25"), false), "25: ?"},
        {TMDLPUtils::GetWithdrawalTypeName(QStringLiteral(" 6"), true), " 6: ?"},  // codes are not trimmed
        {TMDLPUtils::GetWithdrawalTypeName(QStringLiteral("28"), true), "28: Cамостоятельное уничтожение"},
        {TMDLPUtils::GetWithdrawalReasonName(QStringLiteral("16"), false),
         "Выведен из оборота по причине списания при отсутствии информации согласно БП"},
        {TMDLPUtils::GetWithdrawalReasonName(QStringLiteral("17"), true), "17: ?"},
        {TMDLPUtils::GetDESTRUCTIONTypeName(QStringLiteral("3"), true), "3: По решению суда"},
        {TMDLPUtils::GetDestructionReasonName(QStringLiteral("5"), false), "ЛП с истекшим сроком годности"},
        {TMDLPUtils::GetDestructionReasonName(QString(), false), ": ?"},
    };
    // The expected texts hold Cyrillic in plain char literals, so they must be read as UTF-8;
    // fromLatin1 would garble them and fail the comparison.
    for (const Case& c : cases) EXPECT_EQ(c.got, QString::fromUtf8(c.expected));
}

TEST(GisMtCodes, ProductGroupsKeepTheirNumbers) {
    const TNameArr& g = TGisMTUtils::ProductGroups();
    // This has to be an ASSERT: the loop below indexes up to g[47], which would run past the end
    // of a shorter list.
    ASSERT_EQ(g.size(), 48);
    // Numbers without a group still take a row, with both code and name empty. Dropping such a row
    // would shift every later group: without row 18, "antiseptic" would answer to 18 instead of
    // 19.
    const QList<int> gaps{18, 24, 25, 29, 30, 46, 47};
    for (int i = 1; i <= 48; ++i) {
        EXPECT_EQ(g[i - 1].CODE.isEmpty(), gaps.contains(i)) << i;
        EXPECT_EQ(g[i - 1].NAME.isEmpty(), gaps.contains(i)) << i;
    }
    // Covers 40 of the 41 filled rows. Group 20 is missing here; its code is only checked for
    // being non-empty, while its name is compared in the next list.
    const std::pair<int, const char*> printed[] = {
        {1, "lp"}, {2, "shoes"}, {3, "tobacco"}, {4, "perfumery"}, {5, "tires"}, {6, "electronics"}, {7, "pharma"},
        {8, "milk"}, {9, "bicycle"}, {10, "wheelchairs"}, {11, "alcohol"}, {12, "otp"}, {13, "water"}, {14, "furs"},
        {15, "beer"}, {16, "ncp"}, {17, "bio"}, {19, "antiseptic"}, {21, "seafood"}, {22, "nabeer"},
        {23, "softdrinks"}, {26, "vetpharma"}, {27, "toys"}, {28, "radio"}, {31, "titan"}, {32, "conserve"},
        {33, "vegetableoil"}, {34, "opticfiber"}, {35, "chemistry"}, {36, "books"}, {37, "grocery"},
        {38, "pharmaraw"}, {39, "construction"}, {40, "fire"}, {41, "heater"}, {42, "cableraw"}, {43, "autofluids"},
        {44, "polymer"}, {45, "sweets"}, {48, "carparts"}};
    // Lookups by number count from 1, unlike the list's own index: GetCode(g, 8, true) reads g[7]
    // and gives "milk".
    for (const auto& [n, code] : printed) EXPECT_EQ(TGisMTUtils::GetCode(g, n, true), QString::fromLatin1(code)) << n;
    const std::pair<int, const char*> names[] = {
        {1, "Предметы одежды, бельё постельное, столовое, туалетное и кухонное"}, {2, "Обувные товары"},
        {3, "Табачная продукция"}, {7, "Лекарственные препараты для медицинского применения"},
        {8, "Молочная продукция"}, {13, "Упакованная вода"},
        {15, "Пиво, напитки, изготавливаемые на основе пива, слабоалкогольные напитки"},
        {16, "Никотиносодержащая продукция"}, {20, "Корма для животных"}, {31, "Титановая металлопродукция"},
        {48, "Автозапчасти и комплектующие транспортных средств"}};
    // Only a selection of names is compared, but it includes the first and last rows and several
    // that follow gaps, where a shifted table would show.
    for (const auto& [n, name] : names) EXPECT_EQ(TGisMTUtils::GetName(g, n, true), QString::fromUtf8(name)) << n;
}

TEST(GisMtCodes, WithdrawReasonsAndDocumentTypes) {
    const TNameArr& w = TGisMTUtils::WithdrawReasons();
    ASSERT_EQ(w.size(), 49);
    EXPECT_EQ(w.first().CODE, QStringLiteral("AUTO_CANCELLATION"));
    EXPECT_EQ(w.last().CODE, QStringLiteral("REMAINS_CANCELLATION"));
    // The index counts from 0, so this is the 22nd reason. Together with the first and last rows
    // it pins the order in the middle of the table, which matters because shared names resolve to
    // the earliest row.
    EXPECT_EQ(w[21].CODE, QStringLiteral("DISAGGREGATION"));
    for (const TNameREC& r : w) EXPECT_FALSE(r.NAME.isEmpty()) << r.CODE.toStdString();
    // Names shared by several codes turn back into the first of them.
    const std::pair<const char*, const char*> firstOf[] = {{"Утрата", "DAMAGE_LOSS"},
                                                           {"Уничтожение", "DESTRUCTION"},
                                                           {"Истечение срока годности", "EXPIRATION"},
                                                           {"Отзыв с рынка", "PRODUCT_RECALL"},
                                                           {"Розничная продажа", "RETAIL"},
                                                           {"Использование для собственных нужд", "OWN_USE"}};
    // Turning a name into a code stops at the first matching row, so the order of rows is part of
    // the table's meaning. Moving "LOSS" above "DAMAGE_LOSS" would change the code given for the
    // same name.
    for (const auto& [name, code] : firstOf)
        EXPECT_EQ(TGisMTUtils::GetCode(w, QString::fromUtf8(name), true), QString::fromLatin1(code));
    // Both codes read as the name that turns back into DAMAGE_LOSS, so going from code to name and
    // back does not always return the code it began with.
    for (const char* c : {"KM_LOST", "LOSS"})
        EXPECT_EQ(TGisMTUtils::GetName(w, QString::fromLatin1(c), true), QStringLiteral("Утрата"));
    EXPECT_EQ(TGisMTUtils::GetName(w, QStringLiteral("EXPIRY"), true), QStringLiteral("Истечение срока годности"));

    const TNameArr& d = TGisMTUtils::CertDocTypes();
    ASSERT_EQ(d.size(), 14);
    // The code is asked for in lower case on purpose: a lookup by code ignores the case of Latin
    // letters.
    EXPECT_EQ(TGisMTUtils::GetName(d, QStringLiteral("receipt"), false), QStringLiteral("Кассовый чек"));
    EXPECT_EQ(TGisMTUtils::GetCode(d, 14, true), QStringLiteral("OTHER"));
    // The same code names different things in different tables.
    EXPECT_EQ(TGisMTUtils::GetName(w, QStringLiteral("OTHER"), true), QStringLiteral("Другое"));
}

TEST(GisMtCodes, LookupEdges) {
    const TNameArr& g = TGisMTUtils::ProductGroups();
    // The last argument decides what a miss looks like: true gives an empty string, false a
    // visible text with "?". Position 18 lies inside the table but is a gap, so its empty code
    // comes back just like the miss at 49.
    EXPECT_EQ(TGisMTUtils::GetCode(g, 18, true), QString());
    EXPECT_EQ(TGisMTUtils::GetCode(g, 49, true), QString());
    // The text shows the position counted from 0, so 49 appears as "48 ?", 60 as "59 ?" and 0 as
    // "-1 ?". Positions below the range are handled like those above it.
    EXPECT_EQ(TGisMTUtils::GetCode(g, 49, false), QStringLiteral("48 ?"));
    EXPECT_EQ(TGisMTUtils::GetName(g, 60, false), QStringLiteral("59 ?"));
    EXPECT_EQ(TGisMTUtils::GetName(g, 0, false), QStringLiteral("-1 ?"));
    // Latin case is ignored, Cyrillic case is not.
    EXPECT_EQ(TGisMTUtils::GetName(g, QStringLiteral("MILK"), false), QStringLiteral("Молочная продукция"));
    // A name that is not found gives a bare "?", without the text that was sought, whereas an
    // unknown code is repeated in front of the mark, as in "nosuch ?".
    EXPECT_EQ(TGisMTUtils::GetCode(g, QStringLiteral("обувные товары"), false), QStringLiteral("?"));
    EXPECT_EQ(TGisMTUtils::GetCode(g, QStringLiteral("обувные товары"), true), QString());
    EXPECT_EQ(TGisMTUtils::GetName(g, QStringLiteral("nosuch"), false), QStringLiteral("nosuch ?"));
    // Blanks around a part are dropped, so " Молочная продукция" is found. An unknown name leaves
    // an empty string in its place, which keeps the results in step with the names passed in:
    // three in, three out.
    EXPECT_EQ(TGisMTUtils::GetCodes(g, QStringLiteral("Обувные товары; Молочная продукция;нет такой"),
                                    QStringLiteral(";")),
              (QStringList{QStringLiteral("shoes"), QStringLiteral("milk"), QString()}));
}

TEST(GisMtCodes, NamesSqlQuotesAndSkipsGaps) {
    // The empty middle row stands for a gap and must yield no pair. The last row has an apostrophe
    // in both code and name, and each must be doubled to stay inside its SQL literal: IT'S becomes
    // 'IT''S'.
    const TNameArr t = {{QStringLiteral("SELLING"), QStringLiteral("Продажа / передача товара")},
                        {QString(), QString()},
                        {QStringLiteral("IT'S"), QStringLiteral("Рыб'ий жир")}};
    // The closing argument is decode's default: a value with no pair is shown as itself followed
    // by " -?", so an unknown code stays visible in a query's result.
    EXPECT_EQ(TGisMTUtils::GetNamesSQL(t, QStringLiteral("X")),
              QStringLiteral(" decode(X,'SELLING','Продажа / передача товара','IT''S','Рыб''ий жир',X||' -?')"));
    const QString all = TGisMTUtils::GetNamesSQL(TGisMTUtils::ProductGroups(), QStringLiteral("a.gismt_group"));
    // 48 rows less 7 gaps leave 41 pairs, that is 82 quoted texts in a row with 81 separators
    // between them. A gap written out as a pair would raise the count.
    EXPECT_EQ(all.count(QStringLiteral("','")), 2 * 41 - 1);  // 41 code/name pairs follow one another
    EXPECT_TRUE(all.endsWith(QStringLiteral(",a.gismt_group||' -?')")));
}

TEST(GisMtCodes, TheTablesOfMarksAndDocuments) {
    // Each row gives a table's size and what must stand at its two ends, so an entry added, lost
    // or moved at either end is noticed.
    const struct {
        const TNameArr& Arr;
        int Size;
        const char *FirstCode, *LastName;
    } tables[] = {{TGisMTUtils::PackageTypes(), 11, "UNIT", "Транспортная упаковка 5-го уровня (КИТУ)"},
                  {TGisMTUtils::OgvTypes(), 7, "RAR", "Росздравнадзор"},
                  {TGisMTUtils::CisStatuses(), 9, "EMITTED", "Не оплачен"},
                  {TGisMTUtils::CisStatusesEx(), 20, "IN_GRAY_ZONE", "Отгружен"},
                  {TGisMTUtils::EmissionTypes(), 7, "LOCAL", "Маркировка вне производства или импорта"},
                  {TGisMTUtils::DocStatuses(), 11, "IN_PROGRESS", "Проверяется"},
                  {TGisMTUtils::TurnoverTypes(), 2, "SELLING", "Передача по АКС"}};
    for (const auto& t : tables) {
        // All tables run through the same checks, so a failure needs the first code to tell which
        // table it came from.
        SCOPED_TRACE(t.FirstCode);
        ASSERT_EQ(t.Arr.size(), t.Size);
        EXPECT_EQ(TGisMTUtils::GetCode(t.Arr, 1, false), QString::fromLatin1(t.FirstCode));
        EXPECT_EQ(TGisMTUtils::GetName(t.Arr, t.Size, false), QString::fromUtf8(t.LastName));
        // Past the end: the position minus one.
        EXPECT_EQ(TGisMTUtils::GetCode(t.Arr, t.Size + 1, false), QString::number(t.Size) + QStringLiteral(" ?"));
        // Unlike the product groups, these tables have no gaps: every row needs both a code and a
        // name.
        for (const TNameREC& r : t.Arr) EXPECT_FALSE(r.CODE.isEmpty() || r.NAME.isEmpty());
    }
    EXPECT_EQ(TGisMTUtils::GetName(TGisMTUtils::DocStatuses(), QStringLiteral("accepted"), false), QStringLiteral("Принят"));
    // One code in two tables under two names; one name for two codes gives the first.
    EXPECT_EQ(TGisMTUtils::GetName(TGisMTUtils::CisStatuses(), QStringLiteral("DISAGGREGATION"), true),
              QStringLiteral("Расформирован"));
    EXPECT_EQ(TGisMTUtils::GetCode(TGisMTUtils::CisStatuses(), QStringLiteral("Выбыл"), true), QStringLiteral("RETIRED"));
    EXPECT_EQ(TGisMTUtils::GetNamesSQL(TGisMTUtils::TurnoverTypes(), QStringLiteral("X")),
              QStringLiteral(" decode(X,'SELLING','Продажа / передача товара','CONTRACT','Передача по АКС',X||' -?')"));
    // The three coloured groups together hold 1 to 30 except 8 and 10. Those two, and the tested
    // numbers outside that range, fall to "?", so a status that is not listed gets no colour.
    const std::pair<QList<int>, const char*> groups[] = {
        {{1, 4, 26, 27, 28, 29, 30}, "Зеленый статус"},
        {{3, 16, 17, 18, 19, 20}, "Красный статус"},
        {{2, 5, 6, 7, 9, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25}, "Желтый статус"},
        {{0, 8, 10, 31, 100, -1}, "?"}};
    for (const auto& [statuses, text] : groups)
        for (int s : statuses) EXPECT_EQ(TGisMTUtils::GetStatusGroupDescr(s), QString::fromUtf8(text)) << s;
}
