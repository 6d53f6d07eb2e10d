/*
 * Keeps the program's two main connections and what depends on them: statement caches, settings,
 * metadata, database events and timers. Connect opens both connections, sets their session context
 * and passes to AfterConnect, which refreshes the cached state and starts the events and the
 * disconnect watch. The reconnect timer pings the connections and goes through Connect again when
 * one fails or is closed. What belongs to an attachment must be dropped before that attachment
 * closes. Much of the rest forwards to helper objects, mostly over m_uibDB, while the On...
 * callbacks let other modules supply login, rights and periodic work.
 */
#include "datamodule/DataModule.h"
#include "datamodule/HttpServerHook.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/UserErrors.h"
#include "core/LogFile.h"
#include "core/MathUtils.h"
#include "datamodule/AdminTools.h"
#include "datamodule/DMThreadHook.h"
#include "datamodule/DbVarsAccess.h"
#include "datamodule/ReportSwitches.h"
#include "datamodule/Enums.h"
#include "datamodule/Generators.h"
#include "datamodule/MetaCache.h"
#include "datamodule/Notify.h"
#include "datamodule/SessionVars.h"
#include "db/HardDisconnect.h"
#include "db/SqlTextUtils.h"
#include "settings/AppIniFile.h"
#include "settings/DbVars.h"
#include "settings/MyDBIniFile.h"
#include "settings/UserProgram.h"

#include <QPointer>
#include <algorithm>
#include <QTimer>

namespace {
// A QPointer, so DM() gives null rather than a dangling pointer once the module is destroyed.
QPointer<TDM> g_dm;

const QString kIniUpdated = QStringLiteral("ini updated");
const QString kNeedShutdown = QStringLiteral("Need shutdown");
const QString kNotifyInsert = QStringLiteral("NOTIFY_LOGS_INSERT");

// Minutes of a setting as a timer interval (a negative product gives 0).
int MinutesToMs(int Minutes) {
    // Multiplied in 64 bits because an int would overflow: 40000 minutes are 2400000000 ms, above
    // INT32_MAX, and are cut to that limit.
    const int64_t ms = int64_t(Minutes) * 60000;
    if (ms <= 0) return 0;
    return ms > INT32_MAX ? INT32_MAX : int(ms);
}
}  // namespace

TDM* DM() { return g_dm.data(); }
void SetDM(TDM* Module) { g_dm = Module; }

// Nothing is connected here. The helpers receive the connection objects themselves, which live as
// long as the module, so a reconnect need not rebuild them; only the statement caches are made
// anew.
TDM::TDM(TDbComponent* Owner, QObject* Parent) : QObject(Parent), TDbComponent(Owner) {
    SetName(QStringLiteral("DM"));
    m_fibDB = new TFbDatabase(this);
    m_fibDB->SetName(QStringLiteral("FibDB"));
    m_uibDB = new TFbDatabase(this);
    m_uibDB->SetName(QStringLiteral("UIBDB"));
    MakeCaches();
    m_meta = std::make_unique<TMetaCache>(m_uibDB);
    m_files = std::make_unique<TDBFiles>(m_uibDB);
    m_generators = std::make_unique<TDBGenerators>(m_uibDB);
    m_enums = std::make_unique<TEnums>(m_uibDB);
    m_vars = std::make_unique<TDBVarsAccess>(m_uibDB);

    m_timerReconnect = new QTimer(this);
    m_timerReconnect->setObjectName(QStringLiteral("TimerReconnect"));
    connect(m_timerReconnect, &QTimer::timeout, this, [this] { ReconnectTimer(); });
    m_timerAutoPackage = new QTimer(this);
    m_timerAutoPackage->setObjectName(QStringLiteral("TimerAutoPackage"));
    connect(m_timerAutoPackage, &QTimer::timeout, this, [this] {
        if (OnAutoPackageTimer) OnAutoPackageTimer();
    });
    m_timerBalances = new QTimer(this);
    m_timerBalances->setObjectName(QStringLiteral("TimerSetGoodsBalances"));
    m_timerBalances->setInterval(60000);
    connect(m_timerBalances, &QTimer::timeout, this, [this] { BalancesTimer(); });
    m_hardDisconnect = new THardDisconnect([this]() -> TFbDatabase* { return m_uibDB; }, this);

    // Background queries log on as the program's user.
    InstallDBThreadHook(this, [this](TFbDatabase* DB) { SetLogin(DB); },
                        [this](TFbDatabase* DB) {
                            if (OnSetContextParams) OnSetContextParams(DB);
                        },
                        [] { return QStringLiteral("ID_DB_USERS=") + QString::number(CurrentUser().GetID()); });
}

