// Маркировка → Обновить журнал входящих документов МДЛП on the demo shop with
// the MDLP address on the stub of the service: twelve documents the first
// time, none the second; "Проверить все входящие документы МДЛП" asks its
// question first and reports.
#include "core/gui/DesktopAlert.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/gui/LoadJournalDialog.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "mdlp/tests/MdlpDemoStub.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
class MenuMdlpJournalsTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
};

// The alert shown with the header, as "header|text" (closed alerts wait
// hidden for their deletion: they do not count).
QString alertWith(const QString& Header)
{
    QString out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<TDesktopAlert*>(w); a && a->isVisible() && a->HeaderText() == Header)
            out = a->HeaderText() + "|" + a->Message();
    return out;
}
}  // namespace

TEST_F(MenuMdlpJournalsTest, IncomingJournalFromTheMarkingMenu)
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
    QAction* a = main->Action(QStringLiteral("ActionMDLPLoadIncomeJournal"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(a->text(), QStringLiteral("Обновить журнал входящих документов МДЛП"));

    const QString done = "Чтение журнала входящих документов завершено";
    main->ExecuteAction(QStringLiteral("ActionMDLPLoadIncomeJournal"));
    EXPECT_EQ(alertWith(done), done + "|Прочитано: 12, Добавлено: 12, Исправлено: 0") << alertWith(done).toStdString();
    CloseHints();
    main->ExecuteAction(QStringLiteral("ActionMDLPLoadIncomeJournal"));
    EXPECT_EQ(alertWith(done), done + "|Прочитано: 0, Добавлено: 0, Исправлено: 0") << alertWith(done).toStdString();
    CloseHints();
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr,
                              "select count(*) from mdlp_income_docs where document_data is not null and id_orgs = " +
                                  QString::number(hall))),
              12);

    QString asked;
    QTimer::singleShot(200, [&asked] {
        auto* f = qobject_cast<TLoadJournalDialogForm*>(QApplication::activeModalWidget());
        if (!f) return;
        asked = f->windowTitle();
        f->findChild<QPushButton*>("OkBtn")->click();
    });
    main->ExecuteAction(QStringLiteral("ActionMDLPReloadIncomeJournal"));
    EXPECT_EQ(asked, "Запрос параметров чтения");
    EXPECT_EQ(alertWith(done), done + "|Прочитано: 12, Добавлено: 0, Исправлено: 0") << alertWith(done).toStdString();
    CloseHints();
    EndMdlpModule();
}
