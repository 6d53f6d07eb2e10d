// The logic of the administrators' GIS MT windows: the lock arithmetic of
// the server list, the token rows of the token editor, and the hand check
// of marks with its explained rows against the check-server stand-ins.
#include "GisMTStubs.h"
#include "GisMTTestBase.h"
#include "marking/GisMTAdmin.h"
#include "marking/GisMTTokens.h"
#include "settings/SettingsCatalog.h"
#include "core/ErrorHandler.h"
#include "datamodule/LookupHooks.h"

#include <gtest/gtest.h>

namespace {
// TDateTime counts days and keeps the time of day as the fraction, so 10.0 / 24 adds ten hours.
// The value must not be 0, because the lock cases use 0 for "no lock" and "no end".
constexpr TDateTime kTen = 46000 + 10.0 / 24;  // some day, 10:00
constexpr TDateTime kHour = 1.0 / 24, kMinute = 1.0 / 1440;

// Keeps duplicates and order, so a count over the result tells how many marks were given a row of
// that name.
QStringList namesOf(const QList<TGisMTMarkRow>& Rows)
{
    QStringList r;
    for (const TGisMTMarkRow& row : Rows) r << row.NAME;
    return r;
}
// Nth counts from 0 among the rows of that name. "&&" tests the name first, so Nth goes down only
// on a match: with Nth = 1 the first match is passed over and the second returned. The pointer
// looks into Rows, so the list must outlive it; nullptr means there are too few such rows.
const TGisMTMarkRow* markRowOf(const QList<TGisMTMarkRow>& Rows, const QString& Name, int Nth = 0)
{
    for (const TGisMTMarkRow& row : Rows)
        if (row.NAME == Name && Nth-- == 0) return &row;
    return nullptr;
}
}  // namespace

