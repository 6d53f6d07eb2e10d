/*
 * Lets the user filter the marks of outgoing invoices, list them in a grid and act on the current
 * row. The constructor builds the filter controls, the reasons tree, the menus and the actions,
 * and only then restores the stored settings, because these are written into those controls.
 * Opening the list goes from the controls through Filter and BuildOutMarksSQL to StartList, which
 * gets the SQL, its parameters and the id lists together. Row actions read the current record
 * through Value, while printing hands the open table and the filter values to a report manager.
 * The destructor saves the settings and the checked reasons.
 */
#include "marking/gui/CheckMarksOutExternalForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/UserErrors.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/IniControls.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/MdlpCodes.h"
#include "gridviews/ComboHelpers.h"
#include "gridviews/IDArray.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/marks/InMarksQuery.h"
#include "mdlp/gui/MdlpIOStatusForm.h"
#include "mdlp/gui/MdlpQueryForms.h"
#include "refbooks/RefElement.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QMenu>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include "marking/gui/MarkingGuiHelpers.h"
#include "core/gui/Prompts.h"

namespace {

// Serves as the form's registered class name and as the settings name of the reasons tree, so
// changing it would also cut the tree off from its saved checks.
const char* const kCheckMarksOutExternalFormClass = "TCheckMarksOutExternalForm";

// Builds a date field that can be empty, which QDateEdit does not offer by itself. The minimum
// date doubles as "no date": Qt shows the special text whenever the value equals the minimum. That
// text is one space because an empty string would turn the feature off and show the minimum as an
// ordinary date.
QDateEdit* checkMarksOutExternalFormNewDateEdit(QWidget* Parent, const char* Name)
{
    auto* e = new QDateEdit(Parent);
    SetProgramDateFormat(e);
    e->setObjectName(QString::fromLatin1(Name));
    e->setCalendarPopup(true);
    e->setMinimumDate(kMarkingGuiNoDate);
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDate(kMarkingGuiNoDate);
    return e;
}


}  // namespace

