/*
 * Implements the journals of incoming and outgoing MDLP documents as one window class, switched by
 * FOut. The filter controls become a TMdlpJournalFilter, from which the SQL for a worker thread is
 * built; the thread fills the window's dataset, and finish binds the grid and returns to the
 * former row. Commands work on the current row and read or change the document through the
 * database or the MDLP client, after which the list is usually run again. FThread and FRequest
 * keep a list run and a request apart, so a request must end before it reloads the list. Settings
 * are stored per direction under ClassName.
 */
#include "mdlp/gui/MdlpJournalForms.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/IniComponents.h"
#include "core/gui/IniControls.h"
#include "core/gui/ShellUtils.h"
#include "core/gui/ToolbarHelper.h"
#include "datamodule/DataModule.h"
#include "db/FbClient.h"
#include "db/SqlTextUtils.h"
#include "gridviews/ComboHelpers.h"
#include "gridviews/FormSaver.h"
#include "gridviews/ZnDBGrid.h"
#include "mdlp/MdlpJournals.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/gui/MdlpFormKit.h"
#include "mdlp/gui/ViewXmlForm.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/UserProgram.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include "mdlp/gui/MdlpGuiHelpers.h"

namespace {

// Program-wide fallbacks for windows that have no DB or Client of their own; neither is owned
// here.
TFbDatabase* g_mdlpJournalFormsDb = nullptr;
MdlpClient* g_mdlpJournalFormsClient = nullptr;

constexpr TColor clNavy = 0x800000;


QComboBox* mdlpJournalFormsCombo(QWidget* Parent, const char* Name, const QStringList& Items)
{
    auto* c = mdlpGuiNamed(new QComboBox(Parent), Name);
    c->addItems(Items);
    c->setCurrentIndex(0);
    return c;
}

// The order here is the order on screen, and titles with the same part before "|" belong to one
// group. A field name that the query does not deliver drops its column without a message.
const TMdlpGridCol kIncomeCols[] = {
    {"date_mdlp", "Дата/время|Получения"}, {"date_processed_mdlp", "Дата/время|Обработки"}, {"document_id", "ID документа"},
    {"sender", "Отправитель|ID адреса"}, {"sender_sys_id", "Отправитель|ID организации"},
    {"sender_name_orgs", "Отправитель|Наш справочник|Наименование"}, {"sender_id_orgs", "Отправитель|Наш справочник|ID"},
    {"receiver", "Получатель|ID адреса"}, {"receiver_sys_id", "Получатель|ID организации"},
    {"receiver_name_orgs", "Получатель|Наш справочник|Наименование"}, {"receiver_id_orgs", "Получатель|Наш справочник|ID"},
    {"doc_type", "Тип документа|Код"}, {"DOC_TYPE_TEXT", "Тип документа|Наименование"},
    {"doc_status", "Статус документа в МДЛП|Код"}, {"doc_status_text", "Статус документа в МДЛП|Расшифровка"},
    {"file_uploadtype", "Тип загрузки|Код"}, {"file_uploadtype_text", "Тип загрузки|Расшифровка"}, {"doc_version", "Версия"},
    {"request_id", "Сквозной ID документа"}, {"date_mdlp_orig", "Дата/время|Получения (ориг)"},
    {"date_processed_mdlp_orig", "Дата/время|Обработки (ориг)"}, {"regdt", "Дата/вр.|изменения в записи"},
    {"regdt_created", "Дата/вр.|создания записи"}, {"regdt_processed", "Результат обработки|дата/вр."},
    {"result_processed", "Результат обработки|код"}, {"result_processed_name", "Результат обработки|Расшифровка"},
    {"result_processed_txt", "Результат обработки|Текст"}, {"id_orgs", "Организация|ID"},
    {"Name_org", "Организация|Наименование"}, {"ID", "ID"}};

// Differs from the incoming list where the data differ: the receiver may be an address or an
// organisation, and the ticket time and processing status take the place of the processing result.
const TMdlpGridCol kOutcomeCols[] = {
    {"date_mdlp", "Дата/время|Получения"}, {"date_processed_mdlp", "Дата/время|Обработки"}, {"document_id", "ID документа"},
    {"sender", "Отправитель|ID адреса"}, {"sender_sys_id", "Отправитель|ID организации"},
    {"sender_name_orgs", "Отправитель|Наш справочник|Наименование"}, {"sender_id_orgs", "Отправитель|Наш справочник|ID"},
    {"receiver", "Получатель|ID адреса или организации"}, {"receiver_name_orgs", "Получатель|Наш справочник|Наименование"},
    {"receiver_id_orgs", "Получатель|Наш справочник|ID"}, {"doc_type", "Тип документа|Код"},
    {"DOC_TYPE_TEXT", "Тип документа|Наименование"}, {"doc_status", "Статус документа|Код"},
    {"doc_status_text", "Статус документа|Расшифровка"}, {"file_uploadtype", "Тип загрузки|Код"},
    {"file_uploadtype_text", "Тип загрузки|Расшифровка"}, {"doc_version", "Версия"}, {"request_id", "Сквозной ID документа"},
    {"date_mdlp_orig", "Дата/время|Получения (ориг)"}, {"date_processed_mdlp_orig", "Дата/время|Обработки (ориг)"},
    {"regdt", "Дата/вр.|изменения в записи"}, {"regdt_created", "Дата/вр.|создания записи"},
    {"regdt_ticket_processed", "Дата/вр.|Обработки тикета"},
    {"processing_doc_status_txt", "Статус обработки документа|Расшифровка"},
    {"processing_doc_status", "Статус обработки документа|Код"}, {"id_orgs", "Организация|ID"},
    {"Name_org", "Организация|Наименование"}, {"ID", "ID"}};

}  // namespace

void SetMdlpJournalSource(TFbDatabase* DB, MdlpClient* Client)
{
    g_mdlpJournalFormsDb = DB;
    g_mdlpJournalFormsClient = Client;
}

// ---------------------------------------------------------------- the thread

