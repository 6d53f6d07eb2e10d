/*
 * Shows the batches for one goods code in a floating window and loads them on a thread. A request
 * only stores the code and starts a short timer; the tick calls Open, which builds the SQL, puts a
 * new FTable in place and starts the thread. threadDone then formats the fields, attaches the
 * table to the grid and fills the captions. FRunning keeps two queries from overlapping. Actions
 * on the current batch first check DataSet(), which is null unless a list is open. Closing the
 * window deletes it, and the destructor writes its settings.
 */
#include "goods/gui/GetNNKartForm.h"
#include "settings/Rights.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/DateTime.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/IncomingRows.h"
#include "goods/CardsQuery.h"
#include "goods/NNKartQuery.h"
#include "goods/gui/BatchRowActions.h"
#include "goods/gui/GridColumns.h"
#include "goods/gui/ListThread.h"
#include "reports/gui/CennikBufferForm.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <cmath>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Set by the constructor and cleared by the destructor; as a QPointer it also drops to null when
// the window is deleted, so CreateOrShow can test it after the user has closed the window.
QPointer<TGetNNKartForm> gInstance;
// Serves as the object name, the settings section and the name given to the list thread and its
// time log. Changing it would orphan the settings users have already stored.
const char* const kGetNNKartFormClass = "TGetNNKartForm";
}  // namespace

