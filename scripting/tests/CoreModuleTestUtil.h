#pragma once
// Helpers of the tests of the core and function script modules: run a text
// on a script that sees the modules, tables of cases, Free Pascal as the
// reference, a stream object as scripts hold them.
#include "ScriptTestUtil.h"
#include "scripting/CoreModules.h"
#include "scripting/SynapseModule.h"
#include "core/tests/TestEvents.h"
#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

// Runs a script that sees the core modules (registered on it alone, so the
// process-wide module list of the other tests stays as it is).
inline QString RunCore(const QString& text)
{
    TfsScript s;
    AddCoreScriptModules(&s);
    QString out;
    s.OnWrite = [&](const QString& t) { out += t; };
    s.Lines = text.split(u'\n');
    if (!s.Compile()) return QStringLiteral("COMPILE ") + s.ErrorMsg + QStringLiteral(" at ") + s.ErrorPos;
    s.Execute();
    if (!s.ErrorMsg.isEmpty()) return out + QStringLiteral("RUN ") + s.ErrorMsg;
    return out;
}

// A stream object as scripts hold them.
class TestStream : public TObject, public IScriptStream {
public:
    QString ClassName() const override { return QStringLiteral("TMemoryStream"); }
    QIODevice* Device() override { return &buffer; }
    QBuffer buffer;
    explicit TestStream(const QByteArray& data = QByteArray())
    {
        buffer.setData(data);
        buffer.open(QIODevice::ReadWrite);
    }
};

struct Case {
    const char* script;
    const char* expected;
};

inline void RunCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(RunCore(QString::fromUtf8(c.script)), QString::fromUtf8(c.expected)) << c.script;
}

// What the program prints when Free Pascal (Delphi mode) builds and runs it;
// empty when it does not build.
inline QString FpcOutput(const QString& fpc, const QString& program)
{
    QTemporaryDir work;
    QFile src(work.path() + QStringLiteral("/check.pas"));
    if (!src.open(QIODevice::WriteOnly)) return QString();
    src.write(program.toUtf8());
    src.close();
    TTestProcess compile;
    compile.setWorkingDirectory(work.path());
    compile.start(fpc, {QStringLiteral("-Mdelphi"), QStringLiteral("-v0"), QStringLiteral("check.pas")});
    if (!compile.waitForFinished(120000) || compile.exitCode() != 0) return QString();
    TTestProcess run;
    run.start(work.path() + QStringLiteral("/check"), {});
    run.waitForFinished(60000);
    return QString::fromUtf8(run.readAllStandardOutput());
}


// The system's Python (its Debian packages belong to it) running Code with
// Args; the printed text, empty when there is no interpreter or it failed.
inline QString PythonOutput(const QString& code, const QStringList& args = {})
{
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    TTestProcess py;
    py.start(python, QStringList{QStringLiteral("-c"), code} + args);
    if (!py.waitForFinished(60000) || py.exitCode() != 0) return QString();
    return QString::fromUtf8(py.readAllStandardOutput());
}
