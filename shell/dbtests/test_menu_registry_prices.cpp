// Справочники → Реестр цен производителей on the demo shop, as the
// merchandiser: "Импорт" with the ministry's option against a stub of its
// site (registries/tests/data/registry_stub.py) takes the workbook, a second
// import adds and deletes nothing; the barcode filter "460" with and without
// "Похожее"; "Автокоды по всем справочникам" links the demo paracetamol's row,
// whose price GET_REGISTRY_PRICE then gives; a row edited by hand keeps its
// change; the incoming invoice's "Показать реестр цен с данным штрихкодом"
// brings the register forward filtered by the row's barcode.
#include "core/tests/http_servers.h"
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/DbVarsAccess.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "registries/RegistryPricesLoader.h"
#include "registries/gui/ProducerReestrForms.h"
#include "settings/AppIniFile.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoProgram.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
using namespace demotest;

// Agrees to every question and keeps the alerts for the failure messages. The invoice form gets a
// plain pointer to it, so the form must let go of it before the object is destroyed.
class CollectPricesPrompt : public IInInvoicePrompt {
public:
    QStringList Alerts;
    bool Confirm(const QString&) override { return true; }
    void Alert(const QString& Msg, const QString&, TMsgDlgType) override { Alerts << Msg; }
};

// Drives the register window on the demo shop and checks it against the database. Num and Price
// each use a transaction of their own, so they see what the program has committed and not what it
// merely shows on screen.
class MenuRegistryPricesTest : public DbTest {
protected:
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    static int64_t Num(const QString& Sql) {
        TFbTransaction tr(nullptr, DB());
        TFbQuery q(nullptr, &tr);
        // Nothing here starts the transaction by hand; the flag leaves that to the query.
        q.StartTransaction = true;
        q.SetSQL(Sql);
        q.ExecQuery();
        const Variant v = q.FieldValue(0);
        q.Close();
        tr.Commit();
        // Null comes back as 0, so a caller can't tell a missing value from a real zero.
        return v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
    static double Price(const QString& Sql) {
        TFbTransaction tr(nullptr, DB());
        TFbQuery q(nullptr, &tr);
        q.StartTransaction = true;
        q.SetSQL(Sql);
        q.ExecQuery();
        // No row gives -1, which can't be confused with an expected price.
        const double v = q.Eof() ? -1 : q.FieldValue(0).ToDouble();
        q.Close();
        tr.Commit();
        return v;
    }
};
}  // namespace

