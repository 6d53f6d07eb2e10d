// Marks scanned into an incoming invoice and taken from the buffer of marks
// scanned ahead, on the demo shop. The codes are written here from the GS1
// element strings (application identifiers 01 GTIN, 21 serial, 00 SSCC, the
// group separator, the "]C1" symbology prefix), not from the decoder.
#include "docs_in/InInvoiceMarkScan.h"
#include "db/demo/DemoData.h"
#include "docs_in/dbtests/InInvoiceDbFixture.h"

#include <gtest/gtest.h>

namespace {

const QChar GS(29);
// GTINs of the demo: the marked medicine (its EAN-13 is the goods' barcode).
QString nurofen() { return DemoMarkGtin(0); }
QString medMark(const QString& Gtin, int N, bool Tail = true)
{
    const QString serial = QStringLiteral("SCAN") + QString::number(N).rightJustified(9, QLatin1Char('0'));
    QString m = QStringLiteral("01") + Gtin + QStringLiteral("21") + serial;
    if (Tail) m += GS + QStringLiteral("91EE06") + GS + QStringLiteral("92") + QString(44, QLatin1Char('A'));
    return m;
}
QString sgtinOf(const QString& Mark) { return Mark.mid(2, 14) + Mark.mid(18, 13); }

class MarkScanDb : public InInvoiceDemoTest {
public:
    static void SetUpTestSuite()
    {
        InInvoiceDemoTest::SetUpTestSuite();
        FillDemoMarks(DB());
    }

protected:
    void SetUp() override
    {
        doc = NewDoc();
        doc->Header.IDStorage = Storage();
        doc->Header.IDOrgs = Id(QStringLiteral("select id from orgs where code = 'SUP3'"));
        doc->Header.IDDocReasons = Id(QStringLiteral("select id from doc_reasons where code = 'IN'"));
        ASSERT_TRUE(doc->OpenInvoice(0, -1));
        scan = std::make_unique<TInInvoiceMarkScanner>(*doc, env);
        scan->ReadGoods = [this](TMarksRow& R) {
            R.MdlpGroup = goods.MdlpGroup;
            R.GisMTGroup = goods.GisMTGroup;
            R.Egais = goods.Egais;
        };
    }
    // A row of the goods of that code, Quantity units, with that barcode and GTIN.
    int row(const char* Code, int Quantity, const QString& Barcode, const QString& Gtin = QString())
    {
        doc->AppendRow();
        doc->SetGoods(Goods(Code));
        f("QUANTITY")->SetAsLargeInt(Quantity);
        f("QUANTITY_DNMR")->SetAsInteger(1);
        f("BarCode")->SetAsString(Barcode);
        f("GTIN")->SetAsString(Gtin);
        doc->PostRow();
        return f("IDPRIMARY")->AsInteger();
    }
    TField* f(const char* N) { return doc->TaThis.FieldByName(QString::fromLatin1(N)); }
    void go(int Primary) { ASSERT_TRUE(doc->TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(Primary))); }
    int marksOf(int Primary)
    {
        go(Primary);
        return f("MARKS_COUNT")->AsInteger();
    }
    bool logged(const QString& Line) const { return env.Log.contains(Line); }
    std::unique_ptr<TInInvoiceDoc> doc;
    TRecordingMarksEnv env;
    std::unique_ptr<TInInvoiceMarkScanner> scan;
    TMarksRow goods;
};

}  // namespace

