#pragma once
// The scheduler of periodic commands.
//
// The table "<program>.PeriodFunc.CDS" in the data folder (a client-dataset
// file, created empty on first use) holds one command per row:
//   ENABLED  Boolean      the row takes part (empty = no)
//   COMMAND  String(1000) a command string for the command runner (a script
//                         file, "?" and name=value pairs; a report; a program)
//   PERIOD   Integer      minutes between two runs; 0 or less never runs
//   LASTRUN  DateTime     when the command last ran (empty = never)
//   NAME     String(100)  free text for the user
// Rule: a row is due when it is enabled, has a period, and at least PERIOD
// minutes have passed since the later of its last run and the program's
// start (so nothing runs at start-up itself). A timer ticks every 60 s; a
// tick runs the due rows in table order, but only while the busy counter is
// 0; each run stamps LASTRUN and saves the table, also when the command
// fails (a failing command is logged to "periodfunc.log" and shown as an
// error alert, and waits for its next period).
#include "core/DateTime.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTimer;
class TClientDataSet;

class TTimerPeriodFuncHelper : public QObject {
    Q_OBJECT
public:
    // FileName: the table (empty = the program's table in the data folder).
    explicit TTimerPeriodFuncHelper(const QString& FileName = QString(), TDateTime StartTime = 0);
    ~TTimerPeriodFuncHelper() override;

    // The scheduler of the run: created once at load and kept until Finish.
    static TTimerPeriodFuncHelper* Start();
    static TTimerPeriodFuncHelper* Instance();
    static void Finish();

    static QString DefaultFileName();
    QString FileName() const { return FFileName; }
    TDateTime StartTime() const { return FStartTime; }
    // The table, opened (or created) on first use; nullptr when the file
    // cannot be read: that is logged and told to an administrator once, the
    // file is left as it is and nothing runs until the program starts again.
    TClientDataSet* Table();
    bool Unreadable() const { return FUnreadable; }
    // Runs one command; the default hands it to the command runner.
    std::function<void(const QString& Command)> Runner;

    // The timer's tick: runs the due commands unless the program is busy.
    void DoTimerPeriodScript();
    // Runs the rows due at Now; returns how many ran.
    int RunDueCommands(TDateTime Now);
    bool IsDue(TDateTime Now);  // the current row
    QTimer* Timer() const { return FTimer; }

private:
    void openTable();
    void reportUnreadable(const QString& Error);
    bool FUnreadable = false;
    QString FFileName;
    TDateTime FStartTime;
    std::unique_ptr<TClientDataSet> FTable;
    QTimer* FTimer = nullptr;
    bool FRunning = false;
};
