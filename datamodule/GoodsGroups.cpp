/*
 * Answers questions about goods and their groups with small queries, run on the database and
 * transaction given to the constructor. Filter checks first pass the text through
 * ParseGoodsFilter, then ask the database about one item at a time. Not found is an ordinary
 * result (false, 0, an empty string or a default struct); running out of goods codes raises an
 * exception.
 */
#include "datamodule/GoodsGroups.h"

#include "core/Exceptions.h"
#include "core/TextScan.h"
#include "datamodule/DocReasons.h"
#include "datamodule/LookupSql.h"
#include "settings/MyDBIniFile.h"

// "12,AB*,x,0" gives group 12 and the mask "AB%"; "x" and 0 are dropped silently, as is a number
// too large for 64 bits.
QList<TGoodsFilterItem> ParseGoodsFilter(const QString& List)
{
    QList<TGoodsFilterItem> items;
    for (const QString& s : SplitCodeList(List)) {
        TGoodsFilterItem it;
        if (s.contains(QLatin1Char('%')) || s.contains(QLatin1Char('*'))) {
            it.IsMask = true;
            // The mask later goes into LIKE, where "_" keeps its meaning of any single character.
            it.Mask = QString(s).replace(QLatin1Char('*'), QLatin1Char('%'));
        } else {
            bool ok = false;
            it.GroupID = s.toLongLong(&ok);
            if (!ok || it.GroupID == 0)
                continue;
        }
        items << it;
    }
    return items;
}

QString GetNextCodeGoods(const QString& Code, int GroupLength)
{
    if (GroupLength < 0)
        GroupLength = 0;
    const QString code = Code.trimmed().isEmpty() ? QStringLiteral("AUTO") : Code.trimmed();
    // With GroupLength 3 the counter takes places 4 to 13, leaving the three characters of the
    // group alone.
    const QString next = NextStr(code, GroupLength + 1, GroupLength + 10, GroupLength + 1, lpOnlyANSI);
    // Every place of the counter at its last value: there is no next code,
    // and handing back the same one would give two goods one code.
    if (next.compare(code, Qt::CaseInsensitive) == 0)
        throw Exception(QStringLiteral("Нет следующего кода товара после ") + code);
    return next;
}

// If several linked groups have a GIS MT code, the lowest group ID wins, which keeps the answer
// stable between calls. Groups whose code is null or blank are passed over, and parent groups are
// not searched.
TGisMT_GROUP_RESULT TGoodsGroups::GetGISMT_GROUP(int64_t GoodsID)
{
    TGisMT_GROUP_RESULT r;
    if (GoodsID == 0)
        return r;
    const auto rows = LkRows(m_db, m_tr,
                             QStringLiteral("select first 1 gg.gismt_group, gg.GISMT_CHECK, gg.NEED_ISMARKING, "
                                            "gg.ID_GOODS_GROUPS_CAT, gg.ID, gg.GISMT_BLOCK_NOTOWNER "
                                            "from goods_groups gg join goods_groups_ref ggr on ggr.id_goods_groups = gg.id "
                                            "where ggr.id_goods = :id and coalesce(trim(gg.gismt_group), '') <> '' "
                                            "order by gg.id"),
                             {{QStringLiteral("id"), GoodsID}}, 1);
    if (rows.empty())
        return r;
    const auto& row = rows[0];
    r.GisMTGroupCode = LkStr(row[QStringLiteral("GISMT_GROUP")]).trimmed();
    r.NeedGisMTCheck = LkInt64(row[QStringLiteral("GISMT_CHECK")]) != 0;
    r.NeedIsMarking = LkInt64(row[QStringLiteral("NEED_ISMARKING")]) != 0;
    r.ID_CAT = LkInt64(row[QStringLiteral("ID_GOODS_GROUPS_CAT")]);
    r.ID_GROUP = LkInt64(row[QStringLiteral("ID")]);
    r.BLOCK_NOTOWNER = LkInt64(row[QStringLiteral("GISMT_BLOCK_NOTOWNER")]) != 0;
    return r;
}

