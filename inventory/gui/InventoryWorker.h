#pragma once
// A piece of work run on a worker thread while the main thread keeps
// handling messages under its wait window (whose stop the work heeds).
#include "core/Wait.h"

#include <QString>
#include <functional>
#include <memory>

struct TWorkerOutcome {
    bool Stopped = false;  // the work ended with "Остановлено пользователем"
    bool Lost = false;     // the database connection was lost (already told)
    QString Error;         // any other failure's message
    bool Ok() const { return !Stopped && !Lost && Error.isEmpty(); }
};

TWorkerOutcome RunWaitedWorker(TMyWait& Wait, const std::function<void(const std::shared_ptr<TWaitHandle>&)>& Work);
