// The packet of a trade point on the older Paradox program, made from the
// demo shop: every table with its fields in order, the row rules, the
// written-off incoming rows of other invoices, the users' new passwords, the
// bad inputs that leave nothing behind, and the same with composed ids.
#include "core/Encoding.h"
#include "core/Paradox.h"
#include "core/Wait.h"
#include "core/Zip.h"
#include "core/tests/PxLib.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "exchange/BdePacket.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Reads a single value on the given database. There are no parameters, so the SQL text has to
// carry its own literals.
Variant One(TFbDatabase* db, const QString& sql) { return FibQueryValueDB(sql, {}, db); }

// Runs one statement in a transaction of its own and commits it. The commit matters: a Packet
// works on a separate connection, which sees only committed changes. The change then stays for the
// later tests of the suite.
void ExecOn(TFbDatabase* db, const QString& sql) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    // The query is closed before the commit, while its transaction is still open.
    q.Close();
    tr.Commit();
}

// A builder with its own connection and two fresh temporary folders: tmp for the work in progress,
// out for the finished packet. The builder holds a raw pointer to the connection, so db is
// declared before b and outlives it on destruction.
struct Packet {
    QTemporaryDir tmp, out;
    std::unique_ptr<TFbDatabase> db;
    TBDEPacketBuilder b;
    QStringList newPasswords;
    explicit Packet(const TestDatabase* d) {
        db = d->Connect();
        b.DB = db.get();
        b.Prefix = QStringLiteral("orv_bde_");
        b.TempFolder = tmp.path();
        // The callback writes through this, so a Packet has to stay where it was constructed.
        b.OnNewPasswords = [this](const QStringList& u) { newPasswords = u; };
    }
    // Valid parameters that a test then spoils or narrows. The export folder is two levels below
    // an empty temporary folder and does not exist yet, so a successful Run has to create it.
    TBDEPacketParams Params(int stid = 1) const {
        TBDEPacketParams p;
        p.STID = stid;
        p.ExportDir = out.path() + QStringLiteral("/exchange/bde");
        return p;
    }
    // The working folder must hold neither files nor folders. In the export folder only files
    // count: an empty folder that Run made is allowed, and a missing one lists as empty too.
    bool NothingLeft() const {
        return QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty() &&
               QDir(out.path() + QStringLiteral("/exchange/bde")).entryList(QDir::Files).isEmpty();
    }
};

// The tables of an archive, read back by the program's Paradox reader.
std::map<QString, std::unique_ptr<TClientDataSet>> ReadPacket(const QString& zip, QStringList* names = nullptr) {
    // Unpacks the archive in memory, then goes through the expected tables, not through the
    // archive, so a missing table is reported by name. The names are handed back as they are
    // stored, for checks on their form.
    TZipStreamList items;
    ZipExtractAllSL(zip, nullptr, items);
    std::map<QString, QByteArray> files;
    for (const auto& i : items) {
        if (names) *names << i->FFileName;
        // Lower-case keys make the lookups independent of the case used in the archive and in the
        // table list. Callers therefore ask for "rs_nakl.db" in lower case.
        files[i->FFileName.toLower()] = i->Data;
    }
    std::map<QString, std::unique_ptr<TClientDataSet>> tables;
    for (const auto& t : BdePacketTables()) {
        const QString db = t.File.toLower();
        EXPECT_TRUE(files.count(db)) << db.toStdString();
        // An ASSERT cannot be used in a function that returns a value, so a missing table is
        // recorded as a failure and skipped. The map then has fewer entries than the table list.
        if (!files.count(db)) continue;
        // The memo file has the table's name with another extension: "tovar.db" loses its last two
        // letters, leaving "tovar.", and becomes "tovar.mb". A table without a memo file is read
        // with a null pointer in its place.
        const QString mb = db.left(db.size() - 2) + QStringLiteral("mb");
        auto ds = std::make_unique<TClientDataSet>();
        ReadParadoxBytes(files[db], files.count(mb) ? &files[mb] : nullptr, *ds);
        tables[db] = std::move(ds);
    }
    return tables;
}

