// The documents of the True API client against the stand-in, which decodes
// every document, reads it with Python's json and verifies its attached
// signature over exactly those bytes (openssl cms -verify, GOST engine):
// sending, the wait for the verdict, the withdrawal of marks and the
// disaggregation of a box.
#include "mdlp/tests/cert_fixture.h"

#include "GisMTApiTestBase.h"
#include "datamodule/LookupSql.h"
#include "core/Encoding.h"
#include "datamodule/MdlpCodes.h"

#include <gtest/gtest.h>

namespace {

// Store and certificate are static and live for a whole suite, because making a key and
// certificate for each test would be repeated work; the clock is a plain field and starts at 0 in
// each test. The fixtures derived from this one inherit the suite setup, so the static members are
// filled again for their suites.
class GisMTDocTest : public GisMTApiTest {
protected:
    static void SetUpTestSuite()
    {
        GisMTApiTest::SetUpTestSuite();
        ASSERT_TRUE(GostEngineAvailable());
        store = new QTemporaryDir;
        // The same path goes to the store setting and to the certificate maker. If the two
        // differed, the thumbprint later given to the client would name a certificate outside the
        // store in use.
        SetUserCertificateStore(store->filePath("MY"));
        cert = certfx::Make(store->filePath("MY"), "shop", true);
    }
    static void TearDownTestSuite()
    {
        // The setting is dropped before the directory is deleted, so it does not go on naming a
        // folder that QTemporaryDir has removed.
        SetUserCertificateStore(QString());
        delete store;
        GisMTApiTest::TearDownTestSuite();
    }
    // The certificate is made in the suite setup, before a test object exists, so the path is
    // filled in by the time the base class can ask for it.
    QString CaFile() const override { return cert.CertPem; }
    void SetUp() override
    {
        GisMTApiTest::SetUp();
        // Ties the test certificate to the organization the documents are sent for. It comes after
        // the base SetUp, which has to provide ini and client first.
        ini->SetMDLPThumbPrint(kOrg, cert.ThumbPrint);
        // The waits run on a clock of their own: each pause is a second.
        client->WaitTicks = [this] { return ticks; };
        // The requested length is ignored: a pause returns at once and adds 1000 ticks, so a wait
        // of 30 pauses reads as 30000 ticks and takes almost no real time.
        client->WaitSleep = [this](int) { ticks += 1000; };
    }
    void TearDown() override
    {
        // Read before the base TearDown, while the stub can still answer. One false entry fails
        // the test, but an empty list passes, so tests that expect documents also check how many
        // arrived.
        const TJson stats = stub.Stats();
        for (const auto& v : stats["verified"])
            EXPECT_TRUE(v.get<bool>());
        GisMTApiTest::TearDown();
    }
    // Asks the stub anew on each call. A result kept in a variable is a snapshot and does not grow
    // with documents sent later.
    TJson Documents() const { return stub.Stats()["documents"]; }
    // Turns an exception into its message so that it can be compared in one line. An empty result
    // means that nothing was thrown, so comparing with a non-empty message also fails when the
    // call succeeds.
    static QString ErrorOf(const std::function<void()>& Body)
    {
        try {
            Body();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
    static int64_t Count(const QString& Sql) { return LkInt64(LkValue(DB(), nullptr, Sql)); }
    int64_t ticks = 0;
    static QTemporaryDir* store;
    static certfx::TTestCert cert;
};
QTemporaryDir* GisMTDocTest::store = nullptr;
certfx::TTestCert GisMTDocTest::cert;

TEST_F(GisMTDocTest, SendDocumentSignsTheBytesItSends)
{
    // Cyrillic letters and escaped quotes make a change of encoding or a rebuilt JSON visible in
    // the later text comparison. The raw literal keeps the backslashes, so they are part of the
    // document.
    const QString doc = QStringLiteral(R"({"inn":"7701234567","note":"Накладная \"7\""})");
    ASSERT_TRUE(stub.Configure({{"create", "guid"}}));
    const QString id = client->SendDocument(kOrg, 3, QStringLiteral("milk"), QStringLiteral("LK_RECEIPT"), doc);
    // Trimming serves the GUID check alone; further down the id is compared with the stub's
    // exactly as it was returned.
    EXPECT_TRUE(IsValidGUID(id.trimmed())) << id.toStdString();
    // The second document gets the other form of reply, so the client has to find the id both in a
    // bare answer and in a JSON one.
    ASSERT_TRUE(stub.Configure({{"create", "json"}}));
    const QString id2 = client->SendDocument(kOrg, 3, 2, QStringLiteral("LK_RECEIPT"), doc);
    const TJson docs = Documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(QString::fromStdString(docs[0]["id"]), id);
    EXPECT_EQ(QString::fromStdString(docs[1]["id"]), id2);
    EXPECT_EQ(QString::fromStdString(docs[0]["text"]), doc);  // the bytes as they were
    EXPECT_EQ(docs[0]["pg"], "milk");
    // This document was sent with the group number 2, not a code. The expected code comes from the
    // same table, so the test does not break when the table's wording changes.
    EXPECT_EQ(QString::fromStdString(docs[1]["pg"]), TGisMTUtils::GetCode(TGisMTUtils::ProductGroups(), 2, true));
    // A reply without the id must not pass as success: the error quotes the reply itself, hence
    // the opening brace at the end of the expected start.
    ASSERT_TRUE(stub.Configure({{"create", "nojson"}}));
    EXPECT_TRUE(ErrorOf([&] { client->SendDocument(kOrg, 3, QStringLiteral("milk"), QStringLiteral("X"), doc); })
                    .startsWith(QStringLiteral("Неожиданный ответ! \"document_id\" не найден:\r\n{")));
    EXPECT_EQ(ErrorOf([&] { client->SendDocument(kOrg, 3, 18, QStringLiteral("X"), doc); }),
              QStringLiteral("Не найдена или не указана группа при отправке документа"));
    // A type of blanks alone counts as missing, just as an empty one would.
    EXPECT_EQ(ErrorOf([&] { client->SendDocument(kOrg, 3, QStringLiteral("milk"), QStringLiteral("  "), doc); }),
              QStringLiteral("Не указан тип документа"));
}

TEST_F(GisMTDocTest, WaitForTheVerdict)
{
    struct Case {
        // How many times the stub answers "not found", and then "in progress", before it gives the
        // final status.
        int NotFound, InProgress;
        const char* Status;
        TJson Errors;
        // Whether "not found" is waited out. With false the first such answer ends the wait with
        // an error text.
        bool Wait404;
        // 1 is success, 2 a refusal or an unexpected final status, 0 no verdict at all.
        int Result;
        const char* Text;  // the start of the text
    };
    // The two cases with result 0 differ in the text: an error gives its message, a wait that ran
    // out gives none. In the last case 1000 "not found" answers would need about 1000000 ticks,
    // far past the limit checked below. The string "null" in the errors, unlike a real JSON null,
    // is text, and it must still count as no error.
    const Case cases[] = {
        {3, 2, "CHECKED_OK", nullptr, true, 1, "Успешное завершение"},
        {1, 0, "ACCEPTED", nullptr, false, 0, "Ошибка (TGisMTUtils.GetDocInfo): Сервер 127.0.0.1:"},
        {0, 1, "CHECKED_NOT_OK", TJson::array({"Код не найден", "Нет прав"}), true, 2, "Код не найден, Нет прав"},
        {0, 0, "CANCELLED", nullptr, true, 2, "Неожиданный результат: CANCELLED: Аннулирован"},
        {0, 0, "CHECKED_OK", "null", true, 1, "Успешное завершение"},
        {1000, 0, "CHECKED_OK", nullptr, true, 0, ""},  // the time is up
    };
    ASSERT_TRUE(stub.Configure({{"create", "guid"}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Status);
        // The four settings are given anew for each case, so that no counter or error list left
        // from the case before can leak into the next.
        ASSERT_TRUE(stub.Configure({{"doc_404", c.NotFound}, {"doc_in_progress", c.InProgress}, {"doc_status", c.Status},
                                    {"doc_errors", c.Errors}}));
        const QString id = client->SendDocument(kOrg, 3, QStringLiteral("milk"), QStringLiteral("LK_RECEIPT"), "{}");
        TGisMTDocInfo info;
        // Starts at a value no case expects, so a wait that never sets the result fails the
        // comparison.
        int result = -1;
        QString text;
        ticks = 0;
        client->DoWaitStatus(kOrg, id, info, result, text, c.Wait404, nullptr, 0);
        EXPECT_EQ(result, c.Result);
        // Every string starts with an empty one, so startsWith would prove nothing here; an empty
        // expectation is checked as an empty text.
        if (*c.Text)
            EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.Text))) << text.toStdString();
        else
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
        // With result 0 no verdict was obtained, so the contents of info are not relied upon.
        if (c.Result != 0) {
            EXPECT_EQ(info.Number, id);
            EXPECT_EQ(info.GroupCode, QStringLiteral("milk"));  // ["milk"] unwrapped
        }
        // At 1000 ticks a pause this allows at most 30 pauses. Ticks were reset before the call,
        // so the limit holds for each case by itself.
        EXPECT_LE(ticks, 30000);
    }
    EXPECT_EQ(ErrorOf([&] { client->GetDocInfo(kOrg, QString(), false); }),
              QStringLiteral("Ошибка (TGisMTUtils.GetDocInfo): Не указан номер документа"));
}

