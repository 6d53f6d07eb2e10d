// The register of rows in quarantine: the conditions each filter adds, with
// the typed storage name bound as a parameter.
#include "docs_in/InInvoicesRowsBlockQuery.h"

#include <gtest/gtest.h>

namespace {
QStringList tail(const TJournalSQL& Q)
{
    // The search needs the exact line with its leading space. If it is missing, indexOf gives -1
    // and the whole statement is returned, so the comparison fails with all lines shown.
    const int at = int(Q.Lines.indexOf(QStringLiteral(" where 1=1")));
    return Q.Lines.mid(at + 1);
}
}  // namespace

TEST(RowsBlockSql, EachFilterAddsItsCondition)
{
    // Tail lists everything after the "where" line, ordering included, so an extra, missing or
    // moved condition fails as well.
    struct Case {
        TRowsBlockFilter F;
        QStringList Tail;
    };
    // Status 0 adds no condition, an untouched filter keeps the rows with isenabled = 1, and 2
    // takes those with 0.
    TRowsBlockFilter all;
    all.Status = 0;
    TRowsBlockFilter lifted;
    lifted.Status = 2;
    lifted.Balances = 1;
    lifted.Order = 1;
    TRowsBlockFilter dated;
    // The fraction is the time of day, .75 being 18:00. It has to be cut off, or documents dated
    // that same day would fall below the bound.
    dated.MinDate = 45000.75;
    dated.MaxDate = 45010;
    dated.IDStorage = 7;
    TRowsBlockFilter named;
    // Only the outer spaces are trimmed; the quote stays in the bound value, as it never becomes
    // part of the statement.
    named.StorageText = QStringLiteral("  Аптека ' or 1=1 ");
    const Case cases[] = {
        {TRowsBlockFilter{}, {QStringLiteral(" and a.isenabled =  1"), QStringLiteral("order by goods.name,a.regdt desc")}},
        {all, {QStringLiteral("order by goods.name,a.regdt desc")}},
        {lifted, {QStringLiteral(" and a.isenabled =  0"), QStringLiteral("and bal.balance>0"), QStringLiteral("order by a.regdt desc")}},
        {dated, {QStringLiteral(" and a.isenabled =  1"), QStringLiteral("and pn.date_doc>=:dt1"), QStringLiteral("and pn.date_doc<=:dt2"),
                 QStringLiteral("and pn.id_storage = 7"), QStringLiteral("order by goods.name,a.regdt desc")}},
        {named, {QStringLiteral(" and a.isenabled =  1"),
                 QStringLiteral("and pn.id_storage in (select id from orgs where name containing :nm)"),
                 QStringLiteral("order by goods.name,a.regdt desc")}},
    };
    for (const Case& c : cases) EXPECT_EQ(tail(BuildRowsBlockSQL(c.F)), c.Tail);
    const TJournalSQL d = BuildRowsBlockSQL(dated);
    EXPECT_DOUBLE_EQ(d.Params.value(QStringLiteral("dt1")).ToDouble(), 45000.0);  // whole days
    EXPECT_EQ(BuildRowsBlockSQL(named).Params.value(QStringLiteral("nm")).ToString(), QStringLiteral("Аптека ' or 1=1"));
    TRowsBlockFilter dec;
    // The flag sets the last argument of get_rational_norm_string: 1 here, 0 in the statement
    // built without it.
    dec.Pow10AsDecimal = true;
    EXPECT_TRUE(BuildRowsBlockSQL(dec).Text().contains(QStringLiteral("get_rational_norm_string(pt.quantity,pt.quantity_dnmr,1,1)")));
    EXPECT_TRUE(BuildRowsBlockSQL(all).Text().contains(QStringLiteral("get_rational_norm_string(bal.balance,bal.balance_dnmr,1,0)")));
}
