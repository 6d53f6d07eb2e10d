/*
 * Once per suite the fixture fills a demo shop, connects a data module to the same database and
 * registers the incoming invoices; the tests then work through documents made by NewDoc. Value and
 * Id read over DB(), while documents use the data module's attachment by default, so a check sees
 * only what a document has committed. The data module, settings file and folder are shared by the
 * suite, whereas the prompt and the rights belong to one test object.
 */
#pragma once
// The demo shop with a data module for the incoming invoice tests: scripted
// answers to questions, alerts collected, a user with every right.
#include "core/ErrorHandler.h"
#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/InInvoiceModule.h"
#include "datamodule/OrgLookups.h"
#include "docs_in/ImportInvoice.h"
#include "docs_in/tests/ImportTestUtil.h"
#include "settings/AppIniFile.h"
#include "core/tests/TestEvents.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>

// A field of the invoice's header.
inline TField* DocField(TInInvoiceDoc& d, const char* n) { return d.TaThis.FieldByName(QString::fromLatin1(n)); }

// Answers are used up from the front, one per question. With yes and no queued, three questions
// get yes, no, no.
class TScriptedPrompt : public IInInvoicePrompt {
public:
    std::deque<bool> Answers;  // empty: "no"
    // A question is recorded even when no answer is left for it. Texts from a helper such as
    // CopyInvoice land in the same lists as the test's own.
    QStringList Questions, Alerts;
    bool Confirm(const QString& Text) override
    {
        Questions << Text;
        if (Answers.empty()) return false;
        const bool a = Answers.front();
        Answers.pop_front();
        return a;
    }
    void Alert(const QString& Msg, const QString& Header, TMsgDlgType) override { Alerts << Header + QStringLiteral(": ") + Msg; }
};

class InInvoiceDemoTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        // These are static because QCoreApplication keeps referring to argc and argv for as long
        // as it lives, which is beyond this call.
        static int argc = 1;
        static char arg0[] = "docs_in_db_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        s_dir = new QTemporaryDir;
        // The settings file is installed before the data module is created, and both of the
        // module's databases are configured before Connect.
        s_ini = new TAppIniFile(s_dir->filePath(QStringLiteral("local.ini")));
        SetAppIniFile(s_ini);
        s_dm = new TDM(ApplicationRoot());  // found by the reference-book editors
        Database()->Configure(s_dm->FibDB());
        Database()->Configure(s_dm->UIBDB());
        s_dm->Connect(false);
        SetDM(s_dm);
        RegisterInInvoices();
    }
    static void TearDownTestSuite()
    {
        // The global pointers are cleared before their objects are deleted. The data module goes
        // before the base class tears down the database it is attached to, and the folder goes
        // after the settings object whose file it holds.
        SetDM(nullptr);
        delete s_dm;
        SetAppIniFile(nullptr);
        delete s_ini;
        delete s_dir;
        DbTest::TearDownTestSuite();
    }

