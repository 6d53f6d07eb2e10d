// Name normalisation, finders of directory codes, rejected series, registered
// prices, price-list loads, code merging and contract freezes on the schema.
#include "db/tests/SchemaQueries.h"

namespace {

// Gives null a visible marker, so that a null result and an empty string don't compare as equal.
// The finder test passes both sides through it, which lets IDs and nulls be compared as text.
QString Text(const Variant& v) { return v.IsNull() ? QStringLiteral("<null>") : v.ToString(); }

}  // namespace

// The tests fill the directories with small sets of rows and call the stored procedures on them.
// Several switch settings in db_vars and set them back at the end, since a setting stays in force
// for the queries that follow.
class SchemaMatchingTest : public DbTest {};

TEST_F(SchemaMatchingTest, TextHelpersAndNormalForms) {
    // Each query returns one value, compared as text, so numbers are written as strings and null
    // as the marker from Text.
    struct Case { const char* Sql; const char* Expected; };
    // Series lose separators, go to upper case and get Cyrillic letters for Latin look-alikes;
    // nothing left gives "-", while null stays null. The six digits "101010" are six calls joined:
    // the second argument turns digits away and the third lower-case letters. In ' ab  c' words
    // start at positions 2 and 6, counted from 1, and the double space adds no empty word. Similar
    // words match by their beginnings, so АСП meets АСПИРИН and КАРДИО meets КАРДИОМАГНИЛ, which
    // makes 2.
    const Case cases[] = {
        {"select get_normalize_series('12-34/5') from rdb$database", "12345"},
        {"select get_normalize_series('ав-12') from rdb$database", "АВ12"},
        {"select get_normalize_series('ab-12') from rdb$database", "АВ12"},  // Latin look-alikes
        {"select get_normalize_series('') from rdb$database", "-"},
        {"select get_normalize_series(' /-') from rdb$database", "-"},
        {"select get_normalize_series(null) from rdb$database", "<null>"},
        {"select result from get_normalize_series('x 1')", "Х1"},
        {"select zn_normalizeseria('x-1') from rdb$database", "Х1"},
        {"select get_delete_spaces('  a ' || ascii_char(9) || ascii_char(13) || ascii_char(10) || ' b  ') from rdb$database",
         "a b"},
        {"select get_translate_chars('Hope xyz') from rdb$database", "Норе хуз"},
        {"select get_is_alpha_digit('5') || get_is_alpha_digit('5', 1) || get_is_alpha_digit('ж') "
         "|| get_is_alpha_digit('ж', 0, 1) || get_is_alpha_digit('Ж', 0, 1) || get_is_alpha_digit('-') from rdb$database",
         "101010"},
        {"select result from get_normalize_name_goods('Аспирин  Кардио, табл. 100мг N28')", "АСПИРИН КАРДИО ТАБЛ 100МГ Н28"},
        {"select result from get_normalize_name_org('ООО «Протек»')", "ПРОТЕК"},
        {"select result from get_normalize_name_goods('  ,. ')", "-"},
        {"select get_checked_name('  ООО  «Ромашка» ') from rdb$database", "ООО \"Ромашка\""},
        {"select get_word('раз,два  три', 3, ' ,') from rdb$database", "три"},
        {"select get_word('раз два', 3) from rdb$database", "<null>"},
        {"select list(result_startpos || ':' || result_word_number) from get_words(' ab  c', ' ')", "2:1,6:2"},
        {"select get_similar_cnt('АСПИРИН КАРДИО', 'АСП КАРДИОМАГНИЛ') from rdb$database", "2"},
        {"select get_similar_cnt('АСПИРИН КАРДИО', 'ТАБЛ КАРДИО', true) from rdb$database", "0"},  // no first word
        {"select get_similar_cnt('аспирин кардио', 'Аспирин', true, true) from rdb$database", "1"},
    };
    // The literals hold Cyrillic text, so both are decoded as UTF-8 before use. The query is
    // printed on failure, because the cases share this one line.
    for (const Case& c : cases)
        EXPECT_EQ(Text(One(DB(), QString::fromUtf8(c.Sql))), QString::fromUtf8(c.Expected)) << c.Sql;
}

