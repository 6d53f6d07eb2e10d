#pragma once
// Registers the windows of the desktop tables: the Firebird and desktop
// table viewers, the data dictionary and the Excel import, and connects the
// desktop-table layer to the settings (aliases) and to the confirmation box.
void RegisterDesktopTablesForms();
// The main window's command "Проверка библиотеки BDE": the desktop-table
// layer is built in, so the check passes and "Проверка пройдена успешно" is shown.
void CheckBDECommand();
