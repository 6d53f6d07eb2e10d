// The built-in web browser in the program: "Сервис → Встроенный web-браузер"
// opens an empty one (a second command brings the same window forward), and
// the EGAIS data window's "Открыть во внутр. браузере" opens the document's
// link in one, reused while it stays open; the system's browser is not asked.
#include "core/ErrorHandler.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "marking/gui/ShowEgaisDocParamsForm.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#ifdef ORV_WITH_CORE_BROWSER
#include "core/browser/BrowserForm.h"

namespace {
using namespace demotest;

class SystemBrowserStub : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void open(const QUrl& Url) { Opened << Url; }
};

QList<TMyWebBrowserForm*> OpenBrowsers() {
    QList<TMyWebBrowserForm*> r;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<TMyWebBrowserForm*>(w); b && b->isVisible()) r << b;
    return r;
}

class MenuWebBrowserTest : public TDemoMenuTest {
protected:
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
};
}  // namespace

TEST_F(MenuWebBrowserTest, ServiceMenuAndTheEgaisLinkOpenTheBuiltInBrowser) {
    SystemBrowserStub system;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &system, "open");
    struct Reset {
        ~Reset() { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    } reset;

    QAction* item = Main->Action(QStringLiteral("ActionWebBrowser"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Встроенный web-браузер"));
    EXPECT_TRUE(item->isVisible());
    QPointer<TMyWebBrowserForm> empty = qobject_cast<TMyWebBrowserForm*>(Main->ExecuteAction(QStringLiteral("ActionWebBrowser")));
    ASSERT_FALSE(empty.isNull());
    EXPECT_TRUE(empty->isVisible());
    EXPECT_TRUE(empty->EditAddress->text().isEmpty());
    EXPECT_EQ(Main->ExecuteAction(QStringLiteral("ActionWebBrowser")), empty.data());
    EXPECT_EQ(OpenBrowsers().size(), 1);

    // The EGAIS data window's link: a browser of its own, reused by the next press.
    const QString link = QStringLiteral("http://127.0.0.1:9/egais/check?id=0001");
    TShowEgaisDocParamsForm egais;
    egais.setAttribute(Qt::WA_DeleteOnClose, false);
    egais.EditURL->setText(link);
    egais.ButtonBrowserInnerClick();
    QList<TMyWebBrowserForm*> open = OpenBrowsers();
    ASSERT_EQ(open.size(), 2);
    TMyWebBrowserForm* shown = open[0] == empty ? open[1] : open[0];
    EXPECT_EQ(shown->EditAddress->text(), link);
    egais.EditURL->setText(link + QStringLiteral("2"));
    egais.ButtonBrowserInnerClick();
    EXPECT_EQ(OpenBrowsers().size(), 2);
    EXPECT_EQ(shown->EditAddress->text(), link + QStringLiteral("2"));
    EXPECT_TRUE(system.Opened.isEmpty());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    for (TMyWebBrowserForm* b : OpenBrowsers()) b->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(empty.isNull());
}

#include "test_menu_web_browser.moc"
#endif
