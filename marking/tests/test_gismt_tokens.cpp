// The GIS MT tokens of both clients against the True API stand-in, which
// checks every signed challenge with openssl cms -verify (GOST engine):
// signing in, the life of a token on the database's clock, the replies that
// give no token, and the renewal of the tokens of all head enterprises.
#include "mdlp/tests/cert_fixture.h"

#include "GisMTStubs.h"
#include "GisMTTestBase.h"
#include "core/AnsiCodec.h"
#include "db/znDBUnify.h"
#include "marking/GisMTClient.h"
#include "marking/GisMTTokens.h"

#include <QDirIterator>
#include <gtest/gtest.h>

namespace {

class GisMTTokenTest : public GisMTTest {
protected:
    static void SetUpTestSuite()
    {
        GisMTTest::SetUpTestSuite();
        // A failed assertion leaves this function at once, so without the GOST engine neither the
        // store nor the certificate is made.
        ASSERT_TRUE(GostEngineAvailable());
        store = new QTemporaryDir;
        SetUserCertificateStore(store->filePath("MY"));
        cert = certfx::Make(store->filePath("MY"), "shop", true);
    }
    static void TearDownTestSuite()
    {
        // The program is turned away from the folder before deleting the QTemporaryDir removes it
        // from the disk.
        SetUserCertificateStore(QString());
        delete store;
        GisMTTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        GisMTTest::SetUp();
        ASSERT_TRUE(stubs.Start());
        ASSERT_TRUE(stubs.Configure({{"cert", cert.CertPem.toStdString()}, {"inn", "7701234567"}}));
        local->SetGisMTServiceAddress(stubs.Url("api"));
        // A head storage with two storages under it; the thumbprint is the head's.
        Exec("insert into orgs (id, name, is_storage, inn) values (9200, 'Головная', 1, '7701234567')");
        Exec("insert into orgs (id, name, is_storage, id_parent_org) values (9201, 'Склад 1', 1, 9200)");
        Exec("insert into orgs (id, name, is_storage, id_parent_org) values (9202, 'Склад 2', 1, 9200)");
        // The thumbprint is stored for the head alone; signing in for 9201 or 9202 has to climb to
        // 9200 to find it.
        ini->SetMDLPThumbPrint(9200, cert.ThumbPrint);
        client = std::make_unique<TGisMTClient>(CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>());
    }
    void TearDown() override
    {
        // Every body was JSON and every signature held.
        const TJson s = stubs.Stats();
        // Checked after each test, so a test that expects a refusal must still send valid JSON,
        // and each signature it sends must hold.
        EXPECT_EQ(s["bad_json"], 0);
        for (const auto& v : s["verified"])
            EXPECT_TRUE(v.get<bool>());
        Exec("delete from orgs_tokens");
        // The tokens go first, then the storages, and the head last because id_parent_org of the
        // storages points at it.
        Exec("delete from orgs where id in (9201, 9202)");
        Exec("delete from orgs where id = 9200");
        GisMTTest::TearDown();
    }
    // Minutes from the database's now to the end of the organisation's token of that type.
    static int MinutesLeft(int64_t Org, const char* Type)
    {
        // The difference is computed by the database, so its clock is the one that counts and a
        // different clock on the test machine has no influence. Tokens are stored under the head,
        // so the caller passes the head's id.
        return LkInt64(LkValue(DB(), nullptr,
                               "select datediff(minute from current_timestamp to dt_end) from orgs_tokens "
                               "where id_orgs = :o and token_type = :t",
                               {{"o", Variant(Org)}, {"t", Variant(QString::fromLatin1(Type))}}));
    }
    static int Rows(const char* Type)
    {
        // Counts over all organisations, which also reveals a row stored under the wrong one.
        return LkInt64(LkValue(DB(), nullptr, "select count(*) from orgs_tokens where token_type = :t",
                               {{"t", Variant(QString::fromLatin1(Type))}}));
    }
    // The text of every log of that name in the program's folder.
    QString LogText(const QString& Name)
    {
        QString all;
        // Takes files whose names begin with Name, in subfolders too. The iterator promises no
        // order, so the joined text is fit for asking whether it contains something, not for the
        // sequence of entries.
        QDirIterator it(dir.path(), {Name + "*"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }
    // Turns the exception of a call into text for comparison. "HARD" and the status stand in front
    // for EGISMT_HARD, which is caught ahead of the general case; an empty text means that nothing
    // was thrown.
    static QString ErrorOf(const std::function<void()>& Body)
    {
        try {
            Body();
        } catch (const EGISMT_HARD& e) {
            return QStringLiteral("HARD %1: ").arg(e.Status) + e.Message();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
    static QTemporaryDir* store;
    static certfx::TTestCert cert;
    gismtstub::Stubs stubs;
    std::unique_ptr<TGisMTClient> client;
};
QTemporaryDir* GisMTTokenTest::store = nullptr;
certfx::TTestCert GisMTTokenTest::cert;

}  // namespace

TEST_F(GisMTTokenTest, ASignedChallengeGivesATokenStoredUnderTheHeadOrganisation)
{
    // With false GetToken just looks in the table: nothing is stored yet, so the result is empty
    // and no sign-in takes place. With true it signs in and stores the token.
    EXPECT_EQ(client->GetToken(9201, false), QString());
    const QString token = client->GetToken(9201, true);
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(stubs.Stats()["verified"].size(), 1u);
    // The JWT's "exp" (two hours ahead) is its end, on the database's clock.
    EXPECT_NEAR(MinutesLeft(9200, TGisMTClient::kTokenType), 120, 2);
    // The token was asked for 9201 but its row belongs to 9200. Its start must not lie in the
    // future of the database's clock, or the token would not be valid yet.
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, "select count(*) from orgs_tokens where id_orgs = 9200 and "
                                             "dt_start <= current_timestamp")),
              1);
    // The other storage of the head gets it without asking the service.
    EXPECT_EQ(client->GetToken(9202, true), token);
    EXPECT_EQ(client->GetToken(9200, false), token);
    // Four calls of GetToken led to a single request for a challenge.
    EXPECT_EQ(stubs.Count("api", "/api/v3/true-api/auth/key"), 1);
    // A request by organisation carries it as a bearer token.
    EXPECT_TRUE(client->HTTPMethod(int64_t(9201), "doc/list", QString()).contains("\"results\""));
    // The token and the signed challenge never reach a log.
    local->SetGisMTServiceAddress(stubs.Url("refused"));
    // Status 0 means that no HTTP answer came at all: nothing accepts connections at this address.
    // The message names the address that was tried.
    EXPECT_TRUE(ErrorOf([&] { client->HTTPMethod(token, "doc/list", "{\"data\":\"abc\"}"); })
                    .startsWith("HARD 0: Сервер не принимает соединения (запрос http://127.0.0.1:"));
    // The body of the failed request was logged with the value of "data" masked; the name stays,
    // so the entry is still readable.
    const QString log = LogText("GISMT_HTTMMethod");
    EXPECT_TRUE(log.contains("\"data\":\"***\"")) << log.toStdString();
    EXPECT_FALSE(log.contains(token));
}

TEST_F(GisMTTokenTest, TheLifeOfANewTokenComesFromTheReplyElseTenHours)
{
    // The three sources of a token's life: "exp" inside a JWT, two hours; expires_in in the reply,
    // one hour; and neither of them, the default of 600 minutes.
    const struct {
        const char* Mode;
        int Minutes;
    } cases[] = {{"jwt", 120}, {"expires_in", 60}, {"plain", 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        // Without this GetToken would return the token of the round before, and its life would be
        // measured instead of the new one.
        Exec("delete from orgs_tokens");
        ASSERT_TRUE(stubs.Configure({{"signin", c.Mode}}));
        QString token;
        TDateTime expire = 0;
        client->CreateToken(9201, token, expire);
        EXPECT_FALSE(token.isEmpty());
        // A TDateTime counts days, so the difference times 1440 gives minutes: two hours are 2/24
        // of a day, or 120.
        EXPECT_NEAR((expire - Now()) * 1440, c.Minutes, 2);
        EXPECT_EQ(Rows(TGisMTClient::kTokenType), 0);  // CreateToken stores nothing
        client->GetToken(9201, true);
        EXPECT_NEAR(MinutesLeft(9200, TGisMTClient::kTokenType), c.Minutes, 2);
    }
    // A renewal replaces the row of the head rather than adding one.
    Exec("update orgs_tokens set dt_end = current_timestamp - 1");
    // The stored token ended a day ago, so it no longer counts and a new one is fetched.
    client->GetToken(9201, true);
    EXPECT_EQ(Rows(TGisMTClient::kTokenType), 1);
}

TEST_F(GisMTTokenTest, RepliesWithoutATokenAndMissingDataStoreNothing)
{
    const auto createError = [&](int64_t Org) {
        return ErrorOf([&] {
            QString t;
            TDateTime e;
            client->CreateToken(Org, t, e);
        });
    };
    // The service answers but gives no token. The message quotes the reply, so the log shows what
    // came instead.
    ASSERT_TRUE(stubs.Configure({{"signin", "notoken"}}));
    EXPECT_TRUE(createError(9201).startsWith("Неожиданный ответ на запрос токена: {\"uuid\":"));
    ASSERT_TRUE(stubs.Configure({{"signin", "notjson"}}));
    EXPECT_EQ(createError(9201), "Неожиданный ответ на запрос токена: oops (GisMTUtils.CreateToken)");
    // The sign-in mode is put back, so the failure comes from the challenge: its reply has a uuid
    // but nothing to sign.
    ASSERT_TRUE(stubs.Configure({{"signin", "jwt"}, {"key", "bad"}}));
    EXPECT_EQ(createError(9201), "Неожиданный ответ на запрос токена: {\"uuid\": \"u\"} (GisMTUtils.CreateToken)");
    ASSERT_TRUE(stubs.Configure({{"key", "good"}, {"inn", "0000000000"}}));
    EXPECT_EQ(createError(9201), QStringLiteral("HARD 400: Сервер 127.0.0.1:%1 ответил 400 (неверный запрос): signature").arg(stubs.Port("api")));
    ini->SetMDLPThumbPrint(9200, QString());
    EXPECT_TRUE(createError(9201).startsWith("Не указан отпечаток ключа сертификата"));
    // The thumbprint is still missing at this point, yet the message is about the INN: the INN is
    // checked first.
    Exec("update orgs set inn = null where id = 9200");
    EXPECT_EQ(createError(9201),
              "Не найден ИНН для контрагента 9201 (или его головного предприятия) (GisMT.CreateToken)");
    // GetToken passes the error of CreateToken on. Comparing the first 22 characters is enough to
    // recognise it.
    EXPECT_EQ(ErrorOf([&] { client->GetToken(9201, true); }).left(22), "Не найден ИНН для конт");
    EXPECT_EQ(Rows(TGisMTClient::kTokenType), 0);
    EXPECT_EQ(ErrorOf([&] { client->HTTPMethod(QString(), "doc/list", QString()); }), "Токен не указан");
}

TEST_F(GisMTTokenTest, TheAddressAndTheRequest)
{
    // Version 0 selects the default, v4; another number is put into the path, so 3 gives v3.
    EXPECT_EQ(TGisMTClient::GetURL(0), stubs.Url("api") + "/api/v4/true-api/");
    EXPECT_EQ(TGisMTClient::GetURL(3), stubs.Url("api") + "/api/v3/true-api/");
    // A full address in capitals is used as it is; its failure names no host.
    try {
        // Only the scheme is put in capitals, so the client has to recognise a full address
        // whatever its case and must not add the service address in front.
        client->HTTPMethod("t", stubs.Url("api").replace("http", "HTTP") + "/nowhere", QString());
        ADD_FAILURE();
    } catch (const EGISMT_HARD& e) {
        EXPECT_EQ(e.Status, 404);
        EXPECT_EQ(e.Host, QString());
        EXPECT_EQ(e.ResultData, "no route");
    }
    // Every engine setting sends.
    TGisMTClient::SetEngineType(2);
    EXPECT_EQ(TGisMTClient::GetEngineType(), 2);
    EXPECT_TRUE(client->HTTPMethod("?", stubs.Url("api") + "/api/v3/true-api/auth/key", QString()).contains("uuid"));
    // The engine type is static and would otherwise carry over into the tests that follow.
    TGisMTClient::SetEngineType(0);
    // Secrets are masked in both forms, as JSON members and as headers. For Authorization the word
    // Bearer disappears with the value; the INN is no secret and stays.
    EXPECT_EQ(MaskGisMTSecrets("{\"access_token\":\"q\",\"inn\":\"1\"} X-API-KEY: abc, Authorization: Bearer x.y"),
              "{\"access_token\":\"***\",\"inn\":\"1\"} X-API-KEY: ***, Authorization: ***");
}

TEST_F(GisMTTokenTest, RenewalOfAllTokensOnceAtATime)
{
    // This organisation is no storage, so it is not counted as a head enterprise and the first
    // number stays 1.
    Exec("insert into orgs (id, name, is_storage, id_parent_org) values (9203, 'Чужой', 0, null)");
    EXPECT_EQ(client->RefreshAllTokens(), "Найдено головных предприятий/Найдено ЭЦП/Сгенерировано токенов: 1/1/1");
    // The token from the first run is still good, so nothing is generated the second time.
    EXPECT_EQ(client->RefreshAllTokens(), "Найдено головных предприятий/Найдено ЭЦП/Сгенерировано токенов: 1/1/0");
    // A failure of one enterprise is a line of the report.
    Exec("delete from orgs_tokens");
    ASSERT_TRUE(stubs.Configure({{"signin", "notjson"}}));
    // The error does not end the run: the closing line with the counts still follows, with zero
    // tokens generated.
    EXPECT_EQ(client->RefreshAllTokens(),
              "Ошибка обновления токена для 9200: Неожиданный ответ на запрос токена: oops (GisMTUtils.CreateToken)\r\n"
              "Найдено головных предприятий/Найдено ЭЦП/Сгенерировано токенов: 1/1/0");
    // Another workstation holds the lock.
    auto other = NewConnection();
    // The lock is taken over a second connection, which plays the other workstation.
    // RefreshAllTokens reports a lock that is held as its result and does not throw.
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), "GISMT_REFRESHALLTOKENS"));
    EXPECT_EQ(client->RefreshAllTokens(), "Процедура RefreshAllTokens уже идет");
    TDBUnify::UnLockparam(other.get(), "GISMT_REFRESHALLTOKENS", false);
    Exec("delete from orgs where id = 9203");
    const QString log = LogText("GISMT_REFRESHALLTOKENS");
    EXPECT_TRUE(log.contains("Ошибка: Процедура RefreshAllTokens уже идет")) << log.toStdString();
}

