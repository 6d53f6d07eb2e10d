#pragma once
// Small pieces the club's list windows share: a read-only grid with its
// columns, a drop-down list with its items, a date edit's day, a key of the
// current row and a registered window opened as a child window.
#include <QDate>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <utility>

class QComboBox;
class QWidget;
class TDataSet;
class TEmptyDateEdit;
class TznDBGrid;

// Columns: field and caption (UTF-8, levels joined by "|").
TznDBGrid* NewListGrid(QWidget* Parent, const char* Name, std::initializer_list<std::pair<const char*, const char*>> Columns);
QComboBox* NewComboList(QWidget* Parent, const char* Name, std::initializer_list<const char*> Items);
// The day of the edit; invalid when it is empty.
QDate DateOfEdit(const TEmptyDateEdit* E);
// The current row's value of the key field Name; 0 when null, missing or no row.
int64_t CurrentRowID(TDataSet* DS, const char* Name);
// The registered window of ClassName made and shown as a child window, or nullptr.
QWidget* ShowRegisteredChild(const char* ClassName);
