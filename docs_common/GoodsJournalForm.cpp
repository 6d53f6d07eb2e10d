/*
 * Builds what windows listing the goods rows of documents share: filter pages, totals line, row
 * filter, cell colours, typed search and the commands on rejected series. Rows reach the grid
 * through showRows(), in one go or part by part, and showLoad() ends the load by taking the totals
 * from the query thread. Bulk commands detach the grid and disable the table's controls while they
 * work; colouring, search and calculated fields pause meanwhile. The period and user rows must
 * exist before addStandardPages(), which sets their controls, and the selection menu before rows
 * are filtered.
 */
#include "docs_common/GoodsJournalForm.h"

#include "core/gui/FlowLayout.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "core/Parsers.h"
#include "core/Rational.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/PartnerForms.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_common/JournalQuery.h"
#include "goods/Summary.h"
#include "reports/manager/RepoManager.h"
#include "core/gui/MenuUtils.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/SqlFragments.h"
#include "goods/gui/NNVariantsFrame.h"
#include "gridviews/TreeViewHelper.h"
#include "refbooks/RefElementGoodsGroups.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/RefElementUsers.h"
#include "scripting/MyFastScript.h"
#include "settings/Rights.h"
#include "settings/UserProgram.h"
#include "refbooks/gui/ComboEdit.h"
#include "goods/gui/BatchRowActions.h"
#include "goods/gui/QuantityDialogs.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QIntValidator>
#include <QVBoxLayout>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {
// Tells which typed characters extend the search buffer. Control characters such as the one
// Backspace sends fail the test, and searchKey() then empties the buffer instead of shortening it.
bool searchChar(QChar c)
{
    return c.isLetterOrNumber() || QStringLiteral(" \"+,-=`").contains(c);
}
}  // namespace

// ---- time edits

bool TCheckedTimeEdit::Checked() const { return Check && Check->isChecked(); }
// Does nothing until addPeriodRows() has made the check box, just as Checked() and Text() answer
// false and an empty string before that.
void TCheckedTimeEdit::SetChecked(bool Value) const
{
    if (Check) Check->setChecked(Value);
}
QString TCheckedTimeEdit::Text() const { return Edit ? Edit->text() : QString(); }

// ---- the window

TGoodsJournalForm::TGoodsJournalForm(QWidget* Parent, const char* ClassName, const QString& Title,
                                     const char* ShippingField, const char* PriceOutField, const char* NDSOutField)
    : TJournalListForm(Parent, ClassName, Title), FShippingField(QString::fromLatin1(ShippingField)),
      FPriceOutField(PriceOutField), FNDSOutField(NDSOutField)
{
    // The quantity dialog sits behind a replaceable callback. An answer of zero or less counts as
    // a refusal and leaves Quantity as it was, so a caller may act only on true.
    AskQuantity = [](TRational& Quantity, const TRational& Max) {
        const TRational q = GetQuantityRational(Quantity, Max, false);
        if (!(q > TRational(0))) return false;
        Quantity = q;
        return true;
    };
    // These two settings are taken once, when the window is created, and tableCalcFields() puts
    // them into each row it calculates, so all rows of one window are calculated with the same
    // values.
    FSetFirstNacenType = FRules.Params().FirstNacenType;
    FSetFirstPercentFormulaGNVLS = FRules.Params().FirstPercentFormulaGNVLS;
    AskReportParams = [this](int& Choice, TDateTime& Date, QString& Comment) {
        return QueryBadSeriesReportParams(this, Choice, Date, Comment);
    };
    BufferText = new QLabel(this);
    BufferText->setObjectName(QStringLiteral("BufferText"));
    // The filter goes on the application because key presses are delivered to the focused child,
    // such as the grid, and not to the window. eventFilter() has to sort out the keys of other
    // windows itself, and the destructor takes the filter off again.
    qApp->installEventFilter(this);
}

// Saves the ticks of the trees, the sort order and the default export item. Each failure is
// swallowed, because an exception leaving a destructor would end the program. The trees are saved
// one by one, so a failing one does not cost the ticks of the others.
TGoodsJournalForm::~TGoodsJournalForm()
{
    qApp->removeEventFilter(this);
    // Works on a copy of the list, to which the four common trees are added. Their pointers may be
    // null when the window never got as far as filling its pages, hence the check in the loop.
    QList<TTreeViewHelper*> trees = FOwnTrees;
    trees << FParentOrgsHelper << FStoragesHelper << FDocReasonsHelper << FGoodsGroupsHelper;
    for (TTreeViewHelper* h : trees)
        if (h) {
            try {
                h->SaveCheckedList();
            } catch (...) {
            }
        }
    if (TAppIniFile* ini = AppIniFile()) {
        try {
            if (EditOrder) ini->WriteInteger(FClassName, QStringLiteral("EditOrder"), EditOrder->currentIndex());
            if (PMExport)
                ini->WriteInteger(FClassName, QStringLiteral("defaultPMExportIndex"), GetDefaultMenuIndex(PMExport, false));
        } catch (...) {
        }
    }
}

// Lays the data page out with the totals line below it. BufferText already exists from the
// constructor and only changes its parent here; the three sum labels are made here and must exist
// before showLoad() writes to them.
void TGoodsJournalForm::addDataPageWithTotals(const char* SaleCaption)
{
    QVBoxLayout* dl = addDataPage();
    QWidget* data = dl->parentWidget();
    // The totals go on in a second row where the window is too narrow, never cut.
    auto* panel = new QWidget(data);
    auto* bottom = new TFlowLayout(panel);
    BufferText->setParent(panel);
    LabRecordCount->setParent(panel);
    // Stores the new value label in the member passed by reference, which is how the load code
    // reaches it later.
    auto lab = [&](QLabel*& l, const char* name, const char* caption) { l = AddFlowPair(bottom, QString::fromUtf8(caption), name, false); };
    bottom->addWidget(BufferText);
    bottom->addWidget(LabRecordCount);
    lab(LabSumma, "LabSumma", SaleCaption);
    lab(LabInpSumma, "LabInpSumma", "Итого (первичные приходы):");
    lab(LabInpLastSumma, "LabInpLastSumma", "Итого (вторичные приходы):");
    dl->addWidget(panel);
}

