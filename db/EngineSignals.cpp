/*
 * Registers one Firebird shutdown callback for the process and keeps the handler it calls under a
 * mutex, so a later call swaps the handler without registering again.
 */
#include "db/EngineSignals.h"

#include <ibase.h>
#include <mutex>

namespace {
std::mutex g_signalsLock;
std::function<void()> g_handler;
bool g_registered = false;

int onShutdown(const int Reason, const int, void*)
{
    if (Reason != fb_shutrsn_signal)
        return 0;
    std::function<void()> h;
    {
        std::lock_guard<std::mutex> g(g_signalsLock);
        h = g_handler;
    }
    // The copy is called outside the lock, so the handler may itself call
    // InterceptEngineShutdownOnSignal without a deadlock.
    if (!h)
        return 0;
    h();
    return 1;  // the client's shutdown is called off
}
}  // namespace

bool InterceptEngineShutdownOnSignal(std::function<void()> Handler)
{
    std::lock_guard<std::mutex> g(g_signalsLock);
    g_handler = std::move(Handler);
    if (g_registered)
        return true;
    ISC_STATUS_ARRAY status{};
    fb_shutdown_callback(status, &onShutdown, fb_shut_confirmation, nullptr);
    g_registered = status[0] != 1 || status[1] == 0;
    return g_registered;
}
