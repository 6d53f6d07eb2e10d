// The EGAIS cheque of a till receipt against a transport module on 127.0.0.1
// (a small Python server that keeps what it was sent and answers as told).
#include "cash/CashClose.h"
#include "cash/CashEgais.h"
#include "cash/CashModel.h"
#include "cash/dbtests/CashRegisterTestShop.h"
#include "core/DateTime.h"
#include "core/Zip.h"
#include "core/tests/http_servers.h"
#include "marking/tests/GisMTStubs.h"
#include "datamodule/LookupSql.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// POST /xml: the multipart body is kept as post<n>.bin, the answer is the
// file "reply" of the server's folder under the status of the file "status"
// (200 without it; a redirection leads to /elsewhere); GET /count: the
// number of posts.
const char* kModule = R"PY(
import sys, os
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
d = sys.argv[1]
n = [0]
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def answer(self, body):
        st = os.path.join(d, "status")
        code = int(open(st).read()) if os.path.exists(st) else 200
        self.send_response(code)
        if 300 <= code < 400: self.send_header("Location", "http://127.0.0.1:%d/elsewhere" % self.server.server_address[1])
        self.send_header("Content-Length", str(len(body))); self.end_headers()
        self.wfile.write(body)
    def do_GET(self): self.answer(str(n[0]).encode())
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        open(os.path.join(d, "post%d.bin" % n[0]), "wb").write(self.headers["Content-Type"].encode() + b"\n" + body)
        n[0] += 1
        self.answer(open(os.path.join(d, "reply"), "rb").read() if self.path == "/xml" else b"no route")
srv = ThreadingHTTPServer(("127.0.0.1", 0), H)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY";

