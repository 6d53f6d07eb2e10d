#pragma once
// "Выбор договора/спецификации": a client contract and, optionally, one line
// of its services lines, for a participant of a service event. The
// contracts are read in the background with their freeze figures, the
// lines of the current contract with the units left; lines without units
// left or of another service are refused.
#include "club/ServiceJobJournal.h"
#include "core/Currency.h"
#include "db/DBThread.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QSplitter;
class QTabWidget;
class TClientDataSet;
class TEmptyDateEdit;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TSelectContractOutForm : public QDialog {
public:
    explicit TSelectContractOutForm(QWidget* Parent = nullptr);
    ~TSelectContractOutForm() override;

    int64_t ID = 0, ID_SpecSJ = 0, ID_SERVICE_JOBS = 0;
    int64_t ID_ORG() const { return FIDOrg; }
    // Also sets the client box.
    void SetID_ORG(int64_t Value);
    // The current services line's price (0 when none).
    Currency Price() const;

    // Loads the contracts in the background (also the refresh button).
    void Open();
    bool IsOpening() const { return FThread != nullptr; }
    void LoadSpecSJ();
    // "Принять": the checks, then the choice and OK.
    void Accept();

    QTabWidget* PageControl = nullptr;
    QTabWidget* PageControlBottom = nullptr;
    QSplitter* SplitterBottom = nullptr;
    TznDBGrid *Grid = nullptr, *GridSpecSJ = nullptr;
    TEmptyDateEdit *EditMindate = nullptr, *EditMaxDate = nullptr;
    QCheckBox *CheckFixMindate = nullptr, *CheckFixMaxDate = nullptr;
    TznComboEdit* EditOrg = nullptr;
    QComboBox *EditStatus = nullptr, *EditOrder = nullptr, *EditOrderSpecSJ = nullptr;
    std::unique_ptr<TClientDataSet> CDS, CDSSJ;

private:
    void loadFinished(TDBThread* Th);
    void restoreSettings();
    void saveSettings();
    TznRefElement* FOrg = nullptr;
    int64_t FIDOrg = 0;
    TDBThread* FThread = nullptr;
    bool FLoaded = false;
};

// The choice of a contract and its services line. OK: the contract, the
// line, the client and the line's price; "Без выбора": contract and line 0
// (client kept, price 0); both true. Cancel: nothing changed, false.
// Run replaces the modal run in tests (it gets the window, already loading).
bool SelectContractOutSpecSJ(int64_t& ContractID, int64_t& SpecSJID, int64_t& OrgID, Currency& Price, int64_t ServiceID,
                             const std::function<int(TSelectContractOutForm&)>& Run = {});

void RegisterSelectContractOutForms();
