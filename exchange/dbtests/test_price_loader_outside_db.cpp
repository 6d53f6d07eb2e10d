// The price-list loader against what others made and compute: the
// supplier's file re-coded by iconv (cp1251, UTF-8, KOI8-R), workbooks
// written by python3-xlwt (.xls) and python3-openpyxl (.xlsx), the XML data
// packet read back by Python's xml.etree, prices with VAT by Python's
// decimal, quantities by fractions, and each stored row's HASHCODE against
// the same expression run by isql-fb.
#include "core/ClientDataSet.h"
#include "core/Encoding.h"
#include "db/testing/DbTestFixture.h"
#include "exchange/PriceLoader.h"
#include "exchange/dbtests/PriceLoaderTesting.h"
#include "cmake/orv_test_paths.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The fixed path wins when it exists, so a different python3 earlier in PATH is bypassed. The bare
// name is the fallback and leaves the search to PATH.
QString python() { return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"); }

// Runs a Python text with arguments; its standard output (UTF-8).
QString runPython(const QString& Code, const QStringList& Args = {})
{
    TTestProcess p;
    p.start(python(), QStringList{QStringLiteral("-c"), Code} + Args);
    // exitCode() is read only once the process has ended within the minute. ADD_FAILURE does not
    // stop the function: the output gathered so far is still returned, and the caller goes on to
    // compare it.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        ADD_FAILURE() << "python: " << p.readAllStandardError().toStdString();
    // Trimming drops the newline that print() adds. Callers compare this text with join() results,
    // which have no trailing newline.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// UTF-8 text with tab-separated columns, one heading line and 60 goods rows. The expected counts
// in the tests below depend on that size.
QString sourceFile() { return QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/exchange/tests/data/protek_price.txt"); }

class PriceLoaderOutsideTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        // The supplier that every header made by newHeader() belongs to.
        Exec(QStringLiteral("insert into orgs (id, name) values (501, 'Поставщик')"));
    }

protected:
    // Gives each load a header with no rows yet, so ResultCntAdd() equals the number of rows in
    // the file. The counter is static and shared by the tests of this process: the first id is
    // 601, the next 602.
    static int64_t newHeader()
    {
        static int64_t next = 600;
        ++next;
        Exec(QStringLiteral("insert into prices_headers (id, id_orgs) values (%1, 501)").arg(next));
        return next;
    }
    static std::unique_ptr<TPriceLoader> loader(int64_t Header)
    {
        // The names stand in the order of the file's columns, counted from 0. The Python texts
        // rely on the same positions: 0 is the code, 1 the name, 4 the price, 6 the quantity.
        return TestPriceLoader(DB(), Header, {"code", "name_goods", "name_producer", "name_country", "price", "nds", "amount",
                                              "shelf_life", "barcode"});
    }
    // One text per stored row, in code order, of the given expression.
    static QStringList column(int64_t Header, const QString& Expr)
    {
        QStringList out;
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        // Expr goes into the statement as SQL text, so a cast works as well as a column name. It
        // must hold no %n marker, because the second arg() would fill that one first. Ordering by
        // code has to agree with Python's sorted(rows), which compares the code first; the lists
        // are matched line by line.
        q.SetSQL(QStringLiteral("select %1 from prices_rows where id_prices_headers = %2 order by code").arg(Expr).arg(Header));
        for (q.ExecQuery(); !q.Eof(); q.Next()) out << q.FieldValue(0).ToString();
        tr.Commit();
        return out;
    }
};

TEST_F(PriceLoaderOutsideTest, FilesRecodedByIconvLoadTheSameNames)
{
    const QString iconv = QStandardPaths::findExecutable(QStringLiteral("iconv"));
    if (iconv.isEmpty()) GTEST_SKIP() << "no iconv";
    QTemporaryDir dir;
    // Ties together three names of one encoding: iconv's, Python's and the loader's conversion
    // constant.
    struct Case {
        const char* charset;
        const char* python;  // Python's name of the code page
        int conversion;
    };
    for (const Case& c : {Case{"CP1251", "cp1251", ctNone}, Case{"UTF-8", "utf-8", ctUTF82Ansi}, Case{"KOI8-R", "koi8_r", ctKoi82Ansi}}) {
        SCOPED_TRACE(c.charset);
        const QString file = dir.filePath(QString::fromLatin1(c.charset) + QStringLiteral(".txt"));
        TTestProcess p;
        // The redirection must be set before start() to take effect. Python and the loader then
        // both read this same file.
        p.setStandardOutputFile(file);
        // KOI8-R has no "№": iconv writes "No" for it.
        p.start(iconv, {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), QString::fromLatin1(c.charset) + QStringLiteral("//TRANSLIT"),
                        sourceFile()});
        ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
        // The names as Python reads them from that file, sorted by code.
        const QString expected = runPython(QStringLiteral(
            "import sys\n"
            "rows=[l.rstrip('\\n').split('\\t') for l in open(sys.argv[1],encoding=sys.argv[2])][1:]\n"
            "print('\\n'.join(r[1][:1].upper()+r[1][1:] for r in sorted(rows)))"), {file, QString::fromLatin1(c.python)});
        // 60 names joined by newlines hold 59 of them. Stopping here keeps a failed Python run
        // from being reported as a loader error. The expected names have their first letter raised
        // to upper case, as the loader is expected to store them.
        ASSERT_EQ(expected.count(u'\n'), 59);
        const int64_t h = newHeader();
        auto l = loader(h);
        TReadTxtOptions o;
        o.Conversion = c.conversion;
        l->LoadFromTXT(file, o);
        EXPECT_EQ(l->ResultCntAdd(), 60);
        // In the KOI8-R pass both sides come from the re-coded file, so iconv's "No" stands in the
        // expected names too and the comparison still holds.
        EXPECT_EQ(column(h, QStringLiteral("name_original")).join(u'\n'), expected);
    }
}

