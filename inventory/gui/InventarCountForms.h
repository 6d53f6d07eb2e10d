#pragma once
// The dialogs of counting a sheet: "Выбор из альтернативных вариантов", the
// rows (and marks) of the open inventory that a scanned code fits, with
// their counted quantities editable.
#include <QDialog>
#include <cstdint>
#include <memory>

class QPushButton;
class TClientDataSet;
class TznDBGrid;

class TGetInventarQuantityForm : public QDialog {
public:
    explicit TGetInventarQuantityForm(QWidget* Parent = nullptr);
    ~TGetInventarQuantityForm() override;
    // The search values; any may be empty.
    QString BarCode, Mark, SSCC, SGTIN;
    // Reads the list of the owner sheet's inventory, sorted by the sheet's
    // order. Raises "Родителем этой формы должна быть инвентарка" or
    // "Таблица в форме-родителе не открыта".
    void Open();
    TClientDataSet* CDS() const { return FCDS.get(); }
    TznDBGrid* ThGrid = nullptr;
    QPushButton* BtnOk = nullptr;
    // The chosen row and mark (0 when none).
    int64_t RowID() const;
    int64_t MarkID() const;
    void accept() override;

private:
    std::unique_ptr<TClientDataSet> FCDS;
};
