// The state register's pages as the stub of its site (data/grls_stub.py)
// crafts them, with what Python's html.unescape and urllib.parse.quote make
// of them; the search thread against the stub serving them.
#include "core/DateTime.h"
#include "core/HttpClient.h"
#include "core/Wait.h"
#include "registries/GrlsSearch.h"
#include "registries/GrlsSearchThread.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace {
// A Python stub supplies both the input and the reference values for these tests. In its "dump"
// mode it writes pages and an expected.json into a temporary directory, which the fixture shares
// among its tests of page checks, entry lists, detail tables and addresses. In its "serve" mode it
// runs as a local HTTP server, and the search thread is run against it once for each case. The
// parsers are thus checked on stored text first, and the thread is judged by its result fields
// together with the number of requests the server counted.
QString Stub() { return QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/grls_stub.py"); }

// The stub runs once for the whole suite, not once per test, so the directory and the JSON are
// static. The tests only read them and must keep doing so, or they would depend on their order.
class GrlsPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QTemporaryDir deletes its contents when destroyed, so it lives on the heap until the
        // suite is torn down; Page() opens files in it during each test.
        s_dir = new QTemporaryDir;
        TTestProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {Stub(), QStringLiteral("dump"), s_dir->path()});
        // The wait has to come first: the exit code and expected.json mean something only after
        // the stub has ended.
        ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QFile f(s_dir->filePath(QStringLiteral("expected.json")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        s_expected = new QJsonObject(QJsonDocument::fromJson(f.readAll()).object());
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also holds when the set-up stopped at an
        // assertion before s_expected was assigned.
        delete s_dir;
        delete s_expected;
    }
    // The check on opening is an EXPECT because the fatal ASSERT form cannot be used in a function
    // that returns a value. A page that cannot be opened is reported and comes back as an empty
    // text.
    static QString Page(const QString& Name) {
        QFile f(s_dir->filePath(Name + QStringLiteral(".html")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Name.toStdString();
        return QString::fromUtf8(f.readAll());
    }
    static QTemporaryDir* s_dir;
    static QJsonObject* s_expected;
};
QTemporaryDir* GrlsPages::s_dir = nullptr;
QJsonObject* GrlsPages::s_expected = nullptr;
}  // namespace

TEST_F(GrlsPages, EntriesReadAsPythonReadsThem) {
    for (const char* name : {"all1", "all3"}) {
        SCOPED_TRACE(name);
        const QJsonArray want = s_expected->value(QStringLiteral("pages")).toObject().value(QString::fromLatin1(name)).toArray();
        QList<TGrlsEntry> got;
        // The false keeps certificates that have already ended, so the number returned and the
        // list must both match everything the stub put on the page.
        EXPECT_EQ(ParseGrlsPage(Page(QString::fromLatin1(name)), false, Date(), got), want.size());
        // Fatal on purpose, since the loop below indexes both lists with the same counter.
        ASSERT_EQ(got.size(), want.size());
        for (int i = 0; i < got.size(); ++i) {
            const QJsonObject w = want[i].toObject();
            const TGrlsEntry& e = got[i];
            EXPECT_EQ(e.ID, w[QStringLiteral("ID")].toString());
            EXPECT_EQ(e.Name, w[QStringLiteral("NAME")].toString());
            EXPECT_EQ(e.MNN, w[QStringLiteral("MNN")].toString());
            EXPECT_EQ(e.Form, w[QStringLiteral("FORM")].toString());  // trimmed, one ";" dropped
            EXPECT_EQ(e.NameOwner, w[QStringLiteral("NAME_OWNER")].toString());
            EXPECT_EQ(e.NameCountry, w[QStringLiteral("NAME_COUNTRY")].toString());
            EXPECT_EQ(e.RegNumber, w[QStringLiteral("REG_NUMBER")].toString());
            const QString end = w[QStringLiteral("DATE_END")].toString();
            // A DateEnd of 0 means no end date. It is turned into an empty text here because the
            // JSON carries an empty string in that case, not a date.
            EXPECT_EQ(e.DateEnd == 0 ? QString() : FormatDateTime(QStringLiteral("dd.mm.yyyy"), e.DateEnd), end);
            EXPECT_NE(e.DateRegistry, 0);
            EXPECT_EQ(e.DateNew, 0);  // "&nbsp;"
        }
    }
    // Only the certificates in force: entry 2 ended yesterday and goes; 3 ends today, 4 has no end.
    QList<TGrlsEntry> current;
    // The return value counts the entries found on the page, 10, before the date filter is
    // applied, while the list receives only the 9 still in force. Code that goes by the count is
    // therefore not misled by entries filtered out.
    EXPECT_EQ(ParseGrlsPage(Page(QStringLiteral("all1")), true, Date(), current), 10);
    EXPECT_EQ(current.size(), 9);
    for (const TGrlsEntry& e : current) EXPECT_NE(e.ID, QStringLiteral("guid-02"));
}

TEST_F(GrlsPages, SpansOfThePage) {
    struct Case {
        const char* Name;
        TGrlsPageCheck::Kind Kind;
        int Total;
        const char* Text;
    };
    // The kind depends on more than the presence of a count line: "Найдено: 0" gives NoCount but
    // still hands over its text, and a message of the site is passed on with a total of 0.
    const Case cases[] = {
        {"all1", TGrlsPageCheck::Entries, 23, "Найдено: 23"},
        {"msg", TGrlsPageCheck::SiteMessage, 0, "Ничего не найдено по запросу"},
        {"zero", TGrlsPageCheck::NoCount, 0, "Найдено: 0"},
        {"nomark", TGrlsPageCheck::Entries, 5, "Найдено: 5"},
        {"broken", TGrlsPageCheck::Unrecognised, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The true says that this is the first page, the one whose count line is read.
        const TGrlsPageCheck r = CheckGrlsPage(Page(QString::fromLatin1(c.Name)), true);
        EXPECT_EQ(r.kind, c.Kind);
        EXPECT_EQ(r.Total, c.Total);
        EXPECT_EQ(r.Text, QString::fromUtf8(c.Text));
    }
    // A count line without "Найдено:" is not understood; later pages are not counted again.
    EXPECT_EQ(CheckGrlsPage(QStringLiteral("<span id=\"ctl00_plate_lrecn\" >Всего 5</span>"), true).kind,
              TGrlsPageCheck::Unrecognised);
    // The same span holding just "x" passes as Entries when the flag is false, because the count
    // is not looked at there.
    EXPECT_EQ(CheckGrlsPage(QStringLiteral("<span id=\"ctl00_plate_lrecn\" >x</span>"), false).kind,
              TGrlsPageCheck::Entries);
    QList<TGrlsEntry> none;
    // CheckGrlsPage accepted this page with a total of 5, yet no entry can be read from it. A good
    // check alone does not prove a readable page, so the number of entries parsed has to be looked
    // at too.
    EXPECT_EQ(ParseGrlsPage(Page(QStringLiteral("nomark")), false, Date(), none), 0);
}

TEST_F(GrlsPages, DetailTablesAndTheNumberedMisses) {
    const QJsonObject want = s_expected->value(QStringLiteral("detail")).toObject();
    QList<TGrlsFormRow> forms;
    QList<TGrlsProducerRow> producers;
    // 0 means that both tables were read to their end; any other number names the place where the
    // reading stopped.
    EXPECT_EQ(ParseGrlsDetail(Page(QStringLiteral("detail_full")), forms, producers), 0);
    const QJsonArray wf = want[QStringLiteral("forms")].toArray(), wp = want[QStringLiteral("producers")].toArray();
    ASSERT_EQ(forms.size(), wf.size());
    for (int i = 0; i < forms.size(); ++i) {
        // The expected rows are plain arrays, so the position decides: form, dose, package here,
        // and type, name, address, country for the producers below.
        const QJsonArray r = wf[i].toArray();
        EXPECT_EQ(forms[i].LekForm, r[0].toString());
        EXPECT_EQ(forms[i].Doze, r[1].toString());
        EXPECT_EQ(forms[i].Upak, r[2].toString());
    }
    ASSERT_EQ(producers.size(), wp.size());
    for (int i = 0; i < producers.size(); ++i) {
        const QJsonArray r = wp[i].toArray();
        EXPECT_EQ(producers[i].ProducerType, r[0].toString());
        EXPECT_EQ(producers[i].Name, r[1].toString());
        EXPECT_EQ(producers[i].Address, r[2].toString());
        EXPECT_EQ(producers[i].Country, r[3].toString());
    }
    // Emptied so that the size checked below counts only what the next pages give, not the rows of
    // the full page.
    forms.clear();
    producers.clear();
    EXPECT_EQ(ParseGrlsDetail(Page(QStringLiteral("detail_noforms")), forms, producers), 1);
    EXPECT_EQ(ParseGrlsDetail(Page(QStringLiteral("detail_noprod")), forms, producers), 12);
    EXPECT_EQ(forms.size(), 3);  // read before the producers were missed

    // Each piece cut away gives its own number.
    const QString F = QStringLiteral("<table id=\"ctl00_plate_drugforms\">");
    const QString P = QStringLiteral("<table id=\"ctl00_plate_gr_mnf\">");
    // The smallest forms table that reads without a miss: two cells and a list with one item. Put
    // in front of the producers table, it carries the reading past the forms, so the later cases
    // can only fail among the producers.
    const QString okForms = F + QStringLiteral("<td>ф</td><td>д</td><ul><li>у</li></ul></table>");
    struct Case {
        QString Page;
        int N;
    };
    // The numbers rise with the place reached. In the forms table "<td</table>" has a cell whose
    // tag is not closed and gives 4, "<td>ф</table>" has a cell without its end and gives 5, and
    // "<td>ф</td></table>" lacks the second cell and gives 6. The producers table follows the same
    // pattern from 13 on. Callers show these numbers to the user, so renumbering changes the
    // visible warning.
    const Case cases[] = {
        {F + QStringLiteral("<td>ф</td>"), 2},
        {F + QStringLiteral("<td</table>"), 4},
        {F + QStringLiteral("<td>ф</table>"), 5},
        {F + QStringLiteral("<td>ф</td></table>"), 6},
        {F + QStringLiteral("<td>ф</td><td</table>"), 7},
        {F + QStringLiteral("<td>ф</td><td>д</table>"), 8},
        {F + QStringLiteral("<td>ф</td><td>д</td></table>"), 9},
        {F + QStringLiteral("<td>ф</td><td>д</td><ul><li>у</li></table>"), 10},
        {F + QStringLiteral("<td>ф</td><td>д</td><ul><li>у</ul></table>"), 11},
        {okForms + P, 13},
        {okForms + P + QStringLiteral("<td</table>"), 14},
        {okForms + P + QStringLiteral("<td>1</table>"), 15},
        {okForms + P + QStringLiteral("<td>1</td><td</table>"), 16},
        {okForms + P + QStringLiteral("<td>1</td><td>т</table>"), 17},
        {okForms + P + QStringLiteral("<td>1</td><td>т</td><td</table>"), 18},
        {okForms + P + QStringLiteral("<td>1</td><td>т</td><td>н</table>"), 19},
        {okForms + P + QStringLiteral("<td>1</td><td>т</td><td>н</td><td</table>"), 20},
        {okForms + P + QStringLiteral("<td>1</td><td>т</td><td>н</td><td>а</table>"), 21},
        {okForms + P + QStringLiteral("<td>1</td><td>т</td><td>н</td><td>а</td><td</table>"), 22},
        {okForms + P + QStringLiteral("<td>1</td><td>т</td><td>н</td><td>а</td><td>с</table>"), 23},
        // A group that ends after its first cell ends the reading quietly.
        {okForms + P + QStringLiteral("<td>1</td></table>"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.N);
        // Rows read before a miss stay in the lists, so they are emptied for each case.
        forms.clear();
        producers.clear();
        EXPECT_EQ(ParseGrlsDetail(c.Page, forms, producers), c.N);
    }
    EXPECT_EQ(GrlsDetailWarning(7), QStringLiteral("Получен нераспозанный результат(7)"));
}

TEST_F(GrlsPages, AddressesAndTheirQuery) {
    // Maps each sample text to what Python's quote makes of it, so the escaping is compared with
    // an independent implementation.
    const QJsonObject quoted = s_expected->value(QStringLiteral("quote")).toObject();
    for (auto it = quoted.begin(); it != quoted.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        // Creates the full number of empty fields, as the position alone ties a value to its key:
        // index 3 goes to TradeNmR and index 0 to RegNumber.
        QStringList fields(GrlsFieldCount);
        fields[3] = it.key();  // the trade name
        const QString url = GrlsPageURL(GrlsSearchTemplate(QStringLiteral("http://127.0.0.1:9"), fields), 2);
        // The value is matched together with the keys on both sides, so an unescaped "&" or a
        // value cut short would break the match.
        EXPECT_TRUE(url.contains(QStringLiteral("&TradeNmR=") + it.value().toString() + QStringLiteral("&OwnerName=&")))
            << url.toStdString();
        // Whatever a field holds, the address keeps its keys and the page number.
        const QUrl u(url);
        EXPECT_TRUE(url.endsWith(QStringLiteral("&pageNum=2")));
        EXPECT_EQ(u.path(), QStringLiteral("/GRLS.aspx"));
    }
    QStringList fields(GrlsFieldCount);
    EXPECT_TRUE(GrlsFieldsEmpty(fields));
    fields[6] = QStringLiteral("  ");
    EXPECT_TRUE(GrlsFieldsEmpty(fields));
    fields[0] = QStringLiteral("ЛП-1");
    EXPECT_FALSE(GrlsFieldsEmpty(fields));
    EXPECT_EQ(GrlsSearchTemplate(QStringLiteral("grls.example"), fields),
              QStringLiteral("https://grls.example/GRLS.aspx?RegNumber=%D0%9B%D0%9F-1&MnnR=&lf=&TradeNmR=&OwnerName=&"
                             "MnfOrg=&MnfOrgCountry=&isfs=0&isND=-1&regtype=&pageSize=10&order=TradeName&orderType=asc"
                             "&pageNum=:P_NUM"));
    // A given scheme and port are kept, and the slash at the end of the site is not doubled.
    EXPECT_EQ(GrlsDetailURL(QStringLiteral("http://h:81/"), QStringLiteral("ab-1")),
              QStringLiteral("http://h:81/Grls_View_v2.aspx?routingGuid=ab-1&t="));
    EXPECT_EQ(GrlsHost(QStringLiteral("http://127.0.0.1:8080")), QStringLiteral("127.0.0.1:8080"));
    // An empty setting falls back to the register's own host.
    EXPECT_EQ(GrlsHost(QString()), QStringLiteral("grls.rosminzdrav.ru"));
}

// The thread against the stub: paging, the stop, and the bound on pages.
TEST(GrlsSearchThread, PagesOfTheStubAndTheirBound) {
    TTestProcess stub;  // ended when the test leaves, by any path
    ASSERT_TRUE(stub.Start(QStringLiteral("/usr/bin/python3"), {Stub(), QStringLiteral("serve")}));
    // The stub announces its port in its output, so the test has to read that line before it can
    // build an address.
    const int port = ReadPortLine(stub);
    ASSERT_GT(port, 0) << stub.readAllStandardError().constData();
    const QString site = QStringLiteral("http://127.0.0.1:") + QString::number(port);
    // Reads the stub's counter and then resets it, so each call returns the page requests made
    // since the call before. The two service requests are not part of that number.
    auto requests = [&site] {
        TznHTTPSend http;
        http.ShowWaitForm = false;
        QByteArray body;
        QString error;
        GrlsFetch(http, site + QStringLiteral("/count"), false, body, error);
        const int n = body.toInt();
        GrlsFetch(http, site + QStringLiteral("/reset"), false, body, error);
        return n;
    };
    struct Case {
        const char* TradeName;
        bool OnlyCurrent;
        int Entries, Pages;
        bool Unrecognised;
        const char* Info;
        const char* Warning;
    };
    // The stub announces 23 entries, which at 10 a page makes 3 pages (10, 10 and 3). A message of
    // the site goes to InfoText and is not marked as unrecognised, whereas a count of 0 sets the
    // mark and a warning as well.
    const Case cases[] = {
        {"ВСЕ", false, 23, 3, false, "", ""},
        {"ВСЕ", true, 22, 3, false, "", ""},  // one ended yesterday; all 23 still read
        {"MSG", false, 0, 1, false, "Ничего не найдено по запросу", ""},
        {"ZERO", false, 0, 1, true, "", "Не найдено количество строк в строке: Найдено: 0"},
        {"NOMARK", false, 0, 1, true, "", ""},
        {"BROKEN", false, 0, 1, true, "", ""},
        {"LOOP", false, 4, 4, true, "", ""},  // 30 announced, one a page: ceil(30/10) + 1 pages
    };
    // Sets the counter to zero so that the first case starts clean.
    requests();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.TradeName);
        QStringList fields(GrlsFieldCount);
        fields[3] = QString::fromUtf8(c.TradeName);
        // Declared before the thread and so destroyed after it, which keeps the handle valid for
        // as long as the thread object exists.
        TMyWait wait(QStringLiteral("Поиск"), nullptr, nullptr, true);
        TGrlsSearchThread t(GrlsSearchTemplate(site, fields), c.OnlyCurrent, wait.Handle());
        t.start();
        // The result fields are plain members written by the running thread, so they may be read
        // only after the wait has succeeded.
        ASSERT_TRUE(t.wait(kTestEventWaitMs));
        EXPECT_EQ(t.Entries.size(), c.Entries);
        EXPECT_EQ(t.PagesRequested, c.Pages);
        // The thread's own count is compared with the server's, so a page requested but not
        // recorded, or recorded but not requested, shows up.
        EXPECT_EQ(requests(), c.Pages);
        EXPECT_EQ(t.Unrecognised, c.Unrecognised);
        EXPECT_EQ(t.InfoText, QString::fromUtf8(c.Info));
        EXPECT_EQ(t.WarningText, QString::fromUtf8(c.Warning));
        EXPECT_TRUE(t.ErrorText.isEmpty());
        EXPECT_FALSE(t.LastPage.isEmpty());
    }
    // A stop asked before the first page has been read ends after that page.
    {
        QStringList fields(GrlsFieldCount);
        fields[3] = QStringLiteral("ВСЕ");
        TMyWait wait(QStringLiteral("Поиск"), nullptr, nullptr, true);
        // Set before the thread starts, so the outcome does not depend on timing: one page is
        // requested and none of its entries are kept.
        wait.SetStopped(true);
        TGrlsSearchThread t(GrlsSearchTemplate(site, fields), false, wait.Handle());
        t.start();
        ASSERT_TRUE(t.wait(kTestEventWaitMs));
        EXPECT_TRUE(t.StoppedByUser);
        EXPECT_EQ(t.PagesRequested, 1);
        EXPECT_TRUE(t.Entries.isEmpty());
        requests();
    }
    // No site: the error, nothing read.
    {
        QStringList fields(GrlsFieldCount);
        fields[0] = QStringLiteral("ЛП-1");
        // The null handle runs the search without a wait object. The failed connection must still
        // end the thread and come back as ErrorText.
        TGrlsSearchThread t(GrlsSearchTemplate(QStringLiteral("http://127.0.0.1:1"), fields), false, nullptr);
        t.start();
        ASSERT_TRUE(t.wait(60000));
        EXPECT_EQ(t.ErrorText, QStringLiteral("Не могу получить данные с сайта!\r\nВозможно, нет доступа к интернету"));
        EXPECT_TRUE(t.Entries.isEmpty());
    }
}
