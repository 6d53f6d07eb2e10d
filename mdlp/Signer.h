#pragma once
// What the state-service clients need of a signature: the attached CMS
// signed message of some bytes, made with the certificate of a thumbprint,
// as Base64 on one line. The certificate engine is the program's one; tests
// give their own.
#include <QByteArray>
#include <QString>

class Signer {
public:
    virtual ~Signer() = default;
    virtual QString SignBase64(const QString& ThumbPrint, const QByteArray& Data) = 0;
};

// Signs through TCertificateEngine(ThumbPrint, -1) with its defaults.
class TCertificateSigner : public Signer {
public:
    QString SignBase64(const QString& ThumbPrint, const QByteArray& Data) override;
};
