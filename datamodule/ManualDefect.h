#pragma once
// The manual shortage list (defecture_manual): goods the staff add by hand.
#include "db/FbClient.h"

// Asks the quantity and comment (the dialog hook of LookupHooks.h) and adds
// the goods to the list. Raises "Не указан код товара" for GoodsID 0; warns
// "Не найден товар с кодом: " + ID or "Товар отключен, выбор в дефектуру
// невозможен" and gives false; false when the user cancels; an insert error
// is raised as "Ошибка при вставке товара в ручную дефектуру".
bool AddToManualDefect(TFbDatabase* DB, int64_t StorageID, int64_t GoodsID);
