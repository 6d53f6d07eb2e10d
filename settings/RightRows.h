#pragma once
// A window's or module's list of access rights as written in its source,
// registered in one call.
#include "settings/Rights.h"

#include <cstddef>

struct TRightRow {
    const char* Key;
    const char* Caption;
    const char* Hint;
    bool Allowed = true;  // the answer when the group has no rule
    int Order = 0;
};

// Registers the rows whose keys are not registered yet.
template <std::size_t N>
void RegisterRightRows(const TRightRow (&Rows)[N])
{
    for (const TRightRow& r : Rows) {
        TAccessRightInfo info;
        info.Key = QString::fromUtf8(r.Key);
        info.Caption = QString::fromUtf8(r.Caption);
        info.Hint = QString::fromUtf8(r.Hint);
        info.DefaultValue = r.Allowed;
        info.Order = r.Order;
        if (!AccessRightRegistered(info.Key)) RegisterAccessRight(info);
    }
}
