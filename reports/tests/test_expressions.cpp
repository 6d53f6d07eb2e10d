// Printed-form expressions: the language, fields and variables, aggregates,
// the program's own functions and the EAN-13 font text against zint.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Ean13.h"
#include "core/FormatSettings.h"
#include "reports/printed_forms/QRExpr.h"
#include "reports/printed_forms/ReportFunctions.h"
#include "core/tests/TestEvents.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Compiles and evaluates in one step and ignores what Compile returns, so a failure shows only in
// the returned value. The expression is gone on return, which is why the aggregate tests keep
// their own TQRExpression objects between records.
TQREvResult Eval(const QString& Text, const TQREvContext* Ctx = nullptr)
{
    // Must come before Compile, which is where an unknown function name is refused. Repeating it
    // for each evaluation is fine: RegistrationsInTheirOrder checks that a second call adds no
    // entries.
    RegisterReportFunctions();
    TQRExpression e;
    e.Compile(Text, Ctx);
    return e.Value();
}

// An error result is formatted as its message, so the tables can list expected errors beside
// expected values. An empty mask asks for the default format.
std::string Shown(const QString& Text, const TQREvContext* Ctx = nullptr)
{
    return FormatQRResult(Eval(Text, Ctx), QString()).toStdString();
}

}  // namespace

TEST(QRExpr, LanguageTable)
{
    // The separator is shared by the whole program and affects only output: the cases write 2.5
    // with a point in the expression and expect a comma in the result.
    FormatSettings().DecimalSeparator = u',';
    // The cases fix the finer rules: + binds tighter than =, a doubled quote stands for one, INT
    // cuts toward zero (-7.9 gives -7), and COPY counts from 1 but takes a start of 0 as the
    // beginning. Division by zero and mismatched types give a message as the result.
    struct C {
        const char* expr;
        const char* shown;
    } const cases[] = {
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"7 / 2", "3,5"},
        {"-2.5 + 1", "-1,5"},
        {"'Итого: ' + 5", "Итого: 5"},
        {"\"a\"\"b\" + 'c''d'", "a\"bc'd"},
        {"3 > 2", "TRUE"},
        {"2 >= 3", "FALSE"},
        {"'a' <> 'b'", "TRUE"},
        {"1 = 1.0", "TRUE"},
        {"(1 < 2) and not (3 < 2)", "TRUE"},
        {"FALSE OR (1 > 2)", "FALSE"},
        {"1 + 1 = 2", "TRUE"},
        {"IF(2 > 1, 'да', 'нет')", "да"},
        {"if(0, 1, 2)", "2"},
        {"STR(12) + 'x'", "12x"},
        {"UPPER('привет') + LOWER('ABC')", "ПРИВЕТabc"},
        {"COPY('накладная', 3, 4)", "клад"},
        {"COPY('abc', 0, 10)", "abc"},
        {"INT(-7.9)", "-7"},
        {"FRAC(2.25)", "0,25"},
        {"1 / 0", "Деление на ноль"},
        {"'a' * 2", "Несовместимые типы"},
        {"COPY('x')", "Wrong arguments for COPY"},
    };
    for (const C& c : cases) EXPECT_EQ(Shown(QString::fromUtf8(c.expr)), c.shown) << c.expr;
    // A tolerance of one day covers midnight passing between the two readings of the date.
    EXPECT_NEAR(Eval(QStringLiteral("DATE")).AsNumber(), Date(), 1);
    EXPECT_TRUE(Eval(QStringLiteral("TIME")).IsDateTime);
}

