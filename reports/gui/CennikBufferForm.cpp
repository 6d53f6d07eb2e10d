/*
 * Collects goods rows in an in-memory table, TaNN, shows them in a grid for ticking and editing,
 * and prints them as price labels, shelf cards or barcode labels through TRepoManager. Callers
 * hand over rows with PutRowsToCennikBuffer, which may first ask which rows to take; AddID then
 * reads each one from the database with CennikRowSQL. Reports do not run on TaNN itself but on
 * CDSBC, a copy rebuilt for each print. One window exists at a time, held in gBuffer; it deletes
 * itself on close, and the list goes with it, while the print settings are read in the constructor
 * and written back in the destructor.
 */
#include "reports/gui/CennikBufferForm.h"

#include "core/DataFolder.h"
#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Rational.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/Prompts.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "gridviews/ZnDBGrid.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <cfenv>
#include <cmath>

namespace {
const char* const kClass = "TCennikBufferForm";
const char* const kSetupClass = "TPrintSetupKartForm";
// A QPointer turns null by itself when the window is deleted on close, so GetCennikBufferForm then
// makes a new one instead of returning a dangling pointer.
QPointer<TCennikBufferForm> gBuffer;
// When set, it is called in place of the setup dialog's exec(), and its result is read as the
// dialog's result code.
std::function<int(TPrintSetupKartForm&)> gSetupExec;

// The literals hold Cyrillic text in UTF-8, which QLatin1String would garble; that one is kept for
// plain ASCII names.
QString s(const char* Text) { return QString::fromUtf8(Text); }
}  // namespace

// ---------------------------------------------------------------------------
// The label arithmetic.

int CennikLabelCount(int64_t Num, int64_t Dnmr)
{
    // A zero denominator counts as 1. Halves go to the even neighbour: 5/2 gives 2 labels, 7/2
    // gives 4, and 1/2 gives 0, which makes BuildCennikLabelCopy leave the row out.
    const double v = double(Num) / double(Dnmr == 0 ? 1 : Dnmr);
    // nearbyint rounds by the current mode: to nearest, halves to even.
    const int saved = std::fegetround();
    // The rounding mode belongs to the whole thread, so it is set just for this call and put back
    // right after; other arithmetic would otherwise inherit the change.
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(saved);
    // Converting a double too large for int is undefined in C++, so large counts stop at
    // INT32_MAX.
    return r > double(INT32_MAX) ? INT32_MAX : int(r);
}

// Divides rounding up, with at least one line: 10 labels by 4 give 2 full lines plus 1 for the
// remaining 2, so 3; 8 by 4 give 2; 0 labels still give 1. A PerLine below 1 is taken as 1, which
// also keeps the division from failing on zero.
int CennikLabelLines(int Labels, int PerLine)
{
    if (PerLine < 1) PerLine = 1;
    return std::max(1, Labels / PerLine + (Labels % PerLine != 0 ? 1 : 0));
}

namespace {
// Leaves Dest open and empty with Source's fields, matched by name, type and size. The old fields
// and definitions have to go first, since Dest is reused from print to print and may still have
// the structure of the previous copy.
void copyStructure(TClientDataSet* Dest, TDataSet* Source)
{
    Dest->Close();
    Dest->ClearFields();
    Dest->FieldDefs.Clear();
    for (int i = 0; i < Source->FieldCount(); ++i) {
        const TField* f = Source->Fields(i);
        Dest->FieldDefs.Add(f->FieldName(), f->DataType(), f->Size());
    }
    Dest->LogChanges = false;
    Dest->CreateDataSet();
}

// A missing field and a null both read as 0, so a row without a tick value counts as unticked.
int64_t largeOf(TDataSet* DS, const char* Field)
{
    TField* f = DS->FindField(QLatin1String(Field));
    return f && !f->IsNull() ? f->AsLargeInt() : 0;
}
}  // namespace

// Fills Dest with one record per line of labels rather than one per position. A row is left out if
// it is unticked, has the card barcode "0", rounds to no labels or, when the option is on, has a
// default barcode. A quantity of 10 with PerLine 4 yields three identical records.
void BuildCennikLabelCopy(TClientDataSet* Dest, TDataSet* Buffer, const TCennikLabelOptions& Options)
{
    Buffer->DisableControls();
    // The guard turns the controls back on when an exception leaves the function as well;
    // otherwise the grid would stay frozen.
    const auto enable = qScopeGuard([Buffer] { Buffer->EnableControls(); });
    // Buffer is the table the user is looking at, and the loop below runs through all of it, so
    // the current row is remembered here and returned to at the end.
    const TBookmark here = Buffer->GetBookmark();
    copyStructure(Dest, Buffer);
    Dest->DisableControls();
    const auto enableDest = qScopeGuard([Dest] { Dest->EnableControls(); });
    // The fields both have, by name.
    std::vector<std::pair<TField*, TField*>> pairs;
    for (int i = 0; i < Buffer->FieldCount(); ++i)
        if (TField* d = Dest->FindField(Buffer->Fields(i)->FieldName())) pairs.emplace_back(Buffer->Fields(i), d);
    // KolOrOstat is the index of the combo box: 1 takes the balance, anything else the quantity.
    // The denominator is looked up under the same name with _dnmr added.
    const QString numName = Options.KolOrOstat == 1 ? QStringLiteral("balance") : QStringLiteral("quantity");
    for (Buffer->First(); !Buffer->Eof(); Buffer->Next()) {
        if (largeOf(Buffer, "ischecked") == 0) continue;
        if (TField* bc = Buffer->FindField(QStringLiteral("BARCODE_CARDS")); bc && bc->AsString().trimmed() == QLatin1String("0"))
            continue;
        // Only null counts as having no default barcode; a value that is present but blank also
        // makes the row drop out.
        if (Options.NoPrintDefaultBarcodes)
            if (TField* g = Buffer->FindField(QStringLiteral("barcode_goods")); g && !g->IsNull()) continue;
        TField* num = Buffer->FindField(numName);
        TField* den = Buffer->FindField(numName + QStringLiteral("_dnmr"));
        // A null numerator becomes 0 and so prints nothing, while a null denominator becomes 1,
        // which reads the numerator as a whole number.
        const int n = CennikLabelCount(num && !num->IsNull() ? num->AsLargeInt() : 0, den && !den->IsNull() ? den->AsLargeInt() : 1);
        if (n <= 0) continue;
        const int lines = CennikLabelLines(n, Options.PerLine);
        for (int l = 0; l < lines; ++l) {
            Dest->Append();
            // Null values are not copied, so those fields keep the state Append gave them.
            for (auto& [from, to] : pairs)
                if (!from->IsNull()) to->SetAsVariant(from->AsVariant());
            Dest->Post();
        }
    }
    if (Buffer->BookmarkValid(here)) Buffer->GotoBookmark(here);
    Dest->First();
}

