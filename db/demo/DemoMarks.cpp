// Marked goods of the demo shop: a medicine whose packs carry MDLP marks and
// a bottled water of a GIS MT group, each received with its marks, so that a
// cashier can scan a mark into a receipt, and three more packs of the
// medicine waiting in the buffer of scanned marks; and the codes the till reads
// besides goods: a discount barcode, a discount coupon and a payment barcode.
#include "db/demo/DemoData.h"

#include "core/Ean13.h"
#include "core/PasswordCipher.h"
#include "db/FbClient.h"

#include <QString>
#include <initializer_list>
#include <utility>

namespace {

using Params = std::initializer_list<std::pair<const char*, Variant>>;

// Fills the demo database with marked goods, the invoices that move them and the marks listed on
// those invoices. FillDemoMarks comes first: it creates the goods and the first batch, which the
// other fill functions look up by goods code or by a mark's sgtin. The marks are not kept anywhere
// in memory; DemoMark rebuilds the same string from a goods index and a running number, so
// separate functions can refer to one pack. Each fill function commits its documents and then
// reads set_goods_balances in a second transaction. The order of calls matters, since several
// steps work on the latest wholesale invoice or on rows left by an earlier function.
void demoMarksExec(TFbTransaction& tr, const QString& sql, Params params = {})
{
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    for (const auto& p : params)
        q.SetParamByName(QString::fromLatin1(p.first), p.second);
    q.ExecQuery();
}

// Runs a statement and returns the first column of its first row, which serves both selects and
// inserts ending in "returning id". No row and a null both come back as 0, so a failed look-up by
// code is not reported here but passes 0 on to the statements that use the id.
int64_t scalar(TFbTransaction& tr, const QString& sql, Params params = {})
{
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    for (const auto& p : params)
        q.SetParamByName(QString::fromLatin1(p.first), p.second);
    q.ExecQuery();
    return q.Eof() || q.FieldIsNull(0) ? 0 : q.FieldValue(0).ToInt64();
}

// An outgoing invoice taken out of stock (0) or put back (1): rows added in
// between reach the registers through the balance queue when it is applied.
void SetOutInvoiceStatus(TFbTransaction& tr, int64_t Doc, int Status)
{
    demoMarksExec(tr, "update out_invoices set doc_status = :s where id = :d", {{"s", Status}, {"d", Variant(Doc)}});
}

// One line of the goods table in FillDemoMarks. Name and Group hold Cyrillic text and are read as
// UTF-8, while Code and Seria are read as Latin-1 and must stay within it.
struct MarkedGoods {
    const char* Code;
    const char* Name;
    const char* Group;   // the marking group it belongs to
    // Written to the goods card and used on the invoice row as both the purchase and the sale
    // rate.
    int Nds;
    // Goes to the goods card alone; the invoice rows carry quantity_dnmr 1 whatever stands here.
    int Dnmr;
    // Purchase and sale price of one pack, for example 180 and 249 for the medicine.
    double Price, PriceOut;
    const char* Seria;
};

}  // namespace

// Builds the mark of one pack: "01", the 14-digit GTIN, "21" and a 13-character serial, 31
// characters before the optional tail. Callers rely on these fixed positions when they cut the
// sgtin out with mid(2, 14) and mid(18, 13). Goods 0 is the medicine and any other value gives the
// water. The same arguments give the same string, which is how a pack is found again later.
QString DemoMark(int Goods, int Number, bool WithTail)
{
    const QString gtin = DemoMarkGtin(Goods);
    // Serials of 13 characters: a prefix and a running number.
    const QString serial = Goods == 0 ? QStringLiteral("5NUROF") : QStringLiteral("WATER");
    // The number is padded with zeros to fill what the prefix leaves of 13 characters: 1 gives
    // 5NUROF0000001 for the medicine and WATER00000001 for the water. A number too long for that
    // space is not cut, so a medicine number above 9999999 would make the serial longer than the
    // callers' 13 characters.
    const QString s = serial + QString::number(Number).rightJustified(13 - serial.size(), QLatin1Char('0'));
    QString mark = QStringLiteral("01") + gtin + QStringLiteral("21") + s;
    if (WithTail)
        mark += Goods == 0 ? QString(QChar(29)) + QStringLiteral("91EE06") + QString(QChar(29)) +
                                 QStringLiteral("92dGVzdGRlbW9kZW1vZGVtb2RlbW9kZW1vZGVtb2RlbW8=")
                           : QString(QChar(29)) + QStringLiteral("93Ab1Z");
    return mark;
}

