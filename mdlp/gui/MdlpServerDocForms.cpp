/*
 * Lists documents held on the MDLP server and downloads the selected one, either into the XML
 * viewer or into a file. The base window owns the toolbar, the pages, the dataset and the whole
 * course of a search or a download; derived windows fill the filter page and supply RunList, the
 * error title and the file prefix. A search runs RunList under a wait window, rebinds the grid and
 * turns to the data page, and a download then works on the current row. One busy flag covers both,
 * so they cannot overlap. Derived constructors read the saved settings once their controls exist,
 * and the destructors write them back.
 */
#include "mdlp/gui/MdlpServerDocForms.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/IniComponents.h"
#include "core/gui/ToolbarHelper.h"
#include "datamodule/DataModule.h"
#include "gridviews/ComboHelpers.h"
#include "gridviews/FormSaver.h"
#include "gridviews/ZnDBGrid.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpDocLists.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/gui/MdlpFormKit.h"
#include "mdlp/gui/ViewXmlForm.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include "mdlp/gui/MdlpGuiHelpers.h"

namespace {

// Shared fallback for windows without their own DB and Client; not owned here, and empty until
// SetMdlpServerDocsSource is called.
TFbDatabase* g_mdlpServerDocFormsDb = nullptr;
MdlpClient* g_mdlpServerDocFormsClient = nullptr;


// One column set for all three lists. Title parts split by '|' run from the outer group to the
// column, up to three deep, as in "Отправитель|Наш справочник|ID".
const TMdlpGridCol kListCols[] = {
    {"date", "Дата/время|Получения (MSK)"}, {"processed_date", "Дата/время|Обработки (MSK)"}, {"document_id", "ID документа"},
    {"sender", "Отправитель|ID адреса"}, {"sender_sys_id", "Отправитель|ID организации"},
    {"sender_name_orgs", "Отправитель|Наш справочник|Наименование"}, {"sender_id_orgs", "Отправитель|Наш справочник|ID"},
    {"receiver", "Получатель|ID адреса"}, {"receiver_sys_id", "Получатель|ID организации"},
    {"receiver_name_orgs", "Получатель|Наш справочник|Наименование"}, {"receiver_id_orgs", "Получатель|Наш справочник|ID"},
    {"doc_type", "Тип документа|Код"}, {"DOC_TYPE_TEXT", "Тип документа|Наименование"}, {"doc_status", "Статус документа"},
    {"processing_doc_status", "Статус обработки|Код"}, {"processing_doc_status_text", "Статус обработки|Расшифровка"},
    {"file_uploadtype", "Тип загрузки"}, {"version", "Версия"}, {"request_id", "Сквозной ID документа"},
    {"SYS_ID", "ID организации (SYS_ID)"}, {"device_id", "ID устройства"}, {"skzkm_origin_msg_id", "ID сообщения СКЗКМ"}};

}  // namespace

void SetMdlpServerDocsSource(TFbDatabase* DB, MdlpClient* Client)
{
    // Read afresh at each search or download, so windows already open follow the change. The list
    // of organisations does not: it is filled once, in the constructor, from the database known
    // then.
    g_mdlpServerDocFormsDb = DB;
    g_mdlpServerDocFormsClient = Client;
}

// ---------------------------------------------------------------- the base

