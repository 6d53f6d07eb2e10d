#include "mdlp/gui/MdlpCommands.h"

#include "core/LogFile.h"
#include "core/Wait.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/MenuOperations.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpModule.h"

#include <atomic>

namespace {
std::atomic<bool> g_sandboxShown{false};

// The sandbox is named once a run: in the log and in a warning alert.
void warnSandbox(const MdlpClient& Client)
{
    if (!Client.Config().Sandbox || g_sandboxShown.exchange(true)) return;
    const QString text = QStringLiteral("Работа с песочницей МДЛП (") + Client.GetApiAddress() + QStringLiteral(")");
    SaveToLog(QStringLiteral("MDLPQueryData"), text);
    ShowDesktopAlert(text, QStringLiteral("МДЛП"), -1, QString(), mtWarning);
}
}  // namespace

void RunMdlpTokensCommand()
{
    MdlpClient* client = MdlpModuleClient();
    if (!client) return;
    warnSandbox(*client);
    QList<TMdlpTokenResult> results;
    {
        const QList<QPair<int64_t, QString>> orgs = MdlpOwnOrganisations();
        TMyWait wait(QStringLiteral("Идет получение токенов МДЛП"), nullptr, nullptr, true);
        wait.SetProgressBarMax(int(orgs.size()));
        results = CreateMdlpTokens(*client, orgs, wait.Handle().get());
    }
    bool allOk = !results.isEmpty();
    for (const TMdlpTokenResult& r : results) allOk = allOk && r.Ok;
    ShowDesktopAlert(MdlpTokensText(results), QStringLiteral("Токены МДЛП"), -1, QString(), allOk ? mtInformation : mtWarning);
}

void RegisterMdlpCommands()
{
    RegisterMenuOperation(QStringLiteral("ActionMDLPTokens"), [](TMenuOperationCall&) { RunMdlpTokensCommand(); },
                          QStringLiteral("МАРКИРОВКА:MDLP:TOKENS"), QStringLiteral("Получить токены МДЛП"));
}