// Names are put in upper case here and in SpecNames, so the comparison ignores case but still
// checks the order and number of the fields.
QStringList FieldNames(TClientDataSet& ds) {
    QStringList l;
    for (int i = 0; i < ds.FieldCount(); ++i) l << ds.Fields(i)->FieldName().toUpper();
    return l;
}

QStringList SpecNames(const TBdeTable& t) {
    QStringList l;
    for (const auto& f : t.Fields) l << f.Name.toUpper();
    return l;
}

}  // namespace

// The demo ships its wholesale invoice from the sales floor; the packet of the
// point wants a shipped invoice of the point's own storage, so the test moves
// that invoice there (the registers do not matter to the packet).
static void ShipDemoInvoiceFromThePoint(TFbDatabase* db) {
    // The order by makes the choice of storage repeatable. An update that matches no row raises no
    // error, so a missing invoice would first show as a zero document count in the tests.
    ExecOn(db, QStringLiteral("update out_invoices set id_storage = (select first 1 id from orgs where code = 'ST2' order by id) "
                              "where number_doc_ext = 'ЗР-17'"));
}

class BdePacketTest : public DbTest {
public:
    // The data is filled once and shared by the tests of the suite. The invoice is moved after the
    // demo invoices exist and before the trade point is filled.
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoInvoiceExport(DB());
        ShipDemoInvoiceFromThePoint(DB());  // a shipped outgoing invoice of the point's storage
        FillDemoTradePoint(DB());
        // A goods text with lines, a lone LF and Cyrillic; a comment on an outgoing row.
        ExecOn(DB(), QStringLiteral("update goods set info = 'Хранить' || ascii_char(13) || ascii_char(10) || ascii_char(13) || "
                                  "ascii_char(10) || 'при t' || ascii_char(10) || '<25' where id = (select min(id) from goods)"));
        // Blanks in front and a tab behind give the trimming something to remove. The row is found
        // through stid_storages, so the point's storages must already be there.
        ExecOn(DB(), QStringLiteral("update out_invoices_rows set comments = '  срочно ' || ascii_char(9) where id = "
                                  "(select min(ir.id) from out_invoices_rows ir join out_invoices i on i.id = ir.id_out_invoices "
                                  "join stid_storages s on s.id_storage = i.id_storage)"));
        // One user has an empty password, to show that such a user also gets a new one.
        ExecOn(DB(), QStringLiteral("update db_users set pass = '' where id = (select min(id) from db_users)"));
    }
};