TMDLPJournalThread::TMDLPJournalThread(bool Out) : TDBThread(true, enUIB), FOut(Out) {}

void TMDLPJournalThread::Execute()
{
    TDBThread::Execute();
    // The decoded texts are added still on the worker thread, so the window receives finished
    // rows. A failed or stopped query leaves nothing to decode.
    if (!ExceptionMessage().isEmpty() || Terminated()) return;
    FillMdlpJournalTexts(ReturnData(), FOut);
}

// ---------------------------------------------------------------- the window

TMDLPJournalForm::TMDLPJournalForm(bool Out, QWidget* Parent)
    : QWidget(Parent), FOut(Out), FCDS(std::make_unique<TClientDataSet>())
{
    // The same name serves as object name, settings section and registered form name, so FOut must
    // be set before this line; the initialiser list does that.
    setObjectName(ClassName());
    setWindowTitle(Out ? QStringLiteral("МДЛП - исходящие документы") : QStringLiteral("МДЛП - входящие документы"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1100, 680);
    // If building fails, the user gets a hint and the window stays as far as it was built.
    // FStateRead is then still false, so the destructor does not overwrite the stored settings
    // with defaults.
    try {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(2, 2, 2, 2);
        FBar = new QToolBar(this);
        FBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        l->addWidget(FBar);
        PageControl = mdlpGuiNamed(new QTabWidget(this), "PageControl1");
        l->addWidget(PageControl, 1);
        // Adds the filter tab, which therefore becomes the first one; the data tab is added last.
        buildFilters();

        auto* misc = new QWidget(PageControl);
        auto* ml = new QFormLayout(misc);
        EditSaveDir = mdlpGuiNamed(new QLineEdit(misc), "EditSaveDir");
        ml->addRow(QStringLiteral("Каталог для сохранения файлов:"), EditSaveDir);
        PageControl->addTab(misc, QStringLiteral("Разное"));
        auto* colours = new QWidget(PageControl);
        // The colour controls exist before the grid does, which is why ApplyColours tests Grid5.
        buildColours(colours);
        PageControl->addTab(colours, QStringLiteral("Цвета"));
        PageData = new QWidget(PageControl);
        auto* dl = new QVBoxLayout(PageData);
        Grid5 = mdlpGuiNamed(new TznDBGrid(PageData), "Grid5");
        Grid5->SetReadOnly(true);
        dl->addWidget(Grid5, 1);
        LabCount = new QLabel(PageData);
        dl->addWidget(LabCount);
        PageControl->addTab(PageData, QStringLiteral("Данные"));

        // ---- commands
        auto act = [this](const char* Name, const QString& Caption) { return MdlpNewAction(this, Name, Caption); };
        ActionOpen = act("ActionOpen", QStringLiteral("Открыть"));
        ActionOpen->setShortcut(QKeySequence(Qt::Key_F3));
        BtnLoadNewDocs = act("BtnLoadNewDocs", QStringLiteral("Новые"));
        ActionSave = act("ActionSave", QStringLiteral("Документ"));
        BtnReloadDoc = act("BtnReloadDoc", QStringLiteral("из МДЛП"));
        BtnParseDoc = act("BtnParseDoc", QStringLiteral("Обработать"));
        NCheckMDLPBad = act("NCheckMDLPBad", QStringLiteral("Пометить документ (или снять метку) как игнорируемый при импорте"));
        ActionEnter = act("ActionEnter", QStringLiteral("Выбрать"));
        // Created disabled and hidden, and nothing in this source connects it to a handler or puts
        // it on the toolbar.
        ActionEnter->setEnabled(false);
        ActionEnter->setVisible(false);
        FBar->addAction(ActionOpen);
        FBar->addAction(BtnLoadNewDocs);
        // Main button and menu items all lead to ShowDocument, which looks at the checked item to
        // decide between viewer and file.
        MdlpAddRadioPair(this, FBar, ActionSave, "NSaveToXML", "NSaveToFile", NSaveToXML, NSaveToFile, [this] { ShowDocument(false); });
        // Only outgoing documents have tickets. The incoming window has neither ActionTicket nor
        // its radio pair, so ShowDocument(true) is meant for the outgoing one alone.
        if (FOut) {
            ActionTicket = act("ActionTicket", QStringLiteral("Тикет"));
            MdlpAddRadioPair(this, FBar, ActionTicket, "NSaveToXML1", "NSaveToFile1", NSaveToXML1, NSaveToFile1,
                             [this] { ShowDocument(true); });
        }
        FBar->addAction(BtnReloadDoc);
        FBar->addAction(BtnParseDoc);
        new TToolbarHelper(this, FBar, {});

        connect(ActionOpen, &QAction::triggered, this, [this] { ActionOpenExecute(); });
        connect(BtnLoadNewDocs, &QAction::triggered, this, [this] { LoadNewDocs(); });
        connect(ActionSave, &QAction::triggered, this, [this] { ShowDocument(false); });
        if (ActionTicket) connect(ActionTicket, &QAction::triggered, this, [this] { ShowDocument(true); });
        connect(BtnReloadDoc, &QAction::triggered, this, [this] { ReloadDoc(); });
        connect(BtnParseDoc, &QAction::triggered, this, [this] { ParseDoc(); });
        connect(NCheckMDLPBad, &QAction::triggered, this, [this] { ToggleIgnore(); });

        auto* popup = new QMenu(Grid5);
        QAction* doc = popup->addAction(QStringLiteral("Документ"), this, [this] { ShowDocument(false); });
        popup->setDefaultAction(doc);
        popup->addAction(NCheckMDLPBad);
        Grid5->SetPopupMenu(popup);
        Grid5->OnDblClick = [](TznDBGrid* G) { G->ClickDefaultPopup(); };
        // Picks the colour rules for a cell from its row. The rules add up: a document that is
        // ignored and not yet processed gets IGNORED and then NOTPROCESSED. The names must match
        // those that ApplyColours registers.
        Grid5->OnGetCellParams = [this](TznDBGrid* G, TField* F, TCellFont& Font, TColor& Bg, bool) {
            TCellPaint p(G->ShowColumnProperties(), F, Bg, Font);
            if (!p.Empty("regdt_ignore")) p.Apply("IGNORED");
            if (p.Empty("regdt_processed")) p.Apply("NOTPROCESSED");
            if (FOut && p.Empty("regdt_ticket_processed")) p.Apply("NOTPROCESSEDTICKET");
        };
        new TznFormSaver(this);
        // Must follow the building of all controls and actions, because it reads settings into
        // them and finally applies the colours to the grid.
        readState();
        PageControl->setCurrentIndex(0);
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Ошибка при открытии формы \"") + windowTitle() + QLatin1Char('"'));
    }
}

