// The core library as scripts see it: small scripts call the registered
// functions of each core module; every declaration parses and dispatches.
#include "CoreModuleTestUtil.h"
#include "core/AnsiCodec.h"
#include "core/CommandLine.h"
#include "core/FormatSettings.h"
#include "core/LogFile.h"
#include "scripting/CoreModules.h"
#include "scripting/CoreModulesTable.h"
#include "scripting/SynapseModule.h"
#include "core/tests/TestEvents.h"
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Two opposite directions. The As functions replace Null and Unassigned by the second argument but
// keep a real zero: AsBoolean(0, True) is FALSE. The AsVarNull functions turn an empty value into
// Null: a blank string when asked to trim, zero, False, or the value named by the second argument,
// as in AsVarNull_Int64(9, 9).
TEST(CoreScriptModules, VariantConversions)
{
    // Each case runs on a script object of its own, so nothing carries over from one to the next.
    // The expected text holds all output, with the line break of each WriteLn.
    RunCases({
        {"begin WriteLn(AsInteger(Null, 5), ' ', AsInteger('12'), ' ', AsInt64(Unassigned, -1)); end.", "5 12 -1\n"},
        {"begin WriteLn(AsString(Null, 'нет'), '|', AsString(7)); end.", "нет|7\n"},
        {"begin WriteLn(AsBoolean(Null, True), ' ', AsBoolean(0, True)); end.", "TRUE FALSE\n"},
        {"begin WriteLn(VarIsNull(AsVarNull_String('  ', True)), ' ', VarIsNull(AsVarNull_String(' x ', True))); end.", "TRUE FALSE\n"},
        {"begin WriteLn(VarIsNull(AsVarNull_Integer(0)), ' ', AsVarNull_Integer(3), ' ', VarIsNull(AsVarNull_Int64(9, 9))); end.", "TRUE 3 TRUE\n"},
        {"begin WriteLn(VarIsNull(AsVarNull_Bool(False)), ' ', AsVarNull_Bool(True)); end.", "TRUE 1\n"},
    });
}

TEST(CoreScriptModules, RoundingCoalesceAndRationals)
{
    // 3/2 plus 1/2 is written back to n and d and prints as 2. AsNormString(15, 10) splits off the
    // whole part and leaves the rest unreduced, 1 (5/10). A zero denominator counts as one, so 7/0
    // gives 7. Of [1, 5, 3] above 2, MinMoreThan takes the smallest, 3, and FirstMoreThan the
    // first, 5; a plain number works like a list of one. The last case shows that output written
    // before an error is kept in front of "RUN ".
    RunCases({
        {"begin WriteLn(znFloatToStr(znRoundTo(2.345, -2, rpUp)), ' ', znFloatToStr(znRoundTo(2.345, -2, rpTruncate)), ' ', rpDefault); end.",
         "2.35 2.34 100\n"},
        {"begin WriteLn(Coalesce_Integer(0, 0, 7), ' ', Coalesce_Int64(0, 4), ' ', Coalesce_Integer(0, 0)); end.", "7 4 0\n"},
        {"begin WriteLn(Coalesce_Var(Null, Unassigned, 'x'), ' ', VarIsNull(Coalesce_Var(Null, Null))); end.", "x TRUE\n"},
        {"begin WriteLn(NullIf(5, 5, -1), ' ', NullIf(5, 6, -1)); end.", "-1 5\n"},
        // Text form of rational quantities, written back through var parameters.
        {"var n: Int64; d: Integer; begin ParseStringToRational('3/2', n, d); WriteLn(n, '/', d); "
         "RationalAdd(n, d, 1, 2); WriteLn(RationalToString(n, d)); WriteLn(AsNormString(15, 10)); "
         "WriteLn(AsNormString(15, 10, 1)); WriteLn('[', ParseRationalToString(0, 3, -1, True), ']'); end.",
         "3/2\n2\n1 (5/10)\n1.5\n[]\n"},
        {"begin WriteLn(znFloatToStr(RationalToFloat(1, 4)), ' ', znFloatToStr(RationalToFloat(7, 0))); end.", "0.25 7\n"},
        {"begin WriteLn(znFloatToStr(MinMoreThan([1.0, 5, 3], 2)), ' ', znFloatToStr(FirstMoreThan([1.0, 5, 3], 2)), ' ', znFloatToStr(MinMoreThan(5, 1))); end.",
         "3 5 1\n"},
        {"begin WriteLn(MaxInt64Value([3, 9, 1]), ' ', MinInt64Value([3, 9, 1])); end.", "9 1\n"},
        {"begin WriteLn(GetHashZN('abc', 7) <> 0); GetHashZN('abc', 8); end.",
         "TRUE\nRUN Параметр SectionsCount в функции GetHashZN должен быть из диапазона 1..7"},
    });
}

