# The shop's EGAIS transport module for tests: serves the documents of a
# folder and records what it is sent. Usage: egais_stub.py FOLDER
#   FOLDER/out/<Kind>/<id>.xml    a waiting document, listed as
#                                 <url>http://127.0.0.1:PORT/opt/out/<Kind>/<id></url>
#   FOLDER/out/<Kind>/<id>.reply  its replyId (optional)
#   FOLDER/list.xml               served as the list instead ("{base}" = this module)
#   FOLDER/mode                   "404": documents answer 404 on GET and DELETE;
#                                 "garbage": the list is not XML;
#                                 "silence": the list request is closed unanswered;
#                                 "refuse": the list is answered 503 with an error;
#                                 "huge": the same with an error of ten megabytes
#   FOLDER/reply                  the answer to posts (default: url and sign)
#   FOLDER/reply_status           its status (default 200)
#   FOLDER/post_mode              "error": posts are answered with an error;
#                                 "nosign": with a url only; "garbage": not XML;
#                                 "silence": closed unanswered;
#                                 "redirect": 307 to /elsewhere/xml, no body;
#                                 "stall": read, then left unanswered for 20 s
# DELETE moves a document to FOLDER/deleted; posts go to FOLDER/posts/<n>.bin
# (the path, the content type, line breaks, the body) and their file part to
# FOLDER/posts/<n>.xml, with "<path> <field> <file name>" in FOLDER/posts/<n>.part.
# Documents are taken only at the paths below; any other is answered 404.
# The request line and headers of the last GET go to FOLDER/last_request.
# Prints its port first.
import os, re, sys, shutil, time
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler

d = sys.argv[1]
out = os.path.join(d, "out")
posts = [0]
IN = {"WayBillAct_v4", "WayBillAct_v3", "WayBillAct_v2", "WayBillAct_v", "RequestRepealWB", "ActWriteOff_v3",
      "WayBill_v4", "xml"}


def mode():
    p = os.path.join(d, "mode")
    return open(p).read().strip() if os.path.exists(p) else ""


def documents():
    r = []
    if os.path.isdir(out):
        for kind in sorted(os.listdir(out)):
            for f in sorted(os.listdir(os.path.join(out, kind)), key=lambda n: (len(n), n)):
                if f.endswith(".xml"):
                    r.append((kind, f[:-4]))
    return r


class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def answer(self, code, body, ctype="text/xml; charset=utf-8", headers=()):
        self.send_response(code)
        for k, v in headers: self.send_header(k, v)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def base(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def doc(self):
        parts = self.path.split("?")[0].strip("/").split("/")
        if len(parts) == 4 and parts[:2] == ["opt", "out"]:
            return os.path.join(out, parts[2], parts[3])
        return None

    def do_GET(self):
        with open(os.path.join(d, "last_request"), "w") as f:
            f.write(self.requestline + "\n" + str(self.headers))
        if self.path.split("?")[0] == "/opt/out":
            m = mode()
            if m == "silence":
                self.close_connection = True
                return
            if m == "garbage":
                return self.answer(200, b"\x00\x01 not a list")
            if m == "refuse":
                return self.answer(503, "<error>нет связи с ключом</error>".encode())
            if m == "huge":
                return self.answer(503, ("<error>" + "Ж" * 5242880 + "</error>").encode())
            lp = os.path.join(d, "list.xml")
            if os.path.exists(lp):
                return self.answer(200, open(lp, encoding="utf-8").read().replace("{base}", self.base()).encode())
            x = '<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n<A>'
            for kind, i in documents():
                rp = os.path.join(out, kind, i + ".reply")
                attr = ' replyId="%s"' % open(rp).read().strip() if os.path.exists(rp) else ""
                x += "<url%s>%s/opt/out/%s/%s</url>" % (attr, self.base(), kind, i)
            x += "<ver>2</ver></A>"
            return self.answer(200, x.encode())
        p = self.doc()
        if p is None or mode() == "404" or not os.path.exists(p + ".xml"):
            return self.answer(404, b"<error>not found</error>")
        self.answer(200, open(p + ".xml", "rb").read())

    def do_DELETE(self):
        p = self.doc()
        if p is None or mode() == "404" or not os.path.exists(p + ".xml"):
            return self.answer(404, b"")
        dest = os.path.join(d, "deleted", os.path.basename(os.path.dirname(p)))
        os.makedirs(dest, exist_ok=True)
        shutil.move(p + ".xml", os.path.join(dest, os.path.basename(p) + ".xml"))
        self.answer(200, b"")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        os.makedirs(os.path.join(d, "posts"), exist_ok=True)
        n = posts[0]
        posts[0] += 1
        ctype = self.headers.get("Content-Type", "")
        with open(os.path.join(d, "posts", "%d.bin" % n), "wb") as f:
            f.write(self.path.encode() + b"\n" + ctype.encode() + b"\n" + body)
        m = re.search(r"boundary=(\S+)", ctype)
        if m:
            b = m.group(1).encode()
            for part in body.split(b"--" + b)[1:-1]:
                head, _, data = part.partition(b"\r\n\r\n")
                fm = re.search(rb'name="([^"]*)"; filename="([^"]*)"', head)
                if fm:
                    with open(os.path.join(d, "posts", "%d.xml" % n), "wb") as f:
                        f.write(data[:-2] if data.endswith(b"\r\n") else data)
                    with open(os.path.join(d, "posts", "%d.part" % n), "wb") as f:
                        f.write(self.path.encode() + b" " + fm.group(1) + b" " + fm.group(2))
        parts = self.path.split("?")[0].strip("/").split("/")
        if not (len(parts) == 3 and parts[:2] == ["opt", "in"] and parts[2] in IN or parts == ["xml"]):
            return self.answer(404, b"<A><error>unknown document type</error></A>")
        pm = os.path.join(d, "post_mode")
        m = open(pm).read().strip() if os.path.exists(pm) else ""
        if m == "silence":
            self.close_connection = True
            return
        if m == "stall":
            time.sleep(20)
            self.close_connection = True
            return
        if m == "garbage":
            return self.answer(200, b"\x00\x01 not xml")
        if m == "redirect":
            return self.answer(307, b"", headers=[("Location", self.base() + "/elsewhere/xml")])
        if m == "error":
            return self.answer(200, '<?xml version="1.0" encoding="UTF-8"?><A><error>Документ не прошел проверку</error></A>'.encode())
        url = "%08d-0000-0000-0000-000000000000" % posts[0]
        if m == "nosign":
            return self.answer(200, ('<?xml version="1.0" encoding="UTF-8"?><A><url>%s</url><ver>2</ver></A>' % url).encode())
        rp = os.path.join(d, "reply")
        rs = os.path.join(d, "reply_status")
        if os.path.exists(rp):
            code = int(open(rs).read().strip() or "200") if os.path.exists(rs) else 200
            return self.answer(code, open(rp, "rb").read())
        self.answer(200, ('<?xml version="1.0" encoding="UTF-8"?><A><url>%s</url>'
                          '<sign>AB12</sign><ver>2</ver></A>' % url).encode())


srv = ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2]) if len(sys.argv) > 2 else 0), H)
print(srv.server_address[1], flush=True)
srv.serve_forever()