// The number of the demo's transport box. The box's own row and the rows of the packs inside it
// must carry the same value, so they take it from here.
QString DemoMarkSscc() { return QStringLiteral("146012345000000026"); }

// Returns 14 digits: a zero, twelve fixed digits and their EAN-13 check digit. For the medicine
// the weighted sum is 12 + 3 * 16 = 60, so the check digit is 0 and the result 04601234500210; for
// the water the sum is 63, the digit 7 and the result 04601234500227.
QString DemoMarkGtin(int Goods)
{
    const char* twelve = Goods == 0 ? "460123450021" : "460123450022";
    return QStringLiteral("0") + QString::fromLatin1(twelve) + QString::number(Ean13CheckDigit(twelve));
}

// Creates the two marked goods and the wine and receives them on one supplier invoice. The
// storage, the supplier, the producer and the goods groups are looked up by code or name and must
// already be in the database.
void FillDemoMarks(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    // The position in this array is the goods index handed to DemoMark and DemoMarkGtin, so the
    // medicine has to stay first and the water second. Swapping them would give each product the
    // other's barcode and marks.
    const MarkedGoods goods[] = {
        {"0101006", "Нурофен Экспресс капс. 200мг №16", "Маркированные лекарства (МДЛП)", 10, 2, 180.0, 249.0,
         "NF2207"},
        {"0201004", "Вода питьевая детская 0,5л", "Упакованная вода", 20, 1, 28.0, 45.0, "W0925"},
    };
    const int64_t storage = scalar(tr, "select id from orgs where code = 'ST1'");
    // The cast makes the comparison numeric, so that 10 ranks above 9 even if the numbers are kept
    // as text. With no invoices the maximum is null, scalar returns 0 and the first number is 1.
    const int64_t number = scalar(tr, "select max(cast(number_doc as integer)) from in_invoices") + 1;
    // The invoice starts with doc_status 0 and is switched to 1 after its rows are in. It is dated
    // 7 days back and its payment falls 23 days ahead, which makes a term of 30 days.
    const int64_t doc = scalar(tr,
                               "insert into in_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, id_orgs, "
                               "number_doc_orgs, date_doc_orgs, pay_deadline, doc_status) values (:n, dateadd(-7 day to "
                               "current_date), '11:00', :s, (select id from doc_reasons where code = 'IN'), (select id from "
                               "orgs where code = 'SUP2'), 'КТ-88517', dateadd(-7 day to current_date), dateadd(23 day to "
                               "current_date), 0) returning id",
                               {{"n", Variant(number)}, {"s", Variant(storage)}});
    int index = 0;
    for (const MarkedGoods& g : goods) {
        // Dropping the leading zero of the GTIN leaves the 13-digit EAN-13 barcode: 04601234500210
        // becomes 4601234500210.
        const QString barcode = DemoMarkGtin(index).mid(1);
        const int64_t id = scalar(tr,
                                  "insert into goods (code, name, name_norm, barcode, nds, dnmr, isliveneed, units, place_cap, "
                                  "id_producers) values (:c, :n, upper(:n), :b, :nds, :d, 0, 'уп.', 1, "
                                  "(select id from producers where code = 'PHS')) returning id",
                                  {{"c", QString::fromLatin1(g.Code)}, {"n", QString::fromUtf8(g.Name)}, {"b", barcode},
                                   {"nds", g.Nds}, {"d", g.Dnmr}});
        // The barcode, producer and rate are copied from the goods row just inserted, so the two
        // tables agree.
        demoMarksExec(tr, "insert into producers_barcodes (barcode, id_goods, id_producers, nds) "
                 "select barcode, id, id_producers, nds from goods where id = :g",
             {{"g", Variant(id)}});
        // The group is found by its exact name. If no group has that name, the select yields
        // nothing and the goods are left without a group, with no error.
        demoMarksExec(tr, "insert into goods_groups_ref (id_goods, id_goods_groups) select :g, id from goods_groups where name = :n",
             {{"g", Variant(id)}, {"n", QString::fromUtf8(g.Group)}});
        // The card is the batch's own record, with series, shelf life and GTIN. Its first price is
        // set to 90 % of the purchase price, so 180 gives 162 and 28 gives 25.2.
        const int64_t card = scalar(tr,
                                    "insert into cards (seria, shelf_life, price_first, id_producers, barcode, gtin, ismarking, "
                                    "name_original) select :s, dateadd(2 year to current_date), :pf, id_producers, barcode, "
                                    ":gtin, 1, name from goods where id = :g returning id",
                                    {{"s", QString::fromLatin1(g.Seria)}, {"pf", g.Price * 0.9}, {"gtin", DemoMarkGtin(index)},
                                     {"g", Variant(id)}});
        // The quantity of 5 has to match the number of marks added below, one for each pack.
        const int64_t row = scalar(tr,
                                   "insert into in_invoices_rows (id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr, "
                                   "place_cap, price, price_out, nds, nds_out) values (:d, :g, :c, 5, 1, 1, :p, :po, :nds, :nds) "
                                   "returning id",
                                   {{"d", Variant(doc)}, {"g", Variant(id)}, {"c", Variant(card)}, {"p", g.Price},
                                    {"po", g.PriceOut}, {"nds", g.Nds}});
        // Card and invoice row point at each other. The row needs the card's id when it is
        // inserted, so the link back can be filled in only now.
        demoMarksExec(tr, "update cards set id_in_invoices_rows = :r where id = :c", {{"r", Variant(row)}, {"c", Variant(card)}});
        // Five packs, five marks; the medicine's are confirmed with MDLP.
        for (int n = 1; n <= 5; ++n) {
            const QString mark = DemoMark(index, n, true);
            // The sgtin is the GTIN and the serial without the "01" and "21" before them, 27
            // characters in all: 046012345002105NUROF0000001 for the first pack of the medicine.
            // The water's marks get a null io_status.
            demoMarksExec(tr, "insert into in_invoices_marks (id_in_invoices_rows, barcode, sgtin, gtin, io_status) "
                     "values (:r, :b, :s, :g, :io)",
                 {{"r", Variant(row)}, {"b", mark}, {"s", mark.mid(2, 14) + mark.mid(18, 13)}, {"g", DemoMarkGtin(index)},
                  {"io", index == 0 ? Variant(6) : Variant::Null()}});
        }
        ++index;
    }
    // Packs of the medicine scanned ahead of their invoice ("Из буфера"):
    // three marks kept in the buffer of marks, not yet in any invoice.
    for (int n = 201; n <= 203; ++n) {
        // The numbers 201 to 203 keep these packs apart from the medicine's other serials, which
        // are 1 to 8, 21 to 25 and 41 across the functions below and above.
        const QString mark = DemoMark(0, n, true);
        demoMarksExec(tr, "insert into marks_buffer (barcode, sgtin) values (:b, :s)",
             {{"b", mark}, {"s", mark.mid(2, 14) + mark.mid(18, 13)}});
    }
    // Wine for the EGAIS cheque: in the shop's EGAIS goods filter (its code
    // mask); the cheque itself stays off ("egaisrtl"), so the demo sells
    // without the transport module.
    {
        // The code matters here: 0501001 falls under the mask 0501* that is written to the EGAIS
        // section of ini below.
        const int64_t wine = scalar(tr,
                                    "insert into goods (code, name, name_norm, barcode, nds, dnmr, isliveneed, units, place_cap, "
                                    "litres, alcohol, id_producers) values ('0501001', 'Вино столовое красное сухое 0,75л', "
                                    "upper('Вино столовое красное сухое 0,75л'), '4601234500234', 20, 1, 0, 'бут.', 1, 0.75, 12, "
                                    "(select id from producers where code = 'PHS')) returning id");
        // Unlike the cards of the marked goods, this one sets neither gtin nor ismarking, and no
        // marks are added for the wine.
        const int64_t card = scalar(tr,
                                    "insert into cards (seria, shelf_life, price_first, id_producers, barcode, name_original) "
                                    "select 'V2024', dateadd(3 year to current_date), 380, id_producers, barcode, name "
                                    "from goods where id = :g returning id",
                                    {{"g", Variant(wine)}});
        // The wine joins the same invoice as the marked goods, so the one status change further
        // down covers it as well.
        const int64_t row = scalar(tr,
                                   "insert into in_invoices_rows (id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr, "
                                   "place_cap, price, price_out, nds, nds_out) values (:d, :g, :c, 6, 1, 1, 420, 690, 20, 20) "
                                   "returning id",
                                   {{"d", Variant(doc)}, {"g", Variant(wine)}, {"c", Variant(card)}});
        demoMarksExec(tr, "update cards set id_in_invoices_rows = :r where id = :c", {{"r", Variant(row)}, {"c", Variant(card)}});
        demoMarksExec(tr, "insert into ini (fsection, ident, fvalue) values ('EGAIS', 'EGAISFILTERNN', '0501*')");
    }
    // Done last, when the rows, cards and marks of all three goods are in place; until this point
    // the invoice stood at 0.
    demoMarksExec(tr, "update in_invoices set doc_status = 1, date_shipping = date_doc, dt_accepted = date_doc where id = :d",
         {{"d", Variant(doc)}});
    // The permissive-mode token of the trading floor: the till asks the online
    // servers with it once the check method is switched on. The True API
    // token: the mark look-ups ask with it (the demo's service address points
    // at a stand-in). Both stored enciphered, as the program stores tokens.
    for (const auto& [token, type] : {std::pair{"demo-0c1f7a52-permissive", "GISMT_CASH"},
                                      std::pair{"demo-5e2b91d4-trueapi", "GISMT_TOKEN"}})
        demoMarksExec(tr, "insert into orgs_tokens (id_orgs, token, token_type) values (:s, :t, :y)",
                      {{"s", Variant(storage)},
                       {"t", Variant(EncipherStoredSecret(QString::fromLatin1(token)))},
                       {"y", Variant(QString::fromLatin1(type))}});

    // A discount barcode of 7 %, a coupon of 10 % for 30 days, and the payment
    // barcode that switches a receipt to the bank card.
    demoMarksExec(tr, "insert into discount_barcode (barcode, \"PERCENT\", isenabled) values ('2990000000071', 7, 1)");
    // The type is inserted first because the coupon below refers to it by id.
    const int64_t type = scalar(tr,
                                "insert into discount_coupon_types (name, active_days, discount_percent) "
                                "values ('Скидка 10% на следующую покупку', 30, 10) returning id");
    demoMarksExec(tr, "insert into discount_coupons (guid, id_discount_coupon_types, regdt_created) "
             "values ('7D2C1F1E-3B7A-4C36-9D8E-2A6F0C9B1E44', :t, current_timestamp)",
         {{"t", Variant(type)}});
    demoMarksExec(tr, "insert into ini (fsection, ident, fvalue) values ('COMMON', 'CASHBN1BARCODE', '2990000000026')");
    tr.Commit();

    // The commit ended the first transaction, so a new one has to be started. The count is not
    // used; the select runs after the commit and therefore sees the documents written above.
    tr.StartTransaction();
    scalar(tr, "select count(*) from set_goods_balances");
    tr.Commit();
}

