/*
 * Fills the current database user's lines in ext_defectura from a table read from text, XML, Excel
 * or a dialog. The file and dialog loaders read into a TClientDataSet and hand it to
 * LoadFromDataset, which does the database work in one transaction. There each row's country,
 * producer and goods are turned into IDs in that order, since a producer is tied to its country
 * and goods may be tied to a producer. The Field_* settings must be filled beforehand, by the
 * caller or by ApplyMapping. The lookup caches belong to the loader and outlive a single load
 * unless RefreshCaches is set.
 */
#include "inventory/DefectLoader.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/ExcelImport.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "core/TableReader.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "db/FbClient.h"
#include "inventory/PreqIncome.h"
#include "settings/AppIniFile.h"

#include <QFile>
#include <memory>
#include <optional>
#include <algorithm>
#include <utility>
#include "inventory/InventoryHelpers.h"

namespace {

// A static inside a function is built on first use, so the dialogs can be registered from other
// static initialisers in whatever order they run.
TDefectLoaderDialogs& dialogs()
{
    static TDefectLoaderDialogs d;
    return d;
}

// A source column, or the constant its name stands for.
struct TSrc {
    // Borrowed from the dataset. It follows the cursor, so one TSrc made before the loop gives the
    // value of each row in turn.
    TField* Field = nullptr;
    QString Constant;
    bool Given = false;  // a column name was set
    // A null field gives empty text, which TRefLookup::Find treats as not given.
    QString Text() const
    {
        if (Field) return Field->IsNull() ? QString() : Field->AsString().trimmed();
        return Constant;
    }
    double Number() const
    {
        if (Field) {
            // Null counts as 0, so an empty cell and a stored zero compare as equal later on.
            if (Field->IsNull()) return 0;
            switch (Field->DataType()) {
            case ftSmallint: case ftInteger: case ftLargeint: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
            case ftFMTBcd: return Field->AsFloat();
            // Text columns go through the parser with 0 as the fallback, so an unreadable number
            // does not stop the load.
            default: return StrToFloatProtected(Field->AsString(), 0);
            }
        }
        return StrToFloatProtected(Constant, 0);
    }
};
// A real column wins over a constant. With a demand setting of "5" and no column called 5, every
// row gets a demand of 5; an empty setting gives empty text and 0.
TSrc source(TDataSet* DS, const QString& Name)
{
    TSrc s;
    const QString n = Name.trimmed();
    if (n.isEmpty()) return s;
    s.Given = true;
    s.Field = DS->FindField(n);
    if (!s.Field) s.Constant = n;  // a fixed value for every line
    return s;
}

// Existing line of the user.
struct TLine {
    int64_t ID = 0;
    // This order is shared by the select in LoadFromDataset, its values array and its names array.
    // Change all of them together, or figures land in the wrong columns.
    double Values[5] = {0, 0, 0, 0, 0};  // avg_price, demand, balance, min_balance, sales_rate
    // Set once a source row has matched or created the line; those still unset are deleted at the
    // end under WithDelete.
    bool Used = false;
};

// Stored and incoming figures go through the same rounding, avg_price to four decimals and the
// others to six, so that they can be compared with ==.
double round4(double v) { return znRoundTo(v, -4); }
double round6(double v) { return znRoundTo(v, -6); }

QString cut(const QString& s, int n) { return s.left(n); }

// The separator keeps name and parent apart: "A1" with parent 2 and "A" with parent 12 would
// otherwise both give "A12". A null parent leaves the tail empty, which differs from parent 0.
QString nameKey(const QString& Name, const Variant& Parent)
{
    return Name + QChar(0x1F) + (Parent.IsEmptyOrNull() ? QString() : QString::number(Parent.ToInt64()));
}
}  // namespace

// The six lookup caches: codes and names (names with their parent) to IDs.
struct TDefectLoader::TCaches {
    QHash<QString, int64_t> GoodsCode, GoodsName, ProducerCode, ProducerName, CountryCode, CountryName;
    void Clear()
    {
        for (auto* h : {&GoodsCode, &GoodsName, &ProducerCode, &ProducerName, &CountryCode, &CountryName}) h->clear();
    }
};

