/*
 * Shows a table of EGAIS documents with the XML of the current row beneath it. The rows live in
 * FList, which is filled either from the transport module or from a file; both paths set FFrozen
 * while rows arrive, then go to the first row and refresh the XML pane and the status line. After
 * that, moving through the grid fires AfterScroll, which does the same refresh. Loading, deleting
 * and zipping each build their own TEgaisTransport on the address from the settings, while saving
 * a single document works from the text in the pane.
 */
#include "marking/gui/ShowEGAISDocsForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/XmlTextView.h"
#include "gridviews/FormSaver.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/EgaisDocsList.h"
#include "marking/EgaisTransport.h"
#include "settings/AppIniFile.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Serves both as the window's object name and as the settings section of the splitter position, so
// a changed value loses the position users have saved.
const char* const kShowEGAISDocsFormClass = "TShowEGAISDocsForm";
}

TShowEGAISDocsForm::TShowEGAISDocsForm(QWidget* Parent) : QWidget(Parent), FList(std::make_unique<TClientDataSet>())
{
    setObjectName(QLatin1String(kShowEGAISDocsFormClass));
    setWindowTitle(QStringLiteral("Список документов в ЕГАИС"));
    resize(900, 650);
    auto* l = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    const auto button = [&](const char* Name, const QString& Caption, void (TShowEGAISDocsForm::*Slot)()) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QLatin1String(Name));
        b->setText(Caption);
        b->setToolTip(Caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        connect(b, &QToolButton::clicked, this, Slot);
        bar->addWidget(b);
        return b;
    };
    BtnOpen = button("BtnOpen", QStringLiteral("Открыть/обновить"), &TShowEGAISDocsForm::BtnOpenClick);
    ToolButton6 = button("ToolButton6", QStringLiteral("Взять данные из файла"), &TShowEGAISDocsForm::ToolButton6Click);
    ToolButton5 = button("ToolButton5", QStringLiteral("Удалить запись из транспортного модуля"), &TShowEGAISDocsForm::ToolButton5Click);
    ToolButton3 = button("ToolButton3", QStringLiteral("Сохранить выбранный документ в XML-файле"), &TShowEGAISDocsForm::ToolButton3Click);
    ToolButton2 = button("ToolButton2", QStringLiteral("Сохранить весь список в zip-файле"), &TShowEGAISDocsForm::ToolButton2Click);
    l->addWidget(bar);

    Splitter = new QSplitter(Qt::Vertical, this);
    auto* top = new QWidget(Splitter);
    auto* tl = new QVBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    Grid = new TznDBGrid(top);
    Grid->setObjectName(QStringLiteral("Grid1"));
    Grid->SetReadOnly(true);
    tl->addWidget(Grid);
    LabStatus = new QLabel(top);
    tl->addWidget(LabStatus);
    Memo = new TXmlTextView(Splitter);
    Memo->setObjectName(QStringLiteral("Memo"));
    Splitter->addWidget(top);
    Splitter->addWidget(Memo);
    l->addWidget(Splitter);

    auto* menu = new QMenu(this);
    N1 = menu->addAction(QStringLiteral("Поиск"), QKeySequence(Qt::CTRL | Qt::Key_F), Memo, &TXmlTextView::SearchDialog);
    N2 = menu->addAction(QStringLiteral("Продолжить поиск"), QKeySequence(Qt::Key_F3), Memo, &TXmlTextView::SearchNext);
    // With this policy Memo emits a signal instead of opening its own menu. The signal's point is
    // in Memo's coordinates, hence the mapping to global ones for the popup.
    Memo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo, &QWidget::customContextMenuRequested, this, [this, menu](const QPoint& p) { menu->popup(Memo->mapToGlobal(p)); });

    const int designed = 250;
    // The setting holds the height of the lower pane, and neither pane is asked for less than 100.
    // In a window 650 high, the default 250 gives 400 above and 250 below; a stored 40 is raised
    // to 100, and a stored 600 would leave 50 above, which becomes 100. QSplitter then scales the
    // pair to the room it really has.
    const int lower = std::max(100, AppIniFile()->ReadInteger(QLatin1String(kShowEGAISDocsFormClass), QStringLiteral("splitter1"), designed));
    Splitter->setSizes({std::max(100, height() - lower), lower});

    EgaisDocsCreateDataSet(*FList);
    // The handler captures this and touches Memo and LabStatus, so the destructor has to clear it
    // before the widgets go.
    FList->AfterScroll = [this](TDataSet&) {
        ShowCurrent();
        UpdateStatus();
    };
    Grid->SetDataSet(FList.get());
    struct TCol {
        const char* Field;
        const char* Title;
        int Width;
    };
    Grid->Columns().Clear();
    for (const TCol& c : {TCol{"URL", "Ссылка на документ", 300}, TCol{"TYPE_DOC", "Тип документа", 90},
                          TCol{"ID_EXTERN", "ID документа внешний", 130}, TCol{"DATE_DOC", "Дата документа", 100},
                          TCol{"NUMBER_DOC", "Номер документа", 100}, TCol{"RecCount", "Записей", 60},
                          TCol{"Summary", "Сумма по документу", 120}}) {
        TznColumn* col = Grid->Columns().Add(QLatin1String(c.Field));
        // Titles are Cyrillic in narrow literals and need decoding as UTF-8; the field names are
        // plain ASCII, for which Latin-1 is enough.
        col->Title.Caption = QString::fromUtf8(c.Title);
        col->SetWidth(c.Width);
    }
    if (TznColumn* c = Grid->Columns().ColumnByFieldName(QStringLiteral("RecCount")))
        c->Alignment = taCenter;
    FSaver = new TznFormSaver(this);
    FSaver->DefaultSize = true;  // the designed size until the user keeps another
    UpdateStatus();
}

