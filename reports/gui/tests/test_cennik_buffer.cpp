// The price-tag list without a database: the label arithmetic against
// Python's round() and math.ceil, the label and price copies of a list, the
// card print settings dialog, the list of printed codes that cannot be read, and
// the count typed into its cell and the tick changed only by its own cell.
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "reports/gui/CennikBufferForm.h"
#include "reports/printtests/PrintTestUtils.h"
#include "core/Rational.h"
#include "core/gui/Prompts.h"
#include "core/gui/tests/TypeAhead.h"
#include "gridviews/ZnDBGrid.h"
#include "core/tests/TestEvents.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

// Quantity, denominator, labels per line.
struct LabelCase {
    int64_t Num, Dnmr;
    int PerLine;
};
const LabelCase kLabelCases[] = {{7, 1, 3},  {6, 1, 3},  {25, 10, 3}, {4, 10, 3}, {5, 10, 1}, {15, 10, 2},
                                 {35, 10, 3}, {1, 3, 1},  {2, 3, 1},   {10, 1, 4}, {1, 1, 3}, {0, 1, 3},
                                 {-2, 1, 1}, {45, 2, 5}, {9, 0, 2}};

TEST(CennikLabels, CountsAndLinesAgreeWithPython)
{
    // Python's round() rounds halves to the even neighbour; lines are
    // math.ceil of labels over labels per line, at least 1.
    QStringList exprs;
    for (const LabelCase& c : kLabelCases)
        exprs << QStringLiteral("(lambda n: (n, max(1, math.ceil(n / %3))))(round(%1 / %2))")
                     .arg(c.Num)
                     .arg(c.Dnmr == 0 ? 1 : c.Dnmr)
                     .arg(c.PerLine);
    TTestProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"), QStringLiteral("import math\nfor n, l in [") + exprs.join(u',') +
                                        QStringLiteral("]: print(n, l)")});
    if (!py.waitForFinished(kTestEventWaitMs) || py.exitCode() != 0) GTEST_SKIP() << "python3 is needed";
    const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(std::size(kLabelCases)));
    for (size_t i = 0; i < std::size(kLabelCases); ++i) {
        const LabelCase& c = kLabelCases[i];
        const int n = CennikLabelCount(c.Num, c.Dnmr);
        const QString got = QStringLiteral("%1 %2").arg(n).arg(CennikLabelLines(n, c.PerLine));
        EXPECT_EQ(got, lines[int(i)]) << c.Num << "/" << c.Dnmr << " by " << c.PerLine;
    }
    // The Part's own cases: 7 and 6 at three a line, 2.5 and 0.4.
    EXPECT_EQ(CennikLabelLines(CennikLabelCount(7, 1), 3), 3);
    EXPECT_EQ(CennikLabelLines(CennikLabelCount(6, 1), 3), 2);
    EXPECT_EQ(CennikLabelCount(25, 10), 2);
    EXPECT_EQ(CennikLabelCount(4, 10), 0);
}

// A list of four rows as AddID leaves it.
struct BufferRows {
    TClientDataSet ds;
    BufferRows()
    {
        ds.FieldDefs.Add(QStringLiteral("IsChecked"), ftSmallint);
        ds.FieldDefs.Add(QStringLiteral("NAME_GOODS"), ftString, 80);
        ds.FieldDefs.Add(QStringLiteral("BARCODE_CARDS"), ftString, 20);
        ds.FieldDefs.Add(QStringLiteral("BARCODE_GOODS"), ftString, 20);
        ds.FieldDefs.Add(QStringLiteral("QUANTITY"), ftLargeint);
        ds.FieldDefs.Add(QStringLiteral("QUANTITY_DNMR"), ftInteger);
        ds.FieldDefs.Add(QStringLiteral("QUANTITY_STRING"), ftString, 40);
        ds.FieldDefs.Add(QStringLiteral("BALANCE"), ftLargeint);
        ds.FieldDefs.Add(QStringLiteral("BALANCE_DNMR"), ftInteger);
        ds.FieldDefs.Add(QStringLiteral("SHELF_LIFE_CARDS"), ftDate);
        ds.CreateDataSet();
        add(1, "Аспирин", "4601234500014", nullptr, 7, 1, 2, 1);
        add(1, "Бинт", "0", nullptr, 6, 1, 6, 1);
        add(0, "Вата", "4601234500021", nullptr, 5, 1, 5, 1);
        add(1, "Глицин", "4601234500038", "4601234500038", 25, 10, 4, 10);
    }
    void add(int Checked, const char* Name, const char* Barcode, const char* Default, int64_t Q, int QD, int64_t B, int BD)
    {
        ds.Append();
        ds.FieldByName(QStringLiteral("IsChecked"))->SetAsInteger(Checked);
        ds.FieldByName(QStringLiteral("NAME_GOODS"))->SetAsString(QString::fromUtf8(Name));
        ds.FieldByName(QStringLiteral("BARCODE_CARDS"))->SetAsString(QString::fromUtf8(Barcode));
        if (Default) ds.FieldByName(QStringLiteral("BARCODE_GOODS"))->SetAsString(QString::fromUtf8(Default));
        ds.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(Q);
        ds.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetAsInteger(QD);
        ds.FieldByName(QStringLiteral("QUANTITY_STRING"))->SetAsString(TRational(Q, QD).AsNormString());
        ds.FieldByName(QStringLiteral("BALANCE"))->SetAsLargeInt(B);
        ds.FieldByName(QStringLiteral("BALANCE_DNMR"))->SetAsInteger(BD);
        ds.FieldByName(QStringLiteral("SHELF_LIFE_CARDS"))->SetAsDateTime(EncodeDate(2027, 3, 1));
        ds.Post();
    }
};

