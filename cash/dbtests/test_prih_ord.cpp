// Cash receipt orders on the demo shop: saving, reloading, the refusals, the
// remembered texts, an outgoing invoice's data, the picker's list, and the
// amount in words against num2words.
#include "cash/PrihOrd.h"
#include "cash/dbtests/CashTestShop.h"
#include "core/tests/TestEvents.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Works on the shared demo database, so the tests compare row counts before and after or look rows
// up by id.
class PrihOrdTest : public CashShopTest {
protected:
    static int64_t count(const QString& Sql) { return LkInt64(LkValue(DB(), nullptr, Sql)); }
    // A complete order that can be saved as it stands. Tests change single fields of it, so a
    // refusal can only come from the changed one.
    static TPrihOrdData order()
    {
        TPrihOrdData d;
        d.Date = EncodeDate(2026, 12, 14);
        d.Number = QStringLiteral("17");
        d.Storage = LkInt64(LkValue(DB(), nullptr, QStringLiteral("select id from orgs where code = 'ST1'")));
        d.StorageText = QStringLiteral("Аптека");
        d.Summa = Currency::FromDouble(1234.5);
        d.NDS = Currency::FromDouble(12.3);
        d.Osnov = QStringLiteral("Выручка\r\nза день");
        d.KS = QStringLiteral("50");
        return d;
    }
};

TEST_F(PrihOrdTest, SavingTwiceKeepsOneRowAndLoadingShowsWhatWasStored)
{
    const TDateTime now = EncodeDate(2026, 12, 14) + EncodeTime(18, 5, 0, 0);
    const int64_t before = count(QStringLiteral("select count(*) from in_payments"));
    TPrihOrdData d = order();
    // Id 0 inserts a new order and returns its key. Passing that key back, as below, updates the
    // same row, so two saves add one row in all.
    const int64_t id = SavePrihOrd(DB(), 0, d, now);
    ASSERT_NE(id, 0);
    d.Summa = Currency::FromInt(999);
    EXPECT_EQ(SavePrihOrd(DB(), id, d, now), id);
    EXPECT_EQ(count(QStringLiteral("select count(*) from in_payments")), before + 1);
    EXPECT_EQ(count(QStringLiteral("select type_doc from in_payments where id = ") + QString::number(id)), 1);
    const TPrihOrdData back = LoadPrihOrd(DB(), id);
    EXPECT_EQ(back.Summa, Currency::FromInt(999));
    EXPECT_EQ(back.Number, "17");
    EXPECT_EQ(back.Osnov, d.Osnov);
    EXPECT_EQ(back.Date, EncodeDate(2026, 12, 14));
    EXPECT_EQ(back.Storage, d.Storage);

    // A number with letters stays as typed; a payer typed but not chosen is not stored.
    d.Number = QStringLiteral("17-А");
    d.Agent = 0;
    d.AgentText = QStringLiteral("Иванов");
    SavePrihOrd(DB(), id, d, now);
    // The numeric column stays null because "17-А" is not a number, yet loading must still return
    // the text as typed.
    EXPECT_TRUE(LkValue(DB(), nullptr, QStringLiteral("select number_doc from in_payments where id = ") + QString::number(id)).IsNull());
    const TPrihOrdData again = LoadPrihOrd(DB(), id);
    EXPECT_EQ(again.Number, "17-А");
    EXPECT_EQ(again.AgentText, "");
    // Loading id 0 gives an empty order with a zero sum and does not throw.
    EXPECT_EQ(LoadPrihOrd(DB(), 0).Summa, Currency());
}

TEST_F(PrihOrdTest, AnOrderWithoutSumOrDateIsRefused)
{
    const int64_t before = count(QStringLiteral("select count(*) from in_payments"));
    TPrihOrdData noSum = order();
    noSum.Summa = Currency();
    TPrihOrdData noDate = order();
    // A date of 0 means that none was given.
    noDate.Date = 0;
    for (const auto& [d, msg] : {std::pair{noSum, "Сумма не указана"}, std::pair{noDate, "Не указана дата"}}) {
        try {
            SavePrihOrd(DB(), 0, d, Now());
            // ADD_FAILURE lets the loop go on, so the second refusal is checked even if the first
            // one is missing.
            ADD_FAILURE() << msg;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(msg));
        }
    }
    // Both refusals must come before anything is written.
    EXPECT_EQ(count(QStringLiteral("select count(*) from in_payments")), before);
}

TEST_F(PrihOrdTest, RememberedTextsKeepLineBreaks)
{
    QTemporaryDir dir;
    TAppIniFile ini(dir.filePath("o.ini"));
    TPrihOrdData d = order();
    SavePrihOrdTexts(&ini, QStringLiteral("TShowRosnSummaryForm"), d);
    // An ini value takes one line, so the line break is stored as a marker and turned back into a
    // break on reading.
    EXPECT_EQ(ini.ReadString("TShowRosnSummaryForm", "osnov", ""), "Выручка<ENTERSEPARATOR>за день");
    TPrihOrdData r;
    RestorePrihOrdTexts(&ini, QStringLiteral("TShowRosnSummaryForm"), r);
    EXPECT_EQ(r.Osnov, d.Osnov);
    EXPECT_EQ(r.KS, "50");
    TPrihOrdData none;
    RestorePrihOrdTexts(&ini, QString(), none);  // no section: nothing remembered
    EXPECT_EQ(none.KS, "");
}

