// "Марки в расходных документах" offscreen on a database: the list read in
// the background with its keys and the last document named per row, the
// current row kept across a refresh while the selection is cleared, the
// selection's keys in text order, the scanner on both pages, the table
// checks, the print group with its variables and the saved marks groups.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/LookupSql.h"
#include "gridviews/SelectionRows.h"
#include "marking/gui/tests/InMarksTestUI.h"
#include "marking/gui/CheckMarksOutExternalForm.h"
#include "marking/gui/tests/MarksGuiTest.h"
#include "reports/manager/RepoManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// Equals the sgtin of mark 1001: the 14 digits and the serial joined without their prefixes.
const QString kOutS1 = QStringLiteral("046012345002155NUROF0000001");
// The 18-digit box number stored on mark 1002, without the 00 prefix a scanner sends.
const QString kOutBox = QStringLiteral("146012345000000026");

class CheckMarksOutWindowTest : public MarksGuiTest {
public:
    static void SetUpTestSuite()
    {
        MarksGuiTest::SetUpTestSuite();
        // Invoice 20 has two rows: 301 with marks 1001 and 1002, and 302 with mark 1010. The list
        // shows one line per mark, so three lines are expected. Mark 1010 has no document record.
        const char* const sql[] = {
            "insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id) values (1, 'Аптека', 'OUR-SYS', '00000000100001')",
            "insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id) values (3, 'Больница', 'HOSP-SYS', '00000000300001')",
            "insert into doc_reasons (id, name, code, invoice_type) values (81, 'Продажа', 'SALE', 0)",
            "insert into goods (id, code, name) values (6, 'N6', 'Нурофен')",
            "insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (20, 7, '2026-12-01', 1, 3, 81)",
            "insert into cards (id, ismarking) values (201, 1)",
            "insert into in_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (10, 5, '2026-11-01', 1, 3, 81)",
            "insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr) values (101, 10, 6, 201, 6, 1)",
            "insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) values (301, 20, 101, 6, 2, 1)",
            "insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) values (302, 20, 101, 6, 1, 1)",
            "insert into out_invoices_marks (id, id_out_invoices_rows, sgtin, barcode) values (1001, 301, '046012345002155NUROF0000001', "
            "'0104601234500215' || '21NUROF0000001')",
            "insert into out_invoices_marks (id, id_out_invoices_rows, sgtin, boxnumber) values (1002, 301, '046012345002155NUROF0000002', "
            "'146012345000000026')",
            "insert into out_invoices_marks (id, id_out_invoices_rows, sgtin) values (1010, 302, '046012345002155NUROF0000010')",
            "insert into out_invoices_marks_io (id, id_out_invoices_marks, io_type, document_id, doc_type) values (501, 1001, 1, 'd-415', '415')",
            "insert into out_invoices_marks_io (id, id_out_invoices_marks, io_type, document_id, doc_type) values (502, 1002, 1, 'rv-1', 'РВ')",
        };
        for (const char* s : sql) Exec(QString::fromUtf8(s));
    }

protected:
    // The handler collects messages instead of showing them, so a test can compare the exact texts
    // and their order.
    void SetUp() override
    {
        alerts.clear();
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            alerts << Msg;
            return nullptr;
        });
    }
    // The handler captures the fixture object, which lives for one test only, so it must be
    // removed before that object is destroyed.
    void TearDown() override { SetHintHandler({}); }
    // Reloads the list, waits for the background read and returns the row keys sorted, so
    // comparisons do not depend on row order. With no open table the result is empty.
    static QStringList refresh(TCheckMarksOutExternalForm& F)
    {
        F.ActionRefreshExecute();
        QDeadlineTimer deadline(60000);
        while (F.Busy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QStringList r;
        if (!F.Table()) return r;
        // The key is taken after the reload and restored after the walk. The walk moves the
        // cursor, and without this a test could not see which row the window itself had kept.
        const QString keep = F.CurrentKey();
        for (F.Table()->First(); !F.Table()->Eof(); F.Table()->Next()) r << F.Table()->FieldByName(QStringLiteral("ID"))->AsString();
        F.LocateKey(keep);
        r.sort();
        return r;
    }
    QStringList alerts;
};

}  // namespace

