# A stub of the MDLP API on 127.0.0.1 for the tests: it checks what the
# client sends (JSON bodies, the request GUID, the Base64 document, the CMS
# signature over exactly those bytes, hash_sum, the "token ..." header) and
# answers as the service does, with faults set through /control.
# Usage: mdlp_stub.py CA_FILE [SECRET]; prints its port on the first line.
import base64, hashlib, json, re, subprocess, sys, tempfile, threading, time, uuid, os
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler

CA = sys.argv[1]
SECRET = sys.argv[2] if len(sys.argv) > 2 else 's3cret"x'  # the client secret it accepts
lock = threading.Lock()
state = {"codes": set(), "tokens": set(), "docs": {}, "errors": [], "faults": [], "ticket_wait": {}, "log": []}
GUID = re.compile(r"^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$")


def error(text):
    with lock:
        state["errors"].append(text)


def cms_content(sig_b64):
    """The content of an attached CMS signature checked by openssl, or None."""
    with tempfile.TemporaryDirectory() as d:
        sig, out = os.path.join(d, "s.der"), os.path.join(d, "c.bin")
        with open(sig, "wb") as f:
            f.write(base64.b64decode(sig_b64, validate=True))
        r = subprocess.run(["openssl", "cms", "-verify", "-engine", "gost", "-inform", "DER", "-in", sig,
                            "-CAfile", CA, "-binary", "-out", out], capture_output=True)
        if r.returncode != 0:
            error("cms: " + r.stderr.decode(errors="replace"))
            return None
        with open(out, "rb") as f:
            return f.read()


