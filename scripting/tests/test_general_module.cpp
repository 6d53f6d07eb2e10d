// The general module's dates, time zones and shell functions, checked
// against Free Pascal's DateUtils, the system's date command, Python's
// e-mail date parser and ps.
#include "CoreModuleTestUtil.h"
#include "scripting/ScriptShellHooks.h"
#include "core/tests/TestEvents.h"
#include <QDateTime>
#include <QSet>
#include <QStandardPaths>
#include <ctime>

namespace {

// Sets TZ for the test's life (the process and the programs it starts).
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneGuard()
    {
        if (m_had) qputenv("TZ", m_old);
        else qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

QString runProgram(const QString& program, const QStringList& args)
{
    TTestProcess p;
    p.start(program, args);
    if (!p.waitForFinished(kTestEventWaitMs) || p.exitCode() != 0) return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

}  // namespace

// Free Pascal's DateUtils is the reference for the span functions (the
// 365.25- and 30.4375-day rules in whole milliseconds) and the ISO weekday.
TEST(GeneralModule, DatesAgreeWithFreePascal)
{
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty()) GTEST_SKIP() << "fpc is not installed";
    // Pairs around the rules' edges: 365 and 366 days, a leap day, a month of
    // 30.4375 days less and more a millisecond, weeks, times of day.
    const char* pairs[][2] = {
        {"EncodeDate(2023, 1, 1)", "EncodeDate(2024, 1, 1)"},
        {"EncodeDate(2023, 1, 1)", "EncodeDate(2024, 1, 2)"},
        {"EncodeDate(2024, 2, 29)", "EncodeDate(2020, 2, 29)"},
        {"EncodeDate(2000, 1, 1)", "EncodeDate(2000, 1, 31) + EncodeTime(10, 29, 59, 999)"},
        {"EncodeDate(2000, 1, 1)", "EncodeDate(2000, 1, 31) + EncodeTime(10, 30, 0, 0)"},
        {"EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 999)", "EncodeDate(2000, 1, 14)"},
        {"EncodeDate(2026, 12, 14) + EncodeTime(18, 15, 0, 0)", "EncodeDate(1980, 6, 1) + EncodeTime(6, 0, 0, 500)"},
        {"EncodeDate(1900, 3, 1)", "EncodeDate(2100, 2, 28)"},
    };
    QString body;
    for (const auto& p : pairs)
        body += QStringLiteral("  a := %1; b := %2;\n"
                               "  WriteLn(YearsBetween(a, b), ' ', YearsBetween(b, a), ' ', MonthsBetween(a, b), ' ', WeeksBetween(a, b), ' ', "
                               "DaysBetween(a, b), ' ', DayOfTheWeek(a), ' ', DayOfTheWeek(b), ' ', MillisecondOf(b));\n")
                    .arg(QString::fromLatin1(p[0]), QString::fromLatin1(p[1]));
    const QString program = QStringLiteral("program check;\nuses SysUtils, DateUtils;\nvar a, b: TDateTime;\nbegin\n") + body + QStringLiteral("end.\n");
    const QString expected = FpcOutput(fpc, program);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(RunCore(program), expected);
}

// The rules of the rows that Free Pascal has no routine for, and the
// engine's own date functions answering by the same rules.
TEST(GeneralModule, DateArithmetic)
{
    RunCases({
        // IncDate: the last day of a shorter month, a month back over the
        // year, the time of day kept, days added after the months.
        {"begin Write(FormatDateTime('yyyy-mm-dd hh:nn', IncDate(EncodeDate(2023, 1, 31) + EncodeTime(9, 45, 0, 0), 0, 1, 0))); end.", "2023-02-28 09:45"},
        {"begin Write(FormatDateTime('yyyy-mm-dd', IncDate(EncodeDate(2024, 1, 31), 0, 1, 0))); end.", "2024-02-29"},
        {"begin Write(FormatDateTime('yyyy-mm-dd', IncDate(EncodeDate(2024, 1, 15), 0, -1, 0))); end.", "2023-12-15"},
        {"begin Write(FormatDateTime('yyyy-mm-dd', IncDate(EncodeDate(2024, 3, 31), 2, -25, 1))); end.", "2023-03-02"},
        // IncTime: a negative time of day wraps into the day before.
        {"begin Write(Abs(IncTime(0.5, -13, 0, 0, 0) - (0.5 - 13 / 24 + 1)) < 1e-9); end.", "TRUE"},
        {"begin Write(FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', IncTime(EncodeDate(2024, 1, 1), 49, 30, 15, 250))); end.", "2024-01-03 01:30:15.250"},
        // MonthsBetween1: whole months and the quarter steps of the days left.
        {"begin Write(FloatToStr(MonthsBetween1(EncodeDate(2024, 1, 5), EncodeDate(2024, 2, 15)))); end.", "1,5"},
        {"begin Write(FloatToStr(MonthsBetween1(EncodeDate(2024, 2, 15), EncodeDate(2024, 1, 5)))); end.", "1,5"},
        {"begin Write(FloatToStr(MonthsBetween1(EncodeDate(2024, 1, 5), EncodeDate(2024, 2, 6)))); end.", "1"},
        {"begin Write(FloatToStr(MonthsBetween1(EncodeDate(2024, 1, 31), EncodeDate(2024, 3, 1)))); end.", "1"},
        {"begin Write(FloatToStr(MonthsBetween1(EncodeDate(2023, 5, 1), EncodeDate(2024, 5, 25)))); end.", "13"},
        // The engine's DateOf and TimeOf keep the sign of the number.
        {"begin Write(FloatToStr(DateOf(-1.5)), ' ', FloatToStr(TimeOf(-1.5)), ' ', FloatToStr(DateOf(45000.75))); end.", "-1 -0,5 45000"},
        {"begin Write(YearsBetween(0, 365), YearsBetween(366, 0), HoursBetween(0, 1.5), MillisecondsBetween(0, EncodeTime(0, 0, 1, 5))); end.",
         "01361005"},
        {"begin Write(DateToUTCString(EncodeDate(2026, 12, 14)) = UTCDateToStr(EncodeDate(2026, 12, 14), False)); end.", "TRUE"},
        {"var t: Int64; begin t := GetTickCount; Write((t >= 0) and (t < 4294967296)); end.", "TRUE"},
    });
}

// The zone rules against the system's date command, on both sides of a
// change of daylight saving time.
TEST(GeneralModule, ZonesAgreeWithDate)
{
    const QString date = QStandardPaths::findExecutable(QStringLiteral("date"));
    if (date.isEmpty()) GTEST_SKIP() << "date is not installed";
    struct Moment {
        const char* zone;
        const char* local;
    };
    const Moment moments[] = {
        {"Europe/Moscow", "2010-03-28 01:30:00"},   {"Europe/Moscow", "2010-03-28 03:30:00"}, {"Europe/Moscow", "2010-10-31 04:00:00"},
        {"Europe/Moscow", "2026-12-14 12:00:00"},   {"America/New_York", "2024-03-10 01:30:00"},
        {"America/New_York", "2024-03-10 03:30:00"}, {"America/New_York", "2024-11-03 03:00:00"},
    };
    for (const Moment& m : moments) {
        ZoneGuard zone(m.zone);
        const QString local = QString::fromLatin1(m.local);
        // The reference: the local moment read in the zone, written in UTC.
        const QString utc = runProgram(date, {QStringLiteral("-u"), QStringLiteral("-d"), QStringLiteral("TZ=\"%1\" %2").arg(QString::fromLatin1(m.zone), local),
                                       QStringLiteral("+%Y-%m-%d %H:%M:%S")});
        ASSERT_FALSE(utc.isEmpty()) << m.zone;
        const QString toDate = QStringLiteral("StrToDateTime('%1')").arg(local);
        const QString script = QStringLiteral("begin Write(FormatDateTime('yyyy-mm-dd hh:nn:ss', LocalDateTimeToUTC(%1)), '|', "
                                              "FormatDateTime('yyyy-mm-dd hh:nn:ss', UTCToLocalDateTime(LocalDateTimeToUTC(%1)))); end.")
                                   .arg(toDate);
        EXPECT_EQ(RunCore(script), utc + u'|' + local) << m.zone << " " << m.local;
        // And back: a UTC moment shown in the zone by date.
        const QString shown = runProgram(date, {QStringLiteral("-d"), utc + QStringLiteral(" UTC"), QStringLiteral("+%Y-%m-%d %H:%M:%S")});
        EXPECT_EQ(shown, local);
    }
}

// Internet dates against Python's parser of e-mail dates.
TEST(GeneralModule, GmtDatesAgreeWithPython)
{
    if (PythonOutput(QStringLiteral("print(1)")).isEmpty()) GTEST_SKIP() << "python3 is not installed";
    ZoneGuard zone("Europe/Moscow");
    const QStringList texts = {
        QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT"), QStringLiteral("Sunday, 06-Nov-94 08:49:37 GMT"), QStringLiteral("Sun Nov  6 08:49:37 1994"),
        QStringLiteral("Mon, 14 Dec 2026 18:15:00 +0300"), QStringLiteral("14 Dec 2026 07:05 -0500"), QStringLiteral("Tue, 29 Feb 2028 23:59:59 EST"),
        QStringLiteral("Thu, 01 Jan 1970 00:00:00 UT"),
    };
    // A text without a zone (asctime) is GMT, as internet dates are; Python
    // leaves such a moment without a zone.
    const QString want = PythonOutput(QStringLiteral("import sys, email.utils, datetime\n"
                                                     "for t in sys.argv[1:]:\n"
                                                     "    d = email.utils.parsedate_to_datetime(t)\n"
                                                     "    if d.tzinfo is None: d = d.replace(tzinfo=datetime.timezone.utc)\n"
                                                     "    print(d.astimezone().strftime('%Y-%m-%d %H:%M:%S'))\n"),
                                      texts);
    ASSERT_FALSE(want.isEmpty());
    QString script = QStringLiteral("begin\n");
    for (const QString& t : texts) script += QStringLiteral("WriteLn(FormatDateTime('yyyy-mm-dd hh:nn:ss', GMTToLocalDateTime('%1')));\n").arg(t);
    script += QStringLiteral("end.");
    EXPECT_EQ(RunCore(script).toStdString(), want.toStdString());
    // Unreadable texts give 0.
    RunCases({{"begin Write(FloatToStr(GMTToLocalDateTime('вчера')), FloatToStr(GMTToLocalDateTime('')), FloatToStr(GMTToLocalDateTime('32 Nov 1994 08:49:37 GMT')), "
               "FloatToStr(GMTToLocalDateTime('06 Nov 1994 25:00:00 GMT')), FloatToStr(GMTToLocalDateTime('06 Nov 1994 08:49:37 XYZ'))); end.",
               "00000"}});
}

// The running processes against ps, this program among them.
TEST(GeneralModule, ProcessesAgreeWithPs)
{
    const QString ps = QStandardPaths::findExecutable(QStringLiteral("ps"));
    if (ps.isEmpty()) GTEST_SKIP() << "ps is not installed";
    const QString script = QStringLiteral(
        "var l: TStringList; i: Integer;\n"
        "begin l := TStringList.Create; Write(RunningProcessesList(l, False)); for i := 0 to l.Count - 1 do Write('|', l[i]); l.Free; end.");
    const QString before = RunCore(script);
    const QString listed = runProgram(ps, {QStringLiteral("-eo"), QStringLiteral("comm"), QStringLiteral("--no-headers")});
    const QString after = RunCore(script);
    ASSERT_TRUE(before.startsWith(QStringLiteral("TRUE|")));
    QSet<QString> ours;
    for (const QString& n : (before + u'|' + after).split(u'|')) ours.insert(n);
    // Programs that started and ended between the three looks are few.
    int found = 0, total = 0;
    for (const QString& n : listed.split(u'\n')) {
        if (n == QLatin1String("ps")) continue;
        ++total;
        found += ours.contains(n) ? 1 : 0;
    }
    ASSERT_GT(total, 0);
    EXPECT_GE(found * 10, total * 9) << listed.toStdString();
    // This program's own file, whether or not a test before made the application object.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    EXPECT_TRUE(ours.contains(QFileInfo(self).fileName().left(15)));
    // Full paths: this program's own file among them; its modules hold the C library.
    const QString full = RunCore(QStringLiteral("var l: TStringList; begin l := TStringList.Create; RunningProcessesList(l); Write(l.IndexOf('%1') >= 0); "
                                                "Write(LoadedModulesList(l, 0)); Write(Pos('libc', l.Text) > 0); l.Free; end.")
                                     .arg(self));
    EXPECT_EQ(full, QStringLiteral("TRUETRUETRUE"));
}

namespace {
struct FakeSigner : IScriptCertificateSigner {
    TScriptSignRequest last;
    QString Execute(const TScriptSignRequest& r) override
    {
        last = r;
        return QStringLiteral("sig:") + QString::fromUtf8(r.Data);
    }
};
}  // namespace

// Libraries, error texts, WMI, certificates and command strings.
TEST(GeneralModule, ShellFunctions)
{
    RunCases({
        {"begin Write(LoadLibrary('libc.so.6'), ' ', SysErrorMessage(GetLastError)); end.", "0 Загрузка библиотек из скриптов не поддерживается"},
        {"begin Write(GetProcAddress(1, 'printf'), ' ', FreeLibrary(1), ' ', GetSysErrorMessage(GetLastError)); end.",
         "0 FALSE Загрузка библиотек из скриптов не поддерживается"},
        {"begin Write(SysErrorMessage(2)); end.", "No such file or directory"},
        {"var r, e: string; begin r := 'x'; e := 'y'; Write(ICSWmiGetOneQ('select * from Win32_BIOS', 'SerialNumber', r, e), '[', r, '][', e, ']'); end.",
         "-1[][WMI недоступен]"},
        {"var r: string; begin r := 'x'; Write(MagWmiGetOneQ('q', 'p', r), '[', r, ']'); end.", "-1[]"},
        {"begin Write(GetCertificate('AB')); end.", "RUN Подпись недоступна: модуль подписи не подключён"},
        {"begin Write(DoCommandLine('?1+2&''ab''')); end.", "3, ab"},
        {"begin Write(Ord(esHidden), Ord(ksUp), Ord(jvedfDecimal), Ord(ikEllipsis)); end.", "31163"},
        {"begin Write(GetLocalUserName <> '', GetLocalComputerName <> ''); end.", "TRUETRUE"},
    });
    FakeSigner signer;
    SetScriptCertificateSigner(&signer);
    EXPECT_EQ(RunCore(QStringLiteral("begin Write(GetCertificate('AB')); end.")), QStringLiteral("sig:"));
    EXPECT_EQ(signer.last.Op, TScriptSignRequest::Certificate);
    EXPECT_EQ(signer.last.ThumbPrint, QStringLiteral("AB"));
    EXPECT_TRUE(signer.last.DeleteEol);
    EXPECT_FALSE(signer.last.CanUseLocalMachineStore);
    EXPECT_EQ(RunCore(QStringLiteral("begin Write(CertificateEncryptStringBase64('YWJj', 'T', False, True, True, '1.2')); end.")), QStringLiteral("sig:abc"));
    EXPECT_FALSE(signer.last.DeleteEol);
    EXPECT_TRUE(signer.last.Detached && signer.last.CanUseLocalMachineStore);
    EXPECT_EQ(signer.last.OID, QStringLiteral("1.2"));
    SetScriptCertificateSigner(nullptr);
}
