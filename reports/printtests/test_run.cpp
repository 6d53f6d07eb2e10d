// Runs of a printed form without the dispatcher: actions, copies on one
// sheet with the column warning, repetitions, variables, print settings.
#include "core/DataFolder.h"
#include "core/Currency.h"
#include "core/FormatSettings.h"
#include "core/SettingsHooks.h"
#include "core/StringList.h"
#include "core/VarUtils.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/QRExpr.h"
#include "reports/printed_forms/QRRun.h"
#include "reports/printed_forms/RepoEdit.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QTemporaryDir>
#include <tuple>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

// Keeps the text of every printed page and the jobs.
struct RunFakeOutput : IQRPrintOutput {
    // One entry per streamed page, so the size of the list is the number of pages laid out.
    QStringList Pages;
    // Jobs pile up over the whole test and are not cleared between runs, so the tests expect
    // running totals.
    std::vector<TQRPrintJob> Jobs;
    QStringList PrinterNames() override { return {QStringLiteral("Kitchen")}; }
    // The job is noted before the pages are streamed, so it is counted even if streaming stops
    // early. The copy count is recorded but not acted on: a job of two copies still adds its pages
    // once.
    bool Print(TQRPrinter& Printer, const TQRPrintJob& Job, TMyWait* Wait) override
    {
        Jobs.push_back(Job);
        return QRStreamPages(Printer, [&](const TQRPage& P) { Pages << P.Text(); }, Wait);
    }
};

// The members depend on one another in order of declaration: the folders come first and go last,
// and the editor is built after the form it points to and destroyed before it.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test runs as a process of its own beside the others: the local
        // print settings go to the test's own folder, not the program's.
        ASSERT_TRUE(m_folders.Valid());
        // The output hook is global and keeps the address of a fixture member, so TearDown has to
        // take it out again before the fixture goes.
        SetQRPrintOutput(&out);
        // This name reaches the disk: the settings land in ini/Batches.ini, and saved variants are
        // listed under it.
        edit.ReportName = QStringLiteral("Batches");
        edit.Master = &data.ds;
        edit.DataSets = {&data.ds};
        // Title and message are joined into one string, so a test can search for a piece of either
        // with a single contains().
        edit.OnNotice = [this](const QString& T, const QString& M) { notices << T + u'|' + M; };
    }
    void TearDown() override
    {
        SetQRPrintOutput(nullptr);
    }
    TPrintTestFolders m_folders;
    RunFakeOutput out;
    // The first number is the count of records, here five.
    Batches data{5, 10};
    BatchReport rep;
    TRepoEdit edit{&rep.form};
    QStringList notices;
};