// The typed functions convert their arguments first, so MinInt(Null, 5) compares 0 with 5. The
// functions ending in Value want an array: a plain number is refused, and an array without
// elements, made with the bounds 0 and -1, raises a range error instead of giving zero.
TEST(CoreScriptModules, MathChoiceMinMaxRandomAndRoundTo)
{
    // In the random case 500 draws out of nine values miss a given one with a chance of about 3 in
    // 10 to the 26th, so both ends, 1 and 9, can be expected exactly. In the rounding cases 1250
    // to hundreds lies halfway between 1200 and 1300 and goes to the even 12. The digit count may
    // run from -20 to 20; -21 raises, after the line before it has been written.
    RunCases({
        // Typed choice: a missing AFalse is the type's zero; Null reads as the zero of the type.
        {"begin WriteLn(ifthen_integer(false, 5), ' ', ifthen_integer(true, 5), ' [', ifthen_string(true, Null, 'x'), '] ', ifthen_string(false, 'a', 'b')); end.",
         "0 5 [] b\n"},
        {"begin WriteLn(ifthen_int64(true, 9000000000), ' ', znFloatToStr(ifthen_double(false, 1.5, 2.25)), ' ', CurrToStr(ifthen_currency(true, Null, 3))); end.",
         "9000000000 2.25 0\n"},
        {"begin WriteLn(MinInt(Null, 5), ' ', MaxInt(3, 7), ' ', MinInt64(9000000000, 5), ' ', MaxInt64(-1, 9000000000), ' ', "
         "znFloatToStr(MinDouble(1.5, -2)), ' ', znFloatToStr(MaxDouble(Null, 0.5))); end.",
         "0 7 5 9000000000 -2 0.5\n"},
        {"begin WriteLn(MinIntValue([4, -2, 9]), ' ', MaxIntValue([4, -2, 9]), ' ', znFloatToStr(MinDoubleValue([0.5, 0.25])), ' ', "
         "znFloatToStr(MaxDoubleValue([0.5, 1.75, Null]))); end.",
         "-2 9 0.25 1.75\n"},
        {"begin MinIntValue(5); end.", "RUN Неверный аргумент: ожидается массив"},
        // MaxInt(A, B) must not hide the constant MaxInt.
        {"begin WriteLn(MaxInt, ' ', MaxInt(-5, -7)); end.", "2147483647 -5\n"},
        {"var a: Variant; begin a := VarArrayCreate([0, -1], varVariant); WriteLn(MaxDoubleValue(a)); end.", "RUN Range check error"},
        {"begin MinInt64Value(VarArrayCreate([0, -1], varVariant)); end.", "RUN Range check error"},
        // Equal bounds give that bound; reversed bounds give the smaller up to, not including, the larger.
        {"var i, v, lo, hi: Integer; begin Randomize; lo := 100; hi := -100; "
         "for i := 1 to 500 do begin v := RandomRange(10, 1); if v < lo then lo := v; if v > hi then hi := v; end; "
         "WriteLn(RandomRange(5, 5), ' ', lo, ' ', hi); end.",
         "5 1 9\n"},
        // Ties to even; the engine's own RoundTo gives the same.
        {"begin WriteLn(znFloatToStr(RoundTo(2.5, 0)), ' ', znFloatToStr(RoundTo(3.5, 0)), ' ', znFloatToStr(RoundTo(-2.5, 0)), ' ', "
         "znFloatToStr(RoundTo(1250, 2)), ' ', znFloatToStr(RoundTo(1234.5678, -2))); end.",
         "2 4 -2 1200 1234.57\n"},
        {"begin WriteLn(znFloatToStr(RoundTo(1, -20)), ' ', znFloatToStr(RoundTo(1, 20))); RoundTo(1, -21); end.", "1 0\nRUN RoundTo: число знаков -21 вне диапазона от -20 до 20"},
        // ADigit counts as for znRoundTo: -2 is two decimals.
        {"begin WriteLn(znFloatToStr(RationalToFloat(1, 3, -2)), ' ', znFloatToStr(RationalToFloat(5, 0)), ' ', RationalToFloat(1, 3) > 0.3333333); end.",
         "0.33 5 TRUE\n"},
        {"begin WriteLn(znFloatToStr(NullIf_Float(1, 1)), ' ', NullIf(1, 2, 0), ' ', VarIsNull(Coalesce_Var(Null, Unassigned))); end.", "0 1 TRUE\n"},
    });
}

