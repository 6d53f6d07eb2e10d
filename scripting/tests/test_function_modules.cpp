// The file and variant script modules as scripts use them, and the function
// modules against outside references: Free Pascal's SysUtils and Variants,
// Python's fnmatch, base64, hashlib and num2words.
#include "CoreModuleTestUtil.h"
#include "core/AnsiCodec.h"
#include "core/FormatSettings.h"
#include "core/OleCall.h"
#include "scripting/tests/ScriptTestUtil.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The cases of a table with %1 replaced by a folder.
void RunCasesIn(const QString& dir, const std::vector<Case>& cases)
{
    // Only the script receives the folder, the expected text is taken as it stands. The cases run
    // in order on the same folder, so a later one can use files that an earlier one left there.
    for (const Case& c : cases)
        EXPECT_EQ(RunCore(QString::fromUtf8(c.script).arg(dir)), QString::fromUtf8(c.expected)) << c.script;
}

// Reads the whole file as bytes. A file that cannot be opened gives a marker text, so a failed
// comparison shows whether the file was missing or just empty.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Makes the file in Folder undeletable (or deletable again): immutable for
// the super-user, a read-only folder for others. False when it cannot.
bool SetUndeletable(const QString& folder, bool on)
{
    // Deleting a file takes write permission on its folder, not on the file. The execute right
    // stays on in both states, because without it FileExists could not look up names inside the
    // folder.
    if (::geteuid() != 0)
        return QFile::setPermissions(folder, on ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The super-user is not stopped by permissions, so the flag is set on b.txt itself. It is
    // opened read-only because an immutable file cannot be opened for writing, and the flag must
    // also be cleared this way.
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/b.txt")).constData(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes. If the file system
    // does not support flags, ok becomes false and nothing is written.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Members: SETALL (sets every argument to 5, returns "done").
class Callee : public TObject, public IOleDispatch {
public:
    // Names are matched without regard to case, so the script's SetAll finds SETALL. For other
    // names the result is -1, which the script sees as a method that was not found.
    int GetIDsOfNames(const QString& Name) override { return Name.toUpper() == QLatin1String("SETALL") ? 1 : -1; }
    // Writes through each argument pointer, whether or not the caller marked that argument as
    // by-reference. This lets the test see that InvokeOLEMethod decides which changes return to
    // the script.
    Variant Invoke(int, const std::vector<Variant*>& Args) override
    {
        for (Variant* a : Args) *a = 5;
        return "done";
    }
};

}  // namespace

// Checks the splitting and joining of paths, and the masks, on text alone; the paths need not
// exist. Slashes and backslashes both count as delimiters, so Windows and Linux paths work on
// either system.
TEST(FileUtilsScriptModule, PathPartsMasksAndNames)
{
    // A few rules the table fixes. ExtractFileDir keeps the root, so /a gives / and c:\f gives
    // c:\. A dot in a folder name does not start an extension. Paths on different drives have no
    // relative form, so the target comes back whole. The mask *.* needs a real dot and does not
    // match abc, and letter case is ignored for Cyrillic too.
    RunCases({
        {"begin WriteLn(ExtractFilePath('/a/b/c.txt'), ' ', ExtractFilePath('c:\\dir\\f.txt'), ' [', ExtractFilePath('f.txt'), '] ', "
         "ExtractFileDir('/a/b/c.txt'), ' ', ExtractFileDir('/a'), ' ', ExtractFileDir('c:\\f'), ' ', ExtractFileName('a\\b.txt')); end.",
         "/a/b/ c:\\dir\\ [] /a/b / c:\\ b.txt\n"},
        {"begin WriteLn(ExtractFileExt('a.tar.gz'), ' [', ExtractFileExt('dir.x/name'), '] ', ExtractFileDrive('C:\\x'), ' ', "
         "ExtractFileDrive('\\\\srv\\share\\x'), ' [', ExtractFileDrive('/x'), ']'); end.",
         ".gz [] C: \\\\srv\\share []\n"},
        {"begin WriteLn(ChangeFileExt('a/b.c/d', '.x'), ' ', ChangeFileExt('a.b', ''), ' ', ChangeFilePath('x\\y.txt', '/tmp'), ' ', "
         "ChangeFilePath('y.txt', 'c:\\d\\')); end.",
         "a/b.c/d.x a /tmp/y.txt c:\\d\\y.txt\n"},
        {"begin WriteLn(IsFullPath('/a'), IsFullPath('\\a'), IsFullPath('C:\\a'), IsFullPath('a/b'), IsRelativePath('a/b'), IsRelativePath('/a')); end.",
         "TRUETRUETRUEFALSETRUEFALSE\n"},
        // Origin is a file name: a folder needs its trailing delimiter.
        {"begin WriteLn(GetRelativePath('/a/b/c.txt', '/a/d/e.txt'), ' ', GetRelativePath('c:\\a\\b\\', 'c:\\a\\x\\y.txt'), ' ', "
         "GetRelativePath('/a/b', '/a/b/e.txt'), ' ', GetRelativePath('c:\\a\\', 'd:\\e.txt')); end.",
         "../d/e.txt ../x/y.txt b/e.txt d:\\e.txt\n"},
        {"begin WriteLn(MatchesMask('Report.TXT', '*.txt'), MatchesMask('a1', 'a[0-9]'), MatchesMask('ab', 'a[!b]'), MatchesMask('ac', 'a[!b]'), "
         "MatchesMask('abc', '*.*'), MatchesMask('abc', 'a?c'), MatchesMask('ЁЖ', 'ё*')); end.",
         "TRUETRUEFALSETRUEFALSETRUETRUE\n"},
        {"begin MatchesMask('a', '[a-'); end.", "RUN Неверная маска \"[a-\": нет \"]\" после позиции 1"},
    });
}

// Follows file handles from opening to closing, including wrong use. Failed calls return -1 or
// Null and do not raise an error, except for the empty text with a length of 1 and the zero date.
TEST(FileUtilsScriptModule, HandlesReadWriteSeekAndDates)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    // u.bin is made by the first case and used by later ones. Lengths are in bytes with two per
    // character: abc takes 6, and ab with a length of 100 writes 4, giving 10. Seeking -4 from the
    // end stops at 6, the next read returns ab, and the one after that Null. Origin 7 is refused
    // without moving, so the two strings add 4 bytes in UTF-8 and 2 in code page 866, 16 in all.
    RunCasesIn(d, {
        // Length never reaches past the text's UTF-16 bytes.
        {"var h: Integer; begin h := FileCreate('%1/u.bin'); WriteLn(h >= 0, ' ', FileWrite(h, 'abc', 6), ' ', FileWrite(h, 'ab', 100), ' ', FileSize(h)); "
         "WriteLn(FileSeek(h, 0, 0), ' ', FileRead(h, 6), ' ', FileSeek(h, -4, 2), ' ', FileRead(h, 10), ' ', VarIsNull(FileRead(h, 10))); "
         "WriteLn(FileSeek(h, 0, 7), ' ', FileWriteString(h, 'Ёж', wstUTF8), ' ', FileWriteString(h, 'Ёж', wst866), ' ', FileSize(h)); FileClose(h); "
         "WriteLn(FileSize(h), ' ', FileWrite(h, 'a', 2), ' ', VarIsNull(FileRead(h, 1))); end.",
         "TRUE 6 4 10\n0 abc 6 ab TRUE\n-1 4 2 16\n-1 -1 TRUE\n"},
        // Offsets past 4 GB.
        {"var h: Integer; begin h := FileOpen('%1/u.bin', fmOpenRead); WriteLn(FileSeek(h, 5000000000, 0), ' ', FileSeek(h, -5000000000, 1)); FileClose(h); end.",
         "5000000000 0\n"},
        // Failures: -1, so that h < 0 and h = -1 both work.
        {"begin WriteLn(FileCreate('%1/none/x.bin'), ' ', FileOpen('%1/none.bin', fmOpenRead), ' ', FileCreate('%1/none/x.bin') < 0); end.",
         "-1 -1 TRUE\n"},
        // Only the handles given out are taken back.
        {"begin WriteLn(FileWrite(1, 'a', 2), ' ', FileSize(0), ' ', FileSeek(2, 0, 0)); FileClose(1); end.", "-1 -1 -1\n"},
        {"var h: Integer; begin h := FileCreate('%1/e.bin'); try FileWrite(h, '', 1); finally FileClose(h); end; end.", "RUN Выход за границы допустимого диапазона (строка 1)"},
        // A file locked by one handle.
        {"var h, g: Integer; begin h := FileOpen('%1/u.bin', fmOpenReadWrite or fmShareExclusive); g := FileOpen('%1/u.bin', fmOpenRead or fmShareDenyNone); "
         "WriteLn(h >= 0, ' ', g >= 0, ' ', FileOpen('%1/u.bin', fmOpenRead or fmShareDenyWrite), ' ', FileCreate('%1/u.bin')); "
         "FileClose(h); FileClose(g); g := FileOpen('%1/u.bin', fmOpenRead or fmShareDenyWrite); WriteLn(g >= 0, ' ', FileRead(g, 4)); FileClose(g); end.",
         "TRUE TRUE -1 -1\nTRUE ab\n"},
        {"var h: Integer; begin h := FileOpen('%1/u.bin', fmOpenRead); WriteLn(FileGetDate(h) = FileAge('%1/u.bin'), ' ', FileAge('%1/u.bin') > 0, ' ', "
         "Abs(FileDateToDateTime(FileAge('%1/u.bin')) - FileDateTime('%1/u.bin')) < 3 / 86400, ' ', FileAge('%1/none'), ' ', FileAge('%1'), ' ', "
         "FileDateTime('%1/none') = 0); FileClose(h); end.",
         "TRUE TRUE TRUE -1 -1 TRUE\n"},
    });
    // The number holds date and time as packed bit fields. The high word $5A8B gives 45 years
    // after 1980, month 4 and day 11; the low word $6B3D gives 13 hours, 25 minutes and 29
    // two-second steps, that is 58 seconds. Zero would mean month 0 and day 0, so it raises an
    // error.
    RunCases({{"begin WriteLn(FormatDateTime('yyyy-mm-dd hh:nn:ss', FileDateToDateTime($5A8B6B3D))); FileDateToDateTime(0); end.",
               "2025-04-11 13:25:58\nRUN Неверная дата (строка 1)"}});
}

