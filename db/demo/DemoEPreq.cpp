// Internet orders of the demo shop: the first supplier reports order
// statuses through a stub script of the catalogue; three of its deliveries
// carry buyers' orders (two waiting for acceptance, one accepted, sold out
// and already reported on receipt).
#include "db/demo/DemoData.h"

#include "db/FbClient.h"

#include <QString>
#include <initializer_list>
#include <utility>

namespace {

using Params = std::initializer_list<std::pair<const char*, Variant>>;

// Puts a new statement into q, binds its parameters by name and executes it. The caller's own q
// comes back standing on the first row, so a "returning id" can be read at once; running it again
// on the same q drops that row.
TFbQuery& demoEPreqRun(TFbQuery& q, const char* sql, Params params)
{
    q.SetSQL(QString::fromUtf8(sql));
    for (const auto& p : params) q.SetParamByName(QString::fromLatin1(p.first), p.second);
    q.ExecQuery();
    return q;
}

// Gives the first column of the first row as a number. No row and a null both come back as 0, so a
// code that is not found shows up as id 0, not as an error.
int64_t demoEPreqValue(TFbTransaction& tr, const char* sql, Params params = {})
{
    TFbQuery q(nullptr, &tr);
    demoEPreqRun(q, sql, params);
    return q.Eof() || q.FieldIsNull(0) ? 0 : q.FieldValue(0).ToInt64();
}

// The supplier's side as a stub: every status is taken, the answer names it.
const char kStub[] = R"(// Demo exchange of internet-order statuses with the supplier.
function EPREQ_EXPORT_STATUS(StatusType: Integer; ID: Int64; var ResultCode: Integer;
  var ResultText: string; var ErrorMessage: string): Boolean;
begin
  ResultCode := 1;
  if StatusType = 1 then ResultText := 'Поставка получена аптекой'
  else if StatusType = 2 then ResultText := 'Заказ выдан покупателю'
  else ResultText := 'Заказ возвращен';
  ErrorMessage := '';
  Result := True;
end;

begin
end.
)";

}  // namespace