TEST(CoreScriptModules, EngineRoundToAgreesWithModule)
{
    // Without the modules the engine's built-in answers, by the same rules.
    ScriptRun r = RunPascal(QStringLiteral("begin WriteLn(FloatToStr(RoundTo(2.5, 0)), ' ', FloatToStr(RoundTo(3.5, 0))); RoundTo(1, 21); end."));
    // The script is executed just when it compiled, so without this check the two comparisons
    // below would fail with a misleading reason.
    ASSERT_TRUE(r.compiled);
    // The first two calls print before the third one fails on 21 digits; the module's table
    // expects the same error wording.
    EXPECT_EQ(r.output, QStringLiteral("2 4\n"));
    EXPECT_EQ(r.script->ErrorMsg, QStringLiteral("RoundTo: число знаков 21 вне диапазона от -20 до 20"));
}

// Free Pascal's Math unit is the reference for the routines of the same names.
TEST(CoreScriptModules, MathAgreesWithFreePascal)
{
    // The reference is optional: without the compiler the test is reported as skipped, not as
    // passed.
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty()) GTEST_SKIP() << "fpc is not installed";
    // One text serves both sides, so it may use just what Free Pascal and the script engine both
    // accept. The random draws differ between the two, so the program prints their extremes: 1 and
    // 9 for the reversed bounds, -3 and 2 for RandomRange(-3, 3), whose upper bound is excluded.
    const QString program = QStringLiteral(
        "program check;\n"
        "uses SysUtils, Math;\n"
        "var i, v, lo, hi: Integer;\n"
        "begin\n"
        "  WriteLn(FloatToStr(RoundTo(2.5, 0)), ' ', FloatToStr(RoundTo(3.5, 0)), ' ', FloatToStr(RoundTo(-2.5, 0)));\n"
        "  WriteLn(FloatToStr(RoundTo(1250, 2)), ' ', FloatToStr(RoundTo(1350, 2)), ' ', FloatToStr(RoundTo(1234.5678, -2)));\n"
        "  WriteLn(FloatToStr(RoundTo(1e6 + 0.5, 0)), ' ', FloatToStr(RoundTo(17, 1)));\n"
        "  Randomize;\n"
        "  lo := 100; hi := -100;\n"
        "  for i := 1 to 500 do begin v := RandomRange(10, 1); if v < lo then lo := v; if v > hi then hi := v; end;\n"
        "  WriteLn(RandomRange(5, 5), ' ', lo, ' ', hi);\n"
        "  lo := 100; hi := -100;\n"
        "  for i := 1 to 500 do begin v := RandomRange(-3, 3); if v < lo then lo := v; if v > hi then hi := v; end;\n"
        "  WriteLn(lo, ' ', hi);\n"
        "  WriteLn(MinIntValue([4, -2, 9]), ' ', MaxIntValue([4, -2, 9]));\n"
        "end.\n");
    const QString expected = FpcOutput(fpc, program);
    // FpcOutput returns an empty text when the program does not build. Stopping here keeps a
    // failure of the compiler apart from a difference in results.
    ASSERT_FALSE(expected.isEmpty());
    // The script formats numbers with the settings of the process, so they are changed just for
    // this run and put back before the comparison.
    TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = u'.';  // fpc's defaults on Linux
    const QString got = RunCore(program);
    FormatSettings() = saved;
    EXPECT_EQ(got, expected);
}

