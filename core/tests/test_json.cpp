// The JSON unit against texts nobody here wrote: Python's json module writes
// documents with member orders, big integers, decimals and escapes, the unit
// reads them and writes them back byte for byte; the examples of RFC 8259
// read and write as Python reads and writes them. Then numbers, members,
// and bad input.
#include "core/Json.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Also checked by the first test after a failed run, to tell a missing interpreter from a failing
// script.
const char* kPython = "/usr/bin/python3";

// Runs a Python script with the folder as its argument; false when Python is missing or fails.
bool runPython(const char* script, const QString& dir, QString* error)
{
    // Returns before touching error, so an empty error text goes with a missing interpreter.
    if (!QFile::exists(QString::fromLatin1(kPython)))
        return false;
    TTestProcess p;
    // With -c the script itself is the program text, and the folder that follows it becomes
    // sys.argv[1].
    p.start(QString::fromLatin1(kPython), {QStringLiteral("-c"), QString::fromUtf8(script), dir});
    // waitForFinished is also false when the process did not start or ran over sixty seconds, so
    // those cases fail like a nonzero exit code.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}

// A file that can't be read gives an empty array; the callers assert that the source text is not
// empty before they parse it.
QByteArray readJsonFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The documents, the layouts Python writes them in (file suffix and the
// writer's options of ours) and the RFC 8259 examples (section 13).
const char* kPythonScript = R"PY(
import json, os, sys
d = sys.argv[1]
doc = {
  "z_first": 1, "a_second": [], "m_third": {},
  "sgtin": "04607028390018SABCDEFG1234", "code20": 98765432109876543210,
  "ids": [0, -1, 9223372036854775807, -9223372036854775808, 9223372036854775808,
          18446744073709551615, 18446744073709551616, 123456789012345678901234567890],
  "prices": [12.5, 0.1, 100.0, -0.0, 1e-07, 1.5e+300, 1e16, 123456.789, 2.5e-05, 0.30000000000000004],
  "texts": ["Аптека №1", "кавычки \" и \\ слэш /", "\n\r\t\b\f\u0001\u001f\u007f", "😀 €", ""],
  "nested": {"b": {"c": [True, False, None, {"ключ": "значение"}]}, "a": [[], [[]], {}]},
  "Ключ": "последний"
}
rfc = [
  '{"Image": {"Width": 800, "Height": 600, "Title": "View from 15th Floor", '
  '"Thumbnail": {"Url": "http://www.example.com/image/481989943", "Height": 125, "Width": 100}, '
  '"Animated" : false, "IDs": [116, 943, 234, 38793]}}',
  '[{"precision": "zip", "Latitude": 37.7668, "Longitude": -122.3959, "Address": "", '
  '"City": "SAN FRANCISCO", "State": "CA", "Zip": "94107", "Country": "US"}, '
  '{"precision": "zip", "Latitude": 37.371991, "Longitude": -122.026020, "Address": "", '
  '"City": "SUNNYVALE", "State": "CA", "Zip": "94085", "Country": "US"}]',
  '"Hello world!"', '42', 'true']
def put(name, text):
  open(os.path.join(d, name), 'w', encoding='utf-8', newline='').write(text)
put('default.json', json.dumps(doc))
put('indent.json', json.dumps(doc, indent=2))
put('utf8.json', json.dumps(doc, ensure_ascii=False, separators=(',', ':')))
put('utf8indent.json', json.dumps(doc, ensure_ascii=False, indent=4))
for i, t in enumerate(rfc):
  put('rfc%d.json' % i, t)
  put('rfc%d.out' % i, json.dumps(json.loads(t), separators=(',', ':')))
)PY";

}  // namespace

