// The documents of a trade point's packet loaded into the demo shop: Paradox
// tables written by our writer, zipped by Python's zipfile. A packet with a
// failing document in the middle of each stage: the refused documents leave
// nothing (not even the rows written before the refusal), the others are
// written, closed and their balances set; a reload writes nothing; a changed
// price replaces the row and reopens and closes the document again; marks are
// kept by barcode, SGTIN or box and the rest replaced.
#include "core/AnsiCodec.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/LogFile.h"
#include "core/Paradox.h"
#include "core/tests/PxLib.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "exchange/BdePacket.h"
#include "exchange/BdePacketLoad.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {
struct Col {
    const char* Name;
    TFieldType Type;
    int Size = 0;
};
using Row = std::vector<Variant>;

// A Paradox table of the packet; a Null value leaves the field blank.
void WritePx(const QString& Folder, const char* Name, const std::vector<Col>& Cols, const std::vector<Row>& Rows) {
    TParadoxTable t;
    t.FilePath = Folder;
    t.TableName = QString::fromLatin1(Name) + QStringLiteral(".db");
    for (const Col& c : Cols) t.FieldDefs.Add(QString::fromLatin1(c.Name), c.Type, c.Size);
    t.CreateTable();
    for (const Row& r : Rows) {
        t.Append();
        for (size_t i = 0; i < r.size(); ++i)
            if (!r[i].IsNull()) t.FieldByName(QString::fromLatin1(Cols[i].Name))->SetValue(r[i]);
        t.Post();
    }
    t.Close();
}
Variant S(const char* s) { return Variant(QString::fromUtf8(s)); }
Variant S(const QString& s) { return Variant(s); }
Variant I(int64_t v) { return Variant(int(v)); }
Variant D(TDateTime d) { return Variant::FromDateTime(d); }
Variant F(double v) { return Variant(v); }
const Variant N = Variant::Null();
}  // namespace

class BdePacketDocsTest : public DbTest {
public:
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        FillDemoTradePoint(DB());
        Exec(QStringLiteral("insert into doc_reasons (code, name, invoice_type, is_in, is_out) values ('ПЕР', 'Перемещение с точки', 1, 1, 0)"));
    }

