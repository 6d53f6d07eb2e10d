#pragma once
// Small pieces the register windows of documents build their filter pages of.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>

class QAction;
class QComboBox;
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

// "Отправить в документ" of a register: the warnings of a closed or empty
// table, then, under a wait cursor, Find gives the receiver of the first
// visible window that takes documents (empty: none, a warning "Не найдены
// открытые документы для вставки накладных"), which gets each of Docs() in
// turn; an error shows its alert. True when every document was handed on.
using TDocsListReceiver = std::function<void(int64_t ID)>;
bool DocsListSendToDocument(TClientDataSet* Table, const QString& Title, const std::function<QList<int64_t>()>& Docs,
                            const std::function<TDocsListReceiver()>& Find);

// The scripts button of a list window's tool bar: a menu of the scripts the
// shop's setting IniKey lists (each item calls Run), its default item read
// from the workstation's Section "defaultPMExportIndex"; a click runs the
// default item or opens the menu; disabled when the list is empty. Menu is
// the menu made (named "PMExport").
QToolButton* DocsListScriptsButton(QToolBar* Bar, QWidget* Owner, const QString& IniKey, const QString& Section,
                                   const QString& ButtonName, const QString& Caption,
                                   const std::function<void(QAction*)>& Run, QMenu*& Menu);
