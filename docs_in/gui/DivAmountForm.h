#pragma once
// TDivAmountForm, "Деление/умножение количества": multiplies or divides the
// quantity of one invoice row (prices the other way) and may put other goods
// in its place. The caller fills EditNN with the row's goods and reads the
// three controls after OK.
#include <QDialog>

#include <cstdint>
#include <functional>

class QComboBox;
class QPushButton;
class QSpinBox;
class TznComboEdit;
class TznRefElement;

class TDivAmountForm : public QDialog {
    Q_OBJECT
public:
    explicit TDivAmountForm(QWidget* Parent = nullptr);

    // 0 "Умножить количество", 1 "Поделить количество".
    int Action() const;
    int Multiple() const;
    int64_t IDGoods() const;
    void SetIDGoods(int64_t ID);
    // "Принять": a number below 1 is refused with a message (false).
    bool Accept();
    // Shows the refusal (a warning box by default; tests collect it).
    std::function<void(const QString&)> OnRefused;

    QComboBox* EditAction = nullptr;
    QSpinBox* EditMultiple = nullptr;
    TznComboEdit* EditNN = nullptr;
    QPushButton* BitBtnOk = nullptr;
    QPushButton* BitBtnCancel = nullptr;

private:
    TznRefElement* m_goods = nullptr;
};
