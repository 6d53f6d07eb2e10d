// A key that is the shortcut of a window inside the main window and of the
// main window itself: the command nearest the focused widget runs.
#include "core/gui/ShortcutRule.h"
#include "gui_test_app.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(ShortcutRuleTest, TheFocusedWindowsCommandWinsOverTheMainWindowsAndYieldsWhenOff)
{
    EnsureGuiApp();
    InstallNearestShortcutRule();
    QMainWindow main;
    auto* mdi = new QMdiArea;
    main.setCentralWidget(mdi);
    QStringList ran;
    auto* till = new QAction(QStringLiteral("Чек розницы"), &main);
    till->setShortcut(Qt::Key_F2);
    main.addAction(till);
    QObject::connect(till, &QAction::triggered, [&ran] { ran << QStringLiteral("till"); });
    auto* list = new QDialog;
    auto* search = new QLineEdit(list);
    (new QVBoxLayout(list))->addWidget(search);
    auto* edit = new QAction(QStringLiteral("Изменить"), list);
    edit->setShortcut(Qt::Key_F2);
    edit->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    list->addAction(edit);
    QObject::connect(edit, &QAction::triggered, [&ran] { ran << QStringLiteral("card"); });
    mdi->addSubWindow(list);
    main.show();
    list->show();
    QApplication::setActiveWindow(&main);
    search->setFocus();
    QTest::qWait(20);

    QTest::keyClick(search, Qt::Key_F2);
    EXPECT_EQ(ran, QStringList{QStringLiteral("card")});
    // Without its own command (no right to edit) the window leaves F2 to the main window.
    ran.clear();
    edit->setEnabled(false);
    QTest::keyClick(search, Qt::Key_F2);
    EXPECT_EQ(ran, QStringList{QStringLiteral("till")});
    // Outside the window the main window's command runs.
    ran.clear();
    edit->setEnabled(true);
    mdi->setFocus();
    QTest::keyClick(mdi, Qt::Key_F2);
    EXPECT_EQ(ran, QStringList{QStringLiteral("till")});
}
