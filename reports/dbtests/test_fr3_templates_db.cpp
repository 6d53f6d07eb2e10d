// The table of FastReport templates written for the program (the folder
// fr3_templates beside this file): each is exported to a PDF through the
// bridge, as "Экспорт" does, on a data module connected to the suite's
// database (the templates' own queries run there), and the text of the PDF
// is compared with what it must print.
//
// A row: the template's file, what it shows, the data it prints from, and
// its lines. Whole: the lines are every line printed, in their order (blanks
// inside a line simplified); else each must be found in the printed text.
// A line that begins with "!" must not be printed; "W:" is a warning the run
// gives, "H:" an error it tells after printing (both, all of them, in their
// order), "E:" part of the error that stops it before anything is written.
// Then what the text cannot show: the 2D codes read back by zbar, and the
// colours of HTML text and gradients.
#include "core/ClientDataSet.h"
#include "core/StringList.h"
#include "datamodule/DataModule.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "reports/manager/FR3Manager.h"
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/QRBarcode.h"
#include "reports/printtests/PrintTestUtils.h"
#include "scripting/db/DbScriptModules.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

// The data a template prints from. Invoice: one invoice (frDS: ID, NUM,
// CLIENT) and its lines (frSubDetailDS: NAME, QTY). Documents: five
// documents in two groups, the second without a date and a note (frDS: NUM,
// GRP, F_DATE, SUMMA, PAID, NAME, NOTE), and their rows (frSubDetailDS:
// ITEM, QTY, PRICE). Both: goods in two groups ("frds_Goods": ID, NAME,
// GRP) and the variable Предел=2.
enum class TFR3Data { Invoice, Documents };

struct TFR3TemplateRow {
    const char* File;
    const char* Shows;
    TFR3Data Data;
    bool Whole;
    std::vector<const char*> Lines;
};

