// orv_demo: makes a new shop database with the whole schema and demo data.
//
//   orv_demo --create <path> [--scale [factor]] [--jobs N] [--user NAME] [--password PW]
//            [--workstation <ini>]
//
// <path> is a local file (embedded engine) or host:path / host/port:path of a
// server. --scale adds benchmark volume (100,000 goods, 1,000,000 batches,
// 10,000,000 movement rows; a factor below 1 makes a proportionally smaller set),
// loaded as up to N streams at once (default 4: goods, incoming invoices, sales
// and batch registers, each on an attachment of its own; 1 loads them one after
// the other). The file is written without forced writes and with a 1 GB page
// cache; forced writes are turned on and the cache reset at the end.
// --workstation writes a workstation settings file (the program's INI=) whose
// current storage is the demo shop's sales floor and which connects again by
// itself every minute after a lost connection, unless that file exists.
#include "db/FbClient.h"
#include "db/SchemaScripts.h"
#include "db/demo/DemoCheck.h"
#include "db/demo/DemoData.h"
#include "db/demo/DemoRegistryPrices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

static int Usage() {
    std::fprintf(stderr,
                 "usage: orv_demo --create <database> [--scale [factor]] [--jobs N] [--user NAME] [--password PW]"
                 " [--workstation <ini>]\n");
    return 2;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString path, workstation, user = QStringLiteral("SYSDBA"), password = qEnvironmentVariable("ISC_PASSWORD");
    bool scale = false;
    double factor = 1.0;
    int jobs = 4;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--create") && i + 1 < args.size()) path = args.at(++i);
        else if (a == QLatin1String("--user") && i + 1 < args.size()) user = args.at(++i);
        else if (a == QLatin1String("--workstation") && i + 1 < args.size()) workstation = args.at(++i);
        else if (a == QLatin1String("--password") && i + 1 < args.size()) password = args.at(++i);
        else if (a == QLatin1String("--jobs") && i + 1 < args.size()) {
            bool ok = false;
            jobs = args.at(++i).toInt(&ok);
            if (!ok || jobs < 1 || jobs > 64) return Usage();
        }
        else if (a == QLatin1String("--scale")) {
            scale = true;
            bool ok = false;
            if (i + 1 < args.size()) {
                const double f = args.at(i + 1).toDouble(&ok);
                if (ok && f > 0) { factor = f; ++i; }
            }
        } else return Usage();
    }
    if (path.isEmpty()) return Usage();
    // Rebuilding the indexes of the scale load sorts more keys than the
    // engine keeps in memory: its sort files go to a memory file system when
    // the machine has one and no other place is set.
    if (scale && !qEnvironmentVariableIsSet("FIREBIRD_TMP") && QFileInfo(QStringLiteral("/dev/shm")).isDir() &&
        QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("FIREBIRD_TMP", "/dev/shm");
    try {
        TFbDatabase db;
        db.DatabaseName = path;
        db.UserName = user;
        db.Password = password;
        db.ForcedWrites = false;
        // host:path or host/port:path names a server's file; a bare path the embedded engine's.
        TFbServices svc;
        svc.UserName = user;
        svc.Password = password;
        QString file = path;
        const int colon = path.indexOf(u':');
        if (colon > 1) {
            svc.Host = path.left(colon);
            file = path.mid(colon + 1);
        }
        std::printf("Создание базы %s\n", qPrintable(path));
        CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
        TDemoCounts c = FillWholeDemo(&db);
        std::printf("Демо-магазин: товаров %d, партий %d, приходных %d, расходных %d\n", c.Goods, c.Batches,
                    c.InInvoices, c.OutInvoices);
        if (scale) {
            // A page cache of 1 GB for the load (the database's default again at
            // the end), one page short of the size from which the engine
            // bypasses the system's file cache: a commit then writes its pages
            // into memory, not through to the disk.
            db.Close();
            svc.SetPageBuffers(file, 65535);
            db.Open();
            QElapsedTimer t;
            t.start();
            c = FillScaleData(
                &db, factor, [](const char* s) { std::printf("  %s", s); std::fflush(stdout); }, TScaleLoad::Bulk, jobs);
            std::printf("Объём: товаров %d, партий %d, приходных %d, чеков %d, строк движения %d за %.1f с\n", c.Goods,
                        c.Batches, c.InInvoices, c.OutInvoices, c.OutRows, t.elapsed() / 1000.0);
        }
        // What the database holds, counted again, and its balances checked.
        if (scale) {
            c = CountDemo(&db);
            std::printf("В базе: товаров %d, партий %d, приходных %d, расходных %d\n", c.Goods, c.Batches, c.InInvoices,
                        c.OutInvoices);
        }
        const QStringList wrong = DemoBalanceMismatches(&db);
        for (const QString& w : wrong) std::printf("  %s\n", qPrintable(w));
        if (wrong.isEmpty()) std::printf("Проверка остатков: расхождений нет\n");
        else std::printf("Проверка остатков: расхождений %lld\n", static_cast<long long>(wrong.size()));
        // The demo workstation: the till sells from the shop's sales floor.
        if (!workstation.isEmpty()) {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select id from orgs where code = 'ST1'"));
            q.ExecQuery();
            const qlonglong storage = q.Eof() ? 0 : q.FieldValue(0).ToInt64();
            q.Close();
            tr.Commit();
            QFile ini(workstation);
            if (!ini.exists() && ini.open(QIODevice::WriteOnly | QIODevice::Text)) {
                // The till prints on the virtual register and takes cards on the virtual
                // terminal of the file catalogue, connected.
                ini.write(QStringLiteral("[common]\nCurrentStorage=%1\ncashscriptname=scripts\\virtual_register.pas\n"
                                         "exportpreqpath=%2\n"
                                         "[Retail]\nCreditCardScript=scripts\\virtual_card_terminal.pas\n[TCashForm]\nCheckNotKassa=0\n"
                                         // a lost connection is made again every minute
                                         "[db]\nReconnectInterval=1\n"
                                         // the HTTP client asks this workstation's own server when it runs
                                         "[httpclient]\nhost=127.0.0.1\nPort=8085\nTimeout=10\n")
                              .arg(storage)
                              .arg(QFileInfo(workstation).absolutePath() + QStringLiteral("/export_preq/"))
                              .toUtf8());
                std::printf("Настройки рабочего места: %s\n", qPrintable(workstation));
            }
        }
        db.Close();
        if (scale) svc.SetPageBuffers(file, 0);
        svc.SetForcedWrites(file, true);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
