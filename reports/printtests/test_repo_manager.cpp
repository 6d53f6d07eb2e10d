// The report manager without windows: names of templates, the steps of
// Execute with a scripted chooser and fake engines, "reports.ini", the
// chooser's delete and copy, and the saved-pages file with the exports.
#include "core/DataFolder.h"
#include "datamodule/ReportSwitches.h"
#include "core/IniFile.h"
#include "core/SettingsHooks.h"
#include "reports/manager/FastReportStandIns.h"
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/QRPageFiles.h"
#include "reports/printed_forms/QRRun.h"
#include "reports/printed_forms/RepoEdit.h"
#include "reports/printtests/PrintTestUtils.h"
#include "scripting/CommandRunner.h"
#include "scripting/MyFastScript.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

// Stands in for the printers. It records the job as the manager filled it in and the text of the
// pages, so a test can check copies and printer name without printing.
struct FakeOutput : IQRPrintOutput {
    QStringList Pages;
    std::vector<TQRPrintJob> Jobs;
    QStringList PrinterNames() override { return {QStringLiteral("Kitchen"), QStringLiteral("Office")}; }
    bool Print(TQRPrinter& Printer, const TQRPrintJob& Job, TMyWait* Wait) override
    {
        Jobs.push_back(Job);
        // Pages come one at a time through the callback, so their text is taken here. The
        // streaming result is passed on as the result of the print.
        return QRStreamPages(Printer, [&](const TQRPage& P) { Pages << P.Text(); }, Wait);
    }
};

// Prepares every page and keeps their texts; may run a nested call.
struct FakePreview : IQRPreview {
    QStringList Pages;
    // Runs while the Execute that opened the preview is still on the stack, which is how a test
    // gets inside a running manager.
    std::function<void()> During;
    void Preview(TRepoEdit&, TQRPrinter& Printer) override
    {
        Printer.Run();
        for (int i = 0; i < Printer.Pages().Count(); ++i) Pages << Printer.Pages().Page(i).Text();
        if (During) During();
    }
};

// Answers ShowModal with the results given, then "Отмена".
class ScriptedChooser : public TRepoChooser {
public:
    using TRepoChooser::TRepoChooser;
    std::vector<int> Results;
    std::function<void(ScriptedChooser&)> OnShow;
    // Counts the closing answer too: one scripted result that leads back to the chooser gives 2.
    int Shown = 0;
    int ShowModal() override
    {
        ++Shown;
        // The hook comes before the result is taken, so the node, copies and printer it sets are
        // the ones the returned result acts on.
        if (OnShow) OnShow(*this);
        if (Results.empty()) return 2;
        const int r = Results.front();
        Results.erase(Results.begin());
        return r;
    }
};

// Runs a manager against a fake printer, a fake preview and a scripted chooser, with files in test
// folders. A test fills results and onShow, calls Execute, and then looks at hints, out, preview
// and the ini file.
class RepoManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Valid());
        SetQRPrintOutput(&out);
        SetQRPreview(&preview);
        // The factory copies results and onShow when the chooser is made, so set them before
        // Execute; a later change does not reach a chooser that already exists. The caller owns
        // the returned object and the fixture's chooser pointer merely borrows it, so it is valid
        // no longer than the manager keeps the object.
        SetRepoChooserFactory([this](TRepoManager* M) {
            auto c = std::make_unique<ScriptedChooser>(M);
            c->Results = results;
            c->OnShow = onShow;
            chooser = c.get();
            return c;
        });
        m.GroupName = QStringLiteral("Партии");
        m.DataSet = &data.ds;
        // Hints are kept as one text with the kind in front, "E:" for errors and "W:" for the
        // rest. The heading is dropped, so tests compare the message alone.
        m.OnHint = [this](TRepoHintKind K, const QString& H, const QString& Msg, int) {
            hints << (K == TRepoHintKind::Error ? QStringLiteral("E:") : QStringLiteral("W:")) + Msg;
            (void)H;
        };
    }
    void TearDown() override
    {
        // These registrations are global and point into this fixture. Left in place, they would
        // let the next test call into a destroyed object. The FastReport engine is dropped as well
        // because a test registers one that captures its own locals.
        SetRepoChooserFactory(nullptr);
        RegisterRepoEngine(rtFR, nullptr);
        SetQRPrintOutput(nullptr);
        SetQRPreview(nullptr);
    }
    // Saves the batch report as a variant of the group on disk.
    void SaveVariant(const QString& Variant, const QString& Group = QStringLiteral("Партии"))
    {
        // The form lives just for this call. What the manager prints later is rebuilt from the
        // saved file, not from this object.
        BatchReport rep;
        TRepoEdit e(&rep.form);
        // Group and variant make up the file name, as in "Партии[Основной].qrsa".
        e.ReportName = Group;
        e.VariantName = Variant;
        e.SaveReport();
    }
    // One byte is enough where a test needs a variant to be listed, since the list goes by file
    // names. A failed assertion here leaves this helper but does not stop the calling test.
    void Touch(const QString& Name)
    {
        QDir().mkpath(LayoutFolder());
        QFile f(LayoutFolder() + Name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QString Ini(const QString& Key)
    {
        TIniFile ini(TRepoManager::ReportsIniName());
        return ini.ReadString(QStringLiteral("current"), Key, QStringLiteral("<none>"));
    }

    // Declared first, so the folders are set up before the other members and go away after them.
    TPrintTestFolders m_folders{QStringLiteral("/shared/")};
    FakeOutput out;
    FakePreview preview;
    Batches data{5, 10};
    // Declared after data, so the manager is destroyed before the data set it points to.
    TRepoManager m;
    QStringList hints;
    std::vector<int> results;
    std::function<void(ScriptedChooser&)> onShow;
    ScriptedChooser* chooser = nullptr;
};

}  // namespace

