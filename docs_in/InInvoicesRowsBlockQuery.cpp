/*
 * Assembles a select from a fixed head and a condition for each filter that is set; the closing
 * "where 1=1" lets every condition start with "and". A block is joined to its invoice row and
 * invoice, so one lacking either is left out, while a missing batch, goods or balance just leaves
 * null columns.
 */
#include "docs_in/InInvoicesRowsBlockQuery.h"

#include <cmath>

TJournalSQL BuildRowsBlockSQL(const TRowsBlockFilter& F)
{
    TJournalSQL Q;
    // Goes into the text as the last argument of both get_rational_norm_string calls.
    const QString d = F.Pow10AsDecimal ? QStringLiteral("1") : QStringLiteral("0");
    Q.Lines << QStringLiteral("select a.*")
            << QStringLiteral(",(select name from orgs where id = pn.id_storage) as name_storage")
            << QStringLiteral(",goods.name as name") << QStringLiteral(",goods.code as code_goods")
            << QStringLiteral(",pt.quantity,pt.quantity_dnmr,get_rational_norm_string(pt.quantity,pt.quantity_dnmr,1,") + d +
                   QStringLiteral(") as quantity_string")
            << QStringLiteral(",bal.balance,bal.balance_dnmr,get_rational_norm_string(bal.balance,bal.balance_dnmr,1,") + d +
                   QStringLiteral(") as balance_string")
            << QStringLiteral(",cards.seria,pt.price,cards.price as price_in,pt.price_out,pt.id_goods,cards.barcode,"
                              "cards.gtin,cards.shelf_life,pn.id_storage")
            << QStringLiteral(",pn.date_doc,pn.number_doc,pn.number_doc_orgs,pn.summary_price")
            << QStringLiteral(" from in_invoices_rows_block a") << QStringLiteral(" join in_invoices_rows pt on a.id = pt.id")
            << QStringLiteral(" join in_invoices pn on pt.id_in_invoices = pn.id")
            << QStringLiteral(" left join cards on pt.id_cards = cards.id")
            << QStringLiteral(" left join goods on pt.id_goods = goods.id")
            << QStringLiteral(" left join get_balances(pt.id) bal on 1=1") << QStringLiteral(" where 1=1");
    if (F.Status == 1) Q.Lines << QStringLiteral(" and a.isenabled =  1");
    else if (F.Status == 2) Q.Lines << QStringLiteral(" and a.isenabled =  0");
    // A null balance from the left join fails this comparison too, so such rows drop out.
    if (F.Balances == 1) Q.Lines << QStringLiteral("and bal.balance>0");
    if (F.MinDate != 0) {
        Q.Lines << QStringLiteral("and pn.date_doc>=:dt1");
        // The time part is cut off: a bound of 45000.75 goes in as 45000, midnight of that day.
        Q.Params.insert(QStringLiteral("dt1"), Variant::FromDateTime(std::floor(F.MinDate)));
    }
    if (F.MaxDate != 0) {
        Q.Lines << QStringLiteral("and pn.date_doc<=:dt2");
        Q.Params.insert(QStringLiteral("dt2"), Variant::FromDateTime(std::floor(F.MaxDate)));
    }
    // The id is an integer written into the text; the typed name goes in through the parameter nm.
    if (F.IDStorage) Q.Lines << QStringLiteral("and pn.id_storage = ") + QString::number(F.IDStorage);
    else Q.AddTextCondition(F.StorageText, "and pn.id_storage in (select id from orgs where name containing :nm)", "nm");
    Q.Lines << (F.Order == 1 ? QStringLiteral("order by a.regdt desc") : QStringLiteral("order by goods.name,a.regdt desc"));
    return Q;
}
