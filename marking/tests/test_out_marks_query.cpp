// The statement of "Марки в расходных документах": its text per filter (the
// join kinds, the where lines in their order, every typed value a parameter),
// its rows on a database for every filter with the last exchange record, and
// the colour rules of a cell.
#include "core/UserErrors.h"
#include "datamodule/LookupSql.h"
#include "db/testing/DbTestFixture.h"
#include "marking/marks/OutMarksQuery.h"

#include <QMap>
#include <functional>
#include <gtest/gtest.h>

namespace {

// These three codes share their first 26 characters and differ only in the last digit. The case
// "sgtin of 26 is a part" needs that to find all three marks. The inserts of OutMarksQueryDb
// repeat the same codes as literals, so a change here has to be made there too.
const QString kOutS1 = QStringLiteral("046012345002155NUROF0000001");  // 27 characters
const QString kOutS2 = QStringLiteral("046012345002155NUROF0000002");
const QString kOutS3 = QStringLiteral("046012345002155NUROF0000003");
// In the database rows only mark 1003 carries this box number, and its tail 0026 serves the
// partial search, so another box ending in the same digits would change that case.
const QString kOutBox = QStringLiteral("146012345000000026");

// Null and empty text come out equal here, because a null QString compares equal to an empty one.
// Checks that must tell them apart call IsNull on the value itself.
QString outStr(const Variant& V) { return V.IsNull() ? QString() : V.ToString(); }

// Looks a bound value up by its name, without the colon the statement puts before it. A name that
// is not bound gives Null, just like a parameter bound to Null, so the callers compare with a
// concrete value.
Variant param(const TOutMarksSQL& Q, const QString& Name)
{
    for (const auto& p : Q.Params)
        if (p.first == Name) return p.second;
    return Variant::Null();
}

}  // namespace

TEST(OutMarksQueryText, DefaultListIsTheDerivedTableWithTheLastExchangeRecord)
{
    const TOutMarksSQL q = BuildOutMarksSQL(TOutMarksFilter());
    EXPECT_TRUE(q.SQL.startsWith(QStringLiteral("select a.*,")));
    // The key of a line is the invoice row's id, then a colon and the mark's id. Concatenating
    // null gives null, so coalesce drops the colon as well when there is no mark: row 301 with
    // mark 1001 is "301:1001", row 302 without marks is plain "302".
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("cast(ir.id || coalesce(':'||im.id,'') as varchar(50)) as ID")));
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("left join out_invoices_marks im on im.id_out_invoices_rows = ir.id")));
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("left join goods g on ir.id_goods = g.id")));
    // Comparing null with <> is not true in SQL, so a reason without an invoice_type would be left
    // out together with the transfers of type 1.
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("and dr.invoice_type <> 1 and i.id_orgs is not null")));
    // AND binds tighter than OR, so a card with ismarking 1 is listed with or without a mark,
    // while a card with 0 needs one. Row 311 on card 202 is listed only thanks to its mark 1011.
    EXPECT_TRUE(q.SQL.contains(QStringLiteral("and (cards.ismarking = 1 or cards.ismarking = 0 and im.id is not null)")));
    // The exchange record is joined outside the derived table because io_last_id is computed
    // inside it. The join is a left one, so a mark that has exchanged nothing stays in the list.
    EXPECT_TRUE(q.SQL.endsWith(QStringLiteral("order by i.id desc\r\n) a\r\nleft join out_invoices_marks_io b on b.id = a.io_last_id")));
    // The default conditions are fixed text; a parameter appears only once a filter brings a
    // value.
    EXPECT_TRUE(q.Params.empty());
    // The flag changes how the quantity's denominator is written into the statement; the
    // designated initializer leaves the other filters at their defaults.
    EXPECT_TRUE(BuildOutMarksSQL(TOutMarksFilter{.Pow10AsDecimal = true}).SQL.contains(QStringLiteral("ir.quantity_dnmr,1,1)")));
}