// Makes the period, time, sort order, status and card number controls. Run it before
// addStandardPages(), which restores the saved sort order into EditOrder without checking that it
// exists.
void TGoodsJournalForm::addPeriodRows(QWidget* Page, QFormLayout* Layout, const QStringList& OrderItems)
{
    auto* period = new QHBoxLayout;
    EditMinDate = new TEmptyDateEdit(Page);
    EditMinDate->setObjectName(QStringLiteral("EditMinDate"));
    EditMinDate->setToolTip(QStringLiteral("Чтобы убрать фильтр по минимальной дате,\r\nсотрите здесь все,что написано!"));
    EditMaxDate = new TEmptyDateEdit(Page);
    EditMaxDate->setObjectName(QStringLiteral("EditMaxDate"));
    EditMaxDate->setToolTip(QStringLiteral("Чтобы убрать фильтр по максимальной дате,\r\nсотрите здесь все,что написано!"));
    EditMinDate->SetValue(Date());
    EditMaxDate->SetValue(Date());
    period->addWidget(EditMinDate);
    period->addWidget(EditMaxDate);
    Layout->addRow(QStringLiteral("-период"), period);
    // Builds one check box with its time edit and returns their row. The edit takes the object
    // name given and the check box the same name plus "Check", for example "EditMinTime" and
    // "EditMinTimeCheck".
    auto timeEdit = [&](TCheckedTimeEdit& t, const char* name) {
        t.Check = new QCheckBox(Page);
        t.Check->setObjectName(QString::fromLatin1(name) + QStringLiteral("Check"));
        t.Edit = new QLineEdit(Page);
        t.Edit->setObjectName(QString::fromLatin1(name));
        // In this mask the first digit is required, the other three are optional and blanks show
        // as "_". Qt leaves blanks out of text() but keeps the colon, so an untouched edit gives
        // ":" and not an empty string; whether a time applies is told by Checked().
        t.Edit->setInputMask(QStringLiteral("90:00;_"));
        t.Edit->setMaximumWidth(60);
        // Matches the unticked check box. toggled is emitted only on a change, so without this
        // line the edit would be open for typing before the first tick.
        t.Edit->setEnabled(false);
        connect(t.Check, &QCheckBox::toggled, t.Edit, &QWidget::setEnabled);
        auto* h = new QHBoxLayout;
        h->addWidget(t.Check);
        h->addWidget(t.Edit);
        return h;
    };
    auto* exact = new QHBoxLayout;
    exact->addLayout(timeEdit(EditMinTime, "EditMinTime"));
    exact->addLayout(timeEdit(EditMaxTime, "EditMaxTime"));
    Layout->addRow(QStringLiteral("-точнее"), exact);
    auto* hours = new QHBoxLayout;
    hours->addLayout(timeEdit(EditMinTimeInterval, "EditMinTimeInterval"));
    hours->addLayout(timeEdit(EditMaxTimeInterval, "EditMaxTimeInterval"));
    Layout->addRow(QStringLiteral("-почасовой интервал"), hours);
    // A date emptied drops its bound and its time.
    connect(EditMinDate, &QDateTimeEdit::dateChanged, this, [this] { EditMinTime.Check->setEnabled(!EditMinDate->IsEmpty()); });
    // Both dates were set to today before these connections were made, so the time checks start
    // enabled, and the handlers run from the first change of a date on.
    connect(EditMaxDate, &QDateTimeEdit::dateChanged, this, [this] { EditMaxTime.Check->setEnabled(!EditMaxDate->IsEmpty()); });
    EditOrder = new QComboBox(Page);
    EditOrder->setObjectName(QStringLiteral("EditOrder"));
    EditOrder->addItems(OrderItems);
    Layout->addRow(QStringLiteral("-cортировка"), EditOrder);
    // The position of an item matters, not just its text: setCommonPrintVariables() hands on the
    // index as well as the caption, so new items belong at the end.
    StatusCheck = newCombo(Page, "StatusCheck", {"Все накладные", "Только отгруженные", "Только не отгруженные"});
    Layout->addRow(QStringLiteral("-статус отгрузки"), StatusCheck);
    EditKart = new QLineEdit(Page);
    EditKart->setObjectName(QStringLiteral("EditKart"));
    // Limits typing to digits from 0 to INT_MAX. An empty edit is still possible and KartValue()
    // reads it as 0.
    EditKart->setValidator(new QIntValidator(0, INT_MAX, EditKart));
    Layout->addRow(QStringLiteral("-№ карточки"), EditKart);
}

// Makes the user, producer and parent producer edits, each tied to a directory element that holds
// the picked ID. Must run before addStandardPages(), which may fix the user edit to the current
// user through FUserRef.
void TGoodsJournalForm::addUserAndProducerRows(QWidget* Page, QFormLayout* Layout)
{
    EditUser = new TznComboEdit(Page);
    EditUser->setObjectName(QStringLiteral("EditUser"));
    EditUser->setMinimumWidth(240);
    Layout->addRow(QStringLiteral("-пользователь"), EditUser);
    FUserRef = InitComboEdit(EditUser, &tk5RefElementusers::staticMetaObject, QString());
    // A producer chosen from the directory filters by its ID, a typed name
    // that names no element by the name.
    EditProducer = new TznComboEdit(Page);
    EditProducer->setObjectName(QStringLiteral("EditProducer"));
    Layout->addRow(QStringLiteral("-производитель"), EditProducer);
    FProducerRef = InitComboEdit(EditProducer, &Tk5RefElementProducers::staticMetaObject, QString());
    EditProducerParent = new TznComboEdit(Page);
    EditProducerParent->setObjectName(QStringLiteral("EditProducerParent"));
    Layout->addRow(QStringLiteral("-производитель \r\n- головное предпр.\r\n(концерн)"), EditProducerParent);
    FProducerParentRef = InitComboEdit(EditProducerParent, &Tk5RefElementParentProducers::staticMetaObject, QString());
}

// Adds a read-only contract edit with a "..." button and returns the edit, so the caller can put
// the chosen contract's text into it. The window is the context of the connection, so Choose is no
// longer called once the window is gone.
QLineEdit* TGoodsJournalForm::addContractRow(QWidget* Page, QFormLayout* Layout, const char* EditName,
                                             const char* ButtonName, const std::function<void()>& Choose)
{
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(Page);
    edit->setObjectName(QString::fromLatin1(EditName));
    edit->setReadOnly(true);
    edit->setToolTip(QStringLiteral("Отобразить только товары, где участвует выбранный договор"));
    row->addWidget(edit);
    auto* button = new QToolButton(Page);
    button->setObjectName(QString::fromLatin1(ButtonName));
    button->setText(QStringLiteral("..."));
    button->setToolTip(edit->toolTip());
    connect(button, &QToolButton::clicked, this, Choose);
    row->addWidget(button);
    Layout->addRow(QStringLiteral("-договор"), row);
    return edit;
}

