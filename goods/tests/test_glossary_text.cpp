// The glossary type table and the pure parts of the name matcher.
#include "goods/Glossary.h"

#include <gtest/gtest.h>

TEST(GlossaryTypes, NamesComeFromTheFixedTable) {
    struct Row { int type; const char* table; const char* glossary; const char* id; const char* cls; };
    // Two types share the CERTIFIERS names, so a type cannot be told from its table name. The
    // number 17 stands for a type outside the table and gets the COUNTRIES names. Class names are
    // compared with case, so the small "t" of the ORGS one counts.
    const Row rows[] = {
        {gtGoods, "GOODS", "GOODS_glossary", "id_GOODS", "Tk5RefElementGoods"},
        {gtProducer, "PRODUCERS", "PRODUCERS_glossary", "id_PRODUCERS", "Tk5RefElementProducers"},
        {gtCertif, "CERTIFIERS", "CERTIFIERS_glossary", "id_CERTIFIERS", "Tk5RefElementSertif"},
        {gtCertifAnalize, "CERTIFIERS", "CERTIFIERS_glossary", "id_CERTIFIERS", "Tk5RefElementSertif"},
        {gtOrg, "ORGS", "ORGS_glossary", "id_ORGS", "tk5RefElementOrgs"},
        {gtCountry, "COUNTRIES", "COUNTRIES_glossary", "id_COUNTRIES", "Tk5RefElementCountries"},
        {17, "COUNTRIES", "COUNTRIES_glossary", "id_COUNTRIES", "Tk5RefElementCountries"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(GetGlossaryTableName(r.type), QString::fromLatin1(r.table)) << r.type;
        EXPECT_EQ(GetGlossaryName(r.type), QString::fromLatin1(r.glossary));
        EXPECT_EQ(GetGlossaryIDName(r.type), QString::fromLatin1(r.id));
        EXPECT_EQ(GetGlossaryElementClass(r.type), QString::fromLatin1(r.cls));
    }
    // Starting from -1 makes sure that the gtOrg found below was written by the call.
    int t = -1;
    EXPECT_TRUE(GlossaryTypeFromText(QStringLiteral("gtOrg"), t));
    EXPECT_EQ(t, gtOrg);
    // Only the name of a type is accepted, not a table name or a text that begins with one. Table
    // names are put straight into SQL text, as in the delete statement below, so free text must
    // not become a type.
    EXPECT_FALSE(GlossaryTypeFromText(QStringLiteral("GOODS; drop table x"), t));
}

// Items are list positions, not type values. A position past the list, such as 9, falls back to
// goods, while an unknown type in the name table above falls back to countries.
TEST(GlossaryTypes, AnalysisListMapsEachItemToItsType) {
    EXPECT_EQ(AnalizeListGlossaryType(0), gtGoods);
    EXPECT_EQ(AnalizeListGlossaryType(1), gtProducer);
    EXPECT_EQ(AnalizeListGlossaryType(2), gtCertif);
    EXPECT_EQ(AnalizeListGlossaryType(3), gtOrg);
    EXPECT_EQ(AnalizeListGlossaryType(4), gtCountry);
    EXPECT_EQ(AnalizeListGlossaryType(9), gtGoods);
    EXPECT_TRUE(GlossaryTypeAnalized(gtCountry));
    EXPECT_FALSE(GlossaryTypeAnalized(gtOrg));
}

TEST(GlossaryTypes, DeleteTakesTheNameOfOneElementOnly) {
    // Both conditions are needed: the name alone would also delete the same name of other
    // elements, and the id alone would delete every name of this element.
    EXPECT_EQ(GlossaryDeleteSQL(gtGoods), QStringLiteral("delete from GOODS_glossary where name = :name and id_GOODS = :id"));
    // Goods rows carry the producer's name as a second column. The organisation text below is
    // matched with its line break and double space, so reformatting the SQL breaks the check.
    EXPECT_TRUE(GlossaryRowsSQL(gtGoods).contains(QStringLiteral("a.name_producer as name2")));
    EXPECT_TRUE(GlossaryRowsSQL(gtOrg).contains(QStringLiteral("from ORGS_glossary a\nwhere id_ORGS =  :ID")));
}

TEST(NameMatcher, SearchStem) {
    // The expected stems are the first word without quotes or brackets, less a final vowel. A
    // hyphen does not end the word: "Аспирин-Кардио" gives "Аспирин-Карди". The four letters of
    // "Вода" stay whole, while the six characters of "Но-шпа" lose the last one.
    const std::pair<const char*, const char*> cases[] = {
        {"Аспирин таб.", "Аспирин"},
        {"Кардиомагнила 75мг", "Кардиомагнил"},
        {"Аспирин-Кардио", "Аспирин-Карди"},
        {"  (Анальгин) 500", "Анальгин"}, {"«Мезим» форте", "Мезим"},
        {"Вода", "Вода"},
        {"", ""},
        {"\"Но-шпа\" таб", "Но-шп"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NameSearchStem(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(NameMatcher, WordUnderAPosition) {
    const QString name = QStringLiteral("Кардиомагнила 75мг (Такеда)");
    // Positions count from 0. The first word takes 0 to 12, so 13 is the blank after it and still
    // gives that word; 26 is the closing bracket and gives the word before it. The result is cut
    // like a search stem, "Такеда" to "Такед", and a position outside the text gives an empty one.
    const std::pair<int, const char*> cases[] = {
        {0, "Кардиомагнил"}, {5, "Кардиомагнил"}, {13, "Кардиомагнил"}, {15, "75мг"},
        {20, "Такед"}, {26, "Такед"}, {-1, ""}, {99, ""},
    };
    for (const auto& [pos, out] : cases) EXPECT_EQ(NameWordAt(name, pos), QString::fromUtf8(out)) << pos;
}

TEST(NameMatcher, PatternItemsByMode) {
    // Blank, hyphen and percent sign all separate words. Word mode keeps each word as its own
    // item, starting mode joins them with one blank, and containing mode joins them with "%" so
    // that other text may stand between them.
    EXPECT_EQ(SearchPatternItems(QStringLiteral("асп кард-50%x"), fmWords),
              (QStringList{QStringLiteral("асп"), QStringLiteral("кард"), QStringLiteral("50"), QStringLiteral("x")}));
    EXPECT_EQ(SearchPatternItems(QStringLiteral("асп%кард-50"), fmStarting), QStringList{QStringLiteral("асп кард 50")});
    EXPECT_EQ(SearchPatternItems(QStringLiteral("асп кард"), fmContaining), QStringList{QStringLiteral("асп%кард")});
    // A text of separators alone leaves no item, so a caller has to expect an empty list.
    EXPECT_TRUE(SearchPatternItems(QStringLiteral("  % - "), fmStarting).isEmpty());
    EXPECT_TRUE(SearchPatternItems(QStringLiteral(" "), fmWords).isEmpty());
}

TEST(NameMatcher, ParameterNamesEncodeDirectoryModeAndIndex) {
    // Index 0 is left out of the name and later ones are written before the mode suffix, so the
    // second and third word get "goods1" and "goods2". These names must agree with the ones given
    // to BuildFindSQL.
    EXPECT_EQ(SearchParamName(gtGoods, 0, fmStarting), QStringLiteral("p_name_goods_st"));
    EXPECT_EQ(SearchParamName(gtGoods, 2, fmWords), QStringLiteral("p_name_goods2_wo"));
    EXPECT_EQ(SearchParamName(gtProducer, 0, fmContaining), QStringLiteral("p_producer_cn"));
    EXPECT_EQ(SearchParamName(gtCertifAnalize, 0, fmContaining), QStringLiteral("p_country_cn"));
    EXPECT_EQ(SearchParamName(gtOrg, 1, fmStarting), QStringLiteral("p_org1_st"));
    // With false as the last argument the directory, index and mode all drop out of the name.
    EXPECT_EQ(SearchParamName(gtOrg, 1, fmStarting, false), QStringLiteral("p_name"));
}

TEST(NameMatcher, QueryTexts) {
    // Each word gets its own pair of joins, b0 with c0 and b1 with c1, tied together by id_goods.
    // As they are inner joins, an item is found only if it has both words.
    const QString words = BuildFindSQL(gtGoods, fmWords, {QStringLiteral("p_name_goods_wo"), QStringLiteral("p_name_goods1_wo")}, true, true);
    EXPECT_TRUE(words.contains(QStringLiteral("from  goods_words_ref b0\njoin goods_words c0 on c0.id=b0.id_goods_words")));
    EXPECT_TRUE(words.contains(QStringLiteral(" join  goods_words_ref b1 on b1.id_goods=b0.id_goods")));
    EXPECT_TRUE(words.contains(QStringLiteral("and c1.name starting :p_name_goods1_wo")));
    EXPECT_TRUE(words.endsWith(QStringLiteral("order by p.name,c.name,a.name")));
    const QString prod = BuildFindSQL(gtProducer, fmStarting, {QStringLiteral("p_producer_st")}, false, true);
    // Starting mode searches name_norm, while containing mode below compares upper(a.name), so the
    // value bound there has to be in upper case to match.
    EXPECT_TRUE(prod.contains(QStringLiteral("where  a.name_norm  starting :p_producer_st")));
    EXPECT_TRUE(prod.endsWith(QStringLiteral("order by c.name,a.name")));
    EXPECT_TRUE(BuildFindSQL(gtOrg, fmContaining, {QStringLiteral("p_org_cn")}, false, false)
                    .endsWith(QStringLiteral("where  upper(a.name) like :p_org_cn\n order by a.name")));
    // The goods lookup takes producer, country, barcode and GTIN besides the name; the country
    // lookup takes the name alone.
    EXPECT_EQ(FindIDSQL(gtGoods), QStringLiteral("select * from FIND_ID_GOODS(:NAME,:name_producer,:name_country,:barcode,:GTIN)"));
    EXPECT_EQ(FindIDSQL(gtCountry), QStringLiteral("select * from FIND_ID_COUNTRIES(:NAME)"));
    EXPECT_EQ(SaveGlossarySQL(gtProducer), QStringLiteral("execute procedure SAVE_GLOSSARY_PRODUCERS(:P_NAME ,:P_NAME_COUNTRY,:P_ID)"));
}
