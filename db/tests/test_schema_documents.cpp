// Documents on the schema: row sums and totals, the balance queue and its
// registers, deletes that take a document's dependants with them, logs,
// chain identifiers and the views under alternative names.
#include "db/tests/SchemaQueries.h"

#include <QStringList>

namespace {

// "numerator/denominator" of a balance row ("0/null" when the denominator is null).
QString Ratio(const Row& r) {
    // Reads by position, so a query must select the numerator first. Nothing is reduced: 2/4 and
    // 1/2 give different texts, and the tests therefore pin the exact pair returned.
    return QString::number(r.at(0).ToInt64()) + "/" + (r.at(1).IsNull() ? QStringLiteral("null") : QString::number(r.at(1).ToInt()));
}

}  // namespace

// Builds small documents and reads back what the schema derives from them. The usual path is
// Goods, Batch, SetInStatus to close the invoice, perhaps Sale, then Apply, and only then Balance
// or GoodsBalance, because closing a document merely queues an entry in goods_reg_curr. The
// helpers are static and share one database through DB(), so rows and db_vars settings outlive the
// statement that wrote them; tests that change a setting others depend on put it back.
class SchemaDocumentsTest : public DbTest {
protected:
    // Looks the storage up by its code and inserts it on the first call, so repeated calls return
    // the same id and batches made without a storage share one.
    static int64_t Storage() {
        const Variant id = One(DB(), "select id from orgs where code = 'ST'");
        if (!id.IsNull()) return id.ToInt64();
        return Id(DB(), "insert into orgs (code, name, is_storage) values ('ST', 'Склад', 1)", "orgs");
    }
    // dnmr is the number of parts a pack divides into; 2 allows sales in half packs.
    static int64_t Goods(const QString& code, int dnmr = 1) {
        return Id(DB(), "insert into goods (code, name, dnmr) values (:p0, :p1, :p2)", "goods",
                  {code, QStringLiteral("Товар ") + code, dnmr});
    }
    // An incoming invoice of one row with its card (in the storage given, else
    // in Storage()); returns the row.
    static int64_t Batch(int64_t goods, const char* date, int64_t quantity, double priceOut = 15, double price = 10,
                         int64_t storage = 0) {
        // A storage of 0 stands for "not given" and falls back to Storage().
        const int64_t doc = Id(DB(), "insert into in_invoices (date_doc, id_storage) values (:p0, :p1)", "in_invoices",
                               {QString::fromLatin1(date), storage ? storage : Storage()});
        const int64_t card = Id(DB(), "insert into cards (seria, shelf_life) values ('S1', '2027-01-01')", "cards");
        const int64_t row = Id(DB(),
                               "insert into in_invoices_rows (id_in_invoices, id_goods, id_cards, quantity, price, "
                               "price_out, nds, nds_out) values (:p0, :p1, :p2, :p3, :p4, :p5, 10, 10)",
                               "in_invoices_rows", {doc, goods, card, quantity, price, priceOut});
        // Row and card refer to each other. The row needs the card's id when it is inserted, so
        // the card's link back can be filled in only afterwards.
        Rows(DB(), "update cards set id_in_invoices_rows = :p0 where id = :p1", {row, card});
        return row;
    }
    static int64_t DocOf(int64_t row) {
        return One(DB(), "select id_in_invoices from in_invoices_rows where id = :p0", {row}).ToInt64();
    }
    // Status 1 closes the invoice and 2 reopens it. The shipping date is set to the document date,
    // so a balance asked for by date can be reckoned from the date given to Batch.
    static void SetInStatus(int64_t doc, int status) {
        Rows(DB(), "update in_invoices set doc_status = :p0, date_shipping = date_doc where id = :p1", {status, doc});
    }
    // Sells q/d packs of the batch: q = 3 and d = 2 is one and a half. The sale is made in the
    // storage of the batch's own invoice.
    static int64_t Sale(int64_t row, const char* date, int64_t q, int d) {
        const int64_t doc = Id(DB(), "insert into out_invoices (date_doc, id_storage) values (:p0, :p1)", "out_invoices",
                               {QString::fromLatin1(date), One(DB(), "select h.id_storage from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices where r.id = :p0", {row})});
        // Goods and retail price are copied from the batch row, so a caller names just the batch
        // and the quantity.
        Rows(DB(),
             "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr, price) "
             "select :p0, id, id_goods, :p1, :p2, price_out from in_invoices_rows where id = :p3",
             {doc, q, d, row});
        // Closing comes last, once the row exists, so that the sold quantity is there to be
        // queued.
        Rows(DB(), "update out_invoices set doc_status = 1, date_shipping = date_doc where id = :p0", {doc});
        return doc;
    }
    // Selecting from set_goods_balances is what runs it, and it processes the queue as its rows
    // are fetched. Tests read the columns by position: 0 is cnt, 1 is cnt_dublicates and 2 is the
    // id of the queue entry.
    static std::vector<Row> Apply() { return Rows(DB(), "select cnt, cnt_dublicates, id from set_goods_balances"); }
    // Without a date it passes null and gets the current balance. With one it gets the balance at
    // the end of that day, movements of the day included.
    static QString Balance(int64_t row, const char* date = nullptr) {
        return Ratio(Rows(DB(), "select balance, balance_dnmr from get_balances(:p0, :p1)",
                          {row, date ? Variant(QString::fromLatin1(date)) : Variant::Null()})
                         .at(0));
    }
    // Leaving out the storage argument asks for the balance over all storages; otherwise the
    // balance is that of Storage().
    static QString GoodsBalance(int64_t goods, bool allStorages) {
        return Ratio(Rows(DB(), allStorages ? "select balance, balance_dnmr from get_balances1(:p0)"
                                            : "select balance, balance_dnmr from get_balances1(:p0, :p1)",
                          allStorages ? std::vector<Variant>{goods} : std::vector<Variant>{goods, Storage()})
                         .at(0));
    }
};

