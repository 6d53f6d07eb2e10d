#pragma once
// Tick counts: milliseconds of a monotonic system clock, and the process-wide
// list of named tick marks.
#include <QString>
#include <cstdint>

// Milliseconds since an arbitrary fixed point (monotonic; never goes back).
uint64_t GetTickCount64();
// The 32-bit form, wrapping as the system's tick counter does.
uint32_t GetTickCount();

// Stores the current tick count under Name (a later call replaces it).
void SaveTickCount(const QString& Name);
// The tick count stored under Name; false (Value untouched) when never saved.
bool GetSavedTickCount(const QString& Name, uint64_t& Value);
// Forgets every stored mark.
void ClearSavedTickCounts();
