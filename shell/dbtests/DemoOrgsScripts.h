#pragma once
// What the tests of the organisations directory's demo scripts share: the
// suite on the demo shop, a wait for a condition, and the item of "Скрипты"
// of Справочники → Организации opened from the main window's menu.
#include "db/demo/DemoData.h"
#include "refbooks/gui/OrgsForms.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTest>
#include <functional>

inline bool WaitForDemo(const std::function<bool()>& cond, int ms = kTestEventWaitMs) { return WaitUntil(cond, ms); }

class DemoShopTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }

    // Starts the program on the suite's database, opens the organisations
    // directory through its command and finds the script item with the
    // caption; nullptr when any step fails.
    QAction* StartWithOrgsScript(TOrvCashStartup& S, const QTemporaryDir& Program, const QString& Caption)
    {
        if (!StartDemoProgram(S, Program, Database()->Path()) || !S.MainWindow()) return nullptr;
        TMainOrvCashForm* main = S.MainWindow();
        main->UpdateActions();
        auto* orgs = qobject_cast<tK5RefOrgsForm*>(main->ExecuteAction(QStringLiteral("ActionRefOrgs")));
        if (!orgs || !WaitForDemo([&] { return orgs->ReadCount() > 0 && !orgs->IsOpening(); })) return nullptr;
        for (QAction* a : orgs->PMScripts->actions())
            if (a->text() == Caption) return a;
        return nullptr;
    }
};