// Runs each test with its own transport module as a child process and with known shop data. The
// helpers talk to that module through files in module.dir: reply() sets its next answer, posted()
// and posts() read what it received.
class EgaisChequeTest : public CashRegisterShopTest {
protected:
    void SetUp() override
    {
        // The base goes first: model, local, ini and DB() used below come from it.
        CashRegisterShopTest::SetUp();
        QFile::remove(model->GetSessionFileName());  // rows another test left with its window
        newModel();
        // The script gets module.dir as its folder argument, binds port 0 so that the system picks
        // a free port, and prints that port. So the address below can be set only after the start.
        ASSERT_TRUE(module.Start(QString::fromUtf8(kModule), {module.dir.path()}));
        // The script gives the prepared reply for the path /xml alone; a post to another path gets
        // "no route".
        local->SetEgaisUrl(QStringLiteral("http://127.0.0.1:%1/").arg(module.port));
        // The default answer is a success. The address in it holds &amp;amp; as XML demands, so a
        // correctly parsed URL has a plain & there.
        reply("<?xml version=\"1.0\" encoding=\"UTF-8\"?><A><url>https://check.egais.ru?id=7&amp;dt=1</url><sign>AB12</sign><ver>2</ver></A>");
        storage = local->CurrentStorage();
        const TLkRow o = LkRows(DB(), nullptr, QStringLiteral("select inn, kpp, address, name from orgs where id = :id"),
                                {{QStringLiteral("id"), Variant(storage)}})
                             .at(0);
        // Order matters, as the values are later taken by index: 0 inn, 1 kpp, 2 address, 3 name.
        // They are read before the update below, so they are the values to put back.
        shop = {LkStr(o[QStringLiteral("inn")]), LkStr(o[QStringLiteral("kpp")]), LkStr(o[QStringLiteral("address")]),
                LkStr(o[QStringLiteral("name")])};
        // A fixed kpp and address let the expected cheque header be written out literally; inn and
        // name stay as the shop has them and are compared through shop.
        LkExec(DB(), nullptr, QStringLiteral("update orgs set kpp = '770101001', address = 'Москва, ул. Тверская, 1' where id = :id"),
               {{QStringLiteral("id"), Variant(storage)}});
        ini->SetEgaisRTL(true);
        ini->SetFilterNNEgais(QStringLiteral("*"));
    }
    void TearDown() override
    {
        // Puts back the kpp and address that SetUp replaced; an empty saved value is written as
        // NULL. The name is not restored here, so a test that changes it must restore it itself.
        // This runs before the base's TearDown because it still needs DB().
        LkExec(DB(), nullptr, QStringLiteral("update orgs set kpp = :k, address = :a where id = :id"),
               {{QStringLiteral("k"), shop[1].isEmpty() ? Variant::Null() : Variant(shop[1])},
                {QStringLiteral("a"), shop[2].isEmpty() ? Variant::Null() : Variant(shop[2])},
                {QStringLiteral("id"), Variant(storage)}});
        CashRegisterShopTest::TearDown();
    }
    // Sets the answer to the posts that follow. The server opens both files anew for each request,
    // so no restart is needed. The status is written on every call, so a 307 from one case does
    // not carry over to a later call that leaves it out.
    void reply(const QByteArray& Xml, const QByteArray& Status = "200")
    {
        // Opening for writing alone truncates the file, so a short reply keeps no tail of a longer
        // one.
        QFile f(module.dir.filePath(QStringLiteral("reply")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Xml);
        QFile s(module.dir.filePath(QStringLiteral("status")));
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(Status);
    }
    // The cheque document of post N.
    QString posted(int N)
    {
        // Posts are numbered from 0 in order of arrival; a post that never came gives an empty
        // string.
        QFile f(module.dir.filePath(QStringLiteral("post%1.bin").arg(N)));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray all = f.readAll();
        // The file is the Content-Type line, then the multipart body. The first blank line ends
        // the part's headers and the last "\r\n--" opens the closing boundary, so the cheque lies
        // between them. With the blank line at 120 and the boundary at 500, start is 124 and 376
        // bytes are taken. This holds for a body of one part.
        const qsizetype start = all.indexOf("\r\n\r\n") + 4, end = all.lastIndexOf("\r\n--");
        return QString::fromUtf8(all.mid(start, end - start));
    }
    // The server writes the file before it answers, so the count is up to date once a send has
    // returned.
    int posts() { return int(QDir(module.dir.path()).entryList({QStringLiteral("post*.bin")}).size()); }
    // Adds a row through the base's addRow(), then reopens it to fill in the alcohol fields. It
    // relies on the new row still being the current one. Mark may hold several marks separated by
    // line breaks.
    void addBottle(double Price, const char* Mark, const char* Barcode, double Litres)
    {
        addRow(Price, 1);
        TClientDataSet& t = model->TaThis;
        t.Edit();
        t.FieldByName(QStringLiteral("MARKS_BARCODES"))->SetAsString(QString::fromLatin1(Mark));
        t.FieldByName(QStringLiteral("BARCODE"))->SetAsString(QString::fromLatin1(Barcode));
        t.FieldByName(QStringLiteral("LITRES"))->SetValue(Variant(Litres));
        t.Post();
    }
    // Sends the current rows directly, without closing the receipt, under fixed details: register
    // SN1, shift 12, receipt 34. The time 12.12.2026 17:45:02 appears in the cheque as 1212261745,
    // without the seconds. The address is read at the call, so a test may change it beforehand.
    TEgaisChequeResult send(bool Return)
    {
        return SendEgaisCheque(DB(), ini.get(), model->TaThis, Return, QStringLiteral("SN1"), storage, QStringLiteral("12"), 34,
                               EncodeDate(2026, 12, 12) + EncodeTime(17, 45, 2, 0), local->EgaisUrl());
    }
    testsrv::ChildServer module;
    // The id of the shop's orgs row, the key for changing that row and for restoring it.
    int64_t storage = 0;
    QStringList shop;
};

}  // namespace

