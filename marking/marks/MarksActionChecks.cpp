/*
 * Picks the first message whose condition holds from an ordered list, and holds the shared
 * question and stop texts.
 */
#include "marking/marks/MarksActionChecks.h"

const QString kMarksOtherRowsQuestion =
    QStringLiteral("Имеются другие записи по этой накладной.\r\nВы уверены, что хотите сделать запрос по одной этой записи?");
const QString kMarksAlreadySent = QStringLiteral("Запрос уже посылался для выбранного товара\r\nПродолжить?");
const QString kMarksConfirmSent = QStringLiteral("Подтверждение уже посылалось для выбранного товара\r\nПродолжить?");
const QString kMarksStopped = QStringLiteral("Запрос остановлен пользователем");

QString FirstFailedCheck(std::initializer_list<std::pair<bool, const char*>> Checks)
{
    // The order of the list decides which message wins when several conditions hold.
    for (const auto& c : Checks)
        if (c.first) return QString::fromUtf8(c.second);
    return QString();
}
