#include "scripting/CoreModulesTable.h"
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
    for (const auto& f : m_functions) m_byName.insert(CoreScriptFunctionName(QString::fromUtf8(f.Decl)).toUpper(), f.Call);
}

void TCoreScriptTable::RegisterOn(TfsScript* script) const
{
    const auto* self = this;
    TfsCallMethod handler = [self](TObject*, TfsClassVariable*, const QString& name, TfsMethodHelper& h) -> Variant {
        const auto fn = self->m_byName.value(name);
        if (!fn) RaiseMethodNotFound(self->m_module, QString(), name);
        return fn(h);
    };
    for (const auto& f : m_functions)
        script->AddMethod(QString::fromUtf8(f.Decl), handler, m_category, QString::fromUtf8(f.Description));
}
