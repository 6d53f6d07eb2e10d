#pragma once
// "Привязка документов к оплате": the counterparty's open documents with what
// they cost, what other payments paid and what this payment pays; ticking,
// paying or unpaying all of them, or typing an amount, then accepting. The
// list is loaded in the background into a dataset that the grid shows; the
// rows' logic is TPayDocModel's, written back into the dataset after each step.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class TClientDataSet;
class TDBThread;
class TPayDocModel;
class TRepoManager;
class TZNCurrencyLabel;
class TznDBGrid;

class TPayDocForm : public QDialog {
public:
    explicit TPayDocForm(QWidget* Parent = nullptr);
    ~TPayDocForm() override;

    bool IsPayIn = true;
    int64_t ThisID = 0;
    int64_t ThisDOC = 0;
    int ThisTypedoc = 0;
    int64_t IdOrg = 0;
    // Set by the incoming payment editor: the joins are saved by it later.
    bool OwnedByEditor = false;
    // Whether the payment's amount becomes the joins' total (the answer of the accept step).
    bool SaveSummary = true;
    // Called after the window saved by itself (the money card reloads).
    std::function<void()> OnSaved;
    // The three-button question (GetConfirm unless a test replaces it): 1, 2 or 0 for "Отмена".
    std::function<int(const QString&)> AskSummary;
    // Runs the report manager of "Печать" (Execute(0) unless a test replaces it).
    std::function<void(TRepoManager&)> RunReport;

    TPayDocModel& Model() { return *FModel; }
    TClientDataSet* Table() const { return FTable.get(); }
    void SetSummaFull(double Value);
    // Starts the background load; with WaitFor returns when it has ended.
    void Open(bool WaitFor = false);
    bool InRefresh() const { return FThread != nullptr; }
    void PayCurrent();
    void PayAll(int PayType);
    // "Принять" closes the window (Close), the save tool button reopens the list.
    void Accept(bool Close = true);
    void Print();
    // Writes the model's rows into the list and recomputes the labels.
    void ShowRows();

    TznDBGrid* Grid = nullptr;
    TZNCurrencyLabel *LabSumma = nullptr, *LabSummaThis = nullptr, *LabSummaFull = nullptr;
    QAction *ActionPayDoc = nullptr, *ActionPayAll = nullptr, *ActionUnPayAll = nullptr, *ActionPrint = nullptr;

private:
    void LoadFinished(TDBThread* Th);
    // The typed amount of the current row, after the grid posted it.
    void AmountTyped();
    // The warnings of a closed or empty list.
    bool ListReady();
    // The model's row of the list's current record, -1 when none.
    int CurrentRow() const;
    std::unique_ptr<TPayDocModel> FModel;
    std::unique_ptr<TClientDataSet> FTable;
    TDBThread* FThread = nullptr;
    int64_t FStartTC = 0;
    bool FStoring = false;
};
