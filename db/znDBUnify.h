#pragma once
// Engine-neutral statement wrapper over the components of the Firebird
// layer, named locks on the table LOCKERS, the engine choice, and the finders
// of the central data module through its interfaces.
#include "db/EngineType.h"
#include "db/znDBMeta.h"
#include "db/znFib.h"

#include <QString>
#include <functional>

// The client layer the central data module uses for its helpers. Both served
// values run on our one Firebird layer; another value makes them fail.

class TDBUnify {
public:
    TDBUnify() = delete;

    static void SetSQL(TDbComponent* Component, const QString& SQLText);
    static void AddSQL(TDbComponent* Component, const QString& SQLText);
    static QString GetSQL(TDbComponent* Component);
    static void SetParamValues(TDbComponent* Component, const QStringList& ParamNames,
                               const TVariantDynArray& ParamValues);
    static void SetParamValues(TDbComponent* Component, const TVariantDynArray& ParamValues);
    static void StartTransaction(TDbComponent* Component);
    static void Commit(TDbComponent* Component);
    static void Rollback(TDbComponent* Component);
    static void CloseDataSet(TDbComponent* Component);
    // Executes the component's statement; the first value of its result, or Null.
    static Variant ExecSQL(TDbComponent* Component);
    static Variant ExecSQL(TDbComponent* Component, const TVariantDynArray& ParamValues);
    static Variant ExecSQL(TDbComponent* Component, const QStringList& ParamNames, const TVariantDynArray& ParamValues);
    // The first-value helper on SQL text in a transaction (started and
    // committed only when it was not running).
    static Variant ExecSQL(const QString& SQLText, TDbComponent* Transaction);
    static Variant ExecSQL(const QString& SQLText, const TVariantDynArray& ParamValues, TDbComponent* Transaction);
    static Variant ExecSQL(const QString& SQLText, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                           TDbComponent* Transaction);
    static TFbTransaction* GetTransaction(TDbComponent* Component);

    // Takes the named lock for AOwner (a database, transaction or query):
    // True when this call took it; False when AOwner holds it already or
    // another attachment holds it (lock conflict). Any other database error
    // is raised.
    static bool LockParam(TDbComponent* AOwner, const QString& ParamName);
    // Releases the lock (deleting its row when DeleteParam); nothing when
    // AOwner does not hold it.
    static void UnLockparam(TDbComponent* AOwner, const QString& ParamName, bool DeleteParam);
};

// ---- the central data module's interfaces
// The services behind them are the data module's; it implements them and is
// owned by the application root (ApplicationRoot()).
class IDMInterface {
public:
    static constexpr const char* GUID = "{8A86FF9D-2EEA-441E-98E8-CC44B7ABD9F8}";
    virtual ~IDMInterface() = default;
    // First column of the first row (Null when none).
    virtual Variant QueryValue(const QString& SQL, const TVariantDynArray& Values) = 0;
    // In a transaction of its own; Result is the RETURNING value.
    virtual void ExecSQL(const QString& SQL, const TVariantDynArray& Values, Variant& Result) = 0;
    // A new, opened dataset holding all rows; the caller frees it.
    virtual TClientDataSet* ReadQuery(const QString& SQL, const TVariantDynArray& Values) = 0;
    virtual TableFieldARR GetFields(const QString& TableName) = 0;
    // Runs the statements in order in one transaction of its own: all of
    // them or none. The base runs them one after another through ExecSQL.
    struct TStatement {
        QString SQL;
        TVariantDynArray Values;
    };
    virtual void ExecSQLBatch(const std::vector<TStatement>& Statements);
    // Runs Work with an interface whose statements all go through one
    // transaction of its own, committed when Work returns and rolled back
    // when it raises. The base hands Work this interface (no transaction).
    virtual void InTransaction(const std::function<void(IDMInterface* Tr)>& Work);
};

// The data module's main connection as the database layer (the upgrade, the
// script runner, the windows of this layer) uses it. Only GetFibDB must be
// given; the rest work on that connection unless the data module does more.
class IDMFibInterface {
public:
    static constexpr const char* GUID = "{CEA90853-0D75-4C6C-B139-7D363465009B}";
    virtual ~IDMFibInterface() = default;
    virtual TFbDatabase* GetFibDB() = 0;
    // Not started; freeing an active one rolls it back.
    virtual TFbTransaction* CreateFibTransaction(TDbComponent* AOwner, bool Write, bool SnapShot);
    virtual Variant GET_FIB_DB_VARS(const QString& Name);
    virtual int GET_DATABASE_VERSIONS_MAX();
    // Closes the data module's second connection to DB.
    virtual void DropOtherConnections(TFbDatabase* DB) {}
    // Attachments of DB other than its own and the program's own ones.
    virtual int GetOtherConnectionsCount(TFbDatabase* DB);
    // Deletes every other attachment of DB on the server (and DB's own too
    // with FreeWithcurrentconnection).
    virtual void FreeConnections(TFbDatabase* DB, bool FreeWithcurrentconnection);
    virtual Variant UpdateSQL(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                              TFbTransaction* Transaction = nullptr);
    // Drops and reopens the data module's connections (after an upgrade step).
    virtual void Connect(bool Reconnect) {}
    // Posts the database event that asks the other workstations to quit.
    virtual void PostNeedShutdown(TFbDatabase* DB);
};

class IDMUIBInterface {
public:
    static constexpr const char* GUID = "{371756A5-661B-44D5-8533-D5616DB3F2BA}";
    virtual ~IDMUIBInterface() = default;
    virtual TFbDatabase* GetUIBDB() = 0;
};

// The application's root component: the data module is owned by it.
TDbComponent* ApplicationRoot();

bool SupportsDMInterface(TDbComponent* Component);
bool GetDMInterfaceFrom(TDbComponent* Component, IDMInterface*& Intf);
// The first component owned by the application root that implements it; nullptr when none.
IDMInterface* GetDMInterface();
bool SupportsDMFibInterface(TDbComponent* Component);
bool GetDMFibInterfaceFrom(TDbComponent* Component, IDMFibInterface*& Intf);
IDMFibInterface* GetDMFibInterface();
