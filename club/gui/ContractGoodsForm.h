#pragma once
// The goods list of one contract: its lines (goods, producer,
// barcode, agreed price and quantity) listed, added, edited and deleted;
// and the line editor that the contracts journal uses as well.
#include "club/gui/ContractLinesForm.h"

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

class QDoubleSpinBox;
class QLineEdit;
class TznComboEdit;
class TznRefElement;

// "Редактирование состава спецификации по товарам".
class TEditOrgsSpecForm : public QDialog {

public:
    explicit TEditOrgsSpecForm(QWidget* Parent = nullptr);
    int64_t ID_GOODS() const;
    void SetID_GOODS(int64_t Value);
    int64_t ID_PRODUCERS() const;
    void SetID_PRODUCERS(int64_t Value);
    // A code read by the scanner goes to the barcode.
    void znBarCodeScanerReceiver1ScannerEvent(const QString& Code);

    TznComboEdit *EditGoods = nullptr, *EditProducer = nullptr;
    QLineEdit *EditBarcode = nullptr, *EditQuantity = nullptr;
    QDoubleSpinBox* EditPrice = nullptr;

private:
    TznRefElement *FGoods = nullptr, *FProducers = nullptr;
};

// A saved line as the editor gives it.
struct TOrgsSpecLine {
    int64_t ID = 0;  // 0: a new line
    int64_t IdGoods = 0, IdProducers = 0;
    QString Barcode;
    double Price = 0;
    QString Quantity;  // the rational quantity as typed
};
// Checks and saves the line of the contract ("update or insert", no goods,
// no producer and an empty barcode written as Null); the line's key. A line
// without goods, producer and barcode, an unparsable quantity or a database
// error raises with its message and writes nothing.
int64_t SaveOrgsSpecLine(bool IsIn, int64_t IdContract, const TOrgsSpecLine& Line);

class TDataSet;
// The line editor over a line of the contract (Line: the line's row, nullptr
// for a new one; ZeroEmpty: a quantity of 0 shown empty), shown again after
// a refused check or save, until a save succeeds: the saved line's ID, 0
// when cancelled.
int64_t EditOrgsSpecLine(QWidget* Parent, bool IsIn, int64_t ContractID, TDataSet* Line, bool ZeroEmpty,
                         const std::function<bool(TEditOrgsSpecForm&)>& Show);

// "Спецификация: …": the goods lines of one contract.
class TOrgsSpecGOODSForm : public TContractLinesForm {

public:
    explicit TOrgsSpecGOODSForm(QWidget* Parent = nullptr);
    // (Re)loads the list in the background, then goes to the line IDDetail.
    void Open(int64_t IDDetail);
    bool IsOpening() const { return Loading(); }
    // Shows the line editor (exec() unless a test replaces it); true for "Принять".
    std::function<bool(TEditOrgsSpecForm& Editor)> ShowEditor;
    QSize sizeHint() const override { return QSize(1000, 480); }

protected:
    void Reload(int64_t IDDetail) override { Open(IDDetail); }
    void EditLine(bool Inserting) override;
    void LayColumns() override;
};

// Shows the one goods-list window for the contract (IsIn: a supplier's).
TOrgsSpecGOODSForm* ShowOrgsSpecGoods(bool IsIn, int64_t ID);

// The window class, the rights and the menu commands of the contracts' goods lists.
void RegisterContractGoodsForms();
