#pragma once
// The goods window tests' fixture: the directory-window fixture on a suite
// database holding the demo shop, with the windows of the directories and of
// the goods library registered, and one-value queries.
#include "refbooks/gui/tests/RefWindowTest.h"

#include "db/demo/DemoData.h"
#include "goods/gui/GoodsForms.h"
#include "refbooks/gui/RefbooksForms.h"

#include "goods/CardsQuery.h"
#include "db/DBThread.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

class GoodsWindowTest : public RefWindowTestBase {
public:
    static void SetUpTestSuite() {
        RefWindowTestBase::SetUpTestSuite();
        FillDemoShop(DB());
        RegisterRefbooksForms();
        RegisterGoodsForms();
    }

protected:
    // With ORV_SHOT_DIR set, the window's picture is saved there.
    static void Shot(QWidget* W, const char* Name) {
        const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        W->grab().save(QDir(dir).filePath(QLatin1String(Name)));
    }
    // Runs a script with isql-fb on the suite database (closed meanwhile:
    // the data module and every idle attachment let go of the file); its
    // output, or "" with Error set. Skip the test when IsqlPath() is empty.
    static QString IsqlPath() {
        return TestServer::Enabled() ? QString() : QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    }
    QString RunIsql(const QString& Script, QString& Error) {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("q.sql")));
        if (!file.open(QIODevice::WriteOnly)) {
            Error = file.errorString();
            return QString();
        }
        file.write(Script.toUtf8());
        file.close();
        SetDM(nullptr);
        dm.reset();
        CloseIdleAttachments();
        DB()->Close();
        TTestProcess p;
        p.start(IsqlPath(), {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"),
                             file.fileName(), Database()->Path()});
        p.waitForFinished(60000);
        DB()->Open();
        Error = QString::fromUtf8(p.readAllStandardError());
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    static int64_t Int(const QString& sql) { return FibQueryValueDB(sql, {}, DB()).ToInt64(); }
    static QString Str(const QString& sql) { return FibQueryValueDB(sql, {}, DB()).ToString(); }
};
