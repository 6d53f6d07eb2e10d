/*
 * Runs the editing window of an incoming invoice on top of a TInInvoiceDoc, which holds the header
 * and rows and does the loading and saving. Opening and creating first pass CloseInvoice, which
 * may ask to save, then fill the document, copy it to the header controls and end with ShowSummary
 * and SetCaption. Edits in the controls flow back into the document and set its changed mark.
 * While the program itself fills controls, m_headerSync holds their handlers back. Goods choices
 * and scanned codes become new or changed rows.
 */
#include "docs_in/gui/InInvoiceForm.h"
#include "docs_in/gui/ImportInvoiceForm.h"
#include "docs_in/gui/ImportVariantInstall.h"

#include "docs_in/InInvoiceDoc.h"
#include "docs_in/InInvoiceMarkScan.h"
#include "docs_in/InInvoiceModule.h"

#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/UserErrors.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/BarcodeOwner.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Enums.h"
#include "db/ColumnCheck.h"
#include "db/znFib.h"
#include "goods/Summary.h"
#include "goods/gui/GoodsRefForm.h"
#include "gridviews/GridColumns.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include "docs_in/gui/DocsInGuiHelpers.h"
#include "core/FormatSettings.h"
#include "core/Parsers.h"
#include "core/DateTime.h"

namespace {

const QString kInInvoiceFormCaption = QStringLiteral("Приходная накладная");


// The columns of the rows grid.
struct GridColumnDef {
    const char* Field;
    const char* Caption;
    int Width;
    bool ReadOnly;
};
// The order here is the first order on screen. In a caption with a bar, such as "Остаток|После
// прихода", buildUi measures just the part after the last bar when it widens columns.
const GridColumnDef kInInvoiceFormColumns[] = {
    {"CODE_GOODS", "Код", 70, true},
    {"NAME", "Наименование", 260, true},
    {"QUANTITY_STRING", "Количество", 70, false},
    {"PLACE_CAP", "В месте", 55, false},
    {"QUANTITY_PLACES", "Мест", 45, false},
    {"QUANTITY_SCATTERED_STRING", "Россыпь", 60, false},
    {"PRICE", "Цена закупки", 80, false},
    {"NDS", "НДС", 40, false},
    {"SUMMARY", "Сумма закупки", 90, true},
    {"PRICE_OUT", "Цена продажи", 80, false},
    {"PERCENT", "Наценка, %", 60, true},
    {"PRICE_FIRST", "Цена производителя", 80, false},
    {"NDS_OUT", "НДС продажи", 40, false},
    {"SUMMARY_OUT", "Сумма продажи", 90, true},
    {"SERIA", "Серия", 90, false},
    {"SHELF_LIFE", "Срок годности", 80, false},
    {"AdvPricesIn", "Доп. цены закупки", 110, true},
    {"BarCode", "Штрихкод", 110, false},
    {"GTIN", "GTIN", 110, true},
    {"MARKS_COUNT", "Марки", 50, true},
    {"NAME_PRODUCERS", "Производитель", 140, true},
    {"CERTIFICATE", "Сертификат", 100, false},
    {"NAME_CERTIFIERS", "Орган сертификации", 140, true},
    {"BALANCE_STRING", "Остаток|Всего / склад / партия", 120, true},
    {"BALANCE_FUTURE_STRING", "Остаток|После прихода", 120, true},
    {"GOODS_GROUPS_CODE", "Группы", 100, true},
};

// Asks the program's user: the confirmation box with the third button "Отменить".
int DefaultAskSave(const QString& Text) { return GetConfirm(Text, QStringLiteral("Отменить")); }
// False means that the entry was given up, and EnterCodeByHand then does nothing. A caller can put
// another function in AskCode.
bool DefaultAskCode(QString& Code)
{
    return QueryString(Code, QStringLiteral("Ввести марку или штрихкод вручную"), true);
}

}  // namespace

// A DB or Ini passed in is used as it is; DM() serves where one is null. The document gets its
// user and prompt before the controls are built. The larger part of the set-up runs in guarded, so
// a failure there gives a message instead of leaving the constructor as an exception.
TInInvoiceForm::TInInvoiceForm(QWidget* Parent, TFbDatabase* DB, TMyDBIniFile* Ini)
    : QWidget(Parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("InInvoiceForm"));
    setWindowTitle(kInInvoiceFormCaption);
    if (!DB && DM()) DB = DM()->UIBDB();
    if (!Ini && DM()) Ini = DM()->FIni();
    m_ini = Ini;
    m_doc = std::make_unique<TInInvoiceDoc>(DB, Ini);
    m_user = std::make_unique<TInInvoiceUser>(ProgramInInvoiceUser());
    m_doc->SetUser(*m_user);
    m_prompt = DefaultInInvoicePrompt();
    m_doc->SetPrompt(m_prompt);
    AskSaveChanges = &DefaultAskSave;
    AskCode = &DefaultAskCode;
    AskWithExtra = [](const QString& Text, const QString& Extra) { return GetConfirm(Text, Extra); };
    guarded(QStringLiteral("Ошибка при инициализации накладной"), [this] {
        buildUi();
        m_doc->SetQuantityHandlers(true);
        m_doc->OnTotalsNeeded = [this] { ShowSummary(); };
        // ShowSummary returns at once while m_summary is null, so a request for totals during the
        // steps above does nothing.
        m_summary = std::make_unique<TSummary>(nullptr, kInInvoiceFormCaption);
        // Balances of the rows follow the other workstations' moves.
        TimerBalances = new QTimer(this);
        // In milliseconds, with 5000 when the setting or the settings file is absent. A value of 0
        // or less leaves the timer stopped, and rows then get no timed refresh.
        const int interval = m_ini ? m_ini->ReadInteger(QStringLiteral("common"), QStringLiteral("AutoRefreshGoodsInterval"), 5000) : 5000;
        TimerBalances->setInterval(interval);
        // One statement for all rows; a row being typed into is left alone.
        connect(TimerBalances, &QTimer::timeout, this, [this] {
            if (m_doc->TaThis.Active() && isVisible() && m_doc->TaThis.State() == dsBrowse) RefreshBalancesGoods();
        });
        if (interval > 0) TimerBalances->start();
        // Must come before SetIDDocReason, which looks the reason up among the items of this list.
        fillReasons();
        // The default reason: the last one saved here, else the shop's plain incoming reason.
        SetIDDocReason(DefaultInInvoiceReason(m_doc->Database(), m_ini, m_doc->SettingsSection));
        if (AppIniFile() && AppIniFile()->CurrentStorage()) storageChosen(AppIniFile()->CurrentStorage());
        // Enters the document in the register of open invoices; the destructor takes it out again,
        // and the two calls have to stay paired.
        AddOpenInInvoice(m_doc.get(), this);
        SetCaption();
        ShowSummary();
    });
    // The main window's work area takes the window at this size.
    resize(sizeHint());
}

TInInvoiceForm::~TInInvoiceForm()
{
    // Set first, so that code reached from here leaves the labels and actions alone.
    m_destroying = true;
    SavePanels();
    RemoveOpenInInvoice(m_doc.get());
    try {
        // This is the document's CloseInvoice, not the form's, so no question is asked here;
        // closeEvent has asked already when the user closed the window. An exception must not
        // leave a destructor, since that would end the program, hence the empty catch.
        m_doc->CloseInvoice();
    } catch (...) {
    }
}

// Turns exceptions of Work into messages. The caller is not told of the failure, so one that needs
// to know sets a flag inside Work, as SaveInvoice does with ok. Exception is caught ahead of
// std::exception so that it gets the fuller report of showError.
void TInInvoiceForm::guarded(const QString& Caption, const std::function<void()>& Work)
{
    try {
        Work();
    } catch (const Exception& e) {
        showError(e, Caption);
    } catch (const std::exception& e) {
        alert(QString::fromUtf8(e.what()), Caption, mtError);
    }
}

// An EInputError appears as a warning and other errors as errors. ReportUserError runs before
// alert is entered, so the report is made even when there is no prompt to show the box.
void TInInvoiceForm::showError(const Exception& E, const QString& Header)
{
    // An engine error reads in Russian with its own text under "Подробности:", and is logged.
    alert(ReportUserError(E, Header), Header, dynamic_cast<const EInputError*>(&E) ? mtWarning : mtError);
}

void TInInvoiceForm::alert(const QString& Msg, const QString& Header, int Type)
{
    if (m_prompt) m_prompt->Alert(Msg, Header, TMsgDlgType(Type));
}

bool TInInvoiceForm::DocIsChanged() const { return m_doc->DocIsChanged; }
// 0 stands both for no invoice and for a new one not saved yet; IsOpened tells the two apart.
int64_t TInInvoiceForm::GetActiveID() { return m_doc->FActiveID; }
int64_t TInInvoiceForm::GetIDStorage() { return m_doc->Header.IDStorage; }
bool TInInvoiceForm::GetAutoShowSumma() { return m_doc->AutoShowSumma; }
bool TInInvoiceForm::IsOpened() { return m_doc->TaThis.Active(); }