// One folder goes through copying, moving, listing and clearing, and each case builds on the files
// the previous ones left. A second folder, reachable only through a link, shows whether clearing
// stays inside the first.
TEST(FileUtilsScriptModule, TextFilesCopyMoveAndFolders)
{
    QTemporaryDir dir, outside;
    const QString d = dir.path();
    WriteFile(outside.filePath(QStringLiteral("keep.txt")), "keep");
    // The link has to exist before the cases start, because one of them clears the whole folder.
    ASSERT_EQ(::symlink(outside.path().toLocal8Bit().constData(), (d + QStringLiteral("/link")).toLocal8Bit().constData()), 0);
    // The character that the code page lacks becomes a question mark, so the text keeps its 6
    // characters. A copy onto an existing file fails unless overwriting is asked for, and a copy
    // onto itself fails even then. A target that is a folder receives the file under its own name.
    // CopyFile takes the opposite flag: True there means that an existing target is kept, which is
    // why b.txt still reads new.
    RunCasesIn(d, {
        // The ANSI code page, its replacement character for what it lacks; bytes back as they are.
        {"begin StringToFile('%1/a.txt', 'Цена ℤ'); WriteLn(Length(FileToString('%1/a.txt')), ' ', FileToString('%1/a.txt')); end.", "6 Цена ?\n"},
        {"begin WriteLn(FileCopy('%1/a.txt', '%1/b.txt'), FileCopy('%1/a.txt', '%1/b.txt'), FileCopy('%1/a.txt', '%1/a.txt', True), "
         "FileExists('%1/a.txt'), DirectoryExists('%1/a.txt'), FileExists('%1')); end.",
         "TRUEFALSEFALSETRUEFALSEFALSE\n"},
        {"begin ForceDirectories('%1\\sub\\deep'); WriteLn(DirectoryExists('%1/sub/deep'), FileCopy('%1/a.txt', '%1/sub'), FileExists('%1/sub/a.txt')); end.",
         "TRUETRUETRUE\n"},
        // An existing target: kept unless asked, replaced when asked.
        {"begin StringToFile('%1/c.txt', 'new'); WriteLn(FileMove('%1/c.txt', '%1/b.txt'), FileExists('%1/c.txt'), FileToString('%1/b.txt')); "
         "WriteLn(FileMove('%1/c.txt', '%1/b.txt', True), FileExists('%1/c.txt'), FileToString('%1/b.txt')); end.",
         "FALSETRUEЦена ?\nTRUEFALSEnew\n"},
        {"begin StringToFile('%1/c.txt', 'c'); CopyFile('%1/c.txt', '%1/b.txt', True); WriteLn(FileToString('%1/b.txt'), RenameFile('%1/c.txt', '%1/b.txt')); "
         "CopyFile('%1/c.txt', '%1/b.txt'); MoveFile('%1/c.txt', '%1/d.txt'); WriteLn(FileToString('%1/b.txt'), FileExists('%1/c.txt'), FileToString('%1/d.txt')); "
         "WriteLn(RenameFile('%1/d.txt', '%1/e.txt'), FileDelete('%1/e.txt'), FileDelete('%1/e.txt'), DeleteFile('%1/sub')); end.",
         "newFALSE\ncFALSEc\nTRUETRUEFALSEFALSE\n"},
        // Never the current folder by accident; links are removed, not followed.
        {"begin WriteLn(ClearDir(''), DeleteDir(''), ClearDir('%1/none'), DeleteDir('%1/none')); end.", "FALSEFALSEFALSEFALSE\n"},
        {"var l: TStringList; begin l := TStringList.Create; GetFileList('%1', l, '*.txt'); WriteLn(l.CommaText); l.Free; "
         "WriteLn(ClearDir('%1'), DirectoryExists('%1'), FileExists('%1/a.txt'), DirectoryExists('%1/sub')); end.",
         "a.txt,b.txt\nTRUETRUEFALSEFALSE\n"},
        {"begin ForceDirectories('%1/x/y'); StringToFile('%1/x/y/z.txt', 'z'); WriteLn(DeleteDir('%1/x'), DirectoryExists('%1/x'), GetCurrentDir <> ''); end.",
         "TRUEFALSETRUE\n"},
    });
    // ClearDir has removed the link by now. Had it followed the link, this file would be gone.
    EXPECT_EQ(ReadAll(outside.filePath(QStringLiteral("keep.txt"))), QByteArray("keep"));
    // Only the start of each message is compared, because the path and the reason depend on the
    // machine.
    EXPECT_TRUE(RunCore(QStringLiteral("begin StringToFile('%1/none/a.txt', 'x'); end.").arg(d)).startsWith(QStringLiteral("RUN Не удалось записать файл")));
    EXPECT_TRUE(RunCore(QStringLiteral("begin FileToString('%1/none.txt'); end.").arg(d)).startsWith(QStringLiteral("RUN Не удалось прочитать файл")));
    // The raw bytes of a UTF-8 file.
    WriteFile(d + QStringLiteral("/u8.txt"), QStringLiteral("Ёж").toUtf8());
    // The two Cyrillic letters take two bytes each in UTF-8, and each byte becomes one character,
    // hence 4 and not 2.
    EXPECT_EQ(RunCore(QStringLiteral("begin WriteLn(Length(FileToString('%1/u8.txt'))); end.").arg(d)), QStringLiteral("4\n"));
    // The first entry that cannot be deleted stops the clean-up: b.txt is
    // made undeletable (immutable for the super-user, in a read-only folder
    // for others).
    QDir(d).mkpath(QStringLiteral("t/b"));
    // The names fix the order in which the deletion meets the entries: a.txt, then the folder b,
    // then c.txt. The blocked file sits in the middle, so there is one entry to be deleted before
    // it and one to be left after it.
    WriteFile(d + QStringLiteral("/t/a.txt"), "a");
    WriteFile(d + QStringLiteral("/t/b/b.txt"), "b");
    WriteFile(d + QStringLiteral("/t/c.txt"), "c");
    // The skip comes this late because everything above does not need an undeletable file.
    if (!SetUndeletable(d + QStringLiteral("/t/b"), true)) GTEST_SKIP() << "no way to make a file undeletable here";
    const QString result = RunCore(QStringLiteral("begin WriteLn(DeleteDir('%1/t'), FileExists('%1/t/a.txt'), FileExists('%1/t/b/b.txt'), "
                                                  "FileExists('%1/t/c.txt')); end.").arg(d));
    // Undone before the result is compared, so that the temporary folder can remove its contents
    // when it goes out of scope.
    SetUndeletable(d + QStringLiteral("/t/b"), false);
    // DeleteDir reports failure. a.txt is already gone, b.txt could not be deleted, and c.txt was
    // not touched because the work stopped there.
    EXPECT_EQ(result, QStringLiteral("FALSEFALSETRUETRUE\n"));
}

