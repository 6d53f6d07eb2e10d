// Script modules: registration, dispatch by upper-case name, the runner's own module.
#include "ScriptTestUtil.h"
#include "scripting/MyFastScript.h"
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

namespace {

// A module as the program's units write them: one handler per module.
class TCallMethodTest : public TfsRTTIModule {
public:
    // The constructor does the registering: it adds four methods to the script it is given, all
    // served by one lambda. The dispatch therefore rests on the name argument and not on separate
    // function pointers.
    explicit TCallMethodTest(TfsScript* s) : TfsRTTIModule(s)
    {
        // The name arrives in upper case whatever the spelling in the declaration, so the
        // comparisons below must use upper-case literals. A name that matches neither branch
        // yields Null, which is what the test of Unhandled relies on.
        auto h = [](TObject*, TfsClassVariable*, const QString& name, TfsMethodHelper& c) -> Variant {
            if (name == QLatin1String("ADDSTRING")) {
                QString v = c.ParamStr(0);
                // The delimiter goes in only between two non-empty strings. From an empty v,
                // adding 'a' gives "a", then 'b' with ';' gives "a;b", then 'c' with the default
                // gives "a;b, c".
                if (!c.ParamStr(1).isEmpty() && !v.isEmpty()) v += c.ParamStr(2);
                v += c.ParamStr(1);
                // Parameter 0 is declared var, so the result goes back through the parameter. The
                // returned Variant is empty because AddString is a procedure.
                c.SetVParam(0, Variant(v));
                return Variant();
            }
            // Index 3 is EngineType, which the test's call omits. The handler still reads it,
            // because the declared default 0 is filled in, hence "hi/0".
            if (name == QLatin1String("SENDMESSAGETOTELEGRAM")) return Variant(c.ParamStr(0) + u'/' + c.GetVParam(3).ToString());
            return Variant::Null();
        };
        s->AddMethod(QStringLiteral("procedure AddString(var Value: string; AddValue: string; Delimiter: string = ', ')"), h,
                     QStringLiteral("Strings /Kelmor"), QStringLiteral("Добавить строку"));
        // The comment in braces sits inside the parameter list and contains semicolons and colons.
        // The parser has to skip it whole, or those would be taken for further parameters.
        s->AddMethod(QStringLiteral("function SendMessageToTelegram(const MSG: string; const IDFrom: string; const IDTo: string; "
                                    "EngineType:integer = 0 {0: WinHTTP; 1: Synapse; 2: Indy}): string"),
                     h, QStringLiteral("Internet /Kelmor"), QStringLiteral("Отправить сообщение в Telegram"));
        // EntryName has a default but no type, and the script calls the procedure without
        // parentheses.
        s->AddMethod(QStringLiteral("Procedure RASConnect(const EntryName='')"), h);
        s->AddMethod(QStringLiteral("function Unhandled: Variant"), h);
        // The enum is added only if the script does not know the type name yet. wmWrite is the
        // second value, so Ord gives 1.
        if (!s->HasType(QStringLiteral("TWorkMode"))) s->AddEnum(QStringLiteral("TWorkMode"), QStringLiteral("wmRead, wmWrite"));
    }
};

QString runModules(TMyFastScript& s, const QString& text)
{
    const QString r = RunText(s, text);
    // For a compile failure the text from RunText is replaced by the script's own error string
    // under the same prefix. Run errors, which start with "RUN ", and normal output pass through
    // unchanged.
    return r.startsWith(QLatin1String("COMPILE ")) ? QStringLiteral("COMPILE ") + s.GetErrorString() : r;
}

struct Registered {
    // Tests hold this as a function-local static, so it runs once for each test that declares one.
    // The same module names are thus registered repeatedly in one process, and the tests depend on
    // that being harmless.
    Registered()
    {
        RegisterFastScriptModule();
        fsRegisterModule<TCallMethodTest>(QStringLiteral("TCallMethodTest"));
    }
};

}  // namespace