// Adds a move from the back store to the trading floor, a wholesale sale, a transport box and a
// move back. It needs the medicine and its first marks from FillDemoMarks, and a wholesale invoice
// that already exists, since it adds a row to the latest one.
void FillDemoLaterMarks(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    const int64_t floor = scalar(tr, "select id from orgs where code = 'ST1'");
    const int64_t store = scalar(tr, "select id from orgs where code = 'ST2'");
    demoMarksExec(tr, "update orgs set is_auto_load_marks = 1 where id = :s", {{"s", Variant(store)}});
    const int64_t goods = scalar(tr, "select id from goods where code = '0101006'");
    // Gives the next free number in the named table. It reads in the same transaction, so it
    // counts documents inserted a moment ago and two receipts in a row get different numbers. The
    // table name is joined into the SQL text, so pass fixed names here and not outside input.
    auto number = [&tr](const char* Table) {
        return scalar(tr, QStringLiteral("select coalesce(max(cast(number_doc as integer)), 0) + 1 from ") + QLatin1String(Table));
    };
    // Opens an incoming invoice with doc_status 0 and returns its id; the caller adds the rows and
    // then sets the status to 1. DaysAgo is given as a positive number and negated for dateadd, so
    // 5 means five days before today.
    auto receipt = [&](int64_t Storage, const char* Reason, int64_t From, int DaysAgo) {
        return scalar(tr,
                      "insert into in_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, id_orgs, doc_status) "
                      "values (:n, dateadd(:d day to current_date), '10:00', :s, (select id from doc_reasons where code = :r), :o, 0) "
                      "returning id",
                      {{"n", Variant(number("in_invoices"))}, {"d", -DaysAgo}, {"s", Variant(Storage)}, {"r", QString::fromLatin1(Reason)},
                       {"o", Variant(From)}});
    };
    // Adds a new card and a row of three packs of the medicine to an incoming invoice and returns
    // the id of the row, not of the card. The quantity is fixed, so a caller that needs another
    // one has to change the row afterwards. The first price of 162 is again 90 % of 180.
    auto batchRow = [&](int64_t Doc) {
        const int64_t card = scalar(tr,
                                    "insert into cards (seria, shelf_life, price_first, id_producers, barcode, gtin, ismarking, "
                                    "name_original) select 'NF2208', dateadd(2 year to current_date), 162, id_producers, barcode, "
                                    ":gtin, 1, name from goods where id = :g returning id",
                                    {{"gtin", DemoMarkGtin(0)}, {"g", Variant(goods)}});
        const int64_t row = scalar(tr,
                                   "insert into in_invoices_rows (id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr, "
                                   "place_cap, price, price_out, nds, nds_out) values (:d, :g, :c, 3, 1, 1, 180, 249, 10, 10) "
                                   "returning id",
                                   {{"d", Variant(Doc)}, {"g", Variant(goods)}, {"c", Variant(card)}});
        demoMarksExec(tr, "update cards set id_in_invoices_rows = :r where id = :c", {{"r", Variant(row)}, {"c", Variant(card)}});
        return row;
    };
    // The supplier's three packs at the back store, without marks.
    const int64_t inStore = receipt(store, "IN", scalar(tr, "select id from orgs where code = 'SUP2'"), 5);
    const int64_t storeRow = batchRow(inStore);
    // Moved on to the trading floor: the sending side lists the marks.
    const int64_t move = scalar(tr,
                                "insert into out_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, id_orgs, "
                                "doc_status) values (:n, dateadd(-3 day to current_date), '15:00', :s, (select id from doc_reasons "
                                "where code = 'MOVE'), :o, 0) returning id",
                                {{"n", Variant(number("out_invoices"))}, {"s", Variant(store)}, {"o", Variant(floor)}});
    // The row names the incoming row it draws from, here the whole batch of three just received at
    // the back store, and goes out at its purchase price of 180.
    const int64_t moveRow = scalar(tr,
                                   "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, "
                                   "quantity_dnmr, price, nds, summary_price_manual, summary_nds_manual) values (:d, :r, :g, 3, 1, "
                                   "180, 10, 0, 0) returning id",
                                   {{"d", Variant(move)}, {"r", Variant(storeRow)}, {"g", Variant(goods)}});
    // Three marks for the quantity of 3. The numbers continue after the five packs of the first
    // delivery.
    for (int n = 6; n <= 8; ++n) {
        const QString mark = DemoMark(0, n, true);
        demoMarksExec(tr, "insert into out_invoices_marks (id_out_invoices_rows, barcode, sgtin) values (:r, :b, :s)",
             {{"r", Variant(moveRow)}, {"b", mark}, {"s", mark.mid(2, 14) + mark.mid(18, 13)}});
    }
    // The trading floor's receipt of the move, without marks.
    const int64_t inFloor = receipt(floor, "MOVE", store, 3);
    // The receiving side gets its own card and row; batchRow adds no marks to it, which the choice
    // of a batch for the wholesale sale below depends on.
    const int64_t floorRow = batchRow(inFloor);
    // Ties the incoming row to the outgoing row it came from, so the marks listed by the sender
    // can be reached from the receipt.
    demoMarksExec(tr, "insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (:i, :o)",
         {{"i", Variant(floorRow)}, {"o", Variant(moveRow)}});
    // Both receipts are switched to 1 before the move, whose stock comes from the first of them.
    for (int64_t d : {inStore, inFloor})
        demoMarksExec(tr, "update in_invoices set doc_status = 1, date_shipping = date_doc, dt_accepted = date_doc where id = :d", {{"d", Variant(d)}});
    demoMarksExec(tr, "update out_invoices set doc_status = 1, date_shipping = date_doc where id = :d", {{"d", Variant(move)}});
    // Two packs of the floor's first batch of the medicine in the wholesale
    // sale, reopened for them as the invoice window does, so that the balance
    // queue takes them.
    const int64_t wholesale = scalar(tr, "select max(o.id) from out_invoices o join doc_reasons r on r.id = o.id_doc_reasons "
                                         "where r.code = 'OUT'");
    // The status has to be 0 while the row is added and go back to 1 afterwards, in that order.
    SetOutInvoiceStatus(tr, wholesale, 0);
    // The floor now holds two batches of the medicine. The exists condition passes over the one
    // that came by the move, which has no marks, and picks the first delivery with its five. Two
    // packs are sold at that batch's sale price.
    demoMarksExec(tr, "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr, price, nds, "
             "summary_price_manual, summary_nds_manual) select :d, r.id, r.id_goods, 2, 1, r.price_out, r.nds_out, 0, 0 from "
             "in_invoices_rows r join in_invoices i on i.id = r.id_in_invoices where r.id_goods = :g and i.id_storage = :s "
             "and exists (select 1 from in_invoices_marks m where m.id_in_invoices_rows = r.id) rows 1",
         {{"d", Variant(wholesale)}, {"g", Variant(goods)}, {"s", Variant(floor)}});
    SetOutInvoiceStatus(tr, wholesale, 1);

    // MDLP: the supplier's and the hospital's identifiers; three of the five
    // packs came in one transport box; the hospital's two packs are marked in
    // the sale, one pack moves to the back store (both sides list its mark);
    // the other two stay unshipped.
    demoMarksExec(tr, "update orgs set mdlp_sys_id = '4c2a9e10-3b7d-4f58-9a61-0d5e8b2c0002', mdlp_storage_id = '00000000200001' "
             "where code = 'SUP2'");
    demoMarksExec(tr, "update orgs set mdlp_sys_id = '7e3d1a44-9c2b-4e6f-8d10-2b4a6c8e0003', mdlp_storage_id = '00000000300001', "
             "mdlp_sent_type = 0 where code = 'CL1'");
    // Rebuilds the sgtin of a medicine pack from its number, so that rows can be found without
    // keeping their ids: 3 gives 046012345002105NUROF0000003.
    const auto sgtin = [](int n) {
        const QString mark = DemoMark(0, n, true);
        return mark.mid(2, 14) + mark.mid(18, 13);
    };
    // The first delivery is found through its pack 1, which this function neither sells nor moves,
    // so its sgtin leads to a single row.
    const int64_t batch = scalar(tr, "select id_in_invoices_rows from in_invoices_marks where sgtin = :s", {{"s", sgtin(1)}});
    // The box is a row of the same table, with a box number but no barcode or sgtin. That absence
    // is what tells it from the packs that point to it.
    const int64_t box = scalar(tr,
                               "insert into in_invoices_marks (id_in_invoices_rows, boxnumber, gtin, io_status) values (:r, :b, "
                               ":g, 6) returning id",
                               {{"r", Variant(batch)}, {"b", DemoMarkSscc()}, {"g", DemoMarkGtin(0)}});
    // This must come before pack 3 is listed on the back store's receipt further down. The update
    // goes by sgtin alone, and a second row with the same sgtin would be put into the box as well.
    for (int n = 1; n <= 3; ++n)
        demoMarksExec(tr, "update in_invoices_marks set id_parent = :p, boxnumber = :b where sgtin = :s",
             {{"p", Variant(box)}, {"b", DemoMarkSscc()}, {"s", sgtin(n)}});
    // Finds the row added to the wholesale invoice above: the newest sale row that draws on this
    // batch.
    const int64_t saleRow = scalar(tr,
                                   "select max(r.id) from out_invoices_rows r join out_invoices o on o.id = r.id_out_invoices "
                                   "join doc_reasons d on d.id = o.id_doc_reasons where d.code = 'OUT' and r.id_in_invoices_rows = :b",
                                   {{"b", Variant(batch)}});
    // Packs 4 and 5 were not in the box, and two marks match the two packs sold.
    for (int n = 4; n <= 5; ++n)
        demoMarksExec(tr, "insert into out_invoices_marks (id_out_invoices_rows, barcode, sgtin) values (:r, :b, :s)",
             {{"r", Variant(saleRow)}, {"b", DemoMark(0, n, true)}, {"s", sgtin(n)}});
    const int64_t toStore = scalar(tr,
                                   "insert into out_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, id_orgs, "
                                   "doc_status) values (:n, dateadd(-1 day to current_date), '12:00', :s, (select id from "
                                   "doc_reasons where code = 'MOVE'), :o, 1) returning id",
                                   {{"n", Variant(number("out_invoices"))}, {"s", Variant(floor)}, {"o", Variant(store)}});
    // One pack leaves the same batch. With two sold and one moved out of five, packs 1 and 2
    // remain.
    const int64_t toStoreRow = scalar(tr,
                                      "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, "
                                      "quantity_dnmr, price, nds, summary_price_manual, summary_nds_manual) values (:d, :r, :g, "
                                      "1, 1, 180, 10, 0, 0) returning id",
                                      {{"d", Variant(toStore)}, {"r", Variant(batch)}, {"g", Variant(goods)}});
    // Pack 3 is one of those that arrived in the box; the receipt at the back store lists the same
    // mark.
    demoMarksExec(tr, "insert into out_invoices_marks (id_out_invoices_rows, barcode, sgtin) values (:r, :b, :s)",
         {{"r", Variant(toStoreRow)}, {"b", DemoMark(0, 3, true)}, {"s", sgtin(3)}});
    // The storage and the partner change places against the outgoing side, and one day ago matches
    // its date.
    const int64_t atStore = receipt(store, "MOVE", floor, 1);
    const int64_t atStoreRow = batchRow(atStore);
    // batchRow wrote three packs, but one was moved. The correction is made while the receipt is
    // still at status 0.
    demoMarksExec(tr, "update in_invoices_rows set quantity = 1, price = 180 where id = :r", {{"r", Variant(atStoreRow)}});
    demoMarksExec(tr, "insert into in_invoices_rows_join (id_in_invoices_rows, id_out_invoices_rows) values (:i, :o)",
         {{"i", Variant(atStoreRow)}, {"o", Variant(toStoreRow)}});
    // No io_status is given for this row, unlike the row of the same pack in the first delivery.
    demoMarksExec(tr, "insert into in_invoices_marks (id_in_invoices_rows, barcode, sgtin, gtin) values (:r, :b, :s, :g)",
         {{"r", Variant(atStoreRow)}, {"b", DemoMark(0, 3, true)}, {"s", sgtin(3)}, {"g", DemoMarkGtin(0)}});
    demoMarksExec(tr, "update in_invoices set doc_status = 1, date_shipping = date_doc, dt_accepted = date_doc where id = :d",
         {{"d", Variant(atStore)}});
    // The outgoing move was inserted with doc_status 1 but no shipping date, so the date is added
    // here.
    demoMarksExec(tr, "update out_invoices set date_shipping = date_doc where id = :d", {{"d", Variant(toStore)}});
    tr.Commit();

    tr.StartTransaction();
    scalar(tr, "select count(*) from set_goods_balances");
    tr.Commit();
}