// Checks the whole path of a sale, from rows to sent document to parsed answer, then sends the
// same rows as a return.
TEST_F(EgaisChequeTest, ChequeCarriesEachBottleAndTheModulesAnswer)
{
    // The barcode has 12 digits. Its check digit: the odd places add up to 24, the even ones to
    // 31, and 24 + 3 * 31 = 117 needs 3 to reach 120, hence 4601234567893 below.
    addBottle(150.5, "22N0000ABCD1", "460123456789", 0.7);
    addBottle(99, "22N0000ABCD2\r\n22N0000ABCD3", "4601234567893", 0.5);
    TEgaisChequeResult r = send(false);
    ASSERT_TRUE(r.Ok) << r.ResultText.toStdString();
    EXPECT_EQ(r.Sign, QStringLiteral("AB12"));
    EXPECT_EQ(r.URL, QStringLiteral("https://check.egais.ru?id=7&dt=1"));
    const QString sent = posted(0);
    EXPECT_EQ(sent, r.SentData);
    // The name is compared as stored, which holds for a shop name with no characters that XML must
    // escape.
    EXPECT_TRUE(sent.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Cheque inn=\"") + shop[0] +
                                QStringLiteral("\" datetime=\"1212261745\" kpp=\"770101001\" kassa=\"SN1\" address=\"Москва, ул. Тверская, 1\" name=\"") +
                                shop[3] + QStringLiteral("\" number=\"34\" shift=\"12\" >\r\n")))
        << sent.toStdString();
    // A 12-digit barcode gets its check digit; one mark per bottle.
    EXPECT_TRUE(sent.contains(QStringLiteral("<Bottle barcode=\"22N0000ABCD1\" ean=\"4601234567893\" price=\"150.50\" volume=\"0.7000\"/>")))
        << sent.toStdString();
    // The second row carries two marks, yet the document ends right after the bottle with the
    // first of them: ABCD3 gets no bottle of its own there.
    EXPECT_TRUE(sent.endsWith(QStringLiteral("<Bottle barcode=\"22N0000ABCD2\" ean=\"4601234567893\" price=\"99.00\" volume=\"0.5000\"/>\r\n</Cheque>")))
        << sent.toStdString();
    // A return keeps the rows as they are and turns the sign of the price, so 150.50 goes out as
    // -150.50.
    r = send(true);
    ASSERT_TRUE(r.Ok);
    EXPECT_TRUE(posted(1).contains(QStringLiteral("price=\"-150.50\"")));
}