// A condition on a mark or on goods can be met only by a row that has one, so the left join gives
// way for it. Where rows without a mark must still come through, the marks join has to stay outer.
TEST(OutMarksQueryText, JoinKindsFollowTheFilters)
{
    struct TCase {
        const char* Name;
        std::function<void(TOutMarksFilter&)> Set;
        bool OuterMarks, OuterGoods;
    };
    // IsMarking 2 and 5 keep the outer join since both must return row 302, which has no mark;
    // with an inner join 5 would always be empty. An SSCC of two spaces counts as not filled in,
    // so it must not narrow the list to marked rows.
    const TCase cases[] = {
        {"supplier label", [](TOutMarksFilter& f) { f.IsMarking = 2; }, true, true},
        {"mark", [](TOutMarksFilter& f) { f.IsMarking = 1; }, false, true},
        {"label without mark", [](TOutMarksFilter& f) { f.IsMarking = 5; }, true, true},
        {"status", [](TOutMarksFilter& f) { f.IOStatus = 1; }, false, true},
        {"acceptance", [](TOutMarksFilter& f) { f.SentType = 2; }, false, true},
        {"sgtin", [](TOutMarksFilter& f) { f.SGTIN = QStringLiteral("NUROF"); }, false, true},
        {"blank sscc", [](TOutMarksFilter& f) { f.SSCC = QStringLiteral("  "); }, true, true},
        {"goods code", [](TOutMarksFilter& f) { f.CodeGoods = QStringLiteral("N6"); }, true, false},
        {"goods id", [](TOutMarksFilter& f) { f.GoodsID = QStringLiteral("6"); }, true, false},
    };
    // Each case starts from a fresh filter, so one setting can't hide the effect of another. False
    // in the table means only that the "left join" text is absent from the statement.
    for (const TCase& c : cases) {
        TOutMarksFilter f;
        c.Set(f);
        const TOutMarksSQL q = BuildOutMarksSQL(f);
        EXPECT_EQ(q.SQL.contains(QStringLiteral("left join out_invoices_marks im")), c.OuterMarks) << c.Name;
        EXPECT_EQ(q.SQL.contains(QStringLiteral("left join goods g")), c.OuterGoods) << c.Name;
    }
}

TEST(OutMarksQueryText, WhereLinesInOrderWithTypedValuesAsParameters)
{
    // The values are picked to break a careless build: a quote that would close a literal, ids
    // above the 32-bit limit of 2147483647, spaces around a number, and a "%" inside the code.
    // IOStatus, SentType and MarksGroups are choices in a list rather than database values: status
    // 4 becomes io_status 5 or 6, and type 3 becomes sent_type 1.
    TOutMarksFilter f;
    f.MinDate = QDate(2026, 12, 1);
    f.StorageName = QStringLiteral("Склад' or 1=1 --");
    f.Org = 5000000000LL;
    f.NumberDoc = QStringLiteral(" 7 ");
    f.InvoiceID = QStringLiteral("9000000000");
    f.MainOrg = 1;
    f.CodeGoods = QStringLiteral("N6");
    f.SGTIN = QStringLiteral("NUROF%01");
    f.SSCC = kOutBox;
    f.IOStatus = 4;
    f.SentType = 3;
    f.MarksGroups = 2;
    const TOutMarksSQL q = BuildOutMarksSQL(f);
    const QStringList order{QStringLiteral("and i.date_doc>=:min_date"),
                            QStringLiteral("and i.id_storage in (select id from orgs where name containing :p_name_storage)"),
                            QStringLiteral("and i.id_orgs = :id_orgs"),
                            QStringLiteral("and i.number_doc = :number_doc"),
                            QStringLiteral("and i.id = :id_invoice"),
                            QStringLiteral("and st.id_parent_org = :id_main_org"),
                            QStringLiteral("and g.code = :code_goods"),
                            QStringLiteral("and im.sgtin like :p_sgtin"),
                            QStringLiteral("and im.boxnumber = :p_sscc"),
                            QStringLiteral("and im.io_status in (5,6)"),
                            QStringLiteral("and im.sent_type = 1"),
                            QStringLiteral("and not (exists(")};
    // indexOf gives the first place of a line, or -1 when it is missing. As the position starts at
    // 0 and only grows, one comparison catches both a missing line and one out of order. ASSERT
    // ends the test at the first such line, since later positions would mean nothing.
    qsizetype at = 0;
    for (const QString& w : order) {
        const qsizetype i = q.SQL.indexOf(w);
        ASSERT_GE(i, at) << w.toStdString();
        at = i;
    }
    // Neither the typed name nor the typed id may show up in the statement's text; the checks
    // below find them among the parameters instead.
    EXPECT_FALSE(q.SQL.contains(QStringLiteral("or 1=1")));
    EXPECT_FALSE(q.SQL.contains(QStringLiteral("9000000000")));
    // Typed text is bound as a 64-bit number, so 9000000000 arrives whole, and " 7 " loses its
    // spaces and becomes 7.
    EXPECT_EQ(param(q, QStringLiteral("id_invoice")).ToInt64(), 9000000000LL);
    EXPECT_EQ(param(q, QStringLiteral("id_orgs")).ToInt64(), 5000000000LL);
    EXPECT_EQ(param(q, QStringLiteral("number_doc")).ToInt64(), 7);
    // The name is bound exactly as typed, quote included and without wildcards, because
    // "containing" already searches for a part.
    EXPECT_EQ(outStr(param(q, QStringLiteral("p_name_storage"))), f.StorageName);
    // A "%" forces the substring search: wrapped, its own "%" doubled.
    EXPECT_EQ(outStr(param(q, QStringLiteral("p_sgtin"))), QStringLiteral("%NUROF%%01%"));
    // A full box number of 18 characters is bound unwrapped and compared with "=". A shorter one,
    // such as 0026 in the database test, is found as a part.
    EXPECT_EQ(outStr(param(q, QStringLiteral("p_sscc"))), kOutBox);
}

