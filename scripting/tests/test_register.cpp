// The virtual register script driven the way the till drives a register.
#include "ScriptTestUtil.h"
#include "core/ClientDataSet.h"
#include "core/StringList.h"
#include "scripting/MyFastScript.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Loads the virtual register script from the source tree and plays the till's part. Input goes in
// as script variables, an entry function is called through Evaluate or CallFunction, and results
// come back in variables and in the receipt text file. The fixture compiles the script, tells it
// the file path and runs its main block before a test calls an entry. Files beside the receipt
// file carry the numbering from one script instance to the next.
QString readListText(const QString& path)
{
    // The script writes through TStringList, in the list's default encoding.
    TStringList l;
    l.LoadFromFile(path);
    return l.Text();
}

class RegisterTest : public ::testing::Test {
protected:
    // A new folder for each test, so document and shift numbers begin at 1 again and tests do not
    // depend on their order.
    QTemporaryDir dir;
    QString paper;
    TMyFastScript cash;
    // The script receives the address of this dataset, not a copy, so it has to stay alive while
    // receipts are being made.
    TClientDataSet rows;

    void SetUp() override
    {
        paper = dir.path() + QStringLiteral("/receipts.txt");
        cash.LoadFromFile((QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripting/scripts/virtual_register.pas")));
        // A fatal failure in SetUp makes the test framework skip the test body, so no entry is
        // called on a script that did not compile.
        ASSERT_TRUE(cash.Compile()) << cash.GetErrorString().toStdString();
        // Set between Compile and Execute, so the main block already runs with the test's own path
        // in place.
        cash.SetVariable(QStringLiteral("VirtualRegisterFile"), QStringLiteral("string"), Variant(paper));
        cash.Execute();  // the main block runs once per load
        // A run error of the main block is left in ErrorMsg, so it has to be looked at here.
        ASSERT_TRUE(cash.ErrorMsg.isEmpty()) << cash.ErrorMsg.toStdString();

        rows.FieldDefs.Add(QStringLiteral("NAME"), ftString, 100);
        rows.FieldDefs.Add(QStringLiteral("QUANTITY"), ftFloat);
        rows.FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
        rows.FieldDefs.Add(QStringLiteral("SUMMA"), ftFloat);
        rows.CreateDataSet();
        // 2 x 45.50 = 91.00, and with the 30.00 of the next row the receipt comes to 121.00, the
        // total the sale tests pass.
        rows.AppendRecord({Variant("Аспирин"), Variant(2.0), Variant(45.5), Variant(91.0)});
        rows.AppendRecord({Variant("Бинт"), Variant(1.0), Variant(30.0), Variant(30.0)});
    }

    // Fills the variables CASH_Execute works from. A second call overwrites the values of the
    // receipt before it. The dataset is the same two rows for any total, so a total of 30 or 10
    // does not match the sum of the rows.
    void setReceipt(double total, double paid, int kind, bool isReturn)
    {
        cash.SetVariable(QStringLiteral("Summary"), QStringLiteral("currency"), Variant(Currency::FromDouble(total)));
        cash.SetVariable(QStringLiteral("PaySummary"), QStringLiteral("currency"), Variant(Currency::FromDouble(paid)));
        cash.SetVariable(QStringLiteral("DiscountSummary"), QStringLiteral("double"), Variant(0.0));
        cash.SetVariable(QStringLiteral("ClientName"), QStringLiteral("string"), Variant(QString()));
        cash.SetVariable(QStringLiteral("ClientID"), QStringLiteral("integer"), Variant(0));
        cash.SetVariable(QStringLiteral("EMAIL"), QStringLiteral("string"), Variant(QStringLiteral("buyer@example.org")));
        cash.SetVariable(QStringLiteral("DOC_TYPE_CLOSE"), QStringLiteral("integer"), Variant(kind));
        cash.SetVariable(QStringLiteral("USER_NAME"), QStringLiteral("string"), Variant(QStringLiteral("Иванова")));
        cash.SetVariable(QStringLiteral("USER_ID"), QStringLiteral("integer"), Variant(3));
        cash.SetVariable(QStringLiteral("IsReturn"), QStringLiteral("boolean"), Variant(isReturn));
        cash.SetVariable(QStringLiteral("IsCorrection"), QStringLiteral("boolean"), Variant(false));
        cash.SetVariable(QStringLiteral("NUMBER_DOC"), QStringLiteral("integer"), Variant(0));
        cash.SetVariable(QStringLiteral("Dataset"), QStringLiteral("TDataset"), Variant::FromObject(&rows));
    }
};

}  // namespace

// Sales and returns share one sequence of document numbers: the sale gets 1 and the return after
// it gets 2.
TEST_F(RegisterTest, SaleReturnAndNumbers)
{
    EXPECT_TRUE(cash.FindLocal(QStringLiteral("Cash_CheckDevice")));  // case does not matter
    EXPECT_TRUE(cash.FindLocal(QStringLiteral("CASH_Execute")));
    EXPECT_FALSE(cash.FindLocal(QStringLiteral("RTLCC_Execute")));
    cash.Evaluate(QStringLiteral("CASH_CheckDevice"));
    EXPECT_EQ(cash.GetVariable(QStringLiteral("VarDevice")).ToString(), QStringLiteral("VIRTUAL:00000000VIRTUAL1"));

    // 200 paid for 121 gives the change of 79 that the receipt text must show.
    setReceipt(121.0, 200.0, 0, false);
    cash.Evaluate(QStringLiteral("CASH_Execute"));
    EXPECT_EQ(cash.GetVariable(QStringLiteral("ResultDocumentNumber")).ToInt(), 1);
    EXPECT_EQ(cash.GetVariable(QStringLiteral("ResultSessionNumber")).ToString(), QStringLiteral("1"));
    EXPECT_EQ(cash.GetVariable(QStringLiteral("ResultSerialNumber")).ToString(), QStringLiteral("00000000VIRTUAL1"));
    // Kept to compare with the paper: the sign reported to the program and the one printed must be
    // the same.
    const QString sign = cash.GetVariable(QStringLiteral("ResultDocumentSignFN")).ToString();
    EXPECT_EQ(sign.size(), 10);
    QString text = readListText(paper);
    EXPECT_TRUE(text.contains(QStringLiteral("КАССОВЫЙ ЧЕК / ПРИХОД")));
    // A decimal point or a comma is accepted. Only the form with the point also requires the
    // product name on the line right above the amounts.
    EXPECT_TRUE(text.contains(QStringLiteral("Аспирин\r\n  2 x 45.50 = 91.00")) || text.contains(QStringLiteral("  2 x 45,50 = 91,00")));
    EXPECT_TRUE(text.contains(QStringLiteral("Кассир Иванова")));
    EXPECT_TRUE(text.contains(QStringLiteral("СДАЧА: 79")));
    EXPECT_TRUE(text.contains(QStringLiteral("ФП ") + sign));

    // A return of 30 with nothing paid in cash and kind 2, which the paper must show as a non-cash
    // amount.
    setReceipt(30.0, 0.0, 2, true);
    cash.Evaluate(QStringLiteral("CASH_Execute"));
    EXPECT_EQ(cash.GetVariable(QStringLiteral("ResultDocumentNumber")).ToInt(), 2);
    text = readListText(paper);
    EXPECT_TRUE(text.contains(QStringLiteral("ВОЗВРАТ ПРИХОДА")));
    EXPECT_TRUE(text.contains(QStringLiteral("БЕЗНАЛИЧНЫМИ: 30")));

    cash.Evaluate(QStringLiteral("CASH_GetNumbers"));
    // Two documents have been made so far, so the number asked for separately must agree with the
    // last receipt.
    EXPECT_EQ(cash.GetVariable(QStringLiteral("ResultDocumentNumberFN")).ToString(), QStringLiteral("2"));
    EXPECT_EQ(cash.GetVariable(QStringLiteral("ResultDocumentSignFN")).ToString(), QString());
}

// Follows the drawer and the shift through one script instance: cash in, a refused cash out, the
// register report, a Z report, a sale in the next shift and a slip. The order matters, because the
// final checks look for traces of the earlier steps.
TEST_F(RegisterTest, ShiftCashAndReports)
{
    cash.SetVariable(QStringLiteral("Summary"), QStringLiteral("currency"), Variant(Currency::FromInt(500)));
    cash.Evaluate(QStringLiteral("Cash_DoSummaryIn"));
    // The drawer holds the 500 just put in, so taking out 800 must be refused.
    cash.SetVariable(QStringLiteral("Summary"), QStringLiteral("currency"), Variant(Currency::FromInt(800)));
    try {
        cash.Evaluate(QStringLiteral("Cash_DoSummaryOut"));
        // FAIL returns from the test and throws nothing, so the handler below cannot swallow it.
        FAIL() << "taking out more than the drawer holds must fail";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("В кассе недостаточно наличных"))) << e.Message().toStdString();
    }
    TStringList names, values;
    // The test owns both lists and the script only fills them. They run in parallel, a name and
    // its value at the same index, so their counts must be equal.
    cash.SetVariable(QStringLiteral("ResultRegisterListNames"), QStringLiteral("TStrings"), Variant::FromObject(&names));
    cash.SetVariable(QStringLiteral("ResultRegisterListValues"), QStringLiteral("TSTrings"), Variant::FromObject(&values));
    cash.Evaluate(QStringLiteral("Cash_RegistersReport"));
    ASSERT_EQ(names.Count(), 3);
    EXPECT_EQ(values.Count(), 3);
    EXPECT_EQ(names.Get(2), QStringLiteral("Наличных в кассе"));

    // Evaluate takes a whole expression, so arguments can be written into the text of the call.
    cash.Evaluate(QStringLiteral("CASH_CheckShiftState(True,False)"));
    // The Z report ends shift 1, and the sale after it must therefore come back with session
    // number 2.
    cash.Evaluate(QStringLiteral("CASH_ZReport"));
    setReceipt(10.0, 10.0, 0, false);
    cash.Evaluate(QStringLiteral("CASH_Execute"));
    EXPECT_EQ(cash.GetVariable(QStringLiteral("ResultSessionNumber")).ToString(), QStringLiteral("2"));

    // The till's slip printing passes its eight arguments in order.
    TStringList slip;
    slip.Add(QStringLiteral("Слип оплаты картой"));
    std::vector<Variant> args{Variant::FromObject(&slip), Variant(true), Variant(2), Variant(true), Variant(true), Variant(QStringLiteral("8<")),
                              Variant(3), Variant(0)};
    cash.CallFunction(QStringLiteral("CASH_PRINTTEXT"), args);
    // The paper is added to, not rewritten: the deposit and the Z report printed earlier are still
    // there after the slip.
    const QString text = readListText(paper);
    EXPECT_EQ(text.count(QStringLiteral("Слип оплаты картой")), 2);
    EXPECT_TRUE(text.contains(QStringLiteral("---8<")));
    EXPECT_TRUE(text.contains(QStringLiteral("ВНЕСЕНИЕ 500")));
    EXPECT_TRUE(text.contains(QStringLiteral("Z-ОТЧЕТ смена 1")));
}

