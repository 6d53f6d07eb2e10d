#pragma once
// Helpers of the script tests: run a text, collect what it writes.
#include "scripting/Script.h"
#include <QString>
#include <ostream>
#include <memory>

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

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
