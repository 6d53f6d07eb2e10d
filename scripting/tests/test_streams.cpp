// Streams, lists and ini files of scripts on bad input: freed objects, reads
// past the end, files that cannot be written, byte-exact handle streams.
#include "ScriptTestUtil.h"
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

// Runs short scripts that misuse streams, lists and ini files or pass raw bytes through a handle,
// and compares their whole output. Expected errors are caught inside the script and printed, so it
// must compile, run to its end and leave no error of its own.
TEST(ScriptStreams, BadInputGivesClearErrors)
{
    QTemporaryDir dir;
    const QString p = dir.path() + u'/';
    // "ro" is a file, so no ini file can be made below it.
    QFile ro(p + QStringLiteral("ro"));
    ASSERT_TRUE(ro.open(QIODevice::WriteOnly));
    ro.close();
    // From position 1 of 'abc' a read of 10 gives the 2 characters left and stops at 3; the next
    // one gives 0 and empties the buffer. Deleting index 5 fails and leaves the one remaining
    // item. The ini file fails when written, and the message must contain its path.
    ScriptRun r = RunPascal(QStringLiteral(
                                "var m: TMemoryStream; s: TStringStream; buf: string; ini: TIniFile; l: TObjectList; n: Integer;\n"
                                "begin\n"
                                "  s := TStringStream.Create('abc');\n"
                                "  s.Position := 1; n := s.Read(buf, 10); WriteLn(n, ' ', buf, ' ', s.Position);\n"
                                "  n := s.Read(buf, 10); WriteLn(n, ' [', buf, ']');\n"
                                "  m := TMemoryStream.Create; m.Free;\n"
                                "  try WriteLn(m.Size); except WriteLn(ExceptionMessage); end;\n"
                                "  try s.CopyFrom(nil, 0); except WriteLn(ExceptionMessage); end;\n"
                                "  l := TObjectList.Create; l.Add(TStringList.Create); l.Add(TStringList.Create); l.Delete(0);\n"
                                "  try l.Delete(5); except WriteLn(ExceptionMessage); end;\n"
                                "  WriteLn(l.Count); l.Free;\n"
                                "  ini := TIniFile.Create('%1ro/sub.ini');\n"
                                "  try ini.WriteString('a', 'b', 'c'); except WriteLn(Pos('%1ro/sub.ini', ExceptionMessage) > 0); end;\n"
                                "  ini.Free; s.Free;\n"
                                "end.")
                                .arg(p));
    ASSERT_TRUE(r.compiled) << r.script->ErrorMsg.toStdString();
    EXPECT_EQ(r.script->ErrorMsg, QString());
    // A call on a freed object names the member, here Size. A nil passed as an argument has no
    // member to name.
    const QString expected = QStringLiteral("2 bc 3\n0 []\nСсылка на объект пуста или объект освобожден (Size)\nСсылка на объект пуста или объект освобожден\n"
                                            "List index out of bounds (5)\n1\nTRUE\n");
    EXPECT_EQ(r.output, expected);
}

TEST(ScriptStreams, HandleStreamPassesBytesAsTheyAre)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/port.bin");
    // Opened for both reading and writing, as the script does both through this one descriptor,
    // whose number is put into its text.
    const int fd = ::open(qPrintable(path), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The zero in the middle must not end the string, and 255 must stay one byte, where UTF-8
    // would make two. The read asks for 16 and gets the 5 that exist.
    ScriptRun r = RunPascal(QStringLiteral(
                                "var h: THandleStream; buf: AnsiString; i: Integer; codes: string;\n"
                                "begin\n"
                                "  h := THandleStream.Create(%1);\n"
                                "  h.Write(#2 + 'A' + #0 + #255 + #3, 5);\n"
                                "  h.Position := 0; i := h.Read(buf, 16); codes := '';\n"
                                "  for i := 1 to Length(buf) do codes := codes + IntToStr(Ord(buf[i])) + ' ';\n"
                                "  WriteLn(codes, h.Size); h.Free;\n"
                                "end.")
                                .arg(fd));
    ASSERT_TRUE(r.compiled) << r.script->ErrorMsg.toStdString();
    EXPECT_EQ(r.script->ErrorMsg, QString());
    ::close(fd);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The literal is split because A is a hex digit and would be read as part of the escape before
    // it. The length is given because of the zero byte inside.
    EXPECT_EQ(f.readAll(), QByteArray("\x02" "A\x00\xFF\x03", 5));
    EXPECT_EQ(r.output, QStringLiteral("2 65 0 255 3 5\n"));
}
