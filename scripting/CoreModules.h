#pragma once
// The script modules through which scripts reach the core library: log files,
// the command line, files and folders, rounding and rational quantities,
// variants, strings and the password cipher.

class TfsScript;
class TfsRTTIModule;

// Adds every core module to the process-wide script module list, so that
// every script built afterwards sees them (safe to call more than once).
void RegisterCoreScriptModules();

// Registers the core modules' declarations on one script only, without the
// process-wide list.
void AddCoreScriptModules(TfsScript* script);

// The single modules.
TfsRTTIModule* CreateLogFileScriptModule(TfsScript* script);       // TCallMethodLogFile
TfsRTTIModule* CreateAppParamStrScriptModule(TfsScript* script);   // TCallMethodAppParamStr
TfsRTTIModule* CreateCoreVariantsScriptModule(TfsScript* script);  // TCallMethodCoreVariants
TfsRTTIModule* CreateStringUtilsScriptModule(TfsScript* script);    // TcallmethodclassStringUtils
TfsRTTIModule* CreateMathScriptModule(TfsScript* script);          // TcallmethodclassMath
TfsRTTIModule* CreateCoreFilesScriptModule(TfsScript* script);     // TCallMethodCoreFiles
