/*
 * Refreshes one row of a loaded list: the list's own statement is narrowed to one id, read into a
 * temporary table, and the outcome merged into the list. Because both reads come from one
 * template, the columns match by name.
 */
#include "goods/ListRowRefresh.h"

#include "core/Exceptions.h"
#include "datamodule/Statements.h"

const QString kListRowMarker = QStringLiteral("@P_ID@");

QString ListStatementFor(const QString& Template, int64_t RowID, const QString& Alias)
{
    if (!Template.contains(kListRowMarker))
        throw Exception(QStringLiteral("В тексте запроса списка нет метки %1").arg(kListRowMarker));
    QString sql = Template;
    // Every marker in the template is replaced. RowID 15 with alias a gives "a.id=:ID"; the number
    // itself is not written, so the caller must bind it.
    sql.replace(kListRowMarker, RowID == 0 ? QStringLiteral("true") : Alias + QStringLiteral(".id=:ID"));
    return sql;
}

namespace {
void CopyRow(TClientDataSet& List, TDataSet& Row)
{
    for (int i = 0; i < List.FieldCount(); ++i) {
        TField* to = List.Fields(i);
        if (TField* from = Row.FindField(to->FieldName())) to->SetValue(from->Value());
    }
}
}  // namespace

TListRowChange ApplyListRow(TClientDataSet& List, TDataSet& Row, int64_t ID, const QString& KeyField)
{
    if (ID == 0 || !List.Active()) return TListRowChange::None;
    // Locate also moves the list to the row, which the Delete or Edit below then acts on. An
    // inactive Row counts as empty.
    const bool have = List.Locate(KeyField, Variant(ID));
    const bool found = Row.Active() && !Row.IsEmpty();
    if (found) Row.First();
    if (!found) {
        if (!have) return TListRowChange::None;
        List.Delete();
        return TListRowChange::Deleted;
    }
    if (have) {
        List.Edit();
        CopyRow(List, Row);
        List.Post();
        return TListRowChange::Edited;
    }
    List.Append();
    CopyRow(List, Row);
    List.Post();
    return TListRowChange::Appended;
}

TListRowChange RefreshListRow(TStatements& S, TClientDataSet& List, const QString& Template, const QStringList& Names,
                              const TVariantDynArray& Values, int64_t ID, const QString& Alias)
{
    if (ID == 0) return TListRowChange::None;
    QStringList names = Names;
    TVariantDynArray values = Values;
    // The name and its value are both added last, keeping the two lists parallel.
    names << QStringLiteral("ID");
    values.push_back(Variant(ID));
    TClientDataSet row;
    S.ReadQueryByName(&row, ListStatementFor(Template, ID, Alias), names, values);
    return ApplyListRow(List, row, ID);
}
