/*
 * Shows a stored table of sales speed per goods item and lets the user sort, filter, print,
 * recalculate and save it. OpenData loads the file of the chosen storage into FTable, and the
 * grid, the totals, the order and the filter all work on that one in-memory table. NewCalculation
 * and Save run their long work on a second thread through runWorker, while the window goes on
 * handling events. Settings and the last filter are read in the constructor and written by
 * SaveParams, which the destructor calls before it writes the table back to its file.
 */
#include "goods/gui/SpeedInfoForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DataSetUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/ReportManagerHook.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/DataModule.h"
#include "db/DBThread.h"
#include "goods/RefElementGoods.h"
#include "goods/SpeedInfo.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/Rights.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

namespace {
// One string serves as the settings section, the object name and the name the form is registered
// under, so changing it also loses the users' stored settings.
const QString kSpeedInfoFormSection = QStringLiteral("TSpeedInfoForm");

// Ties the wait cursor to a scope, so early returns and exceptions restore it too. Qt keeps
// override cursors on a stack, so nesting works, as when OpenData calls ApplyOrder.
struct THourGlass {
    THourGlass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~THourGlass() { QGuiApplication::restoreOverrideCursor(); }
};

// The patterns also accept an empty field, which stands for "no limit". Whole numbers stop at nine
// digits, so the largest, 999999999, still fits an int; money takes up to twelve digits and two
// decimals after a point or a comma.
QLineEdit* boundEdit(QWidget* Parent, const char* Name, bool Money)
{
    auto* e = new QLineEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    // Only numbers: letters are refused as they are typed.
    const QString re = Money ? QStringLiteral("-?[0-9]{0,12}([.,][0-9]{0,2})?") : QStringLiteral("-?[0-9]{0,9}");
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(re), e));
    return e;
}
// NoInt and NoDouble mark a limit that is not set. They show as an empty field, and readInt and
// readDbl turn an empty field back into the same mark, so an unset limit survives the trip through
// the dialog.
void showInt(QLineEdit* E, int V) { E->setText(V == TSpeedFilter::NoInt ? QString() : QString::number(V)); }
void showDbl(QLineEdit* E, double V) { E->setText(V == TSpeedFilter::NoDouble ? QString() : FormatFloat(QStringLiteral("0.00"), V)); }
// Text that is no number, such as a lone "-" that the validator lets through, also counts as no
// limit. Zero is a real limit and is kept apart from an empty field.
int readInt(const QLineEdit* E)
{
    bool ok = false;
    const int v = E->text().trimmed().toInt(&ok);
    return ok ? v : TSpeedFilter::NoInt;
}
double readDbl(const QLineEdit* E)
{
    bool ok = false;
    const double v = QString(E->text().trimmed()).replace(u',', u'.').toDouble(&ok);
    return ok ? v : TSpeedFilter::NoDouble;
}
}  // namespace

// ---- the filter dialog -----------------------------------------------------------------
TConfirmFilterSpeedForm::TConfirmFilterSpeedForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TConfirmFilterSpeedForm"));
    setWindowTitle(QStringLiteral("Условия отображения списка"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("- товар (или часть наименования товара):"), this));
    EditFilterNN = new TznComboEdit(this);
    EditFilterNN->setObjectName(QStringLiteral("EditFilterNN"));
    EditFilterNN->setMinimumWidth(320);
    v->addWidget(EditFilterNN);
    // The element holds the goods chosen in the combo; while its ID is empty, the typed text
    // serves as a name fragment instead.
    GoodsElement = InitComboEdit(EditFilterNN, &Tk5RefElementGoods::staticMetaObject);
    auto* g = new QGridLayout;
    int row = 0;
    // Adds one row with a minimum and a maximum field. The edits come in as references to member
    // pointers, so the members are set here, and the shared row counter moves on with each call.
    auto pair = [&](const QString& label, QLineEdit*& mn, const char* mnName, QLineEdit*& mx, const char* mxName, bool money) {
        g->addWidget(new QLabel(label, this), row, 0);
        mn = boundEdit(this, mnName, money);
        mx = boundEdit(this, mxName, money);
        g->addWidget(mn, row, 1);
        g->addWidget(mx, row, 2);
        ++row;
    };
    g->addWidget(new QLabel(QStringLiteral("минимум"), this), row, 1);
    g->addWidget(new QLabel(QStringLiteral("максимум"), this), row, 2);
    ++row;
    pair(QStringLiteral("- остаток конечный"), EditFilterMinOstat, "EditFilterMinOstat", EditFilterMaxOstat, "EditFilterMaxOstat", false);
    pair(QStringLiteral("- кол-во торг.дней"), EditFilterMinDays, "EditFilterMinDays", EditFilterMaxDays, "EditFilterMaxDays", false);
    pair(QStringLiteral("- скорость продаж"), EditFilterMinSpeed, "EditFilterMinSpeed", EditFilterMaxSpeed, "EditFilterMaxSpeed", false);
    pair(QStringLiteral("- текущая cкорость"), EditFilterMinCurrentSpeed, "EditFilterMinCurrentSpeed", EditFilterMaxCurrentSpeed,
         "EditFilterMaxCurrentSpeed", false);
    pair(QStringLiteral("- расход (кол-во)"), EditFilterMinKol, "EditFilterMinKol", EditFilterMaxKol, "EditFilterMaxKol", false);
    pair(QStringLiteral("- отклонение"), EditFilterMinBadKol, "EditFilterMinBadKol", EditFilterMaxBadKol, "EditFilterMaxBadKol", false);
    pair(QStringLiteral("- по средней цене"), EditFilterMinCena, "EditFilterMinCena", EditFilterMaxCena, "EditFilterMaxCena", true);
    pair(QStringLiteral("- по сумме"), EditFilterMinSumma, "EditFilterMinSumma", EditFilterMaxSumma, "EditFilterMaxSumma", true);
    pair(QStringLiteral("- по отклонению в сумме"), EditFilterMinBadSumma, "EditFilterMinBadSumma", EditfilterMaxBadSumma,
         "EditfilterMaxBadSumma", true);
    v->addLayout(g);
    auto* buttons = new QHBoxLayout;
    // These numbers are the dialog's result codes, and filterClick depends on them: 1 applies, 2
    // cancels, 3 switches the filter off. Closing the window by its frame gives QDialog's 0, which
    // filterClick handles like 2.
    const std::pair<const char*, int> bs[] = {{"Применить", 1}, {"Отмена", 2}, {"Отключить", 3}};
    for (const auto& [text, result] : bs) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        // A plain copy is captured because a lambda could not capture a structured binding before
        // C++20.
        const int r = result;
        connect(b, &QPushButton::clicked, this, [this, r] { done(r); });
        buttons->addWidget(b);
    }
    v->addLayout(buttons);
}

