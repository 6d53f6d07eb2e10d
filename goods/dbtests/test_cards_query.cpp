// The batch-choice query on the demo shop: filters, analogues, the
// free-choice row, numbering, contracts, and the same rows from isql-fb.
#include "core/ClientDataSet.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "goods/dbtests/GoodsTestApp.h"
#include "goods/CardsQuery.h"
#include "goods/testing/CardsQueryCompare.h"
#include "db/DBThread.h"
#include "core/tests/TestEvents.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>

namespace {
class CardsQueryTest : public GoodsDemoTest {

protected:
    static Variant Value(const QString& sql, const QList<QPair<QString, Variant>>& params = {})
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(sql);
        for (const auto& p : params)
            q.SetParamByName(p.first, p.second);
        q.ExecQuery();
        const Variant v = q.Eof() ? Variant::Null() : q.FieldValue(0);
        tr.Commit();
        return v;
    }
    static int64_t Storage() { return Value(QStringLiteral("select id from orgs where code = 'ST1'")).ToInt64(); }
    static int64_t Analgin()
    {
        return Value(QStringLiteral("select id from goods where name = 'Анальгин табл. 500мг №20'")).ToInt64();
    }
    static QString AnalginBarcode()
    {
        return Value(QStringLiteral("select barcode from goods where name = 'Анальгин табл. 500мг №20'")).ToString();
    }
    // Runs the query with settings S (the workstation's own are not read).
    static void Run(TClientDataSet& cds, const QString& code, int type, const TCardsQuerySettings& S = {},
                    int order = 0, bool freeChoice = false, int balances = 0, int64_t storage = 0)
    {
        GetCardsQueryLocal(&cds, code, type, nullptr, order, freeChoice, balances, storage, DB(), &S);
    }
    // Runs a script of statements ("^" ends each) with isql-fb on the
    // database, closed meanwhile; its output, or an error.
    static QString Isql(const QString& isql, const QByteArray& head, const QStringList& statements, QString& err)
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("q.sql")));
        if (!f.open(QIODevice::WriteOnly)) {
            err = f.errorString();
            return {};
        }
        f.write(head + "set term ^ ;\n");
        for (const QString& st : statements)
            f.write(st.toUtf8() + "^\n");
        f.write("set term ; ^\n");
        f.close();
        CloseIdleAttachments();
        DB()->Close();
        TTestProcess p;
        p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"),
                       f.fileName(), Database()->Path()});
        const bool ended = p.waitForFinished(60000);
        DB()->Open();
        err = ended ? QString::fromUtf8(p.readAllStandardError()) : QStringLiteral("isql-fb did not end");
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    static QList<int64_t> Ids(TClientDataSet& cds)
    {
        QList<int64_t> ids;
        cds.SetIndexFieldNames(QStringLiteral("ORDER_FIELD"));
        for (cds.First(); !cds.Eof(); cds.Next())
            ids << (cds.FieldByName(QStringLiteral("ID"))->IsNull() ? 0 : cds.FieldByName(QStringLiteral("ID"))->AsLargeInt());
        return ids;
    }
};
}  // namespace