TEST_F(SchemaMatchingTest, FindersByBarcodeGtinNameAndGlossary) {
    Rows(DB(), "insert into countries (name) values ('Германия')");
    // The subquery takes the highest country id. The last finder case expects the same subquery's
    // value, so no other country may be inserted in between.
    const int64_t bayer = Id(DB(), "insert into producers (name, id_countries) values ('Bayer AG', (select max(id) from countries))",
                             "producers");
    const int64_t goods = Id(DB(), "insert into goods (name, id_producers, barcode) values ('Аспирин Кардио табл. 100мг №28', "
                                   ":p0, '4601234500017')", "goods", {bayer});
    // This row has a barcode of its own, so a search for that barcode can come back null just
    // because the row is disabled.
    const int64_t off = Id(DB(), "insert into goods (name, barcode, isdisabled) values ('Снят', '4601234500024', 1)", "goods");
    Rows(DB(), "insert into producers_barcodes (barcode, id_goods) values ('4000000000001', :p0)", {goods});
    // The same foreign name is saved twice for the same goods; the second call must find the first
    // entry and add nothing.
    Rows(DB(), "execute procedure save_glossary_goods('Aspirin Cardio 100mg', 'Bayer AG', null, :p0)", {goods});
    Rows(DB(), "execute procedure save_glossary_goods('Aspirin Cardio 100mg', 'Bayer AG', null, :p0)", {goods});
    EXPECT_EQ(One(DB(), "select count(*) from goods_glossary").ToInt(), 1);  // stored once
    struct Case { const char* Sql; Variant Expected; };
    // The arguments are name, producer, country, barcode and GTIN. The GTIN '04601234500017'
    // without its leading zero is the stored barcode '4601234500017'. A name matches despite other
    // case and a missing dot, but not when a different producer is given. "-" is the normal form
    // of an empty name, so it must find nothing, just like null.
    const Case cases[] = {
        {"select result from find_id_goods(null, null, null, '4601234500017')", goods},
        {"select result from find_id_goods(null, null, null, '4000000000001')", goods},          // producer barcodes
        {"select result from find_id_goods(null, null, null, null, '04601234500017')", goods},   // GTIN without its first digit
        {"select result from find_id_goods('аспирин кардио табл 100мг №28', 'BAYER AG', 'германия')", goods},
        {"select result from find_id_goods('аспирин кардио табл 100мг №28', 'Другой')", Variant::Null()},
        {"select result from find_id_goods('ASPIRIN CARDIO 100MG', 'Bayer AG')", goods},       // glossary
        {"select result from find_id_goods('-')", Variant::Null()},
        {"select result from find_id_goods(null)", Variant::Null()},
        {"select result from find_id_goods(null, null, null, '4601234500024')", Variant::Null()},  // disabled
        {"select result from find_id_producers('bayer ag')", bayer},
        {"select result from find_id_countries(' германия ')", One(DB(), "select max(id) from countries")},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(One(DB(), QString::fromUtf8(c.Sql))), Text(c.Expected)) << c.Sql;
    (void)off;
    // The word index follows the goods name.
    EXPECT_EQ(One(DB(), "select count(*) from goods_words_ref where id_goods = :p0", {goods}).ToInt(), 5);
    // The first name gives five words: Аспирин, Кардио, табл, 100мг and №28. After the rename one
    // is left, so the old words are removed and not merely added to.
    Rows(DB(), "update goods set name = 'Аспирин' where id = :p0", {goods});
    EXPECT_EQ(One(DB(), "select count(*) from goods_words_ref where id_goods = :p0", {goods}).ToInt(), 1);
}

