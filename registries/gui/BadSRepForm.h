#pragma once
// "Отчет по выявленному браку (ручной набор)": the journal of detected
// rejected series kept by hand. Rows are read for a period in the background,
// edited in the grid (goods, producer, supplier, storage and date chosen
// through the cells' "..." buttons) and each written when posted; marked rows
// are deleted together. Rows added from other windows reload an open journal.
#include "core/DateTime.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class TClientDataSet;
class TDBThread;
class TEmptyDateEdit;
class TSelectionRowsHelper;
class TznDBGrid;

class TBadSRepForm : public QWidget {
    Q_OBJECT
public:
    explicit TBadSRepForm(QWidget* Parent = nullptr);
    ~TBadSRepForm() override;

    // The commands, as the buttons and the pop-up menu run them.
    void SpButtonRefreshClick();
    void BtnPrintClick();
    void ActionAddExecute();
    void ActionDeleteExecute();
    void BtnPostClick();
    void ActionSelectExecute();
    void ActionSelectAllExecute();
    void ActionConvertSelectAllExecute();
    void ActionDeSelectAllExecute();
    // The "..." button of a column (field name as the grid has it).
    void EditButtonClick(const QString& FieldName);

    bool IsOpening() const { return FThread != nullptr; }
    TClientDataSet* CDS() const { return FCDS.get(); }
    TSelectionRowsHelper* Selection() const { return FSelection; }

    TEmptyDateEdit *EditMinDate = nullptr, *EditMaxDate = nullptr;
    TznDBGrid* Grid = nullptr;
    QAction *ActionOpen = nullptr, *ActionPrint = nullptr, *ActionAdd = nullptr, *ActionDelete = nullptr,
            *BtnPost = nullptr, *ActionSelect = nullptr, *ActionConvertSelectAll = nullptr, *ActionSelectAll = nullptr,
            *ActionDeSelectAll = nullptr;
    // While above 0 a post writes nothing (the marks change).
    int NoCheckBeforePostEvent = 0;

    // The questions (1: yes) and the choosers; tests replace them.
    std::function<int(const QString&)> Confirm;
    std::function<bool(TDateTime& Date)> ChooseDate;
    // Kind: "goods", "producer", "supplier", "storage"; ID in and out, Search the typed name.
    std::function<bool(const QString& Kind, int64_t& ID, const QString& Search)> ChooseRef;

private:
    void LoadFinished(TDBThread* Th);
    void WriteRow();
    void SetPostEnabled(bool On);
    std::unique_ptr<TClientDataSet> FCDS;
    TSelectionRowsHelper* FSelection = nullptr;
    TDBThread* FThread = nullptr;
    bool FReloadAgain = false;
};

void RegisterBadSRepForm();