TEST_F(SchemaDocumentsTest, BalanceQueueKeepsRegistersHistoryAndPrices) {
    // The prices stored in goods_registries are read further down; the other test that reads them
    // sets this variable first too.
    Rows(DB(), "update db_vars set goods_registries_auto = 1");
    const int64_t goods = Goods("Q1", 2);
    const int64_t row = Batch(goods, "2026-03-01", 10);
    EXPECT_EQ(Balance(row), "0/null");  // never reached stock
    SetInStatus(DocOf(row), 1);
    EXPECT_EQ(Apply().size(), 1u);
    Sale(row, "2026-03-05", 3, 2);
    Apply();
    // 10 packs less 3/2 is 20/2 - 3/2 = 17/2. On 3 March the receipt had been booked but the sale
    // of 5 March had not, hence 10/1.
    EXPECT_EQ(Balance(row), "17/2");
    EXPECT_EQ(Balance(row, "2026-03-03"), "10/1");
    EXPECT_EQ(Balance(row, "2026-02-01"), "0/null");  // before the first movement
    EXPECT_EQ(GoodsBalance(goods, false), "17/2");
    EXPECT_EQ(GoodsBalance(goods, true), "17/2");
    auto reg = Rows(DB(), "select price_current, price_in_current, shelf_life_current from goods_registries "
                          "where id_goods = :p0 and id_storage is null", {goods});
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_DOUBLE_EQ(reg[0][0].ToDouble(), 15.0);
    EXPECT_DOUBLE_EQ(reg[0][1].ToDouble(), 10.0);

    // A sale dated between two history rows changes its date and every later one.
    const int64_t early = Sale(row, "2026-03-02", 1, 1);
    Apply();
    // The new sale is entered last but dated 2 March: that day becomes 10 - 1 = 9, and the later
    // 17/2 becomes 15/2, which as text is 7 whole packs and one half.
    EXPECT_EQ(Balance(row, "2026-03-02"), "9/1");
    EXPECT_EQ(Balance(row, "2026-03-06"), "15/2");
    EXPECT_EQ(One(DB(), "select balance_string from get_balances(:p0)", {row}).ToString(), "7 (1/2)");

    // Reopening and closing unchanged cancels as a pair: registers stay.
    SetInStatus(DocOf(row), 2);
    SetInStatus(DocOf(row), 1);
    auto applied = Apply();  // the later entry of the pair goes with the first
    // The two entries come back as one row: cnt 0 means no balance was changed, and cnt_dublicates
    // 1 counts the entry that was cancelled with it.
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0][0].ToInt(), 0);
    EXPECT_EQ(applied[0][1].ToInt(), 1);
    EXPECT_EQ(Balance(row), "15/2");
    // Both halves of the pair must leave the queue, or a later run would apply one of them alone.
    EXPECT_EQ(One(DB(), "select count(*) from goods_reg_curr").ToInt(), 0);

    // Deleting a closed sale gives its quantity back.
    Rows(DB(), "delete from out_invoices where id = :p0", {early});
    Apply();
    // 15/2 plus the 1 pack of the deleted sale is 17/2 again, for the batch and for the goods over
    // all storages.
    EXPECT_EQ(Balance(row), "17/2");
    EXPECT_EQ(GoodsBalance(goods, true), "17/2");
}

