// Form templates: component text read into the printed-form model (checked
// as valid component text by the Free Pascal streaming system when fpc is
// installed), printed, and the damaged texts named.
#include "reports/printed_forms/FormTemplate.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printed_forms/QRRun.h"
#include "reports/printtests/PrintTestUtils.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

// A report on a form with a dataset of its own (never opened), every kind of
// value the text has, and a property the model does not keep.
const char* kFormText = R"(object FormProba: TForm
  Left = 200
  Caption = 'Проба'
  object Query1: TpFIBDataSet
    SelectSQL.Strings = (
      'select * from orgs')
  end
  object QuickRep1: TQuickRep
    Left = 8
    Top = 8
    Width = 794
    Height = 1123
    DataSet = Query1
    Font.Charset = RUSSIAN_CHARSET
    Font.Color = clWindowText
    Font.Height = -13
    Font.Name = 'Arial'
    Font.Style = []
    Functions.DATA = (
      '0'
      '0'
      #39#39)
    Options = [FirstPageHeader, LastPageFooter]
    Page.Columns = 1
    Page.Orientation = poLandscape
    Page.PaperSize = A4
    Page.Values = (
      100.000000000000000000
      2100.000000000000000000
      150.000000000000000000
      2970.000000000000000000
      100.000000000000000000
      100.000000000000000000
      0.000000000000000000)
    PrintIfEmpty = True
    Zoom = 100
    object TitleBand1: TQRBand
      Left = 57
      Top = 38
      Width = 1009
      Height = 40
      Frame.DrawBottom = True
      BandType = rbTitle
      object QRLabel1: TQRLabel
        Left = 8
        Top = 8
        Width = 300
        Height = 20
        Alignment = taCenter
        Caption = 'Проба '#1092#1086#1088#1084#1099' '#171'тест'#187' it''s'
        Font.Style = [fsBold, fsItalic]
        Transparent = True
        FontSize = 12
      end
    end
    object DetailBand1: TQRBand
      Left = 57
      Top = 78
      Width = 1009
      Height = 20
      BandType = rbDetail
      object QRDBText1: TQRDBText
        Left = 8
        Top = 2
        Width = 400
        Height = 17
        DataSet = Query1
        DataField = 'NAME'
      end
      object QRShape1: TQRShape
        Left = 420
        Top = 2
        Width = 10
        Height = 10
        Shape = qrsCircle
        Brush.Style = bsClear
        Pen.Color = clRed
      end
      object QRImage1: TQRImage
        Left = 440
        Top = 2
        Width = 10
        Height = 10
        Picture.Data = {
          0A544A504547496D616765}
      end
    end
  end
end
)";

// Builds a small Pascal program and lets ObjectTextToBinary parse Text. A missing or failing
// compiler counts as confirmed, so false comes only from a run of the built program, and Why then
// holds what it printed.
bool FpcConfirms(const QString& Text, QString& Why)
{
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty()) return true;
    QTemporaryDir d;
    const QString src = d.filePath(QStringLiteral("check.pas"));
    QFile p(src);
    p.open(QIODevice::WriteOnly);
    // The program catches nothing: a parse error ends it with a nonzero exit code, and that code
    // is the whole answer. The binary result is written beside the input and is not looked at.
    p.write("program check; {$mode objfpc}{$H+} uses Classes, SysUtils;\n"
            "var i, o: TFileStream; begin i := TFileStream.Create(ParamStr(1), fmOpenRead);\n"
            "o := TFileStream.Create(ParamStr(1) + '.bin', fmCreate); ObjectTextToBinary(i, o); o.Free; i.Free; end.\n");
    // Closing flushes the source to disk before the compiler opens it; the form text below is
    // closed early for the same reason.
    p.close();
    TTestProcess c;
    c.setWorkingDirectory(d.path());
    c.start(fpc, {QStringLiteral("-v0"), src});
    c.waitForFinished(120000);
    if (c.exitCode() != 0) return true;  // no working compiler: nothing to confirm with
    const QString dfm = d.filePath(QStringLiteral("t.dfm"));
    QFile t(dfm);
    t.open(QIODevice::WriteOnly);
    t.write(Text.toUtf8());
    t.close();
    TTestProcess r;
    // The compiler leaves the program beside its source, so it is started from the temporary
    // folder by its full path.
    r.start(d.filePath(QStringLiteral("check")), {dfm});
    r.waitForFinished(kTestEventWaitMs);
    Why = QString::fromUtf8(r.readAllStandardError() + r.readAllStandardOutput());
    return r.exitCode() == 0;
}

