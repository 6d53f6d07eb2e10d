#pragma once
// Puts the named columns of a grid first, in order, with their titles, each
// as wide as its title (the wide field at a readable width).
#include <QStringList>

#include <utility>
#include <vector>

class TznDBGrid;

using TGridColumnTitles = std::vector<std::pair<const char*, const char*>>;  // field, title (UTF-8)
void LayGridColumns(TznDBGrid* Grid, const TGridColumnTitles& Columns, const char* WideField);
// Shows only the columns given (and the fields of More): the result's other
// columns (keys, codes, the numbers behind the texts) are the window's own
// and would show their field names for titles.
void ShowOnlyColumns(TznDBGrid* Grid, const TGridColumnTitles& Columns, const QStringList& More);

class TDataSet;
class QString;
// Display formats of a list's result: each flag column given (field,
// format, UTF-8); numeric columns whose name holds PRICE or SUMMA the money
// format; date-times whose name holds TIME "hh:nn:ss".
void SetListDisplayFormats(TDataSet* T, const TGridColumnTitles& Formats, const QString& MoneyFormat);
