/*
 * Builds the money card of one counterparty as a single Firebird statement, loads it, and works
 * out what goes with it: totals, row marks, allowed commands, the print caption and the deletion
 * of a payment. The sources are described as branches, joined by union all and wrapped in an
 * execute block that keeps a running balance over the rows in date order. The block returns an
 * opening row, the documents and a closing row, and the summary code relies on that order. Row
 * kinds are numbers that the SQL text and the C++ tests both use, so the two must agree.
 */
#include "club/MoneyCard.h"

#include "club/PaymentJoins.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Statements.h"
#include "settings/RightRows.h"

#include <memory>

// The access checks below go by these constants, while RegisterMoneyCardRights writes the same
// codes out again in its table. A code changed in one place only would leave the check asking for
// a right that was never registered.
const char* const kRightMoneyCard = "MONEYS:CARD";
const char* const kRightMoneyPay = "MONEYS:PAY";
const char* const kRightMoneyCheckPay = "MONEYS:CHECKPAY";

void RegisterMoneyCardRights()
{
    static const TRightRow rows[] = {
        {"MONEYS:CARD", "Карточка контрагента", "Выписка по взаиморасчетом с контрагентом", true, 0},
        {"MONEYS:PAY", "Оплата по контрагенту", "Внесение и редактирование оплат по контрагентам", true, 10},
        {"MONEYS:CHECKPAY", "Сверка соответствия выплат и услуг/товаров",
         "Проверка и корректировка соответствия выплат и услуг/товаров", true, 10},
    };
    RegisterRightRows(rows);
}

