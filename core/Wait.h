#pragma once
// The wait handle: what every long operation shows while it works, and how a
// worker thread reports to it and learns that the user asked it to stop.
//
// TMyWait is the object callers create (on the main thread) around a loop or
// a background query; its window is built by the visual library
// (core/gui/WaitForm.h, InstallWaitForms) and is absent in programs without
// one. Its state lives in a TWaitHandle shared with the workers: every field
// is read and written under the handle's lock, stop requests are counted
// there, and a worker's changes reach the window as queued refreshes, so the
// window is only ever touched by the main thread. A handle outlives its
// TMyWait: once the wait is freed, Alive() reads false and updates are lost.
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

enum tWaitPosition { wpDefault, wpCenter, wpEdge };
// How a background query asks its wait whether to stop.
enum TWaitCommunicationType { wctActive, wctPassive, wctActiveAutoInterval, wctCS };

// Whether wpDefault stands at the edge (the setting "IndicatorPosOnEdge").
bool WaitIndicatorOnEdge();
void SetWaitIndicatorOnEdge(bool Value);

// The messages a worker may send or post to its wait.
enum TWaitMessageID {
    WM_WAIT_SETPOSMAX = 1201,   // wParam position, lParam maximum
    WM_WAIT_SETMAX = 1202,      // lParam maximum
    WM_WAIT_SETPOS = 1203,      // wParam position
    WM_WAIT_SETTEXT = 1204,     // texts given
    WM_WAIT_SETTEXTFREE = 1205, // texts given (posted form)
    WM_WAIT_STOPQUERY = 1206,   // only the stop answer
    WM_WAIT_VISIBLE = 1207,     // wParam visible flag
    WM_WAIT_ATTACHMENT = 1208,  // wParam high, lParam low 32 bits
    WM_WAIT_REFRESH = 1209,
    WM_WAIT_SHOWPROGRESS = 1210,
    WM_WAIT_HIDEPROGRESS = 1211,
};

class TMyWait;

// Thread-safe state of one wait.
class TWaitHandle {
public:
    TWaitHandle();
    // False once the TMyWait has been freed.
    bool Alive() const;

    int ProgressBarPos() const;
    int ProgressBarMin() const;
    int ProgressBarMax() const;
    QString Text() const;
    QString AdvancedText() const;
    bool VisibleProgress() const;
    bool CanStop() const;
    bool Stopped() const { return StoppingCNT() > 0; }
    int StoppingCNT() const;
    int64_t StoppingStartTC() const;
    int64_t ThreadID() const;
    int64_t AttachmentID() const;
    bool TimerActive() const;
    bool RefreshFull() const;
    bool Visible() const;

    void SetProgressBarPosition(int Value);
    void SetProgressBarMin(int Value);
    void SetProgressBarMax(int Value);
    void SetProgressBounds(int MinValue, int MaxValue);
    void IncProgress();
    void SetText(const QString& Value);
    void SetAdvancedText(const QString& Value);
    void SetVisibleProgress(bool Value);
    void SetCanStop(bool Value);
    void SetTimerActive(bool Value);
    void SetRefreshFull(bool Value);
    void SetThreadID(int64_t Value);
    void SetAttachmentID(int64_t Value);
    // True: one more stop request (the first one stamps the tick count), the
    // stop message goes to ThreadID's queue (or the caller's); False: reset.
    void SetStopped(bool Value);
    // 1 when the wait can be stopped and was stopped, else 0.
    int StopAnswer() const;
    // Applies one message of the table above and returns its answer (the
    // stop answer, or 0 for the messages without one).
    int Perform(int Msg, int64_t WParam = 0, int64_t LParam = 0, const QString* Text = nullptr,
                const QString* AdvancedText = nullptr);
    // Asks the main thread to repaint the window (directly when called there).
    void RefreshData();

private:
    friend class TMyWait;
    enum Request { rqRefresh = 1, rqShowProgress = 2, rqHideProgress = 4, rqShow = 8, rqHide = 16 };
    void Queue(int Requests);
    struct Data;
    std::unique_ptr<Data> d;
};

