// Additional-information fields without a database: the stored texts, the
// texts of list grids (checked against Free Pascal's FormatFloat and
// FormatDateTime), the reason filter and the reading of a types table.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "docs_common/AdvInfo.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Checks the conversions behind the additional fields with no database: values to stored text,
// stored text to grid text, the match of document reasons, and the reading of type rows. Most
// tests run tables of cases through one function, and in-memory datasets stand for the tables
// where a field or rows are needed. The last test takes its expected texts from a small Pascal
// program that it writes, compiles and runs. It also changes the process-wide format settings, so
// it has to restore them before it ends.
TEST(AdvInfo, StoredText)
{
    struct Case {
        Variant value;
        QString stored;
    };
    // Unassigned, Null and day 0 all become an empty text, so they cannot be told apart once
    // stored. Flags become "1" or "0", and a fraction gets the decimal comma: 1.5 is stored as
    // "1,5".
    const Case cases[] = {
        {Variant(), QString()},
        {Variant::Null(), QString()},
        {Variant(true), QStringLiteral("1")},
        {Variant(false), QStringLiteral("0")},
        {Variant::FromDateTime(0), QString()},
        {Variant::FromDateTime(EncodeDate(2026, 3, 17)), QStringLiteral("17.03.2026")},
        {Variant(QStringLiteral("текст")), QStringLiteral("текст")},
        {Variant(1.5), QStringLiteral("1,5")},
        {Variant(42), QStringLiteral("42")},
    };
    // The type name tells the cases apart in a failure message, as several of them expect the same
    // empty text.
    for (const Case& c : cases)
        EXPECT_EQ(AdvInfoValueToStr(c.value), c.stored) << c.value.TypeName().toStdString();
}

TEST(AdvInfo, GridTextOfStoredValues)
{
    struct Case {
        TAdvInfoTypeID type;
        QString format, stored, shown;
    };
    // With a single part in the flag format, false has nothing to show and gives an empty text.
    // The number "1 234,5" is read as 1234.5 and shown with two decimals as "1234,50"; "abc"
    // counts as 0. A text type ignores its format, so "12" stays "12" under "0.00".
    const Case cases[] = {
        // Flags: the first part for true, the second for everything false.
        {aitBool, QStringLiteral("Да;Нет"), QStringLiteral("1"), QStringLiteral("Да")},
        {aitBool, QStringLiteral("Да;Нет"), QStringLiteral("0"), QStringLiteral("Нет")},
        {aitBool, QStringLiteral("Да;Нет"), QStringLiteral("НЕТ"), QStringLiteral("Нет")},
        {aitBool, QStringLiteral("Да;Нет"), QString(), QStringLiteral("Нет")},
        {aitBool, QStringLiteral("Да;Нет"), QStringLiteral("ложь"), QStringLiteral("Нет")},
        {aitBool, QStringLiteral("Да"), QStringLiteral("no"), QString()},
        // Numbers read leniently: spaces dropped, either separator.
        {aitDouble, QStringLiteral("0.00"), QStringLiteral("1 234,5"), QStringLiteral("1234,50")},
        {aitDouble, QStringLiteral("0.00"), QStringLiteral("abc"), QStringLiteral("0,00")},
        // Dates read leniently; a text that is no date formats day 0.
        {aitDate, QStringLiteral("dd.mm.yy"), QStringLiteral("17.03.2026"), QStringLiteral("17.03.26")},
        {aitDate, QStringLiteral("yyyy"), QStringLiteral("2026-03-17"), QStringLiteral("2026")},
        // No format, or a text type: the stored text.
        {aitDate, QString(), QStringLiteral("не дата"), QStringLiteral("не дата")},
        {aitString, QStringLiteral("0.00"), QStringLiteral("12"), QStringLiteral("12")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TAdvInfoHelperClass::FormatStored(c.stored, c.format, c.type), c.shown)
            << c.type << " " << c.format.toStdString() << " " << c.stored.toStdString();

    // Through a field of a list dataset.
    TClientDataSet cds;
    cds.FieldDefs.Add(QStringLiteral("FVALUE"), ftString, 100);
    cds.CreateDataSet();
    cds.AppendRecord({Variant(QStringLiteral("1"))});
    // Once format and type are attached, the field's own DisplayText does the conversion, which is
    // how a grid gets it.
    TAdvInfoHelperClass::AttachToField(*cds.FieldByName(QStringLiteral("FVALUE")), QStringLiteral("Да;Нет"), aitBool);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("FVALUE"))->DisplayText(), QStringLiteral("Да"));
}