namespace {

// One branch of the union: the 18 columns in the order the loop reads them.
struct TBranch {
    // Each field holds SQL text, not a value. A column the source lacks must still be given as
    // "null" or "0": an empty string would leave "cast( as ...", which does not parse.
    QString TypeDoc, FSort, TypeDocName, Id, DateDoc, TimeDoc, DateShipping, NumberDoc, NameDocReason, IdDocReasons,
        Debet, Kredit, IdStorage, Comments, PayDeadline, DocJoin, PayJoin, WithoutJoins;
    QString From;  // "from ... where ..." without the date condition
    QString DateColumn;
};

// A column of a branch: its value cast to the column's type, named.
QString Cast(const QString& E, const char* Type, const char* Name)
{
    // The cast gives a bare null or 0 the same type in each branch, so the union's columns match.
    // The three texts go in with one arg call, so a percent marker inside the expression itself is
    // not replaced.
    return QStringLiteral("cast(%1 as %2) as %3").arg(E, QString::fromLatin1(Type), QString::fromLatin1(Name));
}

// The order of the columns is fixed by three readers: the "into" list of the row loop, the alias
// list of the opening sums and "order by 5,6,2,4". A column added or moved here has to be changed
// in all of them. DateCond starts with " and", so From must already contain its where clause; arg
// fills every %1 in it, so a condition with both a lower and an upper date gets the column twice.
QString BranchSelect(const TBranch& B, const QString& DateCond)
{
    return QStringLiteral("select ") + Cast(B.TypeDoc, "smallint", "TD") + u',' + Cast(B.FSort, "smallint", "FS") + u',' +
           Cast(B.TypeDocName, "varchar(300)", "NM") + u',' + Cast(B.Id, "bigint", "ID_") + u',' + Cast(B.DateDoc, "date", "DT") + u',' +
           Cast(B.TimeDoc, "time", "TM") + u',' + Cast(B.DateShipping, "date", "SH") + u',' + Cast(B.NumberDoc, "varchar(1000)", "NUM") +
           u',' + Cast(B.NameDocReason, "varchar(1000)", "RS") + u',' + Cast(B.IdDocReasons, "bigint", "IDR") + u',' +
           Cast(B.Debet, "numeric(18,4)", "DS") + u',' + Cast(B.Kredit, "numeric(18,4)", "KS") + u',' + Cast(B.IdStorage, "bigint", "STG") +
           u',' + Cast(B.Comments, "varchar(1000)", "CM") + u',' + Cast(B.PayDeadline, "date", "PD") + u',' +
           Cast(B.DocJoin, "numeric(18,4)", "DJ") + u',' + Cast(B.PayJoin, "numeric(18,4)", "PJ") + u',' +
           Cast(B.WithoutJoins, "smallint", "WJ") + u' ' + B.From + (DateCond.isEmpty() ? QString() : DateCond.arg(B.DateColumn));
}

// The joined amount of a document: the joins of table Joins whose column
// Where matches, counting only payments up to the end date when there is one.
// Rows, when given ("out_invoices_rows jr" with its column), lead: the
// invoice's rows first, then their joins.
QString MoneyCardJoinSum(bool HasMaxDate, const char* Joins, const char* Payments, const char* PaymentColumn, const QString& Where,
                const QString& Rows = QString(), const QString& RowColumn = QString())
{
    // The coalesce makes a document without joins give 0, not null, so that subtracting the result
    // leaves the full amount open.
    QString s = QStringLiteral("(select coalesce(sum(") + PaymentJoinAmountSQL(QStringLiteral("j")) + QStringLiteral("),0) from ");
    if (!Rows.isEmpty())
        s += Rows + QStringLiteral(" join ") + QString::fromLatin1(Joins) + QStringLiteral(" j on j.") + RowColumn + QStringLiteral(" = jr.id ");
    else
        s += QString::fromLatin1(Joins) + QStringLiteral(" j ");
    // The where clause is held back until the optional join to the payments has been added,
    // because all joins must stand before it.
    QString extra = Where;
    if (HasMaxDate) {
        // For an outgoing invoice with an end date the result reads: from out_invoices_rows jr
        // join in_payment_joins j on j.id_out_invoices_rows = jr.id join in_payments jp on jp.id =
        // j.id_in_payments where jr.id_out_invoices = i.id and jp.date_doc <= :MAX_DATE. A payment
        // made after the period thus leaves the document open as of the end date.
        s += QStringLiteral("join %1 jp on jp.id = j.%2 ").arg(QString::fromLatin1(Payments), QString::fromLatin1(PaymentColumn));
        extra += QStringLiteral(" and jp.date_doc <= :MAX_DATE");
    }
    return s + extra + u')';
}

// The nine sources. Opening: the contracts' condition of the opening sums
// (an amount set) instead of the rows' (an amount set and not 0).
QList<TBranch> Branches(bool HasMaxDate, bool Opening)
{
    const QString null = QStringLiteral("null");
    const QString zero = QStringLiteral("0");
    QList<TBranch> b;
    // Outgoing payments stand on the debit side and incoming ones on the credit side, and the
    // unused side is 0, not null. DocJoin stays 0 because a payment is not itself paid; PayJoin
    // holds how much of it has been assigned to documents.
    auto payment = [&](bool out) {
        TBranch r;
        const QString base = QString::number(out ? mcOutPayment : mcInPayment);
        // The payment's own type is added to the base kind, and a null type counts as 0. The sum
        // has to stay within 100–199 for outgoing and 200–299 for incoming payments, since
        // MoneyCardPaymentSum and the block's "between 100 and 299" test tell payments by these
        // ranges.
        r.TypeDoc = base + QStringLiteral("+coalesce(p.type_doc,0)");
        r.FSort = base;
        r.TypeDocName = out ? QStringLiteral("'Исходящая выплата '") : QStringLiteral("'Входящая выплата'");
        r.Id = QStringLiteral("p.id");
        r.DateDoc = QStringLiteral("p.date_doc");
        r.TimeDoc = QStringLiteral("p.time_doc");
        r.DateShipping = null;
        r.NumberDoc = QStringLiteral("p.number_doc");
        r.NameDocReason = QStringLiteral("get_payment_type_doc_name(p.type_doc)");
        r.IdDocReasons = null;
        r.Debet = out ? QStringLiteral("coalesce(p.summary,0)") : zero;
        r.Kredit = out ? zero : QStringLiteral("coalesce(p.summary,0)");
        r.IdStorage = QStringLiteral("p.id_storage");
        r.Comments = QStringLiteral("p.comments");
        r.PayDeadline = null;
        r.DocJoin = zero;
        // All joins of the payment are summed here, whatever the end date, while MoneyCardJoinSum
        // limits a document's joins by the payment's date.
        r.PayJoin = out ? QStringLiteral("(select coalesce(sum(%1),0) from out_payment_joins j where j.id_out_payments = p.id)")
                              .arg(PaymentJoinAmountSQL(QStringLiteral("j")))
                        : QStringLiteral("(select coalesce(sum(%1),0) from in_payment_joins j where j.id_in_payments = p.id)")
                              .arg(PaymentJoinAmountSQL(QStringLiteral("j")));
        r.WithoutJoins = QStringLiteral("coalesce(p.is_without_joins,0)");
        r.From = QStringLiteral("from %1 p where p.id_orgs = :ID_ORG").arg(out ? QStringLiteral("out_payments") : QStringLiteral("in_payments"));
        r.DateColumn = QStringLiteral("p.date_doc");
        b << r;
    };
    payment(true);
    payment(false);
    // A contract with a client is a debit and is paid through in_payment_joins; a contract with a
    // supplier is a credit and is paid through out_payment_joins. The sides therefore cross: a
    // document's joins come from the payments of the opposite direction.
    auto contract = [&](bool out) {
        TBranch r;
        r.TypeDoc = QString::number(out ? mcContractOut : mcContractIn);
        r.FSort = out ? QStringLiteral("100") : QStringLiteral("200");
        r.TypeDocName = out ? QStringLiteral("'Договор с покупателем'") : QStringLiteral("'Договор с поставщиком'");
        r.Id = QStringLiteral("c.id");
        r.DateDoc = QStringLiteral("c.date_doc");
        r.TimeDoc = null;
        r.DateShipping = QStringLiteral("c.date_start");
        r.NumberDoc = QStringLiteral("c.number_doc");
        r.NameDocReason = null;
        r.IdDocReasons = null;
        r.Debet = out ? QStringLiteral("c.summary") : zero;
        r.Kredit = out ? zero : QStringLiteral("c.summary");
        r.IdStorage = QStringLiteral("c.id_storage");
        // The client contract's comment is a memo.
        r.Comments = out ? QStringLiteral("substring(c.comments from 1 for 1000)") : QStringLiteral("c.comments");
        r.PayDeadline = QStringLiteral("c.pay_deadline");
        r.DocJoin = out ? MoneyCardJoinSum(HasMaxDate, "in_payment_joins", "in_payments", "id_in_payments", QStringLiteral("where j.id_out_orgs_contracts = c.id"))
                        : MoneyCardJoinSum(HasMaxDate, "out_payment_joins", "out_payments", "id_out_payments", QStringLiteral("where j.id_in_orgs_contracts = c.id"));
        r.PayJoin = zero;
        r.WithoutJoins = zero;
        // The amount is not wrapped in coalesce, so contracts without one have to be filtered out:
        // a null added to the running balance would turn it and every later balance into null.
        r.From = QStringLiteral("from %1 c where c.id_orgs = :ID_ORG and c.summary is not null")
                     .arg(out ? QStringLiteral("out_orgs_contracts") : QStringLiteral("in_orgs_contracts"));
        if (!Opening) r.From += QStringLiteral(" and c.summary <> 0");
        r.DateColumn = QStringLiteral("c.date_doc");
        b << r;
    };
    contract(true);
    contract(false);
    // Invoices are joined to payments by their rows, not by their heads, so the joined amount is
    // gathered over all rows of the invoice. The inner join to doc_reasons means that an invoice
    // without a reason does not appear.
    auto invoice = [&](bool out, bool ret) {
        TBranch r;
        r.TypeDoc = QString::number(out ? (ret ? mcOutReturn : mcOutInvoice) : (ret ? mcInReturn : mcInInvoice));
        r.FSort = out ? QStringLiteral("100") : QStringLiteral("200");
        r.TypeDocName = out ? (ret ? QStringLiteral("'Расходная накладная - возврат'") : QStringLiteral("'Расходная накладная'"))
                            : (ret ? QStringLiteral("'Приходная накладная - возврат'") : QStringLiteral("'Приходная накладная'"));
        r.Id = QStringLiteral("i.id");
        r.DateDoc = QStringLiteral("i.date_doc");
        r.TimeDoc = QStringLiteral("i.time_doc");
        r.DateShipping = QStringLiteral("i.date_shipping");
        r.NumberDoc = QStringLiteral("i.number_doc");
        r.NameDocReason = QStringLiteral("r.name");
        r.IdDocReasons = QStringLiteral("i.id_doc_reasons");
        r.Debet = out ? QStringLiteral("coalesce(i.summary_price,0)") : zero;
        r.Kredit = out ? zero : QStringLiteral("coalesce(i.summary_price,0)");
        r.IdStorage = QStringLiteral("i.id_storage");
        r.Comments = QStringLiteral("coalesce(i.info_org,'')||','||coalesce(i.info_storage,'')||','||coalesce(i.info_reason,'')");
        r.PayDeadline = QStringLiteral("i.pay_deadline");
        r.DocJoin = out ? MoneyCardJoinSum(HasMaxDate, "in_payment_joins", "in_payments", "id_in_payments", QStringLiteral("where jr.id_out_invoices = i.id"),
                                  QStringLiteral("out_invoices_rows jr"), QStringLiteral("id_out_invoices_rows"))
                        : MoneyCardJoinSum(HasMaxDate, "out_payment_joins", "out_payments", "id_out_payments", QStringLiteral("where jr.id_in_invoices = i.id"),
                                  QStringLiteral("in_invoices_rows jr"), QStringLiteral("id_in_invoices_rows"));
        r.PayJoin = zero;
        r.WithoutJoins = zero;
        // Plus binds tighter than the conditional, so the "not in (1,2)" tail belongs only to the
        // ordinary invoices. A return is picked by invoice type 2 alone, whatever the money flags
        // of its reason; an ordinary invoice needs the flag of its side. Type 2 is excluded from
        // the second case, so no invoice can come out as both.
        const QString reason = ret ? QStringLiteral("r.invoice_type = 2")
                                   : (out ? QStringLiteral("r.is_money_client = 1") : QStringLiteral("r.is_money_supplier = 1")) +
                                         QStringLiteral(" and coalesce(r.invoice_type,0) not in (1,2)");
        r.From = QStringLiteral("from %1 i join doc_reasons r on r.id = i.id_doc_reasons where i.id_orgs = :ID_ORG and %2")
                     .arg(out ? QStringLiteral("out_invoices") : QStringLiteral("in_invoices"), reason);
        r.DateColumn = QStringLiteral("i.date_doc");
        b << r;
    };
    invoice(true, false);
    invoice(true, true);
    invoice(false, false);
    invoice(false, true);
    // A service is a debit of the client named in the journal's client line, with the date and
    // storage taken from the journal entry. The line's own start time and remark win over the
    // entry's when they are set.
    TBranch s;
    s.TypeDoc = QString::number(mcService);
    s.FSort = QStringLiteral("100");
    s.TypeDocName = QStringLiteral("'Услуга: '||coalesce(sj.name,'')");
    s.Id = QStringLiteral("b.id");
    s.DateDoc = QStringLiteral("a.date_doc");
    s.TimeDoc = QStringLiteral("coalesce(b.time_start,a.time_start)");
    s.DateShipping = null;
    s.NumberDoc = null;
    s.NameDocReason = null;
    s.IdDocReasons = null;
    s.Debet = QStringLiteral("b.summary");
    s.Kredit = zero;
    s.IdStorage = QStringLiteral("a.id_storage");
    s.Comments = QStringLiteral("coalesce(b.info,a.info)");
    s.PayDeadline = QStringLiteral("b.pay_deadline");
    s.DocJoin = MoneyCardJoinSum(HasMaxDate, "in_payment_joins", "in_payments", "id_in_payments", QStringLiteral("where j.id_service_job_journal_cl = b.id"));
    s.PayJoin = zero;
    s.WithoutJoins = zero;
    // Cancelled entries are left out. So are services booked under a client contract, as the
    // contract's amount enters through its own branch. The left join keeps a service whose job is
    // not found, with an empty name.
    s.From = QStringLiteral(
        "from service_job_journal_cl b join service_job_journal a on a.id = b.id_service_job_journal "
        "left join service_jobs sj on sj.id = a.id_service_jobs "
        "where b.id_orgs = :ID_ORG and a.cancelled_dt is null and b.id_out_orgs_contracts is null "
        "and b.summary is not null and b.summary <> 0");
    s.DateColumn = QStringLiteral("a.date_doc");
    b << s;
    return b;
}

// Plain "union" would drop duplicate rows; "union all" keeps two equal rows as two amounts, which
// the balance needs.
QString UnionOf(const QList<TBranch>& B, const QString& DateCond)
{
    QStringList parts;
    for (const TBranch& r : B) parts << BranchSelect(r, DateCond);
    return parts.join(QStringLiteral("\nunion all\n"));
}

// These names are the dataset's field names, by which the summary and the row rules find their
// values. In the block they are also variables that keep their value from one suspend to the next,
// so each row has to set or clear every one of them.
const char* const kReturns =
    "returns (TYPE_DOC smallint, TYPE_DOC_NAME varchar(300), DATE_DOC date, DATE_SHIPPING date, TIME_DOC time, "
    "NUMBER_DOC varchar(1000), NAME_DOC_REASON varchar(1000), ID_DOC_REASONS TID, ID TID, DEBET_SUMMARY TMONEY, "
    "KREDIT_SUMMARY TMONEY, DEBET_BALANCE TMONEY, KREDIT_BALANCE TMONEY, BALANCE TMONEY, DEBET_BALANCE_PRIOR TMONEY, "
    "KREDIT_BALANCE_PRIOR TMONEY, BALANCE_PRIOR TMONEY, ID_STORAGE TID, NAME_STORAGE TNAME_NULL, COMMENTS varchar(1000), "
    "PAY_DEADLINE date, DOC_SUMMARY_JOIN TMONEY, DOC_BALANCE TMONEY, DEBET_DOC_BALANCE TMONEY, KREDIT_DOC_BALANCE TMONEY, "
    "PAY_SUMMARY_JOIN TMONEY, PAY_SUMMARY_JOIN_BAD TMONEY, IS_WITHOUT_JOINS TBOOL, DEBET_DOC_BALANCE_DEADLINE TMONEY, "
    "KREDIT_DOC_BALANCE_DEADLINE TMONEY)\n";

}  // namespace

