// Incoming requests without the window: the registry's statement under its
// filters, the totals, the execution and sent marks, deletion, the packet
// (contents, exact marking, a taken name, an empty packet) and its reader.
#include "inventory/dbtests/InventoryFixture.h"
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/Zip.h"
#include "db/znFib.h"
#include "inventory/PreqIncome.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// The tests share one database that is filled once for the whole suite. A test that closes, marks
// or adds requests therefore puts the demo state back before it ends, since later tests count on
// three unsent requests.
class PreqIncomeTest : public InventoryFixture {
public:
    // The base setup runs first, then the demo requests are written a single time, not before each
    // test.
    static void SetUpTestSuite()
    {
        InventoryFixture::SetUpTestSuite();
        FillDemoIncomingRequests(DB());
    }

protected:
    static TFbDatabase* db() { return DM()->GetFibDB(); }
    // The id is looked up by the document number. The demo numbers begin with a Cyrillic letter,
    // so the literal has to be read as UTF-8 to match.
    static int64_t preq(const char* Number)
    {
        return num(QStringLiteral("select id from in_preq where number_doc = :n"), {Variant(QString::fromUtf8(Number))});
    }
    // The registry's rows under F.
    static void list(TClientDataSet& DS, const TPreqListFilter& F)
    {
        const TPreqListSQL q = BuildPreqIncomeListSQL(F);
        TFbTransaction tr(nullptr, db());
        tr.StartTransaction();
        TFbQuery s(nullptr, &tr);
        s.SetSQL(q.Text);
        // Binds whatever parameters the builder returned for this filter, so the helper does not
        // need to know which conditions ended up in the statement.
        for (auto it = q.Params.begin(); it != q.Params.end(); ++it) s.SetParamByName(it.key(), it.value());
        s.ExecQuery();
        // The rows are copied while the transaction is still open; after the commit the caller
        // works on the dataset alone.
        FibCopyQueryToDataSet(&DS, &s);
        tr.Commit();
    }
    // The numbers are returned in the order of the statement, so comparing the lists checks the
    // sorting as well as the filter.
    static QStringList numbers(const TPreqListFilter& F)
    {
        TClientDataSet ds;
        list(ds, F);
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next()) out << ds.FieldByName(QStringLiteral("NUMBER_DOC"))->AsString();
        return out;
    }
};

TEST_F(PreqIncomeTest, FiltersSelectTheRequests)
{
    // The demo dates are relative to the current day, so the expected rows are too: the period of
    // yesterday alone finds З-102. The lambdas below capture the value by copy.
    const TDateTime today = Date();
    struct Case {
        const char* what;
        std::function<void(TPreqListFilter&)> set;
        QStringList expected;
    };
    // Apart from the period and the execution date, a case changes a single condition. The search
    // text with spaces around it must still match, and a typed customer or user name that matches
    // nobody must give an empty list rather than switch the filter off.
    const QList<Case> cases = {
        {"all, newest first", [](TPreqListFilter&) {}, {"З-103", "З-102", "З-101"}},
        {"date, number", [](TPreqListFilter& f) { f.Order = 0; }, {"З-101", "З-102", "З-103"}},
        {"search in phone", [](TPreqListFilter& f) { f.SearchText = QStringLiteral(" ivanova "); }, {"З-102"}},
        {"search in code", [](TPreqListFilter& f) { f.SearchText = QStringLiteral("C-3003"); }, {"З-103"}},
        {"customer by typed name", [](TPreqListFilter& f) { f.OrgText = QStringLiteral("zzz-none"); }, {}},
        {"customer by id", [](TPreqListFilter& f) { f.IDOrg = num(QStringLiteral("select id from orgs where code = 'CC1'")); }, {"З-102"}},
        {"storage by id", [](TPreqListFilter& f) { f.IDStorage = storage("ST1"); }, {"З-103", "З-101"}},
        {"period", [today](TPreqListFilter& f) { f.MinDate = today - 1; f.MaxDate = today - 1; }, {"З-102"}},
        {"payment terms", [today](TPreqListFilter& f) { f.MaxSrok = today; }, {"З-102"}},
        {"distributed only", [](TPreqListFilter& f) { f.PRFilter = 2; }, {"З-102"}},
        {"not distributed", [](TPreqListFilter& f) { f.PRFilter = 1; }, {"З-103", "З-101"}},
        {"active with execution date", [today](TPreqListFilter& f) { f.DateCloseMode = 1; f.NowDate = today; }, {"З-103", "З-102", "З-101"}},
        {"closed", [](TPreqListFilter& f) { f.DateCloseMode = 2; }, {}},
        {"user by typed name", [](TPreqListFilter& f) { f.UserText = QStringLiteral("zzz-none"); }, {}},
    };
    for (const Case& c : cases) {
        // A fresh filter for every case, so that no condition leaks into the next one.
        TPreqListFilter f;
        c.set(f);
        EXPECT_EQ(numbers(f), c.expected) << c.what;
    }
}

