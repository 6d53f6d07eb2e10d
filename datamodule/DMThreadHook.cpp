/*
 * Adapts a set of callbacks to the interface through which background queries ask for login and
 * context, and keeps one such hook for the whole process; an empty callback is skipped, or gives
 * an empty key.
 */
#include "datamodule/DMThreadHook.h"

#include "db/DBThread.h"
#include "db/DatabaseVersion.h"

#include <memory>

namespace {
class TDMThreadHook : public IDBThreadDM {
public:
    const void* Owner = nullptr;
    std::function<void(TFbDatabase*)> Login, Context;
    std::function<QString()> Key;
    void SetLoginParams(TFbDatabase* DB) override {
        if (Login) Login(DB);
    }
    void SetContextParams(TFbDatabase* DB) override {
        if (Context) Context(DB);
    }
    QString ContextKey() override { return Key ? Key() : QString(); }
};
std::unique_ptr<TDMThreadHook> g_hook;
}  // namespace

void InstallDBThreadHook(const void* Owner, std::function<void(TFbDatabase*)> SetLoginParams,
                         std::function<void(TFbDatabase*)> SetContextParams, std::function<QString()> ContextKey) {
    auto hook = std::make_unique<TDMThreadHook>();
    hook->Owner = Owner;
    hook->Login = std::move(SetLoginParams);
    hook->Context = std::move(SetContextParams);
    hook->Key = std::move(ContextKey);
    // The new hook is registered before g_hook releases the old one, so the registered pointer
    // never refers to a destroyed object.
    SetDBThreadDM(hook.get());
    g_hook = std::move(hook);
}

void RemoveDBThreadHook(const void* Owner) {
    if (!g_hook || g_hook->Owner != Owner) return;
    // Clears the registration only if it is still this hook; one set by other code stays.
    if (DBThreadDM() == g_hook.get()) SetDBThreadDM(nullptr);
    g_hook.reset();
}

bool DBThreadHookInstalled() { return g_hook && DBThreadDM() == g_hook.get(); }

int DmRequiredDatabaseVersion() { return GET_DATABASE_VERSIONS_MAX(); }
