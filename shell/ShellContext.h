#pragma once
// The application context of a run: the log-on, the central data module and
// its connection, as the shell and its windows reach them.
#include <QString>

class QObject;
class TAppParamStr;
class TFbDatabase;
class TFbTransaction;
class TObject;

// Logs the user on: user, password, server and database from the command
// line, else the log-on dialog. With Again the dialog is shown even when a
// user is given. True on success (the data module is then connected).
bool ShellLogOn(const TAppParamStr& Params, bool Again = false);
// (Re)connects the data module with the logged-on user's parameters.
void ShellConnect(bool Reconnect);
bool ShellConnected();
// The data module's main connection (nullptr before the first log-on).
TFbDatabase* ShellFibDB();
// A write, non-snapshot transaction on that connection, freed with Owner.
TFbTransaction* ShellCreateFibTransaction(QObject* Owner);
// The data module as the database version check's sender.
TObject* ShellDataModule();
// Queues the database version check as a deferred call.
void ShellPostDatabaseVersionCheck();
bool ShellHasDBFilesInterface();
QString ShellUserName();
QString ShellDatabaseName();
// Disconnects and frees the data module (end of the run).
void ShellFinish();
