// Маркировка → the MDLP document windows on the demo shop with the service's
// stub, as a pharmacist works them: the incoming journal loaded and listed
// with its unprocessed rows in navy, a 601 read and saved from the viewer,
// re-read unchanged from the service, the ignore mark set and taken back;
// the outgoing journal's ticket; one outgoing document found on the server
// by its id; the documents of a demo SGTIN.
#include "core/ClientDataSet.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/FormUtils.h"
#include "core/gui/XmlTextView.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "gridviews/ZnDBGrid.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/gui/MdlpFormKit.h"
#include "mdlp/gui/MdlpJournalForms.h"
#include "mdlp/gui/MdlpServerDocForms.h"
#include "mdlp/gui/ViewXmlForm.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "mdlp/tests/MdlpDemoStub.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <gtest/gtest.h>

namespace {
class MenuMdlpDocumentsTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
    }
    // Read on the program's own connection, which its windows write through.
    static Variant Value(const QString& SQL) { return LkValue(DM() ? DM()->GetFibDB() : DB(), nullptr, SQL); }
    // After the program's start, which installs its own alerts.
    void CaptureAlerts()
    {
        SetHintHandler([this](const QString& M, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            alerts << M;
            return nullptr;
        });
    }
    void TearDown() override { SetHintHandler({}); }
    QStringList Alerts() const { return alerts; }
    QStringList alerts;
    static void Wait(const std::function<bool()>& Done)
    {
        QElapsedTimer t;
        t.start();
        while (!Done() && t.elapsed() < kTestEventWaitMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(Done());
    }
    template <class T>
    static T* Open(TMainOrvCashForm* Main, const char* Action)
    {
        QAction* a = Main->Action(QLatin1String(Action));
        EXPECT_TRUE(a && a->isVisible() && a->isEnabled()) << Action;
        Main->ExecuteAction(QLatin1String(Action));
        return FindFormByClass<T>(nullptr, false);
    }
};
}  // namespace