TMDLPServerListForm::TMDLPServerListForm(const QString& ClassName, const QString& Caption, bool WithTicket, QWidget* Parent)
    : QWidget(Parent), FClass(ClassName), FCDS(std::make_unique<TClientDataSet>())
{
    setObjectName(ClassName);
    setWindowTitle(Caption);
    // The window deletes itself on closing, so it must be created with new and not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1100, 660);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    FBar = new QToolBar(this);
    FBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    l->addWidget(FBar);
    EditMainOrg = mdlpGuiNamed(new QComboBox(this), "EditMainOrg");
    EditMainOrg->setMinimumWidth(220);
    PageControl = mdlpGuiNamed(new QTabWidget(this), "PageControl1");
    l->addWidget(PageControl, 1);
    // Left without a layout: each derived constructor puts its own form layout on this page.
    PageFilters = new QWidget(PageControl);
    PageControl->addTab(PageFilters, QStringLiteral("Фильтры"));
    auto* general = new QWidget(PageControl);
    auto* gl = new QFormLayout(general);
    EditSaveDir = mdlpGuiNamed(new QLineEdit(general), "EditSaveDir");
    gl->addRow(QStringLiteral("- каталог для сохранения файлов"), EditSaveDir);
    PageControl->addTab(general, QStringLiteral("Общие"));
    PageData = new QWidget(PageControl);
    auto* dl = new QVBoxLayout(PageData);
    Grid = mdlpGuiNamed(new TznDBGrid(PageData), "Grid5");
    Grid->SetReadOnly(true);
    dl->addWidget(Grid, 1);
    LabCount = new QLabel(PageData);
    dl->addWidget(LabCount);
    PageControl->addTab(PageData, QStringLiteral("Данные"));

    auto act = [this](const char* Name, const QString& Caption, const QString& Hint) { return MdlpNewAction(this, Name, Caption, Hint); };
    ActionOpen = act("ActionOpen", QStringLiteral("Открыть"), QStringLiteral("Произвести поиск в МДЛП"));
    ActionOpen->setShortcut(QKeySequence(Qt::Key_F3));
    ActionLoad = act("ActionLoad", QStringLiteral("Скачать"), QStringLiteral("Скачать и открыть файл"));
    FBar->addAction(ActionOpen);
    // The pair decides what Download does with the text: the first choice opens the viewer, the
    // second writes a file.
    MdlpAddRadioPair(this, FBar, ActionLoad, "NSaveToXML", "NSaveToFile", NSaveToXML, NSaveToFile, [this] { Download(false); });
    // Without tickets ActionTicket stays null, which the connect below tests, and the second pair
    // of choices is not created. Download(true) reads that pair, so it is meant only for windows
    // built with tickets.
    if (WithTicket) {
        ActionTicket = act("ActionTicket", QStringLiteral("Тикет"), QStringLiteral("Скачать тикет документа"));
        MdlpAddRadioPair(this, FBar, ActionTicket, "NSaveToXML1", "NSaveToFile1", NSaveToXML1, NSaveToFile1,
                         [this] { Download(true); });
    }
    FBar->addSeparator();
    FBar->addWidget(EditMainOrg);
    FBar->addWidget(new QLabel(QStringLiteral("- наша организация"), FBar));
    new TToolbarHelper(this, FBar, {});
    connect(ActionOpen, &QAction::triggered, this, [this] { ActionOpenExecute(); });
    connect(ActionLoad, &QAction::triggered, this, [this] { Download(false); });
    if (ActionTicket) connect(ActionTicket, &QAction::triggered, this, [this] { Download(true); });
    auto* popup = new QMenu(Grid);
    // Download is the menu's default action, and a double click on a row runs that default, so
    // both ways lead to the same code.
    popup->setDefaultAction(popup->addAction(QStringLiteral("Скачать"), this, [this] { Download(false); }));
    Grid->SetPopupMenu(popup);
    Grid->OnDblClick = [](TznDBGrid* G) { G->ClickDefaultPopup(); };
    new TznFormSaver(this);
    // Without a database the window still opens, with no organisation list, and MainOrgID gives 0.
    if (TFbDatabase* db = database()) {
        try {
            FOrgs = new TMDLPOurOrgsHelper(EditMainOrg, false, db);
            // Starts with the first organisation; an opener may replace it later through
            // SetMainOrgID.
            if (EditMainOrg->count() > 0) EditMainOrg->setCurrentIndex(0);
        } catch (const Exception& E) {
            // The error is shown and not passed on, because an exception leaving the constructor
            // would keep the window from opening at all.
            CreateHintE(E.Message(), QStringLiteral("Ошибка при открытии формы \"") + Caption + QLatin1Char('"'));
        }
    }
}

// The dataset member goes before the base class deletes the child widgets, so the grid has to let
// go of it here.
TMDLPServerListForm::~TMDLPServerListForm() { Grid->SetDataSet(nullptr); }

TFbDatabase* TMDLPServerListForm::database() const
{
    // The window's own database comes first, then the shared one, then the data module's; nullptr
    // if there is none. The constructor calls this too, when DB cannot have been set from outside
    // yet.
    if (DB) return DB;
    if (g_mdlpServerDocFormsDb) return g_mdlpServerDocFormsDb;
    return DM() ? DM()->GetFibDB() : nullptr;
}

MdlpClient* TMDLPServerListForm::client() const
{
    if (Client) return Client;
    if (g_mdlpServerDocFormsClient) return g_mdlpServerDocFormsClient;
    return MdlpModuleClient();
}

