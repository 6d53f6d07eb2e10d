// Маркировка → "Марки в расходных документах" on the demo shop with the MDLP
// service's stub, as a new user works it: "Открыть" lists the marks of the
// demo sale to the hospital and of the sale to the unregistered feldsher
// station; "Акцепт док." sends a valid 415 for the hospital's invoice and a
// valid 441 for the station's; "Отказ" on both of the hospital's marks asks
// the reason once and sends two valid 251; "Смена акцепта" three times
// brings the acceptance type back.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/gui/FormUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "gridviews/SelectionRows.h"
#include "marking/gui/CheckMarksOutExternalForm.h"
#include "marking/gui/tests/InMarksTestUI.h"
#include "mdlp/tests/MdlpDemoStub.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QString outXsdFolder() { return InMarksXsdFolder(QString(ORV_SOURCE_DIR)); }

// The test answers, counting the refusal reasons asked.
struct TCountingUI : TInMarksTestUI {
    int Reasons = 0;
    bool AskRefusalReason(QString& Value) override
    {
        ++Reasons;
        return TInMarksTestUI::AskRefusalReason(Value);
    }
};

class MenuOutMarksTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        FillDemoLaterMarks(DB());
        FillDemoSaleWaterMarks(DB());
        FillDemoOutMarksUnregistered(DB());
    }
    static Variant Value(const QString& SQL) { return LkValue(DM() ? DM()->GetFibDB() : DB(), nullptr, SQL); }
    static void Wait(const std::function<bool()>& Done)
    {
        QElapsedTimer t;
        t.start();
        while (!Done() && t.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(Done());
    }
    // The keys of the rows whose receiver is Name and that have an SGTIN.
    static QStringList KeysOf(TCheckMarksOutExternalForm* F, const QString& Name)
    {
        QStringList keys;
        TClientDataSet* t = F->Table();
        for (t->First(); !t->Eof(); t->Next())
            if (t->FieldByName(QStringLiteral("NAME_ORG"))->AsString() == Name && !t->FieldByName(QStringLiteral("SGTIN"))->AsString().isEmpty())
                keys << F->CurrentKey();
        keys.sort();
        return keys;
    }
};

}  // namespace

