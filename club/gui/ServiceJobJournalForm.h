#pragma once
// "Услуги - журнал": the dated service events with their participants. The
// list is read in the background or, after a change of one event, as that
// one row; the participants follow the current event. The logic without
// widgets is club/ServiceJobJournal.h, the editors club/gui/ServiceJobEditDialogs.h.
#include "club/ServiceJobJournal.h"
#include "club/gui/ServiceJobEditDialogs.h"
#include "core/gui/PartnerForms.h"
#include "db/DBThread.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSplitter;
class QToolBar;
class TClientDataSet;
class TEmptyDateEdit;
class TRepoManager;
class TZNCurrencyLabel;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TServiceJobJournalForm : public QMainWindow, public IInterfaceOpen {
public:
    explicit TServiceJobJournalForm(QWidget* Parent = nullptr);
    ~TServiceJobJournalForm() override;

    // ID 0, RefreshFULL or a closed list: the whole list in the background
    // (then event ID current); otherwise only the row of event ID.
    void Open(int64_t ID, bool RefreshFULL);
    void OpenDetail(int64_t ID);
    void ShowSummary();
    // IInterfaceOpen: the whole list.
    void Open(int64_t, int64_t) override { Open(0, true); }
    bool IsOpened() override { return tableOpen(); }
    bool IsOpening() override { return FThread != nullptr; }

    int64_t ID_Contracts() const { return FID_Contracts; }
    void SetID_Contracts(int64_t Value);
    TServiceJobJournalFilter Filter() const;
    TClientDataSet* Table() const { return FTable.get(); }
    int64_t CurrentID() const;
    QSize sizeHint() const override { return QSize(1300, 720); }

    // ---- commands; Detail: serve the participants
    void ActionRefreshExecute();
    void ActionInsertExecute(bool Detail);
    void ActionEditExecute(bool Detail);
    void ActionDeleteExecute(bool Detail);
    void ActionDisableExecute();
    void ActionAutoCreateExecute();
    void ActionVisitorsJournalExecute();
    void ActionPrintExecute();
    void EditOutContractButtonClick();

    // What tests replace: questions (true = yes), the report run, the editors' runs.
    std::function<bool(const QString& Question)> Confirm;
    std::function<void(TRepoManager&)> RunReport;
    TEventEditorRun ShowEventEditor;
    TParticipantEditorRun ShowParticipantEditor;
    std::function<int64_t(int64_t ContractID, int64_t OrgID)> ChooseContract;

    TznDBGrid *GridMain = nullptr, *GridDetail = nullptr;
    TznComboEdit *EditType = nullptr, *EditPerformer = nullptr, *EditServiceJob = nullptr, *EditOrg = nullptr;
    TEmptyDateEdit *EditMindate = nullptr, *EditMaxDate = nullptr;
    QCheckBox *CheckFixMindate = nullptr, *CheckFixMaxDate = nullptr;
    QComboBox *EditOrder = nullptr, *EditStatus = nullptr;
    QLineEdit* EditOutContract = nullptr;
    QLabel *LabRecordCount = nullptr, *LabRecordCountCl = nullptr;
    TZNCurrencyLabel *LabSummary = nullptr, *LabPrice = nullptr, *LabCNT = nullptr, *LabCNTReal = nullptr, *LabSummaryCl = nullptr;
    QSplitter* SplitterRight = nullptr;
    QWidget* PanelRight = nullptr;
    QAction *ActionRefresh = nullptr, *ActionPrint = nullptr, *ActionInsert = nullptr, *ActionEdit = nullptr, *ActionDelete = nullptr,
            *ActionDisable = nullptr, *ActionAutoCreate = nullptr, *ActionVisitorsJournal = nullptr;
    QAction *BtnInsDetail = nullptr, *BtnEditDetail = nullptr, *BtnDelDetail = nullptr;
    std::unique_ptr<TClientDataSet> CDSClients;

protected:
    bool event(QEvent* E) override;

private:
    void buildToolBar();
    void buildFilters(QToolBar* Bar);
    void buildGrids();
    void restoreSettings();
    void saveSettings();
    void loadFinished(TDBThread* Th);
    void formatFields();
    bool tableOpen() const;
    bool tableHasRow() const;
    bool needEvent(const char* NoEvent) const;
    // An event current and its participants read.
    bool needParticipants() const;
    bool detailFocused() const;
    TServiceJobSQL statement() const;
    TznRefElement *FType = nullptr, *FPerformer = nullptr, *FServiceJob = nullptr, *FOrg = nullptr;
    std::unique_ptr<TClientDataSet> FTable;
    TDBThread* FThread = nullptr;
    int64_t FID_Contracts = 0, FLocateID = 0, FStartTC = 0;
    bool FGridAttached = false;
};

// "Отчеты → Услуги - журнал".
TServiceJobJournalForm* ShowServiceJobJournal();

// The window classes of the journal and of the chooser, and the keys
// "JOURNAL:SERVICEJOBJOURNAL", "JOURNAL:SERVICEJOBJOURNAL:EDIT", "JOURNAL:VISITJOURNAL".
void RegisterServiceJobJournalForms();
