#pragma once
// Keys and self-signed certificates made at test time (RSA or GOST R
// 34.10-2012), written as PEM or PKCS#12 files into a store folder, and the
// check of a signature by the openssl command (with the GOST engine).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "mdlp/CertificateEngine.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace certfx {

struct TTestCert {
    QString ThumbPrint;
    QString CertPem;  // the certificate alone (the CA file of a verification)
};

// A key and a certificate valid from FromDays to ToDays around now (in the
// store folder as <name>.pem with the key, or .p12).
inline TTestCert Make(const QString& Folder, const QString& Name, bool Gost, long FromDays = -1, long ToDays = 30,
                      bool Pkcs12 = false)
{
    GostEngineAvailable();  // loads the GOST engine
    EVP_PKEY* key = nullptr;
    if (Gost) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(NID_id_GostR3410_2012_256, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_CTX_ctrl_str(ctx, "paramset", "A");
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    } else {
        key = EVP_RSA_gen(2048);
    }
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), FromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(x), ToDays * 86400);
    X509_set_pubkey(x, key);
    X509_NAME* n = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(Name.toUtf8().constData()),
                               -1, -1, 0);
    X509_set_issuer_name(x, n);
    X509_sign(x, key, Gost ? EVP_get_digestbyname("md_gost12_256") : EVP_sha256());
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    X509_digest(x, EVP_sha1(), md, &len);
    TTestCert out;
    out.ThumbPrint = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), int(len)).toHex().toUpper());
    QDir().mkpath(Folder);
    out.CertPem = QDir(Folder).filePath(QStringLiteral("../") + Name + QStringLiteral("-cert.pem"));
    if (FILE* f = fopen(out.CertPem.toLocal8Bit().constData(), "w")) {
        PEM_write_X509(f, x);
        fclose(f);
    }
    if (Pkcs12) {
        PKCS12* p12 = PKCS12_create("", nullptr, key, x, nullptr, 0, 0, 0, 0, 0);
        if (FILE* f = fopen(QDir(Folder).filePath(Name + ".p12").toLocal8Bit().constData(), "wb")) {
            i2d_PKCS12_fp(f, p12);
            fclose(f);
        }
        PKCS12_free(p12);
    } else if (FILE* f = fopen(QDir(Folder).filePath(Name + ".pem").toLocal8Bit().constData(), "w")) {
        PEM_write_X509(f, x);
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        fclose(f);
    }
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}

// Runs a command; its exit code, and its output in Out.
inline int Run(const QString& Program, const QStringList& Args, QByteArray* Out = nullptr, const QByteArray& In = {})
{
    TTestProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Args);
    if (!p.waitForStarted(kTestEventWaitMs)) return -1;
    if (!In.isEmpty()) p.write(In);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (Out) *Out = p.readAll();
    return p.exitCode();
}

// openssl cms -verify of a Base64 signature against its certificate; the
// signed content (attached, or Detached given) comes back in Content, and
// the printed structure in Printed.
inline bool Verify(const QString& Base64, const QString& CertPem, QByteArray* Content, QByteArray* Printed = nullptr,
                   const QByteArray* Detached = nullptr)
{
    QTemporaryDir dir;
    const QString sig = dir.filePath("sig.der"), out = dir.filePath("content.bin"), det = dir.filePath("detached.bin");
    QFile f(sig);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray::fromBase64(Base64.toLatin1()));
    f.close();
    QStringList args{"cms", "-verify", "-engine", "gost", "-inform", "DER", "-in", sig, "-CAfile", CertPem, "-binary",
                     "-out", out};
    if (Detached) {
        QFile d(det);
        d.open(QIODevice::WriteOnly);
        d.write(*Detached);
        d.close();
        args << "-content" << det;
    }
    QByteArray log;
    const int rc = Run("openssl", args, &log);
    if (Printed) Run("openssl", {"cms", "-cmsout", "-print", "-engine", "gost", "-inform", "DER", "-in", sig}, Printed);
    QFile c(out);
    if (Content && c.open(QIODevice::ReadOnly)) *Content = c.readAll();
    return rc == 0 && log.contains("Verification successful");
}

}  // namespace certfx