// The steps build on each other: the import supplies the rows, registration links one of them to
// the goods, the edit changes the price of that same row, and the invoice command finds it again
// by barcode. Their order can't be changed freely.
TEST_F(MenuRegistryPricesTest, ImportFilterRegisterEditAndTheInvoicesCommand) {
    // Declared before the server that reads from it, so the directory is still there when the
    // server object is destroyed.
    QTemporaryDir site;
    {
        // The stub script first runs to its end to write a workbook of 30 rows; the same script
        // then serves that directory.
        TTestProcess make;
        make.start(QStringLiteral("/usr/bin/python3"),
                   {QString(ORV_SOURCE_DIR) + QStringLiteral("/registries/tests/data/registry_stub.py"),
                    QStringLiteral("make"), QStringLiteral("--out"), site.path(), QStringLiteral("--rows"),
                    QStringLiteral("30")});
        ASSERT_TRUE(make.waitForFinished(60000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    }
    testsrv::ChildServer stub;
    ASSERT_TRUE(stub.StartFile(QString(ORV_SOURCE_DIR) + QStringLiteral("/registries/tests/data/registry_stub.py"),
                               {QStringLiteral("serve"), QStringLiteral("--dir"), site.path()}));
    // The port is known only once the server has started, so the site setting is written after
    // this.
    const int port = stub.port;

    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path(), QStringLiteral("Товаровед")));
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    // Has to be in place before the import, which would otherwise not go to the local server.
    AppIniFile()->WriteString(QStringLiteral("loadregistry"), QStringLiteral("site"),
                              QStringLiteral("http://127.0.0.1:%1/ok").arg(port));
    RegistryLoaderUi().AskSource = [](const QString&) { return 1; };
    QStringList alerts;
    SetHintHandler([&](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << Msg;
        return nullptr;
    });
    // A failed ASSERT leaves the function at once, so the handler is taken off by a destructor and
    // not by a last line. Being declared after alerts, this object is destroyed first, and the
    // handler never outlives the list it writes to.
    struct ResetHints {
        ~ResetHints() { SetHintHandler({}); }
    } resetHints;

    QAction* a = main->Action(QStringLiteral("ActionProducerReestr"));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isVisible());
    ASSERT_TRUE(a->isEnabled());
    auto* f = qobject_cast<Tk5RefProducerReestrForm*>(main->ExecuteAction(QStringLiteral("ActionProducerReestr")));
    ASSERT_NE(f, nullptr);
    // The window reads its data in the background. Waiting for a finished read as well as for no
    // opening in progress keeps the test from passing before the first read has begun.
    ASSERT_TRUE(WaitFor([&] { return f->ReadCount() > 0 && !f->IsOpening(); }));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Реестр цен ЖНВЛС"));
    EXPECT_FALSE(f->PanelSelectToDoc->isVisible());

    // Импорт → the ministry's option, twice.
    const QString summary1 = QStringLiteral("\rДобавлено: 30 строк\rУдалено строк: 0");
    const QString summary2 = QStringLiteral("\rДобавлено: 0 строк\rУдалено строк: 0");
    // The second pass takes the same workbook, so it must report zeros and leave the 30 rows as
    // they were.
    for (const QString& summary : {summary1, summary2}) {
        // The handler is set up before the trigger, because the modal dialog would hold up the
        // test until someone closed it.
        OnModal<TImportRegistryTypesForm>([&](TImportRegistryTypesForm* d) {
            d->Options[4]->setChecked(true);
            Shot(d, QStringLiteral("registry_import_dialog.png"));
            d->accept();
        });
        // Remembered before the import, so that the wait below ends on the re-read the import
        // causes and not on an earlier one.
        const int reads = f->ReadCount();
        f->BtnImport->trigger();
        // Only the start and the end of the message are compared; the rest of the file name is
        // left open. There is no wait here, so the import has to be finished when the trigger
        // returns.
        const bool said = std::any_of(alerts.begin(), alerts.end(), [&](const QString& A) {
            return A.startsWith(QStringLiteral("Файл: registry")) && A.endsWith(summary);
        });
        EXPECT_TRUE(said) << alerts.join(u'|').toStdString();
        // Emptied so that the second pass is judged by its own messages alone.
        alerts.clear();
        ASSERT_TRUE(WaitFor([&] { return f->ReadCount() > reads && !f->IsOpening(); }));
        EXPECT_EQ(f->Table()->RecordCount(), 30);
    }
    Shot(f, QStringLiteral("registry_window.png"));

    // The barcode filter "460": contained with "Похожее", exact without.
    f->EditBarCode->setText(QStringLiteral("460"));
    f->CheckBarCodeLike->setChecked(true);
    f->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
    // The expected count comes from the database, so it follows whatever barcodes the workbook
    // holds. The next check rules out a match of two zeros.
    EXPECT_EQ(f->Table()->RecordCount(), Num(QStringLiteral("select count(*) from registry_prices where barcode like '%460%'")));
    EXPECT_GT(f->Table()->RecordCount(), 0);
    Shot(f, QStringLiteral("registry_window_460.png"));
    f->CheckBarCodeLike->setChecked(false);
    f->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
    // Without the box the whole barcode is compared, and no row has just "460" as its code.
    EXPECT_EQ(f->Table()->RecordCount(), 0);

    // Регистрация → "Автокоды по всем справочникам" over the demo paracetamol's row.
    const QString barcode = QString::number(Num(QStringLiteral("select barcode from goods where code = '0101002'")));
    // The "Похожее" box is still off from the step above, so the full barcode narrows the window
    // to one row, and registration works on that row alone.
    f->EditBarCode->setText(barcode);
    f->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
    ASSERT_EQ(f->Table()->RecordCount(), 1);
    f->ActionAutoReg->trigger();
    // Registration finishes some time after the trigger; its closing text is the sign that it is
    // done.
    ASSERT_TRUE(WaitFor([&] { return !f->LastRegistrationText.isEmpty(); }));
    EXPECT_TRUE(f->LastRegistrationText.endsWith(QStringLiteral("Зарегистрировано позиций: 1")))
        << f->LastRegistrationText.toStdString();
    TDBVarsAccess(DB()).SetRegistryPricesAlgorithm(1);
    // The price is asked for by goods and producer, not by barcode, so it can only come back
    // through the link that registration made. The query is kept for a second run after the edit.
    const QString priceSql = QStringLiteral(
        "select price from get_registry_price((select id from goods where code = '0101002'), (select id_producers "
        "from goods where code = '0101002'), null, null, current_date, 1)");
    EXPECT_DOUBLE_EQ(Price(priceSql), 25.5);

    // A row edited by hand keeps its change.
    OnModal<TEditReestrCensForm>([](TEditReestrCensForm* e) {
        // Typed with a decimal comma, as a user would; the table must then hold 27.3.
        qobject_cast<QLineEdit*>(e->Control(QStringLiteral("PRICE")))->setText(QStringLiteral("27,3"));
        e->accept();
    });
    f->ActionUpdate->trigger();
    // The first check reads the edited row itself, the second goes through the lookup, which must
    // move from 25.5 to 27.3 without a new registration.
    EXPECT_DOUBLE_EQ(Price(QStringLiteral("select price from registry_prices where barcode = '") + barcode + u'\''), 27.3);
    EXPECT_DOUBLE_EQ(Price(priceSql), 27.3);

    // Документы → Приходная накладная: a row of that medicine, "Показать реестр цен с данным штрихкодом".
    f->EditBarCode->clear();
    // The filter is emptied first because the search below recognises the window by this barcode
    // in its filter. Left in place, it would make the old window match before the command did
    // anything.
    f->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !f->IsOpening(); }));
    auto* inv = qobject_cast<TInInvoiceForm*>(main->ExecuteAction(QStringLiteral("ActionInInvoice")));
    ASSERT_NE(inv, nullptr);
    CollectPricesPrompt prompt;
    inv->SetPrompt(&prompt);
    inv->SetIDStorage(Num(QStringLiteral("select id from orgs where code = 'ST1'")));
    inv->Action(QStringLiteral("ActionNew"))->trigger();
    ASSERT_TRUE(inv->IsOpened());
    // Answers the request for a typed barcode, so the invoice gets a row of the medicine whose
    // price was just edited.
    inv->AskCode = [&](QString& c) {
        c = barcode;
        return true;
    };
    inv->Action(QStringLiteral("ActionBarcodeByHand"))->trigger();
    ASSERT_EQ(inv->Doc().TaThis.RecordCount(), 1);
    auto* show = inv->findChild<QAction*>(QStringLiteral("NShowRegistry"));
    ASSERT_NE(show, nullptr);
    show->trigger();
    // The register window the command brought forward (the one open, or a new one where windows are hidden).
    Tk5RefProducerReestrForm* shown = nullptr;
    // Goes through all widgets again on every poll, since the command may use a window that did
    // not exist before. A window counts only when it has the barcode in its filter, has finished
    // reading and shows exactly one row.
    ASSERT_TRUE(WaitFor([&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* r = qobject_cast<Tk5RefProducerReestrForm*>(w))
                if (r->EditBarCode->text() == barcode && r->ReadCount() > 0 && !r->IsOpening() && r->Table()->RecordCount() == 1)
                    shown = r;
        return shown != nullptr;
    })) << prompt.Alerts.join(u'|').toStdString();
    EXPECT_EQ(shown->Table()->FieldByName(QStringLiteral("BARCODE"))->AsString(), barcode);
    // The new invoice is not saved, so it is marked unchanged before closing. The prompt is a
    // local object and is detached while it still exists.
    inv->Doc().DocIsChanged = false;
    inv->SetPrompt(nullptr);
    inv->close();
}
