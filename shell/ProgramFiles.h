#pragma once
// The program files kept current from the database file catalogue (folder
// "exe\"), from a shared folder of the shop and from the maker's site.
//
// A file replaces the one of that name beside the program only when a signed
// description of it stands beside it in the catalogue or the shared folder:
// "<name>.ver", the lines "name=<file name>", "version=<n.n.n>" and
// "sha256=<hex of its bytes>", and "<name>.ver.sig", the detached signature
// of that text by a trusted key (scripts/sign-program-file.sh, or
// "openssl dgst -sha256 -sign key.pem -out name.ver.sig name.ver"). The
// description must name this very file, the bytes must be those described
// and the version must be strictly newer than the installed one, whatever
// the files' dates: a copy under another name, an older or equal version and
// an unsigned file are refused and reported. The installed version is the
// record kept beside the installed file (the description, written when the
// file was installed); a file without a record (one that came with the
// program) is at the program's own version, and the running program is at
// least its own version; only a file missing here takes any signed version.
// Every copy that is not taken is a line of the report with its reason. The
// trusted keys are the PEM keys of the file named by the local setting
// [update] ProgramFilesPublicKey (the administrator's and the maker's, one
// after the other). Without a key nothing is replaced and the differences
// are only reported. The new content is written under a temporary name
// first; the replaced file is kept beside the new one under its name +
// "dd_mm_yyyy_hh_nn_ss" + its extension. Nothing downloaded is run: the
// update from the site is a 7z archive with its own detached signature.
#include "core/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class QWidget;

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
    // The size of the stored file's content.
    virtual qint64 FileSize(const QString& Name) = 0;
    // Stores a disk file with its own date (packed).
    virtual void StoreFile(const QString& Name, const QString& LocalFile) = 0;
};

// The catalogue table DB_FILES of a connected database.
class TDBProgramFilesSource : public IProgramFilesSource {
public:
    explicit TDBProgramFilesSource(TFbDatabase* DB) : FDB(DB) {}
    QStringList FileList(const QString& Folder) override;
    bool FileExists(const QString& Name) override;
    TDateTime FileDT(const QString& Name) override;
    QByteArray FileData(const QString& Name) override;
    qint64 FileSize(const QString& Name) override;
    void StoreFile(const QString& Name, const QString& LocalFile) override;

private:
    TFbDatabase* FDB;
};

// Verifies a detached signature of Data with one of the PEM public keys of
// PublicKeyPem (RSA or EC with SHA-256, or Ed25519); false for bad keys or a
// bad signature.
bool VerifyFileSignature(const QByteArray& Data, const QByteArray& Signature, const QByteArray& PublicKeyPem);

// The signed description of a program file.
struct TProgramFileManifest {
    QString Name;       // the bare file name it is valid for
    QString Version;    // digits separated by dots
    QByteArray Sha256;  // of the file's bytes (32 bytes)
};
// The suffixes of the description and of its signature beside a file.
inline const char* const kProgramFileManifestSuffix = ".ver";
inline const char* const kProgramFileManifestSignatureSuffix = ".ver.sig";
// Reads the description's text; false when a line is missing or malformed.
bool ParseProgramFileManifest(const QByteArray& Text, TProgramFileManifest& Manifest);
// The description's text of a file's bytes.
QByteArray ProgramFileManifestText(const QString& Name, const QString& Version, const QByteArray& Data);
// Compares two versions part by part as numbers ("1.10" > "1.9", "1.2" ==
// "1.2.0"); an empty version is older than any other. -1, 0 or 1.
int CompareProgramFileVersions(const QString& A, const QString& B);

struct TProgramFilesResult {
    QStringList Replaced;   // names replaced
    QStringList Different;  // names found newer in the catalogue but not replaced
    QStringList Report;     // one line per difference or failure
};

// What one check of the program files works on.
struct TProgramFilesCheck {
    IProgramFilesSource* Source = nullptr;  // the catalogue; none: no catalogue branch
    QString CatalogueFolder;                // "exe\\"
    QString SharedFolder;                   // a folder of the file system; empty: none
    bool CompareSizes = false;              // a copy of another size replaces too
    // Asks the user before a replacement (true: replace); none: no questions.
    std::function<bool(const QString& Text)> Ask;
    QByteArray PublicKeyPem;  // the trusted keys; empty: report only
    QString TargetFolder;     // the program's folder when empty
    // An error alert (its title and the error's text); none: not shown.
    std::function<void(const QString& Title, const QString& Text)> Alert;
    std::function<void()> Step;  // one step per file looked at
};

// One file (a bare name): replaced from the catalogue when the catalogue holds
// it, else from the shared folder, when the copy there is newer (or of
// another size, with CompareSizes). True when the local file was replaced.
bool CheckFileFromDBCatalogue(const TProgramFilesCheck& Check, const QString& FileName, TProgramFilesResult& Result);
// Every file of the catalogue folder, then every file of the shared folder.
TProgramFilesResult UpdateProgramFilesFromDB(const TProgramFilesCheck& Check);

// The update from the maker's site: the archive BaseURL + the program's name
// without extension + "_7z.7z" (in lower case) with its signature "<archive>.sig".
struct TWebUpdate {
    QString BaseURL;
    TProgramFilesCheck Files;  // Source, CatalogueFolder, SharedFolder, PublicKeyPem, Alert
    QString ProgramFile;       // the running program file when empty
    std::function<bool(const QString& Text)> Ask;  // the questions; none answers "no"
    std::function<void(const QString& Text)> Info;   // "Обновление не требуется"
    std::function<void(const QString& Text)> Error;  // the failure alert
    std::function<void(const QString& Text)> Log;
    QObject* Parent = nullptr;  // owner of the wait windows
    int TimeoutMs = 100000;
};
// True when the program file itself was replaced.
bool UpdateProgramFromWeb(const TWebUpdate& Update);
// The base address of the update: [update] BaseURL of the local settings.
QString ProgramUpdateBaseURL();
// Runs the command "Обновить программу" with the program's settings, the
// database catalogue and the shared folder; true when the program must end.
bool RunProgramUpdate(QWidget* Parent);

// The administrator's key from the local settings ("" when not configured
// or unreadable).
QByteArray ProgramFilesPublicKey();
// The backup name of a replaced file at Time.
QString ProgramFileBackupName(const QString& FileName, TDateTime Time);
