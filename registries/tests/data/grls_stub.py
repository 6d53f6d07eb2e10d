#!/usr/bin/env python3
"""A stand-in for the state register of medicines' site, on 127.0.0.1 only.

  grls_stub.py serve        serves the pages; prints the port on the first line
  grls_stub.py dump DIR     writes the crafted pages and expected.json (what
                            Python reads in them) for the parser tests

Search pages (/GRLS.aspx) answer by the trade name asked (TradeNmR):
  "ВСЕ"     23 entries over three pages of ten
  "MSG"     the site's own message span
  "ZERO"    a count line "Найдено: 0"
  "NOMARK"  a count of 5 and a page without entries
  "LOOP"    a count of 30 and the same single entry on every page
  "BROKEN"  a page with no count span
any other search with a certificate number gives three entries of that number.
Detail pages (/Grls_View_v2.aspx) answer by routingGuid: "noforms" lacks the
forms table, "noprod" the producers' table, any other has both.
GET /count gives the number of search pages asked since GET /reset; GET /last
the last search address as it came.
"""
import datetime
import html
import json
import os
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MARK = '<tr class="hi_sys poi" onclick="det(&#39;'


def day(offset):
    return (datetime.date.today() + datetime.timedelta(days=offset)).strftime('%d.%m.%Y')


def entry(i, reg=None):
    """One row of the result table and what a reader must find in it."""
    end = {2: day(-1), 3: day(0), 4: '&nbsp;'}.get(i, day(365) if i % 2 else '&nbsp;')
    cells = {
        'ID': 'guid-%02d' % i,
        'NAME': 'Препарат %d &quot;Плюс&quot; &#1040;&#x411;' % i,
        'MNN': 'Парацетамол &amp; кофеин',
        'FORM': '  таблетки &lt;покрытые&gt; %d;  ' % i if i % 3 == 0 else 'раствор %d' % i,
        'NAME_OWNER': 'ООО &laquo;Фарм %d&raquo;' % i,
        'NAME_COUNTRY': 'Россия',
        'REG_NUMBER': reg or 'ЛП-%06d' % i,
        'DATE_REGISTRY': day(-1000),
        'DATE_END': end,
        'DATE_NEW': '&nbsp;',
    }
    row = (MARK + cells['ID'] + '&#39;)">'
           '<td class="chk"><input type="checkbox"/></td>'
           '<td>' + cells['NAME'] + '</td>'
           '<td>' + cells['MNN'] + '</td>'
           '<td class="lf">' + cells['FORM'] + '</td>'
           '<td>' + cells['NAME_OWNER'] + '</td>'
           '<td align="left">' + cells['NAME_COUNTRY'] + '</td>'
           '<td>' + cells['REG_NUMBER'] + '</td>'
           '<td class="d">' + cells['DATE_REGISTRY'] + '</td>'
           '<td class="d">' + cells['DATE_END'] + '</td>'
           '<td class="d">' + cells['DATE_NEW'] + '</td></tr>\n')
    form = html.unescape(cells['FORM']).strip()
    if form.endswith(';'):
        form = form[:-1]
    expected = {
        'ID': cells['ID'],
        'NAME': html.unescape(cells['NAME']),
        'MNN': html.unescape(cells['MNN']),
        'FORM': form,
        'NAME_OWNER': html.unescape(cells['NAME_OWNER']),
        'NAME_COUNTRY': html.unescape(cells['NAME_COUNTRY']),
        'REG_NUMBER': cells['REG_NUMBER'],
        'DATE_END': '' if cells['DATE_END'] == '&nbsp;' else cells['DATE_END'],
    }
    return row, expected


def page(rows, count=None, message=None, span=True):
    out = ['<html><head><meta charset="utf-8"></head><body><form>']
    if message is not None:
        out.append('<span id="ctl00_plate_lerr" class="err">%s</span>' % message)
    if span:
        out.append('<span id="ctl00_plate_lrecn" class="cnt">%s</span>' % (count or ''))
    out.append('<table class="grid">' + ''.join(rows) + '</table></form></body></html>')
    return '\n'.join(out)


def search_page(query, num):
    """The page the stub answers for a search, and the entries on it."""
    name = query.get('TradeNmR', [''])[0]
    reg = query.get('RegNumber', [''])[0]
    if name == 'MSG':
        return page([], message='Ничего не найдено по запросу'), []
    if name == 'ZERO':
        return page([], count='Найдено: 0'), []
    if name == 'NOMARK':
        return page([], count='Найдено: 5'), []
    if name == 'BROKEN':
        return page([], span=False), []
    if name == 'LOOP':
        row, exp = entry(1)
        return page([row], count='Найдено: 30'), [exp]
    if name == 'ВСЕ' or not reg:
        items = [entry(i) for i in range(10 * (num - 1) + 1, min(10 * num, 23) + 1)]
        return page([r for r, _ in items], count='Найдено: 23'), [e for _, e in items]
    items = [entry(i, reg) for i in range(1, 4)] if num == 1 else []
    return page([r for r, _ in items], count='Найдено: 3'), [e for _, e in items]