TEST_F(EgaisChequeTest, BadRowsAndAnswersFailWithTheirMessage)
{
    // A null Reply marks a row that must be refused before sending; the other cases have a good
    // row and a bad answer. Marks and barcodes made of spaces count as empty.
    const struct {
        const char* Name;
        double Price;
        const char* Mark;
        const char* Barcode;
        const char* Reply;
        const char* Expected;  // the start of the result text
    } cases[] = {
        {"price", 0, "22N1", "4601234567893", nullptr, " имеет некорректную цену"},
        {"mark", 10, "  ", "4601234567893", nullptr, " имеет пустой 2D-код"},
        {"barcode", 10, "22N1", " ", nullptr, " имеет пустой штрихкод"},
        {"error", 10, "22N1", "4601234567893", "<A><error>Неверная подпись</error></A>", "Транспортный модуль ЕГАИС вернул ошибку: Неверная подпись"},
        {"no sign", 10, "22N1", "4601234567893", "<A><url>u</url></A>", "Неожиданный ответ от транспортного модуля: <A><url>u</url></A>"},
        {"not xml", 10, "22N1", "4601234567893", "busy",
         "Ошибка: Ошибка разбора XML ответа транспортного модуля ЕГАИС (строка 1, позиция 1): ожидается начальный тег\r\nОтвет модуля: busy"},
        {"cut off", 10, "22N1", "4601234567893", "<A><url>u</url><sign>", "Ошибка: Ошибка разбора XML ответа транспортного модуля ЕГАИС (строка 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts from an empty receipt, so that a bad row of the previous case cannot fail this
        // one.
        QFile::remove(model->GetSessionFileName());
        newModel();
        addBottle(c.Price, c.Mark, c.Barcode, 0.5);
        if (c.Reply)
            reply(c.Reply);
        // The folder keeps the posts of earlier cases, so the difference is checked: "error" is
        // the first case to post and goes from 0 to 1, "no sign" from 1 to 2.
        const int before = posts();
        const TEgaisChequeResult r = send(false);
        EXPECT_FALSE(r.Ok);
        // The row messages are searched for inside the text, since their expected part begins in
        // mid-sentence with a space.
        EXPECT_TRUE(r.ResultText.contains(QString::fromUtf8(c.Expected))) << r.ResultText.toStdString();
        EXPECT_TRUE(r.Sign.isEmpty());
        EXPECT_EQ(posts(), before + (c.Reply ? 1 : 0));  // a bad row is never sent
    }
    // Ten megabytes of an answer never reach the message whole; a redirection
    // is said to be one, not an empty answer.
    const QByteArray huge(10485760, 'E');
    // The error text is expected cut to its first 300 characters, followed by its full size of
    // 10485760 bytes. For a 3xx status the server adds a Location header, and the message must
    // name that target without following it.
    const struct {
        const char* Name;
        QByteArray Reply, Status;
        QString Expected;
    } answers[] = {
        {"an error of ten megabytes", "<A><error>" + huge + "</error></A>", "200",
         QStringLiteral("Транспортный модуль ЕГАИС вернул ошибку: ") + QString(300, u'E') + QStringLiteral(" … (всего 10485760 байт)")},
        {"ten megabytes without a sign", "<A><url>" + huge + "</url></A>", "200",
         QStringLiteral("Неожиданный ответ от транспортного модуля: <A><url>")},
        {"a redirection", "", "307",
         QStringLiteral("Ошибка: транспортный модуль ЕГАИС ответил 307 (перенаправление на http://127.0.0.1:%1/elsewhere), "
                        "перенаправления не выполняются").arg(module.port)},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.Name);
        QFile::remove(model->GetSessionFileName());
        newModel();
        addBottle(10, "22N1", "4601234567893", 0.5);
        reply(a.Reply, a.Status);
        const TEgaisChequeResult r = send(false);
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.ResultText.startsWith(a.Expected)) << r.ResultText.left(400).toStdString();
        // The bound also covers the answer without a sign, for which the table gives no more than
        // the beginning of the message.
        EXPECT_LT(r.ResultText.size(), 2000);
    }
    // No module at the address.
    QFile::remove(model->GetSessionFileName());
    newModel();
    addBottle(10, "22N1", "4601234567893", 0.5);
    // The connection to port 1 is expected to be refused. This address has no slash at the end,
    // unlike the one in SetUp, and the message shows that /xml is still joined correctly.
    local->SetEgaisUrl(QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(send(false).ResultText,
              QStringLiteral("Ошибка: Не могу отправить данные в транспортный модуль. Проверьте функциональность модуля\r\n"
                             "Сервер не принимает соединения (запрос http://127.0.0.1:1/xml)"));
}

TEST_F(EgaisChequeTest, ClosingReportsBeforeThePrintAndSavesTheCheque)
{
    addBottle(150.5, "22N0000ABCD1", "4601234567893", 0.7);
    const TCashCloseResult r = CloseCashReceipt(*model, env);
    ASSERT_TRUE(r.Saved) << r.Error.toStdString() << dialogs.Alerts.join(u'\n').toStdString();
    EXPECT_EQ(posts(), 1);
    // The EGAIS row shares its id with the saved invoice. If it is missing, at(0) throws and the
    // test fails.
    const TLkRow e = LkRows(DB(), nullptr, QStringLiteral("select fsign, url, packdata from out_invoices_egais where id = :id"),
                            {{QStringLiteral("id"), Variant(r.Invoices.value(0))}})
                         .at(0);
    EXPECT_EQ(LkStr(e[QStringLiteral("fsign")]), QStringLiteral("AB12"));
    EXPECT_EQ(LkStr(e[QStringLiteral("url")]), QStringLiteral("https://check.egais.ru?id=7&dt=1"));
    const QByteArray zip = e[QStringLiteral("packdata")].ToBytes();
    QByteArray cheque;
    ASSERT_TRUE(ZipExtractSS(zip, cheque, QStringLiteral("Cheque.xml")));
    // The archived cheque must be the very text the module received.
    EXPECT_EQ(QString::fromUtf8(cheque), posted(0));
}

