#pragma once
// The program's folder, its data folder and the flag files beside the program.
// Every file the program writes for itself (logs, error reports, local
// settings, temporary packets) lives under the data folder.
#include <QString>

// The full path of the running program file. Tests and tools may set another
// one (an empty name goes back to the real program file).
QString AppFileName();
void SetAppFileName(const QString& FileName);
// The program's folder with a trailing delimiter.
QString AppFolder();

// The "INI" value of the command line (the name of the local settings);
// read from the command line unless set here.
QString AppIniName();
void SetAppIniName(const QString& Name);

// Whether "locationinappdata.flag" / "locationinregistry.flag" stand beside the program.
bool DataFolderInAppData();
bool SettingsInRegistry();
// Creates (On) or deletes (Off) those flag files.
void SetDataFolderInAppData(bool On);
void SetSettingsInRegistry(bool On);
// Whether the program's folder holds Name + ".flag".
bool AppFlagExists(const QString& Name);

// The data folder with a trailing delimiter (not created here): the user's
// application-data folder + "Kelmor/" + the program path made a file name,
// when "locationinappdata.flag" is present, else the program's folder.
QString GetAppDataFolder();
inline QString GetAppLocalDataFolder() { return GetAppDataFolder(); }
// "Software\Kelmor\" + the program path with "/" for "\" (+ "/" + INI value).
QString GetAppRegistryKey();
