#include "datamodule/AdminTools.h"

#include "core/ErrorHandler.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "datamodule/MetaCache.h"
#include "db/znFib.h"

#include <memory>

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
    const QStringList gens = DocCounterGenerators(DB);
    for (const QString& g : gens)
        DB->ExecuteImmediate(QStringLiteral("alter sequence ") + QuoteIdentifier(g) + QStringLiteral(" restart with 0"));
    CreateHintI(QStringLiteral("Операция завершена"));
    return int(gens.size());
}

int CheckIndexStatistics(TFbDatabase* DB, TMyWait* Wait) {
    const TVariantDynArray names = FibQueryValuesRowsDB(
        QStringLiteral("select rdb$index_name from rdb$indices  where rdb$system_flag = 0"), {}, DB);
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
    for (const Variant& v : names) {
        if (Wait->CheckStop()) return done;
        const QString name = v.ToString().trimmed();
        TFbTransaction tr(nullptr, DB);
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        try {
            DB->ExecuteImmediate(QStringLiteral(" set statistics index ") + QuoteIdentifier(name), &tr);
        } catch (const std::exception& e) {
            SaveToLog(QStringLiteral("errors"), QStringLiteral("Обновление статистики индекса ") + name +
                                                    QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
        tr.Commit();
        ++done;
        Wait->IncProgress();
    }
    if (Wait->CheckStop()) return done;
    CreateHintI(QStringLiteral("Операция завершена"));
    return done;
}

void RecompileAllProcedures() { CreateHintE(QStringLiteral("На данный момент процедура в разработке!")); }
void RecompileAllTriggers() { CreateHintE(QStringLiteral("На данный момент процедура в разработке!")); }