// Buttons, copies, one-sheet printing and repetitions run on the same editor, so each part builds
// on the state left by the one before. The job total goes 0, 1, 2, 5 and stays at 5 for the
// data-only run.
TEST_F(RunTest, ActionsCopiesAndOneSheet)
{
    // Both buttons come back as the result without anything being printed.
    for (int b : {0, 4}) {
        edit.RepoButton = b;
        EXPECT_EQ(edit.DoReportWTDialog(false), b);
    }
    EXPECT_TRUE(out.Jobs.empty());

    edit.RepoButton = 1;
    edit.CurrCount = 2;
    edit.CurrPrinterName = QStringLiteral("Kitchen");
    int afterReport = 0, afterPrint = 0;
    edit.AfterReport = [&](TRepoEdit*) { ++afterReport; };
    edit.AfterPrint = [&](TRepoEdit*) { ++afterPrint; };
    // The report's printer settings go with the job.
    TQuickRep& r = *rep.form.Report();
    // These are set before the run because the job is filled from the report while it runs; the
    // values are read back from Jobs[0] below.
    r.OutputBin = 2;
    r.ColorMode = 1;
    r.PrintQuality = 300;
    r.Collate = true;
    EXPECT_EQ(edit.DoReportWTDialog(false), 1);
    // A fatal check, because the lines below index the first job and must not run on an empty
    // vector.
    ASSERT_EQ(out.Jobs.size(), 1u);
    EXPECT_EQ(out.Jobs[0].Copies, 2);
    EXPECT_EQ(out.Jobs[0].PrinterName, QStringLiteral("Kitchen"));
    EXPECT_EQ(out.Jobs[0].Bin, 2);
    EXPECT_EQ(out.Jobs[0].ColorMode, 1);
    EXPECT_EQ(out.Jobs[0].PrintQuality, 300);
    EXPECT_TRUE(out.Jobs[0].Collate);
    EXPECT_EQ(afterReport, 1);
    EXPECT_EQ(afterPrint, 1);

    // Three copies on one sheet of a two-column report: the warning, one
    // column, and the report three times in one job of one copy.
    out.Pages.clear();
    // Two columns together with CurrInOnePaper bring up the notice. The run changes the report
    // itself, so Columns is still 1 afterwards.
    rep.form.Report()->Columns = 2;
    edit.CurrCount = 3;
    edit.CurrInOnePaper = 1;
    // The default printer's display name is not passed on: the job carries an empty printer name
    // instead.
    edit.CurrPrinterName = QRDefaultPrinterName();
    EXPECT_EQ(edit.DoReportWTDialog(false), 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("число колонок <>1")));
    EXPECT_EQ(rep.form.Report()->Columns, 1);
    ASSERT_EQ(out.Jobs.size(), 2u);
    EXPECT_EQ(out.Jobs[1].Copies, 1);
    EXPECT_EQ(out.Jobs[1].PrinterName, QString());
    // The title occurs once per report, so three hits on one page mean that the copies were laid
    // out one after another on the same sheet.
    EXPECT_EQ(out.Pages.join(u'\n').count(QStringLiteral("Партии товара")), 3);
    EXPECT_EQ(out.Pages.size(), 1);

    // Repetitions: each prints once and ends with the after-report step.
    edit.CurrInOnePaper = 0;
    // CurrCount is still 3 here, yet the total rises from 2 to 5: one job per repetition, with the
    // copies left to the job rather than multiplied into nine jobs.
    edit.RepetitionCount = 3;
    afterReport = 0;
    EXPECT_EQ(edit.DoReportWTDialog(false), 1);
    EXPECT_EQ(out.Jobs.size(), 5u);
    EXPECT_EQ(afterReport, 3);
    EXPECT_EQ(edit.Repetition, 3);

    // Data only: the steps run, nothing prints.
    edit.RepetitionCount = 1;
    // Button 10 is returned like the others. The need-data event fires once, while the job total
    // stays at 5.
    edit.RepoButton = 10;
    int needData = 0;
    edit.OnNeedData = [&](TRepoEdit*) { ++needData; };
    EXPECT_EQ(edit.DoReportWTDialog(false), 10);
    EXPECT_EQ(out.Jobs.size(), 5u);
    EXPECT_EQ(needData, 1);
}

TEST_F(RunTest, FreeingTheWindowKeepsTheResult)
{
    EXPECT_TRUE(edit.Loaded());
    TRepoEdit loose(nullptr);
    // The handler is copied after construction, so the one notice counted below comes from
    // Loaded() and not from the constructor. The successful Loaded() on the fixture's editor added
    // none.
    loose.OnNotice = edit.OnNotice;
    EXPECT_FALSE(loose.Loaded());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("или на форме, или на отчете!")));

    // The window that owns the component goes while the run ends: the
    // result was kept before.
    auto* owner = new TRepoEdit(&rep.form);
    owner->RepoButton = 4;
    bool freed = false;
    // The closure is stored in the object it deletes, so the flag is set first and nothing
    // captured is used after the delete.
    owner->FreeMainWin = [&] {
        freed = true;
        delete owner;
    };
    // From here on the pointer is dangling; the checks use just the returned value and the local
    // flag.
    EXPECT_EQ(owner->DoReportWTDialog(true), 4);
    EXPECT_TRUE(freed);
}