// Adds the storage, reason, parent organisation, goods group and code pages, then fills the trees
// and restores what was saved. The widgets come first because the helpers work on them. OwnTrees
// are the derived window's own helpers; they are kept in FOwnTrees so that the destructor saves
// their ticks too.
void TGoodsJournalForm::addStandardPages(const QString& ReasonFilter, std::initializer_list<TTreeViewHelper*> OwnTrees)
{
    auto tree = &TJournalListForm::newTree;
    // "Склады"
    auto* stor = new QWidget(Pages);
    auto* sl = new QFormLayout(stor);
    EditStorage = new TznComboEdit(stor);
    EditStorage->setObjectName(QStringLiteral("EditStorage"));
    EditStorage->setMinimumWidth(260);
    sl->addRow(QStringLiteral("Склад"), EditStorage);
    FStorageRef = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    sl->addRow(tree(ListStorages, "ListStorages", stor));
    Pages->addTab(stor, QStringLiteral("Склады"));
    // "Основания"
    auto* reasons = new QWidget(Pages);
    auto* rl = new QFormLayout(reasons);
    EditDocReason = new TznComboEdit(reasons);
    EditDocReason->setObjectName(QStringLiteral("EditDocReason"));
    EditDocReason->setMinimumWidth(260);
    rl->addRow(QStringLiteral("Основание"), EditDocReason);
    // ReasonFilter narrows the reasons that can be picked in the edit; it comes from the derived
    // window and is not applied to the tree made below.
    FDocReasonRef = InitComboEdit(EditDocReason, &Tk5RefElementDocReasons::staticMetaObject, ReasonFilter);
    rl->addRow(tree(ListDocReasons, "ListDocReasons", reasons));
    Pages->addTab(reasons, QStringLiteral("Основания"));
    // "Головные предприятия"
    auto* parents = new QWidget(Pages);
    (new QVBoxLayout(parents))->addWidget(tree(ListParentOrgs, "ListParentOrgs", parents));
    Pages->addTab(parents, QStringLiteral("Головные предприятия"));
    // "Товарные группы"
    auto* groups = new QWidget(Pages);
    (new QVBoxLayout(groups))->addWidget(tree(ListGoodsGroups, "ListGoodsGroups", groups));
    Pages->addTab(groups, QStringLiteral("Товарные группы"));
    // "Фильтры по кодам": the goods code sets.
    auto* codes = new QWidget(Pages);
    codes->setObjectName(QStringLiteral("PageCodes"));
    new QVBoxLayout(codes);
    Pages->addTab(codes, QStringLiteral("Фильтры по кодам"));
    const QString failed = QStringLiteral("Ошибка при создании формы");
    // A failure here is shown and the window goes on opening with an empty codes page, so one
    // broken page does not take the whole list away.
    try {
        NNVars = CreateNNVars(codes);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), failed);
    }
    // The trees, each with its saved checks.
    for (TTreeViewHelper* h : OwnTrees) FOwnTrees << fillTree(h, false, failed, true);
    FParentOrgsHelper = fillTree(new TTreeViewHelperParentOrgs(ListParentOrgs), true, failed);
    FStoragesHelper = fillTree(new TTreeViewHelperStorages(ListStorages), false, failed);
    FDocReasonsHelper = fillTree(new TTreeViewHelperDocReasons(ListDocReasons), true, failed);
    // Unlike the three helpers above, this one is stored before it is filled, so the member points
    // to it whatever fillTree() returns.
    FGoodsGroupsHelper = new TTreeViewHelperGoodsGroups(ListGoodsGroups);
    fillTree(FGoodsGroupsHelper, false, failed);
    // Comes after the storage tree has been filled, because it is handed that tree together with
    // the edit.
    lockToCurrentStorage(FStorageRef, EditStorage, ListStorages);
    // Without the right to see others' documents the user sees his own.
    if (!CheckAccessRight(QStringLiteral("УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:OTHERUSERS")) && CurrentUser().ID() != 0) {
        // Sets the directory element and then disables the edit, so the ID stays the current
        // user's for queries, scripts and reports alike. A user with ID 0 is exempt from this
        // limit.
        FUserRef->SetIDInt(CurrentUser().ID());
        EditUser->setEnabled(false);
    }
    if (TAppIniFile* ini = AppIniFile()) {
        // A saved index is used only if the list still has it. With 4 items a saved 3 is kept,
        // while 4 or -1 falls back to 1, the second item; OrderItems therefore needs at least two
        // entries.
        const int order = ini->ReadInteger(FClassName, QStringLiteral("EditOrder"), 1);
        EditOrder->setCurrentIndex(order >= 0 && order < EditOrder->count() ? order : 1);
    } else {
        EditOrder->setCurrentIndex(1);
    }
}

// Adds five lists of the same shape: index 0 sets no limit, 1 keeps the goods with the property
// and 2 the others. comboIndex() gives 0 for a list that was not made, so a window without these
// rows filters nothing by them.
void TGoodsJournalForm::addGoodsFlagRows(QWidget* Page, QFormLayout* Layout)
{
    CheckIsLiveneed = newCombo(Page, "CheckIsLiveneed", {"Все товары", "Только ЖНВЛС", "НЕ ЖНВЛС"});
    Layout->addRow(QStringLiteral("-фильтр ЖНВЛС"), CheckIsLiveneed);
    CheckIsNarcotic = newCombo(Page, "CheckIsNarcotic", {"Все товары", "Только наркотические", "Остальные"});
    Layout->addRow(QStringLiteral("-фильтр наркотических"), CheckIsNarcotic);
    EditFloatBarcode = newCombo(Page, "EditFloatBarcode", {"Все товары", "Только весовые", "Остальные"});
    Layout->addRow(QStringLiteral("-весовые"), EditFloatBarcode);
    EditIsRecepted = newCombo(Page, "EditIsRecepted", {"Все товары", "Только рецептурные", "Остальные"});
    Layout->addRow(QStringLiteral("-рецептурные"), EditIsRecepted);
    EditIsNeedRecept = newCombo(Page, "EditIsNeedRecept", {"Все товары", "Требуется", "Остальные"});
    Layout->addRow(QStringLiteral("-розница -требуется рецепт"), EditIsNeedRecept);
}

// ---- loading