TMDLPJournalForm::~TMDLPJournalForm()
{
    // Covers a window destroyed without being closed. The callback goes first, so finish cannot
    // touch a half-destroyed window, and the wait is needed because the thread writes into FCDS.
    if (FThread) {
        FThread->OnTerminate = nullptr;
        FThread->Terminate();
        FThread->wait();
    }
    // An exception leaving a destructor would end the program, so a failure to save the settings
    // is dropped.
    try {
        writeState();
    } catch (const Exception&) {
    }
    // FCDS is destroyed with the members, before the child widgets, so the grid must release it
    // now.
    if (Grid5) Grid5->SetDataSet(nullptr);
}

void TMDLPJournalForm::closeEvent(QCloseEvent* E)
{
    // A list run ends first: its rows go into this window's dataset.
    if (FThread) {
        // With the callback removed finish does not run, so the pointer has to be cleared by hand
        // below; the destructor then finds no thread to wait for.
        FThread->OnTerminate = nullptr;
        FThread->Terminate();
        FThread->wait();
        FThread = nullptr;
    }
    QWidget::closeEvent(E);
}

QString TMDLPJournalForm::ClassName() const
{
    // These strings are also the settings sections. Changing one would detach the window from its
    // stored settings and from its registered name.
    return FOut ? QStringLiteral("TMDLPOutcomeForm") : QStringLiteral("TMDLPIncomeForm");
}

TFbDatabase* TMDLPJournalForm::database() const
{
    // The window's own database wins over the program-wide one, and the data module is the last
    // resort; the result may be null.
    if (DB) return DB;
    if (g_mdlpJournalFormsDb) return g_mdlpJournalFormsDb;
    return DM() ? DM()->GetFibDB() : nullptr;
}

MdlpClient* TMDLPJournalForm::client() const
{
    // Follows the same order as database(), ending with the module's client. Callers test the
    // result for null.
    if (Client) return Client;
    if (g_mdlpJournalFormsClient) return g_mdlpJournalFormsClient;
    return MdlpModuleClient();
}

void TMDLPJournalForm::buildFilters()
{
    PageGeneral = new QWidget(PageControl);
    auto* f = new QFormLayout(PageGeneral);
    auto fixed = [this](QWidget* W, QCheckBox*& Fix, const char* FixName) {
        // Without a check box name the control goes into the form as it is; the sort order uses
        // this, since it is stored regardless of a check box.
        if (FixName) return MdlpFixedRow(PageGeneral, W, Fix, FixName);
        return W;
    };
    QCheckBox* none = nullptr;
    auto partyRow = [this](QLineEdit*& E, const char* Name) { return MdlpPartyRow(PageGeneral, E, Name); };
    f->addRow(QStringLiteral("Отправитель (ID):"), partyRow(EditSenderID, "EditSenderID"));
    f->addRow(QStringLiteral("Получатель (ID):"), partyRow(EditReceiverID, "EditReceiverID"));
    EditMinDate = MdlpNewDateEdit(PageGeneral, "EditMinDate");
    EditMaxDate = MdlpNewDateEdit(PageGeneral, "EditMaxDate");
    f->addRow(QStringLiteral("Дата с:"), fixed(EditMinDate, CheckFixMinDate, "CheckFixMinDate"));
    f->addRow(QStringLiteral("Дата по:"), fixed(EditMaxDate, CheckFixMaxDate, "CheckFixMaxDate"));
    // This combo and the status combos with the single item "ВСЕ" are placeholders until readState
    // puts in the vocabulary, so the window has a valid index 0 even if that fails.
    EditDocType = mdlpJournalFormsCombo(PageGeneral, "EditDocType", {QStringLiteral("ВСЕ")});
    f->addRow(QStringLiteral("Тип документа:"), fixed(EditDocType, CheckFixDocType, "CheckFixDocType"));
    EditDocStatus = mdlpJournalFormsCombo(PageGeneral, "EditDocStatus", {QStringLiteral("ВСЕ")});
    f->addRow(QStringLiteral("Статус документа:"), fixed(EditDocStatus, CheckFixDocStatus, "CheckFixDocStatus"));
    // Each direction creates only its own combos. Code shared by both directions must test FOut or
    // the pointer before using them, as Filter and writeState do.
    if (FOut) {
        EditProcessingDocStatus = mdlpJournalFormsCombo(PageGeneral, "EditProcessingDocStatus", {QStringLiteral("ВСЕ")});
        f->addRow(QStringLiteral("Статус обработки документа:"),
                  fixed(EditProcessingDocStatus, CheckFixProcessingDocStatus, "CheckFixProcessingDocStatus"));
        EditTicketProcessed = mdlpJournalFormsCombo(PageGeneral, "EditTicketProcessed",
                                    {QStringLiteral("Все"), QStringLiteral("Обработанные"), QStringLiteral("Не обработанные")});
        f->addRow(QStringLiteral("Обработка тикета:"), fixed(EditTicketProcessed, CheckFixTicketProcessed, "CheckFixTicketProcessed"));
    } else {
        // The filter passes on the index, so the order of these items is part of its meaning.
        // Adding one also means raising the limit of 4 in readState.
        EditProcessedStatus = mdlpJournalFormsCombo(PageGeneral, "EditProcessedStatus",
                                    {QStringLiteral("ВСЕ"), QStringLiteral("НЕ обработанные"), QStringLiteral("Обработанные"),
                                     QStringLiteral("Обработанные успешно"), QStringLiteral("Обработанные с ошибками")});
        f->addRow(QStringLiteral("Обработка:"), fixed(EditProcessedStatus, CheckFixProcessedStatus, "CheckFixProcessedStatus"));
    }
    EditDocumentID = mdlpGuiNamed(new QLineEdit(PageGeneral), "EditDocumentID");
    f->addRow(QStringLiteral("ID документа:"), EditDocumentID);
    EditDocText = mdlpGuiNamed(new QLineEdit(PageGeneral), "EditDocText");
    f->addRow(QStringLiteral("Текст в документе:"), EditDocText);
    EditMainOrg = mdlpGuiNamed(new QComboBox(PageGeneral), "EditMainOrg");
    f->addRow(QStringLiteral("Наша организация:"), EditMainOrg);
    // The index goes into the filter as Order, so the items may not be rearranged without the SQL
    // builder.
    EditOrder = mdlpJournalFormsCombo(PageGeneral, "EditOrder",
                      {QStringLiteral("Хронология попадания в базу"), QStringLiteral("Дата-время"),
                       QStringLiteral("Дата-время последнего изменения ")});
    f->addRow(QStringLiteral("Сортировка:"), fixed(EditOrder, none, nullptr));
    PageControl->addTab(PageGeneral, QStringLiteral("Общие"));
}

