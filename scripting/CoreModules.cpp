/*
 * Pairs module class names with factories in two fixed tables and feeds them either to the
 * process-wide module list or straight onto one script. The dialogs and graphics rows point to
 * wrappers that look up the installed factory each time they are called, so that factory may be
 * set before or after registration. Each setter stores its factory first and then reports the
 * change to the module list.
 */
#include "scripting/CoreModules.h"
#include "scripting/DataScriptModules.h"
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

// The modules of the visual script library, set by it; until then their
// places in the list register nothing.
TfsModuleFactory& dialogsFactory()
{
    // Being local to the function, the pointer is initialised before its first use, even when a
    // setter runs during static initialisation.
    static TfsModuleFactory f = nullptr;
    return f;
}
TfsModuleFactory& graphicsFactory()
{
    static TfsModuleFactory f = nullptr;
    return f;
}

// Stands in while no factory is set, so the wrappers still return an object that the caller can
// own and delete.
class TEmptyModule : public TfsRTTIModule {
public:
    using TfsRTTIModule::TfsRTTIModule;
};
TfsRTTIModule* createDialogs(TfsScript* s) { return dialogsFactory() ? dialogsFactory()(s) : new TEmptyModule(s); }
TfsRTTIModule* createGraphics(TfsScript* s) { return graphicsFactory() ? graphicsFactory()(s) : new TEmptyModule(s); }

// The unit's order.
const CoreModule kFunctionModules[] = {
    {"TcallmethodclassObjects", &CreateObjectsScriptModule},
    {"Tcallmethodclass", &CreateGeneralScriptModule},
    {"TcallmethodclassVariants", &CreateVariantsScriptModule},
    {"TcallmethodclassStringUtils", &CreateStringUtilsScriptModule},
    {"TcallmethodclassMath", &CreateMathScriptModule},
    {"TcallmethodclassMyDialogs", &createDialogs},
    {"TcallmethodclassFileUtils", &CreateFileUtilsScriptModule},
    {"TcallmethodclassDB", &CreateDBScriptModule},
    {"TcallmethodclassBDE", &CreateBDEScriptModule},
    {"TcallmethodclassUtils", &CreateUtilsScriptModule},
    {"TcallmethodclassInternet", &CreateInternetScriptModule},
    {"TcallmethodclassGraphics", &createGraphics},
};

}  // namespace

void SetDialogsScriptModuleFactory(TfsModuleFactory factory)
{
    dialogsFactory() = factory;
    fsRTTIModulesChanged();
}
void SetGraphicsScriptModuleFactory(TfsModuleFactory factory)
{
    graphicsFactory() = factory;
    fsRTTIModulesChanged();
}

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
    // The dialogs and graphics factories are consulted at this moment; while unset, their rows add
    // no declarations here.
    for (const CoreModule& m : kFunctionModules) std::unique_ptr<TfsRTTIModule>(m.Factory(script));
}