// Each list line becomes an expression in the report's environment. Lines without an object are
// judged by their text; lines with one take the object's value, and the "x" after the equals sign
// is ignored.
TEST_F(RunTest, VariablesReachTheReport)
{
    TStringList vars(true);
    // This parses as an expression and is stored unchanged, so it is still to be evaluated when
    // the report uses it: STR(Plain) gives 5 at the end.
    vars.Add(QStringLiteral("Plain=2+3"));
    vars.Add(QStringLiteral("Word=abc"));  // no expression: its text
    vars.Add(QStringLiteral("NoValue"));
    // A line with an empty name is dropped, which is why ten lines give nine names.
    vars.Add(QStringLiteral("=skipped"));
    vars.AddObject(QStringLiteral("Quoted=x"), new TVarListObject(Variant(QStringLiteral("'abc'"))));
    // The inner quote has to be doubled to survive as a literal: it's is stored as 'it''s' and
    // reads as it's again once evaluated.
    vars.AddObject(QStringLiteral("Text=x"), new TVarListObject(Variant(QStringLiteral("it's"))));
    vars.AddObject(QStringLiteral("Day=x"), new TVarListObject(Variant::FromDateTime(EncodeDate(2026, 12, 13))));
    vars.AddObject(QStringLiteral("Num=x"), new TVarListObject(Variant(42)));
    // Money and a real under the workstation's decimal comma: numbers still, which the mask formats.
    const QChar separator = FormatSettings().DecimalSeparator;
    // The setting is global, so the old separator is kept and put back after the masks are
    // checked. The checks in between are non-fatal, so the restoring line is reached even when one
    // fails.
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    // The raw value counts ten-thousandths: 12345000 / 10000 = 1234.5, shown as 1234,50 under the
    // mask 0.00.
    vars.AddObject(QStringLiteral("Money=x"), new TVarListObject(Variant(Currency::FromRaw(12345000))));
    vars.AddObject(QStringLiteral("Rate=x"), new TVarListObject(Variant(-0.5)));
    edit.VarList = &vars;
    // Without the need-data event no variable reaches the report.
    edit.CheckData();
    EXPECT_TRUE(edit.Environment.Names().isEmpty());
    // An empty handler is enough: its presence lets the variables through, not what it does.
    edit.OnNeedData = [](TRepoEdit*) {};
    edit.CheckData();
    // The result of Find is ignored: a missing name gives an empty string, which still differs
    // from the stored empty literal ''.
    auto entry = [&](const char* N) {
        QString e;
        edit.Environment.Find(QString::fromLatin1(N), e);
        return e.toStdString();
    };
    EXPECT_EQ(entry("Plain"), "2+3");
    EXPECT_EQ(entry("Word"), "'abc'");
    EXPECT_EQ(entry("NoValue"), "''");
    EXPECT_EQ(entry("Quoted"), "'abc'");
    EXPECT_EQ(entry("Text"), "'it''s'");
    // The separator is read from the settings, so the expected date holds under any of them.
    const QString sep = QString(FormatSettings().DateSeparator);
    EXPECT_EQ(entry("Day"), (QStringLiteral("'13") + sep + QStringLiteral("12") + sep + QStringLiteral("2026'")).toStdString());
    EXPECT_EQ(entry("Num"), "42");
    EXPECT_EQ(edit.Environment.Names().size(), 9);
    // A value stored as quoted text would ignore the mask. The differing digits, 1234,50 against
    // 1234,500, show that it stayed a number.
    for (const auto& [name, mask, shown] : {std::tuple{"Money", "0.00", "1234,50"}, std::tuple{"Money", "0.000", "1234,500"},
                                           std::tuple{"Rate", "0.0", "-0,5"}}) {
        const TQREvContext moneyCtx{{&data.ds}, &edit.Environment};
        TQRElementExpression e(QStringLiteral("QRExpr1"), QString::fromLatin1(name), QString::fromUtf8(mask), &moneyCtx);
        EXPECT_EQ(e.DisplayText(), QString::fromUtf8(shown)) << name << " " << mask;
    }
    FormatSettings().DecimalSeparator = separator;
    // The report shows them.
    TQRExpression x;
    TQREvContext ctx{{&data.ds}, &edit.Environment};
    // Fatal, since there is no value to ask for if the expression does not compile. Word, a blank,
    // Text and STR(2+3) join to "abc it's5".
    ASSERT_TRUE(x.Compile(QStringLiteral("Word + ' ' + Text + STR(Plain)"), &ctx));
    EXPECT_EQ(x.Value().AsText(), QStringLiteral("abc it's5"));
}

