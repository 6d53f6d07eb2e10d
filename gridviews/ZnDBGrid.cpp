/*
 * Shows a dataset in a table view and keeps the two in step. The model observes the dataset, reads
 * cells by row number and writes edits back; the header paints titles of several levels; the
 * delegate paints cells in the colours GetCellParams works out and supplies the editors. The order
 * of the column collection is the display order, and its editing methods end in ColumnsChanged,
 * which resets the model and lays the header out again. The cursor is followed both ways, by
 * currentChanged and OnDataSetScrolled, with m_syncing to stop echoes. Model rows count from 0,
 * RecNo from 1.
 */
#include "gridviews/ZnDBGrid.h"
#include "core/gui/Prompts.h"
#include "gridviews/GlobalGridSettings.h"
#include "gridviews/GridExport.h"
#include "gridviews/GridSearch.h"
#include "gridviews/ColumnEditor.h"
#include "core/DataSetModel.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/gui/CellEditorKeys.h"
#include "core/gui/ColorContrast.h"
#include "core/FormatSettings.h"
#include "settings/AppIniFile.h"
#include "settings/SettingsSaved.h"
#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QDateTimeEdit>
#include <QStyledItemDelegate>
#include <QThread>
#include <QToolButton>
#include <algorithm>
#include <cmath>

// ============================================================ titles

QString TColumnTitle::UpperCaption() const {
    // A caption holds its levels separated by bars. "Price|Retail|Net" gives "Price" here, "Net"
    // in LowerCaption and all three in Levels; a caption without a bar has no upper part and is
    // its own lower part.
    qsizetype p = Caption.indexOf(QLatin1Char('|'));
    return p < 0 ? QString() : Caption.left(p);
}

QString TColumnTitle::LowerCaption() const {
    qsizetype p = Caption.lastIndexOf(QLatin1Char('|'));
    return p < 0 ? Caption : Caption.mid(p + 1);
}

QStringList TColumnTitle::Levels() const {
    // An empty caption has no levels at all, where a plain split would return one empty string.
    // The header relies on this to fall back to DisplayCaption.
    return Caption.isEmpty() ? QStringList() : Caption.split(QLatin1Char('|'));
}

// ============================================================ model

class TznGridModel : public QAbstractTableModel, public TDataSetObserver {
public:
    // The grid is the QObject parent, but the grid's destructor deletes the model itself, before
    // its own members go.
    explicit TznGridModel(TznDBGrid* grid) : QAbstractTableModel(grid), m_grid(grid) {}
    ~TznGridModel() override {
        // Unregisters only from a dataset that still exists; DataSet() returns null otherwise.
        if (TDataSet* ds = DataSet()) ds->RemoveObserver(this);
    }

    // The raw pointer is handed out only while the shared anchor still holds an object. Code in
    // this class must therefore go through DataSet() and check for null, and not read m_ds
    // directly.
    TDataSet* DataSet() const { return m_anchor && m_anchor->object.load() ? m_ds : nullptr; }
    // The order matters. The old dataset is unregistered while m_ds still points to it, and the
    // columns are rebuilt only after the new pointer and anchor are in place, because
    // RebuildColumns asks the grid for its dataset and the grid asks this model. All of it happens
    // inside the reset, since the column count may change.
    void SetDataSet(TDataSet* ds) {
        beginResetModel();
        if (TDataSet* old = DataSet()) old->RemoveObserver(this);
        m_ds = ds;
        m_anchor = ds ? ds->Anchor() : nullptr;
        if (ds) ds->AddObserver(this);
        m_grid->m_columns.RebuildColumns();
        endResetModel();
        m_rows = rowCount();
    }
    // Tells the view that everything changed without rebuilding the columns. Used when the column
    // collection was edited directly, where a rebuild is not wanted.
    void Reset() {
        beginResetModel();
        endResetModel();
        m_rows = rowCount();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        TDataSet* ds = DataSet();
        // The table is flat, so a valid parent has no rows, and neither has a grid without a
        // dataset.
        return parent.isValid() || !ds ? 0 : ds->RecordCount();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_grid->m_columns.Count();
    }
    TznColumn* Column(int c) const {
        // Null for an index out of range, which covers the column -1 of an invalid index. Callers
        // depend on this in place of checks of their own.
        return c >= 0 && c < m_grid->m_columns.Count() ? m_grid->m_columns.Items(c) : nullptr;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        TznColumn* col = Column(index.column());
        TDataSet* ds = DataSet();
        TField* f = col && ds ? col->Field() : nullptr;
        // A column whose field is not found in the dataset is still shown, with empty cells.
        if (!f) return {};
        switch (role) {
        case Qt::DisplayRole: return f->FormatValue(ds->ValueAt(index.row(), f), true);
        case Qt::EditRole: return DataSetEditValue(ds, index.row(), f);
        case Qt::TextAlignmentRole: {
            // A negative Alignment means none was chosen: numbers then go to the right and
            // everything else to the left.
            int a = col->Alignment >= 0 ? col->Alignment : IsNumericType(f->DataType()) ? taRightJustify : taLeftJustify;
            Qt::Alignment h = a == taRightJustify ? Qt::AlignRight : a == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
            return int(h | Qt::AlignVCenter);
        }
        default: return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Vertical) {
            // The row indicator: a marker on the current row.
            if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
            if (role != Qt::DisplayRole) return {};
            // The text depends on the view's current index and not on the dataset, so
            // currentChanged has to repaint the vertical header when the cell moves.
            return section == m_grid->currentIndex().row() ? QStringLiteral("\u25B8") : QString();
        }
        TznColumn* c = Column(section);
        if (!c) return {};
        if (role == Qt::DisplayRole) return c->DisplayCaption();
        // A title cut short in a narrow column is read whole on its tip.
        if (role == Qt::ToolTipRole) return c->DisplayCaption().split(u'|').join(QStringLiteral(" / "));
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags fl = QAbstractTableModel::flags(index);
        TznColumn* c = Column(index.column());
        TField* f = c ? c->Field() : nullptr;
        // Editing needs the agreement of the column, the field, the grid's read-only flag and the
        // dgEditing option, and the field must be of kind fkData. keyPressEvent reads this flag
        // too, to decide whether a typed character belongs to the grid.
        if (f && !c->ReadOnly && !f->ReadOnly && f->FieldKind() == fkData && !m_grid->m_readOnly &&
            (m_grid->m_options & dgEditing))
            fl |= Qt::ItemIsEditable;
        return fl;
    }
    // Writes one cell through the dataset's own edit cycle. If the dataset was already in edit or
    // insert, the value joins that edit and is left unposted for whoever began it; otherwise the
    // row is edited and posted here, and cancelled if anything throws.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        TznColumn* c = Column(index.column());
        TDataSet* ds = DataSet();
        TField* f = c && ds ? c->Field() : nullptr;
        if (!f || role != Qt::EditRole) return false;
        // The dataset writes to its current record, so the cursor must first stand on the edited
        // row: model row 4 is RecNo 5.
        if (ds->RecNo() != index.row() + 1) ds->SetRecNo(index.row() + 1);
        // Read after the cursor move, so that it describes the row about to be written.
        bool wasEditing = ds->State() == dsEdit || ds->State() == dsInsert;
        if (!wasEditing) ds->Edit();
        try {
            // Dates and text go through the field's own conversions. The remaining types, with the
            // null value an emptied number sends, go through Variant.
            if (value.typeId() == QMetaType::QDateTime) f->SetAsDateTime(QDateTimeToDateTime(value.toDateTime()));
            else if (value.typeId() == QMetaType::QString) f->SetAsString(value.toString());
            else f->SetValue(Variant::FromQVariant(value));
            if (!wasEditing) ds->Post();
        } catch (...) {
            if (!wasEditing) ds->Cancel();
            // Passed on after the cancel, so the caller still learns why the value was refused.
            throw;
        }
        return true;
    }

    void DataSetEvent(TDataSet* ds, TDataEvent event, int64_t info) override {
        // Views may be touched only in their own thread. An event from another thread is queued as
        // a full refresh whatever its kind, because by the time it runs its details may no longer
        // fit the dataset. As this model is the context object, the queued call is dropped if the
        // model is destroyed first.
        if (QThread::currentThread() != thread()) {
            QMetaObject::invokeMethod(this, [this] { Refresh(true); }, Qt::QueuedConnection);
            return;
        }
        switch (event) {
        case deDataSetChange: Refresh(false); break;
        case deLayoutChange: Refresh(true); break;
        case deRowsAppended: RowsAppended(int(info)); break;
        case deFieldChange: case deRecordChange: case deUpdateState: {
            // Only the dataset's current row is repainted. RecNo 0 gives -1 here and is passed
            // over.
            int row = ds->RecNo() - 1;
            if (row >= 0 && row < rowCount() && columnCount() > 0)
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
            break;
        }
        case deDataSetScroll: m_grid->OnDataSetScrolled(int(info)); break;
        }
    }

    // Brings the view up to date after the rows or, with layout set, the fields changed. A layout
    // change takes the full reset in every case, even while a cell is being edited.
    void Refresh(bool layout) {
        // While a cell is being edited and the rows stay as many, the values
        // are shown again in place: a reset would take the open editor (and
        // what the user typed into it) away.
        if (!layout && m_grid->state() == QAbstractItemView::EditingState && rowCount() == m_rows &&
            m_rows > 0 && columnCount() > 0) {
            emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
            // Records may have been replaced although their number is the same, so marks whose
            // bookmarks no longer lead to a record are dropped here too.
            m_grid->m_selectedRows.Refresh();
            return;
        }
        // A reset forgets the current cell; its column stays the one the user is in.
        TznColumn* current = Column(m_grid->currentIndex().column());
        // The column is remembered by field name and not by index, since RebuildColumns may shift
        // the indexes or destroy the column object.
        const QString field = current ? current->FieldName() : QString();
        beginResetModel();
        // Must stay between the begin and end of the reset, because columnCount reads the
        // collection directly.
        if (layout) m_grid->m_columns.RebuildColumns();
        endResetModel();
        m_rows = rowCount();
        m_grid->m_selectedRows.Refresh();
        m_grid->SyncHeader();
        // Has to come after SyncHeader, which would otherwise have the last word on the current
        // column.
        if (!field.isEmpty()) restoreCurrentCell(field);
    }
    // Rows added after those the view shows: they come in below, and the
    // view keeps its place, its current cell and what the user selected.
    void RowsAppended(int Before) {
        const int now = rowCount();
        if (Before != m_rows || now <= m_rows || m_grid->state() == QAbstractItemView::EditingState) {
            Refresh(false);
            return;
        }
        beginInsertRows(QModelIndex(), m_rows, now - 1);
        // Updated before endInsertRows, so that whatever runs in answer to the insertion already
        // compares against the new count.
        m_rows = now;
        endInsertRows();
    }
    // The current cell on the dataset's row in the column of that field
    // (when the grid still shows it); the header's sync after a reset puts
    // it on the first column.
    void restoreCurrentCell(const QString& FieldName) {
        TDataSet* ds = DataSet();
        TznColumn* c = m_grid->m_columns.ColumnByFieldName(FieldName);
        if (!c || !c->Visible() || !ds || !ds->Active()) return;
        const int row = ds->RecNo() - 1;
        if (row < 0 || row >= rowCount()) return;
        const QModelIndex now = m_grid->currentIndex();
        // Setting the same index again would gain nothing, so a cell that is already right is left
        // alone.
        if (now.isValid() && now.row() == row && now.column() == c->Index()) return;
        // The cell is being moved to where the dataset already stands, so currentChanged must not
        // send the position back.
        m_grid->m_syncing = true;
        m_grid->setCurrentIndex(index(row, c->Index()));
        m_grid->m_syncing = false;
    }