// Adds a storage, a buyer and two goods in different product groups. The storage 9301 is given no
// inn and hangs under 9300, so the inn expected in the documents cannot come from its own row.
class GisMTMarkOutputTest : public GisMTDocTest {
protected:
    void SetUp() override
    {
        GisMTDocTest::SetUp();
        Exec("insert into orgs (id, name, is_storage, id_parent_org) values (9301, 'Склад', 1, 9300)");
        Exec("insert into orgs (id, name, inn) values (9302, 'Покупатель', '7705555555')");
        Exec("insert into goods (id, name) values (9401, 'Молоко')");
        Exec("insert into goods (id, name) values (9402, 'Вода')");
        Exec("insert into goods_groups (id, name, gismt_group) values (9501, 'Молочная', 'milk')");
        Exec("insert into goods_groups (id, name, gismt_group) values (9502, 'Вода', 'water')");
        Exec("insert into goods_groups_ref (id_goods, id_goods_groups) values (9401, 9501)");
        Exec("insert into goods_groups_ref (id_goods, id_goods_groups) values (9402, 9502)");
    }
    void TearDown() override
    {
        // Rows that refer to others go first: records, marks, invoice rows, invoices, then the
        // directories. An entry is pasted after "delete from", so it may carry its own condition;
        // those conditions spare rows that this fixture did not add.
        for (const char* t : {"out_invoices_marks_io", "out_invoices_marks", "out_invoices_rows", "out_invoices",
                              "goods_groups_ref", "goods_groups where id in (9501, 9502)", "goods where id in (9401, 9402)",
                              "orgs where id in (9301, 9302)"})
            Exec(QStringLiteral("delete from ") + QString::fromLatin1(t));
        GisMTDocTest::TearDown();
    }
    // An invoice of the storage to Buyer with rows of (goods, marks); the marks' ids.
    static QList<int64_t> Invoice(int Number, int64_t Buyer, const std::vector<std::pair<int64_t, QStringList>>& Rows)
    {
        const int64_t inv = LkInt64(LkExec(DB(), nullptr,
                                           "insert into out_invoices (number_doc, date_doc, id_storage, id_orgs) values "
                                           "(:n, '2026-12-10', 9301, :b) returning id",
                                           {{"n", Variant(Number)}, {"b", LkIdOrNull(Buyer)}}));
        QList<int64_t> ids;
        // Ids are collected in the order of the input. Quantity stays 1 whatever the number of
        // marks, so expectations count marks, not quantities.
        for (const auto& [goods, marks] : Rows) {
            const int64_t row = LkInt64(LkExec(DB(), nullptr,
                                               "insert into out_invoices_rows (id_out_invoices, id_goods, quantity, price) "
                                               "values (:i, :g, 1, 10) returning id",
                                               {{"i", Variant(inv)}, {"g", Variant(goods)}}));
            for (const QString& m : marks)
                ids << LkInt64(LkExec(DB(), nullptr,
                                      "insert into out_invoices_marks (id_out_invoices_rows, barcode) values (:r, :b) "
                                      "returning id",
                                      {{"r", Variant(row)}, {"b", Variant(m)}}));
        }
        return ids;
    }
};

