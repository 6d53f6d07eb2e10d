/*
 * Sends the marks of outgoing invoices to a disposal registrar over HTTP and writes its answers
 * back to the database. SendMarksToRR checks the marks, builds one JSON task, inserts an exchange
 * record per mark and commits only after the registrar accepts; it then passes the request id to
 * CheckMarksRRStatus, which polls for the outcome and stores it. RRQueryData carries the requests
 * of both and reports its own failures as negative statuses. A mark's position in the task,
 * counted from 1, is also its doc_adv value, and this number alone ties an answer to its record
 * within a request.
 */
#include "mdlp/MdlpRegistrar.h"
#include "core/OutsideText.h"

#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/HttpClient.h"
#include "core/Json.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "core/Wait.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "mdlp/MdlpMarksIO.h"
#include "settings/AppIniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>
#include <memory>
#include <optional>

namespace {

const QString kMdlpRegistrarCRLF = QStringLiteral("\r\n");

// A null wait, or one that cannot be stopped, never counts as stopped.
bool mdlpRegistrarStopped(TWaitHandle* W) { return W && W->CanStop() && W->Stopped(); }

// Raises EAbort, which the public methods pass on unchanged, unlike other errors, whose message
// they extend.
void mdlpRegistrarStopCheck(TWaitHandle* W)
{
    if (mdlpRegistrarStopped(W)) throw EAbort(QStringLiteral("Operation aborted"));
}

// A pause that keeps the caller's events going.
void pause(int Ms, TWaitHandle* W)
{
    QElapsedTimer t;
    t.start();
    // A stop ends the pause early but raises nothing, so the caller has to test for it afterwards.
    while (t.elapsed() < Ms && !mdlpRegistrarStopped(W)) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Processing events may use up more than the time left, so the remainder is raised to at
        // least 1 ms before it is capped at 10.
        QThread::msleep(std::min<int64_t>(10, std::max<int64_t>(1, Ms - t.elapsed())));
    }
}

// The request with the wait's stop, checked once a step (its deadline is
// the client's own).
class TRRHttp : public THTTPSend {
public:
    int StepMs = 1000;
    TWaitHandle* Wait = nullptr;
    bool Stopped = false;
    // RRQueryData starts it just before the request; LastStep is a reading of this timer, so both
    // begin at zero.
    QElapsedTimer Timer;
    int64_t LastStep = 0;

protected:
    // Looks at the wait at most once per StepMs, however often it is called. Stopped is set before
    // Abort so that RRQueryData can tell a requested stop from a failed connection.
    void SockStatus(qint64) override
    {
        const int64_t now = Timer.elapsed();
        if (now - LastStep >= StepMs) {
            LastStep = now;
            if (mdlpRegistrarStopped(Wait)) {
                Stopped = true;
                Abort();
            }
        }
    }
};

// Text that is not JSON gives an empty result instead of an exception, which lets the caller raise
// its own error with the answer's text in it.
std::optional<TJson> parseJson(const QString& Text)
{
    try {
        return JsonParse(Text.toUtf8());
    } catch (const EJsonError&) {
        return std::nullopt;
    }
}

// A member's text (a string without its quotes, other values as written).
QString mdlpRegistrarTextOf(const TJson& V)
{
    if (V.is_string()) return JsonToQString(V);
    if (JsonIsNumber(V)) return QString::fromStdString(JsonNumberText(V));
    return QString::fromStdString(JsonWrite(V));
}

// A number and the same number in quotes give the same result, so 5 and "5" both return 5.
// Anything that does not read as a whole number returns 0.
int mdlpRegistrarIntOf(const TJson& V)
{
    bool ok = false;
    const int n = mdlpRegistrarTextOf(V).trimmed().toInt(&ok);
    return ok ? n : 0;
}

void appendMessage(const Exception& E, const QString& Tail)
{
    // The copy keeps the concrete class of the error, so a handler further up that catches a
    // derived type still matches after the text is extended.
    std::unique_ptr<Exception> copy(E.Clone());
    copy->SetMessage(E.Message() + Tail);
    copy->Raise();
}

}  // namespace

