// The rejected-series import on the demo shop: splitting, the date inside a
// series, required fields, repeated imports, the deletion pass and its
// confirmation; the regulator's service through a local stand-in serving a
// workbook written by xlwt (the query as sent, the rows, the failures).
#include "core/ClientDataSet.h"
#include "core/FileUtils.h"
#include "core/Wait.h"
#include "registries/BadSeriesImport.h"
#include "registries/BadSeriesSources.h"
#include "registries/dbtests/RegistriesDbFixture.h"
#include "core/tests/TestEvents.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

namespace {

// Runs the import against the demo shop's database and checks what it leaves there. Rows reach the
// work table in one of two ways: Fill writes them by hand, or the regulator's loader reads them
// from a workbook that a local stub serves. ImportBadSeries then moves the table into bad_series
// and bad_s_letters, and the tests read the result back through Series and Count, by letter name.
// The tables are shared, so counts over the whole of bad_series are compared with a count taken
// beforehand, while checks by letter depend on each test using its own letter names.
class BadSeriesImportDbTest : public RegistriesDbTest {
protected:
    struct Row {
        const char *Name, *Seria, *Mess;
        const char* Producer = "";
    };
    // Sets up the fields first, because FieldByName needs them. Every row gets the same letter
    // date, so rows with equal MESS describe one and the same letter.
    static void Fill(TClientDataSet& T, std::initializer_list<Row> Rows)
    {
        InitBadSeriesWorkTable(&T);
        for (const Row& r : Rows) {
            T.Append();
            T.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromUtf8(r.Name));
            T.FieldByName(QStringLiteral("SERIA"))->SetAsString(QString::fromUtf8(r.Seria));
            T.FieldByName(QStringLiteral("MESS"))->SetAsString(QString::fromUtf8(r.Mess));
            T.FieldByName(QStringLiteral("PRODUCERNAME"))->SetAsString(QString::fromUtf8(r.Producer));
            T.FieldByName(QStringLiteral("DATELETTER"))->SetAsDateTime(EncodeDate(2024, 2, 1));
            T.Post();
        }
    }
    // Gives the letter's series as one line, sorted by text and not by order of import. A decoded
    // date follows its series after "@"; a null date adds nothing, so "5678@2021-03-12 AB12" means
    // that only the first series has one.
    static QString Series(const QString& Mess)
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select s.seria, s.dateseria from bad_series s join bad_s_letters l on l.id = s.id_bad_s_letters "
                                "where l.name = :n order by s.seria"));
        q.SetParam(0, Variant(Mess));
        q.ExecQuery();
        QStringList out;
        for (; !q.Eof(); q.Next())
            out << q.FieldValue(0).ToString() +
                       (q.FieldIsNull(1) ? QString() : QStringLiteral("@") + DateTimeToQDate(q.FieldValue(1).ToDateTime()).toString(Qt::ISODate));
        tr.Commit();
        return out.join(QLatin1Char(' '));
    }
    static int Count(const QString& sql) { return int(Id(sql)); }
};

}  // namespace

TEST_F(BadSeriesImportDbTest, SplitsSeriesDecodesDatesAndMarksBadRows)
{
    TClientDataSet t;
    Fill(t, {{"Аспирин", "111; 222,333", "IMP-1"},
             {"Аспирин", "5678 от 12.03.2021\tAB12(01.02.2003)\nAB12 (x", "IMP-1"},
             {"", "1", "IMP-1"},
             {"Аспирин", "", "IMP-1"},
             {"Аспирин", "1", ""},
             {"Аспирин", "   ", "IMP-1"}});
    // The counters start away from zero to show that the import adds to what the caller passes in
    // and does not reset it.
    int added = 10, deleted = 0, errors = 1;
    ImportBadSeries(DB(), &t, false, true, added, deleted, errors);
    // The first row gives 3 series, split at ";" and ",". The second gives 3 more, split at the
    // tab and the line break but not at spaces. The four rows after them add nothing.
    EXPECT_EQ(added, 10 + 6);
    // Only the rows with an empty name, series or letter number count as errors. The row whose
    // series is just spaces is neither imported nor marked, which is why four rows without a
    // result give three errors.
    EXPECT_EQ(errors, 1 + 3);
    // Both spellings of a date, "от 12.03.2021" and "(01.02.2003)", are cut from the series and
    // stored apart. "AB12 (x" holds no date and stays whole.
    EXPECT_EQ(Series(QStringLiteral("IMP-1")).toStdString(), "111 222 333 5678@2021-03-12 AB12@2003-02-01 AB12 (x");
    // Several rows naming the same letter must share one letter record.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from bad_s_letters where name = 'IMP-1'")), 1);
    const QStringList messages = {QStringLiteral("Не указано наименование товара"), QStringLiteral("Не указана серия"),
                                  QStringLiteral("Не указан номер письма")};
    t.First();
    QStringList marked;
    for (; !t.Eof(); t.Next())
        if (t.FieldByName(QStringLiteral("NOTOK"))->AsInteger() == 1)
            marked << t.FieldByName(QStringLiteral("EXCEPTMESSAGE"))->AsString();
    EXPECT_EQ(marked, messages);

    // Without the date decoding the texts are stored as written.
    TClientDataSet plain;
    Fill(plain, {{"Аспирин", "5678 от 12.03.2021", "IMP-2"}});
    int a = 0, d = 0, e = 0;
    ImportBadSeries(DB(), &plain, false, false, a, d, e);
    EXPECT_EQ(Series(QStringLiteral("IMP-2")), QStringLiteral("5678 от 12.03.2021"));
}