TEST_F(RegisterTest, NumberingSurvivesARestartAndAnEntryFailsOnDemand)
{
    setReceipt(121.0, 200.0, 0, false);
    cash.Evaluate(QStringLiteral("CASH_Execute"));
    // The entry is named in lower case but must still match CASH_XReport, since names are compared
    // without case.
    cash.SetVariable(QStringLiteral("FailNextEntry"), QStringLiteral("string"), Variant(QStringLiteral("cash_xreport")));
    EXPECT_THROW(cash.Evaluate(QStringLiteral("CASH_XReport")), Exception);
    cash.Evaluate(QStringLiteral("CASH_XReport"));  // only the next call fails

    // The program starts again: the register goes on from its state file.
    TMyFastScript again;
    again.LoadFromFile(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripting/scripts/virtual_register.pas"));
    ASSERT_TRUE(again.Compile()) << again.GetErrorString().toStdString();
    // The same path is the only link to the first instance; with another one the numbering would
    // begin anew.
    again.SetVariable(QStringLiteral("VirtualRegisterFile"), QStringLiteral("string"), Variant(paper));
    again.Execute();
    ASSERT_TRUE(again.ErrorMsg.isEmpty()) << again.ErrorMsg.toStdString();
    // Only the total and the rows are given this time. The other receipt variables stay unset, and
    // the journal below shows that such a receipt counts as a sale.
    again.SetVariable(QStringLiteral("Summary"), QStringLiteral("currency"), Variant(Currency::FromInt(10)));
    again.SetVariable(QStringLiteral("Dataset"), QStringLiteral("TDataset"), Variant::FromObject(&rows));
    again.Evaluate(QStringLiteral("CASH_Execute"));
    // The X report took no document number and did not end the shift, so this receipt is number 2
    // in shift 1.
    EXPECT_EQ(again.GetVariable(QStringLiteral("ResultDocumentNumber")).ToInt(), 2);
    EXPECT_EQ(again.GetVariable(QStringLiteral("ResultSessionNumber")).ToString(), QStringLiteral("1"));
    TStringList journal;
    journal.LoadFromFile(paper + QStringLiteral(".journal"));
    ASSERT_EQ(journal.Count(), 3);  // two receipts and the X report
    // A line holds the document number, the shift, the title and the amount in hundredths: 121.00
    // is written as 12100 and 10.00 as 1000. The X report that failed on demand left no line.
    EXPECT_EQ(journal.Get(0), QStringLiteral("1;1;КАССОВЫЙ ЧЕК / ПРИХОД;12100"));
    EXPECT_EQ(journal.Get(2), QStringLiteral("2;1;КАССОВЫЙ ЧЕК / ПРИХОД;1000"));
}
