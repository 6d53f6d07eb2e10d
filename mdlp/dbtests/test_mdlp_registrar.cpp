// The withdrawal registrar against its stub over HTTPS with a certificate
// made by openssl for the suite: the statuses of one request (settings,
// certificate, silence), the task the stub reads with Python's json, the
// records of every mark and each way the registrar answers.
#include "core/Exceptions.h"
#include "core/tests/LogGrowth.h"
#include "core/Wait.h"
#include "core/tests/http_servers.h"
#include "datamodule/LookupSql.h"
#include "db/testing/DbTestFixture.h"
#include "mdlp/MdlpRegistrar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// One stub process and one certificate serve the whole suite, while every test starts from a
// normal stub mode, no exchange records and the marks 601 to 603. Tests steer the stub and read
// back what it received through Ctl, which uses the same HTTPS address as the requests under test.
// Records then shows what the send left in the database.
class RegistrarTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        dir = new QTemporaryDir;
        // Self-signed, for 127.0.0.1 only: "localhost" reaches it with a name the certificate does not hold.
        ASSERT_TRUE(testsrv::Sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout rr.key -out rr.pem -days 2 "
                                "-subj /CN=registrar -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1",
                                dir->path()));
        // The stub's script is passed as text, with the certificate, the key and the user pair as
        // its arguments. Config must name the same pair and certificate, or requests end in 401 or
        // an unverified certificate.
        QFile f(QString(ORV_SOURCE_DIR) + "/mdlp/tests/data/rr_stub.py");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        server = new testsrv::ChildServer;
        ASSERT_TRUE(server->Start(QString::fromUtf8(f.readAll()), {dir->filePath("rr.pem"), dir->filePath("rr.key"), "user1:Пароль-1"}));
        // The constraint names are looked up because they are not fixed here. They are trimmed
        // because Firebird pads its system names with blanks. Without the foreign keys the suite
        // needs only the few parent rows inserted below.
        for (const char* t : {"OUT_INVOICES_MARKS", "OUT_INVOICES_MARKS_IO"}) {
            for (const TLkRow& r : LkRows(DB(), nullptr,
                                          "select trim(rdb$constraint_name) as n from rdb$relation_constraints where "
                                          "rdb$relation_name = :t and rdb$constraint_type = 'FOREIGN KEY'",
                                          {{"t", QString(t)}}))
                Exec("alter table " + QString(t) + " drop constraint " + LkStr(r["N"]));
        }
        // Number 17 of invoice 500 comes back as the task's "number"; row 501 ties the marks to
        // that invoice.
        Exec("insert into orgs (id, name, is_storage) values (11, 'Зал 1', 1)");
        Exec("insert into out_invoices (id, number_doc, date_doc, id_storage) values (500, 17, current_date, 11)");
        Exec("insert into out_invoices_rows (id, id_out_invoices) values (501, 500)");
    }
    static void TearDownTestSuite()
    {
        delete server;
        delete dir;
        DbTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        // The stub outlives each test, so a mode such as silence left by the previous one must be
        // undone first.
        Ctl("mode/ok");
        Ctl("fail/clear");
        Exec("delete from out_invoices_marks_io");
        Exec("delete from out_invoices_marks");
        // The barcode literal is split after \x1d because a hex escape takes every hex digit that
        // follows, and 91EE06 consists of nothing else. Mark 602 gets the quantities 1 and 10,
        // which the task shows as soldPart "1/10"; the others get 1 and 1 and have no soldPart.
        for (int i = 1; i <= 3; ++i)
            Exec(QString("insert into out_invoices_marks (id, id_out_invoices_rows, barcode, sgtin, quantity, quantity_dnmr) "
                         "values (%1, 501, '010460123450021021SER%1\x1d" "91EE06', '04601234500210SER%1', %2, %3)")
                     .arg(600 + i)
                     .arg(i == 2 ? 1 : 1)
                     .arg(i == 2 ? 10 : 1));
    }
    // Errors gathered by the stub fail the test even when the client's own result looked right.
    void TearDown() override { EXPECT_EQ(Ctl("errors"), "[]"); }

    static TRRConfig Config()
    {
        TRRConfig c;
        c.Active = true;
        c.Address = "127.0.0.1:" + QString::number(server->port);
        c.User = "user1:Пароль-1";
        c.CertFile = dir->filePath("rr.pem");
        return c;
    }
    // The default argument is evaluated at each call, so the port is read after the stub has
    // started.
    static TRRClient Client(const TRRConfig& C = Config())
    {
        TRRClient c(DB(), C);
        c.PollPauseMs = 5;
        return c;
    }
    static QString Ctl(const QString& What)
    {
        // A separate client with an unspoiled Config keeps control calls apart from the settings
        // and LastRequestID of the client under test. The status is not checked here, so a failed
        // control call shows only through the text it returns.
        TRRClient c(DB(), Config());
        TRRStatus st;
        c.RRQueryData("GET", "https://127.0.0.1:" + QString::number(server->port) + "/control/" + What, "", nullptr, 10, st);
        return st.TExt;
    }
    static QString Error(const std::function<void()>& F)
    {
        try {
            F();
        } catch (const EAbort& E) {
            // A cancelled operation has its own handler and prefix, so a test can tell it from an
            // error with the same text.
            return "abort: " + E.Message();
        } catch (const Exception& E) {
            return E.Message();
        }
        return "no error";
    }
    // The records: doc_adv -> result, text.
    static std::map<QString, std::pair<int, QString>> Records()
    {
        // The key is the mark's position in the sent list, counted from 1, not its id: sending
        // only 603 gives the key "1". Rows with equal positions would overwrite each other, so
        // tests clear the table between sends.
        std::map<QString, std::pair<int, QString>> out;
        for (const TLkRow& r : LkRows(DB(), nullptr,
                                      "select doc_adv, oper_result, oper_result_text, doc_type, io_type from out_invoices_marks_io"))
        {
            EXPECT_EQ(LkStr(r["DOC_TYPE"]), "РВ");
            EXPECT_EQ(LkInt64(r["IO_TYPE"]), 1);
            out[LkStr(r["DOC_ADV"])] = {int(LkInt64(r["OPER_RESULT"])), LkStr(r["OPER_RESULT_TEXT"])};
        }
        return out;
    }
    // Compared before and after a step, so that tasks left by earlier tests do not matter.
    static int Tasks() { return int(QJsonDocument::fromJson(Ctl("tasks").toUtf8()).array().size()); }

    static inline QTemporaryDir* dir = nullptr;
    static inline testsrv::ChildServer* server = nullptr;
};

