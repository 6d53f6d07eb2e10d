#include "db/demo/BenchTimes.h"

#include "core/Exceptions.h"
#include "db/bench/BenchDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

double BestOf3Ms(const std::function<void()>& F)
{
    double best = 1e99;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        F();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

double IsqlBestOf3Ms(const QString& Database, const QString& Sql, const QString& Folder, QString& Answer)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty()) return 0;
    const auto best = [&](const QString& Name, const QString& Text, QString& Output) {
        QFile script(QDir(Folder).filePath(Name));
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Exception(QStringLiteral("Не могу записать файл %1: %2").arg(script.fileName(), script.errorString()));
        script.write(Text.toUtf8());
        script.close();
        return BestOf3Ms([&] {
            QProcess pr;
            pr.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"),
                            script.fileName(), Database});
            BenchWaitProcess(pr, "isql-fb");
            Output = QString::fromUtf8(pr.readAllStandardOutput() + pr.readAllStandardError()).simplified();
        });
    };
    const double whole = best(QStringLiteral("isql.sql"), Sql, Answer);
    QString none;
    const double empty = best(QStringLiteral("isql-empty.sql"), QStringLiteral("select 1 from rdb$database;\n"), none);
    return std::max(0.001, whole - empty);
}
