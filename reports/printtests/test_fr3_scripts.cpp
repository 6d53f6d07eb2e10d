// FastReport templates with scripts and dialog pages, written for the
// purpose: each exported to PDF through the bridge and read back with
// pdftotext; script errors stop the report before any file is written; a
// cancelled dialog prints nothing; the log names only what is not run, once.
#include "core/LogFile.h"
#include "core/StringList.h"
#include "scripting/Script.h"
#include "reports/manager/FR3Manager.h"
#include "reports/manager/FR3Script.h"
#include "reports/printed_forms/QRPageFiles.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QFile>
#include <QImage>

namespace {

using namespace printtest;

QString Attr(QString S)
{
    return S.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"))
        .replace(u'"', QLatin1String("&quot;"))
        .replace(u'\n', QLatin1String("&#13;&#10;"));
}

// A template over frDS (the batches): report attributes, the page's bands,
// dialog pages after the report page.
QByteArray Template(const QString& Script, const QString& ReportEvents, const QString& Bands, const QString& Dialogs = {},
                    const QString& Language = QStringLiteral("PascalScript"))
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"4.15\" ScriptLanguage=\"%1\" ScriptText.Text=\"%2\" %3>\n"
                           "<Variables><item Name=\"Шапка\" Value=\"'Из шаблона'\"/></Variables>\n"
                           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\">\n%4\n</TfrxReportPage>\n%5</TfrxReport>\n")
                .arg(Language, Attr(Script), ReportEvents, Bands, Dialogs))
        .toUtf8();
}

const QString kRows = QStringLiteral(
    "<TfrxMasterData Name=\"MasterData1\" Height=\"20\" Top=\"100\" Width=\"700\" DataSet=\"frDS\" %1>"
    "<TfrxMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" %2 Text=\"%3\"/>"
    "<TfrxMemoView Name=\"Memo2\" Left=\"320\" Top=\"0\" Width=\"300\" Height=\"18\" %4 Text=\"%5\"/></TfrxMasterData>");
QString Rows(const QString& BandEvents, const QString& Memo1Events, const QString& Memo1, const QString& Memo2Events = {}, const QString& Memo2 = {})
{
    return kRows.arg(BandEvents, Memo1Events, Attr(Memo1), Memo2Events, Attr(Memo2));
}
QString Band(const char* Class, const char* Name, int Top, const QString& Memo, const QString& MemoName, const QString& Events = {})
{
    return QStringLiteral("<%1 Name=\"%2\" Height=\"22\" Top=\"%3\" Width=\"700\"><TfrxMemoView Name=\"%4\" Width=\"600\" Height=\"18\" %5 Text=\"%6\"/></%1>")
        .arg(QLatin1String(Class), QLatin1String(Name))
        .arg(Top)
        .arg(MemoName, Events, Attr(Memo));
}

