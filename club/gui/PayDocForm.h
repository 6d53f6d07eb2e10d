#pragma once
// "Привязка документов к оплате": the counterparty's open documents with what
// they cost, what other payments paid and what this payment pays; ticking,
// paying or unpaying all of them, or typing an amount, then accepting.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QTableWidget;
class TPayDocModel;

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

    TPayDocModel& Model() { return *FModel; }
    void SetSummaFull(double Value);
    void Open();
    void PayCurrent();
    void PayAll(int PayType);
    void Accept();
    void ShowRows();

    QTableWidget* Grid = nullptr;
    QLabel *LabSumma = nullptr, *LabSummaThis = nullptr, *LabSummaFull = nullptr;
    QAction *ActionPayDoc = nullptr, *ActionPayAll = nullptr, *ActionUnPayAll = nullptr;

private:
    // The warnings of a closed or empty list.
    bool ListReady();
    std::unique_ptr<TPayDocModel> FModel;
    bool FFilling = false;
};
