#pragma once
// Small pieces the register windows of documents build their filter pages of.
#include <QString>
#include "core/gui/GraphicsUtils.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>
#include <utility>

class QAction;
class TDataSet;
class TField;
struct TCellFont;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QTabWidget;
class TAppIniFile;
class TDBDocsListThread;
class TDBThread;
class TEmptyDateEdit;
class TTreeViewHelper;
struct TDocsListFilter;
struct TDocsListHost;
struct TAdvInfoTypes;
using ArrAdvInfoTypes = std::vector<TAdvInfoTypes>;
class Variant;
class QGridLayout;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class TClientDataSet;
class TDocsListRowTotals;
class TSelectionRowsHelper;
class TSummary;
class TznDBGrid;
class QLineEdit;
class QTreeWidget;
class QWidget;
class TIDArray;

// The controls of a register's main page that both invoice registers have:
// the period, its times, the date it follows, the shipping status, the user,
// the agent, the sort order and the waybill filter. The register windows hold
// them under these names (their settings and scripts find them by them).
struct TDocsListMainEdits {
    TEmptyDateEdit *EditMinDate = nullptr, *EditMaxDate = nullptr;
    QCheckBox* CheckFixEditMinDate = nullptr;
    QCheckBox *CheckMinTime = nullptr, *CheckMaxTime = nullptr, *CheckMinTimeInterval = nullptr,
              *CheckMaxTimeInterval = nullptr;
    QLineEdit *EditMinTime = nullptr, *EditMaxTime = nullptr, *EditMinTimeInterval = nullptr,
              *EditMaxTimeInterval = nullptr;
    QComboBox *EditShippingParam = nullptr, *EditShippingStatus = nullptr, *EditOrder = nullptr,
              *EditWayBillFilter = nullptr;
    QLineEdit *EditUser = nullptr, *EditManager = nullptr;
};
// Makes those controls as rows of Form on Page: "-период" (the dates, "по",
// the check that keeps the start date), "-точнее" and "-почасовой интервал"
// (a check and a "hh:mm" edit for each end), the date it follows (the times
// only by the document date), "-cтатус отгрузки", "-пользователь",
// "-менеджер/торг.агент", "-cортировка", "-присутствие в путевых листах".
void DocsListMainRows(QFormLayout* Form, QWidget* Page, TDocsListMainEdits& E);
// Reads them into the filter (raises on a bad time); the start date is first
// moved to the earliest date the user may see.
void DocsListReadMain(const TDocsListMainEdits& E, TDocsListFilter& F);
// Restores them from the workstation's Section (the start date only when it
// is kept, else today; the end date today) and limits the user edit: a user
// without the right to other users' documents sees only his own, one without
// "all users by default" starts with his own.
void DocsListLoadMain(TAppIniFile* Ini, const QString& Section, const TDocsListMainEdits& E);
void DocsListSaveMain(TAppIniFile* Ini, const QString& Section, const TDocsListMainEdits& E);

// A tree of a register's filter page named Name, filled by the helper
// MakeHelper gives, its ticks kept under SettingsName; a failure to fill it
// shows a warning captioned Caption.
QTreeWidget* DocsListTree(QWidget* Page, const QString& Name, const QString& SettingsName, const QString& Caption,
                          const std::function<TTreeViewHelper*(QTreeWidget*)>& MakeHelper);
// The yes/no list of an additional field ("ComboBox_AdvInfo_" + ID, its
// property "AdvInfoID").
QComboBox* DocsListAdvCombo(QWidget* Page, const TAdvInfoTypes& Type);

// The marking commands of a register's tool bar: "Выделение" (Alt+S),
// "Выделить все" (Alt+A), "Обратить выделение", "Снять все пометки" over the
// rows' marks, and the toggle "Фильтровать выделенные" that shows only the
// marked rows of the table and recounts the totals through Recount. Marks and
// Table are read when a command runs.
struct TDocsListMarkActions {
    QAction *&Select, *&SelectAll, *&Invert, *&Unselect, *&FilterSelected;
};
void DocsListMarkCommands(QToolBar* Bar, QObject* Owner, const TDocsListMarkActions& A,
                          const std::function<TSelectionRowsHelper*()>& Marks,
                          const std::function<TClientDataSet*()>& Table, const std::function<void()>& Recount);
