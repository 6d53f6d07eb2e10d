#pragma once
// Test servers on 127.0.0.1 for the mail and the messengers: an SMTP server
// (aiosmtpd) in plain, STARTTLS or TLS-from-the-start mode with AUTH LOGIN and
// a CRAM-MD5 handler (RFC 2195), one that accepts and never answers, and an
// HTTPS stub of both bot interfaces that records the decoded queries. The
// received messages are read back with Python's email package.
#include "core/Exceptions.h"
#include "core/tests/http_servers.h"
#include "core/tests/TestEvents.h"

#include <functional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mailsrv {

// The silent branch stands before the aiosmtpd import and keeps accepted sockets in a list,
// because a collected socket would be closed and the client would see an end instead of a silence.
// In the other modes the .eml and .json files are written before the 250 reply, so a client that
// has its reply can read both. Mechanisms missing from mechs are excluded: "LOGIN,CRAM-MD5" leaves
// PLAIN out. With "starttls" AUTH is offered only after the connection has been upgraded.
inline const char* kSmtpScript = R"PY(
import sys, os, ssl, json, hmac, hashlib, time, asyncio, socket, threading
mode, out, user, password, mechs = sys.argv[1:6]
cert, key = (sys.argv[6], sys.argv[7]) if len(sys.argv) > 7 else (None, None)
if mode == "silent":
    s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(5)
    print(s.getsockname()[1], flush=True)
    held = []
    while True:
        c, _ = s.accept(); held.append(c)
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING
count = [0]
class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refused@"):
            return "550 5.1.1 No such mailbox here"
        envelope.rcpt_tos.append(address)
        return "250 OK"
    async def handle_DATA(self, server, session, envelope):
        count[0] += 1
        base = os.path.join(out, "%03d" % count[0])
        with open(base + ".eml", "wb") as f: f.write(envelope.original_content)
        meta = {"from": envelope.mail_from, "rcpt": envelope.rcpt_tos,
                "tls": session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None,
                "login": (session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None),
                "mech": getattr(session, "orv_mech", None), "peer": session.peer[1]}
        with open(base + ".json", "w") as f: json.dump(meta, f)
        return "250 Message accepted"
    async def auth_CRAM__MD5(self, server, args):
        challenge = ("<%d.%d@127.0.0.1>" % (os.getpid(), time.time_ns())).encode()
        resp = await server.challenge_auth(challenge)
        if resp is MISSING:
            return AuthResult(success=False, handled=False)
        name, _, digest = resp.decode().rpartition(" ")
        want = hmac.new(password.encode(), challenge, hashlib.md5).hexdigest()
        ok = name == user and hmac.compare_digest(digest, want)
        server.session.orv_mech = "CRAM-MD5"
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(name.encode(), b"") if ok else None)
def check(server, session, envelope, mechanism, auth_data):
    session.orv_mech = mechanism
    ok = auth_data.login.decode() == user and auth_data.password.decode() == password
    return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
ctx = None
if cert:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert, key)
exclude = [m for m in ("LOGIN", "PLAIN", "CRAM-MD5") if m not in mechs.split(",")]
kw = dict(authenticator=check, auth_required=False, auth_exclude_mechanism=exclude, auth_require_tls=(mode == "starttls"))
if mode == "starttls": kw["tls_context"] = ctx
loop = asyncio.new_event_loop(); asyncio.set_event_loop(loop)
srv = loop.run_until_complete(loop.create_server(lambda: SMTP(Handler(), loop=loop, **kw), host="127.0.0.1", port=0,
                                                 ssl=ctx if mode == "tls" else None))
print(srv.sockets[0].getsockname()[1], flush=True)
loop.run_forever()
)PY";

// What Python's email package reads in a stored message.
inline const char* kParseScript = R"PY(
import sys, json, base64, email
from email import policy
m = email.message_from_bytes(open(sys.argv[1], "rb").read(), policy=policy.default)
res = {"content_type": m.get_content_type(), "charset": m.get_content_charset(), "subject": str(m["subject"]),
       "from": str(m["from"]), "reply_to": str(m["reply-to"] or ""), "to": str(m["to"]), "parts": []}
if m.is_multipart():
    for p in m.iter_parts():
        item = {"type": p.get_content_type(), "name": p.get_filename()}
        if p.get_content_maintype() == "text" and not p.get_filename(): item["text"] = p.get_content()
        else: item["data"] = base64.b64encode(p.get_payload(decode=True)).decode()
        res["parts"].append(item)
else:
    res["body"] = m.get_content()
print(json.dumps(res))
)PY";

