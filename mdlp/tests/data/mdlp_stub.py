# A stub of the MDLP API on 127.0.0.1 for the tests: it checks what the
# client sends (JSON bodies, the request GUID, the Base64 document, the CMS
# signature over exactly those bytes, hash_sum, the "token ..." header) and
# answers as the service does, with faults set through /control.
# The document lists ("documents/income", "documents/outcome": filter keys,
# newest first, paging, "total"; "reestr/sgtin/documents" and its archive)
# serve a journal of generated documents that validate against the
# operator's schemas; POST /control/journal replaces it, a fault
# "429" on a path part draws the pacing.
# The registries: our own registry of packs ("reestr/sgtin/filter" and
# "sgtins-by-list": 100 a page, 500 codes at most), the public one
# ("reestr/sgtin/public/sgtins-by-list"), and the boxes ("reestr/sscc/{sscc}/
# hierarchy", "/sgtins", "/full-hierarchy"; 404 for a box it does not know).
# It knows every pack code of 27 characters whose GTIN has a right check
# digit; POST /control/registry sets the size of our registry and the packs
# of the boxes.
# The demo shop's journal (--demo, or POST /control/demo): the supplier's
# 601 of the demo receipt of "Нурофен" (two loose packs, the known box and a
# new one), and every document sent to the stub joins the outgoing journal
# (newest first) with its ticket, as the service lists them; our own registry
# then holds the demo pharmacy's two boxes of three packs, one on each of its
# places of activity.
# Usage: mdlp_stub.py CA_FILE [SECRET] [--demo] [--defer-checks]; prints its port on the first line.
import base64, datetime, hashlib, json, re, subprocess, sys, tempfile, threading, time, uuid, os
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler

CA = sys.argv[1]
SECRET = sys.argv[2] if len(sys.argv) > 2 else 's3cret"x'  # the client secret it accepts
# A large document's upload is answered before its hash and signature are
# checked, as the service takes an upload and checks it afterwards: the
# benchmarks time the client, not the stub's own openssl.
DEFER_CHECKS = "--defer-checks" in sys.argv
lock = threading.Lock()
state = {"codes": set(), "tokens": set(), "docs": {}, "errors": [], "checks": [], "faults": [], "ticket_wait": {}, "log": [],
         "bodies": [], "journal": None, "registry": None}
GUID = re.compile(r"^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$")


def doc_xml(doc_type, n, sgtins):
    """A document body of the operator's schema: 601 (and the other
    notifications) as move_order_notification, the rest as move_order."""
    incoming = doc_type.startswith("6")
    tag, action = ("move_order_notification", "601") if incoming else ("move_order", "415")
    units = "".join("<union><sgtin>%s</sgtin><cost>100.00</cost><vat_value>9.09</vat_value></union>" % g for g in sgtins)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<documents version="1.35"><%s action_id="%s">'
            "<subject_id>00000000100001</subject_id><receiver_id>00000000100002</receiver_id>"
            "<operation_date>2026-12-01T10:%02d:00+03:00</operation_date><doc_num>N-%d</doc_num>"
            "<doc_date>01.12.2026</doc_date><turnover_type>1</turnover_type><source>1</source>"
            "<contract_type>1</contract_type><order_details>%s</order_details></%s></documents>"
            % (tag, action, n % 60, n, units, tag)).encode()


def ticket_xml(doc_id):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<documents version="1.35"><result action_id="200" accept_time="2026-12-01T10:00:00+03:00">'
            "<operation>Регистрация документа</operation><operation_id>%s</operation_id>"
            "<operation_result>Accepted</operation_result></result></documents>" % doc_id).encode()