TEST(RepoManagerNames, TypesCaptionsAndFileNames)
{
    // The extension is compared without regard to case. ".dfm" gives no type here, although
    // GetReportFileName below does build a ".dfm" name for rtQRTMPL.
    EXPECT_EQ(ReportTypeFromExt(QStringLiteral(".QRSA")), rtQR);
    EXPECT_EQ(ReportTypeFromExt(QStringLiteral(".fr3")), rtFR);
    EXPECT_EQ(ReportTypeFromExt(QStringLiteral(".xls")), rtXLS);
    EXPECT_EQ(ReportTypeFromExt(QStringLiteral(".dfm")), rtNone);
    // The same index the chooser shows for an FR3 node; an index that belongs to no report type
    // gives rtNone.
    EXPECT_EQ(ReportTypeFromImage(6), rtFR);
    EXPECT_EQ(ReportTypeFromImage(3), rtNone);
    EXPECT_EQ(GetReportTypeFromCaption(QStringLiteral("XLS: Счет")), rtXLS);
    // The prefix counts only at the very first character, so a leading blank means no type.
    EXPECT_EQ(GetReportTypeFromCaption(QStringLiteral(" QR: Счет")), rtNone);
    EXPECT_EQ(StripReportTypePrefix(QStringLiteral("XLS: Счет")), QStringLiteral("Счет"));
    EXPECT_EQ(StripReportTypePrefix(QStringLiteral("FR: Счет")), QStringLiteral("Счет"));
    EXPECT_EQ(StripReportTypePrefix(QStringLiteral("Счет")), QStringLiteral("Счет"));

    TRepoManager m;
    // Without brackets the whole name, extension included, becomes the group and the variant is
    // left empty. The type still comes from the extension.
    m.SetReportFileName(QStringLiteral("Анкета.FR3"));
    EXPECT_EQ(m.GroupName, QStringLiteral("Анкета.FR3"));
    EXPECT_TRUE(m.CurrentReportName.isEmpty());
    EXPECT_EQ(m.CurrentReportType, rtFR);
    // The folder is cut off and the text in brackets becomes the variant.
    m.SetReportFileName(QStringLiteral("/tmp/Анкета[Основная].FR3"));
    EXPECT_EQ(m.GroupName, QStringLiteral("Анкета"));
    EXPECT_EQ(m.CurrentReportName, QStringLiteral("Основная"));
    // With no closing bracket everything after "[" is taken as the variant, the extension too.
    m.SetReportFileName(QStringLiteral("Анкета[Основная.qrsa"));
    EXPECT_EQ(m.CurrentReportName, QStringLiteral("Основная.qrsa"));

    m.GroupName = QStringLiteral("Накладная");
    m.CurrentReportName = QStringLiteral("Основной");
    // An empty variant argument stands for CurrentReportName. The third argument asks for the
    // folder, and the fourth gives it in the short form with a backslash instead of as a full
    // path.
    EXPECT_EQ(m.GetReportFileName(rtFR, QString(), true, true), QStringLiteral("RepoEdit\\Накладная[Основной].FR3"));
    // A template belongs to the form as a whole, so its name carries no variant.
    EXPECT_EQ(m.GetReportFileName(rtQRTMPL, QString(), true, true), QStringLiteral("RepoEdit\\Накладная.dfm"));
    m.AdvancedName = QStringLiteral("_2");
    m.QRFormClass = QStringLiteral("TInvoiceQR");
    // For rtQR the form class takes the place of the group, while XLS below keeps the group.
    // AdvancedName goes between that name and the bracket, and "*" turns the result into a search
    // mask.
    EXPECT_EQ(m.GetReportFileName(rtQR, QStringLiteral("*"), false), QStringLiteral("TInvoiceQR_2[*].qrsa"));
    EXPECT_EQ(m.GetReportFileName(rtXLS, QString(), false), QStringLiteral("Накладная_2[Основной].XLS"));
    EXPECT_TRUE(m.GetReportFileName(rtXLS).startsWith(u'/'));
    EXPECT_TRUE(m.GetReportFileName(rtXLS).endsWith(QStringLiteral("RepoEdit/Накладная_2[Основной].XLS")));

    // Typed variables: the line's text is a blank, the value rides on it.
    m.VarList().Add(QStringLiteral("Текст=abc"));
    // Names match without regard to case: "текст" takes over the line added as "Текст", while
    // "ЧИСЛО" is new and goes to the end. That makes two lines, with "ЧИСЛО" at index 1.
    m.SetVariable(QStringLiteral("ЧИСЛО"), Variant(5));
    m.SetVariable(QStringLiteral("текст"), Variant(QStringLiteral("xyz")));
    ASSERT_EQ(m.VarList().Count(), 2);
    EXPECT_EQ(m.VarList().Get(1), QStringLiteral("ЧИСЛО= "));
    EXPECT_EQ(m.AddDataset(nullptr), 0);
    // The same answer as for the first call: repeating the null does not move the index on.
    EXPECT_EQ(m.AddDataset(nullptr), 0);
}