void SetDefectLoaderDialogs(const TDefectLoaderDialogs& Dialogs) { dialogs() = Dialogs; }
const TDefectLoaderDialogs& DefectLoaderDialogs() { return dialogs(); }

// DB may be null; LoadFromDataset then takes the data module's connection.
TDefectLoader::TDefectLoader(TFbDatabase* DB) : FDB(DB), FCaches(new TCaches) {}
TDefectLoader::~TDefectLoader() { delete FCaches; }

// Only a blank setting is refused. A name that matches no column passes, as it stands for a
// constant.
void TDefectLoader::checkGoodsField() const
{
    if (Field_Name_Goods.trimmed().isEmpty())
        throw Exception(InventoryL("Не указано имя поля, которое обозначает наименования товаров."));
}

namespace {
// One kind of reference (country, producer, goods) found or made by code
// and name, through its caches and statements set up once per load.
class TRefLookup {
public:
    // ParentCol is null for a table without a parent, and the SQL then leaves that column out. The
    // caches are held by reference, so IDs found here serve later loads too.
    TRefLookup(TFbTransaction* Tr, QHash<QString, int64_t>& CodeCache, QHash<QString, int64_t>& NameCache,
               const char* Table, const char* ParentCol, int CodeLen, int NameLen, bool NameWithParent)
        : tr(Tr), codes(CodeCache), names(NameCache), table(QString::fromLatin1(Table)),
          parent(ParentCol ? QString::fromLatin1(ParentCol) : QString()), codeLen(CodeLen), nameLen(NameLen),
          nameWithParent(NameWithParent)
    {
    }
    // The ID, or Null when neither a code nor a name is given.
    Variant Find(const QString& CodeIn, const QString& NameIn, const Variant& Parent)
    {
        // Cut to the column length before anything else, so that the cache key, the search and the
        // stored text agree.
        const QString code = cut(CodeIn, codeLen), name = cut(NameIn, nameLen);
        // A code decides alone. The name then serves only to fill or refresh the record, never to
        // find it.
        if (!code.isEmpty()) {
            auto it = codes.constFind(code);
            // A hit returns at once, without comparing names. Of several rows with the same code,
            // the first one settles the stored name.
            if (it != codes.constEnd()) return Variant(*it);
            int64_t id = 0;
            // For goods this gives "select id,id_producer,name from goods where code = :code"; for
            // country the middle column is absent.
            query(byCode, QStringLiteral("select id,%2name from %1 where code = :code")
                              .arg(table, parent.isEmpty() ? QString() : parent + QLatin1Char(',')));
            byCode->SetParamByName(QStringLiteral("code"), Variant(code));
            byCode->ExecQuery();
            if (byCode->Eof()) {
                byCode->Close();
                // A new record needs some name, so the code stands in when none was given.
                id = insert(Variant(code), name.isEmpty() ? code : name, Parent);
            } else {
                id = byCode->FieldByName(QStringLiteral("ID")).ToInt64();
                const QString stored = byCode->FieldByName(QStringLiteral("NAME")).ToString();
                byCode->Close();
                // An empty incoming name never overwrites a stored one. The parent is rewritten
                // only together with a changed name; if the names agree, nothing is written.
                if (!name.isEmpty() && stored != name) {
                    query(update, QStringLiteral("update %1 set name = :name,%2code = :code where id = :id")
                                      .arg(table, parent.isEmpty() ? QString() : parent + QStringLiteral(" = :") + parent + QLatin1Char(',')));
                    update->SetParamByName(QStringLiteral("name"), Variant(name));
                    update->SetParamByName(QStringLiteral("code"), Variant(code));
                    if (!parent.isEmpty()) update->SetParamByName(parent, Parent);
                    update->SetParamByName(QStringLiteral("id"), Variant(id));
                    update->ExecQuery();
                    update->Close();
                }
            }
            codes.insert(code, id);
            return Variant(id);
        }
        // Null tells the caller that the row has no such reference; for goods the row is then
        // skipped.
        if (name.isEmpty()) return Variant::Null();
        // The parent is part of the key even when the query ignores it, so one name under two
        // parents is queried twice but may give the same ID.
        const QString key = nameKey(name, Parent);
        auto it = names.constFind(key);
        if (it != names.constEnd()) return Variant(*it);
        const bool withParent = !parent.isEmpty() && nameWithParent;
        // "is not distinct from" also matches null with null. With "=", a name stored without a
        // parent would not be found and would be inserted again.
        query(byName, QStringLiteral("select id from %1 where name = :name%2")
                          .arg(table, withParent ? QStringLiteral(" and %1 is not distinct from :%1").arg(parent) : QString()));
        byName->SetParamByName(QStringLiteral("name"), Variant(name));
        if (withParent) byName->SetParamByName(parent, Parent);
        byName->ExecQuery();
        int64_t id = 0;
        if (byName->Eof()) {
            byName->Close();
            id = insert(Variant::Null(), name, Parent);
        } else {
            id = byName->FieldValue(0).ToInt64();
            byName->Close();
        }
        names.insert(key, id);
        return Variant(id);
    }

private:
    // For producer this builds "insert into producer(code,id_country,name)
    // values(:code,:id_country,:name) returning id". A record made by name alone gets a null code.
    int64_t insert(const Variant& Code, const QString& Name, const Variant& Parent)
    {
        query(ins, QStringLiteral("insert into  %1(code,%2name) values(:code,%3:name) returning id")
                       .arg(table, parent.isEmpty() ? QString() : parent + QLatin1Char(','),
                            parent.isEmpty() ? QString() : QLatin1Char(':') + parent + QLatin1Char(',')));
        ins->SetParamByName(QStringLiteral("code"), Code);
        ins->SetParamByName(QStringLiteral("name"), Variant(Name));
        if (!parent.isEmpty()) ins->SetParamByName(parent, Parent);
        ins->ExecQuery();
        // The returned ID has to be read while the statement is still open.
        const int64_t id = ins->FieldValue(0).ToInt64();
        ins->Close();
        return id;
    }
    // Prepares the statement on first use and ignores SQL afterwards, so each pointer must be used
    // with one text only. That holds because table, parent and nameWithParent do not change after
    // construction.
    void query(std::unique_ptr<TFbQuery>& Q, const QString& SQL)
    {
        if (Q) return;
        Q = std::make_unique<TFbQuery>(nullptr, tr);
        Q->SetSQL(SQL);
        Q->Prepare();
    }
    // Not owned. The prepared statements run in it, so a lookup must be destroyed before the
    // transaction; LoadFromDataset ensures this by declaring it later.
    TFbTransaction* tr;
    QHash<QString, int64_t>& codes;
    QHash<QString, int64_t>& names;
    QString table, parent;
    int codeLen, nameLen;
    bool nameWithParent;
    std::unique_ptr<TFbQuery> byCode, byName, ins, update;
};
}  // namespace