int64_t TMDLPServerListForm::MainOrgID() const { return FOrgs ? FOrgs->GetID() : 0; }

void TMDLPServerListForm::SetMainOrgID(int64_t ID)
{
    // 0 means "no particular one" and keeps the organisation already selected.
    if (FOrgs && ID != 0) FOrgs->SetID(ID);
}

void TMDLPServerListForm::attachGrid()
{
    // Called after every search, whatever its outcome. A closed dataset leaves the counter blank,
    // while an open one without rows shows 0, so "no answer" and "nothing found" look different.
    MdlpAttachGrid(Grid, FCDS.get(), kListCols);
    LabCount->setText(FCDS->Active() ? QStringLiteral("Записей: ") + QString::number(FCDS->RecordCount()) : QString());
}

void TMDLPServerListForm::ActionOpenExecute()
{
    MdlpClient* c = client();
    // A second F3 or Enter during a running search or download is ignored; otherwise it could
    // refill the dataset under the first one.
    if (!c || FBusy) return;
    FBusy = true;
    QString keep;
    // The current document is remembered before the refill, so that repeating a search returns to
    // the same row.
    if (FCDS->Active() && !FCDS->IsEmpty()) keep = FCDS->FieldByName(QStringLiteral("document_id"))->AsString();
    // Unbound for the time of the refill; attachGrid binds it again after the handlers.
    Grid->SetDataSet(nullptr);
    // Counts when called, not here, so the messages in the handlers give the rows that had arrived
    // before the stop or the error.
    auto rows = [this] { return QString::number(FCDS->Active() ? FCDS->RecordCount() : 0); };
    try {
        {
            // The block ends the wait window before the page is switched or a message appears.
            TMyWait wait(QStringLiteral("Идет поиск данных в МДЛП"), this, this, true, true);
            RunList(*c, database(), wait.Handle().get());
        }
        if (FCDS->Active()) {
            // The first row is the starting point; the remembered document is then looked for and
            // may no longer be in the new list.
            FCDS->First();
            if (!keep.isEmpty()) FCDS->Locate(QStringLiteral("DOCUMENT_ID"), Variant(keep));
        }
        PageControl->setCurrentWidget(PageData);
    } catch (const EAbort&) {
        CreateHintW(QStringLiteral("Операция остановлена пользователем\r\nВыведено позиций: ") + rows());
        // After a stop, the rows already received are still worth showing, so the data page opens
        // if the dataset is open. After an error the user stays on the current page.
        if (FCDS->Active()) PageControl->setCurrentWidget(PageData);
    } catch (const Exception& E) {
        CreateHintE(E.Message() + QStringLiteral("\r\nВыведено позиций: ") + rows(), ErrorHeader());
    }
    // Common end of all three outcomes: the grid was unbound above, and any rows that did arrive
    // are shown even after an error.
    attachGrid();
    FBusy = false;
}

void TMDLPServerListForm::Download(bool Ticket)
{
    // The checks go from the table to the row: the fields can be read only from an open dataset
    // with a current row, and each case has its own message.
    if (!FCDS->Active()) {
        CreateHintE(QStringLiteral("Таблица не открыта"));
        return;
    }
    if (FCDS->IsEmpty()) {
        CreateHintE(QStringLiteral("Таблица пуста"));
        return;
    }
    // The ID is copied before the wait starts, so the request keeps to this document even if the
    // current row changes meanwhile.
    const QString docID = FCDS->FieldByName(QStringLiteral("document_id"))->AsString().trimmed();
    if (docID.isEmpty()) {
        CreateHintE(QStringLiteral("Не указан ID документа в выбранной строке"));
        return;
    }
    MdlpClient* c = client();
    if (!c || FBusy) return;
    FBusy = true;
    QString text;
    try {
        {
            TMyWait wait(QStringLiteral("Идет запрос документа в МДЛП"), this, this, true, true);
            // A ticket and a document are both asked for by document ID on behalf of the selected
            // organisation; both arrive as bytes and are read as UTF-8.
            const QByteArray data = Ticket ? c->GetTicket(MainOrgID(), docID, wait.Handle().get(), 0, false)
                                           : c->GetDocument(MainOrgID(), docID, wait.Handle().get(), 0);
            text = QString::fromUtf8(data);
        }
        // The flag is cleared on each path before a message, the viewer or a file is opened, so
        // none of these keeps the window locked.
        FBusy = false;
    } catch (const EAbort& E) {
        FBusy = false;
        CreateHintW(E.Message(), QStringLiteral("Остановлено пользователем"));
        return;
    } catch (const Exception& E) {
        FBusy = false;
        CreateHintE(E.Message(), QStringLiteral("Ошибка"));
        return;
    }
    // Documents and tickets each have their own choice of target, so one can go to the viewer and
    // the other to disk.
    const bool toXml = Ticket ? NSaveToXML1->isChecked() : NSaveToXML->isChecked();
    if (toXml) {
        LastViewer = ShowXmlViewer(text);
        return;
    }
    const QString name = MdlpSaveAndOpen(EditSaveDir->text(), FilePrefix(Ticket), text, OpenFile);
    // An empty name means nothing was saved; LastFile then keeps the name of the previous file.
    if (!name.isEmpty()) LastFile = name;
}

