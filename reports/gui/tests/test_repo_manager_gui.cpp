// The report manager's windows offscreen: the chooser with its popup and
// copy dialog, the preview with page turning, zoom, keys, auto-repeat,
// search, save and load, and printing from it to a CUPS-PDF queue.
#include "core/DataFolder.h"
#include "datamodule/ReportSwitches.h"
#include "core/ErrorHandler.h"
#include "core/IniFile.h"
#include "reports/printed_forms/QRExport.h"
#include "core/SettingsHooks.h"
#include "reports/gui/FR3ReportForms.h"
#include "reports/gui/RepoManagerForms.h"
#include "reports/manager/FR3Manager.h"
#include "reports/gui/ReportsGui.h"
#include "reports/printed_forms/RepoEdit.h"
#include "reports/printtests/PrintTestUtils.h"
#include "core/tests/TestEvents.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QPrinter>
#include <QProgressBar>
#include <QLabel>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

// The application object: the environment of test_print_gui.cpp in this program.

class RepoGuiTest : public ::testing::Test {
protected:
    // Collects hints in a list, so a test can compare the exact messages and no window waits for a
    // user. If the folders are not valid, the fatal check here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Valid());
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            hints << Msg;
            return nullptr;
        });
    }
    void TearDown() override
    {
        // The handler captures this fixture, which Google Test destroys after the test, so it must
        // be taken out first.
        SetHintHandler(nullptr);
    }
    TPrintTestFolders m_folders{QStringLiteral("/shared/")};
    QStringList hints;
};

// Runs the manager's window as a user does: the chooser's "На экран", the
// template's dialog pages handed to OnDialog, the preview's pages prepared
// and handed to OnPreview, then closed.
void RunToPreview(TRepoManager& M, const std::function<void(TFR3DialogForm&)>& OnDialog,
                  const std::function<void(TRepoEditPreview&)>& OnPreview)
{
    // Execute blocks in event loops of its own, so the windows can be driven only from a timer
    // started beforehand. Each tick looks at what is on the screen and takes the next step:
    // chooser, then dialog page, then preview.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* chooser = qobject_cast<TznRepoManagerForm*>(w)) {
            chooser->BitBtnPreview->click();
        } else if (auto* dialog = qobject_cast<TFR3DialogForm*>(w)) {
            // Called again on a later tick for as long as the dialog stays open. A callback must
            // therefore expect more than one call, which the test with the refused zero uses.
            OnDialog(*dialog);
        } else {
            // The preview is searched among the top-level windows rather than taken as the active
            // modal one. The visibility check passes over a preview that is closed but not yet
            // deleted.
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* preview = qobject_cast<TRepoEditPreview*>(t); preview && preview->isVisible()) {
                    // Finishes the pages before the callback reads them; otherwise the text would
                    // depend on how far the preparing had come.
                    preview->FinishPreparing();
                    OnPreview(*preview);
                    preview->close();
                }
        }
    });
    poll.start(20);
    M.Execute(0);
    poll.stop();
}

QString PreviewText(const TRepoEditPreview& Preview)
{
    QString text;
    // Joins the pages prepared so far with nothing between them. With no pages the result is an
    // empty string.
    for (int i = 0; i < Preview.PageCount(); ++i) text += Preview.Page(i)->Text();
    return text;
}

// Builds a row for the chooser's AddNode. In these tests a row with image 6 can be copied and one
// with image 0 can be converted, while Db set to true gives an underlined caption.
TRepoVariantNode Node(const QString& Text, int Image, bool Db)
{
    TRepoVariantNode n;
    n.Text = Text;
    n.ImageIndex = Image;
    n.InCatalogue = Db;
    return n;
}

}  // namespace

