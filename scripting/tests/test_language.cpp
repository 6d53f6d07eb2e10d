// The Pascal dialect: statements, expressions, routines, errors, stopping.
#include "ScriptTestUtil.h"
#include "core/FormatSettings.h"
#include "core/ClientDataSet.h"
#include "core/StringList.h"
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

// The member initializer of saved runs before the constructor body, so it catches the separator
// that was in force before the point is set. The destructor puts it back on each way out of the
// scope, a failed ASSERT's early return included. The thousand separator is not covered, so a test
// that needs one sets it by hand.
struct DotDecimal {
    QChar saved = FormatSettings().DecimalSeparator;
    DotDecimal() { FormatSettings().DecimalSeparator = u'.'; }
    ~DotDecimal() { FormatSettings().DecimalSeparator = saved; }
};

// Both checks are EXPECTs, so a program that fails to compile or ends with an error is reported
// with its message and position, and the output gathered so far is still returned. The caller's
// comparison then fails as well and shows how far the program got.
QString out(const QString& program)
{
    ScriptRun r = RunPascal(program);
    EXPECT_TRUE(r.compiled) << r.script->ErrorMsg.toStdString() << " at " << r.script->ErrorPos.toStdString();
    EXPECT_TRUE(r.script->ErrorMsg.isEmpty()) << r.script->ErrorMsg.toStdString() << " at " << r.script->ErrorPos.toStdString();
    return r.output;
}

}  // namespace

