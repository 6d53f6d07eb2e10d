// The JScript host: the named object's values both ways, errors as texts,
// and ".js" commands through the command runner.
#include "core/Exceptions.h"
#include "scripting/ActiveScript.h"
#include "scripting/CommandRunner.h"
#include "scripting/ScriptRun.h"
#include <QCoreApplication>
#include <QThread>
#include <thread>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The JavaScript engine wants the application object the program always has.
void ensureApp()
{
    // QCoreApplication keeps references to argc and argv for its whole life, so all three are
    // static; locals of this function would dangle as soon as it returned. The name is a writable
    // array because argv holds plain char pointers.
    static int argc = 1;
    static char name[] = "scripting_tests";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so an existing one is reused. The new one is
    // left undeleted on purpose of the later tests, which share it until the process ends.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// The text goes out as UTF-8. The file object closes at the return, so the contents are on disk
// before the host opens the path. A failed open still returns the path, and the test then fails on
// the host's side.
QString writeScript(const QTemporaryDir& dir, const QString& name, const QString& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    return path;
}

}  // namespace

// Passes two values in, lets the script compute from them and reads the results back. The names
// differ in case between C++ and the script throughout, as do the method names SETVAR, setvar and
// SetVar, so a case-sensitive lookup on either side breaks the test.
TEST(ActiveScript, VariablesBothWays)
{
    ensureApp();
    QTemporaryDir dir;
    TActiveScript host;
    host.SetVariable(QStringLiteral("Total"), Variant(5));
    host.SetVariable(QStringLiteral("Name"), Variant(QStringLiteral("Аптека")));
    host.ExecScript(writeScript(dir, QStringLiteral("a.js"),
                                QStringLiteral("var t = LUMVAR_VARS.GETVAR('total');\n"
                                               "LUMVAR_VARS.SETVAR('Result', t * 2);\n"
                                               "LUMVAR_VARS.setvar('RESULT', t * 3);\n"  // a second SETVAR replaces
                                               "LUMVAR_VARS.SetVar('Text', LUMVAR_VARS.GetVar('name') + '!');\n"
                                               "LUMVAR_VARS.SETVAR('Missing', LUMVAR_VARS.GETVAR('never') === null);\n")));
    EXPECT_EQ(host.ErrorMsg, QString());
    // Total is 5: the first SETVAR stores 10 and the second, under RESULT, stores 15 in the same
    // variable.
    EXPECT_EQ(host.GetVariable(QStringLiteral("result")).ToInt(), 15);
    EXPECT_EQ(host.GetVariable(QStringLiteral("TEXT")).ToString(), QStringLiteral("Аптека!"));
    // An unknown name reads as JavaScript null inside the script, not as undefined; the strict
    // comparison would give false for undefined.
    EXPECT_TRUE(host.GetVariable(QStringLiteral("missing")).ToBool());
    EXPECT_TRUE(host.GetVariable(QStringLiteral("none")).IsNull());
    EXPECT_TRUE(host.StatisticsText().startsWith(QStringLiteral("SCRIPTSTAT_STATEMENT_COUNT = 0\nSCRIPTSTAT_INSTRUCTION_COUNT = 0\n")));
}