// ---------------------------------------------------------------- documents on the server

TMDLPOriginalDocsForm::TMDLPOriginalDocsForm(bool Out, QWidget* Parent)
    : TMDLPServerListForm(Out ? QStringLiteral("TMDLPOutcomeOriginalForm") : QStringLiteral("TMDLPIncomeOriginalForm"),
                          Out ? QStringLiteral("МДЛП - исходящие документы (оригинальные данные с сервера)")
                              : QStringLiteral("МДЛП - входящие документы (оригинальные данные)"),
                          Out, Parent),
      FOut(Out)
{
    // One class serves both directions. The direction is also passed to the base as the ticket
    // flag, so outgoing documents have the ticket button and incoming ones do not.
    auto* f = new QFormLayout(PageFilters);
    // Puts a "fix" box beside a filter and returns it through the reference. The box decides
    // whether readState restores the saved value of that filter at the next opening.
    auto fixed = [this](QWidget* W, QCheckBox*& Fix, const char* FixName) { return MdlpFixedRow(PageFilters, W, Fix, FixName); };
    auto party = [this](QLineEdit*& E, const char* Name) { return MdlpPartyRow(PageFilters, E, Name); };
    f->addRow(QStringLiteral("-отправитель"), party(EditSenderID, "EditSenderID"));
    f->addRow(QStringLiteral("-получатель"), party(EditReceiverID, "EditReceiverID"));
    EditMinDate = MdlpNewDateEdit(PageFilters, "EditMinDate");
    EditMinDate->setToolTip(QStringLiteral("Начальная дата  периода обновления последней операции"));
    EditMaxDate = MdlpNewDateEdit(PageFilters, "EditMaxDate");
    EditMaxDate->setToolTip(QStringLiteral("Дата начала периода регистрации"));
    f->addRow(QStringLiteral("-период с"), fixed(EditMinDate, CheckFixMinDate, "CheckFixMinDate"));
    f->addRow(QStringLiteral("по"), fixed(EditMaxDate, CheckFixMaxDate, "CheckFixMaxDate"));
    EditDocCount = mdlpGuiNamed(new QSpinBox(PageFilters), "EditDocCount");
    EditDocCount->setRange(0, 1000000);
    // The text is shown instead of the number at the minimum, so 0 looks blank. It has to be a
    // space, because an empty string would switch this off and show "0".
    EditDocCount->setSpecialValueText(QStringLiteral(" "));
    f->addRow(QStringLiteral("- макс.кол-во документов"), fixed(EditDocCount, CheckFixDocCount, "CheckFixDocCount"));
    EditDocType = mdlpGuiNamed(new QComboBox(PageFilters), "EditDocType");
    f->addRow(QStringLiteral("-тип документа"), fixed(EditDocType, CheckFixDocType, "CheckFixDocType"));
    EditDocStatus = mdlpGuiNamed(new QComboBox(PageFilters), "EditDocStatus");
    f->addRow(QStringLiteral("-статус документов"), fixed(EditDocStatus, CheckFixDocStatus, "CheckFixDocStatus"));
    // Incoming lists have no processing status, so these two controls exist only for outgoing
    // ones. Every use of them elsewhere must be under FOut as well.
    if (Out) {
        EditProcessingDocStatus = mdlpGuiNamed(new QComboBox(PageFilters), "EditProcessingDocStatus");
        f->addRow(QStringLiteral("-статус обработки документов"),
                  fixed(EditProcessingDocStatus, CheckFixProcessingDocStatus, "CheckFixProcessingDocStatus"));
    }
    EditDocumentID = mdlpGuiNamed(new QLineEdit(PageFilters), "EditDocumentID");
    f->addRow(QStringLiteral("-ID документа (если несколько, то указать через запятые или пробелы)"), EditDocumentID);
}

