// Archives from scripts, checked with unzip, 7z, cabextract and Python's zlib.
#include "CoreModuleTestUtil.h"
#include "scripting/FormatsModules.h"
#include "scripting/tests/ScriptTestUtil.h"
#include "core/tests/TestEvents.h"

#include <QStandardPaths>

namespace {

// Registers the archive module on the caller's script and runs the body with l, m, o, c and i
// declared. Objects the body refers to must be added to the script before the call. Each run in
// these tests gets its own script, because every call registers the module again. The output is
// returned as UTF-8.
std::string RunPackers(TfsScript& s, const QString& body)
{
    std::unique_ptr<TfsRTTIModule>(CreatePackersScriptModule(&s));
    return RunText(s, QStringLiteral("var l, m, o, c: Variant; i: Integer;\nbegin\n%1\nend.").arg(body)).toStdString();
}

QString Tool(const QString& program, const QStringList& args, int* code = nullptr)
{
    TTestProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return QStringLiteral("<none>");
    if (code) *code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(PackersModule, ZipSevenZipAndStreams)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src")), out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(src + QStringLiteral("/sub"));
    WriteFile(src + QStringLiteral("/a.txt"), "alpha");
    WriteFile(src + QStringLiteral("/sub/b.json"), "{\"b\":1}");
    // The zip carries a .dat name, so its type cannot be taken from the file extension.
    const QString zip = dir.filePath(QStringLiteral("arch.dat")), sz = dir.filePath(QStringLiteral("arch.7z")), tgz = dir.filePath(QStringLiteral("s.tgz"));
    TfsScript s;
    // The script gets the addresses of these streams and works on them directly, which lets the
    // checks below read the results from their buffers.
    TestStream zs, data("payload"), zl, back, tarStream;
    s.AddObject(QStringLiteral("ZS"), &zs);
    s.AddObject(QStringLiteral("Data"), &data);
    s.AddObject(QStringLiteral("ZL"), &zl);
    s.AddObject(QStringLiteral("Back"), &back);
    s.AddObject(QStringLiteral("TarStream"), &tarStream);
    // The folder comes back as a.txt;sub/b.json, with names relative to the folder that was
    // packed. The stream archive lists its one entry and the list receives one object. An entry is
    // found whatever its case, and a missing one gives FALSE instead of an exception. For the
    // password attempt the script prints its own word, so the wording of that error is not fixed
    // here, while the messages for the spanned type and TJvZlibMultiple are.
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
    // The later request for 'none' wrote to the same stream, so this also shows that a failed
    // lookup leaves the earlier content in place.
    EXPECT_EQ(back.buffer.data(), QByteArray("payload"));
    // Reading the nested file proves that extraction created the subfolder, since nothing else
    // makes it under out.
    QFile ex(out + QStringLiteral("/sub/b.json"));
    ASSERT_TRUE(ex.open(QIODevice::ReadOnly));
    EXPECT_EQ(ex.readAll(), QByteArray("{\"b\":1}"));
    // Outside checks: unzip, 7z and Python's zlib.
    int code = -1;
    // With -t unzip checks the stored data and reports through its exit code. If the tool is
    // missing the check is passed over and the test goes on.
    if (Tool(QStringLiteral("unzip"), {QStringLiteral("-t"), zip}, &code) != QStringLiteral("<none>")) EXPECT_EQ(code, 0);
    code = -1;
    // Debian's 7-Zip installs its program as "7zz".
    const QString sevenZip =
        QStandardPaths::findExecutable(QStringLiteral("7z")).isEmpty() ? QStringLiteral("7zz") : QStringLiteral("7z");
    // The refused password call was aimed at this same file, so the archive must still be sound
    // after it.
    const QString list = Tool(sevenZip, {QStringLiteral("t"), sz}, &code);
    if (list != QStringLiteral("<none>")) {
        EXPECT_EQ(code, 0) << list.toStdString();
        // The tool reads files, so the gzipped tar built in memory is written to disk first.
        WriteFile(tgz, tarStream.buffer.data());
        code = -1;
        const QString tested = Tool(sevenZip, {QStringLiteral("t"), tgz}, &code);
        EXPECT_EQ(code, 0) << tested.toStdString();
    }
    // The compressed bytes are passed as hex, because a command-line argument cannot carry
    // arbitrary binary data. Python's decompress expects the zlib header and checks the checksum,
    // so raw deflate data would fail here.
    const QString py = PythonOutput(QStringLiteral("import zlib,sys\nprint(zlib.decompress(bytes.fromhex(sys.argv[1])).decode())"),
                                    {QString::fromLatin1(zl.buffer.data().toHex())});
    if (!py.isEmpty()) EXPECT_EQ(py, QStringLiteral("payload\n"));
}

// An archive whose entry climbs out of the target folder writes nothing.
TEST(PackersModule, UnsafeEntriesAndCab)
{
    QTemporaryDir dir;
    const QString evil = dir.filePath(QStringLiteral("evil.zip")), target = dir.filePath(QStringLiteral("t/in"));
    // Python's zipfile stores the climbing name as given. The harmless entry comes first on
    // purpose of the check below: extracting entry by entry would have written it before reaching
    // the bad one.
    const QString made = PythonOutput(QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\nz.writestr('ok.txt','1')\nz.writestr('../escape.txt','2')\nz.close()\nprint('ok')"),
                                      {evil});
    if (made.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    TfsScript s;
    const std::string r = RunPackers(s, QStringLiteral("try ZipExtractAll('%1', '%2'); except WriteLn(ExceptionMessage); end;").arg(evil, target));
    // The message names both the archive and the entry that was refused.
    EXPECT_EQ(QString::fromStdString(r), QStringLiteral("Ошибка архива: %1: Недопустимое имя в архиве: ../escape.txt\n").arg(evil));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("t/escape.txt"))));
    // The missing good file shows that the names are checked before anything is written, not one
    // at a time during extraction.
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/ok.txt")));

    const QString cab = dir.filePath(QStringLiteral("a.cab")), f1 = dir.filePath(QStringLiteral("one.txt")), cabOut = dir.filePath(QStringLiteral("cab"));
    WriteFile(f1, "from cab");
    int code = -1;
    // With -n gcab stores the file without its path, so the entry is plain one.txt and is expected
    // directly under the output folder. The exit code is tested too, so a cabinet that could not
    // be made skips the rest.
    if (Tool(QStringLiteral("gcab"), {QStringLiteral("-c"), QStringLiteral("-n"), cab, f1}, &code) == QStringLiteral("<none>") || code != 0)
        GTEST_SKIP() << "gcab is not installed";
    TfsScript s2;
    // A name that is not in the cabinet gives FALSE, not an exception.
    EXPECT_EQ(RunPackers(s2, QStringLiteral("c := TJvCABFile.Create(nil); c.FileName := '%1'; WriteLn(c.ExtractAll('%2'), ' ', c.ExtractFile('none', '%2')); c.Free;")
                                 .arg(cab, cabOut)),
              "TRUE FALSE\n");
    QFile got(cabOut + QStringLiteral("/one.txt"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), QByteArray("from cab"));
    const QString listed = Tool(QStringLiteral("cabextract"), {QStringLiteral("-l"), cab});
    if (listed != QStringLiteral("<none>")) EXPECT_TRUE(listed.contains(QLatin1String("one.txt"))) << listed.toStdString();
}

