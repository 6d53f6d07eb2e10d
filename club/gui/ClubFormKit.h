#pragma once
// Small pieces the club's list windows share: a read-only grid with its
// columns, a drop-down list with its items, a date edit's day, a key of the
// current row, a registered window opened as a child window and the start
// of a journal's background list load.
#include "goods/gui/ListThread.h"

#include <QDate>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <utility>

class QComboBox;
class QWidget;
class TClientDataSet;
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

// The list of a journal window made ready for a background load: the
// window's controls disabled (DisableListControls), Table's controls
// disabled, Grids detached from it, Table closed without its indexes.
// The load's start tick.
int64_t DetachListForLoad(QWidget* Form, TClientDataSet* Table, std::initializer_list<TznDBGrid*> Grids);

// A journal window's full load: its list detached (DetachListForLoad), then
// Th started into Table as StartListThread does; Running holds Th and
// StartTick the start tick from before the start on.
template <class Form, class Thread>
void StartListLoad(Form* Owner, Thread* Th, Thread*& Running, int64_t& StartTick, TClientDataSet* Table,
                   std::initializer_list<TznDBGrid*> Grids, const QString& WaitText, const char* ClassName,
                   void (Form::*Done)(Thread*))
{
    StartTick = DetachListForLoad(Owner, Table, Grids);
    Running = Th;
    StartListThread(Owner, Th, Table, WaitText, ClassName, Done);
}
