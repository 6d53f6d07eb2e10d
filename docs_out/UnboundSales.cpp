/*
 * Lists outgoing rows without a batch, plans how much of such a row a batch takes, and writes the
 * binding. The plan is pure arithmetic: its Need and Share are in the form BindOutRow expects,
 * with Share lowered by the caller when the row is to be split. BindOutRow checks the row again
 * inside its own transaction, so a row bound since the list was read is refused.
 */
#include "docs_out/UnboundSales.h"

#include "core/Exceptions.h"
#include "db/FbClient.h"

TOutInvoicesListSQL BuildUnboundSalesSQL(const TUnboundSalesFilter& F)
{
    TOutInvoicesListSQL R;
    QStringList S;
    // The price without percent divides by 1 + percent/100, so a positive discount_percent acts as
    // a markup: 105 at 5 gives 100, and 90 at -10 also gives 100. A null percent counts as 0. The
    // "where" clause must stay last here, since the filters below are appended as "and"
    // conditions.
    S << QStringLiteral("select ir.ID,ir.id_goods,ir.price,ir.nds,ir.quantity,ir.quantity_dnmr,ir.id_out_invoices,"
                        "ir.id_in_invoices_rows")
      << QStringLiteral(",get_rational_norm_string(ir.quantity,ir.quantity_dnmr,1,") +
             (GetPow10AsDecimal() ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral(") as QUANTITY_STRING")
      << QStringLiteral(",i.date_doc,i.number_doc,i.id_storage,i.id_doc_reasons,i.discount_percent,i.id_db_users")
      << QStringLiteral(",(select name from orgs where id = i.id_storage) as NAME_STORAGE")
      << QStringLiteral(",(select name from doc_reasons where id = i.id_doc_reasons) as NAME_DOC_REASON")
      << QStringLiteral(",(select code from doc_reasons where id = i.id_doc_reasons) as CODE_DOC_REASON")
      << QStringLiteral(",(select name from db_users where id = i.id_db_users) as NAME_DB_USER")
      << QStringLiteral(",(select code from goods where id = ir.id_goods) as CODE_GOODS")
      << QStringLiteral(",(select name from goods where id = ir.id_goods) as NAME_GOODS")
      << QStringLiteral(",znroundto(ir.price/(1+coalesce(i.discount_percent,0)/100.00),-2) as price_without_percent")
      << QStringLiteral(",cast(0 as smallint) as check_tag") << QStringLiteral("from out_invoices i")
      << QStringLiteral("join out_invoices_rows ir on ir.id_out_invoices = i.id")
      << QStringLiteral("where ir.id_in_invoices_rows is null");
    // A picked storage wins over typed text; the text is used only when the ID is 0. Each branch
    // adds its placeholder and its value together, so the statement never names a storage
    // parameter that has no value.
    if (F.IDStorage != 0) {
        S << QStringLiteral("and i.id_storage = :ID_STORAGE");
        R.Params[QStringLiteral("ID_STORAGE")] = Variant(F.IDStorage);
    } else if (!F.StorageText.trimmed().isEmpty()) {
        S << QStringLiteral("and i.id_storage in (select id from orgs where name containing :name_storage)");
        R.Params[QStringLiteral("name_storage")] = F.StorageText.trimmed();
    }
    // This condition is joined in as ready SQL, without a parameter of its own, and must refer to
    // the alias i used above.
    if (!F.ReasonsTree.isEmpty()) S << QStringLiteral("and  ") + F.ReasonsTree;
    if (F.MinDate.isValid()) {
        S << QStringLiteral("and i.date_doc >= :MIN_DATE");
        R.Params[QStringLiteral("MIN_DATE")] = Variant::FromDateTime(QDateToDateTime(F.MinDate));
    }
    if (F.MaxDate.isValid()) {
        S << QStringLiteral("and i.date_doc <= :MAX_DATE");
        R.Params[QStringLiteral("MAX_DATE")] = Variant::FromDateTime(QDateToDateTime(F.MaxDate));
    }
    S << QStringLiteral("order by i.date_doc desc");
    R.SQL = S.join(u'\n');
    return R;
}

// For a quantity of 5 and a balance of 3, Need is 5, Balance 3, Ask true and Share still 5: a
// shortage does not lower Share by itself. Equal amounts raise no question. A negative quantity
// gives Share 0, which BindOutRow leaves alone.
TBindPlan PlanBinding(const TRational& Quantity, const TRational& Balance)
{
    TBindPlan p;
    p.Need = TRational::Max(Quantity, TRational(0));
    p.Balance = TRational::Max(Balance, TRational(0));
    p.Ask = p.Need > p.Balance;
    p.Share = p.Need;
    return p;
}

QString BindingQuestion(const TBindPlan& Plan)
{
    // Meant for a plan with Ask set. A negative balance was already raised to zero by PlanBinding,
    // so it is worded as a zero one too.
    return QStringLiteral("Остаток на карте ") +
           (Plan.Balance == TRational(0) ? QStringLiteral("нулевой") : QStringLiteral("меньше требуемого")) +
           QStringLiteral("!\rВы хотите привязать всё к этой карточке,\rлибо разделить строку расхода на 2 строки?");
}

QString BindOutRow(TFbDatabase* DB, int64_t RowID, int64_t BatchRowID, const TRational& Need, const TRational& Share)
{
    // Nothing to bind: returns the same empty text as a successful binding, before any transaction
    // is opened.
    if (Share <= TRational(0)) return QString();
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, false, false);
    try {
        tr.StartTransaction();
        // Runs one statement in the shared transaction and returns the first field of its first
        // row, or an empty Variant when there is no row. The query is closed before the next
        // statement runs.
        auto exec = [&tr](const QString& sql, const QList<std::pair<QString, Variant>>& params) {
            TFbQuery q(nullptr, &tr);
            q.SetSQL(sql);
            for (const auto& p : params) q.SetParamByName(p.first, p.second);
            q.ExecQuery();
            const Variant v = q.Open() && !q.Eof() ? q.FieldValue(0) : Variant();
            q.Close();
            return v;
        };
        // Finds the document only while the row is still unbound. A row that is already bound and
        // a row that no longer exists both give no value and end in the same refusal.
        const Variant doc = exec(QStringLiteral("select id_out_invoices from out_invoices_rows where id = :ID and "
                                                "id_in_invoices_rows is null"),
                                 {{QStringLiteral("ID"), Variant(RowID)}});
        if (doc.IsNull() || doc.IsEmpty()) {
            tr.Rollback();
            return QStringLiteral("Нельзя дважды провести это действие на одной строке");
        }
        if (exec(QStringLiteral("select count(*) from in_invoices_rows_join where id_in_invoices_rows = :B and "
                                "id_out_invoices_rows = :ID"),
                 {{QStringLiteral("B"), Variant(BatchRowID)}, {QStringLiteral("ID"), Variant(RowID)}})
                .ToInt() > 0) {
            tr.Rollback();
            return QStringLiteral("Нельзя привязать к карточке, поступившей с этого же расхода");
        }
        // The row changes stay between the two status updates, and all of them share the
        // transaction, so a failure also takes back status 2. On success the document ends at 1
        // whatever status it had before.
        exec(QStringLiteral("update out_invoices set doc_status = 2 where ID = :ID"), {{QStringLiteral("ID"), doc}});
        if (Share < Need) {
            // Both parts cost price × their own quantity; a hand-set sum of
            // the whole row would be wrong for either part.
            const TRational rest = Need - Share;
            // The remainder is computed from the caller's Need, not from the stored quantity, so
            // Need must equal the row's quantity for the parts to add up. With Need 5/2 and Share
            // 1, the copy gets 3/2, stored as numerator 3 and denominator 2, and the original row
            // keeps 1. The copy's column list leaves out id_in_invoices_rows, which is what keeps
            // it unbound.
            exec(QStringLiteral("insert into out_invoices_rows(id_out_invoices,id_goods,quantity,quantity_dnmr,price,nds,"
                                "place_cap,place_cap1,cash_section,comments,summary_price_manual,summary_nds_manual) "
                                "select id_out_invoices,id_goods,:quantity,:quantity_dnmr,price,nds,place_cap,place_cap1,"
                                "cash_section,comments,0,0 from out_invoices_rows where id = :id"),
                 {{QStringLiteral("quantity"), Variant(rest.Numerator)},
                  {QStringLiteral("quantity_dnmr"), Variant(int(rest.Denominator))},
                  {QStringLiteral("id"), Variant(RowID)}});
            exec(QStringLiteral("update out_invoices_rows set ID_IN_INVOICES_ROWS = :ID_IN_INVOICES_ROWS, quantity = "
                                ":quantity, quantity_dnmr = :quantity_dnmr, summary_price_manual = 0, "
                                "summary_nds_manual = 0 where id = :ID"),
                 {{QStringLiteral("ID_IN_INVOICES_ROWS"), Variant(BatchRowID)},
                  {QStringLiteral("quantity"), Variant(Share.Numerator)},
                  {QStringLiteral("quantity_dnmr"), Variant(int(Share.Denominator))},
                  {QStringLiteral("ID"), Variant(RowID)}});
        } else {
            // The whole row goes to the batch, also when Share exceeds Need. Quantity and hand-set
            // sums are left as they are, since the row's amount does not change.
            exec(QStringLiteral("update out_invoices_rows set ID_IN_INVOICES_ROWS = :ID_IN_INVOICES_ROWS where id = :ID"),
                 {{QStringLiteral("ID_IN_INVOICES_ROWS"), Variant(BatchRowID)}, {QStringLiteral("ID"), Variant(RowID)}});
        }
        exec(QStringLiteral("update out_invoices set doc_status = 1 where ID = :ID"), {{QStringLiteral("ID"), doc}});
        tr.Commit();
    } catch (const Exception& e) {
        // StartTransaction is inside the try as well, so there may be no active transaction to
        // roll back.
        if (tr.Active()) tr.Rollback();
        return e.Message();
    }
    return QString();
}