private:
    TznDBGrid* m_grid;
    TDataSet* m_ds = nullptr;
    std::shared_ptr<TObjectAnchor> m_anchor;
    int m_rows = 0;  // the rows the view was last reset with
};

// ============================================================ header

namespace {

class TznGridHeader : public QHeaderView {
public:
    // Clickable sections give the header its mouse handling; highlighting is off because
    // paintSection draws each title in full and ignores the section's state.
    explicit TznGridHeader(TznDBGrid* grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid) {
        setSectionsClickable(true);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignCenter);
    }

    // The number of title levels: the most of any visible column.
    int LevelCount() const {
        // Starts at 1, so a grid of columns without captions still gets one line of titles.
        int n = 1;
        for (int i = 0; i < m_grid->Columns().Count(); ++i) {
            TznColumn* c = m_grid->Columns()[i];
            // Hidden columns do not count, which is why SetVisible asks the header to work out its
            // geometry again.
            if (c->Visible()) n = std::max<int>(n, int(c->Title.Levels().size()));
        }
        return n;
    }
    bool TwoLevel() const { return LevelCount() > 1; }
    int LineHeight() const { return fontMetrics().height() + 6; }

    QSize sizeHint() const override {
        QSize s = QHeaderView::sizeHint();
        s.setHeight(LevelCount() * LineHeight());
        return s;
    }

protected:
    // Qt paints each section separately, while an upper title may span several. Each section
    // therefore works out the whole spanned cell, draws the title centred in it and clips to its
    // own part; the parts join up on screen. Two neighbours "Price|Buy" and "Price|Sell", 80 and
    // 60 pixels wide, both draw "Price" in the same 140 pixel cell.
    void paintSection(QPainter* p, const QRect& rect, int logical) const override {
        if (!rect.isValid()) return;
        TznColumn* c = logical < m_grid->Columns().Count() ? m_grid->Columns()[logical] : nullptr;
        if (!c) return;
        QStringList levels = c->Title.Levels();
        if (levels.isEmpty()) levels << c->DisplayCaption();
        Qt::Alignment lowAlign = c->Title.Alignment == taRightJustify ? Qt::AlignRight
                                 : c->Title.Alignment == taCenter   ? Qt::AlignHCenter
                                                                    : Qt::AlignHCenter;
        const int total = LevelCount();
        const int n = std::min<int>(int(levels.size()), total);
        // Multiplying before dividing spreads the rounding over the levels: a height of 40 with
        // three levels gives tops 0, 13 and 26, and level 3 gives exactly 40.
        auto rowTop = [&](int level) { return rect.y() + rect.height() * level / total; };
        // Each upper level spans the visible neighbours whose levels up to it are the same.
        for (int level = 0; level + 1 < n; ++level) {
            // The comparison takes in all levels down to this one, so equal names under different
            // parents are not merged: "Buy|Sum" and "Sell|Sum" stay apart.
            const QStringList head = levels.mid(0, level + 1);
            QRect cell(rect.x(), rowTop(level), rect.width(), rowTop(level + 1) - rowTop(level));
            int v = visualIndex(logical);
            int first = v, last = v;
            // Judges a neighbour by its visual position: 0 ends the span, 1 belongs to it, 2 is a
            // hidden section. A neighbour whose last level is this one does not belong, because
            // its cell reaches down to the bottom.
            auto same = [&](int vis) {
                int l = logicalIndex(vis);
                if (l < 0 || l >= m_grid->Columns().Count()) return 0;
                if (isSectionHidden(l)) return 2;  // skip over
                const QStringList other = m_grid->Columns()[l]->Title.Levels();
                return other.size() > level + 1 && other.mid(0, level + 1) == head ? 1 : 0;
            };
            for (int i = v - 1; i >= 0; --i) {
                int r = same(i);
                if (!r) break;
                // Only a visible match moves the edge. A hidden section is stepped over but never
                // becomes the edge, so the span starts and ends on a section that has a width.
                if (r == 1) first = i;
            }
            for (int i = v + 1; i < count(); ++i) {
                int r = same(i);
                if (!r) break;
                if (r == 1) last = i;
            }
            int x1 = sectionViewportPosition(logicalIndex(first));
            int lastLogical = logicalIndex(last);
            // The right edge is taken from the last section's position and size, so the widths
            // between need not be added up.
            int x2 = sectionViewportPosition(lastLogical) + sectionSize(lastLogical);
            DrawCell(p, QRect(x1, cell.y(), x2 - x1, cell.height()), cell, levels[level], Qt::AlignHCenter);
        }
        // The last level fills the rest.
        QRect bottom(rect.x(), rowTop(n - 1), rect.width(), rect.bottom() + 1 - rowTop(n - 1));
        DrawCell(p, bottom, bottom, n == int(levels.size()) ? levels.last() : levels.mid(n - 1).join(QLatin1Char('|')), lowAlign);
    }

private:
    // Fills and labels the whole of cell but touches only the pixels in clip, which lets
    // neighbouring sections share one title. The colours used for the ground are collected in
    // under, so that the text colour can be chosen against both ends of a gradient.
    void DrawCell(QPainter* p, const QRect& cell, const QRect& clip, const QString& text, Qt::Alignment align) const {
        p->save();
        p->setClipRect(clip);
        const TGlobalGridSettings& g = GlobalGridSettings();
        TColor fixed = EffectiveFixedColor();
        QList<QColor> under;
        if (g.IsGlobalDrawingStyle && g.GlobalDrawingStyle == gdsGradient) {
            TColor c1 = g.GlobalGradientStartColor == clDefault ? DefaultGradientStartColor() : g.GlobalGradientStartColor;
            TColor c2 = g.GlobalGradientEndColor == clDefault ? DefaultGradientEndColor() : g.GlobalGradientEndColor;
            QLinearGradient grad(cell.topLeft(), cell.bottomLeft());
            grad.setColorAt(0, ToQColor(c1));
            grad.setColorAt(1, ToQColor(c2));
            p->fillRect(cell, grad);
            under = {ToQColor(c1), ToQColor(c2)};
        } else if (fixed != clNone) {
            p->fillRect(cell, ToQColor(fixed));
            under = {ToQColor(fixed)};
        } else {
            p->fillRect(cell, palette().color(QPalette::Button));
            under = {palette().color(QPalette::Button)};
        }
        p->setPen(palette().color(QPalette::Mid));
        p->drawLine(cell.topRight(), cell.bottomRight());
        p->drawLine(cell.bottomLeft(), cell.bottomRight());
        // The titles read on the header whatever the style and the settings gave it.
        p->setPen(ReadableTextColor(palette().color(QPalette::ButtonText), under));
        QRect tr = cell.adjusted(3, 0, -3, 0);
        // The text is cut in the middle, which leaves the start and the end of a long title
        // readable in a narrow column.
        p->drawText(tr, int(align | Qt::AlignVCenter),
                    fontMetrics().elidedText(text, Qt::ElideMiddle, tr.width()));
        p->restore();
    }

