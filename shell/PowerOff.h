#pragma once
// Switching the computer off at the end of the run.
//
// ExitWinOnTerminate (default false) is set by the exit confirmation's
// "switch off" choice or by scripts through the application's property; the
// end of the run then asks the system to power off. The system is reached
// through IPowerOff: logind over D-Bus (org.freedesktop.login1, PowerOff,
// which asks the user's permission through polkit), or "systemctl poweroff"
// when D-Bus is not there. Tests install their own.
#include <QString>
#include <memory>

bool ExitWinOnTerminate();
void SetExitWinOnTerminate(bool Value);

class IPowerOff {
public:
    virtual ~IPowerOff() = default;
    // True when the request was accepted; Error tells why not.
    virtual bool PowerOff(QString& Error) = 0;
};
// The logind form with the systemctl fallback.
std::unique_ptr<IPowerOff> CreateSystemPowerOff();
// The implementation in use (the system's unless one was set; takes ownership).
void SetPowerOff(std::unique_ptr<IPowerOff> PowerOff);
IPowerOff* PowerOffService();
// At the end of the run: powers off when ExitWinOnTerminate is set; the
// outcome goes to the start log. Returns true when power-off was requested.
bool DoExitWinOnTerminate();
