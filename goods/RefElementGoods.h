#pragma once
// The goods directory element (table GOODS): the list statement with the
// balances, prices and attributes of all storages and of one chosen storage
// (parameter and macro ID_STORAGE), the symbolic-code and article rules, and
// the rewriting of the item's group memberships and attributes after a save
// from the goods card. A card save writes the row, the memberships and the
// attributes in one transaction; a save that carries no card values
// (list_goods_groups, GA_...) leaves memberships and attributes alone.
#include "refbooks/RefElement.h"

#include <QList>
#include <QPair>

class Tk5RefElementGoods : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementGoods(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("GOODS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:GOODS:EDIT"); }
    QString AliasName() override { return QStringLiteral("g"); }
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditGoodsForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tK5RefGoodsForm"); }
    // Only the goods card (an IRefEditForm) is accepted.
    void OnGetValues(QObject* Form, bool IsInserting) override;
    void OnSetValues(QObject* Form, bool IsInserting) override;
    void OnBeforeWrite() override;
    void OnAfterUpdate() override;
    bool SaveInOneTransaction() const override { return true; }
    QStringList GetOrderFieldArr() override;

    // The chosen storage of the list and the card (0: none).
    int64_t StorageID() const;
    void SetStorageID(int64_t ID);

    // The list statement; Pow10AsDecimal renders powers of ten as decimals.
    static QString GoodsListSQL(bool Pow10AsDecimal);
    // A free symbolic code for the item ID (empty: a new one) starting from
    // Code: with uniquenn off the trimmed code as it is; else "AUTO" for an
    // empty code, advanced by GetNextCodeGoods past every code another item holds.
    static QString UniqueCode(const QString& Code, const QString& ID, bool NeedUnique);
    // Raises "Согласно настройкам программы артикул должен быть уникальным..."
    // when another item holds Article (only with uniquearticle on).
    static void CheckArticle(const QString& Article, const QString& ID, bool NeedUnique);
    // Writes only the given columns of the item (checked against the table),
    // with no other effect; raises when the item no longer exists.
    static void UpdateValues(int64_t ID, const QList<QPair<QString, Variant>>& Values);
};

// Which is the card's value for a not-a-number text: the conversion error
// "'<text>' is not a valid integer value" (as the card reports it).
int GoodsCardInteger(const QString& Text);