// Covers the variant routines first through plain scripts, then calls by method name on an object
// supplied from C++, and last a call made directly from C++.
TEST(VariantsScriptModule, KindsConversionsArraysAndCalls)
{
    // Null and Unassigned are kept apart: VarToStrDef uses the default only for Null and gives
    // empty text for Unassigned. AsVarNull_Integer turns 0 into Null, and AsVarNull_Bool(True)
    // gives the integer 1, whose type code is 3. VarEnsureRange moves a value to the nearest
    // bound, so 15 becomes 10 and -3 becomes 1. VarArrayCreate takes pairs of bounds, so four
    // numbers make a two-dimensional array. Indexes must be passed as a list, even for a single
    // one.
    RunCases({
        {"begin WriteLn(VarToStrDef(Null, 'x'), '[', VarToStrDef(Unassigned, 'x'), '] ', VarToStrDef(5, 'x'), ' [', VarToWideStr(Null), '] ', "
         "VarToWideStrDef(Null, 'd'), VarToWideStrDef(Unassigned, 'd'), '.'); end.",
         "x[] 5 [] d.\n"},
        {"begin WriteLn(AsInteger(Null, 5), ' ', AsInteger(' 12 '), ' ', AsInteger('abc'), ' ', VarIsNull(AsVarNull_String('  ', True)), ' ', "
         "VarIsNull(AsVarNull_Integer(0)), ' ', AsVarNull_Bool(True), ' ', VarType(AsVarNull_Bool(True)), ' ', AsVarNull_Int64('7')); end.",
         "5 12 0 TRUE TRUE 1 3 7\n"},
        {"begin WriteLn(VarIsEmpty(Unassigned), VarIsNull(Unassigned), VarIsClear(Unassigned), VarIsClear(nil), VarIsClear(0)); VarCheckEmpty(1); "
         "VarCheckEmpty(Unassigned); end.",
         "TRUEFALSETRUETRUEFALSE\nRUN Значение не задано (строка 1)"},
        {"begin WriteLn(VarIsOrdinal(True), VarIsOrdinal(1.5), VarIsFloat(1.5), VarIsFloat(1), VarIsNumeric(1), VarIsNumeric('1'), VarIsNumeric(Null), "
         "VarIsStr('x'), VarIsStr(1), VarIsCustom(1), VarIsError(1), VarIsEmptyParam(Unassigned), VarIsArray([1])); end.",
         "TRUEFALSETRUEFALSETRUEFALSEFALSETRUEFALSEFALSEFALSEFALSETRUE\n"},
        {"begin WriteLn(VarInRange(5, 1, 10), VarInRange(11, 1, 10), ' ', VarEnsureRange(15, 1, 10), ' ', VarEnsureRange(-3, 1, 10), ' ', VarEnsureRange('b', 'a', 'c')); "
         "WriteLn(VarSameValue(Unassigned, Null), VarSameValue(Null, Null), VarSameValue(1, '1'), VarSameValue(1, 1.0), VarSameValue(1, 2)); end.",
         "TRUEFALSE 10 1 b\nFALSETRUETRUETRUEFALSE\n"},
        {"begin WriteLn(FormatDateTime('yyyy-mm-dd', VarToDateTime(EncodeDate(2026, 3, 5))), ' ', VarType(VarFromDateTime(EncodeDate(2026, 3, 5)))); "
         "VarToDateTime('нет'); end.",
         "2026-03-05 7\nRUN Значение типа UnicodeString не преобразуется в тип Date (строка 1)"},
        {"begin WriteLn(VarTypeAsText(VarType(1)), ' ', VarTypeAsText(varString), ' ', VarTypeAsText($102), ' ', VarTypeAsText($2003), ' ', "
         "VarTypeAsText($4005), ' ', VarTypeAsText(19), ' ', VarTypeAsText(99)); end.",
         "Integer String UnicodeString Array of Integer Ref to Double LongWord $0063\n"},
        // Arrays: elements by index lists, written back into the variable.
        {"var a, b: Variant; begin a := VarArrayCreate([0, 2], varVariant); VarArrayPut(a, 'x', [1]); b := VarArrayRef(a); "
         "WriteLn(VarArrayGet(a, [1]), ' ', b[1], ' ', VarArrayDimCount(a), ' ', VarArrayHighBound(a, 1)); VarArrayUnlock(a); "
         "a := VarArrayCreate([0, 1, 0, 1], varVariant); VarArrayPut(a, 7, [1, 0]); WriteLn(VarArrayGet(a, [1, 0]), ' ', VarArrayDimCount(a)); "
         "VarArrayGet(a, [5, 0]); end.",
         "x x 1 2\n7 2\nRUN Индекс массива вне границ (строка 1)"},
        {"var a: Variant; begin a := VarArrayOf([1, 2]); VarArrayGet(a, 1); end.", "RUN Неверный аргумент (строка 1)"},
        {"begin VarArrayGet(5, [0]); end.", "RUN Значение не является массивом (строка 1)"},
        {"var a: Variant; begin a := VarArrayOf([1, 2]); VarArrayLock(a); end.", "RUN VarArrayLock не поддерживается"},
        {"var p: Variant; begin p := VarArrayOf([1]); InvokeOLEMethod(5, 'x', p, [False]); end.",
         "RUN IDispatch not found in Variant parameter (function AsDispatch)"},
        {"begin CopyOleStreamToStream(1, nil); end.", "RUN Значение типа Integer не преобразуется в тип IStream (строка 1)"},
    });
    // By-reference arguments come back only when some are marked.
    Callee callee;
    // The script is declared after callee, so it is destroyed first and does not outlive the
    // object whose address it was given.
    TfsScript s;
    AddCoreScriptModules(&s);
    s.AddObject(QStringLiteral("Callee"), &callee);
    // Invoke sets both arguments to 5 each time. With no marks, p keeps 1 and 2, which prints 12;
    // with only the second marked, only that one is written back, which prints 15. The unknown
    // name then ends the script with an error.
    EXPECT_EQ(RunText(s, QStringLiteral("var p: Variant; begin p := VarArrayOf([1, 2]); WriteLn(InvokeOLEMethod(Callee, 'SetAll', p, [False, False]), ' ', p[0], p[1]); "
                                        "WriteLn(InvokeOLEMethod(Callee, 'SetAll', p, [0, 1]), ' ', p[0], p[1]); InvokeOLEMethod(Callee, 'Other', p, []); end.")),
              QStringLiteral("done 12\ndone 15\nRUN Метод Other не найден в указанном объекте"));
    // A Windows component (a COM object) is not the program's own.
    std::vector<Variant> args{Variant::Dispatch(), Variant("Run"), Variant::ArrayOf({1}), Variant::ArrayOf({false})};
    // Called from C++ and not from a running script, the function lets the exception through with
    // its own type, so the type can be checked and not just the message.
    EXPECT_THROW(s.CallFunction(QStringLiteral("InvokeOLEMethod"), args), EOleSysError);
}

