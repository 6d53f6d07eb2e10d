#include "registries/RegistryPricesRegistration.h"

#include "core/ErrorHandler.h"
#include "core/Wait.h"

#include <QPointer>

#if __has_include("registries/RegistryThread.h")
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
    th->OnTerminate = [Done, ctx, hasContext = Context != nullptr](TDBThread* Sender) {
        if (hasContext && !ctx) return;
        if (Done) Done(static_cast<TMyRegistryThread*>(Sender)->AlertText());
    };
    th->Start();
}
#else
// Until the registration thread is part of the library.
void StartRegistryPricesRegistration(const QList<qint64>&, bool, TMyWait* Wait, std::function<void(const QString&)>,
                                     QObject*) {
    delete Wait;
    CreateHintW(QStringLiteral("Функция недоступна в данном проекте."));
}
#endif
