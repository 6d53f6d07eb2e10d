#pragma once
// The True API stand-in (data/gismt_api_stub.py) as a child process: its
// address, its settings and what it was asked.
#include "core/HttpClient.h"
#include "core/Json.h"
#include "core/tests/http_servers.h"
#include "cmake/orv_test_paths.h"

#include <QFile>

namespace gismtapi {

class ApiStub {
public:
    // CaFile: the CA of the signatures it verifies; "-" verifies none.
    bool Start(const QString& CaFile = QStringLiteral("-"))
    {
        QFile f(QString(ORV_SOURCE_DIR) + "/marking/tests/data/gismt_api_stub.py");
        if (!f.open(QIODevice::ReadOnly))
            return false;
        return srv.Start(QString::fromUtf8(f.readAll()), {CaFile});
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(srv.port); }
    bool Configure(const TJson& Members) const
    {
        THTTPSend http;
        http.Timeout = 10000;
        http.Document = JsonWriteBytes(Members);
        return http.HTTPMethod(QStringLiteral("POST"), Url() + QStringLiteral("control/config"));
    }
    TJson Stats() const
    {
        THTTPSend http;
        http.Timeout = 10000;
        if (!http.HTTPMethod(QStringLiteral("GET"), Url() + QStringLiteral("control/stats")))
            return TJson::object();
        return JsonParse(http.Document);
    }
    testsrv::ChildServer srv;
};

}  // namespace gismtapi