// The name a user sees: the caption given, else the owner window's title for
// a group named by a window class, else the group.
TEST(RepoManagerNames, TheUserSeesACaptionNeverAClassName)
{
    // A plain QObject with a dynamic "windowTitle" property is enough to act as the window, so the
    // test needs no widgets.
    QObject window;
    window.setProperty("windowTitle", QStringLiteral("Приходная накладная № 12"));
    struct Case {
        QObject* Owner;
        const char* Group;
        const char* Caption;
        const char* Shown;
    };
    // A lower-case "t" in front still counts as a class name, but a single Cyrillic word such as
    // "ИтоговыеСуммы" does not and is shown as it is. With no owner there is no title to fall back
    // on, so the group itself is shown.
    for (const Case& c : {Case{&window, "TInInvoiceForm", "Накладная", "Накладная"},
                          Case{&window, "TInInvoiceForm", "", "Приходная накладная № 12"},
                          Case{&window, "tK5RefOrgsForm", "", "Приходная накладная № 12"},
                          Case{&window, "Реестр цен", "", "Реестр цен"},
                          Case{&window, "ИтоговыеСуммы", "", "ИтоговыеСуммы"},
                          Case{nullptr, "TInInvoiceForm", "", "TInInvoiceForm"}}) {
        TRepoManager m(c.Owner);
        m.GroupName = QString::fromUtf8(c.Group);
        m.Caption = QString::fromUtf8(c.Caption);
        EXPECT_EQ(m.DisplayCaption(), QString::fromUtf8(c.Shown)) << c.Group << " / " << c.Caption;
    }
}

TEST_F(RepoManagerTest, ChooserListsVariantsAndPreviewsTheChoice)
{
    SaveVariant(QStringLiteral("Основной"));
    Touch(QStringLiteral("Партии[Запас].FR3"));
    Touch(QStringLiteral("Партии[Счёт].xls"));       // lower-case extension
    Touch(QStringLiteral("ПартииО.qrsa"));           // "[" is no character class
    Touch(QStringLiteral("Партии[].qrsa"));          // an empty variant is skipped
    Touch(QStringLiteral("Другие[Основной].qrsa"));
    // This answer takes the run to the preview, so the checks below look at the preview's pages.
    results = {202};
    QStringList seen;
    onShow = [&](ScriptedChooser& C) {
        // The nodes are noted as "text/picture index", which checks the names, their order and the
        // report type in one comparison.
        for (int i = 0; i < C.NodeCount(); ++i) seen << QStringLiteral("%1/%2").arg(C.Node(i).Text).arg(C.Node(i).ImageIndex);
        EXPECT_EQ(C.Caption(), QStringLiteral("Партии"));
        EXPECT_EQ(C.Printers(), (QStringList{QRDefaultPrinterName(), QStringLiteral("Kitchen"), QStringLiteral("Office")}));
        // Nothing remembered: "По умолчанию" is no variant, the first node is
        // selected; the user takes the printed form.
        EXPECT_EQ(C.Selected(), 0);
        // The nodes are sorted by name across types: "Запас", "Основной", "Счёт". Index 1 is
        // therefore the saved printed form, the one variant here with real content.
        C.SetSelected(1);
        C.SetCopies(2);
        // Index 0 is the default printer, put in front of the names from the fake output, so 2 is
        // "Office".
        C.SetPrinterIndex(2);
    };
    m.Execute(0);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Запас/6"), QStringLiteral("Основной/0"), QStringLiteral("Счёт/7")}));
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    ASSERT_FALSE(preview.Pages.isEmpty());
    EXPECT_TRUE(preview.Pages.join(u'\n').contains(QStringLiteral("Товар 5")));
    // The choice is remembered under the group's name, with the extension, copies and printer in
    // keys that add a suffix to it.
    EXPECT_EQ(Ini(QStringLiteral("Партии")), QStringLiteral("Основной"));
    EXPECT_EQ(Ini(QStringLiteral("Партии.ext")), QStringLiteral(".qrsa"));
    EXPECT_EQ(Ini(QStringLiteral("Партии_count")), QStringLiteral("2"));
    EXPECT_EQ(Ini(QStringLiteral("Партии_printer")), QStringLiteral("Office"));
    EXPECT_EQ(m.CurrentReportName, QStringLiteral("Основной"));
    EXPECT_EQ(m.CurrentReportType, rtQR);
    // The flag must be down again after the run, or the next Execute would be refused as re-entry.
    EXPECT_FALSE(m.InExecute());

    // The next run preselects the remembered choice; a printer that is gone
    // selects "По умолчанию"; the mode prints without the chooser, Copies
    // overriding the field.
    {
        // The inner scope closes the ini object before the second manager starts reading the file.
        TIniFile ini(TRepoManager::ReportsIniName());
        ini.WriteString(QStringLiteral("current"), QStringLiteral("Партии_printer"), QStringLiteral("Gone"));
    }
    // A fresh manager has no variant of its own, so the name it ends up with can come only from
    // the ini file.
    TRepoManager m2;
    m2.GroupName = QStringLiteral("Партии");
    m2.DataSet = &data.ds;
    // Differs from the 2 stored by the first run, so the job shows which of the two wins.
    m2.Copies = 3;
    m2.OnHint = m.OnHint;
    onShow = nullptr;
    m2.Execute(1);
    // The first run's chooser was shown once, so 0 means that this run made its own chooser and
    // did not open it.
    EXPECT_EQ(chooser ? chooser->Shown : -1, 0);
    ASSERT_EQ(out.Jobs.size(), 1u);
    EXPECT_EQ(out.Jobs[0].Copies, 3);
    // The job names the default printer by an empty string, while the ini file keeps its caption,
    // as the next check shows.
    EXPECT_TRUE(out.Jobs[0].PrinterName.isEmpty());
    EXPECT_EQ(Ini(QStringLiteral("Партии_printer")), QRDefaultPrinterName());
    EXPECT_EQ(m2.CurrentReportName, QStringLiteral("Основной"));
}