TEST(QRExpr, CompileErrorsShowInTheirElement)
{
    // Each text fails in its own way: a missing operand, an open bracket, an open string, an
    // unknown name, an unknown function, text left after a complete expression, a stray character
    // and an open field bracket.
    const char* bad[] = {"1 +", "(1", "'open", "NOSUCH", "NOFUNC(1)", "1 2", "#", "[x"};
    for (const char* b : bad) {
        TQRExpression e;
        EXPECT_FALSE(e.Compile(QString::fromUtf8(b), nullptr)) << b;
        EXPECT_FALSE(e.ErrorMessage().isEmpty()) << b;
    }
    TQRElementExpression el(QStringLiteral("QRExpr1"), QStringLiteral("NOSUCH + 1"), QString(), nullptr);
    EXPECT_EQ(el.DisplayText(), QStringLiteral("ERROR: Неизвестное имя: NOSUCH"));
    // Asked twice on purpose: a second call must give the same text, with no second prefix and no
    // change of message.
    EXPECT_EQ(el.DisplayText(), QStringLiteral("ERROR: Неизвестное имя: NOSUCH"));
    // Deep nesting is refused, not a crash.
    TQRExpression deep;
    // 5000 nested brackets must end in an ordinary false from Compile.
    EXPECT_FALSE(deep.Compile(QString(5000, u'(') + QStringLiteral("1"), nullptr));
}

