// The shop's own EGAIS documents (answers to supplier waybills, write-off
// acts, outgoing waybills) against the stub module: what it received (checked
// by xmllint and against golden texts), what the database recorded (the
// packages read by Python's zipfile) and every refusal before posting.
#include "core/ClientDataSet.h"
#include "core/tests/LogGrowth.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/Zip.h"
#include "core/tests/http_servers.h"
#include "datamodule/LookupSql.h"
#include "db/testing/DbTestFixture.h"
#include "marking/EgaisOutgoing.h"
#include "marking/EgaisScripts.h"
#include "marking/EgaisTransport.h"
#include "scripting/Script.h"
#include "settings/MyDBIniFile.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Rel is joined after a slash, so callers give a path under egais without a leading one, such as
// out/WayBill_v4/1.xml. The root comes from the build as ORV_TEST_DATA_DIR.
QString Data(const QString& Rel) { return QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/egais/") + Rel; }
QByteArray ReadFile(const QString& Path)
{
    // A file that cannot be opened reads as empty bytes, the same as an empty file. A wrong golden
    // name or a post that did not arrive therefore shows up in the caller's comparison, not here.
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Has the form the documents carry. It fills @DATE@ in the golden answers and is the expected date
// of an act sent with a zero date.
QString Today() { return FormatDateTime(QStringLiteral("yyyy-mm-dd"), Date()); }

// Runs python3 with a program and arguments; gives its output.
QString Python(const QString& Program, const QStringList& Args)
{
    // With -c the program sees Args from sys.argv[1] on. Only standard output is returned, trimmed
    // so that the newline of print does not enter a comparison; a script that fails before
    // printing gives an empty string.
    TTestProcess py;
    py.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), Program} + Args);
    py.waitForFinished(kTestEventWaitMs);
    return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
}

// Runs the stub module as a child process and talks to it through files in module.dir. SetFile
// writes its switches (post_mode, reply, reply_status), while Posts, Posted and Lint look at what
// it stored under posts. Imported prepares the database side, and Package and PackageEntry read
// back what the program recorded there.
class EgaisOutgoingTest : public DbTest {
protected:
    // The application's file name is pointed into the temporary folder before the settings object
    // is made. The module has to be running before the URL is built, because the URL needs its
    // port.
    void SetUp() override
    {
        SetAppFileName(data.filePath(QStringLiteral("orvcash")));
        ini = std::make_unique<TMyDBIniFile>(DB());
        // The same id stands as id_consignee_extern in Imported, so the imported waybills are
        // addressed to this shop.
        ini->SetEgaisFSRAR_ID(QStringLiteral("030000000001"));
        ini->SetEgaisRTLLogs(false);
        QFile script(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/marking/tests/egais_stub.py"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        // The stub gets the folder as its argument, and the test reads and writes the same folder.
        // A fatal failure here leaves SetUp, and the test body is then not run.
        ASSERT_TRUE(module.Start(QString::fromUtf8(script.readAll()), {module.dir.path()}));
        url = QStringLiteral("http://127.0.0.1:%1").arg(module.port);
        // Marks go before rows and rows before their documents; outgoing documents go before
        // incoming ones, and those before the imported ones they point to, so a reference does not
        // hold up a delete. Several tests count whole tables and need them empty at the start.
        for (const char* t : {"delete from out_invoices_marks", "delete from out_invoices_rows", "delete from out_invoices",
                              "delete from in_invoices_rows", "delete from in_invoices", "delete from import_invoices_marks",
                              "delete from import_invoices_rows", "delete from import_invoices", "delete from export_docs_egais_rows",
                              "delete from export_docs_egais"})
            LkExec(DB(), nullptr, QString::fromUtf8(t));
    }
    void TearDown() override { SetAppFileName(QString()); }
    // Opening for writing truncates the file, so an empty text clears a switch such as post_mode.
    // The assertion leaves this helper alone: the test goes on after it, with the failure noted.
    void SetFile(const char* Name, const QByteArray& Text)
    {
        QFile f(module.dir.filePath(QString::fromUtf8(Name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text);
    }
    // The stored files are numbered from 0, so this count is also the number the next one will
    // get. Tests compare it before and after a call to prove whether anything was sent.
    int Posts() const { return int(QDir(module.dir.filePath(QStringLiteral("posts"))).entryList({QStringLiteral("*.bin")}).size()); }
    // The last document the module received, and "<path> <field> <file>".
    QByteArray Posted(QString* Part = nullptr) const
    {
        // With three posts stored the last files are 2.xml and 2.part. Before the first post the
        // number is -1, no such file exists, and both texts come out empty.
        const QString n = QString::number(Posts() - 1);
        if (Part)
            *Part = QString::fromUtf8(ReadFile(module.dir.filePath(QStringLiteral("posts/") + n + QStringLiteral(".part"))));
        return ReadFile(module.dir.filePath(QStringLiteral("posts/") + n + QStringLiteral(".xml")));
    }
    // xmllint's verdict on the last document received ("" when well-formed).
    QString Lint() const
    {
        TTestProcess p;
        // No schema is given, so this checks well-formedness and not the document's structure;
        // --noout keeps xmllint from echoing the document. On failure its error text becomes the
        // result, so the comparison in the test prints the reason.
        p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), module.dir.filePath(QStringLiteral("posts/") + QString::number(Posts() - 1) + QStringLiteral(".xml"))});
        p.waitForFinished(kTestEventWaitMs);
        return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
    }
    // The entries of a stored package, by Python's zipfile: name=text lines.
    static QStringList Package(const QString& Table, int64_t Id)
    {
        // A table name cannot be a query parameter, so it is joined into the text; the tests pass
        // it as a literal. The id does go as a parameter, in 64 bits.
        const QByteArray zip = LkValue(DB(), nullptr, QStringLiteral("select packdata from ") + Table + QStringLiteral(" where id = :id"),
                                       {{QStringLiteral("id"), Variant(Id)}})
                                   .ToBytes();
        // The folder is removed when this object goes out of scope. Python waits for its process
        // to end, so the archive is still there while it is being read.
        QTemporaryDir d;
        QFile f(d.filePath(QStringLiteral("p.zip")));
        f.open(QIODevice::WriteOnly);
        f.write(zip);
        // Closing writes out what QFile still holds in its buffer; without it Python could open an
        // archive cut short.
        f.close();
        // A reader other than the program's own checks that the package is a proper archive. Names
        // come in the order of the archive's directory, so comparing lists also checks the order
        // in which entries were added. No output at all gives a list of one empty string, not an
        // empty list.
        return Python(QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                     "for n in z.namelist(): print(n)"),
                      {f.fileName()})
            .split(u'\n');
    }
    // Takes one entry out with the program's own ZipExtractSS, unlike Package, which goes through
    // Python. The call's result is not looked at; the tests compare the bytes instead.
    static QByteArray PackageEntry(const QString& Table, int64_t Id, const QString& Name)
    {
        const QByteArray zip = LkValue(DB(), nullptr, QStringLiteral("select packdata from ") + Table + QStringLiteral(" where id = :id"),
                                       {{QStringLiteral("id"), Variant(Id)}})
                                   .ToBytes();
        QByteArray out;
        ZipExtractSS(zip, out, Name);
        return out;
    }

    // An imported supplier's waybill: the stored file (a name in the
    // package), rows of quantity:refused:informbregid:bregid and their marks
    // (a "!" before a refused one).
    struct TImpRow {
        // Refused may be larger than Quantity, and the answers test uses that with 10 and 12. Both
        // are stored as given; what was accepted is worked out by the code under test.
        double Quantity, Refused;
        const char* InformB;
        const char* BReg;
        QStringList Marks;
    };
    // Builds the package first, then the header that holds it, then the rows and their marks,
    // since each insert needs the id the one before it returned. An empty Fixture stores a tiny
    // document under Entry, which gives a readable package without a supplier's waybill when Entry
    // is other.xml.
    static int64_t Imported(const QString& Fixture, const QString& Entry, const std::vector<TImpRow>& Rows, const QString& Number = QStringLiteral("101"))
    {
        QByteArray pack;
        if (!Fixture.isEmpty())
            ZipAddStream(QString(), &pack, ReadFile(Data(Fixture)), Entry);
        else
            ZipAddStream(QString(), &pack, QByteArray("<x/>"), Entry);
        // The parties, the date and the registration number are fixed, and the golden texts rely
        // on them. A test varies the package, the document number and the rows.
        const int64_t id = LkInt64(LkExec(
            DB(), nullptr,
            QStringLiteral("insert into import_invoices (systag, number_doc, date_doc, id_consignee_extern, inn_consignee, kpp_consignee, "
                           "id_org_extern, inn_org, kpp_org, egais_wbregid, packdata) values ('ЕГАИС', :n, '2026-12-01', "
                           "'030000000001', '7702000002', '770201001', '010000000001', '7701000001', '770101001', 'TTN-0001', :p) "
                           "returning id"),
            {{QStringLiteral("n"), Variant(Number)}, {QStringLiteral("p"), Variant::FromBytes(pack)}}));
        for (const TImpRow& r : Rows) {
            // The rows of a waybill share product, volume, strength and price, so a test tells
            // them apart by their two registration ids and their quantities.
            const int64_t row = LkInt64(LkExec(
                DB(), nullptr,
                QStringLiteral("insert into import_invoices_rows (id_import_invoices, quantity, quantity_refused, egais_informbregid, "
                               "egais_bregid, product_type, code, capacity, alcvolume, vcode, price) values (:d, :q, :r, :i, :b, 'АП', "
                               "'0000000000000000001', 0.75, 40, '200', 100) returning id"),
                {{QStringLiteral("d"), Variant(id)},
                 {QStringLiteral("q"), Variant(r.Quantity)},
                 {QStringLiteral("r"), Variant(r.Refused)},
                 {QStringLiteral("i"), Variant(QString::fromUtf8(r.InformB))},
                 {QStringLiteral("b"), Variant(QString::fromUtf8(r.BReg))}}));
            // The leading "!" is a sign of the test's own and is not stored: "!22N&03" becomes
            // barcode 22N&03 with isrefused 1, while "22N04" is stored as it is with 0.
            for (const QString& m : r.Marks)
                LkExec(DB(), nullptr,
                       QStringLiteral("insert into import_invoices_marks (id_import_invoices_rows, barcode, isrefused) values (:r, :b, :f)"),
                       {{QStringLiteral("r"), Variant(row)},
                        {QStringLiteral("b"), Variant(m.startsWith(u'!') ? m.mid(1) : m)},
                        {QStringLiteral("f"), Variant(m.startsWith(u'!') ? 1 : 0)}});
        }
        return id;
    }

    // Members are destroyed in reverse order: the settings object goes first, then the server, and
    // this folder last, after both that may have used it.
    QTemporaryDir data;
    testsrv::ChildServer module;
    QString url;
    std::unique_ptr<TMyDBIniFile> ini;
};

