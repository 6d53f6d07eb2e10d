// "Марки в расходных документах" against the MDLP stub: the window's actions
// send 415, 441, 417, 701, 251 and 552 through the real builders; each
// document reaches the stub and validates with xmllint against the
// operator's schemas; the withdrawal over two places sends two documents in
// the places' order; the refreshed list names the last document of a mark.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "gridviews/SelectionRows.h"
#include "marking/gui/CheckMarksOutExternalForm.h"
#include "marking/gui/tests/InMarksTestUI.h"
#include "marking/gui/tests/MarksGuiTest.h"
#include "marking/marks/OutMarksBuilders.h"
#include "mdlp/dbtests/MdlpDbFixture.h"

#include <QDeadlineTimer>

namespace {

using namespace mdlpdb;

// The code has a fixed length of 27 characters: 14 digits, six characters and the number padded
// with zeros to seven. outSgtin(3) ends in 5NUROF0000003. Tests compare these strings with the
// documents, so rows and expectations must both come from here.
QString outSgtin(int N) { return QStringLiteral("04601234500210") + QStringLiteral("5NUROF") + QString::number(N).rightJustified(7, u'0'); }

// An empty result means the schemas are absent, and the test then skips instead of failing.
QString outXsdFolder() { return InMarksXsdFolder(QString(ORV_SOURCE_DIR)); }

class CheckMarksOutStubTest : public MdlpDbTest, protected TMarksGuiContext {
protected:
    // The base suite comes up first because Start takes its Database(). Org 11 is only updated
    // below, so it must already exist by then.
    static void SetUpTestSuite()
    {
        MdlpDbTest::SetUpTestSuite();
        Start(Database());
        // The receivers decide which document fits: 301 is registered, 302 has mdlp_notregistered
        // set and no system id, and 303 is used with reason 702, a return. Parents are inserted
        // before the rows that refer to them.
        for (const char* s : {
                 "update orgs set mdlp_storage_id = '00000000100011' where id = 11",
                 "insert into orgs (id, name, is_storage, id_parent_org, mdlp_storage_id) values (14, 'Склад 2', 1, 100000000001, "
                 "'00000000100014')",
                 "insert into orgs (id, name, inn, kpp, mdlp_sys_id, mdlp_storage_id) values (301, 'Больница', '7703000003', '770301001', "
                 "'buy-sys', '00000000300001')",
                 "insert into orgs (id, name, inn, kpp, mdlp_notregistered) values (302, 'ФАП', '5003000005', '500301001', 1)",
                 "insert into orgs (id, name, inn, kpp, mdlp_sys_id, mdlp_storage_id) values (303, 'ЗАО Катрен', '5408130693', "
                 "'540801001', 'sup-sys', '00000000200001')",
                 "insert into goods_groups (id, name, is_mdlp) values (1, 'МДЛП', 1)",
                 "insert into goods (id, name) values (1, 'Нурофен')",
                 "insert into goods_groups_ref (id_goods, id_goods_groups) values (1, 1)",
                 "insert into doc_reasons (id, name, invoice_type) values (701, 'Продажа', 0)",
                 "insert into doc_reasons (id, name, invoice_type) values (702, 'Возврат поставщику', 2)",
                 // The batch the sales write off: a marked card.
                 "insert into cards (id, ismarking) values (3001, 1)",
                 "insert into in_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (900, 900, '2026-11-01', "
                 "11, 303, 701)",
                 "insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, price, nds, quantity, quantity_dnmr) values (9000, "
                 "900, 1, 3001, 100, 10, 10, 1)",
             })
            Exec(QString::fromUtf8(s));
        // Invoice 5001 carries two marks, so one can be accepted and the other refused. Invoice
        // 5005 is the only one at storage 14, which gives the withdrawal its second place.
        invoice(5001, 11, 301, 701, {1, 2});
        invoice(5002, 11, 302, 701, {3});
        invoice(5003, 11, 303, 702, {4});
        invoice(5004, 11, 301, 701, {5});
        invoice(5005, 14, 301, 701, {6});
    }
    // Reverse order of the setup: the window context stops before the database fixture goes away.
    static void TearDownTestSuite()
    {
        Stop();
        MdlpDbTest::TearDownTestSuite();
    }
    // Writes an invoice with one row and its marks. Ids are derived: invoice 5001 gets row 50010,
    // and mark 2 gets 500102. Mark numbers must stay below 100, or the ids run into those of the
    // next invoice.
    static void invoice(int64_t ID, int64_t Storage, int64_t Org, int64_t Reason, std::initializer_list<int> Marks)
    {
        // The number repeats %1, so number_doc equals the id and the expected log lines can name
        // the invoice by it.
        Exec(QStringLiteral("insert into out_invoices (id, number_doc, date_doc, regdt_created, id_storage, id_orgs, id_doc_reasons) "
                            "values (%1, %1, '2026-12-01', '2026-12-01 10:00:00', %2, %3, %4)")
                 .arg(ID)
                 .arg(Storage)
                 .arg(Org)
                 .arg(Reason));
        // The quantity is the count of marks, and the row points to incoming row 9000, which holds
        // the marked card.
        Exec(QStringLiteral("insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, price, nds, quantity, "
                            "quantity_dnmr) values (%1, %2, 9000, 1, 110, 10, %3, 1)")
                 .arg(ID * 10)
                 .arg(ID)
                 .arg(int(Marks.size())));
        for (int n : Marks)
            Exec(QStringLiteral("insert into out_invoices_marks (id, id_out_invoices_rows, sgtin) values (%1, %2, '%3')")
                     .arg(ID * 100 + n)
                     .arg(ID * 10)
                     .arg(outSgtin(n)));
    }
    // Background work reports back through the event loop, so a plain sleep would not let it
    // finish. Events are pumped until the window is idle or 60 seconds pass; a timeout is not
    // reported here and shows up in the caller's checks.
    static void wait(TCheckMarksOutExternalForm& F)
    {
        QDeadlineTimer deadline(60000);
        while (F.Busy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The document of id at the stub.
    static QString served(const QString& ID) { return InMarksServedDoc(Base(), {QStringLiteral("Документ создан: ") + ID}); }
    // Repeats the id arithmetic of invoice() to build the list key "row:mark": key(5001, 2) gives
    // 50010:500102. Change both together.
    static QString key(int64_t Invoice, int N) { return QStringLiteral("%1:%2").arg(Invoice * 10).arg(Invoice * 100 + N); }
};

}  // namespace

TEST_F(CheckMarksOutStubTest, EveryActionSendsAValidDocument)
{
    if (outXsdFolder().isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
    QStringList alerts;
    SetHintHandler([&alerts](const QString& M, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << M;
        return nullptr;
    });
    TCheckMarksOutExternalForm f;
    TInMarksTestUI ui;
    f.RunUI = &ui;
    // The real builders are used here, over the fixture's client and database, so the documents
    // travel to the stub. The window gets a new object from each call and owns it.
    f.MakeBuilders = [this] { return std::unique_ptr<IOutMarksBuilders>(new TOutMarksClientBuilders(client.get(), DB())); };
    f.ActionRefreshExecute();
    wait(f);
    ASSERT_TRUE(f.Table());
    struct TStep {
        QString Key;
        const char* Action;
        const char* Scheme;
        const char* Log;  // the line before the builder
    };
    // Nothing is selected during these steps, so each action works on the current row. The first
    // three log lines name an invoice, the last two a row and mark key.
    const TStep steps[] = {
        {key(5001, 1), "ActionAcceptInvoice", "415", "Отправка акцепта покупателю в накладной: 5001"},
        {key(5002, 3), "ActionAccept", "441", "Отправка акцепта на незарегистрированное место деятельности в накладной: 5002"},
        {key(5003, 4), "ActionAccept417Invoice", "417", "Отправка акцепта поставщику в накладной: 5003"},
        {key(5004, 5), "ActionConfirmSelectedDT", "701", "Отправка подтверждения обратного акцепта на строку: 50040:500405"},
        {key(5001, 2), "ActionRefusal", "251", "Отправка запроса отмены на строку: 50010:500102"},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.Action);
        ASSERT_TRUE(f.LocateKey(s.Key)) << s.Key.toStdString();
        // The recorded lines are emptied per step; otherwise first() would still return the line
        // of an earlier action.
        ui.Lines.clear();
        // Triggering the named action also covers its connection to the handler, which a direct
        // method call would bypass.
        f.FindAction(QString::fromLatin1(s.Action))->trigger();
        wait(f);
        ASSERT_FALSE(ui.Lines.isEmpty());
        EXPECT_EQ(ui.Lines.first(), QString::fromUtf8(s.Log));
        // The document is found through the lines the action logged and read back from the stub,
        // so what is checked is what arrived there.
        const QString doc = InMarksServedDoc(Base(), ui.Lines);
        ASSERT_FALSE(doc.isEmpty()) << ui.Lines.join(u'\n').toStdString();
        EXPECT_TRUE(doc.contains(QStringLiteral("action_id=\"") + QLatin1String(s.Scheme) + u'"')) << doc.toStdString();
        // The lint returns the error text; an empty string means the document is valid.
        const QString errors = InMarksLint(doc, outXsdFolder());
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    }
    // The refreshed rows name their last documents.
    for (const auto& [k, type] : {std::pair{key(5001, 1), "415"}, std::pair{key(5002, 3), "441"}, std::pair{key(5001, 2), "251"}}) {
        // The test does not refresh here, so the values come from the reload that followed each
        // action. Mark 2 belongs to the invoice accepted in the first step, yet its later 251 is
        // the one expected.
        ASSERT_TRUE(f.LocateKey(k));
        EXPECT_EQ(f.Value("IO_LAST_DOC_TYPE").ToString(), QLatin1String(type)) << k.toStdString();
    }

    // The withdrawal over rows of two places: two documents, the places in order.
    f.AskWithdrawalType = [](QString& T) {
        T = QStringLiteral("13");
        return true;
    };
    // The row at storage 14 is selected first, but its document is expected second, so the order
    // cannot come from the clicks.
    for (const QString& k : {key(5005, 6), key(5001, 1), key(5004, 5)}) {
        ASSERT_TRUE(f.LocateKey(k));
        f.Selection->InvertCurrent();
    }
    alerts.clear();
    f.Btn552Click();
    QStringList docs;
    // Cuts the id out of the message: the prefix has 9 characters with its space and the ending
    // 13. "Документ doc-1 сформирован." yields doc-1.
    for (const QString& a : alerts)
        if (a.startsWith(QStringLiteral("Документ ")) && a.endsWith(QStringLiteral(" сформирован."))) docs << a.mid(9).chopped(13);
    // Stops here on a wrong count, because both elements are indexed next.
    ASSERT_EQ(docs.size(), 2) << alerts.join(u'\n').toStdString();
    const QString first = served(docs[0]), second = served(docs[1]);
    // Storage 11 holds invoices 5001 and 5004, so marks 1 and 5 share one document.
    EXPECT_TRUE(first.contains(QStringLiteral("<subject_id>00000000100011</subject_id>"))) << first.toStdString();
    EXPECT_TRUE(first.contains(outSgtin(1)) && first.contains(outSgtin(5)));
    EXPECT_TRUE(second.contains(QStringLiteral("<subject_id>00000000100014</subject_id>"))) << second.toStdString();
    EXPECT_TRUE(second.contains(outSgtin(6)));
    for (const QString& d : {first, second}) {
        EXPECT_TRUE(d.contains(QStringLiteral("action_id=\"552\"")));
        const QString errors = InMarksLint(d, outXsdFolder());
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    }
    // An empty withdrawal type sends nothing.
    f.AskWithdrawalType = [](QString& T) {
        // A confirmed dialog with an empty type differs from a refused one: it warns. The exact
        // one-element comparison also rules out a message about a created document.
        T.clear();
        return true;
    };
    alerts.clear();
    f.Btn552Click();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Не указан тип списания")});
    SetHintHandler({});
}