TEST_F(PriceLoaderOutsideTest, WorkbooksWrittenByPython)
{
    QTemporaryDir dir;
    // In the script below, cell() makes numbers of columns 4 and 6 only: "12,5" becomes 12.5. The
    // test i>0 leaves the heading as text, and the test on v keeps an empty cell from reaching
    // float(), which would raise an error.
    const QString xls = dir.filePath(QStringLiteral("price.xls")), xlsx = dir.filePath(QStringLiteral("price.xlsx"));
    // Both workbooks: texts as texts, the price and the quantity as numbers.
    runPython(QStringLiteral(
                  "import sys, xlwt, openpyxl\n"
                  "rows=[l.rstrip('\\n').split('\\t') for l in open(sys.argv[1],encoding='utf-8')]\n"
                  "def cell(i,j,v):\n"
                  "  return float(v.replace(',','.')) if i>0 and j in (4,6) and v else v\n"
                  "b=xlwt.Workbook(); s=b.add_sheet('Прайс')\n"
                  "for i,r in enumerate(rows):\n"
                  "  for j,v in enumerate(r): s.write(i,j,cell(i,j,v))\n"
                  "b.save(sys.argv[2])\n"
                  "w=openpyxl.Workbook(); t=w.active\n"
                  "for i,r in enumerate(rows): t.append([cell(i,j,v) for j,v in enumerate(r)])\n"
                  "w.save(sys.argv[3])\n"),
              {sourceFile(), xls, xlsx});
    // The comparison is of texts, so Decimal is brought to the four decimals that the cast of the
    // stored price gives: "10,5" becomes "10.5000".
    const QString prices = runPython(QStringLiteral(
        "import sys\nfrom decimal import Decimal\n"
        "rows=[l.rstrip('\\n').split('\\t') for l in open(sys.argv[1],encoding='utf-8')][1:]\n"
        "print('\\n'.join(str(Decimal(r[4].replace(',','.')).quantize(Decimal('0.0001'))) for r in sorted(rows)))"),
                                     {sourceFile()});
    for (const QString& file : {xls, xlsx}) {
        SCOPED_TRACE(file.toStdString());
        const int64_t h = newHeader();
        auto l = loader(h);
        l->LoadFromXLS(file);
        EXPECT_EQ(l->ResultCntAdd(), 60);
        EXPECT_EQ(column(h, QStringLiteral("cast(price as varchar(30))")).join(u'\n'), prices);
        // The same workbook loaded again into the same header must change nothing. The zero sum
        // also shows that the counters describe the latest load only, since the first one added
        // 60.
        l->LoadFromXLS(file);
        EXPECT_EQ(l->ResultCntAdd() + l->ResultCntDel() + l->ResultCntPrices(), 0);
    }
}

