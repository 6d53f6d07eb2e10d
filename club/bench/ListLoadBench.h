#pragma once
// The club benchmarks' full load of a list: the statement through the list
// thread into Table, waited for with the event loop running; an error is
// printed.
#include "core/ClientDataSet.h"
#include "db/DBThread.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

inline void LoadThroughListThread(const QString& Sql, TClientDataSet& Table)
{
    auto* th = new TDBThread(true, enUIB);
    th->AddSQL(Sql);
    th->SetReturnData(&Table);
    bool done = false;
    th->OnTerminate = [&](TDBThread* T) {
        done = true;
        if (!T->ExceptionMessage().isEmpty()) std::fprintf(stderr, "ошибка: %s\n", qPrintable(T->ExceptionMessage()));
    };
    th->Start();
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}
