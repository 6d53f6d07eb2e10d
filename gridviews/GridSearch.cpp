/*
 * Two circular text searches, one over the visible columns of a data grid and one over any Qt item
 * view, with the modeless window that drives them. The searches only report a position; FindNext
 * takes the control's current cell as the start, picks the search that suits the control's class
 * and makes the hit current, so repeated presses walk from match to match.
 */
#include "gridviews/GridSearch.h"
#include "gridviews/ZnDBGrid.h"
#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

bool FindInGrid(TznDBGrid* Grid, const QString& Text, int FromRow, int FromColumn, bool Forward, int& Row,
                int& Column) {
    TDataSet* ds = Grid ? Grid->DataSet() : nullptr;
    if (!ds || !ds->Active() || Text.isEmpty()) return false;
    // Each field is kept with its grid column index, because hidden and fieldless columns are left
    // out and a place in this list is not a column number.
    std::vector<std::pair<int, TField*>> cols;
    for (int i = 0; i < Grid->Columns().Count(); ++i) {
        TznColumn* c = Grid->Columns()[i];
        if (c->Visible() && c->Field()) cols.emplace_back(i, c->Field());
    }
    int rows = ds->RecordCount();
    if (cols.empty() || rows == 0) return false;
    int nc = int(cols.size());
    // Position of the start cell among the searchable cells.
    int startCol = -1;
    for (int k = 0; k < nc; ++k)
        if (cols[size_t(k)].first == FromColumn) startCol = k;
    // The product is 64-bit, so many rows times many columns cannot overflow an int.
    long long total = (long long)rows * nc;
    long long start;
    // The start lies one step before the first cell tried. With 3 rows and 2 columns, cell (1, 0)
    // is position 2, and a forward search tries 3, 4, 5, 0, 1 and lastly 2 itself. A start column
    // that is not searchable counts as the edge of its row: forward begins at the row's first
    // cell, backward at its last.
    if (FromRow < 0 || FromRow >= rows) start = Forward ? -1 : total;
    else start = (long long)FromRow * nc + (startCol < 0 ? (Forward ? -1 : nc) : startCol);
    for (long long step = 1; step <= total; ++step) {
        long long pos = Forward ? start + step : start - step;
        // The % operator keeps the sign of the dividend, so position -1 of 6 stays -1 until the
        // total is added and it becomes 5.
        pos = ((pos % total) + total) % total;
        int r = int(pos / nc), k = int(pos % nc);
        TField* f = cols[size_t(k)].second;
        // The comparison uses the text formatted by the field, not the raw value.
        if (f->FormatValue(ds->ValueAt(r, f), true).contains(Text, Qt::CaseInsensitive)) {
            Row = r;
            Column = cols[size_t(k)].first;
            return true;
        }
    }
    return false;
}

namespace {
// Lists a row's cells in all columns, then the children of its first cell, before the next row. It
// asks the model, not the view, so collapsed branches are included.
void Flatten(QAbstractItemModel* m, const QModelIndex& parent, QModelIndexList& out) {
    int rows = m->rowCount(parent);
    int cols = m->columnCount(parent);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) out << m->index(r, c, parent);
        QModelIndex first = m->index(r, 0, parent);
        if (m->hasChildren(first)) Flatten(m, first, out);
    }
}
}  // namespace

QModelIndex FindInView(QAbstractItemView* View, const QString& Text, const QModelIndex& From, bool Forward) {
    if (!View || !View->model() || Text.isEmpty()) return {};
    QModelIndexList all;
    Flatten(View->model(), View->rootIndex(), all);
    if (all.isEmpty()) return {};
    qsizetype n = all.size();
    // A start index that is not in the list gives -1, and the search then begins at the near end:
    // the first item forward, the last one backward.
    qsizetype start = From.isValid() ? all.indexOf(From) : -1;
    if (start < 0) start = Forward ? -1 : n;
    for (qsizetype step = 1; step <= n; ++step) {
        qsizetype pos = Forward ? start + step : start - step;
        pos = ((pos % n) + n) % n;
        const QModelIndex& idx = all[pos];
        if (idx.data(Qt::DisplayRole).toString().contains(Text, Qt::CaseInsensitive)) return idx;
    }
    return {};
}

// The parent is the control's top-level window, not the control, because ShowSearchInList looks
// for existing windows among that window's children.
TSearchInListForm::TSearchInListForm(QWidget* Control) : QDialog(Control ? Control->window() : nullptr), m_control(Control) {
    setWindowTitle(QStringLiteral("Поиск в списке:"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    m_edit = new QLineEdit(this);
    lay->addWidget(m_edit);
    auto* buttons = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("Назад"), this);
    auto* next = new QPushButton(QStringLiteral("Найти далее"), this);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    next->setDefault(true);
    buttons->addWidget(back);
    buttons->addWidget(next);
    buttons->addWidget(close);
    lay->addLayout(buttons);
    m_status = new QLabel(this);
    lay->addWidget(m_status);
    connect(next, &QPushButton::clicked, this, [this] { FindNext(true); });
    connect(back, &QPushButton::clicked, this, [this] { FindNext(false); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

QString TSearchInListForm::StatusText() const { return m_status->text(); }

// An empty text or a control destroyed meanwhile (the QPointer is then null) returns false with a
// blank status.
bool TSearchInListForm::FindNext(bool Forward) {
    m_status->clear();
    QString text = m_edit->text();
    if (text.isEmpty() || !m_control) return false;
    if (auto* grid = qobject_cast<TznDBGrid*>(m_control.data())) {
        QModelIndex cur = grid->currentIndex();
        int row = -1, col = -1;
        if (FindInGrid(grid, text, cur.isValid() ? cur.row() : -1, cur.isValid() ? cur.column() : -1, Forward, row,
                       col)) {
            grid->setCurrentIndex(grid->model()->index(row, col));
            grid->scrollTo(grid->currentIndex());
            return true;
        }
    } else if (auto* view = qobject_cast<QAbstractItemView*>(m_control.data())) {
        QModelIndex found = FindInView(view, text, view->currentIndex(), Forward);
        if (found.isValid()) {
            view->setCurrentIndex(found);
            view->scrollTo(found);
            return true;
        }
    }
    m_status->setText(QStringLiteral("Не найдено"));
    return false;
}

TSearchInListForm* ShowSearchInList(QWidget* Control) {
    if (!Control) return nullptr;
    for (auto* f : Control->window()->findChildren<TSearchInListForm*>())
        if (f->Control() == Control) {
            f->show();
            f->raise();
            f->activateWindow();
            return f;
        }
    auto* f = new TSearchInListForm(Control);
    f->show();
    f->SearchEdit()->setFocus();
    return f;
}