TEST(AdvInfo, ReasonFilterAndTypeIds)
{
    // An empty or blank list of reasons means the type applies to every reason.
    EXPECT_TRUE(AdvInfoReasonApplies(QString(), QStringLiteral("IN")));
    EXPECT_TRUE(AdvInfoReasonApplies(QStringLiteral("  "), QStringLiteral("IN")));
    // Semicolons and commas both separate codes, and blanks around a code are dropped.
    EXPECT_TRUE(AdvInfoReasonApplies(QStringLiteral("OUT; IN,MOVE"), QStringLiteral("IN")));
    EXPECT_TRUE(AdvInfoReasonApplies(QStringLiteral("OUT;IN"), QStringLiteral("in")));
    EXPECT_FALSE(AdvInfoReasonApplies(QStringLiteral("OUT;MOVE"), QStringLiteral("IN")));
    // A type with a list is refused when the document has no reason code.
    EXPECT_FALSE(AdvInfoReasonApplies(QStringLiteral("OUT;MOVE"), QString()));
    EXPECT_EQ(AdvInfoTypeFromInt(2), aitDouble);
    // Numbers outside the known types, negative ones too, fall back to text, which shows the
    // stored value unchanged.
    EXPECT_EQ(AdvInfoTypeFromInt(7), aitString);
    EXPECT_EQ(AdvInfoTypeFromInt(-1), aitString);
    EXPECT_EQ(AdvInfoToolBarName(12), QStringLiteral("advToolbar__AdvInfo__12"));
}

TEST(AdvInfo, ReadsTypesInTableOrder)
{
    TClientDataSet cds;
    // The table has no column for document reasons and a single colour column, so the reader has
    // to manage without the ones that are absent.
    cds.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    cds.FieldDefs.Add(QStringLiteral("TYPEID"), ftSmallint);
    cds.FieldDefs.Add(QStringLiteral("NAME"), ftString, 100);
    cds.FieldDefs.Add(QStringLiteral("FORMAT"), ftString, 100);
    cds.FieldDefs.Add(QStringLiteral("ISENABLED"), ftSmallint);
    cds.FieldDefs.Add(QStringLiteral("COLOR1"), ftInteger);
    cds.CreateDataSet();
    // 5000000000 does not fit in 32 bits, so an ID cut short on the way would show up in the check
    // below.
    cds.AppendRecord({Variant(int64_t(5000000000)), 1, QStringLiteral("Проверено"), QStringLiteral("Да;Нет"), 1, 255});
    // The awkward row: unknown type 9, no format, no colour and disabled. It must read as a text
    // type with an empty format.
    cds.AppendRecord({Variant(int64_t(3)), 9, QStringLiteral("Старое"), Variant::Null(), 0, Variant::Null()});
    // The ids run 5000000000, 3, 2, so a reader that sorted by id would be caught.
    cds.AppendRecord({Variant(int64_t(2)), 3, QStringLiteral("Срок"), QStringLiteral("dd.mm.yyyy"), 1, 0});
    ArrAdvInfoTypes all, enabled;
    ReadAdvInfoTypes(&cds, false, all);
    // Stops the test on a short result, since indexing a vector past its end is undefined.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].ID, int64_t(5000000000));
    EXPECT_EQ(all[0].TypeID, aitBool);
    EXPECT_EQ(all[0].color1, 255);
    EXPECT_TRUE(all[0].IsEnabled);
    EXPECT_EQ(all[1].TypeID, aitString);
    EXPECT_FALSE(all[1].IsEnabled);
    EXPECT_EQ(all[1].DisplayFormat, QString());
    enabled.push_back(TAdvInfoTypes{});  // emptied first
    ReadAdvInfoTypes(&cds, true, enabled);
    // Two and not three: the placeholder is gone and the disabled row was skipped, which leaves
    // the third row at index 1.
    ASSERT_EQ(enabled.size(), 2u);
    EXPECT_EQ(enabled[1].Name, QStringLiteral("Срок"));
}

