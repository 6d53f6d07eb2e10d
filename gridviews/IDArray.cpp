/*
 * Moves long identifier lists into a temporary table and builds the SQL texts that refer to
 * identifiers.
 */
#include "gridviews/IDArray.h"

#include "db/FbClient.h"
#include "db/TempIds.h"

void TIDArray::Save(TFbTransaction* Tr) const {
    if (!Tr) throw Exception(QStringLiteral("TIDArray.Save: транзакция не задана"));
    bool any = false;
    for (auto it = Lists.cbegin(); it != Lists.cend(); ++it) any = any || NeedsTempTable(int(it.value().size()));
    // With short lists only, the transaction is not even started.
    if (!any) return;
    if (!Tr->Active()) Tr->StartTransaction();
    for (auto it = Lists.cbegin(); it != Lists.cend(); ++it)
        if (NeedsTempTable(int(it.value().size()))) PutTempIDs(Tr, it.key(), it.value());
}

QString TempIDsSelect(const QString& Name) {
    QString n = Name;
    // A name like a'b becomes a''b, so its quote does not end the SQL literal.
    n.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("select ti.id from temp_ids ti where ti.TagValue = '") + n + u'\'';
}

QString IDsToString(const QList<qint64>& IDs) {
    QString s;
    for (qint64 id : IDs) {
        if (!s.isEmpty()) s += u',';
        s += QString::number(id);
    }
    return s;
}
