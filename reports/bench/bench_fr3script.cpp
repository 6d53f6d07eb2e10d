// A FastReport template over 10,000 rows prepared through the bridge twice
// in the same run: with a script event on every data row (OnBeforePrint of
// the master data: a sum in a script variable, a memo's colour and text by
// the row's price, a memo expression calling a script function) and the same
// template without its script. Prints both times and their ratio beside the
// limit of 3.
#include "core/ClientDataSet.h"
#include "reports/manager/FR3Manager.h"
#include "reports/printed_forms/QRPageFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Measures what a script event on each data row costs when a FastReport template is prepared.
// Template writes the same page layout with or without the script, main saves both variants to a
// temporary directory, and Prepare times each over one shared dataset. The ratio of the two best
// times decides the exit code, together with the two page counts, which must agree.
constexpr int kRows = 10000;

QByteArray Template(bool WithScript)
{
    // The script sits inside an XML attribute, so its quotes and angle brackets are written as
    // entities. The line breaks are character references because an XML reader turns raw ones in
    // an attribute into blanks.
    const QString script = QStringLiteral(
        "var Total: Extended;&#13;&#10;"
        "function Half(X: Extended): Extended;&#13;&#10;begin&#13;&#10;  Result := X / 2;&#13;&#10;end;&#13;&#10;"
        "procedure RowPrint(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;"
        "  Total := Total + &lt;frDS.&quot;PRICE&quot;&gt;;&#13;&#10;"
        "  if &lt;frDS.&quot;PRICE&quot;&gt; &gt; 500 then begin Memo2.Font.Color := clRed; Memo3.Text := 'дорого'; end;&#13;&#10;"
        "end;&#13;&#10;begin&#13;&#10;end.");
    // The variant without the script keeps the same bands and memos and gets its values from
    // expressions: PRICE / 2 instead of Half, and SUM instead of Total. The difference in time is
    // then that of the script. All four pieces go into one arg call, so a percent sign inside an
    // inserted piece is not taken for a placeholder.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport ScriptLanguage=\"PascalScript\" ScriptText.Text=\"%1\">"
               "<TfrxReportPage Name=\"Page1\" PaperSize=\"9\">"
               "<TfrxMasterData Name=\"MasterData1\" Height=\"20\" Top=\"40\" Width=\"700\" DataSet=\"frDS\" %2>"
               "<TfrxMemoView Name=\"Memo1\" Width=\"300\" Height=\"18\" Text=\"[frDS.&quot;NAME&quot;]\"/>"
               "<TfrxMemoView Name=\"Memo2\" Left=\"310\" Width=\"100\" Height=\"18\" Text=\"[%3]\"/>"
               "<TfrxMemoView Name=\"Memo3\" Left=\"420\" Width=\"100\" Height=\"18\" Text=\"обычно\"/>"
               "</TfrxMasterData>"
               "<TfrxReportSummary Name=\"Summary1\" Height=\"20\" Top=\"100\" Width=\"700\">"
               "<TfrxMemoView Name=\"Memo4\" Width=\"300\" Height=\"18\" Text=\"[%4]\"/></TfrxReportSummary>"
               "</TfrxReportPage></TfrxReport>")
        .arg(WithScript ? script : QString(), WithScript ? QStringLiteral("OnBeforePrint=\"RowPrint\"") : QString(),
             WithScript ? QStringLiteral("Half(&lt;frDS.&quot;PRICE&quot;&gt;)") : QStringLiteral("&lt;frDS.&quot;PRICE&quot;&gt; / 2"),
             WithScript ? QStringLiteral("Total") : QStringLiteral("SUM(&lt;frDS.&quot;PRICE&quot;&gt;)"))
        .toUtf8();
}

// Returns the shortest of three runs in seconds, since other load on the machine can only lengthen
// a run. Each run gets a fresh manager, so nothing the manager object holds carries over, and only
// PrepareReport is inside the timed part. Pages is set to 0 when no result comes back.
double Prepare(const QString& File, TClientDataSet& Ds, int& Pages)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        TFR3Manager fr;
        fr.DataSet = &Ds;
        QElapsedTimer t;
        t.start();
        const auto pages = fr.PrepareReport(File);
        best = std::min(best, t.elapsed() / 1000.0);
        Pages = pages ? int(pages->Pages.size()) : 0;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to happen before the application object is created, as Qt picks its platform plugin
    // there. A value already set by the user is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TClientDataSet ds;
    ds.FieldDefs.Add(QStringLiteral("NAME"), ftString, 100);
    ds.FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
    ds.CreateDataSet();
    for (int i = 0; i < kRows; ++i) {
        ds.Append();
        ds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Товар %1").arg(i + 1));
        // Prices run from 10 to 1009 and repeat, so the script's test for more than 500 holds for
        // 509 rows in each 1000. Both branches of the event are thus exercised throughout.
        ds.FieldByName(QStringLiteral("PRICE"))->SetAsFloat(10 + (i % 1000));
        ds.Post();
    }
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("Без[скрипта].FR3")), scripted = dir.filePath(QStringLiteral("Со[скриптом].FR3"));
    for (const auto& [name, with] : {std::pair{plain, false}, std::pair{scripted, true}}) {
        // The file object ends with each pass of the loop, which flushes and closes the template
        // before Prepare reads it.
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(Template(with));
    }
    int pagesPlain = 0, pagesScript = 0;
    const double tPlain = Prepare(plain, ds, pagesPlain);
    const double tScript = Prepare(scripted, ds, pagesScript);
    // The timer counts whole milliseconds and could give 0, so the divisor is kept above zero.
    const double ratio = tScript / std::max(tPlain, 1e-6);
    std::printf("FastReport template, %d rows prepared (best of 3)\n", kRows);
    std::printf("  without script:                 %.3f s, %d pages\n", tPlain, pagesPlain);
    std::printf("  with an event on every row:     %.3f s, %d pages\n", tScript, pagesScript);
    std::printf("  ratio %.2f (limit 3.00): %s\n", ratio, ratio <= 3.0 ? "within" : "OVER");
    // Exit code 0 needs both a ratio within the limit and equal page counts, because differing
    // layouts would make the times incomparable. Otherwise it is 2, while 1 means that a template
    // could not be written.
    return ratio <= 3.0 && pagesPlain == pagesScript ? 0 : 2;
}
