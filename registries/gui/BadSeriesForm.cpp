/*
 * Shows the directory of rejected series in a grid, with a page of filters, counters of missing
 * codes and commands that change the rows. Open turns the filters into a statement, detaches the
 * grid and lets a background thread fill FTable; LoadFinished attaches the grid again and returns
 * to the row kept in FGotoID. FThread is set while a load runs and stops a second one. Adding,
 * editing and deleting a series go through the shared FElement, while registration matches names
 * to goods or producers and writes the codes by direct updates. Since those bypass FTable, manual
 * registration ends with a reload.
 */
#include "registries/gui/BadSeriesForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/Glossary.h"
#include "goods/K5Register.h"
#include "goods/LabLetters.h"
#include "goods/RefElementGoods.h"
#include "goods/gui/GlossaryForms.h"
#include "goods/gui/GridColumns.h"
#include "goods/gui/ListThread.h"
#include "goods/gui/SearchInBadSeriesForm.h"
#include "gridviews/ImportFilterForms.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefForm.h"
#include "registries/BadSeriesJobs.h"
#include "registries/gui/BadSeriesImportForms.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Serves as object name, settings section, prefix of the saved registration parameters and key of
// the registered form. Changing it would orphan the stored sort order and parameters.
const char* const kBadSeriesFormClass = "TbadseriesForm";

// A missing element gives the same empty text as one with nothing chosen, so callers need no null
// check.
QString ElementID(TznRefElement* E) { return E ? E->ID().trimmed() : QString(); }
// "42 " gives 42; an empty or non-numeric ID gives 0, which the callers read as "nothing chosen".
int64_t ElementIDInt(TznRefElement* E)
{
    bool ok = false;
    const int64_t v = ElementID(E).toLongLong(&ok);
    return ok ? v : 0;
}
// A column that is absent and one that is null both give 0, so "no code" needs a single test.
int64_t FieldInt(TDataSet* DS, const char* Name)
{
    TField* f = DS->FindField(QString::fromLatin1(Name));
    return f && !f->IsNull() ? f->AsLargeInt() : 0;
}
// Null and an absent column both read as empty text. The check of the repeal confirmation relies
// on this to tell whether one exists.
QString FieldText(TDataSet* DS, const char* Name)
{
    TField* f = DS->FindField(QString::fromLatin1(Name));
    return f && !f->IsNull() ? f->AsString() : QString();
}

// The row's names as the matcher of goods or producers takes them.
void FillMatcher(TK5Register& Reg, TDataSet* DS, bool Goods)
{
    // Goods are matched by name and barcode, producers by name and country. One matcher serves a
    // whole pass, so both of its fields are overwritten even when the row's are empty; otherwise a
    // barcode or country of the previous row would take part in the match.
    if (Goods) {
        Reg.NameValue = FieldText(DS, "NAME");
        Reg.BarcodeValue = FieldText(DS, "BARCODE");
    } else {
        Reg.NameValue = FieldText(DS, "NAME_PRODUCERS");
        Reg.NameCountryVAlue = FieldText(DS, "NAME_COUNTRIES");
    }
}

// For goods this gives "update bad_series set id_GOODS=:p_code where id = :p_id". Only the column
// name is put together, from two fixed words; the values are bound, code first and row ID second,
// and callers must pass them in that order. A null code clears the column.
QString CodeUpdateSQL(bool Goods)
{
    return QStringLiteral("update bad_series set id_") + (Goods ? QStringLiteral("GOODS") : QStringLiteral("PRODUCERS")) +
           QStringLiteral("=:p_code where id = :p_id");
}
}  // namespace