// Works in two modes. With ClearBeforeLoad the user's lines are deleted and each usable row is
// inserted; otherwise rows are matched to existing lines by goods ID, and only changed figures are
// written. The counters start from zero on each call.
void TDefectLoader::LoadFromDataset(TDataSet* Source)
{
    FRecordsInserted = FREcordsUpdated = FRecordsDeleted = 0;
    checkGoodsField();
    if (!Source || !Source->Active()) throw Exception(InventoryL("Источник данных не открыт"));
    if (RefreshCaches) FCaches->Clear();
    std::unique_ptr<TMyWait> wait;
    if (ShowWait) wait = std::make_unique<TMyWait>(WaitText.isEmpty() ? InventoryL("Идет загрузка данных") : WaitText);
    auto stage = [&](const char* text) {
        if (wait) wait->SetAdvancedText(InventoryL(text));
    };
    TFbDatabase* db = FDB ? FDB : (DM() ? DM()->GetFibDB() : nullptr);
    if (!db) throw Exception(InventoryL("Нет подключения к базе данных"));

    // The whole load is one transaction: a failure leaves the list as it was.
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    auto exec = [&](TFbQuery& q, const QString& sql) {
        q.SetSQL(sql);
        q.ExecQuery();
    };
    TFbQuery user(nullptr, &tr);
    // rdb$database is Firebird's one-row system table, so this select returns the function's value
    // exactly once.
    exec(user, QStringLiteral("select get_id_db_user() from rdb$database"));
    const Variant userID = user.FieldValue(0);
    user.Close();

    stage("Инициализация кодов");
    // The user's lines by goods (64-bit IDs).
    QHash<int64_t, TLine> lines;
    QList<int64_t> others;  // further lines of a goods already listed
    // Not needed when the lines are about to be deleted anyway.
    if (!ClearBeforeLoad) {
        TFbQuery cur(nullptr, &tr);
        // The order by id makes the line with the lowest ID the one kept for its goods; later ones
        // go to others. The null-aware comparison also covers a user without an ID.
        cur.SetSQL(QStringLiteral("select id,id_goods,avg_price,demand,balance,min_balance,sales_rate from ext_defectura"
                                  " where id_db_users is not distinct from :u order by id"));
        cur.SetParamByName(QStringLiteral("u"), userID);
        for (cur.ExecQuery(); !cur.Eof(); cur.Next()) {
            TLine l;
            l.ID = cur.FieldValue(0).ToInt64();
            // Lines without goods share key 0.
            const int64_t goods = cur.FieldValue(1).IsEmptyOrNull() ? 0 : cur.FieldValue(1).ToInt64();
            for (int i = 0; i < 5; ++i) {
                const Variant v = cur.FieldValue(2 + i);
                l.Values[i] = v.IsEmptyOrNull() ? 0 : (i == 0 ? round4(v.ToDouble()) : round6(v.ToDouble()));
            }
            if (lines.contains(goods)) others << l.ID;
            else lines.insert(goods, l);
        }
        cur.Close();
    }

    stage("Импорт...");
    if (wait) {
        wait->ShowProgress();
        wait->SetProgressBarMax(Source->RecordCount());
    }
    {
        TFbQuery q(nullptr, &tr);
        if (ClearBeforeLoad) {
            // Counted before the delete, as the number is reported in FRecordsDeleted.
            q.SetSQL(QStringLiteral("select count(*) from ext_defectura where id_db_users is not distinct from :u"));
            q.SetParamByName(QStringLiteral("u"), userID);
            q.ExecQuery();
            FRecordsDeleted = int(q.FieldValue(0).ToInt64());
            q.Close();
            q.SetSQL(QStringLiteral("delete from ext_defectura where  id_db_users is not distinct from :u"));
        } else {
            // Clears preq on all of the user's lines at once, so it also reaches those whose
            // figures turn out unchanged and get no update of their own.
            q.SetSQL(QStringLiteral("update ext_defectura set preq = 0  where id_db_users is not distinct from :u"));
        }
        q.SetParamByName(QStringLiteral("u"), userID);
        q.ExecQuery();
        q.Close();
    }

    const TSrc srcGoodsName = source(Source, Field_Name_Goods), srcGoodsCode = source(Source, Field_CODE_Goods),
               srcProdName = source(Source, Field_Name_producer), srcProdCode = source(Source, Field_Code_Producer),
               srcCountryName = source(Source, Field_name_country), srcCountryCode = source(Source, field_code_country);
    const TSrc values[5] = {source(Source, Field_avg_price), source(Source, Field_Demand), source(Source, Field_Balance),
                            source(Source, Field_min_balance), source(Source, Field_Sales_Rate)};
    // True only for a real producer column. With a constant producer, or none, goods given by name
    // are searched by name alone.
    const bool producerColumn = (srcProdName.Given && srcProdName.Field) || (srcProdCode.Given && srcProdCode.Field);

    TRefLookup countries(&tr, FCaches->CountryCode, FCaches->CountryName, "country", nullptr, 10, 150, false);
    TRefLookup producers(&tr, FCaches->ProducerCode, FCaches->ProducerName, "producer", "id_country", 30, 250, true);
    // Built from producerColumn: with a producer column, the same goods name under two producers
    // can stand for two goods.
    TRefLookup goods(&tr, FCaches->GoodsCode, FCaches->GoodsName, "goods", "id_producer", 30, 250, producerColumn);

    TFbQuery ins(nullptr, &tr), upd(nullptr, &tr);
    ins.SetSQL(QStringLiteral("insert into ext_defectura(  id_goods,avg_price,demand,balance,min_balance,sales_rate)"
                              "  values ( :id_goods,:avg_price,:demand,:balance,:min_balance,:sales_rate  )  returning id"));
    upd.SetSQL(QStringLiteral("update ext_defectura  set id_goods = :id_goods,avg_price = :avg_price,demand = :demand"
                              "  ,balance = :balance,min_balance=:min_balance,sales_rate = :sales_rate  where id = :id"));
    static const char* const names[5] = {"avg_price", "demand", "balance", "min_balance", "sales_rate"};
    // Ties v[i] to names[i] for both statements; the update also needs its id parameter, set by
    // the caller.
    auto bind = [&](TFbQuery& q, int64_t goodsID, const double* v) {
        q.SetParamByName(QStringLiteral("id_goods"), Variant(goodsID));
        for (int i = 0; i < 5; ++i) q.SetParamByName(QString::fromLatin1(names[i]), Variant(v[i]));
    };

    for (Source->First(); !Source->Eof(); Source->Next()) {
        if (wait) wait->IncProgress();
        // The country comes first because its ID goes into the producer's search and record.
        const Variant country = countries.Find(srcCountryCode.Text(), srcCountryName.Text(), Variant::Null());
        const Variant producer = producers.Find(srcProdCode.Text(), srcProdName.Text(), country);
        // The producer is looked up, and created if new, even when goods are not joined to it.
        // Only the link from the goods is left out.
        const Variant goodsProducer = Goods_join_with_PRoducer && !producer.IsEmptyOrNull() ? producer : Variant::Null();
        const Variant goodsID = goods.Find(srcGoodsCode.Text(), srcGoodsName.Text(), goodsProducer);
        // Rows with neither a goods code nor a goods name, such as blank ones at the end of a
        // sheet, are passed over.
        if (goodsID.IsEmptyOrNull()) continue;
        const int64_t gid = goodsID.ToInt64();
        double v[5];
        for (int i = 0; i < 5; ++i) v[i] = i == 0 ? round4(values[i].Number()) : round6(values[i].Number());

        // After a clear there is nothing to match, so goods that occur twice in the source give
        // two lines. Otherwise the second occurrence updates the first.
        auto it = ClearBeforeLoad ? lines.end() : lines.find(gid);
        if (it != lines.end()) {
            if (WithDelete) it->Used = true;
            bool same = true;
            // Exact comparison works because both sides are rounded alike: a stored price of
            // 10.12344 and an incoming 10.1234 are both 10.1234, so no update is sent.
            for (int i = 0; i < 5; ++i) same = same && it->Values[i] == v[i];
            if (same) continue;
            bind(upd, gid, v);
            upd.SetParamByName(QStringLiteral("id"), Variant(it->ID));
            upd.ExecQuery();
            upd.Close();
            // Keeps the copy in step with the table. If demand is 5 and two rows for the goods
            // bring 7 and then 5, the second must be compared with 7; against the old 5 it would
            // look unchanged and 7 would stay.
            std::copy(v, v + 5, it->Values);
            ++FREcordsUpdated;
            continue;
        }
        bind(ins, gid, v);
        ins.ExecQuery();
        TLine l;
        l.ID = ins.FieldValue(0).ToInt64();
        ins.Close();
        std::copy(v, v + 5, l.Values);
        // Without this the cleanup below would delete the line just inserted.
        l.Used = true;
        // Lets a later row for the same goods find this line and update it instead of adding
        // another.
        if (!ClearBeforeLoad) lines.insert(gid, l);
        ++FRecordsInserted;
    }

    stage("Удаление старых");
    // Skipped after a clear, where FRecordsDeleted already holds the count.
    if (WithDelete && !ClearBeforeLoad) {
        // Extra lines of the same goods go in any case, even if the source still lists those
        // goods, because only the first line is kept up to date.
        QList<int64_t> stale = others;
        for (const TLine& l : std::as_const(lines))
            if (!l.Used) stale << l.ID;
        TFbQuery del(nullptr, &tr);
        del.SetSQL(QStringLiteral("delete from ext_defectura where ID = :ID"));
        for (int64_t id : stale) {
            del.SetParamByName(QStringLiteral("ID"), Variant(id));
            del.ExecQuery();
            del.Close();
        }
        FRecordsDeleted = int(stale.size());
    }
    tr.Commit();
}

