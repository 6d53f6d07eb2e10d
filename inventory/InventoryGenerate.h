#pragma once
// Filling an inventory sheet from the book balances of its storage, the
// recount that keeps the counted quantities, and the clearing of counted
// quantities. Each runs on a connection of its own in one transaction and
// reports to a wait handle; a stop (EAbort "Остановлено пользователем")
// or any error rolls everything back.
#include "core/DateTime.h"
#include "core/Wait.h"

#include <QString>
#include <cstdint>
#include <memory>

class TFbDatabase;

// The header values that shape the generated block.
struct TInventoryGenHeader {
    int64_t ID = 0;
    int64_t IDStorage = 0;
    int64_t IDSourceOfFinance = 0;  // 0: any
    bool HasDateBalances = false;  // else the current balances
    bool IsLiveneed = false;
    bool IsNarcotic = false;
};

// The server-side block of a generation: mode 0 builds a new sheet, mode 1
// refreshes the book data of an existing one. Input parameters
// ID_INVENTORIES, ID_STORAGE, ID_SOF, DATE_BAL; one result column RESULT_MESS.
QString GenerateInventorySQL(int Mode, const TInventoryGenHeader& H);
// The same block with its parameters as literals, as a script for isql.
QString GenerateInventoryScript(int Mode, const TInventoryGenHeader& H, TDateTime DateBalances);

// Generation or recount of inventory ID (log "Inventory"; with the flag file
// "DEBUG" the block goes to the script "Inventory_refresh"). Raises
// "Не указана инвентарная ведомость", "Не найдена инвентарная ведомость с
// ID = " + ID, EAbort on a stop, and every database error.
void GenerateInventory(int Mode, const std::shared_ptr<TWaitHandle>& Wait, int64_t ID);
// The same on a given attachment (the caller owns it and its transaction).
void GenerateInventoryOn(TFbDatabase* DB, int Mode, const std::shared_ptr<TWaitHandle>& Wait, int64_t ID);

// Clearing (Choice 1: counted quantities become null) or restoring (Choice 2:
// counted quantities become the book ones) of the rows whose incoming invoice
// is dated within the bounds (0: no bound). Changes nothing and raises
// "Инвентаризация не в статусе редактирования" when the stored inventory is
// not editable. Returns the number of sheet rows changed.
int64_t ChangeRealBalances(int Choice, TDateTime DateFrom, TDateTime DateTo,
                           const std::shared_ptr<TWaitHandle>& Wait, int64_t ID);