TDM::~TDM() {
    // Cleared only when it points to this module, so destroying a second one leaves the current
    // one registered.
    if (g_dm == this) g_dm = nullptr;
    SetLostConnectionNotice(QString());
    // The hook's functions capture this module, so they must be gone before its connections and
    // members are.
    RemoveDBThreadHook(this);
    m_timerReconnect->stop();
    m_timerAutoPackage->stop();
    m_timerBalances->stop();
    m_hardDisconnect->Stop();
    StopEvents();
    CloseIdleAttachments();
    m_ini.reset();
}

void TDM::MakeCaches() {
    m_preparedQ = new TUIBPreparedQ(this, m_uibDB);
    m_preparedQ->SetPreparedLiveInterval(180000);
    m_preparedQ->SetCommitInterval(10000);
    m_preparedDS = new TUIBPreparedDS(this, m_uibDB);
    m_preparedDS->SetPreparedLiveInterval(180000);
    m_preparedDS->SetCommitInterval(10000);
    // TStatements is given both cache pointers, so it has to be rebuilt whenever the caches are.
    m_statements = std::make_unique<TStatements>(m_uibDB, m_fibDB, m_preparedQ, m_preparedDS);
}

void TDM::DropAttachmentObjects() {
    // Prepared statements and held locks belong to the attachment that ends:
    // the caches start afresh and the lock names are free to take again.
    delete m_preparedQ;
    delete m_preparedDS;
    // From here until MakeCaches returns, m_statements was built on caches that no longer exist,
    // so no statement may run through it in between.
    m_preparedQ = nullptr;
    m_preparedDS = nullptr;
    // Goes from the last component down, so that deleting one does not shift those still to be
    // visited.
    for (int i = m_uibDB->ComponentCount() - 1; i >= 0; --i) {
        TDbComponent* c = m_uibDB->Component(i);
        if (c->Name().startsWith(QStringLiteral("LOCKERS_"), Qt::CaseInsensitive)) delete c;
    }
    MakeCaches();
}

// Only sets callbacks and connects nothing. Call it before Connect: SetLogin and AfterConnect use
// whatever callbacks are set at that moment.
void TDM::UseLoggedOnUser() {
    OnSetLoginParams = [](TFbDatabase* DB) { ::SetLoginParams(DB); };
    OnSetContextParams = [](TDbComponent* C) { ::SetContextParams(C); };
    OnIsAdmin = [] { return CurrentUser().IsAdmin(); };
    OnGetAccess = [](const QString& Key) { return CurrentUser().GetAccess(Key); };
}

// ---- life

void TDM::SetLogin(TFbDatabase* DB) {
    // A login callback takes over completely, for the main connections as well; the copying below
    // is only the fallback.
    if (OnSetLoginParams) {
        OnSetLoginParams(DB);
        return;
    }
    // Without a log-on, other connections take the main connection's parameters.
    if (DB == m_uibDB || DB == m_fibDB) return;
    // The first connection serves as the source unless its database name is empty, in which case
    // the second one does.
    const TFbDatabase* src = m_uibDB->DatabaseName.isEmpty() ? m_fibDB : m_uibDB;
    if (DB->Connected()) DB->Close();
    DB->AssignConnectionParams(*src);
}

