# Benchmark: the till's register call done in CPython the same way the
# interpreter does it: per receipt 40 variables set, the virtual register's
# CASH_Execute walking 30 rows (a list of dicts), the paper, the journal and
# the state file written as the register writes them, 7 results read.
# Prints the last result line on stdout and, on stderr, microseconds per
# receipt: the time passed and the processor time (user and system) taken.
import os, sys, time

RECEIPTS = int(sys.argv[2]) if len(sys.argv) > 2 else 300
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
PAPER = sys.argv[1]

reg = {'serial': '00000000VIRTUAL1', 'session': 0, 'doc': 0, 'shift': False,
       'drawer': 0.0, 'sales': 0.0, 'returns': 0.0}

def fmt_num(v, decimals, optional):
    # The register formats with the program's decimal separator (",").
    s = ('%.' + str(decimals) + 'f') % v
    if optional:
        s = s.rstrip('0').rstrip('.')
    return s.replace('.', ',')

# The register's files are text in the program's ANSI code page with CRLF line
# ends; newline='' keeps the CRLFs as they are, so a read gives the file's lines.
ENCODING = 'cp1251'

def read_lines(name):
    try:
        with open(name, encoding=ENCODING, newline='') as f:
            return f.read().split('\r\n')[:-1]
    except OSError:
        return []

def save_lines(name, lines):
    # As the register saves its files: beside the file, then put in its place.
    tmp = os.path.join(os.path.dirname(name), '.' + os.path.basename(name) + '.~%d' % os.getpid())
    with open(tmp, 'w', encoding=ENCODING, newline='') as f:
        f.write('\r\n'.join(lines) + '\r\n')
    os.replace(tmp, name)

def print_lines(lines):
    paper = read_lines(PAPER)
    paper.extend(lines)
    save_lines(PAPER, paper)

def kop(v):
    return '%.0f' % (v * 100)

def save_state():
    save_lines(PAPER + '.state', [str(reg['session']), str(reg['doc']), '1' if reg['shift'] else '0',
                                  kop(reg['drawer']), kop(reg['sales']), kop(reg['returns'])])

def journal(kind, total):
    lines = read_lines(PAPER + '.journal')
    lines.append('%d;%d;%s;%s' % (reg['doc'], reg['session'], kind, kop(total)))
    save_lines(PAPER + '.journal', lines)
    save_state()

def field(row, names):
    for n in names:
        if n in row:
            return row[n]
    return None

def fiscal_sign(doc, total):
    s = reg['serial'] + str(doc) + fmt_num(total, 2, False)
    h = 5381
    for ch in s:
        h = (h * 33 + ord(ch)) % 1000000007
    return '%010d' % h

def cash_execute(v):
    if not reg['shift']:
        reg['session'] += 1
        reg['shift'] = True
        print_lines(['ОТКРЫТИЕ СМЕНЫ %d' % reg['session']])
        save_state()
    lines = []
    title = 'ВОЗВРАТ ПРИХОДА' if v['IsReturn'] else 'КАССОВЫЙ ЧЕК / ПРИХОД'
    reg['doc'] += 1
    lines.append('=' * 40)
    lines.append(title)
    lines.append('Чек %d  Смена %d  Кассир %s' % (reg['doc'], reg['session'], v['USER_NAME']))
    total = 0.0
    for row in v['Dataset']:
        qty = field(row, ['QUANTITY', 'QUANT']) or 0.0
        price = field(row, ['PRICE']) or 0.0
        rsum = field(row, ['SUMMA', 'SUMM']) or 0.0
        if rsum == 0:
            rsum = qty * price
        lines.append(str(field(row, ['NAME', 'GOODS_NAME'])))
        lines.append('  %s x %s = %s' % (fmt_num(qty, 3, True), fmt_num(price, 2, False), fmt_num(rsum, 2, False)))
        total += rsum
    if v['Summary'] != 0:
        total = v['Summary']
    if v['DiscountSummary'] != 0:
        lines.append('Скидка: ' + fmt_num(v['DiscountSummary'], 2, False))
    lines.append('ИТОГ: ' + fmt_num(total, 2, False))
    if v['DOC_TYPE_CLOSE'] == 0:
        pay = max(v['PaySummary'], total)
        lines.append('НАЛИЧНЫМИ: ' + fmt_num(pay, 2, False))
        lines.append('СДАЧА: ' + fmt_num(pay - total, 2, False))
        reg['drawer'] += -total if v['IsReturn'] else total
    if v['IsReturn']:
        reg['returns'] += total
    else:
        reg['sales'] += total
    if v['ClientName']:
        lines.append('Покупатель: ' + v['ClientName'])
    if v['EMAIL']:
        lines.append('Эл. адрес покупателя: ' + v['EMAIL'])
    res = {'ResultSerialNumber': reg['serial'], 'ResultSessionNumber': str(reg['session']),
           'ResultDocumentNumber': reg['doc'], 'ResultSerialNumberFN': '9999078900001234',
           'ResultRegNumberFN': '0000000001012345', 'ResultDocumentNumberFN': str(reg['doc'])}
    res['ResultDocumentSignFN'] = fiscal_sign(reg['doc'], total)
    lines.append('ФН ' + res['ResultSerialNumberFN'] + '  ФД ' + res['ResultDocumentNumberFN'] + '  ФП ' + res['ResultDocumentSignFN'])
    print_lines(lines)
    journal(title, total)
    return res

rows = [{'NAME': 'Товар %d' % i, 'QUANTITY': float(1 + i % 3), 'PRICE': 10.5 + i, 'SUMMA': (1 + i % 3) * (10.5 + i)} for i in range(30)]

def receipt(k):
    v = {}
    for i in range(27):
        v['EXTRA%d' % i] = 'value %d' % i
    v.update({'Summary': 0.0, 'PaySummary': 5000.0, 'DiscountSummary': 0.0, 'ClientName': '', 'ClientID': 0,
              'EMAIL': 'buyer@example.org', 'DOC_TYPE_CLOSE': 0, 'USER_NAME': 'Иванова', 'USER_ID': 3,
              'IsReturn': False, 'IsCorrection': False, 'NUMBER_DOC': 0, 'Dataset': rows})
    res = cash_execute(v)
    return [res[n] for n in ('ResultDocumentNumber', 'ResultSessionNumber', 'ResultSerialNumber', 'ResultDocumentSignFN',
                             'ResultSerialNumberFN', 'ResultRegNumberFN', 'ResultDocumentNumberFN')]

best = bestCpu = 1e9
last = None
for rnd in range(ROUNDS):
    reg.update({'session': 0, 'doc': 0, 'shift': False, 'drawer': 0.0, 'sales': 0.0, 'returns': 0.0})
    for name in (PAPER + '.state', PAPER + '.journal'):
        if os.path.exists(name):
            os.remove(name)
    t = time.perf_counter()
    c = time.process_time()
    for k in range(RECEIPTS):
        if os.path.exists(PAPER):
            os.remove(PAPER)
        last = receipt(k)
    best = min(best, (time.perf_counter() - t) / RECEIPTS * 1e6)
    bestCpu = min(bestCpu, (time.process_time() - c) / RECEIPTS * 1e6)
print(' '.join(str(x) for x in last))
print('%.2f %.2f' % (best, bestCpu), file=sys.stderr)