    TznDBGrid* m_grid;
};

// ------------------------------------------------------------ editors

class TEllipsisEditor : public QWidget {
public:
    // A line edit with a "..." button beside it. The view focuses the editor widget itself, so the
    // focus proxy is needed for typing to reach the line edit.
    TEllipsisEditor(QWidget* parent, std::function<void()> onButton) : QWidget(parent) {
        auto* lay = new QHBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        edit = new QLineEdit(this);
        auto* btn = new QToolButton(this);
        btn->setText(QStringLiteral("..."));
        lay->addWidget(edit);
        lay->addWidget(btn);
        setFocusProxy(edit);
        QObject::connect(btn, &QToolButton::clicked, this, [onButton] { if (onButton) onButton(); });
    }
    QLineEdit* edit;
};

// How far the current row's colours must stand off the grid's ground (the
// contrast asked of what a user must see); below it bands mark the row.
constexpr double kCurrentRowContrast = 3;

class TznGridDelegate : public QStyledItemDelegate {
public:
    explicit TznGridDelegate(TznDBGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // Paints the cell entirely by itself and does not call the base class, so whatever the cell is
    // to show has to be drawn here. Ground, band, text, focus frame and button go on in this
    // order, each over the one before.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        TCellFont font;
        TColor bg = clWindow;
        bool highlight = false;
        m_grid->GetCellParams(index.row(), index.column(), font, bg, highlight);
        p->save();
        const TGlobalGridSettings& g = GlobalGridSettings();
        QList<QColor> under{ToQColor(bg)};
        // The gradient is used only while the ground is still the standard highlight colour. If
        // OnGetCellParams or a style put another colour there, that colour is painted plain.
        if (highlight && g.IsGlobalDrawingStyle && g.GlobalDrawingStyle == gdsGradient && bg == EffectiveHighlightColor()) {
            TColor c1 = g.GlobalGradientHighlightStartColor == clDefault ? DefaultGradientHighlightStartColor()
                                                                         : g.GlobalGradientHighlightStartColor;
            TColor c2 = g.GlobalGradientHighlightEndColor == clDefault ? DefaultGradientHighlightEndColor()
                                                                       : g.GlobalGradientHighlightEndColor;
            QLinearGradient grad(option.rect.topLeft(), option.rect.bottomLeft());
            grad.setColorAt(0, ToQColor(c1));
            grad.setColorAt(1, ToQColor(c2));
            p->fillRect(option.rect, grad);
            under = {ToQColor(c1), ToQColor(c2)};
        } else {
            p->fillRect(option.rect, ToQColor(bg));
        }
        // The current row is marked whatever colours the styles, the settings
        // or the window's own rules gave it: a row whose colours hardly
        // differ from the grid's ground gets a band above and below.
        if (highlight) {
            const QColor ground = m_grid->palette().color(QPalette::Base);
            // 1 is the lowest contrast ratio there is. The best of the ground colours counts, so a
            // gradient needs no band if one of its ends stands out enough.
            double best = 1;
            for (const QColor& c : under) best = std::max(best, ColorContrast(c, ground));
            if (best < kCurrentRowContrast) {
                const QColor hl = ToQColor(EffectiveHighlightColor());
                const QColor mark =
                    ColorContrast(hl, ground) >= kCurrentRowContrast ? hl : ReadableTextColor(hl, {ground}, kCurrentRowContrast);
                const QRect r = option.rect;
                p->fillRect(QRect(r.left(), r.top(), r.width(), 2), mark);
                // QRect::bottom is the last row of pixels inside the cell, so a band two pixels
                // high starts one above it.
                p->fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), mark);
            }
        }
        p->setFont(font.Font);
        // The text colour is adjusted against the colours really painted, which for a gradient are
        // two, while GetCellParams could check only one.
        p->setPen(highlight ? ReadableTextColor(ToQColor(font.Color), under) : ToQColor(font.Color));
        QRect tr = option.rect.adjusted(3, 0, -3, 0);
        int align = index.data(Qt::TextAlignmentRole).toInt();
        QString text = index.data(Qt::DisplayRole).toString();
        // Each row shows one line, so line breaks become spaces and the following text stays
        // visible until it is cut at the right.
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        QFontMetrics fm(font.Font);
        p->drawText(tr, align, fm.elidedText(text, Qt::ElideRight, tr.width()));
        if (highlight && m_grid->hasFocus() && index == m_grid->currentIndex()) {
            p->setPen(QPen(ToQColor(font.Color), 1, Qt::DotLine));
            // A one-pixel outline is drawn one pixel beyond the width and height given, so both
            // are reduced to keep the frame inside the cell.
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        // A read-only grid opens no editor: the current cell of an ellipsis
        // column shows the button itself.
        if (m_grid->ReadOnly() && index == m_grid->currentIndex() && m_grid->EllipsisAt(index)) {
            const QRect b = m_grid->EllipsisRect(index);
            p->fillRect(b, option.palette.button());
            p->setPen(option.palette.buttonText().color());
            p->drawRect(b.adjusted(0, 0, -1, -1));
            p->drawText(b, Qt::AlignCenter, QStringLiteral("..."));
        }
        p->restore();
    }

    // The first match decides: a pick list goes before an ellipsis button, and both go before the
    // field's type. setEditorData and setModelData recognise the editor by its class or object
    // name, so an editor added here needs its branch in both.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        TznColumn* c = index.column() < m_grid->Columns().Count() ? m_grid->Columns()[index.column()] : nullptr;
        if (c && !c->PickList.isEmpty()) {
            auto* cb = new QComboBox(parent);
            // Editable, so the list only offers values and others can be typed as well.
            cb->setEditable(true);
            cb->addItems(c->PickList);
            return cb;
        }
        if (c && c->ButtonStyle == cbsEllipsis) {
            // The click handler may run after the grid is gone; the guarded pointer is then null
            // and nothing happens.
            QPointer<TznDBGrid> grid = m_grid;
            return new TEllipsisEditor(parent, [grid, c] {
                if (grid && grid->OnEditButtonClick) grid->OnEditButtonClick(grid, c);
            });
        }
        // A number is typed as text, with the program's decimal comma (a spin
        // box would read "123,5" as 1235 and refuse "-" as a first key).
        if (numericField(index)) {
            auto* e = new QLineEdit(parent);
            e->setFrame(false);
            // The name is what tells this editor from the plain line edit the base class creates
            // for text, whose contents must not be parsed as a number.
            e->setObjectName(QStringLiteral("NumberEditor"));
            return e;
        }
        // A date is typed in the program's digits ("05.11.2025"), never in
        // the system's words for the months.
        if (TField* f = fieldAt(index); f && IsDateTimeType(f->DataType())) {
            auto* e = new QDateTimeEdit(parent);
            e->setFrame(false);
            SetProgramDateFormat(e);
            // Time fields show no date, date fields show no time, and the other date types show
            // both.
            if (f->DataType() == ftTime) e->setDisplayFormat(QStringLiteral("hh:mm:ss"));
            else if (f->DataType() != ftDate) e->setDisplayFormat(e->displayFormat() + QStringLiteral(" hh:mm:ss"));
            return e;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    // Puts the cell's value into whichever editor createEditor chose. Combo box and ellipsis
    // editors take the displayed text, while a number starts from the edit value, free of display
    // formatting.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* cb = qobject_cast<QComboBox*>(editor)) {
            cb->setCurrentText(index.data(Qt::DisplayRole).toString());
            return;
        }
        // TEllipsisEditor has no Q_OBJECT macro, so qobject_cast cannot identify it and
        // dynamic_cast is used.
        if (auto* e = dynamic_cast<TEllipsisEditor*>(editor)) {
            e->edit->setText(index.data(Qt::DisplayRole).toString());
            return;
        }
        if (auto* e = qobject_cast<QLineEdit*>(editor); e && e->objectName() == QLatin1String("NumberEditor")) {
            const QVariant v = index.data(Qt::EditRole);
            QString t = v.isNull() ? QString() : v.toString();
            // QVariant writes numbers with a point; it is swapped for the program's separator, and
            // setModelData turns a comma back.
            t.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
            e->setText(t);
            // The first key typed takes the value's place.
            e->selectAll();
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
        // The first key typed takes the value's place.
        if (auto* e = qobject_cast<QLineEdit*>(editor)) e->selectAll();
    }
    // Hands the editor's value to the model, whose setData does the writing. A date editor falls
    // through to the base class, which passes a QDateTime, the type setData looks for first.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* cb = qobject_cast<QComboBox*>(editor)) {
            model->setData(index, cb->currentText(), Qt::EditRole);
            return;
        }
        if (auto* e = dynamic_cast<TEllipsisEditor*>(editor)) {
            model->setData(index, e->edit->text(), Qt::EditRole);
            return;
        }
        if (auto* e = qobject_cast<QLineEdit*>(editor); e && e->objectName() == QLatin1String("NumberEditor")) {
            const QString typed = e->text().trimmed();
            if (typed.isEmpty()) {
                // An emptied number field is stored as null and not as zero.
                model->setData(index, QVariant(), Qt::EditRole);
                return;
            }
            QString t = typed;
            // Spaces and no-break spaces are taken as separators of thousands: "1 234,5" becomes
            // "1234.5" and is stored as 1234.5.
            t.replace(QLatin1Char(','), QLatin1Char('.')).remove(QLatin1Char(' ')).remove(QChar(0xA0));
            bool ok = false;
            const double d = t.toDouble(&ok);
            if (!ok) {
                CreateHintW(QStringLiteral("'%1' не является числом").arg(typed), QStringLiteral("Неверно введено значение"));
                // The model is not called, so the cell keeps its former value.
                return;
            }
            TField* f = m_grid->Columns()[index.column()]->Field();
            // Fields that hold no fractions get a rounded whole number, with halves going away
            // from zero: 12,5 is stored as 13 and -2,5 as -3.
            if (f && !IsFloatLike(f)) model->setData(index, QVariant(qlonglong(std::llround(d))), Qt::EditRole);
            else model->setData(index, QVariant(d), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TField* fieldAt(const QModelIndex& index) const {
        // Only the upper bound is checked, so the index passed in must be a valid one.
        TznColumn* c = index.column() < m_grid->Columns().Count() ? m_grid->Columns()[index.column()] : nullptr;
        return c ? c->Field() : nullptr;
    }
    bool numericField(const QModelIndex& index) const {
        TField* f = fieldAt(index);
        return f && IsNumericType(f->DataType());
    }
    static bool IsFloatLike(TField* f) {
        const TFieldType t = f->DataType();
        // The numeric types that keep a fraction. A numeric type missing from this list is rounded
        // on input.
        return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd;
    }

    TznDBGrid* m_grid;
};

}  // namespace

