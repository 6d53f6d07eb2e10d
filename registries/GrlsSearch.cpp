/*
 * Builds the register's search and detail addresses and turns its HTML answers into rows by plain
 * text search, without an HTML parser. GrlsSearchTemplate fills in the search fields and leaves
 * the page number open, and GrlsPageURL then sets it for each page. A result page goes through
 * CheckGrlsPage, which tells an entry list from a site message, and then through ParseGrlsPage.
 * The readers carry a position forward from cell to cell, so they depend on the order of the
 * columns. Rows go to the end of the caller's lists, and a missing piece stops the reading.
 */
#include "registries/GrlsSearch.h"

#include "core/Encoding.h"
#include "core/Parsers.h"
#include "settings/AppIniFile.h"

#include <QUrl>

namespace {

// The placeholders stand in the same order as in kPlaceholders, because GrlsSearchTemplate only
// searches forward. pageSize must equal kPageSize of the search thread, which derives its page
// limit from it.
const QString kSearchPath = QStringLiteral(
    "/GRLS.aspx?RegNumber=:P_REGNUMBER&MnnR=:P_MNNR&lf=:P_LF&TradeNmR=:P_TRADENMR&OwnerName=:P_OWNERNAME"
    "&MnfOrg=:P_MNFORG&MnfOrgCountry=:P_MNFORGCOUNTRY&isfs=0&isND=-1&regtype=&pageSize=10&order=TradeName"
    "&orderType=asc&pageNum=:P_NUM");
const QString kDetailPath = QStringLiteral("/Grls_View_v2.aspx?routingGuid=:P_ID&t=");
const char* const kPlaceholders[GrlsFieldCount] = {":P_REGNUMBER", ":P_MNNR", ":P_LF", ":P_TRADENMR",
                                                   ":P_OWNERNAME", ":P_MNFORG", ":P_MNFORGCOUNTRY"};

// A query value: every byte of its UTF-8 form but the unreserved ones is
// percent-encoded, so that "&", "#" or "=" typed into a field stay part of it.
QString GrlsSearchQueryValue(const QString& Text) { return QString::fromLatin1(QUrl::toPercentEncoding(Text.trimmed())); }

// A cell found in Text from From: its content and the position behind "</td>".
struct Cell {
    QString Text;
    qsizetype End = -1;
};
// The next cell opened by exactly "<td>".
bool PlainCell(const QString& Text, qsizetype From, Cell& Out) {
    const qsizetype s = Text.indexOf(QLatin1String("<td>"), From);
    if (s < 0) return false;
    const qsizetype e = Text.indexOf(QLatin1String("</td>"), s + 4);
    if (e < 0) return false;
    // 4 and 5 are the lengths of "<td>" and "</td>". From is passed by value, so a caller may hand
    // in c.End together with c as the target.
    Out = {Text.mid(s + 4, e - s - 4), e + 5};
    return true;
}

// The parts of a cell opened by "<td" with any attributes: 0 found, 1 no
// "<td", 2 no ">", 3 no "</td>".
int AnyCell(const QString& Text, qsizetype From, Cell& Out) {
    // The three failures keep separate numbers so that the detail readers can fold them into their
    // own. Out is written only on success.
    const qsizetype s = Text.indexOf(QLatin1String("<td"), From);
    if (s < 0) return 1;
    const qsizetype g = Text.indexOf(QLatin1Char('>'), s + 3);
    if (g < 0) return 2;
    const qsizetype e = Text.indexOf(QLatin1String("</td>"), g + 1);
    if (e < 0) return 3;
    Out = {Text.mid(g + 1, e - g - 1), e + 5};
    return 0;
}

TDateTime CellDate(const QString& Text) {
    const QString t = Text.trimmed();
    // The cell is compared undecoded, hence the literal "&nbsp;". 0 stands for a missing date,
    // which ParseGrlsPage reads as "no end date".
    if (t.isEmpty() || t == QLatin1String("&nbsp;")) return 0;
    return StrToDateProtected(t, 0);
}

// Decoding comes first so that whitespace written as an entity can be trimmed too.
QString Clean(const QString& Text) { return DecodeXHtml(Text).trimmed(); }

// The text from the first Start to the next "</table>"; MissingStart or
// MissingEnd when one is absent.
int TablePart(const QString& Page, const QString& Start, int MissingStart, int MissingEnd, QString& Out) {
    const qsizetype s = Page.indexOf(Start);
    if (s < 0) return MissingStart;
    const qsizetype e = Page.indexOf(QLatin1String("</table>"), s);
    if (e < 0) return MissingEnd;
    Out = Page.mid(s, e - s);
    return 0;
}

// Reads groups of a form cell, a dose cell and a "<ul>" of packs. Each "<li>" becomes a row of its
// own with form and dose repeated, so a list of three packs gives three rows and an empty list
// gives none. Failures return 1 to 11.
int ParseForms(const QString& Page, QList<TGrlsFormRow>& Forms) {
    QString t;
    if (int r = TablePart(Page, QStringLiteral("ctl00_plate_drugforms"), 1, 2, t)) return r;
    qsizetype p = 0;
    while (t.indexOf(QLatin1String("<td"), p) >= 0) {
        Cell form, dose;
        // Only 2 or 3 can come back here, since the loop condition has just found a "<td".
        if (int r = AnyCell(t, p, form)) return r == 2 ? 4 : 5;
        if (int r = AnyCell(t, form.End, dose)) return 5 + r;  // 6 "<td", 7 ">", 8 "</td>"
        const qsizetype ul = t.indexOf(QLatin1String("<ul>"), dose.End);
        if (ul < 0) return 9;
        const qsizetype ulEnd = t.indexOf(QLatin1String("</ul>"), ul + 4);
        if (ulEnd < 0) return 10;
        const QString items = t.mid(ul + 4, ulEnd - ul - 4);
        for (qsizetype q = items.indexOf(QLatin1String("<li>")); q >= 0; q = items.indexOf(QLatin1String("<li>"), q)) {
            const qsizetype e = items.indexOf(QLatin1String("</li>"), q + 4);
            if (e < 0) return 11;
            Forms.append({Clean(form.Text), Clean(dose.Text), Clean(items.mid(q + 4, e - q - 4))});
            q = e + 5;
        }
        p = ulEnd + 5;
    }
    return 0;
}

// Reads groups of five cells: the first is passed over, the other four fill one row in the order
// of the parts array. Failures return 12 to 23, following on from ParseForms.
int ParseProducers(const QString& Page, QList<TGrlsProducerRow>& Producers) {
    QString t;
    if (int r = TablePart(Page, QStringLiteral("id=\"ctl00_plate_gr_mnf\""), 12, 13, t)) return r;
    qsizetype p = 0;
    while (t.indexOf(QLatin1String("<td"), p) >= 0) {
        Cell skipped;
        if (int r = AnyCell(t, p, skipped)) return r == 2 ? 14 : 15;
        p = skipped.End;
        TGrlsProducerRow row;
        QString* parts[4] = {&row.ProducerType, &row.Name, &row.Address, &row.Country};
        for (int k = 0; k < 4; ++k) {
            Cell c;
            const int r = AnyCell(t, p, c);
            // Running out of cells is the normal end, not a failure. With k = 0 only the
            // passed-over cell was there, so no row is added.
            if (r == 1) {
                // The group ends here: what was read so far is the row.
                if (k > 0) Producers.append(row);
                return 0;
            }
            if (r) {
                if (k > 0) Producers.append(row);
                // Two numbers per cell: even for a missing ">", odd for a missing "</td>". The
                // fourth cell (k = 3) gives 22 or 23.
                return 16 + 2 * k + (r == 3 ? 1 : 0);
            }
            *parts[k] = Clean(c.Text);
            p = c.End;
        }
        Producers.append(row);
    }
    return 0;
}

}  // namespace

