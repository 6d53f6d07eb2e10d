#include "scripting/CoreModules.h"
#include "scripting/Script.h"
#include <memory>

namespace {

struct CoreModule {
    const char* ClassName;
    TfsModuleFactory Factory;
};

const CoreModule kCoreModules[] = {
    {"TCallMethodAppParamStr", &CreateAppParamStrScriptModule},
    {"TCallMethodLogFile", &CreateLogFileScriptModule},
};

// The unit's order; the objects and dialogs modules take their places
// (first, and after the mathematical one) when they are built.
const CoreModule kFunctionModules[] = {
    {"Tcallmethodclass", &CreateGeneralScriptModule},
    {"TcallmethodclassVariants", &CreateVariantsScriptModule},
    {"TcallmethodclassStringUtils", &CreateStringUtilsScriptModule},
    {"TcallmethodclassMath", &CreateMathScriptModule},
    {"TcallmethodclassFileUtils", &CreateFileUtilsScriptModule},
};

}  // namespace

void RegisterCoreScriptModules()
{
    for (const CoreModule& m : kCoreModules) fsRTTIModulesAdd(QString::fromLatin1(m.ClassName), m.Factory);
}

void RegisterScriptFunctionModules()
{
    for (const CoreModule& m : kFunctionModules) fsRTTIModulesAdd(QString::fromLatin1(m.ClassName), m.Factory);
}

void AddCoreScriptModules(TfsScript* script)
{
    // The modules keep no state of their own: their declarations stay on the
    // script once registered.
    for (const CoreModule& m : kCoreModules) std::unique_ptr<TfsRTTIModule>(m.Factory(script));
    for (const CoreModule& m : kFunctionModules) std::unique_ptr<TfsRTTIModule>(m.Factory(script));
}