TEST_F(PreqIncomeTest, RowsCarrySumsNamesAndTotals)
{
    TClientDataSet ds;
    list(ds, TPreqListFilter());
    ASSERT_TRUE(ds.Locate(QStringLiteral("NUMBER_DOC"), Variant(QStringLiteral("З-101"))));
    // Two rows' worth of arithmetic is spelled out here: 2 * 3 * 125.5 = 753, the same figure the
    // next check expects without cards, because this request has no card sum.
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("SUMMA"))->AsFloat(), 2 * 3 * 125.5);
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("SUMMA_WO_CARDS"))->AsFloat(), 753);
    // The decoded names come from the server padded to their longest text.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("STATUS_DOC_NAME"))->AsString().trimmed(), QStringLiteral("Новый"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DELIVERY_TYPE_NAME"))->AsString().trimmed(), QStringLiteral("Получение на месте"));
    ASSERT_TRUE(ds.Locate(QStringLiteral("NUMBER_DOC"), Variant(QStringLiteral("З-102"))));
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("SUMMA_CARDS"))->AsFloat(), 620);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("PAYMENT_TYPE_NAME"))->AsString().trimmed(), QStringLiteral("Картой"));
    // 753 + 620 + 1 * 89.90 / 2; the overdue one is З-102.
    const TPreqTotals t = PreqIncomeTotals(&ds, Date());
    // Raw() counts ten-thousandths: 753 + 620 + 44.95 = 1417.95 gives 14179500. Without З-102,
    // which is already distributed, 797.95 remains and gives 7979500.
    EXPECT_EQ(t.Total.Raw(), 14179500);
    EXPECT_EQ(t.Open.Raw(), 14179500);
    EXPECT_EQ(t.Overdue.Raw(), 6200000);
    EXPECT_EQ(t.NotDistributed.Raw(), 7979500);
    // A status number without a name and a null status both give an empty string, not an error.
    EXPECT_EQ(PreqStatusName(Variant(7)), QString());
    EXPECT_EQ(PreqStatusName(Variant::Null()), QString());
    EXPECT_EQ(PreqStatusName(Variant(6)), QStringLiteral("Отменен покупателем"));
}

TEST_F(PreqIncomeTest, MarksCloseToggleAndDelete)
{
    const int64_t a = preq("З-101"), b = preq("З-102");
    PreqSetDateClose(db(), {a, b}, EncodeDate(2026, 3, 1));
    EXPECT_EQ(num(QStringLiteral("select count(*) from in_preq where date_close = '2026-03-01'")), 2);
    // The date 0 takes the mark back, so both requests are open again for the steps below.
    PreqSetDateClose(db(), {a, b}, 0);
    // Close all takes only requests with nothing left to ship: none is
    // shipped yet; one shipped whole is, one with a ten-thousandth left is not.
    TClientDataSet ds;
    list(ds, TPreqListFilter());
    EXPECT_TRUE(PreqCloseAllCandidates(&ds).isEmpty());
    // The remainder is written only into the client dataset. The database keeps the demo figures,
    // and the candidates are judged by the rows handed in.
    for (auto [id, left] : {std::pair{a, 0.0}, std::pair{b, 0.0001}}) {
        ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), Variant(id)));
        ds.Edit();
        ds.FieldByName(QStringLiteral("SUMMA_WO_RS"))->SetAsFloat(left);
        ds.Post();
    }
    EXPECT_EQ(PreqCloseAllCandidates(&ds), QList<qint64>{a});
    PreqCloseToday(db(), {a});
    // The count runs over the whole table, so 1 also proves that З-102 was left open.
    EXPECT_EQ(num(QStringLiteral("select count(*) from in_preq where date_close = current_date")), 1);
    PreqSetDateClose(db(), {a}, 0);
    // Toggling twice leaves the request unsent.
    auto first = PreqToggleExported(db(), {a});
    // The toggle returns the new mark by request id: a date after the first call, because the
    // request was unsent, and nothing after the second.
    EXPECT_FALSE(first.value(a).IsEmptyOrNull());
    auto second = PreqToggleExported(db(), {a});
    EXPECT_TRUE(second.value(a).IsEmptyOrNull());
    // Deleting takes the rows along.
    const int64_t c = DM()->Statements()
                          .ExecSQL(QStringLiteral("insert into in_preq (number_doc, date_doc) values ('DEL', current_date) returning id"))
                          .ToInt64();
    // One row is attached to a throwaway request, so the count of 0 after the deletion shows that
    // the row went with its head. The demo requests are not touched.
    exec(QStringLiteral("insert into in_preq_rows (id_in_preq, quantity, price) values (:p, 1, 1)"), {Variant(c)});
    PreqDelete(db(), c);
    EXPECT_EQ(num(QStringLiteral("select count(*) from in_preq_rows where id_in_preq = :p"), {Variant(c)}), 0);
}

