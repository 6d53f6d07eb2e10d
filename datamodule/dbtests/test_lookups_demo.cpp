// The lookups over the demo shop: every goods barcode leads back to its
// goods, organisation cards to their organisation, and a goods item's
// balance in a storage is the sum of its batches' balances there.
#include "db/demo/DemoData.h"

#include "datamodule/Balances.h"
#include "datamodule/Barcodes.h"
#include "datamodule/LookupSql.h"
#include "datamodule/Numbering.h"
#include "settings/MyDBIniFile.h"
#include "db/FbClient.h"
#include "db/testing/DbTestFixture.h"
#include "core/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>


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

// A counter that starts (a new database, a new period, after a reset) goes on
// after the numbers the demo's own documents already carry in its scope,
// under every numbering setting; without counters the documents decide alone.
TEST(LookupsDemo, NewNumbersGoOnAfterTheDocumentsOfTheirScope)
{
    TestDatabase base;
    TFbDatabase& db = *base.DB();
    FillDemoShop(&db);
    TMyDBIniFile ini(&db);
    struct Case {
        const char* Setting;
        int Refresh;       // RefrNakladNomer: 0 day ... 3 year, -1 never again
        bool Through;      // one sequence across storages
        bool NoCounters;   // DisableGensInDocs
    };
    const Case cases[] = {
        {"every day", 0, false, false},
        {"every year", 3, false, false},
        {"never again, per storage", -1, false, false},
        {"never again, one sequence", -1, true, false},
        {"no counters", 0, false, true},
    };
    for (const char* table : {"in_invoices", "out_invoices"}) {
        const auto last = LkRows(&db, nullptr,
                                 QStringLiteral("select first 1 number_doc, date_doc, id_storage from %1 where number_doc "
                                                "is not null order by cast(number_doc as integer) desc")
                                     .arg(QLatin1String(table)));
        ASSERT_EQ(last.size(), 1u);
        const int64_t highest = LkStr(last[0][QStringLiteral("NUMBER_DOC")]).toLongLong();
        ASSERT_GE(highest, 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(table) + ": " + c.Setting);
            ini.WriteInteger(QStringLiteral("common"), QStringLiteral("RefrNakladNomer"), c.Refresh);
            ini.WriteBool(QStringLiteral("common"), QStringLiteral("SkvozNakladNomer"), c.Through);
            ini.WriteBool(QStringLiteral("common"), QStringLiteral("DisableGensInDocs"), c.NoCounters);
            LkExec(&db, nullptr, QStringLiteral("delete from db_generators where name starting with 'GEN_DOCS_'"));
            for (const char* gen : {"GEN_DOCS_0", "GEN_DOCS_1"})
                db.ExecuteImmediate(QStringLiteral("alter sequence %1 restart with 0").arg(QLatin1String(gen)));
            TNewDocNumberRequest r;
            r.Type = QLatin1String(table) == QLatin1String("in_invoices") ? dtInInvoice : dtOutInvoice;
            r.DateDoc = LkDouble(last[0][QStringLiteral("DATE_DOC")]);
            r.StorageID = LkInt64(last[0][QStringLiteral("ID_STORAGE")]);
            EXPECT_EQ(GetNewDocNumber(&db, nullptr, &ini, r), QString::number(highest + 1));
            // A counter that has started simply goes on.
            if (!c.NoCounters) EXPECT_EQ(GetNewDocNumber(&db, nullptr, &ini, r), QString::number(highest + 2));
        }
    }
    ini.WriteInteger(QStringLiteral("common"), QStringLiteral("RefrNakladNomer"), 0);
    ini.WriteBool(QStringLiteral("common"), QStringLiteral("SkvozNakladNomer"), false);
    ini.WriteBool(QStringLiteral("common"), QStringLiteral("DisableGensInDocs"), false);
}

// The whole demo shop numbers its invoices uniquely within their kind and
// year, and the numbering helper goes on after them for every storage and
// reason: a new invoice never repeats a demo number.
TEST(LookupsDemo, TheDemosInvoiceNumbersAreUniqueAndNewOnesGoOn)
{
    TestDatabase base;
    TFbDatabase& db = *base.DB();
    FillWholeDemo(&db);
    TMyDBIniFile ini(&db);
    const TDateTime today = std::floor(Now());
    for (const auto& [table, type] : {std::pair{"in_invoices", dtInInvoice}, std::pair{"out_invoices", dtOutInvoice}}) {
        SCOPED_TRACE(table);
        const QString t = QString::fromLatin1(table);
        EXPECT_EQ(LkInt64(LkValue(&db, nullptr,
                                  QStringLiteral("select count(*) from (select number_doc, extract(year from date_doc) as y from %1"
                                                 " group by 1, 2 having count(*) > 1)").arg(t))),
                  0);
        const int64_t highest = LkInt64(LkValue(&db, nullptr,
                                                QStringLiteral("select max(cast(trim(number_doc) as bigint)) from %1 where"
                                                               " trim(number_doc) similar to '[0-9]{1,18}' and extract(year from"
                                                               " date_doc) = extract(year from current_date)").arg(t)));
        ASSERT_GE(highest, 1);
        int64_t expected = highest;
        for (const char* storage : {"ST1", "ST2"})
            for (const char* reason : {"IN", "OUT", "CASH"}) {
                TNewDocNumberRequest r{type};
                r.DateDoc = today;
                r.StorageID = LkInt64(LkValue(&db, nullptr, QStringLiteral("select id from orgs where code = :c"),
                                             {{QStringLiteral("c"), QString::fromLatin1(storage)}}));
                r.ReasonID = LkInt64(LkValue(&db, nullptr, QStringLiteral("select id from doc_reasons where code = :c"),
                                             {{QStringLiteral("c"), QString::fromLatin1(reason)}}));
                EXPECT_EQ(GetNewDocNumber(&db, nullptr, &ini, r), QString::number(++expected)) << storage << " " << reason;
            }
    }
}