// The record is written before the reply, so a request whose answer has arrived is already in the
// log. Query values are lists, as parse_qs makes them, hence the toArray()[0] in the tests, and
// header names are put in lower case. A token beginning with "bad" gives a path with "/botbad" and
// so the 401 reply; other paths get 200 with the text echoed.
inline const char* kBotScript = R"PY(
import sys, ssl, json
from urllib.parse import urlsplit, parse_qs
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
log = sys.argv[1]
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        u = urlsplit(self.path)
        q = {k: v for k, v in parse_qs(u.query, keep_blank_values=True).items()}
        rec = {"path": u.path, "query": q, "headers": {k.lower(): v for k, v in self.headers.items()}}
        with open(log, "a", encoding="utf-8") as f: f.write(json.dumps(rec, ensure_ascii=False) + "\n")
        if "/botbad" in u.path:
            code, body = 401, {"ok": False, "error_code": 401, "description": "Unauthorized"}
        else:
            code, body = 200, {"ok": True, "result": {"text": q.get("text", [""])[0]}}
        data = json.dumps(body, ensure_ascii=False).encode()
        self.send_response(code); self.send_header("Content-Type", "application/json"); self.send_header("Content-Length", str(len(data)))
        self.end_headers(); self.wfile.write(data)
srv = ThreadingHTTPServer(("127.0.0.1", 0), H)
srv.daemon_threads = True
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(sys.argv[2], sys.argv[3])
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY";

// The message of the exception F raises; '' when it raises none.
inline QString errorOf(const std::function<void()>& f)
{
    // Only Exception and its descendants are caught; anything else goes on to the test framework.
    // An exception with an empty message can't be told from no exception.
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

inline QString Python() { return QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// An SMTP server; the received messages land in Dir() as NNN.eml with NNN.json.
struct SmtpServer {
    testsrv::ChildServer child;
    // Removed with its files when the object goes, so messages have to be read while the server
    // object lives.
    QTemporaryDir out;
    // Mode: "plain", "starttls", "tls" or "silent"; Mechs: the offered ones.
    bool Start(const QString& mode, const testsrv::TestCA* ca, const QString& mechs = "LOGIN,CRAM-MD5",
               const QString& user = "shop", const QString& password = "Пароль 1")
    {
        QStringList args{mode, out.path(), user, password, mechs};
        // The script takes certificate and key only as a pair after the five fixed arguments. Both
        // TLS modes need them, so ca may be null only for "plain" and "silent".
        if (ca) args << ca->cert() << ca->key();
        return child.Start(QString::fromUtf8(kSmtpScript), args);
    }
    int Port() const { return child.port; }
    QString Dir() const { return out.path(); }
    // The script numbers messages with three digits, so sorting by name gives the order of
    // arrival: 001.eml, 002.eml and so on.
    QStringList Messages() const { return QDir(out.path()).entryList({"*.eml"}, QDir::Files, QDir::Name); }
    // The last message as Python's email package reads it.
    QJsonObject Parsed(int index = -1) const
    {
        // No message gives an empty object. A negative index means the last message; any other
        // must be below the number of messages, since at() does no clamping.
        const QStringList m = Messages();
        if (m.isEmpty()) return {};
        const QString f = out.filePath(m.at(index < 0 ? m.size() - 1 : index));
        TTestProcess p;
        p.start(Python(), {"-c", QString::fromUtf8(kParseScript), f});
        // Blocks the calling thread until the parser ends or the wait runs out. Incomplete output
        // is not valid JSON and comes back as an empty object.
        p.waitForFinished(kTestEventWaitMs);
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }
    // The session data of a message: sender, recipients, TLS, login, mechanism and client port.
    // The index works as in Parsed().
    QJsonObject Meta(int index = -1) const
    {
        const QStringList m = Messages();
        if (m.isEmpty()) return {};
        QString f = out.filePath(m.at(index < 0 ? m.size() - 1 : index));
        // Cuts "eml" but keeps the dot, so "001.eml" becomes "001." and then "001.json".
        f.chop(3);
        QFile file(f + "json");
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

// The HTTPS stub of both bot interfaces; Requests() the recorded ones.
struct BotStub {
    testsrv::ChildServer child;
    bool Start(const testsrv::TestCA& ca)
    {
        // The log lies in the child's own folder, and Requests() has to use the same name.
        return child.Start(QString::fromUtf8(kBotScript), {child.dir.filePath("log.jsonl"), ca.cert(), ca.key()});
    }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(child.port); }
    QList<QJsonObject> Requests() const
    {
        QList<QJsonObject> out;
        QFile f(child.dir.filePath("log.jsonl"));
        // The script creates the log with its first request, so a file that isn't there means no
        // requests yet.
        if (!f.open(QIODevice::ReadOnly)) return out;
        // Each record ends with a line feed, so the split leaves an empty last piece, which must
        // not become an empty request.
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) out << QJsonDocument::fromJson(line).object();
        return out;
    }
};

}  // namespace mailsrv
