/*
 * Builds the list query of the goods directory, passes values between an element and its edit
 * form, and saves a card with its group memberships and attributes. In a card save OnBeforeWrite
 * checks the access right, the article and the code, and OnAfterUpdate then brings
 * goods_groups_ref and goods_attributes into line. Both act only if the value list_goods_groups
 * exists, which marks such a save. The ID_STORAGE parameter is shared: the query joins on its
 * macro, and OnAfterUpdate uses it to choose the second attributes row. UpdateValues writes to
 * GOODS directly, without calling those two methods.
 */
#include "goods/RefElementGoods.h"

#include "core/CommandLine.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "datamodule/DataModule.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/SqlFragments.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

namespace {
QString Text(const Variant& V) { return TznRefElement::AsStringOf(V); }

// A 64-bit number of a trimmed text; 0 when it is none.
int64_t ToID(const QString& T) {
    // Unlike GoodsCardInteger this does not throw: " 12 " gives 12, while "12a", a blank or a
    // number beyond 64 bits gives 0.
    bool ok = false;
    const int64_t v = T.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// An attribute value: null stays null (or 0 when ZeroForNull).
Variant Attr(TznRefElement* E, const QString& Name, bool ZeroForNull = false) {
    const Variant v = E->GetValue(Name);
    // Blank text counts as null, so a cleared input is stored as NULL, or as 0 for the two price
    // limits, which are read with ZeroForNull.
    if (v.IsNull() || Text(v).trimmed().isEmpty()) return ZeroForNull ? Variant(0.0) : Variant();
    return v;
}

// Writes one attributes row per pair of goods and storage. A null Storage means the general row;
// Firebird's matching clause treats two nulls as equal, so that row is updated and not inserted
// again. Suffix picks the set of values: with "_STORAGE", GA_BOX is read from GA_BOX_STORAGE.
void WriteAttributes(TznRefElement* E, int64_t ID, const Variant& Storage, const QString& Suffix) {
    Variant res;
    auto name = [&](const char* n) { return QString::fromLatin1(n) + Suffix; };
    TznRefElement::DMI()->ExecSQL(
        QStringLiteral("update or insert into goods_attributes(id_goods,id_storage,box,min_quantity,min_price,"
                       "max_price,isrequired,min_lot,min_lot_start) values (:id_goods,:id_storage,:box,"
                       ":min_quantity,:min_price,:max_price,:isrequired,:min_lot,:min_lot_start) "
                       "matching(id_goods,id_storage)"),
        {Variant(ID), Storage, Attr(E, name("GA_BOX")), Attr(E, name("GA_MIN_QUANTITY")),
         Attr(E, name("GA_MIN_PRICE"), true), Attr(E, name("GA_MAX_PRICE"), true),
         Variant(E->AsInteger(name("GA_ISREQUIRED")) != 0 ? 1 : 0), Attr(E, name("GA_MIN_LOT")),
         Attr(E, name("GA_MIN_LOT_START"))},
        res);
}
}  // namespace

// A blank text counts as 0, and anything else has to be a whole number in the range of int: " 7 "
// gives 7, "7.5" throws. The message quotes the text as it was entered.
int GoodsCardInteger(const QString& T) {
    const QString t = T.trimmed().isEmpty() ? QStringLiteral("0") : T.trimmed();
    bool ok = false;
    const int v = t.toInt(&ok);
    if (!ok) throw EConvertError(QStringLiteral("'%1' не является целым числом").arg(T));
    return v;
}

Tk5RefElementGoods::Tk5RefElementGoods(QObject* Owner) : TznRefElement(Owner) { InitDefaultSelectFilterActions(); }

void Tk5RefElementGoods::InitDefaultSelectFilterActions() {
    TznRefElement::InitDefaultSelectFilterActions();
    AddDefaultSelectFilterActions(QStringLiteral("FilterIsDisabledNot"));
}

int64_t Tk5RefElementGoods::StorageID() const { return GetParam(QStringLiteral("ID_STORAGE")).ToInt64(); }
// Sets both forms of the storage: the parameter that StorageID reads back and the macro text that
// goes into the query. Setting one alone would let the list and the saved attributes refer to
// different storages.
void Tk5RefElementGoods::SetStorageID(int64_t ID) {
    SetParam(QStringLiteral("ID_STORAGE"), Variant(ID));
    SetParamMacro(QStringLiteral("ID_STORAGE"), QString::number(ID));
}

// The aliases gr and ga stand for the rows without a storage, gr1 and ga1 for those of the chosen
// one. Left joins keep goods that have no such rows. The chosen storage enters at the two
// ID_STORAGE macro blocks, whose built-in value is 0. Without a data module the goods_groups part
// is left out.
QString Tk5RefElementGoods::GoodsListSQL(bool Pow10AsDecimal) {
    const QString p = Pow10AsDecimal ? QStringLiteral("1") : QStringLiteral("0");
    TDM* dm = DM();
    return QStringLiteral(
               "select g.*,p.name as name_producer, c.name as name_country,gr.speed,gr.price_current,"
               "gr.price_in_current,gr.price_avg,gr.speed,gr.abc,gr.shelf_life_current,gr.balance,gr.balance_dnmr,"
               "get_rational_norm_string(gr.balance,gr.balance_dnmr,1,") +
           p + QStringLiteral(") as balance_string") +
           QStringLiteral(",gr1.speed as speed_storage,gr1.price_current as price_current_storage,gr1.price_in_current "
                          "as price_in_current,gr1.price_avg as price_avg,gr1.speed as speed_storage,gr1.abc as "
                          "abc_storage,gr1.shelf_life_current as shelf_life_current_storage") +
           QStringLiteral(",gr1.balance as balance_storage,gr1.balance_dnmr as balance_storage_dnmr,"
                          "get_rational_norm_string(gr1.balance,gr1.balance_dnmr,1,") +
           p + QStringLiteral(") as balance_storage_string") +
           QStringLiteral(",ga.box,ga.min_quantity,ga.min_price,ga.max_price,ga.isrequired,ga.min_lot,"
                          "ga.min_lot_start ,ga1.box as box_storage,ga1.min_quantity as min_quantity_storage,"
                          "ga1.min_price as min_price_storage,ga1.max_price as max_price_storage,ga1.isrequired as "
                          "isrequired_storage,ga1.min_lot as min_lot_storage,ga1.min_lot_start as "
                          "min_lot_start_storage ") +
           GetGoodsCodeGroupsNMSQL(QStringLiteral("g.code"), QStringLiteral("goods_groups_code")) +
           (dm ? GetGoodsGroupsNMAllSQL(dm->FibDB(), QStringLiteral("g.id"), QStringLiteral("goods_groups"), true)
               : QString()) +
           QStringLiteral(" from GOODS g  left join producers p on g.id_producers = p.id  left join countries c on "
                          "p.id_countries = c.id  left join goods_registries gr on gr.id_goods = g.id and "
                          "gr.id_storage is null left join goods_registries gr1 on gr1.id_goods = g.id and "
                          "gr1.id_storage = /*ID_STORAGE*/0/**/ left join goods_attributes ga on ga.id_goods = g.id "
                          "and ga.id_storage is null left join goods_attributes ga1 on ga1.id_goods = g.id and "
                          "ga1.id_storage = /*ID_STORAGE*/0/**/ where true");
}

QString Tk5RefElementGoods::SQLText() {
    TAppIniFile* ini = AppIniFile();
    // The storage macro must always hold a number: an empty block would read "true".
    if (GetParamMacro(QStringLiteral("ID_STORAGE")).trimmed().isEmpty()) SetStorageID(StorageID());
    return GoodsListSQL(ini && ini->Pow10AsDecimal());
}

QStringList Tk5RefElementGoods::GetOrderFieldArr() {
    QStringList l = TznRefElement::GetOrderFieldArr();
    const QString a = AliasName();
    l << QStringLiteral("Симв.код = ") + a + QStringLiteral(".CODE") << QStringLiteral("МНН = ") + a + QStringLiteral(".MNN")
      << QStringLiteral("Штрихкод по-умолчанию = ") + a + QStringLiteral(".BARCODE");
    return l;
}

void Tk5RefElementGoods::OnGetValues(QObject* Form, bool IsInserting) {
    // The form is reached through an interface, so any form class that implements it will do. A
    // null form fails the cast too and raises the exception.
    auto* f = dynamic_cast<IRefEditForm*>(Form);
    if (!f) throw Exception(QStringLiteral("Invalid class typecast"));
    f->GetValues(this, IsInserting, false);
}

void Tk5RefElementGoods::OnSetValues(QObject* Form, bool IsInserting) {
    auto* f = dynamic_cast<IRefEditForm*>(Form);
    if (!f) throw Exception(QStringLiteral("Invalid class typecast"));
    f->SetValues(this, IsInserting, false);
}

// Returns a code that no other goods row uses, stepping on from the given one while it is taken. A
// blank code starts from AUTO, with the prefix length 4 passed to GetNextCodeGoods. Without
// NeedUnique the trimmed code is returned as it is, even when empty.
QString Tk5RefElementGoods::UniqueCode(const QString& Code, const QString& ID, bool NeedUnique) {
    QString code = Code.trimmed();
    if (!NeedUnique) return code;
    QString prefix;
    if (!code.isEmpty()) {
        TDM* dm = DM();
        prefix = dm ? TGoodsGroups(dm->FibDB(), dm->Ini()).GetGoodsGroupCodeFromCode(code) : QString();
    } else {
        code = prefix = QStringLiteral("AUTO");
    }
    // A new card has a null ID. The query compares with "is distinct from", so null still differs
    // from every stored ID and any row with the code counts; with <> the comparison would be
    // unknown and match nothing.
    const Variant id = ID.trimmed().isEmpty() ? Variant() : Variant(ToID(ID));
    // The search ends in the exception below after 100000 tries, or earlier if the next code
    // equals the current one and no progress is possible.
    for (int guard = 0; guard < 100000; ++guard) {
        const Variant other = DMI()->QueryValue(
            QStringLiteral("select CODE from GOODS where CODE = :CODE and ID is distinct from :ID"), {Variant(code), id});
        if (other.IsNull()) return code;
        const QString next = GetNextCodeGoods(code, int(prefix.length()));
        if (next == code) break;
        code = next;
    }
    throw Exception(QStringLiteral("Не удалось подобрать свободный символьный код для ") + Code);
}

// Refuses a duplicate instead of looking for a substitute as UniqueCode does. Empty articles are
// exempt, and an existing card excludes its own row by ID.
void Tk5RefElementGoods::CheckArticle(const QString& Article, const QString& ID, bool NeedUnique) {
    if (!NeedUnique || Article.isEmpty()) return;
    QString sql = QStringLiteral("select first 1 id from goods where article = :article ");
    TVariantDynArray values{Variant(Article)};
    if (!ID.trimmed().isEmpty()) {
        sql += QStringLiteral(" and id <> :id");
        values.push_back(Variant(ToID(ID)));
    }
    if (!DMI()->QueryValue(sql, values).IsNull())
        throw Exception(QStringLiteral("Согласно настройкам программы артикул должен быть уникальным\rКод :") + ID +
                        QStringLiteral(", Артикул: ") + Article);
}

void Tk5RefElementGoods::OnBeforeWrite() {
    // Only a card save carries the transfer values and the rules of the code
    // and the article; they run here, inside the save's transaction.
    if (!ValueExists(QStringLiteral("list_goods_groups"))) return;
    if (!CheckAccessRight(QStringLiteral("REF:GOODS:EDIT")))
        throw Exception(QStringLiteral("Нет доступа к редактору справочника товаров"));
    TDM* dm = DM();
    // Without settings the article may repeat, but the code must still be unique.
    TMyDBIniFile* ini = dm ? dm->Ini() : nullptr;
    const QString id = AsString(QStringLiteral("ID"));
    CheckArticle(AsString(QStringLiteral("ARTICLE")), id, ini ? ini->NeedUniqueArticle() : false);
    const QString code = UniqueCode(AsString(QStringLiteral("CODE")), id, ini ? ini->NeedUniqueNN() : true);
    SetValue(QStringLiteral("CODE"), code.isEmpty() ? Variant() : Variant(code));
}

void Tk5RefElementGoods::OnAfterUpdate() {
    const int64_t id = ToID(AsString(QStringLiteral("ID")));
    if (id == 0 || !ValueExists(QStringLiteral("list_goods_groups"))) return;
    IDMInterface* dmi = DMI();
    Variant res;
    // Memberships: only the IDs (numbers) of the checked groups.
    QList<int64_t> groups;
    for (const QString& part : AsString(QStringLiteral("list_goods_groups")).split(u',', Qt::SkipEmptyParts))
        if (const int64_t g = ToID(part)) groups << g;
    // Removes the memberships that are no longer checked and leaves the others in place. Groups 3
    // and 7 add "and id_goods_groups not in (3,7)"; with no group checked the condition is left
    // out and all memberships of the goods go.
    QString del = QStringLiteral("delete from goods_groups_ref where id_goods = :ID");
    if (!groups.isEmpty()) {
        QStringList ids;
        for (int64_t g : groups) ids << QString::number(g);
        del += QStringLiteral(" and id_goods_groups not in (") + ids.join(u',') + u')';
    }
    dmi->ExecSQL(del, {Variant(id)}, res);
    // Inserts a membership only if it is missing, so a group listed twice finds its own new row
    // the second time.
    for (int64_t g : groups)
        if (dmi->QueryValue(QStringLiteral("select id from goods_groups_ref where id_goods = :ID1 and id_goods_groups = :ID2"),
                            {Variant(id), Variant(g)})
                .IsNull())
            dmi->ExecSQL(QStringLiteral("insert into goods_groups_ref(id_goods,id_goods_groups) values(:ID1,:ID2)"),
                         {Variant(id), Variant(g)}, res);
    WriteAttributes(this, id, Variant(), QString());
    const int64_t storage = StorageID();
    // The storage row is written only for a nonzero storage that exists in orgs; otherwise just
    // the general row is saved.
    if (storage != 0 &&
        !dmi->QueryValue(QStringLiteral("select id from orgs where id = :id"), {Variant(storage)}).IsNull())
        WriteAttributes(this, id, Variant(storage), QStringLiteral("_STORAGE"));
}

// Column names become part of the SQL text, so each is first looked up among the non-computed
// columns of GOODS, ignoring case and outer spaces. ID is refused because it selects the row. One
// unknown name throws before anything is written.
void Tk5RefElementGoods::UpdateValues(int64_t ID, const QList<QPair<QString, Variant>>& Values) {
    if (ID == 0 || Values.isEmpty()) return;
    QStringList columns;
    for (const TableFieldREC& f : DMI()->GetFields(QStringLiteral("GOODS")))
        if (!f.Computed) columns << f.FieldName.toUpper();
    QStringList sets;
    TVariantDynArray values;
    for (const auto& v : Values) {
        const QString c = v.first.trimmed().toUpper();
        if (!columns.contains(c) || c == QLatin1String("ID")) throw Exception(QStringLiteral("Нет поля ") + v.first);
        sets << c + QStringLiteral(" = :") + c;
        values.push_back(v.second);
    }
    // The ID goes last because :ID is the last parameter in the statement.
    values.push_back(Variant(ID));
    Variant n;
    DMI()->ExecSQL(QStringLiteral("update GOODS set ") + sets.join(u',') + QStringLiteral(" where ID = :ID returning ID"),
                   values, n);
    // The update returns the ID of the row it changed, so null means that no row had this ID.
    if (n.IsNull()) throw Exception(QStringLiteral("Товар с кодом ") + QString::number(ID) + QStringLiteral(" не найден"));
}
