#pragma once
// "Карточки товара:": a floating window, always on top and never modal, that
// lists every batch of one goods item (or of one barcode, price, series...)
// with its balance, prices, markups and quality data, so that a user in a
// document sees the stock without leaving it. One window at a time.
#include <QWidget>

#include "core/gui/PartnerForms.h"

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QTimer;
class TClientDataSet;
class TDataSet;
class TField;
class TGetNNKartFormThread;
class TznDBGrid;

class TGetNNKartForm : public QWidget, public IInterfaceIDGoods, public IInterfaceIDStorage {
    Q_OBJECT
public:
    explicit TGetNNKartForm(QWidget* Parent = nullptr);
    ~TGetNNKartForm() override;
    // The window the callers share (nullptr when none).
    static TGetNNKartForm* Instance();
    static TGetNNKartForm* CreateOrShow();

    // Each setter stores the filter and queries on the next tick of the
    // start timer (at once when no query runs).
    void SetCode(const QString& Code, int CodeType);
    void SetID_GOODS(int64_t ID);
    void SetBarcode(const QString& Code);
    QString Code() const { return FCode; }
    int CodeType() const { return FCodeType; }
    int64_t thID_STORAGE = 0;
    QString ThName;

    void SetIDGoods(int64_t Value) override { SetID_GOODS(Value); }
    int64_t GetIDGoods() override;
    void SetIDStorage(int64_t Value) override { thID_STORAGE = Value; }
    int64_t GetIDStorage() override { return thID_STORAGE; }

    bool IsRunning() const { return FRunning; }
    TDataSet* DataSet() const;
    bool StartPending() const;
    // Without the right to batch barcodes: says so ("Нет прав: …") and answers true.
    bool RefuseBarcode() const;
    // Gives the current batch's card the code (right
    // OPER:IN_INVOICES:EDIT:BODY:BARCODES, after the question).
    bool SaveScanCode(const QString& Code);
    bool ToggleBlock();
    // "Приходная накладная": the incoming invoice of the current batch, on its row.
    void ShowInInvoice();
    // Above 0 while ShowInInvoice puts the invoice on the batch's row (the
    // invoice does not make this window follow that row).
    int InNNNakladClick() const { return FInNNNakladClick; }
    std::function<bool(const QString& Question)> Confirm;
    // The barcode typed over the barcode column (tests replace it).
    std::function<bool(QString& Code)> AskBarcode;

    TznDBGrid* DBGrid = nullptr;
    QLabel* LabKol = nullptr;
    QLabel* LabRecNo = nullptr;
    QWidget* PanelBottom = nullptr;
    QComboBox* EditNull = nullptr;
    QComboBox* EditOrder = nullptr;
    // "Ценник" (F10, and the button of the bottom panel): the current batch
    // on the price-tag list, the list shown.
    void AddToCennik();
    QAction* ActionCennik = nullptr;
    QAction *ActionInInvoice = nullptr, *ActionReturn = nullptr, *ActionBlock = nullptr, *ActionPanel = nullptr,
            *ActionBorder = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Open();
    void threadDone(TGetNNKartFormThread* Th);
    void setRunning(bool Value);
    void saveSettings();
    void registerColours();
    void paintCell(TField* Field, struct TCellFont& Font, int32_t& BG);
    QString FCode;
    int FCodeType = 0;
    QTimer* FStart = nullptr;
    std::unique_ptr<TClientDataSet> FTable;
    bool FRunning = false;
    int64_t FStartTC = 0;
    int FPanelHeight = 0;
    int FInNNNakladClick = 0;
};

void RegisterGetNNKartForm();
