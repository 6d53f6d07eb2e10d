#pragma once
// "Проверка согласованности привязок в приходных или расходных платежных
// документах": the payments whose joins do not agree with them, loaded in the
// background, their totals, and the repairs of one payment or of the list.
#include "core/gui/PartnerForms.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class TClientDataSet;
class TDBThread;
class TPayDocForm;
class TZNCurrencyLabel;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;
struct TCheckPayRow;

class TCheckPayTovarForm : public QWidget, public IInterfaceOpen, public IInterfaceIDOrg {
public:
    explicit TCheckPayTovarForm(QWidget* Parent = nullptr);
    ~TCheckPayTovarForm() override;

    // Reloads the list; afterwards the payment ID2, else ID1, else the one
    // current before is shown (0: not given).
    void Open(int64_t ID1, int64_t ID2) override;
    bool IsOpened() override;
    bool IsOpening() override { return FIsOpening; }
    void SetIDORG(int64_t Value) override;
    int64_t GetIDORG() override;
    void SetIDORG1(int64_t Value);
    TClientDataSet* MainDS() const { return Query.get(); }
    // Waits (the message loop running) until no load runs; whether the list is open.
    bool WaitLoaded();

    // The commands.
    void JoinCurrent();      // "Привязать"
    void JoinAll();          // "Привяз.все"
    void ClearWrongJoins();  // "Очистить"
    void PayDocuments();     // "Привяз.услуги"
    void ShowCard();         // "Картотека"
    void Print();            // "Печать"

    // The opener's refresh, called when the window closes.
    std::function<void()> UpdateProc;
    // How the spreading window is shown: exec() unless a test replaces it.
    std::function<void(TPayDocForm& Form)> PayDocRunner;

    QComboBox* EditPO = nullptr;
    TznComboEdit *EditOrg = nullptr, *EditOrg1 = nullptr;
    TznDBGrid* DBGrid = nullptr;
    QAction *SpButtonRefresh = nullptr, *SpButtonKart = nullptr, *SpButtonPayDoc = nullptr, *SpButtonJoin = nullptr,
            *SpButtonJoinAll = nullptr, *SpButtonClear = nullptr, *SpButtonPrint = nullptr;
    TZNCurrencyLabel *LabMonSumma = nullptr, *LabTovSumma = nullptr, *LabBadSumma = nullptr, *LabTovSumma1 = nullptr;

protected:
    void closeEvent(QCloseEvent* E) override;

private:
    void LoadFinished(TDBThread* Th);
    void LayColumns();
    void ShowTotals();
    void ShowBad();
    bool HasRows() const;
    TCheckPayRow CurrentRow() const;
    int64_t CurrentID() const;
    std::unique_ptr<TClientDataSet> Query;
    TznRefElement *FOrg = nullptr, *FOrg1 = nullptr;
    bool FIsOpening = false;
    int64_t FFindID = 0;
    int64_t FStartTC = 0;
    TDBThread* FThread = nullptr;
};

void RegisterCheckPayTovarForms();