TEST_F(RunTest, PrintSettingsAndHelpers)
{
    TRepoEdit::TPrintSettings s;
    s.Copyes = 4;
    s.LastVARName = QStringLiteral("Склад");
    s.InOnePaper = true;
    s.PrinterName = QRDefaultPrinterName();
    edit.SavePrintSettings(s);
    const auto r = edit.LoadPrintSettings();
    EXPECT_TRUE(r.Loaded);
    EXPECT_EQ(r.Copyes, 4);
    EXPECT_EQ(r.LastVARName, QStringLiteral("Склад"));
    EXPECT_TRUE(r.InOnePaper);
    EXPECT_EQ(r.PrinterName, QRDefaultPrinterName());
    EXPECT_TRUE(QFile::exists(LayoutFolder() + QStringLiteral("ini/Batches.ini")));
    // The shared copy serves when the local one is gone.
    QFile::remove(edit.PrintSettingsFileName());
    EXPECT_EQ(edit.LoadPrintSettings().Copyes, 4);

    TQRElement* title = rep.form.FindComponent(QStringLiteral("QRLabel2"));
    ASSERT_TRUE(title);
    // The component is found although the case differs: qrlabel2 matches QRLabel2. An unknown name
    // returns false.
    EXPECT_TRUE(edit.SetQRLabelCaption(QStringLiteral("qrlabel2"), QStringLiteral("Новый заголовок")));
    EXPECT_EQ(title->Caption, QStringLiteral("Новый заголовок"));
    EXPECT_FALSE(edit.SetQRLabelCaption(QStringLiteral("nothing"), QString()));
    // Parameter names ignore case on reading, a parameter that was not set reads as empty, and
    // saving writes just those present as NAME=value.
    TRepoEdit::SetDopParam(title, QStringLiteral("PICTURE"), QStringLiteral("logo.png"));
    EXPECT_EQ(TRepoEdit::GetDopParam(title, QStringLiteral("picture")), QStringLiteral("logo.png"));
    EXPECT_EQ(TRepoEdit::GetDopParam(title, QStringLiteral("LINES")), QString());
    QStringList params;
    TRepoEdit::SaveDopParams(title, params);
    EXPECT_EQ(params, QStringList{QStringLiteral("PICTURE=logo.png")});

    // A saved variant is listed and deleted.
    edit.VariantName = QStringLiteral("Склад");
    edit.SaveReport();
    EXPECT_EQ(QRDiskVariants(QStringLiteral("Batches")), QStringList{QStringLiteral("Склад")});
    // An empty result means the name can be used. A name already on disk, a blank one and the
    // default variant's name each give their own message.
    EXPECT_EQ(edit.NewVariantNameError(QStringLiteral("Склад"), false),
              QStringLiteral("Файл с указанным именем уже существует!\rПоменяйте наименование"));
    EXPECT_EQ(edit.NewVariantNameError(QStringLiteral(" "), false), QStringLiteral("Не указано наименование отчета"));
    EXPECT_EQ(edit.NewVariantNameError(QRDefaultVariantName(), false),
              QStringLiteral("Недопустимое имя файла.\r Смените имя файла."));
    EXPECT_EQ(edit.NewVariantNameError(QStringLiteral("Аптека"), false), QString());
    // The editor follows the rename: the delete below is given no name, yet it removes the renamed
    // file.
    EXPECT_TRUE(edit.RenameVariant(QStringLiteral("Аптека")));
    EXPECT_EQ(QRDiskVariants(QStringLiteral("Batches")), QStringList{QStringLiteral("Аптека")});
    EXPECT_TRUE(edit.DeleteSavedReport(true));
    EXPECT_TRUE(QRDiskVariants(QStringLiteral("Batches")).isEmpty());
    EXPECT_EQ(edit.GetVariantProc(QStringLiteral("a")), QStringLiteral("a"));
    // With no handler the name passes through unchanged, and a handler that throws has the same
    // effect; the exception does not reach the caller.
    edit.OnGetVariant = [](TRepoEdit*, const QString&) -> QString { throw std::runtime_error("x"); };
    EXPECT_EQ(edit.GetVariantProc(QStringLiteral("a")), QStringLiteral("a"));
}

TEST_F(RunTest, DispatcherRun)
{
    // The dispatcher proposes the stored settings and its answer is kept.
    TRepoEdit::TPrintSettings s;
    s.Copyes = 2;
    s.PrinterName = QStringLiteral("Kitchen");
    edit.SavePrintSettings(s);
    TQRPrintDialogData seen;
    // The lambda stands in for the dialog and returns the button pressed. The data is copied
    // before the answer changes it, so the proposed 2 copies and the answered 5 can both be
    // checked.
    SetQRPrintDialog([&](TRepoEdit&, TQRPrintDialogData& D) {
        seen = D;
        D.Copies = 5;
        return 1;
    });
    EXPECT_EQ(edit.DoReport(false), 1);
    EXPECT_EQ(seen.Copies, 2);
    // The default printer is put ahead of the output's own names, so the stored Kitchen is found
    // at index 1.
    EXPECT_EQ(seen.Printers, (QStringList{QRDefaultPrinterName(), QStringLiteral("Kitchen")}));
    EXPECT_EQ(seen.PrinterIndex, 1);
    EXPECT_EQ(seen.Variants.value(0), QRDefaultVariantName());
    ASSERT_EQ(out.Jobs.size(), 1u);
    EXPECT_EQ(out.Jobs[0].Copies, 5);
    EXPECT_EQ(edit.LoadPrintSettings().Copyes, 5);
    SetQRPrintDialog([](TRepoEdit&, TQRPrintDialogData&) { return 4; });
    EXPECT_EQ(edit.DoReport(false), 4);
    EXPECT_EQ(out.Jobs.size(), 1u);
    // The dialog hook still answers 4, so a result of 0 shows that missing rights override it.
    SetQRPrintRights(false, false);
    EXPECT_EQ(edit.DoReport(false), 0);
    EXPECT_TRUE(notices.last().contains(QStringLiteral("Модули печати отключены!")));
    // Rights and dialog are global and TearDown does not touch them, so they are put back here.
    SetQRPrintRights(true, true);
    SetQRPrintDialog(nullptr);
}

}  // namespace
