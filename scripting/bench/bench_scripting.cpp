// Script engine benchmark: a script of loops with integer, float and string
// work and function calls, beside CPython running the same algorithm; the
// till's call of the virtual register per receipt beside CPython doing the
// same over a list of dicts; the scan hook; and the cost of a new script
// object with every module registered.
#include "scripting/AddToSTD.h"
#include "scripting/CoreModules.h"
#include "scripting/MyFastScript.h"
#include "scripting/ProgramObjects.h"
#include "scripting/ScriptImpl.h"
#include "scripting/SynapseModule.h"
#include "core/ClientDataSet.h"
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <ctime>

// Processor time (user and system) the process has taken so far, in microseconds.
static double processorUs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = QStringLiteral(ORV_SCRIPTING_BENCH_DIR);
    // Every script module the program has so far.
    RegisterFastScriptModule();
    RegisterCoreScriptModules();
    RegisterSynapseModule();
    RegisterAddToSTDModule();
    RegisterScriptFunctionModules();
    RegisterProgramObjectsModule();

    // ORV_BENCH_ONLY=till runs only the till part (for a profiler);
    // ORV_BENCH_ROUNDS=1 prints the till's figures of each round on stderr.
    const bool onlyTill = qEnvironmentVariable("ORV_BENCH_ONLY") == QLatin1String("till");
    QFile f(dir + QStringLiteral("/loops.pas"));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "loops.pas not found\n");
        return 1;
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');

    // The interpreter: compile once, run (best of three).
    double best = 1e9;
    QString printed;
    for (int k = 0; k < (onlyTill ? 0 : 3); ++k) {
        TMyFastScript s;
        printed.clear();
        s.OnWrite = [&](const QString& t) { printed += t; };
        s.Lines = lines;
        if (!s.Compile()) {
            std::fprintf(stderr, "compile: %s\n", qPrintable(s.GetErrorString()));
            return 1;
        }
        QElapsedTimer t;
        t.start();
        s.Execute();
        best = std::min(best, t.nsecsElapsed() / 1e9);
        if (!s.ErrorMsg.isEmpty()) {
            std::fprintf(stderr, "run: %s\n", qPrintable(s.ErrorMsg));
            return 1;
        }
    }
    std::printf("interpreter: %.3f s  (%s)\n", best, qPrintable(printed.trimmed()));

    // CPython with the same algorithm (it reports its own run time, best of three).
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!python.isEmpty() && !onlyTill) {
        double pyBest = 1e9;
        QString pyOut;
        for (int k = 0; k < 3; ++k) {
            QProcess p;
            p.start(python, {dir + QStringLiteral("/loops.py")});
            p.waitForFinished(300000);
            pyOut = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
            pyBest = std::min(pyBest, QString::fromUtf8(p.readAllStandardError()).trimmed().toDouble());
        }
        std::printf("cpython:     %.3f s  (%s)\n", pyBest, qPrintable(pyOut));
        std::printf("ratio interpreter/cpython: %.2f (goal: 1.00 or less)%s\n", best / pyBest,
                    pyOut == printed.trimmed() ? "" : "  RESULTS DIFFER");
    } else {
        std::printf("cpython: not installed\n");
    }

    // The till: the virtual register compiled once; per receipt 40 typed
    // variables, CASH_Execute over 30 rows (the paper, the journal and the
    // state file written), 7 results read.
    {
        QTemporaryDir tmp;
        const QString paper = tmp.filePath(QStringLiteral("paper.txt"));
        TClientDataSet rows;
        rows.FieldDefs.Add(QStringLiteral("NAME"), ftString, 100);
        rows.FieldDefs.Add(QStringLiteral("QUANTITY"), ftFloat);
        rows.FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
        rows.FieldDefs.Add(QStringLiteral("SUMMA"), ftFloat);
        rows.CreateDataSet();
        for (int i = 0; i < 30; ++i)
            rows.AppendRecord({Variant(QStringLiteral("Товар %1").arg(i)), Variant(double(1 + i % 3)), Variant(10.5 + i),
                               Variant((1 + i % 3) * (10.5 + i))});
        const int receipts = 300;
        // Time passed and processor time taken (user and system), each side's best.
        double bestUs = 1e9, pyUs = 1e9, cpuUs = 1e9, pyCpuUs = 1e9;
        QString last, pyOut;
        bool filesDiffer = false;
        const auto readAll = [](const QString& name) {
            QFile f(name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // The disk is shared with other programs and its delays change from
        // one round to the next: each side keeps its best of nine rounds,
        // run in turns.
        for (int round = 0; round < 9; ++round) {
            // A new register each round: no shift, no journal, numbering from 1.
            for (const char* ext : {".state", ".journal"})
                QFile::remove(paper + QLatin1String(ext));
            TMyFastScript cash;
            cash.LoadFromFile(QStringLiteral(ORV_SCRIPTING_BENCH_DIR "/../scripts/virtual_register.pas"));
            if (!cash.Compile()) {
                std::fprintf(stderr, "register: %s\n", qPrintable(cash.GetErrorString()));
                return 1;
            }
            cash.SetVariable(QStringLiteral("VirtualRegisterFile"), QStringLiteral("string"), Variant(paper));
            cash.Execute();
            QElapsedTimer t;
            const double cpu0 = processorUs();
            t.start();
            for (int k = 0; k < receipts; ++k) {
                QFile::remove(paper);
                for (int i = 0; i < 27; ++i)
                    cash.SetVariable(QLatin1String("EXTRA") + QString::number(i), QStringLiteral("string"),
                                     Variant(QLatin1String("value ") + QString::number(i)));
                cash.SetVariable(QStringLiteral("Summary"), QStringLiteral("currency"), Variant(Currency()));
                cash.SetVariable(QStringLiteral("PaySummary"), QStringLiteral("currency"), Variant(Currency::FromDouble(5000)));
                cash.SetVariable(QStringLiteral("DiscountSummary"), QStringLiteral("double"), Variant(0.0));
                cash.SetVariable(QStringLiteral("ClientName"), QStringLiteral("string"), Variant(QString()));
                cash.SetVariable(QStringLiteral("ClientID"), QStringLiteral("integer"), Variant(0));
                cash.SetVariable(QStringLiteral("EMAIL"), QStringLiteral("string"), Variant(QStringLiteral("buyer@example.org")));
                cash.SetVariable(QStringLiteral("DOC_TYPE_CLOSE"), QStringLiteral("integer"), Variant(0));
                cash.SetVariable(QStringLiteral("USER_NAME"), QStringLiteral("string"), Variant(QStringLiteral("Иванова")));
                cash.SetVariable(QStringLiteral("USER_ID"), QStringLiteral("integer"), Variant(3));
                cash.SetVariable(QStringLiteral("IsReturn"), QStringLiteral("boolean"), Variant(false));
                cash.SetVariable(QStringLiteral("IsCorrection"), QStringLiteral("boolean"), Variant(false));
                cash.SetVariable(QStringLiteral("NUMBER_DOC"), QStringLiteral("integer"), Variant(0));
                cash.SetVariable(QStringLiteral("Dataset"), QStringLiteral("TDataset"), Variant::FromObject(&rows));
                cash.Evaluate(QStringLiteral("CASH_Execute"));
                QStringList results;
                for (const char* r : {"ResultDocumentNumber", "ResultSessionNumber", "ResultSerialNumber", "ResultDocumentSignFN",
                                      "ResultSerialNumberFN", "ResultRegNumberFN", "ResultDocumentNumberFN"})
                    results << cash.GetVariable(QString::fromLatin1(r)).ToString();
                last = results.join(u' ');
            }
            const double ourRound = t.nsecsElapsed() / 1e3 / receipts;
            bestUs = std::min(bestUs, ourRound);
            cpuUs = std::min(cpuUs, (processorUs() - cpu0) / receipts);
            // CPython's round right after ours: both see the same load of the disk.
            if (!python.isEmpty() && !onlyTill) {
                // Both sides must leave the same bytes in the paper, the journal and the state file.
                QList<QByteArray> ours;
                for (const char* ext : {"", ".state", ".journal"}) ours << readAll(paper + QLatin1String(ext));
                QProcess p;
                p.start(python, {dir + QStringLiteral("/till.py"), paper, QString::number(receipts), QStringLiteral("1")});
                p.waitForFinished(300000);
                pyOut = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
                const QStringList pyTimes = QString::fromUtf8(p.readAllStandardError()).trimmed().split(u' ');
                const double pyRound = pyTimes.value(0).toDouble(), pyCpu = pyTimes.value(1).toDouble();
                if (qEnvironmentVariableIsSet("ORV_BENCH_ROUNDS"))
                    std::fprintf(stderr, "till round %d: %.1f us, cpython %.1f us\n", round, ourRound, pyRound);
                pyUs = std::min(pyUs, pyRound);
                pyCpuUs = std::min(pyCpuUs, pyCpu);
                int i = 0;
                for (const char* ext : {"", ".state", ".journal"})
                    if (ours[i++] != readAll(paper + QLatin1String(ext))) filesDiffer = true;
            }
        }
        std::printf("till receipt (40 variables, CASH_Execute over 30 rows, 7 results): %.1f us  (%s)\n", bestUs, qPrintable(last));
        if (!python.isEmpty() && !onlyTill) {
            std::printf("cpython receipt over a list of dicts: %.1f us  (%s)\n", pyUs, qPrintable(pyOut));
            std::printf("ratio till/cpython: %.2f (goal: 1.0 or less)%s%s\n", bestUs / pyUs, pyOut == last ? "" : "  RESULTS DIFFER",
                        filesDiffer ? "  FILES DIFFER" : "");
            // Without the waits for the disk, which both sides share.
            std::printf("processor time per receipt (user and system): till %.1f us, cpython %.1f us, ratio %.2f\n", cpuUs, pyCpuUs,
                        cpuUs / pyCpuUs);
        }
    }

    if (onlyTill) return 0;
    // The scan hook: 17 variables in, the main block, 17 out.
    {
        QFile hook(dir + QStringLiteral("/scan_hook.pas"));
        if (!hook.open(QIODevice::ReadOnly)) return 1;
        TMyFastScript scan;
        scan.Lines = QString::fromUtf8(hook.readAll()).split(u'\n');
        if (!scan.Compile()) {
            std::fprintf(stderr, "scan hook: %s\n", qPrintable(scan.GetErrorString()));
            return 1;
        }
        TClientDataSet empty;
        const char* names[] = {"SCANCODE", "Dataset", "FirstPercentFormula", "FirstPercentType", "FirstPercentFormulaGNVLS", "IsOutput",
                               "CurrentDocPercent", "CurrentDocPercentWithSummary", "CurrentDocPercentIsLiveNeed", "CurrentOsnov",
                               "CurrentOsnovBN", "CurrentOsnovBN1", "CurrentOsnovSert", "CurrentSection", "CurrentSectionBN",
                               "CurrentSectionBN1", "CurrentSectionSert"};
        const int scans = 20000;
        double sink = 0;
        QElapsedTimer t;
        t.start();
        for (int k = 0; k < scans; ++k) {
            scan.SetVariable(QStringLiteral("SCANCODE"), k % 2 ? QStringLiteral("9905") : QStringLiteral("460123456789"));
            scan.SetVariable(QStringLiteral("Dataset"), Variant::FromObject(&empty));
            for (int i = 2; i < 17; ++i) scan.SetVariable(QString::fromLatin1(names[i]), Variant(i == 2 || i == 4 ? Variant(QString()) : Variant(0)));
            scan.Execute();
            for (const char* n : names) sink += scan.GetVariable(QString::fromLatin1(n)).IsEmpty() ? 0 : 1;
        }
        std::printf("scan hook (17 in, Execute, 17 out): %.4f ms (goal: under 0.1 ms)%s\n", t.nsecsElapsed() / 1e6 / scans,
                    sink > 0 ? "" : "  NO RESULTS");
    }

    // A new script object with every registered module (the registry shared
    // by the scripts of the process), beside every module registering on a
    // script of its own (what each new script did before); twice.
    const int n = 2000;
    for (int m = 1; m <= 2; ++m) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i) {
            TMyFastScript s;
        }
        const double per = t.nsecsElapsed() / 1e6 / n;
        t.start();
        for (int i = 0; i < n / 4; ++i) {
            TfsScript s;
            s.AddVariable(QStringLiteral("X"), QStringLiteral("Integer"), Variant(0));
            s.AddRTTI();
        }
        const double own = t.nsecsElapsed() / 1e6 / (n / 4);
        TMyFastScript counted;
        const int functions = int(counted.Functions().size() + fs::Builtins().size());
        const int classes = int(counted.Impl()->classOrder.size() + fs::BuiltinClasses().size());
        std::printf("new script object with %d modules, %d functions, %d classes: %.4f ms (goal: under 0.3 ms); "
                    "every module registering on its own script: %.4f ms\n",
                    int(fsRTTIModuleNames().size()), functions, classes, per, own);
    }
    return 0;
}