TEST_F(SchemaDocumentsTest, EntriesLockedByAnotherWorkstationAreSkipped) {
    const int64_t goods = Goods("L1");
    const int64_t first = Batch(goods, "2026-04-01", 5);
    const int64_t second = Batch(goods, "2026-04-02", 7);
    SetInStatus(DocOf(first), 1);
    SetInStatus(DocOf(second), 1);
    // The first invoice was closed first, so its entry has the lowest id. This relies on the queue
    // being empty when the test starts.
    const int64_t lockedEntry = One(DB(), "select min(id) from goods_reg_curr").ToInt64();

    // The lock has to belong to another transaction that stays open while Apply runs, hence a
    // second connection.
    auto other = NewConnection();
    TFbTransaction tr(nullptr, other.get());
    tr.StartTransaction();
    TFbQuery lock(nullptr, &tr);
    // Firebird locks the records of such a query as they are fetched and holds them until the
    // transaction ends, so tr must not be finished before Apply has been checked.
    lock.SetSQL("select id from goods_reg_curr where id = :id with lock");
    lock.SetParamByName("id", lockedEntry);
    lock.ExecQuery();

    auto applied = Apply();
    // One row comes back, for the second invoice. The locked entry neither raises an error nor
    // holds up the one behind it.
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_NE(applied[0][2].ToInt64(), lockedEntry);
    EXPECT_EQ(Balance(second), "7/1");
    EXPECT_EQ(Balance(first), "0/null");
    // Nothing was changed under the lock, so a rollback is enough to release it; the next run then
    // finds the skipped entry still queued.
    tr.Rollback();
    applied = Apply();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0][2].ToInt64(), lockedEntry);
    EXPECT_EQ(Balance(first), "5/1");
}

TEST_F(SchemaDocumentsTest, RowSumsFollowQuantityPriceAndVat) {
    const int64_t goods = Goods("R1");
    const int64_t doc = Id(DB(), "insert into in_invoices (date_doc, id_storage) values ('2026-05-01', :p0)", "in_invoices",
                           {Storage()});
    // Q and D are the quantity's numerator and denominator, D being a Variant so that it can be
    // null. Manual fills both manual flags, Inside goes to is_nds_inside, and Sum and Vat are the
    // figures expected in the row.
    struct Case { int64_t Q; Variant D; double Price; int Nds; int Manual; int Inside; double Sum; double Vat; };
    // VAT inside the price is sum * rate / (100 + rate): 30 * 10 / 110 = 2.7273. On top it is sum
    // * rate / 100: 15 * 20 / 100 = 3. For 2/3 of a pack at 10 the sum is 6.6667 and the VAT
    // 0.6061, where cutting off would leave 6.6666 and 0.6060.
    const Case cases[] = {
        {3, 1, 10, 10, 0, 1, 30, 2.7273},       // VAT inside the price, rounded to 1/10000
        {3, 2, 10, 20, 0, 0, 15, 3},            // VAT on top, half packs
        {5, Variant::Null(), 10, -100, 0, 1, 50, 0},  // without VAT; null denominator is 1
        {2, 3, 10, 10, 0, 1, 6.6667, 0.6061},   // rounded, not truncated
        {7, 1, 10, 10, 1, 1, 99, 9},            // manual sums are kept
    };
    for (const Case& c : cases) {
        // The setting must be in place before the insert, because the sums are worked out while
        // the row is being written.
        Rows(DB(), "update db_vars set is_nds_inside = :p0", {c.Inside});
        // Sums of 99 and 9 are written in every case: the calculation has to replace them unless
        // the manual flags are 1, when they must survive.
        const int64_t row = Id(DB(),
                               "insert into in_invoices_rows (id_in_invoices, id_goods, quantity, quantity_dnmr, price, nds, "
                               "summary_price_manual, summary_nds_manual, summary_price, summary_nds) "
                               "values (:p0, :p1, :p2, :p3, :p4, :p5, :p6, :p6, 99, 9)",
                               "in_invoices_rows", {doc, goods, c.Q, c.D, c.Price, c.Nds, c.Manual});
        auto r = Rows(DB(), "select summary_price, summary_nds from in_invoices_rows where id = :p0", {row}).at(0);
        EXPECT_DOUBLE_EQ(r[0].ToDouble(), c.Sum) << c.Q << " " << c.Nds;
        EXPECT_DOUBLE_EQ(r[1].ToDouble(), c.Vat) << c.Q << " " << c.Nds;
    }
    Rows(DB(), "update db_vars set is_nds_inside = 1");
    // The header adds up summary_price as it stands in the rows, so the row with VAT on top counts
    // as 15 and not 18. The total is 200.6667.
    EXPECT_DOUBLE_EQ(One(DB(), "select summary_price from in_invoices where id = :p0", {doc}).ToDouble(),
                     30 + 15 + 50 + 6.6667 + 99);
    // Totals follow a deleted row, and keeping them writes no log row of the header.
    Rows(DB(), "delete from in_invoices_rows where id_in_invoices = :p0 and quantity = 7", {doc});
    // 200.6667 less the manual 99 of the deleted row.
    EXPECT_DOUBLE_EQ(One(DB(), "select summary_price from in_invoices where id = :p0", {doc}).ToDouble(), 101.6667);
    EXPECT_EQ(One(DB(), "select count(*) from in_invoices_logs where old_id = :p0", {doc}).ToInt(), 0);
}

