#pragma once
// The receipt window's small commands: the in-place cell editor, the bare-sum
// receipts, the storage switch, the cancel, the shortage list, the focus
// keys, gifts and related goods, the notices, the journals of today opened
// by window class, the refund to a card, the font menus and the sounds.
#include "cash/CashTill.h"

#include <QString>
#include <functional>

class QWidget;
class TCashForm;

// The question of the in-place editor: Kind is a TCashCellEdit, Text comes
// pre-filled and goes back typed, LastKey gets the Windows key that closed
// the editor (13, 38, 40). False on cancel. Tests answer it; none: the
// editor window over the cell.
using TCashCellAsk = std::function<bool(QWidget* Grid, int Kind, QString& Text, int& LastKey)>;
void SetCashCellAsk(TCashCellAsk Ask);
// The bare-sum dialog (tests answer it; none: TGetSumCashWithoutGoodsForm).
using TCashBareSumAsk = std::function<bool(TCashForm* F, bool IsReturn, TCashBareSum& S)>;
void SetCashBareSumAsk(TCashBareSumAsk Ask);

// "Редактировать поле" and keys typed into the grid (Key 0 from the menu).
void CashEditGridCell(TCashForm* F, QChar Key);
// "Пробить чек на сумму" / "Пробить Возврат на сумму".
void CashSummaWithoutTovar(TCashForm* F, bool IsReturn);
// Opens a journal window of today by its class; Reasons: 0 none, 1 the
// till's reasons, 2 the return reasons. False when the class is missing.
bool OpenCashJournal(const QString& ClassName, int Reasons, bool OpenWithZero);

// Gives the receipt window's commands their handlers (once; before the
// window builds its actions).
void RegisterCashCommandActions();
// What a new receipt window adds: hooks, the related-goods memo, the status
// label, the font menus, the grid's key handling and the sound timer.
void InstallCashCommands(TCashForm* F);
