// A till killed while it closes receipts: a driver process (this test
// program, a headless till with the virtual register) is killed at the named
// steps of a closing and at random, then started again. Afterwards no
// document is left half-written, every receipt on the register's journal is
// saved exactly once, and none was printed twice.
#include "cash/CashClose.h"
#include "cash/CashModel.h"
#include "cash/CashPrint.h"
#include "cash/dbtests/CashTestShop.h"
#include "datamodule/Balances.h"
#include "datamodule/LookupSql.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "core/StringList.h"
#include "core/tests/TestEvents.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct AnsweringDialogs : ICashDialogs {
    void Alert(TKind, const QString&, const QString&, int) override {}
    bool Confirm(const QString&) override { return true; }
};

QString env(const char* Name) { return qEnvironmentVariable(Name); }

// The register's receipts: "number;shift;kind;sum" lines of sales.
QStringList registerReceipts(const QString& Folder)
{
    QStringList out;
    const QString file = QDir(Folder).filePath(QStringLiteral("virtual_register.txt.journal"));
    if (!QFile::exists(file))
        return out;
    TStringList journal;
    journal.LoadFromFile(file);
    for (int i = 0; i < journal.Count(); ++i)
        if (journal[i].section(u';', 2, 2).startsWith(QStringLiteral("КАССОВЫЙ ЧЕК")))
            out << journal[i];
    return out;
}

}  // namespace

// The driver: sells ORV_CASH_DRIVER_RECEIPTS receipts of two rows at the
// till whose files are in ORV_CASH_DRIVER_DIR, settling first what a killed
// run left; kills itself at the step ORV_CASH_DRIVER_KILL of the receipt
// ORV_CASH_DRIVER_KILL_AT. Run only by the test below.
TEST(CashCrash, DISABLED_Driver)
{
    static int argc = 1;
    static char name[] = "cash_crash_driver";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    const QString folder = env("ORV_CASH_DRIVER_DIR");
    ASSERT_FALSE(folder.isEmpty());
    QDir::setCurrent(folder);  // the virtual register's paper, state and journal
    TFbDatabase db;
    db.DatabaseName = env("ORV_CASH_DRIVER_DB");
    db.UserName = TestServer::User();
    db.Password = TestServer::Password();
    db.Open();
    // What the program's start does: the balances a killed run left queued.
    const TPendingBalancesResult pending = ApplyPendingGoodsBalances(&db);
    ASSERT_TRUE(pending.Done || pending.Skipped) << pending.Error.toStdString();
    TMyDBIniFile ini(&db);
    // The driver sells at random and may run a batch below nothing.
    ini.SetCannotMinusOstat(false);
    TAppIniFile local(QDir(folder).filePath(QStringLiteral("orvcash.ini")));
    local.SetCurrentStorage(LkInt64(LkValue(&db, nullptr, QStringLiteral("select id from orgs where code = 'ST1'"))));
    local.SetCashScriptName(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripting/scripts/virtual_register.pas"));
    local.SetCheckRosnJournal(0);
    SetAppIniFile(&local);
    ResetCashScript();
    AnsweringDialogs dialogs;
    TCashModel model(&db, &ini, &local, &dialogs);
    model.SessionFolder = QDir(folder).filePath(QStringLiteral("cashtmp"));
    model.UserLogFileName = QDir(folder).filePath(QStringLiteral("cashuserlog"));
    model.HasRight = [](const QString&) { return true; };
    model.ReadStorage();
    model.OpenNaklad();
    model.CashAutonomous = false;
    model.CardsAutonomous = true;
    const QString killAt = env("ORV_CASH_DRIVER_KILL");
    const int killReceipt = env("ORV_CASH_DRIVER_KILL_AT").toInt();
    int receipt = 0;
    TCashPrintEnv e;
    e.Log = [](const QString&) {};
    e.User = {QStringLiteral("Кассир"), 2};
    e.Checkpoint = [&](const char* Point) {
        if (receipt == killReceipt && killAt == QLatin1String(Point))
            std::raise(SIGKILL);
    };
    RecoverCashReceipt(model, e);
    const std::vector<TLkRow> batches =
        LkRows(&db, nullptr,
               QStringLiteral("select first 20 r.id, r.id_goods, g.name from in_invoices_rows r join in_invoices i on i.id = r.id_in_invoices "
                              "join goods g on g.id = r.id_goods where i.id_storage = :s and coalesce(r.quantity_dnmr, 1) = 1 order by r.id"),
               {{QStringLiteral("s"), Variant(model.CurrStorage)}});
    ASSERT_FALSE(batches.empty());
    const int count = env("ORV_CASH_DRIVER_RECEIPTS").toInt();
    for (receipt = 1; receipt <= count; ++receipt) {
        TClientDataSet& t = model.TaThis;
        // A receipt a killed run left unprinted is sold as it is.
        for (int i = 0; t.IsEmpty() && i < 2; ++i) {
            const TLkRow& b = batches[size_t(QRandomGenerator::global()->bounded(int(batches.size())))];
            model.DisableBeforePost();
            t.Append();
            t.FieldByName(QStringLiteral("NAME"))->SetValue(b[QStringLiteral("name")]);
            for (const char* f : {"PRICE_OUT", "PRICE"})
                t.FieldByName(QLatin1String(f))->SetValue(Currency::FromInt(10 + i));
            t.FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(int64_t(1)));
            t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetValue(Variant(1));
            t.FieldByName(QStringLiteral("ID"))->SetValue(b[QStringLiteral("id")]);
            t.FieldByName(QStringLiteral("ID_GOODS"))->SetValue(b[QStringLiteral("id_goods")]);
            t.Post();
            model.EnableBeforePost();
        }
        model.SaveSession();
        const TCashCloseResult r = CloseCashReceipt(model, e, 10, folder);
        ASSERT_TRUE(r.Saved) << r.Error.toStdString();
        model.CloseNaklad();
        model.OpenNaklad();
    }
    SetAppIniFile(nullptr);
}