// ============================================================ columns

TznColumn::TznColumn(TznDBGrid* Grid, const QString& FieldName) : m_grid(Grid), m_fieldName(FieldName) {}

// The column may now show another field with another caption and default width, hence the full
// rebuild of the view.
void TznColumn::SetFieldName(const QString& Name) {
    m_fieldName = Name;
    m_grid->ColumnsChanged();
}

// Looked up by name at each call and never stored, so no pointer to a field is kept from an
// earlier opening of the dataset. The result is null without a dataset, without a name or when no
// such field exists.
TField* TznColumn::Field() const {
    TDataSet* ds = m_grid->DataSet();
    return ds && !m_fieldName.isEmpty() ? ds->FindField(m_fieldName) : nullptr;
}

// The first that exists is used: the column's own caption, the field's display name, the bare
// field name. A column whose field is missing can still be recognised in this way.
QString TznColumn::DisplayCaption() const {
    if (!Title.Caption.isEmpty()) return Title.Caption;
    if (TField* f = Field()) return f->DisplayName();
    return m_fieldName;
}

// A stored width of 0 stands for automatic, and the default is then worked out anew at each call.
int TznColumn::Width() const { return m_width > 0 ? m_width : m_grid->DefaultColumnWidth(this); }

// Zero or less returns the column to its automatic width.
void TznColumn::SetWidth(int W) {
    m_width = W > 0 ? W : 0;
    int i = Index();
    if (i >= 0 && i < m_grid->horizontalHeader()->count()) {
        // Without the flag the sectionResized handler would store the width just set as the user's
        // own, and an automatic column would stop being automatic.
        m_grid->m_syncing = true;
        m_grid->setColumnWidth(i, Width());
        m_grid->m_syncing = false;
    }
}

void TznColumn::SetVisible(bool V) {
    m_visible = V;
    int i = Index();
    // The index is checked against the header's count because the header may not yet have a
    // section for this column.
    if (i >= 0 && i < m_grid->horizontalHeader()->count()) m_grid->setColumnHidden(i, !V);
    // The header's height depends on the visible columns alone, so showing or hiding one may add
    // or remove a title line.
    m_grid->horizontalHeader()->updateGeometry();
}

