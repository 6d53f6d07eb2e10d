#pragma once
// The suite database of the cash tests: the demo shop, an offscreen
// application, the idle attachments of the batch-choice query closed at the end.
#include <QCoreApplication>
#include <QEvent>
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "goods/CardsQuery.h"
#include "db/DBThread.h"

#include "cash/CashModel.h"
#include "core/DateTime.h"
#include "core/Rational.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "core/tests/TestEvents.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <array>
#include <map>
#include <memory>
#include <vector>

// Batches whose stored balance is not what their documents moved: the
// incoming quantity of a ready document less every ready outgoing row of
// the batch ("batch: balance X, moved Y" lines); entries still queued are
// listed too ("queued: N").
inline QStringList BatchesOffTheirMovements(TFbDatabase* DB)
{
    const auto q = [](const TLkRow& r, const char* Num, const char* Den) {
        const int64_t d = LkInt64(r[QLatin1String(Den)]);
        return TRational(LkInt64(r[QLatin1String(Num)]), int32_t(d > 0 ? d : 1));
    };
    std::map<int64_t, TRational> moved, stored;
    for (const TLkRow& r : LkRows(DB, nullptr,
                                  QStringLiteral("select r.id, r.quantity, r.quantity_dnmr from in_invoices_rows r "
                                                 "join in_invoices h on h.id = r.id_in_invoices "
                                                 "where h.doc_status = 1 and h.date_shipping is not null")))
        moved[LkInt64(r[QStringLiteral("id")])] += q(r, "quantity", "quantity_dnmr");
    for (const TLkRow& r : LkRows(DB, nullptr,
                                  QStringLiteral("select o.id_in_invoices_rows, o.quantity, o.quantity_dnmr from out_invoices_rows o "
                                                 "join out_invoices h on h.id = o.id_out_invoices "
                                                 "where h.doc_status = 1 and h.date_shipping is not null and o.id_in_invoices_rows is not null")))
        moved[LkInt64(r[QStringLiteral("id_in_invoices_rows")])] -= q(r, "quantity", "quantity_dnmr");
    for (const TLkRow& r : LkRows(DB, nullptr, QStringLiteral("select id_in_invoices_rows, balance, balance_dnmr from in_invoices_rows_reg")))
        stored[LkInt64(r[QStringLiteral("id_in_invoices_rows")])] = q(r, "balance", "balance_dnmr");
    QStringList off;
    for (const auto& [batch, m] : moved) {
        const TRational s = stored.count(batch) ? stored[batch] : TRational(0);
        if (!(s == m))
            off << QStringLiteral("%1: balance %2, moved %3").arg(batch).arg(s.ToString(), m.ToString());
    }
    for (const auto& [batch, s] : stored)
        if (!moved.count(batch) && !(s == TRational(0)))
            off << QStringLiteral("%1: balance %2, moved 0").arg(batch).arg(s.ToString());
    if (const int64_t n = LkInt64(LkValue(DB, nullptr, QStringLiteral("select count(*) from goods_reg_curr"))); n != 0)
        off << QStringLiteral("queued: %1").arg(n);
    return off;
}

// The same count of batches off their movements as isql-fb finds it on the
// closed database file (-1 when isql-fb is missing or fails).
inline int IsqlBatchesOffTheirMovements(const QString& Path, QString* Output = nullptr)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty())
        return -1;
    QTemporaryDir dir;
    QFile sql(dir.filePath(QStringLiteral("q.sql")));
    if (!sql.open(QIODevice::WriteOnly))
        return -1;
    sql.write("set list on;\n"
              "select count(*) as off_ from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices "
              "where h.doc_status = 1 and h.date_shipping is not null and abs("
              "coalesce((select g.balance * 1.0 / coalesce(nullif(g.balance_dnmr, 0), 1) from in_invoices_rows_reg g "
              "where g.id_in_invoices_rows = r.id), 0) - r.quantity * 1.0 / coalesce(nullif(r.quantity_dnmr, 0), 1) + "
              "coalesce((select sum(o.quantity * 1.0 / coalesce(nullif(o.quantity_dnmr, 0), 1)) from out_invoices_rows o "
              "join out_invoices oh on oh.id = o.id_out_invoices where o.id_in_invoices_rows = r.id and oh.doc_status = 1 "
              "and oh.date_shipping is not null), 0)) > 0.000001;\n"
              "select count(*) as queued_ from goods_reg_curr;\n");
    sql.close();
    TTestProcess p;
    p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-user"), TestServer::User(),
                   QStringLiteral("-i"), sql.fileName(), Path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return -1;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (Output)
        *Output = out;
    const auto value = [&out](const char* Col) {
        const auto m = QRegularExpression(QStringLiteral("(?m)^%1\\s+(\\d+)").arg(QLatin1String(Col))).match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const int off = value("OFF_"), queued = value("QUEUED_");
    return off < 0 || queued < 0 ? -1 : off + queued;
}