QStringList names(TDataSet& DS)
{
    QStringList r;
    for (DS.First(); !DS.Eof(); DS.Next()) r << DS.FieldByName(QStringLiteral("NAME_GOODS"))->AsString();
    return r;
}

TEST(CennikLabels, LabelCopySkipsUncheckedZeroAndDefaultBarcodes)
{
    EnsureTestApp<QApplication>();
    BufferRows rows;
    TClientDataSet copy;
    // Quantity, three a line: 7 gives 3 lines, the "0" batch none, the
    // unticked row none, 2.5 gives 2 labels in 1 line.
    BuildCennikLabelCopy(&copy, &rows.ds, {3, 0, false});
    const QString a = QStringLiteral("Аспирин"), g = QStringLiteral("Глицин");
    EXPECT_EQ(names(copy), (QStringList{a, a, a, g}));
    copy.First();
    EXPECT_EQ(copy.FieldByName(QStringLiteral("SHELF_LIFE_CARDS"))->AsDateTime(), EncodeDate(2027, 3, 1));
    EXPECT_TRUE(copy.FieldByName(QStringLiteral("BARCODE_GOODS"))->IsNull());
    // By balance, one a line: 2 labels of the first row; 0.4 of the last is skipped.
    BuildCennikLabelCopy(&copy, &rows.ds, {1, 1, false});
    EXPECT_EQ(names(copy), (QStringList{a, a}));
    // Goods with a default barcode are left out when asked.
    BuildCennikLabelCopy(&copy, &rows.ds, {3, 0, true});
    EXPECT_EQ(names(copy), (QStringList{a, a, a}));
}

TEST(CennikLabels, PriceCopyKeepsTheZeroBarcodeAndDropsUnticked)
{
    EnsureTestApp<QApplication>();
    BufferRows rows;
    TClientDataSet copy;
    BuildCennikPriceCopy(&copy, &rows.ds);
    EXPECT_EQ(names(copy), (QStringList{QStringLiteral("Аспирин"), QStringLiteral("Бинт"), QStringLiteral("Глицин")}));
}

class CennikWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureTestApp<QApplication>();
        ASSERT_TRUE(folders.Valid());
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            hints << Header.trimmed() + QStringLiteral("|") + Msg;
            return nullptr;
        });
    }
    void TearDown() override
    {
        SetHintHandler(nullptr);
        SetPrintSetupKartExec(nullptr);
    }
    TPrintTestFolders folders;
    QStringList hints;
};

TEST_F(CennikWindow, UnreadablePrintedCodesListIsSetAsideAndPrintingNeedsData)
{
    const QString file = GetAppDataFolder() + QStringLiteral("SavedGoodsPrint.cds");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The binary form another program writes.
        f.write(QByteArray("\x96\x19\xE0\xBD\x01\x00\x00\x00\x18\x00\x00\x00\x04\x00\x00\x00", 16));
    }
    TCennikBufferForm w;
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(file + QStringLiteral(".bad")));
    ASSERT_EQ(hints.size(), 1);
    EXPECT_TRUE(hints[0].startsWith(QStringLiteral("Ошибка при открытии файла списка распечатанных ценников|Сообщение: ")))
        << hints[0].toStdString();
    ASSERT_TRUE(w.TaSavedNN.Active());
    EXPECT_TRUE(w.TaSavedNN.IsEmpty());
    EXPECT_NE(w.TaSavedNN.FindField(QStringLiteral("LastDate")), nullptr);
    hints.clear();
    // An empty list prints nothing.
    w.PrintBarcode();
    w.PrintCennik();
    EXPECT_EQ(hints, (QStringList{QStringLiteral("|Данные не открыты"), QStringLiteral("|Данные не открыты")}));
    // A list that reads is taken as it is.
    w.TaSavedNN.SaveToFile(file);
    hints.clear();
    TCennikBufferForm again;
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    EXPECT_TRUE(again.TaSavedNN.Active());
}

