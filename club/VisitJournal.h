#pragma once
// The journal of the club members' visits without widgets: the statement of
// the visits from the filters (the client, the dates with the whole last day
// counted, the order), the days a visit covers and the statement of the
// active service events its visitor took part in on those days.
#include "core/Variant.h"
#include "db/znFib.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// Every column of a table as Alias + "." + column + " as " + column + "_" +
// Suffix (the data module's GetFieldsSQL).
using TVisitFieldsSQL = std::function<QString(const QString& Table, const QString& Alias, const QString& Suffix)>;

struct TVisitJournalFilter {
    int64_t IDOrg = 0;  // the picked member; else (0) the typed part of the name
    QString OrgText;
    QDate MinDate, MaxDate;  // invalid: no bound
    int Order = 0;           // 0 by entry, 1 newest first
};

struct TVisitJournalSQL {
    QString Text;
    QStringList Names;
    TVariantDynArray Values;
};

// The visits: entries from MinDate on, exits before the day after MaxDate
// (so a visit without an exit is listed only without MaxDate).
TVisitJournalSQL BuildVisitJournalSQL(const TVisitJournalFilter& F, const TVisitFieldsSQL& Fields);

// The days of a visit: from its entry day to its exit day; an open visit
// (no exit) from its entry day to Today (its entry day when Today is earlier).
void VisitDays(TDateTime Start, const Variant& End, const QDate& Today, QDate& Day1, QDate& Day2);

// The active service events of the member :id_org on the days :DT1 … :dt2,
// one row per participation.
QString VisitServicesSQL(const TVisitFieldsSQL& Fields);