// The refusal comes from building the statement, so no database is needed here. The number
// 3000000000 is all digits but exceeds 2147483647, so it is refused as a document number, while an
// invoice id may be larger than that.
TEST(OutMarksQueryText, TypedNumbersThatAreNoNumbersStopBeforeTheQuery)
{
    const std::pair<std::function<void(TOutMarksFilter&)>, const char*> cases[] = {
        {[](TOutMarksFilter& f) { f.NumberDoc = QStringLiteral("7a"); }, "Номер накладной должен быть числом"},
        {[](TOutMarksFilter& f) { f.NumberDoc = QStringLiteral("3000000000"); }, "Номер накладной должен быть числом"},
        {[](TOutMarksFilter& f) { f.InvoiceID = QStringLiteral("12;drop"); }, "ID накладной должен быть числом"},
        {[](TOutMarksFilter& f) { f.GoodsID = QStringLiteral("x"); }, "Товарный код (ID) должен быть числом"},
    };
    for (const auto& [set, message] : cases) {
        TOutMarksFilter f;
        set(f);
        // Only EInputError is caught; another exception would escape and fail the test.
        // ADD_FAILURE doesn't end the test, so the remaining cases still run when one value is
        // wrongly accepted.
        try {
            BuildOutMarksSQL(f);
            ADD_FAILURE() << message;
        } catch (const EInputError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(message));
        }
    }
}

TEST(OutMarksCellRules, RulesInTheirOrder)
{
    // Rules holds the expected names in order; comparing the lists checks both which rules apply
    // and their sequence.
    struct TCase {
        const char* Name;
        const char* Column;
        QMap<QString, QString> Row;
        QStringList Rules;
    };
    // A row that breaks no rule: the participants differ, the places are filled and the code has
    // its full 27 characters. BOXNUMBER and RECEIVER_MDLP_NOTREG are left out and read as empty.
    const QMap<QString, QString> good{{"SENDER_ID", "S"}, {"SENDER_STORAGE_ID", "SP"}, {"RECEIVER_ID", "R"}, {"RECEIVER_STORAGE_ID", "RP"},
                                      {"SGTIN", kOutS1}, {"BARCODE", "b"}};
    // Copies the good row and overwrites only the named columns, so a case shows just what differs
    // and the shared row stays unchanged.
    auto with = [&](std::initializer_list<std::pair<const QString, QString>> Changes) {
        QMap<QString, QString> r = good;
        for (const auto& [k, v] : Changes) r[k] = v;
        return r;
    };
    // For an unregistered receiver the expectation turns round: an empty place is in order, while
    // a row with the identifiers filled gets IDS on RECEIVER_ID. A box number makes up for an
    // empty barcode and SGTIN. Two empty participants count as the same one, so that case gets IDS
    // first and COLORBADORGS after it. A code cut to 26 characters is coloured as too short.
    const TCase cases[] = {
        {"all in order", "RECEIVER_ID", good, {}},
        {"no sender", "SENDER_ID", with({{"SENDER_ID", ""}}), {"IDS"}},
        {"no receiver, registered", "RECEIVER_STORAGE_ID", with({{"RECEIVER_STORAGE_ID", ""}}), {"IDS"}},
        {"no receiver, unregistered", "RECEIVER_STORAGE_ID", with({{"RECEIVER_STORAGE_ID", ""}, {"RECEIVER_MDLP_NOTREG", "1"}}), {}},
        {"receiver place of an unregistered", "RECEIVER_ID", with({{"RECEIVER_MDLP_NOTREG", "1"}}), {"IDS"}},
        {"row without a mark", "BARCODE", with({{"BARCODE", ""}, {"SGTIN", ""}}), {"IDS"}},
        {"box only", "BARCODE", with({{"BARCODE", ""}, {"SGTIN", ""}, {"BOXNUMBER", kOutBox}}), {}},
        {"short sgtin", "SGTIN", with({{"SGTIN", kOutS1.left(26)}}), {"SGTIN_RED"}},
        {"same participant", "SENDER_STORAGE_ID", with({{"RECEIVER_ID", "S"}}), {"COLORBADORGS"}},
        {"same place, empty sender", "SENDER_ID", with({{"SENDER_ID", ""}, {"RECEIVER_ID", ""}}), {"IDS", "COLORBADORGS"}},
        {"other column untouched", "NAME", with({{"RECEIVER_ID", "S"}}), {}},
    };
    for (const TCase& c : cases) {
        // The rules read the row through a callback by column name, so no query is needed.
        // QMap::value gives empty text for a column the case doesn't list.
        const QStringList r = OutMarksCellRules(QString::fromLatin1(c.Column), [&](const char* N) { return c.Row.value(QString::fromLatin1(N)); });
        EXPECT_EQ(r, c.Rules) << c.Name;
    }
}

