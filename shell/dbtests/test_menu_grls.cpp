// Справочники → Реестр цен производителей on the demo shop, as the
// merchandiser, against a stub of the state register's site
// (registries/tests/data/grls_stub.py): "Реестр ЛС" on a row with a
// certificate number searches it; with "Автоматически открывать детализацию"
// each move shows the forms and producers; "Внешн.браузер" hands the search
// address to the system's opener; "Реестр цен" brings the register back
// filtered by the number; an unrecognised page offers the "Подтверждение:"
// choices; empty fields ask nothing of the site.
#include "core/tests/http_servers.h"
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "db/demo/DemoData.h"
#include "db/demo/DemoRegistryPrices.h"
#include "db/testing/DbTestFixture.h"
#include "registries/gui/GRLSFindForm.h"
#include "registries/gui/ProducerReestrForms.h"
#include "settings/AppIniFile.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoProgram.h"
#ifdef ORV_WITH_CORE_BROWSER
#include "core/browser/BrowserForm.h"
#include "core/tests/TestEvents.h"
#endif

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

namespace {
using namespace demotest;

// Stands in for the system's opener of addresses and files.
class OpenerStub : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void open(const QUrl& Url) { Opened << Url; }
};

class MenuGrlsTest : public DbTest {
protected:
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoRegistryPrices(DB());
    }
};
}  // namespace

TEST_F(MenuGrlsTest, SearchFromThePriceRegisterDetailBrowserAndBack) {
    testsrv::ChildServer stub;
    ASSERT_TRUE(stub.StartFile(QString(ORV_SOURCE_DIR) + QStringLiteral("/registries/tests/data/grls_stub.py"),
                               {QStringLiteral("serve")}));
    const QString site = QStringLiteral("http://127.0.0.1:") + QString::number(stub.port);

    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path(), QStringLiteral("Товаровед")));
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    AppIniFile()->WriteString(QStringLiteral("TGRLSFindForm"), QStringLiteral("site"), site);
    AppIniFile()->WriteBool(QStringLiteral("TGRLSFindForm"), QStringLiteral("autoopendetail"), false);
    QStringList alerts;
    SetHintHandler([&](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << Msg;
        return nullptr;
    });
    OpenerStub opener;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &opener, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    struct Reset {
        ~Reset() {
            SetHintHandler({});
            QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
            QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        }
    } reset;

    // Справочники → Реестр цен производителей, the row of "ЛП-000101".
    auto* reg = qobject_cast<Tk5RefProducerReestrForm*>(main->ExecuteAction(QStringLiteral("ActionProducerReestr")));
    ASSERT_NE(reg, nullptr);
    ASSERT_TRUE(WaitFor([&] { return reg->ReadCount() > 0 && !reg->IsOpening(); }));
    EXPECT_EQ(reg->Table()->RecordCount(), 4);
    ASSERT_TRUE(reg->BtnGRLS->isVisible());
    reg->EditRegNumber->setText(QStringLiteral("ЛП-000101"));
    reg->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !reg->IsOpening() && reg->Table()->RecordCount() == 1; }));

    // "Реестр ЛС": the search window, searched by that number.
    reg->BtnGRLS->trigger();
    TGRLSFindForm* f = TGRLSFindForm::Instance();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(WaitFor([&] { return f->SearchCount() == 1; })) << alerts.join(u'|').toStdString();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'|').toStdString();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Поиск информации на сайте ") + site.mid(7));
    EXPECT_EQ(f->EditRegNumber->text(), QStringLiteral("ЛП-000101"));
    ASSERT_EQ(f->CDS->RecordCount(), 3);
    EXPECT_EQ(f->CDS->FieldByName(QStringLiteral("REG_NUMBER"))->AsString(), QStringLiteral("ЛП-000101"));
    EXPECT_EQ(f->CDS->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Препарат 1 \"Плюс\" АБ"));
    EXPECT_EQ(f->CDSDetailForm->RecordCount(), 0);
    // No window takes an entry: both hand-over commands stay away.
    EXPECT_FALSE(f->ActionGRLSEnter->isVisible());
    EXPECT_FALSE(f->ActionGRLSEnter1->isEnabled());

    // "Автоматически открывать детализацию": the current entry's forms and producers, then on every move.
    f->NAutoOpenDetail->trigger();
    EXPECT_EQ(f->CDSDetailForm->RecordCount(), 3);
    EXPECT_EQ(f->CDSDetailProducer->RecordCount(), 2);
    f->CDS->Next();
    EXPECT_EQ(f->CDSDetailForm->RecordCount(), 3);
    EXPECT_EQ(f->CDSDetailProducer->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("АО \"Завод\""));
    f->resize(1100, 650);
    Shot(f, QStringLiteral("grls_search_detail.png"));
    f->NAutoOpenDetail->trigger();
    f->CDS->Next();
    EXPECT_EQ(f->CDSDetailForm->RecordCount(), 0);

    // "Внешн.браузер": the search address of page 1 goes to the system's opener.
    f->ActionOpenExtBrowser->trigger();
    ASSERT_EQ(opener.Opened.size(), 1);
    EXPECT_EQ(opener.Opened[0].toString(QUrl::FullyEncoded).toStdString(),
              (site + QStringLiteral("/GRLS.aspx?RegNumber=%D0%9B%D0%9F-000101&MnnR=&lf=&TradeNmR=&OwnerName=&MnfOrg="
                                    "&MnfOrgCountry=&isfs=0&isND=-1&regtype=&pageSize=10&order=TradeName&orderType=asc"
                                    "&pageNum=1")).toStdString());
    f->ActionOpenExtBrowserDetail->trigger();
    ASSERT_EQ(opener.Opened.size(), 2);
    EXPECT_EQ(opener.Opened[1].toString(), site + QStringLiteral("/Grls_View_v2.aspx?routingGuid=guid-03&t="));
