// The look-ups of marks of the True API client against the stand-in: the
// conversions of reply values, the information of marks, the history of a
// mark and the structure of a box.
#include "GisMTApiTestBase.h"
#include "core/ClientDataSet.h"
#include "scripting/Script.h"

#include <gtest/gtest.h>

namespace {

// Gives a field as text. Where a null has to be told from an empty text, the tests ask IsNull of
// the field itself.
QString fieldText(TDataSet* DS, const char* Name) { return DS->FieldByName(QString::fromLatin1(Name))->AsString(); }

// Runs each JSON value through all five conversions, so a change in one of them shows how it
// differs from the others on the same input.
TEST(GisMTConversions, ValuesOfEveryKind)
{
    struct Case {
        const char* Json;
        const char* Text;
        int Flag;
        double Float;
        const char* List;
        int Int;
    };
    // Text keeps the value as written: " 42 " keeps its blanks and 12.50 its last zero, while the
    // number conversions ignore both. The integer is 0 when the number is not whole, so 12.50
    // gives 12.5 as a float and 0 as an integer. An array has a value for the list conversion
    // alone, where ["a","b",3] becomes "a, b, 3".
    const Case cases[] = {
        {R"("abc")", "abc", 1, 0, "abc", 0},
        {R"(" 42 ")", " 42 ", 1, 42, " 42 ", 42},
        {"12", "12", 1, 12, "12", 12},
        {"12.50", "12.50", 1, 12.5, "12.50", 0},
        {"true", "true", 1, 0, "true", 0},
        {"false", "false", 0, 0, "false", 0},
        {"0", "0", 0, 0, "0", 0},
        {R"("НЕТ")", "НЕТ", 0, 0, "НЕТ", 0},
        {"null", "", 0, 0, "", 0},
        {R"({"a":1})", "", 0, 0, "", 0},
        {R"(["a","b",3])", "", 0, 0, "a, b, 3", 0},
        {"[]", "", 0, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Json);
        const TJson v = JsonParse(std::string_view(c.Json));
        EXPECT_EQ(GisMTText(v), QString::fromUtf8(c.Text));
        EXPECT_EQ(GisMTFlag(v), c.Flag);
        EXPECT_DOUBLE_EQ(GisMTFloat(v), c.Float);
        EXPECT_EQ(GisMTList(v), QString::fromUtf8(c.List));
        EXPECT_EQ(GisMTIntOrZero(v), c.Int);
    }
    // An empty JSON string becomes null here and not zero, which keeps a missing number apart from
    // a real 0.
    EXPECT_TRUE(GisMTNumber(JsonParse(std::string_view(R"("")"))).IsNull());
}

// GisMTReadBoxInfo does not throw on a bad reply; it reports the trouble in ErrorMessage, so each
// row pairs a reply with the message and the number of children read.
TEST(GisMTConversions, BoxReplies)
{
    struct Case {
        const char* Reply;
        const char* Error;
        int Children;
    };
    // The reply may be a bare object or an array of one. When both spellings of the error are
    // present, error_message wins over errorMessage. Elements are counted from zero: in
    // ["a","b","c",4,"e"] the number 4 is element 3, reading ends there, and the three children
    // before it stay.
    const Case cases[] = {
        {"oops", "Ошибка парсинга", 0},
        {"[]", "Размер массива = 0, должно быть 1", 0},
        {R"([{"errorMessage":"нет такого"}])", "нет такого", 0},
        {R"({"error_message":"сбой","errorMessage":"другое"})", "сбой", 0},
        {R"({"x":1})", "Не найден cisInfo", 0},
        {R"({"cisInfo":{"status":"INTRODUCED","child":[]}})", "Не найден generalPackageType", 0},
        {R"({"cisInfo":{"generalPackageType":"BOX","child":[]}})", "Не найден Status", 0},
        {R"({"cisInfo":{"generalPackageType":"BOX","status":"INTRODUCED"}})", "Не найден child", 0},
        {R"({"cisInfo":{"generalPackageType":"BOX","status":"INTRODUCED","child":"a"}})", "Неожиданный тип child", 0},
        {R"([{"cisInfo":{"generalPackageType":"BOX","status":"INTRODUCED","child":["a","b","c",4,"e"]}}])",
         "Неожиданный тип элемента 3 в массиве \"child\"", 3},
        {R"([{"cisInfo":{"generalPackageType":"BOX","status":"INTRODUCED","child":["a","b"]}}])", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply);
        const TGisMTBoxInfo r = GisMTReadBoxInfo(QString::fromUtf8(c.Reply));
        EXPECT_EQ(r.ErrorMessage, QString::fromUtf8(c.Error));
        EXPECT_EQ(r.DownArr.size(), c.Children);
        // Info holds the whole reply in each case, even when it could not be parsed, so a caller
        // can still show what came back.
        EXPECT_EQ(r.Info, QString::fromUtf8(c.Reply));
    }
    // The server's error of ten megabytes: 300 characters of it with its size.
    const TGisMTBoxInfo huge = GisMTReadBoxInfo("{\"error_message\":\"" + QString(10485760, u'B') + "\"}");
    // The size given is that of the full text, 10 * 1024 * 1024 = 10485760; each B takes one byte,
    // so bytes and characters agree here.
    EXPECT_EQ(huge.ErrorMessage, QString(300, u'B') + QStringLiteral(" … (всего 10485760 байт)"));
}

class GisMTLookupTest : public GisMTApiTest {};

TEST_F(GisMTLookupTest, CisInfoRowsFollowTheReply)
{
    const std::string a = "0104600000000001215abcdEF", b = "0104600000000002215xyz";
    TJson marks = TJson::object();
    // The first mark carries both package types, to see which one is taken, and gives the price,
    // the status group and isRequired as strings, though the dataset has them as numbers. It has
    // an ownerInn but no ownerName.
    marks[a] = {{"status", "INTRODUCED"}, {"statusEx", "WAIT_SHIPMENT"}, {"generalPackageType", "UNIT"},
                {"packageType", "BOX"}, {"ownerInn", "7701234567"}, {"markWithdraw", true},
                {"withdrawReason", "RETAIL"}, {"child", {"c1", "c2"}}, {"maxRetailPrice", "12000"},
                {"STATUS_GROUP", "2"}, {"productGroup", "milk"}, {"producerInn", "7700000000"},
                {"isRequired", "true"}};
    // The second mark has codes that no dictionary knows, an ownerName that is present but empty,
    // and isRequired as the number 0 instead of a string.
    marks[b] = {{"status", "NOSUCH"}, {"ownerInn", "7701234567"}, {"ownerName", ""}, {"markWithdraw", false},
                {"withdrawReason", "NOSUCH"}, {"packageType", "BOX"}, {"isRequired", 0}};
    ASSERT_TRUE(stub.Configure({{"marks", marks}}));
    TClientDataSet ds;
    QString reply;
    // Scanned marks with their crypto tails, and one code the service does not know.
    client->GetCISInfo(kOrg, QStringLiteral("milk"),
                       {QString::fromStdString(a) + QChar(0x1d) + "91EE10" + QChar(0x1d) + "92abc",
                        QString::fromStdString(b), QStringLiteral("0104600000000003215zzz")},
                       &ds, reply);
    EXPECT_FALSE(reply.isEmpty());
    // Only the identification codes were sent.
    const std::vector<TJson> bodies = Bodies();
    // Three codes went in one request. The first lost everything from its first group separator
    // (0x1d) on, which is where the crypto tail begins.
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], TJson::parse(R"(["0104600000000001215abcdEF","0104600000000002215xyz","0104600000000003215zzz"])"));
    // The unknown code has a row as well, so rows and requested codes stay equal in number.
    ASSERT_EQ(ds.RecordCount(), 3);
    ds.First();
    EXPECT_EQ(fieldText(&ds, "CIS"), QString::fromStdString(a));
    EXPECT_EQ(fieldText(&ds, "STATUS_NAME"), TGisMTUtils::GetName(TGisMTUtils::CisStatuses(), "INTRODUCED", false));
    EXPECT_EQ(fieldText(&ds, "STATUS_EX_NAME"), QStringLiteral("Ожидает приёмку товара"));
    EXPECT_EQ(fieldText(&ds, "UNIT"), QStringLiteral("UNIT"));  // generalPackageType wins
    // No ownerName was configured for this mark, so the name was found by the INN. The producer
    // below shows the other outcome: an INN that matches nothing leaves the name null.
    EXPECT_EQ(fieldText(&ds, "OWNER_NAME"), QStringLiteral("Аптека на Ленина"));
    EXPECT_EQ(fieldText(&ds, "WITHDRAW_REASON_NAME"), QStringLiteral("Розничная продажа"));
    EXPECT_EQ(fieldText(&ds, "CHILD_CIS_ARR"), QStringLiteral("c1, c2"));
    EXPECT_EQ(fieldText(&ds, "PRODUCT_GROUP_NAME"), TGisMTUtils::GetName(TGisMTUtils::ProductGroups(), "milk", false));
    EXPECT_EQ(fieldText(&ds, "STATUS_GROUP_DESCR"), TGisMTUtils::GetStatusGroupDescr(2));
    EXPECT_DOUBLE_EQ(ds.FieldByName("PRICE_MAX")->AsFloat(), 12000);
    EXPECT_EQ(ds.FieldByName("MARK_WITHDRAW")->AsInteger(), 1);
    // The string "true" and the number 0 of the second mark both end as an integer flag; a set
    // flag is displayed as a plus.
    EXPECT_EQ(ds.FieldByName("IS_REQUIRED")->DisplayText(), QStringLiteral("+"));
    EXPECT_TRUE(ds.FieldByName("PRODUCER_NAME")->IsNull());  // no producer with that INN
    EXPECT_TRUE(ds.FieldByName("CIS_ERROR_CODE")->IsNull());
    ds.Next();
    // A code missing from the dictionary is not dropped: it is shown as it came, with a question
    // mark after it.
    EXPECT_EQ(fieldText(&ds, "STATUS_NAME"), QStringLiteral("NOSUCH ?"));
    // The INN is the same as in the first row, where a name was found. The member's presence, even
    // with an empty value, is what prevents the look-up.
    EXPECT_EQ(fieldText(&ds, "OWNER_NAME"), QString());  // present but empty: stays empty
    // Without generalPackageType the unit falls back to packageType.
    EXPECT_EQ(fieldText(&ds, "UNIT"), QStringLiteral("BOX"));
    // The reason is unknown too, but here, with markWithdraw false, the name is empty and has no
    // "NOSUCH ?" as the status has.
    EXPECT_EQ(fieldText(&ds, "WITHDRAW_REASON_NAME"), QString());
    EXPECT_EQ(ds.FieldByName("MARK_WITHDRAW")->AsInteger(), 0);
    EXPECT_EQ(ds.FieldByName("IS_REQUIRED")->AsInteger(), 0);
    EXPECT_EQ(ds.FieldByName("IS_REQUIRED")->DisplayText().trimmed(), QString());
    ds.Next();
    // An unknown code gives a row with the error alone. CIS is null in it, so the row itself does
    // not tell which code failed; in this reply it stands in the place of the third code.
    EXPECT_EQ(fieldText(&ds, "CIS_ERROR_CODE"), QStringLiteral("404"));
    EXPECT_TRUE(fieldText(&ds, "CIS_ERROR_MESSAGE").startsWith(QStringLiteral("Код идентификации не найден")));
    EXPECT_TRUE(ds.FieldByName("CIS")->IsNull());
    EXPECT_TRUE(ds.FieldByName("STATUS")->IsNull());
}

