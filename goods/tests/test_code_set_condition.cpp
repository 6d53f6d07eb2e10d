// The condition a goods code set gives to a list's query.
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "goods/CodeSets.h"

#include <gtest/gtest.h>

namespace {

// Fills one part of an entry and leaves the others at 0 or empty, as code() and name() do for
// theirs, so a case shows which part produced which piece of SQL.
TNNVarsEntry id(int64_t v) { return {v, {}, {}}; }
TNNVarsEntry code(const char* c) { return {0, QString::fromUtf8(c), {}}; }
TNNVarsEntry name(const char* n) { return {0, {}, QString::fromUtf8(n)}; }

struct Case {
    const char* What;
    QList<TNNVarsEntry> Entries;
    const char* Condition;
};

TEST(CodeSetCondition, EntriesGiveTheirParts)
{
    // A leading "!" turns a code or name into an exclusion, and a "%" turns the comparison into
    // like. Inclusions of all three parts are joined by or inside one bracket. Exclusions get a
    // bracket per field, joined by and, so code("!1") with name("!Б") gives two brackets.
    const Case cases[] = {
        {"empty", {}, ""},
        {"id, code, code exclusion pattern, name pattern",
         {id(12), code("ABC"), code("!X%"), name("АСПИРИН%")},
         "(goods.id in (12) or goods.code in ('ABC') or (upper(goods.name) like 'АСПИРИН%')) and (goods.code not like ('X%'))"},
        {"one code exclusion", {code("!ABC")}, "(goods.code<>('ABC'))"},
        {"ids and codes are lists", {id(1), id(2), code("A"), code("B")}, "(goods.id in (1,2) or goods.code in ('A','B'))"},
        {"patterns joined by or", {code("01%"), code("02%")}, "((goods.code like '01%' or goods.code like '02%'))"},
        {"names upper-cased, exclusions joined by and",
         {name("аспирин"), name("!парацетамол"), name("!АСПИРИН КАРДИО%")},
         "(upper(goods.name) in ('АСПИРИН')) and (upper(goods.name)<>'ПАРАЦЕТАМОЛ' and upper(goods.name) not like "
         "'АСПИРИН КАРДИО%')"},
        {"only exclusions of both kinds", {code("!1"), name("!Б")}, "(goods.code<>('1')) and (upper(goods.name)<>'Б')"},
        {"apostrophes doubled", {code("O'K"), name("!Д'АРТ%")},
         "(goods.code in ('O''K')) and (upper(goods.name) not like 'Д''АРТ%')"},
        {"an injection stays text", {name("x') or 1=1 --")}, "(upper(goods.name) in ('X'') OR 1=1 --'))"},
    };
    // The whole text is compared, so a change in brackets, spaces or the order of the parts fails
    // a case even if the SQL means the same.
    for (const Case& c : cases)
        EXPECT_EQ(NNVarsSQLFilter(QStringLiteral("goods.id"), QStringLiteral("goods.code"), QStringLiteral("goods.name"),
                                  c.Entries),
                  QString::fromUtf8(c.Condition))
            << c.What;
}

TEST(CodeSetCondition, MissingArgumentsAreNamed)
{
    // The entry is a valid one and a call below drops one field name at a time, so the message can
    // only come from that name.
    const QList<TNNVarsEntry> one{id(1)};
    auto message = [&](const QString& i, const QString& c, const QString& n) {
        try {
            NNVarsSQLFilter(i, c, n, one);
        } catch (const Exception& e) {
            return e.Message();
        }
        // Reached when nothing was thrown; the empty text then differs from the expected message
        // and the check fails.
        return QString();
    };
    EXPECT_EQ(message({}, "c", "n"), QStringLiteral("Не указано имя поля ID"));
    EXPECT_EQ(message("i", {}, "n"), QStringLiteral("Не указано имя поля CODE"));
    EXPECT_EQ(message("i", "c", {}), QStringLiteral("Не указано имя поля NAME"));
    // A null dataset has to raise the exception and not pass for an empty code set, which gives no
    // condition.
    EXPECT_THROW(GetNNVarsSQLFilter("i", "c", "n", nullptr), Exception);
}

TEST(CodeSetCondition, DatasetRowsAndAPendingEdit)
{
    TClientDataSet ds;
    ds.AddField(QStringLiteral("ID"), ftLargeint);
    ds.AddField(QStringLiteral("ID_GOODS"), ftLargeint);
    ds.AddField(QStringLiteral("CODE"), ftString, 30);
    ds.AddField(QStringLiteral("NAME"), ftString, 300);
    ds.CreateDataSet();
    // Only ID_GOODS is filled, so the row adds 7 to the id list and its null code and name add
    // nothing.
    ds.AppendRecord({Variant::Null(), Variant(int64_t(7)), Variant::Null(), Variant::Null()});
    ds.Append();
    // The blanks at both ends are part of the test: the condition holds '0101%' without them.
    ds.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral(" 0101% "));
    // not posted yet: the condition posts it
    EXPECT_EQ(GetNNVarsSQLFilter("oir.id_goods", "g.code", "g.name", &ds),
              QStringLiteral("(oir.id_goods in (7) or (g.code like '0101%'))"));
    // Two records show that the pending row really went into the dataset and was not merely read
    // from the edit buffer.
    EXPECT_EQ(ds.RecordCount(), 2);
}

}  // namespace
