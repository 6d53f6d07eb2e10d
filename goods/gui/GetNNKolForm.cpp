/*
 * Lets the user search goods batches by one kind of code and choose quantities from them in a
 * modal list. A setter fixes the code type and runs Search, which fills TaThis, lays out the
 * columns and returns to the wanted row. Keys caught by eventFilter open a cell editor, EnterValue
 * turns its text into a quantity, and SetQuantity posts it. The post passes through BeforePost,
 * which rates the row in BADTYPE and may cut its quantity, and AfterPost, which adds the cut part
 * as a new row. ActionEnter accepts only when no row is rated bad.
 */
#include "goods/gui/GetNNKolForm.h"

#include "core/DataSetUtils.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/Parsers.h"
#include "core/Wait.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "goods/CardsQueryClient.h"
#include "goods/gui/TaxSummaryForm.h"
#include "gridviews/GridColumns.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {
const char* const kGetNNKolFormSection = "TGetNNKolForm";
// Reads an empty or null value as 0, so rows that were never touched count as having no quantity
// and no fault when ActionEnter scans the list.
int64_t nz(const Variant& v) { return v.IsEmptyOrNull() ? 0 : v.ToInt64(); }
}  // namespace

// Without a database of its own the dialog works on the one of the data module. The shop settings
// are read once, here, so a change made while the dialog is open has no effect on it.
TGetNNKolForm::TGetNNKolForm(QWidget* Parent, TFbDatabase* DB) : QDialog(Parent), m_db(DB)
{
    if (!m_db && DM())
        m_db = DM()->FibDB();
    setObjectName(QStringLiteral("GetNNKolForm"));
    setWindowTitle(QStringLiteral("Карточки товара:"));
    resize(1100, 480);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    EditSelected = new QLineEdit(this);
    EditSelected->setObjectName(QStringLiteral("EditSelected"));
    EditSelected->setToolTip(QStringLiteral("Строка поиска (F12)"));
    EditNull = new QComboBox(this);
    EditNull->setObjectName(QStringLiteral("EditNull"));
    EditNull->addItems({QStringLiteral("Ненулевые остатки"), QStringLiteral("Все остатки")});
    EditOrder = new QComboBox(this);
    EditOrder->setObjectName(QStringLiteral("EditOrder"));
    EditOrder->addItems({QStringLiteral("Наименование, Дата прихода"), QStringLiteral("Наименование, Цена"),
                         QStringLiteral("Дата прихода, Наименование"), QStringLiteral("Цена, Наименование")});
    top->addWidget(EditSelected, 1);
    top->addWidget(EditNull);
    top->addWidget(EditOrder);
    lay->addLayout(top);
    DBGrid1 = new TznDBGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    lay->addWidget(DBGrid1, 1);
    auto* bottom = new QHBoxLayout;
    LabelRecNo = new QLabel(this);
    LabelAside = new QLabel(this);
    LabelAside->setObjectName(QStringLiteral("LabelAside"));
    LabelAside->setStyleSheet(QStringLiteral("QLabel { color: #a00000; font-weight: bold; }"));
    LabelAside->hide();
    BtnEnter = new QPushButton(QStringLiteral("Принять"), this);
    BtnEnter->setObjectName(QStringLiteral("BtnEnter"));
    BtnEnter->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bottom->addWidget(LabelRecNo);
    bottom->addWidget(LabelAside, 1);
    bottom->addWidget(BtnEnter);
    bottom->addWidget(BtnCancel);
    lay->addLayout(bottom);

    // The settings object of the data module fits only when the dialog uses the same database. For
    // another connected database a temporary one is made, and it may go at the end of the
    // constructor because Settings already holds what was read.
    TMyDBIniFile* ini = DM() && m_db == DM()->FibDB() ? DM()->Ini() : nullptr;
    std::unique_ptr<TMyDBIniFile> own;
    if (!ini && m_db && m_db->Connected()) {
        own = std::make_unique<TMyDBIniFile>(m_db);
        ini = own.get();
    }
    Settings = ReadPickerSettings(ini, Local(), m_db);
    if (TAppIniFile* l = Local())
        EditOrder->setCurrentIndex(std::clamp(l->ReadInteger(QLatin1String(kGetNNKolFormSection), QStringLiteral("EditOrder"), 0), 0, 3));
    EditNull->setCurrentIndex(0);

    // "Принять" on Enter, or on Space with the setting.
    BtnEnter->setShortcut(Settings.ChooseCardShortCut < 1 ? QKeySequence(Qt::Key_Return) : QKeySequence(Qt::Key_Space));
    connect(BtnEnter, &QPushButton::clicked, this, [this] { ActionEnter(); });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Both combo boxes repeat the search with the code at hand. While a search is running their
    // changes are ignored, because a nested one would refill TaThis under the first.
    connect(EditNull, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_searching)
            Search();
    });
    connect(EditOrder, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_searching)
            Search();
    });
    // The grid, the search line and the dialog itself share one eventFilter, which tells them
    // apart by the object; a cell editor is added to them when it opens.
    DBGrid1->installEventFilter(this);
    // A move to another cell (by a key or the mouse) ends the code being typed.
    connect(DBGrid1, &TznDBGrid::currentCellChanged, this, [this] { EndTypedCode(); });
    EditSelected->installEventFilter(this);
    installEventFilter(this);
    // A code the scanner reads while the window is open: set aside when the
    // caller takes such codes, else left to the other receivers.
    auto* scans = new TznBarCodeScanerReceiver(this);
    scans->OnBarCode = [this](QString& Code) {
        if (!OnCodeAside || Code.isEmpty())
            return;
        // The code is set aside before it is cleared, since Code is the receiver's own string and
        // clearing it shows that it has been taken.
        SetAside(Code, true);
        Code.clear();
    };

    TaThis.BeforePost = [this](TDataSet&) { BeforePost(); };
    TaThis.AfterPost = [this](TDataSet&) { AfterPost(); };
    TaThis.AfterInsert = [this](TDataSet&) { AfterInsert(); };
    TaThis.AfterScroll = [this](TDataSet&) { FollowCurrent(); };
    RegisterHighlightRules();
    DBGrid1->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) { PaintCell(f, font, bg); };
}

