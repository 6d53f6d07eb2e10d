#pragma once
// Script modules of data formats: JSON values (TCallMethodJSon), the XML
// tree (TCallMethodXML), spreadsheets and DBF tables, archives
// (TCallMethodPackers). Each Register function adds its module to the
// process-wide list; each Create function registers the module's vocabulary
// on one script (the module keeps no state of its own).
class TfsRTTIModule;
class TfsScript;

TfsRTTIModule* CreateJsonScriptModule(TfsScript* script);
void RegisterJsonScriptModule();
TfsRTTIModule* CreateXmlScriptModule(TfsScript* script);
void RegisterXmlScriptModule();
TfsRTTIModule* CreateXlsScriptModule(TfsScript* script);
TfsRTTIModule* CreateDbfScriptModule(TfsScript* script);
// Both the workbook and the dBase module.
void RegisterTableScriptModules();
TfsRTTIModule* CreatePackersScriptModule(TfsScript* script);
void RegisterPackersScriptModule();