// The flags must match the values passed later: a parameter is declared only when its date is
// given. Inside the block :ID_ORG, :MIN_DATE and :MAX_DATE read the block's own inputs, so each
// value is bound once although the branches use it many times.
QString MoneyCardStatement(bool HasMinDate, bool HasMaxDate)
{
    // A debt is overdue as of the end of the period when there is one, otherwise as of the
    // database server's current date. The comparison is strict, so a deadline on that very day is
    // not overdue yet.
    const QString deadline = HasMaxDate ? QStringLiteral(":MAX_DATE") : QStringLiteral("current_date");
    QString s = QStringLiteral("execute block (ID_ORG TID = :ID_ORG");
    if (HasMinDate) s += QStringLiteral(",MIN_DATE DATE = :MIN_DATE");
    if (HasMaxDate) s += QStringLiteral(",MAX_DATE DATE = :MAX_DATE");
    s += QStringLiteral(")\n") + QString::fromLatin1(kReturns);
    s += QStringLiteral(
        "as\n"
        "declare DEBET TMONEY; declare KREDIT TMONEY;\n"
        "declare DEBET_DOC_BALANCE1 TMONEY; declare KREDIT_DOC_BALANCE1 TMONEY;\n"
        "declare DEBET_DOC_BALANCE_DEADLINE1 TMONEY; declare KREDIT_DOC_BALANCE_DEADLINE1 TMONEY;\n"
        "declare F_SORT smallint; declare DEBET_ALL TMONEY; declare KREDIT_ALL TMONEY;\n"
        "begin\n");
    // With a start date everything before it is summed in one query: the turnover, the open part
    // of the documents (amount less joins) and the overdue share of that open part. Without one,
    // nothing precedes the period and the sums start at 0.
    if (HasMinDate) {
        // The kinds are written as numbers in the SQL: 300, 500 and 700 are debit documents, 400
        // and 600 credit ones. Other kinds still move the balance but add nothing to the open
        // document sums. The row loop repeats the same five numbers, and a new kind has to be
        // added in both places.
        const QString od = QStringLiteral("(TYPE_DOC_ in (300,500,700))"), ok = QStringLiteral("(TYPE_DOC_ in (400,600))");
        const QString late = QStringLiteral("(PAY_DEADLINE_ is not null and PAY_DEADLINE_ < %1)").arg(deadline);
        s += QStringLiteral(
                 "  select coalesce(sum(DS),0), coalesce(sum(KS),0),\n"
                 "    coalesce(sum(case when %1 then DS-DJ else 0 end),0),\n"
                 "    coalesce(sum(case when %2 then KS-DJ else 0 end),0),\n"
                 "    coalesce(sum(case when %1 and %3 then DS-DJ else 0 end),0),\n"
                 "    coalesce(sum(case when %2 and %3 then KS-DJ else 0 end),0)\n"
                 "  from (\n")
                 .arg(od, ok, late);
        // Strictly before the start date, while the rows take it from that date on, so a document
        // dated on the boundary is counted once.
        s += UnionOf(Branches(HasMaxDate, true), QStringLiteral(" and %1 < :MIN_DATE"));
        s += QStringLiteral(
            "\n  ) as o (TYPE_DOC_, F_SORT_, NAME_, ID_, DATE_, TIME_, SHIP_, NUM_, REASON_, ID_REASON_, DS, KS, STORAGE_, "
            "COMMENTS_, PAY_DEADLINE_, DJ, PJ, WJ)\n"
            "  into :DEBET, :KREDIT, :DEBET_DOC_BALANCE, :KREDIT_DOC_BALANCE, :DEBET_DOC_BALANCE_DEADLINE, "
            ":KREDIT_DOC_BALANCE_DEADLINE;\n");
    } else {
        s += QStringLiteral(
            "  DEBET = 0; KREDIT = 0; DEBET_DOC_BALANCE = 0; KREDIT_DOC_BALANCE = 0;\n"
            "  DEBET_DOC_BALANCE_DEADLINE = 0; KREDIT_DOC_BALANCE_DEADLINE = 0;\n");
    }
    // The balance is debit less credit and is shown on one side only: debit 1500 and credit 2000
    // give BALANCE -500, so DEBET_BALANCE is 0 and KREDIT_BALANCE is 500. The variables ending in
    // 1 carry the document sums on from the opening values, because the output columns of the same
    // name are overwritten for each row. The first suspend sends the opening row even when the
    // period has no documents.
    s += QStringLiteral(
             "  DEBET_ALL = 0; KREDIT_ALL = 0;\n"
             "  BALANCE = DEBET - KREDIT;\n"
             "  if (BALANCE > 0) then begin DEBET_BALANCE = BALANCE; KREDIT_BALANCE = 0; end\n"
             "  else begin DEBET_BALANCE = 0; KREDIT_BALANCE = -BALANCE; end\n"
             "  BALANCE_PRIOR = BALANCE; DEBET_BALANCE_PRIOR = DEBET_BALANCE; KREDIT_BALANCE_PRIOR = KREDIT_BALANCE;\n"
             "  DEBET_DOC_BALANCE1 = DEBET_DOC_BALANCE; KREDIT_DOC_BALANCE1 = KREDIT_DOC_BALANCE;\n"
             "  DEBET_DOC_BALANCE_DEADLINE1 = DEBET_DOC_BALANCE_DEADLINE; KREDIT_DOC_BALANCE_DEADLINE1 = KREDIT_DOC_BALANCE_DEADLINE;\n"
             "  TYPE_DOC = 0; TYPE_DOC_NAME = 'Остаток на начало периода'; DATE_DOC = %1;\n"
             "  DATE_SHIPPING = null; TIME_DOC = null; NUMBER_DOC = null; NAME_DOC_REASON = null; ID_DOC_REASONS = null; ID = null;\n"
             "  DEBET_SUMMARY = 0; KREDIT_SUMMARY = 0; ID_STORAGE = null; NAME_STORAGE = null; COMMENTS = null; PAY_DEADLINE = null;\n"
             "  DOC_SUMMARY_JOIN = 0; DOC_BALANCE = 0; PAY_SUMMARY_JOIN = 0; PAY_SUMMARY_JOIN_BAD = 0; IS_WITHOUT_JOINS = 0;\n"
             "  suspend;\n"
             "  for select * from (\n")
             .arg(HasMinDate ? QStringLiteral(":MIN_DATE") : QStringLiteral("null"));
    // Both limits are inclusive. They follow the where clause of each branch and keep their %1
    // until BranchSelect puts in that branch's date column.
    QString cond;
    if (HasMinDate) cond += QStringLiteral(" and %1 >= :MIN_DATE");
    if (HasMaxDate) cond += QStringLiteral(" and %1 <= :MAX_DATE");
    // %1 stays for the branch's date column.
    s += UnionOf(Branches(HasMaxDate, false), cond);
    // Rows are sorted by date, time, sort number and ID; nulls come first, so a contract, which
    // has no time, precedes the timed documents of its day. The order matters because the balance
    // accumulates row by row. NAME_STORAGE is cleared before its lookup, since a select that finds
    // nothing leaves the variable as it was. The PRIOR columns are updated after suspend, so each
    // row shows the balance before it. A document of 1000 with 400 joined has DOC_BALANCE 600; a
    // payment of 1000 with 700 assigned has PAY_SUMMARY_JOIN_BAD 300.
    s += QStringLiteral(
             "\n  ) order by 5,6,2,4\n"
             "  into :TYPE_DOC, :F_SORT, :TYPE_DOC_NAME, :ID, :DATE_DOC, :TIME_DOC, :DATE_SHIPPING, :NUMBER_DOC, "
             ":NAME_DOC_REASON, :ID_DOC_REASONS, :DEBET_SUMMARY, :KREDIT_SUMMARY, :ID_STORAGE, :COMMENTS, :PAY_DEADLINE, "
             ":DOC_SUMMARY_JOIN, :PAY_SUMMARY_JOIN, :IS_WITHOUT_JOINS\n"
             "  do begin\n"
             "    DEBET_ALL = DEBET_ALL + DEBET_SUMMARY; KREDIT_ALL = KREDIT_ALL + KREDIT_SUMMARY;\n"
             "    NAME_STORAGE = null;\n"
             "    if (ID_STORAGE is not null) then select name from orgs where id = :ID_STORAGE into :NAME_STORAGE;\n"
             "    BALANCE = BALANCE + DEBET_SUMMARY - KREDIT_SUMMARY;\n"
             "    if (BALANCE > 0) then begin DEBET_BALANCE = BALANCE; KREDIT_BALANCE = 0; end\n"
             "    else begin DEBET_BALANCE = 0; KREDIT_BALANCE = -BALANCE; end\n"
             "    if (TYPE_DOC in (300,400,500,600,700)) then begin\n"
             "      if (DEBET_SUMMARY > 0) then begin DEBET_DOC_BALANCE = DEBET_SUMMARY - DOC_SUMMARY_JOIN; KREDIT_DOC_BALANCE = 0; end\n"
             "      else begin KREDIT_DOC_BALANCE = KREDIT_SUMMARY - DOC_SUMMARY_JOIN; DEBET_DOC_BALANCE = 0; end\n"
             "      DOC_BALANCE = DEBET_DOC_BALANCE + KREDIT_DOC_BALANCE;\n"
             "      if (PAY_DEADLINE is not null and PAY_DEADLINE < %1) then begin\n"
             "        DEBET_DOC_BALANCE_DEADLINE = DEBET_DOC_BALANCE; KREDIT_DOC_BALANCE_DEADLINE = KREDIT_DOC_BALANCE; end\n"
             "      else begin DEBET_DOC_BALANCE_DEADLINE = 0; KREDIT_DOC_BALANCE_DEADLINE = 0; end\n"
             "    end else begin\n"
             "      DEBET_DOC_BALANCE = 0; KREDIT_DOC_BALANCE = 0; DOC_BALANCE = 0;\n"
             "      DEBET_DOC_BALANCE_DEADLINE = 0; KREDIT_DOC_BALANCE_DEADLINE = 0;\n"
             "    end\n"
             "    DEBET_DOC_BALANCE1 = DEBET_DOC_BALANCE1 + DEBET_DOC_BALANCE;\n"
             "    KREDIT_DOC_BALANCE1 = KREDIT_DOC_BALANCE1 + KREDIT_DOC_BALANCE;\n"
             "    DEBET_DOC_BALANCE_DEADLINE1 = DEBET_DOC_BALANCE_DEADLINE1 + DEBET_DOC_BALANCE_DEADLINE;\n"
             "    KREDIT_DOC_BALANCE_DEADLINE1 = KREDIT_DOC_BALANCE_DEADLINE1 + KREDIT_DOC_BALANCE_DEADLINE;\n"
             "    if (TYPE_DOC between 100 and 299) then begin\n"
             "      if (DEBET_SUMMARY > 0) then PAY_SUMMARY_JOIN_BAD = DEBET_SUMMARY - PAY_SUMMARY_JOIN;\n"
             "      else PAY_SUMMARY_JOIN_BAD = KREDIT_SUMMARY - PAY_SUMMARY_JOIN;\n"
             "    end else PAY_SUMMARY_JOIN_BAD = 0;\n"
             "    suspend;\n"
             "    BALANCE_PRIOR = BALANCE; DEBET_BALANCE_PRIOR = DEBET_BALANCE; KREDIT_BALANCE_PRIOR = KREDIT_BALANCE;\n"
             "  end\n"
             "  TYPE_DOC = 1; TYPE_DOC_NAME = 'Итоги на конец периода'; DATE_DOC = %2;\n"
             "  DEBET_SUMMARY = DEBET_ALL; KREDIT_SUMMARY = KREDIT_ALL;\n"
             "  DEBET_DOC_BALANCE = DEBET_DOC_BALANCE1; KREDIT_DOC_BALANCE = KREDIT_DOC_BALANCE1;\n"
             "  DEBET_DOC_BALANCE_DEADLINE = DEBET_DOC_BALANCE_DEADLINE1; KREDIT_DOC_BALANCE_DEADLINE = KREDIT_DOC_BALANCE_DEADLINE1;\n"
             "  DOC_BALANCE = 0; DOC_SUMMARY_JOIN = 0; IS_WITHOUT_JOINS = 0; PAY_SUMMARY_JOIN = 0; PAY_SUMMARY_JOIN_BAD = 0;\n"
             "  ID = null; ID_STORAGE = null; NAME_STORAGE = null; COMMENTS = null; NUMBER_DOC = null; TIME_DOC = null;\n"
             "  DATE_SHIPPING = null; PAY_DEADLINE = null; NAME_DOC_REASON = null; ID_DOC_REASONS = null;\n"
             "  suspend;\n"
             "end")
             .arg(deadline, HasMaxDate ? QStringLiteral(":MAX_DATE") : QStringLiteral("null"));
    return s;
}

