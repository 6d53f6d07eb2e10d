#pragma once
// The user's side of a run of a mark list window's MDLP actions: the
// questions, the operation date, the refusal reason, the log and the wait
// window (the window's dialogs, or a test's answers).
#include "core/DateTime.h"

#include <QString>

class IMarksRunUI {
public:
    virtual ~IMarksRunUI() = default;
    virtual bool Confirm(const QString& Text) = 0;
    // "Укажите дату и время операции (локальные)"; Value 0 starts at the current time.
    virtual bool AskOperDT(TDateTime& Value) = 0;
    // "Укажите причину отказа" (not empty).
    virtual bool AskRefusalReason(QString& Value) = 0;
    virtual void Log(const QString& Text, bool Warning, bool Error) = 0;
    // "Дождитесь тикета" with the header "Документ сформирован и отправлен".
    virtual void DocumentSent() = 0;
    virtual void BeginWait(const QString& Text, int Max) = 0;
    virtual void StepWait() = 0;
    virtual void EndWait() = 0;
    // The wait window's stop was pressed.
    virtual bool Stopped() { return false; }
};

// Ends the wait window of a run however the run ends.
struct TMarksWaitGuard {
    IMarksRunUI& UI;
    ~TMarksWaitGuard() { UI.EndWait(); }
};