TEST_F(RepoGuiTest, ChooserControlsPopupAndResults)
{
    TRepoManager m;
    m.GroupName = QStringLiteral("Партии");
    TznRepoManagerForm f(&m);
    f.SetCaption(QStringLiteral("Партии"));
    f.SetPrinters({QRDefaultPrinterName(), QStringLiteral("Kitchen")});
    f.AddNode(Node(QStringLiteral("Склад"), 6, false));
    f.AddNode(Node(QStringLiteral("Аптека"), 0, true));
    f.AddNode(Node(QRDefaultVariantName(), 0, false));
    ASSERT_EQ(f.EditCurrentVariant->topLevelItemCount(), 3);
    // The rows went in as "Склад", "Аптека", default, but the window puts the default first and
    // sorts the rest. Row numbers below refer to that order: 0 default, 1 "Аптека", 2 "Склад".
    EXPECT_EQ(f.EditCurrentVariant->topLevelItem(1)->text(0), QStringLiteral("Аптека"));
    EXPECT_TRUE(f.EditCurrentVariant->topLevelItem(1)->font(0).underline());
    EXPECT_FALSE(f.EditCurrentVariant->topLevelItem(2)->font(0).underline());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Партии"));
    EXPECT_EQ(f.SpinEditCount->maximum(), 1000);
    EXPECT_TRUE(f.BitBtnPrint->isDefault());
    EXPECT_EQ(f.CheckInOnePaper->toolTip().count(u'\n'), 3);

    // The popup: separators after "Печать", "Удалить" and the conversion,
    // the screen item the default; copy and conversion follow the selection.
    QStringList items;
    for (QAction* a : f.znPopupMenu1->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(items.join(u' '), QStringLiteral("N1 N2 - NEdit NDelete - NCloneReport NConverterQR2FR - NCreateFR NCreateXLS NCreateQR"));
    EXPECT_EQ(f.znPopupMenu1->defaultAction(), f.N1);
    // Row 0 is the default variant with image 0: it can be converted but not copied. Row 2,
    // "Склад" with image 6, is the reverse. UpdatePopup has to be called after the selection
    // changes, because the test does not open the menu.
    f.SetSelected(0);
    EXPECT_EQ(f.Selected(), 0);
    f.UpdatePopup();
    EXPECT_FALSE(f.NCloneReport->isEnabled());
    EXPECT_TRUE(f.NConverterQR2FR->isEnabled());
    f.SetSelected(2);
    f.UpdatePopup();
    EXPECT_TRUE(f.NCloneReport->isEnabled());
    EXPECT_FALSE(f.NConverterQR2FR->isEnabled());

    // Results: a double click previews; export empties the export file first.
    auto run = [&](std::function<void()> Act) {
        // ShowModal blocks, so the action is queued first and runs on the first turn of the modal
        // loop. The number returned tells which command closed the window.
        QTimer::singleShot(0, &f, Act);
        return f.ShowModal();
    };
    EXPECT_EQ(run([&] {
                  QTreeWidgetItem* it = f.EditCurrentVariant->topLevelItem(1);
                  f.EditCurrentVariant->setCurrentItem(it);
                  // Emitted by hand instead of a simulated double click. The row is made current
                  // first, as Selected() is read after the window has closed.
                  emit f.EditCurrentVariant->itemDoubleClicked(it, 0);
              }),
              202);
    EXPECT_EQ(f.Selected(), 1);
    // Given a value beforehand; otherwise an empty name after the export command would prove
    // nothing.
    m.ExportFileName = QStringLiteral("/tmp/x.pdf");
    EXPECT_EQ(run([&] { f.BitBtnExport->click(); }), 203);
    EXPECT_TRUE(m.ExportFileName.isEmpty());
    // The fields are changed while the window is modal and read after it closes, so the answers
    // must outlast ShowModal.
    EXPECT_EQ(run([&] {
                  f.SpinEditCount->setValue(7);
                  f.ListPrinters->setCurrentIndex(1);
                  f.NCreateXLS->trigger();
              }),
              251);
    EXPECT_EQ(f.Copies(), 7);
    EXPECT_EQ(f.PrinterText(), QStringLiteral("Kitchen"));
    // The numbers differ between the two windows: here BitBtnNo ends with 2, whereas in
    // TVarConfirmForm 2 is the preview's answer and BitBtnNo gives 4.
    EXPECT_EQ(run([&] { f.BitBtnNo->click(); }), 2);

    // The style button sets the manager's preview style.
    QTimer::singleShot(0, &f, [] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Стиль окна просмотра"));
        auto* style = qobject_cast<TRepoManagerFormStyleForm*>(w);
        ASSERT_TRUE(style);
        EXPECT_EQ(style->RBMDI->text(), QStringLiteral("Внутри главного окна приложения"));
        style->RBMDI->setChecked(true);
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Принять")) b->click();
    });
    f.BtnStyle->click();
    EXPECT_EQ(m.PreviewFormStyle, 1);

    // A second chooser on the screen sits one small caption lower.
    f.show();
    TznRepoManagerForm second(&m);
    EXPECT_GT(second.y(), TznRepoManagerForm::DesignedTop - 1);
    f.hide();

    // Editing switched off.
    SetReportSwitches(true, false);
    TznRepoManagerForm ro(&m);
    SetReportSwitches(true, true);
    EXPECT_FALSE(ro.BitBtnEdit->isEnabled());
    for (QAction* a : {ro.NEdit, ro.NDelete, ro.NCreateFR, ro.NCreateQR, ro.NCreateXLS}) EXPECT_FALSE(a->isEnabled());
    ro.AddNode(Node(QStringLiteral("Склад"), 6, false));
    ro.SetSelected(0);
    ro.UpdatePopup();
    // Copying a variant does not depend on the editing right, unlike the five actions checked
    // above.
    EXPECT_TRUE(ro.NCloneReport->isEnabled());
}

