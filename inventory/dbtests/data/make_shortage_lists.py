#!/usr/bin/python3
"""Writes the same shortage list as an Excel workbook (python3-openpyxl) and
a CSV file (Python's csv), for loading with TDefectLoader:
    make_shortage_lists.py <folder>
"""
import csv
import sys

import openpyxl

rows = [
    ["КОД", "НАИМЕНОВАНИЕ", "ПРОИЗВОДИТЕЛЬ", "СТРАНА", "ОСТАТОК", "ДЕФЕКТУРА", "ЦЕНА"],
    ["X-1", "Аскорбиновая кислота др. №50", "Марбиофарм", "Россия", 2, 10, 45.5],
    ["X-2", "Валидол табл. 60мг №10", "Татхимфарм", "Россия", 0, 5, 31.25],
    ["X-3", "Парацетамол 500мг №20", "Фармстандарт", "Россия", 1.1234567, 3, 12.34567],
]
folder = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
for r in rows:
    ws.append(r)
wb.save(f"{folder}/shortage.xlsx")
# The code page of the other systems' text exports.
with open(f"{folder}/shortage.csv", "w", newline="", encoding="cp1251") as f:
    csv.writer(f, delimiter=";").writerows(rows)
