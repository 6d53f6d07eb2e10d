#pragma once
// The script modules through which scripts reach the core library: the
// command line and log files (the core units' own modules), and the script
// function modules: the general one, variants, strings, mathematics, files.

#include "scripting/Script.h"

// Adds the core units' modules (command line, log files) to the
// process-wide script module list (safe to call more than once).
void RegisterCoreScriptModules();
// Adds the function modules, in the order of their unit: general, variants,
// strings, mathematics, dialogs, files, utilities, internet, graphics (safe
// to call more than once).
void RegisterScriptFunctionModules();

// Registers both groups' declarations on one script only, without the
// process-wide list.
void AddCoreScriptModules(TfsScript* script);

// The single modules.
TfsRTTIModule* CreateLogFileScriptModule(TfsScript* script);       // TCallMethodLogFile
TfsRTTIModule* CreateAppParamStrScriptModule(TfsScript* script);   // TCallMethodAppParamStr
TfsRTTIModule* CreateGeneralScriptModule(TfsScript* script);       // Tcallmethodclass
TfsRTTIModule* CreateVariantsScriptModule(TfsScript* script);      // TcallmethodclassVariants
TfsRTTIModule* CreateStringUtilsScriptModule(TfsScript* script);   // TcallmethodclassStringUtils
TfsRTTIModule* CreateMathScriptModule(TfsScript* script);          // TcallmethodclassMath
TfsRTTIModule* CreateFileUtilsScriptModule(TfsScript* script);     // TcallmethodclassFileUtils
TfsRTTIModule* CreateUtilsScriptModule(TfsScript* script);         // TcallmethodclassUtils
TfsRTTIModule* CreateInternetScriptModule(TfsScript* script);      // TcallmethodclassInternet
// The dialogs and graphics modules live with the windows; the visual script
// library sets their factories, which fill their places in the list.
void SetDialogsScriptModuleFactory(TfsModuleFactory factory);
void SetGraphicsScriptModuleFactory(TfsModuleFactory factory);

// The general module's category "Shell /Kelmor" with its enumerations.
void RegisterGeneralShellFunctions(TfsScript* script);

// The enumeration ConversionTypes, when the script has none yet.
void RegisterConversionTypes(TfsScript* script);