QString GrlsDefaultSite() { return QStringLiteral("https://grls.rosminzdrav.ru"); }

QString GrlsNormalizeSite(const QString& Site) {
    QString s = Site.trimmed();
    if (s.isEmpty()) s = GrlsDefaultSite();
    if (!s.contains(QLatin1String("://"))) s = QStringLiteral("https://") + s;
    while (s.endsWith(QLatin1Char('/'))) s.chop(1);
    return s;
}

QString GrlsSite() {
    TAppIniFile* ini = AppIniFile();
    return GrlsNormalizeSite(ini ? ini->ReadString(QStringLiteral("TGRLSFindForm"), QStringLiteral("site"), GrlsDefaultSite())
                                 : QString());
}

QString GrlsHost(const QString& Site) {
    // Without a scheme QUrl would take the host for a path, so the address is normalised first.
    // port() is -1 unless the address names a port, and then the host stands alone.
    const QUrl u(GrlsNormalizeSite(Site));
    return u.port() > 0 ? u.host() + QLatin1Char(':') + QString::number(u.port()) : u.host();
}

bool GrlsFieldsEmpty(const QStringList& Fields) {
    for (const QString& f : Fields)
        if (!f.trimmed().isEmpty()) return false;
    return true;
}

QString GrlsSearchTemplate(const QString& Site, const QStringList& Fields) {
    // Each placeholder once, searched behind the value put in before, so
    // that no value can be taken for a later placeholder.
    QString t = GrlsNormalizeSite(Site) + kSearchPath;
    qsizetype from = 0;
    for (int i = 0; i < GrlsFieldCount; ++i) {
        const QString key = QString::fromLatin1(kPlaceholders[i]);
        // ":P_MNFORG" is also the beginning of ":P_MNFORGCOUNTRY"; the right one is hit because it
        // comes first in the path and is replaced first. Fields.value(i) gives an empty string for
        // a list that is too short.
        const qsizetype at = t.indexOf(key, from);
        if (at < 0) continue;
        const QString value = GrlsSearchQueryValue(Fields.value(i));
        t.replace(at, key.size(), value);
        from = at + value.size();
    }
    return t;
}