TEST_F(BadSeriesImportDbTest, SecondImportAddsNothingAndDeletionIsConfirmed)
{
    TClientDataSet t;
    // The double space, the quotes and the trailing space of the producer are deliberate: the
    // repeated import below has to recognise these rows as already stored although their texts are
    // untidy.
    Fill(t, {{"Но-шпа  «форте»", "A1, A2", "IMP-3", "Хиноин "}});
    int a = 0, d = 0, e = 0;
    ImportBadSeries(DB(), &t, false, false, a, d, e);
    EXPECT_EQ(a, 2);
    const int before = Count(QStringLiteral("select count(*) from bad_series"));
    // With no other series in the table, before - 2 would be zero and the deletion checks below
    // would prove nothing.
    ASSERT_GT(before, 2);  // the demo's own series and the earlier tests'

    a = d = e = 0;
    // -1 tells "never asked" from "asked about zero series".
    int asked = -1;
    // The third argument turns on the deletion pass, which removes series that the work table does
    // not hold. The callback receives their number before anything is deleted, and its false must
    // leave the table as it was.
    ImportBadSeries(DB(), &t, true, false, a, d, e, nullptr, [&](int n) {
        asked = n;
        return false;
    });
    EXPECT_EQ(a, 0);
    EXPECT_EQ(asked, before - 2);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from bad_series")), before);

    ImportBadSeries(DB(), &t, true, false, a, d, e, nullptr, [](int) { return true; });
    EXPECT_EQ(a, 0);
    EXPECT_EQ(d, before - 2);
    // Only A1 and A2, the two series of the work table, survive the confirmed deletion.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from bad_series")), 2);

    // A stopped import deletes nothing.
    Exec(QStringLiteral("insert into bad_series (id_bad_s_letters, name, seria) select id, 'Ручная', 'R1' from bad_s_letters "
                        "where name = 'IMP-3'"));
    // The series R1 inserted above is not in the work table, so a deletion pass would take it. The
    // count of 3 at the end shows that the stop came first.
    TMyWait wait(QStringLiteral("x"), nullptr, nullptr, true);
    wait.SetStopped(true);
    a = d = e = 0;
    ImportBadSeries(DB(), &t, true, false, a, d, e, &wait);
    EXPECT_EQ(d, 0);
    EXPECT_FALSE(CheckStopMessage());  // no stop is left for the next list or wait
    EXPECT_EQ(Count(QStringLiteral("select count(*) from bad_series")), 3);

    // A data set whose fields were never set up is refused with an exception; it is not treated as
    // an empty list.
    TClientDataSet closed;
    EXPECT_THROW(ImportBadSeries(DB(), &closed, false, false, a, d, e), Exception);
}

