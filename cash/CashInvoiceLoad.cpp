/*
 * Finds a recent incoming invoice by text and copies its rows into the open receipt. The search
 * half runs nothing itself: it checks the request, then hands back the SQL and fills its
 * parameters. The transfer half reads one invoice with the rows statement, normalises the codes of
 * its marks and appends to the model's TaThis. What is appended is bounded by the balance read
 * with each row, and every receipt row is posted before the next one starts.
 */
#include "cash/CashInvoiceLoad.h"
#include "cash/CashModel.h"

#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "datamodule/Marks.h"

#include <cmath>

QString InvoiceSearchRefusal(const TInvoiceSearch& S)
{
    if (S.Storage == 0)
        return QStringLiteral("Не указан склад (торговая точка)!");
    if (S.Text.trimmed().isEmpty())
        return QStringLiteral("Не указан текст для поиска!");
    // At least one column must be chosen: InvoiceSearchSQL joins the chosen conditions with "or"
    // inside parentheses, and with none the statement would contain "()" and fail to parse.
    if (!(S.NumberDocOrgs || S.NumberDoc || S.InfoOrg || S.InfoStorage || S.InfoReason || S.InfoPreq))
        return QStringLiteral("Не указано ни одно из полей для поиска в приходных документах");
    return QString();
}

// Expects a request that InvoiceSearchRefusal has let through. Params is replaced as a whole, so
// nothing the caller put there before survives.
QString InvoiceSearchSQL(const TInvoiceSearch& S, TDateTime Today, TLkParams& Params)
{
    // Upper-cased for the exact branch, which compares it with upper(column); "containing" ignores
    // case in Firebird by itself.
    const QString value = S.Text.trimmed().toUpper();
    QStringList conds;
    // Each switched-on field adds one condition, and all of them share the parameter :V. Only the
    // column names from the literals below enter the SQL text; the searched text does not.
    const auto add = [&](bool on, const char* column) {
        if (!on)
            return;
        const QString c = QLatin1String(column);
        conds << (S.Exact ? QStringLiteral("upper(%1) = :V").arg(c) : QStringLiteral("%1 containing :V").arg(c));
    };
    add(S.NumberDoc, "cast(a.number_doc as varchar(30))");
    add(S.InfoPreq, "a.info_preq");
    add(S.NumberDocOrgs, "a.number_doc_orgs");
    add(S.InfoOrg, "a.info_org");
    add(S.InfoStorage, "a.info_storage");
    add(S.InfoReason, "a.info_reason");
    // DayCount includes today: 7 gives today minus 6. A zero or negative count is raised to 1,
    // which starts the search at today.
    Params = {{QStringLiteral("DT"), Variant::FromDateTime(DateOf(Today) - std::max(1, S.DayCount) + 1)},
              {QStringLiteral("STORAGE"), Variant(S.Storage)},
              {QStringLiteral("V"), value}};
    // The balance is left-joined, so an invoice row for which get_balances returns nothing still
    // takes part, with a balance of 0/1.
    return QStringLiteral(
               "select a.id, a.date_doc, a.number_doc, a.info_preq, a.id_storage, st.name name_storage, a.id_orgs, "
               "o.name name_org, sum(b.quantity) qnt, sum(b.quantity_dnmr) qnt_dnmr, "
               "sum(coalesce(bal.balance, 0)) qnt_balance, sum(coalesce(bal.balance_dnmr, 1)) qnt_balance_dnmr, "
               "sum(get_rational_dbl(b.quantity, b.quantity_dnmr) * b.price) summary, "
               "sum(get_rational_dbl(coalesce(bal.balance, 0), coalesce(bal.balance_dnmr, 1)) * b.price) summary_balance, "
               "sum(get_rational_dbl(b.quantity, b.quantity_dnmr) * b.price_out) summary_out, "
               "sum(get_rational_dbl(coalesce(bal.balance, 0), coalesce(bal.balance_dnmr, 1)) * b.price_out) "
               "summary_balance_out, a.number_doc_orgs, a.info_org, a.info_storage, a.info_reason "
               "from in_invoices a join in_invoices_rows b on b.id_in_invoices = a.id "
               "left join get_balances(b.id) bal on 1=1 "
               "left join orgs st on st.id = a.id_storage left join orgs o on o.id = a.id_orgs "
               "where a.date_doc >= :DT and a.id_storage = :STORAGE and (") +
           conds.join(QStringLiteral(" or ")) +
           QStringLiteral(") group by a.id, a.date_doc, a.number_doc, a.info_preq, a.id_storage, st.name, a.id_orgs, "
                          "o.name, a.number_doc_orgs, a.info_org, a.info_storage, a.info_reason "
                          "order by a.date_doc, a.id");
}

QString InvoiceRowsSQL()
{
    // TransferInvoiceRows reads these columns by name, and marks_count decides there whether a row
    // goes mark by mark or by quantity. The left joins keep rows that lack a balance, card or
    // goods record.
    return QStringLiteral(
        "select b.id, b.id_cards, b.quantity, b.quantity_dnmr, "
        "get_rational_norm_string(b.quantity, b.quantity_dnmr) quantity_string, bal.balance, bal.balance_dnmr, "
        "bal.balance_string, b.price, b.price_out, b.id_goods, b.nds, b.nds_out, c.ismarking, g.name, "
        "(select list(m.barcode, ascii_char(13) || ascii_char(10)) from in_invoices_marks m "
        "where m.id_in_invoices_rows = b.id) marks_barcodes, "
        "(select list(m.sgtin, ascii_char(13) || ascii_char(10)) from in_invoices_marks m "
        "where m.id_in_invoices_rows = b.id) marks_sgtin, "
        "(select count(*) from in_invoices_marks m where m.id_in_invoices_rows = b.id) marks_count "
        "from in_invoices_rows b left join get_balances(b.id) bal on 1=1 left join cards c on c.id = b.id_cards "
        "left join goods g on g.id = b.id_goods where b.id_in_invoices = :ID order by b.id");
}