TEST_F(GisMTMarkOutputTest, OneReceiptPerInvoiceAndGroup)
{
    // 120 marks of milk (past the literal id list) and one of water in the
    // first invoice, two of water in the second.
    QStringList milk;
    // The plus binds tighter than the shift, so one whole code is added per pass; i = 7 gives
    // serial M0007. The separator 0x1d is added as a character of its own, because in a literal
    // the escape would swallow the hex digits that follow it.
    for (int i = 0; i < 120; ++i)
        milk << QStringLiteral("0104600000000001215M%1").arg(i, 4, 10, QChar(u'0')) + QChar(0x1d) + "93abcd";
    // Milk and water of invoice 7 and water of invoice 8 make three documents with 120, 1 and 2
    // marks.
    QList<int64_t> ids = Invoice(7, 9302, {{9401, milk}, {9402, {"0104600000000002215W0001"}}});
    ids += Invoice(8, 9301, {{9402, {"0104600000000002215W0002", "0104600000000002215W0003"}}});
    ASSERT_TRUE(stub.Configure({{"doc_404", 1}, {"doc_in_progress", 1}}));
    const QString result = client->MarkOutput(ids, QStringLiteral("RETAIL"), QString(), QStringLiteral("OTHER"), true);
    const QStringList lines = result.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    const TJson docs = Documents();
    ASSERT_EQ(docs.size(), 3u);
    const TJson& d0 = docs[0]["document"];
    // The keys are compared in sequence, not as a set, so TJson has to keep the order of the text;
    // a JSON type that sorts its keys would fail here.
    std::vector<std::string> keys;
    for (auto it = d0.begin(); it != d0.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"inn", "buyer_inn", "action", "action_date", "withdrawal_type_other",
                                              "document_type", "document_number", "document_date",
                                              "primary_document_custom_name", "products"}));
    EXPECT_EQ(d0["inn"], "7701234567");
    EXPECT_EQ(d0["buyer_inn"], "7705555555");
    EXPECT_EQ(d0["primary_document_custom_name"], "Накладная №7 от 2026-12-10");
    EXPECT_EQ(d0["products"].size(), 120u);
    EXPECT_EQ(d0["products"][0]["cis"], "0104600000000001215M0000");  // the crypto tail dropped
    // Line breaks between products vanish on parsing, so they are looked for in the raw text.
    EXPECT_NE(docs[0]["text"].get<std::string>().find("},\r\n{"), std::string::npos);
    EXPECT_EQ(docs[0]["pg"], "milk");
    EXPECT_EQ(docs[1]["pg"], "water");
    EXPECT_EQ(docs[1]["document"]["products"].size(), 1u);
    EXPECT_FALSE(docs[2]["document"].contains("buyer_inn"));  // sold to the storage itself
    EXPECT_EQ(docs[2]["document"]["products"].size(), 2u);
    // Every mark has its record with the verdict.
    EXPECT_EQ(Count("select count(*) from out_invoices_marks_io where doc_type = 'ГИС:ВЫВОД' and oper_result = 1 "
                    "and oper_text = 'Документ отправлен: Розничная продажа'"),
              123);
    // Marks sent in one document share its id: 123 records, 3 ids.
    EXPECT_EQ(Count("select count(distinct document_id) from out_invoices_marks_io"), 3);
}

