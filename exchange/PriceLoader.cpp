/*
 * Loads supplier price lists into the database from text, Excel, XML or an open dataset, under
 * column names that the caller configures. The file loads read their source into an in-memory
 * dataset and pass it to LoadFromDataset, which does the database work. That method checks the
 * price headers, stages one record per source row and price slot in temp_prices, runs a stored
 * procedure over them and commits. A slot is one target price list with its own ID, price and
 * quantity names, while the other names are shared by all slots. The slot accessors work on the
 * current slot, so SetCurrentPrice has to come before them, and a load moves the current slot
 * itself.
 */
#include "exchange/PriceLoader.h"

#include "core/ClientDataSet.h"
#include "core/DataSet.h"
#include "core/Exceptions.h"
#include "core/ExcelImport.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "core/VarUtils.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "db/ColumnCheck.h"
#include "db/FbClient.h"
#include "db/znDBMeta.h"

#include <QCoreApplication>
#include <QFile>
#include <cmath>
#include <stdexcept>
#include "exchange/ExchangeHelpers.h"

namespace {

// One observer serves every loader in the process. Keeping it in a function-local static means it
// is built on first use, whatever the order in which other statics start up.
std::function<void(const QString&)>& observer()
{
    static std::function<void(const QString&)> o;
    return o;
}

// Tells the value readers below which columns can be read as a number directly, without a trip
// through text and its parsing.
bool numericField(const TField* F)
{
    switch (F->DataType()) {
    case ftSmallint: case ftInteger: case ftLargeint: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftFMTBcd: case ftAutoInc: return true;
    default: return false;
    }
}

// A configured name as the load reads it: a column of the source, or (for
// the per-slot kind) the name itself as a constant for every row.
struct TVal {
    // Points into the dataset that was searched, so the value follows that dataset's cursor:
    // resolve once, then read again after each Next. The dataset must outlive it.
    TField* F = nullptr;
    QString Const;
    // Separates a name that was not configured from a configured column that is null. IsNull is
    // false for an unconfigured name and for a constant, so callers that care test Given first.
    bool Given = false;
    bool IsColumn() const { return F != nullptr; }
    bool IsNull() const { return F ? F->IsNull() : false; }
    QString Text() const
    {
        if (F) return F->IsNull() ? QString() : F->AsString();
        return Const;
    }
    double Number() const
    {
        // A numeric column is read as it is. Text, constants and nulls go through the protected
        // parser, which falls back to 0, so an unreadable price becomes 0 and not an exception.
        if (F && !F->IsNull() && numericField(F)) return F->AsFloat();
        return StrToFloatProtected(Text(), 0);
    }
    TDateTime Date() const
    {
        // A date column gives its value directly, anything else is parsed from text. 0 stands for
        // no date, and the shelf life step relies on that.
        if (F && !F->IsNull() && (F->DataType() == ftDate || F->DataType() == ftDateTime || F->DataType() == ftTimeStamp))
            return F->AsDateTime();
        return StrToDateProtected(Text(), 0);
    }
    int64_t Integer() const
    {
        // Numeric columns are rounded to the nearest whole number, halves away from zero: 2.5
        // gives 3 and 2.4 gives 2.
        if (F && !F->IsNull() && numericField(F)) return int64_t(std::llround(F->AsFloat()));
        return StrToInt64Protected(Text().trimmed(), 0);
    }
};
// Per row: the name must be a column of the source (the dataset's
// field-not-found error otherwise).
TVal rowVal(TDataSet* DS, const QString& Name)
{
    TVal v;
    if (Name.isEmpty()) return v;
    v.Given = true;
    v.F = DS->FieldByName(Name);
    return v;
}
// Per slot: a name that is no column is the value itself.
TVal slotVal(TDataSet* DS, const QString& Name, bool MustBeColumn = false)
{
    TVal v;
    if (Name.isEmpty()) return v;
    v.Given = true;
    // MustBeColumn turns a name without a column into an error. Without it the lookup may fail
    // quietly and the name becomes the constant: a units name of "pcs" with no such column puts
    // "pcs" on every row.
    v.F = MustBeColumn ? DS->FieldByName(Name) : DS->FindField(Name);
    if (!v.F) v.Const = Name;
    return v;
}

Variant textOrNull(const QString& s) { return AsVarNull_String(s); }
}  // namespace

// The widths of the import table's text columns.
struct TPriceLoader::TColumn {
    QString* Name;
    int Width;
};

// Replaces the earlier observer for all loaders, and an empty function switches the notices off.
// It stays set until replaced, so whatever it captures has to live that long.
void TPriceLoader::SetProgressObserver(std::function<void(const QString&)> Observer) { observer() = std::move(Observer); }

// Starts with one slot so that the slot accessors work at once. Its ID is 0, which LoadFromDataset
// refuses, so SetID_Price must be called before a load. A null DB is accepted here and resolved
// when the database is first needed.
TPriceLoader::TPriceLoader(TFbDatabase* DB) : FDB(DB), FImportCDS(std::make_unique<TClientDataSet>())
{
    SetPricesCount(1);
    ClearResults();
}

// Defined here because deleting the unique_ptr's dataset needs the complete TClientDataSet type,
// which this file includes.
TPriceLoader::~TPriceLoader() = default;

// The database given to the constructor wins over the data module's. It is looked up on each call
// and the result is never null, since having neither raises an exception.
TFbDatabase* TPriceLoader::database() const
{
    TFbDatabase* db = FDB ? FDB : (DM() ? DM()->GetFibDB() : nullptr);
    if (!db) throw Exception(ExchangeL("Нет подключения к базе данных"));
    return db;
}