// Looks up the ids, stores the stub script and the supplier's settings, then copies rows of the
// supplier's existing deliveries into new ones. The shop with its organisations, reasons and
// deliveries must be filled before.
void FillDemoEPreq(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    const int64_t sup = demoEPreqValue(tr, "select id from orgs where code = 'SUP1'");
    const int64_t storage = demoEPreqValue(tr, "select id from orgs where code = 'ST1'");
    const int64_t reason = demoEPreqValue(tr, "select id from doc_reasons where code = 'IN'");
    // The UTF-8 byte order mark goes in front because the script holds Cyrillic texts; its three
    // bytes count in the stored file size.
    const QByteArray script = QByteArray("\xEF\xBB\xBF") + QByteArray(kStub);
    {
        TFbQuery q(nullptr, &tr);
        // Deleting first, whatever the letter case of the name, lets a repeated fill replace the
        // script instead of adding a second row.
        demoEPreqRun(q, "delete from db_files where upper(filename) = upper('scripts\\epreq_demo.pas')", {});
        demoEPreqRun(q, "insert into db_files (filename, filesize, packed_type, filedata, fileage) values "
               "('scripts\\epreq_demo.pas', :s, 0, :d, current_timestamp)",
            {{"s", Variant(int64_t(script.size()))}, {"d", Variant::FromBytes(script)}});
        // Matching on organisation and name overwrites a setting that is already there.
        for (auto [name, v] : {std::pair{"EPREQ_SCRIPT", "epreq_demo.pas"}, std::pair{"EPREQ_DOC_REASONS", "IN"},
                               std::pair{"EPREQ_AUTOEXPORT_IN_CASH", "1"}})
            demoEPreqRun(q, "update or insert into orgs_adv (id_orgs, name, fvalue) values (:o, :n, :v) matching (id_orgs, name)",
                {{"o", Variant(sup)}, {"n", QString::fromLatin1(name)}, {"v", QString::fromUtf8(v)}});
    }
    // The goods of the supplier's first delivery, two per order.
    QList<int64_t> sources;
    {
        TFbQuery q(nullptr, &tr);
        // Read before the new orders exist, as they belong to the same supplier. Ordering by id
        // keeps the oldest rows first, and the loop below takes at most six.
        demoEPreqRun(q, "select r.id from in_invoices_rows r join in_invoices i on i.id = r.id_in_invoices where i.id_orgs = :o order by r.id",
            {{"o", Variant(sup)}});
        for (; !q.Eof(); q.Next()) sources << q.FieldValue(0).ToInt64();
    }
    const char* const orders[] = {"ИМ-24001 Петрова А.В.", "ИМ-24002 Сидоров К.М.", "ИМ-24003 Кузнецова Е.П."};
    // An empty table gives null, thus 0, and numbering starts at 1; with a highest number of 12
    // the orders get 13, 14 and 15.
    int64_t number = demoEPreqValue(tr, "select max(number_doc) from in_invoices");
    // Order n uses source rows 2n and 2n+1. With five source rows the orders 0 and 1 are made, and
    // the third, which needs six, is left out.
    for (int n = 0; n < 3 && sources.size() >= 2 * (n + 1); ++n) {
        TFbQuery q(nullptr, &tr);
        // The header starts with doc_status 0 and is raised to 1 once its rows are in. n - 3 dates
        // the orders three days ago, two days ago and yesterday.
        demoEPreqRun(q, "insert into in_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, id_orgs, number_doc_orgs, "
               "date_doc_orgs, info_preq, doc_status) values (:num, dateadd(:d day to current_date), '09:00', :s, :r, :o, :sn, "
               "dateadd(:d day to current_date), :p, 0) returning id",
            {{"num", Variant(++number)}, {"d", Variant(n - 3)}, {"s", Variant(storage)}, {"r", Variant(reason)}, {"o", Variant(sup)},
             {"sn", QStringLiteral("ИЗ-%1").arg(5501 + n)}, {"p", QString::fromUtf8(orders[n])}});
        const int64_t doc = q.FieldValue(0).ToInt64();
        QList<int64_t> rows;
        for (int k = 0; k < 2; ++k) {
            const int64_t src = sources.at(2 * n + k);
            TFbQuery c(nullptr, &tr);
            // Each new row gets its own card with the series, shelf life and barcode of the
            // source. Card and row refer to each other, so the card is inserted first and linked
            // back after the row has its id.
            demoEPreqRun(c, "insert into cards (seria, shelf_life, price_first, id_producers, barcode, name_original) "
                   "select c.seria, c.shelf_life, c.price_first, c.id_producers, c.barcode, c.name_original "
                   "from in_invoices_rows r join cards c on c.id = r.id_cards where r.id = :r returning id",
                {{"r", Variant(src)}});
            const int64_t card = c.FieldValue(0).ToInt64();
            TFbQuery w(nullptr, &tr);
            // Prices and tax rates come from the source row; the quantity 2 - k makes two packs of
            // the first goods and one of the second.
            demoEPreqRun(w, "insert into in_invoices_rows (id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr, place_cap, price, "
                   "price_out, nds, nds_out) select :d, r.id_goods, :c, :q, 1, 1, r.price, r.price_out, r.nds, r.nds_out "
                   "from in_invoices_rows r where r.id = :r returning id",
                {{"d", Variant(doc)}, {"c", Variant(card)}, {"q", Variant(2 - k)}, {"r", Variant(src)}});
            const int64_t row = w.FieldValue(0).ToInt64();
            demoEPreqRun(w, "update cards set id_in_invoices_rows = :r where id = :c", {{"r", Variant(row)}, {"c", Variant(card)}});
            rows << row;
        }
        demoEPreqRun(q, "update in_invoices set doc_status = 1, date_shipping = date_doc where id = :d", {{"d", Variant(doc)}});
        // The first two orders stop here with no dt_accepted, which keeps them waiting for
        // acceptance.
        if (n < 2) continue;
        // The third order: accepted, handed to the buyer at the till and reported on receipt.
        demoEPreqRun(q, "update in_invoices set dt_accepted = date_doc where id = :d", {{"d", Variant(doc)}});
        demoEPreqRun(q, "insert into out_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, doc_status) values "
               "((select coalesce(max(number_doc), 0) + 1 from out_invoices), current_date, '11:00', :s, "
               "(select id from doc_reasons where code = 'CASH'), 0) returning id",
            {{"s", Variant(storage)}});
        const int64_t out = q.FieldValue(0).ToInt64();
        // Sells the full quantity of each row at its retail price, so nothing of the third order
        // remains in stock.
        for (int64_t row : rows)
            demoEPreqRun(q, "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr, price, nds, "
                   "summary_price_manual, summary_nds_manual) select :d, r.id, r.id_goods, r.quantity, 1, r.price_out, r.nds_out, 0, 0 "
                   "from in_invoices_rows r where r.id = :r",
                {{"d", Variant(out)}, {"r", Variant(row)}});
        demoEPreqRun(q, "update out_invoices set doc_status = 1, date_shipping = date_doc where id = :d", {{"d", Variant(out)}});
        // The status row takes the invoice's own id as its key. Result 1 and the text equal what
        // the stub script answers for status type 1, as if the report had gone through it.
        demoEPreqRun(q, "insert into in_invoices_epreq (id, in_status_dt, in_status_result, in_status_result_text) values "
               "(:d, current_date, 1, 'Поставка получена аптекой')",
            {{"d", Variant(doc)}});
        demoEPreqRun(q, "insert into in_invoices_epreq_journal (id_in_invoices, in_out_type, status_result, status_result_text) values "
               "(:d, 1, 1, 'Поставка получена аптекой')",
            {{"d", Variant(doc)}});
    }
    // The balance queue the documents left.
    demoEPreqValue(tr, "select count(*) from set_goods_balances");
    // Script, settings and documents share one transaction, so other attachments see them
    // together, with the queue already run.
    tr.Commit();
}
