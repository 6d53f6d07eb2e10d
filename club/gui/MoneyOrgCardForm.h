#pragma once
// The money card of a counterparty, "Карточка контрагента": the period, the
// organisation, the statement loaded in the background, the summary panel,
// the colours of the rows and the commands on the current row.
#include "core/gui/PartnerForms.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

struct Currency;
class QAction;
class QCheckBox;
class QDateEdit;
class QTabWidget;
class TClientDataSet;
class TDBThread;
class TZNCurrencyLabel;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TMoneyOrgCardForm : public QWidget, public IInterfaceID, public IInterfaceIDOrg, public IInterfaceOpen {
public:
    explicit TMoneyOrgCardForm(QWidget* Parent = nullptr);
    ~TMoneyOrgCardForm() override;

    // (Re)loads the card; afterwards the row of ID and TYPE_DOC is current
    // (ID 0: the current row's, TYPE_DOC -1: the current row's kind).
    void Open(int64_t ID, int TYPE_DOC, bool WaitFor);
    void UpdateProc() { Open(0, -1, false); }
    void ShowSummary();
    bool InRefresh() const { return FInRefresh; }
    TClientDataSet* Table() const { return FTable.get(); }
    bool HasData() const;
    int CurrentKind() const;
    int64_t CurrentID() const;
    int64_t OrgID() const;
    void SetOrgID(int64_t Id);
    // As other windows open the card: the organisation, then the load.
    void SetActiveID(int64_t Value) override;
    int64_t GetActiveID() override { return OrgID(); }
    // As the contracts journal opens it: the organisation, then Open(0, 0).
    void SetIDORG(int64_t Value) override { SetOrgID(Value); }
    int64_t GetIDORG() override { return OrgID(); }
    void Open(int64_t, int64_t) override { Open(0, -1, false); }
    bool IsOpened() override;
    bool IsOpening() override { return FInRefresh; }

    // The commands (the buttons' handlers).
    void AddPayment(bool In);
    void PayDocument();
    void OpenDocument();
    void DeletePayment();
    // "Привяз.док.": the current payment spread by hand.
    void JoinDocuments();
    // Feeds the open companion lists with the current row.
    void DoSeeNaklad();
    void Print();
    void UpdateButtons();

    // The question before a delete (GetConfirm unless a test replaces it).
    std::function<bool(const QString&)> Confirm;
    // Runs the payment editor: In, organisation, payment ID (0 new), joined
    // document kind and ID with the amount; returns the saved payment's ID or 0.
    std::function<int64_t(bool In, int64_t Org, int64_t Id, int JoinType, int64_t DocId, const Currency& Summary)> PaymentEditor;

    // Runs the report manager of "Печать" (Execute(0) unless a test replaces it).
    std::function<void(class TRepoManager& M)> RunReport;
    // How the spreading window is shown: exec() unless a test replaces it.
    std::function<void(class TPayDocForm& Form)> PayDocRunner;

    QDateEdit* EditMindate = nullptr;
    QDateEdit* EditMaxDate = nullptr;
    TznComboEdit* EditORG = nullptr;
    QCheckBox *CheckFixMindate = nullptr, *CheckOtgruska = nullptr, *CheckBalancesInRows = nullptr, *CheckItogRowBold = nullptr;
    QTabWidget* Pages = nullptr;
    TznDBGrid* DBGrid = nullptr;
    QAction *SpButtonRefresh = nullptr, *SpButtonAddKredit = nullptr, *SpButtonAddDebet = nullptr, *SpButtonDoNakl = nullptr,
            *SpButtonDel = nullptr, *SpButtonDo = nullptr, *SpButtonPrint = nullptr, *SpButtonCheckPayTovar = nullptr,
            *SpeedButtonPayInvoice = nullptr, *SpButtonSeeOplatNaklads = nullptr, *SpButtonSeeOplatForNakl = nullptr;
    TZNCurrencyLabel *LabOpenDebet = nullptr, *LabOpenKredit = nullptr, *LabOpenDiff = nullptr;
    TZNCurrencyLabel *LabTurnDebet = nullptr, *LabTurnKredit = nullptr, *LabTurnDiff = nullptr;
    TZNCurrencyLabel *LabCloseDebet = nullptr, *LabCloseKredit = nullptr, *LabCloseDiff = nullptr;
    TZNCurrencyLabel *LabInvDebet = nullptr, *LabInvKredit = nullptr, *LabInvDiff = nullptr;
    TZNCurrencyLabel *LabPayDebet = nullptr, *LabPayKredit = nullptr, *LabPayDiff = nullptr;
    TZNCurrencyLabel *LabContrDebet = nullptr, *LabContrKredit = nullptr, *LabContrDiff = nullptr;
    TZNCurrencyLabel* LabServDebet = nullptr;
    TZNCurrencyLabel *LabDevDebet = nullptr, *LabDevKredit = nullptr, *LabDevDiff = nullptr;
    TZNCurrencyLabel *LabLateDebet = nullptr, *LabLateKredit = nullptr, *LabLateDiff = nullptr;

private:
    void LoadFinished(TDBThread* Th);
    void LayColumns();
    void ReloadAfterSave(int64_t Id, int Kind);
    std::unique_ptr<TClientDataSet> FTable;
    TznRefElement* FOrg = nullptr;
    bool FInRefresh = false;
    int64_t FFindID = 0;
    int FFindKind = -1;
    int64_t FStartTC = 0;
    TDBThread* FThread = nullptr;
    QColor* FItogColor = nullptr;
};

void RegisterMoneyCardForms();