TEST_F(EgaisChequeTest, AFailedReportOrPrintSellsNothing)
{
    // The module refuses: nothing printed, nothing saved.
    reply("<A><error>no</error></A>");
    addBottle(150.5, "22N0000FAIL1", "4601234567893", 0.7);
    const int64_t before = count(QStringLiteral("select count(*) from out_invoices"));
    TCashCloseResult r = CloseCashReceipt(*model, env);
    EXPECT_FALSE(r.Saved);
    EXPECT_TRUE(registerLog().isEmpty());
    EXPECT_TRUE(dialogs.Alerts.join(u'\n').contains(QStringLiteral("Ошибка при работе с модулем ЕГАИС (сохранение чека) | Транспортный модуль ЕГАИС вернул ошибку: no")));
    // The print fails after the cheque went: the cheque is taken back as a return.
    reply("<A><url>u</url><sign>s</sign></A>");
    // The reply had to become a success first, otherwise the closing would stop at the report
    // again and never reach the failing print.
    GetCashScript()->SetVariable(QStringLiteral("FailNext"), QStringLiteral("boolean"), Variant(true));
    r = CloseCashReceipt(*model, env);
    EXPECT_FALSE(r.Saved);
    // Post 0 is the refused report, post 1 the accepted sale, post 2 the return that cancels it
    // after the failed print.
    ASSERT_EQ(posts(), 3);
    EXPECT_TRUE(posted(2).contains(QStringLiteral("price=\"-150.50\"")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from out_invoices")), before);
    // The row stays in the receipt after both failures, so it can be closed again.
    EXPECT_EQ(model->TaThis.RecordCount(), 1);
}

TEST_F(EgaisChequeTest, AShopNamedWithQuotesSendsAWellFormedCheque)
{
    // This stub is used instead of the fixture's module because it also runs xmllint on the cheque
    // and reports the exit code.
    gismtstub::Stubs stubs;
    ASSERT_TRUE(stubs.Start());
    LkExec(DB(), nullptr, QStringLiteral("update orgs set name = :n, address = :a where id = :id"),
           {{QStringLiteral("n"), Variant(QStringLiteral("Аптека \"Здоровье\" & Ко <1>"))},
            {QStringLiteral("a"), Variant(QStringLiteral("ул. 'Садовая', 5"))},
            {QStringLiteral("id"), Variant(storage)}});
    addBottle(150.5, "22N0000ABCD1", "460123456789", 0.7);
    // Spelled out rather than calling send(), which would post to the fixture's module.
    const TEgaisChequeResult r = SendEgaisCheque(DB(), ini.get(), model->TaThis, false, QStringLiteral("SN1"), storage, QStringLiteral("12"),
                                                 34, EncodeDate(2026, 12, 12) + EncodeTime(17, 45, 2, 0), stubs.Url("egais"));
    // The name goes back before the first check of the result: a failed ASSERT leaves the test at
    // once, and TearDown does not restore the name.
    LkExec(DB(), nullptr, QStringLiteral("update orgs set name = :n where id = :id"),
           {{QStringLiteral("n"), Variant(shop[3])}, {QStringLiteral("id"), Variant(storage)}});
    ASSERT_TRUE(r.Ok) << r.ResultText.toStdString();
    EXPECT_EQ(r.Sign, QStringLiteral("AB12"));
    const TJson s = stubs.Stats();
    ASSERT_EQ(s["xmllint"].size(), 1u);
    EXPECT_EQ(s["xmllint"][0].get<int>(), 0);  // xmllint --noout found it well-formed
    const QString cheque = QString::fromStdString(s["cheques"][0].get<std::string>());
    // The attributes stand in double quotes, so a double quote inside must be escaped, along with
    // & and the angle brackets; the apostrophes of the address may stay as they are.
    EXPECT_TRUE(cheque.contains(QStringLiteral("name=\"Аптека &quot;Здоровье&quot; &amp; Ко &lt;1&gt;\""))) << cheque.toStdString();
    EXPECT_TRUE(cheque.contains(QStringLiteral("address=\"ул. 'Садовая', 5\""))) << cheque.toStdString();
}