// The position is searched for in the collection and is -1 for a column that is not in it. The
// header's sections follow the same order.
int TznColumn::Index() const { return m_grid->m_columns.IndexOf(this); }
void TznColumn::SetIndex(int I) { m_grid->m_columns.Move(Index(), I); }

// Adding a column by hand makes the collection customized, and from then on RebuildColumns leaves
// it alone. The columns are held by unique_ptr, so pointers to them stay valid while the list
// grows or is reordered.
TznColumn* TznColumns::Add(const QString& FieldName) {
    m_state = csCustomized;
    m_items.push_back(std::make_unique<TznColumn>(m_grid, FieldName));
    TznColumn* c = m_items.back().get();
    m_grid->ColumnsChanged();
    return c;
}

// Destroys the column, so pointers to it are dead afterwards. An index out of range is ignored and
// does not make the collection customized.
void TznColumns::Delete(int I) {
    if (I < 0 || I >= Count()) return;
    m_state = csCustomized;
    m_items.erase(m_items.begin() + I);
    m_grid->ColumnsChanged();
}

void TznColumns::Clear() {
    m_items.clear();
    m_grid->ColumnsChanged();
}

// To is the position the column has in the finished list: in A B C D, moving 1 to 3 gives A C D B.
// A target out of range is brought to the nearest end, while a bad From is ignored.
void TznColumns::Move(int From, int To) {
    if (From < 0 || From >= Count()) return;
    To = std::clamp(To, 0, Count() - 1);
    if (From == To) return;
    auto item = std::move(m_items[size_t(From)]);
    // The slot left empty by the move is removed before the insertion, which is what makes To an
    // index in the final order.
    m_items.erase(m_items.begin() + From);
    m_items.insert(m_items.begin() + To, std::move(item));
    m_grid->ColumnsChanged();
}

int TznColumns::IndexOf(const TznColumn* C) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == C) return int(i);
    return -1;
}

// Field names are compared without regard to case, here and in RebuildColumns. The first match is
// returned if two columns show the same field.
TznColumn* TznColumns::ColumnByFieldName(const QString& FieldName) const {
    for (auto& c : m_items)
        if (c->m_fieldName.compare(FieldName, Qt::CaseInsensitive) == 0) return c.get();
    return nullptr;
}

// Going back to csDefault throws away the columns with their settings and makes new ones from the
// dataset's fields. The state must be set before RebuildColumns, which does nothing in any other
// state.
void TznColumns::SetState(TDBGridColumnsState S) {
    if (S == m_state) return;
    m_state = S;
    if (S == csDefault) {
        m_items.clear();
        RebuildColumns();
        m_grid->ColumnsChanged();
    }
}

// Fits automatic columns to the dataset's visible fields. With columns B, A, X and fields A, B, C
// the result is B, A, C. Nothing is announced to the view here, so callers must run it inside a
// model reset or call ColumnsChanged afterwards.
void TznColumns::RebuildColumns() {
    if (m_state != csDefault) return;
    TDataSet* ds = m_grid->DataSet();
    if (!ds || ds->FieldCount() == 0) return;  // a closed dataset keeps the columns for its next opening
    QStringList names;
    for (int i = 0; i < ds->FieldCount(); ++i)
        if (ds->Fields(i)->Visible) names << ds->Fields(i)->FieldName();
    // Columns of fields that stay keep their place and settings; new fields come last.
    std::vector<std::unique_ptr<TznColumn>> next;
    for (auto& c : m_items) {
        bool keep = false;
        for (const QString& n : names)
            if (n.compare(c->m_fieldName, Qt::CaseInsensitive) == 0) keep = true;
        // The column object itself is moved across, so pointers to columns that stay remain valid.
        if (keep) next.push_back(std::move(c));
    }
    for (const QString& n : names) {
        bool have = false;
        for (auto& c : next)
            if (c->m_fieldName.compare(n, Qt::CaseInsensitive) == 0) have = true;
        if (!have) next.push_back(std::make_unique<TznColumn>(m_grid, n));
    }
    // Columns whose fields have gone are destroyed here.
    m_items = std::move(next);
}

// ============================================================ marked rows

bool TBookmarkList::RowSelected(int Row) const {
    // Marks are kept as bookmarks and not as row numbers, so each question about a row first turns
    // the row into a bookmark. A negative bookmark stands for no record and is never marked.
    TDataSet* ds = m_grid->DataSet();
    if (!ds || m_items.empty()) return false;
    TBookmark b = ds->BookmarkOfRecord(Row);
    return b >= 0 && std::find(m_items.begin(), m_items.end(), b) != m_items.end();
}

void TBookmarkList::SetRowSelected(int Row, bool Value) {
    TDataSet* ds = m_grid->DataSet();
    if (!ds) return;
    TBookmark b = ds->BookmarkOfRecord(Row);
    if (b < 0) return;
    auto it = std::find(m_items.begin(), m_items.end(), b);
    // Adding only when the bookmark is absent keeps the list free of duplicates, and the count of
    // marks equal to the count of marked rows. A call that changes nothing returns without a
    // repaint.
    if (Value && it == m_items.end()) m_items.push_back(b);
    else if (!Value && it != m_items.end()) m_items.erase(it);
    else return;
    m_grid->viewport()->update();
}

bool TBookmarkList::CurrentRowSelected() const {
    TDataSet* ds = m_grid->DataSet();
    // RecNo 0 means there is no current record, and the answer is then false.
    return ds && ds->RecNo() > 0 && RowSelected(ds->RecNo() - 1);
}

void TBookmarkList::SetCurrentRowSelected(bool Value) {
    TDataSet* ds = m_grid->DataSet();
    if (ds && ds->RecNo() > 0) SetRowSelected(ds->RecNo() - 1, Value);
}

void TBookmarkList::Clear() {
    if (m_items.empty()) return;
    m_items.clear();
    m_grid->viewport()->update();
}

// Drops the marks of records that can no longer be found, or all of them when the dataset is
// missing or closed. Returns true if any were dropped. It does not repaint; the model calls it
// where the view is being updated already.
bool TBookmarkList::Refresh() {
    TDataSet* ds = m_grid->DataSet();
    size_t before = m_items.size();
    if (!ds || !ds->Active()) m_items.clear();
    else
        m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                     [ds](TBookmark b) { return ds->RecordOfBookmark(b) < 0; }),
                      m_items.end());
    return m_items.size() != before;
}

// ============================================================ grid

TznDBGrid::TznDBGrid(QWidget* Parent) : QTableView(Parent) {
    // These colours hold when there is no settings file to read from.
    ColorSelected = TColor(0xFF00001Au);
    ColorSelectedBG = clNone;
    if (TAppIniFile* ini = AppIniFile()) {
        ColorSelected = ini->ColorSelected();
        ColorSelectedBG = ini->ColorSelectedBG();
    }
    // A save in the settings window: the marked rows' colours (unless the
    // window chose its own) and the global grid settings show at once.
    OnSettingsSaved(this, [this, font = ColorSelected, back = ColorSelectedBG]() mutable {
        if (TAppIniFile* ini = AppIniFile()) {
            if (ColorSelected == font) ColorSelected = font = ini->ColorSelected();
            if (ColorSelectedBG == back) ColorSelectedBG = back = ini->ColorSelectedBG();
        }
        viewport()->update();
        horizontalHeader()->viewport()->update();
    });
    InstallCellEditorKeys();
    // Stored in m_model before the view is given the model, because DataSet() and the column
    // methods go through that pointer.
    m_model = new TznGridModel(this);
    setHorizontalHeader(new TznGridHeader(this));
    setModel(m_model);
    setItemDelegate(new TznGridDelegate(this));
    // Qt's own selection is not used. Marked rows live in the bookmark list and the current row in
    // the current index, and the delegate paints both.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* vh = verticalHeader();
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setDefaultSectionSize(fontMetrics().height() + 6);
    // Just wide enough for the marker of the current row.
    vh->setFixedWidth(14);
    horizontalHeader()->setSectionsMovable(true);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int newSize) {
        // Widths set by the program are ignored, so that only those the user drags are stored.
        if (m_syncing || logical < 0 || logical >= m_columns.Count()) return;
        // Hiding a section reports a size of 0, which must not wipe out the stored width.
        if (newSize > 0) m_columns[logical]->m_width = newSize;
    });
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int, int oldVisual, int newVisual) {
        if (m_syncing) return;
        // Keep the columns in display order: the header goes back to its
        // natural order and the collection moves instead.
        QMetaObject::invokeMethod(this, [this, oldVisual, newVisual] { m_columns.Move(oldVisual, newVisual); },
                                  Qt::QueuedConnection);
    });
    ApplyGlobalSettings();
}