TEST_F(CheckMarksOutWindowTest, ListKeysSelectionAndTheKeptRow)
{
    TCheckMarksOutExternalForm f;
    // Rows need an open table first.
    f.ShowStatuses();
    // Printing has its own text for a closed table, so two different messages are expected, in
    // call order.
    f.ActionPrintExecute();
    EXPECT_EQ(alerts, (QStringList{QStringLiteral("Таблица не открыта"), QStringLiteral("Данные не открыты")}));

    const QStringList all{QStringLiteral("301:1001"), QStringLiteral("301:1002"), QStringLiteral("302:1010")};
    EXPECT_EQ(refresh(f), all);
    EXPECT_EQ(f.Pages->currentIndex(), 0);
    // The last document named on the thread; the registrar's record has no name.
    ASSERT_TRUE(f.LocateKey(QStringLiteral("301:1001")));
    EXPECT_EQ(f.Value("IO_LAST_DOC_TYPE_NAME").ToString(), MarksLastDocTypeName(QStringLiteral("415")));
    // Without this check the comparison above would also pass if both names were empty.
    EXPECT_FALSE(f.Value("IO_LAST_DOC_TYPE_NAME").ToString().isEmpty());
    ASSERT_TRUE(f.LocateKey(QStringLiteral("301:1002")));
    EXPECT_TRUE(f.Value("IO_LAST_DOC_TYPE_NAME").IsNull() || f.Value("IO_LAST_DOC_TYPE_NAME").ToString().isEmpty());

    // Selection: keys in text order; a reload keeps the row, clears the selection.
    ASSERT_TRUE(f.LocateKey(QStringLiteral("302:1010")));
    // InvertCurrent toggles the current row, so the row has to be located first, and a second call
    // on it would deselect it.
    f.Selection->InvertCurrent();
    ASSERT_TRUE(f.LocateKey(QStringLiteral("301:1001")));
    f.Selection->InvertCurrent();
    // The rows were selected in the opposite order, 302 before 301; the keys still come back in
    // text order.
    EXPECT_EQ(f.RowKeys(), (QStringList{QStringLiteral("301:1001"), QStringLiteral("302:1010")}));
    // The current row is deliberately one that is not selected, so keeping the row and clearing
    // the selection are checked apart.
    ASSERT_TRUE(f.LocateKey(QStringLiteral("301:1002")));
    EXPECT_EQ(refresh(f), all);
    EXPECT_EQ(f.CurrentKey(), QStringLiteral("301:1002"));
    EXPECT_EQ(f.Selection->SelectionCount(), 0);

    // A typed invoice ID that is no number: a warning, no query.
    alerts.clear();
    // The text starts with a valid number, so the whole input has to be checked, not just its
    // leading digits.
    f.EditID_INVOICE->setText(QStringLiteral("20 or 1=1"));
    f.ActionRefreshExecute();
    // Busy is read straight after the call, with no event processing: the background read must not
    // have started.
    EXPECT_FALSE(f.Busy());
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ID накладной должен быть числом")});
    f.EditID_INVOICE->clear();
}

TEST_F(CheckMarksOutWindowTest, ScannerOnBothPagesAndPrinting)
{
    TCheckMarksOutExternalForm f;
    // On this page a recognised code fills a filter field. After a refresh the list page is
    // current, and there a scan searches the rows instead.
    f.Pages->setCurrentIndex(1);
    // A scanned code carries 01 before the 14 digits and 21 before the serial. Removing both
    // prefixes leaves the 27 characters of kOutS1.
    QString code = QStringLiteral("0104601234500215") + QStringLiteral("21") + QStringLiteral("5NUROF0000001");
    f.BarCodeReceived(code);
    EXPECT_EQ(f.EditSGTIN->text(), kOutS1);
    // The argument is passed by reference, and emptying it tells the caller that the code was
    // consumed.
    EXPECT_TRUE(code.isEmpty());
    // Twenty digits: the 00 prefix and the 18-digit number, of which only the number reaches the
    // field.
    QString box = QStringLiteral("00") + kOutBox;
    f.BarCodeReceived(box);
    EXPECT_EQ(f.EditSSCC->text(), kOutBox);
    QString other = QStringLiteral("nothing");
    f.BarCodeReceived(other);
    EXPECT_EQ(other, QStringLiteral("nothing"));  // not consumed
    // The scanned values are filter values, so they are emptied before a refresh that expects the
    // full three rows.
    f.EditSGTIN->clear();
    f.EditSSCC->clear();

    ASSERT_EQ(refresh(f).size(), 3);
    alerts.clear();
    // On the list page an unknown code gives a warning, while the filter page left it untouched
    // without one.
    QString missing = QStringLiteral("nope");
    f.BarCodeReceived(missing);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Код не найден в данном списке")});

    QString group;
    QStringList vars;
    // Replaces the report run, so the test sees the prepared manager without printing. The locals
    // are captured by reference and filled during ActionPrintExecute.
    f.RunReport = [&](TRepoManager& M) {
        group = M.GroupName;
        // Only names found in the list are added, so a count of nine below means that none is
        // missing. Their values are not compared.
        for (const char* n : {"VarMinDate", "VarMaxDate", "VarStorage", "VarOrg", "VarStorageName", "VarOrgName", "VarFilterSentType",
                              "VarFilterIsMarking", "FilterMarksGroups"})
            if (M.VarList().IndexOfName(QString::fromLatin1(n)) >= 0) vars << QString::fromLatin1(n);
    };
    f.ActionPrintExecute();
    EXPECT_EQ(group, QStringLiteral("МаркиРасходыОпт"));
    EXPECT_EQ(vars.size(), 9);
}

