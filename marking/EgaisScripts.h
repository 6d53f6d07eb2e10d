#pragma once
// The EGAIS functions of scripts (the module of the unit EgaisUtils): the
// import of the transport module's documents and the answer to a supplier's
// waybill, on the program's connection and settings.
#include <QString>

class TFbDatabase;
class TMyDBIniFile;

// Where the script functions work: by default the data module's connection,
// its shared settings and the workstation's EgaisUrl. Tests and tools may
// name their own (a null database returns to the default).
void SetEgaisScriptTarget(TFbDatabase* DB, TMyDBIniFile* Ini, const QString& EgaisUrl);

// Adds the module to the script engine's list (once).
void RegisterEgaisScriptModule();