#ifdef ORV_WITH_CORE_BROWSER
    // "Внутр.браузер": the search address in the built-in browser window, not the system's.
    f->ActionWebBrowser->trigger();
    TMyWebBrowserForm* browser = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<TMyWebBrowserForm*>(w); b && b->isVisible()) browser = b;
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->EditAddress->text().startsWith(site + QStringLiteral("/GRLS.aspx?RegNumber=")))
        << browser->EditAddress->text().toStdString();
    EXPECT_EQ(opener.Opened.size(), 2);
    browser->close();
#endif

    // "Реестр цен": the register again, filtered by the number.
    reg->EditRegNumber->clear();
    reg->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !reg->IsOpening() && reg->Table()->RecordCount() == 4; }));
    f->ActionPriceRegister->trigger();
    EXPECT_EQ(reg->EditRegNumber->text(), QStringLiteral("ЛП-000101"));
    ASSERT_TRUE(WaitFor([&] { return !reg->IsOpening() && reg->Table()->RecordCount() == 1; }));
    EXPECT_EQ(reg->Table()->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Парацетамол"));

    // An answer the program cannot read: "Подтверждение:", the page shown through the opener.
    for (QLineEdit* e : {f->EditRegNumber, f->EditTradeName}) e->clear();
    f->EditTradeName->setText(QStringLiteral("BROKEN"));
    bool asked = false;
    OnModal<TGrlsUnrecognisedDialog>([&](TGrlsUnrecognisedDialog* d) {
        asked = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Подтверждение:"));
        Shot(d, QStringLiteral("grls_unrecognised.png"));
        d->Buttons[TGrlsUnrecognisedDialog::ResultExternal]->click();
    });
    const int searches = f->SearchCount();
    f->ActionOpen->trigger();
    ASSERT_TRUE(WaitFor([&] { return f->SearchCount() > searches && opener.Opened.size() == 3; }));
    EXPECT_TRUE(asked);
    ASSERT_TRUE(opener.Opened[2].isLocalFile());
    EXPECT_TRUE(opener.Opened[2].toLocalFile().endsWith(QStringLiteral(".html")));
    QFile saved(opener.Opened[2].toLocalFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_FALSE(saved.readAll().contains("ctl00_plate_lrecn"));
    saved.remove();
    EXPECT_EQ(f->CDS->RecordCount(), 3);  // the earlier list stays

    // No field filled: the warning, and the site is not asked.
    f->EditTradeName->clear();
    alerts.clear();
    f->ActionOpen->trigger();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Необходимо указать один из параметров поиска\r\nПродолжение невозможно.")});
    EXPECT_FALSE(f->IsSearching());
    f->close();
}

#include "test_menu_grls.moc"
