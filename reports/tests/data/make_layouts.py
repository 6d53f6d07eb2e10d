#!/usr/bin/env python3
"""Writes printed-form layouts the way another workstation stores them: the
INI text in windows-1251 with CR LF lines, packed by zlib (RFC 1950, the
default level). Usage: make_layouts.py OUTDIR"""
import codecs
import os
import sys
import zlib

FRAME = [("Frame.Color", "0"), ("Frame.DrawBottom", "0"), ("Frame.DrawLeft", "0"), ("Frame.DrawTop", "0"),
         ("Frame.DrawRight", "0"), ("Frame.Width", "1"), ("Frame.Style", "0")]


def font(size_height=("10", "-13"), flags=True, name="Times New Roman", bold="0"):
    keys = [("Font.Charset", "204"), ("Font.Color", "0"), ("Font.Height", size_height[1]), ("Font.Name", name),
            ("Font.Pitch", "0"), ("Font.Size", size_height[0])]
    if flags:
        keys += style(bold)
    return keys


def style(bold="0"):
    return [("Font.Style.IsBold", bold), ("Font.Style.IsItalic", "0"), ("Font.Style.IsUnderline", "0"),
            ("Font.Style.IsStrikeOut", "0")]


def element(top, left, width, height, typ, parent, brush="16777215"):
    return [("TOP", top), ("LEFT", left), ("WIDTH", width), ("HEIGHT", height), ("ENABLED", "1"),
            ("TYPE", typ), ("PARENT", parent), ("BRUSH.COLOR", brush), ("BRUSH.STYLE", "0")] + FRAME


def band(top, btype, extra=(), typ="TQRBAND"):
    return element(top, "38", "718", "40", typ, "QUICKREP1") + font() + [
        ("Aligntobottom", "0"), ("Color", "16777215"), ("FORCENEWCOLUMN", "0"), ("FORCENEWPAGE", "0"),
        ("BANDTYPE", btype)] + list(extra)


def label_family(top, typ, parent, tail, bold="0"):
    return element(top, "10", "200", "17", typ, parent) + [
        ("Color", "16777215"), ("Alignment", "0"), ("AutoSize", "1"), ("Stretch", "0")] + font(
        flags=False) + [("WordWrap", "1")] + style(bold) + tail


REPORT = [("ENABLED", "1"), ("ZOOM", "100"), ("PAGE.BOTTOMMARGIN", "10"), ("PAGE.LEFTMARGIN", "15,5"),
          ("PAGE.TOPMARGIN", "10"), ("PAGE.RIGHTMARGIN", "10"), ("PAGE.COLUMNSPACE", "0"),
          ("PAGE.LENGTH", "297"), ("PAGE.WIDTH", "210"), ("PAGE.ORIENTATION", "0"), ("PAGE.PAPERSIZE", "9"),
          ("PAGE.RULER", "1"), ("PAGE.COLUMNS", "1"), ("PRINTERSETTINGS.OUTPUTBIN", "7"),
          ("PRINTERSETTINGS.DUPLEX", "0"), ("PRINTIFEMPTY", "1"), ("FIRSTPAGEHEADER", "1"),
          ("LASTPAGEFOOTER", "0"), ("SNAPTOGRID", "1"), ("UNITS", "0"), ("TYPE", "TQUICKREP"), ("PARENT", ""),
          ("BRUSH.COLOR", "-16777201"), ("BRUSH.STYLE", "0")] + FRAME + font()