TShowEGAISDocsForm::~TShowEGAISDocsForm()
{
    // Index 1 is the lower pane, the same value the constructor reads back.
    if (AppIniFile() && Splitter->sizes().size() == 2)
        AppIniFile()->WriteInteger(QLatin1String(kShowEGAISDocsFormClass), QStringLiteral("splitter1"), Splitter->sizes().at(1));
    // FList is a member and dies before the child widgets, which the QWidget base deletes later.
    // Unhooking the handler and the grid here keeps the grid from holding a destroyed table.
    FList->AfterScroll = nullptr;
    Grid->SetDataSet(nullptr);
}

QString TShowEGAISDocsForm::Url() const { return AppIniFile()->EgaisUrl(); }

void TShowEGAISDocsForm::ShowCurrent()
{
    // While FFrozen is set, scrolling caused by a load does not push each passing row's XML into
    // Memo. On this return and the next one Memo keeps the text it had.
    if (FFrozen || !FList->Active() || FList->IsEmpty())
        return;
    if (FList->FieldByName(QStringLiteral("URL"))->AsString().isEmpty())
        return;
    const QByteArray data = FList->FieldByName(QStringLiteral("DATA"))->AsBytes();
    Memo->SetXmlText(data.isEmpty() ? QString() : QString::fromUtf8(data));
}

void TShowEGAISDocsForm::UpdateStatus()
{
    const int n = FList->Active() ? FList->RecordCount() : 0;
    // An empty or closed list reads as record 0 of 0, without asking the table for a record
    // number.
    LabStatus->setText(QStringLiteral("Запись %1 из %2").arg(n ? FList->RecNo() : 0).arg(n));
}

void TShowEGAISDocsForm::BtnOpenClick()
{
    TEgaisTransport transport(Url());
    TEgaisDocsLoadResult r;
    FFrozen = true;
    // Emptied up front because ShowCurrent leaves Memo alone when the list comes back empty, and
    // the previous document would stay on view.
    Memo->SetXmlText(QString());
    {
        TMyWait wait(QStringLiteral("Идет сбор данных в транспортном модуле ЕГАИС"));
        r = EgaisDocsLoad(transport, *FList, [&wait](int Done, int Max) {
            // A call with Done 0 sets the scale and later ones move the bar: (0, 40) makes the
            // maximum 40, then (7, 40) puts it at 7.
            if (Done == 0)
                wait.SetProgressBarMax(Max);
            else
                wait.SetProgressBarPosition(Done);
        });
    }
    FFrozen = false;
    if (!r.Error.isEmpty())
        CreateHintE(r.Error);
    if (!r.Info.isEmpty())
        CreateHint(r.Info);
    for (const QString& w : r.Warnings)
        CreateHintW(w);
    FList->First();
    // Needed explicitly, since scrolls during the load were ignored by ShowCurrent.
    ShowCurrent();
    UpdateStatus();
}

void TShowEGAISDocsForm::LoadFile(const QString& FileName)
{
    try {
        FFrozen = true;
        EgaisDocsLoadFile(FileName, *FList);
        FFrozen = false;
    } catch (const std::exception& e) {
        // The flag is lowered here as well as on success; left set, it would stop ShowCurrent from
        // filling Memo on later scrolls.
        FFrozen = false;
        CreateHintE(QString::fromUtf8(e.what()));
        return;
    }
    FList->First();
    ShowCurrent();
    UpdateStatus();
}

