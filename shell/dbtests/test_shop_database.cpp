// A shop's own database made on the test run's server with orv_shop: the
// server's administrator owns it and the workstations' login owns nothing:
// through its role it reads and writes the rows but may not drop the
// database or a table, change the schema or grant rights. A workstation logs
// on with the settings the command wrote, receives goods on an incoming
// invoice and sells them at the till; two tills closing the last units at
// once save one receipt, negative stock being forbidden from the start;
// nothing of the demo shop is in it.
#include "cash/CashClose.h"
#include "cash/CashModel.h"
#include "cash/CashQueryChoice.h"
#include "cash/CashSave.h"
#include "cmake/orv_test_paths.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/Rational.h"
#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/DBThread.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_in/InInvoiceDoc.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/ShopDatabase.h"
#include "settings/UserProgram.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <future>
#include <latch>
#include <memory>

namespace {
// Stands in for the till's dialog windows so that the test runs unattended: questions are answered
// yes, and alerts are collected as "header|message" to explain a failed assertion later.
struct TillDialogs : ICashDialogs {
    QStringList Alerts;
    void Alert(TKind, const QString& Msg, const QString& Header, int) override { Alerts << Header + u'|' + Msg; }
    bool Confirm(const QString&) override { return true; }
};

// The server's administrator on the shop's database (to look and to clean up).
std::unique_ptr<TFbDatabase> AsAdministrator(const QString& Name)
{
    // Each call opens a new attachment that belongs to the caller. No role is set, since these
    // rights come from the administrator's own login and from owning the database.
    auto db = std::make_unique<TFbDatabase>();
    db->DatabaseName = Name;
    db->UserName = TestServer::User();
    db->Password = TestServer::Password();
    db->CharSet = QStringLiteral("UTF8");
    db->Open();
    return db;
}

QString Captured(const QString& Text, const QString& Pattern)
{
    // MultilineOption lets ^ and $ match at the line ends inside the command's output, not just at
    // its two ends. Without a match the result is an empty string, which the callers' checks on
    // the passwords turn into a failure.
    const auto m = QRegularExpression(Pattern, QRegularExpression::MultilineOption).match(Text);
    return m.hasMatch() ? m.captured(1) : QString();
}
}  // namespace

