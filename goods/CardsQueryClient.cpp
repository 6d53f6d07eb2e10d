#include "goods/CardsQueryClient.h"

#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "datamodule/HttpPeer.h"
#include "settings/AppIniFile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <exception>
#include <memory>

namespace {
QString jsonString(const QString& s)
{
    const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

QJsonValue member(const QJsonObject& o, const QString& key)
{
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value();
    return QJsonValue(QJsonValue::Undefined);
}

QString text(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble());
    return QString();
}

// Runs Work on a thread of its own while this thread processes its events;
// a stop asked on the wait interrupts the thread. Rethrows what it raised.
void runAside(const std::function<void()>& Work, TMyWait* Wait)
{
    std::exception_ptr failure;
    QThread* th = QThread::create([&] {
        try {
            Work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    th->start();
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
    const QList<QPair<QString, QString>> members = {
        {"FilterCode", R.FilterCode},
        {"FilterType", QString::number(R.FilterType)},
        {"CurrStorage", QString::number(R.CurrStorage)},
        {"BalancesType", QString::number(R.BalancesType)},
        {"CanFreeChoise", R.CanFreeChoise ? QStringLiteral("1") : QStringLiteral("0")},
        {"ORDER", QString::number(R.Order)},
        {"ResultType", QStringLiteral("DATASET")},
    };
    QStringList parts;
    for (const auto& m : members)
        parts << jsonString(m.first) + u':' + jsonString(m.second);
    return u'{' + parts.join(u',') + u'}';
}

void LoadCardsQueryReply(const QString& Reply, TClientDataSet* CDS)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(Reply.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw Exception(QStringLiteral("Ошибка: JSON ответа не распознан: ") + Reply);
    const QJsonObject o = doc.object();
    const QString result = text(member(o, QStringLiteral("RESULT")));
    if (result != QLatin1String("SUCCESS"))
        throw Exception(QStringLiteral("Ошибка запроса к серверу: ") + result + QStringLiteral(": ") +
                        text(member(o, QStringLiteral("RESULT_TEXT"))));
    const QString data = text(member(o, QStringLiteral("DataSet")));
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
        if (!IsCutAttachmentError(msg))
            alert(msg, QStringLiteral("Ошибка запроса данных"));
        return cqFailed;
    }
}
