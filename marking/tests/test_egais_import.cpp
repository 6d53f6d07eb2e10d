// The EGAIS transport module's documents and their import, against the stub
// module (marking/tests/egais_stub.py) over a copy of the fixture folder.
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/Zip.h"
#include "core/tests/http_servers.h"
#include "core/XmlUtils.h"
#include "datamodule/LookupSql.h"
#include "db/testing/DbTestFixture.h"
#include "marking/EgaisImport.h"
#include "marking/EgaisTransport.h"
#include "settings/MyDBIniFile.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks the EGAIS transport code at two levels. The EgaisTransport tests call the address, list,
// reply, barcode and sum functions directly, two of them against a python3 child that computes the
// expected value. The EgaisImportTest tests run ImportEgaisDocuments against a child HTTP server
// over a temporary folder: Put and SetFile prepare the folder, Run does one import and returns its
// report as lines. The tests then compare those lines, the database rows, the packed files and the
// documents still waiting. Runs within a test share folder, database and settings, so their order
// matters.
QString Fixture(const QString& Rel) { return QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/egais/out/") + Rel; }

TEST(EgaisTransport, KindsAndFileNames)
{
    // The file name is the last two address segments joined by an underscore, in the address's own
    // case, while the kind is found regardless of case: waybill_v4/18 is WayBillV4 but is filed as
    // waybill_v4_18.xml. An empty kind name does not mean an unknown kind, since TTNHistoryF2Reg
    // and ReplyBarcode have none either.
    const struct {
        const char* Address;
        TEgaisDocKind Kind;
        const char* Name;
        const char* File;
    } cases[] = {
        {"http://h:8080/opt/out/WayBill_v3/17", TEgaisDocKind::WayBillV3, "WayBill", "WayBill_v3_17.xml"},
        {"http://h:8080/opt/out/waybill_v4/18", TEgaisDocKind::WayBillV4, "WayBill", "waybill_v4_18.xml"},
        {"http://h/opt/out/FORM2REGINFO/1", TEgaisDocKind::Form2RegInfo, "RegInfo", "FORM2REGINFO_1.xml"},
        {"http://h/opt/out/TTNHISTORYF2REG/2", TEgaisDocKind::TTNHistoryF2Reg, "", "TTNHISTORYF2REG_2.xml"},
        {"http://h/opt/out/Ticket/301", TEgaisDocKind::Ticket, "Ticket", "Ticket_301.xml"},
        {"http://h/opt/out/ReplyRests_v2/5", TEgaisDocKind::ReplyRests, "Rests", "ReplyRests_v2_5.xml"},
        // "/REPLYRESTS_V2/" does not occur in the shop-floor folder.
        {"http://h/opt/out/ReplyRestsShop_v2/6", TEgaisDocKind::ReplyRestsShop, "RestsShop", "ReplyRestsShop_v2_6.xml"},
        {"http://h/opt/out/ReplyBarcode/7", TEgaisDocKind::ReplyBarcode, "", "ReplyBarcode_7.xml"},
        // The first segment of the table wins.
        {"http://h/opt/out/Ticket/WayBill_v3/9", TEgaisDocKind::WayBillV3, "WayBill", "WayBill_v3_9.xml"},
        {"http://h/opt/out/ActWriteOff/9", TEgaisDocKind::Unknown, "", "ActWriteOff_9.xml"},
    };
    for (const auto& c : cases) {
        const QString a = QString::fromUtf8(c.Address);
        EXPECT_EQ(EgaisDocumentKind(a), c.Kind) << c.Address;
        EXPECT_EQ(EgaisDocumentKindName(EgaisDocumentKind(a)), QString::fromUtf8(c.Name)) << c.Address;
        EXPECT_EQ(EgaisDocumentFileName(a), QString::fromUtf8(c.File)) << c.Address;
    }
}

TEST(EgaisTransport, ListRootAndChildren)
{
    // The root's name is compared with its case but without its prefix: ns:A passes RootIsA and a
    // does not. The url children count in whatever case they are written, so the second list holds
    // two documents. A second root makes the whole text unreadable.
    const struct {
        const char* Body;
        bool Root, IsA;
        int Documents;
    } cases[] = {
        {"<a><url>x</url></a>", true, false, 1},
        {"<ns:A xmlns:ns='urn:x'><URL>x</URL><Url replyId='r'>y</Url><ver>2</ver></ns:A>", true, true, 2},
        {"<A><ver>2</ver></A>", true, true, 0},
        {"not xml", false, false, 0},
        // Broken off after a whole entry: no entry taken.
        {"<A><url>x</url><url>y", false, false, 0},
        {"<A><url>x</url></A><A/>", false, false, 0},
        {"", false, false, 0},
    };
    for (const auto& c : cases) {
        const TEgaisList l = EgaisParseList(QByteArray(c.Body));
        EXPECT_EQ(l.HasRoot, c.Root) << c.Body;
        EXPECT_EQ(l.RootIsA(), c.IsA) << c.Body;
        EXPECT_EQ(l.DocumentCount(), c.Documents) << c.Body;
        // Entries also holds children that are not documents. The list with just a ver child has
        // DocumentCount 0 and yet is not empty, so emptiness follows HasRoot here and not the
        // count.
        EXPECT_EQ(l.Entries.empty(), !c.Root) << c.Body;
        // A list not read says why, naming the module's list.
        EXPECT_EQ(l.Problem.isEmpty(), c.Root) << c.Body;
        if (!c.Root)
            EXPECT_TRUE(l.Problem.contains(QStringLiteral("список документов"))) << l.Problem.toStdString();
    }
    // The attribute name is matched regardless of case, an unrelated attribute leaves ReplyId
    // empty, and the entries keep the order of the list.
    const TEgaisList l = EgaisParseList("<A><url REPLYID='id-1'>u1</url><url other='z'>u2</url></A>");
    EXPECT_EQ(l.Entries[0].ReplyId, QStringLiteral("id-1"));
    EXPECT_TRUE(l.Entries[1].ReplyId.isEmpty());
}

TEST(EgaisTransport, ReplyDocument)
{
    // The Has flags tell which children were present, with URL accepted for url. The Cyrillic
    // value shows that the bytes are decoded as UTF-8.
    const TEgaisReply r = EgaisReplyDocument(QStringLiteral("<A><URL>Ид-1</URL><sign>S</sign></A>").toUtf8());
    EXPECT_TRUE(r.Root && r.HasUrl && r.HasSign && !r.HasError);
    EXPECT_EQ(r.Url, QStringLiteral("Ид-1"));
    EXPECT_TRUE(EgaisReplyDocument("<A><error>нет</error></A>").HasError);
    // An empty body is no error at this level: the call returns with Root false instead of
    // throwing, and the caller has to look at Root.
    EXPECT_FALSE(EgaisReplyDocument("").Root);
}

// The product code against Python's own reading of base 36.
TEST(EgaisTransport, AlcCodeFromBarcode)
{
    // The code is the 16 characters after the first three, read as a base 36 number and written in
    // 19 digits. Sixteen Zs make 36^16 - 1, which has 25 digits and does not fit in 64 bits; the
    // expected text is then the leading 19 digits, as the slice in the script shows.
    const QStringList barcodes{QStringLiteral("22N000000000000000000001ABCDEF"), QStringLiteral("22NZZZZZZZZZZZZZZZZ00002ABCDEF"),
                               QStringLiteral("22N00000000000000001"), QStringLiteral("22N1HZ6AC8KQ0B00A2P40001")};
    for (const QString& b : barcodes) {
        TTestProcess py;
        py.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sys; print(str(int(sys.argv[1][3:19], 36)).rjust(19, '0')[:19])"), b});
        ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
        EXPECT_EQ(EgaisAlcCodeFromBarcode(b), QString::fromLatin1(py.readAllStandardOutput()).trimmed()) << b.toStdString();
    }
    // The shortest form, with nothing after the 16 characters: the value 1 is padded with zeros on
    // the left to 19 digits.
    EXPECT_EQ(EgaisAlcCodeFromBarcode(QStringLiteral("22N0000000000000001")), QStringLiteral("0000000000000000001"));
    // A minus sign among the 16 characters is not a base 36 digit, and the call throws instead of
    // returning a code made from the rest.
    EXPECT_THROW(EgaisAlcCodeFromBarcode(QStringLiteral("22N00000000000000-1")), Exception);
}

// Waybill sums against Python's decimal arithmetic, halves to even.
TEST(EgaisTransport, WaybillSumsAgainstDecimal)
{
    // Each case is a list of quantity:price pairs. The prices are chosen to fall on or near half
    // of a ten-thousandth: 0.00005 is 0.5 units and rounds to 0, while 0.00015 is 1.5 units and
    // rounds to 2, so the third case sums to 2 units.
    const QStringList cases{QStringLiteral("1:10.005,3:10.005"), QStringLiteral("2:10.5,1:3"), QStringLiteral("0.5:0.00005,1:0.00015"),
                            QStringLiteral("1.5:0.00003,2.5:0.00001"), QStringLiteral("3:1.23456,7:99.99995,0.25:0.0002")};
    for (const QString& c : cases) {
        QString xml = QStringLiteral("<Content>");
        for (const QString& p : c.split(u','))
            xml += QStringLiteral("<Position><Quantity>%1</Quantity><Price>%2</Price></Position>").arg(p.section(u':', 0, 0), p.section(u':', 1, 1));
        TJclSimpleXML x;
        x.LoadFromString(xml + QStringLiteral("</Content>"));
        // The script fixes the order of rounding: the price first, then the running total after
        // each position. In the last case 3 at 1.23456 gives 3 * 12346 = 37038, where rounding
        // after the multiplication would give 37037. Adding 7 * 1000000 makes 7037038, and the
        // final 0.25 * 2 = 0.5 is a tie that goes to the even 7037038.
        TTestProcess py;
        py.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys\nfrom decimal import Decimal as D, ROUND_HALF_EVEN as E\ns=D(0)\n"
                                 "for p in sys.argv[1].split(','):\n"
                                 "  q,pr=p.split(':'); s=(D(q)*(D(pr)*10000).quantize(D(1),E)+s).quantize(D(1),E)\n"
                                 "print(s)"),
                  c});
        ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
        // Raw is compared as a whole number of ten-thousandths, so no floating-point tolerance
        // hides a difference of one unit. The first case is 100050 + 300150 = 400200.
        EXPECT_EQ(EgaisPositionsSum(x.Root()).Raw(), QString::fromLatin1(py.readAllStandardOutput()).trimmed().toLongLong())
            << c.toStdString();
    }
}