// Fills the dialog from F. A goods ID takes precedence over the name text, and an unset limit
// leaves its field empty: MinOstat 5 with MaxOstat equal to NoInt shows "5" and a blank.
void TConfirmFilterSpeedForm::SetFilter(const TSpeedFilter& F)
{
    if (F.IDGoods != 0)
        GoodsElement->SetIDInt(F.IDGoods);
    else
        EditFilterNN->setText(F.Name);
    showInt(EditFilterMinOstat, F.MinOstat);
    showInt(EditFilterMaxOstat, F.MaxOstat);
    showInt(EditFilterMinDays, F.MinDays);
    showInt(EditFilterMaxDays, F.MaxDays);
    showInt(EditFilterMinSpeed, F.MinSpeed);
    showInt(EditFilterMaxSpeed, F.MaxSpeed);
    showInt(EditFilterMinCurrentSpeed, F.MinCurrentSpeed);
    showInt(EditFilterMaxCurrentSpeed, F.MaxCurrentSpeed);
    showInt(EditFilterMinKol, F.MinKol);
    showInt(EditFilterMaxKol, F.MaxKol);
    showInt(EditFilterMinBadKol, F.MinBadKol);
    showInt(EditFilterMaxBadKol, F.MaxBadKol);
    showDbl(EditFilterMinCena, F.MinCena);
    showDbl(EditFilterMaxCena, F.MaxCena);
    showDbl(EditFilterMinSumma, F.MinSumma);
    showDbl(EditFilterMaxSumma, F.MaxSumma);
    showDbl(EditFilterMinBadSumma, F.MinBadSumma);
    showDbl(EditfilterMaxBadSumma, F.MaxBadSumma);
}

// Reads the fields back into a new filter, the reverse of SetFilter. IDGoods is 0 when no goods
// are chosen, and Name gets the combo's text in both cases. The minimum and maximum are not
// compared here.
TSpeedFilter TConfirmFilterSpeedForm::Filter() const
{
    TSpeedFilter f;
    f.IDGoods = GoodsElement->ID().isEmpty() ? 0 : GoodsElement->IDInt();
    f.Name = EditFilterNN->text();
    f.MinOstat = readInt(EditFilterMinOstat);
    f.MaxOstat = readInt(EditFilterMaxOstat);
    f.MinDays = readInt(EditFilterMinDays);
    f.MaxDays = readInt(EditFilterMaxDays);
    f.MinSpeed = readInt(EditFilterMinSpeed);
    f.MaxSpeed = readInt(EditFilterMaxSpeed);
    f.MinCurrentSpeed = readInt(EditFilterMinCurrentSpeed);
    f.MaxCurrentSpeed = readInt(EditFilterMaxCurrentSpeed);
    f.MinKol = readInt(EditFilterMinKol);
    f.MaxKol = readInt(EditFilterMaxKol);
    f.MinBadKol = readInt(EditFilterMinBadKol);
    f.MaxBadKol = readInt(EditFilterMaxBadKol);
    f.MinCena = readDbl(EditFilterMinCena);
    f.MaxCena = readDbl(EditFilterMaxCena);
    f.MinSumma = readDbl(EditFilterMinSumma);
    f.MaxSumma = readDbl(EditFilterMaxSumma);
    f.MinBadSumma = readDbl(EditFilterMinBadSumma);
    f.MaxBadSumma = readDbl(EditfilterMaxBadSumma);
    return f;
}

