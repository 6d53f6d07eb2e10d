#pragma once
// The MDLP side of a benchmark: the stub of the service on 127.0.0.1 (the
// checkout's mdlp_stub.py, the program sitting in build/<folder>/) and a
// client of it that signs with the benchmark's GOST certificate for our one
// participant, with a time-out long enough for large documents.
#include "mdlp/CertificateEngine.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/tests/cert_fixture.h"
#include "settings/SettingsCatalog.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <memory>

struct TBenchMdlpStub {
    QProcess Process;
    int Port = 0;
    // False when the stub did not start or named no port.
    bool Start(const QString& CertPem)
    {
        const QString script = QCoreApplication::applicationDirPath() + "/../../mdlp/tests/data/mdlp_stub.py";
        Process.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
                      {script, CertPem, "s3cret\"x", "--defer-checks"});
        if (!Process.waitForStarted(5000)) return false;
        for (int i = 0; i < 100 && !Process.canReadLine(); ++i) Process.waitForReadyRead(100);
        Port = QString::fromLatin1(Process.readLine()).trimmed().toInt();
        return Port > 0;
    }
    QString Base() const { return "http://127.0.0.1:" + QString::number(Port); }
    // What the stub found wrong in the requests so far (its checks of an
    // upload run after the answer: ask once the run is timed).
    QByteArray Errors() const
    {
        TMdlpHttpRequest r;
        r.Method = "GET";
        r.Url = Base() + "/control/errors";
        r.TimeoutMs = 60000;
        return CreateHttpMdlpTransport()->Send(r, {}).Body;
    }
    // The client of the stub; every organisation is our participant.
    std::unique_ptr<MdlpClient> Client(const certfx::TTestCert& Cert) const
    {
        TMdlpConfig c;
        c.ProductionAddress = Base() + "/api/v1/";
        c.Timeout = 600;
        return std::make_unique<MdlpClient>(c, CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>(),
                                            [Cert](int64_t id) {
                                                TMdlpOrg o;
                                                o.ID = id;
                                                o.SysID = "9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001";
                                                o.ClientID = "client-1";
                                                o.ClientSecret = EncipherStoredSecret("s3cret\"x");
                                                o.ThumbPrint = Cert.ThumbPrint;
                                                return std::optional<TMdlpOrg>(o);
                                            });
    }
    ~TBenchMdlpStub()
    {
        Process.kill();
        Process.waitForFinished(3000);
    }
};
