/*
 * Turns the index of a list choice into an SQL condition; an index without its own case, negative
 * ones included, gives 1=1, which can be joined with "and" harmlessly.
 */
#include "refbooks/RefElementNotifies.h"

QString NotifyStatusCondition(int Index) {
    switch (Index) {
    case 1: return QStringLiteral("regdt_close is null");
    case 2: return QStringLiteral("regdt_read is null");
    default: return QStringLiteral("1=1");
    }
}

QString NotifyTypeCondition(int Index) {
    switch (Index) {
    case 1: return QStringLiteral("notify_log_type = 0");
    case 2: return QStringLiteral("notify_log_type = 1");
    case 3: return QStringLiteral("notify_log_type = 2");
    default: return QStringLiteral("1=1");
    }
}