void InvoiceMarkCodes(const QString& Barcode, const QString& SGTIN, QString& MarkBarcode, QString& MarkSGTIN)
{
    // Both outputs start as copies, and only an empty one is derived from the other. A
    // 27-character SGTIN without a barcode gives "01" + 14 + "21" + 13 characters, 31 in all; one
    // of 14 characters or fewer has no serial part and leaves the barcode empty.
    MarkBarcode = Barcode;
    MarkSGTIN = SGTIN;
    // The code of a medicines mark from its GTIN (14 digits) and serial.
    if (MarkBarcode.isEmpty() && SGTIN.size() > 14)
        MarkBarcode = QStringLiteral("01") + SGTIN.left(14) + QStringLiteral("21") + SGTIN.mid(14);
    // The leading :: is needed because the output parameter hides the function of the same name.
    if (MarkSGTIN.isEmpty() && !Barcode.isEmpty())
        MarkSGTIN = ::MarkSGTIN(Barcode);
}

TInvoiceTransfer TransferInvoiceRows(TCashModel& M, int64_t Invoice)
{
    TInvoiceTransfer r;
    // A closed receipt or a missing database gives an empty result, not an error.
    if (!M.IsOpen() || !M.DB())
        return r;
    TClientDataSet& t = M.TaThis;
    const auto rows = LkRows(M.DB(), nullptr, InvoiceRowsSQL(), {{QStringLiteral("ID"), Variant(Invoice)}});
    const auto set = [&t](const char* f, const Variant& v) { t.FieldByName(QLatin1String(f))->SetValue(v); };
    // Adds one receipt row. The IDs are set before SetRecord runs; the price, quantity and NDS
    // come after it, so the invoice's own values are written last.
    const auto append = [&](const TLkRow& row, const TRational& q, const QString& mark, const QString& sgtin) {
        t.Append();
        try {
            set("ID", row[QStringLiteral("ID")]);
            set("ID_CARDS", row[QStringLiteral("ID_CARDS")]);
            set("ID_GOODS", row[QStringLiteral("ID_GOODS")]);
            M.SetRecord();
            // The sale price is rounded to two decimals before it becomes a Currency.
            const double price = znRoundTo(LkDouble(row[QStringLiteral("PRICE_OUT")]), -2, rpDefault);
            set("PRICE", Variant(Currency::FromDouble(price)));
            M.SetQuantity(q);
            set("NDS", row[QStringLiteral("NDS_OUT")]);
            if (!mark.isEmpty() || !sgtin.isEmpty()) {
                set("MARKS_BARCODES", mark);
                set("MARKS_SGTIN", sgtin);
            }
            t.Post();
        } catch (...) {
            // Cancels only while the row is still being inserted, so no half-filled row stays in
            // the receipt. The rethrow ends the whole transfer, and later invoice rows are not
            // tried.
            if (t.State() == dsInsert)
                t.Cancel();
            throw;
        }
    };
    for (const TLkRow& row : rows) {
        // Denominators below 1 are raised to 1 before the rational is built, here and for the
        // balance.
        const int64_t dn = std::max<int64_t>(1, LkInt64(row[QStringLiteral("QUANTITY_DNMR")]));
        const TRational quantity(LkInt64(row[QStringLiteral("QUANTITY")]), int32_t(dn));
        const int64_t bdn = std::max<int64_t>(1, LkInt64(row[QStringLiteral("BALANCE_DNMR")]));
        TRational balance(LkInt64(row[QStringLiteral("BALANCE")]), int32_t(bdn));
        // A negative balance counts as nothing left.
        if (balance < TRational(0))
            balance = TRational(0);
        const QString name = LkStr(row[QStringLiteral("NAME")]);
        bool cut = false;
        if (LkInt64(row[QStringLiteral("MARKS_COUNT")]) != 0) {
            const auto marks = LkRows(M.DB(), nullptr,
                                      QStringLiteral("select barcode, sgtin from in_invoices_marks where "
                                                     "id_in_invoices_rows = :id order by id"),
                                      {{QStringLiteral("id"), row[QStringLiteral("ID")]}});
            // Every mark uses up one whole unit of the balance, in order of mark id. With a
            // balance of 2 and three marks, two rows are appended and the third mark sets cut; a
            // balance of 1/2 admits no mark at all.
            TRational left = balance;
            for (const TLkRow& m : marks) {
                if (left < TRational(1)) {
                    cut = true;
                    break;
                }
                QString code, sgtin;
                InvoiceMarkCodes(LkStr(m[QStringLiteral("BARCODE")]), LkStr(m[QStringLiteral("SGTIN")]), code, sgtin);
                append(row, TRational(1), code, sgtin);
                left -= TRational(1);
            }
        } else {
            // A quantity of 5 with a balance of 3 appends 3 and marks the row as cut. With a
            // balance of 0 nothing is appended, but the name is still reported.
            TRational q = quantity;
            if (q > balance) {
                q = balance;
                cut = true;
            }
            if (q > TRational(0))
                append(row, q, QString(), QString());
        }
        // Added once per invoice row, however many marks were left out.
        if (cut)
            r.Cut << name;
        ++r.Rows;
    }
    return r;
}