// Padding does not shorten: a text longer than the width comes back whole. StrCenter puts the odd
// character on the right, so 'ab' in 5 gets one star before and two after. GetStringCount gives 0
// for an empty or blank text and 1 when the separator is empty.
TEST(CoreScriptModules, StringUtilsPaddingCountsAppendersAndCodePages)
{
    // The appenders put the separator in just between two non-empty parts, so adding '' to 'a'
    // leaves 'a'. A line break counts as two characters, which makes 'a' and 'b' joined by it 4
    // long. AnsiToUtf8 gives one character per byte, hence length 4 for two Cyrillic letters.
    // Without a flag StringReplace changes the first match alone and minds the case.
    RunCases({
        {"begin WriteLn(GetStringCount('', ';'), GetStringCount('   ', ';'), GetStringCount('a', ';'), GetStringCount('a;b;c', ';'), GetStringCount('a;b', '')); end.",
         "00131\n"},
        {"begin WriteLn(StrCenter('ab', 5, '*'), ' ', StrCenter('abc', 2), ' [', StrCenter('x', 4), '] ', StrPadLeft('abc', 2, '0'), ' ', "
         "StrPadLeft('7', 3, '0'), ' ', StrPadRight('ab', 4, '.')); end.",
         "*ab** abc [ x  ] abc 007 ab..\n"},
        {"begin WriteLn(QuotedString('it''s'), ' ', QuotedStr('a')); end.", "'it''s' 'a'\n"},
        {"begin WriteLn(IncludeTrailingPathDelimiter('/tmp'), ' ', IncludeTrailingPathDelimiter('/tmp/'), ' ', "
         "ExcludeTrailingPathDelimiter('/tmp/'), ' ', ExcludeTrailingPathDelimiter('c:\\dir\\'), ' ', ExcludeTrailingPathDelimiter('a')); end.",
         "/tmp/ /tmp/ /tmp c:\\dir a\n"},
        {"var v: string; begin v := 'a'; IncStrCOMMA(v, ''); IncStrCOMMA(v, 'b'); IncStrSEMICOLON(v, 'c'); WriteLn(v); "
         "v := ''; IncStrCOMMA(v, 'x'); WriteLn(v, ' ', IncStrCOMMAF('a', 'b'), ' ', IncStrSEMICOLONF('', 'z'), ' ', Length(IncStrCRF('a', 'b'))); "
         "IncStrCR(v, 'y'); WriteLn(Length(v)); end.",
         "a,b;c\nx a,b z 4\n4\n"},
        // UTF-8 as a byte string and back.
        {"begin WriteLn(Length(AnsiToUtf8('Ёж')), ' ', Utf8ToAnsi(AnsiToUtf8('Ёж'))); end.", "4 Ёж\n"},
        {"begin WriteLn(ConversionString(ConversionString('Ёлка', ctAnsi2OEM), ctOem2ANSI), ' ', "
         "ConversionString(ConversionString('Ёлка', ctAnsi2Koi8), ctKoi82Ansi), ' ', ConversionString('x', ctNone)); end.",
         "Ёлка Ёлка x\n"},
        // Both call forms: two Booleans, or the engine's flag set.
        {"begin WriteLn(StringReplace('a-b-c', '-', '+'), ' ', StringReplace('a-b-c', '-', '+', True), ' ', StringReplace('aXbx', 'x', '_', True, True)); end.",
         "a+b-c a+b+c a_b_\n"},
        {"begin WriteLn(StringReplace('a-b-c', '-', '+', [rfReplaceAll]), ' ', StringReplace('aXbx', 'x', '_', [rfReplaceAll, rfIgnoreCase]), ' ', "
         "StringReplace('aXbx', 'x', '_', [rfIgnoreCase]), ' ', StringReplace('aXbx', 'x', '_', [])); end.",
         "a+b+c a_b_ a_bx aXb_\n"},
        {"begin WriteLn(ProcessStackCount, ' ', GetWaitFormCount, ' ', WaitFormCount, ' ', GetHintsCount, ' ', HintsCount); CloseHints; end.",
         "0 0 0 0 0\n"},
    });
}

TEST(CoreScriptModules, StringUtilsAgreeWithFreePascal)
{
    // As with the Math routines, a machine without the compiler skips the comparison.
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty()) GTEST_SKIP() << "fpc is not installed";
    // Covers the edges where implementations tend to differ: an empty pattern, an empty source,
    // doubled quotes, and IntToHex with a negative number or with more digits than the width asks
    // for. The bar at the end of the third line makes the empty result before it visible.
    const QString program = QStringLiteral(
        "program check;\n"
        "uses SysUtils;\n"
        "begin\n"
        "  WriteLn(StringReplace('a-b-c', '-', '+', []), ' ', StringReplace('a-b-c', '-', '+', [rfReplaceAll]));\n"
        "  WriteLn(StringReplace('aXbx', 'x', '_', [rfReplaceAll, rfIgnoreCase]), ' ', StringReplace('aXbx', 'x', '_', [rfIgnoreCase]));\n"
        "  WriteLn(StringReplace('abc', '', '_', [rfReplaceAll]), ' ', StringReplace('', 'a', '_', [rfReplaceAll]), '|');\n"
        "  WriteLn(QuotedStr('it''s'), ' ', QuotedStr(''), ' ', QuotedStr(''''));\n"
        "  WriteLn(IntToHex(255, 4), ' ', IntToHex(0, 1), ' ', IntToHex(-1, 8), ' ', IntToHex(4096, 2));\n"
        "end.\n");
    const QString expected = FpcOutput(fpc, program);
    // An empty text here means that the reference failed to build, and the comparison would blame
    // the script functions for it.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(RunCore(program), expected);
}

