// The scripts named on the command line: taken in command-line order, ended
// by an empty value, each failure logged and alerted in order.
#include "ShellTestApp.h"
#include "core/AnsiCodec.h"
#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/gui/DesktopAlert.h"
#include "core/LogFile.h"
#include "shell/Startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
// A file that cannot be opened reads as an empty string, so a log that was never written shows up
// in the tests as zero lines.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Each script logs one word: for "a" the file holds begin SaveToLog('order', 'a'); end. The word
// goes in unescaped, so keep quotes out of it. A failed ASSERT_TRUE returns from this helper only;
// the calling test carries on.
void writeScript(const QString& path, const QString& word)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("begin SaveToLog('order', '%1'); end.").arg(word).toUtf8());
}

// Declare one at the top of a test and keep it alive through the script runs: the alert handler
// captures this object's address, so the object must be neither copied in its place nor destroyed
// early.
struct ScriptsRun {
    QStringList alerts;
    ScriptsRun()
    {
        EnsureShellApp();
        InstallProgramHooks();
        // Only mtError alerts are kept, in order of arrival, as header, a bar and the message.
        // Nothing is displayed, hence the null result.
        SetHintHandler([this](const QString& msg, const QString& header, int, const QString&, TMsgDlgType type) -> QObject* {
            if (type == mtError)
                alerts << header + QLatin1Char('|') + msg;
            return nullptr;
        });
        // The program folder lasts for the whole process, so logs of an earlier test would
        // otherwise be counted here. EnsureShellApp must come first, because it points the program
        // folder at the temporary one.
        QDir(GetLogFilesDir()).removeRecursively();
    }
    ~ScriptsRun() { InstallDesktopAlerts(); }  // the program's alerts again
    QString log(const char* name) const { return readText(GetLogFilesDir() + QString::fromLatin1(name)); }
};
}  // namespace

TEST(CommandLineScripts, OrderEmptyValueAndNoSwitch)
{
    ScriptsRun run;
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.pas")), b = dir.filePath(QStringLiteral("b.pas")),
                  c = dir.filePath(QStringLiteral("c.pas"));
    writeScript(a, QStringLiteral("a"));
    writeScript(b, QStringLiteral("b"));
    writeScript(c, QStringLiteral("c"));

    // No script switch: nothing runs and no error log appears.
    RunCommandLineMainScripts(TAppParamStr({QStringLiteral("orvcash"), QStringLiteral("-EXIT")}));
    EXPECT_FALSE(QFile::exists(GetLogFilesDir() + QStringLiteral("mainscript.log")));
    EXPECT_TRUE(run.alerts.isEmpty());

    // SC first, SCRIPT5 second: run in that order, whatever the number.
    RunCommandLineMainScripts(TAppParamStr({QStringLiteral("orvcash"), QStringLiteral("-SC=") + b, QStringLiteral("-SCRIPT5=") + a}));
    // Skipping empty parts drops the piece after the final newline, so the size equals the number
    // of scripts that logged.
    QStringList lines = run.log("order.log").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A fatal check, since the indexing below needs both lines.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].trimmed().endsWith(QLatin1Char('b')));
    EXPECT_TRUE(lines[1].trimmed().endsWith(QLatin1Char('a')));

    // An empty value ends the list there.
    QFile::remove(GetLogFilesDir() + QStringLiteral("order.log"));
    RunCommandLineMainScripts(TAppParamStr({QStringLiteral("orvcash"), QStringLiteral("-SC=") + a, QStringLiteral("-SCRIPT1="),
                                            QStringLiteral("-SCRIPT2=") + c}));
    lines = run.log("order.log").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Script a ran, the empty SCRIPT1 stopped the list, and c was not reached although its file
    // exists.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].trimmed().endsWith(QLatin1Char('a')));
    EXPECT_TRUE(run.alerts.isEmpty());
}

TEST(CommandLineScripts, TwoFailuresGiveTwoLinesAndTwoAlertsInOrder)
{
    ScriptsRun run;
    QTemporaryDir dir;
    const QString ok = dir.filePath(QStringLiteral("ok.pas"));
    writeScript(ok, QStringLiteral("ok"));
    const QString bad1 = dir.filePath(QStringLiteral("missing1.pas")), bad2 = dir.filePath(QStringLiteral("missing2.pas"));
    RunCommandLineMainScripts(TAppParamStr({QStringLiteral("orvcash"), QStringLiteral("-SCRIPT=") + bad1, QStringLiteral("-SC2=") + ok,
                                            QStringLiteral("-SCRIPT3=") + bad2, QStringLiteral("-SCRIPTLOG=jobs.log")}));
    const QStringList lines = run.log("jobs.log").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // Only the path and separator are compared; the error text after them is left open.
    EXPECT_TRUE(lines[0].contains(bad1 + QStringLiteral(": ")));
    EXPECT_TRUE(lines[1].contains(bad2 + QStringLiteral(": ")));
    ASSERT_EQ(run.alerts.size(), 2);
    // The space before the bar is the alert's header.
    EXPECT_TRUE(run.alerts[0].startsWith(QStringLiteral(" |Ошибка при выполнении скрипта \"") + bad1 + QStringLiteral("\": ")));
    EXPECT_TRUE(run.alerts[1].startsWith(QStringLiteral(" |Ошибка при выполнении скрипта \"") + bad2 + QStringLiteral("\": ")));
    EXPECT_TRUE(run.log("order.log").contains(QStringLiteral("ok")));  // the one between still ran
    // SCRIPTLOG redirects the failure lines, so the default log must not appear.
    EXPECT_FALSE(QFile::exists(GetLogFilesDir() + QStringLiteral("mainscript.log")));
}