def make_header(kind, n, doc_type, status="PROCESSED_DOCUMENT"):
    h = {"document_id": "%08x-0000-4000-8000-%012d" % (0x10000000 + n if kind == "income" else 0x20000000 + n, n),
         "request_id": "%08x-1111-4000-8000-%012d" % (n, n),
         "date": "2026-12-%02d %02d:%02d:00" % (1 + n // 24 % 28, n % 24, n % 60),
         "processed_date": "2026-12-%02dT%02d:%02d:30+03:00" % (1 + n // 24 % 28, n % 24, n % 60),
         "sender": "00000000100001", "receiver": "00000000100002",
         "sys_id": "7a1c0000-0000-4000-8000-000000000001", "sender_sys_id": "7a1c0000-0000-4000-8000-000000000009",
         "version": "1.35", "doc_type": doc_type, "doc_status": status, "file_uploadtype": 2}
    if kind == "outcome":
        h["processing_document_status"] = "ACCEPTED"
        h["device_id"] = "dev-1"
        h["skzkm_origin_msg_id"] = "msg-%d" % n
    return h


def default_journal():
    """Twelve incoming notifications and six outgoing documents (two of
    them cash receipts), newest first."""
    inc, out = [], []
    for n in range(12, 0, -1):
        inc.append(make_header("income", n, "601" if n % 3 else "607"))
    for n in range(6, 0, -1):
        out.append(make_header("outcome", n, "10511" if n % 3 == 0 else "415"))
    return {"income": inc, "outcome": out}


def demo_journal():
    """The demo shop (db/demo): the receipt "КТ-88517" of a week ago from the
    supplier (place 00000000200001) to the trading floor (00000000100001)."""
    today = datetime.date.today()
    packs = "".join("<union><sgtin>%s</sgtin><cost>249.00</cost><vat_value>22.64</vat_value></union>" % own_sgtin(n)
                    for n in (4, 5))
    boxes = "".join("<union><sscc_detail><sscc>%s</sscc></sscc_detail><cost>180.00</cost><vat_value>16.36</vat_value></union>"
                    % b for b in (BOX, DEMO_NEW_BOX))
    body = ('<?xml version="1.0" encoding="UTF-8"?>\n<documents version="1.35"><move_order_notification action_id="601">'
            "<subject_id>00000000200001</subject_id><receiver_id>00000000100001</receiver_id>"
            "<operation_date>%sT10:00:00+03:00</operation_date><doc_num>КТ-88517</doc_num><doc_date>%s</doc_date>"
            "<turnover_type>1</turnover_type><source>1</source><contract_type>1</contract_type>"
            "<order_details>%s%s</order_details></move_order_notification></documents>"
            % ((today - datetime.timedelta(days=7)).isoformat(), (today - datetime.timedelta(days=7)).strftime("%d.%m.%Y"),
               packs, boxes))
    now = datetime.datetime.now()
    h = {"document_id": "10000601-0000-4000-8000-000000000601", "request_id": "00000601-1111-4000-8000-000000000601",
         "date": now.strftime("%Y-%m-%d %H:%M:%S"), "processed_date": now.strftime("%Y-%m-%dT%H:%M:%S+03:00"),
         "sender": "00000000200001", "receiver": "00000000100001", "sys_id": "9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001",
         "sender_sys_id": "4c2a9e10-3b7d-4f58-9a61-0d5e8b2c0002", "version": "1.35", "doc_type": "601",
         "doc_status": "PROCESSED_DOCUMENT", "file_uploadtype": 2, "body": body}
    return {"income": [h], "outcome": [], "journal_sent": True}


def journal_sent(doc_id, doc):
    """A sent document joins the outgoing journal when the journal asks so."""
    if not state["journal"].get("journal_sent") or not isinstance(doc, bytes):
        return
    text = doc.decode("utf-8", "replace")
    kind = re.search(r'action_id="(\d+)"', text)
    tag = lambda n: (re.search(r"<%s>([^<]*)</%s>" % (n, n), text) or [None, ""])[1]
    now = datetime.datetime.now()
    h = {"document_id": doc_id, "request_id": str(uuid.uuid4()), "date": now.strftime("%Y-%m-%d %H:%M:%S"),
         "processed_date": now.strftime("%Y-%m-%dT%H:%M:%S+03:00"), "sender": tag("subject_id"),
         "receiver": tag("receiver_id") or tag("receiver") or tag("shipper_id"),
         "sys_id": "9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001", "sender_sys_id": "9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001",
         "version": "1.38", "doc_type": kind.group(1) if kind else "", "doc_status": "PROCESSED_DOCUMENT",
         "processing_document_status": "ACCEPTED", "file_uploadtype": 1, "body": text}
    with lock:
        state["journal"]["outcome"].insert(0, h)


def body_of(doc_id):
    for kind in ("income", "outcome"):
        for h in state["journal"][kind]:
            if h["document_id"] == doc_id:
                if h.get("body"):  # a journal posted with its documents' texts
                    return h["body"].encode()
                n = int(doc_id[-12:])
                return doc_xml(h["doc_type"], n, ["0460000000%04dSERIAL%07d" % (n, n)])
    return None


def filtered(kind, flt):
    rows = state["journal"][kind]
    out = []
    for h in rows:
        if "document_id" in flt and h["document_id"] != flt["document_id"]:
            continue
        if "document_ids" in flt and h["document_id"] not in flt["document_ids"]:
            continue
        if "doc_type" in flt and h["doc_type"] != flt["doc_type"]:
            continue
        if "doc_status" in flt and h["doc_status"] != flt["doc_status"]:
            continue
        if "sender_id" in flt and h.get("sender") != flt["sender_id"]:
            continue
        if "receiver_id" in flt and h.get("receiver") != flt["receiver_id"]:
            continue
        if "processing_document_status" in flt and h.get("processing_document_status") != flt["processing_document_status"]:
            continue
        if "start_date" in flt and h["date"] < flt["start_date"]:
            continue
        if "end_date" in flt and h["date"] >= flt["end_date"]:
            continue
        out.append(h)
    return out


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


# ---------------------------------------------------------------- registries
GTIN_NUROFEN = "04601234500210"  # the demo shop's medicine
TOP_BOX, BOX, INNER_BOX = "146012345000000019", "146012345000000026", "146012345000000033"
DEMO_SYS_ID = "9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001"  # the demo pharmacy's participant id
DEMO_NEW_BOX = "146012345000000040"  # the demo supplier's second box, not yet in the shop's database


def default_registry():
    """Our registry of 250 packs; the box BOX in the box TOP_BOX holds the
    box INNER_BOX and five packs, INNER_BOX holds two."""
    return {"own_total": 250, "packs": {BOX: 5, INNER_BOX: 2}}


def gtin_ok(g):
    if len(g) != 14 or not g.isdigit():
        return False
    total = sum(int(c) * (3 if i % 2 == 0 else 1) for i, c in enumerate(g[:13]))
    return (10 - total % 10) % 10 == int(g[13])


def known(sgtin):
    return isinstance(sgtin, str) and len(sgtin) == 27 and gtin_ok(sgtin[:14])


def own_entry(sgtin, n):
    return {"id": "id-%d" % n, "inn": "7701234567", "gtin": sgtin[:14], "sgtin": sgtin,
            "status": ["in_circulation", "in_sale", "out_of_circulation", "no_such_status"][n % 4],
            "status_date": "2026-11-%02dT10:20:30Z" % (1 + n % 28), "batch": "NF2207", "owner": "Аптека 1",
            "emission_type": 1, "release_date": "2026-10-01T00:00:00Z", "federal_subject_code": "77",
            "federal_subject_name": "г. Москва", "expiration_date": "2028-12-31T00:00:00Z",
            "prod_name": "Нурофен Экспресс", "sell_name": "Нурофен", "pack3_id": BOX, "source_type": 1,
            "last_tracing_op_date": "2026-12-01T09:00:00+03:00", "sys_id": state["own_sys_id"],
            "withdrawal_type": str(n % 3 + 1) if n % 5 else 7, "total_sold_part": "0"}


def own_sgtin(n):
    return GTIN_NUROFEN + "5NUROF%07d" % n


DEMO_BACK_BOX = "146012345000000057"  # the box of three packs in the demo shop's back store


def demo_registry():
    """The demo pharmacy's own registry: two boxes of three packs, the
    receipt's box on the trading floor and one in the back store."""
    rows = []
    for box, place, numbers in ((BOX, "00000000100001", (1, 2, 3)), (DEMO_BACK_BOX, "00000000100002", (31, 32, 33))):
        for n in numbers:
            e = own_entry(own_sgtin(n), n)
            e.update({"pack3_id": box, "sys_id": place, "status": "in_circulation"})
            e.pop("withdrawal_type")
            rows.append(e)
    return rows


def demo_filtered(flt):
    rows = demo_registry()
    for key in ("sgtin", "pack3_id", "sys_id", "gtin", "batch"):
        if key in flt:
            rows = [r for r in rows if r.get(key) == flt[key]]
    if "sgtins" in flt:
        rows = [r for r in rows if r["sgtin"] in flt["sgtins"]]
    if "status" in flt:
        rows = [r for r in rows if r["status"] in flt["status"]]
    return rows


def public_entry(sgtin):
    return {"sgtin": sgtin, "sscc": BOX, "batch": "NF2207", "expiration_date": "2028-12-31T00:00:00Z",
            "prod_name": "Ибупрофен", "sell_name": "Нурофен Экспресс", "prod_d_name": "200 мг",
            "prod_form_name": "капсулы", "reg_date": "2015-03-12T00:00:00Z", "reg_number": "ЛП-002345",
            "drug_code": "21.20.10.133", "reg_holder": "Рекитт Бенкизер", "status": "in_circulation",
            "emission_type": "1", "branch_id": "00000000100001", "exit_type": 2}


def pack_node(sgtin, box):
    return {"sgtin": sgtin, "sscc": box, "expiration_date": "2028-12-31T00:00:00Z", "status": "in_circulation",
            "gtin": sgtin[:14], "batch": "NF2207"}


def box_packs(box):
    if box == DEMO_BACK_BOX and state.get("demo"):
        return [own_sgtin(n) for n in (31, 32, 33)]
    n = state["registry"]["packs"].get(box, 0)
    base = {BOX: 0, INNER_BOX: 100000}.get(box, 200000)
    return [own_sgtin(base + i + 1) for i in range(n)]


def box_node(box, owner="00000000100001"):
    return {"sscc": box, "packing_date": "2026-10-01T08:00:00Z", "owner_id": owner,
            "owner_organization_name": "ООО Фарма"}


def _sent(handler, *args):
    handler.send(*args)
    return True


def registry_answer(handler, p, raw):
    """The registry routes; None when the path is not one of them."""
    reg = state["registry"]
    if p == "/api/v1/reestr/sgtin/filter" or p == "/api/v1/reestr/sgtin/sgtins-by-list":
        if not handler.authorised():
            return True
        j = handler.body_json(raw)
        if not j or list(j) != ["filter", "start_from", "count"] or j["count"] != 100:
            error("registry body: %r" % raw[:300])
            return _sent(handler, 400, {})
        with lock:
            state["bodies"].append(raw.decode("utf-8"))
        flt, start = j["filter"], int(j["start_from"])
        if state.get("demo"):
            rows = demo_filtered(flt)
            answer = {"entries": rows[start:start + 100], "total": len(rows)}
            if p.endswith("sgtins-by-list"):
                answer["failed_entries"] = [{"sgtin": c, "error_code": "3", "error_desc": "SGTIN не найден"}
                                            for c in flt.get("sgtins", []) if c not in [r["sgtin"] for r in rows]]
            return _sent(handler, 200, answer)
        if p.endswith("sgtins-by-list"):
            codes = flt.get("sgtins")
            if not isinstance(codes, list) or len(codes) > 500:
                error("sgtins-by-list: %r" % raw[:300])
                return _sent(handler, 400, {})
            entries = [own_entry(c, i) for i, c in enumerate(codes) if known(c)]
            failed = [{"sgtin": c, "error_code": "3", "error_desc": "SGTIN не найден"} for c in codes if not known(c)]
            return _sent(handler, 200, {"entries": entries, "total": len(entries), "failed_entries": failed})
        rows = [own_entry(own_sgtin(n), n) for n in range(1, reg["own_total"] + 1)]
        if "status" in flt:
            rows = [r for r in rows if r["status"] in flt["status"]]
        return _sent(handler, 200, {"entries": rows[start:start + 100], "total": len(rows)})
    if p == "/api/v1/reestr/sgtin/public/sgtins-by-list":
        if not handler.authorised():
            return True
        j = handler.body_json(raw)
        codes = j and list(j) == ["filter"] and j["filter"].get("sgtins")
        if not isinstance(codes, list) or not codes or len(codes) > 500:
            error("public sgtins-by-list: %r" % raw[:300])
            return _sent(handler, 400, {})
        with lock:
            state["bodies"].append(raw.decode("utf-8"))
        return _sent(handler, 200, {"entries": [public_entry(c) for c in codes if known(c)],
                                  "failed_entries": [c for c in codes if not known(c)]})
    m = re.match(r"^/api/v1/reestr/sscc/([^/]+)/(hierarchy|sgtins|full-hierarchy)$", p)
    if not m:
        return None
    if not handler.authorised():
        return True
    box, what = m.group(1), m.group(2)
    demo_box = state.get("demo") and box == DEMO_BACK_BOX
    if box not in (TOP_BOX, BOX, INNER_BOX) and box not in reg["packs"] and not demo_box:
        return _sent(handler, 404, {"error_description": "SSCC не найден"})
    if what == "hierarchy":
        up = {TOP_BOX: [], BOX: [TOP_BOX], INNER_BOX: [BOX, TOP_BOX]}.get(box, [])
        down = {TOP_BOX: [TOP_BOX, BOX, INNER_BOX], BOX: [BOX, INNER_BOX], INNER_BOX: [INNER_BOX]}.get(box, [box])
        row = lambda b: {"sscc": b, "release_date": "2026-10-01T08:00:00Z",
                         "system_subj_id": "00000000100001" if b != TOP_BOX else "7a1c0000-0000-4000-8000-000000000009"}
        return _sent(handler, 200, {"up": [row(b) for b in up], "down": [row(b) for b in down]})
    if what == "sgtins":
        j = handler.body_json(raw)
        if not j or list(j) != ["filter", "start_from", "count"] or j["count"] != 100:
            error("sscc sgtins body: %r" % raw[:300])
            return _sent(handler, 400, {})
        with lock:
            state["bodies"].append(raw.decode("utf-8"))
        packs = box_packs(box)
        start = int(j["start_from"])
        entries = [own_entry(g, start + i) for i, g in enumerate(packs[start:start + 100])]
        return _sent(handler, 200, {"entries": entries, "total": len(packs)})

    def tree(b):
        node = box_node(b)
        childs = []
        if b == TOP_BOX:
            childs.append(tree(BOX))
        if b == BOX:
            childs.append(tree(INNER_BOX))
        childs += [pack_node(g, b) for g in box_packs(b)]
        if childs:
            node["childs"] = childs
        return node
    top = {BOX: TOP_BOX, INNER_BOX: TOP_BOX}.get(box, box)
    up = box_node(top)
    if top != box:
        up["childs"] = [box_node(BOX)] if box == BOX else [dict(box_node(BOX), childs=[box_node(INNER_BOX)])]
    return _sent(handler, 200, {"up": up, "down": tree(box)})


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
                with lock:
                    pending, state["checks"] = state["checks"], []
                for t in pending:
                    t.join()
                return self.send(200, state["errors"])
            if parts[0] == "log":
                return self.send(200, state["log"])
            if parts[0] == "bodies":  # the list bodies received, in order
                return self.send(200, state["bodies"])
            if parts[0] == "journal":  # POST: {"income": [...], "outcome": [...], "sgtin": {...}}
                j = json.loads(raw.decode("utf-8")) if raw else default_journal()
                with lock:
                    state["journal"] = j
                return self.send(200, {})
            if parts[0] == "demo":  # POST: the demo shop's journal
                with lock:
                    state["journal"] = demo_journal()
                    state["own_sys_id"] = DEMO_SYS_ID
                    state["demo"] = True
                return self.send(200, {})
            if parts[0] == "registry":  # POST: {"own_total": n, "packs": {sscc: n}}; empty: the default
                j = json.loads(raw.decode("utf-8")) if raw else default_registry()
                with lock:
                    state["registry"] = j
                return self.send(200, {})
            if parts[0] == "token":  # a token the tests may use without signing
                with lock:
                    state["tokens"].add(parts[1])
                return self.send(200, {})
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
        if fault == "emptyobj":
            return self.send(200, {})
        if fault == "stall":  # a page without entries short of the total
            return self.send(200, {"total": 250, "entries": []})
        if fault == "badjson":
            return self.send(200, b"{not json", "application/json")
        if fault == "notxml":  # 200 with a body that is not XML
            return self.send(200, b"OK", "text/plain")
        if fault and fault.startswith("hugejson"):  # hugejson<status>: a reason of ten megabytes
            return self.send(int(fault[8:]), {"error_description": "Ж" * 5242880})
        if fault and fault.startswith("huge"):  # huge<status>: a plain body of ten megabytes
            return self.send(int(fault[4:]), b"E" * 10485760, "text/plain")
        if fault and fault.startswith("json"):  # json<status>: the reason in a JSON object
            return self.send(int(fault[4:]), {"error_description": "Неверный формат документа: doc_num"})
        if fault and fault.startswith("xml"):  # xml<status>: the reason in an XML answer
            return self.send(int(fault[3:]), '<?xml version="1.0" encoding="UTF-8"?><error><error_description>'
                             "Документ не соответствует схеме</error_description></error>".encode(), "application/xml")
        if fault:
            return self.send(int(fault), {"error_description": fault})
        p = path.split("?")[0]
        m = re.match(r"^/api/v1/documents/(income|outcome)$", p)
        if m and self.command == "POST":
            if not self.authorised():
                return
            j = self.body_json(raw)
            if not j or list(j) != ["filter", "start_from", "count"] or not isinstance(j["filter"], dict):
                error("list body: %r" % raw[:300])
                return self.send(400, {})
            with lock:
                state["bodies"].append(raw.decode("utf-8"))
                rows = filtered(m.group(1), j["filter"])
            start, count = int(j["start_from"]), int(j["count"])
            return self.send(200, {"documents": rows[start:start + count], "total": len(rows)})
        if registry_answer(self, p, raw) is not None:
            return
        m = re.match(r"^/api/v1/reestr/sgtin/(archive/)?documents$", p)
        if m and self.command == "GET":
            if not self.authorised():
                return
            from urllib.parse import parse_qs, urlparse
            sgtin = parse_qs(urlparse(path).query).get("sgtin", [""])[0]
            key = "sgtin_archive" if m.group(1) else "sgtin"
            rows = (state["journal"].get(key) or {}).get(sgtin, [])
            total = (state["journal"].get(key + "_total") or {}).get(sgtin, len(rows))
            return self.send(200, {"entries": rows, "total": total})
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
            journal_sent(doc_id, doc)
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

            def check():
                if hashlib.sha256(raw).hexdigest().upper() != hash_sum:
                    error("hash_sum differs")
                if cms_content(sign) != raw:
                    error("large signature does not cover the document")
            if DEFER_CHECKS:  # the upload is taken at once, checked beside the next requests (GET /control/errors waits)
                state["docs"][doc_id] = raw
                journal_sent(doc_id, raw)
                t = threading.Thread(target=check)
                with lock:
                    state["checks"].append(t)
                t.start()
                return self.send(200, b"")
            check()
            state["docs"][doc_id] = raw
            journal_sent(doc_id, raw)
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
            if doc_id not in state["docs"] and body_of(doc_id) is None:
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
            return self.send(200, ticket_xml(doc_id), "application/xml")
        if p.startswith("/files/doc-"):
            doc_id = p[len("/files/doc-"):]
            doc = state["docs"].get(doc_id) or body_of(doc_id) or b""
            return self.send(200, doc if isinstance(doc, bytes) else b"", "application/xml")
        return self.send(404, b"<html><body>no route</body></html>", "text/html")

    do_GET = do_POST = do_PUT = handle_any


state["journal"] = demo_journal() if "--demo" in sys.argv else default_journal()
# The owner the registry names for our marks: the test shop's, or the demo pharmacy's.
state["own_sys_id"] = DEMO_SYS_ID if "--demo" in sys.argv else "sys-a"
state["demo"] = "--demo" in sys.argv
state["registry"] = default_registry()
if len(sys.argv) > 3 and sys.argv[3] == "--dump":  # writes every served document to a folder
    os.makedirs(sys.argv[4], exist_ok=True)
    for kind in ("income", "outcome"):
        for h in state["journal"][kind]:
            with open(os.path.join(sys.argv[4], h["document_id"] + ".xml"), "wb") as f:
                f.write(body_of(h["document_id"]))
            with open(os.path.join(sys.argv[4], "ticket-" + h["document_id"] + ".xml"), "wb") as f:
                f.write(ticket_xml(h["document_id"]))
    sys.exit(0)
srv = ThreadingHTTPServer(("127.0.0.1", 0), H)
srv.daemon_threads = True
print(srv.server_address[1], flush=True)
srv.serve_forever()