// The grid is a child widget and outlives the member TaThis by a moment, so it has to be detached
// here.
TGetNNKolForm::~TGetNNKolForm()
{
    if (TAppIniFile* l = Local())
        l->WriteInteger(QLatin1String(kGetNNKolFormSection), QStringLiteral("EditOrder"), EditOrder->currentIndex());
    DBGrid1->SetDataSet(nullptr);
}

// A settings object given to the dialog goes before the one of the program. The result can be
// null, and callers test for that.
TAppIniFile* TGetNNKolForm::Local() const { return LocalIni ? LocalIni : AppIniFile(); }

TField* TGetNNKolForm::F(const char* Name) const { return TaThis.FindField(QLatin1String(Name)); }

// Builds a fraction from a pair of columns. A missing or null numerator counts as 0, and a
// missing, null or non-positive denominator as 1, so the fraction never gets a zero below the
// line: 5 with a null denominator is 5, and 5 with 2 is 5/2.
TRational TGetNNKolForm::RowQuantity(const char* Num, const char* Dnmr) const
{
    TField* n = F(Num);
    TField* d = F(Dnmr);
    const int64_t num = n && !n->IsNull() ? n->AsLargeInt() : 0;
    const int32_t den = d && !d->IsNull() && d->AsInteger() > 0 ? d->AsInteger() : 1;
    return TRational(num, den);
}

// False when the setting has no such check or the row has no reason, so rows are barred only on a
// definite answer.
bool TGetNNKolForm::ReasonBarred()
{
    TField* r = F("CODE_DOC_REASONS");
    return Settings.ReasonDisabled && r && !r->IsNull() && Settings.ReasonDisabled(r->AsString());
}

// ---- filter setters -----------------------------------------------------------------

void TGetNNKolForm::SetID_GOODS(int64_t V) { FCodeType = ctID_GOODS; SetCode(QString::number(V)); }
// In this group the type is stored before SetCode, because SetCode searches at once and Search
// chooses its caption and its request by the type.
void TGetNNKolForm::SetCodeGoods(const QString& V) { FCodeType = ctCodeGoods; SetCode(V); }
void TGetNNKolForm::SetBarCode(const QString& V) { FCodeType = ctBarcode; SetCode(V); }
// The price travels as text with up to four decimals and no trailing zeros, so 12.50 is searched
// as 12.5.
void TGetNNKolForm::SetPrice(Currency V) { FCodeType = ctPrice; SetCode(FormatFloat(QStringLiteral("0.####"), V.ToDouble())); }
void TGetNNKolForm::SetPricePartial(Currency V)
{
    FCodeType = ctPricePartial;
    SetCode(FormatFloat(QStringLiteral("0.####"), V.ToDouble()));
}
void TGetNNKolForm::SetSeria(const QString& V) { FCodeType = ctSeria; SetCode(V); }
void TGetNNKolForm::SetNameLike(const QString& V) { FCodeType = ctNameLike; SetCode(V); }
void TGetNNKolForm::SetGoodsJoinCash(const QString& V) { FCodeType = ctGoodsJoinCash; SetCode(V); }
void TGetNNKolForm::SetMNN(const QString& V) { FCodeType = ctMNN; SetCode(V); }
void TGetNNKolForm::SetMNNLike(const QString& V) { FCodeType = ctMNNLike; SetCode(V); }
void TGetNNKolForm::SetID_Cards(int64_t V) { FCodeType = ctID_CARDS; SetCode(QString::number(V)); }

// Searches before it returns, so the caller can ask HasRecords straight after. Setting a second
// code means a second full search.
void TGetNNKolForm::SetCode(const QString& Value)
{
    FCode = Value;
    Search();
}

// ---- search --------------------------------------------------------------------------

void TGetNNKolForm::Search()
{
    QString text;
    switch (FCodeType) {
    case ctID_GOODS: {
        QString name;
        // The name is only for the caption, so without a connection it stays empty and the search
        // goes on.
        if (m_db && m_db->Connected())
            name = LkStr(LkValue(m_db, nullptr, QStringLiteral("select name from goods where id = :ID"),
                                 {{QStringLiteral("ID"), Variant(CardsCodeAsID(FCode))}}));
        text = QStringLiteral("ID товара: ") + FCode + QStringLiteral(" : ") + name;
        break;
    }
    case ctCodeGoods: text = QStringLiteral("Символьнй код: ") + FCode; break;
    case ctBarcode: text = QStringLiteral("Штрихкод: ") + FCode; break;
    case ctPrice: text = QStringLiteral("Цена: ") + FCode; break;
    case ctPricePartial: text = QStringLiteral("Примерная цена: ") + FCode; break;
    case ctSeria: text = QStringLiteral("Серия: ") + FCode; break;
    case ctNameLike: text = QStringLiteral("Часть наименования: ") + FCode; break;
    case ctGoodsJoinCash: text = QStringLiteral("Сопутствующие: ") + FCode; break;
    case ctMNN: text = QStringLiteral("МНН: ") + FCode; break;
    case ctMNNLike: text = QStringLiteral("Часть МНН: ") + FCode; break;
    case ctID_CARDS: text = QStringLiteral("Номер партии: ") + FCode; break;
    default:
        // An unknown type stops here, before the current list has been detached or changed.
        throw Exception(QStringLiteral(
            "Данный функционал пока не реализован, обратитесь в техподдержку, если увидели это сообщение!"));
    }
    setWindowTitle(QStringLiteral("Карточки товаров по параметру: ") + text);
    // The search line shows the code in use, so the user can alter it and press Enter to search
    // again with the same code type.
    EditSelected->setText(FCode);
    // The grid is cut off while TaThis is refilled, and attached again only after the query has
    // ended.
    DBGrid1->SetDataSet(nullptr);
    m_searching = true;
    {
        TMyWait wait(QStringLiteral("Идет поиск товаров по параметру: ") + text, this, this, true);
        wait.SetAdvancedText(QStringLiteral("Для прерывания поиска нажмите ESC"));
        wait.SetStopKey(Qt::Key_Escape);
        TCardsQueryCall call;
        call.Request.FilterCode = FCode;
        call.Request.FilterType = FCodeType;
        call.Request.Order = EditOrder->currentIndex();
        call.Request.CanFreeChoise = CanFreeChoise;
        call.Request.BalancesType = EditNull->currentIndex();
        call.Request.CurrStorage = ThSTORAGE;
        call.CDS = &TaThis;
        call.Wait = &wait;
        call.LocalIni = Local();
        call.Model = m_db;
        call.Settings = QuerySettings;
        const TCardsQueryOutcome r = GetCardsQueryClient(call);
        // AfterOpen is for a list that was actually loaded, whether remotely or locally. Any other
        // outcome skips it, and the steps below then depend on whether TaThis is open.
        if (r == cqRemote || r == cqLocal)
            AfterOpen();
    }
    m_searching = false;
    DBGrid1->SetDataSet(&TaThis);
    if (TaThis.Active())
        SetDefaultColumns();
    if (TaThis.Active()) {
        // ORDER_FIELD carries the order asked for and also places a split row next to its source.
        // The index is set before First and Locate so that the cursor is placed in the sorted
        // list.
        TaThis.SetIndexFieldNames(QStringLiteral("ORDER_FIELD"));
        TaThis.First();
        // ThID is the batch the caller wants to start on; when it is 0 or not in the list, the
        // first row is not searched away from.
        if (ThID != 0)
            TaThis.Locate(QStringLiteral("ID"), Variant(ThID));
        DBGrid1->SetSelectedIndex(0);
        FollowCurrent();
    }
}