// The form and the document must share one prompt, or their messages and questions would go to
// different places.
void TInInvoiceForm::SetPrompt(IInInvoicePrompt* Prompt)
{
    m_prompt = Prompt;
    m_doc->SetPrompt(Prompt);
}

// Takes a copy of the user for the form and passes the user on to the document. A missing right
// gives just a warning here; it is SetCaption that then disables the commands.
void TInInvoiceForm::SetUser(const TInInvoiceUser& User)
{
    *m_user = User;
    m_doc->SetUser(User);
    if (!right("OPER:IN_INVOICES"))
        alert(QStringLiteral("Нет доступа к приходным накладным"), kInInvoiceFormCaption, mtWarning);
    SetCaption();
}

// A user without a GetAccess function has every right; with one, that function decides.
bool TInInvoiceForm::right(const char* Key) const
{
    return !m_user->GetAccess || m_user->GetAccess(QString::fromUtf8(Key));
}

// Creates a command and files it under Name, by which Action finds it later. Bar may be null, and
// Key may be empty for a command without a shortcut.
QAction* TInInvoiceForm::addAction(QToolBar* Bar, const QString& Name, const QString& Caption, const QString& Key)
{
    auto* a = new QAction(Caption, this);
    a->setObjectName(Name);
    if (!Key.isEmpty()) {
        a->setShortcut(QKeySequence(Key));
        // Limits the keys to the window that has the focus. With a wider context, two open
        // invoices would both claim Ctrl+S, and Qt runs neither action when a shortcut is
        // ambiguous.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    if (Bar) Bar->addAction(a);
    // The form gets the action as well as the bar, so its shortcut still works when the user hides
    // the bar. The call is qualified because this class has an addAction of its own.
    QWidget::addAction(a);
    m_actions.insert(Name, a);
    return a;
}

// Needs ControlBar to exist. QMainWindow recognises a bar by its object name when it saves and
// restores a layout, so the names must be unique and stay the same. LineBreak starts a new line of
// bars.
QToolBar* TInInvoiceForm::headerBar(const char* Name, const char* Caption, bool LineBreak)
{
    if (LineBreak) ControlBar->addToolBarBreak();
    QToolBar* b = ControlBar->addToolBar(QString::fromUtf8(Caption));
    b->setObjectName(QString::fromLatin1(Name));
    return b;
}

// The order matters: ControlBar comes before the bars placed in it, the command bar before the
// functions that add to it, and the grid before its colours, editing, cell buttons and selection
// commands.
void TInInvoiceForm::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);

    // The tool-bar area: the commands, the header bars and the
    // additional-information bars, laid out by the user and kept between
    // sessions.
    ControlBar = new QMainWindow(this);
    ControlBar->setObjectName(QStringLiteral("ControlBar"));
    // A QMainWindow is a window of its own by default. These flags make it an ordinary child, used
    // here for its movable tool bars.
    ControlBar->setWindowFlags(Qt::Widget);
    // A central widget of zero height gives the whole area to the bars.
    auto* none = new QWidget(ControlBar);
    none->setFixedHeight(0);
    ControlBar->setCentralWidget(none);
    ControlBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    ControlBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ControlBar, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("PopupMenuToolBars"));
        PopupMenuToolBarsPopup(&menu);
        // PopupMenuToolBarsPopup fills the menu at the moment of the click; when it adds nothing,
        // no empty box pops up.
        if (!menu.isEmpty()) menu.exec(ControlBar->mapToGlobal(At));
    });
    root->addWidget(ControlBar);

    // Commands.
    QToolBar* bar = headerBar("ToolBarButtons", "Кнопки", false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(addAction(bar, QStringLiteral("ActionNew"), QStringLiteral("Новый"), QStringLiteral("Ctrl+N")),
            &QAction::triggered, this, [this] { NewInvoice(); });
    connect(addAction(bar, QStringLiteral("SpButtonOpen"), QStringLiteral("Открыть")), &QAction::triggered, this,
            [this] { OpenByNumber(); });
    connect(addAction(bar, QStringLiteral("ActionSave"), QStringLiteral("Сохранить"), QStringLiteral("Ctrl+S")),
            &QAction::triggered, this, [this] { SaveInvoice(); });
    connect(addAction(bar, QStringLiteral("SpButtonCancel"), QStringLiteral("Отменить")), &QAction::triggered, this,
            [this] { CancelChanges(); });
    connect(addAction(bar, QStringLiteral("BtnClose"), QStringLiteral("Закрыть накладную")), &QAction::triggered,
            this, [this] { CloseInvoice(); });
    bar->addSeparator();
    connect(addAction(bar, QStringLiteral("ActionBarcodeByHand"), QStringLiteral("Ввести марку или штрихкод вручную"),
                      QStringLiteral("Ctrl+B")),
            &QAction::triggered, this, [this] { EnterCodeByHand(); });
    connect(addAction(bar, QStringLiteral("ActionSpTovar"), QStringLiteral("Товары"), QStringLiteral("F3")),
            &QAction::triggered, this, [this] {
                // The goods directory of the invoice's storage hands its choice back through AddFromRefGoods.
                ShowRefGoodsForStorage(m_doc->Header.IDStorage);
            });
    connect(addAction(bar, QStringLiteral("NDelRecord"), QStringLiteral("Удалить"), QStringLiteral("Ctrl+Del")),
            &QAction::triggered, this, [this] { DelRecord(); });
    bar->addSeparator();
    QAction* autoSum = addAction(bar, QStringLiteral("BtnAutoPeresOstat"), QStringLiteral("Автопересчет"));
    autoSum->setCheckable(true);
    // Checked before toggled is connected, so setting this first state does not call
    // SetAutoShowSumma.
    autoSum->setChecked(true);
    autoSum->setToolTip(QStringLiteral("Это дает возможность избежать замедления при работе с \r\nбольшими документами."));
    connect(autoSum, &QAction::toggled, this, [this](bool on) { SetAutoShowSumma(on); });
    connect(addAction(bar, QStringLiteral("SpButtonRefrOstat"), QStringLiteral("Пересчитать")), &QAction::triggered,
            this, [this] { ShowSummary(); });
    QAction* filter = addAction(bar, QStringLiteral("NFilterSelected"), QStringLiteral("Фильтровать таблицу"));
    filter->setCheckable(true);
    connect(filter, &QAction::toggled, this, [this](bool on) { SetFilterSelected(on); });
    bar->addSeparator();
    buildPricingCommands(bar);
    buildDivisionCommands(bar);
    buildPrintMenu(bar);
    buildBadSeriesMenu(bar);
    buildCheckModeAction(bar);
    buildMarkCommands(bar);
    buildImportMenu(bar);
    connect(addAction(bar, QStringLiteral("ActionPriceTags"), QStringLiteral("Ценники")), &QAction::triggered, this,
            [this] { ActionPrintCennikExecute(); });

    // Header.
    auto label = [this](const char* t) { return new QLabel(QString::fromUtf8(t), this); };
    EditDateDoc = new QDateEdit(this);
    EditDateDoc->setObjectName(QStringLiteral("EditDateDoc"));
    EditDateDoc->setCalendarPopup(true);
    EditDateDoc->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    EditDateDoc->setDate(QDate::currentDate());
    EditNumberDoc = new QLineEdit(this);
    EditNumberDoc->setObjectName(QStringLiteral("EditNumberDoc"));
    EditNumberDoc->setMaximumWidth(90);
    // Enter searches while nothing is open. With an invoice open the same field is its number, and
    // Enter must not go looking for another.
    connect(EditNumberDoc, &QLineEdit::returnPressed, this, [this] {
        if (!m_doc->TaThis.Active()) OpenByNumber();
    });
    EditStorage = new TznComboEdit(this);
    EditStorage->setObjectName(QStringLiteral("EditStorage"));
    m_storageElement = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"),
                                     [this](TznRefElement* e) {
                                         // storageChosen itself sets this element. Without the
                                         // m_headerSync test, that would come back here and call
                                         // it again.
                                         if (!m_headerSync) storageChosen(e ? e->IDInt() : 0);
                                     });
    EditOrg = new TznComboEdit(this);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    m_orgElement = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsInOrgs"),
                                 [this](TznRefElement* e) {
                                     // Filling by the program, or a choice with no invoice open,
                                     // must not reach the header or mark a change. A cleared
                                     // choice arrives as null and is stored as supplier 0.
                                     if (m_headerSync || !m_doc->TaThis.Active()) return;
                                     m_doc->Header.IDOrgs = e ? e->IDInt() : 0;
                                     m_doc->Header.OrgText = EditOrg->text();
                                     SetDocIsChanged(true);
                                     EditOrgUserVibor();
                                 });
    EditDocReason = new QComboBox(this);
    EditDocReason->setObjectName(QStringLiteral("EditDocReason"));
    connect(EditDocReason, &QComboBox::currentIndexChanged, this, [this] {
        if (m_headerSync || !m_doc->TaThis.Active()) return;
        m_doc->Header.IDDocReasons = EditDocReason->currentData().toLongLong();
        SetDocIsChanged(true);
        // Another reason may change whether the invoice starts out as not shipped. For a stored
        // invoice this call returns without doing anything.
        SetDefaultNotShipped();
    });
    EditNumberDocOrg = new QLineEdit(this);
    EditNumberDocOrg->setObjectName(QStringLiteral("EditNumberDocOrg"));
    // textEdited fires for typing and not for setText, so this handler needs no m_headerSync test,
    // unlike its neighbours.
    connect(EditNumberDocOrg, &QLineEdit::textEdited, this, [this](const QString& t) {
        m_doc->Header.NumberDocOrgs = t;
        SetDocIsChanged(true);
    });
    connect(EditDateDoc, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (m_headerSync || !m_doc->TaThis.Active()) return;
        m_doc->Header.DateDoc = QDateToDateTime(d);
        SetDocIsChanged(true);
    });
    LabUserName = new QLabel(this);
    LabUserName->setObjectName(QStringLiteral("LabUserName"));
    auto fill = [](QToolBar* Bar, QList<QWidget*> Widgets) {
        for (QWidget* w : Widgets) Bar->addWidget(w);
    };
    fill(headerBar("ToolBarDATA", "Дата накладной", true), {label(" Дата: "), EditDateDoc});
    fill(headerBar("ToolBarNOMER", "Номер накладной", false), {label(" Номер: "), EditNumberDoc});
    EditStorage->setMinimumWidth(200);
    fill(headerBar("ToolBarKomu", "Кому", false), {label(" Склад: "), EditStorage});
    fill(headerBar("ToolBarOsnov", "Основание", false), {label(" Основание: "), EditDocReason});
    EditOrg->setMinimumWidth(260);
    fill(headerBar("ToolBarKto", "От кого", true), {label(" Поставщик: "), EditOrg});
    fill(headerBar("ToolBarNumberOrg", "Документ поставщика", false), {label(" Номер документа поставщика: "), EditNumberDocOrg});
    buildHeaderEditors();
    buildAdvInfoBars();

    // Rows.
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetDataSet(&m_doc->TaThis);
    Grid->SetOptions(Grid->Options() | dgMultiSelect);
    Grid->Columns().Clear();
    for (const GridColumnDef& c : kInInvoiceFormColumns) {
        TznColumn* col = Grid->Columns().Add(QLatin1String(c.Field));
        col->Title.Caption = QString::fromUtf8(c.Caption);
        col->SetWidth(c.Width);
        col->ReadOnly = c.ReadOnly;
    }
    // One column per goods-group catalogue where the code groups stand.
    if (TznColumn* codes = Grid->Columns().ColumnByFieldName(QStringLiteral("GOODS_GROUPS_CODE")); codes && m_doc->Database()) {
        QList<int64_t> ids;
        QStringList names;
        TFbTransaction tr(nullptr, m_doc->Database());
        tr.SetParams(false, false, false);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select id, name from goods_groups_cat order by id"));
        q.ExecQuery();
        for (; q.Open() && !q.Eof(); q.Next()) {
            ids << DocsInGuiI64(q.FieldValue(0));
            names << q.FieldValue(1).ToString();
        }
        q.Close();
        tr.Commit();
        // The document gets its fields for the catalogues before the columns that show them are
        // added.
        m_doc->AddGoodsGroupFields(ids);
        int at = codes->Index();
        const int width = codes->Width();
        for (int i = 0; i < ids.size(); ++i) {
            // The column of a catalogue with id 7 reads the field goods_groups_7. After that, at
            // moves to the column just added, so the next one takes its place from it and not from
            // the code column.
            TznColumn* c = AddGridColumn(Grid, QStringLiteral("goods_groups_") + QString::number(ids[i]),
                                         QStringLiteral("Группы|") + names[i], width, at);
            c->ReadOnly = true;
            at = c->Index();
        }
    }
    // A column is at least as wide as its title.
    for (int i = 0; i < Grid->Columns().Count(); ++i) {
        TznColumn* c = Grid->Columns()[i];
        // Measures the title in the grid's font and adds 12 pixels. A column 45 wide whose title
        // takes 50 grows to 62; wider columns stay as they are.
        const int title = Grid->fontMetrics().horizontalAdvance(c->Title.Caption.section(QLatin1Char('|'), -1)) + 12;
        if (c->Width() < title) c->SetWidth(title);
    }
    // The VAT columns pick from the rates of the "nds" enumeration.
    if (DM()) {
        QStringList rates;
        for (int r : DM()->Enums().GetEnumNDSArr()) rates << QString::number(r);
        for (const char* f : {"NDS", "NDS_OUT"})
            if (TznColumn* c = Grid->Columns().ColumnByFieldName(QString::fromLatin1(f))) c->PickList = rates;
    }
    Grid->ColumnsChanged();
    // A double click adds the current row to the selection or takes it out. DelRecord and the
    // filter of selected rows work on that selection.
    Grid->OnDblClick = [this](TznDBGrid*) {
        if (Grid->ReadOnly()) return;
        Grid->SelectedRows().SetCurrentRowSelected(!Grid->SelectedRows().CurrentRowSelected());
    };
    buildGridColours(bar);
    buildGridEditing();
    buildBatchDetails(bar);
    buildCellButtons();
    buildSelectionCommands();
    buildScanner();
    bar->addSeparator();
    bar->addWidget(LabUserName);
    root->addWidget(Grid, 1);

    // Totals.
    auto* sums = new QGridLayout;
    // col is the grid column of the current caption, with its value in col + 1, so each further
    // pair starts two columns on. The lambda below captures by reference and therefore sees the
    // new value.
    int col = 0;
    auto total = [&](QLabel*& l, const char* name, const char* caption, int row) {
        l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setMinimumWidth(60);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        sums->addWidget(label(caption), row, col);
        sums->addWidget(l, row, col + 1);
    };
    total(LabSumma, "LabSumma", "Итоговая сумма по накладной:", 0);
    total(LabSummaOut, "LabSummaOut", "Сумма в ценах продажи:", 1);
    total(LabSummaNacen, "LabSummaNacen", "Наценка:", 2);
    col += 2;
    total(LabSummaTov, "LabSummaTov", "Сумма за товар (без налогов):", 0);
    total(LabSummaTovOut, "LabSummaTovOut", "В ценах продажи без налогов:", 1);
    total(LabSummaNacenPerc, "LabSummaNacenPerc", "Наценка, %:", 2);
    col += 2;
    total(LabSummaNDS, "LabSummaNDS", "Сумма НДС:", 0);
    total(LabSummaKol, "LabSummaKol", "Количество единиц:", 1);
    total(LabSummaUpa, "LabSummaUpa", "Кол-во мест:", 2);
    col += 2;
    total(LabCntMarks, "LabCntMarks", "Марок:", 0);
    total(LabCNTMarkingRows, "LabCNTMarkingRows", "Маркированных строк:", 1);
    // Four pairs fill columns 0 to 7, so the spare width goes to column 8 and the totals stay
    // together on the left.
    sums->setColumnStretch(col + 2, 1);
    root->addLayout(sums);
}