// Gives the same period rows in the same order, but without the block: no opening or closing row,
// no balances, and joined amounts fixed at 0. The columns keep the short aliases of BranchSelect
// (TD, DS, KS and so on), so the helpers that look for TYPE_DOC or DEBET_SUMMARY cannot read this
// result.
QString MoneyCardPlainUnion(bool HasMinDate, bool HasMaxDate)
{
    QList<TBranch> b = Branches(HasMaxDate, false);
    for (TBranch& r : b) {
        r.DocJoin = QStringLiteral("0");
        r.PayJoin = QStringLiteral("0");
    }
    QString cond;
    if (HasMinDate) cond += QStringLiteral(" and %1 >= :MIN_DATE");
    if (HasMaxDate) cond += QStringLiteral(" and %1 <= :MAX_DATE");
    return QStringLiteral("select * from (\n") + UnionOf(b, cond) + QStringLiteral("\n) order by 5,6,2,4");
}

// An invalid date means no limit on that side. The same validity test decides which parameters are
// declared and which values are sent.
void LoadMoneyCard(TStatements& S, TClientDataSet* Dest, int64_t IdOrg, const QDate& MinDate, const QDate& MaxDate)
{
    // The values carry no names, so their order has to follow the block's header: the
    // counterparty, the start date, the end date. With only an end date it is the second value.
    TVariantDynArray values{Variant(IdOrg)};
    if (MinDate.isValid()) values.push_back(Variant::FromDateTime(QDateToDateTime(MinDate)));
    if (MaxDate.isValid()) values.push_back(Variant::FromDateTime(QDateToDateTime(MaxDate)));
    S.ReadQuery(Dest, MoneyCardStatement(MinDate.isValid(), MaxDate.isValid()), values);
}

