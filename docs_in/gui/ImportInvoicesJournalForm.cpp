/*
 * Shows the register of imported supplier invoices in a grid and runs the commands on its entries,
 * from handing one over for import to answering the supplier. Open turns the filter widgets into a
 * query, gives a fresh FTable to a background thread and locks the pages; threadDone then attaches
 * the filled table to the grid and unlocks them. A running load is marked by a non-null FThread,
 * and FLoading silences rowMoved while code moves the cursor. Commands that change an entry bring
 * both the database and its row in FTable up to date, so the list needs no new query. With an
 * owner the form is a chooser driven by ExecModal; without one it is a child window that loads
 * itself when first shown.
 */
#include "docs_in/gui/ImportInvoicesJournalForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/UserErrors.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/IniComponents.h"
#include "core/gui/IniControls.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/OrgLookups.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_in/ImportJournal.h"
#include "docs_in/gui/ImportInvoiceForm.h"
#include "docs_in/gui/ImportJournalDialogs.h"
#include "goods/gui/ListThread.h"
#include "gridviews/FormSaver.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/EgaisImport.h"
#include "marking/EgaisOutgoing.h"
#include "marking/gui/ShowEGAISDocsForm.h"
#include "refbooks/RefElementOrgCodes.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/Rights.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const char* const kImportInvoicesJournalFormClass = "TImportInvoicesJournalForm";
// Section of the settings file under which the height of the result memo is kept.
const QString kImportInvoicesJournalFormSection = QStringLiteral("TImportInvoicesJournalForm");

// The position of an item is its meaning: MakeFilter passes on the bare currentIndex, so the order
// of Items has to stay in step with the code that builds the query from the filter.
QComboBox* importInvoicesJournalFormCombo(QWidget* P, const char* Name, const QStringList& Items)
{
    auto* c = new QComboBox(P);
    c->setObjectName(QLatin1String(Name));
    c->addItems(Items);
    return c;
}
// Name is plain Latin text, while Caption is a Russian literal and therefore has to be decoded as
// UTF-8.
QCheckBox* check(QWidget* P, const char* Name, const char* Caption)
{
    auto* c = new QCheckBox(QString::fromUtf8(Caption), P);
    c->setObjectName(QLatin1String(Name));
    return c;
}
TColorBox* colorBox(QWidget* P, const QString& Name, TColor Value)
{
    auto* c = new TColorBox(P);
    c->setObjectName(Name);
    c->SetSelected(Value);
    return c;
}
// clInfoBk and clSilver of the design as stored colours.
constexpr TColor kInfoBk = TColor(0xFF000018u);
constexpr TColor kSilver = 0xC0C0C0;
// Red sits in the low byte of a TColor, so 0x000080 is a dark red; read in the usual web order it
// would be navy.
constexpr TColor kMaroon = 0x000080;
}  // namespace

// The owner decides the mode. The replaceable handlers are set before the widgets are built, so
// the commands have a default behind each of them. An error while building or reading the settings
// is shown as a message and does not leave the constructor.
TImportInvoicesJournalForm::TImportInvoicesJournalForm(QWidget* Owner) : QWidget(Owner, Owner ? Qt::Window : Qt::Widget)
{
    FModal = Owner != nullptr;
    setObjectName(QString::fromLatin1(kImportInvoicesJournalFormClass));
    setWindowTitle(QStringLiteral("Реестр импортируемых накладных"));
    // Only the child window frees itself on closing. The chooser has to outlive its closing,
    // because its opener reads ChosenID after ExecModal has returned.
    if (!FModal) setAttribute(Qt::WA_DeleteOnClose);
    // Only the answer 1 counts as consent; whatever else GetConfirm returns is a refusal.
    Confirm = [](const QString& Q) { return GetConfirm(Q) == 1; };
    OpenFile = [](const QString& File) { QDesktopServices::openUrl(QUrl::fromLocalFile(File)); };
    EdoDialog = [](TEDOAnswerDialogForm& D) { return D.exec() == QDialog::Accepted; };
    EgaisDialog = [](TEgaisAnswerDialogForm& D) { return D.exec() == QDialog::Accepted; };
    // On cancel the result is -1 and Choice keeps the value the caller gave it. On acceptance both
    // the result and Choice hold the zero-based number of the picked row.
    SelectVariant = [this](const QString& Prompt, const QStringList& Choices, int& Choice) {
        TSelectRowsForm d(Prompt, Choices, this);
        if (d.exec() != QDialog::Accepted) return -1;
        Choice = d.Choice();
        return Choice;
    };
    TemplateDialog = [](TznRefElement* E) { return E->InsertDialog(); };
    try {
        buildUi();
        loadSettings();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при открытии формы ") + QString::fromLatin1(kImportInvoicesJournalFormClass));
    }
}

// A load may still be filling FTable here, so it has to end before the members go. The callback is
// removed first, otherwise threadDone would be called on a form that is half destroyed.
TImportInvoicesJournalForm::~TImportInvoicesJournalForm()
{
    if (FThread) {
        FThread->OnTerminate = nullptr;
        FThread->Terminate();
        FThread->wait();
    }
    // Covers a window destroyed without being closed; after closeEvent or ExecModal the settings
    // are already written and FSaved is set.
    if (!FSaved) saveSettings();
    // FTable is a member and dies before the child widgets, which the QWidget base deletes later.
    // Detaching it now keeps the grid from holding a pointer to a deleted table.
    Grid->SetDataSet(nullptr);
}

QAction* TImportInvoicesJournalForm::Action(const QString& Name) const { return findChild<QAction*>(Name); }

// Makes an action that calls a member function without arguments. R lets commands with a result,
// such as SourceData and OpenGeneratedInvoice, be bound like the void ones; the result is dropped.
// An Exception from the command is caught in the slot and shown, since it must not travel through
// Qt's event loop. Commands may therefore throw freely when started from here, while a direct
// caller has to catch for itself.
template <class R>
QAction* TImportInvoicesJournalForm::addCommand(const char* Name, const char* Caption, const char* Hint,
                                                 R (TImportInvoicesJournalForm::*Fn)())
{
    auto* a = new QAction(QString::fromUtf8(Caption), this);
    a->setObjectName(QLatin1String(Name));
    if (Hint) a->setToolTip(QString::fromUtf8(Hint));
    connect(a, &QAction::triggered, this, [this, Fn] {
        try {
            (this->*Fn)();
        } catch (const Exception& e) {
            ShowUserError(e, QStringLiteral(" "));
        }
    });
    return a;
}

