// Our SGTIN registry window without widgets: the filter object as Python's
// json reads it (a typed quote stays inside its string, members in the
// service's order), the selection finders and the grouping of chosen rows by
// place of activity, over two boxes of three packs.
#include "core/ClientDataSet.h"
#include "datamodule/MdlpCodes.h"
#include "mdlp/MdlpSgtinsSearch.h"
#include "core/tests/TestEvents.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// What python3's json makes of {"filter":{Members}}: the members' names in
// order, and each value, one "name=value" line each (lists joined by ",").
QString PythonReads(const QString& Members)
{
    TTestProcess py;
    py.setProcessChannelMode(QProcess::SeparateChannels);
    py.start("python3", {"-c",
                         "import sys, json\n"
                         "f = json.loads(sys.stdin.read())['filter']\n"
                         "for k, v in f.items():\n"
                         "    print(k + '=' + (','.join(v) if isinstance(v, list) else v))\n"});
    py.write(("{\"filter\":{" + Members + "}}").toUtf8());
    py.closeWriteChannel();
    if (!py.waitForFinished(kTestEventWaitMs) || py.exitCode() != 0) return "python: " + QString::fromUtf8(py.readAllStandardError());
    return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
}

TEST(MdlpSgtinsFilter, TextsReadBackByPython)
{
    TMdlpSgtinsFilter all;
    all.SysID = " 00000000100001 ";
    all.INN = "7701234567";
    all.ProdName = "Ибупрофен";
    all.SellName = "Нурофен \"Экспресс\", \\ 200";  // a quote and a backslash typed by the user
    all.Batch = "NF2207";
    all.GTIN = "04601234500210";
    all.SGTIN = " 046012345002105NUROF0000001 | 046012345002105NUROF0000002 ";
    all.SSCC = "146012345000000026";
    all.LastTracingFrom = QDate(2026, 12, 1);
    all.LastTracingTo = QDate(2026, 12, 15);
    all.EmissionFrom = QDate(2026, 1, 2);
    all.EmissionTo = QDate(2026, 3, 4);
    all.Source = 1;
    all.Status = 10;  // the tenth row of the status table
    ASSERT_EQ(TMDLPUtils::SGTINStatuses().size(), 54);
    ASSERT_EQ(TMDLPUtils::SGTINStatuses()[9].first, "in_circulation");

    TMdlpSgtinsFilter one;
    one.SGTIN = "046012345002105NUROF0000001|";
    one.Source = 2;
    TMdlpSgtinsFilter breakout;  // text that tried to add a member of its own
    breakout.ProdName = "x\",\"sys_id\":\"other";

    const struct {
        const char* Name;
        TMdlpSgtinsFilter F;
        QString Python;
    } cases[] = {
        {"nothing set", TMdlpSgtinsFilter{}, ""},
        {"every criterion",
         all,
         "sys_id=00000000100001\ninn=7701234567\nprod_name=Ибупрофен\nsell_name=Нурофен \"Экспресс\", \\ 200\n"
         "batch=NF2207\ngtin=04601234500210\nsgtins=046012345002105NUROF0000001,046012345002105NUROF0000002\n"
         "pack3_id=146012345000000026\nlast_tracing_op_date_from=2026-12-01\nlast_tracing_op_date_to=2026-12-15\n"
         "emission_operation_date_from=2026-01-02\nemission_operation_date_to=2026-03-04\nsource=legacy\n"
         "status=in_circulation"},
        {"one code", one, "sgtin=046012345002105NUROF0000001\nsource=primary"},
        {"a quote cannot add a member", breakout, "prod_name=x\",\"sys_id\":\"other"},
    };
    for (const auto& c : cases) {
        const QString text = MdlpSgtinsFilterText(c.F);
        EXPECT_EQ(PythonReads(text), c.Python) << c.Name << ": " << text.toStdString();
    }
    EXPECT_EQ(MdlpSgtinsFilterText(one), "\"sgtin\":\"046012345002105NUROF0000001\",\"source\":\"primary\"");
}