TEST_F(SchemaMatchingTest, RejectedSeriesKindsAndRepeals) {
    const int64_t producer = Id(DB(), "insert into producers (name) values ('Фармстандарт')", "producers");
    const int64_t goods = Id(DB(), "insert into goods (name, id_producers, barcode) values ('Парацетамол табл. 500мг №10', :p0, "
                                   "'4602000000015')", "goods", {producer});
    // The two letters differ in date because the search prefers the series from the later one. The
    // repeal checks further down depend on that order too.
    const int64_t older = Id(DB(), "insert into bad_s_letters (name, date_doc) values ('Письмо 1', '2026-01-10')", "bad_s_letters");
    const int64_t newer = Id(DB(), "insert into bad_s_letters (name, date_doc) values ('Письмо 2', '2026-02-10')", "bad_s_letters");
    // Name and producer are the same for each row, so the cases can differ just by letter, series
    // and barcode. A null pointer for the barcode is stored as SQL null.
    auto series = [&](int64_t letter, const char* seria, const char* barcode) {
        return Id(DB(), "insert into bad_series (id_bad_s_letters, name, name_producers, seria, barcode) "
                        "values (:p0, 'Парацетамол табл. 500мг №10', 'Фармстандарт', :p1, :p2)", "bad_series",
                  {letter, QString::fromUtf8(seria), barcode ? Variant(QString::fromUtf8(barcode)) : Variant::Null()});
    };
    const int64_t s1 = series(older, "AB-12", nullptr);
    const int64_t s2 = series(newer, "ab12", nullptr);   // same series, later letter
    const int64_t s3 = series(newer, "ВСЕ", "4602000000015");
    // The Latin "AB-12" is stored in its normal form, with Cyrillic letters and no dash. "ab12"
    // comes to the same form, which makes s1 and s2 the same series.
    EXPECT_EQ(One(DB(), "select serianorm from bad_series where id = :p0", {s1}).ToString(), QString::fromUtf8("АВ12"));
    // The result counts the links made. The second call makes none because the link is there, and
    // the third, with 0 as its second argument, counts the goods again in spite of it.
    EXPECT_EQ(One(DB(), "select result_count from register_bad_series(:p0)", {s1}).ToInt(), 1);
    EXPECT_EQ(One(DB(), "select result_count from register_bad_series(:p0)", {s1}).ToInt(), 0);  // exists already
    EXPECT_EQ(One(DB(), "select result_count from register_bad_series(:p0, 0)", {s1}).ToInt(), 1);
    // s2 is registered as well, but s3 is not, so the cases that expect s3 reach it by barcode or
    // GTIN and not through a link to the goods.
    Rows(DB(), "execute procedure register_bad_series(:p0)", {s2});

    // Args is the argument list with :g and :p standing for the goods and producer IDs. Kind 0
    // goes with Series 0 and means no match.
    struct Case { const char* Args; int Kind; int64_t Series; };
    // With goods and series alike, the producer makes the difference between kind 1 and kind 2.
    // 'AB12X' begins with the stored series and counts as similar. 'ZZ' matches no series, so
    // those rows are found through s3, which stands for all series of its barcode. 'QQ' comes
    // without a barcode and finds nothing, and so does a series given without goods or name.
    const Case cases[] = {
        {":g, :p, 'АВ-12', null, null, null", 1, s2},              // goods, producer and series; latest letter wins
        {":g, null, 'ab12', null, null, null", 2, s2},
        {":g, :p, 'AB12X', null, null, null", 3, s2},              // similar series
        {":g, :p, 'ZZ', null, '4602000000015', null", 8, s3},       // barcode, all series
        {":g, :p, 'ZZ', null, null, '04602000000015'", 8, s3},      // GTIN without its first character
        {"null, null, 'ab12', 'парацетамол', null, null", 6, s2},  // first word of the name
        {":g, :p, 'QQ', null, null, null", 0, 0},
        {"null, null, 'ab12', null, null, null", 0, 0},
    };
    for (const Case& c : cases) {
        QString sql = QStringLiteral("select result_isbadseria, result_id_bad_series, result_typename, result_word_count "
                                     "from find_in_bad_series(%1)").arg(QString::fromUtf8(c.Args));
        // The IDs are put in as plain text, not bound as parameters. This works as long as no case
        // has ":g" or ":p" inside a quoted value.
        sql.replace(":g", QString::number(goods)).replace(":p", QString::number(producer));
        auto r = Rows(DB(), sql);
        // The procedure returns a row even when it finds nothing, so r[0] can be read in the cases
        // of kind 0 too.
        ASSERT_EQ(r.size(), 1u) << c.Args;
        EXPECT_EQ(r[0][0].ToInt(), c.Kind) << c.Args;
        // A missing series comes back as null and is turned into 0 to match the Series of the
        // cases without a match.
        EXPECT_EQ(r[0][1].IsNull() ? 0 : r[0][1].ToInt64(), c.Series) << c.Args;
        EXPECT_EQ(r[0][2].IsNull(), c.Kind == 0) << c.Args;
        EXPECT_EQ(r[0][3].ToInt(), 0);
    }
    // A repealed series counts only while repeals need a confirmation it lacks.
    Rows(DB(), "update bad_series set id_bad_s_letters_repeal = :p0 where id in (:p1, :p2)", {newer, s2, s3});
    const QString kind = QStringLiteral("select result_isbadseria, result_id_bad_series from find_in_bad_series(%1, %2, 'AB12')")
                             .arg(goods).arg(producer);
    // With s2 repealed, the search falls back to s1, although its letter is older.
    EXPECT_EQ(Rows(DB(), kind)[0][1].ToInt64(), s1);
    Rows(DB(), "update bad_series set id_bad_s_letters_repeal = :p0 where id = :p1", {newer, s1});
    // Now s1 is repealed too, and no series is left to report.
    EXPECT_EQ(Rows(DB(), kind)[0][0].ToInt(), 0);
    Rows(DB(), "update db_vars set bs_repeal_need_confirm = 1");
    // Neither repeal is confirmed, so both series count again and s2 wins by its later letter.
    EXPECT_EQ(Rows(DB(), kind)[0][1].ToInt64(), s2);
    Rows(DB(), "insert into bad_series_repeal_check (id) values (:p0)", {s2});
    // The confirmed repeal takes s2 out. s1 still lacks a confirmation, so it is the one found.
    EXPECT_EQ(Rows(DB(), kind)[0][1].ToInt64(), s1);
    Rows(DB(), "update db_vars set bs_repeal_need_confirm = 0");

    EXPECT_EQ(One(DB(), "select count(*) from get_typename_bs").ToInt(), 8);
    EXPECT_EQ(One(DB(), "select result_name from get_typename_bs(7)").ToString(), QString::fromUtf8("Штрихкод и серия в браке"));
    // A number outside the eight kinds still gives one row, with type 0 and an empty name, so a
    // caller needn't handle an empty result here.
    auto none = Rows(DB(), "select result_type, result_name from get_typename_bs(9)");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0][0].ToInt(), 0);
    EXPECT_EQ(none[0][1].ToString(), QString());
}

