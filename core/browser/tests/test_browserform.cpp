// The embedded browser window (offscreen).
#include "core/IniFile.h"
#include "core/browser/BrowserForm.h"
#include "core/tests/TestEvents.h"
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// Each test calls this first; the application is created by the first call and shared by the rest.
// argc and argv are static because QApplication keeps references to them for its whole life.
QApplication* App()
{
    static int argc = 1;
    static char name[] = "core_browser_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
        // Has to come before the constructor on the next line, as its attribute is read there.
        PrepareWebEngine();
        new QApplication(argc, argv);
    }
    return qobject_cast<QApplication*>(qApp);
}

// The application goes before the program ends: deleting it shuts the web
// engine down in its own order (its threads, the render and zygote
// processes). Left to the end of the process, the engine's threads still
// ran while the program's statics were destroyed, and the exit could hang.
class AppEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        // Objects waiting for deleteLater are destroyed while the application still exists, since
        // no event loop will run after this to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete qApp;
    }
};
::testing::Environment* const g_appEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

TEST(BrowserForm, ActionsFollowTheBrowsersEvents)
{
    App();
    // The form deletes itself on close, so one on the stack must not be closed; it simply goes out
    // of scope.
    TMyWebBrowserForm f;
    EXPECT_EQ(f.windowTitle(), QString::fromUtf8("Встроенный веб-браузер"));
    EXPECT_FALSE(f.ActionStop->isEnabled());
    EXPECT_FALSE(f.ActionBack->isEnabled());
    EXPECT_FALSE(f.ActionForward->isEnabled());
    EXPECT_TRUE(f.ActionExecAddress->isEnabled());

    f.WebBrowserCommandStateChange(1, true);
    EXPECT_TRUE(f.ActionForward->isEnabled());
    EXPECT_FALSE(f.ActionBack->isEnabled());
    f.WebBrowserCommandStateChange(2, true);
    EXPECT_TRUE(f.ActionBack->isEnabled());
    f.WebBrowserCommandStateChange(3, false);  // other commands change nothing
    f.WebBrowserCommandStateChange(-1, false);
    EXPECT_TRUE(f.ActionBack->isEnabled());
    EXPECT_TRUE(f.ActionForward->isEnabled());

    struct Case {
        int progress, max, bar;
        const char* text;
    } cases[] = {{5, 0, 0, "0% загружено.."}, {50, 200, 25, "25% загружено.."}, {100, 100, 100, "100% загружено.."}};
    // The first case divides by a maximum of 0 and expects 0; the second is 50 * 100 / 200 = 25.
    for (const Case& c : cases) {
        f.WebBrowserProgressChange(c.progress, c.max);
        EXPECT_EQ(f.ProgressBar1->value(), c.bar);
        EXPECT_EQ(f.StatusPanels[0]->text(), QString::fromUtf8(c.text));
    }
    f.WebBrowserBeforeNavigate2();
    EXPECT_TRUE(f.ActionStop->isEnabled());
    // No page is loaded: the address is only logged, so the handler can be tested without the
    // network.
    f.WebBrowserDocumentComplete("http://x/");
    EXPECT_FALSE(f.ActionStop->isEnabled());
    EXPECT_EQ(f.ProgressBar1->value(), 0);
    EXPECT_EQ(f.StatusPanels[0]->text(), "");
    EXPECT_TRUE(f.MemoStatus->toPlainText().contains("DocumentComplete: http://x/"));
    f.WebBrowserStatusTextChange("link");
    EXPECT_EQ(f.StatusPanels[1]->text(), "link");
    f.WebBrowserTitleChange("Page");
    EXPECT_EQ(f.windowTitle(), "Page");

    EXPECT_EQ(TMyWebBrowserForm::ZoneName("file:///tmp/a.html"), QString::fromUtf8("Мой компьютер"));
    EXPECT_EQ(TMyWebBrowserForm::ZoneName("https://example.org/"), QString::fromUtf8("Интернет"));
    // The host has dots, so it is the "127." prefix that keeps this one out of the internet zone.
    EXPECT_EQ(TMyWebBrowserForm::ZoneName("http://127.0.0.1:8080/"), QString::fromUtf8("Местная интрасеть"));
}

TEST(BrowserForm, NavigatesToALocalFile)
{
    App();
    QTemporaryDir dir;
    const QString path = dir.filePath("page.html");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><head><title>Local page</title></head><body>hello</body></html>");
    file.close();

    TMyWebBrowserForm f;
    f.show();
    // The spy is set before Navigate so that a quick load cannot be missed.
    QSignalSpy done(f.WebBrowser, &QWebEngineView::loadFinished);
    f.Navigate(path);
    // Stop is on from the moment of the call, unless the load has already ended and switched it
    // off.
    EXPECT_TRUE(f.ActionStop->isEnabled() || done.count() > 0);
    // wait() looks only for a new signal, so one that has already arrived is checked by the count
    // first.
    ASSERT_TRUE(done.count() > 0 || done.wait(kTestEventWaitMs));
    // The plain path typed in has been replaced by the file URL the view reported.
    EXPECT_EQ(f.EditAddress->text(), QUrl::fromLocalFile(path).toString());
    EXPECT_TRUE(f.MemoStatus->toPlainText().contains("NavigateComplete2: " + QUrl::fromLocalFile(path).toString()));
    // The form connected its own loadFinished handler in its constructor, before the spy, and
    // slots run in the order of connection. Stop is therefore off once the spy has counted the
    // signal.
    EXPECT_FALSE(f.ActionStop->isEnabled());
    EXPECT_FALSE(f.ActionBack->isEnabled());
    // The title comes by a separate signal that may arrive after loadFinished, hence the wait.
    EXPECT_TRUE(WaitUntil([&f] { return f.windowTitle() == QStringLiteral("Local page"); })) << f.windowTitle().toStdString();
    EXPECT_EQ(f.StatusPanels[4]->text(), QString::fromUtf8("Мой компьютер"));
}

TEST(BrowserForm, BottomPanelHeightIsKept)
{
    App();
    QTemporaryDir dir;
    TznIniFile ini(dir.filePath("local.ini"));
    // The form reads and writes through DefaultIniFile, so the checks below mean something only if
    // that is this test's file.
    if (DefaultIniFile() != &ini) GTEST_SKIP() << "another settings store is the default";
    {
        TMyWebBrowserForm f;
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, kTestEventWaitMs));
        // The sum of the sizes leaves out the handle, so the two new sizes fill the splitter
        // exactly and are not rescaled.
        const int total = f.Splitter1->sizes().value(0) + f.Splitter1->sizes().value(1);
        f.Splitter1->setSizes({total - 200, 200});
        EXPECT_EQ(f.BottomHeight(), 200);
    }
    // The first form was never closed; its destructor at the end of the block wrote the height.
    EXPECT_EQ(ini.ReadInteger("TMyWebBrowserForm", "splitter1", 0), 200);
    {
        TMyWebBrowserForm f;
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, kTestEventWaitMs));
        // Here the stored 200 went through the constructor and was applied by the first show.
        EXPECT_EQ(f.Splitter1->sizes().value(1), 200);
    }
    ini.WriteInteger("TMyWebBrowserForm", "splitter1", 5);
    // Never shown, so BottomHeight returns the constructor's value, 5 raised to 30. Declared after
    // ini, the form is destroyed first and can still save into it.
    TMyWebBrowserForm f;  // never below the splitter's minimum
    EXPECT_EQ(f.BottomHeight(), TMyWebBrowserForm::SplitterMinSize);
}

}  // namespace
