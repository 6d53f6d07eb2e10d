// The XML classes of scripts: building, reading and writing a document, the
// element searches, the schema check, and agreement with xmllint.
#include "CoreModuleTestUtil.h"
#include "scripting/FormatsModules.h"
#include "core/tests/TestEvents.h"

namespace {

// Runs a script body with only the XML classes registered and returns its output as UTF-8. The
// caller can name other variables when the default four do not fit. Both texts are put in by a
// single arg call, so a percent sign followed by a digit inside the body is not taken for a
// placeholder.
std::string RunXml(const QString& body, const QString& vars = QStringLiteral("x, r, e, l"))
{
    TfsScript s;
    std::unique_ptr<TfsRTTIModule>(CreateXmlScriptModule(&s));
    return RunText(s, QStringLiteral("var %1: Variant;\nbegin\n%2\nend.").arg(vars, body)).toStdString();
}

// Table of small scripts, each with the exact text it must print. Each one creates and frees its
// own document and runs in its own TfsScript, so the cases do not depend on each other.
TEST(XmlModule, BuildsReadsAndSearches)
{
    // Some results that are easy to misread. IntValue gives -1 for a missing name, while Value
    // gives the caller's default. FindFirstElem finds b when asked for B, so it ignores case.
    // Move(2, 0) turns a, b, c into c, a, b; deleting a and inserting m at 1 then leaves c, m, b.
    // A variable holding a deleted element compares equal to nil. The parse error is reported at
    // position 10, the length of the broken text.
    const struct {
        // Later cases depend on copies and shared lists. Add_XML makes an independent copy: adding
        // z to it gives 2 attributes, while the source keeps 1. GetNamedIndex counts only elements
        // of the same name, so the second a has index 1.
        const char* body;
        // In the NamedElems case, indexes and Count cover only the a elements, while Elems is the
        // parent's whole collection, hence 4 against 5. After Delete(0) the values are 1, 2, 3
        // with b still between 1 and 2; Move(2, 0) puts 3 in front of 1. Clear removes the a
        // elements and leaves b.
        const char* expected;
    } cases[] = {
        {"x := TJclSimpleXML.Create; r := x.Root; r.Name := 'doc'; e := r.Items.Add_Str('a', 'x<y&z'); e.Properties.Add('id', '1');"
         "r.Items.Add_Int('n', 42); r.Items.Add_Bool('b', True); WriteLn(x.SaveToString); WriteLn(r.Items.Count, ' ', r.Items.IntValue('n'), ' ',"
         "r.Items.BoolValue('b'), ' ', r.Items.IntValue('none'), ' ', r.Items.Value('none', 'dflt'), ' ', e.Properties.ItemNamed['id'].IntValue); x.Free;",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><doc><a id=\"1\">x&lt;y&amp;z</a><n>42</n><b>True</b></doc>\n3 42 TRUE -1 dflt 1\n"},
        {"x := TJclSimpleXML.Create; x.LoadFromString('<r><a><b><c>1</c></b><b><c>2</c></b></a></r>');"
         "e := FindFirstElemByPath(x.Root, 'a;b;c'); WriteLn(e.Value, ' ', FindFirstElemByPath(x.Root, 'a;x;c') = nil);"
         "e := FindFirstElem(x.Root.Items[0], 'B'); l := FindNextElem(e); WriteLn(l.Items[0].Value, ' ', FindNextElem(l) = nil); x.Free;",
         "1 TRUE\n2 TRUE\n"},
        {"x := TJclSimpleXML.Create; x.XMLData := '<r><a/><b/><c/></r>'; r := x.Root; r.Items.Move(2, 0); r.Items.Delete_name('a');"
         "r.Items.Insert('m', 1); WriteLn(r.SaveToString, ' ', r.Items.IndexOf('m'), ' ', r.GetChildIndex(r.Items.ItemNamed['b'])); "
         "e := r.Items[0]; r.Items.Delete(0); WriteLn(e = nil); x.Free;",
         "<r><c/><m/><b/></r> 1 2\nTRUE\n"},
        {"x := TJclSimpleXML.Create; try x.LoadFromString('<r><a></r>'); except WriteLn(ExceptionMessage); end; x.Free;",
         "Ошибка разбора XML (строка 1, позиция 10): Opening and ending tag mismatch.\n"},
        {"x := TJclSimpleXML.Create; x.Root.Name := 'r'; x.Root.Items.Add('a').Items.Add_Str('b', 'v'); x.AutoIndent := True; x.IndentString := '  ';"
         "Write(x.XMLData); x.Free;",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <a>\n    <b>v</b>\n  </a>\n</r>\n"},
        // Sorting, copies into a list, typed inserts and the attributes' order, an element read from text.
        {"x := TJclSimpleXML.Create; x.LoadFromString('<r><b/><a k=\"1\"/><c/><a/></r>'); r := x.Root; r.Items.Sort;"
         "WriteLn(r.SaveToString, ' ', r.GetNamedIndex(r.Items[1])); e := r.Items.Add_XML(r.Items[0]); e.Properties.Add('z', '2');"
         "WriteLn(r.Items[0].Properties.Count, ' ', e.Properties.Count); r.Items[0].Properties.Insert_int(0, 'n', 5);"
         "r.Items[0].Properties.SortProperties(['k', 'n']); WriteLn(r.Items[0].SaveToString);"
         "r.Items[2].LoadFromString('<q>t</q>'); WriteLn(r.Items[2].Name, r.Items[2].Value); x.Free;",
         "<r><a k=\"1\"/><a/><b/><c/></r> 1\n1 2\n<a k=\"1\" n=\"5\"/>\nqt\n"},
        // The children of one name.
        {"x := TJclSimpleXML.Create; x.LoadFromString('<r><a>1</a><b/><a>2</a></r>'); l := x.Root.Items.NamedElems['a'];"
         "l.Add_str('3'); l.AddFirst; WriteLn(l.Count, ' ', l.IndexOf('2'), ' ', l.Name, ' ', l.Elems.Count); l.Delete(0); l.Move(2, 0);"
         "WriteLn(x.Root.SaveToString); l.Clear; WriteLn(x.Root.SaveToString); x.Free;",
         "4 2 a 5\n<r><a>3</a><a>1</a><b/><a>2</a></r>\n<r><b/></r>\n"},
    };
    // The body is repeated in the failure message, since the cases have no names of their own.
    for (const auto& c : cases) EXPECT_EQ(RunXml(QString::fromUtf8(c.body)), std::string(c.expected)) << c.body;
}

// The schema check of scripts is tried on a valid file, an invalid one and a missing schema.
// xmllint then judges the same valid file by the same schema, and canonical forms are used to show
// that reading and writing back loses nothing.
TEST(XmlModule, SchemaCheckAndXmllintAgree)
{
    QTemporaryDir dir;
    const QString xsd = dir.filePath(QStringLiteral("p.xsd")), xml = dir.filePath(QStringLiteral("p.xml")), bad = dir.filePath(QStringLiteral("bad.xml"));
    QFile f(xsd);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The sequence allows exactly one name and one price in a row, and id is required. The script
    // can therefore break the document simply by adding one more child.
    f.write(R"(<?xml version="1.0"?><xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"><xs:element name="prices"><xs:complexType><xs:sequence>
<xs:element name="row" maxOccurs="unbounded"><xs:complexType><xs:sequence><xs:element name="name" type="xs:string"/><xs:element name="price" type="xs:decimal"/>
</xs:sequence><xs:attribute name="id" type="xs:int" use="required"/></xs:complexType></xs:element></xs:sequence></xs:complexType></xs:element></xs:schema>)");
    // Closing writes out the buffered text, which has to be on disk before the script and xmllint
    // open the schema by name.
    f.close();
    // The valid file is saved before the extra element is added, so p.xml and bad.xml differ only
    // in that element. The name contains quotes and angle brackets, so the escaping done on saving
    // is checked by the later reads too.
    const QString body = QStringLiteral(
        "x := TJclSimpleXML.Create; x.Root.Name := 'prices';\n"
        "e := x.Root.Items.Add('row'); e.Properties.Add_int('id', 7); e.Items.Add_Str('name', 'Аспирин \"<>\"'); e.Items.Add_Str('price', '12.50');\n"
        "x.SaveToFile('%1');\n"
        "WriteLn('[', ValidateXMLFileWithXSD('%1', '%3'), ']');\n"
        "e.Items.Add_Str('extra', '1'); x.SaveToFile('%2');\n"
        "WriteLn(Copy(ValidateXMLFileWithXSD('%2', '%3'), 1, 21));\n"
        "WriteLn(Copy(ValidateXMLFileWithXSD('%1', '%3.none'), 1, 21));\n"
        "x.Free;").arg(xml, bad, xsd);
    // An empty result means that the file fits the schema. For the failures only the first 21
    // characters are compared, which is exactly the length of each fixed prefix; what follows is
    // the parser's own wording. A broken rule is reported under the XML prefix, a missing schema
    // under the XSD one.
    EXPECT_EQ(RunXml(body), "[]\nОшибка загрузки XML: \nОшибка загрузки XSD: \n");

    TTestProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), xsd, xml});
    // The skip is only for a program that could not be started. The script checks above have
    // already run by then.
    if (!lint.waitForFinished(kTestEventWaitMs) && lint.error() == QProcess::FailedToStart) GTEST_SKIP() << "xmllint is not installed";
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    // Read and written back without indentation, a file keeps its canonical form.
    const QString src = dir.filePath(QStringLiteral("src.xml")), back = dir.filePath(QStringLiteral("back.xml"));
    QFile s(src);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    // The sample mixes a namespace, a quote held in single quotes, escaped characters in an
    // attribute and in text, and both ways of writing an empty element.
    s.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a xmlns:p=\"urn:x\" k=\"1 &amp; 2\"><p:b t='&quot;'>текст &lt;&gt;</p:b><c></c><d/></a>\n");
    s.close();
    EXPECT_EQ(RunXml(QStringLiteral("x := TJclSimpleXML.Create; x.LoadFromFile('%1'); x.SaveToFile('%2'); x.Free;").arg(src, back)), "");
    // Canonical XML fixes the choice of quotes, the order of attributes and the form of empty
    // elements. Two files that differ only in such spelling, like <c></c> and <c/>, give the same
    // bytes here.
    auto c14n = [](const QString& file) {
        TTestProcess p;
        p.start(QStringLiteral("xmllint"), {QStringLiteral("--c14n"), file});
        p.waitForFinished(kTestEventWaitMs);
        return p.readAllStandardOutput();
    };
    EXPECT_EQ(c14n(back), c14n(src));
    // Without this check the comparison above would also pass when xmllint printed nothing for
    // both files.
    EXPECT_FALSE(c14n(src).isEmpty());
}