namespace {

// Fills the database once for the suite, and the tests only read it. They share these rows, so a
// new insert can change the expected keys of many filter cases at once.
class OutMarksQueryDb : public DbTest {
public:
    static void SetUpTestSuite()
    {
        // This static method hides the one of DbTest, and the test framework calls only this one,
        // so the base's setup has to be called by name before the first insert.
        DbTest::SetUpTestSuite();
        // Every row comes after the rows whose ids it names. Invoice 20 holds row 301 with three
        // marks and row 302 with none; invoice 21 goes to an unregistered receiver; 22 is a
        // transfer and 23 a withdrawal. Mark 1001 has a null status and 1003 has 0, so both forms
        // of an empty status are present.
        const char* const sql[] = {
            "insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id) values (1, 'Аптека', 'OUR-SYS', '00000000100001')",
            "insert into orgs (id, name, id_parent_org, mdlp_storage_id) values (2, 'Склад', 1, '00000000100002')",
            "insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id) values (3, 'Больница', 'HOSP-SYS', '00000000300001')",
            "insert into orgs (id, name, mdlp_notregistered) values (4, 'Фельдшерский пункт', 1)",
            "insert into doc_reasons (id, name, code, invoice_type) values (81, 'Продажа', 'SALE', 0)",
            "insert into doc_reasons (id, name, code, invoice_type) values (82, 'Переброс', 'MOVE', 1)",
            "insert into doc_reasons (id, name, code, invoice_type, mdlp_withdrawal_type) values (83, 'Списание', 'OFF', 0, 1)",
            "insert into goods_groups (id, name, is_mdlp) values (91, 'МДЛП', 1)",
            "insert into goods_groups (id, name, gismt_group) values (92, 'Вода', 'water')",
            "insert into goods (id, code, name) values (6, 'N6', 'Нурофен')",
            "insert into goods (id, code, name) values (7, 'W7', 'Вода')",
            "insert into goods_groups_ref (id_goods, id_goods_groups) values (6, 91)",
            "insert into goods_groups_ref (id_goods, id_goods_groups) values (7, 92)",
            "insert into cards (id, ismarking) values (201, 1)",
            "insert into cards (id, ismarking) values (202, 0)",
            "insert into in_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (10, 5, '2026-11-01', 2, 3, 81)",
            "insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr) values (101, 10, 6, 201, 6, 1)",
            "insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr) values (102, 10, 7, 202, 6, 1)",
            "insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (20, 7, '2026-12-01', 2, 3, 81)",
            "insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (21, 8, '2026-12-05', 2, 4, 81)",
            "insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (22, 9, '2026-12-06', 2, 1, 82)",
            "insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (23, 10, '2026-12-07', 2, 3, 83)",
            "insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) values (301, 20, 101, 6, 3, 1)",
            "insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) values (302, 20, 101, 6, 1, 1)",
            "insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) values (311, 21, 102, 7, 1, 1)",
            "insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) values (321, 22, 101, 6, 1, 1)",
            "insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) values (331, 23, 101, 6, 1, 1)",
            "insert into out_invoices_marks (id, id_out_invoices_rows, sgtin, io_status, sent_type) "
            "values (1001, 301, '046012345002155NUROF0000001', null, null)",
            "insert into out_invoices_marks (id, id_out_invoices_rows, sgtin, io_status, sent_type) "
            "values (1002, 301, '046012345002155NUROF0000002', 2, 0)",
            "insert into out_invoices_marks (id, id_out_invoices_rows, sgtin, boxnumber, io_status, sent_type) "
            "values (1003, 301, '046012345002155NUROF0000003', '146012345000000026', 0, 1)",
            "insert into out_invoices_marks (id, id_out_invoices_rows, barcode, io_status) values (1011, 311, '0104601234500222215WATER', 6)",
            "insert into out_invoices_marks (id, id_out_invoices_rows, sgtin) values (1021, 321, '046012345002155NUROF0000021')",
            "insert into out_invoices_marks (id, id_out_invoices_rows, sgtin) values (1031, 331, '046012345002155NUROF0000031')",
            // The exchange of 1002: our 415, then the registrar's record.
            "insert into out_invoices_marks_io (id, id_out_invoices_marks, io_type, document_id, doc_type, oper_result) "
            "values (501, 1002, 1, 'doc-415', '415', 1)",
            "insert into out_invoices_marks_io (id, id_out_invoices_marks, io_type, document_id, doc_type, oper_result, oper_result_text) "
            "values (502, 1002, 1, 'doc-701', '701', 2, 'Отказ')",
            "insert into out_invoices_marks_io (id, id_out_invoices_marks, io_type, document_id, doc_type) values (503, 1003, 1, 'rv-1', 'РВ')",
        };
        for (const char* s : sql) Exec(QString::fromUtf8(s));
    }

protected:
    // Runs the built text together with its own parameters, so a name bound differently from the
    // one in the statement shows up here and not in the text tests.
    static std::vector<TLkRow> rows(const TOutMarksFilter& F)
    {
        const TOutMarksSQL q = BuildOutMarksSQL(F);
        return LkRows(DB(), nullptr, q.SQL, q.Params);
    }
    // The keys are sorted as text, so these checks don't depend on the statement's newest-first
    // order. Expected lists must be written in text order too: "301:1003", then "302", then
    // "311:1011".
    static QStringList keys(const TOutMarksFilter& F)
    {
        QStringList r;
        for (const TLkRow& row : rows(F)) r << outStr(row[QStringLiteral("ID")]);
        r.sort();
        return r;
    }
};

}  // namespace

