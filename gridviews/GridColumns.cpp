/*
 * Finds, adds and moves columns of a grid and frees its dataset. AddGridColumn builds on the
 * lookup by name, so calling it again for the same field updates that column instead of adding a
 * second one.
 */
#include "gridviews/GridColumns.h"

#include "core/DataSet.h"
#include "core/Exceptions.h"
#include "gridviews/ZnDBGrid.h"

TznColumn* FindColumnByField(TznDBGrid* Grid, const TField* Field) {
    if (!Grid || !Field) return nullptr;
    const TznColumns& cols = Grid->Columns();
    // Field objects are compared by address, so a field of the same name from another dataset does
    // not match.
    for (int i = 0; i < cols.Count(); ++i)
        if (cols[i]->Field() == Field) return cols[i];
    return nullptr;
}

TznColumn* FindColumnByFieldName(TznDBGrid* Grid, const QString& FieldName) {
    if (!Grid) return nullptr;
    const TznColumns& cols = Grid->Columns();
    for (int i = 0; i < cols.Count(); ++i)
        if (cols[i]->FieldName().compare(FieldName, Qt::CaseInsensitive) == 0) return cols[i];
    return nullptr;
}

TznColumn* AddGridColumn(TznDBGrid* Grid, const QString& FieldName, const QString& Caption, int Width, int Index) {
    if (!Grid) throw Exception(QStringLiteral("AddGridColumn: таблица не задана"));
    TznColumn* c = FindColumnByFieldName(Grid, FieldName);
    if (!c) c = Grid->Columns().Add(FieldName);
    c->Title.Caption = Caption;
    if (Width != 0) c->SetWidth(Width);
    if (Index >= 0) {
        // Counted after a possible Add. With three columns last is 2, so an Index of 0 gives
        // position 1 and an Index of 5 is held at 2.
        const int last = Grid->Columns().Count() - 1;
        c->SetIndex(std::min(Index + 1, last));
    }
    Grid->ColumnsChanged();
    return c;
}

void FreeDataSourceDataSet(TznDBGrid* Grid) {
    if (!Grid) return;
    TDataSet* ds = Grid->DataSet();
    // Detached before the delete, so the grid does not keep a pointer to a freed dataset.
    Grid->SetDataSet(nullptr);
    delete ds;
}
