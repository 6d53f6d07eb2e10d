// An administrator's walk through the automation pages of the settings
// window on the shop's database, offscreen: the permissive mode set to hints
// with the address of an ESM module (a stand-in over HTTPS on 127.0.0.1 that
// blocks every mark), after which the check the receipt's closing runs warns
// about the blocked mark instead of refusing the receipt; the rejected-series
// percent; and a watched folder whose save reaches the folder watcher.
#include "cash/dbtests/CashFormTest.h"
#include "cash/CashGisMT.h"
#include "cash/CashPrint.h"
#include "core/DataFolder.h"
#include "core/HttpClient.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/WaitForm.h"
#include "core/tests/http_servers.h"
#include "datamodule/AutoScanDirs.h"
#include "datamodule/DbVarsAccess.h"
#include "db/demo/DemoData.h"
#include "marking/GisMTCash.h"
#include "settings/gui/ParamProgForm.h"
#include "settings/gui/SettingsFrames.h"
#include "settings_pages/AutomationPages.h"
#include "settings_pages/SettingsPages.h"
#include "settings_pages/tests_till/SettingsWindowSteps.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// The ESM module: every mark found and valid, but blocked.
const char* const kBlockingEsm = R"PY(
import sys, ssl, json
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        codes = [{"cis": c["cis"], "found": True, "utilised": True, "realizable": True, "valid": True, "verified": True,
                  "sold": False, "isOwner": True, "isBlocked": True, "errorCode": 0} for c in body["codes"]]
        out = json.dumps({"codesResponse": [{"reqId": "esm-1", "reqTimestamp": 1700000000, "codes": codes}]}).encode()
        self.send_response(200); self.send_header("Content-Length", str(len(out))); self.end_headers()
        self.wfile.write(out)
srv = ThreadingHTTPServer(("127.0.0.1", 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(sys.argv[1], sys.argv[2])
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY";

// Runs the automation pages over the open receipt window. SetUp points the program's global
// settings, file name and marking environment at objects of this fixture, and TearDown takes those
// globals back in reverse spirit: handlers and environment first, the base fixture last. A test
// that installs another global must see to its removal too, because the next test runs in the same
// process.
class AutomationWalkTest : public CashOpenReceiptTest, public SettingsWindowSteps {
public:
    // This static hides the base one of the same name, so GoogleTest calls only this version and
    // the base version has to be called by hand. It comes first because the demo marks are written
    // through DB().
    static void SetUpTestSuite() {
        CashOpenReceiptTest::SetUpTestSuite();
        FillDemoMarks(DB());
    }

protected:
    void SetUp() override {
        CashOpenReceiptTest::SetUp();
        InstallWaitForms();
        SetAppFileName(folder.filePath(QStringLiteral("orvcash")));
        SetAppIniFile(local.get());
        // The page list is process-wide. It is emptied before registration so that pages left by
        // an earlier test do not stand beside the new ones.
        ClearParamsFrames();
        RegisterSettingsPages();
        TParamProgHooks hooks;
        SetParamProgHooks(hooks);
        TGisMTCashUtils::SetEnv({DB(), ini.get(), local.get()});
    }
    // By now the test body has returned and its locals are gone, so the restart handler that
    // refers to the local counter must be dropped before anything can call it.
    // SetAppIniFile(nullptr) precedes the base TearDown so that the global pointer does not
    // outlive the fixture's settings object.
    void TearDown() override {
        TGisMTCashUtils::SetEnv({});
        SetAutoScanRestartHandler({});
        SetHttpExtraCAFile(QString());
        local->SetESMAddress(QString());
        SetParamProgHooks({});
        ClearParamsFrames();
        SetAppIniFile(nullptr);
        CashOpenReceiptTest::TearDown();
        SetAppFileName(QString());
    }
    // GoogleTest makes a new fixture object for each test, so each one gets its own folder,
    // removed together with the fixture.
    QTemporaryDir folder;
};
}  // namespace

TEST_F(AutomationWalkTest, HintsMethodWarnsAboutABlockedMarkInsteadOfRefusing) {
    testsrv::TestCA ca;
    ASSERT_TRUE(ca.Make());
    testsrv::ChildServer esm;
    // The script takes the certificate and key as its two arguments, binds port 0 so that the
    // system picks a free port, and prints that port. The address typed into the page below is
    // built from esm.port for this reason.
    ASSERT_TRUE(esm.Start(QString::fromUtf8(kBlockingEsm), {ca.cert(), ca.key()}));
    // The module's certificate is signed by the test's own authority, which the system does not
    // know, so the HTTP client has to be told of it before the first request.
    SetHttpExtraCAFile(ca.ca());

    auto w = Open("Автоматизация: Маркировка: ГИС МТ: Разрешительный режим");
    auto* page = dynamic_cast<TParamsFrameAUTOMarksGisMTOnline*>(w->CurrentPage());
    ASSERT_TRUE(page);
    C<QComboBox>(page, "EditGISMT_CHECKMethod")->setCurrentText(QStringLiteral("Предупреждения (хинты)"));
    C<QLineEdit>(page, "EditGisMT_ESMAddress")->setText(QStringLiteral("https://127.0.0.1:%1").arg(esm.port));
    Shot(w, "settings_permissive_mode.png");
    // "Проверка статуса" with a stand-in status answer.
    QStringList shown;
    AutomationPagesServices().Confirm = [](const QString&) { return false; };
    AutomationPagesServices().ESMInfo = [](int) { return QStringLiteral("{\"status\":\"ready\"}"); };
    // The lambda keeps a reference to the local list, so ResetAutomationPagesServices must run
    // before this test ends. Caption and text are joined with a bar, which lets one comparison
    // check both and also that exactly one message came.
    AutomationPagesServices().Message = [&shown](const QString& T, const QString& Caption) { shown << Caption + u'|' + T; };
    page->ButtonESMInfo->click();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Проверка ПИОТ|Ответ: {\"status\":\"ready\"}")});
    ResetAutomationPagesServices();
    EXPECT_TRUE(w->ActionSaveExecute());
    Close(w);
    // The test's settings object and the receipt model's each keep a cache. Both are cleared so
    // that the reads below come from what the window saved.
    ini->ClearCash();
    f->Model().Ini()->ClearCash();
    EXPECT_EQ(f->Model().Ini()->GISMT_CHECK_METHOD(), 1);
    EXPECT_EQ(local->ESMAddress(), QStringLiteral("https://127.0.0.1:%1").arg(esm.port));

    // The receipt with a marked item of a checked group; the closing's check.
    ASSERT_TRUE(BarCodeScanerReceived(DemoMark(1, 3, true))) << alerts.join('|').toStdString();
    ASSERT_EQ(f->MainDS().RecordCount(), 1) << alerts.join('|').toStdString();
    // Earlier messages are dropped so that the text found below can only come from the check
    // itself.
    alerts.clear();
    EXPECT_TRUE(CheckGisMTMarks(f->Model(), TCashPrintEnv(), false)) << alerts.join('|').toStdString();
    EXPECT_TRUE(saw(QStringLiteral("Продажа заблокирована"))) << alerts.join('|').toStdString();
    // Under "Полный запрет" the same answer refuses the receipt.
    ini->SetGISMT_CHECK_METHOD(3);
    // The method was changed through the test's own settings object, and the model goes on using
    // its cached value 1 until its cache is cleared.
    f->Model().Ini()->ClearCash();
    f->MainDS().Edit();
    // The row goes back to unchecked, so the second call does not rest on the outcome of the
    // first.
    f->MainDS().FieldByName(QStringLiteral("GISMT_CHECKED"))->SetAsInteger(0);
    f->MainDS().Post();
    EXPECT_FALSE(CheckGisMTMarks(f->Model(), TCashPrintEnv(), false));
    ini->SetGISMT_CHECK_METHOD(0);
}