namespace {
// A missing column and a null both count as 0, so callers can add and compare without testing
// first.
Currency Money(TDataSet& D, const char* Name)
{
    TField* f = D.FindField(QString::fromLatin1(Name));
    return !f || f->IsNull() ? Currency() : f->AsCurrency();
}
// Unlike the amounts, the kind is read through FieldByName, so the dataset has to contain
// TYPE_DOC.
int Kind(TDataSet& D) { return D.FieldByName(QStringLiteral("TYPE_DOC"))->AsInteger(); }
}  // namespace

// Expects the rows of MoneyCardStatement in their own order, because it takes the opening balance
// from the first row and the closing figures from the last. A closed or empty dataset returns the
// initial summary. The walk uses a cloned cursor, so the caller's current row does not move.
TMoneyCardSummary MoneyCardSummary(TClientDataSet& Rows)
{
    TMoneyCardSummary s;
    if (!Rows.Active() || Rows.IsEmpty()) return s;
    std::unique_ptr<TClientDataSet> c(new TClientDataSet);
    c->CloneCursor(&Rows, true);
    c->First();
    s.OpenDebet = Money(*c, "DEBET_BALANCE_PRIOR");
    s.OpenKredit = Money(*c, "KREDIT_BALANCE_PRIOR");
    for (; !c->Eof(); c->Next()) {
        const int k = Kind(*c);
        // Kinds 0 and 1 are the opening and closing rows. The closing row already holds the
        // period's turnover, so adding it would double the result: documents of 1000 and 500 would
        // give 3000.
        if (k < 2) continue;
        const Currency d = Money(*c, "DEBET_SUMMARY"), kr = Money(*c, "KREDIT_SUMMARY");
        s.TurnDebet += d;
        s.TurnKredit += kr;
        if (IsMoneyCardPayment(k)) {
            s.PaymentsDebet += d;
            s.PaymentsKredit += kr;
        } else if (k == mcContractOut || k == mcContractIn) {
            s.ContractsDebet += d;
            s.ContractsKredit += kr;
        } else if (IsMoneyCardInvoice(k)) {
            s.InvoicesDebet += d;
            s.InvoicesKredit += kr;
        } else if (k == mcService) {
            // Only the debit is added, as the service branch has a credit of 0.
            s.ServicesDebet += d;
        }
    }
    c->Last();
    s.CloseDebet = Money(*c, "DEBET_BALANCE");
    s.CloseKredit = Money(*c, "KREDIT_BALANCE");
    // On the closing row the document columns hold the totals of all open documents. The deviation
    // is what they do not explain: a debit document of 1000 and an incoming payment of 300 not
    // joined to it close at 700 with 1000 open, a deviation of -300.
    s.DeviationDebet = s.CloseDebet - Money(*c, "DEBET_DOC_BALANCE");
    s.DeviationKredit = s.CloseKredit - Money(*c, "KREDIT_DOC_BALANCE");
    s.OverdueDebet = Money(*c, "DEBET_DOC_BALANCE_DEADLINE");
    s.OverdueKredit = Money(*c, "KREDIT_DOC_BALANCE_DEADLINE");
    return s;
}