// Copies the whole buffer and hides the unticked rows with a filter. Unlike the label copy, it
// gives one record per ticked position whatever its quantity.
void BuildCennikPriceCopy(TClientDataSet* Dest, TDataSet* Buffer)
{
    Buffer->DisableControls();
    const auto enable = qScopeGuard([Buffer] { Buffer->EnableControls(); });
    // As in the label copy, the user's current row is kept, because copying reads through the
    // grid's own table.
    const TBookmark here = Buffer->GetBookmark();
    Dest->Close();
    CopyDataSetToCDS(Dest, Buffer);
    Dest->SetFilter(QStringLiteral("ischecked=1"));
    Dest->SetFiltered(true);
    Dest->First();
    if (Buffer->BookmarkValid(here)) Buffer->GotoBookmark(here);
}

// Builds the select that supplies one buffer row; :id is the id of an IN_INVOICES_ROWS record. The
// tables with the _SUP suffix are the invoice row, invoice and reason that the card points back
// to, as opposed to the row being asked for. Goods is an inner join, so a row without goods
// returns nothing; card, reasons, attributes and balance are left joins and leave nulls.
QString CennikRowSQL(bool Pow10AsDecimal)
{
    TDM* dm = DM();
    if (!dm) throw Exception(QStringLiteral("Нет соединения с базой данных"));
    const auto fields = [dm](const char* Table, const char* Alias) {
        return dm->GetFieldsSQL(QLatin1String(Table), {}, false, QString(), QString::fromLatin1(Alias));
    };
    // Goes into the statement as a literal argument of GET_RATIONAL_NORM_STRING, so quantity and
    // balance are both written in the form this setting asks for. SetQuantity uses the same
    // setting for edited counts.
    const QString f = Pow10AsDecimal ? QStringLiteral("1") : QStringLiteral("0");
    // goods_attributes is joined twice: ga is the record with no storage, ga_storage the one for
    // the invoice's own storage. The separate aliases keep the two sets of columns apart, and
    // kColumns shows the box of both.
    QStringList lists{fields("in_invoices", "ii"),      fields("goods", ""),        fields("doc_reasons", "dr"),
                      fields("cards", ""),              fields("in_invoices_rows", "iir_SUP"),
                      fields("in_invoices", "ii_SUP"),  fields("doc_reasons", "dr_SUP"),
                      fields("goods_attributes", "ga"), fields("goods_attributes", "ga_storage")};
    // The balance procedure's own text column is left out: the list carries
    // BALANCE_STRING in the workstation's form of quantities.
    return QStringLiteral("select IIR.*,") + lists.join(u',') + QStringLiteral(",BAL.BALANCE, BAL.BALANCE_DNMR") +
           QStringLiteral(",(select name from orgs where id = ii.id_storage) as name_storage"
                          ",(select name from orgs where id = ii.id_orgs) as name_orgs"
                          ",(select name from orgs where id = ii_SUP.id_orgs) as name_orgs_SUP"
                          ",(select name from orgs where id = ii.id_orgs_source_of_finance) as name_source_of_finance"
                          ",(select name from orgs where id = ii_SUP.id_orgs_source_of_finance) as name_source_of_finance_SUP") +
           QStringLiteral(",GET_RATIONAL_NORM_STRING(IIR.QUANTITY,IIR.QUANTITY_DNMR,1,") + f + QStringLiteral(") as QUANTITY_STRING") +
           QStringLiteral(",GET_RATIONAL_NORM_STRING(BAL.BALANCE,BAL.BALANCE_DNMR,1,") + f + QStringLiteral(") as BALANCE_STRING") +
           QStringLiteral(
               ", cast(1 as smallint) as IsChecked"
               ",(select name from producers where id = cards.id_producers) as name_producer"
               ",(select c.name from countries c join producers p on c.id=p.id_countries  where p.id = cards.id_producers) as name_country"
               " from IN_INVOICES II"
               " join IN_INVOICES_ROWS IIR  on iir.id_in_invoices = ii.id"
               " join goods on goods.id = iir.id_goods"
               " left join doc_reasons dr on dr.id = ii.id_doc_reasons"
               " left join CARDS on Cards.ID = IIR.ID_CARDS"
               " left join IN_INVOICES_ROWS IIR_SUP on IIR_SUP.ID = Cards.ID_IN_INVOICES_ROWS "
               " left join IN_INVOICES II_SUP on II_SUP.ID = iir_SUP.ID_IN_INVOICES"
               " left join doc_reasons DR_SUP on dr_SUP.id = ii_SUP.id_doc_reasons"
               " left join goods_attributes ga on ga.id_goods = iir.id_goods and ga.id_storage is null"
               " left join goods_attributes ga_storage on ga_storage.id_goods = iir.id_goods and ga_storage.id_storage = ii.id_storage"
               " left join get_balances(iir.id) bal on 1=1"
               " where iir.id = :id");
}

