// Object and stream arguments of the script modules' method handlers.
#pragma once
#include "scripting/Script.h"
#include "scripting/SynapseModule.h"

#include <QIODevice>

// A method called through an empty or freed object reference.
[[noreturn]] inline void ScriptNilError() { throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден")); }

// The object as the class the handler serves, or the nil error.
template <class T>
T* ScriptObjectAs(TObject* o)
{
    auto* p = dynamic_cast<T*>(o);
    if (!p) ScriptNilError();
    return p;
}

// The stream (TStream) parameter I, or an error naming the parameter.
inline QIODevice* ScriptStreamArg(TfsMethodHelper& h, int i)
{
    auto* s = dynamic_cast<IScriptStream*>(h.ParamObject(i));
    if (!s || !s->Device()) throw EScriptError(QStringLiteral("Параметр %1 должен быть потоком (TStream)").arg(i + 1));
    return s->Device();
}
