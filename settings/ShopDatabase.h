#pragma once
// A shop's own database, empty: the whole schema, the program's
// administrator, one storage and the reference rows the program needs to
// start, receive goods and sell (document reasons with the till's settings,
// the rouble, units), and none of the demo shop's goods, documents or
// people. On a server the workstations' shared Firebird login owns it: the
// login is made (with a random password) unless it exists, is given the
// right to create a database for the time it takes (by the server's
// administrator, over the network) and makes the database itself.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

struct TShopDatabaseSetup {
    // host:path, host/port:path (a server's file) or a local file (the
    // embedded engine, no login of its own).
    QString Database;
    // The server's administrator, who makes the login and grants it.
    QString AdminUser = QStringLiteral("SYSDBA");
    QString AdminPassword;
    // The workstations' shared login; its password when it exists already
    // (empty: a new login with a random password).
    QString Login = QStringLiteral("UCLGTZT");
    QString LoginPassword;
    // The name of the shop's storage (the till sells from it).
    QString StorageName = QStringLiteral("Магазин — торговый зал");
    // Workstation settings files to write the connection into.
    QStringList Workstations;
};

struct TShopDatabase {
    QString Server;  // "" for a local file
    QString File;
    QString Login;
    QString LoginPassword;
    bool LoginCreated = false;
    QString AdminName;      // the program's administrator
    QString AdminPassword;  // random
    // The workstations' backup operator ("клерк"), whose shipped password
    // anyone knows: a random one, kept as a hash in the workstation's settings.
    QString BackupOperatorName;
    QString BackupOperatorPassword;
    QString BackupOperatorHash;
    int64_t Storage = 0;
    // The lines of a workstation's settings file that reach this database.
    QString WorkstationSettings;
};

// Makes the database; Progress gets a line per step. Raises Exception with a
// Russian message when it cannot (a file already there, a login that exists
// without its password, the server's refusal); what it made by then is
// taken back.
TShopDatabase CreateShopDatabase(const TShopDatabaseSetup& Setup, const std::function<void(const QString&)>& Progress = {});

// Writes the connection of Shop into a workstation settings file (made
// readable by its owner only: it holds the login's password): the shared
// login, the backup operator's password, the server and database of the
// log-on dialog, the current storage and a reconnect every minute.
void WriteShopWorkstation(const TShopDatabase& Shop, const QString& FileName);

// A random password of Length letters and digits.
QString RandomShopPassword(int Length = 20);
