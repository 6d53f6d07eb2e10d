#pragma once
// One table model for every dataset shown in a grid: a row per record the
// dataset's filter and index give, a column per visible field. It reads
// cells without moving the dataset's cursor and follows the dataset's
// changes (observers are told nothing while the dataset's controls are
// disabled; enabling them refreshes the grid once).
#include "core/DataSet.h"
#include <QAbstractTableModel>
#include <memory>

// A cell's value as an editor takes it (dates and times as QDateTime).
QVariant DataSetEditValue(TDataSet* ds, int row, TField* f);

class TDataSetModel : public QAbstractTableModel, public TDataSetObserver {
    Q_OBJECT
public:
    explicit TDataSetModel(TDataSet* ds, QObject* parent = nullptr);
    ~TDataSetModel() override;

    TDataSet* DataSet() const;
    void SetDataSet(TDataSet* ds);
    TField* FieldOfColumn(int column) const;
    int ColumnOfField(const QString& fieldName) const;  // -1 when not shown

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Moves the cursor to the row, edits the field and posts.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    void DataSetEvent(TDataSet* ds, TDataEvent event, int64_t info) override;

signals:
    void currentRowChanged(int row);

private:
    void Rebuild();
    std::shared_ptr<TObjectAnchor> m_anchor;
    TDataSet* m_ds = nullptr;
    std::vector<TField*> m_columns;
};
