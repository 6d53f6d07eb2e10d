#pragma once
// Export of a grid: to an Excel workbook (the visible columns in display
// order under their titles) and to the clipboard as tab-separated text.
#include <QString>
#include <QStringList>

class TznDBGrid;
class TDataSetProgress;

// "FIELD=Caption" items of the grid's visible columns in display order; a
// two-level title becomes "Upper Lower".
QStringList GridExportFields(TznDBGrid* Grid);
// Writes the grid's rows (all rows its dataset's filter lets through) to an
// .xlsx file; failures raise.
void SaveGridToExcel(TznDBGrid* Grid, const QString& FileName, bool ShowResult = false,
                     TDataSetProgress* WF = nullptr);

enum TGridCopyMode {
    gcmAuto,  // the marked rows when any, else the current cell
    gcmCell,  // the current cell's text
    gcmRows,  // the marked rows, or every row when none is marked, with a title line
};
// The text a copy puts on the clipboard: cells separated by tabs, rows by
// line breaks; tabs and line breaks inside a cell become blanks.
QString GridToText(TznDBGrid* Grid, TGridCopyMode Mode = gcmAuto);
void CopyGridToClipboard(TznDBGrid* Grid, TGridCopyMode Mode = gcmAuto);