// Each row is a whole program with the exact text it must write, line ends included. Several rules
// are packed into one row, so a mismatch has to be read against the part of the output that
// differs.
TEST(ScriptLanguage, ProgramsPrintWhatPascalPrints)
{
    // The expected texts write fractions with a point, as in 2.50 and 0.3. FloatToStr and Format
    // follow the global separator, so without this guard the rows would depend on the setting left
    // by the program.
    DotDecimal dot;
    // Some results need working out. In the loop row 1+2+4+5 gives 12, doubling stops at 192, and
    // taking 7 away 21 times gives 45. Nest(0) is 6, Nest(1) is 6+6*6=42 and Nest(2) is
    // 6+42*6=258, which holds only while [1, 2, 3] stays unchanged. Round takes halves to the even
    // neighbour, so 2.5 and 3.5 print as 2 and 4, while Trunc(-2.7) cuts towards zero to -2.
    const struct {
        const char* program;
        const char* expected;
    } cases[] = {
        // Comments of all three kinds, #codes and $hex.
        {"begin { a } (* b *) // c\n WriteLn('a'#65#$42, $1F, ' ', 'it''s'); end.", "aAB31 it's\n"},
        // One-based strings, assignment to a character, Copy/Pos/Delete/Insert.
        {"var s: string; begin s := 'hello'; s[1] := 'J'; Delete(s, 2, 1); Insert('EE', s, 2); WriteLn(s, Pos('l', s), Copy(s, 3, 2)); end.",
         "JEEllo4El\n"},
        // Integer and float arithmetic, div/mod signs, precedence.
        {"begin WriteLn(7 div 2, ' ', -7 div 2, ' ', -7 mod 3, ' ', 2 + 3 * 4, ' ', (2 + 3) * 4, ' ', 1 shl 4, ' ', 10 / 4:0:2); end.",
         "3 -3 -1 14 20 16 2.50\n"},
        // Typed variables convert on assignment.
        {"var i: Integer; d: Double; s: string; b: Boolean; begin i := 3.7; d := 2; s := 42; b := 1; WriteLn(i, ' ', FloatToStr(d), ' ', s, ' ', b); end.",
         "4 2 42 TRUE\n"},
        // for/while/repeat with break and continue.
        {"var i, n: Integer; begin n := 0; for i := 1 to 10 do begin if i = 3 then continue; if i = 6 then break; n := n + i; end; "
         "while n < 100 do n := n * 2; repeat Dec(n, 7) until n < 50; WriteLn(n); end.",
         "45\n"},
        {"var i: Integer; s: string; begin for i := 5 downto 3 do s := s + IntToStr(i); for i := 3 to 1 do s := s + 'x'; WriteLn(s); end.", "543\n"},
        // case with lists, ranges, strings and else.
        {"var i: Integer; begin for i := 0 to 6 do case i of 1, 2: Write('a'); 3..5: Write('b'); else Write('-') end; WriteLn; "
         "case 'x' of 'a'..'m': WriteLn('low'); 'n'..'z': WriteLn('high'); end; end.",
         "-aabbb-\nhigh\n"},
        // Routines: var/const/out parameters, defaults, Result, recursion, Exit with a value, forward.
        {"procedure Swap(var a, b: Integer); var t: Integer; begin t := a; a := b; b := t; end;\n"
         "procedure Get(out x: Integer); begin x := 9; end;\n"
         "function Add(a: Integer; b: Integer = 10): Integer; begin Result := a + b; end;\n"
         "function Fact(n: Integer): Int64; begin if n <= 1 then Exit(1); Fact := n * Fact(n - 1); end;\n"
         "function Later: string; forward;\n"
         "function Sooner: string; begin Result := Later + '!'; end;\n"
         "function Later: string; begin Result := 'later'; end;\n"
         "var x, y: Integer; begin x := 1; y := 2; Swap(x, y); Get(x); WriteLn(x, y, ' ', Add(1), ' ', Add(1, 2), ' ', Fact(20), ' ', Sooner); end.",
         "91 11 3 2432902008176640000 later!\n"},
        // A routine called before its declaration.
        {"procedure A; begin B(2); end; procedure B(n: Integer); begin WriteLn(n * 2); end; begin A; end.", "4\n"},
        // Static, two-dimensional and open arrays; array of const; High/Low; SetLength.
        {"var a: array[1..3] of Integer; m: array[0..1, 0..1] of Integer; d: array of string; i: Integer;\n"
         "function Sum(const v: array of Integer): Integer; var k: Integer; begin Result := 0; for k := Low(v) to High(v) do Result := Result + v[k]; end;\n"
         "begin for i := 1 to 3 do a[i] := i * 10; m[1, 0] := 5; SetLength(d, 2); d[1] := 'z'; "
         "WriteLn(Sum(a), ' ', Sum([1, 2, 3]), ' ', m[1, 0] + m[0, 1], ' ', Length(d), d[1], ' ', Low(a), High(a), ' ', Format('%s=%d', ['k', 5])); end.",
         "60 6 5 2z 13 k=5\n"},
        // An array of constants stays as written whatever its receivers do: a value
        // parameter changed by the callee, the same array in a recursion, a variable
        // holding it and changed through an index.
        {"function Sum(const A: array of Integer): Integer; var i: Integer; begin Result := 0; for i := 0 to High(A) do Result := Result + A[i]; end;\n"
         "procedure Bump(A: array of Integer); begin A[0] := A[0] + 100; Write(Sum(A), ' '); end;\n"
         "function Nest(Depth: Integer): Integer; begin Result := Sum([1, 2, 3]); if Depth > 0 then Result := Result + Nest(Depth - 1) * Sum([1, 2, 3]); end;\n"
         "var V: Variant; i: Integer; begin for i := 1 to 3 do Bump([1, 2, 3]); "
         "for i := 1 to 2 do begin V := [1, 2, 3]; V[0] := V[0] + 50; Write(Sum(V), ' '); end; WriteLn(Sum([1, 2, 3]), ' ', Nest(2)); end.",
         "106 106 106 56 56 6 258\n"},
        // Enumerations, sets and in.
        {"type TColor = (clRed, clGreen, clBlue); var c: TColor; s: set of TColor;\n"
         "begin s := [clRed, clBlue]; Include(s, clGreen); Exclude(s, clRed); c := clBlue; "
         "WriteLn(Ord(c), ' ', c in s, ' ', clRed in s, ' ', 5 in [1..4, 6], ' ', 'b' in ['a'..'c'], ' ', Ord(High(TColor))); end.",
         "2 TRUE FALSE FALSE TRUE 2\n"},
        // Constants, typed constants.
        {"const N = 3; Names: array[0..2] of string = ('a', 'b', 'c'); Pi2 = 2 * 3; begin WriteLn(N * Pi2, Names[N - 1]); end.", "18c\n"},
        // Exceptions: except/on/else, finally, re-raise, class of a run-time error.
        {"var i: Integer; begin\n"
         " try raise EConvertError.Create('bad') except on E: EConvertError do WriteLn('C:', E.Message, ':', E.ClassName); end;\n"
         " try try i := 0; i := 1 div i; finally WriteLn('fin'); end; except on E: EDivByZero do WriteLn('Z:', E.Message); on E: Exception do WriteLn('other'); end;\n"
         " try try StrToInt('x1'); except raise; end; except WriteLn(ExceptionMessage); end;\n"
         " try raise Exception.CreateFmt('n=%d', [5]); except on E: EConvertError do WriteLn('no'); else WriteLn('else ', ExceptionMessage); end;\n"
         "end.",
         "C:bad:EConvertError\nfin\nZ:Division by zero\n'x1' is not a valid integer value\nelse n=5\n"},
        // Objects: creation, methods, default and indexed properties, is/as, with, Free.
        {"var l: TStringList; o: TObject; begin l := TStringList.Create; try l.Add('b=2'); l.Add('a=1'); l.Sorted := True; "
         "o := l; with l do WriteLn(Count, ' ', l[0], ' ', Strings[1], ' ', Values['b'], ' ', Names[0]); "
         "WriteLn(o is TStringList, ' ', o is TStrings, ' ', (o as TStrings).Count, ' ', o.ClassName); "
         "l.Sorted := False; l[0] := 'c=3'; l.Strings[1] := 'd'; WriteLn(l.CommaText); finally l.Free; end; WriteLn(Assigned(nil)); end.",
         "2 a=1 b=2 2 a\nTRUE TRUE 2 TStringList\nc=3,d\nFALSE\n"},
        // Run-time library: formatting of numbers and strings.
        {"begin WriteLn(Format('%5.2f|%-4d|%.3d|%x|%s', [3.14159, 42, 7, 255, 'ab']), ' ', FormatFloat('#,##0.00', 1234.5), ' ', "
         "FormatFloat('0.###', 2.5), ' ', IntToHex(255, 4), ' ', UpperCase('abc'), ' ', Trim('  x '), '|', StringReplace('aXbX', 'X', '-', [rfReplaceAll]), "
         "' ', QuotedStr('a''b'), ' ', Round(2.5), Round(3.5), Trunc(-2.7), ' ', StrToIntDef('z', -1), ' ', FloatToStr(0.1 + 0.2)); end.",
         " 3.14|42  |007|FF|ab 1,234.50 2.5 00FF ABC x|a-b- 'a''b' 24-2 -1 0.3\n"},
    };
    // The '#,##0.00' row needs this: the comma in the mask asks for grouping, and the character
    // written comes from the global setting, so 1234.5 becomes 1,234.50.
    FormatSettings().ThousandSeparator = u',';
    // The expected side is a plain C string, so the output is turned into std::string to compare
    // contents. The program text is added to the failure because the rows have no names.
    for (const auto& c : cases) EXPECT_EQ(out(QString::fromUtf8(c.program)).toStdString(), c.expected) << c.program;
    // The setting is global to the process, so the comma must not stay for later tests. A failed
    // EXPECT does not leave the function, so a mismatch in the loop still reaches this line.
    FormatSettings().ThousandSeparator = QChar(0x00A0);
}

