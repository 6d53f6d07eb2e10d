#pragma once
// "Зафиксированные в накладных штрихкоды": the producers' barcodes that
// incoming invoices fixed on their batches and the directory of producers'
// barcodes does not hold with the same goods and producer. The user reviews
// and thins the list and registers the rest in the directory.
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class TClientDataSet;
class TEmptyDateEdit;
class TznDBGrid;

class TCheckBarcodesInInvoicesForm : public QMainWindow {
public:
    explicit TCheckBarcodesInInvoicesForm(QWidget* Parent = nullptr);
    ~TCheckBarcodesInInvoicesForm() override;

    void Refresh();           // "Открыть/обновить"
    void RegisterBarcodes();  // "Поднять последние штрихкоды в базе"
    void SelectOne();
    void SelectAll(int Mode);  // 0 all, 1 none, 2 invert
    void SelectDigitsOnly();
    void DeleteRows();
    TClientDataSet* List() const { return FList.get(); }

    // The yes/no question before registering.
    std::function<bool(const QString& Question)> Confirm;

    TEmptyDateEdit* EditDateFrom = nullptr;
    TznDBGrid* Grid = nullptr;

private:
    std::unique_ptr<TClientDataSet> FList;
};

// Registers the window class "TCheckBarcodesInInvoicesForm".
void RegisterCheckBarcodesInInvoicesForm();