// Common path of the file loaders: Read fills a temporary dataset and reports success. If it
// returns false or leaves the dataset closed, nothing is loaded and no error is raised here.
void TDefectLoader::loadFile(const QString& AdvancedText, const std::function<bool(TClientDataSet*)>& Read)
{
    // LoadFromDataset checks this as well; testing it here avoids reading a long file for nothing.
    checkGoodsField();
    std::unique_ptr<TMyWait> wait;
    if (ShowWait) {
        wait = std::make_unique<TMyWait>(WaitText.isEmpty() ? InventoryL("Идет загрузка данных") : WaitText);
        wait->SetAdvancedText(AdvancedText);
    }
    TClientDataSet cds;
    const bool ok = Read(&cds);
    // Closed now because LoadFromDataset opens a wait window of its own.
    wait.reset();
    if (ok && cds.Active()) LoadFromDataset(&cds);
}

void TDefectLoader::LoadFromTXT(const QString& SourceFileName, const TReadTxtOptions& Options)
{
    loadFile(InventoryL("Копирование из файла"), [&](TClientDataSet* c) { return ReadTXT(c, SourceFileName, Options); });
}

void TDefectLoader::LoadFromStrings(const QStringList& SourceData, const TReadTxtOptions& Options)
{
    loadFile(InventoryL("Копирование из файла"), [&](TClientDataSet* c) { return ReadTXTList(c, SourceData, Options); });
}