// Positions are "row:column", both counted from one. An error is placed at the token where the
// compiler notices it: the missing ';' after 'i := 1' is reported at the next 'i', 4:3, and the
// unclosed string at its opening quote, 2:11. In the last row x is undeclared too, yet the missing
// expression is what gets reported.
TEST(ScriptLanguage, CompileErrorsCarryRowAndColumn)
{
    const struct {
        const char* program;
        const char* pos;
        const char* msg;
    } cases[] = {
        {"begin\n  x := 1;\nend.", "2:3", "Неизвестный идентификатор 'x'"},
        {"var i: Integer;\nbegin\n  i := 1\n  i := 2;\nend.", "4:3", "Ожидается ';'"},
        {"begin\n  WriteLn('abc);\nend.", "2:11", "Незакрытая строка"},
        {"var i: Integr;\nbegin end.", "1:8", "Неизвестный тип 'Integr'"},
        {"procedure P(a: Integer); begin end;\nbegin\n  P(1, 2);\nend.", "3:3", "Слишком много фактических параметров"},
        {"begin\n  x := ;\nend.", "2:8", "Ожидается выражение"},
    };
    for (const auto& c : cases) {
        // RunPascal hands back the script object even when compiling fails, which is what lets the
        // error fields be read here.
        ScriptRun r = RunPascal(QString::fromUtf8(c.program));
        EXPECT_FALSE(r.compiled) << c.program;
        EXPECT_EQ(r.script->ErrorPos.toStdString(), c.pos) << c.program;
        EXPECT_EQ(r.script->ErrorMsg.toStdString(), c.msg) << c.program;
    }
}