// clang-format off
const std::vector<TFR3TemplateRow> kFR3TemplateRows = {
    // Reading the template and the datasets its bands walk.
    {"master_detail.fr3", "master and detail bands over the report's datasets, a field written <DS.\"F\">", TFR3Data::Invoice, true,
     {"Накладная № А-17 для ООО Ромашка", "Покупатель: ООО Ромашка", "Аспирин × 2", "Бинт × 1", "Вата × 3"}},
    {"dataset_names_differ.fr3", "a band whose dataset's component and user names differ", TFR3Data::Invoice, true,
     {"Анальгин", "Цитрамон", "Йод", "Зелёнка"}},
    {"master_other_dataset.fr3", "the master band over a dataset the caller added, not frDS", TFR3Data::Invoice, true,
     {"Товары для ООО Ромашка", "1. Анальгин", "2. Цитрамон", "3. Йод", "4. Зелёнка"}},
    {"groups.fr3", "group headers and footers, COUNT of the band in each group", TFR3Data::Invoice, true,
     {"Группа: Таблетки", "Анальгин", "Цитрамон", "Товаров в группе: 2", "Группа: Растворы", "Йод", "Зелёнка", "Товаров в группе: 2"}},
    {"own_query.fr3", "the template's own FIB query, its parameter from a variable; a memo event of the script", TFR3Data::Invoice, true,
     {"Справочник до 2", "1 - Первый", "2 - Второй"}},
    {"query_master_detail.fr3", "own queries as detail and sub-detail, run again with each master record's fields", TFR3Data::Invoice, true,
     {"Анальгин", "код 100", "следующий 101", "Цитрамон", "код 200", "следующий 201", "Йод", "код 300", "следующий 301", "Зелёнка", "код 400",
      "следующий 401"}},
    {"old_codepage.fr3", "an older designer's template in windows-1251 with no declaration", TFR3Data::Invoice, true,
     {"Отчёт в кодировке 1251: А-17", "Заведующая аптекой"}},
    {"declared_codepage.fr3", "a template that declares windows-1251", TFR3Data::Invoice, true,
     {"Объявлена кодировка windows-1251: ООО Ромашка"}},
    {"old_attributes.fr3", "memo texts in older attributes: Memo.UTF8, Memo.Text, a DataField", TFR3Data::Invoice, true,
     {"Старая форма текста", "А-17", "Текст в Memo.Text"}},
    {"script_variables.fr3", "variables the events set (Report.Variables, Set) and the template's own variable", TFR3Data::Invoice, true,
     {"посчитано в событии", "Счёт: 42", "Шапка из шаблона"}},
    {"outside_band.fr3", "objects outside every band print once, at their place on the first sheet", TFR3Data::Invoice, true,
     {"Ведомость", "Строка 1", "Строка 2", "Строка 3", "Подпись: ________"}},
    {"skipped_objects.fr3", "the script reads objects the program does not print: a picture, the database object, a lookup combo box, "
     "a query it opens, a memo of a page no subreport names (left out and named) and a table cell (printed beside)", TFR3Data::Invoice, true,
     {"W:Не напечатано: страница Page2",
      "Рисунок: logo.bmp; база: server:C:\\Shop\\shop.fdb", "Поле: ID", "Строк: 3, первая: Первый А1", "Через базу шаблона: 1",
      "Вторая страница: итоги, ячейка: А1"}},
    {"own_tables.fr3", "the template's own FIB tables, master and detail", TFR3Data::Invoice, true,
     {"Склад", "место С-1", "Витрина", "место В-1", "место В-2"}},
    {"copies_subreport.fr3", "a master band of no dataset prints its RowCount copies, each with a subreport over the lines", TFR3Data::Invoice, true,
     {"Экземпляр 1 накладной А-17", "Аспирин × 2", "Бинт × 1", "Вата × 3", "Экземпляр 2 накладной А-17", "Аспирин × 2", "Бинт × 1", "Вата × 3"}},
    {"user_dataset.fr3", "a band over frUserDS prints no rows", TFR3Data::Invoice, true,
     {"Строки пользователя"}},
    {"refused_ado.fr3", "an ADO query of the template stops the report", TFR3Data::Invoice, true,
     {"E:Объект ADOQuery1 шаблона (TfrxADOQuery) не поддерживается"}},
    {"own_user_dataset.fr3", "a band over the template's own user dataset stops the report", TFR3Data::Invoice, true,
     {"E:бэнд MasterData1 читает набор данных «Строки» (TfrxUserDataSet), а такие наборы данных шаблона программа не выполняет"}},
    {"unknown_dataset.fr3", "a band naming a dataset the report does not have stops the report", TFR3Data::Invoice, true,
     {"E:бэнд MasterData1 читает набор данных «Остатки», которого в отчете нет"}},
    // What the objects draw.
    {"formats.fr3", "display formats: numbers, dates, Booleans, hidden zeros, a memo's Formats items, format tags", TFR3Data::Documents, false,
     {"Сумма: 1234,50", "Сумма: 0,00", "Сумма: 2,50", "n=1 234,50", "g=1234,5", "g=2,5", "e=1,23E+003", "d=1234", "d=2", "m=1 234,50",
      "dot=1234.50", "ff=1 234,50", "date=13.12.2026", "№ 7 от 13.12.2026", "№ 9 от 31.01.2026", "оплачен: Да", "оплачен: Нет",
      "hz=1234,5", "tag=1234,50 1234.50 13.12.26", "note=Срочно.", "note=.", "items=1234,500 0007", "!%", "!30.12.1899", "!hz=0",
      "!ERROR", "!2112"}},
    {"functions.fr3", "the designer's standard functions, in memos and in the script", TFR3Data::Documents, false,
     {"iif=да", "enc=08.03.2026", "ff=2,500", "fmt=3 шт. по 12,50", "copy=Аспи pos=5 len=11", "up=ABC aup=ЙОД low=йод",
      "name=Иванов Иван trim=<x>", "int=42 str2int=18 flt=3", "round=2 4 -2 abs=3 sqrt=4 sqr=9", "fdt=31.12.2026 ymd=2026-12-13",
      "inc=28.02.2026 dim=29 leap=True", "mask=(916) 123-45-67", "valid=True False True False", "chr=A66 cmp=0 var=7",
      "frac=0,25 2 pi=3,1416 now=да", "dts=01.05.2026 9:05:00 tts=9:05:07 dow=1", "script=Анна Петрова 12-34",
      "trig=3,14 2", "str=abc|a | b| True x-b-x x-a", "conv=2,5 3,25 01.02.2026 10:20:30 01.02.2026 10:20:30", "!ERROR",
      "!Неизвестн"}},
    {"aggregates.fr3", "aggregates with their band and flags: invisible records, running totals, group and report totals", TFR3Data::Documents, false,
     {"Группа 1 строка 7 g=1234,50 all=1234,50 run=1234,50 n=1", "Группа 2 строка 9 строка 11 g=22,50 all=32,50 run=1257,00 n=2",
      "Итого 1267,00 среднее 253,40 мин 0 макс 1234,5 строк 5 видимых 3", "!строка 8", "!строка 10"}},
    {"html.fr3", "HTML tags of a memo that allows them; a memo that does not prints them as written", TFR3Data::Documents, false,
     {"Жирный и курсив, подчёркнутый и зачёркнутый, H", "красный 7 & синий", "<b>как есть</b>", "!<font", "!</b> и"}},
    {"barcode2d.fr3", "QR code (a payment slip), DataMatrix, PDF417 and Aztec", TFR3Data::Documents, false,
     {"Оплата по QR", "Под кодами", "!ST00012"}},
    {"table.fr3", "a table object's cells with the data", TFR3Data::Documents, false,
     {"Накладная № 7 от 13.12.2026", "Товар Группа Сумма", "иванов иван 1 1234,50", "После таблицы"}},
    {"subreport.fr3", "a subreport printing the second page over the rows, its own total", TFR3Data::Documents, false,
     {"Документ № 7 Аспирин 2 10,50 Бинт 1 35,00 Йод 3 12,00 Строк: 3", "Конец документа"}},
    {"gradient.fr3", "gradients under a text", TFR3Data::Documents, false,
     {"Градиент под текстом"}},
    {"dialog.fr3", "a dialog page's controls and their events, their values printed", TFR3Data::Documents, false,
     {"Аптека №1! | 13.12.2026 | Оплаченные | Йод (3) | флаг | второй", "2 | строка памятки | Аптека"}},
    {"dotmatrix.fr3", "a dot-matrix page; its printer command is named as not printed", TFR3Data::Documents, false,
     {"ЧЕК № 7", "иванов иван 1234,50", "орлов 20,00", "W:Не напечатано: DMPCommand1 (TfrxDMPCommand)"}},
    {"objects.fr3", "rich text and check boxes; a chart and a cross-tab are named as not printed, the script reads the chart", TFR3Data::Documents, false,
     {"Rich text from RTF", "chart=12 Chart1", "✔ документ 7 ✖", "документ 8 −", "W:Не напечатано: Chart1 (TfrxChartView), Cross1 (TfrxCrossView)"}},
    {"unknown_function.fr3", "a function the program does not know stops the report before it prints", TFR3Data::Documents, false,
     {"E:Ошибка в отчете unknown_function.FR3, объект Memo1: Неизвестная функция: ПРОПИСЬЮ"}},
    {"runtime_error.fr3", "an expression that fails prints nothing; the error is told after printing", TFR3Data::Documents, false,
     {"дальше 7", "!число", "H:Ошибка в отчете runtime_error.FR3, объект Memo1: StrToInt: «x» не является целым числом"}},
};
// clang-format on