TEST(GisMTAdmin, LockArithmetic)
{
    // The dialog of a host locked from 10:00 to 11:30.
    const TGisMTLockDialog shown = GisMTLockDialogOf(kTen, kTen + kHour + 30 * kMinute);
    // The 90 minutes are split into whole hours and the rest. Near 46000 a double has steps of
    // about 7e-12 day, so the difference can come out a hair under 90 minutes, and the split must
    // still give 30 and not 29.
    EXPECT_TRUE(shown.Locked);
    EXPECT_EQ(shown.Hours, 1);
    EXPECT_EQ(shown.Minutes, 30);
    // A start of 0 is a host without a lock.
    EXPECT_FALSE(GisMTLockDialogOf(0, 0).Locked);
    // Now is 13:00, three hours after kTen, so a start that was kept can be told from one set to
    // the present moment.
    const TDateTime now = kTen + 3 * kHour;
    const struct {
        const char* What;
        TDateTime DT, DTTo;
        TGisMTLockDialog Dialog;
        TDateTime WantDT, WantTo;
    } cases[] = {
        {"ticked, no period: no end", 0, 0, {true, 0, 0}, now, 0},
        {"a locked host keeps its start", kTen, 0, {true, 1, 0}, kTen, kTen + kHour},
        {"unticked, no period: unlocked", kTen, kTen + kHour, {false, 0, 0}, 0, 0},
        {"unticked with a period on a free host: locked from now", 0, 0, {false, 0, 45}, now, now + 45 * kMinute},
        {"unticked with a period on a locked host: unlocked", kTen, 0, {false, 2, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TDateTime dt = c.DT, to = c.DTTo;
        // dt and to go both ways: they bring in the host's stored lock and take the new one.
        // Unticked with 45 minutes, a free host gets 13:00 to 13:45, while a locked host with a
        // period of 2 hours ends with 0 and 0. The period thus counts as a wish to lock only where
        // there was no lock.
        GisMTApplyLockDialog(c.Dialog, now, dt, to);
        // The sums are made of fractions of a day and need not match to the last bit; 1e-9 of a
        // day is under a tenth of a millisecond.
        EXPECT_NEAR(dt, c.WantDT, 1e-9);
        EXPECT_NEAR(to, c.WantTo, 1e-9);
    }
    // For a locked host either flag alone is enough to have it unlocked; with both false the lock
    // stays.
    EXPECT_TRUE(GisMTUnlockedByUnlockAll(true, kTen, false));
    EXPECT_FALSE(GisMTUnlockedByUnlockAll(false, kTen, false));
    EXPECT_TRUE(GisMTUnlockedByUnlockAll(false, kTen, true));
    // With a start of 0 there is no lock to lift, so the answer is false even with the first flag
    // set.
    EXPECT_FALSE(GisMTUnlockedByUnlockAll(true, 0, false));
}

TEST(GisMTAdmin, ExplainedRowsOfOnlineAndOfflineReplies)
{
    // The rows are made from "name=value" lines, so no server is needed. Strings still carry their
    // JSON quotes here and must lose them on the way to FValue. The second mark has few fields on
    // purpose: it shows what a row looks like when the reply lacks its value.
    TStringList online;
    for (const char* line : {"Online=1", "marks_count=2", "mark0.cis=\"0104600000000001215AAA\"", "mark0.errorCode=0",
                             "mark0.isBlocked=true", "mark0.ogvs=[\"FNS\",\"RZN\"]", "mark0.valid=true",
                             "mark0.verified=false", "mark0.found=true", "mark0.sold=false",
                             "mark0.expireDate=\"2026-12-17T10:00:00\"", "mark0.groupIds=[8,2]",
                             "mark0.packageType=\"UNIT\"", "mark0.mrp=12300", "mark1.cis=\"X\"",
                             "mark1.message=\"bad\"", "mark1.expireDate=\"2026-12-30T10:00:00\""})
        online.Add(QString::fromUtf8(line));
    // A fixed clock keeps the expiry rows from depending on the day of the run. The first mark
    // expires in 2 days and 22 hours and is warned about, the second in almost 16 days and is not.
    const TDateTime now = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    const QList<TGisMTMarkRow> rows = GisMTQueryMarkRows(online, now);
    // Two groups; "message" only where it is given, "mrp" and "srp" only when set.
    EXPECT_EQ(namesOf(rows).count("cis"), 2);
    EXPECT_EQ(namesOf(rows).count("message"), 1);
    EXPECT_EQ(namesOf(rows).count("mrp"), 1);
    EXPECT_EQ(namesOf(rows).count("srp"), 0);
    // Tells an empty comment from a null one, which are different results here. A row that does
    // not exist also gives "<null>".
    const auto comment = [&](const char* Name, int Nth = 0) {
        const TGisMTMarkRow* r = markRowOf(rows, Name, Nth);
        return r && r->Comments ? *r->Comments : QStringLiteral("<null>");
    };
    EXPECT_EQ(markRowOf(rows, "cis")->FValue, "0104600000000001215AAA");
    EXPECT_EQ(markRowOf(rows, "cis")->NameText, "Марка");
    // The first mark has errorCode=0 and gets an empty explanation; the second has no errorCode at
    // all and its comment stays null.
    EXPECT_EQ(comment("errorcode"), "");
    EXPECT_EQ(comment("errorcode", 1), "<null>");
    // Row names are in lower case whatever the reply's spelling: "isBlocked" is found as
    // "isblocked".
    EXPECT_EQ(markRowOf(rows, "isblocked")->FValue, "Да");
    EXPECT_EQ(comment("isblocked"), "Продажа заблокирована!");
    // Each code of the array is explained by itself and the texts are joined with a comma.
    EXPECT_EQ(comment("ogvs"), "ФНС России, Росздравнадзор");
    // "verified" is false and gets a warning, while "valid" is true and gets none.
    EXPECT_EQ(comment("verified"), "Проверка крипто-подписи завершилась с ошибкой");
    EXPECT_EQ(comment("valid"), "<null>");
    EXPECT_EQ(comment("expiredate"), "Подходит срок годности!");
    EXPECT_EQ(comment("expiredate", 1), "<null>");
    // The value loses the brackets of "[8,2]" but keeps the numbers; the explanation names one
    // group for each of them.
    EXPECT_EQ(markRowOf(rows, "groupids")->FValue, "8,2");
    EXPECT_EQ(comment("groupids"), "milk: Молочная продукция, shoes: Обувные товары");
    EXPECT_EQ(comment("packagetype"), "Единица товара (КИ)");
    // The reply has no gtin line, yet the row is made and its comment tells that there is no GTIN.
    EXPECT_EQ(comment("gtin"), "Не извлекается GTIN");
    // The case of the word does not matter, and a text that is no boolean comes back unchanged.
    EXPECT_EQ(BoolToYesNoText("FALSE"), "Нет");
    EXPECT_EQ(BoolToYesNoText("maybe"), "maybe");

    TStringList offline;
    for (const char* line : {"Offline=1", "reqId=\"top-1\"", "marks_count=1", "mark0.cis=\"Y\"", "mark0.code=0",
                             "mark0.reqTimestamp=1700000001000"})
        offline.Add(QString::fromUtf8(line));
    const QList<TGisMTMarkRow> off = GisMTQueryMarkRows(offline, now);
    // "Offline=1" selects the offline set of rows, where the same field has another caption than
    // in the online reply.
    EXPECT_EQ(markRowOf(off, "cis")->NameText, "Марка(СГТИН)");
    EXPECT_EQ(markRowOf(off, "reqid")->FValue, "top-1");
    EXPECT_FALSE(markRowOf(off, "reqid")->Comments);
    // A field missing from the offline reply still has its row, with the absence told in the
    // comment.
    EXPECT_EQ(*markRowOf(off, "inst")->Comments, "Не найдено");
    // The value is in milliseconds of UTC and is shown in local time. The expected text is
    // computed the same way, so the test holds in every time zone.
    EXPECT_EQ(*markRowOf(off, "reqtimestamp")->Comments,
              DateTimeToStr(QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(1700000001000, Qt::UTC).toLocalTime())));
}

TEST_F(GisMTTest, HandCheckOnlineAndItsFailures)
{
    gismtstub::Stubs stubs;
    ASSERT_TRUE(stubs.Start(TJson::object({{"0104600000000001215BBB", {{"isBlocked", true}}}}), {"fast"}));
    local->SetGisMTCdnAddress(stubs.Url("cdn"));
    AddToken(0, QStringLiteral("common"));
    // The text is split at "|" and each part trimmed, while the first line of the log repeats the
    // input as it was typed.
    TGisMTQueryMarkResult r = GisMTQueryMark(" 0104600000000001215AAA | 0104600000000001215BBB ", QString(), gcmOnline, 0);
    ASSERT_TRUE(r.Ok) << r.Log.join('\n').toStdString();
    EXPECT_EQ(r.Log.first(), "Марка:  0104600000000001215AAA | 0104600000000001215BBB ");
    EXPECT_TRUE(r.Log.last().startsWith("Завершено за : "));
    EXPECT_EQ(markRowOf(r.Rows, "cis", 1)->FValue, "0104600000000001215BBB");
    EXPECT_EQ(markRowOf(r.Rows, "isblocked", 1)->FValue, "Да");
    // Index 0 is the first request the server got; its two entries show that both marks went
    // together.
    EXPECT_EQ(stubs.Stats()["marks"]["fast"][0].size(), 2u);
    // "|" escaped: one mark.
    r = GisMTQueryMark("A|B", "|", gcmOnline, 0);
    ASSERT_TRUE(r.Ok);
    // Index 1 is the second request. It holds one mark, because the bar was not taken as a
    // separator.
    EXPECT_EQ(stubs.Stats()["marks"]["fast"][1], TJson::array({"A\\u007CB"}));
    r = GisMTQueryMark("  ", QString(), gcmOnline, 0);
    EXPECT_FALSE(r.Ok);
    // Blank input is reported in the result and not thrown, and the refusal is the only line of
    // the log.
    EXPECT_EQ(r.Log, QStringList{"Ошибка обращения к серверам: Не указана марка"});
    Exec("delete from orgs_tokens");
}

TEST_F(GisMTTest, TheTokenEditorKeepsOneRowPerOrganisationAndType)
{
    Exec("insert into orgs (id, name, is_storage) values (9300, 'Склад', 1)");
    // Id 0 adds a row and returns its new id. The blanks around the token are dropped, and zeros
    // for start and end set no limits.
    const int64_t a = GisMTSaveToken(DB(), 0, " t1 ", "GISMT_CASH", 9300, 0, 0);
    EXPECT_GT(a, 0);
    EXPECT_EQ(TGisMTCashUtils::GetToken(9300), "t1");
    // Edited in place; a second of one type refused; another type or the common row allowed.
    EXPECT_EQ(GisMTSaveToken(DB(), a, "t2", "GISMT_CASH", 9300, 0, 0), a);
    // The edit returned the same id, so a row is not counted as its own duplicate.
    EXPECT_EQ(TGisMTCashUtils::GetToken(9300), "t2");
    // Returns an empty text when nothing is thrown, so an expected refusal that does not come
    // fails the comparison.
    const auto error = [&](auto&& F) {
        try {
            F();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    EXPECT_EQ(error([&] { GisMTSaveToken(DB(), 0, "t3", "GISMT_CASH", 9300, 0, 0); }),
              "Токен этого типа для организации уже есть");
    EXPECT_EQ(error([&] { GisMTSaveToken(DB(), 0, "  ", "GISMT_CASH", 9300, 0, 0); }), "Необходимо указать токен");
    EXPECT_GT(GisMTSaveToken(DB(), 0, "t4", "GISMT_TOKEN", 9300, 0, 0), 0);
    EXPECT_GT(GisMTSaveToken(DB(), 0, "c", "GISMT_CASH", 0, 0, Now() + 1), 0);
    // The common row is limited to one per type as well, and a different end date does not make a
    // second one acceptable.
    EXPECT_EQ(error([&] { GisMTSaveToken(DB(), 0, "c2", "GISMT_CASH", 0, 0, 0); }),
              "Токен этого типа для организации уже есть");
    // The three rows are "t2", "t4" and "c"; the refused calls left nothing behind.
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, "select count(*) from orgs_tokens")), 3);
    Exec("delete from orgs_tokens");
    Exec("delete from orgs where id = 9300");
}

