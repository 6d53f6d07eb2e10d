#pragma once
// TNotifyManager: shows the unread notifications of NOTIFY_LOGS (by default
// of kinds 1, errors, and 2, warnings) as desktop alerts, each once per run;
// an error gets the error alert (red frame). The local settings ShowNotify
// (off: nothing is shown) and ShowNotifyOnlyErrors (only kind 1) decide.
// The data module calls Check when a row is inserted (the database event
// NOTIFY_LOGS_INSERT); the start-up calls it once after the log-on.
#include <QList>
#include <QObject>
#include <cstdint>

class TFbDatabase;

class TNotifyManager : public QObject {
    Q_OBJECT
public:
    explicit TNotifyManager(QObject* Parent = nullptr) : QObject(Parent) {}
    QList<int> Kinds{1, 2};
    // Shows what is new since the last check; returns how many alerts.
    int Check(TFbDatabase* DB);
    int64_t LastShownID() const { return FLastID; }
    static TNotifyManager* Instance();

private:
    int64_t FLastID = 0;
};
