#pragma once
// The one list of registrations: every library's window classes and
// access-right keys, in a fixed order (the shell's own last, so that a key a
// window unit registers keeps that unit's caption).
void RegisterProgramModules();