void TInInvoiceForm::fillReasons()
{
    // Clearing and refilling the list changes its index, and the handler would take that for a
    // choice by the user. m_headerSync is a counter rather than a flag, so such sections may be
    // nested.
    ++m_headerSync;
    EditDocReason->clear();
    // The empty item with ID 0 has to stay first: SetIDDocReason and docToHeader fall back to
    // index 0 when a reason is not in the list.
    EditDocReason->addItem(QString(), QVariant(qlonglong(0)));
    if (m_doc->Database()) {
        const TVariantDynArray none;
        TFbTransaction tr(nullptr, m_doc->Database());
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        // Nulls count as 0 here: a reason with a null is_in is left out, while one with a null
        // isdisabled is kept.
        q.SetSQL(QStringLiteral("select id, name from doc_reasons where coalesce(is_in, 0) = 1 and coalesce(isdisabled, 0) = 0 order by name"));
        try {
            q.ExecQuery();
            for (; q.Open() && !q.Eof(); q.Next())
                EditDocReason->addItem(q.FieldValue(1).ToString(), QVariant(qlonglong(DocsInGuiI64(q.FieldValue(0)))));
        } catch (const std::exception&) {
            // Reasons of other kinds of document stay out of the list.
        }
        q.Close();
        tr.Commit();
    }
    --m_headerSync;
}

// Brings the document, the storage control and the pricing settings to one storage. It serves the
// user's choice as well as calls from code, so it sets the control only when that still shows
// another ID.
void TInInvoiceForm::storageChosen(int64_t ID)
{
    m_doc->Header.IDStorage = ID;
    ++m_headerSync;
    if (m_storageElement && m_storageElement->IDInt() != ID) m_storageElement->SetIDInt(ID);
    UpdateComboEditText(EditStorage);
    m_doc->Header.StorageText = EditStorage->text();
    --m_headerSync;
    // The storage's pricing (wholesale flag and markup type) is the document's.
    if (ID && DM()) {
        TDMLookups look(DM());
        m_doc->FID_PARENT_ORG = DocsInGuiI64(FibQueryValueDB(QStringLiteral("select id_parent_org from orgs where id = ?"),
                                                    {Variant(ID)}, m_doc->Database()));
        m_doc->fFirstNacenType = look.GetFirstNacenTypeFromOrg(ID);
        m_doc->fFirstPercentFormulaGNVLS = look.GetFirstPercentFormulaGNVLSFromOrg(ID);
    }
}

