// A script starts the folder-copy thread and its end script sees the thread.
#include "exchange/CopyFilesScript.h"
#include "exchange/CopyFilesThread.h"
#include "scripting/MyFastScript.h"
#include "core/tests/TestEvents.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that can't be opened is passed over in silence; the checks on the copied files would then
// fail.
void Write(const QString& name, const QByteArray& data)
{
    QFile f(name);
    if (f.open(QIODevice::WriteOnly)) f.write(data);
}

TEST(CopyFilesScript, ScriptStartsThreadAndEndScriptRuns)
{
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are
    // static. The object is created once and left alive for the other tests.
    static int argc = 1;
    static char name[] = "exchange_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    RegisterCopyFilesScript();
    QTemporaryDir dir;
    const QString src = dir.filePath("src"), dst = dir.filePath("dst"), result = dir.filePath("result.txt");
    QDir().mkpath(src);
    Write(src + "/a.txt", "a");
    Write(src + "/b.txt", "b");
    // Does not match the "*.txt" mask, so it must neither be copied nor counted.
    Write(src + "/c.xml", "c");
    const QString endScript = dir.filePath("end.pas");
    // SelfThread and Sender should be the same finished thread, so the end script writes the count
    // from each, side by side in one line.
    Write(endScript, QStringLiteral("var l: TStringList;\nbegin\n  l := TStringList.Create;\n"
                                    "  l.Add(IntToStr(SelfThread.ResultFilesCount) + ' ' + IntToStr(Sender.ResultFilesCount));\n"
                                    "  l.SaveToFile('%1');\n  l.Free;\nend.\n").arg(result).toUtf8());
    TMyFastScript script;
    // The three paths are filled in by one arg() call, so a "%2" inside a path would not be
    // replaced again.
    script.Lines = QStringLiteral("var t: TznCopyFilesThread;\nbegin\n"
                                  "  t := TznCopyFilesThread.Create;\n"
                                  "  t.Directory := '%1';\n  t.LocalDirectory := '%2';\n"
                                  "  t.WorkMode := wmRead;\n  t.FilesToTransfer := '*.txt';\n"
                                  "  t.LockingErrorType := letWarning;\n"
                                  "  t.ShowResultFilesCount := False;\n  t.OnTerminateScript := '%3';\n"
                                  "  t.Start;\nend.\n")
                       .arg(src, dst, endScript)
                       .split(QLatin1Char('\n'));
    ASSERT_TRUE(script.Run()) << script.ErrorMsg.toStdString() << " " << script.ErrorPos.toStdString();
    // Start returns before the copy is done. Events are processed while waiting for the result
    // file, up to kTestEventWaitMs.
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(result) && timer.elapsed() < kTestEventWaitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QFile f(result);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Two of the three files were copied and both names gave that count; trimmed() drops the line
    // end that SaveToFile adds.
    EXPECT_EQ(f.readAll().trimmed(), "2 2");
    EXPECT_EQ(QDir(dst).entryList(QDir::Files), (QStringList{"a.txt", "b.txt"}));
    // The finished thread must have left the counter of running copy threads.
    EXPECT_EQ(script.CallFunction(QStringLiteral("znCFGetCount")).ToInt(), 0);
}

}  // namespace