// Adds a delivery of five packs whose marks stand at different statuses, then sets status 8 on the
// packs inside the transport box. The second part finds rows through id_parent, so
// FillDemoLaterMarks must have run before; otherwise nothing matches. The box's own row has no
// sgtin and keeps its status.
void FillDemoInMarkStatuses(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    // A fresh delivery of the medicine from the supplier: packs waiting for
    // our acceptance, one whose acceptance went out, one refused, and a
    // request of the supplier's.
    const int64_t floor = scalar(tr, "select id from orgs where code = 'ST1'");
    const int64_t goods = scalar(tr, "select id from goods where code = '0101006'");
    const int64_t doc = scalar(tr,
                               "insert into in_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, id_orgs, "
                               "number_doc_orgs, date_doc_orgs, doc_status) values ((select coalesce(max(cast(number_doc as integer)), 0) "
                               "+ 1 from in_invoices), current_date, '09:30', :s, (select id from doc_reasons where code = 'IN'), "
                               "(select id from orgs where code = 'SUP2'), 'КТ-90114', current_date, 0) returning id",
                               {{"s", Variant(floor)}});
    const int64_t card = scalar(tr,
                                "insert into cards (seria, shelf_life, price_first, id_producers, barcode, gtin, ismarking, "
                                "name_original) select 'NF2301', dateadd(2 year to current_date), 165, id_producers, barcode, "
                                ":gtin, 1, name from goods where id = :g returning id",
                                {{"gtin", DemoMarkGtin(0)}, {"g", Variant(goods)}});
    const int64_t row = scalar(tr,
                               "insert into in_invoices_rows (id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr, "
                               "place_cap, price, price_out, nds, nds_out) values (:d, :g, :c, 5, 1, 1, 183, 249, 10, 10) "
                               "returning id",
                               {{"d", Variant(doc)}, {"g", Variant(goods)}, {"c", Variant(card)}});
    demoMarksExec(tr, "update cards set id_in_invoices_rows = :r where id = :c", {{"r", Variant(row)}, {"c", Variant(card)}});
    // One entry for each pack, in serial order from 21. The value -1 is not stored but written as
    // null, so packs 21 and 22 have no status, 23 gets 2, 24 gets 4 and 25 gets 1.
    const int statuses[] = {-1, -1, 2, 4, 1};
    for (int n = 0; n < 5; ++n) {
        const QString mark = DemoMark(0, 21 + n, true);
        demoMarksExec(tr, "insert into in_invoices_marks (id_in_invoices_rows, barcode, sgtin, gtin, io_status) values (:r, :b, :s, :g, :io)",
             {{"r", Variant(row)}, {"b", mark}, {"s", mark.mid(2, 14) + mark.mid(18, 13)}, {"g", DemoMarkGtin(0)},
              {"io", statuses[n] < 0 ? Variant::Null() : Variant(statuses[n])}});
    }
    // The status changes after the row and its five marks are in, as for the other receipts.
    demoMarksExec(tr, "update in_invoices set doc_status = 1, date_shipping = date_doc, dt_accepted = date_doc where id = :d", {{"d", Variant(doc)}});
    // The packs taken out of the transport box stand as extracted.
    demoMarksExec(tr, "update in_invoices_marks set io_status = 8 where id_parent is not null and sgtin is not null");
    tr.Commit();
    tr.StartTransaction();
    scalar(tr, "select count(*) from set_goods_balances");
    tr.Commit();
}