// Reads the controls into the document just before an invoice is made or saved. The storage is
// left out because storageChosen keeps it in the header already.
void TInInvoiceForm::headerToDoc()
{
    TInInvoiceHeader& h = m_doc->Header;
    h.DateDoc = QDateToDateTime(EditDateDoc->date());
    h.NumberDoc = EditNumberDoc->text().trimmed();
    h.IDOrgs = m_orgElement ? m_orgElement->IDInt() : 0;
    h.OrgText = EditOrg->text();
    h.IDDocReasons = EditDocReason->currentData().toLongLong();
    h.NumberDocOrgs = EditNumberDocOrg->text();
    headerEditorsToDoc();
}

// Fills the controls from the document, the reverse of headerToDoc. Without m_headerSync the
// handlers would write the values back and mark an invoice as changed that was just opened.
void TInInvoiceForm::docToHeader()
{
    ++m_headerSync;
    const TInInvoiceHeader& h = m_doc->Header;
    // A date of 0 means none is set, and the control then keeps the date it shows.
    if (h.DateDoc != 0) EditDateDoc->setDate(DateTimeToQDate(h.DateDoc));
    EditNumberDoc->setText(h.NumberDoc);
    if (m_storageElement) m_storageElement->SetIDInt(h.IDStorage);
    UpdateComboEditText(EditStorage);
    if (m_orgElement) m_orgElement->SetIDInt(h.IDOrgs);
    UpdateComboEditText(EditOrg);
    const int r = EditDocReason->findData(QVariant(qlonglong(h.IDDocReasons)));
    EditDocReason->setCurrentIndex(r < 0 ? 0 : r);
    EditNumberDocOrg->setText(h.NumberDocOrgs);
    --m_headerSync;
    docToHeaderEditors();
    if (m_doc->TaThis.Active()) SetActiveIDUser(h.IDDBUsers);
}

void TInInvoiceForm::SetIDOrg(int64_t ID)
{
    if (m_orgElement) m_orgElement->SetIDInt(ID);  // runs the choice handler
    UpdateComboEditText(EditOrg);
    // Without an open invoice just the control changes. With one, the header is written after
    // UpdateComboEditText, so that the ID and the text stored belong together.
    if (m_doc->TaThis.Active()) {
        m_doc->Header.IDOrgs = ID;
        m_doc->Header.OrgText = EditOrg->text();
        SetDocIsChanged(true);
    }
}

int64_t TInInvoiceForm::IDOrg() const { return m_orgElement ? m_orgElement->IDInt() : 0; }

void TInInvoiceForm::SetIDDocReason(int64_t ID)
{
    // findData gives -1 for a reason that is not in the list, and the empty item is chosen then.
    const int r = EditDocReason->findData(QVariant(qlonglong(ID)));
    EditDocReason->setCurrentIndex(r < 0 ? 0 : r);
    // Called here as well as in the combo's handler, because the combo signals nothing when its
    // index stays the same.
    SetDefaultNotShipped();
}

// Tells whether a reason falls under List, whose items are IDs or codes split by ";" or ",", with
// case and outer spaces ignored. With "5; IN", reason 5 matches by its ID and reason 8 with the
// code "in" by its code, while reason 9 with the code "X" gives false. An empty list applies to
// every reason and gives true.
bool NotShippedByReason(const QString& List, int64_t IDReason, const QString& CodeReason)
{
    const QStringList items = List.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts);
    // Remembers whether a real item was seen. A list such as " ; " holds nothing but blanks, so it
    // counts as empty and gives true.
    bool any = false;
    for (const QString& raw : items) {
        const QString item = raw.trimmed();
        if (item.isEmpty()) continue;
        any = true;
        if (item.compare(QString::number(IDReason), Qt::CaseInsensitive) == 0 ||
            (!CodeReason.trimmed().isEmpty() && item.compare(CodeReason.trimmed(), Qt::CaseInsensitive) == 0))
            return true;
    }
    return !any;
}

void TInInvoiceForm::SetDefaultNotShipped()
{
    // From here the tests narrow down step by step: a new open invoice, the general setting, the
    // storage's own flag when flags are asked for, and last the list of reasons. Stored invoices
    // are left alone, so their shipping date is not touched.
    if (!m_doc->TaThis.Active() || m_doc->FActiveID != 0 || !m_ini) return;
    if (!m_ini->ReadBool(QStringLiteral("common"), QStringLiteral("NotShippingInDoc"), false)) return;
    // The storage flag is looked up just when this second setting is on. A storage whose flag is 0
    // or null then ends the matter, and its invoices keep their shipping date.
    if (m_ini->ReadBool(QStringLiteral("common"), QStringLiteral("NotShippingInDocStorages"), false) &&
        DocsInGuiI64(FibQueryValueDB(QStringLiteral("select Is_NotShipping_In_Docs from orgs where id = ?"),
                            {Variant(m_doc->Header.IDStorage)}, m_doc->Database())) == 0)
        return;
    const int64_t reason = m_doc->Header.IDDocReasons;
    const QString code = reason ? FibQueryValueDB(QStringLiteral("select code from doc_reasons where id = ?"), {Variant(reason)},
                                                  m_doc->Database()).ToString()
                                : QString();
    if (NotShippedByReason(m_ini->ReadString(QStringLiteral("common"), QStringLiteral("NotShippingInDocReasons"), QString()),
                           reason, code)) {
        // The date editor may not exist yet, so the header is cleared separately in the next line.
        if (EditDateShipping) SetInvoiceDateShipping(0);
        m_doc->Header.DateShipping = 0;
        SetDocIsChanged(true);
    }
}

// ---- states -------------------------------------------------------------------------------

void TInInvoiceForm::SetDocIsChanged(bool Value)
{
    // The mark is stored even while the window is being destroyed; the drawing below is skipped
    // then.
    m_doc->DocIsChanged = Value;
    if (m_destroying) return;
    // The user's name doubles as the sign of the state: red for changed, dark blue for unchanged,
    // the normal colour and no text when nothing is open. It is redrawn even for an unchanged
    // Value, because SetCaption calls this after opening and closing.
    QPalette p = LabUserName->palette();
    p.setColor(QPalette::WindowText, !m_doc->TaThis.Active() ? palette().color(QPalette::WindowText)
                                     : Value                  ? QColor(Qt::red)
                                                              : QColor(0, 0, 128));
    LabUserName->setPalette(p);
    LabUserName->setText(m_doc->TaThis.Active() ? m_userName : QString());
    LabUserName->setToolTip(m_doc->TaThis.Active() ? (Value ? QStringLiteral("Изменена") : QStringLiteral("Не изменена"))
                                                   : QString());
    updatePrintItems();
}

void TInInvoiceForm::SetActiveIDUser(int64_t ID)
{
    FActiveID_User = ID;
    m_userName.clear();
    // The name is for display, so a failed query must not stop the opening of an invoice. The ID
    // in brackets takes its place, as in [17].
    try {
        if (ID && m_doc->Database())
            m_userName = FibQueryValueDB(QStringLiteral("select name from db_users where id = ?"), {Variant(ID)}, m_doc->Database())
                             .ToString()
                             .trimmed();
    } catch (const std::exception&) {
    }
    if (m_userName.isEmpty()) m_userName = QLatin1Char('[') + QString::number(ID) + QLatin1Char(']');
    if (m_doc->TaThis.Active()) LabUserName->setText(m_userName);
}

