/*
 * Builds the list statements and the save steps of the club's directories. On a save OnSetValues
 * runs the base step first and then sets the directory's flag or normalizes numbers, so that a
 * manager or performer entered here also meets the where clause of that list. The member element
 * stores more than its own row: OnAfterUpdate writes the extra values and the photo under the
 * member's ID. Free functions serve the composing of names, the count of equal names, the rights
 * and the class list.
 */
#include "club/ClubRefElements.h"

#include "core/CommandLine.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/Zip.h"
#include "settings/Rights.h"

#include <QRegularExpression>
#include <memory>

namespace {
// One filter key shared by the five elements; each adds it as a default select filter.
const QString kClubRefElementsDisabledNot = QStringLiteral("FilterIsDisabledNot");

}  // namespace

// ---- managers

tk5RefElementManagers::tk5RefElementManagers(QObject* Owner) : TznRefElement(Owner) { InitDefaultSelectFilterActions(); }
// Called from the constructor, where a virtual call resolves to this class's own version. A class
// derived from this one would have to call its override from its own constructor.
void tk5RefElementManagers::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kClubRefElementsDisabledNot); }
QString tk5RefElementManagers::SQLText() {
    return QStringLiteral("select a.* from ") + TableName() + QStringLiteral(" a where a.is_agent=1");
}
void tk5RefElementManagers::OnSetValues(QObject* Form, bool IsInserting) {
    TznRefElement::OnSetValues(Form, IsInserting);
    // Set after the base step. Without the flag the saved row would not match is_agent=1 in
    // SQLText and would be missing from this list.
    SetValue(QStringLiteral("IS_AGENT"), Variant(1));
}

// ---- performers

tk5RefElementPerformers::tk5RefElementPerformers(QObject* Owner) : TznRefElement(Owner) {
    InitDefaultSelectFilterActions();
}
void tk5RefElementPerformers::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kClubRefElementsDisabledNot); }
QString tk5RefElementPerformers::SQLText() {
    // The rank's name comes from a subselect, so a performer without a rank stays in the list with
    // a null name_rank.
    return QStringLiteral("select a.*,(select name from ranks where id = a.id_ranks) as name_rank from ") + TableName() +
           QStringLiteral(" a where a.is_performer=1");
}
void tk5RefElementPerformers::OnSetValues(QObject* Form, bool IsInserting) {
    TznRefElement::OnSetValues(Form, IsInserting);
    SetValue(QStringLiteral("IS_PERFORMER"), Variant(1));
    // An empty or 0 rank is stored as Null, which matches no row of ranks.
    SetValue(QStringLiteral("ID_RANKS"), ClubNumberOrNull(GetValue(QStringLiteral("ID_RANKS"))));
    // Reduced to exactly 0 or 1: a value of 5 or -1 is stored as 1.
    SetValue(QStringLiteral("IS_CURATOR"), Variant(AsDouble(QStringLiteral("IS_CURATOR")) != 0 ? 1 : 0));
}

// ---- ranks

tk5RefElementRanks::tk5RefElementRanks(QObject* Owner) : TznRefElement(Owner) { InitDefaultSelectFilterActions(); }
void tk5RefElementRanks::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kClubRefElementsDisabledNot); }
QString tk5RefElementRanks::SQLText() { return QStringLiteral("select * from ") + TableName(); }
void tk5RefElementRanks::OnSetValues(QObject* Form, bool IsInserting) {
    TznRefElement::OnSetValues(Form, IsInserting);
    // A typed 0 is stored as Null too, so an order of 0 cannot be told from no order.
    SetValue(QStringLiteral("RANK_ORDER"), ClubNumberOrNull(GetValue(QStringLiteral("RANK_ORDER"))));
}

// ---- contact types

tk5RefElementContactTypes::tk5RefElementContactTypes(QObject* Owner) : TznRefElement(Owner) {
    InitDefaultSelectFilterActions();
}
void tk5RefElementContactTypes::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kClubRefElementsDisabledNot); }

// ---- club members

tk5RefElementClubMans::tk5RefElementClubMans(QObject* Owner) : TznRefElement(Owner) { InitDefaultSelectFilterActions(); }
void tk5RefElementClubMans::InitDefaultSelectFilterActions() { AddDefaultSelectFilterActions(kClubRefElementsDisabledNot); }