void TMDLPJournalForm::buildColours(QWidget* Page)
{
    auto* f = new QFormLayout(Page);
    // Builds one row of colour settings and stores the controls in the members passed by
    // reference. The lambda may capture everything by reference because it is used only inside
    // this function.
    auto group = [&](const QString& Caption, QLineEdit*& Fields, const char* FieldsName, TColorBox*& Font,
                     const char* FontName, TColor FontDefault, TColorBox*& Bg, const char* BgName, TColor BgDefault,
                     QCheckBox*& Bold, const char* BoldName) {
        Fields = mdlpGuiNamed(new QLineEdit(Page), FieldsName);
        Font = mdlpGuiNamed(new TColorBox(Page), FontName);
        // The defaults are set before the signals are connected, so building a row does not call
        // ApplyColours while other controls are still missing.
        Font->SetSelected(FontDefault);
        Bg = mdlpGuiNamed(new TColorBox(Page), BgName);
        Bg->SetSelected(BgDefault);
        Bold = mdlpGuiNamed(new QCheckBox(QStringLiteral("жирн."), Page), BoldName);
        auto* row = new QWidget(Page);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new QLabel(QStringLiteral("поля:"), row));
        h->addWidget(Fields, 1);
        h->addWidget(new QLabel(QStringLiteral("шрифт:"), row));
        h->addWidget(Font);
        h->addWidget(new QLabel(QStringLiteral("фон:"), row));
        h->addWidget(Bg);
        h->addWidget(Bold);
        f->addRow(Caption, row);
        // Any change in the row is applied to the grid at once; there is no separate confirmation.
        connect(Fields, &QLineEdit::textChanged, this, [this] { ApplyColours(); });
        connect(Font, &QComboBox::currentIndexChanged, this, [this] { ApplyColours(); });
        connect(Bg, &QComboBox::currentIndexChanged, this, [this] { ApplyColours(); });
        connect(Bold, &QCheckBox::toggled, this, [this] { ApplyColours(); });
    };
    group(QStringLiteral("Игнорируемые документы:"), EditIgnoredFields, "EditIgnoredFields", EditColorIgnored,
          "EditColorIgnored", clNone, EditColorIgnoredBG, "EditColorIgnoredBG", clBtnFace, CheckBoldColorIgnored,
          "CheckBoldColorIgnored");
    // Both branches fill the same "not processed" members, but with different object names and
    // default colours; the ticket row exists only for outgoing documents.
    if (FOut) {
        group(QStringLiteral("Не обработанные документы:"), EditNotProcessedFields, "EditNotProcessedFields1",
              EditColorNotProcessed, "EditColorNotProcessed1", clNone, EditColorNotProcessedBG, "EditColorNotProcessed1BG",
              clNone, CheckBoldColorNotProcessed, "CheckBoldColorNotProcessed1");
        group(QStringLiteral("Не обработанные тикеты:"), EditNotProcessedTicketFields, "EditNotProcessedTicketFields",
              EditColorNotProcessedTicket, "EditColorNotProcessedTicket", clBlue, EditColorNotProcessedTicketBG,
              "EditColorNotProcessedTicketBG", clNone, CheckBoldColorNotProcessedTicket, "CheckBoldColorNotProcessedTicket");
    } else {
        group(QStringLiteral("Не обработанные документы:"), EditNotProcessedFields, "EditNotProcessedFields",
              EditColorNotProcessed, "EditColorNotProcessed", clNavy, EditColorNotProcessedBG, "EditColorNotProcessedBG",
              clNone, CheckBoldColorNotProcessed, "CheckBoldColorNotProcessed");
    }
}

void TMDLPJournalForm::ApplyColours()
{
    // Lets the function be called while the window is still being built: before the grid or the
    // colour page exists there is nothing to apply.
    if (!Grid5 || !CheckBoldColorIgnored) return;
    // Setting a property again under the same name is how a changed colour reaches the grid; the
    // painting callback refers to it by that name.
    Grid5->SetShowColumnProperty(QStringLiteral("IGNORED"), EditIgnoredFields->text(), EditColorIgnored->Selected(),
                                 EditColorIgnoredBG->Selected(), CheckBoldColorIgnored->isChecked());
    Grid5->SetShowColumnProperty(QStringLiteral("NOTPROCESSED"), EditNotProcessedFields->text(),
                                 EditColorNotProcessed->Selected(), EditColorNotProcessedBG->Selected(),
                                 CheckBoldColorNotProcessed->isChecked());
    if (FOut)
        Grid5->SetShowColumnProperty(QStringLiteral("NOTPROCESSEDTICKET"), EditNotProcessedTicketFields->text(),
                                     EditColorNotProcessedTicket->Selected(), EditColorNotProcessedTicketBG->Selected(),
                                     CheckBoldColorNotProcessedTicket->isChecked());
    Grid5->viewport()->update();
}

