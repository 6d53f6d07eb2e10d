// The band engine over in-memory data sets: bands, groups, columns,
// stretching, system data, the step-wise page store and its cut-off.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Parsers.h"
#include "reports/printtests/PrintTestUtils.h"
#include "cmake/orv_test_paths.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTextDocument>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

// Prints one grouped report to the end and checks it through the text of its pages, so order is
// tested by comparing positions in the joined text, not by coordinates.
TEST(BandEngine, BandsGroupsAndSystemData)
{
    // GRP is i / 25 + 1, so rows 0-24 form group 1, rows 25-49 group 2 and rows 50-59 a short
    // group 3 of ten records.
    Batches data(60, 25);
    BatchReport r;
    TQRPrinter pr(r.form, data.Run());
    pr.Run();
    ASSERT_TRUE(pr.Finished());
    // Must stop the test here, because page index 1 is read below.
    ASSERT_GE(pr.Pages().Count(), 2);
    const QString p1 = pr.Pages().Page(0).Text();
    const QString all = pr.Pages().Text();
    EXPECT_TRUE(p1.contains(QStringLiteral("Партии товара"))) << p1.toStdString();
    EXPECT_TRUE(p1.contains(QStringLiteral("Стр. 1")));
    EXPECT_TRUE(pr.Pages().Page(1).Text().contains(QStringLiteral("Стр. 2")));
    // Page header on every page, the summary on the last.
    for (int i = 0; i < pr.Pages().Count(); ++i)
        EXPECT_TRUE(pr.Pages().Page(i).Text().contains(QStringLiteral("Наименование")));
    EXPECT_TRUE(pr.Pages().Page(pr.Pages().Count() - 1).Text().contains(QStringLiteral("Всего строк: 60")));
    // Masked prices and dates; the group footers sum their own group only.
    EXPECT_TRUE(all.contains(FormatFloat(QStringLiteral("0.00"), 12.5)));
    EXPECT_TRUE(all.contains(QStringLiteral("13.12.2026")));
    // The expected sums come from the same Price() that filled the rows: group 1 gives 25 * 10 +
    // 2.5 * 300 = 1000, group 3 gives 10 * 10 + 2.5 * 545 = 1462.5. Without the reset after each
    // footer, the third would show the running total of 5025 instead.
    double g1 = 0, g3 = 0;
    for (int i = 0; i < 25; ++i) g1 += data.Price(i);
    for (int i = 50; i < 60; ++i) g3 += data.Price(i);
    // The caption and the sum are two elements of the footer, and the page text puts a line break
    // between them; searching for both together ties the sum to its own group.
    EXPECT_TRUE(all.contains(QStringLiteral("Итого по группе 1:\n") + FormatFloat(QStringLiteral("0.00"), g1)));
    EXPECT_TRUE(all.contains(QStringLiteral("Итого по группе 3:\n") + FormatFloat(QStringLiteral("0.00"), g3)));
    // Headers come before their records, footers after the group's last one.
    const int h2 = all.indexOf(QStringLiteral("Группа 2")), f1 = all.indexOf(QStringLiteral("Итого по группе 1"));
    // Товар 25 is row 24, the last of group 1, and Товар 26 opens group 2, so these three checks
    // pin the order record, footer, next header, record.
    EXPECT_LT(all.indexOf(QStringLiteral("Товар 25")), f1);
    EXPECT_LT(f1, h2);
    EXPECT_LT(h2, all.indexOf(QStringLiteral("Товар 26")));
    // The disabled label is not printed; the detail number counts records.
    EXPECT_FALSE(all.contains(QStringLiteral("Скрыто")));
    EXPECT_TRUE(all.contains(QStringLiteral("№60")));
    // Find gives a zero-based page index, hence the last page is Count() - 1.
    EXPECT_EQ(pr.Pages().Find(QStringLiteral("Товар 60")), pr.Pages().Count() - 1);
}

