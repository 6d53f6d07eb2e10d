/*
 * Takes an error from the throw to the user's screen and the disk, through hooks that other code
 * installs at run time. Alerts go through CreateHint and exceptions through HandleException, and
 * both fall back to the debug log when no hook is set. The hooks share one mutex, under which they
 * are copied out and then called unlocked. The replaced __cxa_throw fills a frame buffer of the
 * throwing thread while tracking is on, and SaveStackReport turns that buffer into a text file. A
 * report therefore has to be made on the thread that threw, before its next throw overwrites the
 * frames.
 */
#include "core/ErrorHandler.h"

#include "core/DataFolder.h"
#include "core/DatabaseError.h"
#include "core/SecretMask.h"
#include "core/UserErrors.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QVariant>

#include <atomic>
#include <optional>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <typeinfo>

namespace {
// Guards the hook variables below. It is not recursive and is released before a hook is called, so
// a hook may raise another alert or replace hooks without a deadlock.
QMutex g_hookLock;
THintHandler g_hintHandler;
std::function<int()> g_hintsCount;
std::function<void()> g_closeHints;
TCommandRunner g_commandRunner;
TExceptionSink g_sink;
TGlobalExceptionHandler g_handler;

// Deeper stacks lose their outermost callers, because backtrace fills the buffer from the
// innermost frame outwards.
constexpr int kMaxFrames = 64;
std::atomic<bool> g_tracking{false};
// One buffer a thread, so a throw elsewhere does not overwrite the stack being reported here.
thread_local void* t_frames[kMaxFrames];
thread_local int t_frameCount = 0;

// Turns "St13runtime_error" into "std::runtime_error". A name that cannot be demangled comes back
// unchanged.
QString demangle(const char* name)
{
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && d) {
        // The runtime allocates this buffer with malloc, so it must go back through free, not
        // delete.
        QString s = QString::fromUtf8(d);
        std::free(d);
        return s;
    }
    return QString::fromUtf8(name);
}
}  // namespace

// Records the stack of every C++ throw while tracking is on, then passes the
// throw on to the runtime.
extern "C" [[noreturn]] void __cxa_throw(void* thrown, void* tinfo, void (*dest)(void*))
{
    using ThrowFn = void (*)(void*, void*, void (*)(void*));
    // RTLD_NEXT skips this definition and finds the runtime's own; a plain lookup could return
    // this function and recurse without end.
    static ThrowFn real = reinterpret_cast<ThrowFn>(dlsym(RTLD_NEXT, "__cxa_throw"));
    // Relaxed order is enough, as the flag publishes no other data.
    if (g_tracking.load(std::memory_order_relaxed))
        t_frameCount = backtrace(t_frames, kMaxFrames);
    real(thrown, tinfo, dest);
    std::abort();
}

// Returns the alert object, or null when the text was only logged. An outage result that holds a
// null pointer still ends the call here; only an empty optional lets the alert go on.
QObject* CreateHint(const QString& Msg, const QString& Header, int Sec, const QString& CommandLine,
                    TMsgDlgType HintType)
{
    // A lost connection is told by one alert an outage, whoever meets it.
    if (const std::optional<QObject*> outage = LostConnectionAlert(Msg, Header))
        return *outage;
    THintHandler h;
    {
        QMutexLocker lock(&g_hookLock);
        h = g_hintHandler;
    }
    if (h)
        return h(Msg, Header, Sec, CommandLine, HintType);
    // Indexed by HintType, so the order must follow the values of TMsgDlgType.
    static const char* const kinds[] = {"warning", "error", "information", "confirmation", "custom"};
    // A header of one blank stands for "no header" and is logged as empty text.
    qWarning().noquote() << "alert" << kinds[HintType] << (Header == QLatin1String(" ") ? QString() : Header) << Msg;
    return nullptr;
}

QObject* CreateHintW(const QString& Msg, const QString& Header, int Sec, const QString& CommandLine)
{
    return CreateHint(Msg, Header, Sec, CommandLine, mtWarning);
}
QObject* CreateHintE(const QString& Msg, const QString& Header, int Sec, const QString& CommandLine)
{
    return CreateHint(Msg, Header, Sec, CommandLine, mtError);
}
QObject* CreateHintI(const QString& Msg, const QString& Header, int Sec, const QString& CommandLine)
{
    return CreateHint(Msg, Header, Sec, CommandLine, mtInformation);
}
QObject* CreateHintC(const QString& Msg, const QString& Header, int Sec, const QString& CommandLine)
{
    return CreateHint(Msg, Header, Sec, CommandLine, mtConfirmation);
}

// Replaces the former handler; an empty one brings back plain logging.
void SetHintHandler(THintHandler Handler)
{
    QMutexLocker lock(&g_hookLock);
    g_hintHandler = std::move(Handler);
}