TbadseriesForm::TbadseriesForm(QWidget* Parent) : QWidget(Parent), FTable(new TClientDataSet)
{
    setObjectName(QString::fromLatin1(kBadSeriesFormClass));
    setWindowTitle(QStringLiteral("Забракованные серии"));
    // Closing the window destroys it, so the destructor has to cope with a load that is still
    // running.
    setAttribute(Qt::WA_DeleteOnClose);
    // The questions, messages and launches go through replaceable functions; these are the
    // defaults. Confirm answers 1 for yes, and the commands take any other number as a refusal.
    Confirm = [](const QString& Q) { return GetConfirm(Q); };
    Message = [](const QString& M) { znMessage(M, QStringLiteral("!")); };
    ExecFilterDialog = [](TDialogFilterImportForm& D) { return D.exec() == QDialog::Accepted; };
    RunReport = [](TRepoManager& M) { M.Execute(0); };
    StartRegistration = [](const QList<qint64>& IDs, bool ReReg) { return StartBadSeriesRegistration(IDs, ReReg, false); };
    // Owned by the form through its parent. The same element serves the form's ID methods and the
    // add, edit and delete commands, so each command sets or clears it before use, and GetID
    // returns the ID that was set last.
    FElement = new Tk5RefElementBadSeries(this);

    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    top->addWidget(bar, 1);
    LabRecNo = new QLabel(this);
    LabRecNo->setObjectName(QStringLiteral("LabRecNo"));
    top->addWidget(LabRecNo);
    lay->addLayout(top);
    // The action is added to the form itself and its shortcut works while the focus is in the form
    // or its children. Several open windows can thus use the same keys without a clash.
    auto act = [this](const char* Name, const QString& Caption, const QString& Hint, std::function<void()> Run) {
        auto* a = new QAction(Caption, this);
        a->setObjectName(QString::fromLatin1(Name));
        a->setToolTip(Hint);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, [Run] { Run(); });
        addAction(a);
        return a;
    };
    ActionOpen = act("ActionOpen", QStringLiteral("Открыть"), QStringLiteral("Открыть/обновить информацию"), [this] { Open(); });
    ActionOpen->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    ActionFind = act("ActionFind", QStringLiteral("Поиск"), QStringLiteral("Расширенный поиск"), [this] { ActionFindExecute(); });
    ActionFind->setShortcut(QKeySequence(Qt::Key_F3));
    ActionPrint = act("ActionPrint", QStringLiteral("Печать"), QStringLiteral("Печать справочника"), [this] { ActionPrintExecute(); });
    ActionImport = act("BtnImport", QStringLiteral("Импорт"), QStringLiteral("Прием данных из нового справочника забракованных серий"),
                       [this] { BtnImportClick(); });
    // Import has a right of its own, checked once here. UpdateActions does not touch this action.
    ActionImport->setEnabled(CheckAccessRight(QStringLiteral("REF:BADSERIES:Импорт")));
    for (QAction* a : {ActionOpen, ActionFind, ActionPrint, ActionImport}) bar->addAction(a);

    auto* regMenu = new QMenu(this);
    regMenu->setObjectName(QStringLiteral("PopupRegistration"));
    ActionAutoReg = regMenu->addAction(QStringLiteral("Автокоды по всему реестру"), this, [this] { AutoRegistration(false); });
    ActionAutoReReg = regMenu->addAction(QStringLiteral("Автокоды по всему реестру  с перерегистрацией"), this,
                                         [this] { AutoRegistration(true); });
    regMenu->addSeparator();
    ActionManualGoods = regMenu->addAction(QStringLiteral("Ручная регистрация товаров"), this, [this] { ManualRegistration(gtGoods); });
    ActionManualGoods->setToolTip(QStringLiteral("Согласование справочников по наименованиям товаров"));
    ActionManualProducers =
        regMenu->addAction(QStringLiteral("Ручная регистрация производителей"), this, [this] { ManualRegistration(gtProducer); });
    ActionManualProducers->setToolTip(QStringLiteral("Согласование справочников по наименованиям производителей"));
    regMenu->setToolTipsVisible(true);
    auto menuButton = [bar](const char* Name, const QString& Caption, const QString& Hint, QMenu* Menu) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(Name));
        b->setText(Caption);
        b->setToolTip(Hint);
        b->setMenu(Menu);
        b->setPopupMode(QToolButton::InstantPopup);
        bar->addWidget(b);
        return b;
    };
    BtnRegistration = menuButton("BtnRegistration", QStringLiteral("Регистрация"), QStringLiteral("Регистрация справочников"), regMenu);
    ActionLogs = act("BtnLogs", QStringLiteral("Логи"), QStringLiteral("Отчет об импорте данного реестра из внешнего файла"), [] {});
    ActionLogs->setEnabled(false);
    bar->addAction(ActionLogs);
    auto* glossMenu = new QMenu(this);
    ActionGlossaryGoods = glossMenu->addAction(QStringLiteral("Товары"));
    ActionGlossaryGoods->setCheckable(true);
    // The two marks work as a pair of which exactly one is set. Clicking goods while it is marked
    // unmarks it and marks producers. The handlers hang on triggered, which setChecked does not
    // emit, so they don't call each other in a circle.
    ActionGlossaryGoods->setChecked(true);
    ActionGlossaryProducers = glossMenu->addAction(QStringLiteral("Производители"));
    ActionGlossaryProducers->setCheckable(true);
    connect(ActionGlossaryGoods, &QAction::triggered, this, [this] { ActionGlossaryProducers->setChecked(!ActionGlossaryGoods->isChecked()); });
    connect(ActionGlossaryProducers, &QAction::triggered, this, [this] { ActionGlossaryGoods->setChecked(!ActionGlossaryProducers->isChecked()); });
    const bool glossary = CheckAccessRight(QStringLiteral("REF:GLOSSARY"));
    ActionGlossaryGoods->setEnabled(glossary);
    ActionGlossaryProducers->setEnabled(glossary);
    BtnGlossary = menuButton("BtnGlossary", QStringLiteral("Глоссарий"), QStringLiteral("Глоссарий "), glossMenu);
    BtnGlossary->setEnabled(false);
    bar->addSeparator();
    ActionEdit = act("ActionEdit", QStringLiteral("Изменить"), QStringLiteral("Изменить"), [this] { ActionEditExecute(); });
    ActionEdit->setShortcut(QKeySequence(Qt::Key_F2));
    ActionAdd = act("ActionAdd", QStringLiteral("Добавить"), QStringLiteral("Добавить запись"), [this] { ActionAddExecute(); });
    ActionAdd->setShortcut(QKeySequence(Qt::Key_F6));
    ActionDelete = act("ActionDelete", QStringLiteral("Удалить"), QStringLiteral("Удалить"), [this] { ActionDeleteExecute(); });
    ActionDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    ActionDeleteLetter = act("ActionDeleteLetter", QStringLiteral("Удал.письмо"), QStringLiteral("Удалить все письмо"),
                             [this] { ActionDeleteLetterExecute(); });
    ActionRepealCheck = act("ActionRepealCheck", QStringLiteral("Подтв.отмены"),
                            QStringLiteral("Наше подтверждение письма отмены (вкл./выкл.)"), [this] { ActionRepealCheckExecute(); });
    for (QAction* a : {ActionEdit, ActionAdd, ActionDelete, ActionDeleteLetter, ActionRepealCheck}) bar->addAction(a);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl1"));
    Grid = new TznDBGrid(PageControl);
    Grid->setObjectName(QStringLiteral("znDBGrid1"));
    Grid->SetReadOnly(true);
    // A double click calls the method directly, so the state of the action is tested by hand;
    // otherwise it would open the editor where the button is greyed out.
    Grid->OnDblClick = [this](TznDBGrid*) {
        if (ActionEdit->isEnabled()) ActionEditExecute();
    };
    // Rows whose letter has been repealed are drawn in green. Highlighted cells keep their own
    // colour so that the text stays readable on the selection.
    Grid->OnGetCellParams = [this](TznDBGrid*, TField*, TCellFont& Font, TColor&, bool Highlight) {
        if (!Highlight && FieldInt(FTable.get(), "ID_BAD_S_LETTERS_REPEAL") != 0) Font.Color = clGreen;
    };
    PageControl->addTab(Grid, QStringLiteral("Данные"));

    auto* filters = new QWidget(PageControl);
    filters->setObjectName(QStringLiteral("TabSheetFilter"));
    auto* g = new QGridLayout(filters);
    int row = 0;
    auto label = [&](const QString& T) { g->addWidget(new QLabel(T, filters), row, 0); };
    label(QStringLiteral("-сортировка"));
    EditSort = new QComboBox(filters);
    EditSort->setObjectName(QStringLiteral("EditSort"));
    // The position in this list is the sort number passed to the statement and kept in the
    // settings. Inserting or moving an item changes the meaning of both.
    EditSort->addItems({QStringLiteral("Без сортировки"), QStringLiteral("Письма по датам"), QStringLiteral("Письма по датам (по убыванию)"),
                        QStringLiteral("Письма по номерам"), QStringLiteral("Товар"), QStringLiteral("Производитель"),
                        QStringLiteral("REGDT"), QStringLiteral("REGDT (по убыванию)"), QStringLiteral("Серия")});
    g->addWidget(EditSort, row++, 1, 1, 2);
    // Creates a pair of edits for a period and hands them back through the reference parameters.
    // The row number grows only after the second edit, so the caption placed just before shares
    // the row with both. A value of 0 stands for an open end.
    auto dates = [&](const char* A, const char* B, TEmptyDateEdit*& From, TEmptyDateEdit*& To) {
        From = new TEmptyDateEdit(filters);
        From->setObjectName(QString::fromLatin1(A));
        From->SetValue(0);
        To = new TEmptyDateEdit(filters);
        To->setObjectName(QString::fromLatin1(B));
        To->SetValue(0);
        g->addWidget(From, row, 1);
        g->addWidget(To, row++, 2);
    };
    label(QStringLiteral("-период забраковки"));
    dates("EditMinDate", "EditMaxDate", EditMinDate, EditMaxDate);
    auto combo = [&](const char* Name, TznComboEdit*& E) {
        E = new TznComboEdit(filters);
        E->setObjectName(QString::fromLatin1(Name));
        g->addWidget(E, row++, 1, 1, 2);
    };
    label(QStringLiteral("-письмо"));
    combo("EditLetter", EditLetter);
    label(QStringLiteral("-письмо отмены"));
    combo("EditLetterRepeal", EditLetterRepeal);
    label(QStringLiteral("-товар"));
    combo("EditGoods", EditGoods);
    label(QStringLiteral("-производитель"));
    combo("EditProducer", EditProducer);
    label(QStringLiteral("-период измененных\n и новых записей"));
    dates("EditMinRegdt", "EditMaxRegdt", EditMinRegdt, EditMaxRegdt);
    label(QStringLiteral("-статус регистрации"));
    EditRegStatus = new QComboBox(filters);
    EditRegStatus->setObjectName(QStringLiteral("EditRegStatus"));
    // As with the sorting, the index itself goes into the filter as RegStatus, so the order of
    // these items matters.
    EditRegStatus->addItems({QStringLiteral("Все"), QStringLiteral("Есть регистрация"), QStringLiteral("Без регистрации")});
    g->addWidget(EditRegStatus, row++, 1, 1, 2);
    auto text = [&](const char* Name, const char* Check, QLineEdit*& E, QCheckBox*& C) {
        E = new QLineEdit(filters);
        E->setObjectName(QString::fromLatin1(Name));
        C = new QCheckBox(QStringLiteral("Похожее"), filters);
        C->setObjectName(QString::fromLatin1(Check));
        g->addWidget(E, row, 1);
        g->addWidget(C, row++, 2);
    };
    label(QStringLiteral("-серия"));
    text("EditSeria", "CheckSeriaLike", EditSeria, CheckSeriaLike);
    label(QStringLiteral("-штрихкод"));
    text("EditBarcode", "CheckBarcodeLike", EditBarcode, CheckBarcodeLike);
    g->setRowStretch(row, 1);
    g->setColumnStretch(3, 1);
    PageControl->addTab(filters, QStringLiteral("Общие"));
    lay->addWidget(PageControl, 1);

    auto* foot = new QHBoxLayout;
    auto footLabel = [&](const char* Name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(Name));
        foot->addWidget(l);
        return l;
    };
    LabAll = footLabel("LabAll");
    LabNotReg = footLabel("LabNotReg");
    LabPercent = footLabel("LabPercent");
    LabNoGoods = footLabel("LabNoGoods");
    LabNoProducers = footLabel("LabNoProducers");
    foot->addStretch(1);
    lay->addLayout(foot);

    PageControl->setCurrentIndex(0);
    try {
        TAppIniFile* ini = AppIniFile();
        const int sort = ini ? ini->ReadInteger(QString::fromLatin1(kBadSeriesFormClass), QStringLiteral("Sort"), 0) : 0;
        // A stored number outside the list falls back to 0. With the nine items above, 8 is
        // accepted while 9 or -1 gives no sorting.
        EditSort->setCurrentIndex(sort >= 0 && sort < EditSort->count() ? sort : 0);
    } catch (const Exception&) {
        EditSort->setCurrentIndex(0);
    }
    // Connected after the saved value is restored, so restoring it does not count as a choice by
    // the user. The order is part of the statement, hence a new choice reloads the list, but only
    // if one has been opened.
    connect(EditSort, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (FTable->Active()) Open();
    });
    FLetter = InitComboEdit(EditLetter, &tk5RefElementLabLetters::staticMetaObject);
    FLetterRepeal = InitComboEdit(EditLetterRepeal, &tk5RefElementLabLetters::staticMetaObject);
    FGoods = InitComboEdit(EditGoods, &Tk5RefElementGoods::staticMetaObject);
    FProducer = InitComboEdit(EditProducer, &Tk5RefElementProducers::staticMetaObject);
    FTable->AfterScroll = [this](TDataSet&) { TableAfterScroll(); };
    // Nothing is loaded yet: these calls show zero counters and disable the commands that need an
    // open table.
    ShowCounters();
    UpdateActions();
    resize(1100, 600);
}