TEST_F(GisMTMarkOutputTest, NoBuyerForOwnUseAndNoGroupNoDocument)
{
    // The invoice has a buyer with an inn, so the missing buyer_inn below comes from the
    // withdrawal reason and not from missing data.
    const QList<int64_t> ids = Invoice(9, 9302, {{9402, {"0104600000000002215W0009"}}});
    client->MarkOutput(ids, QStringLiteral("OWN_USE"), QStringLiteral("x"), QStringLiteral("RECEIPT"), false);
    const TJson docs = Documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_FALSE(docs[0]["document"].contains("buyer_inn"));
    EXPECT_FALSE(docs[0]["document"].contains("primary_document_custom_name"));
    // Without the wait no verdict is known yet, but the record already exists; coalesce accepts
    // both null and 0.
    EXPECT_EQ(Count("select count(*) from out_invoices_marks_io where coalesce(oper_result, 0) = 0"), 1);
    // From here the goods have no group, and the call must be refused as a whole.
    Exec("delete from goods_groups_ref where id_goods = 9402");
    EXPECT_EQ(ErrorOf([&] { client->MarkOutput(ids, "RETAIL", "", "RECEIPT", false); }),
              QStringLiteral("Не найдена группа ГИС-МТ для части товаров из списка"));
    EXPECT_EQ(ErrorOf([&] { client->MarkOutput({-5}, "RETAIL", "", "RECEIPT", false); }),
              QStringLiteral("Не найдено подходящих марок из выбранного списка"));
    // Still the one document from the start: neither refused call sent anything.
    EXPECT_EQ(Documents().size(), 1u);
}