TznDBGrid::~TznDBGrid() {
    // The layout is saved first, while columns and header still exist. Without a cached section
    // name nothing is saved; showEvent fills that name in.
    if (m_saver && m_saver->Enabled && m_saver->SaveOnDestroy && !m_saver->m_cachedSection.isEmpty()) {
        try {
            m_saver->SaveGrid();
        } catch (...) {
        }
    }
    // The view lets go of the model before it is deleted. Deleting it here also unregisters the
    // observer while the grid's members still exist, and the cleared pointer makes DataSet()
    // return null from then on.
    setModel(nullptr);
    delete m_model;
    m_model = nullptr;
}

TDataSet* TznDBGrid::DataSet() const { return m_model ? m_model->DataSet() : nullptr; }

void TznDBGrid::SetDataSet(TDataSet* DataSet) {
    // The marks are bookmarks of the old dataset and mean nothing in the new one.
    m_selectedRows.m_items.clear();
    m_model->SetDataSet(DataSet);
    SyncHeader();
}

void TznDBGrid::SetOptions(TznDBGridOptions O) {
    m_options = O;
    // Without multiple selection there would be no way to clear the marks by hand, so they go with
    // the option.
    if (!(O & dgMultiSelect)) m_selectedRows.Clear();
    ApplyGlobalSettings();
}

void TznDBGrid::SetReadOnly(bool R) {
    m_readOnly = R;
    viewport()->update();
}

void TznDBGrid::Loaded() {
    // The saved layout comes first, so that an OnLoaded handler finds the restored columns and can
    // change them.
    if (m_saver && m_saver->Enabled) m_saver->RestoreGrid();
    if (OnLoaded) OnLoaded(this);
}

// The width of a column for which none was stored. It starts from a number of characters: the
// field's DisplayWidth if set, else a figure by type. A string of size 100 is held to 40
// characters, which at 7 pixels each gives 288. The caption may widen the column, but to no more
// than 300.
int TznDBGrid::DefaultColumnWidth(const TznColumn* C) const {
    TField* f = C->Field();
    int chars = 10;
    if (f) {
        if (f->DisplayWidth > 0) chars = f->DisplayWidth;
        else if (IsStringType(f->DataType()) && f->Size() > 0) chars = f->Size();
        else if (IsDateTimeType(f->DataType())) chars = f->DataType() == ftDateTime ? 18 : 10;
        else if (f->DataType() == ftBoolean) chars = 5;
        else if (IsMemoType(f->DataType())) chars = 30;
        else chars = 10;
    }
    // Only the lowest title level counts, because the upper ones may spread over several columns.
    int byCaption = fontMetrics().horizontalAdvance(C->Title.LowerCaption().isEmpty() ? C->DisplayCaption()
                                                                                   : C->Title.LowerCaption()) + 10;
    int w = fontMetrics().averageCharWidth() * std::clamp(chars, 4, 40) + 8;
    return std::max(w, std::min(byCaption, 300));
}

// To be called after each change to the column collection. The reset loses the current cell, so
// row and column are read beforehand and set again at the end, the column brought into the new
// range.
void TznDBGrid::ColumnsChanged() {
    // There is nothing to update before the model is created or after it is deleted.
    if (!m_model) return;
    int row = currentIndex().row();
    int col = currentIndex().column();
    m_model->Reset();
    SyncHeader();
    if (row >= 0 && m_model->columnCount() > 0)
        setCurrentIndex(m_model->index(row, std::clamp(col, 0, m_model->columnCount() - 1)));
}

// Brings the header in line with the collection: order, visibility, widths, and then the current
// row. It is needed after each model reset, since a reset leaves the view without a current cell.
void TznDBGrid::SyncHeader() {
    QHeaderView* h = horizontalHeader();
    // The moves and resizes below raise the same signals as the user's mouse; the flag keeps them
    // from being taken for user changes.
    m_syncing = true;
    for (int v = 0; v < h->count(); ++v)
        if (h->logicalIndex(v) != v) h->moveSection(h->visualIndex(v), v);
    for (int i = 0; i < m_columns.Count() && i < h->count(); ++i) {
        TznColumn* c = m_columns[i];
        setColumnHidden(i, !c->Visible());
        // A hidden column is given no width here.
        if (c->Visible()) setColumnWidth(i, c->Width());
    }
    h->setVisible(m_options & dgTitles);
    h->updateGeometry();
    verticalHeader()->setVisible(m_options & dgIndicator);
    m_syncing = false;
    // Follow the dataset's cursor.
    TDataSet* ds = DataSet();
    if (ds && ds->RecNo() > 0 && m_model->columnCount() > 0) {
        // After a reset the current column is -1, which becomes the first column.
        int col = std::clamp(currentIndex().column(), 0, m_model->columnCount() - 1);
        if (currentIndex().row() != ds->RecNo() - 1) {
            // The view goes to where the dataset already is, so the dataset is not to be moved in
            // return.
            m_syncing = true;
            setCurrentIndex(m_model->index(ds->RecNo() - 1, col));
            m_syncing = false;
        }
    }
}

void TznDBGrid::ApplyGlobalSettings() {
    const TGlobalGridSettings& g = GlobalGridSettings();
    TColor line = EffectiveLineColor();
    // QTableView has one switch for the whole grid, so either of the two line options turns on
    // both kinds of line.
    setShowGrid((m_options & (dgColLines | dgRowLines)) != 0);
    // An empty style sheet takes back an earlier colour and leaves the lines to the platform's
    // style.
    setStyleSheet(line != clNone ? QStringLiteral("QTableView { gridline-color: %1; }").arg(ToQColor(line).name())
                                 : QString());
    Q_UNUSED(g);
    horizontalHeader()->updateGeometry();
    viewport()->update();
}

// ------------------------------------------------------------ current cell

TField* TznDBGrid::SelectedField() const {
    TznColumn* c = SelectedColumn();
    return c ? c->Field() : nullptr;
}

// Does nothing if no column shows the field. The match is by name, so a field of the same name in
// another dataset also counts.
void TznDBGrid::SetSelectedField(TField* Field) {
    if (!Field) return;
    if (TznColumn* c = m_columns.ColumnByFieldName(Field->FieldName())) SetSelectedIndex(c->Index());
}

int TznDBGrid::SelectedIndex() const {
    int c = currentIndex().column();
    return c >= 0 && c < m_columns.Count() ? c : -1;
}

// Makes another column current in the same row. With no current cell the row is taken from the
// dataset's cursor, or is the first one if there is no current record.
void TznDBGrid::SetSelectedIndex(int Index) {
    if (Index < 0 || Index >= m_columns.Count()) return;
    TDataSet* ds = DataSet();
    int row = currentIndex().row();
    if (row < 0) row = ds && ds->RecNo() > 0 ? ds->RecNo() - 1 : 0;
    if (m_model->rowCount() == 0) {
        // No rows: remember the column through the header's current section.
        setCurrentIndex(QModelIndex());
        return;
    }
    setCurrentIndex(m_model->index(row, Index));
}

TznColumn* TznDBGrid::SelectedColumn() const {
    int c = SelectedIndex();
    return c >= 0 ? m_columns[c] : nullptr;
}

