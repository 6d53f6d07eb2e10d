/*
 * Maintenance commands that run Firebird statements on the caller's connection and report through
 * alerts. The counter reset collects the sequence names first, then moves each one in its own
 * query, after the administrator check and the confirmation. The statistics run walks the index
 * names and decides after each error whether to log it and go on or to give up. The recompile
 * commands only show an alert.
 */
#include "datamodule/AdminTools.h"

#include "core/DatabaseError.h"
#include "core/ErrorHandler.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "datamodule/MetaCache.h"
#include "db/znDBMeta.h"
#include "db/znFib.h"

#include <memory>

// The escape makes the underscores literal, since a bare one in LIKE matches any character:
// GEN_DOCSX1 is left out. System names can come padded with blanks, so they are trimmed before
// ClearGens quotes them.
QStringList DocCounterGenerators(TFbDatabase* DB) {
    QStringList r;
    for (const Variant& v : FibQueryValuesRowsDB(
             QStringLiteral("select trim(rdb$generator_name) from rdb$generators "
                            "where rdb$generator_name like 'GEN\\_DOCS\\_%' escape '\\' "
                            "and coalesce(rdb$system_flag, 0) = 0 order by rdb$generator_name"),
             {}, DB))
        r << v.ToString();
    return r;
}

QString ClearGensQuestion() {
    return QStringLiteral("Сбросить счетчики номеров всех документов? Нумерация документов начнется заново.");
}

int ClearGens(TFbDatabase* DB, bool IsAdmin, const std::function<bool(const QString&)>& Confirm) {
    if (!IsAdmin) {
        CreateHintW(QStringLiteral("Функция доступна только администраторам."));
        return -1;
    }
    if (!Confirm || !Confirm(ClearGensQuestion())) return -1;
    // The hourglass (and a wait window where the program shows them).
    TMyWait wait(QStringLiteral("Сброс счетчиков документов"));
    // For a counter at 57 the inner gen_id reads 57 and the outer one adds -57, giving 0. Firebird
    // sequences stand outside transactions, so counters already moved stay at 0 if a later query
    // throws.
    const QStringList gens = DocCounterGenerators(DB);
    // Each counter steps back by its own value: the right to use a sequence
    // does it, where "alter sequence" would need its owner's.
    for (const QString& g : gens)
        FibQueryValueDB(QStringLiteral("select gen_id(%1, -gen_id(%1, 0)) from rdb$database").arg(QuoteIdentifier(g)), {}, DB);
    CreateHintI(QStringLiteral("Операция завершена"));
    // 0 means the database has no such counters, unlike the -1 of a refusal.
    return int(gens.size());
}

QString IndexStatisticsByOwnerText(const QString& User, const QString& Connect) {
    return QStringLiteral("Статистику индексов пересчитывает владелец базы данных или администратор сервера Firebird, а "
                          "программа подключена к ней как «%1». Администратор выполняет на компьютере с программой:\n\n"
                          "orv_shop --upgrade %2\n\n(команда и обновляет базу данных до версии программы, и пересчитывает "
                          "статистику индексов).")
        .arg(User, Connect);
}

int CheckIndexStatistics(TFbDatabase* DB, TMyWait* Wait) {
    const QStringList names = FibUserIndexNames(DB);
    // Declared outside the branch so that a window made here lives until the function returns;
    // Wait only points to it.
    std::unique_ptr<TMyWait> own;
    if (!Wait) {
        own = std::make_unique<TMyWait>(QStringLiteral("Идет обновление статистики индексов базы"), nullptr, nullptr,
                                        true);
        Wait = own.get();
    } else {
        Wait->SetText(QStringLiteral("Идет обновление статистики индексов базы"));
    }
    Wait->SetAdvancedText(QString::number(names.size()) + QStringLiteral(" записей"));
    Wait->SetProgressBounds(0, int(names.size()));
    Wait->ShowProgress();
    int done = 0;
    for (const QString& name : names) {
        if (Wait->CheckStop()) return done;
        try {
            FibSetIndexStatistics(DB, name);
        } catch (const EDatabaseError& e) {
            if (e.HasCode(FbCodes::NoPrivilege)) {
                // Not this login's to do, for this index or any other.
                CreateHintE(IndexStatisticsByOwnerText(DB->UserName, DB->DatabaseName), QStringLiteral("Внимание!"), 0);
                return done;
            }
            SaveToLog(QStringLiteral("errors"), QStringLiteral("Обновление статистики индекса ") + name +
                                                    QStringLiteral(": ") + e.Message());
        }
        // Reached after a logged failure too: 40 names with 2 such failures still give 40.
        ++done;
        Wait->IncProgress();
    }
    // Catches a stop made during the last index, which the check in the loop no longer sees.
    if (Wait->CheckStop()) return done;
    CreateHintI(QStringLiteral("Операция завершена"));
    return done;
}

void RecompileAllProcedures() { CreateHintE(QStringLiteral("На данный момент процедура в разработке!")); }
void RecompileAllTriggers() { CreateHintE(QStringLiteral("На данный момент процедура в разработке!")); }
