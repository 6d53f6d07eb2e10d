#pragma once
// "Журнал посещений": the club members' visits (entry, exit, storage, the
// user who registered them, the locker) read in the background, and beside
// the current visit the active service events its visitor took part in on
// the days of that visit. Opened from the main menu, and by class name from
// the service event journal, which sets the dates for one look (SaveDt off,
// IInterfaceDateInterval) and calls IInterfaceOpen::Open. The statements
// are club/VisitJournal.h.
#include "core/gui/PartnerForms.h"

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>

struct TVisitJournalFilter;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QSplitter;
class TClientDataSet;
class TDBThread;
class TEmptyDateEdit;
class TRepoManager;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TVisitJournalForm : public QMainWindow, public IInterfaceOpen, public IInterfaceDateInterval {
public:
    explicit TVisitJournalForm(QWidget* Parent = nullptr);
    ~TVisitJournalForm() override;

    // Whether the date fix boxes are stored at close; false also unticks both.
    // An opener that knows only the class sets the property "SaveDt".
    bool SaveDt() const { return FSaveDt; }
    void SetSaveDt(bool Value);

    // The visits in the background, then visit ID current (0: the current one kept).
    void OpenVisits(int64_t ID);
    // The events of the current visit, row ID current when found.
    void OpenDetail(int64_t ID);
    TVisitJournalFilter Filter() const;
    int64_t CurrentID() const;
    TClientDataSet* Table() const { return FTable.get(); }
    TClientDataSet* Clients() const { return CDSClients.get(); }
    void ActionRefreshExecute();
    void ActionPrintExecute();
    QSize sizeHint() const override { return QSize(1180, 640); }

    // IInterfaceOpen: the visits with the dates set before.
    void Open(int64_t ID1, int64_t ID2) override;
    bool IsOpened() override;
    bool IsOpening() override { return FThread != nullptr; }
    // IInterfaceDateInterval
    void SetMinDate(TDateTime Value) override;
    void SetMaxDate(TDateTime Value) override;
    TDateTime GetMinDate() override;
    TDateTime GetMaxDate() override;

    // What tests replace: the report run.
    std::function<void(TRepoManager&)> RunReport;

    TEmptyDateEdit *EditMindate = nullptr, *EditMaxDate = nullptr;
    QCheckBox *CheckFixMindate = nullptr, *CheckFixMaxDate = nullptr;
    QComboBox* EditOrder = nullptr;
    TznComboEdit* EditOrg = nullptr;
    TznDBGrid *Grid = nullptr, *GridDetail = nullptr;
    QLabel *LabRecordCount = nullptr, *LabDetailCount = nullptr;
    QSplitter* Splitter = nullptr;
    QWidget* PanelRight = nullptr;
    QAction *ActionRefresh = nullptr, *ActionPrint = nullptr;
    std::unique_ptr<TClientDataSet> CDSClients;

protected:
    bool event(QEvent* E) override;

private:
    void restoreSettings();
    void saveSettings();
    void loadFinished(TDBThread* Th);
    void tableAfterScroll();
    bool tableOpen() const;
    TznRefElement* FOrg = nullptr;
    std::unique_ptr<TClientDataSet> FTable;
    TDBThread* FThread = nullptr;
    int64_t FLocateID = 0;
    int64_t FStartTC = 0;
    bool FGridAttached = false;
    bool FSaveDt = true;
};

// The window class "TVisitJournalForm" and the key "JOURNAL:VISITJOURNAL".
void RegisterVisitJournalForms();