TEST_F(PriceLoaderOutsideTest, XmlPacketVatAndQuantities)
{
    QTemporaryDir dir;
    // The import table filled as a script fills it, saved as the XML packet.
    TPriceLoader l(DB());
    l.ShowWait = false;
    // The field names are set before InitImportCDS() builds the table. The five columns then come
    // in the order code, name_goods, net, nds, amount, which the filling loop below relies on.
    l.ClearFields();
    l.Field_Code = QStringLiteral("code");
    l.Field_Name_Goods = QStringLiteral("name_goods");
    l.Field_price_without_nds = QStringLiteral("net");
    l.Field_NDS = QStringLiteral("nds");
    l.Field_Quantity() = QStringLiteral("amount");
    l.InitImportCDS();
    TClientDataSet* t = l.ImportCDS();
    // The values are texts as a supplier might type them: decimal commas, a VAT rate with a
    // percent sign, and a quantity that is not a whole number.
    const char* const rows[][5] = {{"X1", "Аспирин", "10,37", "10", "12,5"},
                                   {"X2", "Бинт", "33,33", "20%", "0,333333"},
                                   {"X3", "Вата", "7,05", "0", "3"}};
    for (const auto& r : rows) {
        t->Append();
        for (int i = 0; i < 5; ++i) t->Fields(i)->SetAsString(QString::fromUtf8(r[i]));
        t->Post();
    }
    const QString packet = dir.filePath(QStringLiteral("price.xml"));
    t->SaveToFile(packet, dfXMLUTF8);
    // Python reads the packet's rows back.
    const QString seen = runPython(QStringLiteral(
        "import sys, xml.etree.ElementTree as E\n"
        "print(';'.join(r.get('code')+'='+r.get('net') for r in E.parse(sys.argv[1]).iter('ROW')))"), {packet});
    // The packet keeps the prices as typed, comma included. Turning them into numbers is left to
    // the load.
    EXPECT_EQ(seen, QStringLiteral("X1=10,37;X2=33,33;X3=7,05"));

    const int64_t h = newHeader();
    // The header is needed only from here on; the same loader object built and saved the packet
    // without one.
    l.SetID_Price(h);
    l.LoadFromXML(packet);
    EXPECT_EQ(l.ResultCntAdd(), 3);
    // Prices with VAT rounded to kopecks and quantities as fractions, by Python.
    const QString expected = runPython(QStringLiteral(
        "from decimal import Decimal, ROUND_HALF_UP\nfrom fractions import Fraction\n"
        "rows=[('10.37',10,'12.5'),('33.33',0,'0.333333'),('7.05',0,'3')]\n"
        "out=[]\n"
        "for net,nds,q in rows:\n"
        "  p=(Decimal(net)*(1+Decimal(nds)/100)).quantize(Decimal('0.01'),rounding=ROUND_HALF_UP)\n"
        "  f=Fraction(q)\n"
        "  out.append('%s %d/%d' % (p.quantize(Decimal('0.0001')), f.numerator, f.denominator))\n"
        "print(';'.join(out))"));
    // "20%" in the VAT column is no number for the price rule: no VAT added.
    QStringList got;
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        // Each row is rendered as "price numerator/denominator". A whole quantity may have a null
        // denominator, which coalesce turns into 1 to match the "3/1" that Python prints.
        q.SetSQL(QStringLiteral("select cast(p.price as varchar(30)) || ' ' || r.balance || '/' || coalesce(r.balance_dnmr, 1) from prices_rows p "
                                "join prices_rows_registries r on r.id = p.id where p.id_prices_headers = %1 order by p.code")
                     .arg(h));
        for (q.ExecQuery(); !q.Eof(); q.Next()) got << q.FieldValue(0).ToString();
        tr.Commit();
    }
    // For X1, 10.37 with 10 percent is 11.407, rounded to 11.41, and 12.5 is 25/2, which gives
    // "11.4100 25/2". X2 keeps its net price and gives "33.3300 333333/1000000"; X3 gives "7.0500
    // 3/1".
    EXPECT_EQ(got.join(u';'), expected);
}

