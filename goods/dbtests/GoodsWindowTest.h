#pragma once
// The goods window tests' fixture: the directory-window fixture on a suite
// database holding the demo shop, with the windows of the directories and of
// the goods library registered, and one-value queries.
#include "refbooks/gui/tests/RefWindowTest.h"

#include "db/demo/DemoData.h"
#include "goods/gui/GoodsForms.h"
#include "refbooks/gui/RefbooksForms.h"

class GoodsWindowTest : public RefWindowTestBase {
public:
    static void SetUpTestSuite() {
        RefWindowTestBase::SetUpTestSuite();
        FillDemoShop(DB());
        RegisterRefbooksForms();
        RegisterGoodsForms();
    }

protected:
    static int64_t Int(const QString& sql) { return FibQueryValueDB(sql, {}, DB()).ToInt64(); }
    static QString Str(const QString& sql) { return FibQueryValueDB(sql, {}, DB()).ToString(); }
};
