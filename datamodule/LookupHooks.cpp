/*
 * Holds the replaceable handlers in file-level variables behind one mutex. Setters store a handler
 * under the lock; getters copy it out, and the call is made after the lock is released. A handler
 * may therefore read or replace hooks itself without a deadlock.
 */
#include "datamodule/LookupHooks.h"

#include "core/ErrorHandler.h"

#include <mutex>

namespace {
std::mutex g_lookupHooksLock;
TDmMessageHandler g_warning;
TDefectAskHandler g_defectAsk;
TSelectOrgHandler g_selectOrg;
TPriceScriptRunner g_priceScript;
std::function<void()> g_refreshBalances;

template <class T>
void setHook(T& target, T value)
{
    std::lock_guard<std::mutex> l(g_lookupHooksLock);
    target = std::move(value);
}
// Returning a copy also keeps a handler alive while it runs, even if another thread replaces the
// stored one meanwhile.
template <class T>
T getHook(const T& source)
{
    std::lock_guard<std::mutex> l(g_lookupHooksLock);
    return source;
}
}  // namespace

void SetDmWarningHandler(TDmMessageHandler Handler) { setHook(g_warning, std::move(Handler)); }

void DmShowWarning(const QString& Msg)
{
    const auto handler = getHook(g_warning);
    if (handler)
        handler(Msg);
    else
        CreateHintW(Msg);
}

void SetDefectAskHandler(TDefectAskHandler Handler) { setHook(g_defectAsk, std::move(Handler)); }
TDefectAskHandler DefectAskHandler() { return getHook(g_defectAsk); }
void SetSelectOrgHandler(TSelectOrgHandler Handler) { setHook(g_selectOrg, std::move(Handler)); }
TSelectOrgHandler SelectOrgHandler() { return getHook(g_selectOrg); }
void SetPriceScriptRunner(TPriceScriptRunner Runner) { setHook(g_priceScript, std::move(Runner)); }
TPriceScriptRunner PriceScriptRunner() { return getHook(g_priceScript); }
void SetRefreshBalancesGoodsHandler(std::function<void()> Handler) { setHook(g_refreshBalances, std::move(Handler)); }
// Does nothing when no handler is set, so saving code can call it in a program without windows.
void RefreshBalancesGoodsAfterSave()
{
    if (const auto handler = getHook(g_refreshBalances))
        handler();
}
