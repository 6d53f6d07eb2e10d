#pragma once
// Desktop tables (Paradox .DB and dBase .DBF files) for the rest of the
// program and for scripts: aliases (named folders kept in the settings),
// sessions with private folders, unique temporary table names, copies of
// datasets into new tables, write locks between programs (lock files),
// restructuring (level, language driver), index checks, refresh and flush of
// the open tables, and SQL text that rounds by the program's modes.
//
// A "database name" is an alias, a folder, or empty (the table name is then
// a path). SQL over desktop tables is not available: the query functions
// raise EDesktopSQLNotSupported.
#include "core/ClientDataSet.h"
#include "core/MathUtils.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TCustomIniFile;
class TMyWait;

ORV_DECLARE_EXCEPTION(EDesktopSQLNotSupported, EDatabaseError,
                      "Запросы SQL к таблицам Paradox и dBase не поддерживаются")

// ---- aliases
// The settings that keep the aliases (section "DesktopAliases", alias=folder);
// nullptr: aliases live in memory only.
void SetDesktopAliasStore(TCustomIniFile* Ini);
QStringList GetAliasNames();  // sorted
bool AliasExists(const QString& AliasName);
void SetAlias(const QString& AliasName, const QString& Path);
void DeleteAlias(const QString& AliasName);

// ---- sessions
class TDesktopSession : public TObject {
public:
    TDesktopSession();
    ~TDesktopSession() override;  // removes its private folder (only under "DBLOCK")
    QString ClassName() const override { return QStringLiteral("TDesktopSession"); }
    QString SessionName;
    QString PrivateDir;
    QString NetFileDir;
    bool Active() const { return m_active; }
    void Open();   // creates the private folder
    void Close() { m_active = false; }
    bool HasHelper = false;

private:
    bool m_active = false;
};
TDesktopSession* DefaultSession();
TDesktopSession* FindSession(const QString& SessionName);  // empty: the default one
void CheckUniqueSessionName(TDesktopSession* Session = nullptr, const QString& pPrivateDir = QString());
// The folder of an alias ("PATH"); raises for an unknown alias.
QString GetAliasPath(const QString& AliasName, TDesktopSession* pSession = nullptr);
// The folder a database name stands for: an alias's folder, else the name itself.
QString DatabaseFolder(const QString& DatabaseName);

// ---- table objects
// A table object for a file name (".DB" or no extension: Paradox, ".DBF":
// dBase) in a database; nullptr for other extensions. Not opened.
std::unique_ptr<TClientDataSet> CreateDesktopTable(const QString& TableName, const QString& DatabaseName = QString());
// The full file name of a desktop table object (Paradox or dBase); empty for other datasets.
QString DesktopTableFileName(const TDataSet* Table);
// Tables objects opened by this process (Paradox and those CreateDesktopTable made).
void RegisterDesktopTable(TClientDataSet* Table);
void UnregisterDesktopTable(TClientDataSet* Table);

// ---- names and existence
QString GetUniqueTableName(const QString& DatabaseName = QString(), const QString& Prefix = QString(),
                           const QString& Ext = QString(), TDesktopSession* Session = nullptr);
bool TableFileExists(const TDataSet* Table);
bool TableExistsByName(const QString& TableName, const QString& DatabaseName = QString(),
                       const QString& SessionName = QString());
void DeleteTableIfExists(TDataSet* Table);
void BDEDeletetable(const QString& ptable, const QString& pDatabaseName = QString(), const QString& pSessionName = QString());

// ---- SQL (not available over desktop tables)
void BDEExecSQL(const QString& SQL, const std::vector<Variant>& ParamValues, const QString& DatabaseName = QString(),
                const QString& SessionName = QString());
void BDEExecSQLNoParams(const QString& SQL, const QString& DatabaseName = QString());
Variant BDEQueryValue(const QString& SQL, const std::vector<Variant>& ParamValues, const QString& DatabaseName = QString(),
                      const QString& SessionName = QString());
Variant BDEQueryValues(const QString& SQL, const std::vector<Variant>& ParamValues, const QString& DatabaseName = QString(),
                       const QString& SessionName = QString());