// ---------------------------------------------------------------------------
// The list window.

namespace {
struct TColumnDef {
    const char* Field;
    const char* Title;
};
// The order here is the order of the grid's columns. setupGrid skips an entry whose field is not
// in the table, and fields not listed here stay hidden though reports can still use them.
const TColumnDef kColumns[] = {
    {"IsChecked", "Печатать"},
    {"Name_goods", "Наименование"},
    {"CODE_GOODS", "Симв.код"},
    {"ID_CARDS", "Карточка"},
    {"BARCODE_CARDS", "Штрих-код"},
    {"BARCODE_GOODS", "Штрихкод по-умолчанию"},
    {"QUANTITY_STRING", "Количество"},
    {"BALANCE_STRING", "Остаток"},
    {"PRICE_OUT", "Цена"},
    {"NAME_STORAGE", "Имя склада"},
    {"PLACE_CAP", "Емкость"},
    {"NDS_OUT", "НДС"},
    {"SHELF_LIFE_CARDS", "Срок"},
    {"ID_STORAGE", "Склад"},
    {"UNITS_GOODS", "Ед.Изм."},
    {"NUMBER_DOC_ORGS_II", "Номер прих.н."},
    {"DATE_CERTIFICATE_CARDS", "Дата сертификата"},
    {"DATE_ANALIZE_CARDS", "Дата анализа"},
    {"ID_GOODS", "ID товара"},
    {"NAME_ORGS_SUP", "Поставщик"},
    {"BOX_GA", "Ящик"},
    {"BOX_GA_STORAGE", "Ящик на складе"},
    {"name_producer", "Производитель"},
    {"name_country", "Страна"},
    {"name_source_of_finance_sup", "Источник финансирования"},
};
}  // namespace

