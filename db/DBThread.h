#pragma once
// TDBThread: one query (or one statement) on a worker thread with a Firebird
// attachment of its own, so that a list window stays responsive while the
// rows load. It reports its stage, percentage and row count to a wait handle
// (core/Wait.h), stops when the user asks, copies the rows into a result
// dataset (or a table file), and reports the outcome as a desktop alert from
// its end handler, which runs on the main thread.
//
//   auto* th = new TDBThread(true, enUIB);
//   th->SetWaitForm(new TMyWaitOpening("Идет поиск", form, form, true));
//   th->FreeWaitForm = true;
//   th->OnTerminate = [](TDBThread* t) { if (t->ExceptionMessage().isEmpty() && !t->CheckProgressStopping()) ... };
//   th->SetReturnData(&cds);
//   th->AddSQL("select ... where id = :ID"); th->SetParam("id", 5);
//   th->Start();
//
// A cut attachment (the hard-disconnect timer deletes it after the user
// asked twice to stop) is recognised by its Firebird error code and
// reported as a stop by the user.
#include "core/DataSet.h"
#include "core/Variant.h"
#include "core/Wait.h"
#include "db/EngineType.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Exception;
class TClientDataSet;
struct TCDSData;
class TDbf;
class TAttachmentLease;
struct TDBWorkerRun;
class TFbDatabase;
class TFbQuery;
class TFbTransaction;

enum TReturnFileTypes { rftNone, rftDBF, rftCDS, rftFDM };

struct TAddFieldRec {
    QString FName;
    TFieldType FType = ftUnknown;
    int FSize = 0;
    TFieldKind FKind = fkData;
};

// What a background query needs of the central data module: the login of the
// logged-in user for a new attachment and its context variables once
// connected. The data module registers itself at start-up.
class IDBThreadDM {
public:
    virtual ~IDBThreadDM() = default;
    virtual void SetLoginParams(TFbDatabase* DB) = 0;
    virtual void SetContextParams(TFbDatabase* DB) {}
    // Who the context names (the logged-on user): a pooled attachment goes
    // only to runs of the same one. The context is set again on every run.
    virtual QString ContextKey() { return QString(); }
};
void SetDBThreadDM(IDBThreadDM* DM);
IDBThreadDM* DBThreadDM();
// The attachments the program's own background work holds (not "other users").
void RegisterOwnAttachment(int64_t AttachmentID);
void UnregisterOwnAttachment(int64_t AttachmentID);
bool IsOwnAttachment(int64_t AttachmentID);
// Pools that keep attachments open between uses register how to close them;
// code that needs a database to itself (dropping it) closes them first.
void RegisterIdleAttachmentCloser(void (*Closer)());
void CloseIdleAttachments();
// Shows the run log at the end (set by the visual library; an alert otherwise).
void SetDBThreadLogViewer(std::function<void(const QStringList& Log, const QString& Caption)> Viewer);

class TDBThread : public QThread {
    Q_OBJECT
public:
    using TOnGetRecordProc = std::function<void(TDBThread* Sender, TDataSet* DataSet, bool& CanAdd)>;
    using TOnPostRecordProc = std::function<void(TDBThread* Sender, TDataSet* DataSet)>;
    using TOnSetProgressTextAdvancedFunc = std::function<QString(TDBThread* Sender, TFbQuery* DataSet)>;

    // Raises "Не найден главный модуль TDM в приложении" without a data module.
    TDBThread(bool CreateSuspended, TDBEngineType pEngineType);
    ~TDBThread() override;

    // ---- options (set before Start)
    TMyWait* WaitForm() const { return WF; }
    void SetWaitForm(TMyWait* Value);
    TDBEngineType EngineType() const { return m_engine; }
    void SetEngineType(TDBEngineType Value);
    bool IsUpdate() const { return m_isUpdate; }
    void SetIsUpdate(bool Value) { m_isUpdate = Value; }
    TDataSet* ReturnData() const { return m_returnData; }
    void SetReturnData(TDataSet* Value);
    TReturnFileTypes ReturnToFile() const { return m_returnToFile; }
    void SetReturnToFile(TReturnFileTypes Value);
    // The file of the result: made once on the first read, the same name after.
    QString ReturnFileName();

