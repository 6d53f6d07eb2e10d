#pragma once
// The MDLP side of a demo-shop test: a GOST test certificate in the user's
// store and the stub of the service on 127.0.0.1 that knows the demo's
// client secret; Point() sets the program's MDLP address and an
// organisation's thumbprint.
#include "core/tests/http_servers.h"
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

    bool Start()
    {
        if (!GostEngineAvailable()) return false;
        SetUserCertificateStore(Store.filePath("MY"));
        Cert = certfx::Make(Store.filePath("MY"), "Аптека №1", true);
        QFile script(QString(ORV_SOURCE_DIR) + "/mdlp/tests/data/mdlp_stub.py");
        return script.open(QIODevice::ReadOnly) &&
               Stub.Start(QString::fromUtf8(script.readAll()), {Cert.CertPem, "demo-secret-1"});
    }
    void Point(const QList<int64_t>& Orgs)
    {
        AppIniFile()->SetMDLPApiAddress("http://127.0.0.1:" + QString::number(Stub.port) + "/api/v1/");
        AppIniFile()->SetMDLPTimeout(10);
        for (int64_t id : Orgs) AppIniFile()->SetMDLPThumbPrint(id, Cert.ThumbPrint);
    }
    ~TMdlpDemoStub() { SetUserCertificateStore(QString()); }
};