TEST_F(AutomationWalkTest, RejectedSeriesPercentAndAWatchedFolderFromTheWindow) {
    int restarts = 0;
    SetAutoScanRestartHandler([&restarts] { ++restarts; });
    auto w = Open("Автоматизация: Реестры цен и забраковка");
    ASSERT_TRUE(dynamic_cast<TParamsFrameAUTORegistry*>(w->CurrentPage()));
    C<QSpinBox>(w->CurrentPage(), "EditBadSeriesFindPercent")->setValue(70);

    // The percent page is left without saving. The one save at the end has to store both pages,
    // which the check for 70 proves.
    w->TreeView->setCurrentItem(w->FindNode(QStringLiteral("Автоматизация: Сканирование каталогов")));
    auto* scan = dynamic_cast<TParamsFrameAUTOScanDir*>(w->CurrentPage());
    ASSERT_TRUE(scan);
    QTableWidget* g = scan->GridScanDir;
    g->model()->insertRow(0);  // the window's grid menu "Добавить" does this
    g->setItem(0, 0, new QTableWidgetItem(folder.filePath(QStringLiteral("incoming"))));
    g->setItem(0, 1, new QTableWidgetItem(QStringLiteral("Накладные")));
    g->setItem(0, 3, new QTableWidgetItem(QStringLiteral("import.pas")));
    // The action picked from the column's list.
    auto* delegate = g->itemDelegateForColumn(2);
    const QModelIndex cell = g->model()->index(0, 2);
    std::unique_ptr<QWidget> editor(delegate->createEditor(g->viewport(), {}, cell));
    static_cast<QComboBox*>(editor.get())->setCurrentIndex(3);
    delegate->setModelData(editor.get(), g->model(), cell);
    // The editor is a child of the grid's viewport. It is destroyed here, before the window
    // closes, since otherwise the window would delete it and the unique_ptr would delete it again.
    editor.reset();
    EXPECT_EQ(g->item(0, 2)->text(), QStringLiteral("Встроенный скрипт"));
    Shot(w, "settings_watched_folders.png");
    EXPECT_TRUE(w->ActionSaveExecute());
    Close(w);

    EXPECT_EQ(TDBVarsAccess(DB()).GetBadSeriesFindPercent(), 70);
    // Exactly one restart is expected for the save, although the save covers more than one page.
    EXPECT_EQ(restarts, 1);
    TClientDataSet t;
    ASSERT_TRUE(GetAutoScanDirIni(t));
    ASSERT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName(QStringLiteral("DirCommand"))->AsInteger(), 3);
    EXPECT_EQ(t.FieldByName(QStringLiteral("AliasName"))->AsString(), QStringLiteral("Накладные"));
    TDBVarsAccess(DB()).SetBadSeriesFindPercent(0);
}