// Without Reconnect, connections already open are left alone and only AfterConnect runs again. An
// exception from Open goes to the caller and AfterConnect is then skipped, so events and the
// disconnect watch are not started on half a connection.
void TDM::Connect(bool Reconnect) {
    if (Reconnect) {
        // Events and prepared statements go first, while their attachment is still there; closing
        // comes last.
        StopEvents();
        DropAttachmentObjects();
        m_uibDB->Close();
        m_fibDB->Close();
    }
    if (!m_uibDB->Connected()) {
        SetLogin(m_uibDB);
        m_uibDB->Open();
        if (OnSetContextParams) OnSetContextParams(m_uibDB);
    }
    if (!m_fibDB->Connected()) {
        SetLogin(m_fibDB);
        m_fibDB->Open();
        // The session context is set right after opening, before AfterConnect sends its first
        // queries over this connection.
        if (OnSetContextParams) OnSetContextParams(m_fibDB);
    }
    AfterConnect();
}

// The settings and metadata objects remain; AfterConnect empties their caches on the next
// connection.
void TDM::Disconnect() {
    StopEvents();
    m_hardDisconnect->Stop();
    m_uibDB->Close();
    m_fibDB->Close();
    // The warm attachments kept for this session (background lists, batch
    // choices, saves) are not handed to the next one.
    CloseIdleAttachments();
}

bool TDM::Connected() const { return m_uibDB->Connected() && m_fibDB->Connected(); }

void TDM::AfterConnect() {
    m_meta->Clear();
    if (!m_ini) m_ini = std::make_unique<TMyDBIniFile>(m_fibDB, enFibPlus);
    // Emptied before the calls below, so that the rounding mode and the tax parameters are not
    // taken from values cached for the previous connection.
    m_ini->ClearCash();
    UpdateDefaultRoundMode();
    m_ini->CheckTaxSummaryParams();
    if (OnGetAccess) SetReportSwitches(OnGetAccess(ReportPrintRightKey()), OnGetAccess(ReportEditRightKey()));
    if (OnAfterConnect) OnAfterConnect();
    SetGlobalExceptionSink(&TDM::SaveExceptionData);
    StartEvents();
    m_hardDisconnect->Start();
    // The text is prepared now, while all is well, because it is needed when the connection is
    // already gone.
    SetLostConnectionNotice(LostConnectionText());
    connectionWorks();
}

QString TDM::LostConnectionText() const {
    const QString name = m_uibDB->DatabaseName.isEmpty() ? m_fibDB->DatabaseName : m_uibDB->DatabaseName;
    // The name is split after the server part: with "srv:shop" and server "srv", mid(4) leaves
    // "shop". Without a server the whole name is shown.
    const QString server = DatabaseServerOf(name);
    QString text = server.isEmpty()
                       ? QStringLiteral("Потеряно соединение с базой данных «%1».").arg(name)
                       : QStringLiteral("Потеряно соединение с сервером базы данных «%1» (база «%2»).")
                             .arg(server, name.mid(server.size() + 1));
    // The wording depends on whether the timer runs at this moment, which is why
    // CheckTimerProperties sets the notice again after changing it.
    if (m_timerReconnect->isActive()) {
        // Whole minutes, at least 1: an interval of 300000 ms gives 5 and the text "раз в 5 мин.".
        const int minutes = std::max(1, m_timerReconnect->interval() / 60000);
        text += QStringLiteral("\r\nПрограмма подключится снова сама (пробует %1), и это сообщение закроется.")
                    .arg(minutes == 1 ? QStringLiteral("каждую минуту") : QStringLiteral("раз в %1 мин.").arg(minutes));
    } else {
        text += QStringLiteral("\r\nПодключитесь заново: «Файл» - «Подключиться к другой базе, сменить пользователя».");
    }
    return text;
}

void TDM::connectionWorks() {
    // Reached after every connect and every successful ping, so the hint must depend on
    // ConnectionRestored and not on the call itself.
    if (ConnectionRestored())
        CreateHintC(QStringLiteral("Соединение с базой данных восстановлено."), QStringLiteral("Соединение с базой данных"), 10);
}

