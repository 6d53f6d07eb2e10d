# A stub of the GIS MT True API on 127.0.0.1 for the tests and the demo: the
# look-ups of marks ("cises/info" per code and for boxes with "child",
# "cises/history", "cises/search" paged by the last SGTIN and emission
# date with "isLastPage") and the documents ("lk/documents/create": the
# Base64 document is decoded, the attached CMS signature verified over
# exactly those bytes with openssl cms -verify (GOST engine), the document
# read with Python's json; "doc/{id}/info": 404 first, then IN_PROGRESS,
# then the final status with "errors").
# Every request body is read with Python's json; the ones that are not JSON
# are counted in "bad_json". Only "Bearer <token>" of a known token passes.
# GET /control/stats tells what was asked; POST /control/config changes the
# settings (merged): "tokens", "marks" {code: cisInfo}, "boxes" {code:
# [children]}, "history" {cis: [entries]}, "search_total", "search_empty_at"
# (a page number answered empty but not last), "search_stuck" (pages repeat
# the first one), "search_huge" (a search is answered with an error of ten
# megabytes), "create" alternate|guid|json|nojson|fail, "doc_404",
# "doc_in_progress", "doc_status", "doc_errors", "product_group", "info_reply" (the text every "cises/info" gets).
# Usage: gismt_api_stub.py CA_FILE|- [CONFIG_JSON]; prints its port first.
import base64, json, os, subprocess, sys, tempfile, threading, uuid
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
from urllib.parse import urlparse, parse_qs

CA = sys.argv[1]
cfg = {"tokens": ["test-token"], "marks": {}, "boxes": {}, "history": {}, "search_total": 237,
       "search_empty_at": -1, "search_stuck": False, "create": "alternate", "doc_404": 1, "doc_in_progress": 1,
       "doc_status": "CHECKED_OK", "doc_errors": None, "product_group": ["milk"]}
if len(sys.argv) > 2:
    cfg.update(json.load(open(sys.argv[2], encoding="utf-8")))
lock = threading.Lock()
stats = {"bad_json": 0, "requests": {}, "bodies": [], "verified": [], "documents": [], "search": [], "polls": {}}
docs = {}


def verify_cms(b64, want):
    """openssl cms -verify (GOST engine) of an attached signature holding exactly want."""
    if CA == "-":
        return True
    try:
        der = base64.b64decode(b64, validate=True)
    except Exception:
        return False
    with tempfile.TemporaryDirectory() as d:
        sig, out = os.path.join(d, "sig.der"), os.path.join(d, "out.bin")
        open(sig, "wb").write(der)
        r = subprocess.run(["openssl", "cms", "-verify", "-engine", "gost", "-inform", "DER", "-in", sig,
                            "-CAfile", CA, "-binary", "-out", out], capture_output=True)
        return r.returncode == 0 and open(out, "rb").read() == want


