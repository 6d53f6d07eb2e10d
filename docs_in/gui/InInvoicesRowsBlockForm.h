#pragma once
// "Заблокированные для продажи приходы (карантин)": the register of the
// incoming rows ever put in quarantine. The filters sit on the page
// "Общие"; "Открыть / Обновить" loads the list on a thread of its own into
// a local table shown on the page "Данные"; "Изм.статус" switches the block
// of the current row (with the right to edit blocks); "Печать" hands the
// table to the report manager under the group "Карантин".
#include "docs_in/InInvoicesRowsBlockQuery.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QTabWidget;
class TClientDataSet;
class TDBThread;
class TEmptyDateEdit;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TInInvoicesRowsBlockForm : public QWidget {
public:
    explicit TInInvoicesRowsBlockForm(QWidget* Parent = nullptr);
    ~TInInvoicesRowsBlockForm() override;

    TRowsBlockFilter Filter() const;
    // "Открыть / Обновить": starts the load (nothing while one runs).
    void SpButtonRefreshClick();
    bool IsRunning() const { return FRunning; }
    // The loaded list (nullptr while closed).
    TClientDataSet* Table() const;
    // "Изм.статус" on the current row.
    void ActionChangeExecute();
    // "Печать".
    void SpButtonPrintClick();
    // The yes/no question of the switch (GetConfirm by default).
    std::function<bool(const QString& Question)> Confirm;

    QTabWidget* Pages = nullptr;
    TznDBGrid* Grid = nullptr;
    TEmptyDateEdit *EditMinData = nullptr, *EditMaxData = nullptr;
    TznComboEdit* EditStorage = nullptr;
    QComboBox *EditStatus = nullptr, *EditBalances = nullptr, *EditOrder = nullptr;
    QCheckBox* CheckFixMinDate = nullptr;
    QAction *ActionRefresh = nullptr, *ActionChange = nullptr, *ActionPrint = nullptr;
    QSize sizeHint() const override { return QSize(1100, 560); }

private:
    void RefreshFinished(TDBThread* Th);
    void setRunning(bool Value);
    std::unique_ptr<TClientDataSet> FTable;
    TznRefElement* FStorageRef = nullptr;
    bool FRunning = false;
    int64_t FStartTC = 0;
    int64_t FLocateID = 0;
};

// Registers the class "TInInvoicesRowsBlockForm" and the rights of the
// register and of switching blocks.
void RegisterInInvoicesRowsBlockForm();