// Derives the title and what is enabled from three facts: whether an invoice is open, whether it
// is new, and the user's rights. It has to run after a change to one of them. SaveInvoice and
// NewInvoice go by the enabled state of their commands, so this decides more than looks.
void TInInvoiceForm::SetCaption()
{
    const bool open = m_doc->TaThis.Active();
    const bool isNew = m_doc->FActiveID == 0;
    const bool header = right("OPER:IN_INVOICES:EDIT:HEADER");
    const bool body = right("OPER:IN_INVOICES:EDIT:BODY");
    QString parts;
    if (open) {
        parts = QStringLiteral(" от ") + FormatDateTime(QStringLiteral("dd/mm/yyyy"), m_doc->Header.DateDoc) +
                QStringLiteral(" № ") + m_doc->Header.NumberDoc.trimmed() + QStringLiteral(" Склад: ") +
                m_doc->Header.StorageText;
        Grid->setEnabled(true);
        Grid->SetReadOnly(!body);
        EditDateDoc->setEnabled(header);
        EditNumberDoc->setEnabled(header);
        EditNumberDocOrg->setEnabled(header);
        // On a new invoice the reason and the supplier can be chosen even without the right to
        // edit headers; on a stored one that right is needed.
        EditDocReason->setEnabled(isNew || header);
        EditOrg->setEnabled(isNew || header);
        // The storage is fixed as long as an invoice is open; SetIDStorage keeps to the same rule.
        EditStorage->setEnabled(false);
    } else {
        Grid->setEnabled(false);
        // With nothing open, the date, number, reason and storage are the search terms of
        // OpenByNumber and stay usable. The supplier and its document number play no part there
        // and are switched off.
        EditDateDoc->setEnabled(true);
        EditNumberDoc->setEnabled(true);
        for (QWidget* w : std::initializer_list<QWidget*>{EditNumberDocOrg, EditOrg})
            w->setEnabled(false);
        EditNumberDocOrg->clear();
        EditDocReason->setEnabled(true);
        const bool onlyCurrent = AppIniFile() && AppIniFile()->ReadBool(QStringLiteral("common"),
                                                                        QStringLiteral("UseOnlyCurrentStorage"), false);
        EditStorage->setEnabled(!onlyCurrent);
        for (QLabel* l : {LabSumma, LabSummaTov, LabSummaNDS, LabSummaOut, LabSummaTovOut, LabSummaNacen,
                          LabSummaNacenPerc, LabSummaKol})
            l->clear();
        LabSummaUpa->setText(QStringLiteral("0"));
        LabCntMarks->setText(QStringLiteral("0"));
        LabCNTMarkingRows->setText(QStringLiteral("0"));
    }
    const bool access = right("OPER:IN_INVOICES");
    Action(QStringLiteral("ActionNew"))->setEnabled(access);
    Action(QStringLiteral("SpButtonOpen"))->setEnabled(access);
    Action(QStringLiteral("ActionSave"))->setEnabled(open && right("OPER:IN_INVOICES:EDIT"));
    for (const char* n : {"SpButtonCancel", "BtnClose", "ActionBarcodeByHand"})
        Action(QString::fromLatin1(n))->setEnabled(open);
    // Besides the right, the goods directory needs its window class to be registered in the
    // program, otherwise F3 would have nothing to open.
    Action(QStringLiteral("ActionSpTovar"))->setEnabled(open && right("REF:GOODS") &&
                                                        FindProjectFormClass(QStringLiteral("tK5RefGoodsForm")));
    Action(QStringLiteral("NDelRecord"))->setEnabled(open && body);
    if (QAction* b = Action(QStringLiteral("ActionInInvoicesRowsBlock")))
        b->setEnabled(open && body && right("REPORTS:ININVOICESROWSBLOCK:EDIT"));
    if (auto* b = findChild<QToolButton*>(QStringLiteral("BtnBadSeries"))) b->setEnabled(open);
    updateHeaderEditors(open, header);
    setWindowTitle(kInInvoiceFormCaption + QStringLiteral(": ") + parts);
    // The mark commands work on an open invoice.
    for (const char* n : {"ActionMarks", "ActionMarksFromBuf", "ActionMDLP", "ActionGisMTCheck", "ActionLoadMarksFromLaterInvoices"})
        if (QAction* a = Action(QString::fromLatin1(n))) a->setEnabled(open);
    if (QAction* check = Action(QStringLiteral("ActionCheckQNT"))) {
        check->setEnabled(open);
        if (!open && check->isChecked()) {
            // The check mode is unticked without its signal, so the handler of a user's click does
            // not run. The former blocking state is put back, not simply switched off.
            const bool blocked = check->blockSignals(true);
            check->setChecked(false);
            check->blockSignals(blocked);
        }
        updateCheckColumn();
    }
    // Sets the mark to its own value in order to redraw the user's name for the new state.
    SetDocIsChanged(m_doc->DocIsChanged);
    CheckWaybillInfo();
    if (open && Grid->isEnabled() && Grid->isVisible()) Grid->setFocus();
    else if (!open && EditNumberDoc->isEnabled()) EditNumberDoc->setFocus();
}

// False means the invoice stays open: the user answered 5 to the question, or a save asked for
// with 1 did not succeed. Other answers drop the changes. With WithoutSave or NoDialog nothing is
// asked and the changes go. Callers must stop on false, or they would load over unsaved work.
bool TInInvoiceForm::CloseInvoice(bool WithoutSave)
{
    if (m_doc->TaThis.Active() && m_doc->DocIsChanged && !WithoutSave && !m_doc->NoDialog) {
        const int answer = AskSaveChanges(QStringLiteral("Сохранить изменения в накладной?"));
        if (answer == 5) return false;
        if (answer == 1 && !SaveInvoice()) return false;
    }
    // The row filters go while the rows are open.
    if (QAction* f = Action(QStringLiteral("NFilterSelected"))) f->setChecked(false);
    if (NFilterAll) SetBadSeriesKindChecked(0, false);
    m_doc->CloseInvoice();
    // Has to be cleared along with the rows, since OpenByNumber takes an ID other than 0 as the
    // invoice to read again.
    m_doc->FActiveID = 0;
    m_doc->DocIsChanged = false;
    if (!m_destroying) {
        ShowSummary();
        SetCaption();
    }
    return true;
}

// 0 just closes the current invoice. Value is a copy, so OpenByNumber can pass the document's own
// FActiveID although CloseInvoice sets that to 0 before it is used.
void TInInvoiceForm::SetActiveID(int64_t Value)
{
    if (!CloseInvoice()) return;
    if (Value == 0 || m_doc->TaThis.Active()) return;
    openStored(Value, 0);
}

void TInInvoiceForm::Open(int64_t ID, int64_t IDRow)
{
    // An ID of 0 reads the current invoice again. The number is taken here because CloseInvoice
    // clears FActiveID.
    const int64_t id = ID ? ID : m_doc->FActiveID;
    if (!id || !CloseInvoice()) return;
    openStored(id, IDRow);
}

bool TInInvoiceForm::IsOpening() { return m_doc->FIsOpening; }

void TInInvoiceForm::openStored(int64_t ID, int64_t IDRow)
{
    // The storage is applied first, with its pricing, and then the controls are filled. The
    // changed mark is cleared last, in case filling them has set it. When OpenInvoice refuses, the
    // totals and the caption are refreshed all the same.
    if (m_doc->OpenInvoice(IDRow, ID)) {
        storageChosen(m_doc->Header.IDStorage);
        docToHeader();
        m_doc->DocIsChanged = false;
    }
    ShowSummary();
    SetCaption();
}

bool TInInvoiceForm::NewInvoice()
{
    // The state of the command stands for the right to use it, so calls from code, such as the one
    // in CancelChanges, are held to it as well.
    if (!Action(QStringLiteral("ActionNew"))->isEnabled()) return false;
    if (!CloseInvoice()) return false;
    // The workstation's storage when none is chosen; without one nothing is made.
    const int64_t chosen = m_storageElement ? m_storageElement->IDInt() : m_doc->Header.IDStorage;
    if (!chosen && AppIniFile() && AppIniFile()->CurrentStorage()) storageChosen(AppIniFile()->CurrentStorage());
    if (!(m_storageElement ? m_storageElement->IDInt() : m_doc->Header.IDStorage)) {
        alert(QStringLiteral("Перед созданием накладной необходимо указать склад"), QStringLiteral(" "), mtWarning);
        return false;
    }
    // Numbers kept apart by reason need one: the default reason is taken.
    if (m_ini && !m_ini->ReadBool(QStringLiteral("common"), QStringLiteral("SkvozNakladNomerOsnov"), true) &&
        EditDocReason->currentData().toLongLong() == 0) {
        alert(QStringLiteral("В программе установлена опция генерации номера накладной раздельно по основаниям\r"
                             "В данном случае программа сгененировала код по основанию по умолчанию\r"
                             "Если это основание не выбрано или оно не устраивает, то смените его \r"
                             "и сгенерируйте номер заново"),
              QStringLiteral(" "), mtWarning);
        SetIDDocReason(m_ini->GetDocReasonFor(QStringLiteral("Default")));
    }
    bool ok = false;
    guarded(QStringLiteral("Ошибка при создании накладной"), [&] {
        // The header must be complete before OpenInvoice makes the invoice. headerToDoc does not
        // touch the storage, so the next line supplies it from the control when it is still 0.
        headerToDoc();
        if (!m_doc->Header.IDStorage && m_storageElement) m_doc->Header.IDStorage = m_storageElement->IDInt();
        // An ID of -1 asks for a new invoice instead of reading a stored one.
        ok = m_doc->OpenInvoice(0, -1);
        if (ok) {
            docToHeader();
            // Cleared before SetDefaultNotShipped, which sets the mark again when it takes the
            // shipping date away.
            m_doc->DocIsChanged = false;
            SetDefaultNotShipped();
        }
    });
    ShowSummary();
    SetCaption();
    return ok;
}

