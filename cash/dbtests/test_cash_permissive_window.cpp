// The permissive mode in the receipt window of the demo shop, its settings
// pointed at stand-ins of the GIS MT servers on 127.0.0.1 and no ESM module:
// a mark of the bottled water is checked as it is scanned; F3 checks the
// rest, and under method 2 a blocked mark brings the question
// "Внимание, разрешительный режим!" with "Продолжить продажу" and "Отмена".
#include "cash/dbtests/CashFormTest.h"
#include "cash/gui/CashForm.h"
#include "core/DataFolder.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/MessageForms.h"
#include "core/gui/WaitForm.h"
#include "datamodule/LookupSql.h"
#include "marking/GisMTCash.h"
#include "marking/tests/GisMTStubs.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QDir>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Scans demo marks into an open receipt and compares the requests counted by the stub servers with
// the state of the rows. Set-up runs from the base fixture, which provides the form and both
// settings objects, through the start of the stubs to the settings that point at them. Tests then
// act through the scanner entry point, the window's actions or the start-up host check. The host
// list is static and would pass from one test to the next, so it is reset at both ends.
class PermissiveWindowTest : public CashOpenReceiptTest {
public:
    static void SetUpTestSuite()
    {
        CashOpenReceiptTest::SetUpTestSuite();
        // Runs once for the suite, after the base has done its own suite set-up, because it needs
        // the database.
        FillDemoMarks(DB());
    }

protected:
    void SetUp() override
    {
        CashOpenReceiptTest::SetUp();
        InstallWaitForms();
        SetAppFileName(folder.filePath(QStringLiteral("orvcash")));
        TGisMTCashUtils::ResetHostList();
        TJson table = TJson::object();
        // Only mark 2 has an entry, and it is blocked. Marks 1 and 3, which the tests also scan,
        // are not in the table.
        table[DemoMark(1, 2, true).toStdString()] = {{"isBlocked", true}};
        // The stubs start before their address is asked for below. A failure here skips the test
        // body, while TearDown still runs.
        ASSERT_TRUE(stubs.Start(table, {"fast"}));
        local->SetGisMTCdnAddress(stubs.Url("cdn"));
        local->SetESMAddress(QString());
        ini->SetGisMTServerTimeout(2);
        ini->SetGISMT_CHECK_METHOD(2);
        // The form already exists from the base set-up, so it is told to refresh once the settings
        // have changed.
        f->UpdateState();
    }
    void TearDown() override
    {
        // Deletes the saved marks of this product before the base tears down, so that a sale saved
        // by one test cannot spoil the zero count another one expects.
        LkExec(DB(), nullptr, "delete from out_invoices_marks where gtin = :w", {{"w", DemoMarkGtin(1)}});
        TGisMTCashUtils::ResetHostList();
        CashOpenReceiptTest::TearDown();
        SetAppFileName(QString());
    }
    TClientDataSet& rows() { return f->MainDS(); }
    QTemporaryDir folder;
    gismtstub::Stubs stubs;
};

}  // namespace

