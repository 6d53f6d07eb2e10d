#pragma once
// How old the documents may be that a user edits or sees (shared settings
// MinDateDocsEdit/MinDaysDocsEdit and MinDateSeeDoc/MinDAysSeeDoc).
#include "core/DateTime.h"

#include <functional>

class TMyDBIniFile;

// A limit: a fixed date and a number of days back from today (0: not set).
struct TDateLimit {
    TDateTime MinDate = 0;
    int MinDays = 0;
};
// The earliest allowed date: the later of MinDate and Today - MinDays + 1
// (each only when set); 0 when neither is set.
TDateTime EarliestAllowedDate(const TDateLimit& Limit, TDateTime Today);
// Date passes the limit (always for administrators).
bool DateAllowed(const TDateLimit& Limit, TDateTime Date, TDateTime Today, bool IsAdmin);

class TDocDateRules {
public:
    // IsAdmin tells whether the logged-in user is an administrator; Today
    // may be fixed (0: the current date).
    TDocDateRules(TMyDBIniFile* Ini, std::function<bool()> IsAdmin, TDateTime Today = 0)
        : m_ini(Ini), m_isAdmin(std::move(IsAdmin)), m_today(Today) {}

    // With Warn a refusal shows "Действует ограничение на редактирование
    // документов с указанными датами: " + the date.
    bool CheckMinDateDocsEdit(bool Warn, TDateTime Date);
    bool CheckMinDateSeeDoc(TDateTime Date);
    // Date when it may be seen, else the earliest date that may.
    TDateTime CorrectMinDateSeeDoc(TDateTime Date);

private:
    TDateTime today() const;
    bool admin() const { return m_isAdmin && m_isAdmin(); }
    TMyDBIniFile* m_ini;
    std::function<bool()> m_isAdmin;
    TDateTime m_today;
};