TEST_F(BdePacketTest, EveryTableWithItsFieldsRowsAndBareNames) {
    Packet k(Database());
    const QString file = k.b.Run(k.Params());
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(QFileInfo(file).isFile());
    // The name is the prefix followed by a GUID in braces with upper-case hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^orv_bde_\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\.zip$"))
                    .match(QFileInfo(file).fileName())
                    .hasMatch())
        << file.toStdString();
    EXPECT_EQ(QDir(k.out.path() + QStringLiteral("/exchange/bde")).entryList(QDir::Files).size(), 1);
    // The working folder must be emptied after a success as well, not only after an error.
    EXPECT_TRUE(QDir(k.tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    QStringList names;
    auto tables = ReadPacket(file, &names);
    for (const QString& n : names) {
        EXPECT_FALSE(n.contains(QLatin1Char('/')) || n.contains(QLatin1Char('\\'))) << n.toStdString();
        EXPECT_TRUE(n.endsWith(QLatin1String(".db"), Qt::CaseInsensitive) || n.endsWith(QLatin1String(".mb"), Qt::CaseInsensitive))
            << n.toStdString();
    }
    // This has to stop the test: operator[] on a missing table would insert a null pointer, and
    // the checks below dereference what they get.
    ASSERT_EQ(tables.size(), BdePacketTables().size());
    // The number is written out so that a change to the table list is noticed. The test with the
    // outside readers has the same 38 as its lower limit.
    EXPECT_EQ(BdePacketTables().size(), 38u);
    for (const auto& t : BdePacketTables()) {
        SCOPED_TRACE(t.File.toStdString());
        TClientDataSet& ds = *tables[t.File.toLower()];
        EXPECT_EQ(FieldNames(ds), SpecNames(t));
        // A table that is absent from RowCounts keeps -1, which no record count can equal, so it
        // fails instead of passing as empty.
        int rows = -1;
        for (const auto& [f, n] : k.b.RowCounts)
            if (f == t.File) rows = n;
        EXPECT_EQ(ds.RecordCount(), rows);
    }
    // Documents: the point's shipped ones, made by the central database.
    const int64_t outDocs = One(DB(), QStringLiteral("select count(*) from out_invoices i join doc_reasons dr on dr.id = i.id_doc_reasons "
                                                    "where i.id_storage in (select id_storage from stid_storages where id_stid = 1) "
                                                    "and i.date_shipping is not null and dr.is_cash_reason = 0")).ToInt64();
    // Without this, an empty selection would let the next comparison pass as 0 = 0.
    EXPECT_GT(outDocs, 0);
    EXPECT_EQ(tables["rs_nakl.db"]->RecordCount(), outDocs);
    EXPECT_GT(tables["rs_tovar.db"]->RecordCount(), 0);
    // Goods, organisations and users come whole, with no selection by trade point, so they are
    // compared with plain counts.
    EXPECT_EQ(tables["tovar.db"]->RecordCount(), One(DB(), QStringLiteral("select count(*) from goods")).ToInt64());
    EXPECT_EQ(tables["agents.db"]->RecordCount(), One(DB(), QStringLiteral("select count(*) from orgs")).ToInt64());
    EXPECT_EQ(tables["users.db"]->RecordCount(), One(DB(), QStringLiteral("select count(*) from db_users")).ToInt64());

    // Field types where the packet fixes them.
    TClientDataSet& rs = *tables["rs_nakl.db"];
    EXPECT_EQ(rs.FieldByName(QStringLiteral("ID"))->DataType(), ftInteger);
    EXPECT_EQ(rs.FieldByName(QStringLiteral("NACENKA"))->DataType(), ftFloat);
    EXPECT_EQ(rs.FieldByName(QStringLiteral("OKRUGL"))->DataType(), ftSmallint);
    EXPECT_EQ(rs.FieldByName(QStringLiteral("OTGRUSKA"))->DataType(), ftDate);
    EXPECT_EQ(rs.FieldByName(QStringLiteral("IDDOC1S"))->DataType(), ftString);
    EXPECT_EQ(tables["tovar.db"]->FieldByName(QStringLiteral("INFO"))->DataType(), ftMemo);
    for (rs.First(); !rs.Eof(); rs.Next()) {
        // OKRUGL has a type but stays null in each row, while OTGRUSKA is filled in each row.
        EXPECT_TRUE(rs.FieldByName(QStringLiteral("OKRUGL"))->IsNull());
        EXPECT_FALSE(rs.FieldByName(QStringLiteral("OTGRUSKA"))->IsNull());
    }

    // TOVINFO: CR LF cut, an empty line kept, a lone LF not cut, Cyrillic kept.
    TClientDataSet& info = *tables["tovinfo.db"];
    const QString code = One(DB(), QStringLiteral("select code from goods where id = (select min(id) from goods)")).ToString();
    // The stored text is "Хранить", CR LF, CR LF, "при t", LF, "<25". The two CR LF pairs cut it
    // into three rows, the middle one empty, and the lone LF stays inside the third. NN holds the
    // goods code, and the rows are compared in table order.
    QStringList lines;
    for (info.First(); !info.Eof(); info.Next())
        if (info.FieldByName(QStringLiteral("NN"))->AsString() == code) lines << info.FieldByName(QStringLiteral("INFO"))->AsString();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Хранить"), QString(), QStringLiteral("при t\n<25")}));

    // The trimmed comment of an outgoing row.
    TClientDataSet& rc = *tables["rs_t_c.db"];
    // The search text keeps its two leading blanks, because the database still holds the untrimmed
    // comment; only the packet's copy is trimmed.
    const int64_t commented = One(DB(), QStringLiteral("select id from out_invoices_rows where comments starting '  срочно'")).ToInt64();
    ASSERT_TRUE(rc.Locate(QStringLiteral("ID"), Variant(commented)));
    EXPECT_EQ(rc.FieldByName(QStringLiteral("COMMENTS"))->AsString(), QStringLiteral("срочно"));

    // Users: fresh random passwords in the packet form, the empty one too.
    TClientDataSet& users = *tables["users.db"];
    QSet<QString> seen;
    for (users.First(); !users.Eof(); users.Next()) {
        const QString pw = users.FieldByName(QStringLiteral("PASSWORD"))->AsString();
        // The scrambled form is two bytes longer than the password itself, see the scramble rules
        // below.
        EXPECT_EQ(pw.size(), bdepacket::kRandomPasswordLength + 2);
        seen.insert(pw);
    }
    // As many different values as users means that no two share a password. The callback must also
    // have named as many users as the table holds.
    EXPECT_EQ(seen.size(), users.RecordCount());
    EXPECT_EQ(k.newPasswords.size(), users.RecordCount());
}

TEST_F(BdePacketTest, OtherInvoicesWrittenOffRowsComeWithNegatedInvoiceIds) {
    Packet k(Database());
    TBDEPacketParams p = k.Params();
    p.InInvoicesIDs = QStringLiteral("0");  // no incoming invoice of the point taken
    const QString file = k.b.Run(p);
    auto tables = ReadPacket(file);
    TClientDataSet& rs = *tables["rs_tovar.db"];
    // Outgoing rows refer to incoming rows by ID_PR, and several may draw on the same one, so the
    // references are gathered as a set.
    std::set<int64_t> prIds;
    for (rs.First(); !rs.Eof(); rs.Next())
        if (!rs.FieldByName(QStringLiteral("ID_PR"))->IsNull()) prIds.insert(rs.FieldByName(QStringLiteral("ID_PR"))->AsLargeInt());
    ASSERT_FALSE(prIds.empty());
    TClientDataSet& pt = *tables["pr_tovar.db"];
    // Even with no incoming invoice selected, the rows that outgoing ones refer to must come
    // along, and no others. Equal counts together with the membership check in the loop prove
    // both. The negative ID_NAKL must find its header, so the ids in pr_nakl are negative too.
    EXPECT_EQ(pt.RecordCount(), int(prIds.size()));
    for (pt.First(); !pt.Eof(); pt.Next()) {
        EXPECT_LT(pt.FieldByName(QStringLiteral("ID_NAKL"))->AsLargeInt(), 0);
        EXPECT_EQ(pt.FieldByName(QStringLiteral("BAKS"))->AsInteger(), 0);
        EXPECT_TRUE(prIds.count(pt.FieldByName(QStringLiteral("ID"))->AsLargeInt()));
    }
    TClientDataSet& pn = *tables["pr_nakl.db"];
    ASSERT_GT(pn.RecordCount(), 0);
    for (pn.First(); !pn.Eof(); pn.Next()) EXPECT_LT(pn.FieldByName(QStringLiteral("ID"))->AsLargeInt(), 0);
    EXPECT_EQ(tables["pr_dop.db"]->RecordCount(), 0);
}

TEST_F(BdePacketTest, BadInputRaisesTheMessageAndLeavesNothing) {
    // Point 2 exists but has is_old = 0, while point 77 has no row at all; both must end in the
    // same message. The matching clause lets the statement run again over an existing row.
    ExecOn(DB(), QStringLiteral("update or insert into stid (id, is_old, name) values (2, 0, 'Новая точка') matching (id)"));
    struct Case {
        const char* what;
        std::function<void(Packet&, TBDEPacketParams&)> set;
        const char* message;
    };
    const Case cases[] = {
        {"prefix", [](Packet& k, TBDEPacketParams&) { k.b.Prefix.clear(); },
         "В установках программы не определен префикс файлов обмена с BDE"},
        {"export dir", [](Packet&, TBDEPacketParams& p) { p.ExportDir.clear(); }, "Не указан каталог экспорта"},
        {"central", [](Packet&, TBDEPacketParams& p) { p.STID = 0; }, "Вместо STID торговой точки указан STID центральной базы"},
        {"not old", [](Packet&, TBDEPacketParams& p) { p.STID = 2; },
         "Данная торговая точка: 2 не может обслуживаться BDE-пакетами"},
        {"no point", [](Packet&, TBDEPacketParams& p) { p.STID = 77; },
         "Данная торговая точка: 77 не может обслуживаться BDE-пакетами"},
        {"id list", [](Packet&, TBDEPacketParams& p) { p.OutInvoicesIDs = QStringLiteral("1) or (1=1"); },
         "Неверный список кодов накладных: 1) or (1=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new Packet, so a spoilt builder setting does not reach the next case
        // and NothingLeft sees only what this case left.
        Packet k(Database());
        TBDEPacketParams p = k.Params();
        c.set(k, p);
        try {
            k.b.Run(p);
            // ADD_FAILURE records the failure and goes on, so the folders are still checked. An
            // exception of another type is not caught here and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const ExceptionCreateBDEPacket& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
        EXPECT_TRUE(k.NothingLeft());
    }
    // An export folder that cannot be made: an error, no packet, no working folder.
    Packet k(Database());
    TBDEPacketParams p = k.Params();
    // Folders cannot be created under /proc. Only the base Exception is expected, as no packet
    // message is fixed for this case. The export path lies outside the temporary folders, so
    // NothingLeft tells something only about the working folder here.
    p.ExportDir = QStringLiteral("/proc/orv_no_such_folder/bde");
    EXPECT_THROW(k.b.Run(p), Exception);
    EXPECT_TRUE(k.NothingLeft());
}

TEST_F(BdePacketTest, AStopReturnsNothingAndLeavesNothing) {
    Packet k(Database());
    TMyWait wait(QStringLiteral("Пакет"), nullptr, nullptr, true);
    // The stop is set before Run starts. Unlike bad input, a stop is no error: Run returns an
    // empty name and does not throw.
    wait.SetStopped(true);
    k.b.Wait = wait.Handle();
    EXPECT_EQ(k.b.Run(k.Params()), QString());
    EXPECT_TRUE(k.NothingLeft());
}

TEST_F(BdePacketTest, AnEmptyPeriodStillMakesEveryTable) {
    Packet k(Database());
    TBDEPacketParams p = k.Params();
    // The demo has no outgoing document in this month. With no outgoing rows there are no
    // references to incoming rows either, so pr_tovar is empty as well, yet each table is still
    // written.
    p.DateStart = EncodeDate(2001, 1, 1);
    p.DateEnd = EncodeDate(2001, 1, 31);
    auto tables = ReadPacket(k.b.Run(p));
    EXPECT_EQ(tables.size(), BdePacketTables().size());
    EXPECT_EQ(tables["rs_nakl.db"]->RecordCount(), 0);
    EXPECT_EQ(tables["pr_tovar.db"]->RecordCount(), 0);
}

TEST_F(BdePacketTest, AnIdPast32BitsNamesItsTable) {
    // 5000000000 is above 2147483647, the largest signed 32-bit value. The row is in orgs, which
    // goes to agents.db, so the message must name that table.
    ExecOn(DB(), QStringLiteral("insert into orgs (id, code, name) values (5000000000, 'BIG', 'Большой код')"));
    Packet k(Database());
    try {
        k.b.Run(k.Params());
        ADD_FAILURE() << "no error";
    } catch (const ExceptionCreateBDEPacket& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Идентификатор не помещается в 32 бита (таблица agents.db): пакет для старой "
                                              "программы сделать нельзя"));
    }
    // The row must go before the next test: the database is shared, and with this id in orgs no
    // packet can be made.
    ExecOn(DB(), QStringLiteral("delete from orgs where id = 5000000000"));
    EXPECT_TRUE(k.NothingLeft());
}

// Readers nobody here wrote: pxlib reads every table of the packet, and
// Python's zipfile lists only bare table and memo names.
TEST_F(BdePacketTest, OutsideReadersReadThePacket) {
    Packet k(Database());
    const QString file = k.b.Run(k.Params());
    ASSERT_FALSE(file.isEmpty());
    // Without python3 only this part is left out, and the pxlib part still runs.
    if (!QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) {
        TTestProcess py;
        py.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import sys,zipfile; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))"),
                                             file});
        ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
        const QStringList listed = QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // This is a lower limit, because memo files are listed beside the 38 tables.
        EXPECT_GE(listed.size(), 38);
        for (const QString& n : listed)
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_]+\\.(db|DB|mb|MB)$")).match(n).hasMatch()) << n.toStdString();
    }
    TPxLib px;
    // The skip comes after the Python checks, so their failures still count on a machine without
    // pxlib.
    if (!px.Load()) GTEST_SKIP() << "pxlib is not installed";
    QTemporaryDir dir;
    // pxlib opens tables by path, so the archive is unpacked to disk, where memo files lie beside
    // their tables.
    ZipExtract(file, nullptr, dir.path());
    for (const auto& t : BdePacketTables()) {
        SCOPED_TRACE(t.File.toStdString());
        void* doc = px.pnew();
        ASSERT_EQ(px.open(doc, QFile::encodeName(dir.filePath(t.File)).constData()), 0);
        ASSERT_EQ(px.nfld(doc), int(t.Fields.size()));
        for (int i = 0; i < px.nfld(doc); ++i)
            EXPECT_EQ(QString::fromLatin1(px.fld(doc, i)->name).toUpper(), t.Fields[size_t(i)].Name.toUpper());
        int rows = -1;
        for (const auto& [f, n] : k.b.RowCounts)
            if (f == t.File) rows = n;
        EXPECT_EQ(px.nrec(doc), rows);
        // Each record is fetched, not just counted, so a table with a right header but unreadable
        // data is caught.
        for (int r = 0; r < px.nrec(doc); ++r) ASSERT_NE(px.rec(doc, r), nullptr);
        px.close(doc);
        px.del(doc);
    }
}