TEST(ScriptModules, DeclarationsAreParsedToleratingTheirQuirks)
{
    // Registration precedes the script, because a script takes its extra vocabulary from the
    // registered modules.
    static Registered reg;
    TMyFastScript s;
    EXPECT_EQ(runModules(s, QStringLiteral("var v: string; begin AddString(v, 'a'); AddString(v, 'b', ';'); AddString(v, 'c'); WriteLn(v); "
                                    "WriteLn(SendMessageToTelegram('hi', 'a', 'b'), ' ', Ord(wmWrite)); RASConnect; "
                                    "WriteLn(VarIsNull(Unhandled)); end.")),
              QStringLiteral("a;b, c\nhi/0 1\nTRUE\n"));
    bool found = false;
    // The function list keeps the name as declared, in mixed case, unlike the upper-case name a
    // handler receives.
    for (const TfsFunctionInfo& f : s.Functions())
        if (f.Name == QLatin1String("SendMessageToTelegram")) {
            found = true;
            EXPECT_EQ(f.Category, QStringLiteral("Internet /Kelmor"));
            EXPECT_EQ(f.Description, QStringLiteral("Отправить сообщение в Telegram"));
        }
    EXPECT_TRUE(found);
    EXPECT_TRUE(fsRTTIModuleNames().contains(QStringLiteral("TCallMethodClassFS")));
}

TEST(ScriptModules, RunnerClassForScripts)
{
    static Registered reg;
    QTemporaryDir dir;
    // The temporary directory is new and nothing is written to it, so this path is certain not to
    // exist. It goes into both the script text and the expected message.
    const QString missing = dir.path() + QStringLiteral("/none.pas");
    TMyFastScript s;
    // Setting the name from C++ needs no such file. The script reads it back through
    // ScriptFilename, whereas assigning FileName inside the script tries to find the file and
    // raises.
    s.FileName = QStringLiteral("outer.pas");
    const QString text = QStringLiteral(
        "var x: TMyFastScript; p: Variant;\n"
        "begin\n"
        "  x := TMyFastScript.Create(nil);\n"
        "  x.Lines.Text := 'ignored';\n"
        "  x.AddConst('N', 'Integer', 5);\n"
        "  x.AddVariable('V', 'string', 'v');\n"
        "  x.SetVariable('W', 7);\n"
        "  x.SyntaxType := 'PascalScript';\n"
        "  x.Lines := nil;\n"
        "  WriteLn(x.Compile, ' ', x.GetErrorString);\n"
        "  WriteLn(x.Evaluate('N * 2'), ' ', x.GetVariable('V'), x.GetVariable('W'), ' ', x.IsRunning);\n"
        "  WriteLn(ScriptFilename, ' ', SelfScript.ScriptVarName, '|');\n"
        "  try x.FileName := '%1'; except WriteLn(ExceptionMessage); end;\n"
        "  x.Free;\n"
        "end.")
                             .arg(missing);
    // N * 2 is 10 from the constant 5. V was added with AddVariable, while W exists merely through
    // SetVariable. The blank after TRUE precedes an empty error string, since the inner script
    // compiled once its Lines were set to nil.
    EXPECT_EQ(runModules(s, text), QStringLiteral("TRUE \n10 v7 FALSE\nouter.pas |\nСкрипт %1 не найден.\n").arg(missing));

    // A compile error of the inner script is read through GetErrorString.
    TMyFastScript s2;
    // The inner text has three lines, and y stands on the second at column 3, hence "(2:3)". The
    // inner failure makes Compile return False without raising, so the outer script goes on to
    // print the message.
    EXPECT_EQ(runModules(s2, QStringLiteral("var x: TMyFastScript; l: TStringList;\nbegin x := TMyFastScript.Create(nil); l := TStringList.Create;\n"
                                     " l.Text := 'begin' + #13#10 + '  y := 1;' + #13#10 + 'end.'; x.Lines := l;\n"
                                     " if not x.Compile then WriteLn(x.GetErrorString); l.Free; x.Free; end.")),
              QStringLiteral("Ошибка : Неизвестный идентификатор 'y' (2:3)\n"));

    // Read-only properties and unknown plain functions.
    TMyFastScript s3;
    // The "RUN " prefix shows that the assignment compiles and is refused only when executed.
    EXPECT_EQ(runModules(s3, QStringLiteral("var x: TMyFastScript; begin x := TMyFastScript.Create(nil); x.IsRunning := True; end.")),
              QStringLiteral("RUN Свойство 'IsRunning' только для чтения"));
    TMyFastScript s4;
    // The lambda promises a Variant but has no return statement, so it is valid only because
    // RaiseMethodNotFound throws. It passes on the name it received, which is why the message
    // shows it in upper case.
    s4.AddMethod(QStringLiteral("function ScriptFilenameX: string"), [](TObject*, TfsClassVariable*, const QString& n, TfsMethodHelper&) -> Variant {
        RaiseMethodNotFound(QStringLiteral("TCallMethodClassFS"), QString(), n);
    });
    EXPECT_EQ(runModules(s4, QStringLiteral("begin ScriptFilenameX; end.")),
              QStringLiteral("RUN В модуле TCallMethodClassFS не найдено: процедура или функция SCRIPTFILENAMEX"));
    try {
        RaisePropertyNotFound(QStringLiteral("TCallMethodClassFS"), QStringLiteral("TMyFastScript"), QStringLiteral("XYZ"));
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("В модуле TCallMethodClassFS не найдено: cвойство TMyFastScript.XYZ"));
    }
}

