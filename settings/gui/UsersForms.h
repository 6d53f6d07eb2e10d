#pragma once
// Registration of this subsystem's windows.
//
// RegisterUsersForms registers by class name (RegisterProjectForm):
//   "TFBGetUserLocForm"  the log-on dialog
//   "TPoliciesForm"      the rule editor of the current user's group
//   "Tk5ParamProgForm"   the settings window (the open one when there is one)
// and installs the log-on dialog for LoginUserProgram and the access check
// of the core library (InstallAccessRightCheck).
void RegisterUsersForms();

// Shows the log-on dialog over the prepared log-on until OK or cancel.
class TUserLogon;
bool RunLogonDialog(TUserLogon& Logon);