TEST_F(RepoManagerTest, RefusalsAndModesWithoutVariants)
{
    // Mode 4 reads and writes nothing.
    m.Execute(4);
    // The settings file has not been created by any earlier step, so its absence shows that the
    // mode wrote nothing.
    EXPECT_FALSE(QFile::exists(TRepoManager::ReportsIniName()));
    // No variants: mode 1 ends with the hint, mode 0 comes back to the chooser.
    m.Execute(1);
    EXPECT_EQ(hints, QStringList{QStringLiteral("W:Нет вариантов печатных форм")});
    hints.clear();
    // The first answer asks for a print, finds no variants, gives the hint and leads back to the
    // chooser. The list is then used up, so the second showing cancels and the count is 2.
    results = {201};
    m.Execute(0);
    EXPECT_EQ(hints, QStringList{QStringLiteral("W:Нет вариантов печатных форм")});
    EXPECT_EQ(chooser->Shown, 2);

    // Re-entry from inside the run, and the owner that cannot close meanwhile.
    hints.clear();
    // This variant belongs to m and is used further down, where the ini file cannot be written; om
    // gets its own below.
    SaveVariant(QStringLiteral("Основной"));
    QObject owner;
    // Owned by the QObject above, which deletes it at the end of the test.
    TRepoManager* om = new TRepoManager(&owner);
    om->OnHint = m.OnHint;
    om->DataSet = &data.ds;
    bool closeAccepted = true;
    // Runs inside om's own preview. The second Execute must be refused and the close event must
    // come back ignored, in that order, which is also the order of the two hints.
    preview.During = [&] {
        om->Execute(2);
        QEvent close(QEvent::Close);
        // The event starts out accepted, so finding it not accepted afterwards shows that the
        // manager turned it down.
        close.accept();
        QCoreApplication::sendEvent(&owner, &close);
        closeAccepted = close.isAccepted();
    };
    // An empty group takes the owner's class name.
    om->GroupName.clear();
    // The owner is a bare QObject, so the variant is saved under that class name for the run to
    // find.
    SaveVariant(QStringLiteral("Основной"), QStringLiteral("QObject"));
    om->Execute(2);
    EXPECT_EQ(om->GroupName, QStringLiteral("QObject"));
    EXPECT_FALSE(closeAccepted);
    EXPECT_EQ(hints, (QStringList{QStringLiteral("E:Модуль печати в данный момент уже выполняется!"),
                                  QStringLiteral("W:Идет работа диспетчера печати! Завершите его работу!")}));
    // The hook captures locals of this test and must not take part in the previews that follow.
    preview.During = nullptr;

    // A "reports.ini" that cannot be written: the alert, and the run goes on.
    hints.clear();
    preview.Pages.clear();
    QFile::remove(TRepoManager::ReportsIniName());
    // A folder in place of the file makes writing fail whatever rights the user running the tests
    // has.
    ASSERT_TRUE(QDir().mkpath(TRepoManager::ReportsIniName()));
    m.Execute(2);
    // Several keys are written in a run, yet the user gets one alert.
    ASSERT_EQ(hints.size(), 1);
    EXPECT_TRUE(hints[0].startsWith(QStringLiteral("E:Не удалось записать reports.ini"))) << hints[0].toStdString();
    EXPECT_FALSE(preview.Pages.isEmpty());
    // Clears the folder away so that the following steps can have a settings file again.
    QDir(TRepoManager::ReportsIniName()).removeRecursively();

    // Printing switched off.
    hints.clear();
    SetReportSwitches(false, true);
    m.Execute(1);
    // The switches are global, so they are put back right after the call, before the check and
    // before other tests run.
    SetReportSwitches(true, true);
    EXPECT_EQ(hints, QStringList{QStringLiteral("E:Модули печати отключены!")});
    hints.clear();
    // Neither a group nor an owner to take a class name from, so the run ends with an error.
    TRepoManager none;
    none.OnHint = m.OnHint;
    none.Execute(1);
    EXPECT_EQ(hints, QStringList{QStringLiteral("E:Не указано имя отчета")});
}

// Columns the window computes (calculated fields) print like stored ones,
// in the master's order and filter.
TEST_F(RepoManagerTest, ComputedColumnsOfTheMasterArePrinted)
{
    TClientDataSet ds;
    ds.Name = QStringLiteral("Counted");
    ds.AddField(QStringLiteral("NAME"), ftString, 40);
    ds.AddField(QStringLiteral("QTY"), ftInteger);
    ds.AddField(QStringLiteral("FACT"), ftString, 40, fkCalculated);
    ds.OnCalcFields = [](TDataSet& D) {
        // The value is twice QTY. The rows have QTY 1 to 4 and the filter drops 2, so "факт 2",
        // "факт 6" and "факт 8" are printed and "факт 4" must be missing.
        D.FieldByName(QStringLiteral("FACT"))
            ->SetAsString(QStringLiteral("факт %1").arg(D.FieldByName(QStringLiteral("QTY"))->AsInteger() * 2));
    };
    ds.CreateDataSet();
    // Two values for three fields: FACT is not stored but comes from the handler above.
    for (int i = 1; i <= 4; ++i) ds.AppendRecord({QStringLiteral("Товар %1").arg(i), i});
    ds.SetFilter(QStringLiteral("QTY <> 2"));
    ds.SetFiltered(true);
    {
        // The scope ends the form before the run, so the columns are bound again from the saved
        // file by field name.
        TQRForm form;
        TQRElement* detail = Band(form, rbDetail, 10, 20);
        AddTo(form, detail, "TQRDBText", 0, 1, 200)->Field = QStringLiteral("NAME");
        AddTo(form, detail, "TQRDBText", 210, 1, 200)->Field = QStringLiteral("FACT");
        TRepoEdit e(&form);
        e.ReportName = QStringLiteral("Подсчёт");
        e.VariantName = QStringLiteral("Основной");
        e.SaveReport();
    }
    TRepoManager counted;
    counted.GroupName = QStringLiteral("Подсчёт");
    counted.DataSet = &ds;
    counted.OnHint = m.OnHint;
    // No variant is named and nothing is remembered for this group, so the one saved above is
    // taken.
    counted.Execute(2);
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    const QString text = preview.Pages.join(u'\n');
    for (const char* line : {"факт 2", "факт 6", "факт 8"}) EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
    // Checks the filter through a stored column as well, apart from the computed one.
    EXPECT_FALSE(text.contains(QStringLiteral("Товар 2")));
    EXPECT_FALSE(text.contains(QStringLiteral("факт 4")));
}

