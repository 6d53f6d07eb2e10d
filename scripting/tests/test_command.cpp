// Command strings: kinds, parameters, reports, scripts and programs.
#include "ScriptTestUtil.h"
#include "scripting/CommandRunner.h"
#include "scripting/MyFastScript.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Copies the hooks when made and puts them back when it leaves scope, including the early return
// of a failed ASSERT. The test below needs this because its hooks refer to its own local
// variables.
struct HookGuard {
    TCommandRunnerHooks saved = CommandRunnerHooks();
    ~HookGuard() { SetCommandRunnerHooks(saved); }
};
}  // namespace

// The table gives a command and the requested type and expects the kind, the file part and the
// number of parameters without and with a name. With type 0 the extension decides: ".fr3" gives 4,
// ".pas" or an empty file with parameters 3, other files 1.
TEST(CommandRunner, KindsAndParameters)
{
    const struct {
        const char* cmd;
        int type;
        int kind;
        const char* file;
        int positional;
        int named;
    } cases[] = {
        {"order.fr3?PRINT", 0, 4, "order.fr3", 1, 0},
        {"calc.pas?a=1&b=2", 0, 3, "calc.pas", 0, 2},
        {"?1+2&'ab'", 0, 3, "", 2, 0},
        {"tool.exe?/silent", 0, 1, "tool.exe", 1, 0},
        {"tool.exe?/silent", 1, 1, "tool.exe?/silent", 0, 0},
        {"notes.vbs", 0, 1, "notes.vbs", 0, 0},
        {"notes.vbs", 2, 2, "notes.vbs", 0, 0},
        {"run.js", -1, 2, "run.js", 0, 0},
        {"x.pas?a&&b=", 0, 3, "x.pas", 2, 1},
        {"\"q.pas?v\"", 0, 3, "q.pas", 1, 0},
        {"", 0, 1, "", 0, 0},
    };
    // In "x.pas?a&&b=" the empty piece between the two ampersands counts as a positional
    // parameter, so there are two, and "b=" is a named one with an empty value. Type 1 does not
    // split at the question mark: "tool.exe?/silent" stays whole as the file. Quotes around the
    // entire command are dropped.
    for (auto& c : cases) {
        const TParsedCommand p = ParseCommandString(QString::fromUtf8(c.cmd), c.type);
        EXPECT_EQ(p.Kind, c.kind) << c.cmd;
        EXPECT_EQ(p.File.toStdString(), c.file) << c.cmd;
        EXPECT_EQ(p.Positional.size(), c.positional) << c.cmd;
        EXPECT_EQ(int(p.Named.size()), c.named) << c.cmd;
    }
    // The words are matched without regard to case, a number is taken as it is, and an unknown
    // word gives 0.
    EXPECT_EQ(ReportModeOf(QStringLiteral("preview")), 2);
    EXPECT_EQ(ReportModeOf(QStringLiteral("EDIT")), 3);
    EXPECT_EQ(ReportModeOf(QStringLiteral("Export")), 5);
    EXPECT_EQ(ReportModeOf(QStringLiteral("4")), 4);
    EXPECT_EQ(ReportModeOf(QStringLiteral("what")), 0);
}

