/*
 * Registers the MDLP access rights, script module and journal document handler, and keeps one
 * shared service client for the process. The client is built on the first call of
 * MdlpModuleClient, and EndMdlpModule, queued to run when the Qt application object goes away,
 * saves its tokens and drops it. Start, creation and shutdown take the same mutex. The remaining
 * functions serve token issuing: the list of own organisations goes into CreateMdlpTokens, whose
 * per-organisation results MdlpTokensText turns into text.
 */
#include "mdlp/MdlpModule.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpIncomeDocs.h"
#include "mdlp/MdlpJournalViews.h"
#include "mdlp/MdlpPacer.h"
#include "mdlp/MdlpScripts.h"
#include "mdlp/MdlpTickets.h"
#include "settings/Rights.h"

#include <QCoreApplication>
#include <QDateTime>
#include <memory>
#include <mutex>

namespace {
// Stays null unless the DEBUG flag is present at registration; the client borrows it as a raw
// pointer, so it must outlive the client.
std::unique_ptr<TLogFile> g_debugLog;
std::mutex g_moduleMutex;
bool g_started = false;
}  // namespace

void RegisterMdlpModule()
{
    for (const auto& [key, caption] : {std::pair{"МАРКИРОВКА", "Маркировка"}, std::pair{"МАРКИРОВКА:MDLP", "МДЛП"},
                                       std::pair{"МАРКИРОВКА:MDLP:TOKENS", "Получить токены МДЛП"},
                                       std::pair{"МАРКИРОВКА:MDLP:SEND", "Отправить документы в МДЛП"},
                                       std::pair{"МАРКИРОВКА:MDLP:LOAD", "Загрузить и обработать документы МДЛП"},
                                       std::pair{"МАРКИРОВКА:МДЛП", "МАРКИРОВКА:МДЛП"}}) {
        TAccessRightInfo info;
        info.Key = QString::fromUtf8(key);
        info.Caption = QString::fromUtf8(caption);
        // The check lets registration run again without adding a right twice.
        if (!AccessRightRegistered(info.Key)) RegisterAccessRight(info);
    }
    RegisterMdlpScriptModule();
    // "Обработать" of the journal windows: one incoming document, or the
    // ticket of one outgoing document.
    if (!MdlpDocProcessor())
        SetMdlpDocProcessor([](TFbDatabase* DB, bool Out, int64_t ID) -> int {
            // An outgoing document needs only its ticket parsed from the database, so this branch
            // works without the service client.
            if (Out) return TMdlpTickets(DB).ParseOutcomeTicket(ID);
            MdlpClient* c = MdlpModuleClient();
            if (!c) throw EMDLP(QStringLiteral("Клиент МДЛП недоступен"));
            TMdlpIncomeDocs in(*c, DB);
            in.Settings = MdlpIncomeSettingsFromDB(DB);
            return in.ParseIncomeDoc(ID);
        });
    std::lock_guard lock(g_moduleMutex);
    // A repeated call stops here, so the log is not reopened and the exit routine is not queued
    // twice; EndMdlpModule clears the flag again.
    if (g_started) return;
    g_started = true;
    if (AppFlagExists(QStringLiteral("DEBUG"))) g_debugLog = std::make_unique<TLogFile>(QStringLiteral("MDLPQueryData"), 10000000);
    qAddPostRoutine(&EndMdlpModule);
}

void EndMdlpModule()
{
    std::lock_guard lock(g_moduleMutex);
    if (MdlpClient* c = MdlpClientInstance()) {
        // Failing to save tokens must not keep the client and log from being released, nor let an
        // exception escape during application exit.
        try {
            c->SaveTokens();
        } catch (...) {
        }
    }
    // Goes before the log reset because the client still holds the log's pointer.
    SetMdlpClientInstance(nullptr);
    g_debugLog.reset();
    g_started = false;
}

// The mutex is not recursive, so this must not be called with it held. If building the client
// throws, no instance is set and the next call tries again. Callers borrow the pointer, and it
// must not be kept past EndMdlpModule.
MdlpClient* MdlpModuleClient()
{
    std::lock_guard lock(g_moduleMutex);
    if (!MdlpClientInstance()) {
        auto client = std::make_unique<MdlpClient>(MdlpConfigFromSettings(), CreateHttpMdlpTransport(),
                                                   std::make_unique<TCertificateSigner>(), DatabaseMdlpOrgReader());
        client->SetDebugLog(g_debugLog.get());
        client->SetPacer(&MdlpPacerInstance());
        SetMdlpClientInstance(std::move(client));
    }
    return MdlpClientInstance();
}

// An organisation counts when it has an MDLP id and either is a storage itself or is the direct
// parent of one; deeper descendants do not count. Without a data module the list is empty.
QList<QPair<int64_t, QString>> MdlpOwnOrganisations()
{
    QList<QPair<int64_t, QString>> out;
    TDM* dm = DM();
    if (!dm) return out;
    TClientDataSet rows;
    dm->ReadQuery(&rows,
        QStringLiteral("select o.id, o.name from orgs o where o.mdlp_sys_id is not null and "
                       "(o.is_storage = 1 or exists (select 1 from orgs s where s.id_parent_org = o.id and s.is_storage = 1)) "
                       "order by o.name, o.id"),
        {});
    rows.First();
    while (!rows.Eof()) {
        out.append({rows.FieldByName(QStringLiteral("ID"))->AsLargeInt(), rows.FieldByName(QStringLiteral("NAME"))->AsString()});
        rows.Next();
    }
    return out;
}

// One failing organisation does not stop the others: its error message becomes its result text and
// progress still advances. A stop request is looked at before each organisation, and those not
// reached have no entry in the list.
QList<TMdlpTokenResult> CreateMdlpTokens(MdlpClient& Client, const QList<QPair<int64_t, QString>>& Orgs, TWaitHandle* Wait)
{
    QList<TMdlpTokenResult> out;
    for (const auto& [id, name] : Orgs) {
        if (Wait && Wait->CanStop() && Wait->Stopped()) break;
        if (Wait) Wait->SetAdvancedText(name);
        TMdlpTokenResult r;
        r.ID = id;
        r.Name = name;
        try {
            Client.CreateToken(id, Wait);
            r.Ok = true;
            r.Text = QStringLiteral("токен действует до ") +
                     DateTimeToQDateTime(Client.TokenExpiry(id)).toString(QStringLiteral("dd.MM.yyyy hh:mm"));
        } catch (const EAbort&) {
            // Cancelling ends the whole run, and the interrupted organisation is left out while
            // earlier results are returned.
            break;
        } catch (const Exception& e) {
            r.Text = e.Message();
        }
        out << r;
        if (Wait) Wait->IncProgress();
    }
    return out;
}

// One line per organisation, the name followed by either the token's expiry or the error message.
QString MdlpTokensText(const QList<TMdlpTokenResult>& Results)
{
    if (Results.isEmpty()) return QStringLiteral("Нет организаций с идентификаторами МДЛП");
    QStringList lines;
    for (const TMdlpTokenResult& r : Results) lines << r.Name + QStringLiteral(": ") + r.Text;
    return lines.join(QLatin1Char('\n'));
}
