/*
 * Cuts database attachments whose waits have been stopping for too long, by deleting their rows
 * from Firebird's monitoring table over the main connection. A timer handler gathers the current
 * waits, picks the attachments that qualify and passes them to FreeConnections.
 */
#include "db/HardDisconnect.h"

#include "core/Busy.h"
#include "core/ErrorHandler.h"
#include "core/LogFile.h"
#include "core/Timing.h"
#include "db/FbClient.h"

THardDisconnect::THardDisconnect(std::function<TFbDatabase*()> MainConnection, QObject* Parent)
    : QObject(Parent), m_main(std::move(MainConnection)) {
    Timer.setInterval(1000);
    connect(&Timer, &QTimer::timeout, this, &THardDisconnect::TimerHardDisconnectThreadsTimer);
}

// A wait qualifies with a StoppingCNT of at least 2 and more than 1000 ms since its start: begun
// at 5000, it is skipped at 6000 and taken at 6001. A start later than Now is skipped first,
// because the unsigned subtraction would wrap to a huge age.
QList<int64_t> THardDisconnect::CollectAttachments(const QList<TWaitStopInfo>& Waits, int64_t MainAttachment,
                                                   uint64_t Now) {
    QList<int64_t> ids;
    for (const TWaitStopInfo& w : Waits) {
        if (w.StoppingCNT < 2 || w.AttachmentID == 0 || w.AttachmentID == MainAttachment) continue;
        if (w.StoppingStartTC <= 0 || Now < uint64_t(w.StoppingStartTC)) continue;
        if (Now - uint64_t(w.StoppingStartTC) <= 1000) continue;
        if (!ids.contains(w.AttachmentID)) ids.append(w.AttachmentID);
    }
    return ids;
}

// Deleting a row of MON$ATTACHMENTS makes the engine end that attachment. The ids share one
// transaction, and an exception before Commit leaves the destructor of tr to roll it back.
void THardDisconnect::FreeConnections(TFbDatabase* DB, const QList<int64_t>& AttachmentIDs) {
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = :ID"));
    for (int64_t id : AttachmentIDs) {
        q.SetParam(0, Variant(id));
        q.ExecQuery();
    }
    tr.Commit();
}

void THardDisconnect::TimerHardDisconnectThreadsTimer() {
    try {
        TFbDatabase* db = m_main ? m_main() : nullptr;
        if (!db || !db->Connected() || TActiveProcess::Count() != 0) return;
        TActiveProcess busy;
        QList<TWaitStopInfo> waits = MyWaitStopInfo();
        // The main attachment is asked for only when some wait qualifies.
        if (CollectAttachments(waits, 0, GetTickCount64()).isEmpty()) return;
        if (m_mainSeen != db || m_mainAttachment == 0) {
            m_mainAttachment = db->AttachmentID();
            m_mainSeen = db;
        }
        // This second pass leaves out the main connection, which would otherwise cut itself off.
        QList<int64_t> ids = CollectAttachments(waits, m_mainAttachment, GetTickCount64());
        if (ids.isEmpty()) return;
        // A failed disconnect is shown as a hint, while errors from the steps before it go to the
        // log.
        try {
            FreeConnections(db, ids);
        } catch (const Exception& e) {
            CreateHintW(QStringLiteral("Ошибка при отключении потоков: ") + QStringLiteral("\r\n") +
                        QStringLiteral("текст: ") + e.Message());
        }
    } catch (const std::exception& e) {
        // Kept out of the user's way, but not lost.
        SaveToLog(QStringLiteral("errors"), QStringLiteral("Отключение потоков: ") + QString::fromUtf8(e.what()));
    }
}