TEST_F(RegistrarTest, OneRequestAndItsStatuses)
{
    // curl confirms the stub and its certificate.
    EXPECT_TRUE(testsrv::Sh("curl -sf --cacert rr.pem -u 'user1:Пароль-1' -o /dev/null -w '%{http_code}' "
                            "https://127.0.0.1:" + QString::number(server->port) + "/control/errors",
                            dir->path()));
    TRRStatus st;
    TRRConfig c = Config();
    // Each case spoils one field of a fresh Config, which ties its status to that field alone.
    c.Active = false;
    Client(c).RRQueryData("GET", "requests/x", "", nullptr, 10, st);
    EXPECT_EQ(st.Status, -2);
    EXPECT_EQ(st.TExt, "Регистратор выбытия отключен на данном рабочем месте");
    c = Config();
    c.User = "";
    Client(c).RRQueryData("GET", "requests/x", "", nullptr, 10, st);
    EXPECT_EQ(st.Status, -3);
    c = Config();
    c.Address = "";
    Client(c).RRQueryData("GET", "requests/x", "", nullptr, 10, st);
    EXPECT_EQ(st.Status, -4);
    EXPECT_EQ(st.TExt, "Не указан адрес в настройках регистратора выбытия");

    c = Config();
    EXPECT_EQ(Client(c).AddressOf("requests"), "https://127.0.0.1:" + QString::number(server->port) + "/v1/requests");
    c.Address = "HTTP://host:1/";
    EXPECT_EQ(Client(c).AddressOf("requests/a"), "HTTP://host:1/v1/requests/a");
    EXPECT_EQ(Client(c).AddressOf("https://x/y"), "https://x/y");

    // Without the pinned file the system's list does not know the certificate.
    c = Config();
    c.CertFile = "";
    Client(c).RRQueryData("GET", "requests/x", "", nullptr, 10, st);
    EXPECT_EQ(st.Status, -1);
    EXPECT_TRUE(st.TExt.startsWith("Сертификат регистратора выбытия не проверен: укажите файл сертификата (mdlp/RRCERTFILE)"))
        << st.TExt.toStdString();
    // Pinned, the host name is not compared.
    c = Config();
    c.Address = "localhost:" + QString::number(server->port);
    Client(c).RRQueryData("GET", "requests/x", "", nullptr, 10, st);
    // 404 is an HTTP answer, so the TLS connection was made although the certificate holds only
    // 127.0.0.1. The 401 below likewise comes from the stub, not from the client's own checks.
    EXPECT_EQ(st.Status, 404);
    c.User = "user1:wrong";
    Client(c).RRQueryData("GET", "requests/x", "", nullptr, 10, st);
    EXPECT_EQ(st.Status, 401);

    // Silence: -5 (the time-out, not the stub's close two minutes on) after
    // 10 s even when asked for 5.
    Ctl("mode/silence");
    QElapsedTimer t;
    t.start();
    Client().RRQueryData("POST", "requests", "{}", nullptr, 5, st);
    // The 100 ms below the ten seconds allow for timer rounding.
    EXPECT_GE(t.elapsed(), 9900);
    EXPECT_EQ(st.Status, -5);
    EXPECT_EQ(st.TExt, "Не могу дождаться ответа по указанному адресу: https://" + Config().Address + "/v1/requests");
}

