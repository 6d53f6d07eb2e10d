#pragma once
// The sales journal ("Журнал отпуска товаров"): every sold row of a period
// (outgoing invoices and till receipts) with its document, batch, incoming
// invoices, goods, registry price, markups and rejected-series link. The
// filters sit on the settings pages; "Открыть" runs the query on a thread of
// its own and the grid shows the local table. From the grid the user searches
// by name, selects rows, opens the document, passes a row to an open return
// document and scans the batches against the rejected-series lists.
#include "docs_out/OutJournalGoodsQuery.h"
#include "docs_common/GoodsJournalForm.h"
#include "gridviews/ShowColumnProperties.h"

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QTreeWidget;
class TTreeViewHelper;
class TTreeViewHelperGoodsGroups;
class TEmptyDateEdit;
class TznComboEdit;
class TznRefElement;
class TNNVariantsFrame;

class TOutJournalGoodsForm : public TGoodsJournalForm {
public:
    explicit TOutJournalGoodsForm(QWidget* Parent = nullptr);
    ~TOutJournalGoodsForm() override;

    using TJournalListForm::Open;
    void Open() override;
    TOutJournalGoodsFilter Filter() const;

    void SetID_Contracts(int64_t Value);

    // Commands.
    void ActionEnterExecute();   // "Выбрать"
    void ActionReturnExecute();  // "Вернуться"
    void OpenDocument();         // "Накладная"
    void Print();
    // Runs an export script of the menu "Скрипты экспорта" on the table.
    bool RunExportScript(QAction* Item);

    // The contract choice of the "-договор" button: the chosen contract (0:
    // none) for the current one and the buyer; the current one on cancel.
    std::function<int64_t(int64_t Current, int64_t IDOrg)> ChooseContract;
    void ChooseOutContract();


    // ---- controls
    TznComboEdit* EditOrg = nullptr;
    TznComboEdit* EditConsignee = nullptr;
    QLineEdit* EditOutContract = nullptr;
    QComboBox *EditDivNum = nullptr, *EditInfoPreqIn = nullptr, *EditInfoPreq = nullptr, *CheckIsMarking = nullptr,
              *CheckIndividualOrder = nullptr, *EditFilterLitres = nullptr;
    QLineEdit *EditFiltNDS = nullptr, *EditFiltNDSOut = nullptr, *EditFiltNDSIn = nullptr;
    QAction* ActionDocument = nullptr;
    QAction* ActionPrint = nullptr;
    QAction* ActionEnter = nullptr;
    QAction* ActionReturn = nullptr;
    QToolButton* BtnScripts = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildPages();
    void buildToolBar();
    void makeGrid();
    void threadDone(TOutJournalGoodsThread* Th);

    TznRefElement *FOrgRef = nullptr, *FConsigneeRef = nullptr;
};

// Registers the window class "TOutJournalGoodsForm" and its rights.
void RegisterOutJournalGoodsForm();
