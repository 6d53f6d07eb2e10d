// The XML classes of scripts: building, reading and writing a document, the
// element searches, the schema check, and agreement with xmllint.
#include "CoreModuleTestUtil.h"
#include "scripting/FormatsModules.h"

namespace {

std::string RunXml(const QString& body, const QString& vars = QStringLiteral("x, r, e, l"))
{
    TfsScript s;
    std::unique_ptr<TfsRTTIModule>(CreateXmlScriptModule(&s));
    return RunText(s, QStringLiteral("var %1: Variant;\nbegin\n%2\nend.").arg(vars, body)).toStdString();
}

TEST(XmlModule, BuildsReadsAndSearches)
{
    const struct {
        const char* body;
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
    };
    for (const auto& c : cases) EXPECT_EQ(RunXml(QString::fromUtf8(c.body)), std::string(c.expected)) << c.body;
}

TEST(XmlModule, SchemaCheckAndXmllintAgree)
{
    QTemporaryDir dir;
    const QString xsd = dir.filePath(QStringLiteral("p.xsd")), xml = dir.filePath(QStringLiteral("p.xml")), bad = dir.filePath(QStringLiteral("bad.xml"));
    QFile f(xsd);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"(<?xml version="1.0"?><xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"><xs:element name="prices"><xs:complexType><xs:sequence>
<xs:element name="row" maxOccurs="unbounded"><xs:complexType><xs:sequence><xs:element name="name" type="xs:string"/><xs:element name="price" type="xs:decimal"/>
</xs:sequence><xs:attribute name="id" type="xs:int" use="required"/></xs:complexType></xs:element></xs:sequence></xs:complexType></xs:element></xs:schema>)");
    f.close();
    const QString body = QStringLiteral(
        "x := TJclSimpleXML.Create; x.Root.Name := 'prices';\n"
        "e := x.Root.Items.Add('row'); e.Properties.Add_int('id', 7); e.Items.Add_Str('name', 'Аспирин \"<>\"'); e.Items.Add_Str('price', '12.50');\n"
        "x.SaveToFile('%1');\n"
        "WriteLn('[', ValidateXMLFileWithXSD('%1', '%3'), ']');\n"
        "e.Items.Add_Str('extra', '1'); x.SaveToFile('%2');\n"
        "WriteLn(Copy(ValidateXMLFileWithXSD('%2', '%3'), 1, 21));\n"
        "WriteLn(Copy(ValidateXMLFileWithXSD('%1', '%3.none'), 1, 21));\n"
        "x.Free;").arg(xml, bad, xsd);
    EXPECT_EQ(RunXml(body), "[]\nОшибка загрузки XML: \nОшибка загрузки XSD: \n");

    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), xsd, xml});
    if (!lint.waitForFinished(30000) && lint.error() == QProcess::FailedToStart) GTEST_SKIP() << "xmllint is not installed";
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    // Read and written back without indentation, a file keeps its canonical form.
    const QString src = dir.filePath(QStringLiteral("src.xml")), back = dir.filePath(QStringLiteral("back.xml"));
    QFile s(src);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a xmlns:p=\"urn:x\" k=\"1 &amp; 2\"><p:b t='&quot;'>текст &lt;&gt;</p:b><c></c><d/></a>\n");
    s.close();
    EXPECT_EQ(RunXml(QStringLiteral("x := TJclSimpleXML.Create; x.LoadFromFile('%1'); x.SaveToFile('%2'); x.Free;").arg(src, back)), "");
    auto c14n = [](const QString& file) {
        QProcess p;
        p.start(QStringLiteral("xmllint"), {QStringLiteral("--c14n"), file});
        p.waitForFinished(30000);
        return p.readAllStandardOutput();
    };
    EXPECT_EQ(c14n(back), c14n(src));
    EXPECT_FALSE(c14n(src).isEmpty());
}

}  // namespace
