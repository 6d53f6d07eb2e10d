// The printed-form editor on FastReport templates: a template opened in the
// editor and saved keeps its detail and child bands, its script, its dialog
// page and every object the editor did not touch; the editor's moves,
// deletions, new elements and new bands reach the template; a new report is
// written as a template; a damaged one is neither read nor overwritten.
#include "core/Exceptions.h"
#include "reports/manager/FR3Import.h"
#include "reports/manager/FR3Manager.h"
#include "reports/manager/FR3Write.h"
#include "reports/printed_forms/QRRun.h"
#include "reports/printed_forms/RepoEdit.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QDomDocument>
#include <QFile>
#include <functional>

namespace {

using namespace printtest;

// Master, detail and child bands, a page footer, a script with an event, a
// dialog page with our two controls and an object the printed forms do not know.
const char* kEditorTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.15" ScriptLanguage="PascalScript" ScriptText.Text="procedure MasterData1OnBeforePrint(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;  Memo1.Text := 'x';&#13;&#10;end;&#13;&#10;&#13;&#10;begin&#13;&#10;&#13;&#10;end.">
  <Datasets><item DataSetName="frDS"/><item DataSetName="frSubDetailDS"/></Datasets>
  <Variables><item Name=" Отчет"/><item Name="Шапка" Value="'Из шаблона'"/></Variables>
  <TfrxDataPage Name="Data" Height="1000" Width="1000"/>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="15" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="ReportTitle1" Height="30.23624" Left="0" Top="18.89765" Width="718.1107">
      <TfrxMemoView Name="Memo1" Left="3.77953" Top="0" Width="600" Height="22.67718" Font.Name="Arial" Font.Height="-16" Text="Партии: [Шапка]"/>
      <TfrxCheckBoxView Name="CheckBox1" Left="620" Top="0" Width="20" Height="20" Checked="True"/>
    </TfrxReportTitle>
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="80" Width="718.1107" DataSet="frDS" DataSetName="frDS" RowCount="0" OnBeforePrint="MasterData1OnBeforePrint">
      <TfrxMemoView Name="Memo2" Left="0" Top="0" Width="200" Height="18" Text="[frDS.&#34;NAME&#34;]"/>
      <TfrxMemoView Name="Memo3" Left="210" Top="0" Width="80" Height="18" DisplayFormat.FormatStr="0.00" DisplayFormat.Kind="fkNumeric" HAlign="haRight" Text="[&#60;frDS.&#34;PRICE&#34;&#62;]"/>
    </TfrxMasterData>
    <TfrxDetailData Name="DetailData1" Height="18" Left="0" Top="120" Width="718.1107" DataSet="frSubDetailDS" DataSetName="frSubDetailDS">
      <TfrxMemoView Name="Memo4" Left="20" Top="0" Width="180" Height="16" Text="[frSubDetailDS.&#34;NAME&#34;]"/>
    </TfrxDetailData>
    <TfrxChild Name="Child1" Height="16" Left="0" Top="150" Width="718.1107">
      <TfrxMemoView Name="Memo5" Left="0" Top="0" Width="300" Height="16" Text="Подпись"/>
      <TfrxLineView Name="Line1" Left="0" Top="15" Width="300" Height="0" Frame.Typ="4"/>
    </TfrxChild>
    <TfrxPageFooter Name="PageFooter1" Height="22" Left="0" Top="200" Width="718.1107">
      <TfrxMemoView Name="Memo6" Left="500" Top="0" Width="150" Height="18" Text="Стр. [Page#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
  <TfrxDialogPage Name="DialogPage1" Height="200" Width="300">
    <TfrxJvComboEditControl Name="JvComboEdit1" Left="10" Top="10" Width="120" Height="21" OnButtonClick="Btn1Click"/>
    <TfrxJvValidateEditControl Name="JvValidateEdit1" Left="10" Top="40" Width="120" Height="21" HadMinValue="True"/>
    <TfrxButtonControl Name="Button1" Left="10" Top="80" Width="75" Height="25" Caption="OK" ModalResult="1"/>
  </TfrxDialogPage>
</TfrxReport>
)";

// The editor stand-in: does what the test asks to the form, then saves as
// the editor's "Сохранить" does.
struct ScriptedEditor : IQREditor {
    // May be empty; the editor then changes nothing and only saves, which is how the test of an
    // unchanged template uses it.
    std::function<void(TQRForm&)> Do;
    bool Save = true;
    // Lets a test tell that the editor was not opened at all from an editor that opened and
    // changed nothing.
    int Count = 0;
    // Runs within DesignReport or DesignNewReport and returns when done, so the saved file can be
    // read right after those calls.
    void Edit(TRepoEdit& Owner) override
    {
        ++Count;
        if (Do) Do(*Owner.MainWin());
        if (Save) Owner.SaveReport();
    }
};

QByteArray Read(const QString& Name)
{
    QFile f(Name);
    // A file that cannot be opened reads as empty, so a comparison with the expected bytes fails
    // instead of the test crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An XML tree as text: element names, attributes sorted, children in order;
// Skip(element name attr, attribute) leaves an attribute out.
using TSkip = std::function<bool(const QString& Name, const QString& Attr)>;
// Two documents give the same text when their elements, nesting, order and attribute values agree.
// Text between elements and comments are not visited, so this complements the comparison of raw
// lines and does not replace it.
QString Tree(const QDomElement& E, const TSkip& Skip, int Depth = 0)
{
    QStringList attrs;
    const QDomNamedNodeMap m = E.attributes();
    for (int i = 0; i < m.count(); ++i) {
        const QDomAttr a = m.item(i).toAttr();
        // Skip gets the value of the element's Name attribute, not its tag, so an exception can be
        // made for a single object such as Memo4.
        if (!Skip(E.attribute(QStringLiteral("Name")), a.name())) attrs << a.name() + u'=' + a.value();
    }
    // Attribute order has no meaning in XML, and the attribute map promises none, so it must not
    // make two trees differ.
    attrs.sort();
    // The indentation carries the depth: an element that ended up under another parent changes the
    // text even when its attributes are the same.
    QString out = QString(Depth * 2, u' ') + E.tagName() + u' ' + attrs.join(u' ') + u'\n';
    for (QDomElement c = E.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) out += Tree(c, Skip, Depth + 1);
    return out;
}

// Parses the bytes first and records a failure if they are not well-formed, so each comparison of
// templates checks that as well.
QString Tree(const QByteArray& Xml, const TSkip& Skip = [](const QString&, const QString&) { return false; })
{
    QDomDocument d;
    EXPECT_TRUE(bool(d.setContent(Xml)));
    return Tree(d.documentElement(), Skip);
}

double AttrOf(const QByteArray& Xml, const QString& Name, const QString& Attr)
{
    QDomDocument d;
    d.setContent(Xml);
    const QDomNodeList all = d.elementsByTagName(QStringLiteral("*"));
    // Held in a std::function because the lambda calls itself. It goes depth first and returns the
    // first element with that name.
    std::function<double(const QDomElement&)> find = [&](const QDomElement& E) -> double {
        // An attribute that is absent or not a number gives 0, while -1 at the end means no
        // element has the name. A true value of -1 could not be told from that.
        if (E.attribute(QStringLiteral("Name")) == Name) return E.attribute(Attr).toDouble();
        for (QDomElement c = E.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            if (double v = find(c); v != -1) return v;
        return -1;
    };
    return find(d.documentElement());
}

// A new element of the editor under Parent.
TQRElement* NewElement(TQRForm& F, const char* Class, const char* Name, TQRElement* Parent, int Top = 0, int Height = 16)
{
    auto e = CreateQRElementOfClass(QLatin1String(Class));
    e->Name = QLatin1String(Name);
    e->Top = Top;
    e->Height = Height;
    // Ownership moves to the form; the pointer returned is for setting further properties and is
    // not to be deleted by the caller.
    return F.Add(std::move(e), Parent);
}

// Gives each test its own folders, manager and scripted editor. The template's path is built here,
// but a test has to write the file itself before it calls DesignReport.
class FR3Editor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folders.Valid());
        fr.GroupName = QStringLiteral("Партии");
        // Errors get "E:" and warnings "W:", so a test can require that there were no messages, or
        // that the first one was an error.
        fr.OnHint = [this](bool E, const QString&, const QString& M) { hints << (E ? QStringLiteral("E:") : QStringLiteral("W:")) + M; };
        dir = folders.Path() + QStringLiteral("/t/");
        // The name is made of the group name and, in brackets, the name of the template;
        // DesignNewReport later yields "Партии[Новый].FR3" by the same pattern.
        file = dir + QStringLiteral("Партии[Основной].FR3");
        SetQREditor(&editor);
    }
    // The editor is a member of the fixture, so the registered pointer must be cleared before the
    // fixture is destroyed.
    void TearDown() override { SetQREditor(nullptr); }
    TPrintTestFolders folders;
    TFR3Manager fr;
    ScriptedEditor editor;
    QStringList hints;
    QString dir, file;
};

}  // namespace