Variant BDEQueryValuesRows(const QString& SQL, const std::vector<Variant>& ParamValues,
                           const QString& DatabaseName = QString(), const QString& SessionName = QString());
Variant BDEQueryValues2D(const QString& SQL, const std::vector<Variant>& ParamValues, const QString& DatabaseName = QString(),
                         const QString& SessionName = QString());
void BDEReadQuery(TClientDataSet* Destination, const QString& SQL, const std::vector<Variant>& ParamValues,
                  const QString& DatabaseName = QString(), const QString& SessionName = QString());
QString BDEBatchMoveToTMPSQL(const QString& pDATABASEName, const QString& pSQL, const QString& p_tableName = QString(),
                             const QString& pSessionName = QString(), bool WaitPrompt = false);

// ---- copies into tables
// Copies DataSet into a new table ResultName (the extension decides the
// format: none, "." or ".DB" Paradox level 7, ".DBF" dBase, ".TXT" text);
// returns the table's file name.
QString TableCopyD(const QString& ResultName, TDataSet* DataSet, bool p0asNULL = false, const QString& IDFieldName = QString(),
                   bool UseProgress = true, bool BCDAsFloat = false, const QString& DatabaseName = QString());
QString TableCopy(const QString& ResultName, const QString& Source, bool p0asNULL = false,
                  const QString& IDFieldName = QString(), bool UseProgress = true, bool BCDAsFloat = false);
void SaveClientDataSetToTable(TClientDataSet* Table, TClientDataSet* ClientDataSet);
QString BDEBatchMoveToTMP(TDataSet* DATAset, const QString& p_tableName = QString(), bool WaitPrompt = false);

// ---- locks between programs
// The question asked after a lock time-out (1 = the first button); the
// visual library installs GetConfirm. Without one the answer is "no".
void SetDesktopConfirmHandler(std::function<int(const QString& Text)> Handler);
bool BDELockTable(TClientDataSet* Table, int TimeOut = 20, bool ConfirmExit = true);
void BDEUnlockTable(TClientDataSet* Table);
int TableWriteLockCount(const TDataSet* Table);  // write locks this program holds on the table

// ---- structure and indexes
void ChangeLevel(TClientDataSet* Table, int newlevel);
void ChangeLevel1(const QString& ptable, int NewLevel, const QString& pDatabaseName = QString(),
                  const QString& pSessionName = QString());
void SetTableLangDriver(TClientDataSet* table, const QString& DriverName);
struct LDDesc {
    QString szName;
    QString szDesc;
    int iCodePage = 0;
};
void GetLangDrivers(std::vector<LDDesc>& LangDriversARRAY);
void BDECheckPrimaryIndex(TClientDataSet* Table, const QString& Fields, TMyWait* WF = nullptr);
void BDECheckPrimaryIndex1(const QString& TableName, const QString& DatabaseName, const QString& Fields, TMyWait* WF = nullptr);
void BDECheckIndex(TClientDataSet* Table, const QString& Fields, TMyWait* wf = nullptr, bool CheckInsensitive = false,
                   bool CheckUnique = false, bool CheckDescending = false, const QString& FIndexName = QString());
// Rewrites a dBase table without its deleted records (a Paradox table keeps
// none: nothing to do).
void BDEPackTable(TClientDataSet* Table);
// No index files are kept beside the tables (indexes are built in memory
// when a table opens): there is nothing to rebuild.
void BDEReindexTable(TClientDataSet* Table);
// The indexes of a table file: the primary one of a Paradox table (empty
// name), then the secondary ones kept beside the table.
std::vector<TIndexDef> GetTableIndexDefs(const QString& FileName);

// ---- sessions, caches and versions
void BDERefresh();
void BDEFlush(TDataSet* DataSet = nullptr);
int GetBDEVersion();  // the built-in layer reports 500
bool IsStandardAlias(const QString& AliasName);
QString RoundSQLto(const QString& Value, int n = 0, int RoundTo = rpDefault);

// Installation check of the desktop-table layer: the layer is built in, so
// the check answers true and installs nothing.
bool CheckBDEInstalled(bool AskToUpdate, bool CheckRas, const QString& Folder = QString());
