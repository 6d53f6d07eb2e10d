#include "core/StringList.h"
#include "core/AnsiCodec.h"
#include "core/Exceptions.h"
#include "core/tests/Utf8Text.h"
#include "core/tests/TestEvents.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Counts its own destructions.
class Counted : public TObject {
public:
    explicit Counted(int* deaths) : m_deaths(deaths) {}
    ~Counted() override { ++*m_deaths; }

private:
    int* m_deaths;
};
}  // namespace

TEST(StringList, EditingAndIndexErrors)
{
    TStringList l;
    EXPECT_EQ(l.Add(QStringLiteral("b")), 0);
    EXPECT_EQ(l.Add(QStringLiteral("c")), 1);
    l.Insert(0, QStringLiteral("a"));
    l.Append(QStringLiteral("d"));
    EXPECT_EQ(l.ToStringList(), L({"a", "b", "c", "d"}));
    EXPECT_EQ(l.IndexOf(QStringLiteral("C")), 2);  // case ignored by default
    l.SetCaseSensitive(true);
    EXPECT_EQ(l.IndexOf(QStringLiteral("C")), -1);
    l.Delete(1);
    l.SetStrings(0, QStringLiteral("A"));
    EXPECT_EQ(l.ToStringList(), L({"A", "c", "d"}));
    l.Exchange(0, 2);
    EXPECT_EQ(l.ToStringList(), L({"d", "c", "A"}));
    l.Move(0, 2);
    EXPECT_EQ(l.ToStringList(), L({"c", "A", "d"}));
    l.Move(2, 0);
    EXPECT_EQ(l.ToStringList(), L({"d", "c", "A"}));

    EXPECT_THROW(l.Get(3), EStringListError);
    EXPECT_THROW(l.Get(-1), EStringListError);
    EXPECT_THROW(l.Delete(3), EStringListError);
    EXPECT_THROW(l.Insert(5, QStringLiteral("x")), EStringListError);
    EXPECT_THROW(l.Exchange(0, 9), EStringListError);
    EXPECT_EQ(l.Count(), 3);  // nothing lost by the failed calls

    TObject o1, o2;
    l.SetObjects(1, &o1);
    l.InsertObject(0, QStringLiteral("z"), &o2);
    EXPECT_EQ(l.Objects(2), &o1);
    EXPECT_EQ(l.IndexOfObject(&o2), 0);
    EXPECT_EQ(l.Objects(1), nullptr);
}

TEST(StringList, SortedListsAndDuplicates)
{
    struct Case { TDuplicates dup; QStringList expected; bool raises; };
    const Case cases[] = {
        {dupIgnore, L({"а", "б", "в"}), false},
        {dupAccept, L({"а", "Б", "б", "в"}), false},  // before the first equal line
        {dupError, L({"а", "б", "в"}), true},
    };
    for (const Case& c : cases) {
        TStringList l;
        l.SetSorted(true);
        l.SetDuplicates(c.dup);
        for (const char* s : {"в", "б", "а"}) l.Add(Q(s));
        if (c.raises) EXPECT_THROW(l.Add(Q("Б")), EStringListError);
        else l.Add(Q("Б"));
        EXPECT_EQ(l.ToStringList(), c.expected) << int(c.dup);
    }

    TStringList l;
    l.Assign(L({"Жук", "ёж", "Арбуз", "ель", "Ёлка"}));
    l.Sort();
    // Russian collation: Ё sorts as Е (code points would put it before А).
    EXPECT_EQ(l.ToStringList(), L({"Арбуз", "ёж", "Ёлка", "ель", "Жук"}));
    l.SetSorted(true);
    int at = -1;
    EXPECT_TRUE(l.Find(Q("ЁЖ"), at));
    EXPECT_EQ(at, 1);
    EXPECT_FALSE(l.Find(Q("дом"), at));
    EXPECT_EQ(at, 1);
    EXPECT_EQ(l.IndexOf(Q("жук")), 4);
    EXPECT_EQ(l.Add(Q("Дом")), 1);
    EXPECT_THROW(l.Insert(0, Q("x")), EStringListError);
    EXPECT_THROW(l.SetStrings(0, Q("x")), EStringListError);
    EXPECT_THROW(l.Move(0, 1), EStringListError);

    // Case-sensitive sorting puts lower case first and keeps both.
    TStringList cs;
    cs.SetCaseSensitive(true);
    cs.SetSorted(true);
    cs.Add(QStringLiteral("B"));
    cs.Add(QStringLiteral("b"));
    cs.Add(QStringLiteral("a"));
    EXPECT_EQ(cs.ToStringList(), L({"a", "b", "B"}));

    TStringList nums;
    nums.Assign(L({"10", "9", "100", "1"}));
    nums.CustomSort([](TStringList* list, int a, int b) { return list->Get(a).toInt() - list->Get(b).toInt(); });
    EXPECT_EQ(nums.ToStringList(), L({"1", "9", "10", "100"}));
}

