#pragma once
// The command line of the scale-shop benchmarks: "--db <database>" (an
// existing scale shop; without it one is made), "--scale <factor>" and the
// benchmark's own whole-number options, each "--<name> <n>".
#include <QString>
#include <QStringList>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

struct TScaleBenchArgs {
    QString Path;
    double Factor = 0.1;
};

// Reads Args into Out and the named options; anything else prints the usage
// of the program Name and gives false.
inline bool ParseScaleBenchArgs(const QStringList& Args, TScaleBenchArgs& Out, const char* Name,
                                const std::vector<std::pair<const char*, int*>>& Options = {})
{
    for (int i = 1; i < Args.size(); ++i) {
        const QString& a = Args[i];
        const bool hasValue = i + 1 < Args.size();
        bool known = false;
        if (hasValue && a == QLatin1String("--db")) {
            Out.Path = Args[++i];
            known = true;
        } else if (hasValue && a == QLatin1String("--scale")) {
            Out.Factor = Args[++i].toDouble();
            known = true;
        } else if (hasValue) {
            for (const auto& [option, value] : Options)
                if (a == QLatin1String("--") + QLatin1String(option)) {
                    *value = Args[++i].toInt();
                    known = true;
                    break;
                }
        }
        if (!known) {
            QString usage = QStringLiteral("usage: %1 [--db <database>] [--scale <factor>]").arg(QLatin1String(Name));
            for (const auto& option : Options) usage += QStringLiteral(" [--%1 <n>]").arg(QLatin1String(option.first));
            std::fprintf(stderr, "%s\n", qPrintable(usage));
            return false;
        }
    }
    return true;
}