// ---- the window ------------------------------------------------------------------------
TSpeedInfoForm::TSpeedInfoForm(QWidget* Parent) : QMainWindow(Parent), FTable(std::make_unique<TClientDataSet>())
{
    // Closing the window deletes it, so the destructor is where the settings and the table get
    // saved.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(kSpeedInfoFormSection);
    setWindowTitle(QStringLiteral("Скорость продаж товара по номенклатуре"));
    setProperty("HelpContext", 2000);
    // Without the change log, edits such as the filter marks go straight into the data instead of
    // piling up as pending changes that would also be written to the file.
    FTable->LogChanges = false;

    auto* bar = addToolBar(QStringLiteral("Команды"));
    SpButtonNew = bar->addAction(QStringLiteral("Перерасчет"), this, [this] { NewCalculation(); });
    SpButtonNew->setToolTip(QStringLiteral("Произвести перерасчет скорости продаж"));
    BtnSave = bar->addAction(QStringLiteral("Сохранить"), this, [this] { Save(); });
    BtnSave->setToolTip(QStringLiteral("Сохранить в базе данных"));
    SpButtonFilter = bar->addAction(QStringLiteral("Фильтр"), this, [this] { filterClick(); });
    SpButtonFilter->setToolTip(QStringLiteral("Условия отображения"));
    SpButtonFilter->setCheckable(true);
    BtnDvigNN = bar->addAction(QStringLiteral("Движение по коду"), this, [this] { OpenMovement(); });
    SpButtonPrint = bar->addAction(QStringLiteral("Печать"), this, [this] { Print(); });
    BtnCheckPotrebDays = bar->addAction(QStringLiteral("Пересчитать потребность"), this, [this] {
        THourGlass hg;
        try {
            RecalcPotrebDays(EditDays->value(), Storage());
        } catch (const Exception& e) {
            CreateHintE(e.Message(), QStringLiteral("Открытие данных"));
        }
    });
    for (auto [a, n] : {std::pair{SpButtonNew, "SpButtonNew"}, {BtnSave, "BtnSave"}, {SpButtonFilter, "SpButtonFilter"},
                        {BtnDvigNN, "BtnDvigNN"}, {SpButtonPrint, "SpButtonPrint"}, {BtnCheckPotrebDays, "BtnCheckPotrebDays"}})
        a->setObjectName(QString::fromLatin1(n));
    QMenu* menu = menuBar()->addMenu(QStringLiteral("Данные"));
    N4 = menu->addAction(QStringLiteral("Фильтры"), this, [this] { filterClick(); });
    NDvigNN = menu->addAction(QStringLiteral("Движение"), this, [this] { OpenMovement(); });
    // Only the menu entry is hidden without the right. The toolbar button stays visible, so
    // OpenMovement checks the same right again.
    NDvigNN->setVisible(CheckAccessRight(QStringLiteral("REPORTS:DVIGNN")));

    Pager = new QTabWidget(this);
    setCentralWidget(Pager);
    auto* data = new QWidget(Pager);
    auto* dv = new QVBoxLayout(data);
    GridV2 = new TznDBGrid(data);
    GridV2->setObjectName(QStringLiteral("GridV2"));
    GridV2->SetReadOnly(true);
    // Routes the grid's key events through eventFilter, which the incremental search needs.
    GridV2->installEventFilter(this);
    GridV2->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) { cellParams(f, font.Color, bg); };
    dv->addWidget(GridV2, 1);
    auto* bottom = new QHBoxLayout;
    // Adds a caption and an empty value label to the bottom line and stores the value label in the
    // member passed by reference. ShowSumma fills these labels later.
    auto label = [&](QLabel*& l, const char* name, const QString& caption) {
        bottom->addWidget(new QLabel(caption, data));
        l = new QLabel(data);
        l->setObjectName(QString::fromLatin1(name));
        l->setMinimumWidth(60);
        bottom->addWidget(l);
    };
    label(LabRecCount, "LabRecCount", QStringLiteral("Записей:"));
    label(LabRecEnabled, "LabRecEnabled", QStringLiteral("Доступно:"));
    label(LabBadSumma, "LabBadSumma", QStringLiteral("Отклонение:"));
    label(LabBadSummaPlus, "LabBadSummaPlus", QStringLiteral("(+):"));
    label(LabBadSummaMinus, "LabBadSummaMinus", QStringLiteral("(-):"));
    label(LabDays, "LabDays", QStringLiteral("Дней:"));
    label(LabTorgDays, "LabTorgDays", QStringLiteral("Торг. дней:"));
    bottom->addStretch(1);
    dv->addLayout(bottom);
    Pager->addTab(data, QStringLiteral("Данные"));

    auto* common = new QWidget(Pager);
    auto* form = new QFormLayout(common);
    EditStorage = new TznComboEdit(common);
    EditStorage->setObjectName(QStringLiteral("EditStorage"));
    EditStorage->setToolTip(QStringLiteral("Контрагентов можно выбирать из списка!"));
    EditStorage->setMinimumWidth(300);
    form->addRow(QStringLiteral("Склад"), EditStorage);
    EditOrder = new QComboBox(common);
    EditOrder->setObjectName(QStringLiteral("EditOrder"));
    EditOrder->setToolTip(QStringLiteral("Способ сортировки товара в конечной таблицы"));
    EditOrder->addItems(SpeedOrderNames());
    form->addRow(QStringLiteral("Сортировка"), EditOrder);
    EditDays = new QSpinBox(common);
    EditDays->setObjectName(QStringLiteral("EditDays"));
    EditDays->setRange(1, 100);
    form->addRow(QStringLiteral("Потребность на дней"), EditDays);
    Pager->addTab(common, QStringLiteral("Общие настройки"));
    const int hidden = Pager->addTab(new QWidget(Pager), QStringLiteral("Фильтр складов"));
    Pager->setTabVisible(hidden, false);
    Pager->setCurrentWidget(common);

    // Questions and the filter dialog go through these two members, so NewCalculation, Save and
    // filterClick follow whatever function is stored here. Confirm must return true only for
    // consent.
    Confirm = [](const QString& q) { return GetConfirm(q) == 1; };
    RunFilterDialog = [](TConfirmFilterSpeedForm& d) { return d.exec(); };

    // Without a data module or its settings these four members keep the values they had before.
    if (TMyDBIniFile* ini = DM() ? DM()->Ini() : nullptr) {
        PeriodDays = ini->SpeedInfoPeriodDays();
        MaxDAteInterval = ini->SpeedInfoMaxDateInterval();
        MaxPercentChange = ini->SpeedInfoMaxPercentChange();
        MinBalance = ini->SpeedInfoMinBalance();
    }
    int64_t storage = 0;
    if (TAppIniFile* ini = AppIniFile()) {
        Filter.IDGoods = ini->ReadInt64(kSpeedInfoFormSection, QStringLiteral("FilterID_GOODS1"), 0);
        Filter.Name = ini->ReadString(kSpeedInfoFormSection, QStringLiteral("FilterName1"), QString());
        auto ri = [&](const char* k) { return ini->ReadInteger(kSpeedInfoFormSection, QString::fromLatin1(k), TSpeedFilter::NoInt); };
        auto rf = [&](const char* k) { return ini->ReadFloat(kSpeedInfoFormSection, QString::fromLatin1(k), TSpeedFilter::NoDouble); };
        Filter.MinOstat = ri("FilterMinOstat1");
        Filter.MaxOstat = ri("FilterMaxOstat1");
        Filter.MinDays = ri("FilterMinDays1");
        Filter.MaxDays = ri("FilterMaxDays1");
        Filter.MinSpeed = ri("FilterMinSpeed1");
        Filter.MaxSpeed = ri("FilterMaxSpeed1");
        Filter.MinCurrentSpeed = ri("FilterMinCurrentSpeed1");
        // The spelling of the keys is uneven, for example "FiltermaxCurrentSpeed1",
        // "FilterMaxsumma1" and "CheckMinBadKol1". SaveParams writes exactly the same names, so
        // change a key in both places or the stored limit is lost.
        Filter.MaxCurrentSpeed = ri("FiltermaxCurrentSpeed1");
        Filter.MinKol = ri("FilterMinKol1");
        Filter.MaxKol = ri("FilterMaxKol1");
        Filter.MinBadKol = ri("CheckMinBadKol1");
        Filter.MaxBadKol = ri("CheckMaxBadKol1");
        Filter.MinSumma = rf("FilterMinSumma1");
        Filter.MaxSumma = rf("FilterMaxsumma1");
        Filter.MinCena = rf("FilterMinCena1");
        Filter.MaxCena = rf("FilterMaxCena1");
        Filter.MinBadSumma = rf("FilterMinBadSumma1");
        Filter.MaxBadSumma = rf("FilterMaxBadSumma1");
        // Clamped to the range of the spin box, so a stored 250 becomes 100 and a stored 0 becomes
        // 1.
        EditDays->setValue(std::clamp(ini->ReadInteger(kSpeedInfoFormSection, QStringLiteral("EditDays"), 5), 1, 100));
        // The storage as a 64-bit value; an older 32-bit one reads the same.
        storage = ini->ReadInt64(kSpeedInfoFormSection, QStringLiteral("Sklad"), 0);
        // The list must be filled before this line, because its count gives the upper bound. With
        // five names, a stored 12 selects index 4.
        EditOrder->setCurrentIndex(std::clamp(ini->ReadInteger(kSpeedInfoFormSection, QStringLiteral("Order"), 1), 0, EditOrder->count() - 1));
    } else {
        EditDays->setValue(5);
        EditOrder->setCurrentIndex(1);
    }
    // A change of storage reloads the table through OpenData. Storage() tests StorageElement for
    // null, so it also gives an answer, 0, before this assignment is done.
    StorageElement = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"),
                                   [this](TznRefElement*) { OpenData(); });
    // When the settings allow only the current storage, it replaces the remembered one and the
    // combo is locked. Otherwise the remembered storage is restored, unless it is 0, which stands
    // for no choice.
    if (TAppIniFile* ini = AppIniFile(); ini && ini->UseOnlyCurrentStorage()) {
        StorageElement->SetIDInt(int64_t(ini->CurrentStorage()));
        EditStorage->setEnabled(false);
    } else if (storage != 0) {
        StorageElement->SetIDInt(storage);
    }
    // Connected only after the stored index is set, so restoring the order does not sort before
    // the table is loaded.
    connect(EditOrder, &QComboBox::currentIndexChanged, this, [this] { ApplyOrder(); });
    // Setting the storage above may already have opened the table through the callback. This
    // covers the case where it did not, such as when no storage is selected.
    if (!FTable->Active()) OpenData();
}