TRRConfig RRConfigFromSettings()
{
    TRRConfig c;
    // Without a settings object the configuration keeps the defaults of TRRConfig.
    if (TAppIniFile* ini = AppIniFile()) {
        c.Active = ini->MDLPRRActive();
        c.Address = ini->MDLPRRAddress();
        c.User = ini->MDLPRRUser();
        c.CertFile = ini->ReadString(QStringLiteral("mdlp"), QStringLiteral("RRCERTFILE"), QString());
    }
    return c;
}

QString GetRRDeviceErrorText(int Code)
{
    static const char* const texts[] = {"Устройство недоступно", "Устройство не функционирует", "Отсутствует МБ РВ",
                                        "Истек срок использования МБ РВ", "МБ РВ блокирован", "МБ РВ не функционален",
                                        "РВ не зарегистрирован", "Отсутствует связь с СЭ"};
    // Codes count from 1 and the array from 0, so code 1 takes the first text and code 8 the last.
    // Code 0 and unknown codes give an empty string.
    return Code >= 1 && Code <= 8 ? QString::fromUtf8(texts[Code - 1]) : QString();
}

QString GetRRFlcErrorText(int Code)
{
    static const char* const texts[] = {"Не допустимое значение идентификатора применения (GS AI) в КМ",
                                        "Не допустимые символы КМ",
                                        "Не допустимое количество символов в составе идентификатора применения (GS AI)"};
    return Code >= 1 && Code <= 3 ? QString::fromUtf8(texts[Code - 1]) : QString();
}

// Builds the body of one registration task, with the marks keyed "1", "2", "3" in list order.
// DocID and DT are inserted without escaping, so they must not contain quotes or backslashes;
// SendMarksToRR passes a UUID and a formatted date.
QString RRTaskText(const QString& DocID, const QString& DT, const QString& NumberDoc, const QList<TRRMark>& Marks)
{
    QStringList rows;
    int n = 0;
    for (const TRRMark& m : Marks) {
        ++n;
        QString sold;
        // A denominator of 0 counts as 1. The sold part is written only for a fraction: 3 with
        // denominator 10 gives "3/10", while 10 with denominator 10 means the whole pack and adds
        // nothing, as does a quantity of 0.
        const int64_t dnmr = m.QuantityDnmr == 0 ? 1 : m.QuantityDnmr;
        if (m.Quantity != 0 && m.Quantity != dnmr)
            sold = QStringLiteral(",\"soldPart\":\"") + QString::number(m.Quantity) + QStringLiteral("/") +
                   QString::number(dnmr) + QStringLiteral("\"");
        // Base64 carries whatever characters the mark holds through the JSON text without
        // escaping.
        rows << QStringLiteral("\"") + QString::number(n) + QStringLiteral("\":{ \"mark\":\"") +
                    QString::fromLatin1(m.Barcode.toUtf8().toBase64()) + QStringLiteral("\"") + sold + QStringLiteral("}");
    }
    // The pieces are put in order, each in its own place: a text put in never
    // becomes a placeholder. The invoice's number is a JSON string.
    return QStringLiteral("{\"rvRequestId\":\"") + DocID +
           QStringLiteral("\", \"request\":{ \"type\":\"registerMarksByRequisites\",\"documentOut\":{ "
                          "\"type\":0,\"code\":\"0504204\",\"codeName\":\"ТребованиеНакладная\",\"date\":\"") +
           DT + QStringLiteral("\",\"number\":") + QString::fromStdString(JsonWrite(TJson(NumberDoc.toStdString()))) +
           QStringLiteral("},\"marks\":{") + rows.join(QStringLiteral(",") + kMdlpRegistrarCRLF) + QStringLiteral("}}}");
}

// Makes a full address from the setting and a relative path: the setting "host" and the path
// "requests" become host/v1/requests with https in front. A scheme already present in the setting
// is kept.
QString TRRClient::AddressOf(const QString& URL) const
{
    const auto hasScheme = [](const QString& S) {
        return S.contains(QStringLiteral("http://"), Qt::CaseInsensitive) ||
               S.contains(QStringLiteral("https://"), Qt::CaseInsensitive);
    };
    // A URL that brings its own scheme is used as it is, and the setting is not consulted.
    if (hasScheme(URL)) return URL;
    QString a = m_config.Address.trimmed();
    // The empty result is the sign by which RRQueryData reports status -4.
    if (a.isEmpty()) return QString();
    if (!a.endsWith(QLatin1Char('/'))) a += QLatin1Char('/');
    a += QStringLiteral("v1/") + URL;
    if (!hasScheme(a)) a = QStringLiteral("https://") + a;
    return a;
}

