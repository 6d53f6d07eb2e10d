#pragma once
// "Контакты": the journal of the managers' contacts with club members. Its
// list is read in the background or, after a change of one contact, as that
// one row; each contact shows its member's contract beside it; open and done
// contacts are painted by the rules "Active" and "NotActive". The logic
// without widgets is club/Contacts.h.
#include "club/Contacts.h"
#include "club/gui/ActiveColorsPage.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class TClientDataSet;
class TDBThread;
class TEditContactCheckForm;
class TEditContactForm;
class TEmptyDateEdit;
class TRepoManager;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TContactsForm : public QMainWindow {
public:
    explicit TContactsForm(QWidget* Parent = nullptr);
    ~TContactsForm() override;

    // ID not 0, the list open and not RefreshFull: only the row of contact
    // ID; otherwise the whole list in the background, then the row of ID (or
    // the newest contact when ID is 0) made current.
    void Open(int64_t ID, bool RefreshFull);
    bool IsOpened() const;
    bool IsOpening() const { return FThread != nullptr; }
    TContactsFilter Filter() const;
    TClientDataSet* Table() const { return FTable.get(); }
    int64_t CurrentID() const;
    // Sets the client filter (the members directory and "Фильтр1" do).
    void SetOrgFilter(int64_t ID);
    QSize sizeHint() const override { return QSize(1250, 720); }

    // ---- commands
    void ActionRefreshExecute();
    void ActionInsertExecute();
    void ActionEditExecute();
    void ActionCopyExecute();
    void ActionCheckExecute();
    void ActionDeleteExecute();
    void ActionFilterExecute();
    void ActionFilter1Execute();
    void ActionPrintExecute();
    // Enter on the grid over INFO or INFO_RESULT: the cell's one-line editor;
    // false when the key is not taken.
    bool GridEnter();
    void GetColors();
    void SaveColors();

    // What tests replace: the editors' runs (QDialog's result), the
    // question, the one-line cell input (false: cancelled), the report run.
    std::function<int(TEditContactForm&)> ShowEditor;
    std::function<int(TEditContactCheckForm&)> ShowCheckEditor;
    std::function<bool(const QString& Question)> Confirm;
    std::function<bool(QString& Text)> AskCellText;
    std::function<void(TRepoManager&)> RunReport;

    // Controls, named as the window's settings know them.
    QTabWidget* PageControl = nullptr;
    TznDBGrid* Grid = nullptr;
    QLabel* DBStatusLabel = nullptr;
    TznComboEdit *EditManager = nullptr, *EditCurator = nullptr, *EditOrg = nullptr, *EditContactType = nullptr;
    QCheckBox *CheckManager = nullptr, *CheckManagerOrg = nullptr, *CheckFixMindate = nullptr, *CheckFixMaxDate = nullptr;
    TEmptyDateEdit *EditMindate = nullptr, *EditMaxDate = nullptr, *EditMinDateCC = nullptr, *EditMaxDateCC = nullptr;
    QComboBox *EditStatus = nullptr, *EditOrder = nullptr;
    TActiveColorsPage Colors;  // the page "Цвета", section "contact_colors"
    QMenu* PopupMenu = nullptr;
    QAction *ActionRefresh = nullptr, *ActionFilter = nullptr, *ActionFilter1 = nullptr, *ActionPrint = nullptr,
            *ActionInsert = nullptr, *ActionEdit = nullptr, *ActionDelete = nullptr, *ActionCheck = nullptr,
            *ActionCopy = nullptr;
    TznRefElement *FManager = nullptr, *FCurator = nullptr, *FOrg = nullptr, *FContactType = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void buildToolBar();
    void buildFilterPanel(QWidget* Top);
    void buildDataPage();
    void buildSettingsPage();
    void buildColorsPage();
    void restoreSettings();
    void saveSettings();
    void setDates();
    void loadFinished(TDBThread* Th);
    void refreshRow(int64_t ID);
    void formatFields();
    void updateCount();
    TContactsSQL buildSQL();
    TContactValues rowValues() const;
    bool tableOpen() const;
    bool tableHasRow() const;
    bool needRow() const;
    // Runs the editor; true with V set when accepted.
    bool runEditor(TContactValues& V, bool Copying, bool* CloseOld, bool CheckDate);
    std::unique_ptr<TClientDataSet> FTable;
    TDBThread* FThread = nullptr;
    int64_t FLocateID = 0;
    int64_t FStartTC = 0;
    bool FGridAttached = false;
};

// "Отчеты → Контакты": a new journal window, opened on the default filters.
TContactsForm* ShowContacts();

// The window class and the keys "OPER:CONTACTS" and "OPER:CONTACTS:EDIT".
void RegisterContactsForms();