// gfix -v -full on the closed database file: its report (empty when the
// database is sound); "failed" when it could not run.
inline QString GfixValidate(const QString& Path)
{
    const QString gfix = QStandardPaths::findExecutable(QStringLiteral("gfix"));
    if (gfix.isEmpty())
        return QString();
    TTestProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(gfix, {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-user"), TestServer::User(), Path});
    if (!p.waitForFinished(300000))
        return QStringLiteral("failed");
    const QString out = QString::fromUtf8(p.readAll()).trimmed();
    return p.exitCode() == 0 ? out : QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(out);
}

// The offscreen application of the window tests (made once).
inline void StartOffscreenApplication()
{
    static int argc = 1;
    static char name[] = "cash_db_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp)
        new QApplication(argc, argv);
}

class CashShopTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        StartOffscreenApplication();
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    static void TearDownTestSuite()
    {
        CloseIdleAttachments();
        DbTest::TearDownTestSuite();
    }
};

// A receipt model of the test workstation with every right, its files in
// Dir, at noon of 14 December 2026, an empty receipt open.
inline std::unique_ptr<TCashModel> NewTestCashModel(TFbDatabase* DB, TMyDBIniFile* Ini, TAppIniFile* Local, ICashDialogs* Dialogs,
                                                    const QTemporaryDir& Dir)
{
    auto model = std::make_unique<TCashModel>(DB, Ini, Local, Dialogs);
    model->SessionFolder = Dir.filePath("cashtmp");
    model->UserLogFileName = Dir.filePath("cashuserlog");
    model->HasRight = [](const QString&) { return true; };
    model->Clock = [] { return EncodeDate(2026, 12, 14) + EncodeTime(12, 0, 0, 0); };
    model->ReadStorage();
    model->OpenNaklad();
    return model;
}

// The shared settings (table INI) as a test found them, put back after it.
class TSavedSharedSettings {
public:
    void Save(TFbDatabase* DB)
    {
        m_rows.clear();
        for (const TLkRow& r : LkRows(DB, nullptr, QStringLiteral("select fsection, ident, fvalue from ini")))
            m_rows.push_back({r[QStringLiteral("fsection")], r[QStringLiteral("ident")], r[QStringLiteral("fvalue")]});
    }
    void Restore(TFbDatabase* DB)
    {
        LkExec(DB, nullptr, QStringLiteral("delete from ini"));
        for (const auto& s : m_rows)
            LkExec(DB, nullptr, QStringLiteral("insert into ini (fsection, ident, fvalue) values (:s, :i, :v)"),
                   {{QStringLiteral("s"), s[0]}, {QStringLiteral("i"), s[1]}, {QStringLiteral("v"), s[2]}});
    }

private:
    std::vector<std::array<Variant, 3>> m_rows;
};

// Window tests of the till: alerts caught ("header | message"), the shared
// settings and a workstation selling from the sales floor ST1.
class CashWindowTest : public CashShopTest {
protected:
    void SetUp() override
    {
        alerts.clear();
        SetHintHandler([this](const QString& msg, const QString& header, int, const QString&, TMsgDlgType) -> QObject* {
            alerts << header + QStringLiteral(" | ") + msg;
            return nullptr;
        });
        ini = std::make_unique<TMyDBIniFile>(DB());
        local = std::make_unique<TAppIniFile>(dir.filePath("orvcash.ini"));
        local->SetCurrentStorage(LkInt64(LkValue(DB(), nullptr, "select id from orgs where code = 'ST1'")));
        local->SetCheckRosnUserLog(false);
    }
    void TearDown() override
    {
        // Windows closed by the test go now, while the settings they read still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetHintHandler({});
    }
    // A picture of the window into ORV_SHOT_DIR when that is set.
    static void Shot(QWidget* w, const char* name)
    {
        const QString d = qEnvironmentVariable("ORV_SHOT_DIR");
        if (d.isEmpty())
            return;
        QDir().mkpath(d);
        w->grab().save(QDir(d).filePath(QLatin1String(name)));
    }
    bool saw(const QString& part) const
    {
        for (const QString& a : alerts)
            if (a.contains(part))
                return true;
        return false;
    }
    QStringList alerts;
    QTemporaryDir dir;
    std::unique_ptr<TMyDBIniFile> ini;
    std::unique_ptr<TAppIniFile> local;
};

// Window tests whose client fields name their client through the data module.
class CashDMWindowTest : public CashWindowTest {
public:
    static void SetUpTestSuite()
    {
        CashShopTest::SetUpTestSuite();
        s_dm = new TDM(ApplicationRoot());
        Database()->Configure(s_dm->FibDB());
        Database()->Configure(s_dm->UIBDB());
        s_dm->Connect(false);
        SetDM(s_dm);
    }
    static void TearDownTestSuite()
    {
        SetDM(nullptr);
        delete s_dm;
        s_dm = nullptr;
        CashShopTest::TearDownTestSuite();
    }
    static inline TDM* s_dm = nullptr;
};