// Performs one request and puts its outcome into Status: the HTTP code with the answer's text, or
// a negative number when there is no answer to report. Those are -2 for a registrar switched off,
// -3 for no user, -4 for no address, -5 for a timeout and -1 for a stop or any other failure.
// Timeout is in seconds.
void TRRClient::RRQueryData(const QString& Method, const QString& URL, const QString& PostData, TWaitHandle* Wait,
                            int Timeout, TRRStatus& Status)
{
    Status = TRRStatus();
    std::unique_ptr<TLogFile> log;
    if (AppFlagExists(QStringLiteral("DEBUG"))) {
        log = std::make_unique<TLogFile>(QStringLiteral("RRQueryData"), 1000000);
        log->AddStr(QStringLiteral("method: ") + Method + QStringLiteral(", url: ") + URL + QStringLiteral(", postdata: ") +
                    PostData);
    }
    // Shorter timeouts are raised to ten seconds; the value is multiplied by 1000 below for the
    // client.
    if (Timeout <= 10) Timeout = 10;
    try {
        if (!m_config.Active) {
            Status = {-2, QStringLiteral("Регистратор выбытия отключен на данном рабочем месте")};
        } else if (m_config.User.isEmpty()) {
            Status = {-3, QStringLiteral("Не указан пользователь в настройках регистраторва выбытия")};
        } else {
            const QString address = AddressOf(URL);
            if (address.isEmpty()) {
                Status = {-4, QStringLiteral("Не указан адрес в настройках регистратора выбытия")};
            } else {
                if (log) log->AddStr(QStringLiteral("address: ") + address);
                TRRHttp http;
                http.Deadline = Timeout * 1000;
                http.StepMs = StepMs;
                http.Wait = Wait;
                http.Timeout = Timeout * 1000;
                // The registrar is contacted directly, even where the environment names a proxy.
                http.UseEnvironmentProxy = false;
                http.PinnedCertFile = m_config.CertFile;
                // The same field carries the body out and, after a successful call, holds the
                // answer.
                http.Document = PostData.toUtf8();
                http.MimeType = QStringLiteral("application/json; charset=UTF-8");
                http.Headers.Add(QStringLiteral("Content-type: application/json; charset=UTF-8"));
                http.Headers.Add(QStringLiteral("Accept: application/json"));
                http.Headers.Add(QStringLiteral("Authorization: Basic ") + QString::fromLatin1(m_config.User.toUtf8().toBase64()));
                // SockStatus measures its steps with this timer, so it has to run before the
                // request begins.
                http.Timer.start();
                const bool ok = http.HTTPMethod(Method, address);
                if (ok) {
                    Status = {http.ResultCode, QString::fromUtf8(http.Document)};
                } else if (http.TimedOut) {
                    // A timeout and a stop are told apart from other failures by their flags, and
                    // only what remains is described by the client's own error text.
                    Status = {-5, QStringLiteral("Не могу дождаться ответа по указанному адресу: ") + address};
                } else if (http.Stopped) {
                    Status = {-1, QStringLiteral("Operation aborted")};
                } else {
                    // In libcurl, 60 is a failed check of the peer's certificate, 77 a problem
                    // reading the CA file, 58 a problem with the local certificate and 35 a failed
                    // TLS handshake. The original error text stays after the hint.
                    QString err = http.LastError;
                    // An unverified certificate says what to do about it.
                    if (http.CurlCode == 60 || http.CurlCode == 77 || http.CurlCode == 58 || http.CurlCode == 35)
                        err = QStringLiteral("Сертификат регистратора выбытия не проверен: укажите файл сертификата "
                                             "(mdlp/RRCERTFILE)") +
                              kMdlpRegistrarCRLF + err;
                    Status = {-1, err};
                }
            }
        }
    } catch (const Exception& E) {
        // Exceptions become status -1 too, so callers have a single value to test and the log line
        // below is still written.
        Status = {-1, E.Message()};
    } catch (const std::exception& E) {
        Status = {-1, QString::fromLocal8Bit(E.what())};
    }
    if (log) log->AddStr(QStringLiteral("status: ") + QString::number(Status.Status) + QStringLiteral(": ") + OutsideTextForLog(Status.TExt));
}