TbadseriesForm::~TbadseriesForm()
{
    // The thread fills FTable, so it has to end before the table and the grid are taken down.
    StopDBThread(FThread);
    try {
        // Failures to store the sort order are swallowed, as an exception leaving a destructor
        // would end the program.
        if (TAppIniFile* ini = AppIniFile()) ini->WriteInteger(QString::fromLatin1(kBadSeriesFormClass), QStringLiteral("Sort"), EditSort->currentIndex());
    } catch (const Exception&) {
    }
    // FTable is a member and goes before the child widgets, which the base class destroys. The
    // handler and the grid are detached first, so that neither is left working with a table that
    // is being destroyed or is already gone.
    FTable->AfterScroll = nullptr;
    Grid->SetDataSet(nullptr);
}

QString TbadseriesForm::GetID() { return FElement->ID(); }
void TbadseriesForm::SetID(const QString& Value) { FElement->SetID(Value); }
int64_t TbadseriesForm::GetIDInt() { return ElementIDInt(FElement); }
void TbadseriesForm::SetIDInt(int64_t Value) { FElement->SetID(QString::number(Value)); }
QString TbadseriesForm::GetElementClassName() { return FElement->ClassName(); }
// The form selects a single row: index 0 gives its ID and any other index an empty text, which
// marks the end for a caller that counts upwards.
QString TbadseriesForm::GetMultiSelectID(int64_t Index) { return Index == 0 ? GetID() : QString(); }