// ------------------------------------------------------------------ answers

TEST_F(EgaisOutgoingTest, AnswersOfEveryTypeAndVersion)
{
    // The stored entry is named waybill_v4.xml in each case while the posting path changes with
    // the fixture, so the version of the answer must come from the document's content. Type 7 is
    // expected to send the golden text of type 3 for version 2, yet answer_type keeps 7. Type 4
    // goes to a path of its own, without a version.
    const struct {
        int Type;
        const char* Fixture;  // stored supplier's waybill
        const char* Golden;
        const char* Path;
    } cases[] = {
        {1, "out/WayBill_v4/1.xml", "answer_1.xml", "/opt/in/WayBillAct_v4"},
        {2, "out/WayBill_v4/1.xml", "answer_2.xml", "/opt/in/WayBillAct_v4"},
        {3, "out/WayBill_v4/1.xml", "answer_3.xml", "/opt/in/WayBillAct_v4"},
        {3, "out/WayBill_v3/2.xml", "answer_3_v3.xml", "/opt/in/WayBillAct_v3"},
        {7, "outgoing/waybill_v2.xml", "answer_3_v2.xml", "/opt/in/WayBillAct_v2"},
        {3, "outgoing/waybill_v1.xml", "answer_3_v.xml", "/opt/in/WayBillAct_v"},
        {4, "out/WayBill_v4/1.xml", "answer_4.xml", "/opt/in/RequestRepealWB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Golden);
        // 10 received and 12 refused is 0; 2.5 keeps its point; marks of
        // the second row: two refused (one with a character to escape).
        const int64_t id = Imported(QString::fromUtf8(c.Fixture), QStringLiteral("waybill_v4.xml"),
                                    {{10, 12, "FB-0001", "FA", {QStringLiteral("22N01"), QStringLiteral("22N02")}},
                                     {2.5, 0, "FB-0002", "FB", {QStringLiteral("!22N&03"), QStringLiteral("22N04"), QStringLiteral("!22N05")}},
                                     {3, 1, "FB-<3>", "FC", {}}});
        QString result;
        // The ampersand and the angle brackets would break the XML if sent as they are, so Lint
        // and the golden text check the escaping. The database must still hold the comment as it
        // was typed, which is compared further down.
        const QString comment = QStringLiteral("Накладная № 101 & <бой>");
        ASSERT_TRUE(ExportEGAISInvoiceConfirm(DB(), url, c.Type, comment, result, id)) << result.toStdString();
        EXPECT_EQ(result, QStringLiteral("Подтверждение отправлено"));
        QString part;
        const QByteArray sent = Posted(&part);
        // The stub notes the path, the form field and the file name in one line. The file name
        // stays the same for all these types and versions, the repeal request included.
        EXPECT_EQ(part, QString::fromUtf8(c.Path) + QStringLiteral(" xml_file @TTNAct1.xml"));
        EXPECT_EQ(Lint(), QString());
        QString golden = QString::fromUtf8(ReadFile(Data(QStringLiteral("outgoing/") + QString::fromUtf8(c.Golden))));
        // The golden files are kept with bare line feeds, while the program sends this document
        // with CR LF.
        golden.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        QString got = QString::fromUtf8(sent);
        if (c.Type == 4) {
            // The request's time of day: checked for its shape, then set aside.
            const int at = got.indexOf(QStringLiteral("<qp:RequestDate>")) + 16;
            // The tag <qp:RequestDate> is 16 characters long, so "at" is the first character of
            // its value. Twenty characters cover a stamp of 19, such as 2026-12-01T09:30:15, and
            // the "<" that must follow it, which rules out fractions or a zone.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d<")).match(got.mid(at, 20)).hasMatch());
            // The date takes the first 10 characters, so at + 10 is the T, and 9 characters cover
            // T09:30:15. The date in front stays and is compared with @DATE@ below.
            got.replace(at + 10, 9, QStringLiteral("T@TIME@"));
        }
        golden.replace(QStringLiteral("@DATE@"), Today());
        EXPECT_EQ(got, golden);
        const auto rec = LkRows(DB(), nullptr,
                                QStringLiteral("select answer_type, answer_comment, egais_answer_transportid, answer_dt from import_invoices where id = :id"),
                                {{QStringLiteral("id"), Variant(id)}});
        EXPECT_EQ(LkStr(rec[0][QStringLiteral("answer_type")]), QString::number(c.Type));
        EXPECT_EQ(LkStr(rec[0][QStringLiteral("answer_comment")]), comment);
        // The stub's transport ids follow the count of posts, filled with zeros to eight digits:
        // after the third post of this loop the record must hold one starting with 00000003.
        EXPECT_EQ(LkStr(rec[0][QStringLiteral("egais_answer_transportid")]), QStringLiteral("%1-0000-0000-0000-000000000000").arg(Posts(), 8, 10, QChar(u'0')));
        // Cuts off "/opt/in/", which is 8 characters, so /opt/in/WayBillAct_v4 gives
        // WayBillAct_v4. The entries in the package are named after it, with _Result for the
        // module's reply.
        const QString docType = QString::fromUtf8(c.Path).mid(8);
        // The supplier's waybill must stay in its place, with the answer and the reply added
        // behind it: the package is extended, not replaced.
        EXPECT_EQ(Package(QStringLiteral("import_invoices"), id),
                  (QStringList{QStringLiteral("waybill_v4.xml"), docType + QStringLiteral(".xml"), docType + QStringLiteral("_Result.xml")}));
        // Compared as bytes, so the copy kept in the database is exactly what went out.
        EXPECT_EQ(PackageEntry(QStringLiteral("import_invoices"), id, docType + QStringLiteral(".xml")), sent);
    }
}

// The real quantity against Python's decimal: "." whatever the locale.
TEST_F(EgaisOutgoingTest, QuantitiesAgainstDecimal)
{
    // The values cover different risks: 0.1 + 0.2 is 0.30000000000000004 as a double and has to
    // come out as 0.3, 1/3 has no end and is cut at 15 digits, 1234567.125 must keep its digits,
    // and 0.0005 must not turn into an exponent.
    const double q[] = {2.5, 0.1 + 0.2, 1.0 / 3, 1234567.125, 0.0005};
    std::vector<TImpRow> rows;
    for (double v : q)
        rows.push_back({v, 0, "I", "B", {}});
    const int64_t id = Imported(QStringLiteral("out/WayBill_v4/1.xml"), QStringLiteral("waybill_v4.xml"), rows);
    QString result;
    ASSERT_TRUE(ExportEGAISInvoiceConfirm(DB(), url, 3, QString(), result, id));
    const QString sent = QString::fromUtf8(Posted());
    QStringList expected;
    // Seventeen significant digits carry a double to Python without loss. Decimal then rounds it
    // to 15 digits, normalize drops trailing zeros, and the "f" format keeps exponents out, so 1/3
    // is expected as 0.333333333333333.
    for (double v : q)
        expected << Python(QStringLiteral("import sys\nfrom decimal import Decimal as D, Context\n"
                                          "d = Context(prec=15).create_decimal(float(sys.argv[1])).normalize()\nprint(format(d, 'f'))"),
                           {QString::number(v, 'g', 17)});
    QStringList got;
    // The matches come in document order, so comparing the lists also checks the number and the
    // order of the rows.
    for (const auto& m : QRegularExpression(QStringLiteral("<wa:RealQuantity>([^<]*)<")).globalMatch(sent))
        got << m.captured(1);
    EXPECT_EQ(got, expected);
}

// One waybill goes through the refusals in turn without being made anew, because a refusal must
// leave it as it was. Its answer_type is therefore read once, after the last of them, and must
// still be empty.
TEST_F(EgaisOutgoingTest, AnswerRefusalsRecordNothing)
{
    const int64_t id = Imported(QStringLiteral("out/WayBill_v4/1.xml"), QStringLiteral("waybill_v4.xml"), {{1, 0, "I", "B", {}}});
    QString result;
    // The id is past the 32-bit range; cut to 32 bits it would be 705032704, and the message would
    // show that number instead.
    EXPECT_FALSE(ExportEGAISInvoiceConfirm(DB(), url, 1, QString(), result, 5000000000LL));
    EXPECT_EQ(result, QStringLiteral("Не найден документ с ID = 5000000000"));
    const struct {
        const char* Mode;
        const char* Result;
    } modes[] = {
        {"error", "Транспортный модуль ЕГАИС вернул ошибку: Документ не прошел проверку"},
        {"garbage", "Ошибка: "},
        {"silence", "Не могу отправить данные в транспортный модуль. Проверьте функциональность модуля"},
    };
    for (const auto& m : modes) {
        SetFile("post_mode", m.Mode);
        EXPECT_FALSE(ExportEGAISInvoiceConfirm(DB(), url, 1, QString(), result, id)) << m.Mode;
        // At most the first 20 characters are compared, enough to tell the refusals apart. The
        // shorter "Ошибка: " is compared whole, and what follows it is left open.
        EXPECT_TRUE(result.startsWith(QString::fromUtf8(m.Result).left(20))) << result.toStdString();
    }
    // Well-formed XML, but with neither a transport id nor a signature, so it cannot count as an
    // acceptance. The reply must be quoted whole in the message.
    SetFile("reply", "<A><ver>2</ver></A>");
    SetFile("post_mode", "");
    EXPECT_FALSE(ExportEGAISInvoiceConfirm(DB(), url, 1, QString(), result, id));
    EXPECT_EQ(result, QStringLiteral("Неожиданный ответ от транспортного модуля: <A><ver>2</ver></A>"));
    // Nothing is expected to listen on port 1, so the connection itself fails. This checks the
    // return value and leaves the text open.
    EXPECT_FALSE(ExportEGAISInvoiceConfirm(DB(), QStringLiteral("http://127.0.0.1:1"), 1, QString(), result, id));
    EXPECT_TRUE(LkValue(DB(), nullptr, QStringLiteral("select answer_type from import_invoices where id = :id"), {{QStringLiteral("id"), Variant(id)}})
                    .IsEmptyOrNull());
    // A package without the supplier's waybill raises before anything is sent.
    const int posts = Posts();
    // The lookup wants an entry named WayBill_v*.xml or WayBill.xml, and this package has
    // other.xml. This failure is raised as an exception, while the refusals above came back as
    // false with a text.
    const int64_t bare = Imported(QString(), QStringLiteral("other.xml"), {{1, 0, "I", "B", {}}});
    try {
        ExportEGAISInvoiceConfirm(DB(), url, 1, QString(), result, bare);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не могу извлечь файл WayBill_v*.xml;WayBill.xml из архива (не найден файл?)"));
    }
    // The count has not moved, so the package was read before anything was sent.
    EXPECT_EQ(Posts(), posts);
}

// A document the module took but the database refused: true, the transport
// id named, the document and reply kept for repair.
TEST_F(EgaisOutgoingTest, UnrecordedAnswerIsReportedAndKept)
{
    // The trigger fires on an update with this one comment. The insert in Imported passes, and the
    // failure falls on the recording of the answer, after the module has already taken the
    // document.
    Exec(QStringLiteral("create exception e_test_refuse 'refused by the test'"));
    Exec(QStringLiteral("create trigger t_test_refuse for import_invoices before update as begin "
                        "if (new.answer_comment = 'сбой') then exception e_test_refuse; end"));
    const int64_t id = Imported(QStringLiteral("out/WayBill_v4/1.xml"), QStringLiteral("waybill_v4.xml"), {{1, 0, "I", "B", {}}});
    QString result;
    // The result is true because the document did reach the module; a false here would suggest it
    // can simply be sent again. The transport id in the text is that of this test's first post.
    EXPECT_TRUE(ExportEGAISInvoiceConfirm(DB(), url, 2, QStringLiteral("сбой"), result, id));
    EXPECT_TRUE(result.startsWith(QStringLiteral("Документ принят транспортным модулем (00000001-0000-0000-0000-000000000000), но не сохранен в базе: ")))
        << result.toStdString();
    const QDir kept(QDir(GetAppDataFolder()).filePath(QStringLiteral("Logs/EgaisUnrecorded")));
    const QStringList files = kept.entryList(QDir::Files, QDir::Name);
    // The names are sorted, so the document comes first and the reply second. The count is
    // asserted before the list is indexed.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(ReadFile(kept.filePath(files[0])), Posted());
    EXPECT_TRUE(ReadFile(kept.filePath(files[1])).contains("<sign>AB12</sign>"));
    EXPECT_TRUE(LkValue(DB(), nullptr, QStringLiteral("select answer_type from import_invoices where id = :id"), {{QStringLiteral("id"), Variant(id)}})
                    .IsEmptyOrNull());
    // The trigger uses the exception, so it has to be dropped first. Both live in the database and
    // would otherwise stay there for the tests that follow.
    Exec(QStringLiteral("drop trigger t_test_refuse"));
    Exec(QStringLiteral("drop exception e_test_refuse"));
    // Removed so that files kept here do not add to the count of two in a later run.
    QDir(kept).removeRecursively();
}

// A comment holding characters XML does not allow (a unit separator, a
// vertical tab): each becomes a blank, so the words stay apart, and the
// document stays well-formed.
TEST_F(EgaisOutgoingTest, ControlCharactersInAValueBecomeBlanks)
{
    const int64_t id = Imported(QStringLiteral("out/WayBill_v4/1.xml"), QStringLiteral("waybill_v4.xml"), {{1, 0, "I", "B", {}}});
    QString result;
    // Escaping would not help here: XML 1.0 does not allow these characters even as numeric
    // references, so they have to be replaced before the text is written.
    ASSERT_TRUE(ExportEGAISInvoiceConfirm(DB(), url, 2, QStringLiteral("брак") + QChar(31) + QStringLiteral("тары") + QChar(11) + QStringLiteral("конец"),
                                          result, id))
        << result.toStdString();
    EXPECT_TRUE(Lint().isEmpty()) << Lint().toStdString();
    EXPECT_TRUE(QString::fromUtf8(Posted()).contains(QStringLiteral("<wa:Note>брак тары конец</wa:Note>"))) << Posted().toStdString();
}

// The script functions: a 64-bit ID passes whole, the import reports an
// unreachable module in its text.
TEST_F(EgaisOutgoingTest, ScriptFunctionsWithWideIds)
{
    // Moves the generator past 2147483647, so the next waybill gets an id that does not fit a
    // signed 32-bit integer. The assertion below makes sure it really did.
    Exec(QStringLiteral("alter sequence gen_import_invoices_id restart with 3000000000"));
    const int64_t id = Imported(QStringLiteral("out/WayBill_v4/1.xml"), QStringLiteral("waybill_v4.xml"), {{1, 0, "I", "B", {}}});
    ASSERT_GT(id, 2147483647LL);
    RegisterEgaisScriptModule();
    SetEgaisScriptTarget(DB(), ini.get(), url);
    TfsScript script;
    script.AddRTTI();
    // The id for "missing" is the real one plus 2 to the power of 32, for example 7294967296 for
    // 3000000000. Both have the same low 32 bits, so if the script cut its numbers to 32 bits the
    // second call would find the existing waybill instead of failing.
    script.Lines = QStringList{
        QStringLiteral("var s, t, r: string; ok, missing: boolean;"),
        QStringLiteral("begin"),
        QStringLiteral("  ok := ExportEGAISInvoiceConfirm(%1, 2, 'скрипт', s);").arg(id),
        QStringLiteral("  missing := ExportEGAISInvoiceConfirm(%1, 2, '', t);").arg(id + 4294967296LL),
        QStringLiteral("  ImportEgaisDocuments(r);"),
        QStringLiteral("end.")};
    ASSERT_TRUE(script.Run()) << script.ErrorMsg.toStdString() << " " << script.ErrorPos.toStdString();
    // The script functions keep their target outside this test, and the settings object given to
    // them is gone when the fixture is; the target is cleared before that.
    SetEgaisScriptTarget(nullptr, nullptr, QString());
    EXPECT_TRUE(script.GetVariable(QStringLiteral("ok")).ToBool());
    EXPECT_EQ(script.GetVariable(QStringLiteral("s")).ToString(), QStringLiteral("Подтверждение отправлено"));
    EXPECT_FALSE(script.GetVariable(QStringLiteral("missing")).ToBool());
    EXPECT_EQ(script.GetVariable(QStringLiteral("t")).ToString(), QStringLiteral("Не найден документ с ID = ") + QString::number(id + 4294967296LL));
    // The 2 comes from the first call. The second, with an id that is not there, has left this
    // waybill alone.
    EXPECT_EQ(LkStr(LkValue(DB(), nullptr, QStringLiteral("select answer_type from import_invoices where id = :id"), {{QStringLiteral("id"), Variant(id)}})),
              QStringLiteral("2"));
    // The stub lists nothing: the import's report opens with its first line.
    EXPECT_TRUE(script.GetVariable(QStringLiteral("r")).ToString().startsWith(QStringLiteral("Импорт данных из ЕГАИС:")));
}

// ---------------------------------------------------------------- write-off

std::unique_ptr<TClientDataSet> WriteOffRows(bool WithSummary, const std::vector<std::tuple<Variant, const char*, const char*, double>>& Rows)
{
    // An in-memory table with the columns SendEgaisActWriteOff reads. Without WithSummary the
    // SUMMARY column is absent altogether, not merely empty, and the fourth value of each tuple is
    // ignored.
    auto cds = std::make_unique<TClientDataSet>();
    cds->FieldDefs.Add(QStringLiteral("QUANTITY"), ftFloat);
    cds->FieldDefs.Add(QStringLiteral("CODE"), ftString, 30);
    cds->FieldDefs.Add(QStringLiteral("BREGID"), ftString, 30);
    if (WithSummary)
        cds->FieldDefs.Add(QStringLiteral("SUMMARY"), ftCurrency);
    // The fields come into being here from the definitions, so the columns have to be complete
    // before this call.
    cds->CreateDataSet();
    for (const auto& [q, code, breg, sum] : Rows) {
        cds->Append();
        // Quantity is passed as a Variant so that a test can store a null in it, which a plain
        // double could not express.
        cds->FieldByName(QStringLiteral("QUANTITY"))->SetValue(q);
        cds->FieldByName(QStringLiteral("CODE"))->SetAsString(QString::fromUtf8(code));
        cds->FieldByName(QStringLiteral("BREGID"))->SetAsString(QString::fromUtf8(breg));
        if (WithSummary)
            cds->FieldByName(QStringLiteral("SUMMARY"))->SetAsCurrency(Currency::FromDouble(sum));
        cds->Post();
    }
    return cds;
}

TEST_F(EgaisOutgoingTest, WriteOffActsWithAndWithoutSums)
{
    // Identities are 64-bit: the generator stands past 2^31.
    Exec(QStringLiteral("alter sequence gen_export_docs_egais_id restart with 3000000000"));
    // The rows cover an ordinary line with a fractional quantity, one with an empty code and
    // registration id, and one with no quantity whose id needs escaping.
    auto rows = WriteOffRows(true, {{Variant(2.5), "0001", "F2-1", 12.5}, {Variant(1.0), "", "", 0}, {Variant::Null(), "0003", "F2-<3>", 7}});
    const int64_t act = SendEgaisActWriteOff(DB(), ini.get(), url, rows.get(), QStringLiteral("Порча <бой>"), QStringLiteral("a&b"),
                                             EncodeDate(2026, 12, 10), QString(), 0);
    EXPECT_GT(act, 3000000000LL);
    QString part;
    const QString sent = QString::fromUtf8(Posted(&part));
    EXPECT_EQ(part, QStringLiteral("/opt/in/ActWriteOff_v3 xml_file @QueryParameters.xml"));
    EXPECT_EQ(Lint(), QString());
    const QString id = QString::number(act);
    // Trimming removes the line end of the golden file, which the act does not have. Unlike the
    // answers, the text is not turned to CR LF before it is compared.
    QString golden = QString::fromUtf8(ReadFile(Data(QStringLiteral("outgoing/writeoff.xml")))).trimmed();
    golden.replace(QStringLiteral("@ID@"), id);
    EXPECT_EQ(sent, golden);
    const auto rec = LkRows(DB(), nullptr,
                            QStringLiteral("select doc_type, number_doc, transportid, id_out_invoices, date_doc from export_docs_egais where id = :id"),
                            {{QStringLiteral("id"), Variant(act)}});
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(LkStr(rec[0][QStringLiteral("doc_type")]), QStringLiteral("Порча <бой>"));
    // No number was passed, so the act is numbered with the id of its own record; the golden text
    // holds the same id in place of @ID@.
    EXPECT_EQ(LkStr(rec[0][QStringLiteral("number_doc")]), id);
    EXPECT_EQ(LkStr(rec[0][QStringLiteral("transportid")]), QStringLiteral("00000001-0000-0000-0000-000000000000"));
    // An invoice id of 0 means no invoice and is stored as null.
    EXPECT_TRUE(rec[0][QStringLiteral("id_out_invoices")].IsNull());
    // The record keeps the day of sending. The act's own date, 2026-12-10, belongs to the
    // document.
    EXPECT_EQ(rec[0][QStringLiteral("date_doc")].ToDateTime(), Date());
    EXPECT_EQ(Package(QStringLiteral("export_docs_egais"), act), (QStringList{QStringLiteral("ActWriteOff.xml"), QStringLiteral("ActWriteOffAnswer.xml")}));
    const auto lines = LkRows(DB(), nullptr,
                              QStringLiteral("select quantity, code, bregid from export_docs_egais_rows where id_export_docs_egais = :id order by id"),
                              {{QStringLiteral("id"), Variant(act)}});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(LkDouble(lines[0][QStringLiteral("quantity")]), 2.5);
    // Empty strings are recorded as null, and so is the missing quantity of the third row, not as
    // 0.
    EXPECT_TRUE(lines[1][QStringLiteral("code")].IsNull());
    EXPECT_TRUE(lines[1][QStringLiteral("bregid")].IsNull());
    EXPECT_TRUE(lines[2][QStringLiteral("quantity")].IsNull());

    // Without sums, with a number and an invoice; today's date for a zero one.
    auto plain = WriteOffRows(false, {{Variant(3.0), "0001", "F2-1", 0}});
    const int64_t second = SendEgaisActWriteOff(DB(), ini.get(), url, plain.get(), QStringLiteral("Недостача"), QString(), 0,
                                                QStringLiteral("А-7"), 0);
    // With no SUMMARY column in the table the act must leave out the sums, not write them as zero.
    const QString s2 = QString::fromUtf8(Posted());
    EXPECT_FALSE(s2.contains(QStringLiteral("SumSale")));
    EXPECT_TRUE(s2.contains(QStringLiteral("<awr:ActNumber>А-7</awr:ActNumber><awr:ActDate>") + Today() + u'<'));
    // The number А-7 stands in the document sent, but number_doc in the database still holds the
    // record's own id.
    EXPECT_EQ(LkStr(LkValue(DB(), nullptr, QStringLiteral("select number_doc from export_docs_egais where id = :id"),
                            {{QStringLiteral("id"), Variant(second)}})),
              QString::number(second));
}

TEST_F(EgaisOutgoingTest, WriteOffRefusalsAndUnrecordedAct)
{
    // Runs the call and compares the start of its message, since the rest may hold details that
    // vary. Getting past F() means nothing was raised, and that is reported as a failure too.
    const auto raises = [&](const std::function<void()>& F, const QString& Text) {
        try {
            F();
            ADD_FAILURE() << "no error: " << Text.toStdString();
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(Text)) << e.Message().toStdString();
        }
    };
    auto rows = WriteOffRows(false, {{Variant(1.0), "0001", "F2-1", 0}});
    auto none = WriteOffRows(false, {});
    // A table that is not given and one without rows have separate messages. Neither call reaches
    // the module, which matters for the numbering of posts below.
    raises([&] { SendEgaisActWriteOff(DB(), ini.get(), url, nullptr, QString(), QString(), 0, QString(), 0); },
           QStringLiteral("Не указана таблица"));
    raises([&] { SendEgaisActWriteOff(DB(), ini.get(), url, none.get(), QString(), QString(), 0, QString(), 0); },
           QStringLiteral("Таблица не открыта или пуста"));
    const struct {
        const char* Mode;
        const char* Text;
    } modes[] = {{"error", "Транспортный модуль ЕГАИС вернул ошибку: Документ не прошел проверку"},
                 {"nosign", "Неожиданный ответ от транспортного модуля: "},
                 {"garbage", "Ошибка: "},
                 {"silence", "Ошибка: Не могу отправить данные в транспортный модуль"}};
    // These refusals come as exceptions, where the answer to a supplier's waybill gives false and
    // a text. The same table serves the four modes, so sending must not use it up.
    for (const auto& m : modes) {
        SetFile("post_mode", m.Mode);
        raises([&] { SendEgaisActWriteOff(DB(), ini.get(), url, rows.get(), QStringLiteral("Порча"), QString(), 0, QString(), 0); },
               QString::fromUtf8(m.Text));
    }
    // Counted once after the four refusals; a record left by any one of them would show.
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from export_docs_egais"))), 0);
    SetFile("post_mode", "");
    raises([] { SendEgaisActFixBarcode(1); }, QStringLiteral("Отправка акта фиксации штрихкодов (форма 3.8) не реализована"));

    // The act's rows refused: neither the act nor its rows stay.
    Exec(QStringLiteral("create exception e_test_refuse 'refused by the test'"));
    Exec(QStringLiteral("create trigger t_test_refuse for export_docs_egais_rows before insert as begin "
                        "if (new.code = 'сбой') then exception e_test_refuse; end"));
    auto bad = WriteOffRows(false, {{Variant(1.0), "0001", "F2-1", 0}, {Variant(1.0), "сбой", "F2-2", 0}});
    // The transport id ends in 5 because the stub also counted the four refused posts above, while
    // the calls without rows sent nothing.
    raises([&] { SendEgaisActWriteOff(DB(), ini.get(), url, bad.get(), QStringLiteral("Порча"), QString(), 0, QString(), 7); },
           QStringLiteral("Документ принят транспортным модулем (00000005-0000-0000-0000-000000000000), но не сохранен в базе: "));
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from export_docs_egais"))), 0);
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from export_docs_egais_rows"))), 0);
    Exec(QStringLiteral("drop trigger t_test_refuse"));
    Exec(QStringLiteral("drop exception e_test_refuse"));
    QDir(QDir(GetAppDataFolder()).filePath(QStringLiteral("Logs/EgaisUnrecorded"))).removeRecursively();
}

