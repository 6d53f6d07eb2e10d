// The outgoing invoice window's "МДЛП обмен" and "ГИС ?" with the program's
// own clients against stand-ins of the services on 127.0.0.1: the MDLP stub
// takes the documents of every scheme the reasons choose (415, 441, 552,
// 512, 541), each valid by the operator's schemas (xmllint), and the marks
// are read again with their exchange state; the GIS MT check servers answer
// the marks of the hospital's sale, every request body JSON, and a reply that
// is not JSON gives the client's message.
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "db/tests/unit/QtPrinters.h"
#include "core/DataFolder.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "core/gui/WaitForm.h"
#include "datamodule/LookupSql.h"
#include "marking/GisMTCash.h"
#include "mdlp/MdlpClient.h"
#include "marking/tests/GisMTStubs.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "shell/dbtests/MdlpDemoStub.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QToolButton>

namespace {
// The operator's schemas in the shared folder beside the checkout (or a level above it).
QString XsdFolder()
{
    // The walk goes up before it looks, so the checkout folder itself is not tested. With sources
    // in /a/b/c the folders tried are /a/b, /a and /, and the first one that holds the schemas
    // wins. The loop also ends early when cdUp() finds no parent.
    QDir d(ORV_SOURCE_DIR);
    for (int up = 0; up < 3 && d.cdUp(); ++up)
        if (QDir(d.filePath("shared/testdata/mdlp-xsd-1.35")).exists()) return d.filePath("shared/testdata/mdlp-xsd-1.35");
    // An empty string means that no schemas were found; the MDLP test then skips itself.
    return QString();
}
}  // namespace

// Both tests work the same way: they open the demo sale in a real form, press one of its buttons
// by object name, and compare the messages, the dataset and what the stub received. The marks are
// written to the database once for the suite, so a test that changes shared rows has to put back
// whatever later steps rely on.
class OutInvoiceStateStubsTest : public OutInvoiceFormFixture {
public:
    static void SetUpTestSuite()
    {
        // The base set-up goes first because the three fillers below write through DB().
        OutInvoiceFormFixture::SetUpTestSuite();
        FillDemoMarks(DB());
        FillDemoLaterMarks(DB());
        FillDemoSaleWaterMarks(DB());
    }

protected:
    // Picks the invoice with the highest id among those whose reason is OUT. The query runs again
    // on each call, so a test that added a newer OUT invoice would change which document the later
    // calls return.
    static int64_t sale()
    {
        return id(QStringLiteral("select max(o.id) from out_invoices o join doc_reasons r on r.id = o.id_doc_reasons where r.code = 'OUT'"));
    }
    static void exec(const QString& SQL) { LkExec(DB(), nullptr, SQL); }
    // Finds a widget by object name and presses it. A missing name and a widget that is not a
    // QToolButton both end as null and fail here. The assertion leaves only this helper, so the
    // calling test goes on to its own checks. The click runs its handlers before returning, so a
    // modal dialog opens and closes inside this call.
    static void click(TOutInvoiceForm* f, const char* Button)
    {
        auto* b = qobject_cast<QToolButton*>(f->findChild<QWidget*>(QString::fromLatin1(Button)));
        ASSERT_NE(b, nullptr) << Button;
        b->click();
    }
};

