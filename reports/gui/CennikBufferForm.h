#pragma once
// "Список ценников на печать": the one list of goods rows of incoming
// invoices, filled by the document windows, the card index and the card
// choice, where the user types a row's count into its cell and ticks or
// unticks it in "Печатать" (a double click changes only the cell it is on),
// printed as price tags ("Ценники"), shelf cards ("Стеллажные
// карты") or barcode labels ("Штрихкоды") through the report manager; and the
// small dialog "Печать карточек" in which the callers ask which rows to take.
#include "core/ClientDataSet.h"

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;
class TRepoManager;
class TznDBGrid;
struct TRational;

// ---- the label arithmetic of "Штрихкоды"

// The labels of a quantity Num/Dnmr (a null or zero denominator counts as 1):
// the value rounded to the nearest whole number, halves to the even one.
int CennikLabelCount(int64_t Num, int64_t Dnmr);
// The lines of Labels labels at PerLine a line: rounded up, at least 1.
int CennikLabelLines(int Labels, int PerLine);

struct TCennikLabelOptions {
    int PerLine = 1;                     // "barcodestostr"
    int KolOrOstat = 0;                  // 0 the row's quantity, 1 its balance
    bool NoPrintDefaultBarcodes = false;  // skip goods with a default barcode
};
// The label copy: Dest gets Buffer's fields and, for every ticked row with a
// batch barcode other than "0" (and, when asked, no default goods barcode),
// one copy of the row per line of its labels.
void BuildCennikLabelCopy(TClientDataSet* Dest, TDataSet* Buffer, const TCennikLabelOptions& Options);
// The price copy: Dest gets Buffer's fields and rows, filtered "ischecked=1".
void BuildCennikPriceCopy(TClientDataSet* Dest, TDataSet* Buffer);

// The statement of one incoming row with its document, goods, batch, the
// supplier's row and document that brought the batch, the goods attributes,
// the balance and the names (parameter :id, the incoming row).
QString CennikRowSQL(bool Pow10AsDecimal);

// ---- the list window

class TCennikBufferForm : public QWidget {
    Q_OBJECT
public:
    explicit TCennikBufferForm(QWidget* Parent = nullptr);
    ~TCennikBufferForm() override;

    // Adds the incoming row ID (IsInInvoice false: the outgoing row ID, taken
    // as the incoming row it was written off from); false when no row came.
    bool AddID(int64_t ID, bool IsInInvoice);
    // An empty list takes the fields and rows of Rows (the rows of AddID's statement).
    void TakeRows(TDataSet* Rows);
    // Applies the sort choice to the list.
    void SetIndex();
    // The three prints: the report manager over the price or the label copy.
    void PrintCennik();
    void PrintStellazh();
    void PrintBarcode();
    void Clear();
    void DeleteCurrent();
    void CheckAll(bool Checked);
    void ToggleCurrent();
    // The count of the current row typed into its cell "Количество": the
    // editor starts with Start (selected with SelectAll); a text that is no
    // quantity is said and asked again; false when cancelled.
    bool EditQuantity(const QString& Start, bool SelectAll);
    // Sets the count of the current row (its numbers and its text).
    void SetQuantity(const TRational& Quantity);
    TCennikLabelOptions LabelOptions() const;

    // Called with each print's manager before it runs (tests set the mode's
    // target there).
    std::function<void(TRepoManager&)> BeforeExecute;

    TClientDataSet TaNN;      // the list
    TClientDataSet CDSBC;     // the copy each print hands to the report manager
    TClientDataSet TaSavedNN;  // "SavedGoodsPrint.cds"
    TznDBGrid* DBGridV2 = nullptr;
    QSpinBox* BarCodesToStr = nullptr;
    QComboBox* EditPrintKOlOrOstat = nullptr;
    QCheckBox* CheckNoPrintDefaultBarcodes = nullptr;
    QComboBox* CheckSortIndex = nullptr;
    QAction *ActionCennik = nullptr, *ActionStellazh = nullptr, *ActionBarcode = nullptr, *ActionClear = nullptr,
            *ActionDelete = nullptr, *ActionCheckAll = nullptr, *ActionUncheckAll = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The column of the current cell (its field name in upper case).
    QString currentColumn() const;
    void print(const QString& Group, const std::function<void()>& Prepare);
    void openSaved();
    void setupGrid();
};

// The one list window of the run, made on first use (and shown by the caller).
TCennikBufferForm* GetCennikBufferForm();
// The list window when one exists, else nullptr.
TCennikBufferForm* CennikBufferFormIfAny();

// ---- "Печать карточек"

class TPrintSetupKartForm : public QDialog {
    Q_OBJECT
public:
    explicit TPrintSetupKartForm(QWidget* Parent = nullptr);
    QRadioButton *Check1 = nullptr, *Check2 = nullptr, *Check3 = nullptr;
    QCheckBox* CheckIsRecepted = nullptr;
};

struct TPrintSetupKartResult {
    int Choice = 0;  // 0 cancelled, 1 all rows, 2 rows with a balance, 3 the current or selected rows
    bool OnlyNotRecepted = false;
};
// IsCennik: the remembered key "cennikreceptedonly", else "kartreceptonly".
// NoSelection disables the third choice; DefaultChoice 1..3 is preselected.
TPrintSetupKartResult ShowPrintSetupKart(bool IsCennik, bool NoSelection, int DefaultChoice);
// Tests answer the dialog instead of the user (nullptr: exec).
void SetPrintSetupKartExec(std::function<int(TPrintSetupKartForm&)> Exec);

// ---- what the callers share: the rows of a document or list put on the list

struct TCennikRowsSource {
    TDataSet* DataSet = nullptr;
    QString IDField = QStringLiteral("ID");
    bool IsInInvoice = true;
    // The balance a row needs for the second choice (above 0).
    QString BalanceField = QStringLiteral("BALANCE_FUTURE");
    // Non-zero for prescription goods.
    QString ReceptedField = QStringLiteral("ISRECEPTED");
    // The marked rows of the caller's grid (empty: none marked).
    std::function<bool()> HasSelection;
    std::function<bool()> CurrentSelected;
    // A wait window with a stop button while the rows are walked (its text).
    QString WaitText;
};
// The invoices' refusals before their rows go on the list, as warnings with
// the header "Внимание!": rows not open, no rows, the invoice not saved.
bool CennikInvoiceRowsReady(TDataSet& Rows, bool Changed);
// The callers' "Ценники": asks "Печать карточек" when no list window exists
// (else takes the kept choice, or 3), walks the rows, adds them and shows the
// list. KeptChoice is the caller's remembered choice, reset to 0 after a run
// without error; errors are shown with the header "Ошибка размещения ценников".
// Returns the rows added (-1 when cancelled or failed).
int PutRowsToCennikBuffer(const TCennikRowsSource& Source, int& KeptChoice, bool& OnlyNotRecepted, bool IsCennik = true);