// A run-time error does not undo the compile result: compiled stays true, and the failure shows in
// ErrorMsg and ErrorPos. What was written before the error stays in the output.
TEST(ScriptLanguage, RuntimeErrorsStopWithMessageAndLine)
{
    ScriptRun r = RunPascal("var a: array[1..2] of Integer;\nbegin\n  WriteLn('before');\n  a[3] := 1;\n  WriteLn('after');\nend.");
    ASSERT_TRUE(r.compiled);
    EXPECT_EQ(r.output, QStringLiteral("before\n"));
    EXPECT_EQ(r.script->ErrorMsg, QStringLiteral("Индекс 3 вне границ [1..2]"));
    // The position is the start of the failing statement, not of the index inside the brackets.
    // The range message carries no line of its own, unlike the division error below, so the row is
    // found here.
    EXPECT_EQ(r.script->ErrorPos, QStringLiteral("4:3"));

    // An error inside a routine names the routine's line.
    ScriptRun r2 = RunPascal("function F(x: Integer): Integer;\nbegin\n  Result := 10 div x;\nend;\nbegin\n  F(0);\nend.");
    // The engine's own words are said in Russian with the line; inside the
    // script (E.Message) they stay as scripts read them.
    EXPECT_EQ(r2.script->ErrorMsg, QStringLiteral("Деление на ноль (строка 3)"));
    EXPECT_EQ(r2.script->ErrorPos, QStringLiteral("3:3"));

    // An unhandled script exception gives its message; EAbort ends silently.
    ScriptRun r3 = RunPascal("begin\n raise Exception.Create('Нет связи с кассой');\nend.");
    // A message raised by the script itself is passed on word for word, with no line added,
    // because it is meant for the user as written.
    EXPECT_EQ(r3.script->ErrorMsg, QStringLiteral("Нет связи с кассой"));
    ScriptRun r4 = RunPascal("begin\n WriteLn('a'); Abort; WriteLn('b');\nend.");
    // With an empty ErrorMsg, an aborted script looks to the host like one that ran to its end.
    // The missing 'b' in the output is what shows that it stopped.
    EXPECT_TRUE(r4.script->ErrorMsg.isEmpty());
    EXPECT_EQ(r4.output, QStringLiteral("a\n"));

    // Texts nested beyond reason are refused, not a crash.
    ScriptRun deep = RunPascal(QStringLiteral("begin WriteLn(") + QString(5000, u'(') + u'1' + QString(5000, u')') + QStringLiteral("); end."));
    // The nesting limit is met while compiling, so such a text never gets as far as running. The
    // recursion below differs: its text is simple and the limit is met during the run.
    EXPECT_FALSE(deep.compiled);
    EXPECT_EQ(deep.script->ErrorMsg, QStringLiteral("Слишком сложное выражение"));

    // Deep recursion is an error, not a crash.
    ScriptRun r5 = RunPascal("procedure P; begin P; end;\nbegin P; end.");
    EXPECT_EQ(r5.script->ErrorMsg, QStringLiteral("Переполнение стека"));
}