void TMDLPJournalForm::readState()
{
    TFbDatabase* db = database();
    // Without a database there is no organisation list: FOrgs stays null and MainOrgID gives 0.
    if (db) {
        FOrgs = new TMDLPOurOrgsHelper(EditMainOrg, true, db);
        EditMainOrg->setCurrentIndex(0);
    }
    TAppIniFile* ini = AppIniFile();
    const QString s = ClassName();
    // These controls are restored unconditionally. The two dates are left out on purpose, since
    // they are restored only when their check box, read in this list, is set.
    QList<QWidget*> comps{CheckFixMinDate, CheckFixMaxDate, CheckFixDocType, CheckFixDocStatus, EditOrder,
                          EditIgnoredFields, EditColorIgnored, EditColorIgnoredBG, CheckBoldColorIgnored,
                          EditNotProcessedFields, EditColorNotProcessed, EditColorNotProcessedBG, CheckBoldColorNotProcessed};
    if (FOut)
        comps << CheckFixProcessingDocStatus << CheckFixTicketProcessed << EditNotProcessedTicketFields
              << EditColorNotProcessedTicket << EditColorNotProcessedTicketBG << CheckBoldColorNotProcessedTicket;
    else
        comps << CheckFixProcessedStatus;
    if (ini) {
        // One stored flag describes the pair: the second item is always set to the opposite of the
        // first, and the viewer is the default.
        NSaveToXML->setChecked(ini->ReadBool(s, QStringLiteral("SaveVar"), true));
        NSaveToFile->setChecked(!NSaveToXML->isChecked());
        for (QWidget* w : comps) ReadComponent(*ini, w);
        EditSaveDir->setText(ini->ReadString(s, QStringLiteral("SaveDir"), QString()));
    }
    // Without a kept date the list starts from today and has no upper limit, because EditMaxDate
    // was created empty.
    EditMinDate->setDate(QDate::currentDate());
    // Relies on the check boxes having been read in the loop above; run earlier, it would see them
    // unchecked.
    if (ini && CheckFixMinDate->isChecked()) ReadComponent(*ini, EditMinDate);
    if (ini && CheckFixMaxDate->isChecked()) ReadComponent(*ini, EditMaxDate);
    // A shared storage setting, if there is one, prefills the receiver for either direction; the
    // user may still change it.
    if (const QString storage = MdlpFilterStorageID(); !storage.isEmpty()) EditReceiverID->setText(storage);
    // Passes the state of the "keep" box on, so a stored index is used only when the user asked
    // for it. The boxes must therefore be read before this is called.
    auto fill = [&](QComboBox* C, const QStringList& Items, QCheckBox* Fix, const char* Key, const QString& Header) {
        MdlpFillCombo(C, Items, ini, s, Key, Fix->isChecked(), Header);
    };
    fill(EditDocStatus, MdlpVocabItems(MDLPDocStatuses(), false), CheckFixDocStatus, "DocStatus",
         QStringLiteral("Ошибка при инициализации списка статусов документов"));
    if (FOut) {
        fill(EditProcessingDocStatus, MdlpVocabItems(MDLPProcessingStatuses(), false), CheckFixProcessingDocStatus,
             "ProcessingDocStatus", QStringLiteral("Ошибка при инициализации списка статусов обработки документов"));
        // A stored index beyond the list is pulled to its nearest end: 7 becomes 2 and -1 becomes
        // 0. The combos filled through MdlpFillCombo fall back to the first item instead.
        if (ini && CheckFixTicketProcessed->isChecked())
            EditTicketProcessed->setCurrentIndex(std::clamp(ini->ReadInteger(s, QStringLiteral("TicketProcessed"), 0), 0, 2));
    } else if (ini && CheckFixProcessedStatus->isChecked()) {
        EditProcessedStatus->setCurrentIndex(std::clamp(ini->ReadInteger(s, QStringLiteral("ProcessedStatus"), 0), 0, 4));
    }
    // Each direction has its own list of types, so the same index means different types. Separate
    // sections keep the stored values from mixing.
    fill(EditDocType, MdlpVocabItems(FOut ? MDLPOutcomeDocTypes() : MDLPIncomeDocTypes(), true), CheckFixDocType, "DocType",
         QStringLiteral("Ошибка при инициализации списка типа документов"));
    // Marking a document as ignored is reserved for administrators; ToggleIgnore tests this state
    // again.
    NCheckMDLPBad->setEnabled(FBUserProgram().IsAdmin());
    // Set only once everything has been read, which allows writeState to save.
    FStateRead = true;
    // Called explicitly, because controls whose stored value equals the default emit no change
    // signal.
    ApplyColours();
}

void TMDLPJournalForm::writeState()
{
    TAppIniFile* ini = AppIniFile();
    // A window whose state was not fully read would otherwise save its defaults over the user's
    // settings.
    if (!ini || !FStateRead) return;
    const QString s = ClassName();
    ini->WriteBool(s, QStringLiteral("SaveVar"), NSaveToXML->isChecked());
    ini->WriteString(s, QStringLiteral("SaveDir"), EditSaveDir->text());
    // Indices are written whether or not the "keep" box is set; the box decides only at the next
    // reading. They are positions, so a changed vocabulary order gives a stored value another
    // meaning.
    ini->WriteInteger(s, QStringLiteral("DocStatus"), EditDocStatus->currentIndex());
    ini->WriteInteger(s, QStringLiteral("DocType"), EditDocType->currentIndex());
    if (FOut) {
        ini->WriteInteger(s, QStringLiteral("ProcessingDocStatus"), EditProcessingDocStatus->currentIndex());
        ini->WriteInteger(s, QStringLiteral("TicketProcessed"), EditTicketProcessed->currentIndex());
    } else {
        ini->WriteInteger(s, QStringLiteral("ProcessedStatus"), EditProcessedStatus->currentIndex());
    }
    // Unlike the list in readState this one includes both dates, because saving needs no
    // condition.
    QList<QWidget*> comps{CheckFixMinDate, CheckFixMaxDate, CheckFixDocType, CheckFixDocStatus, EditOrder, EditMinDate,
                          EditMaxDate, EditIgnoredFields, EditColorIgnored, EditColorIgnoredBG, CheckBoldColorIgnored,
                          EditNotProcessedFields, EditColorNotProcessed, EditColorNotProcessedBG, CheckBoldColorNotProcessed};
    if (FOut)
        comps << CheckFixProcessingDocStatus << CheckFixTicketProcessed << EditNotProcessedTicketFields
              << EditColorNotProcessedTicket << EditColorNotProcessedTicketBG << CheckBoldColorNotProcessedTicket;
    else
        comps << CheckFixProcessedStatus;
    for (QWidget* w : comps) WriteComponent(*ini, w);
}