TEST_F(OutMarksQueryDb, EveryFilterOnTheDatabase)
{
    // Transfers (82) and withdrawal reasons (83) are left out by default.
    const QStringList sale{QStringLiteral("301:1001"), QStringLiteral("301:1002"), QStringLiteral("301:1003"), QStringLiteral("302"),
                           QStringLiteral("311:1011")};
    EXPECT_EQ(keys(TOutMarksFilter()), sale);
    // The marks of row 301 alone; unlike the default list, this leaves out row 302, which has no
    // mark, and the water of invoice 21.
    const QStringList marks{QStringLiteral("301:1001"), QStringLiteral("301:1002"), QStringLiteral("301:1003")};
    struct TCase {
        const char* Name;
        std::function<void(TOutMarksFilter&)> Set;
        QStringList Keys;
    };
    // The dates are inclusive: a maximum of 1 December keeps invoice 20 of that day. The
    // withdrawal reason needs ShowAllTypes as well, or the default conditions would remove it
    // first. The id 4294967317 is 2^32 + 21, so cutting it to 32 bits would wrongly find invoice
    // 21. An empty status takes both null and 0, yet not row 302, which has no mark to carry a
    // status. "больн" finds "Больница", so the name search ignores case.
    const TCase cases[] = {
        {"all types", [](TOutMarksFilter& f) { f.ShowAllTypes = true; }, sale + QStringList{"321:1021", "331:1031"}},
        {"min date", [](TOutMarksFilter& f) { f.MinDate = QDate(2026, 12, 2); }, {"311:1011"}},
        {"max date", [](TOutMarksFilter& f) { f.MaxDate = QDate(2026, 12, 1); }, sale.mid(0, 4)},
        {"reasons", [](TOutMarksFilter& f) { f.ShowAllTypes = true; f.DocReasonsCondition = QStringLiteral("i.id_doc_reasons in (83)"); }, {"331:1031"}},
        {"storage", [](TOutMarksFilter& f) { f.Storage = 2; }, sale},
        {"storage name", [](TOutMarksFilter& f) { f.StorageName = QStringLiteral("клад"); }, sale},
        {"storage name with a quote", [](TOutMarksFilter& f) { f.StorageName = QStringLiteral("Склад' or '1'='1"); }, {}},
        {"receiver", [](TOutMarksFilter& f) { f.Org = 4; }, {"311:1011"}},
        {"receiver name", [](TOutMarksFilter& f) { f.OrgName = QStringLiteral("больн"); }, sale.mid(0, 4)},
        {"number", [](TOutMarksFilter& f) { f.NumberDoc = QStringLiteral("8"); }, {"311:1011"}},
        {"invoice id", [](TOutMarksFilter& f) { f.InvoiceID = QStringLiteral("21"); }, {"311:1011"}},
        {"invoice id beyond 32 bits", [](TOutMarksFilter& f) { f.InvoiceID = QStringLiteral("4294967317"); }, {}},
        {"our organisation", [](TOutMarksFilter& f) { f.MainOrg = 1; }, sale},
        {"other organisation", [](TOutMarksFilter& f) { f.MainOrg = 3; }, {}},
        {"mark", [](TOutMarksFilter& f) { f.IsMarking = 1; }, marks + QStringList{"311:1011"}},
        {"supplier label", [](TOutMarksFilter& f) { f.IsMarking = 2; }, sale.mid(0, 4)},
        {"mark without label", [](TOutMarksFilter& f) { f.IsMarking = 3; }, {"311:1011"}},
        {"mark and label", [](TOutMarksFilter& f) { f.IsMarking = 4; }, marks},
        {"label without mark", [](TOutMarksFilter& f) { f.IsMarking = 5; }, {"302"}},
        {"goods id", [](TOutMarksFilter& f) { f.GoodsID = QStringLiteral("7"); }, {"311:1011"}},
        {"goods code", [](TOutMarksFilter& f) { f.CodeGoods = QStringLiteral("N6"); }, sale.mid(0, 4)},
        {"goods name", [](TOutMarksFilter& f) { f.NameGoods = QStringLiteral("од"); }, {"311:1011"}},
        {"sgtin exact", [](TOutMarksFilter& f) { f.SGTIN = kOutS2; }, {"301:1002"}},
        {"sgtin of 26 is a part", [](TOutMarksFilter& f) { f.SGTIN = kOutS1.left(26); }, marks},
        {"sgtin with %", [](TOutMarksFilter& f) { f.SGTIN = QStringLiteral("NUROF%03"); }, {"301:1003"}},
        {"sscc", [](TOutMarksFilter& f) { f.SSCC = kOutBox; }, {"301:1003"}},
        {"sscc part", [](TOutMarksFilter& f) { f.SSCC = QStringLiteral("0026"); }, {"301:1003"}},
        {"status empty", [](TOutMarksFilter& f) { f.IOStatus = 1; }, {"301:1001", "301:1003"}},
        {"status request", [](TOutMarksFilter& f) { f.IOStatus = 2; }, {"301:1002"}},
        {"status refusal", [](TOutMarksFilter& f) { f.IOStatus = 3; }, {}},
        {"status confirmed", [](TOutMarksFilter& f) { f.IOStatus = 4; }, {"311:1011"}},
        {"acceptance empty", [](TOutMarksFilter& f) { f.SentType = 1; }, {"301:1001", "311:1011"}},
        {"direct", [](TOutMarksFilter& f) { f.SentType = 2; }, {"301:1002"}},
        {"reverse", [](TOutMarksFilter& f) { f.SentType = 3; }, {"301:1003"}},
        {"groups: nothing chosen", [](TOutMarksFilter& f) { f.MarksGroups = -1; }, sale},
        {"mdlp groups", [](TOutMarksFilter& f) { f.MarksGroups = 1; }, sale.mid(0, 4)},
        {"not gismt", [](TOutMarksFilter& f) { f.MarksGroups = 2; }, sale.mid(0, 4)},
    };
    for (const TCase& c : cases) {
        TOutMarksFilter f;
        c.Set(f);
        // EXPECT lets the loop go on after a mismatch, and the case's name in the message tells
        // which filter failed.
        EXPECT_EQ(keys(f), c.Keys) << c.Name;
    }
}

