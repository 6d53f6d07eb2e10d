#pragma once
// Where grid layouts live, and the saver of one grid (declared with the grid
// in ZnDBGrid.h). The grid layout file is an ini file in the data folder: a
// section per (window class, grid name, variant), an entry per field:
//   [TGoodsForm.GridGoods.org_account]
//   NAME=0;220;1;Товар|Наименование
//   PRICE=1;80;1;
// (order, width, visible 1/0, title; the title is the rest of the line).
#include "gridviews/ZnDBGrid.h"

// The grid layout file: the program's name + ".Grids.ini" in the data folder,
// unless set here (tests and tools; an empty name goes back to the default).
QString GridLayoutFileName();
void SetGridLayoutFileName(const QString& FileName);

// One saved column of a layout.
struct TSavedColumnLayout {
    QString FieldName;
    int Order = 0;
    int Width = 0;
    bool Visible = true;
    QString Title;
};
// Parses one entry ("order;width;visible;title"); false when it is not one.
bool ParseColumnLayout(const QString& FieldName, const QString& Value, TSavedColumnLayout& Out);
QString FormatColumnLayout(const TSavedColumnLayout& L);
