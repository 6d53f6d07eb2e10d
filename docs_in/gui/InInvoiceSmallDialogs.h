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

// "Договоры с поставщиками": the supplier contracts of an organisation,
// newest first.
class TGetContractsInForm : public QDialog {
    Q_OBJECT
public:
    // "Без выбора" closes with this result.
    static constexpr int NoChoice = 2;
    explicit TGetContractsInForm(QWidget* Parent = nullptr);
    ~TGetContractsInForm() override;
    // Reads the contracts of the organisation (every contract for 0).
    void SetIDOrg(int64_t ID);
    int64_t IDOrg() const;
    // "Выбрать": the current contract; an empty list warns "Таблица договоров пуста" and stays.
    void accept() override;
    // How the warning is shown (a hint by default).
    std::function<void(const QString&)> Warn;

    TznComboEdit* EditOrg = nullptr;
    TznDBGrid* Grid = nullptr;
    QPushButton *BtnSelect = nullptr, *BtnNoChoice = nullptr, *BtnCancel = nullptr;
    TClientDataSet* Contracts() const { return m_contracts.get(); }

private:
    TznRefElement* m_org = nullptr;
    std::unique_ptr<TClientDataSet> m_contracts;
};
// The contract chosen for the organisation IDOrg (its edit enabled by
// EnableOrg), starting on IDContract: its id, 0 for "Без выбора",
// IDContract for any other close. Exec shows the dialog (exec by default).
int64_t SelectContractIn(bool EnableOrg, int64_t IDOrg, int64_t IDContract,
                         const std::function<int(TGetContractsInForm&)>& Exec = {});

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

// "Позиция не найдена!": which row of the incoming invoice that owns the
// window a scanned barcode not found belongs to.
class TSelectInvoiceRowForm : public QDialog {
    Q_OBJECT
public:
    // Owner: the incoming invoice window whose rows are listed.
    explicit TSelectInvoiceRowForm(QWidget* Owner);
    ~TSelectInvoiceRowForm() override;
    // The chosen row's IDPRIMARY, 0 when none.
    int64_t IDPrimary() const;
    // "Принять": only an invoice's window with rows may take a row.
    void accept() override;
    std::function<void(const QString&)> Warn;

    QCheckBox* CheckOnlyEmpty = nullptr;  // "Отфильтровать только не отсканированные позиции"
    TznDBGrid* Grid = nullptr;
    TClientDataSet* Table() const { return m_rows.get(); }

private:
    bool m_ownerIsInvoice = false;
    std::unique_ptr<TClientDataSet> m_rows;
};