// The order matters here: the widgets exist before the menu and the timer that use them, and the
// stored settings come last because they need the filled combo boxes and the panel.
TGetNNKartForm::TGetNNKartForm(QWidget* Parent) : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    // Closing destroys the window and its list, so nothing may keep a plain pointer to it; callers
    // get it again through Instance or CreateOrShow.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QString::fromLatin1(kGetNNKartFormClass));
    setWindowTitle(QStringLiteral("Карточки товара:"));
    resize(900, 320);
    DBGrid = new TznDBGrid(this);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->SetReadOnly(true);
    registerColours();
    // The grid asks for the look of a cell through this hook; paintCell can only apply rules that
    // registerColours has put into the grid under the same names.
    DBGrid->OnGetCellParams = [this](TznDBGrid*, TField* Field, TCellFont& Font, TColor& BG, bool) {
        paintCell(Field, Font, BG);
    };

    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    auto* bl = new QHBoxLayout(PanelBottom);
    bl->setContentsMargins(4, 2, 4, 2);
    bl->addWidget(new QLabel(QStringLiteral("Остаток:"), PanelBottom));
    LabKol = new QLabel(PanelBottom);
    LabKol->setObjectName(QStringLiteral("LabKol"));
    QFont bold = LabKol->font();
    bold.setBold(true);
    LabKol->setFont(bold);
    LabKol->setMinimumWidth(80);
    bl->addWidget(LabKol);
    bl->addSpacing(16);
    LabRecNo = new QLabel(PanelBottom);
    LabRecNo->setObjectName(QStringLiteral("LabRecNo"));
    LabRecNo->setMinimumWidth(110);
    bl->addWidget(LabRecNo);
    auto* cennik = new QToolButton(PanelBottom);
    cennik->setObjectName(QStringLiteral("BtnCennik"));
    cennik->setText(QStringLiteral("Ценник"));
    cennik->setToolTip(QStringLiteral("Поместить позицию в список ценников на печать"));
    connect(cennik, &QToolButton::clicked, this, [this] { AddToCennik(); });
    bl->addWidget(cennik);
    bl->addStretch(1);
    EditNull = new QComboBox(PanelBottom);
    EditNull->setObjectName(QStringLiteral("EditNull"));
    EditNull->setToolTip(QStringLiteral("Фильтр остатков"));
    EditNull->addItems(NNKartFilterItems());
    bl->addWidget(EditNull);
    EditOrder = new QComboBox(PanelBottom);
    EditOrder->setObjectName(QStringLiteral("EditOrder"));
    EditOrder->setToolTip(QStringLiteral("Сортировка"));
    EditOrder->addItems(NNKartOrderItems());
    bl->addWidget(EditOrder);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(DBGrid, 1);
    lay->addWidget(PanelBottom);

    auto* menu = new QMenu(this);
    ActionInInvoice = menu->addAction(QStringLiteral("Приходная накладная"), this, [this] { ShowInInvoice(); });
    ActionReturn = menu->addAction(QStringLiteral("Вернуться"), this, [] {
        if (QWidget* m = MainForm())
            m->activateWindow();
    });
    // Leaves this window open and brings the main form forward, so the user can go back to the
    // document with one key.
    ActionReturn->setShortcut(QKeySequence(Qt::Key_F12));
    ActionCennik = menu->addAction(QStringLiteral("Ценник"), this, [this] { AddToCennik(); });
    ActionCennik->setObjectName(QStringLiteral("ActionCennik"));
    ActionCennik->setShortcut(QKeySequence(Qt::Key_F10));
    ActionBlock = menu->addAction(QStringLiteral("Заблокировать/снять блок (Карантин)"), this, [this] { ToggleBlock(); });
    ActionPanel = menu->addAction(QStringLiteral("Панель кнопок (внизу окошка)"), this,
                                  [this] { PanelBottom->setVisible(!PanelBottom->isVisible()); });
    ActionPanel->setCheckable(true);
    // The flag is inverted against the menu text: a checked item means a frame, so the frameless
    // hint is absent. Changing a window flag hides a visible widget in Qt, which is why show() has
    // to follow.
    ActionBorder = menu->addAction(QStringLiteral("Показать рамку окна"), this, [this] {
        const bool frameless = !(windowFlags() & Qt::FramelessWindowHint);
        setWindowFlag(Qt::FramelessWindowHint, frameless);
        show();
    });
    ActionBorder->setCheckable(true);
    // The check marks are taken from the real state each time the menu opens, so they stay right
    // even when the panel or the frame was set from the stored settings and not by a click.
    connect(menu, &QMenu::aboutToShow, this, [this] {
        ActionPanel->setChecked(PanelBottom->isVisible());
        ActionBorder->setChecked(!(windowFlags() & Qt::FramelessWindowHint));
    });
    // The actions are added to the window itself as well, otherwise F10 and F12 would depend on
    // the popup menu and not work while it is closed.
    addActions(menu->actions());
    DBGrid->SetPopupMenu(menu);

    // Collects quick changes into one query, since start() on a running timer begins its 100 ms
    // again. Two goods set at 0 ms and 60 ms give one query at about 160 ms, for the second goods.
    // The timer repeats, so while a query runs the request stays pending and is tried again on the
    // next tick.
    FStart = new QTimer(this);
    FStart->setInterval(100);
    connect(FStart, &QTimer::timeout, this, [this] {
        if (FRunning)
            return;  // served when the running query has ended
        FStart->stop();
        Open();
    });
    // A new balance filter queries whether or not a list is open, while a new order below does so
    // only for an open list; without one the order is simply read by the next Open.
    connect(EditNull, &QComboBox::currentIndexChanged, this, [this] { FStart->start(); });
    connect(EditOrder, &QComboBox::currentIndexChanged, this, [this] {
        if (FTable && FTable->Active())
            FStart->start();
    });
    Confirm = [](const QString& Q) { return GetConfirm(Q) == 1; };
    AskBarcode = [](QString& Code) { return QueryString(Code, QStringLiteral("Штрихкод"), true); };
    // The filter lets eventFilter see keys before the grid does. Codes from the scanner go
    // straight to SaveScanCode, which makes its own checks, so they need no focus in the barcode
    // column.
    DBGrid->installEventFilter(this);
    InstallBarcodeReceiver(this, [this](const QString& Code) { SaveScanCode(Code); });

    if (TAppIniFile* ini = AppIniFile()) {
        const QString s = QString::fromLatin1(kGetNNKartFormClass);
        PanelBottom->setVisible(ini->ReadInteger(s, QStringLiteral("PanelBottom"), 1) != 0);
        setWindowFlag(Qt::FramelessWindowHint, ini->ReadInteger(s, QStringLiteral("Border"), 1) == 0);
        const int f = ini->ReadInteger(s, QStringLiteral("FilterIndex"), 0);
        const int o = ini->ReadInteger(s, QStringLiteral("Order"), 0);
        // The signals are blocked because a changed index would start the timer and query with an
        // empty code. A stored index outside the list falls back to the first item: with three
        // items, 5 or -1 becomes 0.
        EditNull->blockSignals(true);
        EditOrder->blockSignals(true);
        EditNull->setCurrentIndex(f >= 0 && f < EditNull->count() ? f : 0);
        EditOrder->setCurrentIndex(o >= 0 && o < EditOrder->count() ? o : 0);
        EditNull->blockSignals(false);
        EditOrder->blockSignals(false);
    }
    gInstance = this;
}