// Rebuilds the columns after each search, because the set of fields can differ; a column whose
// field is absent from the result is skipped.
void TGetNNKolForm::SetDefaultColumns()
{
    static const struct {
        const char* field;
        const char* caption;
        int width;
    } cols[] = {
        {"NAME_GOODS", "Наименование", 260},
        {"THQUANTITY_STRING", "Выбрано|Кол-во", 70},
        {"THQUANTITY_PACK", "Выбрано|Упак.", 50},
        {"PLACE_CAP", "В упак.", 50},
        {"BALANCE_STRING", "Остаток", 70},
        {"PRICE_OUT", "Цена", 70},
        {"SERIA_CARDS", "Серия", 80},
        {"SHELF_LIFE_CARDS", "Срок годности", 90},
        {"PERCENT", "Наценка|%", 55},
        {"PERCENT_FIRST", "Наценка|от произв., %", 75},
        {"MAXPERCENT", "Наценка|макс., %", 60},
        {"MAXPRICE_OUT", "Макс. цена", 70},
        {"PRICE_CARDS", "Цена закупки", 75},
        {"NAME_PRODUCERS", "Производитель", 140},
        {"NAME_ORGS", "Поставщик", 140},
        {"DATE_DOC_II", "Дата прихода", 80},
        {"NAME_STORAGE", "Склад", 150},
        {"ISLIVENEED_GOODS", "ЖВ", 30},
        {"ISANALOGUE", "Аналог", 45},
        {"BARCODE_CARDS", "Штрихкод", 100},
    };
    DBGrid1->Columns().Clear();
    for (const auto& c : cols) {
        if (!TaThis.FindField(QLatin1String(c.field)))
            continue;
        TznColumn* col = DBGrid1->Columns().Add(QLatin1String(c.field));
        col->Title.Caption = QString::fromUtf8(c.caption);
        col->SetWidth(c.width);
        // The grid's own editing is switched off in every column. Values are typed into the editor
        // laid over the cell, so that they pass through EnterValue and its checks.
        col->ReadOnly = true;
    }
    DBGrid1->ColumnsChanged();
}

// Forgets the goods of the former list first, so a row inserted before the cursor has moved cannot
// take its values from there. The calculated columns are filled before the formats are given out.
void TGetNNKolForm::AfterOpen()
{
    CurrBuffID_GOODS = 0;
    CurrBuffNN.clear();
    CurrBuffPrice = Currency();
    FillPickerCalcColumns(TaThis, Settings);
    for (int i = 0; i < TaThis.FieldCount(); ++i) {
        TField* f = TaThis.Fields(i);
        const QString n = f->FieldName().toUpper();
        const TFieldType t = f->DataType();
        const bool numeric = t == ftSmallint || t == ftInteger || t == ftLargeint || t == ftFloat || t == ftCurrency ||
                             t == ftBCD || t == ftFMTBcd || t == ftWord;
        // The formats below are for numbers only, and a field takes the first one whose test it
        // meets. A flag shows its word when positive and a blank when 0.
        if (!numeric)
            continue;
        if (n.startsWith(QLatin1String("ISNARCOTIC"))) f->DisplayFormat = QStringLiteral("НАРК; ; ;");
        else if (n.startsWith(QLatin1String("ISLIVENEED"))) f->DisplayFormat = QStringLiteral("ЖВ; ; ;");
        else if (n.startsWith(QLatin1String("ISRECEPTED"))) f->DisplayFormat = QStringLiteral("РЕЦЕПТ; ; ;");
        else if (n.startsWith(QLatin1String("ISFLOATBARCOD"))) f->DisplayFormat = QStringLiteral("ВЕС; ; ;");
        else if (n.startsWith(QLatin1String("ISMARKING"))) f->DisplayFormat = QStringLiteral("М; ; ;");
        else if (n.startsWith(QLatin1String("ISNEEDRECEPT")) || n == QLatin1String("ISANALOGUE")) f->DisplayFormat = QStringLiteral("V;; ;");
        else if (n == QLatin1String("FOUND_SPEC")) f->DisplayFormat = QStringLiteral("КОНТРАКТ;; ;");
        else if (n.contains(QLatin1String("SUMMA")) || n.contains(QLatin1String("PRICE"))) f->DisplayFormat = QStringLiteral(",#0.00;; ;");
        else if (n.contains(QLatin1String("TIME"))) f->DisplayFormat = QStringLiteral(",hh:nn:ss");
    }
    DBGrid1->setFocus();
}