void TImportInvoicesJournalForm::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    root->addWidget(bar);
    using F = TImportInvoicesJournalForm;
    // Built by hand because Open takes arguments and does not fit addCommand. The 0 asks for the
    // current row to be found again after the reload.
    auto* open = new QAction(QStringLiteral("Открыть/обновить"), this);
    open->setObjectName(QStringLiteral("ActionOpen"));
    connect(open, &QAction::triggered, this, [this] { Open(0); });
    bar->addAction(open);
    QAction* view = addCommand("ActionView", "Просмотр/импорт", nullptr, &F::ViewImport);
    QAction* del = addCommand("ActionDelete", "Удаление", nullptr, &F::ToggleDeleted);
    del->setShortcut(QKeySequence(Qt::Key_Delete));
    QAction* print = addCommand("ActionPrint", "Печать", nullptr, &F::Print);
    QAction* source = addCommand("ActionSource", "Исходные данные", nullptr, &F::SourceData);
    QAction* journal = addCommand("ActionJournal", "Журн.нак.", "Журнал генератора накладных", &F::ShowJournal);
    QAction* tmpl = addCommand("ActionTemplate", "Создать шаблон", "Создать шаблон для данного поставщика и грузополучателя",
                               &F::CreateTemplate);
    QAction* storages = addCommand("ActionCheckStorages", "Проверить склады", "Перепроверить склады для накладных",
                                   &F::CheckStoragesCommand);
    QAction* egais = addCommand("ActionImportEgais", "Импорт ЕГАИС", nullptr, &F::ImportEgais);
    QAction* egaisDocs = addCommand("ActionEgaisDocs", "Док-ты в ЕГАИС", nullptr, &F::ShowEgaisDocs);
    QAction* edo = addCommand("BtnEdoConfirm", "ЭДО-подтв.", "ЭДО - подтверждение документа или отказ", &F::EdoConfirm);
    QAction* delID = addCommand("BtnEdoClearID", "Удал.ID", "Удалить ID ЭДО в выделенном документе", &F::ClearEdoID);
    QAction* answer = addCommand("BtnEgaisAnswer", "Ответ в ЕГАИС", "Выгрузка ответа в ЕГАИС по выбранной накладной",
                                 &F::EgaisAnswer);
    // Adding the actions to the form as well ties the Delete shortcut to the window and not just
    // to the toolbar that shows the button.
    for (QAction* a : {view, del, print, source, journal, tmpl, storages, egais, egaisDocs, edo, delID, answer}) {
        bar->addAction(a);
        addAction(a);
    }
    QAction* generated = addCommand("ActionGenerated", "Открыть сгенерированную накладную", nullptr, &F::OpenGeneratedInvoice);

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    root->addWidget(Pages, 1);
    PageMain = new QWidget(Pages);
    PageMain->setObjectName(QStringLiteral("PageMain"));
    PageColors = new QWidget(Pages);
    PageColors->setObjectName(QStringLiteral("PageColors"));
    PageData = new QWidget(Pages);
    PageData->setObjectName(QStringLiteral("PageData"));
    Pages->addTab(PageMain, QStringLiteral("Общие настройки"));
    Pages->addTab(PageColors, QStringLiteral("Цвета"));
    Pages->addTab(PageData, QStringLiteral("Данные"));
    buildFilters();
    buildColours();

    // Data: the search strip, the grid, the total and the result memo.
    auto* dl = new QVBoxLayout(PageData);
    dl->setContentsMargins(0, 0, 0, 0);
    auto* strip = new QHBoxLayout;
    EditNumberDoc = new QLineEdit(PageData);
    EditNumberDoc->setObjectName(QStringLiteral("EditNumberDoc"));
    EditEDOStatus = new QLineEdit(PageData);
    EditEDOStatus->setObjectName(QStringLiteral("EditEDOStatus"));
    strip->addWidget(new QLabel(QStringLiteral("Номер документа:"), PageData));
    strip->addWidget(EditNumberDoc);
    strip->addWidget(new QLabel(QStringLiteral("Статус ЭДО:"), PageData));
    strip->addWidget(EditEDOStatus);
    strip->addStretch(1);
    dl->addLayout(strip);
    // Structured bindings cannot be captured by a lambda before C++20, hence the copies in f and
    // ed. The field names are string literals, so keeping the bare pointer is valid for the life
    // of the form. Enter repeats the search for an unchanged text, which helps after the list was
    // reloaded or the cursor moved away.
    for (auto [e, field] : {std::pair{EditNumberDoc, "number_doc"}, std::pair{EditEDOStatus, "edo_status"}}) {
        const char* f = field;
        QLineEdit* ed = e;
        connect(ed, &QLineEdit::textChanged, this, [this, ed, f] { search(ed, f); });
        connect(ed, &QLineEdit::returnPressed, this, [this, ed, f] { search(ed, f); });
    }
    Splitter = new QSplitter(Qt::Vertical, PageData);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    auto* top = new QWidget(Splitter);
    auto* tl = new QVBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    Grid = new TznDBGrid(top);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    tl->addWidget(Grid, 1);
    auto* sum = new QHBoxLayout;
    sum->addWidget(new QLabel(QStringLiteral("Итого на сумму:"), top));
    Labsummary = new QLabel(top);
    Labsummary->setObjectName(QStringLiteral("Labsummary"));
    QFont bold = Labsummary->font();
    bold.setBold(true);
    Labsummary->setFont(bold);
    sum->addWidget(Labsummary);
    sum->addStretch(1);
    tl->addLayout(sum);
    MemoResult = new QPlainTextEdit(Splitter);
    MemoResult->setObjectName(QStringLiteral("MemoResult"));
    MemoResult->setReadOnly(true);
    // The memo stays out of sight until SetResultData gets a non-empty text.
    MemoResult->setVisible(false);
    Splitter->addWidget(top);
    Splitter->addWidget(MemoResult);
    dl->addWidget(Splitter, 1);

    // Field names are plain Latin and titles are UTF-8, so the two are decoded differently below.
    // A bar in a title parts a group from the caption beneath it, up to three levels deep, as in
    // "Поставщик|Грузоотправитель|Наименование"; columns of one group stand side by side in this
    // list.
    static const struct {
        const char* Field;
        const char* Title;
        int Width;
    } kColumns[] = {
        {"IMPORT_DT", "Дата импорта", 110},
        {"CREATE_INVOICE_DT", "Дата приема накладной в нашу базу", 110},
        {"DATE_DELETED", "Удалено", 80},
        {"DATE_DOC", "Дата накладной", 80},
        {"NUMBER_DOC", "Номер документа", 90},
        {"SUMMARY", "Сумма по документу", 90},
        {"ROWS_CNT", "Строк в документе", 50},
        {"DUPLICATES_CNT", "Повтор номера накладной", 50},
        {"NAME_ORG", "Поставщик|Наименование", 160},
        {"ID_ORGS", "Поставщик|Код (внутр.)", 60},
        {"ID_ORG_EXTERN", "Поставщик|Код внешний", 80},
        {"NAME_ORG_INTERNAL", "Поставщик|Наименование (внутр.)", 160},
        {"ORG_ADV", "Поставщик|доп-но", 80},
        {"ID_CONSIGNOR", "Поставщик|Грузоотправитель|Код (внутр.)", 60},
        {"ID_CONSIGNOR_EXTERN", "Поставщик|Грузоотправитель|Код внешний", 80},
        {"NAME_CONSIGNOR", "Поставщик|Грузоотправитель|Наименование", 140},
        {"NAME_CONSIGNOR_INTERNAL", "Поставщик|Грузоотправитель|Наименование (внутр.)", 140},
        {"NAME_CONSIGNEE", "Грузополучатель|Наименование", 140},
        {"ID_CONSIGNEE_EXTERN", "Грузополучатель|Код внешний", 80},
        {"ID_CONSIGNEE", "Грузополучатель|ID (внутр.)", 60},
        {"NAME_CONSIGNEE_INTERNAL", "Грузополучатель|Наименование (внутр.)", 140},
        {"STORAGE_ADV", "Грузополучатель|доп-но", 80},
        {"DOC_REASON_ADV", "Основание -доп-но", 80},
        {"INFO_PREQ", "Заявка", 80},
        {"EXPORT_MAIN_DT", "Дата приема/передачи в центр. базу", 110},
        {"EDO_ID", "Эл.документооборот|ID", 100},
        {"EDO_STATUS", "Эл.документооборот|Статус", 100},
        {"EDO_REGDT", "Эл.документооборот|Дата/вр.", 110},
        {"EDO_IMPORT_MARKS_STATUS", "Эл.документооборот|Статус импорта марок", 100},
        {"ANSWER_DT", "Ответ поставщику|Дата", 110},
        {"ANSWER_TYPE_TXT", "Ответ поставщику|Тип ответа", 90},
        {"ANSWER_COMMENT", "Ответ поставщику|комментарий", 160},
        {"ID_EXTERN", "Код внешний", 80},
        {"DATE_REJECTED_ORG", "Отменено поставщиком", 80},
        {"SYSTAG", "Сист.метка", 60},
        {"EGAIS_WBREGID", "ЕГАИС|Регистрация|Код", 100},
        {"EGAIS_FIXDATE", "ЕГАИС|Регистрация|Дата", 80},
        {"EGAIS_ANSWER_TRANSPORTID", "ЕГАИС|Регистрация|Код ответа", 100},
        {"EGAIS_ANSWER_TICKET1_DT", "ЕГАИС|Тикет 1 по акту к данной накладной|Дата ", 110},
        {"EGAIS_ANSWER_TICKET1_TEXT", "ЕГАИС|Тикет 1 по акту к данной накладной|Текст ответа", 160},
        {"EGAIS_ANSWER_TICKET2_DT", "ЕГАИС|Тикет 2 по акту к данной накладной|Дата ", 110},
        {"EGAIS_ANSWER_TICKET2_TEXT", "ЕГАИС|Тикет 2 по акту к данной накладной|Текст ответа", 160},
        {"ID", "ID", 60},
    };
    for (const auto& c : kColumns) {
        TznColumn* col = Grid->Columns().Add(QString::fromLatin1(c.Field));
        col->Title.Caption = QString::fromUtf8(c.Title);
        col->SetWidth(c.Width);
    }
    // Called for each cell drawn. Several rules can hold for one entry and they are applied from
    // top to bottom, so their order matters: for a deleted entry that was not yet taken into the
    // base, DELETED is applied after NULLCREATEINVOICEDT. Each rule name must be one that
    // ApplyColours has given a style.
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* Field, TCellFont& Font, TColor& BG, bool) {
        TDataSet* ds = Field ? Field->DataSet() : nullptr;
        if (!ds) return;
        const TCellPaint cell(Grid->ShowColumnProperties(), Field, BG, Font);
        if (Selection && Selection->GetIsSelected(ds->FieldByName(QStringLiteral("ID"))->AsString())) cell.Apply("SELECTED");
        // Marks a find only while the box still holds the text the list was last queried with.
        // With "12" queried, the number "A-0123" is marked; once the box is changed to "123" the
        // mark goes until the next Open, even though the number still contains the text.
        const auto highlight = [&](QLineEdit* Edit, const char* F, const QString& Checked, const char* Rule) {
            const QString t = Edit->text();
            if (!t.isEmpty() && t == Checked && cell.Field(F) &&
                cell.Field(F)->AsString().contains(t, Qt::CaseInsensitive))
                cell.Apply(Rule);
        };
        highlight(EditNumberDoc, "NUMBER_DOC", CheckedNumberDoc, "NUMBER_DOC");
        highlight(EditEDOStatus, "EDO_STATUS", CheckedEDOStatus, "EDO_STATUS");
        if (cell.Field("SYSTAG") && cell.Field("SYSTAG")->AsString() == QStringLiteral("ЕГАИС")) cell.Apply("SYSTAGEGAIS");
        if (cell.Empty("CREATE_INVOICE_DT")) cell.Apply("NULLCREATEINVOICEDT");
        if (cell.Empty("ANSWER_DT")) cell.Apply("NULLANSWERDT");
        if (!cell.Empty("DATE_DELETED")) cell.Apply("DELETED");
        if (cell.Empty("EGAIS_WBREGID")) cell.Apply("NULLEGAISREG");
        if (!cell.Empty("DATE_REJECTED_ORG")) cell.Apply("REJECTEDORG");
        if (cell.Empty("EDO_ID")) cell.Apply("NOEDO_ID");
        else cell.Apply("EDO_ID");
        if (cell.Num("DUPLICATES_CNT") > 0) cell.Apply("DUPLICATES");
    };
    Grid->OnDblClick = [this](TznDBGrid*) { ViewImport(); };
    // Marks are kept by the value of ID and not by row position, which is why the other methods
    // ask GetIsSelected with the ID as a string.
    Selection = new TSelectionRowsHelper(Grid, QStringLiteral("ID"));
    auto* menu = new QMenu(this);
    menu->addAction(view);
    menu->addAction(source);
    menu->addAction(del);
    menu->addAction(generated);
    menu->addSeparator();
    // Inverting the mark needs a current row, so an empty table is refused here; marking all rows
    // below does without that test.
    QAction* sel = menu->addAction(QStringLiteral("Выделить позицию"), this, [this] {
        if (FTable && FTable->Active() && !FTable->IsEmpty() && Selection->Enabled()) Selection->InvertCurrent();
    });
    sel->setObjectName(QStringLiteral("ActionSelect"));
    sel->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    QAction* all = menu->addAction(QStringLiteral("Выделить все"), this, [this] {
        if (FTable && FTable->Active() && Selection->Enabled()) Selection->SelectAll();
    });
    all->setObjectName(QStringLiteral("ActionSelectAll"));
    all->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    QAction* none = menu->addAction(QStringLiteral("Снять пометки с выделенных"), this, [this] {
        if (Selection->Enabled()) Selection->Clear();
    });
    none->setObjectName(QStringLiteral("ActionUnselect"));
    // The menu made these actions, so they are added to the form too; otherwise their shortcuts
    // would depend on the popup menu.
    addActions({generated, sel, all, none});
    Grid->SetPopupMenu(menu);

    // The chooser's buttons.
    PanelOkCancel = new QWidget(this);
    PanelOkCancel->setObjectName(QStringLiteral("PanelOkCancel"));
    auto* pl = new QHBoxLayout(PanelOkCancel);
    pl->addStretch(1);
    BtnOk = new QPushButton(QStringLiteral("Принять"), PanelOkCancel);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), PanelOkCancel);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    pl->addWidget(BtnOk);
    pl->addWidget(BtnCancel);
    root->addWidget(PanelOkCancel);
    PanelOkCancel->setVisible(FModal);
    // Colour changes take effect when the user leaves the colour tab, since this runs for a switch
    // to one of the other tabs. It is connected last on purpose: adding the first tab already
    // changes the current tab, and at that moment Grid did not exist yet for ApplyColours to use.
    connect(Pages, &QTabWidget::currentChanged, this, [this](int) {
        if (Pages->currentWidget() != PageColors) ApplyColours();
    });
}

