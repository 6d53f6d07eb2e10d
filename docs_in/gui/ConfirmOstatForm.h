#pragma once
// TConfirmOstatForm, "Подтвердите:": which rows of an incoming invoice pass
// on ("Весь товар", by the column "Отписать в расход", the rows with a
// batch balance) and where to ("В новую накладную", "В открытую расх.
// накладную", "В новый чек розницы").
#include <QDialog>

class QRadioButton;

class TConfirmOstatForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmOstatForm(QWidget* Parent = nullptr);

    QRadioButton *CheckALL = nullptr, *CheckKOL_RS = nullptr, *CheckNotNull = nullptr;
    QRadioButton *CheckNewNakl = nullptr, *CheckExistNakl = nullptr, *CheckNewCash = nullptr;
};