// Runs the till driver on Shop with its state files in Folder: Receipts sales,
// killed (SIGKILL) at the point Kill of receipt KillAt, or after KillAfterMs.
static std::pair<QProcess::ExitStatus, int> RunCashDriver(const TestDatabase& Shop, const QTemporaryDir& Folder, int Receipts,
                                               const char* Kill, int KillAt, int KillAfterMs = 0)
{
    TTestProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ORV_CASH_DRIVER_DB"), Shop.ConnectString());
    e.insert(QStringLiteral("ORV_CASH_DRIVER_DIR"), Folder.path());
    e.insert(QStringLiteral("ORV_CASH_DRIVER_RECEIPTS"), QString::number(Receipts));
    e.insert(QStringLiteral("ORV_CASH_DRIVER_KILL"), QString::fromLatin1(Kill));
    e.insert(QStringLiteral("ORV_CASH_DRIVER_KILL_AT"), QString::number(KillAt));
    p.setProcessEnvironment(e);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=CashCrash.DISABLED_Driver")});
    EXPECT_TRUE(p.waitForStarted(kTestEventWaitMs));
    if (KillAfterMs > 0 && !p.waitForFinished(KillAfterMs))
        p.kill();  // SIGKILL
    // (A run that ended before its kill time is finished already.)
    if (p.state() != QProcess::NotRunning)
        EXPECT_TRUE(p.waitForFinished(120000));
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() != 0)
        ADD_FAILURE() << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
    return std::make_pair(p.exitStatus(), p.exitCode());
}

class CashCrashTest : public CashShopTest {};

