// The demo shop on a fresh database: what the later windows open has to be
// there, and its registers agree with its documents.
#include "core/PasswordCipher.h"
#include "db/demo/DemoData.h"
#include "db/tests/SchemaQueries.h"
#include "core/tests/TestEvents.h"

class SchemaDemoTest : public DbTest {};

TEST_F(SchemaDemoTest, DemoShopIsCompleteAndConsistent) {
    const TDemoCounts c = FillDemoShop(DB());
    EXPECT_EQ(c.Goods, 20);
    EXPECT_EQ(c.InInvoices, 3);
    EXPECT_EQ(c.OutInvoices, 3);
    for (const char* sql : {"select count(*) from orgs where is_storage = 1", "select count(*) from orgs where is_in_orgs = 1",
                            "select count(*) from db_users where id_db_users_groups is not null",
                            "select count(*) from db_policies", "select count(*) from doc_reasons",
                            "select count(*) from goods_groups", "select count(*) from goods where barcode is not null",
                            "select count(*) from cards where id_in_invoices_rows is not null"})
        EXPECT_GT(One(DB(), QString::fromLatin1(sql)).ToInt(), 0) << sql;
    // Barcodes carry a valid EAN-13 check digit.
    EXPECT_EQ(Ean13CheckDigit("400638133393"), 1);
    // The queue has been applied and each batch's balance is its quantity less its sales.
    EXPECT_EQ(One(DB(), "select count(*) from goods_reg_curr").ToInt(), 0);
    EXPECT_EQ(One(DB(), "select count(*) from in_invoices_rows r left join in_invoices_rows_reg g on g.id_in_invoices_rows = r.id "
                        "where g.balance * 1e0 / coalesce(g.balance_dnmr, 1) is distinct from r.quantity - coalesce((select "
                        "sum(o.quantity * 1e0 / coalesce(o.quantity_dnmr, 1)) from out_invoices_rows o "
                        "where o.id_in_invoices_rows = r.id), 0)")
                  .ToInt(),
              0);
    // The all-storage register row of every goods item is the sum of its batches.
    EXPECT_EQ(One(DB(), "select count(*) from goods_registries gr where gr.id_storage is null and gr.balance * 1e0 / "
                        "coalesce(gr.balance_dnmr, 1) <> (select sum(g.balance * 1e0 / coalesce(g.balance_dnmr, 1)) "
                        "from in_invoices_rows_reg g where g.id_goods = gr.id_goods)")
                  .ToInt(),
              0);
    EXPECT_GT(One(DB(), "select count(*) from goods_registries where price_current > 0").ToInt(), 0);
}

namespace {

// Every row of a table as text, ordered, without the columns that only say
// when or in which order a row was written (REGDT..., SID) or that the register
// rows get from their order of creation (their ID and ID_GLOBAL).
QStringList TableRows(TFbDatabase* db, const QString& table) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    QStringList columns;
    {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select trim(rdb$field_name) from rdb$relation_fields where rdb$relation_name = :t "
                                "order by rdb$field_position"));
        q.SetParamByName(QStringLiteral("t"), table);
        const bool registers = table == QLatin1String("GOODS_REGISTRIES") || table == QLatin1String("GOODS_REG_CURR");
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            const QString c = q.FieldValue(0).ToString();
            if (c.startsWith(QLatin1String("REGDT")) || c == QLatin1String("SID")) continue;
            if (registers && (c == QLatin1String("ID") || c == QLatin1String("ID_GLOBAL"))) continue;
            columns << c;
        }
    }
    QStringList order;
    for (int i = 1; i <= columns.size(); ++i) order << QString::number(i);
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select %1 from %2 order by %3").arg(columns.join(u','), table, order.join(u',')));
    QStringList rows;
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        QStringList cells;
        for (int i = 0; i < q.FieldCount(); ++i)
            cells << (q.FieldIsNull(i) ? QStringLiteral("<null>") : q.FieldValue(i).ToString());
        rows << cells.join(u'|');
    }
    tr.Commit();
    return rows;
}

}  // namespace

