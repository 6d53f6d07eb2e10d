// The lookups over the demo shop: every goods barcode leads back to its
// goods, organisation cards to their organisation, and a goods item's
// balance in a storage is the sum of its batches' balances there.
//
// This test program does not link the demo library, so the demo filler is
// compiled in here (the archive's copy is then never pulled in).
#include "db/demo/DemoData.cpp"

#include "datamodule/Balances.h"
#include "datamodule/Barcodes.h"
#include "datamodule/LookupSql.h"
#include "datamodule/Numbering.h"
#include "db/FbClient.h"
#include "db/testing/DbTestFixture.h"

#include <gtest/gtest.h>


TEST(LookupsDemo, BarcodesAndBalancesOfTheDemoShop)
{
    TestDatabase base;
    TFbDatabase& db = *base.DB();
    const TDemoCounts counts = FillDemoShop(&db);
    ASSERT_GT(counts.Goods, 0);
    TBarcodes b(&db);
    const auto goods = LkRows(&db, nullptr, QStringLiteral("select id, barcode from goods where barcode is not null"));
    ASSERT_FALSE(goods.empty());
    for (const auto& g : goods) {
        const TidTypeRec r = b.GetIDByBarcode(LkStr(g[QStringLiteral("BARCODE")]));
        EXPECT_EQ(r.IDType, idtGoods) << LkStr(g[QStringLiteral("BARCODE")]).toStdString();
        EXPECT_EQ(r.ID, LkInt64(g[QStringLiteral("ID")]));
    }
    for (const auto& o : LkRows(&db, nullptr, QStringLiteral("select id, barcode from orgs where barcode is not null"))) {
        const TidTypeRec r = b.GetIDByBarcode(LkStr(o[QStringLiteral("BARCODE")]), idtOrg);
        EXPECT_EQ(r.ID, LkInt64(o[QStringLiteral("ID")]));
    }
    // VAT of the producers' list is the goods' own.
    for (const auto& g : LkRows(&db, nullptr, QStringLiteral("select first 5 barcode, nds from goods where barcode is not null")))
        EXPECT_EQ(b.GetNDSFromProducerBarcodes(LkStr(g[QStringLiteral("BARCODE")]), -1), int(LkInt64(g[QStringLiteral("NDS")])));

    // Balances: the goods register equals the sum over the goods' batches.
    int checked = 0;
    for (const auto& gs : LkRows(&db, nullptr,
                                 QStringLiteral("select distinct r.id_goods, h.id_storage from in_invoices_rows r "
                                                "join in_invoices h on h.id = r.id_in_invoices"))) {
        const int64_t g = LkInt64(gs[QStringLiteral("ID_GOODS")]), s = LkInt64(gs[QStringLiteral("ID_STORAGE")]);
        TRational sum(0);
        for (const auto& row : LkRows(&db, nullptr,
                                      QStringLiteral("select r.id from in_invoices_rows r join in_invoices h on h.id = "
                                                     "r.id_in_invoices where r.id_goods = :g and h.id_storage = :s"),
                                      {{QStringLiteral("g"), g}, {QStringLiteral("s"), s}}))
            sum += GetBalances(&db, LkInt64(row.Values[0]));
        EXPECT_EQ(GetBalances1(&db, g, s), sum) << "goods " << g << " storage " << s;
        ++checked;
    }
    EXPECT_GT(checked, 0);
    EXPECT_FALSE(GetNewDocNumber(&db, nullptr, nullptr, TNewDocNumberRequest{dtOutInvoice}).isEmpty());
}
