#pragma once
// The two windows that follow the money card's current row, one of each at a
// time, on top: "Список оплат к документу" (TSeeOplatForNaklForm) and
// "Список оплаченных документов" (TSeeOplatNakladForm).
#include <QWidget>
#include <cstdint>
#include <memory>

class QLabel;
class TClientDataSet;
class TDBThread;
class TznDBGrid;

class TSeeOplatListForm : public QWidget {
public:
    TSeeOplatListForm(bool PaymentsOfDocument, QWidget* Parent = nullptr);
    ~TSeeOplatListForm() override;
    // What to show: the counterparty checked against, the row's ID, kind and amount.
    void SetRow(int64_t Org, int64_t Id, int Kind, double Summary);
    // Reloads; while a load runs, one more load follows it.
    void Open();
    void ShowSummary();
    bool Loading() const { return FThread != nullptr; }
    int LoadCount() const { return FLoads; }
    bool NeedNewRefresh = false;
    TClientDataSet* Table() const { return FTable.get(); }
    // A row shown in red: another counterparty's, or a participant covered by a contract.
    bool RowMarked() const;

    TznDBGrid* Grid = nullptr;
    QLabel *LabSummaryDoc = nullptr, *LabPay = nullptr, *LabAll = nullptr;

protected:
    void keyPressEvent(class QKeyEvent* e) override;

private:
    void LoadFinished(TDBThread* Th);
    bool FPayments;
    int64_t FOrg = 0, FId = 0;
    int FKind = 0;
    int FLoads = 0;
    int64_t FStartTC = 0;
    std::unique_ptr<TClientDataSet> FTable;
    TDBThread* FThread = nullptr;
};

// The open instance of each kind, created on demand and shown.
TSeeOplatListForm* SeeOplatForNaklForm(bool Create);
TSeeOplatListForm* SeeOplatNakladForm(bool Create);
