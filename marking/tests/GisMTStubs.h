#pragma once
// Stand-ins on 127.0.0.1 for the services of the permissive mode and EGAIS,
// written from their descriptions (Python's http.server, one process, one
// port per role):
//   cdn      the CDN directory: "cdn/info" lists the check servers below
//            (with "cdn_huge" configured: ten megabytes that are no JSON;
//            with "health_huge" "text" or "description" the servers'
//            health answers ten megabytes, or a description of as many)
//   fast     a check server whose health answers at once and which
//            refuses nothing: "codes/check" answers from the table of marks
//   refused  a port nobody listens on (listed in the directory)
//   silent   a check server whose health answers at once but whose
//            "codes/check" answers only after 5 s
//            (the mark "NOT-JSON" is answered with a plain text,
//            "CUT-SHORT" with JSON that breaks off, "REFUSED-500" with 500
//            and a JSON reason, "REDIRECT-307" with a redirect to "fast",
//            "HUGE-500" with 500 and ten megabytes of text, "HUGE-TEXT" with
//            200 and ten megabytes that are no JSON; a mark of the table
//            with "huge": 500 or 200 is answered the same way; with
//            "no_reqid" configured the answers carry no "reqId")
//   slow     a check server whose health answers after 300 ms
//   offline  the shop's offline module ("cis/outCheck", "init", "status/";
//            Basic authentication)
//   egais    the EGAIS transport module ("/xml": every cheque is checked
//            with xmllint --noout)
//   api      the True API: "auth/key" hands out a challenge, "simpleSignIn"
//            and "permissive-access" check the signature with openssl cms
//            -verify (GOST engine) against the configured certificate and
//            the challenge or INN before they give a token; "doc/list"
//            wants a token it gave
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
stats = {"bad_json": 0, "requests": {}, "marks": {}, "auth": [], "cheques": [], "xmllint": [], "verified": [],
         "bodies": []}
def count(role, path, marks=None):
    with lock:
        k = role + " " + path.split("?")[0]
        stats["requests"][k] = stats["requests"].get(k, 0) + 1
        if marks is not None: stats["marks"].setdefault(role, []).append(marks)
ports = {}
issued = {}
tokens = set()
def verify_cms(b64, want):
    """openssl cms -verify (GOST engine) of an attached signature; True when it holds want."""
    try: der = base64.b64decode(b64, validate=True)
    except Exception: return False
    with tempfile.TemporaryDirectory() as d:
        sig, out = os.path.join(d, "sig.der"), os.path.join(d, "out.bin")
        open(sig, "wb").write(der)
        r = subprocess.run(["openssl", "cms", "-verify", "-engine", "gost", "-inform", "DER", "-in", sig,
                            "-CAfile", cfg.get("cert", ""), "-binary", "-out", out], capture_output=True)
        ok = r.returncode == 0 and open(out, "rb").read() == want.encode("utf-8")
    with lock: stats["verified"].append(ok)
    return ok
def jwt(exp):
    enc = lambda o: base64.urlsafe_b64encode(json.dumps(o).encode()).decode().rstrip("=")
    return enc({"alg": "GOST3410"}) + "." + enc({"exp": exp, "inn": cfg.get("inn", "")}) + ".c2lnbg"
def api_post(h, p, j):
    mode = cfg.get("signin", "jwt")
    if p == "/api/v3/true-api/auth/simpleSignIn":
        if not isinstance(j, dict) or list(j.keys()) != ["uuid", "data", "inn", "unitedToken"] or j["unitedToken"] is not True:
            h.send(400, json.dumps({"error_message": "bad request"})); return
        want = issued.pop(j["uuid"], None)
        if want is None or j["inn"] != cfg.get("inn") or not verify_cms(j["data"], want):
            h.send(400, json.dumps({"error_message": "signature"})); return
        with lock: n = len(tokens) + 1
        if mode == "notjson": h.send(200, "oops", "text/plain"); return
        if mode == "notoken": h.send(200, json.dumps({"uuid": j["uuid"]})); return
        if mode == "plain": tok, extra = "tok-%d" % n, {}
        elif mode == "expires_in": tok, extra = "tok-%d" % n, {"expires_in": "3600"}
        else: tok, extra = jwt(int(time.time()) + 7200) + str(n), {}
        with lock: tokens.add(tok)
        body = {"uuidToken": tok}; body.update(extra)
        h.send(200, json.dumps(body)); return
    if p == "/api/v3/true-api/auth/permissive-access":
        if not isinstance(j, dict) or list(j.keys()) != ["data"] or not verify_cms(j["data"], cfg.get("inn", "")):
            h.send(400, json.dumps({"error_message": "signature"})); return
        with lock: n = len(tokens) + 1; tokens.add("cash-%d" % n)
        h.send(200, json.dumps({"access_token": "cash-%d" % n, "expires_in": cfg.get("cash_expires_in", 3600)})); return
    h.send(404, "no route")
