#pragma once
// The hard-disconnect timer of the data module: when the user asked a wait
// twice to stop and more than a second has passed since the first request,
// the attachment that wait watches is deleted on the server, so that a query
// the server cannot interrupt otherwise ends (its thread then reports a stop
// by the user).
#include "core/Wait.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

class TFbDatabase;

class THardDisconnect : public QObject {
    Q_OBJECT
public:
    // MainConnection gives the main connection (nullptr or disconnected: the
    // timer does nothing); its own attachment is never cut.
    explicit THardDisconnect(std::function<TFbDatabase*()> MainConnection, QObject* Parent = nullptr);

    QTimer Timer;  // 1000 ms; started by Start()
    void Start() { Timer.start(); }
    void Stop() { Timer.stop(); }

    // One pass of the timer: runs only while the main connection is connected
    // and the busy counter is 0 (holding it meanwhile).
    void TimerHardDisconnectThreadsTimer();

    // The attachments to cut: of waits stopped at least twice, whose first
    // request is more than 1000 ms before Now (a clock that went backwards
    // counts as not yet), other than 0 and MainAttachment.
    static QList<int64_t> CollectAttachments(const QList<TWaitStopInfo>& Waits, int64_t MainAttachment, uint64_t Now);
    // Deletes the attachments on the server (MON$ATTACHMENTS) through DB.
    static void FreeConnections(TFbDatabase* DB, const QList<int64_t>& AttachmentIDs);

private:
    std::function<TFbDatabase*()> m_main;
    int64_t m_mainAttachment = 0;
    TFbDatabase* m_mainSeen = nullptr;
};
