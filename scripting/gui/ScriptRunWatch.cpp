// The wait window over a script that runs long on the GUI thread.
//
// The GUI thread is busy running the script, so nothing of the program moves
// until the script ends. The engine hands each run to this watch about every
// 50 ms: once the run has taken longer than the set delay, the watch shows a
// stoppable wait window and, at each check, lets the program's events
// through, so that the window repaints and its stop button and Ctrl+Break can
// be pressed. Meanwhile the other windows take no input (no second command
// starts under the running one), the scheduler and the deferred calls wait
// (the busy counter is held) and the signals that end the program wait for
// the script to end (their pipe is a socket notifier, left out of these
// passes; the signal itself stops the script).
#include "scripting/gui/ScriptingGui.h"
#include "scripting/MyFastScript.h"
#include "scripting/ScriptRun.h"
#include "core/Busy.h"
#include "core/Wait.h"
#include "core/gui/WaitForm.h"
#include <QApplication>
#include <QKeyEvent>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace {

std::function<int()>& delaySource()
{
    static std::function<int()> f;
    return f;
}

bool isBreak(const QKeyEvent* e)
{
    // Ctrl+Break reaches Qt as Ctrl+Pause (or Cancel on some keyboards); on
    // X11 its key symbol is Break.
    constexpr quint32 kXBreak = 0xff6b;
    return (e->key() == Qt::Key_Pause || e->key() == Qt::Key_Cancel || e->nativeVirtualKey() == kXBreak)
           && (e->modifiers() & Qt::ControlModifier);
}

bool insideWaitWindow(QObject* o)
{
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) {
        if (auto* win = qobject_cast<QWindow*>(o))
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->windowHandle() == win) {
                    w = top;
                    break;
                }
    }
    return w && qobject_cast<TWaitForm*>(w->window());
}

class TScriptWaitWatch;
// The watched runs of the GUI thread, outermost first.
QList<TScriptWaitWatch*>& watches()
{
    static QList<TScriptWaitWatch*> l;
    return l;
}

class TScriptWaitWatch final : public QObject, public TfsRunWatch {
public:
    TScriptWaitWatch() { watches().append(this); }
    ~TScriptWaitWatch() override
    {
        watches().removeAll(this);
        if (m_wait)
            QCoreApplication::instance()->removeEventFilter(this);
    }

    void Check(TfsScript* Script, int64_t ElapsedMs) override
    {
        if (!m_wait) {
            if (ElapsedMs < ScriptWaitDelay())
                return;
            show(Script);
        }
        m_pumping = true;
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
        m_pumping = false;
        if (stopped())
            Script->Terminate();
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (!m_pumping)
            return false;
        switch (Event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            if (isBreak(static_cast<QKeyEvent*>(Event))) {
                m_break = true;
                return true;
            }
            [[fallthrough]];
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return !insideWaitWindow(Watched);
        case QEvent::Close:
            // The window manager's close of a window (its cross): not under a running script.
            return Event->spontaneous() && !insideWaitWindow(Watched);
        default:
            return false;
        }
    }

private:
    void show(TfsScript* Script)
    {
        QString name;
        if (auto* s = dynamic_cast<TMyFastScript*>(Script))
            name = s->ScriptName.isEmpty() ? s->FileName : s->ScriptName;
        m_busy = std::make_unique<TActiveProcess>();
        m_wait = std::make_unique<TMyWait>(name.isEmpty() ? QStringLiteral("Выполняется скрипт")
                                                          : QStringLiteral("Выполняется скрипт ") + name,
                                           nullptr, nullptr, true);
        m_wait->SetAdvancedText(QStringLiteral("Ctrl+Break - остановить"));
        m_wait->SetStopKey(Qt::Key_Pause);
        m_wait->SetStopKeyShiftState(int(Qt::ControlModifier));
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool stoppedSelf() const { return m_break || (m_wait && m_wait->Stopped()); }

    // Stopped itself, or a run it was started from was: that run can only
    // end once this one has.
    bool stopped() const
    {
        for (const TScriptWaitWatch* w : watches()) {
            if (w->stoppedSelf())
                return true;
            if (w == this)
                break;
        }
        return false;
    }

    std::unique_ptr<TActiveProcess> m_busy;
    std::unique_ptr<TMyWait> m_wait;
    bool m_pumping = false;
    bool m_break = false;
};

}  // namespace

int ScriptWaitDelay()
{
    const int ms = delaySource() ? delaySource()() : kDefaultScriptWaitDelay;
    return ms < 0 ? kDefaultScriptWaitDelay : ms;
}

void SetScriptWaitDelaySource(std::function<int()> Milliseconds) { delaySource() = std::move(Milliseconds); }

void InstallScriptRunWatch()
{
    fsSetRunWatchFactory([](TfsScript*) -> std::unique_ptr<TfsRunWatch> {
        // Only runs of the GUI thread: a worker's script has no window to show.
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!app || QThread::currentThread() != app->thread())
            return nullptr;
        return std::make_unique<TScriptWaitWatch>();
    });
}