TEST_F(SchemaDocumentsTest, OutgoingLogSkipsTheFirstClosingOnly) {
    const int64_t doc = Id(DB(), "insert into out_invoices (date_doc, id_storage) values ('2026-05-02', :p0)", "out_invoices",
                           {Storage()});
    // Going from open to status 1 for the first time leaves no log row; the reopening and the
    // delete below leave one each.
    Rows(DB(), "update out_invoices set doc_status = 1 where id = :p0", {doc});
    EXPECT_EQ(One(DB(), "select count(*) from out_invoices_logs where old_id = :p0", {doc}).ToInt(), 0);
    Rows(DB(), "update out_invoices set doc_status = 2 where id = :p0", {doc});
    Rows(DB(), "delete from out_invoices where id = :p0", {doc});
    auto logs = Rows(DB(), "select old_id, new_id, doc_status from out_invoices_logs where old_id = :p0 order by id", {doc});
    ASSERT_EQ(logs.size(), 2u);
    // A log row holds the state before the change: the reopening to 2 is recorded with status 1.
    // For an update new_id repeats the document's id, while for a delete it is null.
    EXPECT_EQ(logs[0][1].ToInt64(), doc);
    EXPECT_EQ(logs[0][2].ToInt(), 1);
    EXPECT_TRUE(logs[1][1].IsNull());  // the delete
}

TEST_F(SchemaDocumentsTest, DeletingAHeaderTakesItsDependantsAlong) {
    const int64_t goods = Goods("D1");
    const int64_t row = Batch(goods, "2026-06-01", 4);
    const int64_t doc = DocOf(row);
    const int64_t card = One(DB(), "select id_cards from in_invoices_rows where id = :p0", {row}).ToInt64();
    // The rows from here to the invoice's closing give the final delete something to remove in
    // each dependent table; the counts further down would otherwise be zero from the start.
    Rows(DB(), "insert into in_invoices_marks (id_in_invoices_rows, barcode) values (:p0, '010460')", {row});
    Rows(DB(), "insert into in_invoices_rows_join (id_in_invoices_rows) values (:p0)", {row});
    // The field name belongs to no invoice. The next insert finds it by the highest id, so nothing
    // else may add a name in between.
    Rows(DB(), "insert into in_invoices_adv_names (name) values ('Поле')");
    Rows(DB(), "insert into in_invoices_adv_values (id_in_invoices_adv_names, id_in_invoices, fvalue) "
               "values ((select max(id) from in_invoices_adv_names), :p0, 'x')", {doc});
    SetInStatus(doc, 1);
    // Applying the closed invoice creates the batch's register and history rows, which the delete
    // must take along as well.
    Apply();

    // A sale of the batch blocks deleting it; deleting the sale takes its rows, marks and payment joins.
    const int64_t sale = Sale(row, "2026-06-02", 1, 1);
    // The ids of dependants are read while their parents exist; after the delete there would be no
    // row left to find them through.
    const int64_t saleRow = One(DB(), "select id from out_invoices_rows where id_out_invoices = :p0", {sale}).ToInt64();
    Rows(DB(), "insert into out_invoices_marks (id_out_invoices_rows, barcode) values (:p0, 'm')", {saleRow});
    Rows(DB(), "insert into in_payments (date_doc, summary) values ('2026-06-02', 15)");
    Rows(DB(), "insert into in_payment_joins (id_in_payments, id_out_invoices_rows) values ((select max(id) from in_payments), :p0)",
         {saleRow});
    // The refused delete must leave the invoice whole, as the same statement has to succeed once
    // the sale is gone.
    EXPECT_THROW(Rows(DB(), "delete from in_invoices where id = :p0", {doc}), Exception);
    Rows(DB(), "delete from out_invoices where id = :p0", {sale});
    EXPECT_EQ(One(DB(), "select count(*) from out_invoices_marks where id_out_invoices_rows = :p0", {saleRow}).ToInt(), 0);
    EXPECT_EQ(One(DB(), "select count(*) from in_payment_joins where id_out_invoices_rows = :p0", {saleRow}).ToInt(), 0);

    Rows(DB(), "delete from in_invoices where id = :p0", {doc});
    // The counts use the row id taken before the delete, so a dependant left behind without its
    // parent would still be found.
    for (const char* sql : {"select count(*) from in_invoices_rows where id = :p0",
                            "select count(*) from in_invoices_marks where id_in_invoices_rows = :p0",
                            "select count(*) from in_invoices_rows_join where id_in_invoices_rows = :p0",
                            "select count(*) from in_invoices_rows_reg where id_in_invoices_rows = :p0",
                            "select count(*) from in_invoices_rows_reghist where id_in_invoices_rows = :p0"})
        EXPECT_EQ(One(DB(), QString::fromLatin1(sql), {row}).ToInt(), 0) << sql;
    EXPECT_EQ(One(DB(), "select count(*) from in_invoices_adv_values where id_in_invoices = :p0", {doc}).ToInt(), 0);
    // The card is referred to by the row rather than hanging below it, yet it goes with the
    // invoice too.
    EXPECT_EQ(One(DB(), "select count(*) from cards where id = :p0", {card}).ToInt(), 0);
    // The stock of the deleted closed invoice went back through the queue.
    Apply();
    // 4 received, 1 sold and returned, then 4 taken back leaves 0. The denominator is 1 and not
    // null because these goods have had movements, unlike a batch that never reached stock.
    EXPECT_EQ(GoodsBalance(goods, true), "0/1");
}