// The zip kit: adding, tagging, renaming, refreshing from the disk file,
// freshening and deleting, each checked by Python's zipfile; an archive whose
// entry climbs out of the folder is refused before anything is written.
TEST(PackersModule, ZipKitKeepsItsItemsAndTheArchiveInStep)
{
    // The first script builds and edits the archive, the second reopens it after a source file has
    // changed, and the third opens a hostile one. The order matters, as the second run relies on
    // the entry moved/c2.txt left by the first.
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src")), out = dir.filePath(QStringLiteral("out")), zip = dir.filePath(QStringLiteral("kit.zip"));
    QDir().mkpath(src + QStringLiteral("/sub"));
    QDir().mkpath(out);
    WriteFile(src + QStringLiteral("/a.txt"), "alpha");
    WriteFile(src + QStringLiteral("/b.csv"), "1;2");
    WriteFile(src + QStringLiteral("/sub/c.txt"), "gamma");
    TfsScript s;
    TestStream data("from stream"), back;
    s.AddObject(QStringLiteral("Data"), &data);
    s.AddObject(QStringLiteral("Back"), &back);
    // The mask takes a.txt and, through soRecurse, sub/c.txt but not b.csv; the stream makes the
    // count 3. FindFile('C.TXT') finds sub/c.txt at index 1 without its folder and whatever the
    // case, and gives -1 for an unknown name. After the move c still refers to the same item, and
    // the old name is gone. BaseDirectory serves both ways, so it is switched from the source to
    // the output folder before extracting. Deleting the .bin entry leaves 2, and closing the
    // archive empties the item list.
    EXPECT_EQ(RunPackers(s, QStringLiteral(
                                "o := TAbZipKit.Create(nil);\n"
                                "o.BaseDirectory := '%1'; o.StoreOptions := [soRecurse, soRemoveDots];\n"
                                "o.OpenArchive('%2'); o.AddFiles('*.txt', 0); o.AddFromStream('s/data.bin', Data);\n"
                                "WriteLn(o.Count, ' ', o.FindFile('C.TXT'), ' ', o.FindFile('none'), ' ', o.Spanned);\n"
                                "try o.AddFiles('a.txt', 0); except WriteLn(ExceptionMessage); end;\n"
                                "c := o.Items[o.FindFile('sub/c.txt')];\n"
                                "WriteLn(c.FileName, ' ', c.StoredPath, ' ', c.UncompressedSize, ' ', c.MatchesStoredName('*.TXT'), ' ', c.MatchesStoredName('*.csv'));\n"
                                "o.Move(c, 'moved/c2.txt'); WriteLn(c.FileName, ' ', o.FindFile('sub/c.txt'));\n"
                                "try o.Move(c, '../up.txt'); except WriteLn(ExceptionMessage); end;\n"
                                "o.TagItems('a.txt'); o.BaseDirectory := '%3'; o.ExtractTaggedItems; o.TestTaggedItems; o.ClearTags;\n"
                                "o.ExtractToStream('s/data.bin', Back);\n"
                                "o.DeleteFiles('*.bin'); WriteLn(o.Count);\n"
                                "o.Save; o.CloseArchive; WriteLn(o.Count); o.Free;")
                                .arg(src, zip, out)),
              "3 1 -1 FALSE\n"
              "Ошибка архива: " + zip.toStdString() + ": Файл уже есть в архиве: a.txt\n"
              "sub/c.txt sub/ 5 TRUE FALSE\n"
              "moved/c2.txt -1\n"
              "Ошибка архива: " + zip.toStdString() + ": Недопустимое имя в архиве: ../up.txt\n"
              "2\n0\n");
    // The entry was read back before Save was called, so items just added from a stream must be
    // readable at once.
    EXPECT_EQ(back.buffer.data(), QByteArray("from stream"));
    QFile extracted(out + QStringLiteral("/a.txt"));
    ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
    EXPECT_EQ(extracted.readAll(), QByteArray("alpha"));

    // Replace takes the item's disk file again; Freshen only newer files.
    WriteFile(src + QStringLiteral("/a.txt"), "alpha, second");
    {
        QFile a(src + QStringLiteral("/a.txt"));
        ASSERT_TRUE(a.open(QIODevice::ReadWrite));
        // The time is set ten seconds ahead because zip keeps times in steps of two seconds, and a
        // rewrite within the same moment might not count as newer. The block closes the file
        // before the next script reads it.
        a.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime);
    }
    TfsScript s2;
    // DiskFileName points the moved item at a.txt, so Replace gives it that content: "alpha,
    // second" is 13 bytes, against 5 for the old "gamma". FreshenFiles then has to update the
    // a.txt entry itself. This script never calls Save, so both changes must be in the file once
    // the kit is freed.
    EXPECT_EQ(RunPackers(s2, QStringLiteral("o := TAbZipKit.Create(nil); o.BaseDirectory := '%1'; o.OpenArchive('%2');\n"
                                            "c := o.Items[o.FindFile('moved/c2.txt')]; c.DiskFileName := '%1/a.txt'; o.Replace(c);\n"
                                            "WriteLn(o.Items[o.FindFile('moved/c2.txt')].UncompressedSize);\n"
                                            "o.FreshenFiles('*.*'); o.Free;")
                                 .arg(src, zip)),
              "13\n");
    // testzip returns None when every entry reads back with a matching checksum. The names are
    // sorted so that the order inside the archive does not matter, and s/data.bin must be absent
    // after its deletion.
    const QString py = PythonOutput(QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\nprint(z.testzip(), sorted(z.namelist()))\n"
                                                   "print(z.read('moved/c2.txt').decode(), '|', z.read('a.txt').decode())"),
                                    {zip});
    if (!py.isEmpty())
        EXPECT_EQ(py, QStringLiteral("None ['a.txt', 'moved/c2.txt']\nalpha, second | alpha, second\n"));
    int code = -1;
    if (Tool(QStringLiteral("unzip"), {QStringLiteral("-t"), zip}, &code) != QStringLiteral("<none>")) EXPECT_EQ(code, 0);

    // An entry named "../evil.txt": nothing is written, not even the good entry before it.
    const QString evil = dir.filePath(QStringLiteral("evil.zip"));
    // Without Python the hostile archive cannot be made. A plain return is used here, so the
    // checks already done still count instead of the whole test being marked as skipped.
    if (PythonOutput(QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\nz.writestr('good.txt','ok')\nz.writestr('../evil.txt','x')\nz.close()\nprint('made')"),
                     {evil}).isEmpty())
        return;
    // The folder lies inside out, so the climbing entry would appear as out/evil.txt, which is
    // checked below.
    const QString deep = out + QStringLiteral("/deep");
    QDir().mkpath(deep);
    TfsScript s3;
    // Creating folders and restoring stored paths are both switched on, so the entry's own path
    // would take effect if it were not refused.
    const std::string got = RunPackers(s3, QStringLiteral("o := TAbZipKit.Create(nil); o.BaseDirectory := '%1'; o.ExtractOptions := [eoCreateDirs, eoRestorePath];\n"
                                                          "o.OpenArchive('%2'); try o.ExtractFiles('*'); except WriteLn(ExceptionMessage); end; o.Free;")
                                                   .arg(deep, evil));
    EXPECT_EQ(got, "Ошибка архива: " + evil.toStdString() + ": Недопустимое имя в архиве: ../evil.txt\n");
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/evil.txt")));
    EXPECT_FALSE(QFile::exists(deep + QStringLiteral("/good.txt")));
}

}  // namespace