TEST_F(SchemaMatchingTest, BatchResultIsSavedOncePerBatch) {
    const int64_t card = Id(DB(), "insert into cards (seria) values ('K1')", "cards");
    const int64_t s = Id(DB(), "insert into bad_series (name, seria) values ('Х', 'K1')", "bad_series");
    struct Step { Variant Series; int Type; int Result; };
    // The steps build on each other, so their order matters. A first save gives 1, the same values
    // again give 0, and a new type for the same series gives 2. A null series removes the stored
    // result and gives -1, then 0 once there is nothing left to remove.
    const Step steps[] = {{s, 2, 1}, {s, 2, 0}, {s, 4, 2}, {Variant::Null(), 0, -1}, {Variant::Null(), 0, 0}};
    for (const Step& st : steps)
        EXPECT_EQ(One(DB(), "select result from save_cards_bs(:p0, :p1, :p2)", {card, st.Series, st.Type}).ToInt(), st.Result);
    // Saving after the removal gives 1 and not 2, which shows that the row was really gone. It
    // also leaves type 4 stored for the name check below.
    EXPECT_EQ(One(DB(), "select result from save_cards_bs(:p0, :p1, 4)", {card, s}).ToInt(), 1);
    EXPECT_EQ(One(DB(), "select bs_typename from cards_bs where id_cards = :p0", {card}).ToString(),
              QString::fromUtf8("Код товара и похожая серия в браке"));
}