TEST(BdePacketRules, ScrambleCutAndIdLists) {
    // The scramble: a one-to-one substitution, then the first and last bytes.
    std::set<QByteArray> images;
    // Each byte value is scrambled as a one-character password, and the first byte of the result
    // is its image. 256 different images prove that no two characters become the same.
    for (int c = 0; c < 256; ++c) images.insert(ScrambleBDEPassword(QByteArray(1, char(c))).left(1));
    EXPECT_EQ(images.size(), 256u);
    EXPECT_EQ(ScrambleBDEPassword(QByteArray()).size(), 2);
    const QByteArray s = ScrambleBDEPassword("Secret7");
    ASSERT_EQ(s.size(), 9);
    // Seven characters give nine bytes: the seven substituted ones, then copies of the first and
    // the last of them, s[0] and s[6]. An empty password still gives two bytes.
    EXPECT_EQ(s[7], s[0]);
    EXPECT_EQ(s[8], s[6]);
    EXPECT_NE(s.left(7), QByteArray("Secret7"));
    // The same password always gives the same bytes; nothing random goes into the scramble.
    EXPECT_EQ(ScrambleBDEPassword("Secret7"), s);

    const struct {
        const char* text;
        QStringList lines;
    } cuts[] = {
        {"A\r\n\r\nB", {"A", "", "B"}},
        {"A\nB", {"A\nB"}},
        {"A\r", {"A", ""}},
        {"", {}},
    };
    // A CR ends a line even without an LF after it, so "A" with a CR gives "A" and an empty line.
    // An LF alone does not cut, and an empty text gives no lines at all, not one empty line.
    for (const auto& c : cuts) EXPECT_EQ(CutGoodsInfo(QString::fromUtf8(c.text)), c.lines) << c.text;

    // Blanks around a number are dropped, and ids beyond 32 bits are accepted in the list.
    EXPECT_EQ(ParseInvoiceIds(QStringLiteral(" 12, 9000000000 ,3")), (std::vector<int64_t>{12, 9000000000LL, 3}));
    EXPECT_TRUE(ParseInvoiceIds(QStringLiteral("  ")).empty());
    // Refused are an empty item, another separator, letters, hexadecimal and a blank between
    // digits; one bad item rejects the whole list.
    for (const char* bad : {"1,,2", "1;2", "1,x", "0x10", "1 2"})
        EXPECT_THROW(ParseInvoiceIds(QString::fromLatin1(bad)), ExceptionCreateBDEPacket) << bad;
}