void TImportInvoicesJournalForm::buildFilters()
{
    auto* f = new QFormLayout(PageMain);
    EditOrg = new TznComboEdit(PageMain);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    // The element returned holds the ID of the organisation picked in the edit. MakeFilter falls
    // back on the typed text only when that ID is 0.
    OrgElement = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsInOrgs"));
    EditOrg2 = new TznComboEdit(PageMain);
    EditOrg2->setObjectName(QStringLiteral("EditOrg2"));
    Org2Element = InitComboEdit(EditOrg2, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    f->addRow(QStringLiteral("Поставщик:"), EditOrg);
    f->addRow(QStringLiteral("Грузополучатель:"), EditOrg2);
    auto* dates = new QHBoxLayout;
    EditMinDate = new TEmptyDateEdit(PageMain);
    EditMinDate->setObjectName(QStringLiteral("EditMinDate"));
    EditMaxDate = new TEmptyDateEdit(PageMain);
    EditMaxDate->setObjectName(QStringLiteral("EditMaxDate"));
    // When ticked, the start date saved at closing comes back next time; otherwise each new window
    // starts three days before today.
    CheckFixMinDate = check(PageMain, "CheckFixMinDate", "фиксировать");
    dates->addWidget(EditMinDate);
    dates->addWidget(new QLabel(QStringLiteral("по"), PageMain));
    dates->addWidget(EditMaxDate);
    dates->addWidget(CheckFixMinDate);
    dates->addStretch(1);
    f->addRow(QStringLiteral("Даты накладных:"), dates);
    EditOrder = importInvoicesJournalFormCombo(PageMain, "EditOrder", ImportJournalOrders());
    f->addRow(QStringLiteral("Сортировка:"), EditOrder);
    EditFilterHasStorage = importInvoicesJournalFormCombo(PageMain, "EditFilterHasStorage", ImportJournalHasStorageItems());
    f->addRow(QStringLiteral("Склад:"), EditFilterHasStorage);
    EditFilterCreateInvoiceDT = importInvoicesJournalFormCombo(PageMain, "EditFilterCreateInvoiceDT", ImportJournalCreateInvoiceItems());
    f->addRow(QStringLiteral("Прием в базу:"), EditFilterCreateInvoiceDT);
    EditFilterAnswer = importInvoicesJournalFormCombo(PageMain, "EditFilterAnswer", ImportJournalAnswerItems());
    f->addRow(QStringLiteral("Ответ поставщику:"), EditFilterAnswer);
    EditFilterEdoStatus = importInvoicesJournalFormCombo(PageMain, "EditFilterEdoStatus", ImportJournalEmptyItems());
    f->addRow(QStringLiteral("Статус ЭДО:"), EditFilterEdoStatus);
    EditFilterEDOID = importInvoicesJournalFormCombo(PageMain, "EditFilterEDOID", ImportJournalEDOIDItems());
    f->addRow(QStringLiteral("ID ЭДО:"), EditFilterEDOID);
    EditFilterInfoPreq = importInvoicesJournalFormCombo(PageMain, "EditFilterInfoPreq", ImportJournalEmptyItems());
    f->addRow(QStringLiteral("Заявка:"), EditFilterInfoPreq);
    CheckNotShowDeleted = check(PageMain, "CheckNotShowDeleted", "Не отображать документы, помеченные как удаленные");
    CheckNotShowRejectedOrg =
        check(PageMain, "CheckNotShowRejectedOrg", "Не отображать документы, помеченные как отмененные поставщиком");
    CheckNotShowDuplicates = check(PageMain, "CheckNotShowDuplicates", "Не отображать документы, помеченные как дубликаты");
    f->addRow(CheckNotShowDeleted);
    f->addRow(CheckNotShowRejectedOrg);
    f->addRow(CheckNotShowDuplicates);
}

// Lays out one line per colour rule and remembers its widgets in ColourGroups, which ApplyColours,
// loadSettings, saveSettings and CheckEditColors walk through. A new rule needs a line in this
// table and an Apply call with the same name in the grid's cell handler; with only one of the two
// it has no effect.
void TImportInvoicesJournalForm::buildColours()
{
    auto* g = new QGridLayout(PageColors);
    g->addWidget(new QLabel(QStringLiteral("Шрифт"), PageColors), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Фон"), PageColors), 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Поля (через \",\" или \";\", пусто - все)"), PageColors), 0, 3);
    // The table is static because the groups hold on to its texts. DFields is the default list of
    // columns the rule colours, and an empty list means all of them, as the heading above the
    // fields tells the user.
    static const struct {
        const char *Property, *Caption, *Font, *BG, *Fields;
        TColor DFont, DBG;
        const char* DFields;
    } kGroups[] = {
        {"NUMBER_DOC", "Найденный номер", "EditColorNumberDoc", "EditColorBGNumberdoc", "EditColorNumberDocFields", clNone, kInfoBk, ""},
        {"EDO_STATUS", "Найденный статус ЭДО", "EditColorEDOStatus", "EditColorBGEDOStatus", "EditColorEDOStatusFields", clNone, kInfoBk, ""},
        {"SYSTAGEGAIS", "Из ЕГАИС", "EditColorSYSTAGEGAIS", "EditColorBGSYSTAGEGAIS", "EditColorSysTagEgaisFields", clNone, clNone, ""},
        {"NULLCREATEINVOICEDT", "Не принятые в базу", "EditColorNotCreateInvoiceDT", "EditColorBGNotCreateInvoiceDT",
         "EditColorNotCreateInvoiceDTFields", clDefault, clNone, "date_doc,number_doc"},
        {"NULLANSWERDT", "Без ответа поставщику", "EditColorNullAnswerDT", "EditColorBGNullAnswerDT", "EditColorNullAnswerDTFields", clNone, clNone, ""},
        {"NULLEGAISREG", "Без регистрации в ЕГАИС", "EditColorNullEGAISREG", "EditColorBGNullEgaisREG", "EditColorNullEGAISREGFields", clNone, clNone, ""},
        {"REJECTEDORG", "Отмененные поставщиком", "EditColorRejectedOrg", "EditColorBGRejectedOrg", "EditColorRejectedOrgFields", clNone, clNone, ""},
        {"DELETED", "Удаленные", "EditColorDeleted2", "EditColorBGDeleted2", "EditColorDeletedFields2", clNone, kSilver,
         "import_dt,create_invoice_dt,date_deleted,summary"},
        {"EDO_ID", "С ID ЭДО", "EditColorEDO_ID", "EditColorBGEDO_ID", "EditColorEDO_IDFields", clGreen, clNone,
         "id_org,name_org,id_org_extern,name_org_internal,org_adv"},
        {"NOEDO_ID", "Без ID ЭДО", "EditColorNOEDO_ID", "EditColorBGNOEDO_ID", "EditColorNOEDO_IDFields", clNone, clNone, ""},
        {"DUPLICATES", "Дубликаты", "EditColorDublicates", "EditColorBGDublicates", "EditColorDublicatesFields", kMaroon, clNone,
         "date_doc,number_doc,import_dt,name_org,name_org_internal"},
    };
    // Row 0 holds the headings. After the loop row is one past the last group, and that empty row
    // takes the spare height so the groups stay together at the top.
    int row = 1;
    for (const auto& k : kGroups) {
        TColourGroup c;
        c.Property = k.Property;
        c.Font = colorBox(PageColors, QLatin1String(k.Font), k.DFont);
        c.BG = colorBox(PageColors, QLatin1String(k.BG), k.DBG);
        c.Fields = new QLineEdit(QString::fromLatin1(k.DFields), PageColors);
        c.Fields->setObjectName(QLatin1String(k.Fields));
        g->addWidget(new QLabel(QString::fromUtf8(k.Caption), PageColors), row, 0);
        g->addWidget(c.Font, row, 1);
        g->addWidget(c.BG, row, 2);
        g->addWidget(c.Fields, row, 3);
        ++row;
        ColourGroups << c;
    }
    g->setRowStretch(row, 1);
}