protected:
    static TDM* dm() { return s_dm; }
    // Returns the first column of the first row, or Null when there is no row. An empty p means
    // that no parameter is bound.
    static Variant Value(const QString& sql, const Variant& p = Variant())
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(sql);
        if (!p.IsEmpty()) q.SetParam(0, p);
        q.ExecQuery();
        Variant v = q.Open() && !q.Eof() ? q.FieldValue(0) : Variant::Null();
        q.Close();
        tr.Commit();
        return v;
    }
    // A new entry of the register of imported invoices from the demo
    // supplier's packet (supplier "SUP3"), its document number made unique.
    static int64_t NewImportEntry(const QString& Number)
    {
        const int64_t org = Id(QStringLiteral("select id from orgs where code = 'SUP3'"));
        // The supplier's import option is switched on just for this one import and emptied again
        // right after it.
        TOrgLookups(DB()).SetOrgAdvVal(org, QStringLiteral("ImportInvoicesOrvantaOrvanta"), Variant(1));
        const int64_t id = ImportInvoice(DB(), org, Fixture("packet_demo.zip"));
        TOrgLookups(DB()).SetOrgAdvVal(org, QStringLiteral("ImportInvoicesOrvantaOrvanta"), Variant());
        Exec(QStringLiteral("update import_invoices set number_doc = '") + Number + QStringLiteral("' where id = ") +
             QString::number(id));
        return id;
    }
    static int64_t Id(const QString& sql, const Variant& p = Variant())
    {
        const Variant v = Value(sql, p);
        // No row and a null value both give 0, so a wrong code shows up as id 0, not as an error.
        return v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
    static int64_t Storage() { return Id(QStringLiteral("select id from orgs where code = 'ST1'")); }
    static int64_t Goods(const char* code) { return Id(QStringLiteral("select id from goods where code = ?"), QString::fromLatin1(code)); }
    static TRational Balance(int64_t goods)
    {
        return GetBalances1(DB(), goods, Storage());
    }
    // A document with a scripted prompt and a user holding every right; on
    // the data module's attachment, or on DB (another workstation's).
    std::unique_ptr<TInInvoiceDoc> NewDoc(TFbDatabase* DB = nullptr)
    {
        // The parameter hides the fixture's own DB() in this method.
        auto d = std::make_unique<TInInvoiceDoc>(DB ? DB : s_dm->UIBDB(), s_dm->FIni());
        d->SetPrompt(&prompt);
        TInInvoiceUser u;
        // The rights are looked up at each call, so a test can change denied or admin after the
        // document is made. The document must not outlive the test object, whose members these
        // functions and the prompt pointer use.
        u.GetAccess = [this](const QString& k) { return !denied.contains(k); };
        u.IsAdmin = [this] { return admin; };
        u.ID = [] { return int64_t(1); };
        d->SetUser(u);
        return d;
    }
    // A copy of a demo invoice saved anew, so that each test divides its own.
    int64_t CopyInvoice(int number)
    {
        auto src = NewDoc();
        EXPECT_TRUE(src->OpenInvoice(0, Id(QStringLiteral("select min(id) from in_invoices where number_doc = ?"), number)));
        auto d = NewDoc();
        d->Header.IDStorage = src->Header.IDStorage;
        d->Header.IDOrgs = src->Header.IDOrgs;
        d->Header.IDDocReasons = src->Header.IDDocReasons;
        d->Header.DateShipping = src->Header.DateShipping;
        EXPECT_TRUE(d->OpenInvoice(0, -1));
        // Supplier, reason and shipping date are set again after opening, so the copy has the
        // source's values whatever opening did to them.
        d->Header.IDOrgs = src->Header.IDOrgs;
        d->Header.IDDocReasons = src->Header.IDDocReasons;
        d->Header.DateShipping = src->Header.DateShipping;
        for (src->TaThis.First(); !src->TaThis.Eof(); src->TaThis.Next()) {
            d->AppendRow();
            d->SetGoods(src->TaThis.FieldByName(QString::fromLatin1("ID_GOODS"))->AsLargeInt());
            // Only these eight fields are copied, after SetGoods, so that they replace whatever it
            // filled in. Marks are not carried over.
            for (const char* n : {"QUANTITY", "QUANTITY_DNMR", "PRICE", "PRICE_OUT", "NDS", "NDS_OUT", "SERIA", "SHELF_LIFE"})
                d->TaThis.FieldByName(QString::fromLatin1(n))->SetValue(src->TaThis.FieldByName(QString::fromLatin1(n))->Value());
            d->PostRow();
        }
        // This replaces any answers the test had queued. Those the save does not use stay queued,
        // so a test should assign its own answers after this call.
        prompt.Answers.assign(20, true);
        EXPECT_TRUE(d->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
        return d->FActiveID;
    }
    // Runs isql-fb over the database (our attachments closed meanwhile); the output.
    static QString Isql(const QString& script)
    {
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        // An empty result here means that isql-fb could not be run, and callers have to allow for
        // it.
        if (isql.isEmpty() || TestServer::Enabled()) return QString();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("q.sql"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        // List mode prints each column on its own line as name and value, the form IsqlValue
        // reads.
        f.write("set list on;\n");
        f.write(script.toUtf8());
        f.close();
        s_dm->Disconnect();
        DB()->Close();
        TTestProcess p;
        p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), file,
                       Database()->Path()});
        p.waitForFinished(60000);
        // Both attachments are opened again whether or not the script succeeded or finished within
        // its 60 seconds, so the test can go on.
        DB()->Open();
        s_dm->Connect(false);
        return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    }

    // The value of a column in isql-fb's "set list on" output (empty when absent).
    static QString IsqlValue(const QString& Out, const char* Column)
    {
        // The name must start a line and be followed by white space, so QUANTITY does not match a
        // QUANTITY_DNMR line. The first match counts: "PRICE   15.00" gives "15.00".
        const auto m = QRegularExpression(QStringLiteral("(?m)^%1\\s+(.+)$").arg(QString::fromLatin1(Column))).match(Out);
        return m.hasMatch() ? m.captured(1).trimmed() : QString();
    }

    TScriptedPrompt prompt;
    QStringList denied;
    bool admin = true;
    static inline TDM* s_dm = nullptr;
    static inline TAppIniFile* s_ini = nullptr;
    static inline QTemporaryDir* s_dir = nullptr;
};
