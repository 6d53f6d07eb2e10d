#pragma once
// The card index's statement as it was written before its plan was mended:
// stored functions called for every quantity, a sub-select for every
// column of the two reasons and the looked-up names searched for a null key
// as well. The rows it returns are what the statement of today must return;
// a benchmark and a test compare the two. CardIndexJoinsSQL reduces either
// to its joins, for the benchmark to tell their cost from the columns'.
#include "core/Exceptions.h"
#include "datamodule/SqlFragments.h"

#include <QRegularExpression>
#include <QString>

inline QString CardIndexFormerSQL(QString SQL, bool Pow10AsDecimal)
{
    const QString p10 = Pow10AsDecimal ? QStringLiteral("1") : QStringLiteral("0");
    auto swap = [&SQL](const QString& Now, const QString& Was) {
        if (!SQL.contains(Now)) throw Exception(QStringLiteral("в запросе картотеки нет ") + Now);
        SQL.replace(Now, Was);
    };
    for (const char* a : {"iir.quantity", "bal.balance"}) {
        const QString n = QLatin1String(a), d = n + QStringLiteral("_dnmr");
        swap(RationalStringSQL(n, d, Pow10AsDecimal),
             QStringLiteral("get_rational_norm_string(%1,%2,1,%3)").arg(n, d, p10));
        swap(RationalDblSQL(n, d), QStringLiteral("get_rational_dbl(%1,%2,-6)").arg(n, d));
    }
    swap(QStringLiteral(",dr.name as NAME_DOC_REASONS,dr.code as CODE_DOC_REASONS"),
         QStringLiteral(",(select name from doc_reasons where id = ii.id_doc_reasons) as NAME_DOC_REASONS\n"
                        ",(select code from doc_reasons where id = ii.id_doc_reasons) as CODE_DOC_REASONS"));
    swap(QStringLiteral(",dr_first.name as NAME_DOC_REASONS_FIRST,dr_first.code as CODE_DOC_REASONS_FIRST"),
         QStringLiteral(",(select name from doc_reasons where id = cards.id_doc_reasons) as NAME_DOC_REASONS_FIRST\n"
                        ",(select code from doc_reasons where id = cards.id_doc_reasons) as CODE_DOC_REASONS_FIRST"));
    swap(QStringLiteral(",dr_first.in_invoices_color as IN_INVOICES_COLOR,dr_first.in_invoices_color_font as "
                        "IN_INVOICES_COLOR_FONT"),
         QStringLiteral(",(select in_invoices_color from doc_reasons where id = cards.id_doc_reasons) as "
                        "IN_INVOICES_COLOR\n,(select in_invoices_color_font from doc_reasons where id = "
                        "cards.id_doc_reasons) as IN_INVOICES_COLOR_FONT"));
    swap(QStringLiteral("\nleft join doc_reasons dr on ii.id_doc_reasons = dr.id"), QString());
    swap(QStringLiteral("\nleft join doc_reasons dr_first on cards.id_doc_reasons = dr_first.id"), QString());
    static const QRegularExpression lookup(QStringLiteral("iif\\(([\\w.]+) is null,null,\\((select \\w+ from \\w+ where id = \\1)\\)\\)"));
    if (!SQL.contains(lookup)) throw Exception(QStringLiteral("в запросе картотеки нет поиска по ключу"));
    SQL.replace(lookup, QStringLiteral("(\\2)"));
    return SQL;
}

// The statement's joins alone: the batch's key (ID) in place of the select
// list, the same from and where (a table of one row per goods item stays
// joined, with what it computes).
inline QString CardIndexJoinsSQL(const QString& SQL)
{
    static const QString from = QStringLiteral("\nfrom in_invoices_rows iir\n");
    const qsizetype at = SQL.indexOf(from);
    if (!SQL.startsWith(QLatin1String("select ")) || at < 0)
        throw Exception(QStringLiteral("в запросе картотеки нет выборки из партий"));
    return QStringLiteral("select iir.id") + SQL.mid(at);
}
