/*
 * Keeps one ini section as an in-memory table that a QTableView edits. LoadParamsGridFromIni
 * builds the table, its model and the link between grid row and current record, hanging all three
 * on the grid as one named child object, and the other functions find them again through that
 * child. Edits go from the grid through the model into the dataset, where the BeforePost check may
 * refuse a record by throwing EAbort. A row being added exists only in the dataset's insert
 * buffer, so the model shows it as one extra row after the stored ones. SaveParamsGridToIni posts
 * what is pending, then writes the rows back.
 */
#include "core/gui/ParamsGrid.h"

#include "core/ClientDataSet.h"
#include "core/DataSetModel.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/StringList.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <memory>

namespace {
const QString kSep = QStringLiteral(" // ");

// The params table as the grid shows it: a row being added (the table in
// insert state) is the last row of the grid until it is posted or given up,
// so what is typed next goes into it and never into another row.
class TParamsGridModel : public TDataSetModel {
public:
    using TDataSetModel::TDataSetModel;

    // The base model counts stored records only, so its count is also the index of the extra row:
    // with 3 stored records the new row is row 3. Returns -1 while no row is being added, which
    // equals no valid row index.
    int InsertRow() const { return m_shown ? TDataSetModel::rowCount() : -1; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return TDataSetModel::rowCount(parent) + (m_shown && !parent.isValid() ? 1 : 0);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only the text roles depend on which record is read; the rest go to the base model even
        // for the new row.
        if (!m_shown || (role != Qt::DisplayRole && role != Qt::EditRole)) return TDataSetModel::data(index, role);
        TField* f = FieldOfColumn(index.column());
        TDataSet* ds = DataSet();
        if (!f || !ds) return {};
        // The new row shows the record being added; the others their stored
        // values (the table's current record would show the new one).
        Variant v;
        if (index.row() == InsertRow()) {
            v = f->Value();
        } else {
            // SetReadRecord redirects field reads to a stored record and returns the earlier
            // setting. It is put back right after the read, or later reads of the dataset would
            // keep coming from this row.
            const int prev = ds->SetReadRecord(index.row());
            v = ds->GetFieldValue(f);
            ds->SetReadRecord(prev);
        }
        return role == Qt::DisplayRole ? QVariant(f->FormatValue(v, true)) : v.ToQVariant();
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        TDataSet* ds = DataSet();
        TField* f = FieldOfColumn(index.column());
        if (!ds || !f || role != Qt::EditRole) return false;
        if (m_shown && index.row() == InsertRow()) {
            // Goes straight into the insert buffer without posting, so several cells can be typed
            // before the record is checked. The base model is bypassed here, hence the dataChanged
            // signal sent by hand.
            f->SetValue(Variant::FromQVariant(value));
            emit dataChanged(index, index);
            return true;
        }
        // Another row: the row being added is posted first; one the check
        // refuses stays (the check has told the user why).
        try {
            ds->CheckBrowseMode();
        } catch (const EAbort&) {
            return false;
        }
        return TDataSetModel::setData(index, value, role);
    }
    void DataSetEvent(TDataSet* ds, TDataEvent event, int64_t info) override
    {
        if (event == deDataSetChange || event == deLayoutChange) {
            // A reset makes the view ask for everything again, so the flag may change without row
            // signals.
            m_shown = Inserting();  // the base model resets the grid
        } else if (Inserting() != m_shown) {
            // The row signals must enclose the change of m_shown, because rowCount() reads it and
            // a view expects the count to change between begin and end. With 3 stored records, row
            // 3 is announced and the count goes from 3 to 4, or back again on removal.
            const int n = TDataSetModel::rowCount();
            if (!m_shown) {
                beginInsertRows(QModelIndex(), n, n);
                m_shown = true;
                endInsertRows();
            } else {
                beginRemoveRows(QModelIndex(), n, n);
                m_shown = false;
                endRemoveRows();
            }
        }
        TDataSetModel::DataSetEvent(ds, event, info);
    }

private:
    // The dataset's actual state. m_shown is what the views have been told and may lag behind it
    // until DataSetEvent runs, so row numbers are computed from m_shown.
    bool Inserting() const
    {
        TDataSet* ds = DataSet();
        return ds && ds->Active() && ds->State() == dsInsert;
    }
    bool m_shown = false;
};

// Owns the params table and its model; a child of the grid.
class TParamsGridData : public QObject {
public:
    // The object name is what gridData() searches for; the class has no Q_OBJECT macro, so
    // findChild cannot tell it from other QObjects by type.
    explicit TParamsGridData(QTableView* Grid) : QObject(Grid) { setObjectName(QStringLiteral("TParamsGridData")); }
    ~TParamsGridData() override
    {
        // Being a child object, the model would otherwise be deleted by the QObject base
        // destructor, which runs after the DataSet member is already destroyed.
        delete Model;  // before the dataset it observes
        Model = nullptr;
    }
    std::unique_ptr<TClientDataSet> DataSet;
    TParamsGridModel* Model = nullptr;
};

// The table's current record follows the grid's current row, as a data
// grid's does: leaving the row being added posts it, or gives it up when
// nothing was typed; a row the check refuses stays current.
void FollowGridRow(QTableView* Grid, TParamsGridData* D)
{
    QPointer<QTableView> grid(Grid);
    QPointer<TParamsGridData> data(D);
    // A view gets a new selection model with each setModel(), so this must be called after it,
    // once for each model. D as the context ends the connection when the table is replaced.
    QObject::connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, D,
                     [grid, data](const QModelIndex& Current, const QModelIndex&) {
                         if (!Current.isValid()) return;
                         const int row = Current.row();
                         // After the view has finished moving: posting may rebuild the rows.
                         QTimer::singleShot(0, data, [grid, data, row] {
                             // The call was queued, so the grid or the table may have gone in the
                             // meantime.
                             if (!grid || !data || !data->DataSet || !data->Model) return;
                             TClientDataSet& ds = *data->DataSet;
                             // Asked now and not when the signal came, since the insert may have
                             // ended in between. If the user is on the new row there is nothing to
                             // leave.
                             const int insertRow = data->Model->InsertRow();
                             if (row == insertRow || row >= ds.RecordCount()) return;
                             try {
                                 // Grid rows count from 0 and RecNo from 1, so grid row 2 is
                                 // record 3. The insert state is tested separately so that a
                                 // pending row is left even when the numbers already agree.
                                 if (ds.RecNo() != row + 1 || ds.State() == dsInsert) ds.SetRecNo(row + 1);
                             } catch (const EAbort&) {
                                 const int back = data->Model->InsertRow();
                                 // Returns to the same column of the refused row. This fires
                                 // currentRowChanged again, but that call stops at the insertRow
                                 // test above, so it does not loop.
                                 if (back >= 0) grid->setCurrentIndex(data->Model->index(back, grid->currentIndex().column()));
                                 return;
                             }
                             // Rebuilding the rows can clear the current cell; the row the user
                             // chose is then selected again.
                             if (!grid->currentIndex().isValid() && row < data->Model->rowCount())
                                 grid->setCurrentIndex(data->Model->index(row, 0));
                         });
                     });
}

