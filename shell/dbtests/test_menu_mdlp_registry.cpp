// Маркировка → the registry windows on the demo shop, the MDLP addresses
// pointed at a stub of the service: three of the shop's SGTIN of which the
// registry knows two, the box of a row, and our box with its packs.
#include "db/demo/DemoData.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/gui/MdlpQueryForms.h"
#include "core/ClientDataSet.h"
#include "datamodule/LookupSql.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "mdlp/tests/MdlpDemoStub.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {
class MenuMdlpRegistryTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
};

template <class T>
T* LastWindow()
{
    T* out = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* t = qobject_cast<T*>(w)) out = t;
    return out;
}

QString DemoSgtin(int Goods, int N)
{
    const QString m = DemoMark(Goods, N, false);
    return m.mid(2, 14) + m.mid(18, 13);
}
}  // namespace

TEST_F(MenuMdlpRegistryTest, RegistryWindowsFromTheMarkingMenu)
{
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start());
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    const int64_t hall = LkInt64(LkValue(DB(), nullptr, "select id from orgs where code = 'ST1'"));
    mdlp.Point({hall});

    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    for (const char* name : {"ActionMDLPQuerySGTINPublic", "ActionMDLPQuerySSCCPublic", "ActionMDLPQuerySSCC"}) {
        QAction* a = main->Action(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(a->isVisible() && a->isEnabled()) << name;
    }
    EXPECT_EQ(main->Action("ActionMDLPQuerySGTINPublic")->text(), "Поиск SGTIN в МДЛП по общедоступному реестру");

    main->ExecuteAction("ActionMDLPQuerySGTINPublic");
    auto* f = LastWindow<TMDLPQuerySGTINPublicForm>();
    ASSERT_NE(f, nullptr);
    // The medicine's two packs are known; the water's GTIN is not a medicine's here.
    const QString water = "04601234500211" + DemoSgtin(1, 1).mid(14);
    f->SetOrgID(hall);
    f->EditCode->setText(DemoSgtin(0, 1) + "|" + DemoSgtin(0, 2) + "|" + water);
    f->RunQuery();
    EXPECT_EQ(f->CDS()->RecordCount(), 2);
    EXPECT_EQ(f->MemoFailed->toPlainText(), "Не найдены SGTIN:  " + water);
    f->CDS()->First();
    f->SearchSSCCPublic();
    auto* box = LastWindow<TMDLPQuerySSCCPublicForm>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Поиск SSCC в МДЛП  по общедоступному реестру");
    EXPECT_GT(box->CDS()->RecordCount(), 5);

    main->ExecuteAction("ActionMDLPQuerySSCC");
    auto* own = LastWindow<TMDLPQuerySSCCForm>();
    ASSERT_NE(own, nullptr);
    own->SetOrgID(hall);
    own->EditCode->setText("146012345000000026");
    own->RunQuery();
    EXPECT_EQ(own->CDSSGTIN()->RecordCount(), 5);
    EXPECT_EQ(own->CDSParent()->RecordCount(), 1);
    EndMdlpModule();
}
