// The script class TPriceLoader on the program's connection: its
// properties and slots, Field_Price_nds that holds nothing, a 64-bit ID_Price,
// FindPrice and a load, and the methods offered.
#include "docs_common/dbtests/DocsDbFixture.h"
#include "exchange/PriceLoader.h"
#include "exchange/PriceLoaderScript.h"
#include "scripting/MyFastScript.h"
#include "exchange/dbtests/PriceLoaderTesting.h"

namespace {

class PriceLoaderScriptTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        // The base class prepares the connection first. The registration must come before any
        // script that names TPriceLoader is compiled.
        DocsDmTest::SetUpTestSuite();
        RegisterPriceLoaderScripts();
    }
};

TEST_F(PriceLoaderScriptTest, ClassAsScriptsSeeIt)
{
    Exec(QStringLiteral("insert into orgs (id, name) values (701, 'Поставщик')"));
    Exec(QStringLiteral("insert into prices_headers (id, id_orgs) values (702, 701)"));
    const int64_t h = 702;
    // 2^53 + 1 is 9007199254740993, the first whole number that a double cannot hold. If ID_Price
    // passed through a double on its way to or from the script, it would come back ending in 992.
    const int64_t big = (int64_t(1) << 53) + 1;
    TMyFastScript s;
    // The script gathers its findings in one string. Setting CurrentPrice to 1 selects the second
    // slot, as slots count from 0, so PricesCount reads 2; it is put back to 1 before the load.
    // FindPrice then replaces the large test id with the real header, given through %1.
    s.Lines = QStringLiteral(
                  "var l: TPriceLoader; lines: TStringList; r: string;\n"
                  "begin\n"
                  "  l := TPriceLoader.Create(nil);\n"
                  "  l.InitFieldsToDefault;\n"
                  "  l.InitImportCDS;\n"
                  "  r := IntToStr(l.ImportCDS.FieldCount);\n"
                  "  l.ClearFields;\n"
                  "  l.Field_Name_GOODS := 'name_goods'; l.Field_Price := 'price'; l.Field_Quantity := 'amount';\n"
                  "  l.ShowWait := False;\n"
                  "  l.ID_Price := 9007199254740993;\n"
                  "  r := r + ' ' + IntToStr(l.ID_Price);\n"
                  "  l.CurrentPrice := 1;\n"
                  "  r := r + ' ' + IntToStr(l.PricesCount);\n"
                  "  l.Field_Price_nds := 'x';\n"
                  "  r := r + ' [' + l.Field_Price_nds + ']';\n"
                  "  l.PricesCount := 1;\n"
                  "  l.ID_Price := l.FindPrice(['id'], [%1]);\n"
                  "  lines := TStringList.Create;\n"
                  "  lines.Add('code'#9'name_goods'#9'price'#9'amount');\n"
                  "  lines.Add('S1'#9'Аспирин'#9'10,5'#9'3');\n"
                  "  l.LoadFromStrings(lines);\n"
                  "  r := r + ' ' + IntToStr(l.ResultCntAdd) + ' ' + l.ResultString;\n"
                  "  R := r;\n"
                  "  lines.Free; l.Free;\n"
                  "end.")
                  .arg(h)
                  .split(QLatin1Char('\n'));
    s.SetVariable(QStringLiteral("R"), QStringLiteral("string"), Variant(QString()));
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString() << " " << s.ErrorPos.toStdString();
    s.Execute();
    ASSERT_TRUE(s.ErrorMsg.isEmpty()) << s.ErrorMsg.toStdString();
    // In order: 34 default import fields, the 64-bit id unchanged, two price slots, an empty
    // Field_Price_nds although 'x' was assigned, one row added, and the closing message.
    EXPECT_EQ(s.GetVariable(QStringLiteral("R")).ToString(),
              U("34 ") + QString::number(big) + U(" 2 [] 1 Работа завершена"));
    // The row must be under header 702, which shows that the load used the id returned by
    // FindPrice.
    EXPECT_EQ(DM()->QueryValue(QStringLiteral("select count(*) from prices_rows where id_prices_headers = 702"), {}).ToInt64(), 1);
    // LoadFromDialog is not offered.
    for (const char* d : PriceLoaderScriptDeclarations()) EXPECT_FALSE(QString::fromUtf8(d).contains(QStringLiteral("LoadFromDialog")));
}
}  // namespace