TEST_F(SchemaDocumentsTest, CardsCarryTheirPrimaryRowAndMarksTheirHash) {
    const int64_t goods = Goods("C1");
    // The arguments after the quantity are the retail price first, 20, then the purchase price,
    // 12.5; the card is expected to carry the purchase price.
    const int64_t row = Batch(goods, "2026-07-01", 2, 20, 12.5);
    auto card = Rows(DB(), "select price, nds, id_storage, date_doc from cards where id_in_invoices_rows = :p0", {row}).at(0);
    EXPECT_DOUBLE_EQ(card[0].ToDouble(), 12.5);
    EXPECT_EQ(card[1].ToInt(), 10);
    EXPECT_EQ(card[2].ToInt64(), Storage());
    // The card follows later corrections of its row, not just the values present when the two were
    // linked.
    Rows(DB(), "update in_invoices_rows set price = 13 where id = :p0", {row});
    EXPECT_DOUBLE_EQ(One(DB(), "select price from cards where id_in_invoices_rows = :p0", {row}).ToDouble(), 13.0);

    // Character 29 is the group separator that ends a variable-length field in a GS1 code.
    const QString gs = QString(QChar(29));
    Rows(DB(), "insert into in_invoices_marks (id_in_invoices_rows, barcode) values (:p0, :p1)",
         {row, "0104601234567890215abc" + gs + "93xyz"});
    // The stored hash is taken from the code in upper case and without separators. A mark scanned
    // as "...abc", separator, "93xyz" is therefore found by "...ABC93XYZ", whichever way a scanner
    // reports it.
    EXPECT_EQ(One(DB(), "select count(*) from in_invoices_marks where barcode_hash = hash(upper(cast(:p0 as varchar(200))))",
                  {QStringLiteral("0104601234567890215ABC93XYZ")})
                  .ToInt(),
              1);
}

TEST_F(SchemaDocumentsTest, ChainIdentifiersAndGlobalIds) {
    // With 3 storages and station 2, new ids leave a remainder of 2 when divided by 3, so stations
    // numbering in parallel do not collide.
    Rows(DB(), "update db_vars set cnt_storages = 3, stid = 2");
    const int64_t code = Id(DB(), "insert into orgs_codes (code) values ('X')", "orgs_codes");
    EXPECT_EQ(code % 3, 2);
    const int64_t org = Id(DB(), "insert into orgs (name) values ('Цепь')", "orgs");
    // id_global applies the same formula to the id: an id of 5 would give 5 * 3 + 2 = 17.
    EXPECT_EQ(One(DB(), "select id_global from orgs where id = :p0", {org}).ToInt64(), org * 3 + 2);
    // The station of the current work comes from the session when it is set.
    Rows(DB(), "execute block as begin rdb$set_context('USER_SESSION', 'STID', '7'); end");
    // The session value 7 wins over the stid of 2 still standing in db_vars.
    EXPECT_EQ(One(DB(), "select get_stid() from rdb$database").ToInt(), 7);
    // A USER_SESSION variable lasts as long as the connection, so without this reset later
    // statements on it would go on as station 7.
    Rows(DB(), "execute block as begin rdb$set_context('USER_SESSION', 'STID', null); end");
    Rows(DB(), "update db_vars set cnt_storages = 1, stid = 0");
    // Composed ids stand above the single shop's: the later tests find their rows by the highest id.
    EXPECT_EQ(org % 3, 2);
    Rows(DB(), "delete from orgs where id = :p0", {org});
    Rows(DB(), "delete from orgs_codes where id = :p0", {code});
}

