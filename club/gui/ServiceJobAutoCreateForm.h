#pragma once
// "Генерация услуг:": the period dialog of the generation of service events
// from the weekly templates (club/ServiceJobGenerate.h). Its drop-down list
// sets both dates from today; "Принять" insists on both dates. Opened by
// class name, its IInterfaceOpen runs the dialog and then the generation;
// IsOpened answers whether a generation ran (the opener reloads its list),
// IInterfaceDateInterval gives the dates chosen.
#include "club/ServiceJobGenerate.h"
#include "core/gui/PartnerForms.h"

#include <QDate>
#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class TEmptyDateEdit;

class TServiceJobJournalAutoCreateForm : public QDialog, public IInterfaceOpen, public IInterfaceDateInterval {
public:
    explicit TServiceJobJournalAutoCreateForm(QWidget* Parent = nullptr);
    ~TServiceJobJournalAutoCreateForm() override;

    // The day the items count from (today unless a test sets it).
    QDate Today() const { return FToday; }
    void SetToday(const QDate& D);
    // The dates of the item chosen (index 0 leaves them).
    void EditGenerateTypeChange();
    QDate DateFrom() const;
    QDate DateTo() const;

    // The dialog, then on "Принять" the generation with its wait window;
    // whether it ran.
    bool RunAndGenerate();
    const TServiceJobGenerateResult& Result() const { return FResult; }

    // IInterfaceOpen: RunAndGenerate (the IDs are not used).
    void Open(int64_t ID1, int64_t ID2) override;
    bool IsOpened() override { return FGenerated; }
    bool IsOpening() override { return false; }
    // IInterfaceDateInterval
    void SetMinDate(TDateTime Value) override;
    void SetMaxDate(TDateTime Value) override;
    TDateTime GetMinDate() override;
    TDateTime GetMaxDate() override;

    // What tests replace: the modal run (true for "Принять").
    std::function<bool(TServiceJobJournalAutoCreateForm&)> ShowModal;

    TEmptyDateEdit *EditDateFrom = nullptr, *EditDateTo = nullptr;
    QComboBox* EditGenerateType = nullptr;
    QLabel* LabToday = nullptr;
    QPushButton *BtnOk = nullptr, *BtnCancel = nullptr;

private:
    void okClicked();
    QDate FToday;
    bool FGenerated = false;
    TServiceJobGenerateResult FResult;
};

// Runs the dialog and the generation; whether it ran.
bool RunServiceJobAutoCreate(QWidget* Parent);

// The window class "TServiceJobJournalAutoCreateForm".
void RegisterServiceJobAutoCreateForms();