// 0 means that no particular organisation is chosen, or that there is no list.
int64_t TMDLPJournalForm::MainOrgID() const { return FOrgs ? FOrgs->GetID() : 0; }

void TMDLPJournalForm::SetMainOrgID(int64_t ID)
{
    // Without a list the request is ignored, and the filter stays on any organisation.
    if (!FOrgs) return;
    if (ID == 0)
        EditMainOrg->setCurrentIndex(0);
    else
        FOrgs->SetID(ID);
}

TMdlpJournalFilter TMDLPJournalForm::Filter() const
{
    TMdlpJournalFilter f;
    f.Out = FOut;
    f.MinDate = MdlpDateOf(EditMinDate);
    f.MaxDate = MdlpDateOf(EditMaxDate);
    // The combos of the other direction do not exist, so their filter fields keep the defaults of
    // TMdlpJournalFilter.
    if (EditProcessedStatus) f.ProcessedStatus = EditProcessedStatus->currentIndex();
    if (EditProcessingDocStatus) f.ProcessingDocStatus = EditProcessingDocStatus->currentIndex();
    if (EditTicketProcessed) f.TicketProcessed = EditTicketProcessed->currentIndex();
    f.DocumentID = EditDocumentID->text().trimmed();
    f.SenderID = EditSenderID->text().trimmed();
    f.ReceiverID = EditReceiverID->text().trimmed();
    // Positions are passed, not codes: 0 is "ВСЕ", and n stands for row n - 1 of the vocabulary
    // that filled the combo.
    f.DocStatus = EditDocStatus->currentIndex();
    f.DocType = EditDocType->currentIndex();
    // Taken untrimmed, unlike the ids above, so spaces at the ends are part of the text searched
    // for.
    f.DocText = EditDocText->text();
    f.MainOrg = MainOrgID();
    f.Order = EditOrder->currentIndex();
    return f;
}

// ---------------------------------------------------------------- the list

void TMDLPJournalForm::ActionOpenExecute()
{
    // Also refuses to run during a request. Commands that reload the list must therefore call
    // endRequest first, or this call does nothing.
    if (FThread || FRequest) return;
    TMDLPJournalThread* th = nullptr;
    try {
        // The cast gives both branches of the conditional a common pointer type.
        th = FOut ? static_cast<TMDLPJournalThread*>(new TMDLPOutcomeThread) : new TMDLPIncomeThread;
        SetControlsEnabled(this, 2, false);
        // The grid lets go of the dataset before it is closed and filled on another thread;
        // attachGrid binds it again.
        Grid5->SetDataSet(nullptr);
        // The current ID travels with the thread as a parameter, so that finish can return to that
        // row. It has to be read before the dataset is closed.
        if (FCDS->Active() && !FCDS->IsEmpty()) th->SetParam(QStringLiteral("CurrID"), Variant(rowID()));
        FCDS->Close();
        // Drops the sorting of the previous list, so the new rows keep the order of the query.
        FCDS->IndexDefs.clear();
        FCDS->SetIndexFieldNames(QString());
        th->SetReturnData(FCDS.get());
        th->DisconnectAfterExecute = true;
        th->SetWaitForm(new TMyWaitOpening(FOut ? QStringLiteral("Просмотр реестра исходящих документов")
                                                : QStringLiteral("Просмотр реестра входящих документов"),
                                           this, this, true));
        th->FreeWaitForm = true;
        // The filter is read once, at the start; changes made in the controls afterwards count for
        // the next run.
        const TMdlpJournalSQL q = BuildMdlpJournalSQL(Filter());
        th->AddSQL(q.SQL);
        for (const auto& p : q.Params) th->SetParam(p.first, p.second);
        if (AppFlagExists(QStringLiteral("DEBUG"))) th->SaveSQLToFile(ClassName());
        th->OnTerminate = [this](TDBThread* t) { finish(t); };
        // Set before Start, so a second call is refused from the moment the thread runs.
        FThread = th;
        th->Start();
    } catch (const Exception& E) {
        FThread = nullptr;
        // The thread may have been created but not started, so it is freed here; deleting null is
        // harmless if its creation failed.
        delete th;
        SetControlsEnabled(this, 4, false);
        // The grid was detached above, so it is bound again even though the dataset may be closed.
        attachGrid();
        CreateHintE(E.Message(), FOut ? QStringLiteral("Ошибка при открытии реестра исходящих документов МДЛП")
                                      : QStringLiteral("Ошибка при открытии реестра входящих документов МДЛП"));
    }
}

