#pragma once
// "Реестр импортируемых накладных": every supplier document that came in from
// files, packets and the EGAIS transport module, before and after it became
// an incoming invoice, with its filters, colours and search, and the commands
// on its entries (import, source packet, deletion marks, storage check, code
// template, generated invoice, EGAIS import and answers, EDO confirmation,
// printing, the automatic maker's journal). A child window of the main window
// when the program owns it; owned by another window it is a modal chooser
// with "Принять" and "Отмена" (ChosenID gives the accepted entry).
#include "core/gui/PartnerForms.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class TClientDataSet;
class TColorBox;
class TDBImportInvoicesJournalThread;
class TEDOAnswerDialogForm;
class TEgaisAnswerDialogForm;
class TEmptyDateEdit;
class TRepoManager;
class TSelectionRowsHelper;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;
struct TImportJournalFilter;

class TImportInvoicesJournalForm : public QWidget, public IInterfaceIDOrg {

public:
    // Owner null: the program's child window; another window: a modal chooser.
    explicit TImportInvoicesJournalForm(QWidget* Owner = nullptr);
    ~TImportInvoicesJournalForm() override;
    bool IsModalChooser() const { return FModal; }

    // Builds the query and starts loading; ID 0 keeps the current entry.
    // WaitFor returns once the rows are shown.
    void Open(int64_t ID = 0, bool WaitFor = false);
    bool Busy() const { return FThread != nullptr; }
    TImportJournalFilter MakeFilter() const;
    TClientDataSet* Table() const { return FTable.get(); }
    int64_t CurrentID() const;

    // The modal chooser: runs until "Принять" or "Отмена"; true on "Принять",
    // with the entry in ChosenID.
    bool ExecModal();
    int64_t ChosenID = 0;

    QString ResultData() const;
    void SetResultData(const QString& Value);
    void AddResultData(const QString& Value);
    bool LocatePartial(const QString& FieldName, const QString& FieldValue);
    void CheckEditColors();
    // Sets every colour property from its three controls.
    void ApplyColours();

    // IInterfaceIDOrg: the supplier filter.
    void SetIDORG(int64_t Value) override;
    int64_t GetIDORG() override;

    // ---- commands on entries
    void ViewImport();
    void ToggleDeleted();
    // Gives the file written (empty when none).
    QString SourceData();
    QWidget* OpenGeneratedInvoice();
    void CreateTemplate();
    void CheckStoragesCommand();
    // Gives the number of entries whose storage changed (-1 on a refusal).
    int CheckStorages(int SelectionVar);
    void ImportEgais();
    void ShowEgaisDocs();
    void Print();
    void ShowJournal();
    void EgaisAnswer();
    void EdoConfirm();
    void ClearEdoID();

    // ---- what tests answer or replace
    std::function<bool(const QString& Question)> Confirm;
    std::function<void(const QString& File)> OpenFile;
    std::function<bool(TEDOAnswerDialogForm& Dialog)> EdoDialog;
    std::function<bool(TEgaisAnswerDialogForm& Dialog)> EgaisDialog;
    // The variant dialog of the storage check: -1 cancel, else the index checked (-1 none).
    std::function<int(const QString& Prompt, const QStringList& Choices, int& Choice)> SelectVariant;
    std::function<void(TRepoManager& Manager)> RunReport;
    std::function<bool(TznRefElement* Element)> TemplateDialog;

    // ---- controls
    QTabWidget* Pages = nullptr;
    QWidget *PageMain = nullptr, *PageColors = nullptr, *PageData = nullptr;
    TznComboEdit *EditOrg = nullptr, *EditOrg2 = nullptr;
    TznRefElement *OrgElement = nullptr, *Org2Element = nullptr;
    QLineEdit *EditNumberDoc = nullptr, *EditEDOStatus = nullptr;
    QComboBox *EditOrder = nullptr, *EditFilterHasStorage = nullptr, *EditFilterCreateInvoiceDT = nullptr,
              *EditFilterAnswer = nullptr, *EditFilterEdoStatus = nullptr, *EditFilterEDOID = nullptr,
              *EditFilterInfoPreq = nullptr;
    TEmptyDateEdit *EditMinDate = nullptr, *EditMaxDate = nullptr;
    QCheckBox *CheckFixMinDate = nullptr, *CheckNotShowDeleted = nullptr, *CheckNotShowRejectedOrg = nullptr,
              *CheckNotShowDuplicates = nullptr;
    struct TColourGroup {
        const char* Property;
        TColorBox *Font = nullptr, *BG = nullptr;
        QLineEdit* Fields = nullptr;
    };
    QList<TColourGroup> ColourGroups;
    TznDBGrid* Grid = nullptr;
    TSelectionRowsHelper* Selection = nullptr;
    QLabel* Labsummary = nullptr;
    QPlainTextEdit* MemoResult = nullptr;
    QSplitter* Splitter = nullptr;
    QWidget* PanelOkCancel = nullptr;
    QPushButton *BtnOk = nullptr, *BtnCancel = nullptr;
    QAction* Action(const QString& Name) const;
    QSize sizeHint() const override { return QSize(1100, 600); }
    QString CheckedNumberDoc, CheckedEDOStatus;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void buildUi();
    void buildFilters();
    void buildColours();
    void loadSettings();
    void saveSettings();
    void threadDone(TDBImportInvoicesJournalThread* Th);
    void setControlsEnabled(bool Value);
    void search(QLineEdit* Edit, const char* Field);
    bool rowsOrWarn(const QString& Closed, const QString& Empty, bool Info = false);
    void rereadRow(int64_t ID);
    // One EDO answer recorded in the current row and the register; true on success.
    bool recordEdo(int64_t ID, const QString& Failure, int Kind, const QString& Comment, const QDateTime& At);
    void rowMoved();
    template <class R>
    QAction* addCommand(const char* Name, const char* Caption, const char* Hint, R (TImportInvoicesJournalForm::*Fn)());

    std::unique_ptr<TClientDataSet> FTable;
    TDBImportInvoicesJournalThread* FThread = nullptr;
    bool FModal = false;
    bool FOpenedOnce = false;
    bool FSaved = false;
    bool FLoading = false;
    int64_t FStartTC = 0;
    int FSplitterDefault = 80;
};

void RegisterImportInvoicesJournalForm();
