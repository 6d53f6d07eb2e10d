#pragma once
// A connection of a background routine's own with the logged-in user's login
// and context, its attachment known to the wait (so that a stalled one can be
// cut) and to the list of the program's own attachments, and one transaction
// on it that is rolled back unless committed.
#include "core/Wait.h"
#include "db/FbClient.h"

#include <memory>

struct TOwnConnection {
    TFbDatabase DB;
    std::unique_ptr<TFbTransaction> TR;
    int64_t Attachment = 0;
    // Raises "Не найден главный модуль TDM в приложении" without a data module.
    explicit TOwnConnection(const std::shared_ptr<TWaitHandle>& W);
    ~TOwnConnection();
    TOwnConnection(const TOwnConnection&) = delete;
    TOwnConnection& operator=(const TOwnConnection&) = delete;
};