// Returns false without moving when the table is closed or the ID is blank. Text that is not a
// number is converted to 0 and looked up as such.
bool TbadseriesForm::FindRec(const QString& ID)
{
    if (!FTable->Active() || ID.trimmed().isEmpty()) return false;
    return FTable->Locate(QStringLiteral("ID"), Variant(ID.trimmed().toLongLong()));
}

TBadSeriesListFilter TbadseriesForm::Filter() const
{
    TBadSeriesListFilter f;
    f.RegStatus = EditRegStatus->currentIndex();
    f.MinDate = EditMinDate->Value();
    f.MaxDate = EditMaxDate->Value();
    f.MinRegdt = EditMinRegdt->Value();
    f.MaxRegdt = EditMaxRegdt->Value();
    // A choice from the directory wins over the text. Goods chosen with ID 15 give GoodsID = 15
    // and no GoodsText; a word typed without a choice gives GoodsID = 0 and that word as
    // GoodsText.
    auto pick = [](TznRefElement* E, TznComboEdit* C, int64_t& ID, QString& Text) {
        ID = ElementIDInt(E);
        if (ID == 0) Text = C->text().trimmed();
    };
    pick(FLetter, EditLetter, f.LetterID, f.LetterText);
    pick(FLetterRepeal, EditLetterRepeal, f.RepealID, f.RepealText);
    pick(FGoods, EditGoods, f.GoodsID, f.GoodsText);
    pick(FProducer, EditProducer, f.ProducerID, f.ProducerText);
    f.Seria = EditSeria->text().trimmed();
    f.SeriaLike = CheckSeriaLike->isChecked();
    f.Barcode = EditBarcode->text().trimmed();
    f.BarcodeLike = CheckBarcodeLike->isChecked();
    f.Sort = EditSort->currentIndex();
    return f;
}