// The program stays on this test's database afterwards: ctest runs each
// test in a process of its own.
TEST_F(MenuMdlpDocumentsTest, JournalsAndServerDocumentsFromTheMarkingMenu)
{
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start());
    QTemporaryDir program;
    TOrvCashStartup s;
    SetHintHandler({});  // none left behind by a suite before
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    CaptureAlerts();
    const int64_t hall = LkInt64(Value("select id from orgs where code = 'ST1'"));
    mdlp.Point({hall, LkInt64(Value("select id from orgs where code = 'ST2'"))});
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();

    // The incoming journal: "Новые" reads the service's twelve notifications.
    auto* in = Open<TMDLPIncomeForm>(main, "ActionMDLPIncomeDocs");
    ASSERT_NE(in, nullptr);
    // The service's documents are older than today, where the list starts.
    MdlpClearDate(in->EditMinDate);
    in->BtnLoadNewDocs->trigger();
    Wait([in] { return !in->ListRunning(); });
    ASSERT_EQ(in->CDS()->RecordCount(), 12) << Alerts().join("; ").toStdString();
    int row = 0;
    for (in->CDS()->First(); in->CDS()->FieldByName("doc_type")->AsString() != "601"; in->CDS()->Next()) ++row;
    TCellFont font;
    TColor bg = clNone;
    bool hl = false;
    in->Grid5->GetCellParams(row, 2, font, bg, hl);
    EXPECT_EQ(font.Color, TColor(0x800000));  // not processed: navy

    // The 601 in "Просмотр XML", searched and saved.
    in->ActionSave->trigger();
    ASSERT_TRUE(in->LastViewer);
    TViewXMLForm* v = in->LastViewer;
    v->SynMemo->AskSearch = [](TXmlSearchOptions& O) {
        O.Text = "sgtin";
        return true;
    };
    v->ActionSearch->trigger();
    EXPECT_EQ(v->SynMemo->selectedText(), "sgtin");
    const QString saved = program.filePath("601.xml");
    v->AskFileName = [saved] { return saved; };
    ASSERT_TRUE(v->Save());
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Value("select document_data from mdlp_income_docs where id = " +
                                 in->CDS()->FieldByName("ID")->AsString())
                               .ToString()
                               .toUtf8());

    // "из МДЛП": the service holds the same.
    in->BtnReloadDoc->trigger();
    EXPECT_TRUE(Alerts().contains("Данные в МДЛП не отличаются от сохраненных в базе")) << Alerts().join("; ").toStdString();

    // The ignore mark of an administrator, set and taken back.
    ASSERT_TRUE(in->NCheckMDLPBad->isEnabled());
    const QString id = in->CDS()->FieldByName("ID")->AsString();
    in->NCheckMDLPBad->trigger();
    EXPECT_FALSE(Value("select regdt_ignore from mdlp_income_docs where id = " + id).IsNull());
    in->NCheckMDLPBad->trigger();
    EXPECT_TRUE(Value("select regdt_ignore from mdlp_income_docs where id = " + id).IsNull());

    // The outgoing journal shows a ticket.
    auto* out = Open<TMDLPOutcomeForm>(main, "ActionMDLPOutcomeDocsList");
    ASSERT_NE(out, nullptr);
    Wait([out] { return !out->ListRunning(); });
    MdlpClearDate(out->EditMinDate);
    out->BtnLoadNewDocs->trigger();
    Wait([out] { return !out->ListRunning(); });
    ASSERT_GT(out->CDS()->RecordCount(), 0);
    out->ActionTicket->trigger();
    ASSERT_TRUE(out->LastViewer);
    EXPECT_TRUE(out->LastViewer->SynMemo->text().contains("<operation_result>Accepted</operation_result>"));
    const QString outID = out->CDS()->FieldByName("document_id")->AsString();

    // One outgoing document found on the server by its id.
    auto* orig = Open<TMDLPOutcomeOriginalForm>(main, "ActionMDLPOutcomeOriginalDocs");
    ASSERT_NE(orig, nullptr);
    orig->EditDocumentID->setText(outID);
    MdlpClearDate(orig->EditMinDate);
    orig->ActionOpen->trigger();
    ASSERT_EQ(orig->CDS()->RecordCount(), 1);
    EXPECT_EQ(orig->CDS()->FieldByName("document_id")->AsString(), outID);

    // The documents of a demo SGTIN.
    const QString mark = DemoMark(0, 1, false);
    const QString sgtin = mark.mid(2, 14) + mark.mid(18, 13);
    const QJsonObject e{{"document_id", outID}, {"request_id", "r"}, {"date", "2026-12-01 10:00:00"}, {"doc_type", "416"},
                        {"sys_id", "9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001"}};
    auto t = CreateHttpMdlpTransport();
    TMdlpHttpRequest r;
    r.Method = "POST";
    r.Url = "http://127.0.0.1:" + QString::number(mdlp.Stub.port) + "/control/journal";
    r.Body = QJsonDocument(QJsonObject{{"income", QJsonArray()}, {"outcome", QJsonArray()},
                                       {"sgtin", QJsonObject{{sgtin, QJsonArray{e}}}}})
                 .toJson();
    r.TimeoutMs = kTestEventWaitMs;
    t->Send(r, {});
    auto* bySgtin = Open<TMDLPDOCListForSGTINForm>(main, "ActionMDLPDocListForSGTIN");
    ASSERT_NE(bySgtin, nullptr);
    bySgtin->EditSGTIN->setText(sgtin);
    bySgtin->ActionOpen->trigger();
    ASSERT_EQ(bySgtin->CDS()->RecordCount(), 1);
    EXPECT_EQ(bySgtin->CDS()->FieldByName("document_id")->AsString(), outID);
    // The windows go with the program.
    QList<QPointer<QWidget>> open;
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<TMDLPJournalForm*>(w) || qobject_cast<TMDLPServerListForm*>(w) || qobject_cast<TViewXMLForm*>(w))
            open << w;
    for (const QPointer<QWidget>& w : open) delete w.data();
    EndMdlpModule();
}
