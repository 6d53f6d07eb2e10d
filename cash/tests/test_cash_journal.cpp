// The day journal: a header on a new day's file, 18 TAB-separated columns in
// the ANSI code page, texts that cannot shift the columns, a held file refused.
#include "cash/CashJournal.h"
#include "core/AnsiCodec.h"
#include "core/Exceptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/file.h>

namespace {

// Writes day journal lines into a temporary folder and compares the text of the resulting files.
// The helper reads a whole file, checks that it ends with CRLF and drops the empty part after the
// last one, so the size of its result is the header plus the rows. One test covers row content and
// the change of day, the other refusal when the file is locked or its folder cannot be created.
QStringList lines(const QString& Path)
{
    QFile f(Path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    return QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

}  // namespace

TEST(DayJournal, WritesAHeaderPerDayAndEighteenColumnsPerRow)
{
    SetAnsiCodec(QStringLiteral("windows-1251"));
    QTemporaryDir dir;
    TDayJournalLine l;
    // The tab, CR and LF each become one space, so "табл.", CR, LF, "№20" is expected back as
    // "табл.", two spaces, "№20".
    l.Name = QStringLiteral("Но-шпа\tтабл.\r\n№20");
    l.Storage = 7;
    l.Invoice = 12;
    l.DiscountPercInv = -5;
    l.DiscountWithSummaryInv = 150.5;
    l.ID = 99;
    l.Code = 3;
    l.Amount = 1;
    l.AmountDnmr = 10;
    l.Price = Currency::FromDouble(19.5);
    l.InoutRows = 44;
    l.Mark = QStringLiteral("010460\r\n010461");
    // One second before midnight: the third write, two seconds later, must open the next day's
    // file.
    const TDateTime late = EncodeDate(2026, 12, 14) + EncodeTime(23, 59, 59, 0);
    WriteDayJournalLine(l, dir.path(), late);
    l.IsOutInvoice = false;
    l.Mark.clear();
    WriteDayJournalLine(l, dir.path(), late);
    WriteDayJournalLine(l, dir.path(), EncodeDate(2026, 12, 15) + EncodeTime(0, 0, 1, 0));

    const QStringList day1 = lines(dir.filePath("2026_12_14.txt"));
    // Header plus two rows: the second write of the day adds no header.
    ASSERT_EQ(day1.size(), 3);
    EXPECT_EQ(day1[0], QStringLiteral("regdt\tid_storage\tid_invoice\tnum_doc\tdiscount_perc_inv\tid\tcode\tamount\tamount_dnmr\tprice\tName\t"
                                      "discount_perc\tcard\tseria\tid_inout_rows\tisout_invoice\tMARK\tdiscount_withsummary_inv"));
    EXPECT_EQ(day1[1], QStringLiteral("23:59:59\t7\t12\t0\t-5\t99\t3\t1\t10\t19.50\tНо-шпа табл.  №20\t0\t0\t\t44\t1\t010460  010461\t150.5"));
    const QStringList ret = day1[2].split(u'\t');
    // The split keeps empty parts, so the cleared mark still counts as a column and nothing after
    // it shifts.
    ASSERT_EQ(ret.size(), 18);
    EXPECT_EQ(ret[15], QStringLiteral("0"));
    EXPECT_EQ(ret[16], QString());
    const QStringList day2 = lines(dir.filePath("2026_12_15.txt"));
    ASSERT_EQ(day2.size(), 2);
    EXPECT_TRUE(day2[0].startsWith(QStringLiteral("regdt\t")));
    EXPECT_TRUE(day2[1].startsWith(QStringLiteral("00:00:01\t")));
}

TEST(DayJournal, AFileHeldByAnotherWriterRaisesAndKeepsItsLines)
{
    QTemporaryDir dir;
    const TDateTime day = EncodeDate(2026, 12, 14) + EncodeTime(10, 0, 0, 0);
    WriteDayJournalLine({}, dir.path(), day);
    QFile other(DayJournalFileName(dir.path(), day));
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    // An flock belongs to the open file, not the process, so this process can play the other
    // writer to itself.
    ASSERT_EQ(::flock(other.handle(), LOCK_EX | LOCK_NB), 0);
    EXPECT_THROW(WriteDayJournalLine({}, dir.path(), day), Exception);
    ::flock(other.handle(), LOCK_UN);
    // The header and the row written before the lock; the refused write added nothing.
    EXPECT_EQ(lines(other.fileName()).size(), 2);
    // A folder that cannot be made raises too.
    QFile blocker(dir.filePath("file"));
    // A plain file stands where the parent folder would have to be, so journal1 cannot be created
    // below it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(WriteDayJournalLine({}, dir.filePath("file/journal1"), day), Exception);
}