// Adds three bottles of the marked water to the latest wholesale invoice. That is the newest one
// at the time of the call, so a sale created earlier by another fill function would receive the
// row instead.
void FillDemoSaleWaterMarks(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    const int64_t sale = scalar(tr, "select max(o.id) from out_invoices o join doc_reasons r on r.id = o.id_doc_reasons "
                                    "where r.code = 'OUT'");
    // The water's batch is looked up by goods code; one row is enough, as it was received once
    // here.
    const int64_t batch = scalar(tr, "select r.id from in_invoices_rows r join goods g on g.id = r.id_goods "
                                     "where g.code = '0201004' rows 1");
    SetOutInvoiceStatus(tr, sale, 0);
    // Price and rate come from the batch, so the bottles are sold at the 45 set on receipt.
    const int64_t row = scalar(tr,
                               "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, "
                               "quantity_dnmr, price, nds, summary_price_manual, summary_nds_manual) select :d, r.id, r.id_goods, "
                               "3, 1, r.price_out, r.nds_out, 0, 0 from in_invoices_rows r where r.id = :b returning id",
                               {{"d", Variant(sale)}, {"b", Variant(batch)}});
    SetOutInvoiceStatus(tr, sale, 1);
    // Three of the five received marks, to match the quantity of 3. For the water just the full
    // barcode is stored, without an sgtin.
    for (int n = 1; n <= 3; ++n)
        demoMarksExec(tr, "insert into out_invoices_marks (id_out_invoices_rows, barcode) values (:r, :b)",
             {{"r", Variant(row)}, {"b", DemoMark(1, n, true)}});
    tr.Commit();
    tr.StartTransaction();
    scalar(tr, "select count(*) from set_goods_balances");
    tr.Commit();
}