TEST(ShopDatabaseTest, AShopOfItsOwnIsMadeOnTheServerAndAWorkstationReceivesAndSells)
{
    if (!TestServer::Enabled()) GTEST_SKIP() << "a shop's own database is made on a server (ORV_TEST_SERVER)";
    const QString parent = qEnvironmentVariable("ORV_TEST_TMPDIR");
    QTemporaryDir dir(QDir(parent.isEmpty() ? QDir::tempPath() : parent).filePath(QStringLiteral("orvshop-XXXXXX")));
    ASSERT_TRUE(dir.isValid());
    // QTemporaryDir makes a folder for its owner alone, but the database file is created by the
    // server process, which may run under another account. It therefore needs to enter this folder
    // and write in it.
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::WriteOther | QFileDevice::ExeOther |
                                          QFileDevice::ReadOther);
    // The host:path form makes the Firebird client attach through the server, which resolves the
    // path on its own file system.
    const QString name = TestServer::Host() + u':' + dir.filePath(QStringLiteral("shop.fdb"));
    // A login of this run's own: logins are the server's, not the database's.
    const QString login = QStringLiteral("SHOP") + QUuid::createUuid().toString(QUuid::Id128).left(10).toUpper();
    // Two settings files are requested in one run: the first starts the program further down, the
    // second is just read back to show that it got the same login.
    const QString ws1 = dir.filePath(QStringLiteral("ws1.ini")), ws2 = dir.filePath(QStringLiteral("ws2.ini"));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The administrator's password goes through the environment variable that Firebird's client
    // library reads, so the argument list below carries the user name alone.
    env.insert(QStringLiteral("ISC_PASSWORD"), TestServer::Password());
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(OrvTestPath(ORV_SHOP_EXE_REL)),
            {QStringLiteral("--create"), name, QStringLiteral("--user"), TestServer::User(), QStringLiteral("--login"), login,
             QStringLiteral("--workstation"), ws1, QStringLiteral("--workstation"), ws2});
    ASSERT_TRUE(p.waitForFinished(300000));
    const QString out = QString::fromUtf8(p.readAll());
    // The login and the database go whatever the test met.
    struct Cleanup {
        // Declared after the temporary folder and so destroyed before it: the database is dropped
        // while its file still exists. It is also in place before the exit code is asserted, so an
        // early return from there on still passes through it.
        QString Name, Login;
        ~Cleanup()
        {
            // Firebird refuses to drop a database that other attachments hold, so those kept open
            // for reuse are closed first.
            CloseIdleAttachments();
            try {
                // The login is dropped first because the statement needs a live attachment, which
                // DropDatabase ends. Exceptions stop here, since one leaving a destructor would
                // terminate the whole test run.
                auto admin = AsAdministrator(Name);
                admin->ExecuteImmediate(QStringLiteral("drop user %1").arg(Login));
                admin->DropDatabase();
            } catch (const std::exception&) {
            }
        }
    } cleanup{name, login};
    ASSERT_EQ(p.exitCode(), 0) << out.toStdString();
    // The generated passwords are known from the command's output alone. This one logs ADMIN on to
    // the program later; the next one is the Firebird password of the workstations' login.
    const QString adminPassword = Captured(out, QStringLiteral("^Администратор программы: ADMIN, пароль (\\S+)$"));
    const QString loginPassword = Captured(out, QStringLiteral("^FirebirdPassword=(\\S+)$"));
    EXPECT_FALSE(adminPassword.isEmpty()) << out.toStdString();
    EXPECT_GE(loginPassword.size(), 16) << out.toStdString();
    // The settings hold the server and the path as two keys, although the command was given them
    // joined by a colon. The two-argument arg() replaces both marks in one pass, so a percent sign
    // in the host would not be taken for a mark.
    EXPECT_TRUE(out.contains(QStringLiteral("[TFBGetUserLocForm]\nSERVERNAME=%1\nDATABASENAME=%2\n")
                                 .arg(TestServer::Host(), dir.filePath(QStringLiteral("shop.fdb")))))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[db]\nReconnectInterval=1\n"))) << out.toStdString();
    const QString role = QString::fromLatin1(ShopWorkstationRole);
    EXPECT_TRUE(out.contains(QStringLiteral("FirebirdRole=") + role + u'\n')) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Отрицательные остатки: запрещены"))) << out.toStdString();

    {
        // The administrator owns the database, the login never had the right
        // to make one; the database holds the reference rows and nothing of
        // the demo's.
        auto admin = AsAdministrator(name);
        TFbTransaction tr(nullptr, admin.get());
        tr.StartTransaction();
        // Runs a query without parameters in the transaction above, so its calls must come before
        // the Commit.
        const auto value = [&](const char* Sql) { return LkValue(admin.get(), &tr, QString::fromUtf8(Sql)); };
        // The owner column is padded with blanks, hence the trim, and Firebird stores unquoted
        // user names in upper case, hence toUpper.
        EXPECT_EQ(LkStr(value("select trim(mon$owner) from mon$database")), TestServer::User().toUpper());
        // This table lists who was granted the right to create databases. The login was built in
        // upper case, so it can be compared with the stored name as it is.
        EXPECT_EQ(LkInt64(LkValue(admin.get(), &tr, QStringLiteral("select count(*) from sec$db_creators where sec$user = :u"),
                                  {{QStringLiteral("u"), login}})),
                  0);
        // A table name cannot be a bound parameter, so it is put into the text; the names come
        // from this fixed list.
        for (const char* empty : {"goods", "in_invoices", "out_invoices", "cards", "producers", "goods_groups"})
            EXPECT_EQ(LkInt64(LkValue(admin.get(), &tr, QStringLiteral("select count(*) from %1").arg(QLatin1String(empty)))), 0)
                << empty;
        // list() joins the names of all rows with commas, so equality with the single name also
        // shows that there is no second user.
        EXPECT_EQ(LkStr(value("select list(name) from db_users")), QStringLiteral("ADMIN"));
        EXPECT_EQ(LkInt64(value("select count(*) from orgs")), 1);
        EXPECT_EQ(LkInt64(value("select count(*) from doc_reasons")), 10);
        EXPECT_EQ(LkStr(value("select smallname from valuta")), QStringLiteral("RUB"));
        EXPECT_FALSE(LkStr(value("select pass from db_users")).isEmpty());  // the administrator has a password
        tr.Commit();
    }
    {
        // The login with its role may read and write, and nothing more.
        TFbDatabase ws;
        ws.DatabaseName = name;
        ws.UserName = login;
        ws.Password = loginPassword;
        // The role takes effect at the moment of attaching, so it is set before Open.
        ws.RoleName = role;
        ws.CharSet = QStringLiteral("UTF8");
        ws.Open();
        EXPECT_EQ(LkInt64(LkValue(&ws, nullptr, QStringLiteral("select count(*) from db_users"))), 1);
        // Each statement is paired with a fragment of the server's refusal, so an error for
        // another reason, such as a misspelt table, does not pass for a missing right.
        const struct {
            const char* Sql;
            const char* Answer;  // Firebird's
        } refused[] = {
            {"drop table db_generators", "no permission for DROP access to TABLE DB_GENERATORS"},
            {"grant all on db_users to public", "no grant option for privilege"},
            {"grant ORVCASH_WORKSTATION to user PUBLIC", "has no grant admin option on SQL role"},
            {"create table stolen (id integer)", "There is no privilege for this operation"},
            {"alter table db_users add stolen integer", "no permission for ALTER access to TABLE DB_USERS"},
            {"alter sequence gen_docs_1 restart with 0", "no permission for ALTER access to GENERATOR GEN_DOCS_1"},
            {"create user STOLEN password 'stolen'", "no permission for INSERT access to TABLE PLG$SRP_VIEW"},
        };
        for (const auto& r : refused) {
            try {
                ws.ExecuteImmediate(QString::fromUtf8(r.Sql));
                // Reached when the statement succeeded. The failure is recorded without leaving
                // the loop, so the remaining statements are still tried.
                ADD_FAILURE() << r.Sql << ": done";
            } catch (const EDatabaseError& e) {
                EXPECT_TRUE(e.Message().contains(QString::fromUtf8(r.Answer))) << r.Sql << ": " << e.Message().toStdString();
            }
        }
        try {
            ws.DropDatabase();
            ADD_FAILURE() << "the login dropped the database";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("no permission for DROP access to DATABASE"))) << e.Message().toStdString();
        }
        // Without its role the login reads nothing at all.
        TFbDatabase bare;
        bare.AssignConnectionParams(ws);
        bare.Password = loginPassword;
        // Cleared after the parameters are copied, so that the role cannot come along with them.
        bare.RoleName.clear();
        // Attaching without the role is expected to succeed, which is why it stands outside the
        // try block: the refusal must come from the query.
        bare.Open();
        try {
            LkValue(&bare, nullptr, QStringLiteral("select count(*) from db_users"));
            ADD_FAILURE() << "the login read DB_USERS without its role";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("no permission for SELECT access to TABLE DB_USERS"))) << e.Message().toStdString();
        }
    }
    // The workstation's settings keep the login's password to their owner.
    EXPECT_EQ(QFile::permissions(ws1) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    {
        TAppIniFile second(ws2);
        // The file is passed explicitly because the program's own settings are not pointed at a
        // workstation file until later in this test.
        EXPECT_EQ(SharedFirebirdLogin(TestServer::Host(), &second).UserName, login);
        EXPECT_EQ(SharedFirebirdLogin(TestServer::Host(), &second).Password, loginPassword);
        EXPECT_EQ(SharedFirebirdLogin(TestServer::Host(), &second).Role, role);
        EXPECT_EQ(second.ReconnectInterval(), 1);
        EXPECT_FALSE(BackupOperatorPasswordIsDefault(&second));
    }

    // A workstation starts with its settings file and logs on as ADMIN.
    static int argc = 1;
    // QApplication keeps references to argc and argv for its whole life, and the object made here
    // is not deleted by this test, so they have to be static.
    static char arg0[] = "shell_db_tests";
    static char* argv[] = {arg0, nullptr};
    // Qt allows one application object per process; an earlier test in the same run may have made
    // it already.
    if (!qApp) new TApplicationEx(argc, argv);
    QTemporaryDir program;
    SetAppFileName(program.filePath(QStringLiteral("orvcash")));
    TAppIniFile workstation(ws1);
    SetAppIniFile(&workstation);
    // The program holds a bare pointer to the local settings object. This guard is declared after
    // that object and so runs first, clearing the pointer before it dangles.
    struct ResetIni {
        ~ResetIni() { SetAppIniFile(nullptr); }
    } resetIni;
    InstallProgramHooks();
    SetLoginDialogRunner({});
    {
        TOrvCashStartup s;
        s.ShowWindows = false;
        s.OpenCashOnStart = false;
        // No server or database is given here, so both have to come from the settings file. ADMIN
        // is the program's user; the Firebird login is a different one, as the check of UserName
        // below shows.
        ASSERT_TRUE(s.Start({QStringLiteral("orvcash"), QStringLiteral("-INI=") + ws1, QStringLiteral("-U=ADMIN"),
                             QStringLiteral("-P=") + adminPassword}));
        ASSERT_NE(s.MainWindow(), nullptr);
        TFbDatabase* db = DM()->UIBDB();
        EXPECT_EQ(db->UserName.toUpper(), login);
        // The role carries the rights, so a session attached without it could not even read
        // DB_USERS. The program must therefore have taken it from the settings.
        EXPECT_EQ(LkStr(LkValue(db, nullptr, QStringLiteral("select trim(current_role) from rdb$database"))), role);
        const int64_t storage = workstation.CurrentStorage();
        ASSERT_GT(storage, 0);

        // What the shop types into its directories: a supplier and a goods item.
        const QString barcode = QStringLiteral("460000000001") + QString::number(Ean13CheckDigit("460000000001"));
        LkExec(db, nullptr, QStringLiteral("insert into orgs (code, name, inn, is_in_orgs) values ('SUP', 'ООО «Поставщик»', "
                                           "'7701234567', 1)"));
        // The barcode's last digit is computed: in 460000000001 the odd places add up to 4 and the
        // even ones to 7, 4 + 3 * 7 = 25, and 5 more make 30, giving 4600000000015. The insert
        // runs under the workstation's role, so it also tries the right to write.
        LkExec(db, nullptr, QStringLiteral("insert into goods (code, name, name_norm, barcode, nds, units) values ('0001', "
                                           "'Бинт стерильный 7х14', 'БИНТ СТЕРИЛЬНЫЙ 7Х14', :b, 20, 'шт.')"),
               {{QStringLiteral("b"), barcode}});
        const int64_t goods = LkInt64(LkValue(db, nullptr, QStringLiteral("select id from goods where code = '0001'")));
        const int64_t supplier = LkInt64(LkValue(db, nullptr, QStringLiteral("select id from orgs where code = 'SUP'")));
        const int64_t reasonIn = LkInt64(LkValue(db, nullptr, QStringLiteral("select id from doc_reasons where code = 'IN'")));

        // The incoming invoice.
        TInInvoiceDoc doc(db, DM()->FIni());
        doc.SetUser(ProgramInInvoiceUser());
        doc.Header.IDStorage = storage;
        doc.Header.IDOrgs = supplier;
        doc.Header.IDDocReasons = reasonIn;
        doc.Header.DateShipping = Date();
        ASSERT_TRUE(doc.OpenInvoice(0, -1)) << doc.MSGResult().toStdString();
        // The header is filled again after opening, so what is saved does not depend on what
        // OpenInvoice leaves in it.
        doc.Header.IDStorage = storage;
        doc.Header.IDOrgs = supplier;
        doc.Header.IDDocReasons = reasonIn;
        doc.Header.NumberDocOrgs = QStringLiteral("П-1");
        doc.Header.DateShipping = Date();
        doc.AppendRow();
        doc.SetGoods(goods);
        // The quantity is a fraction kept in two fields, here 10 over 1, which the balance check
        // after saving reads back as 10.
        doc.TaThis.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(10);
        doc.TaThis.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetAsInteger(1);
        doc.TaThis.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromDouble(40));
        doc.TaThis.FieldByName(QStringLiteral("PRICE_OUT"))->SetAsCurrency(Currency::FromDouble(55));
        doc.TaThis.FieldByName(QStringLiteral("NDS"))->SetAsInteger(20);
        doc.TaThis.FieldByName(QStringLiteral("NDS_OUT"))->SetAsInteger(20);
        doc.PostRow();
        ASSERT_TRUE(doc.SaveInvoice()) << doc.MSGResult().toStdString();
        EXPECT_EQ(GetBalances1(db, goods, storage), TRational(10));

        // The till sells two by the barcode.
        TillDialogs dialogs;
        TMyDBIniFile shared(db);
        // Builds a till as a workstation would, from the settings shared in the database and those
        // of its own file. It captures locals by reference, so the tills must not outlive this
        // block.
        const auto newTill = [&](const QString& Folder) {
            auto till = std::make_unique<TCashModel>(db, &shared, &workstation, &dialogs);
            // Each till gets a session folder and a log of its own, so the second one does not
            // pick up the files of the first.
            till->SessionFolder = program.filePath(Folder);
            till->UserLogFileName = program.filePath(Folder + QStringLiteral("log"));
            till->CashAutonomous = true;  // no register on the test machine
            till->NewBatchChoice = [db]() -> std::unique_ptr<ICashBatchChoice> { return std::make_unique<TCashQueryChoice>(db); };
            // The storage is read before the receipt is opened; the first till checks that it is
            // the one named in the workstation's file.
            till->ReadStorage();
            till->OpenNaklad();
            return till;
        };
        TCashPrintEnv env;
        env.User = {QStringLiteral("ADMIN"), CurrentUser().GetID()};
        env.Log = [](const QString&) {};
        {
            auto till = newTill(QStringLiteral("cashtmp"));
            EXPECT_EQ(till->CurrStorage, storage);
            till->SetBarCode(barcode);
            // One row means that the barcode led to the goods and to the batch just received. The
            // collected alerts tell why when it did not.
            ASSERT_EQ(till->TaThis.RecordCount(), 1) << dialogs.Alerts.join(u'\n').toStdString();
            till->SetQuantity(TRational(2));
            const TCashCloseResult r = CloseCashReceipt(*till, env);
            ASSERT_TRUE(r.Saved) << r.Error.toStdString() << dialogs.Alerts.join(u'\n').toStdString();
        }
        // 10 received less 2 sold leaves 8, the whole amount that both tills ask for below.
        EXPECT_EQ(GetBalances1(db, goods, storage), TRational(8));
        EXPECT_EQ(LkInt64(LkValue(db, nullptr, QStringLiteral("select count(*) from out_invoices where doc_status = 1"))), 1);

        // Two tills close the last 8 units at once: the other till has taken
        // the batch and saves while this one's closing waits for it. The new
        // shop forbids negative stock, so this one is refused, not saved
        // below nothing.
        EXPECT_TRUE(shared.CannotMinusOstat());
        auto till = newTill(QStringLiteral("cashtmp2"));
        till->SetBarCode(barcode);
        ASSERT_EQ(till->TaThis.RecordCount(), 1) << dialogs.Alerts.join(u'\n').toStdString();
        // The receipt is filled while all 8 units are still free, so the refusal has to come at
        // closing and not when the quantity is typed.
        till->SetQuantity(TRational(8));
        const int64_t batch = LkInt64(LkValue(db, nullptr, QStringLiteral("select id from in_invoices_rows where id_goods = :g"),
                                              {{QStringLiteral("g"), Variant(goods)}}));
        TClientDataSet rows;
        // The other thread saves from a copy of the rows, so it does not share a dataset with the
        // till that is closing here.
        rows.SetData(till->TaThis.Data());
        std::vector<TCashSaveGroup> groups(1);
        groups[0].Rows = &rows;
        groups[0].Args.Storage = storage;
        groups[0].Args.DocReason = LkInt64(LkValue(db, nullptr, QStringLiteral("select id from doc_reasons where code = 'CASH'")));
        // Both threads must arrive before either goes on, so this till starts closing after the
        // other's Begin has returned with the batch.
        std::latch taken(2);
        // The async policy is essential: a deferred task would not run until get(), and this
        // thread would wait at the latch for ever. The captured rows and groups are declared
        // earlier, and the future's destructor waits for the thread, so they outlive its use of
        // them.
        auto other = std::async(std::launch::async, [&] {
            TCashReceiptSave save(db);
            save.Begin({{batch, TRational(8, 1)}}, TMyDBIniFile(db).CannotMinusOstat(), 10);
            taken.arrive_and_wait();
            return save.Commit(groups);
        });
        taken.arrive_and_wait();
        const TCashCloseResult second = CloseCashReceipt(*till, env, 10);
        // Waits for the other thread and rethrows what it threw; the balance is final only after
        // this.
        ASSERT_NO_THROW(other.get());
        EXPECT_FALSE(second.Saved);
        EXPECT_TRUE(second.Error.startsWith(QStringLiteral("Запрещены отрицательные остатки!"))) << second.Error.toStdString();
        // The other till took all 8, leaving 0, and its receipt is the second one saved. Had both
        // been saved, the balance would be -8 and the count 3.
        EXPECT_EQ(GetBalances1(db, goods, storage), TRational(0));
        EXPECT_EQ(LkInt64(LkValue(db, nullptr, QStringLiteral("select count(*) from out_invoices where doc_status = 1"))), 2);
        // The till works with the program's database connection, so it goes before the program is
        // shut down.
        till.reset();

        // Closing the main window must not stop to ask for confirmation, as nobody is there to
        // answer.
        s.MainWindow()->ConfirmExit = false;
        s.MainWindow()->close();
        s.Finish();
    }
}
