#!/bin/sh
# Remakes libreoffice_goods.dbf: a dBase table saved by LibreOffice Calc
# (needs libreoffice-calc-nogui and libreoffice-base-drivers).
set -e
tmp=$(mktemp -d)
printf 'ID,NAME,PRICE,SOLD\n1,Аспирин,10.50,2024-01-15\n2,"Бинт, стерильный",20.25,2024-02-29\n3,Vata,30.05,\n' > "$tmp/goods.csv"
cd "$tmp"
soffice --headless --infilter="CSV:44,34,76,1,,1033" --convert-to "dbf:dBase:34" goods.csv
cp goods.dbf "$(dirname "$0")/libreoffice_goods.dbf" 2>/dev/null || cp goods.dbf "$OLDPWD/libreoffice_goods.dbf"