TEST_F(MenuOutMarksTest, OpenAcceptRefuseAndChangeTheTypeFromTheMarkingMenu)
{
    if (outXsdFolder().isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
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
    const QString stub = QStringLiteral("http://127.0.0.1:") + QString::number(mdlp.Stub.port);
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    QAction* cmd = main->Action(QStringLiteral("ActionCheckMarksOutExternal"));
    ASSERT_TRUE(cmd && cmd->isVisible() && cmd->isEnabled());
    main->ExecuteAction(QStringLiteral("ActionCheckMarksOutExternal"));
    auto* f = FindFormByClass<TCheckMarksOutExternalForm>(nullptr, false);
    ASSERT_NE(f, nullptr);
    TCountingUI ui;
    f->RunUI = &ui;
    f->Confirm = [](const QString&) { return true; };

    // "Открыть": the hospital's two packs, the station's one (not registered).
    f->ActionRefresh->trigger();
    Wait([f] { return !f->Busy(); });
    ASSERT_TRUE(f->Table());
    const QStringList hospital = KeysOf(f, QStringLiteral("ГБУЗ «Городская больница №3»"));
    const QStringList station = KeysOf(f, QStringLiteral("ФАП с. Луговое"));
    ASSERT_EQ(hospital.size(), 2);
    ASSERT_EQ(station.size(), 1);
    ASSERT_TRUE(f->LocateKey(station.first()));
    EXPECT_EQ(f->Value("RECEIVER_MDLP_NOTREG").ToInt64(), 1);

    // "Акцепт док." (the button's default item) on the hospital's sale: a valid 415.
    auto* acceptDoc = f->findChild<QToolButton*>(QStringLiteral("ToolButton1"));
    ASSERT_NE(acceptDoc, nullptr);
    ASSERT_TRUE(f->LocateKey(hospital.first()));
    const int64_t sale = f->Value("ID_OUT_INVOICES").ToInt64();
    acceptDoc->click();
    Wait([f] { return !f->Busy(); });
    ASSERT_GE(ui.Lines.size(), 2) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(ui.Lines.first(), QStringLiteral("Отправка акцепта покупателю в накладной: ") + QString::number(sale));
    const QString doc415 = InMarksServedDoc(stub, ui.Lines);
    EXPECT_TRUE(doc415.contains(QStringLiteral("action_id=\"415\""))) << ui.Lines.join(u'\n').toStdString();
    EXPECT_TRUE(InMarksLint(doc415, outXsdFolder()).isEmpty()) << InMarksLint(doc415, outXsdFolder()).toStdString();
    ASSERT_TRUE(f->LocateKey(hospital.first()));
    EXPECT_EQ(f->Value("IO_LAST_DOC_TYPE").ToString(), QStringLiteral("415"));

    // The station's sale: 441.
    ui.Lines.clear();
    ASSERT_TRUE(f->LocateKey(station.first()));
    acceptDoc->click();
    Wait([f] { return !f->Busy(); });
    ASSERT_FALSE(ui.Lines.isEmpty());
    EXPECT_TRUE(ui.Lines.first().startsWith(QStringLiteral("Отправка акцепта на незарегистрированное место деятельности в накладной: ")));
    const QString doc441 = InMarksServedDoc(stub, ui.Lines);
    EXPECT_TRUE(doc441.contains(QStringLiteral("action_id=\"441\""))) << ui.Lines.join(u'\n').toStdString();
    EXPECT_TRUE(InMarksLint(doc441, outXsdFolder()).isEmpty()) << InMarksLint(doc441, outXsdFolder()).toStdString();

    // "Отказ" on both of the hospital's marks: the reason asked once, two 251.
    ui.Lines.clear();
    for (const QString& k : hospital) {
        ASSERT_TRUE(f->LocateKey(k));
        f->Selection->InvertCurrent();
    }
    f->findChild<QToolButton*>(QStringLiteral("ToolButton8"))->click();
    Wait([f] { return !f->Busy(); });
    EXPECT_EQ(ui.Reasons, 1);
    EXPECT_EQ(ui.Lines.filter(QStringLiteral("Документ создан: ")).size(), 2) << ui.Lines.join(u'\n').toStdString();
    const QString doc251 = InMarksServedDoc(stub, ui.Lines);
    EXPECT_TRUE(doc251.contains(QStringLiteral("action_id=\"251\""))) << doc251.toStdString();
    EXPECT_TRUE(InMarksLint(doc251, outXsdFolder()).isEmpty()) << InMarksLint(doc251, outXsdFolder()).toStdString();

    // "Смена акцепта" three times brings the type back.
    ASSERT_TRUE(f->LocateKey(hospital.last()));
    const Variant before = f->Value("SENT_TYPE");
    QList<Variant> seen;
    for (int i = 0; i < 3; ++i) {
        f->FindAction(QStringLiteral("BtnChangeAccept"))->trigger();
        seen << f->Value("SENT_TYPE");
    }
    EXPECT_EQ(seen.last().IsNull(), before.IsNull());
    if (!before.IsNull()) EXPECT_EQ(seen.last().ToInt64(), before.ToInt64());
    EXPECT_TRUE(seen.first().IsNull() != before.IsNull() || (!before.IsNull() && seen.first().ToInt64() != before.ToInt64()));
    const Variant stored = Value(QStringLiteral("select sent_type from out_invoices_marks where id = ") + f->Value("ID_MARK").ToString());
    EXPECT_EQ(stored.IsNull(), before.IsNull());
    if (qEnvironmentVariableIsSet("ORVCASH_TEST_SHOT")) f->grab().save(qEnvironmentVariable("ORVCASH_TEST_SHOT"));
    SetHintHandler({});
}
