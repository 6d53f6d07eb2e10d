/*
 * Fetches the batch rows from an HTTP server when the settings switch that on, otherwise or as a
 * fallback straight from the database. The request goes out as JSON and the reply is checked
 * before it replaces the caller's rows. The main query of either route runs on a helper thread
 * while the calling thread keeps handling events. Errors are carried back to the calling thread,
 * turned into alert text there, and reported to the caller as an outcome value.
 */
#include "goods/CardsQueryClient.h"

#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Json.h"
#include "core/Wait.h"
#include "datamodule/HttpPeer.h"
#include "settings/AppIniFile.h"

#include <QCoreApplication>
#include <QThread>
#include <exception>
#include <memory>

namespace {
// A member's text, the name matched without regard to case: a string as it
// is, a number as its digits (never through a double), else "".
QString member(const TJson& o, const char* key)
{
    const QString k = QString::fromLatin1(key);
    for (auto it = o.begin(); it != o.end(); ++it) {
        // The first matching name decides: a null, boolean or nested value under it gives "", just
        // like a missing member.
        if (QString::fromStdString(it.key()).compare(k, Qt::CaseInsensitive) != 0)
            continue;
        if (it->is_string())
            return QString::fromStdString(it->get<std::string>());
        return JsonIsNumber(*it) ? QString::fromStdString(JsonNumberText(*it)) : QString();
    }
    return QString();
}

// Runs Work on a thread of its own while this thread processes its events;
// a stop asked on the wait interrupts the thread. Rethrows what it raised.
void runAside(const std::function<void()>& Work, TMyWait* Wait)
{
    // Written on the helper thread and read only after wait() has succeeded, so it needs no lock.
    std::exception_ptr failure;
    QThread* th = QThread::create([&] {
        // An exception leaving the thread's function would end the program, so it is kept and
        // rethrown by the caller's thread.
        try {
            Work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    th->start();
    // Each pass waits up to 5 ms, then handles events. An interruption is only a request: the loop
    // goes on until Work itself returns, which keeps the locals it captured by reference alive.
    while (!th->wait(QDeadlineTimer(5))) {
        QCoreApplication::processEvents();
        if (Wait && Wait->Stopped())
            th->requestInterruption();
    }
    delete th;
    if (failure)
        std::rethrow_exception(failure);
}

QString messageOf(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const Exception& x) {
        return x.Message();
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}
}  // namespace

QString CardsQueryRequestJson(const TCardsQueryRequest& R)
{
    // Numbers travel as decimal strings, so a 64-bit CurrStorage above 2^53 keeps its digits even
    // in a reader that holds numbers as doubles.
    TJson o = TJson::object();
    o["FilterCode"] = R.FilterCode.toStdString();
    o["FilterType"] = std::to_string(R.FilterType);
    o["CurrStorage"] = std::to_string(R.CurrStorage);
    o["BalancesType"] = std::to_string(R.BalancesType);
    o["CanFreeChoise"] = R.CanFreeChoise ? "1" : "0";
    o["ORDER"] = std::to_string(R.Order);
    o["ResultType"] = "DATASET";
    return QString::fromStdString(JsonWrite(o));
}

void LoadCardsQueryReply(const QString& Reply, TClientDataSet* CDS)
{
    TJson o;
    try {
        o = JsonParse(Reply.toUtf8());
    } catch (const EJsonError&) {
        // Unparsable text becomes a null value, so it fails the object test below together with
        // valid JSON of another kind, such as an array.
        o = TJson();
    }
    if (!o.is_object())
        throw Exception(QStringLiteral("Ошибка: JSON ответа не распознан: ") + Reply);
    const QString result = member(o, "RESULT");
    if (result != QLatin1String("SUCCESS"))
        throw Exception(QStringLiteral("Ошибка запроса к серверу: ") + result + QStringLiteral(": ") + member(o, "RESULT_TEXT"));
    const QString data = member(o, "DataSet");
    if (data.trimmed().isEmpty())
        throw Exception(QStringLiteral("Ошибка запроса к серверу: в ответе нет набора данных"));
    // Read into a scratch dataset first so that a damaged packet leaves the
    // rows as they were.
    TClientDataSet scratch;
    CDSFromBase64(data, &scratch);
    CDS->DisableControls();
    try {
        CDSFromBase64(data, CDS);
    } catch (...) {
        CDS->EnableControls();
        throw;
    }
    CDS->EnableControls();
}

bool IsCutAttachmentError(const QString& Text)
{
    // Both phrases must be present, in any letter case; a shutdown for another reason is still
    // reported.
    const QString u = Text.toUpper();
    return u.contains(QStringLiteral("CONNECTION SHUTDOWN")) && u.contains(QStringLiteral("KILLED BY DATABASE ADMINISTRATOR"));
}

TCardsQueryOutcome GetCardsQueryClient(const TCardsQueryCall& C)
{
    auto alert = [&](const QString& msg, const QString& title) {
        if (C.OnAlert)
            C.OnAlert(msg, title, 10);
        else
            CreateHintE(msg, title, 10);
    };
    TAppIniFile* ini = C.LocalIni ? C.LocalIni : AppIniFile();
    if (ini && ini->HTTPClientActive()) {
        const bool direct = ini->HTTPClientCanUseDirectAccess();
        try {
            // The probe is sent only when direct access can take over: its failure lands in the
            // catch below before the real query is posted.
            if (direct) {
                THttpPeerRequest test;
                test.Method = QStringLiteral("GET");
                test.Proc = QStringLiteral("TEST");
                test.Timeout = 10;
                HttpClientQueryData(test, ini);
            }
            THttpPeerRequest r;
            r.Method = QStringLiteral("POST");
            r.Proc = QStringLiteral("GETCARDSQUERY");
            r.PostData = CardsQueryRequestJson(C.Request);
            QString reply;
            runAside([&] { reply = HttpClientQueryData(r, ini); }, C.Wait);
            LoadCardsQueryReply(reply, C.CDS);
            return cqRemote;
        } catch (...) {
            alert(messageOf(std::current_exception()), QStringLiteral("Запрос серверу"));
            // With direct access, control leaves the catch and goes on to the local query.
            if (!direct)
                return cqKept;
        }
    }
    try {
        const TCardsQueryRequest& q = C.Request;
        runAside(
            [&] {
                GetCardsQueryLocal(C.CDS, q.FilterCode, q.FilterType, C.Wait, q.Order, q.CanFreeChoise, q.BalancesType,
                                   q.CurrStorage, C.Model, C.Settings);
            },
            C.Wait);
        return cqLocal;
    } catch (...) {
        const QString msg = messageOf(std::current_exception());
        // A cut attachment raises no alert, yet the outcome is still cqFailed.
        if (!IsCutAttachmentError(msg))
            alert(msg, QStringLiteral("Ошибка запроса данных"));
        return cqFailed;
    }
}
