#pragma once
// The visual additions to the standard classes for scripts: the Screen object
// (forms, sizes, cursor), TButton.Click, TIcon; and ShowMessage in the
// program's message window.

class TfsScript;

// Registers the visual part on one script (what the standard-class module
// does for every script once InstallScriptingGui ran).
void AddToSTDVisual(TfsScript* script);
// Hooks the visual part into the standard-class module, ShowMessage into
// the program's message window, and the modules and hooks below.
void InstallScriptingGui();
// The dialogs and graphics script modules at their places in the module list.
void InstallScriptDialogsModules();
// The windows' side of the general module's shell functions and of the
// JScript host (error window, message box).
void InstallScriptShellHooks();
