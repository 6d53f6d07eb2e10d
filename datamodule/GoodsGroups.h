#pragma once
// Lookups of goods groups: the marking settings of a goods item, filters of
// group IDs and code masks, membership, group codes, the next goods code.
#include "db/FbClient.h"

#include <QList>
#include <QString>

class TMyDBIniFile;

struct TGisMT_GROUP_RESULT {
    QString GisMTGroupCode;
    bool NeedGisMTCheck = false;
    bool NeedIsMarking = false;
    int64_t ID_CAT = 0;
    int64_t ID_GROUP = 0;
    bool BLOCK_NOTOWNER = false;
};

struct TMDLP_GROUP_RESULT {
    bool NeedGisMTCheck = false;
    bool NeedIsMarking = false;
    int64_t ID_CAT = 0;
    int64_t ID_GROUP = 0;
};

// One item of a goods filter: a mask of goods codes ("*" read as "%") or
// the ID of a goods group.
struct TGoodsFilterItem {
    bool IsMask = false;
    QString Mask;
    int64_t GroupID = 0;
    bool operator==(const TGoodsFilterItem&) const = default;
};
// Items split at ";" and ","; an item with "%" or "*" is a mask; another
// item must be a whole number other than 0 (a group ID), else it is left out.
QList<TGoodsFilterItem> ParseGoodsFilter(const QString& List);

// The next goods code after Code ("AUTO" when empty): the first GroupLength
// characters stay, the rest counts on in digits and Latin capitals, padded
// with "0"; at most GroupLength + 10 characters. Raises "Нет следующего кода
// товара после " + Code when the counter has run out.
QString GetNextCodeGoods(const QString& Code, int GroupLength);

class TGoodsGroups {
public:
    explicit TGoodsGroups(TFbDatabase* DB, TMyDBIniFile* Ini = nullptr, TFbTransaction* TR = nullptr)
        : m_db(DB), m_ini(Ini), m_tr(TR) {}

    // The first group of the goods with a GIS MT group set; zeros when none.
    TGisMT_GROUP_RESULT GetGISMT_GROUP(int64_t GoodsID);
    // The first group of the goods marked for the medicines service.
    TMDLP_GROUP_RESULT GetMDLP_GROUP(int64_t GoodsID);
    // The goods item is covered by the filter list; false for ID 0 or an
    // empty list.
    bool IDGOODSInFilter(const QString& GrList, int64_t GoodsID);
    bool IDGOODSInFilterEGAIS(int64_t GoodsID);
    bool IDGOODSInFilterEGAISBEER(int64_t GoodsID);
    // Membership in the group or its subgroups (linked, or by code prefix).
    bool IsGoodsInGroup(int64_t GroupID, int64_t GoodsID);
    // The greatest group code that starts with Code; "" when none.
    QString GetGoodsGroupCodeFromCode(const QString& Code);
    int64_t GetGoodsGroupIDFromCODE(const QString& Code);

private:
    TFbDatabase* m_db;
    TMyDBIniFile* m_ini;
    TFbTransaction* m_tr;
};