void TbadseriesForm::Open()
{
    // A load in progress is not restarted: a request made meanwhile is dropped, not queued.
    if (FThread) return;
    TDBThread* th = nullptr;
    // Everything that can fail while the request is prepared happens before the controls are
    // disabled and the table is closed. On an error the old list therefore stays on screen and
    // usable, and only the thread that was not started has to be deleted.
    try {
        th = new TDBThread(true, enFibPlus);
        // Remembers the current row while the table is still open; after Close it could no longer
        // be read.
        FGotoID = FTable->Active() && !FTable->IsEmpty() ? FieldText(FTable.get(), "ID") : QString();
        const TBadSeriesStatement s = BadSeriesListStatement(Filter());
        for (const QString& l : s.Lines) th->AddSQL(l);
        for (const auto& p : s.Params) th->SetParam(p.first, p.second);
    } catch (const Exception& e) {
        delete th;
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по картотеке"));
        return;
    }
    // LoadFinished undoes this with RestoreListControls, so every path past this point must end
    // there.
    DisableListControls(this);
    // The grid lets go of the table before it is closed and filled by the thread, so it does not
    // paint rows that are being changed.
    Grid->SetDataSet(nullptr);
    FTable->Close();
    FStartTC = int64_t(GetTickCount64());
    // Set before the start, so that LoadFinished, which clears it, can't be overtaken by this
    // assignment.
    FThread = th;
    StartListThread(this, th, FTable.get(), QStringLiteral("Идет просмотр"), kBadSeriesFormClass, &TbadseriesForm::LoadFinished);
}

