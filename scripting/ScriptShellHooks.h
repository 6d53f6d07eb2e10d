#pragma once
// What the general script module's shell functions need from the libraries
// above the script engine: program starters, the program's own windows and
// keys, the workstation's users (set by the visual script library), and the
// signing engine of certificate functions (set by the signer when it is
// linked). An unset hook answers as a failure, never as a success.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

struct TScriptShellHooks {
    // FileExecute / FileExecuteWait of the core: a code above 32 when started
    // (the exit code for the waiting one).
    std::function<unsigned(const QString& commandLine, int execState)> FileExecute;
    std::function<unsigned(const QString& commandLine, int execState)> FileExecuteWait;
    // Opens a file with parameters in Directory; Wait waits for its end.
    // True when it started (and, waiting, ended).
    std::function<bool(const QString& fileName, const QString& parameters, const QString& directory, bool wait)> ShellExec;
    // The titles of the program's own top-level windows.
    std::function<QStringList()> Tasks;
    // Keys for the program's active window; false when none takes them.
    std::function<bool(const QString& keys, bool wait)> SendKeys;
    std::function<void(int vk, int scanCode, bool up)> SendKey;
    // Brings the program's window of that title to the front.
    std::function<bool(const QString& title)> AppActivate;
    std::function<void(QStringList& users)> LocalUserList;
};
void SetScriptShellHooks(const TScriptShellHooks& hooks);
TScriptShellHooks& ScriptShellHooks();

// One request of a certificate function to the signing engine.
struct TScriptSignRequest {
    enum Operation { SignString, SignBase64, SignStream, Decrypt, Certificate };
    Operation Op = SignString;
    QByteArray Data;  // the string (UTF-8), the decoded Base64, the stream's content or the encrypted text
    QString ThumbPrint;
    bool DeleteEol = true;
    bool Detached = false;
    bool CanUseLocalMachineStore = false;
    QString OID;
};

// The signing engine of the certificate functions: returns the engine's text
// and raises its errors. Until one is set, every certificate function raises
// "Подпись недоступна: модуль подписи не подключён".
class IScriptCertificateSigner {
public:
    virtual ~IScriptCertificateSigner() = default;
    virtual QString Execute(const TScriptSignRequest& request) = 0;
};
void SetScriptCertificateSigner(IScriptCertificateSigner* signer);  // not owned; nullptr unsets
IScriptCertificateSigner* ScriptCertificateSigner();
