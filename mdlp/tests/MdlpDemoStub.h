#pragma once
// The MDLP side of a demo-shop test: a GOST test certificate in the user's
// store and the stub of the service on 127.0.0.1 that knows the demo's
// client secret; Point() sets the program's MDLP address and an
// organisation's thumbprint.
#include "core/tests/http_servers.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/tests/cert_fixture.h"
#include "settings/AppIniFile.h"
#include "settings/SettingsCatalog.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

struct TMdlpDemoStub {
    QTemporaryDir Store;
    certfx::TTestCert Cert;
    testsrv::ChildServer Stub;

    // The certificate goes into Folder (default: a store of the stub's own);
    // Extra are further arguments of the stub ("--demo").
    bool Start(const QString& Folder = QString(), const QStringList& Extra = {})
    {
        if (!GostEngineAvailable()) return false;
        const QString my = Folder.isEmpty() ? Store.filePath("MY") : Folder;
        SetUserCertificateStore(my);
        Cert = certfx::Make(my, "Аптека №1", true);
        QFile script(QString(ORV_SOURCE_DIR) + "/mdlp/tests/data/mdlp_stub.py");
        return script.open(QIODevice::ReadOnly) &&
               Stub.Start(QString::fromUtf8(script.readAll()), QStringList{Cert.CertPem, "demo-secret-1"} + Extra);
    }
    // A POST to the stub's control address ("journal", "demo").
    void Control(const QString& What, const QByteArray& Body = QByteArray()) { Send("POST", What, Body); }
    // What the stub's control address tells ("bodies", "log", "errors").
    QByteArray Get(const QString& What) { return Send("GET", What, QByteArray()); }
    QByteArray Send(const QString& Method, const QString& What, const QByteArray& Body)
    {
        auto t = CreateHttpMdlpTransport();
        TMdlpHttpRequest r;
        r.Method = Method;
        r.Url = "http://127.0.0.1:" + QString::number(Stub.port) + "/control/" + What;
        r.Body = Body;
        r.TimeoutMs = kTestEventWaitMs;
        return t->Send(r, {}).Body;
    }
    void Point(const QList<int64_t>& Orgs)
    {
        AppIniFile()->SetMDLPApiAddress("http://127.0.0.1:" + QString::number(Stub.port) + "/api/v1/");
        AppIniFile()->SetMDLPTimeout(10);
        for (int64_t id : Orgs) AppIniFile()->SetMDLPThumbPrint(id, Cert.ThumbPrint);
    }
    ~TMdlpDemoStub() { SetUserCertificateStore(QString()); }
};
