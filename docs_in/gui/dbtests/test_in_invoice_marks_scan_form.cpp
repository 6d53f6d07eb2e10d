// Marks in the incoming invoice window on the demo shop: a medicine mark
// typed through "Ввести марку или штрихкод вручную" lands on its row and
// counts, a duplicate and a code of no marked goods are refused, "Из буфера"
// places the demo's buffered marks and the save ties them to the buffer;
// "ГИС ?" asks a local mark-check module on 127.0.0.1 (HTTPS, test CA),
// written from the published answer of the check, and survives its failures;
// "МДЛП обмен" refuses a purchase and reloads the marks after a return's send.
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "core/ClientDataSet.h"
#include "core/HttpClient.h"
#include "core/tests/http_servers.h"
#include "db/demo/DemoData.h"
#include "marking/GisMTCash.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <gtest/gtest.h>

#include <QAction>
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