void TDM::UpdateDefaultRoundMode() {
    // The database variable holds; the shared setting of the same name is
    // read only when the database has no value.
    Variant v = ::GET_DB_VARS(m_fibDB, QStringLiteral("defaultroundparam"));
    int mode = 0;
    // Tests for a missing value, not for zero: a stored 0 is a valid mode and keeps the shared
    // setting from being read. With neither source the mode is 0.
    if (!v.IsEmptyOrNull())
        mode = v.ToInt();
    else if (m_ini)
        mode = m_ini->DefaultRoundParam();
    SetDefaultRoundMode(mode);
}

void TDM::SaveExceptionData(QObject*, const Exception&) {}

void TDM::StdMemoFieldGetText(TField& Sender, QString& Text, bool) { Text = Sender.AsString(); }

// ---- events

void TDM::StartEvents() {
    // Makes repeated calls harmless: each AfterConnect replaces the listener instead of adding a
    // second one.
    StopEvents();
    m_events = new TFbEvents(m_uibDB, this);
    m_events->Events = QStringList{kIniUpdated, kNeedShutdown, kNotifyInsert};
    m_events->OnEvent = [this](const QString& name, int) { DatabaseEvent(name); };
    // The callback may fire while the module is being destroyed, so it holds a guarded pointer
    // instead of this.
    QPointer<TDM> self(this);
    m_events->OnNotify = [self] {
        // From the client library's thread: deliver on the module's own thread.
        if (self) QMetaObject::invokeMethod(self.data(), [self] {
            if (self) self->DispatchEvents();
        }, Qt::QueuedConnection);
    };
    try {
        // A failed subscription is only logged. The connection stays usable, but changes of the
        // settings made elsewhere then do not clear the cache through an event.
        m_events->Start();
    } catch (const std::exception& e) {
        SaveToLog(QStringLiteral("errors"),
                  QStringLiteral("События базы данных не подключены: ") + QString::fromUtf8(e.what()));
    }
}

void TDM::StopEvents() {
    if (!m_events) return;
    // Stopping may fail when the connection is already lost. The error is swallowed so that the
    // listener is still deleted, and because the destructor calls this too.
    try {
        m_events->Stop();
    } catch (const std::exception&) {
    }
    delete m_events;
    m_events = nullptr;
}

// The listener is checked here since a queued notice can arrive after StopEvents has deleted it;
// the result is then 0.
int TDM::DispatchEvents() { return m_events && m_events->Active() ? m_events->Dispatch() : 0; }
int TDM::WaitForEvents(int TimeoutMs) { return m_events && m_events->Active() ? m_events->WaitFor(TimeoutMs) : 0; }

void TDM::DatabaseEvent(const QString& EventName) {
    if (EventName.compare(kIniUpdated, Qt::CaseInsensitive) == 0) {
        // Only the cache is dropped; the new values are read when a setting is next asked for.
        if (m_ini) m_ini->ClearCash();
    } else if (EventName.compare(kNeedShutdown, Qt::CaseInsensitive) == 0) {
        CreateHintW(QStringLiteral("Обновлению программы требуется перезагрузка!\r\n"
                                   "Пожалуйста, завершите работу программы!"));
    } else if (EventName.compare(kNotifyInsert, Qt::CaseInsensitive) == 0) {
        if (OnNotifyLogsInsert) OnNotifyLogsInsert();
    }
}

// ---- timers

void TDM::CheckTimerProperties() {
    TAppIniFile* local = AppIniFile();
    const int pack = MinutesToMs(local->AutoPackageInterval());
    const int reconnect = MinutesToMs(local->ReconnectInterval());
    m_timerAutoPackage->stop();
    m_timerAutoPackage->setInterval(pack);
    // Zero means switched off. The timer must not be started then, since a QTimer with interval 0
    // fires on every pass of the event loop.
    if (pack != 0) m_timerAutoPackage->start();
    m_timerReconnect->stop();
    m_timerReconnect->setInterval(reconnect);
    if (reconnect != 0) m_timerReconnect->start();
    SetLostConnectionNotice(LostConnectionText());
    if (OnCheckAutoScanDir) OnCheckAutoScanDir();
}