// Builds the window and restores its settings, but TaNN stays closed: its structure is known only
// when the first row arrives, and the grid gets its columns in TakeRows.
TCennikBufferForm::TCennikBufferForm(QWidget* Parent) : QWidget(Parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QString::fromLatin1(kClass));
    setWindowTitle(s("Список ценников на печать"));
    resize(900, 420);
    TaNN.LogChanges = false;
    // A new record starts ticked. In AddID the values copied afterwards may overwrite this, and
    // the row query itself also returns 1.
    TaNN.AfterInsert = [this](TDataSet&) {
        if (TField* f = TaNN.FindField(QStringLiteral("IsChecked"))) f->SetAsInteger(1);
    };

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const auto act = [this, bar](const char* Name, const char* Caption, const QString& Hint, QKeySequence Key,
                                 std::function<void()> Run) {
        QAction* a = bar->addAction(s(Caption));
        a->setObjectName(QLatin1String(Name));
        a->setToolTip(Hint);
        if (!Key.isEmpty()) a->setShortcut(Key);
        // With the window context the function keys work wherever the focus is inside this window,
        // the grid or a setting alike.
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, std::move(Run));
        return a;
    };
    ActionCennik = act("ActionCennik", "Ценник", s("Печать ценника"), QKeySequence(Qt::Key_F5), [this] { PrintCennik(); });
    ActionStellazh = act("ActionStellazh", "Стеллажка", s("Печатать стеллажные карточки"), QKeySequence(Qt::Key_F6),
                         [this] { PrintStellazh(); });
    ActionBarcode = act("ActionBarcode", "Штрихкод",
                        s("Печатать штрих-коды \r\nКоличество штрих-кодов каждой позиции равно ее количеству\r\n"
                          "или остатку, смотря по настройке на странице \"Настройки\":\r\n"
                          "дробное количество округляется до целого,\r\nпозиции со штрих-кодом \"0\" не печатаются."),
                        QKeySequence(Qt::Key_F7), [this] { PrintBarcode(); });
    bar->addSeparator();
    ActionClear = act("ActionClear", "Очистить", s("Очистить список"), {}, [this] { Clear(); });

    // The settings of the labels and the sort.
    auto* settings = new QWidget(this);
    auto* sl = new QHBoxLayout(settings);
    sl->setContentsMargins(4, 2, 4, 2);
    sl->addWidget(new QLabel(s("Группировать по"), settings));
    BarCodesToStr = new QSpinBox(settings);
    BarCodesToStr->setObjectName(QStringLiteral("BarCodesToStr"));
    BarCodesToStr->setRange(1, 100);
    sl->addWidget(BarCodesToStr);
    sl->addWidget(new QLabel(s("штрих-кодов на строку"), settings));
    sl->addSpacing(12);
    sl->addWidget(new QLabel(s("Число штрих-кодов:"), settings));
    EditPrintKOlOrOstat = new QComboBox(settings);
    EditPrintKOlOrOstat->setObjectName(QStringLiteral("EditPrintKOlOrOstat"));
    // The position in the list is the value used: 0 for quantity, 1 for balance. It goes to
    // KolOrOstat and to the settings file, so new entries have to be added at the end.
    EditPrintKOlOrOstat->addItems({s("Количество"), s("Остаток")});
    sl->addWidget(EditPrintKOlOrOstat);
    sl->addSpacing(12);
    CheckNoPrintDefaultBarcodes = new QCheckBox(
        s("Печать штрихкодов - пропустить позиции, обладающие\nштрихкодом по умолчанию в справочнике товаров."), settings);
    CheckNoPrintDefaultBarcodes->setObjectName(QStringLiteral("CheckNoPrintDefaultBarcodes"));
    sl->addWidget(CheckNoPrintDefaultBarcodes);
    sl->addStretch(1);
    sl->addWidget(new QLabel(s("Сортировка:"), settings));
    CheckSortIndex = new QComboBox(settings);
    CheckSortIndex->setObjectName(QStringLiteral("CheckSortIndex"));
    // The positions 0 to 2 are the cases of SetIndex and are what the settings file stores, so
    // reordering them would change the meaning of saved values.
    CheckSortIndex->addItems({s("Как поместили"), s("Наименование"), s("Ящики, наименование")});
    sl->addWidget(CheckSortIndex);

    DBGridV2 = new TznDBGrid(this);
    DBGridV2->setObjectName(QStringLiteral("DBGridV2"));
    DBGridV2->SetReadOnly(true);
    // A double click changes what it is on: the tick in "Печатать", the count
    // in "Количество"; nothing elsewhere.
    DBGridV2->OnDblClick = [this](TznDBGrid*) {
        const QString col = currentColumn();
        if (col == QLatin1String("ISCHECKED"))
            ToggleCurrent();
        else if (col == QLatin1String("QUANTITY_STRING"))
            EditQuantity(TaNN.FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString(), true);
    };
    // The filter sees a key before the grid does, which lets eventFilter open the quantity editor
    // or flip the tick instead of the grid's own handling.
    DBGridV2->installEventFilter(this);
    // Greys the unticked rows. The flag is read from the current record of TaNN, so this relies on
    // the grid making the row being painted the current one.
    DBGridV2->OnGetCellParams = [this](TznDBGrid*, TField*, TCellFont& Font, TColor&, bool) {
        if (TaNN.Active() && !TaNN.IsEmpty() && largeOf(&TaNN, "IsChecked") == 0) Font.Color = clGray;
    };
    auto* menu = new QMenu(this);
    ActionDelete = menu->addAction(s("Удалить "), this, [this] { DeleteCurrent(); });
    ActionDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    // Delete removes a row only while the focus is in the grid. With a window-wide shortcut it
    // would compete with the key's use in the spin box.
    ActionDelete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ActionCheckAll = menu->addAction(s("Все отметить"), this, [this] { CheckAll(true); });
    ActionUncheckAll = menu->addAction(s("Снять все отметки"), this, [this] { CheckAll(false); });
    // The action is also added to the grid itself, since a widget-context shortcut follows the
    // focus of the widgets that hold the action.
    DBGridV2->addAction(ActionDelete);
    DBGridV2->SetPopupMenu(menu);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(bar);
    lay->addWidget(settings);
    lay->addWidget(DBGridV2, 1);

    // The values are forced into range, because a combo box given an index beyond its items would
    // end up with nothing selected. This happens before the sort box is connected, so restoring
    // the setting does not call SetIndex.
    if (TAppIniFile* ini = AppIniFile()) {
        const QString sec = QString::fromLatin1(kClass);
        BarCodesToStr->setValue(std::max(1, ini->ReadInteger(sec, QStringLiteral("barcodestostr"), 1)));
        EditPrintKOlOrOstat->setCurrentIndex(std::clamp(ini->ReadInteger(sec, QStringLiteral("printkolorostat"), 0), 0, 1));
        CheckNoPrintDefaultBarcodes->setChecked(ini->ReadBool(sec, QStringLiteral("NoPrintDefaultBarcodes"), false));
        CheckSortIndex->setCurrentIndex(std::clamp(ini->ReadInteger(sec, QStringLiteral("SortIndex"), 0), 0, 2));
    }
    connect(CheckSortIndex, &QComboBox::currentIndexChanged, this, [this] { SetIndex(); });
    openSaved();
}

// The settings are saved here, so they are written on every way the window goes. Failures are
// logged and swallowed, since an exception leaving a destructor ends the program.
TCennikBufferForm::~TCennikBufferForm()
{
    if (TAppIniFile* ini = AppIniFile()) {
        try {
            const QString sec = QString::fromLatin1(kClass);
            ini->WriteInteger(sec, QStringLiteral("barcodestostr"), BarCodesToStr->value());
            ini->WriteInteger(sec, QStringLiteral("printkolorostat"), EditPrintKOlOrOstat->currentIndex());
            ini->WriteBool(sec, QStringLiteral("NoPrintDefaultBarcodes"), CheckNoPrintDefaultBarcodes->isChecked());
            ini->WriteInteger(sec, QStringLiteral("SortIndex"), CheckSortIndex->currentIndex());
        } catch (const std::exception& e) {
            SaveToLog(QStringLiteral("errors"), QString::fromUtf8(e.what()));
        }
    }
    // The grid is a child widget, which the QWidget base deletes after the members of this class,
    // TaNN among them, are gone. It has to let go of the table while the table still exists.
    DBGridV2->SetDataSet(nullptr);
}