// Python's codecs are the reference for the OEM and KOI8-R code pages; the
// converted text holds one ANSI character per byte.
TEST(CoreScriptModules, ConversionStringAgreesWithPythonCodecs)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    // Ё and ё are included because both code pages keep them apart from the other letters, where a
    // conversion by a fixed offset goes wrong. The text has no apostrophe, since it is pasted into
    // a Pascal string literal below.
    const QString text = QStringLiteral("Привет, Ёлка! 123 ёжик ЭЮЯ");
    TTestProcess py;
    // The bytes are printed as hex digits, so no encoding of the output can change them on the way
    // back.
    py.start(python, {QStringLiteral("-c"), QStringLiteral("import sys; t = sys.argv[1]; print(t.encode('cp866').hex()); print(t.encode('koi8_r').hex())"), text});
    ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
    const QStringList want = QString::fromLatin1(py.readAllStandardOutput()).split(u'\n');
    // Both size checks guard the indexing below: a failed Python run or a script error gives fewer
    // lines than two.
    ASSERT_GE(want.size(), 2);
    // The arg call replaces both places marked %1, so the two conversions start from the same
    // text.
    const QStringList got = RunCore(QStringLiteral("begin WriteLn(ConversionString('%1', ctAnsi2OEM)); WriteLn(ConversionString('%1', ctAnsi2Koi8)); end.").arg(text))
                                .split(u'\n');
    ASSERT_GE(got.size(), 2);
    // StringToAnsi turns each character of the result back into its single byte, which makes the
    // hex text comparable with Python's.
    EXPECT_EQ(QString::fromLatin1(StringToAnsi(got[0]).toHex()), want[0]);
    EXPECT_EQ(QString::fromLatin1(StringToAnsi(got[1]).toHex()), want[1]);
}