TSpeedInfoForm::~TSpeedInfoForm()
{
    SaveParams();
    // FTable is destroyed before the base class deletes the child widgets, so the grid would
    // otherwise outlive the dataset it points to.
    if (GridV2) GridV2->SetDataSet(nullptr);
    // The file keeps the marks of the filter and the need of days.
    if (FTable->Active()) {
        // An exception leaving a destructor would end the program, so a failed save is dropped
        // silently and the file may then lack the latest marks.
        try {
            FTable->SetFiltered(false);
            FTable->SaveToFile(GetSpeedTableName(Storage()), dfXMLUTF8);
        } catch (const Exception&) {
        }
    }
}

// Gives 0 when no storage is selected. NewCalculation treats that as all storages and asks for a
// second consent.
int64_t TSpeedInfoForm::Storage() const
{
    return StorageElement && !StorageElement->ID().isEmpty() ? StorageElement->IDInt() : 0;
}

// Stores the member Filter, which is the last filter applied, and not the contents of a dialog
// that was cancelled. Does nothing without a settings file. Unset limits are written as their
// marks, the same values the constructor uses as defaults.
void TSpeedInfoForm::SaveParams()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    ini->WriteInteger(kSpeedInfoFormSection, QStringLiteral("EditDays"), EditDays->value());
    ini->WriteInt64(kSpeedInfoFormSection, QStringLiteral("FilterID_GOODS1"), Filter.IDGoods);
    ini->WriteString(kSpeedInfoFormSection, QStringLiteral("FilterName1"), Filter.Name);
    auto wi = [&](const char* k, int v) { ini->WriteInteger(kSpeedInfoFormSection, QString::fromLatin1(k), v); };
    auto wf = [&](const char* k, double v) { ini->WriteFloat(kSpeedInfoFormSection, QString::fromLatin1(k), v); };
    wi("FilterMinOstat1", Filter.MinOstat);
    wi("FilterMaxOstat1", Filter.MaxOstat);
    wi("FilterMinDays1", Filter.MinDays);
    wi("FilterMaxDays1", Filter.MaxDays);
    wi("FilterMinSpeed1", Filter.MinSpeed);
    wi("FilterMaxSpeed1", Filter.MaxSpeed);
    wi("FilterMinCurrentSpeed1", Filter.MinCurrentSpeed);
    wi("FiltermaxCurrentSpeed1", Filter.MaxCurrentSpeed);
    wi("FilterMinKol1", Filter.MinKol);
    wi("FilterMaxKol1", Filter.MaxKol);
    wi("CheckMinBadKol1", Filter.MinBadKol);
    wi("CheckMaxBadKol1", Filter.MaxBadKol);
    wf("FilterMinSumma1", Filter.MinSumma);
    wf("FilterMaxsumma1", Filter.MaxSumma);
    wf("FilterMinCena1", Filter.MinCena);
    wf("FilterMaxCena1", Filter.MaxCena);
    wf("FilterMinBadSumma1", Filter.MinBadSumma);
    wf("FilterMaxBadSumma1", Filter.MaxBadSumma);
    ini->WriteInt64(kSpeedInfoFormSection, QStringLiteral("Sklad"), Storage());
    ini->WriteInteger(kSpeedInfoFormSection, QStringLiteral("Order"), EditOrder->currentIndex());
}

