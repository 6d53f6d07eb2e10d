// The goods groups directory (GOODS_GROUPS) with its markup rows per storage
// and price band (GOODS_GROUPS_ATTRIBS), and the document reasons directory
// (DOC_REASONS). Code groups have no category and a symbolic code (goods
// belong to them by code prefix); categorised groups have a category, no
// code, and explicit membership rows in GOODS_GROUPS_REF.
#pragma once
#include "refbooks/RefElement.h"

class Tk5RefElementGoodsGroups : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementGoodsGroups(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("GOODS_GROUPS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:GOODSGROUPS"); }
    QString TableNameDetail() const override { return QStringLiteral("GOODS_GROUPS_ATTRIBS"); }
    // The rows with the GIS MT group's name as GISMT_GROUP_NAME (the code
    // followed by " -?" when the code is not in the product-group table).
    QString SQLText() override;
    // The markup rows of :id_master with the storage's name, by storage and
    // price band, the unbounded band (0) last.
    QString SQLTextDetail() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditGoodsGroupsForm"); }
    QString GetEditFormClassDetail() override { return QStringLiteral("Tk5EditGoodsGroupsAttribForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("TK5RefGoodsGroupsForm"); }

    // The category new and edited rows go to; 0 = the code groups.
    int64_t IDGoodsGroupsCat() const { return FIDGoodsGroupsCat; }
    void SetIDGoodsGroupsCat(int64_t Value) { FIDGoodsGroupsCat = Value; }

private:
    int64_t FIDGoodsGroupsCat = 0;
};

class Tk5RefElementDocReasons : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementDocReasons(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("DOC_REASONS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:DOCREASONS"); }
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditDocReasonsForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("TK5DocReasonsRefForm"); }
};

// ---- rules of the group card

// The error text of a group code in a category (0 = code groups), empty when
// the pair is allowed: a code group needs a code, a categorised group must
// have none.
QString GoodsGroupCodeError(int64_t CategoryID, const QString& Code);
// How many memberships are chosen at once: MDLP, EGAIS, EGAIS beer and a GIS
// MT group count one each; a group may have at most one.
int GoodsGroupMembershipCount(bool Mdlp, bool Egais, bool EgaisBeer, const QString& GisMtGroup);
extern const char* const kGoodsGroupTwoMemberships;

// ---- code boxes: an item carries its code, so equal names keep their own
// codes and an unknown stored code survives a save that did not touch it.

struct TCodeItem {
    QString Text;
    QString Code;
    bool operator==(const TCodeItem&) const = default;
};
// The items of a code box: one empty item, then Rows; when Stored is not
// empty and no row carries it, an item Stored + " -?" carrying it is added at
// the end. Selected receives the index of the item carrying Stored (0 for an
// empty Stored).
QList<TCodeItem> CodeBoxItems(const QList<TCodeItem>& Rows, const QString& Stored, int& Selected);
// The rows of the GIS MT tables as box rows: name shown, code carried.
QList<TCodeItem> GisMtProductGroupItems();
QList<TCodeItem> GisMtWithdrawReasonItems();
QList<TCodeItem> GisMtDocTypeItems();
// The rows of an MDLP list as box rows: code + ": " + name shown, code carried.
QList<TCodeItem> MdlpWithdrawalTypeItems();
QList<TCodeItem> MdlpWithdrawalReasonItems();
QList<TCodeItem> MdlpDestructionTypeItems();
QList<TCodeItem> MdlpDestructionReasonItems();

// ---- list display of reasons

// MDLP column text: code + ": " + name, code + ": ?" for a code not in the
// list, empty for null. Column is one of the four MDLP_* columns.
QString DocReasonMdlpText(const QString& Column, const Variant& Value);
// GIS MT column text (GISMT_OUT_ACTION, GISMT_OUT_DOCUMENT_TYPE): the name of
// the code, the code + " -?" for an unknown one, empty for null.
QString DocReasonGisMtText(const QString& Column, const Variant& Value);
