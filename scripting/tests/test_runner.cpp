// The script runner: where scripts and units are found, languages, errors.
#include "ScriptTestUtil.h"
#include "core/LogFile.h"
#include "scripting/MyFastScript.h"
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs TMyFastScript against two places a script can come from: an in-memory catalogue, which also
// records the names it is asked for, and a temporary folder that plays the program's folder.
// LoadFromFile finds the text and sets the file name, language and include path; Compile and
// Execute follow, and GetErrorString words whatever went wrong. The file source and the search
// path are shared by all script objects, so the fixture installs them before each test and takes
// them away after it.
class Catalogue : public IScriptFileSource {
public:
    QMap<QString, QString> files;  // catalogue name (lower case) -> text
    // Names exactly as they were asked, in order, so a test can tell which lookups were made and
    // with what prefix.
    QStringList asked;
    bool DBFileExists(const QString& name) override
    {
        asked << name;
        // The asked name is lowered but the keys are not, so a test must enter its keys in lower
        // case or they are not found.
        return files.contains(name.toLower());
    }
    QStringList DBFileToStrings(const QString& name) override { return files.value(name.toLower()).split(u'\n'); }
};

// Creates missing folders and replaces an existing file. A failed open marks the test as failed
// but leaves only this helper, not the calling test.
void writeFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

class RunnerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Catalogue cat;
    QString app;  // the program's folder
    void SetUp() override
    {
        // Ends with a slash, because the tests append relative names to it directly.
        app = dir.path() + u'/';
        InitScriptSearchPath(app);
        SetScriptFileSource(&cat);
    }
    void TearDown() override
    {
        // The source is a member of the fixture, so the global pointer to it must be dropped
        // before the fixture is destroyed.
        SetScriptFileSource(nullptr);
        SetScriptSearchPath(QString());
    }
};

}  // namespace

// The texts differ only in their trailing comment, which tells which of the places a script was
// taken from.
TEST_F(RunnerTest, CatalogueFirstThenSearchPathThenDisk)
{
    cat.files[QStringLiteral("scripts\\k.pas")] = QStringLiteral("begin end. // catalogue");
    writeFile(app + QStringLiteral("scripts/k.pas"), QStringLiteral("begin end. // disk"));
    writeFile(app + QStringLiteral("scripts/only.pas"), QStringLiteral("begin end. // only disk"));
    TMyFastScript s;
    // The bare name exists in both places and the catalogue wins. FileName then holds the
    // catalogue name with its backslash, while a script found on disk gets its full path.
    s.LoadFromFile(QStringLiteral("k.pas"));
    EXPECT_EQ(s.FileName, QStringLiteral("scripts\\k.pas"));
    EXPECT_TRUE(s.Lines.join(u'\n').contains(QLatin1String("catalogue")));

    for (const QString& name : {QStringLiteral("scripts\\k.pas"), QStringLiteral("SCRIPTS\\k.pas")}) {
        cat.asked.clear();
        s.LoadFromFile(name);
        // The list must equal this single name: one question, in the caller's own spelling, with
        // the folder recognised in either case.
        EXPECT_EQ(cat.asked, QStringList{name});  // no second prefix
    }

    s.LoadFromFile(QStringLiteral("only.pas"));
    EXPECT_EQ(s.FileName, app + QStringLiteral("scripts/only.pas"));
    EXPECT_EQ(s.SyntaxType, QStringLiteral("PascalScript"));

    // An absolute name in quotes: the quotes go, only the disk is asked.
    cat.asked.clear();
    const QString abs = QLatin1Char('"') + app + QStringLiteral("scripts/k.pas\"");
    s.LoadFromFile(abs);
    EXPECT_TRUE(cat.asked.isEmpty());
    // ScriptName keeps what the caller passed, quotes included, although the file was looked up
    // without them.
    EXPECT_EQ(s.ScriptName, abs);
    EXPECT_TRUE(s.Lines.join(u'\n').contains(QLatin1String("disk")));
}