// Opens the saved list from the data folder, or makes an empty one with the same key index if
// there is no file or it cannot be read. Errors end in a hint, so the window still opens.
void TCennikBufferForm::openSaved()
{
    const QString file = GetAppDataFolder() + QStringLiteral("SavedGoodsPrint.cds");
    try {
        if (QFile::exists(file)) {
            try {
                TaSavedNN.LoadFromFile(file);
                TaSavedNN.SetIndexFieldNames(QStringLiteral("id;id_storage"));
                return;
            } catch (const std::exception& e) {
                // A list this program cannot read (another program's binary
                // form, a damaged file) is set aside, and an empty one used.
                const QString bad = file + QStringLiteral(".bad");
                // QFile::rename does not overwrite, so an earlier .bad file has to go first and
                // only the latest one is kept. If the rename still fails, the file is deleted so
                // that the next start does not stumble over it again.
                QFile::remove(bad);
                if (!QFile::rename(file, bad)) QFile::remove(file);
                CreateHintE(QStringLiteral("Сообщение: ") + QString::fromUtf8(e.what()),
                            s("Ошибка при открытии файла списка распечатанных ценников"), 30);
            }
        }
        try {
            // A failed load may have left the table partly set up, so it is closed and its fields
            // cleared before the definitions are added.
            TaSavedNN.Close();
            TaSavedNN.ClearFields();
            TaSavedNN.FieldDefs.Clear();
            TaSavedNN.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
            TaSavedNN.FieldDefs.Add(QStringLiteral("ID_Storage"), ftLargeint);
            TaSavedNN.FieldDefs.Add(QStringLiteral("PRICE"), ftCurrency);
            TaSavedNN.FieldDefs.Add(QStringLiteral("LastDate"), ftDate);
            TaSavedNN.CreateDataSet();
            TaSavedNN.SetIndexFieldNames(QStringLiteral("id;id_storage"));
        } catch (const std::exception& e) {
            CreateHintE(QString::fromUtf8(e.what()), s("Не могу создать таблицу!"), 30);
        }
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), s("Не могу обратиться к списку сохраненных кодов!"), 30);
    }
}

// Binds the grid to TaNN and rebuilds its columns from kColumns. It needs the fields of an open
// TaNN, so it runs after every copy that replaces the structure.
void TCennikBufferForm::setupGrid()
{
    for (int i = 0; i < TaNN.FieldCount(); ++i) TaNN.Fields(i)->Visible = false;
    for (const TColumnDef& c : kColumns)
        if (TField* f = TaNN.FindField(QLatin1String(c.Field))) {
            f->Visible = true;
            f->DisplayLabel = s(c.Title);
        }
    // By the sections of a Delphi number format, positive, negative and zero, a ticked row shows V
    // and an unticked one a blank.
    if (TField* f = TaNN.FindField(QStringLiteral("ischecked"))) f->DisplayFormat = QStringLiteral("V; ; ;");
    DBGridV2->SetDataSet(&TaNN);
    TznColumns& cols = DBGridV2->Columns();
    cols.Clear();
    for (const TColumnDef& c : kColumns)
        if (TaNN.FindField(QLatin1String(c.Field))) {
            TznColumn* col = cols.Add(QLatin1String(c.Field));
            col->Title.Caption = s(c.Title);
        }
    DBGridV2->ColumnsChanged();
}

// Adds one position by its incoming row id, or by an outgoing row id that is first traced to its
// incoming row. Returns false when there is no such row or no link. Nothing checks for duplicates:
// the same ID added twice gives two rows.
bool TCennikBufferForm::AddID(int64_t ID, bool IsInInvoice)
{
    TDM* dm = DM();
    if (!dm) throw Exception(QStringLiteral("Нет соединения с базой данных"));
    int64_t rowID = ID;
    if (!IsInInvoice) {
        const Variant v =
            dm->Statements().QueryValue(QStringLiteral("select id_in_invoices_rows from out_invoices_rows where id=:id"), {Variant(ID)});
        if (v.IsEmptyOrNull()) return false;
        rowID = v.ToInt64();
    }
    const bool pow10 = AppIniFile() ? AppIniFile()->Pow10AsDecimal() : GetPow10AsDecimal();
    TClientDataSet row;
    dm->Statements().ReadQuery(&row, CennikRowSQL(pow10), {Variant(rowID)});
    if (row.IsEmpty()) return false;
    // The first row defines the structure of TaNN along with its contents; later rows are appended
    // to it, matched by field name.
    if (!TaNN.Active()) {
        TakeRows(&row);
        return true;
    }
    TaNN.DisableControls();
    const auto enable = qScopeGuard([this] { TaNN.EnableControls(); });
    for (row.First(); !row.Eof(); row.Next()) {
        TaNN.Append();
        for (int i = 0; i < row.FieldCount(); ++i)
            if (TField* f = TaNN.FindField(row.Fields(i)->FieldName()); f && !row.Fields(i)->IsNull())
                f->SetAsVariant(row.Fields(i)->AsVariant());
        TaNN.Post();
    }
    return true;
}

