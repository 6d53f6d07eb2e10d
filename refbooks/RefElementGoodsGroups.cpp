/*
 * Builds the queries of the goods groups and document reasons directories and holds the rules for
 * their codes. For a code box, a GIS MT or MDLP table passes through GisMtItems or MdlpItems into
 * rows of text and code, to which CodeBoxItems can add the empty item and find the stored code.
 * For a list, DocReasonMdlpText and DocReasonGisMtText turn a stored code straight into text.
 * These functions and the two checks of a group keep no state, so their order of calls is free.
 */
#include "refbooks/RefElementGoodsGroups.h"

#include "datamodule/GisMtCodes.h"
#include "datamodule/MdlpCodes.h"
#include "settings/UserLogon.h"

const char* const kGoodsGroupTwoMemberships =
    "Нельзя пока одновременно выбрать принадлежность к МДЛП, или ГИС-МТ, или ЕГАИС для одной группы";

Tk5RefElementGoodsGroups::Tk5RefElementGoodsGroups(QObject* Owner) : TznRefElement(Owner) {
    // In a constructor a virtual call goes to the version of the class being built, so a call from
    // the base constructor would not reach this override; it has to be made here.
    InitDefaultSelectFilterActions();
}

void Tk5RefElementGoodsGroups::InitDefaultSelectFilterActions() {
    TznRefElement::InitDefaultSelectFilterActions();
    AddDefaultSelectFilterActions(QStringLiteral("FilterIsDisabledNot"));
}

QString Tk5RefElementGoodsGroups::SQLText() {
    // The alias a is passed to GetNamesSQL inside the column name, so it must match the alias
    // given to the table at the end.
    return QStringLiteral("select a.*,") + TGisMTUtils::GetNamesSQL(TGisMTUtils::ProductGroups(), QStringLiteral("a.gismt_group")) +
           QStringLiteral(" as GISMT_GROUP_NAME from ") + TableName() + QStringLiteral(" a");
}

QString Tk5RefElementGoodsGroups::SQLTextDetail() {
    // nullif turns a max_price of 0 into null for the sort: prices 0, 100 and 500 of one storage
    // come out as 100, 500, 0.
    return QStringLiteral("select a.*,(select name from orgs where id = a.id_storage) as name_storage from ") +
           TableNameDetail() +
           QStringLiteral(" a where a.id_goods_groups=:id_master order by name_storage,nullif(max_price,0) nulls last");
}

Tk5RefElementDocReasons::Tk5RefElementDocReasons(QObject* Owner) : TznRefElement(Owner) {
    InitDefaultSelectFilterActions();
}

void Tk5RefElementDocReasons::InitDefaultSelectFilterActions() {
    TznRefElement::InitDefaultSelectFilterActions();
    AddDefaultSelectFilterActions(QStringLiteral("FilterIsDisabledNot"));
}

QString Tk5RefElementDocReasons::SQLText() {
    // An invoice_type that is null or outside 0 to 3 gives a null invoice_type_name, because the
    // case has no else.
    return QStringLiteral("select a.*,  case invoice_type when 0 then 'Стандартный документ' when 1 then 'Переброс' "
                          "when 2 then 'Возврат' when 3 then 'Архив' end as invoice_type_name, (select name from "
                          "db_users where id = a.id_db_users) as name_user from ") +
           TableName() + QStringLiteral(" a ");
}

// Blanks count as no code: a code of two spaces in category 0 is refused as missing, while "AB" in
// category 5 is refused as superfluous.
QString GoodsGroupCodeError(int64_t CategoryID, const QString& Code) {
    if (!Code.trimmed().isEmpty() && CategoryID != 0)
        return QStringLiteral("Символьный код для групп с указанной категорией должен быть пуст");
    if (Code.trimmed().isEmpty() && CategoryID == 0)
        return QStringLiteral("Символьный код для групп без категории (то есть с виртуальной категорией \"кодовая "
                              "группа\") должен быть указан");
    return QString();
}

int GoodsGroupMembershipCount(bool Mdlp, bool Egais, bool EgaisBeer, const QString& GisMtGroup) {
    return int(Mdlp) + int(Egais) + int(EgaisBeer) + int(!GisMtGroup.trimmed().isEmpty());
}

