#!/usr/bin/env python3
"""The ministry's side of the price register, for tests and the benchmark.

make  --out DIR [--rows N] [--variant both|archive|nosheet] [--drop K]
      writes DIR/registry.xls (python3-xlwt: two rows above the headers, the
      ministry's headers) and DIR/registry.zip (zipfile) holding it; with
      python3-xlrd present, DIR/cells.json holds the cells xlrd reads back.
serve --dir DIR
      an HTTP server on 127.0.0.1 (its port printed on the first line):
      /ok/PriceLims.aspx links the workbook, /nofg/PriceLims.aspx has no
      "FileGUID=", /noquote/PriceLims.aspx no closing quote,
      /huge/PriceLims.aspx a link of ten megabytes, and
      /ok/GetLimPrice.ashx?FileGUID=... sends DIR/registry.zip.
"""
import argparse
import datetime
import http.server
import json
import os
import sys
import zipfile

HEADERS = [
    "МНН",
    "Торговое наименование лекарственного препарата",
    "Лекарственная форма, дозировка, упаковка (полная)",
    "Владелец РУ/производитель/упаковщик/Выпускающий контроль",
    "Код АТХ",
    "Коли-\nчество в потреб. упаков-\nке",
    "Предельная цена руб. без НДС",
    "Цена указана для первич. упаковки",
    "№ РУ",
    "Дата регистрации цены\n(№ решения)",
    "Штрих-код (EAN13)",
    "Дата вступления в силу",
]

FIXED = [
    # mnn, name, form, company, atx, pack, price, primary, reg no, reg cell, barcode, start
    # The demo shop's "Парацетамол табл. 500мг №10" by its barcode.
    ("парацетамол", "парацетамол", "таблетки 500 мг, 10 шт.",
     "ВЛ., ПР. - ОАО Фармстандарт - Россия; УП. - ООО Бета - Россия", "N02BE01", 10, 25.5, "", "ЛП-000001",
     "12.03.2019 (1234/20-19)", "4601234500029", datetime.date(2019, 4, 1)),
    ("ибупрофен", "ибупрофен-демо", "таблетки 200 мг, 20 шт.", "АО Гамма-Фарм - Россия", "M01AE01", 20, 48.1, "0",
     "ЛП-000002", "12.03.2019", "4600000000024", datetime.date(2019, 4, 1)),
]


def rows(n):
    out = list(FIXED)
    for i in range(len(out), n):
        out.append(("мнн %d" % i, "препарат %d" % i, "таблетки %d мг, %d шт." % (i % 900 + 1, i % 60 + 1),
                    "ВЛ. - ООО Фирма %d - Россия; ПР. - АО Завод %d - Индия" % (i % 50, i % 70), "A%05d" % i,
                    i % 60 + 1, round(10 + i * 0.37, 2), "", "ЛП-%06d" % i,
                    "%02d.%02d.2020 (%d/20-%d)" % (i % 28 + 1, i % 12 + 1, i, i % 9),
                    "46%011d" % i, datetime.date(2020, i % 12 + 1, i % 28 + 1)))
    return out


def sheet(book, name, data, datefmt):
    ws = book.add_sheet(name)
    ws.write(0, 0, "Государственный реестр предельных отпускных цен производителей")
    ws.write(1, 0, "по состоянию на %s" % datetime.date.today().strftime("%d.%m.%Y"))
    for c, h in enumerate(HEADERS):
        ws.write(2, c, h)
    for r, row in enumerate(data, start=3):
        for c, v in enumerate(row):
            if isinstance(v, datetime.date):
                ws.write(r, c, v, datefmt)
            else:
                ws.write(r, c, v)


def make(args):
    import xlwt
    os.makedirs(args.out, exist_ok=True)
    data = rows(args.rows)
    if args.drop:
        data = data[: max(0, len(data) - args.drop)]
    book = xlwt.Workbook(encoding="utf-8")
    datefmt = xlwt.easyxf(num_format_str="DD.MM.YYYY")
    split = max(1, len(data) * 9 // 10)
    if args.variant in ("both", "archive"):
        sheet(book, "Действующие", data[:split], datefmt)
        sheet(book, "Изменённые" if args.variant == "both" else "Архив", data[split:], datefmt)
    else:
        sheet(book, "Действующие", data, datefmt)
    xls = os.path.join(args.out, "registry.xls")
    book.save(xls)
    with zipfile.ZipFile(os.path.join(args.out, "registry.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.write(xls, "registry.xls")
    try:
        import xlrd
    except ImportError:
        return
    wb = xlrd.open_workbook(xls)
    cells = {}
    for s in wb.sheets():
        cells[s.name] = [[str(s.cell_value(r, c)) for c in range(s.ncols)] for r in range(s.nrows)]
    with open(os.path.join(args.out, "cells.json"), "w", encoding="utf-8") as f:
        json.dump(cells, f, ensure_ascii=False)


class Handler(http.server.BaseHTTPRequestHandler):
    folder = "."

    def log_message(self, *a):
        pass

    def send(self, code, body, ctype="text/html; charset=utf-8"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        pages = {
            "/ok/PriceLims.aspx": "<a href='GetLimPrice.ashx?FileGUID=7f1c2a34-demo'>Скачать</a>",
            "/nofg/PriceLims.aspx": "<p>Реестр временно недоступен</p>",
            "/noquote/PriceLims.aspx": "<a href='GetLimPrice.ashx?FileGUID=7f1c2a34-demo",
            "/huge/PriceLims.aspx": "<a href='GetLimPrice.ashx?FileGUID=" + "g" * 10485760 + "'>",
        }
        if path in pages:
            return self.send(200, pages[path].encode("utf-8"))
        if path == "/ok/GetLimPrice.ashx" and query.startswith("FileGUID="):
            with open(os.path.join(self.folder, "registry.zip"), "rb") as f:
                return self.send(200, f.read(), "application/zip")
        self.send(404, b"not found")


def serve(args):
    Handler.folder = args.dir
    srv = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print(srv.server_address[1], flush=True)
    srv.timeout = 1
    # Ends by itself when its parent goes (stdin closed) or after an hour.
    deadline = datetime.datetime.now() + datetime.timedelta(hours=1)
    while datetime.datetime.now() < deadline:
        srv.handle_request()
        if os.getppid() == 1:
            break


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)
    m = sub.add_parser("make")
    m.add_argument("--out", required=True)
    m.add_argument("--rows", type=int, default=5)
    m.add_argument("--variant", default="both")
    m.add_argument("--drop", type=int, default=0)
    s = sub.add_parser("serve")
    s.add_argument("--dir", required=True)
    a = p.parse_args()
    make(a) if a.cmd == "make" else serve(a)


if __name__ == "__main__":
    sys.exit(main())