// Replaces both the contents and the structure of TaNN. Visibility, columns and sort order depend
// on the fields, so they are set again after the copy, and the last row becomes the current one.
void TCennikBufferForm::TakeRows(TDataSet* Rows)
{
    CopyDataSetToCDS(&TaNN, Rows);
    TaNN.LogChanges = false;
    setupGrid();
    SetIndex();
    TaNN.Last();
}

// An empty index leaves the rows in the order they were added. A choice made while TaNN is closed
// is not lost, because TakeRows calls this again once there is data.
void TCennikBufferForm::SetIndex()
{
    if (!TaNN.Active()) return;
    switch (CheckSortIndex->currentIndex()) {
    case 1: TaNN.SetIndexFieldNames(QStringLiteral("NAME")); break;
    case 2: TaNN.SetIndexFieldNames(QStringLiteral("BOX_GA_STORAGE;BOX_GA;NAME")); break;
    default: TaNN.SetIndexFieldNames(QString()); break;
    }
}

TCennikLabelOptions TCennikBufferForm::LabelOptions() const
{
    // Filled by position, so the order has to match the declaration of TCennikLabelOptions: labels
    // per line, quantity or balance, skipping of default barcodes.
    return {BarCodesToStr->value(), EditPrintKOlOrOstat->currentIndex(), CheckNoPrintDefaultBarcodes->isChecked()};
}

// The common path of the three print commands, which differ in the report group and in how CDSBC
// is filled. Prepare runs here and again for each OnNeedData, so it must be repeatable; both copy
// builders start by closing the table and filling it anew.
void TCennikBufferForm::print(const QString& Group, const std::function<void()>& Prepare)
{
    if (!TaNN.Active()) {
        CreateHintW(s("Данные не открыты"));
        return;
    }
    // The copy stands open before the run as well: the printed form binds
    // its bands to the dataset before it asks for the data.
    Prepare();
    TRepoManager manager(this);
    manager.GroupName = Group;
    manager.DataSet = &CDSBC;
    manager.OnNeedData = [Prepare](TRepoManager*) { Prepare(); };
    // Called last, so the hook sees the manager fully set up and can still change it before the
    // run.
    if (BeforeExecute) BeforeExecute(manager);
    manager.Execute(0);
}

void TCennikBufferForm::PrintCennik()
{
    print(s("Ценники"), [this] { BuildCennikPriceCopy(&CDSBC, &TaNN); });
}

void TCennikBufferForm::PrintStellazh()
{
    print(s("Стеллажные карты"), [this] { BuildCennikPriceCopy(&CDSBC, &TaNN); });
}

void TCennikBufferForm::PrintBarcode()
{
    print(s("Штрихкоды"), [this] { BuildCennikLabelCopy(&CDSBC, &TaNN, LabelOptions()); });
}

void TCennikBufferForm::Clear()
{
    if (!TaNN.Active()) return;
    // The rows go but the table stays open with its structure, so the next AddID appends instead
    // of starting with TakeRows.
    TaNN.EmptyDataSet();
    TaNN.First();
}

void TCennikBufferForm::DeleteCurrent()
{
    if (TaNN.Active() && !TaNN.IsEmpty()) TaNN.Delete();
}

// Sets or clears the tick on every row and ends on the first one, whatever row was current before.
// The tick is not part of any sort order in SetIndex, so posting it does not move a row during the
// walk.
void TCennikBufferForm::CheckAll(bool Checked)
{
    if (!TaNN.Active()) return;
    // Settles an edit still pending on the current row before the walk starts.
    TaNN.CheckBrowseMode();
    TField* f = TaNN.FindField(QStringLiteral("IsChecked"));
    if (!f) return;
    TaNN.DisableControls();
    {
        const auto enable = qScopeGuard([this] { TaNN.EnableControls(); });
        for (TaNN.First(); !TaNN.Eof(); TaNN.Next()) {
            TaNN.Edit();
            f->SetAsInteger(Checked ? 1 : 0);
            TaNN.Post();
        }
    }
    TaNN.First();
}

void TCennikBufferForm::ToggleCurrent()
{
    if (!TaNN.Active() || TaNN.IsEmpty()) return;
    TField* f = TaNN.FindField(QStringLiteral("IsChecked"));
    if (!f) return;
    TaNN.Edit();
    // Turns 1 into 0 and 0 into 1; a null counts as unticked and becomes 1.
    f->SetAsInteger(1 - (f->IsNull() ? 0 : f->AsInteger()));
    TaNN.Post();
}

// Gives the name in upper case, so callers have to compare with upper-case literals. With no data
// or no selected field it is empty and matches none of them.
QString TCennikBufferForm::currentColumn() const
{
    if (!TaNN.Active() || TaNN.IsEmpty()) return QString();
    TField* f = DBGridV2->SelectedField();
    return f ? f->FieldName().toUpper() : QString();
}

