#include "core/gui/ParamsGrid.h"

#include "core/ClientDataSet.h"
#include "core/DataSetModel.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/StringList.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTableView>
#include <memory>

namespace {
const QString kSep = QStringLiteral(" // ");

// Owns the params table and its model; a child of the grid.
class TParamsGridData : public QObject {
public:
    explicit TParamsGridData(QTableView* Grid) : QObject(Grid) { setObjectName(QStringLiteral("TParamsGridData")); }
    ~TParamsGridData() override
    {
        delete Model;  // before the dataset it observes
        Model = nullptr;
    }
    std::unique_ptr<TClientDataSet> DataSet;
    TDataSetModel* Model = nullptr;
};

TParamsGridData* gridData(QTableView* Grid)
{
    return Grid ? Grid->findChild<TParamsGridData*>(QStringLiteral("TParamsGridData"), Qt::FindDirectChildrenOnly) : nullptr;
}

TParamsFileDialog& fileDialog()
{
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
    TField* f = d->Model->FieldOfColumn(Column >= 0 ? Column : Grid->currentIndex().column());
    if (!f || f->FieldName().compare(QStringLiteral("VALUE"), Qt::CaseInsensitive) != 0) return;
    TClientDataSet& ds = *d->DataSet;
    QString start;
    if (!ds.IsEmpty()) {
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
    ds.Post();
}

void LoadParamsGridFromIni(TCustomIniFile& Ini, const QString& Section, QTableView* Grid)
{
    TStringList lines;
    Ini.ReadSectionValues(Section, lines);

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
        if (name.isEmpty()) continue;
        const QStringList parts = lines.ValueFromIndex(i).split(kSep);
        ds.Append();
        ds.FieldByName(QStringLiteral("name"))->SetAsString(name);
        static const char* const fields[] = {"value", "hotkey", "BARCODE", "HINT"};
        for (int p = 0; p < 4 && p < parts.size(); ++p)
            if (!parts[p].isEmpty()) ds.FieldByName(QString::fromLatin1(fields[p]))->SetAsString(parts[p]);
        ds.Post();
    }
    ds.First();
    ds.EnableControls();
    ds.BeforePost = [](TDataSet& dataSet) { TMyParamsDatasetHelper::ParamsDatasetBeforePost(dataSet); };

    d->Model = new TDataSetModel(&ds, d);
    Grid->setModel(d->Model);
    // The grid's edit button: a double click on the value cell.
    if (!Grid->property("orvParamsEditButton").toBool()) {
        Grid->setProperty("orvParamsEditButton", true);
        QPointer<QTableView> grid(Grid);
        QObject::connect(Grid, &QTableView::doubleClicked, Grid, [grid](const QModelIndex& index) {
            if (grid) TMyParamsDatasetHelper::EditButtonClick(grid, index.column());
        });
    }
}

void SaveParamsGridToIni(TCustomIniFile& Ini, const QString& Section, QTableView* Grid)
{
    TClientDataSet* ds = ParamsGridDataSet(Grid);
    if (!ds) return;
    ds->CheckBrowseMode();
    TStringList old;
    Ini.ReadSection(Section, old);
    old.SetCaseSensitive(false);
    old.SetSorted(true);
    const TBookmark keep = ds->GetBookmark();
    ds->DisableControls();
    try {
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const QString name = ds->FieldByName(QStringLiteral("name"))->AsString();
            Ini.WriteString(Section, name,
                            ds->FieldByName(QStringLiteral("value"))->AsString() + kSep +
                                ds->FieldByName(QStringLiteral("hotkey"))->AsString() + kSep +
                                ds->FieldByName(QStringLiteral("BARCODE"))->AsString() + kSep +
                                ds->FieldByName(QStringLiteral("HINT"))->AsString());
            const int at = old.IndexOf(name);
            if (at >= 0) old.Delete(at);
        }
    } catch (...) {
        ds->EnableControls();
        throw;
    }
    if (ds->BookmarkValid(keep)) ds->GotoBookmark(keep);
    ds->EnableControls();
    for (int i = 0; i < old.Count(); ++i) Ini.DeleteKey(Section, old[i]);
}
