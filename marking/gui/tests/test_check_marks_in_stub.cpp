// "Марки в приходных документах" against the MDLP stub: the window's actions
// send 416, 431, 701, 252, 391, 702 and 912 through the real builders; each
// document reaches the stub, validates with xmllint against the operator's
// schemas, and the refreshed list names the last document of the mark.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "marking/gui/CheckMarksInStoragesForm.h"
#include "marking/marks/InMarksBuilders.h"
#include "mdlp/dbtests/MdlpDbFixture.h"
#include "marking/gui/tests/InMarksTestUI.h"
#include "marking/gui/tests/MarksGuiTest.h"
#include "mdlp/gui/MdlpIOStatusForm.h"
#include "settings/AppIniFile.h"

#include "core/gui/FormUtils.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

namespace {

using namespace mdlpdb;

// Builds a 27-character code: 14 digits, the six characters 5NUROF and N padded to seven digits,
// so 1 ends in 0000001. An N of more than seven digits would make the code longer.
QString sgtin(int N) { return QStringLiteral("04601234500210") + QStringLiteral("5NUROF") + QString::number(N).rightJustified(7, u'0'); }
// Has 18 characters, which is how invoice() tells a box number from an SGTIN.
const QString kTopBox = QStringLiteral("146012345000000019");

QString xsdFolder() { return InMarksXsdFolder(QString(ORV_SOURCE_DIR)); }

// Takes the database and the stub from the MDLP fixture and adds the data module and local
// settings that the window needs.
class CheckMarksInStubTest : public MdlpDbTest, protected TMarksGuiContext {
protected:
    static void SetUpTestSuite()
    {
        // The base fixture goes first, since Start needs its database; TearDownTestSuite undoes
        // the two in reverse order.
        MdlpDbTest::SetUpTestSuite();
        Start(Database());
        for (const char* s : {
                 "update orgs set mdlp_storage_id = '00000000100011' where id = 11",
                 "insert into orgs (id, name, is_storage, id_parent_org, mdlp_storage_id) values (14, 'Склад 2', 1, 100000000001, "
                 "'00000000100014')",
                 "insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id) values (300, 'ЗАО Катрен', 'sup-sys', '00000000200001')",
                 "insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id) values (301, 'Больница', 'buy-sys', '00000000300001')",
                 "insert into goods_groups (id, name, is_mdlp) values (1, 'МДЛП', 1)",
                 "insert into goods (id, name) values (1, 'Нурофен')",
                 "insert into goods_groups_ref (id_goods, id_goods_groups) values (1, 1)",
                 "insert into doc_reasons (id, name, invoice_type) values (601, 'Приход', 0)",
                 "insert into doc_reasons (id, name, invoice_type) values (602, 'Перемещение', 1)",
                 "insert into doc_reasons (id, name, invoice_type) values (603, 'Возврат', 2)",
                 "insert into doc_reasons (id, name, invoice_type, mdlp_withdrawal_type, mdlp_rr, mdlp_destruction_type, "
                 "mdlp_destruction_reason, mdlp_withdrawal_reason) values (605, 'Списание', 0, 10, 1, '1', null, 1)",
                 "insert into cards (id, ismarking) values (3001, 1)",
             })
            Exec(QString::fromUtf8(s));
        // Each invoice below is the material of one or two steps of the test. This one has two
        // marks, 100101 to accept and 100102 to refuse.
        invoice(false, 1001, 11, 300, 601, {sgtin(1), sgtin(2)});
        invoice(false, 1002, 11, 301, 603, {sgtin(5)});
        invoice(true, 4001, 11, 301, 605, {sgtin(90)});
        // Links row 10020 of invoice 1002 to row 40010 of outgoing invoice 4001, whose reason 605
        // carries the withdrawal fields. This is the pair behind the 391 step.
        Exec(QStringLiteral("insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (10020, 40010)"));
        invoice(false, 1004, 11, 300, 601, {sgtin(17)}, QStringLiteral("id_orgs_consignor=301"), QStringLiteral("io_status=1"));
        invoice(false, 1005, 11, 300, 601, {sgtin(19)}, {}, QStringLiteral("io_status=2"));
        invoice(false, 1006, 14, 11, 602, {sgtin(21)});
        invoice(false, 1007, 11, 300, 601, {kTopBox}, {}, QStringLiteral("io_status=5"));
    }
    static void TearDownTestSuite()
    {
        Stop();
        MdlpDbTest::TearDownTestSuite();
    }
    // Inserts an invoice with a single row and one mark per code. The IDs are derived: the row is
    // ID * 10 and the marks count up from ID * 100 + 1, so invoice 1001 has row 10010 and marks
    // 100101 and 100102. With more than 100 codes the mark IDs would run into those of the next
    // invoice.
    static void invoice(bool Out, int64_t ID, int64_t Storage, int64_t Org, int64_t Reason, const QStringList& Codes,
                        const QString& Extra = {}, const QString& MarkExtra = {})
    {
        const QString side = Out ? QStringLiteral("out") : QStringLiteral("in");
        const QString id = QString::number(ID);
        // Extra is "column=value", split at the first equals sign into the column list and the
        // values. The value goes into the SQL as it stands, so a string would have to bring its
        // own quotes. The same holds for MarkExtra.
        Exec(QStringLiteral("insert into %1_invoices (id, number_doc, date_doc, regdt_created, id_storage, id_orgs, id_doc_reasons%2) "
                            "values (%3, '%3', '2026-12-01', '2026-12-01 10:00:00', %4, %5, %6%7)")
                 .arg(side, Extra.isEmpty() ? QString() : QStringLiteral(", ") + Extra.section(u'=', 0, 0), id)
                 .arg(Storage)
                 .arg(Org)
                 .arg(Reason)
                 .arg(Extra.isEmpty() ? QString() : QStringLiteral(", ") + Extra.section(u'=', 1)));
        // Just the incoming row refers to a card: 3001, inserted above with ismarking 1.
        if (Out)
            Exec(QStringLiteral("insert into out_invoices_rows (id, id_out_invoices, id_goods, price, nds, quantity, quantity_dnmr) "
                                "values (%1, %2, 1, 110, 10, 1, 1)")
                     .arg(ID * 10)
                     .arg(ID));
        else
            Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, price, nds, quantity, quantity_dnmr) "
                                "values (%1, %2, 1, 3001, 110, 10, 1, 1)")
                     .arg(ID * 10)
                     .arg(ID));
        int n = 0;
        for (const QString& c : Codes) {
            // Decides which column gets the code: boxnumber for 18 characters, sgtin for the rest.
            const bool box = c.size() == 18;
            Exec(QStringLiteral("insert into %1_invoices_marks (id, id_%1_invoices_rows, %2%3) values (%4, %5, '%6'%7)")
                     .arg(side, box ? QStringLiteral("boxnumber") : QStringLiteral("sgtin"),
                          MarkExtra.isEmpty() ? QString() : QStringLiteral(", ") + MarkExtra.section(u'=', 0, 0))
                     .arg(ID * 100 + ++n)
                     .arg(ID * 10)
                     .arg(c, MarkExtra.isEmpty() ? QString() : QStringLiteral(", ") + MarkExtra.section(u'=', 1)));
        }
    }
    // Runs the event loop while the form is busy, for at most 60 seconds.
    static void wait(TCheckMarksInStoragesForm& F)
    {
        QDeadlineTimer deadline(60000);
        while (F.Busy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

}  // namespace

TEST_F(CheckMarksInStubTest, EveryActionSendsAValidDocument)
{
    if (xsdFolder().isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
    SetHintHandler([](const QString&, const QString&, int, const QString&, TMsgDlgType) -> QObject* { return nullptr; });
    TCheckMarksInStoragesForm f;
    TInMarksTestUI ui;
    f.RunUI = &ui;
    // Real builders over the fixture's client and database, so the documents do reach the stub.
    // The form becomes the owner of what the function returns.
    f.MakeBuilders = [this] { return std::unique_ptr<IInMarksBuilders>(new TInMarksClientBuilders(client.get(), DB(), nullptr)); };
    f.ActionRefreshExecute();
    wait(f);
    ASSERT_TRUE(f.Table());
    struct TStep {
        // The row ID and the mark ID as invoice() derives them, such as 10010:100101.
        const char* Key;
        const char* Action;
        const char* Root;  // the document's action_id
    };
    // The steps use different marks, so no step depends on the mark status that another one left
    // behind.
    const TStep steps[] = {
        {"10010:100101", "ActionAccept", "416"},          {"10010:100102", "ActionRefusal", "252"},
        {"10040:100401", "ActionConfirmSelected", "701"}, {"10050:100501", "Action702Selected", "702"},
        {"10020:100201", "Action391Invoice", "391"},      {"10060:100601", "ActionAccept", "431"},
        {"10070:100701", "ActionUNpackSSCC", "912"},
    };
    for (const TStep& s : steps) {
        // Names the action in failures, which would otherwise all point at the same loop.
        SCOPED_TRACE(s.Action);
        ASSERT_TRUE(f.LocateKey(QString::fromLatin1(s.Key))) << s.Key;
        // The served document is found through the last "created" line. Without clearing, a step
        // that made no document would be judged by the one before.
        ui.Lines.clear();
        f.FindAction(QString::fromLatin1(s.Action))->trigger();
        // Waits out the sending and the refresh, so that the log and the list are both complete
        // below.
        wait(f);
        const QString doc = InMarksServedDoc(Base(), ui.Lines);
        ASSERT_FALSE(doc.isEmpty()) << ui.Lines.join(u'\n').toStdString();
        EXPECT_TRUE(doc.contains(QStringLiteral("action_id=\"") + QLatin1String(s.Root) + u'"')) << doc.toStdString();
        const QString errors = InMarksLint(doc, xsdFolder());
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    }
    // The refreshed row names the acceptance as its last document.
    ASSERT_TRUE(f.LocateKey(QStringLiteral("10010:100101")));
    EXPECT_EQ(f.Value("IO_LAST_DOC_TYPE").ToString(), QStringLiteral("416"));
    EXPECT_EQ(f.Value("IO_LAST_DOC_TYPE_NAME").ToString(), QStringLiteral("Приемка ЛП на склад"));
    // "Статусы" shows the 416 record of the mark.
    ASSERT_TRUE(f.LocateKey(QStringLiteral("10010:100101")));
    f.FindAction(QStringLiteral("ToolButton15"))->trigger();
    // The action hands back no pointer, so the window is found by its class name.
    auto* history = qobject_cast<TShowIOStatusForm*>(FindFormByClassName(QStringLiteral("TShowIOStatusForm")));
    ASSERT_NE(history, nullptr);
    QDeadlineTimer deadline(30000);
    while (history->ListRunning() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(history->CDS());
    // The second half of the key 10010:100101: the history belongs to the mark, not to the invoice
    // row.
    EXPECT_EQ(history->FID_MARK, 100101);
    EXPECT_TRUE(history->CDS()->Locate(QStringLiteral("DOC_TYPE"), Variant(QStringLiteral("416"))));
    history->close();
    // "Смена типа" cycles the acceptance type (the 416 left it reverse: next is none).
    f.Confirm = [](const QString&) { return true; };
    // The cycle goes from none to direct to reverse and back to none. Starting at 1, the first
    // click must give null and the second the direct type.
    EXPECT_EQ(f.Value("SENT_TYPE").ToInt64(), 1);
    f.BtnChangeAcceptClick();
    EXPECT_TRUE(f.Value("SENT_TYPE").IsNull());
    f.BtnChangeAcceptClick();
    EXPECT_EQ(f.Value("SENT_TYPE_NAME").ToString(), QStringLiteral("Прямой акцепт"));
    ASSERT_TRUE(f.LocateKey(QStringLiteral("10010:100102")));
    EXPECT_EQ(f.Value("IO_LAST_DOC_TYPE").ToString(), QStringLiteral("252"));
    ASSERT_TRUE(f.LocateKey(QStringLiteral("10060:100601")));
    EXPECT_EQ(f.Value("IO_LAST_DOC_TYPE").ToString(), QStringLiteral("431"));
    // The handler is global and would swallow the hints of later tests in this program.
    SetHintHandler({});
}