// A run-time error that leaves a script for the program is said in Russian
// from the engine's words, with the line; the English goes to the log.
TEST(ScriptLanguage, ErrorsLeavingTheScriptAreRussianWithTheLine)
{
    // Values inside the engine's message are carried over into the translation: the index 7, the
    // type names, and quoted names, whose quotes become «». The 'QTY' row shows that text standing
    // before the matched words is kept. A message with no match comes back unchanged, so
    // translating a Russian text again does no harm.
    const struct {
        const char* English;
        const char* Russian;
    } words[] = {
        {"Division by zero", "Деление на ноль"},
        {"Floating point division by zero", "Деление на ноль"},
        {"Invalid floating point operation", "Недопустимая операция с дробным числом"},
        {"Range check error", "Выход за границы допустимого диапазона"},
        {"List index out of bounds (7)", "Индекс списка вне границ (7)"},
        {"'x1' is not a valid integer value", "«x1» не является целым числом"},
        {"Could not convert variant of type (UnicodeString) into type (Double)",
         "Значение типа UnicodeString не преобразуется в тип Double"},
        {"Cannot perform this operation on a closed dataset", "Действие невозможно: набор данных закрыт"},
        {"TaThisField 'QTY' not found", "TaThisПоле «QTY» не найдено"},
        {"Нет связи с кассой", "Нет связи с кассой"},      // already Russian: as it is
        {"My own words", "My own words"},                  // a script's own text: as it is
    };
    // This function translates the words alone. The "(строка N)" ending is not part of its result
    // and appears when the error leaves a running script, as checked below.
    for (const auto& w : words) EXPECT_EQ(fsRunErrorText(QString::fromUtf8(w.English)), QString::fromUtf8(w.Russian)) << w.English;

    // A function the program calls: the alert's text has the line, the class stays.
    TfsScript s;
    // The text is split into rows because the expected message counts them: 'Result := a div n' is
    // row 6. Nothing calls Execute here, so a compiled script's functions can be called without
    // running its main block first.
    s.Lines = QStringLiteral("function Total(n: Integer): Integer;\nvar a: Integer;\nbegin\n  a := 10;\n  Result := 1;\n"
                             "  Result := a div n;\nend;\nfunction Own: Integer;\nbegin\n  raise Exception.Create('Нет бумаги');\nend;\nbegin end.")
                  .split(u'\n');
    ASSERT_TRUE(s.Compile());
    // CallFunction lets the error out as a C++ exception, whereas Execute leaves it in ErrorMsg.
    // Catching EDivByZero rather than the base class proves that rewording the message keeps the
    // class. ADD_FAILURE covers the case where the call returns normally.
    try {
        s.CallFunction(QStringLiteral("Total"), Variant(0));
        ADD_FAILURE() << "no error";
    } catch (const EDivByZero& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Деление на ноль (строка 6)"));
    }
    try {
        s.CallFunction(QStringLiteral("Own"), Variant());
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // The script's own text gets no line number, the same rule as for an exception that ends
        // Execute.
        EXPECT_EQ(e.Message(), QStringLiteral("Нет бумаги"));
    }
    // Inside the script the words stay the engine's own.
    ScriptRun r = RunPascal("var n: Integer;\nbegin\n  n := 0;\n  try WriteLn(1 div n); except on E: Exception do WriteLn(E.Message); end;\nend.");
    EXPECT_EQ(r.output, QStringLiteral("Division by zero\n"));
}

