// The two mark count windows offscreen on a database: the list read in the
// background with each count filter and the reason boxes, the closed list's
// warnings, the print's group and variables, "Накладная" without and with
// the invoice window's class, and the state kept between sessions.
#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/gui/PartnerForms.h"
#include "marking/gui/CheckCountMarksForms.h"
#include "marking/gui/tests/MarksGuiTest.h"
#include "reports/manager/RepoManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// The invoice window as the list opens it.
class TFakeInvoiceWindow : public QWidget, public IInterfaceOpen {
public:
    // Both IDs are appended in order, so one call for invoice 10 and row 102 leaves {10, 102}.
    void Open(int64_t ID1, int64_t ID2) override { Opened << ID1 << ID2; }
    bool IsOpened() override { return !Opened.isEmpty(); }
    bool IsOpening() override { return false; }
    // Static because the registered factory creates the window and the test gets no pointer to it.
    static inline QList<int64_t> Opened;
};

class CheckCountMarksFormsTest : public MarksGuiTest {
public:
    static void SetUpTestSuite()
    {
        // Runs first: it makes the application object and the connected data module on the suite's
        // database.
        MarksGuiTest::SetUpTestSuite();
        // Parents are inserted before the rows that refer to them. Incoming invoice 10 gets row
        // 101 with ten units and no mark, and row 102 with one unit and one mark. Outgoing
        // invoices 20 and 21 get one unmarked row each, 200 and 210, and differ in their reason:
        // 71 for the first, 74 for the second.
        for (const char* s : {
                 "insert into orgs (id, name) values (1, 'Склад')",
                 "insert into orgs (id, name) values (2, 'Покупатель')",
                 // The own MDLP organisation at the head of the storage.
                 "insert into orgs (id, name, is_storage, mdlp_sys_id) values (3, 'Аптека (головная)', 1, 'own-1')",
                 "update orgs set id_parent_org = 3 where id = 1",
                 "insert into goods (id, name) values (6, 'Нурофен')",
                 "insert into doc_reasons (id, name, invoice_type, is_cash_reason) values (71, 'Переброс', 1, 0)",
                 "insert into doc_reasons (id, name, invoice_type, is_cash_reason) values (74, 'Продажа', 0, 0)",
                 "insert into in_invoices (id, number_doc, date_doc, id_storage, id_doc_reasons) values (10, 1, '2026-12-01', 1, 74)",
                 "insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr) values (101, 10, 6, 10, 1)",
                 "insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr) values (102, 10, 6, 1, 1)",
                 "insert into in_invoices_marks (id_in_invoices_rows, sgtin) values (102, 'S1')",
                 "insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (20, 5, '2026-12-02', 1, 2, 71)",
                 "insert into out_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (21, 6, '2026-12-02', 1, 2, 74)",
                 "insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) values (200, 20, 101, 6, 1, 1)",
                 "insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) values (210, 21, 101, 6, 1, 1)",
             })
            Exec(QString::fromUtf8(s));
    }

protected:
    void SetUp() override
    {
        // The handler captures the fixture, so TearDown has to remove it before this object goes;
        // otherwise a later hint would write into a destroyed list.
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            alerts << Msg;
            return nullptr;
        });
    }
    void TearDown() override { SetHintHandler({}); }
    // Starts the background read, runs the event loop until it ends and returns the IDs sorted, so
    // expectations don't depend on the list's order. A list without a table also gives an empty
    // result.
    static QList<int64_t> refresh(TCheckCountMarksForm& F)
    {
        F.ActionRefreshExecute();
        // Bounds the wait: a read that hangs ends in a failed expectation after 60 seconds instead
        // of blocking the run.
        QDeadlineTimer deadline(60000);
        while (F.Busy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QList<int64_t> r;
        if (!F.Table()) return r;
        for (F.Table()->First(); !F.Table()->Eof(); F.Table()->Next()) r << F.Table()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        std::sort(r.begin(), r.end());
        // The walk left the cursor past the last row, while callers go on to act on the current
        // one.
        F.Table()->First();
        return r;
    }
    QStringList alerts;
};

}  // namespace

