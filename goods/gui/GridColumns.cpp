#include "goods/gui/GridColumns.h"

#include "gridviews/ZnDBGrid.h"

#include <QFontMetrics>

void LayGridColumns(TznDBGrid* Grid, const TGridColumnTitles& Columns, const char* WideField)
{
    int index = 0;
    for (const auto& [field, title] : Columns)
        if (TznColumn* c = Grid->Columns().ColumnByFieldName(QString::fromLatin1(field))) {
            c->Title.Caption = QString::fromUtf8(title);
            c->SetIndex(index++);
            const QString caption = c->Title.Caption.section(u'|', -1);
            const int titleWidth = Grid->fontMetrics().horizontalAdvance(caption) + 16;
            const bool wide = WideField && QString::fromLatin1(field).compare(QLatin1String(WideField), Qt::CaseInsensitive) == 0;
            c->SetWidth(wide ? 260 : qBound(60, titleWidth, 220));
        }
}
