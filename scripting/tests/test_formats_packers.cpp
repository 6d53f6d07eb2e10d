// Archives from scripts, checked with unzip, 7z, cabextract and Python's zlib.
#include "CoreModuleTestUtil.h"
#include "scripting/FormatsModules.h"

#include <QStandardPaths>

namespace {

std::string RunPackers(TfsScript& s, const QString& body)
{
    std::unique_ptr<TfsRTTIModule>(CreatePackersScriptModule(&s));
    return RunText(s, QStringLiteral("var l, m, o, c: Variant; i: Integer;\nbegin\n%1\nend.").arg(body)).toStdString();
}

QString Tool(const QString& program, const QStringList& args, int* code = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return QStringLiteral("<none>");
    if (code) *code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

void WriteFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(PackersModule, ZipSevenZipAndStreams)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src")), out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(src + QStringLiteral("/sub"));
    WriteFile(src + QStringLiteral("/a.txt"), "alpha");
    WriteFile(src + QStringLiteral("/sub/b.json"), "{\"b\":1}");
    const QString zip = dir.filePath(QStringLiteral("arch.dat")), sz = dir.filePath(QStringLiteral("arch.7z")), tgz = dir.filePath(QStringLiteral("s.tgz"));
    TfsScript s;
    TestStream zs, data("payload"), zl, back, tarStream;
    s.AddObject(QStringLiteral("ZS"), &zs);
    s.AddObject(QStringLiteral("Data"), &data);
    s.AddObject(QStringLiteral("ZL"), &zl);
    s.AddObject(QStringLiteral("Back"), &back);
    s.AddObject(QStringLiteral("TarStream"), &tarStream);
    EXPECT_EQ(RunPackers(s, QStringLiteral(
                                "ZipAddDir('%1', '%2');\n"
                                "WriteLn(ZipExtractAll('%1', '%3'));\n"
                                "ZipAddSS(ZS, Data, 'p/data.bin');\n"
                                "l := TObjectList.Create; WriteLn(ZipExtractAllSL(ZS, l), ' ', l.Count); l.Free;\n"
                                "WriteLn(ZipExtractSS(ZS, Back, 'P/DATA.BIN'), ' ', ZipExtractSS(ZS, Back, 'none'));\n"
                                "SevenZipAdd('%4', '%2/a.txt;%2/sub/b.json', '%2');\n"
                                "try SevenZipAdd('%4', '%2/a.txt', '%2', 0, 'secret'); except WriteLn('refused'); end;\n"
                                "ZipAddSF(TarStream, '%2/a.txt', '%2', False, atGzippedTar);\n"
                                "try ZipAddSS(ZS, Data, 'x', True, atSpannedZip); except WriteLn(ExceptionMessage); end;\n"
                                "ZLibCompress(Data, ZL, clMax);\n"
                                "try o := TJvZlibMultiple.Create(nil); except WriteLn(ExceptionMessage); end;")
                                .arg(zip, src, out, sz)),
              "a.txt;sub/b.json\np/data.bin 1\nTRUE FALSE\nrefused\nТип архива не поддерживается\nTJvZlibMultiple не поддерживается\n");
    EXPECT_EQ(back.buffer.data(), QByteArray("payload"));
    QFile ex(out + QStringLiteral("/sub/b.json"));
    ASSERT_TRUE(ex.open(QIODevice::ReadOnly));
    EXPECT_EQ(ex.readAll(), QByteArray("{\"b\":1}"));
    // Outside checks: unzip, 7z and Python's zlib.
    int code = -1;
    if (Tool(QStringLiteral("unzip"), {QStringLiteral("-t"), zip}, &code) != QStringLiteral("<none>")) EXPECT_EQ(code, 0);
    code = -1;
    // Debian's 7-Zip installs its program as "7zz".
    const QString sevenZip =
        QStandardPaths::findExecutable(QStringLiteral("7z")).isEmpty() ? QStringLiteral("7zz") : QStringLiteral("7z");
    const QString list = Tool(sevenZip, {QStringLiteral("t"), sz}, &code);
    if (list != QStringLiteral("<none>")) {
        EXPECT_EQ(code, 0) << list.toStdString();
        WriteFile(tgz, tarStream.buffer.data());
        code = -1;
        const QString tested = Tool(sevenZip, {QStringLiteral("t"), tgz}, &code);
        EXPECT_EQ(code, 0) << tested.toStdString();
    }
    const QString py = PythonOutput(QStringLiteral("import zlib,sys\nprint(zlib.decompress(bytes.fromhex(sys.argv[1])).decode())"),
                                    {QString::fromLatin1(zl.buffer.data().toHex())});
    if (!py.isEmpty()) EXPECT_EQ(py, QStringLiteral("payload\n"));
}

// An archive whose entry climbs out of the target folder writes nothing.
TEST(PackersModule, UnsafeEntriesAndCab)
{
    QTemporaryDir dir;
    const QString evil = dir.filePath(QStringLiteral("evil.zip")), target = dir.filePath(QStringLiteral("t/in"));
    const QString made = PythonOutput(QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\nz.writestr('ok.txt','1')\nz.writestr('../escape.txt','2')\nz.close()\nprint('ok')"),
                                      {evil});
    if (made.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    TfsScript s;
    const std::string r = RunPackers(s, QStringLiteral("try ZipExtractAll('%1', '%2'); except WriteLn(ExceptionMessage); end;").arg(evil, target));
    EXPECT_EQ(QString::fromStdString(r), QStringLiteral("Ошибка архива: %1: Недопустимое имя в архиве: ../escape.txt\n").arg(evil));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("t/escape.txt"))));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/ok.txt")));

    const QString cab = dir.filePath(QStringLiteral("a.cab")), f1 = dir.filePath(QStringLiteral("one.txt")), cabOut = dir.filePath(QStringLiteral("cab"));
    WriteFile(f1, "from cab");
    int code = -1;
    if (Tool(QStringLiteral("gcab"), {QStringLiteral("-c"), QStringLiteral("-n"), cab, f1}, &code) == QStringLiteral("<none>") || code != 0)
        GTEST_SKIP() << "gcab is not installed";
    TfsScript s2;
    EXPECT_EQ(RunPackers(s2, QStringLiteral("c := TJvCABFile.Create(nil); c.FileName := '%1'; WriteLn(c.ExtractAll('%2'), ' ', c.ExtractFile('none', '%2')); c.Free;")
                                 .arg(cab, cabOut)),
              "TRUE FALSE\n");
    QFile got(cabOut + QStringLiteral("/one.txt"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), QByteArray("from cab"));
    const QString listed = Tool(QStringLiteral("cabextract"), {QStringLiteral("-l"), cab});
    if (listed != QStringLiteral("<none>")) EXPECT_TRUE(listed.contains(QLatin1String("one.txt"))) << listed.toStdString();
}

}  // namespace

