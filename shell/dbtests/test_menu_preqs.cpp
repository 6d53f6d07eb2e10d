// Документы → Заявки поставщикам on the demo shop: the list opens with the
// demo requests; a request for "ЗАО «Катрен»" is added (refused first without
// a supplier), two rows typed into it, marked ready and sent through the
// supplier's demo script, which leaves its file beside the PDF; a script run
// of ExportAllNotSentOutPreqs then finds nothing more to send and logs it.
// The list's sorts, filters, total, the rows' deletion and the requests'
// deletion follow.
#include "core/AnsiCodec.h"
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/LogFile.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "gridviews/ZnDBGrid.h"
#include "inventory/gui/PReqForms.h"
#include "refbooks/gui/ComboEdit.h"
#include "scripting/MyFastScript.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoProgram.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

namespace {
// Takes a supplier request through its whole life in one long test: added, filled, marked ready,
// sent, sorted, filtered and deleted. Each test gets its own running program and temporary folder,
// while the demo data is shared by the suite. Actions that open a modal dialog need a polling
// answerer set up beforehand, and actions that reload the list are followed by a wait before
// anything is read. The steps depend on each other: the request created first is the one sent and
// finally deleted, and the record counts follow from that.
class MenuPReqsTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        StoreDemoScripts(DB());
        FillDemoPReqs(DB());
    }
    static Variant value(const QString& Sql, const TVariantDynArray& P = {}) { return DM()->Statements().QueryValue(Sql, P); }
    static int64_t num(const QString& Sql, const TVariantDynArray& P = {})
    {
        const Variant v = value(Sql, P);
        // A query that finds no row gives 0, which lets the test tell a missing request from a
        // stored one.
        return v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
    void SetUp() override
    {
        Program = std::make_unique<QTemporaryDir>();
        Startup = std::make_unique<TOrvCashStartup>();
        ASSERT_TRUE(StartDemoProgram(*Startup, *Program, Database()->Path()));
        Main = Startup->MainWindow();
        ASSERT_NE(Main, nullptr);
        Main->UpdateActions();
        DM()->OnSetLoginParams = nullptr;
        // The handler writes into this fixture, so TearDown removes it before the object goes
        // away.
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            alerts << Msg;
            return nullptr;
        });
    }
    void TearDown() override
    {
        SetHintHandler({});
        // The program goes first, so that it has let go of its files before the temporary folder
        // is deleted.
        Startup.reset();
        Program.reset();
    }
    // Runs Fn on each modal dialog of type W while Fn answers true (polled).
    template <class W>
    static void WhileModal(std::function<bool(W*)> Fn)
    {
        // The timer is on the heap because this function returns at once, before the dialog
        // exists. It lives until Fn answers false, so Fn must do so in the end, and whatever Fn
        // captures by reference must live as long.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, Fn] {
            auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
            // Other kinds of modal window are left alone, and so is a dialog that has already been
            // hidden by its acceptance.
            if (!w || !w->isVisible()) return;
            if (!Fn(w)) {
                timer->stop();
                // Deletion is deferred because this code runs inside the timer's own signal.
                timer->deleteLater();
            }
        });
        timer->start();
    }
    // Waits for the list to finish loading, but for no longer than the shared test limit. Running
    // out of time is not reported here; it shows up in the checks that follow.
    static void WaitOpen(Tk5RefPReqsForm* F)
    {
        QElapsedTimer t;
        t.start();
        while (F->Busy() && t.elapsed() < kTestEventWaitMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
        // One more pass delivers events that were queued as the loading ended.
        QApplication::processEvents();
    }
    static void shot(QWidget* w, const QString& name)
    {
        // Pictures are saved only when this variable names a folder, so an ordinary run writes
        // none.
        const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        QCoreApplication::processEvents();
        // The form sits inside the main window, so the picture shows that whole window.
        w->window()->grab().save(dir + QLatin1Char('/') + name);
    }
    // Declared before the program object, so that even default destruction, which runs in reverse
    // order, removes the folder last.
    std::unique_ptr<QTemporaryDir> Program;
    std::unique_ptr<TOrvCashStartup> Startup;
    // Not owned: it points into the startup object and is invalid once that is reset.
    TMainOrvCashForm* Main = nullptr;
    QStringList alerts;
};
}  // namespace