void TGoodsJournalForm::showRows(bool First, const TGridColumnTitles& ExtraFormats, const QString& MoneyFormat)
{
    // Called for each part that reached the table. Only the first call prepares the formats and
    // attaches the grid; later ones just refresh the count, so the user keeps his page, row and
    // focus while the rest loads.
    TClientDataSet* t = FTable.get();
    if (!t || !t->Active()) return;
    if (!First) {
        LabRecordCount->setText(QStringLiteral("Записей: %1").arg(t->RecordCount()));
        return;
    }
    // Set before the grid is attached. tableCalcFields() returns at once until then, so no row is
    // calculated before the formats below are in place.
    t->OnCalcFields = [this](TDataSet& ds) { tableCalcFields(ds); };
    // The sections of a format are for positive, negative and zero values, so a flag of 1 shows
    // its word and a flag of 0 shows a blank instead of a digit.
    TGridColumnTitles formats = {{"IsNarcotic_GOODS", "НАРКОТИЧ; ; ;"},
                                 {"IsLiveneed_GOODS", "ЖНВЛС; ; ;"},
                                 {"IsRecepted_GOODS", "РЕЦЕПТ; ; ;"},
                                 {"IsNeedRecept_GOODS", "V; ; ;"},
                                 {"IsFloatBarcode_GOODS", "ВЕС; ; ;"}};
    formats.insert(formats.end(), ExtraFormats.begin(), ExtraFormats.end());
    SetListDisplayFormats(t, formats, MoneyFormat);
    // The column is not part of every list, hence the search by name. Up to six decimals are
    // shown, and zero or negative volumes stay blank.
    if (TField* f = t->FindField(QStringLiteral("LITRES_VOLUME"))) f->DisplayFormat = QStringLiteral(",0.######;; ;");
    attachGrid();
    Pages->setCurrentIndex(0);
    Grid->setFocus();
}

// Ends a load and returns false when the query gave no usable result. The totals are set to 0
// before that is checked, so sums of the previous list never stand beside a failed load.
bool TGoodsJournalForm::showLoad(TJournalQueryThread* Th, TGridColumnTitles ExtraFormats, const QString& MoneyFormat)
{
    LabSumma->setText(QStringLiteral("0"));
    LabInpSumma->setText(QStringLiteral("0"));
    LabInpLastSumma->setText(QStringLiteral("0"));
    if (!queryDone(Th)) return false;
    TClientDataSet* t = FTable.get();
    // When the rows came in parts, the first part has already attached the grid and this call is
    // skipped. Otherwise the whole table is prepared here in one go.
    if (!FGridAttached) showRows(true, ExtraFormats, MoneyFormat);
    // Installing the handler does not filter yet; ApplyRowFilter() decides whether the table is
    // filtered.
    t->SetOnFilterRecord([this](TDataSet& ds, bool& accept) { tableFilterRecord(ds, accept); });
    t->First();
    // Copies the totals into the window's own summary, because setCommonPrintVariables() needs
    // them long after the query has ended.
    Th->Summary()->AssignTo(*thSummary);
    auto total = [](Currency c) { return FormatFloat(QStringLiteral(",0.00"), c.ToDouble()); };
    LabSumma->setText(total(thSummary->GetSummaryOut()));
    LabInpSumma->setText(total(thSummary->GetSummarySup()));
    LabInpLastSumma->setText(total(thSummary->GetSummaryIn()));
    LabRecordCount->setText(QStringLiteral("Записей: %1").arg(t->RecordCount()));
    Pages->setCurrentIndex(0);
    Grid->setFocus();
    return true;
}

// Fills the calculated price columns of one row. It skips the work while the grid is detached or
// controls are disabled, as in the bulk commands, which walk many rows without showing them.
void TGoodsJournalForm::tableCalcFields(TDataSet& DS)
{
    if (!FGridAttached || DS.ControlsDisabled()) return;
    TJournalRowPrices R = ReadJournalRowPrices(&DS, FPriceOutField, FNDSOutField);
    R.SettingFirstNacenType = FSetFirstNacenType;
    R.SettingFirstPercentFormulaGNVLS = FSetFirstPercentFormulaGNVLS;
    // A row whose prices cannot be calculated must not stop the grid from showing the others, so
    // the error is dropped and the row goes without its calculated values.
    try {
        WriteJournalRowCalc(&DS, CalcJournalRow(R, FRules));
    } catch (...) {
    }
}

// ---- row commands

bool TGoodsJournalForm::askRowQuantity(TRational& Quantity)
{
    const int64_t q = FTable->FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt();
    TField* d = FTable->FieldByName(QStringLiteral("QUANTITY_DNMR"));
    // The row's quantity is a fraction, and a null or zero denominator counts as 1. QUANTITY 5
    // with denominator 10 is 1/2, while 5 with a null denominator is 5; passing the zero on would
    // make an invalid fraction.
    const int64_t dn = d->IsNull() || d->AsLargeInt() == 0 ? 1 : d->AsLargeInt();
    const TRational row(q, dn);
    Quantity = row;
    // The row's whole quantity is both the proposal and the limit, and the answer is checked again
    // whatever the callback did. From a row of 1/2, an answer of 1/2 passes and 3/5 is refused.
    // Quantity may be changed even when the result is false.
    if (!AskQuantity || !AskQuantity(Quantity, row)) return false;
    return Quantity > TRational(0) && !(Quantity > row);
}

// Checks for a row and then for a destination before the quantity is asked, so the user does not
// answer a dialog whose result could not be used. Each of the two failures shows its own message;
// refusing the quantity shows none.
bool TGoodsJournalForm::chooseRowQuantity(const QString& NotOpen, const QString& NoDestination,
                                          const std::function<bool()>& FindDestination, TRational& Quantity)
{
    if (!TableOpen() || FTable->IsEmpty()) {
        CreateHintW(NotOpen);
        return false;
    }
    if (!FindDestination()) {
        CreateHintW(NoDestination);
        return false;
    }
    return askRowQuantity(Quantity);
}

// Opens the document whose ID stands in IDField of the current row, in a new window of class
// FormClass. That class must offer the interface that takes an ID, otherwise the window is dropped
// again.
void TGoodsJournalForm::openRowDocument(const char* FormClass, const char* IDField)
{
    // A row's document opens from its row as soon as the row is shown, while
    // the rest of the list still loads.
    if (!FTable || !FTable->Active() || !FGridAttached) {
        CreateHintW(FRunning ? QStringLiteral("Список еще загружается: документ откроется из своей строки, когда она появится")
                             : QStringLiteral("Таблица не открыта"));
        return;
    }
    if (FTable->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return;
    }
    // The ID is read before any window is made, so it belongs to the row that was current when the
    // command was given.
    const int64_t id = FTable->FieldByName(QString::fromLatin1(IDField))->AsLargeInt();
    // A window that cannot be had says why itself.
    QWidget* w = CreateProjectForm(QString::fromLatin1(FormClass));
    if (!w) return;
    IInterfaceID* intf = nullptr;
    // The window has not been shown or handed to anyone yet, so it has to be deleted here or it
    // would stay in memory unseen.
    if (!SupportsInterfaceID(w, intf)) {
        delete w;
        CreateHintW(QStringLiteral("Функция недоступна в данном проекте."));
        return;
    }
    // The window shows at once; the document opens in it (its own wait says
    // how far it got, an error is said there).
    ApplyChildFormStyle(w);
    // The window already exists, so the factory merely returns it. SetActiveID() follows after
    // showing, which lets the new window display its own progress and errors.
    ShowChildForm([w] { return w; });
    w->activateWindow();
    intf->SetActiveID(id);
}

