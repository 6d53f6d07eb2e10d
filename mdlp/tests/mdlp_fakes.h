#pragma once
// A transport that answers from a script and records the requests, a clock
// that only moves when asked to pause, and a signer that shows what it signed.
#include "mdlp/MdlpClient.h"

#include <QMutex>
#include <deque>
#include <functional>

namespace mdlpfx {

struct FakeTransport : IMdlpTransport {
    // Answers by the request: the handler sees every request in turn.
    std::function<TMdlpHttpResponse(const TMdlpHttpRequest&)> Handler;
    QList<TMdlpHttpRequest> Requests;
    TMdlpHttpResponse Send(const TMdlpHttpRequest& R, const std::function<bool()>&) override
    {
        Requests << R;
        return Handler(R);
    }
    int Count(const QString& UrlPart) const
    {
        int n = 0;
        for (const auto& r : Requests) n += r.Url.contains(UrlPart);
        return n;
    }
};

inline TMdlpHttpResponse Answer(int Status, const QByteArray& Body = {}, const QString& Reason = {})
{
    TMdlpHttpResponse r;
    r.Received = true;
    r.Status = Status;
    r.Body = Body;
    r.Reason = Reason;
    return r;
}

struct FakeClock : IMdlpClock {
    int64_t Ms = 1000000;
    double Day = 46000.5;  // TDateTime
    QList<int> Pauses;
    int64_t SteadyMs() override { return Ms; }
    double Now() override { return Day + (Ms - 1000000) / 86400000.0; }
    void Sleep(int P, const std::function<bool()>&) override
    {
        Pauses << P;
        Ms += P;
    }
};

struct FakeSigner : Signer {
    QList<QPair<QString, QByteArray>> Calls;
    QString SignBase64(const QString& Thumb, const QByteArray& Data) override
    {
        Calls.append({Thumb, Data});
        return QStringLiteral("SIG+") + QString::fromLatin1(Data.toBase64());
    }
};

}  // namespace mdlpfx
