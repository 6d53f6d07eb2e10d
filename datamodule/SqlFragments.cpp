/*
 * Builds SQL text that callers paste into their own selects, and does two small reads itself. The
 * builders only join strings, so an expression handed in lands in the statement unquoted and has
 * to be valid where it is pasted. Pieces that carry their own alias begin with a comma and must
 * follow another column. Of the two functions that take a database, one reads the category IDs for
 * the string-only builder and the other reads one card's prices.
 */
#include "datamodule/SqlFragments.h"

#include "db/znFib.h"

QString znRoundToSQL(const QString& SQLText, int Digits, int Mode) {
    return QStringLiteral(" znroundto(") + SQLText + u',' + QString::number(Digits) + u',' + QString::number(Mode) +
           u')';
}

QString RegistryPriceOffValue(const QString& Column) {
    const QString c = Column.toUpper();
    if (c == QLatin1String("PRICE")) return QStringLiteral("cast(0 as numeric(15,4))");
    if (c == QLatin1String("ID")) return QStringLiteral("cast(null as TID)");
    if (c == QLatin1String("REG_DATE") || c == QLatin1String("INPUT_DATE") || c == QLatin1String("DATE_START") ||
        c == QLatin1String("DATE_END"))
        return QStringLiteral("cast(null as date)");
    return QString();
}

QString RationalStringSQL(const QString& Num, const QString& Dnmr, bool Pow10AsDecimal) {
    // "" for no or a zero quantity, else the whole number's digits
    return QStringLiteral("cast(iif(%2 is null or %2 <= 1,iif(%1 is null or %1 = 0,'',cast(%1 as varchar(30))),"
                          "get_rational_norm_string(%1,%2,1,%3)) as varchar(100) character set utf8)")
        .arg(Num, Dnmr, Pow10AsDecimal ? QStringLiteral("1") : QStringLiteral("0"));
}

QString RationalDblSQL(const QString& Num, const QString& Dnmr) {
    // a whole number below 10^9 is its own rounding to six decimals
    return QStringLiteral("iif((%2 is null or %2 <= 1) and abs(%1) < 1000000000,cast(%1 as double precision),"
                          "get_rational_dbl(%1,%2,-6))")
        .arg(Num, Dnmr);
}

QString GetAdvPricesInSQL(const QString& CardExpr, const QString& AsField) {
    return QStringLiteral(",cast((select list(price,';') from cards_prices_in where id_cards =") + CardExpr +
           QStringLiteral(") as varchar(200)) as ") + (AsField.isEmpty() ? QStringLiteral("adv_prices_in") : AsField);
}

// The inner order by sets the order of the joined names. A prefix sorts before the longer codes it
// begins, so goods code 0102 with groups 01 and 0102 lists the name of 01 first.
QString GetGoodsCodeGroupsNMSQL(const QString& CodeExpr, const QString& AsField) {
    return QStringLiteral(",cast((select list(name,'->') from ( select name from goods_groups   "
                          "where id_goods_groups_cat is null         and isdisabled = 0         and ") +
           CodeExpr + QStringLiteral(" starting with CODE   order by CODE)) as varchar(300)) as ") +
           (AsField.isEmpty() ? QStringLiteral("goods_groups_code") : AsField);
}

QString GetGoodsGroupsNMAllSQL(const QString& IDExpr, const QString& AsField, bool UseFirst1,
                               const QList<int64_t>& CategoryIDs) {
    const QString name = AsField.isEmpty() ? QStringLiteral("goods_groups") : AsField;
    QString r;
    // IDs 3 and 7 with the default name give the columns goods_groups_3 and goods_groups_7. No IDs
    // give an empty text, which still fits into the select.
    for (int64_t c : CategoryIDs) {
        const QString cs = QString::number(c);
        r += QStringLiteral(",cast((select") +
             (UseFirst1 ? QStringLiteral(" first 1 gg.name") : QStringLiteral(" list(gg.name,', ')")) +
             QStringLiteral(" from goods_groups gg join goods_groups_ref ggr on ggr.id_goods_groups = gg.id "
                            "where gg.id_goods_groups_cat = ") +
             cs + QStringLiteral(" and ggr.id_goods = ") + IDExpr + QStringLiteral(") as varchar(300)) as ") + name +
             u'_' + cs;
    }
    return r;
}

QString GetGoodsGroupsNMAllSQL(TFbDatabase* DB, const QString& IDExpr, const QString& AsField, bool UseFirst1) {
    QList<int64_t> ids;
    for (const Variant& v : FibQueryValuesRowsDB(QStringLiteral("select id from goods_groups_cat order by id"), {}, DB))
        ids << v.ToInt64();
    return GetGoodsGroupsNMAllSQL(IDExpr, AsField, UseFirst1, ids);
}

QString IDGOODSIsMDLPSQL(const QString& FieldName) {
    return QStringLiteral(" exists(select ggr.id_goods from goods_groups_ref ggr join goods_groups gg on "
                          "gg.id = ggr.id_goods_groups where ggr.id_goods = ") +
           FieldName + QStringLiteral(" and gg.is_mdlp = 1) ");
}

QString GetAdvPricesIn(TFbDatabase* DB, int64_t ID_CARDS) {
    const Variant v = FibQueryValueDBByName(
        QStringLiteral("select list(price,';') from cards_prices_in where id_cards = :id_cards"),
        {QStringLiteral("id_cards")}, {Variant(ID_CARDS)}, DB);
    // list() over no rows still returns one row holding NULL, which becomes "" here.
    return v.IsEmptyOrNull() ? QString() : v.ToString();
}