FORMS = ('<table id="ctl00_plate_drugforms" class="g"><tr><th>Форма</th></tr>'
         '<tr><td class="f"> таблетки &amp; пленка </td><td>500 мг</td>'
         '<td><ul><li>блистер 10 шт.</li><li>пачка &laquo;20&raquo;</li></ul></td></tr>'
         '<tr><td>сироп</td><td class="d">100 мл</td><td><ul><li>флакон</li></ul></td></tr></table>')
PRODUCERS = ('<table id="ctl00_plate_gr_mnf" class="g"><tr><th>№</th></tr>'
             '<tr><td>1</td><td>Производство</td><td>АО &quot;Завод&quot;</td><td>г. Москва, ул. Ленина, 1</td>'
             '<td>Россия</td></tr>'
             '<tr><td>2</td><td>Упаковка</td><td>Pharma GmbH</td><td>Berlin</td><td>Германия</td></tr></table>')


def detail_page(guid):
    parts = ['<html><body>']
    if guid != 'noforms':
        parts.append(FORMS)
    if guid != 'noprod':
        parts.append(PRODUCERS)
    parts.append('</body></html>')
    return ''.join(parts)


DETAIL_EXPECTED = {
    'forms': [[html.unescape(' таблетки &amp; пленка ').strip(), '500 мг', 'блистер 10 шт.'],
              [html.unescape(' таблетки &amp; пленка ').strip(), '500 мг', html.unescape('пачка &laquo;20&raquo;')],
              ['сироп', '100 мл', 'флакон']],
    'producers': [['Производство', html.unescape('АО &quot;Завод&quot;'), 'г. Москва, ул. Ленина, 1', 'Россия'],
                  ['Упаковка', 'Pharma GmbH', 'Berlin', 'Германия']],
}


class Handler(BaseHTTPRequestHandler):
    searches = 0
    last = ''

    def log_message(self, *args):
        pass

    def answer(self, text, status=200):
        body = text.encode('utf-8')
        self.send_response(status)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if url.path == '/count':
            return self.answer(str(Handler.searches))
        if url.path == '/reset':
            Handler.searches = 0
            return self.answer('0')
        if url.path == '/last':
            return self.answer(Handler.last)
        if url.path == '/GRLS.aspx':
            Handler.searches += 1
            Handler.last = self.path
            num = int(query.get('pageNum', ['1'])[0] or 1)
            if Handler.searches > 100:  # a client that never stops is cut off
                return self.answer('too many', 429)
            return self.answer(search_page(query, num)[0])
        if url.path == '/Grls_View_v2.aspx':
            return self.answer(detail_page(query.get('routingGuid', [''])[0]))
        return self.answer('not found', 404)


def dump(folder):
    os.makedirs(folder, exist_ok=True)
    expected = {'pages': {}, 'detail': DETAIL_EXPECTED, 'quote': {}}
    for name, query, num in [('all1', {'TradeNmR': ['ВСЕ']}, 1), ('all3', {'TradeNmR': ['ВСЕ']}, 3),
                             ('msg', {'TradeNmR': ['MSG']}, 1), ('zero', {'TradeNmR': ['ZERO']}, 1),
                             ('nomark', {'TradeNmR': ['NOMARK']}, 1), ('broken', {'TradeNmR': ['BROKEN']}, 1)]:
        text, entries = search_page(query, num)
        with open(os.path.join(folder, name + '.html'), 'w', encoding='utf-8') as f:
            f.write(text)
        expected['pages'][name] = entries
    for name in ['full', 'noforms', 'noprod']:
        with open(os.path.join(folder, 'detail_' + name + '.html'), 'w', encoding='utf-8') as f:
            f.write(detail_page(name))
    for value in ['ЛП-001234', 'a&b=c#d?e', ' пробел и + плюс ', 'N 5/10%', '~тильда:P_NUM']:
        expected['quote'][value] = urllib.parse.quote(value.strip(), safe='')
    with open(os.path.join(folder, 'expected.json'), 'w', encoding='utf-8') as f:
        json.dump(expected, f, ensure_ascii=False, indent=1)


def serve():
    server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    print(server.server_address[1], flush=True)
    server.timeout = 1
    deadline = datetime.datetime.now() + datetime.timedelta(minutes=30)
    while datetime.datetime.now() < deadline:  # stops by itself
        server.handle_request()


if __name__ == '__main__':
    if sys.argv[1:2] == ['dump']:
        dump(sys.argv[2])
    else:
        serve()
