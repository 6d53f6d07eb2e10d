#!/usr/bin/env python3
# Writes the workbook fixtures of the Excel import tests: price.xlsx by
# openpyxl and price.xls by xlwt, both with number-formatted cells;
# price_lo.xlsx is price.xls saved again by LibreOffice (see the shell line
# at the end). Run once; the outputs are committed.
import datetime
import openpyxl
import xlwt

ROWS = [
    # three empty rows, then the titles
    None, None, None,
    ["Наименование", "Цена", "Цена", "", "", "Дата", "Доля", "Итого"],
    ["Аспирин", 1234.5, 10, "x", "", datetime.date(2024, 2, 29), 0.125, -9876543.215],
    None,
    ["Бинт", 0.5, 2, "", "y", datetime.date(2023, 12, 31), 1, 0],
    ["", 3, 4, "", "", None, None, None],
    ["Вата", 1000000, 5, "", "", None, None, 42],
]
FORMATS = [None, "#,##0.00", "0", None, None, "dd.mm.yyyy", "0.0%", "#,##0.00;[Red]-#,##0.00"]

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Прайс"
for r, row in enumerate(ROWS, start=1):
    if row is None:
        continue
    for c, v in enumerate(row, start=1):
        if v is None or v == "":
            continue
        cell = ws.cell(row=r, column=c, value=v)
        if FORMATS[c - 1] and not isinstance(v, str):
            cell.number_format = FORMATS[c - 1]
ws2 = wb.create_sheet("Второй")
ws2["A1"] = "Код"
ws2["A2"] = 7
wb.save("price.xlsx")

book = xlwt.Workbook(encoding="utf-8")
sh = book.add_sheet("Прайс")
styles = [xlwt.easyxf(num_format_str=f) if f else None for f in FORMATS]
for r, row in enumerate(ROWS):
    if row is None:
        continue
    for c, v in enumerate(row):
        if v is None or v == "":
            continue
        if styles[c] is not None and not isinstance(v, str):
            sh.write(r, c, v, styles[c])
        else:
            sh.write(r, c, v)
sh2 = book.add_sheet("Второй")
sh2.write(0, 0, "Код")
sh2.write(1, 0, 7)
book.save("price.xls")
# LibreOffice copy:
#   soffice --headless --convert-to xlsx:"Calc MS Excel 2007 XML" --outdir lo price.xls && mv lo/price.xlsx price_lo.xlsx