// Describes a contract for the read-only edit, for instance "Дата: …, Номер: 15 (comment)",
// without the brackets when there is no comment. ID 0 and an ID without a row both give an empty
// text. A table name cannot be bound as a parameter, so it is put into the statement itself, while
// the ID is bound.
QString TGoodsJournalForm::contractText(const char* Table, int64_t ID)
{
    if (ID == 0) return QString();
    const TVariantDynArray row = DM()->Statements().QueryValues(
        QStringLiteral("select date_doc, number_doc, comments from %1 where id = ?").arg(QString::fromLatin1(Table)),
        {Variant(ID)});
    if (row.size() < 3) return QString();
    QString text = QStringLiteral("Дата: ") + row[0].ToString() + QStringLiteral(", Номер: ") + row[1].ToString();
    if (!row[2].ToString().isEmpty()) text += QStringLiteral(" (") + row[2].ToString() + QLatin1Char(')');
    return text;
}

// For both ends of the period 0 means that the date edit is empty and that side has no bound.
TDateTime TGoodsJournalForm::GetMinDateValue() const { return EditMinDate->Value(); }
TDateTime TGoodsJournalForm::GetMaxDateValue() const { return EditMaxDate->Value(); }
int64_t TGoodsJournalForm::KartValue() const { return EditKart->text().toLongLong(); }
int TGoodsJournalForm::comboIndex(QComboBox* Combo) { return Combo ? Combo->currentIndex() : 0; }
bool TGoodsJournalForm::Pow10AsDecimal() { return GetPow10AsDecimal(); }
// A picked element filters by its ID, free text by its name. ID is always assigned, but Name is
// written only when the ID is 0, so the caller should pass in an empty Name.
void TGoodsJournalForm::refFilter(TznRefElement* Ref, TznComboEdit* Edit, int64_t& ID, QString& Name)
{
    ID = Ref ? Ref->IDInt() : 0;
    if (ID == 0 && Edit) Name = Edit->text().trimmed();
}

QString TGoodsJournalForm::fieldsSQL(const QString& Source, const QStringList& Fields, const QString& Alias)
{
    return DM()->GetFieldsSQL(Source, Fields, true, Alias, Alias);
}

// Gives the goods group columns for the select list. If either half cannot be built both are left
// out, and the list can still be queried without them.
QString TGoodsJournalForm::goodsGroupColumns()
{
    try {
        return GetGoodsCodeGroupsNMSQL(QStringLiteral("goods.code"), QStringLiteral("goods_groups_code")) +
               GetGoodsGroupsNMAllSQL(DM()->Statements().DB(), QStringLiteral("goods.id"), QStringLiteral("goods_groups"), true);
    } catch (...) {
        return QString();
    }
}

// Sets the variables that the automation scripts of these windows share. The item's tooltip
// carries the script file. The tree helpers and edits are used without a check, so all filter
// pages must have been built; only the directory elements may be missing and then count as ID 0.
void TGoodsJournalForm::setCommonScriptVariables(TMyFastScript& Script, QAction* Item)
{
    auto str = [&](const char* n, const QString& v) { Script.SetVariable(QString::fromLatin1(n), QStringLiteral("String"), v); };
    auto id = [&](const char* n, int64_t v) { Script.SetVariable(QString::fromLatin1(n), QStringLiteral("int64"), Variant(v)); };
    str("VariantName", Item->text());
    str("VariantFile", Item->toolTip());
    // The script gets the window's own table and not a copy, so what it does to the rows or the
    // current position happens in the open list.
    Script.SetVariable(QStringLiteral("Dataset"), QStringLiteral("TObject"), Variant::FromObject(FTable.get()));
    str("VarOrder", EditOrder->currentText());
    Script.SetVariable(QStringLiteral("VarMinDate"), QStringLiteral("TDateTime"), Variant::FromDateTime(EditMinDate->Value()));
    Script.SetVariable(QStringLiteral("VarMaxDate"), QStringLiteral("TDateTime"), Variant::FromDateTime(EditMaxDate->Value()));
    id("VarUser", FUserRef ? FUserRef->IDInt() : 0);
    str("VarUserNAME", EditUser->text());
    str("VarCard", EditKart->text());
    str("VarStatus", StatusCheck->currentText());
    str("VARStorageList", FStoragesHelper->GetCheckedIDsAsString());
    str("VARStorageNameList", FStoragesHelper->GetCheckedNamesAsString());
    str("VARDocReasonList", FDocReasonsHelper->GetCheckedIDsAsString());
    str("VARDocReasonNameList", FDocReasonsHelper->GetCheckedNamesAsString());
    id("VARPRODUCERID", FProducerRef ? FProducerRef->IDInt() : 0);
    str("VARPRODUCERNAME", EditProducer->text());
    id("VARPARENTPRODUCERID", FProducerParentRef ? FProducerParentRef->IDInt() : 0);
    str("VARPARENTPRODUCERNAME", EditProducerParent->text());
}

// Passes the filter settings to the report manager. Each time goes as its text together with a
// separate _CHECKED flag, because an edit keeps its text after its check is cleared and the text
// alone does not tell whether it limited the list.
void TGoodsJournalForm::setCommonPrintVariables(TRepoManager* m)
{
    auto set = [m](const char* n, const Variant& v) { m->SetVariable(QString::fromLatin1(n), v); };
    set("VARMINDATE", Variant::FromDateTime(EditMinDate->Value()));
    set("VARMAXDATE", Variant::FromDateTime(EditMaxDate->Value()));
    set("VARMINTIME", EditMinTime.Text());
    set("VARMAXTIME", EditMaxTime.Text());
    set("VARMINTIMEINTERVAL", EditMinTimeInterval.Text());
    set("VARMAXTIMEINTERVAL", EditMaxTimeInterval.Text());
    set("VARMINTIME_CHECKED", EditMinTime.Checked());
    set("VARMAXTIME_CHECKED", EditMaxTime.Checked());
    set("VARMINTIMEINTERVAL_CHECKED", EditMinTimeInterval.Checked());
    set("VARMAXTIMEINTERVAL_CHECKED", EditMaxTimeInterval.Checked());
    set("VARORDER", EditOrder->currentIndex());
    set("VARORDER_TEXT", EditOrder->currentText());
    set("VARSTATUS", StatusCheck->currentIndex());
    set("VARSTATUS_TEXT", StatusCheck->currentText());
    set("VARCARD", EditKart->text());
    set("VARUSER", Variant(FUserRef ? FUserRef->IDInt() : int64_t(0)));
    set("VARUSER_NAME", EditUser->text());
    set("VARPRODUCERID", Variant(FProducerRef ? FProducerRef->IDInt() : int64_t(0)));
    set("VARPRODUCERNAME", EditProducer->text());
    set("VARPARENTPRODUCERID", Variant(FProducerParentRef ? FProducerParentRef->IDInt() : int64_t(0)));
    set("VARPEARENTPRODUCERNAME", EditProducerParent->text());
    // The report gets a summary of its own, so a reload that overwrites thSummary does not change
    // the totals it was given.
    auto* copy = new TSummary(m, thSummary->Caption(), thSummary->Rates());
    thSummary->AssignTo(*copy);
    set("VARSummary", Variant::FromObject(copy));
}