// --------------------------------------------------------- outgoing waybill

class EgaisWaybillOutTest : public EgaisOutgoingTest {
protected:
    // The organization and the goods are not among the tables the base fixture clears, so "update
    // or insert" keeps a second run from failing on the same id. The waybill tests build a chain:
    // an outgoing row points to an incoming row, that one to an imported row, and its document
    // holds the supplier's package.
    void SetUp() override
    {
        EgaisOutgoingTest::SetUp();
        Exec(QStringLiteral("update or insert into orgs (id, name) values (900001, 'Склад') matching (id)"));
        Exec(QStringLiteral("update or insert into goods (id, name) values (900001, 'Водка') matching (id)"));
    }
    // An incoming row over an imported row; gives the incoming row.
    static int64_t InRow(int64_t ImportRow)
    {
        // Makes a new incoming document for each row. An ImportRow of 0 goes through LkIdOrNull
        // and gives an incoming row with no supplier's row behind it, which the failure test
        // needs.
        const int64_t inv = LkInt64(LkExec(DB(), nullptr,
                                           QStringLiteral("insert into in_invoices (date_doc, id_storage) values ('2026-12-02', 900001) returning id")));
        return LkInt64(LkExec(DB(), nullptr,
                              QStringLiteral("insert into in_invoices_rows (id_in_invoices, id_goods, id_import_invoices_rows, quantity) "
                                             "values (:i, 900001, :r, 6) returning id"),
                              {{QStringLiteral("i"), Variant(inv)}, {QStringLiteral("r"), LkIdOrNull(ImportRow)}}));
    }
    // N counts from 1, as "rows :n to :n" does. Ordering by id gives the rows in the order they
    // were passed to Imported, so ImportRow(a, 2) is the second.
    static int64_t ImportRow(int64_t Import, int N)
    {
        return LkInt64(LkValue(DB(), nullptr,
                               QStringLiteral("select id from import_invoices_rows where id_import_invoices = :d order by id rows :n to :n"),
                               {{QStringLiteral("d"), Variant(Import)}, {QStringLiteral("n"), Variant(N)}}));
    }
    // The tuple holds the incoming row's id (0 for none), quantity, quantity_dnmr, price and
    // marks. Number 15 and the date 2026-12-10 are fixed, and the tests look for both; Shipping
    // adds a shipping date one day later, otherwise it is null.
    static int64_t OutInvoice(const std::vector<std::tuple<int64_t, int64_t, int, double, QStringList>>& Rows, bool Shipping = false)
    {
        const int64_t inv = LkInt64(LkExec(
            DB(), nullptr,
            QStringLiteral("insert into out_invoices (number_doc, date_doc, date_shipping, id_storage) values (15, '2026-12-10', :s, 900001) "
                           "returning id"),
            {{QStringLiteral("s"), Shipping ? Variant::FromDateTime(EncodeDate(2026, 12, 11)) : Variant::Null()}}));
        for (const auto& [inRow, num, dnmr, price, marks] : Rows) {
            const int64_t row = LkInt64(LkExec(
                DB(), nullptr,
                QStringLiteral("insert into out_invoices_rows (id_out_invoices, id_goods, id_in_invoices_rows, quantity, quantity_dnmr, price) "
                               "values (:i, 900001, :r, :q, :d, :p) returning id"),
                {{QStringLiteral("i"), Variant(inv)},
                 {QStringLiteral("r"), LkIdOrNull(inRow)},
                 {QStringLiteral("q"), Variant(num)},
                 {QStringLiteral("d"), Variant(dnmr)},
                 {QStringLiteral("p"), Variant(Currency::FromDouble(price))}}));
            for (const QString& m : marks)
                LkExec(DB(), nullptr, QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows, barcode) values (:r, :b)"),
                       {{QStringLiteral("r"), Variant(row)}, {QStringLiteral("b"), Variant(m)}});
        }
        return inv;
    }
};

