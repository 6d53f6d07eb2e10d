/*
 * Keeps one data module for the whole run and gives the shell its connection. ShellLogOn gathers
 * the log-on request, and on success ShellConnect creates the module on first use and opens its
 * database. The query functions read the shared g_dm pointer and never create the module, so
 * before the first log-on they answer false, null or an empty string. ShellFinish closes and frees
 * it.
 */
#include "shell/ShellContext.h"

#include "core/Busy.h"
#include "core/CommandLine.h"
#include "core/ErrorHandler.h"
#include "core/LogFile.h"
#include "db/FbClient.h"
#include "db/SqlTextUtils.h"
#include "settings/UserProgram.h"
#include "shell/NotifyManager.h"

#include <QObject>
#include <memory>

#ifdef ORV_WITH_TDM
#include "datamodule/DataModule.h"
#ifdef ORV_WITH_CASH_GUI
#include "cash/gui/BarCodeScaner.h"
#include "settings/AppIniFile.h"
#endif
#include "datamodule/gui/DataModuleGui.h"
#include "datamodule/gui/LookupDialogs.h"
#include "db/znDBUnify.h"
#else
#include "db/DatabaseVersion.h"
#endif

void PostDatabaseVersionCheckFor(TObject* Sender);  // VersionCheck.cpp

namespace {
#ifdef ORV_WITH_TDM
using TShellDM = TDM;
#else
// The data module's part the shell needs, for builds without the central
// data module: one connection with the user's parameters.
class TShellDM : public TDbComponent, public IDMFibInterface {
public:
    TShellDM() : m_db(new TFbDatabase(this)) {}
    QString ClassName() const override { return QStringLiteral("TShellDM"); }
    TFbDatabase* GetFibDB() override { return m_db; }
    TFbDatabase* FibDB() const { return m_db; }
    void Connect(bool Reconnect) override
    {
        // With Reconnect false an open connection is left untouched. Otherwise the old one is
        // closed first, and the log-on parameters are set before Open so that the new connection
        // carries the current user.
        if (Reconnect || !m_db->Connected()) {
            if (m_db->Connected())
                m_db->Close();
            SetLoginParams(m_db);
            m_db->Open();
            SetContextParams(m_db);
        }
    }
    bool Connected() const { return m_db->Connected(); }
    void Disconnect()
    {
        if (m_db->Connected())
            m_db->Close();
    }

private:
    TFbDatabase* m_db;
};
#endif

// Owned by the application root when it is the data module; freed by ShellFinish.
TShellDM* g_dm = nullptr;

TShellDM* dm()
{
    if (!g_dm) {
#ifdef ORV_WITH_TDM
        // Owned by the application root, where background queries and the
        // finders of the data-module interfaces look for it.
        g_dm = new TShellDM(ApplicationRoot());
        g_dm->UseLoggedOnUser();
        // A failed check is only logged, so its exception does not reach the code that raised the
        // notification.
        g_dm->OnNotifyLogsInsert = [] {
            try {
                TNotifyManager::Instance()->Check(ShellFibDB());
            } catch (const Exception& e) {
                SaveToLog(QStringLiteral("notify"), e.Message());
            }
        };
        SetDM(g_dm);
        RegisterDataModuleGui(g_dm);
#ifdef ORV_WITH_CASH_GUI
        // The barcode scanner starts with the data module.
        RestartBarCodeScaner(AppIniFile());
#endif
#else
        g_dm = new TShellDM();
#endif
    }
    return g_dm;
}
}  // namespace

bool ShellLogOn(const TAppParamStr& Params, bool Again)
{
    // The server and database the command line gave hold for the whole run:
    // logging on again offers them, and the settings keep their own.
    static bool s_forThisRun = false;
    TLoginRequest r;
    if (!Again) {
        r.UserName = Params.UserName();
        r.Password = Params.Password();
        r.Database = Params.Database();
        r.Server = Params.Server();
        // Either value is enough: a server without a database also makes the choice hold for this
        // run. The static flag lets a later call with Again take the second branch.
        r.ForThisRun = s_forThisRun = !r.Database.isEmpty() || !r.Server.isEmpty();
    } else if (s_forThisRun && FBUserProgram().LoggedOn) {
        r.Database = FBUserProgram().FDataBaseName;
        r.Server = FBUserProgram().FServerName;
        r.ForThisRun = true;
    }
    r.DontStore = Params.NoSave();
    if (!LoginUserProgram(r))
        return false;
    // Exceptions from the log-on or the connection are not caught here; callers have to handle
    // them.
    ShellConnect(Again);
    if (FBUserProgram().IsAdmin() && BackupOperatorPasswordIsDefault())
        CreateHintW(BackupOperatorDefaultPasswordWarning(), QStringLiteral("Вход в систему"));
    return true;
}

void ShellConnect(bool Reconnect)
{
    // dm() comes first because it creates the module; the lines below use g_dm directly.
    dm()->Connect(Reconnect);
#ifdef ORV_WITH_TDM
    RegisterDataModuleLookupDialogs(g_dm->GetFibDB());
    g_dm->CheckTimerProperties();
    g_dm->CheckHTTPServer();
#endif
}

bool ShellConnected()
{
    return g_dm && g_dm->Connected();
}

TFbDatabase* ShellFibDB()
{
    return g_dm ? g_dm->FibDB() : nullptr;
}

TFbTransaction* ShellCreateFibTransaction(QObject* Owner)
{
    TFbDatabase* db = ShellFibDB();
    if (!db)
        return nullptr;
    auto* tr = new TFbTransaction(nullptr, db);
    tr->SetParams(true, false, false);
    // With an Owner the transaction is deleted when that object is destroyed, so nobody else may
    // delete it. Without one the caller has to free it.
    if (Owner)
        QObject::connect(Owner, &QObject::destroyed, [tr] { delete tr; });
    return tr;
}

TObject* ShellDataModule()
{
    return g_dm;
}

void ShellPostDatabaseVersionCheck()
{
    if (!ShellConnected())
        return;
    PostDatabaseVersionCheckFor(g_dm);
}

QString ShellUserName()
{
    return FBUserProgram().LoggedOn ? FBUserProgram().UserName : QString();
}

QString ShellDatabaseName()
{
    const TFBUserProgram& u = FBUserProgram();
    // The names are those of the logged-on user, so the text is empty before a log-on.
    return u.LoggedOn ? MakeDatabaseConnectString(u.FServerName, u.FDataBaseName) : QString();
}

void ShellFinish()
{
    if (!g_dm)
        return;
    // A failing disconnect is logged and the module is still freed.
    try {
        g_dm->Disconnect();
    } catch (const Exception& e) {
        SaveToLog(QStringLiteral("StartExit"), e.Message());
    }
#ifdef ORV_WITH_TDM
    // The registered pointer is cleared before the delete, so that DM() does not hand out a freed
    // module.
    SetDM(nullptr);
#endif
    delete g_dm;
    // Null makes a second call return at once and ShellConnected answer false.
    g_dm = nullptr;
}
