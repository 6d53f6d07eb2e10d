/*
 * Brings the program's files up to date from a database catalogue, a shared folder or a web
 * archive. A copy is taken only when a signed description names the file, gives a newer version
 * and matches the SHA-256 of the bytes. checkFile picks the source and wraps it as a Copy;
 * checkCopy decides, installs and keeps the description, from which installedVersion later reads
 * what is installed. UpdateProgramFromWeb first puts the verified program into the catalogue or
 * the shared folder, then installs it through the same check.
 */
#include "shell/ProgramFiles.h"

#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "core/WebFileDownloader.h"
#include "core/Zip.h"
#include "core/gui/MessageForms.h"
#include "datamodule/FileCatalog.h"
#include "settings/AppIniFile.h"
#include "shell/ShellContext.h"
#include "core/DateTime.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <memory>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <openssl/pem.h>

namespace {
QString withDelimiter(const QString& folder)
{
    // Catalogue names are joined with a backslash, disk paths with a slash (see withSlash); the
    // two helpers are not interchangeable.
    return folder.endsWith(QLatin1Char('\\')) ? folder : folder + QLatin1Char('\\');
}

// A catalogue entry's name below its folder: a bare file name only, so that
// no entry can write outside the program's folder.
bool isSafeBareName(const QString& name)
{
    // The backslash is refused although a Linux file name may hold one, because it separates the
    // levels of catalogue names.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'))
           && !name.contains(QChar(0));
}
}  // namespace

// ---- the catalogue table --------------------------------------------------------------------

QStringList TDBProgramFilesSource::FileList(const QString& Folder)
{
    const QString prefix = withDelimiter(Folder);
    QStringList all, names;
    // The mask is not relied on alone. A name stays only when it begins with the prefix, in either
    // letter case, and has no further backslash: for the folder exe, "exe\a.dll" stays and
    // "exe\sub\a.dll" is dropped.
    TDBFiles(FDB).DBFileList(prefix + QLatin1Char('*'), all);
    for (const QString& n : all)
        if (n.startsWith(prefix, Qt::CaseInsensitive) && !n.mid(prefix.size()).contains(QLatin1Char('\\')))
            names << n;
    return names;
}

bool TDBProgramFilesSource::FileExists(const QString& Name) { return TDBFiles(FDB).DBFileExists(Name); }

TDateTime TDBProgramFilesSource::FileDT(const QString& Name)
{
    // The file's own date, else the date it was stored.
    TDBFiles files(FDB);
    if (!files.DBFileExists(Name))
        return 0;
    const TDateTime dt = files.DBFileDT(Name);
    return dt != 0 ? dt : files.DBFileREGDT(Name);
}

QByteArray TDBProgramFilesSource::FileData(const QString& Name)
{
    QByteArray data;
    TDBFiles(FDB).DBFileToStream(Name, data);
    return data;
}

qint64 TDBProgramFilesSource::FileSize(const QString& Name) { return TDBFiles(FDB).DBFileRealSize(Name); }

void TDBProgramFilesSource::StoreFile(const QString& Name, const QString& LocalFile)
{
    TDBFiles(FDB).DBFileFromFile(Name, LocalFile, ptZLib);
}

// ---- signatures --------------------------------------------------------------------------------

namespace {
bool verifyWithKey(EVP_PKEY* key, const QByteArray& Data, const QByteArray& Signature)
{
    bool ok = false;
    if (EVP_MD_CTX* ctx = EVP_MD_CTX_new()) {
        const int type = EVP_PKEY_get_base_id(key);
        // Ed25519 and Ed448 do their own hashing, and OpenSSL wants a null digest for them; for
        // the other key types the signature is taken over SHA-256.
        const EVP_MD* md = (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
        // Only a return of exactly 1 is success. OpenSSL reports a wrong signature as 0 and may
        // report other errors as negative numbers, which a plain truth test would take for a
        // match.
        if (EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key) == 1)
            ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(Signature.constData()), size_t(Signature.size()),
                                  reinterpret_cast<const unsigned char*>(Data.constData()), size_t(Data.size()))
                 == 1;
        EVP_MD_CTX_free(ctx);
    }
    return ok;
}
}  // namespace

bool VerifyFileSignature(const QByteArray& Data, const QByteArray& Signature, const QByteArray& PublicKeyPem)
{
    // No key or no signature means not verified; callers pass empty bytes for what they did not
    // find and rely on this answer.
    if (PublicKeyPem.isEmpty() || Signature.isEmpty())
        return false;
    // The BIO reads the caller's bytes in place without copying them, so PublicKeyPem has to stay
    // unchanged until BIO_free.
    BIO* bio = BIO_new_mem_buf(PublicKeyPem.constData(), int(PublicKeyPem.size()));
    if (!bio)
        return false;
    bool ok = false;
    // Every key of the text in turn.
    while (!ok) {
        // Each call reads on from where the last one stopped, and null means no further readable
        // key. A text with two keys therefore accepts a signature made with either, which lets an
        // old and a new key be valid side by side.
        EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
        if (!key)
            break;
        ok = verifyWithKey(key, Data, Signature);
        EVP_PKEY_free(key);
    }
    BIO_free(bio);
    return ok;
}

