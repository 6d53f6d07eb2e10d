// Маркировка → Загрузить и обработать документы МДЛП on the demo shop with
// the MDLP address on the stub of the service: the journals are loaded, then
// incoming documents, outgoing documents and tickets are processed, each
// step closing with its alert and counters.
#include "core/gui/DesktopAlert.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "mdlp/MdlpModule.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "mdlp/tests/MdlpDemoStub.h"

#include <QAction>
#include <QApplication>
#include <gtest/gtest.h>

namespace {
// Fills the demo shop once for the suite; the test then starts the stub, starts the program on the
// same database file, points the shop's organisation at the stub and runs the menu command. The
// outcome is checked in two places: the texts of the alerts left on screen and the rows of
// mdlp_income_docs.
class MenuMdlpParseTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
};
}  // namespace

TEST_F(MenuMdlpParseTest, LoadsAndProcessesEverything)
{
    // Locals are destroyed in reverse order, so the stub, declared first, outlives the program
    // that talks to it, and the temporary directory outlives the startup object.
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start());
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    mdlp.Point({LkInt64(LkValue(DB(), nullptr, "select id from orgs where code = 'ST1'"))});

    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    QAction* a = main->Action(QStringLiteral("ActionMDLPLoadAndParseDocs"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(a->text(), QStringLiteral("Загрузить и обработать документы МДЛП"));
    // The alerts are gathered right after this call with no wait for events, so the test relies on
    // the whole run, from the journals to the tickets, ending before it returns.
    main->ExecuteAction(QStringLiteral("ActionMDLPLoadAndParseDocs"));

    QStringList alerts;
    // Qt promises no order for this list, so the checks below look for each text anywhere in the
    // joined string.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<TDesktopAlert*>(w); alert && alert->isVisible()) alerts << alert->Message();
    const QString all = alerts.join("\n");
    // The stub's twelve notifications name no invoice of the shop: each is processed with its error.
    EXPECT_TRUE(all.contains("Импорт журнала входящих документов завершен\rВсего: 12")) << all.toStdString();
    EXPECT_TRUE(all.contains("Процедура обработки входящих документов завершена \rВсего: 12, обработано: 0, ошибок: 12"))
        << all.toStdString();
    // The texts are matched to the character: two spaces before the last word here, and one space
    // before the carriage return.
    EXPECT_TRUE(all.contains("Процедура обработки исходящих документов  завершена \rВсего: 0, обработано: 0, ошибок: 0"))
        << all.toStdString();
    // The match stops before the number, so any count of tickets passes.
    EXPECT_TRUE(all.contains("Процедура обработки исходящих тикетов завершена \rВсего: ")) << all.toStdString();
    // Code 2 marks a document processed with an error; the matched shipment in the test below gets
    // 1.
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, "select count(*) from mdlp_income_docs where result_processed = 2")), 12);
    CloseHints();
    EndMdlpModule();
}

#include "mdlp/MdlpClient.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
class MenuMdlpParseShipmentTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        FillDemoLaterMarks(DB());  // the supplier's place of activity
    }
};

}  // namespace

TEST_F(MenuMdlpParseShipmentTest, TheSuppliersShipmentIsMatchedToTheReceipt)
{
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start());
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    mdlp.Point({LkInt64(LkValue(DB(), nullptr, "select id from orgs where code = 'ST1'"))});

    // A pack the receipt lists, and one it does not (placed on the row of its GTIN).
    const QString mark = DemoMark(0, 1, true);
    // A mark is a GS1 string: "01", the 14-digit GTIN, "21", then the serial. Taking characters 2
    // to 15 and 18 to 30, counted from 0, drops both prefixes and gives an SGTIN of 27 characters.
    const QString known = mark.mid(2, 14) + mark.mid(18, 13);
    // The GTIN is kept and a serial of 13 characters follows, so the length stays 27 and the two
    // packs differ in the serial alone.
    const QString added = known.left(14) + "5NUROF0000099";
    // Each pack has its own union at the same price; 9.09 is the VAT contained in 100.00 at 10%
    // (100 * 10 / 110). doc_date is counted back seven days from today, while operation_date is
    // fixed.
    const QString body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<documents version=\"1.35\"><move_order_notification action_id=\"601\">"
        "<subject_id>00000000200001</subject_id><receiver_id>00000000100001</receiver_id>"
        "<operation_date>2026-12-01T10:00:00+03:00</operation_date><doc_num>КТ-88517</doc_num><doc_date>" +
        QDate::currentDate().addDays(-7).toString("dd.MM.yyyy") +
        "</doc_date><turnover_type>1</turnover_type><source>1</source><contract_type>1</contract_type><order_details>"
        "<union><sgtin>" + known + "</sgtin><cost>100.00</cost><vat_value>9.09</vat_value></union>"
        "<union><sgtin>" + added + "</sgtin><cost>100.00</cost><vat_value>9.09</vat_value></union>"
        "</order_details></move_order_notification></documents>";
    // The header repeats what the body says: sender and receiver equal subject_id and receiver_id,
    // and doc_type equals action_id. Keep these pairs equal when changing either side.
    QJsonObject h{{"document_id", "10000001-0000-4000-8000-000000000001"},
                  {"request_id", "00000001-1111-4000-8000-000000000001"},
                  {"date", QDate::currentDate().toString("yyyy-MM-dd") + " 09:00:00"},
                  {"processed_date", QDate::currentDate().toString("yyyy-MM-dd") + "T09:00:30+03:00"},
                  {"sender", "00000000200001"},
                  {"receiver", "00000000100001"},
                  {"sys_id", "9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001"},
                  {"sender_sys_id", "4c2a9e10-3b7d-4f58-9a61-0d5e8b2c0002"},
                  {"version", "1.35"},
                  {"doc_type", "601"},
                  {"doc_status", "PROCESSED_DOCUMENT"},
                  {"file_uploadtype", 2},
                  {"body", body}};
    // The stub's journal replaced by one 601 of the supplier's shipment.
    mdlp.Control("journal", QJsonDocument(QJsonObject{{"income", QJsonArray{h}}, {"outcome", QJsonArray()}}).toJson());

    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->ExecuteAction(QStringLiteral("ActionMDLPLoadAndParseDocs"));
    QStringList alerts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<TDesktopAlert*>(w); alert && alert->isVisible()) alerts << alert->Message();
    const QString all = alerts.join("\n");
    EXPECT_TRUE(all.contains("Процедура обработки входящих документов завершена \rВсего: 1, обработано: 1, ошибок: 0"))
        << all.toStdString();
    // There is no where clause, so the query relies on the table holding just this one document.
    // Joining a null with || gives null, hence the coalesce: without an error text the result is
    // the code 1, the bar and nothing after it.
    EXPECT_EQ(LkStr(LkValue(DB(), nullptr, "select result_processed || '|' || coalesce(result_processed_txt, '') from mdlp_income_docs")),
              "1|");
    // The inner join finds a pack only if it has a row in in_invoices_marks, so the pack missing
    // from the receipt counts only once processing has written it there. The expected 2 is one
    // exchange row per pack; a repeated row would make it 3.
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, "select count(*) from in_invoices_marks_io io join in_invoices_marks m on m.id = "
                                             "io.id_in_invoices_marks where io.doc_type = '601' and m.sgtin in ('" + known + "', '" +
                                             added + "')")),
              2);
    CloseHints();
    EndMdlpModule();
}