TEST_F(CheckCountMarksFormsTest, IncomingWindowListsByTheCountFilter)
{
    // On the heap, because the window has to be destroyed in the middle of the test;
    // delete-on-close is turned off so that the test alone frees it.
    auto* f = new TCheckCountMarksInForm;
    f->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Проверка количества марок в приходных накладных"));
    EXPECT_EQ(f->EditMarksCount->currentText(), QStringLiteral("Без марок"));
    // A closed list.
    f->ActionInvoiceExecute();
    f->ActionPrintExecute();
    // The messages differ by action: the first comes from the invoice action, the second from the
    // print.
    EXPECT_EQ(alerts, (QStringList{QStringLiteral("Таблица не открыта"), QStringLiteral("Данные не открыты")}));
    EXPECT_EQ(refresh(*f), QList<int64_t>{101});
    EXPECT_EQ(f->Pages->currentIndex(), 0);
    // Index 0 lists both rows, index 2 again leaves out row 102, whose one unit has its one mark.
    f->EditMarksCount->setCurrentIndex(0);
    EXPECT_EQ(refresh(*f), (QList<int64_t>{101, 102}));
    f->EditMarksCount->setCurrentIndex(2);
    EXPECT_EQ(refresh(*f), QList<int64_t>{101});
    f->EditMarksCount->setCurrentIndex(0);
    // Invoice 10 has the document number 1, so 2 matches nothing; clearing the field brings both
    // rows back.
    f->EditDocNum->setText(QStringLiteral("2"));
    EXPECT_TRUE(refresh(*f).isEmpty());
    f->EditDocNum->clear();
    EXPECT_EQ(refresh(*f).size(), 2);
    // "Наше предприятие" offers the own organisation; its storage's rows stay.
    ASSERT_EQ(f->EditMainOrg->count(), 2);
    // Organisation 3 is the second item. Storage 1 was placed under it, so choosing it keeps the
    // rows of invoice 10.
    EXPECT_EQ(f->EditMainOrg->itemText(1), QStringLiteral("Аптека (головная)"));
    f->EditMainOrg->setCurrentIndex(1);
    EXPECT_EQ(refresh(*f).size(), 2);
    f->EditMainOrg->setCurrentIndex(0);
    // The print: its group, the list and the filter's variables.
    QString group;
    QStringList vars;
    // Replaces the report run. The lambda refers to locals of this test, which is all right
    // because f is deleted before they go.
    f->RunReport = [&](TRepoManager& M) {
        group = M.GroupName;
        vars = M.VarList().ToStringList();
        EXPECT_EQ(M.DataSet, f->Table());
    };
    f->ActionPrintExecute();
    EXPECT_EQ(group, QStringLiteral("ПроверкаКоличестваМарокВПрихНакладных"));
    EXPECT_TRUE(vars.join(QLatin1Char(',')).contains(QStringLiteral("FilterIsMarking"))) << vars.join(QLatin1Char(',')).toStdString();
    // "Накладная": no invoice window in this program, then one opened on the row.
    TFakeInvoiceWindow::Opened.clear();
    f->ActionInvoiceExecute();
    EXPECT_TRUE(TFakeInvoiceWindow::Opened.isEmpty());
    RegisterProjectForm(QStringLiteral("TInInvoiceForm"), [](QObject*) -> QObject* { return new TFakeInvoiceWindow; });
    TFakeInvoiceWindow::Opened.clear();
    // Moves to row 102, so the invoice window must get that row's ID and not the first row's.
    f->Table()->Locate(QStringLiteral("ID"), Variant(int64_t(102)));
    f->ActionInvoiceExecute();
    EXPECT_EQ(TFakeInvoiceWindow::Opened, (QList<int64_t>{10, 102}));
    // The count filter is kept when asked to.
    f->CheckFixMarksCount->setChecked(true);
    f->EditMarksCount->setCurrentIndex(4);
    // Destroyed before g is created, so g can have index 4 only from the stored settings.
    delete f;
    TCheckCountMarksInForm g;
    EXPECT_EQ(g.EditMarksCount->currentIndex(), 4);
    g.CheckFixMarksCount->setChecked(false);
    // The factory's windows are held by nobody here, so they are looked up among the top-level
    // widgets. deleteLater just posts the deletion; freeClosed carries it out.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<TFakeInvoiceWindow*>(w)) w->deleteLater();
    freeClosed();
}

TEST_F(CheckCountMarksFormsTest, OutgoingWindowReasonBoxes)
{
    TCheckCountMarksOutForm f;
    // The form is on the stack and must not delete itself when closed.
    f.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Проверка количества марок в расходных накладных"));
    f.EditMarksCount->setCurrentIndex(1);
    EXPECT_EQ(refresh(f), (QList<int64_t>{200, 210}));
    // With neither box ticked both reasons are listed. This one narrows the list to reason 71, row
    // 200; the other one narrows it to reason 74, row 210.
    f.CheckAddTransfers->setChecked(true);
    EXPECT_EQ(refresh(f), QList<int64_t>{200});
    f.CheckAddTransfers->setChecked(false);
    f.CheckAddOtherDocReasons->setChecked(true);
    EXPECT_EQ(refresh(f), QList<int64_t>{210});
    f.CheckAddOtherDocReasons->setChecked(false);
    f.EditID_INVOICE->setText(QStringLiteral("20"));
    EXPECT_EQ(refresh(f), QList<int64_t>{200});
    // A text that is no number must not fall back to the unfiltered list.
    f.EditID_INVOICE->setText(QStringLiteral("abc"));
    EXPECT_TRUE(refresh(f).isEmpty());
}