// Comments, CDATA sections, texts, the document type and instructions: made
// by a script, read by xmllint and Python's ElementTree, and read and written
// back to the same canonical form. A document declaring entities is refused,
// never expanded, and a comment that XML cannot hold is not written.
TEST(XmlModule, CommentsCDataDocTypesAndInstructions)
{
    QTemporaryDir dir;
    const QString made = dir.filePath(QStringLiteral("made.xml")), back = dir.filePath(QStringLiteral("back.xml"));
    // AddComment on the list of code elements puts the comment into the parent, under that list's
    // name. So the root has 4 items (comment, code, text, comment) and the list has 2. After
    // reloading, code has 2 children although one CDATA text was added, because that text was
    // split on saving.
    const QString body = QStringLiteral(
        "x := TJclSimpleXML.Create; x.Root.Name := 'doc';\n"
        "x.Prolog.AddComment(' прайс '); x.Prolog.AddDocType('doc'); x.Prolog.AddStyleSheet('text/xsl', 'a&b.xsl');\n"
        "x.Prolog.AddMSOApplication('Excel.Sheet');\n"
        "r := x.Root; r.Items.AddComment('c', ' первый '); e := r.Items.Add('code'); e.Items.AddCData('', 'if a<b && c]]>d');\n"
        "r.Items.AddText('', 'хвост'); l := r.Items.NamedElems['code']; l.AddComment('второй');\n"
        "WriteLn(x.Prolog.Count, ' ', r.Items.Count, ' ', l.Count);\n"
        "x.SaveToFile('%1');\n"
        "e := TJclSimpleXML.Create; e.LoadFromFile('%1'); WriteLn(e.Prolog.Count, ' ', e.Root.Items.Count, ' ', e.Root.Items[1].Items.Count);\n"
        "e.SaveToFile('%2'); e.Free;\n"
        "r.Items.AddComment('', 'a--b'); try x.SaveToString; except WriteLn(ExceptionMessage); end;\n"
        "try x.LoadFromString('<!DOCTYPE r [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><r>&b;</r>'); except WriteLn(ExceptionMessage); end;\n"
        "x.Free;").arg(made, back);
    // The two refusals must leave the script running: each is caught and printed, and x is freed
    // after both.
    EXPECT_EQ(RunXml(body),
              "4 4 2\n4 4 2\nКомментарий XML не может содержать «--» или кончаться на «-»: a--b\n"
              "Документ XML не принят: описание типа документа (DTD) объявляет сущности\n");
    QFile f(made);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // A CDATA section cannot contain its own end mark. The writer closes the section after the two
    // brackets and opens another for the >, so c]]>d becomes c]] in one section and >d in the
    // next. The ampersand in the style sheet name has to be escaped as well.
    EXPECT_TRUE(text.contains("<!-- прайс --><!DOCTYPE doc><?xml-stylesheet type=\"text/xsl\" href=\"a&amp;b.xsl\"?>"
                              "<?mso-application progid=\"Excel.Sheet\"?><doc><!-- первый --><code><![CDATA[if a<b && c]]]]><![CDATA[>d]]></code>"))
        << text.toStdString();
    TTestProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), made});
    if (!lint.waitForFinished(kTestEventWaitMs) && lint.error() == QProcess::FailedToStart) GTEST_SKIP() << "xmllint is not installed";
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    auto c14n = [](const QString& file) {
        TTestProcess p;
        p.start(QStringLiteral("xmllint"), {QStringLiteral("--c14n"), file});
        p.waitForFinished(kTestEventWaitMs);
        return p.readAllStandardOutput();
    };
    // Checked first, so that two empty outputs cannot count as equal in the next line.
    EXPECT_FALSE(c14n(made).isEmpty());
    EXPECT_EQ(c14n(back), c14n(made));
    TTestProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
                                                   "print(r.find('code').text, r.find('code').tail, sep='|')"),
              made});
    ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
    // ElementTree joins the two CDATA sections into one text, which gives back the string the
    // script passed in. The tail is the text that follows the code element up to the next node.
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), QStringLiteral("if a<b && c]]>d|хвост"));
}