QString TMDLPOriginalDocsForm::ErrorHeader() const
{
    return FOut ? QStringLiteral("Ошибка в запросе реестра исходящих документов в МДЛП")
                : QStringLiteral("Ошибка в запросе реестра входящих документов в МДЛП");
}

QString TMDLPOriginalDocsForm::FilePrefix(bool) const
{
    return FOut ? QStringLiteral("outcomedoc") : QStringLiteral("incomedoc");
}

void TMDLPOriginalDocsForm::RunList(MdlpClient& C, TFbDatabase* DB, TWaitHandle* WF)
{
    TMdlpDocListFilter f;
    f.DocIDList = EditDocumentID->text();
    const QDate min = MdlpDateOf(EditMinDate), max = MdlpDateOf(EditMaxDate);
    // An invalid date, meaning no date chosen, goes into the filter as 0.
    f.MinDate = min.isValid() ? QDateToDateTime(min) : 0;
    f.MaxDate = max.isValid() ? QDateToDateTime(max) : 0;
    f.SenderID = EditSenderID->text().trimmed();
    f.ReceiverID = EditReceiverID->text().trimmed();
    // The combo boxes pass the position in the list, not the code itself, so the order of the
    // items filled in by readState is part of the filter's meaning.
    f.DocStatus = EditDocStatus->currentIndex();
    f.DocType = EditDocType->currentIndex();
    f.DocCount = EditDocCount->value();
    if (FOut) f.ProcessingDocStatus = EditProcessingDocStatus->currentIndex();
    int cnt = 0, total = 0;
    if (FOut)
        GetOutcomeDocList(C, DB, MainOrgID(), f, FCDS.get(), cnt, total, WF);
    else
        GetIncomeDocList(C, DB, MainOrgID(), f, FCDS.get(), cnt, total, WF);
}

// Runs in the constructors of the final classes, when all controls exist. The steps depend on
// their order: the "fix" boxes are read first because they decide which values follow.
void TMDLPOriginalDocsForm::readState()
{
    TAppIniFile* ini = AppIniFile();
    const QString s = FClass;
    QList<QWidget*> fixes{CheckFixMinDate, CheckFixMaxDate, CheckFixDocCount, CheckFixDocType, CheckFixDocStatus};
    if (FOut) fixes << CheckFixProcessingDocStatus;
    if (ini) {
        NSaveToXML->setChecked(ini->ReadBool(s, QStringLiteral("SaveVar"), true));
        // Set as the exact opposite, so one of the two targets is chosen even if the settings hold
        // no value yet.
        NSaveToFile->setChecked(!NSaveToXML->isChecked());
        for (QWidget* w : fixes) ReadComponent(*ini, w);
        EditSaveDir->setText(ini->ReadString(s, QStringLiteral("SaveDir"), QString()));
    }
    // Today is the start unless a fixed date replaces it in the next line; an unfixed saved date
    // is not brought back.
    EditMinDate->setDate(QDate::currentDate());
    if (ini && CheckFixMinDate->isChecked()) ReadComponent(*ini, EditMinDate);
    if (ini && CheckFixMaxDate->isChecked()) ReadComponent(*ini, EditMaxDate);
    if (ini && CheckFixDocCount->isChecked()) EditDocCount->setValue(ini->ReadInteger(s, QStringLiteral("DocCount"), 0));
    // Our own storage ID goes to our side of the exchange: the sender for outgoing documents, the
    // receiver for incoming ones.
    if (const QString storage = MdlpFilterStorageID(); !storage.isEmpty()) (FOut ? EditSenderID : EditReceiverID)->setText(storage);
    // Fills a combo box and, if its "fix" box is checked, lets the saved position be chosen.
    // Header is the title for an error while the list is made.
    auto fill = [&](QComboBox* C, const QStringList& Items, QCheckBox* Fix, const char* Key, const QString& Header) {
        MdlpFillCombo(C, Items, ini, s, Key, Fix->isChecked(), Header);
    };
    fill(EditDocStatus, MdlpVocabItems(MDLPDocStatuses(), false), CheckFixDocStatus, "DocStatus",
         QStringLiteral("Ошибка при инициализации списка статусов документов"));
    if (FOut)
        fill(EditProcessingDocStatus, MdlpVocabItems(MDLPProcessingStatuses(), false), CheckFixProcessingDocStatus,
             "ProcessingDocStatus", QStringLiteral("Ошибка при инициализации списка статусов обработки документов"));
    fill(EditDocType, MdlpVocabItems(FOut ? MDLPOutcomeDocTypes() : MDLPIncomeDocTypes(), true), CheckFixDocType, "DocType",
         QStringLiteral("Ошибка при инициализации списка типа документов"));
    PageControl->setCurrentWidget(PageFilters);
    // Allows writeState from now on; before this point the controls hold bare defaults that must
    // not overwrite the saved settings.
    FStateRead = true;
}