// Row n, counted from 0, lands at index n + 1. With row codes 1 and 2, Stored "2" gives Selected
// 2, while Stored "9" adds a fourth item and gives Selected 3. Among duplicate codes the first row
// wins.
QList<TCodeItem> CodeBoxItems(const QList<TCodeItem>& Rows, const QString& Stored, int& Selected) {
    QList<TCodeItem> items{{QString(), QString()}};
    items << Rows;
    Selected = 0;
    if (Stored.isEmpty()) return items;
    for (int i = 1; i < items.size(); ++i)
        if (SameTextLatin(items[i].Code, Stored)) {
            Selected = i;
            return items;
        }
    items << TCodeItem{Stored + QStringLiteral(" -?"), Stored};
    Selected = int(items.size()) - 1;
    return items;
}

namespace {
QList<TCodeItem> GisMtItems(const TNameArr& Arr) {
    QList<TCodeItem> l;
    for (const TNameREC& r : TGisMTUtils::NonEmpty(Arr)) l << TCodeItem{r.NAME, r.CODE};
    return l;
}
QList<TCodeItem> MdlpItems(const QList<TMdlpCodeREC>& List) {
    QList<TCodeItem> l;
    // The number is carried as decimal text, since CodeBoxItems compares codes as strings.
    for (const TMdlpCodeREC& r : List) l << TCodeItem{QString::number(r.Code) + QStringLiteral(": ") + r.Name, QString::number(r.Code)};
    return l;
}
}  // namespace

QList<TCodeItem> GisMtProductGroupItems() { return GisMtItems(TGisMTUtils::ProductGroups()); }
QList<TCodeItem> GisMtWithdrawReasonItems() { return GisMtItems(TGisMTUtils::WithdrawReasons()); }
QList<TCodeItem> GisMtDocTypeItems() { return GisMtItems(TGisMTUtils::CertDocTypes()); }
QList<TCodeItem> MdlpWithdrawalTypeItems() { return MdlpItems(TMDLPUtils::WithdrawalTypes()); }
QList<TCodeItem> MdlpWithdrawalReasonItems() { return MdlpItems(TMDLPUtils::WithdrawalReasons()); }
QList<TCodeItem> MdlpDestructionTypeItems() { return MdlpItems(TMDLPUtils::DestructionTypes()); }
QList<TCodeItem> MdlpDestructionReasonItems() { return MdlpItems(TMDLPUtils::DestructionReasons()); }

QString DocReasonMdlpText(const QString& Column, const Variant& Value) {
    if (Value.IsEmptyOrNull()) return QString();
    const QString code = TznRefElement::AsStringOf(Value).trimmed();
    const QString c = Column.toUpper();
    if (c == QLatin1String("MDLP_WITHDRAWAL_TYPE")) return TMDLPUtils::GetWithdrawalTypeName(code, true);
    if (c == QLatin1String("MDLP_WITHDRAWAL_REASON")) return TMDLPUtils::GetWithdrawalReasonName(code, true);
    if (c == QLatin1String("MDLP_DESTRUCTION_TYPE")) return TMDLPUtils::GetDESTRUCTIONTypeName(code, true);
    if (c == QLatin1String("MDLP_DESTRUCTION_REASON")) return TMDLPUtils::GetDestructionReasonName(code, true);
    return code;
}

QString DocReasonGisMtText(const QString& Column, const Variant& Value) {
    if (Value.IsEmptyOrNull()) return QString();
    const QString code = TznRefElement::AsStringOf(Value);
    // Every column other than GISMT_OUT_DOCUMENT_TYPE is looked up among the withdrawal reasons,
    // so a column with another table needs its own branch here.
    const TNameArr& arr = Column.compare(QLatin1String("GISMT_OUT_DOCUMENT_TYPE"), Qt::CaseInsensitive) == 0
                              ? TGisMTUtils::CertDocTypes()
                              : TGisMTUtils::WithdrawReasons();
    const QString name = TGisMTUtils::GetName(arr, code, true);
    return name.isEmpty() ? code + QStringLiteral(" -?") : name;
}