namespace {

// The demo script of the formats runs through and leaves a zip whose JSON
// Python reads.
TEST(FormatsDemo, ScriptPacksTheWorkbookJsonAndXml)
{
    QTemporaryDir dir;
    // The variable belongs to the whole process, so it is set before the script runs and cleared
    // afterwards to keep it from later tests. The archive is then expected in orv_formats_demo
    // under this folder.
    qputenv("ORV_DEMO_OUT", dir.path().toUtf8());
    QFile f(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripting/scripts/demo/formats.pas"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TfsScript s;
    AddCoreScriptModules(&s);
    // The four factories share one signature, which lets them sit in one list. Each module object
    // is destroyed right after it has registered itself, before the script is compiled.
    for (auto make : {&CreateJsonScriptModule, &CreateXmlScriptModule, &CreateXlsScriptModule, &CreatePackersScriptModule})
        std::unique_ptr<TfsRTTIModule>(make(&s));
    // Without a database the catalogue is empty: the script makes its workbook and schema.
    s.AddMethod(QStringLiteral("function DBFileExists(const DBFilename :string) :boolean"), [](TObject*, TfsClassVariable*, const QString&, TfsMethodHelper&) { return Variant(false); });
    s.AddMethod(QStringLiteral("procedure DBFileToFile(const DBFilename :string; const OutFileName :string)"),
                [](TObject*, TfsClassVariable*, const QString&, TfsMethodHelper&) -> Variant { throw EScriptError(QStringLiteral("no catalogue")); });
    // Carriage returns are dropped so that the expected text can use plain line feeds on any
    // platform.
    const QString out = RunText(s, QString::fromUtf8(f.readAll())).remove(u'\r');
    qunsetenv("ORV_DEMO_OUT");
    // The three names must follow each other directly in this order, but the script may print
    // other lines around them.
    EXPECT_TRUE(out.contains(QLatin1String("demo_prices.xlsx\ndemo_prices.json\ndemo_prices.xml"))) << out.toStdString();
    const QString py = PythonOutput(QStringLiteral("import zipfile,json,sys\n"
                                                   "z=zipfile.ZipFile(sys.argv[1]);print(z.testzip(),sorted(z.namelist()))\n"
                                                   "d=json.loads(z.read('demo_prices.json'));print([(r['code'],r['name'],r['price']) for r in d['prices']])"),
                                    {dir.filePath(QStringLiteral("orv_formats_demo/demo_prices.zip"))});
    if (py.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    // The names contain quotes and angle brackets, which need escaping in JSON or XML and must
    // come back unchanged. The price 48 is printed without a fraction, so the JSON must hold it as
    // a whole number and not as 48.0.
    EXPECT_EQ(py, QStringLiteral("None ['demo_prices.json', 'demo_prices.xlsx', 'demo_prices.xml']\n"
                                 "[('4601', 'Аспирин 500 мг', 125.5), ('4602', 'Бинт \"стерильный\"', 48), ('4603', 'Пластырь <малый>', 12.75)]\n"));
}

}  // namespace