TEST(BandEngine, PageSwitchesAndEmptyData)
{
    // Both sixty-row reports below use this data set. Run() hands out a pointer and does not
    // rewind, so the second printer has to go back to the first record by itself.
    Batches data(60, 25);
    {
        BatchReport r;
        // Only the first page loses its header and only the last its footer; page index 1 is
        // checked as well, to show that the header returns there.
        r.form.Report()->FirstPageHeader = false;
        r.form.Report()->LastPageFooter = false;
        TQRPrinter pr(r.form, data.Run());
        pr.Run();
        const int n = pr.Pages().Count();
        ASSERT_GE(n, 2);
        EXPECT_FALSE(pr.Pages().Page(0).Text().contains(QStringLiteral("Наименование")));
        EXPECT_TRUE(pr.Pages().Page(1).Text().contains(QStringLiteral("Наименование")));
        EXPECT_FALSE(pr.Pages().Page(n - 1).Text().contains(QStringLiteral("Стр.")));
    }
    {
        // Each group starts on a page of its own.
        BatchReport r;
        r.group->ForceNewPage = true;
        TQRPrinter pr(r.form, data.Run());
        pr.Run();
        int groupPages = 0;
        // Counts pages, not headers. The group footer does not match, since its text has "группе"
        // in lower case with another ending.
        for (int i = 0; i < pr.Pages().Count(); ++i)
            if (pr.Pages().Page(i).Text().contains(QStringLiteral("Группа "))) ++groupPages;
        EXPECT_EQ(groupPages, 3);
        EXPECT_TRUE(pr.Pages().Page(1).Text().startsWith(QStringLiteral("Наименование")) ||
                    pr.Pages().Page(1).Text().contains(QStringLiteral("Группа 2")));
    }
    // With no rows the filling loop never runs, so the group size has no effect here.
    Batches empty(0, 10);
    {
        BatchReport r;
        // An empty data set then gives no page at all, while the block below keeps the default and
        // gets one page with the title and a record count of 0.
        r.form.Report()->PrintIfEmpty = false;
        TQRPrinter pr(r.form, empty.Run());
        pr.Run();
        EXPECT_EQ(pr.Pages().Count(), 0);
    }
    {
        BatchReport r;
        TQRPrinter pr(r.form, empty.Run());
        pr.Run();
        ASSERT_EQ(pr.Pages().Count(), 1);
        EXPECT_TRUE(pr.Pages().Page(0).Text().contains(QStringLiteral("Партии товара")));
        EXPECT_TRUE(pr.Pages().Page(0).Text().contains(QStringLiteral("Всего строк: 0")));
    }
}

TEST(BandEngine, StepsStoreAndCutOff)
{
    Batches data(200, 50);
    BatchReport r;
    TQRPrinter pr(r.form, data.Run());
    std::vector<int> arrived;
    // The callback gets a page number counted from 1: the last value equals the page total, and
    // there is one call for each page.
    pr.OnPageArrived = [&](int N) { arrived.push_back(N); };
    pr.Start();
    // One step gives at least one more page and returns.
    EXPECT_TRUE(pr.Step());
    EXPECT_EQ(pr.Pages().Count(), 1);
    // Step() returns false once the report is done, so the loop needs no body. Running to the end
    // this way does not count as stopped.
    while (pr.Step()) {
    }
    const int total = pr.Pages().Count();
    EXPECT_GT(total, 4);
    ASSERT_EQ(int(arrived.size()), total);
    EXPECT_EQ(arrived.back(), total);
    EXPECT_FALSE(pr.Stopped());

    // A second printer over the same form and data: the limit belongs to the printer, and reaching
    // it leaves Stopped() true, unlike the full run above.
    TQRPrinter cut(r.form, data.Run());
    cut.PagesInPreview = 2;
    cut.Run();
    EXPECT_EQ(cut.Pages().Count(), 2);
    EXPECT_TRUE(cut.Stopped());
    // Two pages finished by one band stop at the limit as well.
    Batches batches(120, 10);
    BatchReport groups;
    TQRPrinter cut3(groups.form, batches.Run());
    cut3.PagesInPreview = 3;
    cut3.Run();
    EXPECT_EQ(cut3.Pages().Count(), 3);
    EXPECT_EQ(cut3.PageCount(), 3);

    int asked = 0;
    TQRPrinter stop(r.form, data.Run());
    // The first five questions answer "go on" and the sixth answers "stop". The page begun by then
    // is still kept, so the count is 1, but it does not reach the seventh record.
    stop.OnCheckStop = [&] { return ++asked > 5; };
    stop.Run();
    EXPECT_TRUE(stop.Stopped());
    EXPECT_EQ(stop.Pages().Count(), 1);
    EXPECT_FALSE(stop.Pages().Page(0).Text().contains(QStringLiteral("Товар 7")));
}