void TPriceLoader::SetPricesCount(int Value)
{
    if (Value < 0) Value = 0;
    const size_t n = size_t(Value);
    // All six slot arrays are resized together because the load indexes them by slot number
    // without a bounds check. Growing keeps the existing slots and adds ones with ID 0 and empty
    // names; shrinking drops the last ones.
    ArrIDS_Price.resize(n, 0);
    for (auto* a : {&ArrFields_Price, &ArrFields_Price_RTL, &ArrFields_Quantity, &ArrFields_Quantity_NMR,
                    &ArrFields_Quantity_DNMR})
        a->resize(n);
    FPricesCount = Value;
    // Keeps the current slot inside the new range: with slot 4 current, a count of 2 makes slot 1
    // current. With a count of 0 the index ends at 0, which no slot has, so the accessors raise
    // their range error.
    if (FCurrentPrice >= FPricesCount) FCurrentPrice = FPricesCount - 1;
    if (FCurrentPrice < 0) FCurrentPrice = 0;
}

// Selecting a slot past the end creates it and those before it: index 2 with one slot present
// gives three slots. A negative index is refused and changes nothing.
void TPriceLoader::SetCurrentPrice(int Value)
{
    if (Value < 0) throw Exception(QStringLiteral("Range check error"));
    if (Value >= FPricesCount) SetPricesCount(Value + 1);
    FCurrentPrice = Value;
}

namespace {
// The one bounds check behind all slot accessors. It matters when the count is 0, since the
// current index is then 0 with no element under it.
template <class T>
T& slotAt(std::vector<T>& a, int i)
{
    if (i < 0 || size_t(i) >= a.size()) throw Exception(QStringLiteral("Range check error"));
    return a[size_t(i)];
}
}  // namespace

// The const_cast only lets a const method use slotAt, which takes a modifiable vector; the value
// is copied out and nothing is written.
int64_t TPriceLoader::ID_Price() const { return slotAt(const_cast<std::vector<int64_t>&>(ArrIDS_Price), FCurrentPrice); }
void TPriceLoader::SetID_Price(int64_t Value) { slotAt(ArrIDS_Price, FCurrentPrice) = Value; }
// This and the accessors below return a reference into a vector. Changing the number of slots can
// move the elements, so take the reference again after SetPricesCount or a SetCurrentPrice that
// adds slots.
QString& TPriceLoader::Field_Price() { return slotAt(ArrFields_Price, FCurrentPrice); }
QString& TPriceLoader::Field_Price_RTL() { return slotAt(ArrFields_Price_RTL, FCurrentPrice); }
QString& TPriceLoader::Field_Quantity() { return slotAt(ArrFields_Quantity, FCurrentPrice); }
QString& TPriceLoader::Field_Quantity_NMR() { return slotAt(ArrFields_Quantity_NMR, FCurrentPrice); }
QString& TPriceLoader::Field_Quantity_DNMR() { return slotAt(ArrFields_Quantity_DNMR, FCurrentPrice); }

void TPriceLoader::ClearFields()
{
    // Clears the shared names and the current slot's five names; other slots and all price IDs
    // keep their values. The list is built before the first clear, so with no slots the range
    // error comes while every name is still intact.
    for (QString* s : {&Field_Name_Goods, &Field_Form_Goods, &Field_Name_producer, &Field_Name_country,
                       &Field_price_without_nds, &Field_Price_first, &Field_price_first_with_nds, &Field_NDS,
                       &Field_SHELF_LIFE, &Field_Units, &Field_Code, &Field_Code_Goods, &Field_Code_Producer,
                       &Field_Code_country, &Field_PLACE_CAP, &Field_IsLiveneed, &Field_IsMarking, &Field_GTIN,
                       &Field_COMMENTS, &Field_Price_Registry, &Field_Barcode, &Field_Seria, &Field_MNN,
                       &field_id_goods_sx, &Field_id_producers_sx, &field_id_countries_sx, &Field_Ex_Rate,
                       &Field_ID_VAluta, &Field_MIN_AMOUNT, &Field_Price(), &Field_Price_RTL(), &Field_Quantity(),
                       &Field_Quantity_NMR(), &Field_Quantity_DNMR()})
        s->clear();
}

void TPriceLoader::ClearResults()
{
    // Runs at the start of each load, so that a load that fails early does not show the counts of
    // the one before.
    FResultString.clear();
    FResultCntPrices = FResultCntDel = FResultCnt = FResultCntAdd = FResultCntBalances = 0;
}

void TPriceLoader::InitFieldsToDefault()
{
    // Fills the shared names and the current slot's own; further slots have to be set separately.
    // A source that lacks one of these columns needs that name cleared afterwards: a row-level
    // name would raise an error, and most slot-level names would be taken as constant values.
    const std::pair<QString*, const char*> defaults[] = {
        {&Field_Name_Goods, "name_goods"},
        {&Field_Form_Goods, "form_goods"},
        {&Field_Name_producer, "name_producer"},
        {&Field_Name_country, "name_country"},
        {&Field_price_without_nds, "price_without_nds"},
        {&Field_Price_first, "price_first"},
        {&Field_price_first_with_nds, "price_first_with_nds"},
        {&Field_NDS, "nds"},
        {&Field_SHELF_LIFE, "shelf_life"},
        {&Field_Units, "units"},
        {&Field_Code, "code"},
        {&Field_Code_Goods, "code_goods"},
        {&Field_Code_Producer, "code_producer"},
        {&Field_Code_country, "code_country"},
        {&Field_PLACE_CAP, "place_cap"},
        {&Field_IsLiveneed, "isliveneed"},
        {&Field_IsMarking, "ismarking"},
        {&Field_GTIN, "GTIN"},
        {&Field_COMMENTS, "COMMENTS"},
        {&Field_Price_Registry, "price_registry"},
        {&Field_Barcode, "barcode"},
        {&Field_Seria, "seria"},
        {&Field_MNN, "mnn"},
        {&field_id_goods_sx, "id_goods_sx"},
        {&Field_id_producers_sx, "id_producers_sx"},
        {&field_id_countries_sx, "id_countries_sx"},
        {&Field_Ex_Rate, "ex_rate"},
        {&Field_ID_VAluta, "id_valuta"},
        {&Field_MIN_AMOUNT, "min_amount"},
        {&Field_Price(), "price"},
        {&Field_Price_RTL(), "price_rtl"},
        {&Field_Quantity(), "amount"},
        {&Field_Quantity_NMR(), "amount_nmr"},
        {&Field_Quantity_DNMR(), "amount_dnmr"},
    };
    for (const auto& d : defaults) *d.first = QString::fromLatin1(d.second);
}

