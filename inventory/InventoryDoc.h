#pragma once
// The inventory sheet without widgets: the header's creation, statuses and
// caption, the sheet's local table with its calculated columns, filters and
// sort orders, its loading on a connection of its own, the row reload, the
// row deletion and the money totals; the inventory list of the choice dialog.
#include "core/DateTime.h"
#include "core/Variant.h"
#include "core/Wait.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TClientDataSet;
class TDataSet;
class TFbTransaction;

// The keys this library checks, in the order the rights editor shows them.
void RegisterInventoryRights();

// 0 "Создание", 1 "Закрыто", 2 "Редактирование ранее сохраненной".
QString InventoryStatusText(int Status);
// The list's text of a status: "Создается", "Закрыта", "Редактируется", or
// the status + ": неизвестный статус".
QString InventoryStatusListName(const Variant& Status);

// The values of the parameters dialog.
struct TInventoryParams {
    int64_t IDStorage = 0;
    TDateTime DateDoc = 0;        // 0: today
    QString Name;
    QString Comments;
    int64_t IDSourceOfFinance = 0;
    TDateTime DateBalances = 0;  // 0: current balances
    bool CreateEmpty = false;
    bool IsLiveneed = false;
    bool IsNarcotic = false;
};
// True when the storage has an inventory of the trimmed name.
bool InventoryNameExists(int64_t IDStorage, const QString& Name);
// The new inventory's ID (status 0). Raises the duplicate warning's text
// when the name is taken on the storage (also by another workstation meanwhile).
int64_t InsertInventory(const TInventoryParams& P);
extern const char* const kInventoryDuplicateText;

// The stored status of an inventory, -1 when there is none.
int InventoryStoredStatus(int64_t ID);
// Sets the stored status (1 closing, 2 reopening) in a transaction of its
// own, the header locked first and refused when it is gone or was saved
// elsewhere since the window read its change stamp Opened (0: not checked;
// datamodule/DocStamp.h). The stamp this change left.
int64_t SetInventoryStatus(int64_t ID, int Status, int64_t Opened = 0);
// The window caption of an inventory after DefaultCaption; false when it is
// gone. StatusIndex gets DOC_STATUS + 1, Stamp (when given) the header's
// change stamp.
bool InventoryCaption(int64_t ID, const QString& DefaultCaption, QString& Caption, int& StatusIndex, int64_t* Stamp = nullptr);
// What names inventory ID in a refusal: its name, date and ID.
QString InventoryWhat(int64_t ID);

// The sheet as a window read it: the inventory and its header's change stamp
// (datamodule/DocStamp.h; 0: not compared). An ID alone converts; ID 0: the
// header is not read.
struct TInventorySheetRef {
    int64_t ID = 0;
    int64_t Stamp = 0;
    TInventorySheetRef(int64_t AID = 0, int64_t AStamp = 0) : ID(AID), Stamp(AStamp) {}
};
// A stored row of the sheet ("inventories_rows") or of its marks
// ("inventories_marks") whose values a write replaces, with the row's change
// stamp as the window read it. Stamp 0: a write that adds to the stored value
// (scans from several workstations add up), not compared.
struct TInventoryRowRef {
    const char* Table = "inventories_rows";
    int64_t ID = 0;
    int64_t Stamp = 0;
    QString Name;  // the goods or the mark, named in a refusal
};
// The end of a refusal of a sheet's write: the change was not written and the
// window shows what is stored.
extern const char* const kInventoryRefusedThen;
// Runs Write in a write transaction of its own and commits. Before it, and
// writing nothing then: refuses with EDocChangedElsewhere when the header
// changed since the window read it (a status change, the closing into
// invoices, on any workstation) or when Row changed since (another
// workstation's count), and with an error when the inventory or the row is
// gone or the row is being written elsewhere; the row stays locked until the
// commit. The row's stamp that the write left (0 without a row).
int64_t WriteInventorySheet(const TInventorySheetRef& Sheet, const TInventoryRowRef& Row,
                            const std::function<void(TFbTransaction* Tr)>& Write);

// The load statement of the rows of one inventory (OneRow: of one row, by
// " where r.id = :ID"); Pow10AsDecimal as the local setting says.
QString InventoryLoadSQL(bool Pow10AsDecimal, bool OneRow);
// Fields, calculated columns and the record filter of the local table.
void CreateInventoryTable(TClientDataSet* T);
// The filters of page "Общие"; all false: no filter.
struct TInventoryFilter {
    bool Surplus = false;     // "Отфильтровать излишки"
    bool Shortage = false;    // "Отфильтровать только с расходом"
    bool RealNonZero = false; // "Отфильтровать с ненулевым реальным остатком"
    bool Any() const { return Surplus || Shortage || RealNonZero; }
};
void SetInventoryFilter(TClientDataSet* T, const TInventoryFilter& F);
// The index fields of a sort box index.
QString InventoryOrderFields(int Index);
// Fills T (made by CreateInventoryTable) with the rows of inventory ID on a
// connection of its own; a stop raises EAbort.
void LoadInventoryRows(TClientDataSet* T, int64_t ID, bool Pow10AsDecimal, const std::shared_ptr<TWaitHandle>& Wait);
// Reloads one row (RowID 0: the current one) on the main connection.
void RefreshInventoryRow(TClientDataSet* T, int64_t RowID, bool Pow10AsDecimal);
// Deletes a sheet row (its marks go with it) while the inventory is editable;
// raises "Инвентаризация не в статусе редактирования" otherwise. RowStamp:
// the row's stamp as the window read it (refused when it changed since).
void DeleteInventoryRow(const TInventorySheetRef& Sheet, int64_t RowID, int64_t RowStamp = 0, const QString& RowName = QString());

struct TInventoryTotals {
    double Balance = 0, BalanceSup = 0;
    double Real = 0, RealSup = 0;
    double Minus = 0, MinusSup = 0;
    double Plus = 0, PlusSup = 0;
};
// The statement of the totals (built once).
const QString& InventoryTotalsSQL();
TInventoryTotals InventoryTotals(int64_t ID);

// The choice list of inventories, of one storage when IDStorage is not 0.
QString InventoryListSQL(int64_t IDStorage);
// What a deletion must confirm a second time: empty for an open inventory
// without invoices, else the text naming its status and its invoices.
QString InventoryDeleteWarning(int64_t ID);
void DeleteInventory(int64_t ID);
