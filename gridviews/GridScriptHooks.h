#pragma once
// Lends the scripts' objects and database modules the grid's members and
// events, the table-copy dialog and the window "Прием файла" (called once
// at start-up).
void InstallGridScriptHooks();
