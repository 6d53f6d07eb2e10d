#include "core/UserErrors.h"

#include "core/DatabaseError.h"
#include "core/ErrorHandler.h"
#include "core/LogFile.h"

#include <atomic>

namespace {

// Firebird codes read only here.
constexpr int64_t kConvertError = 335544334;       // isc_convert_error
constexpr int64_t kNoDuplicates = 335544349;       // isc_no_dup
constexpr int64_t kForeignKey = 335544466;         // isc_foreign_key
constexpr int64_t kSortError = 335544675;          // isc_sort_err
constexpr int64_t kSortMemoryError = 335544676;    // isc_sort_mem_err
constexpr int64_t kIoCreateError = 335544733;      // isc_io_create_err
constexpr int64_t kIoWriteError = 335544737;       // isc_io_write_err
constexpr int64_t kNumericOutOfRange = 335544916;  // isc_numeric_out_of_range

// The Russian sentence for an error of the database engine, by its codes.
QString engineErrorLead(const EDatabaseError& E)
{
    const QString text = E.Message();
    const auto says = [&](const char* Part) { return text.contains(QLatin1String(Part), Qt::CaseInsensitive); };
    if (E.IsConnectionLost())
        return QStringLiteral("Потеряно соединение с базой данных. Подключитесь к базе данных заново.");
    if (E.HasCode(kSortError) || E.HasCode(kSortMemoryError) || E.HasCode(kIoWriteError) || E.HasCode(kIoCreateError) ||
        says("No space left"))
        return QStringLiteral("Серверу базы данных не хватило места на диске для временных файлов, и запрос остановлен. "
                              "Сузьте условия отбора (склад, товар, даты) или освободите место на диске сервера и "
                              "повторите запрос.");
    if (E.HasCode(FbCodes::StringTruncation) || says("string right truncation"))
        return QStringLiteral("Введенное значение длиннее, чем допускает поле базы данных.");
    if (E.HasCode(kNumericOutOfRange) || E.HasCode(kConvertError) || E.HasCode(FbCodes::ArithmeticError))
        return QStringLiteral("Введенное значение не подходит полю базы данных (неверное число, дата или слишком "
                              "большое значение).");
    if (E.IsLockConflict())
        return QStringLiteral("Данные изменены или заблокированы другим пользователем. Повторите действие позже.");
    if (E.HasCode(FbCodes::UniqueKeyViolation) || E.HasCode(kNoDuplicates))
        return QStringLiteral("Такая запись уже есть в базе данных.");
    if (E.HasCode(kForeignKey))
        return QStringLiteral("Запись связана с другими данными базы данных.");
    return QStringLiteral("Ошибка базы данных.");
}

}  // namespace

QString UserErrorText(const Exception& E)
{
    QString lead;
    if (auto* db = dynamic_cast<const EDatabaseError*>(&E)) {
        // Errors the program raises itself carry no engine code: their text is already the user's.
        if (db->ErrorCode() == 0 && db->ErrorCodes().empty())
            return E.Message();
        lead = engineErrorLead(*db);
    } else if (dynamic_cast<const EVariantError*>(&E)) {
        lead = QStringLiteral("Значение не того вида, который ожидает программа.");
    } else {
        return E.Message();
    }
    return lead + QStringLiteral("\r\n\r\nПодробности: ") + E.Message();
}

QString ReportUserError(const Exception& E, const QString& Header)
{
    const QString text = UserErrorText(E);
    const QString head = Header.trimmed();
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    SaveToLog(QStringLiteral("errors"), (head.isEmpty() ? QString() : head + QStringLiteral(": ")) + line);
    return text;
}

void ShowUserError(const Exception& E, const QString& Header, int Sec)
{
    const QString text = ReportUserError(E, Header);
    const QString head = Header.isEmpty() ? QStringLiteral(" ") : Header;
    // A value the user typed that does not fit is his to correct: a warning.
    if (dynamic_cast<const EInputError*>(&E))
        CreateHintW(text, head, Sec);
    else
        CreateHintE(text, head, Sec);
}


namespace {
std::atomic<bool> g_outageTold{false};
}  // namespace

bool IsLostConnection(const Exception& E)
{
    const auto* db = dynamic_cast<const EDatabaseError*>(&E);
    return db && db->IsConnectionLost();
}

bool FirstReportOfLostConnection() { return !g_outageTold.exchange(true); }

bool ConnectionRestored() { return g_outageTold.exchange(false); }

bool ShowLostConnectionOnce(const Exception& E, const QString& Header, int Sec)
{
    if (!IsLostConnection(E))
        return false;
    if (FirstReportOfLostConnection())
        ShowUserError(E, Header, Sec);
    return true;
}
