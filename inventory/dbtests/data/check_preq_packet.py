#!/usr/bin/python3
"""Lists and unpacks a request packet with Python's zipfile and hands its
three entries to the Free Pascal reader (read_preq_packet.pas):
    check_preq_packet.py exportpreq....zip /tmp/read_preq_packet
Free Pascal's packet reader (fp-units-db 3.2) refuses the packet format's
date and time values ("Invalid date"; its own writer writes them in the
locale's short format): those values are dropped, as nulls, before it reads
the files, so it checks the field definitions, the row counts and every
other value. It does not take the rows' entry at all: its reader refuses a
"fixed" field wider than 4 ("Invalid field size : 18", the packet's
NUMERIC(18,4) prices), so that entry's rows are counted here.
"""
import re
import subprocess
import sys
import tempfile
import zipfile

packet, reader = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(packet) as z:
    names = z.namelist()
    print("entries:", names)
    assert sorted(names) == ["preq.cds", "preqai.cds", "preqrows.cds"], names
    assert z.testzip() is None
    with tempfile.TemporaryDirectory() as d:
        z.extractall(d)
        for n in names:
            path = f"{d}/{n}"
            text = open(path, encoding="utf-8").read()
            kinds = dict(re.findall(r'<FIELD attrname="([^"]+)" fieldtype="(date|time|dateTime)"', text))
            text = re.sub(r' (\w+)="[^"]*"', lambda m: "" if m.group(1) in kinds else m.group(0), text)
            open(path, "w", encoding="utf-8").write(text)
        rows = open(f"{d}/preqrows.cds", encoding="utf-8").read()
        fields = len(re.findall(r"<FIELD ", rows))
        print(f"preqrows.cds: fields {fields}, rows {rows.count('<ROW ')}")
        r = subprocess.run([reader, f"{d}/preq.cds", f"{d}/preqai.cds"], capture_output=True, text=True)
        print(r.stdout + r.stderr, end="")
        sys.exit(r.returncode)
