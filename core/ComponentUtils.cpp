/*
 * Keeps the process-wide list of window classes, which a mutex guards, and decides whether the
 * user may open one. ProjectFormAllowed finds the class first and asks CheckAccessRight after the
 * registry lock is released.
 */
#include "core/ComponentUtils.h"
#include "core/CommandLine.h"
#include <QMutex>
#include <deque>

namespace {
// A deque leaves its elements in place when more are appended, so pointers from
// FindProjectFormClass survive later registrations; ClearProjectForms ends them.
std::deque<TProjectFormClass>& Registry() {
    static std::deque<TProjectFormClass> r;
    return r;
}
QMutex& RegistryLock() {
    static QMutex m;
    return m;
}
}  // namespace

void RegisterProjectForm(const QString& className, std::function<QObject*(QObject*)> create, const QString& rightKey) {
    QMutexLocker lock(&RegistryLock());
    Registry().push_back({className, std::move(create), rightKey});
}

bool ProjectFormAllowed(const QString& className) {
    const TProjectFormClass* cls = FindProjectFormClass(className);
    if (!cls) return false;
    return cls->RightKey.isEmpty() || CheckAccessRight(cls->RightKey);
}

const TProjectFormClass* FindProjectFormClass(const QString& className) {
    QMutexLocker lock(&RegistryLock());
    for (const TProjectFormClass& c : Registry())
        if (c.ClassName.compare(className, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

void ClearProjectForms() {
    QMutexLocker lock(&RegistryLock());
    Registry().clear();
}