// The marks of a register's grid (on its "ID"): a change recounts the
// totals when Auto is down and refilters the table while FilterSelected is
// on.
TSelectionRowsHelper* DocsListMarks(TznDBGrid* Grid, QToolButton* Auto, QAction* FilterSelected,
                                    const std::function<TClientDataSet*()>& Table, const std::function<void()>& Recount);

// The colours of a register's rows from the workstation's "Colors": a
// document not yet shipped (NotShippedKey + "BG" and its font NotShippedKey)
// and a payment date already passed ("ColorPayDeadlineBG", "ColorPayDeadline").
struct TDocsListColours {
    TColor NotShipped = 0, NotShippedFont = 0, Deadline = 0, DeadlineFont = 0;
};
TDocsListColours DocsListReadColours(const QString& NotShippedKey);
// Paints a cell of the register's grid with those colours.
void DocsListPaintCell(const TDocsListColours& C, TDataSet* DS, TField* Cell, TCellFont& Font, TColor& Background);

// Columns of a register's grid: field, caption and width.
struct TDocsListColumn {
    const char* Field;
    const char* Title;
    int Width;
};
void DocsListAddColumns(TznDBGrid* Grid, std::initializer_list<TDocsListColumn> Columns);
// A right-aligned per-rate sum column 80 wide.
void DocsListAddRateColumn(TznDBGrid* Grid, const QString& Field, const QString& Title);
// One column "ADVINFO" + ID per additional field, "Доп-но: " + its name,
// as wide as its kind needs.
void DocsListAddAdvColumns(TznDBGrid* Grid, const ArrAdvInfoTypes& Types);

// Enables the register's pages other than its data page.
void DocsListEnablePages(QTabWidget* Pages, QWidget* DataPage, bool Value);
// The warnings of a closed ("Таблица не открыта" + Mark) or an empty
// ("Таблица пуста" + Mark) register; true when it has rows.
bool DocsListCheckRows(TClientDataSet* Table, const QString& Title, const QString& Mark = QStringLiteral("!"));
// The marked IDs in row order, else the current row's ID; none when the
// table is closed or empty.
QList<qint64> DocsListDocuments(TClientDataSet* Table, TSelectionRowsHelper* Selection);
// Looks the document of a scanned barcode of kind IdType up among the rows
// and says whether it was found.
bool DocsListFindByBarcode(TClientDataSet* Table, const QString& Code, int IdType, const QString& Title);
// The program's rights, administrator and date limits for changing listed
// documents.
TDocsListHost DocsListProgramHost();

// Starts a register's query: the table shows only the marked rows while
// filtered, the thread runs SQL with its parameters and ID lists into the
// table under a wait window captioned Wait (the "DEBUG" flag saves the SQL
// under Section) and calls Done when it ends. With Shown the table loads in
// parts (TDBThread::LoadInParts): Shown runs after each part went into the
// table, First for the first one; with an Order (result columns) the SQL's
// final order clause is left out and the rows read are put in that order at
// the end (TDBThread::ResultOrder).
void DocsListStartQuery(QWidget* Owner, TDBThread* Th, TClientDataSet* Table, TSelectionRowsHelper* Selection,
                        const QString& SQL, const QMap<QString, Variant>& Params,
                        const QMap<QString, QList<qint64>>& IDArr, const QString& Wait, const QString& Section,
                        const std::function<void(TDBThread*)>& Done,
                        const std::function<void(TDBThread*, bool First)>& Shown = {}, const QString& Order = QString());
// The end of a register's query: logs its time under Section; false when it
// failed, or was stopped while not loading in parts (a table loaded in
// parts keeps the rows read).
bool DocsListQueryDone(TDBThread* Th, const QString& Section);
// The display formats of a register's sums, percents and times.
void DocsListFormatFields(TClientDataSet* Table);