QString GrlsPageURL(const QString& Template, int Page) {
    QString t = Template;
    // The page number is the last parameter, so the search runs from the end; 6 is the length of
    // ":P_NUM". A template without it comes back unchanged.
    const qsizetype at = t.lastIndexOf(QLatin1String(":P_NUM"));
    if (at >= 0) t.replace(at, 6, QString::number(Page));
    return t;
}

QString GrlsDetailURL(const QString& Site, const QString& ID) {
    QString path = kDetailPath;
    path.replace(QLatin1String(":P_ID"), GrlsSearchQueryValue(ID));
    return GrlsNormalizeSite(Site) + path;
}

TGrlsPageCheck CheckGrlsPage(const QString& Page, bool FirstPage) {
    TGrlsPageCheck r;
    // Returns the raw text between the tag's ">" and "</span>", or up to the end of the page when
    // the span isn't closed.
    auto spanText = [&Page](qsizetype At) {
        const qsizetype g = Page.indexOf(QLatin1Char('>'), At);
        if (g < 0) return QString();
        const qsizetype e = Page.indexOf(QLatin1String("</span>"), g + 1);
        return e < 0 ? Page.mid(g + 1) : Page.mid(g + 1, e - g - 1);
    };
    // The message span is looked for first, so a site message wins even if a count span is there
    // as well.
    const qsizetype err = Page.indexOf(QLatin1String("<span id=\"ctl00_plate_lerr\""));
    if (err >= 0) {
        r.kind = TGrlsPageCheck::SiteMessage;
        r.Text = spanText(err);
        return r;
    }
    const qsizetype recn = Page.indexOf(QLatin1String("<span id=\"ctl00_plate_lrecn\" "));
    if (recn < 0) return r;  // unrecognised, no text
    r.kind = TGrlsPageCheck::Entries;
    // On later pages the presence of the count span is enough; Text stays empty and Total 0, so
    // the caller must remember the total of page one.
    if (!FirstPage) return r;
    r.Text = spanText(recn);
    if (!r.Text.contains(QStringLiteral("Найдено:"))) {
        r.kind = TGrlsPageCheck::Unrecognised;
        return r;
    }
    bool ok = false;
    // 8 is the length of "Найдено:", so "Найдено: 25" gives 25. A zero or a text that is no number
    // ends as NoCount.
    r.Total = r.Text.mid(8).trimmed().toInt(&ok);
    if (!ok || r.Total <= 0) {
        r.Total = 0;
        r.kind = TGrlsPageCheck::NoCount;
    }
    return r;
}