QString tk5RefElementClubMans::SQLText() {
    // Subselects instead of joins keep a member whose country, city, manager or photo is missing;
    // the column is then null. The "first 1" holds the orgs_adv and orgs_images subselects to one
    // row, because Firebird raises an error when a scalar subselect yields several. The image
    // column carries the bytes as stored, still packed, which is why image_packed_type is selected
    // beside it.
    return QStringLiteral(
        "select a.*  ,(select name  from countries where id = a.id_countries) as name_country  ,(select name from "
        "cities where id = a.id_cities) as name_city  ,(select name from orgs_groups where id = a.id_orgs_groups) as "
        "name_orgs_groups  ,(select name from orgs where id = a.id_parent_org) as name_org_parent  ,(select name from "
        "orgs where id = a.id_curator) as name_curator  ,(select name from orgs where id = a.ID_MANAGER) as "
        "name_manager  ,get_orgs_type_name(a.id) as name_org_type  ,case a.sex when 1 then 'Мужской' when 2 then "
        "'Женский' end as sex_name   ,(select first 1 FValue from orgs_adv where id_orgs = a.id and name = "
        "'PLACE_WORK') as PLACE_WORK  ,(select first 1 FValue from orgs_adv where id_orgs = a.id and name = "
        "'POSITION_WORK') as POSITION_WORK  ,(select first 1 FValue from orgs_adv where id_orgs = a.id and name = "
        "'SOURCE_INFO') as SOURCE_INFO  ,(select first 1 image from orgs_images where id_orgs = a.id and is_main = 1) "
        "as image  ,(select first 1 filename from orgs_images where id_orgs = a.id and is_main = 1) as "
        "image_filename  ,(select first 1 packed_type from orgs_images where id_orgs = a.id and is_main = 1) as "
        "image_packed_type  ,case a.PERCONAL_DATA_USE_ACCEPT when 1 then 'Да' when 2 then 'Отказ' else null end as "
        "PERCONAL_DATA_USE_ACCEPT_TEXT from ORGS a where is_out_orgs=1");
}

QStringList tk5RefElementClubMans::GetOrderFieldArr() {
    QStringList l = TznRefElement::GetOrderFieldArr();
    // Appended after the base entries, so those keep their positions. The caption stands before
    // the equals sign and the aliased column after it.
    l << QStringLiteral("День рождения = ") + AliasName() + QStringLiteral(".birthday");
    return l;
}

void tk5RefElementClubMans::OnGetValues(QObject* Form, bool IsInserting) {
    // Either right is enough; the refusal needs both to be missing. The check precedes the base
    // step, so a refused user never reaches it.
    if (!CheckAccessRight(QStringLiteral("REF:ORGS:CARD")) && !CheckAccessRight(QStringLiteral("REF:ORGS:EDIT")))
        throw Exception(QStringLiteral("Нет доступа к карточкам контрагента данной группе пользователей"));
    TznRefElement::OnGetValues(Form, IsInserting);
}

// Writes the extra values on every save, but the photo only when it was changed. ID must already
// be set in the element, for a new member too, since the statements use it as id_orgs. A changed
// photo ends in one of four ways: no bytes and ID_IMAGE 0 does nothing, no bytes with an id
// deletes that row, bytes with an id update it, and bytes without an id insert a new main photo.
void tk5RefElementClubMans::OnAfterUpdate() {
    // The picture's bytes leave the element on every path out of here.
    struct TDropImage {
        TznRefElement* El;
        ~TDropImage() { El->SetValue(QStringLiteral("IMAGE"), Variant::Null()); }
    } drop{this};
    const int64_t id = IDToInt(AsString(QStringLiteral("ID")));
    IDMInterface* dm = DMI();
    Variant res;
    for (const QString& name : ClubManAdvNames()) {
        // A value that is missing from the element or empty is written as Null over the stored
        // one, so a caller that wants to keep PLACE_WORK has to hand it over again.
        const Variant v = ValueExists(name) ? GetValue(name) : Variant::Null();
        // Matching on id_orgs and name makes the pair the key: the first save inserts the row and
        // later saves update it instead of adding another.
        dm->ExecSQL(QStringLiteral("update or insert into orgs_adv(ID_ORGS,NAME,FVALUE) values (:ID_ORG,:NAME,:FVALUE) "
                                   "matching(id_orgs,name)"),
                    {Variant(id), Variant(name), AsStringOf(v).isEmpty() ? Variant::Null() : v}, res);
    }
    // Without the flag the photo's row is left as it is, and an ordinary save packs nothing.
    if (!ValueExists(QStringLiteral("IMAGE_CHANGED")) || !AsBool(QStringLiteral("IMAGE_CHANGED"))) return;
    const int64_t idImage = AsInt64(QStringLiteral("ID_IMAGE"));
    const Variant image = GetValue(QStringLiteral("IMAGE"));
    if (image.IsEmptyOrNull()) {
        if (idImage != 0) dm->ExecSQL(QStringLiteral("delete from orgs_images where id = :id"), {Variant(idImage)}, res);
        return;
    }
    QByteArray packed;
    // The bytes are packed before storing, so both statements below must write packed_type as
    // ptZLib along with them; that column records how to unpack the image.
    CompressStream(image.ToBytes(), packed, TCompressionLevel::clDefault);
    const Variant fileName = GetValue(QStringLiteral("FILENAME_IMAGE"));
    // A name made only of blanks is stored as Null. Trimming serves the test alone, so any other
    // name is stored with its spacing unchanged.
    const Variant name = AsStringOf(fileName).trimmed().isEmpty() ? Variant::Null() : fileName;
    // Both branches set is_main to 1, because SQLText picks only a photo that carries it.
    if (idImage != 0)
        dm->ExecSQL(QStringLiteral("update orgs_images set is_main=1,filename=:filename,image=:image,packed_type = "
                                   ":packed_type where id = :ID"),
                    {name, Variant(packed), Variant(int(ptZLib)), Variant(idImage)}, res);
    else
        dm->ExecSQL(QStringLiteral("insert into orgs_images(id_orgs,filename,image,is_main,packed_type) values "
                                   "(:id_orgs,:filename,:image,1,:packed_type) returning (ID)"),
                    {Variant(id), name, Variant(packed), Variant(int(ptZLib))}, res);
}

