/*
 * Lets the user edit a grid's columns in a table with one row per column. The rows are a working
 * copy: Fill reads the grid, moving and resetting touch the table alone, and Apply writes
 * everything back when OK is pressed, so Cancel needs no undo. The field name kept under
 * Qt::UserRole ties a row to its column, whatever the row's position. Row order becomes column
 * order.
 */
#include "gridviews/ColumnEditor.h"
#include "gridviews/ZnDBGrid.h"
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Table column numbers; they must match the order of the header labels set in the constructor.
enum { colField, colTitle, colWidth };
}

// Grid must not be null: its window serves as the parent when none is given, and Fill reads its
// columns at once.
TznColumnEditorForm::TznColumnEditorForm(TznDBGrid* Grid, QWidget* Parent)
    : QDialog(Parent ? Parent : Grid->window()), m_grid(Grid) {
    setWindowTitle(QStringLiteral("Настройка колонок"));
    auto* lay = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    m_list = new QTableWidget(this);
    m_list->setColumnCount(3);
    m_list->setHorizontalHeaderLabels({QStringLiteral("Поле"), QStringLiteral("Заголовок"), QStringLiteral("Ширина")});
    m_list->horizontalHeader()->setSectionResizeMode(colTitle, QHeaderView::Stretch);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    body->addWidget(m_list, 1);
    auto* side = new QVBoxLayout;
    auto* up = new QPushButton(QStringLiteral("Вверх"), this);
    auto* down = new QPushButton(QStringLiteral("Вниз"), this);
    auto* reset = new QPushButton(QStringLiteral("По умолчанию"), this);
    side->addWidget(up);
    side->addWidget(down);
    side->addStretch();
    side->addWidget(reset);
    body->addLayout(side);
    lay->addLayout(body);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bb->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    lay->addWidget(bb);
    connect(up, &QPushButton::clicked, this, [this] { MoveCurrent(-1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveCurrent(1); });
    connect(reset, &QPushButton::clicked, this, [this] { ResetToDefaults(); });
    // The grid is updated before accept ends the modal loop, so it already shows the new columns
    // when exec returns.
    connect(bb, &QDialogButtonBox::accepted, this, [this] {
        Apply();
        accept();
    });
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(520, 420);
    Fill();
}

void TznColumnEditorForm::Fill() {
    TznColumns& cols = m_grid->Columns();
    m_list->setRowCount(cols.Count());
    for (int i = 0; i < cols.Count(); ++i) {
        TznColumn* c = cols[i];
        auto* f = new QTableWidgetItem(c->FieldName());
        // Without the editable flag the field name can be ticked but not retyped; titles and
        // widths keep the default flags and can be edited.
        f->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        f->setCheckState(c->Visible() ? Qt::Checked : Qt::Unchecked);
        f->setData(Qt::UserRole, c->FieldName());
        m_list->setItem(i, colField, f);
        m_list->setItem(i, colTitle, new QTableWidgetItem(c->DisplayCaption()));
        auto* w = new QTableWidgetItem;
        // Stored as a number, not text, so the table edits it as an integer and Apply reads it
        // back with toInt.
        w->setData(Qt::EditRole, c->Width());
        m_list->setItem(i, colWidth, w);
    }
}

void TznColumnEditorForm::MoveCurrent(int Delta) {
    int r = m_list->currentRow();
    int to = r + Delta;
    // No current row gives r = -1. The first row cannot go up (0 - 1 = -1) nor the last one down.
    if (r < 0 || to < 0 || to >= m_list->rowCount()) return;
    for (int c = 0; c < m_list->columnCount(); ++c) {
        // takeItem hands the item over to the caller. Both are taken before either is set, because
        // setItem deletes the item it replaces.
        QTableWidgetItem* a = m_list->takeItem(r, c);
        QTableWidgetItem* b = m_list->takeItem(to, c);
        m_list->setItem(r, c, b);
        m_list->setItem(to, c, a);
    }
    // The selection follows the moved row, so repeated clicks carry the same column further.
    m_list->setCurrentCell(to, m_list->currentColumn() < 0 ? 0 : m_list->currentColumn());
}

void TznColumnEditorForm::ResetToDefaults() {
    TDataSet* ds = m_grid->DataSet();
    // Lines in the order of the dataset's fields; columns without a field stay last.
    std::vector<int> order;
    QStringList names;
    for (int r = 0; r < m_list->rowCount(); ++r) names << m_list->item(r, colField)->data(Qt::UserRole).toString();
    if (ds)
        for (int i = 0; i < ds->FieldCount(); ++i) {
            // An exact name wins; the comparison without case is the fallback. Fields that have no
            // row in the table are skipped, so a reset never adds columns.
            qsizetype k = names.indexOf(ds->Fields(i)->FieldName());
            if (k < 0)
                for (qsizetype j = 0; j < names.size(); ++j)
                    if (names[j].compare(ds->Fields(i)->FieldName(), Qt::CaseInsensitive) == 0) k = j;
            if (k >= 0) order.push_back(int(k));
        }
    // Rows not matched to a field are appended in their present order. For rows C, X, A and fields
    // A, C the order becomes 2, 0, 1, that is A, C, X. Without a dataset the order stays as it is.
    for (int r = 0; r < m_list->rowCount(); ++r)
        if (std::find(order.begin(), order.end(), r) == order.end()) order.push_back(r);
    std::vector<QString> fieldNames;
    for (int r : order) fieldNames.push_back(names[r]);
    // Dropping the rows deletes their items, which is why the names were copied out first.
    m_list->setRowCount(0);
    m_list->setRowCount(int(fieldNames.size()));
    for (int i = 0; i < int(fieldNames.size()); ++i) {
        const QString& n = fieldNames[size_t(i)];
        TField* f = ds ? ds->FindField(n) : nullptr;
        auto* fi = new QTableWidgetItem(n);
        fi->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        fi->setCheckState(Qt::Checked);
        fi->setData(Qt::UserRole, n);
        m_list->setItem(i, colField, fi);
        m_list->setItem(i, colTitle, new QTableWidgetItem(f ? f->DisplayName() : n));
        auto* w = new QTableWidgetItem;
        // A reset row carries width 0, which Apply passes to SetWidth like any typed value.
        w->setData(Qt::EditRole, 0);
        m_list->setItem(i, colWidth, w);
    }
}

void TznColumnEditorForm::Apply() {
    TznColumns& cols = m_grid->Columns();
    for (int r = 0; r < m_list->rowCount(); ++r) {
        QString name = m_list->item(r, colField)->data(Qt::UserRole).toString();
        // Found by name and not by position, since SetIndex below rearranges the columns while the
        // loop runs.
        TznColumn* c = cols.ColumnByFieldName(name);
        if (!c) continue;
        QString title = m_list->item(r, colTitle)->text();
        // May be null for a column without a field; then only a title equal to the field name
        // counts as unset.
        TField* f = c->Field();
        // A title equal to the field's own caption stays unset, so it follows the field.
        c->Title.Caption = (f && title == f->DisplayName()) || title == name ? QString() : title;
        c->SetVisible(m_list->item(r, colField)->checkState() == Qt::Checked);
        c->SetWidth(m_list->item(r, colWidth)->data(Qt::EditRole).toInt());
        c->SetIndex(r);
    }
    // Called once after the loop, so the grid is told of the whole set of changes together.
    m_grid->ColumnsChanged();
}

bool ShowColumnEditor(TznDBGrid* Grid) {
    if (!Grid) return false;
    TznColumnEditorForm f(Grid);
    return f.exec() == QDialog::Accepted;
}
