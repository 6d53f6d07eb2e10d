#pragma once
// The two background jobs of the rejected-series list: the full scan of every
// received batch (each batch's last match kept in CARDS_BS), and the
// automatic registration of listed series to goods (TMyRegistryThread).
#include "db/DBThread.h"

#include <QList>
#include <QString>

// The scan: one execute block run on the server, each returned row a
// progress line ("ВСЕГО: … Найдено: … Новых: … Изменено: … Удалено: …"),
// the last one the result. Parameters "IDStorage" (0: all storages) and
// "OnlyPositiveBalances".
class TScanBSThread : public TDBThread {
    Q_OBJECT
public:
    TScanBSThread(bool pFreeOnTerminate, bool pShowWait, bool pShowResultHint);

    // The statement for the parameters, line by line as the thread runs it.
    static QString ScanSQL(bool ByStorage, bool OnlyPositiveBalances);

protected:
    void Execute() override;
};

// Starts the full scan (free on terminate). With WaitForFinish it returns
// only when the thread has ended, processing the program's events meanwhile;
// then the thread is gone and the result is returned (else empty).
QString ScanBadSeries_full(bool OnlyPositiveBalances = true, int64_t IDStorage = 0, bool pShowWait = true,
                           bool pShowResultHint = true, bool pWaitForFinish = false);

// Starts the automatic registration of the given rejected series (a copy of
// the list is taken) under the wait "Идет авторегистрация"; with Wait it
// returns after the thread has ended, with the number registered (else -1).
int StartBadSeriesRegistration(const QList<qint64>& IDs, bool ReReg, bool Wait);