TEST_F(CennikWindow, PrintSetupDialogChoicesAndRememberedKey)
{
    // Each case: what the user picks, the default, whether the third choice is off.
    SetPrintSetupKartExec([](TPrintSetupKartForm& F) {
        EXPECT_EQ(F.windowTitle(), QStringLiteral("Печать карточек"));
        EXPECT_FALSE(F.Check3->isEnabled());
        EXPECT_TRUE(F.Check1->isChecked());  // 3 asked, but disabled
        F.Check2->setChecked(true);
        F.CheckIsRecepted->setChecked(true);
        return int(QDialog::Accepted);
    });
    TPrintSetupKartResult r = ShowPrintSetupKart(true, true, 3);
    EXPECT_EQ(r.Choice, 2);
    EXPECT_TRUE(r.OnlyNotRecepted);
    SetPrintSetupKartExec([](TPrintSetupKartForm& F) {
        EXPECT_TRUE(F.Check3->isChecked());
        return int(QDialog::Rejected);
    });
    r = ShowPrintSetupKart(false, false, 3);
    EXPECT_EQ(r.Choice, 0);
}

// The count of a row is typed into its cell "Количество", every key queued for the window before
// the first is handled, and the labels follow it; a text that is no number is said and asked
// again (a zero denominator), Escape keeps the count. A double click changes only what it is on: the tick in
// "Печатать", the count in "Количество" (its editor), nothing in the other columns.
TEST_F(CennikWindow, TheCountIsTypedIntoItsCellAndADoubleClickChangesOnlyItsCell)
{
    BufferRows rows;
    TCennikBufferForm w;
    w.TakeRows(&rows.ds);
    w.resize(900, 400);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kTestEventWaitMs));
    TznDBGrid* grid = w.DBGridV2;
    TClientDataSet& t = w.TaNN;
    QWindow* window = w.windowHandle();
    // Makes the cell of the row (from 0) and the field current; its centre.
    const auto cell = [&](int Row, const char* Field) {
        t.First();
        t.MoveBy(Row);
        grid->SetSelectedField(t.FieldByName(QString::fromLatin1(Field)));
        grid->setFocus();
        return grid->visualRect(grid->currentIndex()).center();
    };
    const auto count = [&t](int Row) {
        t.First();
        t.MoveBy(Row);
        TField* d = t.FieldByName(QStringLiteral("QUANTITY_DNMR"));
        return TRational(t.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), d->IsNull() ? 1 : d->AsInteger());
    };
    const auto ticked = [&t](int Row) {
        t.First();
        t.MoveBy(Row);
        return t.FieldByName(QStringLiteral("IsChecked"))->AsInteger();
    };
    const struct {
        const char* Keys;
        TRational Count;
        int Labels;  // one a line, by the count
    } typed[] = {{"12", TRational(12, 1), 12}, {"2,5", TRational(5, 2), 2}, {"1 1/2", TRational(3, 2), 2}};
    for (const auto& c : typed) {
        cell(0, "QUANTITY_STRING");
        typeahead::PostKeys(window, QString::fromLatin1(c.Keys));
        typeahead::PostKey(window, Qt::Key_Return);
        ASSERT_TRUE(typeahead::HandleQueued());
        ASSERT_TRUE(WaitUntil([] { return RunningCellEditor() == nullptr; }));
        EXPECT_TRUE(count(0) == c.Count) << c.Keys << ": " << count(0).AsNormString().toStdString();
        EXPECT_EQ(t.FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString(), c.Count.AsNormString()) << c.Keys;
        TClientDataSet copy;
        BuildCennikLabelCopy(&copy, &t, {1, 0, false});
        EXPECT_EQ(names(copy).count(QStringLiteral("Аспирин")), c.Labels) << c.Keys;
        EXPECT_EQ(ticked(0), 1) << c.Keys;
    }
    // No count (a zero denominator): said, asked again; Escape leaves the count as it was.
    hints.clear();
    cell(1, "QUANTITY_STRING");
    typeahead::PostKey(window, Qt::Key_F2);
    typeahead::PostKeys(window, QStringLiteral("1/0"));
    typeahead::PostKey(window, Qt::Key_Return);
    // The user reads the message and leaves the editor asked again with Escape.
    SetHintHandler([this, window](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
        hints << Header.trimmed() + QStringLiteral("|") + Msg;
        typeahead::PostKey(window, Qt::Key_Escape);
        return nullptr;
    });
    ASSERT_TRUE(typeahead::HandleQueued());
    ASSERT_TRUE(WaitUntil([] { return RunningCellEditor() == nullptr; }));
    EXPECT_TRUE(count(1) == TRational(6, 1));
    ASSERT_EQ(hints.size(), 1);
    EXPECT_TRUE(hints[0].startsWith(QStringLiteral("Неверно введено количество|"))) << hints[0].toStdString();
    // Double clicks: the name changes nothing, the count opens its editor (Escape), the tick flips.
    EXPECT_EQ(ticked(2), 0);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell(2, "NAME_GOODS"));
    EXPECT_EQ(ticked(2), 0);
    typeahead::PostKey(window, Qt::Key_Escape);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell(2, "QUANTITY_STRING"));
    ASSERT_TRUE(WaitUntil([] { return RunningCellEditor() == nullptr; }));
    EXPECT_EQ(ticked(2), 0);
    EXPECT_TRUE(count(2) == TRational(5, 1));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell(2, "IsChecked"));
    EXPECT_EQ(ticked(2), 1);
    // Space in "Печатать" flips it back.
    cell(2, "IsChecked");
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(ticked(2), 0);
}

}  // namespace