TEST_F(CheckMarksOutWindowTest, MarksGroupsComeBackOnlyWhenFixed)
{
    {
        // Each window lives in its own scope because the next one must be created after the
        // previous one is gone; the choice passes between them through saved settings.
        TCheckMarksOutExternalForm f;
        EXPECT_EQ(f.EditMarksGroups->currentIndex(), -1);  // nothing chosen filters nothing
        f.EditMarksGroups->setCurrentIndex(2);
        f.CheckFixMarksGroups->setChecked(true);
    }
    {
        TCheckMarksOutExternalForm f;
        EXPECT_EQ(f.EditMarksGroups->currentIndex(), 2);
        // Index 2 is still chosen when this window closes. Only the cleared check box makes the
        // next window start with nothing chosen.
        f.CheckFixMarksGroups->setChecked(false);
    }
    TCheckMarksOutExternalForm f;
    EXPECT_EQ(f.EditMarksGroups->currentIndex(), -1);
}

namespace {

// Builders that record their calls.
struct TRecordingBuilders : IOutMarksBuilders {
    // Not owned: the list belongs to the test and must outlive the builders that the window
    // creates.
    QStringList* Calls;
    explicit TRecordingBuilders(QStringList* C) : Calls(C) {}
    // The id comes from the list's size after the append, so the first call returns doc-1, and
    // clearing the list restarts the numbering.
    QString call(const QString& C)
    {
        *Calls << C;
        return QStringLiteral("doc-%1").arg(Calls->size());
    }
    // The flag is written as 0 or 1, so a per-row call for mark 1001 reads "415 1001 0". The date
    // is left out, which keeps the expected text independent of the clock.
    QString Outcome415(int64_t ID, bool Inv, TDateTime) override { return call(QStringLiteral("415 %1 %2").arg(ID).arg(Inv)); }
    QString Outcome441(int64_t ID, bool Inv, TDateTime) override { return call(QStringLiteral("441 %1 %2").arg(ID).arg(Inv)); }
    QString Outcome417(int64_t ID, bool Inv, TDateTime) override { return call(QStringLiteral("417 %1 %2").arg(ID).arg(Inv)); }
    QString Outcome701Out(int64_t ID, bool Inv, TDateTime) override { return call(QStringLiteral("701 %1 %2").arg(ID).arg(Inv)); }
    QString Outcome251(int64_t ID, const QString& R, TDateTime) override { return call(QStringLiteral("251 %1 %2").arg(ID).arg(R)); }
    QString Send552(int64_t Org, const QStringList& S, const QStringList& B, const QList<int64_t>&, TDateTime, const QString&, const QString& T,
                    const QString& P, TDateTime) override
    {
        // The last four values go in one arg call, so a percent sign inside one of them is not
        // taken for a placeholder. An empty list leaves two spaces in a row.
        return call(QStringLiteral("552 %1 %2 %3 %4 %5").arg(Org).arg(P, S.join(u','), B.join(u','), T));
    }
};

}  // namespace

