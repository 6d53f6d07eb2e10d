#pragma once
// Administration tools of the data module: resetting the document counters,
// refreshing index statistics, and the recompile commands (not available yet).
#include <QString>
#include <QStringList>
#include <functional>

class TFbDatabase;
class TMyWait;

// The document-number generators ("GEN_DOCS_%") the database has.
QStringList DocCounterGenerators(TFbDatabase* DB);

// Resets every document counter to 0, with the right to use the sequences
// alone (the workstations' login may). Only for administrators (others get the
// warning "Функция доступна только администраторам."), and only when Confirm
// answers yes (no confirmation: nothing happens). Shows "Операция завершена".
// Returns the number of counters reset, -1 when nothing was done.
int ClearGens(TFbDatabase* DB, bool IsAdmin, const std::function<bool(const QString&)>& Confirm);
// The question ClearGens asks.
QString ClearGensQuestion();

// Recomputes the selectivity of every user index, each in a write
// transaction of its own (a failure is logged and the next index goes on).
// Wait (made when nullptr) shows the progress; a stop between indexes ends
// the run without the final alert. A login without the right (the
// workstations' shared login of a shop whose database it does not own) is
// told who does it and how (IndexStatisticsByOwnerText) instead. Returns the
// number of indexes done.
int CheckIndexStatistics(TFbDatabase* DB, TMyWait* Wait = nullptr);
QString IndexStatisticsByOwnerText(const QString& User, const QString& Connect);

// Show "На данный момент процедура в разработке!" and change nothing.
void RecompileAllProcedures();
void RecompileAllTriggers();