// The settings are saved while the child widgets still exist. The grid has to let go of the table
// here, because FTable is a member and dies before the child widgets do.
TGetNNKartForm::~TGetNNKartForm()
{
    saveSettings();
    DBGrid->SetDataSet(nullptr);
    // If another window has been constructed since, gInstance points to that one and must be left
    // alone.
    if (gInstance == this)
        gInstance = nullptr;
}

TGetNNKartForm* TGetNNKartForm::Instance() { return gInstance.data(); }

// The result of new is not stored because the constructor itself sets gInstance. The window has no
// parent, so it lives until it is closed.
TGetNNKartForm* TGetNNKartForm::CreateOrShow()
{
    if (!gInstance)
        new TGetNNKartForm;
    gInstance->show();
    gInstance->raise();
    return gInstance.data();
}

void TGetNNKartForm::saveSettings()
{
    if (TAppIniFile* ini = AppIniFile()) {
        const QString s = QString::fromLatin1(kGetNNKartFormClass);
        // isVisibleTo asks whether the panel would show if the window did. By the time of the
        // destructor the window is already hidden, so isVisible would answer false and the panel
        // would be lost at the next start.
        ini->WriteInteger(s, QStringLiteral("PanelBottom"), PanelBottom->isVisibleTo(this) ? 1 : 0);
        ini->WriteInteger(s, QStringLiteral("Border"), windowFlags() & Qt::FramelessWindowHint ? 0 : 1);
        ini->WriteInteger(s, QStringLiteral("FilterIndex"), EditNull->currentIndex());
        ini->WriteInteger(s, QStringLiteral("Order"), EditOrder->currentIndex());
    }
}

// Only records the request; FCode and FCodeType are read when the timer fires. A storage set
// within that time is therefore part of the same query, whereas setting the storage alone starts
// none.
void TGetNNKartForm::SetCode(const QString& Code, int CodeType)
{
    FCode = Code;
    FCodeType = CodeType;
    FStart->start();
}

void TGetNNKartForm::SetID_GOODS(int64_t ID) { SetCode(QString::number(ID), ctID_GOODS); }
void TGetNNKartForm::SetBarcode(const QString& Code) { SetCode(Code, ctBarcode); }

// Gives 0 when the list was asked for by a barcode or another kind of code, even though its rows
// may all belong to one goods item.
int64_t TGetNNKartForm::GetIDGoods() { return FCodeType == ctID_GOODS ? FCode.toLongLong() : 0; }

// One test for callers: null covers no table yet, a table not opened, and one that threadDone
// closed after a failure. A table that is open but empty is still returned, so callers check
// IsEmpty themselves.
TDataSet* TGetNNKartForm::DataSet() const { return FTable && FTable->Active() ? FTable.get() : nullptr; }

bool TGetNNKartForm::StartPending() const { return FStart->isActive(); }

// Locks the filters and the grid for the time of the query. SetCode can still be called from
// outside, and then the timer holds the request until FRunning is false.
void TGetNNKartForm::setRunning(bool Value)
{
    FRunning = Value;
    PanelBottom->setEnabled(!Value);
    DBGrid->setEnabled(!Value);
}