TEST(ActiveScript, ErrorsBecomeTexts)
{
    ensureApp();
    QTemporaryDir dir;
    {
        TActiveScript host;
        // The stray semicolon after the bracket is on the third line, which is the line ErrorPos
        // has to name. The column is left open, because it is the engine's choice.
        host.ExecScript(writeScript(dir, QStringLiteral("bad.js"), QStringLiteral("var a = 1;\nvar b = 2;\nvar c = (;\n")));
        EXPECT_TRUE(host.ErrorMsg.startsWith(QStringLiteral("Source: SyntaxError. Description: "))) << host.ErrorMsg.toStdString();
        EXPECT_TRUE(host.ErrorMsg.endsWith(u'.'));
        EXPECT_TRUE(host.ErrorPos.startsWith(QStringLiteral("Line: 3 Pos: "))) << host.ErrorPos.toStdString();
    }
    {
        TActiveScript host;
        // A ".txt" file is run as JavaScript too: the error is a ReferenceError of the engine, not
        // the refusal that ".vbs" and a name without extension get below.
        host.ExecScript(writeScript(dir, QStringLiteral("throw.txt"), QStringLiteral("var x = 1;\nundefinedFunction();\n")));
        EXPECT_TRUE(host.ErrorMsg.startsWith(QStringLiteral("Source: ReferenceError. Description: "))) << host.ErrorMsg.toStdString();
        EXPECT_TRUE(host.ErrorPos.startsWith(QStringLiteral("Line: 2 Pos: "))) << host.ErrorPos.toStdString();
    }
    {
        // The program's error window instead of the texts.
        TActiveScriptError shown;
        // The hook writes into a local of this block, so it has to be taken out again before the
        // block ends.
        SetActiveScriptHooks({[&](const TActiveScriptError& e) { shown = e; }, {}});
        TActiveScript host;
        host.UseGlobalException = true;
        host.ExecScript(writeScript(dir, QStringLiteral("g.js"), QStringLiteral("\n\nnope();")));
        EXPECT_EQ(host.ErrorMsg, QString());
        EXPECT_EQ(shown.Line, 3);
        EXPECT_EQ(shown.SourceLine, QStringLiteral("nope();"));
        SetActiveScriptHooks({});
    }
    // Both names are refused with an exception instead of a filled ErrorMsg. ADD_FAILURE is
    // reached just when ExecScript returns normally, and it lets the loop go on to the next name.
    for (const QString& name : {QStringLiteral("a.vbs"), QStringLiteral("noext")}) {
        TActiveScript host;
        try {
            host.ExecScript(writeScript(dir, name, QStringLiteral("MsgBox 1")));
            ADD_FAILURE() << name.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("VBScript не поддерживается на этой платформе"));
        }
    }
    TActiveScript host;
    // A file that cannot be found raises as well; ErrorMsg is for errors of the script itself.
    EXPECT_THROW(host.ExecScript(dir.filePath(QStringLiteral("absent.js"))), Exception);
}

// ".js" commands run in the host with the caller's and the command's values;
// a failed script raises its two texts.
TEST(ActiveScript, CommandRunnerRunsJs)
{
    ensureApp();
    // The hooks are shared by the whole process, so the earlier one is put back at the end for the
    // other tests.
    const auto saved = CommandRunnerHooks().ActiveScript;
    InstallActiveScriptHost();
    QTemporaryDir dir;
    const QString ok = writeScript(dir, QStringLiteral("x.js"), QStringLiteral("LUMVAR_VARS.SETVAR('r', 1);"));
    // A JavaScript command gives an empty result even though the script sets a variable. That is
    // why the next script throws its values: the error text is the way to see them here.
    EXPECT_EQ(RunCommand(ok), QString());
    EXPECT_EQ(RunCommand(ok, 2), QString());
    const QString echo = writeScript(dir, QStringLiteral("echo.js"),
                                     QStringLiteral("throw new Error(String(LUMVAR_VARS.GETVAR('a')) + '/' + LUMVAR_VARS.GETVAR('B'));"));
    try {
        // The caller's "A:integer" arrives as a with the value 3 and the command's b as "два",
        // both found regardless of case, so the thrown text is "3/два".
        RunCommandWithParams(echo + QStringLiteral("?b=два"), 0, {QStringLiteral("A:integer")}, {Variant(3)});
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Source: Error. Description: 3/два. в позиции Line: 1 Pos: "))) << e.Message().toStdString();
    }
    CommandRunnerHooks().ActiveScript = saved;
}

TEST(ActiveScript, EndlessScriptEndsOnTheStopOfAllScripts)
{
    ensureApp();
    QTemporaryDir dir;
    const QString path = writeScript(dir, QStringLiteral("endless.js"), QStringLiteral("var i = 0; while (true) { i++; }"));
    TActiveScript a;
    // ExecScript blocks this thread, so the stop has to come from another one. The pause of 100 ms
    // gives the script time to be inside its loop.
    std::thread stop([] {
        QThread::msleep(100);
        fsStopAllScripts();
    });
    a.ExecScript(path);
    // Joining comes before the clearing, so the stop request cannot be set again afterwards; a
    // thread still joinable at its destruction would also terminate the program. Without the
    // clearing the request would stay set for the scripts of later tests.
    stop.join();
    fsClearStopAllScripts();
    EXPECT_EQ(a.ErrorMsg, QStringLiteral("Выполнение скрипта остановлено"));
}