// Nearly all of the building runs inside one try block, so a failure is logged and the window
// keeps whatever was created up to then. This is why later methods test some members, such as
// StorageElement, OrgElement and DocReasons, for null.
TCheckMarksOutExternalForm::TCheckMarksOutExternalForm(QWidget* Parent)
    : TMarksListForm(QString::fromLatin1(kCheckMarksOutExternalFormClass), QStringLiteral("Марки МДЛП в расходных документах (внешние)"), Parent)
{
    ActionRefresh = ToolBar1->addAction(QStringLiteral("Открыть"), this, [this] { ActionRefreshExecute(); });
    ActionRefresh->setObjectName(QStringLiteral("ActionRefresh"));
    ActionRefresh->setToolTip(QStringLiteral("Открыть или обновить данные"));
    ActionRefresh->setShortcut(QKeySequence(Qt::Key_F3));

    auto* filters = new QWidget;
    auto* grid = new QGridLayout(filters);
    int row = 0;
    // Puts a caption and its control on the next grid row; row is captured by reference and moves
    // on with each call. When Fix is given, a "запомнить" box is added in the third column, and
    // its object name later becomes its key in the settings.
    auto add = [&](const QString& Caption, QWidget* W, QCheckBox** Fix = nullptr, const char* FixName = nullptr) {
        grid->addWidget(new QLabel(Caption, filters), row, 0);
        grid->addWidget(W, row, 1);
        if (Fix) {
            *Fix = new QCheckBox(QStringLiteral("запомнить"), filters);
            (*Fix)->setObjectName(QString::fromLatin1(FixName));
            grid->addWidget(*Fix, row, 2);
        }
        ++row;
    };
    // Assigns the member through the reference and also returns it, so that creating a control can
    // be nested inside the call to add.
    auto combo = [&](QComboBox*& C, const char* Name, const QStringList& Items) {
        C = new QComboBox(filters);
        C->setObjectName(QString::fromLatin1(Name));
        C->addItems(Items);
        return C;
    };
    auto edit = [&](QLineEdit*& E, const char* Name) {
        E = new QLineEdit(filters);
        E->setObjectName(QString::fromLatin1(Name));
        return E;
    };
    try {
        CheckShowAllTypes = new QCheckBox(QStringLiteral("Показать все типы расходных документов"), filters);
        CheckShowAllTypes->setObjectName(QStringLiteral("CheckShowAllTypes"));
        // Takes row 0 without a caption; the increment makes the next call to add start at row 1.
        grid->addWidget(CheckShowAllTypes, row++, 1);
        EditMainOrg = new QComboBox(filters);
        EditMainOrg->setObjectName(QStringLiteral("EditMainOrg"));
        add(QStringLiteral("- наша организация"), EditMainOrg);
        // Has its own try so that a failed load of the organisations costs only this list and not
        // the rest of the window. A combo without entries has no current data, which Filter reads
        // as organisation 0.
        try {
            new TMDLPOurOrgsHelper(EditMainOrg, true, DM() ? DM()->FibDB() : nullptr);
        } catch (const Exception& e) {
            AddLog(QStringLiteral("Ошибка: ") + e.Message(), false, true);
        }
        auto* dates = new QWidget(filters);
        auto* dl = new QHBoxLayout(dates);
        dl->setContentsMargins(0, 0, 0, 0);
        EditMinDate = checkMarksOutExternalFormNewDateEdit(dates, "EditMinDate");
        EditMaxDate = checkMarksOutExternalFormNewDateEdit(dates, "EditMaxDate");
        dl->addWidget(EditMinDate);
        dl->addWidget(EditMaxDate);
        add(QStringLiteral("- период"), dates, &CheckFixMinDate, "CheckFixMinDate");
        EditStorage = new TznComboEdit(filters);
        EditStorage->setObjectName(QStringLiteral("EditStorage"));
        // The returned element holds the record picked in the edit; Filter asks it for the ID and
        // uses the plain text only when there is none.
        StorageElement = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
        add(QStringLiteral("- склад"), EditStorage);
        EditOrg = new TznComboEdit(filters);
        EditOrg->setObjectName(QStringLiteral("EditOrg"));
        OrgElement = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsInOrgs"));
        add(QStringLiteral("- контрагент"), EditOrg);
        // A chosen organisation narrows the storages; the empty entry leaves them.
        connect(EditMainOrg, &QComboBox::currentIndexChanged, this, [this] {
            const qint64 org = EditMainOrg->currentData().toLongLong();
            // The filter is only ever replaced here, not removed: after choosing organisation 5
            // and then the entry with ID 0, the storages stay narrowed to 5.
            if (StorageElement && org != 0) StorageElement->SetFilterStringNum(2, QString::number(org));
        });
        add(QStringLiteral("- № накладной"), edit(EditNumDoc, "EditNumDoc"));
        add(QStringLiteral("- ID накладной"), edit(EditID_INVOICE, "EditID_INVOICE"));
        add(QStringLiteral("- фильтр по маркировке"), combo(EditIsMarking, "EditIsMarking", InMarksIsMarkingItems()), &CheckFixIsMarking,
            "CheckFixIsMarking");
        add(QStringLiteral("- фильтр по товарному коду (ID)"), edit(EditID_GOODS, "EditID_GOODS"));
        // The pattern also accepts an empty string, so the field can be cleared; otherwise only
        // digits can be typed.
        EditID_GOODS->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), EditID_GOODS));
        add(QStringLiteral("- фильтр по товарному коду (симв.)"), edit(EditCODE_GOODS, "EditCODE_GOODS"));
        add(QStringLiteral("- фильтр по наименованию товара (или его части)"), edit(EditNameGoods, "EditNameGoods"));
        add(QStringLiteral("- SGTIN (часть, если короче 27 символов, или со знаком %)"), edit(EditSGTIN, "EditSGTIN"));
        add(QStringLiteral("- SSCC (часть, если короче 18 символов, или со знаком %)"), edit(EditSSCC, "EditSSCC"));
        add(QStringLiteral("- текущий статус"), combo(EditIOStatus, "EditIOStatus", OutMarksIOStatusItems()), &CheckFixIOSTATUS, "CheckFixIOSTATUS");
        add(QStringLiteral("- тип отправки"), combo(EditSent_type, "EditSent_type", InMarksSentTypeItems()), &CheckFixSend_Type, "CheckFixSend_Type");
        add(QStringLiteral("- фильтр групп маркировки"), combo(EditMarksGroups, "EditMarksGroups", OutMarksGroupsItems()), &CheckFixMarksGroups,
            "CheckFixMarksGroups");
        // Starts with no group chosen. Filter passes the index on as it is, so -1 reaches the
        // query builder unless the user or readState selects an entry.
        EditMarksGroups->setCurrentIndex(-1);
        // The unused row below the last filter takes the spare height, which keeps the filters
        // together at the top.
        grid->setRowStretch(row, 1);
        grid->setColumnStretch(1, 1);
        auto* scroll = new QScrollArea;
        scroll->setWidget(filters);
        scroll->setWidgetResizable(true);

        auto* colours = new QWidget;
        auto* cf = new QFormLayout(colours);
        EditColorBadOrgs = new TColorBox(colours);
        EditColorBadOrgs->setObjectName(QStringLiteral("EditColorBadOrgs"));
        // The colours set here are also the fallback values in readState, so they must be in place
        // before it runs.
        EditColorBadOrgs->SetSelected(clWindowText);
        EditColorBadOrgsBG = new TColorBox(colours);
        EditColorBadOrgsBG->setObjectName(QStringLiteral("EditColorBadOrgsBG"));
        EditColorBadOrgsBG->SetSelected(0x80FFFF);
        cf->addRow(QStringLiteral("-отправитель и получатель совпадают: шрифт"), EditColorBadOrgs);
        cf->addRow(QStringLiteral("-отправитель и получатель совпадают: фон"), EditColorBadOrgsBG);
        ScanSGTIN = EditSGTIN;
        ScanSSCC = EditSSCC;
        // Pages and Grid5 are used only below this call in the constructor; keep code that needs
        // them after it.
        BuildCommon(scroll, QStringLiteral("Общие"), colours);

        ListDocReasons = new QTreeWidget;
        ListDocReasons->setObjectName(QStringLiteral("ListDocReasons"));
        Pages->insertTab(2, ListDocReasons, QStringLiteral("Основания"));
        try {
            // The list is generated before the checks are restored, since they apply to its items.
            // If the helper cannot be created, DocReasons stays null and the query simply gets no
            // condition on reasons.
            DocReasons = new TTreeViewHelperDocReasons(ListDocReasons, DM() ? DM()->FibDB() : nullptr);
            DocReasons->SetSettingsName(QString::fromLatin1(kCheckMarksOutExternalFormClass));
            DocReasons->GenerateList();
            DocReasons->RestoreCheckedList();
        } catch (const Exception& e) {
            AddLog(QStringLiteral("Ошибка: ") + e.Message(), false, true);
        }

        pmMain = new QMenu(this);
        SelectionMenu(pmMain);
        // SelectionMenu has to run first, because the actions looked up by name here are the ones
        // it puts into the menu.
        pmMain->setDefaultAction(FindAction(QStringLiteral("NSelectOne")));
        FindAction(QStringLiteral("NSelectOne"))->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
        FindAction(QStringLiteral("NSelAllPos"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
        Grid5->SetPopupMenu(pmMain);
        Grid5->SetShowColumnProperty(QStringLiteral("IDS"), QString(), clWindowText, TColor(0xFF), false);
        // Needs pmMain to exist already, as it appends items to the menu and hooks its aboutToShow
        // signal.
        buildActions();
        buildMdlpActions();
        Pages->setCurrentIndex(1);
        // The stored colours are loaded before the two signals below are connected, so restoring
        // them does not trigger a repaint for each; the single call to SetBadOrgsColors then
        // applies both.
        readState();
        SetBadOrgsColors();
        connect(EditColorBadOrgs, &QComboBox::currentIndexChanged, this, [this] { SetBadOrgsColors(); });
        connect(EditColorBadOrgsBG, &QComboBox::currentIndexChanged, this, [this] { SetBadOrgsColors(); });
    } catch (const Exception& e) {
        AddLog(QStringLiteral("Ошибка: ") + e.Message(), false, true);
    }
}