// Variables a and b refer to one list, and a.Free leaves b holding a reference to an object that
// is gone. The engine must notice this at b.Add, name the member in the message and stop there,
// instead of touching freed memory.
TEST(ScriptLanguage, FreedObjectGivesErrorNotCrash)
{
    ScriptRun r = RunPascal("var a, b: TStringList;\nbegin\n  a := TStringList.Create; b := a;\n  a.Free;\n  b.Add('x');\nend.");
    EXPECT_EQ(r.script->ErrorMsg, QStringLiteral("Ссылка на объект пуста или объект освобожден (Add)"));
    EXPECT_EQ(r.script->ErrorPos, QStringLiteral("5:3"));
    // An object the program owns is not freed by the script.
    TStringList owned;
    // The script is declared after the list it refers to, so it is destroyed first and its
    // variable L does not outlive the object.
    TfsScript s;
    // The list lives on the C++ stack, so a real Free from the script would destroy it twice. For
    // an object handed in this way L.Free has to leave it alive, and the following L.Add must
    // still work.
    s.AddVariable(QStringLiteral("L"), QStringLiteral("TStringList"), Variant::FromObject(&owned));
    s.Lines = QStringList{QStringLiteral("begin L.Add('x'); L.Free; L.Add('y'); end.")};
    ASSERT_TRUE(s.Compile());
    s.Execute();
    EXPECT_TRUE(s.ErrorMsg.isEmpty()) << s.ErrorMsg.toStdString();
    // Two items mean that both the Add before L.Free and the one after it reached the same living
    // list.
    EXPECT_EQ(owned.Count(), 2);
}

// Execute blocks the calling thread, so stopping has to come either from another thread through
// Terminate or from the per-line hook, which runs inside Execute. Both ways are tried here.
TEST(ScriptLanguage, EndlessLoopCanBeStopped)
{
    TfsScript s;
    s.Lines = QStringList{QStringLiteral("var i: Integer; begin i := 0; while True do i := i + 1; end.")};
    ASSERT_TRUE(s.Compile());
    // The thread waits for IsRunning before asking for the stop, so that the request does not come
    // before the run has begun.
    std::thread stopper([&] {
        while (!s.IsRunning()) QThread::msleep(1);
        // The pause gives the loop time to go round, so that i is above zero when it is checked
        // afterwards.
        QThread::msleep(30);
        s.Terminate();
    });
    s.Execute();
    // The join must come before the end of the test: the thread uses s by reference, and
    // destroying a std::thread that is still joinable ends the process.
    stopper.join();
    EXPECT_FALSE(s.IsRunning());
    // Global variables keep their values after a stopped run and can still be read by the host.
    EXPECT_GT(s.GetVariable(QStringLiteral("i")).ToInt64(), 0);

    // The per-line hook sees every statement and may stop the script.
    TfsScript h;
    QStringList seen;
    h.Lines = QStringLiteral("var i: Integer;\nbegin\n  i := 1;\n  repeat\n    i := i + 1;\n  until False;\nend.").split(u'\n');
    // The position is stored before the count is tested, so the sixth one is still in the list
    // when Terminate is called, and no seventh may follow.
    h.OnRunLine = [&](TfsScript* sender, const QString&, const QString& pos) {
        seen << pos;
        if (seen.size() == 6) sender->Terminate();
    };
    ASSERT_TRUE(h.Compile());
    h.Execute();
    // The main 'begin' counts as a step, 2:1. 'repeat' is reported once on entry, not on each
    // round, and the 'until' row is not reported, so the three rounds show as 5:5 three times.
    EXPECT_EQ(seen, (QStringList{"2:1", "3:3", "4:3", "5:5", "5:5", "5:5"}));
}