class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def send(self, code, body=b"", ctype="application/json"):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body_json(self, raw):
        try:
            return json.loads(raw.decode("utf-8"))
        except Exception:
            error("not JSON: %r" % raw[:200])
            return None

    def authorised(self):
        h = self.headers.get("Authorization", "")
        if not h.startswith("token ") or h[6:] not in state["tokens"]:
            self.send(401, {"error_description": "bad token"})
            return False
        return True

    def handle_any(self):
        n = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(n) if n else b""
        path = self.path
        with lock:
            state["log"].append(self.command + " " + path)
        if path.startswith("/control/"):
            parts = path.split("/")[2:]
            if parts[0] == "errors":
                return self.send(200, state["errors"])
            if parts[0] == "log":
                return self.send(200, state["log"])
            if parts[0] == "ticket":  # ticket/<doc>/<404 count>
                state["ticket_wait"][parts[1]] = int(parts[2])
                return self.send(200, {})
            # fault/<kind>/<count>[/<path part>]
            with lock:
                state["faults"] = [f for f in state["faults"] if f[0] != parts[1] or f[2] != "/".join(parts[3:])]
                state["faults"].append([parts[1], int(parts[2]), "/".join(parts[3:])])
            return self.send(200, {})
        with lock:
            fault = None
            for f in state["faults"]:
                if f[1] > 0 and f[2] in path:
                    f[1] -= 1
                    fault = f[0]
                    break
        if fault == "silence":
            time.sleep(6)
            self.close_connection = True
            return
        if fault == "html404":
            return self.send(200, b"<html><head><title>404 Not Found</title></head><body></body></html>", "text/html")
        if fault == "badjson":
            return self.send(200, b"{not json", "application/json")
        if fault:
            return self.send(int(fault), {"error_description": fault})
        p = path.split("?")[0]
        if p == "/api/v1/auth" and self.command == "POST":
            j = self.body_json(raw)
            if not j or set(j) != {"client_id", "client_secret", "user_id", "auth_type"} or j["auth_type"] != "SIGNED_CODE":
                error("auth body: %r" % j)
                return self.send(400, {"error_description": "bad auth"})
            if j["client_secret"] != SECRET:
                return self.send(200, {"error_description": "wrong secret"})
            code = str(uuid.uuid4())
            state["codes"].add(code)
            return self.send(200, {"code": code})
        if p == "/api/v1/token" and self.command == "POST":
            j = self.body_json(raw)
            if not j or j.get("code") not in state["codes"]:
                error("token body: %r" % j)
                return self.send(400, {"error_description": "bad code"})
            if cms_content(j.get("signature", "")) != j["code"].encode():
                error("signature does not cover the code")
                return self.send(400, {"error_description": "bad signature"})
            token = uuid.uuid4().hex + "abcdefgh"
            state["tokens"].add(token)
            return self.send(200, {"token": token, "life_time": 30})
        if p == "/api/v1/auth/logout":
            if not self.authorised():
                return
            state["tokens"].discard(self.headers["Authorization"][6:])
            return self.send(200, {})
        if p == "/api/v1/documents/send" and self.command == "POST":
            if not self.authorised():
                return
            j = self.body_json(raw)
            if not j or list(j) != ["document", "sign", "request_id"] or not GUID.match(j["request_id"]):
                error("send body: %r" % (j and list(j)))
                return self.send(400, {})
            doc = base64.b64decode(j["document"], validate=True)
            if cms_content(j["sign"]) != doc:
                error("signature does not cover the document")
                return self.send(400, {})
            doc_id = str(uuid.uuid4())
            state["docs"][doc_id] = doc
            return self.send(200, {"document_id": doc_id})
        if p == "/api/v1/documents/send_large" and self.command == "POST":
            if not self.authorised():
                return
            j = self.body_json(raw)
            if not j or list(j) != ["sign", "hash_sum", "request_id"] or not GUID.match(j["request_id"]):
                error("send_large body: %r" % (j and list(j)))
                return self.send(400, {})
            doc_id = str(uuid.uuid4())
            state["docs"][doc_id] = (j["sign"], j["hash_sum"])
            port = self.server.server_address[1]
            return self.send(200, {"document_id": doc_id, "link": "http://127.0.0.1:%d/upload/%s" % (port, doc_id)})
        if p.startswith("/upload/") and self.command == "PUT":
            doc_id = p.split("/")[2]
            sign, hash_sum = state["docs"][doc_id]
            if hashlib.sha256(raw).hexdigest().upper() != hash_sum:
                error("hash_sum differs")
            if cms_content(sign) != raw:
                error("large signature does not cover the document")
            state["docs"][doc_id] = raw
            return self.send(200, b"")
        if p == "/api/v1/documents/send_finished" and self.command == "POST":
            j = self.body_json(raw)
            if not j or j.get("document_id") not in state["docs"]:
                error("send_finished: %r" % j)
            return self.send(200, {"request_id": str(uuid.uuid4())})
        m = re.match(r"^/api/v1/documents/([^/]+)/ticket$", p)
        if m:
            if not self.authorised():
                return
            doc_id = m.group(1)
            with lock:
                left = state["ticket_wait"].get(doc_id, 0)
                if left > 0:
                    state["ticket_wait"][doc_id] = left - 1
            if left > 0:
                return self.send(404, {"error_description": "not yet"})
            if doc_id not in state["docs"]:
                return self.send(200, {"error_description": "Документ не найден"})
            port = self.server.server_address[1]
            return self.send(200, {"link": "http://127.0.0.1:%d/files/ticket-%s" % (port, doc_id)})
        m = re.match(r"^/api/v1/documents/download/([^/]+)$", p)
        if m:
            if not self.authorised():
                return
            port = self.server.server_address[1]
            return self.send(200, {"link": "http://127.0.0.1:%d/files/doc-%s" % (port, m.group(1))})
        if p.startswith("/files/ticket-"):
            doc_id = p[len("/files/ticket-"):]
            return self.send(200, ('<?xml version="1.0" encoding="UTF-8"?><documents><result><operation_result>Accepted'
                                   '</operation_result><document_id>%s</document_id></result></documents>' % doc_id).encode(),
                             "application/xml")
        if p.startswith("/files/doc-"):
            doc = state["docs"].get(p[len("/files/doc-"):], b"")
            return self.send(200, doc if isinstance(doc, bytes) else b"", "application/xml")
        return self.send(404, b"<html><body>no route</body></html>", "text/html")

    do_GET = do_POST = do_PUT = handle_any


srv = ThreadingHTTPServer(("127.0.0.1", 0), H)
srv.daemon_threads = True
print(srv.server_address[1], flush=True)
srv.serve_forever()