// Builds the menu for rejected series, with one checkable item for each kind read from the
// database. BadSeriesKindItems keeps them in order, and ApplyRowFilter() relies on the item at
// index 0 being kind 1.
void TGoodsJournalForm::addBadSeriesButton(QToolBar* Bar)
{
    MenuBadSEries = new QMenu(QStringLiteral("Забраковка"), this);
    MenuBadSEries->setObjectName(QStringLiteral("MenuBadSEries"));
    MenuBadSEries->addAction(QStringLiteral("Забракованные серии по данному коду"), this, [this] { FindInBadSeries(false); })
        ->setObjectName(QStringLiteral("N5"));
    MenuBadSEries->addAction(QStringLiteral("Поиск в браке по выбранной серии"), this, [this] { FindInBadSeries(true); })
        ->setObjectName(QStringLiteral("NGetBadSeries"));
    NCheckBadSEries = MenuBadSEries->addAction(QStringLiteral("Просканировать список на забракованные серии"), this,
                                               [this] { ScanBadSeries(true); });
    NCheckBadSEries->setObjectName(QStringLiteral("NCheckBadSEries"));
    MenuBadSEries->addSeparator();
    NFilterAll = MenuBadSEries->addAction(QStringLiteral("Фильтровать все с браком"));
    NFilterAll->setObjectName(QStringLiteral("NFilterAll"));
    NFilterAll->setCheckable(true);
    // triggered comes from the user's click and not from setChecked(). SetBadSeriesKindChecked()
    // ticks these items in code, and with toggled each of those changes would call it again.
    connect(NFilterAll, &QAction::triggered, this, [this](bool on) { SetBadSeriesKindChecked(0, on); });
    QStringList kinds;
    // Without the kinds the menu keeps its other commands and merely lacks the items for single
    // kinds.
    try {
        kinds = BadSeriesKindCaptions(DM()->Statements());
    } catch (...) {
    }
    for (int i = 0; i < kinds.size(); ++i) {
        QAction* a = MenuBadSEries->addAction(kinds[i]);
        a->setCheckable(true);
        a->setObjectName(QStringLiteral("NBadSeriaKind%1").arg(i + 1));
        // The index is captured by value, since i changes as the loop goes on. Kinds are numbered
        // from 1 because 0 means all of them: the item at index 2 passes 3, the TYPE_BS value it
        // filters.
        connect(a, &QAction::triggered, this, [this, i](bool on) { SetBadSeriesKindChecked(i + 1, on); });
        BadSeriesKindItems << a;
    }
    MenuBadSEries->addSeparator();
    MenuBadSEries->addAction(QStringLiteral("Разместить в отчете по выявленным забракованным сериям (ручной набор)"), this,
                             [this] { PlaceInBadSeriesReport(); })
        ->setObjectName(QStringLiteral("N9"));
    auto* bs = new QToolButton(Bar);
    bs->setObjectName(QStringLiteral("BtnBadSeries"));
    bs->setText(QStringLiteral("Забраковка"));
    bs->setToolTip(QStringLiteral("Работа с забракованными сериями"));
    bs->setMenu(MenuBadSEries);
    bs->setPopupMode(QToolButton::InstantPopup);
    Bar->addWidget(bs);
}

// Adds the marking commands and creates NFilterSelected. The row filter and SelectAll() use that
// item without a check, so this must run before a list is loaded.
void TGoodsJournalForm::addSelectionItems(QMenu* Popup)
{
    Popup->addAction(QStringLiteral("Выделить позицию"), QKeySequence(Qt::ALT | Qt::Key_S), this, [this] { SelectOne(); });
    Popup->addAction(QStringLiteral("Выделить все"), QKeySequence(Qt::CTRL | Qt::Key_A), this, [this] { SelectAll(stAll); });
    Popup->addAction(QStringLiteral("Снять пометки с выделенных"), this, [this] { SelectAll(stNone); });
    Popup->addAction(QStringLiteral("Инвертировать выделенные"), this, [this] { SelectAll(stInvert); });
    NFilterSelected = Popup->addAction(QStringLiteral("Фильтровать выделенные"));
    NFilterSelected->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    NFilterSelected->setCheckable(true);
    connect(NFilterSelected, &QAction::triggered, this, [this](bool on) { SetFilterSelected(on); });
}

// False also while a bulk command walks the table with controls disabled. Colouring and typed
// search ask this first, so they do not act on a row that is current only for a moment.
bool TGoodsJournalForm::tableReady() const { return TableOpen() && !FTable->ControlsDisabled(); }

// ---- row filter, colours

void TGoodsJournalForm::tableFilterRecord(TDataSet& DS, bool& Accept)
{
    // The ticked kinds are alternatives, and the marks are a further condition on top. With kinds
    // 1 and 3 ticked, a row of kind 3 passes and one of kind 2 or without a kind does not; with
    // "Фильтровать выделенные" on, the row of kind 3 must be marked as well.
    Accept = true;
    if (!FCheckedKinds.isEmpty()) {
        TField* f = DS.FindField(QStringLiteral("TYPE_BS"));
        Accept = f && !f->IsNull() && FCheckedKinds.contains(f->AsInteger());
    }
    if (Accept && NFilterSelected->isChecked()) {
        TField* id = DS.FindField(QStringLiteral("ID"));
        Accept = id && FSelection->GetIsSelected(id->AsString());
    }
}

// Rebuilds the set of ticked kinds that tableFilterRecord() tests and filters the table anew. The
// text in FRowFilter only decides here whether filtering is needed; for kinds 1 and 3 it joins "
// type_bs=1" and " type_bs=3" with "or" in brackets.
void TGoodsJournalForm::ApplyRowFilter()
{
    if (!FTable || !FTable->Active()) return;
    FCheckedKinds.clear();
    QStringList terms;
    for (int i = 0; i < BadSeriesKindItems.size(); ++i)
        if (BadSeriesKindItems[i]->isChecked()) {
            FCheckedKinds << i + 1;
            terms << QStringLiteral(" type_bs=%1").arg(i + 1);
        }
    FRowFilter = terms.isEmpty() ? QString() : QLatin1Char('(') + terms.join(QStringLiteral(" or ")) + QLatin1Char(')');
    // Switched off first, so that a table already filtered is tested again with the new ticks and
    // does not keep its old choice of rows.
    FTable->SetFiltered(false);
    FTable->SetFiltered(!FRowFilter.isEmpty() || NFilterSelected->isChecked());
    if (FGridAttached) LabRecordCount->setText(QStringLiteral("Записей: %1").arg(FTable->RecordCount()));
}