TEST_F(CardsQueryTest, BarcodeFindsTheBatchesWithBalances)
{
    TClientDataSet cds;
    Run(cds, AnalginBarcode(), ctBarcode, {}, 0, false, 0, Storage());
    ASSERT_EQ(cds.RecordCount(), 2);
    // Every column of the result, then the nine calculated ones.
    EXPECT_EQ(cds.FieldCount(), 237 + 9);
    EXPECT_EQ(cds.Fields(0)->FieldName(), QStringLiteral("THQUANTITY"));
    EXPECT_EQ(cds.Fields(236)->FieldName(), QStringLiteral("ISANALOGUE"));
    EXPECT_EQ(cds.Fields(237)->FieldName(), QStringLiteral("BOX_TYPE_NAME"));
    cds.SetIndexFieldNames(QStringLiteral("ORDER_FIELD"));
    cds.First();
    EXPECT_EQ(cds.FieldByName(QStringLiteral("ORDER_FIELD"))->AsInteger(), 1000);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("NAME_GOODS"))->AsString(), QStringLiteral("Анальгин табл. 500мг №20"));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("NAME_STORAGE"))->AsString(), QStringLiteral("Аптека №1 — торговый зал"));
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("THQUANTITY"))->IsNull());
    EXPECT_EQ(cds.FieldByName(QStringLiteral("BADTYPE"))->AsInteger(), 0);
    EXPECT_FALSE(cds.FieldByName(QStringLiteral("BALANCE_STRING"))->AsString().isEmpty());
    cds.Next();
    EXPECT_EQ(cds.FieldByName(QStringLiteral("ORDER_FIELD"))->AsInteger(), 2000);

    // A wildcard matches by like; a code that is no barcode finds nothing.
    TClientDataSet like;
    Run(like, AnalginBarcode().left(10) + u'*', ctBarcode);
    EXPECT_GE(like.RecordCount(), 2);
    TClientDataSet none;
    Run(none, QStringLiteral("0000000000000"), ctBarcode);
    EXPECT_EQ(none.RecordCount(), 0);
    // A short code is also a goods ID.
    TClientDataSet byId;
    Run(byId, QString::number(Analgin()), ctBarcode);
    EXPECT_EQ(byId.RecordCount(), 2);
}

TEST_F(CardsQueryTest, FiltersAndFreeChoice)
{
    TClientDataSet cds;
    Run(cds, QString::number(Analgin()), ctID_GOODS, {}, 0, true);
    ASSERT_EQ(cds.RecordCount(), 3);  // two batches and the free-choice row
    ASSERT_TRUE(cds.Locate(QStringLiteral("ID"), Variant::Null()));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("NAME_GOODS"))->AsString(), QStringLiteral("Анальгин табл. 500мг №20"));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("ISANALOGUE"))->AsInteger(), 0);

    // A goods code that is not a number finds nothing; the free-choice row
    // still comes, without a name.
    Run(cds, QStringLiteral("abc"), ctID_GOODS, {}, 0, true);
    ASSERT_EQ(cds.RecordCount(), 1);
    EXPECT_TRUE(cds.FieldByName(QStringLiteral("NAME_GOODS"))->IsNull());

    // A card filter is bound, never spliced into the statement.
    Run(cds, QStringLiteral("0 or 1=1"), ctID_CARDS);
    EXPECT_EQ(cds.RecordCount(), 0);
    const int64_t card = Value(QStringLiteral("select first 1 r.id_cards from in_invoices_rows r where r.id_goods = :g"),
                               {{"g", Variant(Analgin())}})
                             .ToInt64();
    Run(cds, QString::number(card), ctID_CARDS);
    EXPECT_EQ(cds.RecordCount(), 1);

    Run(cds, QStringLiteral("анальгин 500"), ctNameLike);
    EXPECT_EQ(cds.RecordCount(), 2);
    Run(cds, QStringLiteral("27,9"), ctPrice);
    EXPECT_GE(cds.RecordCount(), 2);
    Run(cds, QStringLiteral("27.5"), ctPricePartial);
    EXPECT_GE(cds.RecordCount(), 2);
    for (cds.First(); !cds.Eof(); cds.Next()) {
        const double p = cds.FieldByName(QStringLiteral("PRICE_OUT"))->AsFloat();
        EXPECT_TRUE(p >= 27 && p < 28) << p;
    }
    Run(cds, QStringLiteral("12061"), ctSeria);
    EXPECT_EQ(cds.RecordCount(), 1);
    Run(cds, QStringLiteral("0101"), ctCodeGoods);
    EXPECT_GE(cds.RecordCount(), 2);
    EXPECT_THROW(Run(cds, QStringLiteral("1"), 11), Exception);
    try {
        Run(cds, QStringLiteral("1"), 42);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Неизвестный тип FilterType (42)"));
    }

    // All balances: a batch sold out still shows.
    Exec(QStringLiteral("update in_invoices_rows_reg set balance_isnot0 = 0, balance = 0 where id_in_invoices_rows = "
                        "(select min(id) from in_invoices_rows where id_goods = ") +
         QString::number(Analgin()) + u')');
    Run(cds, QString::number(Analgin()), ctID_GOODS);
    EXPECT_EQ(cds.RecordCount(), 1);
    Run(cds, QString::number(Analgin()), ctID_GOODS, {}, 0, false, 1);
    EXPECT_EQ(cds.RecordCount(), 2);
    Exec(QStringLiteral("update in_invoices_rows_reg set balance_isnot0 = 1, balance = 40 where id_in_invoices_rows = "
                        "(select min(id) from in_invoices_rows where id_goods = ") +
         QString::number(Analgin()) + u')');
}