bool TInInvoiceForm::OpenByNumber()
{
    if (!Action(QStringLiteral("SpButtonOpen"))->isEnabled()) return false;
    // With a stored invoice open, the command reads that one again by its ID and ignores what the
    // search fields hold.
    if (m_doc->FActiveID != 0) {
        SetActiveID(m_doc->FActiveID);
        return m_doc->TaThis.Active();
    }
    bool ok = false;
    guarded(QStringLiteral("Ошибка"), [&] {
        const TDateTime date = QDateToDateTime(EditDateDoc->date());
        bool num = false;
        // toInt accepts whole numbers alone: "12a" or an empty field fails and ends in the message
        // below, the same as 0.
        const int number = EditNumberDoc->text().trimmed().toInt(&num);
        const int64_t storage = m_storageElement ? m_storageElement->IDInt() : 0;
        if (!EditDateDoc->date().isValid() || !num || number == 0 || storage == 0)
            throw Exception(QStringLiteral("Нельзя найти накладную без указания даты, номера, склада"));
        const int64_t reason = EditDocReason->currentData().toLongLong();
        QString sql = QStringLiteral("select first 1 ID from in_invoices where date_doc = ?   and number_doc = ?   and id_storage = ?");
        // floor cuts off the time of day, because the query compares dates for equality. The
        // values stand in the order of the question marks, so the reason below has to be added to
        // the text and to the values together.
        TVariantDynArray values{Variant::FromDateTime(std::floor(date)), Variant(number), Variant(storage)};
        if (reason) {
            sql += QStringLiteral("   and id_doc_reasons = ?");
            values.push_back(Variant(reason));
        }
        const int64_t id = DocsInGuiI64(FibQueryValueDB(sql, values, m_doc->Database()));
        if (!id) {
            alert(QStringLiteral("Не найден документ с указанными датой,номером, складом") +
                      (reason ? QStringLiteral(", основанием") : QString()),
                  QStringLiteral(" "), mtWarning);
            return;
        }
        SetActiveID(id);
        ok = m_doc->TaThis.Active();
    });
    return ok;
}

// Copies the header, posts the row in work, lets the document save, and then reads the invoice
// back. The result is that of the document's save; CloseInvoice depends on it to decide whether it
// may go on.
bool TInInvoiceForm::SaveInvoice()
{
    if (!m_doc->TaThis.Active()) return false;
    if (m_doc->CheckMode) {
        alert(QStringLiteral("Вы находитесь в режиме сверки количества и штрихкодов, сохранение невозможно. Необходимо "
                             "выйти из режима сверки"),
              QStringLiteral("Сохранение невозможно"), mtError);
        return false;
    }
    QAction* save = Action(QStringLiteral("ActionSave"));
    if (!save->isEnabled()) return false;
    // Disabled for the length of the save, so that a second Ctrl+S cannot start another one
    // meanwhile. SetCaption at the end works out its state afresh.
    save->setEnabled(false);
    bool ok = false;
    guarded(QStringLiteral("Ошибка при сохранении накладной"), [&] {
        headerToDoc();
        // What is being typed into a row belongs to the table only after posting, so without this
        // the last entry would be missing from the saved invoice.
        if (m_doc->TaThis.State() == dsEdit || m_doc->TaThis.State() == dsInsert) m_doc->PostRow();
        ok = m_doc->SaveInvoice();
        // The saved invoice is read again, as the database now has it.
        if (ok && m_doc->TaThis.Active() && m_doc->OpenInvoice(0, m_doc->FActiveID)) {
            m_doc->DocIsChanged = false;
            storageChosen(m_doc->Header.IDStorage);
            docToHeader();
            alert(QStringLiteral("Накладная сохранена"), kInInvoiceFormCaption, mtInformation);
        }
    });
    // A save refused or failed leaves the window holding what was not written, whatever
    // its fields marked: closing it asks first.
    if (!ok && m_doc->TaThis.Active()) SetDocIsChanged(true);
    ShowSummary();
    SetCaption();
    return ok;
}

void TInInvoiceForm::CancelChanges()
{
    if (!m_doc->TaThis.Active()) {
        alert(QStringLiteral("Накладная не открыта"), QStringLiteral(" "), mtWarning);
        return;
    }
    if (!m_prompt || !m_prompt->Confirm(QStringLiteral("Отменить изменения в накладной?"))) return;
    // Kept before closing, which sets FActiveID to 0. A stored invoice is read again from the
    // database; a new one has no ID, so a fresh one is made in its place.
    const int64_t id = m_doc->FActiveID;
    CloseInvoice(true);
    if (id) SetActiveID(id);
    else NewInvoice();
}

// ---- rows -------------------------------------------------------------------------------

void TInInvoiceForm::DelRecord()
{
    if (!m_doc->TaThis.Active() || m_doc->TaThis.IsEmpty() || !right("OPER:IN_INVOICES:EDIT:BODY")) return;
    TDataSet& ds = m_doc->TaThis;
    // Ends an edit in progress, so that deleting starts from a settled row.
    ds.CheckBrowseMode();
    TBookmarkList& sel = Grid->SelectedRows();
    const int count = sel.Count();
    if (!m_prompt || !m_prompt->Confirm(count > 0 ? QStringLiteral("Удалить записи?") : QStringLiteral("Удалить запись?")))
        return;
    // Calculated fields rest while rows go. Both catch blocks below run on to EnableCalcFields,
    // which keeps the pair balanced after an error too.
    m_doc->DisableCalcFields();
    try {
        if (count > 0) {
            // The selected rows by key; the row under the cursor only when selected.
            QList<Variant> keys;
            // The keys are collected before the first deletion, because deleting moves the cursor
            // and shifts the rows the selection refers to.
            for (int i = 0; i < count; ++i) {
                Grid->GotoSelection(i);
                keys << ds.FieldByName(QStringLiteral("IDPRIMARY"))->Value();
            }
            sel.Clear();
            // Each row is looked up afresh by its key; one that can no longer be found is passed
            // over.
            for (const Variant& k : keys)
                if (ds.Locate(QStringLiteral("IDPRIMARY"), k)) m_doc->DeleteRow();
        } else {
            m_doc->DeleteRow();
        }
        SetDocIsChanged(true);
    } catch (const Exception& e) {
        showError(e, QStringLiteral("Не могу удалить строку!"));
    } catch (const std::exception& e) {
        alert(QString::fromUtf8(e.what()), QStringLiteral("Не могу удалить строку!"), mtError);
    }
    m_doc->EnableCalcFields();
    ShowSummary();
}

// Adds a row for the goods with this ID. The refusals are thrown as exceptions and shown by
// guarded, and the checks run before a row is added. Automatic totals are off meanwhile, so that
// single field changes do not each recalculate them; they are switched back and run once at the
// end, after a failure too.
void TInInvoiceForm::SetIDGoods(int64_t Value)
{
    const bool autoSum = m_doc->AutoShowSumma;
    m_doc->AutoShowSumma = false;
    guarded(QStringLiteral(" "), [&] {
        if (!m_doc->TaThis.Active()) throw Exception(QStringLiteral("Накладная не открыта"));
        if (!right("OPER:IN_INVOICES:EDIT:BODY"))
            throw Exception(QStringLiteral("Нельзя редактировать состав документа данному пользователю"));
        const TVariantDynArray g = FibQueryValuesDB(QStringLiteral("select isdisabled, nds, id_producers from goods where id = ?"),
                                                    {Variant(Value)}, m_doc->Database());
        if (g.empty())
            throw Exception(QStringLiteral("Не найден товар в справочнике с кодом ID = ") + QString::number(Value));
        const int reasonType = DM() && m_doc->Header.IDDocReasons ? TDMLookups(DM()).GetDocReasonType(m_doc->Header.IDDocReasons) : 0;
        // Disabled goods pass for reasons of type 1 and 2. Without a reason the type is 0, so they
        // are refused then.
        if (DocsInGuiI64(g[0]) == 1 && reasonType != 1 && reasonType != 2)
            throw Exception(QStringLiteral("Товар является отключенным, нельзя выбирать в приход отключенный товар!"));
        TDataSet& ds = m_doc->TaThis;
        // An unfinished edit of the current row is dropped here, not posted.
        if (ds.State() == dsEdit || ds.State() == dsInsert) ds.Cancel();
        m_doc->AppendRow();
        try {
            m_doc->SetGoods(Value);
            newGoodsDefaults(int(DocsInGuiI64(g[1])), g[2].IsEmptyOrNull() ? 0 : DocsInGuiI64(g[2]));
        } catch (...) {
            m_doc->PostRow();
            throw;
        }
        m_doc->PostRow();
        SetDocIsChanged(true);
        selectQuantity();
    });
    m_doc->AutoShowSumma = autoSum;
    if (autoSum) ShowSummary();
}

void TInInvoiceForm::selectQuantity()
{
    // The goods of a new row are given: what is typed next is their quantity.
    if (TznColumn* c = Grid->Columns().ColumnByFieldName(QStringLiteral("QUANTITY_STRING"))) Grid->SetSelectedIndex(c->Index());
}

