/*
 * Asks the system to switch the computer off when the flag was set during the run.
 * DoExitWinOnTerminate reads the flag, calls the installed IPowerOff and logs the outcome; the
 * system implementation is created on first use if none was set before. The flag is atomic, but
 * the service pointer has no lock of its own.
 */
#include "shell/PowerOff.h"

#include "core/LogFile.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <atomic>

namespace {
std::atomic<bool> g_exitWin{false};
std::unique_ptr<IPowerOff> g_powerOff;

class TSystemPowerOff : public IPowerOff {
public:
    bool PowerOff(QString& Error) override
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (bus.isConnected()) {
            QDBusInterface login(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                 QStringLiteral("org.freedesktop.login1.Manager"), bus);
            if (login.isValid()) {
                // Interactive: polkit may ask the user for the right.
                QDBusReply<void> r = login.call(QStringLiteral("PowerOff"), true);
                if (r.isValid())
                    return true;
                // The fallback is tried after a refused call too, not only without D-Bus. This
                // first reason is kept, and the texts from systemctl are used only when it is
                // empty.
                Error = r.error().message();
            }
        }
        QProcess p;
        p.start(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
        // Blocks the caller for up to 30 seconds; a program that cannot be started or does not end
        // in time counts as a failure.
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return true;
        if (Error.isEmpty())
            Error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        if (Error.isEmpty())
            Error = p.errorString();
        return false;
    }
};
}  // namespace

bool ExitWinOnTerminate()
{
    return g_exitWin.load();
}

void SetExitWinOnTerminate(bool Value)
{
    g_exitWin.store(Value);
}

std::unique_ptr<IPowerOff> CreateSystemPowerOff()
{
    return std::make_unique<TSystemPowerOff>();
}

void SetPowerOff(std::unique_ptr<IPowerOff> PowerOff)
{
    g_powerOff = std::move(PowerOff);
}

IPowerOff* PowerOffService()
{
    // After SetPowerOff with a null pointer, the next call creates the system implementation
    // again.
    if (!g_powerOff)
        g_powerOff = CreateSystemPowerOff();
    return g_powerOff.get();
}

bool DoExitWinOnTerminate()
{
    if (!ExitWinOnTerminate())
        return false;
    QString error;
    if (PowerOffService()->PowerOff(error)) {
        TLogFile(QStringLiteral("StartExit"), false, int64_t(10000000)).AddStr(QStringLiteral("Выключение компьютера"));
        return true;
    }
    TLogFile(QStringLiteral("StartExit"), false, int64_t(10000000)).AddStr(QStringLiteral("Не удалось выключить компьютер: ") + error);
    return false;
}