struct TFR3Run {
    QStringList Hints;
    QString Error;
    QString Pdf;
};

class FR3Templates : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        // The script library as the program has it: the Firebird functions
        // (FibExecSQLFRX on the template's database object), the report classes.
        RegisterDbClassesScriptModules();
        RegisterRepoManager();
        // The tables the template of tables reads.
        Exec(QStringLiteral("create table FR3_SHELVES (ID integer, NAME varchar(20))"));
        Exec(QStringLiteral("create table FR3_PLACES (SHELF_ID integer, PLACE varchar(10))"));
        Exec(QStringLiteral("insert into FR3_SHELVES values (2, 'Витрина')"));
        Exec(QStringLiteral("insert into FR3_SHELVES values (1, 'Склад')"));
        for (const char* v : {"(1, 'С-1')", "(2, 'В-1')", "(2, 'В-2')"}) Exec(QStringLiteral("insert into FR3_PLACES values ") + QString::fromUtf8(v));
    }
    void SetUp() override
    {
        EnsureTestApp<QApplication>();
        ASSERT_TRUE(folders.Valid());
        dm = std::make_unique<TDM>();
        Database()->Configure(dm->FibDB());
        Database()->Configure(dm->UIBDB());
        dm->Connect(false);
        SetDM(dm.get());
    }
    void TearDown() override
    {
        SetDM(nullptr);
        dm.reset();
    }
    static void Fill(TClientDataSet& DS, const QString& Name, const std::vector<std::pair<QString, TFieldType>>& Fields,
                     const std::vector<std::vector<Variant>>& Rows)
    {
        DS.Name = Name;
        for (const auto& [n, t] : Fields) DS.FieldDefs.Add(n, t, t == ftString ? 60 : 0);
        DS.CreateDataSet();
        for (const auto& row : Rows) {
            DS.Append();
            for (size_t i = 0; i < row.size(); ++i)
                if (!row[i].IsNull()) DS.Fields(int(i))->SetValue(row[i]);
            DS.Post();
        }
        DS.First();
    }
    // Exports the template to a PDF of the test's folder: the warnings and
    // errors the run tells, and the error that stops it.
    TFR3Run Export(const QString& File, TFR3Data Data)
    {
        TClientDataSet docs, lines, goods;
        const Variant null = Variant::Null();
        const auto s = [](const char* T) { return Variant(QString::fromUtf8(T)); };
        const auto date = [](int Y, int M, int D) { return Variant::FromDateTime(QDateToDateTime(QDate(Y, M, D))); };
        if (Data == TFR3Data::Invoice) {
            Fill(docs, QStringLiteral("Docs"), {{"ID", ftInteger}, {"NUM", ftString}, {"CLIENT", ftString}}, {{Variant(7), s("А-17"), s("ООО Ромашка")}});
            Fill(lines, QStringLiteral("Lines"), {{"NAME", ftString}, {"QTY", ftInteger}},
                 {{s("Аспирин"), Variant(2)}, {s("Бинт"), Variant(1)}, {s("Вата"), Variant(3)}});
        } else {
            Fill(docs, QStringLiteral("Docs"),
                 {{"NUM", ftInteger}, {"GRP", ftInteger}, {"F_DATE", ftDate}, {"SUMMA", ftFloat}, {"PAID", ftBoolean}, {"NAME", ftString}, {"NOTE", ftString}},
                 {{Variant(7), Variant(1), date(2026, 12, 13), Variant(1234.5), Variant(true), s("иванов иван"), s("Срочно")},
                  {Variant(8), Variant(1), null, Variant(0.0), Variant(false), s("петров пётр"), null},
                  {Variant(9), Variant(2), date(2026, 1, 31), Variant(2.5), Variant(true), s("  Сидоров  "), s("")},
                  {Variant(10), Variant(2), date(2026, 2, 1), Variant(10.0), Variant(false), s("козлова анна"), s("счёт")},
                  {Variant(11), Variant(2), date(2026, 2, 2), Variant(20.0), Variant(true), s("орлов"), s("x")}});
            Fill(lines, QStringLiteral("Rows"), {{"ITEM", ftString}, {"QTY", ftInteger}, {"PRICE", ftFloat}},
                 {{s("Аспирин"), Variant(2), Variant(10.5)}, {s("Бинт"), Variant(1), Variant(35.0)}, {s("Йод"), Variant(3), Variant(12.0)}});
        }
        Fill(goods, QStringLiteral("Goods"), {{"ID", ftInteger}, {"NAME", ftString}, {"GRP", ftString}},
             {{Variant(1), s("Анальгин"), s("Таблетки")}, {Variant(2), s("Цитрамон"), s("Таблетки")}, {Variant(3), s("Йод"), s("Растворы")},
              {Variant(4), s("Зелёнка"), s("Растворы")}});
        TStringList vars;
        vars.Add(QStringLiteral("Предел=2"));
        TFR3Manager fr;
        fr.GroupName = QStringLiteral("Шаблоны");
        fr.DataSet = &docs;
        fr.SubDataSet = &lines;
        fr.AddDataset(&goods);
        fr.VarList = &vars;
        TFR3Run run;
        fr.OnHint = [&run](bool E, const QString&, const QString& M) { run.Hints << (E ? QStringLiteral("E:") : QStringLiteral("W:")) + M; };
        run.Pdf = folders.Path() + u'/' + QFileInfo(File).completeBaseName() + QStringLiteral(".pdf");
        QFile::remove(run.Pdf);
        try {
            fr.ExportReport(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/reports/dbtests/fr3_templates/") + File, run.Pdf);
        } catch (const Exception& e) {
            run.Error = e.Message();
        }
        // ORV_KEEP_PRINT_FILES keeps the PDFs to look at (in the system's temporary folder).
        if (qEnvironmentVariableIsSet("ORV_KEEP_PRINT_FILES") && QFile::exists(run.Pdf)) {
            const QString keep = QDir::tempPath() + QStringLiteral("/fr3_templates/");
            QDir().mkpath(keep);
            QFile::remove(keep + QFileInfo(run.Pdf).fileName());
            QFile::copy(run.Pdf, keep + QFileInfo(run.Pdf).fileName());
        }
        return run;
    }
    QImage FirstPage(const QString& Pdf)
    {
        Tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-singlefile"), Pdf, folders.Path() + QStringLiteral("/page")});
        return QImage(folders.Path() + QStringLiteral("/page.png"));
    }
    TPrintTestFolders folders;
    std::unique_ptr<TDM> dm;
};