void TDM::ReconnectTimer() {
    // Renews the main connections when the server no longer answers.
    try {
        if (m_uibDB->Connected()) m_uibDB->Ping();
        if (m_fibDB->Connected()) m_fibDB->Ping();
        // If both are open and both pings passed, there is nothing to do. A connection that was
        // merely closed raises no error but fails this test, and goes on to the full reconnect
        // below.
        if (Connected()) {
            connectionWorks();
            return;
        }
    } catch (const std::exception&) {
        // Found here first (no window asked the database meanwhile): told.
        ReportLostConnection();
        m_uibDB->CloseLostConnection();
        m_fibDB->CloseLostConnection();
    }
    try {
        // Closes and reopens both connections, even if only one was lost. Errors are caught here,
        // so the timer keeps running and the next tick tries again.
        Connect(true);
    } catch (const Exception& e) {
        // The server is still away: one line in the log, in the user's words.
        ReportUserError(e, QStringLiteral("Ошибка переподключения к базе данных"));
    } catch (const std::exception& e) {
        SaveToLog(QStringLiteral("errors"),
                  QStringLiteral("Ошибка переподключения к базе данных: ") + QString::fromUtf8(e.what()));
    }
}

void TDM::StartSetGoodsBalancesTimer() {
    // Starting a running QTimer would begin its interval again, so frequent calls could put the
    // recalculation off without end.
    if (!m_timerBalances->isActive()) m_timerBalances->start();
}

void TDM::BalancesTimer() {
    if (!OnSetGoodsBalancesTimer) {
        m_timerBalances->stop();
        return;
    }
    // Stopped while the callback runs, so that an event loop inside it cannot start a second
    // recalculation, and the next interval counts from the end of this one.
    m_timerBalances->stop();
    bool done = false;
    try {
        done = OnSetGoodsBalancesTimer();
    } catch (const std::exception& e) {
        SaveToLog(QStringLiteral("errors"),
                  QStringLiteral("Ошибка при пересчете остатков: ") + QString::fromUtf8(e.what()));
    }
    // An exception leaves done false, so a failed run is repeated just like an unfinished one;
    // only a true result ends the retries.
    if (!done) m_timerBalances->start();
}

// One slot for the whole process, returned by reference so that others can fill it. It is created
// on first use and so does not depend on the order in which globals are initialised.
std::function<void()>& DefaultCheckHTTPServer() {
    static std::function<void()> check;
    return check;
}

void TDM::CheckHTTPServer() {
    if (OnCheckHTTPServer) OnCheckHTTPServer();
    else if (DefaultCheckHTTPServer()) DefaultCheckHTTPServer()();
}

// ---- interfaces