    QString SQLText;
    void AddSQL(const QString& Value);
    void AddMainWhereClause(const QString& Value);
    void SetParam(const QString& FName, const Variant& FValue);
    Variant GetParam(const QString& FName) const;
    // Every named value (names in upper case).
    const QMap<QString, Variant>& Params() const { return FParams; }
    bool ParamExists(const QString& FName) const;
    void AddParamValue(const QString& FName, const Variant& FValueAdd);
    void AddPrefixSQL(const QString& Value) { FPrefixSQLS.append(Value); }
    void ClearPrefixSQLS() { FPrefixSQLS.clear(); }
    void AddField(const QString& FieldName, TFieldType FieldType, int FieldSize, TFieldKind FieldKind);
    // Identifier lists written to TEMP_IDS (tag = the list's name) before the
    // query runs; lists of 100 identifiers or fewer are not written.
    QMap<QString, QList<qint64>> IDArr;
    void SaveSQLToFile(const QString& Filename) const;

    bool UseRecordCount = false;
    QString RecordCountSQL;
    bool RecordCountSQLAddMainWhereClause = false;
    int64_t AllRecordCount = 0;
    bool IsQuery = true;
    bool UseQueryAsLog = false;
    bool FreeWaitForm = false;
    bool ShowLogOnTerminate = false;
    bool ShowReturnStringOnTerminate = false;
    int ShowReturnStringWaitSec = -1;
    QString ReturnCaptionOnTerminate;
    int UpdateStep = 0;
    TWaitCommunicationType WaitCommunicationType = wctPassive;
    unsigned AutoInterval = 1000;
    bool DisconnectAfterExecute = false;
    // The run takes a warm attachment of the logged-on user from the
    // program's pool (db/AttachmentPool.h) and gives it back at its end;
    // false: an attachment of its own, closed at the end.
    bool PooledAttachment = true;
    bool LimitedBuffer = false;
    bool DoFirstRecord = false;
    bool ExceptionProcessed = false;
    bool FreeOnTerminate = true;
    TOnGetRecordProc OnGetRecord;
    TOnPostRecordProc OnPostRecord;

    // ---- a list shown while it loads
    // The result (a client dataset a window shows) takes the rows read so
    // far in parts on the main thread while the run goes on reading: the
    // first part once a screenful of rows has come (or a moment after the
    // first row), then a part every few hundred milliseconds. The result's
    // fields are made on the main thread with the first part (or at the end
    // when no row came), so the window leaves the result alone until then;
    // the run never touches it. The rows are stored on a thread beside the
    // one fetching them: the hooks on the fetched row (DoGetRecord,
    // OnGetRecord, which gets no dataset then) run on the fetching thread,
    // those on the stored row (DoPostRecord, OnPostRecord, DoRowsRead) on
    // the storing one, with a dataset of the run's own with the same data
    // fields, holding the rows of the part being read; the two kinds share
    // nothing of a row. A stop keeps the rows read.
    bool LoadInParts = false;
    // Main thread, after a part went into the result (First: the first part;
    // the window shows the result from then on).
    std::function<void(TDBThread* Sender, bool First)> OnRowsLoaded;
    // The order of the result's rows as an order clause gives it in result
    // columns ("A;B DESC;C NULLS LAST"): made after the last row was read,
    // before the end handler, so the statement needs no order clause, whose
    // sort the engine would finish before sending the first row.
    QString ResultOrder;
    TOnSetProgressTextAdvancedFunc OnSetProgressTextAdvancedFunc;
    // The caller's end callback (main thread).
    std::function<void(TDBThread*)> OnTerminate;

    // ---- results
    double ReturnDblValue = 0;
    QString ReturnStringValue;
    int ReturnIntValue = 0;
    QStringList Log;
    int64_t StartTickCount = 0;
    bool ConnectionLost() const { return FConnectionLost; }

