#pragma once
// Helpers of the script tests: run a text, collect what it writes.
#include "scripting/Script.h"
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <ostream>
#include <memory>

// Writes a fixture file for a script to read.
inline void WriteFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct ScriptRun {
    std::unique_ptr<TfsScript> script;
    QString output;
    bool compiled = false;
};

inline ScriptRun RunPascal(const QString& text)
{
    ScriptRun r;
    r.script = std::make_unique<TfsScript>();
    TfsScript* s = r.script.get();
    QString* out = &r.output;
    s->OnWrite = [out](const QString& t) { *out += t; };
    s->Lines = text.split(u'\n');
    r.compiled = s->Compile();
    if (r.compiled) s->Execute();
    return r;
}

// Compiles and runs a text on a script that may hold registrations of its
// own: what it writes, then "RUN " and the run-time error if there was one;
// "COMPILE " and the compile error instead when it does not compile.
inline QString RunText(TfsScript& s, const QString& text)
{
    QString out;
    s.OnWrite = [&out](const QString& t) { out += t; };
    s.Lines = text.split(u'\n');
    if (!s.Compile()) return QStringLiteral("COMPILE ") + s.ErrorMsg + u' ' + s.ErrorPos;
    s.Execute();
    s.OnWrite = nullptr;
    if (!s.ErrorMsg.isEmpty()) return out + QStringLiteral("RUN ") + s.ErrorMsg;
    return out;
}

// Readable QString values in failure messages.
