#!/usr/bin/python3
# Writes the table-file fixtures of the reader tests with libraries nobody
# here wrote: python3-dbf (FoxPro with memo in cp866, dBase III in cp1251
# with and without the language byte, Visual FoxPro), openpyxl and xlwt
# (numbers, dates, formatted cells) and Python's csv (as Excel writes it).
# The Paradox table comes from make_paradox.c over pxlib. Run once from this
# folder; the outputs are committed.
import csv
import datetime
import os

import dbf
import openpyxl
import xlwt

ROWS = [
    ("Аспирин", 12.5, 10, datetime.date(2024, 2, 29), "Таблетки\nпо 500 мг"),
    ("Бинт стерильный", 0.75, 3, datetime.date(2023, 12, 31), None),
    ("Йод", 1000.0, 1, None, "Раствор"),
]


def remove(*names):
    for n in names:
        if os.path.exists(n):
            os.remove(n)


def make_dbf(name, kind, codepage, memo=True):
    fields = "NAME C(30); PRICE N(10,2); QNT N(5,0); DT D"
    if memo:
        fields += "; NOTE M"
    t = dbf.Table(name, fields, dbf_type=kind, codepage=codepage)
    t.open(dbf.READ_WRITE)
    for r in ROWS:
        rec = {"name": r[0], "price": r[1], "qnt": r[2]}
        if r[3]:
            rec["dt"] = r[3]
        if memo and r[4]:
            rec["note"] = r[4]
        t.append(rec)
    t.close()


def set_byte(name, offset, value):
    with open(name, "r+b") as f:
        f.seek(offset)
        f.write(bytes([value]))


remove("foxpro_866.dbf", "foxpro_866.fpt", "dbase3_1251.dbf", "dbase3_nolang.dbf", "vfp_1251.dbf",
       "vfp_1251.fpt", "clash.dbf")
make_dbf("foxpro_866.dbf", "fp", "cp866")
make_dbf("dbase3_1251.dbf", "db3", "cp1251", memo=False)
make_dbf("dbase3_nolang.dbf", "db3", "cp1251", memo=False)
set_byte("dbase3_nolang.dbf", 29, 0)
make_dbf("vfp_1251.dbf", "vfp", "cp1251")

# Two source names that become the same valid name: "A_B" and "A-B".
t = dbf.Table("clash.dbf", "A_B C(5); AXB C(5)", dbf_type="db3", codepage="cp1251")
t.open(dbf.READ_WRITE)
t.append({"a_b": "one", "axb": "two"})
t.close()
with open("clash.dbf", "r+b") as f:
    data = bytearray(f.read())
    p = data.index(b"AXB")
    data[p:p + 3] = b"A-B"
    f.seek(0)
    f.write(data)

# Spreadsheets: a title row, numbers with formats, dates.
XROWS = [("Наименование", "Цена", "Кол", "Дата")] + [(r[0], r[1], r[2], r[3]) for r in ROWS]
wb = openpyxl.Workbook()
ws = wb.active
for ri, row in enumerate(XROWS, start=1):
    for ci, v in enumerate(row, start=1):
        if v is None:
            continue
        c = ws.cell(row=ri, column=ci, value=v)
        if ri > 1 and ci == 2:
            c.number_format = "#,##0.00"
        if ri > 1 and ci == 4:
            c.number_format = "dd.mm.yyyy"
wb.save("price.xlsx")

book = xlwt.Workbook(encoding="utf-8")
sh = book.add_sheet("Лист1")
money = xlwt.easyxf(num_format_str="#,##0.00")
date = xlwt.easyxf(num_format_str="dd.mm.yyyy")
for ri, row in enumerate(XROWS):
    for ci, v in enumerate(row):
        if v is None:
            continue
        if ri > 0 and ci == 1:
            sh.write(ri, ci, v, money)
        elif ri > 0 and ci == 3:
            sh.write(ri, ci, v, date)
        else:
            sh.write(ri, ci, v)
book.save("price.xls")

# CSV as Excel writes it: ";" between fields, quotes doubled, cp1251.
with open("price.csv", "w", newline="", encoding="cp1251") as f:
    w = csv.writer(f, delimiter=";", quoting=csv.QUOTE_MINIMAL)
    w.writerow(["Наименование", "Цена", "Кол"])
    w.writerow(["Аспирин \"Байер\"", "12,50", "10"])
    w.writerow(["Бинт; стерильный", "0,75", "3"])
    w.writerow(["Йод", "1000", "1"])

# Not a table at all, under known extensions.
with open("garbage.dbf", "wb") as f:
    f.write(b"This is not a dBase table, just text.\n" * 3)
with open("garbage.xlsx", "wb") as f:
    f.write(b"PK\x03\x04 broken zip")
with open("garbage.xml", "wb") as f:
    f.write(b"<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>")
with open("binary.cds", "wb") as f:
    f.write(b"\x96\x19\xe0\xbd\x01\x00\x00\x00" + bytes(40))
# A truncated DBF: the header promises more records than the file holds.
with open("foxpro_866.dbf", "rb") as f:
    whole = f.read()
with open("truncated.dbf", "wb") as f:
    f.write(whole[: len(whole) - 60])
