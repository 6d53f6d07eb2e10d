/*
 * Prepares a list grid and its dataset for display. LayGridColumns and ShowOnlyColumns work on the
 * grid's columns, matched by field name, while SetListDisplayFormats works on the dataset's
 * fields. Names without a matching column or field are skipped, so one column list can serve
 * differing results.
 */
#include "goods/gui/GridColumns.h"

#include "core/DataSet.h"
#include "gridviews/ZnDBGrid.h"

#include <QFontMetrics>
#include <QSet>
#include <QStringList>

void LayGridColumns(TznDBGrid* Grid, const TGridColumnTitles& Columns, const char* WideField)
{
    int index = 0;
    for (const auto& [field, title] : Columns)
        if (TznColumn* c = Grid->Columns().ColumnByFieldName(QString::fromLatin1(field))) {
            c->Title.Caption = QString::fromUtf8(title);
            // The index advances on a match alone, so a missing field leaves no gap in the order.
            c->SetIndex(index++);
            // Only the part after the last '|' is measured: "Цена|Розница" is sized by "Розница".
            const QString caption = c->Title.Caption.section(u'|', -1);
            const int titleWidth = Grid->fontMetrics().horizontalAdvance(caption) + 16;
            const bool wide = WideField && QString::fromLatin1(field).compare(QLatin1String(WideField), Qt::CaseInsensitive) == 0;
            // A title of 30 pixels gives 30 + 16 = 46 and is raised to 60; one of 300 is cut to
            // 220.
            c->SetWidth(wide ? 260 : qBound(60, titleWidth, 220));
        }
}

void ShowOnlyColumns(TznDBGrid* Grid, const TGridColumnTitles& Columns, const QStringList& More)
{
    QSet<QString> shown;
    for (const auto& [field, title] : Columns) shown.insert(QString::fromLatin1(field).toUpper());
    for (const QString& f : More) shown.insert(f.toUpper());
    // Columns are hidden here but never shown again, so a listed column that was already hidden
    // stays hidden.
    for (int i = 0; i < Grid->Columns().Count(); ++i)
        if (!shown.contains(Grid->Columns()[i]->FieldName().toUpper())) Grid->Columns()[i]->SetVisible(false);
    Grid->ColumnsChanged();
}

void SetListDisplayFormats(TDataSet* T, const TGridColumnTitles& Formats, const QString& MoneyFormat)
{
    for (const auto& [field, format] : Formats)
        if (TField* f = T->FindField(QString::fromLatin1(field)))
            f->DisplayFormat = QString::fromUtf8(format);
    for (int i = 0; i < T->FieldCount(); ++i) {
        TField* f = T->Fields(i);
        const QString n = f->FieldName().toUpper();
        const bool numeric = f->DataType() == ftFloat || f->DataType() == ftCurrency || f->DataType() == ftBCD ||
                             f->DataType() == ftFMTBcd;
        // This pass runs after the given formats and overrides them for a matching field.
        if (numeric && (n.contains(QLatin1String("PRICE")) || n.contains(QLatin1String("SUMMA"))))
            f->DisplayFormat = MoneyFormat;
        else if (f->DataType() == ftDateTime && n.contains(QLatin1String("TIME")))
            f->DisplayFormat = QStringLiteral("hh:nn:ss");
    }
}
