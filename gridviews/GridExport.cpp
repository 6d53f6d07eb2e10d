/*
 * Turns the visible, field-bound columns of a grid into an Excel file or into tab-separated text.
 * Both ways pick columns by the same test and title them through ExportCaption, so their columns
 * and titles agree. The Excel path hands a field list to the dataset export, while the text path
 * walks the records itself.
 */
#include "gridviews/GridExport.h"
#include "gridviews/ZnDBGrid.h"
#include "core/XlsxExport.h"
#include <QApplication>
#include <QClipboard>

namespace {
QString ExportCaption(TznColumn* c) {
    // Every level of the title, top first, joined by blanks.
    const QStringList levels = c->Title.Levels();
    return levels.size() > 1 ? levels.join(QLatin1Char(' ')) : c->DisplayCaption();
}

QString CellText(QString s) {
    // A tab or line break left inside a cell would be taken for a cell or row border when the text
    // is pasted. Each character is replaced singly, so a CR LF pair becomes two blanks.
    for (QChar& ch : s)
        if (ch == QLatin1Char('\t') || ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) ch = QLatin1Char(' ');
    return s;
}
}  // namespace

QStringList GridExportFields(TznDBGrid* Grid) {
    QStringList out;
    for (int i = 0; i < Grid->Columns().Count(); ++i) {
        TznColumn* c = Grid->Columns()[i];
        // A column without a field has no data to export.
        if (!c->Visible() || !c->Field()) continue;
        out << c->FieldName() + QLatin1Char('=') + ExportCaption(c);
    }
    return out;
}

void SaveGridToExcel(TznDBGrid* Grid, const QString& FileName, bool ShowResult, TDataSetProgress* WF) {
    QStringList fields = GridExportFields(Grid);
    SaveDataSetToExcel(FileName, Grid->DataSet(), &fields, WF, ShowResult);
}

QString GridToText(TznDBGrid* Grid, TGridCopyMode Mode) {
    TDataSet* ds = Grid->DataSet();
    if (!ds || !ds->Active()) return {};
    bool marked = (Grid->Options() & dgMultiSelect) && Grid->SelectedRows().Count() > 0;
    // gcmRows goes past this even when nothing is marked and then takes all records.
    if (Mode == gcmCell || (Mode == gcmAuto && !marked)) {
        QModelIndex cur = Grid->currentIndex();
        return cur.isValid() ? cur.data(Qt::DisplayRole).toString() : QString();
    }
    // Filled side by side with titles, so each value lands under its own title.
    std::vector<TField*> fields;
    QStringList titles;
    for (int i = 0; i < Grid->Columns().Count(); ++i) {
        TznColumn* c = Grid->Columns()[i];
        if (!c->Visible() || !c->Field()) continue;
        fields.push_back(c->Field());
        titles << CellText(ExportCaption(c));
    }
    QStringList lines;
    lines << titles.join(QLatin1Char('\t'));
    auto addRow = [&](int r) {
        QStringList cells;
        for (TField* f : fields) cells << CellText(f->FormatValue(ds->ValueAt(r, f), true));
        lines << cells.join(QLatin1Char('\t'));
    };
    int n = ds->RecordCount();
    if (marked) {
        // In view order, whatever order the rows were marked in.
        std::vector<int> rows;
        for (TBookmark b : Grid->SelectedRows().Bookmarks()) {
            int r = ds->RecordOfBookmark(b);
            // Bookmarks that give a negative record number are left out.
            if (r >= 0) rows.push_back(r);
        }
        std::sort(rows.begin(), rows.end());
        for (int r : rows) addRow(r);
    } else {
        // With no records the result is the title line alone.
        for (int r = 0; r < n; ++r) addRow(r);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void CopyGridToClipboard(TznDBGrid* Grid, TGridCopyMode Mode) {
    QApplication::clipboard()->setText(GridToText(Grid, Mode));
}
