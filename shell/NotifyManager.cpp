/*
 * Reads the unread rows of NOTIFY_LOGS above the highest ID seen so far and turns each wanted one
 * into a desktop alert. The shared instance carries that ID in memory from one Check to the next,
 * so a repeated call goes on after the last row read, and a new run of the program starts from 0
 * again.
 */
#include "shell/NotifyManager.h"

#include "core/ErrorHandler.h"
#include "db/FbClient.h"
#include "settings/AppIniFile.h"

TNotifyManager* TNotifyManager::Instance()
{
    static TNotifyManager* m = new TNotifyManager();
    return m;
}

int TNotifyManager::Check(TFbDatabase* DB)
{
    if (!DB || !DB->Connected() || !AppIniFile()->ShowNotify())
        return 0;
    const bool onlyErrors = AppIniFile()->ShowNotifyOnlyErrors();
    TFbTransaction tr(nullptr, DB);
    tr.Params = {QStringLiteral("read"), QStringLiteral("read_committed"), QStringLiteral("rec_version")};
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select ID, NOTIFY_LOG_TYPE, MSG, SUBJECT, SENDER from NOTIFY_LOGS "
                            "where ID > :LASTID and REGDT_READ is null and REGDT_CLOSE is null order by ID"));
    q.SetParamByName(QStringLiteral("LASTID"), Variant::FromInt64(FLastID));
    int shown = 0;
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        const int64_t id = q.FieldValue(0).ToInt64();
        // Moved on before the filter, so a row skipped for its kind is not looked at again in this
        // run, even if Kinds or the settings change later.
        FLastID = std::max(FLastID, id);
        // A null kind counts as 0, which the default Kinds does not hold, so such a row is passed
        // over.
        const int kind = q.FieldIsNull(1) ? 0 : q.FieldValue(1).ToInt();
        if (!Kinds.contains(kind) || (onlyErrors && kind != 1))
            continue;
        QString header = q.FieldValue(3).ToString().trimmed();
        const QString sender = q.FieldValue(4).ToString().trimmed();
        if (header.isEmpty())
            header = sender.isEmpty() ? QStringLiteral("Уведомление") : sender;
        const QString msg = q.FieldValue(2).ToString();
        if (kind == 1)
            CreateHintE(msg, header, 0);
        else
            CreateHintW(msg, header);
        ++shown;
    }
    return shown;
}