// Copies the state of the colour tab into the grid's styles under the rule names. It can be
// repeated at will: it runs after the settings are read and again on tab changes.
void TImportInvoicesJournalForm::ApplyColours()
{
    for (const TColourGroup& c : ColourGroups) {
        QString fields = c.Fields->text();
        // The user may part the fields with either sign, while the grid is given semicolons:
        // "date_doc,number_doc" becomes "date_doc;number_doc".
        fields.replace(u',', u';');
        Grid->SetShowColumnProperty(QLatin1String(c.Property), fields, CellStyle{c.Font->Selected(), c.BG->Selected(), 0});
    }
    // The colour of marked rows belongs to the program's settings and not to this form's colour
    // tab, so it is fetched anew each time; without settings it is red.
    const TColor sel = AppIniFile() ? AppIniFile()->ColorSelected() : clRed;
    Grid->SetShowColumnProperty(QStringLiteral("SELECTED"), QString(), CellStyle{sel, clNone, 0});
    Grid->update();
}

void TImportInvoicesJournalForm::loadSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (ini) {
        // Must be read before the start date, because the tick decides whether the stored date is
        // used at all. Both paths fall back on today minus three days.
        ReadComponent(*ini, CheckFixMinDate);
        if (CheckFixMinDate->isChecked()) ReadComponent(*ini, EditMinDate, Variant::FromDateTime(Date() - 3));
        else EditMinDate->SetValue(Date() - 3);
        ReadComponents(*ini, {EditOrder, EditFilterCreateInvoiceDT, EditFilterAnswer, EditFilterEdoStatus, EditFilterEDOID,
                              EditFilterInfoPreq, CheckNotShowDeleted, CheckNotShowRejectedOrg, CheckNotShowDuplicates,
                              EditFilterHasStorage});
        // The NULLEGAISREG group is left out here and in saveSettings alike, so its colours start
        // from the table's defaults in each window and changes to them last only as long as the
        // window.
        for (const TColourGroup& c : ColourGroups)
            if (QLatin1String(c.Property) != QLatin1String("NULLEGAISREG")) ReadComponents(*ini, {c.Font, c.BG, c.Fields});
        FSplitterDefault = ini->ReadSplitter(kImportInvoicesJournalFormSection, QStringLiteral("splitter"), 80, 30, 2000);
    } else {
        EditMinDate->SetValue(Date() - 3);
    }
    // The end date is neither stored nor restored. An empty end leaves the period open, so
    // invoices that arrive later are not hidden by an old limit.
    EditMaxDate->SetValue(0);
    // The position on screen is remembered for the child window alone; the chooser neither reads
    // nor overwrites it.
    if (!FModal) RestoreFormPlacement(this);
    ApplyColours();
    Pages->setCurrentWidget(PageMain);
}

void TImportInvoicesJournalForm::saveSettings()
{
    // Set before anything that can fail, so that closing followed by destruction writes the
    // settings once and a failed write is not tried again. Errors end here as a message, which
    // matters because the destructor calls this method too.
    FSaved = true;
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    try {
        Writecomponents(*ini, {EditMinDate, CheckFixMinDate, EditOrder, EditFilterCreateInvoiceDT, EditFilterAnswer,
                               EditFilterEdoStatus, EditFilterEDOID, EditFilterInfoPreq, CheckNotShowDeleted,
                               CheckNotShowRejectedOrg, CheckNotShowDuplicates, EditFilterHasStorage});
        for (const TColourGroup& c : ColourGroups)
            if (QLatin1String(c.Property) != QLatin1String("NULLEGAISREG")) Writecomponents(*ini, {c.Font, c.BG, c.Fields});
        // The height of a memo that is not on screen says nothing about the user's choice, so the
        // stored value is then left as it is.
        if (MemoResult->isVisible())
            ini->WriteInteger(kImportInvoicesJournalFormSection, QStringLiteral("splitter"), MemoResult->height());
        if (!FModal) SaveFormPlacement(this);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при закрытии формы ") + QString::fromLatin1(kImportInvoicesJournalFormClass));
    }
}

void TImportInvoicesJournalForm::closeEvent(QCloseEvent* e)
{
    if (!FSaved) saveSettings();
    QWidget::closeEvent(e);
}

void TImportInvoicesJournalForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The program's child window lists the register as soon as it is shown;
    // the chooser waits for its opener to set the supplier.
    if (!FOpenedOnce && !FModal) {
        FOpenedOnce = true;
        // The zero timer lets the show finish before the load starts. The state is tested again
        // when it fires, because the opener may have called Open in the meantime; with this as the
        // context the call is dropped if the form is gone.
        QTimer::singleShot(0, this, [this] {
            if (!FThread && !(FTable && FTable->Active())) Open(0);
        });
    }
}

// The element holds the value and the edit only displays it, so the text has to be refreshed after
// the ID is set from code. An opener of the chooser does this before ExecModal, which then lists
// that supplier.
void TImportInvoicesJournalForm::SetIDORG(int64_t Value)
{
    if (OrgElement) OrgElement->SetIDInt(Value);
    UpdateComboEditText(EditOrg);
}

int64_t TImportInvoicesJournalForm::GetIDORG() { return OrgElement ? OrgElement->IDInt() : 0; }

// Collects the state of all filter widgets into one value, so the query can be built without
// touching the widgets. It changes nothing and may be called at any time after the form is built.
TImportJournalFilter TImportInvoicesJournalForm::MakeFilter() const
{
    TImportJournalFilter f;
    f.IDOrg = OrgElement ? OrgElement->IDInt() : 0;
    // A picked organisation is matched by its ID. The typed text is passed on only when nothing
    // was picked, so the two are not combined; the consignee below follows the same rule.
    if (f.IDOrg == 0) f.OrgText = EditOrg->text();
    f.IDConsignee = Org2Element ? Org2Element->IDInt() : 0;
    if (f.IDConsignee == 0) f.ConsigneeText = EditOrg2->text();
    f.HasStorage = EditFilterHasStorage->currentIndex();
    // An empty date leaves the bound of the filter unset and does not pass on the zero date.
    if (!EditMinDate->IsEmpty()) f.MinDate = DateTimeToQDate(EditMinDate->Value());
    if (!EditMaxDate->IsEmpty()) f.MaxDate = DateTimeToQDate(EditMaxDate->Value());
    f.InfoPreq = EditFilterInfoPreq->currentIndex();
    f.CreateInvoiceDT = EditFilterCreateInvoiceDT->currentIndex();
    f.Answer = EditFilterAnswer->currentIndex();
    f.EdoStatus = EditFilterEdoStatus->currentIndex();
    f.EDOID = EditFilterEDOID->currentIndex();
    f.NotShowDeleted = CheckNotShowDeleted->isChecked();
    f.NotShowRejectedOrg = CheckNotShowRejectedOrg->isChecked();
    f.NotShowDuplicates = CheckNotShowDuplicates->isChecked();
    f.NumberDoc = EditNumberDoc->text();
    f.EDOStatus = EditEDOStatus->text();
    f.Order = EditOrder->currentIndex();
    return f;
}

// Returns 0 when the table is missing, closed or empty. Commands use that as the sign that there
// is no entry to work on, so 0 must not reach an update as a real ID.
int64_t TImportInvoicesJournalForm::CurrentID() const
{
    if (!FTable || !FTable->Active() || FTable->IsEmpty()) return 0;
    return FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt();
}

// Keeps the user off the filters, the grid and the toolbar while a thread fills the table. Open
// locks and threadDone unlocks, whether the load succeeded or not. The toolbar is found by the
// object name it got in buildUi.
void TImportInvoicesJournalForm::setControlsEnabled(bool Value)
{
    Pages->setEnabled(Value);
    if (auto* bar = findChild<QToolBar*>(QStringLiteral("ToolBar"))) bar->setEnabled(Value);
}