// A chain of shops: N = 100, the central database's STID 0, the point 7.
class BdePacketChainTest : public DbTest {
public:
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        // This must come before the demo data is filled, because the ids are composed while the
        // rows are inserted. The test checks this first, by asking that the ids in orgs divide by
        // 100.
        ExecOn(DB(), QStringLiteral("update db_vars set cnt_storages = 100, stid = 0, stid_main = 0"));
        FillDemoShop(DB());
        FillDemoInvoiceExport(DB());
        ShipDemoInvoiceFromThePoint(DB());
        FillDemoTradePoint(DB());
        // The point renumbered: a new row, its storages moved, the old row gone.
        ExecOn(DB(), QStringLiteral("insert into stid (id, is_old, name) select 7, is_old, name from stid where id = 1"));
        // The new row is already in place and the old one goes last, so the storages belong to an
        // existing point at each step.
        ExecOn(DB(), QStringLiteral("update stid_storages set id_stid = 7 where id_stid = 1"));
        ExecOn(DB(), QStringLiteral("delete from stid where id = 1"));
    }
};

TEST_F(BdePacketChainTest, IdsAreReducedOrKeptAsThePointProgramReadsThem) {
    EXPECT_EQ(One(DB(), QStringLiteral("select count(*) from orgs where mod(id, 100) <> 0")).ToInt64(), 0);
    Packet k(Database());
    const QString file = k.b.Run(k.Params(7));
    ASSERT_FALSE(file.isEmpty());
    auto tables = ReadPacket(file);
    TClientDataSet& ag = *tables["agents.db"];
    const int64_t st2 = One(DB(), QStringLiteral("select id from orgs where code = 'ST2'")).ToInt64();
    // The organisation's id is divided by N = 100: an id of 1200 would be stored as 12.
    EXPECT_TRUE(ag.Locate(QStringLiteral("ID"), Variant(st2 / 100)));
    TClientDataSet& rs = *tables["rs_nakl.db"];
    ASSERT_GT(rs.RecordCount(), 0);
    for (rs.First(); !rs.Eof(); rs.Next()) {
        // A document keeps its id undivided: 300 leaves remainder 0, while a reduced 3 would leave
        // 3 and fail.
        EXPECT_EQ(rs.FieldByName(QStringLiteral("ID"))->AsLargeInt() % 100, 0);  // full id
        // The reference to the storage is divided just as the id in agents.db is, so the two still
        // match inside the packet.
        EXPECT_EQ(rs.FieldByName(QStringLiteral("SKLAD"))->AsLargeInt(), st2 / 100);  // reduced
    }
}