// The two rows come from packages of different versions, v4 and v3, and have to end up in a single
// v4 document.
TEST_F(EgaisWaybillOutTest, TwoSupplierWaybillsMakeOneWaybill)
{
    const int64_t a = Imported(QStringLiteral("outgoing/waybill_a.xml"), QStringLiteral("waybill_v4.xml"),
                               {{6, 0, "IB-A1", "FB-A1", {}}, {6, 0, "IB-A2", "FB-A2", {}}});
    const int64_t b = Imported(QStringLiteral("outgoing/waybill_b.xml"), QStringLiteral("waybill_v3.xml"), {{6, 0, "IB-B1", "FB-B1", {}}});
    const int64_t inv = OutInvoice({{InRow(ImportRow(a, 1)), 1, 2, 120, {QStringLiteral("22N-1"), QStringLiteral("22N<2>")}},
                                    {InRow(ImportRow(b, 1)), 3, 1, 99.5, {}}});
    const int64_t rec = SendEgaisWayBillOut(DB(), ini.get(), url, true, inv);
    QString part;
    QString sent = QString::fromUtf8(Posted(&part));
    EXPECT_EQ(part, QStringLiteral("/opt/in/WayBill_v4 xml_file @QueryParameters.xml"));
    EXPECT_EQ(Lint(), QString());
    QString golden = QString::fromUtf8(ReadFile(Data(QStringLiteral("outgoing/waybill_out.xml"))));
    golden.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    // Here @ID@ stands for the outgoing invoice, not for the export record as in the act.
    golden.replace(QStringLiteral("@ID@"), QString::number(inv));
    EXPECT_EQ(sent, golden);
    const auto r = LkRows(DB(), nullptr,
                          QStringLiteral("select doc_type, number_doc, date_doc, transportid, id_out_invoices from export_docs_egais where id = :id"),
                          {{QStringLiteral("id"), Variant(rec)}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(LkStr(r[0][QStringLiteral("doc_type")]), QStringLiteral("НАКЛАДНАЯ"));
    // The number and the date are those of the invoice, unlike the act, whose record takes its own
    // id and the day of sending.
    EXPECT_EQ(LkStr(r[0][QStringLiteral("number_doc")]), QStringLiteral("15"));
    EXPECT_EQ(r[0][QStringLiteral("date_doc")].ToDateTime(), EncodeDate(2026, 12, 10));
    EXPECT_EQ(LkInt64(r[0][QStringLiteral("id_out_invoices")]), inv);
    EXPECT_EQ(Package(QStringLiteral("export_docs_egais"), rec), (QStringList{QStringLiteral("WayBill.xml"), QStringLiteral("WayBillAnswer.xml")}));

    // A sale says it ships; a shipping date of its own is kept.
    const int64_t sale = OutInvoice({{InRow(ImportRow(a, 2)), 1, 1, 100, {}}}, true);
    // The other direction is checked by a few fragments in place of a golden text: the type, the
    // two wordings and the shipping date, which is a day later than the document's.
    SendEgaisWayBillOut(DB(), ini.get(), url, false, sale);
    sent = QString::fromUtf8(Posted());
    for (const char* s : {"<wb:Type>WBInvoiceFromMe</wb:Type>", "<wb:Base>Отгрузка товара</wb:Base>",
                          "<wb:Note>Отгрузка товара контрагенту</wb:Note>", "<wb:ShippingDate>2026-12-11</wb:ShippingDate>"})
        EXPECT_TRUE(sent.contains(QString::fromUtf8(s))) << s;
}

TEST_F(EgaisWaybillOutTest, EveryFailureComesBeforePosting)
{
    // The second row's registration id is written in small letters on purpose; the test above uses
    // the same file with FB-A2.
    const int64_t a = Imported(QStringLiteral("outgoing/waybill_a.xml"), QStringLiteral("waybill_v4.xml"),
                               {{6, 0, "IB-A1", "FB-A1", {}}, {6, 0, "IB-a2", "fb-a2", {}}});
    const int64_t v1 = Imported(QStringLiteral("outgoing/waybill_v1.xml"), QStringLiteral("WayBill.xml"), {{6, 0, "I", "FB-1", {}}});
    const int64_t good = InRow(ImportRow(a, 1));
    // The invoices are made while this table is being filled, before the first sending. Where a
    // later row is at fault the first one is good, so that the check has to reach the second.
    const struct {
        int64_t Invoice;
        QString Text;
    } cases[] = {
        {0, QStringLiteral("Не указан ID накладной")},
        {77, QStringLiteral("Не найдена накладная с ID=77")},
        {OutInvoice({}), QStringLiteral("Накладная пуста, передача невозможна")},
        {OutInvoice({{0, 1, 1, 1, {}}}), QStringLiteral("Не найдена приходная накладная в первой записи расходной накладной")},
        {OutInvoice({{InRow(0), 1, 1, 1, {}}}), QStringLiteral("Не найдена ссылка на  импортируемую накладную к приходу в первой строке расхода")},
        {OutInvoice({{good, 1, 1, 1, {}}, {0, 1, 1, 1, {}}}), QStringLiteral("Не найдена приходная накладная в расходной накладной (ID строки расхода: ")},
        // A registration id that differs only in letter case is not found.
        {OutInvoice({{good, 1, 1, 1, {}}, {InRow(ImportRow(a, 2)), 1, 1, 1, {}}}),
         QStringLiteral("Не найден товар с регистрационной информаций EGAIS_BREGID = fb-a2 в накладной поставщика")},
        // A version 1 waybill fails at the shop's party with the v2 path.
        {OutInvoice({{InRow(ImportRow(v1, 1)), 1, 1, 1, {}}}),
         QStringLiteral("Не могу найти элемент Document;WayBill_v2;Header;Consignee в накладной поставщика")},
    };
    for (const auto& c : cases) {
        try {
            SendEgaisWayBillOut(DB(), ini.get(), url, true, c.Invoice);
            ADD_FAILURE() << "no error: " << c.Text.toStdString();
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(c.Text)) << e.Message().toStdString();
        }
    }
    // The test starts with no posts, so zero after the loop proves that none of these cases sent
    // anything.
    EXPECT_EQ(Posts(), 0);
    // Refusals of the module record nothing.
    const int64_t inv = OutInvoice({{good, 1, 1, 1, {}}});
    // These two do reach the module, so the number of posts no longer matters; what is checked is
    // that no export record appears.
    for (const char* m : {"error", "nosign"}) {
        SetFile("post_mode", m);
        EXPECT_THROW(SendEgaisWayBillOut(DB(), ini.get(), url, true, inv), Exception) << m;
    }
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from export_docs_egais"))), 0);
}

}  // namespace