TEST_F(PreqIncomeTest, PacketHoldsUnsentRequestsAndMarksExactlyThem)
{
    QTemporaryDir dir;
    EXPECT_THROW(ExportIncomingPreqs(db(), QString()), Exception);
    try {
        ExportIncomingPreqs(db(), QStringLiteral("  "));
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Экспорт невозможен, потому что в настройках программы не указан каталог экспорта"));
    }
    const int64_t sent = preq("З-103");
    // З-103 is marked as sent beforehand, which leaves З-101 and З-102 for the packet.
    exec(QStringLiteral("update in_preq set date_export = current_date where id = :i"), {Variant(sent)});
    // A request being written on another workstation while the packet is made.
    auto other = NewConnection();
    TFbTransaction otr(nullptr, other.get());
    // This transaction stays open during the export, so the export cannot see the inserted
    // request. It is committed only after the packet is written, and must then still be without a
    // mark.
    otr.StartTransaction();
    TFbQuery oq(nullptr, &otr);
    oq.SetSQL(QStringLiteral("insert into in_preq (number_doc, date_doc) values ('LATE', current_date)"));
    oq.ExecQuery();

    // A fixed moment makes the file name predictable: 4 May 2026, 13:02:01 becomes
    // 04_05_2026_13_02_01.
    const TDateTime now = EncodeDate(2026, 5, 4) + EncodeTime(13, 2, 1, 0);
    // Neither level of this folder exists yet, so the export has to create the path itself.
    const QString folder = dir.filePath(QStringLiteral("out/sub"));
    const QString file = ExportIncomingPreqs(db(), folder, now);
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("exportpreq04_05_2026_13_02_01.zip"));
    otr.Commit();

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray zip = f.readAll();
    TZipStreamList entries;
    // The archive is unpacked here from memory instead of through ImportPreqs, so the contents are
    // checked apart from the packet's own reader.
    ZipExtractAllSL(QString(), &zip, entries);
    ASSERT_EQ(entries.size(), 3);
    TClientDataSet heads, rows, adv;
    LoadPacketEntry(heads, FindStreamByName(entries, QStringLiteral("preq.cds"))->Data, QStringLiteral("preq.cds"));
    LoadPacketEntry(rows, FindStreamByName(entries, QStringLiteral("preqrows.cds"))->Data, QStringLiteral("preqrows.cds"));
    LoadPacketEntry(adv, FindStreamByName(entries, QStringLiteral("preqai.cds"))->Data, QStringLiteral("preqai.cds"));
    EXPECT_EQ(heads.RecordCount(), 2);
    EXPECT_EQ(heads.Fields(0)->FieldName().toUpper(), QStringLiteral("ID"));
    // The first and the last field are pinned by name, so columns put before or after the expected
    // ones are noticed.
    EXPECT_EQ(heads.Fields(heads.FieldCount() - 1)->FieldName().toUpper(), QStringLiteral("NAME_STORAGE_EXTERNAL"));
    EXPECT_EQ(rows.RecordCount(), 3);
    EXPECT_TRUE(rows.FindField(QStringLiteral("NAME_PRODUCER")) && rows.FindField(QStringLiteral("NAME_COUNTRY")));
    EXPECT_EQ(adv.RecordCount(), 0);  // the one additional value belongs to the sent request
    // Exactly the two written are marked; the late one waits for the next packet.
    EXPECT_EQ(num(QStringLiteral("select count(*) from in_preq where date_export is null")), 1);
    EXPECT_EQ(value(QStringLiteral("select number_doc from in_preq where date_export is null")).ToString(), QStringLiteral("LATE"));
    // The reader returns the number of requests, here 2, and not the number of their rows, which
    // is 3.
    EXPECT_EQ(ImportPreqs(file), 2);

    // A second packet in the same second gets the next free name; with
    // nothing left unsent it still holds three empty tables.
    exec(QStringLiteral("update in_preq set date_export = current_date"));
    const QString again = ExportIncomingPreqs(db(), folder, now);
    EXPECT_NE(again, file);
    // The first archive must survive: a taken name leads to a new name, not to overwriting.
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(ImportPreqs(again), 0);
    // Clears the marks of the demo requests, and the next line drops the extra one, so that the
    // last test again finds three to export.
    exec(QStringLiteral("update in_preq set date_export = null"));
    exec(QStringLiteral("delete from in_preq where number_doc = 'LATE'"));
}