void TInInvoiceForm::newGoodsDefaults(int NDS, int64_t Producer)
{
    // Only a row no earlier batch gave prices to takes the goods' defaults.
    TDataSet& ds = m_doc->TaThis;
    if (ds.FieldByName(QStringLiteral("PRICE_OUT"))->AsCurrency() != Currency()) return;
    // addBarcodeRow may bring the row here already posted, so editing is opened when needed.
    // Posting is left to the caller.
    if (ds.State() != dsEdit && ds.State() != dsInsert) ds.Edit();
    // The one rate of the goods goes into both the purchase and the sale column. A Producer of 0
    // leaves the row's producer as it is.
    ds.FieldByName(QStringLiteral("NDS"))->SetAsInteger(NDS);
    ds.FieldByName(QStringLiteral("NDS_OUT"))->SetAsInteger(NDS);
    if (Producer) ds.FieldByName(QStringLiteral("ID_PRODUCERS"))->SetAsLargeInt(Producer);
    FillAutoFields();
}

int64_t TInInvoiceForm::GetIDGoods()
{
    return m_doc->TaThis.Active() ? m_doc->TaThis.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt() : 0;
}

// Gives the goods ID of the row that is current afterwards, which equals ID when the row was
// added.
int64_t TInInvoiceForm::AddFromRefGoods(int64_t ID)
{
    SetIDGoods(ID);
    return GetIDGoods();
}

void TInInvoiceForm::SetCODEGoods(const QString& Value)
{
    const int64_t id = DocsInGuiI64(FibQueryValueDB(QStringLiteral("select id from goods where code = ?"), {Variant(Value)},
                                           m_doc->Database()));
    if (id) SetIDGoods(id);
    else alert(QStringLiteral("Код ") + Value + QStringLiteral(" не найден в справочнике товаров"), QStringLiteral(" "),
               mtWarning);
}

QString TInInvoiceForm::GetCODEGoods()
{
    return m_doc->TaThis.Active() ? m_doc->TaThis.FieldByName(QStringLiteral("CODE_GOODS"))->AsString() : QString();
}

// Sorts a scanned code by its length and by the current row. Under 15 characters it is a goods
// barcode, so a 13-digit EAN goes into the current row or finds its own goods; from 15 on it is a
// mark and goes to the mark scanner. Without goods in the current row, the code itself is used to
// find the goods.
void TInInvoiceForm::SetBarcode(const QString& Value)
{
    TDataSet& ds = m_doc->TaThis;
    if (!ds.Active()) return;
    if (Grid->isEnabled() && Grid->isVisible()) Grid->setFocus();
    const QString code = Value.trimmed();
    if (code.isEmpty()) return;
    // The code must fit the column it is looked up in: a mark of the current row, else a goods barcode.
    const bool asMark = code.size() >= 15 && !ds.IsEmpty() && ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt() != 0;
    if (const QString e = ColumnTextError(m_doc->Database(), QLatin1String(asMark ? "IN_INVOICES_MARKS" : "GOODS"),
                                          QStringLiteral("BARCODE"), code,
                                          asMark ? QStringLiteral("Код маркировки") : QStringLiteral("Штрихкод"));
        !e.isEmpty()) {
        alert(e, QStringLiteral("Штрихкод"), mtWarning);
        return;
    }
    // "Сверка": a goods barcode counts a unit, it does not add goods.
    if (m_doc->CheckMode && code.size() < 15) {
        CheckScan(code);
        return;
    }
    const bool hasGoods = !ds.IsEmpty() && ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt() != 0;
    if (hasGoods) {
        if (code.size() < 15) {
            // A code the row has already changes nothing. BarcodeFitsRow may itself go to another
            // row or add one; it gives false then, and nothing is written here.
            if (ds.FieldByName(QStringLiteral("BarCode"))->AsString() != code && BarcodeFitsRow(code)) {
                if (ds.State() != dsEdit && ds.State() != dsInsert) ds.Edit();
                ds.FieldByName(QStringLiteral("BarCode"))->SetAsString(code);
                SetDocIsChanged(true);
                alert(QStringLiteral("Штрихкод установлен в текущей строке"), QStringLiteral("Штрихкод"), mtInformation);
            }
        } else {
            // A mark: of the current row, or of the row its code belongs to.
            guarded(QStringLiteral("Марки"), [&] { MarkScanner().ScanMark(code); });
        }
        return;
    }
    // The table is empty or its current row has no goods yet, so the code decides which goods go
    // in.
    addBarcodeRow(code, false);
}

void TInInvoiceForm::addBarcodeRow(const QString& Code, bool NewRow)
{
    TDataSet& ds = m_doc->TaThis;
    int64_t goods = 0, producer = 0;
    // Nothing has been changed up to here, so an unknown barcode leaves the invoice as it was,
    // with a sound and a warning.
    if (!m_doc->FindGoodsByBarcode(Code, goods, producer)) {
        if (AppIniFile()) AppIniFile()->PlaySound(QStringLiteral("InvoiceMarkError"));
        alert(QStringLiteral("Штрихкод не найден в справочнике товаров и реестре цен"), QStringLiteral("Штрихкод"),
              mtWarning);
        return;
    }
    if (DM() && !TDMLookups(DM()).CheckScanCodeBlockInputCleanSGTIN(Code, true)) return;
    if (NewRow) {
        // The row of these goods with this barcode, when the invoice has one, takes the next units.
        if (ds.State() == dsEdit || ds.State() == dsInsert) m_doc->PostRow();
        // The search runs on a cloned cursor, so the grid does not move unless a match is found.
        // Posting first lets the clone see the row that was being typed. On a match the real
        // cursor goes to that row, and no second row is made.
        TClientDataSet rows;
        rows.CloneCursor(&m_doc->TaThis, true);
        for (rows.First(); !rows.Eof(); rows.Next())
            if (rows.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt() == goods &&
                rows.FieldByName(QStringLiteral("BarCode"))->AsString() == Code) {
                ds.Locate(QStringLiteral("IDPRIMARY"), rows.FieldByName(QStringLiteral("IDPRIMARY"))->Value());
                selectQuantity();
                return;
            }
    }
    // As in SetIDGoods, totals wait until the row is complete and are then run once, if they were
    // on.
    const bool autoSum = m_doc->AutoShowSumma;
    m_doc->AutoShowSumma = false;
    guarded(QStringLiteral(" "), [&] {
        if (NewRow) m_doc->AppendRow();
        m_doc->AddBarcodeRow(Code, goods, producer);
        // The goods' VAT as for goods chosen by code; the barcode's producer stays.
        const TVariantDynArray g = FibQueryValuesDB(QStringLiteral("select nds, id_producers from goods where id = ?"),
                                                    {Variant(goods)}, m_doc->Database());
        if (!g.empty()) {
            newGoodsDefaults(int(DocsInGuiI64(g[0])), producer ? 0 : (g[1].IsEmptyOrNull() ? 0 : DocsInGuiI64(g[1])));
            if (ds.State() == dsEdit || ds.State() == dsInsert) m_doc->PostRow();
        }
        SetDocIsChanged(true);
        selectQuantity();
    });
    m_doc->AutoShowSumma = autoSum;
    if (autoSum) ShowSummary();
}

// True means that the caller may write the code into the current row. A code of the row's own
// goods passes at once. One of other goods is dealt with here through addBarcodeRow, and the
// answer is false. For an unknown code the user decides, and without a prompt the answer is no.
bool TInInvoiceForm::BarcodeFitsRow(const QString& Code)
{
    TDataSet& ds = m_doc->TaThis;
    auto F = [&ds](const char* n) { return ds.FieldByName(QLatin1String(n)); };
    switch (BarcodeOwnerFor(GoodsOfBarcode(m_doc->Database(), Code), F("ID_GOODS")->AsLargeInt())) {
        case TBarcodeOwner::RowGoods: return true;
        case TBarcodeOwner::OtherGoods: addBarcodeRow(Code, true); return false;
        case TBarcodeOwner::NoGoods: break;
    }
    return m_prompt && m_prompt->Confirm(QStringLiteral("Штрихкод ") + Code +
                                         QStringLiteral(" не найден в справочнике товаров.\r\nУстановить его в текущей строке (") +
                                         F("NAME")->AsString() + QStringLiteral(")?"));
}

QString TInInvoiceForm::GetBarcode()
{
    return m_doc->TaThis.Active() ? m_doc->TaThis.FieldByName(QStringLiteral("BarCode"))->AsString() : QString();
}

void TInInvoiceForm::EnterCodeByHand()
{
    if (!m_doc->TaThis.Active()) return;
    QString code;
    if (!AskCode || !AskCode(code)) return;
    // Takes the same way as a code from the scanner, so typed and scanned codes are treated alike.
    ScannerCode(code);
}

void TInInvoiceForm::SetIDStorage(int64_t Value)
{
    // An open invoice keeps its storage, so the call has no effect then.
    if (!m_doc->TaThis.Active()) storageChosen(Value);
}

// The date and number setters write to the controls; headerToDoc carries the values into the
// document when an invoice is made or saved.
void TInInvoiceForm::SetDateDoc(TDateTime Value) { EditDateDoc->setDate(DateTimeToQDate(Value)); }
TDateTime TInInvoiceForm::GetDateDoc() { return QDateToDateTime(EditDateDoc->date()); }
void TInInvoiceForm::SetNumberDoc(int Value) { EditNumberDoc->setText(QString::number(Value)); }
// An empty field or text that is not a whole number gives 0.
int TInInvoiceForm::GetNumberDoc() { return EditNumberDoc->text().trimmed().toInt(); }