Variant ClubNumberOrNull(const Variant& V) {
    // The value is read through its text, with 0 as the fallback, so "" and "0" both end as Null
    // while "7" gives the number 7.
    const double d = StrToFloatProtected(TznRefElement::AsStringOf(V), 0);
    return d == 0 ? Variant::Null() : Variant(d);
}

// Serves both as the names of the element's values and as the NAME keys in orgs_adv. SQLText
// repeats the same three literals in its subselects, so a new name has to be added there as well.
const QStringList& ClubManAdvNames() {
    static const QStringList l{QStringLiteral("PLACE_WORK"), QStringLiteral("POSITION_WORK"),
                               QStringLiteral("SOURCE_INFO")};
    return l;
}

QString ClubManComposedName(const QString& LastName, const QString& FirstName, const QString& MiddleName,
                            bool QuestionWhenEmpty) {
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    QString n = LastName + u' ' + FirstName + u' ' + MiddleName;
    // An empty part leaves a double blank: "A", "" and "C" first give "A", two blanks and "C",
    // then "A C". Three empty parts leave two blanks, which trim to nothing and so lead to the "?"
    // below.
    n = n.replace(ws, QStringLiteral(" ")).trimmed();
    if (n.isEmpty() && QuestionWhenEmpty) n = QStringLiteral("?");
    return n;
}

// The database normalizes Name first, and the result is compared with the stored name_norm. The
// count runs over the whole of ORGS whatever the flags, and it includes a card already saved under
// that name, so for such a card 1 means no other has it. A Null normalized form equals nothing and
// gives 0.
int64_t ClubMansWithSameName(const QString& Name) {
    IDMInterface* dm = TznRefElement::DMI();
    const Variant norm =
        dm->QueryValue(QStringLiteral("select result from get_normalize_name_org(get_checked_name(:NM))"), {Variant(Name)});
    const Variant n = dm->QueryValue(QStringLiteral("select count(*) from orgs where name_norm = :NM"), {norm});
    return n.IsEmptyOrNull() ? 0 : n.ToInt64();
}

void RegisterClubRefRights() {
    struct R {
        const char *key, *caption, *hint;
    };
    // The EDIT and DELETE keys of a directory must equal what EditRightKey and DeleteRightKey
    // return in its element class; changing one side alone would make the element ask for a key
    // not registered here.
    static const R rights[] = {
        {"REF:MANAGERS", "Менеджеры", "Список менеджеров"},
        {"REF:MANAGERS:EDIT", "Редактирование", "Редактирование в справочнике менеджеров"},
        {"REF:PERFORMERS", "Исполнители", "Справочник по исполнителям"},
        {"REF:PERFORMERS:EDIT", "Редактирование", "Редактирование в справочнике исполнителей"},
        {"REF:RANKS", "Разряды", "Справочник по разрядам"},
        {"REF:RANKS:EDIT", "Редактирование", "Редактирование в справочнике разрядов"},
        {"REF:CONTACTTYPES", "Типы контактов", "Справочник по типам контактов"},
        {"REF:CONTACTTYPES:EDIT", "Редактирование", "Редактирование в справочнике по типам контактов"},
        {"REF:CLUBMANS", "Справочник клиентов", "Доступ к справочнику клиентов"},
        {"REF:CLUBMANS:EDIT", "Редактирование", "Доступ к редактированию справочника клиентов"},
        {"REF:CLUBMANS:EDIT:MANAGER", "Редактирование менеджера", "Доступ к редактированию менеджера в справочниках клиентов"},
        {"REF:CLUBMANS:DELETE", "Удаление", "Доступ к удалению из справочника клиентов"},
    };
    for (const R& r : rights)
        RegisterAccessRight(TAccessRightInfo{QString::fromUtf8(r.key), QString::fromUtf8(r.caption),
                                             QString::fromUtf8(r.hint), true, true, 0});
}

// A new element class must be added here to be found by name. The constructors are Q_INVOKABLE,
// which lets Qt create an element from its meta object.
const QList<const QMetaObject*>& ClubRefElementClasses() {
    static const QList<const QMetaObject*> l = {
        &tk5RefElementManagers::staticMetaObject, &tk5RefElementPerformers::staticMetaObject,
        &tk5RefElementRanks::staticMetaObject, &tk5RefElementContactTypes::staticMetaObject,
        &tk5RefElementClubMans::staticMetaObject};
    return l;
}