// Starts the load and normally returns before the data is there; the rest happens in threadDone.
// ID names the row to stand on afterwards, with 0 meaning the present one. WaitFor makes the call
// return after the load has ended, with the table ready for use if it went well. A bad filter is
// reported before anything is replaced, so the old list stays on screen.
void TImportInvoicesJournalForm::Open(int64_t ID, bool WaitFor)
{
    // One load at a time: a call during a running load is ignored, not queued.
    if (FThread) return;
    TImportJournalSQL q;
    try {
        const TImportJournalFilter f = MakeFilter();
        q = BuildImportJournalSQL(f);
        // Remembered together with the query, because finds are highlighted only while the boxes
        // still hold these texts.
        CheckedNumberDoc = f.NumberDoc;
        CheckedEDOStatus = f.EDOStatus;
        CheckEditColors();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по реестру импортируемых приодных накладных"));
        return;
    }
    // Has to be asked while the old table still exists; a few lines on it is replaced.
    if (ID == 0) ID = CurrentID();
    // Assigning the new table destroys the old one, so the grid must let go of it first.
    Grid->SetDataSet(nullptr);
    FTable = std::make_unique<TClientDataSet>();
    // Runs before each Post on this table, so commands that edit a row, such as recordEdo and
    // rereadRow, get the answer texts renewed without calling for it.
    FTable->BeforePost = [](TDataSet& DS) { SetImportJournalAnswerTexts(DS); };
    auto* th = new TDBImportInvoicesJournalThread;
    th->SQLText = q.SQL;
    for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it) th->SetParam(it.key(), it.value());
    // The wanted row travels with the thread, and threadDone reads it back to find its place in
    // the new list.
    th->SetParam(QStringLiteral("ID"), Variant(ID));
    // FThread and FLoading are set before the start, so threadDone finds a consistent state
    // however soon the thread ends.
    FThread = th;
    FLoading = true;
    FStartTC = int64_t(GetTickCount64());
    setControlsEnabled(false);
    StartListThread(this, th, FTable.get(), QStringLiteral("Идет сбор данных"), kImportInvoicesJournalFormClass,
                    &TImportInvoicesJournalForm::threadDone);
    // A null FThread means threadDone has already run and there is nothing to wait for. Otherwise
    // a local event loop keeps messages flowing, and the replaced callback has to call threadDone
    // itself before it ends that loop. The lambda refers to waiter on this stack, which holds
    // because exec returns only after the quit.
    if (WaitFor && FThread) {
        QEventLoop waiter;
        QPointer<TImportInvoicesJournalForm> self(this);
        th->OnTerminate = [self, &waiter](TDBThread* t) {
            if (self) self->threadDone(static_cast<TDBImportInvoicesJournalThread*>(t));
            waiter.quit();
        };
        waiter.exec();
    }
}

void TImportInvoicesJournalForm::threadDone(TDBImportInvoicesJournalThread* Th)
{
    // Cleared first, so that from here on a new Open is accepted again.
    FThread = nullptr;
    setControlsEnabled(true);
    try {
        LogListThreadTime(kImportInvoicesJournalFormClass, FStartTC);
        // The load counts only if it raised no error, was not stopped by the user and left an open
        // table. A list that was read in part is closed, so the commands report it as not open and
        // do not work on a fragment.
        const bool ok = Th->ExceptionMessage().isEmpty() && !Th->CheckProgressStopping() && FTable && FTable->Active();
        if (!ok && FTable) FTable->Close();
        if (ok) {
            // The sum comes as a whole number of ten-thousandths: 12345600 is shown as 1234.56,
            // with thousands separated.
            Labsummary->setText(FormatFloat(QStringLiteral(",0.00"), double(Th->Summary) / 10000.0));
            for (int i = 0; i < FTable->FieldCount(); ++i) {
                TField* f = FTable->Fields(i);
                const QString n = f->FieldName().toUpper();
                // The formats have parts for positive, negative and zero values. An empty second
                // part shows negatives like positives, and the blank third one leaves zeros out,
                // so a row without duplicates has an empty cell. Names are matched in part:
                // SUMMARY gets the money format because it contains SUMMA.
                if (n.contains(QLatin1String("SUMMA")) || n.contains(QLatin1String("PRICE")))
                    f->DisplayFormat = QStringLiteral(",0.00;; ;");
                else if (n.contains(QLatin1String("PERCENT")))
                    f->DisplayFormat = QStringLiteral(",0.#;; ;");
                else if (n == QLatin1String("TIME_DOC"))
                    f->DisplayFormat = QStringLiteral("hh:nn");
                else if (n == QLatin1String("DUPLICATES_CNT"))
                    f->DisplayFormat = QStringLiteral("#;; ;");
            }
            const Variant id = Th->GetParam(QStringLiteral("ID"));
            // The remembered entry may have dropped out under the new filter; then, as with no
            // remembered entry, the list starts at its first row.
            if (id.ToInt64() == 0 || !FTable->Locate(QStringLiteral("ID"), id, {})) FTable->First();
            // Marks belong to the list they were made on. After a successful reload they go, so
            // that a later command does not act on entries the user can no longer see.
            Selection->Clear();
        }
        Pages->setCurrentWidget(PageData);
        Grid->SetDataSet(FTable.get());
        FLoading = false;
        if (ok) {
            // Attached only now, so the Locate and First above do not reach rowMoved. FLoading
            // likewise stays set until the grid has taken the table.
            FTable->AfterScroll = [this](TDataSet&) { rowMoved(); };
            Grid->setFocus();
        }
    } catch (const Exception& e) {
        FLoading = false;
        CreateHintE(e.Message());
    }
}

// Makes an open journal window follow the current entry; with no such window it does nothing.
// Comparing the IDs spares the journal a needless reload when the cursor event came without a
// change of entry. Loops that walk the table set FLoading to stay out of here.
void TImportInvoicesJournalForm::rowMoved()
{
    if (FLoading) return;
    if (TShowSaveJournalForm* j = SaveJournalForm()) {
        const int64_t id = CurrentID();
        if (id != j->ID()) j->SetID(id);
    }
}

QString TImportInvoicesJournalForm::ResultData() const { return MemoResult->toPlainText(); }

// Replaces the text; an empty one hides the memo.
void TImportInvoicesJournalForm::SetResultData(const QString& Value)
{
    MemoResult->setPlainText(Value);
    const bool show = !Value.isEmpty();
    // The sizes are set only when the memo goes from hidden to shown, so a split the user has
    // dragged survives further texts. With a height of 600 and a default of 80 the list gets 520;
    // in a low window the list is still given at least 100.
    if (show && !MemoResult->isVisible()) Splitter->setSizes({qMax(100, Splitter->height() - FSplitterDefault), FSplitterDefault});
    MemoResult->setVisible(show);
}

void TImportInvoicesJournalForm::AddResultData(const QString& Value)
{
    const QString t = ResultData();
    SetResultData(t.isEmpty() ? Value : t + u'\n' + Value);
}

// Moves to the first row, counted from the top, whose field contains the value regardless of case.
// When nothing matches, or the field does not exist, the cursor ends where it was and the result
// is false. An empty value would match the first row, so search filters that out beforehand.
bool TImportInvoicesJournalForm::LocatePartial(const QString& FieldName, const QString& FieldValue)
{
    if (!FTable || !FTable->Active()) return false;
    TField* f = FTable->FindField(FieldName);
    if (!f) return false;
    const QString v = FieldValue.toUpper();
    const TBookmark keep = FTable->GetBookmark();
    // The walk passes many rows. Detaching the grid spares a repaint for each, and FLoading keeps
    // rowMoved from sending the journal window after them; rowMoved is then called once for the
    // row found.
    FLoading = true;
    Grid->SetDataSet(nullptr);
    bool found = false;
    for (FTable->First(); !FTable->Eof(); FTable->Next())
        if (f->AsString().toUpper().contains(v)) {
            found = true;
            break;
        }
    if (!found) FTable->GotoBookmark(keep);
    Grid->SetDataSet(FTable.get());
    FLoading = false;
    if (found) rowMoved();
    return found;
}

// Tints the number box like the found cells, as long as its text is the one the list was queried
// with. Open calls it after storing the new text and search after each change, so the tint goes
// with the first key typed and comes back with the next load.
void TImportInvoicesJournalForm::CheckEditColors()
{
    QPalette p = EditNumberDoc->palette();
    const TColourGroup* g = nullptr;
    for (const TColourGroup& c : ColourGroups)
        if (QLatin1String(c.Property) == QLatin1String("NUMBER_DOC")) g = &c;
    const bool on = g && !EditNumberDoc->text().isEmpty() && EditNumberDoc->text() == CheckedNumberDoc;
    const TColor font = on ? g->Font->Selected() : clNone, bg = on ? g->BG->Selected() : clNone;
    // clNone and clDefault mean that no colour was chosen. The box then takes the form's own
    // colours, which also removes a tint set earlier.
    p.setColor(QPalette::Text, font != clNone && font != clDefault ? ToQColor(font) : palette().color(QPalette::WindowText));
    p.setColor(QPalette::Base, bg != clNone && bg != clDefault ? ToQColor(bg) : palette().color(QPalette::Base));
    EditNumberDoc->setPalette(p);
}

// Works inside the loaded list and starts no query. The repaint is needed because the highlighting
// of cells depends on the text of the box. A box holding only spaces leaves the cursor where it
// is.
void TImportInvoicesJournalForm::search(QLineEdit* Edit, const char* Field)
{
    Grid->update();
    CheckEditColors();
    const QString t = Edit->text().trimmed();
    if (!t.isEmpty()) LocatePartial(QLatin1String(Field), t);
}

// Runs the form as a chooser and returns true only when an entry was accepted, leaving its ID in
// ChosenID. Accepting an empty or still unread list gives ID 0 and counts as no choice. The
// supplier has to be set before the call, since the list is read in here.
bool TImportInvoicesJournalForm::ExecModal()
{
    ChosenID = 0;
    QEventLoop loop;
    bool accepted = false;
    auto okConn = connect(BtnOk, &QPushButton::clicked, this, [&] {
        accepted = true;
        loop.quit();
    });
    auto cancelConn = connect(BtnCancel, &QPushButton::clicked, this, [&] { loop.quit(); });
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Closing the window by its frame, or hiding it, must end the loop as well, or ExecModal would
    // not return. The filter only watches: it returns false, so the event goes on to the form, and
    // accepted stays false.
    struct Closer : QObject {
        QEventLoop* L;
        explicit Closer(QEventLoop* l) : L(l) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Close || e->type() == QEvent::Hide) L->quit();
            return false;
        }
    } closer(&loop);
    installEventFilter(&closer);
    show();
    raise();
    activateWindow();
    // showEvent does not load the list for a chooser. A table the opener has already asked for is
    // kept and not read a second time.
    if (!FTable) Open(0);
    loop.exec();
    // The filter and both connections refer to locals of this call, so they are removed before it
    // returns; a later click would otherwise write to a dead variable.
    removeEventFilter(&closer);
    disconnect(okConn);
    disconnect(cancelConn);
    if (accepted) ChosenID = CurrentID();
    // Hiding a window raises no close event, so the settings are written here and not left to
    // closeEvent.
    if (!FSaved) saveSettings();
    hide();
    return accepted && ChosenID != 0;
}