// Returning true keeps the key from the grid; keys not handled here go on to the base class.
bool TCennikBufferForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == DBGridV2 && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        const QString col = currentColumn();
        const QString t = k->text();
        // Combinations with Ctrl or Alt are left alone so that they still work as shortcuts.
        if (col == QLatin1String("QUANTITY_STRING") && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // A digit starts the count anew, Backspace empty, F2 with the count as it is.
            const bool digit = t.size() == 1 && t[0].isDigit();
            if (digit || k->key() == Qt::Key_Backspace || k->key() == Qt::Key_F2) {
                // F2 opens the old count selected, so typing replaces it. After a digit nothing is
                // selected, so typing 1 and then 2 gives 12 instead of the 2 replacing the 1.
                if (k->key() == Qt::Key_F2)
                    EditQuantity(TaNN.FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString(), true);
                else
                    EditQuantity(digit ? t : QString(), false);
                return true;
            }
        }
        if (col == QLatin1String("ISCHECKED") && k->key() == Qt::Key_Space && k->modifiers() == Qt::NoModifier) {
            ToggleCurrent();
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

// Asks until the count is accepted or the dialog is cancelled. Wrong input brings a hint and the
// same text again, selected for retyping. Returns true only if the count was stored.
bool TCennikBufferForm::EditQuantity(const QString& Start, bool SelectAll)
{
    if (!TaNN.Active() || TaNN.IsEmpty() || !TaNN.FindField(QStringLiteral("QUANTITY"))) return false;
    QString text = Start;
    for (;;) {
        TGetValStringForm d(DBGridV2);
        d.Edit->setText(text);
        d.SelText = SelectAll;
        d.SetCoord(DBGridV2->viewport(), DBGridV2->visualRect(DBGridV2->currentIndex()), true, true);
        if (d.exec() != QDialog::Accepted) return false;
        text = d.Edit->text();
        try {
            const TRational q = ParseTypedQuantity(text);
            // Zero is allowed. A negative count is thrown into the catch below, so it is reported
            // and asked again like text that cannot be parsed.
            if (q < TRational(0)) throw EConvertError(s("Количество не может быть меньше нуля"));
            SetQuantity(q);
            SendLastKeyToGrid(DBGridV2, d.LastKey);
            return true;
        } catch (const Exception& e) {
            CreateHintW(e.Message(), s("Неверно введено количество"), 5);
        }
        SelectAll = true;
    }
}

// Changes the count of the current row in the buffer only; nothing is written to the database.
void TCennikBufferForm::SetQuantity(const TRational& Quantity)
{
    if (!TaNN.Active() || TaNN.IsEmpty()) return;
    const bool pow10 = AppIniFile() ? AppIniFile()->Pow10AsDecimal() : GetPow10AsDecimal();
    // Shown as the shop shows counts: "2.5" where tenths are shown as decimals, else "2 (1/2)".
    TRational q = Quantity;
    // Normalizing comes before any field is set, so the numerator, the denominator and the text
    // all describe the same fraction.
    if (!pow10) q.Normalize();
    TaNN.Edit();
    // QUANTITY holds the numerator alone. The label count divides it by QUANTITY_DNMR and the grid
    // shows QUANTITY_STRING, so the three have to change together.
    TaNN.FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(q.Numerator));
    if (TField* d = TaNN.FindField(QStringLiteral("QUANTITY_DNMR"))) d->SetValue(q.DNMR_VAR());
    if (TField* t = TaNN.FindField(QStringLiteral("QUANTITY_STRING"))) t->SetValue(q.AsNormStringVar(pow10 ? 1 : 0));
    TaNN.Post();
}

// Makes the window on first use but does not show it. It has no parent; closing it deletes it, so
// callers should fetch it anew rather than keep the pointer.
TCennikBufferForm* GetCennikBufferForm()
{
    if (!gBuffer) {
        gBuffer = new TCennikBufferForm();
        ApplyChildFormStyle(gBuffer);
    }
    return gBuffer;
}

// Returns null when no window is open and does not create one, which is how PutRowsToCennikBuffer
// tells a first use from a later one.
TCennikBufferForm* CennikBufferFormIfAny() { return gBuffer; }

// ---------------------------------------------------------------------------
// "Печать карточек".

