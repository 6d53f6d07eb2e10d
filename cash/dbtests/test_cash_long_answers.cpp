// A check server of the permissive mode that answers a receipt's marks with
// ten megabytes (an error of 500, or a 200 that is no JSON), and a directory
// of the check servers that answers its list so: the cashier's messages show
// at most 300 characters of it, and the till's logs ("alerts",
// "savecashlog.log" and the rest) grow by less than 64 KB.
#include "cash/dbtests/CashFormTest.h"
#include "cash/gui/CashForm.h"
#include "core/DataFolder.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/MessageForms.h"
#include "core/gui/WaitForm.h"
#include "core/tests/LogGrowth.h"
#include "datamodule/LookupSql.h"
#include "marking/GisMTCash.h"
#include "marking/tests/GisMTStubs.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class CashLongAnswers : public CashOpenReceiptTest {
public:
    static void SetUpTestSuite()
    {
        CashOpenReceiptTest::SetUpTestSuite();
        FillDemoMarks(DB());
    }

protected:
    void SetUp() override
    {
        CashOpenReceiptTest::SetUp();
        // The alerts go to the log "alerts" as the program's own alerts do.
        SetHintHandler([this](const QString& msg, const QString& header, int, const QString&, TMsgDlgType kind) -> QObject* {
            alerts << header + QStringLiteral(" | ") + msg;
            LogDesktopAlert(msg, header, kind);
            return nullptr;
        });
        InstallWaitForms();
        SetAppFileName(folder.filePath(QStringLiteral("orvcash")));
        TGisMTCashUtils::ResetHostList();
        TJson table = TJson::object();
        table[DemoMark(1, 1, true).toStdString()] = {{"huge", 500}};
        table[DemoMark(1, 2, true).toStdString()] = {{"huge", 200}};
        ASSERT_TRUE(stubs.Start(table, {"fast"}));
        local->SetGisMTCdnAddress(stubs.Url("cdn"));
        local->SetESMAddress(QString());
        ini->SetGisMTServerTimeout(5);
        ini->SetGISMT_CHECK_METHOD(2);
        ini->SetCheckMarksAfterSelect(false);
        f->UpdateState();
    }
    void TearDown() override
    {
        LkExec(DB(), nullptr, "delete from out_invoices_marks where gtin = :w", {{"w", DemoMarkGtin(1)}});
        TGisMTCashUtils::ResetHostList();
        CashOpenReceiptTest::TearDown();
        SetAppFileName(QString());
    }
    QTemporaryDir folder;
    gismtstub::Stubs stubs;
};

}  // namespace

// The till's receipt log is one file for the whole run, so every case is
// tried in one test: an error of 500 and a 200 that is no JSON.
TEST_F(CashLongAnswers, TheMessagesAndTheLogsNeverHoldTheWholeAnswer)
{
    // Method 2 asks the cashier (the question's text is what is shown), 3
    // stops the receipt with an alert (which goes to the log "alerts").
    // Status 0: the marks' answers are good, the directory of the check
    // servers answers ten megabytes when the receipt is saved.
    for (const auto& [method, status] : {std::pair{2, 500}, std::pair{2, 200}, std::pair{3, 200}, std::pair{3, 0}}) {
        SCOPED_TRACE(QString("method %1, status %2").arg(method).arg(status).toStdString());
        const bool list = status == 0;
        ASSERT_TRUE(stubs.Configure({{"cdn_huge", false}}));
        ini->SetGISMT_CHECK_METHOD(method);
        f->Model().CloseNaklad();
        QFile::remove(f->Model().GetSessionFileName());  // a new receipt, not the one left open
        ASSERT_TRUE(f->NewOpen());
        TGisMTCashUtils::ResetHostList();
        {
            TGisMTEnvScope env({DB(), ini.get(), local.get()});
            TGisMTCashUtils::CheckHosts(QStringLiteral("tok"), true, true);  // the lock the first answer left goes
        }
        QApplication::setActiveWindow(f);  // the check's windows had it
        ASSERT_TRUE(BarCodeScanerReceived(DemoMark(1, status == 500 ? 1 : list ? 3 : 2, true))) << alerts.join('|').toStdString();
        ASSERT_EQ(f->MainDS().RecordCount(), 1) << alerts.join('|').toStdString();
        if (list) {
            ASSERT_TRUE(stubs.Configure({{"cdn_huge", true}}));
            TGisMTCashUtils::ResetHostList();
            QFile::remove(TGisMTCashUtils::HostsFileName());
        }
        alerts.clear();
        const QString logs = GetLogFilesDir();
        const qint64 before = LogFolderBytes();
        const qint64 alertsBefore = QFileInfo(logs + "alerts.log").size(), cashBefore = QFileInfo(logs + "savecashlog.log").size();
        const int asks = stubs.Count("fast", gismtstub::kCheck);

        // Whatever the till asks about the failed check is answered "Отмена";
        // its text is kept.
        QStringList asked;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* m = QApplication::activeModalWidget();
            auto* d = qobject_cast<QDialog*>(m);
            if (!d || m->inherits("TWaitForm"))
                return;
            QString text;
            for (QLabel* l : m->findChildren<QLabel*>()) text += l->text() + u'\n';
            asked << text;
            d->reject();
        });
        timer.start();
        f->Action(QStringLiteral("ActionNew"))->trigger();  // F3
        timer.stop();

        EXPECT_EQ(stubs.Count("fast", gismtstub::kCheck), asks + (list ? 0 : 1));
        EXPECT_TRUE(f->Model().IsOpen());  // nothing saved
        ASSERT_FALSE(alerts.isEmpty() && asked.isEmpty()) << "the failed check said nothing";
        qsizetype longest = 0;
        for (const QString& a : alerts + asked) {
            longest = std::max(longest, a.size());
            EXPECT_LT(a.size(), 3000) << a.left(300).toStdString();
            EXPECT_FALSE(a.contains(QString(301, status == 500 ? u'E' : list ? u'z' : u'<')));
        }
        // The receipt log names the answer: its status, or its beginning and size.
        QFile cashLog(logs + "savecashlog.log");
        ASSERT_TRUE(cashLog.open(QIODevice::ReadOnly));
        cashLog.seek(cashBefore);
        const QString added = QString::fromUtf8(cashLog.readAll());
        EXPECT_TRUE(added.contains(status == 500 ? QStringLiteral("ответил 500 (внутренняя ошибка сервера)")
                                                 : QStringLiteral("(всего 10485760 байт)")))
            << added.toStdString();
        const qint64 grewAlerts = QFileInfo(logs + "alerts.log").size() - alertsBefore;
        const qint64 grewCash = QFileInfo(logs + "savecashlog.log").size() - cashBefore;
        EXPECT_LT(grewAlerts, 65536);
        EXPECT_LT(grewCash, 65536);
        EXPECT_LT(LogFolderBytes() - before, 65536);
        if (method == 3) EXPECT_GT(grewAlerts, 0);
        std::cerr << "[" << (list ? "server list" : "answer") << " of 10485760 bytes, method " << method << ", status " << status
                  << "] logs grew by " << (LogFolderBytes() - before)
                  << " bytes (alerts.log " << grewAlerts << ", savecashlog.log " << grewCash << "); longest message " << longest
                  << " characters" << std::endl;
    }
}
