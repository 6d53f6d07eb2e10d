#pragma once
// A database with two main organisations of ours and the MDLP stub on
// 127.0.0.1 serving their document journal; the client signs in with a
// GOST certificate made for the suite. Requests pass through a transport
// that records them and can ask the wait to stop after a number of them.
#include "core/Json.h"
#include "core/Wait.h"
#include "core/tests/http_servers.h"
#include "db/testing/DbTestFixture.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/tests/cert_fixture.h"
#include "settings/SettingsCatalog.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mdlpdb {

struct RecordingTransport : IMdlpTransport {
    std::unique_ptr<IMdlpTransport> Real = CreateHttpMdlpTransport();
    QList<TMdlpHttpRequest> Requests;
    // After this many requests whose address holds StopOn, the wait is stopped.
    TWaitHandle* Wait = nullptr;
    QString StopOn;
    int StopAfter = -1;
    TMdlpHttpResponse Send(const TMdlpHttpRequest& R, const std::function<bool()>& Stop) override
    {
        Requests << R;
        TMdlpHttpResponse out = Real->Send(R, Stop);
        if (Wait && StopAfter >= 0 && Count(StopOn) >= StopAfter) Wait->SetStopped(true);
        return out;
    }
    int Count(const QString& UrlPart) const
    {
        int n = 0;
        for (const auto& r : Requests) n += r.Url.contains(UrlPart);
        return n;
    }
    // The token each list request carried, in order.
    QStringList ListTokens() const
    {
        QStringList out;
        for (const auto& r : Requests)
            if (r.Url.contains("documents/income") || r.Url.contains("documents/outcome"))
                for (const auto& h : r.Headers)
                    if (h.first == "Authorization") out << h.second;
        return out;
    }
};

class MdlpDbTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        // The commands' windows and alerts need the widgets' application.
        static int argc = 1;
        static char arg0[] = "mdlp_db_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        DbTest::SetUpTestSuite();
        ASSERT_TRUE(GostEngineAvailable());
        store = new QTemporaryDir;
        SetUserCertificateStore(store->filePath("MY"));
        cert = certfx::Make(store->filePath("MY"), "pharmacy", true);
        QFile f(QString(ORV_SOURCE_DIR) + "/mdlp/tests/data/mdlp_stub.py");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        server = new testsrv::ChildServer;
        ASSERT_TRUE(server->Start(QString::fromUtf8(f.readAll()), {cert.CertPem}));
        // Two main organisations (storages heading others) and their branches;
        // the mark tables stand alone here, without invoices.
        Exec("insert into orgs (id, name, is_storage, mdlp_sys_id) values (100000000001, 'Аптека 1', 1, 'sys-a')");
        Exec("insert into orgs (id, name, is_storage, mdlp_sys_id) values (100000000002, 'Аптека 2', 1, 'sys-b')");
        Exec("insert into orgs (id, name, is_storage, id_parent_org) values (11, 'Зал 1', 1, 100000000001)");
        Exec("insert into orgs (id, name, is_storage, id_parent_org) values (12, 'Зал 2', 1, 100000000002)");
        for (const char* t : {"IN_INVOICES_MARKS", "OUT_INVOICES_MARKS"}) {
            TFbTransaction tr(nullptr, DB());
            TFbQuery q(nullptr, &tr);
            q.StartTransaction = true;
            q.SetSQL("select trim(rdb$constraint_name) from rdb$relation_constraints where rdb$relation_name = '" +
                     QString(t) + "' and rdb$constraint_type = 'FOREIGN KEY'");
            q.ExecQuery();
            QStringList names;
            while (!q.Eof()) {
                names << q.FieldValue(0).ToString();
                q.Next();
            }
            q.Close();
            tr.Commit();
            for (const QString& n : names) Exec("alter table " + QString(t) + " drop constraint " + n);
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        SetUserCertificateStore(QString());
        delete store;
        DbTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        TMdlpConfig c;
        c.ProductionAddress = Base() + "/api/v1/";
        c.Timeout = 10;
        c.MinimumTimeout = 2;
        c.RetryPauseMs = 50;
        TMdlpOrgReader orgs = [](int64_t id) -> std::optional<TMdlpOrg> {
            TMdlpOrg o;
            o.ID = id;
            o.SysID = "sys-" + QString::number(id);
            o.ClientID = "client-1";
            o.ClientSecret = EncipherStoredSecret("s3cret\"x");
            o.ThumbPrint = cert.ThumbPrint;
            return o;
        };
        auto t = std::make_unique<RecordingTransport>();
        transport = t.get();
        client = std::make_unique<MdlpClient>(c, std::move(t), std::make_unique<TCertificateSigner>(), orgs);
        Control("journal", "");  // the default journal
    }
    void TearDown() override { EXPECT_EQ(Control("errors"), "[]"); }

    static QString Base() { return "http://127.0.0.1:" + QString::number(server->port); }
    static QString Control(const QString& What, const QByteArray& Post = QByteArray())
    {
        auto t = CreateHttpMdlpTransport();
        TMdlpHttpRequest r;
        r.Method = What == "journal" || What == "registry" ? "POST" : "GET";
        r.Url = Base() + "/control/" + What;
        r.Body = Post;
        r.TimeoutMs = kTestEventWaitMs;
        return QString::fromUtf8(t->Send(r, {}).Body);
    }

    // The list bodies the stub received since the last call.
    QList<TJson> Bodies()
    {
        const TJson all = JsonParse(Control("bodies").toUtf8());
        QList<TJson> out;
        for (size_t i = seen; i < all.size(); ++i) out << JsonParse(all[i].get<std::string>());
        seen = all.size();
        return out;
    }
    size_t seen = 0;

    static inline QTemporaryDir* store = nullptr;
    static inline certfx::TTestCert cert;
    static inline testsrv::ChildServer* server = nullptr;
    RecordingTransport* transport = nullptr;
    std::unique_ptr<MdlpClient> client;
};

}  // namespace mdlpdb