// Remembers goods, code and price of the current row, for AfterInsert to use once the cursor has
// left that row. It runs after a scroll and at the end of a search; an empty list leaves the
// remembered values as they are.
void TGetNNKolForm::FollowCurrent()
{
    if (!TaThis.Active() || TaThis.IsEmpty())
        return;
    TField* g = F("ID_GOODS");
    TField* c = F("CODE_GOODS");
    TField* p = F("PRICE_OUT");
    CurrBuffID_GOODS = g && !g->IsNull() ? g->AsLargeInt() : 0;
    CurrBuffNN = c ? c->AsString() : QString();
    CurrBuffPrice = p && !p->IsNull() ? p->Value().ToCurrency() : Currency();
    LabelRecNo->setText(RecNoText(TaThis));
}

// ---- questions --------------------------------------------------------------------------

bool TGetNNKolForm::HasRecords() { return PickerHasRecords(TaThis); }

bool TGetNNKolForm::HasMultiRecords() { return PickerHasMultiRecords(TaThis); }

bool TGetNNKolForm::HasDivNum() { return PickerHasDivNum(TaThis); }

// ---- quantities -------------------------------------------------------------------------

void TGetNNKolForm::SetQuantity(const TRational& Q)
{
    const TDataSetState was = TaThis.State();
    if (was != dsEdit && was != dsInsert)
        TaThis.Edit();
    F("THQUANTITY")->SetValue(Variant(Q.Numerator));
    F("THQUANTITY_DNMR")->SetValue(Q.DNMR_VAR());
    F("THQUANTITY_STRING")->SetValue(Q.AsNormStringVar());
    TField* cap = F("PLACE_CAP");
    if (cap && !cap->IsNull() && cap->AsInteger() != 0) {
        const int64_t d = Q.Denominator > 0 ? Q.Denominator : 1;
        // Two whole-number divisions, so packs are rounded towards zero: 25/2 with 4 in a pack
        // gives 12, then 3 packs. An empty or zero pack size leaves the old number of packs.
        F("THQUANTITY_PACK")->SetValue(Variant(int(Q.Numerator / d / cap->AsInteger())));
    }
    TaThis.Post();
    // A caller that was already editing gets the row back in edit state. ActionEnter posts such a
    // row again before it reads the ratings.
    if (was == dsEdit || was == dsInsert)
        TaThis.Edit();
}

// Runs inside each post of TaThis, so what it writes to the row is saved by the same post. It
// leaves the split, if there is one, in the Dublicate fields for AfterPost, and clears them first
// so that a former split is not repeated.
void TGetNNKolForm::BeforePost()
{
    DublicateID_GOODS = 0;
    DublicateQuantity = TRational(0);
    DublicatePrice = Currency();
    DublicateSeria.clear();
    // Posts made with the controls off are internal ones and are not rated; as the Dublicate
    // fields are already empty, they cause no split either.
    if (TaThis.ControlsDisabled())
        return;
    TField* bad = F("BADTYPE");
    // The row is cleared of its former rating before the new check, so correcting a quantity is
    // enough to make the row acceptable again.
    bad->SetValue(Variant(0));
    try {
        TPickerRow r;
        TField* id = F("ID");
        r.ID = id && !id->IsNull() ? id->AsLargeInt() : 0;
        r.ID_GOODS = F("ID_GOODS")->IsNull() ? 0 : F("ID_GOODS")->AsLargeInt();
        r.CODE_GOODS = F("CODE_GOODS")->AsString();
        r.CODE_DOC_REASONS = F("CODE_DOC_REASONS")->AsString();
        r.BLOCKISENABLED = F("BLOCKISENABLED")->IsNull() ? 0 : F("BLOCKISENABLED")->AsInteger();
        r.ISMARKING_CARDS = F("ISMARKING_CARDS")->IsNull() ? 0 : F("ISMARKING_CARDS")->AsInteger();
        r.ISFLOATBARCOD_GOODS = F("ISFLOATBARCOD_GOODS")->IsNull() ? 0 : F("ISFLOATBARCOD_GOODS")->AsInteger();
        r.PRICE_OUT = F("PRICE_OUT")->IsNull() ? Currency() : F("PRICE_OUT")->Value().ToCurrency();
        r.SERIA_CARDS = F("SERIA_CARDS")->AsString();
        // Three fractions go into the check: T is the chosen quantity, R the QUANTITY column and B
        // the balance, each with null read as 0.
        r.T = RowQuantity("THQUANTITY", "THQUANTITY_DNMR");
        r.R = RowQuantity("QUANTITY", "QUANTITY_DNMR");
        r.B = RowQuantity("BALANCE", "BALANCE_DNMR");
        const TPickerCheck c = CheckPickerRow(r, Settings, NoCheckBalances);
        bad->SetValue(Variant(c.BadType));
        // The row keeps NewQuantity and the Excess goes to AfterPost. The number and the text are
        // rewritten together here, because SetQuantity had filled them with the uncut quantity.
        if (c.Split) {
            DublicateID_GOODS = r.ID_GOODS;
            DublicateQuantity = c.Excess;
            DublicatePrice = ToMoney((long double)r.PRICE_OUT.ToDouble());
            DublicateSeria = r.SERIA_CARDS;
            F("THQUANTITY")->SetValue(Variant(c.NewQuantity.Numerator));
            F("THQUANTITY_DNMR")->SetValue(c.NewQuantity.DNMR_VAR());
            F("THQUANTITY_STRING")->SetValue(c.NewQuantity.AsNormStringVar());
        }
        if (!c.Warning.isEmpty())
            CreateHintW(c.Warning);
    } catch (const Exception& e) {
        // The row is kept, but "Принять" refuses it until it is entered again.
        bad->SetValue(Variant(int(btCheckFailed)));
        CreateHintE(e.Message(), QStringLiteral("Ошибка при сохранении записи"));
    }
}