// The tokens are stored enciphered like the other stored secrets, by the
// editor and by the renewal alike; a token an older version kept in the
// clear is still read, and rewritten enciphered.
TEST_F(GisMTTest, TokensAreStoredEncipheredAndOlderClearOnesRewritten)
{
    Exec("insert into orgs (id, name, is_storage) values (9301, 'Склад', 1)");
    // Reads the column directly, since GetToken would give the deciphered text and hide how it is
    // stored.
    const auto stored = [](const char* type) {
        return LkStr(LkValue(DB(), nullptr, "select token from orgs_tokens where id_orgs = 9301 and token_type = :t",
                             {{"t", Variant(QString::fromLatin1(type))}}));
    };
    GisMTSaveToken(DB(), 0, "typed-token-1", "GISMT_CASH", 9301, 0, 0);
    StoreGisMTToken(DB(), 9301, "renewed-token-2", "GISMT_TOKEN", 3600);
    for (const auto& [type, token] : {std::pair{"GISMT_CASH", "typed-token-1"}, std::pair{"GISMT_TOKEN", "renewed-token-2"}}) {
        SCOPED_TRACE(type);
        // Both sample tokens contain the word "token", so finding it in the column would mean
        // clear text.
        EXPECT_FALSE(stored(type).contains(QStringLiteral("token")));
        EXPECT_EQ(DecipherStoredSecret(stored(type)), QString::fromLatin1(token));
    }
    EXPECT_EQ(TGisMTCashUtils::GetToken(9301), "typed-token-1");

    Exec("update orgs_tokens set token = 'clear-token-3' where id_orgs = 9301 and token_type = 'GISMT_CASH'");
    // The order matters: this first read is what rewrites the row, so the column is looked at
    // after it, and the last read proves that the enciphered form gives the same token.
    EXPECT_EQ(TGisMTCashUtils::GetToken(9301), "clear-token-3");
    EXPECT_NE(stored("GISMT_CASH"), "clear-token-3");
    EXPECT_EQ(DecipherStoredSecret(stored("GISMT_CASH")), "clear-token-3");
    EXPECT_EQ(TGisMTCashUtils::GetToken(9301), "clear-token-3");
    Exec("delete from orgs_tokens");
    Exec("delete from orgs where id = 9301");
}