// Recalculating and saving depend on rights alone, while the other actions need an open table.
// OpenData calls this last, also after a failure, so the buttons match the table's final state.
void TSpeedInfoForm::checkButtons()
{
    const bool open = FTable->Active();
    SpButtonNew->setEnabled(CheckAccessRight(QStringLiteral("PREQ:SPEEDTOVAR")));
    BtnSave->setEnabled(CheckAccessRight(QStringLiteral("PREQ:SPEEDTOVAR:SAVE")));
    for (QAction* a : {SpButtonFilter, N4, BtnDvigNN, NDvigNN, SpButtonPrint}) a->setEnabled(open);
}

// Closes the table, loads the file of the current storage and rebuilds the view. With no file the
// table simply stays closed and no error is shown. The loaded table starts unfiltered even when
// Filter holds limits, since those only prefill the dialog until the user applies them. On an
// exception the table is closed, the grid detached and a hint shown.
void TSpeedInfoForm::OpenData()
{
    THourGlass hg;
    try {
        int rec = -1;
        if (FTable->Active()) rec = FTable->RecNo();
        // The grid is detached first, so it does not react to the closing, the reset of the
        // indexes and the loading.
        GridV2->SetDataSet(nullptr);
        FTable->Close();
        FTable->SetIndexFieldNames(QString());
        // ApplyOrder looks in this list to decide whether an index exists, so entries of the
        // previous table must not remain.
        FTable->IndexDefs.clear();
        FTable->SetFiltered(false);
        SpButtonFilter->setChecked(false);
        const QString file = GetSpeedTableName(Storage());
        if (QFileInfo::exists(file)) {
            RecalcPotrebDays(EditDays->value(), Storage());
            FTable->LoadFromFile(file);
            // Formats are chosen by field name masks. DIFF_SPEED_PERCENT fits both *PERCENT* and
            // *SPEED*, and the *SPEED* call comes later, so keep the order of the calls in mind
            // when changing one.
            SetFieldsDisplayFormat(FTable.get(), QStringLiteral(",0.00;; ;"), QStringLiteral("*SUMMA*;*PRICE*"), true);
            SetFieldsDisplayFormat(FTable.get(), QStringLiteral(",0.#;; ;"), QStringLiteral("*PERCENT*"), true);
            SetFieldsDisplayFormat(FTable.get(), QStringLiteral(",0.###;; ;"), QStringLiteral("*QUANTITY*;*_DBL*;*SPEED*"), true);
            SetFieldsDisplayFormat(FTable.get(), QStringLiteral(",0.##;; ;"), QStringLiteral("*COEFF*"), true);
            SetFieldsDisplayFormat(FTable.get(), QStringLiteral(",0;; ;"), QStringLiteral("RETAIL_COUNT"), true);
            // The columns are built on the first successful load only; later loads keep them as
            // they are, including any widths changed meanwhile.
            if (GridV2->Columns().Count() == 0) {
                struct C { const char* Field; const char* Title; };
                static const C cols[] = {
                    {"NAME", "Наименование"}, {"CODE", "Код"}, {"DAYS", "Дней"}, {"QUANTITY_OUT_STRING", "Расход"},
                    {"SPEED", "Скорость"}, {"DIFF_SPEED_PERCENT", "% отклонения от мин.к-ва"}, {"SPEED_OLD", "Тек.Скорость"},
                    {"ABC", "ABC"}, {"ABC_OLD", "Текущая группа ABC"}, {"BALANCE_FIRST_STRING", "Остаток|Начальный"},
                    {"BALANCE_STRING", "Остаток|Конечный"}, {"SUMMARY_OUT", "Расход на сумму|В ценах продажи"},
                    {"SUMMARY_IN", "Расход на сумму|В ценах закупки"}, {"PRICE_AVG", "Ср.Цена"}, {"PRICE", "Цена-Прайс"},
                    {"QUANTITY_IN_STRING", "Приход"}, {"QUANTITY_OUT_ALL_STRING", "Расход (все основания)"},
                    {"POTREB_DAYS", "Потребность на период"}, {"RETAIL_COUNT", "Количество продаж"},
                    {"FULL_COEFF", "Общий коэффициент"}, {"INCREASING_COEFF", "Нарастающий коэффициент"}};
                for (const C& c : cols) {
                    TznColumn* col = GridV2->Columns().Add(QString::fromLatin1(c.Field));
                    col->Title.Caption = QString::fromUtf8(c.Title);
                    const QString f = QString::fromLatin1(c.Field);
                    col->SetWidth(f == QLatin1String("NAME") ? 260 : f == QLatin1String("DAYS") || f.startsWith(QLatin1String("ABC")) ? 50 : 80);
                }
            }
            GridV2->SetDataSet(FTable.get());
            if (rec > 0) {
                try {
                    FTable->SetRecNo(rec);
                } catch (const Exception&) {
                }
            }
        }
        if (FTable->Active()) {
            ApplyOrder();
            ShowSumma();
        }
        Pager->setCurrentIndex(0);
    } catch (const Exception& e) {
        FTable->Close();
        GridV2->SetDataSet(nullptr);
        CreateHintE(e.Message(), QStringLiteral("Открытие данных"));
    }
    checkButtons();
}