// Finishes a split begun in BeforePost. It cannot be done there, since a second row cannot be
// added while the first is still being posted.
void TGetNNKolForm::AfterPost()
{
    if (DublicateID_GOODS == 0)
        return;
    // The values are moved to locals and the fields emptied before anything is written, so a
    // further post finds no goods id and returns at the top.
    const int64_t goods = DublicateID_GOODS;
    const TRational q = DublicateQuantity;
    const Currency price = DublicatePrice;
    const QString seria = DublicateSeria;
    DublicateID_GOODS = 0;
    DublicateQuantity = TRational(0);
    DublicatePrice = Currency();
    DublicateSeria.clear();
    // With the controls off, BeforePost and AfterInsert return at once, so the added row is
    // neither rated nor filled with remembered goods, and the grid does not redraw halfway.
    TaThis.DisableControls();
    TClientDataSet second;
    // The clone shares the records but has its own cursor, so the row is added to the same list
    // while TaThis stays on the row just posted.
    second.CloneCursor(&TaThis, false);
    second.Append();
    second.FieldByName(QStringLiteral("ID_GOODS"))->SetValue(Variant(goods));
    second.FieldByName(QStringLiteral("PRICE_OUT"))->SetValue(Variant(price));
    second.FieldByName(QStringLiteral("SERIA_CARDS"))->SetValue(Variant(seria));
    second.FieldByName(QStringLiteral("THQUANTITY"))->SetValue(Variant(q.Numerator));
    second.FieldByName(QStringLiteral("THQUANTITY_DNMR"))->SetValue(q.DNMR_VAR());
    second.FieldByName(QStringLiteral("THQUANTITY_STRING"))->SetValue(q.AsNormStringVar());
    second.FieldByName(QStringLiteral("BADTYPE"))->SetValue(Variant(0));
    // The new row is numbered right after the one it came from.
    second.FieldByName(QStringLiteral("ORDER_FIELD"))
        ->SetValue(Variant(TaThis.FieldByName(QStringLiteral("ORDER_FIELD"))->AsInteger() + 1));
    second.Post();
    TaThis.EnableControls();
}

// Gives a row inserted by the user the goods, price and code of the row it was inserted from. This
// is done only for goods that may be chosen without a batch; otherwise the row stays blank and
// ActionEnter cancels it.
void TGetNNKolForm::AfterInsert()
{
    if (TaThis.ControlsDisabled() || CurrBuffID_GOODS == 0 || !Settings.MayChooseWithoutBatch(CurrBuffNN))
        return;
    F("ID_GOODS")->SetValue(Variant(CurrBuffID_GOODS));
    F("PRICE_OUT")->SetValue(Variant(CurrBuffPrice));
    F("CODE_GOODS")->SetValue(Variant(CurrBuffNN));
}

// ---- "Принять" ------------------------------------------------------------------------

bool TGetNNKolForm::ActionEnter()
{
    // In the search line Enter means a new search, not acceptance. The focus moves to the list
    // only when something was found, so a mistyped code can be corrected at once.
    if (EditSelected->hasFocus()) {
        FCode = EditSelected->text();
        Search();
        if (HasRecords())
            DBGrid1->setFocus();
        return false;
    }
    if (!TaThis.Active())
        return false;
    if (TaThis.State() == dsInsert) {
        TField* c = F("CODE_GOODS");
        // An unfinished row for goods that need a batch is dropped rather than posted.
        if (!Settings.MayChooseWithoutBatch(c ? c->AsString() : QString())) {
            TaThis.Cancel();
            return false;
        }
    }
    // The post has to come before the scan, because it is BeforePost that writes the rating of
    // this row.
    if (TaThis.State() == dsEdit || TaThis.State() == dsInsert)
        TaThis.Post();
    TField* bad = F("BADTYPE");
    // One bad row anywhere in the list stops the acceptance, not just the current one. The first
    // found is the one explained to the user.
    for (int r = 0; r < TaThis.RecordCount(); ++r) {
        const int b = int(nz(TaThis.ValueAt(r, bad)));
        if (b != 0) {
            CreateHint(PickerBadTypeMessage(b), PickerBadTypeTitle(b), PickerBadTypeSeconds(b), QString(), mtWarning);
            return false;
        }
    }
    const TBookmark here = TaThis.GetBookmark();
    // The current row is looked at first, and the whole list only when it has no quantity. Any
    // value but 0 counts, and the denominator plays no part in that.
    bool any = !TaThis.IsEmpty() && !F("THQUANTITY")->IsNull() && F("THQUANTITY")->AsLargeInt() != 0;
    if (!any && !TaThis.IsEmpty()) {
        TField* q = F("THQUANTITY");
        for (int r = 0; r < TaThis.RecordCount() && !any; ++r)
            any = nz(TaThis.ValueAt(r, q)) != 0;
    }
    if (any) {
        accept();
        return true;
    }
    if (TaThis.BookmarkValid(here))
        TaThis.GotoBookmark(here);
    // From here on nothing has been entered. A positive ChooseCardOne means the user must type the
    // quantity, so the default is not put in for them.
    if (TaThis.IsEmpty() || Settings.ChooseCardOne > 0)
        return false;
    // The default is given only when the balance covers it whole: with a default of 2 and a
    // balance of 3/2 the dialog stays open, with 1 it goes on.
    if (DefaultQuantity > RowQuantity("BALANCE", "BALANCE_DNMR"))
        return false;
    TField* block = F("BLOCKISENABLED");
    if (ReasonBarred() || (block && !block->IsNull() && block->AsInteger() == 1)) {
        CreateHintW(QStringLiteral("Данный товар запрещен к отгрузке"));
        return false;
    }
    SetQuantity(DefaultQuantity);
    // SetQuantity has posted the row, so the rating read here is that of the default quantity; a
    // bad row keeps the dialog open.
    if (F("BADTYPE")->AsInteger() != 0)
        return false;
    accept();
    return true;
}

// ---- typing into the cells ------------------------------------------------------------