protected:
    static Variant One(const QString& sql) { return FibQueryValueDB(sql, {}, DB()); }
    static int64_t Int(const QString& sql) { return One(sql).ToInt64(); }

    // The facts of the demo shop the packet refers to.
    void SetUp() override {
        cnt = Int(QStringLiteral("select cnt_storages from db_vars"));
        const auto r = FibQueryValuesDB(
            QStringLiteral("select first 1 r.id, r.id_cards, g.code, i.id_storage, i.id_orgs from in_invoices_rows r join goods g on "
                           "g.id = r.id_goods join in_invoices i on i.id = r.id_in_invoices where r.id_cards is not null and "
                           "i.id_orgs is not null order by r.id"),
            {}, DB());
        ASSERT_EQ(r.size(), 5u);
        inRow = r[0].ToInt64();
        card = r[1].ToInt64();
        g1 = r[2].ToString();
        storage = r[3].ToInt64();
        org = r[4].ToInt64();
        ASSERT_EQ(storage % cnt, org % cnt);
        g2 = One(QStringLiteral("select first 1 code from goods where code <> '%1' and code is not null order by id").arg(g1)).ToString();
    }

    // pr_nakl: ID, osnov, nomer; the rest is common to all headers, and only
    // header 5 is shipped (the others carry the empty-date marker).
    void WriteHeaders(const QString& Folder, const char* Table, const std::vector<std::tuple<int, const char*, int>>& Heads) {
        std::vector<Row> rows;
        for (const auto& [id, osnov, nomer] : Heads)
            rows.push_back({I(id), S(osnov), I(storage / cnt), I(nomer), D(day), D(0.5), D(id == 5 ? day : PacketEmptyDate()), D(day + 30),
                            I(org / cnt), N, N, S(QStringLiteral("Ф-%1").arg(nomer)), I(0), I(1), I(2)});
        WritePx(Folder, Table,
                {{"ID", ftInteger}, {"osnov", ftString, 20}, {"sklad", ftInteger}, {"nomer", ftInteger}, {"data", ftDate},
                 {"timedoc", ftTime}, {"otgruska", ftDate}, {"SROK", ftDate}, {"Agent", ftInteger}, {"SubAgent", ftInteger},
                 {"REGDT_CREATED", ftDateTime}, {"factura", ftString, 30}, {"ID_USER", ftInteger}, {"CASH_PAY_TYPE", ftInteger},
                 {"CASH_CLIENT_TYPE", ftInteger}},
                rows);
    }
    // pr_tovar / rs_tovar rows: ID, ID_NAKL, NN, kol, cena, KART, ID_EXTERN_NEW, id_pr.
    struct Line {
        int Id, Nakl;
        QString NN;
        double Kol, Cena;
        int64_t Kart = 0, ExternNew = 0;
        int IdPr = 0;
    };
    void WriteRows(const QString& Folder, const char* Table, const std::vector<Line>& Lines) {
        std::vector<Row> rows;
        for (const Line& l : Lines)
            rows.push_back({I(l.Id), I(l.Nakl), S(l.NN), F(l.Kol), F(l.Cena), F(l.Cena * 1.25), I(10), I(20), F(2.5), F(0),
                            I(l.Kart), I(l.Id + 7000), I(l.ExternNew), I(l.IdPr)});
        WritePx(Folder, Table,
                {{"ID", ftInteger}, {"ID_NAKL", ftInteger}, {"NN", ftString, 30}, {"kol", ftFloat}, {"cena", ftFloat},
                 {"rs_cena", ftFloat}, {"NDS", ftInteger}, {"NDSOUT", ftInteger}, {"em", ftFloat}, {"em1", ftFloat},
                 {"KART", ftInteger}, {"ID_EXTERN", ftInteger}, {"ID_EXTERN_NEW", ftInteger}, {"id_pr", ftInteger}},
                rows);
    }
    // Marks: the row key, barcode, SGTIN, box (and for rs_t_m an ID).
    void WriteMarks(const QString& Folder, const char* Table, const char* Key,
                    const std::vector<std::tuple<int, int, const char*, const char*, const char*>>& Marks) {
        std::vector<Row> rows;
        for (const auto& [id, row, bc, sg, box] : Marks) rows.push_back({I(id), I(row), S(bc), S(sg), S(box), I(1)});
        WritePx(Folder, Table,
                {{"ID", ftInteger}, {Key, ftInteger}, {"BARCODE", ftString, 200}, {"SGTIN", ftString, 50},
                 {"BOXNUMBER", ftString, 100}, {"SENT_TYPE", ftSmallint}},
                rows);
    }
    QString Zip(const QString& Folder) {
        const QString zip = m_dir.filePath(QStringLiteral("docs%1.zip").arg(++m_zips));
        TTestProcess p;
        p.start(QStringLiteral("python3"),
                {QStringLiteral("-c"), QStringLiteral("import zipfile,os,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                                                      "for f in os.listdir(sys.argv[2]): z.write(os.path.join(sys.argv[2],f),f)\nz.close()\n"),
                 zip, Folder});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return zip;
    }
    // The packet: incoming 501 (two rows, marks), 502 (a row, then an
    // unknown goods code), 503 (small "в"), 504 (unknown reason), 505; a
    // header with ID 0 passed over. Outgoing 601 (linked and unlinked rows,
    // marks with check data, properties) and 602 (unknown goods).
    QString Packet(const QString& Name, double Price12, const char* Sgtin11) {
        const QString f = m_dir.filePath(Name);
        QDir().mkpath(f);
        WriteHeaders(f, "pr_nakl", {{1, "ПЕР", 501}, {2, "ПЕР", 502}, {3, "вОЗ", 503}, {4, "ПНЕТ", 504}, {5, "ПЕР", 505}, {0, "ПЕР", 500}});
        WriteRows(f, "pr_tovar",
                  {{12, 1, g2, 1.5, Price12, 999999991, inRow},
                   {11, 1, g1, 3, 12.5, card, inRow},
                   {21, 2, g1, 1, 1},
                   {22, 2, QStringLiteral("NO-SUCH"), 1, 1},
                   {51, 5, g1, 2, 3}});
        WritePx(f, "pr_dop", {{"ID_NAKL", ftInteger}, {"NAME", ftString, 40}, {"Value", ftString, 100}},
                {{I(1), S("Код документа"), S("  TN-77 ")}, {I(1), S("Доп.Строка"), S("по заявке")}});
        WritePx(f, "pr_t_c", {{"ID", ftInteger}, {"comments", ftString, 100}}, {{I(11), S(" первая строка\t")}});
        WriteMarks(f, "pr_t_m", "id_pr_tovar",
                   {{1, 11, "0104600000000017215ABC", "", ""}, {2, 11, "", Sgtin11, ""}, {3, 11, "", "", "046000000000000099"}});
        WriteHeaders(f, "rs_nakl", {{1, "OUT", 601}, {2, "OUT", 602}});
        WriteRows(f, "rs_tovar", {{31, 1, g1, 1, 20, 0, 0, 11}, {32, 1, g2, 1, 5, 0, 0, 12}, {41, 2, QStringLiteral("NO-SUCH"), 1, 1}});
        WritePx(f, "rs_dop", {{"ID_NAKL", ftInteger}, {"NAME", ftString, 40}, {"Value", ftString, 100}},
                {{I(1), S("Контрагент"), S("ООО Ромашка")}, {I(1), S("Рецепт:Дата"), S("05.03.2026")}, {I(1), S("Заявка"), S("З-5")}});
        WriteMarks(f, "rs_t_m", "id_rs_tovar", {{7, 31, "0104600000000017215XYZ", "", ""}});
        WritePx(f, "rs_t_mc", {{"ID", ftInteger}, {"GISMT_CHECKDATA", ftString, 100}}, {{I(7), S("{\"ok\":true}")}});
        return Zip(f);
    }
    TBdeStageCounts Load(const QString& Zip) {
        std::unique_ptr<TFbDatabase> c = NewConnection();
        TBDEPacketLoader l;
        l.DB = c.get();
        l.TempFolder = m_tmp.path();
        l.Run(1, Zip);
        out = l.OutDocs;
        return l.InDocs;
    }
    QString InDoc(int Nomer) {
        return QStringLiteral("(select id from in_invoices where number_doc = %1 and date_doc = '%2' and id_storage = %3)")
            .arg(Nomer)
            .arg(FormatDateTime(QStringLiteral("yyyy-mm-dd"), day))
            .arg(storage);
    }
    QString OutDoc(int Nomer) {
        return QStringLiteral("(select id from out_invoices where number_doc = %1 and date_doc = '%2' and id_storage = %3)")
            .arg(Nomer)
            .arg(FormatDateTime(QStringLiteral("yyyy-mm-dd"), day))
            .arg(storage);
    }
    QString Log() {
        QFile lf(TLogFile(QStringLiteral("LoadBDEPacket")).Filename());
        EXPECT_TRUE(lf.open(QIODevice::ReadOnly));
        return AnsiToString(lf.readAll());
    }

    int64_t cnt = 0, inRow = 0, card = 0, storage = 0, org = 0;
    QString g1, g2;
    TDateTime day = EncodeDate(2026, 3, 2);
    TBdeStageCounts out;
    QTemporaryDir m_dir, m_tmp;
    int m_zips = 0;
};