// What the visual library implements for one wait window.
class IWaitView {
public:
    virtual ~IWaitView() = default;
    virtual QObject* Object() = 0;  // the window
    virtual void RefreshData() = 0;
    virtual void ShowProgress() = 0;
    virtual void HideProgress() = 0;
    virtual void ShowView(bool Activate) = 0;
    virtual void HideView() = 0;
    virtual bool ViewVisible() const = 0;
    virtual void SetViewParent(QObject* Parent) = 0;
    virtual QObject* ViewParent() const = 0;
    virtual QObject* ProgressControl() = 0;
    // The parent's controls: disable (counted per control) or give back.
    virtual void DisableParentControls() = 0;
    virtual void RestoreParentControls() = 0;
};
using TWaitViewFactory = std::function<IWaitView*(TMyWait* Wait, int FormType, bool WaitCursor)>;
// Installed by the visual library; without one a wait has no window.
void SetWaitViewFactory(TWaitViewFactory Factory);
// Installed by the visual library: stops the operation of CanStop waits
// when their form is closed (a form that owns no helper yet gets one).
void SetWaitCloseGuardInstaller(std::function<void(QObject* Form)> Installer);

class TMyWait : public QObject {
    Q_OBJECT
    // What scripts reach by name (the wait window a script is handed).
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString AdvancedText READ AdvancedText WRITE SetAdvancedText)
    Q_PROPERTY(int Position READ ProgressBarPos WRITE SetProgressBarPosition)
    Q_PROPERTY(int Min READ ProgressBarMin WRITE SetProgressBarMin)
    Q_PROPERTY(int Max READ ProgressBarMax WRITE SetProgressBarMax)
    Q_PROPERTY(bool VisibleProgress READ VisibleProgress WRITE SetVisibleProgress)
    Q_PROPERTY(bool CanStop READ CanStop WRITE SetCanStop)
    Q_PROPERTY(bool Stopped READ Stopped WRITE SetStopped)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
public:
    TMyWait(const QString& pMSG, QObject* pOwner = nullptr, QObject* pParent = nullptr, bool pCanStop = false,
            bool pDisableControlsOnParent = false, tWaitPosition pWaitPos = wpDefault, bool pWaitCursor = true,
            bool pTimerActive = true, bool pActivateForm = false, int pFormType = 0);
    ~TMyWait() override;

    // The state shared with workers.
    std::shared_ptr<TWaitHandle> Handle() const { return m_h; }

    int ProgressBarPos() const { return m_h->ProgressBarPos(); }
    void SetProgressBarPosition(int v) { m_h->SetProgressBarPosition(v); }
    int ProgressBarMin() const { return m_h->ProgressBarMin(); }
    void SetProgressBarMin(int v) { m_h->SetProgressBarMin(v); }
    int ProgressBarMax() const { return m_h->ProgressBarMax(); }
    void SetProgressBarMax(int v) { m_h->SetProgressBarMax(v); }
    Q_INVOKABLE void SetProgressBounds(int a, int b) { m_h->SetProgressBounds(a, b); }
    Q_INVOKABLE void IncProgress() { m_h->IncProgress(); }
    QString Text() const { return m_h->Text(); }
    void SetText(const QString& v) { m_h->SetText(v); }
    QString AdvancedText() const { return m_h->AdvancedText(); }
    void SetAdvancedText(const QString& v) { m_h->SetAdvancedText(v); }
    bool VisibleProgress() const { return m_h->VisibleProgress(); }
    void SetVisibleProgress(bool v) { m_h->SetVisibleProgress(v); }
    Q_INVOKABLE void ShowProgress() { SetVisibleProgress(true); }
    Q_INVOKABLE void HideProgress() { SetVisibleProgress(false); }
    bool CanStop() const { return m_h->CanStop(); }
    void SetCanStop(bool v) { m_h->SetCanStop(v); }
    bool Stopped() const { return m_h->Stopped(); }
    void SetStopped(bool v) { m_h->SetStopped(v); }
    int StoppingCNT() const { return m_h->StoppingCNT(); }
    int64_t StoppingStartTC() const { return m_h->StoppingStartTC(); }
    bool TimerActive() const { return m_h->TimerActive(); }
    void SetTimerActive(bool v) { m_h->SetTimerActive(v); }
    bool RefreshFull() const { return m_h->RefreshFull(); }
    void SetRefreshFull(bool v) { m_h->SetRefreshFull(v); }
    int64_t ThreadID() const { return m_h->ThreadID(); }
    void SetThreadID(int64_t v) { m_h->SetThreadID(v); }
    int64_t AttachmentID() const { return m_h->AttachmentID(); }
    void SetAttachmentID(int64_t v) { m_h->SetAttachmentID(v); }

    tWaitPosition WaitPosition() const { return m_waitPosition; }
    void SetWaitPosition(tWaitPosition v) { m_waitPosition = v; }
    bool DisableControlsOnParent() const { return m_disableControls; }
    void SetDisableControlsOnParent(bool v);
    int StopKey() const { return m_stopKey; }
    void SetStopKey(int v) { m_stopKey = v; }
    int StopKeyShiftState() const { return m_stopKeyShift; }  // Qt::KeyboardModifiers; 0 = any
    void SetStopKeyShiftState(int v) { m_stopKeyShift = v; }
    std::function<void(TMyWait*)> OnFree;

    bool Visible() const;
    void SetVisible(bool v);
    Q_INVOKABLE void SHOW(bool pActivateForm = false);
    Q_INVOKABLE void HIDE();
    QObject* Parent() const;
    void SetParent(QObject* p);
    void RefreshData() { m_h->RefreshData(); }
    Q_INVOKABLE void SaveText();
    Q_INVOKABLE void RestoreText();

    // True when stopped or the application is terminating (pending events of
    // the main thread are processed first, so a click on the stop button counts).
    Q_INVOKABLE bool CheckStop();
    bool CheckStopHint();
    Q_INVOKABLE void CheckStopAbort();  // raises EAbort when stopped

    QObject* Form() const;
    IWaitView* View() const { return m_view; }
    bool FormAssigned() const { return m_view != nullptr; }
    QObject* GetProgressControl() const;

