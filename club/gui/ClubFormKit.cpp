/*
 * Small helpers for list windows: they build grids and combo boxes, read a date or a row's id,
 * show registered forms and clear a list before a reload. They keep no state between calls, and
 * missing data comes back as an empty value.
 */
#include "club/gui/ClubFormKit.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DataSet.h"
#include "core/DateTime.h"
#include "core/Timing.h"
#include "core/gui/FormUtils.h"
#include "docs_common/EmptyDateEdit.h"
#include "gridviews/ZnDBGrid.h"

#include <QComboBox>

TznDBGrid* NewListGrid(QWidget* Parent, const char* Name, std::initializer_list<std::pair<const char*, const char*>> Columns)
{
    auto* g = new TznDBGrid(Parent);
    g->setObjectName(QString::fromLatin1(Name));
    g->SetReadOnly(true);
    for (const auto& [field, title] : Columns) g->Columns().Add(QString::fromLatin1(field))->Title.Caption = QString::fromUtf8(title);
    // Called once, after all columns have been added.
    g->ColumnsChanged();
    return g;
}

QComboBox* NewComboList(QWidget* Parent, const char* Name, std::initializer_list<const char*> Items)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    for (const char* i : Items) c->addItem(QString::fromUtf8(i));
    return c;
}

// Zero stands for an empty date and gives an invalid QDate.
QDate DateOfEdit(const TEmptyDateEdit* E) { return E->Value() == 0 ? QDate() : DateTimeToQDate(E->Value()); }

int64_t CurrentRowID(TDataSet* DS, const char* Name)
{
    // A closed or empty set, an unknown field and a null value all end as 0.
    TField* f = DS && DS->Active() && !DS->IsEmpty() ? DS->FindField(QString::fromLatin1(Name)) : nullptr;
    return f && !f->IsNull() ? f->AsLargeInt() : 0;
}

QWidget* ShowRegisteredChild(const char* ClassName)
{
    const TProjectFormClass* c = FindProjectFormClass(QString::fromLatin1(ClassName));
    if (!c) return nullptr;
    return ShowChildForm([c] { return qobject_cast<QWidget*>(c->Create(nullptr)); });
}

int64_t DetachListForLoad(QWidget* Form, TClientDataSet* Table, std::initializer_list<TznDBGrid*> Grids)
{
    DisableListControls(Form);
    Table->DisableControls();
    // The grids are detached before the table closes. Controls are still disabled on return, and
    // the result is the load's start time in milliseconds.
    for (TznDBGrid* g : Grids) g->SetDataSet(nullptr);
    Table->Close();
    Table->IndexDefs.clear();
    return int64_t(GetTickCount64());
}