void TDefectLoader::LoadFromXML(const QString& SourceFileName)
{
    loadFile(InventoryL("Копирование из XML"), [&](TClientDataSet* c) {
        QFile f(SourceFileName);
        // An unreadable file is reported by an exception carrying the system's reason, whereas a
        // false result from a reader would end the load silently.
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(InventoryL("Не могу открыть файл ") + SourceFileName + QStringLiteral(": ") + f.errorString());
        LoadPacketEntry(*c, f.readAll(), SourceFileName);
        return true;
    });
}

void TDefectLoader::LoadFromXLS(const QString& SourceFileName)
{
    loadFile(InventoryL("Копирование из Excel"), [&](TClientDataSet* c) {
        return ReadXLS(c, SourceFileName, false, true, 0, false, QString(), QString(), false);
    });
}

// Each entry is "key=caption". ApplyMapping looks the keys up by these exact words, so a changed
// key must be changed in both places. The list is built once, on the first call.
const QStringList& TDefectLoader::MappingTargets()
{
    static const QStringList t{InventoryL("code_goods=Код товара"),
                               InventoryL("name_goods=Наименование товара"),
                               InventoryL("code_producer=Код производителя"),
                               InventoryL("name_producer=Наименование производителя"),
                               InventoryL("code_country=Код страны производителя"),
                               InventoryL("name_country=Наименование страны производителя"),
                               InventoryL("balance=Остаток"),
                               InventoryL("demand=Дефектура"),
                               InventoryL("sales_rate=Скорость продаж"),
                               InventoryL("avg_price=Ср.цена"),
                               InventoryL("min_balance=Минимальный остаток")};
    return t;
}