TEST(StringList, NameValueLines)
{
    TStringList l;
    l.SetText(QStringLiteral("Host=db\r\nPort=3050\r\nflag\r\nPath=a=b\r\n"));
    EXPECT_EQ(l.Names(0), QStringLiteral("Host"));
    EXPECT_EQ(l.Names(2), QString());
    EXPECT_EQ(l.ValueFromIndex(2), QString());
    EXPECT_EQ(l.Values(QStringLiteral("path")), QStringLiteral("a=b"));
    EXPECT_EQ(l.Values(QStringLiteral("none")), QString());
    EXPECT_EQ(l.IndexOfName(QStringLiteral("PORT")), 1);
    EXPECT_EQ(l.IndexOfName(QStringLiteral("flag")), -1);

    l.SetValues(QStringLiteral("Port"), QStringLiteral("3051"));
    l.SetValues(QStringLiteral("User"), QStringLiteral("sysdba"));
    l.SetValues(QStringLiteral("Host"), QString());  // an empty value removes the line
    EXPECT_EQ(l.ToStringList(), L({"Port=3051", "flag", "Path=a=b", "User=sysdba"}));
    l.SetValueFromIndex(0, QStringLiteral("1"));
    EXPECT_EQ(l.Get(0), QStringLiteral("Port=1"));
    l.SetValueFromIndex(-1, QStringLiteral("v"));
    EXPECT_EQ(l.Get(4), QStringLiteral("=v"));

    TStringList c;
    c.SetNameValueSeparator(QLatin1Char(':'));
    c.Add(QStringLiteral("a:1"));
    EXPECT_EQ(c.Values(QStringLiteral("a")), QStringLiteral("1"));
}

TEST(StringList, TextLines)
{
    TStringList l;
    l.SetText(QStringLiteral("a\r\nb\nc\rd\r\n\r\ne"));
    EXPECT_EQ(l.ToStringList(), L({"a", "b", "c", "d", "", "e"}));
    l.SetText(QStringLiteral("one\r\n"));
    EXPECT_EQ(l.Count(), 1);
    EXPECT_EQ(l.Text(), QStringLiteral("one\r\n"));
    l.SetText(QString());
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.Text(), QString());
    l.Assign(L({"x", ""}));
    l.SetLineBreak(QStringLiteral("\n"));
    EXPECT_EQ(l.Text(), QStringLiteral("x\n\n"));
    // Line ends of every kind mixed, a lone CR last; a text read into a sorted
    // list is placed in order with its duplicates dropped.
    l.SetText(QStringLiteral("\n\rb\r\r\na\nb\r"));
    EXPECT_EQ(l.ToStringList(), L({"", "", "b", "", "a", "b"}));
    l.SetSorted(true);
    l.SetText(QStringLiteral("b\r\nc\na\rb"));
    EXPECT_EQ(l.ToStringList(), L({"a", "b", "c"}));
}

TEST(StringList, CommaAndDelimitedText)
{
    // Without StrictDelimiter, blanks separate items too.
    struct Case { const char* text; QStringList items; };
    const Case readCases[] = {
        {"a b,c", L({"a", "b", "c"})},
        {" \"a b\" , c ", L({"a b", "c"})},
        {"a,,b", L({"a", "", "b"})},
        {"a,", L({"a", ""})},
        {"\"x\"\"y\"", L({"x\"y"})},
        {"\"\"", L({""})},
        {"", {}},
    };
    TStringList l;
    for (const Case& c : readCases) {
        l.SetCommaText(Q(c.text));
        EXPECT_EQ(l.ToStringList(), c.items) << c.text;
    }
    l.Assign(L({"a b", "c", "d\"e", ""}));
    EXPECT_EQ(l.CommaText(), QStringLiteral("\"a b\",c,\"d\"\"e\","));
    l.Assign(L({""}));
    EXPECT_EQ(l.CommaText(), QStringLiteral("\"\""));

    l.SetDelimiter(QLatin1Char(';'));
    l.SetQuoteChar(QLatin1Char('\''));
    l.SetStrictDelimiter(true);
    l.SetDelimitedText(QStringLiteral(" a b ;'c;d';"));
    EXPECT_EQ(l.ToStringList(), L({" a b ", "c;d", ""}));
    EXPECT_EQ(l.DelimitedText(), QStringLiteral(" a b ;'c;d';"));
    // CommaText keeps its own rules whatever the delimiter settings.
    EXPECT_EQ(l.CommaText(), QStringLiteral("\" a b \",c;d,"));
    EXPECT_EQ(l.Delimiter(), QLatin1Char(';'));
}

