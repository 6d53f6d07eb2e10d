#pragma once
// What the two mark list windows (the marks of incoming and of outgoing
// invoices) share: the list read by a background query thread into a table
// held in memory, the current row kept across a refresh by its key
// ("row:mark"), the log memo, the colour rules of the grid, the scanner on
// the filter page and on the data page, the row selection and the walks of
// the actions over the current or selected rows.
#ifndef Q_MOC_RUN  // the moc does not read the standard headers it pulls in
#include "core/Variant.h"
#include "core/gui/GraphicsUtils.h"
#include "marking/marks/InMarksActions.h"
#endif

#include <QMainWindow>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QPlainTextEdit;
class QTabWidget;
class QToolBar;
class TClientDataSet;
class TColorBox;
class TField;
struct TCellFont;
class TDataSet;
class TDBThread;
class TSelectionRowsHelper;
class TznBarCodeScanerReceiver;
class TznDBGrid;

// The four colour boxes of returns and transfers (font and background of
// each) that the mark windows keep under their class's section and apply as
// the grid's rules "ReturnReasons" and "TransferReasons".
struct TReturnTransferColours {
    TColorBox *ReturnFont = nullptr, *ReturnBG = nullptr, *TransferFont = nullptr, *TransferBG = nullptr;
    // A page of the four boxes under Captions (return font, return background,
    // transfer font, transfer background); Changed runs when one changes.
    QWidget* MakePage(const QStringList& Captions, QObject* Context, std::function<void()> Changed);
    void Apply(TznDBGrid* Grid) const;
    void Read(const QString& Section);
    void Write(const QString& Section) const;
};

// The display of a mark list's columns: "M" for a batch the supplier marked,
// "V" for narcotic and precursor goods, the memo texts on one line, money
// with two decimals.
void SetMarksListDisplay(TClientDataSet* Table);

// One run of the list query.
struct TMarksListQuery {
    QString SQL;
    std::vector<std::pair<QString, Variant>> Params;
    QMap<QString, QList<qint64>> IDArr;  // lists for TEMP_IDS
    QString WaitText;
    // Runs on the thread for every row before it is posted.
    std::function<void(TDataSet*)> PostRecord;
};

class TMarksListForm : public QMainWindow {
    Q_OBJECT
public:
    ~TMarksListForm() override;

    QString ClassName() const { return FClassName; }
    TClientDataSet* Table() const { return FTable.get(); }
    bool Busy() const { return FThread != nullptr; }
    bool TableOpen() const;
    // "Таблица не открыта" / "Таблица пуста" as warnings; true when the table has rows.
    bool CheckTableHasRows();

    // A line of the log memo: "dd/mm/yy hh:nn:ss: " and the text, with a
    // warning or an error alert when asked.
    void AddLog(const QString& Value, bool ShowWarning = false, bool ShowError = false);
    QString LogText() const;

    // The keys of the selected rows, or the current row's key without a selection.
    QStringList RowKeys() const;
    // Makes the row of the key current; false when it is gone.
    bool LocateKey(const QString& Key);
    QString CurrentKey() const;
    // Makes each row of Keys current in turn and calls Visit (a key no longer
    // found is skipped); the current row stays.
    void WalkKeys(const QStringList& Keys, const std::function<void()>& Visit);
    // The number of rows for which Pred (reading the current row) holds; the
    // current row stays.
    int CountRows(const std::function<bool()>& Pred);
    // Reads a column of the current row.
    Variant Value(const char* Field) const;

    // The organisation of the current row for the MDLP windows: its storage's
    // head organisation, else the storage.
    int64_t RowOrg() const;
    // "Открыть последний документ" [прямо на сервере]: the row's last MDLP
    // document from the journals or from the service.
    void OpenLastDocument(bool Original);
    // Our (or the public) SSCC registry for the row's box.
    void OpenSSCCRegistry(bool Public);
    // "МДЛП - реестр наших КИЗ" on the SGTINs of List ("|" between them).
    void OpenOurSGTINRegistry(const QString& List, int64_t Org);

    // The scanner's entry (the receiver calls it; tests too).
    void BarCodeReceived(QString& Code);

    QTabWidget* Pages = nullptr;
    TznDBGrid* Grid5 = nullptr;
    QPlainTextEdit* MemoLog = nullptr;
    QToolBar* ToolBar1 = nullptr;
    TSelectionRowsHelper* Selection = nullptr;
    TznBarCodeScanerReceiver* znBarCodeScanerReceiver1 = nullptr;
    // The page "Визуальные": returns and transfers.
    TReturnTransferColours Colours;

    // Called after a refresh that opened the table.
    std::function<void()> OnListOpened;

    // Whether a confirmation is given (tests answer; GetConfirm by default).
    std::function<bool(const QString&)> Confirm;
    // The questions and dialogs of an action's run (tests answer them); null:
    // the window's own (NewRunUI).
    IInMarksRunUI* RunUI = nullptr;
    // The window's dialogs, log and wait window (with a stop button when
    // CanStop) for a run.
    std::unique_ptr<IInMarksRunUI> NewRunUI(bool CanStop = false);

    // "Смена акцепта": the acceptance type of the mark MarkID of Table
    // ("in_invoices_marks" or "out_invoices_marks") goes round (none, direct,
    // reverse) after the Questions are confirmed; the row shows the new type
    // and an alert names it. Errors are logged.
    void ChangeAcceptType(const QString& MarksTable, int64_t MarkID, const QStringList& Questions);

protected:
    TMarksListForm(const QString& ClassName, const QString& Caption, QWidget* Parent);
    // Builds the data page and the colour page (the filter page is the
    // subclass's, inserted as page 1); without ColourPage the page of
    // returns and transfers.
    void BuildCommon(QWidget* FilterPage, const QString& FilterCaption, QWidget* ColourPage = nullptr);
    // The colour rules of a cell after "SELECTED" (the incoming window's by default).
    virtual void PaintCell(TField* F, TCellFont& Font, TColor& Background) const;
    // Starts the list query; ErrorHeader titles a failure while it is prepared,
    // ShowErrorHeader one while the list is shown.
    void StartList(TMarksListQuery Query, const QString& ShowErrorHeader);
    // The filter page's part of the scanner: an SGTIN into ScanSGTIN, else an
    // SSCC into ScanSSCC, with their alerts; true when the code was taken.
    virtual bool ScanIntoFilters(const QString& Code);
    class QLineEdit *ScanSGTIN = nullptr, *ScanSSCC = nullptr;
    // The grid's default columns: field, title, width.
    struct TDefaultColumn {
        const char* Field;
        const char* Title;
        int Width;
    };
    void AddDefaultColumns(std::initializer_list<TDefaultColumn> Columns);
    // The grid's columns when it has none (the saved layout may set them).
    virtual void SetDefaultColumns() = 0;
    void ApplyColours() { Colours.Apply(Grid5); }
    // An action of the window named Name that runs F.
    QAction* NewAction(const char* Name, const QString& Caption, std::function<void()> F);
    // A tool button of ToolBar1 with a drop-down of Items (nullptr: a
    // separator); a click runs the drop-down's default item (the first, or
    // the one set). Returns the drop-down.
    class QMenu* AddDropdownButton(const char* Name, const QString& Caption, const QList<QAction*>& Items);
    void SelectionMenu(class QMenu* Menu);

private:
    void finish(TDBThread* Th, const QString& KeepKey, qint64 StartTC, const QString& ErrorHeader);
    QString FClassName;
    std::unique_ptr<TClientDataSet> FTable;
    TDBThread* FThread = nullptr;
};
