#include "scripting/CoreModulesTable.h"
#include "scripting/ScriptImpl.h"
#include <QRegularExpression>

QString CoreScriptFunctionName(const QString& decl)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(?:function|procedure)\\s+([A-Za-z_][A-Za-z0-9_]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(decl);
    return m.hasMatch() ? m.captured(1) : QString();
}

TCoreScriptTable::TCoreScriptTable(QString moduleClass, QString category, std::vector<TCoreScriptFunction> functions)
    : m_module(std::move(moduleClass)), m_category(std::move(category)), m_functions(std::move(functions))
{
    // A row without a handler is answered by the engine's built-in of the
    // same name: one implementation under the module's declaration.
    for (auto& f : m_functions) {
        if (f.Call) continue;
        const QString name = CoreScriptFunctionName(QString::fromUtf8(f.Decl)).toUpper();
        const fs::NativeFn* builtin = fs::Builtins().value(name);
        if (!builtin || !builtin->fnptr) qFatal("%s: no built-in %s", qPrintable(m_module), qPrintable(name));
        f.Call = builtin->fnptr;
    }
}

void TCoreScriptTable::RegisterOn(TfsScript* script) const
{
    // Each name is bound to its own handler, so no call can reach a name the
    // module has no branch for.
    for (const auto& f : m_functions)
        script->AddFunction(QString::fromUtf8(f.Decl), f.Call, m_category, QString::fromUtf8(f.Description));
}

void TCoreScriptTable::RegisterMissingOn(TfsScript* script) const
{
    for (const auto& f : m_functions) {
        const QString decl = QString::fromUtf8(f.Decl);
        if (!script->Find(CoreScriptFunctionName(decl))) script->AddFunction(decl, f.Call, m_category, QString::fromUtf8(f.Description));
    }
}