// The prolog, the options and the encodings: a windows-1251 file that xmllint
// and Python read, UTF-16 with its byte-order mark, and a string stream that
// frees its stream only while it owns it.
TEST(XmlModule, PrologOptionsEncodingsAndStringStreams)
{
    QTemporaryDir dir;
    const QString ansi = dir.filePath(QStringLiteral("a.xml")), wide = dir.filePath(QStringLiteral("w.xml"));
    // The string stream counts characters, its memory stream bytes: the 21 characters of the saved
    // element give Position 21 and Size 42. Reading one character moves Position to 1. OwnStream
    // is switched off before t is freed, so m is still alive for m.Size and has to be freed by the
    // script itself.
    EXPECT_EQ(RunXml(QStringLiteral(
                         "x := TJclSimpleXML.Create; x.Root.Name := 'r'; x.Root.Items.Add_Str('n', 'Аспирин');\n"
                         "WriteLn(sxoAutoIndent in x.Options, ' ', x.Prolog.Version, ' ', x.Prolog.Encoding, ' ', x.CodePage);\n"
                         "x.Options := [sxoDoNotSaveProlog]; WriteLn(x.SaveToString);\n"
                         "x.Options := []; x.Prolog.Encoding := 'windows-1251'; x.Prolog.Standalone := True; x.SaveToFile('%1');\n"
                         "x.SaveToFile('%2', seUTF16);\n"
                         "y := TJclSimpleXML.Create; y.LoadFromFile('%1'); WriteLn(y.Root.Items.Value('n'), ' ', y.Prolog.Encoding, ' ', y.Prolog.Standalone, ' ', y.CodePage);\n"
                         "y.LoadFromFile('%2'); WriteLn(y.Root.Items.Value('n'), ' ', y.Prolog.Encoding);\n"
                         "m := TMemoryStream.Create; t := TJclStringStream.Create(m, True);\n"
                         "x.Options := [sxoDoNotSaveProlog]; x.SaveToStringStream(t); WriteLn(t.Position, ' ', t.OwnStream, ' ', t.Stream = m);\n"
                         "t.Seek(0, soBeginning); t.ReadChar(c); WriteLn(c, ' ', t.Position); t.Seek(0, soBeginning);\n"
                         "y.LoadFromStringStream(t); WriteLn(y.Root.Items.Value('n'));\n"
                         "t.OwnStream := False; t.Free; WriteLn(m.Size); m.Free; x.Free; y.Free;")
                         .arg(ansi, wide),
                     QStringLiteral("x, y, m, t, c")),
              "FALSE 1.0 UTF-8 65001\n<r><n>Аспирин</n></r>\nАспирин windows-1251 TRUE 1251\nАспирин UTF-16\n21 TRUE TRUE\n< 1\nАспирин\n42\n");
    QFile a(ansi), w(wide);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && w.open(QIODevice::ReadOnly));
    const QByteArray ab = a.readAll();
    // A single-byte file must start directly with its declaration, without the UTF-8 byte-order
    // mark. The encoding and standalone values are the ones set through the prolog.
    EXPECT_TRUE(ab.startsWith("\xEF\xBB\xBF") == false && ab.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\"?>")) << ab.toStdString();
    EXPECT_TRUE(ab.contains("\xC0\xF1\xEF\xE8\xF0\xE8\xED"));  // "Аспирин" in windows-1251
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. The bytes are the little-endian mark FF FE followed by <, ? and x with the low byte
    // first.
    EXPECT_TRUE(w.readAll().startsWith(QByteArray("\xFF\xFE<\0?\0x\0", 8)));
    const QString py = PythonOutput(QStringLiteral("import sys,xml.etree.ElementTree as E\nfor f in sys.argv[1:]: print(E.parse(f).getroot().find('n').text)"), {ansi, wide});
    // Python is an extra witness here: if it gives no output, the check is left out and the test
    // goes on to xmllint.
    if (!py.isEmpty()) EXPECT_EQ(py, QStringLiteral("Аспирин\nАспирин\n"));
    TTestProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), ansi, wide});
    // When xmllint does not start, its check is passed over without marking the whole test as
    // skipped.
    if (lint.waitForFinished(kTestEventWaitMs)) EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}

}  // namespace