TEST_F(SchemaDocumentsTest, AlternativeNamesOfProducersAndCountries) {
    Rows(DB(), "insert into country (code, name) values ('KZ', 'Казахстан')");
    // The country is inserted under one name and read under the other, which shows that both lead
    // to the same row; the producer below is checked likewise.
    const int64_t country = One(DB(), "select id from countries where code = 'KZ'").ToInt64();
    Rows(DB(), "insert into producer (code, name, id_country) values ('KZP', 'Химфарм', :p0)", {country});
    const int64_t producer = One(DB(), "select id from producers where code = 'KZP'").ToInt64();
    EXPECT_EQ(One(DB(), "select id_countries from producers where id = :p0", {producer}).ToInt64(), country);
    const int64_t goods = Id(DB(), "insert into goods (code, name, id_producer) values ('V1', 'Товар V1', :p0)", "goods",
                             {producer});
    EXPECT_EQ(One(DB(), "select id_producers from goods where id = :p0", {goods}).ToInt64(), producer);
    // The insert above went through id_producer and was read as id_producers. This goes the other
    // way: clearing id_producers has to clear id_producer.
    Rows(DB(), "update goods set id_producers = null where id = :p0", {goods});
    EXPECT_TRUE(One(DB(), "select id_producer from goods where id = :p0", {goods}).IsNull());
    // agents shows the rows of orgs under the same ids, so the storage is found there by its id in
    // orgs.
    EXPECT_EQ(One(DB(), "select name from agents where id = :p0", {Storage()}).ToString(), QString::fromUtf8("Склад"));
}

TEST_F(SchemaDocumentsTest, CurrentPriceFollowsTheBatchPriority) {
    // The three batches are told apart by price: 30 is the earliest, 20 the latest and cheapest,
    // 40 the dearest and the last entered. Their dates are deliberately out of step with the order
    // of entry.
    const int64_t goods = Goods("P1");
    const int64_t a = Batch(goods, "2026-08-01", 1, 30);
    const int64_t b = Batch(goods, "2026-08-03", 1, 20);
    const int64_t c = Batch(goods, "2026-08-02", 1, 40);
    for (int64_t row : {a, b, c}) SetInStatus(DocOf(row), 1);
    Apply();
    // Moves one batch to another series, so the series filters below have something to separate:
    // two batches keep S1 and one matches LOT%.
    Rows(DB(), "update cards set seria = 'LOT-2' where id_in_invoices_rows = :p0", {b});
    struct Case { int Priority; double Price; };
    for (const Case& k : {Case{0, 30}, Case{1, 20}, Case{2, 20}, Case{3, 40}, Case{9, 20}}) {
        // get_goods_reg_current works out the price when asked, so a new priority shows at once
        // without another Apply. The value 9 gives the same price as 1.
        Rows(DB(), "update db_vars set goods_prices_cards_priority = :p0", {k.Priority});
        EXPECT_DOUBLE_EQ(One(DB(), "select price_current from get_goods_reg_current(:p0, :p1)", {goods, Storage()}).ToDouble(),
                         k.Price)
            << k.Priority;
    }
    Rows(DB(), "update db_vars set goods_prices_cards_priority = 1");
    // Restricted sums: by card, by series, by series pattern.
    EXPECT_EQ(Ratio(Rows(DB(), "select * from get_balances2(:p0, :p1, null, :p2)",
                         {goods, Storage(), One(DB(), "select id_cards from in_invoices_rows where id = :p0", {a})}).at(0)),
              "1/1");
    // Series S1 is left on the batches of 1 and 3 entered pieces order, one pack each, so the sum
    // is 2.
    EXPECT_EQ(Ratio(Rows(DB(), "select * from get_balances2(:p0, null, null, null, 'S1')", {goods}).at(0)), "2/1");
    EXPECT_EQ(Ratio(Rows(DB(), "select * from get_balances2(:p0, null, null, null, null, null, null, 'LOT%')", {goods}).at(0)), "1/1");
    // With a date, the batch received on 3 August is left out; those of 1 and 2 August, the named
    // day included, make 2.
    EXPECT_EQ(Ratio(Rows(DB(), "select * from get_balances2(:p0, null, '2026-08-02')", {goods}).at(0)), "2/1");
}