namespace {

// The stand-in service: started per test, its requests recorded in a file.
class RzndStub {
public:
    // The process id in the log's name keeps test programs running side by side apart, and an old
    // log is removed so that its requests are not counted. If the stub does not start, the port
    // stays 0, which the tests assert against before using it.
    RzndStub()
    {
        m_log = QDir::temp().filePath(QStringLiteral("rznd_requests_%1.txt").arg(QCoreApplication::applicationPid()));
        QFile::remove(m_log);
        if (m_p.Start(QStringLiteral("/usr/bin/python3"),
                      {QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/rznd_stub.py"), m_log, QStringLiteral("600")}))
            m_port = ReadPortLine(m_p);
    }
    ~RzndStub()
    {
        // The stub is ended before its log is removed, so that it cannot write the file again
        // afterwards.
        m_p.EndGroup();
        QFile::remove(m_log);
    }
    int Port() const { return m_port; }
    // The prefix goes before the path, as in "/fail/services/lssearch", and selects the stub's way
    // of failing. An empty prefix gives the normal answer.
    QString Base(const char* Prefix = "") const
    {
        return QStringLiteral("http://127.0.0.1:%1%2/services/lssearch").arg(m_port).arg(QString::fromLatin1(Prefix));
    }
    // Reads the log anew at each call, one request per line in order of arrival. A missing log
    // gives an empty list, so the size is asserted before the first at(0).
    QStringList Requests() const
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    TTestProcess m_p;
    QString m_log;
    int m_port = 0;
};

// The setting stays in the ini file after the test, and each test starts its own stub, so every
// test has to set the address before loading.
void UseService(const QString& URL)
{
    AppIniFile()->WriteString(QStringLiteral("LoadBadSeriesFromRZND"), QStringLiteral("ServiceURL"), URL);
}

// Encodes a value as the loader is expected to: "&" becomes %26 and "=" becomes %3D, so "Но-шпа &
// Co=1" stays one parameter value.
QString Q(const QString& V) { return QString::fromLatin1(QUrl::toPercentEncoding(V)); }

}  // namespace

TEST_F(BadSeriesImportDbTest, RegulatorAnswerFillsTheWorkTable)
{
    RzndStub stub;
    ASSERT_GT(stub.Port(), 0);
    UseService(stub.Base());
    TClientDataSet t;
    TRzndSearch s;
    s.Letter = QStringLiteral("01И-123/20");
    s.Name = QStringLiteral("Но-шпа & Co=1");
    LoadBadSeriesFileFromRZND(&t, false, s);
    ASSERT_EQ(stub.Requests().size(), 1);
    // Each parameter brings its own "&", the first one too, hence the "?&" at the start.
    EXPECT_EQ(stub.Requests().at(0), QStringLiteral("/services/lssearch?&let_num=") + Q(s.Letter) + QStringLiteral("&tn=") +
                                         Q(s.Name) + QStringLiteral("&xls=1"));
    ASSERT_EQ(t.RecordCount(), 4);
    QStringList rows;
    for (t.First(); !t.Eof(); t.Next())
        rows << t.FieldByName(QStringLiteral("SERIA"))->AsString() + QStringLiteral("|") +
                    t.FieldByName(QStringLiteral("SERIA_ORIGINAL"))->AsString() + QStringLiteral("|") +
                    t.FieldByName(QStringLiteral("DUBLICATE"))->AsString() + QStringLiteral("|") +
                    t.FieldByName(QStringLiteral("MESS"))->AsString() + QStringLiteral("|") +
                    DateTimeToQDate(t.FieldByName(QStringLiteral("DATELETTER"))->AsDateTime()).toString(Qt::ISODate) +
                    QStringLiteral("|") + t.FieldByName(QStringLiteral("PARAMNAME"))->AsString();
    // A cell with two series becomes two rows: both keep the whole cell in SERIA_ORIGINAL and
    // carry 1 in DUBLICATE. In the last row the prefix and the date are stripped from SERIA,
    // leaving 123.
    EXPECT_EQ(rows, QStringList({QStringLiteral("NS5521|NS5521||01И-123/20|2020-01-10|Брак / Изъятие из обращения"),
                                 QStringLiteral("12345|12345, 67890|1|01И-123/20|2020-01-10|Брак"),
                                 QStringLiteral("67890|12345, 67890|1|01И-123/20|2020-01-10|Брак"),
                                 QStringLiteral("123|ан. 123 от 01.02.2020||01И-77/21|2021-03-05|Фальсификат / Изъятие")}));

    // Producer and country filter the answer; they are not sent.
    s = TRzndSearch();
    s.Producer = QStringLiteral("хиноин");
    s.Country = QStringLiteral("венг");
    LoadBadSeriesFileFromRZND(&t, false, s);
    // One row and not five: a load replaces the previous contents of the table.
    EXPECT_EQ(t.RecordCount(), 1);
    // A producer or country counts as a criterion, so the closing date that an empty search gets
    // is not added here.
    EXPECT_EQ(stub.Requests().at(1), QStringLiteral("/services/lssearch?&xls=1"));

    // No criterion at all: letters up to today.
    LoadBadSeriesFileFromRZND(&t, false, TRzndSearch());
    EXPECT_EQ(stub.Requests().at(2), QStringLiteral("/services/lssearch?&let_to=") +
                                         QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("&xls=1"));
    EXPECT_EQ(t.RecordCount(), 4);
}

TEST_F(BadSeriesImportDbTest, RegulatorFailuresLeaveTheTableAlone)
{
    RzndStub stub;
    ASSERT_GT(stub.Port(), 0);
    // Lists the workbooks in the temporary folder. The list taken before the first load is
    // compared at the end, so files left by other programs do no harm.
    auto downloads = [] { return QDir(GetLocalTempDir()).entryList({QStringLiteral("tmp*.xls")}, QDir::Files); };
    const QStringList before = downloads();
    TClientDataSet t;
    UseService(stub.Base());
    LoadBadSeriesFileFromRZND(&t, false, TRzndSearch());
    // The table must hold rows before the failures start, otherwise "left alone" could not be told
    // from "emptied".
    ASSERT_EQ(t.RecordCount(), 4);
    const struct {
        const char* Prefix;
        const char* Message;  // empty: any
    } cases[] = {{"/fail", ""},
                 {"/broken", ""},
                 {"/noname", "Не найдено поле с наименованием товара в справочнике забракованных серий"}};
    for (const auto& c : cases) {
        UseService(stub.Base(c.Prefix));
        try {
            LoadBadSeriesFileFromRZND(&t, false, TRzndSearch());
            ADD_FAILURE() << c.Prefix;
        } catch (const Exception& e) {
            EXPECT_FALSE(e.Message().isEmpty());
            // Only the workbook without a name column has a fixed text; for the other failures it
            // is enough that the message is not empty.
            if (*c.Message) EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
        }
        EXPECT_EQ(t.RecordCount(), 4) << c.Prefix;
    }
    // No stub listens on this port, so here the connection itself fails, not the answer.
    UseService(QStringLiteral("http://127.0.0.1:1/services/lssearch"));
    EXPECT_THROW(LoadBadSeriesFileFromRZND(&t, false, TRzndSearch()), Exception);
    // The downloaded files are gone.
    EXPECT_EQ(downloads(), before);
}

TEST_F(BadSeriesImportDbTest, DaysWrapperFetchesAndImports)
{
    RzndStub stub;
    ASSERT_GT(stub.Port(), 0);
    UseService(stub.Base());
    hints.clear();
    // The sign of the day count does not matter: -30 here and 30 below both ask for letters from
    // thirty days back.
    LoadBadSeriesFromRZNDDays(-30);
    ASSERT_EQ(stub.Requests().size(), 1);
    EXPECT_EQ(stub.Requests().at(0), QStringLiteral("/services/lssearch?&let_from=") +
                                         QDate::currentDate().addDays(-30).toString(QStringLiteral("dd.MM.yyyy")) +
                                         QStringLiteral("&xls=1"));
    ASSERT_FALSE(hints.isEmpty());
    EXPECT_EQ(hints.last(), QStringLiteral("Загрузка забракованных серий завершена\rДобавлено: 4, удалено: 0, ошибок: 0"));
    // Three of the four added series belong to this letter; the fourth, 123, came with 01И-77/21.
    EXPECT_EQ(Series(QStringLiteral("01И-123/20")), QStringLiteral("12345 67890 NS5521"));
    LoadBadSeriesFromRZNDDays(30);
    EXPECT_EQ(stub.Requests().at(1), stub.Requests().at(0));
    EXPECT_EQ(hints.last(), QStringLiteral("Загрузка забракованных серий завершена\rДобавлено: 0, удалено: 0, ошибок: 0"));

    // The wrapper lets no exception out. The failure arrives as a hint, and that hint must not
    // read like the line of a finished load.
    UseService(stub.Base("/fail"));
    LoadBadSeriesFromRZNDDays(1);
    EXPECT_FALSE(hints.last().startsWith(QStringLiteral("Загрузка")));
}