TEST_F(RegistrarTest, VerdictReachesEveryMark)
{
    // Makes the stub refuse the second mark only, so one reply carries both verdicts.
    Ctl("fail/2/3/2");
    TRRClient c = Client();
    c.SendMarksToRR({601, 602, 603});
    const QJsonArray tasks = QJsonDocument::fromJson(Ctl("tasks").toUtf8()).array();
    ASSERT_EQ(tasks.size(), 1);
    const QJsonObject task = tasks[0].toObject();
    EXPECT_EQ(task["id"].toString(), c.LastRequestID);
    EXPECT_EQ(task["number"].toString(), "17");
    // "codes" is an array counted from 0 and "marks" an object keyed from "1", so codes[1] and
    // marks["2"] are both mark 602. The separator character must survive the JSON in both
    // directions.
    EXPECT_EQ(task["codes"].toArray()[1].toString(), "010460123450021021SER602\x1d" "91EE06");
    EXPECT_EQ(task["marks"].toObject()["2"].toObject()["soldPart"].toString(), "1/10");
    EXPECT_FALSE(task["marks"].toObject()["1"].toObject().contains("soldPart"));
    // The raw text is checked as well, because parsing hides the blanks and line breaks between
    // the marks.
    EXPECT_TRUE(task["raw"].toString().contains("\"1\":{ \"mark\":\"") && task["raw"].toString().contains(",\r\n\"2\":{ "));

    const auto r = Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r.at("1").first, 1);
    EXPECT_TRUE(r.at("1").second.startsWith("Успешно: {\"deviceError\":\"0\"")) << r.at("1").second.toStdString();
    EXPECT_EQ(r.at("2").first, 2);
    // A refused mark's text lists the reasons, joined by "; ", ahead of the reply's JSON.
    EXPECT_TRUE(r.at("2").second.startsWith("Отсутствует МБ РВ; Не допустимые символы КМ; {\"deviceError\":\"3\""));
    EXPECT_EQ(r.at("3").first, 1);
    // The accepted marks take their exchange status from their record.
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, "select count(*) from out_invoices_marks where io_status = 6")), 2);
}

