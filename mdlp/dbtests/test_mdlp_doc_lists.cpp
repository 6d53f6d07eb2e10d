// The service's document lists against the stub: identifier chunks, filters
// through the JSON writer, paging by DocCount, the vocabulary in the rows,
// our organisations found, and the SGTIN list that does not page.
#include "mdlp/dbtests/MdlpDbFixture.h"

#include "core/ClientDataSet.h"
#include "core/Json.h"
#include "mdlp/MdlpDocLists.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Reads the service's document lists through the fixture's client and checks two sides: the
// request bodies the stub received and the rows that end up in the data set. The tests replace the
// stub's journal as they need, and the base SetUp restores the default one before each test.
// Organisation names in the rows come from the orgs table, extended here for the whole suite.
class MdlpDocListsTest : public mdlpdb::MdlpDbTest {
protected:
    static void SetUpTestSuite()
    {
        MdlpDbTest::SetUpTestSuite();
        // Storage 11 gets the identifier that Outgoing uses as sender, so its rows can be resolved
        // to "Зал 1". Organisation 300 is found by its system id in the SGTIN test.
        Exec("update orgs set mdlp_storage_id = '00000000100002' where id = 11");
        Exec("insert into orgs (id, name, mdlp_sys_id) values (300, 'Дистрибьютор', '7a1c0000-0000-4000-8000-000000000009')");
    }
    static QByteArray Outgoing(int N)
    {
        // The documents run from d-N down to d-1. Two are odd on purpose: d-1 has the type 99999
        // and d-2 the upload type 7, neither of which the vocabulary knows.
        QJsonArray out;
        for (int n = N; n >= 1; --n)
            out.append(QJsonObject{{"document_id", QString("d-%1").arg(n)}, {"request_id", "r"}, {"date", "2026-12-01 10:00:00"},
                                   {"sys_id", "sys-a"}, {"doc_type", n == 1 ? "99999" : "415"}, {"doc_status", "PROCESSED_DOCUMENT"},
                                   {"processing_document_status", "REJECTED"}, {"file_uploadtype", n == 2 ? 7 : 2},
                                   {"sender", "00000000100002"}});
        return QJsonDocument(QJsonObject{{"income", QJsonArray()}, {"outcome", out}}).toJson();
    }
};

TEST_F(MdlpDocListsTest, IdentifierChunksAndFilters)
{
    EXPECT_EQ(MdlpSplitDocIDs("\"a\",{b};\r\n\r\n'c' "), (QStringList{"a", "b", "c"}));
    TMdlpDocListFilter f;
    // The last day counts in full: 31 January is sent as an end date of 1 February, 00:00. The
    // sender is trimmed before its quote and backslash are escaped, and the status and type
    // numbers are sent as the service's own words and codes.
    f.MaxDate = QDateTimeToDateTime(QDateTime(QDate(2026, 1, 31), QTime(0, 0)));
    f.SenderID = " x\"y\\ ";
    f.DocStatus = 7;
    f.DocType = 1;
    EXPECT_EQ(MdlpDocListFilterJson(f, {"a"}, false),
              R"({"document_ids":["a"],"end_date":"2026-02-01 00:00:00","sender_id":"x\"y\\","doc_status":"FAILED","doc_type":"601"})");

    // The counter behind Bodies starts at 0 in each test while the stub runs for the whole suite,
    // so this call skips what was received earlier.
    Bodies();
    QStringList ids;
    for (int i = 0; i < 45; ++i) ids << QString("1000000%1-0000-4000-8000-0000000000%2").arg(i % 10 ? "a" : "c").arg(i, 2, 10, QChar('0'));
    TMdlpDocListFilter g;
    g.DocIDList = ids.join(';');
    // The first of the 45 identifiers is swapped for one the journal holds. Number 12 in the loop
    // starts with 1000000a, not 1000000c, so there is still no duplicate.
    g.DocIDList.replace(QString("1000000c-0000-4000-8000-000000000000"), "1000000c-0000-4000-8000-000000000012");
    TClientDataSet cds;
    int cnt = -1, total = -1;
    GetIncomeDocList(*client, DB(), 100000000001, g, &cds, cnt, total);
    const QList<TJson> bodies = Bodies();
    // 45 identifiers go out in chunks of 20, 20 and 5.
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_EQ(bodies[0]["filter"]["document_ids"].size(), 20u);
    EXPECT_EQ(bodies[1]["filter"]["document_ids"].size(), 20u);
    EXPECT_EQ(bodies[2]["filter"]["document_ids"].size(), 5u);
    // One document matched, in the first chunk: the counts are the last chunk's.
    EXPECT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cnt, 0);
    EXPECT_EQ(total, 0);
    cds.First();
    EXPECT_EQ(cds.FieldByName("doc_type_text")->AsString(), "Уведомление о подтверджении");
    EXPECT_EQ(cds.FieldByName("doc_status")->AsString(), "Документ обработан, ответ подготовлен");
    EXPECT_EQ(cds.FieldByName("file_uploadtype")->AsString(), "2 - API");
    EXPECT_EQ(cds.FieldByName("receiver_NAME_ORGS")->AsString(), "Зал 1");
    EXPECT_EQ(cds.FieldByName("sender_NAME_ORGS")->AsString(), "");
    EXPECT_EQ(cds.IndexName(), "DT_DESC");
}

