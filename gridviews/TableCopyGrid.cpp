/*
 * Runs the table copy with a grid as the destination. The grid's usable columns become the target
 * lines, and the map, from a stored variant or the mapping window, is carried out by
 * CopyTab2TabRows on the grid's dataset. Both copying paths check for that dataset before they
 * load a variant or open the window.
 */
#include "gridviews/TableCopy.h"

#include "core/DataSet.h"
#include "core/Exceptions.h"
#include "gridviews/ZnDBGrid.h"

// The table copy with a grid as the destination: the grid's visible, editable
// columns are the targets and its dataset receives the rows.

QStringList Tab2TabTargets(TznDBGrid* Destination, const QStringList& Mappings) {
    if (!Mappings.isEmpty()) return Mappings;
    QStringList r;
    if (!Destination) return r;
    const TznColumns& cols = Destination->Columns();
    for (int i = 0; i < cols.Count(); ++i) {
        TznColumn* c = cols[i];
        TField* f = c->Field();
        // A column needs a bound, stored field, and neither the field nor the column may be
        // read-only. Hidden columns are left out, so their fields are not filled.
        if (!c->Visible() || !f || f->FieldKind() != fkData || f->ReadOnly || c->ReadOnly) continue;
        // "Цена|Опт" becomes "Цена Опт". Variants are matched by this text, so renaming a column's
        // title breaks its saved tie.
        r.append(c->FieldName() + u'=' + c->DisplayCaption().replace(u'|', u' '));
    }
    return r;
}

bool CopyTab2Tab(TDataSet* Source, TznDBGrid* Destination, const QStringList& Mappings, bool ClearBefore,
                 QString& StoredVariant) {
    if (!Destination || !Destination->DataSet())
        throw Exception(QStringLiteral("Копирование таблицы: у таблицы-приёмника нет данных"));
    QStringList mapping;
    QString variant = StoredVariant, filterValue, filterField;
    if (!ShowTab2TabMapDialog(Source, Tab2TabTargets(Destination, Mappings), mapping, variant, filterValue,
                              filterField))
        return false;
    // Assigned before copying, so the user's choice survives an error in a row.
    StoredVariant = variant;
    CopyTab2TabRows(Source, Destination->DataSet(), mapping, ClearBefore, filterField, filterValue);
    return true;
}

bool CopyTab2TabDefault(TDataSet* Source, TznDBGrid* Destination, const QStringList& Mappings, bool ClearBefore) {
    QString v;
    return CopyTab2Tab(Source, Destination, Mappings, ClearBefore, v);
}

bool CopyTab2TabWithVariant(TDataSet* Source, TznDBGrid* Destination, const QStringList& Mappings,
                            bool ClearBefore, QString& Variant) {
    if (!Destination || !Destination->DataSet())
        throw Exception(QStringLiteral("Копирование таблицы: у таблицы-приёмника нет данных"));
    QStringList fields;
    if (!Variant.trimmed().isEmpty() && LoadTableCopyVariant(fields, Variant)) {
        // The targets are worked out from the grid as it is now, so a variant line for a column
        // hidden since then has no effect. No filter applies on this path.
        CopyTab2TabRows(Source, Destination->DataSet(),
                        Tab2TabMappingFromVariant(fields, Tab2TabTargets(Destination, Mappings), Source), ClearBefore);
        return true;
    }
    // Reached for a blank or missing variant. Variant is passed by reference and comes back
    // changed only if the user accepts.
    return CopyTab2Tab(Source, Destination, Mappings, ClearBefore, Variant);
}