// Gives each test a running stub module, its own application folder and emptied import tables. A
// document's life is visible from both sides: its .xml file in the module's folder and its rows
// and package in the database.
class EgaisImportTest : public DbTest {
protected:
    void SetUp() override
    {
        // This name is global to the process and points into a temporary folder that goes away
        // with the fixture, which is why TearDown sets it back to empty.
        SetAppFileName(data.filePath(QStringLiteral("orvcash")));
        ini = std::make_unique<TMyDBIniFile>(DB());
        // With this on, a document that was taken disappears from the module, so a later Run sees
        // just what was put since. Tests that need the same document listed twice switch it off.
        ini->SetEgaisDeleteDocsFromSiteAfterRead(true);
        ini->SetEgaisRTLLogs(true);
        // The folder must exist before the server starts on it, and the address can be built only
        // after Start, when the port is known.
        ASSERT_TRUE(QDir().mkpath(module.dir.filePath(QStringLiteral("out"))));
        QFile script(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/marking/tests/egais_stub.py"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        ASSERT_TRUE(module.Start(QString::fromUtf8(script.readAll()), {module.dir.path()}));
        url = QStringLiteral("http://127.0.0.1:%1").arg(module.port);
        // Marks and rows go before the invoices they belong to. The tests count whole tables
        // without a filter, so rows left from elsewhere would change their numbers.
        for (const char* t : {"delete from import_invoices_marks", "delete from import_invoices_rows", "delete from import_invoices",
                              "delete from export_docs_egais", "delete from rests_egais", "delete from barcodes_egais"})
            LkExec(DB(), nullptr, QString::fromUtf8(t));
    }
    void TearDown() override { SetAppFileName(QString()); }
    // Puts fixture documents (kind folder/id) into the module, optionally
    // with another text.
    void Put(const QString& Rel, const QByteArray& Replace = QByteArray(), const QString& ReplyId = QString())
    {
        // The path without an extension serves two files: the .xml holds the document and the
        // .reply beside it holds the transport id of the request it answers.
        const QString dest = module.dir.filePath(QStringLiteral("out/") + Rel);
        QDir().mkpath(QFileInfo(dest).path());
        // QFile::copy does not overwrite, so a document put earlier under the same number has to
        // be removed before the fixture can take its place.
        QFile::remove(dest + QStringLiteral(".xml"));
        // An empty Replace means the fixture itself, so this helper cannot put an empty document.
        if (Replace.isEmpty()) {
            ASSERT_TRUE(QFile::copy(Fixture(Rel + QStringLiteral(".xml")), dest + QStringLiteral(".xml")));
            // The result is not checked because a document need not have a .reply file. An
            // existing one is left as it is, since the copy does not overwrite it.
            QFile::copy(Fixture(Rel + QStringLiteral(".reply")), dest + QStringLiteral(".reply"));
        } else {
            QFile f(dest + QStringLiteral(".xml"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(Replace);
        }
        // Written last, so an id given by the test replaces the one that came with the fixture.
        if (!ReplyId.isEmpty()) {
            QFile f(dest + QStringLiteral(".reply"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(ReplyId.toUtf8());
        }
    }
    // Returns an empty array when the fixture cannot be opened, and Put would then take the empty
    // text as a request to copy the fixture.
    QByteArray FixtureText(const QString& Rel)
    {
        QFile f(Fixture(Rel + QStringLiteral(".xml")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Writes a control file beside the out folder, replacing its former content. The file mode
    // selects how the stub behaves and list.xml supplies the text of the list; an empty mode
    // brings back normal answers.
    void SetFile(const char* Name, const QByteArray& Text)
    {
        QFile f(module.dir.filePath(QString::fromUtf8(Name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text);
    }
    // The report's lines are separated by CR LF with none after the last, so the list has one
    // element per line. Element 0 is the heading and error lines come before the totals, which is
    // why the same total stands at index 2 in a clean run and at 3 after one error.
    QStringList Run()
    {
        QString report;
        ImportEgaisDocuments(DB(), ini.get(), url, report);
        return report.split(QStringLiteral("\r\n"));
    }
    QString A(const QString& Rel) const { return url + QStringLiteral("/opt/out/") + Rel; }
    // Looks at the .xml alone: once the module has carried out a delete, that file is gone.
    bool Waiting(const QString& Rel) const { return QFile::exists(module.dir.filePath(QStringLiteral("out/") + Rel + QStringLiteral(".xml"))); }
    static int64_t Count(const char* Sql) { return LkInt64(LkValue(DB(), nullptr, QString::fromUtf8(Sql))); }
    // Takes one named file out of the zip kept in the row's packdata. The table name is joined
    // into the statement because a bound parameter can stand for a value but not for a table.
    static QByteArray Entry(const QString& Table, int64_t Id, const QString& Name)
    {
        const QByteArray zip =
            LkValue(DB(), nullptr, QStringLiteral("select packdata from ") + Table + QStringLiteral(" where id = :id"),
                    {{QStringLiteral("id"), Variant(Id)}})
                .ToBytes();
        QByteArray out;
        ZipExtractSS(zip, out, Name);
        return out;
    }

    QTemporaryDir data;
    testsrv::ChildServer module;
    QString url;
    // Tests change settings on this object between runs, and Run passes the same object to the
    // import, so a change takes effect with the next Run.
    std::unique_ptr<TMyDBIniFile> ini;
};

TEST_F(EgaisImportTest, EveryKindIsFiledAndDeleted)
{
    for (const char* r : {"WayBill_v4/1", "WayBill_v3/2", "FORM2REGINFO/3", "TTNHISTORYF2REG/4", "ReplyRests_v2/6",
                          "ReplyRestsShop_v2/7", "ReplyBarcode/8"})
        Put(QString::fromUtf8(r));
    // The two balance replies and the barcode reply answer requests sent earlier. Their rows must
    // exist before the run, because the answers are written to the row with the matching transport
    // id.
    for (const char* t : {"QR-1", "QRS-1", "BC-1"})
        LkExec(DB(), nullptr, QStringLiteral("insert into export_docs_egais (doc_type, transportid) values ('Q', :t)"),
               {{QStringLiteral("t"), Variant(QString::fromUtf8(t))}});
    for (const char* n : {"000000001", "000000002"})
        LkExec(DB(), nullptr,
               QStringLiteral("insert into barcodes_egais (transportid, product_type, product_rank, product_number) values "
                              "('BC-1', '200', '100', :n)"),
               {{QStringLiteral("n"), Variant(QString::fromUtf8(n))}});
    // The registration card and the movement history are accepted in the same run as their waybill
    // although the waybills are listed last. The import therefore cannot simply follow the order
    // of the list: the waybill's row has to exist before the other two can be attached to it.
    const QStringList report = Run();
    // The waybills stand last in the module's list: both are imported.
    EXPECT_EQ(report, (QStringList{
                          QStringLiteral("Импорт данных из ЕГАИС:"),
                          QStringLiteral("Ошибка: неправильный формат даты отгрузки в накладной ") + A(QStringLiteral("WayBill_v3/2")) +
                              QStringLiteral(", ожидается YYYY-MM-DD, текст: \"2026-13-45\", Сообщение: Invalid argument to date encode"),
                          QStringLiteral("Документов :7"),
                          QStringLiteral("Накладные : всего :2, принято: 2, пропущено: 0, удалено: 2"),
                          QStringLiteral("Рег.карточки к накладным : всего :1, принято: 1, пропущено: 0, удалено: 1"),
                          QStringLiteral("Остатки : всего :2, принято: 2, пропущено: 0, удалено: 2"),
                          QStringLiteral("Штрихкоды : всего :1, принято: 1, пропущено: 0, удалено: 1"),
                          QStringLiteral("История движения : всего :1, принято: 1, пропущено: 0, удалено: 1"),
                          QStringLiteral("Импорт данных из ЕГАИС завершен."),
                      }));
    // Sorting by id_extern makes the indexes below stable: 202 comes first and WB-1 second.
    const auto head = LkRows(DB(), nullptr,
                             QStringLiteral("select id, id_extern, number_doc, summary, date_doc, date_shipping, name_org, "
                                            "id_org_extern, inn_org, kpp_org, id_consignee_extern, egais_wbregid, "
                                            "egais_fixnumber, egais_fixdate, systag from import_invoices order by id_extern"));
    ASSERT_EQ(head.size(), 2u);
    // No Identity: the number takes its place; a bad shipping date is none.
    EXPECT_EQ(LkStr(head[0][QStringLiteral("id_extern")]), QStringLiteral("202"));
    // The month 13 costs the waybill its shipping date and one report line, but the waybill is
    // still stored and counted as accepted. A bad document date is treated differently, as
    // BadDocumentsAreReportedAndKept shows.
    EXPECT_TRUE(head[0][QStringLiteral("date_shipping")].IsNull());
    EXPECT_EQ(LkDouble(head[0][QStringLiteral("summary")]), 1503.0);
    const TLkRow& w = head[1];
    EXPECT_EQ(LkStr(w[QStringLiteral("id_extern")]), QStringLiteral("WB-1"));
    EXPECT_EQ(LkStr(w[QStringLiteral("systag")]), QStringLiteral("ЕГАИС"));
    // 1 and 3 at 10.005 (four decimals kept per price): 40.02.
    EXPECT_EQ(LkDouble(w[QStringLiteral("summary")]), 40.02);
    EXPECT_EQ(LkStr(w[QStringLiteral("name_org")]), QStringLiteral("ООО \"Поставщик\""));
    EXPECT_EQ(LkStr(w[QStringLiteral("id_org_extern")]), QStringLiteral("010000000001"));
    EXPECT_EQ(LkStr(w[QStringLiteral("kpp_org")]), QStringLiteral("770101001"));
    EXPECT_EQ(LkStr(w[QStringLiteral("id_consignee_extern")]), QStringLiteral("030000000001"));
    // This id comes from the registration card; it stays null as long as no card has been accepted
    // for the waybill.
    EXPECT_EQ(LkStr(w[QStringLiteral("egais_wbregid")]), QStringLiteral("TTN-0001"));
    EXPECT_EQ(LkStr(w[QStringLiteral("egais_fixnumber")]), QStringLiteral("FIX-1"));
    EXPECT_EQ(w[QStringLiteral("egais_fixdate")].ToDateTime(), EncodeDate(2026, 12, 2));
    EXPECT_EQ(w[QStringLiteral("date_doc")].ToDateTime(), EncodeDate(2026, 12, 1));
    const int64_t id = LkInt64(w[QStringLiteral("id")]);
    // The package holds the documents as the module served them.
    EXPECT_EQ(Entry(QStringLiteral("import_invoices"), id, QStringLiteral("waybill_v4.xml")), FixtureText(QStringLiteral("WayBill_v4/1")));
    // The card and the history join the waybill in the same package under fixed names, so adding
    // one must keep the files already there. The comparison is byte for byte.
    EXPECT_EQ(Entry(QStringLiteral("import_invoices"), id, QStringLiteral("formbreginfo.xml")), FixtureText(QStringLiteral("FORM2REGINFO/3")));
    EXPECT_EQ(Entry(QStringLiteral("import_invoices"), id, QStringLiteral("historyf2reg.xml")), FixtureText(QStringLiteral("TTNHISTORYF2REG/4")));
    // Sorting by id gives the positions in the order they were inserted, which the checks on
    // rows[0] and rows[1] depend on.
    const auto rows = LkRows(DB(), nullptr,
                             QStringLiteral("select id, name, quantity, price, capacity, code, vcode, code_producer, inn_producer, "
                                            "code_iso_num_country, egais_regid, egais_bregid, egais_informbregid from "
                                            "import_invoices_rows where id_import_invoices = :id order by id"),
                             {{QStringLiteral("id"), Variant(id)}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(LkStr(rows[0][QStringLiteral("name")]), QStringLiteral("Водка \"Тестовая\" /0.75"));
    EXPECT_EQ(LkStr(rows[1][QStringLiteral("name")]), QStringLiteral("Настойка \"Тестовая\""));
    EXPECT_EQ(LkStr(rows[0][QStringLiteral("code_producer")]), QStringLiteral("020000000001"));
    EXPECT_EQ(LkStr(rows[0][QStringLiteral("code_iso_num_country")]), QStringLiteral("643"));
    EXPECT_EQ(LkStr(rows[0][QStringLiteral("egais_regid")]), QStringLiteral("FA-0001"));
    EXPECT_EQ(LkStr(rows[0][QStringLiteral("egais_bregid")]), QStringLiteral("FB-0001"));
    // This id is written by the registration card, one per position, and is kept apart from
    // egais_bregid: the first row holds FB-0001 in one column and FB-1001 in the other.
    EXPECT_EQ(LkStr(rows[0][QStringLiteral("egais_informbregid")]), QStringLiteral("FB-1001"));
    EXPECT_EQ(LkStr(rows[1][QStringLiteral("egais_informbregid")]), QStringLiteral("FB-1002"));
    // Six marks in all. Those outside a box have a null box number and not an empty string, so the
    // two counts do not overlap.
    EXPECT_EQ(Count("select count(*) from import_invoices_marks where boxnumber = 'BOX-1'"), 3);
    EXPECT_EQ(Count("select count(*) from import_invoices_marks where boxnumber is null"), 3);
    const auto rests = LkRows(DB(), nullptr,
                              QStringLiteral("select reg_id, egais_dt, informf1regid, producer_type, producer_clientregid, "
                                             "quantity from rests_egais order by reg_id"));
    ASSERT_EQ(rests.size(), 2u);
    // The fraction of a second survives: the stored time is 14:07:09.250.
    EXPECT_EQ(rests[0][QStringLiteral("egais_dt")].ToDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 250));
    EXPECT_EQ(LkStr(rests[0][QStringLiteral("producer_type")]), QStringLiteral("UL"));
    EXPECT_TRUE(rests[1][QStringLiteral("informf1regid")].IsNull());
    EXPECT_EQ(LkStr(rests[1][QStringLiteral("producer_type")]), QStringLiteral("FO"));
    // One row for QR-1 and one for QRS-1: balances and shop-floor balances leave the same answer
    // text.
    EXPECT_EQ(Count("select count(*) from export_docs_egais where answer_ticket1_text = 'Остатки приняты'"), 2);
    EXPECT_EQ(Count("select count(*) from export_docs_egais where answer_ticket1_text = 'Штрихкоды получены' and "
                    "answer_ticket1_type = 1 and answer_ticket2_type = 1"),
              1);
    // The calculated code goes to the row of the mark itself, found by its number, with the same
    // padding to 19 digits that AlcCodeFromBarcode checks.
    EXPECT_EQ(LkStr(LkValue(DB(), nullptr, QStringLiteral("select alccode_calc from barcodes_egais where product_number = '000000001'"))),
              QStringLiteral("0000000000000000001"));
    EXPECT_FALSE(Waiting(QStringLiteral("WayBill_v4/1")));
    // The balances were kept as log files too.
    EXPECT_EQ(QDir(GetAppDataFolder() + QStringLiteral("/Logs/EgaisRests")).entryList(QDir::Files).size(), 2);

    // Nothing new the second time.
    EXPECT_EQ(Run(), (QStringList{QStringLiteral("Импорт данных из ЕГАИС:"), QStringLiteral("Документов :0"),
                                  QStringLiteral("Импорт данных из ЕГАИС завершен.")}));

    // A ticket on the shop's answer to the waybill.
    LkExec(DB(), nullptr, QStringLiteral("update import_invoices set egais_answer_transportid = 'ANS-1' where id = :id"),
           {{QStringLiteral("id"), Variant(id)}});
    // The ticket finds its waybill through the transport id of the shop's answer, so that id is
    // set on the row before the ticket is put.
    Put(QStringLiteral("Ticket/5"));
    EXPECT_EQ(Run()[2], QStringLiteral("Тикеты : всего :1, принято: 1, пропущено: 0, удалено: 1"));
    const TLkRow t = LkRows(DB(), nullptr,
                            QStringLiteral("select egais_answer_ticket1_type, egais_answer_ticket1_dt, egais_answer_ticket1_text "
                                           "from import_invoices where id = :id"),
                            {{QStringLiteral("id"), Variant(id)}})
                         .at(0);
    // Type 1 stands for an accepted ticket; TicketRoutes shows 2 for a rejected one.
    EXPECT_EQ(LkInt64(t[QStringLiteral("egais_answer_ticket1_type")]), 1);
    EXPECT_EQ(t[QStringLiteral("egais_answer_ticket1_dt")].ToDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0));
    // The text joins the ticket's conclusion and its comment with a colon.
    EXPECT_EQ(LkStr(t[QStringLiteral("egais_answer_ticket1_text")]), QStringLiteral("Accepted: Документ успешно принят"));
    EXPECT_EQ(Entry(QStringLiteral("import_invoices"), id, QStringLiteral("WaybillAct_v4Ticket1.xml")), FixtureText(QStringLiteral("Ticket/5")));
}

TEST_F(EgaisImportTest, DuplicatesAndDeletedRows)
{
    // Keeps the waybill in the module after it is read, so that the next two runs meet the same
    // document again.
    ini->SetEgaisDeleteDocsFromSiteAfterRead(false);
    Put(QStringLiteral("WayBill_v4/1"));
    EXPECT_EQ(Run()[1], QStringLiteral("Документов :1"));
    const QStringList second = Run();
    EXPECT_EQ(second[1], QStringLiteral("Ошибка: накладная ") + A(QStringLiteral("WayBill_v4/1")) +
                             QStringLiteral(" уже имеется в базе, нельзя ввести ее повторно. Накладная пропущена. Можно "
                                            "пометить старую накладную как удаленную и повторить импорт."));
    // A skipped duplicate counts neither as accepted nor as deleted, and an error line stands
    // above the totals, which moves this one to index 3.
    EXPECT_EQ(second[3], QStringLiteral("Накладные : всего :1, принято: 0, пропущено: 1, удалено: 0"));
    EXPECT_TRUE(Waiting(QStringLiteral("WayBill_v4/1")));
    // The duplicate check passes over rows that have date_deleted. The old row is marked and not
    // removed, so the third run brings the table to two invoices.
    LkExec(DB(), nullptr, QStringLiteral("update import_invoices set date_deleted = current_timestamp"));
    EXPECT_EQ(Run()[2], QStringLiteral("Накладные : всего :1, принято: 1, пропущено: 0, удалено: 0"));
    EXPECT_EQ(Count("select count(*) from import_invoices"), 2);
}

// A waybill whose second position fails leaves nothing behind, so that the
// next run can take it once the module serves it right.
TEST_F(EgaisImportTest, FailedPositionWritesNothing)
{
    QByteArray text = FixtureText(QStringLiteral("WayBill_v4/1"));
    // Takes the marks away from one position and leaves the rest of the waybill whole. If the text
    // is not found, replace changes nothing and the waybill would be imported, so this string has
    // to follow the fixture exactly.
    text.replace("<ce:amclist><ce:amc>22N00004</ce:amc><ce:amc>22N00005</ce:amc><ce:amc>22N00006</ce:amc></ce:amclist>", "");
    Put(QStringLiteral("WayBill_v4/1"), text);
    const QStringList report = Run();
    EXPECT_EQ(report[1], QStringLiteral("Ошибка при сохранении состава документа ") + A(QStringLiteral("WayBill_v4/1")) +
                             QStringLiteral(": Неожиданный формат состава документа: не найдено поле MarkInfo/boxpos/amclist/amc"));
    // The position before the failing one was in order, so zeros in all three tables show that the
    // waybill is written as a whole or not at all.
    EXPECT_EQ(Count("select count(*) from import_invoices"), 0);
    EXPECT_EQ(Count("select count(*) from import_invoices_rows"), 0);
    EXPECT_EQ(Count("select count(*) from import_invoices_marks"), 0);
    EXPECT_TRUE(Waiting(QStringLiteral("WayBill_v4/1")));
    // The corrected text takes the same number. It is accepted at once because the failed attempt
    // left no row for the duplicate check to find.
    Put(QStringLiteral("WayBill_v4/1"));
    EXPECT_EQ(Run()[2], QStringLiteral("Накладные : всего :1, принято: 1, пропущено: 0, удалено: 1"));
}

TEST_F(EgaisImportTest, RunFailures)
{
    const QString head = QStringLiteral("Импорт данных из ЕГАИС:");
    // The fixed part of the message; whatever the transport gives as its reason is appended after
    // it.
    const QString notReceived =
        QStringLiteral("Ошибка: Данные не получены, проверьте функциональность транспортного модуля по адресу: ") + url +
        QStringLiteral(". Причина: ");
    // A list that cannot be read is named with the parser's reason; nothing
    // listed in it is taken, whatever it held before it broke off.
    Put(QStringLiteral("WayBill_v4/1"));
    SetFile("mode", "garbage");
    QStringList report = Run();
    // Just the heading and the error: a list that cannot be used ends the run before the totals
    // and before the closing line.
    ASSERT_EQ(report.size(), 2);
    EXPECT_TRUE(report[1].startsWith(
        QStringLiteral("Ошибка: Ошибка разбора XML (список документов транспортного модуля ЕГАИС, строка 1, позиция ")))
        << report[1].toStdString();
    SetFile("mode", "");
    // The stub puts its own address in place of {base}. The first entry is complete and names a
    // waybill that exists, so the zero count below shows that a readable beginning of a broken
    // list is not used.
    SetFile("list.xml", "<A><url>{base}/opt/out/WayBill_v4/1</url><url>{base}/opt/out/Tick");
    report = Run();
    ASSERT_EQ(report.size(), 2);
    EXPECT_TRUE(report[1].startsWith(QStringLiteral("Ошибка: Ошибка разбора XML (список документов транспортного модуля ЕГАИС")))
        << report[1].toStdString();
    // A body of nothing but white space has its own message and is not reported as a parsing
    // error.
    SetFile("list.xml", " \r\n");
    EXPECT_EQ(Run(), (QStringList{head, QStringLiteral("Ошибка: Транспортный модуль ЕГАИС прислал пустой список документов")}));
    EXPECT_EQ(Count("select count(*) from import_invoices"), 0);
    EXPECT_TRUE(Waiting(QStringLiteral("WayBill_v4/1")));
    // From here the stub has to answer by its mode again and not with the prepared text.
    QFile::remove(module.dir.filePath(QStringLiteral("list.xml")));
    // An unreachable or refusing module: the transport's reason after the
    // message.
    SetFile("mode", "silence");
    report = Run();
    ASSERT_EQ(report.size(), 2);
    // Only the beginning is compared, because the rest of the text comes from the network layer.
    // The refusal below is compared whole, as its status and its reason come from the stub.
    EXPECT_TRUE(report[1].startsWith(notReceived + QStringLiteral("Ошибка запроса ") + url + QStringLiteral("/opt/out: ")))
        << report[1].toStdString();
    SetFile("mode", "refuse");
    EXPECT_EQ(Run(), (QStringList{head, notReceived + QStringLiteral("Транспортный модуль ЕГАИС ответил 503 (Service "
                                                                     "Unavailable): нет связи с ключом")}));
    EXPECT_EQ(Count("select count(*) from import_invoices"), 0);
    SetFile("mode", "");
    // Well-formed and naming a waybill that exists, yet refused: the root's name has to be A in
    // upper case, and the message quotes the name received.
    SetFile("list.xml", "<a><url>{base}/opt/out/WayBill_v4/1</url></a>");
    EXPECT_EQ(Run(), (QStringList{head, QStringLiteral("Ошибка: Полученные данные имеют неверный формат (имя ROOT = a)")}));
    // Unexpected children and kinds are reported and skipped; a list whose
    // root carries a prefix is taken.
    SetFile("list.xml", "<ns:A xmlns:ns='urn:x'><URL>{base}/opt/out/ActWriteOff/1</URL><sign>x</sign><ver>2</ver></ns:A>");
    // The three children are treated in three ways. The unsupported kind is reported and still
    // counted among the documents, sign is reported and counted as an unknown entry, and ver
    // passes without a line. None of them stops the run, so the closing line is there.
    EXPECT_EQ(Run(), (QStringList{head, QStringLiteral("Ошибка: Неожиданный тип документа ") + url +
                                            QStringLiteral("/opt/out/ActWriteOff/1. Документ проигнорирован."),
                                  QStringLiteral("Ошибка: Неожиданный элемент списка: sign. Элемент проигнорирован."),
                                  QStringLiteral("Неизвестных записей в списке: 1"), QStringLiteral("Документов :1"),
                                  QStringLiteral("Неизвестных документов в списке: 1"),
                                  QStringLiteral("Импорт данных из ЕГАИС завершен.")}));
}

// Bad documents: their report line, nothing written, the document kept, the
// summary still written.
TEST_F(EgaisImportTest, BadDocumentsAreReportedAndKept)
{
    QByteArray noPrice = FixtureText(QStringLiteral("WayBill_v4/1"));
    // Removes the price of the position with FA-0002 and leaves the other one. The line break and
    // the spaces are part of the match, so changing the fixture's indentation would leave the
    // price in place.
    noPrice.replace("<wb:Price>10.005</wb:Price>\n          <wb:FARegId>FA-0002", "<wb:FARegId>FA-0002");
    QByteArray noDate = FixtureText(QStringLiteral("WayBill_v3/2"));
    // A day of one digit is refused because the format asks for two. This is the waybill's own
    // date, without which the waybill is not stored.
    noDate.replace("<wb:Date>2026-12-02</wb:Date>", "<wb:Date>2026-12-2</wb:Date>");
    QByteArray badRests = FixtureText(QStringLiteral("ReplyRestsShop_v2/7"));
    badRests.replace("2024-03-05T10:00:00", "2024-3-5T10:00:00");
    Put(QStringLiteral("WayBill_v4/1"), noPrice);
    Put(QStringLiteral("WayBill_v3/2"), noDate);
    Put(QStringLiteral("Ticket/9"), "this is not XML", QStringLiteral("T-9"));
    Put(QStringLiteral("ReplyRestsShop_v2/7"), badRests, QStringLiteral("QRS-1"));
    SetFile("mode", "");
    const QStringList report = Run();
    const QStringList expected{
        QStringLiteral("Импорт данных из ЕГАИС:"),
        QStringLiteral("Ошибка: неправильный формат даты в накладной ") + A(QStringLiteral("WayBill_v3/2")) +
            QStringLiteral(", ожидается YYYY-MM-DD, текст: \"2026-12-2\""),
        QStringLiteral("Ошибка: Неожиданный формат состава документа ") + A(QStringLiteral("WayBill_v4/1")) +
            QStringLiteral(", не найдено поле \"Document/WayBill_v4/Content/Position/Price\""),
    };
    // Stops the test here if lines are missing, since the checks below read report[3] and
    // report[4] directly.
    ASSERT_GE(report.size(), 8);
    EXPECT_EQ(report.mid(0, 3), expected);
    // A document that is not XML, or a balance date that is no number, ends
    // that document only.
    EXPECT_TRUE(report[3].startsWith(QStringLiteral("Ошибка: ") + A(QStringLiteral("Ticket/9")) + QStringLiteral(": "))) << report[3].toStdString();
    EXPECT_TRUE(report[4].startsWith(QStringLiteral("Ошибка: ") + A(QStringLiteral("ReplyRestsShop_v2/7")) + QStringLiteral(": "))) << report[4].toStdString();
    EXPECT_EQ(report.last(), QStringLiteral("Импорт данных из ЕГАИС завершен."));
    EXPECT_TRUE(report.contains(QStringLiteral("Тикеты : всего :1, принято: 0, пропущено: 1, удалено: 0")));
    EXPECT_EQ(Count("select count(*) from import_invoices"), 0);
    EXPECT_EQ(Count("select count(*) from rests_egais"), 0);
    EXPECT_TRUE(Waiting(QStringLiteral("Ticket/9")));

    // A document the module answers with an error status stays, and the line
    // names the status.
    SetFile("mode", "404");
    const QStringList missing = Run();
    EXPECT_TRUE(missing.contains(QStringLiteral("Ошибка: Накладная не получена,  адрес: ") + A(QStringLiteral("WayBill_v4/1")) +
                                 QStringLiteral(" (HTTP 404)")));
    EXPECT_TRUE(Waiting(QStringLiteral("WayBill_v4/1")));
}

// Where a ticket goes by the type of the document it answers.
TEST_F(EgaisImportTest, TicketRoutes)
{
    const int64_t exportId = LkInt64(LkExec(
        DB(), nullptr, QStringLiteral("insert into export_docs_egais (doc_type, transportid) values ('W', 'OUT-1') returning id")));
    // One ticket with both results, opposite on purpose: Result says rejected with c1 and
    // OperationResult says Accepted with c2. The text stored afterwards shows which of the two was
    // used. The prefixes differ from block to block and must not matter.
    const QByteArray both =
        "<ns:Documents xmlns:ns='urn:n' xmlns:tc='urn:t'><ns:Document><ns:Ticket><tc:TicketDate>2024-03-05</tc:TicketDate>"
        "<tc:DocType>%TYPE%</tc:DocType><tc:Result><tc:Conclusion>rejected</tc:Conclusion><tc:Comments>c1</tc:Comments></tc:Result>"
        "<tc:OperationResult><tc:OperationResult>Accepted</tc:OperationResult><tc:OperationComment>c2</tc:OperationComment>"
        "</tc:OperationResult></ns:Ticket></ns:Document></ns:Documents>";
    // The type of the answered document decides. Waybills and write-off acts take OperationResult
    // and fill the second ticket's columns; the balance query takes Result and fills the first
    // ticket's.
    const struct {
        const char* Type;
        const char* Column;  // the TEXT column written, '' when refused
        const char* Text;
        const char* Entry;
    } cases[] = {
        {"WayBill_v3", "ANSWER_TICKET2_TEXT", "Accepted: c2", "Ticket2_TransferToShop.xml"},
        {"ActWriteOff_v3", "ANSWER_TICKET2_TEXT", "Accepted: c2", "Ticket2_TransferToShop.xml"},
        {"QueryRests_v2", "ANSWER_TICKET1_TEXT", "rejected: c1", "Ticket1_QueryRests.xml"},
        {"Unknown_Doc", "", "", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Clears what the previous case wrote, so that a ticket that went nowhere cannot pass on
        // old values. The transport id stays, since the next ticket is matched by it.
        LkExec(DB(), nullptr,
               QStringLiteral("update export_docs_egais set answer_ticket1_text = null, answer_ticket2_text = null, packdata = null"));
        QByteArray text = both;
        text.replace("%TYPE%", c.Type);
        // A new number for each case, so one case's document is not mistaken for another's.
        const QString rel = QStringLiteral("Ticket/%1").arg(++n);
        Put(rel, text, QStringLiteral("OUT-1"));
        const QStringList report = Run();
        if (!*c.Column) {
            // The message gives the type in upper case although the ticket has Unknown_Doc.
            EXPECT_EQ(report[1], QStringLiteral("Ошибка: неожиданный тип тикета \"UNKNOWN_DOC\", документ проигнорирован"));
            EXPECT_TRUE(Waiting(rel));
            continue;
        }
        // The first 15 characters are the common prefix: ANSWER_TICKET2_TEXT gives
        // ANSWER_TICKET2_, to which TYPE and DT are added for the two neighbouring columns.
        const QString col = QString::fromUtf8(c.Column);
        const TLkRow r = LkRows(DB(), nullptr,
                                QStringLiteral("select ") + col + QStringLiteral(" t, ") + col.left(15) +
                                    QStringLiteral("TYPE y, ") + col.left(15) + QStringLiteral("DT d from export_docs_egais"))
                             .at(0);
        EXPECT_EQ(LkStr(r[QStringLiteral("t")]), QString::fromUtf8(c.Text)) << c.Type;
        EXPECT_EQ(LkInt64(r[QStringLiteral("y")]), QString::fromUtf8(c.Text).startsWith(u'A') ? 1 : 2) << c.Type;
        // The ticket gives a date without a time, which is stored as midnight.
        EXPECT_EQ(r[QStringLiteral("d")].ToDateTime(), EncodeDate(2024, 3, 5)) << c.Type;
        EXPECT_EQ(Entry(QStringLiteral("export_docs_egais"), exportId, QString::fromUtf8(c.Entry)), text) << c.Type;
        EXPECT_FALSE(Waiting(rel)) << c.Type;
    }
}

// The module is asked as the program always asked it: HTTP/1.0 with
// keep-alive, the Synapse user agent, straight to it whatever proxy the
// environment names.
TEST_F(EgaisImportTest, RequestSettings)
{
    // The variable belongs to the whole process, so its value is kept and put back below. It
    // points at a local port where no proxy is expected; a request sent through it would not reach
    // the stub.
    const QByteArray proxy = qgetenv("http_proxy");
    qputenv("http_proxy", "http://127.0.0.1:9");
    QByteArray body;
    TEgaisTransport t(url);
    EXPECT_TRUE(t.ListDocuments(body));
    // qgetenv returns an empty array for a variable that is not set, and in that case it is
    // removed again and not left behind as an empty one.
    if (proxy.isEmpty())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", proxy);
    // The stub notes the request it received last, so this is read before the calls below replace
    // it.
    QFile f(module.dir.filePath(QStringLiteral("last_request")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString r = QString::fromLatin1(f.readAll());
    EXPECT_TRUE(r.startsWith(QStringLiteral("GET /opt/out HTTP/1.0\n"))) << r.toStdString();
    EXPECT_TRUE(r.contains(QStringLiteral("Connection: keep-alive"), Qt::CaseInsensitive)) << r.toStdString();
    EXPECT_TRUE(r.contains(QStringLiteral("User-Agent: Mozilla/4.0 (compatible; Synapse)"))) << r.toStdString();
    // A document the module does not have is not received.
    EXPECT_FALSE(t.GetDocument(url + QStringLiteral("/opt/out/Ticket/404"), body));
    // The call returns false, and the status stays readable afterwards. This is what lets a report
    // line end in (HTTP 404).
    EXPECT_EQ(t.LastStatus(), 404);
    EXPECT_FALSE(t.DeleteDocument(url + QStringLiteral("/opt/out/Ticket/404")));
}

// Registration cards: on an imported waybill (a size that does not match
// changes nothing; a bad position stops the walk and the header is still
// registered), and on a waybill the shop sent (kept in its package only).
TEST_F(EgaisImportTest, RegistrationCards)
{
    Put(QStringLiteral("WayBill_v4/1"));
    Run();
    const int64_t id = LkInt64(LkValue(DB(), nullptr, QStringLiteral("select id from import_invoices")));
    QByteArray more = FixtureText(QStringLiteral("FORM2REGINFO/3"));
    // Adds a third position to a card for a waybill that has two. The sizes are compared before
    // anything is written, so the header keeps its null id.
    more.replace("</wbr:Content>", "<wbr:Position><wbr:Identity>3</wbr:Identity><wbr:InformF2RegId>X</wbr:InformF2RegId></wbr:Position></wbr:Content>");
    Put(QStringLiteral("FORM2REGINFO/3"), more);
    EXPECT_EQ(Run()[1], QStringLiteral("Ошибка: накладная с идентификатором WB-1, датой 01.12.2026, ID поставщика 010000000001"
                                       " не совпадает по размеру с информаией в рег.карточке ") +
                            A(QStringLiteral("FORM2REGINFO/3")));
    EXPECT_EQ(Count("select count(*) from import_invoices where egais_wbregid is not null"), 0);

    QByteArray zero = FixtureText(QStringLiteral("FORM2REGINFO/3"));
    // The first position stays valid and the second gets the number 0, which no row can have.
    zero.replace("<wbr:Identity>2</wbr:Identity>", "<wbr:Identity>0</wbr:Identity>");
    Put(QStringLiteral("FORM2REGINFO/3"), zero);
    const QStringList report = Run();
    EXPECT_EQ(report[1], QStringLiteral("Ошибка: элемент Identity для строки в рег.карточке ") + A(QStringLiteral("FORM2REGINFO/3")) +
                             QStringLiteral(" имеет неверное значение: 0"));
    // The card counts as accepted and is deleted from the module despite the error line. The row
    // before the bad position keeps its FB-1001, the other stays null, and the header is
    // registered.
    EXPECT_EQ(report[3], QStringLiteral("Рег.карточки к накладным : всего :1, принято: 1, пропущено: 0, удалено: 1"));
    EXPECT_EQ(Count("select count(*) from import_invoices_rows where egais_informbregid = 'FB-1001'"), 1);
    EXPECT_EQ(Count("select count(*) from import_invoices_rows where egais_informbregid is null"), 1);
    EXPECT_EQ(LkStr(LkValue(DB(), nullptr, QStringLiteral("select egais_wbregid from import_invoices"))), QStringLiteral("TTN-0001"));
    // The package takes the card exactly as served, with the bad position in it.
    EXPECT_EQ(Entry(QStringLiteral("import_invoices"), id, QStringLiteral("formbreginfo.xml")), zero);
    // A second card of a registered waybill is refused.
    Put(QStringLiteral("FORM2REGINFO/3"));
    EXPECT_TRUE(Run()[1].contains(QStringLiteral(" уже имеет регистрацию,  нельзя провести сохранение информации по рег.карточке ")));

    // The refused card is still in the module. Without this removal the next run would list it
    // too, and the totals below would not be 1.
    QFile::remove(module.dir.filePath(QStringLiteral("out/FORM2REGINFO/3.xml")));
    const int64_t out = LkInt64(LkExec(
        DB(), nullptr, QStringLiteral("insert into export_docs_egais (doc_type, transportid) values ('W', 'OUT-7') returning id")));
    Put(QStringLiteral("FORM2REGINFO/4"), FixtureText(QStringLiteral("FORM2REGINFO/3")), QStringLiteral("OUT-7"));
    // Skipped and deleted at once: the card changes no imported waybill, but it has been stored
    // with the document sent and need not be read again.
    EXPECT_EQ(Run()[2], QStringLiteral("Рег.карточки к накладным : всего :1, принято: 0, пропущено: 1, удалено: 1"));
    // The entry is named after the address, as EgaisDocumentFileName does it, and not
    // formbreginfo.xml as in the package of an imported waybill.
    EXPECT_EQ(Entry(QStringLiteral("export_docs_egais"), out, QStringLiteral("FORM2REGINFO_4.xml")),
              FixtureText(QStringLiteral("FORM2REGINFO/3")));
}

}  // namespace