void TMDLPOriginalDocsForm::writeState()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini || !FStateRead) return;
    const QString s = FClass;
    // Values are written even when their "fix" box is clear; it is the reading that respects the
    // box. A new setting has to be added both here and in readState.
    QList<QWidget*> comps{CheckFixMinDate, CheckFixMaxDate, CheckFixDocCount, CheckFixDocType, CheckFixDocStatus,
                          EditMinDate, EditMaxDate};
    if (FOut) comps << CheckFixProcessingDocStatus;
    for (QWidget* w : comps) WriteComponent(*ini, w);
    // Positions are stored, not codes, so inserting an item in the middle of a vocabulary would
    // shift what a saved filter means.
    ini->WriteInteger(s, QStringLiteral("DocStatus"), EditDocStatus->currentIndex());
    if (FOut) ini->WriteInteger(s, QStringLiteral("ProcessingDocStatus"), EditProcessingDocStatus->currentIndex());
    ini->WriteInteger(s, QStringLiteral("DocType"), EditDocType->currentIndex());
    ini->WriteInteger(s, QStringLiteral("DocCount"), EditDocCount->value());
    ini->WriteString(s, QStringLiteral("SaveDir"), EditSaveDir->text());
    ini->WriteBool(s, QStringLiteral("SaveVar"), NSaveToXML->isChecked());
}

TMDLPIncomeOriginalForm::TMDLPIncomeOriginalForm(QWidget* Parent) : TMDLPOriginalDocsForm(false, Parent) { readState(); }
// The controls are children deleted later by the QWidget destructor, so their values can still be
// read here.
TMDLPIncomeOriginalForm::~TMDLPIncomeOriginalForm() { writeState(); }
TMDLPOutcomeOriginalForm::TMDLPOutcomeOriginalForm(QWidget* Parent) : TMDLPOriginalDocsForm(true, Parent) { readState(); }
TMDLPOutcomeOriginalForm::~TMDLPOutcomeOriginalForm() { writeState(); }

// ---------------------------------------------------------------- one SGTIN

TMDLPDOCListForSGTINForm::TMDLPDOCListForSGTINForm(QWidget* Parent)
    : TMDLPServerListForm(QStringLiteral("TMDLPDOCListForSGTINForm"), QStringLiteral("Запрос в МДЛП списка документов для SGTIN"),
                          true, Parent)
{
    auto* f = new QFormLayout(PageFilters);
    EditSGTIN = mdlpGuiNamed(new QLineEdit(PageFilters), "EditSGTIN");
    EditSGTIN->setMinimumWidth(260);
    f->addRow(QStringLiteral("SGTIN:"), EditSGTIN);
    CheckAddArchive = mdlpGuiNamed(new QCheckBox(QStringLiteral("Включить также архивные документы"), PageFilters), "CheckAddArchive");
    f->addRow(QString(), CheckAddArchive);
    // Enter in the code field starts the search like F3; the busy flag in ActionOpenExecute
    // absorbs repeated presses.
    connect(EditSGTIN, &QLineEdit::returnPressed, this, [this] { ActionOpenExecute(); });
    readState();
}

TMDLPDOCListForSGTINForm::~TMDLPDOCListForSGTINForm() { writeState(); }

void TMDLPDOCListForSGTINForm::RunList(MdlpClient& C, TFbDatabase* DB, TWaitHandle* WF)
{
    int cnt = 0, total = 0;
    // The rows go straight into the base's dataset. Errors and stops are left to
    // ActionOpenExecute, which knows how to report them and restore the grid.
    GetDocListForSGTIN(C, DB, MainOrgID(), EditSGTIN->text(), CheckAddArchive->isChecked(), FCDS.get(), cnt, total, WF);
}

