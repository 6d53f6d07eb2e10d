// Marks in the incoming invoice window on the demo shop: a medicine mark
// typed through "Ввести марку или штрихкод вручную" lands on its row and
// counts, a duplicate and a code of no marked goods are refused, "Из буфера"
// places the demo's buffered marks and the save ties them to the buffer;
// "ГИС ?" asks a local mark-check module on 127.0.0.1 (HTTPS, test CA),
// written from the published answer of the check, and survives its failures;
// "МДЛП обмен" refuses a purchase and reloads the marks after a return's send;
// "Марки" and the marks cell's button open the mark list of the row, whose
// save puts the marks into the invoice and the invoice's save stores them;
// "Из поздних.." takes the marks that the documents made later from the
// stored rows carry; "-> в ЕГАИС" asks with the reason as comment, says why
// the act 3.8 was not sent, and offers the EGAIS record of an invoice that
// has one.
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "core/ClientDataSet.h"
#include "core/HttpClient.h"
#include "core/tests/http_servers.h"
#include "db/demo/DemoData.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/gui/EditMarksListForm.h"
#include "marking/gui/ShowEgaisDocParamsForm.h"
#include "marking/GisMTCash.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QLabel>

namespace {
class MarksScanFormTest : public InInvoiceFormTest {
public:
    static void SetUpTestSuite()
    {
        InInvoiceFormTest::SetUpTestSuite();
        FillDemoMarks(DB());
    }

protected:
    // A new invoice of the demo supplier with a row of other goods and a row
    // of the marked medicine (Quantity units).
    TInInvoiceForm* invoice(const char* Quantity)
    {
        TInInvoiceForm* f = NewForm();
        f->PlayMarkSound = [this](const QString& E) { sounds << E; };
        f->Action("ActionNew")->trigger();
        EXPECT_TRUE(f->IsOpened());
        f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
        f->SetIDOrg(Id(QStringLiteral("select id from orgs where code = 'SUP3'")));
        AddRow(f, "0101001", "2", 10);
        AddRow(f, "0101006", Quantity, 180);
        // The medicine's row came by its barcode (the EAN-13 inside its GTIN).
        TDataSet& ds = f->Doc().TaThis;
        ds.Edit();
        ds.FieldByName(QStringLiteral("BarCode"))->SetAsString(DemoMarkGtin(0).mid(1));
        f->Doc().PostRow();
        return f;
    }
    int marksOn(TInInvoiceForm* f, const char* Code)
    {
        TDataSet& ds = f->Doc().TaThis;
        for (ds.First(); !ds.Eof(); ds.Next())
            if (ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt() == Goods(Code))
                return ds.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger();
        return -1;
    }
    // The medicine's row becomes the current one.
    void medicineRow(TInInvoiceForm* f)
    {
        ASSERT_TRUE(f->Doc().TaThis.Locate(QStringLiteral("ID_GOODS"), Variant(Goods("0101006"))));
    }
    int64_t storedMarks(int64_t Doc)
    {
        return Value(QStringLiteral("select count(*) from in_invoices_marks m join in_invoices_rows r on r.id = m.id_in_invoices_rows "
                                    "where r.id_in_invoices = ?"),
                     Variant(Doc))
            .ToInt64();
    }
    QStringList sounds;
};
}  // namespace

