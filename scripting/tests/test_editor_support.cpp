// What the engine tells the script editor: the vocabulary of a fresh script,
// the rows a run can stop on, and expressions evaluated in the paused frame.
#include "ScriptTestUtil.h"
#include "scripting/MyFastScript.h"
#include <gtest/gtest.h>

namespace {

// The search ignores case and returns null for an unknown name. The result points into
// v.Functions, so the vocabulary must stay alive while it is used; the tests hold theirs in a
// named local rather than passing a temporary.
const TfsFunctionInfo* findFunction(const TfsVocabulary& v, const QString& name)
{
    for (const TfsFunctionInfo& f : v.Functions)
        if (f.Name.compare(name, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

// Nothing is registered or compiled here, so each name in the table has to come from the engine
// itself.
TEST(EditorVocabulary, EngineFunctionsCarryStandardCategories)
{
    TfsScript s;
    const TfsVocabulary v = s.Vocabulary();
    const std::pair<const char*, const char*> cases[] = {
        {"Copy", "ctString"},       {"IntToStr", "ctConv"},  {"FormatFloat", "ctFormat"}, {"Sqrt", "ctMath"},
        {"Max", "ctAggregate"},     {"EncodeDate", "ctDate"}, {"VarIsNull", "ctOther"},   {"clRed", "ctOther"},
    };
    for (auto [name, category] : cases) {
        const TfsFunctionInfo* f = findFunction(v, QString::fromLatin1(name));
        // A missing name ends the test here, because the two checks below read through the
        // pointer.
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->Category, QString::fromLatin1(category)) << name;
        // The lookup ignores case but this comparison does not, so the syntax text must spell the
        // name exactly as the table does.
        EXPECT_TRUE(f->Syntax.contains(QString::fromLatin1(name))) << name;
    }
}

TEST(EditorVocabulary, RegisteredClassesTypesAndVariablesWithTheirKinds)
{
    TfsScript s;
    s.AddEnum(QStringLiteral("TShape"), QStringLiteral("shCircle, shSquare"));
    s.AddEnumSet(QStringLiteral("TShapes"), QStringLiteral("ssOne, ssTwo"));
    s.AddVariable(QStringLiteral("Counter"), QStringLiteral("Integer"), Variant(1));
    s.AddConst(QStringLiteral("Limit"), QStringLiteral("Integer"), Variant(5));
    // The last two arguments come back as Category and Description. Neither this handler nor the
    // empty ones below are called: the script is never run, and the vocabulary is built from the
    // declarations.
    s.AddMethod(QStringLiteral("function Twice(X: Integer): Integer"), [](TObject*, TfsClassVariable*, const QString&, TfsMethodHelper& h) {
        return Variant(h.GetVParam(0).ToInt() * 2); }, QStringLiteral("Мои"), QStringLiteral("Удвоение"));
    TfsClassVariable* c = s.AddClass(QStringLiteral("TThing"), QStringLiteral("TObject"));
    c->AddMethod(QStringLiteral("procedure Go(N: Integer)"), {});
    c->AddMethod(QStringLiteral("function Get: string"), {});
    c->AddProperty(QStringLiteral("Size"), QStringLiteral("Integer"), {});
    c->AddIndexProperty(QStringLiteral("Items"), QStringLiteral("Integer"), QStringLiteral("string"), {});
    c->AddEvent(QStringLiteral("OnDone"), {});

    const TfsVocabulary v = s.Vocabulary();
    const TfsFunctionInfo* twice = findFunction(v, QStringLiteral("Twice"));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->Category, QStringLiteral("Мои"));
    EXPECT_EQ(twice->Description, QStringLiteral("Удвоение"));

    const TfsVocabulary::Class* thing = v.FindClass(QStringLiteral("tthing"));
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->Parent, QStringLiteral("TObject"));
    // Joining name and kind into one list lets a single comparison check the kinds, the number of
    // members and that they come back in the order they were added.
    QStringList kinds;
    for (const auto& m : thing->Members) kinds << m.Name + u'=' + fsMemberKindText(m.Kind);
    EXPECT_EQ(kinds, (QStringList{"Go=procedure", "Get=function", "Size=property", "Items=index property", "OnDone=event"}));

    // The engine's own classes are there with their members.
    const TfsVocabulary::Class* list = v.FindClass(QStringLiteral("TStringList"));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->Parent.isEmpty());
    bool hasAdd = false;
    // Add may be declared on an ancestor, so the walk climbs by parent name and ends when
    // FindClass knows no such class.
    for (const TfsVocabulary::Class* k = list; k; k = v.FindClass(k->Parent))
        for (const auto& m : k->Members) hasAdd = hasAdd || m.Name.compare(QLatin1String("Add"), Qt::CaseInsensitive) == 0;
    EXPECT_TRUE(hasAdd);

    // Both flags start false, so a type that is missing fails just like one whose values differ.
    // The comma-separated text given at registration must come back as separate names without the
    // blanks.
    bool shape = false, shapes = false;
    for (const auto& t : v.Types) {
        if (t.Name == QLatin1String("TShape")) shape = t.Values == QStringList{"shCircle", "shSquare"};
        if (t.Name == QLatin1String("TShapes")) shapes = t.Values == QStringList{"ssOne", "ssTwo"};
    }
    EXPECT_TRUE(shape);
    EXPECT_TRUE(shapes);
    ASSERT_NE(v.FindVariable(QStringLiteral("counter")), nullptr);
    EXPECT_EQ(v.FindVariable(QStringLiteral("counter"))->TypeName, QStringLiteral("Integer"));
    // A constant is found through the same lookup as a variable.
    EXPECT_NE(v.FindVariable(QStringLiteral("Limit")), nullptr);
}