void TMDLPJournalForm::finish(TDBThread* Th)
{
    // Cleared before anything else, so that code called from OnListDone can start another run.
    FThread = nullptr;
    SetControlsEnabled(this, 4, false);
    try {
        MdlpLogListTime(ClassName(), Th->StartTickCount);
        // Rows from a run that ended with an error are dropped, and the grid is then bound to a
        // closed dataset.
        if (!Th->ExceptionMessage().isEmpty()) FCDS->Close();
        if (FCDS->Active()) {
            if (TField* f = FCDS->FindField(QStringLiteral("result_processed_txt")))
                f->OnGetText = &TClassMemoTExt::TableMemoFieldNoCRGetText;
            PageControl->setCurrentWidget(PageData);
            // Goes to the first row before the search, which is where the cursor stays if the
            // former document is no longer in the list.
            FCDS->First();
            const Variant id = Th->GetParam(QStringLiteral("CurrID"));
            // The value is missing when the list was closed or empty at the start.
            if (!id.IsNull() && !id.IsEmpty()) FCDS->Locate(QStringLiteral("ID"), id);
        }
        attachGrid();
    } catch (const Exception& E) {
        CreateHintE(E.Message(), FOut ? QStringLiteral("Ошибка вывода реестра исходящих документов МДЛП")
                                      : QStringLiteral("Ошибка вывода реестра входящих документов МДЛП"));
    }
    // Stands outside the try block, so it reports the end of failed runs too.
    if (OnListDone) OnListDone();
}

void TMDLPJournalForm::attachGrid()
{
    // The array overload takes the number of columns from the array's type, which is why each
    // table is named directly.
    if (FOut)
        MdlpAttachGrid(Grid5, FCDS.get(), kOutcomeCols);
    else
        MdlpAttachGrid(Grid5, FCDS.get(), kIncomeCols);
    LabCount->setText(FCDS->Active() ? QStringLiteral("Записей: ") + QString::number(FCDS->RecordCount()) : QString());
    // Focus is moved only in a visible window; a list may also finish while the window is hidden.
    if (FCDS->Active() && isVisible()) Grid5->setFocus();
}

// Needs an open dataset with a current row, so callers ask needRow first or test the dataset
// themselves.
int64_t TMDLPJournalForm::rowID() const { return FCDS->FieldByName(QStringLiteral("ID"))->AsLargeInt(); }

bool TMDLPJournalForm::needRow(bool Warning)
{
    // The flag selects only the kind of hint, warning or error; the refusal is the same.
    auto say = [Warning](const QString& M) { Warning ? CreateHintW(M) : CreateHintE(M); };
    if (!FCDS->Active()) {
        say(QStringLiteral("Таблица не открыта"));
        return false;
    }
    if (FCDS->IsEmpty()) {
        say(QStringLiteral("Таблица пуста"));
        return false;
    }
    return true;
}

bool TMDLPJournalForm::beginRequest()
{
    // Refuses without a message while a request or a list run is active. After true the caller
    // must reach endRequest on every path, or the window accepts no further request or list.
    if (FRequest || FThread) return false;
    FRequest = true;
    return true;
}

void TMDLPJournalForm::endRequest() { FRequest = false; }

// ---------------------------------------------------------------- document and ticket

void TMDLPJournalForm::ShowDocument(bool Ticket)
{
    if (!needRow(false)) return;
    // An outgoing row without a document id is refused before the database is asked; incoming rows
    // are not tested.
    if (FOut && FCDS->FieldByName(QStringLiteral("document_id"))->AsString().trimmed().isEmpty()) {
        CreateHintE(QStringLiteral("Не указан ID документа в выбранной строке"));
        return;
    }
    const int64_t id = rowID();
    QString text;
    try {
        // The text is read from the database now, not from the list. False means the row has
        // disappeared since the list was loaded, and that gets its own message.
        if (!ReadMdlpJournalText(database(), FOut, id, Ticket, text)) {
            CreateHintW(MdlpJournalRowGoneText(FOut, id));
            return;
        }
    } catch (const Exception& E) {
        CreateHintE(E.Message());
        return;
    }
    // The row exists but holds no text, which is reported separately from a missing row.
    if (text.isEmpty()) {
        CreateHintW(QStringLiteral("Документ пуст! Необходимо скачать документ из МДЛП заново."));
        return;
    }
    // Document and ticket each have their own radio pair, so one may go to the viewer and the
    // other to a file.
    const bool toXml = Ticket ? NSaveToXML1->isChecked() : NSaveToXML->isChecked();
    if (toXml) {
        LastViewer = ShowXmlViewer(text);
        return;
    }
    const QString name = MdlpSaveAndOpen(EditSaveDir->text(), QStringLiteral("incomedoc"), text, OpenFile);
    // LastFile keeps the previous name when saving failed.
    if (!name.isEmpty()) LastFile = name;
}

// ---------------------------------------------------------------- requests

void TMDLPJournalForm::ReloadDoc()
{
    if (!needRow(false)) return;
    const QString docID = FCDS->FieldByName(QStringLiteral("document_id"))->AsString().trimmed();
    if (docID.isEmpty()) {
        CreateHintW(QStringLiteral("Не указан ID документа в МДЛП в данной записи"));
        return;
    }
    MdlpClient* c = client();
    // The client is tested first, so the request flag is not raised when there is nobody to ask.
    if (!c || !beginRequest()) return;
    int64_t org = MainOrgID();
    // The organisation chosen in the filter wins; with 0 there, the row's own is used: filter 0
    // and id_orgs 12 give 12.
    if (org == 0) org = FCDS->FieldByName(QStringLiteral("id_orgs"))->AsLargeInt();
    TLoadDocResultType r;
    try {
        {
            // The inner block removes the wait window before any result is shown. Its handle goes
            // into the loader, which is how the user's stop can reach a running request.
            TMyWait wait(QStringLiteral("Идет запрос документа в МДЛП"), this, this, true, true);
            TMdlpJournals j(*c, database());
            r = FOut ? j.LoadOutcomeDoc(org, docID, true, wait.Handle().get())
                     : j.LoadIncomeDoc(org, docID, true, wait.Handle().get());
        }
        // The flag is dropped on this path and in both handlers, before any message or reload.
        endRequest();
    } catch (const EAbort& E) {
        endRequest();
        CreateHintW(E.Message(), QStringLiteral("Остановлено пользователем"));
        return;
    } catch (const Exception& E) {
        endRequest();
        CreateHintE(E.Message(), QStringLiteral("Ошибка"));
        return;
    }
    // Nothing in the database has changed, so the list is not run again.
    if (r.LoadDocType == ldtNone) {
        CreateHintI(QStringLiteral("Данные в МДЛП не отличаются от сохраненных в базе"));
        return;
    }
    // Only starts the list thread, so the message below can appear before the new rows do.
    ActionOpenExecute();
    if (r.LoadDocType == ldtEdit)
        CreateHintI(QStringLiteral("Изменено"));
    else
        CreateHintC(QStringLiteral("Добавлен документ"));
}