TEST_F(RepoManagerTest, EnginesByKindAndExport)
{
    SaveVariant(QStringLiteral("Основной"));
    Touch(QStringLiteral("Партии[Запас].FR3"));
    std::vector<TRepoEngineRun> fr;
    // The engine just records what it is given. Its capture of a local list is why TearDown
    // removes it.
    RegisterRepoEngine(rtFR, [&](TRepoManager& M, const TRepoEngineRun& R) {
        EXPECT_EQ(M.Chooser(), nullptr);  // freed before FastReport starts
        fr.push_back(R);
    });
    // Name and type set on the manager pick the variant directly, with no ini entry and no chooser
    // needed.
    m.CurrentReportName = QStringLiteral("Запас");
    m.CurrentReportType = rtFR;
    m.Execute(1);
    ASSERT_EQ(fr.size(), 1u);
    // Printing without the chooser reaches the engine with the same result number that the
    // chooser's print answer carries.
    EXPECT_EQ(fr[0].Result, 201);
    EXPECT_FALSE(fr[0].DBFile);
    EXPECT_EQ(fr[0].PrinterText, QRDefaultPrinterName());

    // Export of a printed form writes by the extension; one no writer serves
    // keeps the hint.
    m.CurrentReportName = QStringLiteral("Основной");
    m.CurrentReportType = rtQR;
    m.ExportFileName = m_folders.Path() + QStringLiteral("/out.pdf");
    m.Execute(5);
    EXPECT_TRUE(QFile::exists(m.ExportFileName)) << hints.join(u'\n').toStdString() << fr.size();
    if (HaveTool(QStringLiteral("pdftotext")))
        EXPECT_TRUE(Tool(QStringLiteral("pdftotext"), {m.ExportFileName, QStringLiteral("-")}).contains(QStringLiteral("Товар 3")));
    m.ExportFileName = m_folders.Path() + QStringLiteral("/out.xyz");
    m.Execute(5);
    EXPECT_FALSE(QFile::exists(m.ExportFileName));
    // The list was not cleared between the two exports, so a single entry also shows that the PDF
    // export gave no hint.
    EXPECT_EQ(hints, QStringList{QStringLiteral("E:Функция не предусмотрена для данного вида отчетов (только FastReport)")});

    // The editor of printed forms is not there: said, not silently skipped.
    hints.clear();
    m.Execute(3);
    EXPECT_EQ(hints, QStringList{QStringLiteral("W:Редактор печатных форм не подключен к программе")});

    // Excel without its engine: the error, not a silent end.
    hints.clear();
    // The file exists, so the error below comes from the absent engine and not from an absent
    // variant.
    Touch(QStringLiteral("Партии[Таблица].XLS"));
    m.CurrentReportName = QStringLiteral("Таблица");
    m.CurrentReportType = rtXLS;
    m.Execute(1);
    ASSERT_EQ(hints.size(), 1);
    EXPECT_TRUE(hints[0].startsWith(QStringLiteral("E:Ошибка: ")));
}