TEST_F(BdePacketDocsTest, DocumentsLoadEachUnderItsOwnSavepointAndAReloadWritesNothing) {
    const TBdeStageCounts in = Load(Packet(QStringLiteral("a"), 1.03125, "SGTIN-OLD"));
    // 503 is refused before it is counted; 502 and 504 after.
    EXPECT_EQ(in.Rows, 4);
    EXPECT_EQ(in.Changed, 2);
    EXPECT_EQ(in.Skipped, 3);
    EXPECT_EQ(out.Rows, 2);
    EXPECT_EQ(out.Changed, 1);
    EXPECT_EQ(out.Skipped, 1);

    // The refused documents left nothing, not even 502's first row.
    for (int n : {500, 502, 503, 504})
        EXPECT_EQ(Int(QStringLiteral("select count(*) from in_invoices where number_doc = %1 and date_doc = '2026-03-02'").arg(n)), 0) << n;
    EXPECT_EQ(Int(QStringLiteral("select count(*) from out_invoices where number_doc = 602 and date_doc = '2026-03-02'")), 0);

    // 501: closed, its header and rows as the packet has them.
    const QString d501 = InDoc(501);
    EXPECT_EQ(One(QStringLiteral("select doc_status || '|' || coalesce(cast(date_shipping as varchar(20)), 'none') || '|' || number_fact_orgs || '|' || "
                                 "number_doc_orgs || '|' || info_reason || '|' || id_orgs || '|' || pay_deadline || '|' || time_doc "
                                 "from in_invoices where id = %1").arg(d501)).ToString(),
              QStringLiteral("1|none|Ф-501|TN-77|по заявке|%1|2026-04-01|12:00:00.0000").arg(org));
    // kol 3 -> 3 without a denominator; 1.5 -> 15/10; 1.03125 x 10000 is a tie
    // rounded to even; em 2.5 -> 2; a KART that is no batch -> none.
    EXPECT_EQ(One(QStringLiteral("select list(quantity || '/' || coalesce(quantity_dnmr, 0) || '/' || price || '/' || price_out || '/' || "
                                 "coalesce(id_cards, 0) || '/' || place_cap || '/' || coalesce(place_cap1, 0) || '/' || "
                                 "coalesce(comments, '-') || '/' || id_extern_bde, ' ') from (select * from in_invoices_rows "
                                 "where id_in_invoices = %1 order by quantity)").arg(d501)).ToString(),
              QStringLiteral("3/0/12.5000/15.6250/%1/2/0/первая строка/7011 15/10/1.0312/1.2891/0/2/0/-/7012").arg(card));
    const QString row11 = QStringLiteral("(select id from in_invoices_rows where id_in_invoices = %1 and quantity = 3)").arg(d501);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from in_invoices_marks where id_in_invoices_rows = %1").arg(row11)), 3);
    // Rows are in stock once their document is closed and shipped: 505's row
    // is, 501's (not shipped) is not.
    EXPECT_EQ(Int(QStringLiteral("select balance from get_balances(%1)").arg(row11)), 0);
    EXPECT_EQ(One(QStringLiteral("select doc_status || '|' || date_shipping from in_invoices where id = %1").arg(InDoc(505))).ToString(),
              QStringLiteral("1|2026-03-02"));
    EXPECT_EQ(Int(QStringLiteral("select b.balance from in_invoices_rows r, get_balances(r.id) b where r.id_in_invoices = %1")
                      .arg(InDoc(505))),
              2);

    // 601: the link only where the incoming row holds the goods in that batch.
    const QString d601 = OutDoc(601);
    EXPECT_EQ(One(QStringLiteral("select doc_status || '|' || name_org || '|' || recept_date || '|' || info_preq || '|' || date_shipping "
                                 "|| '|' || cash_pay_type from out_invoices where id = %1").arg(d601)).ToString(),
              QStringLiteral("1|ООО Ромашка|2026-03-05|З-5|1000-01-01|1"));
    EXPECT_EQ(One(QStringLiteral("select list(coalesce(id_in_invoices_rows, 0), ' ') from (select * from out_invoices_rows "
                                 "where id_out_invoices = %1 order by price desc)").arg(d601)).ToString(),
              QStringLiteral("%1 0").arg(inRow));
    EXPECT_EQ(One(QStringLiteral("select m.gismt_checkdata from out_invoices_marks m join out_invoices_rows r on r.id = "
                                 "m.id_out_invoices_rows where r.id_out_invoices = %1").arg(d601)).ToString(),
              QStringLiteral("{\"ok\":true}"));

    const QString log = Log();
    for (const QString& line : {QStringLiteral("Ошибка: pr_nakl.ID = 3: Основание первичных приходов, импорт запрещен: вОЗ"),
                                QStringLiteral("Ошибка: pr_nakl.ID = 4: не найдено основание с кодом: ПНЕТ"),
                                QStringLiteral("Ошибка: pr_tovar.NN = NO-SUCH: символьный код товара не найден в справочнике товаров"),
                                QStringLiteral(", PR_TOVAR.ID = 12, PR_TOVAR.KART = 999999991"),
                                QStringLiteral("Приходные накладные: документов: 4, найдено: 0, записано: 2, отвергнуто: 3"),
                                QStringLiteral("Расходные накладные - остатки")})
        EXPECT_TRUE(log.contains(line)) << line.toStdString();

    // The same packet again: every document found, nothing written.
    const int64_t logs = Int(QStringLiteral("select (select count(*) from in_invoices_logs) + (select count(*) from out_invoices_logs) + "
                                            "(select count(*) from in_invoices_rows_logs) + (select count(*) from in_invoices_marks_logs) from rdb$database"));
    const int64_t rows = Int(QStringLiteral("select count(*) from in_invoices_rows"));
    const TBdeStageCounts again = Load(Packet(QStringLiteral("b"), 1.03125, "SGTIN-OLD"));
    EXPECT_EQ(again.Found, 2);
    EXPECT_EQ(again.Changed, 0);
    EXPECT_EQ(out.Found, 1);
    EXPECT_EQ(out.Changed, 0);
    EXPECT_EQ(Int(QStringLiteral("select (select count(*) from in_invoices_logs) + (select count(*) from out_invoices_logs) + "
                                 "(select count(*) from in_invoices_rows_logs) + (select count(*) from in_invoices_marks_logs) from rdb$database")),
              logs);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from in_invoices_rows")), rows);
}