// The current cell in screen coordinates, for placing a window beside it. The rectangle is empty
// when there is no current cell or it takes up no space, as in a hidden column.
QRect TznDBGrid::SelectedCoord() const {
    QModelIndex idx = currentIndex();
    if (!idx.isValid()) return {};
    QRect r = visualRect(idx);
    if (r.isEmpty()) return {};
    return QRect(viewport()->mapToGlobal(r.topLeft()), r.size());
}

QMenu* TznDBGrid::PopupMenu() const { return qobject_cast<QMenu*>(m_popup.data()); }
void TznDBGrid::SetPopupMenu(QMenu* Menu) { m_popup = Menu; }

// Runs the default action of the attached menu and returns true only if it was triggered. A
// missing menu, a menu without a default action and a disabled action all return false, so the
// caller can do something else.
bool TznDBGrid::ClickDefaultPopup() {
    QMenu* menu = PopupMenu();
    if (!menu) return false;
    QAction* a = menu->defaultAction();
    if (!a || !a->isEnabled()) return false;
    a->trigger();
    return true;
}

// The way from view to dataset: when the user moves to another row, the dataset's cursor follows.
// With m_syncing set the move came from the dataset or from the grid's own code and is not sent
// back.
void TznDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (current.isValid() && !m_syncing) {
        TDataSet* ds = DataSet();
        if (ds && ds->Active() && ds->RecNo() != current.row() + 1) {
            // SetRecNo makes the dataset report a scroll, which would come back through
            // OnDataSetScrolled while this move is still under way.
            m_syncing = true;
            try {
                ds->SetRecNo(current.row() + 1);
            } catch (...) {
                // Cleared on failure as well; otherwise the grid would stop following the cursor
                // for good.
                m_syncing = false;
                throw;
            }
            m_syncing = false;
        }
    }
    if (current.column() != previous.column() && current.isValid() && OnColEnter)
        OnColEnter(this, m_columns[current.column()]);
    // The whole viewport is repainted because the colours of a full row, and not just of the two
    // cells, depend on the current index. The vertical header carries the marker.
    viewport()->update();
    verticalHeader()->viewport()->update();
    emit currentCellChanged(current.row(), current.column());
}

// The way from dataset to view: puts the current cell on the given row, counted from 0, and keeps
// the column. Ignored while the grid itself is moving the cursor, and for rows the model does not
// have.
void TznDBGrid::OnDataSetScrolled(int row) {
    if (m_syncing || row < 0 || row >= m_model->rowCount() || m_model->columnCount() == 0) return;
    int col = std::clamp(currentIndex().column(), 0, m_model->columnCount() - 1);
    m_syncing = true;
    setCurrentIndex(m_model->index(row, col));
    m_syncing = false;
}

// ------------------------------------------------------------ marking

void TznDBGrid::ToggleMark(int row) { m_selectedRows.SetRowSelected(row, !m_selectedRows.RowSelected(row)); }

// Takes the ends in either order and cuts them to the existing rows. It only adds marks, so rows
// already marked stay so.
void TznDBGrid::MarkRange(int from, int to) {
    if (from > to) std::swap(from, to);
    for (int r = std::max(from, 0); r <= to && r < m_model->rowCount(); ++r) m_selectedRows.SetRowSelected(r, true);
}

// Index counts the marks in the order they were made, not the rows on screen.
void TznDBGrid::GotoSelection(int Index) {
    TDataSet* ds = DataSet();
    if (!ds || Index < 0 || Index >= m_selectedRows.Count()) return;
    ds->GotoBookmark(m_selectedRows.Items(Index));
}

void TznDBGrid::SelectAll() {
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || !(m_options & dgMultiSelect)) return;
    // Marks through the view without moving the cursor, so the current row stays.
    ds->CheckBrowseMode();
    // The list is filled directly, not through SetRowSelected, which searches it for each row:
    // 10000 rows would take some 50 million comparisons. Clearing it first keeps duplicates out.
    m_selectedRows.m_items.clear();
    int n = ds->RecordCount();
    m_selectedRows.m_items.reserve(size_t(n));
    for (int r = 0; r < n; ++r) m_selectedRows.m_items.push_back(ds->BookmarkOfRecord(r));
    viewport()->update();
}

// ------------------------------------------------------------ colours

void TznDBGrid::SetShowColumnProperty(const QString& Name, const QString& Fields, const CellStyle& Style) {
    FShowColumnProperties.SetProperty(Name, Fields, Style);
    viewport()->update();
}

void TznDBGrid::SetShowColumnProperty(const QString& Name, const QString& Fields, int Bold, TColor Background,
                                      TColor Font) {
    SetShowColumnProperty(Name, Fields, CellStyle{Font, Background, Bold});
}

void TznDBGrid::SetShowColumnPropertyFontFirst(const QString& Name, const QString& Fields, TColor Font,
                                               TColor Background, int Bold) {
    SetShowColumnProperty(Name, Fields, CellStyle{Font, Background, Bold});
}

void TznDBGrid::SetShowColumnProperty(const QString& Name, const QString& Fields, TColor Font, TColor Background,
                                      bool Bold) {
    // The yes-or-no form is turned into the number CellStyle holds: 2 for bold, 0 for not.
    SetShowColumnProperty(Name, Fields, CellStyle{Font, Background, Bold ? 2 : 0});
}

// Works out the look of one cell in layers, each able to override the one before: column colours
// or the palette, stripes, marks, the current cell or row, then the window's handler. The last
// steps only see to it that the text can be read on the ground that results. The delegate calls
// this for each cell it paints, so it has to be quick.
void TznDBGrid::GetCellParams(int Row, int Column, TCellFont& Font, TColor& Background, bool& Highlight) {
    TznColumn* c = Column >= 0 && Column < m_columns.Count() ? m_columns[Column] : nullptr;
    TField* f = c ? c->Field() : nullptr;
    const TGlobalGridSettings& g = GlobalGridSettings();
    Font.Font = font();
    Font.Color = c && c->FontColor != clNone ? c->FontColor : FromQColor(palette().color(QPalette::Text));
    Background = c && c->Color != clNone ? c->Color : FromQColor(palette().color(QPalette::Base));
    // Every n-th row is darkened, counted from 1: with 3 these are the rows with index 2, 5, 8.
    // The shade is applied to the column's own colour, so coloured columns stay recognisable.
    if (g.GlobalStrippedRows > 1 && g.GlobalStrippedRowShadowLumi > 0 && (Row + 1) % g.GlobalStrippedRows == 0)
        Background = ShadeColor(Background, -g.GlobalStrippedRowShadowLumi);
    // Marked rows.
    if ((m_options & dgMultiSelect) && m_selectedRows.RowSelected(Row)) {
        // A style registered under the name SELECTED takes the place of both colours for marked
        // rows; the two are not mixed.
        if (FShowColumnProperties.Find(QStringLiteral("SELECTED"))) {
            FShowColumnProperties.GetValue(QStringLiteral("SELECTED"), f, Background, Font);
        } else {
            if (ColorSelected != clNone) Font.Color = ColorSelected;
            if (ColorSelectedBG != clNone) Background = ColorSelectedBG;
        }
    }
    // The current cell (or row).
    QModelIndex cur = currentIndex();
    // The global setting decides first: 2 shows the highlight without focus in every grid, 0
    // leaves it to the grid's option, and any other value limits it to the grid that has the
    // focus.
    bool alwaysShow = g.GlobalAlwaysShowSelection == 2 ||
                      (g.GlobalAlwaysShowSelection == 0 && (m_options & dgAlwaysShowSelection));
    bool active = hasFocus() || alwaysShow;
    bool inRow = cur.isValid() && cur.row() == Row;
    // With dgRowSelect each cell of the current row counts as the current cell.
    bool isCell = inRow && (cur.column() == Column || (m_options & dgRowSelect));
    Highlight = isCell && active;
    if (Highlight) {
        Background = EffectiveHighlightColor();
        TColor text = EffectiveHighlightTextColor();
        Font.Color = text != clNone ? text : FromQColor(palette().color(QPalette::HighlightedText));
    } else if (inRow && g.IsGlobalFullRowSelectionColor && g.GlobalFullRowSelectionColor != clNone) {
        Background = g.GlobalFullRowSelectionColor;
    }
    if (OnGetCellParams && f) {
        TDataSet* ds = f->DataSet();
        // The handler reads fields as if their row were current, so the dataset is pointed at the
        // painted row without moving the real cursor. -1 is passed when that row is the cursor's
        // own.
        int prev = ds->SetReadRecord(Row == ds->RecNo() - 1 ? -1 : Row);
        try {
            OnGetCellParams(this, f, Font, Background, Highlight);
        } catch (...) {
            // A faulty handler must not stop the painting; the cell keeps its colours.
        }
        // Reached after an exception too, because the handler's errors are swallowed above.
        // Otherwise later reads would go to the wrong row.
        ds->SetReadRecord(prev);
    }
    // Text in the colour of its own background cannot be read: it keeps the grid's text colour.
    if (Font.Color == Background)
        Font.Color = FromQColor(palette().color(Highlight ? QPalette::HighlightedText : QPalette::Text));
    // The current row's text reads on its background whatever the style gave both.
    if (Highlight)
        Font.Color = FromQColor(ReadableTextColor(ToQColor(Font.Color), {ToQColor(Background)}));
}