// Positions follow two conventions. Substrings count from 1: SetSubstring(s, 2, ...) changes the
// middle of 'a;b;c', and writing position 2 of 'a' extends it to 'a;b'. Addresses count from 0:
// index 1 is the second one, with the domain c.ru. The Protected conversions give 0 for 'x'
// instead of raising, and accept spaces within and around a number.
TEST(CoreScriptModules, TextFunctions)
{
    // The check digit of 460000000000 is worked out as 4 + 3 * 6 = 22, which lacks 8 to the next
    // ten. StrPad cuts to the width, unlike StrPadLeft. StringToList trims ' b' but keeps the
    // empty item, hence 4 items. The encryption case checks that the text changes and comes back,
    // not a fixed ciphertext. A nil list raises an error that gives the parameter's number, after
    // the earlier lines have been printed.
    RunCases({
        {"begin WriteLn(Coalesce_String('', '', 'c'), ' ', StrLPad('7', 3, '0'), ' ', StrRPad('ab', 4, '.'), ' ', StrPad('abcdef', 3)); end.",
         "c 007 ab.. abc\n"},
        {"var s: string; begin s := 'a;b;c'; SetSubstring(s, 2, 'X', ';'); WriteLn(s, ' ', GetSubstring(s, 3, ';'), ' ', SetSubstring1('a', 2, 'b', ';')); end.",
         "a;X;c c a;b\n"},
        {"var s: string; begin s := 'a'; AddStringCOMMA(s, 'b'); IncStr(s, 'c', '-'); AddString(s, ''); WriteLn(s, ' ', AddStringSEMICOLONF('', 'z')); end.",
         "a,b-c z\n"},
        {"begin WriteLn(StringInList('b', 'a; b ;c', ';'), ' ', StringInList('B', 'a;b', ';'), ' ', StringInList('B', 'a;b', ';', True, True)); end.",
         "TRUE FALSE TRUE\n"},
        {"var p: Integer; begin p := 1; WriteLn('[', GetWord('  one two', p), '] [', GetWord('a,b', p, ','), ']'); end.", "[one] [a]\n"},
        {"begin WriteLn(StrToIntProtected('x'), ' ', StrToIntProtected(' 42 '), ' ', znFloatToStr(StrToFloatProtected('1 234,5'))); end.",
         "0 42 1234.5\n"},
        {"begin WriteLn(IsDigit('5'), ' ', IsDigit(''), ' ', IsAlphaDigit('ж', True), ' ', LastPos('a', 'banana')); end.", "TRUE FALSE TRUE 6\n"},
        {"begin WriteLn(EncodeString('hello'), ' ', DecodeString('aGVsbG8='), ' ', StringToHex('AB'), ' ', HexToString('4142')); end.",
         "aGVsbG8= hello 4142 AB\n"},
        {"begin WriteLn(EncodeXHTML('<a&b>'), ' ', DecodeXHtml('&lt;b&gt;')); end.", "&lt;a&amp;b&gt; <b>\n"},
        {"begin WriteLn(EMailAddressGetAddress('Иван <ivan@shop.ru>, b@c.ru'), ' ', EMailAddressGetName('Иван <ivan@shop.ru>'), ' ', "
         "EMailAddressGetDomain('x <u@d.ru>, b@c.ru', 1), ' ', EMailAddressGetUser('u@d.ru')); end.",
         "ivan@shop.ru Иван c.ru u\n"},
        {"var e: string; begin e := EncryptString('Пароль 1', 'ключ'); WriteLn(e <> 'Пароль 1', ' ', DecryptString(e, 'ключ')); end.",
         "TRUE Пароль 1\n"},
        {"begin WriteLn(DateToUTCString(EncodeDate(2026, 3, 5) + 0.5), ' ', UTCDateToStr(EncodeDate(2026, 3, 5), False), ' ', "
         "Copy(DateTimeToUTCString(EncodeDate(2026, 3, 5) + 0.5), 1, 19)); end.",
         "2026-03-05 2026-03-05 2026-03-05T12:00:00\n"},
        {"begin WriteLn(StringReplace('aAa', 'a', 'x'), ' ', StringReplace('aAa', 'a', 'x', True, True), ' ', StringInList1('b', 'a|b', ['|', ';'])); end.",
         "xAa xxx TRUE\n"},
        {"begin WriteLn(FirstUpperCase('иван'), ' ', ReverseCase('aB'), ' ', BarcodeAdd13('460000000000'), ' ', CorrectBarCode(' 4600000000003 ', True, False, True, False)); end.",
         "Иван Ab 4600000000008 460000000000\n"},
        {"begin WriteLn(GZCodeEAN13_A('123456789012'), ' [', GZCodeEAN13_A('12A'), ']'); end.", "1CDOFQR*ijabci+ []\n"},
        {"begin WriteLn(StrInTemplate('ab%', 'abc'), ' ', StrInTemplate('ab%', 'xabc')); end.", "TRUE FALSE\n"},
        {"begin WriteLn(MoneyText(1, False, False, False, False)); end.", "Один\n"},
        {"var l: TStringList; begin l := TStringList.Create; StringToList('a; b;;c', l, ';', False, True); WriteLn(l.Count, ' ', ListToString(l, ',', '\"')); "
         "EMailAddressesSplit('x@y.ru, Пётр <p@q.ru>', l); WriteLn(l.Count, ' ', EMailAddressesMerge(l)); l.Free; WriteLn(ListToString(nil)); end.",
         "4 \"a\",\"b\",\"\",\"c\"\n2 x@y.ru, Пётр <p@q.ru>\nRUN Параметр 1 должен быть списком строк (TStrings)"},
        {"var n, a, u, d: string; begin EMailAddressDecode1('Иван <ivan@shop.ru>', n, a, u, d); WriteLn(n, '|', a, '|', u, '|', d); end.",
         "Иван|ivan@shop.ru|ivan|shop.ru\n"},
        {"begin WriteLn(ArrayToString(['a', 1, 'b'], ','), ' ', ByteToHex(255), ' ', HexToByte('1F'), ' ', GetOrd866('А'), ' ', Ord(lpOnlyANSI)); end.",
         "a,1,b FF 31 128 2\n"},
    });
}