TEST_F(RegistrarTest, EveryAnswerOfTheRegistrar)
{
    TRRClient c = Client();
    Ctl("mode/error");
    // One error for the whole task is written to each mark's record as result 2.
    c.SendMarksToRR({601, 602});
    for (const auto& [adv, rec] : Records()) EXPECT_EQ(rec, std::make_pair(2, QString("Ошибка: Нет связи с МДЛП"))) << adv.toStdString();

    Exec("delete from out_invoices_marks_io");
    Ctl("mode/forever");
    // The task never finishes, yet the send returns without raising and leaves result 3 for the
    // mark.
    c.SendMarksToRR({601});
    EXPECT_EQ(Records().at("1"), std::make_pair(3, QString("Задание находится в очереди")));

    for (const auto& [mode, head] : std::vector<std::pair<QString, QString>>{
             {"400", "400: Ошибка формата запроса ({\"error\": \"stub 400\"})\r\nТекст запроса: {\"rvRequestId\":\""},
             {"409", "409: Задание с заданным rtRequestId уже существует ({\"error\": \"exists\"})\r\nТекст запроса: "},
             {"500", "500: Неизвестная ошибка ({\"error\": \"stub 500\"})\r\nТекст запроса: "}}) {
        Exec("delete from out_invoices_marks_io");
        Ctl("mode/" + mode);
        const QString e = Error([&] { c.SendMarksToRR({601}); });
        // The head ends where the request text begins and the tail where it closes, so the request
        // ID in between need not be known.
        EXPECT_TRUE(e.startsWith(head)) << e.toStdString();
        EXPECT_TRUE(e.endsWith("}}} (процедура SendMarksToRR)")) << e.toStdString();
        EXPECT_TRUE(Records().empty());  // rolled back
    }
    // Each procedure the error passes through appends its name, so the innermost stands first.
    Ctl("mode/badjson");
    EXPECT_EQ(Error([&] { c.SendMarksToRR({601}); }),
              "Неожиданный ответ от РВ: <html>busy</html> (процедура CheckMarksRRStatus) (процедура SendMarksToRR)");

    // Ten megabytes of an answer, an error or not, reach neither the message
    // nor the logs whole.
    for (const auto& [mode, head] : std::vector<std::pair<QString, QString>>{
             {"huge", "500: Неизвестная ошибка (" + QString(300, u'E') + " … (всего 10485760 байт))"},
             {"hugeanswer", "Неожиданный ответ от РВ: " + QString(300, u'<') + " … (всего 10485760 байт) (процедура CheckMarksRRStatus)"}}) {
        SCOPED_TRACE(mode.toStdString());
        Exec("delete from out_invoices_marks_io");
        Ctl("mode/" + mode);
        // Taken before the send, so that only the growth of the logs is measured: 10485760 bytes
        // of answer may add less than 65536.
        const qint64 logs = LogFolderBytes();
        const QString e = Error([&] { c.SendMarksToRR({601}); });
        EXPECT_TRUE(e.startsWith(head)) << e.left(500).toStdString();
        EXPECT_LT(e.size(), 2000);
        EXPECT_LT(LogFolderBytes() - logs, 65536);
    }
}

TEST_F(RegistrarTest, ChecksAndQuestionsBeforeSending)
{
    TRRClient c = Client();
    const int before = Tasks();
    Exec("update out_invoices_marks set sgtin = null where id = 602");
    // One mark without its SGTIN stops the whole batch, though 601 and 603 are complete.
    EXPECT_EQ(Error([&] { c.SendMarksToRR({601, 602, 603}); }),
              "Невозможно послать данные в РВ, поскольку в части из выбранных позиций (всего: 1) не указан SGTIN товара "
              "(процедура SendMarksToRR)");
    EXPECT_EQ(Error([&] { c.SendMarksToRR({601, 999}); }),
              "Невозможно послать данные в РВ, не найдено записей в базе данных: 1 из 2 (процедура SendMarksToRR)");
    // Status 3 marks 601 as sent before, while 603 is not counted in the question. Answering no
    // raises EAbort.
    Exec("update out_invoices_marks set io_status = 3 where id = 601");
    QStringList asked;
    c.Confirm = [&](const QString& Q) {
        asked << Q;
        return false;
    };
    EXPECT_EQ(Error([&] { c.SendMarksToRR({601, 603}); }), "abort: Operation aborted");
    EXPECT_EQ(asked, QStringList{"В части из выбранных позиций (всего: 1) марка уже посылалась в РВ\r\nПродолжить?"});
    // None of the refusals above got as far as creating a task.
    EXPECT_EQ(Tasks(), before);

    // A stop found before the status query ends the send quietly, the task recorded.
    TMyWait w("test", nullptr, nullptr, true);
    w.Handle()->SetStopped(true);
    // Any question is now answered yes, so the abort below can come only from the stop.
    c.Confirm = [](const QString&) { return true; };
    EXPECT_EQ(Error([&] { c.SendMarksToRR({603}, w.Handle().get()); }), "abort: Operation aborted");
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records().at("1").first, 0);
    // The stop pressed while a reply is awaited is an error of the request.
    Exec("delete from out_invoices_marks_io");
    Ctl("mode/silence");
    c.StepMs = 50;
    const QString e = Error([&] { c.SendMarksToRR({603}, w.Handle().get()); });
    // Here the stop surfaces as status -1 carrying the abort's text, and the record is rolled
    // back. In the case above the task had already been accepted, so its record stayed with result
    // 0.
    EXPECT_TRUE(e.startsWith("-1: Неизвестная ошибка (Operation aborted)")) << e.toStdString();
    EXPECT_TRUE(Records().empty());
}

}  // namespace