TEST(ScriptModules, EachScriptHasItsOwnRegistrations)
{
    static Registered reg;
    TMyFastScript a, b;
    // This addition is made on one script object, not through a module, so it must not reach b,
    // although both share the module names checked below.
    a.AddVariable(QStringLiteral("OnlyA"), QStringLiteral("integer"), Variant(1));
    EXPECT_TRUE(a.Find(QStringLiteral("OnlyA")));
    EXPECT_FALSE(b.Find(QStringLiteral("OnlyA")));
    EXPECT_TRUE(b.Find(QStringLiteral("AddString")));
    EXPECT_TRUE(b.Find(QStringLiteral("TMyFastScript")));
    // A plain script without modules knows only the engine's vocabulary.
    TfsScript bare;
    EXPECT_FALSE(bare.Find(QStringLiteral("AddString")));
    EXPECT_TRUE(bare.Find(QStringLiteral("IntToStr")));
}

// What the modules register is built once and shared; each script still has
// its own values of registered variables and its own changes to classes, and
// scripts made on several threads at once all see the whole vocabulary.
class TCallMethodShared : public TfsRTTIModule {
public:
    explicit TCallMethodShared(TfsScript* s) : TfsRTTIModule(s)
    {
        s->AddVariable(QStringLiteral("SharedCounter"), QStringLiteral("integer"), Variant(7));
        TfsClassVariable* c = s->AddClass(QStringLiteral("TSharedThing"), QStringLiteral("TObject"));
        c->AddMethod(QStringLiteral("function Kind: string"), [](TObject*, TfsClassVariable*, const QString&, TfsMethodHelper&) -> Variant {
            return Variant(QStringLiteral("shared"));
        });
    }
};

