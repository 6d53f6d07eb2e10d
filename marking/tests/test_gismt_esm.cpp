// The ESM module's mark check: the request it gets, its reply read into
// lines, and a module on 127.0.0.1 (HTTPS with a test CA) answering.
#include "GisMTTestBase.h"
#include "core/HttpClient.h"
#include "core/tests/http_servers.h"
#include "marking/GisMTCash.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// The texts read as false are the empty one, a dash, a zero and the no-words in Russian and
// English. Blanks around the text and its case do not count, so " 0 " and "Нет" are false too.
// Other text, such as "x", is true.
TEST(GisMTCash, LenientFlags)
{
    for (const char* no : {"", " 0 ", "-", "false", "Нет", "ЛОЖЬ", "no", "None", "NULL"})
        EXPECT_FALSE(TGisMTCashUtils::AsBoolean(QString::fromUtf8(no))) << no;
    for (const char* yes : {"1", "true", "да", "x"})
        EXPECT_TRUE(TGisMTCashUtils::AsBoolean(QString::fromUtf8(yes))) << yes;
}

TEST(GisMTCash, ESMRequestSendsEachMarkInBase64)
{
    // The first 14 characters are the GTIN and the other 13 the serial number. The reduced form
    // puts 01 before the GTIN and 21 before the serial, which is what the decoded value is
    // compared with below.
    const QString sgtin = QStringLiteral("046070036309712ABCDEFGHIJKL");  // 27 characters: reduced first
    const QString b64 = QStringLiteral("MDEwNDYwNzAwMzYzMDk3MTIxQUJD");   // already Base64: sent as it is
    const QByteArray body = TGisMTCashUtils::ESMRequest({sgtin, b64}, QStringLiteral("id-1"), QStringLiteral("hash"));
    // These two checks look at the raw text because parsing would hide the member order and the
    // blank after some of the colons.
    EXPECT_TRUE(body.startsWith("{\"codes\":[{\"cis\": \"")) << body.constData();
    EXPECT_TRUE(body.contains(",\"client_info\": {\"name\": \"KELMOR-"));
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const QJsonArray codes = o.value(QStringLiteral("codes")).toArray();
    ASSERT_EQ(codes.size(), 2);
    EXPECT_EQ(QByteArray::fromBase64(codes[0].toObject().value(QStringLiteral("cis")).toString().toLatin1()),
              QByteArray("0104607003630971" "21" "2ABCDEFGHIJKL"));
    // Encoding a mark that is already Base64 a second time would change it, so equality here shows
    // that ESMRequest recognised the form.
    EXPECT_EQ(codes[1].toObject().value(QStringLiteral("cis")).toString(), b64);
    const QJsonObject client = o.value(QStringLiteral("client_info")).toObject();
    EXPECT_EQ(client.value(QStringLiteral("id")).toString(), QStringLiteral("id-1"));
    EXPECT_EQ(client.value(QStringLiteral("token")).toString(), QStringLiteral("hash"));
    EXPECT_EQ(client.value(QStringLiteral("version")).toString(), QStringLiteral("6.2"));
}