// The steps build on each other: Calls and Total live in the script between calls from the host,
// so the later numbers depend on the earlier calls and their order.
TEST(ScriptLanguage, HostCallsFunctionsAndReadsVariables)
{
    TfsScript s;
    // The script's text uses Rate, so the variable has to be known before Compile, or the name
    // would be an unknown identifier.
    s.AddVariable(QStringLiteral("Rate"), QStringLiteral("double"), Variant(1.5));
    s.Lines = QStringLiteral("var Total: Currency; Calls: Integer;\n"
                             "function Price(Qty: Integer; var Note: string; Extra: Integer = 0): Currency;\n"
                             "begin Inc(Calls); Note := 'x' + IntToStr(Qty); Result := Qty * Rate + Extra; Total := Total + Result; end;\n"
                             "begin Calls := 0; end.")
                  .split(u'\n');
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString();
    s.Execute();
    EXPECT_TRUE(s.Find(QStringLiteral("price")));
    EXPECT_TRUE(s.FindLocal(QStringLiteral("PRICE")));
    EXPECT_FALSE(s.FindLocal(QStringLiteral("Nothing")));
    // The array holds two of the three arguments, so Extra takes its default of 0. It is a named
    // variable because the callee's var parameter is written back into it: item 1 goes in empty
    // and comes out as 'x4'.
    Variant params = Variant::ArrayOf({Variant(4), Variant(QString())});
    const Variant r = s.CallFunction1(QStringLiteral("Price"), params);
    // The result has the function's declared type, Currency, although Rate in the expression is a
    // double. Its value is 4 * 1.5 + 0 = 6.
    EXPECT_EQ(r.Type(), VarType::Currency);
    EXPECT_EQ(r.ToDouble(), 6.0);
    EXPECT_EQ(params.At(1).ToString(), QStringLiteral("x4"));
    s.SetVariable(QStringLiteral("Rate"), Variant(2));
    s.AddVariable(QStringLiteral("Note"), QStringLiteral("string"), Variant());
    // With Rate now 2 the call gives 2 * 2 + 1 = 5, and Calls has risen to 2, so the sum is 7. It
    // would be 6 if Calls were read before the call, so this also fixes the left-to-right order.
    // Note was added after compiling and is still found by the expression.
    EXPECT_EQ(s.Evaluate(QStringLiteral("Price(2, Note, 1) + Calls")).ToDouble(), 7.0);
    EXPECT_EQ(s.GetVariable(QStringLiteral("Note")).ToString(), QStringLiteral("x2"));
    EXPECT_FALSE(s.EvaluateFailed());
    // Total holds both calls, 6 + 5 = 11. The name is given in another case on purpose, since
    // names are looked up without regard to case.
    EXPECT_EQ(s.GetVariable(QStringLiteral("total")).ToDouble(), 11.0);
    EXPECT_EQ(s.GetVariable(QStringLiteral("Calls")).ToInt(), 2);
    const Variant bad = s.Evaluate(QStringLiteral("Price("));
    EXPECT_TRUE(s.EvaluateFailed());
    // A failed Evaluate returns the error text as its value, and a string could also be a proper
    // result, so callers have to ask EvaluateFailed to tell the two apart.
    EXPECT_EQ(bad.ToString(), QStringLiteral("Ожидается выражение"));
    EXPECT_THROW(s.CallFunction(QStringLiteral("Missing")), Exception);
}

