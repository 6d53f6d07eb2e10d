#pragma once
// One key, several commands: the main window's F2 opens the till, a
// directory's F2 opens the row's card. Qt runs neither of two enabled
// commands that share a key and only warns; with this rule the command
// nearest the focused widget runs: the focused widget's own, then those of
// its parents outward, the main window's last.

// Installs the rule on the application (once; later calls do nothing).
void InstallNearestShortcutRule();