// Free Pascal's SysUtils and Variants are the reference for the routines of
// the same names; the file time goes through FileAge and back.
TEST(FunctionModules, AgreeWithFreePascal)
{
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty()) GTEST_SKIP() << "fpc is not installed";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("aged.txt"));
    WriteFile(file, "x");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The second is even because the packed file time counts in steps of two seconds. An odd
        // one could not come back unchanged.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 2, 29), QTime(23, 58, 46)), QFileDevice::FileModificationTime));
    }
    // One program text serves both sides, so it may use only what Free Pascal and the script
    // modules share. Results are separated by bars or semicolons to keep empty strings visible.
    // The file name goes in twice, the second time with an ending that makes it a file that does
    // not exist.
    const QString program = QStringLiteral(
        "program check;\n"
        "uses SysUtils, Variants;\n"
        "var i: Integer; v: Variant;\n"
        "begin\n"
        "  WriteLn(ExtractFilePath('/a/b/c.txt'), '|', ExtractFilePath('f.txt'), '|', ExtractFileDir('/a/b/c.txt'), '|', ExtractFileDir('/a'), '|', ExtractFileDir('a//b'));\n"
        "  WriteLn(ExtractFileName('a\\b.txt'), '|', ExtractFileName('/x/'), '|', ExtractFileExt('a.tar.gz'), '|', ExtractFileExt('dir.x/name'), '|', ExtractFileDrive('\\\\srv\\share\\x'));\n"
        "  WriteLn(ChangeFileExt('a/b.c/d', '.x'), '|', ChangeFileExt('a.b', ''), '|', ChangeFileExt('/p/a.b.c', '.txt'));\n"
        "  WriteLn(ExtractRelativePath('/a/b/c.txt', '/a/d/e.txt'), '|', ExtractRelativePath('/a/b/', '/a/b/e.txt'), '|', ExtractRelativePath('/a/b', '/x/y'), '|', ExtractRelativePath('/a/b/c/', '/a/e'));\n"
        "  WriteLn(QuotedStr('a''b'), '|', IntToHex(255, 4));\n"
        "  v := True; Write(VarIsOrdinal(v), VarIsFloat(v), VarIsNumeric(v), VarIsStr(v));\n"
        "  v := 1.5; Write(VarIsOrdinal(v), VarIsFloat(v), VarIsNumeric(v));\n"
        "  v := 'x'; Write(VarIsStr(v), VarIsNumeric(v)); v := Null; WriteLn(VarIsStr(v), VarIsNumeric(v), VarIsOrdinal(v));\n"
        "  WriteLn(VarSameValue(1, '1'), VarSameValue(Null, Null), VarSameValue(Unassigned, Null), VarSameValue(1, 1.0), VarSameValue('a', 'b'));\n"
        "  for i := 0 to 14 do Write(VarTypeAsText(i), ';');\n"
        "  WriteLn(VarTypeAsText(16), ';', VarTypeAsText(17), ';', VarTypeAsText(18), ';', VarTypeAsText(20), ';', VarTypeAsText($100), ';', VarTypeAsText($101));\n"
        "  WriteLn(VarTypeAsText($200C), ';', VarTypeAsText($2003), ';', VarTypeAsText($4003), ';', VarTypeAsText(99));\n"
        "  WriteLn(FormatDateTime('yyyy-mm-dd hh:nn:ss', FileDateToDateTime(FileAge('%1'))), ' ', FileAge('%1.none'));\n"
        "end.\n").arg(file);
    const QString expected = FpcOutput(fpc, program);
    ASSERT_FALSE(expected.isEmpty());
    // Agreement alone could hide a time that is wrong on both sides in the same way, so the
    // reference output is first checked against the time set above.
    EXPECT_TRUE(expected.contains(QStringLiteral("2024-02-29 23:58:46"))) << expected.toStdString();
    // The script module's name of the routine.
    EXPECT_EQ(RunCore(QString(program).replace(QStringLiteral("ExtractRelativePath"), QStringLiteral("GetRelativePath"))), expected);
}

