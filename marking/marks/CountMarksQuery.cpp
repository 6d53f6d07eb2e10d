/*
 * Turns the fields of a check window into one SQL text and the list of its named parameters. An
 * inner select joins the invoice rows with goods, organisations, balances and three mark counts;
 * an outer select then filters on those counts. Incoming and outgoing invoices share the filter
 * code but have their own columns and joins, under the same table aliases, so that the conditions
 * fit both. A parameter is added right beside the condition that names it, and the two have to
 * stay together.
 */
#include "marking/marks/CountMarksQuery.h"

#include "core/DateTime.h"

#include <QStringList>

namespace {

// Makes a subquery tied to the outer row through ir.id. Extra is put straight after the condition,
// so it has to be empty or begin with " and ". With " and sgtin is not null" and COUNT_SGTIN it
// counts only the marks of the row that have an SGTIN. The arguments enter the text as they are
// and have to be names fixed in the code.
QString countOf(const QString& Table, const QString& RowField, const QString& Extra, const QString& Alias)
{
    return QStringLiteral("coalesce((select count(*) from ") + Table + QStringLiteral("           where ") + RowField +
           QStringLiteral(" = ir.id") + Extra + QStringLiteral("),0) as ") + Alias;
}

}  // namespace

// The position of an item is the value of MarksCount and the index into counts in
// BuildCountMarksSQL. Adding or moving an item means changing that table and its range check too.
const QStringList& CountMarksFilterItems()
{
    static const QStringList items{QStringLiteral("Все"),
                                   QStringLiteral("Без марок"),
                                   QStringLiteral("Кол-во ед.<> кол-ву марок"),
                                   QStringLiteral("Кол-во ед.<> кол-ву марок и марок>0"),
                                   QStringLiteral("Кол-во ед.<> кол-ву SGTIN "),
                                   QStringLiteral("Кол-во ед.<> кол-ву SGTIN и марок>0")};
    return items;
}

