#pragma once
// Starting a list window's background query and logging its time.
#include "core/DataFolder.h"
#include "core/Wait.h"
#include "db/DBThread.h"

#include <QPointer>
#include <QWidget>
#include <QString>
#include <cstdint>

// Gives Th the result table and a stoppable wait window with WaitText in
// Owner, calls (Owner->*Done)(Th) at its end while Owner exists, saves the
// statement under ClassName when the "DEBUG" flag is present, and starts it.
// With Shown the list loads in parts (TDBThread::LoadInParts): Shown is
// called after each part went into the result, First for the first one.
template <class Form, class Thread>
void StartListThread(Form* Owner, Thread* Th, TDataSet* Result, const QString& WaitText, const char* ClassName,
                     void (Form::*Done)(Thread*), void (Form::*Shown)(Thread*, bool First) = nullptr)
{
    if (Shown) {
        QPointer<Form> owner(Owner);
        Th->LoadInParts = true;
        Th->OnRowsLoaded = [owner, Shown](TDBThread* T, bool First) {
            if (owner)
                (owner.data()->*Shown)(static_cast<Thread*>(T), First);
        };
    }
    Th->SetReturnData(Result);
    Th->SetWaitForm(new TMyWaitOpening(WaitText, Owner, Owner, true));
    Th->FreeWaitForm = true;
    QPointer<Form> self(Owner);
    Th->OnTerminate = [self, Done](TDBThread* T) {
        if (self)
            (self.data()->*Done)(static_cast<Thread*>(T));
    };
    if (AppFlagExists(QStringLiteral("DEBUG")))
        Th->SaveSQLToFile(QString::fromLatin1(ClassName));
    Th->Start();
}

// The line "<class>: <seconds>с." of the log "CheckTimes".
void LogListThreadTime(const char* ClassName, int64_t StartTick);

// While a load runs: the window's panels, tool bars and tool buttons
// disabled, their states saved (Disable), and put back afterwards (Restore).
void DisableListControls(QWidget* Form);
void RestoreListControls(QWidget* Form);