// ------------------------------------------------------------ saver

TDBGridSaver* TznDBGrid::CreateSaver() {
    // Created on first use; later calls return the same object, which the grid owns.
    if (!m_saver) m_saver = std::make_unique<TDBGridSaver>(this);
    return m_saver.get();
}

void TznDBGrid::SetSaverEnabled(bool Value) {
    // Has no effect before CreateSaver was called, and does not create a saver.
    if (m_saver) m_saver->Enabled = Value;
}

// ------------------------------------------------------------ input

bool TznDBGrid::EllipsisAt(const QModelIndex& Index) const {
    return Index.isValid() && Index.column() < m_columns.Count() && m_columns[Index.column()]->ButtonStyle == cbsEllipsis;
}

// The button's place at the right edge of the cell, used both for painting it and for testing a
// click, so the two always agree. A cell of 100 by 22 gets a button 22 wide; a column only 12 wide
// is all button.
QRect TznDBGrid::EllipsisRect(const QModelIndex& Index) const {
    const QRect r = visualRect(Index);
    const int w = std::min(r.width(), std::max(16, r.height()));
    return QRect(r.right() - w + 1, r.top(), w, r.height());
}

void TznDBGrid::mousePressEvent(QMouseEvent* e) {
    QModelIndex idx = indexAt(e->pos());
    // The button is painted only on the current cell, so a first click on another cell just moves
    // there and the next one presses the button.
    if (m_readOnly && e->button() == Qt::LeftButton && idx == currentIndex() && EllipsisAt(idx) &&
        EllipsisRect(idx).contains(e->pos()) && OnEditButtonClick) {
        OnEditButtonClick(this, m_columns[idx.column()]);
        return;
    }
    // Marks are dealt with before the base class moves the current cell, because a range without
    // an anchor starts from the cell that was current until now. Ctrl toggles one row, Shift marks
    // a range, and a plain click clears everything.
    if ((m_options & dgMultiSelect) && idx.isValid() && e->button() == Qt::LeftButton) {
        if (e->modifiers() & Qt::ControlModifier) {
            ToggleMark(idx.row());
            m_anchorRow = idx.row();
        } else if (e->modifiers() & Qt::ShiftModifier) {
            int from = m_anchorRow >= 0 ? m_anchorRow : (currentIndex().isValid() ? currentIndex().row() : idx.row());
            // The anchor stays where it was, so a further Shift+click marks from the same starting
            // row again.
            MarkRange(from, idx.row());
        } else {
            m_selectedRows.Clear();
            m_anchorRow = idx.row();
        }
    }
    QTableView::mousePressEvent(e);
    // Called after the base class, so the handler already finds the clicked cell current.
    if (idx.isValid() && e->button() == Qt::LeftButton && OnCellClick) OnCellClick(this, m_columns[idx.column()]);
}

void TznDBGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    // A handler takes the place of the default action, so in such a grid a double click on a cell
    // does not open an editor.
    if (OnDblClick && indexAt(e->pos()).isValid()) {
        OnDblClick(this);
        return;
    }
    QTableView::mouseDoubleClickEvent(e);
}

// Keys with a meaning of their own are dealt with first and go no further; the rest reach
// QTableView, which moves the cell or opens an editor.
void TznDBGrid::keyPressEvent(QKeyEvent* e) {
    // Ctrl+Enter presses the button of an ellipsis cell.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ControlModifier) &&
        EllipsisAt(currentIndex()) && OnEditButtonClick) {
        OnEditButtonClick(this, m_columns[currentIndex().column()]);
        return;
    }
    if (e->matches(QKeySequence::Find)) {
        ShowSearchInList(this);
        return;
    }
    if (e->matches(QKeySequence::Copy)) {
        CopyGridToClipboard(this);
        return;
    }
    if ((m_options & dgMultiSelect) && e->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    if ((m_options & dgMultiSelect) && e->key() == Qt::Key_Space && (e->modifiers() & Qt::ControlModifier)) {
        if (currentIndex().isValid()) ToggleMark(currentIndex().row());
        return;
    }
    if ((m_options & dgMultiSelect) && (e->modifiers() & Qt::ShiftModifier) &&
        (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
        int from = currentIndex().row();
        // The base class moves the cell first, then both the row left and the row reached are
        // marked. At the edge of the list the two are the same row.
        QTableView::keyPressEvent(e);
        if (from >= 0) MarkRange(from, currentIndex().row());
        return;
    }
    // A character typed into a cell that takes no typing belongs to the
    // window (the till's code line, a list's search): the grid does not
    // swallow it into a search of its own.
    if (!e->text().isEmpty() && e->text().at(0).isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
        state() != EditingState && !(model()->flags(currentIndex()) & Qt::ItemIsEditable)) {
        // An ignored key event is passed on by Qt to the parent widget.
        e->ignore();
        return;
    }
    QTableView::keyPressEvent(e);
}

// Fills the menu used when the window attached none. The actions belong to the menu and disappear
// with it.
void TznDBGrid::BuildDefaultMenu(QMenu& Menu) {
    Menu.addAction(QStringLiteral("Поиск в списке..."), this, [this] { ShowSearchInList(this); });
    Menu.addAction(QStringLiteral("Копировать"), this, [this] { CopyGridToClipboard(this); });
    if (m_options & dgMultiSelect) Menu.addAction(QStringLiteral("Выделить все"), this, [this] { SelectAll(); });
    Menu.addAction(QStringLiteral("Сохранить в Excel..."), this, [this] {
        QString fn = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить в Excel"), QString(),
                                                  QStringLiteral("Книга Excel (*.xlsx)"));
        if (fn.isEmpty()) return;
        // The name may come back without its extension, so it is added unless already there in
        // either case.
        if (!fn.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) fn += QStringLiteral(".xlsx");
        SaveGridToExcel(this, fn, true);
    });
    Menu.addSeparator();
    Menu.addAction(QStringLiteral("Настройка колонок..."), this, [this] { ShowColumnEditor(this); });
}

void TznDBGrid::contextMenuEvent(QContextMenuEvent* e) {
    // An attached menu replaces the default one completely; the two are not combined.
    if (QMenu* menu = PopupMenu()) {
        menu->exec(e->globalPos());
        return;
    }
    QMenu menu(this);
    BuildDefaultMenu(menu);
    menu.exec(e->globalPos());
}

void TznDBGrid::showEvent(QShowEvent* e) {
    QTableView::showEvent(e);
    // The section name is taken while the grid stands in its window and kept for the destructor,
    // which saves only if it is known. A name already cached is not replaced at later showings.
    if (m_saver && m_saver->m_cachedSection.isEmpty()) m_saver->m_cachedSection = m_saver->SectionName();
}