// A dialog page with every control the program runs.
const QString kDialog = QStringLiteral(
    "<TfrxDialogPage Name=\"DialogPage1\" Caption=\"Параметры\" Width=\"400\" Height=\"400\" OnShow=\"PageShow\">"
    "<TfrxLabelControl Name=\"Label1\" Left=\"8\" Top=\"8\" Width=\"100\" Height=\"16\" Caption=\"Количество\"/>"
    "<TfrxEditControl Name=\"Edit1\" Left=\"120\" Top=\"8\" Width=\"100\" Height=\"21\" Text=\"1\"/>"
    "<TfrxDateEditControl Name=\"DateEdit1\" Left=\"120\" Top=\"36\" Width=\"100\" Height=\"21\" Date=\"46000\"/>"
    "<TfrxCheckBoxControl Name=\"CheckBox1\" Left=\"8\" Top=\"64\" Width=\"100\" Height=\"17\" Caption=\"Флаг\"/>"
    "<TfrxComboBoxControl Name=\"ComboBox1\" Left=\"8\" Top=\"88\" Width=\"100\" Height=\"21\" Items.Text=\"Первый&#13;&#10;Второй\" ItemIndex=\"0\"/>"
    "<TfrxListBoxControl Name=\"ListBox1\" Left=\"120\" Top=\"88\" Width=\"100\" Height=\"60\" Items.Text=\"в1&#13;&#10;в2&#13;&#10;в3\" ItemIndex=\"0\"/>"
    "<TfrxGroupBoxControl Name=\"GroupBox1\" Left=\"8\" Top=\"150\" Width=\"200\" Height=\"70\" Caption=\"Вид\">"
    "<TfrxRadioButtonControl Name=\"RadioButton1\" Left=\"8\" Top=\"16\" Width=\"80\" Height=\"17\" Caption=\"р1\" Checked=\"True\"/>"
    "<TfrxRadioButtonControl Name=\"RadioButton2\" Left=\"8\" Top=\"40\" Width=\"80\" Height=\"17\" Caption=\"р2\"/></TfrxGroupBoxControl>"
    "<TfrxPanelControl Name=\"Panel1\" Left=\"220\" Top=\"150\" Width=\"170\" Height=\"70\">"
    "<TfrxMemoControl Name=\"MemoC1\" Left=\"4\" Top=\"4\" Width=\"160\" Height=\"60\"/></TfrxPanelControl>"
    "<TfrxJvComboEditControl Name=\"JvComboEdit1\" Left=\"8\" Top=\"230\" Width=\"150\" Height=\"21\" OnButtonClick=\"ComboClick\"/>"
    "<TfrxJvValidateEditControl Name=\"JvValidateEdit1\" Left=\"170\" Top=\"230\" Width=\"100\" Height=\"21\" Value=\"1\" DisplayPrefix=\"№\" HadMinValue=\"True\" MinValue=\"0\"/>"
    "<TfrxCheckListBoxControl Name=\"CheckList1\" Left=\"8\" Top=\"260\" Width=\"100\" Height=\"40\"/>"
    "<TfrxButtonControl Name=\"Button1\" Left=\"8\" Top=\"320\" Width=\"75\" Height=\"25\" Caption=\"OK\" ModalResult=\"1\" OnClick=\"OkClick\"/>"
    "<TfrxButtonControl Name=\"Button2\" Left=\"100\" Top=\"320\" Width=\"75\" Height=\"25\" Caption=\"Отмена\" ModalResult=\"2\"/>"
    "</TfrxDialogPage>");

const QString kDialogScript = QStringLiteral(
    "var Sum: Extended; Shown: String;\n"
    "procedure PageShow(Sender: TfrxComponent);\nbegin\n  Shown := 'показан';\nend;\n"
    "procedure ComboClick(Sender: TfrxComponent);\nbegin\n  JvComboEdit1.Text := 'комбо';\nend;\n"
    "procedure OkClick(Sender: TfrxComponent);\nbegin\n  Sum := StrToFloat(Edit1.Text) * JvValidateEdit1.Value;\nend;\n"
    "function Flag: String;\nbegin\n  if CheckBox1.Checked then Result := 'да' else Result := 'нет';\nend;\n"
    "function Chosen: String;\nbegin\n  Result := ComboBox1.Text + '/' + ListBox1.Items[ListBox1.ItemIndex] + '/' + JvComboEdit1.Text + '/' +\n"
    "    JvValidateEdit1.DisplayPrefix + '/' + MemoC1.Text;\n  if RadioButton2.Checked then Result := Result + '/р2';\nend;\n"
    "begin\nend.");

// What the user does in the test's dialog: types, clicks, answers.
void TypeIntoDialog(TFR3Control& Page, const std::function<bool(TFR3Control&, const QString&)>& Fire, int Answer)
{
    auto find = [&](const char* N) -> TFR3Control& {
        for (TFR3Control* c : Page.Controls)
            if (c->Name == QLatin1String(N)) return *c;
        throw Exception(QStringLiteral("нет элемента"));
    };
    Fire(Page, QStringLiteral("OnShow"));
    find("Edit1").Text = QStringLiteral("250");
    find("DateEdit1").Date = EncodeDate(2026, 12, 1);
    find("CheckBox1").Checked = true;
    find("ComboBox1").ItemIndex = 1;
    find("ListBox1").ItemIndex = 2;
    find("RadioButton1").Checked = false;
    find("RadioButton2").Checked = true;
    find("MemoC1").Text = QStringLiteral("заметка");
    find("JvValidateEdit1").Value = Variant(3.0);
    Fire(find("JvComboEdit1"), QStringLiteral("OnButtonClick"));
    TFR3Control& button = find(Answer == 1 ? "Button1" : "Button2");
    Fire(button, QStringLiteral("OnClick"));
}