// Takes "key=column" lines and returns false, with the settings untouched, when name_goods has no
// column. Keys are compared in lower case, and the last of several lines with one key wins.
bool TDefectLoader::ApplyMapping(const QStringList& Mapping)
{
    QHash<QString, QString> m;
    for (const QString& line : Mapping) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Splits at the first "=", so a column name may itself contain one. Lines with no "=" or
        // with nothing before it are ignored.
        if (eq > 0) m.insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    if (m.value(QStringLiteral("name_goods")).isEmpty()) return false;
    // Targets missing from the mapping become empty, so nothing is left over from an earlier
    // mapping.
    Field_CODE_Goods = m.value(QStringLiteral("code_goods"));
    Field_Name_Goods = m.value(QStringLiteral("name_goods"));
    Field_Code_Producer = m.value(QStringLiteral("code_producer"));
    Field_Name_producer = m.value(QStringLiteral("name_producer"));
    field_code_country = m.value(QStringLiteral("code_country"));
    Field_name_country = m.value(QStringLiteral("name_country"));
    Field_Balance = m.value(QStringLiteral("balance"));
    Field_Demand = m.value(QStringLiteral("demand"));
    Field_Sales_Rate = m.value(QStringLiteral("sales_rate"));
    Field_avg_price = m.value(QStringLiteral("avg_price"));
    Field_min_balance = m.value(QStringLiteral("min_balance"));
    return true;
}