// Saving works here because Qt deletes the child widgets only after this body, in the base
// destructors. Exceptions are swallowed, since one leaving a destructor would end the program.
TCheckMarksOutExternalForm::~TCheckMarksOutExternalForm()
{
    try {
        writeState();
        if (DocReasons) DocReasons->SaveCheckedList();
    } catch (const Exception&) {
    }
}

// Looks through children at any depth, so actions owned by a menu of this window are found too.
// Returns null for an unknown name.
QAction* TCheckMarksOutExternalForm::FindAction(const QString& Name) const { return findChild<QAction*>(Name); }

// Registers the rule again under the same name with the colours now selected. The viewport update
// is needed for cells already on screen, which would otherwise keep the old colours until their
// next repaint.
void TCheckMarksOutExternalForm::SetBadOrgsColors()
{
    Grid5->SetShowColumnProperty(QStringLiteral("COLORBADORGS"), QStringLiteral("SENDER_ID;SENDER_STORAGE_ID;RECEIVER_ID;RECEIVER_STORAGE_ID"),
                                 EditColorBadOrgs->Selected(), EditColorBadOrgsBG->Selected(), false);
    Grid5->viewport()->update();
}

// OutMarksCellRules decides by field name and by other values of the same row which rules fit this
// cell. The lambda gives it an empty string both for a field that is absent and for one that is
// null. Rules are applied in the order returned, so a later one can override an earlier one.
// SGTIN_RED is not looked up as a column property but sets the font colour directly.
void TCheckMarksOutExternalForm::PaintCell(TField* F, TCellFont& Font, TColor& Background) const
{
    TCellPaint p(Grid5->ShowColumnProperties(), F, Background, Font);
    const QStringList rules = OutMarksCellRules(F->FieldName().toUpper(), [&p](const char* Name) {
        TField* f = p.Field(Name);
        return f && !f->IsNull() ? f->AsString() : QString();
    });
    for (const QString& r : rules) {
        if (r == QStringLiteral("SGTIN_RED")) Font.Color = 0xFF;
        else p.Apply(r.toLatin1().constData());
    }
}

