#pragma once
// The log-on dialog "Вход в систему" of the shell, used while the settings
// windows library brings none: server, database, user (listed once the
// database answers) and password over TUserLogon.
class TUserLogon;

bool RunShellLogonDialog(TUserLogon& Logon);
// Installs it as the log-on dialog of LoginUserProgram.
void InstallShellLogonDialog();
