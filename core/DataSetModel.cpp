/*
 * Presents a dataset to Qt views as a table whose columns come from a cached list of visible
 * fields. Reads ask the dataset for a value by row, while an edit makes the row current and goes
 * through Edit and Post. Changes arrive through DataSetEvent, which either rebuilds the field list
 * inside a model reset or emits a narrower signal. The dataset is reached through DataSet(), which
 * turns null once the shared anchor holds no object, and the table then has no rows or columns.
 */
#include "core/DataSetModel.h"
#include <QMetaObject>
#include <QThread>

TDataSetModel::TDataSetModel(TDataSet* ds, QObject* parent) : QAbstractTableModel(parent) { SetDataSet(ds); }

TDataSetModel::~TDataSetModel() {
    if (TDataSet* ds = DataSet()) ds->RemoveObserver(this);
}

TDataSet* TDataSetModel::DataSet() const {
    return m_anchor && m_anchor->object.load() ? m_ds : nullptr;
}

void TDataSetModel::SetDataSet(TDataSet* ds) {
    beginResetModel();
    // The old dataset must be fetched before m_ds and m_anchor are overwritten, because DataSet()
    // answers from these two.
    if (TDataSet* old = DataSet()) old->RemoveObserver(this);
    m_ds = ds;
    m_anchor = ds ? ds->Anchor() : nullptr;
    if (ds) ds->AddObserver(this);
    Rebuild();
    endResetModel();
}

void TDataSetModel::Rebuild() {
    m_columns.clear();
    if (TDataSet* ds = DataSet())
        for (int i = 0; i < ds->FieldCount(); ++i)
            if (ds->Fields(i)->Visible) m_columns.push_back(ds->Fields(i));
}

TField* TDataSetModel::FieldOfColumn(int column) const {
    // The cached field pointers are of use only while their dataset exists, hence the DataSet()
    // test next to the range check.
    return column >= 0 && column < int(m_columns.size()) && DataSet() ? m_columns[size_t(column)] : nullptr;
}

int TDataSetModel::ColumnOfField(const QString& fieldName) const {
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i]->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
    TDataSet* ds = DataSet();
    return parent.isValid() || !ds ? 0 : ds->RecordCount();
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !DataSet() ? 0 : int(m_columns.size());
}

QVariant DataSetEditValue(TDataSet* ds, int row, TField* f) {
    Variant v = ds->ValueAt(row, f);
    if (ValueClassOf(f->DataType()) == TValueClass::DateTime && !v.IsEmptyOrNull())
        return DateTimeToQDateTime(v.ToDateTime());
    return v.ToQVariant();
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
    TField* f = FieldOfColumn(index.column());
    // A non-null field also proves that the dataset is there, so ds below needs no test of its
    // own.
    if (!f || !index.isValid()) return {};
    TDataSet* ds = DataSet();
    switch (role) {
    case Qt::DisplayRole: return f->FormatValue(ds->ValueAt(index.row(), f), true);
    case Qt::EditRole: return DataSetEditValue(ds, index.row(), f);
    case Qt::TextAlignmentRole:
        return IsNumericType(f->DataType()) ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    TField* f = FieldOfColumn(section);
    return f ? QVariant(f->DisplayName()) : QVariant();
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    TField* f = FieldOfColumn(index.column());
    if (f && !f->ReadOnly && f->FieldKind() == fkData) fl |= Qt::ItemIsEditable;
    return fl;
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TField* f = FieldOfColumn(index.column());
    TDataSet* ds = DataSet();
    if (!f || role != Qt::EditRole || !ds) return false;
    // Model rows count from 0 and records from 1, so row 4 is record 5. Edit acts on the current
    // record, so the move comes first.
    ds->SetRecNo(index.row() + 1);
    ds->Edit();
    try {
        if (value.typeId() == QMetaType::QDateTime) f->SetAsDateTime(QDateTimeToDateTime(value.toDateTime()));
        else f->SetValue(Variant::FromQVariant(value));
        ds->Post();
    } catch (...) {
        // Without Cancel a failed assignment or Post would leave the dataset in edit mode when the
        // exception reaches the view.
        ds->Cancel();
        throw;
    }
    return true;
}

void TDataSetModel::DataSetEvent(TDataSet* ds, TDataEvent event, int64_t info) {
    if (QThread::currentThread() != thread()) {
        // A worker changed the dataset while the grid watches: refresh on the grid's thread.
        QMetaObject::invokeMethod(this, [this] { beginResetModel(); Rebuild(); endResetModel(); }, Qt::QueuedConnection);
        return;
    }
    switch (event) {
    case deDataSetChange: case deLayoutChange:
        beginResetModel();
        Rebuild();
        endResetModel();
        break;
    case deFieldChange: case deRecordChange: case deUpdateState: {
        int row = ds->RecNo() - 1;
        if (row >= 0 && row < rowCount()) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        break;
    }
    case deRowsAppended: {
        // info is the row count before the append: with info 10 and 13 rows now, rows 10 to 12 are
        // announced.
        const int now = rowCount();
        if (now > int(info)) {
            beginInsertRows(QModelIndex(), int(info), now - 1);
            endInsertRows();
        }
        break;
    }
    case deDataSetScroll: emit currentRowChanged(int(info)); break;
    }
}