bool TGetNNKolForm::EnterValue(const QString& Column, const QString& Text, int Key)
{
    const QString col = Column.toUpper();
    try {
        if (col == QLatin1String("THQUANTITY_STRING")) {
            TRational q;
            try {
                q = ParseTypedQuantity(Text);
            } catch (const Exception& e) {
                CreateHint(e.Message(), QStringLiteral("Неверно введено количество"), -1, QString(), mtWarning);
                // The editor comes back with the wrong text in it, so the user corrects it and
                // need not type it again. This error is caught here because the outer handler
                // would just report it.
                OpenEditor(Column, Text);
                return false;
            }
            SetQuantity(q);
        } else {
            bool ok = false;
            const qlonglong v = Text.trimmed().toLongLong(&ok);
            // The validator lets an empty text or a lone minus through; neither is a number, so
            // the cell keeps its value.
            if (!ok)
                return false;
            if (col == QLatin1String("THQUANTITY_PACK")) {
                const int64_t cap = F("PLACE_CAP")->IsNull() ? 0 : F("PLACE_CAP")->AsInteger();
                // Packs mean nothing without a pack size. TypingStartsQuantity does not open the
                // editor in that case, and this test holds for other callers.
                if (cap == 0)
                    return false;
                SetQuantity(PacksQuantity(v, cap));
            } else if (col == QLatin1String("PLACE_CAP")) {
                const int64_t packs = F("THQUANTITY_PACK")->IsNull() ? 0 : F("THQUANTITY_PACK")->AsInteger();
                if (packs == 0)
                    return false;
                // The column stores an int, so a larger number is refused before the row is
                // touched and not cut down silently.
                if (v < INT32_MIN || v > INT32_MAX)
                    throw EIntOverflow();
                const TRational q = PacksQuantity(packs, v);
                // The row is put into edit state first so that the pack size and the quantity are
                // saved by one post. SetQuantity needs the new size in place to work out the
                // packs.
                TaThis.Edit();
                F("PLACE_CAP")->SetValue(Variant(int(v)));
                SetQuantity(q);
            } else if (col == QLatin1String("THQUANTITY")) {
                // Only the numerator is typed here and the denominator stays: with 2 below the
                // line, typing 5 makes 5/2.
                const int32_t d = F("THQUANTITY_DNMR")->IsNull() ? 1 : std::max(1, F("THQUANTITY_DNMR")->AsInteger());
                SetQuantity(TRational(int64_t(v), d));
            } else {
                return false;
            }
        }
    } catch (const Exception& e) {
        // A row left in edit state by a failed step is put back, so half a change cannot be posted
        // by a later move.
        if (TaThis.State() == dsEdit)
            TaThis.Cancel();
        CreateHintE(e.Message());
        return false;
    }
    // Down and Up go on to the neighbouring row, for filling several rows in turn. Other keys lead
    // to ActionEnter, unless a whole number was typed over a fraction.
    if (Key == Qt::Key_Down) {
        TaThis.Next();
    } else if (Key == Qt::Key_Up) {
        TaThis.Prior();
    } else if (col != QLatin1String("THQUANTITY_STRING")) {
        const int d = F("THQUANTITY_DNMR")->IsNull() ? 0 : F("THQUANTITY_DNMR")->AsInteger();
        // With a denominator of 2 or more the number typed was just the upper part, so the
        // selection goes to the text column for the user to see the fraction before accepting.
        // Null or 1 accepts at once.
        if (d < 2)
            ActionEnter();
        else if (TField* s = F("THQUANTITY_STRING"))
            DBGrid1->SetSelectedField(s);
    } else {
        ActionEnter();
    }
    return true;
}

// Lays a line editor over the selected cell. Start holds the key that opened it, so the first
// digit is kept and further ones follow it; with SelectAll the next key replaces the old value.
void TGetNNKolForm::OpenEditor(const QString& Column, const QString& Start, bool SelectAll)
{
    if (m_editor)
        m_editor->deleteLater();
    // The column is remembered because the selected cell can be another one by the time the text
    // is taken over.
    m_editorColumn = Column;
    auto* e = new QLineEdit(DBGrid1->viewport());
    e->setObjectName(QStringLiteral("CellEditor"));
    // Whole-number columns take digits with an optional minus. The text column has no validator,
    // since ParseTypedQuantity has to see fractions too.
    if (Column.toUpper() != QLatin1String("THQUANTITY_STRING"))
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d*")), e));
    e->setText(Start);
    if (SelectAll)
        e->selectAll();
    // Over the current cell (the grid gives it on the screen).
    QRect r = DBGrid1->SelectedCoord();
    r.moveTopLeft(DBGrid1->viewport()->mapFromGlobal(r.topLeft()));
    if (r.width() < 60)
        r.setWidth(80);
    e->setGeometry(r);
    e->installEventFilter(this);
    e->show();
    e->setFocus();
    m_editor = e;
}

// Packs can be typed only when a pack size is set, and a pack size only when there are packs,
// because each needs the other to give a quantity. The two quantity columns are open on any row.
bool TGetNNKolForm::TypingStartsQuantity() const
{
    TField* f = DBGrid1->SelectedField();
    if (!f || !TaThis.Active())
        return false;
    const QString col = f->FieldName().toUpper();
    const bool capSet = F("PLACE_CAP") && !F("PLACE_CAP")->IsNull() && F("PLACE_CAP")->AsInteger() != 0;
    const bool packsSet = F("THQUANTITY_PACK") && !F("THQUANTITY_PACK")->IsNull() && F("THQUANTITY_PACK")->AsInteger() != 0;
    return (col == QLatin1String("THQUANTITY_PACK") && capSet) || (col == QLatin1String("PLACE_CAP") && packsSet) ||
           col == QLatin1String("THQUANTITY") || col == QLatin1String("THQUANTITY_STRING");
}

bool TGetNNKolForm::TypingStartsCode() const
{
    TField* f = DBGrid1->SelectedField();
    return f && f->FieldName().compare(QLatin1String("NAME_GOODS"), Qt::CaseInsensitive) == 0;
}

// Drops a half-typed code when the user moves away; it is not set aside, as it was never finished
// with Enter.
void TGetNNKolForm::EndTypedCode()
{
    if (m_typed.isEmpty())
        return;
    m_typed.clear();
    ShowAside();
}

