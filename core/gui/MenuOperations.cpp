/*
 * Keeps one process-wide list of menu commands with their handlers, filled by registration and
 * read by command name. The list and its mutex are function-local statics made on first use, so
 * registration also works from static initialisers in other units. Name lookups ignore case, and
 * the inner find relies on its caller holding the lock.
 */
#include "core/gui/MenuOperations.h"

#include "core/CommandLine.h"

#include <QMutex>
#include <deque>

namespace {
std::deque<TMenuOperation>& Operations()
{
    // push_back on a deque leaves references to its elements valid, so a pointer from
    // FindMenuOperation survives later registrations.
    static std::deque<TMenuOperation> list;
    return list;
}
QMutex& OperationsLock()
{
    static QMutex m;
    return m;
}
TMenuOperation* find(const QString& name)
{
    for (TMenuOperation& op : Operations())
        if (op.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &op;
    return nullptr;
}
}  // namespace

void RegisterMenuOperation(const QString& Name, TMenuOperationRun Run, const QString& RightKey, const QString& Caption)
{
    QMutexLocker lock(&OperationsLock());
    TMenuOperation op{Name, Caption, RightKey, std::move(Run)};
    if (TMenuOperation* old = find(Name))
        *old = std::move(op);
    else
        Operations().push_back(std::move(op));
}

const TMenuOperation* FindMenuOperation(const QString& Name)
{
    QMutexLocker lock(&OperationsLock());
    return find(Name);
}

bool MenuOperationAllowed(const QString& Name)
{
    // No lock is taken here: FindMenuOperation takes it, and a QMutex locked twice by one thread
    // would block.
    const TMenuOperation* op = FindMenuOperation(Name);
    if (!op)
        return false;
    return op->RightKey.isEmpty() || CheckAccessRight(op->RightKey);
}

void UnregisterMenuOperation(const QString& Name)
{
    QMutexLocker lock(&OperationsLock());
    auto& list = Operations();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->Name.compare(Name, Qt::CaseInsensitive) == 0) {
            list.erase(it);
            return;
        }
}

void ClearMenuOperations()
{
    QMutexLocker lock(&OperationsLock());
    Operations().clear();
}