TEST(QRExpr, FieldsVariablesAndAggregates)
{
    // Both datasets have a NAME field and only Head has NUM, which lets the test tell search order
    // from qualified lookup.
    TClientDataSet goods;
    goods.Name = QStringLiteral("Goods");
    goods.FieldDefs.Add(QStringLiteral("NAME"), ftString, 40);
    goods.FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
    goods.FieldDefs.Add(QStringLiteral("QUANT"), ftInteger);
    goods.FieldDefs.Add(QStringLiteral("DT"), ftDate);
    goods.CreateDataSet();
    TClientDataSet head;
    head.Name = QStringLiteral("Head");
    head.FieldDefs.Add(QStringLiteral("NUM"), ftString, 10);
    head.FieldDefs.Add(QStringLiteral("NAME"), ftString, 40);
    head.CreateDataSet();
    head.Append();
    head.FieldByName(QStringLiteral("NUM"))->SetAsString(QStringLiteral("15"));
    head.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Аптека"));
    head.Post();
    struct Row {
        const char* name;
        double price;
        int quant;
    } const rows[] = {{"Аспирин", 10.5, 2}, {"Бинт", 3, 10}, {"Йод", 7.25, 1}};
    // The products PRICE * QUANT are 21, 30 and 7.25, and the quantities add up to 13; the
    // aggregate checks below rest on these numbers.
    for (const Row& r : rows) {
        goods.Append();
        goods.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromUtf8(r.name));
        goods.FieldByName(QStringLiteral("PRICE"))->SetAsFloat(r.price);
        goods.FieldByName(QStringLiteral("QUANT"))->SetAsInteger(r.quant);
        goods.FieldByName(QStringLiteral("DT"))->SetAsDateTime(EncodeDate(2026, 12, 13));
        goods.Post();
    }
    TQREvEnvironment env;
    // An entry's value is itself expression text, hence the inner quotes around the literal. The
    // second entry refers to itself, so compiling it has to be refused rather than followed
    // forever.
    env.SetEntry(QStringLiteral("Nomer"), QStringLiteral("'№ ' + Head.NUM"));
    env.SetEntry(QStringLiteral("Loop"), QStringLiteral("Loop + 1"));
    // The order of the datasets matters: an unqualified NAME is taken from goods because it stands
    // first. The context holds their addresses, so the datasets and the environment must outlive
    // its use.
    TQREvContext ctx{{&goods, &head}, &env};

    // Fields are read from the current record, so the cursor has to stand on the first row: 10.5 *
    // 2 gives 21.
    goods.First();
    EXPECT_EQ(Shown(QStringLiteral("NAME"), &ctx), "Аспирин");  // the first dataset that has the field
    // Dataset and field names ignore case, brackets may enclose a field name, and NUM is found in
    // the second dataset because the first lacks it.
    EXPECT_EQ(Shown(QStringLiteral("head.name + ' ' + [NUM]"), &ctx), "Аптека 15");
    EXPECT_EQ(Shown(QStringLiteral("NOMER"), &ctx), "№ 15");
    EXPECT_EQ(Shown(QStringLiteral("PRICE * QUANT"), &ctx), "21");
    // The result of a date field is still known as a date, so the mask is applied as a date mask.
    EXPECT_EQ(FormatQRResult(Eval(QStringLiteral("DT"), &ctx), QStringLiteral("dd.mm.yyyy")).toStdString(), "13.12.2026");
    TQRExpression loop;
    EXPECT_FALSE(loop.Compile(QStringLiteral("Loop"), &ctx));
    TQRExpression unknown;
    EXPECT_FALSE(unknown.Compile(QStringLiteral("Goods.NOPE"), &ctx));

    // Aggregates accumulate on each record and start again after a reset.
    TQRExpression sum, count, mn, mx, avg, mixed;
    sum.Compile(QStringLiteral("SUM(PRICE * QUANT)"), &ctx);
    count.Compile(QStringLiteral("COUNT"), &ctx);
    mn.Compile(QStringLiteral("MIN(PRICE)"), &ctx);
    mx.Compile(QStringLiteral("max(PRICE)"), &ctx);
    avg.Compile(QStringLiteral("AVERAGE(QUANT)"), &ctx);
    mixed.Compile(QStringLiteral("'Итого: ' + STR(SUM(QUANT)) + ' шт.'"), &ctx);
    EXPECT_TRUE(sum.IsAggregate());
    // Update reads the record under the cursor, so it runs once for each expression before Next
    // moves on.
    for (goods.First(); !goods.Eof(); goods.Next())
        for (TQRExpression* e : {&sum, &count, &mn, &mx, &avg, &mixed}) e->Update();
    EXPECT_DOUBLE_EQ(sum.Value().AsNumber(), 21 + 30 + 7.25);
    EXPECT_EQ(count.Value().IntResult, 3);
    // A minimum that started from 0 instead of from the first record would give 0 here.
    EXPECT_DOUBLE_EQ(mn.Value().AsNumber(), 3);
    EXPECT_DOUBLE_EQ(mx.Value().AsNumber(), 10.5);
    EXPECT_NEAR(avg.Value().AsNumber(), 13.0 / 3, 1e-12);
    // The aggregate sits inside STR and a concatenation: only the inner sum accumulates, 2 + 10 +
    // 1 = 13, and the text around it appears once.
    EXPECT_EQ(mixed.Value().AsText(), QStringLiteral("Итого: 13 шт."));
    sum.Reset();
    count.Reset();
    EXPECT_DOUBLE_EQ(sum.Value().AsNumber(), 0);
    EXPECT_EQ(count.Value().IntResult, 0);

    // An aggregate that names its band counts that band's records, those of
    // the band left invisible only with flag 1; flag 2 goes on after a
    // footer's reset. Records: the master's (visible, hidden), then two of "Rows".
    struct Case {
        // Total is the value after the four updates, AfterFooter the value after Reset(true).
        const char* Text;
        double Total, AfterFooter;
    };
    // Flags add up, so 3 means both 1 and 2. Without a band name the sum reaches 4, which is two
    // updates of 2, so not all four records feed it.
    for (const Case& c : {Case{"SUM(QUANT, 'Master1')", 2, 0}, Case{"SUM(QUANT, 'Master1', 1)", 4, 0}, Case{"SUM(QUANT, 'Master1', 2)", 2, 2},
                          Case{"COUNT('Rows')", 2, 0}, Case{"COUNT('Rows', 3)", 2, 2}, Case{"SUM(QUANT)", 4, 0}}) {
        TQRExpression x;
        ASSERT_TRUE(x.Compile(QString::fromLatin1(c.Text), &ctx)) << c.Text;
        // The cursor stays on this record through all the updates, so each one that counts adds 2
        // to a sum and 1 to a count.
        goods.First();  // QUANT 2
        x.Update(QStringLiteral("Master1"), true, true);
        // The hidden master record, with the band name in another case: the total of 4 with flag 1
        // is reached only if the name still matches.
        x.Update(QStringLiteral("master1"), true, false);
        x.Update(QStringLiteral("Rows"), false, true);
        x.Update(QStringLiteral("Rows"), false, true);
        EXPECT_DOUBLE_EQ(x.Value().AsNumber(), c.Total) << c.Text;
        // Reset(true) is the footer's reset, which flag 2 survives; the plain Reset below clears
        // the total whatever the flags.
        x.Reset(true);
        EXPECT_DOUBLE_EQ(x.Value().AsNumber(), c.AfterFooter) << c.Text;
        x.Reset();
        EXPECT_DOUBLE_EQ(x.Value().AsNumber(), 0) << c.Text;
    }
}