Variant TDM::QueryValue(const QString& SQL, const TVariantDynArray& Values) {
    return m_statements->QueryValue(SQL, Values);
}
void TDM::ExecSQL(const QString& SQL, const TVariantDynArray& Values, Variant& Result) {
    Result = m_statements->ExecSQL(SQL, Values);
}
TClientDataSet* TDM::ReadQuery(const QString& SQL, const TVariantDynArray& Values) {
    return m_statements->ReadQuery(SQL, Values);
}
TableFieldARR TDM::GetFields(const QString& TableName) { return m_meta->GetFields(TableName); }
void TDM::ExecSQLBatch(const std::vector<TStatement>& Statements) {
    // A write transaction, not a snapshot, and without an owner component, so the unique_ptr alone
    // frees it.
    std::unique_ptr<TFbTransaction> tr(m_statements->CreateTransaction(nullptr, true, false));
    tr->StartTransaction();
    try {
        for (const TStatement& s : Statements) m_statements->ExecSQL(s.SQL, s.Values, tr.get());
        tr->Commit();
    } catch (...) {
        // The commit itself may be what failed, so the state is checked before rolling back. The
        // error is passed on, and either all statements take effect or none.
        if (tr->InTransaction()) tr->Rollback();
        throw;
    }
}
namespace {
// The data module's statements bound to one transaction.
class TDMTransactionInterface : public IDMInterface {
public:
    // Borrows all three pointers and ends nothing itself; commit and rollback stay with
    // TDM::InTransaction.
    TDMTransactionInterface(TStatements* St, TMetaCache* Meta, TFbTransaction* Tr) : m_st(St), m_meta(Meta), m_tr(Tr) {}
    Variant QueryValue(const QString& SQL, const TVariantDynArray& Values) override {
        return m_st->QueryValue(SQL, Values, m_tr);
    }
    void ExecSQL(const QString& SQL, const TVariantDynArray& Values, Variant& Result) override {
        Result = m_st->ExecSQL(SQL, Values, m_tr);
    }
    TClientDataSet* ReadQuery(const QString& SQL, const TVariantDynArray& Values) override {
        // Held by a unique_ptr while reading, so a failed query does not leak the data set. After
        // release the caller owns it.
        auto ds = std::make_unique<TClientDataSet>();
        m_st->ReadQuery(ds.get(), SQL, Values, m_tr);
        return ds.release();
    }
    TableFieldARR GetFields(const QString& TableName) override { return m_meta->GetFields(TableName); }
    // A nested call joins the transaction already open. It has no rollback of its own: an
    // exception caught between the two levels leaves the inner changes to be committed with the
    // outer ones.
    void InTransaction(const std::function<void(IDMInterface* Tr)>& Work) override { Work(this); }

private:
    TStatements* m_st;
    TMetaCache* m_meta;
    TFbTransaction* m_tr;
};
}  // namespace

void TDM::InTransaction(const std::function<void(IDMInterface* Tr)>& Work) {
    std::unique_ptr<TFbTransaction> tr(m_statements->CreateTransaction(nullptr, true, false));
    tr->StartTransaction();
    try {
        // Lives only for this call, so Work must not keep the pointer it is given.
        TDMTransactionInterface intf(m_statements.get(), m_meta.get(), tr.get());
        Work(&intf);
        tr->Commit();
    } catch (...) {
        if (tr->InTransaction()) tr->Rollback();
        throw;
    }
}
TFbTransaction* TDM::CreateFibTransaction(TDbComponent* AOwner, bool Write, bool SnapShot) {
    return m_statements->CreateFibTransaction(AOwner, Write, SnapShot);
}
// Reads through the second connection, while GET_DB_VARS uses the first. The leading "::" picks
// the global function; without it the member of that name would be called.
Variant TDM::GET_FIB_DB_VARS(const QString& Name) { return ::GET_DB_VARS(m_fibDB, Name); }
int TDM::GET_DATABASE_VERSIONS_MAX() { return DmRequiredDatabaseVersion(); }

void TDM::DropOtherConnections(TFbDatabase* DB) {
    // Closes the module's other connection, so it does not remain as one of the connections to be
    // freed. A database that is neither of the two closes nothing.
    if (DB == m_fibDB) m_uibDB->Close();
    else if (DB == m_uibDB) m_fibDB->Close();
}
int TDM::GetOtherConnectionsCount(TFbDatabase* DB) { return FibGetOtherConnectionsCount(DB ? DB : m_uibDB); }
void TDM::FreeConnections(TFbDatabase* DB, bool FreeWithcurrentconnection) {
    // The default here is m_fibDB, whereas GetOtherConnectionsCount falls back to m_uibDB.
    // Afterwards the module's other connection is closed, so Connected() is false and a running
    // reconnect timer will renew both.
    if (!DB) DB = m_fibDB;
    DropOtherConnections(DB);
    FibFreeConnections(DB, FreeWithcurrentconnection);
}
Variant TDM::UpdateSQL(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
                       TFbTransaction* Transaction) {
    return m_statements->UpdateSQL(SQL, ParamNames, ParamValues, Transaction);
}

// ---- statements

