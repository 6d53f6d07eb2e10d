#pragma once
// Small questions of the incoming invoice window: how to fill the
// certifiers from the certificate numbers, and how to count purchase or
// producer's prices back from the sale prices. Each keeps its answers in
// the local settings under its class name.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QPushButton;
class TClientDataSet;
class TFbTransaction;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;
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

// "Выбрать источник финансирования"
class TGetFinanceForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetFinanceForm(QWidget* Parent = nullptr);
    TznComboEdit* EditFinance = nullptr;
    TznRefElement* Finance() const { return m_finance; }

private:
    TznRefElement* m_finance = nullptr;
};
// The source of financing chosen on "Принять" (starting on IDFinance), 0 on "Отмена".
int64_t SelectFinanceSource(int64_t IDFinance, const std::function<int(TGetFinanceForm&)>& Exec = {});

// "Список цен": the additional purchase prices of a row.
class TGetAdvPricesInForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetAdvPricesInForm(QWidget* Parent = nullptr);
    ~TGetAdvPricesInForm() override;
    // A ";" list; pieces that are no number count as 0.
    void SetPrices(const QString& Text);
    // The prices that are not 0, in row order, "#.00##", joined by ";".
    QString Prices() const;
    void accept() override;
    void DeleteCurrent();  // "Удалить"
    TznDBGrid* Grid = nullptr;
    TClientDataSet* Table() const { return m_prices.get(); }

private:
    std::unique_ptr<TClientDataSet> m_prices;
};