// A drop-down list with the items.
QComboBox* DocsListCombo(QWidget* Parent, const QStringList& Items);
// A "hh:mm" edit.
QLineEdit* DocsListTimeEdit(QWidget* Parent);
// A reference edit holding a number is a picked element (its ID); any other
// text filters by a part of the name.
int64_t DocsListEditID(const QLineEdit* Edit);
QString DocsListEditText(const QLineEdit* Edit);
// The condition of the ticked nodes of a tree on Expr, empty when no node or
// every node is ticked; long lists go into Ids.
QString DocsListTreeCondition(QTreeWidget* Tree, const QString& Expr, TIDArray& Ids);
// The ticked IDs and names of a tree, as its helper lists them.
QString DocsListCheckedIDs(QTreeWidget* Tree);
QString DocsListCheckedNames(QTreeWidget* Tree);
// The report variables of a register's storage, organisation and consignor
// filters ("VARStorageID"/"…List"/"…NameList", "VARORG…", "VARConsignor…":
// the edit's key, the ticked IDs and names) and of its ticked reasons
// ("VARDocReason[In]List", "VARDocReason[In]NameList").
void DocsListFilterVariables(const std::function<void(const char* Name, const Variant& Value)>& Set,
                             QLineEdit* Storage, QTreeWidget* Storages, QLineEdit* Org, QTreeWidget* Orgs,
                             QLineEdit* Consignor, QTreeWidget* Consignors, QTreeWidget* Reasons);
// The items of a yes/no additional field's list: "Не выбрано", the values of
// its display format split at ";", then "Вкл." and "Выкл." as far as needed.
QStringList DocsListAdvItems(const QString& DisplayFormat);

// The totals panel under a register's grid: each caption with its bold value
// label, three to a line, then the toggle "Авто" (totals follow the marking)
// and the button "Пересчитать"; both call Recount.
QGridLayout* DocsListSumsPanel(QWidget* Parent, const QList<std::pair<QString, QLabel**>>& Labels, QToolButton*& Auto,
                               QToolButton*& Refresh, const std::function<void()>& Recount);

// Adds the rows of a register's table to the totals (the marked ones when
// any are marked), the grid detached and the current row kept; returns the
// number of documents counted.
int DocsListRecount(TClientDataSet* DS, TSelectionRowsHelper* Selection, TznDBGrid* Grid, TDocsListRowTotals& Totals,
                    TSummary& Summary);

// Runs the automation script of a register's menu item (its hint names the
// file): the item becomes the menu's default, a closed table gets its alert,
// a script that does not compile shows its error, else SetVars sets the
// script's variables (name, type, value) before it runs; a failure shows
// "Ошибка при выполнении скрипта".
using TDocsListScriptVar = std::function<void(const char* Name, const char* Type, const Variant& Value)>;
void DocsListRunScript(QAction* Item, TClientDataSet* Table, const std::function<void(const TDocsListScriptVar&)>& SetVars);

// The script variables every register's automation item sets: the item's
// caption "VariantName" and file "VariantFile", the table "Dataset", the sort
// order "VarOrder", the period "VarMinDate"/"VarMaxDate" and "VarUser".
void DocsListMainScriptVars(const TDocsListScriptVar& Set, QAction* Item, TClientDataSet* Table,
                            const TDocsListMainEdits& E);

// "Отправить в документ" of a register: the warnings of a closed or empty
// table, then, under a wait cursor, Find gives the receiver of the first
// visible window that takes documents (empty: none, a warning "Не найдены
// открытые документы для вставки накладных"), which gets each of Docs() in
// turn; an error shows its alert. True when every document was handed on.
using TDocsListReceiver = std::function<void(int64_t ID)>;
bool DocsListSendToDocument(TClientDataSet* Table, const QString& Title, const std::function<QList<int64_t>()>& Docs,
                            const std::function<TDocsListReceiver()>& Find);

// The "Автоматизации" button of a register's tool bar (named
// "BtnAutomation", its menu "pmAutomationList"): the automation scripts the
// shop's setting IniKey lists, each item calling Run, then "Отправить в
// документ" ("NAddToWayBills", calling Send). What a click on the button does
// is the register's.
QToolButton* DocsListAutomationButton(QToolBar* Bar, QWidget* Owner, const QString& IniKey,
                                      const std::function<void(QAction*)>& Run, const std::function<void()>& Send,
                                      QMenu*& Menu, QAction*& SendItem);

// The scripts button of a list window's tool bar: a menu of the scripts the
// shop's setting IniKey lists (each item calls Run), its default item read
// from the workstation's Section "defaultPMExportIndex"; a click runs the
// default item or opens the menu; disabled when the list is empty. Menu is
// the menu made (named "PMExport").
QToolButton* DocsListScriptsButton(QToolBar* Bar, QWidget* Owner, const QString& IniKey, const QString& Section,
                                   const QString& ButtonName, const QString& Caption,
                                   const std::function<void(QAction*)>& Run, QMenu*& Menu);