// Python is the reference for masks (fnmatch), Base64 in lines of 76
// characters, SHA-256 on the NIST vectors and Russian amounts in words.
TEST(FunctionModules, AgreeWithPython)
{
    // No output from a trivial program means that Python cannot be run, so there is nothing to
    // compare with.
    if (PythonOutput(QStringLiteral("print(1)")).isEmpty()) GTEST_SKIP() << "python3 is not installed";
    // Masks: fnmatch on lower-cased names.
    const QStringList names = {QStringLiteral("Report.TXT"), QStringLiteral("a1"), QStringLiteral("ab"), QStringLiteral("ac"), QStringLiteral("abc"),
                               QStringLiteral("x.tar.gz"), QStringLiteral("Журнал-1.log"), QStringLiteral("[a]"), QStringLiteral("a-b")};
    const QStringList masks = {QStringLiteral("*.txt"), QStringLiteral("a[0-9]"), QStringLiteral("a[!b]"), QStringLiteral("*.*"), QStringLiteral("a?c"),
                               QStringLiteral("*.gz"), QStringLiteral("ж*[0-9].LOG"), QStringLiteral("*"), QStringLiteral("a[-]b"), QStringLiteral("?")};
    // Builds one script that tries each of the 9 names with each of the 10 masks and prints 90
    // digits, 1 for a match and 0 otherwise. The pairs for Python are collected in the same loop,
    // so the digits stand in the same order on both sides.
    QString script = QStringLiteral("begin\n");
    QString pyPairs;
    for (const QString& n : names)
        for (const QString& m : masks) {
            script += QStringLiteral("Write(Ord(MatchesMask('%1', '%2')));\n").arg(n, m);
            // A tab and a line break can separate the pairs because no name or mask contains
            // either.
            pyPairs += n + u'\t' + m + u'\n';
        }
    script += QStringLiteral("end.");
    // fnmatchcase compares letters exactly, so both sides are lower-cased first to match the
    // script's disregard of case. The digits are printed without line breaks, like those of the
    // script.
    const QString wantMasks = PythonOutput(QStringLiteral("import sys, fnmatch\n"
                                                          "for line in sys.argv[1].splitlines():\n"
                                                          "    n, m = line.split('\\t')\n"
                                                          "    print(int(fnmatch.fnmatchcase(n.lower(), m.lower())), end='')\n"),
                                           {pyPairs});
    ASSERT_FALSE(wantMasks.isEmpty());
    EXPECT_EQ(RunCore(script), wantMasks);

    // Base64 of a stream and SHA-256 of the NIST vectors.
    QByteArray all;
    // 768 bytes, three times each byte value. A Base64 line of 76 characters carries 57 bytes, so
    // this fills 13 lines and leaves 27 bytes for a shorter last line.
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 256; ++i) all.append(char(i));
    // The line breaks inside the Base64 text become bars, so the whole of it is the first line of
    // output and the four hashes follow, one to a line.
    const QString py = PythonOutput(QStringLiteral(
        "import base64, hashlib\n"
        "data = bytes(range(256)) * 3\n"
        "print(base64.encodebytes(data).decode().replace('\\n', '|'))\n"
        "for v in [b'abc', b'', b'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq', b'a' * 1000000]:\n"
        "    print(hashlib.sha256(v).hexdigest().upper())\n"));
    const QStringList want = py.split(u'\n');
    ASSERT_GE(want.size(), 5);
    TestStream input(all), base64;
    // The order matches the list in the Python program, since the hashes are compared by position.
    // The last stream holds a million bytes, far more than the other vectors, so a hash over long
    // input is checked too.
    TestStream v1("abc"), v2(""), v3("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), v4(QByteArray(1000000, 'a'));
    TfsScript s;
    AddCoreScriptModules(&s);
    s.AddObject(QStringLiteral("Input"), &input);
    s.AddObject(QStringLiteral("B64"), &base64);
    s.AddObject(QStringLiteral("V1"), &v1);
    s.AddObject(QStringLiteral("V2"), &v2);
    s.AddObject(QStringLiteral("V3"), &v3);
    s.AddObject(QStringLiteral("V4"), &v4);
    EXPECT_EQ(RunText(s, QStringLiteral("begin EncodeStream(Input, B64); WriteLn(GetHashSHA256(V1)); WriteLn(GetHashSHA256(V2)); "
                                        "WriteLn(GetHashSHA256(V3)); WriteLn(GetHashSHA256(V4)); end.")),
              want.mid(1, 4).join(u'\n') + u'\n');
    // The script ends lines with CR LF and writes none after the last line, while encodebytes ends
    // each line with a line break. The bar added here makes up for that last one.
    EXPECT_EQ(QString::fromLatin1(base64.buffer.data()).replace(QStringLiteral("\r\n"), QStringLiteral("|")) + u'|', want[0]);

    // Amounts in words: num2words(lang='ru') for the roubles of MoneyText.
    const QString words = PythonOutput(QStringLiteral(
        "from num2words import num2words\n"
        "for n in [1, 2, 5, 11, 21, 101, 1000, 2001, 1234, 1000000, 5000000, 123456789, 2000000000]:\n"
        "    print(num2words(n, lang='ru'))\n"
        "print(num2words(123.45, lang='ru', to='currency', currency='RUB'))\n"));
    if (words.isEmpty()) GTEST_SKIP() << "python3-num2words is not installed";
    // The array must list the same numbers in the same order as the Python program. With all four
    // flags off, MoneyText has to give the bare number in words; the last call adds the currency
    // for 123.45.
    const QString money = RunCore(QStringLiteral(
        "var n: Integer; begin for n := 0 to 12 do WriteLn(MoneyText(VarArrayOf([1, 2, 5, 11, 21, 101, 1000, 2001, 1234, 1000000, 5000000, 123456789, 2000000000])[n], "
        "False, False, False, False)); WriteLn(MoneyText(123.45, True, False, False, True)); end."));
    // Removes differences that do not matter here: capital letters, extra spaces, commas and full
    // stops. The words themselves must still agree.
    const auto norm = [](QString t) { return t.toLower().simplified().remove(u',').remove(u'.'); };
    const QStringList got = money.split(u'\n'), ref = words.split(u'\n');
    // Stops before the loop when lines are missing, because the lines are then read by index.
    ASSERT_GE(got.size(), 14) << money.toStdString();
    for (int i = 0; i < 14; ++i) EXPECT_EQ(norm(got[i]), norm(ref[i])) << i;
}
