// Маркировка → "Марки в приходных документах" on the demo shop with the MDLP
// service's stub, as a new user works it: "Открыть" lists the demo marks, a
// mark scanned on "Общие" fills the SGTIN filter, one waiting pack is
// accepted (416, valid by the operator's schema) and the refreshed row names
// its last document, "Статусы" shows the 416 record, "Смена типа" cycles the
// acceptance type and "Разобрать" on the demo box sends a valid 912.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/gui/FormUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "marking/gui/CheckMarksInStoragesForm.h"
#include "marking/gui/tests/InMarksTestUI.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/gui/MdlpIOStatusForm.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "mdlp/tests/MdlpDemoStub.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

QString xsdFolder() { return InMarksXsdFolder(QString(ORV_SOURCE_DIR)); }

class MenuInMarksTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        FillDemoLaterMarks(DB());
        FillDemoMdlpJournals(DB());
        FillDemoInMarkStatuses(DB());
    }
    static Variant Value(const QString& SQL) { return LkValue(DM() ? DM()->GetFibDB() : DB(), nullptr, SQL); }
    static void Wait(const std::function<bool()>& Done)
    {
        QElapsedTimer t;
        t.start();
        while (!Done() && t.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(Done());
    }
    // The key of the first row whose column holds the value.
    static QString KeyOf(TCheckMarksInStoragesForm* F, const char* Field, const QString& V)
    {
        TClientDataSet* t = F->Table();
        for (t->First(); !t->Eof(); t->Next())
            if (t->FieldByName(QString::fromLatin1(Field))->AsString() == V && !(QLatin1String(Field) == QLatin1String("BOXNUMBER") &&
                                                                                 !t->FieldByName(QStringLiteral("SGTIN"))->AsString().isEmpty()))
                return F->CurrentKey();
        return QString();
    }
};

}  // namespace

TEST_F(MenuInMarksTest, OpenScanAcceptStatusesTypeAndUnpackFromTheMarkingMenu)
{
    if (xsdFolder().isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start());
    QTemporaryDir program;
    TOrvCashStartup s;
    SetHintHandler({});
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    QStringList alerts;
    SetHintHandler([&alerts](const QString& M, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << M;
        return nullptr;
    });
    mdlp.Point({LkInt64(Value("select id from orgs where code = 'ST1'")), LkInt64(Value("select id from orgs where code = 'ST2'"))});
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    QAction* cmd = main->Action(QStringLiteral("ActionCheckMarksInStorages"));
    ASSERT_TRUE(cmd && cmd->isVisible() && cmd->isEnabled());
    main->ExecuteAction(QStringLiteral("ActionCheckMarksInStorages"));
    auto* f = FindFormByClass<TCheckMarksInStoragesForm>(nullptr, false);
    ASSERT_NE(f, nullptr);
    TInMarksTestUI ui;
    f->RunUI = &ui;
    f->Confirm = [](const QString&) { return true; };

    // A mark scanned on "Общие" fills the SGTIN filter.
    const QString mark = DemoMark(0, 21, true);
    const QString sgtin = mark.mid(2, 14) + mark.mid(18, 13);
    f->Pages->setCurrentIndex(1);
    QString code = mark;
    f->BarCodeReceived(code);
    EXPECT_EQ(f->EditSGTIN->text(), sgtin);
    f->EditSGTIN->clear();

    // "Открыть": the demo marks, the transfers in their colour.
    f->ActionRefresh->trigger();
    Wait([f] { return !f->Busy(); });
    ASSERT_TRUE(f->Table());
    EXPECT_GE(f->Table()->RecordCount(), 15);
    EXPECT_FALSE(KeyOf(f, "IO_STATUS_TEXT", QStringLiteral("Извлечено из SSCC")).isEmpty());
    EXPECT_FALSE(KeyOf(f, "IO_STATUS_TEXT", QStringLiteral("Отказ отправлен")).isEmpty());

    // One waiting pack: "Акцепт" sends a valid 416, the row names it.
    const QString key = KeyOf(f, "SGTIN", sgtin);
    ASSERT_FALSE(key.isEmpty());
    ASSERT_TRUE(f->LocateKey(key));
    f->FindAction(QStringLiteral("ActionAccept"))->trigger();
    Wait([f] { return !f->Busy(); });
    ASSERT_GE(ui.Lines.size(), 2) << alerts.join(u'\n').toStdString();
    EXPECT_TRUE(ui.Lines.at(0).startsWith(QStringLiteral("Отправка обратного акцепта на строку: ")));
    const QString doc416 = InMarksServedDoc(QStringLiteral("http://127.0.0.1:") + QString::number(mdlp.Stub.port), ui.Lines);
    EXPECT_TRUE(doc416.contains(QStringLiteral("action_id=\"416\""))) << ui.Lines.join(u'\n').toStdString();
    EXPECT_TRUE(InMarksLint(doc416, xsdFolder()).isEmpty());
    ASSERT_TRUE(f->LocateKey(key));
    EXPECT_EQ(f->Value("IO_LAST_DOC_TYPE_NAME").ToString(), QStringLiteral("Приемка ЛП на склад"));
    if (qEnvironmentVariableIsSet("ORVCASH_TEST_SHOT")) f->grab().save(qEnvironmentVariable("ORVCASH_TEST_SHOT"));

    // "Статусы": the mark's history holds the 416.
    f->FindAction(QStringLiteral("ToolButton15"))->trigger();
    auto* history = FindFormByClass<TShowIOStatusForm>(nullptr, false);
    ASSERT_NE(history, nullptr);
    Wait([history] { return !history->ListRunning(); });
    ASSERT_TRUE(history->CDS());
    EXPECT_TRUE(history->CDS()->Locate(QStringLiteral("DOC_TYPE"), Variant(QStringLiteral("416"))));
    history->close();

    // "Смена типа" cycles the acceptance type.
    const Variant before = f->Value("SENT_TYPE");
    f->FindAction(QStringLiteral("BtnChangeAccept"))->trigger();
    const Variant after = f->Value("SENT_TYPE");
    EXPECT_EQ(after.IsNull() ? -1 : after.ToInt64(), before.IsNull() ? 0 : before.ToInt64() == 0 ? 1 : -1);

    // "Разобрать" on the demo box: a valid 912. The registry of the service
    // names the demo pharmacy as the owner of the box's packs.
    mdlp.Control(QStringLiteral("demo"));
    const QString box = KeyOf(f, "BOXNUMBER", DemoMarkSscc());
    ASSERT_FALSE(box.isEmpty());
    ASSERT_TRUE(f->LocateKey(box));
    ui.Lines.clear();
    f->FindAction(QStringLiteral("ActionUNpackSSCC"))->trigger();
    Wait([f] { return !f->Busy(); });
    const QString doc912 = InMarksServedDoc(QStringLiteral("http://127.0.0.1:") + QString::number(mdlp.Stub.port), ui.Lines);
    EXPECT_TRUE(doc912.contains(QStringLiteral("action_id=\"912\""))) << ui.Lines.join(u'\n').toStdString();
    const QString lint = InMarksLint(doc912, xsdFolder());
    EXPECT_TRUE(lint.isEmpty()) << lint.toStdString();
    EXPECT_TRUE(doc912.contains(QStringLiteral("<sscc>") + DemoMarkSscc() + QStringLiteral("</sscc>"))) << doc912.toStdString();
    SetHintHandler({});
}