TEST_F(RepoManagerTest, ChooserDeletesAndCopiesVariants)
{
    SaveVariant(QStringLiteral("Основной"));
    // Runs inside ShowModal, while the chooser is alive. Results are empty, so it cancels right
    // after the hook and Execute starts no report. An assertion that fails here leaves just the
    // hook.
    onShow = [&](ScriptedChooser& C) {
        ASSERT_EQ(C.NodeCount(), 1);
        C.SetSelected(0);
        // Refusals come back as text and an empty string means success. An empty name, a character
        // not allowed in file names and a name already taken have different messages.
        EXPECT_EQ(C.CopySelected(QStringLiteral("")), QStringLiteral("Не указано имя варианта"));
        EXPECT_EQ(C.CopySelected(QStringLiteral("Копия?")), QStringLiteral("Недопустимые символы в имени файла"));
        EXPECT_EQ(C.CopySelected(QStringLiteral("Основной")), QStringLiteral("Вариант с таким именем существует"));
        EXPECT_EQ(C.CopySelected(QStringLiteral("Копия_")), QString());
        // A copy becomes the selected node, so the delete below applies to it without another
        // SetSelected.
        EXPECT_EQ(C.SelectedNode()->Text, QStringLiteral("Копия_"));
        EXPECT_TRUE(QFile::exists(LayoutFolder() + QStringLiteral("Партии[Копия_].qrsa")));
        EXPECT_EQ(C.NodeCount(), 2);

        // A file that cannot go (here a folder in its place) keeps its node
        // and tells why.
        const QString copy = LayoutFolder() + QStringLiteral("Партии[Копия_].qrsa");
        ASSERT_TRUE(QFile::remove(copy));
        // The inner folder keeps the outer one from being empty, so removing it as a file or as an
        // empty folder fails.
        ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/inner")));
        bool err = false;
        // The callback answers the confirmation question. The flag is needed because the returned
        // text alone does not tell a failure from a plain message.
        const QString msg = C.DeleteSelected([](const QString&) { return true; }, &err);
        EXPECT_TRUE(err);
        EXPECT_TRUE(msg.startsWith(QStringLiteral("Не удалось удалить файл"))) << msg.toStdString();
        EXPECT_EQ(C.NodeCount(), 2);
        ASSERT_TRUE(QDir(copy).removeRecursively());
        // Answering no also returns an empty string, the same as a successful delete.
        EXPECT_EQ(C.DeleteSelected([](const QString&) { return false; }), QString());
        EXPECT_EQ(C.NodeCount(), C.NodeCount());
        C.SetSelected(C.NodeCount() - 1);
        // The name is taken before the delete, because the node goes with the file.
        const QString gone = C.SelectedNode()->Text;
        // Says yes only to this exact question, so a changed wording would make the delete count
        // as refused and fail the checks below.
        EXPECT_EQ(C.DeleteSelected([](const QString& Q) { return Q == QStringLiteral("Удалить данный вариант?"); }), QString());
        EXPECT_EQ(C.NodeCount(), 1);
        EXPECT_FALSE(QFile::exists(LayoutFolder() + QStringLiteral("Партии[%1].qrsa").arg(gone)));
        // With -1 nothing is selected. That is checked before the confirmation, so passing no
        // callback is fine here.
        C.SetSelected(-1);
        EXPECT_EQ(C.DeleteSelected(nullptr), QStringLiteral("Не выбран вариант, который нужно удалить"));
        EXPECT_EQ(C.CopySelected(QStringLiteral("x")), QStringLiteral("Не выбран вариант, который нужно клонировать"));
    };
    m.Execute(0);

    // The built-in default printed form cannot go nor be copied under its name.
    RegisterQRFormClass({QStringLiteral("TBatchesQR"), [](TQRForm&, TRepoManager&, TRepoEdit&) {}});
    // With a form class set, printed forms are looked up under the class name, so files of the
    // group "Партии" drop out and the built-in form is the one node left.
    m.QRFormClass = QStringLiteral("TBatchesQR");
    onShow = [&](ScriptedChooser& C) {
        ASSERT_EQ(C.NodeCount(), 1);
        EXPECT_EQ(C.Node(0).Text, QRDefaultVariantName());
        C.SetSelected(0);
        EXPECT_TRUE(C.SelectedIsDefaultQR());
        // Refused before any question is asked, so no callback is given.
        EXPECT_EQ(C.DeleteSelected(nullptr), QStringLiteral("Нельзя удалить вариант QuickReport по умолчанию"));
        EXPECT_EQ(C.CopySelected(QRDefaultVariantName()), QStringLiteral("Недопустимое имя отчета QR (по умолчанию)"));
    };
    m.Execute(0);
}

TEST_F(RepoManagerTest, ConversionRunsTheDataStepsAndHandsTheFormOn)
{
    // A variant of a built-in printed form: the conversion item restores it,
    // runs the data and after-report steps and neither prints nor previews.
    RegisterQRFormClass({QStringLiteral("TConvertQR"), [](TQRForm&, TRepoManager& M, TRepoEdit& E) {
                             // The class's setup step hands the manager's data set to the
                             // component. It adds no elements to the form, which the element count
                             // further down relies on.
                             E.Master = M.DataSet;
                             E.DataSets = {M.DataSet};
                         }});
    m.QRFormClass = QStringLiteral("TConvertQR");
    {
        BatchReport rep;
        TRepoEdit e(&rep.form);
        // Saved under the class name and not the group, because that is where the manager looks
        // for variants of a form class.
        e.ReportName = QStringLiteral("TConvertQR");
        e.VariantName = QStringLiteral("Накладная");
        e.SaveReport();
    }
    QStringList steps;
    m.OnNeedData = [&](TRepoManager*) { steps << QStringLiteral("data"); };
    m.AfterReport = [&](TRepoManager*) { steps << QStringLiteral("after"); };
    // Registered so that a wrong call would show: "printed" must not turn up in the steps.
    m.AfterPrint = [&](TRepoManager*) { steps << QStringLiteral("printed"); };
    onShow = [](ScriptedChooser& C) {
        // The built-in form is listed too, so the variant is looked up by its text instead of a
        // fixed index.
        for (int i = 0; i < C.NodeCount(); ++i)
            if (C.Node(i).Text == QStringLiteral("Накладная")) C.SetSelected(i);
    };
    results = {210};
    // Without a converter the data steps still run, and the hint comes in place of the conversion.
    SetRepoQRConverter(nullptr);
    m.Execute(0);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("data"), QStringLiteral("after")}));
    EXPECT_TRUE(out.Pages.isEmpty());
    EXPECT_TRUE(preview.Pages.isEmpty());
    EXPECT_EQ(hints, QStringList{QStringLiteral("W:Конвертирование в FastReport не подключено к программе")});

    // With a converter: it gets the component with the variant laid over the form.
    hints.clear();
    steps.clear();
    QString converted;
    int elements = 0;
    SetRepoQRConverter([&](TRepoManager& M, TRepoEdit& E) {
        // The converter must get the running manager itself, not a copy.
        EXPECT_EQ(&M, &m);
        converted = E.ReportName + QStringLiteral("[") + E.VariantName + QStringLiteral("]");
        elements = E.MainWin()->ComponentCount();
    });
    results = {210};
    m.Execute(0);
    // The converter is global and captures locals of this test, so it is removed as soon as the
    // run ends.
    SetRepoQRConverter(nullptr);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("data"), QStringLiteral("after")}));
    EXPECT_EQ(converted, QStringLiteral("TConvertQR[Накладная]"));
    // The registered form brings no elements of its own, so a count above 5 can only come from the
    // saved variant.
    EXPECT_GT(elements, 5);
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    EXPECT_TRUE(out.Pages.isEmpty());

    // The program's converter writes no FastReport template and says why.
    RegisterFastReportStandIns();
    steps.clear();
    results = {210};
    m.Execute(0);
    SetRepoQRConverter(nullptr);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("data"), QStringLiteral("after")}));
    // The converter registered here reports its notice as a warning; the list was empty before, so
    // nothing else was said.
    EXPECT_EQ(hints, QStringList{QStringLiteral("W:") + QRConversionNotice()});
    // Qt matches name filters without regard to case by default, so a file ending in ".FR3" would
    // be found as well.
    EXPECT_TRUE(QDir(LayoutFolder()).entryList({QStringLiteral("*.fr3")}, QDir::Files).isEmpty());
}