// Collects a code typed by hand over the list, and answers true when it has used the key. Enter
// finishes the code, Backspace shortens it and Escape drops it. With nothing typed these keys are
// left to their usual work, so Enter still accepts and Escape still closes.
bool TGetNNKolForm::TakeAsideKey(QKeyEvent* Key)
{
    const int key = Key->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (m_typed.isEmpty())
            return false;
        const QString code = m_typed.trimmed();
        m_typed.clear();
        // A code of nothing but spaces is thrown away, yet the Enter counts as used and does not
        // accept the dialog.
        if (!code.isEmpty())
            SetAside(code, false);
        ShowAside();
        return true;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Escape) {
        if (m_typed.isEmpty())
            return false;
        if (key == Qt::Key_Backspace)
            m_typed.chop(1);
        else
            m_typed.clear();
        ShowAside();
        return true;
    }
    switch (key) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta: case Qt::Key_AltGr:
        return false;  // on the way to a character
    default: break;
    }
    const QString t = Key->text();
    // Any other key that types nothing (a move, F2) ends the code being typed:
    // the digits after it go where the user went.
    if (t.isEmpty() || !t[0].isPrint()) {
        EndTypedCode();
        return false;
    }
    if (Key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    // A code starts with a digit typed in the name column (or with a mark's
    // group separator anywhere); once started it takes what a mark holds, but
    // no space (the key of "Принять" with the shop's setting).
    if (t.size() != 1 || (m_typed.isEmpty() ? !(t[0] == QChar(0x1D) || (t[0].isDigit() && TypingStartsCode())) : t[0] == u' '))
        return false;
    m_typed += t;
    ShowAside();
    return true;
}

// The code joins the list shown at the bottom before the caller is told, so it is already visible
// if the callback opens something of its own.
void TGetNNKolForm::SetAside(const QString& Code, bool FromScanner)
{
    m_aside << Code;
    ShowAside();
    if (OnCodeAside)
        OnCodeAside(Code, FromScanner);
}

// Builds the label anew from both lists of state. With 123 and 456 set aside and 78 being typed it
// shows both codes joined by a comma, then the typed part; with neither the label is hidden.
void TGetNNKolForm::ShowAside()
{
    QStringList parts;
    if (!m_aside.isEmpty())
        parts << QStringLiteral("Отложено до выбора: ") + m_aside.join(QStringLiteral(", "));
    if (!m_typed.isEmpty())
        parts << QStringLiteral("Набирается код: ") + m_typed;
    LabelAside->setText(parts.join(QStringLiteral("; ")));
    LabelAside->setVisible(!parts.isEmpty());
}

bool TGetNNKolForm::eventFilter(QObject* Obj, QEvent* Ev)
{
    // A code being typed into the list keeps Enter for itself.
    if (Ev->type() == QEvent::ShortcutOverride && Obj == DBGrid1 && OnCodeAside && !m_typed.isEmpty()) {
        const int key = static_cast<QKeyEvent*>(Ev)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Ev->accept();
            return true;
        }
    }
    if (Ev->type() != QEvent::KeyPress)
        return QDialog::eventFilter(Obj, Ev);
    auto* k = static_cast<QKeyEvent*>(Ev);
    if (k->key() == Qt::Key_F12) {
        if (EditSelected->hasFocus())
            DBGrid1->setFocus();
        else
            EditSelected->setFocus();
        return true;
    }
    if (m_editor && Obj == m_editor.data()) {
        const int key = k->key();
        // Escape is used up here, since it would otherwise reach the dialog and close it; the text
        // is dropped and the row is unchanged.
        if (key == Qt::Key_Escape) {
            m_editor->deleteLater();
            DBGrid1->setFocus();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down || key == Qt::Key_Up ||
            key == Qt::Key_Tab) {
            QPointer<QLineEdit> e = m_editor;
            const QString text = e->text();
            e->hide();
            e->deleteLater();
            // The text is taken and the editor let go before EnterValue runs, because a wrong
            // quantity makes it open a new editor, which must not be mixed up with this one.
            m_editor = nullptr;
            DBGrid1->setFocus();
            EnterValue(m_editorColumn, text, key);
            return true;
        }
        // Other keys go on to the editor, so that it can handle the typing itself.
        return false;
    }
    if (Obj == EditSelected && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
        ActionEnter();
        return true;
    }
    // Comes before the quantity keys, so the digits of a code already begun are added to the code
    // and do not open an editor.
    if (Obj == DBGrid1 && OnCodeAside && TakeAsideKey(k))
        return true;
    if (Obj == DBGrid1 && TaThis.Active()) {
        const QString t = k->text();
        const bool digit = t.size() == 1 && t[0].isDigit();
        const bool back = k->key() == Qt::Key_Backspace;
        // A digit starts the editor with itself as the text, and Backspace starts it empty, to
        // type the value afresh.
        if ((digit || back) && TypingStartsQuantity()) {
            OpenEditor(DBGrid1->SelectedField()->FieldName().toUpper(), back ? QString() : t);
            return true;
        }
        // F2 opens the quantity's editor with the quantity as it is.
        if (k->key() == Qt::Key_F2 && k->modifiers() == Qt::NoModifier && TypingStartsQuantity()) {
            TField* f = DBGrid1->SelectedField();
            OpenEditor(f->FieldName().toUpper(), f->IsNull() ? QString() : f->AsString(), true);
            return true;
        }
    }
    return QDialog::eventFilter(Obj, Ev);
}

// ---- highlighting ----------------------------------------------------------------------