// Python writes one document in four layouts and five short examples. Each text is parsed and
// written back, and the bytes are compared with what Python wrote, so neither side of the unit is
// checked only against the other.
TEST(Json, PythonTextsReadAndWriteBackByteForByte)
{
    QTemporaryDir dir;
    QString error;
    // Only a missing interpreter skips the test. If it is there and the run failed, that is a
    // failure shown with the script's error output.
    if (!runPython(kPythonScript, dir.path(), &error)) {
        if (!QFile::exists(QString::fromLatin1(kPython)))
            GTEST_SKIP() << "python3 is not installed";
        FAIL() << error.toStdString();
    }
    struct Layout {
        const char* file;
        TJsonWriteOptions options;
    };
    // Each row pairs a file with the options that must reproduce it. The second row matches
    // Python's indent=2: no blank after the comma, one after the colon, two spaces per level and
    // non-ASCII characters escaped. The empty options of the third give compact text with the
    // characters themselves.
    const Layout layouts[] = {{"default.json", TJsonWriteOptions::Python()},
                              {"indent.json", {",", ": ", 2, true}},
                              {"utf8.json", {}},
                              {"utf8indent.json", TJsonWriteOptions::Pretty(4)}};
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.file);
        const QByteArray text = readJsonFile(dir.filePath(QString::fromLatin1(l.file)));
        ASSERT_FALSE(text.isEmpty());
        const TJson doc = JsonParse(text);
        // The strictest check of the loop: a changed escape, digit, blank or member order would
        // each make the bytes differ.
        EXPECT_EQ(JsonWriteBytes(doc, l.options), text);
        // Member order, big integers and decimals as written.
        EXPECT_EQ(doc.begin().key(), "z_first");
        // Members stay in the order of the text, not sorted: "Ключ" was written last and is found
        // last.
        EXPECT_EQ((std::prev(doc.end())).key(), "Ключ");
        // Larger than 18446744073709551615, the top of the unsigned 64-bit range, so the digits
        // can only come back if the text was kept.
        EXPECT_EQ(JsonNumberText(doc["code20"]), "98765432109876543210");
        EXPECT_TRUE(JsonIsInteger(doc["code20"]));
        // JsonInt64 reads a named member, so the array element is first wrapped in a small object.
        // ids[2] is 9223372036854775807, the largest value that fits.
        EXPECT_EQ(JsonInt64(TJson{{"v", doc["ids"][2]}}, "v"), INT64_MAX);
        EXPECT_EQ(doc["ids"][5].get<uint64_t>(), UINT64_MAX);
        // Both the sign and the ".0" must survive; as a plain number it would equal 0.
        EXPECT_EQ(JsonNumberText(doc["prices"][3]), "-0.0");
        // 100.0 has a whole value but is written with a fraction, so it does not count as an
        // integer.
        EXPECT_FALSE(JsonIsInteger(doc["prices"][2]));
        EXPECT_EQ(JsonText(doc["nested"]["b"]["c"][3], "ключ"), QStringLiteral("значение"));
        EXPECT_EQ(JsonToQString(doc["texts"][3]), QStringLiteral("😀 €"));
    }
    // Five is the number of entries in the script's rfc list; the two have to be changed together.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QByteArray text = readJsonFile(dir.filePath(QStringLiteral("rfc%1.json").arg(i)));
        const QByteArray python = readJsonFile(dir.filePath(QStringLiteral("rfc%1.out").arg(i)));
        ASSERT_FALSE(text.isEmpty());
        // Default options write compactly, like the separators Python was given for the .out
        // files. The replacement below finds its number in the second example only, and the comma
        // in the pattern keeps it from matching a longer number.
        const QByteArray ours = JsonWriteBytes(JsonParse(text));
        // Python reads "-122.026020" as a double and writes it shortest; the
        // unit keeps the text.
        EXPECT_EQ(ours, QByteArray(python).replace("-122.02602,", "-122.026020,"));
    }
}