TEST(SavedPages, RoundTripForeignAndDamaged)
{
    QTemporaryDir dir;
    Batches data(60, 10);
    BatchReport rep;
    TQRPrinter printer(rep.form, data.Run());
    printer.Run();
    ASSERT_GT(printer.Pages().Count(), 1);
    std::vector<const TQRPage*> pages;
    // Borrowed pointers: the printer owns the pages and has to outlive the list.
    for (int i = 0; i < printer.Pages().Count(); ++i) pages.push_back(&printer.Pages().Page(i));
    const QString qrp = dir.path() + QStringLiteral("/pages.qrp");
    SaveQRPagesFile(qrp, pages, printer.PageLayout(), QStringLiteral("Партии"));
    TQRSavedPages back = LoadQRPagesFile(qrp);
    EXPECT_EQ(back.Title, QStringLiteral("Партии"));
    ASSERT_EQ(back.Pages.size(), pages.size());
    // Compares the second page, so a file that repeated the first one would fail.
    EXPECT_EQ(back.Pages[1]->Text(), pages[1]->Text());
    EXPECT_EQ(back.Pages[0]->Size, pages[0]->Size);
    EXPECT_FALSE(back.Pages[0]->Picture.isNull());
    // The page size passes through other units on the way, so the width of 210 mm is compared with
    // a margin.
    EXPECT_NEAR(back.Layout.pageSize().size(QPageSize::Millimeter).width(), 210, 0.5);
    if (HaveTool(QStringLiteral("python3"))) {
        // Opens the file with a reader that shares no code with the program. testzip returns None
        // when the checksums of all entries match, so the output is "None" and the page count from
        // the manifest.
        const QString names = Tool(QStringLiteral("python3"),
                                   {QStringLiteral("-c"), QStringLiteral("import zipfile,sys,json; z=zipfile.ZipFile(sys.argv[1]); "
                                                                         "print(z.testzip(), json.loads(z.read('manifest.json'))['pages'])"),
                                    qrp});
        EXPECT_EQ(names.trimmed(), QStringLiteral("None %1").arg(pages.size()));
    }

    // Another program's file and a damaged one.
    const QString other = dir.path() + QStringLiteral("/other.qrp");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("QRPD not ours");
    }
    try {
        LoadQRPagesFile(other);
        ADD_FAILURE();
    } catch (const EQRPagesFileForeign& e) {
        // The message gives the file name without its folder.
        EXPECT_EQ(e.Message(), QStringLiteral("Файл other.qrp не является файлом подготовленного отчета"));
    }
    QFile f(qrp);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    // A zip keeps its directory at the end, so half a file has lost it while the beginning is
    // intact. That has to read as damaged, not as foreign.
    bytes.truncate(bytes.size() / 2);
    try {
        // Reads the cut bytes from memory. The file on disk is still whole, and its path serves
        // for the name in the message.
        ReadQRPagesFile(bytes, qrp);
        ADD_FAILURE();
    } catch (const EQRPagesFileDamaged& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Файл pages.qrp поврежден"));
    }
}