// Runs from the timer tick alone, which has already checked that no query is running; calling it
// during a query would destroy the table the thread is filling.
void TGetNNKartForm::Open()
{
    TNNKartRequest r;
    r.Code = FCode;
    r.CodeType = FCodeType;
    r.FilterIndex = EditNull->currentIndex();
    r.Order = EditOrder->currentIndex();
    r.Storage = thID_STORAGE;
    r.Pow10AsDecimal = GetPow10AsDecimal();
    TNNKartStatement st;
    try {
        // The statement is built before the old list is given up, so when this fails the previous
        // rows stay on the screen and only a hint appears. The callback supplies the field lists
        // of the tables from the data module.
        st = BuildNNKartSQL(r, [](const QString& Table, const QStringList& Fields, const QString& Alias,
                                  const QString& Suffix) { return DM()->GetFieldsSQL(Table, Fields, true, Suffix, Alias); });
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по картотеке"));
        return;
    }
    // The grid must be detached first, since the next line destroys the table it shows.
    DBGrid->SetDataSet(nullptr);
    FTable.reset(new TClientDataSet);
    auto* th = new TGetNNKartFormThread(true);
    th->SetStatement(st);
    FStartTC = int64_t(GetTickCount64());
    // Set before the start so that the false written by threadDone is always the later of the two.
    setRunning(true);
    StartListThread(this, th, FTable.get(), QStringLiteral("Сбор данных по карточкам товара"), kGetNNKartFormClass, &TGetNNKartForm::threadDone);
}

// Receives the end of each query, good or bad. The window is unlocked before anything else, so a
// failed or stopped query leaves it usable and lets a pending timer tick go on to its own Open.
void TGetNNKartForm::threadDone(TGetNNKartFormThread* Th)
{
    try {
        setRunning(false);
        LogListThreadTime(kGetNNKartFormClass, FStartTC);
        // After an error, a stop by the user or a table that did not open, the table is closed.
        // DataSet() then answers null and the actions refuse instead of working on a partial list.
        if (!Th->ExceptionMessage().isEmpty() || Th->CheckProgressStopping() || !FTable || !FTable->Active()) {
            if (FTable)
                FTable->Close();
            return;
        }
        TClientDataSet* t = FTable.get();
        // The sections of a format stand for positive, negative and zero values, so a flag of 1
        // shows its word and a flag of 0 shows a blank. Flags are matched by the start of the
        // name, which covers suffixed fields such as ISMARKING_CARDS; sums and prices are
        // formatted only when the field has a fractional or money type.
        for (int i = 0; i < t->FieldCount(); ++i) {
            TField* f = t->Fields(i);
            const QString n = f->FieldName().toUpper();
            auto starts = [&n](const char* P) { return n.startsWith(QLatin1String(P)); };
            if (starts("ISNARCOTIC"))
                f->DisplayFormat = QStringLiteral("НАРК; ; ;");
            else if (starts("ISLIVENEED"))
                f->DisplayFormat = QStringLiteral("ЖВ; ; ;");
            else if (starts("ISRECEPTED"))
                f->DisplayFormat = QStringLiteral("РЕЦЕПТ; ; ;");
            else if (starts("ISFLOATBARCODE"))
                f->DisplayFormat = QStringLiteral("ВЕС; ; ;");
            else if (starts("ISMARKING"))
                f->DisplayFormat = QStringLiteral("М;; ;");
            else if (n == QLatin1String("BLOCKISENABLED"))
                f->DisplayFormat = QStringLiteral("V;; ;");
            else if ((f->DataType() == ftFloat || f->DataType() == ftCurrency || f->DataType() == ftBCD ||
                      f->DataType() == ftFMTBcd) &&
                     (n.contains(QLatin1String("SUMMA")) || n.contains(QLatin1String("PRICE"))))
                f->DisplayFormat = QStringLiteral(",#0.00;; ;");
        }
        // The table is put on its first row and formatted before the grid sees it, so the grid
        // draws the list once in its final form.
        t->First();
        DBGrid->SetDataSet(t);
        static const TGridColumnTitles kColumns = {
            {"NAME_GOODS", "Наименование"}, {"ID_CARDS", "Карточка"},      {"BALANCE_STRING", "Остаток"},
            {"QUANTITY_STRING", "Приход"},  {"PRICE_OUT", "Цена продажи"}, {"PRICE_CARDS", "Цена закупки"},
            {"PERCENT", "% нац."},          {"SERIA_CARDS", "Серия"},      {"SHELF_LIFE_CARDS", "Срок годности"},
            {"NAME_STORAGE", "Склад"},      {"NAME_ORGS_FIRST", "Поставщик"}, {"DATE_DOC_II", "Дата прихода"},
        };
        LayGridColumns(DBGrid, kColumns, "NAME_GOODS");
        // Only a goods id needs a lookup for the caption; for the other code types the name stays
        // empty and the caption is built from the code.
        QString name;
        if (FCodeType == ctID_GOODS)
            name = DM()->QueryValue(QStringLiteral("select name from goods where id = :ID"),
                                    {Variant(CardsCodeAsID(FCode))})
                       .ToString();
        setWindowTitle(NNKartCaption(FCodeType, FCode, name));
        LabKol->setText(Th->Balance.AsNormString());
        LabRecNo->setText(QStringLiteral("Записей: %1").arg(t->RecordCount()));
        // The focus is taken only when the user is already in this window. Otherwise a list that
        // arrives late would pull the keyboard away from the document being typed.
        if (isActiveWindow())
            DBGrid->setFocus();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по картотеке"));
    }
}

