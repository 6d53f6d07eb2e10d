// The interpreter against Free Pascal: the same programs (strings, numbers,
// formatting, control flow, exceptions, sets, arrays, streams, lists, ini
// files) must print the same.
#include "ScriptTestUtil.h"
#include "core/FormatSettings.h"
#include "core/tests/TestEvents.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Compiles a copy of the source in workDir with Free Pascal and returns what the program prints.
// An empty result means that there is no compiler, that compilation failed or that nothing was
// printed; error is filled only when compilation failed.
QString fpcOutput(const QString& source, const QString& workDir, QString& error)
{
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty()) return QString();
    const QString name = QFileInfo(source).completeBaseName();
    // The copy keeps the compiler's output files out of the test data folder. The base name is
    // used again below as the name of the program to run.
    QFile::copy(source, workDir + u'/' + name + QStringLiteral(".pas"));
    TTestProcess compile;
    compile.setWorkingDirectory(workDir);
    compile.start(fpc, {QStringLiteral("-Mdelphi"), QStringLiteral("-O1"), QStringLiteral("-v0"), name + QStringLiteral(".pas")});
    // A compiler that does not finish within two minutes is treated like one that reports errors.
    if (!compile.waitForFinished(120000) || compile.exitCode() != 0) {
        error = QString::fromUtf8(compile.readAllStandardOutput() + compile.readAllStandardError());
        return QString();
    }
    TTestProcess run;
    run.setWorkingDirectory(workDir);
    run.start(workDir + u'/' + name, {});
    run.waitForFinished(60000);
    return QString::fromUtf8(run.readAllStandardOutput());
}

}  // namespace

// Runs each program of the data folder twice, compiled by Free Pascal and in the interpreter, and
// compares the outputs line by line.
TEST(FreePascalOracle, SameOutputAsFpc)
{
    if (QStandardPaths::findExecutable(QStringLiteral("fpc")).isEmpty()) GTEST_SKIP() << "fpc is not installed";
    // The format settings are shared by the whole process, so they are kept here and put back
    // after the loop.
    TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = u'.';  // the platform defaults of fpc on Linux
    FormatSettings().ThousandSeparator = u',';
    QTemporaryDir work;
    const QDir data((QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/fpc")));
    const QStringList programs = data.entryList({QStringLiteral("*.pas")}, QDir::Files, QDir::Name);
    // With no programs found, the loop would not run at all and the test would pass without
    // checking anything.
    ASSERT_FALSE(programs.isEmpty());
    for (const QString& p : programs) {
        const QString path = data.filePath(p);
        // Programs that write files get a folder of their own for each run.
        QTemporaryDir files;
        // The compiled program inherits this variable, so it has to be set before the run.
        qputenv("ORV_FPC_WORK", files.path().toLocal8Bit());
        QString error;
        const QString expected = fpcOutput(path, work.path(), error);
        // Each program must print something, since empty output is also how a failed compilation
        // shows itself.
        ASSERT_FALSE(expected.isEmpty()) << p.toStdString() << ": " << error.toStdString();
        QTemporaryDir files2;
        // The interpreter gets a second, empty folder, so it cannot find the files left by the
        // compiled program.
        qputenv("ORV_FPC_WORK", files2.path().toLocal8Bit());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ScriptRun r = RunPascal(QString::fromUtf8(f.readAll()));
        ASSERT_TRUE(r.compiled) << p.toStdString() << ": " << r.script->ErrorMsg.toStdString() << " at " << r.script->ErrorPos.toStdString();
        EXPECT_TRUE(r.script->ErrorMsg.isEmpty()) << p.toStdString() << ": " << r.script->ErrorMsg.toStdString() << " at "
                                                  << r.script->ErrorPos.toStdString();
        const QStringList want = expected.split(u'\n'), got = r.output.split(u'\n');
        // Runs to the longer of the two outputs. value() gives an empty string past the end, so a
        // missing line is reported as a difference instead of being read out of range.
        for (int i = 0; i < std::max(want.size(), got.size()); ++i)
            EXPECT_EQ(got.value(i).toStdString(), want.value(i).toStdString()) << p.toStdString() << " line " << i + 1;
    }
    FormatSettings() = saved;
}