TEST_F(MarksScanFormTest, ATypedMarkLandsOnItsRowAndTheBufferFillsTheRest)
{
    std::unique_ptr<TInInvoiceForm> f(invoice("3"));
    TDataSet& ds = f->Doc().TaThis;
    ds.First();  // on the other goods
    typed = DemoMark(0, 7, true);
    f->Action("ActionBarcodeByHand")->trigger();
    EXPECT_EQ(marksOn(f.get(), "0101006"), 1) << prompt.Alerts.join('\n').toStdString();
    EXPECT_TRUE(sounds.contains(QStringLiteral("InvoiceMarkInserted")));
    EXPECT_TRUE(f->DocIsChanged());

    // Again, from the other row: refused, and the grid goes to the mark's row.
    ds.First();
    f->Action("ActionBarcodeByHand")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Марка уже введена в накладную!")));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), Goods("0101006"));
    EXPECT_EQ(sounds.last(), QStringLiteral("InvoiceMarkDoubleError"));
    // A long code of no marked goods.
    ds.First();
    typed = QStringLiteral("ZZ-NOT-A-MARK-1234567");
    f->Action("ActionBarcodeByHand")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Марка не опознана как принадлежащая товарам, подлежащим маркировке, ввести невозможно.")));
    EXPECT_EQ(marksOn(f.get(), "0101001"), 0);

    // "Из буфера": two of the three buffered packs fit the three units.
    f->Action("ActionMarksFromBuf")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Расставлено марок: 2"))) << prompt.Alerts.join('\n').toStdString();
    EXPECT_EQ(marksOn(f.get(), "0101006"), 3);
    f->Action("ActionMarksFromBuf")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Марок для вставки не найдено")));

    // The save writes the marks and ties the buffer entries to them.
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    const int64_t doc = f->GetActiveID();
    EXPECT_EQ(Value(QStringLiteral("select count(*) from in_invoices_marks m join in_invoices_rows r on r.id = "
                                   "m.id_in_invoices_rows where r.id_in_invoices = ?"),
                    Variant(doc))
                  .ToInt(),
              3);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from marks_buffer b join in_invoices_marks m on m.id = "
                                   "b.id_in_invoices_marks join in_invoices_rows r on r.id = m.id_in_invoices_rows "
                                   "where r.id_in_invoices = ?"),
                    Variant(doc))
                  .ToInt(),
              2);
}

