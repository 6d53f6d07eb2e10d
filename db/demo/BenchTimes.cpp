#include "db/demo/BenchTimes.h"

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
    QFile script(QDir(Folder).filePath(QStringLiteral("isql.sql")));
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    script.write(Sql.toUtf8());
    script.close();
    return BestOf3Ms([&] {
        QProcess pr;
        pr.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"),
                        script.fileName(), Database});
        pr.waitForFinished(-1);
        Answer = QString::fromUtf8(pr.readAllStandardOutput() + pr.readAllStandardError()).simplified();
    });
}