void SetHintStackHooks(std::function<int()> Count, std::function<void()> CloseAll)
{
    QMutexLocker lock(&g_hookLock);
    g_hintsCount = std::move(Count);
    g_closeHints = std::move(CloseAll);
}

int OpenHintsCount()
{
    std::function<int()> count;
    {
        QMutexLocker lock(&g_hookLock);
        count = g_hintsCount;
    }
    return count ? count() : 0;
}

void CloseOpenHints()
{
    std::function<void()> close;
    {
        QMutexLocker lock(&g_hookLock);
        close = g_closeHints;
    }
    if (close) close();
}

void SetCommandRunner(TCommandRunner Runner)
{
    QMutexLocker lock(&g_hookLock);
    g_commandRunner = std::move(Runner);
}

bool HasCommandRunner()
{
    QMutexLocker lock(&g_hookLock);
    return bool(g_commandRunner);
}

// Without a runner this throws instead of falling back, since the caller waits for ResultText.
// HasCommandRunner tells beforehand whether one is set.
void RunCommandLine(const QString& Command, int Kind, bool Flag, QString& ResultText)
{
    TCommandRunner r;
    {
        QMutexLocker lock(&g_hookLock);
        r = g_commandRunner;
    }
    if (!r)
        throw Exception(QStringLiteral("Не задан исполнитель команд"));
    r(Command, Kind, Flag, ResultText);
}

void SetGlobalExceptionSink(TExceptionSink Sink)
{
    QMutexLocker lock(&g_hookLock);
    g_sink = std::move(Sink);
}

TExceptionSink GlobalExceptionSink()
{
    QMutexLocker lock(&g_hookLock);
    return g_sink;
}

void SetGlobalExceptionHandler(TGlobalExceptionHandler Handler)
{
    QMutexLocker lock(&g_hookLock);
    g_handler = std::move(Handler);
}

// An installed handler takes over completely: the sink, the stack report and the log line below
// are then skipped.
void HandleException(QObject* Sender, const Exception& E)
{
    TGlobalExceptionHandler h;
    {
        QMutexLocker lock(&g_hookLock);
        h = g_handler;
    }
    if (h) {
        h(Sender, E);
        return;
    }
    // GlobalExceptionSink takes g_hookLock itself, so the lock must already be released here.
    if (auto sink = GlobalExceptionSink())
        sink(Sender, E);
    SaveStackReport(E);
    qCritical().noquote() << E.ClassName() << E.Message();
}

// Decides between a mild warning and full error handling. A database error is judged by its
// connection state and codes alone and never reaches the class list at the end.
bool IsUserInputError(const Exception& E)
{
    if (dynamic_cast<const EAbort*>(&E))
        return false;
    if (auto* db = dynamic_cast<const EDatabaseError*>(&E))
        return !db->IsConnectionLost() && !db->HasCode(FbCodes::IoError);
    return dynamic_cast<const EConvertError*>(&E) || dynamic_cast<const EInOutError*>(&E) ||
           dynamic_cast<const EInputError*>(&E) || dynamic_cast<const EVariantError*>(&E);
}

void HandleUserInputError(QObject* Sender, const Exception& E)
{
    if (!IsUserInputError(E)) {
        HandleException(Sender, E);
        return;
    }
    // The header names the window: the title of the sender or of its nearest parent that has one.
    QString header;
    for (QObject* o = Sender; o && header.isEmpty(); o = o->parent())
        if (o->isWidgetType())
            header = o->property("windowTitle").toString();
    // The blank is the mark CreateHint knows for a missing header, used when no window up the
    // parent chain has a title.
    CreateHintW(ReportUserError(E, header), header.isEmpty() ? QStringLiteral(" ") : header);
}

// The caller owns the result, which is null when no exception is being handled. Rethrowing is the
// way to learn the type behind the exception_ptr; foreign types are wrapped in EExternalException
// with their demangled type name.
Exception* CurrentExceptionCopy()
{
    std::exception_ptr p = std::current_exception();
    if (!p)
        return nullptr;
    try {
        std::rethrow_exception(p);
    } catch (const Exception& e) {
        return e.Clone();
    } catch (const std::exception& e) {
        return new EExternalException(QString::fromLocal8Bit(e.what()), demangle(typeid(e).name()));
    } catch (...) {
        // Null for an exception that did not come from C++ code, hence the fallback name.
        std::type_info* t = abi::__cxa_current_exception_type();
        return new EExternalException(QStringLiteral("Неизвестная ошибка"),
                                      t ? demangle(t->name()) : QStringLiteral("Exception"));
    }
}