TEST_F(CardsQueryTest, AnaloguesAreListedOnceAndNumberedAfterTheirParent)
{
    // Analgin and two other goods in one group of a category.
    Exec(QStringLiteral("insert into goods_groups_cat (id, name) values (9001, 'Аналоги')"));
    Exec(QStringLiteral("insert into goods_groups (id, name, id_goods_groups_cat) values (9002, 'Обезболивающие', 9001)"));
    Exec(QStringLiteral("insert into goods_groups_ref (id_goods_groups, id_goods) select 9002, id from goods where code "
                        "in ('0101001', '0101002', '0101003')"));
    TCardsQuerySettings s;
    s.AnalogueCategory = 9001;
    TClientDataSet cds;
    Run(cds, AnalginBarcode(), ctBarcode, s);
    int mains = 0, analogues = 0;
    QSet<int64_t> seen;
    for (cds.First(); !cds.Eof(); cds.Next()) {
        const int64_t id = cds.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        EXPECT_FALSE(seen.contains(id)) << id;
        seen.insert(id);
        if (cds.FieldByName(QStringLiteral("ISANALOGUE"))->AsInteger() == 1)
            ++analogues;
        else
            ++mains;
    }
    EXPECT_EQ(mains, 2);
    EXPECT_GT(analogues, 0);
    // Without the analogue order they come after every main row; with it
    // right after their parent.
    auto orders = [&](TClientDataSet& d) {
        QList<int> o;
        d.SetIndexFieldNames(QStringLiteral("ORDER_FIELD"));
        for (d.First(); !d.Eof(); d.Next())
            o << d.FieldByName(QStringLiteral("ISANALOGUE"))->AsInteger();
        return o;
    };
    QList<int> off = orders(cds);
    EXPECT_EQ(off.mid(0, 2), (QList<int>{0, 0}));
    s.AnalogueOrder = 1;
    Run(cds, AnalginBarcode(), ctBarcode, s);
    QList<int> on = orders(cds);
    EXPECT_EQ(on.first(), 0);
    EXPECT_EQ(on[1], 1);
    // With a goods ID the analogues of that goods item come too.
    Run(cds, QString::number(Analgin()), ctID_GOODS, s);
    EXPECT_EQ(cds.RecordCount(), 2 + analogues);
    Exec(QStringLiteral("delete from goods_groups_ref where id_goods_groups = 9002"));
    Exec(QStringLiteral("delete from goods_groups where id = 9002"));
    Exec(QStringLiteral("delete from goods_groups_cat where id = 9001"));
}