// Kind 0 ticks or clears all kinds, other values count from 1. Clearing a single kind also clears
// "all", as that no longer holds; ticking the last missing kind does not set it. The filter is
// applied once, after all ticks are in place.
void TGoodsJournalForm::SetBadSeriesKindChecked(int Kind, bool Value)
{
    if (Kind == 0) {
        NFilterAll->setChecked(Value);
        for (QAction* a : BadSeriesKindItems) a->setChecked(Value);
    } else if (Kind <= BadSeriesKindItems.size()) {
        BadSeriesKindItems[Kind - 1]->setChecked(Value);
        if (!Value) NFilterAll->setChecked(false);
    }
    ApplyRowFilter();
}

// Colours one cell in layers, where a later one overrides an earlier one: not shipped, marked,
// rejected series, and last a price above its limit. The order of the blocks is thus their
// priority.
void TGoodsJournalForm::getCellParams(TField* Field, TCellFont& Font, TColor& Background)
{
    if (!Field || !tableReady()) return;
    TDataSet* ds = FTable.get();
    auto val = [&](const char* n) { TField* f = ds->FindField(QString::fromLatin1(n)); return f ? f->Value() : Variant::Null(); };
    const QString name = Field->FieldName().toUpper();
    // A null in the shipping field means not shipped, while a list without that field is left
    // uncoloured. Without a settings file the row is white on green.
    if (TField* ship = ds->FindField(FShippingField); ship && ship->IsNull()) {
        TAppIniFile* ini = AppIniFile();
        Background = ini ? ini->ColorNotShippedBG() : TColor(0x008000);
        Font.Color = ini ? ini->ColorNotShipped() : TColor(0xFFFFFF);
    }
    if (TField* id = ds->FindField(QStringLiteral("ID")); id && FSelection->GetIsSelected(id->AsString()))
        Grid->ShowColumnProperties().GetValue(QStringLiteral("SELECTED"), Field, Background, Font);
    const Variant type = val("TYPE_BS");
    static const QStringList bsFields = {QStringLiteral("SERIA_CARDS"), QStringLiteral("SERIA_BS"), QStringLiteral("ID_GOODS"),
                                         QStringLiteral("NAME_GOODS"), QStringLiteral("ID_PRODUCERS_CARDS"),
                                         QStringLiteral("TYPENAME_BS"), QStringLiteral("NAME_PRODUCER"),
                                         QStringLiteral("NAME_PRODUCERS")};
    // Only the cells that name the goods, series or producer take the colour of a rejected series,
    // so the rest of the row keeps its shipping or marking colour.
    if (!type.IsNull() && type.ToInt() >= 1 && bsFields.contains(name)) {
        // A kind's colour counts when set (0 and clNone stand for none); a
        // kind without colours shows red text.
        TAppIniFile* ini = AppIniFile();
        const TColor fc = ini ? ini->ColorBadSeriaFactor(type.ToInt()) : 0;
        const TColor bg = ini ? ini->ColorBadSeriaFactorBG(type.ToInt()) : 0;
        const bool hasFc = fc != 0 && fc != clNone, hasBg = bg != 0 && bg != clNone;
        if (hasFc) Font.Color = fc;
        if (hasBg) Background = bg;
        if (!hasFc && !hasBg) Font.Color = clRed;
        if (name == QLatin1String("SERIA_CARDS")) Font.Font.setBold(true);
    }
    const double rp = val("PRICE_RP").IsNull() ? 0 : val("PRICE_RP").ToDouble();
    const double rc = val("PRICE_REGISTRY_CARDS").IsNull() ? 0 : val("PRICE_REGISTRY_CARDS").ToDouble();
    const double first = val("PRICE_FIRST_CARDS").IsNull() ? 0 : val("PRICE_FIRST_CARDS").ToDouble();
    if (rp != 0 || rc != 0) {
        // The limit is the lower of the two prices when both are set, otherwise the one that is
        // set. With 120 and 100 the limit is 100, and a first price of 110 is highlighted; with
        // 120 and 0 the limit is 120 and the same price is not.
        const double m = rp > 0 && rc > 0 ? std::min(rp, rc) : std::max(rp, rc);
        if (m > 0 && m < first) Grid->ShowColumnProperties().GetValue(QStringLiteral("MAX_PERCENT"), Field, Background, Font);
    }
}

// ---- incremental search

QString TGoodsJournalForm::ThSearchBuffer() const { return BufferText->text(); }
// The label is both the display and the only store of the search text, so changing its text
// changes the search.
void TGoodsJournalForm::SetThSearchBuffer(const QString& Value) { BufferText->setText(Value); }

// Adds one typed character to the search and moves to the first goods name that begins with the
// buffer, ignoring case. True means the key was used up, which also holds when nothing was found.
// It works only on the data page with the name column selected, so typing in the filter pages is
// left alone.
bool TGoodsJournalForm::searchKey(const QString& Text)
{
    if (!tableReady() || Pages->currentIndex() != 0) return false;
    TField* sel = Grid->SelectedField();
    if (!sel || sel->FieldName().compare(QLatin1String("NAME_GOODS"), Qt::CaseInsensitive) != 0) return false;
    if (Text.size() != 1 || !searchChar(Text[0])) {
        SetThSearchBuffer(QString());
        return false;
    }
    const QString buf = ThSearchBuffer() + Text;
    SetThSearchBuffer(buf);
    TField* name = FTable->FindField(QStringLiteral("NAME_GOODS"));
    // While the current row still matches, the cursor stays. Locating each time would throw the
    // user back to the first match, away from a row he had moved to.
    if (name && !name->AsString().toUpper().startsWith(buf.toUpper()))
        FTable->Locate(QStringLiteral("NAME_GOODS"), Variant(buf), loCaseInsensitive | loPartialKey);
    return true;
}

// Sees the key presses of the whole application, so it first keeps to this window and its
// children. A character taken by the search is swallowed by returning true; everything else goes
// on to its receiver.
bool TGoodsJournalForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(Watched);
        if (w && (w == this || isAncestorOf(w))) {
            auto* k = static_cast<QKeyEvent*>(Event);
            // Enter sends a carriage return, which searchKey() would treat as a foreign character
            // and clear the buffer. Passing it on here keeps the search text, as the next line
            // does for Ctrl and Alt shortcuts.
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) return QMainWindow::eventFilter(Watched, Event);
            if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return QMainWindow::eventFilter(Watched, Event);
            if (searchKey(k->text())) return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// ---- selection