void TPriceLoader::InitImportCDS()
{
    // Pointers to the members are listed, so the names are read when this runs: set them first. Of
    // the price and quantity columns only those of the current slot are included.
    const TColumn columns[] = {
        {&Field_Code, 50},          {&Field_Code_Goods, 50},        {&Field_Name_Goods, 300},
        {&Field_Form_Goods, 300},   {&Field_Code_Producer, 50},     {&Field_Name_producer, 300},
        {&Field_Code_country, 50},  {&Field_Name_country, 300},     {&Field_Price(), 50},
        {&Field_price_without_nds, 50}, {&Field_Price_first, 50},   {&Field_price_first_with_nds, 50},
        {&Field_NDS, 50},           {&Field_SHELF_LIFE, 50},        {&Field_Ex_Rate, 50},
        {&Field_Price_RTL(), 50},   {&Field_Quantity(), 50},        {&Field_Quantity_NMR(), 50},
        {&Field_Quantity_DNMR(), 50}, {&Field_ID_VAluta, 50},       {&Field_MIN_AMOUNT, 50},
        {&Field_Units, 50},         {&Field_PLACE_CAP, 50},         {&Field_IsLiveneed, 50},
        {&Field_IsMarking, 50},     {&Field_GTIN, 100},             {&Field_COMMENTS, 1000},
        {&Field_Price_Registry, 50}, {&Field_Barcode, 50},          {&Field_Seria, 100},
        {&Field_MNN, 300},          {&field_id_goods_sx, 50},       {&Field_id_producers_sx, 50},
        {&field_id_countries_sx, 50},
    };
    // The structure can only be rebuilt on a closed dataset, so the order is close, drop the old
    // fields and definitions, define, create. Names left empty get no column. Every column is
    // text, and numbers and dates are parsed later by the load.
    FImportCDS->Close();
    FImportCDS->ClearFields();
    FImportCDS->FieldDefs.Clear();
    for (const TColumn& c : columns)
        if (!c.Name->isEmpty()) FImportCDS->FieldDefs.Add(*c.Name, ftString, c.Width);
    FImportCDS->CreateDataSet();
    FImportCDS->LogChanges = false;
}

void TPriceLoader::CheckKeyFields() const
{
    // A row needs something to identify the goods: a name or a goods code, either is enough.
    if (Field_Name_Goods.isEmpty() && Field_Code_Goods.isEmpty())
        throw Exception(ExchangeL("Не указано ни имя поля, которое обозначает наименования товаров, ни имя поля, обозначающего "
                          "код товаров. Необходимо хотя бы наличие одного из них."));
    // Read from the array directly because the accessor is not const. With no slots it counts as
    // empty and does not go out of range. Only the current slot's price name is looked at.
    const QString price = FCurrentPrice < FPricesCount ? ArrFields_Price[size_t(FCurrentPrice)] : QString();
    // A price before VAT is accepted in place of the price only together with the VAT name, since
    // the load multiplies the two.
    if (price.isEmpty() && (Field_price_without_nds.isEmpty() || Field_NDS.isEmpty()))
        throw Exception(ExchangeL("Не указано имя поля, которое обозначает цену товаров, или поля \"цена без НДС\" и \"НДС\""));
}

// ---- file loads

void TPriceLoader::loadFile(const QString& AdvancedText, const std::function<bool(TClientDataSet*)>& Read)
{
    // Missing settings are reported before the file is read, which can take long. LoadFromDataset
    // makes the same check again, as it can also be called on its own.
    CheckKeyFields();
    ClearResults();
    std::unique_ptr<TMyWait> wait;
    if (ShowWait) wait = std::make_unique<TMyWait>(WaitText.isEmpty() ? ExchangeL("Идет загрузка данных") : WaitText);
    TClientDataSet cds;
    if (wait) wait->SetAdvancedText(AdvancedText);
    const bool ok = Read(&cds);
    // The reading window is closed first because LoadFromDataset opens its own.
    wait.reset();
    // When the reader returns false or leaves the dataset closed, the load ends without an
    // exception, and the result text and counts stay empty.
    if (ok && cds.Active()) LoadFromDataset(&cds);
}

void TPriceLoader::LoadFromTXT(const QString& SourceFileName, const TReadTxtOptions& Options)
{
    // The options are copied so that the caller's object stays as it was. The stop field and the
    // list of field names are always emptied, whatever the caller put there.
    TReadTxtOptions o = Options;
    o.StopField.clear();
    o.FieldNamesList.clear();
    loadFile(ExchangeL("Копирование из файла"), [&](TClientDataSet* c) { return ReadTXT(c, SourceFileName, o); });
}