TEST_F(SchemaMatchingTest, RegisteredPriceByTheChosenSearchOrder) {
    const int64_t goods = Id(DB(), "insert into goods (name, isliveneed) values ('Реестровый', 1)", "goods");
    // This row has no barcode and is tied to the goods through registry_prices_reg. The two rows
    // after it have a barcode and no link, so the price found tells which way the search went.
    const int64_t byLink = Id(DB(), "insert into registry_prices (name, price, date_start, barcode) values ('Реестровый', 100, '2026-01-01', null)",
                              "registry_prices");
    Rows(DB(), "insert into registry_prices_reg (id_registry_prices, id_goods) values (:p0, :p1)", {byLink, goods});
    Rows(DB(), "insert into registry_prices (name, price, date_start, barcode) values ('Реестровый', 120, '2026-03-01', '111')");
    Rows(DB(), "insert into registry_prices (name, price, date_start, barcode) values ('Реестровый', 90, '2025-01-01', '111')");
    // No date_start is given here, so the schema has to fill in the current date.
    const int64_t later = Id(DB(), "insert into registry_prices (name, price, barcode) values ('Новый', 1, '222')", "registry_prices");
    EXPECT_EQ(Text(One(DB(), "select date_start from registry_prices where id = :p0", {later})),
              Text(One(DB(), "select current_date from rdb$database")));
    // A Price of 0 means that no registered price is found; the loop then expects a null id as
    // well.
    struct Case { int Alg; int OnlyVital; int Vital; double Price; };
    // Algorithm 0 finds nothing, 1 goes by the link (100) and 2 by the barcode (120). Both ways
    // lead to a price here, so 3 and 4 show which one is preferred: the link for 3, the barcode
    // for 4. On 2026-04-01 both barcode rows have started, and the later start wins over the 90.
    // With OnlyVital set, the price appears just when Vital is 1.
    const Case cases[] = {
        {0, 0, 1, 0}, {1, 0, 1, 100}, {2, 0, 1, 120}, {3, 0, 1, 100}, {4, 0, 1, 120}, {2, 1, 0, 0}, {2, 1, 1, 120},
    };
    for (const Case& c : cases) {
        // Both settings are written for each case, so none depends on what the case before it left
        // behind.
        Rows(DB(), "update db_vars set registrypricesalgorithm = :p0, checkreestronlyforliveneed = :p1", {c.Alg, c.OnlyVital});
        auto r = Rows(DB(), "select price, id from get_registry_price(:p0, null, '111', null, '2026-04-01', :p1)", {goods, c.Vital});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_DOUBLE_EQ(r[0][0].ToDouble(), c.Price) << c.Alg << " " << c.OnlyVital;
        EXPECT_EQ(r[0][1].IsNull(), c.Price == 0) << c.Alg;
    }
    // Before its start the newer barcode row does not apply.
    Rows(DB(), "update db_vars set registrypricesalgorithm = 2, checkreestronlyforliveneed = 0");
    // On 2026-02-01 the row for 120, which starts on 2026-03-01, is still in the future, so the
    // row from 2025 applies.
    EXPECT_DOUBLE_EQ(One(DB(), "select price from get_registry_price(null, null, '111', null, '2026-02-01', 0)").ToDouble(), 90);
    Rows(DB(), "update db_vars set registrypricesalgorithm = 0");
}