TEST(ScriptModules, SharedRegistryKeepsEachScriptsVariablesAndClassesItsOwn)
{
    static Registered reg;
    // Nothing here takes the module out again, so it stays in the process-wide list for scripts
    // made by later tests.
    fsRegisterModule<TCallMethodShared>(QStringLiteral("TCallMethodShared"));
    TMyFastScript a, b;
    EXPECT_EQ(runModules(a, QStringLiteral("begin SharedCounter := SharedCounter + 1; WriteLn(SharedCounter); end.")), QStringLiteral("8\n"));
    EXPECT_EQ(a.GetVariable(QStringLiteral("SharedCounter")).ToInt(), 8);
    // a has already run and changed its counter to 8 by now, so a value of 7 here proves that the
    // variable's storage is not shared.
    EXPECT_EQ(b.GetVariable(QStringLiteral("SharedCounter")).ToInt(), 7);
    EXPECT_EQ(runModules(b, QStringLiteral("begin WriteLn(SharedCounter); end.")), QStringLiteral("7\n"));
    // A member one script adds to a registered class stays in that script.
    TfsClassVariable* own = a.FindClass(QStringLiteral("TSharedThing"));
    ASSERT_NE(own, nullptr);
    own->AddMethod(QStringLiteral("function OnlyInA: integer"), [](TObject*, TfsClassVariable*, const QString&, TfsMethodHelper&) -> Variant { return Variant(1); });
    // The class is looked up again instead of using the pointer, to show that a now resolves the
    // name to its changed class. KIND must still be there, so the change adds to the registered
    // members and does not replace them.
    EXPECT_TRUE(a.FindClass(QStringLiteral("TSharedThing"))->HasOwnMember(QStringLiteral("ONLYINA")));
    EXPECT_TRUE(a.FindClass(QStringLiteral("TSharedThing"))->HasOwnMember(QStringLiteral("KIND")));
    EXPECT_FALSE(b.FindClass(QStringLiteral("TSharedThing"))->HasOwnMember(QStringLiteral("ONLYINA")));
    TMyFastScript c;
    // c is made after the change, b before it. Checking both shows that neither existing nor new
    // scripts pick up a's member, so the shared registry itself was not altered.
    EXPECT_FALSE(c.FindClass(QStringLiteral("TSharedThing"))->HasOwnMember(QStringLiteral("ONLYINA")));
    EXPECT_TRUE(c.Vocabulary().FindClass(QStringLiteral("TSharedThing")) != nullptr);

    // Scripts made and run on several threads at once, after a change of the
    // module list (the registry is built again once, by whichever comes first).
    fsRTTIModulesChanged();
    // Atomic because four threads increment it. The workers only count, and the expectation is
    // checked on the main thread after the joins, which also keep the captured reference valid.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&good] {
            for (int i = 0; i < 20; ++i) {
                TMyFastScript s;
                QString out;
                // The callback holds a reference to this iteration's own string, so output from
                // other threads cannot mix in.
                s.OnWrite = [&out](const QString& text) { out += text; };
                // Each iteration makes a new script, so the counter starts at 7 and prints 8 every
                // time. AddString on the empty v adds no delimiter, giving "8x".
                s.Lines = QStringList{QStringLiteral("var v: string; begin SharedCounter := SharedCounter + 1; AddString(v, 'x');"),
                                      QStringLiteral("WriteLn(SharedCounter, v); end.")};
                if (s.Run() && out == QStringLiteral("8x\n")) ++good;
            }
        });
    for (std::thread& t : threads) t.join();
    // Four threads of 20 scripts each. A failed run or any difference in output lowers the total.
    EXPECT_EQ(good.load(), 80);
}

TEST(ScriptModules, EveryRegistrationTextRegistersACallableName)
{
    // Texts as the program's modules register them, quirks included; each
    // handler answers its parameter count and the text of its parameters.
    struct Case {
        const char* syntax;
        const char* call;
        // The parameter count, a colon and the values joined by commas, without the newline that
        // WriteLn adds.
        const char* expected;
    };
    // The quirks in turn: no leading keyword and an out parameter; a default with an unclosed
    // quote, read as empty; an unknown type and an untyped parameter; a repeated parameter name,
    // still two parameters; comments of both kinds; a closing parenthesis too early, with the rest
    // ignored; a Null default on an int64 that still lets 'abc' through; a name in square
    // brackets, counted as a parameter.
    const Case cases[] = {
        {"TryGetFieldIndex(const name: AnsiString; out index: Integer): Boolean", "TryGetFieldIndex('a', i)", "2:a,0"},
        {"function ListFiles(Dir :string; Filemask :string = ')", "ListFiles('d')", "2:d,"},
        {"function Odd1(Value: TUnknownThing; Other = 5): string", "Odd1(1)", "2:1,5"},
        {"procedure Twice(a: Integer; a: Integer)", "Twice(1, 2)", "2:1,2"},
        {"function Cmt(A: Integer = 1 {one}; B: string = 'x' (* two *)): string", "Cmt", "2:1,x"},
        {"function Stray(Value: double; ADigit: Integer = 0) {mode}): double", "Stray(2)", "2:2,0"},
        {"function Nullable(const V1: Variant; const V2: int64=Null): Variant", "Nullable(1, 'abc')", "2:1,abc"},
        {"function Weird(a: Integer; [b]): string", "Weird(1, 'two')", "2:1,two"},
    };
    for (const Case& c : cases) {
        // A new script for each case keeps one declaration from affecting the next.
        TfsScript s;
        s.AddMethod(QString::fromUtf8(c.syntax), [](TObject*, TfsClassVariable*, const QString&, TfsMethodHelper& h) -> Variant {
            QStringList parts;
            // Count covers declared parameters, including those the call leaves out. Cmt is called
            // with none and still reports "2:1,x" from its defaults.
            for (int i = 0; i < h.Count(); ++i) parts << h.GetVParam(i).ToString();
            return Variant(QString::number(h.Count()) + u':' + parts.join(u','));
        });
        // The variable i serves the out parameter of the first case and starts at 0. Even a
        // procedure such as Twice is used as an expression here, and its handler's result is
        // printed.
        EXPECT_EQ(RunText(s, QStringLiteral("var i: Integer; begin WriteLn(%1); end.").arg(QString::fromUtf8(c.call))),
                  QString::fromUtf8(c.expected) + u'\n')
            << c.syntax;
    }
}