namespace {

// Ties a settings key to a combo and its "запомнить" box. Pointers to members let one constant
// table serve every instance, and keep readState and writeState working with the same keys.
struct TCheckMarksOutExternalFormStoredIndex {
    const char* Key;
    QComboBox* TCheckMarksOutExternalForm::*Combo;
    QCheckBox* TCheckMarksOutExternalForm::*Fix;
    // Index used when the box is checked but the key is not stored yet.
    int Default;
};

// The last entry defaults to 1, not 0: with its box checked and nothing stored, the second group
// is selected instead of the empty choice made in the constructor.
const TCheckMarksOutExternalFormStoredIndex kCheckMarksOutExternalFormStored[] = {
    {"IOSTATUS", &TCheckMarksOutExternalForm::EditIOStatus, &TCheckMarksOutExternalForm::CheckFixIOSTATUS, 0},
    {"SentType", &TCheckMarksOutExternalForm::EditSent_type, &TCheckMarksOutExternalForm::CheckFixSend_Type, 0},
    {"IsMarking", &TCheckMarksOutExternalForm::EditIsMarking, &TCheckMarksOutExternalForm::CheckFixIsMarking, 0},
    {"MarksGroups1", &TCheckMarksOutExternalForm::EditMarksGroups, &TCheckMarksOutExternalForm::CheckFixMarksGroups, 1},
};

}  // namespace

