#pragma once
// Stand-ins on 127.0.0.1 for the services of the permissive mode and EGAIS,
// written from their descriptions (Python's http.server, one process, one
// port per role):
//   cdn      the CDN directory: "cdn/info" lists the check servers below
//   fast     a check server whose health answers at once and which
//            refuses nothing: "codes/check" answers from the table of marks
//   refused  a port nobody listens on (listed in the directory)
//   silent   a check server whose health answers at once but whose
//            "codes/check" answers only after 5 s
//   slow     a check server whose health answers after 300 ms
//   offline  the shop's offline module ("cis/outCheck", Basic authentication)
//   egais    the EGAIS transport module ("/xml": every cheque is checked
//            with xmllint --noout)
// Every request body of the checks is read with Python's json (a body that
// is not JSON is counted in "bad_json"); the marks are kept as they arrived.
// GET /stats on the control port tells what each role was asked.
#include "core/HttpClient.h"
#include "core/Json.h"
#include "core/tests/http_servers.h"

#include <QFile>

namespace gismtstub {

inline const char* kScript = R"PY(
import sys, json, time, socket, threading, base64, subprocess, tempfile, os
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
folder = sys.argv[1]
cfg = json.load(open(os.path.join(folder, "table.json"), encoding="utf-8"))
table = cfg.get("marks", {})
login = cfg.get("login", "user:secret")
lock = threading.Lock()
stats = {"bad_json": 0, "requests": {}, "marks": {}, "auth": [], "cheques": [], "xmllint": []}
def count(role, path, marks=None):
    with lock:
        k = role + " " + path.split("?")[0]
        stats["requests"][k] = stats["requests"].get(k, 0) + 1
        if marks is not None: stats["marks"].setdefault(role, []).append(marks)
ports = {}
def answer(m, i):
    a = {"cis": m, "utilised": True, "realizable": True, "found": True, "valid": True, "verified": True,
         "sold": False, "isBlocked": False, "isOwner": True, "errorCode": 0}
    a.update(table.get(m, {}))
    return a
def handler(role):
    class H(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        def log_message(self, *a): pass
        def send(self, code, body, ctype="application/json"):
            if isinstance(body, str): body = body.encode("utf-8")
            self.send_response(code); self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body))); self.end_headers()
            try: self.wfile.write(body)
            except Exception: pass
        def body(self):
            n = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(n) if n else b""
        def json_body(self, raw):
            try: return json.loads(raw.decode("utf-8"))
            except Exception:
                with lock: stats["bad_json"] += 1
                return None
        def do_GET(self):
            p = self.path
            if role == "control" and p == "/stats":
                with lock: self.send(200, json.dumps(stats))
                return
            count(role, p)
            if role == "cdn" and p == "/api/v4/true-api/cdn/info":
                hosts = [{"host": "http://127.0.0.1:%d" % ports[r]} for r in cfg.get("hosts", ["fast"])]
                self.send(200, json.dumps({"hosts": hosts}))
            elif p == "/api/v4/true-api/cdn/health/check":
                if role == "slow": time.sleep(0.3)
                self.send(200, json.dumps({"code": 0, "description": "ok", "avgTimeMs": 12}))
            else: self.send(404, "no route")
        def do_POST(self):
            p = self.path
            raw = self.body()
            if role == "egais" and p == "/xml":
                count(role, p)
                ctype = self.headers.get("Content-Type", "")
                bnd = ctype.split("boundary=")[-1].encode()
                part = raw.split(b"--" + bnd)[1]
                data = part.split(b"\r\n\r\n", 1)[1].rsplit(b"\r\n", 1)[0]
                with tempfile.NamedTemporaryFile(suffix=".xml", delete=False) as f:
                    f.write(data); name = f.name
                r = subprocess.run(["xmllint", "--noout", name], capture_output=True)
                os.unlink(name)
                with lock:
                    stats["cheques"].append(data.decode("utf-8", "replace"))
                    stats["xmllint"].append(r.returncode)
                if r.returncode != 0: self.send(200, "<A><error>not well-formed</error></A>", "text/xml")
                else: self.send(200, "<A><url>https://check.egais.ru?id=1</url><sign>AB12</sign></A>", "text/xml")
                return
            j = self.json_body(raw)
            if role == "offline" and p == "/api/v2/cis/outCheck/":
                auth = self.headers.get("Authorization", "")
                with lock: stats["auth"].append(auth)
                ok = auth == "Basic " + base64.b64encode(login.encode()).decode()
                if not ok:
                    count(role, p)
                    self.send(401, "Неверный логин или пароль", "text/plain; charset=utf-8"); return
                cis = [c["cis"] for c in (j or {}).get("cis_list", [])]
                count(role, p, cis)
                res = [{"cis": c, "isBlocked": table.get(c, {}).get("isBlocked", False), "code": 0,
                        "description": "ok"} for c in cis]
                self.send(200, json.dumps({"code": 0, "reqId": "off-1", "reqTimestamp": 1700000001,
                                           "inst": "inst-9", "version": "v-3", "results": res}))
                return
            if p == "/api/v4/true-api/codes/check":
                codes = (j or {}).get("codes", [])
                count(role, p, codes)
                if role == "silent":
                    time.sleep(5)
                if "NOT-JSON" in codes:
                    self.send(200, "oops", "text/plain"); return
                with lock: n = stats["requests"][role + " " + p]
                self.send(200, json.dumps({"code": 0, "description": "ok", "reqId": "%s-%d" % (role, n),
                                           "reqTimestamp": 1700000000 + n,
                                           "codes": [answer(m, i) for i, m in enumerate(codes)]}))
                return
            count(role, p)
            self.send(404, "no route")
    return H
