#pragma once
// The process-wide busy counter and deferred calls.
//
// Long stretches of work (start-up, saving a document, an upgrade) hold a
// TActiveProcess; work that may wait is queued with PostDeferredCall and run
// by a 1000 ms timer of the main thread once the counter is back at zero.
#include "core/DateTime.h"
#include "core/Object.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>

// Raises the busy counter while it lives (any thread).
class TActiveProcess {
public:
    TActiveProcess();
    ~TActiveProcess();
    TActiveProcess(const TActiveProcess&) = delete;
    TActiveProcess& operator=(const TActiveProcess&) = delete;
    static int Count();
};

// A reference to an object that notices when the object is freed: a TObject
// through its anchor, a QObject through QPointer, anything else by address only.
class TObjectRef {
public:
    TObjectRef() = default;
    template <class C>
    explicit TObjectRef(C* obj) : m_identity(static_cast<const void*>(obj)), m_set(obj != nullptr)
    {
        if constexpr (std::is_base_of_v<TObject, C>) {
            if (obj)
                m_anchor = obj->Anchor();
        } else if constexpr (std::is_base_of_v<QObject, C>) {
            m_qobject = obj;
        }
        m_tracked = std::is_base_of_v<TObject, C> || std::is_base_of_v<QObject, C>;
    }
    bool IsSet() const { return m_set; }
    // False once a tracked object has been freed.
    bool Alive() const
    {
        if (!m_set || !m_tracked)
            return true;
        if (!m_anchor.expired()) {
            auto a = m_anchor.lock();
            return a && a->object.load() != nullptr;
        }
        return !m_qobject.isNull();
    }
    const void* Identity() const { return m_identity; }

private:
    std::weak_ptr<TObjectAnchor> m_anchor;
    QPointer<QObject> m_qobject;
    const void* m_identity = nullptr;
    bool m_set = false;
    bool m_tracked = false;
};

// A method bound to its object, of the shape (Sender).
struct TNotifyMethod {
    std::function<void(TObject* Sender)> Call;
    TObjectRef Object;  // the bound object; unset for a free function
    QByteArray Code;    // identifies the method (with Object, the whole method)
    explicit operator bool() const { return bool(Call); }
};

template <class C>
TNotifyMethod Method(C* Obj, void (C::*M)(TObject*))
{
    TNotifyMethod m;
    m.Call = [Obj, M](TObject* s) { (Obj->*M)(s); };
    m.Object = TObjectRef(Obj);
    m.Code = QByteArray(reinterpret_cast<const char*>(&M), int(sizeof(M)));
    return m;
}
TNotifyMethod Method(void (*Func)(TObject*));

// One queued call.
struct ProcessStackREC {
    TNotifyMethod Func;
    TObjectRef SenderRef;
    TObject* Sender = nullptr;
    std::function<void()> Proc;  // run instead of Func when Func is empty
    TDateTime TimeCreate = 0;
    int TimeOut = 0;
    uint64_t TickCreate = 0;
};

// Appends a call; returns its index in the process stack. Main thread only.
int PostDeferredCall(TObject* Sender, int TimeOut, const TNotifyMethod& Func);
// Appends a parameterless call.
int PostDeferredProc(int TimeOut, std::function<void()> Proc);
// Runs the due calls (every call with Force) unless the busy counter is not 0.
// A call whose bound object or sender has been freed is dropped unrun. A
// failing call ends the pass with an error alert.
void RunDeferredCalls(bool Force);
// Removes every queued call of that method on that object.
void RemoveDeferredCall(const TNotifyMethod& Func);
int ProcessStackCount();
// Drops every queued call without running it.
void ClearDeferredCalls();
// Starts the 1000 ms timer of the main thread (done by the first post too).
void StartDeferredCallTimer();

// True when there is no application object, it has been told to terminate
// (ApplicationTerminate, or its event loop is ending), or it is being destroyed.
bool AppTerminating();
// Tells the application to terminate (quits its event loop).
void ApplicationTerminate();
// Clears the terminate request (for a new run of the event loop).
void ClearAppTerminating();
