#pragma once
// The check of the program files against the folder "exe\" of the database
// file catalogue, done at every start.
//
// A catalogue file that is newer than the file of that name beside the
// program replaces it only when its detached signature ("exe\<name>.sig" in
// the catalogue, made with the administrator's private key, e.g.
// "openssl dgst -sha256 -sign key.pem -out name.sig name") verifies against
// the administrator's public key (a PEM file named by the local setting
// [update] ProgramFilesPublicKey). Without that key nothing is replaced and
// the differences are only reported; a file whose signature is missing or
// wrong is reported and left alone. The replaced file is kept beside the
// new one under its name + "dd_mm_yyyy_hh_nn_ss" + its extension.
#include "core/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TFbDatabase;

// The catalogue as the check reads it ("\" separates folders).
class IProgramFilesSource {
public:
    virtual ~IProgramFilesSource() = default;
    // Full names of the files in Folder (ending with "\"), subfolders excluded.
    virtual QStringList FileList(const QString& Folder) = 0;
    virtual bool FileExists(const QString& Name) = 0;
    virtual TDateTime FileDT(const QString& Name) = 0;
    virtual QByteArray FileData(const QString& Name) = 0;
};

// The catalogue table DB_FILES of a connected database.
class TDBProgramFilesSource : public IProgramFilesSource {
public:
    explicit TDBProgramFilesSource(TFbDatabase* DB) : FDB(DB) {}
    QStringList FileList(const QString& Folder) override;
    bool FileExists(const QString& Name) override;
    TDateTime FileDT(const QString& Name) override;
    QByteArray FileData(const QString& Name) override;

private:
    TFbDatabase* FDB;
};

// Verifies a detached signature of Data with a PEM public key (RSA or EC
// with SHA-256, or Ed25519); false for a bad key or signature.
bool VerifyFileSignature(const QByteArray& Data, const QByteArray& Signature, const QByteArray& PublicKeyPem);

struct TProgramFilesResult {
    QStringList Replaced;   // names replaced
    QStringList Different;  // names found newer in the catalogue but not replaced
    QStringList Report;     // one line per difference or failure
};

// Compares the catalogue folder with TargetFolder (the program's folder when
// empty); PublicKeyPem empty = report only.
TProgramFilesResult UpdateProgramFilesFromDB(IProgramFilesSource* Source, const QString& CatalogueFolder,
                                             const QByteArray& PublicKeyPem, const QString& TargetFolder = QString());
// The administrator's key from the local settings ("" when not configured
// or unreadable).
QByteArray ProgramFilesPublicKey();
// The backup name of a replaced file at Time.
QString ProgramFileBackupName(const QString& FileName, TDateTime Time);
