#pragma once
// The client layer a statement or thread is written for. Both Firebird layers
// of the program map onto the one client in db/; the value stays because
// callers choose by it.
enum TDBEngineType { enFibPlus, enUIB, enIB };