// Returns the names of all rules that apply to the row, and there can be several. The deadline is
// measured against Today here, whereas the block's overdue sums use the end date when one is set,
// so marks and totals can differ for a past period.
QStringList MoneyCardRowRules(TDataSet& Row, const QDate& Today)
{
    QStringList r;
    const int k = Kind(Row);
    TField* deadline = Row.FindField(QStringLiteral("PAY_DEADLINE"));
    const Currency docBalance = Money(Row, "DOC_BALANCE");
    if (deadline && !deadline->IsNull() && DateTimeToQDate(deadline->AsDateTime()) < Today && docBalance > Currency())
        r << QStringLiteral("PAY_DEADLINE");
    TField* wj = Row.FindField(QStringLiteral("IS_WITHOUT_JOINS"));
    if (wj && !wj->IsNull() && wj->AsInteger() != 0) r << QStringLiteral("WITHOUT_TOVAR");
    // A negative balance means more was joined than the document is worth: 1200 joined to a
    // document of 1000 gives -200. This excludes the PAY_DEADLINE mark, which needs a positive
    // balance.
    if (docBalance < Currency()) r << QStringLiteral("DOC_BALANCE");
    TField* ship = Row.FindField(QStringLiteral("DATE_SHIPPING"));
    if (IsMoneyCardInvoice(k) && (!ship || ship->IsNull())) r << QStringLiteral("DOC_NOT_SHIPPED");
    if (Money(Row, "PAY_SUMMARY_JOIN_BAD") != Currency()) r << QStringLiteral("PAY_SUMMARY_JOIN_BAD");
    if (k == mcOpening || k == mcClosing) r << QStringLiteral("ITOG");
    return r;
}