TEST_F(PreqIncomeTest, ReaderRefusesBrokenPackets)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none.zip"));
    try {
        ImportPreqs(missing);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Файл ") + missing + QStringLiteral(" не найден."));
    }
    TClientDataSet t;
    t.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    t.CreateDataSet();
    // A dataset with one field and no rows serves as the content of each entry, because the cases
    // below depend only on which entry names are present.
    const QByteArray packet = t.Data();
    struct Case {
        QStringList entries;
        QString error;
    };
    // Each case leaves out one of the three entries and expects the message for that one. The
    // upper-case PREQ.CDS must count as found, since the complaint there is about the rows and not
    // about the heads.
    const QList<Case> cases = {
        {{QStringLiteral("preqrows.cds"), QStringLiteral("preqai.cds")}, QStringLiteral("Не найден файл шапок заявок в архиве")},
        {{QStringLiteral("PREQ.CDS"), QStringLiteral("preqai.cds")}, QStringLiteral("Не найден файл состава заявок в архиве")},
        {{QStringLiteral("preq.cds"), QStringLiteral("preqrows.cds")},
         QStringLiteral("Не найден файл дополнительных свойст заявок в архиве")},
    };
    for (const Case& c : cases) {
        const QString zip = dir.filePath(QStringLiteral("p.zip"));
        // ZipAddStream adds to the archive, so the previous case's file has to go first; otherwise
        // its entries would fill the gap this case is testing.
        QFile::remove(zip);
        for (const QString& e : c.entries) ZipAddStream(zip, nullptr, packet, e);
        try {
            ImportPreqs(zip);
            ADD_FAILURE() << qPrintable(c.error);
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
    }
    // A client-dataset file in the binary form.
    TClientDataSet ds;
    try {
        // The length is given explicitly because the data ends in a zero byte, which a constructor
        // measuring the string would drop.
        LoadPacketEntry(ds, QByteArray("\x96\x19\xE0\xBD\x01\x00", 6), QStringLiteral("preq.cds"));
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Файл preq.cds в двоичном формате не поддерживается"));
    }
}

// The packet as programs nobody here wrote see it: Python's zipfile lists and
// unpacks it, Free Pascal's data-packet reader reads each entry.
TEST_F(PreqIncomeTest, PacketReadsInZipfileAndFreePascal)
{
    QTemporaryDir dir;
    const QString reader = dir.filePath(QStringLiteral("read_preq_packet"));
    TTestProcess fpc;
    // Compiled units and the program go to the temporary folder, so the test data folder stays as
    // it was.
    fpc.start(QStringLiteral("fpc"), {QStringLiteral("-FU") + dir.path(), QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/read_preq_packet.pas"),
                                      QStringLiteral("-o") + reader});
    // A compiler that is absent, fails or takes longer than two minutes skips the test instead of
    // failing it.
    if (!fpc.waitForFinished(120000) || fpc.exitCode() != 0) GTEST_SKIP() << "fpc with fp-units-db is not installed";
    const QString file = ExportIncomingPreqs(db(), dir.filePath(QStringLiteral("out")));
    TTestProcess check;
    check.start(QStringLiteral("/usr/bin/python3"),
                {QString::fromUtf8(ORV_TEST_DATA_DIR) + QStringLiteral("/check_preq_packet.py"), file, reader});
    ASSERT_TRUE(check.waitForFinished(60000));
    const QString out = QString::fromUtf8(check.readAllStandardOutput());
    ASSERT_EQ(check.exitCode(), 0) << out.toStdString() << check.readAllStandardError().toStdString();
    // The demo state is complete here: three requests, four rows and the one additional value,
    // against 2, 3 and 0 when З-103 was already sent.
    EXPECT_TRUE(out.contains(QStringLiteral("preq.cds: fields 22, rows 3"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("preqrows.cds: fields 34, rows 4"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("preqai.cds: fields 9, rows 1"))) << out.toStdString();
    // The export marked the three requests, so the marks are cleared again for whatever runs next.
    exec(QStringLiteral("update in_preq set date_export = null"));
}