def api_get(h, p):
    if p == "/api/v3/true-api/auth/key":
        if cfg.get("key") == "bad": h.send(200, json.dumps({"uuid": "u"})); return
        with lock: u = "uuid-%d" % (len(issued) + len(tokens)); issued[u] = "challenge " + base64.b64encode(os.urandom(12)).decode()
        h.send(200, json.dumps({"uuid": u, "data": issued[u]})); return
    if p.startswith("/api/v4/true-api/doc/list"):
        a = h.headers.get("Authorization", "")
        if not a.startswith("Bearer ") or a[7:] not in tokens: h.send(401, json.dumps({"error_message": "token"})); return
        h.send(200, json.dumps({"results": [], "nextPage": False})); return
    h.send(404, "no route")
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
            if role == "api":
                api_get(self, p); return
            if role == "offline" and p == "/api/v2/status/":
                if self.headers.get("Authorization", "") != "Basic " + base64.b64encode(login.encode()).decode():
                    self.send(401, "Неверный логин или пароль", "text/plain; charset=utf-8"); return
                if "status_raw" in cfg: self.send(200, cfg["status_raw"], "text/plain"); return
                self.send(200, json.dumps(cfg.get("status", {"status": "ready", "lastSync": 1700000000000,
                                                             "requiresDownload": False, "extra": 5})))
                return
            if role == "cdn" and p == "/api/v4/true-api/cdn/info":
                if cfg.get("cdn_huge"): self.send(200, "z" * 10485760, "text/plain"); return
                hosts = [{"host": "http://127.0.0.1:%d" % ports[r]} for r in cfg.get("hosts", ["fast"])]
                self.send(200, json.dumps({"hosts": hosts}))
            elif p == "/api/v4/true-api/cdn/health/check":
                if role == "slow": time.sleep(0.3)
                if cfg.get("health_huge") == "text": self.send(200, "h" * 10485760, "text/plain"); return
                if cfg.get("health_huge") == "description":
                    self.send(200, json.dumps({"code": 0, "description": "d" * 10485760, "avgTimeMs": 12})); return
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
            if role == "control" and p == "/config":
                with lock: cfg.update(json.loads(raw.decode("utf-8")))
                self.send(200, "{}"); return
            j = self.json_body(raw)
            if raw:
                with lock: stats["bodies"].append(raw.decode("utf-8", "replace"))
            if role == "api":
                count(role, p); api_post(self, p, j); return
            if role == "offline" and p == "/api/v2/init":
                count(role, p)
                if self.headers.get("Authorization", "") != "Basic " + base64.b64encode(login.encode()).decode():
                    self.send(401, "Неверный логин или пароль", "text/plain; charset=utf-8"); return
                with lock: stats["init"] = j
                self.send(200, cfg.get("init_reply", ""), "text/plain"); return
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
                if "CUT-SHORT" in codes:
                    self.send(200, '{"codes":[{"cis":"CUT-SHORT","found":true'); return
                if "REFUSED-500" in codes:
                    self.send(500, json.dumps({"error_message": "Сервис проверки перегружен"})); return
                huge = [table.get(c, {}).get("huge") for c in codes if table.get(c, {}).get("huge")]
                if "HUGE-500" in codes or 500 in huge:
                    self.send(500, "E" * 10485760, "text/plain"); return
                if "HUGE-TEXT" in codes or 200 in huge:
                    self.send(200, "<" * 10485760, "text/plain"); return
                if "REDIRECT-307" in codes:
                    self.send_response(307); self.send_header("Location", "http://127.0.0.1:%d%s" % (ports["fast"], p))
                    self.send_header("Content-Length", "0"); self.end_headers(); return
                with lock: n = stats["requests"][role + " " + p]
                reply = {"code": 0, "description": "ok", "reqId": "%s-%d" % (role, n), "reqTimestamp": 1700000000 + n,
                         "codes": [answer(m, i) for i, m in enumerate(codes)]}
                if cfg.get("no_reqid"): del reply["reqId"]
                self.send(200, json.dumps(reply))
                return
            count(role, p)
            self.send(404, "no route")
    return H
servers = {}
for role in ["control", "cdn", "fast", "silent", "slow", "offline", "egais", "api"]:
    s = ThreadingHTTPServer(("127.0.0.1", 0), handler(role)); s.daemon_threads = True
    servers[role] = s; ports[role] = s.server_address[1]
# A port that refuses: bound but not listening while the stubs run, so no
# other program is given it meanwhile.
refusing = socket.socket(); refusing.bind(("127.0.0.1", 0)); ports["refused"] = refusing.getsockname()[1]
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
    // Changes the stubs' settings (merged into the table's members: "cert"
    // the CA file of the signatures, "inn", "signin" jwt/plain/expires_in/
    // notoken/notjson, "key" bad, "cash_expires_in", "no_reqid", "cdn_huge",
    // "health_huge").
    bool Configure(const TJson& Members) const
    {
        THTTPSend http;
        http.Timeout = 10000;
        http.Document = JsonWriteBytes(Members);
        return http.HTTPMethod(QStringLiteral("POST"), Url("control") + QStringLiteral("/config"));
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