TEST_F(OutMarksQueryDb, ColumnsOfTheLastExchangeRecordAndTheReceiver)
{
    // The key is unique per line because it joins row and mark, so no line overwrites another.
    // Reading a missing key with [] adds an empty row instead of failing, so a lost line would
    // show up as wrong values below.
    QMap<QString, TLkRow> byKey;
    for (const TLkRow& r : rows(TOutMarksFilter())) byKey.insert(outStr(r[QStringLiteral("ID")]), r);
    const TLkRow& m2 = byKey[QStringLiteral("301:1002")];
    // Mark 1002 has two exchange records, 501 and 502, and the one with the higher id must win.
    // The type, document and result are all checked, so that they come from the same record.
    EXPECT_EQ(outStr(m2[QStringLiteral("IO_LAST_DOC_TYPE")]), QStringLiteral("701"));
    EXPECT_EQ(outStr(m2[QStringLiteral("IO_LAST_DOCUMENT_ID")]), QStringLiteral("doc-701"));
    // This name is derived from the result code 2; the record's own text is "Отказ", a different
    // word.
    EXPECT_EQ(outStr(m2[QStringLiteral("IO_LAST_OPER_RESULT_NAME")]), QStringLiteral("Отказано"));
    EXPECT_EQ(outStr(m2[QStringLiteral("IO_LAST_IO_TYPE_NAME")]), QStringLiteral("Исходящий"));
    // The status comes from the mark itself, where io_status is 2, and not from its last exchange
    // record, which is a refusal.
    EXPECT_EQ(outStr(m2[QStringLiteral("IO_STATUS_TEXT")]), QStringLiteral("Запрос отправлен"));
    EXPECT_EQ(outStr(m2[QStringLiteral("SENT_TYPE_NAME")]), QStringLiteral("Прямой акцепт"));
    EXPECT_EQ(outStr(m2[QStringLiteral("RECEIVER_ID")]), QStringLiteral("HOSP-SYS"));
    // The storage has no participant id of its own, so the sender's comes from its parent
    // organisation 1, while the place on the next line is the storage's own.
    EXPECT_EQ(outStr(m2[QStringLiteral("SENDER_ID")]), QStringLiteral("OUR-SYS"));
    EXPECT_EQ(outStr(m2[QStringLiteral("SENDER_STORAGE_ID")]), QStringLiteral("00000000100002"));
    EXPECT_EQ(m2[QStringLiteral("ID_PARENT_ORG")].ToInt64(), 1);
    EXPECT_EQ(outStr(m2[QStringLiteral("NAME_PARENT_ORG")]), QStringLiteral("Аптека"));
    EXPECT_EQ(m2[QStringLiteral("ISMARKING")].ToInt64(), 1);
    // A mark without exchange records, and the registrar's record ("РВ").
    EXPECT_TRUE(byKey[QStringLiteral("301:1001")][QStringLiteral("IO_LAST_DOC_TYPE")].IsNull());
    // This record has no operation result, yet it still counts as the last exchange.
    EXPECT_EQ(outStr(byKey[QStringLiteral("301:1003")][QStringLiteral("IO_LAST_DOC_TYPE")]), QStringLiteral("РВ"));
    // The row without a mark, and the unregistered receiver.
    EXPECT_TRUE(byKey[QStringLiteral("302")][QStringLiteral("ID_MARK")].IsNull());
    // Receiver 4 is flagged unregistered and has no participant id; the list must deliver both
    // facts, since the cell rules read the flag together with the identifiers.
    EXPECT_EQ(byKey[QStringLiteral("311:1011")][QStringLiteral("RECEIVER_MDLP_NOTREG")].ToInt64(), 1);
    EXPECT_TRUE(byKey[QStringLiteral("311:1011")][QStringLiteral("RECEIVER_ID")].IsNull());
}