TEST_F(BdePacketDocsTest, AChangedPriceReplacesTheRowAndMarksAreKeptOrReplaced) {
    day = EncodeDate(2026, 3, 9);
    Load(Packet(QStringLiteral("c"), 4, "SGTIN-OLD"));
    const QString d501 = InDoc(501);
    const QString row11 = QStringLiteral("(select id from in_invoices_rows where id_in_invoices = %1 and quantity = 3)").arg(d501);
    const int64_t kept = Int(QStringLiteral("select id from in_invoices_marks where id_in_invoices_rows = %1 and barcode is not null").arg(row11));
    const int64_t oldRow = Int(QStringLiteral("select id from in_invoices_rows where id_in_invoices = %1 and price = 4").arg(d501));
    // Two stored documents with 505's date, number, storage and reason.
    Exec(QStringLiteral("insert into in_invoices (date_doc, number_doc, id_storage, id_doc_reasons, doc_status) select date_doc, "
                        "number_doc, id_storage, id_doc_reasons, 1 from in_invoices where id = %1").arg(InDoc(505)));

    const TBdeStageCounts in = Load(Packet(QStringLiteral("d"), 4.5, "SGTIN-NEW"));
    EXPECT_EQ(in.Changed, 1);
    EXPECT_EQ(in.Skipped, 4);
    // The row of the old price is gone, one of the new price is there.
    EXPECT_EQ(Int(QStringLiteral("select count(*) from in_invoices_rows where id = %1").arg(oldRow)), 0);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = %1 and price = 4.5").arg(d501)), 1);
    // Reopened, then closed again.
    EXPECT_EQ(Int(QStringLiteral("select doc_status from in_invoices where id = %1").arg(d501)), 1);
    EXPECT_GT(Int(QStringLiteral("select count(*) from in_invoices_logs where old_id = %1 and doc_status = 2").arg(d501)), 0);
    // The barcode mark and the box are kept as they were; the SGTIN one replaced.
    EXPECT_EQ(One(QStringLiteral("select list(coalesce(barcode, sgtin, boxnumber), ' ') from (select * from in_invoices_marks "
                                 "where id_in_invoices_rows = %1 order by id)").arg(row11)).ToString(),
              QStringLiteral("0104600000000017215ABC 046000000000000099 SGTIN-NEW"));
    EXPECT_EQ(Int(QStringLiteral("select count(*) from in_invoices_marks where id = %1").arg(kept)), 1);
    EXPECT_TRUE(Log().contains(QStringLiteral("Ошибка: Найдено более одной накладной с параметрами: Дата: ")));
}