// Works in two passes over the marks. The first only counts problems, so that a message can give
// their number before anything is written or sent; the second collects the data for the task. An
// error at any point before acceptance leaves no exchange records behind.
void TRRClient::SendMarksToRR(const QList<int64_t>& MarkIDs, TWaitHandle* Wait)
{
    try {
        int missing = 0, noMark = 0, noSgtin = 0, sent = 0, answered = 0;
        QString number;
        const QString markSQL = QStringLiteral("select * from out_invoices_marks where id = :id");
        for (const int64_t id : MarkIDs) {
            const std::vector<TLkRow> r = LkRows(m_db, nullptr, markSQL, {{QStringLiteral("id"), Variant(id)}}, 1);
            if (r.empty()) {
                // A missing record is counted and skipped here, so the remaining checks cover only
                // the records found.
                ++missing;
                continue;
            }
            if (LkStr(r[0][QStringLiteral("BARCODE")]).isEmpty()) ++noMark;
            if (LkStr(r[0][QStringLiteral("SGTIN")]).isEmpty()) ++noSgtin;
            const int64_t io = LkInt64(r[0][QStringLiteral("IO_STATUS")]);
            // Statuses 3 and 4 count as already sent and 5 and 6 as already answered; neither
            // forbids sending, but each leads to a question below.
            if (io == 3 || io == 4) ++sent;
            if (io == 5 || io == 6) ++answered;
            // The number comes from the first mark whose invoice yields one and then serves the
            // whole task, so the marks passed in should belong to one invoice.
            if (number.isEmpty())
                number = LkStr(LkValue(m_db, nullptr,
                                       QStringLiteral("select a.number_doc from out_invoices a join out_invoices_rows b on "
                                                      "a.id = b.id_out_invoices where b.id =:id"),
                                       {{QStringLiteral("id"), r[0][QStringLiteral("ID_OUT_INVOICES_ROWS")]}}));
        }
        const QString head = QStringLiteral("Невозможно послать данные в РВ, поскольку в части из выбранных позиций (всего: ");
        // This test comes first, so an empty list, or one in which no record was found, ends here
        // and not at the count of missing records.
        if (number.isEmpty())
            throw Exception(QStringLiteral("Невозможно послать данные в РВ, поскольку не найден номер отправляемого документа"));
        if (noSgtin > 0) throw Exception(head + QString::number(noSgtin) + QStringLiteral(") не указан SGTIN товара"));
        if (noMark > 0) throw Exception(head + QString::number(noMark) + QStringLiteral(") не указана марка товара"));
        if (missing > 0)
            throw Exception(QStringLiteral("Невозможно послать данные в РВ, не найдено записей в базе данных: ") +
                            QString::number(missing) + QStringLiteral(" из ") + QString::number(MarkIDs.size()));
        const auto ask = [this](const QString& Q) {
            // Without a Confirm callback the answer counts as a refusal, so marks already sent or
            // answered are not sent again unasked.
            if (!Confirm || !Confirm(Q)) throw EAbort(QStringLiteral("Operation aborted"));
        };
        if (sent > 0)
            ask(QStringLiteral("В части из выбранных позиций (всего: ") + QString::number(sent) +
                QStringLiteral(") марка уже посылалась в РВ") + kMdlpRegistrarCRLF + QStringLiteral("Продолжить?"));
        if (answered > 0)
            ask(QStringLiteral("Ответ из РВ в части из выбранных позиций (всего: ") + QString::number(answered) +
                QStringLiteral(") уже был получен") + kMdlpRegistrarCRLF + QStringLiteral("Продолжить?"));
        if (Wait) Wait->SetText(QStringLiteral("Отправка марок в РВ"));

        QList<TRRMark> marks;
        for (const int64_t id : MarkIDs) {
            // The records are read afresh, so changes made while a question was open reach the
            // task, and a record deleted meanwhile raises an error instead of shifting the
            // numbering.
            const std::vector<TLkRow> r = LkRows(m_db, nullptr, markSQL, {{QStringLiteral("id"), Variant(id)}}, 1);
            if (r.empty()) throw Exception(QStringLiteral("Не могу найти запись в rs_tovar_marks c ID:") + QString::number(id));
            TRRMark m;
            m.Barcode = LkStr(r[0][QStringLiteral("BARCODE")]);
            const Variant q = r[0][QStringLiteral("QUANTITY")];
            // An empty quantity counts as 1: with denominator 1 that is a whole pack, with
            // denominator 10 it becomes the sold part "1/10".
            m.Quantity = q.IsEmptyOrNull() ? 1 : LkInt64(q);
            m.QuantityDnmr = LkInt64(r[0][QStringLiteral("QUANTITY_DNMR")]);
            marks << m;
        }
        const QString requestID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // One moment serves the task's date and both date columns of the records, so they agree.
        const TDateTime built = Now();
        const QString task = RRTaskText(requestID, DateTimeToUTCString(built, false), number, marks);
        // Set before the request goes out, so it names the latest attempt even if the registrar
        // refuses it.
        LastRequestID = requestID;

        // The records are written before the task goes and kept only when the
        // registrar accepts it: an accepted task never stays unrecorded.
        TFbTransaction tr(nullptr, m_db);
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        // RRTaskText numbers the marks in the same order, because the loop above added exactly one
        // entry per id. The third id therefore has key "3" in the task and doc_adv 3 in its
        // record; reordering either list would attach answers to the wrong marks.
        for (int i = 0; i < MarkIDs.size(); ++i)
            LkExec(m_db, &tr,
                   QStringLiteral("insert into out_invoices_marks_io (id_out_invoices_marks, io_type, request_id, document_dt, "
                                  "oper_dt, doc_type, doc_adv) values (:id, 1, :request_id, :dt, :dt, 'РВ', :doc_adv)"),
                   {{QStringLiteral("id"), Variant(MarkIDs[i])}, {QStringLiteral("request_id"), requestID},
                    {QStringLiteral("dt"), Variant::FromDateTime(built)}, {QStringLiteral("doc_adv"), QString::number(i + 1)}});

        TRRStatus st;
        // The inserts are still uncommitted while the request runs, which lets a refusal undo
        // them.
        RRQueryData(QStringLiteral("POST"), QStringLiteral("requests"), task, Wait, 10, st);
        const QString taskTail = kMdlpRegistrarCRLF + QStringLiteral("Текст запроса: ") + task;
        // Only 201 means the task was accepted. The negative statuses of RRQueryData also end in
        // this branch and are reported by the last of the three messages.
        if (st.Status != 201) {
            tr.Rollback();
            if (st.Status == 400) throw Exception(QStringLiteral("400: Ошибка формата запроса (") + OutsideTextForMessage(st.TExt) + QStringLiteral(")") + taskTail);
            if (st.Status == 409)
                throw Exception(QStringLiteral("409: Задание с заданным rtRequestId уже существует (") + OutsideTextForMessage(st.TExt) +
                                QStringLiteral(")") + taskTail);
            throw Exception(QString::number(st.Status) + QStringLiteral(": Неизвестная ошибка (") + OutsideTextForMessage(st.TExt) + QStringLiteral(")") +
                            taskTail);
        }
        // By now the registrar holds the task and a rollback cannot recall it, so a failed commit
        // is reported with the request id, by which the task can still be found.
        try {
            tr.Commit();
        } catch (const Exception& E) {
            throw Exception(QStringLiteral("Регистратор выбытия принял задание ") + requestID +
                            QStringLiteral(", но записи обмена по нему не сохранены: ") + E.Message());
        }
        // From here on a stop only skips the status check. The records are committed, and
        // CheckMarksRRStatus can be called later with the same request id.
        mdlpRegistrarStopCheck(Wait);
        if (Wait) Wait->SetText(QStringLiteral("Проверка статусов отправки в РВ"));
        pause(3, Wait);
        mdlpRegistrarStopCheck(Wait);
        CheckMarksRRStatus({requestID}, Wait);
    } catch (const EAbort&) {
        // Caught ahead of the general handler so that a stop keeps its plain message, without the
        // procedure name.
        throw;
    } catch (const Exception& E) {
        // An error from CheckMarksRRStatus arrives with that method's name already added, so its
        // message ends with both names, the inner one first.
        appendMessage(E, QStringLiteral(" (процедура SendMarksToRR)"));
    }
}