TEST_F(SchemaMatchingTest, PriceListLoadKeepsChangedAndDropsMissingRows) {
    const int64_t header = Id(DB(), "insert into prices_headers (import_filename) values ('test.ini')", "prices_headers");
    // Loads one price list and returns the five counts of the last result row: rows in all, added,
    // deleted, prices changed and balances changed.
    auto load = [&](const std::vector<std::tuple<const char*, double, Variant>>& rows) {
        // The inserts and the procedure share one transaction, so the procedure sees the
        // temp_prices rows before anything is committed.
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        for (const auto& [name, price, qty] : rows) {
            TFbQuery q(nullptr, &tr);
            q.SetSQL("insert into temp_prices (id_prices_headers, name_goods, price, price_first, nds, ex_rate, quantity) "
                     "values (:h, :n, :p, 0, 10, 1, :q)");
            q.SetParamByName("h", QString::number(header));
            q.SetParamByName("n", QString::fromUtf8(name));
            q.SetParamByName("p", price);
            q.SetParamByName("q", qty);
            q.ExecQuery();
        }
        TFbQuery run(nullptr, &tr);
        run.SetSQL("select result, result_cnt, result_cnt_add, result_cnt_del, result_cnt_prices, result_cnt_balances "
                   "from load_price_from_prices(2)");
        run.ExecQuery();
        Row last;
        QStringList texts;
        // The procedure reports progress row by row and runs on as rows are fetched. The loop must
        // therefore reach the end, both to finish the load and to get the final counts from the
        // last row.
        while (!run.Eof()) {
            last = run.RowValues();
            texts << last[0].ToString();
            run.Next();
        }
        tr.Commit();
        EXPECT_EQ(texts.first(), QString::fromUtf8("Проверка изменений."));
        EXPECT_EQ(texts.last(), QString::fromUtf8("Работа завершена"));
        return std::vector<int>{last[1].ToInt(), last[2].ToInt(), last[3].ToInt(), last[4].ToInt(), last[5].ToInt()};
    };
    // The two equal rows for Б are kept as two, so three rows are read and three added.
    EXPECT_EQ(load({{"А", 10, 1.5}, {"Б", 20, Variant::Null()}, {"Б", 20, Variant::Null()}}), (std::vector<int>{3, 3, 0, 0, 0}));
    EXPECT_EQ(One(DB(), "select count(*) from prices_rows where id_prices_headers = :p0", {header}).ToInt(), 3);
    EXPECT_EQ(Rows(DB(), "select balance, balance_dnmr from prices_rows_registries")[0][0].ToInt64(), 3);
    // Same rows again with one new price and a new quantity; one duplicate gone.
    EXPECT_EQ(load({{"А", 11, 2}, {"Б", 20, Variant::Null()}}), (std::vector<int>{2, 0, 1, 1, 1}));
    // The second load gave {2, 0, 1, 1, 1}: two rows, none added, the spare Б deleted, the price
    // of А changed from 10 to 11 and its quantity from 1.5 to 2. The deleted row is found in
    // prices_rows_del.
    EXPECT_EQ(One(DB(), "select count(*) from prices_rows_del").ToInt(), 1);
    EXPECT_DOUBLE_EQ(One(DB(), "select price from prices_rows where name_original = 'А'").ToDouble(), 11);
}

TEST_F(SchemaMatchingTest, MergingCodesMovesEveryUse) {
    const int64_t keep = Id(DB(), "insert into goods (name) values ('Оставить')", "goods");
    const int64_t gone = Id(DB(), "insert into goods (name) values ('Слить')", "goods");
    const int64_t group = Id(DB(), "insert into goods_groups (name, id_goods_groups_cat) values ('Г', (select min(id) from goods_groups_cat))",
                             "goods_groups");
    Rows(DB(), "insert into goods_groups_ref (id_goods, id_goods_groups) values (:p0, :p1)", {keep, group});
    // Both goods are in the same group, so moving this link as it stands would give the kept goods
    // the group twice.
    Rows(DB(), "insert into goods_groups_ref (id_goods, id_goods_groups) values (:p0, :p1)", {gone, group});
    Rows(DB(), "insert into goods_glossary (name, id_goods) values ('X', :p0)", {gone});
    const int64_t series = Id(DB(), "insert into bad_series (name, seria) values ('Слить', 'M1')", "bad_series");
    Rows(DB(), "insert into bad_series_reg (id_bad_series, id_goods) values (:p0, :p1)", {series, gone});
    // The first argument is the code that disappears, the second the one that takes over its uses.
    Rows(DB(), "execute procedure change_id_goods(:p0, :p1)", {gone, keep});
    EXPECT_EQ(One(DB(), "select count(*) from goods where id = :p0", {gone}).ToInt(), 0);
    EXPECT_EQ(One(DB(), "select count(*) from goods_groups_ref where id_goods = :p0", {keep}).ToInt(), 1);  // no duplicate
    EXPECT_EQ(One(DB(), "select id_goods from goods_glossary where name = 'X'").ToInt64(), keep);
    EXPECT_EQ(One(DB(), "select count(*) from bad_series_reg where id_goods = :p0", {keep}).ToInt(), 1);
    // This looks up the procedure by its exact name in the catalogue and does not run it.
    EXPECT_EQ(One(DB(), "select count(*) from rdb$procedures where rdb$procedure_name = 'CHANGE_ID_OUT_ORGS_CONTRACT_TYP'").ToInt(), 1);
}