void TMDLPJournalForm::ParseDoc()
{
    if (!needRow(false)) return;
    const int64_t id = rowID();
    // A zero ID cannot name a stored document, so the processor is not called.
    if (id == 0) {
        CreateHintE(QStringLiteral("Пустой ID в документе в таблице"));
        return;
    }
    if (!beginRequest()) return;
    try {
        const TMdlpDocProcessor& proc = MdlpDocProcessor();
        // The processor is plugged in by the program. If it is absent, the exception goes to the
        // handler below, which also ends the request.
        if (!proc) throw Exception(QStringLiteral("Обработка документов МДЛП в этой программе не подключена"));
        int result = 0;
        {
            TMyWait wait(QStringLiteral("Идет обработка документа"), this, this, false, true);
            result = proc(database(), FOut, id);
        }
        endRequest();
        // 1 means success, 0 and below not processed, 2 and above processed with an error.
        if (result == 1)
            CreateHintI(QStringLiteral("Документ обработан успешно"));
        else if (result <= 0)
            CreateHintW(QStringLiteral("Документ не обработан"));
        else
            CreateHintW(QStringLiteral("Документ обработан с ошибкой"));
        // Runs after each of the three results, since even a failed attempt may have changed the
        // row, and after endRequest, which it depends on.
        ActionOpenExecute();
    } catch (const Exception& E) {
        endRequest();
        CreateHintE(E.Message(), QStringLiteral("Ошибка при обработке документа"));
    }
}

void TMDLPJournalForm::LoadNewDocs()
{
    MdlpClient* c = client();
    if (!c || !beginRequest()) return;
    TMdlpRunReport r;
    {
        const TMdlpJournalRun run = FOut ? mjrLoadOutcome : mjrLoadIncome;
        // The block ends the wait window before the report is shown; its handle lets the user stop
        // the run.
        TMyWait wait(MdlpJournalWaitCaption(run, odtAllExceptCash), this, this, true, true);
        TMdlpJournals j(*c, database());
        r = RunMdlpJournal(j, run, odtAllExceptCash, false, wait.Handle().get());
    }
    endRequest();
    // Success gets the neutral hint, an error the error hint, and any other outcome, such as a
    // stop, a warning.
    const TMsgDlgType type = r.Outcome == mroSuccess ? mtCustom : r.Outcome == mroError ? mtError : mtWarning;
    CreateHint(r.Message, r.Header, r.DisplayTime, QString(), type);
    // Reloads whatever the outcome, because a run that broke off may already have stored some
    // documents.
    ActionOpenExecute();
}

void TMDLPJournalForm::ToggleIgnore()
{
    // The action's enabled state carries the administrator check of readState, so a direct call of
    // this method obeys it too.
    if (!NCheckMDLPBad->isEnabled() || !needRow(true)) return;
    const int64_t id = rowID();
    if (id == 0) {
        CreateHintW(QStringLiteral("ID пуст! Обратитесь в техподдержку."));
        return;
    }
    try {
        Variant v;
        // Changes the mark in the database and returns its new value in v; false means that the
        // document was not found.
        if (!ToggleMdlpIgnore(database(), FOut, id, v)) {
            CreateHintW(QStringLiteral("Не найден документ с ID = ") + QString::number(id));
            return;
        }
        // The new value is put into the loaded row instead of running the list again, so the
        // position and the other rows stay.
        FCDS->Edit();
        FCDS->FieldByName(QStringLiteral("regdt_ignore"))->SetValue(v);
        FCDS->Post();
        // The IGNORED colours depend on this field, so the visible cells are painted anew.
        Grid5->viewport()->update();
        // A null value means the mark was removed; any other means it was set.
        CreateHintC(v.IsNull() ? QStringLiteral("Документ убран из списка игнорируемых")
                               : QStringLiteral("Документ добавлен в список игнорируемых"));
    } catch (const Exception& E) {
        CreateHintE(E.Message());
    }
}

// Uses the strict form of the chooser: a place id is required, and an organisation id is not
// accepted in its stead.
void TMDLPJournalForm::ChooseParty(QLineEdit* Edit) { ChooseMdlpParty(Edit); }

// ---------------------------------------------------------------- openers


TMDLPIncomeForm* ShowMDLPIncomeDoc(int64_t ID_ORG, bool NewWindow, const QString& DOCUMENT_ID)
{
    // Clears both dates, so the default "from today" cannot hide an older document; the list
    // starts before the window is returned.
    return MdlpShowDocuments<TMDLPIncomeForm>(ID_ORG, NewWindow, DOCUMENT_ID);
}

TMDLPOutcomeForm* ShowMDLPOutcomeDoc(int64_t ID_ORG, bool NewWindow, const QString& DOCUMENT_ID)
{
    // Same path as for incoming documents; the list is still loading when the pointer is returned,
    // and OnListDone tells when it has ended.
    return MdlpShowDocuments<TMDLPOutcomeForm>(ID_ORG, NewWindow, DOCUMENT_ID);
}

void RegisterMdlpJournalForms()
{
    // The registered names equal ClassName for each direction. The factories pass no parent, and
    // delete-on-close frees the windows.
    RegisterProjectForm(QStringLiteral("TMDLPIncomeForm"), [](QObject*) -> QObject* { return new TMDLPIncomeForm(); },
                        QStringLiteral("МАРКИРОВКА:МДЛП"));
    RegisterProjectForm(QStringLiteral("TMDLPOutcomeForm"), [](QObject*) -> QObject* { return new TMDLPOutcomeForm(); },
                        QStringLiteral("МАРКИРОВКА:МДЛП"));
}
