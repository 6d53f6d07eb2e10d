/*
 * Keeps a table of commands in a file and runs each one when its period has passed, driven by a
 * one-minute timer. A tick goes through DoTimerPeriodScript to RunDueCommands, which walks the
 * table, asks IsDue about the current row and hands the command to Runner. Table opens the file on
 * first use; once that fails, FUnreadable keeps the scheduler idle for the rest of its life. Calls
 * must not nest, because they share the table's one cursor, and FRunning guards that.
 */
#include "shell/PeriodFunc.h"

#include "core/Busy.h"
#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/LogFile.h"
#include "settings/UserProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {
TTimerPeriodFuncHelper* g_instance = nullptr;
}

TTimerPeriodFuncHelper::TTimerPeriodFuncHelper(const QString& FileName, TDateTime StartTime)
    : FFileName(FileName.isEmpty() ? DefaultFileName() : FileName), FStartTime(StartTime > 0 ? StartTime : Now())
{
    // The result text is dropped, so a command counts as failed only when an exception comes out
    // of Runner.
    Runner = [](const QString& command) {
        QString result;
        RunCommandLine(command, 0, true, result);
    };
    FTimer = new QTimer(this);
    FTimer->setInterval(60000);
    connect(FTimer, &QTimer::timeout, this, &TTimerPeriodFuncHelper::DoTimerPeriodScript);
    FTimer->start();
    Table();  // opened or created once, at start
}

TTimerPeriodFuncHelper::~TTimerPeriodFuncHelper()
{
    // An instance made directly, for instance with a file name of its own, leaves the shared
    // pointer alone.
    if (g_instance == this)
        g_instance = nullptr;
}

TTimerPeriodFuncHelper* TTimerPeriodFuncHelper::Start()
{
    if (!g_instance)
        g_instance = new TTimerPeriodFuncHelper();
    return g_instance;
}

TTimerPeriodFuncHelper* TTimerPeriodFuncHelper::Instance()
{
    return g_instance;
}

void TTimerPeriodFuncHelper::Finish()
{
    // Does nothing when there is no scheduler; a later Start creates a new one with a new start
    // time.
    delete g_instance;
    g_instance = nullptr;
}

QString TTimerPeriodFuncHelper::DefaultFileName()
{
    return GetAppDataFolder() + QFileInfo(AppFileName()).completeBaseName() + QStringLiteral(".PeriodFunc.CDS");
}

void TTimerPeriodFuncHelper::openTable()
{
    FTable = std::make_unique<TClientDataSet>();
    if (QFile::exists(FFileName)) {
        // A file that exists keeps the columns it has, which is why IsDue looks its fields up with
        // FindField and tests them for null pointers.
        FTable->LoadFromFile(FFileName);
        return;
    }
    FTable->FieldDefs.Add(QStringLiteral("ENABLED"), ftBoolean);
    FTable->FieldDefs.Add(QStringLiteral("COMMAND"), ftString, 1000);
    FTable->FieldDefs.Add(QStringLiteral("PERIOD"), ftInteger);
    FTable->FieldDefs.Add(QStringLiteral("LASTRUN"), ftDateTime);
    FTable->FieldDefs.Add(QStringLiteral("NAME"), ftString, 100);
    FTable->CreateDataSet();
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    FTable->SaveToFile(FFileName, dfXMLUTF8);
}

TClientDataSet* TTimerPeriodFuncHelper::Table()
{
    // Tested first, or each tick would try to open the file again and report it again.
    if (FUnreadable)
        return nullptr;
    if (!FTable)
        try {
            openTable();
        } catch (const Exception& e) {
            reportUnreadable(e.Message());
        } catch (const std::exception& e) {
            reportUnreadable(QString::fromUtf8(e.what()));
        }
    return FTable.get();
}