TEST_F(GisMTLookupTest, CisInfoFailures)
{
    TClientDataSet ds;
    QString reply;
    // Returns the text of the exception, with "L:" in front when it is an EGISMT_LOGICAL, which is
    // caught first so that the two kinds stay apart. A call that does not throw gives an empty
    // text and fails the comparison.
    const auto message = [&](const QString& Group, const QStringList& Codes, TClientDataSet* DS) -> QString {
        try {
            client->GetCISInfo(kOrg, Group, Codes, DS, reply);
        } catch (const EGISMT_LOGICAL& e) {
            return QStringLiteral("L:") + e.Message();
        } catch (const EGISMT& e) {
            return e.Message();
        }
        return QString();
    };
    const QString p = QStringLiteral("Ошибка (TGisMTUtils.GetCISInfo): ");
    // A missing group is a plain EGISMT, while missing codes and a missing dataset are logical
    // errors. Callers that catch EGISMT_LOGICAL alone will not see the first.
    EXPECT_EQ(message(QString(), {"x"}, &ds), p + QStringLiteral("Не указан код группы"));
    EXPECT_EQ(message("milk", {}, &ds), QStringLiteral("L:") + p + QStringLiteral("Не указаны марки"));
    EXPECT_EQ(message("milk", {"0104600000000001215a"}, nullptr), QStringLiteral("L:") + p + QStringLiteral("Не указан Dataset"));
    ASSERT_TRUE(stub.Configure({{"info_reply", R"({"error_message":"Группа не найдена"})"}}));
    EXPECT_EQ(message("milk", {"0104600000000001215a"}, &ds),
              QStringLiteral("L:") + p + QStringLiteral("Сервер вернул ошибку: \r\nГруппа не найдена"));
    // The reply was handed to the caller before the exception left GetCISInfo, so the raw text is
    // there to log or show after a failure.
    EXPECT_EQ(reply, QStringLiteral(R"({"error_message":"Группа не найдена"})"));
    // An object without an error text is judged by its shape: the look-up needs an array, and the
    // message says so.
    ASSERT_TRUE(stub.Configure({{"info_reply", R"({"x":1})"}}));
    EXPECT_EQ(message("milk", {"0104600000000001215a"}, &ds),
              QStringLiteral("L:") + p + QStringLiteral("Неожиданный ответ сервера (не массив)"));
    // A row before an element that is no object stays.
    ASSERT_TRUE(stub.Configure({{"info_reply", R"([{"errorCode":"1"}, 5])"}}));
    EXPECT_TRUE(message("milk", {"0104600000000001215a"}, &ds).startsWith(QStringLiteral("L:") + p));
    // The first element became a row before the 5 ended the reading. After an exception the
    // dataset may thus be partly filled, and a caller must not take its rows for a full answer.
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(GisMTLookupTest, HistoryOfAMark)
{
    // The plus sign matters: in form data a bare plus stands for a blank, so the mark would be
    // changed unless it went as %2B.
    const std::string cis = "0104600000000001215ab+c";
    TJson history = TJson::object();
    // Two events of one mark. The second has an owner whose INN matches no organisation, and it
    // lacks docId and correctRest, which the first one has.
    history[cis] = TJson::array({{{"cis", cis}, {"status", "EMITTED"}, {"ownerInn", "7701234567"}, {"docId", "d1"},
                                  {"correctRest", 1}, {"child", TJson::array()}},
                                 {{"cis", cis}, {"status", "INTRODUCED"}, {"ownerInn", "7709999999"},
                                  {"timestamp", "2026-01-01"}, {"productGroup", "water"}}});
    ASSERT_TRUE(stub.Configure({{"history", history}}));
    TClientDataSet ds;
    QString reply;
    // The tail after the group separator is cut off here as in GetCISInfo; the body compared below
    // holds the code alone.
    client->GetCISHistory(kOrg, QString::fromStdString(cis) + QChar(0x1d) + "91EE10", &ds, reply);
    ASSERT_EQ(ds.RecordCount(), 2);
    ds.First();
    EXPECT_EQ(fieldText(&ds, "OWNER_NAME"), QStringLiteral("Аптека на Ленина"));
    EXPECT_EQ(fieldText(&ds, "DOC_ID"), QStringLiteral("d1"));
    EXPECT_EQ(ds.FieldByName("CORRECT_REST")->AsInteger(), 1);
    ds.Next();
    EXPECT_EQ(fieldText(&ds, "STATUS_NAME"), TGisMTUtils::GetName(TGisMTUtils::CisStatuses(), "INTRODUCED", false));
    // An owner that cannot be found leaves the field null, not empty.
    EXPECT_TRUE(ds.FieldByName("OWNER_NAME")->IsNull());
    EXPECT_EQ(fieldText(&ds, "PRODUCT_GROUP_NAME"), TGisMTUtils::GetName(TGisMTUtils::ProductGroups(), "water", false));
    // The code went encoded for a form, in the address and in the body.
    EXPECT_EQ(Bodies().back(), TJson::parse(R"({"cis":"0104600000000001215ab%2Bc"})"));
    // A blank mark and a text from which no code can be extracted are both logical errors, but
    // with different messages: the first counts as no mark given, the second adds that extraction
    // may have failed.
    try {
        client->GetCISHistory(kOrg, QStringLiteral("  "), &ds, reply);
        FAIL();
    } catch (const EGISMT_LOGICAL& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Ошибка (TGisMTUtils.GetCISHistory): Не указана марка"));
    }
    try {
        client->GetCISHistory(kOrg, QStringLiteral("123"), &ds, reply);
        FAIL();
    } catch (const EGISMT_LOGICAL& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Ошибка (TGisMTUtils.GetCISHistory): Не указана марка, либо невозможно извлечь КИЗ"));
    }
}

TEST_F(GisMTLookupTest, BoxStructure)
{
    const QString box = QStringLiteral("046000000000000017");
    // The second box has the number 7 among its children, at index 3 counted from zero.
    ASSERT_TRUE(stub.Configure({{"boxes", {{box.toStdString(), {"0104600000000001215a", "0104600000000001215b", "0104600000000001215c"}},
                                           {"046000000000000024", {"0104600000000001215a", "x", "y", 7, "z"}}}}}));
    TGisMTBoxInfo r = client->GetBoxInfo(kOrg, QStringLiteral("milk"), box);
    EXPECT_EQ(r.ErrorMessage, QString());
    EXPECT_EQ(r.GeneralPackageType, QStringLiteral("BOX"));
    EXPECT_EQ(r.Status, QStringLiteral("INTRODUCED"));
    EXPECT_EQ(r.DownArr.size(), 3);
    r = client->GetBoxInfo(kOrg, QStringLiteral("milk"), QStringLiteral("046000000000000024"));
    // Reading ends at the wrong element, so "z" after it is lost, while the three children before
    // it are returned together with the error. A caller has to look at ErrorMessage before
    // trusting DownArr to be complete.
    EXPECT_EQ(r.DownArr, QStringList({"0104600000000001215a", "x", "y"}));
    EXPECT_EQ(r.ErrorMessage, QStringLiteral("Неожиданный тип элемента 3 в массиве \"child\""));
    // A refused request is a message, not an exception.
    Exec("delete from orgs_tokens");
    // The good token is deleted first, so the client finds "stale" in the table, sends it and is
    // refused with 401.
    Exec("insert into orgs_tokens (id_orgs, token, token_type) values (9300, 'stale', 'GISMT_TOKEN')");
    r = client->GetBoxInfo(kOrg, QStringLiteral("milk"), box);
    EXPECT_TRUE(r.ErrorMessage.contains(QStringLiteral("401"))) << r.ErrorMessage.toStdString();
    // Wrong arguments do throw, unlike a refused request. A code of eighteen zeros is rejected
    // with the same message as one with a letter, although it consists of digits.
    const struct {
        const char* Group;
        const char* Box;
        const char* Message;
    } bad[] = {{"", "046000000000000017", "Не указан код группы"},
               {"milk", "", "Не указан запрашиваемый код аггрегации"},
               {"milk", "000000000000000000", "Некорректный код аггрегации (должны быть только цифры)"},
               {"milk", "04600000000000001A", "Некорректный код аггрегации (должны быть только цифры)"}};
    for (const auto& c : bad) {
        try {
            client->GetBoxInfo(kOrg, QString::fromUtf8(c.Group), QString::fromUtf8(c.Box));
            ADD_FAILURE() << c.Box;
        } catch (const EGISMT& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
        }
    }
}

// The script function fills the dataset the script passes and gives the
// reply back; an empty array reaches the query and fails there.
TEST_F(GisMTLookupTest, ScriptsAskThroughTheInterpreter)
{
    TJson marks = TJson::object();
    marks["0104600000000001215a"] = {{"status", "INTRODUCED"}};
    ASSERT_TRUE(stub.Configure({{"marks", marks}}));
    RegisterMarkingModule();
    // The script function works through this shared client and not through the fixture's own. It
    // is taken away again at the end of the test, so later tests do not find it.
    SetGisMTClient(std::make_unique<TGisMTClient>(CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>()));
    // Declared before both scripts, which are given its address, so it is destroyed after them.
    TClientDataSet ds;
    TfsScript script;
    script.AddRTTI();
    script.AddObject(QStringLiteral("Cds"), &ds);
    script.Lines = QStringList{QStringLiteral("var t: string; a: array of string;"), QStringLiteral("begin"),
                               QStringLiteral("  SetLength(a, 2); a[0] := '0104600000000001215a'; a[1] := '0104600000000009215b';"),
                               QStringLiteral("  GisMT_CISInfo(9300, 'milk', a, Cds, t);"), QStringLiteral("end.")};
    ASSERT_TRUE(script.Run()) << script.ErrorMsg.toStdString() << " " << script.ErrorPos.toStdString();
    EXPECT_EQ(ds.RecordCount(), 2);
    // The variable t is passed by reference: the raw reply written by the function is read back
    // from the script after the run.
    EXPECT_TRUE(script.GetVariable(QStringLiteral("t")).ToString().startsWith(QStringLiteral("[{\"cisInfo\"")));
    TfsScript empty;
    empty.AddRTTI();
    empty.AddObject(QStringLiteral("Cds"), &ds);
    // The array is declared but never given a length, so it arrives empty. The exception of the
    // query does not escape Run: it makes Run return false and ends up in ErrorMsg.
    empty.Lines = QStringList{QStringLiteral("var t: string; a: array of string;"), QStringLiteral("begin"),
                              QStringLiteral("  GisMT_CISInfo(9300, 'milk', a, Cds, t);"), QStringLiteral("end.")};
    EXPECT_FALSE(empty.Run());
    EXPECT_TRUE(empty.ErrorMsg.contains(QStringLiteral("Не указаны марки"))) << empty.ErrorMsg.toStdString();
    SetGisMTClient(nullptr);
}

}  // namespace