// Applying a sale refreshes the prices of the goods' row of the sale's
// storage from that storage's batches and those of its all-storage row from
// every storage's (or from the storage DB_VARS.GOODS_PRICES_ONLY_STORAGE
// names), whatever the priority.
TEST_F(SchemaDocumentsTest, EachRegisterRowTakesThePricesOfItsStorages) {
    Rows(DB(), "update db_vars set goods_registries_auto = 1");
    const int64_t hall = Storage();
    const int64_t back = Id(DB(), "insert into orgs (code, name, is_storage) values ('ST2', 'Склад 2', 1)", "orgs");
    const int64_t goods = Goods("R1");
    const int64_t inHall = Batch(goods, "2026-08-01", 10, 30, 12, hall);
    const int64_t inBack = Batch(goods, "2026-08-03", 10, 20, 11, back);
    // The hall batch now expires one day before the other, which keeps the shelf life that Batch
    // gives, 2027-01-01. The date in a register row thus tells which batch it came from.
    Rows(DB(), "update cards set shelf_life = '2026-12-31' where id_in_invoices_rows = :p0", {inHall});
    for (int64_t row : {inHall, inBack}) SetInStatus(DocOf(row), 1);
    Apply();
    // Gives retail price, purchase price and shelf life as one text. "is not distinct from" lets a
    // null storage match the all-storage row, which "=" would not.
    const auto prices = [&](Variant storage) {
        const Row r = Rows(DB(), "select price_current, price_in_current, shelf_life_current from goods_registries "
                                 "where id_goods = :p0 and id_storage is not distinct from :p1", {goods, storage}).at(0);
        return QStringLiteral("%1 %2 %3").arg(r[0].ToDouble()).arg(r[1].ToDouble()).arg(r[2].ToString());
    };
    struct Case { int Priority; bool OnlyBack; const char* All; };
    // The three figures are chosen separately: "30 11 31.12.2026" joins the hall's retail price,
    // the other storage's purchase price and the hall's earlier date. The priority moves just the
    // retail price. In the last case the restriction to the second storage makes all three its
    // own, so priority 3 gives 20 instead of 30.
    for (const Case& k : {Case{0, false, "30 11 31.12.2026"}, Case{2, false, "20 11 31.12.2026"},
                          Case{3, false, "30 11 31.12.2026"}, Case{1, false, "20 11 31.12.2026"},
                          Case{3, true, "20 11 01.01.2027"}}) {
        // A goods_prices_only_storage of 0 means no restriction.
        Rows(DB(), "update db_vars set goods_prices_cards_priority = :p0, goods_prices_only_storage = :p1",
             {k.Priority, k.OnlyBack ? back : 0});
        // The stored prices are refreshed when an entry is applied, so both storages need a sale
        // after the settings change. Five rounds take 5 of the 10 packs of either batch, which
        // keeps both in stock.
        Sale(inHall, "2026-08-05", 1, 1);
        Sale(inBack, "2026-08-05", 1, 1);
        Apply();
        EXPECT_EQ(prices(hall), "30 12 31.12.2026") << k.Priority;
        EXPECT_EQ(prices(back), "20 11 01.01.2027") << k.Priority;
        EXPECT_EQ(prices(Variant::Null()), k.All) << k.Priority << k.OnlyBack;
        // The price worked out on demand must match the first figure of the text, the retail price
        // stored in the all-storage row.
        EXPECT_EQ(One(DB(), "select price_current from get_goods_reg_current(:p0)", {goods}).ToDouble(),
                  QString::fromLatin1(k.All).section(' ', 0, 0).toDouble());
    }
    Rows(DB(), "update db_vars set goods_prices_cards_priority = 1, goods_prices_only_storage = 0");
}

TEST_F(SchemaDocumentsTest, OrganisationCardCodesWhenAsked) {
    const int64_t plain = Id(DB(), "insert into orgs (name) values ('Без кода')", "orgs");
    // The setting is still off at this point, so an organisation without a code gets no barcode.
    EXPECT_TRUE(One(DB(), "select barcode from orgs where id = :p0", {plain}).IsNull());
    Rows(DB(), "update db_vars set orgs_auto_create_barcode = 1");
    const int64_t auto1 = Id(DB(), "insert into orgs (name) values ('Авто')", "orgs");
    const int64_t coded = Id(DB(), "insert into orgs (name, code) values ('С кодом', '77001')", "orgs");
    // Switched off as soon as the two inserts are done, so that organisations added later are not
    // given codes.
    Rows(DB(), "update db_vars set orgs_auto_create_barcode = 0");
    const QString bc = One(DB(), "select barcode from orgs where id = :p0", {auto1}).ToString();
    EXPECT_EQ(bc.size(), 13);
    EXPECT_TRUE(bc.startsWith('2'));
    // Recomputing the code from its first 12 digits must give back all 13, which proves the check
    // digit.
    EXPECT_EQ(One(DB(), "select zn_ean13(left(cast(:p0 as varchar(13)), 12)) from rdb$database", {bc}).ToString(), bc);
    // An organisation that has its own code gets that code as its barcode instead of a generated
    // one.
    EXPECT_EQ(One(DB(), "select barcode from orgs where id = :p0", {coded}).ToString(), "77001");
}

