/*
 * Makes flag fields show as marks by setting their text handler, for one field or for a table's
 * Boolean columns.
 */
#include "refbooks/gui/FlagFields.h"

#include "core/DataSet.h"
#include "core/Exceptions.h"
#include "refbooks/RefElement.h"

void ShowFlagAsV(TField* Field) {
    if (!Field) return;
    Field->OnGetText = [](TField& f, QString& text, bool) {
        const Variant v = f.Value();
        text = TznRefElement::AsDoubleOf(v) != 0 ? QStringLiteral("V") : QString();
    };
}

void ShowBoolDomainFieldsAsV(TDataSet& DataSet, const QString& Table) {
    TableFieldARR cols;
    try {
        cols = TznRefElement::DMI()->GetFields(Table);
    } catch (const Exception&) {
        // Without column descriptions the fields keep their usual text; the error is not passed to
        // the caller.
        return;
    }
    for (const TableFieldREC& c : cols)
        if (c.Source.trimmed().compare(QLatin1String("TBOOL"), Qt::CaseInsensitive) == 0)
            ShowFlagAsV(DataSet.FindField(c.FieldName.trimmed()));
}