TEST_F(RepoGuiTest, ChooserCopiesThroughTheSaveDialog)
{
    TRepoManager m;
    m.GroupName = QStringLiteral("Партии");
    QDir().mkpath(LayoutFolder());
    {
        // A variant's file is named after the group with the variant in square brackets. The
        // content is a stub, since copying does not need a complete template.
        QFile f(LayoutFolder() + QStringLiteral("Партии[Склад].FR3"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<fr/>");
    }
    TznRepoManagerForm f(&m);
    f.AddNode(Node(QStringLiteral("Склад"), 6, false));
    f.SetSelected(0);
    // One name for each DoClone call. The question mark is refused with a hint and ends the first
    // call without asking again; a second dialog there would use up the good name and leave the
    // list empty for the next call.
    QStringList names{QStringLiteral("Новый?"), QStringLiteral("Новый_")};
    bool compressionEnabled = false;
    // A static hook that replaces the modal dialog. It captures locals by reference, so it is
    // reset as soon as the copying is done.
    TznRepoManagerForm::SaveDialogRunner = [&](TSaveDialogForm& D) {
        EXPECT_EQ(D.windowTitle(), QStringLiteral("Сохранение отчета"));
        compressionEnabled = D.CheckUseCompression->isEnabled();
        D.EditName->setText(names.takeFirst());
        return true;
    };
    f.DoClone();
    EXPECT_EQ(hints, QStringList{QStringLiteral("Недопустимые символы в имени файла")});
    f.DoClone();
    TznRepoManagerForm::SaveDialogRunner = nullptr;
    EXPECT_TRUE(compressionEnabled);
    // The refused name added no row: one original and one copy make two.
    EXPECT_EQ(f.NodeCount(), 2);
    EXPECT_TRUE(QFile::exists(LayoutFolder() + QStringLiteral("Партии[Новый_].FR3")));

    TznRepoManagerForm::Confirm = [](const QString&) { return true; };
    // "Новый_" sorts before "Склад", so the original has moved from row 0 to row 1 after the copy.
    // Deleting it must remove both the row and the file.
    f.SetSelected(1);
    f.DoDelete();
    TznRepoManagerForm::Confirm = nullptr;
    EXPECT_EQ(f.NodeCount(), 1);
    EXPECT_FALSE(QFile::exists(LayoutFolder() + QStringLiteral("Партии[Склад].FR3")));
}

TEST_F(RepoGuiTest, PreviewTurnsPagesZoomsSearchesAndSaves)
{
    Batches data(120, 10);
    BatchReport rep;
    TRepoEdit edit(&rep.form);
    edit.ReportName = QStringLiteral("Партии");
    edit.Master = &data.ds;
    edit.DataSets = {&data.ds};
    TQRPrinter printer(rep.form, data.Run());
    // Held by a pointer because the end of the test has to destroy the window before it reads the
    // settings file. The reference below is not to be used after that reset.
    auto owned = std::make_unique<TRepoEditPreview>(&edit, &printer);
    TRepoEditPreview& w = *owned;
    w.resize(1000, 700);
    w.show();
    // Step by step: page 1 shows while the rest prepares.
    w.StartPreparing();
    // Bounded, so a preview that makes no progress fails the checks instead of hanging. Just one
    // page is required afterwards, as the number of pages prepared per turn is not fixed.
    for (int i = 0; i < 50 && w.PageCount() < 2; ++i) QApplication::processEvents();
    EXPECT_GE(w.PageCount(), 1);
    EXPECT_EQ(w.CurrentPage(), 1);
    w.FinishPreparing();
    ASSERT_TRUE(w.Finished());
    const int pages = w.PageCount();
    // The steps below need at least four pages: the thumbnail test opens page 3 and the
    // auto-repeat runs up to page 4.
    ASSERT_GT(pages, 3);
    EXPECT_EQ(w.ThumbGrid->rowCount(), pages);
    EXPECT_FALSE(w.Gauge->isVisible());
    EXPECT_TRUE(w.PanelPage->text().contains(QStringLiteral(" из  %1").arg(pages)));

    // Keys.
    QTest::keyClick(w.PageView, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(w.CurrentPage(), pages);
    QTest::keyClick(w.PageView, Qt::Key_Home);
    QTest::keyClick(w.PageView, Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.CurrentPage(), 2);
    QTest::keyClick(w.PageView, Qt::Key_End);
    EXPECT_EQ(w.CurrentPage(), pages);
    QTest::keyClick(w.PageView, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(w.CurrentPage(), 1);
    // Up at the top of page 1 stays there.
    QTest::keyClick(w.PageView, Qt::Key_Up);
    EXPECT_EQ(w.CurrentPage(), 1);
    // Thumbnails show their page.
    w.ThumbGrid->setCurrentCell(2, 0);
    EXPECT_EQ(w.CurrentPage(), 3);
    EXPECT_EQ(w.EditPageNum->value(), 3);

    // Zoom: 2 to 2000, the buttons by 5.
    w.Zoom100->click();
    EXPECT_EQ(w.Zoom(), 100);
    // A value below the range is ignored, not raised to the limit: the zoom stays at 100 instead
    // of becoming 2.
    w.SetZoom(1);
    EXPECT_EQ(w.Zoom(), 100);
    w.SetZoom(2000);
    EXPECT_EQ(w.Zoom(), 2000);
    w.CheckZoom->setCurrentText(QStringLiteral("150"));
    EXPECT_EQ(w.Zoom(), 150);
    // ButtonZoomIn lowers the percentage: 150 - 5 = 145. The text of the combo box follows.
    w.ButtonZoomIn->click();
    EXPECT_EQ(w.Zoom(), 145);
    EXPECT_EQ(w.CheckZoom->currentText(), QStringLiteral("145"));

    // Auto-repeat: 500, 300, 100 ms; the release after it fired turns nothing.
    w.FirstPage();
    // A press without a release, which is what starts the repeat; a click would end it at once.
    QTest::mousePress(w.ButtonNextPage, Qt::LeftButton);
    EXPECT_TRUE(w.Timer->isActive());
    EXPECT_EQ(w.TimerInterval(), 500);
    // The ticks by hand, so the test does not race the clock.
    w.Timer->stop();
    // Each tick turns a page and shortens the wait, 500 to 300 to 100, where it stays. Three ticks
    // from page 1 end on page 4.
    w.Tick();
    EXPECT_EQ(w.CurrentPage(), 2);
    EXPECT_EQ(w.TimerInterval(), 300);
    w.Tick();
    EXPECT_EQ(w.CurrentPage(), 3);
    EXPECT_EQ(w.TimerInterval(), 100);
    w.Tick();
    EXPECT_EQ(w.TimerInterval(), 100);
    EXPECT_EQ(w.CurrentPage(), 4);
    // A button held long enough has already turned its pages, so letting go must not count as one
    // more click.
    QTest::mouseRelease(w.ButtonNextPage, Qt::LeftButton);
    EXPECT_FALSE(w.Timer->isActive());
    EXPECT_EQ(w.CurrentPage(), 4);
    // Lets events left over from the release run first. The plain click that follows must turn one
    // page again, so the ignored release leaves no state behind.
    QApplication::processEvents();
    w.FirstPage();
    w.ButtonNextPage->click();
    EXPECT_EQ(w.CurrentPage(), 2);

    // Search.
    EXPECT_TRUE(w.Search(QStringLiteral("товар 115"), false));
    // Find returns an index from 0, the window counts pages from 1.
    EXPECT_EQ(w.CurrentPage(), printer.Pages().Find(QStringLiteral("Товар 115")) + 1);
    EXPECT_GT(w.CurrentPage(), 2);
    EXPECT_FALSE(w.Marks.empty());
    // With true the search goes on from the last hit. There is no second one, so it fails and
    // gives the hint.
    EXPECT_FALSE(w.Search(QStringLiteral("товар 115"), true));
    EXPECT_EQ(hints, QStringList{QStringLiteral("Текст не найден")});
    hints.clear();

    // Save: no writer for the extension; no extension with the second filter; load back.
    const QString base = m_folders.Path() + QStringLiteral("/saved");
    // The missing writer is noticed before the file is created, so no empty file is left behind.
    EXPECT_FALSE(w.SaveToFile(base + QStringLiteral(".xyz")));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".xyz")));
    EXPECT_EQ(hints, QStringList{QStringLiteral("Не найдено фильтров, связанных с таким типом файлов")});
    hints.clear();
    // The filter index counts from 0, so 1 is the second filter, and ".QRP" is added to the bare
    // name.
    EXPECT_TRUE(w.SaveToFile(base, 1));
    ASSERT_TRUE(QFile::exists(base + QStringLiteral(".QRP")));
    EXPECT_TRUE(w.SaveToFile(base + QStringLiteral(".pdf")));
    // The last row of the data is looked for, which shows that the PDF goes on to the final pages.
    if (HaveTool(QStringLiteral("pdftotext")))
        EXPECT_TRUE(Tool(QStringLiteral("pdftotext"), {base + QStringLiteral(".pdf"), QStringLiteral("-")}).contains(QStringLiteral("Товар 120")));

    // Built with neither a report nor a printer: its pages come from the file alone.
    TRepoEditPreview loaded(nullptr, nullptr);
    ASSERT_TRUE(loaded.LoadFile(base + QStringLiteral(".QRP")));
    EXPECT_EQ(loaded.PageCount(), pages);
    EXPECT_TRUE(loaded.Finished());
    EXPECT_TRUE(loaded.windowTitle().endsWith(QStringLiteral("saved.QRP")));
    EXPECT_FALSE(loaded.LoadFile(m_folders.Path() + QStringLiteral("/none.qrp")));
    EXPECT_EQ(hints, QStringList{QStringLiteral("Файл не найден!")});
    hints.clear();
    // A narrow thumbnail column shows page numbers only (nothing to crash on).
    loaded.ThumbGrid->resize(30, 300);
    // grab() paints at once, so the narrow column is drawn here without waiting for an event.
    loaded.ThumbGrid->grab();

    // Print runs the report again on the printer output.
    struct Output : IQRPrintOutput {
        int Pages = 0;
        QStringList PrinterNames() override { return {}; }
        bool Print(TQRPrinter& P, const TQRPrintJob&, TMyWait* Wait) override
        {
            // Counts the pages the report streams and sends nothing to a printer, so the test
            // works without one.
            return QRStreamPages(P, [this](const TQRPage&) { ++Pages; }, Wait);
        }
    } output;
    // The output is a global pointer to a local object and has to be cleared before the object
    // goes out of scope.
    SetQRPrintOutput(&output);
    w.Print();
    EXPECT_EQ(output.Pages, pages);
    // The report's preview event may take the command.
    QStringList events;
    edit.OnStandPrevEvent = [&](void*, int Kind, bool& Handled, const QString& Name) {
        events << QStringLiteral("%1 %2").arg(Kind).arg(Name);
        // Setting Handled stops the window's own action. The page count checked below is therefore
        // the same as after the first Print.
        Handled = true;
    };
    w.Print();
    w.PrinterSetup();
    // The handler captures a list that is destroyed before the report object, so it is removed
    // while both still exist.
    edit.OnStandPrevEvent = nullptr;
    SetQRPrintOutput(nullptr);
    EXPECT_EQ(output.Pages, pages);
    EXPECT_EQ(events, (QStringList{QStringLiteral("3 Print"), QStringLiteral("4 PrintSetup")}));

    // The width of the thumbnail column is kept in "qrpreview.ini".
    w.Splitter->setSizes({210, 700});
    // Read back rather than assumed, as QSplitter may adjust the sizes it is given.
    const int kept = w.Splitter->sizes().value(0);
    // The width is written when the window is destroyed, so this has to come before the file is
    // read. The default of -1 makes an absent key fail the comparison.
    owned.reset();
    TIniFile ini(GetAppDataFolder() + QStringLiteral("qrpreview.ini"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("common"), QStringLiteral("splitter"), -1), kept);
}

TEST_F(RepoGuiTest, PreviewPaintsPageOneFirstStopsAtItsLimitAndTakesPrinterSetup)
{
    Batches data(120, 10);
    BatchReport rep;
    TQuickRep& r = *rep.form.Report();
    r.PagesInPreview = 3;
    r.OutputBin = 4;  // Manual
    TRepoEdit edit(&rep.form);
    edit.ReportName = QStringLiteral("Партии");
    edit.Master = &data.ds;
    edit.DataSets = {&data.ds};
    TQRPrinter printer(rep.form, data.Run());
    TRepoEditPreview w(&edit, &printer);
    w.resize(1000, 700);
    // Page 1 reaches the screen before more pages are prepared.
    struct PaintWatch : QObject {
        TRepoEditPreview* W = nullptr;
        int PagesAtPaint = -1;
        // Notes the page count at the first paint alone; -1 means nothing has been painted yet.
        // Returning false passes the event on, so the page is still drawn.
        bool eventFilter(QObject*, QEvent* E) override
        {
            if (E->type() == QEvent::Paint && PagesAtPaint < 0) PagesAtPaint = W->PageCount();
            return false;
        }
    } watch;
    // Set before the filter is installed, because the filter uses the pointer at the first paint.
    watch.W = &w;
    w.PageView->installEventFilter(&watch);
    // Preparing starts before the window is shown, so the first paint already has a page to draw:
    // exactly one, neither none nor several.
    w.StartPreparing();
    w.show();
    WaitUntil([&] { return w.Finished(); });
    w.PageView->removeEventFilter(&watch);
    EXPECT_EQ(watch.PagesAtPaint, 1);
    // The report's PagesInPreview: preparing stops after three pages.
    ASSERT_TRUE(w.Finished());
    EXPECT_EQ(w.PageCount(), 3);
    EXPECT_EQ(w.ThumbGrid->rowCount(), 3);
    w.LastPage();
    EXPECT_EQ(w.CurrentPage(), 3);

    // Printer setup: the dialog starts from the report's settings; what the
    // user chooses goes to the job and back to the report.
    const std::vector<std::pair<int, int>> sources = {
        {0, QPrinter::Upper}, {2, QPrinter::Lower}, {7, QPrinter::Auto}, {12, QPrinter::Cassette}, {13, QPrinter::Auto}};
    // A bin without a match falls back to Auto: 13 gives the same source as 7. In the other
    // direction CustomSource gives 7.
    for (const auto& [bin, source] : sources) EXPECT_EQ(QRPaperSourceOfBin(bin), source) << bin;
    EXPECT_EQ(QRBinOfPaperSource(QPrinter::Lower), 2);
    EXPECT_EQ(QRBinOfPaperSource(QPrinter::CustomSource), 7);
    QPrinter::PaperSource shown = QPrinter::Auto;
    TRepoEditPreview::PrintSetupDialog = [&](QPrinter& P, QWidget*) {
        // Read before anything is changed, to see what the dialog was opened with: bin 4 of the
        // report arrives as Manual.
        shown = P.paperSource();
        P.setPaperSource(QPrinter::Lower);
        P.setColorMode(QPrinter::GrayScale);
        P.setResolution(300);
        P.setCopyCount(2);
        P.setCollateCopies(true);
        return true;
    };
    // An accepted dialog is written to two places, the preview's job and the report. Lower comes
    // back as bin 2 and GrayScale as colour mode 1; the copies go to the edit object.
    w.PrinterSetup();
    EXPECT_EQ(shown, QPrinter::Manual);
    EXPECT_EQ(w.Job().Bin, 2);
    EXPECT_EQ(w.Job().ColorMode, 1);
    EXPECT_EQ(w.Job().PrintQuality, 300);
    EXPECT_TRUE(w.Job().Collate);
    EXPECT_EQ(w.Job().Copies, 2);
    EXPECT_EQ(r.OutputBin, 2);
    EXPECT_EQ(r.ColorMode, 1);
    EXPECT_EQ(r.PrintQuality, 300);
    EXPECT_TRUE(r.Collate);
    EXPECT_EQ(edit.Copies, 2);
    // Settings the user leaves alone stay as they were; cancel changes nothing.
    TRepoEditPreview::PrintSetupDialog = [](QPrinter& P, QWidget*) {
        P.setCopyCount(4);
        return true;
    };
    w.PrinterSetup();
    EXPECT_EQ(w.Job().Bin, 2);
    EXPECT_EQ(w.Job().ColorMode, 1);
    EXPECT_EQ(w.Job().PrintQuality, 300);
    TRepoEditPreview::PrintSetupDialog = [](QPrinter& P, QWidget*) {
        // Changes the number and then cancels. The job must keep the 4 accepted just before, not
        // take the 9.
        P.setCopyCount(9);
        return false;
    };
    w.PrinterSetup();
    TRepoEditPreview::PrintSetupDialog = nullptr;
    EXPECT_EQ(w.Job().Copies, 4);

    // Printing runs the whole report again with the job.
    struct Output : IQRPrintOutput {
        int Pages = 0;
        TQRPrintJob Job;
        QStringList PrinterNames() override { return {}; }
        bool Print(TQRPrinter& P, const TQRPrintJob& J, TMyWait* Wait) override
        {
            // Keeps a copy of the job, so its fields can be checked after Print has returned.
            Job = J;
            return QRStreamPages(P, [this](const TQRPage&) { ++Pages; }, Wait);
        }
    } output;
    SetQRPrintOutput(&output);
    w.Print();
    SetQRPrintOutput(nullptr);
    // The limit of three pages holds for the preview only: printing runs the report to its end, so
    // more pages arrive than the window shows.
    EXPECT_GT(output.Pages, 3);
    EXPECT_EQ(output.Job.Bin, 2);
    EXPECT_EQ(output.Job.ColorMode, 1);
    EXPECT_EQ(output.Job.Copies, 4);
}

TEST_F(RepoGuiTest, ShowPreviewFormRefusesOtherFiles)
{
    EXPECT_THROW(RepoShowPreviewForm(QStringLiteral("/tmp/x.txt")), Exception);
    // EXPECT_THROW checks the type but gives no access to the exception, so the call is repeated
    // to read its message.
    try {
        RepoShowPreviewForm(QStringLiteral("/tmp/x.txt"));
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Неизвестный тип отчета"));
    }
    RegisterRepoManagerGui();
    const QString bad = m_folders.Path() + QStringLiteral("/bad.qrp");
    {
        // The inner block closes the file, so its content is on the disk before the preview reads
        // it.
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first four bytes are the signature of a ZIP entry and the rest is no archive, so the
        // file looks right at its start and fails when it is read. The hint names the file without
        // its folder.
        f.write("PK\x03\x04garbage");
    }
    RepoShowPreviewForm(bad);  // no window: returns at once
    EXPECT_EQ(hints, QStringList{QStringLiteral("Файл bad.qrp поврежден")});
    // These hooks are global, so they are cleared for the tests that follow; the FastReport tests
    // register them again themselves.
    SetQRPreview(nullptr);
    SetRepoChooserFactory(nullptr);
}

TEST_F(RepoGuiTest, PreviewPrintsLoadedPagesOnTheQueue)
{
    TCupsPdfQueue queue(QStringLiteral("OrvPreview"));
    if (!queue.Ready() || !HaveTool(QStringLiteral("pdfinfo"))) GTEST_SKIP() << "cups, printer-driver-cups-pdf and poppler-utils are needed";
    Batches data(40, 10);
    BatchReport rep;
    TQRPrinter printer(rep.form, data.Run());
    printer.Run();
    std::vector<const TQRPage*> pages;
    // The pointers refer to pages owned by the printer, which has to live until they are saved.
    for (int i = 0; i < printer.Pages().Count(); ++i) pages.push_back(&printer.Pages().Page(i));
    const QString title = QStringLiteral("orvpreview%1").arg(QCoreApplication::applicationPid());
    const QString qrp = m_folders.Path() + QStringLiteral("/p.qrp");
    SaveQRPagesFile(qrp, pages, printer.PageLayout(), title);
    TRepoEditPreview w(nullptr, nullptr);
    ASSERT_TRUE(w.LoadFile(qrp));
    // The printer as printer setup would leave it.
    TQRPrintJob job;
    job.PrinterName = queue.Name();
    job.Title = title;
    // The job, the layout and the pages are handed over separately. The last function passes the
    // loaded pages to the sink one by one and returns true when it has finished, so no report is
    // run.
    ASSERT_TRUE(QRPrintPages(
        job, [&] { return w.PageLayout(); },
        [&](const std::function<void(const TQRPage&)>& Sink) {
            for (int i = 0; i < w.PageCount(); ++i) Sink(*w.Page(i));
            return true;
        }));
    const QString pdf = TCupsPdfQueue::WaitForPdf(title);
    ASSERT_FALSE(pdf.isEmpty());
    // The line break after the number matters: without it a count of 3 would also match 31.
    EXPECT_TRUE(Tool(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages: +%1\n").arg(pages.size()))));
    QFile::remove(pdf);
}

// The preview's save dialog speaks Russian, as every dialog of the program.
TEST(RepoPreviewSave, TheSaveDialogIsTitledInRussian)
{
    TRepoEditPreview w(nullptr, nullptr);
    w.show();
    // With no hook set the window opens its real file dialog, whose title is what this test is
    // about.
    TRepoEditPreview::SaveDialog = nullptr;
    QString title;
    QTimer poll;
    // Runs inside the dialog's modal loop, started by the click below. The title is read first;
    // reject() then lets the click return without saving.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            title = d->windowTitle();
            d->reject();
        }
    });
    poll.start(20);
    w.SaveReport->click();
    poll.stop();
    EXPECT_EQ(title, QStringLiteral("Сохранить отчет в файле"));
}