// The packet's Paradox marks as our writer makes them, read back by Debian's
// pxlib: field names, types and every value; skipped where pxlib is missing.
TEST_F(BdePacketDocsTest, PacketMarksReadBackByPxlib) {
    TPxLib px;
    if (!px.Load()) GTEST_SKIP() << "pxlib is not installed";
    const QString f = m_dir.filePath(QStringLiteral("px"));
    QDir().mkpath(f);
    WriteMarks(f, "pr_t_m", "id_pr_tovar",
               {{1, 11, "0104600000000017215ABC", "", ""}, {2, 11, "", "SGTIN-OLD", ""}, {3, 12, "", "", "046000000000000099"}});
    void* doc = px.pnew();
    ASSERT_EQ(px.open(doc, QFile::encodeName(QDir(f).filePath(QStringLiteral("pr_t_m.db"))).constData()), 0);
    ASSERT_EQ(px.nfld(doc), 6);
    ASSERT_EQ(px.nrec(doc), 3);
    const char* names[] = {"ID", "id_pr_tovar", "BARCODE", "SGTIN", "BOXNUMBER", "SENT_TYPE"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(px.fld(doc, i)->name, names[i]);
    EXPECT_EQ(px.fld(doc, 2)->type, 0x01);
    EXPECT_EQ(px.fld(doc, 2)->len, 200);
    const char* texts[3][3] = {{"0104600000000017215ABC", "", ""}, {"", "SGTIN-OLD", ""}, {"", "", "046000000000000099"}};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        PxVal** v = px.rec(doc, r);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v[0]->value.lval, r + 1);
        EXPECT_EQ(v[1]->value.lval, r < 2 ? 11 : 12);
        for (int c = 0; c < 3; ++c) {
            const PxVal* t = v[2 + c];
            EXPECT_EQ(QByteArray(t->isnull ? "" : t->value.str.val), QByteArray(texts[r][c])) << c;
        }
        EXPECT_EQ(v[5]->value.lval, 1);
    }
    px.close(doc);
    px.del(doc);
    // And our reader, as the loader uses it, agrees.
    TClientDataSet t;
    LoadPacketTable(t, QDir(f).filePath(QStringLiteral("pr_t_m.db")));
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_TRUE(t.Locate(QStringLiteral("ID_PR_TOVAR"), Variant(12)));
    EXPECT_EQ(t.FieldByName(QStringLiteral("boxnumber"))->AsString(), QStringLiteral("046000000000000099"));
}

