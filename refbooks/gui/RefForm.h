#pragma once
// The directory window: every directory is browsed, searched, filtered,
// edited, merged, printed and picked in it. A directory derives a window
// class that names its element class and adds its columns and details.
//
// List mode: a child window of the main window (owner: not an element).
// Dialog mode: created by the element's SelectDialog with the element as
// owner and shown modally to pick one or several rows.
//
// The rows are read by a server query into a local copy (FTable) shown in
// the grid; the window's own element follows the current row and reports
// its changes back through IznRefControlInterface.
#include "core/RefControl.h"
#include "core/Variant.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class TClientDataSet;
class TDataSet;
class TFbQueryDataSet;
class TznDBGrid;
class TznFormSaver;
class TznRefElement;

// The report manager of the program (set by the reports library): prints
// the window's list with the given variables. Until it is set, printing
// answers "Функция недоступна в данном проекте.".
using TRefPrintHook = std::function<void(QWidget* Form, const QString& GroupName, TDataSet* DataSet,
                                         const QList<QPair<QString, Variant>>& Variables)>;
void SetRefPrintHook(TRefPrintHook Hook);

// A command of Window that writes the rows of Element's directory, run by a
// user without the element's right (EditRightKey), or opens a card (Card) for
// one who may not open it: says so (in the directory's own words, else "Нет
// прав: ", the window's title and the command's caption) and answers true;
// false when the user may.
bool RefuseDirectoryWrite(const TznRefElement* Element, const QWidget* Window, const QAction* Command, bool Card = false);

class Tk5RefForm : public QDialog, public IznRefControlInterface, public IznRefControlInterfaceDetail {
    Q_OBJECT
public:
    explicit Tk5RefForm(QObject* Owner = nullptr);
    ~Tk5RefForm() override;

    // ---- IznRefControlInterface
    QString GetID() override;
    void SetID(const QString& Value) override;
    int64_t GetIDInt() override;
    void SetIDInt(int64_t Value) override;
    void Open() override;
    void RefreshRecord(const QString& ID) override;
    // Re-reads several rows with one statement: rows that come back take the
    // new values, rows that no longer pass the list's conditions leave it.
    // RecNos, when given, are the rows' positions in the local copy (found
    // there without a search when they still hold those IDs).
    void RefreshRecords(const QStringList& IDs, const QList<int>& RecNos = {});
    bool FindRec(const QString& ID) override;
    void CheckSetIDEvent() override {}
    QString GetElementClassName() override;
    int64_t GetMultiSelectIDCount() override;
    QString GetMultiSelectID(int64_t Index) override;
    QString GetFilterString() override;
    void SetFilterString(const QString& Value) override;
    // ---- IznRefControlInterfaceDetail
    QString GetIDDetail() override;
    void SetIDDetail(const QString& Value) override;
    int64_t GetIDIntDetail() override;
    void SetIDIntDetail(int64_t Value) override;
    void OpenDetail(const QString& ID) override;
    bool FindRecDetail(const QString& ID) override;
    void CheckSetIDEventDetail() override {}

    bool IsDialog() const { return FDialogOwner != nullptr; }
    TznRefElement* Element() const { return FElement; }
    TClientDataSet* Table() const { return FTable.get(); }
    TClientDataSet* TableDetail() const { return FTableDetail.get(); }
    QString ThSearchBuffer() const { return FSearchBuffer; }
    void SetThSearchBuffer(const QString& Value);
    QString GetFilterStringNum(int Index);
    void SetFilterStringNum(int Index, const QString& Text);
    void SearchTimerRestart();
    bool IsOpening() const { return FOpening; }
    // The list statement of the last read.
    QString GetSQL() const;
    void SetSQL(const QString& Text);
    QString GetSQLDetail() const;
    void SetSQLDetail(const QString& Text);
    QAction* FindFilterMenuItem(const QString& Name) const;
    void UpdateFilterButton();
    // Runs the actions as the buttons do.
    virtual void DoAdd();
    virtual void DoUpdate();
    virtual void DoDelete();
    void DoSelect();
    // The row's command of Enter and of a double click: the waiting window's "Выбрать", the
    // choice of a select dialog, else the row's card ("Изменить") where the user may edit.
    void RunRowAction();
    void DoPrint();
    void DoClearExternalCodes();
    void DoJoin();
    // A command that writes the directory's rows, run by a user without the
    // element's right (EditRightKey): says so ("Нет прав: " with the window
    // and the command) and answers true; false when the user may write.
    bool RefuseWrite(const QAction* Command);