void TShowEGAISDocsForm::ToolButton6Click()
{
    const QString f = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                   QStringLiteral("Файлы CDS,ZIP (*.cds *.CDS *.zip *.ZIP);;Все файлы (*)"));
    if (!f.isEmpty())
        LoadFile(f);
}

bool TShowEGAISDocsForm::DeleteCurrent(bool Confirmed)
{
    if (!FList->Active() || FList->IsEmpty()) {
        CreateHintE(QStringLiteral("Список не активен либо пуст"));
        return false;
    }
    // Copied before the row is deleted, because the closing message still needs it.
    const QString url = FList->FieldByName(QStringLiteral("URL"))->AsString();
    if (url.isEmpty()) {
        CreateHintE(QStringLiteral("URL документа пуст. Выберите документ в таблице"));
        return false;
    }
    // Passing Confirmed as true skips the question; otherwise only the answer 1 goes on.
    if (!Confirmed && GetConfirm(QStringLiteral("Вы хотите удалить данный документ из списка в транспортном модуле?")) != 1)
        return false;
    TEgaisTransport transport(Url());
    // The module comes first: if it refuses, the row stays in the list, so the list does not lose
    // a document the module still holds.
    if (!transport.DeleteDocument(url)) {
        CreateHintE(QStringLiteral("Не могу удалить документ из транспортного модуля. Попробуйте повторить операцию"));
        return false;
    }
    FList->Delete();
    CreateHint(QStringLiteral("Документ ") + url + QStringLiteral(" удален"));
    ShowCurrent();
    UpdateStatus();
    return true;
}

void TShowEGAISDocsForm::ToolButton5Click() { DeleteCurrent(false); }

void TShowEGAISDocsForm::SaveXml(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::WriteOnly)) {
        CreateHintE(QStringLiteral("Не могу записать файл ") + FileName + QStringLiteral(": ") + f.errorString());
        return;
    }
    // Takes what Memo holds rather than the DATA field, encoded as UTF-8 to match the decoding in
    // ShowCurrent.
    f.write(Memo->text().toUtf8());
}

void TShowEGAISDocsForm::ToolButton3Click()
{
    QFileDialog d(this, QStringLiteral("Укажите файл для сохранения"));
    d.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets this one: "act" becomes "act.xml".
    d.setDefaultSuffix(QStringLiteral("xml"));
    d.setNameFilters({QStringLiteral("XML-файлы (*.xml)"), QStringLiteral("Все файлы (*)")});
    if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
        SaveXml(d.selectedFiles().first());
}

void TShowEGAISDocsForm::SaveZip(const QString& FileName)
{
    TEgaisTransport transport(Url());
    QByteArray zip;
    QString error;
    {
        TMyWait wait(QStringLiteral("Идет сбор данных в транспортном модуле ЕГАИС"));
        error = EgaisDocsSaveZip(transport, *FList, zip);
    }
    if (!error.isEmpty()) {
        CreateHintE(error);
        return;
    }
    // No error and no bytes means nothing to save: it ends without a message and leaves the chosen
    // file as it was.
    if (zip.isEmpty())
        return;
    // An existing file is removed only once the archive is ready in memory, so a failure while
    // collecting the documents does not cost the user the old file.
    QFile::remove(FileName);
    QFile f(FileName);
    // A short write counts as a failure too, hence the comparison with the full size.
    if (!f.open(QIODevice::WriteOnly) || f.write(zip) != zip.size()) {
        CreateHintE(QStringLiteral("Не могу записать файл ") + FileName + QStringLiteral(": ") + f.errorString());
        return;
    }
    f.close();
    CreateHint(QStringLiteral("Сохранено в файле: ") + FileName);
}

void TShowEGAISDocsForm::ToolButton2Click()
{
    QFileDialog d(this, QStringLiteral("Укажите zip-файл для сохранения"));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(QStringLiteral("zip"));
    d.setNameFilters({QStringLiteral("Zip-файлы (*.zip)"), QStringLiteral("Все файлы (*)")});
    if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
        SaveZip(d.selectedFiles().first());
}

TShowEGAISDocsForm* ShowEGAISDocs()
{
    auto* f = static_cast<TShowEGAISDocsForm*>(ShowChildForm([] {
        auto* w = new TShowEGAISDocsForm();
        // Closing the window deletes it, so a caller must not use the returned pointer after that.
        w->setAttribute(Qt::WA_DeleteOnClose);
        return static_cast<QWidget*>(w);
    }));
    // The load runs before the function returns, so the caller gets the window with its list
    // already requested, or null if no window was made.
    if (f)
        f->BtnOpenClick();
    return f;
}