TEST(MdlpSgtinsFilter, ListsOfTheWindow)
{
    const QStringList status = MdlpSgtinsStatusItems();
    ASSERT_EQ(status.size(), 55);
    EXPECT_EQ(status[0], "ВСЕ");
    EXPECT_EQ(status[10], "В обороте");
    EXPECT_EQ(MdlpSgtinsWithdrawalItems(),
              (QStringList{"ВСЕ", "Выбыл по документу", "Продан в розницу", "Выбыл через РВ", "Выбыл для оказания мед.помощи",
                           "Выбыл по льготному рецепту"}));
    const QStringList our = MdlpSgtinsOurStatusItems();
    ASSERT_EQ(our.size(), 7);
    EXPECT_EQ(our.first(), "Все");
    EXPECT_EQ(our.last(), "Найдено и не отгружено");
}

// Two boxes of three packs on two places, a loose pack without a place and
// a box row without a pack code.
class TwoBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* f : {"sgtin", "pack3_id", "expiration_date", "out_invoices_doc_reason_iscash", "sys_id"})
            C.FieldDefs.Add(f, ftString, 50);
        C.FieldDefs.Add("id_in_invoices_marks", ftLargeint);
        C.CreateDataSet();
        struct R {
            const char *Sgtin, *Box, *Expiry, *Cash, *Place;
            int64_t Mark;
        } rows[] = {
            {"S1", "B2", "31.12.2028", "", "00000000100002", 11},
            {"S2", "B2", "01.01.2020", "V", "00000000100002", 0},
            {"S3", "B2", "", "", "00000000100002", 13},
            {"S4", "B1", "31.12.2028", "V", "00000000100001", 14},
            {"S5", "B1", "bad date", "", "00000000100001", 15},
            {"S6", "B1", "31.12.2028", "", "00000000100001", 16},
            {"S7", "", "01.06.2026", "", "", 17},
            {"", "B3", "", "", "00000000100001", 0},
        };
        for (const R& r : rows) {
            C.Append();
            C.FieldByName("sgtin")->SetAsString(r.Sgtin);
            C.FieldByName("pack3_id")->SetAsString(r.Box);
            C.FieldByName("expiration_date")->SetAsString(r.Expiry);
            C.FieldByName("out_invoices_doc_reason_iscash")->SetAsString(r.Cash);
            C.FieldByName("sys_id")->SetAsString(r.Place);
            if (r.Mark) C.FieldByName("id_in_invoices_marks")->SetAsLargeInt(r.Mark);
            C.Post();
        }
        C.SetRecNo(5);
    }
    TClientDataSet C;
};

TEST_F(TwoBoxes, FindersPickTheirRowsAndKeepTheCurrentOne)
{
    const TDateTime today = EncodeDate(2026, 12, 15);
    EXPECT_EQ(MdlpSgtinsFind(&C, TMdlpSgtinsFinder::FirstInBox, today), (QList<int>{1, 4, 8}));
    EXPECT_EQ(MdlpSgtinsFind(&C, TMdlpSgtinsFinder::InBoxes, today), (QList<int>{1, 2, 3, 4, 5, 6, 8}));
    EXPECT_EQ(MdlpSgtinsFind(&C, TMdlpSgtinsFinder::CashReceipts, today), (QList<int>{2, 4}));
    EXPECT_EQ(MdlpSgtinsFind(&C, TMdlpSgtinsFinder::Expired, today), (QList<int>{2, 7}));
    EXPECT_EQ(C.RecNo(), 5);
}

TEST_F(TwoBoxes, MarksGatheredPerPlaceInSortedOrder)
{
    const QList<TMdlpPlaceMarks> p = MdlpMarksByPlace(&C, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(p.size(), 2);  // the loose pack without a place takes no part
    EXPECT_EQ(p[0].SysID, "00000000100001");
    EXPECT_EQ(p[0].SGTIN, (QStringList{"S4", "S5", "S6"}));
    EXPECT_EQ(p[0].SSCC, QStringList{"B3"});
    EXPECT_EQ(p[0].Marks, (QList<int64_t>{14, 15, 16}));
    EXPECT_EQ(p[1].SysID, "00000000100002");
    EXPECT_EQ(p[1].SGTIN, (QStringList{"S1", "S2", "S3"}));
    EXPECT_EQ(p[1].Marks, (QList<int64_t>{11, 13}));
    EXPECT_EQ(C.RecNo(), 5);
    EXPECT_TRUE(MdlpMarksByPlace(&C, {7}).isEmpty());
}

}  // namespace
