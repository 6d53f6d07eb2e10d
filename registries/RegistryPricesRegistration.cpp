/*
 * Starts the registration of price rows by giving TMyRegistryThread this register's two statements
 * and the IDs, then returns without waiting; the result arrives later through Done.
 */
#include "registries/RegistryPricesRegistration.h"

#include "core/Wait.h"

#include <QPointer>

#include "registries/RegistryThread.h"

static TRegistryStatements RegistryPricesStatements() {
    return {QStringLiteral("delete from registry_prices_reg where id_registry_prices = :id"),
            QStringLiteral("select result_count from register_registry_prices(:id,")};
}

void StartRegistryPricesRegistration(const QList<qint64>& IDs, bool ReReg, TMyWait* Wait,
                                     std::function<void(const QString& Text)> Done, QObject* Context) {
    auto* th = new TMyRegistryThread(RegistryPricesStatements(), ReReg);
    th->SetIDs(IDs);
    th->SetWaitForm(Wait);
    th->FreeWaitForm = true;
    if (Wait) Wait->SetAdvancedText(QStringLiteral("Копирование данных"));
    QPointer<QObject> ctx(Context);
    // ctx turns null when Context is destroyed; hasContext tells that case from a call made
    // without a Context, where Done still runs.
    th->OnTerminate = [Done, ctx, hasContext = Context != nullptr](TDBThread* Sender) {
        if (hasContext && !ctx) return;
        if (Done) Done(static_cast<TMyRegistryThread*>(Sender)->AlertText());
    };
    th->Start();
}