def search_items():
    n = cfg["search_total"]
    return [{"cis": "010460000000000121S%05d" % i, "sgtin": "010460000000000121S%05d" % i,
             "gtin": "04600000000001", "status": "INTRODUCED", "productGroup": "milk",
             "emissionDate": "2024-01-%02dT00:00:00.000Z" % (1 + i // 100), "producerInn": "7701234567"}
            for i in range(n)]


class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def send(self, code, body, ctype="application/json; charset=utf-8"):
        if not isinstance(body, (bytes, bytearray)):
            body = (body if isinstance(body, str) else json.dumps(body, ensure_ascii=False)).encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def authorised(self):
        a = self.headers.get("Authorization", "")
        if a.startswith("Bearer ") and a[7:] in cfg["tokens"]:
            return True
        self.send(401, {"error_message": "Токен не найден или просрочен"})
        return False

    def count(self, path):
        with lock:
            stats["requests"][path] = stats["requests"].get(path, 0) + 1

    def do_GET(self):
        u = urlparse(self.path)
        if u.path == "/control/stats":
            with lock:
                self.send(200, stats)
            return
        self.count(u.path)
        parts = u.path.split("/")
        # /api/v4/true-api/doc/{id}/info
        if len(parts) == 7 and parts[4] == "doc" and parts[6] == "info":
            if not self.authorised():
                return
            doc_id = parts[5]
            with lock:
                n = stats["polls"].get(doc_id, 0) + 1
                stats["polls"][doc_id] = n
                d = docs.get(doc_id)
            if d is None or n <= cfg["doc_404"]:
                self.send(404, {"error_message": "Документ не найден"})
                return
            status = "IN_PROGRESS" if n <= cfg["doc_404"] + cfg["doc_in_progress"] else cfg["doc_status"]
            info = {"number": doc_id, "docDate": "2026-12-14T10:00:00.000Z", "receivedAt": "2026-12-14T10:00:01.000Z",
                    "type": d["type"], "status": status, "senderInn": d.get("inn", ""), "senderName": "Отправитель",
                    "receiverInn": "", "receiverName": "", "invoiceNumber": "", "invoiceDate": "",
                    "relatedDocId": "", "input": False, "productGroup": cfg["product_group"]}
            if status != "IN_PROGRESS" and cfg["doc_errors"] is not None:
                info["errors"] = cfg["doc_errors"]
            self.send(200, info)
            return
        self.send(404, {"error_message": "no route"})

    def do_POST(self):
        u = urlparse(self.path)
        n = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(n) if n else b""
        try:
            j = json.loads(raw.decode("utf-8"))
        except Exception:
            j = None
            with lock:
                stats["bad_json"] += 1
        if u.path == "/control/config":
            with lock:
                cfg.update(j or {})
            self.send(200, {})
            return
        self.count(u.path)
        with lock:
            stats["bodies"].append({"path": self.path, "body": raw.decode("utf-8", "replace")})
        if not self.authorised():
            return
        q = parse_qs(u.query)
        if u.path == "/api/v3/true-api/cises/info":
            if cfg.get("info_reply") is not None:
                self.send(200, cfg["info_reply"])
                return
            if not isinstance(j, list):
                self.send(400, {"error_message": "Ожидается массив кодов"})
                return
            out = []
            for code in j:
                if code in cfg["boxes"]:
                    out.append({"cisInfo": {"requestedCis": code, "cis": code, "generalPackageType": "BOX",
                                            "status": "INTRODUCED", "productGroup": q.get("pg", [""])[0],
                                            "child": cfg["boxes"][code]}})
                elif code in cfg["marks"]:
                    info = {"requestedCis": code, "cis": code}
                    info.update(cfg["marks"][code])
                    out.append({"cisInfo": info})
                else:
                    out.append({"errorCode": "404", "errorMessage": "Код идентификации не найден: " + str(code)})
            self.send(200, out)
            return
        if u.path == "/api/v3/true-api/cises/history":
            cis = q.get("cis", [""])[0]
            if not isinstance(j, dict) or list(j.keys()) != ["cis"]:
                self.send(400, {"error_message": "Ожидается {\"cis\"}"})
                return
            self.send(200, cfg["history"].get(cis, []))
            return
        if u.path == "/api/v4/true-api/cises/search":
            if cfg.get("search_huge"):
                self.send(200, {"error_message": "S" * 10485760})
                return
            if not isinstance(j, dict) or "filter" not in j or "pagination" not in j:
                self.send(400, {"error_message": "Ожидается filter и pagination"})
                return
            with lock:
                stats["search"].append(j)
                page_no = len(stats["search"])
            items = search_items()
            pg = j["pagination"]
            start = 0
            if "sgtin" in pg and not cfg["search_stuck"]:
                keys = [(i["emissionDate"], i["sgtin"]) for i in items]
                k = (pg.get("lastEmissionDate"), pg["sgtin"])
                start = keys.index(k) + 1 if k in keys else len(items)
            per = int(pg.get("perPage", 100))
            chunk = items[start:start + per]
            last = start + per >= len(items)
            if page_no - 1 == cfg["search_empty_at"]:
                chunk, last = [], False
            self.send(200, {"result": chunk, "isLastPage": last})
            return
        if u.path == "/api/v3/true-api/lk/documents/create":
            ok = isinstance(j, dict) and list(j.keys()) == ["document_format", "product_document", "type", "signature"]
            doc_bytes = b""
            if ok:
                try:
                    doc_bytes = base64.b64decode(j["product_document"], validate=True)
                    doc = json.loads(doc_bytes.decode("utf-8"))
                except Exception:
                    ok = False
            verified = ok and verify_cms(j["signature"], doc_bytes)
            with lock:
                stats["verified"].append(verified)
            if not ok or not verified or cfg["create"] == "fail":
                self.send(400, {"error_message": "Документ не принят"})
                return
            doc_id = str(uuid.uuid4())
            with lock:
                docs[doc_id] = {"type": j["type"], "inn": doc.get("inn", doc.get("participant_inn", ""))}
                stats["documents"].append({"id": doc_id, "type": j["type"], "pg": q.get("pg", [""])[0],
                                           "document": doc, "text": doc_bytes.decode("utf-8")})
                mode = cfg["create"]
                if mode == "alternate":
                    mode = "guid" if len(stats["documents"]) % 2 else "json"
            if mode == "guid":
                self.send(200, doc_id, "text/plain")
            elif mode == "nojson":
                self.send(200, {"id": doc_id})
            else:
                self.send(200, {"document_id": doc_id})
            return
        self.send(404, {"error_message": "no route"})


srv = ThreadingHTTPServer(("127.0.0.1", 0), H)
srv.daemon_threads = True
print(srv.server_address[1], flush=True)
srv.serve_forever()
