#pragma once
// The journal of incoming goods ("Журнал регистрации приходов"): every
// received row of a period with its invoice, batch, goods, first receipt,
// rejected-series link, registry price and quarantine block, with markups,
// maximum prices and three totals. The filters sit on the pages; "Открыть"
// runs the query on a thread of its own and the grid shows the local table.
// From the grid the user opens the row's invoice, prints, runs export
// scripts, scans the list against the rejected series, writes the hand-made
// rejected-series report, blocks a row for sale and hands a row to another
// open window.
#include "docs_common/GoodsJournalForm.h"
#include "docs_in/InJournalGoodsQuery.h"

#include <functional>

class QComboBox;
class QLineEdit;
class QToolButton;
class QTreeWidget;
class TTreeViewHelper;
class TznComboEdit;
class TznRefElement;

class TInJournalGoodsForm : public TGoodsJournalForm {
public:
    explicit TInJournalGoodsForm(QWidget* Parent = nullptr);
    ~TInJournalGoodsForm() override;

    using TJournalListForm::Open;
    void Open() override;
    TInJournalGoodsFilter Filter() const;
    void SetID_Contracts(int64_t Value);

    // Commands.
    void ChooseRow();     // "Выбрать"
    void OpenDocument();  // "Накладная"
    void Print();
    void ToggleBlock();   // "Заблокировать/снять блок (Карантин)"
    // Runs an export script of the menu "Скрипты экспорта" on the table.
    bool RunExportScript(QAction* Item);
    void ChooseInContract();

    // The contract choice: the chosen contract (0: none) for the current one
    // and the counterparty; the current one on cancel.
    std::function<int64_t(int64_t Current, int64_t IDOrg)> ChooseContract;
    // The yes/no question of the block switch.
    std::function<bool(const QString& Question)> Confirm;

    // ---- controls
    TznComboEdit *EditOrg = nullptr, *EditSupplier = nullptr, *EditConsignor = nullptr;
    QLineEdit* EditInContract = nullptr;
    QTreeWidget *ListOrgs = nullptr, *ListSuppliers = nullptr;
    QComboBox *EditInfoPreq = nullptr, *EditDivNum = nullptr, *EditFilterIsMarking = nullptr, *EditFilterLitres = nullptr;
    QAction* ActionDocument = nullptr;
    QAction* ActionPrint = nullptr;
    QAction* NViborNakl = nullptr;
    QAction* NviborNaklDEC = nullptr;
    QAction* ActionInInvoicesRowsBlock = nullptr;
    QToolButton* BtnScripts = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildToolBar();
    void buildPages();
    void makeGrid();
    void threadDone(TInJournalGoodsThread* Th);

    TTreeViewHelper *FOrgsHelper = nullptr, *FSuppliersHelper = nullptr;
    TznRefElement *FOrgRef = nullptr, *FSupplierRef = nullptr, *FConsignorRef = nullptr;
};

// Registers the window class "TInJournalGoodsForm" and its rights.
void RegisterInJournalGoodsForm();
