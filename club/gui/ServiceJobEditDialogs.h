#pragma once
// The editors of the service journal: "Услуга:" (one dated event, with the
// one participant a new event may carry) and "Участник:" (one participant,
// also the dialog in which the event editor's participant is prepared).
// Each entry function fills its dialog, runs it until the row is saved or
// the user cancels, and returns the saved row's ID (0 when cancelled).
#include "core/Currency.h"
#include "core/DateTime.h"

#include <QDialog>
#include <QTime>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QToolButton;
class TEmptyDateEdit;
class TSelectContractOutForm;
class TznComboEdit;
class TznRefElement;

class TEditServiceJobJournalClientForm : public QDialog {
public:
    explicit TEditServiceJobJournalClientForm(QWidget* Parent = nullptr);

    int64_t ID_ORG() const;
    void SetID_ORG(int64_t Value);
    int64_t ID_CONTRACT() const { return FContract; }
    void SetID_CONTRACT(int64_t Value);
    int64_t ID_SPEC_SJ() const { return FSpecSJ; }
    void SetID_SPEC_SJ(int64_t Value);
    int64_t ID_SERVICE_JOBS = 0;

    // "...": the choice of a contract and its services line.
    void SpeedButton1Click();
    // The chooser's modal run (tests replace it).
    std::function<int(TSelectContractOutForm&)> SelectContractRun;

    TznComboEdit* EditOrg = nullptr;
    QLineEdit *EditSummary = nullptr, *EditComments = nullptr;
    QCheckBox *CheckStartTime = nullptr, *CheckEndTime = nullptr;
    QTimeEdit *EditStartTime = nullptr, *EditEndTime = nullptr;
    TEmptyDateEdit* EditPayDeadline = nullptr;
    QLabel *LabDogovor = nullptr, *LabSpec = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QPushButton *BtnOk = nullptr, *BtnCancel = nullptr;

private:
    TznRefElement* FOrg = nullptr;
    int64_t FContract = 0, FSpecSJ = 0;
};

class TEditServiceJobJournalForm : public QDialog {
public:
    explicit TEditServiceJobJournalForm(QWidget* Parent = nullptr);

    // "Доп-но": the participant prepared in the participant editor.
    void BtnOrgAdvClick();
    void EditServiceJobSetID();
    void EditServiceJobSetIDDetail();
    void EditOrgSetID();
    void ClearParticipant(bool KeepSummary);
    int64_t ServiceJobID() const;
    int64_t TemplateID() const;
    int64_t PerformerID() const;
    int64_t StorageID() const;
    int64_t OrgID() const;
    void SetServiceJob(int64_t ID, int64_t Template = 0);
    void SetPerformer(int64_t ID);
    void SetOrg(int64_t ID);
    void SetStorage(int64_t ID);

    // The prepared participant.
    bool FClCheckStartTime = false, FClCheckEndTime = false;
    QTime FClStartTime, FClEndTime;
    Currency FClSummary;
    QDate FClPayDeadline;
    int64_t FClContract = 0, FClSpecSJ = 0;
    QString FClComment;
    int64_t EditedID = 0;
    // The participant editor's modal run under "Доп-но" (tests replace it).
    std::function<bool(TEditServiceJobJournalClientForm&)> ShowParticipant;

    TznComboEdit *EditServiceJob = nullptr, *EditPerformer = nullptr, *EditStorage = nullptr, *EditOrg = nullptr;
    TEmptyDateEdit* EditDate_Doc = nullptr;
    QCheckBox *CheckStartTime = nullptr, *CheckEndTime = nullptr;
    QTimeEdit *EditStartTime = nullptr, *EditEndTime = nullptr;
    QSpinBox* EditDuration = nullptr;
    QLineEdit *EditClientsCount = nullptr, *EditFixedClientsCount = nullptr;
    QPlainTextEdit* EditComments = nullptr;
    QLabel* LabOrg = nullptr;
    QPushButton *BtnOrgAdv = nullptr, *BtnOk = nullptr, *BtnCancel = nullptr;

private:
    void EditStartTimeChange();
    void EditEndTimeChange();
    void EditDurationChange();
    TznRefElement *FServiceJob = nullptr, *FPerformer = nullptr, *FStorage = nullptr, *FOrg = nullptr;
};

// The modal runs of the two editors: true for a row to save (tests replace them).
using TEventEditorRun = std::function<bool(TEditServiceJobJournalForm&)>;
using TParticipantEditorRun = std::function<bool(TEditServiceJobJournalClientForm&)>;

// Event ID, or a new event with the presets (0: none).
int64_t EditServiceJobJournalDialog(int64_t ID, int64_t ServiceJob, int64_t Org, int64_t Contract, int64_t SpecSJ, int64_t Performer,
                                    const TEventEditorRun& Run = {});
// Participant ID, or a new participant of EventID proposing Price, Org and
// the deadline counted from DateDoc (0: none).
int64_t EditServiceJobJournalClientDialog(int64_t ID, int64_t EventID, int64_t Org, Currency Price, TDateTime DateDoc,
                                          const TParticipantEditorRun& Run = {});