TEST_F(PermissiveWindowTest, AMarkIsCheckedAtOnceAndABlockedOneBringsTheQuestion)
{
    // The demo: the trading floor has its token, the water's group asks for the check.
    ASSERT_FALSE(LkStr(LkValue(DB(), nullptr, "select first 1 token from orgs_tokens where token_type = 'GISMT_CASH' and id_orgs = "
                                              "(select id from orgs where name = 'Аптека №1 — торговый зал')"))
                     .isEmpty());
    ini->SetCheckMarksAfterSelect(true);
    ASSERT_TRUE(BarCodeScanerReceived(DemoMark(1, 1, true)));
    ASSERT_EQ(rows().RecordCount(), 1) << alerts.join('|').toStdString();
    EXPECT_TRUE(rows().FieldByName(QStringLiteral("NAME"))->AsString().startsWith(QStringLiteral("Вода питьевая детская 0,5л")));
    EXPECT_EQ(rows().FieldByName(QStringLiteral("GISMT_CHECKED"))->AsInteger(), 1);
    EXPECT_EQ(stubs.Count("fast", gismtstub::kCheck), 1);

    // The second mark is left to the closing.
    ini->SetCheckMarksAfterSelect(false);
    QApplication::setActiveWindow(f);  // the check's wait window had it
    ASSERT_TRUE(BarCodeScanerReceived(DemoMark(1, 2, true))) << alerts.join('|').toStdString();
    ASSERT_EQ(rows().RecordCount(), 2) << alerts.join('|').toStdString();
    // Still one request: the second scan added its row without asking the server.
    EXPECT_EQ(stubs.Count("fast", gismtstub::kCheck), 1);

    QString caption, question;
    QStringList buttons, waitTexts;
    QTimer timer;
    timer.setInterval(20);
    // The F3 trigger below does not return until the question is closed, so this timer, running
    // inside the modal loop, is what reads and answers it. Without it the test would hang.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Texts of the wait window are gathered on each tick, before the early return, because
        // that window may be gone by the time the question appears.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("TWaitForm"))
                for (QLabel* l : w->findChildren<QLabel*>())
                    if (!l->text().isEmpty() && !waitTexts.contains(l->text()))
                        waitTexts << l->text();
        QWidget* m = QApplication::activeModalWidget();
        // A filled caption doubles as the "already answered" flag, so later ticks neither read the
        // question again nor queue a second click.
        if (!m || !m->inherits("TConfirmForm1") || !caption.isEmpty())
            return;
        caption = m->windowTitle();
        auto* form = static_cast<TConfirmForm1*>(m);
        question = form->LabelText->text();
        // The ampersands that mark keyboard shortcuts are removed, otherwise the captions would
        // not match the plain texts expected below.
        for (QPushButton* b : m->findChildren<QPushButton*>())
            if (b->isVisible())
                buttons << b->text().remove(u'&');
        Shot(m, "permissive_question.png");
        if (const QString d = qEnvironmentVariable("ORV_SHOT_DIR"); !d.isEmpty())
            m->screen()->grabWindow(0).save(QDir(d).filePath(QStringLiteral("permissive_screen.png")));
        // The click is delayed so that this handler returns first. The button is the timer's
        // context object, so the click is dropped if the button is destroyed earlier.
        QTimer::singleShot(300, form->BtnNo, &QPushButton::click);  // "Отмена"
    });
    timer.start();
    f->Action(QStringLiteral("ActionNew"))->trigger();  // F3
    timer.stop();

    EXPECT_EQ(caption, QStringLiteral("Внимание, разрешительный режим!"));
    EXPECT_TRUE(question.contains(QStringLiteral("Продажа заблокирована"))) << question.toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Продолжить продажу"))) << buttons.join('|').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Отмена"))) << buttons.join('|').toStdString();
    EXPECT_TRUE(waitTexts.join('\n').contains(QStringLiteral("проверка марок в разрешительном режиме"), Qt::CaseInsensitive))
        << waitTexts.join('|').toStdString();
    // One request at the first scan and one at F3 make 2.
    EXPECT_EQ(stubs.Count("fast", gismtstub::kCheck), 2);
    // Cancelled: the receipt stays open with both rows, nothing is saved.
    EXPECT_TRUE(f->Model().IsOpen());
    EXPECT_EQ(rows().RecordCount(), 2);
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, "select count(*) from out_invoices_marks where gtin = :w", {{"w", DemoMarkGtin(1)}})), 0);
}

TEST_F(PermissiveWindowTest, TheHandCheckOfAMarkWaitsForItsWindow)
{
    auto* item = f->findChild<QAction*>(QStringLiteral("NGISMT_CHECK_QUERY"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Проверить параметры марки в ГИС МТ"));
    EXPECT_FALSE(item->isVisible());  // no window registered
    // The dash is a marker: the handler is expected to receive an empty mark, and only a changed
    // value proves that it was called at all.
    QString mark = QStringLiteral("-");
    int64_t storage = 0;
    SetShowGisMTQueryMark([&](const QString& Mark, int64_t Storage) {
        mark = Mark;
        storage = Storage;
    });
    f->NGISMT_CHECK_QUERYClick();
    EXPECT_EQ(mark, QString());
    EXPECT_TRUE(saw(QStringLiteral("Не указана марка")));
    ASSERT_TRUE(BarCodeScanerReceived(DemoMark(1, 3, true)));
    f->NGISMT_CHECK_QUERYClick();
    EXPECT_EQ(mark, rows().FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString());
    EXPECT_FALSE(mark.isEmpty());
    EXPECT_EQ(storage, f->Model().CurrStorage);
    // The handler captures locals of this test by reference, so it is removed before they go out
    // of scope.
    SetShowGisMTQueryMark({});
}

TEST_F(PermissiveWindowTest, TheServersAreCheckedWhenTheTillOpens)
{
    // The environment receives plain pointers to objects of the fixture, hence the empty one set
    // at the end.
    TGisMTCashUtils::SetEnv({DB(), ini.get(), local.get()});
    const TCashGisMTHostsCheck check = GisMTCashHostsCheck();
    ASSERT_TRUE(check.OnStart && check.Check);
    EXPECT_FALSE(check.OnStart());  // "CheckHostsOnStart" off
    ini->SetGisMTCheckHostsOnStart(true);
    EXPECT_TRUE(check.OnStart());
    // Here a filled ESM address turns the start-up check off even though its own setting is on;
    // the setting two lines below lets both work together.
    local->SetESMAddress(QStringLiteral("127.0.0.1:1"));
    EXPECT_FALSE(check.OnStart());  // the ESM module serves alone
    ini->SetESMESMNotBlockOldMethods(true);
    EXPECT_TRUE(check.OnStart());
    local->SetESMAddress(QString());
    check.Check(f->Model().CurrStorage);
    // One check asks the CDN for its information once and the single host "fast" for its health
    // once.
    EXPECT_EQ(stubs.Count("cdn", gismtstub::kInfo), 1);
    EXPECT_EQ(stubs.Count("fast", gismtstub::kHealth), 1);
    // Each opening rescans.
    check.Check(f->Model().CurrStorage);
    EXPECT_EQ(stubs.Count("cdn", gismtstub::kInfo), 2);
    TGisMTCashUtils::SetEnv({});
}