TEST_F(MarkScanDb, MedicineMarksJoinTheirRowAndDuplicatesMoveToIt)
{
    const QString ean = nurofen().mid(1);
    const int other = row("0101001", 3, QStringLiteral("4600000000001"));
    const int med = row("0101006", 2, ean);
    go(other);
    // The mark's EAN-13 is another row's barcode: it joins that row.
    const QString m1 = medMark(nurofen(), 1);
    EXPECT_TRUE(scan->ScanMark(m1));
    EXPECT_EQ(f("IDPRIMARY")->AsInteger(), med);
    EXPECT_EQ(f("MARKS_COUNT")->AsInteger(), 1);
    EXPECT_TRUE(logged(QStringLiteral("inform: Маркировканные мед.изделия: Марка добавлена к списку марок для штрихкода: ") + ean));
    EXPECT_TRUE(logged(QStringLiteral("sound: InvoiceMarkInserted")));
    ASSERT_TRUE(doc->CDSMarks.Locate(QStringLiteral("BARCODE"), Variant(m1)));
    EXPECT_EQ(doc->CDSMarks.FieldByName(QStringLiteral("SGTIN"))->AsString(), sgtinOf(m1));
    EXPECT_EQ(doc->CDSMarks.FieldByName(QStringLiteral("IDPRIMARY"))->AsInteger(), med);
    EXPECT_TRUE(doc->CDSMarks.FieldByName(QStringLiteral("BOXNUMBER"))->IsNull());

    // The same mark again, from another row: refused, and the grid goes to the mark's row.
    go(other);
    env.Log.clear();
    EXPECT_FALSE(scan->ScanMark(m1));
    EXPECT_EQ(env.Log, (QStringList{QStringLiteral("sound: InvoiceMarkDoubleError"),
                                    QStringLiteral("warning: Марка уже введена в накладную!")}));
    EXPECT_EQ(f("IDPRIMARY")->AsInteger(), med);
    // The same pack without its crypto tail, and with the "]C1" prefix: its SGTIN is taken.
    for (const QString& again : {medMark(nurofen(), 1, false), QStringLiteral("]C1") + m1}) {
        go(other);
        env.Log.clear();
        EXPECT_FALSE(scan->ScanMark(again)) << again.toStdString();
        EXPECT_EQ(f("IDPRIMARY")->AsInteger(), med);
        EXPECT_EQ(env.Log.last(), QStringLiteral("warning: Данный SGTIN уже введен в накладную!"));
    }
    EXPECT_EQ(marksOf(med), 1);

    // On the current row by its barcode; the third mark of two units asks first.
    EXPECT_TRUE(scan->ScanMark(medMark(nurofen(), 2)));
    EXPECT_TRUE(logged(QStringLiteral("inform: Маркированные мед.изделия: Марка добавлена к списку марок для текущей позиции")));
    env.Log.clear();
    env.Answers = {false};
    EXPECT_FALSE(scan->ScanMark(medMark(nurofen(), 3)));
    EXPECT_EQ(env.Log, (QStringList{QStringLiteral("sound: InvoiceMarkConfirm"),
                                    QStringLiteral("confirm: Количество введенный в данную позицию марок больше или равно "
                                                   "количеству единиц.\r\nВы хотите продолжить ввод марок в данную позицию?")}));
    EXPECT_EQ(marksOf(med), 2);
    env.Answers = {true};
    env.Log.clear();
    EXPECT_TRUE(scan->ScanMark(medMark(nurofen(), 3)));
    EXPECT_EQ(marksOf(med), 3);
    EXPECT_FALSE(env.Log.join('\n').contains(QStringLiteral("inform:")));  // no closing alert after the question
    EXPECT_EQ(doc->CDSMarks.RecordCount(), 3);
}

TEST_F(MarkScanDb, AMedicineMarkOfNoRowAsksByTheGoods)
{
    const int med = row("0101006", 5, QString());
    const QString foreign = QStringLiteral("04650000000019");
    struct Case {
        bool Mdlp;
        QString Barcode;
        QString Question;
        QString RowBarcode;  // the row's barcode afterwards
    };
    const Case cases[] = {
        {true, QStringLiteral("4600000000002"), QStringLiteral("Код GTIN марки не найден в накладной"), QStringLiteral("4600000000002")},
        {true, QString(), QStringLiteral("Не найден товар по введенному GTIN марки"), foreign.mid(1)},
        {false, QString(), QStringLiteral("Введенная марка опознана как мед.изделие"), QString()},
    };
    int n = 10;
    for (const Case& c : cases) {
        go(med);
        doc->TaThis.Edit();
        f("BarCode")->SetAsString(c.Barcode);
        doc->PostRow();
        goods.MdlpGroup = c.Mdlp;
        // "No" adds nothing, "yes" adds the mark to the current row.
        env.Answers = {false};
        env.Log.clear();
        const int before = marksOf(med);
        EXPECT_FALSE(scan->ScanMark(medMark(foreign, n)));
        EXPECT_TRUE(env.Log.join('\n').contains(c.Question)) << env.Log.join('\n').toStdString();
        EXPECT_EQ(marksOf(med), before);
        env.Answers = {true};
        EXPECT_TRUE(scan->ScanMark(medMark(foreign, n)));
        EXPECT_EQ(marksOf(med), before + 1);
        EXPECT_EQ(f("BarCode")->AsString(), c.RowBarcode);
        ++n;
    }
}

