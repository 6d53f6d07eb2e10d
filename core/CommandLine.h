#pragma once
// The program's command line: switches begin with "-" or "/"; a switch is
// KEY=value in one argument or KEY followed by its value in the next one.
// Keys are upper case; values keep their case. Short forms (SRV, S, U,
// USERNAME, PASS, P, DB, D, SC, UF) work in both forms.
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class TAppParamStr {
public:
    // Parses the process arguments (or those set by SetAppArguments). A parsing
    // error becomes an error alert; what was parsed so far is kept.
    TAppParamStr();
    // Parses the given arguments (index 0 is the program file).
    explicit TAppParamStr(const QStringList& Arguments);

    void Check();
    bool Find(const QString& ParamName) const;
    QString Values(const QString& Index) const;
    QString GetValues(const QString& Index) const { return Values(Index); }
    int Count() const { return int(FList.size()); }
    QString GetAllParams() const;

    QString Server() const;
    QString Database() const;
    QString UserName() const;
    QString Password() const;
    QString MainScriptLog() const;
    QString Ini() const;
    bool Auto() const;
    bool NoSave() const;
    bool NoSysTray() const;
    bool HasExit() const;
    bool Terminate() const { return HasExit(); }
    bool HasTerminate() const { return HasExit(); }
    QString AppPath() const;
    QString MainScript(int Index = 0) const;
    QString MainScriptByNUMBER(int Num) const;
    // Sleeps the calling thread for the seconds of "SLEEP" when present.
    void SleepFromCommandLine() const;

private:
    void setEntry(const QString& key, const QString& value);
    int indexOf(const QString& key) const;

    QStringList FArgs;
    QList<QPair<QString, QString>> FList;  // key (upper case), value
};

// One switch as the parser reads it: its key (upper case, short forms made
// full), its value and where the value stands: in the switch's own argument
// after "=" (ValueArg == KeyArg, from ValueOffset on), in the next value
// argument, or nowhere (ValueArg -1).
struct TCommandLineSwitch {
    QString Key, Value;
    int KeyArg = -1, ValueArg = -1, ValueOffset = 0;
};
// The switches of the arguments (index 0, the program file, is skipped).
QList<TCommandLineSwitch> CommandLineSwitches(const QStringList& Arguments);

// The process arguments used by TAppParamStr(); empty list = the real ones.
void SetAppArguments(const QStringList& Arguments);
QStringList AppArguments();

// The arguments as one command line for the start log, with the values of
// password switches (and any other secret, core/SecretMask.h) replaced by
// "***".
QString MaskedCommandLine(const QStringList& Arguments);

// The start log "StartExit" (limited to 10000000 bytes): "Старт с командной
// строкой: " and the command line with passwords masked; at the end "Выход".
void WriteStartLog(const QStringList& Arguments);
void WriteStartLog();
void WriteExitLog();

// Access rights: the users-and-rights subsystem installs the check at
// start-up. While no check is installed every right is refused, so that
// windows guarded by a right (the command-line window) stay closed.
void SetAccessRightCheck(std::function<bool(const QString& RightKey)> Check);
bool CheckAccessRight(const QString& RightKey);