// The grid texts of numbers and dates are the platform's FormatFloat and
// FormatDateTime: compare with what Free Pascal prints for the same cases.
TEST(AdvInfo, GridFormatsAsFreePascal)
{
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    // Without the compiler on the path there is nothing to compare with, so the test is skipped,
    // not failed.
    if (fpc.isEmpty()) GTEST_SKIP() << "fpc is not installed";
    // One number in two spellings: stored has the decimal comma our reader takes, pascal the point
    // that a Pascal literal needs. They must stay equal in value.
    struct NumCase {
        const char* format;
        const char* stored;
        const char* pascal;
    };
    // Some values sit halfway between two results, such as 2,5 under "0" and -0,00005 under four
    // decimals; Free Pascal's output decides the rounding, so no expected text is written here.
    const NumCase nums[] = {
        {"0.00", "1234,5", "1234.5"},           {"#,##0.00", "1234567,891", "1234567.891"},
        {"0.###", "0,1", "0.1"},                {"0", "2,5", "2.5"},
        {"0.00;-0.00;nil", "0", "0"},         {"#,##0.00;(#,##0.00)", "-98765,4", "-98765.4"},
        {"0.0000", "-0,00005", "-0.00005"},    {"00000", "42", "42"},
    };
    // The numbers repeat the date and time in stored, because the Pascal side builds its value
    // with EncodeDate and EncodeTime and does no parsing.
    struct DateCase {
        const char* format;
        const char* stored;
        int y, m, d, hh, nn;
    };
    const DateCase dates[] = {
        {"dd.mm.yyyy", "17.03.2026", 2026, 3, 17, 0, 0},
        {"d.m.yy", "05.01.2027", 2027, 1, 5, 0, 0},
        {"yyyy/mm/dd", "2026-12-31", 2026, 12, 31, 0, 0},
        {"dd.mm.yyyy hh:nn", "01.02.2026 09:05", 2026, 2, 1, 9, 5},
        {"\"Year\" yyyy", "01.02.2026", 2026, 2, 1, 0, 0},
    };
    // The separators are set explicitly, as the defaults may follow the machine's locale. They
    // must match the ones given to FormatSettings further down.
    QString src = QStringLiteral(
        "program advfmt;\n{$mode delphi}{$codepage utf8}\nuses SysUtils;\nbegin\n"
        "  DefaultFormatSettings.DecimalSeparator := ',';\n"
        "  DefaultFormatSettings.ThousandSeparator := ' ';\n"
        "  DefaultFormatSettings.DateSeparator := '.';\n"
        "  DefaultFormatSettings.TimeSeparator := ':';\n");
    // Makes a Pascal string literal, in which an apostrophe is written twice.
    auto quote = [](const char* s) { return QStringLiteral("'") + QString::fromUtf8(s).replace(u'\'', QStringLiteral("''")) + u'\''; };
    for (const NumCase& c : nums)
        src += QStringLiteral("  WriteLn(FormatFloat(%1, %2));\n").arg(quote(c.format), QString::fromLatin1(c.pascal));
    // Each arg call fills the lowest marker still left, so the calls must keep the order of %1 to
    // %6.
    for (const DateCase& c : dates)
        src += QStringLiteral("  WriteLn(FormatDateTime(%1, EncodeDate(%2,%3,%4) + EncodeTime(%5,%6,0,0)));\n")
                   .arg(quote(c.format))
                   .arg(c.y)
                   .arg(c.m)
                   .arg(c.d)
                   .arg(c.hh)
                   .arg(c.nn);
    src += QStringLiteral("end.\n");
    // Deletes the folder with the source and the program when the test ends, so it has to outlive
    // both processes.
    QTemporaryDir work;
    QFile f(work.filePath(QStringLiteral("advfmt.pas")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(src.toUtf8());
    // Closing writes out the buffered text; the compiler must not start on a half-written source.
    f.close();
    TTestProcess compile;
    compile.setWorkingDirectory(work.path());
    compile.start(fpc, {QStringLiteral("-Mdelphi"), QStringLiteral("-v0"), QStringLiteral("advfmt.pas")});
    ASSERT_TRUE(compile.waitForFinished(120000));
    ASSERT_EQ(compile.exitCode(), 0) << compile.readAllStandardOutput().toStdString();
    TTestProcess run;
    run.start(work.filePath(QStringLiteral("advfmt")), {});
    ASSERT_TRUE(run.waitForFinished(60000));
    // One line per case, the eight numbers first and then the five dates.
    const QStringList want = QString::fromUtf8(run.readAllStandardOutput()).split(u'\n');

    // FormatSettings is shared by the whole process. From here on only EXPECT checks are used,
    // which do not leave the test early, so the restore at the end is reached even after a
    // mismatch.
    TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = u',';
    FormatSettings().ThousandSeparator = u' ';
    FormatSettings().DateSeparator = u'.';
    FormatSettings().TimeSeparator = u':';
    // Runs on through both loops, so their order must stay that of the WriteLn calls.
    int line = 0;
    // value() gives an empty string past the end of the list, so output that is too short shows as
    // a mismatch and not as a crash; trimmed() drops a carriage return left by the split.
    for (const NumCase& c : nums)
        EXPECT_EQ(TAdvInfoHelperClass::FormatStored(QString::fromUtf8(c.stored), QString::fromUtf8(c.format), aitDouble),
                  want.value(line++).trimmed())
            << c.format;
    for (const DateCase& c : dates)
        EXPECT_EQ(TAdvInfoHelperClass::FormatStored(QString::fromUtf8(c.stored), QString::fromUtf8(c.format), aitDate),
                  want.value(line++).trimmed())
            << c.format;
    FormatSettings() = saved;
}