void TTimerPeriodFuncHelper::reportUnreadable(const QString& Error)
{
    // Told once; the file stays as it is for the administrator to mend or remove.
    FUnreadable = true;
    // openTable sets FTable before it loads the file, so a failed load leaves an object behind.
    // Without the reset, Table would return that one on the failing call.
    FTable.reset();
    const QString text = QStringLiteral("Файл периодических команд \"%1\" не читается: %2\r\n"
                                        "Команды из него не выполняются, файл оставлен без изменений. "
                                        "Исправьте или удалите его и перезапустите программу.")
                             .arg(QDir::toNativeSeparators(FFileName), Error);
    SaveToLog(QStringLiteral("periodfunc.log"), text);
    if (FBUserProgram().IsAdmin())
        CreateHintE(text, QStringLiteral("Периодические команды"));
}

bool TTimerPeriodFuncHelper::IsDue(TDateTime Now)
{
    TClientDataSet* t = Table();
    if (!t)
        return false;
    TField* enabled = t->FindField(QStringLiteral("ENABLED"));
    TField* command = t->FindField(QStringLiteral("COMMAND"));
    TField* period = t->FindField(QStringLiteral("PERIOD"));
    TField* lastRun = t->FindField(QStringLiteral("LASTRUN"));
    if (!enabled || !command || !period || enabled->IsNull() || !enabled->AsBoolean())
        return false;
    if (command->AsString().trimmed().isEmpty() || period->IsNull() || period->AsInteger() <= 0)
        return false;
    // The later of start and last run counts. With a start at 10:00, a last run at 9:50 and a
    // period of 30, the row is due at 10:30 and then, stamped 10:30, at 11:00.
    TDateTime base = FStartTime;
    if (lastRun && !lastRun->IsNull() && lastRun->AsDateTime() > base)
        base = lastRun->AsDateTime();
    // Whole minutes, compared in milliseconds so that rounding of the
    // day fraction cannot make a row one tick late.
    const double elapsedMs = (Now - base) * 86400000.0;
    // Half a millisecond is allowed for rounding: a period of 5 needs 300000 ms, and 299999.6 ms
    // already passes.
    return elapsedMs + 0.5 >= double(period->AsInteger()) * 60000.0;
}

int TTimerPeriodFuncHelper::RunDueCommands(TDateTime Now)
{
    if (FRunning)
        return 0;
    FRunning = true;
    // Clears FRunning on every way out, including the return for an unreadable file and an
    // exception; a flag left set would stop all later ticks.
    struct Reset {
        bool& f;
        ~Reset() { f = false; }
    } reset{FRunning};
    TClientDataSet* t = Table();
    if (!t)
        return 0;  // an unreadable file runs nothing
    TActiveProcess busy;
    int ran = 0;
    t->First();
    while (!t->Eof()) {
        if (IsDue(Now)) {
            const QString command = t->FieldByName(QStringLiteral("COMMAND"))->AsString().trimmed();
            // The stamp is saved before the command starts, so a command that fails, or ends the
            // program, is not due again until its next period.
            t->Edit();
            t->FieldByName(QStringLiteral("LASTRUN"))->SetValue(Variant::FromDateTime(Now));
            t->Post();
            t->SaveToFile(FFileName, dfXMLUTF8);
            ++ran;
            try {
                Runner(command);
            } catch (const Exception& e) {
                SaveToLog(QStringLiteral("periodfunc.log"), command + QStringLiteral(": ") + e.Message());
                CreateHintE(e.Message(), QStringLiteral("Ошибка выполнения периодической команды"));
            } catch (const std::exception& e) {
                SaveToLog(QStringLiteral("periodfunc.log"), command + QStringLiteral(": ") + QString::fromUtf8(e.what()));
                CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка выполнения периодической команды"));
            }
        }
        t->Next();
    }
    return ran;
}

void TTimerPeriodFuncHelper::DoTimerPeriodScript()
{
    // A tick that is passed over is not made up for: the rows stay due and the next free tick
    // takes them.
    if (TActiveProcess::Count() != 0 || FRunning)
        return;
    try {
        RunDueCommands(::Now());
    } catch (const Exception& e) {
        SaveToLog(QStringLiteral("periodfunc.log"), e.Message());
    }
}
