/*
 * Runs the given work on a new thread while a local event loop keeps the calling thread handling
 * messages, and turns the exceptions it catches into fields of the returned outcome.
 */
#include "inventory/gui/InventoryWorker.h"

#include "core/Exceptions.h"
#include "core/DatabaseError.h"

#include <QEventLoop>
#include <QThread>

TWorkerOutcome RunWaitedWorker(TMyWait& Wait, const std::function<void(const std::shared_ptr<TWaitHandle>&)>& Work)
{
    std::shared_ptr<TWaitHandle> h = Wait.Handle();
    TWorkerOutcome out;
    QThread* th = QThread::create([&] {
        try {
            Work(h);
        } catch (const EAbort&) {
            out.Stopped = true;
        } catch (const EDatabaseError& e) {
            if (e.IsConnectionLost()) out.Lost = true; else out.Error = e.Message();
        } catch (const Exception& e) {
            out.Error = e.Message();
        } catch (const std::exception& e) {
            out.Error = QString::fromUtf8(e.what());
        }
    });
    QEventLoop loop;
    QObject::connect(th, &QThread::finished, &loop, &QEventLoop::quit);
    th->start();
    loop.exec();
    // The thread body uses h, out and Work by reference, so it must have ended before this
    // function returns.
    th->wait();
    delete th;
    return out;
}