struct Case {
    const char* Name;
    QByteArray Xml;
    QStringList Present, Absent;
    int Answer = 0;              // a dialog's answer (0: no dialog runner)
    const char* Error = nullptr;  // the error the run stops with
    bool Red = false;             // a memo printed in red
};

QString ScriptsPdfText(const QString& File) { return Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), File, QStringLiteral("-")}); }

bool HasRed(const QString& Pdf, const QString& Dir)
{
    Tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), QStringLiteral("-f"), QStringLiteral("1"),
                                      QStringLiteral("-singlefile"), Pdf, Dir + QStringLiteral("/page")});
    const QImage img(Dir + QStringLiteral("/page.png"));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() - c.green() > 100 && c.red() - c.blue() > 100) return true;
        }
    return false;
}

std::vector<Case> Cases()
{
    const QString on = QStringLiteral("procedure %1(Sender: TfrxComponent);\nbegin\n%2\nend;\n");
    std::vector<Case> out;
    // 1. Global variables summed in OnAfterData, a script function in a memo.
    out.push_back({"Суммы и функции",
                   Template(QStringLiteral("var Total: Extended; Printed: Integer;\nfunction Twice(X: Extended): Extended;\nbegin\n  Result := X * 2;\nend;\n") +
                                on.arg(QStringLiteral("StartRep"), QStringLiteral("  Total := 0;")) +
                                on.arg(QStringLiteral("RowData"), QStringLiteral("  Total := Total + <frDS.\"PRICE\">;")) +
                                on.arg(QStringLiteral("RowDone"), QStringLiteral("  Printed := Printed + 1;")) +
                                on.arg(QStringLiteral("StopRep"), QStringLiteral("  ShowMessage('конец ' + FloatToStr(Total));")) + QStringLiteral("begin\nend."),
                            QStringLiteral("OnStartReport=\"StartRep\" OnStopReport=\"StopRep\""),
                            Rows(QStringLiteral("OnAfterData=\"RowData\" OnAfterPrint=\"RowDone\""), {}, QStringLiteral("[frDS.\"NAME\"] x2=[Twice(<frDS.\"PRICE\">)]")) +
                                Band("TfrxReportSummary", "Summary1", 200, QStringLiteral("Итого: [Total], строк [Printed]"), QStringLiteral("Memo9"))),
                   {QStringLiteral("Товар 1 x2=20"), QStringLiteral("Товар 2 x2=25"), QStringLiteral("Итого: 75, строк 5")},
                   {}});
    // 2. A band hidden by its own event (on a page built by its script in
    // FastReport, which prints its bands here).
    out.push_back({"Скрытая полоса",
                   Template(on.arg(QStringLiteral("MasterData1OnBeforePrint"), QStringLiteral("  MasterData1.Visible := <frDS.\"PRICE\"> > 15;")) +
                                QStringLiteral("begin\nend."),
                            {}, Rows(QStringLiteral("OnBeforePrint=\"MasterData1OnBeforePrint\""), {}, QStringLiteral("[frDS.\"NAME\"]")))
                       .replace("<TfrxReportPage Name=\"Page1\"", "<TfrxReportPage Name=\"Page1\" OnManualBuild=\"Build\""),
                   {QStringLiteral("Товар 4"), QStringLiteral("Товар 5")},
                   {QStringLiteral("Товар 1"), QStringLiteral("Товар 2"), QStringLiteral("Товар 3")}});
    // 3. A memo's text and colour changed for a row, another memo hidden: for that row only.
    out.push_back({"Текст и цвет",
                   Template(on.arg(QStringLiteral("Memo1OnBeforePrint"),
                                   QStringLiteral("  if <frDS.\"PRICE\"> > 15 then begin\n    Memo1.Text := 'Дорого: [frDS.\"NAME\"]';\n"
                                                  "    Memo1.Font.Color := clRed;\n  end;\n  if <frDS.\"GRP\"> = 1 then Memo2.Visible := False;")) +
                                QStringLiteral("begin\nend."),
                            {}, Rows({}, QStringLiteral("OnBeforePrint=\"Memo1OnBeforePrint\""), QStringLiteral("Обычный [frDS.\"NAME\"]"), {}, QStringLiteral("М3"))),
                   {QStringLiteral("Обычный Товар 1"), QStringLiteral("Обычный Товар 3"), QStringLiteral("Дорого: Товар 4"), QStringLiteral("Дорого: Товар 5"),
                    QStringLiteral("М3#2")},
                   {QStringLiteral("Обычный Товар 4"), QStringLiteral("Дорого: Товар 3")},
                   0, nullptr, true});
    // 4. Report variables, the page and the engine.
    out.push_back({"Переменные и Engine",
                   Template(on.arg(QStringLiteral("StartRep"),
                                   QStringLiteral("  Report.Variables['Шапка'] := 'Из скрипта';\n  if Page1.Visible then Report.Variables['Стр'] := 'видна';")) +
                                on.arg(QStringLiteral("FooterPrint"),
                                       QStringLiteral("  Memo8.Text := 'Стр ' + IntToStr(Engine.PageNo) + ' из ' + IntToStr(Engine.TotalPages);")) +
                                on.arg(QStringLiteral("RowPrint"), QStringLiteral("  if Engine.CurY > 0 then Memo2.Text := 'ниже'; ")) +
                                QStringLiteral("begin\nend."),
                            QStringLiteral("OnStartReport=\"StartRep\""),
                            Band("TfrxReportTitle", "ReportTitle1", 20, QStringLiteral("[Шапка], страница [Стр]"), QStringLiteral("Memo7")) +
                                Rows(QStringLiteral("OnBeforePrint=\"RowPrint\""), {}, QStringLiteral("[frDS.\"NAME\"]"), {}, QStringLiteral("выше")) +
                                Band("TfrxPageFooter", "PageFooter1", 300, QStringLiteral("x"), QStringLiteral("Memo8"), QStringLiteral("OnBeforePrint=\"FooterPrint\""))),
                   {QStringLiteral("Из скрипта, страница видна"), QStringLiteral("Стр 1 из 1"), QStringLiteral("Товар 1 ниже")},
                   {QStringLiteral("Из шаблона"), QStringLiteral("выше")}});
    // 4a. Texts the script gives variables are expressions: a text in quotes
    // prints without them, a sum prints its value; a sentence that is no
    // expression prints as it is.
    out.push_back({"Переменные-выражения",
                   Template(on.arg(QStringLiteral("StartRep"),
                                   QStringLiteral("  Report.Variables['Шапка'] := '''Отчет за ноябрь''';\n  Report.Variables['Сумма'] := '2+3';\n"
                                                  "  Report.Variables['Фраза'] := 'как есть';")) +
                                QStringLiteral("begin\nend."),
                            QStringLiteral("OnStartReport=\"StartRep\""),
                            Band("TfrxReportTitle", "ReportTitle1", 20, QStringLiteral("[Шапка]: [Сумма], [Фраза]"), QStringLiteral("Memo7"))),
                   {QStringLiteral("Отчет за ноябрь: 5, как есть")},
                   {QStringLiteral("'Отчет")}});
    // 4b. The system names, with no script: row numbers within the group
    // ([Line]) and through the report ([Line#]), the page and the number of
    // pages, the date and time.
    const QString group = QStringLiteral(
        "<TfrxGroupHeader Name=\"GroupHeader1\" Height=\"22\" Top=\"60\" Width=\"700\" Condition=\"frDS.&quot;GRP&quot;\">"
        "<TfrxMemoView Name=\"Memo6\" Width=\"300\" Height=\"18\" Text=\"Группа [frDS.&quot;GRP&quot;]\"/></TfrxGroupHeader>");
    out.push_back({"Системные имена",
                   Template({}, {},
                            Band("TfrxReportTitle", "ReportTitle1", 20, QStringLiteral("Сегодня [Date] в [Time]"), QStringLiteral("Memo7")) + group +
                                Rows({}, {}, QStringLiteral("№[Line#]/[Line] [frDS.\"NAME\"]"), {}, QStringLiteral("[Line#]")) +
                                Band("TfrxPageFooter", "PageFooter1", 300, QStringLiteral("Стр. [Page] из [TotalPages#] ([Page#]/[TotalPages])"),
                                     QStringLiteral("Memo8"))),
                   {QStringLiteral("№1/1 Товар 1"), QStringLiteral("№2/2 Товар 2"), QStringLiteral("№3/3 Товар 3"), QStringLiteral("№4/1 Товар 4"),
                    QStringLiteral("№5/2 Товар 5"), QStringLiteral("Стр. 1 из 1 (1/1)"),
                    QStringLiteral("Сегодня ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" в ")},
                   {QStringLiteral("ERROR"), QStringLiteral("Неизвестное")}});
    // 5. A dialog page with every control: the values typed reach the report
    // (twice: the log names the unknown control once).
    const QString dialogBands =
        Band("TfrxReportTitle", "ReportTitle1", 20,
             QStringLiteral("Сумма: [Sum]; дата [FormatDateTime('dd.mm.yyyy', DateEdit1.Date)]; флаг [Flag]; [Shown]; выбор [Chosen]; из поля [Edit1.Text]"),
             QStringLiteral("Memo7"));
    for (int i = 0; i < 2; ++i)
        out.push_back({"Диалог", Template(kDialogScript, {}, dialogBands, kDialog),
                       {QStringLiteral("Сумма: 750; дата 01.12.2026; флаг да; показан; выбор Второй/в3/комбо/№/заметка/р2; из поля 250")},
                       {},
                       1});
    // 6. Cancel on the dialog: nothing printed.
    out.push_back({"Отмена диалога", Template(kDialogScript, {}, dialogBands, kDialog), {}, {}, 2});
    // 7. A run-time error in an event: the report stops with its line, no file.
    out.push_back({"Ошибка в событии",
                   Template(QStringLiteral("procedure RowPrint(Sender: TfrxComponent);\nbegin\n  if <frDS.\"PRICE\"> > 15 then\n"
                                           "    raise Exception.Create('Нет цены');\nend;\nbegin\nend."),
                            {}, Rows(QStringLiteral("OnBeforePrint=\"RowPrint\""), {}, QStringLiteral("[frDS.\"NAME\"]"))),
                   {},
                   {},
                   0,
                   "Ошибка в скрипте отчета Скрипт[Ошибка в событии].FR3, строка 4: Нет цены"});
    // 8. A script that does not compile.
    out.push_back({"Ошибка компиляции",
                   Template(QStringLiteral("var A: Integer;\nbegin\n  A := ;\nend."), {}, Rows({}, {}, QStringLiteral("[frDS.\"NAME\"]"))),
                   {},
                   {},
                   0,
                   "Ошибка в скрипте отчета Скрипт[Ошибка компиляции].FR3, строка 3"});
    // 9. Another script language: the texts print as written.
    out.push_back({"Другой язык",
                   Template(QStringLiteral("function F: Integer { return 1; }"), {}, Rows({}, {}, QStringLiteral("Имя [frDS.\"NAME\"]")), {},
                            QStringLiteral("C++Script")),
                   {QStringLiteral("Имя [frDS.\"NAME\"]")},
                   {QStringLiteral("Товар 1")}});
    return out;
}

QString ReadLog(const QString& Name)
{
    QFile f(GetLogFilesDir() + Name + QStringLiteral(".log"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return DecodeBomText(f.readAll());
}

}  // namespace

TEST(FR3Scripts, TemplatesWithScriptsAndDialogsPrintWhatTheScriptSays)
{
    if (!HaveTool(QStringLiteral("pdftotext"))) GTEST_SKIP() << "pdftotext";
    TPrintTestFolders folders;
    ASSERT_TRUE(folders.Valid());
    const QString dir = folders.Path() + QStringLiteral("/t/");
    QDir().mkpath(dir);
    QStringList messages;
    SetShowMessageHandler([&](const QString& M) { messages << M; });
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        Batches data{5, 3};
        TFR3Manager fr;
        fr.GroupName = QStringLiteral("Скрипт");
        fr.DataSet = &data.ds;
        QStringList hints;
        fr.OnHint = [&](bool, const QString&, const QString& M) { hints << M; };
        const QString file = dir + QStringLiteral("Скрипт[%1].FR3").arg(QString::fromUtf8(c.Name));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Xml);
        f.close();
        if (c.Answer)
            SetFR3DialogRunner([&c](TFR3Control& Page, const std::function<bool(TFR3Control&, const QString&)>& Fire) {
                TypeIntoDialog(Page, Fire, c.Answer);
                return c.Answer;
            });
        int after = 0;
        fr.AfterReport = [&](TFR3Manager*) { ++after; };
        const QString pdf = folders.Path() + QStringLiteral("/out.pdf");
        QFile::remove(pdf);
        QString error;
        try {
            fr.ExportReport(file, pdf);
        } catch (const Exception& e) {
            error = e.Message();
        }
        SetFR3DialogRunner({});
        if (c.Error) {
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.Error))) << error.toStdString();
            EXPECT_FALSE(QFile::exists(pdf));
            continue;
        }
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_TRUE(hints.isEmpty()) << hints.join(u'\n').toStdString();
        if (c.Answer == 2) {
            EXPECT_FALSE(QFile::exists(pdf));
            EXPECT_EQ(after, 0);
            continue;
        }
        EXPECT_EQ(after, 1);
        const QString text = ScriptsPdfText(pdf).simplified();
        for (const QString& p : c.Present) {
            const int hash = int(p.lastIndexOf(u'#'));
            if (hash > 0) EXPECT_EQ(text.count(p.left(hash)), p.mid(hash + 1).toInt()) << p.toStdString() << "\n" << text.toStdString();
            else EXPECT_TRUE(text.contains(p)) << p.toStdString() << "\n" << text.toStdString();
        }
        for (const QString& a : c.Absent) EXPECT_FALSE(text.contains(a)) << a.toStdString() << "\n" << text.toStdString();
        if (c.Red && HaveTool(QStringLiteral("pdftoppm"))) EXPECT_TRUE(HasRed(pdf, folders.Path()));
    }
    SetShowMessageHandler({});
    // OnStopReport once, at the end of the run that printed.
    EXPECT_EQ(messages, QStringList{QStringLiteral("конец 75")});
    // The log names what is not run (the unknown control, the other
    // language, a page built by its script), once however often the
    // template runs.
    const QString log = ReadLog(QStringLiteral("FastReport"));
    EXPECT_TRUE(log.contains(QStringLiteral("OnManualBuild страницы Page1"))) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Скрипт[Диалог].FR3: не выполняется или не перенесено: TfrxCheckListBoxControl")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("C++Script"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("скрипт отчета"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("диалоговая страница"))) << log.toStdString();
}