TEST_F(SchemaDocumentsTest, EntryWhoseRegistersAreLockedStaysQueuedWhole) {
    // Another workstation holds the goods' all-storage register row (the
    // last the entry changes), or the batch's (the first).
    struct Case { const char* Code; const char* Hold; };
    // Holding the last register shows that changes already made for the entry are undone; holding
    // the first shows that it is not begun. Setting balance to itself changes no figure but still
    // locks the row.
    for (const Case& k : {Case{"W1", "update goods_registries set abc = 'A' where id_goods = :g and id_storage is null"},
                          Case{"W2", "update in_invoices_rows_reg set balance = balance where id_goods = :g"}}) {
        SCOPED_TRACE(k.Hold);
        const int64_t goods = Goods(QString::fromLatin1(k.Code));
        const int64_t row = Batch(goods, "2026-09-01", 5);
        SetInStatus(DocOf(row), 1);
        // The receipt is applied before the lock is taken, so the register rows exist to be held
        // and the sale is the one entry waiting.
        Apply();
        const int64_t sale = Sale(row, "2026-09-02", 2, 1);

        auto other = NewConnection();
        TFbTransaction tr(nullptr, other.get());
        tr.StartTransaction();
        TFbQuery upd(nullptr, &tr);
        upd.SetSQL(QString::fromLatin1(k.Hold));
        upd.SetParamByName("g", goods);
        upd.ExecQuery();

        // Unlike a locked queue entry, here the entry is free and its registers are not; the run
        // must end without an error and report nothing applied.
        EXPECT_TRUE(Apply().empty());
        EXPECT_EQ(Balance(row), "5/1");  // the row's history and register were not touched either
        // Asking for the day of the sale would show 3/1 if a history row had been left behind by
        // the abandoned attempt.
        EXPECT_EQ(Balance(row, "2026-09-02"), "5/1");
        EXPECT_EQ(GoodsBalance(goods, false), "5/1");
        EXPECT_EQ(One(DB(), "select count(*) from goods_reg_curr where id_out_invoices = :p0", {sale}).ToInt(), 1);
        // Ending the other transaction frees the register, and the next run books the waiting sale
        // whole: 5 - 2 = 3.
        tr.Commit();
        EXPECT_EQ(Apply().size(), 1u);
        EXPECT_EQ(Balance(row), "3/1");
        EXPECT_EQ(GoodsBalance(goods, true), "3/1");
    }
}

// A sold row carries its batch's purchase and retail prices: given by the
// writer, else taken from the batch; a row moved to another batch takes its
// prices, a corrected batch passes them on, a row without a batch has none.
TEST_F(SchemaDocumentsTest, SoldRowsCarryTheirBatchPrices) {
    const int64_t goods = Goods("BP");
    const int64_t first = Batch(goods, "2026-10-01", 5, 15, 10);
    const int64_t second = Batch(goods, "2026-10-02", 5, 18, 12);
    Sale(first, "2026-10-03", 1, 1);
    // Sale returns the document, so its row is found by the highest id; this must be read before
    // another sold row is inserted.
    const int64_t sold = One(DB(), "select max(id) from out_invoices_rows").ToInt64();
    // Joining with || gives null as soon as either price is null, which the last check uses. The
    // prices have four decimals, hence texts such as 10.0000.
    const char* prices = "select batch_price || '/' || batch_price_out from out_invoices_rows where id = :p0";
    EXPECT_EQ(One(DB(), prices, {sold}).ToString(), QStringLiteral("10.0000/15.0000"));

    const int64_t receipt = One(DB(), "select id_out_invoices from out_invoices_rows where id = :p0", {sold}).ToInt64();
    Rows(DB(), "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, price, "
               "batch_price, batch_price_out) values (:p0, :p1, :p2, 1, 20, 9.5, 14.5)", {receipt, first, goods});
    const int64_t given = One(DB(), "select max(id) from out_invoices_rows").ToInt64();
    EXPECT_EQ(One(DB(), prices, {given}).ToString(), QStringLiteral("9.5000/14.5000"));

    Rows(DB(), "update out_invoices_rows set id_in_invoices_rows = :p0 where id = :p1", {second, sold});
    EXPECT_EQ(One(DB(), prices, {sold}).ToString(), QStringLiteral("12.0000/18.0000"));
    // An update that leaves the batch alone must leave the prices alone too.
    Rows(DB(), "update out_invoices_rows set quantity = 2 where id = :p0", {sold});
    EXPECT_EQ(One(DB(), prices, {sold}).ToString(), QStringLiteral("12.0000/18.0000"));

    // The correction also replaces the 9.5 and 14.5 given by the writer, since that row still
    // belongs to the first batch. The other row was moved to the second batch and keeps 12 and 18.
    Rows(DB(), "update in_invoices_rows set price = 11, price_out = 16 where id = :p0", {first});
    EXPECT_EQ(One(DB(), prices, {given}).ToString(), QStringLiteral("11.0000/16.0000"));
    EXPECT_EQ(One(DB(), prices, {sold}).ToString(), QStringLiteral("12.0000/18.0000"));

    Rows(DB(), "update out_invoices_rows set id_in_invoices_rows = null where id = :p0", {sold});
    EXPECT_TRUE(One(DB(), prices, {sold}).IsNull());
}