// The bulk load of the scale shop leaves the same rows as the program's own
// way of writing the same documents (triggers, balance queue and routine).
TEST(ScaleDataTest, BulkLoadEqualsReferenceLoad) {
    TestDatabase reference, bulk;
    FillDemoShop(reference.DB());
    FillDemoShop(bulk.DB());
    const double factor = 0.0005;  // 50 goods, 500 batches, 5000 sales
    const TDemoCounts r = FillScaleData(reference.DB(), factor, {}, TScaleLoad::Reference);
    const TDemoCounts b = FillScaleData(bulk.DB(), factor, {}, TScaleLoad::Bulk, 6);
    EXPECT_EQ(r.Goods, 50);
    EXPECT_EQ(r.Batches, 500);
    EXPECT_EQ(r.OutRows, 5000);
    EXPECT_EQ(b.Goods, r.Goods);
    EXPECT_EQ(b.Batches, r.Batches);
    EXPECT_EQ(b.OutRows, r.OutRows);

    // The same rows in the tables the loads write and the ones their triggers
    // and routines write...
    for (const char* table : {"GOODS", "GOODS_WORDS", "GOODS_WORDS_REF", "CARDS", "IN_INVOICES", "IN_INVOICES_ROWS",
                              "OUT_INVOICES", "OUT_INVOICES_ROWS", "IN_INVOICES_ROWS_REG", "IN_INVOICES_ROWS_REGHIST",
                              "GOODS_REGISTRIES", "GOODS_REG_CURR"}) {
        const QStringList a = TableRows(reference.DB(), QString::fromLatin1(table));
        const QStringList c = TableRows(bulk.DB(), QString::fromLatin1(table));
        ASSERT_EQ(a.size(), c.size()) << table;
        for (int i = 0; i < a.size(); ++i) ASSERT_EQ(a.at(i).toStdString(), c.at(i).toStdString()) << table << " row " << i;
    }
    // ...and the same number of rows everywhere else (logs, queues).
    for (const QString& table : reference.DB()->TableNames())
        EXPECT_EQ(One(reference.DB(), QStringLiteral("select count(*) from ") + table).ToInt(),
                  One(bulk.DB(), QStringLiteral("select count(*) from ") + table).ToInt())
            << qPrintable(table);
    // The registers say what the documents say: 50 packs a batch less its sales.
    EXPECT_EQ(One(bulk.DB(), "select count(*) from goods_reg_curr").ToInt(), 0);
    EXPECT_EQ(One(bulk.DB(), "select sum(balance) from in_invoices_rows_reg where id_goods > 20").ToInt(), 500 * 50 - 5000);
    // The rebuilt indexes, the foreign keys made again and the switched-off
    // triggers are back on.
    const char* constraints = "select list(trim(rdb$constraint_name) || ' ' || trim(rdb$index_name)) from "
                              "(select rdb$constraint_name, rdb$index_name from rdb$relation_constraints order by 1)";
    EXPECT_EQ(One(bulk.DB(), constraints).ToString().toStdString(), One(reference.DB(), constraints).ToString().toStdString());
    const char* rules = "select list(trim(rdb$constraint_name) || trim(rdb$update_rule) || trim(rdb$delete_rule)) from "
                        "(select * from rdb$ref_constraints order by 1)";
    EXPECT_EQ(One(bulk.DB(), rules).ToString().toStdString(), One(reference.DB(), rules).ToString().toStdString());
    EXPECT_EQ(One(bulk.DB(), "select count(*) from rdb$indices where rdb$index_inactive = 1").ToInt(), 0);
    EXPECT_EQ(One(bulk.DB(), "select count(*) from rdb$triggers where rdb$trigger_inactive = 1").ToInt(),
              One(reference.DB(), "select count(*) from rdb$triggers where rdb$trigger_inactive = 1").ToInt());
}

#include "db/demo/DemoCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The demo command, built beside this test program.
QString DemoCommand()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).dir().filePath(QStringLiteral("orv_demo"));
}

// Runs orv_demo --create on a new file of Dir with the extra arguments; its output.
QString RunDemo(const QTemporaryDir& Dir, const QString& File, const QStringList& Extra, TFbDatabase& Db)
{
    const QString path = QDir(Dir.path()).filePath(File);
    const QString name = TestServer::Enabled() ? TestServer::Host() + u':' + path : path;
    TTestProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(DemoCommand(), QStringList{QStringLiteral("--create"), name, QStringLiteral("--user"), TestServer::User(),
                                                       QStringLiteral("--password"), TestServer::Password()} + Extra);
    EXPECT_TRUE(p.waitForFinished(600000));
    const QString out = QString::fromUtf8(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    Db.DatabaseName = name;
    Db.UserName = TestServer::User();
    Db.Password = TestServer::Password();
    Db.CharSet = QStringLiteral("UTF8");
    Db.Open();
    return out;
}

}  // namespace