// Runs Work on its own thread and returns an empty string on success or a message on failure. A
// stop by the user sets Aborted and also returns a text, so callers test Aborted before the
// message. Work must not touch widgets, because Qt allows that only on the GUI thread.
QString TSpeedInfoForm::runWorker(const QString& Caption, const std::function<void(const std::shared_ptr<TWaitHandle>&)>& Work,
                                  bool& Aborted)
{
    Aborted = false;
    auto wait = std::make_unique<TMyWait>(Caption, this, isVisible() ? this : nullptr, true);
    wait->ShowProgress();
    const std::shared_ptr<TWaitHandle> h = wait->Handle();
    // An exception must not leave the thread function, so it is carried over in this pointer. It
    // is read only after the thread has ended, and the references captured by the lambda stay
    // valid because this function waits for that end.
    std::exception_ptr failure;
    QThread* th = QThread::create([&] {
        try {
            Work(h);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    th->start();
    while (!th->wait(10)) QApplication::processEvents();
    delete th;
    // The wait window goes before the result is examined, and the events handled next let the
    // screen repaint before a caller shows its message.
    wait.reset();
    QApplication::processEvents();
    if (!failure) return QString();
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort&) {
        Aborted = true;
        return QStringLiteral("Остановлено пользователем");
    } catch (const Exception& e) {
        // Some stops reach this point as a database exception instead of EAbort. They are reported
        // as a stop by the user too, not as an error.
        if (TDBThread::IsShutDownException(&e, false)) {
            Aborted = true;
            return QStringLiteral("Остановлено пользователем");
        }
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// Stores the settings first, even if the user then declines. The storage number is copied into the
// task, so the worker never reads the combo box. The table is reloaded whatever the outcome, and a
// hint tells of a stop or an error.
void TSpeedInfoForm::NewCalculation()
{
    if (!SpButtonNew->isEnabled()) return;
    SaveParams();
    if (!Confirm(QStringLiteral("Вы хотите сформировать новые данные по скорости продаж?"))) return;
    if (Storage() == 0 && !Confirm(QStringLiteral("Вы хотите сформировать новые данные по всем складам?"))) return;
    const int64_t storage = Storage();
    bool aborted = false;
    const QString err = runWorker(QStringLiteral("Идет расчет скорости продаж"),
                                  [storage](const std::shared_ptr<TWaitHandle>& h) { CheckSpeedInfo(storage, h); }, aborted);
    if (aborted)
        CreateHintW(QStringLiteral("Остановлено пользователем"), QStringLiteral("Расчет скорости продаж"));
    else if (!err.isEmpty())
        CreateHintE(err, QStringLiteral("Ошибка при расчете скорости продаж"));
    OpenData();
    Pager->setCurrentIndex(0);
}

void TSpeedInfoForm::Save()
{
    if (!BtnSave->isEnabled()) return;
    QString q = QStringLiteral("Сохранить скорость продаж в списке товаров?");
    // A limit of 0 adds nothing to the question. The limit only shapes the text here; the worker
    // gets just the storage and the wait handle.
    if (MaxPercentChange != 0)
        q += QStringLiteral("\rСохранение будет произведено только на значения коэффициентов,\rотличающиеся от текущих не более, чем на ") +
             FormatFloat(QStringLiteral("0.##"), MaxPercentChange) + u'%';
    if (!Confirm(q)) return;
    const int64_t storage = Storage();
    bool aborted = false;
    const QString err = runWorker(QStringLiteral("Идет сохранение скоростей продаж и данных по ABC-анализу"),
                                  [storage](const std::shared_ptr<TWaitHandle>& h) { SaveSpeedInfo(storage, h); },
                                  aborted);
    if (aborted) {
        CreateHintW(QStringLiteral("Остановлено пользователем"), QStringLiteral("Сохранение скорости продаж"));
    } else if (!err.isEmpty()) {
        CreateHintE(err, QStringLiteral("Ошибка при сохранении скоростей продаж"));
    } else {
        CreateHintI(QStringLiteral("Процедура сохранения данных завершена"), QStringLiteral(" "));
    }
}

void TSpeedInfoForm::filterClick()
{
    if (!FTable->Active()) return;
    TConfirmFilterSpeedForm d(this);
    d.SetFilter(Filter);
    const int r = RunFilterDialog(d);
    if (r == 1) {
        ApplyFilter(d.Filter());
    } else if (r == 3) {
        FilterOff();
    } else {
        // The action is checkable, so the click has already flipped it. After a cancel its mark is
        // set back to whether the table is really filtered.
        SpButtonFilter->setChecked(FTable->Filtered());
    }
}

// Marks each row with 1 or 0 in FILTER_TAG and then lets the dataset filter on that mark. F
// becomes the member Filter, so it prefills the next dialog and is stored by SaveParams.
void TSpeedInfoForm::ApplyFilter(const TSpeedFilter& F)
{
    if (!FTable->Active()) return;
    Filter = F;
    THourGlass hg;
    GridV2->SetDataSet(nullptr);
    // With an old filter still active, the loop would skip the rows it hides, and they could never
    // come back under wider limits.
    FTable->SetFiltered(false);
    TField* tag = FTable->FieldByName(QStringLiteral("FILTER_TAG"));
    for (FTable->First(); !FTable->Eof(); FTable->Next()) {
        const int v = SpeedRowPasses(Filter, *FTable) ? 1 : 0;
        // Rows whose mark is already right are not edited. A null mark, as in a row never tested,
        // is always written.
        if (tag->IsNull() || tag->AsInteger() != v) {
            FTable->Edit();
            tag->SetValue(Variant(v));
            FTable->Post();
        }
    }
    FTable->SetFilter(QStringLiteral("Filter_Tag = 1"));
    FTable->SetFiltered(true);
    FTable->First();
    GridV2->SetDataSet(FTable.get());
    SpButtonFilter->setChecked(true);
    ShowSumma();
}

void TSpeedInfoForm::FilterOff()
{
    if (!FTable->Active()) return;
    FTable->SetFiltered(false);
    SpButtonFilter->setChecked(false);
}

// Sorts by the entry chosen in EditOrder and goes to the first row. Keep leaves the present order
// alone, and an empty field name removes the index.
void TSpeedInfoForm::ApplyOrder()
{
    if (!FTable->Active()) return;
    THourGlass hg;
    const TSpeedOrder o = SpeedOrderOf(EditOrder->currentIndex());
    if (o.Keep) return;
    if (o.Field.isEmpty()) {
        FTable->SetIndexFieldNames(QString());
    } else {
        // The direction is part of the name, so both orders of a field can exist side by side:
        // SPEED gives IDX_SPEED and, descending, IDX_SPEED_D. An index already built for this
        // table is reused.
        const QString name = QStringLiteral("IDX_") + o.Field + (o.Descending ? QStringLiteral("_D") : QString());
        bool have = false;
        for (const TIndexDef& d : FTable->IndexDefs) have = have || d.Name == name;
        if (!have)
            FTable->AddIndex(name, o.Field, ixCaseInsensitive | (o.Descending ? ixDescending : 0),
                             o.Descending ? o.Field : QString(), o.Field);
        FTable->SetIndexName(name);
    }
    FTable->First();
}

// Sums average price times BAD_QUANTITY_DBL over the rows the filter lets through. With rows of
// 10.50 by 3 and 20.00 by -2, plus is 31.50, minus is -40.00 and the total is -8.50. The walk
// moves the current row, so its number is kept and restored.
void TSpeedInfoForm::ShowSumma()
{
    if (!FTable->Active()) return;
    const int rec = FTable->RecNo();
    // Keeps the grid from following the walk through the table. EnableControls at the end must
    // balance this call.
    FTable->DisableControls();
    Currency total, plus, minus;
    int visible = 0;
    for (FTable->First(); !FTable->Eof(); FTable->Next()) {
        ++visible;
        const double bad = FTable->FieldByName(QStringLiteral("BAD_QUANTITY_DBL"))->AsFloat();
        const Currency v = Currency::FromDouble(FTable->FieldByName(QStringLiteral("PRICE_AVG"))->AsFloat() * bad);
        total += v;
        if (bad > 0) plus += v;
        if (bad < 0) minus += v;
    }
    TClientDataSet all;
    // A second cursor on the same data supplies the record count and the day numbers, so reading
    // them does not move FTable. The visible count comes from the walk above.
    all.CloneCursor(FTable.get(), true);
    LabRecCount->setText(QString::number(all.RecordCount()));
    LabRecEnabled->setText(QString::number(visible));
    LabBadSumma->setText(FormatFloat(QStringLiteral(",0.00"), total.ToDouble()));
    LabBadSummaPlus->setText(FormatFloat(QStringLiteral(",0.00"), plus.ToDouble()));
    LabBadSummaMinus->setText(FormatFloat(QStringLiteral(",0.00"), minus.ToDouble()));
    all.First();
    // The day numbers are read from the first row only. A missing column or an empty table gives a
    // blank label.
    TField* d = all.FindField(QStringLiteral("ALL_DAYS"));
    TField* t = all.FindField(QStringLiteral("ALL_TORG_DAYS"));
    LabDays->setText(d && !all.Eof() ? d->AsString() : QString());
    LabTorgDays->setText(t && !all.Eof() ? t->AsString() : QString());
    if (rec > 0) {
        try {
            FTable->SetRecNo(rec);
        } catch (const Exception&) {
        }
    }
    FTable->EnableControls();
}

// Opens the movement window for the current row's goods and the chosen storage. Returns null when
// the table is closed or empty, the right is missing or the form cannot be created.
QWidget* TSpeedInfoForm::OpenMovement()
{
    if (!FTable->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта!"), QStringLiteral(" "));
        return nullptr;
    }
    if (!CheckAccessRight(QStringLiteral("REPORTS:DVIGNN")) || FTable->IsEmpty()) return nullptr;
    QWidget* w = CreateProjectForm(QStringLiteral("TDvigNNForm"), nullptr);
    if (!w) return nullptr;
    // The window is reached only through the interfaces it implements, and one it lacks is
    // skipped. All values are set before Open, which starts the look-up with them.
    if (auto* g = dynamic_cast<IInterfaceIDGoods*>(w)) g->SetIDGoods(FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt());
    if (auto* s = dynamic_cast<IInterfaceIDStorage*>(w)) s->SetIDStorage(Storage());
    if (auto* d = dynamic_cast<IInterfaceDateInterval*>(w)) {
        const TDateTime today = Date();
        // Both ends belong to the period. With PeriodDays 30 and MaxDAteInterval 10, it runs from
        // 39 days ago to 10 days ago, which is 30 days.
        d->SetMaxDate(today - MaxDAteInterval);
        d->SetMinDate(today - MaxDAteInterval - PeriodDays + 1);
    }
    ApplyChildFormStyle(w);
    w->show();
    // With no settings file the data is opened at once, as if automatic opening were switched on.
    if (!AppIniFile() || AppIniFile()->AutoOpenDvig()) {
        if (auto* o = dynamic_cast<IInterfaceOpen*>(w)) o->Open(0, 0);
    } else {
        CreateHintI(QStringLiteral("Уточните параметры и нажмите кнопку \"открыть/обновить\""), windowTitle());
    }
    return w;
}

void TSpeedInfoForm::Print()
{
    if (!FTable->Active()) {
        CreateHintW(QStringLiteral("Данные не открыты"), QStringLiteral(" "));
        return;
    }
    TReportRequest r;
    r.Owner = this;
    r.GroupName = QStringLiteral("Скорость продаж");
    r.DataSet = FTable.get();
    const QString reasons = DM() && DM()->Ini() ? DM()->Ini()->SpeedInfoDocReasonsOut() : QString();
    // The variables are gathered when the report asks for them, so storage and order are those of
    // that moment, while reasons is copied beforehand. VARMinOstat carries the setting MinBalance,
    // not the filter's MinOstat.
    r.OnNeedData = [this, reasons](TReportRequest& q) {
        q.Variables = {{QStringLiteral("VARStorage"), Variant(Storage())},
                       {QStringLiteral("VARStorageName"), Variant(StorageElement->AsString(QStringLiteral("NAME")))},
                       {QStringLiteral("VARSORTIndex"), Variant(EditOrder->currentIndex())},
                       {QStringLiteral("VARSORTName"), Variant(EditOrder->currentText())},
                       {QStringLiteral("VARPERIODDAYS"), Variant(PeriodDays)},
                       {QStringLiteral("VARMAXDATEINTERVAL"), Variant(MaxDAteInterval)},
                       {QStringLiteral("VARMinOstat"), Variant(MinBalance)},
                       {QStringLiteral("VARDOC_REASONS_ID_LIST"), Variant(reasons)}};
    };
    r.Mode = 0;
    ExecuteReportManager(r);
}

// Colours only the NAME, ID and ABC cells. The colours follow the ABC value of FTable's current
// record, whichever of these cells is drawn; other cells keep what the grid passed in.
void TSpeedInfoForm::cellParams(TField* Field, TColor& Font, TColor& Background)
{
    if (!Field || !FTable->Active() || FTable->IsEmpty()) return;
    const QString n = Field->FieldName().toUpper();
    if (n != QLatin1String("NAME") && n != QLatin1String("ID") && n != QLatin1String("ABC")) return;
    if (TAppIniFile* ini = AppIniFile()) ini->GetABCColors(FTable->FieldByName(QStringLiteral("ABC"))->AsString(), Font, Background);
}

// Adds the typed character to FSearch and returns true when the key was used up. Columns that are
// not text, and a search text as long as the field allows, leave the key to the grid.
bool TSpeedInfoForm::SearchKey(QKeyEvent* e)
{
    // Incremental search in the current text column of the grid (its keys come here).
    TField* f = GridV2->SelectedField();
    const QString t = e->text();
    if (!FTable->Active() || !f || f->DataType() != ftString || t.size() != 1 ||
        FSearch.size() >= f->Size())
        return false;
    const QChar c = t.at(0);
    if (!c.isLetterOrNumber() && !QStringLiteral(" \"+,-=`").contains(c)) {
        // Any other single character, such as Enter or Escape, ends the search and goes on to the
        // grid.
        FSearch.clear();
        return false;
    }
    FSearch += c;
    // Moves only if the current row does not already fit. On a row starting with "Asp", typing "a"
    // and then "s" stays there. If nothing is found, the key is still used up and the character
    // stays in FSearch.
    if (!f->AsString().toUpper().startsWith(FSearch.toUpper()))
        FTable->Locate(f->FieldName(), Variant(FSearch), loCaseInsensitive | loPartialKey);
    return true;
}

bool TSpeedInfoForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == GridV2) {
        // Returning true keeps a key used by the search from reaching the grid; all other events
        // take the normal path.
        if (Event->type() == QEvent::KeyPress && SearchKey(static_cast<QKeyEvent*>(Event))) return true;
        // A released key that types nothing starts the search anew.
        if (Event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(Event)->text().isEmpty()) FSearch.clear();
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void RegisterSpeedInfoForm()
{
    RegisterSpeedInfoRights();
    // An owner that is not a widget becomes a null parent, so the form opens as a window without
    // one and is deleted when closed.
    RegisterProjectForm(kSpeedInfoFormSection, [](QObject* owner) -> QObject* { return new TSpeedInfoForm(qobject_cast<QWidget*>(owner)); });
}
