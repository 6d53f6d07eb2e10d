// bench_scan_to_row: a code scanned at the till until its row is posted.
//
//   bench_scan_to_row [--db <database>] [--scale <factor>] [--count <n>] [--rounds <n>]
//
// Without --db (or when its file does not exist yet) a database is made from
// the schema, the demo shop and the scale volume times <factor> (default
// 0.01), in a temporary folder or in the file given to keep. Headless
// receipts of the sales floor take <n> random barcodes of batches in stock
// (default 1000): one batch goes straight to its row, several go through the
// choice (scripted: one pack of the first batch). Each is timed from the code
// to the posted row (SetBarCode: the batch query, SetRecord, SetQuantity,
// balances, the total). In the same run isql-fb runs the bare indexed select
// of the batches of the same barcodes from one script (per statement, less an
// empty script's time; the median of five runs). Goal: p95 <= 25 x bare,
// and p95 under 100 ms.
// Each code also goes through the scanner driver, to a receipt of its own
// that gets the same codes: written to a pty at 115200 baud with a CR suffix
// and as key presses through the keyboard wedge. A pty passes the bytes at
// once: timed from the write, as a real line from its last byte, the time
// the bytes take on a line is neither in the figure nor taken off it. The three paths take turns code by code, after a warm-up
// of 100 codes, for <rounds> rounds (default 3); each path's p95 beside the
// direct SetBarCode p95 of the same round, the median over the rounds.
// Goal: ratio <= 1.1.
#include "cash/CashModel.h"
#include "cash/CashQueryChoice.h"
#include "cash/gui/BarCodeScaner.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "core/bench/BenchTimes.h"
#include "core/bench/BenchWait.h"
#include "db/SchemaScripts.h"
#include "db/demo/DemoData.h"
#include "goods/CardsQuery.h"
#include "db/DBThread.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace {
using Stats = TBenchTimes;
// The query choice with the time of its batch query.
struct TimedChoice : TCashQueryChoice {
    using TCashQueryChoice::TCashQueryChoice;
    Stats* Loads = nullptr;
    void Load(int64_t Storage, int CodeType, const QString& Code) override
    {
        QElapsedTimer t;
        t.start();
        TCashQueryChoice::Load(Storage, CodeType, Code);
        Loads->ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
};
struct Silent : ICashDialogs {
    int alerts = 0;
    void Alert(TKind, const QString&, const QString&, int) override { ++alerts; }
    bool Confirm(const QString&) override { return false; }
};
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
void line(const char* what, const Stats& s)
{
    std::printf("%-40s n %5zu  p50 %7.2f ms  p95 %7.2f ms  p99 %7.2f ms\n", what, s.ms.size(), s.pct(0.5), s.pct(0.95),
                s.pct(0.99));
}
}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString path;
    double factor = 0.01;
    int count = 1000;
    int rounds = 3;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size()) path = args[++i];
        else if (args[i] == QLatin1String("--scale") && i + 1 < args.size()) factor = args[++i].toDouble();
        else if (args[i] == QLatin1String("--count") && i + 1 < args.size()) count = args[++i].toInt();
        else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size()) rounds = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: bench_scan_to_row [--db <database>] [--scale <factor>] [--count <n>] [--rounds <n>]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir dir;
        TFbDatabase db;
        db.UserName = QStringLiteral("SYSDBA");
        db.Password = qEnvironmentVariable("ISC_PASSWORD");
        if (path.isEmpty() || (!path.contains(u':') && !QFile::exists(path))) {
            if (path.isEmpty())
                path = dir.filePath(QStringLiteral("scale.fdb"));
            db.DatabaseName = path;
            std::printf("Создание базы масштаба %.4g в %s\n", factor, qPrintable(path));
            CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
            FillDemoShop(&db);
            const TDemoCounts c = FillScaleData(&db, factor, [](const char*) {});
            std::printf("товаров %d, партий %d, строк движения %d\n", c.Goods, c.Batches, c.OutRows);
        } else {
            db.DatabaseName = path;
            db.Open();
        }
        db.ExecuteImmediate(QStringLiteral(
            "execute block as declare variable n varchar(63); begin for select rdb$index_name from rdb$indices "
            "where coalesce(rdb$system_flag,0)=0 into :n do execute statement 'set statistics index ' || trim(n); end"));

        // The sales floor and barcodes of its batches in stock.
        int64_t storage = 0;
        std::vector<QString> codes;
        {
            TFbTransaction tr(nullptr, &db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select id from orgs where code = 'ST1'"));
            q.ExecQuery();
            storage = q.FieldValue(0).ToInt64();
            q.Close();
            // Barcodes with one batch in stock and with several, half and half.
            const auto pool = [&](const char* having) {
                q.SetSQL(QStringLiteral("select first 20000 c.barcode from in_invoices_rows r join in_invoices i on "
                                        "i.id = r.id_in_invoices join cards c on c.id = r.id_cards join "
                                        "in_invoices_rows_reg g on g.id_in_invoices_rows = r.id where i.id_storage = :s "
                                        "and c.barcode is not null and g.balance > 0 group by c.barcode having ") +
                         QLatin1String(having));
                q.SetParamByName(QStringLiteral("s"), Variant(storage));
                q.ExecQuery();
                std::vector<QString> v;
                while (!q.Eof()) {
                    v.push_back(q.FieldValue(0).ToString());
                    q.Next();
                }
                q.Close();
                return v;
            };
            const std::vector<QString> single = pool("count(*) = 1"), several = pool("count(*) > 1");
            tr.Commit();
            if (single.empty() && several.empty())
                throw Exception(QStringLiteral("в базе нет партий торгового зала со штрихкодами"));
            std::mt19937 rnd(42);
            for (int i = 0; i < count; ++i) {
                const std::vector<QString>& from = (i % 2 == 0 && !single.empty()) || several.empty() ? single : several;
                codes.push_back(from[rnd() % from.size()]);
            }
        }

        TMyDBIniFile ini(&db);
        TAppIniFile local(dir.filePath(QStringLiteral("bench.ini")));
        local.SetCurrentStorage(storage);
        local.SetCheckRosnUserLog(false);
        Silent dialogs;
        int chosen = 0;
        Stats loads;
        // One receipt per path, each given the same codes in the same order,
        // so that every path does the same work on the same rows.
        const auto newModel = [&](const QString& name) {
            auto m = std::make_unique<TCashModel>(&db, &ini, &local, &dialogs);
            m->SessionName = name;
            m->SessionFolder = dir.filePath(QStringLiteral("cashtmp"));
            m->HasRight = [](const QString&) { return true; };
            m->NewBatchChoice = [&]() -> std::unique_ptr<ICashBatchChoice> {
                auto c = std::make_unique<TimedChoice>(&db, &ini);
                c->Loads = &loads;
                c->OnChoose = [&](TDataSet& rows) {
                    ++chosen;
                    rows.First();
                    SetChoiceQuantity(rows, TRational(1));
                    return true;
                };
                return c;
            };
            m->ReadStorage();
            return m;
        };
        const std::unique_ptr<TCashModel> direct = newModel(QStringLiteral("Direct")),
                                          viaPty = newModel(QStringLiteral("Pty")),
                                          viaKeys = newModel(QStringLiteral("Keys"));

        // The scanner driver on a pty at 115200 baud with a CR suffix, and a
        // keyboard wedge over a line edit; each handler posts the row.
        QElapsedTimer t;
        bool done = false;
        double scanMs = 0;
        // An error of a scan that came through a driver: raised again once
        // the event loop hands control back (never thrown through it).
        QString scanError;
        TBarCodeScanerParams p;
        p.ComBaudRate = 115200;
        p.PostFixCode1 = 13;
        TznBarCodeScaner serialDriver, keyDriver;
        const auto scanned = [&](TCashModel& Model, QString& Code) {
            try {
                Model.SetBarCode(Code);
            } catch (const Exception& e) {
                scanError = e.Message();
            } catch (const std::exception& e) {
                scanError = QString::fromLocal8Bit(e.what());
            }
            scanMs = double(t.nsecsElapsed()) / 1e6;
            done = true;
            Code.clear();
        };
        serialDriver.OnScannerEvent = [&](QString& Code) { scanned(*viaPty, Code); };
        keyDriver.OnScannerEvent = [&](QString& Code) { scanned(*viaKeys, Code); };
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        p.ScanerType = stCom;
        p.Timeout = 0;
        serialDriver.SetParams(p, QString::fromLocal8Bit(ptsname(master)));
        serialDriver.SetActive(true);
        QLineEdit edit;
        edit.show();
        QApplication::setActiveWindow(&edit);
        edit.setFocus();
        p.ScanerType = stKeyboard;
        p.Timeout = 100;
        keyDriver.SetParams(p);
        keyDriver.SetActive(true);

        // The event loop sleeps until the driver hands a code over, as the
        // program's own loop does (a busy wait would take the reader's core);
        // a code that never arrives ends the run with an error.
        const auto waitDone = [&] {
            BenchWaitUntil([&] { return done; }, "код от драйвера сканера", 30000);
            if (!scanError.isEmpty())
                throw Exception(std::exchange(scanError, QString()));
        };
        const auto scanDirect = [&](const QString& code) {
            t.start();
            direct->SetBarCode(code);
            return double(t.nsecsElapsed()) / 1e6;
        };
        const auto scanPty = [&](const QString& code) {
            const QByteArray bytes = code.toLatin1() + '\r';
            done = false;
            t.start();
            if (::write(master, bytes.constData(), size_t(bytes.size())) != bytes.size())
                throw Exception(QStringLiteral("не удалось записать в pty"));
            waitDone();
            return scanMs;
        };
        const auto scanKeys = [&](const QString& code) {
            done = false;
            t.start();
            for (QChar c : code + QLatin1Char('\r')) {
                QKeyEvent e(QEvent::KeyPress, c == QLatin1Char('\r') ? Qt::Key_Return : c.unicode(), Qt::NoModifier,
                            QString(c));
                QApplication::sendEvent(&edit, &e);
            }
            waitDone();
            return scanMs;
        };
        const auto openAll = [&] {
            for (TCashModel* m : {direct.get(), viaPty.get(), viaKeys.get()})
                m->OpenNaklad();
        };

        // Warm-up: the first codes through every path, not counted (the
        // database's pages, the prepared statements, the attachments).
        openAll();
        for (size_t i = 0; i < std::min<size_t>(codes.size(), 100); ++i) {
            scanDirect(codes[i]);
            scanPty(codes[i]);
            scanKeys(codes[i]);
        }
        loads.ms.clear();
        const int chosenWarm = chosen;

        // Rounds over all codes; each code goes through the three paths in a
        // rotating order, so that a busy moment of the machine falls on all
        // paths alike.
        Stats one, picker, all, serial, wedge;
        std::vector<double> ptyRatios, keyRatios;
        for (int round = 0; round < rounds; ++round) {
            Stats dr, sr, wr;
            for (size_t i = 0; i < codes.size(); ++i) {
                if (i % 50 == 0)
                    openAll();
                for (int k = 0; k < 3; ++k)
                    switch ((int(i) + k) % 3) {
                    case 0: {
                        const int before = chosen;
                        const double ms = scanDirect(codes[i]);
                        (chosen != before ? picker : one).ms.push_back(ms);
                        dr.ms.push_back(ms);
                        break;
                    }
                    case 1: sr.ms.push_back(scanPty(codes[i])); break;
                    default: wr.ms.push_back(scanKeys(codes[i])); break;
                    }
            }
            ptyRatios.push_back(sr.pct(0.95) / dr.pct(0.95));
            keyRatios.push_back(wr.pct(0.95) / dr.pct(0.95));
            all.ms.insert(all.ms.end(), dr.ms.begin(), dr.ms.end());
            serial.ms.insert(serial.ms.end(), sr.ms.begin(), sr.ms.end());
            wedge.ms.insert(wedge.ms.end(), wr.ms.begin(), wr.ms.end());
        }
        serialDriver.SetActive(false);
        keyDriver.SetActive(false);
        ::close(master);
        chosen -= chosenWarm;
        CloseIdleAttachments();

        // isql-fb: the bare indexed select of the batches of the same barcodes.
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        double barePer = 0;
        if (!isql.isEmpty() && !path.contains(u':')) {
            QString script;
            for (const QString& c : codes)
                script += QStringLiteral("select r.id, g.balance, g.balance_dnmr from cards c join in_invoices_rows r on "
                                         "r.id_cards = c.id left join in_invoices_rows_reg g on g.id_in_invoices_rows = "
                                         "r.id where c.barcode = '%1';\n")
                              .arg(c);
            const QString file = dir.filePath(QStringLiteral("bare.sql"));
            db.Close();
            BenchIsql(isql, path, file, script);  // warm the cache as the receipt did
            // The median of five runs, each less an empty script's time.
            std::vector<double> per;
            for (int i = 0; i < 5; ++i) {
                const double whole = BenchIsql(isql, path, file, script);
                const double none = BenchIsqlBaseline(isql, path, dir.path());
                per.push_back(std::max(0.001, (whole - none) / double(codes.size())));
            }
            barePer = median(per);
        }

        std::printf("bench_scan_to_row: %zu codes x %d rounds after %zu warm-up codes, choice windows %zu, alerts %d\n",
                    codes.size(), rounds, std::min<size_t>(codes.size(), 100), picker.ms.size(), dialogs.alerts);
        line("code -> posted row, one batch", one);
        line("code -> posted row, through the choice", picker);
        line("code -> posted row, all", all);
        line("  of it the batch-choice query", loads);
        if (barePer > 0) {
            std::printf("%-40s %7.3f ms per statement (isql-fb)\n", "bare indexed select of the batches", barePer);
            std::printf("p95 / bare = %.1f (goal <= 25), p95 %.2f ms (goal < 100)\n", all.pct(0.95) / barePer,
                        all.pct(0.95));
        } else {
            std::printf("isql-fb not found: no outside reference\n");
        }
        line("scanner, pty 115200 CR (from the write)", serial);
        line("scanner, keyboard wedge key events", wedge);
        QString each;
        for (int r = 0; r < rounds; ++r)
            each += QStringLiteral(" %1/%2").arg(ptyRatios[size_t(r)], 0, 'f', 2).arg(keyRatios[size_t(r)], 0, 'f', 2);
        std::printf("p95 ratio to direct SetBarCode, rounds (pty/keyboard):%s\n", qPrintable(each));
        std::printf("p95 ratio to direct SetBarCode, median of rounds: pty %.2f, keyboard %.2f (goal <= 1.1)\n",
                    median(ptyRatios), median(keyRatios));
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