TEST(EditorExecutableLines, StatementRowsOfTheMainTextAndRoutines)
{
    TfsScript s;
    s.Lines = QStringLiteral(
                  "var a: Integer;\n"        // 1
                  "procedure P(x: Integer);\n" // 2
                  "begin\n"                  // 3
                  "  a := x;\n"              // 4
                  "  // note\n"              // 5
                  "end;\n"                   // 6
                  "begin\n"                  // 7
                  "  P(1);\n"                // 8
                  "\n"                       // 9
                  "  if a = 1 then\n"        // 10
                  "    a := 2;\n"            // 11
                  "end.")
                  .split(u'\n');
    ASSERT_TRUE(s.Compile()) << qPrintable(s.ErrorMsg);
    // Rows count from one. The main begin on row 7 is a stop, while the routine's own begin on row
    // 3 is not; the note, the blank row and both end rows are left out too. The branch on row 11
    // is listed apart from its condition on row 10.
    EXPECT_EQ(s.ExecutableLines(), (QList<int>{4, 7, 8, 10, 11}));
    // An unknown unit gives an empty list, not an error and not the rows of the main text.
    EXPECT_TRUE(s.ExecutableLines(QStringLiteral("NoSuchUnit")).isEmpty());
}

TEST(EditorEvaluate, PausedInsideARoutineSeesItsParametersAndLocals)
{
    TMyFastScript s;
    s.Lines = QStringLiteral(
                  "var g: Integer;\n"
                  "function Sum(a, b: Integer): Integer;\n"
                  "var t: string;\n"
                  "begin\n"
                  "  t := 'x' + IntToStr(a);\n"
                  "  Result := a + b;\n"
                  "end;\n"
                  "begin\n"
                  "  g := 7;\n"
                  "  g := Sum(2, 3);\n"
                  "end.")
                  .split(u'\n');
    QStringList seen;
    // The handler runs inside Execute, before the row it names is carried out, and pos starts with
    // the row number and a colon. Matching the colon as well keeps row 6 from being confused with
    // a row such as 60.
    s.OnRunLine = [&](TfsScript* sender, const QString&, const QString& pos) {
        if (pos.startsWith(QLatin1String("6:"))) {
            EXPECT_EQ(sender->PausedRoutine(), QStringLiteral("Sum"));
            // Row 5 has run by now, so t is 'x' + '2'. With a = 2 and b = 3 the first expression
            // gives 2 * 10 + 3 = 23. The global g still holds 7, since Sum has not returned yet.
            seen << sender->Evaluate(QStringLiteral("a * 10 + b")).ToString() << sender->Evaluate(QStringLiteral("t")).ToString()
                 << sender->Evaluate(QStringLiteral("g")).ToString();
        }
        if (pos.startsWith(QLatin1String("10:"))) {
            EXPECT_TRUE(sender->PausedRoutine().isEmpty());
            // Row 9 has set g to 7, so this gives 8.
            seen << sender->Evaluate(QStringLiteral("g + 1")).ToString();
            // Outside the routine its locals are unknown: an error, not a crash.
            Variant r;
            // The exception is caught inside the handler so that the run can go on into Sum;
            // either outcome leaves a mark in the list compared at the end.
            try {
                r = sender->Evaluate(QStringLiteral("a"));
                seen << QStringLiteral("no error");
            } catch (const Exception& e) {
                seen << QStringLiteral("error");
            }
        }
    };
    ASSERT_TRUE(s.Compile()) << qPrintable(s.ErrorMsg);
    s.Execute();
    EXPECT_TRUE(s.ErrorMsg.isEmpty()) << qPrintable(s.ErrorMsg);
    EXPECT_EQ(seen, (QStringList{"8", "error", "23", "x2", "7"}));  // row 10 stops before its call
    // The evaluations during the pauses leave the run undisturbed: Sum(2, 3) still returns 5 and
    // replaces the 7.
    EXPECT_EQ(s.GetVariable(QStringLiteral("g")).ToInt(), 5);
}

}  // namespace

TEST(EditorFileText, ReadAsTheRunnerDoesAndWrittenBackTheSameWay)
{
    const QString text = QStringLiteral("ShowMessage('Привет');");
    const QByteArray bom = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    // The letters take one byte each here. The first two, CF F0, cannot occur together in valid
    // UTF-8, so these bytes can be told apart from the unmarked UTF-8 case.
    const QByteArray ansi = QByteArray("ShowMessage('\xCF\xF0\xE8\xE2\xE5\xF2');");
    const std::pair<QByteArray, TScriptTextEncoding> cases[] = {
        {bom, TScriptTextEncoding::Utf8Bom}, {text.toUtf8(), TScriptTextEncoding::Utf8}, {ansi, TScriptTextEncoding::Ansi}};
    for (const auto& [bytes, encoding] : cases) {
        TScriptTextEncoding found = TScriptTextEncoding::Utf8;
        EXPECT_EQ(DecodeScriptText(bytes, &found), text);
        EXPECT_EQ(found, encoding);
        // Writing with the encoding found on reading must restore the exact bytes, including the
        // mark at the start when there was one.
        EXPECT_EQ(EncodeScriptText(text, found), bytes);
    }
    // A character the ANSI code page lacks is not lost.
    const QString wide = QStringLiteral("x := '✓ 字';");
    TScriptTextEncoding found = TScriptTextEncoding::Ansi;
    // The text must survive although ANSI was asked for. Just the text is compared, so the
    // encoding actually used is left open.
    EXPECT_EQ(DecodeScriptText(EncodeScriptText(wide, TScriptTextEncoding::Ansi), &found), wide);
}