// Reads the table once and then repeats mapping and loading until a load succeeds or the user
// cancels the mapping. Returns true only after a successful load.
bool TDefectLoader::LoadFromDialog()
{
    const TDefectLoaderDialogs& d = dialogs();
    // Both dialogs must have been set through SetDefectLoaderDialogs; with either one absent the
    // user gets a hint instead.
    if (!d.ReadTable || !d.MapFields) {
        CreateHintW(InventoryL("Функция недоступна в данном проекте."));
        return false;
    }
    TClientDataSet cds;
    if (!d.ReadTable(&cds) || !cds.Active()) return false;
    TAppIniFile* ini = AppIniFile();
    QString variant = ini ? ini->ReadString(QStringLiteral("defectloader"), QStringLiteral("VarName"), QString()) : QString();
    const QString goodsCaption = InventoryL("Наименование товара");
    // After an error the mapping window comes back over the table already read, with the last
    // variant still chosen.
    for (;;) {
        QStringList mapping;
        QString filterValue, filterField;
        if (!d.MapFields(&cds, MappingTargets(), mapping, variant, filterValue, filterField)) return false;
        try {
            // Stored before the load, so the choice is remembered even if the load then fails.
            if (ini && !variant.isEmpty()) ini->WriteString(QStringLiteral("defectloader"), QStringLiteral("VarName"), variant);
            if (!filterField.isEmpty() && !filterValue.isEmpty()) {
                QString v = filterValue;
                // Quotes inside the value are doubled to keep it one literal: O'Neil in column
                // NAME gives [NAME]='O''Neil'.
                v.replace(QLatin1Char('\''), QStringLiteral("''"));
                cds.SetFilter(QLatin1Char('[') + filterField + QStringLiteral("]='") + v + QLatin1Char('\''));
                cds.SetFiltered(true);
            } else {
                // A filter from a failed earlier attempt would otherwise still hide rows.
                cds.SetFiltered(false);
            }
            // Thrown so that the handler below shows the message and the loop offers the mapping
            // again.
            if (!ApplyMapping(mapping)) throw Exception(InventoryL("Не указано поле '") + goodsCaption + QLatin1Char('\''));
            LoadFromDataset(&cds);
            CreateHintI(InventoryL("Процедура приема файла прошла успешно."));
            return true;
        } catch (const Exception& e) {
            CreateHintE(e.Message(), InventoryL("Ошибка при приеме"));
        }
    }
}