FULL = [
    ("QuickRep1", REPORT),
    ("TitleBand1", band("48", "0")),
    ("QRGroup1", band("88", "5", [("EXPRESSION", "Товары.GROUP_NAME")], typ="TQRGROUP")),
    ("DetailBand1", band("128", "2")),
    ("GroupFooter1", band("168", "6")),
    ("New_Label1", label_family("4", "TQRLABEL", "TITLEBAND1",
                                [("Transparent", "0"), ("CAPTION", "Счет-фактура<ENTERSEPARATOR>№ 15")], bold="1")),
    ("QRDBText1", label_family("2", "TQRDBTEXT", "DETAILBAND1",
                               [("Transparent", "1"), ("MASK", "### ### ###.00"), ("Field", "NAME")])),
    ("QRExpr1", label_family("2", "TQREXPR", "GROUPFOOTER1",
                             [("Transparent", "0"), ("MASK", "#.00; ; ;"), ("EXPRESSION", "SUM(PRICE*QUANT)"),
                              ("RESETAFTERPRINT", "1")])),
    ("QRSysData1", label_family("20", "TQRSYSDATA", "TITLEBAND1",
                                [("Transparent", "0"), ("TEXT", "Стр."), ("DATA", "3")])),
    ("QRMemo1", label_family("20", "TQRMEMO", "DETAILBAND1", [("Transparent", "0"), ("LINES", "")])),
    ("QRShape1", element("0", "0", "718", "2", "TQRSHAPE", "GROUPFOOTER1") + [
        ("SHAPE", "6"), ("PEN.COLOR", "255"), ("PEN.MODE", "4"), ("PEN.STYLE", "2"), ("PEN.WIDTH", "2"),
        ("ROUNDFACTOR", "0,375")]),
    ("QRImage1", element("0", "600", "100", "38", "TQRIMAGE", "TITLEBAND1") + [
        ("Transparent", "0"), ("Stretch", "1"), ("AutoSize", "0"), ("CENTER", "1"), ("PICTURE", "")]),
    ("QRRichText1", element("0", "300", "200", "38", "TQRRICHTEXT", "DETAILBAND1") + font() + [
        ("Color", "16777215"), ("Alignment", "2"), ("Stretch", "0"), ("LINES", "")]),
    ("QRDBImage1", element("0", "520", "60", "38", "TQRDBIMAGE", "DETAILBAND1") + [
        ("Stretch", "1"), ("CENTER", "0"), ("FIELD", "PHOTO")]),
    ("REBarcode1", element("4", "400", "150", "36", "TREBARCODE", "DETAILBAND1") + [("Transparent", "0")] +
     font(("8", "-11"), name="Arial") + [
        ("Color", "16777215"), ("BARColor", "0"), ("BARCODETYPE", "3"), ("ADDCHECKCHAR", "1"),
        ("BEARERBARS", "0"), ("SHOWCODE", "1"), ("SHOWGUARDCHARS", "0"), ("TALLGUARDBARS", "1"),
        ("BARTOSPACERATIO", "2,5"), ("BARWIDTH", "1"), ("CODE128SUBSET", "1"), ("VALUE", "[BARCODE]"),
        ("SUPPLEMENTALVALUE", ""), ("CHECKFORMAT", "1"), ("NULLSBEFORE", "0")]),
]


def text(sections):
    out = []
    for name, keys in sections:
        out.append("[%s]\r\n" % name)
        for k, v in keys:
            out.append("%s=%s\r\n" % (k, v))
        out.append("\r\n")
    return "".join(out)


# The reading rules: blanks, comments, names in another case, a repeated
# section, "." as the decimal separator, a report section "QUICKREP..." and no
# FIRSTPAGEHEADER.
QUIRKS = (
    "; written by hand\r\n"
    "  [quickrepMain]  \r\n"
    "zoom = 150\r\n"
    "page.leftmargin= 12.25 \r\n"
    "PRINTIFEMPTY=\r\n"
    "LASTPAGEFOOTER=true\r\n"
    "\r\n"
    "[TitleBand1]\r\n"
    "TYPE=TQRBand\r\n"
    "HEIGHT = 60\r\n"
    "height=99\r\n"
    "\r\n"
    "[titleband1]\r\n"
    "HEIGHT=77\r\n"
    "[Lbl]\r\n"
    "TYPE=tqrlabel\r\n"
    "PARENT=titleband1\r\n"
    "TOP=abc\r\n"
    "LEFT=\r\n"
    "caption=  Итого:  \r\n"
    "Font.Style.IsBold=T\r\n"
    "[Orphan]\r\n"
    "TYPE=TQRLABEL\r\n"
    "PARENT=NoSuchBand\r\n"
    "[Odd]\r\n"
    "TYPE=TQRCHART\r\n"
    "PARENT=TITLEBAND1\r\n"
)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "full.qrsa"), "wb") as f:
        f.write(zlib.compress(codecs.encode(text(FULL), "cp1251")))
    with open(os.path.join(out, "quirks.qrsa"), "wb") as f:
        f.write(zlib.compress(codecs.encode(QUIRKS, "cp1251")))
    with open(os.path.join(out, "quirks_utf8.qrsa"), "wb") as f:
        f.write(zlib.compress(codecs.BOM_UTF8 + QUIRKS.encode("utf-8")))
    with open(os.path.join(out, "quirks_utf16.qrsa"), "wb") as f:
        f.write(zlib.compress(codecs.BOM_UTF16_LE + QUIRKS.encode("utf-16-le")))


if __name__ == "__main__":
    main()