servers = {}
for role in ["control", "cdn", "fast", "silent", "slow", "offline", "egais"]:
    s = ThreadingHTTPServer(("127.0.0.1", 0), handler(role)); s.daemon_threads = True
    servers[role] = s; ports[role] = s.server_address[1]
# A port that refuses: bound for a moment, then closed.
t = socket.socket(); t.bind(("127.0.0.1", 0)); ports["refused"] = t.getsockname()[1]; t.close()
for role, s in servers.items():
    if role != "control": threading.Thread(target=s.serve_forever, daemon=True).start()
json.dump(ports, open(os.path.join(folder, "ports.json"), "w"))
print(ports["control"], flush=True)
servers["control"].serve_forever()
)PY";

// The stubs in one child process. Marks: the table of marks the check
// servers answer from (mark -> members that replace the good answer);
// Hosts: the roles the directory lists, in order.
class Stubs {
public:
    bool Start(const TJson& Marks = TJson::object(), const QStringList& Hosts = {"fast"},
               const QString& Login = QStringLiteral("user:secret"))
    {
        TJson cfg = TJson::object();
        cfg["marks"] = Marks;
        cfg["hosts"] = TJson::array();
        for (const QString& h : Hosts)
            cfg["hosts"].push_back(h.toStdString());
        cfg["login"] = Login.toStdString();
        QFile f(srv.dir.filePath("table.json"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(JsonWriteBytes(cfg));
        f.close();
        if (!srv.Start(QString::fromUtf8(kScript), {srv.dir.path()}))
            return false;
        QFile p(srv.dir.filePath("ports.json"));
        if (!p.open(QIODevice::ReadOnly))
            return false;
        ports = JsonParse(p.readAll());
        return true;
    }
    int Port(const char* Role) const { return ports.value(Role, 0); }
    QString Url(const char* Role) const { return QStringLiteral("http://127.0.0.1:%1").arg(Port(Role)); }
    // What the stubs were asked.
    TJson Stats() const
    {
        THTTPSend http;
        http.Timeout = 10000;
        if (!http.HTTPMethod(QStringLiteral("GET"), Url("control") + QStringLiteral("/stats")))
            return TJson::object();
        return JsonParse(http.Document);
    }
    // How often Role was asked for Path.
    int Count(const char* Role, const char* Path) const
    {
        const TJson s = Stats();
        const std::string k = std::string(Role) + " " + Path;
        return s["requests"].contains(k) ? s["requests"][k].get<int>() : 0;
    }
    testsrv::ChildServer srv;
    TJson ports;
};

constexpr const char* kCheck = "/api/v4/true-api/codes/check";
constexpr const char* kHealth = "/api/v4/true-api/cdn/health/check";
constexpr const char* kInfo = "/api/v4/true-api/cdn/info";
constexpr const char* kOffline = "/api/v2/cis/outCheck/";

}  // namespace gismtstub
