# Recomputes speeds, shares and ABC groups of one storage from raw rows
# (isql-fb) and compares them with the local file read by xml.etree.
import sys, datetime as dt
from fractions import Fraction as F
import xml.etree.ElementTree as ET
P, I, MINB = 90, 1, 0
A1, A2, A3, B = 25, 50, 75, 90
CA, CS, CM = 0.3, 0.3, 0.4
goods, rows, today = [], [], None
for l in open(sys.argv[1], encoding='utf-8'):
    p = l.split()
    if not p: continue
    if p[0] == 'G': goods.append(int(p[1]))
    elif p[0] in 'IO': rows.append(dict(out=p[0] == 'O', g=int(p[1]), d=dt.date.fromisoformat(p[2]), reason=int(p[3]),
                                        q=F(int(p[4]), int(p[5])), price=float(p[6].replace(',', '.')), pin=float(p[7].replace(',', '.'))))
    elif p[0] == 'T': today = dt.date.fromisoformat(p[1])
last = today - dt.timedelta(days=I); first = last - dt.timedelta(days=P - 1)
inper = [r for r in rows if first <= r['d'] <= last]
tdates = sorted({r['d'] for r in inper})
res = {}
for g in goods:
    bal = sum(((-r['q'] if r['out'] else r['q']) for r in rows if r['g'] == g and r['d'] < first), F(0))
    out = F(0); cnt = 0; sout = sin = 0.0; days = 0
    for d in tdates:
        day = [r for r in inper if r['g'] == g and r['d'] == d]
        counted = False
        for r in day + [dict(out=False, q=F(0))]:
            if r['out']:
                out += r['q']; cnt += 1; sout += float(r['q']) * r['price']; sin += float(r['q']) * r['pin']; bal -= r['q']
            else:
                bal += r['q']
            if not counted and ((bal > 0 and bal >= MINB) or r['q'] != 0): counted = True
        days += counted
    speed = round(float(out) / days, 3) if days > 0 else None
    res[g] = dict(out=float(out), cnt=cnt, days=days, speed=speed, sout=sout, sin=sin)
ta = sum(v['out'] for v in res.values()); ts = sum(v['sout'] for v in res.values()); tm = sum(v['sout'] - v['sin'] for v in res.values())
for v in res.values():
    pa = max(v['out'], 0) / ta * 100 if ta else 0; ps = max(v['sout'], 0) / ts * 100 if ts else 0
    pm = max(v['sout'] - v['sin'], 0) / tm * 100 if tm else 0
    v['full'] = pa * CA + ps * CS + pm * CM
run = 0
for g in sorted(res, key=lambda g: -res[g]['full']):
    v = res[g]; run += v['full']; v['inc'] = run
    v['abc'] = 'X' if v['out'] == 0 else ('A1' if run <= A1 else 'A2' if run <= A2 else 'A3' if run <= A3 else 'B' if run <= B else 'C')
rowsx = ET.parse(sys.argv[2]).getroot().find('ROWDATA')
bad = 0
for x in rowsx:
    g = int(x.get('ID')); v = res[g]
    got = (int(x.get('DAYS')), None if x.get('SPEED') is None else float(x.get('SPEED')), x.get('ABC'), int(x.get('RETAIL_COUNT')))
    want = (v['days'], v['speed'], v['abc'], v['cnt'])
    ok = got[0] == want[0] and got[2] == want[2] and got[3] == want[3] and (got[1] == want[1] or (got[1] is not None and want[1] is not None and abs(got[1] - want[1]) < 1e-9))
    bad += not ok
    if not ok: print('DIFF', g, got, want)
print(len(rowsx), 'rows compared,', bad, 'differ; trading days', len(tdates))