private:
    void RunRequests(int Requests);
    void ViewDestroyed();
    void ApplyControls(bool Disable);
    std::shared_ptr<TWaitHandle> m_h;
    IWaitView* m_view = nullptr;
    QPointer<QObject> m_viewObject;
    tWaitPosition m_waitPosition = wpDefault;
    bool m_disableControls = false;
    bool m_controlsDisabled = false;
    int m_stopKey = 0;
    int m_stopKeyShift = 0;
    QString m_oldText, m_oldAdvancedText;
    friend class TWaitHandle;
};

// The wait of a list query (nothing added).
class TMyWaitOpening : public TMyWait {
    Q_OBJECT
public:
    using TMyWait::TMyWait;
};

// Null-safe stop check: false without a wait.
bool CheckStop(TMyWait* Wait);

// The live waits of the process. The snapshot is what the hard-disconnect
// timer reads.
struct TWaitStopInfo {
    int StoppingCNT = 0;
    int64_t StoppingStartTC = 0;
    int64_t AttachmentID = 0;
};
int GetWaitFormCount();
QList<TMyWait*> MyWaitList();  // main thread
QList<TWaitStopInfo> MyWaitStopInfo();  // any thread
bool MyWaitListContains(const TMyWait* Wait);

// Identifier of the calling thread, as ThreadID holds it.
int64_t CurrentWaitThreadID();
// Gives the calling thread a new identifier (a worker that starts another
// job): stops posted to the old one no longer reach it.
void RenewWaitThreadID();
// Posts the stop message to a thread's queue (0: the calling thread).
void PostStopMessage(int64_t ThreadID);
// Removes one pending stop message of the calling thread; true when there was one.
bool CheckStopMessage();

// Asks every CanStop wait owned by Form (or standing on it) to stop; true
// when there is none at all.
bool StopFormWaits(QObject* Form);

// A pause that keeps the program responsive; ends early when the
// application terminates or Wait is stopped.
void DelayWithMessages(unsigned Milliseconds, TMyWait* Wait = nullptr);
