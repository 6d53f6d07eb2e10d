// bench_defect_loader: loading a shortage list of 100,000 lines (5,000
// goods, 500 producers, 50 countries, each by code and name) into a new
// database twice, the second time the same list again, beside the raw
// insert of the same 100,000 lines through our Firebird layer (one prepared
// insert, one transaction) in the same run.
//
//   bench_defect_loader [--lines N]
//
// Goals: the first load (goods, producers and countries made on the way)
// within 3x the raw insert, the second (the user's lines replaced) within 2x.
#include "core/ClientDataSet.h"
#include "db/FbClient.h"
#include "db/SchemaScripts.h"
#include "inventory/DefectLoader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int lines = 100000;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--lines")));
    // The position must be above 0, as 0 is the program itself and -1 means the option is absent.
    // An option with no value after it leaves the default.
    if (at > 0 && at + 1 < args.size()) lines = args[at + 1].toInt();
    const int goods = 5000, producers = 500, countries = 50;
    try {
        // The directory is declared before the database, so it is destroyed after it, when the
        // file inside is no longer held by this object.
        QTemporaryDir dir;
        TFbDatabase db;
        db.DatabaseName = dir.filePath(QStringLiteral("defect.fdb"));
        db.ForcedWrites = false;
        CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
        db.ExecuteImmediate(QStringLiteral("execute block as begin rdb$set_context('USER_SESSION', 'ID_DB_USERS', 1); end"));

        TClientDataSet src;
        for (const char* f : {"CODE", "NAME", "PCODE", "PNAME", "CCODE", "CNAME"}) src.FieldDefs.Add(QString::fromLatin1(f), ftString, 100);
        for (const char* f : {"BALANCE", "DEMAND", "PRICE"}) src.FieldDefs.Add(QString::fromLatin1(f), ftFloat);
        src.CreateDataSet();
        for (int i = 0; i < lines; ++i) {
            const int g = i % goods, p = g % producers, c = p % countries;
            src.Append();
            src.Fields(0)->SetAsString(QStringLiteral("G%1").arg(g));
            src.Fields(1)->SetAsString(QStringLiteral("Товар %1").arg(g));
            src.Fields(2)->SetAsString(QStringLiteral("P%1").arg(p));
            src.Fields(3)->SetAsString(QStringLiteral("Производитель %1").arg(p));
            src.Fields(4)->SetAsString(QStringLiteral("C%1").arg(c));
            src.Fields(5)->SetAsString(QStringLiteral("Страна %1").arg(c));
            src.Fields(6)->SetAsFloat(i % 17);
            src.Fields(7)->SetAsFloat(i % 11);
            src.Fields(8)->SetAsFloat(10 + (i % 1000) / 7.0);
            src.Post();
        }

        TDefectLoader l(&db);
        l.ShowWait = false;
        // The loader finds its columns by these names, so they must match the field definitions of
        // the source above.
        l.Field_CODE_Goods = QStringLiteral("CODE");
        l.Field_Name_Goods = QStringLiteral("NAME");
        l.Field_Code_Producer = QStringLiteral("PCODE");
        l.Field_Name_producer = QStringLiteral("PNAME");
        l.field_code_country = QStringLiteral("CCODE");
        l.Field_name_country = QStringLiteral("CNAME");
        l.Field_Balance = QStringLiteral("BALANCE");
        l.Field_Demand = QStringLiteral("DEMAND");
        l.Field_avg_price = QStringLiteral("PRICE");
        QElapsedTimer t;
        // Timing starts after the database and the source are built, so neither counts towards the
        // first load.
        t.start();
        l.LoadFromDataset(&src);
        const double first = double(t.nsecsElapsed()) / 1e6;
        // The counter is copied before the second load uses the same loader object, so the printed
        // figure belongs to the first.
        const int inserted1 = l.FRecordsInserted;
        t.restart();
        l.LoadFromDataset(&src);
        const double second = double(t.nsecsElapsed()) / 1e6;

        // The raw insert of the same lines, goods IDs known beforehand.
        QHash<QString, int64_t> ids;
        {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select code, id from goods"));
            // The IDs are read into memory outside the timed part, so the reference pays for a
            // hash lookup per line and not for a query.
            for (q.ExecQuery(); !q.Eof(); q.Next()) ids.insert(q.FieldValue(0).ToString(), q.FieldValue(1).ToInt64());
            tr.Commit();
        }
        // The lines left by the loads are removed before the clock restarts, so the reference
        // fills an empty table and the deletion is not timed.
        db.ExecuteImmediate(QStringLiteral("delete from ext_defectura"));
        // The clock covers the start of the transaction, the preparation, all the inserts and the
        // commit, which has to come before the time is read.
        t.restart();
        {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("insert into ext_defectura(id_goods,avg_price,demand,balance,min_balance,sales_rate)"
                                    " values (:g,:p,:d,:b,:m,:s)"));
            // The reference walks the same source dataset, so the cost of reading its fields is in
            // both sides of the ratio.
            for (src.First(); !src.Eof(); src.Next()) {
                q.SetParamByName(QStringLiteral("g"), Variant(ids.value(src.Fields(0)->AsString())));
                q.SetParamByName(QStringLiteral("p"), Variant(src.Fields(8)->AsFloat()));
                q.SetParamByName(QStringLiteral("d"), Variant(src.Fields(7)->AsFloat()));
                q.SetParamByName(QStringLiteral("b"), Variant(src.Fields(6)->AsFloat()));
                q.SetParamByName(QStringLiteral("m"), Variant(0.0));
                q.SetParamByName(QStringLiteral("s"), Variant(0.0));
                q.ExecQuery();
            }
            tr.Commit();
        }
        const double raw = double(t.nsecsElapsed()) / 1e6;
        std::printf("lines %d, goods %d, producers %d, countries %d; inserted %d\n", lines, goods, producers, countries, inserted1);
        std::printf("raw insert (reference):           %9.1f ms\n", raw);
        // With a raw insert of 400 ms, a first load of 1000 ms prints 2.50x, within the goal of 3.
        // The goals are just printed: a slower run still returns 0, and the exit code 1 is kept
        // for exceptions.
        std::printf("first load (goods made):          %9.1f ms  = %.2fx raw (goal <= 3x)\n", first, first / raw);
        std::printf("second load (same list again):    %9.1f ms  = %.2fx raw (goal <= 2x)\n", second, second / raw);
        db.DropDatabase();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