// Common gate of the commands: true means the table is open and has at least one row. Info makes
// the message a notice where it would otherwise be a warning.
bool TImportInvoicesJournalForm::rowsOrWarn(const QString& Closed, const QString& Empty, bool Info)
{
    if (!FTable || !FTable->Active()) {
        Info ? CreateHintI(Closed) : CreateHintW(Closed);
        return false;
    }
    if (FTable->IsEmpty()) {
        Info ? CreateHintI(Empty) : CreateHintW(Empty);
        return false;
    }
    return true;
}

// ---- commands on entries

void TImportInvoicesJournalForm::ViewImport()
{
    // In the chooser a double click on a row means the same as the accept button, whose click ends
    // the loop in ExecModal. Nothing is imported in that mode.
    if (FModal) {
        BtnOk->click();
        return;
    }
    if (!rowsOrWarn(QStringLiteral("Таблица не открыта\r\nОткройте список накладных, выберите необходимую"),
                    QStringLiteral("Список накладных пуст, открывать нечего")))
        return;
    const int64_t id = CurrentID();
    if (id == 0) {
        CreateHintW(QStringLiteral("Не выбрана накладная"));
        return;
    }
    // An import window that is already open is used again and takes the new entry; one is created
    // only when none is found. If the creation gives nothing, the command ends without a message.
    auto* w = qobject_cast<TImportInvoiceForm*>(FindFormByClassName(QStringLiteral("TImportInvoiceForm")));
    if (!w) {
        w = qobject_cast<TImportInvoiceForm*>(CreateProjectForm(QStringLiteral("TImportInvoiceForm"), nullptr));
        if (!w) return;
        ApplyChildFormStyle(w);
    }
    // An MDI child lives inside a subwindow, its parent widget, and that one has to be shown too
    // for the form to appear.
    if (IsMDIChild(w)) w->parentWidget()->show();
    w->show();
    w->ImportInvoiceFromJournal(id);
    w->activateWindow();
}

// Flips the delete mark of the marked entries, or of the current one when nothing is marked. Each
// entry is turned by its own state: of two marked rows, one deleted and one not, the first is
// restored and the second deleted. Nothing is removed from the table, only DATE_DELETED is set or
// cleared.
void TImportInvoicesJournalForm::ToggleDeleted()
{
    if (!FTable || !FTable->Active() || FTable->IsEmpty()) {
        CreateHintW(QStringLiteral("Реестр либо не открыт, либо пуст"));
        return;
    }
    QList<qint64> ids = Selection->GetSelectionIDInt64Arr();
    if (ids.isEmpty()) ids << CurrentID();
    const bool one = ids.size() == 1;
    TWaitCursor wait(this);
    FLoading = true;
    const TBookmark keep = FTable->GetBookmark();
    for (qint64 id : ids) {
        if (id == 0 || !FTable->Locate(QStringLiteral("ID"), Variant(int64_t(id)), {})) continue;
        TField* f = FTable->FieldByName(QStringLiteral("DATE_DELETED"));
        if (!f->IsNull()) {
            // The database is changed before the row, so if the update throws, the list does not
            // show a state that was not stored.
            DM()->ExecSQL(QStringLiteral("update import_invoices set date_deleted = null where id = :id"), {Variant(int64_t(id))});
            FTable->Edit();
            f->Clear();
            FTable->Post();
            CreateHintI(QStringLiteral("Снята пометка на удаление с документ") + (one ? QStringLiteral("а") : QStringLiteral("ов")));
        } else {
            // Taken once, so the stored date and the one in the list are the same.
            const TDateTime now = Now();
            DM()->ExecSQL(QStringLiteral("update import_invoices set date_deleted = :dt where id = :id"),
                          {Variant::FromDateTime(now), Variant(int64_t(id))});
            FTable->Edit();
            f->SetAsDateTime(now);
            FTable->Post();
            CreateHintI(one ? QStringLiteral("Документ помечен как удаленный") : QStringLiteral("Документы помечены как удаленные"));
        }
    }
    // Only a run over several entries moves the cursor away from where the user left it; with a
    // single entry the cursor stays on the one just changed.
    if (ids.size() > 1) FTable->GotoBookmark(keep);
    FLoading = false;
    Grid->update();
}

// Writes the stored source document of the current entry to a temporary folder, opens it and
// returns the path. The result is an empty string when there is no entry or no data.
QString TImportInvoicesJournalForm::SourceData()
{
    if (!rowsOrWarn(QStringLiteral("Таблица не открыта"), QStringLiteral("Таблица пуста"))) return QString();
    const int64_t id = CurrentID();
    if (id == 0) {
        CreateHintW(QStringLiteral("Не указан ID в данной записи"));
        return QString();
    }
    // FindField gives null for a column the query did not bring, and that is then treated like an
    // entry without data.
    TField* f = FTable->FindField(QStringLiteral("PACKDATA"));
    const QByteArray data = f ? f->Value().ToBytes() : QByteArray();
    if (data.isEmpty()) {
        CreateHintW(QStringLiteral("Исходных данных в данной записи нет"));
        return QString();
    }
    const QString file = WriteImportPacketFile(data, GetTempPackFolder());
    if (OpenFile) OpenFile(file);
    return file;
}

// Finds the invoices that point back at this entry through id_import_invoices and opens one in a
// new window. Returns that window, or null when there was nothing to open.
QWidget* TImportInvoicesJournalForm::OpenGeneratedInvoice()
{
    if (!FTable || !FTable->Active() || FTable->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица не открыта, либо пуста"));
        return nullptr;
    }
    const TVariantDynArray ids = DM()->QueryValuesRows(
        QStringLiteral("select id from in_invoices where id_import_invoices = :id_import_invoices"), {Variant(CurrentID())});
    if (ids.empty()) {
        CreateHintW(QStringLiteral("Не найдено сгенерированных накладных к этому документу"));
        return nullptr;
    }
    // The query sets no order, so with several invoices the one opened is simply the first row the
    // database returned.
    if (ids.size() > 1)
        CreateHintW(QStringLiteral("По данному документу найдено более одной сгенерированной накладной, открываем первую"));
    QWidget* w = CreateProjectForm(QStringLiteral("TInInvoiceForm"), nullptr);
    if (!w) return nullptr;
    ApplyChildFormStyle(w);
    IInterfaceID* intf = nullptr;
    // The invoice is selected through the ID interface before the window is shown. A form that
    // does not offer the interface is still shown, only without a chosen invoice.
    if (SupportsInterfaceID(w, intf)) intf->SetActiveID(ids.front().ToInt64());
    if (IsMDIChild(w)) w->parentWidget()->show();
    w->show();
    w->activateWindow();
    return w;
}

// Prepares a new link between a supplier's code for a consignee and our own organisation, filled
// from the current row, and lets the user complete it. The element lives on this stack, so
// TemplateDialog has to be done with it when it returns.
void TImportInvoicesJournalForm::CreateTemplate()
{
    if (!rowsOrWarn(QStringLiteral("Не открыты данные"), QStringLiteral("Таблица пуста"))) return;
    tk5RefElementOrgCodes e;
    e.SetValue(QStringLiteral("id_orgs_external"), FTable->FieldByName(QStringLiteral("ID_ORGS"))->Value());
    e.SetValue(QStringLiteral("id_orgs_internal"), FTable->FieldByName(QStringLiteral("ID_CONSIGNEE"))->Value());
    // Not every supplier sends a code for the consignee; the name then stands in for it.
    // CheckStorages looks consignees up by the same supplier, code and name.
    QString code = FTable->FieldByName(QStringLiteral("ID_CONSIGNEE_EXTERN"))->AsString();
    if (code.isEmpty()) code = FTable->FieldByName(QStringLiteral("NAME_CONSIGNEE"))->AsString();
    e.SetValue(QStringLiteral("code"), Variant(code));
    if (TemplateDialog) TemplateDialog(&e);
}

void TImportInvoicesJournalForm::CheckStoragesCommand()
{
    if (!rowsOrWarn(QStringLiteral("Таблица не открыта"), QStringLiteral("Таблица пуста"))) return;
    int choice = -1;
    const int r = SelectVariant(QStringLiteral("Укажите, для каких документов провести проверку (применено будет только для еще "
                                               "не принятых документов):"),
                                {QStringLiteral("для текущей записи"), QStringLiteral("для выделенных записей"),
                                 QStringLiteral("для всех записей  в списке")},
                                choice);
    // Both values still at -1 mean the dialog was cancelled, and the command ends without a
    // message.
    if (r == -1 && choice == -1) return;  // cancelled
    if (choice < 0) {
        CreateHintW(QStringLiteral("Не выбрано ни одного варианта!"));
        return;
    }
    // The dialog counts from 0 and CheckStorages from 1: the second line, for the marked entries,
    // is choice 1 and becomes variant 2.
    CheckStorages(choice + 1);
}