// The rule names are matched as text against those MoneyCardRowRules returns, so a renamed rule
// must be changed in both. ITOG and unknown names give an empty list.
QStringList MoneyCardRuleColumns(const QString& Rule)
{
    if (Rule == QLatin1String("PAY_DEADLINE"))
        return {QStringLiteral("KREDIT_SUMMARY"), QStringLiteral("DEBET_SUMMARY"), QStringLiteral("DOC_BALANCE"), QStringLiteral("PAY_DEADLINE")};
    if (Rule == QLatin1String("DOC_BALANCE")) return {QStringLiteral("DOC_BALANCE")};
    if (Rule == QLatin1String("DOC_NOT_SHIPPED"))
        return {QStringLiteral("DATE_DOC"), QStringLiteral("TYPE_DOC"), QStringLiteral("TYPE_DOC_NAME"), QStringLiteral("TIME_DOC"),
                QStringLiteral("NUMBER_DOC")};
    if (Rule == QLatin1String("WITHOUT_TOVAR")) return {QStringLiteral("KREDIT_SUMMARY"), QStringLiteral("DEBET_SUMMARY")};
    if (Rule == QLatin1String("PAY_SUMMARY_JOIN_BAD"))
        return {QStringLiteral("KREDIT_SUMMARY"), QStringLiteral("DEBET_SUMMARY"), QStringLiteral("PAY_SUMMARY_JOIN_BAD"),
                QStringLiteral("PAY_SUMMARY_JOIN")};
    return {};
}

