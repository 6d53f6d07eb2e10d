#pragma once
// Registers the windows of the visual core library that menus open (the
// profiler's results window "TShowPointsForm", the command line
// "TznShellForm"; both need an administrator's right) and installs the profiler's
// results window for TznProfiler::ShowResults.
void RegisterCoreGuiForms();