// A dBase packet written by python3-dbf: ten letters of a field name at most,
// so the marks' row key arrives as ID_PR_TOVA and is still found.
TEST_F(BdePacketDocsTest, ADbasePacketWithShortenedNamesLoads) {
    day = EncodeDate(2026, 3, 16);
    const QString f = m_dir.filePath(QStringLiteral("dbf"));
    QDir().mkpath(f);
    TTestProcess p;
    p.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import dbf,sys,os,datetime\n"
                            "d=datetime.date(2026,3,16)\n"
                            "def t(n,f,rows):\n"
                            "  x=dbf.Table(os.path.join(sys.argv[1],n+'.dbf'),f,codepage='cp1251'); x.open(dbf.READ_WRITE)\n"
                            "  for r in rows: x.append(r)\n"
                            "  x.close()\n"
                            "t('pr_nakl','ID N(10,0); OSNOV C(20); SKLAD N(18,0); NOMER N(10,0); DATA D; OTGRUSKA D',"
                            "[(1,'ПЕР',int(sys.argv[2]),701,d,d)])\n"
                            "t('pr_tovar','ID N(10,0); ID_NAKL N(10,0); NN C(30); KOL N(15,6); CENA N(15,4); KART N(18,0)',"
                            "[(11,1,sys.argv[3],0.25,7.5,int(sys.argv[4]))])\n"
                            "t('pr_t_m','ID N(10,0); ID_PR_TOVA N(10,0); SGTIN C(50)',[(1,11,'DBF-SGTIN-1'),(2,11,'DBF-SGTIN-2')])\n"),
             f, QString::number(storage / cnt), g1, QString::number(card)});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const TBdeStageCounts in = Load(Zip(f));
    EXPECT_EQ(in.Changed, 1);
    EXPECT_EQ(One(QStringLiteral("select r.quantity || '/' || r.quantity_dnmr || '/' || r.price || '/' || r.id_cards || '/' || "
                                 "(select list(m.sgtin, ' ') from (select sgtin from in_invoices_marks where id_in_invoices_rows = r.id "
                                 "order by id) m) from in_invoices_rows r where r.id_in_invoices = %1").arg(InDoc(701)))
                  .ToString(),
              QStringLiteral("25/100/7.5000/%1/DBF-SGTIN-1 DBF-SGTIN-2").arg(card));
    // Shipped and closed: the row is in stock.
    EXPECT_EQ(One(QStringLiteral("select b.balance_string from in_invoices_rows r, get_balances(r.id) b where r.id_in_invoices = %1")
                      .arg(InDoc(701)))
                  .ToString(),
              QStringLiteral("1/4"));
}