TEST(BandEngine, ColumnsStretchSubDetailAndChild)
{
    Batches data(60, 100);
    BatchReport r;
    TQuickRep* rep = r.form.Report();
    rep->Columns = 2;
    rep->ColumnSpaceMm = 5;
    // Bands are made 718 wide, the full printing width, so the detail must be narrowed to fit one
    // of two columns. The name, at 0, and the price, ending at 290, still lie within 300.
    r.detail->Width = 300;
    r.group->Enabled = false;
    r.footer->Enabled = false;
    TQRPrinter pr(r.form, data.Run());
    pr.Run();
    // The second column starts right of the middle of page 1.
    const TQRPage& p = pr.Pages().Page(0);
    // -1 marks a text that was not found; the assertions below catch it before the positions are
    // compared.
    double firstX = -1, laterX = -1;
    for (const TQRTextRun& t : p.TextRuns) {
        // Compares the whole text, because a prefix test for Товар 1 would also accept Товар 10 to
        // Товар 19.
        if (t.Text == u"Товар 1") firstX = t.Rect.left();
        if (t.Text == u"Товар 55") laterX = t.Rect.left();
    }
    ASSERT_GE(firstX, 0);
    ASSERT_GE(laterX, 0) << p.Text().toStdString();
    EXPECT_GT(laterX, p.Size.width() / 2);

    // A stretched, wrapped label grows its band: the next record moves down.
    BatchReport s;
    s.name->Stretch = true;
    s.name->WordWrap = true;
    // Sixty pixels are far too narrow for the long prefix, which forces the name onto several
    // lines.
    s.name->Width = 60;
    Batches longNames(3, 10, QStringLiteral("очень длинное наименование товара в несколько строк "));
    TQRPrinter ps(s.form, longNames.Run());
    ps.Run();
    double y1 = -1, y2 = -1, h1 = 0;
    for (const TQRTextRun& t : ps.Pages().Page(0).TextRuns) {
        if (t.Text == u"№1") y1 = t.Rect.top();
        if (t.Text == u"№2") y2 = t.Rect.top();
        // The h1 == 0 condition keeps the height of the first record's name; later records have
        // the same prefix and would overwrite it.
        if (t.Text.startsWith(u"очень") && h1 == 0) h1 = t.Rect.height();
    }
    // 17 is the default element height of AddTo, so the name must have grown beyond three such
    // heights. The distance between the record numbers №1 and №2 must follow that growth, with one
    // pixel allowed for rounding.
    EXPECT_GT(h1, 3 * 17);
    EXPECT_GT(y2 - y1, h1 - 1);

    // A sub-detail prints every record of its data set after each detail;
    // a child band follows its parent.
    BatchReport c;
    TClientDataSet lines;
    lines.Name = QStringLiteral("Lines");
    lines.FieldDefs.Add(QStringLiteral("NOTE"), ftString, 20);
    lines.CreateDataSet();
    for (const char* n : {"примечание А", "примечание Б"}) {
        lines.Append();
        lines.FieldByName(QStringLiteral("NOTE"))->SetAsString(QString::fromUtf8(n));
        lines.Post();
    }
    auto sd = CreateQRElementOfClass(QStringLiteral("TQRSubDetail"));
    sd->Top = 250;
    sd->Height = 20;
    sd->DataSet = QStringLiteral("Lines");
    // The form takes ownership of the element; the plain pointer it returns serves only as the
    // parent for the note added below.
    TQRElement* sub = c.form.Add(std::move(sd), c.form.Report());
    auto note = CreateQRElementOfClass(QStringLiteral("TQRDBText"));
    note->DataSet = QStringLiteral("Lines");
    note->Field = QStringLiteral("NOTE");
    note->Width = 200;
    c.form.Add(std::move(note), sub);
    auto ch = CreateQRElementOfClass(QStringLiteral("TQRChildBand"));
    // Nothing names the detail as the parent of this child band. Its position is the only tie: Top
    // is 121 against the detail's 120, ahead of the group footer at 150.
    ch->Top = c.detail->Top + 1;
    ch->Height = 20;
    TQRElement* child = c.form.Add(std::move(ch), c.form.Report());
    auto cl = CreateQRElementOfClass(QStringLiteral("TQRLabel"));
    cl->Caption = QStringLiteral("продолжение");
    c.form.Add(std::move(cl), child);
    Batches two(2, 10);
    TQRRunData run = two.Run();
    // The sub-detail and its text refer to the data set by the name "Lines", so it has to be in
    // the run's list beside the master. The list holds a bare pointer, and lines must outlive the
    // printer.
    run.DataSets.push_back(&lines);
    TQRPrinter pc(c.form, run);
    pc.Run();
    const QString text = pc.Pages().Text();
    // Two details, each followed by both notes and one child band, give two of each text. The
    // order checked below is detail, child band, sub-detail records, next detail.
    EXPECT_EQ(text.count(QStringLiteral("примечание Б")), 2);
    EXPECT_EQ(text.count(QStringLiteral("продолжение")), 2);
    EXPECT_LT(text.indexOf(QStringLiteral("Товар 1")), text.indexOf(QStringLiteral("продолжение")));
    EXPECT_LT(text.indexOf(QStringLiteral("продолжение")), text.indexOf(QStringLiteral("примечание А")));
    EXPECT_LT(text.indexOf(QStringLiteral("примечание Б")), text.indexOf(QStringLiteral("Товар 2")));
}

