#pragma once
// Small pieces the goods-group and document-reason windows share: list boxes
// of codes whose items carry their code, number fields that refuse letters,
// colour swatches in grid cells, and the run of a long loop under a
// stoppable wait window.
#include "core/gui/GraphicsUtils.h"
#include "refbooks/RefElementGoodsGroups.h"

#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QDialog;
class QDialogButtonBox;
class QLineEdit;
class QWidget;
class TznDBGrid;

// The buttons OK (OkText, default) and "Отмена" of a dialog, wired to accept and reject.
QDialogButtonBox* OkCancel(QDialog* D, const QString& OkText = QStringLiteral("Принять"));

// Fills Box with CodeBoxItems(Rows, Stored) and selects the stored code.
void FillCodeBox(QComboBox* Box, const QList<TCodeItem>& Rows, const QString& Stored);
// The code carried by the selected item; empty for none or the empty item.
QString CodeBoxCode(const QComboBox* Box);

// Number fields: whole numbers, or numbers with a decimal point or comma.
void SetWholeNumberField(QLineEdit* Edit);
void SetNumberField(QLineEdit* Edit);
// The field's number; null when empty.
Variant NumberFieldValue(const QLineEdit* Edit);
// Shows a number with two decimals; null clears the field.
void SetNumberFieldValue(QLineEdit* Edit, const Variant& Value, bool Whole = false);

// Cells of the named fields that hold a value are drawn as a swatch: the
// grid's colour, a black frame 2 pixels inside the cell and, 1 pixel further
// in, a fill of the stored colour (blue-green-red as stored; a value that is
// not a number keeps the grid's colour).
void InstallColorSwatches(TznDBGrid* Grid, const QStringList& Fields);

// Runs Work under a stoppable wait window with a progress bar on Parent,
// whose controls stay disabled meanwhile. Work gets the progress callback
// of the group tools (text, position, maximum; true = stop).
using TStoppableWork = std::function<void(const std::function<bool(const QString&, int, int)>& Progress)>;
void RunStoppable(QWidget* Parent, const QString& Text, const TStoppableWork& Work);