void TGetNNKolForm::RegisterHighlightRules()
{
    TAppIniFile* l = Local();
    auto style = [](TColor bg, TColor font, bool bold) { return CellStyle{font, bg, bold ? 2 : 0}; };
    const QString prices = QStringLiteral("PRICE_IN;PRICE_OUT;PRICE;PRICE_REGISTRY;PRICE_RP;PERCENT;PERCENT_FIRST;PRICE_FIRST");
    const QString shelf = QStringLiteral("SHELF_LIFE;SHELF_LIFE_CARDS");
    auto set = [&](const char* name, const QString& fields, const CellStyle& s) {
        DBGrid1->SetShowColumnProperty(QLatin1String(name), fields, s);
    };
    if (!l) {
        set("BAD_TYPE", QString(), CellStyle{0x0000FF, clNone, 2});
        return;
    }
    set("ACTION_LAB", QString(), style(l->ColorAction_LabBg(), l->ColorAction_Lab(), false));
    set("BALANCE", QString(), style(l->ColorMinusOstatBG(), l->ColorMinusOstat(), true));
    set("NOTANALIZE", QString(), style(l->ColorNotAnalizeBG(), l->ColorNotAnalize(), false));
    set("NOTREG_NUMBER", QString(), style(l->ColorNotrEgNBG(), l->ColorNotrEgN(), false));
    set("NOTSERTIFICATE", QString(), style(l->ColorNotSertifBG(), l->ColorNotSertif(), false));
    set("NOTSERTIFICATE_OR_ANALIZE", QString(), style(l->ColorNotSertifOrAnalizeBG(), l->ColorNotSertifOrAnalize(), false));
    set("SHELF_LIFE", shelf, style(l->ColorShelfLifeBG(), l->ColorShelfLife(), false));
    set("SHELF_LIFE_DAYS", shelf, style(l->ColorShelfLifeDaysBG(), l->ColorShelfLifeDAys(), false));
    set("NELIKVID", QString(), style(l->ColorNelikvidDaysBG(), l->ColorNelikvidDAys(), false));
    set("PRICE_RP", prices, style(l->ColorNullPriceRegBg(), l->ColorNullPriceReg(), false));
    set("PRICE_REGISTRY", prices, style(l->ColorNullPriceRegAllBg(), l->ColorNullPriceRegAll(), false));
    set("DISABLED_OSNOV", QString(), style(l->ColorDisabledPrOsnovBg(), l->ColorDisabledPrOsnov(), false));
    set("ININVOICESROWSBLOCK", QString(), style(l->ColorInInvoicesRowsBlockBG(), l->ColorInInvoicesRowsBlock(), false));
    set("BAD_TYPE", QString(), CellStyle{0x0000FF, clNone, 2});
    set("ANALOGUE", QString(), style(l->ColorCashAnalogueBG(), l->ColorCashAnalogue(), l->ColorCashAnalogueBold()));
}

// Tries the rules in a fixed order for the row that holds the cell. Several may hold together and
// they all work on the same Background and Font, so the order is part of the result.
void TGetNNKolForm::PaintCell(TField* Field, TCellFont& Font, TColor& Background)
{
    if (!TaThis.Active() || TaThis.IsEmpty() || !Field)
        return;
    auto empty = [&](const char* n) {
        TField* f = F(n);
        return !f || f->IsNull() || f->AsString().trimmed().isEmpty();
    };
    auto num = [&](const char* n) {
        TField* f = F(n);
        return f && !f->IsNull() ? f->AsFloat() : 0.0;
    };
    auto apply = [&](const char* rule) { DBGrid1->ShowColumnProperties().GetValue(QLatin1String(rule), Field, Background, Font); };
    // Rows without a goods code are not marked for missing papers. A row added by AfterPost is
    // such a case, as no code is written to it there.
    const bool hasCode = !F("CODE_GOODS")->IsNull();
    const TRational B = RowQuantity("BALANCE", "BALANCE_DNMR");
    const TRational T = RowQuantity("THQUANTITY", "THQUANTITY_DNMR");
    const double today = std::floor(Now());
    if (!empty("ACTION_LAB_CARDS")) apply("ACTION_LAB");
    // Marks a negative balance and also a choice above the balance: 3 in stock and 5 chosen is
    // marked although the balance is positive.
    if (B < TRational(0) || B < T) apply("BALANCE");
    if (empty("ANALIZE_CARDS") && hasCode) apply("NOTANALIZE");
    if (empty("REG_NUMBER_CARDS") && hasCode) apply("NOTREG_NUMBER");
    if (empty("CERTIFICATE_CARDS") && hasCode) apply("NOTSERTIFICATE");
    if (empty("CERTIFICATE_CARDS") && empty("ANALIZE_CARDS") && hasCode) apply("NOTSERTIFICATE_OR_ANALIZE");
    TAppIniFile* l = Local();
    if (!empty("SHELF_LIFE_CARDS")) {
        const double shelf = F("SHELF_LIFE_CARDS")->AsDateTime();
        // A date before today is expired; with a limit of 30 days, today up to 29 days ahead is
        // marked as near its end and 30 days ahead is not. Without program settings only the
        // expiry is tested.
        if (shelf < today)
            apply("SHELF_LIFE");
        else if (l && l->ColorShelfLifeDaysC() > 0 && shelf - today < l->ColorShelfLifeDaysC())
            apply("SHELF_LIFE_DAYS");
    }
    // Counts the days since the batch came in: with a limit of 90, a batch of 91 days is marked
    // and one of 90 is not. A limit of 0 turns the rule off.
    if (l && l->ColorNelikvidDaysC() > 0 && !empty("DATE_DOC_II") &&
        today - F("DATE_DOC_II")->AsDateTime() > l->ColorNelikvidDaysC())
        apply("NELIKVID");
    if (num("ISLIVENEED_GOODS") != 0 && num("PRICE_RP") == 0) apply("PRICE_RP");
    if (num("ISLIVENEED_GOODS") != 0 && num("PRICE_REGISTRY_CARDS") == 0) apply("PRICE_REGISTRY");
    if (ReasonBarred()) apply("DISABLED_OSNOV");
    if (num("BLOCKISENABLED") == 1) apply("ININVOICESROWSBLOCK");
    if (num("BADTYPE") != 0) apply("BAD_TYPE");
    if (num("ISANALOGUE") != 0) apply("ANALOGUE");
}

void RegisterGetNNKolForm()
{
    // Makes a new dialog for each request, on the database of the data module. An owner that is
    // not a widget leaves it without a parent.
    RegisterProjectForm(QStringLiteral("TGetNNKolForm"), [](QObject* owner) -> QObject* {
        return new TGetNNKolForm(qobject_cast<QWidget*>(owner));
    });
}