// Chosen by IS_MDLP alone, independently of the GIS MT code, so for the same goods this may return
// a different group than GetGISMT_GROUP.
TMDLP_GROUP_RESULT TGoodsGroups::GetMDLP_GROUP(int64_t GoodsID)
{
    TMDLP_GROUP_RESULT r;
    if (GoodsID == 0)
        return r;
    const auto rows = LkRows(m_db, m_tr,
                             QStringLiteral("select first 1 gg.GISMT_CHECK, gg.NEED_ISMARKING, gg.ID_GOODS_GROUPS_CAT, gg.ID "
                                            "from goods_groups gg join goods_groups_ref ggr on ggr.id_goods_groups = gg.id "
                                            "where ggr.id_goods = :id and gg.IS_MDLP = 1 order by gg.id"),
                             {{QStringLiteral("id"), GoodsID}}, 1);
    if (rows.empty())
        return r;
    r.NeedGisMTCheck = LkInt64(rows[0][QStringLiteral("GISMT_CHECK")]) != 0;
    r.NeedIsMarking = LkInt64(rows[0][QStringLiteral("NEED_ISMARKING")]) != 0;
    r.ID_CAT = LkInt64(rows[0][QStringLiteral("ID_GOODS_GROUPS_CAT")]);
    r.ID_GROUP = LkInt64(rows[0][QStringLiteral("ID")]);
    return r;
}

// Items are alternatives: the first hit ends the loop and saves the remaining queries. A mask is
// tested against the goods code, a number against direct links; goods linked just to a subgroup do
// not match, unlike in IsGoodsInGroup.
bool TGoodsGroups::IDGOODSInFilter(const QString& GrList, int64_t GoodsID)
{
    if (GoodsID == 0)
        return false;
    for (const auto& it : ParseGoodsFilter(GrList)) {
        Variant v;
        if (it.IsMask)
            v = LkValue(m_db, m_tr, QStringLiteral("select first 1 id from goods where id = :id and code like :mask"),
                        {{QStringLiteral("id"), GoodsID}, {QStringLiteral("mask"), it.Mask}});
        else
            v = LkValue(m_db, m_tr,
                        QStringLiteral("select first 1 id from goods_groups_ref where id_goods = :id and id_goods_groups = :gr"),
                        {{QStringLiteral("id"), GoodsID}, {QStringLiteral("gr"), it.GroupID}});
        if (!v.IsNull())
            return true;
    }
    return false;
}

bool TGoodsGroups::IDGOODSInFilterEGAIS(int64_t GoodsID)
{
    // Without settings (m_ini is null by default) no goods are covered; the test on the left keeps
    // the null pointer from being used.
    return m_ini && IDGOODSInFilter(m_ini->FilterNNEgais(), GoodsID);
}

bool TGoodsGroups::IDGOODSInFilterEGAISBEER(int64_t GoodsID)
{
    return m_ini && IDGOODSInFilter(m_ini->FilterNNEgaisBeer(), GoodsID);
}

bool TGoodsGroups::IsGoodsInGroup(int64_t GroupID, int64_t GoodsID)
{
    if (GroupID == 0 || GoodsID == 0)
        return false;
    // rdb$database has a single row, so the count is 0 or 1. The prefix rule applies to a group
    // without a category: code "12" takes in goods "12045". The blank-code test is vital, as every
    // goods code starts with an empty string.
    const Variant v = LkValue(
        m_db, m_tr,
        QStringLiteral("select count(*) from rdb$database where "
                       "exists (select 1 from goods_groups_ref r join get_goods_groups_with_child(:gr) c "
                       "on c.result = r.id_goods_groups where r.id_goods = :id) "
                       "or exists (select 1 from goods g join goods_groups gg on gg.id = :gr "
                       "where g.id = :id and gg.id_goods_groups_cat is null "
                       "and coalesce(trim(gg.code), '') <> '' and g.code starting with trim(gg.code))"),
        {{QStringLiteral("gr"), GroupID}, {QStringLiteral("id"), GoodsID}});
    return LkInt64(v) > 0;
}

// Codes compare as text: among "12", "125" and "13", the argument "12" gives "125".
QString TGoodsGroups::GetGoodsGroupCodeFromCode(const QString& Code)
{
    return LkStr(LkValue(m_db, m_tr, QStringLiteral("select max(code) from goods_groups where code starting :CODE"),
                         {{QStringLiteral("CODE"), Code}}));
}

// The ID may belong to a longer code than the one asked for: "12" leads to the group "125" if that
// is the greatest match. If several groups share the code, the lowest ID is returned.
int64_t TGoodsGroups::GetGoodsGroupIDFromCODE(const QString& Code)
{
    const QString code = GetGoodsGroupCodeFromCode(Code);
    if (code.isEmpty())
        return 0;
    return LkInt64(LkValue(m_db, m_tr, QStringLiteral("select first 1 id from goods_groups where code = :code order by id"),
                           {{QStringLiteral("code"), code}}));
}
