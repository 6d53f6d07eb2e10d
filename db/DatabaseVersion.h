#pragma once
// The database version check and upgrade.
//
// The program carries its schema scripts (db/schema/V<version>_*.sql) packed
// at build time into the resource ":/db/database_versions.zip", a zip holding
// "database_versions.cds" with the fields Version and Script. After log-on
// the stored version (DB_VARS.DB_VERSION) is compared with the highest
// version built in; an older database is brought up to date, version by
// version, once nobody else is connected. A database without DB_VARS (a new,
// empty one) receives the whole schema.
//
// Each version runs in one transaction that also records the version, so a
// failure leaves the database at the previous version and a later run
// retries it. A script that must make its definitions visible to later
// statements splits itself with "COMMIT;" (or "RECONNECT;"): each part is
// committed together with a progress mark, and a retry resumes after the
// last committed part. Every run of a version is logged in
// "logs/update_logs/update_database.<version>.log" beside the program.
#include "db/SchemaScripts.h"
#include "db/znDBUnify.h"

#include <QList>
#include <QString>
#include <functional>

class TFbDatabase;
class TFbTransaction;
class TObject;

// What the upgrade needs of the central data module: IDMFibInterface (db/znDBUnify.h).

// The program's script runner: runs Script statement by statement in
// Transaction (started when needed); "COMMIT;" commits it and "RECONNECT;"
// reconnects the database. The first failing statement stops the run and is
// recorded; nothing is rolled back, so the caller decides.
class TznFibScripter {
public:
    TFbDatabase* Database = nullptr;
    TFbTransaction* Transaction = nullptr;
    QString Script;
    QString ErrorStr;      // the server's message; empty when none failed
    int ErrorLineIndex = 0;
    QString ErrorSQLTExt;  // the failed statement
    // The digits of the first line when it contains "Версия скрипта", else empty.
    QString ScriptVersion() const;
    void SetScriptVersion(const QString&) {}
    void ExecuteScript();
};

// The scripts built into the program, by ascending version.
QList<TSchemaScript> DatabaseVersionScripts();
// The version this build requires: the highest built-in version.
int GET_DATABASE_VERSIONS_MAX();
// DB_VARS.DB_VERSION; -1 when the database has no DB_VARS (a new database).
int64_t GetStoredDatabaseVersion(TFbDatabase* DB);

// Applies one version's script in one transaction; raises on failure naming
// the version, the statement and the log file.
void ExecuteUpdate(int Version, const QString& Script, IDMFibInterface* Sender);
// The update log name for a version (the first free one).
QString UpdateLogFileName(int Version);

// Whether the attachment may change the database's schema: its user owns the
// database or is the server's administrator (SYSDBA, or holds RDB$ADMIN).
// The workstations' shared login of a shop made by orv_shop owns nothing.
bool MayChangeSchema(TFbDatabase* DB);
// What a workstation that may not change the schema says of a database
// older than the program (Stored, Required): who brings it up to date and
// the command that does it for the database Connect ("host:path").
QString SchemaUpgradeByOwnerText(int64_t Stored, int Required, const QString& User, const QString& Connect);

// True when nobody else is connected, or the user waited until all left.
bool WaitForOtherConnections(IDMFibInterface* Sender);

// The questions and windows of the check (installed by the visual library;
// without them the question is answered "no" and others are not waited for).
struct TDatabaseVersionUI {
    std::function<int(const QString& Text)> Confirm;                 // 1 = "Да"
    std::function<bool(IDMFibInterface* Sender)> WaitForOthers;      // the confirmation window
};
void SetDatabaseVersionUI(TDatabaseVersionUI UI);

// The check after log-on (a deferred call with the data module as Sender).
// Scripts: the built-in ones unless given. An attachment that may not change
// the schema is told who does it and how (SchemaUpgradeByOwnerText), and
// the program goes on with the old database.
void CheckDatabaseVersion(IDMFibInterface* Sender, const QList<TSchemaScript>* Scripts = nullptr);

class ClassHelper {
public:
    // Sender must implement IDMFibInterface; anything else is ignored.
    static void CheckDatabaseVersion(TObject* Sender);
};