TMoneyCardRights MoneyCardRightsOfUser()
{
    TMoneyCardRights r;
    r.Pay = CheckAccessRight(QString::fromLatin1(kRightMoneyPay));
    r.CheckPay = CheckAccessRight(QString::fromLatin1(kRightMoneyCheckPay));
    return r;
}

// A negative Kind stands for no current row and switches off the commands that work on one. Delete
// depends only on data and the pay right, so it stays enabled on a document row, where
// DeleteMoneyCardPayment refuses with a message. Viewing the lists of joined documents or payments
// needs no extra right.
TMoneyCardCommands MoneyCardCommands(bool HasData, int Kind, const TMoneyCardRights& Rights)
{
    TMoneyCardCommands c;
    c.Print = HasData;
    c.Delete = HasData && Rights.Pay;
    c.PayOur = HasData && Rights.Pay;
    c.PayUs = HasData && Rights.Pay;
    c.Document = HasData && Rights.Pay;
    const bool row = HasData && Kind >= 0;
    c.JoinDocs = row && IsMoneyCardPayment(Kind) && Rights.CheckPay;
    c.ListDocs = row && IsMoneyCardPayment(Kind);
    c.PayDoc = row && Rights.Pay &&
               (Kind == mcContractOut || Kind == mcContractIn || IsMoneyCardInvoice(Kind) || Kind == mcService);
    c.ListPays = row && (Kind == mcContractOut || Kind == mcContractIn || Kind == mcOutInvoice || Kind == mcInInvoice ||
                         Kind == mcService);
    return c;
}

// The side follows from the range: 100–199 is paid out and stands in the debit, 200–299 is
// received and stands in the credit. Any other kind gives 0.
Currency MoneyCardPaymentSum(int Kind, Currency Debet, Currency Kredit)
{
    if (Kind >= 100 && Kind <= 199) return Debet;
    if (Kind >= 200 && Kind <= 299) return Kredit;
    return Currency();
}

// Returns are not among the kinds tested, so they give 0, as do payments and the opening and
// closing rows.
Currency MoneyCardDocumentSum(int Kind, Currency Debet, Currency Kredit)
{
    if (Kind == mcContractOut || Kind == mcOutInvoice || Kind == mcService) return Debet;
    if (Kind == mcContractIn || Kind == mcInInvoice) return Kredit;
    return Currency();
}

// The caption names a role only when exactly one of the two flags is set. A counterparty that is
// both, neither or not found gets the neutral caption; null flags count as not set.
QString MoneyCardPrintCaption(TStatements& S, int64_t IdOrg)
{
    std::unique_ptr<TClientDataSet> kind(
        S.ReadQuery(QStringLiteral("select coalesce(is_in_orgs, 0) as sup, coalesce(is_out_orgs, 0) as buy from orgs where id = :id"),
                    {Variant(IdOrg)}));
    const bool supplier = kind && !kind->IsEmpty() && kind->FieldByName(QStringLiteral("SUP"))->AsInteger() != 0;
    const bool buyer = kind && !kind->IsEmpty() && kind->FieldByName(QStringLiteral("BUY"))->AsInteger() != 0;
    if (supplier && !buyer) return QStringLiteral("Карточка поставщика");
    if (buyer && !supplier) return QStringLiteral("Карточка покупателя");
    return QStringLiteral("Карточка контрагента");
}

// Returns an empty string when the delete was carried out, otherwise the message to show. The
// checks run from the row's kind and the user's right to the payment's existence and date limit,
// and nothing is deleted until all have passed. An error raised by the database is not turned into
// a message here.
QString DeleteMoneyCardPayment(TStatements& S, int Kind, int64_t Id)
{
    if (!IsMoneyCardPayment(Kind)) return QStringLiteral("Удалить можно только документы оплаты");
    if (!CheckAccessRight(QString::fromLatin1(kRightMoneyPay)))
        return QStringLiteral("Нет прав на удаление оплат по контрагенту");
    // The two directions are kept in separate tables and the ID does not tell which one is meant,
    // so Kind must come from the same row as Id.
    const QString table = IsMoneyCardOutPayment(Kind) ? QStringLiteral("out_payments") : QStringLiteral("in_payments");
    // The date is read afresh from the database, not from the loaded card, so a payment that
    // another workstation has deleted meanwhile is noticed and the limit is checked against the
    // stored date.
    const Variant date = S.QueryValue(QStringLiteral("select date_doc from ") + table + QStringLiteral(" where id = :id"), {Variant(Id)});
    if (date.IsEmptyOrNull()) return QStringLiteral("Оплата не найдена: она уже удалена");
    if (DM() && !TDMLookups(DM()).CheckMinDateDocsEdit(false, date.ToDateTime()))
        return QStringLiteral("Действует ограничение на редактирование документов с указанными датами: ") +
               DateTimeToQDate(date.ToDateTime()).toString(QStringLiteral("dd.MM.yyyy"));
    // The joins go with the payment (the foreign key cascades).
    S.ExecSQL(QStringLiteral("delete from ") + table + QStringLiteral(" where id = :id"), {Variant(Id)});
    return QString();
}