TCountMarksSQL BuildCountMarksSQL(const TCountMarksFilter& F)
{
    TCountMarksSQL r;
    const QString p = F.Pow10AsDecimal ? QStringLiteral("1") : QStringLiteral("0");
    // The mark table and its link field have to switch together, as countOf joins them into one
    // condition.
    const QString marks = F.Outgoing ? QStringLiteral("out_invoices_marks") : QStringLiteral("in_invoices_marks");
    const QString rowField = F.Outgoing ? QStringLiteral("id_out_invoices_rows") : QStringLiteral("id_in_invoices_rows");
    QString s = QStringLiteral("select ir.ID");
    if (!F.Outgoing) {
        // For incoming invoices the other party is the sender: its ID is taken from the consignor,
        // then the supplier, then the supplier's parent, whichever is filled first. Our storage is
        // the receiver, with its parent as the fallback.
        s += QStringLiteral(
            ", i.ID as ID_IN_INVOICES, i.DATE_DOC, i.NUMBER_DOC, i.NUMBER_DOC_ORGS, i.DATE_DOC_ORGS, i.ID_STORAGE, i.ID_ORGS, "
            "i.ID_DOC_REASONS, st.ID_PARENT_ORG, st_parent.NAME as NAME_PARENT_ORG"
            ", coalesce(cons.mdlp_sys_id, sup.mdlp_sys_id, sup_parent.mdlp_sys_id) as sender_id"
            ", coalesce(cons.mdlp_storage_id, sup.mdlp_storage_id, sup_parent.mdlp_sys_id) as sender_storage_id"
            ", coalesce(st.mdlp_sys_id, st_parent.mdlp_sys_id) as receiver_id"
            ", coalesce(st.mdlp_storage_id, st_parent.mdlp_storage_id) as receiver_storage_id"
            ", st.NAME as NAME_STORAGE, sup.NAME as NAME_ORG, ir.ID_GOODS, g.NAME, g.CODE as CODE_GOODS"
            ", dr.NAME as NAME_DOC_REASONS, dr.CODE as CODE_DOC_REASONS, dr.INVOICE_TYPE"
            ", ir.PRICE, ir.PRICE_OUT, ir.QUANTITY, ir.QUANTITY_DNMR");
    } else {
        // Here the roles are turned round: our storage is the sender and the organisation of the
        // invoice the receiver. PRICE_OUT is read from iir, the incoming row the goods came from.
        s += QStringLiteral(
            ", i.ID as ID_OUT_INVOICES, i.DATE_DOC, i.NUMBER_DOC, i.NUMBER_DOC_EXT, i.ID_STORAGE, i.ID_ORGS, i.ID_DOC_REASONS"
            ", st.ID_PARENT_ORG, st_parent.NAME as NAME_PARENT_ORG"
            ", coalesce(rec.mdlp_sys_id, rec_parent.mdlp_sys_id) as receiver_id"
            ", coalesce(rec.mdlp_storage_id, rec_parent.mdlp_sys_id) as receiver_storage_id"
            ", coalesce(st.mdlp_sys_id, st_parent.mdlp_sys_id) as sender_id"
            ", coalesce(st.mdlp_storage_id, st_parent.mdlp_storage_id) as sender_storage_id"
            ", st.NAME as NAME_STORAGE, rec.NAME as NAME_ORG, ir.ID_GOODS, g.NAME, g.CODE as CODE_GOODS"
            ", dr.NAME as NAME_DOC_REASONS, dr.CODE as CODE_DOC_REASONS, dr.INVOICE_TYPE"
            ", ir.PRICE, iir.PRICE_OUT, ir.QUANTITY, ir.QUANTITY_DNMR");
    }
    // The quantity is stored as a numerator and a denominator. QUANTITY_DBL is their value as one
    // number, and the count conditions of the outer select depend on this alias.
    s += QStringLiteral(", get_rational_norm_string(ir.quantity, ir.quantity_dnmr, 1, ") + p + QStringLiteral(") as QUANTITY_STRING") +
         QStringLiteral(", get_rational_dbl(ir.quantity,ir.quantity_dnmr) as QUANTITY_DBL") +
         QStringLiteral(", bal.BALANCE, bal.BALANCE_DNMR, get_rational_norm_string(bal.BALANCE, bal.BALANCE_DNMR, 1, ") + p +
         QStringLiteral(") as BALANCE_STRING, get_rational_dbl(bal.BALANCE, bal.BALANCE_DNMR) as BALANCE_DBL") +
         QStringLiteral(", cards.ISMARKING, ") + countOf(marks, rowField, QString(), QStringLiteral("COUNT_MARKS")) + QStringLiteral(", ") +
         countOf(marks, rowField, QStringLiteral(" and sgtin is not null"), QStringLiteral("COUNT_SGTIN")) + QStringLiteral(", ") +
         countOf(marks, rowField, QStringLiteral(" and boxnumber is not null"), QStringLiteral("COUNT_SSCC"));
    if (!F.Outgoing) {
        // The left joins keep an invoice that has no rows: it gives one line with an empty ir.ID
        // and counts of 0. get_balances takes its argument from the row, so it has no join
        // condition of its own and must give at most one line, or the invoice row would repeat.
        s += QStringLiteral(
            " from in_invoices i left join in_invoices_rows ir on ir.id_in_invoices = i.id left join cards on ir.id_cards = cards.id"
            " left join goods g on ir.id_goods = g.id left join doc_reasons dr on i.id_doc_reasons = dr.id"
            " left join get_balances(ir.id) bal on 1=1 left join orgs st on st.id = i.id_storage"
            " left join orgs st_parent on st_parent.id = st.id_parent_org left join orgs sup on sup.id = i.id_orgs"
            " left join orgs sup_parent on sup_parent.id = sup.id_parent_org left join orgs cons on cons.id = i.id_orgs_consignor");
    } else {
        // An outgoing row has no card or balance of its own here: both are reached through
        // id_in_invoices_rows.
        s += QStringLiteral(
            " from out_invoices i left join out_invoices_rows ir on ir.id_out_invoices = i.id"
            " left join in_invoices_rows iir on iir.id = ir.id_in_invoices_rows left join cards on iir.id_cards = cards.id"
            " left join goods g on ir.id_goods = g.id left join doc_reasons dr on i.id_doc_reasons = dr.id"
            " left join get_balances(ir.id_in_invoices_rows) bal on 1=1 left join orgs st on st.id = i.id_storage"
            " left join orgs st_parent on st_parent.id = st.id_parent_org left join orgs rec on rec.id = i.id_orgs"
            " left join orgs rec_parent on rec_parent.id = rec.id_parent_org");
    }
    // The condition that is always true lets each filter below begin with " and ", whichever of
    // them comes first.
    s += QStringLiteral(" where 1=1");
    if (F.MinDate.isValid()) {
        s += QStringLiteral(" and i.date_doc>=:min_date");
        r.Params.emplace_back(QStringLiteral("min_date"), Variant::FromDateTime(QDateToDateTime(F.MinDate)));
    }
    if (F.MaxDate.isValid()) {
        s += QStringLiteral(" and i.date_doc<=:max_date");
        r.Params.emplace_back(QStringLiteral("max_date"), Variant::FromDateTime(QDateToDateTime(F.MaxDate)));
    }
    // The ticked reasons widen the choice, so they are joined with "or" inside brackets; without
    // the brackets the other conditions would bind to one reason only. Transfers and returns give
    // " and (dr.invoice_type = 1 or dr.invoice_type = 2)". With nothing ticked the reason is not
    // restricted.
    if (F.Outgoing) {
        QStringList reasons;
        if (F.Transfers) reasons << QStringLiteral("dr.invoice_type = 1");
        if (F.Returns) reasons << QStringLiteral("dr.invoice_type = 2");
        if (F.CashReceipts) reasons << QStringLiteral("dr.is_cash_reason = 1");
        if (F.OtherReasons) reasons << QStringLiteral("not (dr.is_cash_reason = 1 or dr.Invoice_type = 1 or dr.Invoice_type = 2)");
        if (!reasons.isEmpty()) s += QStringLiteral(" and (") + reasons.join(QStringLiteral(" or ")) + QLatin1Char(')');
    }
    if (F.Storage != 0) {
        s += QStringLiteral(" and i.id_storage = :id_storage");
        r.Params.emplace_back(QStringLiteral("id_storage"), Variant(F.Storage));
    }
    if (F.Org != 0) {
        s += QStringLiteral(" and i.id_orgs = :id_orgs");
        r.Params.emplace_back(QStringLiteral("id_orgs"), Variant(F.Org));
    }
    if (!F.NumberDoc.isEmpty()) {
        // The internal number is a whole number: another text names no invoice.
        bool ok = false;
        const qlonglong number = F.NumberDoc.toLongLong(&ok);
        s += QStringLiteral(" and i.number_doc = :number_doc");
        // A comparison with null is never true in SQL, so a text such as "12a" gives an empty
        // result and not an unfiltered one.
        r.Params.emplace_back(QStringLiteral("number_doc"), ok ? Variant(int64_t(number)) : Variant::Null());
    }
    if (!F.NumberDocOrg.isEmpty()) {
        const QString name = F.Outgoing ? QStringLiteral("number_doc_ext") : QStringLiteral("number_doc_orgs");
        // The parameter is named after the column, so the same name serves the text and the list.
        s += QStringLiteral(" and i.") + name + QStringLiteral(" = :") + name;
        r.Params.emplace_back(name, Variant(F.NumberDocOrg));
    }
    if (!F.InvoiceID.trimmed().isEmpty()) {
        bool ok = false;
        const qlonglong id = F.InvoiceID.trimmed().toLongLong(&ok);
        // Only the parsed number enters the text: " 15 " gives i.id = 15, "abc" gives i.id = 0.
        // Blanks alone set no filter.
        s += QStringLiteral(" and i.id = ") + QString::number(ok ? id : 0);
    }
    if (F.MainOrg != 0) s += QStringLiteral(" and st.id_parent_org = ") + QString::number(F.MainOrg);
    // Rows without a card have null in ismarking and drop out under both settings; only 0 keeps
    // them.
    if (F.IsMarking == 1) s += QStringLiteral(" and cards.ismarking = 1");
    else if (F.IsMarking == 2) s += QStringLiteral(" and cards.ismarking = 0");
    s += QStringLiteral(" order by i.id desc");
    // These conditions use the aliases of the inner select, which is why they stand in the outer
    // one. The quantity is rounded before it is compared: 7/3 is about 2.33 and gives 2, so a row
    // with two marks is not a mismatch.
    static const char* const counts[] = {"",
                                         " and COUNT_MARKS=0",
                                         " and COUNT_MARKS <> round(QUANTITY_DBL)",
                                         " and COUNT_MARKS <> round(QUANTITY_DBL) and COUNT_MARKS > 0",
                                         " and COUNT_SGTIN <> round(QUANTITY_DBL)",
                                         " and COUNT_SGTIN <> round(QUANTITY_DBL) and COUNT_SGTIN > 0"};
    // A value outside 0 to 5, such as -1 from a list with nothing chosen, means no count filter.
    const int c = F.MarksCount >= 0 && F.MarksCount < 6 ? F.MarksCount : 0;
    r.SQL = QStringLiteral("select * from (") + s + QStringLiteral(")") + QStringLiteral(" where 1=1") + QString::fromLatin1(counts[c]);
    return r;
}