void TPriceLoader::LoadFromStrings(const QStringList& SourceData, const TReadTxtOptions& Options)
{
    // Same treatment of the options as in LoadFromTXT; only the source differs, lines already in
    // memory and not a file.
    TReadTxtOptions o = Options;
    o.StopField.clear();
    o.FieldNamesList.clear();
    loadFile(ExchangeL("Копирование из файла"), [&](TClientDataSet* c) { return ReadTXTList(c, SourceData, o); });
}

void TPriceLoader::LoadFromXLS(const QString& SourceFileName, bool UseOle, bool UseFirstRowsAsFieldNames, int Missrows,
                               bool UseOldMethodForOle, const QString& MissRowsToString)
{
    loadFile(ExchangeL("Копирование из Excel"), [&](TClientDataSet* c) {
        return ReadXLS(c, SourceFileName, UseOle, UseFirstRowsAsFieldNames, Missrows, UseOldMethodForOle,
                       MissRowsToString, QString(), true, nullptr, false, xfcDefault, QString(), QString());
    });
}

void TPriceLoader::LoadFromXML(const QString& SourceFileName)
{
    loadFile(ExchangeL("Копирование из XML"), [&](TClientDataSet* c) {
        // This call gives no result to pass on, so the reader returns true and loadFile's test for
        // an open dataset decides whether anything is loaded.
        c->LoadFromFile(SourceFileName);
        return true;
    });
}

// ---- the load into the database

namespace {
// The slot's columns, resolved once per load.
struct TSlotCols {
    int64_t ID = 0;
    TVal Code, Units, Barcode, Seria, MNN, PlaceCap, IsLiveneed, IsMarking, GTIN, Comments, PriceRegistry, Price,
        PriceWithoutNds, Nds, PriceFirst, PriceFirstWithNds, ShelfLife, ExRate, PriceRtl, MinAmount, Quantity,
        QuantityNmr, QuantityDnmr, Valuta;
};

double round2(double v) { return znRoundTo(v, -2, rpDefault); }
}  // namespace