// Meant for a catch block; elsewhere it does nothing. The copy dies on return, so a handler must
// not keep a reference to it.
void HandleCurrentException(QObject* Sender)
{
    std::unique_ptr<Exception> e(CurrentExceptionCopy());
    if (e)
        HandleException(Sender, *e);
}

// Switches recording on for all threads at once. Stopping it leaves the frames already recorded in
// place until ClearLastExceptionStack, which empties the calling thread's buffer only.
void StartExceptionTracking()
{
    g_tracking = true;
}

void StopExceptionTracking()
{
    g_tracking = false;
}

bool ExceptionTrackingActive()
{
    return g_tracking;
}

QStringList LastExceptionStack()
{
    QStringList lines;
    // Frame 0 is the recorder itself.
    for (int i = 1; i < t_frameCount; ++i) {
        void* addr = t_frames[i];
        Dl_info info{};
        // Padded to 16 hex digits: 0x401a2b gives "[0000000000401a2b]".
        QString line = QStringLiteral("[%1]").arg(quintptr(addr), 16, 16, QLatin1Char('0'));
        if (dladdr(addr, &info) && info.dli_sname) {
            const quintptr off = quintptr(addr) - quintptr(info.dli_saddr);
            line += QLatin1Char(' ') + demangle(info.dli_sname) + QStringLiteral("+0x") + QString::number(off, 16);
        } else if (dladdr(addr, &info) && info.dli_fbase) {
            // With no symbol known, the offset from the module's load base is given, which stays
            // the same wherever the module is loaded.
            line += QStringLiteral(" +0x") + QString::number(quintptr(addr) - quintptr(info.dli_fbase), 16);
        }
        lines << line;
    }
    return lines;
}

void ClearLastExceptionStack()
{
    t_frameCount = 0;
}

namespace {
// The clock is read once, so date and time cannot straddle a midnight. Milliseconds are not
// padded: 09:07:02.045 ends in "09_07_02_45".
QString errorStamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return QStringLiteral("%1_%2_%3_%4_%5_%6_%7")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(t.msec());
}

// Number 0 gives "base.log", 1 gives "base_1.log".
QString reportName(const QString& base, int n)
{
    return n == 0 ? base + QStringLiteral(".log") : base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".log");
}
}  // namespace

// Only looks for a free name; neither the file nor the folder is created.
QString ErrorLogName()
{
    const QString base = GetAppDataFolder() + QStringLiteral("Errors/err_") + errorStamp();
    for (int n = 0;; ++n) {
        const QString name = reportName(base, n);
        if (!QFile::exists(name))
            return name;
    }
}

// Returns the path of the written file, or an empty string when there is no stack to report or the
// file could not be written. An empty Stack means the last throw recorded on the calling thread.
QString SaveStackReport(const Exception& E, const QStringList& Stack)
{
    const QStringList stack = Stack.isEmpty() ? LastExceptionStack() : Stack;
    if (stack.isEmpty())
        return QString();
    QString text = QStringLiteral("Ошибка: ") + E.Message() + QStringLiteral("\r\n") + QStringLiteral("Класс ошибки: ")
        + E.ClassName() + QStringLiteral("\r\n\r\n");
    for (const QString& l : stack)
        text += l + QStringLiteral("\r\n");
    // The program's own file, in the platform's code page; no secret of the
    // message (a command line, a URL) reaches it.
    const QByteArray bytes = MaskSecrets(text).toUtf8();
    const QString folder = GetAppDataFolder() + QStringLiteral("Errors");
    if (!QDir().mkpath(folder))
        return QString();
    const QString base = folder + QStringLiteral("/err_") + errorStamp();
    // The file is created exclusively, so two reports of one millisecond
    // (from two threads or two processes) get two files.
    for (int n = 0; n < 10000; ++n) {
        QFile f(reportName(base, n));
        // NewOnly makes the open fail when the name is taken, and the loop then tries the next
        // number.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const bool ok = f.write(bytes) == bytes.size();
            f.close();
            return ok ? f.fileName() : QString();
        }
        if (!f.exists())
            return QString();  // no access: give up rather than loop
    }
    return QString();
}

// Recognised by the database's sort error code or, for any class of exception, by the system's
// message text.
bool IsTempSpaceError(const Exception& E)
{
    const auto* db = dynamic_cast<const EDatabaseError*>(&E);
    if (db && db->HasCode(FbCodes::SortError))
        return true;
    return E.Message().contains(QLatin1String("No space left on device"), Qt::CaseInsensitive);
}

// Only a lack of temporary space gets the reworded text; other errors keep their own message.
QString DatabaseErrorText(const Exception& E)
{
    return IsTempSpaceError(E) ? UserErrorText(E) : E.Message();
}