// Looks up the consignee again for the current entry (1), the marked ones (2) or the whole list
// (3), for instance after a code link was added. Returns the number of entries changed, or -1 when
// the variant is wrong or there is no list; 0 means nothing needed changing.
int TImportInvoicesJournalForm::CheckStorages(int SelectionVar)
{
    if (SelectionVar < 1 || SelectionVar > 3) {
        CreateHintW(QStringLiteral("Неверно указан вариант: ") + QString::number(SelectionVar));
        return -1;
    }
    if (!rowsOrWarn(QStringLiteral("Список документов не открыт"), QStringLiteral("Список документов пуст"), true)) return -1;
    int changed = 0;
    // Works on the row the cursor stands on. Entries already taken into the base are left alone,
    // as are those without a known supplier. A lookup that finds nothing does not clear an earlier
    // consignee, and an equal result is not written again, so changed counts real changes.
    const auto examine = [this, &changed] {
        if (!FTable->FieldByName(QStringLiteral("CREATE_INVOICE_DT"))->IsNull()) return;
        const int64_t supplier = FTable->FieldByName(QStringLiteral("ID_ORGS"))->AsLargeInt();
        if (supplier == 0) return;
        const int64_t storage = TOrgLookups(DM()->GetFibDB()).GetIDInternalFromExternalORGCode(
            supplier, FTable->FieldByName(QStringLiteral("ID_CONSIGNEE_EXTERN"))->AsString(),
            FTable->FieldByName(QStringLiteral("NAME_CONSIGNEE"))->AsString());
        if (storage == 0 || storage == FTable->FieldByName(QStringLiteral("ID_CONSIGNEE"))->AsLargeInt()) return;
        const QString name = DM()->QueryValue(QStringLiteral("select name from orgs where id=:id"), {Variant(storage)}).ToString();
        DM()->ExecSQL(QStringLiteral("update import_invoices set id_consignee = :id_consignee where id = :id"),
                      {Variant(storage), Variant(CurrentID())});
        FTable->Edit();
        FTable->FieldByName(QStringLiteral("ID_CONSIGNEE"))->SetAsLargeInt(storage);
        FTable->FieldByName(QStringLiteral("NAME_CONSIGNEE_INTERNAL"))->SetAsString(name);
        FTable->Post();
        ++changed;
    };
    FLoading = true;
    Grid->SetDataSet(nullptr);
    const TBookmark keep = FTable->GetBookmark();
    try {
        if (SelectionVar == 1) {
            examine();
        } else {
            TMyWait wait(QStringLiteral("Идет проверка документов"), this);
            wait.SetProgressBarMax(FTable->RecordCount());
            for (FTable->First(); !FTable->Eof(); FTable->Next()) {
                wait.IncProgress();
                // Marks are tested while walking the whole list, so with nothing marked the run
                // ends with 0 changes.
                if (SelectionVar == 2 && !Selection->GetIsSelected(FTable->FieldByName(QStringLiteral("ID"))->AsString()))
                    continue;
                examine();
            }
        }
    } catch (...) {
        // The grid, the cursor and FLoading have to be restored before the error goes on;
        // otherwise the list would stay blank and rowMoved silent. The action made by addCommand
        // then shows the error.
        FTable->GotoBookmark(keep);
        Grid->SetDataSet(FTable.get());
        FLoading = false;
        throw;
    }
    FTable->GotoBookmark(keep);
    Grid->SetDataSet(FTable.get());
    FLoading = false;
    CreateHintI(QStringLiteral("Найдено записей: ") + QString::number(changed), QStringLiteral("Операция завершена"), 30);
    return changed;
}

// Fetches documents from the ЕГАИС transport module into the register. The wait window lives in
// the try block only, so it is gone before the list is read again. After a failure the list is not
// reloaded; the error is shown both in the memo and as a message.
void TImportInvoicesJournalForm::ImportEgais()
{
    QString report;
    try {
        TMyWait wait(QStringLiteral("Идет импорт накладных из транспортного модуля ЕГАИС"), this);
        ImportEgaisDocuments(DM()->GetFibDB(), DM()->Ini(), AppIniFile() ? AppIniFile()->EgaisUrl() : QString(), report);
    } catch (const Exception& e) {
        SetResultData(QStringLiteral("Ошибка при получении накладных из ТТМ ЕГАИС:\r") + e.Message());
        CreateHintE(ResultData());
        return;
    }
    SetResultData(report);
    Open(0);
}

void TImportInvoicesJournalForm::ShowEgaisDocs() { ::ShowEGAISDocs(); }

