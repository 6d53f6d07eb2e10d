#pragma once
// The windows of internet orders: the supplier's parameters dialog, the
// list "Интернет-заказы" with its status sending and acceptance, the status
// journal of one invoice and the dialog of selection by conditions.
#include "core/DateTime.h"
#include "core/Wait.h"

#include <QDialog>
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class TClientDataSet;
class TEmptyDateEdit;
class TSelectionRowsHelper;
class TRepoManager;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

// "Параметры взаимодействия с интернет-заявками ": the four parameters of a
// supplier, written on "Принять" only.
class TParamsEPreqForm : public QDialog {
    Q_OBJECT
    Q_PROPERTY(qlonglong OrgID READ OrgID WRITE SetOrgID)
public:
    explicit TParamsEPreqForm(QWidget* Parent = nullptr);
    qlonglong OrgID() const { return FOrgID; }
    // Loads the controls from the supplier's parameters.
    void SetOrgID(qlonglong Value);
    QLineEdit *EditScriptName = nullptr, *EditDocReasons = nullptr;
    TEmptyDateEdit* EditFirstDate = nullptr;
    QCheckBox* CheckAutoExportInCash = nullptr;
    void accept() override;

protected:
    void showEvent(QShowEvent* E) override;

private:
    qlonglong FOrgID = 0;
    bool FLoaded = false;
};
bool EditParamsEPreq(int64_t ID_ORG);

// The status journal of one invoice.
class TEPreqShowDocJournalForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TEPreqShowDocJournalForm(QWidget* Parent = nullptr);
    ~TEPreqShowDocJournalForm() override;
    int64_t ID = 0;
    QAction* ActionOpen = nullptr;
    TznDBGrid* Grid = nullptr;
    TClientDataSet* Journal() const { return FJournal.get(); }
    void Open();

private:
    QString FCaption;
    std::unique_ptr<TClientDataSet> FJournal;
};
TEPreqShowDocJournalForm* ShowEPreqDocJournal(int64_t ID);

// "Укажите параметры выделения": four groups of radio buttons.
class TEPreqSelectParamsForm : public QDialog {
    Q_OBJECT
public:
    explicit TEPreqSelectParamsForm(QWidget* Parent = nullptr);
    ~TEPreqSelectParamsForm() override;
    QRadioButton *EditDTAcceptedNone, *EditDTAccepted, *EditDTAcceptedAll;
    QRadioButton *EditInStatusNone, *EditInStatusExists, *EditInStatusExistsSuccess, *EditInStatusExistsError, *EditInStatusAll;
    QRadioButton *EditOutStatusNone, *EditOutStatusExists, *EditOutStatusExistsSuccess, *EditOutStatusExistsError, *EditOutStatusAll;
    QRadioButton *EditOutInvoiceSold, *EditOutInvoiceReturn, *EditOutInvoiceNone, *EditOutInvoiceSoldOrReturn, *EditOutInvoiceAll;
    // Whether the current row of the list passes the four groups.
    bool RowPasses(TClientDataSet* DS) const;

private:
    QList<QRadioButton*> all() const;
};

// "Интернет-заказы".
class TEPreqListForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TEPreqListForm(QWidget* Parent = nullptr);
    ~TEPreqListForm() override;

    QAction *ActionOpen, *ActionInInvoice, *ActionDocJournal, *ActionPrint, *ActionSetDTAccepted, *ActionExportStatusIn,
        *ActionExportStatusOut, *NSelect, *NSelectAll, *NSelectNone, *NSelectInvert, *NSelectParams;
    TznDBGrid* Grid = nullptr;
    TSelectionRowsHelper* Selection = nullptr;
    QTabWidget* Pages = nullptr;
    QTreeWidget* ListStorages = nullptr;
    QLabel *LabSummaryIn, *LabSummaryOut, *LabMargin;
    QComboBox *EditOrder, *EditStatusOutput, *EditDTAccepted, *EditInStatus, *EditOutStatus;
    TznComboEdit* EditSupplier = nullptr;
    TznRefElement* SupplierElement = nullptr;
    TEmptyDateEdit *EditMinDate, *EditMaxDate;
    QCheckBox* CheckFixEditMinDate = nullptr;
    TClientDataSet* List() const { return FList.get(); }

    void Open();
    // Both status actions: Type 1 receipt, 2 shipment.
    void ExportStatuses(int Kind);
    void SetDTAccepted();
    QWidget* OpenInInvoice();
    void ShowJournal();
    void Print();
    void SelectByParams();
    void RefreshRowStatuses();

    // The questions: GetConfirm's answer (1 the Ok button, 5 the Ignore one,
    // 2 cancel); tests replace it.
    std::function<int(const QString& Text, const QString& IgnoreText, const QString& OkText, const QString& CancelText)> Confirm;
    // Runs the selection dialog: true on OK (tests replace it).
    std::function<bool(TEPreqSelectParamsForm& Dialog)> RunSelectDialog;
    std::function<void(TRepoManager& M)> RunReport;

protected:
    void closeEvent(class QCloseEvent* E) override;

private:
    bool checkList();
    void setListActions(bool On);
    void showTotals();
    QString storageIDs() const;
    void loadSettings();
    void saveSettings();
    std::unique_ptr<TClientDataSet> FList;
    bool FBusy = false;
    int FShownOrder = -1;
};

// Registers the windows and the till's hook of the sale status.
void RegisterEPreqForms();