TEST_F(MenuPReqsTest, DocumentsMenuAddsARequestAndSendsItThroughTheSuppliersScript)
{
    QAction* a = Main->Action(QStringLiteral("ActionPReqs"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->isEnabled());
    auto* f = dynamic_cast<Tk5RefPReqsForm*>(Main->ExecuteAction(QStringLiteral("ActionPReqs")));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(f->parentWidget()) != nullptr);
    EXPECT_EQ(f->Pages->currentIndex(), 0);
    EXPECT_EQ(f->EditDateFrom->text(), QDate::currentDate().addDays(-1).toString(QStringLiteral("dd.MM.yyyy")));
    f->ActionOpen->trigger();
    WaitOpen(f);
    ASSERT_NE(f->QueryPreqHeaders(), nullptr) << alerts.join('\n').toStdString();
    EXPECT_EQ(f->QueryPreqHeaders()->RecordCount(), 3);
    EXPECT_EQ(f->Pages->currentIndex(), 1);
    EXPECT_FALSE(f->LabSum->text().isEmpty());
    EXPECT_NE(f->LabSum->text(), QStringLiteral("0"));

    const int64_t katren = num(QStringLiteral("select id from orgs where code = 'SUP2'"));
    // A header without a supplier is refused and the editor comes back.
    int shown = 0;
    // The same answerer serves both appearances of the editor. The first time it enters only the
    // number and returns true to keep polling; the second time it picks the supplier and returns
    // false. The number is not typed again, so finding "З-15" stored also proves that the editor
    // kept its contents after the refusal.
    WhileModal<TEditPReqForm>([&](TEditPReqForm* d) {
        ++shown;
        if (shown == 1) {
            d->edit_NUMBER_DOC->setText(QStringLiteral("З-15"));
            EXPECT_TRUE(d->windowTitle().startsWith(QStringLiteral("Заявка З-15 от ")));
            d->accept();
            return true;
        }
        GetElement(d->edit_ID_ORGS)->SetIDInt(katren);
        d->edit_INFO->setPlainText(QStringLiteral("К понедельнику"));
        d->accept();
        return false;
    });
    f->ActionAddPreq->trigger();
    WaitOpen(f);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(alerts.join('\n').contains(QStringLiteral("Необходимо указать поставщика")));
    const int64_t z = num(QStringLiteral("select id from out_preq where number_doc = 'З-15'"));
    ASSERT_NE(z, 0);
    // Exactly one record shows that the refused attempt left nothing behind.
    EXPECT_EQ(num(QStringLiteral("select count(*) from out_preq where number_doc = 'З-15'")), 1);
    EXPECT_EQ(f->HeaderValue("ID").ToInt64(), z);

    // Two rows typed by hand.
    for (auto [name, qty, price] : {std::tuple{"Корвалол капли 25 мл", "12", "45,50"}, std::tuple{"Йод 5% 10 мл", "30", "19"}}) {
        // Adding a row opens the dialog and is over before the loop moves on, so the captured loop
        // values are still alive when the answerer uses them.
        WhileModal<TEditPReqDetailForm>([&](TEditPReqDetailForm* d) {
            d->EditGoods->setText(QString::fromUtf8(name));
            d->EditQuantity->setText(QString::fromLatin1(qty));
            d->EditPrice->setText(QString::fromLatin1(price));
            d->accept();
            return false;
        });
        f->ActionAddPreqDetail->trigger();
    }
    ASSERT_NE(f->QueryPReqRows(), nullptr);
    EXPECT_EQ(f->QueryPReqRows()->RecordCount(), 2);
    // The cursor stands on the row added last.
    EXPECT_EQ(f->QueryPReqRows()->FieldByName(QStringLiteral("NAME1"))->AsString(), QStringLiteral("Йод 5% 10 мл"));
    // The price is typed with a decimal comma, so this also checks its parsing: 12 * 45.5 is 546,
    // 30 * 19 is 570, and the sum is 1116.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("select sum(quantity * price) from out_preq_rows where id_out_preq = :z"), {Variant(z)}).ToDouble(),
                     12 * 45.5 + 30 * 19);

    // Not ready: the send is refused; marked ready, it goes.
    f->ActionExportPreq->trigger();
    EXPECT_TRUE(alerts.join('\n').contains(QStringLiteral("отмечена как неоформленная")));
    f->ActionStatusUse->trigger();
    WaitOpen(f);
    EXPECT_EQ(num(QStringLiteral("select can_use from out_preq where id = :z"), {Variant(z)}), 1);
    EXPECT_EQ(f->HeaderValue("ID").ToInt64(), z);
    // Earlier messages are dropped so that they cannot satisfy the checks on the sending.
    alerts.clear();
    const QString out = GetLogFilesDir() + QStringLiteral("preq_") + QString::number(z) + QStringLiteral(".txt");
    const QString pdf = GetTempFolder() + QStringLiteral("Заявка ") + QString::number(z) + QStringLiteral(".PDF");
    // Both files go to folders outside the test's temporary one. Leftovers with the same id are
    // removed, so their presence afterwards proves that this sending wrote them.
    QFile::remove(out);
    QFile::remove(pdf);
    f->ActionExportPreq->trigger();
    WaitOpen(f);
    EXPECT_TRUE(alerts.contains(QStringLiteral("Заявка отправлена"))) << alerts.join('\n').toStdString();
    EXPECT_FALSE(value(QStringLiteral("select date_sent from out_preq where id = :z"), {Variant(z)}).IsNull());
    EXPECT_TRUE(QFile::exists(pdf));
    QFile o(out);
    ASSERT_TRUE(o.open(QIODevice::ReadOnly)) << out.toStdString();
    const QString text = AnsiToString(o.readAll());  // a script's string list writes the ANSI code page
    EXPECT_TRUE(text.contains(QStringLiteral("zakaz@katren.demo")));
    EXPECT_TRUE(text.contains(QStringLiteral("Корвалол капли 25 мл;12")));
    EXPECT_TRUE(text.contains(QStringLiteral("PDF: ") + pdf)) << text.toStdString();
    f->GridPReqs->setFocus();
    shot(f, QStringLiteral("preqs_sent.png"));

    // The schedule's procedure finds nothing more to send and says so in the log.
    {
        // Compiling and running are separate steps here, so a syntax error and a failure during
        // the run are reported apart.
        TMyFastScript s;
        s.Lines = QStringList{QStringLiteral("begin"), QStringLiteral("  ExportAllNotSentOutPreqs(false);"), QStringLiteral("end.")};
        ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString();
        s.Execute();
        EXPECT_TRUE(s.ErrorMsg.isEmpty()) << s.ErrorMsg.toStdString();
    }
    QFile log(GetLogFilesDir() + QStringLiteral("ExportOnePreq.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(AnsiToString(log.readAll()).contains(QStringLiteral("ExportAllNotSentOutPreqs: отправлено 0 из 0")));
    // The count goes to the user as a hint as well as to the log.
    EXPECT_TRUE(alerts.contains(QStringLiteral("Отправлено 0 заявок")));

    // Sorted by sums, the largest first, without a new query.
    f->EditSortHeaders->setCurrentIndex(2);
    f->QueryPreqHeaders()->First();
    const double first = f->HeaderValue("PREQ_SUM").ToDouble();
    f->QueryPreqHeaders()->Next();
    EXPECT_GE(first, f->HeaderValue("PREQ_SUM").ToDouble());
    // Three demo requests and the one added above.
    EXPECT_EQ(f->QueryPreqHeaders()->RecordCount(), 4);
    // The filters take effect at the next opening: ready and unsent only.
    f->EditFilterCan_use->setCurrentIndex(2);
    f->EditFilterSent->setCurrentIndex(1);
    // Still four: changing the filters does not touch the rows already loaded.
    EXPECT_EQ(f->QueryPreqHeaders()->RecordCount(), 4);
    f->ActionOpen->trigger();
    WaitOpen(f);
    EXPECT_EQ(f->QueryPreqHeaders()->RecordCount(), 1);
    // The added request is ready too, but it now has a sending date and so drops out.
    EXPECT_EQ(f->HeaderValue("NUMBER_DOC").ToString(), QStringLiteral("П-7"));
    // Not ready yet: "Перенабрать" is offered, and says it is not built.
    f->EditFilterCan_use->setCurrentIndex(0);
    f->EditFilterSent->setCurrentIndex(0);
    f->ActionOpen->trigger();
    WaitOpen(f);
    // Back to the unfiltered list, since this request would not pass the previous filters.
    ASSERT_TRUE(f->FindRec(QString::number(num(QStringLiteral("select id from out_preq where number_doc = 'З-1'")))));
    // Brings the buttons' state in line with the row just found before it is checked.
    f->CheckButtons();
    EXPECT_TRUE(f->ActionReOrder->isEnabled());
    QString warned;
    // Replaces the message box, so the text can be compared and nobody has to close a window.
    f->WarningBox = [&](const QString& T) { warned = T; };
    f->ActionReOrder->trigger();
    EXPECT_EQ(warned, QStringLiteral("В разработке. Обратитесь в техподдержку."));
    // A row and then the whole request deleted.
    f->Confirm = [](const QString&) { return 1; };
    // The cursor was moved to another request above, so the added one must be found again before
    // anything is deleted.
    ASSERT_TRUE(f->FindRec(QString::number(z)));
    f->ActionDeletePReqDetail->trigger();
    EXPECT_EQ(f->QueryPReqRows()->RecordCount(), 1);
    // One row is still in the request at this point, so the zero row count below shows that rows
    // are deleted together with their header.
    f->ActionDeletePReq->trigger();
    WaitOpen(f);
    EXPECT_EQ(num(QStringLiteral("select count(*) from out_preq where id = :z"), {Variant(z)}), 0);
    EXPECT_EQ(num(QStringLiteral("select count(*) from out_preq_rows where id_out_preq = :z"), {Variant(z)}), 0);
    // Four less the deleted one, so the demo requests are untouched.
    EXPECT_EQ(f->QueryPreqHeaders()->RecordCount(), 3);
    // The list's print hands its filters quoted.
    EXPECT_TRUE(f->ListPrintVariables().contains(QStringLiteral("VarSortHeaders='Суммы'")));
    // Only the start of the value is checked, because after the deletion another request is
    // current.
    EXPECT_TRUE(f->OnePrintVariables().join('\n').contains(QStringLiteral("VarNUMBER_DOC='")));
    f->close();
}
