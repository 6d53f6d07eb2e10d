/*
 * Passes session variables to and from the database, and looks up named values in the ADVANCED
 * section of two settings files.
 */
#include "datamodule/SessionVars.h"

#include "core/IniFile.h"

namespace {
// No component means the main connection. A component of another kind gives null, on which the
// getter returns Null and the setter does nothing.
TDbComponent* Target(TFbDatabase* Main, TDbComponent* Component) {
    if (!Component) return Main;
    if (dynamic_cast<TFbDatabase*>(Component) || dynamic_cast<TFbTransaction*>(Component) ||
        dynamic_cast<TFbQuery*>(Component))
        return Component;
    return nullptr;
}
}  // namespace

Variant GetContextVariable(TFbDatabase* Main, TDbComponent* Component, TContextSpace Space, const QString& Name) {
    TDbComponent* c = Target(Main, Component);
    if (!c) return Variant::Null();
    return FibGetContextVariable(c, Space, Name);
}

void SetContextVariable(TFbDatabase* Main, TDbComponent* Component, TContextSpace Space, const QString& Name,
                        const Variant& Value) {
    TDbComponent* c = Target(Main, Component);
    if (!c) return;
    // A null value is sent as an empty QString.
    FibSetContextVariable(c, Space, Name, Value.IsEmptyOrNull() ? QString() : Value.ToString());
}

QString GetAdvancedVar(const QString& Name, const QString& Default, TCustomIniFile* LocalIni,
                       TCustomIniFile* SharedIni) {
    const QString section = QStringLiteral("ADVANCED");
    QString r = Default;
    // Shared settings override Default, and local ones override both. ValueExists is asked first,
    // so a missing key leaves the earlier result in place.
    if (SharedIni && SharedIni->ValueExists(section, Name)) r = SharedIni->ReadString(section, Name, r);
    if (LocalIni && LocalIni->ValueExists(section, Name)) r = LocalIni->ReadString(section, Name, r);
    return r;
}