TEST(GisMTCash, ESMReplyBecomesLinesPerMark)
{
    // ReadESMReply flattens the reply into name=value lines: members of the response keep their
    // names, and members of a mark get the prefix "markN." with N counted from zero.
    TStringList r;
    TGisMTCashUtils::ReadESMReply(QStringLiteral(R"({"codesResponse":[{"reqId":"r-1","reqTimestamp":17,"isCheckedOffline":true,
        "codes":[{"cis":"A","sold":false,"message":""},5,{"cis":"C","found":true}]}]})"),
                      r);
    EXPECT_EQ(r.Values(QStringLiteral("ESM")), QStringLiteral("1"));
    EXPECT_EQ(r.Values(QStringLiteral("Offline")), QStringLiteral("1"));
    // A string keeps its quotes, a number stands as written.
    EXPECT_EQ(r.Values(QStringLiteral("reqId")), QStringLiteral("\"r-1\""));
    EXPECT_EQ(r.Values(QStringLiteral("reqTimestamp")), QStringLiteral("17"));
    // The count is the length of the codes array, including the element 5 that gives no lines. A
    // caller looping from 0 to marks_count - 1 must therefore expect gaps.
    EXPECT_EQ(r.Values(QStringLiteral("marks_count")), QStringLiteral("3"));
    EXPECT_EQ(r.Values(QStringLiteral("mark0.sold")), QStringLiteral("false"));
    // An empty message still leaves its line, so the check asks whether the name exists and not
    // what it holds.
    EXPECT_GE(r.IndexOfName(QStringLiteral("mark0.message")), 0);
    EXPECT_LT(r.IndexOfName(QStringLiteral("mark1.cis")), 0);  // not an object: skipped, numbering kept
    EXPECT_EQ(r.Values(QStringLiteral("mark2.cis")), QStringLiteral("\"C\""));

    // Five shapes are refused with the same opening words: an array at the top, no codesResponse,
    // an empty one, one whose element is no object, and text that is not JSON. Each gets a fresh
    // list.
    for (const char* bad : {"[]", "{}", R"({"codesResponse":[]})", R"({"codesResponse":[1]})", "not json"}) {
        TStringList x;
        try {
            TGisMTCashUtils::ReadESMReply(QString::fromUtf8(bad), x);
            ADD_FAILURE() << bad;
        } catch (const EGISMT& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Неожиданный ответ на запрос данных по марке: "))) << bad;
        }
    }
}

TEST_F(GisMTTest, ESMModuleOverHttpsAnswersOrFailsWithItsStatus)
{
    testsrv::TestCA ca;
    ASSERT_TRUE(ca.Make());
    // The module answers 200 and echoes the marks when the path is /esm/api/v3/codes/check and the
    // client id is not empty; otherwise it answers 514 with "busy". It binds to port 0, so the
    // system picks a free port, which the script prints for the test.
    const char* script = R"PY(
import sys, ssl, json
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        if self.path == "/esm/api/v3/codes/check" and body["client_info"]["id"]:
            n = len(body["codes"])
            out = json.dumps({"codesResponse": [{"reqId": "q", "codes": [{"cis": c["cis"], "found": True} for c in body["codes"]]}]}).encode()
            code = 200
        else:
            out, code = b"busy", 514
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
    // The module's certificate is signed by the test CA, so the CA must be known to the HTTP
    // client before the first query. The last line of the test takes the setting back.
    SetHttpExtraCAFile(ca.ca());
    QString source;
    TStringList r;
    // The address without a scheme is asked over HTTPS.
    local->SetESMAddress(QStringLiteral("127.0.0.1:%1/esm").arg(srv.port));
    TGisMTCashUtils::QueryMarkInfoESM({QStringLiteral("MARK-1"), QStringLiteral("MARK-2")}, source, r);
    EXPECT_EQ(r.Values(QStringLiteral("marks_count")), QStringLiteral("2"));
    EXPECT_EQ(r.Values(QStringLiteral("mark1.found")), QStringLiteral("true"));
    // The line keeps the quotes of the JSON string, and they have to go before the Base64 is
    // decoded.
    EXPECT_EQ(QByteArray::fromBase64(r.Values(QStringLiteral("mark1.cis")).remove(u'"').toLatin1()), QByteArray("MARK-2"));
    try {
        // The module speaks TLS alone, so getting its 514 shows that the query went over HTTPS
        // although the address says http. The path /other/ is what makes it refuse.
        local->SetESMAddress(QStringLiteral("http://127.0.0.1:%1/other/").arg(srv.port));
        TGisMTCashUtils::QueryMarkInfoESM({QStringLiteral("M")}, source, r);
        ADD_FAILURE();
    } catch (const EGISMT_HARD& e) {
        EXPECT_EQ(e.Status, 514);
        EXPECT_EQ(e.ResultData, QStringLiteral("busy"));
    }
    local->SetESMAddress(QString());
    // With no address set the query ends in an exception, not in an empty list.
    EXPECT_THROW(TGisMTCashUtils::QueryMarkInfoESM({QStringLiteral("M")}, source, r), EGISMT);
    SetHttpExtraCAFile(QString());
}