TEST_F(CardsQueryTest, IsqlRunsTheSavedBlockWithTheSameRows)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty() || TestServer::Enabled())
        GTEST_SKIP() << "isql-fb not available";
    QString saved;
    CardsQueryDebugSaver = [&](const QString& sql) { saved = sql; };
    TClientDataSet cds;
    Run(cds, AnalginBarcode(), ctBarcode, {}, 0, false, 0, Storage());
    CardsQueryDebugSaver = nullptr;
    ASSERT_FALSE(saved.isEmpty());
    // isql has no parameters: the block's inputs become variables holding
    // the values bound.
    TCardsQueryRequest req;
    req.FilterCode = AnalginBarcode();
    req.FilterType = ctBarcode;
    req.CurrStorage = Storage();
    TCardsQuerySettings typed;
    typed.ColumnTypes = CardsQueryColumnTypes(DB());
    EXPECT_EQ(typed.ColumnTypes.value(QStringLiteral("cards.barcode")), QStringLiteral("varchar(100) character set UTF8"));
    EXPECT_EQ(typed.ColumnTypes.value(QStringLiteral("in_invoices_rows.price_out")), QStringLiteral("numeric(18,4)"));
    const TCardsQueryStatement st = BuildCardsQuery(req, typed);
    ASSERT_EQ(st.SQL, saved);
    EXPECT_FALSE(saved.contains(QStringLiteral("type of column")));
    QString err;
    const QString out = Isql(isql, "set list on;\n", {CardsQueryScript(st)}, err);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    QList<int64_t> isqlIds;
    for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("(?m)^ID\\s+(\\d+)$")).globalMatch(out))
        isqlIds << m.captured(1).toLongLong();
    QList<int64_t> ours;
    for (cds.First(); !cds.Eof(); cds.Next())
        ours << cds.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    std::sort(isqlIds.begin(), isqlIds.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(isqlIds, ours);
    EXPECT_EQ(ours.size(), 2);
}

// The statement's main cursor reads no table whole for every filter an
// index can serve (parts of texts cannot be). The plans are isql's for the
// script of each statement.
TEST_F(CardsQueryTest, FiltersAnIndexCanServeReadNoTableWhole)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty() || TestServer::Enabled())
        GTEST_SKIP() << "isql-fb not available";
    const struct {
        int type;
        const char* code;
    } cases[] = {{ctID_GOODS, "5"}, {ctBarcode, "4600000000001"}, {ctBarcode, "4600*"}, {ctPrice, "100"},
                 {ctPricePartial, "99,5"}, {ctMNN, "Парацетамол"}, {ctID_CARDS, "7"}};
    TCardsQuerySettings s;
    s.ColumnTypes = CardsQueryColumnTypes(DB());
    QStringList scripts;
    for (const auto& c : cases) {
        TCardsQueryRequest r;
        r.FilterType = c.type;
        r.FilterCode = QString::fromUtf8(c.code);
        scripts << CardsQueryScript(BuildCardsQuery(r, s));
    }
    QString err;
    const QString out = Isql(isql, "set planonly;\n", scripts, err);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    // Each statement's main cursor is the plan that joins the incoming rows.
    QStringList main;
    for (const QString& line : out.split(u'\n'))
        if (line.contains(QStringLiteral("IIR ")))
            main << line;
    ASSERT_EQ(main.size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].type);
        // The registry price is a procedure: read as a whole by its nature.
        const QString plan = QString(main[int(i)]).remove(QStringLiteral("RP NATURAL"));
        EXPECT_FALSE(plan.contains(QStringLiteral("NATURAL"))) << qPrintable(plan);
        // Both attribute rows of a batch (the shop-wide one and its storage's)
        // come through the goods-and-storage index, not by reading every
        // shop-wide row of the storage key.
        for (const char* alias : {"GA ", "GA_ALL "})
            EXPECT_TRUE(plan.contains(QLatin1String(alias) + QStringLiteral("INDEX (GOODS_ATTRIBUTES_GOODS_STORAGE)")))
                << alias << qPrintable(plan);
    }
}

namespace {
class CardsQueryFormsTest : public CardsQueryTest {};
}  // namespace