// True means the caller must stop. The message has been shown by then, so callers return without
// adding their own.
bool TGetNNKartForm::RefuseBarcode() const
{
    const QString right = QStringLiteral("OPER:IN_INVOICES:EDIT:BODY:BARCODES");
    if (CheckAccessRight(right))
        return false;
    ShowNoRight(AccessRightCaptionPath(right));
    return true;
}

// Returns true only when the update has run. Without an open list, without a row, or during a
// query it gives up silently; then come the right and the question, so nobody is asked to confirm
// something they may not do.
bool TGetNNKartForm::SaveScanCode(const QString& Code)
{
    if (!DataSet() || FTable->IsEmpty() || FRunning)
        return false;
    if (RefuseBarcode())
        return false;
    if (!Confirm(QStringLiteral("Вы хотите определить штрихкод '") + Code + QStringLiteral("' для '") + ThName +
                 QStringLiteral("' ?")))
        return false;
    try {
        Variant none;
        // The code goes to the card named by ID_CARDS, not to the invoice row in ID. The list is
        // not edited in place: the timer reloads it, so the grid shows what the database holds.
        DM()->ExecSQL(QStringLiteral("update cards set barcode = :barcode where id = :id"),
                      {Variant(Code), FTable->FieldByName(QStringLiteral("ID_CARDS"))->Value()}, none);
        FStart->start();
        return true;
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при изменении штрихкода в карточке"));
        return false;
    }
}

// Hands over the table only when it is open and has a current row, and passes Confirm along so
// that the question goes through the same replaceable function as the barcode one.
bool TGetNNKartForm::ToggleBlock()
{
    if (!DataSet()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return false;
    }
    if (FTable->IsEmpty()) {
        CreateHintI(QStringLiteral("Таблица пуста"));
        return false;
    }
    return ToggleInInvoicesRowBlock(FTable.get(), Confirm);
}