// Without a settings file the constructor's defaults simply stay. The boxes are read first because
// they decide which of the other values are restored.
void TCheckMarksOutExternalForm::readState()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    const QString s = ClassName();
    for (QCheckBox* c : {CheckFixMinDate, CheckFixIsMarking, CheckFixIOSTATUS, CheckFixSend_Type, CheckFixMarksGroups})
        c->setChecked(ini->ReadBool(s, c->objectName(), false));
    if (CheckFixMinDate->isChecked()) {
        // Zero stands for "no date", both as the fallback and as what writeState stores for an
        // empty field, so the field then stays empty. Only the lower bound of the period is kept;
        // EditMaxDate is not restored.
        const TDateTime d = ini->ReadDate(s, QStringLiteral("mindata"), 0);
        if (d > 0) EditMinDate->setDate(DateTimeToQDate(d));
    }
    // Each combo comes back only when its box is checked ("MarksGroups1" too).
    for (const TCheckMarksOutExternalFormStoredIndex& st : kCheckMarksOutExternalFormStored) {
        QComboBox* c = this->*st.Combo;
        if ((this->*st.Fix)->isChecked()) {
            const int i = ini->ReadInteger(s, QString::fromLatin1(st.Key), st.Default);
            // Guards against a list that has become shorter and against -1, which writeState
            // stores for a combo without a selection. For example, a stored 7 in a combo of 5
            // entries leaves the current choice alone.
            if (i >= 0 && i < c->count()) c->setCurrentIndex(i);
        }
    }
    // The current selection is passed as the fallback, so a missing key keeps the default colour.
    EditColorBadOrgs->SetSelected(TColor(ini->ReadInt64(s, QStringLiteral("EditColorBadOrgs"), EditColorBadOrgs->Selected())));
    EditColorBadOrgsBG->SetSelected(TColor(ini->ReadInt64(s, QStringLiteral("EditColorBadOrgsBG"), EditColorBadOrgsBG->Selected())));
    if (auto* split = findChild<QSplitter*>(QStringLiteral("PanelSum"))) {
        // The lower pane gets at least 50: a stored 20 becomes 50, and a missing key gives 120. Qt
        // treats the two sizes as weights when they do not add up to the real height, so 400 need
        // not be exact.
        const int h = std::max(50, ini->ReadInteger(s, QStringLiteral("splitter"), 120));
        split->setSizes({400, h});
    }
}

// The check of CheckFixMinDate covers a constructor that failed before creating the controls. Date
// and combo values are stored even when their boxes are unchecked; it is readState that honours
// the boxes.
void TCheckMarksOutExternalForm::writeState()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini || !CheckFixMinDate) return;
    const QString s = ClassName();
    for (QCheckBox* c : {CheckFixMinDate, CheckFixIsMarking, CheckFixIOSTATUS, CheckFixSend_Type, CheckFixMarksGroups})
        ini->WriteBool(s, c->objectName(), c->isChecked());
    const QDate min = markingGuiDateOf(EditMinDate);
    ini->WriteDate(s, QStringLiteral("mindata"), min.isValid() ? QDateToDateTime(min) : 0);
    for (const TCheckMarksOutExternalFormStoredIndex& st : kCheckMarksOutExternalFormStored) ini->WriteInteger(s, QString::fromLatin1(st.Key), (this->*st.Combo)->currentIndex());
    ini->WriteInt64(s, QStringLiteral("EditColorBadOrgs"), int64_t(EditColorBadOrgs->Selected()));
    ini->WriteInt64(s, QStringLiteral("EditColorBadOrgsBG"), int64_t(EditColorBadOrgsBG->Selected()));
    // The second size exists only if the splitter has two panes. A pane collapsed to 0 is stored
    // as 50, so it is visible again next time.
    if (auto* split = findChild<QSplitter*>(QStringLiteral("PanelSum")))
        if (split->sizes().size() > 1) ini->WriteInteger(s, QStringLiteral("splitter"), std::max(50, split->sizes().at(1)));
}