// A FastReport variant with a dialog page, run from the report manager's
// window as a user does: the chooser's "На экран", the dialog's fields typed
// and OK, the preview shows the numbers typed; a value the page's script
// refuses keeps it open; Cancel shows nothing.
TEST_F(RepoGuiTest, FastReportDialogPageFromTheChooserReachesThePrintedNumbers)
{
    RegisterRepoManagerGui();
    RegisterFR3Reports();
    RegisterFR3ReportForms();
    QDir().mkpath(LayoutFolder());
    // The text goes into an XML attribute, so line breaks and the less-than sign are written as
    // entities. OkClick refuses zero and negative numbers by setting mrNone, which keeps the page
    // open; otherwise Sum is the number times 2.5, so 4 gives 10.
    const QString script = QStringLiteral(
        "var Sum: Extended;&#13;&#10;procedure OkClick(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;"
        "  if StrToFloat(Edit1.Text) &lt;= 0 then DialogPage1.ModalResult := mrNone&#13;&#10;"
        "  else Sum := StrToFloat(Edit1.Text) * 2.5;&#13;&#10;end;&#13;&#10;begin&#13;&#10;end.");
    QFile f(LayoutFolder() + QStringLiteral("Партии[Диалог].FR3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport ScriptLanguage=\"PascalScript\" ScriptText.Text=\"%1\">"
                "<TfrxReportPage Name=\"Page1\" PaperSize=\"9\"><TfrxReportTitle Name=\"ReportTitle1\" Height=\"30\" Width=\"700\">"
                "<TfrxMemoView Name=\"Memo1\" Width=\"600\" Height=\"20\" Text=\"Сумма: [Sum] на [FormatDateTime('dd.mm.yyyy', DateEdit1.Date)]\"/>"
                "</TfrxReportTitle></TfrxReportPage>"
                "<TfrxDialogPage Name=\"DialogPage1\" Caption=\"Период\" Width=\"300\" Height=\"160\">"
                "<TfrxEditControl Name=\"Edit1\" Left=\"8\" Top=\"8\" Width=\"100\" Height=\"21\" Text=\"1\"/>"
                "<TfrxDateEditControl Name=\"DateEdit1\" Left=\"8\" Top=\"40\" Width=\"100\" Height=\"21\"/>"
                "<TfrxButtonControl Name=\"Button1\" Left=\"8\" Top=\"90\" Width=\"75\" Height=\"25\" Caption=\"OK\" ModalResult=\"1\" OnClick=\"OkClick\"/>"
                "<TfrxButtonControl Name=\"Button2\" Left=\"100\" Top=\"90\" Width=\"75\" Height=\"25\" Caption=\"Отмена\" ModalResult=\"2\"/>"
                "</TfrxDialogPage></TfrxReport>")
                .arg(script)
                .toUtf8());
    // The file object lives to the end of the test, so it is closed here to get the template onto
    // the disk before the manager opens it.
    f.close();
    // The first round confirms the dialog and the second cancels it. SCOPED_TRACE adds the round
    // to any failure message.
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        Batches data(3, 3);
        TRepoManager m;
        m.GroupName = QStringLiteral("Партии");
        m.DataSet = &data.ds;
        // Names the variant written above, the part of the file name in brackets, since the helper
        // clicks the chooser's button without selecting a row.
        m.CurrentReportName = QStringLiteral("Диалог");
        int dialogs = 0;
        QString shown;
        RunToPreview(
            m,
            [&](TFR3DialogForm& dialog) {
                ++dialogs;
                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Период"));
                auto* edit = qobject_cast<QLineEdit*>(dialog.Widget(QStringLiteral("Edit1")));
                auto* date = qobject_cast<QDateEdit*>(dialog.Widget(QStringLiteral("DateEdit1")));
                ASSERT_TRUE(edit && date);
                edit->clear();
                // A zero keeps the page open (its OnClick says mrNone).
                QTest::keyClicks(edit, ok && dialogs == 1 ? QStringLiteral("0") : QStringLiteral("4"));
                date->setDate(QDate(2026, 12, 1));
                // Controls are looked up by the names they have in the template, so renaming one
                // there breaks this cast.
                qobject_cast<QPushButton*>(dialog.Widget(ok ? QStringLiteral("Button1") : QStringLiteral("Button2")))->click();
            },
            [&](TRepoEditPreview& preview) { shown += PreviewText(preview); });
        EXPECT_EQ(dialogs, ok ? 2 : 1);
        if (ok) EXPECT_TRUE(shown.contains(QStringLiteral("Сумма: 10 на 01.12.2026"))) << shown.toStdString();
        else EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
        EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    }
}