TPrintSetupKartForm::TPrintSetupKartForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QString::fromLatin1(kSetupClass));
    setWindowTitle(s("Печать карточек"));
    auto* v = new QVBoxLayout(this);
    // The three buttons have the same parent, so Qt lets only one of them be checked at a time.
    Check1 = new QRadioButton(s("Печатать все позиции"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check2 = new QRadioButton(s("Печатать позиции с ненулевым остатком"), this);
    Check2->setObjectName(QStringLiteral("Check2"));
    Check3 = new QRadioButton(s("Печатать одну/выделенные позиции"), this);
    Check3->setObjectName(QStringLiteral("Check3"));
    Check1->setChecked(true);
    CheckIsRecepted = new QCheckBox(s("Выбрать только безрецептурные товары"), this);
    CheckIsRecepted->setObjectName(QStringLiteral("CheckIsRecepted"));
    v->addWidget(Check1);
    v->addWidget(Check2);
    v->addWidget(Check3);
    v->addSpacing(8);
    v->addWidget(CheckIsRecepted);
    auto* bb = new QDialogButtonBox(this);
    QPushButton* ok = bb->addButton(s("Принять"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BtnOk"));
    ok->setDefault(true);
    bb->addButton(s("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("BtnCancel"));
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(bb);
}

// An empty function brings back the real dialog.
void SetPrintSetupKartExec(std::function<int(TPrintSetupKartForm&)> Exec) { gSetupExec = std::move(Exec); }

// Asks which positions to take. Choice is set only when the dialog is accepted, to 1, 2 or 3 after
// the checked button; the tick is returned and saved whatever the answer.
TPrintSetupKartResult ShowPrintSetupKart(bool IsCennik, bool NoSelection, int DefaultChoice)
{
    TPrintSetupKartForm form(QApplication::activeWindow());
    const QString sec = QString::fromLatin1(kSetupClass);
    // Price labels and cards remember the tick under separate keys, so changing one does not
    // affect the other.
    const QString key = IsCennik ? QStringLiteral("cennikreceptedonly") : QStringLiteral("kartreceptonly");
    TAppIniFile* ini = AppIniFile();
    form.CheckIsRecepted->setChecked(ini && ini->ReadBool(sec, key, false));
    // Without a selection the third button is disabled, and a default of 3 falls through to the
    // first button below.
    form.Check3->setEnabled(!NoSelection);
    if (DefaultChoice == 2) form.Check2->setChecked(true);
    else if (DefaultChoice == 3 && !NoSelection) form.Check3->setChecked(true);
    else form.Check1->setChecked(true);
    QCoreApplication::processEvents();
    const int r = gSetupExec ? gSetupExec(form) : form.exec();
    TPrintSetupKartResult result;
    if (r == QDialog::Accepted)
        result.Choice = form.Check1->isChecked() ? 1 : form.Check2->isChecked() ? 2 : form.Check3->isChecked() ? 3 : 0;
    result.OnlyNotRecepted = form.CheckIsRecepted->isChecked();
    if (ini) ini->WriteBool(sec, key, result.OnlyNotRecepted);
    return result;
}

// ---------------------------------------------------------------------------
// The callers' command.

bool CennikInvoiceRowsReady(TDataSet& Rows, bool Changed)
{
    // The order matters: IsEmpty is asked only of an open table, and just the first reason that
    // applies is shown.
    const char* refusal = !Rows.Active() ? "Таблица не открыта" : Rows.IsEmpty() ? "Таблица пуста" : Changed ? "Необходимо сохранить накладную" : nullptr;
    if (refusal) CreateHintW(s(refusal), s("Внимание!"));
    return !refusal;
}

// Moves rows of a caller's table into the buffer and shows the window. Returns how many were
// added, or -1 on cancel or error; rows added before an error stay in the list. KeptChoice is both
// the default for the question and, when the window is already open, the choice itself.
int PutRowsToCennikBuffer(const TCennikRowsSource& Source, int& KeptChoice, bool& OnlyNotRecepted, bool IsCennik)
{
    try {
        TDataSet* ds = Source.DataSet;
        if (!CennikBufferFormIfAny()) {
            const TPrintSetupKartResult r = ShowPrintSetupKart(IsCennik, false, KeptChoice > 0 ? KeptChoice : 1);
            KeptChoice = r.Choice;
            OnlyNotRecepted = r.OnlyNotRecepted;
            if (KeptChoice <= 0) return -1;
            GetCennikBufferForm();
            UpdateVisibleForms();
        } else if (KeptChoice <= 0) {
            // With the window already open nothing is asked, and without a kept choice the
            // selected rows are taken, or the current row if none are selected.
            KeptChoice = 3;
        }
        TCennikBufferForm* buffer = GetCennikBufferForm();
        const bool selected = Source.HasSelection && Source.HasSelection();
        int added = 0;
        const auto addCurrent = [&] {
            TField* id = ds->FieldByName(Source.IDField);
            if (!id->IsNull() && buffer->AddID(id->AsLargeInt(), Source.IsInInvoice)) ++added;
        };
        // Choices 1 and 2 go through the whole table, and so does a selection. Choice 3 with
        // nothing selected takes the current row alone, without the filter on recepted.
        if (KeptChoice == 1 || KeptChoice == 2 || selected) {
            TWaitCursor cursor;
            std::unique_ptr<TMyWait> wait;
            if (!Source.WaitText.isEmpty()) wait = std::make_unique<TMyWait>(Source.WaitText, nullptr, nullptr, true);
            // With choice 2 a missing balance field, like a null balance, means that no such row
            // is taken.
            TField* balance = KeptChoice == 2 ? ds->FindField(Source.BalanceField) : nullptr;
            TField* recepted = OnlyNotRecepted ? ds->FindField(Source.ReceptedField) : nullptr;
            // AddID turns the same controls off and on for each row; the outer pair keeps the grid
            // still for the whole walk, as the calls nest.
            buffer->TaNN.DisableControls();
            const auto enable = qScopeGuard([buffer] { buffer->TaNN.EnableControls(); });
            ForEachRecord(ds, [&] {
                // Stopping does not break the walk: the remaining records are passed over without
                // being added, and those already added stay.
                if (wait && wait->Stopped()) return;
                bool take = KeptChoice == 1 || (KeptChoice == 2 && balance && !balance->IsNull() && balance->AsFloat() > 0) ||
                            (KeptChoice == 3 && Source.CurrentSelected && Source.CurrentSelected());
                // Only a non-zero value excludes the row; if the field is null or missing, the row
                // is taken.
                if (take && recepted && !recepted->IsNull() && recepted->AsInteger() != 0) take = false;
                if (take) addCurrent();
            });
        } else if (ds->Active() && !ds->IsEmpty()) {
            addCurrent();
        }
        if (!buffer->isVisible()) buffer->show();
        buffer->raise();
        // The choice is used up, so the next call with the window open falls back to the selected
        // or current row unless the caller sets a choice again.
        KeptChoice = 0;
        return added;
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), s("Ошибка размещения ценников"));
        return -1;
    }
}