// Collects the controls without checking them, and leaves out the checked reasons, which
// ActionRefreshExecute adds. Combos are passed by position, so the order of their item lists has
// to agree with what BuildOutMarksSQL expects.
TOutMarksFilter TCheckMarksOutExternalForm::Filter() const
{
    TOutMarksFilter f;
    f.ShowAllTypes = CheckShowAllTypes->isChecked();
    f.MinDate = markingGuiDateOf(EditMinDate);
    f.MaxDate = markingGuiDateOf(EditMaxDate);
    // A picked record wins over text. With storage 12 picked, only the ID is set; with a name
    // typed and nothing picked, the ID is 0 and the text goes into StorageName. The organisation
    // below follows the same rule.
    f.Storage = StorageElement ? StorageElement->IDInt() : 0;
    if (f.Storage == 0) f.StorageName = EditStorage->text();
    f.Org = OrgElement ? OrgElement->IDInt() : 0;
    if (f.Org == 0) f.OrgName = EditOrg->text();
    f.NumberDoc = EditNumDoc->text();
    f.InvoiceID = EditID_INVOICE->text();
    f.MainOrg = EditMainOrg->currentData().toLongLong();
    f.IsMarking = EditIsMarking->currentIndex();
    f.GoodsID = EditID_GOODS->text();
    f.CodeGoods = EditCODE_GOODS->text();
    f.NameGoods = EditNameGoods->text();
    f.SGTIN = EditSGTIN->text();
    f.SSCC = EditSSCC->text();
    f.IOStatus = EditIOStatus->currentIndex();
    f.SentType = EditSent_type->currentIndex();
    f.MarksGroups = EditMarksGroups->currentIndex();
    if (TAppIniFile* ini = AppIniFile()) f.Pow10AsDecimal = ini->Pow10AsDecimal();
    return f;
}

// Does nothing while a query is still running, so two cannot overlap. Errors raised while the
// statement is built end here as hints, before anything is started.
void TCheckMarksOutExternalForm::ActionRefreshExecute()
{
    if (Busy()) return;
    TMarksListQuery q;
    try {
        TOutMarksFilter f = Filter();
        TIDArray ids;
        // Reasons restrict the query only when some but not all are checked: with 10 reasons, 3
        // checked add a condition, while 0 or 10 add none.
        if (DocReasons && DocReasons->CheckedCount() > 0 && !DocReasons->CheckedAll())
            f.DocReasonsCondition = DocReasons->GenCheckedSQL(QStringLiteral("i.id_doc_reasons"), &ids);
        const TOutMarksSQL s = BuildOutMarksSQL(f);
        q.SQL = s.SQL;
        q.Params = s.Params;
        // The condition was generated with ids as its second output, so whatever lists were put
        // there have to travel with the SQL.
        q.IDArr = ids.Lists;
    } catch (const EInputError& e) {
        CreateHintW(e.Message());
        return;
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при открытии отчета по маркам в перебросах"));
        return;
    }
    q.WaitText = QStringLiteral("Идет сбор данных по маркам в перебросах");
    q.PostRecord = &MarksNameLastDocument;
    // q is moved away and must not be used afterwards. The call returns before the rows have
    // arrived.
    StartList(std::move(q), QStringLiteral("Ошибка вывода марок во входящих документах"));
}

// Each entry gives field name, title and width. The field name links a column to the query result
// and is also what PaintCell uses to choose its rules, so it has to follow any renaming in the
// SQL.
void TCheckMarksOutExternalForm::SetDefaultColumns()
{
    AddDefaultColumns({{"DATE_DOC", "Дата", 75},
                         {"NUMBER_DOC", "Номер", 50},
                         {"NAME_ORG", "Получатель", 150},
                         {"NAME", "Товар", 190},
                         {"ISMARKING", "М", 22},
                         {"SGTIN", "SGTIN", 215},
                         {"BOXNUMBER", "SSCC", 140},
                         {"IO_STATUS_TEXT", "Статус", 140},
                         {"SENT_TYPE_NAME", "Тип акцепта", 110},
                         {"IO_LAST_DOC_TYPE", "Посл. док.", 60},
                         {"IO_LAST_DOC_TYPE_NAME", "Последний документ", 170},
                         {"IO_LAST_OPER_RESULT_NAME", "Результат", 70},
                         {"RECEIVER_MDLP_NOTREG", "Не рег.", 45},
                         {"SENDER_ID", "МДЛП отправителя", 120},
                         {"SENDER_STORAGE_ID", "Адрес отправителя", 110},
                         {"RECEIVER_ID", "МДЛП получателя", 120},
                         {"RECEIVER_STORAGE_ID", "Адрес получателя", 110},
                         {"NAME_STORAGE", "Склад", 140},
                         {"NAME_DOC_REASONS", "Основание", 100},
                         {"CODE_GOODS", "Код", 60},
                         {"QUANTITY_STRING", "Кол-во", 55},
                         {"BALANCE_STRING", "Остаток", 55},
                         {"BARCODE", "Марка", 200}});
}

