#pragma once
// Table-driven script modules: each function is its declaration text, its
// description and a handler over the call's arguments, registered on the
// script as a directly called function.
#include "core/StringList.h"
#include "scripting/Script.h"
#include <vector>

struct TCoreScriptFunction {
    const char* Decl;         // the declaration text scripts see (UTF-8)
    const char* Description;  // shown in the editor's function list (UTF-8)
    // The handler; nullptr for the engine's built-in of the same name.
    Variant (*Call)(TfsMethodHelper& h) = nullptr;
};

// The routine name of a declaration: the word after "function"/"procedure".
QString CoreScriptFunctionName(const QString& decl);

class TCoreScriptTable {
public:
    TCoreScriptTable(QString moduleClass, QString category, std::vector<TCoreScriptFunction> functions);
    // Registers every function of the table on the script.
    void RegisterOn(TfsScript* script) const;
    // Registers only the functions whose names the script does not know yet
    // (the engine's built-ins and earlier modules keep theirs), name by name.
    void RegisterMissingOn(TfsScript* script) const;
    const std::vector<TCoreScriptFunction>& Functions() const { return m_functions; }

private:
    QString m_module, m_category;
    std::vector<TCoreScriptFunction> m_functions;
};

// Argument helpers: a missing argument reads as Empty.
inline const Variant& CoreArg(TfsMethodHelper& h, int i)
{
    static const Variant empty;
    return i < h.Count() ? h.GetVParam(i) : empty;
}
inline QString CoreStr(TfsMethodHelper& h, int i) { return CoreArg(h, i).ToString(); }
// A string list argument, or null when it is not one.
inline TStrings* CoreListArg(TfsMethodHelper& h, int i) { return dynamic_cast<TStrings*>(CoreArg(h, i).ToObject()); }
// A Boolean parameter; Missing when the call leaves it out.
inline bool CoreBool(TfsMethodHelper& h, int i, bool missing) { return i < h.Count() ? CoreArg(h, i).ToBool() : missing; }