// Sets up a box that the stub says holds three codes while the invoices know two of them, one
// under the box and one elsewhere, so unpacking has to keep, move and add marks.
class GisMTUnpackTest : public GisMTMarkOutputTest {
protected:
    void SetUp() override
    {
        GisMTMarkOutputTest::SetUp();
        const int64_t inv = LkInt64(LkExec(DB(), nullptr,
                                           "insert into in_invoices (date_doc, id_storage) values ('2026-12-02', 9301) "
                                           "returning id"));
        // The row id must be set before the first call of mark, which writes it into each mark.
        row = LkInt64(LkExec(DB(), nullptr,
                             "insert into in_invoices_rows (id_in_invoices, id_goods, quantity) values (:i, 9402, 3) "
                             "returning id",
                             {{"i", Variant(inv)}}));
        // The box itself is a mark without sgtin and barcode. It goes in first because its id is
        // the parent of the mark inside it.
        boxRow = mark(QString(), kBox, QString(), 0);
        // c1 lies in the box already, c2 in another box, c3 is not there.
        const QString s1 = TMDLPUtils::ExtractSGTIN(kChildren[0]), s2 = TMDLPUtils::ExtractSGTIN(kChildren[1]);
        // An empty sgtin would be stored as null and the tests would run on the wrong data; a
        // fatal failure in SetUp keeps the test body from running.
        ASSERT_FALSE(s1.isEmpty());
        in1 = mark(s1, kBox, kChildren[0], boxRow);
        in2 = mark(s2, QStringLiteral("046000000000000099"), kChildren[1], 0);
        ASSERT_TRUE(stub.Configure({{"boxes", {{kBox.toStdString(), {kChildren[0].toStdString(), kChildren[1].toStdString(),
                                                                      kChildren[2].toStdString()}}}}}));
    }
    void TearDown() override
    {
        // Marks that have a parent are deleted before the marks they point to. All this precedes
        // the base TearDown, which removes the storage and goods these rows refer to.
        for (const char* t : {"in_invoices_marks_io", "in_invoices_marks where id_parent is not null", "in_invoices_marks",
                              "in_invoices_rows", "in_invoices"})
            Exec(QStringLiteral("delete from ") + QString::fromLatin1(t));
        GisMTMarkOutputTest::TearDown();
    }
    int64_t mark(const QString& Sgtin, const QString& Box, const QString& Barcode, int64_t Parent) const
    {
        return LkInt64(LkExec(DB(), nullptr,
                              "insert into in_invoices_marks (id_in_invoices_rows, sgtin, boxnumber, barcode, id_parent) "
                              "values (:r, :s, :b, :c, :p) returning id",
                              {{"r", Variant(row)},
                               {"s", Sgtin.isEmpty() ? Variant::Null() : Variant(Sgtin)},
                               {"b", Variant(Box)},
                               {"c", Barcode.isEmpty() ? Variant::Null() : Variant(Barcode)},
                               {"p", LkIdOrNull(Parent)}}));
    }
    // Gives one "box/parent" pair per mark, in order of insertion, so a whole state compares as
    // one string. A mark without a parent shows as 0: the box alone is 046000000000000017/0.
    QString MarksState() const
    {
        QStringList out;
        for (const TLkRow& r : LkRows(DB(), nullptr,
                                      "select id, boxnumber, id_parent from in_invoices_marks where id_in_invoices_rows = :r "
                                      "order by id",
                                      {{"r", Variant(row)}}))
            out << LkStr(r["BOXNUMBER"]) + u'/' + QString::number(LkInt64(r["ID_PARENT"]));
        return out.join(u' ');
    }
    const QString kBox = QStringLiteral("046000000000000017");
    const QStringList kChildren = {QStringLiteral("010460702839428721SERIAL0000001"),
                                   QStringLiteral("010460702839428721SERIAL0000002"),
                                   QStringLiteral("010460702839428721SERIAL0000003")};
    int64_t row = 0, boxRow = 0, in1 = 0, in2 = 0;
};