void TCheckMarksOutExternalForm::buildActions()
{
    RunReport = [](TRepoManager& M) { M.Execute(0); };
    // act only creates a named action, whereas tool also puts it on the toolbar. An action made
    // with act stays out of sight until it is added to a menu.
    auto act = [this](const char* Name, const QString& Caption, std::function<void()> F) { return NewAction(Name, Caption, std::move(F)); };
    auto tool = [&](const char* Name, const QString& Caption, std::function<void()> F) {
        QAction* a = act(Name, Caption, std::move(F));
        ToolBar1->addAction(a);
        return a;
    };
    ToolBar1->addSeparator();
    // Kept in a variable because the same action also goes into the context menu below.
    QAction* invoice = tool("ActionInvoice", QStringLiteral("Накладная"), [this] { ActionInvoiceExecute(); });
    tool("ToolButton13", QStringLiteral("Статусы"), [this] { ShowStatuses(); });
    tool("ActionPrint", QStringLiteral("Печать"), [this] { ActionPrintExecute(); });

    pmMain->addSeparator();
    pmMain->addAction(invoice);
    QAction* sg1 = act("ActionMDLPSGTINS", QStringLiteral("Посмотреть SGTIN в реестре наших КИЗ"), [this] { OpenSGTINRegistry(false); });
    QAction* sg2 = act("ActionMDLPSGTINPublic", QStringLiteral("Поиск SGTIN в МДЛП по общедоступному реестру"), [this] { OpenSGTINRegistry(true); });
    QAction* ss1 = act("ActionMDLPSSCC", QStringLiteral("Анализ SSCC (наш реестр)"), [this] { OpenSSCCRegistry(false); });
    QAction* ss2 = act("ActionMDLPSSCCPublic", QStringLiteral("Поиск SSCC в МДЛП по общедоступному реестру"), [this] { OpenSSCCRegistry(true); });
    for (QAction* a : {sg1, sg2, ss1, ss2}) pmMain->addAction(a);
    pmMain->addSeparator();
    pmMain->addAction(act("NMDLPOpenDoc", QStringLiteral("Открыть последний документ"), [this] { OpenLastDocument(false); }));
    pmMain->addAction(act("NOpenMDLPOriginalDoc", QStringLiteral("Открыть последний документ прямо на сервере"), [this] { OpenLastDocument(true); }));
    // Kept for old layouts; they do nothing and no menu item uses them.
    act("ActionFindSGTIN", QStringLiteral("Поиск SGTIN в МДЛП (устарел)"), [] {});
    act("ActionFindSSCC", QStringLiteral("Поиск SSCC в МДЛП (устарел)"), [] {});
    // Enabled states are worked out each time the menu opens, because they depend on the row
    // current at that moment: an empty SGTIN disables the two SGTIN look-ups, an empty BOXNUMBER
    // the two for SSCC. The action pointers are captured by value, as the local variables are gone
    // by then.
    connect(pmMain, &QMenu::aboutToShow, this, [this, sg1, sg2, ss1, ss2] {
        const bool sgtin = !markingGuiText(Value("SGTIN")).isEmpty(), box = !markingGuiText(Value("BOXNUMBER")).isEmpty();
        for (QAction* a : {sg1, sg2}) a->setEnabled(sgtin);
        for (QAction* a : {ss1, ss2}) a->setEnabled(box);
    });
    Grid5->OnDblClick = [this](TznDBGrid*) { ActionInvoiceExecute(); };
}

