#pragma once
// Schema scripts: numbered SQL scripts "V<version>_<name>.sql" that make a
// fresh database when applied in ascending version order. The scripts of
// db/schema/ are built into the program (resources under ":/db/schema/").
#include <QList>
#include <QString>
#include <functional>

class TFbDatabase;

struct TSqlScriptStatement {
    QString Text;  // without the terminator
    int Line = 0;  // 1-based line of its first character in the script
};

// Splits a script as isql does: statements end with the current terminator
// (";" until SET TERM changes it); strings, quoted identifiers and comments
// never end a statement. SET TERM itself is consumed; empty statements are
// dropped. Other SET commands of isql (SET SQL DIALECT, SET NAMES,
// SET AUTODDL...) are returned like statements; ApplySqlScript skips them.
QList<TSqlScriptStatement> SplitSqlScript(const QString& script);

struct TSchemaScript {
    int Version = 0;
    QString Name;  // file name
    QString Text;
};

// The scripts built into the program, by ascending version.
QList<TSchemaScript> BuiltInSchemaScripts();
// The scripts of a folder, by ascending version (files that do not match
// "V<digits>_*.sql" are ignored).
QList<TSchemaScript> SchemaScriptsFromDir(const QString& dir);

// Runs the statements of a script one by one on the database, each DDL
// statement committed before the next (as isql's AUTODDL); COMMIT and
// ROLLBACK statements end the running transaction. A failing statement
// raises EDatabaseError with the script name and line in front of the
// server's message; the work of the failing statement is rolled back.
void ApplySqlScript(TFbDatabase* db, const QString& script, const QString& scriptName = QString());

// Creates the database named by db->DatabaseName (UTF8, page size 16384 by
// the database's settings) and applies the scripts with versions up to
// maxVersion (all when maxVersion < 0). db stays connected.
void CreateDatabaseFromScripts(TFbDatabase* db, const QList<TSchemaScript>& scripts, int maxVersion = -1);