TEST_F(RunnerTest, MissingScriptsAndLanguages)
{
    TMyFastScript s;
    try {
        s.LoadFromFile(QString());
        FAIL();
    } catch (const Exception& e) {
        // The name is put into the message as given, so an empty one leaves two spaces in a row.
        EXPECT_EQ(e.Message(), QStringLiteral("Скрипт  не найден."));
    }
    try {
        s.LoadFromFile(QStringLiteral("'nope.pas'"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Скрипт 'nope.pas' не найден."));
    }
    // Case of the extension does not matter, and a name without one is taken as Pascal. A closing
    // quote is not part of the extension, and in "dir.v/file" the dot belongs to the folder, so
    // that file has no extension.
    const struct {
        const char* name;
        const char* syntax;
    } cases[] = {{"a.txt", ""}, {"a", "PascalScript"}, {"a.Js", "JScript"}, {"x.vbs", "BasicScript"}, {"x.BAS", "BasicScript"},
                 {"x.cpp", "C++Script"}, {"\"q.pas\"", "PascalScript"}, {"dir.v/file", "PascalScript"}};
    for (auto& c : cases) EXPECT_EQ(TMyFastScript::SyntaxByExtension(QString::fromUtf8(c.name)).toStdString(), c.syntax) << c.name;

    // A script in a language the engine does not speak does not compile.
    s.SyntaxType = QStringLiteral("JScript");
    s.Lines = QStringList{QStringLiteral("var x = 1;")};
    EXPECT_FALSE(s.Compile());
    EXPECT_FALSE(s.ErrorMsg.isEmpty());
}

// The folder of the latest load goes to the front and earlier ones move back, so units beside the
// current script are found first. The scripts folder stays on the path.
TEST_F(RunnerTest, IncludePathGrowsWithEachLoad)
{
    writeFile(app + QStringLiteral("a/one.pas"), QStringLiteral("begin end."));
    writeFile(app + QStringLiteral("b/two.pas"), QStringLiteral("begin end."));
    TMyFastScript s;
    s.LoadFromFile(app + QStringLiteral("a/one.pas"));
    s.LoadFromFile(app + QStringLiteral("b/two.pas"));
    ASSERT_GE(s.IncludePath.size(), 3);
    EXPECT_EQ(s.IncludePath[0], app + QStringLiteral("b/"));
    EXPECT_EQ(s.IncludePath[1], app + QStringLiteral("a/"));
    EXPECT_TRUE(s.IncludePath.contains(app + QStringLiteral("scripts/")));
}

// All versions of the unit define the same function, and the word it prints shows which one was
// compiled in.
TEST_F(RunnerTest, UnitsDiskFirstThenTheScriptsCatalogueFolder)
{
    cat.files[QStringLiteral("scripts\\cash\\main.pas")] = QStringLiteral("uses 'u.pas';\nbegin WriteLn(Which); end.");
    cat.files[QStringLiteral("scripts\\cash\\u.pas")] = QStringLiteral("function Which: string; begin Result := 'cash folder'; end;");
    cat.files[QStringLiteral("scripts\\u.pas")] = QStringLiteral("function Which: string; begin Result := 'scripts'; end;");
    QString printed;
    {
        TMyFastScript s;
        s.OnWrite = [&](const QString& t) { printed += t; };
        // No u.pas is on disk yet, so the catalogue decides, and the folder of the script itself
        // comes before the common scripts folder.
        s.LoadFromFile(QStringLiteral("cash\\main.pas"));
        ASSERT_TRUE(s.Compile()) << s.GetErrorString().toStdString();
        s.Execute();
        EXPECT_EQ(printed, QStringLiteral("cash folder\n"));
    }
    // Once a file of that name is on disk it wins over both catalogue versions, the reverse of the
    // order used for scripts.
    writeFile(app + QStringLiteral("scripts/u.pas"), QStringLiteral("function Which: string; begin Result := 'disk'; end;"));
    printed.clear();
    TMyFastScript s;
    s.OnWrite = [&](const QString& t) { printed += t; };
    s.LoadFromFile(QStringLiteral("cash\\main.pas"));
    ASSERT_TRUE(s.Compile()) << s.GetErrorString().toStdString();
    s.Execute();
    EXPECT_EQ(printed, QStringLiteral("disk\n"));

    // A missing unit is a compile error with the runner's text.
    cat.files[QStringLiteral("scripts\\bad.pas")] = QStringLiteral("uses 'none.pas';\nbegin end.");
    s.LoadFromFile(QStringLiteral("bad.pas"));
    EXPECT_FALSE(s.Compile());
    EXPECT_EQ(s.ErrorMsg, QStringLiteral("Модуль none.pas не найден скриптом!"));
    EXPECT_EQ(s.ErrorPos, QStringLiteral("1:6"));
}

TEST_F(RunnerTest, ErrorTextsAndTypedVariables)
{
    TMyFastScript s;
    s.Lines = QStringLiteral("var Qty: Integer;\nbegin\n  Qty := Qty +;\nend.").split(u'\n');
    EXPECT_FALSE(s.Compile());
    // A text without a file names no module.
    EXPECT_EQ(s.GetErrorString(), QStringLiteral("Ошибка : Ожидается выражение (3:15)"));
    EXPECT_THROW(s.RaiseErrorStr(), MyScriptCompilerException);
    QString hint, header;
    // The handler writes to local variables and is not tied to this script object, so it is
    // removed again before they go out of scope.
    SetScriptErrorHintHandler([&](const QString& m, const QString& h) {
        hint = m;
        header = h;
    });
    // The hint form passes a blank header, while ShowErrorStr names the class in it. Both hand
    // over the same error text.
    s.HintErrorStr();
    EXPECT_EQ(header, QStringLiteral(" "));
    s.ShowErrorStr();
    EXPECT_EQ(header, QStringLiteral("Ошибка в TMyFastScript"));
    EXPECT_EQ(hint, s.GetErrorString());
    SetScriptErrorHintHandler(nullptr);

    s.Lines = QStringLiteral("var Qty: Integer;\nfunction Twice: Integer; begin Result := Qty * 2; end;\nbegin end.").split(u'\n');
    ASSERT_TRUE(s.Compile());
    // The text "21" becomes the integer 21 because the variable is declared so, and Twice then
    // returns 42.
    s.SetVariable(QStringLiteral("Qty"), QStringLiteral("integer"), Variant(QStringLiteral("21")));  // declared: value replaced
    s.SetVariable(QStringLiteral("Sum"), QStringLiteral("currency"), Variant(2.5));                  // added with its type
    s.Execute();
    EXPECT_EQ(s.Evaluate(QStringLiteral("Twice")).ToInt(), 42);
    // The value came in as a double; the type name given to SetVariable made it Currency.
    EXPECT_EQ(s.GetVariable(QStringLiteral("Sum")).Type(), VarType::Currency);
    try {
        // An expression that does not compile is also reported by an exception, with the runner's
        // own words before the engine's.
        s.Evaluate(QStringLiteral("Twice +"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Ошибка выполнения функции: Ожидается выражение"));
    }
}

// Every error of a script loaded from its file names the script and where it
// stopped, on the screen and in the log "errors" (in Russian): a compile error
// "в модуле «scripts\\err.pas» (2:8)", a nil object, the script's own raise, the
// engine's own words; an error inside a unit names the unit too.
TEST_F(RunnerTest, ErrorsOfAScriptNameTheScriptAndTheLine)
{
    const QString log = GetLogFilesDir() + QStringLiteral("errors.log");
    // The log is removed first, so the lines found later were written by this test. It then grows
    // from case to case, which works because the expected lines all differ.
    QFile::remove(log);
    cat.files[QStringLiteral("scripts\\unit1.pas")] = QStringLiteral("procedure Boom;\nbegin\n  raise Exception.Create('Нет бумаги');\nend;");
    // The shown and the logged text are worded apart: the log puts the place before the message,
    // and leaves out the member name, such as (Add), that the shown text has for a nil object.
    // Compile errors give line and column, run errors only the line.
    struct Case {
        const char* Text;
        const char* Shown;  // GetErrorString
        const char* Logged;
    } cases[] = {
        {"begin\n  y := 1;\nend.", "Ошибка : Неизвестный идентификатор 'y' в модуле «scripts\\err.pas» (2:3)",
         "Ошибка компиляции скрипта «scripts\\err.pas» (2:3): Неизвестный идентификатор 'y'"},
        {"var l: TStringList;\nbegin\n  l := nil;\n  l.Add('a');\nend.",
         "Ошибка : Ссылка на объект пуста или объект освобожден (Add) (скрипт «scripts\\err.pas», строка 4)",
         "Ошибка скрипта «scripts\\err.pas» (строка 4): Ссылка на объект пуста или объект освобожден"},
        {"begin\n\n  raise Exception.Create('Нет связи с кассой');\nend.",
         "Ошибка : Нет связи с кассой (скрипт «scripts\\err.pas», строка 3)",
         "Ошибка скрипта «scripts\\err.pas» (строка 3): Нет связи с кассой"},
        {"var n: Integer;\nbegin\n  n := 0;\n  n := 5 div n;\nend.", "Ошибка : Деление на ноль (скрипт «scripts\\err.pas», строка 4)",
         "Ошибка скрипта «scripts\\err.pas» (строка 4): Деление на ноль"},
        {"uses 'unit1.pas';\nbegin\n  Boom;\nend.",
         "Ошибка : Нет бумаги (скрипт «scripts\\err.pas», модуль «unit1.pas», строка 3)",
         "Ошибка скрипта «scripts\\err.pas» (модуль «unit1.pas», строка 3): Нет бумаги"},
    };
    for (const Case& c : cases) {
        cat.files[QStringLiteral("scripts\\err.pas")] = QString::fromUtf8(c.Text);
        TMyFastScript s;
        s.LoadFromFile(QStringLiteral("err.pas"));
        // Neither a compile error nor a run error is thrown here; both end up in GetErrorString.
        if (s.Compile()) s.Execute();
        EXPECT_EQ(s.GetErrorString(), QString::fromUtf8(c.Shown)) << c.Text;
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.Text;
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QString::fromUtf8(c.Logged))) << c.Text;
    }
    // A function the program calls: the error leaves with the script and the line, its class kept.
    cat.files[QStringLiteral("scripts\\err.pas")] = QStringLiteral("function Own: Integer;\nbegin\n  raise Exception.Create('Нет бумаги');\nend;\nbegin end.");
    TMyFastScript s;
    s.LoadFromFile(QStringLiteral("err.pas"));
    ASSERT_TRUE(s.Compile());
    try {
        // The caller gets this error as an exception, so the message itself has to carry the
        // script and the line. The function is called right after Compile, without a run of the
        // main block.
        s.CallFunction(QStringLiteral("Own"), Variant());
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Нет бумаги (скрипт «scripts\\err.pas», строка 3)"));
    }
}
