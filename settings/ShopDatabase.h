#pragma once
// A shop's own database, empty: the whole schema, the program's
// administrator, one storage and the reference rows the program needs to
// start, receive goods and sell (document reasons with the till's settings,
// the rouble, units), and none of the demo shop's goods, documents or
// people. On a server the server's administrator who makes it (SYSDBA, or
// one the administrator names) owns it; the workstations' shared Firebird
// login, made with a random password unless it exists, owns nothing: it
// works through a role that may read and write the rows, run the
// procedures and functions and step the sequences, and neither change the
// schema, drop anything nor grant rights.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TFbDatabase;

// The role of the workstations' shared login unless another is named.
inline constexpr const char* ShopWorkstationRole = "ORVCASH_WORKSTATION";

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
    // The role the login works through.
    QString Role = QString::fromLatin1(ShopWorkstationRole);
    // "Запретить отрицательные остатки" on (off leaves the till and the
    // outgoing invoices free to take a batch below nothing).
    bool ForbidNegativeStock = true;
    // The name of the shop's storage (the till sells from it).
    QString StorageName = QStringLiteral("Магазин — торговый зал");
    // Workstation settings files to write the connection into.
    QStringList Workstations;
};

struct TShopDatabase {
    QString Server;  // "" for a local file
    QString File;
    QString Owner;  // the server's administrator who made it (server only)
    QString Login;
    QString LoginPassword;
    QString Role;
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
// login and its role, the backup operator's password, the server and
// database of the log-on dialog, the current storage and a reconnect every
// minute.
void WriteShopWorkstation(const TShopDatabase& Shop, const QString& FileName);

// Grants Role (made when missing) what the program's daily work needs on
// every object of the database as it stands: reading and writing the
// tables and views (the temporary ones too), running the procedures,
// functions and packages, using the sequences and exceptions, and ending
// the attachments of its own login (MON$ATTACHMENTS); then grants the role
// to Login when one is named. No right to change the schema, to drop or to
// grant comes with it. Run by the database's owner (or the server's
// administrator), in a transaction of its own.
void GrantWorkstationRole(TFbDatabase* Db, const QString& Role, const QString& Login = QString());

// Brings a shop's database up to the program's version as its owner (or the
// server's administrator) does it: refuses while other workstations are
// connected, applies every newer schema script (each version in a
// transaction of its own, logged like the workstation's upgrade), refreshes
// the index statistics and grants the workstations' role anew (the
// upgrade's new objects too), to Setup.Login when named. Each file of
// Setup.Workstations gets the role. Uses Database, AdminUser,
// AdminPassword, Login, Role and Workstations of Setup; raises Exception
// with a Russian message when it cannot.
struct TShopUpgrade {
    int64_t From = 0;  // the version found
    int To = 0;        // the version it has now
    int Indices = 0;   // the indices whose statistics were refreshed
};
TShopUpgrade UpgradeShopDatabase(const TShopDatabaseSetup& Setup, const std::function<void(const QString&)>& Progress = {});

// A random password of Length letters and digits.
QString RandomShopPassword(int Length = 20);