// The pixels of a colour.
int CountPixels(const QImage& Img, const std::function<bool(const QColor&)>& Is)
{
    int n = 0;
    for (int y = 0; y < Img.height(); ++y)
        for (int x = 0; x < Img.width(); ++x) n += Is(Img.pixelColor(x, y)) ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(FR3Templates, EachTemplatePrintsWhatItMust)
{
    if (!HaveTool(QStringLiteral("pdftotext"))) GTEST_SKIP() << "pdftotext";
    for (const TFR3TemplateRow& row : kFR3TemplateRows) {
        SCOPED_TRACE(row.File);
        const TFR3Run run = Export(QString::fromLatin1(row.File), row.Data);
        QStringList hints, printed, absent;
        QString error;
        for (const char* l : row.Lines) {
            const QString line = QString::fromUtf8(l);
            if (line.startsWith(QLatin1String("W:"))) hints << line;
            else if (line.startsWith(QLatin1String("H:"))) hints << QStringLiteral("E:") + line.mid(2);
            else if (line.startsWith(QLatin1String("E:"))) error = line.mid(2);
            else if (line.startsWith(u'!')) absent << line.mid(1);
            else printed << line;
        }
        EXPECT_EQ(run.Hints, hints);
        if (!error.isEmpty()) {
            EXPECT_TRUE(run.Error.contains(error)) << run.Error.toStdString();
            EXPECT_FALSE(QFile::exists(run.Pdf));
            continue;
        }
        ASSERT_TRUE(run.Error.isEmpty()) << run.Error.toStdString();
        QStringList lines;
        for (const QString& l : Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), run.Pdf, QStringLiteral("-")}).split(u'\n'))
            if (!l.simplified().isEmpty()) lines << l.simplified();
        const QString text = lines.join(u' ');
        if (row.Whole) EXPECT_EQ(lines.join(u'\n').toStdString(), printed.join(u'\n').toStdString());
        for (const QString& l : printed) EXPECT_TRUE(text.contains(l)) << l.toStdString() << "\n" << text.toStdString();
        for (const QString& l : absent) EXPECT_FALSE(text.contains(l)) << l.toStdString() << "\n" << text.toStdString();
    }
}