TEST(CoreScriptModules, StreamFunctions)
{
    // Reading moves a stream's position, so hashing and encoding the same word use two separate
    // streams. They are declared before the script and live on this stack, so they outlast the
    // script that refers to them by name.
    TestStream hashed(QByteArray("hello")), source(QByteArray("hello")), base64, encoded(QByteArray("aGVsbG8=")), decoded,
        plain(QByteArray("привет"));
    TfsScript s;
    AddCoreScriptModules(&s);
    s.AddObject(QStringLiteral("Hashed"), &hashed);
    s.AddObject(QStringLiteral("Source"), &source);
    s.AddObject(QStringLiteral("B64"), &base64);
    s.AddObject(QStringLiteral("Encoded"), &encoded);
    s.AddObject(QStringLiteral("Decoded"), &decoded);
    s.AddObject(QStringLiteral("Plain"), &plain);
    QString out;
    s.OnWrite = [&](const QString& t) { out += t; };
    // Decoded is written twice in a row: "hello" from the stream, then 'IQ==', which is "!". The
    // second call continues at the current position, so the buffer ends as "hello!".
    s.Lines = QStringLiteral(
                  "begin WriteLn(GetHashSHA256(Hashed)); EncodeStream(Source, B64); DecodeStream(Encoded, Decoded); "
                  "DecodeStringToStream('IQ==', Decoded); WriteLn(StreamToString(Plain)); end.")
                  .split(u'\n');
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString();
    s.Execute();
    EXPECT_EQ(s.ErrorMsg, QString());
    // The hash is printed in upper-case hex, and the UTF-8 bytes of the last stream come back as
    // readable text.
    EXPECT_EQ(out, QStringLiteral("2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824\nпривет\n"));
    // Trimmed, so the check holds with or without a line break after the Base64 text.
    EXPECT_EQ(base64.buffer.data().trimmed(), QByteArray("aGVsbG8="));
    EXPECT_EQ(decoded.buffer.data(), QByteArray("hello!"));
    // A nil stream is reported as a run-time error of the script that names the parameter's
    // position.
    EXPECT_EQ(RunCore(QStringLiteral("begin StreamToString(nil); end.")), QStringLiteral("RUN Параметр 1 должен быть потоком (TStream)"));
}