TEST(CommandRunner, ScriptsGetVariablesAndGiveEvaluatedTexts)
{
    // With no file the positional parameters are evaluated as expressions and joined with a comma
    // and a space.
    EXPECT_EQ(RunCommand(QStringLiteral("?1+2&'ab'")), QStringLiteral("3, ab"));

    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/calc.pas");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("var a, b: Variant; x: Integer; Total: string;\nbegin Total := a + b + IntToStr(x * 2); end.");
    f.close();
    // Untyped values arrive as strings with the spaces around them cut, so a + b is "12", not 3. x
    // is typed as integer 5 and adds "10", which makes "1210". Total is positional, so it is
    // evaluated after the script has run.
    EXPECT_EQ(RunCommand(path + QStringLiteral("?a=1&b= 2 &x:integer=5&Total")), QStringLiteral("1210"));
    // Here a and b get no value and add nothing, and x is 4, so Total is "8". The space before the
    // colon in "x :int64" is ignored, and a name that has neither a value nor a variable in the
    // script does no harm.
    EXPECT_EQ(RunCommandWithParams(path + QStringLiteral("?Total&x"), 0, {QStringLiteral("x :int64"), QStringLiteral("unused")}, {Variant(4)}),
              QStringLiteral("8, 4"));

    QFile bad(dir.path() + QStringLiteral("/bad.pas"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The expression is missing at the semicolon, the eighth character of the second line, hence
    // "(2:8)" below.
    bad.write("begin\n  x := ;\nend.");
    bad.close();
    try {
        RunCommand(dir.path() + QStringLiteral("/bad.pas"));
        // Reached when no exception came; FAIL leaves the test at once.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Ошибка : "))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().endsWith(QLatin1String("(2:8)"))) << e.Message().toStdString();
    }
    QFile fails(dir.path() + QStringLiteral("/fails.pas"));
    ASSERT_TRUE(fails.open(QIODevice::WriteOnly));
    fails.write("begin raise Exception.Create('нет бумаги'); end.");
    fails.close();
    try {
        RunCommand(dir.path() + QStringLiteral("/fails.pas"));
        FAIL();
    } catch (const Exception& e) {
        // The script's own words, with the script and the line.
        EXPECT_EQ(e.Message(), QStringLiteral("нет бумаги (скрипт «%1», строка 1)").arg(fails.fileName()));
    }
    EXPECT_THROW(RunCommand(QStringLiteral("missing-script.pas")), Exception);
}

TEST(CommandRunner, ReportsActiveScriptsAndPrograms)
{
    // Made before the hooks are replaced, so it holds the earlier ones.
    HookGuard guard;
    QString group, variant;
    int mode = -1;
    TCommandVariables seen;
    TCommandRunnerHooks h;
    // The fake report records its arguments in the locals above; they keep the values of the last
    // call, so each check has to follow its own command.
    h.Report = [&](const QString& g, const QString& v, const TCommandVariables& vars, int m, bool) {
        group = g;
        variant = v;
        mode = m;
        seen = vars;
    };
    QString started, args, startDir;
    // The number returned here stands for the program's exit code, which RunCommand hands back as
    // text.
    h.ExecuteFile = [&](const QString& file, const QString& a, const QString& d) {
        started = file;
        args = a;
        startDir = d;
        return 42;
    };
    // Reports a failure through the two reference arguments; the runner turns them into an
    // exception with both texts.
    h.ActiveScript = [&](const QString&, const TCommandVariables& vars, bool, QString& msg, QString& pos) {
        seen = vars;
        msg = QStringLiteral("Ошибка синтаксиса");
        pos = QStringLiteral("3");
    };
    SetCommandRunnerHooks(h);

    // The group is the file name without its extension, PRINT gives mode 1, and a report returns
    // an empty text.
    EXPECT_EQ(RunCommand(QStringLiteral("order.fr3?PRINT")), QString());
    EXPECT_EQ(group, QStringLiteral("order"));
    EXPECT_EQ(variant, QString());
    EXPECT_EQ(mode, 1);
    // The bracketed part of the name becomes the variant and is cut from the group. The caller's
    // ID reaches the report without its ":int64" suffix.
    RunCommandWithParams(QStringLiteral("order[copy].fr3?preview&x=1"), 0, {QStringLiteral("ID:int64")}, {Variant(int64_t(7))});
    EXPECT_EQ(group, QStringLiteral("order"));
    EXPECT_EQ(variant, QStringLiteral("copy"));
    EXPECT_EQ(mode, 2);
    ASSERT_EQ(seen.size(), 1u);  // named parameters of the command are not passed to reports
    EXPECT_EQ(seen[0].first, QStringLiteral("ID"));
    // Without a mode word the mode is 0; it was 2 before, so this also shows that the hook was
    // called again.
    RunCommand(QStringLiteral("order.fr3"));
    EXPECT_EQ(mode, 0);

    // The program starts in its own folder, given with the slash at the end, and the part after
    // the question mark is passed on as its arguments.
    EXPECT_EQ(RunCommand(QStringLiteral("/opt/tools/tool.exe?/silent")), QStringLiteral("42"));
    EXPECT_EQ(started, QStringLiteral("/opt/tools/tool.exe"));
    EXPECT_EQ(args, QStringLiteral("/silent"));
    EXPECT_EQ(startDir, QStringLiteral("/opt/tools/"));
    // With type 1 the whole command, question mark included, is handed over as the file.
    RunCommand(QStringLiteral("tool.exe?/silent"), 1);
    EXPECT_EQ(started, QStringLiteral("tool.exe?/silent"));

    try {
        // Type 2 sends the command to the script hook, so a=1 is not split off and N is the one
        // variable that arrives.
        RunCommandWithParams(QStringLiteral("notes.vbs?a=1"), 2, {QStringLiteral("N:integer")}, {Variant(1)});
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Ошибка синтаксиса в позиции 3"));
    }
    EXPECT_EQ(seen.size(), 1u);  // kind 2 takes the whole text as the file: no named parameters

    // Without a hook, a program that does not exist gives the shell's code, not an error.
    SetCommandRunnerHooks(TCommandRunnerHooks());
    EXPECT_EQ(RunCommand(QStringLiteral("/nonexistent/tool?x; rm -rf /")), QStringLiteral("2"));
}

TEST(CommandRunner, SavingPreparedPages)
{
    struct Report : IPreparedReport {
        bool pages = true;
        QString saved;
        bool HasPreparedPages() const override { return pages; }
        void SavePreparedPages(const QString& f) override { saved = f; }
    } rep;
    QString result = QStringLiteral("x");
    QString askedFilter;
    // The dialog answers with a ".pdf" name on purpose: the extension has to be replaced by
    // ".fp3", in the result as well as in the name given to the report.
    SetPreparedPagesSaveDialog([&](const QString& filter) {
        askedFilter = filter;
        return QStringLiteral("/tmp/out/report.pdf");
    });
    SaveReportPreparedPages(&rep, QString(), result);
    EXPECT_EQ(result, QStringLiteral("/tmp/out/report.fp3"));
    EXPECT_EQ(rep.saved, result);
    EXPECT_TRUE(askedFilter.endsWith(QStringLiteral(" (*.fp3)|*.fp3")));
    // A given name is used as it stands.
    SaveReportPreparedPages(&rep, QStringLiteral("given.fp3"), result);
    EXPECT_EQ(rep.saved, QStringLiteral("given.fp3"));
    SetPreparedPagesSaveDialog([](const QString&) { return QString(); });  // cancelled
    // Cleared so that a save after the cancelled dialog would show; otherwise the name from the
    // previous call would still be there.
    rep.saved.clear();
    SaveReportPreparedPages(&rep, QString(), result);
    EXPECT_TRUE(result.isEmpty());
    EXPECT_TRUE(rep.saved.isEmpty());
    rep.pages = false;
    // Without prepared pages the result is emptied, even though a file name was given.
    SaveReportPreparedPages(&rep, QStringLiteral("given.fp3"), result);
    EXPECT_TRUE(result.isEmpty());
    // The dialog above refers to locals of this test, so it must not stay installed.
    SetPreparedPagesSaveDialog(nullptr);
}