// The table must be known to be open before it is asked whether it is empty; an empty one ends the
// call silently.
void TCheckMarksOutExternalForm::ActionInvoiceExecute()
{
    if (!TableOpen()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    if (Table()->IsEmpty()) return;
    // The invoice window is found by its registered name, so this form needs no header of it, and
    // a program that does not register it shows a hint instead.
    if (!FindProjectFormClass(QStringLiteral("TOutInvoiceForm"))) {
        CreateHintW(QStringLiteral("Функция недоступна в данном проекте."));
        return;
    }
    QWidget* w = CreateProjectForm(QStringLiteral("TOutInvoiceForm"), nullptr);
    if (!w) return;
    ApplyChildFormStyle(w);
    w->show();
    IInterfaceOpen* o = nullptr;
    // Only a window offering the open interface can be sent to a record; it gets both the invoice
    // and the invoice row, so the mark's own line can be located. Any other window is just shown.
    if (SupportsInterfaceOpen(w, o)) o->Open(markingGuiNum(Value("ID_OUT_INVOICES")), markingGuiNum(Value("ID_OUT_INVOICES_ROWS")));
}

// Goes by ID_MARK and not by SGTIN, so it does not require the row to have an SGTIN.
void TCheckMarksOutExternalForm::ShowStatuses()
{
    if (!CheckTableHasRows()) return;
    ShowMDLPIOStatus(true, false, markingGuiNum(Value("ID_MARK")));
}

void TCheckMarksOutExternalForm::OpenSGTINRegistry(bool Public)
{
    if (!CheckTableHasRows()) return;
    const QString sgtin = markingGuiText(Value("SGTIN"));
    // The menu already disables the action for an empty SGTIN, but this public method can also be
    // called directly, so it checks again.
    if (sgtin.isEmpty()) {
        CreateHintW(Public ? QStringLiteral("SGTIN пуст в этой таблице") : QStringLiteral("Не указан SGTIN в выделенной записи"));
        return;
    }
    if (Public) ShowMDLPQuerySGTINPublic(sgtin, RowOrg());
    else OpenOurSGTINRegistry(sgtin, RowOrg());
}

// The rows come from the table as it is open now, and the variables describe the filters to the
// report. An empty date is passed as 0.
void TCheckMarksOutExternalForm::ActionPrintExecute()
{
    if (!TableOpen()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    TRepoManager m(this);
    m.GroupName = QStringLiteral("МаркиРасходыОпт");
    m.DataSet = Table();
    const TOutMarksFilter f = Filter();
    m.SetVariable(QStringLiteral("VarMinDate"), Variant::FromDateTime(f.MinDate.isValid() ? QDateToDateTime(f.MinDate) : 0));
    m.SetVariable(QStringLiteral("VarMaxDate"), Variant::FromDateTime(f.MaxDate.isValid() ? QDateToDateTime(f.MaxDate) : 0));
    m.SetVariable(QStringLiteral("VarStorage"), Variant(f.Storage));
    m.SetVariable(QStringLiteral("VarOrg"), Variant(f.Org));
    // The names come from the picked records, not from the typed text, and are empty when there is
    // no element.
    m.SetVariable(QStringLiteral("VarStorageName"), Variant(StorageElement ? StorageElement->AsString(QStringLiteral("NAME")) : QString()));
    m.SetVariable(QStringLiteral("VarOrgName"), Variant(OrgElement ? OrgElement->AsString(QStringLiteral("NAME")) : QString()));
    m.SetVariable(QStringLiteral("VarFilterSentType"), Variant(EditSent_type->currentText()));
    m.SetVariable(QStringLiteral("VarFilterIsMarking"), Variant(EditIsMarking->currentText()));
    m.SetVariable(QStringLiteral("FilterMarksGroups"), Variant(EditMarksGroups->currentText()));
    // The manager lives on this stack frame and is passed by reference, so a replacement for
    // RunReport must finish with it before returning.
    if (RunReport) RunReport(m);
}

void RegisterCheckMarksOutExternalForm()
{
    RegisterProjectForm(
        QString::fromLatin1(kCheckMarksOutExternalFormClass),
        [](QObject* owner) -> QObject* { return new TCheckMarksOutExternalForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("МАРКИРОВКА:CHECKMARKS"));
}