Variant TDM::QueryValue(const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr) {
    return m_statements->QueryValue(SQL, Values, Tr);
}
TVariantDynArray TDM::QueryValues(const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr) {
    return m_statements->QueryValues(SQL, Values, Tr);
}
TVariantDynArray TDM::QueryValuesRows(const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr) {
    return m_statements->QueryValuesRows(SQL, Values, Tr);
}
Variant TDM::QueryValues2D(const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr) {
    return m_statements->QueryValues2D(SQL, Values, Tr);
}
void TDM::ReadQuery(TClientDataSet* Dest, const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr) {
    m_statements->ReadQuery(Dest, SQL, Values, Tr);
}
Variant TDM::ExecSQL(const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr) {
    return m_statements->ExecSQL(SQL, Values, Tr);
}
TFbTransaction* TDM::CreateTransaction(TDbComponent* Owner, bool Write, bool SnapShot) {
    return m_statements->CreateTransaction(Owner, Write, SnapShot);
}
TFbQuery* TDM::CreateDataSet(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                             TDbComponent* Owner) {
    return m_statements->CreateDataSet(SQL, Names, Values, Owner);
}
TFbQuery* TDM::CreateQuery(const QString& SQL, bool Write, TDbComponent* Owner, bool SnapShot) {
    return m_statements->CreateQuery(SQL, Write, Owner, SnapShot);
}

// ---- variables and settings

Variant TDM::GET_DB_VARS(const QString& Name) { return ::GET_DB_VARS(m_uibDB, Name); }
void TDM::Set_DB_VARS(const QString& Name, const Variant& Value) { ::SET_DB_VARS(m_uibDB, Name, Value); }
Variant TDM::GetContextVariable(TDbComponent* Component, TContextSpace Space, const QString& Name) {
    return ::GetContextVariable(m_uibDB, Component, Space, Name);
}
void TDM::SetContextVariable(TDbComponent* Component, TContextSpace Space, const QString& Name,
                             const Variant& Value) {
    ::SetContextVariable(m_uibDB, Component, Space, Name, Value);
}
QString TDM::GetAdvancedVar(const QString& Name, const QString& Default, bool UseAppIni, bool UseDBIni) {
    // A null pointer switches a source off. The database settings are also null before the first
    // successful connect, as AfterConnect creates them.
    return ::GetAdvancedVar(Name, Default, UseAppIni ? AppIniFile() : nullptr, UseDBIni ? m_ini.get() : nullptr);
}

int TDM::GetBadSeriesFindPercent() { return m_vars->GetBadSeriesFindPercent(); }
void TDM::SetBadSeriesFindPercent(int Value) { m_vars->SetBadSeriesFindPercent(Value); }
int TDM::GetRegistryPricesAlgorithm() { return m_vars->GetRegistryPricesAlgorithm(); }
void TDM::SetRegistryPricesAlgorithm(int Value) { m_vars->SetRegistryPricesAlgorithm(Value); }

// ---- metadata

QString TDM::GetFieldsSQL(const QString& SourceName, const QStringList& IncludeFields, bool Quote,
                          const QString& DestinationAliasName, const QString& SourceAliasName,
                          const QStringList& ExcludeFields) {
    // Filled by field name because the argument order of this method differs from the order in the
    // structure.
    TGetFieldsSQLArgs a;
    a.Source = SourceName;
    a.IncludeFields = IncludeFields;
    a.ExcludeFields = ExcludeFields;
    a.SourceAlias = SourceAliasName;
    a.DestinationAlias = DestinationAliasName;
    a.Quote = Quote;
    return m_meta->GetFieldsSQL(a);
}
bool TDM::IsProcedure(const QString& Name) { return m_meta->IsProcedure(Name); }
int64_t TDM::FindID(const QString& TableName, int64_t ID) { return m_meta->FindID(TableName, ID); }

// ---- locks, generators, notifications