void TbadseriesForm::LoadFinished(TDBThread* Th)
{
    // Cleared before anything else, so that Open works again even if the steps below fail.
    FThread = nullptr;
    RestoreListControls(this);
    LogListThreadTime(kBadSeriesFormClass, FStartTC);
    try {
        // A stopped or failed load may have left part of the rows. Closing the table avoids
        // showing a partial list as if it were the whole one.
        if (Th->CheckProgressStopping() || !Th->ExceptionMessage().isEmpty()) FTable->Close();
        if (Th->ExceptionMessage().isEmpty() && !Th->CheckProgressStopping() && FTable->Active()) {
            Grid->SetDataSet(FTable.get());
            static const TGridColumnTitles kColumns = {{"CODE", "Код общий"},
                                                       {"BARCODE", "Штрихкод"},
                                                       {"ID_GOODS", "Код товара"},
                                                       {"SERIA", "Серия"},
                                                       {"LETTER_NAME", "Письмо"},
                                                       {"LETTER_DATE_DOC", "Дата письма"},
                                                       {"NAME", "Наименование товара"},
                                                       {"FORM", "Форма выпуска"},
                                                       {"CURR_NAME_GOODS", "Наименование товара в нашем справочнике"},
                                                       {"ID_PRODUCERS", "Код производителя"},
                                                       {"NAME_PRODUCERS", "Наименование производителя"},
                                                       {"NAME_COUNTRIES", "Наименование страны произвоидителя"},
                                                       {"NAME_POST", "Поставщик"},
                                                       {"CURR_NAME_PRODUCER", "Наименование производителя в нашем справочнике"},
                                                       {"CURR_NAME_COUNTRY", "Страна производителя в нашем справочнике"},
                                                       {"NAME_PACKER", "Наименование упаковщика"},
                                                       {"PARAM", "Основание забраковки"},
                                                       {"DATEINPUT", "Дата поступ. в базу"},
                                                       {"DATESERIA", "Дата выдачи серии"},
                                                       {"LETTER_ORGAN_TYPE_NAME", "Орган, фигурирующий в письме"},
                                                       {"LETTER_REPEAL_ORGAN_TYPE_NAME", "Письмо отмены|Орган"},
                                                       {"LETTER_REPEAL_DATE_DOC", "Письмо отмены|Дата письма"},
                                                       {"LETTER_REPEAL_NAME", "Письмо отмены|Номер"},
                                                       {"LETTER_REPEAL_CHECKED", "Письмо отмены|Наше подтверждение"}};
            LayGridColumns(Grid, kColumns, "NAME");
            ShowOnlyColumns(Grid, kColumns, {});
            // The counters come from a separate query built on the filter, not from walking the
            // loaded rows.
            FCounters = ReadBadSeriesCounters(DM()->Statements(), Filter());
            ShowCounters();
            // Returns to the row that was current before the reload. If it has been deleted or no
            // longer passes the filter, the list starts at its first row.
            if (FGotoID.isEmpty() || !FindRec(FGotoID)) FTable->First();
            PageControl->setCurrentIndex(0);
            Grid->setFocus();
            Grid->setEnabled(true);
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по забракованным сериям"));
    }
    // Outside the try, so the commands and the record number follow the state of the table after a
    // failed or stopped load too. A closed table does not scroll, hence the handler is called by
    // hand.
    UpdateActions();
    TableAfterScroll();
}

void TbadseriesForm::ShowCounters()
{
    // The usual text colour is taken from LabAll because that label gets no style here; the others
    // may already be red from the previous call.
    const QString normal = LabAll->palette().color(QPalette::WindowText).name();
    auto show = [&normal](QLabel* L, const QString& Caption, int64_t N) {
        L->setText(Caption + QLatin1Char(' ') + QString::number(N));
        // Any non-zero count is red. At zero the usual colour is set explicitly, otherwise the red
        // of an earlier load would remain.
        L->setStyleSheet(QStringLiteral("color: %1;").arg(N != 0 ? QStringLiteral("red") : normal));
    };
    LabAll->setText(QStringLiteral("Всего записей: ") + QString::number(FCounters.All));
    show(LabNotReg, QStringLiteral("НЕ зарегистрировано:"), FCounters.NotRegistered);
    LabPercent->setText(FormatFloat(QStringLiteral("0.#"), FCounters.Percent()) + QStringLiteral("%"));
    show(LabNoGoods, QStringLiteral("Без кодов товаров:"), FCounters.NoGoods);
    show(LabNoProducers, QStringLiteral("Без производителей:"), FCounters.NoProducers);
}

void TbadseriesForm::UpdateActions()
{
    const bool open = FTable->Active();
    // Commands on the current row need at least one row, while adding only needs an open table, so
    // that the first series can be entered into an empty list.
    const bool row = open && !FTable->IsEmpty();
    // What writes the series, their letters and the codes registered for them
    // is for those who hold the directory's editing right.
    const bool write = FElement->MayWrite();
    for (QAction* a : {ActionEdit, ActionDelete, ActionDeleteLetter, ActionRepealCheck}) {
        a->setEnabled(row && write);
        a->setVisible(write);
    }
    ActionAdd->setEnabled(open && write);
    ActionAdd->setVisible(write);
    BtnRegistration->setEnabled(write);
    BtnRegistration->setVisible(write);
}

void TbadseriesForm::TableAfterScroll()
{
    // Shows for example "3 / 120", or nothing when there is no current row.
    LabRecNo->setText(FTable->Active() && !FTable->IsEmpty()
                          ? QString::number(FTable->RecNo()) + QStringLiteral(" / ") + QString::number(FTable->RecordCount())
                          : QString());
    TGlossaryForm* gl = TGlossaryForm::Instance();
    // The glossary follows the list only if its window exists already; scrolling does not create
    // one.
    if (!gl) return;
    const bool goods = ActionGlossaryGoods->isChecked();
    // The type goes first because the ID that follows is a goods code or a producer code depending
    // on it. With no row an empty ID is passed, so the glossary does not keep the entry of a row
    // that is gone.
    gl->SetGlossaryType(goods ? gtGoods : gtProducer);
    const bool row = FTable->Active() && !FTable->IsEmpty();
    gl->SetID(row ? FieldText(FTable.get(), goods ? "ID_GOODS" : "ID_PRODUCERS") : QString());
    gl->setVisible(true);
}

void TbadseriesForm::ActionEditExecute()
{
    // The right is tested again when the command runs, so the state of the button is not the only
    // guard. The other writing commands begin in the same way.
    if (RefuseDirectoryWrite(FElement, this, ActionEdit)) return;
    if (!FTable->Active() || FTable->IsEmpty()) return;
    FElement->SetID(FieldText(FTable.get(), "ID"));
    // The list is reloaded only when the dialog reports a change; a cancelled edit keeps the list
    // and its position.
    if (FElement->IsValidID() && FElement->UpdateDialog()) Open();
}

void TbadseriesForm::ActionAddExecute()
{
    if (RefuseDirectoryWrite(FElement, this, ActionAdd)) return;
    // The element may still hold the series edited last, whose values would otherwise turn up in
    // the new one.
    FElement->ClearValues();
    // When the list is filtered by a chosen letter, the new series starts with that letter. This
    // has to follow ClearValues, which would wipe it. A letter only typed as text gives 0 here and
    // is not carried over.
    if (const int64_t letter = ElementIDInt(FLetter)) FElement->SetValue(QStringLiteral("id_bad_s_letters"), Variant(letter));
    if (FElement->InsertDialog()) Open();
}

void TbadseriesForm::ActionDeleteExecute()
{
    if (RefuseDirectoryWrite(FElement, this, ActionDelete)) return;
    // The shortcut works in the whole form, including the filter page, where the row to be deleted
    // is not in view.
    if (PageControl->currentIndex() != 0) return;
    if (!FTable->Active() || FTable->IsEmpty()) {
        Message(QStringLiteral("Не вижу данных"));
        return;
    }
    if (Confirm(QStringLiteral("Удалить строку")) != 1) return;
    try {
        // Override cursors are stacked, so each path out of here has to restore exactly once:
        // after the deletion, or in the handler if it throws.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FElement->SetID(FieldText(FTable.get(), "ID"));
        if (FElement->IsValidID()) FElement->Delete();
        QApplication::restoreOverrideCursor();
    } catch (const Exception& e) {
        QApplication::restoreOverrideCursor();
        CreateHintE(e.Message(), windowTitle());
    }
    // Reloads even after an error, so that the list shows what is really stored. The deleted row
    // can't be found again, so the list then starts at the top.
    Open();
}

void TbadseriesForm::ActionDeleteLetterExecute()
{
    if (RefuseDirectoryWrite(FElement, this, ActionDeleteLetter)) return;
    if (PageControl->currentIndex() != 0) return;
    if (!FTable->Active() || FTable->IsEmpty()) {
        Message(QStringLiteral("Не вижу данных"));
        return;
    }
    try {
        // A separate element is used for the letter, which leaves the shared one for series
        // undisturbed.
        tk5RefElementLabLetters letter;
        letter.SetID(FieldText(FTable.get(), "ID_BAD_S_LETTERS"));
        // Counted before the question, so that the user learns how many series go together with
        // the letter.
        const int64_t series = letter.CountDetail();
        const QString q = QStringLiteral("Удалить письмо ") + FieldText(FTable.get(), "LETTER_NAME") + QStringLiteral(" от ") +
                          FieldText(FTable.get(), "LETTER_DATE_DOC") + QStringLiteral("  и все забракованные в этом письме серии (") +
                          QString::number(series) + QStringLiteral(") ?");
        if (Confirm(q) != 1) return;
        // The series go first because they refer to the letter by its ID; removed the other way
        // round, they would for a time point to a letter that no longer exists.
        letter.DeleteAllDetail();
        letter.Delete();
        FTable->Delete();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), windowTitle());
    }
    UpdateActions();
}