TEST(CoreScriptModules, FilesLogsAndCommandLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The absolute form is needed because the created folder's path is compared with this prefix
    // further down.
    const QString base = QDir(dir.path()).absolutePath();
    // A subfolder gives GetDirList something to find, and shows that the file lists leave folders
    // out.
    QDir(base).mkpath(QStringLiteral("sub"));
    for (const char* name : {"a.txt", "b.txt", "c.log"}) {
        QFile f(base + u'/' + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Five bytes per file: GetFileSize has to give 5, and GetDirSize over the two ".txt" files
        // 10.
        f.write("12345");
    }
    // The entry 'old' has to vanish, so the list is emptied before it is filled. In GetFileList1
    // the last argument excludes: '*.log;b.*' removes c.log and b.txt and leaves a.txt. A missing
    // file has the size -1.
    const QString files = RunCore(QStringLiteral(
        "var l: TStringList; begin l := TStringList.Create; l.Add('old'); GetFileList('%1', l, '*.txt'); WriteLn(l.Text); "
        "GetFileList1('%1', l, '', '*.log;b.*'); WriteLn(l.Text); GetDirList('%1', l, '', False); WriteLn(l.Text); "
        "WriteLn(GetFileSize('%1/a.txt'), ' ', GetFileSize('%1/none'), ' ', IsFullPath('%1'), ' ', IsFullPath('a/b')); "
        "WriteLn(ExtractFileNameWithoutExt('%1/a.txt'), ' ', GetDirSize('%1', '*.txt')); l.Free; end.").arg(base));
    // The list's Text ends its lines with CR LF, so the CR is removed first. The empty lines come
    // from the line break at the end of Text followed by the one of WriteLn.
    EXPECT_EQ(QString(files).remove(u'\r'), QStringLiteral("a.txt\nb.txt\n\na.txt\n\nsub\n\n5 -1 TRUE FALSE\na 10\n"));
    // The end of the new name is not fixed, so the test checks the prefix and that the folder
    // exists.
    const QString unique = RunCore(QStringLiteral("begin WriteLn(CreateUniqueDir('%1', 'tmp_', ntNumber)); end.").arg(base)).trimmed();
    EXPECT_TRUE(unique.startsWith(base + QStringLiteral("/tmp_"))) << unique.toStdString();
    EXPECT_TRUE(QDir(unique).exists());
    // A nil list is refused before anything else matters: the folder 'x' need not exist.
    EXPECT_EQ(RunCore(QStringLiteral("begin GetFileList('x', nil); end.")),
              QStringLiteral("RUN параметр List не проинициализирован или не указан в GetFileList"));
    EXPECT_EQ(RunCore(QStringLiteral("begin GetDirList1('x', nil); end.")),
              QStringLiteral("RUN параметр List не проинициализирован или не указан в GetDirList"));

    // A log writer made by the script writes its lines to the file.
    const QString log = base + QStringLiteral("/script.log");
    // The writer is freed inside the script, so the file is closed before the test opens it. The
    // property is written and read back to show that both directions reach the object.
    EXPECT_EQ(RunCore(QStringLiteral("var l: TLogFile; begin l := TLogFile.Create('%1'); l.ShowInterval := True; WriteLn(l.ShowInterval); "
                                 "l.AddStr('первая'); l.Free; WriteLn(GetLogFilesDir); end.").arg(log)),
              QStringLiteral("TRUE\n") + GetLogFilesDir() + u'\n');
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The log holds ANSI bytes, so they are decoded first. The test looks for the text within the
    // file, because the writer may put more on the line.
    EXPECT_TRUE(AnsiToString(f.readAll()).contains(QStringLiteral("первая")));

    // Five arguments follow the program name, so ParamCount is 5, while p.Count is 3: the switches
    // -U, -SC and /NOSAVE without the values of the first two. The long names 'user' and 'SCRIPT'
    // find the short switches, and both '-' and '/' introduce one. ParamStr(9) lies past the end
    // and gives an empty text.
    SetAppArguments({QStringLiteral("prog"), QStringLiteral("-U"), QStringLiteral("ivan"), QStringLiteral("-SC"), QStringLiteral("a.fs"), QStringLiteral("/NOSAVE")});
    EXPECT_EQ(RunCore(QStringLiteral("var p: TAppParamStr; begin p := TAppParamStr.Create; "
                                 "WriteLn(p.UserName, ' ', p.MainScript, ' ', p.Count, ' ', p.NoSave, ' ', p.Terminate, ' ', p.Find('user'), ' ', p.Values('SCRIPT')); "
                                 "WriteLn(ParamStr(1), ' ', ParamCount, ' [', ParamStr(9), ']'); p.Free; end.")),
              QStringLiteral("ivan a.fs 3 TRUE FALSE TRUE a.fs\n-U 5 []\n"));
    // The arguments belong to the process, so they are emptied again for the tests that follow.
    SetAppArguments({});
}

TEST(CoreScriptModules, EveryDeclarationParsesAndDispatches)
{
    // Picks the functions to check by category, which leaves out those registered under other
    // categories, such as the engine's own.
    const QSet<QString> categories = {QStringLiteral("CommonUtils /Kelmor"), QStringLiteral("Shell /Kelmor"),
                                      QStringLiteral("Variants /Kelmor"),    QStringLiteral("Strings /Kelmor"),
                                      QStringLiteral("Mathematical /Kelmor"), QStringLiteral("FileUtils /Kelmor"),
                                      QStringLiteral("DateTime /Kelmor"),    QStringLiteral("Barcodes /Kelmor"),
                                      QStringLiteral("Dialogs /Kelmor")};
    QTemporaryDir dir;
    // A path inside a fresh temporary folder that nothing has created, so functions that read or
    // delete files find nothing to work on.
    const QString missing = dir.path() + QStringLiteral("/none");
    TfsScript s;
    AddCoreScriptModules(&s);
    int checked = 0;
    for (const TfsFunctionInfo& f : s.Functions()) {
        if (!categories.contains(f.Category)) continue;
        ++checked;
        // The name is read out of the declaration text and has to match the name under which the
        // function was registered; a typing error in either shows here.
        EXPECT_EQ(CoreScriptFunctionName(f.Syntax), f.Name) << f.Syntax.toStdString();
        EXPECT_FALSE(f.Description.isEmpty()) << f.Name.toStdString();
        // Harmless arguments: a path that does not exist, in every position.
        std::vector<Variant> args(9, Variant(missing));
        try {
            // The same path is passed for numbers, lists and streams alike, so errors are expected
            // and accepted. What counts is whether the call arrives at an implementation.
            s.CallFunction(f.Name, args);
        } catch (const Exception& e) {
            // This wording marks a registered name that nothing handles; other messages come from
            // a function that was reached and refused its arguments.
            EXPECT_FALSE(e.Message().contains(QStringLiteral("не найдено"))) << f.Name.toStdString() << ": " << e.Message().toStdString();
        }
    }
    // If the category names stopped matching, the loop would check nothing and still pass; this
    // line catches that.
    EXPECT_GT(checked, 0);
    // Class members dispatch as well.
    EXPECT_EQ(RunCore(QStringLiteral("var p: TAppParamStr; begin p := TAppParamStr.Create; p.Check; WriteLn(p.GetAllParams = p.GetAllParams, "
                                 "' ', p.MainScriptByNumber(0), p.AppPath <> '', p.Password, p.Database, p.Server, p.MainScriptLog); p.Free; end.")),
              QStringLiteral("TRUE TRUE\n"));
    // Goes through the remaining ways to write, a line begun, continued and closed in three calls,
    // with all three constructor arguments given. The empty result means that neither output nor
    // an error came.
    EXPECT_EQ(RunCore(QStringLiteral("var l: TLogFile; begin l := TLogFile.Create('%1', True, 100); l.CreateStr('a'); l.AddToStr('b'); "
                                 "l.CloseStr('c'); l.Free; end.").arg(missing)),
              QString());
}
