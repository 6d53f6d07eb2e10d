#pragma once
// Puts the named columns of a grid first, in order, with their titles, each
// as wide as its title (the wide field at a readable width).
#include <utility>
#include <vector>

class TznDBGrid;

using TGridColumnTitles = std::vector<std::pair<const char*, const char*>>;  // field, title (UTF-8)
void LayGridColumns(TznDBGrid* Grid, const TGridColumnTitles& Columns, const char* WideField);