// Each entry starts at the row marker, with its ID between the encoded quotes, and is read in
// column order. Any missing piece leaves the loop before the entry is counted or added, so Out
// never receives a half-read one.
int ParseGrlsPage(const QString& Page, bool OnlyCurrent, TDateTime Today, QList<TGrlsEntry>& Out) {
    static const QString kMarker = QStringLiteral("<tr class=\"hi_sys poi\" onclick=\"det(&#39;");
    static const QString kQuote = QStringLiteral("&#39;");
    int read = 0;
    qsizetype p = 0;
    for (;;) {
        const qsizetype m = Page.indexOf(kMarker, p);
        if (m < 0) break;
        const qsizetype idStart = m + kMarker.size();
        const qsizetype idEnd = Page.indexOf(kQuote, idStart);
        if (idEnd < 0) break;
        TGrlsEntry e;
        e.ID = Page.mid(idStart, idEnd - idStart);
        p = Page.indexOf(QLatin1String("<td"), idEnd);
        if (p < 0) break;
        Cell c;
        if (!PlainCell(Page, p, c)) break;
        e.Name = DecodeXHtml(c.Text);
        if (!PlainCell(Page, c.End, c)) break;
        e.MNN = DecodeXHtml(c.Text);
        // AnyCell returns 0 on success, the opposite sense of PlainCell, so a non-zero result is
        // the failure here.
        if (AnyCell(Page, c.End, c)) break;
        e.Form = DecodeXHtml(c.Text).trimmed();
        if (e.Form.endsWith(QLatin1Char(';'))) e.Form.chop(1);
        if (!PlainCell(Page, c.End, c)) break;
        e.NameOwner = DecodeXHtml(c.Text);
        if (AnyCell(Page, c.End, c)) break;
        e.NameCountry = DecodeXHtml(c.Text);
        if (!PlainCell(Page, c.End, c)) break;
        e.RegNumber = c.Text;
        TDateTime* dates[3] = {&e.DateRegistry, &e.DateEnd, &e.DateNew};
        bool whole = true;
        for (TDateTime* d : dates) {
            if (AnyCell(Page, c.End, c)) {
                whole = false;
                break;
            }
            *d = CellDate(c.Text);
        }
        if (!whole) break;
        p = c.End;
        // Counted before the filter, because the search thread compares this number with the
        // site's total. Whole days are compared: an entry ending today stays, one that ended
        // yesterday is left out.
        ++read;
        if (OnlyCurrent && e.DateEnd != 0 && DateOf(e.DateEnd) < DateOf(Today)) continue;
        Out.append(e);
    }
    return read;
}

int ParseGrlsDetail(const QString& Page, QList<TGrlsFormRow>& Forms, QList<TGrlsProducerRow>& Producers) {
    // When the forms fail, the producers aren't read at all.
    if (int r = ParseForms(Page, Forms)) return r;
    return ParseProducers(Page, Producers);
}

QString GrlsDetailWarning(int N) { return QStringLiteral("Получен нераспозанный результат(%1)").arg(N); }
