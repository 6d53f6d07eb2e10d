#pragma once
// Small questions of the incoming invoice window: how to fill the
// certifiers from the certificate numbers, and how to count purchase or
// producer's prices back from the sale prices. Each keeps its answers in
// the local settings under its class name.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

// "Укажите параметры:"
class TConfirmVarSertForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmVarSertForm(QWidget* Parent = nullptr);
    ~TConfirmVarSertForm() override;

    QCheckBox* CheckSertif = nullptr;       // "Расставить наименования органов сертификации"
    QCheckBox* CheckAnalize = nullptr;      // "Расставить наименования органов, выдающих анализы"
    QCheckBox* CheckClearFields = nullptr;  // "Очищать уже заполненные поля"
};

// "Расчет закуп. цены или цены производителя"
class TGetZakupNacForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetZakupNacForm(QWidget* Parent = nullptr);
    ~TGetZakupNacForm() override;

    QDoubleSpinBox* EditPercent = nullptr;  // percent of change
    QSpinBox* EditRound = nullptr;          // decimals, 0 to 5
    QComboBox* EditCenaType = nullptr;      // 0 purchase price, 1 producer's price
};