void TGoodsJournalForm::SelectOne()
{
    if (!TableOpen() || FTable->IsEmpty()) return;
    FSelection->InvertCurrent();
}

// Marks, clears or inverts the listed rows according to Mode. A filter on marked rows is lifted
// for the time, since inverting could otherwise not reach the unmarked ones; a filter by kinds
// stays, because ApplyRowFilter() reads those ticks again.
void TGoodsJournalForm::SelectAll(int Mode)
{
    if (!TableOpen()) return;
    const bool filtered = NFilterSelected->isChecked();
    if (filtered) {
        NFilterSelected->setChecked(false);
        ApplyRowFilter();
    }
    // Taken after the filter was lifted and restored before it returns, so both times the number
    // counts within the same set of rows.
    const int rec = FTable->RecNo();
    detachGrid();
    {
        TMyWaitOpening wait(QStringLiteral("Идет обработка списка"), this);
        // Keeps the grid from following each step, and tableCalcFields() from calculating rows
        // nobody sees. Errors are caught below so that EnableControls() is always reached; a
        // missed call would leave colouring and search switched off.
        FTable->DisableControls();
        try {
            Grid->SetDataSet(FTable.get());
            FSelection->SetSelectionAll(Mode, QStringLiteral("ID"));
        } catch (...) {
        }
        FTable->EnableControls();
    }
    // A number of 0, as in an empty table, or one past the end is skipped instead of being set.
    if (rec > 0 && rec <= FTable->RecordCount()) FTable->SetRecNo(rec);
    if (filtered) {
        NFilterSelected->setChecked(true);
        ApplyRowFilter();
    }
    attachGrid();
}

// Serves the menu item as well as calls from code, hence the setChecked(), which does not emit
// triggered and so does not lead back here. The list then starts at its first row, as the former
// one may be hidden.
void TGoodsJournalForm::SetFilterSelected(bool Value)
{
    NFilterSelected->setChecked(Value);
    ApplyRowFilter();
    if (FTable && FTable->Active()) FTable->First();
}

void TGoodsJournalForm::PeriodFilter()
{
    // The dialog works on local copies, so cancelling leaves both edits and the loaded list as
    // they are. Accepting writes both dates back and loads the list again.
    TDateTime mn = EditMinDate->Value(), mx = EditMaxDate->Value();
    if (!QueryDateInterval(mn, mx, QStringLiteral("?"), QStringLiteral("?"))) return;
    EditMinDate->SetValue(mn);
    EditMaxDate->SetValue(mx);
    Open();
}

// ---- rejected series

TBadSeriesScanResult TGoodsJournalForm::ScanBadSeries(bool ShowResult)
{
    // Returned unchanged when the table is closed, so callers can read the result in every case.
    TBadSeriesScanResult R;
    if (!TableOpen()) {
        CreateHintW(QStringLiteral("Необходимо сначала открыть данные, по которым будет проходить запрос"));
        return R;
    }
    // Read before the grid is detached: if this query throws, the window is still in its normal
    // state.
    const QStringList kinds = BadSeriesKindCaptions(DM()->Statements());
    const int rec = FTable->RecNo();
    detachGrid();
    FTable->DisableControls();
    QString error;
    // Errors come back in the string and not as an exception, so the controls can be enabled first
    // and the error looked at afterwards.
    R = ScanBadSeriesWithWait(this, FTable.get(), int(kinds.size()), error);
    FTable->EnableControls();
    if (!error.isEmpty()) {
        attachGrid();
        CreateHintE(error, QStringLiteral("Ошибка при сканировании забракованных серий"));
        return R;
    }
    if (rec > 0 && rec <= FTable->RecordCount()) FTable->SetRecNo(rec);
    attachGrid();
    // A stopped scan covers only part of the list, so its numbers are not announced, though the
    // caller still gets them.
    if (ShowResult && !R.Stopped) znMessageWarning(R.Text(kinds), QStringLiteral("!"));
    return R;
}

// Opens the search among rejected series for the goods of the current row, narrowed to the row's
// series when WithSeria is set. On a closed or empty table it does nothing and shows no message.
void TGoodsJournalForm::FindInBadSeries(bool WithSeria)
{
    if (!TableOpen() || FTable->IsEmpty()) return;
    const int64_t goods = FTable->FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
    const QString seria = FTable->FieldByName(QStringLiteral("SERIA_CARDS"))->AsString();
    ShowSearchInBadSeries(TBadSeriesSearchCall().WithSeria(WithSeria ? seria : QString()).WithGoods(goods));
}

void TGoodsJournalForm::PlaceInBadSeriesReport()
{
    if (!TableOpen()) {
        CreateHintW(FNotOpenReport);
        return;
    }
    // The previous answers are offered again. They are replaced only after the dialog was
    // confirmed, so cancelling keeps the older ones for the next time.
    int choice = bsCheckRec;
    TDateTime date = BSDate_doc;
    QString comment = bsComments;
    if (!AskReportParams || !AskReportParams(choice, date, comment)) return;
    bsCheckRec = choice;
    BSDate_doc = date;
    bsComments = comment;
    const int rec = FTable->RecNo();
    detachGrid();
    FTable->DisableControls();
    try {
        TMyWaitOpening wait(QStringLiteral("Идет сохранение данных"), this);
        // The callback tells for the row at hand whether it is marked. Marks are kept by the row's
        // ID as text, so a table without an ID column has none.
        AddBadSeriesReportRows(DM()->Statements(), FTable.get(), choice, date, comment, [this](TDataSet* ds) {
            TField* id = ds->FindField(QStringLiteral("ID"));
            return id && FSelection->GetIsSelected(id->AsString());
        });
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    // Stands after the catch, so that the controls, the row and the grid are restored when saving
    // fails too.
    FTable->EnableControls();
    if (rec > 0 && rec <= FTable->RecordCount()) FTable->SetRecNo(rec);
    attachGrid();
    CreateHintI(QStringLiteral("Операция завершена"));
}

// ---- date interval partner

void TGoodsJournalForm::SetMinDate(TDateTime Value) { EditMinDate->SetValue(Value); }
// Like its counterpart for the start of the period, it only changes the edit; the list is not
// loaded again until Open() is called.
void TGoodsJournalForm::SetMaxDate(TDateTime Value) { EditMaxDate->SetValue(Value); }
TDateTime TGoodsJournalForm::GetMinDate() { return EditMinDate->Value(); }
TDateTime TGoodsJournalForm::GetMaxDate() { return EditMaxDate->Value(); }