TEST(Json, NumbersKeepTheirText)
{
    struct Case {
        const char* text;
        bool integer;
    };
    // The form of the text decides, not the value: digits with an optional minus are an integer of
    // whatever length, while a point or an exponent makes it a non-integer. So "1e3" is false
    // although it equals 1000, and "-0" is true.
    const Case cases[] = {{"12.50", false},
                          {"1e3", false},
                          {"1E+3", false},
                          {"0.1e-5", false},
                          {"-0", true},
                          {"-0.0", false},
                          {"0", true},
                          {"12345678901234567890", true},
                          {"123456789012345678901", true},
                          {"-9223372036854775808", true},
                          {"-9223372036854775809", true},
                          {"18446744073709551616", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = std::string("[") + c.text + "]";
        const TJson v = JsonParse(text);
        // Writing must give the text back unnormalized: "12.50" keeps its last zero and "1E+3" its
        // capital letter and plus sign.
        EXPECT_EQ(JsonWrite(v), text);
        EXPECT_TRUE(JsonIsNumber(v[0]));
        EXPECT_EQ(JsonIsInteger(v[0]), c.integer);
        EXPECT_EQ(JsonNumberText(v[0]), c.text);
        // A number made from its text is the same value.
        EXPECT_EQ(JsonNumber(c.text), v[0]);
    }
    // Integers within 64 bits are integers of the value tree, not kept text.
    EXPECT_TRUE(JsonParse(std::string_view("9223372036854775807")).is_number_integer());
    // Above 9223372036854775807 but within the unsigned range, so it is held as an unsigned
    // integer.
    EXPECT_TRUE(JsonParse(std::string_view("12345678901234567890")).is_number_unsigned());
    // The JSON grammar allows no leading zero, no point without digits after it and no leading
    // plus, and JsonNumber holds its argument to that.
    EXPECT_THROW(JsonNumber("01"), EJsonError);
    EXPECT_THROW(JsonNumber("1."), EJsonError);
    EXPECT_THROW(JsonNumber("+1"), EJsonError);
    // Money written with the decimals it needs; a double put in by hand shortest.
    EXPECT_EQ(JsonWrite(JsonNumber(Currency::FromRaw(125000))), "12.5");
    // FromRaw counts ten-thousandths, so 125000 above is 12.5, while FromInt counts whole units.
    // Trailing zeros and a bare point are not written.
    EXPECT_EQ(JsonWrite(JsonNumber(Currency::FromInt(3))), "3");
    EXPECT_EQ(JsonWrite(JsonNumber(Currency::FromRaw(-1))), "-0.0001");
    // The lowest raw value has no positive counterpart in 64 bits, so a writer that simply negated
    // it to print the digits would overflow.
    EXPECT_EQ(JsonWrite(JsonNumber(Currency::FromRaw(INT64_MIN))), "-922337203685477.5808");
    EXPECT_EQ(JsonWrite(TJson{{"p", 0.1}, {"q", 2}}), "{\"p\":0.1,\"q\":2}");
}

TEST(Json, MembersAsTextIntegerMoneyAndDateTime)
{
    const TJson o = JsonParse(std::string_view(R"({"name":"Анальгин","id":"x","count":42,"big":98765432109876543210,
        "price":12.50,"e":1e3,"tiny":0.00005,"odd":0.00015,"neg":-12.34565,"huge":1e30,"f":2.5,
        "date":"2024-05-01","local":"2024-05-01T10:20:30","utc":"2024-05-01T10:20:30.500Z","bad":"01.05.2024",
        "none":null})"));
    EXPECT_EQ(JsonText(o, "name"), QStringLiteral("Анальгин"));
    EXPECT_EQ(JsonInt64(o, "count"), 42);
    struct Money {
        const char* member;
        int64_t raw;
    };
    // Raw values are ten-thousandths, and a tie goes to the even neighbour: 0.00005 is 0.5 and
    // gives 0, 0.00015 is 1.5 and gives 2, -12.34565 is -123456.5 and gives -123456. Exponents are
    // worked out too: 1e3 gives 10000000.
    for (const Money& m : {Money{"price", 125000}, Money{"e", 10000000}, Money{"tiny", 0}, Money{"odd", 2},
                           Money{"neg", -123456}, Money{"count", 420000}, Money{"f", 25000}})
        EXPECT_EQ(JsonCurrency(o, m.member).Raw(), m.raw) << m.member;
    // A date without a time is midnight of that day.
    EXPECT_EQ(JsonDateTime(o, "date"), QDateToDateTime(QDate(2024, 5, 1)));
    EXPECT_EQ(JsonDateTime(o, "local"), QDateTimeToDateTime(QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30))));
    // The trailing Z marks UTC, so the expected value is converted to local time. The member
    // without a zone above is taken as local already.
    EXPECT_EQ(JsonDateTime(o, "utc"),
              QDateTimeToDateTime(QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 500), Qt::UTC).toLocalTime()));
    EXPECT_TRUE(JsonHas(o, "name"));
    // A member that is null counts as missing, the same as one that isn't there.
    EXPECT_FALSE(JsonHas(o, "none"));
    EXPECT_FALSE(JsonHas(o, "absent"));

    // Each failure names the member.
    struct Failure {
        std::function<void()> read;
        const char* message;
    };
    // Null and absent members share one message. The numbers that don't fit are quoted as they
    // stood in the text, "1e30" and not its expansion. The last row reads a member from a string,
    // so the error speaks of the expected object.
    const Failure failures[] = {
        {[&] { JsonText(o, "absent"); }, "В данных JSON нет поля \"absent\""},
        {[&] { JsonText(o, "none"); }, "В данных JSON нет поля \"none\""},
        {[&] { JsonText(o, "count"); }, "Поле JSON \"count\" должно быть строкой"},
        {[&] { JsonInt64(o, "price"); }, "Поле JSON \"price\" должно быть целым числом"},
        {[&] { JsonInt64(o, "id"); }, "Поле JSON \"id\" должно быть целым числом"},
        {[&] { JsonInt64(o, "big"); }, "Число в поле JSON \"big\" не помещается в 64 бита: 98765432109876543210"},
        {[&] { JsonCurrency(o, "name"); }, "Поле JSON \"name\" должно быть числом"},
        {[&] { JsonCurrency(o, "huge"); }, "Сумма в поле JSON \"huge\" слишком велика: 1e30"},
        {[&] { JsonDateTime(o, "bad"); }, "Поле JSON \"bad\" должно быть датой и временем ISO 8601"},
        {[&] { JsonDateTime(o["name"], "x"); }, "Ожидался объект JSON с полем \"x\""},
    };
    for (const Failure& f : failures) {
        try {
            f.read();
            // Reached only if nothing was thrown. ADD_FAILURE doesn't end the test, so the
            // remaining rows still run.
            ADD_FAILURE() << "no error: " << f.message;
        } catch (const EJsonError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(f.message));
        }
    }
}