TEST(ScriptModules, AModuleThatThrowsLeavesTheOthersRegistered)
{
    static Registered reg;
    struct Throwing : TfsRTTIModule {
        explicit Throwing(TfsScript* s) : TfsRTTIModule(s) { throw Exception(QStringLiteral("broken module")); }
    };
    // The constructor's exception must not escape from this call or from making the script below.
    // AddString belongs to a module registered earlier, SelfScript to the runner's own.
    fsRegisterModule<Throwing>(QStringLiteral("TCallMethodThrowing"));
    TMyFastScript s;
    EXPECT_TRUE(s.Find(QStringLiteral("AddString")));
    EXPECT_TRUE(s.Find(QStringLiteral("SelfScript")));
}

TEST(ScriptModules, SetsOfRegisteredSetTypesTravelAsBitMasks)
{
    TfsScript s;
    // A value's position gives its bit: ixPrimary is 1, ixUnique 2, ixDescending 4 and
    // ixCaseInsensitive 8.
    s.AddEnumSet(QStringLiteral("TIndexOptions"), QStringLiteral("ixPrimary, ixUnique, ixDescending, ixCaseInsensitive"));
    // Both handlers capture this by reference, so what SetOptions receives is what GetOptions
    // returns, and the test can read the last mask after the run.
    int64_t stored = 0;
    s.AddMethod(QStringLiteral("procedure SetOptions(Options: TIndexOptions)"), [&](TObject*, TfsClassVariable*, const QString&, TfsMethodHelper& h) -> Variant {
        stored = h.GetVParam(0).ToInt64();
        return Variant();
    });
    s.AddMethod(QStringLiteral("function GetOptions: TIndexOptions"), [&](TObject*, TfsClassVariable*, const QString&, TfsMethodHelper&) -> Variant {
        return Variant(int32_t(stored));
    });
    // SetOptions gets 2 + 8 = 10, and m holds that plain number, yet "in" still tests its bits.
    // Include makes it 11 and Exclude 9; adding ixDescending gives 13 without changing m, which
    // therefore equals 1 + 8.
    EXPECT_EQ(RunText(s, QStringLiteral("var o: TIndexOptions; m: Variant;\n"
                                        "begin\n"
                                        "  SetOptions([ixUnique, ixCaseInsensitive]);\n"
                                        "  m := GetOptions;\n"
                                        "  WriteLn(ixUnique in m, ' ', ixPrimary in m, ' ', ixCaseInsensitive in m);\n"
                                        "  Include(m, ixPrimary); Exclude(m, ixUnique);\n"
                                        "  WriteLn(LongWord(m), ' ', LongWord(m + [ixDescending]), ' ', m = [ixPrimary, ixCaseInsensitive]);\n"
                                        "  o := [ixDescending]; SetOptions(o + [ixPrimary]);\n"
                                        "end.")),
              QStringLiteral("TRUE FALSE TRUE\n9 13 TRUE\n"));
    // The script's last call passes 4 + 1, the union of ixDescending and ixPrimary.
    EXPECT_EQ(stored, 5);
}

