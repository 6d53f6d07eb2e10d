#pragma once
// TDM, the central data module: one per run, reached through DM(). It owns
// the main connections (FibDB and UIBDB, two attachments of the one Firebird
// layer), the caches of prepared statements, the shared settings FIni, the
// database events, the timers, and the hooks through which the log-on, the
// HTTP server, the scanner and the balance services plug in.
//
// The helpers themselves live in small services of this folder (Statements,
// MetaCache, FileCatalog, Generators, Enums, ...). TDM keeps the original
// names as thin forwarders only where scripts, the HTTP server and the
// database upgrade reach them by name.
#include "datamodule/FileCatalog.h"
#include "datamodule/Statements.h"
#include "db/znDBMeta.h"

#include <QObject>
#include <functional>
#include <memory>

class QTimer;
class TField;
class TFbEvents;
class THardDisconnect;
class TMyDBIniFile;
class TMetaCache;
class TStatements;
class TDBGenerators;
class TEnums;
class TDBVarsAccess;

ORV_DECLARE_EXCEPTION(ELockParam, Exception, "Параметр заблокирован")

class TDM : public QObject,
            public TDbComponent,
            public IDMInterface,
            public IDMFibInterface,
            public IDMUIBInterface,
            public IDBFilesInterface {
    Q_OBJECT
public:
    // Owner: the application root in the program (GetDMInterface finds it
    // there); tests pass nullptr and own it themselves.
    explicit TDM(TDbComponent* Owner = nullptr, QObject* Parent = nullptr);
    ~TDM() override;
    QString ClassName() const override { return QStringLiteral("TDM"); }

    // ---- parts
    TFbDatabase* FibDB() const { return m_fibDB; }
    TFbDatabase* UIBDB() const { return m_uibDB; }
    TUIBPreparedQ* FPreparedQ() const { return m_preparedQ; }
    TUIBPreparedDS* FPreparedDS() const { return m_preparedDS; }
    // The shared settings of the run (made at the first connection).
    TMyDBIniFile* FIni() const { return m_ini.get(); }
    TMyDBIniFile* Ini() const { return m_ini.get(); }
    TStatements& Statements() { return *m_statements; }
    TMetaCache& Meta() { return *m_meta; }
    TDBFiles& Files() { return *m_files; }
    TDBGenerators& Generators() { return *m_generators; }
    TEnums& Enums() { return *m_enums; }
    TDBVarsAccess& Vars() { return *m_vars; }

    // ---- hooks, set by the program (tests set their own)
    // The log-on's connection parameters for one of the connections; without
    // it the components keep the parameters set on them.
    std::function<void(TFbDatabase*)> OnSetLoginParams;
    // The session context (user ID) on a new connection.
    std::function<void(TDbComponent*)> OnSetContextParams;
    // Whether the logged-in user is an administrator (false without a hook).
    std::function<bool()> OnIsAdmin;
    // Whether the logged-in user holds a right; without it the print switches
    // stay as they are.
    std::function<bool(const QString& Key)> OnGetAccess;
    // Extra after-connect set-up (the markup tables).
    std::function<void()> OnAfterConnect;
    // Starts or stops the HTTP server by the settings.
    std::function<void()> OnCheckHTTPServer;
    // One retry of the balance recalculation; true when finished.
    std::function<bool()> OnSetGoodsBalancesTimer;
    // The robot-packet timer fired.
    std::function<void()> OnAutoPackageTimer;
    // The folder-scanning settings are checked again.
    std::function<void()> OnCheckAutoScanDir;
    // A row was inserted into NOTIFY_LOGS (the notification manager reads it).
    std::function<void()> OnNotifyLogsInsert;
    // A yes/no question to the user; without it questions are answered no.
    std::function<bool(const QString& Text)> OnConfirm;

    // Takes the connection parameters, the session context and the
    // administrator check from the logged-in user (the program's set-up).
    void UseLoggedOnUser();

    // ---- life
    // With Reconnect the connections are closed and their login renewed
    // first; connects UIBDB, then FibDB, and runs the after-connect set-up.
    void Connect(bool Reconnect) override;
    void Disconnect();
    bool Connected() const;
    // Re-reads the default rounding mode ("defaultroundparam").
    void UpdateDefaultRoundMode();
    // The database events: "ini updated", "Need shutdown", NOTIFY_LOGS_INSERT.
    void DatabaseEvent(const QString& EventName);
    // Delivers the events that arrived (also done by the event loop).
    int DispatchEvents();
    // Waits up to TimeoutMs for events to arrive and delivers them.
    int WaitForEvents(int TimeoutMs);
    // Sets the reconnect and robot-packet timers from the local settings.
    void CheckTimerProperties();
    void CheckHTTPServer();
    // Keeps retrying the balance recalculation until it finishes.
    void StartSetGoodsBalancesTimer();
    QTimer* TimerReconnect() const { return m_timerReconnect; }
    // What the alert of a lost connection says: the server (or the file) and
    // whether the program connects again by itself ([db] ReconnectInterval).
    QString LostConnectionText() const;
    QTimer* TimerAutoPackage() const { return m_timerAutoPackage; }
    QTimer* TimerSetGoodsBalances() const { return m_timerBalances; }
    THardDisconnect* HardDisconnect() const { return m_hardDisconnect; }
    static void SaveExceptionData(QObject* Sender, const Exception& E);
    // The text handler that shows a memo field's whole text in a grid cell
    // (set it as the field's OnGetText).
    static void StdMemoFieldGetText(TField& Sender, QString& Text, bool DisplayText);

    // ---- IDMInterface / IDMFibInterface / IDMUIBInterface
    Variant QueryValue(const QString& SQL, const TVariantDynArray& Values) override;
    void ExecSQL(const QString& SQL, const TVariantDynArray& Values, Variant& Result) override;
    TClientDataSet* ReadQuery(const QString& SQL, const TVariantDynArray& Values) override;
    TableFieldARR GetFields(const QString& TableName) override;
    void ExecSQLBatch(const std::vector<TStatement>& Statements) override;
    void InTransaction(const std::function<void(IDMInterface* Tr)>& Work) override;
    TFbDatabase* GetFibDB() override { return m_fibDB; }
    TFbDatabase* GetUIBDB() override { return m_uibDB; }
    TFbTransaction* CreateFibTransaction(TDbComponent* AOwner, bool Write, bool SnapShot) override;
    Variant GET_FIB_DB_VARS(const QString& Name) override;
    int GET_DATABASE_VERSIONS_MAX() override;
    void DropOtherConnections(TFbDatabase* DB) override;
    int GetOtherConnectionsCount(TFbDatabase* DB) override;
    void FreeConnections(TFbDatabase* DB, bool FreeWithcurrentconnection) override;
    Variant UpdateSQL(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                      TFbTransaction* Transaction = nullptr) override;

    // ---- statements (forwarders)
    Variant QueryValue(const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr);
    TVariantDynArray QueryValues(const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr = nullptr);
    TVariantDynArray QueryValuesRows(const QString& SQL, const TVariantDynArray& Values,
                                     TFbTransaction* Tr = nullptr);
    Variant QueryValues2D(const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr = nullptr);
    void ReadQuery(TClientDataSet* Dest, const QString& SQL, const TVariantDynArray& Values,
                   TFbTransaction* Tr = nullptr);
    Variant ExecSQL(const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr = nullptr);
    TFbTransaction* CreateTransaction(TDbComponent* Owner, bool Write, bool SnapShot);
    TFbQuery* CreateDataSet(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                            TDbComponent* Owner);
    TFbQuery* CreateQuery(const QString& SQL, bool Write, TDbComponent* Owner, bool SnapShot);

    // ---- database variables, context variables, settings
    Variant GET_DB_VARS(const QString& Name);
    void Set_DB_VARS(const QString& Name, const Variant& Value);
    // Component: a database, transaction or query; nullptr = the main connection.
    Variant GetContextVariable(TDbComponent* Component, TContextSpace Space, const QString& Name);
    void SetContextVariable(TDbComponent* Component, TContextSpace Space, const QString& Name, const Variant& Value);
    QString GetAdvancedVar(const QString& Name, const QString& Default, bool UseAppIni = true, bool UseDBIni = true);
    int GetBadSeriesFindPercent();
    void SetBadSeriesFindPercent(int Value);
    int GetRegistryPricesAlgorithm();
    void SetRegistryPricesAlgorithm(int Value);

    // ---- metadata
    QString GetFieldsSQL(const QString& SourceName, const QStringList& IncludeFields, bool Quote,
                         const QString& DestinationAliasName, const QString& SourceAliasName,
                         const QStringList& ExcludeFields = {});
    bool IsProcedure(const QString& Name);
    // The ID when the table has that row, else 0 (the table checked against
    // the metadata).
    int64_t FindID(const QString& TableName, int64_t ID);

    // ---- named locks (held by UIBDB: each name at most once per process)
    bool LockParam(const QString& ParamName);
    void UnLockparam(const QString& ParamName, bool DeleteParam = false);

    // ---- generators, enumerations, notifications
    QString GetDBGenerator(const QString& Name, bool WithLock = false);
    void SetDBGenerator(const QString& Name, const QString& Value);
    bool CreateNotify(int64_t IDMessage, const QString& Msg, const QString& Sender, const QString& Subject,
                      int NotifyLogType);

    // ---- admin tools
    void ClearGens();
    void CheckIndexStatistics();
    void RecompileAllProcedures();
    void RecompileAllTriggers();

    // ---- IDBFilesInterface (the catalogue over UIBDB)
    int64_t DBFileID(const QString& DBFileName) override;
    bool DBFileExists(const QString& DBFileName) override;
    void DbFileCheckExists(const QString& DBFileName) override;
    TDateTime DBFileDT(const QString& DBFileName) override;
    TDateTime DBFileREGDT(const QString& DBFileName) override;
    int64_t DBFileSize(const QString& DBFileName) override;
    int64_t DBFileRealSize(const QString& DBFileName) override;
    void DBFileList(const QString& DBFileMask, QStringList& List) override;
    void DbFileList(const QString& DBFileMask, TClientDataSet* Dest) override;
    void DBFileToStream(const QString& DBFileName, QByteArray& Stream) override;
    void DBFileFromStream(const QString& DBFileName, const QByteArray& Stream, TDateTime FileAge = 0,
                          TPackType PackType = ptNone) override;
    void DBFileToFile(const QString& DBFileName, const QString& FileName) override;
    void DBFileFromFile(const QString& DBFileName, const QString& FileName, TPackType PackType = ptNone) override;
    void DBFileToStrings(const QString& DBFileName, TStrings& Strings) override;
    void DBFileFromStrings(const QString& DBFileName, TStrings& Strings, TPackType PackType = ptNone,
                           TDateTime FileAge = 0) override;
    void DBFileToIni(const QString& DBFileName, TCustomIniFile& Ini) override;
    void DBFileFromIni(const QString& DBFileName, TCustomIniFile& Ini, TPackType PackType = ptNone,
                       TDateTime FileAge = 0) override;
    void DBFileCopy(const QString& DBFileName, const QString& NewFileName, bool ReplaceExisting) override;
    void DBFileRename(const QString& DBFileName, const QString& NewFileName) override;
    void DBFileDelete(const QString& DBFileName) override;
    static QString DBFileCheckName(const QString& DBFileName);

private:
    void AfterConnect();
    // The connection answers: an outage told to the user is over (told again).
    void connectionWorks();
    void MakeCaches();
    void DropAttachmentObjects();
    void SetLogin(TFbDatabase* DB);
    void StartEvents();
    void StopEvents();
    void ReconnectTimer();
    void BalancesTimer();

    TFbDatabase* m_fibDB = nullptr;
    TFbDatabase* m_uibDB = nullptr;
    TUIBPreparedQ* m_preparedQ = nullptr;
    TUIBPreparedDS* m_preparedDS = nullptr;
    TFbEvents* m_events = nullptr;
    std::unique_ptr<TMyDBIniFile> m_ini;
    std::unique_ptr<TStatements> m_statements;
    std::unique_ptr<TMetaCache> m_meta;
    std::unique_ptr<TDBFiles> m_files;
    std::unique_ptr<TDBGenerators> m_generators;
    std::unique_ptr<TEnums> m_enums;
    std::unique_ptr<TDBVarsAccess> m_vars;
    QTimer* m_timerReconnect = nullptr;
    QTimer* m_timerAutoPackage = nullptr;
    QTimer* m_timerBalances = nullptr;
    THardDisconnect* m_hardDisconnect = nullptr;
};

// The data module of the run (set by the program's context; tests set theirs).
TDM* DM();
void SetDM(TDM* Module);