TParamsGridData* gridData(QTableView* Grid)
{
    return Grid ? Grid->findChild<TParamsGridData*>(QStringLiteral("TParamsGridData"), Qt::FindDirectChildrenOnly) : nullptr;
}

TParamsFileDialog& fileDialog()
{
    // Holds the replacement dialog. While it is empty, runFileDialog() uses QFileDialog.
    static TParamsFileDialog d;
    return d;
}

QString runFileDialog(QWidget* Parent, const QString& Title, const QString& StartFile)
{
    if (fileDialog()) return fileDialog()(Parent, Title, StartFile);
    QString dir, name;
    if (!StartFile.isEmpty()) {
        const QFileInfo fi(StartFile);
        dir = fi.absolutePath();
        name = fi.fileName();
    }
    // The folder and name are passed as one path so the dialog opens in that folder with the file
    // preselected; without a start file the path stays empty.
    return QFileDialog::getOpenFileName(Parent, Title, dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name);
}
}  // namespace

void SetParamsFileDialog(TParamsFileDialog Dialog) { fileDialog() = std::move(Dialog); }

TClientDataSet* ParamsGridDataSet(QTableView* Grid)
{
    TParamsGridData* d = gridData(Grid);
    return d ? d->DataSet.get() : nullptr;
}

void TMyParamsDatasetHelper::ParamsDatasetBeforePost(TDataSet& DataSet)
{
    if (TField* v = DataSet.FindField(QStringLiteral("value"))) {
        // Text of spaces alone counts as empty. The EAbort stops the post, and the grid code
        // catches it to keep the user on the row.
        if (v->AsString().trimmed().isEmpty()) {
            CreateHintE(QStringLiteral("Не указан скрипт"), QStringLiteral(" "));
            throw EAbort();
        }
    }
    if (TField* n = DataSet.FindField(QStringLiteral("name")))
        if (n->AsString().trimmed().isEmpty()) n->SetAsString(QStringLiteral("Без имени"));
}