namespace {

// The demo script of the formats runs through and leaves a zip whose JSON
// Python reads.
TEST(FormatsDemo, ScriptPacksTheWorkbookJsonAndXml)
{
    QTemporaryDir dir;
    qputenv("ORV_DEMO_OUT", dir.path().toUtf8());
    QFile f(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripting/scripts/demo/formats.pas"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TfsScript s;
    AddCoreScriptModules(&s);
    for (auto make : {&CreateJsonScriptModule, &CreateXmlScriptModule, &CreateXlsScriptModule, &CreatePackersScriptModule})
        std::unique_ptr<TfsRTTIModule>(make(&s));
    const QString out = RunText(s, QString::fromUtf8(f.readAll())).remove(u'\r');
    qunsetenv("ORV_DEMO_OUT");
    EXPECT_TRUE(out.contains(QLatin1String("demo_prices.xlsx\ndemo_prices.json\ndemo_prices.xml"))) << out.toStdString();
    const QString py = PythonOutput(QStringLiteral("import zipfile,json,sys\n"
                                                   "z=zipfile.ZipFile(sys.argv[1]);print(z.testzip(),sorted(z.namelist()))\n"
                                                   "d=json.loads(z.read('demo_prices.json'));print([(r['code'],r['name'],r['price']) for r in d['prices']])"),
                                    {dir.filePath(QStringLiteral("orv_formats_demo/demo_prices.zip"))});
    if (py.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(py, QStringLiteral("None ['demo_prices.json', 'demo_prices.xlsx', 'demo_prices.xml']\n"
                                 "[('4601', 'Аспирин 500 мг', 125.5), ('4602', 'Бинт \"стерильный\"', 48), ('4603', 'Пластырь <малый>', 12.75)]\n"));
}

}  // namespace
