/*
 * Holds one process-wide kind number, 0 until the first set.
 */
#include "core/ModuleKind.h"

#include <atomic>

namespace {
std::atomic<int> g_moduleKind{0};
}

int ModuleKind() { return g_moduleKind.load(); }

void SetModuleKind(int Kind) { g_moduleKind.store(Kind); }
