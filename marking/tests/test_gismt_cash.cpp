// The GIS MT cash client against stand-ins on 127.0.0.1: the token ranks,
// the transport, the server list with its health and locks, the online
// check and the offline module.
#include "GisMTStubs.h"
#include "GisMTTestBase.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/tests/LogGrowth.h"

#include <QFileInfo>
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>
#include <iostream>

namespace {

QStringList markList(int N, const QString& Prefix = QStringLiteral("0104607003630971215MARK"))
{
    QStringList r;
    for (int i = 0; i < N; ++i)
        r << Prefix + QString::number(i);
    return r;
}

// Turns the outcome of Body into one text to compare. Handlers are tried in order, so EGISMT_HARD
// stands first to keep its status and data: "HARD 404: message | data". Other exceptions give the
// bare message and no exception an empty text. A missing "HARD" prefix therefore also tells which
// kind of error it was.
template <class F>
QString errorOf(F&& Body)
{
    try {
        Body();
    } catch (const EGISMT_HARD& e) {
        return QStringLiteral("HARD %1: ").arg(e.Status) + e.Message() + QStringLiteral(" | ") + e.ResultData;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

}  // namespace

TEST_F(GisMTTest, TokenOfTheStorageElseItsParentElseTheCommonOne)
{
    Exec(QStringLiteral("insert into orgs (id, name, is_storage) values (9100, 'Головная', 1)"));
    // 9101 has 9100 as its parent and 9102 has none, so the two separate the parent's token from
    // the common one.
    Exec(QStringLiteral("insert into orgs (id, name, is_storage, id_parent_org) values (9101, 'Склад', 1, 9100)"));
    Exec(QStringLiteral("insert into orgs (id, name, is_storage) values (9102, 'Другой', 1)"));
    // No token at all gives an empty text and no exception.
    EXPECT_EQ(TGisMTCashUtils::GetToken(9101), QString());
    AddToken(0, QStringLiteral("common"));
    EXPECT_EQ(TGisMTCashUtils::GetToken(9101), QStringLiteral("common"));
    AddToken(9100, QStringLiteral("parent"));
    EXPECT_EQ(TGisMTCashUtils::GetToken(9101), QStringLiteral("parent"));
    // 9102 still gets the common token: the one added for 9100 counts only for itself and its
    // child.
    EXPECT_EQ(TGisMTCashUtils::GetToken(9102), QStringLiteral("common"));
    // An expired token and one not valid yet are passed over.
    Exec(QStringLiteral("insert into orgs_tokens (id_orgs, token, token_type, dt_end) values "
                        "(9101, 'expired', 'GISMT_CASH', current_timestamp - 1)"));
    Exec(QStringLiteral("insert into orgs_tokens (id_orgs, token, token_type, dt_start) values "
                        "(9101, 'later', 'GISMT_CASH', current_timestamp + 1)"));
    // A token of another type is no candidate either, although it belongs to the storage itself.
    Exec(QStringLiteral("insert into orgs_tokens (id_orgs, token, token_type) values (9101, 'other kind', 'GISMT_TOKEN')"));
    // The storage now has three rows of its own, none usable, and the search goes on to the parent
    // as if there were none.
    EXPECT_EQ(TGisMTCashUtils::GetToken(9101), QStringLiteral("parent"));
    AddToken(9101, QStringLiteral("own"));
    EXPECT_EQ(TGisMTCashUtils::GetToken(9101), QStringLiteral("own"));
    // 0: the workstation's storage.
    local->SetCurrentStorage(9101);
    EXPECT_EQ(TGisMTCashUtils::GetToken(0), QStringLiteral("own"));
    // The common row would otherwise be found by a later test on the same database.
    Exec(QStringLiteral("delete from orgs_tokens"));
}

TEST_F(GisMTTest, TransportSendsTheKeyAndRaisesForAStatusOtherThan200)
{
    testsrv::ChildServer srv;
    ASSERT_TRUE(srv.Start(QString::fromUtf8(testsrv::kHttpScript), {}));
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(srv.port);
    const QString echo = host + QStringLiteral("/echo");
    // The echo route returns the method, the headers and the body it received, so the request can
    // be checked through the reply. Having data makes it a POST.
    QString r = TGisMTCashUtils::HTTPMethod(QStringLiteral("tok-1"), QString(), echo, QStringLiteral("{\"a\":1}"));
    EXPECT_TRUE(r.startsWith(QStringLiteral("POST\n"))) << r.toStdString();
    EXPECT_TRUE(r.contains(QStringLiteral("X-API-KEY: tok-1")));
    EXPECT_TRUE(r.endsWith(QStringLiteral("{\"a\":1}")));
    // "?" as token sends no key; "?" as data posts nothing; no data is a GET.
    r = TGisMTCashUtils::HTTPMethod(QStringLiteral("?"), QString(), echo, QStringLiteral("?"), {QStringLiteral("X-Extra: 5")});
    EXPECT_TRUE(r.startsWith(QStringLiteral("POST\n")));
    EXPECT_FALSE(r.contains(QStringLiteral("X-API-KEY")));
    EXPECT_TRUE(r.contains(QStringLiteral("X-Extra: 5")));
    // The reply ends with the blank line after the headers, so the body was empty although the
    // method was POST.
    EXPECT_TRUE(r.endsWith(QStringLiteral("\n\n")));
    EXPECT_TRUE(TGisMTCashUtils::HTTPMethod(QStringLiteral("t"), QString(), echo, QString()).startsWith(QStringLiteral("GET\n")));
    try {
        // The host and the URL are separate arguments, and the exception keeps the host for the
        // caller. Message() has the text for the user; FullMessage() adds the URL and the status.
        TGisMTCashUtils::HTTPMethod(QStringLiteral("t"), host, QStringLiteral("missing"), QString());
        ADD_FAILURE();
    } catch (const EGISMT_HARD& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Сервер 127.0.0.1:%1 ответил 404 (не найдено): no route").arg(srv.port));
        EXPECT_EQ(e.Status, 404);
        EXPECT_EQ(e.Host, host);
        EXPECT_TRUE(e.FullMessage().contains(QStringLiteral(", URL: missing, STATUS: 404")));
    }
    // An empty token is refused, unlike "?", which asks for a request without a key. "x" is no
    // usable address, so the error about the token shows that it is checked first.
    EXPECT_EQ(errorOf([] { TGisMTCashUtils::HTTPMethod(QString(), QString(), QStringLiteral("x"), QString()); }),
              QStringLiteral("Токен не указан"));
    // Every engine setting sends through the one transport.
    local->SetGisMTEngineType(2);
    EXPECT_TRUE(TGisMTCashUtils::HTTPMethod(QStringLiteral("t"), QString(), echo, QStringLiteral("{}"))
                    .startsWith(QStringLiteral("POST\n")));
    // Puts the engine setting back to 0 before the checks of the address helpers.
    local->SetGisMTEngineType(0);
    EXPECT_EQ(TGisMTCashUtils::GetURL(QStringLiteral("http://h")), QStringLiteral("http://h/api/v4/true-api/"));
    // The flag chooses the scheme: blanks are trimmed, a scheme already there is replaced whatever
    // its case, and a missing one is added. "h:1" keeps its port.
    EXPECT_EQ(TGisMTCashUtils::CheckHttpPrefix(QStringLiteral(" HTTP://h "), true), QStringLiteral("https://h"));
    EXPECT_EQ(TGisMTCashUtils::CheckHttpPrefix(QStringLiteral("https://h"), false), QStringLiteral("http://h"));
    EXPECT_EQ(TGisMTCashUtils::CheckHttpPrefix(QStringLiteral("h:1"), false), QStringLiteral("http://h:1"));
}

TEST_F(GisMTTest, ServerListIsScannedKeptInItsFileAndLocked)
{
    gismtstub::Stubs stubs;
    ASSERT_TRUE(stubs.Start(TJson::object(), {"slow", "refused", "fast"}));
    local->SetGisMTCdnAddress(stubs.Url("cdn"));
    const QString tok = QStringLiteral("tok");
    // There is no list yet, so the directory is asked once and then each server for its health.
    // The counts that follow are measured against this one directory request.
    TGisMTCashUtils::CheckHosts(tok, false, false);
    EXPECT_EQ(stubs.Count("cdn", gismtstub::kInfo), 1);
    EXPECT_EQ(stubs.Count("slow", gismtstub::kHealth), 1);
    EXPECT_EQ(stubs.Count("fast", gismtstub::kHealth), 1);
    ASSERT_TRUE(QFileInfo::exists(TGisMTCashUtils::HostsFileName()));
    TClientDataSet list;
    TGisMTCashUtils::CopyHostList(list);
    // The server that refused connections stays in the list, with its error in the row, and is not
    // dropped.
    ASSERT_EQ(list.RecordCount(), 3);
    ASSERT_TRUE(list.Locate(QStringLiteral("NAME"), Variant(stubs.Url("refused"))));
    EXPECT_EQ(list.FieldByName(QStringLiteral("CODE"))->AsInteger(), -1);  // refused: the error is kept
    EXPECT_TRUE(list.FieldByName(QStringLiteral("DESCRIPTION"))->AsString().startsWith(QStringLiteral("Ошибка обращения к серверу: ")));
    ASSERT_TRUE(list.Locate(QStringLiteral("NAME"), Variant(stubs.Url("slow"))));
    EXPECT_EQ(list.FieldByName(QStringLiteral("ID"))->AsInteger(), 1);
    EXPECT_EQ(list.FieldByName(QStringLiteral("AVG_TIME"))->AsInteger(), 12);
    EXPECT_GE(list.FieldByName(QStringLiteral("PING"))->AsInteger(), 250);
    // The slow one is never the best while another is free.
    const QString best = TGisMTCashUtils::GetBestHost();
    EXPECT_NE(best, stubs.Url("slow"));
    // A young file serves the next run without a request.
    TGisMTCashUtils::ResetHostList();
    // With the list in memory gone, the unchanged count of directory requests proves that this
    // call was served by the file.
    TGisMTCashUtils::CheckHosts(tok, false, false);
    EXPECT_EQ(stubs.Count("cdn", gismtstub::kInfo), 1);
    EXPECT_EQ(TGisMTCashUtils::GetBestHost(), best);

    // Locks: one that ended a minute ago keeps nobody out; one without an end does.
    const TDateTime now = Now();
    // The arguments after the address are the start and the end of the lock. The last flag tells a
    // lock set by the till (true) from one set by hand (false), a difference the rescan at the end
    // depends on.
    TGisMTCashUtils::SetLockingServer(stubs.Url("refused"), now - 1, now - 1.0 / 1440, true);
    TGisMTCashUtils::SetLockingServer(stubs.Url("fast"), now, 0, false);  // by hand, no end
    // The locks are written to the file, so the list has to be taken from there again before the
    // best server is asked for.
    TGisMTCashUtils::CheckHosts(tok, false, false);
    EXPECT_EQ(stubs.Count("cdn", gismtstub::kInfo), 1);  // read again from the file
    // "fast" is locked by hand and the lock of "refused" is over. "slow" is free too, but is
    // passed over for it.
    EXPECT_EQ(TGisMTCashUtils::GetBestHost(), stubs.Url("refused"));
    TGisMTCashUtils::SetLockingServer(stubs.Url("refused"), now, now + 1.0 / 24, true);
    TGisMTCashUtils::SetLockingServer(stubs.Url("slow"), now, now + 1.0 / 24, true);
    TGisMTCashUtils::CheckHosts(tok, false, false);
    // An empty name is how GetBestHost tells that no server is left.
    EXPECT_EQ(TGisMTCashUtils::GetBestHost(), QString());  // all locked
    // A host the file does not know changes nothing.
    TGisMTCashUtils::SetLockingServer(QStringLiteral("http://nowhere"), now, now + 1, true);
    TGisMTCashUtils::CheckHosts(tok, false, false);
    EXPECT_EQ(TGisMTCashUtils::GetBestHost(), QString());

    // A rescan asked after all failed drops the till's locks and keeps the one set by hand.
    Exec(QStringLiteral("insert into orgs (id, name, is_storage) values (9200, 'Склад', 1)"));
    AddToken(9200, tok);
    bool asked = false;
    // The question is put only because every server is locked. Answering false ends the call with
    // false and without a new directory request, as the count of 1 shows.
    EXPECT_FALSE(TGisMTCashUtils::RestartHostsQuery(9200, [&](const QString& Q) {
        asked = Q.startsWith(QStringLiteral("Все серверы недоступны и заблокированы!\r\n"));
        return false;
    }));
    EXPECT_TRUE(asked);
    EXPECT_EQ(stubs.Count("cdn", gismtstub::kInfo), 1);
    // Answering true scans again with the token of storage 9200, hence the row added above, and
    // the directory is asked a second time.
    EXPECT_TRUE(TGisMTCashUtils::RestartHostsQuery(9200, [](const QString&) { return true; }));
    EXPECT_EQ(stubs.Count("cdn", gismtstub::kInfo), 2);
    const QString after = TGisMTCashUtils::GetBestHost();
    // The two servers locked by the till are free again, and either may win after the new health
    // check. "fast" must not, since its lock was set by hand.
    EXPECT_TRUE(after == stubs.Url("refused") || after == stubs.Url("slow")) << after.toStdString();
    TGisMTCashUtils::CopyHostList(list);
    ASSERT_TRUE(list.Locate(QStringLiteral("NAME"), Variant(stubs.Url("fast"))));
    EXPECT_FALSE(list.FieldByName(QStringLiteral("LockedDT"))->IsNull());
    Exec(QStringLiteral("delete from orgs_tokens"));
}

TEST_F(GisMTTest, OnlineCheckSendsAtMost100MarksAsJson)
{
    TJson table = TJson::object();
    // This is the mark with index 1 from markList, so its fields must come back under "mark1".
    table["0104607003630971215MARK1"] = {{"isBlocked", true}, {"expireDate", "2020-01-01"}};
    gismtstub::Stubs stubs;
    ASSERT_TRUE(stubs.Start(table, {"fast"}));
    local->SetGisMTCdnAddress(stubs.Url("cdn"));
    QString source;
    TStringList r;
    // Character 29 is the ASCII group separator, which JSON does not allow unescaped inside a
    // string.
    const QChar gs(29);
    QStringList marks = markList(100);
    // One mark holds the three kinds of characters that need escaping: a control character, a
    // quote and a backslash.
    marks[5] = QStringLiteral("0104607003630971215AB") + gs + QStringLiteral("93q\"uo\\te");
    TGisMTCashUtils::QueryMarkInfo(QStringLiteral("tok"), marks, source, r);
    EXPECT_EQ(r.Values(QStringLiteral("Online")), QStringLiteral("1"));
    EXPECT_EQ(r.Values(QStringLiteral("Host")), stubs.Url("fast"));
    EXPECT_EQ(r.Values(QStringLiteral("marks_count")), QStringLiteral("100"));
    EXPECT_EQ(r.Values(QStringLiteral("reqId")), QStringLiteral("\"fast-1\""));  // a string keeps its quotes
    // A number comes without quotes, unlike the string above it.
    EXPECT_EQ(r.Values(QStringLiteral("reqTimestamp")), QStringLiteral("1700000001"));
    EXPECT_EQ(r.Values(QStringLiteral("mark1.isBlocked")), QStringLiteral("true"));
    EXPECT_EQ(r.Values(QStringLiteral("mark1.expireDate")), QStringLiteral("\"2020-01-01\""));
    const TJson s = stubs.Stats();
    EXPECT_EQ(s["bad_json"].get<int>(), 0);
    ASSERT_EQ(s["marks"]["fast"].size(), 1u);
    // A reference into s, which is why the statistics are first kept in a variable of their own.
    const TJson& sent = s["marks"]["fast"][0];
    ASSERT_EQ(sent.size(), 100u);
    // The group separator and the quote went as \u escapes and arrived as they were.
    EXPECT_EQ(QString::fromStdString(sent[5].get<std::string>()), marks[5]);
    // The last mark arrived too, so a list of exactly 100 is sent whole.
    EXPECT_EQ(QString::fromStdString(sent[99].get<std::string>()), marks[99]);
    // The result is text ready to be placed between JSON quotes. The outer blanks are trimmed, but
    // the separator inside is kept as its escape.
    EXPECT_EQ(TGisMTCashUtils::CheckMarkData(QStringLiteral(" A") + gs + QStringLiteral("\"B ")),
              QStringLiteral("A\\u001D\\u0022B"));

    // 101 marks are refused before any request; a reply that is not JSON is told.
    EXPECT_TRUE(errorOf([&] { TGisMTCashUtils::QueryMarkInfo(QStringLiteral("tok"), markList(101), source, r); })
                    .startsWith(QStringLiteral("Слишком много элементов (101 в массиве")));
    EXPECT_EQ(errorOf([&] { TGisMTCashUtils::QueryMarkInfo(QString(), markList(1), source, r); }),
              QStringLiteral("Не найден или не указан токен для работы с онлайн-серверами"));
    // The refusals for 101 marks and for the missing token left the count at the one request sent
    // before them.
    EXPECT_EQ(stubs.Count("fast", gismtstub::kCheck), 1);
    EXPECT_EQ(errorOf([&] { TGisMTCashUtils::QueryMarkInfo(QStringLiteral("tok"), {QStringLiteral("NOT-JSON")}, source, r); }),
              QStringLiteral("Неожиданный ответ на запрос данных по марке: oops (GisMTUtils.QueryMarkInfo)"));
}

TEST_F(GisMTTest, OfflineModuleWithBasicAuthentication)
{
    // An address without a port gets 5995, https is turned into http, and a given port is kept.
    // With a bare colon at the end nothing is added.
    for (const auto& [given, checked] : {std::pair{"127.0.0.1", "http://127.0.0.1:5995"},
                                         std::pair{"https://10.1.1.1:6000", "http://10.1.1.1:6000"},
                                         std::pair{"http://h:", "http://h:"}}) {
        ini->SetGisMTOfflineAddress(QString::fromLatin1(given));
        EXPECT_EQ(TGisMTCashUtils::OfflineAddressChecked(), QString::fromLatin1(checked)) << given;
    }
    TJson table = TJson::object();
    table["0104607003630971215MARK0"] = {{"isBlocked", true}};
    gismtstub::Stubs stubs;
    ASSERT_TRUE(stubs.Start(table, {"fast"}, QStringLiteral("kassa:pass")));
    QString source;
    TStringList r;
    ini->SetGisMTOfflineAddress(QString());
    // The address is checked before the login, so with both unset this is the message seen. Each
    // is refused before a request can be made.
    EXPECT_EQ(errorOf([&] { TGisMTCashUtils::QueryMarkInfoOffline(markList(1), source, r); }),
              QStringLiteral("Не определен адрес оффлайн-модуля Честного Знака"));
    ini->SetGisMTOfflineAddress(stubs.Url("offline"));
    EXPECT_EQ(errorOf([&] { TGisMTCashUtils::QueryMarkInfoOffline(markList(1), source, r); }),
              QStringLiteral("Не определены логин и пароль оффлайн-модуля Честного Знака"));
    ini->SetGisMTOfflineLoginAndPassword(QStringLiteral("kassa:wrong"));
    // The server's reason appears twice because errorOf joins the message, which already quotes
    // it, with the raw data of the reply.
    EXPECT_EQ(errorOf([&] { TGisMTCashUtils::QueryMarkInfoOffline(markList(1), source, r); }),
              QStringLiteral("HARD 401: Сервер 127.0.0.1:%1 ответил 401 (требуется авторизация): Неверный логин или пароль | "
                             "Неверный логин или пароль")
                  .arg(stubs.Port("offline")));
    ini->SetGisMTOfflineLoginAndPassword(QStringLiteral("kassa:pass"));
    // The secret is kept enciphered in the shared settings.
    EXPECT_FALSE(LkStr(LkValue(DB(), nullptr, QStringLiteral("select fvalue from ini where upper(ident) = 'OFFLINELOGINANDPASSWORD'")))
                     .contains(QStringLiteral("pass")));
    TGisMTCashUtils::QueryMarkInfoOffline(markList(2), source, r);
    EXPECT_EQ(r.Values(QStringLiteral("Offline")), QStringLiteral("1"));
    EXPECT_EQ(r.Values(QStringLiteral("inst")), QStringLiteral("\"inst-9\""));
    EXPECT_EQ(r.Values(QStringLiteral("marks_count")), QStringLiteral("2"));
    EXPECT_EQ(r.Values(QStringLiteral("mark0.isBlocked")), QStringLiteral("true"));
    // The second mark is not in the table and still gets its group of values, with code 0.
    EXPECT_EQ(r.Values(QStringLiteral("mark1.code")), QStringLiteral("0"));
    const TJson s = stubs.Stats();
    EXPECT_EQ(s["bad_json"].get<int>(), 0);
    EXPECT_EQ(s["marks"]["offline"][0][1].get<std::string>(), "0104607003630971215MARK1");
}

// Bad answers of a check server: a reply that breaks off, a refusal with a
// JSON reason and silence each end in a Russian message naming the server
// after one request, silence at the server time-out (1 s here; the servers
// that answer are given the tests' ceiling, so a busy machine never turns
// their answer into silence).
TEST_F(GisMTTest, BadAnswersOfACheckServerEndInRussian)
{
    gismtstub::Stubs fast, silent;
    ASSERT_TRUE(fast.Start(TJson::object(), {"fast"}));
    ASSERT_TRUE(silent.Start(TJson::object(), {"silent"}));
    const struct {
        gismtstub::Stubs* Stubs;
        const char* Role;
        const char* Mark;
        QString Error;  // the message's start
        int Timeout;    // the server time-out, s
    } cases[] = {
        {&fast, "fast", "CUT-SHORT",
         QStringLiteral("Неожиданный ответ на запрос данных по марке: {\"codes\":[{\"cis\":\"CUT-SHORT\",\"found\":true "
                        "(GisMTUtils.QueryMarkInfo)"),
         kTestEventWaitMs / 1000},
        {&fast, "fast", "REFUSED-500",
         QStringLiteral("HARD 500: Сервер 127.0.0.1:%1 ответил 500 (внутренняя ошибка сервера): Сервис проверки перегружен | ")
             .arg(fast.Port("fast")),
         kTestEventWaitMs / 1000},
        {&silent, "silent", "ANY",
         QStringLiteral("HARD 0: Сервер 127.0.0.1:%1 не ответил за 1 с (запрос http://127.0.0.1:%1/api/v4/true-api/codes/check)")
             .arg(silent.Port("silent")),
         1},
    };
    // The settings are made anew for each case: first the time-out, then the directory, then a
    // forced scan, so that the list holds the server of this case and not the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mark);
        ini->SetGisMTServerTimeout(c.Timeout);
        local->SetGisMTCdnAddress(c.Stubs->Url("cdn"));
        TGisMTCashUtils::CheckHosts(QStringLiteral("tok"), true, true);
        // "fast" serves two cases and its count keeps growing, so the request is counted from
        // here. Exactly one more shows that a bad answer is not tried again.
        const int asked = c.Stubs->Count(c.Role, gismtstub::kCheck);
        QString source;
        TStringList r;
        const QString e = errorOf([&] { TGisMTCashUtils::QueryMarkInfo(QStringLiteral("tok"), {QString::fromLatin1(c.Mark)}, source, r); });
        // Only the start is compared, since errorOf adds " | " and the data after the message.
        // "HARD 0" is the case in which no HTTP status arrived.
        EXPECT_TRUE(e.startsWith(c.Error)) << e.toStdString();
        EXPECT_EQ(c.Stubs->Count(c.Role, gismtstub::kCheck), asked + 1);
    }
}

// An answer of ten megabytes from a check server reaches neither the message
// nor the logs whole, the debug log included.
TEST_F(GisMTTest, TenMegabyteAnswersAreNeverCopiedWhole)
{
    gismtstub::Stubs fast;
    ASSERT_TRUE(fast.Start(TJson::object(), {"fast"}));
    // Ten megabytes take a while on a busy machine.
    ini->SetGisMTServerTimeout(kTestEventWaitMs / 1000);
    local->SetGisMTCdnAddress(fast.Url("cdn"));
    TGisMTCashUtils::CheckHosts(QStringLiteral("tok"), true, true);
    // An empty file of this name in the program's folder is the switch for the debug log. It is
    // removed at the end, or it would stay on for the tests that follow.
    QFile flag(AppFolder() + QStringLiteral("DEBUG.flag"));
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.close();
    const struct {
        const char* Mark;
        QString Start;
    } cases[] = {
        {"HUGE-500", QStringLiteral("HARD 500: Сервер 127.0.0.1:%1 ответил 500 (внутренняя ошибка сервера) | EEE").arg(fast.Port("fast"))},
        {"HUGE-TEXT", QStringLiteral("Неожиданный ответ на запрос данных по марке: <<<")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mark);
        // The log folder already has content, so its growth is measured and not its size.
        const qint64 before = LogFolderBytes();
        QString source;
        TStringList r;
        const QString e = errorOf([&] { TGisMTCashUtils::QueryMarkInfo(QStringLiteral("tok"), {QString::fromLatin1(c.Mark)}, source, r); });
        EXPECT_TRUE(e.startsWith(c.Start)) << e.left(300).toStdString();
        // The full size, 10 * 1024 * 1024 bytes, is told in place of the text that was cut off.
        EXPECT_TRUE(e.contains(QStringLiteral("(всего 10485760 байт)"))) << e.right(200).toStdString();
        EXPECT_LT(e.size(), 2000);
        // 65536 bytes is 1/160 of the answer, so a single whole copy in a log would go far over
        // the limit, while ordinary log lines fit.
        EXPECT_LT(LogFolderBytes() - before, 65536);
    }
    QFile::remove(flag.fileName());
}

// A directory or a health check answering ten megabytes: the server list's
// error shows 300 characters of it with its size, the list's file and the
// logs keep no more than that.
TEST_F(GisMTTest, TenMegabyteServerListsAreNeverCopiedWhole)
{
    gismtstub::Stubs fast;
    ASSERT_TRUE(fast.Start(TJson::object(), {"fast"}));
    ini->SetGisMTServerTimeout(kTestEventWaitMs / 1000);
    local->SetGisMTCdnAddress(fast.Url("cdn"));
    const struct {
        const char* What;
        TJson Config;
        QString Error;  // the directory's; '' when the list is made
    } cases[] = {
        {"the directory", {{"cdn_huge", true}}, QStringLiteral("Не распознан ответ от сервера: ") + QString(300, u'z') +
                                                     QStringLiteral(" … (всего 10485760 байт)")},
        {"a health check", {{"cdn_huge", false}, {"health_huge", "text"}}, QString()},
        {"a health check's description", {{"health_huge", "description"}}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(fast.Configure(c.Config));
        // Both the list in memory and its file must go: a failed scan falls back on what is known,
        // and a list left from the previous case could pass for this one's.
        TGisMTCashUtils::ResetHostList();
        QFile::remove(TGisMTCashUtils::HostsFileName());
        const qint64 before = LogFolderBytes();
        const QString e = errorOf([&] { TGisMTCashUtils::CheckHosts(QStringLiteral("tok"), true, true); });
        // The whole text is compared. It has no "HARD" prefix, so an unreadable directory is not
        // reported as EGISMT_HARD; an empty text means the list was made in spite of the health
        // check.
        EXPECT_EQ(e, c.Error);
        EXPECT_LT(LogFolderBytes() - before, 65536);
        // Prints the measured sizes for the test log. The line is left open here, because the
        // file's size is added only for cases that made a list; the end of the loop closes it.
        std::cerr << "[" << c.What << " of 10485760 bytes] message " << e.size() << " characters, logs grew by "
                  << LogFolderBytes() - before << " bytes";
        // A huge health check does not cost the server its place: it stays in the list with the
        // shortened answer as its description, and the file holds no more than that either.
        if (c.Error.isEmpty()) {
            TClientDataSet hosts;
            TGisMTCashUtils::CopyHostList(hosts);
            ASSERT_EQ(hosts.RecordCount(), 1);
            const QString description = hosts.FieldByName(QStringLiteral("DESCRIPTION"))->AsString();
            EXPECT_TRUE(description.endsWith(QStringLiteral(" … (всего 10485760 байт)"))) << description.left(100).toStdString();
            EXPECT_LT(QFileInfo(TGisMTCashUtils::HostsFileName()).size(), 65536);
            std::cerr << ", the list's file " << QFileInfo(TGisMTCashUtils::HostsFileName()).size() << " bytes";
        }
        std::cerr << std::endl;
    }
}