void TInInvoiceForm::SetAutoShowSumma(bool Value)
{
    m_doc->AutoShowSumma = Value;
    // Changing the button fires toggled, which calls this method again. The comparison ends that
    // round, because the button then already has the value.
    if (QAction* a = Action(QStringLiteral("BtnAutoPeresOstat")); a && a->isChecked() != Value) a->setChecked(Value);
    if (Value) ShowSummary();
}

bool TInInvoiceForm::FindRecord(const QString& FName, const QString& FValue)
{
    TDataSet& ds = m_doc->TaThis;
    // An unknown field name gives false here instead of an exception from the search.
    if (!ds.Active() || !ds.FindField(FName)) return false;
    return ds.Locate(FName, Variant(FValue));
}

void TInInvoiceForm::ShowForm()
{
    show();
    raise();
    activateWindow();
}

void TInInvoiceForm::RefreshBalancesGoods()
{
    if (!m_doc->TaThis.Active()) return;
    m_doc->RefreshBalancesGoodsAll();
}

// ---- totals -----------------------------------------------------------------------------

QString TInInvoiceForm::SumText(double Value, bool ThreeDecimals, int RegionalDecimals)
{
    // The program's number format, as the grids show numbers.
    const double v = Value;
    // With three decimals asked for and two regional ones, 12.5 becomes "12.500" and is cut back
    // to "12.50", while 12.345 stays whole. Without them the value is rounded to two places, so
    // 12.346 shows as 12.35.
    const int decimals = ThreeDecimals ? std::max(3, RegionalDecimals) : RegionalDecimals;
    const double scale = std::pow(10.0, ThreeDecimals ? 3 : 2);
    QString s = FormatFloat(QStringLiteral(",0.") + QString(decimals, QLatin1Char('0')), std::round(v * scale) / scale);
    if (ThreeDecimals) {
        const QChar dot = FormatSettings().DecimalSeparator;
        // Without a decimal separator at is -1 and nothing is cut, so the zeros of a whole number
        // such as 100 stay.
        const qsizetype at = s.indexOf(dot);
        while (at >= 0 && s.endsWith(QLatin1Char('0')) && s.size() - at - 1 > RegionalDecimals) s.chop(1);
    }
    return s;
}

void TInInvoiceForm::ShowSummary()
{
    // Calls that come while the form is still being built end here.
    if (!m_summary) return;
    const bool three = m_ini && m_ini->ReadBool(QStringLiteral("common"), QStringLiteral("SummaNaklad4Decimals"), false);
    m_summary->Clear();
    TRational places(0), quantity(0);
    int marks = 0, markedRows = 0;
    TDataSet& ds = m_doc->TaThis;
    if (ds.Active()) {
        try {
            const bool editing = ds.State() == dsEdit || ds.State() == dsInsert;
            // The clone below reads posted values, so a row in work is posted for the sum and
            // opened for editing again after the loop, where the user goes on typing.
            if (editing) ds.Post();
            TClientDataSet clone;
            // Walking a clone leaves the grid's cursor and the user's place in the table alone.
            clone.CloneCursor(&m_doc->TaThis, true);
            TField* q = clone.FieldByName(QStringLiteral("QUANTITY"));
            TField* qd = clone.FieldByName(QStringLiteral("QUANTITY_DNMR"));
            TField* pl = clone.FieldByName(QStringLiteral("QUANTITY_PLACES"));
            TField* mc = clone.FieldByName(QStringLiteral("MARKS_COUNT"));
            TField* im = clone.FieldByName(QStringLiteral("IsMarking"));
            TField* price = clone.FieldByName(QStringLiteral("PRICE"));
            TField* priceOut = clone.FieldByName(QStringLiteral("PRICE_OUT"));
            TField* nds = clone.FieldByName(QStringLiteral("NDS"));
            TField* ndsOut = clone.FieldByName(QStringLiteral("NDS_OUT"));
            for (clone.First(); !clone.Eof(); clone.Next()) {
                // A quantity is a fraction, QUANTITY over QUANTITY_DNMR: 3 and 10 stand for 3/10.
                // An empty or zero denominator counts as 1, which avoids a division by zero.
                // Summing fractions also avoids the rounding that decimals would bring for parts
                // like 1/3.
                const TRational rq(q->AsLargeInt(), qd->AsInteger() ? qd->AsInteger() : 1);
                m_summary->CurrQuantity = rq;
                m_summary->CurrPriceOut = priceOut->AsCurrency();
                m_summary->CurrPriceSup = price->AsCurrency();
                m_summary->CurrNDSOut = ndsOut->AsInteger();
                m_summary->CurrNDSSup = nds->AsInteger();
                m_summary->Add();
                places += TRational(pl->AsInteger());
                quantity += rq;
                marks += mc->AsInteger();
                // A row counts once if its goods are subject to marking or it has marks already.
                // An unmarked kind of goods with 2 marks thus adds 2 to the marks and 1 to the
                // rows.
                if (im->AsInteger() != 0 || mc->AsInteger() >= 1) ++markedRows;
            }
            if (editing) ds.Edit();
        } catch (const Exception& e) {
            showError(e, QStringLiteral("Не могу рассчитать суммы!"));
        } catch (const std::exception& e) {
            alert(QString::fromUtf8(e.what()), QStringLiteral("Не могу рассчитать суммы!"), mtError);
        }
    }
    // With nothing open the labels are not touched here; SetCaption empties them.
    if (!ds.Active()) return;
    const Currency sup = m_summary->GetSummarySup(-1, -1);
    LabSumma->setText(SumText((sup).ToDouble(), three));
    LabSummaOut->setText(SumText((m_summary->GetSummaryOut(-1, -1)).ToDouble(), three));
    LabSummaTov->setText(SumText((m_summary->GetSummaryWoNDSSup(-1, -1)).ToDouble(), three));
    LabSummaTovOut->setText(SumText((m_summary->GetSummaryWoNDSOut(-1, -1)).ToDouble(), three));
    LabSummaNDS->setText(SumText((m_summary->GetSummaryNDSSup(-1, -1)).ToDouble(), three));
    LabSummaNacen->clear();
    LabSummaNacenPerc->clear();
    // Reset before the tests below, so that an invoice without a margin does not keep the
    // percentage of the one before it.
    ActiveInvoicePercent = 0;
    const Currency margin = m_summary->GetSummaryMargin(-1, -1);
    if (margin != Currency()) {
        LabSummaNacen->setText(SumText((margin).ToDouble(), false));
        // The markup is taken on the purchase sum: a margin of 50 on 200 gives 25%. With a
        // purchase sum of 0 there is nothing to divide by, and the percentage stays empty.
        if (sup != Currency()) {
            ActiveInvoicePercent = margin.ToDouble() / sup.ToDouble() * 100.0;
            LabSummaNacenPerc->setText(FormatFloat(QStringLiteral(",0.##"), ActiveInvoicePercent) + QStringLiteral("%"));
        }
    }
    LabSummaKol->setText(quantity.AsNormString(-1, false));
    LabSummaUpa->setText(places.AsNormString(-1, false));
    LabCntMarks->setText(QString::number(marks));
    LabCNTMarkingRows->setText(QString::number(markedRows));
}

void TInInvoiceForm::SetFilterSelected(bool On)
{
    // Stored even when nothing is open, so the field agrees with the button.
    m_filterSelected = On;
    if (!m_doc->TaThis.Active()) return;
    // The keys of the selected rows, read before filtering.
    m_filterKeys = On ? SelectedKeys() : QSet<int64_t>();
    ApplyBadSeriesFilter();
}

void TInInvoiceForm::closeEvent(QCloseEvent* Event)
{
    // The check mode has to be left first because SaveInvoice refuses to work in it, so a wish to
    // save on closing could not be met.
    if (m_doc->CheckMode) {
        alert(QStringLiteral("Вы находитесь в режиме сверки количества и штрихкодов. Выйдите из режима сверки и закройте окно накладной"),
              QStringLiteral("Сохранение невозможно"), mtError);
        Event->ignore();
        return;
    }
    // A cancelled question or a failed save keeps the window open. Once the event is accepted, the
    // window deletes itself.
    if (!CloseInvoice()) {
        Event->ignore();
        return;
    }
    MarkFormDestroying(this);
    Event->accept();
}

void RegisterInInvoiceForms()
{
    // Further calls return at once, so the form classes are not registered twice.
    static bool done = false;
    if (done) return;
    done = true;
    // Connects the table-file reader to the supplier import, before the import window is
    // registered below.
    InstallImportVariantServices();
    RegisterProjectForm(
        QStringLiteral("TInInvoiceForm"),
        [](QObject* owner) -> QObject* { return new TInInvoiceForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("OPER:IN_INVOICES"));
    RegisterImportInvoiceForm();  // the import window its "Импорт" menu opens
}