TEST_F(MarkScanDb, BoxesTobaccoEgaisStampsAndCodesOfNoMarkedGoods)
{
    const int r = row("0101001", 10, QString());
    // SSCC of a box (AI 00, 18 digits), asked first.
    const QString sscc = QStringLiteral("146012345000000033");
    env.Answers = {true};
    EXPECT_TRUE(scan->ScanMark(QStringLiteral("00") + sscc));
    EXPECT_TRUE(logged(QStringLiteral("confirm: Добавить данный SSCC в текущую строку?")));
    ASSERT_TRUE(doc->CDSMarks.Locate(QStringLiteral("BOXNUMBER"), Variant(sscc)));
    EXPECT_TRUE(doc->CDSMarks.FieldByName(QStringLiteral("SGTIN"))->IsNull());

    // A tobacco pack mark (GTIN, serial, no identifiers) on a row without barcode:
    // the mark and the barcode from its GTIN.
    const QString tobacco = QStringLiteral("04606203098187") + QStringLiteral("MdEfx:M") + QStringLiteral("AAAA");
    goods.GisMTGroup = QStringLiteral("Tobacco");
    env.Log.clear();
    EXPECT_TRUE(scan->ScanMark(tobacco));
    go(r);
    EXPECT_EQ(f("BarCode")->AsString(), QStringLiteral("4606203098187"));
    ASSERT_TRUE(doc->CDSMarks.Locate(QStringLiteral("BARCODE"), Variant(tobacco)));
    EXPECT_EQ(doc->CDSMarks.FieldByName(QStringLiteral("SGTIN"))->AsString(), tobacco.left(21));
    EXPECT_TRUE(logged(QStringLiteral("inform: Маркированный товар: Марка и ШТРИХКОД добавлены к списку марок для текущей позиции")));

    // An EGAIS stamp (letters and digits) on goods of the EGAIS filter; refused elsewhere.
    const QString stamp = QStringLiteral("22N00001A5Z1N8J2KV90E6K701021003001ALJMSL5NK6SU8QPAAANDIV6VR7IHG2");
    goods.GisMTGroup.clear();
    env.Log.clear();
    EXPECT_FALSE(scan->ScanMark(stamp));
    EXPECT_EQ(env.Log, (QStringList{QStringLiteral("sound: InvoiceMarkError"),
                                    QStringLiteral("warning: Марка не опознана как принадлежащая товарам, подлежащим "
                                                   "маркировке, ввести невозможно.")}));
    goods.Egais = true;
    EXPECT_TRUE(scan->ScanMark(stamp));
    EXPECT_TRUE(logged(QStringLiteral("inform: Марка ЕГАИС: Марка добавлена к списку марок в текущей строке")));
    EXPECT_EQ(marksOf(r), 3);
    // A code of digits whose GTIN is not the row's, on goods that are not marked.
    goods.Egais = false;
    doc->TaThis.Edit();
    f("BarCode")->SetAsString(QStringLiteral("4600000000001"));
    doc->PostRow();
    env.Log.clear();
    EXPECT_FALSE(scan->ScanMark(QStringLiteral("0460620309818712345678901")));
    EXPECT_EQ(env.Log.last(), QStringLiteral("warning: Марка не опознана как принадлежащая товарам, подлежащим маркировке, "
                                             "ввести невозможно."));
    EXPECT_EQ(marksOf(r), 3);
}

