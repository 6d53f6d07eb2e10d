#pragma once
// Small lookups and edits over a grid's columns, and freeing the dataset a
// grid shows.
#include <QString>

class TznDBGrid;
class TznColumn;
class TField;

// The first column bound to that field object, or nullptr.
TznColumn* FindColumnByField(TznDBGrid* Grid, const TField* Field);
// The first column whose field name equals FieldName ignoring case, or nullptr.
TznColumn* FindColumnByFieldName(TznDBGrid* Grid, const QString& FieldName);
// The column of FieldName (found as above, else a new one added at the end)
// titled Caption; a Width other than 0 is set; an Index of 0 or more moves the
// column to position Index + 1 (the last position when there are fewer columns).
TznColumn* AddGridColumn(TznDBGrid* Grid, const QString& FieldName, const QString& Caption, int Width = 0,
                         int Index = -1);
// Detaches the grid's dataset and frees it.
void FreeDataSourceDataSet(TznDBGrid* Grid);
