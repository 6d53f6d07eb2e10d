#pragma once
// The frame of a scale-shop benchmark: the application object, its command
// line (see ScaleBenchArgs.h), the program's data module on the scale shop
// in a temporary folder, and the error exit.
//
//   int main(int argc, char** argv) {
//       int rows = 5000;
//       return RunScaleBench(argc, argv, "bench_x", 0.1, {{"rows", &rows}}, [&](TScaleBenchRun& run) { ... });
//   }
#include "core/Exceptions.h"
#include "datamodule/bench/BenchDataModule.h"
#include "db/demo/ScaleBenchArgs.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

struct TScaleBenchRun {
    QString Path;   // the database file used
    double Factor = 0;
    QTemporaryDir Dir;  // for the benchmark's own files
    std::unique_ptr<TScaleDataModule> DM;
    TFbDatabase* DB = nullptr;  // the data module's main connection
};

// Reads the command line (DefaultFactor unless "--scale" is given; 2 and the
// usage for anything unknown), opens or makes the scale shop and runs Body;
// an error is printed and gives 1.
inline int RunScaleBench(int argc, char** argv, const char* Name, double DefaultFactor,
                         std::initializer_list<std::pair<const char*, int*>> Options,
                         const std::function<void(TScaleBenchRun& Run)>& Body)
{
    QCoreApplication app(argc, argv);
    TScaleBenchArgs cmd;
    cmd.Factor = DefaultFactor;
    if (!ParseScaleBenchArgs(app.arguments(), cmd, Name, Options)) return 2;
    try {
        TScaleBenchRun run;
        run.Path = cmd.Path;
        run.Factor = cmd.Factor;
        run.DM = std::make_unique<TScaleDataModule>(run.Path, run.Dir.path(), run.Factor);
        run.DB = run.DM->UIBDB();
        Body(run);
    } catch (const Exception& e) {
        std::fprintf(stderr, "ошибка: %s\n", qPrintable(e.Message()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ошибка: %s\n", e.what());
        return 1;
    }
    return 0;
}
