// The layout text of printed forms: its INI rules, value kinds, sections,
// kinds and keys, against layouts written by Python's zlib and codecs.
#include "core/AnsiCodec.h"
#include "core/FormatSettings.h"
#include "core/SettingsHooks.h"
#include "core/Zip.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/RepoEdit.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {

// A file that cannot be opened reads as empty, the same as an empty file, so a caller that
// compares contents has to check for emptiness first.
QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The assertion leaves only this helper; the calling test goes on with the failure recorded. The
// folder must exist, since opening a file for writing does not create it.
void WriteAll(const QString& Path, const QByteArray& Data)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
}

// A shared folder of its own for each test.
class LayoutTest : public ::testing::Test {
protected:
    // The shared folder is a setting outside the fixture, so it is pointed at the temporary folder
    // before each test body runs. LayoutFolder() and the layout file names follow from it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ApplySharedDir(m_dir.path() + QStringLiteral("/"));
    }
    // Clears the setting, so that later tests do not look into a folder that is deleted with the
    // fixture.
    void TearDown() override { ApplySharedDir(QString()); }
    QString Shared() const { return m_dir.path() + QStringLiteral("/"); }
    // Runs the Python reference into <shared>/py and returns that folder.
    QString MakeReference()
    {
        // The script gets the output folder as its only argument and writes the .qrsa files the
        // tests read. Failures here are EXPECTs, because a function that returns a value cannot
        // use ASSERT; a missing file then shows up as empty data in ReadAll.
        const QString out = Shared() + QStringLiteral("py");
        TTestProcess p;
        p.start(QStringLiteral("python3"), {(QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/make_layouts.py")), out});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        return out + QStringLiteral("/");
    }
    // Deletes the folder and everything the test wrote when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// A designed form: a title band with a label, a detail band.
struct Designed {
    TQRForm form;
    // The form takes over the elements through Add; these are plain pointers into it, valid while
    // the form still holds them.
    TQRElement* title;
    TQRElement* detail;
    TQRElement* label;
    Designed()
    {
        auto* rep = form.Report();
        auto t = CreateQRElementOfClass(QStringLiteral("TQRBand"));
        t->Name = QStringLiteral("TitleBand1");
        t->BandType = rbTitle;
        // Parents go in first, because Add needs the pointer of the parent: the label below is
        // placed on this band.
        title = form.Add(std::move(t), rep);
        auto d = CreateQRElementOfClass(QStringLiteral("TQRBand"));
        d->Name = QStringLiteral("DetailBand1");
        detail = form.Add(std::move(d), rep);
        auto l = CreateQRElementOfClass(QStringLiteral("TQRLabel"));
        l->Name = QStringLiteral("QRLabel1");
        // The position 33, 7 and the italic style are the designed state. Tests compare with them
        // later to tell a property left alone from one that was set.
        l->Left = 33;
        l->Top = 7;
        l->Caption = QStringLiteral("Накладная");
        l->Font.Italic = true;
        label = form.Add(std::move(l), title);
    }
    // Applies layout text directly, without a file, the code page or compression. Repeated calls
    // add up on the same form, so later calls see the results of earlier ones.
    void Apply(const QString& Text)
    {
        TLayoutIni ini;
        ini.SetText(Text);
        TRepoEdit re(&form);
        re.ApplyLayout(ini);
    }
    // The counterpart of Apply: the text the form would be saved as. With Enabled off the writer
    // gives only the short form of a disabled component.
    QString Written(bool Enabled = true)
    {
        TLayoutIni ini;
        TRepoEdit re(&form);
        re.Enabled = Enabled;
        re.WriteLayout(ini);
        return ini.Text();
    }
};

}  // namespace

// Checks the INI reader with one text that breaks most of its rules, then the writer. Section and
// key names match in any case, and the first occurrence wins on reading.
TEST(LayoutIni, ReadingAndWritingRules)
{
    TLayoutIni ini;
    // Lines end in LF, CRLF and a lone CR here, and all three must count. The "junk" key stands
    // before any section and so belongs to none.
    ini.SetText(QStringLiteral("junk=1\n ; note\r\n[ Sec ]\r\n  Key = a=b  \r\n;x=1\r\nkey=second\r\nNoEquals\r\n"
                               "[Other]\rA=1\n[SEC]\r\nKey=dup\r\nNew=1\r\n"));
    QString v;
    EXPECT_TRUE(ini.Read(QStringLiteral("sec"), QStringLiteral("KEY"), v));
    EXPECT_EQ(v, QStringLiteral("a=b"));  // split at the first "=", trimmed
    EXPECT_FALSE(ini.Read(QStringLiteral("Sec"), QStringLiteral("New"), v));  // the repeated section does not count
    EXPECT_FALSE(ini.Read(QStringLiteral("Sec"), QStringLiteral(";x"), v));
    EXPECT_FALSE(ini.Read(QStringLiteral("Sec"), QStringLiteral("junk"), v));
    EXPECT_TRUE(ini.Read(QStringLiteral("other"), QStringLiteral("a"), v));
    // The repeated [SEC] is still kept as a section of its own, beside Sec and Other; lookups by
    // name just stop at the first one.
    ASSERT_EQ(ini.Sections().size(), 3u);
    EXPECT_EQ(ini.Sections()[0].Name, QStringLiteral("Sec"));

    TLayoutIni w;
    w.Write(QStringLiteral("R"), QStringLiteral("B"), QStringLiteral("1"));
    w.Write(QStringLiteral("R"), QStringLiteral("A"), QStringLiteral("2"));
    w.Write(QStringLiteral("r"), QStringLiteral("b"), QStringLiteral("3"));  // first-written order and case stay
    w.Write(QStringLiteral("E"), QStringLiteral("K"), QString());
    // A repeated write replaces the value where it stands. Each section ends with an empty line,
    // and an empty value is written as "K=".
    EXPECT_EQ(w.Text(), QStringLiteral("[R]\r\nB=3\r\nA=2\r\n\r\n[E]\r\nK=\r\n\r\n"));
}

// Restores a full layout into an empty form, checks samples of the model, then saves it again.
// Equal bytes at the end mean that nothing was lost, reordered or reformatted on the way.
TEST_F(LayoutTest, PythonLayoutReadsAndWritesBackByteForByte)
{
    const QString py = MakeReference();
    const QByteArray reference = ReadAll(py + QStringLiteral("full.qrsa"));
    ASSERT_FALSE(reference.isEmpty());
    TQRForm form;
    TRepoEdit re(&form);
    // The report and variant names make up the file name, so both must be set before FileName() is
    // used.
    re.ReportName = QStringLiteral("TestForm");
    re.VariantName = QStringLiteral("Основной");
    // WriteAll does not create folders, so the layout folder has to be there first.
    QDir().mkpath(LayoutFolder());
    WriteAll(re.FileName(), reference);
    re.RestoreReport();

    // The model got what the text says.
    TQuickRep* rep = form.Report();
    EXPECT_DOUBLE_EQ(rep->LeftMarginMm, 15.5);
    EXPECT_EQ(rep->PaperSize, 9);
    EXPECT_FALSE(rep->LastPageFooter);
    EXPECT_EQ(rep->BrushColor, gdi_compat::clBtnFace);
    EXPECT_EQ(rep->Font.Name, QStringLiteral("Times New Roman"));
    // Stops here if elements are missing, before the lookups below are dereferenced.
    ASSERT_EQ(form.ComponentCount(), 14);
    TQRElement* label = form.FindComponent(QStringLiteral("new_label1"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->Kind(), TQRKind::Label);
    EXPECT_EQ(label->Parent(), form.FindComponent(QStringLiteral("TitleBand1")));
    EXPECT_EQ(label->Caption, QStringLiteral("Счет-фактура\r\n№ 15"));
    EXPECT_TRUE(label->Font.Bold);
    TQRElement* group = form.FindComponent(QStringLiteral("QRGroup1"));
    EXPECT_EQ(group->Expression, QStringLiteral("Товары.GROUP_NAME"));
    // The link is a pointer to the footer element in the same form, not a name.
    EXPECT_EQ(group->FooterBand, form.FindComponent(QStringLiteral("GroupFooter1")));
    EXPECT_DOUBLE_EQ(form.FindComponent(QStringLiteral("QRShape1"))->RoundFactor, 0.375);
    EXPECT_EQ(form.FindComponent(QStringLiteral("QRExpr1"))->Mask, QStringLiteral("#.00; ; ;"));
    EXPECT_EQ(form.FindComponent(QStringLiteral("REBarcode1"))->BarToSpaceRatio, 2.5);

    re.SaveReport();
    const QByteArray written = ReadAll(re.FileName());
    // The unpacked texts are compared first, because a difference there can be read in the test
    // output; the next check also covers the compression.
    EXPECT_EQ(DecompressStreamToString(written).toStdString(), DecompressStreamToString(reference).toStdString());
    EXPECT_EQ(written, reference);
}

// Reads the same layout rules from three files that differ in how the text is encoded. The
// expected values are the same for all three, so each encoding must be recognised before the text
// is parsed.
TEST_F(LayoutTest, ByteOrderMarksAndReadingRules)
{
    const QString py = MakeReference();
    for (const char* name : {"quirks.qrsa", "quirks_utf8.qrsa", "quirks_utf16.qrsa"}) {
        Designed d;
        // The layouts address the label by this name, so the designed one is renamed to be found.
        d.label->Name = QStringLiteral("Lbl");
        // Set beforehand, so that the empty value in the layout has a state to leave alone.
        d.form.Report()->PrintIfEmpty = false;
        TRepoEdit re(&d.form);
        // Unpacking and applying are separate steps here; RestoreReport is not used, since the
        // data comes from the reference folder.
        const TLayoutIni ini = re.UnpackLayout(ReadAll(py + QString::fromLatin1(name)));
        re.ApplyLayout(ini);
        TQuickRep* rep = d.form.Report();
        EXPECT_EQ(rep->Zoom, 150) << name;                    // "QUICKREP..." names the report
        EXPECT_DOUBLE_EQ(rep->LeftMarginMm, 12.25) << name;   // "." reads as well as ","
        EXPECT_FALSE(rep->PrintIfEmpty) << name;              // empty: left as designed
        EXPECT_FALSE(rep->FirstPageHeader) << name;           // missing: off
        EXPECT_TRUE(rep->LastPageFooter) << name;
        EXPECT_EQ(d.title->Height, 60) << name;               // first key and first section count
        EXPECT_EQ(d.label->Top, 0) << name;                   // not a number: 0
        EXPECT_EQ(d.label->Left, 33) << name;                 // empty: unchanged
        EXPECT_EQ(d.label->Caption, QStringLiteral("Итого:")) << name;
        EXPECT_TRUE(d.label->Font.Bold) << name;
        EXPECT_TRUE(d.label->Font.Italic) << name;            // absent flag of a label: as designed
        EXPECT_EQ(d.form.ComponentCount(), 3) << name;        // orphan and unknown kind skipped
    }
}

// Takes values through writing and reading, then feeds the reader single cases: booleans, line
// breaks, integers, reals in page units, paper sizes and numbers outside their list.
TEST(Layout, ValueKindsAndEdgeCases)
{
    // Reals are written with this separator, so the checks for "0,3" and "0,5" depend on it.
    FormatSettings().DecimalSeparator = u',';
    Designed d;
    d.label->Caption = QStringLiteral("  two\r\nlines\n ");
    auto s = CreateQRElementOfClass(QStringLiteral("TQRShape"));
    s->Name = QStringLiteral("Shape1");
    // The sum is 0.30000000000000004 in binary; the text must round it to 0,3.
    s->RoundFactor = 0.1 + 0.2;
    d.form.Add(std::move(s), d.detail);
    const QString text = d.Written();
    // Only CR LF becomes the separator tag. The lone LF goes into the text as it is, which is why
    // the caption cannot come back whole.
    EXPECT_TRUE(text.contains(QStringLiteral("CAPTION=  two<ENTERSEPARATOR>lines\n \r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("ROUNDFACTOR=0,3\r\n")));

    Designed back;
    back.Apply(text);
    EXPECT_EQ(back.label->Caption, QStringLiteral("two\r\nlines"));  // blanks lost; the lone LF breaks the line
    TQRElement* shape = back.form.FindComponent(QStringLiteral("Shape1"));
    ASSERT_TRUE(shape);
    EXPECT_DOUBLE_EQ(shape->RoundFactor, 0.3);
    EXPECT_EQ(shape->Parent(), back.detail);

    // Booleans: empty or 0/FALSE/F/.F. are false, any other text true.
    struct B {
        const char* v;
        bool enabled;
    } const bools[] = {{"1", true}, {"TRUE", true}, {"t", true}, {"yes", true}, {"0", false},
                       {"false", false}, {"F", false}, {".f.", false}};
    for (const B& b : bools) {
        Designed e;
        // Starts from the opposite state, so the check passes only if the value was really
        // applied.
        e.label->Enabled = !b.enabled;
        e.Apply(QStringLiteral("[QRLabel1]\r\nENABLED=%1\r\n").arg(QLatin1String(b.v)));
        EXPECT_EQ(e.label->Enabled, b.enabled) << b.v;
    }
    // Enter separator in any case; reals with a comma or a point; integers.
    Designed e;
    e.Apply(QStringLiteral("[QRLabel1]\r\nCAPTION=a<enterSeparator>b\r\nTOP=-5\r\nWIDTH=1.5\r\n"
                           "[QuickRep1]\r\nUNITS=1\r\nPAGE.TOPMARGIN=0.5\r\nPAGE.BOTTOMMARGIN=1,5\r\n"));
    EXPECT_EQ(e.label->Caption, QStringLiteral("a\r\nb"));
    EXPECT_EQ(e.label->Top, -5);
    // An integer key does not take a fraction: 1.5 is not cut to 1 but reads as 0, like any text
    // that is not an integer.
    EXPECT_EQ(e.label->Width, 0);
    // Units apply first: the page values are in the layout's units (inches).
    EXPECT_DOUBLE_EQ(e.form.Report()->TopMarginMm, 12.7);
    // 1,5 inches times 25.4 is 38.1 mm; the model keeps millimetres whatever the units of the
    // layout.
    EXPECT_DOUBLE_EQ(e.form.Report()->BottomMarginMm, 38.1);
    EXPECT_TRUE(e.Written().contains(QStringLiteral("PAGE.TOPMARGIN=0,5\r\n")));

    // Length and width count only for a custom paper; a paper code brings its size.
    Designed p;
    p.Apply(QStringLiteral("[QuickRep1]\r\nPAGE.PAPERSIZE=11\r\nPAGE.LENGTH=100\r\nPAGE.WIDTH=50\r\n"));
    // Paper 11 is A5, so the 100 and 50 given in the layout are ignored and 210 by 148 mm stands.
    EXPECT_DOUBLE_EQ(p.form.Report()->LengthMm, 210);
    EXPECT_DOUBLE_EQ(p.form.Report()->WidthMm, 148);
    // Paper 69 is the custom one, so here the length and width do count. No units are given, and
    // the numbers are taken as millimetres.
    p.Apply(QStringLiteral("[QuickRep1]\r\nPAGE.PAPERSIZE=69\r\nPAGE.LENGTH=100\r\nPAGE.WIDTH=50,5\r\n"
                           "PRINTERSETTINGS.OUTPUTBIN=4\r\nPAGE.ORIENTATION=1\r\nPAGE.COLUMNS=2\r\n"));
    EXPECT_DOUBLE_EQ(p.form.Report()->LengthMm, 100);
    EXPECT_DOUBLE_EQ(p.form.Report()->WidthMm, 50.5);
    EXPECT_EQ(p.form.Report()->OutputBin, 4);
    EXPECT_EQ(p.form.Report()->Orientation, 1);
    EXPECT_EQ(p.form.Report()->Columns, 2);
    // Out of its list an enumeration reads as 0.
    p.Apply(QStringLiteral("[QuickRep1]\r\nPAGE.PAPERSIZE=70\r\n[DetailBand1]\r\nBANDTYPE=12\r\n"));
    EXPECT_EQ(p.form.Report()->PaperSize, 0);
    EXPECT_EQ(p.detail->BandType, rbTitle);
}

// Checks which section names mean the report, which elements a layout may create and where they
// land, how groups find their footers, and the order of elements on a band. From the creation step
// on, one form is used, so the order of the Apply calls matters.
TEST(Layout, SectionsKindsAndLinks)
{
    // Any "QUICKREP..." name or "REPORT" is the report, whatever its name.
    for (const char* sec : {"QuickRepX", "quickrep", "REPORT", "Report"}) {
        Designed d;
        // Renamed, so that the section is found by the general rule and not by the report's own
        // name.
        d.form.Report()->Name = QStringLiteral("Other");
        d.Apply(QStringLiteral("[%1]\r\nZOOM=75\r\n").arg(QLatin1String(sec)));
        EXPECT_EQ(d.form.Report()->Zoom, 75) << sec;
    }
    // An empty first section name lays every section over the report.
    {
        Designed d;
        d.Apply(QStringLiteral("[]\r\nZOOM=80\r\n[QRLabel1]\r\nZOOM=90\r\nLEFT=1\r\n"));
        // Sections are laid over the report in order: 80 comes from the first, then 90 from the
        // one named after the label. The label itself gets nothing.
        EXPECT_EQ(d.form.Report()->Zoom, 90);
        EXPECT_EQ(d.label->Left, 33);
    }
    // Creating every kind under PARENT; bands on the report.
    const char* kinds[] = {"TQRLABEL", "TQRDBTEXT", "TQREXPR", "TQRSYSDATA", "TQRMEMO", "TQRIMAGE",
                           "TQRDBIMAGE", "TQRSHAPE", "TQRSHAPEAH", "TQRRICHTEXT", "TREBARCODE"};
    Designed d;
    // Set before the layout is applied, because a data element created by it takes over the
    // report's data set.
    d.form.Report()->DataSet = QStringLiteral("Goods");
    // No component is called "nothing", so the group goes on the report. Foot is created as a
    // group footer, type 6, and is linked to the group without any key that says so.
    QString text = QStringLiteral("[Grp]\r\nTYPE=TQRGROUP\r\nPARENT=nothing\r\n[Foot]\r\nTYPE=TQRBAND\r\nBANDTYPE=6\r\n");
    int n = 0;
    // The parent is written in lower case to show that names match in any case.
    for (const char* k : kinds) text += QStringLiteral("[E%1]\r\nTYPE=%2\r\nPARENT=foot\r\n").arg(++n).arg(QLatin1String(k));
    text += QStringLiteral("[Sub]\r\nTYPE=TQRSUBDETAIL\r\n[Lost]\r\nTYPE=TQRLABEL\r\n[NoType]\r\nPARENT=Foot\r\n");
    d.Apply(text);
    // Three designed elements, the group, the footer and the eleven kinds. Sub, Lost and NoType
    // are not created: an unsupported type, a label without a parent and a section without a type.
    EXPECT_EQ(d.form.ComponentCount(), 3 + 2 + 11);
    TQRElement* grp = d.form.FindComponent(QStringLiteral("Grp"));
    TQRElement* foot = d.form.FindComponent(QStringLiteral("Foot"));
    EXPECT_EQ(grp->Parent(), d.form.Report());
    EXPECT_EQ(grp->FooterBand, foot);
    // E2 is the TQRDBTEXT, the second of the kinds.
    EXPECT_EQ(d.form.FindComponent(QStringLiteral("E2"))->DataSet, QStringLiteral("Goods"));
    for (int i = 1; i <= 11; ++i) {
        TQRElement* e = d.form.FindComponent(QStringLiteral("E%1").arg(i));
        ASSERT_TRUE(e) << i;
        // The numbers in the names start at 1 and the array at 0, hence the shift.
        EXPECT_EQ(e->ClassName().toUpper(), QLatin1String(kinds[i - 1]));
        EXPECT_EQ(e->Parent(), foot);
    }
    // A footer that changes its type unlinks; another band takes its place.
    d.Apply(QStringLiteral("[Foot]\r\nBANDTYPE=2\r\n"));
    EXPECT_EQ(grp->FooterBand, nullptr);
    d.Apply(QStringLiteral("[DetailBand1]\r\nBANDTYPE=6\r\n"));
    EXPECT_EQ(grp->FooterBand, d.detail);

    // NotFrontBack: 1 to the front, 2 to the back; never written.
    TQRElement* e1 = d.form.FindComponent(QStringLiteral("E1"));
    // The end of Children() is the front and its beginning the back.
    d.Apply(QStringLiteral("[E1]\r\nNotFrontBack=1\r\n"));
    EXPECT_EQ(foot->Children().back(), e1);
    d.Apply(QStringLiteral("[E1]\r\nNotFrontBack=2\r\n"));
    EXPECT_EQ(foot->Children().front(), e1);
    EXPECT_FALSE(d.Written().contains(QStringLiteral("NotFrontBack"), Qt::CaseInsensitive));
}

// Shows the two ways of reading style flags when some are missing from the layout, with a starting
// style on each element that would reveal the wrong one.
TEST(Layout, FontStyleRulesAndSize)
{
    Designed d;
    d.title->Font.Italic = true;
    d.label->Font.Underline = true;
    // Both height and size are given on purpose: 12 points are 12 * 96 / 72 = 16 pixels, so the
    // height ends as -16 and not as -20.
    d.Apply(QStringLiteral("[TitleBand1]\r\nFont.Style.IsBold=1\r\nFont.Height=-20\r\nFont.Size=12\r\n"
                           "[QRLabel1]\r\nFont.Style.IsBold=1\r\n"));
    // Bands rebuild the style from the four flags; labels change only the flags given.
    EXPECT_TRUE(d.title->Font.Bold);
    // The band was italic as designed; the layout does not mention the flag, and for a band that
    // means off.
    EXPECT_FALSE(d.title->Font.Italic);
    EXPECT_EQ(d.title->Font.Height, -16);  // the size wins over the height
    EXPECT_TRUE(d.label->Font.Bold);
    EXPECT_TRUE(d.label->Font.Italic);
    EXPECT_TRUE(d.label->Font.Underline);
}

// Covers a form that is itself the parent of its report, and an element that has been created but
// not yet placed. Writing must skip the waiting element, and saving must remove it.
TEST(Layout, ReportMetTwiceAndElementsWaitingToBePlaced)
{
    TQRForm form(true, QStringLiteral("TFormInvoice"));
    form.Report()->Name = QStringLiteral("Rep");
    auto b = CreateQRElementOfClass(QStringLiteral("TQRBand"));
    b->Name = QStringLiteral("Band1");
    form.Add(std::move(b), form.Report());
    auto waiting = CreateQRElementOfClass(QStringLiteral("TQRLabel"));
    waiting->Name = QStringLiteral("New_Label9");
    // Without a parent the label belongs to the form but to no band, which is what makes it a
    // waiting element.
    TQRElement* w = form.Add(std::move(waiting), nullptr);
    TRepoEdit re(&form);
    TLayoutIni ini;
    re.WriteLayout(ini);
    ASSERT_EQ(ini.Sections().size(), 2u);  // the report once, the waiting label not at all
    QString parent;
    // The result is not checked here: if the key is missing, the string stays empty and the next
    // check fails.
    ini.Read(QStringLiteral("Rep"), QStringLiteral("PARENT"), parent);
    // The parent of the report is written as the class name of the form, in capitals.
    EXPECT_EQ(parent, QStringLiteral("TFORMINVOICE"));
    EXPECT_FALSE(ini.Text().contains(QStringLiteral("New_Label9")));
    re.AppendOBJ = w;
    QTemporaryDir dir;
    ApplySharedDir(dir.path());
    re.ReportName = QStringLiteral("R");
    re.SaveReport();
    // Saving gives up the element still waiting: the pointer is cleared and the form no longer
    // finds the label. The local w must not be used after this.
    EXPECT_EQ(re.AppendOBJ, nullptr);
    EXPECT_EQ(form.FindComponent(QStringLiteral("New_Label9")), nullptr);
    ApplySharedDir(QString());

    // Disabled: only ENABLED is written, and reading changes only position and state.
    Designed d;
    EXPECT_EQ(d.Written(false), QStringLiteral("[QuickRep1]\r\nENABLED=0\r\n\r\n"));
}

// Follows a layout file from its name to its reading: how the names are built, what happens when
// the file is missing or damaged, and which switches of TRepoEdit keep a layout from being
// applied.
TEST_F(LayoutTest, NamesStorageAndDamagedLayouts)
{
    // Slash, backslash and colon become underscores; the other characters stay, since they may
    // stand in a file name.
    EXPECT_EQ(SafeVariantName(QStringLiteral("a/b\\c:№ 1;(x)+=,.~@#$%^&`")), QStringLiteral("a_b_c_№ 1;(x)+=,.~@#$%^&`"));
    // The variant goes in square brackets after the report name; with no variant the brackets stay
    // empty.
    EXPECT_EQ(LayoutBareName(QStringLiteral("TCheck"), QString()), QStringLiteral("TCheck[].qrsa"));
    EXPECT_EQ(LayoutFolder(), Shared() + QStringLiteral("RepoEdit/"));
    EXPECT_EQ(LayoutFileName(QStringLiteral("R"), QStringLiteral("v/1"), false, nullptr),
              Shared() + QStringLiteral("RepoEdit/R[v_1].qrsa"));
    // Even with no shared folder set, there must be a layout folder.
    ApplySharedDir(QString());
    EXPECT_TRUE(LayoutFolder().endsWith(QStringLiteral("RepoEdit/")));
    ApplySharedDir(Shared());

    Designed d;
    TRepoEdit re(&d.form);
    re.ReportName = QStringLiteral("R");
    re.RestoreReport();  // no layout: nothing changes
    EXPECT_EQ(d.label->Left, 33);
    // An empty file counts as damaged too, unlike a missing one, which is simply no layout.
    for (const QByteArray& bad : {QByteArray("not zlib at all"), QByteArray()}) {
        WriteAll(re.FileName(), bad);
        d.form.Report()->Left = 5;
        try {
            re.RestoreReport();
            // Reached only if nothing was thrown; an exception of another type is not caught here
            // and fails the test by itself.
            ADD_FAILURE() << "no error";
        } catch (const ELayoutDamaged& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Вариант печатной формы R[].qrsa поврежден: "))) << e.Message().toStdString();
        }
        // The layout is unpacked before anything is changed, so the error leaves the designed
        // state as it was.
        EXPECT_EQ(d.label->Left, 33);
    }
    // A disabled component only places the report.
    QByteArray packed;
    // Packed the way the reader expects it: text in the ANSI code page, then compressed.
    CompressStream(StringToAnsi(QStringLiteral("[QRLabel1]\r\nLEFT=1\r\n")), packed);
    WriteAll(re.FileName(), packed);
    re.Enabled = false;
    // Moved and switched off, so that the checks below can see the report being put back to 0 and
    // enabled.
    d.form.Report()->Left = 5;
    d.form.Report()->Enabled = false;
    re.RestoreReport();
    EXPECT_EQ(d.label->Left, 33);
    EXPECT_EQ(d.form.Report()->Left, 0);
    EXPECT_TRUE(d.form.Report()->Enabled);
    re.Enabled = true;
    // The design state holds the layout back as well, even with the component enabled.
    re.DesignState = true;
    re.RestoreReport();
    EXPECT_EQ(d.label->Left, 33);
    re.DesignState = false;
    re.RestoreReport();
    // With both switches out of the way the same file finally applies, which shows that the
    // earlier results did not come from a bad file.
    EXPECT_EQ(d.label->Left, 1);
}

// Memo and picture keys can name a file instead of holding the content. Only names that stay
// inside the layout folder are read; for the others the element is still created, but empty, and
// its stored name survives a save.
TEST_F(LayoutTest, FileBackedContentsStayInsideTheirFolders)
{
    QDir().mkpath(LayoutFolder());
    WriteAll(LayoutFolder() + QStringLiteral("memo.txt"), StringToAnsi(QStringLiteral("строка 1\r\nстрока 2")));
    QTemporaryDir outside;
    WriteAll(outside.path() + QStringLiteral("/secret.txt"), "secret");
    // M1 names a file in the folder, M2 an absolute path elsewhere, M3 a relative path that climbs
    // out, and P1 a picture that does not exist.
    const QString text = QStringLiteral(
        "[M1]\r\nTYPE=TQRMEMO\r\nPARENT=DetailBand1\r\nLINES=memo.txt\r\n"
        "[M2]\r\nTYPE=TQRMEMO\r\nPARENT=DetailBand1\r\nLINES=%1/secret.txt\r\n"
        "[M3]\r\nTYPE=TQRMEMO\r\nPARENT=DetailBand1\r\nLINES=../../%2/secret.txt\r\n"
        "[P1]\r\nTYPE=TQRIMAGE\r\nPARENT=DetailBand1\r\nPICTURE=missing.png\r\n")
                             .arg(outside.path(), QDir(LayoutFolder()).relativeFilePath(outside.path()));
    Designed d;
    d.Apply(text);
    TQRElement* m1 = d.form.FindComponent(QStringLiteral("M1"));
    // The file is decoded from the ANSI code page and split at its line ends.
    EXPECT_EQ(m1->Lines, QStringList({QStringLiteral("строка 1"), QStringLiteral("строка 2")}));
    for (const char* n : {"M2", "M3"}) EXPECT_TRUE(d.form.FindComponent(QLatin1String(n))->Lines.isEmpty()) << n;
    // The stored names are written back as they were.
    const QString out = d.Written();
    EXPECT_TRUE(out.contains(QStringLiteral("LINES=memo.txt\r\n")));
    EXPECT_TRUE(out.contains(QStringLiteral("LINES=%1/secret.txt\r\n").arg(outside.path())));
    EXPECT_TRUE(out.contains(QStringLiteral("PICTURE=missing.png\r\n")));
    // A missing picture leaves the element without an image and raises no error.
    EXPECT_TRUE(d.form.FindComponent(QStringLiteral("P1"))->Picture.isNull());
}

// Damages a good layout at random, 3000 times, and runs it through unpacking, applying and
// writing. The one accepted failure is ELayoutDamaged; any other exception fails the test.
TEST_F(LayoutTest, FuzzedLayoutsNeverCrashTheReader)
{
    const QString py = MakeReference();
    const QByteArray seed = ReadAll(py + QStringLiteral("full.qrsa"));
    QByteArray plain;
    DecompressStream(seed, plain);
    // A fixed seed makes every run produce the same sequence, so a failing round can be repeated.
    std::mt19937 rng(20261213);
    for (int round = 0; round < 3000; ++round) {
        QByteArray text = plain;
        // One to twelve edits, which leaves most of the text readable, so the damage gets past the
        // first lines of the parser.
        const int edits = 1 + int(rng() % 12);
        for (int i = 0; i < edits; ++i) {
            const int pos = int(rng() % uint32_t(text.size()));
            switch (rng() % 4) {
            case 0: text[pos] = char(rng() % 256); break;
            case 1: text.remove(pos, int(rng() % 40)); break;
            // Five possible names make repeated sections likely, and with PARENT=X1 the section X1
            // names itself as its parent.
            case 2: text.insert(pos, "\r\n[X" + QByteArray::number(int(rng() % 5)) + "]\r\nTYPE=TQRLABEL\r\nPARENT=X1\r\n"); break;
            // Breaks a line in two and leaves a stray key and half a section header behind.
            default: text.insert(pos, "=\r\n]["); break;
            }
        }
        QByteArray packed;
        CompressStream(text, packed);
        // Every third round also damages the compressed bytes. The mask is never 0, so the chosen
        // byte always changes.
        if (round % 3 == 0 && packed.size() > 4) packed[int(rng() % uint32_t(packed.size()))] ^= char(1 + rng() % 255);
        // A new form for each round, so that one damaged layout cannot affect the next.
        Designed d;
        TRepoEdit re(&d.form);
        try {
            re.ApplyLayout(re.UnpackLayout(packed));
            TLayoutIni out;
            // Writing walks the tree that the damaged text built, so broken parent or footer links
            // would show up here.
            re.WriteLayout(out);
        } catch (const ELayoutDamaged&) {
        }
    }
}