bool TDM::LockParam(const QString& ParamName) { return TDBUnify::LockParam(m_uibDB, ParamName); }
// Locks are taken on m_uibDB and end with its attachment: after Connect(true) a caller that still
// needs one has to take it again.
void TDM::UnLockparam(const QString& ParamName, bool DeleteParam) {
    TDBUnify::UnLockparam(m_uibDB, ParamName, DeleteParam);
}
QString TDM::GetDBGenerator(const QString& Name, bool WithLock) {
    return m_generators->GetDBGenerator(Name, WithLock);
}
void TDM::SetDBGenerator(const QString& Name, const QString& Value) { m_generators->SetDBGenerator(Name, Value); }
bool TDM::CreateNotify(int64_t IDMessage, const QString& Msg, const QString& Sender, const QString& Subject,
                       int NotifyLogType) {
    TNotifyParams p;
    p.IDMessage = IDMessage;
    p.Msg = Msg;
    p.Sender = Sender;
    p.Subject = Subject;
    p.NotifyLogType = NotifyLogType;
    return ::CreateNotify(m_uibDB, p);
}

// ---- admin tools

void TDM::ClearGens() { ::ClearGens(m_uibDB, OnIsAdmin && OnIsAdmin(), OnConfirm); }
void TDM::CheckIndexStatistics() { ::CheckIndexStatistics(m_uibDB); }
void TDM::RecompileAllProcedures() { ::RecompileAllProcedures(); }
void TDM::RecompileAllTriggers() { ::RecompileAllTriggers(); }

// ---- file catalogue

int64_t TDM::DBFileID(const QString& N) { return m_files->DBFileID(N); }
bool TDM::DBFileExists(const QString& N) { return m_files->DBFileExists(N); }
void TDM::DbFileCheckExists(const QString& N) { m_files->DbFileCheckExists(N); }
TDateTime TDM::DBFileDT(const QString& N) { return m_files->DBFileDT(N); }
TDateTime TDM::DBFileREGDT(const QString& N) { return m_files->DBFileREGDT(N); }
int64_t TDM::DBFileSize(const QString& N) { return m_files->DBFileSize(N); }
int64_t TDM::DBFileRealSize(const QString& N) { return m_files->DBFileRealSize(N); }
void TDM::DBFileList(const QString& M, QStringList& L) { m_files->DBFileList(M, L); }
// Differs from DBFileList only in the case of one letter: that one fills a list of strings, this
// one a data set.
void TDM::DbFileList(const QString& M, TClientDataSet* D) { m_files->DbFileList(M, D); }
void TDM::DBFileToStream(const QString& N, QByteArray& S) { m_files->DBFileToStream(N, S); }
void TDM::DBFileFromStream(const QString& N, const QByteArray& S, TDateTime A, TPackType P) {
    m_files->DBFileFromStream(N, S, A, P);
}
void TDM::DBFileToFile(const QString& N, const QString& F) { m_files->DBFileToFile(N, F); }
void TDM::DBFileFromFile(const QString& N, const QString& F, TPackType P) { m_files->DBFileFromFile(N, F, P); }
void TDM::DBFileToStrings(const QString& N, TStrings& S) { m_files->DBFileToStrings(N, S); }
// The pack type comes before the date here and in DBFileFromIni, but after it in DBFileFromStream.
void TDM::DBFileFromStrings(const QString& N, TStrings& S, TPackType P, TDateTime A) {
    m_files->DBFileFromStrings(N, S, P, A);
}
void TDM::DBFileToIni(const QString& N, TCustomIniFile& I) { m_files->DBFileToIni(N, I); }
void TDM::DBFileFromIni(const QString& N, TCustomIniFile& I, TPackType P, TDateTime A) {
    m_files->DBFileFromIni(N, I, P, A);
}
void TDM::DBFileCopy(const QString& N, const QString& T, bool R) { m_files->DBFileCopy(N, T, R); }
void TDM::DBFileRename(const QString& N, const QString& T) { m_files->DBFileRename(N, T); }
void TDM::DBFileDelete(const QString& N) { m_files->DBFileDelete(N); }
// Goes to the global function and not to m_files, unlike the other methods of this group.
QString TDM::DBFileCheckName(const QString& N) { return ::DBFileCheckName(N); }