void TMyParamsDatasetHelper::EditButtonClick(QTableView* Grid, int Column)
{
    TParamsGridData* d = gridData(Grid);
    if (!d || !d->Model || !d->DataSet) return;
    // A double click passes its own column; a negative one means the grid's current column.
    // Columns other than the value column do nothing.
    TField* f = d->Model->FieldOfColumn(Column >= 0 ? Column : Grid->currentIndex().column());
    if (!f || f->FieldName().compare(QStringLiteral("VALUE"), Qt::CaseInsensitive) != 0) return;
    TClientDataSet& ds = *d->DataSet;
    QString start;
    if (!ds.IsEmpty()) {
        // A failed read only costs the starting path: the user sees the hint and the dialog still
        // opens.
        try {
            start = ds.FieldByName(QStringLiteral("value"))->AsString();
        } catch (const Exception& e) {
            CreateHintE(e.Message(), QStringLiteral("Диалог выбора файла"));
        }
    }
    const QString file = runFileDialog(Grid, QStringLiteral("Выберите файл:"), start);
    if (file.isEmpty()) return;
    if (ds.IsEmpty()) ds.Append();
    else if (ds.State() != dsEdit && ds.State() != dsInsert) ds.Edit();
    ds.FieldByName(QStringLiteral("value"))->SetAsString(file);
    // Posting runs the BeforePost check, so a row that had no name gets its default here too.
    ds.Post();
}

void LoadParamsGridFromIni(TCustomIniFile& Ini, const QString& Section, QTableView* Grid)
{
    TStringList lines;
    Ini.ReadSectionValues(Section, lines);

    // gridData() expects one such child, so the previous table goes before the new one is made.
    // Its connections on the selection model end with it, and its unsaved rows are dropped.
    delete gridData(Grid);
    auto* d = new TParamsGridData(Grid);
    d->DataSet = std::make_unique<TClientDataSet>();
    TClientDataSet& ds = *d->DataSet;
    ds.AddField(QStringLiteral("name"), ftString, 100);
    ds.AddField(QStringLiteral("value"), ftString, 200);
    ds.AddField(QStringLiteral("hotkey"), ftString, 50);
    ds.AddField(QStringLiteral("BARCODE"), ftString, 50);
    ds.AddField(QStringLiteral("HINT"), ftString, 200);
    ds.LogChanges = false;
    ds.CreateDataSet();

    // Every stored line is loaded; the check of the user's edits is attached
    // afterwards, so a line without a script is kept rather than ending the load.
    ds.DisableControls();
    for (int i = 0; i < lines.Count(); ++i) {
        const QString name = lines.Names(i);
        // A line without a name has no key to be saved under.
        if (name.isEmpty()) continue;
        const QStringList parts = lines.ValueFromIndex(i).split(kSep);
        ds.Append();
        ds.FieldByName(QStringLiteral("name"))->SetAsString(name);
        static const char* const fields[] = {"value", "hotkey", "BARCODE", "HINT"};
        // Parts are matched by position. "a.txt // F5" fills value and hotkey and leaves BARCODE
        // and HINT unset; an empty part also leaves its field unset.
        for (int p = 0; p < 4 && p < parts.size(); ++p)
            if (!parts[p].isEmpty()) ds.FieldByName(QString::fromLatin1(fields[p]))->SetAsString(parts[p]);
        ds.Post();
    }
    ds.First();
    ds.EnableControls();
    ds.BeforePost = [](TDataSet& dataSet) { TMyParamsDatasetHelper::ParamsDatasetBeforePost(dataSet); };

    d->Model = new TParamsGridModel(&ds, d);
    Grid->setModel(d->Model);
    FollowGridRow(Grid, d);
    // The grid's edit button: a double click on the value cell.
    if (!Grid->property("orvParamsEditButton").toBool()) {
        // The connection belongs to the grid and outlives a reload, so the property keeps a second
        // load from adding another one, which would open the dialog twice per double click. The
        // handler looks the table up at click time and so finds the new one.
        Grid->setProperty("orvParamsEditButton", true);
        QPointer<QTableView> grid(Grid);
        QObject::connect(Grid, &QTableView::doubleClicked, Grid, [grid](const QModelIndex& index) {
            if (grid) TMyParamsDatasetHelper::EditButtonClick(grid, index.column());
        });
    }
}