TEST_F(MdlpDocListsTest, PagesUpToDocCount)
{
    Control("journal", Outgoing(1000));
    Bodies();
    TMdlpDocListFilter f;
    f.DocCount = 250;
    TClientDataSet cds;
    int cnt = 0, total = 0;
    GetOutcomeDocList(*client, DB(), 100000000001, f, &cds, cnt, total);
    const QList<TJson> bodies = Bodies();
    // With DocCount 250 the pages are 100, 100 and 50, the last starting from 200. The total is
    // still the 1000 the stub holds.
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_EQ(bodies[2]["count"].get<int>(), 50);
    EXPECT_EQ(bodies[2]["start_from"].get<int>(), 200);
    EXPECT_EQ(cnt, 250);
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(cds.RecordCount(), 250);

    Control("journal", Outgoing(2));
    GetOutcomeDocList(*client, DB(), 100000000001, TMdlpDocListFilter(), &cds, cnt, total);
    // The same data set held 250 rows before; 2 now shows that a new list replaces the old rows
    // instead of adding to them.
    ASSERT_EQ(cds.RecordCount(), 2);
    ASSERT_TRUE(cds.Locate("document_id", Variant("d-1")));
    // A code without an entry in the vocabulary is shown as it came, and so is the upload type 7
    // below, where a known one reads "2 - API".
    EXPECT_EQ(cds.FieldByName("doc_type_text")->AsString(), "99999");
    EXPECT_EQ(cds.FieldByName("processing_doc_status_text")->AsString(), "Отклонен");
    EXPECT_EQ(cds.FieldByName("sender_NAME_ORGS")->AsString(), "Зал 1");
    ASSERT_TRUE(cds.Locate("document_id", Variant("d-2")));
    EXPECT_EQ(cds.FieldByName("file_uploadtype")->AsString(), "7");
}

TEST_F(MdlpDocListsTest, SgtinListSaysWhenItIsIncomplete)
{
    // The same entry is put in the current list and in the archive. The current list claims 3
    // documents but delivers 1, which makes the result incomplete.
    const QJsonObject e{{"document_id", "s-1"}, {"request_id", "r"}, {"date", "2026-12-01 10:00:00"}, {"doc_type", "415"},
                        {"sys_id", "7a1c0000-0000-4000-8000-000000000009"}};
    Control("journal", QJsonDocument(QJsonObject{{"income", QJsonArray()}, {"outcome", QJsonArray()},
                                                   {"sgtin", QJsonObject{{"S 1", QJsonArray{e}}}},
                                                   {"sgtin_total", QJsonObject{{"S 1", 3}}},
                                                   {"sgtin_archive", QJsonObject{{"S 1", QJsonArray{e}}}}})
                           .toJson());
    TMyWait w(QStringLiteral("test"), nullptr, nullptr, true);
    TClientDataSet cds;
    int cnt = 0, total = 0;
    // One current and one archived document are read, so cnt is 2, against 3 + 1 = 4 announced;
    // hence false and the text "2 из 4".
    EXPECT_FALSE(GetDocListForSGTIN(*client, DB(), 100000000001, "S 1", true, &cds, cnt, total, w.Handle().get()));
    EXPECT_EQ(cnt, 2);
    EXPECT_EQ(total, 1);  // the archive's
    EXPECT_EQ(w.Handle()->AdvancedText(), "Прочитано: 2 из 4");
    cds.First();
    EXPECT_EQ(cds.FieldByName("sender_NAME_ORGS")->AsString(), "Дистрибьютор");
    // Without the archive 1 of 3 is read, so the answer is still false; the wait handle may be
    // left out.
    EXPECT_FALSE(GetDocListForSGTIN(*client, DB(), 100000000001, "S 1", false, &cds, cnt, total));
}

}  // namespace
