// bench_goods_open: the goods window on the scale shop.
//
//   bench_goods_open [--db <database>] [--scale <factor>] [--runs <n>] [--sql]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1: 100,000 goods).
// With the storage "Аптека №1 — торговый зал" chosen, it times (best and
// median of <n> runs, default 5):
//   - opening the goods window's list: the time to its first screen of rows
//     in the grid and the time to all rows in the window's local copy,
//     beside isql-fb fetching the same statement to /dev/null (and less
//     isql-fb's start and attachment, an empty run);
//   - a search keystroke's re-read ("аспирин") and the same by isql-fb;
//   - one refresh pass over 40 visible rows, against the 5,000 ms interval.
// It prints the bytes the local copy takes per row (resident memory growth).
// Goals: the first screen within 1 s; all rows <= 1.3 x isql-fb; a refresh
// pass <= 5 % of the interval.
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/bench/BenchDataModule.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/SchemaScripts.h"
#include "db/demo/DemoData.h"
#include "goods/gui/GoodsForms.h"
#include "goods/gui/GoodsRefForm.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/RefbooksForms.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {
long ResidentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * sysconf(_SC_PAGESIZE) : 0;
}

struct Times {
    std::vector<double> ms;
    double best() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
    double median() const {
        if (ms.empty()) return 0;
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// isql-fb runs the statement and throws its rows away; the wall time of the run.
double IsqlMs(const QString& Db, const QString& Sql, const QString& Folder) {
    const QString file = Folder + QStringLiteral("/bench.sql");
    QFile f(file);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(("set heading off;\n" + Sql + ";\n").toUtf8());
    f.close();
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/null"));
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"),
                                        QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-i"), file, Db});
    BenchWaitProcess(p, "isql-fb");
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0 || !err.isEmpty()) std::fprintf(stderr, "isql-fb: %s\n", err.constData());
    return ms;
}

// The window's statement with the search parameter written in (isql has no parameters).
QString Literal(QString Sql, const QString& Pattern) {
    return Sql.replace(QStringLiteral(":sub_text"), u'\'' + QString(Pattern).replace(u'\'', QStringLiteral("''")) + u'\'');
}

void Line(const char* What, const Times& T) {
    std::printf("%-52s best %9.1f ms  median %9.1f ms\n", What, T.best(), T.median());
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString path;
    double factor = 1;
    int runs = 5;
    bool printSql = false;  // --sql: the window's statement is printed too
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size()) path = args[++i];
        else if (args[i] == QLatin1String("--scale") && i + 1 < args.size()) factor = args[++i].toDouble();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) runs = qMax(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--sql")) printSql = true;
        else {
            std::fprintf(stderr, "usage: bench_goods_open [--db <database>] [--scale <factor>] [--runs <n>] [--sql]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir dir;
        {
            TFbDatabase db;
            db.UserName = QStringLiteral("SYSDBA");
            db.Password = qEnvironmentVariable("ISC_PASSWORD");
            if (path.isEmpty()) {
                path = qEnvironmentVariable("ORV_BENCH_KEEP_DB", dir.filePath(QStringLiteral("scale.fdb")));
                db.DatabaseName = path;
                std::printf("Создание базы масштаба %.4g в %s\n", factor, qPrintable(path));
                std::fflush(stdout);
                CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
                FillDemoShop(&db);
                const TDemoCounts c = FillScaleData(&db, factor, [](const char*) {}, TScaleLoad::Bulk, 3);
                std::printf("товаров %d, партий %d\n", c.Goods, c.Batches);
            } else {
                db.DatabaseName = path;
                db.Open();
            }
            db.ExecuteImmediate(QStringLiteral(
                "execute block as declare variable n varchar(63); begin for select rdb$index_name from rdb$indices "
                "where coalesce(rdb$system_flag,0)=0 into :n do execute statement 'set statistics index ' || trim(n); "
                "end"));
            db.Close();
        }

        auto dm = std::make_unique<TBenchDataModule>(path, dir.path());
        RegisterRefbooksForms();
        RegisterGoodsForms();
        const int64_t storage =
            FibQueryValueDB(QStringLiteral("select id from orgs where code = 'ST1'"), {}, dm->FibDB()).ToInt64();

        auto* w = qobject_cast<tK5RefGoodsForm*>(FindProjectFormClass(QStringLiteral("tK5RefGoodsForm"))->Create(nullptr));
        w->TimerRefreshBalances->stop();
        w->SearchTimer->stop();
        w->SetStorageID(storage);
        w->SearchTimer->stop();
        w->resize(1200, 40 * 24 + 260);  // 40 rows on screen
        w->show();
        QApplication::processEvents();
        w->SearchTimer->stop();

        Times first, open, isqlOpen, search, isqlSearch, refresh, isqlEmpty;
        int rows = 0, visible = 0;
        long perRow = 0;
        for (int r = 0; r < runs; ++r) {
            w->EditSubText->blockSignals(true);
            w->EditSubText->clear();
            w->EditSubText->blockSignals(false);
            const long rss = ResidentBytes();
            QElapsedTimer t;
            t.start();
            w->Open();
            open.ms.push_back(double(t.nsecsElapsed()) / 1e6);
            first.ms.push_back(double(w->FirstScreenMs()));
            if (printSql && r == 0) std::printf("%s\n", qPrintable(w->GetSQL()));
            rows = w->Table()->RecordCount();
            if (r == 0) perRow = rows ? (ResidentBytes() - rss) / rows : 0;
            // isql-fb needs the database to itself: the window's attachments step aside.
            dm->FibDB()->Close();
            dm->UIBDB()->Close();
            isqlOpen.ms.push_back(IsqlMs(path, w->GetSQL(), dir.path()));
            isqlEmpty.ms.push_back(IsqlMs(path, QStringLiteral("select 1 from rdb$database"), dir.path()));
            dm->FibDB()->Open();
            dm->UIBDB()->Open();

            // One refresh pass over the visible rows (40 made visible).
            w->Table()->First();
            QApplication::processEvents();
            t.restart();
            w->RefreshBalancesGoods();
            refresh.ms.push_back(double(t.nsecsElapsed()) / 1e6);
            visible = w->Grid->rowAt(w->Grid->viewport()->height() - 1) - qMax(0, w->Grid->rowAt(0)) + 1;

            w->EditSubText->blockSignals(true);
            w->EditSubText->setText(QStringLiteral("аспирин"));
            w->EditSubText->blockSignals(false);
            t.restart();
            w->Open();
            search.ms.push_back(double(t.nsecsElapsed()) / 1e6);
            dm->FibDB()->Close();
            dm->UIBDB()->Close();
            isqlSearch.ms.push_back(IsqlMs(path, Literal(w->GetSQL(), QStringLiteral("%АСПИРИН%")), dir.path()));
            dm->FibDB()->Open();
            dm->UIBDB()->Open();
        }
        std::printf("строк в списке: %d, видимых строк при обновлении: %d, байт на строку локальной копии: %ld\n", rows,
                    visible, perRow);
        Line("открытие списка: первый экран строк", first);
        Line("открытие списка (склад выбран), окно: все строки", open);
        Line("то же, isql-fb в /dev/null", isqlOpen);
        Line("поиск «аспирин», окно", search);
        Line("то же, isql-fb в /dev/null", isqlSearch);
        Line("isql-fb: запуск и подключение (пустой запрос)", isqlEmpty);
        Line("проход обновления видимых строк", refresh);
        std::printf("первый экран: %.0f мс (цель <= 1000 мс)\n", first.median());
        std::printf("открытие / (isql-fb без запуска и подключения): %.2f (цель <= 1.3); с запуском %.2f\n",
                    open.median() / qMax(0.001, isqlOpen.median() - isqlEmpty.median()),
                    open.median() / qMax(0.001, isqlOpen.median()));
        std::printf("поиск / (isql-fb без запуска и подключения): %.2f; с запуском %.2f\n",
                    search.median() / qMax(0.001, isqlSearch.median() - isqlEmpty.median()),
                    search.median() / qMax(0.001, isqlSearch.median()));
        std::printf("проход обновления / интервал 5000 мс: %.2f %% (цель <= 5 %%)\n", refresh.median() / 50.0);
        w->close();
        delete w;
        dm.reset();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