TEST(FormTemplate, ReadsTheReportTreeAndPrintsFromTheRunsData)
{
    QString why;
    // The sample is confirmed first, so that a failure further down points at the reader and not
    // at a malformed sample.
    ASSERT_TRUE(FpcConfirms(QString::fromUtf8(kFormText), why)) << why.toStdString();

    auto form = ReadFormTemplate(QByteArray(kFormText), QStringLiteral("Проба формы.dfm"));
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->ReportOnForm());
    EXPECT_EQ(form->FormName(), QStringLiteral("FormProba"));
    const TQuickRep* r = form->Report();
    EXPECT_EQ(r->Name, QStringLiteral("QuickRep1"));
    // The text says Query1, but the model holds "frds", the name under which the run supplies its
    // rows. QRDBText1 is redirected in the same way.
    EXPECT_EQ(r->DataSet, QStringLiteral("frds"));
    EXPECT_EQ(r->Orientation, 1);
    // Page.Values are tenths of a millimetre: the third, 150, is the left margin of 15.0 mm, and
    // the fourth, 2970, the width of 297.0 mm of the landscape sheet.
    EXPECT_DOUBLE_EQ(r->LeftMarginMm, 15.0);
    EXPECT_DOUBLE_EQ(r->WidthMm, 297.0);
    // The text gives the charset as the constant name RUSSIAN_CHARSET; the model keeps its number.
    EXPECT_EQ(r->Font.Charset, 204);
    EXPECT_EQ(form->FindComponent(QStringLiteral("Query1")), nullptr);  // never opened, not part of the report

    const TQRElement* title = form->FindComponent(QStringLiteral("TitleBand1"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->BandType, rbTitle);
    EXPECT_TRUE(title->Frame.DrawBottom);
    const TQRElement* label = form->FindComponent(QStringLiteral("QRLabel1"));
    ASSERT_TRUE(label);
    // Nesting in the text becomes parentage in the model: the label was written inside TitleBand1.
    EXPECT_EQ(label->Parent(), title);
    // The caption joins quoted pieces with character codes: #1092#1086#1088#1084#1099 is "формы",
    // #171 and #187 are the angle quotes, and the doubled apostrophe in it''s stands for one.
    EXPECT_EQ(label->Caption, QStringLiteral("Проба формы «тест» it's"));
    EXPECT_EQ(label->Alignment, 2);
    EXPECT_TRUE(label->Font.Bold && label->Font.Italic);
    const TQRElement* text = form->FindComponent(QStringLiteral("QRDBText1"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Field, QStringLiteral("NAME"));
    EXPECT_EQ(text->DataSet, QStringLiteral("frds"));
    const TQRElement* shape = form->FindComponent(QStringLiteral("QRShape1"));
    // Enumeration names arrive as ordinals: qrsCircle as 1 and bsClear, below, as 1.
    EXPECT_EQ(shape->Shape, 1);
    EXPECT_EQ(shape->BrushStyle, 1);
    // TColor keeps red in its lowest byte, so clRed is 0x0000FF and not 0xFF0000.
    EXPECT_EQ(shape->PenColor, TColor(0x0000FF));

    // Printed from the run's data set "frds".
    Batches b(3, 1);
    // The name has to match the one the reader put into the model, because the band and its text
    // find their rows by it.
    b.ds.Name = QStringLiteral("frds");
    TQRPrinter pr(*form, b.Run());
    pr.Run();
    // Must stop the test on failure, since Page(0) is read right after it.
    ASSERT_EQ(pr.Pages().Count(), 1);
    const QString page = pr.Pages().Page(0).Text();
    EXPECT_TRUE(page.contains(QStringLiteral("Проба формы «тест»"))) << page.toStdString();
    // The third row on the page shows that the detail band was repeated to the end of the data,
    // not printed once.
    EXPECT_TRUE(page.contains(QStringLiteral("Товар 3"))) << page.toStdString();
}

TEST(FormTemplate, DamagedTextsAreNamed)
{
    const struct {
        const char* Text;
        const char* Why;
    } cases[] = {
        {"", "файл пуст"},
        {"object A: TQuickRep\n  Left = \n end\n", "ожидается значение (строка 2)"},
        {"object A: TQuickRep\n  Left = ?\nend\n", "неожиданный знак \"?\""},
        {"object A: TQuickRep\n  Caption = 'open\nend\n", "строка не закрыта (строка 2)"},
        {"object A: TQuickRep\n  Left = 1\n", "нет end"},
        {"object F: TForm\n  Left = 1\nend\n", "в шаблоне нет отчета (TQuickRep)"},
        {"object A: TQuickRep\n  Picture.Data = {0A5}\nend\n", "неверный двоичный блок"},
        {"<?xml version=\"1.0\"?><TfrxReport/>", "ожидается object"},
    };
    for (const auto& c : cases) {
        try {
            // The result is dropped on purpose: coming back at all means the damage went
            // unnoticed, and the next line fails the test with the message that was expected.
            ReadFormTemplate(QByteArray(c.Text), QStringLiteral("П.dfm"));
            ADD_FAILURE() << c.Why;
        } catch (const Exception& e) {
            // Only the start is compared, so a message may go on with a position or other detail
            // after the expected words.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Шаблон П.dfm не прочитан: ") + QString::fromUtf8(c.Why)))
                << e.Message().toStdString();
        }
    }
}

}  // namespace
