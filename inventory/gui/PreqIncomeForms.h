#pragma once
// The incoming requests: the registry "Реестр входящих заявок " with its
// filters, marks, execution and sent marks, printing and the packet for the
// central warehouse, and the request window "Заказ" (the editor's shell:
// header, status, payment term, menus and keys; rows are not kept here).
#include "docs_common/JournalListForm.h"
#include "core/DateTime.h"
#include "core/gui/GraphicsUtils.h"

#include <QMainWindow>
#include <QMap>
#include "core/Variant.h"
#include <functional>
#include <memory>

class QAction;
class TField;
struct TCellFont;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QToolBar;
class TClientDataSet;
class TEmptyDateEdit;
class TRepoManager;
class TSelectionRowsHelper;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;
struct TPreqListFilter;

class TPreqIncomeListForm : public TJournalListForm {
public:
    explicit TPreqIncomeListForm(QWidget* Parent = nullptr);
    ~TPreqIncomeListForm() override;

    using TJournalListForm::Open;
    // Builds the list query from the filters and starts it.
    void Open() override;
    TPreqListFilter Filter() const;
    TClientDataSet* Rows() const { return FTable.get(); }
    // ---- the period, for partner windows
    void SetMinDate(TDateTime Value) override;
    void SetMaxDate(TDateTime Value) override;
    TDateTime GetMinDate() override;
    TDateTime GetMaxDate() override;
    TSelectionRowsHelper* Marks() const { return FSelection; }

    // ---- commands
    void SetDateClose();        // "Закрыть"
    void CloseAll();            // "Закрыть все"
    void ToggleExported();      // "Сменить статус отправки выделенным заявкам"
    void DeleteCurrent();       // "Удалить"
    void Print();               // "Печать"
    void ExportAll();           // "Экспорт всех новых заявок на центральный склад"
    void EditCurrent();         // "Изменить"
    void NewRequest();          // "Добавить"
    void SetFilterMarked(bool On);  // "Фильтровать таблицу"
    void RecountTotals();

    // Questions (1 = yes) and the report run; tests replace them.
    std::function<int(const QString& Question)> Confirm;
    std::function<void(TRepoManager&)> RunReport;

    // Controls, named as the window's settings and scripts know them.
    TznComboEdit *EditOrg = nullptr, *EditStorage = nullptr, *EditUser = nullptr;
    TEmptyDateEdit *EditMinDate = nullptr, *EditMaxDate = nullptr, *EditMinSrok = nullptr, *EditMaxSrok = nullptr,
                   *EditNowDate = nullptr;
    QComboBox *DateCloseEdit = nullptr, *EditPRFilter = nullptr, *EditOrder = nullptr;
    QLineEdit* EditAdvInfo = nullptr;
    QLabel *LabelTotal = nullptr, *LabelClose = nullptr, *LabelCards = nullptr;
    QAction *ActionEdit = nullptr, *ActionInsert = nullptr, *ActionDelete = nullptr, *ActionDateClose = nullptr,
            *ActionCloseAll = nullptr, *ActionNaklad = nullptr, *ActionCash = nullptr, *ActionExport = nullptr,
            *ActionPrint = nullptr, *ActionToggleExport = nullptr, *ActionFilterMarked = nullptr;

private:
    void buildToolBar();
    void buildPages();
    void queryDone(TDBThread* Th, int64_t CurrentID);
    int64_t currentID() const;
    // Values by request ID into the table's field.
    void putValues(const QMap<qint64, Variant>& Values, const char* Field);
    bool rowsOpen() const;
    void paintCell(TField* Field, TCellFont& Font, TColor& Background);
    TznRefElement *FOrgRef = nullptr, *FStorageRef = nullptr, *FUserRef = nullptr;
    TDBThread* FThread = nullptr;
};

class TPreqIncomeForm : public QMainWindow {
public:
    explicit TPreqIncomeForm(QWidget* Parent = nullptr);
    ~TPreqIncomeForm() override;

    int64_t ActiveID() const { return FActiveID; }
    // A non-zero ID opens the request.
    void SetActiveID(int64_t Value);
    bool NaklIsChanged() const { return FnaklIsChanged; }
    void SetNaklIsChanged(bool Value);
    int SortedIndex() const { return FSortedIndex; }
    void SetSortedIndex(int Value);
    void Open();
    // Writing receipts and invoices from a request is not part of this version.
    void GenerateCash(bool Confirm);
    void GenerateInvoice(bool Confirm);
    bool IsDocument() const { return true; }
    bool IsOpened() const;
    bool IsEmpty() const;
    TClientDataSet* MainDS() const { return TaThis.get(); }
    // The payment term: the date and the days from the request date kept together.
    void SrokChanged();
    void SrokDaysChanged();
    // A date picked in the request date's calendar.
    void DatePicked(TDateTime Picked);
    void StatusPicked(int Index);
    // Rebuilds the tool bar menu (one item per tool bar but the buttons).
    void FillToolBarsMenu();

    std::function<int(const QString& Question, const QString& Extra)> Confirm;

    TEmptyDateEdit *DateEdit = nullptr, *SROKEdit = nullptr, *DateCloseEdit = nullptr;
    QSpinBox* SrokEditDays = nullptr;
    QLineEdit* EditNumber = nullptr;
    TznComboEdit *KomuEdit = nullptr, *EditStorage = nullptr, *EditStorageCards = nullptr;
    QComboBox* StatusNaklad = nullptr;
    TznDBGrid* Grid = nullptr;
    QMenu* PopupMenuToolBars = nullptr;
    QAction *BtnSave = nullptr, *BtnCancel = nullptr, *BtnNew = nullptr, *BtnOpen = nullptr, *BtnClose = nullptr,
            *BtnPrint = nullptr, *BtnCash = nullptr, *BtnInvoice = nullptr;
    QList<QAction*> NotBuilt;  // commands of this version that do nothing: disabled with their hint

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildBars();
    void buildHeader(QWidget* Host);
    void closeRows();
    std::unique_ptr<TClientDataSet> TaThis;
    TSelectionRowsHelper* FSelection = nullptr;
    QList<QToolBar*> FBars;
    int64_t FActiveID = 0;
    bool FnaklIsChanged = false;
    int FSortedIndex = 0;
    bool FInStatus = false;
    QToolBar* FButtonBar = nullptr;
};

// The windows, their rights and the script parts of the requests and the
// shortage lists (ImportPreqs, TDefectLoader).
void RegisterPreqIncomeForms();