// The statement whose body looks up the card's primary row, the names and the
// registry record, and whose cursors read only the batches with stock,
// returns every row and column the joined form returns and the form that
// reads every batch, for every kind of code and every option that changes
// the text.
TEST_F(CardsQueryFormsTest, BodyLookupsAndStockedBatchesReturnTheOtherFormsRows)
{
    const QString analgin = QString::number(Analgin());
    const QString card = Value(QStringLiteral("select first 1 r.id_cards from in_invoices_rows r where r.id_goods = :g"),
                               {{"g", Variant(Analgin())}})
                             .ToString();
    // A card whose primary incoming row is another invoice's (a move), one
    // without it, a batch blocked, a storage whose markup comes from its
    // parent, an invoice with a source of finance and another reason, a card
    // without producer, a producer without country, and analogue groups.
    Exec(QStringLiteral("update cards set id_in_invoices_rows = (select max(id) from in_invoices_rows where id_goods <> ") +
         analgin + QStringLiteral(") where id = ") + card);
    Exec(QStringLiteral("update cards set id_in_invoices_rows = null where id = (select max(id_cards) from in_invoices_rows "
                        "where id_goods = ") + analgin + u')');
    Exec(QStringLiteral("update or insert into in_invoices_rows_block (id, isenabled) values ((select min(id) from "
                        "in_invoices_rows), 1) matching (id)"));
    Exec(QStringLiteral("update cards set id_producers = null where id = (select min(id_cards) from in_invoices_rows "
                        "where id_goods = ") + analgin + u')');
    // Balances in tenths, in thirds below zero, and none.
    Exec(QStringLiteral("update in_invoices_rows_reg set balance = 7, balance_dnmr = 10 where id_in_invoices_rows = "
                        "(select min(id) from in_invoices_rows where id_goods = ") + analgin + u')');
    Exec(QStringLiteral("update in_invoices_rows_reg set balance = -5, balance_dnmr = 3 where id_in_invoices_rows = "
                        "(select max(id) from in_invoices_rows where id_goods = ") + analgin + u')');
    Exec(QStringLiteral("update in_invoices_rows_reg set balance = 0, balance_isnot0 = 0 where id_in_invoices_rows = "
                        "(select min(r.id) from in_invoices_rows r join goods g on g.id = r.id_goods where g.code = "
                        "'0101002')"));
    // Sold-out batches of the goods item.
    Exec(QStringLiteral("update in_invoices_rows_reg set balance = 0, balance_isnot0 = 0 where id_in_invoices_rows in "
                        "(select first 2 skip 1 id from in_invoices_rows where id_goods = ") + analgin +
         QStringLiteral(" order by id)"));
    Exec(QStringLiteral("update producers set id_countries = null where id = (select max(id_producers) from cards)"));
    Exec(QStringLiteral("update orgs set first_nacen_type = 2, first_perc_formula_gnvls = 1 where code = 'ST1'"));
    Exec(QStringLiteral("update orgs set first_nacen_type = null, first_perc_formula_gnvls = null where code = 'ST2'"));
    Exec(QStringLiteral("update in_invoices set id_orgs_source_of_finance = (select min(id) from orgs), id_doc_reasons = "
                        "(select max(id) from doc_reasons) where id = (select max(id) from in_invoices)"));
    Exec(QStringLiteral("insert into goods_groups_cat (id, name) values (9101, 'Аналоги')"));
    Exec(QStringLiteral("insert into goods_groups (id, name, id_goods_groups_cat) values (9102, 'Группа', 9101)"));
    Exec(QStringLiteral("insert into goods_groups_ref (id_goods_groups, id_goods) select 9102, id from goods where code "
                        "starting with '01'"));
    const QString barcode = AnalginBarcode();
    Exec(QStringLiteral("insert into registry_prices (id, date_start, price, name, barcode) values (9103, '2020-01-01', "
                        "31.5, 'Анальгин', '") + barcode + QStringLiteral("')"));
    // A batch whose card's primary incoming row is in an invoice of another
    // supplier, storage, source of finance and reason (a move), and one whose
    // primary row is in another invoice with the batch's own (their names
    // are then the batch's, not looked up again); both batches' own invoices
    // get a source of finance.
    const struct {
        const char* Goods;
        int64_t Invoice, Row;
        const char* Values;  // the invoice's storage, reason, supplier, source of finance
    } moved[] = {{"0101004", 990001, 990002,
                  "(select id from orgs where code = 'ST2'), (select id from doc_reasons where code = 'MOVE'), "
                  "(select id from orgs where code = 'SUP3'), (select id from orgs where code = 'SUP2') from rdb$database"},
                 {"0103003", 990003, 990004,
                  "ii.id_storage, ii.id_doc_reasons, ii.id_orgs, ii.id_orgs_source_of_finance from in_invoices ii "
                  "where ii.id = :own"}};
    QMap<int64_t, int64_t> batchOfRow;  // the primary row -> the batch
    for (const auto& m : moved) {
        const int64_t batch = Value(QStringLiteral("select min(r.id) from in_invoices_rows r join goods g on g.id = "
                                                   "r.id_goods where g.code = '") + QLatin1String(m.Goods) + u'\'')
                                  .ToInt64();
        const QString own =
            Value(QStringLiteral("select id_in_invoices from in_invoices_rows where id = ") + QString::number(batch)).ToString();
        Exec(QStringLiteral("update in_invoices set id_orgs_source_of_finance = (select id from orgs where code = 'SUP1') "
                            "where id = ") + own);
        Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, doc_status, id_storage, id_doc_reasons, "
                            "id_orgs, id_orgs_source_of_finance) select %1, %1, current_date, 0, ")
                 .arg(m.Invoice) + QString::fromLatin1(m.Values).replace(QStringLiteral(":own"), own));
        Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr, "
                            "price, price_out) select %1, %2, id_goods, id_cards, 1, 1, price, price_out from "
                            "in_invoices_rows where id = %3").arg(m.Row).arg(m.Invoice).arg(batch));
        Exec(QStringLiteral("update cards set id_in_invoices_rows = %1 where id = (select id_cards from in_invoices_rows "
                            "where id = %2)").arg(m.Row).arg(batch));
        batchOfRow.insert(m.Row, batch);
    }
    // Two more batches of the moved batch's goods, read after it and its
    // primary row (in the order of their rows): one with the other card,
    // whose primary row's names are its own (copied), then one with the moved
    // card again, whose names must be looked up again, not left as copied.
    const QList<int64_t> primaries = batchOfRow.keys();
    for (const auto& [row, primary] : {std::pair{990005, primaries[1]}, std::pair{990006, primaries[0]}})
        Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr, "
                            "price, price_out) select %1, b.id_in_invoices, p.id_goods, b.id_cards, 1, 1, p.price, "
                            "p.price_out from in_invoices_rows b, in_invoices_rows p where b.id = %2 and p.id = %3")
                 .arg(row).arg(batchOfRow.value(primary)).arg(primaries[0]));
    struct Case {
        int Type;
        QString Code;
        bool FreeChoice = false;
        int Balances = 0;
        bool OneStorage = false;
    };
    const QString ibuprofen = Value(QStringLiteral("select id from goods where code = '0101004'")).ToString();
    const QString omeprazole = Value(QStringLiteral("select id from goods where code = '0103003'")).ToString();
    const QList<Case> cases = {
        {ctID_GOODS, ibuprofen, false, 1}, {ctID_GOODS, omeprazole},
        {ctID_GOODS, analgin},         {ctID_GOODS, analgin, true, 1, true}, {ctID_GOODS, QStringLiteral("abc"), true},
        {ctBarcode, barcode},          {ctBarcode, barcode.left(6) + u'*', false, 1}, {ctBarcode, analgin},
        {ctCodeGoods, QStringLiteral("01")}, {ctPrice, QStringLiteral("27,9")}, {ctPricePartial, QStringLiteral("27.5")},
        {ctSeria, QStringLiteral("1"), false, 1}, {ctNameLike, QStringLiteral("а"), false, 1, true},
        {ctGoodsJoinCash, analgin},    {ctMNN, Value(QStringLiteral("select mnn from goods where id = ") + analgin).ToString()},
        {ctMNNLike, QStringLiteral("*")}, {ctID_CARDS, card}};
    TCardsQuerySettings plain, every;
    every.AnalogueCategory = 9101;
    every.AnalogueOrder = 1;
    every.UseContracts = true;
    every.Pow10AsDecimal = true;
    every.PrefixBarCodeGoods = barcode.left(2);
    int64_t rows = 0;
    for (const int algorithm : {0, 3}) {
        // The registry looked up by links then by barcode, and not at all.
        Exec(QStringLiteral("update db_vars set registrypricesalgorithm = ") + QString::number(algorithm));
        for (const TCardsQuerySettings* s : {&plain, &every})
            for (const Case& c : cases) {
                TCardsQueryRequest r;
                r.FilterType = c.Type;
                r.FilterCode = c.Code;
                r.CanFreeChoise = c.FreeChoice;
                r.BalancesType = c.Balances;
                r.CurrStorage = c.OneStorage ? Storage() : 0;
                for (const TCardsQueryBuild other : {&BuildCardsQueryJoined, &BuildCardsQueryEveryBatch}) {
                    const TCardsFormsDiff d = CompareCardsQueryForms(DB(), r, *s, other);
                    EXPECT_EQ(d.Differences, 0) << c.Type << ' ' << qPrintable(c.Code) << ": " << qPrintable(d.First);
                    rows += d.Rows;
                }
            }
    }
    EXPECT_GT(rows, 200);
    // The moved batch's primary row has names of its own, the other one the
    // batch's.
    const char* const names[][2] = {{"NAME_ORGS", "NAME_ORGS_SUP"},
                                    {"NAME_STORAGE", "NAME_STORAGE_SUP"},
                                    {"NAME_SOURCE_OF_FINANCE", "NAME_SOURCE_OF_FINANCE_SUP"},
                                    {"NAME_DOC_REASONS", "NAME_DOC_REASONS_SUP"},
                                    {"CODE_DOC_REASONS", "CODE_DOC_REASONS_SUP"}};
    for (const auto& m : moved) {
        TClientDataSet cds;
        Run(cds, Value(QStringLiteral("select id from goods where code = '") + QLatin1String(m.Goods) + u'\'').ToString(),
            ctID_GOODS, {}, 0, false, 1);
        ASSERT_TRUE(cds.Locate(QStringLiteral("ID"), Variant(batchOfRow.value(m.Row)))) << m.Goods;
        EXPECT_EQ(cds.FieldByName(QStringLiteral("ID_IIR_SUP"))->AsLargeInt(), m.Row);
        const bool same = &m != &moved[0];
        for (const auto& n : names) {
            const QString own = cds.FieldByName(QLatin1String(n[0]))->AsString();
            const QString sup = cds.FieldByName(QLatin1String(n[1]))->AsString();
            EXPECT_FALSE(sup.isEmpty()) << n[1];
            EXPECT_EQ(own == sup, same) << m.Goods << ' ' << n[1] << ": " << qPrintable(own) << " / " << qPrintable(sup);
        }
    }
    // The registry's record came with the algorithm on.
    TClientDataSet cds;
    Run(cds, barcode, ctBarcode);
    ASSERT_GT(cds.RecordCount(), 0);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("ID_RP"))->AsLargeInt(), 9103);
    EXPECT_DOUBLE_EQ(cds.FieldByName(QStringLiteral("PRICE_RP"))->AsFloat(), 31.5);
}