TEST(FR3Scripts, ScriptTextReadsFieldsAndVariablesThroughGet)
{
    EXPECT_EQ(FR3ScriptText(QStringLiteral("if <frDS.\"PRICE\"> > 1 then X := <Var>; // <A>\ns := '<B>'; if a<>b then")),
              QStringLiteral("if Get('frDS.\"PRICE\"') > 1 then X := Get('Var'); // <A>\ns := '<B>'; if a<>b then"));
    EXPECT_EQ(FR3ScriptText(QStringLiteral("if i<n then j := k>0; { <C> }")), QStringLiteral("if i<n then j := k>0; { <C> }"));
}

TEST(FR3Scripts, AScriptThatDoesNotCompileStopsTheRunsNotTheLoading)
{
    TPrintTestFolders folders;
    ASSERT_TRUE(folders.Valid());
    const QString dir = folders.Path() + QStringLiteral("/t/");
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("Скрипт[Сломан].FR3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Template(QStringLiteral("begin\n  X := ;\nend."), {}, Rows({}, {}, QStringLiteral("[frDS.\"NAME\"]"))));
    f.close();
    Batches data{2, 2};
    TFR3Manager fr;
    fr.DataSet = &data.ds;
    // The editor opens it: loading does not run the script.
    fr.InitReport(dir, QStringLiteral("Скрипт[Сломан]"));
    ASSERT_NE(fr.Report(), nullptr);
    EXPECT_NE(fr.Report()->FindComponent(QStringLiteral("Memo1")), nullptr);
    try {
        fr.Prepare();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Ошибка в скрипте отчета Скрипт[Сломан].FR3, строка 2: "))) << e.Message().toStdString();
    }
}
