// Script engine benchmark: a script of loops with integer, float and string
// work and function calls, beside CPython running the same algorithm; and
// the cost of a new script object with every module registered.
#include "scripting/CoreModules.h"
#include "scripting/MyFastScript.h"
#include "scripting/SynapseModule.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = QStringLiteral(ORV_SCRIPTING_BENCH_DIR);
    // Every script module the program has so far.
    RegisterFastScriptModule();
    RegisterCoreScriptModules();
    RegisterSynapseModule();

    QFile f(dir + QStringLiteral("/loops.pas"));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "loops.pas not found\n");
        return 1;
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');

    // The interpreter: compile once, run (best of three).
    double best = 1e9;
    QString printed;
    for (int k = 0; k < 3; ++k) {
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
    if (!python.isEmpty()) {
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

    // A new script object with every registered module.
    const int n = 2000;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        TMyFastScript s;
    }
    const double per = t.nsecsElapsed() / 1e6 / n;
    std::printf("new script object with %d modules: %.4f ms (goal: under 1 ms)\n", int(fsRTTIModuleNames().size()), per);
    return 0;
}
