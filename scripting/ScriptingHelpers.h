// Small helpers shared by several sources of this library.
#pragma once

#include "scripting/ProgramObjects.h"
#include "scripting/ScriptImpl.h"
#include "core/DesktopTables.h"
#include "core/Wait.h"
#include "core/ExcelImport.h"

inline TMyWait* ScriptingWaitArg(TfsMethodHelper& h, int i) { return i < h.Count() ? qobject_cast<TMyWait*>(QObjectOfScript(h.ParamObject(i))) : nullptr; }