TEST_F(GisMTTest, OfflineModuleInitAndStatusExplained)
{
    gismtstub::Stubs stubs;
    ASSERT_TRUE(stubs.Start());
    ini->SetGisMTOfflineAddress(stubs.Url("offline"));
    // A value stored in clear is used and then kept enciphered.
    ini->WriteString("HTTPAlt", "OfflineLoginAndPassword", "user:secret");
    EXPECT_EQ(TGisMTCashUtils::GetOfflineLoginAndPassword(), "user:secret");
    // Looks at the raw setting after the first read has replaced it; the call below then has to
    // decipher it.
    EXPECT_FALSE(ini->ReadString("HTTPAlt", "OfflineLoginAndPassword", "").contains("secret"));
    EXPECT_EQ(TGisMTCashUtils::GetOfflineLoginAndPassword(), "user:secret");
    EXPECT_EQ(TGisMTCashUtils::OfflineInit(QStringLiteral("tok \"1\"")), QString());
    EXPECT_EQ(stubs.Stats()["init"], TJson::object({{"token", "tok \"1\""}}));
    const QString text = TGisMTCashUtils::OfflineStatusText();
    EXPECT_TRUE(text.startsWith("status : \"ready\" : Сервер готов к работе.\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("requiresDownload : false : Загрузка БД не требуется.\r\n"));
    // A field without a known explanation is still listed, as name and value only.
    EXPECT_TRUE(text.contains("\r\nextra : 5\r\n"));
    // The status gives milliseconds, so 1700000000000 is the moment 1700000000 in seconds used for
    // the expected text.
    EXPECT_TRUE(text.contains("lastSync : 1700000000000 : Последняя синхронизация данных: " +
                              DateTimeToStr(QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(1700000000)))));
    // Case, blanks and quotes are ignored in the lookup. The explanation brings its own " : " so
    // that it can be put straight after the value; an unknown value adds nothing.
    EXPECT_EQ(TGisMTCashUtils::OfflineStatusExplanation("OPERATIONMODE", " \"Service\" "),
              " : Тип режима обслуживания: сервисный режим.");
    EXPECT_EQ(TGisMTCashUtils::OfflineStatusExplanation("status", "\"other\""), "");
    // "[1]" is valid JSON but an array, and only an object is accepted as a status.
    ASSERT_TRUE(stubs.Configure({{"status_raw", "[1]"}}));
    try {
        TGisMTCashUtils::OfflineStatusText();
        ADD_FAILURE();
    } catch (const EGISMT& e) {
        EXPECT_EQ(e.Message(),
                  "Неожиданный ответ на запрос статуса оффлайн-модуля: [1] (GisMTUtils.OfflineCheckStatus)");
    }
    // A status of ten megabytes that is no JSON object: 300 characters of it.
    ASSERT_TRUE(stubs.Configure({{"status_raw", std::string(10485760, '[')}}));
    try {
        TGisMTCashUtils::OfflineStatusText();
        ADD_FAILURE();
    } catch (const EGISMT& e) {
        EXPECT_EQ(e.Message(), "Неожиданный ответ на запрос статуса оффлайн-модуля: " + QString(300, u'[') +
                                   " … (всего 10485760 байт) (GisMTUtils.OfflineCheckStatus)");
    }
    ini->SetGisMTOfflineLoginAndPassword("user:wrong");
    // A refusal by the server raises EGISMT_HARD.
    EXPECT_THROW(TGisMTCashUtils::OfflineInit(QStringLiteral("t")), EGISMT_HARD);
    ini->SetGisMTOfflineAddress(QString());
    EXPECT_THROW(TGisMTCashUtils::OfflineInit(QStringLiteral("t")), EGISMT);
    // The ESM module's information never raises.
    local->SetESMAddress(stubs.Url("refused"));
    EXPECT_TRUE(TGisMTCashUtils::ESMInfo(0).startsWith("Ошибка: Сервер не принимает соединения (запрос https://127.0.0.1:")) << TGisMTCashUtils::ESMInfo(0).toStdString();
    EXPECT_TRUE(TGisMTCashUtils::ESMInfo(0).contains("/api/v3/info"));
}

TEST_F(GisMTTest, AFailedDirectoryKeepsTheKnownServersAndTheirFile)
{
    gismtstub::Stubs stubs;
    ASSERT_TRUE(stubs.Start());
    local->SetGisMTCdnAddress(stubs.Url("cdn"));
    // The first flag asks the directory even where a list is at hand, which is why the later calls
    // with it fail against the refusing address.
    TGisMTCashUtils::CheckHosts(QStringLiteral("tok"), true, false);
    ASSERT_EQ(TGisMTCashUtils::GetBestHost(), stubs.Url("fast"));
    QFile file(TGisMTCashUtils::HostsFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // A QFile that is already open cannot be opened again, and the same object is used for the
    // comparison at the end.
    file.close();
    local->SetGisMTCdnAddress(stubs.Url("refused"));
    EXPECT_THROW(TGisMTCashUtils::CheckHosts(QStringLiteral("tok"), true, false), EGISMT_HARD);
    EXPECT_EQ(TGisMTCashUtils::GetBestHost(), stubs.Url("fast"));
    // Without a list in memory the file's servers serve.
    TGisMTCashUtils::ResetHostList();
    // The call still throws, but the list read from the file stays in memory for GetBestHost.
    EXPECT_THROW(TGisMTCashUtils::CheckHosts(QStringLiteral("tok"), true, false), EGISMT_HARD);
    EXPECT_EQ(TGisMTCashUtils::GetBestHost(), stubs.Url("fast"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// The settings page's initialisation: a storage is asked for, the module is
// initialised with its token, the outcome shown in an alert; an error names
// the request without its token.
TEST_F(GisMTTest, OfflineInitDialogAsksAStorageAndShowsTheOutcome)
{
    gismtstub::Stubs stubs;
    ASSERT_TRUE(stubs.Start());
    ini->SetGisMTOfflineAddress(stubs.Url("offline"));
    ini->SetGisMTOfflineLoginAndPassword("user:secret");
    AddToken(0, QStringLiteral("tok-common"));
    QStringList shown;
    // The handler captures local variables by reference, so it has to be taken off before the test
    // returns, as the last lines do.
    SetHintHandler([&](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType Type) -> QObject* {
        shown << Header + "|" + Msg + "|" + (Type == mtError ? "error" : "info");
        return nullptr;
    });
    TSelectOrgRequest asked;
    // An answer of 0 means that no storage was chosen: the dialog returns false, sends nothing and
    // shows no alert.
    SetSelectOrgHandler([&](const TSelectOrgRequest& R) {
        asked = R;
        return int64_t(0);
    });
    EXPECT_FALSE(TGisMTCashUtils::OfflineInitDialog());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(asked.Kind, atStorage);
    EXPECT_EQ(asked.Caption, "Выберите организацию, чей токен требуется применить Оффлайн модуле ЧЗ");

    // Only a common token was added, so the module is initialised with that one for the chosen
    // storage.
    SetSelectOrgHandler([](const TSelectOrgRequest&) { return int64_t(700001); });
    EXPECT_TRUE(TGisMTCashUtils::OfflineInitDialog());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "Инициализация оффлайн-модуля|Ошибок нет|info");
    EXPECT_EQ(stubs.Stats()["init"], TJson::object({{"token", "tok-common"}}));

    ini->SetGisMTOfflineLoginAndPassword("user:wrong");
    shown.clear();
    // The result stays true when the initialisation fails: it tells that a storage was chosen and
    // the attempt made, and the alert carries the outcome.
    EXPECT_TRUE(TGisMTCashUtils::OfflineInitDialog());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Инициализация оффлайн-модуля|")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith("|error")) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains("tok-common")) << shown[0].toStdString();
    SetHintHandler({});
    SetSelectOrgHandler({});
}