TEST_F(SchemaMatchingTest, DirectoryHelpers) {
    // The wording for is_in_orgs comes from this setting, so it must be in place before the type
    // name is asked for.
    Rows(DB(), "insert into db_vars_extended (name, fvalue) values ('ORGS_IS_IN_ORGS_NAME', 'Поставщик товара')");
    const int64_t org = Id(DB(), "insert into orgs (name, is_storage, is_in_orgs) values ('Тип', 1, 1)", "orgs");
    // Both flags are set on the organisation, so the two names come back joined by a comma.
    EXPECT_EQ(One(DB(), "select get_orgs_type_name(:p0) from rdb$database", {org}).ToString(),
              QString::fromUtf8("Склад (внутр.предприятие), Поставщик товара"));
    Rows(DB(), "insert into goods_groups (name, code) values ('Лекарства', '01')");
    Rows(DB(), "insert into goods_groups (name, code) values ('Анальгетики', '0101')");
    Rows(DB(), "insert into goods_groups (name, code, isdisabled) values ('Старое', '010101', 1)");
    // '0101017' begins with the codes 01, 0101 and 010101. The last belongs to a disabled group
    // and is left out of the path.
    EXPECT_EQ(One(DB(), "select get_goods_code_groups_nm_list('0101017') from rdb$database").ToString(),
              QString::fromUtf8("Лекарства->Анальгетики"));
    // The count of 3 takes in the starting group itself and also the disabled one, unlike the path
    // above.
    EXPECT_EQ(One(DB(), "select count(*) from get_goods_groups_with_child((select id from goods_groups where code = '01'))").ToInt(), 3);
    EXPECT_EQ(One(DB(), "select get_payment_type_doc_name(1) from rdb$database").ToString(), QString::fromUtf8("Кассовый ордер"));
    EXPECT_TRUE(One(DB(), "select get_payment_type_doc_name(5) from rdb$database").IsNull());

    const int64_t contract = Id(DB(), "insert into out_orgs_contracts (id_orgs, date_doc, date_start, days_end) "
                                      "values (:p0, '2026-01-01', '2026-01-01', 30)", "out_orgs_contracts", {org});
    Rows(DB(), "insert into out_orgs_contracts_sleep (id_out_orgs_contracts, date_start, days) values (:p0, '2026-01-10', 5)", {contract});
    Rows(DB(), "insert into out_orgs_contracts_sleep (id_out_orgs_contracts, date_start, days) values (:p0, '2026-01-20', 2)", {contract});
    // The join on 1=1 hands the contract's own columns to the procedure and keeps the contract's
    // row even if the procedure returns none. The freezes of 5 and 2 days add up to 7.
    auto r = Rows(DB(), "select result_days_sleep, result_count_sleep, result_last_dt from out_orgs_contracts a "
                        "left join get_out_orgs_contracts_last_dt(a.id, true, a.date_start, a.date_end, a.days_end) d on 1=1 "
                        "where a.id = :p0", {contract});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0].ToInt(), 7);
    EXPECT_EQ(r[0][1].ToInt(), 2);
    // Thirty days counted from 2026-01-01, that day included, end on 2026-01-30. The 7 frozen days
    // move the end to 2026-02-06, and the difference of the two dates is 7.
    EXPECT_EQ(Text(One(DB(), "select cast(:p0 as date) - cast('2026-01-30' as date) from rdb$database", {r[0][2]})), "7");
}

