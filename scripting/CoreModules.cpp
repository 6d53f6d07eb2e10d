#include "scripting/CoreModules.h"
#include "scripting/Script.h"
#include <memory>

namespace {

struct CoreModule {
    const char* ClassName;
    TfsModuleFactory Factory;
};

const CoreModule kModules[] = {
    {"TCallMethodLogFile", &CreateLogFileScriptModule},
    {"TCallMethodAppParamStr", &CreateAppParamStrScriptModule},
    {"TCallMethodCoreVariants", &CreateCoreVariantsScriptModule},
    {"TcallmethodclassStringUtils", &CreateStringUtilsScriptModule},
    {"TcallmethodclassMath", &CreateMathScriptModule},
    {"TCallMethodCoreFiles", &CreateCoreFilesScriptModule},
};

}  // namespace

void RegisterCoreScriptModules()
{
    for (const CoreModule& m : kModules) fsRTTIModulesAdd(QString::fromLatin1(m.ClassName), m.Factory);
}

void AddCoreScriptModules(TfsScript* script)
{
    // The modules keep no state of their own: their declarations stay on the
    // script once registered.
    for (const CoreModule& m : kModules) std::unique_ptr<TfsRTTIModule>(m.Factory(script));
}