TEST_F(MarksScanFormTest, GisCheckAsksTheLocalModuleAndKeepsRemarksPerMark)
{
    testsrv::TestCA ca;
    ASSERT_TRUE(ca.Make());
    // The module's "codes/check": the answer of the published format, one
    // object per code; the second code is not found. Later requests fail in
    // turn: HTTP 500, broken JSON, an empty body, no answer at all.
    const char* script = R"PY(
import sys, ssl, json, base64
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
state = {"n": 0}
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        state["n"] += 1
        n = state["n"]
        if n == 5:
            self.connection.close()
            return
        code = 200
        if n == 1:
            out = json.dumps({"codesResponse": [{"code": 0, "description": "ok", "reqId": "r1", "reqTimestamp": 1,
                "codes": [{"cis": c["cis"], "valid": True, "printView": "x", "gtin": "04601234500214", "groupIds": [17],
                           "verified": True, "found": i != 1, "realizable": True, "utilised": True,
                           "isBlocked": False, "errorCode": 0, "isTracking": True, "sold": False}
                          for i, c in enumerate(body["codes"])]}]}).encode()
        elif n == 2:
            out, code = b"internal error", 500
        elif n == 3:
            out = b'{"codesResponse": [{"codes": [ {"cis": '
        else:
            out = b""
        self.send_response(code); self.send_header("Content-Length", str(len(out))); self.end_headers()
        self.wfile.write(out)
srv = ThreadingHTTPServer(("127.0.0.1", 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(sys.argv[1], sys.argv[2])
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY";
    testsrv::ChildServer srv;
    ASSERT_TRUE(srv.Start(QString::fromUtf8(script), {ca.cert(), ca.key()}));
    SetHttpExtraCAFile(ca.ca());
    AppIniFile()->SetESMAddress(QStringLiteral("127.0.0.1:%1").arg(srv.port));
    dm()->FIni()->SetGisMTServerTimeout(2);

    std::unique_ptr<TInInvoiceForm> f(invoice("3"));
    QString report, caption;
    f->ShowReportText = [&](const QString& T, const QString& C) {
        report = T;
        caption = C;
    };
    f->Action("ActionGisMTCheck")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Нет марок в накладной")));
    for (int n : {11, 12}) {
        typed = DemoMark(0, n, true);
        f->Action("ActionBarcodeByHand")->trigger();
    }
    ASSERT_EQ(marksOn(f.get(), "0101006"), 2);
    f->Action("ActionGisMTCheck")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Найдены замечания по маркам! Позиций: 1"))) << prompt.Alerts.join('\n').toStdString();
    EXPECT_EQ(caption, QStringLiteral("Проверки марок в ГИС МТ"));
    EXPECT_TRUE(report.contains(QStringLiteral("есть замечания по маркам (позиций: 1): \r\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Нурофен Экспресс")));
    EXPECT_TRUE(report.contains(QStringLiteral("Код не найден в базе данных")));
    TClientDataSet& m = f->Doc().CDSMarks;
    ASSERT_TRUE(m.Locate(QStringLiteral("BARCODE"), Variant(DemoMark(0, 12, true))));
    EXPECT_EQ(m.FieldByName(QStringLiteral("GISMT_CHECKED"))->AsInteger(), 1);
    EXPECT_EQ(m.FieldByName(QStringLiteral("GISMT_CHECK_INFO"))->AsString(), QStringLiteral("Код не найден в базе данных"));
    ASSERT_TRUE(m.Locate(QStringLiteral("BARCODE"), Variant(DemoMark(0, 11, true))));
    EXPECT_EQ(m.FieldByName(QStringLiteral("GISMT_CHECKED"))->AsInteger(), 1);
    EXPECT_TRUE(m.FieldByName(QStringLiteral("GISMT_CHECK_INFO"))->IsNull());

    // Each failure of the module is an error alert; the window goes on.
    for (int i = 0; i < 4; ++i) {
        const int before = int(prompt.Alerts.size());
        f->Action("ActionGisMTCheck")->trigger();
        ASSERT_GT(prompt.Alerts.size(), before) << i;
        EXPECT_TRUE(prompt.Alerts.last().startsWith(QStringLiteral("Проверка марок в ГИС МТ: "))) << prompt.Alerts.last().toStdString();
        EXPECT_FALSE(prompt.Alerts.last().contains(QStringLiteral("Замечаний"))) << i;
    }
    EXPECT_TRUE(f->IsOpened());
    AppIniFile()->SetESMAddress(QString());
    SetHttpExtraCAFile(QString());
}

TEST_F(MarksScanFormTest, MdlpExchangeIsForSavedReturnsAndReloadsTheMarks)
{
    std::unique_ptr<TInInvoiceForm> f(invoice("2"));
    int sent = 0;
    f->SendOutcome391 = [&](int64_t) { ++sent; };
    f->Action("ActionMDLP")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Перед проведением операции необходимо сохранить накладную")));
    typed = DemoMark(0, 21, true);
    f->Action("ActionBarcodeByHand")->trigger();
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    f->Action("ActionMDLP")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Для данного типа накладных взаимодействие с МДЛП пока не реализовано.")));
    EXPECT_EQ(sent, 0);

    // The waybill that carries the saved invoice shows in the header.
    const int64_t doc = f->GetActiveID();
    EXPECT_EQ(f->LabWaybillInfoNum->text(), QStringLiteral("-"));
    Exec(QStringLiteral("insert into waybills (date_doc, number_doc) values ('2026-01-05', 'ПЛ-7')"));
    Exec(QStringLiteral("insert into waybill_rows (id_waybills, id_in_invoices) select max(id), ") + QString::number(doc) +
         QStringLiteral(" from waybills"));
    f->SetCaption();
    EXPECT_EQ(f->LabWaybillInfoNum->text(), QStringLiteral("ПЛ-7"));
    EXPECT_EQ(f->LabWayBillInfoDT->text(), QStringLiteral("05.01.2026"));

    // A return from a buyer: asked, sent, and the stored marks shown again.
    Exec(QStringLiteral("update in_invoices set id_doc_reasons = (select id from doc_reasons where code = 'RETIN') "
                        "where id = ") + QString::number(doc));
    f->Open(doc, 0);
    ASSERT_TRUE(f->IsOpened());
    prompt.Answers = {false};
    f->Action("ActionMDLP")->trigger();
    EXPECT_EQ(prompt.Questions.last(), QStringLiteral("Отправить по маркам в МДЛП документ повторной постановки на учет (391)?"));
    EXPECT_EQ(sent, 0);
    prompt.Answers = {true};
    TClientDataSet& m = f->Doc().CDSMarks;
    m.First();
    const QString stored = m.FieldByName(QStringLiteral("BARCODE"))->AsString();
    m.Edit();
    m.FieldByName(QStringLiteral("BARCODE"))->SetAsString(QStringLiteral("shown before the send"));
    m.Post();
    f->Action("ActionMDLP")->trigger();
    EXPECT_EQ(sent, 1);
    ASSERT_EQ(m.RecordCount(), 1);
    m.First();
    EXPECT_EQ(m.FieldByName(QStringLiteral("BARCODE"))->AsString(), stored);
}

TEST_F(MarksScanFormTest, MarksAndTheCellButtonOpenTheRowsMarkList)
{
    std::unique_ptr<TInInvoiceForm> f(invoice("3"));
    medicineRow(f.get());
    QAction* marks = f->Action("ActionMarks");
    ASSERT_TRUE(marks && marks->isEnabled() && marks->text() == QStringLiteral("Марки"));
    marks->trigger();
    TEditMarksListForm* list = MarksListFormOf(f.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->IDPrimary(), f->Doc().TaThis.FieldByName(QStringLiteral("IDPRIMARY"))->AsInteger());
    list->SetEnv(std::make_unique<TRecordingMarksEnv>());
    for (int i : {31, 32}) {
        QString code = DemoMark(0, i, true);
        list->ScannerEvent(code);
    }
    ASSERT_EQ(list->Marks().List.RecordCount(), 2) << static_cast<TRecordingMarksEnv&>(list->Env()).Log.join('\n').toStdString();
    ASSERT_TRUE(list->BtnSaveClick());
    EXPECT_EQ(marksOn(f.get(), "0101006"), 2);
    EXPECT_EQ(f->Doc().CDSMarks.RecordCount(), 2);
    EXPECT_TRUE(f->DocIsChanged());
    list->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The marks cell's button opens the same list with the row's two marks.
    TznColumn* cell = f->Grid->Columns().ColumnByFieldName(QStringLiteral("MARKS_COUNT"));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(f->Grid->OnEditButtonClick);
    medicineRow(f.get());
    f->Grid->OnEditButtonClick(f->Grid, cell);
    list = MarksListFormOf(f.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Marks().List.RecordCount(), 2);
    list->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The invoice's save stores them.
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    EXPECT_EQ(storedMarks(f->GetActiveID()), 2);

    // Closed, the mark commands are off; an empty invoice says so.
    f->CloseInvoice(true);
    for (const char* n : {"ActionMarks", "ActionMarksFromBuf", "ActionLoadMarksFromLaterInvoices", "ActionMDLP", "ActionGisMTCheck"})
        EXPECT_FALSE(f->Action(QString::fromLatin1(n))->isEnabled()) << n;
    f->Action("ActionNew")->trigger();
    f->Action("ActionMarks")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Таблица пуста!\r\nРедактирование марок невозможно.")));
    EXPECT_EQ(MarksListFormOf(f.get()), nullptr);
}

TEST_F(MarksScanFormTest, LaterDocumentsGiveTheirMarksOnTheUsersYes)
{
    std::unique_ptr<TInInvoiceForm> f(invoice("4"));
    QAction* later = f->Action("ActionLoadMarksFromLaterInvoices");
    ASSERT_TRUE(later && later->isEnabled());
    // A row not stored yet has no later documents.
    later->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Новых марок, которые можно было бы добавить сюда, не найдено!")));
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    const int64_t doc = f->GetActiveID();
    medicineRow(f.get());
    const int64_t row = f->Doc().TaThis.FieldByName(QStringLiteral("ID"))->AsLargeInt();

    // The batch went on to another shop with three marks, one of them known
    // here by its SGTIN alone.
    Exec(QStringLiteral("insert into out_invoices (number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) "
                        "values (901, current_date, %1, (select id from orgs where code = 'SUP3'), "
                        "(select id from doc_reasons where code = 'OUT'))").arg(Storage()));
    Exec(QStringLiteral("insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) "
                        "select max(id), %1, %2, 4, 1 from out_invoices").arg(row).arg(Goods("0101006")));
    const QString s1 = DemoMarkGtin(0) + QStringLiteral("LATER01"), s2 = DemoMarkGtin(0) + QStringLiteral("LATER02"),
                  s3 = DemoMarkGtin(0) + QStringLiteral("LATER03");
    for (const QString& s : {s1, s2, s3})
        Exec(QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows, sgtin, barcode) "
                            "select max(id), '%1', '01%1' from out_invoices_rows").arg(s));
    TClientDataSet& m = f->Doc().CDSMarks;
    medicineRow(f.get());
    m.Append();
    m.FieldByName(QStringLiteral("IDPRIMARY"))->SetValue(f->Doc().TaThis.FieldByName(QStringLiteral("IDPRIMARY"))->Value());
    m.FieldByName(QStringLiteral("SGTIN"))->SetAsString(s3);
    m.Post();
    TDataSet& ds = f->Doc().TaThis;
    ds.Edit();
    ds.FieldByName(QStringLiteral("MARKS_COUNT"))->SetAsInteger(1);
    f->Doc().PostRow();

    prompt.Answers = {false};
    later->trigger();
    ASSERT_FALSE(prompt.Questions.isEmpty());
    EXPECT_EQ(prompt.Questions.last(), QStringLiteral("Найдено марок: 2\r\nНайдено новых штрихкодов к уже введенным SGTIN: 1\r\n\r\n"
                                                      "Добавить их в накладную?"));
    EXPECT_EQ(m.RecordCount(), 1);

    prompt.Answers = {true};
    later->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Марки добавлены в накладную."))) << prompt.Alerts.join('\n').toStdString();
    EXPECT_EQ(m.RecordCount(), 3);
    EXPECT_EQ(marksOn(f.get(), "0101006"), 3);
    ASSERT_TRUE(m.Locate(QStringLiteral("SGTIN"), Variant(s3)));
    EXPECT_EQ(m.FieldByName(QStringLiteral("BARCODE"))->AsString(), QStringLiteral("01") + s3);
    EXPECT_TRUE(f->DocIsChanged());
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    EXPECT_EQ(storedMarks(doc), 3);

    // Nothing new the second time.
    prompt.Alerts.clear();
    later->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Новых марок, которые можно было бы добавить сюда, не найдено!")));
}