void AppendParamsGridRow(QTableView* Grid)
{
    TParamsGridData* d = gridData(Grid);
    if (!d || !d->DataSet || !d->Model) return;
    d->DataSet->Append();
    // Valid only after Append(), whose event makes the model show the extra row.
    const int row = d->Model->InsertRow();
    if (row < 0) return;
    Grid->setCurrentIndex(d->Model->index(row, 0));
    Grid->scrollTo(Grid->currentIndex());
    Grid->setFocus();
}

void DeleteParamsGridRow(QTableView* Grid)
{
    TParamsGridData* d = gridData(Grid);
    if (!d || !d->DataSet || !d->Model) return;
    TClientDataSet& ds = *d->DataSet;
    // The row being added is not stored yet, so cancelling removes it and no stored record is
    // touched.
    if (ds.State() == dsInsert) {
        ds.Cancel();
        return;
    }
    // Without a current cell the dataset's own record is used: RecNo 3 means grid row 2. The range
    // check below also covers an empty table.
    const int row = Grid->currentIndex().isValid() ? Grid->currentIndex().row() : ds.RecNo() - 1;
    if (row < 0 || row >= ds.RecordCount()) return;
    if (ds.RecNo() != row + 1) ds.SetRecNo(row + 1);
    ds.Delete();
}

void SaveParamsGridToIni(TCustomIniFile& Ini, const QString& Section, QTableView* Grid)
{
    TClientDataSet* ds = ParamsGridDataSet(Grid);
    if (!ds) return;
    // Posts a pending row so that it is written too. If the check refuses it, EAbort leaves this
    // function before the section is touched.
    ds->CheckBrowseMode();
    TStringList old;
    Ini.ReadSection(Section, old);
    // Ignoring case keeps a key whose name changed only in case from being taken for a deleted
    // one.
    old.SetCaseSensitive(false);
    old.SetSorted(true);
    const TBookmark keep = ds->GetBookmark();
    ds->DisableControls();
    try {
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const QString name = ds->FieldByName(QStringLiteral("name"))->AsString();
            // All three separators are written even when parts are empty, so each part keeps its
            // position for the next load.
            Ini.WriteString(Section, name,
                            ds->FieldByName(QStringLiteral("value"))->AsString() + kSep +
                                ds->FieldByName(QStringLiteral("hotkey"))->AsString() + kSep +
                                ds->FieldByName(QStringLiteral("BARCODE"))->AsString() + kSep +
                                ds->FieldByName(QStringLiteral("HINT"))->AsString());
            // Each key that still has a row is struck off; a newly added name is not in the list
            // and gives -1.
            const int at = old.IndexOf(name);
            if (at >= 0) old.Delete(at);
        }
    } catch (...) {
        // The rethrow skips the deletion below, so a failed write removes no old keys.
        ds->EnableControls();
        throw;
    }
    if (ds->BookmarkValid(keep)) ds->GotoBookmark(keep);
    ds->EnableControls();
    // What is left are the names that no row carries any more.
    for (int i = 0; i < old.Count(); ++i) Ini.DeleteKey(Section, old[i]);
}