// Polls the requests one after another and stores each outcome in oper_result: 1 for success, 2
// for an error, 3 for still queued, 4 for still in progress. An unexpected answer raises, and the
// requests after it are not asked about.
void TRRClient::CheckMarksRRStatus(const QStringList& RequestIDs, TWaitHandle* Wait)
{
    try {
        if (Wait) Wait->SetText(QStringLiteral("Сбор статусов отгрузки из РВ"));
        // Used as it stands, the statement sets every record of the request; with the doc_adv
        // condition added further down it sets the record of one mark.
        const QString update = QStringLiteral("update out_invoices_marks_io set oper_result = :oper_result,oper_result_text = "
                                              ":oper_result_text,oper_result_dt =:oper_result_dt where request_id = :request_id");
        for (const QString& id : RequestIDs) {
            // The attempts are counted afresh for each request.
            int attempt = 1;
            for (;;) {
                TRRStatus st;
                RRQueryData(QStringLiteral("GET"), QStringLiteral("requests/") + id, QString(), Wait, 10, st);
                if (st.Status == 400) throw Exception(QStringLiteral("400: Ошибка формата запроса (") + OutsideTextForMessage(st.TExt) + QStringLiteral(")"));
                if (st.Status != 200)
                    throw Exception(QString::number(st.Status) + QStringLiteral(": Неизвестная ошибка (") + OutsideTextForMessage(st.TExt) + QStringLiteral(")"));
                const QString& t = st.TExt;
                const std::optional<TJson> j = parseJson(t);
                // Each level of the answer is tested for presence and type before it is indexed,
                // so a malformed answer ends in a message naming the tag and not in a failed
                // access.
                if (!j || !j->is_object()) throw Exception(QStringLiteral("Неожиданный ответ от РВ: ") + OutsideTextForMessage(t));
                if (!j->contains("results")) throw Exception(QStringLiteral("Неожиданный ответ от РВ: не найден тэг results: ") + OutsideTextForMessage(t));
                const TJson& results = (*j)["results"];
                if (!results.is_object())
                    throw Exception(QStringLiteral("Неожиданный ответ от РВ: не найден объект в тэге results: ") + OutsideTextForMessage(t));
                if (!results.contains("status"))
                    throw Exception(QStringLiteral("Неожиданный ответ от РВ: не найден тэг results.status: ") + OutsideTextForMessage(t));
                const QString status = mdlpRegistrarTextOf(results["status"]);
                const Variant now = Variant::FromDateTime(Now());
                if (status == QLatin1String("wait") || status == QLatin1String("inProgress")) {
                    // An unfinished task is asked about at most 30 times, with 29 pauses between.
                    // After the last attempt, or after a stop during a pause, control falls
                    // through and the current state is stored, so the records show how far the
                    // task had come.
                    if (attempt < 30) {
                        pause(PollPauseMs, Wait);
                        if (!mdlpRegistrarStopped(Wait)) {
                            ++attempt;
                            continue;
                        }
                    }
                    const bool queued = status == QLatin1String("wait");
                    LkExec(m_db, nullptr, update,
                           {{QStringLiteral("oper_result"), Variant(queued ? 3 : 4)},
                            {QStringLiteral("oper_result_text"),
                             queued ? QStringLiteral("Задание находится в очереди") : QStringLiteral("Задание в процессе выполнения")},
                            {QStringLiteral("oper_result_dt"), now},
                            {QStringLiteral("request_id"), id}});
                    break;
                }
                // This error concerns the task as a whole, so all its records get result 2 with
                // the same description.
                if (status == QLatin1String("error")) {
                    if (!results.contains("error"))
                        throw Exception(QStringLiteral("Неожиданный ответ от РВ: не найден тэг results.error: ") + OutsideTextForMessage(t));
                    const TJson& e = results["error"];
                    if (!e.is_object())
                        throw Exception(QStringLiteral("Неожиданный ответ от РВ: не найден объект в тэге results.error: ") + OutsideTextForMessage(t));
                    if (!e.contains("code"))
                        throw Exception(QStringLiteral("Неожиданный ответ от РВ: не найден тэг results.error.code: ") + OutsideTextForMessage(t));
                    if (!e.contains("description"))
                        throw Exception(QStringLiteral("Неожиданный ответ от РВ: не найден тэг results.error.description: ") + OutsideTextForMessage(t));
                    LkExec(m_db, nullptr, update,
                           {{QStringLiteral("oper_result"), Variant(2)},
                            {QStringLiteral("oper_result_text"), QStringLiteral("Ошибка: ") + mdlpRegistrarTextOf(e["description"])},
                            {QStringLiteral("oper_result_dt"), now},
                            {QStringLiteral("request_id"), id}});
                    break;
                }
                // Any status other than the three handled above is treated as finished and must
                // bring a result with its marks.
                if (!results.contains("result")) throw Exception(QStringLiteral("Не найден тэг results.result: ") + t);
                const TJson& result = results["result"];
                if (!result.is_object()) throw Exception(QStringLiteral("Не найден объект в тэге results.result: ") + t);
                if (!result.contains("marks")) throw Exception(QStringLiteral("Не найден тэг results.result.marks: ") + t);
                const TJson& marks = result["marks"];
                if (!marks.is_object()) throw Exception(QStringLiteral("Не найден объект в тэге results.result.marks: ") + t);
                TMdlpMarksIO io(m_db);
                // The keys are built from a counter to follow the numbering of RRTaskText; walking
                // the object in text order could put "10" before "2". The loop ends at the first
                // absent number, so it relies on consecutive keys, and an empty object updates
                // nothing.
                for (int n = 1;; ++n) {
                    const std::string key = std::to_string(n);
                    if (!marks.contains(key)) break;
                    const TJson& m = marks[key];
                    const QString path = QStringLiteral("results.result.marks.") + QString::number(n);
                    if (!m.is_object()) throw Exception(QStringLiteral("Не найден объект в тэге ") + path + QStringLiteral(": ") + t);
                    if (!m.contains("deviceError"))
                        throw Exception(QStringLiteral("Не найден тэг ") + path + QStringLiteral(".deviceError: ") + t);
                    if (!m.contains("flcError"))
                        throw Exception(QStringLiteral("Не найден тэг ") + path + QStringLiteral(".flcError: ") + t);
                    // A mark succeeds only if both codes are 0. A failure is recorded for that
                    // mark alone, and the loop goes on to the next.
                    const int dev = mdlpRegistrarIntOf(m["deviceError"]), flc = mdlpRegistrarIntOf(m["flcError"]);
                    const QString entry = QString::fromStdString(JsonWrite(m));
                    const TLkParams base = {{QStringLiteral("oper_result_dt"), now},
                                            {QStringLiteral("request_id"), id},
                                            {QStringLiteral("doc_adv"), QString::number(n)}};
                    const QString sql = update + QStringLiteral(" and doc_adv = :doc_adv");
                    if (dev != 0 || flc != 0) {
                        QString text;
                        AddString(text, GetRRDeviceErrorText(dev), QStringLiteral("; "));
                        AddString(text, GetRRFlcErrorText(flc), QStringLiteral("; "));
                        // The raw entry comes last, so a code without a text in either table can
                        // still be read from the record. Device code 8 with flcError 0, for
                        // example, stores the eighth device text and then the entry.
                        AddString(text, entry, QStringLiteral("; "));
                        TLkParams p = {{QStringLiteral("oper_result"), Variant(2)}, {QStringLiteral("oper_result_text"), text}};
                        p.insert(p.end(), base.begin(), base.end());
                        LkExec(m_db, nullptr, sql, p);
                    } else {
                        TLkParams p = {{QStringLiteral("oper_result"), Variant(1)},
                                       {QStringLiteral("oper_result_text"), QStringLiteral("Успешно: ") + entry}};
                        p.insert(p.end(), base.begin(), base.end());
                        // The id of the updated record is returned by the same statement and
                        // passed to SetIOStatus. This happens for successful marks only, and a
                        // zero id skips it.
                        const int64_t rec = LkInt64(LkExec(m_db, nullptr, sql + QStringLiteral(" returning(id)"), p));
                        if (rec) io.SetIOStatus(true, rec);
                    }
                }
                // Leaves the polling loop, and the next request id is taken.
                break;
            }
        }
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& E) {
        appendMessage(E, QStringLiteral(" (процедура CheckMarksRRStatus)"));
    }
}