    // ---- run
    // A plain list run (this class itself, not a derived one) goes to one of
    // a few parked workers kept between runs, which saves a new thread's
    // start; a derived run starts a thread of its own. Either way the run is
    // seen the same: isRunning/isFinished/wait below, the end handler on the
    // main thread; EndDBThreads (below) waits for either thread's end.
    void Start();
    void start() { Start(); }
    bool isRunning() const;
    bool isFinished() const;
    bool wait(QDeadlineTimer Deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    bool wait(unsigned long Ms) { return wait(Ms == ULONG_MAX ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(qint64(Ms))); }
    // Runs started whose end handler has not run yet (the process's lists
    // still loading).
    static int RunsInProgress();
    // Asks the run to end at its next stop check.
    void Terminate() { m_terminated = true; }
    bool Terminated() const { return m_terminated; }
    // True when the run is, or has now been, told to stop.
    bool CheckProgressStopping();
    const Exception* FatalException() const { return m_fatal.get(); }
    // The error of the run as a user reads it (DatabaseErrorText), empty when none.
    QString ExceptionMessage() const;
    // Whether the run ended because the server cut the attachment (OnlyByUser:
    // deleted by an administrator, which is what the hard-disconnect does).
    bool IsShutDownError(bool OnlyByUser) const;
    static bool IsShutDownException(const Exception* E, bool OnlyByUser);

    // The run's attachment (while it runs; before and after, the object that
    // holds its connection parameters).
    TFbDatabase* Database() const { return FDB; }
    TFbTransaction* Transaction() const { return FTR; }
    TFbQuery* Dataset() const { return FDS; }
    TFbQuery* Query() const { return FQuery; }
    TFbQuery* Query1() const { return FQuery1; }
    int64_t GetAttachmentID() const { return m_attachmentID; }

    // Notifications to the wait (any mode; see WaitCommunicationType).
    void SetWaitProgressMax(int Max);
    void SetWaitProgress(int Percent);
    void SetWaitStatus(const QString& Text);
    void SendAttachmentID();
    void ShowReturnString(const QString& pCaption, int WaitSec);
    void ShowLog(const QString& pCaption);

protected:
    void run() override;
    virtual void Execute();
    virtual void AfterTerminate() {}
    virtual void DoGetRecord(TFbQuery* Sender, bool& CanAdd);
    virtual void DoPostRecord(TDataSet* Sender);
    // The rows read, on the run's thread: each part's rows before they go to
    // the result when the list loads in parts, else the whole result once,
    // after the last row.
    virtual void DoRowsRead(TDataSet* Rows) {}
    // Main thread, before the end handler: what the run gathered goes where
    // the window reads it. Not called once the window went (StopDBThread
    // took the end handler away).
    virtual void HandOverResults() {}
    void ConnectDB();
    void StartTransaction();
    void Commit();

private:
    // On a parked worker (Parked) or a thread of the run's own.
    void StartThread(bool Parked);
    void ThreadTerminated();
    void WaitFormFreed(TMyWait* W);
    int Notify(int Msg, int64_t W, int64_t L, const QString* Text, bool HasAnswer);
    bool WaitGone() const;
    void AssignParams(TFbQuery* Q);
    struct TResultField {
        QString Name;
        TFieldType Type = ftUnknown;
        int Size = 0;
        TFieldKind Kind = fkData;
    };
    std::vector<TResultField> ResultFields() const;
    static void MakeResultStructure(TDataSet* Target, const std::vector<TResultField>& Fields, bool Calculated);
    void BuildResultStructure();
    bool ReadInParts(int cols);
    void PostPart(std::shared_ptr<const TCDSData> Rows, const std::vector<TResultField>* Fields);
    // Waits until at most MaxInFlight parts are on their way to the result;
    // false on a stop (CheckStop: asked here too, else only Terminate() seen).
    bool WaitForParts(int MaxInFlight, bool CheckStop = true);
    void OrderResult();
    // Orders the rows a stopped list in parts keeps (on the main thread, after its parts).
    void OrderKeptRows();
    void FinishConnection(bool Failed);
    void FreeInternalTables();

    TMyWait* WF = nullptr;
    std::shared_ptr<TWaitHandle> m_wait;
    bool FAssignedProgress = false;
    TDBEngineType m_engine = enUIB;
    TFbDatabase* FDB = nullptr;
    TFbDatabase* m_ownDB = nullptr;  // the parameters; owns the transaction and the statements
    std::unique_ptr<TAttachmentLease> m_lease;
    std::shared_ptr<TDBWorkerRun> m_workerRun;  // the run on a parked worker
    TFbTransaction* FTR = nullptr;
    TFbQuery* FDS = nullptr;
    TFbQuery* m_ownFDS = nullptr;  // FDS outside a pooled run (in one: the attachment's kept statement)
    TFbQuery* FQuery = nullptr;
    TFbQuery* FQuery1 = nullptr;
    IDBThreadDM* FOwnerDM = nullptr;
    QMap<QString, Variant> FParams;
    QStringList FPrefixSQLS;
    std::vector<TAddFieldRec> FAddFields;
    TDataSet* m_returnData = nullptr;
    TReturnFileTypes m_returnToFile = rftNone;
    TDbf* FInternalDBF = nullptr;
    TClientDataSet* FInternalCDS = nullptr;
    TClientDataSet* FInternalFDM = nullptr;
    QString m_returnFileName;
    bool m_isUpdate = false;
    std::atomic<bool> m_terminated{false};
    bool m_counted = false;  // counted among the runs in progress
    void countRun(bool Running);
    std::atomic<bool> FConnectionLost{false};
    std::unique_ptr<Exception> m_fatal;
    std::atomic<int64_t> m_attachmentID{0};
    std::atomic<int64_t> m_waitThreadID{0};
    uint64_t LastStoppingTC = 0;
    // A list loading in parts: the run's dataset of the part being read, the
    // parts sent and not yet in the result, the result's rows for its order.
    std::unique_ptr<TClientDataSet> m_part;
    TDataSet* m_rowTarget = nullptr;  // where the per-row hooks look
    bool m_rowsBeside = false;        // rows stored on a thread beside the reading one
    std::mutex m_partsLock;
    std::condition_variable m_partsDone;
    int m_partsInFlight = 0;
    bool m_partsFirstSent = false;
    std::shared_ptr<const TCDSData> m_resultRows;
    std::unique_ptr<Exception> m_partFatal;  // main thread: a part the result refused
};

// The text of the main where clause of a select (the outermost one), and the
// span it takes in Sql (-1 when there is none).
QString MainWhereClause(const QString& Sql, int* Start = nullptr, int* End = nullptr);

// A background query thread (its own attachment, closed after the query)
// that reads SQL with the parameters into Result under a stoppable wait
// window showing WaitText and calls Done in the main thread; with the
// "DEBUG" flag the text is saved under DebugSection (when given). Not
// started yet: the caller may add its ID array or parameters first.
TDBThread* NewListQueryThread(const QString& SQL, const std::vector<std::pair<QString, Variant>>& Params, TDataSet* Result,
                              const QString& WaitText, QObject* Owner, std::function<void(TDBThread*)> Done,
                              const QString& DebugSection = QString());
TDBThread* NewListQueryThread(const QString& SQL, const QMap<QString, Variant>& Params, TDataSet* Result,
                              const QString& WaitText, QObject* Owner, std::function<void(TDBThread*)> Done,
                              const QString& DebugSection = QString());

// The program's end, before it closes its connections: every run still
// going is told to stop (Terminate), and every run's thread has ended, its
// clean-up in the database client included, when this returns: the parked
// workers (a later run starts them again) and the threads of the runs of
// their own, also those of runs whose end handler already ran. Main thread.
void EndDBThreads();

// A window that goes while its thread still loads into the window's own
// datasets stops the thread and waits for it: the thread's end no longer
// reaches the window, and nothing writes into a dataset that is gone.
void StopDBThread(TDBThread* Th);