// The report reads FTable itself, so it prints the list as filtered and sorted on screen.
// RunReport, when set, takes the place of the report manager's own run.
void TImportInvoicesJournalForm::Print()
{
    if (!FTable || !FTable->Active()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    TRepoManager m(this);
    m.GroupName = QStringLiteral("Список импортируемых накладных");
    m.DataSet = FTable.get();
    if (RunReport) RunReport(m);
    else m.Execute(0);
}

// Opens the journal for the current entry; from then on rowMoved keeps it in step with the cursor.
void TImportInvoicesJournalForm::ShowJournal()
{
    if (FTable && FTable->Active()) ShowSaveJournal(CurrentID());
}

// Brings one row up to date from the stored entry without a reload of the list. Fields are paired
// by name, those the list lacks are skipped, and columns the list has beyond the stored table keep
// their old values. The cursor ends on that row; if the entry is gone from the database or the
// list, nothing changes.
void TImportInvoicesJournalForm::rereadRow(int64_t ID)
{
    TClientDataSet fresh;
    DM()->ReadQuery(&fresh, QStringLiteral("select * from import_invoices where id= :id"), {Variant(ID)});
    if (fresh.IsEmpty() || !FTable->Locate(QStringLiteral("ID"), Variant(ID), {})) return;
    FTable->Edit();
    for (int i = 0; i < fresh.FieldCount(); ++i) {
        TField* src = fresh.Fields(i);
        // The stored column is never written: the row keeps the date the query gave.
        if (src->FieldName().compare(QLatin1String("CREATE_INVOICE_DT"), Qt::CaseInsensitive) == 0) continue;
        if (TField* dst = FTable->FindField(src->FieldName())) dst->SetValue(src->Value());
    }
    FTable->Post();
}

void TImportInvoicesJournalForm::EgaisAnswer()
{
    if (!FTable || !FTable->Active() || FTable->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица не открыта или пуста. Необходимо выбрать накладную для формирования ответа по ней в ЕГАИС"));
        return;
    }
    const int64_t id = CurrentID();
    if (id == 0) {
        CreateHintW(QStringLiteral("Неверный ID накладной (") + QString::number(id) +
                    QStringLiteral("). Необходимо корректно выбрать накладную для формирования ответа по ней в ЕГАИС"));
        return;
    }
    // An earlier answer does not forbid a new one, but the user has to agree to it.
    if (!FTable->FieldByName(QStringLiteral("ANSWER_DT"))->IsNull() &&
        !Confirm(QStringLiteral("По данной накладной уже был сформирован ответ!\rПродолжить?")))
        return;
    // The answer refers to the invoice by its registration number, so without that number the
    // command stops before the dialog.
    if (FTable->FieldByName(QStringLiteral("EGAIS_WBREGID"))->AsString().trimmed().isEmpty()) {
        CreateHintW(QStringLiteral("На накладную не получен ее регистрационный номер, подтверждение невозможно. Дождитесь рег.номера"));
        return;
    }
    TEgaisAnswerDialogForm d(this);
    d.EditComment->setText(QStringLiteral("Накладная № ") + FTable->FieldByName(QStringLiteral("NUMBER_DOC"))->AsString() +
                           QStringLiteral(" от ") + FTable->FieldByName(QStringLiteral("DATE_DOC"))->AsString());
    if (!EgaisDialog(d)) return;
    QString report;
    bool ok = false;
    {
        TMyWait wait(QStringLiteral("Отправка информации.."), this);
        // An exception is treated like a refusal: its text becomes the report, so the user finds
        // the reason in the memo either way.
        try {
            ok = ExportEGAISInvoiceConfirm(DM()->GetFibDB(), AppIniFile() ? AppIniFile()->EgaisUrl() : QString(), d.Kind(),
                                           d.EditComment->text(), report, id);
        } catch (const Exception& e) {
            ok = false;
            report = e.Message();
        }
        if (ok) CreateHintI(QStringLiteral("Акт отправлен, данные зафиксированы в системе, ожидается подтверждение"));
        else CreateHintW(QStringLiteral("Акт не отправлен, смотрите ответ от ЕГАИС"));
        SetResultData(report);
        wait.SetText(QStringLiteral("Обновление реестра"));
        // Read again after a failure too, so the row shows whatever the database now holds.
        rereadRow(id);
    }
}

// Notes the outcome of one ЭДО answer in the list and in the database; an empty Failure means
// success, which is also the result. An entry that is no longer in the list is still recorded in
// the database. Failures are added to the memo, so a batch run collects them there.
bool TImportInvoicesJournalForm::recordEdo(int64_t ID, const QString& Failure, int Kind, const QString& Comment,
                                           const QDateTime& At)
{
    if (FTable->Locate(QStringLiteral("ID"), Variant(ID), {})) {
        FTable->Edit();
        if (Failure.isEmpty()) {
            FTable->FieldByName(QStringLiteral("ANSWER_DT"))->SetAsDateTime(QDateTimeToDateTime(At));
            FTable->FieldByName(QStringLiteral("ANSWER_TYPE"))->SetAsString(QString::number(Kind));
            if (Comment.isEmpty()) FTable->FieldByName(QStringLiteral("ANSWER_COMMENT"))->Clear();
            else FTable->FieldByName(QStringLiteral("ANSWER_COMMENT"))->SetAsString(Comment);
        } else {
            // On failure only the comment is written. ANSWER_DT keeps its value, so an unanswered
            // entry is not taken for an answered one by the question asked before sending. The
            // text is cut to 1000 characters.
            FTable->FieldByName(QStringLiteral("ANSWER_COMMENT"))->SetAsString(EdoFailureComment(Failure).left(1000));
        }
        FTable->Post();
    }
    RecordEdoAnswer(DM()->GetFibDB(), ID, Failure, Kind, Comment, At);
    if (!Failure.isEmpty()) {
        CreateHintE(Failure, QStringLiteral("Отправка не удалась"));
        AddResultData(QStringLiteral("Отправка не удалась: ") + Failure);
        return false;
    }
    return true;
}

// Confirms or refuses documents through the configured script. With nothing marked it handles the
// current entry and asks for the details; as soon as one entry is marked it runs over the marked
// ones, confirms only and shows no details dialog. The script is needed in both cases, so its
// absence stops the command early.
void TImportInvoicesJournalForm::EdoConfirm()
{
    const QString script = DM() && DM()->Ini() ? DM()->Ini()->EDOScript().trimmed() : QString();
    if (!FTable || !FTable->Active()) {
        CreateHintW(QStringLiteral("Не открыты данные.\r\nОперация невозможна"));
        return;
    }
    if (FTable->IsEmpty()) {
        CreateHintW(QStringLiteral("Данные пусты.\r\nОперация невозможна"));
        return;
    }
    if (script.isEmpty()) {
        CreateHintW(QStringLiteral("Не указан скрипт подписания документа в ЭДО.\r\nОперация невозможна"));
        return;
    }
    if (Selection->SelectionCount() == 0) {
        TEdoAnswer a;
        // The checks throw on purpose: a bad ID, a missing ЭДО identifier and an error in the
        // dialog all end in the one handler below, under the same heading.
        try {
            a.ID = CurrentID();
            if (a.ID == 0) throw Exception(QStringLiteral("ID документа = 0.\r\nОперация невозможна"));
            if (FTable->FieldByName(QStringLiteral("EDO_ID"))->AsString().trimmed().isEmpty())
                throw Exception(QStringLiteral("Документу не выставлен идентификатор системы ЭДО.\r\nЛибо дождитесь выставления "
                                               "сертификата, либо в вашей системе не настроено взаимодействие с ЭДО."));
            if (!FTable->FieldByName(QStringLiteral("ANSWER_DT"))->IsNull() &&
                !Confirm(QStringLiteral("Подтверждение уже выполнялось!\r\nВы уверены?"))) {
                CreateHintI(QStringLiteral("Операция остановлена"));
                return;
            }
            TEDOAnswerDialogForm d(this);
            d.EditINNORG->setText(FTable->FieldByName(QStringLiteral("EDO_INN_ORG"))->AsString());
            d.EditKPPORG->setText(FTable->FieldByName(QStringLiteral("EDO_KPP_ORG"))->AsString());
            d.EditINNConsignee->setText(FTable->FieldByName(QStringLiteral("EDO_INN_CONSIGNEE"))->AsString());
            d.EditKPPConsignee->setText(FTable->FieldByName(QStringLiteral("EDO_KPP_CONSIGNEE"))->AsString());
            if (!EdoDialog(d)) return;
            // 1 stands for confirmation and 2 for refusal; the same number is stored as
            // ANSWER_TYPE.
            a.Kind = d.RBConfirm->isChecked() ? 1 : 2;
            a.Comment = d.EditComment->text();
            a.INNOrg = d.EditINNORG->text();
            a.KPPOrg = d.EditKPPORG->text();
            a.INNConsignee = d.EditINNConsignee->text();
            a.KPPConsignee = d.EditKPPConsignee->text();
        } catch (const Exception& e) {
            CreateHintE(e.Message(), QStringLiteral("Ошибка подтверждения документа в ЭДО"));
            return;
        }
        // Taken before the script runs, so the recorded time is that of sending and not of the
        // script's end.
        const QDateTime at = QDateTime::currentDateTime();
        const QString failure = CallEdoConfirmScript(script, a, EdoMissingFunctionText(script, false));
        if (recordEdo(a.ID, failure, a.Kind, a.Comment, at))
            CreateHintI(QStringLiteral("Дождитесь смены статуса документа в реестре документов."), QStringLiteral("Отправлено успешно."));
        return;
    }
    if (!Confirm(QStringLiteral("Вы хотите подтвердить автоматически несколько выделенных документов?\r\nВ таком режиме можно "
                                "только подтвердить и со стандартными настройками")))
        return;
    int errors = 0;
    try {
        TMyWait wait(QStringLiteral("Идет подтверждение документов"), this);
        wait.SetProgressBarMax(Selection->SelectionCount());
        // Emptied first, so that after the run the memo holds only the failures of this batch.
        SetResultData(QString());
        FLoading = true;
        Grid->SetDataSet(nullptr);
        const TBookmark keep = FTable->GetBookmark();
        // The IDs are collected before anything is sent, because recordEdo moves the cursor with
        // Locate. A walk with Next that sent along the way could skip or repeat documents.
        QList<int64_t> ids;
        for (FTable->First(); !FTable->Eof(); FTable->Next())
            if (Selection->GetIsSelected(FTable->FieldByName(QStringLiteral("ID"))->AsString())) ids << CurrentID();
        for (int64_t id : ids) {
            wait.IncProgress();
            TEdoAnswer a;
            a.ID = id;
            const QDateTime at = QDateTime::currentDateTime();
            const QString failure = CallEdoConfirmScript(script, a, EdoMissingFunctionText(script, true));
            // A failed document is counted and the run goes on with the next one; the count only
            // decides which closing message appears.
            if (!recordEdo(id, failure, 1, QString(), at)) ++errors;
        }
        try {
            // By now the documents are sent and recorded. Failing to return to the old row costs
            // only the position, so it must not turn the run into an error.
            FTable->GotoBookmark(keep);
        } catch (...) {
        }
        Grid->SetDataSet(FTable.get());
        FLoading = false;
    } catch (const Exception& e) {
        // Ends the batch at an error that was not returned as a failure text. The grid gets its
        // table back, and the documents recorded up to then stay recorded.
        Grid->SetDataSet(FTable.get());
        FLoading = false;
        CreateHintE(e.Message(), QStringLiteral("Ошибка подтверждения документов в ЭДО"));
        return;
    }
    const QString text = QStringLiteral("Дождитесь смены статуса документа в реестре документов и обновите данные в таблице");
    if (errors == 0) CreateHintI(text, QStringLiteral("Отправлено успешно"));
    else CreateHintW(text, QStringLiteral("Отправлено с ошибками"));
}

// Cuts the link of the current entry to the ЭДО system after a question. The identifier and the
// status go together, and afterwards EdoConfirm refuses the entry when it is the current one.
void TImportInvoicesJournalForm::ClearEdoID()
{
    if (!FTable || !FTable->Active()) {
        CreateHintW(QStringLiteral("Не открыты данные.\r\nОперация невозможна"));
        return;
    }
    if (FTable->IsEmpty()) {
        CreateHintW(QStringLiteral("Данные пусты.\r\nОперация невозможна"));
        return;
    }
    const int64_t id = CurrentID();
    if (id == 0) {
        CreateHintW(QStringLiteral("ID документа = 0.\r\nОперация невозможна"));
        return;
    }
    if (FTable->FieldByName(QStringLiteral("EDO_ID"))->AsString().isEmpty()) {
        CreateHintW(QStringLiteral("ID ЭДО документа чист, операция отменена"));
        return;
    }
    if (!Confirm(QStringLiteral("Вы уверены, что надо удалить информацию от ЭДО в этой записи?\r\nБез информации от ЭДО невозможно "
                                "будет осуществить подтверждение документов средствами системы."))) {
        CreateHintI(QStringLiteral("Операция остановлена"));
        return;
    }
    try {
        // Stored first and shown second: if the update throws, the row keeps the identifier that
        // is still in the database.
        DM()->ExecSQL(QStringLiteral("update import_invoices set edo_id = null, edo_status=null where id = :id"), {Variant(id)});
        FTable->Edit();
        FTable->FieldByName(QStringLiteral("EDO_ID"))->Clear();
        FTable->FieldByName(QStringLiteral("EDO_STATUS"))->Clear();
        FTable->Post();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка очистки ID ЭДО"));
    }
}

// Makes the form known under its class name, together with the access right that guards it. The
// guard at the top makes repeated calls harmless. The key IMPORTINVOICES is what ties the two
// registrations together, so it has to be the same in both.
void RegisterImportInvoicesJournalForm()
{
    static bool done = false;
    if (done) return;
    done = true;
    TAccessRightInfo info;
    info.Key = QStringLiteral("IMPORTINVOICES");
    info.Caption = QStringLiteral("Импортируемые приходные накладные");
    info.Hint = QStringLiteral("Доступ к работе с импортируемыми от поставщиков приходными накладными");
    info.Checking = true;
    info.DefaultValue = false;
    info.Order = 1;
    RegisterAccessRight(info);
    // An owner that is null or not a widget becomes a null pointer in the cast, and the form is
    // then built as the child window; a widget as owner gives the chooser.
    RegisterProjectForm(
        QStringLiteral("TImportInvoicesJournalForm"),
        [](QObject* Owner) -> QObject* { return new TImportInvoicesJournalForm(qobject_cast<QWidget*>(Owner)); },
        QStringLiteral("IMPORTINVOICES"));
}