TEST_F(GisMTTokenTest, CashTokensAreRenewedWithin48HoursOfTheirEnd)
{
    QString token;
    TDateTime expire = 0;
    TGisMTCashUtils::CreateToken(9200, token, expire);
    EXPECT_TRUE(token.startsWith("cash-"));
    EXPECT_NEAR((expire - Now()) * 1440, 60, 2);
    // Storage 9201 has no INN of its own. Unlike the client's CreateToken, this one does not climb
    // to the head, so it fails; an organisation that does not exist gets a different message.
    EXPECT_EQ(ErrorOf([&] { TGisMTCashUtils::CreateToken(9201, token, expire); }),
              "Контрагент 9201 не имеет ИНН (GisMT.CreateToken)");
    EXPECT_EQ(ErrorOf([&] { TGisMTCashUtils::CreateToken(1, token, expire); }),
              "Контрагент 1 не найден в нашей базе (CreateToken)");
    const QString closing = "Найдено головных предприятий/Найдено ЭЦП/Проверено/сгенерировано токенов: ";
    // The four numbers are head enterprises, certificates found, organisations checked and tokens
    // generated.
    EXPECT_EQ(TGisMTCashUtils::RefreshAllTokens(), closing + "1/1/1/1");
    EXPECT_NEAR(MinutesLeft(9200, "GISMT_CASH"), 60, 2);
    // An hour left: renewed (one row kept); three days left: kept.
    EXPECT_EQ(TGisMTCashUtils::RefreshAllTokens(), closing + "1/1/1/1");
    EXPECT_EQ(Rows("GISMT_CASH"), 1);
    // Three days are 3 * 86400 seconds, or 72 hours, which is beyond the limit of 48. The run
    // after the deletion stores such a token, and the next one leaves it alone, with zeros for
    // checked and generated.
    ASSERT_TRUE(stubs.Configure({{"cash_expires_in", 3 * 86400}}));
    Exec("delete from orgs_tokens");
    EXPECT_EQ(TGisMTCashUtils::RefreshAllTokens(), closing + "1/1/1/1");
    EXPECT_EQ(TGisMTCashUtils::RefreshAllTokens(), closing + "1/1/0/0");
    // Reading does climb to the head: a storage gets the token stored for 9200.
    EXPECT_EQ(TGisMTCashUtils::GetToken(9201), TGisMTCashUtils::GetToken(9200));
}
