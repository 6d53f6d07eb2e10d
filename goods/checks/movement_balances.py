# Recomputes the running balances of the movement window from isql-fb rows,
# with exact fractions: per batch, per storage and overall, and the totals.
import sys
from fractions import Fraction as F
lines = [l.split() for l in open(sys.argv[1], encoding='utf-8') if l.strip()]
rows = [l for l in lines if len(l) == 10]
bal = [l for l in lines if len(l) == 2]
opening, closing = F(int(bal[0][0]), int(bal[0][1])), F(int(bal[1][0]), int(bal[1][1]))
R = [dict(po=int(r[0]), date=r[1], time=r[2], num=int(r[3]), st=int(r[4]), id=int(r[5]),
          q=F(int(r[6]), int(r[7])), shipped=r[8] == '1', inrow=int(r[9])) for r in rows]
def run(order, key, start):
    out, cur, last = {}, None, object()
    for r in sorted(R, key=order):
        k = key(r)
        if k != last:
            cur, last = start(r), k
        if r['shipped']:
            cur += -r['q'] if r['po'] else r['q']
        out[(r['po'], r['id'])] = cur
    return out
cards = run(lambda r: (r['inrow'], r['po'], r['date'], r['time']), lambda r: r['inrow'], lambda r: F(0))
stor = run(lambda r: (r['st'], r['date'], r['time'], r['po'], r['num'], r['id']), lambda r: r['st'], lambda r: opening)
overall = run(lambda r: (r['date'], r['time'], r['po'], r['num'], r['st'], r['id']), lambda r: 0, lambda r: opening)
def txt(x):
    i, rem = divmod(abs(x.numerator), x.denominator)
    s = str(i) if rem == 0 else (f"{i} ({rem}/{x.denominator})" if i else f"{rem}/{x.denominator}")
    return ('-' if x < 0 else '') + s
for r in sorted(R, key=lambda r: (r['date'], r['time'], r['po'], r['num'], r['st'], r['id'])):
    k = (r['po'], r['id'])
    print('-' if r['po'] else '+', txt(cards[k]), txt(stor[k]), txt(overall[k]), sep='/')
qin = sum((r['q'] for r in R if not r['po'] and r['shipped']), F(0))
qout = sum((r['q'] for r in R if r['po'] and r['shipped']), F(0))
print('opening', txt(opening), 'in', txt(qin), 'out', txt(qout), 'closing', txt(closing))
