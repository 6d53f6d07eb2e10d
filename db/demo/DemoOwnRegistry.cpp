// The demo pharmacy's own MDLP registry, as the service stub of the tests
// answers it: the supplier's box of three packs on the trading floor (the
// receipt "КТ-88517") and a second box of three packs received by the back
// store, so that both places of activity hold packs of ours. The second
// box itself is in no invoice: unpacking it works without the database.
#include "db/demo/DemoData.h"

#include "core/Variant.h"
#include "db/FbClient.h"

namespace {

int64_t demoOwnRegistryValue(TFbTransaction& tr, const char* SQL, std::initializer_list<std::pair<const char*, Variant>> Params = {})
{
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QString::fromUtf8(SQL));
    for (const auto& p : Params) q.SetParamByName(QString::fromLatin1(p.first), p.second);
    q.ExecQuery();
    return q.Eof() || q.FieldIsNull(0) ? 0 : q.FieldValue(0).ToInt64();
}

}  // namespace

QString DemoBackStoreSscc() { return QStringLiteral("146012345000000057"); }

void FillDemoOwnRegistry(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    const int64_t store = demoOwnRegistryValue(tr, "select id from orgs where code = 'ST2'");
    const int64_t goods = demoOwnRegistryValue(tr, "select id from goods where code = '0101006'");
    const int64_t doc = demoOwnRegistryValue(tr,
                              "insert into in_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, id_orgs, "
                              "number_doc_orgs, date_doc_orgs, doc_status) values ((select coalesce(max(cast(number_doc as "
                              "integer)), 0) + 1 from in_invoices), dateadd(-3 day to current_date), '10:15', :s, (select id "
                              "from doc_reasons where code = 'IN'), (select id from orgs where code = 'SUP2'), 'КТ-89940', "
                              "dateadd(-3 day to current_date), 0) returning id",
                              {{"s", Variant(store)}});
    const int64_t card = demoOwnRegistryValue(tr,
                               "insert into cards (seria, shelf_life, price_first, id_producers, barcode, gtin, ismarking, "
                               "name_original) select 'NF2208', dateadd(2 year to current_date), 165, id_producers, barcode, "
                               ":gtin, 1, name from goods where id = :g returning id",
                               {{"gtin", DemoMarkGtin(0)}, {"g", Variant(goods)}});
    const int64_t row = demoOwnRegistryValue(tr,
                              "insert into in_invoices_rows (id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr, "
                              "place_cap, price, price_out, nds, nds_out) values (:d, :g, :c, 3, 1, 1, 183, 249, 10, 10) "
                              "returning id",
                              {{"d", Variant(doc)}, {"g", Variant(goods)}, {"c", Variant(card)}});
    demoOwnRegistryValue(tr, "update cards set id_in_invoices_rows = :r where id = :c returning id", {{"r", Variant(row)}, {"c", Variant(card)}});
    // The supplier listed the packs one by one: the box they lie in is known
    // to the service only.
    for (int n = 31; n <= 33; ++n) {
        const QString mark = DemoMark(0, n, true);
        demoOwnRegistryValue(tr,
              "insert into in_invoices_marks (id_in_invoices_rows, barcode, sgtin, gtin, io_status) values (:r, :m, :s, :g, 6) "
              "returning id",
              {{"r", Variant(row)}, {"m", mark}, {"s", mark.mid(2, 14) + mark.mid(18, 13)}, {"g", DemoMarkGtin(0)}});
    }
    demoOwnRegistryValue(tr, "update in_invoices set doc_status = 1, date_shipping = date_doc, dt_accepted = date_doc where id = :d returning id",
          {{"d", Variant(doc)}});
    tr.Commit();
    tr.StartTransaction();
    demoOwnRegistryValue(tr, "select count(*) from set_goods_balances");
    tr.Commit();
}
