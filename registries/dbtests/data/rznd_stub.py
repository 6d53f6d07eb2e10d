#!/usr/bin/python3
"""A stand-in for the regulator's medicine-search service, for the tests.

Serves on 127.0.0.1 (a free port, printed as the first line of stdout):
  /services/lssearch?...  the answer workbook (BIFF8, written by xlwt)
  /fail/services/lssearch  HTTP 500
  /broken/services/lssearch  bytes that are no workbook
  /noname/services/lssearch  a workbook without a goods-name column
Every request's path and query is appended to the file named by argv[1].
It ends by itself after argv[2] seconds (default 300).
"""
import http.server
import io
import sys
import threading

import xlwt

HEADERS = ["ТН", "Упаковка", "Производитель", "Страна", "Серия", "Информационное письмо", "Тип", "Статус ЛС"]
ROWS = [
    ["Но-шпа 40мг таб N24", "", "Хиноин", "Венгрия", "NS5521",
     "№ 01И-123/20 от 10.01.2020", "Брак", "Изъятие из обращения"],
    ["Аспирин Кардио", "таблетки 100 мг 28 шт", "Байер", "Германия", "12345, 67890",
     "№ 01И-123/20 от 10.01.2020", "Брак", ""],
    ["Анальгин", "таблетки 500 мг 10 шт", "Фармстандарт", "Россия", "ан. 123 от 01.02.2020",
     "№ 01И-77/21 от 05.03.2021", "Фальсификат", "Изъятие"],
    ["Без серии", "таблетки", "Фармстандарт", "Россия", "", "№ 01И-77/21 от 05.03.2021", "Брак", ""],
]


def workbook(headers, rows):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Лист1")
    for c, h in enumerate(headers):
        sheet.write(0, c, h)
    for r, row in enumerate(rows, start=1):
        for c, v in enumerate(row):
            sheet.write(r, c, v)
    out = io.BytesIO()
    book.save(out)
    return out.getvalue()


ANSWER = workbook(HEADERS, ROWS)
NONAME = workbook(["Наименование"] + HEADERS[1:], [["x"] + ROWS[0][1:]])


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[1], "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        if self.path.startswith("/fail/"):
            self.send_error(500, "Service failure")
            return
        body = ANSWER
        if self.path.startswith("/broken/"):
            body = b"<html>not a workbook</html>" * 20
        elif self.path.startswith("/noname/"):
            body = NONAME
        self.send_response(200)
        self.send_header("Content-Type", "application/vnd.ms-excel")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 300.0
    threading.Timer(limit, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