void TPriceLoader::LoadFromDataset(TDataSet* SourceDataSet)
{
    if (FPricesCount == 0) throw Exception(ExchangeL("Количество загружаемых прайс-листов = 0. Должно быть не меньше 1."));
    CheckKeyFields();
    ClearResults();
    // Set only after the check above, which therefore looks at the slot the caller had selected.
    FCurrentPrice = 0;
    if (!SourceDataSet || !SourceDataSet->Active()) throw Exception(ExchangeL("Источник данных не открыт"));
    TFbDatabase* db = database();

    std::unique_ptr<TMyWait> wait;
    if (ShowWait) wait = std::make_unique<TMyWait>(WaitText.isEmpty() ? ExchangeL("Идет загрузка данных") : WaitText);
    // Reports a stage to the wait window and to the observer independently, so the observer hears
    // of it with ShowWait off too.
    auto stage = [&](const QString& text) {
        if (wait) wait->SetAdvancedText(text);
        if (observer()) observer()(text);
    };

    // The working copy of the source (no change log).
    TClientDataSet work;
    // The whole source is held in memory. This gives the duplicate check a dataset it can clone
    // and sort, and the column pointers taken below belong to a dataset that lives until the
    // method ends.
    work.LogChanges = false;
    work.LoadFromDataSet(*SourceDataSet);

    TFbTransaction tr(nullptr, db);
    // With no wait, a record locked by someone else fails at once and does not hang the load; the
    // header lock below depends on this.
    tr.SetParams(true, false, false);  // write, read committed, no wait
    // Returns the first column of the first row, or null when there is no row. Each call uses a
    // query of its own, and the SQL must have a parameter named id.
    auto value = [&](const char* sql, int64_t id) {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QString::fromLatin1(sql));
        q.SetParamByName(QStringLiteral("id"), Variant(id));
        q.ExecQuery();
        const Variant v = q.Eof() ? Variant::Null() : q.FieldValue(0);
        q.Close();
        return v;
    };
    try {
        tr.StartTransaction();
        // Every slot names an existing header of one supplier.
        Variant firstOrg;
        for (int i = 0; i < FPricesCount; ++i) {
            // Moving the current slot along leaves it on the last one after the loop, which is the
            // slot ID_Price reads for the lock. The numbers shown in the messages count from 0.
            FCurrentPrice = i;
            const int64_t id = ArrIDS_Price[size_t(i)];
            if (id == 0) throw Exception(ExchangeL("Не указан внутренний код ID  прайс-листа № ") + QString::number(i));
            if (value("select id from prices_headers where id = :id", id).IsEmptyOrNull())
                throw Exception(ExchangeL("Не найден прайс-лист с таким ID: ") + QString::number(id) + ExchangeL(" (№ ") +
                                QString::number(i) + QLatin1Char(')'));
            const Variant org = value("select id_orgs from prices_headers where id = :id", id);
            if (i == 0) firstOrg = org;
            else if (org.ToString() != firstOrg.ToString())
                throw Exception(ExchangeL("Все прайс-листы в списке должны иметь одного поставщика ") + QChar(13) + ExchangeL("(ID: ") +
                                QString::number(id) + ExchangeL(",№ ") + QString::number(i) + ExchangeL(",ID_ORG = ") + org.ToString() +
                                QLatin1Char('/') + firstOrg.ToString() + QLatin1Char(')'));
        }
        stage(ExchangeL("Инициализация кодов"));
        stage(ExchangeL("Импорт  прайс-листов (") + QString::number(FPricesCount) + ExchangeL(" штук)"));

        // The header of the last slot is held for the whole load.
        try {
            // In Firebird "with lock" holds the record until the transaction ends. A second load
            // whose last slot is the same header therefore stops here before it stages any rows,
            // and the message is reworded to say why.
            value("select id from prices_headers where id = :id with lock", ID_Price());
        } catch (const Exception& e) {
            throw Exception(ExchangeL("Не могу заблокировать прайс ") + QString::number(ID_Price()) +
                            ExchangeL(". Вероятно, он заблокирован другими для импорта") + QChar(13) + e.Message());
        }

        if (wait) {
            wait->ShowProgress();
            wait->SetProgressBarMax(work.RecordCount());
            wait->SetProgressBarPosition(0);
        }
        // A unique code must not repeat.
        if (!Field_Code.isEmpty()) {
            stage(ExchangeL("Проверка кодов прайс-листа"));
            TClientDataSet sorted;
            // The clone shares the data but has its own cursor and order, so sorting it leaves the
            // working copy's row order alone.
            sorted.CloneCursor(&work, true);
            TField* code = sorted.FieldByName(Field_Code);
            sorted.SetIndexFieldNames(code->FieldName());
            QString prev;
            bool first = true;
            for (sorted.First(); !sorted.Eof(); sorted.Next()) {
                const QString c = code->AsString();
                // Sorting puts equal codes next to each other, so comparing with the previous one
                // is enough: A, B, A is read as A, A, B and stops at the second A. Blank codes get
                // no exemption, so two empty ones stop the load too.
                if (!first && c == prev)
                    throw Exception(ExchangeL("Поле ") + Field_Code +
                                    ExchangeL(" указано как уникальный код прайс-листа, но обнаружены повторы (\"") + c +
                                    ExchangeL("\"). Импорт отменен."));
                prev = c;
                first = false;
                if (wait) wait->IncProgress();
            }
            if (wait) wait->SetProgressBarPosition(0);
        }

        TFbQuery ins(nullptr, &tr);
        // Staging insert, run once per row and slot. It is prepared once and its parameters are
        // addressed by index, which saves a parse and a name search each time.
        ins.SetSQL(QStringLiteral(
            "insert into temp_prices(id_prices_headers,code,name_goods,name_producer,name_country ,code_goods,"
            "code_producer,code_country ,price,price_first,nds,shelf_life,ex_rate,price_rtl,min_amount,quantity,"
            "quantity_nmr,quantity_dnmr,units,place_cap,isliveneed,ismarking,gtin,comments,price_registry,barcode,"
            "seria,MNN ,id_goods_sx,id_producers_sx,id_countries_sx,formpos)  values (:id_prices_header,:code,"
            ":name_goods_original,:name_producer_original,:name_country_original ,:code_goods_original,"
            ":code_producer_original,:code_country_original ,:price,:price_first,:nds,:shelf_life,:ex_rate,:price_rtl,"
            ":min_amount,:quantity,:quantity_nmr,:quantity_dnmr,:units,:place_cap,:isliveneed,:ismarking,:gtin,"
            ":comments,:price_registry,:barcode,:seria,:MNN ,:id_goods_sx,:id_producers_sx,:id_countries_sx,:formpos )"));
        ins.Prepare();
        // The order must match paramNames below, since the position is the only link between the
        // two. A new parameter has to be added to the SQL, to this list before pCount and to the
        // names at the same place; a swap would compile and store values in the wrong columns.
        enum {
            pHeader, pCode, pName, pProducer, pCountry, pCodeGoods, pCodeProducer, pCodeCountry, pPrice, pPriceFirst,
            pNds, pShelfLife, pExRate, pPriceRtl, pMinAmount, pQuantity, pQuantityNmr, pQuantityDnmr, pUnits,
            pPlaceCap, pIsLiveneed, pIsMarking, pGtin, pComments, pPriceRegistry, pBarcode, pSeria, pMnn, pGoodsSx,
            pProducersSx, pCountriesSx, pFormpos, pCount
        };
        static const char* const paramNames[pCount] = {
            "id_prices_header", "code", "name_goods_original", "name_producer_original", "name_country_original",
            "code_goods_original", "code_producer_original", "code_country_original", "price", "price_first", "nds",
            "shelf_life", "ex_rate", "price_rtl", "min_amount", "quantity", "quantity_nmr", "quantity_dnmr", "units",
            "place_cap", "isliveneed", "ismarking", "gtin", "comments", "price_registry", "barcode", "seria", "MNN",
            "id_goods_sx", "id_producers_sx", "id_countries_sx", "formpos"};
        int param[pCount];
        for (int i = 0; i < pCount; ++i) param[i] = ins.ParamIndex(QString::fromLatin1(paramNames[i]));

        // Row columns (must exist) and each slot's columns.
        TDataSet* src = &work;
        // A misspelt row-level name raises an error here, before a single row is staged. The
        // values hold field pointers into the working copy and give the current row's data as the
        // loop advances.
        const TVal name = rowVal(src, Field_Name_Goods), form = rowVal(src, Field_Form_Goods),
                   producer = rowVal(src, Field_Name_producer), country = rowVal(src, Field_Name_country),
                   codeGoods = rowVal(src, Field_Code_Goods), codeProducer = rowVal(src, Field_Code_Producer),
                   codeCountry = rowVal(src, Field_Code_country), goodsSx = rowVal(src, field_id_goods_sx),
                   producersSx = rowVal(src, Field_id_producers_sx), countriesSx = rowVal(src, field_id_countries_sx);
        std::vector<TSlotCols> slotCols(static_cast<size_t>(FPricesCount));
        for (int i = 0; i < FPricesCount; ++i) {
            TSlotCols& s = slotCols[size_t(i)];
            s.ID = ArrIDS_Price[size_t(i)];
            // The code has to be a real column, since a constant would give every row the same
            // one. The slot's quantity is held to the same rule below.
            s.Code = slotVal(src, Field_Code, true);
            s.Units = slotVal(src, Field_Units);
            s.Barcode = slotVal(src, Field_Barcode);
            s.Seria = slotVal(src, Field_Seria);
            s.MNN = slotVal(src, Field_MNN);
            s.PlaceCap = slotVal(src, Field_PLACE_CAP);
            s.IsLiveneed = slotVal(src, Field_IsLiveneed);
            s.IsMarking = slotVal(src, Field_IsMarking);
            s.GTIN = slotVal(src, Field_GTIN);
            s.Comments = slotVal(src, Field_COMMENTS);
            s.PriceRegistry = slotVal(src, Field_Price_Registry);
            // A name that is no column acts as a fixed value here: "100" prices every row of this
            // slot at 100.
            s.Price = slotVal(src, ArrFields_Price[size_t(i)]);
            s.PriceWithoutNds = slotVal(src, Field_price_without_nds);
            s.Nds = slotVal(src, Field_NDS);
            s.PriceFirst = slotVal(src, Field_Price_first);
            s.PriceFirstWithNds = slotVal(src, Field_price_first_with_nds);
            s.ShelfLife = slotVal(src, Field_SHELF_LIFE);
            s.ExRate = slotVal(src, Field_Ex_Rate);
            s.PriceRtl = slotVal(src, ArrFields_Price_RTL[size_t(i)]);
            s.MinAmount = slotVal(src, Field_MIN_AMOUNT);
            s.Quantity = slotVal(src, ArrFields_Quantity[size_t(i)], true);
            s.QuantityNmr = slotVal(src, ArrFields_Quantity_NMR[size_t(i)]);
            s.QuantityDnmr = slotVal(src, ArrFields_Quantity_DNMR[size_t(i)]);
            s.Valuta = slotVal(src, Field_ID_VAluta);
            // A price without VAT from a column needs the VAT column.
            if (s.Price.Given == false && s.PriceWithoutNds.IsColumn()) s.Nds = slotVal(src, Field_NDS, true);
        }
        const bool withForm = !Field_Form_Goods.isEmpty();

        // Goods, maker and country values are worked out once per row and shared by its slots.
        // With 100 rows and 3 slots, up to 300 records are staged.
        for (work.First(); !work.Eof(); work.Next()) {
            // The row's values.
            QString goods = name.Given ? FirstUpperCase(name.Text()) : QString();
            // Trimming removes the joining space when either part is blank: "Aspirin" with an
            // empty form stays "Aspirin".
            if (withForm) goods = (goods + QLatin1Char(' ') + form.Text()).trimmed();
            const Variant vGoods = textOrNull(goods);
            const Variant vFormpos = Variant(int(withForm ? goods.size() + 1 : 0));
            const Variant vProducer = textOrNull(producer.Text());
            const Variant vCountry = textOrNull(FirstUpperCase(country.Text()));
            const Variant vCodeGoods = textOrNull(codeGoods.Text());
            const Variant vCodeProducer = textOrNull(FirstUpperCase(codeProducer.Text()));
            const Variant vCodeCountry = textOrNull(codeCountry.Text());
            // These IDs are read through text. A blank, unreadable or zero one is stored as null
            // and not as 0.
            auto sx = [](const TVal& v) {
                const int64_t n = v.Given ? StrToInt64Protected(v.Text().trimmed(), 0) : 0;
                return n == 0 ? Variant::Null() : Variant(n);
            };
            const Variant vGoodsSx = sx(goodsSx), vProducersSx = sx(producersSx), vCountriesSx = sx(countriesSx);

            for (const TSlotCols& s : slotCols) {
                // The price; 0 leaves this slot out for the row.
                double price = 0;
                // A configured price wins even when the cell is blank or 0; the price before VAT
                // is then not tried and the row is left out of this slot.
                if (s.Price.Given) price = s.Price.Number();
                else if (s.PriceWithoutNds.Given) {
                    // VAT is added only to a column's value: 100 with a VAT of 10 gives 110.00. A
                    // constant is taken as the final price and only rounded.
                    if (s.PriceWithoutNds.IsColumn())
                        price = round2(s.PriceWithoutNds.Number() *
                                       (1 + double(StrToIntProtected(s.Nds.Text().trimmed(), 0)) / 100));
                    else
                        price = round2(s.PriceWithoutNds.Number());
                }
                // The test is made for each slot, so one row can go into the first price list and
                // be missing from the second.
                if (price == 0) continue;

                int nds = 0;
                if (s.Nds.Given) {
                    QString t = s.Nds.Text().trimmed();
                    // Accepts a rate written with a percent sign: "10%" becomes "10" and is stored
                    // as 10.
                    if (t.endsWith(QLatin1Char('%'))) t.chop(1);
                    // A numeric column is rounded from its value, so 9.8 gives 10, and does not
                    // depend on how the number looks as text. Otherwise the text is parsed as a
                    // whole number, with 0 when that fails.
                    nds = s.Nds.IsColumn() && numericField(s.Nds.F) && !s.Nds.IsNull() ? int(std::lround(s.Nds.F->AsFloat()))
                                                                                       : StrToIntProtected(t.trimmed(), 0);
                }
                double priceFirst = 0;
                if (s.PriceFirst.Given) priceFirst = s.PriceFirst.Number();
                else if (s.PriceFirstWithNds.Given) {
                    priceFirst = s.PriceFirstWithNds.IsColumn()
                                     ? round2(s.PriceFirstWithNds.Number() * (1 - double(nds) / 100))
                                     : round2(s.PriceFirstWithNds.Number());
                }
                Variant shelf = Variant::Null();
                if (s.ShelfLife.Given && !s.ShelfLife.IsNull()) {
                    const TDateTime d = s.ShelfLife.Date();
                    // A date of 0 means that none could be read, and null is stored. The floor
                    // drops the time of day, so 14:30 on a date becomes that date alone.
                    if (d != 0) shelf = Variant::FromDateTime(std::floor(d));
                }
                // A missing rate counts as 1, which leaves amounts unchanged when multiplied,
                // where 0 would wipe them out.
                const double exRate = !s.ExRate.Given || s.ExRate.IsNull() ? 1 : s.ExRate.Number();
                const double priceRtl = !s.PriceRtl.Given || s.PriceRtl.IsNull() ? 0 : s.PriceRtl.Number();
                const Variant minAmount =
                    !s.MinAmount.Given || s.MinAmount.IsNull() ? Variant::Null() : Variant(s.MinAmount.Integer());
                Variant quantity = Variant::Null();
                // Null means the quantity is unknown, while a "0" in the source is kept as zero.
                // Blank text is tested separately because a text column can be empty without being
                // null.
                if (s.Quantity.Given && !s.Quantity.IsNull() && !s.Quantity.Text().isEmpty())
                    quantity = Variant(znRoundTo(s.Quantity.Number(), -6, rpDefault));
                const Variant quantityNmr =
                    !s.QuantityNmr.Given || s.QuantityNmr.IsNull() ? Variant::Null() : Variant(s.QuantityNmr.Integer());
                Variant quantityDnmr = Variant::Null();
                if (s.QuantityDnmr.Given && !s.QuantityDnmr.IsNull()) {
                    const int64_t d = s.QuantityDnmr.Integer();
                    // 0 and 1 are stored as null, so only a real divisor or count such as 10 is
                    // kept. PlaceCap is treated in a similar way when it is bound below.
                    if (d != 0 && d != 1) quantityDnmr = Variant(d);
                }
                const int64_t placeCap = s.PlaceCap.Given ? s.PlaceCap.Integer() : 0;
                auto flag = [](const TVal& v) { return Variant(int(v.Given && StrToBoolProtected(v.Text()) ? 1 : 0)); };
                // Currency keeps a whole number of ten-thousandths. The value is scaled and
                // rounded to that: 12.34567 becomes 123457, which is 12.3457. A name that is not
                // configured gives 0, not null.
                const Variant priceRegistry =
                    s.PriceRegistry.Given ? Variant(Currency::FromRaw(std::llround(s.PriceRegistry.Number() * 10000)))
                                          : Variant(Currency::FromRaw(0));
                (void)s.Valuta;  // read, not stored

                ins.SetParam(param[pHeader], Variant(QString::number(s.ID)));
                ins.SetParam(param[pCode], textOrNull(s.Code.Text()));
                ins.SetParam(param[pName], vGoods);
                ins.SetParam(param[pProducer], vProducer);
                ins.SetParam(param[pCountry], vCountry);
                ins.SetParam(param[pCodeGoods], vCodeGoods);
                ins.SetParam(param[pCodeProducer], vCodeProducer);
                ins.SetParam(param[pCodeCountry], vCodeCountry);
                ins.SetParam(param[pPrice], Variant(price));
                ins.SetParam(param[pPriceFirst], Variant(priceFirst));
                ins.SetParam(param[pNds], Variant(nds));
                ins.SetParam(param[pShelfLife], shelf);
                ins.SetParam(param[pExRate], Variant(exRate));
                ins.SetParam(param[pPriceRtl], Variant(priceRtl));
                ins.SetParam(param[pMinAmount], minAmount);
                ins.SetParam(param[pQuantity], quantity);
                ins.SetParam(param[pQuantityNmr], quantityNmr);
                ins.SetParam(param[pQuantityDnmr], quantityDnmr);
                ins.SetParam(param[pUnits], textOrNull(s.Units.Text()));
                // Null unless the value is above 1, so 0, 1 and negative numbers are not stored.
                ins.SetParam(param[pPlaceCap], placeCap > 1 ? Variant(placeCap) : Variant::Null());
                ins.SetParam(param[pIsLiveneed], flag(s.IsLiveneed));
                ins.SetParam(param[pIsMarking], flag(s.IsMarking));
                // GTIN and the comments bypass textOrNull, unlike the other text values, and are
                // bound as they are even when blank.
                ins.SetParam(param[pGtin], Variant(s.GTIN.Text()));
                ins.SetParam(param[pComments], Variant(s.Comments.Text()));
                ins.SetParam(param[pPriceRegistry], priceRegistry);
                ins.SetParam(param[pBarcode], textOrNull(s.Barcode.Text()));
                ins.SetParam(param[pSeria], textOrNull(s.Seria.Text()));
                ins.SetParam(param[pMnn], textOrNull(s.MNN.Text()));
                ins.SetParam(param[pGoodsSx], vGoodsSx);
                ins.SetParam(param[pProducersSx], vProducersSx);
                ins.SetParam(param[pCountriesSx], vCountriesSx);
                ins.SetParam(param[pFormpos], vFormpos);
                ins.ExecQuery();
                // The statement stays prepared; closing it lets the next slot or row execute it
                // again.
                ins.Close();
            }
            // Counted per source row, not per insert, to match the maximum taken from the record
            // count.
            if (wait) wait->IncProgress();
        }
        FCurrentPrice = FPricesCount - 1;

        stage(ExchangeL("Обработка прайс-листов в базе"));
        if (wait) wait->HideProgress();
        {
            TFbQuery ids(nullptr, &tr);
            ids.SetSQL(QStringLiteral("insert into temp_ids(id) values (:ID)"));
            // Every slot's ID is written, even if all its rows were left out for a zero price. It
            // runs in the same transaction as the staging and the procedure call.
            for (int64_t id : ArrIDS_Price) {
                ids.SetParamByName(QStringLiteral("ID"), Variant(id));
                ids.ExecQuery();
                ids.Close();
            }
        }
        {
            TFbQuery proc(nullptr, &tr);
            proc.SetSQL(QStringLiteral("select * from load_price_from_prices(50)"));
            // The procedure returns its progress as rows. Each one overwrites the result fields,
            // so the last row's text and counts are what the caller sees; with no rows they keep
            // the cleared values.
            for (proc.ExecQuery(); !proc.Eof(); proc.Next()) {
                FResultString = proc.FieldByName(QStringLiteral("RESULT")).ToString();
                FResultCnt = int(proc.FieldByName(QStringLiteral("RESULT_CNT")).ToInt64());
                FResultCntAdd = int(proc.FieldByName(QStringLiteral("RESULT_CNT_ADD")).ToInt64());
                FResultCntDel = int(proc.FieldByName(QStringLiteral("RESULT_CNT_DEL")).ToInt64());
                FResultCntPrices = int(proc.FieldByName(QStringLiteral("RESULT_CNT_PRICES")).ToInt64());
                FResultCntBalances = int(proc.FieldByName(QStringLiteral("RESULT_CNT_BALANCES")).ToInt64());
                stage(FResultString);
                // Lets the wait window repaint during a long procedure. Other pending events are
                // handled as well, so user code can run in the middle of the open transaction.
                if (wait) QCoreApplication::processEvents();
            }
            proc.Close();
        }

        // The list's dates: the supplier's (now when not given) and the load's.
        const TDateTime now = Now();
        // The time is taken once, so all the lists of a load carry the same stamp. A DT_UPDATE of
        // 0 means not given, and both dates are then equal.
        const TDateTime listDate = DT_UPDATE == 0 ? now : DT_UPDATE;
        {
            TFbQuery upd(nullptr, &tr);
            // Matching on ID means a repeated load updates the list's record and does not add a
            // second one.
            upd.SetSQL(QStringLiteral("update or insert into prices_headers_upd(ID,UPDATE_ORG,UPDATE_INTERNAL) values "
                                      "(:ID,:UPDATE_ORG,:UPDATE_INTERNAL) matching(ID)"));
            for (int64_t id : ArrIDS_Price) {
                upd.SetParamByName(QStringLiteral("ID"), Variant(id));
                upd.SetParamByName(QStringLiteral("UPDATE_ORG"), Variant::FromDateTime(listDate));
                upd.SetParamByName(QStringLiteral("UPDATE_INTERNAL"), Variant::FromDateTime(now));
                upd.ExecQuery();
                upd.Close();
            }
        }
        stage(ExchangeL("Чистка данных"));
        // Publishes the new rows and releases the header lock before the clean-up, which then has
        // a transaction of its own.
        tr.Commit();
        tr.StartTransaction();
        {
            TFbQuery cnt(nullptr, &tr);
            // The count itself is not read. In Firebird a full count visits every record, and this
            // lets the server clear away row versions that the load has made obsolete.
            cnt.SetSQL(QStringLiteral("select count(*) from prices_rows"));
            cnt.ExecQuery();
            cnt.Close();
        }
        tr.Commit();
    } catch (...) {
        // Nothing of a failed load stays, and the header lock goes with it.
        if (tr.Active()) tr.Rollback();
        // The original exception goes on to the caller after the rollback, and the wait window
        // closes as its pointer is destroyed. The current slot is not put back to what it was
        // before the load.
        throw;
    }
}

