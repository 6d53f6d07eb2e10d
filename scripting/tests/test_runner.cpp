// The script runner: where scripts and units are found, languages, errors.
#include "ScriptTestUtil.h"
#include "scripting/MyFastScript.h"
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class Catalogue : public IScriptFileSource {
public:
    QMap<QString, QString> files;  // catalogue name (lower case) -> text
    QStringList asked;
    bool DBFileExists(const QString& name) override
    {
        asked << name;
        return files.contains(name.toLower());
    }
    QStringList DBFileToStrings(const QString& name) override { return files.value(name.toLower()).split(u'\n'); }
};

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
        app = dir.path() + u'/';
        InitScriptSearchPath(app);
        SetScriptFileSource(&cat);
    }
    void TearDown() override
    {
        SetScriptFileSource(nullptr);
        SetScriptSearchPath(QString());
    }
};

}  // namespace

TEST_F(RunnerTest, CatalogueFirstThenSearchPathThenDisk)
{
    cat.files[QStringLiteral("scripts\\k.pas")] = QStringLiteral("begin end. // catalogue");
    writeFile(app + QStringLiteral("scripts/k.pas"), QStringLiteral("begin end. // disk"));
    writeFile(app + QStringLiteral("scripts/only.pas"), QStringLiteral("begin end. // only disk"));
    TMyFastScript s;
    s.LoadFromFile(QStringLiteral("k.pas"));
    EXPECT_EQ(s.FileName, QStringLiteral("scripts\\k.pas"));
    EXPECT_TRUE(s.Lines.join(u'\n').contains(QLatin1String("catalogue")));

    for (const QString& name : {QStringLiteral("scripts\\k.pas"), QStringLiteral("SCRIPTS\\k.pas")}) {
        cat.asked.clear();
        s.LoadFromFile(name);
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
        EXPECT_EQ(e.Message(), QStringLiteral("Скрипт  не найден."));
    }
    try {
        s.LoadFromFile(QStringLiteral("'nope.pas'"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Скрипт 'nope.pas' не найден."));
    }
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

TEST_F(RunnerTest, UnitsDiskFirstThenTheScriptsCatalogueFolder)
{
    cat.files[QStringLiteral("scripts\\cash\\main.pas")] = QStringLiteral("uses 'u.pas';\nbegin WriteLn(Which); end.");
    cat.files[QStringLiteral("scripts\\cash\\u.pas")] = QStringLiteral("function Which: string; begin Result := 'cash folder'; end;");
    cat.files[QStringLiteral("scripts\\u.pas")] = QStringLiteral("function Which: string; begin Result := 'scripts'; end;");
    QString printed;
    {
        TMyFastScript s;
        s.OnWrite = [&](const QString& t) { printed += t; };
        s.LoadFromFile(QStringLiteral("cash\\main.pas"));
        ASSERT_TRUE(s.Compile()) << s.GetErrorString().toStdString();
        s.Execute();
        EXPECT_EQ(printed, QStringLiteral("cash folder\n"));
    }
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
    EXPECT_EQ(s.GetErrorString(), QStringLiteral("Ошибка : Ожидается выражение в модуле  (3:15)"));
    EXPECT_THROW(s.RaiseErrorStr(), MyScriptCompilerException);
    QString hint, header;
    SetScriptErrorHintHandler([&](const QString& m, const QString& h) {
        hint = m;
        header = h;
    });
    s.HintErrorStr();
    EXPECT_EQ(header, QStringLiteral(" "));
    s.ShowErrorStr();
    EXPECT_EQ(header, QStringLiteral("Ошибка в TMyFastScript"));
    EXPECT_EQ(hint, s.GetErrorString());
    SetScriptErrorHintHandler(nullptr);

    s.Lines = QStringLiteral("var Qty: Integer;\nfunction Twice: Integer; begin Result := Qty * 2; end;\nbegin end.").split(u'\n');
    ASSERT_TRUE(s.Compile());
    s.SetVariable(QStringLiteral("Qty"), QStringLiteral("integer"), Variant(QStringLiteral("21")));  // declared: value replaced
    s.SetVariable(QStringLiteral("Sum"), QStringLiteral("currency"), Variant(2.5));                  // added with its type
    s.Execute();
    EXPECT_EQ(s.Evaluate(QStringLiteral("Twice")).ToInt(), 42);
    EXPECT_EQ(s.GetVariable(QStringLiteral("Sum")).Type(), VarType::Currency);
    try {
        s.Evaluate(QStringLiteral("Twice +"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Ошибка выполнения функции: Ожидается выражение"));
    }
}