TEST_F(FR3Templates, TwoDimensionalCodesReadBack)
{
    if (!HaveTool(QStringLiteral("pdftoppm")) || !HaveTool(QStringLiteral("zbarimg"))) GTEST_SKIP() << "pdftoppm, zbarimg";
    RegisterQRBarcodePainter();
    const TFR3Run run = Export(QStringLiteral("barcode2d.fr3"), TFR3Data::Documents);
    ASSERT_TRUE(run.Error.isEmpty()) << run.Error.toStdString();
    // The payment slip as its bytes say it (UTF-8 for ST00012), the sum from the data.
    const QSet<QString> codes = PdfDecodedCodes(run.Pdf);
    EXPECT_TRUE(codes.contains(QStringLiteral("ST00012|Name=ООО Ромашка|PersonalAcc=40702810000000000001|BankName=ПАО Банк|BIC=044525000|"
                                              "CorrespAcc=30101810400000000225|Sum=123450")))
        << QStringList(codes.values()).join(u'\n').toStdString();
    // zbar reads no DataMatrix, PDF417 or Aztec: their places are not blank.
    const QImage page = FirstPage(run.Pdf);
    ASSERT_FALSE(page.isNull());
    const auto dark = [&page](double X, double Y, double W, double H) {
        // Page pixels at 96 dpi from the page's corner (10 mm margins), read at 100 dpi.
        const double k = 100.0 / 96.0, m = 10 / 25.4 * 100;
        int n = 0;
        for (int y = int(m + Y * k); y < int(m + (Y + H) * k); ++y)
            for (int x = int(m + X * k); x < int(m + (X + W) * k); ++x) n += qGray(page.pixel(x, y)) < 100 ? 1 : 0;
        return n;
    };
    EXPECT_GT(dark(200, 18 + 24, 100, 100), 500);  // DataMatrix
    EXPECT_GT(dark(320, 18 + 24, 300, 80), 2000);  // PDF417
    EXPECT_GT(dark(200, 18 + 140, 100, 100), 500);  // Aztec
}

TEST_F(FR3Templates, HtmlColoursAndGradientsAreDrawn)
{
    if (!HaveTool(QStringLiteral("pdftoppm"))) GTEST_SKIP() << "pdftoppm";
    const auto red = [](const QColor& C) { return C.red() - C.green() > 100 && C.red() - C.blue() > 100; };
    const auto blue = [](const QColor& C) { return C.blue() - C.red() > 100 && C.blue() - C.green() > 100; };
    const auto yellow = [](const QColor& C) { return C.red() > 200 && C.green() > 200 && C.blue() < 100; };
    const QImage h = FirstPage(Export(QStringLiteral("html.fr3"), TFR3Data::Documents).Pdf);
    EXPECT_GT(CountPixels(h, red), 20);
    EXPECT_GT(CountPixels(h, blue), 10);
    const QImage g = FirstPage(Export(QStringLiteral("gradient.fr3"), TFR3Data::Documents).Pdf);
    EXPECT_GT(CountPixels(g, blue), 1000);
    EXPECT_GT(CountPixels(g, yellow), 100);
}
