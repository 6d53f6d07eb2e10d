// The till's small rules without a database: which cell editor a typed key
// opens, typed marks, gift counts (checked with Python's fractions), bare-sum
// refusals, the window cascade and the sound of a moment by time of day.
#include "cash/CashInvoiceLoad.h"
#include "cash/CashSounds.h"
#include "cash/CashTill.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// CashCellEditFor maps a column name and the typed character to the editor to open, or to ceNone
// when that column does not take the character.
TEST(CashTill, TypedKeysOpenTheColumnsEditor)
{
    // Key 8 is Backspace and 0 is the null character. Backspace opens the editor in QUANTITY but
    // not in PRICE, and 0 opens it in QUANTITY_STRING. A space is refused in NAME and accepted in
    // MNN, so the columns do not share one rule for letters.
    const struct {
        const char* Field;
        char16_t Key;
        TCashCellEdit Want;
    } cases[] = {
        {"QUANTITY", u'5', ceQuantity},        {"QUANTITY", u'a', ceNone},          {"QUANTITY", 8, ceQuantity},
        {"QUANTITY_STRING", u'3', ceQuantityString}, {"QUANTITY_STRING", 0, ceQuantityString},
        {"QUANTITY_STRING", u'x', ceNone},     {"BARCODE", u'4', ceCode},           {"BARCODE", u'-', ceNone},
        {"MARKS_SGTIN", u'0', ceCode},         {"CODE", u'Б', ceGoodsCode},         {"ID_GOODS", u'7', ceIDGoods},
        {"ID_CARDS", u'q', ceNone},            {"NAME", u'а', ceName},              {"NAME", u' ', ceNone},
        {"MNN", u' ', ceMNN},                  {"SERIA", u'/', ceSeria},            {"PRICE", u'1', cePrice},
        {"PRICE", 8, ceNone},                  {"COMMENTS", u'к', ceComments},      {"SUMMA", u'1', ceNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CashCellEditFor(QLatin1String(c.Field), QChar(c.Key)), c.Want) << c.Field << " " << int(c.Key);
}

// The last argument of CashTypedCodeAllowed is the right. Without it the column and the length of
// the code decide; with it the full mark passes in both columns tried here.
TEST(CashTill, MarksTypedIntoTheBarcodeColumnNeedTheRight)
{
    const QString ean = QStringLiteral("4601234500017");
    const QString mark = QStringLiteral("01046012345000172100000000000A");
    // The size is asserted first because the checks with the right mean something only if the mark
    // is longer than what BARCODE takes without it.
    ASSERT_EQ(mark.size(), 30);
    EXPECT_TRUE(CashTypedCodeAllowed(QStringLiteral("BARCODE"), ean, false));
    // The limit without the right lies between these two: 19 digits pass and 20 are refused.
    EXPECT_TRUE(CashTypedCodeAllowed(QStringLiteral("BARCODE"), QStringLiteral("1234567890123456789"), false));
    EXPECT_FALSE(CashTypedCodeAllowed(QStringLiteral("BARCODE"), QStringLiteral("12345678901234567890"), false));
    // In MARKS_BARCODES even the 13-digit code that BARCODE accepted is refused, so a short length
    // does not help there.
    EXPECT_FALSE(CashTypedCodeAllowed(QStringLiteral("MARKS_BARCODES"), ean, false));
    EXPECT_TRUE(CashTypedCodeAllowed(QStringLiteral("BARCODE"), mark, true));
    EXPECT_TRUE(CashTypedCodeAllowed(QStringLiteral("MARKS_SGTIN"), mark, true));
}

TEST(CashTill, TypedQuantities)
{
    EXPECT_EQ(CashParseQuantity(QStringLiteral("3")), TRational(3));
    // Blanks around the text are ignored, a slash makes an exact fraction, and a comma is the
    // decimal sign: 1,5 becomes 3/2.
    EXPECT_EQ(CashParseQuantity(QStringLiteral(" 1/2 ")), TRational(1, 2));
    EXPECT_EQ(CashParseQuantity(QStringLiteral("1,5")), TRational(3, 2));
    // Empty text, text that is no number and a zero denominator must all throw, so the caller
    // never gets a made-up quantity.
    for (const char* bad : {"", "abc", "1/0"})
        EXPECT_THROW(CashParseQuantity(QLatin1String(bad)), Exception) << bad;
}

TEST(CashTill, GiftCountsAsPythonFractionsGiveThem)
{
    // With Multiple off the threshold counts once: for a Quantity of 3, buying 2 gives 0, while 3
    // and 6 both give 1. With it on, 7 bought gives 2. Results stay exact fractions, as 3/2 in the
    // seventh row. The last row has a Quantity of zero and expects 0, not an exception.
    const struct {
        TRational Bought, Quantity, Gift;
        bool Multiple;
        TRational Want;
    } cases[] = {
        {TRational(7), TRational(3), TRational(1), true, TRational(2)},
        {TRational(5), TRational(3), TRational(0), true, TRational(5)},
        {TRational(2), TRational(3), TRational(1), false, TRational(0)},
        {TRational(3), TRational(3), TRational(1), false, TRational(1)},
        {TRational(6), TRational(3), TRational(1), false, TRational(1)},
        {TRational(6), TRational(3), TRational(0), false, TRational(1)},
        {TRational(7, 2), TRational(1, 2), TRational(1, 2), true, TRational(3, 2)},
        {TRational(9, 2), TRational(3, 2), TRational(1, 3), true, TRational(1)},
        {TRational(0), TRational(0), TRational(1), true, TRational(0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CashGiftCount(c.Bought, c.Quantity, c.Gift, c.Multiple), c.Want)
            << c.Bought.AsNormString().toStdString() << " / " << c.Quantity.AsNormString().toStdString();
}

TEST(CashTill, BareSumRefusals)
{
    int sec = 0;
    TCashBareSum s;
    // The section is filled in first, so the zero sum is the only ground for refusal in the next
    // two calls.
    s.Section = 1;
    EXPECT_EQ(CashBareSumError(s, false, sec), QStringLiteral("Нельзя пробить нулевую сумму"));
    // The third argument is an output set along with the refusal: the text is the same for both
    // values of the flag, but the number is 10 without it and 5 with it.
    EXPECT_EQ(sec, 10);
    EXPECT_EQ(CashBareSumError(s, true, sec), QStringLiteral("Нельзя пробить нулевую сумму"));
    EXPECT_EQ(sec, 5);
    // Now the sum is valid and the section is missing. That is refused only while the flag is
    // false; the same data passes with true.
    s.Sum = Currency::FromDouble(100);
    s.Section = 0;
    EXPECT_EQ(CashBareSumError(s, false, sec), QStringLiteral("Необходимо указать отдел"));
    EXPECT_EQ(CashBareSumError(s, true, sec), QString());
    s.Section = 2;
    EXPECT_EQ(CashBareSumError(s, false, sec), QString());
}

TEST(CashTill, WindowCascade)
{
    const QRect screen(0, 0, 1280, 800);
    // The new corner is the given point moved by 40 each way (100 + 40, 50 + 40), and the size
    // shrinks by the same 40. The right and bottom edges therefore stay where a 600 x 400 window
    // placed at 100, 50 would have them.
    EXPECT_EQ(CashIncPos(QRect(0, 0, 600, 400), 100, 50, screen), QRect(140, 90, 560, 360));
    // Past the right and bottom edges: cut at them.
    const QRect cut = CashIncPos(QRect(0, 0, 1200, 800), 100, 50, screen);
    // Uncut, the window would reach 140 + 1160 = 1300 across and 90 + 760 = 850 down on a 1280 x
    // 800 screen. The corner stays put and only the size gives way. QRect::right() is left + width
    // - 1, so the edges are compared with the screen's own right() and bottom().
    EXPECT_EQ(cut.left(), 140);
    EXPECT_EQ(cut.top(), 90);
    EXPECT_EQ(cut.right(), screen.right());
    EXPECT_EQ(cut.bottom(), screen.bottom());
}

TEST(CashTill, SoundOfAMomentByTimeOfDay)
{
    QTemporaryDir dir;
    {
        // The table lives only in this block, so the checks below work on what was read back from
        // the file.
        auto t = NewAudioFilesTable();
        // A negative bound is stored as Null, which leaves that side of the time window open.
        const auto add = [&](const char* type, const char* file, double lo, double hi) {
            t->Append();
            t->FieldByName(QStringLiteral("Type"))->SetValue(QString::fromLatin1(type));
            t->FieldByName(QStringLiteral("FileName"))->SetValue(QString::fromLatin1(file));
            t->FieldByName(QStringLiteral("MinTime"))->SetValue(lo < 0 ? Variant::Null() : Variant::FromDateTime(lo));
            t->FieldByName(QStringLiteral("MaxTime"))->SetValue(hi < 0 ? Variant::Null() : Variant::FromDateTime(hi));
            t->Post();
        };
        add("PageSave", "morning.wav", EncodeTime(9, 0, 0, 0), EncodeTime(12, 0, 0, 0));
        add("PageSave", "always.wav", -1, -1);
        add("PageNew", "early.wav", -1, EncodeTime(8, 0, 0, 0));
        t->SaveToFile(dir.filePath("AudioFiles.cds"));
    }
    // A missing file gives a null pointer, not an empty table or an exception.
    EXPECT_EQ(LoadAudioFiles(dir.filePath("none.cds")), nullptr);
    auto t = LoadAudioFiles(dir.filePath("AudioFiles.cds"));
    ASSERT_NE(t, nullptr);
    // The moments carry a date while the stored bounds are bare times, so the choice has to drop
    // the date part.
    const TDateTime day = EncodeDate(2026, 12, 14);
    // At 10:00 both PageSave rows fit; the one with bounds, which was also appended first, is
    // expected. At 15:00 only the unbounded row is left.
    EXPECT_EQ(ChooseEventSound(*t, QStringLiteral("PageSave"), day + EncodeTime(10, 0, 0, 0)), QStringLiteral("morning.wav"));
    EXPECT_EQ(ChooseEventSound(*t, QStringLiteral("PageSave"), day + EncodeTime(15, 0, 0, 0)), QStringLiteral("always.wav"));
    // The event type is matched without regard to case.
    EXPECT_EQ(ChooseEventSound(*t, QStringLiteral("pagesave"), day + EncodeTime(10, 0, 0, 0)), QStringLiteral("morning.wav"));
    EXPECT_EQ(ChooseEventSound(*t, QStringLiteral("PageNew"), day + EncodeTime(7, 59, 0, 0)), QStringLiteral("early.wav"));
    // One minute past the upper bound no PageNew row fits, and the result is an empty string, as
    // it is for a type with no rows.
    EXPECT_EQ(ChooseEventSound(*t, QStringLiteral("PageNew"), day + EncodeTime(8, 1, 0, 0)), QString());
    EXPECT_EQ(ChooseEventSound(*t, QStringLiteral("PagePeriod"), day + EncodeTime(10, 0, 0, 0)), QString());
}

TEST(CashTill, InvoiceSearchRefusalsAndExactSearchUpperCasesBothSides)
{
    // The refusals come in a fixed order: storage, then text, then fields. Each step below repairs
    // just one of them to reach the next.
    TInvoiceSearch s;
    s.Text = QStringLiteral("ПР-1");
    EXPECT_EQ(InvoiceSearchRefusal(s), QStringLiteral("Не указан склад (торговая точка)!"));
    s.Storage = 5;
    s.Text = QStringLiteral("  ");
    EXPECT_EQ(InvoiceSearchRefusal(s), QStringLiteral("Не указан текст для поиска!"));
    s.Text = QStringLiteral("пр-10452 ");
    // With these two flags cleared no search field is chosen, and the number field set afterwards
    // is enough to make the search valid.
    s.InfoPreq = s.InfoReason = false;
    EXPECT_EQ(InvoiceSearchRefusal(s), QStringLiteral("Не указано ни одно из полей для поиска в приходных документах"));
    s.NumberDocOrgs = true;
    EXPECT_EQ(InvoiceSearchRefusal(s), QString());
    s.Exact = true;
    TLkParams p;
    const QString sql = InvoiceSearchSQL(s, EncodeDate(2026, 12, 14), p);
    EXPECT_TRUE(sql.contains(QStringLiteral("upper(a.number_doc_orgs) = :V"))) << sql.toStdString();
    EXPECT_FALSE(sql.contains(QStringLiteral("info_preq =")));
    // One chosen field means one text parameter, after the two that precede it. The typed text
    // arrives there trimmed and in upper case, to match the upper() around the column.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[2].second.ToString(), QStringLiteral("ПР-10452"));
    // Seven days: from the 8th.
    EXPECT_EQ(p[0].second.ToDouble(), EncodeDate(2026, 12, 8));
}

TEST(CashTill, MarkCodesOfAnInvoiceRow)
{
    const QString gtin = QStringLiteral("04601234500017"), serial = QStringLiteral("ABCDEFGHIJKL1");
    // The mark is 01, the 14-digit goods number, 21, a 13-character serial, the group separator
    // (character 29) and a tail.
    const QString mark = QStringLiteral("01") + gtin + QStringLiteral("21") + serial + QChar(29) + QStringLiteral("91EE06");
    QString code, sgtin;
    // From a full mark the code is kept whole, while the short form joins the goods number and the
    // serial without 01, 21 and the tail.
    InvoiceMarkCodes(mark, QString(), code, sgtin);
    EXPECT_EQ(code, mark);
    EXPECT_EQ(sgtin, gtin + serial);
    // With only the short form given, the code is rebuilt by putting 01 and 21 back. The separator
    // and the tail cannot be recovered, so it is shorter than the scanned mark.
    InvoiceMarkCodes(QString(), gtin + serial, code, sgtin);
    EXPECT_EQ(code, QStringLiteral("01") + gtin + QStringLiteral("21") + serial);
    EXPECT_EQ(sgtin, gtin + serial);
}
