// The price-list loader without a database: its slots grow and shrink, the
// name check refuses a load before any file is read, and the import table
// has one text column per configured name in the loader's order.
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "exchange/PriceLoader.h"

#include <gtest/gtest.h>

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

const QString kGoodsMessage = U("Не указано ни имя поля, которое обозначает наименования товаров, ни имя поля, обозначающего "
                                "код товаров. Необходимо хотя бы наличие одного из них.");
const QString kPriceMessage = U("Не указано имя поля, которое обозначает цену товаров, или поля \"цена без НДС\" и \"НДС\"");

TEST(PriceLoader, SlotsGrowAndShrink)
{
    TPriceLoader l;
    EXPECT_EQ(l.PricesCount(), 1);
    EXPECT_EQ(l.ID_Price(), 0);
    EXPECT_TRUE(l.Field_Price().isEmpty());
    l.SetID_Price(7);
    l.Field_Price() = QStringLiteral("p0");
    l.SetCurrentPrice(2);  // past the end: the set grows
    EXPECT_EQ(l.PricesCount(), 3);
    EXPECT_EQ(l.ID_Price(), 0);
    EXPECT_TRUE(l.Field_Quantity().isEmpty());
    l.SetPricesCount(1);  // the current slot falls back into the set
    EXPECT_EQ(l.CurrentPrice(), 0);
    EXPECT_EQ(l.ID_Price(), 7);
    EXPECT_EQ(l.Field_Price(), QStringLiteral("p0"));
    l.SetPricesCount(0);
    EXPECT_THROW(l.ID_Price(), Exception);
}

TEST(PriceLoader, NameCheckBeforeTheFileIsRead)
{
    struct Case {
        const char* what;
        std::function<void(TPriceLoader&)> setup;
        QString message;  // empty: passes
    };
    const Case cases[] = {
        {"fresh loader", [](TPriceLoader&) {}, kGoodsMessage},
        {"defaults", [](TPriceLoader& l) { l.InitFieldsToDefault(); }, QString()},
        {"code only, no price",
         [](TPriceLoader& l) { l.Field_Code_Goods = QStringLiteral("code_goods"); }, kPriceMessage},
        {"price without VAT, no VAT column",
         [](TPriceLoader& l) {
             l.Field_Name_Goods = QStringLiteral("name_goods");
             l.Field_price_without_nds = QStringLiteral("net");
         },
         kPriceMessage},
        {"price without VAT and VAT",
         [](TPriceLoader& l) {
             l.Field_Name_Goods = QStringLiteral("name_goods");
             l.Field_price_without_nds = QStringLiteral("net");
             l.Field_NDS = QStringLiteral("nds");
         },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPriceLoader l;
        c.setup(l);
        if (c.message.isEmpty()) {
            EXPECT_NO_THROW(l.CheckKeyFields());
            continue;
        }
        try {
            l.LoadFromTXT(QStringLiteral("/nonexistent/price.txt"));
            ADD_FAILURE() << "no refusal";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);  // not the missing file's error
        }
    }
}

TEST(PriceLoader, ImportTableColumns)
{
    TPriceLoader l;
    l.ClearFields();
    l.Field_Name_Goods = QStringLiteral("name_goods");
    l.Field_Price() = QStringLiteral("price");
    l.InitImportCDS();
    TClientDataSet* t = l.ImportCDS();
    ASSERT_TRUE(t->Active());
    ASSERT_EQ(t->FieldCount(), 2);
    EXPECT_EQ(t->Fields(0)->FieldName(), QStringLiteral("name_goods"));
    EXPECT_EQ(t->Fields(0)->Size(), 300);
    EXPECT_EQ(t->Fields(1)->FieldName(), QStringLiteral("price"));
    EXPECT_EQ(t->Fields(1)->Size(), 50);
    EXPECT_FALSE(t->LogChanges);

    // All defaults: 34 columns, code first, the slot's price ninth, the
    // countries' directory identifier last.
    l.InitFieldsToDefault();
    l.InitImportCDS();
    ASSERT_EQ(t->FieldCount(), 34);
    EXPECT_EQ(t->Fields(0)->FieldName(), QStringLiteral("code"));
    EXPECT_EQ(t->Fields(8)->FieldName(), QStringLiteral("price"));
    EXPECT_EQ(t->Fields(16)->FieldName(), QStringLiteral("amount"));
    EXPECT_EQ(t->Fields(26)->FieldName(), QStringLiteral("COMMENTS"));
    EXPECT_EQ(t->Fields(26)->Size(), 1000);
    EXPECT_EQ(t->Fields(33)->FieldName(), QStringLiteral("id_countries_sx"));
}
}  // namespace