// Uses an invoice form that is already open, or creates one, and passes it the invoice id and the
// row id of the current batch. A form that does not offer IInterfaceOpen is left as it is.
void TGetNNKartForm::ShowInInvoice()
{
    if (!DataSet()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    if (FInNNNakladClick > 0 || FTable->IsEmpty())
        return;
    // The counter also blocks a second call made while Open is still working. It has to go down on
    // the exception path too, or the command would stay dead for the life of the window.
    ++FInNNNakladClick;
    try {
        QWidget* w = FindFormByClassName(QStringLiteral("TInInvoiceForm"));
        if (!w)
            w = CreateProjectForm(QStringLiteral("TInInvoiceForm"));
        IInterfaceOpen* open = nullptr;
        if (w && SupportsInterfaceOpen(w, open)) {
            open->Open(FTable->FieldByName(QStringLiteral("ID_IN_INVOICES"))->AsLargeInt(),
                       FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt());
            w->show();
            w->raise();
        }
    } catch (...) {
        --FInNNNakladClick;
        throw;
    }
    --FInNNNakladClick;
}

// Registers the rule names that paintCell applies, so a renamed rule has to be changed in both
// places. With the program settings the colours come from the user; without them just the negative
// balance and the block get fixed colours. The last two rules are registered in either case.
void TGetNNKartForm::registerColours()
{
    auto rule = [this](const char* Name, const QString& Fields, TColor Font, TColor BG, int Bold = 0) {
        DBGrid->SetShowColumnProperty(QLatin1String(Name), Fields, CellStyle{Font, BG, Bold});
    };
    const QString prices = QStringLiteral("PRICE;PRICE_OUT;PRICE_FIRST;PRICE_REGISTRY;PRICE_RP;PERCENT;PERCENT_FIRST");
    if (TAppIniFile* l = AppIniFile()) {
        rule("ACTION_LAB", QString(), l->ColorAction_Lab(), l->ColorAction_LabBg());
        rule("NEGATIVE_BALANCE", QString(), l->ColorMinusOstat(), l->ColorMinusOstatBG(), 2);
        rule("NOTREGN", QString(), l->ColorNotrEgN(), l->ColorNotrEgNBG());
        rule("NOTCERTIFICATEORANALIZE", QString(), l->ColorNotSertifOrAnalize(), l->ColorNotSertifOrAnalizeBG());
        rule("NOTANALIZE", QString(), l->ColorNotAnalize(), l->ColorNotAnalizeBG());
        rule("NOTCERTIFICATE", QString(), l->ColorNotSertif(), l->ColorNotSertifBG());
        rule("NULLPRICE_REGISTRY", prices, l->ColorNullPriceReg(), l->ColorNullPriceRegBg());
        rule("NULLPRICE_RP", prices, l->ColorNullPriceRegAll(), l->ColorNullPriceRegAllBg());
        rule("SHELF_LIFE", QStringLiteral("SHELF_LIFE"), l->ColorShelfLife(), l->ColorShelfLifeBG(), 2);
        rule("SHELF_LIFE_DAYS", QStringLiteral("SHELF_LIFE"), l->ColorShelfLifeDAys(), l->ColorShelfLifeDaysBG());
        rule("NELIKVID", QString(), l->ColorNelikvidDAys(), l->ColorNelikvidDaysBG());
        rule("ININVOICESROWSBLOCK", QString(), l->ColorInInvoicesRowsBlock(), l->ColorInInvoicesRowsBlockBG());
    } else {
        rule("NEGATIVE_BALANCE", QString(), clRed, clNone, 2);
        rule("ININVOICESROWSBLOCK", QString(), clNone, TColor(0x00C0C0FF));
    }
    rule("ISMARKING_CARDS", QStringLiteral("ISMARKING_CARDS"), clNone, TColor(0x0000FFFF), 2);
    rule("BAD_SERIES", QStringLiteral("SERIA_CARDS;SERIA_BS;ID_GOODS;NAME_GOODS;ID_PRODUCERS_CARDS;NAME_PRODUCERS;TYPENAME_BS"),
         clRed, clNone, 2);
}

// Tests the row of the given field and applies the rules that hold, in the order written. Several
// can hold at once, and all of them work on the same Font and BG, so moving a test can change
// which colours the user ends up seeing.
void TGetNNKartForm::paintCell(TField* Field, TCellFont& Font, TColor& BG)
{
    TDataSet* ds = Field ? Field->DataSet() : nullptr;
    if (!ds)
        return;
    const TCellPaint cell(DBGrid->ShowColumnProperties(), Field, BG, Font);
    if (!cell.Empty("ACTION_LAB_CARDS"))
        cell.Apply("ACTION_LAB");
    if (cell.Num("BALANCE") < 0)
        cell.Apply("NEGATIVE_BALANCE");
    if (cell.Empty("REG_NUMBER_CARDS"))
        cell.Apply("NOTREGN");
    // A batch lacking both papers gets one combined rule; the two single rules are tried only when
    // at least one paper is there.
    if (cell.Empty("ANALIZE_CARDS") && cell.Empty("CERTIFICATE_CARDS"))
        cell.Apply("NOTCERTIFICATEORANALIZE");
    else {
        if (cell.Empty("ANALIZE_CARDS"))
            cell.Apply("NOTANALIZE");
        if (cell.Empty("CERTIFICATE_CARDS"))
            cell.Apply("NOTCERTIFICATE");
    }
    const QString field = Field->FieldName().toUpper();
    if (field == QLatin1String("CODE_DOC_REASONS_FIRST") || field == QLatin1String("NAME_DOC_REASONS_FIRST")) {
        // the reason's colours unless none, black, or a white background
        const int64_t bg = cell.Num("IN_INVOICES_COLOR"), font = cell.Num("IN_INVOICES_COLOR_FONT");
        if (font != 0 && font != 0x1FFFFFFF)
            Font.Color = TColor(font);
        if (bg != 0 && bg != 0x1FFFFFFF && bg != 0xFFFFFF)
            BG = TColor(bg);
    }
    // A registry price of 0 matters only for goods flagged ISLIVENEED. The second rule is nested,
    // so it needs PRICE_RP to be 0 as well as the registry price.
    if (cell.Num("ISLIVENEED_GOODS") != 0 && cell.Num("PRICE_REGISTRY_CARDS") == 0) {
        cell.Apply("NULLPRICE_REGISTRY");
        if (cell.Num("PRICE_RP") == 0)
            cell.Apply("NULLPRICE_RP");
    }
    if (cell.Num("ISMARKING_CARDS") != 0)
        cell.Apply("ISMARKING_CARDS");
    if (cell.Num("TYPE_BS") > 0)
        cell.Apply("BAD_SERIES");
    if (TAppIniFile* l = AppIniFile(); l && !cell.Empty("SHELF_LIFE_CARDS")) {
        // Both values are cut to whole days, so the time of day cannot make goods expire early.
        // With a limit of 30 days, a date of yesterday is expired, today or 29 days ahead is
        // within the limit, and 30 days ahead gets no mark. A limit of 0 turns the warning off.
        const double shelf = std::floor(cell.Field("SHELF_LIFE_CARDS")->AsDateTime()), today = std::floor(Now());
        if (shelf < today)
            cell.Apply("SHELF_LIFE");
        else if (l->ColorShelfLifeDaysC() > 0 && shelf - today < l->ColorShelfLifeDaysC())
            cell.Apply("SHELF_LIFE_DAYS");
        if (l->ColorNelikvidDaysC() > 0 && !cell.Empty("DATE_DOC_II") &&
            today - cell.Field("DATE_DOC_II")->AsDateTime() > l->ColorNelikvidDaysC())
            cell.Apply("NELIKVID");
    }
    if (cell.Num("BLOCKISENABLED") == 1)
        cell.Apply("ININVOICESROWSBLOCK");
}

bool TGetNNKartForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // a letter or digit typed in the barcode column starts the barcode's editor
    if (Watched == DBGrid && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        TField* f = DBGrid->SelectedField();
        // Ctrl and Alt combinations are let through so that shortcuts keep working in this column.
        if (f && f->FieldName().compare(QLatin1String("BARCODE"), Qt::CaseInsensitive) == 0 && k->text().size() == 1 &&
            k->text()[0].isLetterOrNumber() && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            QString code = k->text();
            // The typed character is the start of the code in the prompt, so it is not lost. The
            // right is checked before the prompt, which saves the user from typing a code that
            // would be refused.
            if (!RefuseBarcode() && AskBarcode(code) && !code.trimmed().isEmpty())
                SaveScanCode(code.trimmed());
            // The key is used up even when the right is missing or the prompt was cancelled, so
            // the grid does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TGetNNKartForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void RegisterGetNNKartForm()
{
    // The factory ignores the owner it is given and returns the shared window, so asking for this
    // form twice does not open a second one.
    RegisterProjectForm(QStringLiteral("TGetNNKartForm"),
                        [](QObject*) -> QObject* { return TGetNNKartForm::CreateOrShow(); });
}

void TGetNNKartForm::AddToCennik()
{
    // The tag list receives the ID of the batch row, not ID_CARDS. Without an open list or a row
    // nothing happens, and a tag list that is already visible is not shown again.
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    try {
        TCennikBufferForm* list = GetCennikBufferForm();
        list->AddID(ds->FieldByName(QStringLiteral("ID"))->AsLargeInt(), true);
        if (!list->isVisible()) list->show();
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка размещения ценников"));
    }
}
