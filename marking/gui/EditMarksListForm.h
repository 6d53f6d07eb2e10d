#pragma once
// "Список марок к данной позиции:": the marks of one row of an incoming or an
// outgoing invoice. Codes are scanned (or typed with "Добавить"), decoded and
// checked before they join the list; "Сохранить" writes the list into the
// invoice window's marks, which the invoice's own save stores. The invoice
// windows open it through ShowMarksForInvoice and implement IMarksListOwner.
#include "marking/marks/RowMarks.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPushButton;
class TSelectionRowsHelper;
class TZNCurrencyLabel;
class TznBarCodeScanerReceiver;
class TznDBGrid;

class TEditMarksListForm : public QWidget {
    Q_OBJECT
public:
    TEditMarksListForm(IMarksListOwner* Owner, const TMarksRow& Row, QWidget* Parent = nullptr);
    ~TEditMarksListForm() override;

    IMarksListOwner* Owner() const { return FList.Owner(); }
    int IDPrimary() const { return FList.Row().IDPrimary; }
    TRowMarksList& Marks() { return FList; }

    // Fills the list from the invoice, refreshes it and fills the labels.
    void LoadFromInvoice();
    // A scanned code, or one typed with "Добавить".
    void ScannerEvent(QString& Code);
    void ActionRefreshExecute();  // "Обновить" (F3)
    void ActionDeleteExecute();   // "Удалить" (Del)
    void ActionAddExecute();      // "Добавить" (Ins)
    void SelectSameSSCC();        // "Выделить все с таким же SSCC"
    // "Сохранить": true when the list went into the invoice (or nothing had changed).
    bool BtnSaveClick();

    bool IsDataChanged() const;
    void SetIsDataChanged(bool Value);

    // The questions, alerts, sounds and look-ups (the program's own by default).
    void SetEnv(std::unique_ptr<TRowMarksEnv> Env);
    TRowMarksEnv& Env() { return *FEnv; }
    // "Введите код марки" (QueryString by default); false: cancelled.
    std::function<bool(QString& Code)> AskCode;
    // The closing question with unsaved changes: 1 save, 2 do not save, other: stay.
    std::function<int()> AskSaveOnClose;

    TznDBGrid* Grid = nullptr;
    TSelectionRowsHelper* Selection = nullptr;
    QLabel *LabDoc = nullptr, *LabBarcode = nullptr, *LabSupplierMark = nullptr, *LabGroup = nullptr, *LabGoods = nullptr;
    TZNCurrencyLabel *LabCNT = nullptr, *LabCNT1 = nullptr;
    QAction *ActionRefresh = nullptr, *ActionDelete = nullptr, *ActionAdd = nullptr, *ActionSelectSSCC = nullptr,
            *ActionClose = nullptr;
    QAction *ActionSelectRow = nullptr, *ActionSelectAll = nullptr, *ActionSelectNone = nullptr, *ActionSelectInvert = nullptr;
    QPushButton* BtnSave = nullptr;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void reasonCheck();
    void fillLabels();
    TRowMarksList FList;
    std::unique_ptr<TRowMarksEnv> FEnv;
    TznBarCodeScanerReceiver* FScanner = nullptr;
    bool FClosingSaved = false;
};

// Opens the mark list of the invoice row IDPrimary for OwnerForm, which must
// be an invoice window (IMarksListOwner), else it raises. The owner's window
// for the same row is shown again; one for another row is closed first
// (unless the user keeps its unsaved changes: then nullptr).
TEditMarksListForm* ShowMarksForInvoice(QWidget* OwnerForm, bool IsMarking, const TRational& Quantity, int IDPrimary,
                                        int64_t IDGoods, const QString& Barcode, const QString& GTIN);
// The mark window open for the owner, or nullptr.
TEditMarksListForm* MarksListFormOf(IMarksListOwner* Owner);