TEST(BandEngine, RichTextReader)
{
    QTextDocument doc;
    QRRichTextToDocument(QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
                                        "\\f0 \\b Bold\\b0  plain \\i it\\i0\\par \\ul under\\ulnone  \\'cf\\'e5\\u1099?}"),
                         doc);
    ASSERT_EQ(doc.blockCount(), 2);
    EXPECT_EQ(doc.toPlainText().toStdString(), "Bold plain it\nunder Пеы");
    const QTextBlock b = doc.firstBlock();
    // Steps through the runs of equal format in the first paragraph: "Bold", then the plain middle
    // part, then the italic "it".
    auto it = b.begin();
    EXPECT_TRUE(it.fragment().charFormat().fontWeight() == QFont::Bold);
    EXPECT_EQ(it.fragment().text(), QStringLiteral("Bold"));
    ++it;
    EXPECT_FALSE(it.fragment().charFormat().fontWeight() == QFont::Bold);
    ++it;
    EXPECT_TRUE(it.fragment().charFormat().fontItalic());
    EXPECT_TRUE(doc.lastBlock().begin().fragment().charFormat().fontUnderline());
    // Text without RTF markup is taken as it stands, and it replaces the former contents of the
    // document.
    QRRichTextToDocument(QStringLiteral("просто текст"), doc);
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("просто текст"));
}

}  // namespace