QString TMDLPDOCListForSGTINForm::ErrorHeader() const
{
    return QStringLiteral("Ошибка в запросе реестра входящих документов в МДЛП");
}

QString TMDLPDOCListForSGTINForm::FilePrefix(bool Ticket) const
{
    // Tickets and documents get different prefixes, so files saved in the same folder can be told
    // apart.
    return Ticket ? QStringLiteral("outcomedoc") : QStringLiteral("incomedoc");
}

void TMDLPDOCListForSGTINForm::readState()
{
    TAppIniFile* ini = AppIniFile();
    // Archive documents are included by default, both without a settings file and, through the
    // default given below, when the file has no such entry.
    CheckAddArchive->setChecked(true);
    if (ini) {
        NSaveToXML->setChecked(ini->ReadBool(FClass, QStringLiteral("SaveVar"), true));
        NSaveToFile->setChecked(!NSaveToXML->isChecked());
        // The second pair exists because this window is built with tickets; the choice for tickets
        // is kept under its own key.
        NSaveToXML1->setChecked(ini->ReadBool(FClass, QStringLiteral("SaveVar1"), true));
        NSaveToFile1->setChecked(!NSaveToXML1->isChecked());
        EditSaveDir->setText(ini->ReadString(FClass, QStringLiteral("SaveDir"), QString()));
        // The code field is not restored: it starts empty and is filled by the user or the opener.
        ReadComponent(*ini, CheckAddArchive, Variant(true));
    }
    PageControl->setCurrentWidget(PageFilters);
    FStateRead = true;
}

void TMDLPDOCListForSGTINForm::writeState()
{
    TAppIniFile* ini = AppIniFile();
    // Nothing is written without a settings file or before readState has finished.
    if (!ini || !FStateRead) return;
    ini->WriteBool(FClass, QStringLiteral("SaveVar"), NSaveToXML->isChecked());
    ini->WriteBool(FClass, QStringLiteral("SaveVar1"), NSaveToXML1->isChecked());
    ini->WriteString(FClass, QStringLiteral("SaveDir"), EditSaveDir->text());
    WriteComponent(*ini, CheckAddArchive);
}

// ---------------------------------------------------------------- openers


TMDLPIncomeOriginalForm* ShowMDLPIncomeOriginalDoc(int64_t Organisation, bool NewWindow, const QString& DocumentIDs)
{
    return MdlpShowDocuments<TMDLPIncomeOriginalForm>(Organisation, NewWindow, DocumentIDs);
}

TMDLPOutcomeOriginalForm* ShowMDLPOutcomeOriginalDoc(int64_t Organisation, bool NewWindow, const QString& DocumentIDs)
{
    return MdlpShowDocuments<TMDLPOutcomeOriginalForm>(Organisation, NewWindow, DocumentIDs);
}

TMDLPDOCListForSGTINForm* ShowMDLPDocListForSGTIN(int64_t Organisation, const QString& SGTIN)
{
    auto* f = ShowChildForm<TMDLPDOCListForSGTINForm>();
    // The organisation and the code must be in place before the search, which reads both from the
    // window. Errors are reported inside the search, so the window comes back even then, ready for
    // another attempt.
    f->SetMainOrgID(Organisation);
    f->EditSGTIN->setText(SGTIN);
    f->ActionOpenExecute();
    return f;
}

void RegisterMdlpServerDocForms()
{
    const QString right = QStringLiteral("МАРКИРОВКА:МДЛП");
    // The registered names must equal the class names given to the constructors, which also serve
    // as settings sections. The factories ignore the owner, since the windows free themselves on
    // closing.
    RegisterProjectForm(QStringLiteral("TMDLPIncomeOriginalForm"), [](QObject*) -> QObject* { return new TMDLPIncomeOriginalForm(); }, right);
    RegisterProjectForm(QStringLiteral("TMDLPOutcomeOriginalForm"), [](QObject*) -> QObject* { return new TMDLPOutcomeOriginalForm(); }, right);
    RegisterProjectForm(QStringLiteral("TMDLPDOCListForSGTINForm"), [](QObject*) -> QObject* { return new TMDLPDOCListForSGTINForm(); }, right);
}