TEST_F(OutInvoiceStateStubsTest, MdlpExchangeSendsEverySchemeToTheStubAndReadsTheMarksAgain)
{
    const QString xsd = XsdFolder();
    // Skipped before the stub or the form is created, as without the schemas the documents could
    // not be validated.
    if (xsd.isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start());
    mdlp.Point({id(QStringLiteral("select id from orgs where code = 'ST1'")), id(QStringLiteral("select id from orgs where code = 'ST2'"))});
    std::unique_ptr<TOutInvoiceForm> f(new TOutInvoiceForm);
    f->resize(1200, 600);
    f->show();

    // The setup statements run before the invoice is opened and the undo statements right after
    // the button has done its work. The question is compared as the beginning of the dialog's
    // text, not as the whole of it.
    struct Case {
        QString scheme, question;
        QStringList setup, undo;
    };
    // This is SQL text, not a value: the subselect is evaluated when the update containing it
    // runs. By then the insert placed before it in the same setup list has created contract Д-541.
    const QString contract = QStringLiteral("(select max(id) from out_orgs_contracts where number_doc = 'Д-541')");
    // Order matters. Scheme 415 runs on the demo data as it stands, and each later case changes
    // the reason or the client so that another scheme is chosen, then reverts the fields that
    // would steer the next case. The last case leaves its contract, address and additional values
    // in the database, so a case added after 541 would start with them present.
    const QList<Case> cases = {
        {"415", "Отправить данные по маркам в МДЛП прямым акцептом (схема 415)?", {}, {}},
        {"441", "Отправить данные по маркам в МДЛП для незарегистрированного места деятельности: ?",
         {"update orgs set mdlp_notregistered = 1, mdlp_storage_id = null, mdlp_sys_id = null, kpp = '770301001' where code = 'CL1'"},
         {"update orgs set mdlp_notregistered = 0, mdlp_storage_id = '00000000300001', mdlp_sys_id = "
          "'7e3d1a44-9c2b-4e6f-8d10-2b4a6c8e0003', kpp = null where code = 'CL1'"}},
        {"552", "Отправить данные по маркам в МДЛП как списание с типом: 10: ",
         {"update doc_reasons set mdlp_withdrawal_type = 10, mdlp_withdrawal_reason = 1 where code = 'OUT'"},
         {"update doc_reasons set mdlp_withdrawal_type = null, mdlp_withdrawal_reason = null where code = 'OUT'"}},
        {"512", "Отправить данные по маркам в МДЛП как продажу мимо ККТ?",
         {"update doc_reasons set mdlp_withdrawal_wo_kkt = 1 where code = 'OUT'"},
         {"update doc_reasons set mdlp_withdrawal_wo_kkt = 0 where code = 'OUT'"}},
        {"541", "Отправить данные по маркам в МДЛП на уничтожение (схема 541)?",
         {"update doc_reasons set mdlp_destruction_type = '1' where code = 'OUT'",
          "update orgs set fias_address = '0c5b2444-70a0-4932-980c-b4dc0d3f02b5', kpp = '770301001' where code = 'CL1'",
          "insert into out_orgs_contracts (id_orgs, mdlp_source_type, mdlp_contract_type, id_public1, number_doc, date_doc) "
          "select id, 0, 1, 'Г-7', 'Д-541', '2026-11-02' from orgs where code = 'CL1'",
          "update out_invoices set id_out_orgs_contracts = " + contract + " where id = " + QString::number(sale()),
          "insert into out_invoices_adv_names (name) values ('МДЛП: Номер акта')",
          "insert into out_invoices_adv_names (name) values ('МДЛП: Дата акта')",
          "insert into out_invoices_adv_values (id_out_invoices_adv_names, id_out_invoices, fvalue) select id, " +
              QString::number(sale()) + ", 'А-12' from out_invoices_adv_names where name = 'МДЛП: Номер акта'",
          "insert into out_invoices_adv_values (id_out_invoices_adv_names, id_out_invoices, fvalue) select id, " +
              QString::number(sale()) + ", '01.12.2026' from out_invoices_adv_names where name = 'МДЛП: Дата акта'"},
         {"update doc_reasons set mdlp_destruction_type = null where code = 'OUT'", "update orgs set kpp = null where code = 'CL1'",
          "update out_invoices set id_out_orgs_contracts = null where id = " + QString::number(sale())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme.toStdString());
        for (const QString& s : c.setup) exec(s);
        // Opened anew for every scheme and only after the setup, so whatever the form reads on
        // opening already reflects the changed rows.
        f->OpenInvoice(0, sale());
        ASSERT_TRUE(f->IsOpened());
        // Messages of the previous scheme would otherwise be counted against this one.
        alerts.texts.clear();
        QString asked;
        // The handler must be registered before the click, since the click does not return while
        // the dialog is open. If no dialog appears, the captured text stays empty and the
        // comparison with the question fails.
        WhenModal<TConfirmForm1>([&](TConfirmForm1* w) {
            asked = w->LabelText->text();
            w->BtnOk->click();
        });
        click(f.get(), "BtnMDLP");
        // The data is restored before the checks, so an assertion that ends the test below does
        // not leave the altered reason or client behind.
        for (const QString& s : c.undo) exec(s);
        EXPECT_TRUE(asked.startsWith(c.question)) << asked.toStdString();
        EXPECT_TRUE(ownAlerts().isEmpty()) << alerts.texts.join('\n').toStdString();
        // The document the stub took, as it decoded it after checking the signature.
        const QString docID = LkStr(LkValue(DB(), nullptr,
                                            QStringLiteral("select first 1 io.document_id from out_invoices_marks_io io where "
                                                           "io.doc_type = :t order by io.id desc"),
                                            {{"t", c.scheme}}));
        // The newest exchange record of this scheme gives the document's id. Without one there is
        // nothing to ask the stub for, so the test ends here.
        ASSERT_FALSE(docID.isEmpty());
        auto t = CreateHttpMdlpTransport();
        TMdlpHttpRequest r;
        r.Method = "GET";
        // The document is fetched back over HTTP with the program's own transport, by the id that
        // the database recorded.
        r.Url = "http://127.0.0.1:" + QString::number(mdlp.Stub.port) + "/files/doc-" + docID;
        r.TimeoutMs = 5000;
        const QByteArray doc = t->Send(r, {}).Body;
        // Being valid by the schemas would not prove that the right scheme was chosen, so the
        // action number is checked separately: for 552 the text must contain action_id="552".
        EXPECT_TRUE(doc.contains("action_id=\"" + c.scheme.toLatin1() + "\"")) << doc.toStdString();
        QTemporaryDir dir;
        QFile out(dir.filePath(c.scheme + ".xml"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(doc);
        // Closing flushes the buffered text to disk; xmllint, a separate process, might otherwise
        // read an incomplete file.
        out.close();
        QProcess lint;
        lint.start("xmllint", {"--noout", "--schema", xsd + "/documents.xsd", out.fileName()});
        // False when xmllint could not be started as well as when it ran longer than 60 seconds.
        // Exit code 0 means that the document matched the schema.
        ASSERT_TRUE(lint.waitForFinished(60000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
        // The medicine's two marks recorded with the document, the invoice's marks read again.
        EXPECT_EQ(LkInt64(LkValue(DB(), nullptr,
                                  QStringLiteral("select count(*) from out_invoices_marks_io io where io.document_id = :d"),
                                  {{"d", docID}})),
                  2);
        // The count stays at five after each scheme, so reading the marks again neither loses nor
        // doubles them, and the label on the form agrees with the dataset.
        EXPECT_EQ(f->Document().CDSMarks.RecordCount(), 5);
        EXPECT_EQ(f->LabCntMarks->text(), QStringLiteral("5"));
    }
    // The sale after the direct acceptance's send kind was written.
    TClientDataSet& m = f->Document().CDSMarks;
    // Locate also moves the dataset to the found row, and the field read next comes from that row.
    ASSERT_TRUE(m.Locate(QStringLiteral("BARCODE"), Variant(DemoMark(0, 4, true))));
    EXPECT_EQ(m.FieldByName(QStringLiteral("SENT_TYPE"))->AsInteger(), 0);
    shot(f.get(), QStringLiteral("out_invoice_mdlp_sent.png"));
    EXPECT_EQ(mdlp.Stub.port > 0, true);
    f->SetNoDialog(true);
}

TEST_F(OutInvoiceStateStubsTest, GisMTCheckAsksTheCheckServersAndShowsTheirRemarks)
{
    QTemporaryDir folder;
    InstallWaitForms();
    // The application's file name is moved into the temporary folder before any setting is written
    // below. The name and the host list are both reset at the end, so the stub's addresses do not
    // carry over into other tests.
    SetAppFileName(folder.filePath(QStringLiteral("orvcash")));
    TGisMTCashUtils::ResetHostList();
    gismtstub::Stubs stubs;
    TJson table = TJson::object();
    // Only this one of the sale's five marks is given a bad state. Its two flags produce the two
    // remarks expected below, joined by a comma on one line, while the message counts a single
    // position.
    table[DemoMark(1, 2, true).toStdString()] = {{"sold", true}, {"isOwner", false}};
    ASSERT_TRUE(stubs.Start(table, {"fast"}));
    AppIniFile()->SetGisMTCdnAddress(stubs.Url("cdn"));
    AppIniFile()->SetESMAddress(QString());
    DM()->Ini()->SetGisMTServerTimeout(2);

    std::unique_ptr<TOutInvoiceForm> f(new TOutInvoiceForm);
    f->resize(1200, 600);
    f->show();
    f->OpenInvoice(0, sale());
    ASSERT_TRUE(f->IsOpened());
    click(f.get(), "BtnGisMTCheck");
    EXPECT_EQ(ownAlerts(), QStringList(QStringLiteral("Найдены замечания по маркам! Позиций: 1")));
    TShowLogForm* log = nullptr;
    // The click has already returned and the log is still open, so it is looked for among the
    // visible top-level windows and not through WhenModal.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<TShowLogForm*>(w); l && l->isVisible()) log = l;
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->windowTitle(), QStringLiteral("Проверки марок в ГИС МТ"));
    const QString text = log->MemoText->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Вода питьевая детская 0,5л:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Товар выведен из оборота, Товар НЕ принадлежит нам"))) << text.toStdString();
    // One heading for five marks asked: the marks without remarks are left out of the log.
    EXPECT_EQ(text.count(QStringLiteral("КИЗ: ")), 1);
    shot(log, QStringLiteral("out_invoice_gismt_result.png"));
    // Every body the check servers got was JSON; all five marks were asked.
    const TJson stats = stubs.Stats();
    EXPECT_EQ(stats["bad_json"].get<int>(), 0);
    // A single request carried all five marks, so they were sent as one batch and not one by one.
    EXPECT_EQ(stubs.Count("fast", gismtstub::kCheck), 1);
    EXPECT_EQ(stats["marks"]["fast"][0].size(), 5u);
    log->close();

    // A reply that is not JSON: the client's message, the document unchanged.
    f->Document().TaThis.Last();
    f->Document().AddMark(QStringLiteral("NOT-JSON"), {}, {}, 0);
    // Adding a mark may itself flag the document as changed. Clearing the flag here makes the
    // later check speak only about what the button did.
    f->Document().DocIsChanged = false;
    alerts.texts.clear();
    click(f.get(), "BtnGisMTCheck");
    const QStringList said = ownAlerts();
    // Must hold before first() is called below, which is not allowed on an empty list.
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("Проверка марок в ГИС МТ: "))) << said.first().toStdString();
    EXPECT_FALSE(f->DocIsChanged());
    f->SetNoDialog(true);
    SetAppFileName(QString());
    TGisMTCashUtils::ResetHostList();
}
