#pragma once
// Process-wide values that the local settings set at load and in their
// setters, and the hooks through which higher layers (windows, sounds, the
// script engine) follow them. Safe to call from any thread.
#include <QString>
#include <functional>

// Wait windows stand at the screen edge (setting "IndicatorPosOnEdge"): the
// wait unit keeps the flag (WaitIndicatorOnEdge / SetWaitIndicatorOnEdge).
#include "core/Wait.h"

// Where the desktop alerts stand ("HintsBottom") and their order
// ("HintsDisplace"). The alert unit installs the handler that moves them.
using THintsPositionHandler = std::function<void(bool HintsBottom, bool HintsDisplace)>;
void SetHintsPositionHandler(THintsPositionHandler Handler);
void ApplyHintsPosition(bool HintsBottom, bool HintsDisplace);
// The values last applied (for windows created later).
bool AppliedHintsBottom();
bool AppliedHintsDisplace();

// The folder of the 7-Zip library ("" = the system's).
QString SevenZipDllFolder();
void SetSevenZipDllFolder(const QString& Folder);

// The shared folder (with a trailing delimiter) and the handler that follows
// its changes (the script engine adds its "scripts" folder to the search path).
QString SharedDirValue();
using TSharedDirHandler = std::function<void(const QString& SharedDir)>;
void SetSharedDirHandler(TSharedDirHandler Handler);
void ApplySharedDir(const QString& SharedDir);

// Plays a sound file without waiting; true when playing started. The default
// player hands the file to the desktop's sound player; windows may install
// their own.
using TSoundPlayer = std::function<bool(const QString& FileName)>;
void SetSoundPlayer(TSoundPlayer Player);
bool PlaySoundFile(const QString& FileName);