TEST_F(PriceLoaderOutsideTest, HashcodeAsIsqlComputesIt)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty() || TestServer::Enabled()) GTEST_SKIP() << "no isql-fb";
    const int64_t h = newHeader();
    auto l = loader(h);
    l->LoadFromTXT(sourceFile(), TReadTxtOptions{QStringLiteral("\t"), true, QString(), ctNone});
    // The later count of 60 matching hashes means "every row" only if exactly 60 rows were stored.
    ASSERT_EQ(l->ResultCntAdd(), 60);
    QTemporaryDir dir;
    QFile sql(dir.filePath(QStringLiteral("q.sql")));
    ASSERT_TRUE(sql.open(QIODevice::WriteOnly));
    // The replacement literals are part of the hash. Without coalesce one null column would make
    // the whole concatenation null, and a different literal for each column keeps nulls in
    // different places apart. Changing a literal, the column order or a separator changes the
    // result, so this text must stay in step with the expression that fills HASHCODE.
    sql.write(QStringLiteral(
                  "set list on;\n"
                  "select count(*) as same from prices_rows where id_prices_headers = %1 and hashcode = "
                  "hash(coalesce(name_original, '1') || ':' || coalesce(name_producer_original, '2') || ':' || "
                  "coalesce(name_country_original, '3') || ':' || coalesce(code_goods, '4') || ':' || coalesce(code_producer, '5') "
                  "|| ':' || coalesce(code_country, '6') || ':' || coalesce(code, '8') || ':' || coalesce(price_first, '9') || ':' "
                  "|| coalesce(nds, '11') || ':' || coalesce(shelf_life, '12') || ':' || coalesce(ex_rate, '13') || ':' || "
                  "coalesce(units, '14') || ':' || coalesce(min_amount, '15') || ':' || coalesce(place_cap, '16') || ':' || "
                  "coalesce(isliveneed, '17') || ':' || coalesce(price_registry, '18') || ':' || coalesce(barcode, '19') || ':' "
                  "|| coalesce(seria, '20') || ':' || coalesce(mnn, '21') || ':' || coalesce(gtin, '23') || ':' || "
                  "coalesce(comments, '24') || ':' || coalesce(formpos, '25'));\n")
                  .arg(h)
                  .toUtf8());
    // Closing flushes the script to disk before isql reads it.
    sql.close();
    // The embedded engine lets one process at a time open the database file, so the test's
    // connection gives way to isql and is opened again afterwards.
    DB()->Close();
    TTestProcess p;
    p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), sql.fileName(),
                   Database()->Path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    DB()->Open();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // With "set list on" isql prints the column name and its value on one line, hence the pattern
    // of SAME, spaces and 60.
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("SAME\\s+60")))) << out.toStdString() << p.readAllStandardError().toStdString();
}
}  // namespace