TEST(StringList, DelimitedTextAgreesWithPythonCsv)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 not found";
    // Strict delimited text and Python's csv module (minimal quoting) share
    // their rules for fields without line breaks.
    const QStringList inputs = L({"a,\"b,c\",d", "\"a\"\"b\",c", ",a", "a,", "a\"b,c", "\"\"", "", "\"abc",
                                  " a , b ", "\"x\",\"\",\"y\"", "п,\"р,с\",т", ",,"});
    const QList<QStringList> rows = {L({""}), L({" a", "b "}), L({"a\"b"}), L({"x,y", "z"}), L({"", ""}),
                                     L({"один", "два, три"}), {}, L({"\"", ","})};
    const char* script = R"(
import csv, io, json, sys
data = json.load(sys.stdin)
parsed = [next(csv.reader([t]), []) for t in data['parse']]
written = []
for row in data['write']:
    buf = io.StringIO()
    csv.writer(buf, lineterminator='').writerow(row)
    written.append(buf.getvalue())
json.dump({'parse': parsed, 'write': written}, sys.stdout)
)";
    QJsonArray writeRows;
    for (const QStringList& r : rows) writeRows.append(QJsonArray::fromStringList(r));
    const QJsonObject request{{QStringLiteral("parse"), QJsonArray::fromStringList(inputs)},
                              {QStringLiteral("write"), writeRows}};
    TTestProcess p;
    p.start(python, {QStringLiteral("-c"), QString::fromUtf8(script)});
    ASSERT_TRUE(p.waitForStarted(kTestEventWaitMs));
    p.write(QJsonDocument(request).toJson());
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
    const QJsonObject reply = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonArray parsed = reply.value(QStringLiteral("parse")).toArray();
    const QJsonArray written = reply.value(QStringLiteral("write")).toArray();
    ASSERT_EQ(parsed.size(), inputs.size()) << p.readAllStandardError().toStdString();

    TStringList l;
    l.SetStrictDelimiter(true);
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        l.SetDelimitedText(inputs[i]);
        QStringList expected;
        for (const QJsonValue& v : parsed[i].toArray()) expected << v.toString();
        EXPECT_EQ(l.ToStringList(), expected) << inputs[i].toStdString();
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        l.Assign(rows[i]);
        EXPECT_EQ(l.DelimitedText(), written[i].toString()) << rows[i].join(QLatin1Char('|')).toStdString();
        // And our own text reads back to the same fields.
        TStringList back;
        back.SetStrictDelimiter(true);
        back.SetDelimitedText(l.DelimitedText());
        EXPECT_EQ(back.ToStringList(), rows[i]);
    }
}

TEST(StringList, UpdateEventsAndOwnedObjects)
{
    TStringList l;
    int changing = 0, changed = 0;
    l.OnChanging = [&](TObject* sender) { ++changing; EXPECT_EQ(sender, &l); };
    l.OnChange = [&](TObject*) { ++changed; };
    l.Add(QStringLiteral("a"));
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);
    l.BeginUpdate();
    l.BeginUpdate();
    l.Add(QStringLiteral("b"));
    l.Delete(0);
    l.EndUpdate();
    EXPECT_EQ(changed, 1);
    l.EndUpdate();
    EXPECT_EQ(changing, 2);
    EXPECT_EQ(changed, 2);
    l.SetCommaText(QStringLiteral("x,y,z"));  // one batch
    EXPECT_EQ(changed, 3);
    l.EndUpdate();  // unbalanced: ignored
    EXPECT_EQ(l.UpdateCount(), 0);

    int deaths = 0;
    {
        TStringList owner(true);
        owner.AddObject(QStringLiteral("1"), new Counted(&deaths));
        owner.AddObject(QStringLiteral("2"), new Counted(&deaths));
        owner.AddObject(QStringLiteral("3"), new Counted(&deaths));
        owner.AddObject(QStringLiteral("4"), new Counted(&deaths));
        owner.Move(0, 3);
        owner.Exchange(0, 1);
        EXPECT_EQ(deaths, 0);
        owner.Delete(0);
        EXPECT_EQ(deaths, 1);
        owner.Clear();
        EXPECT_EQ(deaths, 4);
        owner.AddObject(QStringLiteral("5"), new Counted(&deaths));
    }
    EXPECT_EQ(deaths, 5);

    Counted kept(&deaths);
    {
        TStringList borrower;
        borrower.AddObject(QStringLiteral("k"), &kept);
        borrower.Delete(0);
        borrower.AddObject(QStringLiteral("k"), &kept);
    }
    EXPECT_EQ(deaths, 5);
}