    // ---- controls
    QToolBar* ToolBar1;
    QAction *ActionAdd, *ActionDelete, *ActionRefresh, *ActionUpdate, *ActionSelect, *ActionCancel, *ActionNOVibor,
        *ActionFetchALL, *ActionJoin, *ActionAdvSearch, *NotVisibleActionChangeSearchOpt, *ActionSelectALL,
        *ActionClearExternalCodes, *ActionFilterButton, *ActionPrint, *ActionOk;
    QAction* BtnGlossary;
    QToolButton* ToolButtonFilter;
    QMenu* FilterPopup;
    QMenu* MainPopup;
    QComboBox* EditIndexFieldName;
    QLineEdit* EditSubText;
    QAction *BtnDoStarting, *BtnDoContaining;
    QLabel* LabFetched;
    QLabel* LabRecNo;
    TznDBGrid* Grid;
    TznDBGrid* GridDetail = nullptr;
    QSplitter* Splitter = nullptr;
    QLabel* BufferText;
    QWidget* PanelSelect;
    QWidget* PanelEdits;
    QTimer* SearchTimer;
    QTimer* ClearSearchTimer;
    TznFormSaver* FormSaver = nullptr;

protected:
    // Creation: a directory window's constructor calls it after its own set-up.
    void FormCreate();
    // Adds the detail grid under the list, with a splitter.
    void CreateDetailGrid();
    // The columns shown, in order: field name and title ("upper|lower" for two levels).
    void SetColumns(const QList<QPair<QString, QString>>& Columns) { FColumns = Columns; }
    // The directory's own commands that write its rows (or what the rows
    // carry): hidden and off without the element's right, as "Добавить" is;
    // their handlers begin with RefuseWrite.
    void SetWritingCommands(const QList<QAction*>& Commands);

    virtual bool UseDbfTable() { return false; }
    virtual const QMetaObject* GetElementClass() = 0;
    virtual void FilterItemClick() { UpdateFilterButton(); }
    virtual void PrepareFilterMacros();
    virtual QString GetSearchFieldName();
    virtual void TableAfterOpen(TDataSet& DataSet);
    virtual void TableAfterScroll(TDataSet& DataSet);
    virtual void TableDetailAfterOpen(TDataSet& DataSet);
    virtual void BeforeInsertDialog() {}
    virtual void BeforeUpdateDialog() {}
    // Whether the focus is on the detail grid (the actions then work on details).
    bool DetailFocused() const;
    // Add, change and delete of the current row's detail rows through the
    // element's detail dialogs; the detail list is reopened afterwards.
    void DoAddDetail();
    void DoUpdateDetail();
    void DoDeleteDetail();

    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void reject() override;

private:
    void PrepareQuery();
    void CopyStructure(TDataSet& Source, TClientDataSet& Dest, bool Ordered);
    void UpdateModeAndActions();
    void GridKeyPress(QKeyEvent* e, bool& Handled);
    void CellColors(TDataSet* ds, int Row, bool& Disabled);
    void SaveState();

    QObject* FDialogOwner = nullptr;  // the calling element in dialog mode
    std::unique_ptr<TFbQueryDataSet> FQueryDS, FQueryDSDetail;
    std::unique_ptr<TClientDataSet> FTable, FTableDetail;
    TznRefElement* FElement = nullptr;
    bool FOpening = false, FOpeningDetail = false, FNeedClose = false;
    QString FSearchBuffer;
    QString FSQL, FSQLDetail;
    QList<QPair<QString, QString>> FColumns;
    QList<QAction*> FWriting;
    bool FCreated = false;
    bool FDestroying = false;
    bool FClosing = false;
    int FReads = 0;
    qint64 FFirstScreenMs = -1;

public:
    // How many times the list was read (tests and diagnostics).
    int ReadCount() const { return FReads; }
    // Milliseconds from the start of the last read to its first screen of rows in the grid.
    qint64 FirstScreenMs() const { return FFirstScreenMs; }
};