TEST(ReportFunctions, RegistrationsInTheirOrder)
{
    RegisterReportFunctions();
    RegisterReportFunctions();
    const auto list = QRFunctionList();
    QStringList ours;
    // Filtering by vendor leaves the other entries out of the comparison, while the order within
    // the list is still checked.
    for (const auto& f : list)
        if (f.Vendor == u"Kelmor" || f.Vendor == u"String") ours << f.Name;
    EXPECT_EQ(ours, QStringList({QStringLiteral("ROUND"), QStringLiteral("ОКРУГЛ"), QStringLiteral("ABS"),
                                 QStringLiteral("ISNOTNULL"), QStringLiteral("НЕНУЛЬ"), QStringLiteral("EQUALS"),
                                 QStringLiteral("РАВНЫ"), QStringLiteral("QUOTED"), QStringLiteral("КАВЫЧКИ"),
                                 QStringLiteral("znFormatDateTime"), QStringLiteral("GZCODEEAN13_A")}));
    // Lookup ignores case for Cyrillic names as well as Latin ones.
    const TQRFunctionEntry* r = FindQRFunction(QStringLiteral("равны"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Description, QStringLiteral("РАВНЫ(<Exp>,<Exp>[,..])|=1,если равны, иначе =0"));
    EXPECT_EQ(r->ArgList, QStringLiteral("2NN"));
    const TQRFunctionEntry* z = FindQRFunction(QStringLiteral("ZNFORMATDATETIME"));
    ASSERT_TRUE(z);
    EXPECT_EQ(z->ArgList, QStringLiteral("3SNS"));
    EXPECT_EQ(FindQRFunction(QStringLiteral("GZCodeEAN13_A"))->Vendor, QStringLiteral("String"));
    EXPECT_EQ(FindQRFunction(QStringLiteral("округл"))->Description,
              QStringLiteral("ОКРУГЛ(<Exp>[,<n>])|Округление <expr> до <n> -(0-по умолчанию)"));
}

TEST(ReportFunctions, ResultsAndErrors)
{
    FormatSettings().DecimalSeparator = u',';
    // ROUND takes halves away from zero (-2.5 gives -3) and gives 1,01 for 1.005, although the
    // nearest double lies just below it. Aliases report errors under the main name. EQUALS skips
    // the text argument in (3, 'x', 3) and is 1 with nothing to compare. Date 0 gives the third
    // argument, or empty text without one. A short barcode number is padded with zeros on the
    // left: 4600000000 is encoded as 004600000000.
    struct C {
        const char* expr;
        const char* shown;
    } const cases[] = {
        {"ROUND(2.375, 2)", "2,38"},
        {"ROUND(-2.5)", "-3"},
        {"ROUND(0.7)", "1"},
        {"ROUND(1.25, 1)", "1,3"},
        {"ROUND(-2.4)", "-2"},
        {"ROUND(5)", "5"},
        {"ROUND(1.005, 2)", "1,01"},
        {"ОКРУГЛ(2.675, 2)", "2,68"},
        {"ROUND(1.5, -1)", "ERROR:Floating point division by zero"},
        {"ROUND()", "Wrong arguments for ROUND"},
        {"ОКРУГЛ('x')", "Wrong arguments for ROUND"},
        {"ABS(-3)", "3"},
        {"ABS()", "Wrong arguments for ABS"},
        {"ISNOTNULL(0.5)", "1"},
        {"НЕНУЛЬ(0)", "0"},
        {"НЕНУЛЬ()", "Wrong arguments for ISNOTNULL"},
        {"EQUALS(1, 1.0, 1)", "1"},
        {"EQUALS(1, 2)", "0"},
        {"EQUALS(7)", "1"},
        {"EQUALS()", "1"},
        {"РАВНЫ(3, 'x', 3)", "1"},
        {"QUOTED('O''Neil')", "'O''Neil'"},
        {"QUOTED(TRUE)", "'TRUE'"},
        {"КАВЫЧКИ(2.5)", "'2,5'"},
        {"QUOTED()", "Wrong arguments for QUOTED"},
        {"QUOTED(1, 2)", "Wrong arguments for QUOTED"},
        {"znFormatDateTime('dd.mm.yyyy', 0, 'нет даты')", "нет даты"},
        {"znFormatDateTime('dd.mm.yyyy', 0)", ""},
        {"znFormatDateTime('dd.mm.yyyy', 46004)", "13.12.2025"},
        {"znFormatDateTime('dd.mm.yyyy')", "Wrong arguments for znFormatDateTime"},
        {"GZCODEEAN13_A('123456789012')", "1CDOFQR*ijabci+"},
        {"gzcodeean13_a(4600000000)", "0AEGAAA*aaaaai+"},
        {"GZCodeEAN13_A('12A')", ""},
        {"GZCodeEAN13_A()", "Wrong arguments for GZCodeEAN13_A"},
    };
    for (const C& c : cases) EXPECT_EQ(Shown(QString::fromUtf8(c.expr)), c.shown) << c.expr;
    EXPECT_TRUE(Eval(QStringLiteral("ROUND()")).IsError());
    EXPECT_EQ(Eval(QStringLiteral("EQUALS(1, 1)")).Kind, TQREvResultType::resInt);
}

TEST(Ean13Font, BarsAgreeWithZint)
{
    const QString zint = QStandardPaths::findExecutable(QStringLiteral("zint"));
    if (zint.isEmpty()) GTEST_SKIP() << "zint is not installed";
    // The bars each character of the font stands for.
    static const char* const L[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                      "0110001", "0101111", "0111011", "0110111", "0001011"};
    // Turns font text into a string of modules, 1 for a bar and 0 for a space, starting with the
    // left guard 101.
    auto bars = [](const QString& Text) {
        QString out = QStringLiteral("101");
        // Starts at 1 because the first character, the leading digit, has no bars of its own;
        // EAN-13 expresses it by the choice of set A or B for the next six digits.
        for (int i = 1; i < Text.size(); ++i) {
            const QChar c = Text[i];
            QString code;
            if (c >= u'A' && c <= u'J') code = QLatin1String(L[c.unicode() - u'A']);
            else if (c >= u'K' && c <= u'T') {  // set B: set C reversed
                QString r = QLatin1String(L[c.unicode() - u'K']);
                // Inverting gives set C, and the reversal below makes it set B. For digit 1:
                // 0011001 becomes 1100110, then 0110011.
                for (QChar& b : r) b = b == u'0' ? u'1' : u'0';
                std::reverse(r.begin(), r.end());
                code = r;
            } else if (c >= u'a' && c <= u'j') {  // set C: set A inverted
                code = QLatin1String(L[c.unicode() - u'a']);
                for (QChar& b : code) b = b == u'0' ? u'1' : u'0';
            } else if (c == u'*') code = QStringLiteral("01010");
            else if (c == u'+') code = QStringLiteral("101");
            out += code;
        }
        return out;
    };
    // Each leading digit selects a different pattern of sets A and B, so ten rounds cover all the
    // patterns.
    for (int lead = 0; lead <= 9; ++lead) {
        // One leading digit and eleven more make twelve; the check digit is left for each side to
        // work out, so it is compared too.
        const QString digits = QString::number(lead) + QStringLiteral("60712345678").left(11);
        TTestProcess p;
        p.start(zint, {QStringLiteral("--dump"), QStringLiteral("-b"), QStringLiteral("13"), QStringLiteral("-d"), digits});
        ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
        QString modules;
        // Only the first output line is used. Each hex number is widened to eight binary digits,
        // since a lost leading zero would shift all later modules: 5 becomes 00000101.
        for (const QString& hex : QString::fromLatin1(p.readAllStandardOutput()).split(u'\n').value(0).split(u' ', Qt::SkipEmptyParts))
            modules += QStringLiteral("%1").arg(hex.toInt(nullptr, 16), 8, 2, QLatin1Char('0'));
        // An EAN-13 symbol has 3 + 42 + 5 + 42 + 3 = 95 modules; bits after them only fill up the
        // last byte and are cut off before comparing.
        ASSERT_GE(modules.size(), 95) << lead;
        EXPECT_EQ(bars(EncodeEAN13Digits(digits)), modules.left(95)) << digits.toStdString();
    }
}

TEST(QRExpr, EditorMasksAgreeWithFreePascal)
{
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty()) GTEST_SKIP() << "fpc is not installed";
    QTemporaryDir work;
    // The source is compiled from a copy in the temporary directory, so the compiler's products
    // land there and go away with it.
    QFile::copy((QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/masks.pas")), work.filePath(QStringLiteral("masks.pas")));
    TTestProcess compile;
    compile.setWorkingDirectory(work.path());
    compile.start(fpc, {QStringLiteral("-Mdelphi"), QStringLiteral("-v0"), QStringLiteral("masks.pas")});
    ASSERT_TRUE(compile.waitForFinished(120000));
    ASSERT_EQ(compile.exitCode(), 0) << compile.readAllStandardOutput().constData();
    TTestProcess run;
    run.start(work.filePath(QStringLiteral("masks")), {});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);

    const TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = u'.';  // as the Pascal program sets them
    FormatSettings().ThousandSeparator = u',';
    // The output lines carry a mask and a result but no value, so this order has to match the
    // order in which the Pascal program prints.
    const double values[] = {0, 1234567.891, -2.5, 0.125, 1.005, 99.95, -0.004, 123456789012.5};
    const int perMask = int(std::size(values));
    // Seven numeric masks with eight values each, then three date lines: 59 in all.
    ASSERT_EQ(lines.size(), 7 * perMask + 3);
    for (int i = 0; i < lines.size(); ++i) {
        const QString mask = lines[i].section(u'|', 0, 0);
        const QString want = lines[i].section(u'|', 1, 1);
        TQREvResult v;
        // Lines are grouped by mask, so the remainder picks the value: line index 10 is the second
        // mask with values[2], -2.5. The last three lines use a fixed date and time, marked as
        // such so that the mask is read as a date mask.
        if (i < 7 * perMask) {
            // A negative value that rounds to zero takes the zero section
            // without a sign, as the platform formats it; fpc keeps the sign.
            if (values[i % perMask] == -0.004) continue;
            v = TQREvResult::Dbl(values[i % perMask]);
        }
        else v = TQREvResult::Dbl(EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 0, 0), true);
        EXPECT_EQ(FormatQRResult(v, mask).toStdString(), want.toStdString()) << mask.toStdString() << " " << v.AsNumber();
    }
    FormatSettings() = saved;
}
