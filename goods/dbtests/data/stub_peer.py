#!/usr/bin/env python3
"""A peer workstation's HTTP server for the batch-choice client tests.

Usage: stub_peer.py DATASETFILE LOGFILE
Listens on a port of 127.0.0.1 the system picks and prints it alone on the
first line of its standard output.
Answers GET /TEST with "OK" and POST /GETCARDSQUERY by the request's
FilterCode: "ok" returns the Base64 data packet found in DATASETFILE (after
reading it with base64 and xml.etree and logging its field and row counts),
"fail" an error RESULT, "nodata" no data set, "damaged" a broken data set,
"notjson" plain text, "status500" status 500, "silent" does not answer
until the client gives up (or a minute passes).
Each request body is appended to LOGFILE as received (one line each).
"""
import base64
import json
import sys
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DATASETFILE, LOGFILE = sys.argv[1:3]


def log(line):
    with open(LOGFILE, "a", encoding="utf-8") as f:
        f.write(line + "\n")


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=UTF-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.upper() == "/TEST":
            self.reply(200, "OK")
        else:
            self.reply(404, "Not Found")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode("utf-8")
        log("BODY " + body)
        req = json.loads(body)
        mode = req.get("FilterCode", "")
        if mode == "ok":
            packet = open(DATASETFILE, encoding="ascii").read().strip()
            root = ET.fromstring(base64.b64decode(packet, validate=True))
            fields = root.findall("./METADATA/FIELDS/FIELD")
            rows = root.findall("./ROWDATA/ROW")
            log(f"PACKET fields={len(fields)} rows={len(rows)} first={fields[0].get('attrname')}")
            self.reply(200, json.dumps({"RESULT": "SUCCESS", "RESULT_TEXT": "", "ROWCOUNT": str(len(rows)),
                                        "DATASET": packet}))
        elif mode == "fail":
            self.reply(200, json.dumps({"RESULT": "ERROR", "RESULT_TEXT": "нет базы"}, ensure_ascii=False))
        elif mode == "nodata":
            self.reply(200, json.dumps({"RESULT": "SUCCESS", "RESULT_TEXT": "", "ROWCOUNT": "0"}))
        elif mode == "damaged":
            self.reply(200, json.dumps({"result": "SUCCESS", "DataSet": "!!!не base64"}, ensure_ascii=False))
        elif mode == "notjson":
            self.reply(200, "<html>busy</html>")
        elif mode == "status500":
            self.reply(500, "Internal Server Error")
        elif mode == "silent":
            # Holds the request until the client closes the connection.
            self.connection.settimeout(60)
            try:
                self.connection.recv(1)
            except OSError:
                pass
        else:
            self.reply(400, "bad mode")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
