#pragma once
// The goods list of one contract: its lines (goods, producer,
// barcode, agreed price and quantity) listed, added, edited and deleted;
// and the line editor that the contracts journal uses as well.
#include "core/gui/PartnerForms.h"

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class TClientDataSet;
class TDBThread;
class TznComboEdit;
class TznDBGrid;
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

// "Спецификация: …": the lines of one contract.
class TOrgsSpecGOODSForm : public QWidget, public IInterfaceFindRecord {

public:
    explicit TOrgsSpecGOODSForm(QWidget* Parent = nullptr);
    ~TOrgsSpecGOODSForm() override;

    bool IsIn() const { return FIsIn; }
    void SetIsIn(bool Value);
    int64_t ID() const { return FID; }
    void SetID(int64_t Value);
    void UpdateCaption();
    // (Re)loads the list in the background, then goes to the line IDDetail.
    void Open(int64_t IDDetail);
    bool IsOpening() const { return FThread != nullptr; }

    bool IsDocument() const { return true; }
    TClientDataSet* MainDS() const;
    bool FindRecord(const QString& FName, const QString& FValue) override;

    void ActionInsertExecute() { EditLine(true); }
    void ActionEditExecute() { EditLine(false); }
    void ActionDeleteExecute();
    void RefreshClick();
    // Shows the line editor (exec() unless a test replaces it); true for "Принять".
    std::function<bool(TEditOrgsSpecForm& Editor)> ShowEditor;
    // The question before a delete (GetConfirm unless a test replaces it).
    std::function<bool(const QString& Question)> Confirm;

    QComboBox* EditOrder = nullptr;
    TznDBGrid* znDBGrid1 = nullptr;
    QAction *ActionRefresh = nullptr, *ActionInsert = nullptr, *ActionEdit = nullptr, *ActionDelete = nullptr;
    QSize sizeHint() const override { return QSize(1000, 480); }

private:
    void EditLine(bool Inserting);
    void LoadFinished(TDBThread* Th);
    std::unique_ptr<TClientDataSet> CDS;
    bool FIsIn = true;
    int64_t FID = 0;
    int64_t FIDDetail = 0;
    int64_t FStartTC = 0;
    TDBThread* FThread = nullptr;
};

// Shows the one goods-list window for the contract (IsIn: a supplier's).
TOrgsSpecGOODSForm* ShowOrgsSpecGoods(bool IsIn, int64_t ID);

// The window class, the rights and the menu commands of the contracts' goods lists.
void RegisterContractGoodsForms();
