#pragma once
// The certificate engine: signs data with a personal certificate of the
// workstation, decrypts data enciphered for it and exports the certificate,
// the certificate being chosen by its SHA-1 thumbprint in the store "MY".
//
// Engines 0 to 2 sign with OpenSSL's CMS (GOST R 34.10-2012 keys through the
// GOST engine of OpenSSL, loaded at first use; RSA keys too); they differ only
// in the names their messages carry. The store "MY" is a folder of PKCS#12
// (".p12", ".pfx", no password) or PEM files (certificate and key in one
// file) per user, in the data folder, and one per machine; a certificate is
// found by the SHA-1 of its DER form. Engine 3 runs CryptoPro's "csptest"
// with the certificate of its own store. No engine signs with a certificate
// outside its validity.
#include "core/Exceptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QStringConverter>
#include <cstdint>

// The store folders (with a trailing delimiter): the user's is
// GetAppDataFolder() + "certificates/MY/", the machine's
// "/var/lib/orvcash/certificates/MY/" unless set (an empty value goes back to
// the default).
QString UserCertificateStore();
QString MachineCertificateStore();
void SetUserCertificateStore(const QString& Folder);
void SetMachineCertificateStore(const QString& Folder);

// One certificate of a store.
struct TStoredCertificate {
    QString ThumbPrint;  // 40 upper-case hexadecimal digits
    QString Subject, Issuer;
    QString FileName;
    QDateTime NotBefore, NotAfter;  // UTC
    bool HasKey = false;
    bool Gost = false;
};
// The certificates of one store folder, files that cannot be read left out.
QList<TStoredCertificate> ListCertificateStore(const QString& Folder);
// Copies a PKCS#12 or PEM file into the store folder (created when missing,
// 0700) under its thumbprint, readable by its owner only (0600); returns the
// thumbprint. Raises Exception when the file holds no certificate.
QString ImportCertificateFile(const QString& FileName, const QString& Folder);

// Whether the GOST engine of OpenSSL could be loaded (loads it at first call).
bool GostEngineAvailable();

class TCertificateEngine {
public:
    // Engine -1: the local setting "signdataengine" (0 when there is none).
    explicit TCertificateEngine(const QString& ThumbPrint, int Engine = -1);

    bool DeleteEol = true;
    bool CanUseLocalMachineStore = false;
    bool Detached = false;
    QString ThumbPrint;
    // The folder of csptest; empty means "/opt/cprocsp/bin/amd64/".
    QString ExePath;
    int Engine = 0;  // 0..3; other values behave as 0
    // How string arguments become bytes.
    QStringConverter::Encoding Encoding = QStringConverter::Utf8;
    // The digest's object identifier; empty: GOST R 34.11-2012 for GOST keys,
    // SHA-256 for the others.
    QString OID;

    // Base64 of the CMS signed message of all the stream's bytes from position 0.
    QString EncryptData(QIODevice* pStream);
    QString EncryptData(const QByteArray& Bytes);
    QString EncryptData(const QString& Value);
    QString EncryptDataBase64(const QString& ValueBase64);
    // The clear bytes of a CMS enveloped message given as Base64, exactly.
    // Engines 0 to 2 empty StreamOut and leave it at position 0; engine 3
    // appends at the stream's position.
    void DecryptData(const QString& ValueBase64, QIODevice* StreamOut);
    QByteArray DecryptBytes(const QString& ValueBase64);
    // The clear data read as text (ASCII, UTF-8 or the ANSI code page).
    QString DecryptData(const QString& ValueBase64);
    // The certificate's DER form as Base64.
    QString GetCertificate();

    // The engine in use (values outside 0..3 give 0).
    int EffectiveEngine() const;

private:
    QByteArray signOpenSsl(const QByteArray& Data, const QString& Name);
    QByteArray signCspTest(const QByteArray& Data);
    QByteArray decryptOpenSsl(const QByteArray& Der, const QString& Name);
    QByteArray decryptCspTest(const QString& ValueBase64);
    QString cspTestProgram() const;
    QString finish(const QByteArray& Der) const;
    void checkThumbPrint() const;
};
