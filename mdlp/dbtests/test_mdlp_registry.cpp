// The registries of packs and boxes against the stub: paging of our
// registry, the filters, lists in batches through the JSON writer, the
// public registry in chunks, the service's broken answers with their
// prefixes, a box's parents and content, the public tree, and the box checks
// made before any request.
#include "mdlp/dbtests/MdlpDbFixture.h"

#include "core/ClientDataSet.h"
#include "core/Json.h"
#include "mdlp/MdlpRegistry.h"

namespace {

// The three boxes are nested: kTop holds kRegistryBox, which holds kInner. The tests below ask for
// one of them and expect the others as its parents or content.
const QString kRegistryBox = "146012345000000026", kTop = "146012345000000019", kInner = "146012345000000033";

// Gives the 14 digits of the GTIN and a 13-character serial: N = 3 yields 04601234500210 followed
// by 5NUROF0000003. The numbering has to agree with the packs the stub serves.
QString registrySgtin(int N) { return "04601234500210" + QString("5NUROF%1").arg(N, 7, 10, QChar('0')); }

// Each test starts with the stub's default registry and an empty list of request bodies. Error
// turns an exception into its text, so that refusals and broken answers can be compared whole.
class MdlpRegistryTest : public mdlpdb::MdlpDbTest {
protected:
    static void SetUpTestSuite()
    {
        MdlpDbTest::SetUpTestSuite();
        // Two organisations share one storage identifier, so a single place resolves to two names.
        // The public list joins them with a comma, the box queries with a semicolon.
        Exec("update orgs set mdlp_storage_id = '00000000100001' where id = 11");
        Exec("insert into orgs (id, name, mdlp_storage_id) values (13, 'Склад 3', '00000000100001')");
    }
    void SetUp() override
    {
        MdlpDbTest::SetUp();
        Control("registry", "");
        // Reading the bodies also empties the list, so this call drops whatever was gathered
        // before the test.
        Bodies();
    }
    static QString Error(const std::function<void()>& F)
    {
        try {
            F();
        } catch (const Exception& E) {
            return E.Message();
        }
        return "no error";
    }
};

TEST_F(MdlpRegistryTest, OwnRegistryPagesWithFilters)
{
    TClientDataSet res, failed;
    // Starting from -1 shows that the call sets all three counts itself.
    int cnt = -1, out = -1, total = -1;
    GetSGTINS(*client, DB(), 100000000001, "", 0, false, 0, &res, &failed, cnt, out, total);
    const QList<TJson> b = Bodies();
    ASSERT_EQ(b.size(), 3);
    // 250 packs in pages of 100 need the offsets 0, 100 and 200; the last page brings 50.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b[i]["start_from"].get<int>(), i * 100);
    EXPECT_EQ(transport->Count("reestr/sgtin/filter"), 3);
    EXPECT_EQ(cnt, 250);
    EXPECT_EQ(out, 250);
    EXPECT_EQ(total, 250);
    EXPECT_EQ(res.RecordCount(), 250);
    ASSERT_TRUE(res.Locate("sgtin", Variant(registrySgtin(3))));
    EXPECT_EQ(res.FieldByName("status_text")->AsString(), "no_such_status");  // not in the table
    EXPECT_EQ(res.FieldByName("status_date")->AsString(), "04-11-2026 10:20:30");
    EXPECT_EQ(res.FieldByName("expiration_date")->AsString(), "31.12.2028");
    EXPECT_EQ(res.FieldByName("sys_name")->AsString(), "Аптека 1");
    EXPECT_EQ(res.FieldByName("ID_ORG")->AsLargeInt(), 100000000001);
    ASSERT_TRUE(res.Locate("sgtin", Variant(registrySgtin(5))));
    EXPECT_EQ(res.FieldByName("withdrawal_type")->AsString(), "7");
    // A withdrawal type missing from the table is shown by its code, as the unknown status above
    // is.
    EXPECT_EQ(res.FieldByName("withdrawal_type_text")->AsString(), "7");
    ASSERT_TRUE(res.Locate("sgtin", Variant(registrySgtin(1))));
    EXPECT_EQ(res.FieldByName("withdrawal_type_text")->AsString(), "Продан в розницу");

    // Withdrawal type 2: the others are counted out; an active dataset keeps its rows.
    res.EmptyDataSet();
    // The filter argument is the inside of a JSON object and is placed under "filter" as it
    // stands. The service applies the status, giving 125, while type 2 is sifted out of the reply
    // afterwards. That is why out is smaller than cnt.
    GetSGTINS(*client, DB(), 100000000001, "\"status\":[\"in_sale\",\"in_circulation\"]", 2, false, 0, &res, nullptr, cnt, out,
              total);
    EXPECT_EQ(Bodies()[0]["filter"]["status"].size(), 2u);
    EXPECT_EQ(total, 125);
    EXPECT_EQ(cnt, 125);
    EXPECT_EQ(res.RecordCount(), out);
    EXPECT_LT(out, cnt);
    for (res.First(); !res.Eof(); res.Next()) EXPECT_EQ(res.FieldByName("withdrawal_type")->AsString(), "2");

    // Our invoices: none of these packs is in them.
    for (const auto& [filter, kept] : std::vector<std::pair<int, int>>{{1, 250}, {2, 0}, {6, 0}}) {
        // An active dataset keeps its rows, so without closing it the counts of the three filters
        // would add up.
        res.Close();
        GetSGTINS(*client, DB(), 100000000001, "", 0, true, filter, &res, nullptr, cnt, out, total);
        EXPECT_EQ(out, kept) << filter;
        EXPECT_EQ(res.RecordCount(), kept) << filter;
    }
}

TEST_F(MdlpRegistryTest, ListsGoInBatchesThroughTheWriter)
{
    QStringList codes;
    // 1000 known codes and one unknown make batches of 500, 500 and 1.
    for (int i = 1; i <= 1000; ++i) codes << registrySgtin(i);
    codes << "04601234500210X\"Y\\Z0000000";  // unknown, with a quote and a backslash
    TClientDataSet res, failed;
    int cnt = 0, out = 0, total = 0;
    TMyWait w("test", nullptr, nullptr, true);
    w.Handle()->SetAdvancedText("до");
    GetSGTINByList(*client, DB(), 100000000001, codes, false, 0, &res, &failed, cnt, out, total, w.Handle().get());
    const QList<TJson> b = Bodies();
    ASSERT_EQ(b.size(), 3);
    EXPECT_EQ(b[0]["filter"]["sgtins"].size(), 500u);
    EXPECT_EQ(b[1]["filter"]["sgtins"].size(), 500u);
    // The code returns from the parser unchanged, so its quote and backslash were escaped in the
    // body; written raw, they would break the JSON.
    EXPECT_EQ(b[2]["filter"]["sgtins"][0].get<std::string>(), codes.last().toStdString());
    EXPECT_EQ(transport->Count("sgtins-by-list"), 3);
    EXPECT_EQ(res.RecordCount(), 1000);
    ASSERT_EQ(failed.RecordCount(), 1);
    EXPECT_EQ(failed.FieldByName("sgtin")->AsString(), codes.last());
    EXPECT_EQ(failed.FieldByName("error_desc")->AsString(), "SGTIN не найден");
    // The last batch's counts: no entry, one failed.
    EXPECT_EQ(cnt, 1);
    // These counts describe one batch only. The totals of the whole call are in the datasets: 1000
    // rows found and 1 failed.
    EXPECT_EQ(out, 0);
    EXPECT_EQ(total, 0);
    // The call puts the caller's own wait text back when it ends.
    EXPECT_EQ(w.Handle()->AdvancedText(), "до");

    GetSGTINByList(*client, DB(), 100000000001, {}, false, 0, &res, &failed, cnt, out, total);
    // An empty list sends nothing and raises nothing, unlike the public query, which refuses it.
    EXPECT_TRUE(Bodies().isEmpty());
}

TEST_F(MdlpRegistryTest, PublicRegistryInChunks)
{
    QStringList codes;
    for (int i = 1; i <= 1001; ++i) codes << registrySgtin(i);
    // Only the fourteenth digit changes, from 0 to 1; mid(14) keeps the serial, so this is the
    // eighth pack under another GTIN.
    codes[7] = "04601234500211" + codes[7].mid(14);  // a wrong check digit: unknown
    TClientDataSet res, failed;
    QString data;
    GetSGTINSByListPublic(*client, DB(), 100000000001, codes, &res, &failed, data);
    EXPECT_EQ(transport->Count("public/sgtins-by-list"), 3);
    // The replies are handed back joined by line breaks, and each piece must parse as JSON by
    // itself.
    const QStringList replies = data.split("\r\n");
    ASSERT_EQ(replies.size(), 3);
    for (const QString& r : replies) EXPECT_TRUE(JsonParse(r.toUtf8()).contains("entries"));
    EXPECT_EQ(res.RecordCount(), 1000);
    ASSERT_EQ(failed.RecordCount(), 1);
    EXPECT_EQ(failed.FieldByName("sgtin")->AsString(), codes[7]);
    res.First();
    EXPECT_EQ(res.FieldByName("SSCC")->AsString(), kRegistryBox);
    EXPECT_EQ(res.FieldByName("SERIA")->AsString(), "NF2207");
    EXPECT_EQ(res.FieldByName("STATUS_TEXT")->AsString(), "В обороте");
    EXPECT_EQ(res.FieldByName("EMISSION_TYPE_TEXT")->AsString(), "Собственное производство");
    EXPECT_EQ(res.FieldByName("withdrawal_type")->AsString(), "2");  // from exit_type
    EXPECT_EQ(res.FieldByName("NAME_ORG_LIST")->AsString(), "Зал 1, Склад 3");
    EXPECT_TRUE(res.FieldByName("GTIN")->IsNull());
    EXPECT_GT(res.FieldByName("SHELF_LIFE")->AsDateTime(), 0);

    res.Close();
    GetSGTINSByListPublic(*client, DB(), 100000000001, codes.mid(0, 500), &res, nullptr, data);
    // Requests are counted from the start of the test: three before and one now, since 500 codes
    // fill exactly one chunk. The unknown code is among them, so a null failed dataset is accepted
    // too.
    EXPECT_EQ(transport->Count("public/sgtins-by-list"), 4);
    EXPECT_FALSE(data.contains("\r\n"));
    EXPECT_EQ(Error([&] { GetSGTINSByListPublic(*client, DB(), 100000000001, {}, &res, nullptr, data); }),
              "Не указан список SGTIN, для которых требуется сделать запрос");
}

TEST_F(MdlpRegistryTest, BrokenAnswersNameWhatIsMissing)
{
    TClientDataSet res;
    int cnt = 0, out = 0, total = 0;
    const auto own = [&] { GetSGTINS(*client, DB(), 100000000001, "", 0, false, 0, &res, nullptr, cnt, out, total); };
    Control("fault/badjson/1/reestr/sgtin/filter");
    EXPECT_EQ(Error(own), "Ошибка (MDLPGetSGTINS): Неожиданный ответ сервера МДЛП:\r\n{not json");
    Control("fault/emptyobj/1/reestr/sgtin/filter");
    // A reply that parses but lacks the expected fields gets a different message from one that is
    // not JSON.
    EXPECT_EQ(Error(own), "Ошибка (MDLPGetSGTINS): Неожиданный ответ сервера МДЛП(JSONPair): \r\n{}");
    // A page without entries short of the total ends the loop.
    Control("fault/stall/1/reestr/sgtin/filter");
    res.Close();
    own();
    // One request for each of the three faults: the stalled search stopped after its first page
    // although the total says 250. Otherwise it would go on asking for pages that bring nothing.
    EXPECT_EQ(transport->Count("reestr/sgtin/filter"), 3);
    EXPECT_EQ(total, 250);
    EXPECT_EQ(res.RecordCount(), 0);

    QString data;
    const auto pub = [&] { GetSGTINSByListPublic(*client, DB(), 100000000001, {registrySgtin(1)}, &res, nullptr, data); };
    res.Close();
    Control("fault/emptyobj/1/public/sgtins-by-list");
    // The public query's message carries no procedure prefix, unlike that of our own registry.
    EXPECT_EQ(Error(pub), "Неожиданный ответ сервера (не найден ENTRIES): \r\n{}");
    Control("fault/badjson/1/public/sgtins-by-list");
    EXPECT_EQ(Error(pub), "Неожиданный ответ сервера:\r\n{not json");
}

TEST_F(MdlpRegistryTest, BoxChecksComeBeforeAnyRequest)
{
    TClientDataSet a, b, c;
    const int before = transport->Requests.size();
    // Eighteen zeros are refused with the digits message although they are digits. The trailing
    // blank is not trimmed: it makes 19 characters and fails on length.
    for (const auto& [code, text] : std::vector<std::pair<QString, QString>>{
             {"", "Не указан SSCC, для которого требуется сделать запрос"},
             {"14601234500000002A", "Некорректный SSCC (должны быть только цифры), запрос невозможен"},
             {"000000000000000000", "Некорректный SSCC (должны быть только цифры), запрос невозможен"},
             {"14601234500000002", "Некорректный SSCC (длина должна составлять 18 символов), запрос невозможен"},
             {"1460123450000000261", "Некорректный SSCC (длина должна составлять 18 символов), запрос невозможен"},
             {kRegistryBox + " ", "Некорректный SSCC (длина должна составлять 18 символов), запрос невозможен"}}) {
        EXPECT_EQ(Error([&] { GetSSCCDown(*client, DB(), 100000000001, code, &a, &b, &c); }), "Ошибка (MDLPGetSSCCDown): " + text);
        EXPECT_EQ(Error([&] { GetSSCCDownPublic(*client, DB(), 100000000001, code, &a, &b); }),
                  "Ошибка (MDLPGetSSCCDownPublic): " + text);
    }
    // Twelve refused calls, two for each code, left the number of requests unchanged.
    EXPECT_EQ(transport->Requests.size(), before);
}

TEST_F(MdlpRegistryTest, OwnBoxParentsAndPacks)
{
    // The box gets 230 packs, enough for three pages, so that paging of a box's content is covered
    // too.
    Control("registry", R"({"own_total": 10, "packs": {"146012345000000026": 230}})");
    TClientDataSet down, packs, up;
    GetSSCCDown(*client, DB(), 100000000001, kInner, &down, &packs, &up);
    ASSERT_EQ(up.RecordCount(), 2);  // the reply's order reversed: the top first
    up.First();
    EXPECT_EQ(up.FieldByName("SSCC")->AsString(), kTop);
    EXPECT_EQ(up.FieldByName("NAME_ORG_LIST")->AsString(), "");
    up.Next();
    EXPECT_EQ(up.FieldByName("SSCC")->AsString(), kRegistryBox);
    EXPECT_EQ(up.FieldByName("NAME_ORG_LIST")->AsString(), "Зал 1; Склад 3");
    EXPECT_EQ(down.RecordCount(), 0);  // the box itself is not below itself

    Bodies();
    // The parents dataset is optional and may be null.
    GetSSCCDown(*client, DB(), 100000000001, kRegistryBox, &down, &packs, nullptr);
    ASSERT_EQ(down.RecordCount(), 1);
    EXPECT_EQ(down.FieldByName("SSCC")->AsString(), kInner);
    const QList<TJson> b = Bodies();
    ASSERT_EQ(b.size(), 3);
    // All three bodies belong to the pages of packs, at offsets 0, 100 and 200; the query for the
    // box's place in the tree adds none.
    EXPECT_EQ(b[2]["start_from"].get<int>(), 200);
    EXPECT_EQ(packs.RecordCount(), 230);
    packs.First();
    EXPECT_EQ(packs.FieldByName("SOURCE_TYPE_TEXT")->AsString(), "Собственные средства");
    EXPECT_EQ(packs.FieldByName("NAME_ORG_LIST")->AsString(), "Аптека 1");
    EXPECT_GT(packs.FieldByName("STATUS_DATE")->AsDateTime(), 0);

    // A box the service does not know: empty, no error.
    GetSSCCDown(*client, DB(), 100000000001, "146012345000000099", &down, &packs, &up);
    // The datasets still held rows from the calls above, so the zero also shows that each call
    // clears them first.
    EXPECT_EQ(down.RecordCount() + packs.RecordCount() + up.RecordCount(), 0);
    GetSSCCDownPublic(*client, DB(), 100000000001, "146012345000000099", &up, &down);
    EXPECT_EQ(up.RecordCount() + down.RecordCount(), 0);
}

TEST_F(MdlpRegistryTest, PublicTreeUpAndDown)
{
    TClientDataSet up, down;
    GetSSCCDownPublic(*client, DB(), 100000000001, kRegistryBox, &up, &down);
    // Here the parents include the box asked about: the top comes first, then the box itself with
    // the top as its parent. Our own registry leaves that box out.
    ASSERT_EQ(up.RecordCount(), 2);
    up.First();
    EXPECT_EQ(up.FieldByName("SSCC")->AsString(), kTop);
    EXPECT_TRUE(up.FieldByName("SSCC_PARENT")->IsNull());
    EXPECT_EQ(up.FieldByName("CHILD_CNT")->AsInteger(), 1);
    EXPECT_EQ(up.FieldByName("MDLP_NAME")->AsString(), "ООО Фарма");
    EXPECT_EQ(up.FieldByName("NAME_ORG_LIST")->AsString(), "Зал 1; Склад 3");
    up.Next();
    EXPECT_EQ(up.FieldByName("SSCC_PARENT")->AsString(), kTop);
    // The box, the inner box with its two packs, then the box's five packs.
    ASSERT_EQ(down.RecordCount(), 9);
    down.First();
    EXPECT_EQ(down.FieldByName("SSCC")->AsString(), kRegistryBox);
    // Only direct children are counted: the inner box and five packs make 6, without the two packs
    // inside the inner box.
    EXPECT_EQ(down.FieldByName("CHILD_CNT")->AsInteger(), 6);
    down.Next();
    EXPECT_EQ(down.FieldByName("SSCC")->AsString(), kInner);
    EXPECT_EQ(down.FieldByName("SSCC_PARENT")->AsString(), kRegistryBox);
    down.Next();
    // The content runs depth first, so the inner box's packs follow it at once. A pack's row has
    // its SGTIN filled and names the box that holds it directly.
    EXPECT_EQ(down.FieldByName("SSCC_PARENT")->AsString(), kInner);
    EXPECT_FALSE(down.FieldByName("SGTIN")->AsString().isEmpty());
    EXPECT_EQ(down.FieldByName("STATUS_TEXT")->AsString(), "В обороте");
    EXPECT_EQ(down.FieldByName("SERIA")->AsString(), "NF2207");
    down.Last();
    // After the inner box is finished, the list returns to the outer box's own packs.
    EXPECT_EQ(down.FieldByName("SSCC_PARENT")->AsString(), kRegistryBox);
}

}  // namespace