TEST_F(PrihOrdTest, AnOutgoingInvoiceFillsTheOrderAndTheReasonOnlyWhenEmpty)
{
    const int64_t inv = count(QStringLiteral("select min(id) from out_invoices"));
    // Known sums and an invoice number are written first, so the expected texts do not depend on
    // the demo data.
    LkExec(DB(), nullptr, QStringLiteral("update out_invoices set summary_price = 150, summary_nds = 15, number_fact = 'F7' where id = :id"),
           {{QStringLiteral("id"), Variant(inv)}});
    TPrihOrdData d;
    TDateTime date = 0;
    ASSERT_TRUE(FillPrihOrdFromOutInvoice(DB(), inv, d, date));
    EXPECT_EQ(d.Summa, Currency::FromInt(150));
    EXPECT_EQ(d.NDS, Currency::FromInt(15));
    EXPECT_TRUE(d.Osnov.startsWith("Накладная N ")) << d.Osnov.toStdString();
    // The date comes back through the last argument and is the one printed in the reason. The two
    // parts of the reason are separated by a bare carriage return.
    EXPECT_TRUE(d.Osnov.contains("\rСчет-фактура N F7 от " + DateToStr(date)));
    // A reason that is already filled in must survive a second fill.
    d.Osnov = QStringLiteral("своё");
    FillPrihOrdFromOutInvoice(DB(), inv, d, date);
    EXPECT_EQ(d.Osnov, "своё");
    // An unknown invoice is reported by the return value, not by an exception.
    EXPECT_FALSE(FillPrihOrdFromOutInvoice(DB(), 987654321, d, date));
}

// For each document kind the picker's query is run and its row count compared with a plain count
// over the same table and storage.
TEST_F(PrihOrdTest, ThePickerListsEachKindWithItsRows)
{
    struct Case {
        TDocumentType Type;
        const char* Table;
    };
    const int64_t storage = order().Storage;
    // Saves one order first, so the list of incoming payments has at least one row to show.
    SavePrihOrd(DB(), 0, order(), Now());
    for (const Case& c : {Case{dtInInvoice, "in_invoices"}, Case{dtOutInvoice, "out_invoices"}, Case{dtInPayment, "in_payments"},
                          Case{dtOutPayment, "out_payments"}}) {
        SCOPED_TRACE(c.Table);
        // Empty variants are passed for the two limits, so only the storage narrows the list.
        const TDocListQuery q = BuildDocListQuery(c.Type, Variant(), Variant(), storage);
        TLkParams p;
        for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it)
            p.push_back({it.key(), it.value()});
        const std::vector<TLkRow> rows = LkRows(DB(), nullptr, q.SQL, p);
        // The payment lists show only rows with type_doc 1, the value SavePrihOrd stores, so the
        // plain count needs the same condition.
        const QString typed = c.Type == dtInPayment || c.Type == dtOutPayment ? QStringLiteral(" and type_doc = 1") : QString();
        EXPECT_EQ(int64_t(rows.size()), count(QStringLiteral("select count(*) from %1 where id_storage = %2").arg(QLatin1String(c.Table)).arg(storage) + typed));
        if (c.Type == dtInInvoice && !rows.empty())
            EXPECT_EQ(rows.front()["ROWS_COUNT"].ToInt64(),
                      count(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ") + rows.front()["ID"].ToString()));
    }
    // A kind without a list gives an empty query, which callers have to check before running it.
    EXPECT_TRUE(BuildDocListQuery(dtShet, Variant(), Variant(), 0).SQL.isEmpty());
    EXPECT_EQ(DocListCaption(dtOutInvoice), "Список расходных накладных");
}

TEST(PrihOrdWords, AmountInWordsAgreesWithNum2words)
{
    // Stray letters and the exponent form are both refused, although "1e20" would pass as a number
    // elsewhere.
    for (const char* bad : {"12x", "1e20", "abc"}) {
        try {
            PrihOrdSumWords(QString::fromLatin1(bad), nullptr);
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Неправильный формат суммы\nили слишком большое число!");
        }
    }
    // A blank sum is not an error and gives empty words.
    EXPECT_EQ(PrihOrdSumWords(QStringLiteral("  "), nullptr), "");
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("num2words"));
    if (tool.isEmpty())
        GTEST_SKIP() << "num2words is not installed";
    // The values cover the forms where Russian numerals change: 21 ends in "один", 112 has a teen,
    // and 2000 needs the feminine "две".
    for (int v : {1, 21, 112, 2000, 45678, 1234567}) {
        TTestProcess p;
        p.start(tool, {QStringLiteral("-l"), QStringLiteral("ru"), QString::number(v)});
        ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
        const QString expected = QString::fromUtf8(p.readAllStandardOutput()).simplified();
        QString ours = PrihOrdSumWords(QString::number(v) + QStringLiteral(",00"), nullptr).toLower();
        // The order's text goes on with the currency, so it is cut before " рубл". For 21 that
        // leaves "двадцать один", which is all that num2words prints.
        ours = ours.left(ours.indexOf(QStringLiteral(" рубл"))).simplified();
        // num2words says "один миллион" / "одна тысяча" where the order says it too.
        EXPECT_EQ(ours, expected) << v;
    }
}

}  // namespace