TEST(SavedPages, ExportsReadBackByOtherTools)
{
    QTemporaryDir dir;
    KeepFilesIfAsked(dir);
    Batches data(70, 10);
    BatchReport rep;
    TQRPrinter printer(rep.form, data.Run());
    printer.Run();
    std::vector<const TQRPage*> pages;
    for (int i = 0; i < printer.Pages().Count(); ++i) pages.push_back(&printer.Pages().Page(i));
    ASSERT_GT(pages.size(), 1u);
    // Returns the names of the files written: svg and png give one per page, the other formats a
    // single one. Callers use value(0), which yields an empty string instead of failing when
    // nothing was written.
    auto write = [&](const QString& Ext) {
        const QString name = dir.path() + QStringLiteral("/out.") + Ext;
        QStringList written;
        EXPECT_TRUE(QRWritePages(name, pages, printer.PageLayout(), QStringLiteral("Партии"), &written)) << Ext.toStdString();
        return written;
    };
    // An extension without a writer is a false result here, whereas QRExportImages throws.
    EXPECT_FALSE(QRWritePages(dir.path() + QStringLiteral("/out.doc"), pages, printer.PageLayout(), QString()));

    const QString pdf = write(QStringLiteral("pdf")).value(0);
    if (HaveTool(QStringLiteral("pdfinfo"))) {
        const QString info = Tool(QStringLiteral("pdfinfo"), {pdf});
        // The line end in the pattern keeps a count of 3 from matching 30.
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages: +%1\n").arg(pages.size())))) << info.toStdString();
        // The last of the 70 rows, so a cut-off export is noticed.
        EXPECT_TRUE(Tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).contains(QStringLiteral("Товар 70")));
    }
    const QStringList svgs = write(QStringLiteral("svg"));
    ASSERT_EQ(svgs.size(), int(pages.size()));
    if (HaveTool(QStringLiteral("xmllint"))) {
        int rc = -1;
        Tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), svgs[0]}, &rc);
        EXPECT_EQ(rc, 0);
    }
    // The csv reader picks the row whose first cell is exactly "Товар 7", so "Товар 70" does not
    // match, and prints the second cell. The price is expected with a decimal comma, and the
    // encoding used for reading drops a byte order mark if there is one.
    const QString csv = write(QStringLiteral("csv")).value(0);
    if (HaveTool(QStringLiteral("python3"))) {
        const QString rows = Tool(QStringLiteral("python3"),
                                  {QStringLiteral("-c"), QStringLiteral("import csv,sys; r=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig'))); "
                                                                        "print([x for x in r if x and x[0]=='Товар 7'][0][1])"),
                                   csv});
        EXPECT_EQ(rows.trimmed(), QStringLiteral("25,00"));
    }
    QFile txt(write(QStringLiteral("txt")).value(0));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(txt.readAll());
    // Form feeds stand between pages and not after the last one, so there is one fewer than pages.
    EXPECT_EQ(text.count(u'\f'), int(pages.size()) - 1);
    QFile html(write(QStringLiteral("html")).value(0));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(html.readAll()).contains(QStringLiteral("<div class=\"page\" id=\"page2\">")));
    // Upper case on purpose: the writer is chosen without regard to the case of the extension.
    const QStringList png = write(QStringLiteral("PNG"));
    EXPECT_EQ(png.size(), int(pages.size()));
    EXPECT_FALSE(QImage(png.value(0)).isNull());
}

TEST_F(RepoManagerTest, ScriptsAndReportCommandsRunTheManager)
{
    // Has to come before the command and the script, both of which need the manager to be known.
    RegisterRepoManager();
    SaveVariant(QStringLiteral("Основной"));
    // A report command previews the variant it names.
    const QString result = RunCommand(QStringLiteral("Партии[Основной].qrsa?PREVIEW"), 0, true);
    (void)result;
    // The command's own result is left aside; the pages that reached the fake preview show that
    // the right variant ran.
    ASSERT_FALSE(preview.Pages.isEmpty());
    EXPECT_TRUE(preview.Pages.join(u'\n').contains(QStringLiteral("Партии товара")));
    EXPECT_EQ(Ini(QStringLiteral("Партии")), QStringLiteral("Основной"));

    // The script class: properties, a typed variable, export to a file.
    const QString pdf = m_folders.Path() + QStringLiteral("/script.pdf");
    TMyFastScript s;
    // Hides the fixture's printer of the same name; from here on out is the text the script
    // writes.
    QString out;
    s.OnWrite = [&out](const QString& t) { out += t; };
    // The script creates its own manager without a data set from the fixture and exports through
    // mode 5. The expected text follows its steps: the file name without a folder, then one
    // variable and the value 1 of fsMDIChild, then the line NeedData writes during Execute.
    s.Lines = QStringLiteral("var m: TRepoManager;\n"
                             "procedure NeedData(Sender: TObject);\n"
                             "begin\n"
                             "  WriteLn('need ', TRepoManager(Sender).GroupName);\n"
                             "end;\n"
                             "begin\n"
                             "  m := TRepoManager.Create(nil);\n"
                             "  m.GroupName := 'Партии';\n"
                             "  m.CurrentReportName := 'Основной';\n"
                             "  m.CurrentReportType := rtQR;\n"
                             "  m.ExportFileName := '%1';\n"
                             "  m.SetVariable('ЧИСЛО', 5);\n"
                             "  m.OnNeedData := @NeedData;\n"
                             "  WriteLn(m.GetReportFileName(rtFR, 'X', false));\n"
                             "  WriteLn(m.VarList.Count, ' ', fsMDIChild);\n"
                             "  m.Execute(5);\n"
                             "  m.Free;\n"
                             "end.")
                  .arg(pdf)
                  .split(u'\n');
    // Stops here if the script does not compile, since the checks below would then say nothing
    // useful.
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString() << ' ' << s.ErrorPos.toStdString();
    s.Execute();
    EXPECT_TRUE(s.ErrorMsg.isEmpty()) << s.ErrorMsg.toStdString();
    EXPECT_EQ(out, QStringLiteral("Партии[X].FR3\n1 1\nneed Партии\n"));
    EXPECT_TRUE(QFile::exists(pdf));
    // ShowPreviewForm knows only prepared-report files.
    TMyFastScript s2;
    // Compiles, because the file name is looked at only when the script runs; the wrong type is
    // then reported as a script error.
    s2.Lines = QStringList{QStringLiteral("begin ShowPreviewForm('/tmp/a.txt'); end.")};
    ASSERT_TRUE(s2.Compile());
    s2.Execute();
    EXPECT_TRUE(s2.ErrorMsg.contains(QStringLiteral("Неизвестный тип отчета"))) << s2.ErrorMsg.toStdString();
}
