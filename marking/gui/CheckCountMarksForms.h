#pragma once
// "Проверка количества марок в приходных накладных" and "… в расходных
// накладных": the invoice rows whose number of marks does not match their
// quantity, read by a background query into a list held in memory, with the
// filters of the page "Общие", the colours of returns and transfers, the
// print and the invoice of the current row.
struct TCountMarksFilter;

#include "marking/gui/MarksListForm.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QTabWidget;
class TClientDataSet;
class TColorBox;
class TDBThread;
class TRepoManager;
class TSelectionRowsHelper;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TCheckCountMarksForm : public QMainWindow {
    Q_OBJECT
public:
    TCheckCountMarksForm(bool Outgoing, QWidget* Parent = nullptr);
    ~TCheckCountMarksForm() override;

    bool Outgoing() const { return FOutgoing; }
    QString ClassName() const;
    // The filters as the statement takes them.
    TCountMarksFilter Filter() const;
    // "Открыть": starts the query (returns at once; Busy() until it ends).
    void ActionRefreshExecute();
    bool Busy() const { return FThread != nullptr; }
    void ActionPrintExecute();    // "Печать"
    void ActionInvoiceExecute();  // "Накладная"
    TClientDataSet* Table() const { return FTable.get(); }

    // The report run (tests replace it): the manager is set up, Execute(0) by default.
    std::function<void(TRepoManager&)> RunReport;

    QTabWidget* Pages = nullptr;
    QDateEdit *EditMinDate = nullptr, *EditMaxDate = nullptr;
    QCheckBox *CheckAddTransfers = nullptr, *CheckAddREturns = nullptr, *CheckAddTZ = nullptr, *CheckAddOtherDocReasons = nullptr;
    TznComboEdit *EditStorage = nullptr, *EditOrg = nullptr;
    QLineEdit *EditDocNum = nullptr, *EditDocNumOrg = nullptr, *EditID_INVOICE = nullptr;
    QComboBox *EditMainOrg = nullptr, *EditIsMarking = nullptr, *EditMarksCount = nullptr;
    QCheckBox *CheckFixMinDataPrih = nullptr, *CheckFixIsMarking = nullptr, *CheckFixMarksCount = nullptr;
    TReturnTransferColours Colours;
    TznDBGrid* Grid4 = nullptr;
    TSelectionRowsHelper* Selection = nullptr;
    QAction *ActionRefresh = nullptr, *ActionPrint = nullptr, *ActionInvoice = nullptr;
    TznRefElement *StorageElement = nullptr, *OrgElement = nullptr;

private:
    void finish(TDBThread* Th, int64_t KeepID, int64_t StartTC);
    void readState();
    void writeState();
    bool FOutgoing;
    std::unique_ptr<TClientDataSet> FTable;
    TDBThread* FThread = nullptr;
};

class TCheckCountMarksInForm : public TCheckCountMarksForm {
    Q_OBJECT
public:
    explicit TCheckCountMarksInForm(QWidget* Parent = nullptr) : TCheckCountMarksForm(false, Parent) {}
};

class TCheckCountMarksOutForm : public TCheckCountMarksForm {
    Q_OBJECT
public:
    explicit TCheckCountMarksOutForm(QWidget* Parent = nullptr) : TCheckCountMarksForm(true, Parent) {}
};

// Registers both windows under their class names and the right "МАРКИРОВКА:CHECKMARKS".
void RegisterCheckCountMarksForms();
