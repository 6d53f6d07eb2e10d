#include "datamodule/Notify.h"

#include "core/LogFile.h"
#include "db/znFib.h"

namespace {
Variant TextOrNull(const QString& s) { return s.isEmpty() ? Variant::Null() : Variant(s); }
}  // namespace

bool CreateNotify(TFbDatabase* DB, const TNotifyParams& Params) {
    try {
        FibExecSQLDBByName(QStringLiteral("insert into notify_logs (id_mail_messages, notify_log_type, msg, sender, "
                                          "subject) values (:id_mail_messages, :notify_log_type, :msg, :sender, "
                                          ":subject)"),
                           {QStringLiteral("id_mail_messages"), QStringLiteral("notify_log_type"),
                            QStringLiteral("msg"), QStringLiteral("sender"), QStringLiteral("subject")},
                           {Params.IDMessage == 0 ? Variant::Null() : Variant(Params.IDMessage),
                            Variant(Params.NotifyLogType), TextOrNull(Params.Msg), TextOrNull(Params.Sender),
                            TextOrNull(Params.Subject)},
                           DB);
        return true;
    } catch (const std::exception& e) {
        SaveToLog(QStringLiteral("errors"),
                  QStringLiteral("Ошибка при создании уведомления: ") + QString::fromUtf8(e.what()));
        return false;
    }
}