// Bad answers of the transport module to each of the shop's documents (the
// answer to a supplier's waybill, the write-off act, the outgoing waybill):
// a reply cut off, one that is no XML, refusals with and without a reason,
// an empty body, silence, and an empty FSRAR id. Each ends in a Russian
// message after one request at most, at once or at the time-out, and
// nothing is recorded.
TEST_F(EgaisWaybillOutTest, BadAnswersOfTheModuleEndInRussianAndRecordNothing)
{
    const int64_t answered = Imported(QStringLiteral("out/WayBill_v4/1.xml"), QStringLiteral("waybill_v4.xml"), {{1, 0, "I", "B", {}}});
    const int64_t a = Imported(QStringLiteral("outgoing/waybill_a.xml"), QStringLiteral("waybill_v4.xml"),
                               {{6, 0, "IB-A1", "FB-A1", {}}, {6, 0, "IB-A2", "FB-A2", {}}});
    const int64_t inv = OutInvoice({{InRow(ImportRow(a, 1)), 1, 1, 120, {}}});
    auto rows = WriteOffRows(false, {{Variant(1.0), "0001", "F2-1", 0}});
    const char* const docs[] = {"answer", "write-off", "waybill"};
    // Brings the two ways of failing together: the answer returns false with a text, the act and
    // the waybill raise. Success gives an empty string, which then fails the search for the
    // expected message.
    const auto send = [&](int Doc) -> QString {
        try {
            if (Doc == 0) {
                QString r;
                return ExportEGAISInvoiceConfirm(DB(), url, 1, QString(), r, answered) ? QString() : r;
            }
            if (Doc == 1)
                SendEgaisActWriteOff(DB(), ini.get(), url, rows.get(), QStringLiteral("Порча"), QString(), 0, QString(), 0);
            else
                SendEgaisWayBillOut(DB(), ini.get(), url, true, inv);
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    };
    // Adds the export records to the waybills that carry an answer. Neither count can be negative,
    // so a sum of 0 means both are 0.
    const auto recorded = [] {
        return LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from export_docs_egais"))) +
               LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from import_invoices where answer_type is not null")));
    };
    const QString server = QStringLiteral("127.0.0.1:%1").arg(module.port);
    // Reply, Status and Mode are written to the stub's files before the three documents are sent.
    // Message is searched for anywhere in the text, because the position in the XML and the
    // seconds waited are not fixed, and because the documents may put different words in front.
    const struct {
        const char* Name;
        QByteArray Reply;
        const char* Status;
        const char* Mode;
        QString Message;  // a part of the message
    } cases[] = {
        {"cut off", "<A><url>abc</url><sign>", "200", "",
         QStringLiteral("Ошибка: Ошибка разбора XML ответа транспортного модуля ЕГАИС (строка 1, позиция ")},
        {"not XML under 500", "Internal Server Error", "500", "",
         QStringLiteral("Ошибка: транспортный модуль ЕГАИС ответил 500 (внутренняя ошибка сервера)")},
        {"not XML under 200", "\x01 not xml", "200", "", QStringLiteral("Ошибка: Ошибка разбора XML ответа транспортного модуля ЕГАИС")},
        {"a reason in 400", "<A><error>Неверный формат документа</error></A>", "400", "",
         QStringLiteral(" вернул ошибку: Неверный формат документа")},
        {"a JSON reason in 503", R"({"message":"Модуль перезапускается"})", "503", "",
         QStringLiteral("Ошибка: транспортный модуль ЕГАИС ответил 503 (сервис недоступен): Модуль перезапускается")},
        {"an answer under 500", "<A><url>abc</url><sign>s</sign></A>", "500", "",
         QStringLiteral("Ошибка: транспортный модуль ЕГАИС ответил 500 (внутренняя ошибка сервера)")},
        {"empty", "", "200", "", QStringLiteral("Ошибка: транспортный модуль ЕГАИС прислал пустой ответ")},
        // A redirection is not followed, and said so: nothing was answered.
        {"a redirection", "", "200", "redirect",
         QStringLiteral("Ошибка: транспортный модуль ЕГАИС ответил 307 (перенаправление на http://") + server +
             QStringLiteral("/elsewhere/xml), перенаправления не выполняются")},
        // Ten megabytes of an answer never reach the message or the logs whole.
        {"ten megabytes under 500", QByteArray(10485760, 'E'), "500", "",
         QStringLiteral("Ошибка: транспортный модуль ЕГАИС ответил 500 (внутренняя ошибка сервера)")},
        {"ten megabytes that are no XML", "<A>" + QByteArray(10485760, '<'), "200", "",
         QStringLiteral("\r\nОтвет модуля: <A><<<")},
        // Given up at the time-out, not when the module closes at 20 s (the
        // seconds said are those waited, more on a busy machine).
        {"silence", "", "200", "stall",
         QStringLiteral("Не могу отправить данные в транспортный модуль. Проверьте функциональность модуля\r\nСервер ") + server +
             QStringLiteral(" не ответил за ")},
    };
    for (const auto& c : cases) {
        // A short time-out only for the module that keeps silent on purpose:
        // an answer is read whole however busy the machine.
        SetEgaisTransportTimeout(QByteArray(c.Mode) == "stall" ? 1000 : kTestEventWaitMs);
        SetFile("reply", c.Reply);
        SetFile("reply_status", QByteArray(c.Status));
        SetFile("post_mode", QByteArray(c.Mode));
        for (int d = 0; d < 3; ++d) {
            SCOPED_TRACE(std::string(c.Name) + ", " + docs[d]);
            // Taken anew before each sending, since posts and logs pile up over the whole test.
            const int posts = Posts();
            const qint64 logs = LogFolderBytes();
            const QString m = send(d);
            EXPECT_TRUE(m.contains(c.Message)) << m.left(600).toStdString();
            // Together these bounds show that a reply of 10485760 bytes is cut: the message stays
            // under 2000 characters and the logs grow by less than 64 KB.
            EXPECT_LT(m.size(), 2000);
            EXPECT_LT(LogFolderBytes() - logs, 65536);
            // Exactly one more post: a failure is not tried again, and a redirection does not lead
            // to a second request.
            EXPECT_EQ(Posts(), posts + 1);
            EXPECT_EQ(recorded(), 0);
        }
    }
    // The time-out is set by a free function and does not belong to the fixture, hence the call
    // with 0 once the loop is over.
    SetEgaisTransportTimeout(0);
    SetFile("post_mode", "");
    // The files are removed, not emptied: an empty reply file is itself one of the cases above and
    // stands for an empty body.
    QFile::remove(module.dir.filePath(QStringLiteral("reply")));
    QFile::remove(module.dir.filePath(QStringLiteral("reply_status")));
    // Without the shop's FSRAR id the act and the waybill are refused before sending.
    ini->SetEgaisFSRAR_ID(QString());
    const int posts = Posts();
    // Starts at 1 because the answer to a supplier's waybill is not given the settings object and
    // so does not depend on this id.
    for (int d = 1; d < 3; ++d)
        EXPECT_EQ(send(d), QStringLiteral("Не задан идентификатор ФСРАР (настройка \"FSRAR на данной точке\" на странице "
                                          "\"Автоматизация: Маркировка: ЕГАИС\")"))
            << docs[d];
    // The stub is back in its ordinary mode and would have stored a post, so an unchanged count
    // proves that the refusal came first.
    EXPECT_EQ(Posts(), posts);
    EXPECT_EQ(recorded(), 0);
}
