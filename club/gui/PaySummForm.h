#pragma once
// The journal of payments by day, "Выплаты" ("Выплаты покупателей" /
// "Выплаты поставщикам"): the filter pages, the by-day grid and the payments
// grid loaded by TPaySummThread, the money card, the sales statement by
// payment dates, the documents a payment paid, and the print.
#include "club/PaySumm.h"
#include "core/gui/PartnerForms.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QSplitter;
class QTabWidget;
class QTreeWidget;
class QVBoxLayout;
class TClientDataSet;
class TEmptyDateEdit;
class TRepoManager;
class TTreeViewHelper;
class TZNCurrencyLabel;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TPaySummForm : public QWidget, public IInterfaceOpen {
public:
    explicit TPaySummForm(QWidget* Parent = nullptr);
    ~TPaySummForm() override;

    // Loads the journal in the background; WaitFor returns once it ended.
    void Open(bool WaitFor);
    void Open(int64_t, int64_t) override { Open(false); }
    bool IsOpened() override;
    bool IsOpening() override { return FThread != nullptr; }
    TPaySummThread* Thread() const { return FThread; }

    TPaySummFilter Filter() const;
    TClientDataSet* Days() const { return FDays.get(); }
    TClientDataSet* Payments() const { return FPayments.get(); }
    Currency Total() const { return FTotal; }

    // The direction (0 incoming, 1 outgoing): caption and counterparty tree.
    void SetPO(int Index);
    // After the current day or the day mode changed: the lower grid's rows
    // and the buttons.
    void FollowDay();
    // After the current payment changed: the open documents-of-a-payment list.
    void FollowPayment();
    // The commands.
    void ShowMoneyCard();
    void ShowSalesStatement(bool ForDay);
    void ShowPaidDocuments();
    void Print();
    // How the print runs (Execute unless a test replaces it).
    std::function<void(TRepoManager&)> RunReport;
    // The money card button stays disabled (the till opens the journal so).
    bool KartLocked = false;

    TEmptyDateEdit *EditMinData = nullptr, *EditMaxData = nullptr;
    QComboBox *EditType_Doc = nullptr, *EditPO = nullptr;
    TznComboEdit *EditPayStorage = nullptr, *EditOrg = nullptr;
    QTreeWidget *ListOrgs = nullptr, *ListOrgGroups = nullptr;
    QTabWidget* Pages = nullptr;
    QWidget *PageCommon = nullptr, *PageOrgs = nullptr, *PageGroups = nullptr, *PageData = nullptr;
    TznDBGrid *Grid1 = nullptr, *Grid2 = nullptr;
    QSplitter* Splitter = nullptr;
    TZNCurrencyLabel* Labsumma = nullptr;
    QAction *SpButtonRefresh = nullptr, *SpButtonKart = nullptr, *SpButtonOutSummary = nullptr,
            *SpButtonSeeOplatNaklads = nullptr, *SpButtonPrint = nullptr, *SpButtonOneDay = nullptr,
            *SpButtonAllDays = nullptr;
    QAction *ItemKart = nullptr, *ItemSeeOplatNaklads = nullptr, *ItemDaySummary = nullptr;

private:
    void LoadFinished(TPaySummThread* Th);
    void UpdateButtons();
    void MakeOrgsTree();
    QDate CurrentDay() const;
    bool HasPayment() const;
    std::unique_ptr<TClientDataSet> FDays, FPayments;
    Currency FTotal;
    TPaySummThread* FThread = nullptr;
    TznRefElement *FStorageRef = nullptr, *FOrgRef = nullptr;
    TTreeViewHelper *FOrgsHelper = nullptr, *FOrgGroupsHelper = nullptr;
    QVBoxLayout* FOrgsLayout = nullptr;
    bool FSyncing = false;
    bool FUpdatingGrid = false;
    int64_t FStartTC = 0;
};

void RegisterPaySummForms();
