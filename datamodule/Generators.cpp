/*
 * Reads and writes named text values in db_generators. Both calls pass their database work as a
 * lambda to Retry, which runs it again from the start while the server reports a lock conflict.
 * The lambda creates its own transaction, so a repeated attempt never continues a failed one.
 */
#include "datamodule/Generators.h"

#include "core/Exceptions.h"
#include "db/znFib.h"

#include <QElapsedTimer>
#include <QThread>

bool TDBGenerators::IsConcurrentError(const QString& Message) {
    // Upper-casing first makes the search ignore case; the phrase may stand anywhere in the text,
    // as in "concurrent transaction number is 512".
    return Message.toUpper().contains(QStringLiteral("CONCURRENT TRANSACTION"));
}

void TDBGenerators::Retry(const std::function<void()>& Body, bool RaiseWithPrefix) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        try {
            Body();
            return;
        } catch (const Exception& e) {
            // An error that is not a lock conflict leaves at once, without a pause or a second
            // attempt.
            if (!IsConcurrentError(e.Message())) throw;
            // The clock is read only after a failed attempt, so Body runs at least once, and an
            // attempt begun at 19900 ms may still finish past a 20000 ms limit.
            if (timer.elapsed() >= RetryTimeoutMs) {
                if (!RaiseWithPrefix) throw;
                throw Exception(QStringLiteral("Не могу заблокировать данные для проверки следующего номера. "
                                               "Попробуйте повторить позже.\rСообщение: ") +
                                e.Message());
            }
        }
        QThread::msleep(unsigned(RetryPauseMs));
    }
}

QString TDBGenerators::GetDBGenerator(const QString& Name, bool WithLock) {
    if (Name.trimmed().isEmpty()) throw Exception(QStringLiteral("Пустой параметр в функции GetDBGenerators"));
    QString result;
    Retry(
        [&] {
            TFbTransaction tr(nullptr, m_db);
            tr.SetParams(WithLock, false, false);
            const TVariantDynArray row = FibQueryValuesTrByName(
                QStringLiteral("select * from db_generators where name=:name") +
                    (WithLock ? QStringLiteral(" with lock") : QString()),
                {QStringLiteral("name")}, {Name}, &tr);
            result.clear();
            // With "select *" the value is taken by position: fvalue has to remain the second
            // column of the table.
            if (!row.empty() && row.size() > 1 && !row[1].IsEmptyOrNull()) result = row[1].ToString();
        },
        false);
    return result;
}

void TDBGenerators::SetDBGenerator(const QString& Name, const QString& Value) {
    if (Name.trimmed().isEmpty()) throw Exception(QStringLiteral("Пустой параметр в функции SetDBGenerators"));
    Retry(
        [&] {
            TFbTransaction tr(nullptr, m_db);
            tr.SetParams(true, false, false);
            DbHelpers::InTransaction(&tr, [&] {
                const TVariantDynArray row =
                    FibQueryValuesTrByName(QStringLiteral("select name, fvalue from db_generators where name=:name with lock"),
                                           {QStringLiteral("name")}, {Name}, &tr);
                // A stored "0041" with Value "0041" writes nothing; "0042" updates the row. A
                // missing row or a null or empty value never counts as the same, so it goes on to
                // the write, which inserts the row if there is none.
                const bool same = !row.empty() && !row[1].IsEmptyOrNull() && row[1].ToString() == Value;
                if (!same)
                    FibExecSQLTrByName(QStringLiteral("update or insert into db_generators(name,fvalue) "
                                                      "values(:name,:fvalue) matching(Name)"),
                                       {QStringLiteral("name"), QStringLiteral("fvalue")}, {Name, Value}, &tr);
            });
        },
        true);
}
