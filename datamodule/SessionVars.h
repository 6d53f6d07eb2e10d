#pragma once
// Context variables of a connection (rdb$get_context/rdb$set_context) and the
// "ADVANCED" free-form settings of the local and the shared store.
#include "db/znDBMeta.h"

class TCustomIniFile;

// Component: a database, transaction or query of the Firebird layer; nullptr
// means Main. Another kind of component reads Null and writes nothing.
Variant GetContextVariable(TFbDatabase* Main, TDbComponent* Component, TContextSpace Space, const QString& Name);
void SetContextVariable(TFbDatabase* Main, TDbComponent* Component, TContextSpace Space, const QString& Name,
                        const Variant& Value);

// Default, overridden by the shared section "ADVANCED" (with SharedIni), then
// by the local one (with LocalIni): the local value wins.
QString GetAdvancedVar(const QString& Name, const QString& Default, TCustomIniFile* LocalIni,
                       TCustomIniFile* SharedIni);