namespace {

using namespace printtest;

// Draws a page at its own resolution, so one unit of the page is one pixel and the tests can look
// up colours by layout coordinates. The fill is needed because a new QImage has undefined
// contents.
QImage Render(const TQRPage& Page)
{
    QImage img(Page.Size.toSize(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    Page.Play(p, QRPageDpi);
    return img;
}

// The report over the rows of DS, which fills one page, drawn; null when it does not.
QImage OnePage(TQRForm& Form, TClientDataSet& DS)
{
    // Only the master is set, so elements that name no data set have to find their fields there.
    TQRRunData run;
    run.Master = &DS;
    TQRPrinter pr(Form, run);
    pr.Run();
    // ASSERT macros need a function returning void, so a wrong page count is recorded here and the
    // null image lets the caller stop.
    EXPECT_EQ(pr.Pages().Count(), 1);
    return pr.Pages().Count() == 1 ? Render(pr.Pages().Page(0)) : QImage();
}

TEST(BandEngine, PicturesAndShapes)
{
    TQRForm form;
    // The form has no other band, so the detail prints at the top margin and its Top of 10 does
    // not shift the picture.
    TQRElement* d = Band(form, rbDetail, 10, 120);
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    TQRElement* img = AddTo(form, d, "TQRImage", 0, 0, 100, 100);
    img->Picture = red;
    img->Stretch = true;
    TQRElement* blob = AddTo(form, d, "TQRDBImage", 400, 0, 100, 100);
    blob->Field = QStringLiteral("PIC");
    blob->Stretch = true;
    TQRElement* off = AddTo(form, d, "TQRShape", 550, 0, 100, 100);
    off->Enabled = false;
    off->BrushColor = 0x00FF00;  // green, but disabled

    TClientDataSet ds;
    ds.FieldDefs.Add(QStringLiteral("PIC"), ftBlob);
    ds.CreateDataSet();
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    blue.save(&buf, "PNG");
    ds.Append();
    ds.FieldByName(QStringLiteral("PIC"))->SetAsBytes(png);
    ds.Post();
    const QImage page = OnePage(form, ds);
    ASSERT_FALSE(page.isNull());
    const QPoint origin(38, 38);  // the 10 mm margins
    // Each sample is the middle of a 100 x 100 element: 0 + 50, 400 + 50 and 550 + 50. The source
    // pictures are 10 and 8 pixels wide, so without stretching these points would stay white.
    EXPECT_EQ(page.pixelColor(origin + QPoint(50, 50)), QColor(Qt::red));
    EXPECT_EQ(page.pixelColor(origin + QPoint(450, 50)), QColor(Qt::blue));
    EXPECT_EQ(page.pixelColor(origin + QPoint(600, 50)), QColor(Qt::white));
}

QByteArray MetafileFixture(const char* Name)
{
    // A missing fixture fails the test with its name, and the empty data returned then makes the
    // loading checks fail too.
    QFile f(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/core/metafile/tests/data/") + QLatin1String(Name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Name;
    return f.readAll();
}

// Accepts a range of blues, since the exact shade and edge smoothing may vary; white fails on its
// red part of 255.
bool Bluish(const QColor& C) { return C.blue() > 150 && C.red() < 90 && C.green() < 140; }

TEST(BandEngine, MetafilePicturesAreDrawn)
{
    // The pictures of LibreOffice (a blue rectangle in their upper left).
    TQRForm form;
    TQRElement* d = Band(form, rbDetail, 10, 160);
    TQRElement* wmf = AddTo(form, d, "TQRImage", 0, 0, 100, 100);
    wmf->Stretch = true;
    ASSERT_TRUE(QRLoadPicture(*wmf, MetafileFixture("picture.wmf")));
    // Stretch stays off, so the picture keeps its own width inside the wider box. The sample at
    // 230 is therefore inside the 250 box but past the 212 of the picture, and must be white.
    TQRElement* emf = AddTo(form, d, "TQRImage", 150, 0, 250, 150);  // its own size, 212 x 137
    ASSERT_TRUE(QRLoadPicture(*emf, MetafileFixture("picture.emf")));
    // A metafile is not turned into a bitmap on loading, so Picture stays null.
    EXPECT_TRUE(emf->Picture.isNull());
    TQRElement* blob = AddTo(form, d, "TQRDBImage", 450, 0, 100, 100);
    blob->Field = QStringLiteral("PIC");
    blob->Stretch = true;
    TQRElement* broken = AddTo(form, d, "TQRDBImage", 600, 0, 100, 100);
    broken->Field = QStringLiteral("BAD");

    TClientDataSet ds;
    ds.FieldDefs.Add(QStringLiteral("PIC"), ftBlob);
    ds.FieldDefs.Add(QStringLiteral("BAD"), ftBlob);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(QStringLiteral("PIC"))->SetAsBytes(MetafileFixture("picture.emf"));
    // Cutting the file to 900 bytes makes a damaged picture that arrives through the data set and
    // is met only while printing, unlike the one refused on loading below.
    ds.FieldByName(QStringLiteral("BAD"))->SetAsBytes(MetafileFixture("picture.wmf").left(900));
    ds.Post();
    const QImage page = OnePage(form, ds);
    ASSERT_FALSE(page.isNull());
    if (qEnvironmentVariableIsSet("ORV_KEEP_PRINT_FILES")) page.save(QStringLiteral("/tmp/band_metafiles.png"));
    const QPoint origin(38, 38);
    EXPECT_TRUE(Bluish(page.pixelColor(origin + QPoint(20, 20)))) << page.pixelColor(origin + QPoint(20, 20)).name().toStdString();
    EXPECT_TRUE(Bluish(page.pixelColor(origin + QPoint(150 + 40, 30))));
    EXPECT_EQ(page.pixelColor(origin + QPoint(150 + 230, 30)), QColor(Qt::white));  // beyond its own width
    EXPECT_TRUE(Bluish(page.pixelColor(origin + QPoint(450 + 20, 20))));
    // The damaged one: its frame, and the reason in the log.
    int darkest = 255;
    // The left edge of the element is at 600. Taking the darkest of nine pixels around it finds
    // the frame line even if rounding moves it slightly; blank paper would leave 255.
    for (int x = 596; x <= 604; ++x) darkest = std::min(darkest, qGray(page.pixel(origin + QPoint(x, 50))));
    EXPECT_LT(darkest, 200);

    // A damaged picture file is refused with the reason.
    TQRElement* other = AddTo(form, d, "TQRImage", 0, 0, 10, 10);
    QString why;
    EXPECT_FALSE(QRLoadPicture(*other, MetafileFixture("picture.emf").left(2000), &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("Повреждённый метафайл: "))) << why.toStdString();
    // A refused load must leave no partial metafile in the element.
    EXPECT_TRUE(other->PictureMetafile.isEmpty());
}

}  // namespace