TEST_F(FR3Editor, MovingOneMemoKeepsEverythingElse)
{
    WriteTestFile(file, kEditorTemplate);
    // A failed ASSERT leaves only this lambda; the editor goes on to save, and the checks after
    // DesignReport still run.
    editor.Do = [](TQRForm& F) {
        TQRElement* m = F.FindComponent(QStringLiteral("Memo4"));
        ASSERT_TRUE(m);
        ASSERT_EQ(m->Parent()->Name, QStringLiteral("DetailData1"));
        // The template has Memo4 at Left 20 and Top 0, hence the 50 and 1 expected in the saved
        // file.
        m->Left += 30;
        m->Top += 1;
    };
    fr.DesignReport(file);
    EXPECT_EQ(editor.Count, 1);
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    const QByteArray saved = Read(file);
    EXPECT_EQ(AttrOf(saved, QStringLiteral("Memo4"), QStringLiteral("Left")), 50);
    EXPECT_EQ(AttrOf(saved, QStringLiteral("Memo4"), QStringLiteral("Top")), 1);
    // Everything else, the script and the dialog page among it, as it was.
    const TSkip moved = [](const QString& N, const QString& A) { return N == u"Memo4" && (A == u"Left" || A == u"Top"); };
    EXPECT_EQ(Tree(saved, moved), Tree(QByteArray(kEditorTemplate), moved));
    // Only the memo's start tag was rewritten.
    const QList<QByteArray> a = QByteArray(kEditorTemplate).split('\n'), b = saved.split('\n');
    // Needed before the loop, which indexes both lists by the same number. Writing the whole
    // document out anew would change far more than one line, even with an equal tree.
    ASSERT_EQ(a.size(), b.size());
    int differ = 0;
    for (int i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    EXPECT_EQ(differ, 1);

    // Loaded again: the detail and child bands, with the moved memo.
    fr.InitReport(dir, QStringLiteral("Партии[Основной]"));
    // The reference belongs to the report just loaded by InitReport, so what is checked comes from
    // the saved file and not from the form the editor worked on.
    TQRForm& f = *fr.Report();
    ASSERT_TRUE(f.FindComponent(QStringLiteral("DetailData1")));
    // A detail band of the template appears in the printed-form model as a SubDetail, and a child
    // band as a ChildBand.
    EXPECT_EQ(f.FindComponent(QStringLiteral("DetailData1"))->Kind(), TQRKind::SubDetail);
    ASSERT_TRUE(f.FindComponent(QStringLiteral("Child1")));
    EXPECT_EQ(f.FindComponent(QStringLiteral("Child1"))->Kind(), TQRKind::ChildBand);
    EXPECT_EQ(f.FindComponent(QStringLiteral("Memo4"))->Left, 50);

    // Opened and saved without a change: the file is not written.
    editor.Do = nullptr;
    const QByteArray before = Read(file);
    fr.DesignReport(file);
    EXPECT_EQ(Read(file), before);
}

TEST_F(FR3Editor, DeletedNewAndChangedElementsReachTheTemplate)
{
    WriteTestFile(file, kEditorTemplate);
    editor.Do = [](TQRForm& F) {
        // Line1 lies in the same child band as Memo5 and is looked for after the reload, to show
        // that the deletion took one element and not its neighbours.
        F.Remove(F.FindComponent(QStringLiteral("Memo5")));
        TQRElement* l = NewElement(F, "TQRLabel", "New_Label1", F.FindComponent(QStringLiteral("MasterData1")), 1);
        // Angle brackets, an ampersand and double quotes all need escaping in an XML attribute;
        // the caption must come back from the file unchanged.
        l->Caption = QStringLiteral("Новая <подпись> & \"кавычки\"");
        l->Left = 300;
        l->Width = 100;
        // A new band hangs on the report itself, while the labels hang on bands. It is added
        // before New_Label2, which needs it as parent.
        TQRElement* band = NewElement(F, "TQRBand", "New_Band1", F.Report(), 260, 20);
        band->BandType = rbSummary;
        NewElement(F, "TQRLabel", "New_Label2", band)->Caption = QStringLiteral("Итого");
        TQRElement* m1 = F.FindComponent(QStringLiteral("Memo1"));
        m1->Font.Bold = true;
        // Reaches the template as Visible="False", which is looked for in the saved bytes below.
        F.FindComponent(QStringLiteral("Memo6"))->Enabled = false;
        // Moved to the child band.
        F.FindComponent(QStringLiteral("Memo3"))->SetParent(F.FindComponent(QStringLiteral("Child1")));
        F.Report()->LeftMarginMm = 20;
    };
    fr.DesignReport(file);
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    const QByteArray saved = Read(file);
    fr.InitReport(dir, QStringLiteral("Партии[Основной]"));
    TQRForm& f = *fr.Report();
    EXPECT_FALSE(f.FindComponent(QStringLiteral("Memo5")));
    ASSERT_TRUE(f.FindComponent(QStringLiteral("Line1")));
    TQRElement* l = f.FindComponent(QStringLiteral("New_Label1"));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->Parent()->Name, QStringLiteral("MasterData1"));
    EXPECT_EQ(l->Caption, QStringLiteral("Новая <подпись> & \"кавычки\""));
    EXPECT_EQ(l->Left, 300);
    TQRElement* sum = f.FindComponent(QStringLiteral("New_Band1"));
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->BandType, rbSummary);
    ASSERT_TRUE(f.FindComponent(QStringLiteral("New_Label2")));
    EXPECT_EQ(f.FindComponent(QStringLiteral("New_Label2"))->Parent(), sum);
    EXPECT_TRUE(f.FindComponent(QStringLiteral("Memo1"))->Font.Bold);
    EXPECT_EQ(f.FindComponent(QStringLiteral("Memo3"))->Parent()->Name, QStringLiteral("Child1"));
    EXPECT_DOUBLE_EQ(f.Report()->LeftMarginMm, 20);
    EXPECT_TRUE(saved.contains("Visible=\"False\""));
    // The script, the dialog page and the object the printed forms do not know stay.
    const TSkip none = [](const QString&, const QString&) { return false; };
    // Tree shows attribute values with their entities resolved, so the script and the quoted
    // variable can be searched for in plain form.
    const QString t = Tree(saved, none);
    for (const char* s : {"TfrxDialogPage", "TfrxJvComboEditControl", "TfrxJvValidateEditControl", "ModalResult=1", "TfrxCheckBoxView",
                          "OnBeforePrint=MasterData1OnBeforePrint", "Memo1.Text := 'x';", "TfrxDataPage", "Value='Из шаблона'"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s;
}

TEST_F(FR3Editor, NewReportIsWrittenAsATemplate)
{
    fr.SubDataSet = nullptr;
    // With no template name set, the name comes from the dialog, which the function installed next
    // answers in the user's place.
    fr.AdvancedName = QString();
    SetFR3SaveNameDialog([](QString& Name) {
        Name = QStringLiteral("Новый");
        // True stands for a confirmed dialog, with the name handed back through the reference.
        return true;
    });
    editor.Do = [](TQRForm& F) {
        TQRElement* band = NewElement(F, "TQRBand", "New_Band1", F.Report(), 40, 20);
        band->BandType = rbDetail;
        NewElement(F, "TQRShape", "New_Shape1", band)->Shape = 1;
    };
    fr.DesignNewReport(dir);
    // Removed before the first check, because a failed ASSERT would leave the test with the dialog
    // function still installed for the tests after it.
    SetFR3SaveNameDialog(nullptr);
    EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
    const QString name = dir + QStringLiteral("Партии[Новый].FR3");
    ASSERT_TRUE(QFile::exists(name));
    fr.InitReport(dir, QStringLiteral("Партии[Новый]"));
    // Loading by name must find the file just written, or the lookups after it would say nothing
    // about the saved template.
    EXPECT_TRUE(fr.TemplateFound());
    ASSERT_TRUE(fr.Report()->FindComponent(QStringLiteral("New_Band1")));
    EXPECT_EQ(fr.Report()->FindComponent(QStringLiteral("New_Band1"))->BandType, rbDetail);
    ASSERT_TRUE(fr.Report()->FindComponent(QStringLiteral("New_Shape1")));
    EXPECT_EQ(fr.Report()->FindComponent(QStringLiteral("New_Shape1"))->Shape, 1);
}

TEST_F(FR3Editor, ADamagedTemplateIsNotOverwritten)
{
    // The first 900 bytes end well before the closing tag of the root element, so the text cannot
    // be parsed as XML.
    const QByteArray damaged = QByteArray(kEditorTemplate).left(900);
    WriteTestFile(file, damaged);
    fr.DesignReport(file);
    // Guards hints[0] on the next line, which must not be read from an empty list.
    ASSERT_FALSE(hints.isEmpty());
    EXPECT_TRUE(hints[0].startsWith(QStringLiteral("E:Шаблон Партии[Основной].FR3 не прочитан"))) << hints[0].toStdString();
    // The editor does not open on it, and the file is as it was.
    EXPECT_EQ(editor.Count, 0);
    // The damaged bytes may be all the user has left of the template, so they must survive the
    // refused attempt exactly.
    EXPECT_EQ(Read(file), damaged);
    try {
        TQRForm a, b;
        // Calls the writer directly, past the reader that has just refused the file: it must
        // refuse damaged bytes by itself, even with two empty forms that hold no difference to
        // write.
        FR3WriteBack(damaged, a, b, QStringLiteral("x.FR3"));
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Шаблон x.FR3 не записан:"))) << e.Message().toStdString();
    }
}