// orv_demo makes a shop whose registers agree with its documents, whose
// goods codes are unique and whose tokens are enciphered, and prints what
// the database holds; the scale
// shop (a small one) passes the same balance check.
TEST(DemoCommandTest, TheDemoAndTheScaleShopPassTheBalanceCheck)
{
    QString parent = qEnvironmentVariable("ORV_TEST_TMPDIR");
    QTemporaryDir dir(QDir(parent.isEmpty() ? QDir::tempPath() : parent).filePath(QStringLiteral("orvdemo-XXXXXX")));
    ASSERT_TRUE(dir.isValid());
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther);
    {
        TFbDatabase db;
        const QString ini = QDir(dir.path()).filePath(QStringLiteral("workstation.ini"));
        const QString out = RunDemo(dir, QStringLiteral("demo.fdb"), {QStringLiteral("--workstation"), ini}, db);
        EXPECT_TRUE(out.contains(QStringLiteral("Проверка остатков: расхождений нет"))) << out.toStdString();
        // The demo workstation connects again by itself after a lost connection.
        QFile settings(ini);
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(settings.readAll()).contains(QStringLiteral("[db]\nReconnectInterval=1\n")));
        EXPECT_EQ(DemoBalanceMismatches(&db).join(u'\n').toStdString(), "");
        const TDemoCounts c = CountDemo(&db);
        EXPECT_TRUE(out.contains(QStringLiteral("Демо-магазин: товаров %1, партий %2, приходных %3, расходных %4")
                                     .arg(c.Goods)
                                     .arg(c.Batches)
                                     .arg(c.InInvoices)
                                     .arg(c.OutInvoices)))
            << out.toStdString();
        EXPECT_GT(c.Batches, 21);
        EXPECT_EQ(One(&db, "select count(*) from (select code from goods group by code having count(*) > 1)").ToInt(), 0);
        // Invoice numbers are unique within their kind and year (the invoices
        // the import register saves included).
        for (const char* t : {"in_invoices", "out_invoices"})
            EXPECT_EQ(One(&db, QStringLiteral("select count(*) from (select number_doc, extract(year from date_doc) as y from %1 "
                                              "group by 1, 2 having count(*) > 1)").arg(QLatin1String(t))).ToInt(), 0) << t;
        // The batches staff found wrong: the medicine's and the water's of the wholesale sale.
        EXPECT_EQ(One(&db, "select count(*) from in_invoices_rows_reg g join goods s on s.id = g.id_goods "
                           "where s.code in ('0101006', '0201004') and g.balance < 0")
                      .ToInt(),
                  0);
        // The GIS MT tokens are stored enciphered, as the program stores them.
        TFbTransaction tr(nullptr, &db);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select token_type, token from orgs_tokens order by token_type"));
        QStringList tokens;
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            const QString stored = q.FieldValue(1).ToString();
            EXPECT_FALSE(stored.contains(QStringLiteral("demo-"))) << stored.toStdString();
            EXPECT_NE(DecipherStoredSecret(stored), stored);
            tokens << q.FieldValue(0).ToString() + u'=' + DecipherStoredSecret(stored);
        }
        tr.Commit();
        EXPECT_EQ(tokens, (QStringList{QStringLiteral("GISMT_CASH=demo-0c1f7a52-permissive"),
                                       QStringLiteral("GISMT_TOKEN=demo-5e2b91d4-trueapi")}));
        db.Close();
    }
    {
        TFbDatabase db;
        const QString out = RunDemo(dir, QStringLiteral("scale.fdb"), {QStringLiteral("--scale"), QStringLiteral("0.0002"),
                                                                      QStringLiteral("--jobs"), QStringLiteral("2")},
                                    db);
        EXPECT_TRUE(out.contains(QStringLiteral("Проверка остатков: расхождений нет"))) << out.toStdString();
        EXPECT_EQ(DemoBalanceMismatches(&db).join(u'\n').toStdString(), "");
        EXPECT_GT(CountDemo(&db).Goods, 40);
        db.Close();
    }
}
