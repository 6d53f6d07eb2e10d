# A stub of the shop's withdrawal registrar on 127.0.0.1 over HTTPS for the
# tests: it checks the Basic credentials, the JSON headers and the task
# (Python's json reads it; every mark decodes from Base64), answers 201, 400
# or 409, and then gives "wait", "inProgress" and the result with the marks'
# codes, or an error. The behaviour is set through /control.
# Usage: rr_stub.py CERT_PEM KEY_PEM LOGIN:PASSWORD; prints its port.
import base64, binascii, json, re, ssl, sys, threading, time
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler

CERT, KEY, USER = sys.argv[1], sys.argv[2], sys.argv[3]
GUID = re.compile(r"^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$")
STAMP = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
lock = threading.Lock()
# mode: "ok", "400", "409", "500", "silence", "error", "forever", "badjson"
state = {"tasks": {}, "order": [], "errors": [], "mode": "ok", "fail": {}}


def error(text):
    with lock:
        state["errors"].append(text)


def check_task(raw):
    """The task read by Python's json; the marks' codes, or a reason."""
    try:
        t = json.loads(raw.decode("utf-8"))
    except Exception as e:
        return None, "not JSON: %s" % e
    if list(t) != ["rvRequestId", "request"] or not GUID.match(t["rvRequestId"]):
        return None, "keys or request id: %r" % list(t)
    r = t["request"]
    if list(r) != ["type", "documentOut", "marks"] or r["type"] != "registerMarksByRequisites":
        return None, "request: %r" % list(r)
    d = r["documentOut"]
    if d.get("type") != 0 or d.get("code") != "0504204" or d.get("codeName") != "ТребованиеНакладная" \
            or not STAMP.match(d.get("date", "")) or not isinstance(d.get("number"), str):
        return None, "documentOut: %r" % d
    marks = r["marks"]
    if list(marks) != [str(n) for n in range(1, len(marks) + 1)] or not marks:
        return None, "marks keys: %r" % list(marks)
    codes = []
    for k, m in marks.items():
        if set(m) - {"mark", "soldPart"} or "mark" not in m:
            return None, "mark %s: %r" % (k, m)
        try:
            codes.append(base64.b64decode(m["mark"], validate=True).decode("utf-8"))
        except (binascii.Error, UnicodeDecodeError) as e:
            return None, "mark %s: %s" % (k, e)
        if "soldPart" in m and not re.match(r"^\d+/\d+$", m["soldPart"]):
            return None, "soldPart %s: %r" % (k, m["soldPart"])
    return {"id": t["rvRequestId"], "number": d["number"], "codes": codes, "marks": marks, "polls": 0}, None


class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def send(self, code, body=b""):
        if isinstance(body, (dict, list)):
            body = json.dumps(body, ensure_ascii=False).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        n = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(n) if n else b""
        p = self.path
        if p.startswith("/control/"):
            parts = p.split("/")[2:]
            if parts[0] == "errors":
                return self.send(200, state["errors"])
            if parts[0] == "tasks":  # the tasks accepted, in order
                return self.send(200, [dict(state["tasks"][i], raw=state["tasks"][i]["raw"]) for i in state["order"]])
            if parts[0] == "mode":
                state["mode"] = parts[1]
                return self.send(200, {})
            if parts[0] == "fail":  # fail/<n>/<deviceError>/<flcError>; fail/clear
                if parts[1] == "clear":
                    state["fail"] = {}
                else:
                    state["fail"][parts[1]] = [parts[2], int(parts[3])]  # the device code as text
                return self.send(200, {})
            return self.send(404, {})
        auth = self.headers.get("Authorization", "")
        if auth != "Basic " + base64.b64encode(USER.encode()).decode():
            return self.send(401, {"error": "unauthorized"})
        if not self.headers.get("Content-Type", "").startswith("application/json") \
                or self.headers.get("Accept") != "application/json":
            error("headers: %r" % dict(self.headers))
        mode = state["mode"]
        if p == "/v1/requests" and self.command == "POST":
            if mode == "silence":
                time.sleep(120)
                self.close_connection = True
                return
            if mode in ("400", "500"):
                return self.send(int(mode), {"error": "stub " + mode})
            if mode == "huge":  # an error of ten megabytes
                return self.send(500, b"E" * 10485760)
            task, why = check_task(raw)
            if not task:
                error(why)
                return self.send(400, {"error": why})
            task["raw"] = raw.decode("utf-8")
            with lock:
                if mode == "409" or task["id"] in state["tasks"]:
                    return self.send(409, {"error": "exists"})
                state["tasks"][task["id"]] = task
                state["order"].append(task["id"])
            return self.send(201, {"rvRequestId": task["id"]})
        m = re.match(r"^/v1/requests/([^/]+)$", p)
        if m and self.command == "GET":
            task = state["tasks"].get(m.group(1))
            if not task:
                return self.send(404, {"error": "no task"})
            task["polls"] += 1
            if mode == "badjson":
                return self.send(200, b"<html>busy</html>")
            if mode == "hugeanswer":  # an answer of ten megabytes that is not JSON
                return self.send(200, b"<" * 10485760)
            if mode == "forever" or task["polls"] == 1:
                return self.send(200, {"results": {"status": "wait"}})
            if task["polls"] == 2:
                return self.send(200, {"results": {"status": "inProgress"}})
            if mode == "error":
                return self.send(200, {"results": {"status": "error", "error": {"code": 12, "description": "Нет связи с МДЛП"}}})
            marks = {}
            for k in task["marks"]:
                dev, flc = state["fail"].get(k, ["0", 0])
                marks[k] = {"deviceError": dev, "flcError": flc, "mark": task["marks"][k]["mark"]}
            return self.send(200, {"results": {"status": "done", "result": {"mdlpRequestId": "m-" + task["id"], "marks": marks}}})
        return self.send(404, {"error": "no route"})

    do_GET = do_POST = handle_any


srv = ThreadingHTTPServer(("127.0.0.1", 0), H)
srv.daemon_threads = True
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(CERT, KEY)
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
