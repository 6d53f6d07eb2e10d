#pragma once
// A section of Name=Value lines shown as an editable table of named scripts:
// each value holds the script, its hot key, barcode and hint joined by
// " // ". The table is an in-memory dataset (fields name, value, hotkey,
// BARCODE, HINT) owned by the grid.
#include <QString>
#include <functional>

class QTableView;
class QWidget;
class TCustomIniFile;
class TClientDataSet;
class TDataSet;

class TMyParamsDatasetHelper {
public:
    // The grid's edit button on the "value" column (Column, or the current
    // one when negative): picks a file for it.
    static void EditButtonClick(QTableView* Grid, int Column = -1);
    // A row without a script is refused with the alert "Не указан скрипт";
    // a row without a name gets "Без имени".
    static void ParamsDatasetBeforePost(TDataSet& DataSet);
};

// Builds the params table on the grid and fills it with every line of the
// section. Lines whose script part is empty are loaded too, so that a later
// save keeps them; the check for an empty script guards the user's edits.
void LoadParamsGridFromIni(TCustomIniFile& Ini, const QString& Section, QTableView* Grid);
// Writes every row back into the section and deletes the keys whose rows are gone.
void SaveParamsGridToIni(TCustomIniFile& Ini, const QString& Section, QTableView* Grid);
// "Добавить": a new row at the end of the grid, made current for typing.
void AppendParamsGridRow(QTableView* Grid);
// "Удалить": the grid's current row (a row being added is given up).
void DeleteParamsGridRow(QTableView* Grid);
// The params table on the grid, nullptr before LoadParamsGridFromIni.
TClientDataSet* ParamsGridDataSet(QTableView* Grid);

// The file dialog of the edit button (title, start file) -> chosen file or "".
// Tests and scripted runs may replace it.
using TParamsFileDialog = std::function<QString(QWidget* Parent, const QString& Title, const QString& StartFile)>;
void SetParamsFileDialog(TParamsFileDialog Dialog);
