/*
 * Turns the date limits of the shared settings into yes or no answers and a corrected date. The
 * two free functions hold the arithmetic, on whole days; the class feeds them the settings,
 * today's date and the administrator flag.
 */
#include "datamodule/DocDateRules.h"

#include "datamodule/LookupHooks.h"
#include "settings/MyDBIniFile.h"

#include <algorithm>
#include <cmath>

TDateTime EarliestAllowedDate(const TDateLimit& Limit, TDateTime Today)
{
    TDateTime result = 0;
    if (Limit.MinDate != 0)
        result = std::floor(Limit.MinDate);
    // Today counts as one of the days: with today 100 and MinDays 3 the limit is 98, allowing 98,
    // 99 and 100. Taking the maximum lets the stricter limit win.
    if (Limit.MinDays > 0)
        result = std::max(result, std::floor(Today) - Limit.MinDays + 1);
    return result;
}

bool DateAllowed(const TDateLimit& Limit, TDateTime Date, TDateTime Today, bool IsAdmin)
{
    if (IsAdmin)
        return true;
    const TDateTime earliest = EarliestAllowedDate(Limit, Today);
    return earliest == 0 || std::floor(Date) >= earliest;
}

TDateTime TDocDateRules::today() const
{
    return m_today != 0 ? std::floor(m_today) : std::floor(Now());
}

bool TDocDateRules::CheckMinDateDocsEdit(bool Warn, TDateTime Date)
{
    // Without settings both limits are 0 and every date passes.
    const TDateLimit limit{m_ini ? m_ini->MinDateDocsEdit() : 0, m_ini ? m_ini->MinDaysDocsEdit() : 0};
    const bool ok = DateAllowed(limit, Date, today(), admin());
    if (!ok && Warn)
        DmShowWarning(QStringLiteral("Действует ограничение на редактирование документов с указанными датами: ") +
                      FormatDateTime(QStringLiteral("dd.mm.yyyy"), Date));
    return ok;
}

bool TDocDateRules::CheckMinDateSeeDoc(TDateTime Date)
{
    const TDateLimit limit{m_ini ? m_ini->MinDateSeeDoc() : 0, m_ini ? m_ini->MinDAysSeeDoc() : 0};
    return DateAllowed(limit, Date, today(), admin());
}

TDateTime TDocDateRules::CorrectMinDateSeeDoc(TDateTime Date)
{
    if (CheckMinDateSeeDoc(Date))
        return Date;
    // Reached only after a refusal, so a limit is set and the result is not 0.
    const TDateLimit limit{m_ini ? m_ini->MinDateSeeDoc() : 0, m_ini ? m_ini->MinDAysSeeDoc() : 0};
    return EarliestAllowedDate(limit, today());
}