// A lookup combo box lists its dataset's values and gives the chosen key to
// the report; a control the window does not show is named at its foot; the
// preview names the objects it does not print.
TEST_F(RepoGuiTest, FastReportLookupComboAndWhatIsLeftOut)
{
    RegisterRepoManagerGui();
    RegisterFR3Reports();
    RegisterFR3ReportForms();
    // The combo box shows NAME, returns CODE and starts at the row whose code equals KeyValue. The
    // image control and the chart are there to be left out, one in the dialog and one on the page.
    WriteTestFile(LayoutFolder() + QStringLiteral("Партии[Выбор].FR3"), QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport ScriptLanguage=\"PascalScript\">"
        "<TfrxReportPage Name=\"Page1\" PaperSize=\"9\"><TfrxReportTitle Name=\"ReportTitle1\" Height=\"30\" Width=\"700\">"
        "<TfrxMemoView Name=\"Memo1\" Width=\"600\" Height=\"20\" Text=\"Выбрано: [Lookup1.Text] ([Lookup1.KeyValue])\"/>"
        "<TfrxChartView Name=\"Chart1\" Left=\"610\" Width=\"80\" Height=\"20\"/>"
        "</TfrxReportTitle></TfrxReportPage>"
        "<TfrxDialogPage Name=\"DialogPage1\" Caption=\"Выбор\" Width=\"300\" Height=\"160\">"
        "<TfrxDBLookupComboBox Name=\"Lookup1\" Left=\"8\" Top=\"8\" Width=\"200\" Height=\"21\" DataSetName=\"frSubDetailDS\" "
        "ListField=\"NAME\" KeyField=\"CODE\" KeyValue=\"460010007919\"/>"
        "<TfrxImageControl Name=\"Image1\" Left=\"8\" Top=\"40\" Width=\"40\" Height=\"40\"/>"
        "<TfrxButtonControl Name=\"Button1\" Left=\"8\" Top=\"90\" Width=\"75\" Height=\"25\" Caption=\"OK\" ModalResult=\"1\"/>"
        "</TfrxDialogPage></TfrxReport>"));
    // The two datasets differ in the prefix of their names, so the items show which one the combo
    // box reads: the sub-dataset, known to the template as frSubDetailDS.
    Batches data(3, 3), rows(3, 3, QStringLiteral("Лекарство "));
    rows.ds.Name = QStringLiteral("Rows");
    TRepoManager m;
    m.GroupName = QStringLiteral("Партии");
    m.DataSet = &data.ds;
    m.SubDataSet = &rows.ds;
    m.CurrentReportName = QStringLiteral("Выбор");
    QStringList items;
    QString chosenBefore, note, leftOut, shown;
    RunToPreview(
        m,
        [&](TFR3DialogForm& dialog) {
            auto* box = qobject_cast<QComboBox*>(dialog.Widget(QStringLiteral("Lookup1")));
            ASSERT_TRUE(box);
            for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
            // Read before the selection changes: the preset key has to select the second row by
            // itself.
            chosenBefore = box->currentText();
            if (auto* l = dialog.findChild<QLabel*>(QStringLiteral("LeftOut"))) note = l->text();
            // The third row is picked because it is not the preset one; the printed text then
            // proves that the choice reached the report.
            box->setCurrentIndex(2);
            qobject_cast<QPushButton*>(dialog.Widget(QStringLiteral("Button1")))->click();
        },
        [&](TRepoEditPreview& preview) {
            // isVisibleTo asks whether the panel would show together with its window, so the
            // answer does not depend on what is on the screen. A hidden panel counts as empty
            // text.
            leftOut = preview.PanelLeftOut->isVisibleTo(&preview) ? preview.PanelLeftOut->text() : QString();
            shown += PreviewText(preview);
        });
    EXPECT_EQ(items, (QStringList{QStringLiteral("Лекарство Товар 1"), QStringLiteral("Лекарство Товар 2"), QStringLiteral("Лекарство Товар 3")}));
    EXPECT_EQ(chosenBefore, QStringLiteral("Лекарство Товар 2"));
    EXPECT_EQ(note, QStringLiteral("Не показано: Image1 (TfrxImageControl)"));
    EXPECT_EQ(leftOut, QStringLiteral("Не напечатано: Chart1 (TfrxChartView)"));
    // Both parts are checked: the name comes from the combo box's text and the number in brackets
    // from the key of the same row.
    EXPECT_TRUE(shown.contains(QStringLiteral("Выбрано: Лекарство Товар 3 (460010015838)"))) << shown.toStdString();
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
}
