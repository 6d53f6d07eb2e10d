// Styles, tool-bar helpers and the power-off at the end of the run.
#include "ShellTestApp.h"
#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/StringList.h"
#include "core/gui/FormUtils.h"
#include "shell/PowerOff.h"
#include "core/gui/StyleUtils.h"
#include "core/gui/ToolbarHelper.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

// Checks application styles, the helpers attached to tool bars and windows, and the power-off
// request. The style test goes from built-in styles to files in the styles folder, watching the
// application's style sheet, and ends with no style. The helper tests attach helpers to small real
// widgets and look at the effect on them, running the event loop where the effect comes later.
// Style, main form and power-off object are global, so the tests that change them set them back at
// the end.
TEST(Styles, BuiltInFileAndSystemStyles)
{
    EnsureShellApp();
    EXPECT_TRUE(TznStyleUtils::BuiltInStyleNames().contains(QStringLiteral("Light")));
    EXPECT_TRUE(TznStyleUtils::IsStyleAvailableFromRes(QStringLiteral("Dark")));
    EXPECT_FALSE(TznStyleUtils::IsStyleAvailableFromRes(QStringLiteral("Nope")));
    TStringList info;
    ASSERT_TRUE(TznStyleUtils::GetStyleResInfo(QStringLiteral("Dark"), info));
    EXPECT_EQ(info.Strings(0), QStringLiteral("Name: Dark"));

    // The prefix picks a built-in style; a name without it, such as shop.qss below, is looked up
    // as a file in the styles folder.
    TznStyleUtils::ApplyStyle(QStringLiteral("Встроенный: Dark"));
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("QMdiArea")));
    EXPECT_EQ(TznStyleUtils::CurrentStyle(), QStringLiteral("Встроенный: Dark"));

    QDir().mkpath(TznStyleUtils::StylesFolder());
    QFile good(TznStyleUtils::StylesFolder() + QStringLiteral("shop.qss"));
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    // The leading comment carries the name, author and version that StyleIsValid returns in
    // TStyleInfo.
    good.write("/*\n Name: Shop\n Author: Иванов\n Version: 2\n*/\nQWidget { color: #101010; }\n");
    // Closing flushes the buffered text, so the style functions read the whole file.
    good.close();
    QFile bad(TznStyleUtils::StylesFolder() + QStringLiteral("broken.qss"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Usable as a style sheet but without the heading comment, so it is missing from the list and
    // refused by ApplyStyle.
    bad.write("QWidget { color: red; }\n");
    bad.close();
    EXPECT_EQ(TznStyleUtils::StyleFileNamesAvailable(), QStringList{QStringLiteral("shop.qss")});
    TStyleInfo si;
    ASSERT_TRUE(TznStyleUtils::StyleIsValid(good.fileName(), si));
    EXPECT_EQ(si.Name, QStringLiteral("Shop"));
    EXPECT_EQ(si.Author, QStringLiteral("Иванов"));
    EXPECT_EQ(si.Version, QStringLiteral("2"));

    TznStyleUtils::ApplyStyle(QStringLiteral("shop.qss"));
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#101010")));
    // What cannot be applied raises and leaves the style in use.
    for (const char* name : {"broken.qss", "missing.qss", "../Styles/shop.qss", "Встроенный: Nope"})
        EXPECT_THROW(TznStyleUtils::ApplyStyle(QString::fromUtf8(name)), Exception) << name;
    EXPECT_EQ(TznStyleUtils::CurrentStyle(), QStringLiteral("shop.qss"));
    TznStyleUtils::SetStyle(QString());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST(ToolbarHelpers, CaptionsSwitchIsKeptPerWindowAndBar)
{
    EnsureShellApp();
    TznIniFile ini(GetAppDataFolder() + QStringLiteral("toolbars-test.ini"));
    ASSERT_NE(DefaultIniFile(), nullptr);
    QMainWindow form;
    auto* bar = form.addToolBar(QStringLiteral("bar"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->addAction(QStringLiteral("Открыть"));
    auto* helper = new TToolbarHelper(bar);
    EXPECT_EQ(GetToolBarHelper(bar), helper);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    helper->SetShowCaptions(false);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // The section is the window's class name, so two plain QMainWindow objects share it.
    EXPECT_EQ(helper->IniSection(), QStringLiteral("QMainWindow"));

    QMainWindow form2;
    auto* bar2 = form2.addToolBar(QStringLiteral("bar"));
    bar2->setObjectName(QStringLiteral("ToolBar1"));
    // Same window class and same bar name as before, so this helper finds the switch turned off
    // through the first one.
    new TToolbarHelper(bar2);
    EXPECT_EQ(bar2->toolButtonStyle(), Qt::ToolButtonIconOnly);  // read back from the settings
    EXPECT_EQ(GetToolBarHelper(nullptr), nullptr);

    QWidget notABar;
    try {
        TToolbarHelper h(&notABar);
        // Reached only if the constructor did not throw.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Owner должен быть элементом класса TToolbar"));
    }
    EXPECT_THROW(TSDIChildMaximizeHelper h(bar), Exception);
}

TEST(ToolbarHelpers, DownHelperPressesTheButtonOnceAndFreesItself)
{
    EnsureShellApp();
    QToolButton button;
    QMenu menu;
    int shown = 0;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        ++shown;
        // Nobody is there to close the menu. aboutToShow comes before the menu is visible, so the
        // closing is queued for the event loop.
        QTimer::singleShot(0, &menu, &QMenu::close);
    });
    button.setMenu(&menu);
    // QPointer becomes null when its object is deleted, which lets the test see the helper free
    // itself.
    QPointer<TDownTBHelper> h = new TDownTBHelper(&button);
    // The constructor only schedules the press; the QTRY macros below run the event loop until it
    // has happened.
    EXPECT_EQ(shown, 0);
    QTRY_COMPARE(shown, 1);
    QTRY_VERIFY(h.isNull());
}

TEST(ToolbarHelpers, SdiChildIsKeptOverTheMainWindowsFreeArea)
{
    EnsureShellApp();
    QMainWindow main;
    auto* central = new QWidget(&main);
    main.setCentralWidget(central);
    main.addToolBar(QStringLiteral("t"))->addAction(QStringLiteral("x"));
    main.setGeometry(50, 60, 800, 600);
    main.show();
    // The helper is given only the child, so the window to measure must be set before it is
    // created.
    SetMainForm(&main);
    QWidget child;
    child.show();
    new TSDIChildMaximizeHelper(&child);
    // The central widget's size leaves out the tool bar, so the child must be smaller than the
    // whole main window.
    EXPECT_EQ(child.geometry().size(), central->size());
    main.resize(900, 650);
    QCoreApplication::processEvents();
    EXPECT_EQ(child.geometry().size(), central->size());
    // The main window is a local object, so the global pointer must not outlive it.
    SetMainForm(nullptr);
}

TEST(PowerOff, RequestedOnlyWhenTheFlagIsSet)
{
    struct Fake : IPowerOff {
        // The counter lives in the test because SetPowerOff takes ownership of the fake, and one
        // count must run on across both fakes.
        int* calls;
        bool ok;
        Fake(int* c, bool o) : calls(c), ok(o) {}
        bool PowerOff(QString& Error) override
        {
            ++*calls;
            if (!ok)
                Error = QStringLiteral("нет прав");
            return ok;
        }
    };
    EnsureShellApp();
    int calls = 0;
    // Installed before the flag is ever raised, so the requests below go to the fake and not to
    // the machine.
    SetPowerOff(std::make_unique<Fake>(&calls, true));
    SetExitWinOnTerminate(false);
    EXPECT_FALSE(DoExitWinOnTerminate());
    EXPECT_EQ(calls, 0);
    SetExitWinOnTerminate(true);
    EXPECT_TRUE(DoExitWinOnTerminate());
    EXPECT_EQ(calls, 1);
    SetPowerOff(std::make_unique<Fake>(&calls, false));
    // The flag is still set from above, so a successful request does not clear it. A refused
    // power-off also returns false; only the count tells it from a request not made.
    EXPECT_FALSE(DoExitWinOnTerminate());
    EXPECT_EQ(calls, 2);
    // The flag goes down before the fake is removed, so no request can be pending without it.
    SetExitWinOnTerminate(false);
    SetPowerOff(nullptr);
}
