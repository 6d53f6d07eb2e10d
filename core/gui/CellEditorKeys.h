#pragma once
// Keys that reach a table whose cell editor is open go on into that editor
// (a key sent to the table after the first one opened the editor is not
// lost). Installed once for the application; the main window and every
// grid install it.
void InstallCellEditorKeys();
