#pragma once
// Notifications for the users of the shop: rows of NOTIFY_LOGS that the
// notification manager shows (its trigger posts NOTIFY_LOGS_INSERT).
#include <QString>
#include <cstdint>

class TFbDatabase;

enum TNotifyLogTypes { atInformation = 0, atError = 1, atALERT = 2, atAnnouncement = 3, atOutput = 4 };

struct TNotifyParams {
    int64_t IDMessage = 0;  // the mail message it came from; 0 = none
    QString Msg;
    QString Sender;
    QString Subject;
    int NotifyLogType = atInformation;
};

// Inserts the notification (0 and empty texts as NULL) in a committed
// transaction of its own. A failure never reaches the caller: it is written
// to the "errors" log and false is returned.
bool CreateNotify(TFbDatabase* DB, const TNotifyParams& Params);