int64_t TPriceLoader::FindPrice(const QStringList& FieldNames, const std::vector<Variant>& FieldValues)
{
    // Names and values are paired by position, and the surplus of the longer list is ignored. With
    // no pairs the answer is 0, the same as for nothing found, so no unfiltered search is ever
    // run.
    const int n = std::min(int(FieldNames.size()), int(FieldValues.size()));
    if (n <= 0) return 0;
    TFbDatabase* db = database();
    QStringList terms;
    for (int i = 0; i < n; ++i) {
        TableFieldREC col;
        // The names become part of the SQL text, so each must be a known column of the table; an
        // unknown one is refused.
        if (!CachedColumn(db, QStringLiteral("PRICES_HEADERS"), FieldNames[i].trimmed(), col))
            throw Exception(ExchangeL("Неизвестное поле прайс-листа: ") + FieldNames[i]);
        // The column's own spelling is used because quoted names are case-sensitive in SQL. A
        // quote inside the name is doubled, as the standard requires.
        QString quoted = col.FieldName.trimmed();
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        // Builds numbered conditions: two fields CODE and ID_ORGS give "CODE" = :p_0 and "ID_ORGS"
        // = :p_1, and the values are bound under the same numbers below.
        terms << QLatin1Char('"') + quoted + QStringLiteral("\" = :p_") + QString::number(i);
    }
    TFbTransaction tr(nullptr, db);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select id from prices_headers where ") + terms.join(QStringLiteral(" and ")));
    // Values are bound and not written into the text. The comparison is a plain equals sign, so a
    // null value matches no row.
    for (int i = 0; i < n; ++i) q.SetParamByName(QStringLiteral("p_") + QString::number(i), FieldValues[size_t(i)]);
    q.ExecQuery();
    // Only the first row is used. The query has no ordering, so when several lists match, which
    // one is returned is up to the server; fields that identify one list avoid that.
    const int64_t id = q.Eof() || q.FieldIsNull(0) ? 0 : q.FieldValue(0).ToInt64();
    q.Close();
    tr.Commit();
    return id;
}