TEST(Json, DuplicateMembersKeepTheLastValue)
{
    // The later value wins but takes the place of the first one: a stays ahead of b.
    EXPECT_EQ(JsonWrite(JsonParse(std::string_view(R"({"a":1,"b":2,"a":{"c":3}})"))), R"({"a":{"c":3},"b":2})");
    // The same in an object long enough to be indexed while it is read.
    std::string text = "{";
    // Writes m0 to m39, and the line after the loop repeats m5, so 41 members are read and 40
    // remain.
    for (int i = 0; i < 40; ++i)
        text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"m5\":\"last\"}";
    const TJson o = JsonParse(text);
    EXPECT_EQ(o.size(), 40u);
    EXPECT_EQ(o["m5"], "last");
    // m5 has the new value but is still the sixth member.
    EXPECT_EQ(std::next(o.begin(), 5).key(), "m5");
    EXPECT_EQ(o["m39"], 39);
}

TEST(Json, BadInputGivesOneErrorWithTheOffset)
{
    struct Case {
        std::string text;
        const char* message;
        int64_t offset;
    };
    // One level more than allowed. The 513th bracket stands at offset 512, which is the position
    // the error reports.
    const std::string deep = std::string(513, '[') + std::string(513, ']');
    // Offsets count bytes from 0. In {"a" 1} the 1 stands at 5, where a colon was due. A text that
    // breaks off reports its own length, 3 for "nul". A broken UTF-8 sequence is reported at the
    // byte that fails to continue it, and a lone surrogate at the closing quote, 8, where its
    // second half was due.
    const Case cases[] = {
        {"[1,]", "Ошибка в тексте JSON в позиции 3", 3},
        {"{\"a\" 1}", "Ошибка в тексте JSON в позиции 5", 5},
        {"nul", "Текст JSON оборван (позиция 3)", 3},
        {"'x'", "Ошибка в тексте JSON в позиции 0", 0},
        {"[1] x", "Ошибка в тексте JSON в позиции 4", 4},
        {"[NaN]", "Ошибка в тексте JSON в позиции 1", 1},
        {"[1,", "Текст JSON оборван (позиция 3)", 3},
        {"{\"a\":", "Текст JSON оборван (позиция 5)", 5},
        {"\"abc", "Текст JSON оборван (позиция 4)", 4},
        {"", "Текст JSON оборван (позиция 0)", 0},
        {"[\"\xC3\x28\"]", "Ошибка в тексте JSON в позиции 3", 3},
        {"[\"\\ud800\"]", "Ошибка в тексте JSON в позиции 8", 8},
        {"[\"a\tb\"]", "Ошибка в тексте JSON в позиции 3", 3},
        {deep, "Текст JSON вложен глубже 512 уровней (позиция 512)", 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        try {
            JsonParse(c.text);
            ADD_FAILURE() << "no error";
        } catch (const EJsonError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
            EXPECT_EQ(e.Offset(), c.offset);
        }
    }
    // 512 levels are allowed; a text over the caller's limit is not read.
    const std::string ok = std::string(512, '[') + std::string(512, ']');
    // The nesting limit must hold back neither the reader nor the writer at exactly 512.
    EXPECT_EQ(JsonWrite(JsonParse(ok)), ok);
    try {
        // The text has 7 bytes against a limit of 5, and the limit itself is reported as the
        // position.
        JsonParse(std::string_view("[1,2,3]"), 5);
        ADD_FAILURE() << "no error";
    } catch (const EJsonError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Текст JSON длиннее допустимых 5 байт (позиция 5)"));
    }
    // A byte-order mark before the text is allowed.
    EXPECT_EQ(JsonParse(std::string_view("\xEF\xBB\xBF[1]")), TJson::parse("[1]"));
    // A string that is not UTF-8 is not written.
    EXPECT_THROW(JsonWrite(TJson(std::string("a\xFF"))), EJsonError);
}