void TbadseriesForm::ActionRepealCheckExecute()
{
    if (RefuseDirectoryWrite(FElement, this, ActionRepealCheck)) return;
    if (!FTable->Active() || FTable->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица не открыта или пуста"));
        return;
    }
    // The confirmation is the mere presence of a row in bad_series_repeal_check with the ID of the
    // series. The command is a switch: it deletes that row if the loaded list shows one and
    // inserts it otherwise.
    const bool checked = !FieldText(FTable.get(), "LETTER_REPEAL_CHECKED").isEmpty();
    if (Confirm(checked ? QStringLiteral("Снять подтверждение письма отмены?") : QStringLiteral("Установить подтверждение письма отмены?")) != 1)
        return;
    try {
        DM()->Statements().ExecSQL(checked ? QStringLiteral("delete from bad_series_repeal_check where id = :id")
                                           : QStringLiteral("insert into bad_series_repeal_check (id) values (:id)"),
                                   {Variant(FieldInt(FTable.get(), "ID"))});
    } catch (const Exception& e) {
        CreateHintE(e.Message(), windowTitle());
    }
    // The direction of the switch is read from the loaded list. Without the reload a second click
    // would repeat the same statement instead of undoing it.
    Open();
}

void TbadseriesForm::ActionPrintExecute()
{
    if (!FTable->Active()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    TRepoManager m(this);
    m.GroupName = QStringLiteral("Справочник забракованных серий");
    // The report prints the rows that are already loaded; nothing is queried again. The variables
    // below take the filter as the page shows it now.
    m.DataSet = FTable.get();
    auto date = [](TEmptyDateEdit* E) {
        return E->Value() != 0 ? FormatDateTime(QStringLiteral("dd.mm.yyyy"), E->Value()) : QString();
    };
    const TBadSeriesListFilter f = Filter();
    // Values are passed as quoted text with inner quotes doubled, so that a letter name containing
    // a quote stays one literal. A date left empty becomes a pair of quotes.
    auto var = [&m](const char* Name, const QString& Value) { m.SetVariable(QString::fromLatin1(Name), Variant(QuotedStr(Value))); };
    var("VarMinBreakDate", date(EditMinDate));
    var("VarMaxBreakDate", date(EditMaxDate));
    var("VarMinInputDate", date(EditMinRegdt));
    var("VarMaxInputDate", date(EditMaxRegdt));
    var("VARLabLetter", ElementID(FLetter));
    var("VARLabLetterRepeal", ElementID(FLetterRepeal));
    var("VARLabLetterName", EditLetter->text());
    var("VARLabLetterRepealName", EditLetterRepeal->text());
    RunReport(m);
}

void TbadseriesForm::ActionFindExecute()
{
    TSearchInBadSeriesForm* w = TSearchInBadSeriesForm::GetSearchInBadSeriesForm(this);
    // The window may be open already behind others, so it is shown and also brought to the front.
    w->show();
    w->raise();
}

void TbadseriesForm::BtnImportClick()
{
    try {
        auto* w = ShowChildForm<TGetBadSeriesFileForm>();
        // Runs the reading of the file as soon as the window is open, so the user needs no second
        // click. An error from either step is shown here.
        w->SpButtonReadFileClick();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при загрузке забракованных серий"));
    }
}

void TbadseriesForm::AutoRegistration(bool ReReg)
{
    if (RefuseDirectoryWrite(FElement, this, ReReg ? ActionAutoReReg : ActionAutoReg)) return;
    if (!FTable->Active()) {
        CreateHintW(QStringLiteral("Не открыты данные"));
        return;
    }
    // Collects the IDs of the loaded rows and hands them over; this method writes no codes itself
    // and does not reload the list.
    QList<qint64> ids;
    // The walk moves the current row, so the position is saved and restored. The controls are
    // disabled meanwhile, so the grid does not follow every step.
    const TBookmark keep = FTable->GetBookmark();
    FTable->DisableControls();
    for (FTable->First(); !FTable->Eof(); FTable->Next()) {
        const qint64 id = FieldInt(FTable.get(), "ID");
        // Repeated rows of one series standing next to each other give one ID: 5, 5, 7 becomes 5,
        // 7. Only neighbours are compared, so 5, 7, 5 stays as it is.
        if (ids.isEmpty() || ids.last() != id) ids << id;
    }
    FTable->GotoBookmark(keep);
    FTable->EnableControls();
    StartRegistration(ids, ReReg);
}

// Walks the whole list, matches each row without questions and returns how many codes were
// written. The current row is lost, so a caller that needs it must keep a bookmark. Updates go to
// the database and not into FTable, whose rows keep the old codes until the next load.
int64_t TbadseriesForm::AutoRegister(int RegisterType, bool ClearID)
{
    const bool goods = RegisterType == gtGoods;
    const char* codeField = goods ? "ID_GOODS" : "ID_PRODUCERS";
    const QString word = goods ? QStringLiteral("товары") : QStringLiteral("производители");
    TMyWait wait(QStringLiteral("Автоматические коды-") + word, this, this, true);
    wait.SetProgressBounds(0, FTable->RecordCount());
    wait.ShowProgress();
    TK5Register reg;
    reg.RegisterType = RegisterType;
    reg.NoDialog = true;
    const QString sql = CodeUpdateSQL(goods);
    int64_t count = 0;
    int row = 0;
    for (FTable->First(); !FTable->Eof(); FTable->Next()) {
        wait.SetProgressBarPosition(++row);
        // Lets the window handle the click on its stop button; without it Stopped() would not
        // change during the loop. Codes written before the stop remain and are counted.
        QCoreApplication::processEvents();
        if (wait.Stopped()) return count;
        const int64_t current = FieldInt(FTable.get(), codeField);
        // Without ClearID a row that has a code is left alone; with it the row is matched afresh.
        if (!ClearID && current != 0) continue;
        FillMatcher(reg, FTable.get(), goods);
        const QString code = reg.GetCode();
        const int64_t id = FieldInt(FTable.get(), "ID");
        // Taking a row with code 10 and ClearID set: a match of 10 writes nothing, a match of 12
        // writes 12 and adds one to the count.
        if (!code.isEmpty() && code.toLongLong() != current) {
            DM()->Statements().ExecSQL(sql, {Variant(code.toLongLong()), Variant(id)});
            ++count;
            wait.SetText(QStringLiteral("Автоматические коды-") + word + QStringLiteral(" (") + QString::number(count) + u')');
        } else if (code.isEmpty() && ClearID && current != 0) {
            // Reached when ClearID is set and the old code finds no match any more. The code is
            // cleared but not counted, since the result tells how many codes were assigned.
            DM()->Statements().ExecSQL(sql, {Variant::Null(), Variant(id)});
        }
    }
    return count;
}

// Runs in two passes: first AutoRegister over the whole list, then a walk in which the matcher may
// ask the user about rows without a code. Both passes write straight to the database.
void TbadseriesForm::ManualRegistration(int RegisterType)
{
    if (RefuseDirectoryWrite(FElement, this, RegisterType == gtGoods ? ActionManualGoods : ActionManualProducers)) return;
    if (!FTable->Active()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    const bool goods = RegisterType == gtGoods;
    TDialogFilterImportForm d(this);
    d.setWindowTitle(QStringLiteral("Регистрация кодов"));
    // Goods and producers get different names here, so the options of each registration are
    // remembered apart. They are saved only after the dialog is accepted.
    d.CurrVar = QString::fromLatin1(kBadSeriesFormClass) + QStringLiteral("_") + (goods ? QStringLiteral("GOODS") : QStringLiteral("PRODUCERS"));
    d.RestoreParams();
    if (!ExecFilterDialog(d)) return;
    d.SaveParams();
    const bool clear = d.CheckCLEAR_ID->isChecked();
    const bool fromCurrent = d.CheckCurrRecord->isChecked();
    int64_t manual = 0;
    bool reachedEnd = false;
    int64_t automatic = 0;
    try {
        // Taken before the automatic pass, which leaves the table at its end. The start from the
        // current record applies only to the manual pass.
        const TBookmark start = FTable->GetBookmark();
        automatic = AutoRegister(RegisterType, clear);
        TMyWait wait(QStringLiteral("Идет согласование кодов в справочниках"), this);
        wait.SetProgressBounds(0, FTable->RecordCount());
        wait.ShowProgress();
        // The automatic pass processes events, so the state of the table is tested again before it
        // is used.
        if (FTable->Active()) {
            // A new matcher without NoDialog, unlike the one in AutoRegister, so this one is free
            // to ask.
            TK5Register reg;
            reg.RegisterType = RegisterType;
            const char* codeField = goods ? "ID_GOODS" : "ID_PRODUCERS";
            const QString sql = CodeUpdateSQL(goods);
            if (fromCurrent && FTable->BookmarkValid(start)) FTable->GotoBookmark(start);
            else FTable->First();
            bool stopped = false;
            for (; !FTable->Eof(); FTable->Next()) {
                wait.SetProgressBarPosition(FTable->RecNo());
                if (FieldInt(FTable.get(), codeField) != 0) continue;
                FillMatcher(reg, FTable.get(), goods);
                const REGresult r = reg.Registration();
                // A code is written only for rgOk with a result. rgNone and rgStop end the walk,
                // and any other answer moves on to the next row.
                if (r == rgOk && !reg.ResultCode.isEmpty()) {
                    DM()->Statements().ExecSQL(sql, {Variant(reg.ResultCode.toLongLong()), Variant(FieldInt(FTable.get(), "ID"))});
                    ++manual;
                } else if (r == rgNone || r == rgStop) {
                    stopped = true;
                    break;
                }
            }
            // Tells a walk through to the last row from one that was broken off. An exception
            // skips this line, so the message then does not claim that the work is finished.
            reachedEnd = !stopped;
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), windowTitle());
    }
    // Shown after an error as well. The manual count then covers what was written up to that
    // point, while the automatic one stays 0 if that pass itself threw.
    Message((reachedEnd ? QStringLiteral("Согласование справочников окончено.\n") : QString()) + QStringLiteral("Согласовано ") +
            QString::number(manual) + QStringLiteral(" позиций вручную ") + QStringLiteral("и ") + QString::number(automatic) +
            QStringLiteral(" позиций на автомате"));
    // Brings the new codes, and the counters that depend on them, into the list.
    Open();
}

void RegisterBadSeriesForm()
{
    // The form is made without a parent; since it deletes itself on close, nobody else has to free
    // it.
    RegisterProjectForm(QString::fromLatin1(kBadSeriesFormClass), [](QObject*) -> QObject* { return new TbadseriesForm(); },
                        QStringLiteral("REF:BADSERIES"));
}