TEST_F(GisMTUnpackTest, MarksGoUnderTheBoxOnceTheServiceTookTheDocument)
{
    const QString before = MarksState();
    ASSERT_TRUE(stub.Configure({{"create", "fail"}}));
    // The call must fail at the sending step, before the marks are touched; this is what keeps a
    // refused document from changing the stock data.
    const QString refused = ErrorOf([&] { client->BoxDisaggregation(9301, "water", kBox, false, true); });
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Ошибка (TGisMTUtils.BoxDisaggregation): "))) << refused.toStdString();
    EXPECT_EQ(MarksState(), before);  // nothing changed, nothing recorded
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io"), 0);

    ASSERT_TRUE(stub.Configure({{"create", "guid"}, {"doc_404", 2}, {"doc_in_progress", 1}}));
    const QString id = client->BoxDisaggregation(9301, "water", kBox, false, true);
    const QString b = QStringLiteral("%1/%2").arg(kBox).arg(boxRow);
    // Four pairs: the box without a parent, then three marks in it under boxRow. The second mark
    // has left its former box and the third is a new row, known from the service's list alone.
    EXPECT_EQ(MarksState(), QStringLiteral("%1/0 %2 %2 %2").arg(kBox, b));
    const TJson docs = Documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["type"], "DISAGGREGATION_DOCUMENT");
    EXPECT_EQ(docs[0]["document"], TJson::parse(R"({"participant_inn":"7701234567","products_list":[{"uitu":"046000000000000017"}]})"));
    // The operation is recorded once, on the box's own mark, not on the marks inside it.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io where doc_type = 'ГИС:UNPACK' and oper_result = 1 and "
                    "id_in_invoices_marks = " + QString::number(boxRow) + " and document_id = '" + id.trimmed() + "'"),
              1);
}

TEST_F(GisMTUnpackTest, BadBoxesAndBoxesNotInTheInvoices)
{
    // 17 digits, one short of the 18 that the box code has.
    EXPECT_EQ(ErrorOf([&] { client->BoxDisaggregation(9301, "water", "04600000000000001", false, false); }),
              QStringLiteral("Ошибка (TGisMTUtils.BoxDisaggregation): Неверная длина запрашиваемого кода аггрегации"));
    // The length is right, so this reaches the next check, where a code of zeros is refused too.
    EXPECT_EQ(ErrorOf([&] { client->BoxDisaggregation(9301, "water", "000000000000000000", false, false); }),
              QStringLiteral("Ошибка (TGisMTUtils.BoxDisaggregation): Некорректный код аггрегации (должны быть только цифры)"));
    // The service knows this box, but neither its number nor the code inside is in the invoices.
    const QString other = QStringLiteral("046000000000000024");
    ASSERT_TRUE(stub.Configure({{"boxes", {{other.toStdString(), {kChildren[2].toStdString()}}}}}));
    EXPECT_EQ(ErrorOf([&] { client->BoxDisaggregation(9301, "water", other, false, false); }),
              QStringLiteral("Ошибка (TGisMTUtils.BoxDisaggregation): Не найдено в приходных накладных марок с указанным "
                             "КИТУ, разагрегация невозможна"));
    // The fourth argument, now true, lets a box absent from the invoices through.
    EXPECT_FALSE(client->BoxDisaggregation(9301, "water", other, true, false).isEmpty());
    EXPECT_EQ(Documents().size(), 1u);
    // With no mark of this box in the invoices, the document is sent and no record is written.
    EXPECT_EQ(Count("select count(*) from in_invoices_marks_io"), 0);
}

}  // namespace