QByteArray ProgramFilesPublicKey()
{
    // The setting holds the path of a PEM file, not the key itself. No setting and an unreadable
    // file both give empty bytes, and with an empty key checkCopy and UpdateProgramFromWeb refuse
    // to replace anything.
    const QString path = AppIniFile()->ReadString(QStringLiteral("update"), QStringLiteral("ProgramFilesPublicKey"), QString()).trimmed();
    if (path.isEmpty())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString ProgramFileBackupName(const QString& FileName, TDateTime Time)
{
    const QFileInfo fi(FileName);
    const QString suffix = fi.suffix();
    QString base = FileName;
    // The time goes between the base and the last suffix, so the backup keeps its file type:
    // "lib.so.1" becomes "lib.so", the time, then ".1". Without a suffix the time is simply
    // appended. The extra 1 takes the dot away.
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    return base + FormatDateTime(QStringLiteral("dd_mm_yyyy_hh_nn_ss"), Time) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

// ---- the signed description ------------------------------------------------------------------

namespace {
bool versionParts(const QString& version, QList<qint64>& parts)
{
    parts.clear();
    // An empty version is valid and has no parts; CompareProgramFileVersions ranks it below every
    // version that has some.
    if (version.isEmpty())
        return true;
    for (const QString& p : version.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = p.toLongLong(&ok);
        // toLongLong alone would accept a sign or surrounding spaces, so each character must be an
        // ASCII digit. "2.10" gives 2 and 10, while "2..1", "+2" and "2.1b" are refused. Nine
        // digits at most keep the numbers far from overflow.
        if (!ok || p.isEmpty() || p.size() > 9 || n < 0 || !std::all_of(p.begin(), p.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
            return false;
        parts << n;
    }
    return true;
}

QByteArray sha256(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }
}  // namespace

bool ParseProgramFileManifest(const QByteArray& Text, TProgramFileManifest& Manifest)
{
    // The lines may come in any order, unknown keys are passed over, and a repeated key takes its
    // last value. Trimming also removes the CR of Windows line ends. The fields may be partly
    // filled when the answer is false, so callers must go by the return value.
    Manifest = {};
    bool name = false, version = false, hash = false;
    for (QByteArray line : Text.split('\n')) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (line.isEmpty() || eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (key == "name") {
            Manifest.Name = QString::fromUtf8(value);
            name = true;
        } else if (key == "version") {
            Manifest.Version = QString::fromLatin1(value);
            version = true;
        } else if (key == "sha256") {
            Manifest.Sha256 = QByteArray::fromHex(value);
            // fromHex skips characters that are not hex digits, so the length of the text proves
            // little by itself. Turning the bytes back into hex and comparing shows that all 64
            // characters were digits; upper case is accepted too.
            hash = value.size() == 64 && Manifest.Sha256.size() == 32 && Manifest.Sha256.toHex() == value.toLower();
        }
    }
    QList<qint64> parts;
    return name && version && hash && isSafeBareName(Manifest.Name) && !Manifest.Version.isEmpty()
           && versionParts(Manifest.Version, parts);
}

QByteArray ProgramFileManifestText(const QString& Name, const QString& Version, const QByteArray& Data)
{
    // Writes the form that ParseProgramFileManifest reads. The signature covers these exact bytes,
    // so the text has to be stored and passed on unchanged, line ends included. Name and version
    // are not checked here.
    return "name=" + Name.toUtf8() + "\nversion=" + Version.toLatin1() + "\nsha256=" + sha256(Data).toHex() + "\n";
}

int CompareProgramFileVersions(const QString& A, const QString& B)
{
    QList<qint64> a, b;
    versionParts(A, a);
    versionParts(B, b);
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? -1 : 1);
    // Parts are compared as numbers from the left, and a missing one counts as 0. "1.10" is above
    // "1.9" because 10 > 9 in the second place, and "1.2" equals "1.2.0".
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// ---- the check ---------------------------------------------------------------------------------

namespace {
const QString kNoKey = QStringLiteral(" (не обновлен: не задан ключ проверки подписи)");

QString withSlash(QString folder)
{
    // A folder written in the Windows manner in the settings thus works as a path here.
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A missing file has the date 0, so a copy with a real date counts as newer than it.
TDateTime fileDT(const QFileInfo& fi) { return fi.exists() ? QDateTimeToDateTime(fi.lastModified()) : 0; }

QString shownDT(TDateTime dt) { return DateTimeToStr(dt); }

QByteArray readFile(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Не могу прочитать файл %1: %2").arg(name, f.errorString()));
    return f.readAll();
}

// An absent file gives empty bytes, but one that is there and cannot be read throws; callers can
// so tell "no signature" from a read error.
QByteArray readIfExists(const QString& name) { return QFileInfo(name).isFile() ? readFile(name) : QByteArray(); }

// Same file of the file system (the shared folder may be the program's own).
bool sameFile(const QString& a, const QString& b)
{
    // The canonical path resolves symbolic links and is empty for a file that does not exist, so
    // two missing files are not taken for the same one.
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

void writeWhole(const QString& name, const QByteArray& data)
{
    QSaveFile out(name);
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves the
    // old content whole. The fallback is off because it would write straight into the target where
    // no temporary file can be made.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        throw Exception(QStringLiteral("Не могу записать файл %1: %2").arg(name, out.errorString()));
}

// Writes the verified content under a temporary name, keeps the old file
// under its backup name and puts the new one in its place with Date.
void installFile(const QString& local, const QByteArray& data, TDateTime date)
{
    // The temporary file lies beside the target so that the final rename stays within one file
    // system. The old file is not touched until the new content is completely written.
    const QString tmp = local + QStringLiteral(".new");
    writeWhole(tmp, data);
    const bool had = QFileInfo::exists(local);
    if (had) {
        // The new file takes over the rights of the old one, so a program stays executable. With
        // no old file to copy from, the execute rights are added below.
        QFile::setPermissions(tmp, QFile::permissions(local));
        // QFile::rename does not overwrite, so the old file has to leave its name first. A process
        // that runs from it is not disturbed on Linux: it keeps the renamed file open.
        if (!QFile::rename(local, ProgramFileBackupName(local, Now()))) {
            QFile::remove(tmp);
            throw Exception(QStringLiteral("Не могу переименовать файл %1").arg(local));
        }
    } else {
        QFile::setPermissions(tmp, QFile::permissions(tmp) | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }
    if (!QFile::rename(tmp, local)) {
        QFile::remove(tmp);
        throw Exception(QStringLiteral("Не могу переименовать файл %1 в %2").arg(tmp, local));
    }
    QFile f(local);
    // The file gets the date of its source, so that the next check does not see the same copy as
    // newer by date. Failing to set it is no error, since the version decides about replacing.
    if (date > 0 && f.open(QIODevice::ReadWrite))
        f.setFileTime(DateTimeToQDateTime(date), QFileDevice::FileModificationTime);
}

const QString kManifest = QString::fromLatin1(kProgramFileManifestSuffix);
const QString kManifestSig = QString::fromLatin1(kProgramFileManifestSignatureSuffix);

// The register's copy of the record of the installed file Local: a folder
// of its own for the file's folder, apart from it.
QString registerRecord(const QString& local)
{
    const QFileInfo fi(local);
    const QString folder = fi.absolutePath();
    // The folder is part of the path so that files of one name installed in two folders keep
    // separate records.
    return GetAppDataFolder() + QStringLiteral("programfiles/") + CorrectFileName(folder, false) + QLatin1Char('/') + fi.fileName();
}

// The hash of the file's bytes, computed once per run for one state of it
// (the program file is large and looked at for each copy of it).
QByteArray installedHash(const QString& local)
{
    static QMutex lock;
    static QHash<QString, std::pair<QByteArray, QByteArray>> known;  // path -> (state, hash)
    struct stat st {};
    // Without a state there is nothing to cache by; readFile then gives the bytes or throws with
    // the reason.
    if (::stat(QFile::encodeName(local).constData(), &st) != 0)
        return sha256(readFile(local));
    // The change time is included because installFile sets the modification time itself, so new
    // content could carry an old date. The state is taken before the file is read: if the file
    // changes in between, the hash is stored under the old state and the next call computes it
    // again.
    const QByteArray state = QByteArray::number(qulonglong(st.st_ino)) + '/' + QByteArray::number(qlonglong(st.st_size)) + '/' +
                             QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) +
                             '/' + QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.' +
                             QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
    {
        QMutexLocker l(&lock);
        const auto it = known.constFind(local);
        if (it != known.cend() && it->first == state)
            return it->second;
    }
    // Computed outside the lock, so hashing a large file does not hold up other threads. Two
    // threads may both do the work for one file; the later insert simply replaces the earlier.
    const QByteArray hash = sha256(readFile(local));
    QMutexLocker l(&lock);
    known.insert(local, {state, hash});
    return hash;
}

// The installed version of a file, and what it rests on.
struct TInstalled {
    QString Version;       // "" when no file is installed
    bool Program = false;  // the program's own version for want of a record
    QString Rejected;      // why the records found beside the file do not count
};

// The version of the installed file Local (named Name): its record, the
// signed description kept when the file was installed, beside it and in the
// register (a second copy apart from the program's folder); a record counts
// only when it is signed, names this file and describes the bytes installed
// now: one copied from another version, edited or left from a file
// replaced by hand is no record. Without a record, the program's own
// version (the file came with the program); the running program is at
// least its own version. "" when no file is installed: there is nothing to
// go back from.
TInstalled installedVersion(const QByteArray& key, const QString& name, const QString& local)
{
    TInstalled r;
    if (!QFileInfo::exists(local))
        return r;
    QStringList rejected;
    // Both copies are looked at and the higher accepted version wins, so losing or damaging one of
    // them does not lower the installed version. The try is inside the loop for the same reason:
    // an unreadable record is noted and the other still counts.
    for (const QString& record : {local, registerRecord(local)}) {
        try {
            const QByteArray text = readIfExists(record + kManifest);
            // An absent record is normal and is not listed among the rejected ones.
            if (text.isEmpty())
                continue;
            TProgramFileManifest m;
            if (!VerifyFileSignature(text, readIfExists(record + kManifestSig), key) || !ParseProgramFileManifest(text, m))
                rejected << QStringLiteral("подпись неверна");
            else if (m.Name != name)
                rejected << QStringLiteral("выдано файлу \"%1\"").arg(m.Name);
            else if (m.Sha256 != installedHash(local))
                rejected << QStringLiteral("версия %1 описывает другое содержимое").arg(m.Version);
            else if (CompareProgramFileVersions(m.Version, r.Version) > 0)
                r.Version = m.Version;
        } catch (const Exception& e) {
            rejected << e.Message();
        }
    }
    rejected.removeDuplicates();
    // The reasons matter only when neither record counted; with one accepted version the other's
    // fault is not reported.
    if (r.Version.isEmpty())
        r.Rejected = rejected.join(QStringLiteral("; "));
    const QString own = QCoreApplication::applicationVersion();
    // A file other than the running program, without a valid record, is taken to be as new as the
    // program. With the program at 2.5, a copy of 2.5 is refused and one of 2.6 may be installed.
    if (r.Version.isEmpty() && !sameFile(local, AppFileName())) {
        r.Program = true;
        r.Version = own;
        return r;
    }
    // The running program's own version is the lower limit: a record of 2.4 beside a program that
    // calls itself 2.5 gives 2.5. It also fills the version in when there is no record at all.
    if (sameFile(local, AppFileName()) && CompareProgramFileVersions(own, r.Version) > 0)
        r.Version = own;
    return r;
}

// Why the version of a copy does not replace the installed one.
QString notNewer(const QString& version, const TInstalled& installed)
{
    const QString shown = installed.Version.isEmpty() ? QStringLiteral("-") : installed.Version;
    // The wording follows what the installed version rests on: a record, the program's version
    // because the records were rejected, or the program's version because none was found.
    if (!installed.Program)
        return QStringLiteral("версия %1 не новее установленной %2").arg(version, shown);
    if (!installed.Rejected.isEmpty())
        return QStringLiteral("версия %1 не новее версии программы %2 (описание установленной версии не принято: %3)")
            .arg(version, shown, installed.Rejected);
    return QStringLiteral("версия %1 не новее версии программы %2 (установленная версия файла не записана)").arg(version, shown);
}

// Why a copy described by Text (signed by Signature) may not replace the
// installed file Name of version Installed; "" when it may.
QString manifestRefusal(const QByteArray& text, const QByteArray& signature, const QByteArray& key, const QString& name,
                        const TInstalled& installed, TProgramFileManifest& m)
{
    // The signature comes first, so that a version or name is compared only from a text that was
    // signed. An empty signature is told apart from a wrong one just for the report.
    if (!VerifyFileSignature(text, signature, key))
        return signature.isEmpty() ? QStringLiteral("нет подписи описания версии") : QStringLiteral("подпись неверна");
    if (!ParseProgramFileManifest(text, m))
        return QStringLiteral("описание версии неверно");
    // Without this, the validly signed description and bytes of one file could be put in place of
    // another.
    if (m.Name != name)
        return QStringLiteral("подпись выдана файлу \"%1\", а не \"%2\"").arg(m.Name, name);
    // An equal version is refused as well: with 2.6 installed, a copy of 2.6 gives 0 and stays
    // out. This is also what keeps an installed copy from being installed again at each check.
    if (CompareProgramFileVersions(m.Version, installed.Version) <= 0)
        return notNewer(m.Version, installed);
    return QString();
}

// One source of a file: the catalogue or the shared folder.
struct Copy {
    TDateTime DT = 0;
    qint64 Size = 0;
    // The file's bytes, and what stands beside it: "<name>" + Suffix.
    std::function<QByteArray()> Data;
    // Both functions are called on demand, so the content, which may be large, is fetched only
    // after its description was accepted. Empty bytes mean that nothing stands beside the file
    // under that suffix.
    std::function<QByteArray(const QString& Suffix)> Beside;
    QString NewerQuestion, SizeQuestion, AlertTitle;
};

// One copy of the file: replaced when it is signed for this name with a
// newer version (steps 2.1 to 2.4 and 3.2, 3.3 with versions in place of
// dates).
bool checkCopy(const TProgramFilesCheck& c, const QString& name, const QString& local, const Copy& copy, TProgramFilesResult& r)
{
    const QFileInfo fi(local);
    const TDateTime localDT = fileDT(fi);
    const qint64 localSize = fi.exists() ? fi.size() : 0;
    // Date and size do not decide about replacing. They select the copies whose refusal is listed
    // in Different, and a copy with an older date is still installed when its signed version is
    // newer.
    const bool newerDate = copy.DT > localDT;
    const bool otherSize = c.CompareSizes && copy.Size != localSize;
    QString dates = QStringLiteral("%1: копия от %2, текущая %3")
                        .arg(name, shownDT(copy.DT), localDT > 0 ? QStringLiteral("от ") + shownDT(localDT) : QStringLiteral("нет файла"));
    // refuse marks the file as different and reports it, skip only reports it. Both return false
    // so that a branch can end with them.
    const auto refuse = [&](const QString& why) {
        r.Different << name;
        r.Report << dates + QStringLiteral(" (не обновлен: ") + why + QLatin1Char(')');
        return false;
    };
    // Every copy that is not taken is one line of the report with its reason.
    const auto skip = [&](const QString& why) {
        r.Report << dates + QStringLiteral(" (не обновлен: ") + why + QLatin1Char(')');
        return false;
    };
    try {
        if (c.PublicKeyPem.isEmpty()) {
            if (newerDate || otherSize)
                r.Different << name;
            r.Report << dates + kNoKey;
            return false;
        }
        const QByteArray text = copy.Beside(kManifest);
        const TInstalled installed = installedVersion(c.PublicKeyPem, name, local);
        TProgramFileManifest m;
        const bool described = ParseProgramFileManifest(text, m);
        // The text is not verified at this point, so its claim only keeps the copy from being
        // skipped early. Whether it is installed is settled by manifestRefusal, which checks the
        // signature and parses the text again.
        const bool claimsNewer = described && CompareProgramFileVersions(m.Version, installed.Version) > 0;
        // What the dates and sizes alone would have taken is reported as a difference when refused.
        if (!newerDate && !otherSize && !claimsNewer)
            return skip(described ? notNewer(m.Version, installed)
                                  : QStringLiteral("копия не новее по дате%1, описания версии нет")
                                        .arg(c.CompareSizes ? QStringLiteral(" и размеру") : QString()));
        // A signature without a description is told apart from no signature, because it proves
        // neither the name nor the version and the file has to be signed anew.
        if (text.isEmpty())
            return refuse(copy.Beside(QStringLiteral(".sig")).isEmpty()
                              ? QStringLiteral("нет подписи")
                              : QStringLiteral("подпись старого образца, без имени и версии файла: подпишите файл заново"));
        const QString why = manifestRefusal(text, copy.Beside(kManifestSig), c.PublicKeyPem, name, installed, m);
        if (!why.isEmpty())
            return refuse(why);
        dates += QStringLiteral(", версия %1").arg(m.Version);
        // Without Ask the copy is taken with no question. A no to the question about the date is
        // followed by the one about the size when sizes are compared and differ; a yes to either
        // is enough.
        if (c.Ask) {
            bool yes = c.Ask(copy.NewerQuestion.arg(shownDT(copy.DT), shownDT(localDT)));
            if (!yes && c.CompareSizes && copy.Size != localSize)
                yes = c.Ask(copy.SizeQuestion.arg(copy.Size).arg(localSize));
            if (!yes)
                return skip(QStringLiteral("отказ пользователя"));
        }
        // The bytes are read once, and the same buffer is hashed and installed, so a change of the
        // source after the check cannot reach the disk.
        const QByteArray data = copy.Data();
        if (sha256(data) != m.Sha256)
            return refuse(QStringLiteral("содержимое не совпадает с подписанным"));
        installFile(local, data, copy.DT);
        // The description stays beside the file and in the register: the
        // version now installed.
        const QByteArray signature = copy.Beside(kManifestSig);
        const QString record = registerRecord(local);
        QDir().mkpath(QFileInfo(record).absolutePath());
        // Written after the file itself. If the run breaks off in between, the old records
        // describe other bytes, and installedVersion rejects them by their hash instead of
        // reporting a wrong version.
        for (const QString& at : {local, record}) {
            writeWhole(at + kManifest, text);
            writeWhole(at + kManifestSig, signature);
        }
        r.Report << dates + QStringLiteral(" (обновлен)");
        return true;
    } catch (const Exception& e) {
        // One file's failure ends here as a report line and an alert, so a scan goes on with the
        // next name.
        r.Different << name;
        r.Report << dates + QStringLiteral(" (не обновлен: ") + e.Message() + QLatin1Char(')');
        if (c.Alert)
            c.Alert(copy.AlertTitle, e.Message());
        return false;
    }
}

bool checkFile(const TProgramFilesCheck& c, const QString& name, bool useCatalogue, bool useShared, TProgramFilesResult& r)
{
    if (!isSafeBareName(name)) {
        r.Report << QStringLiteral("Файл \"%1\" пропущен: недопустимое имя").arg(name);
        return false;
    }
    const QString local = withSlash(c.TargetFolder.isEmpty() ? AppFolder() : c.TargetFolder) + name;
    if (useCatalogue && c.Source && !c.CatalogueFolder.isEmpty()) {
        const QString stored = withDelimiter(c.CatalogueFolder) + name;
        // A file found in the catalogue settles the matter: the shared folder is not looked at,
        // even when the catalogue's copy is refused.
        if (c.Source->FileExists(stored)) {
            IProgramFilesSource* src = c.Source;
            Copy copy;
            copy.DT = src->FileDT(stored);
            // The size is asked for only when it will be compared; checkCopy ignores it otherwise.
            copy.Size = c.CompareSizes ? src->FileSize(stored) : 0;
            // The functions hold the source as a plain pointer, so the source has to outlive the
            // check; the name is copied into them.
            copy.Data = [src, stored] { return src->FileData(stored); };
            copy.Beside = [src, stored](const QString& suffix) {
                return src->FileExists(stored + suffix) ? src->FileData(stored + suffix) : QByteArray();
            };
            copy.NewerQuestion = QStringLiteral("В файловом каталоге базы данных обнаружена версия файла ") + name
                                 + QStringLiteral(" с более свежей датой:\r%1, текущая: %2,\r обновить модуль?");
            copy.SizeQuestion = QStringLiteral("В файловом каталоге базы данных обнаружена отличающаяся по размеру файла ") + name
                                + QStringLiteral(":\r%1 байт, текущая: %2 байт,\r обновить модуль?");
            copy.AlertTitle = QStringLiteral("Не удалось обновить программу");
            return checkCopy(c, name, local, copy, r);
        }
    }
    if (!useShared || c.SharedFolder.isEmpty())
        return false;
    const QString shared = withSlash(c.SharedFolder) + name;
    const QFileInfo si(shared);
    // A shared folder may be the program's own. Installing a file over itself would rename the
    // source away, so the same file, also when reached through a link, is left alone.
    if (!si.isFile() || sameFile(shared, local) || sameFile(shared, AppFileName()))
        return false;
    Copy copy;
    copy.DT = fileDT(si);
    copy.Size = si.size();
    copy.Data = [shared] { return readFile(shared); };
    copy.Beside = [shared](const QString& suffix) { return readIfExists(shared + suffix); };
    copy.NewerQuestion = QStringLiteral("В каталоге ") + c.SharedFolder + QStringLiteral(" обнаружена версия файла: ") + name
                         + QStringLiteral(" с более свежей датой:\r%1, текущая: %2,\r обновить модуль?");
    copy.SizeQuestion = QStringLiteral("В каталоге ") + c.SharedFolder + QStringLiteral(" обнаружена отличающаяся по размеру файла версия файла ")
                        + name + QStringLiteral(" :\r%1 байт, текущая: %2 байт,\r обновить модуль?");
    copy.AlertTitle = QStringLiteral("Не удалось обновить файл");
    return checkCopy(c, name, local, copy, r);
}

// The signatures and descriptions beside the files are no files of their own.
bool isCompanion(const QString& name)
{
    return name.endsWith(QLatin1String(".sig"), Qt::CaseInsensitive) || name.endsWith(kManifest, Qt::CaseInsensitive);
}
}  // namespace

bool CheckFileFromDBCatalogue(const TProgramFilesCheck& Check, const QString& FileName, TProgramFilesResult& Result)
{
    // Both branches are open here, the catalogue first. The result is added to, not cleared, so
    // one object can collect several calls; checkFile itself does not fill Replaced.
    const bool replaced = checkFile(Check, FileName, true, true, Result);
    if (replaced)
        Result.Replaced << FileName;
    return replaced;
}

TProgramFilesResult UpdateProgramFilesFromDB(const TProgramFilesCheck& Check)
{
    TProgramFilesResult r;
    // One folder's scan: its names, each checked against one branch; an
    // exception ends that scan with the alert.
    auto scan = [&](const std::function<QStringList()>& names, bool catalogue) {
        try {
            // names is called inside the try, so a folder that cannot be listed ends only its own
            // scan and the other one still runs.
            for (const QString& name : names()) {
                if (Check.Step)
                    Check.Step();
                // A scan opens just one branch, so a file lying in both places is checked twice.
                // The second check reads the installed version afresh, and the shared copy
                // replaces the one just taken from the catalogue only when it is newer still.
                if (!isCompanion(name) && checkFile(Check, name, catalogue, !catalogue, r))
                    r.Replaced << name;
            }
        } catch (const Exception& e) {
            const QString failed = QStringLiteral("Не удалось обновить системные файлы программы");
            r.Report << failed + QStringLiteral(": ") + e.Message();
            if (Check.Alert)
                Check.Alert(failed, e.Message());
        }
    };
    if (Check.Source && !Check.CatalogueFolder.isEmpty())
        scan(
            [&] {
                const QString folder = withDelimiter(Check.CatalogueFolder);
                QStringList names;
                // The name below the folder as stored: one with separators is refused.
                for (const QString& stored : Check.Source->FileList(folder))
                    names << (stored.startsWith(folder, Qt::CaseInsensitive) ? stored.mid(folder.size()) : DBFileExtractFileName(stored));
                return names;
            },
            true);
    if (!Check.SharedFolder.isEmpty())
        scan([&] { return QDir(withSlash(Check.SharedFolder)).entryList(QDir::Files | QDir::Hidden, QDir::Name); }, false);
    return r;
}

// ---- the update from the maker's site ---------------------------------------------------------------

QString ProgramUpdateBaseURL()
{
    QString url = AppIniFile()->ReadString(QStringLiteral("update"), QStringLiteral("BaseURL"),
                                           QStringLiteral("https://orvanta.ru/download/orvanta2/")).trimmed();
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

namespace {
QString shownWebDT(TDateTime dt) { return FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), dt); }

// The remote date to the second.
TDateTime toSecond(TDateTime dt) { return double(std::llround(dt * 86400.0)) / 86400.0; }
}  // namespace

bool UpdateProgramFromWeb(const TWebUpdate& Update)
{
    // 1. The program and the archive's own folder.
    const QString program = Update.ProgramFile.isEmpty() ? AppFileName() : Update.ProgramFile;
    const QFileInfo pi(program);
    const QString programName = pi.fileName();
    // A new folder for each call keeps two updates running at once from touching each other's
    // archive.
    const QString folder = GetLocalTempDir() + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('/');
    QDir().mkpath(folder);
    // The archive is named after the program in lower case: "Editor.exe" asks for "editor_7z.7z".
    // completeBaseName drops only the last suffix.
    const QString archiveName = (pi.completeBaseName() + QStringLiteral("_7z.7z")).toLower();
    const QString archive = folder + archiveName;
    TProgramFilesCheck files = Update.Files;
    if (files.TargetFolder.isEmpty())
        files.TargetFolder = pi.absolutePath();
    QString baseURL = Update.BaseURL;
    if (!baseURL.endsWith(QLatin1Char('/')))
        baseURL += QLatin1Char('/');
    auto log = [&](const QString& t) {
        if (Update.Log)
            Update.Log(t);
    };

    // 2. The current version's date.
    QString target;
    TDateTime current = fileDT(pi);
    bool result = false;
    try {
        // The date compared is that of the stored copy when there is one, because the download
        // goes there first. An update already fetched is then not downloaded again just because
        // the local program is still the old one. The catalogue goes before the shared folder, as
        // in checkFile.
        if (files.Source && !files.CatalogueFolder.isEmpty()) {
            target = withDelimiter(files.CatalogueFolder) + programName;
            if (files.Source->FileExists(target))
                current = files.Source->FileDT(target);
        } else if (!files.SharedFolder.isEmpty()) {
            target = withSlash(files.SharedFolder) + programName;
            QDir().mkpath(withSlash(files.SharedFolder));
            const QFileInfo ti(target);
            // An empty file would lend its date to the comparison without having any content; once
            // it is removed, the date of the local program counts.
            if (ti.exists() && ti.size() == 0)
                QFile::remove(target);
            if (QFileInfo::exists(target))
                current = fileDT(QFileInfo(target));
        } else {
            throw Exception(QStringLiteral("Не задан ни файловый каталог базы данных, ни общий каталог для обновления"));
        }

        // 3, 4. The address and the probe.
        const QString url = baseURL + archiveName;
        if (QUrl(url).scheme() == QLatin1String("http"))
            log(QStringLiteral("Обновление загружается по HTTP без шифрования с %1: содержимое проверяется подписью").arg(url));
        TWebFileDownloader d(url, false, archive);
        d.TimeoutMs = Update.TimeoutMs;
        d.ParentForm = Update.Parent;
        d.OnQuestion = Update.Ask;
        // Dates are fractions of a day; rounding to 1/86400 of it removes differences below a
        // second. A date of 0 or less means that the server gave none that can be used.
        const TDateTime remote = toSecond(d.InetFileDate());
        if (remote <= 0)
            throw Exception(QStringLiteral("Нулевая дата файла. Файл '") + url + QStringLiteral("', возможно, испорчен"));
        if (d.InetFileSize() <= 0)
            throw Exception(QStringLiteral("Нулевой размер файла. Файл '") + url + QStringLiteral("', возможно, испорчен"));

        // 5. Two whole minutes newer at least.
        if (std::llround((remote - current) * 86400.0) < 120) {
            // Less than 120 seconds of difference ends here: an archive 119 seconds newer is no
            // update, one 120 seconds newer is offered.
            if (Update.Info)
                Update.Info(QStringLiteral("Обновление не требуется"));
        } else if (Update.Ask
                   && Update.Ask(QStringLiteral("Обнаружен архив с обновлением от ") + shownWebDT(remote) + QStringLiteral("\rТекущая версия от ")
                                 + shownWebDT(current) + QStringLiteral("\rСкачать и обновить?"))) {
            // 7. The download.
            bool got = false;
            {
                // Reached only after a yes; with no Ask set nothing is downloaded. The wait object
                // lives for this block alone.
                TMyWait wait(QStringLiteral("Обновляем программу..."), Update.Parent);
                got = d.GetFile();
            }
            if (got) {
                // 8. The archive's signature, then its content.
                TWebFileDownloader sigLoad(url + QStringLiteral(".sig"), false, archive + QStringLiteral(".sig"));
                sigLoad.TimeoutMs = Update.TimeoutMs;
                sigLoad.OnDownloadProgress = [](QObject*, qint64, qint64, bool&) {};
                QByteArray sig;
                // A signature that cannot be fetched is only logged: sig stays empty, and the
                // verification below refuses the archive.
                try {
                    if (sigLoad.GetFile())
                        sig = readFile(archive + QStringLiteral(".sig"));
                } catch (const Exception& e) {
                    log(QStringLiteral("Подпись архива обновления не получена: ") + e.Message());
                }
                if (files.PublicKeyPem.isEmpty())
                    throw Exception(QStringLiteral("Не задан ключ проверки подписи обновлений ([update] ProgramFilesPublicKey), обновление отменено"));
                // Checked before unpacking, so that the extractor gets only bytes that were
                // signed.
                if (!VerifyFileSignature(readFile(archive), sig, files.PublicKeyPem))
                    throw Exception(QStringLiteral("Подпись архива обновления неверна, обновление отменено"));
                const QString unpackDir = folder + QStringLiteral("unpacked/");
                SevenZipExtract(archive, unpackDir);
                // 9. The program and its signed description at the top of the archive:
                // for this program, of these bytes, of a newer version.
                const QString unpacked = unpackDir + programName;
                if (!QFileInfo(unpacked).isFile())
                    throw Exception(QStringLiteral("Не найден распакованный из архива исполняемый модуль, обратитесь в техподдержку"));
                const QString manifest = unpacked + kManifest, manifestSig = unpacked + kManifestSig;
                TProgramFileManifest m;
                // The version to beat is that of the local program, not of the copy already stored
                // in the catalogue or the shared folder.
                const TInstalled installed = installedVersion(files.PublicKeyPem, programName, program);
                const QString why = manifestRefusal(readIfExists(manifest), readIfExists(manifestSig), files.PublicKeyPem, programName,
                                                    installed, m);
                // The hash is compared only when the description was accepted, since m is not
                // reliable before that. The archive's own signature does not replace this check:
                // it says nothing about the version.
                if (!why.isEmpty() || sha256(readFile(unpacked)) != m.Sha256)
                    throw Exception(QStringLiteral("Подпись распакованного из архива исполняемого модуля не принята (%1), обновление отменено")
                                        .arg(why.isEmpty() ? QStringLiteral("содержимое не совпадает с подписанным") : why));
                // 10. Into the catalogue or the shared folder, with its description.
                const std::pair<QString, QString> parts[] = {
                    {unpacked, target}, {manifest, target + kManifest}, {manifestSig, target + kManifestSig}};
                // The program goes first and its signature last. Another computer that checks in
                // between finds new bytes with an old description, or a new description with an
                // old signature, and refuses both until all three are in place.
                if (files.Source && !files.CatalogueFolder.isEmpty()) {
                    for (const auto& [from, to] : parts)
                        files.Source->StoreFile(to, from);
                } else {
                    for (const auto& [from, to] : parts) {
                        const QString tmp = to + QStringLiteral(".new");
                        // Neither QFile::copy nor QFile::rename overwrites, so a leftover from a
                        // broken run and then the old target have to be removed first. Copying
                        // under the temporary name keeps a half-written file from standing under
                        // the real one.
                        QFile::remove(tmp);
                        if (!QFile::copy(from, tmp)) {
                            QFile::remove(tmp);
                            throw Exception(QStringLiteral("Не могу скопировать файл в каталог архива"));
                        }
                        QFile::remove(to);
                        if (!QFile::rename(tmp, to))
                            throw Exception(QStringLiteral("Не могу скопировать файл в каталог архива"));
                        // A copy gets the current time, but the stored file's date is what the
                        // next call compares with the server's, so the unpacked file's date is
                        // carried over.
                        QFile f(to);
                        if (f.open(QIODevice::ReadWrite))
                            f.setFileTime(QFileInfo(from).lastModified(), QFileDevice::FileModificationTime);
                    }
                }
                // 11. The running program file from there.
                files.Ask = nullptr;
                // The question was answered before the download, so none is asked now. Comparing
                // sizes lets a refused copy of equal date still be reported as different.
                files.CompareSizes = true;
                TProgramFilesResult r;
                // The outcome is true only when the local program was really replaced. A program
                // stored for others but refused here gives false, and the report lines in the log
                // tell why.
                result = CheckFileFromDBCatalogue(files, programName, r);
                for (const QString& line : r.Report)
                    log(line);
            }
        }
    } catch (const Exception& e) {
        // Every Exception of the steps above ends here, so the temporary folder is removed below
        // after a failure too.
        log(e.Message());
        if (Update.Error)
            Update.Error(QStringLiteral("При попытке скачать обновление '") + baseURL + programName
                         + QStringLiteral("' произошла ошибка!\r\nПерезагрузите программу, повторите попытку позже.\r\nСообщение системы: ")
                         + e.Message());
        result = false;
    }
    // 13. The archive's folder goes.
    QDir(folder).removeRecursively();
    return result;
}

bool RunProgramUpdate(QWidget* Parent)
{
    TWebUpdate u;
    u.BaseURL = ProgramUpdateBaseURL();
    std::unique_ptr<TDBProgramFilesSource> source;
    if (TFbDatabase* db = ShellFibDB()) {
        // u keeps only the plain pointer, so source has to live until UpdateProgramFromWeb
        // returns. Without a database the shared folder is the one target left, and with neither
        // the update ends in an error message.
        source = std::make_unique<TDBProgramFilesSource>(db);
        u.Files.Source = source.get();
        u.Files.CatalogueFolder = QStringLiteral("exe\\");
    }
    const QString sharedDir = AppIniFile()->ReadString(QStringLiteral("common"), QStringLiteral("shareddir"), QString()).trimmed();
    if (!sharedDir.isEmpty())
        u.Files.SharedFolder = withSlash(sharedDir) + QStringLiteral("exe/");
    u.Files.PublicKeyPem = ProgramFilesPublicKey();
    u.Files.Alert = [](const QString& title, const QString& text) { CreateHintE(text, title); };
    // The texts break their lines with CR (CR LF); the windows with LF.
    auto lines = [](QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')); };
    // Files.Ask stays unset: the one question comes from UpdateProgramFromWeb, which installs
    // without asking again.
    u.Ask = [lines](const QString& text) { return GetConfirm(lines(text)) == 1; };
    u.Info = [](const QString& text) { CreateHint(text, QStringLiteral(" ")); };
    u.Error = [lines](const QString& text) { CreateHintE(lines(text), QStringLiteral(" ")); };
    u.Log = [](const QString& text) { TLogFile(QStringLiteral("update"), false, int64_t(10000000)).AddStr(text); };
    u.Parent = Parent;
    // False also covers "no update needed" and a refusal by the user, so no message is added here.
    if (!UpdateProgramFromWeb(u))
        return false;
    // The running process still executes the old file, which was only renamed; the new version
    // takes effect at the next start.
    znMessage(QStringLiteral("Файл программы обновлен, перезагрузите программу после того, как она завершит работу."));
    return true;
}