// Creates a buyer flagged mdlp_notregistered and sells it one pack from the first delivery of the
// medicine. It needs the marks written by FillDemoMarks, because it finds the batch through one of
// them.
void FillDemoOutMarksUnregistered(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    // A feldsher station of the district buys one pack of the medicine; its
    // place of activity is not registered in MDLP, so the shipment goes as 441.
    const int64_t station = scalar(tr,
                                   "insert into orgs (code, name, inn, kpp, address, is_out_orgs, mdlp_notregistered) values "
                                   "('CL2', 'ФАП с. Луговое', '5003000005', '500301001', 'Московская обл., с. Луговое', 1, 1) "
                                   "returning id");
    const int64_t floor = scalar(tr, "select id from orgs where code = 'ST1'");
    const QString first = DemoMark(0, 1, true);
    // Pack 1 serves just to find the batch; it is not the pack listed in the sale.
    const int64_t batch = scalar(tr, "select id_in_invoices_rows from in_invoices_marks where sgtin = :s",
                                 {{"s", first.mid(2, 14) + first.mid(18, 13)}});
    // No doc_status is given here or set later, so the column's default decides it.
    const int64_t sale = scalar(tr,
                                "insert into out_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, id_orgs) "
                                "values ((select coalesce(max(number_doc), 0) + 1 from out_invoices), current_date, '11:00', :s, "
                                "(select id from doc_reasons where code = 'OUT'), :o) returning id",
                                {{"s", Variant(floor)}, {"o", Variant(station)}});
    const int64_t row = scalar(tr,
                               "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr, "
                               "price, nds, summary_price_manual, summary_nds_manual) select :d, r.id, r.id_goods, 1, 1, r.price_out, "
                               "r.nds_out, 0, 0 from in_invoices_rows r where r.id = :b returning id",
                               {{"d", Variant(sale)}, {"b", Variant(batch)}});
    // Serial 41 is used by no other function here, so this mark does not repeat one already listed
    // on another document.
    const QString mark = DemoMark(0, 41, true);
    demoMarksExec(tr, "insert into out_invoices_marks (id_out_invoices_rows, barcode, sgtin) values (:r, :b, :s)",
         {{"r", Variant(row)}, {"b", mark}, {"s", mark.mid(2, 14) + mark.mid(18, 13)}});
    tr.Commit();
    tr.StartTransaction();
    scalar(tr, "select count(*) from set_goods_balances");
    tr.Commit();
}