TEST_F(MarksScanFormTest, EgaisActAsksWithTheReasonAndSaysWhyNothingWasSent)
{
    // Offered only where the shop watches alcohol (the demo does).
    const QString filter = dm()->FIni()->FilterNNEgais();
    ASSERT_FALSE(filter.isEmpty());
    dm()->FIni()->SetFilterNNEgais(QString());
    {
        std::unique_ptr<TInInvoiceForm> plain(NewForm());
        EXPECT_FALSE(plain->Action("ActionEGAIS")->isVisible());
    }
    dm()->FIni()->SetFilterNNEgais(filter);
    std::unique_ptr<TInInvoiceForm> f(invoice("1"));
    QAction* egais = f->Action("ActionEGAIS");
    ASSERT_TRUE(egais && egais->isVisible() && egais->isEnabled());
    EXPECT_EQ(egais->text(), QStringLiteral("-> в ЕГАИС"));
    egais->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Необходимо сначала сохранить документ")));
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    const int64_t doc = f->GetActiveID();

    // The reason is the comment; "no" ends the command.
    const QString question = QStringLiteral("Вы хотите отправить в ЕГАИС \"Акт фиксации штрихкодов на балансе организации (3.8)\"\r\n"
                                            "с комментарием: \"Поступление от поставщика\"?");
    prompt.Answers = {false};
    int sent = 0;
    f->SendActFixBarcode = [&](int64_t ID) {
        EXPECT_EQ(ID, doc);
        ++sent;
    };
    egais->trigger();
    EXPECT_EQ(prompt.Questions.last(), question);
    EXPECT_EQ(sent, 0);
    prompt.Answers = {true};
    egais->trigger();
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(Alerted(QStringLiteral("Операция завершена. Результат регистрации документа смотрите в журнале отправленных в ЕГАИС документов")));

    // The program's own sending builds no act and says so under the command's caption.
    f->SendActFixBarcode = nullptr;
    prompt.Answers = {true};
    egais->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Ошибка при передаче акта фиксации штрихкодов на балансе организации: Отправка акта фиксации "
                                       "штрихкодов (форма 3.8) не реализована")))
        << prompt.Alerts.join('\n').toStdString();

    // An invoice with an EGAIS record: asked again first; the extra button shows the record.
    Exec(QStringLiteral("insert into in_invoices_egais (id, fsign, url) values (%1, 'SIGN-1', 'https://egais.test/1')").arg(doc));
    QStringList asked;
    f->AskWithExtra = [&](const QString& Text, const QString& Extra) {
        asked << Text + QStringLiteral(" | ") + Extra;
        return 5;
    };
    sent = 0;
    f->SendActFixBarcode = [&](int64_t) { ++sent; };
    egais->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("По данной накладной уже зарегистрированы документы в ЕГАИС!\r\nВы уверены, что надо "
                                       "сформировать документ заново? | Показать данные в ЕГАИС"));
    EXPECT_EQ(sent, 0);
    auto* shown = f->findChild<TShowEgaisDocParamsForm*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->ID_INVOICE(), doc);
    EXPECT_EQ(shown->EditSIGN->text(), QStringLiteral("SIGN-1"));
    f->AskWithExtra = [](const QString&, const QString&) { return 1; };
    prompt.Answers = {true};
    egais->trigger();
    EXPECT_EQ(sent, 1);
}
