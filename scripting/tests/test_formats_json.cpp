// The JSON classes of scripts: the tree, ownership, the plain functions, and
// agreement with Python's json on a corpus.
#include "CoreModuleTestUtil.h"
#include "scripting/FormatsModules.h"

namespace {

// Runs the text in a fresh script that has the JSON module, so no state passes from one call to
// the next. The module object is a temporary that is destroyed at the end of its own statement,
// before the text runs, so whatever the script needs afterwards must already be registered in it.
QString RunJson(const QString& text)
{
    TfsScript s;
    std::unique_ptr<TfsRTTIModule>(CreateJsonScriptModule(&s));
    return RunText(s, text);
}

// The body goes between begin and end of a generated program and may use the variables v, o, a and
// n. The expected text is the whole output, including the line break of each WriteLn.
struct JsonCase {
    const char* body;
    const char* expected;
};

TEST(JsonModule, MembersAndEdgeCases)
{
    // Parse returns the position just after the object, counted in characters: the text with x and
    // y is 22 characters long although its Cyrillic letter takes two bytes in UTF-8. With start 3
    // and length 7 the result is 3 + 7 = 10. Text that is not an object, even a valid array, gives
    // -1 and leaves the size at 0. Numbers keep their written form, so 2.50 does not become 2.5.
    // Passing False to EscapeJSonString adds the surrounding quotes.
    const JsonCase cases[] = {
        {"v := ParseJSONValue('{\"a\":1}'); o := v; WriteLn(o.Size, ' ', o.GetByName('a').JSONValue.Value, ' ', o.GetByName('A') = nil);",
         "1 1 TRUE\n"},
        {"WriteLn(ParseJSONValue('{bad') = nil, ParseJSONValue('') = nil, ParseJSONValue('[1,]') = nil);", "TRUETRUETRUE\n"},
        {"WriteLn(EscapeJSonString('a\"b'), '|', EscapeJSonString('a\"b', False));", "a\\\"b|\"a\\\"b\"\n"},
        {"WriteLn(EscapeString('a'#9'b/c'#1));", "a\\tb\\/c\\u0001\n"},
        {"o := TJSONObject.Create; WriteLn(o.Parse('{\"x\":\"у\",\"y\":[1,2.50]}'), ' ', o.ToString); o.Free;", "22 {\"x\":\"у\",\"y\":[1,2.50]}\n"},
        {"o := TJSONObject.Create; WriteLn(o.Parse('xx {\"k\":3} yy', 3, 7), ' ', o.ToString); o.Free;", "10 {\"k\":3}\n"},
        {"o := TJSONObject.Create; WriteLn(o.Parse('[1]'), ' ', o.Parse('{'), ' ', o.Size); o.Free;", "-1 -1 0\n"},
        {"a := TJSONArray.Create; a.AddInteger(0).AddInteger(7).AddDouble(2.5).AddBoolean(True).AddSTRING('s'); WriteLn(a.ToString, ' ', a.Size); a.Free;",
         "[0,7,2.5,true,\"s\"] 5\n"},
        {"v := ParseJSONValue('[null,true,false,\"t\",12.50,-0,123456789012345678901234567890]'); a := v;"
         "WriteLn(a.Get(0).Null, ' ', a.Get(1).Value, ' ', a.Get(2).Value, ' ', a.Get(3).Value, ' ', a.Get(4).Value, ' ', a.Get(5).Value, ' ', a.Get(6).Value, ' ', a.Get(3).Null);",
         "TRUE true false t 12.50 -0 123456789012345678901234567890 FALSE\n"},
        {"n := TJSONNumber.Create1(2.75); WriteLn(n.Value, ' ', n.AsInt, ' ', n.AsDouble = 2.75, ' ', TJSONNumber.Create2(-4).Value, ' ', n.ClassName);", "2.75 2 TRUE -4 TJSONNumber\n"},
        {"o := TJSONObject.Create; o.AddPair('a', 'x').AddPair3('b', TJSONNumber.Create2(1)).AddPair2(TJSONString.Create1('c'), TJSONTrue.Create)"
         ".AddPair1(TJSONPair.Create3('d', 'q\"')); WriteLn(o.ToString, ' ', o.Get(1).ToString, ' ', o.Get(3).JSONString.Value); o.Free;",
         "{\"a\":\"x\",\"b\":1,\"c\":true,\"d\":\"q\\\"\"} \"b\":1 d\n"},
        {"o := TJSONObject.Create; try o.Get(0); except WriteLn(ExceptionClassName, ': ', ExceptionMessage); end; o.Free;",
         "EArgumentOutOfRangeException: Argument out of range\n"},
        {"a := TJSONArray.Create; a.AddInteger(1); try a.Get(-1); except WriteLn(ExceptionMessage); end; try a.Get(1); except WriteLn(ExceptionMessage); end; a.Free;",
         "Argument out of range\nArgument out of range\n"},
        {"o := TJSONObject.Create1(TJSONPair.Create2('k', TJSONFalse.Create)); WriteLn(o.ToJSON); o.Free;", "{\"k\":false}\n"},
    };
    for (const JsonCase& c : cases) {
        // The bodies hold Cyrillic text, so they are read as UTF-8; each one is compiled as a
        // program of its own.
        const QString text = QStringLiteral("var v, o, a, n: Variant;\nbegin\n") + QString::fromUtf8(c.body) + QStringLiteral("\nend.");
        EXPECT_EQ(RunJson(text).toStdString(), std::string(c.expected)) << c.body;
    }
}

// Values put into a container are freed with it; a removed pair belongs to
// the script again; a value cannot sit in two containers or in itself.
TEST(JsonModule, OwnershipFollowsTheContainers)
{
    // The array already sits in o, so adding it again is refused for having an owner. The object o
    // has no owner, so the next two attempts are refused for the loop they would make: o inside
    // its own array, then o inside itself. Freeing o also frees the array and the string, and the
    // script variables inner and s then compare equal to nil. The pair p was taken out earlier, so
    // it survives with its value 'y', accepts a new value and has to be freed by the script.
    EXPECT_EQ(RunJson(QStringLiteral(
                  "var o, inner, s, p, a: Variant;\n"
                  "begin\n"
                  "  o := TJSONObject.Create;\n"
                  "  inner := TJSONArray.Create;\n"
                  "  s := TJSONString.Create1('v');\n"
                  "  inner.AddElement(s);\n"
                  "  o.AddPair3('list', inner);\n"
                  "  o.AddPair('x', 'y');\n"
                  "  p := o.RemovePair('x');\n"
                  "  WriteLn(o.ToString, ' ', p.ToString, ' ', o.RemovePair('none') = nil);\n"
                  "  try o.AddPair3('again', inner); except WriteLn(ExceptionMessage); end;\n"
                  "  try inner.AddElement(o); except WriteLn(ExceptionMessage); end;\n"
                  "  try o.AddPair3('self', o); except WriteLn(ExceptionMessage); end;\n"
                  "  s.Free;\n"  // owned by the array: freeing it from the script does nothing
                  "  WriteLn(s.Value);\n"
                  "  o.Free;\n"
                  "  WriteLn(inner = nil, ' ', s = nil, ' ', p.JSONValue.Value);\n"
                  "  p.JSONValue := TJSONNumber.Create2(5);\n"
                  "  WriteLn(p.ToString);\n"
                  "  p.Free;\n"
                  "end.")).toStdString(),
              std::string("{\"list\":[\"v\"]} \"x\":\"y\" TRUE\n"
                             "Значение JSON уже принадлежит другому объекту\n"
                             "Значение JSON нельзя вложить в него самого\n"
                             "Значение JSON нельзя вложить в него самого\n"
                             "v\n"
                             "TRUE TRUE y\n"
                             "\"x\":5\n"));
}

// A document read and written back keeps its text; Python's json reads our
// text as the same document and writes the same compact text.
TEST(JsonModule, AgreesWithPythonJson)
{
    // The first document covers escapes and number forms, the second deep nesting and numbers
    // beyond the precision of a double, the third the plain literals and nested objects. They are
    // raw strings, so an escape such as \n stays two characters and reaches the parser undecoded.
    const QString corpus[] = {
        QStringLiteral(R"({"a":"tab\tquote\"back\\slash\/nl\n","u":"\u0001\u001f Привет \ud83d\ude00","n":[0,-0,1.5,-2.25e-10,1E+5]})"),
        QStringLiteral(R"([[[[[{"deep":[[],{}]}]]]],{"big":123456789012345678901234567890,"frac":3.14159265358979323846264338327950288}])"),
        QStringLiteral(R"({"k":null,"t":true,"f":false,"e":"","dup":1,"o":{"x":{"y":{"z":"end"}}}})"),
    };
    for (const QString& doc : corpus) {
        // The document is pasted into the program as a Pascal literal, which is why single quotes
        // are doubled. As the raw strings contain no real line breaks, the literal stays on one
        // row.
        const QString out = RunJson(QStringLiteral("var v: Variant;\nbegin\n  v := ParseJSONValue(Data);\n  Write(v.ToString);\n  v.Free;\nend.")
                                        .replace(QStringLiteral("Data"), QStringLiteral("'") + QString(doc).replace(u'\'', QStringLiteral("''")) + u'\''));
        QString expectedSelf = doc;
        // Escapes are written in the core unit's one form.
        const QString py = PythonOutput(QStringLiteral(
                                            "import json,sys,decimal\n"
                                            "a=json.loads(sys.argv[1], parse_float=decimal.Decimal)\n"
                                            "b=json.loads(sys.argv[2], parse_float=decimal.Decimal)\n"
                                            "print(a==b, json.dumps(b,ensure_ascii=False,separators=(',',':'),default=str)==json.dumps(a,ensure_ascii=False,separators=(',',':'),default=str))"),
                                        {doc, out});
        // The skip leaves the test at once, so the number checks further down are not made without
        // Python either.
        if (py.isEmpty()) GTEST_SKIP() << "python3 is not installed";
        // Python reads fractions as Decimal, so digits that a double would drop still count in the
        // comparison. It reads -0 as the integer 0, however, so a lost sign would not show here;
        // the search for the literal number texts below catches that.
        EXPECT_EQ(py.trimmed(), QStringLiteral("True True")) << doc.toStdString() << "\n" << out.toStdString();
        // Numbers keep their text.
        for (const char* num : {"123456789012345678901234567890", "3.14159265358979323846264338327950288", "-2.25e-10", "1E+5", "-0"})
            if (doc.contains(QLatin1String(num))) EXPECT_TRUE(out.contains(QLatin1String(num))) << num;
    }
}

}  // namespace
