#pragma once
// What the checks of both mark list windows' actions share: the first
// failing check of a list and the questions and messages both ask.
#include <QString>
#include <initializer_list>
#include <utility>

// The message of the first check whose condition holds; "" when none does.
QString FirstFailedCheck(std::initializer_list<std::pair<bool, const char*>> Checks);

extern const QString kMarksOtherRowsQuestion;  // "Имеются другие записи по этой накладной." / ...
extern const QString kMarksAlreadySent;        // "Запрос уже посылался для выбранного товара" / "Продолжить?"
extern const QString kMarksConfirmSent;        // "Подтверждение уже посылалось для выбранного товара" / "Продолжить?"
extern const QString kMarksStopped;            // "Запрос остановлен пользователем"