TEST(StringList, AssignAndAddStrings)
{
    TStringList src;
    src.SetSorted(true);
    src.SetDuplicates(dupAccept);
    src.SetDelimiter(QLatin1Char(';'));
    src.Assign(L({"b", "a", "a"}));
    EXPECT_EQ(src.ToStringList(), L({"a", "a", "b"}));

    TStringList dst;
    dst.Add(QStringLiteral("old"));
    dst.Assign(src);
    EXPECT_EQ(dst.ToStringList(), L({"a", "a", "b"}));
    EXPECT_TRUE(dst.Sorted());
    EXPECT_EQ(dst.Duplicates(), dupAccept);
    EXPECT_EQ(dst.DelimitedText(), QStringLiteral("a;a;b"));
    dst.Add(QStringLiteral("0"));
    EXPECT_EQ(dst.Get(0), QStringLiteral("0"));
    EXPECT_TRUE(dst.Equals(dst));
    EXPECT_FALSE(dst.Equals(src));

    dst.SetSorted(false);
    dst.AddStrings(dst);  // adding a list to itself doubles it once
    EXPECT_EQ(dst.Count(), 8);
    dst.Assign(dst);
    EXPECT_EQ(dst.Count(), 8);
}

TEST(StringList, FilesAndEncodings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lines = Q("Привет\r\nмир\r\n");
    auto writeBytes = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    auto readBytes = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    struct Case { const char* name; QByteArray bytes; TStringsEncoding enc; };
    QByteArray utf16le("\xFF\xFE");
    for (QChar c : lines) { utf16le += char(c.unicode() & 0xFF); utf16le += char(c.unicode() >> 8); }
    QByteArray utf16be("\xFE\xFF");
    for (QChar c : lines) { utf16be += char(c.unicode() >> 8); utf16be += char(c.unicode() & 0xFF); }
    const Case cases[] = {
        {"utf8.txt", QByteArray("\xEF\xBB\xBF") + lines.toUtf8(), TStringsEncoding::UTF8},
        {"utf16le.txt", utf16le, TStringsEncoding::UTF16LE},
        {"utf16be.txt", utf16be, TStringsEncoding::UTF16BE},
        {"ansi.txt", StringToAnsi(lines), TStringsEncoding::Ansi},
    };
    for (const Case& c : cases) {
        const QString path = writeBytes(Q(c.name), c.bytes);
        TStringList l;
        l.LoadFromFile(path);
        EXPECT_EQ(l.ToStringList(), L({"Привет", "мир"})) << c.name;
        EXPECT_EQ(l.Encoding(), c.enc) << c.name;
        // Saved again in the encoding it came in, byte for byte.
        const QString out = dir.filePath(Q("out_") + Q(c.name));
        l.SaveToFile(out);
        EXPECT_EQ(readBytes(out), c.bytes) << c.name;
    }

    // UTF-8 without a byte-order mark reads as ANSI unless asked for.
    const QString bare = writeBytes(QStringLiteral("bare.txt"), Q("ёж").toUtf8());
    TStringList l;
    l.LoadFromFile(bare, TStringsEncoding::UTF8);
    EXPECT_EQ(l.Get(0), Q("ёж"));
    l.LoadFromFile(bare);
    EXPECT_NE(l.Get(0), Q("ёж"));
    l.SetWriteBOM(false);
    l.Assign(L({"ёж"}));
    l.SaveToFile(dir.filePath(QStringLiteral("nobom.txt")), TStringsEncoding::UTF8);
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("nobom.txt"))), Q("ёж\r\n").toUtf8());

    try {
        l.LoadFromFile(dir.filePath(QStringLiteral("missing.txt")));
        ADD_FAILURE() << "a missing file loaded";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(dir.filePath(QStringLiteral("missing.txt"))));
    }
    EXPECT_THROW(l.LoadFromFile(dir.path()), EFOpenError);  // a folder
    EXPECT_THROW(l.LoadFromFile(QString()), EFOpenError);
    EXPECT_EQ(l.Count(), 1);  // the failed loads kept the lines
    EXPECT_THROW(l.SaveToFile(dir.filePath(QStringLiteral("no/such/dir/x.txt"))), EFCreateError);
}

TEST(StringList, SaveReplacesTheFileWholeKeepingItsModeAndLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("state.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\r\n");
    }
    const auto readBytes = [](const QString& p) {
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(path, link));
    TStringList l;
    l.Assign(L({"new"}));
    l.SaveToFile(link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readBytes(path), QByteArray("new\r\n"));
    const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & all, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    // Permissions the process's mask would take away are kept too.
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                          QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    ASSERT_TRUE(QFile::setPermissions(path, open));
    l.SaveToFile(path);
    EXPECT_EQ(QFile::permissions(path) & all, open);
    // Nothing is left beside the file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}