TEST(ScriptLanguage, UnitsComeFromTheHost)
{
    TfsScript s;
    // The host gets a file name, with '.pas' added when the uses clause gives a bare unit name,
    // and returns true once it has filled in the text. Returning false makes the compile fail with
    // the "not found" message checked at the end.
    s.OnGetUnit = [](TfsScript*, const QString& name, QString& text) {
        if (name.compare(QLatin1String("tools.pas"), Qt::CaseInsensitive) == 0) {
            text = QStringLiteral("unit Tools;\ninterface\nconst K = 7;\nfunction Twice(x: Integer): Integer;\nimplementation\n"
                                  "function Twice(x: Integer): Integer; begin Result := x * 2; end;\nend.");
            return true;
        }
        // This unit has no unit header or sections, just a routine, and its one error is the
        // unknown name Foo on row 3.
        if (name == QLatin1String("broken.pas")) {
            text = QStringLiteral("procedure P;\nbegin\n  Foo;\nend;");
            return true;
        }
        return false;
    };
    QString printed;
    s.OnWrite = [&](const QString& t) { printed += t; };
    // The same unit is named twice, once as an identifier and once as a quoted file name in
    // another case. This must compile without K and Twice clashing with themselves. The program
    // then prints 7 * 2 = 14.
    s.Lines = QStringList{QStringLiteral("uses Tools, 'tools.pas';"), QStringLiteral("begin WriteLn(Twice(K)); end.")};
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString();
    s.Execute();
    EXPECT_EQ(printed, QStringLiteral("14\n"));

    // The same script object is used again: setting Lines and compiling replaces the earlier
    // program, while the OnGetUnit handler stays in place.
    s.Lines = QStringList{QStringLiteral("uses 'broken.pas';"), QStringLiteral("begin end.")};
    EXPECT_FALSE(s.Compile());
    // ErrorPos counts rows in the unit named here, not in the main text, which has just two rows.
    // A host that shows an error has to look at both fields.
    EXPECT_EQ(s.ErrorUnit, QStringLiteral("broken.pas"));
    EXPECT_EQ(s.ErrorPos, QStringLiteral("3:3"));

    s.Lines = QStringList{QStringLiteral("uses Missing;"), QStringLiteral("begin end.")};
    EXPECT_FALSE(s.Compile());
    EXPECT_EQ(s.ErrorMsg, QStringLiteral("Модуль 'Missing.pas' не найден"));
}

// A script procedure given with @ becomes the handler of a C++ object's event, and the data set
// calls back into the script while the script itself is moving the cursor.
TEST(ScriptLanguage, ScriptProceduresServeObjectEvents)
{
    // The data set is declared before the script and so outlives it. A handler left in AfterScroll
    // would then belong to a destroyed script, which is why the script sets it to nil.
    TClientDataSet cds;
    cds.FieldDefs.Add(QStringLiteral("NAME"), ftString, 50);
    cds.FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
    // The field definitions must be complete by this point, since the columns are made from them.
    // Records can be added only after it.
    cds.CreateDataSet();
    cds.AppendRecord({Variant("a"), Variant(1.5)});
    cds.AppendRecord({Variant("b"), Variant(2.5)});
    TfsScript s;
    s.AddVariable(QStringLiteral("DS"), QStringLiteral("TDataSet"), Variant::FromObject(&cds));
    s.Lines = QStringLiteral("var Seen: string; Sum: Double;\n"
                             "procedure Scrolled(Sender: TDataSet); begin Seen := Seen + Sender.FieldByName('NAME').AsString; end;\n"
                             "begin DS.AfterScroll := @Scrolled; DS.First; while not DS.Eof do begin Sum := Sum + DS['PRICE']; DS.Next; end;\n"
                             " DS.AfterScroll := nil; DS.First; end.")
                  .split(u'\n');
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString();
    s.Execute();
    EXPECT_TRUE(s.ErrorMsg.isEmpty()) << s.ErrorMsg.toStdString();
    // The loop visits both records, so 1.5 + 2.5 gives 4.
    EXPECT_EQ(s.GetVariable(QStringLiteral("Sum")).ToDouble(), 4.0);
    // First moves to 'a' and the first Next to 'b'. The check is on the beginning alone, so it
    // leaves open whether the Next that reaches Eof calls the handler once more.
    EXPECT_TRUE(s.GetVariable(QStringLiteral("Seen")).ToString().startsWith(QLatin1String("ab")));
    // Assigning nil in the script must empty the C++ handler itself, not leave one that does
    // nothing, because host code tests it as a bool.
    EXPECT_FALSE(bool(cds.AfterScroll));
}