TEST_F(SchemaMatchingTest, RegistrationOfPriceListsAndRegisterRows) {
    const int64_t producer = Id(DB(), "insert into producers (name) values ('Озон')", "producers");
    const int64_t goods = Id(DB(), "insert into goods (name, id_producers) values ('Цитрамон П табл. №10', :p0)", "goods", {producer});
    const int64_t header = Id(DB(), "insert into prices_headers (import_filename) values ('reg.ini')", "prices_headers");
    // Name and producer differ from the directory in case, and the name also lacks a dot, so this
    // row can be matched by normal form but not by plain comparison.
    Rows(DB(), "insert into prices_rows (id_prices_headers, name_original, name_producer_original) values (:p0, 'ЦИТРАМОН П ТАБЛ №10', 'озон')",
         {header});
    Rows(DB(), "insert into prices_rows (id_prices_headers, name_original) values (:p0, 'Неизвестный товар')", {header});
    auto lines = Rows(DB(), "select result from auto_register_codes_in_prices1(:p0, null, 0, null, 1)", {header});
    ASSERT_EQ(lines.size(), 3u);  // one per row and the final count
    // Both rows are processed, but the unknown goods get no code, hence 2 and 1.
    EXPECT_EQ(lines.back()[0].ToString(), QString::fromUtf8("Обработано: 2 Зарегистрировано: 1"));
    EXPECT_EQ(One(DB(), "select id_goods from prices_rows where name_original starting with 'ЦИТРАМОН'").ToInt64(), goods);

    const int64_t reg = Id(DB(), "insert into registry_prices (name, name_producer, price, date_start) "
                                 "values ('Цитрамон П', 'Озон', 50, '2026-01-01')", "registry_prices");
    // The register's name has no dosage form or pack size, so the goods are renamed to match it
    // before the registration.
    Rows(DB(), "update goods set name = 'Цитрамон П' where id = :p0", {goods});
    EXPECT_EQ(One(DB(), "select result_count from register_registry_prices(:p0)", {reg}).ToInt(), 1);
    // The link made by the first call is still there, so the repeated call adds nothing.
    EXPECT_EQ(One(DB(), "select result_count from register_registry_prices(:p0, 1)", {reg}).ToInt(), 0);
    // The link carries the producer's id as well, found from the name 'Озон' in the register row.
    EXPECT_EQ(One(DB(), "select id_producers from registry_prices_reg where id_registry_prices = :p0", {reg}).ToInt64(), producer);
}

TEST_F(SchemaMatchingTest, SimilarNamesOverTheWordIndex) {
    const int64_t s = Id(DB(), "insert into bad_series (name, seria) values ('Нурофен Экспресс капс. 200мг', '1')", "bad_series");
    EXPECT_EQ(One(DB(), "select count(*) from bad_series_words_ref where id_bad_series = :p0", {s}).ToInt(), 4);
    // НУРОФ is the beginning of НУРОФЕН and ЭКСПРЕСС matches in full, which gives 2.
    EXPECT_EQ(One(DB(), "select result_count_words from get_similar_with_bad_series(:p0, 'НУРОФ ЭКСПРЕСС')", {s}).ToInt(), 2);
    // ЭКСПРЕСС would match here too, but the first word ТАБЛ doesn't begin the series name, so the
    // count is 0.
    EXPECT_EQ(One(DB(), "select result_count_words from get_similar_with_bad_series(:p0, 'ТАБЛ ЭКСПРЕСС')", {s}).ToInt(), 0);
    // The second argument is the least number of matching words. Both words of the search match,
    // so the series just reaches it.
    auto hits = Rows(DB(), "select result_id_bad_series, result_count_words from get_similar_names_in_bad_series('нурофен экспресс', 2)");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0][0].ToInt64(), s);
    EXPECT_EQ(hits[0][1].ToInt(), 2);
    // Renaming the series rebuilds its words.
    Rows(DB(), "update bad_series set name = 'Нурофен' where id = :p0", {s});
    EXPECT_EQ(One(DB(), "select count(*) from bad_series_words_ref where id_bad_series = :p0", {s}).ToInt(), 1);
    // The new name shares one word with the search, below the required 2, so no row comes back.
    EXPECT_TRUE(Rows(DB(), "select * from get_similar_names_in_bad_series('нурофен экспресс', 2)").empty());
}
