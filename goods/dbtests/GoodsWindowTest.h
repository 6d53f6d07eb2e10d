#pragma once
// The goods window tests' fixture: the directory-window fixture on a suite
// database holding the demo shop, with the windows of the directories and of
// the goods library registered, and one-value queries.
#include "refbooks/gui/tests/RefWindowTest.h"

#include "db/demo/DemoData.h"
#include "goods/gui/GoodsForms.h"
#include "refbooks/gui/RefbooksForms.h"

#include <QDir>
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
    static int64_t Int(const QString& sql) { return FibQueryValueDB(sql, {}, DB()).ToInt64(); }
    static QString Str(const QString& sql) { return FibQueryValueDB(sql, {}, DB()).ToString(); }
};