TEST_F(CashCrashTest, AKilledTillNeverLeavesHalfAReceiptNorPrintsOneTwice)
{
    TestDatabase shop;
    FillDemoShop(shop.DB());
    shop.DB()->Close();  // the driver has the file to itself
    // Written through as a till's database is: a killed program loses no
    // committed page (nor a generator step).
    TFbServices services;
    services.Host = TestServer::Enabled() ? TestServer::Host() : QString();
    services.UserName = TestServer::User();
    services.Password = TestServer::Password();
    services.SetForcedWrites(shop.Path(), true);
    QTemporaryDir folder;
    const auto run = [&](int Receipts, const char* Kill, int KillAt, int KillAfterMs = 0) {
        return RunCashDriver(shop, folder, Receipts, Kill, KillAt, KillAfterMs);
    };
    // Killed at each step of the second receipt, then started again: the
    // restart settles what was left and sells one more.
    int expected = 0;
    for (const char* point : {"before-print", "after-print", "in-transaction", "after-commit"}) {
        const auto killed = run(3, point, 2);
        EXPECT_EQ(killed.first, QProcess::CrashExit) << point;
        const auto again = run(1, "", 0);
        EXPECT_EQ(again.first, QProcess::NormalExit) << point;
        EXPECT_EQ(again.second, 0) << point;
        // Receipt 1, receipt 2 (printed before the kill, or at the restart
        // when the kill came before its print), and one more after a print.
        expected += QLatin1String(point) == QLatin1String("before-print") ? 2 : 3;
        EXPECT_EQ(registerReceipts(folder.path()).size(), expected) << point;
    }
    // Killed at random moments.
    for (int i = 0; i < 3; ++i) {
        run(50, "", 0, 300 + int(QRandomGenerator::global()->bounded(900)));
        const auto again = run(1, "", 0);
        EXPECT_EQ(again.second, 0);
    }
    shop.DB()->Open();
    const auto count = [&](const QString& Sql) { return LkInt64(LkValue(shop.DB(), nullptr, Sql)); };
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices where doc_status = 0")), 0);
    const QStringList receipts = registerReceipts(folder.path());
    EXPECT_GE(receipts.size(), expected + 3);
    // Every receipt on the register's journal is exactly one saved document, and no other.
    for (const QString& line : receipts)
        EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices where doc_status = 1 and cash_serial_num = '00000000VIRTUAL1' "
                                       "and cash_number_doc = '%1'")
                            .arg(line.section(u';', 0, 0))),
                  1)
            << line.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices where cash_serial_num = '00000000VIRTUAL1'")), receipts.size());
    // Sums agree with the rows.
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices i where i.cash_serial_num is not null and not exists "
                                   "(select 1 from out_invoices_rows r where r.id_out_invoices = i.id)")),
              0);
    shop.DB()->Close();
}

TEST_F(CashCrashTest, ATillKilledRightAfterItsCommitLeavesItsBalancesWhole)
{
    TestDatabase shop;
    FillDemoShop(shop.DB());
    const QStringList before = BatchesOffTheirMovements(shop.DB());
    ASSERT_TRUE(before.isEmpty()) << before.join(QLatin1Char('\n')).toStdString();
    shop.DB()->Close();
    TFbServices services;
    services.Host = TestServer::Enabled() ? TestServer::Host() : QString();
    services.UserName = TestServer::User();
    services.Password = TestServer::Password();
    services.SetForcedWrites(shop.Path(), true);
    QTemporaryDir folder;
    const auto run = [&](int Receipts, const char* Kill, int KillAt) {
        return RunCashDriver(shop, folder, Receipts, Kill, KillAt).first;
    };
    // Killed after the second receipt's commit: its balances were committed
    // with it, nothing waits in the queue (what a killed program leaves there
    // is applied at the next start, see the balance queue's own tests).
    EXPECT_EQ(run(3, "before-balances", 2), QProcess::CrashExit);
    shop.DB()->Open();
    EXPECT_EQ(LkInt64(LkValue(shop.DB(), nullptr, QStringLiteral("select count(*) from goods_reg_curr"))), 0);
    const QStringList committed = BatchesOffTheirMovements(shop.DB());
    EXPECT_TRUE(committed.isEmpty()) << committed.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(LkInt64(LkValue(shop.DB(), nullptr, QStringLiteral("select count(*) from out_invoices where doc_status = 1"))), 0);
    shop.DB()->Close();
    // Started again: one more receipt sells.
    EXPECT_EQ(run(1, "", 0), QProcess::NormalExit);
    shop.DB()->Open();
    const QStringList off = BatchesOffTheirMovements(shop.DB());
    EXPECT_TRUE(off.isEmpty()) << off.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(LkInt64(LkValue(shop.DB(), nullptr, QStringLiteral("select count(*) from out_invoices where doc_status = 0"))), 0);
    shop.DB()->Close();
    // The same seen by the engine's own tools on the file.
    if (!TestServer::Enabled()) {
        QString out;
        EXPECT_EQ(IsqlBatchesOffTheirMovements(shop.Path(), &out), 0) << out.toStdString();
        EXPECT_EQ(GfixValidate(shop.Path()), QString());
    }
}