// The MDLP actions on the window: an unopened table stops them; the rows are
// read with the receiver's places; the other-rows question comes from the
// list; the withdrawal asks its type first; "Смена акцепта" three times
// brings the type back in the database and in the row.
TEST_F(CheckMarksOutWindowTest, MdlpActionsOnTheList)
{
    TCheckMarksOutExternalForm f;
    QStringList calls;
    // Builders are created anew on request, so the calls are kept in a list outside them that they
    // share.
    f.MakeBuilders = [&calls] { return std::unique_ptr<IOutMarksBuilders>(new TRecordingBuilders(&calls)); };
    TInMarksTestUI ui;
    f.RunUI = &ui;
    f.FindAction(QStringLiteral("ActionAcceptInvoice"))->trigger();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Таблица не открыта")});
    EXPECT_TRUE(calls.isEmpty());

    ASSERT_EQ(refresh(f).size(), 3);
    ASSERT_TRUE(f.LocateKey(QStringLiteral("301:1001")));
    // The places come from the orgs of invoice 20: storage 1 is the sender and org 3 the receiver.
    // Its reason has invoice_type 0, so the row is no return.
    const TOutMarkRow r = f.CurrentRow();
    EXPECT_EQ(r.IDMark, 1001);
    EXPECT_EQ(r.IDInvoice, 20);
    EXPECT_EQ(r.SenderStorageID, QStringLiteral("00000000100001"));
    EXPECT_EQ(r.ReceiverStorageID, QStringLiteral("00000000300001"));
    EXPECT_FALSE(r.IsReturn);
    EXPECT_FALSE(r.ReceiverNotReg);
    // The two other rows of invoice 20 are without a reply.
    EXPECT_EQ(f.CountInvoiceRows(r), 2);

    // The per-row acceptance of two selected rows: 415 for each mark, in key order.
    ASSERT_TRUE(f.LocateKey(QStringLiteral("302:1010")));
    f.Selection->InvertCurrent();
    ASSERT_TRUE(f.LocateKey(QStringLiteral("301:1001")));
    f.Selection->InvertCurrent();
    f.FindAction(QStringLiteral("ActionAccept"))->trigger();
    // Waits out the background work and reloads. The reload also clears the selection, so the
    // withdrawal below works on the current row alone.
    refresh(f);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("415 1001 0"), QStringLiteral("415 1010 0")}));
    EXPECT_EQ(ui.Lines.first(), QStringLiteral("Отправка акцепта покупателю в строке: 301:1001"));

    // The withdrawal: a refused dialog sends nothing; one place, one document.
    calls.clear();
    f.AskWithdrawalType = [](QString&) { return false; };
    f.Btn552Click();
    EXPECT_TRUE(calls.isEmpty());
    f.AskWithdrawalType = [](QString& T) {
        T = QStringLiteral("13");
        return true;
    };
    ASSERT_TRUE(f.LocateKey(QStringLiteral("301:1002")));
    alerts.clear();
    f.Btn552Click();
    // The box list is empty, hence the double space: mark 1002 has a box number but is sent by its
    // own code. The place is that of storage 1.
    EXPECT_EQ(calls, QStringList{QStringLiteral("552 0 00000000100001 046012345002155NUROF0000002  13")});
    // The call list was cleared before the withdrawal and the refused dialog added nothing, so
    // numbering starts at doc-1 again.
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Документ doc-1 сформирован.")});

    // "Смена акцепта" three times: none -> direct -> reverse -> none.
    f.Confirm = [](const QString&) { return true; };
    ASSERT_TRUE(f.LocateKey(QStringLiteral("301:1001")));
    QStringList names;
    // Mark 1001 starts with no type. The row is read right after each trigger, without waiting, so
    // the action has to update it before returning.
    for (int i = 0; i < 3; ++i) {
        f.FindAction(QStringLiteral("BtnChangeAccept"))->trigger();
        names << (f.Value("SENT_TYPE").IsNull() ? QStringLiteral("-") : f.Value("SENT_TYPE_NAME").ToString());
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Прямой акцепт"), QStringLiteral("Обратный акцепт"), QStringLiteral("-")}));
    // Reads the table itself, since the checks above saw only the window's row.
    EXPECT_TRUE(LkValue(DB(), nullptr, QStringLiteral("select sent_type from out_invoices_marks where id = 1001")).IsNull());
    // A declined question changes nothing.
    f.Confirm = [](const QString&) { return false; };
    f.FindAction(QStringLiteral("BtnChangeAccept"))->trigger();
    // The cycle ended at null, so an ignored refusal would show up here as the direct type.
    EXPECT_TRUE(f.Value("SENT_TYPE").IsNull());
    EXPECT_TRUE(f.LogText().contains(QStringLiteral("Запрос остановлен пользователем")));
}