TEST_F(MarkScanDb, ThePalletsLastMarkIsFoundByItsHash)
{
    // Marks added by another path are seen once the scanner is told.
    const int med = row("0101006", 3000, nurofen().mid(1));
    for (int n = 1; n <= 2000; ++n) ASSERT_TRUE(scan->ScanMark(medMark(nurofen(), n, n % 2 == 0)));
    EXPECT_EQ(marksOf(med), 2000);
    env.Log.clear();
    EXPECT_FALSE(scan->ScanMark(medMark(nurofen(), 1999, false)));
    EXPECT_EQ(env.Log.last(), QStringLiteral("warning: Марка уже введена в накладную!"));
    doc->AddMark(medMark(nurofen(), 5000), sgtinOf(medMark(nurofen(), 5000)));
    doc->PostRow();
    scan->Invalidate();
    EXPECT_FALSE(scan->ScanMark(medMark(nurofen(), 5000)));
}

TEST_F(MarkScanDb, TheBufferGivesRecentFreeMarksAndTheSequenceOfOneGtin)
{
    Exec(QStringLiteral("delete from marks_buffer"));
    auto buffer = [](const QString& Barcode, const QString& Sgtin, const char* Extra = "") {
        Exec(QStringLiteral("insert into marks_buffer (barcode, sgtin, regdt_created, regdt_deleted) values ('") + Barcode +
             QStringLiteral("', ") + (Sgtin.isEmpty() ? QStringLiteral("null") : QLatin1Char('\'') + Sgtin + QLatin1Char('\'')) +
             QString::fromLatin1(Extra));
    };
    const auto now = ", current_timestamp, null)";
    // The medicine's marks by its GTIN: two good ones, one 31 days old, one deleted, one already used.
    for (int n : {101, 102}) buffer(medMark(nurofen(), n), sgtinOf(medMark(nurofen(), n)), now);
    buffer(medMark(nurofen(), 103), sgtinOf(medMark(nurofen(), 103)), ", dateadd(-31 day to current_date), null)");
    buffer(medMark(nurofen(), 104), sgtinOf(medMark(nurofen(), 104)), ", current_timestamp, current_timestamp)");
    // A scan sequence: the goods barcode, two marks of one GTIN, then one of another.
    const QString plain = QStringLiteral("4600000000003");
    const QString g1 = QStringLiteral("04650000000026"), g2 = QStringLiteral("04650000000033");
    buffer(plain, QString(), now);
    buffer(medMark(g1, 1), sgtinOf(medMark(g1, 1)), now);
    buffer(medMark(g1, 2), sgtinOf(medMark(g1, 2)), now);
    buffer(medMark(g2, 1), sgtinOf(medMark(g2, 1)), now);

    const int med = row("0101006", 5, nurofen().mid(1));
    const int seq = row("0101001", 5, plain);
    const int full = row("0101002", 0, QStringLiteral("4600000000004"));
    go(full);
    int rows = 0;
    EXPECT_EQ(scan->MarksFromBuffer([&](int) { return ++rows > 0; }), 4);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(f("IDPRIMARY")->AsInteger(), full);  // the current row is kept
    EXPECT_EQ(marksOf(med), 2);
    EXPECT_EQ(marksOf(seq), 2);
    QStringList taken;
    for (doc->CDSMarks.First(); !doc->CDSMarks.Eof(); doc->CDSMarks.Next()) {
        taken << doc->CDSMarks.FieldByName(QStringLiteral("SGTIN"))->AsString();
        EXPECT_FALSE(doc->CDSMarks.FieldByName(QStringLiteral("ID_MARKS_BUFFER"))->IsNull());
    }
    taken.sort();
    QStringList expected{sgtinOf(medMark(nurofen(), 101)), sgtinOf(medMark(nurofen(), 102)), sgtinOf(medMark(g1, 1)),
                         sgtinOf(medMark(g1, 2))};
    expected.sort();
    EXPECT_EQ(taken, expected);
    // A second pass finds nothing new.
    EXPECT_EQ(scan->MarksFromBuffer(), 0);
    Exec(QStringLiteral("delete from marks_buffer"));
}