TEST(ScriptModules, ErrorsOfACalledScriptReachTheCallerAsExceptions)
{
    static Registered reg;
    TMyFastScript s;
    // The inner source is a string literal of the outer script, so its own quotes are doubled. x
    // is compiled but Run is not called on it; its functions are entered through CallFunction and
    // Evaluate. Fail takes no parameters and is called with Null.
    const QString text = QStringLiteral(
        "var x: TMyFastScript; l: TStringList; v: Variant;\n"
        "begin\n"
        "  x := TMyFastScript.Create(nil); l := TStringList.Create;\n"
        "  l.Text := 'var n: Integer;' + #13#10 + 'function Boom(a: Integer): Integer; begin n := n + 1; Result := 10 div a; end;' + #13#10 +\n"
        "            'function Fail: Integer; begin raise EConvertError.Create(''bad value''); end;' + #13#10 + 'begin end.';\n"
        "  x.Lines := l;\n"
        "  WriteLn(x.Compile, ' ', x.CallFunction('Boom', 2));\n"
        "  try v := x.CallFunction('Boom', 0); WriteLn('no error'); except on E: EDivByZero do WriteLn('caught ', E.ClassName, ': ', E.Message); end;\n"
        "  try v := x.CallFunction('Fail', Null); except on E: EConvertError do WriteLn('caught ', E.Message); end;\n"
        "  try v := x.Evaluate('Boom(0)'); except WriteLn('eval: ', ExceptionMessage); end;\n"
        "  WriteLn(x.IsRunning, ' ', SelfScript.IsRunning, ' ', x.GetVariable('n'));\n"
        "  x.Free; l.Free;\n"
        "end.");
    // Boom raises n before it divides, so the two failing calls count as well and n ends at 3.
    // CallFunction keeps the exception class, so the handlers can select by type, while Evaluate
    // puts its own text before the message. After the errors x is no longer running, but the
    // calling script is.
    EXPECT_EQ(runModules(s, text), QStringLiteral("TRUE 5\ncaught EDivByZero: Division by zero\ncaught bad value\n"
                                           "eval: Ошибка выполнения функции: Division by zero\nFALSE TRUE 3\n"));
}

TEST(ScriptModules, ANameTwoTypesShareTakesTheExpectedType)
{
    TfsScript s;
    // clNone and clDefault are also colour constants known to the engine, while clMax belongs to
    // the enum alone.
    s.AddEnum(QStringLiteral("TCompressionLevel"), QStringLiteral("clNone, clFastest, clDefault, clMax"));
    // Returning the parameter unchanged makes the output show which of the two meanings was
    // chosen.
    auto echo = [](TObject*, TfsClassVariable*, const QString&, TfsMethodHelper& h) -> Variant { return h.GetVParam(0); };
    s.AddMethod(QStringLiteral("function Pack(Level: TCompressionLevel = clDefault): Integer"), echo);
    s.AddMethod(QStringLiteral("function ColorOf(C: TColor = clDefault): Integer"), echo);
    // With no expected type, clNone is the colour 536870911. As an argument it follows the
    // parameter's type: 0 for Pack, the colour for ColorOf. Omitted arguments resolve clDefault
    // the same way, to 2 and 536870912, and the assignment to l takes the variable's type, giving
    // 2.
    EXPECT_EQ(RunText(s, QStringLiteral("var l: TCompressionLevel;\n"
                                        "begin\n"
                                        "  WriteLn(clNone, ' ', Pack(clNone), ' ', Pack, ' ', ColorOf(clNone), ' ', ColorOf, ' ', Pack(clMax));\n"
                                        "  l := clDefault; WriteLn(l);\n"
                                        "end.")),
              QStringLiteral("536870911 0 2 536870911 536870912 3\n2\n"));
}
