#include "shell/ProgramFiles.h"

#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "datamodule/FileCatalog.h"
#include "settings/AppIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {
QString withDelimiter(const QString& folder)
{
    return folder.endsWith(QLatin1Char('\\')) ? folder : folder + QLatin1Char('\\');
}

// A catalogue entry's name below its folder: a bare file name only, so that
// no entry can write outside the program's folder.
bool isSafeBareName(const QString& name)
{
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

// ---- signatures --------------------------------------------------------------------------------

bool VerifyFileSignature(const QByteArray& Data, const QByteArray& Signature, const QByteArray& PublicKeyPem)
{
    if (PublicKeyPem.isEmpty() || Signature.isEmpty())
        return false;
    BIO* bio = BIO_new_mem_buf(PublicKeyPem.constData(), int(PublicKeyPem.size()));
    if (!bio)
        return false;
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key)
        return false;
    bool ok = false;
    if (EVP_MD_CTX* ctx = EVP_MD_CTX_new()) {
        const int type = EVP_PKEY_get_base_id(key);
        const EVP_MD* md = (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
        if (EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key) == 1)
            ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(Signature.constData()), size_t(Signature.size()),
                                  reinterpret_cast<const unsigned char*>(Data.constData()), size_t(Data.size()))
                 == 1;
        EVP_MD_CTX_free(ctx);
    }
    EVP_PKEY_free(key);
    return ok;
}

QByteArray ProgramFilesPublicKey()
{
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
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    return base + FormatDateTime(QStringLiteral("dd_mm_yyyy_hh_nn_ss"), Time) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

// ---- the check ---------------------------------------------------------------------------------

TProgramFilesResult UpdateProgramFilesFromDB(IProgramFilesSource* Source, const QString& CatalogueFolder,
                                             const QByteArray& PublicKeyPem, const QString& TargetFolder)
{
    TProgramFilesResult r;
    if (!Source)
        return r;
    const QString folder = withDelimiter(CatalogueFolder);
    QString target = TargetFolder.isEmpty() ? AppFolder() : TargetFolder;
    if (!target.endsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    for (const QString& stored : Source->FileList(folder)) {
        const QString name = stored.mid(folder.size());
        if (name.endsWith(QLatin1String(".sig"), Qt::CaseInsensitive))
            continue;
        if (!isSafeBareName(name)) {
            r.Report << QStringLiteral("Файл каталога \"%1\" пропущен: недопустимое имя").arg(stored);
            continue;
        }
        const QString local = target + name;
        const QFileInfo fi(local);
        const TDateTime localDT = fi.exists() ? QDateTimeToDateTime(fi.lastModified()) : 0;
        const TDateTime storedDT = Source->FileDT(stored);
        if (!(storedDT > localDT))
            continue;
        const QString dates = QStringLiteral("%1: в каталоге %2, текущая %3")
                                  .arg(name, FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), storedDT),
                                       localDT > 0 ? FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), localDT)
                                                   : QStringLiteral("нет файла"));
        if (PublicKeyPem.isEmpty()) {
            r.Different << name;
            r.Report << dates + QStringLiteral(" (не обновлен: не задан ключ проверки подписи)");
            continue;
        }
        const QByteArray data = Source->FileData(stored);
        const QString sigName = stored + QStringLiteral(".sig");
        const QByteArray sig = Source->FileExists(sigName) ? Source->FileData(sigName) : QByteArray();
        if (!VerifyFileSignature(data, sig, PublicKeyPem)) {
            r.Different << name;
            r.Report << dates + (sig.isEmpty() ? QStringLiteral(" (не обновлен: нет подписи)") : QStringLiteral(" (не обновлен: подпись неверна)"));
            continue;
        }
        // The new content goes to a temporary file first; the old file is
        // kept under its backup name, then the new one takes its place.
        QSaveFile out(local + QStringLiteral(".new"));
        out.setDirectWriteFallback(false);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
            r.Different << name;
            r.Report << dates + QStringLiteral(" (не обновлен: ошибка записи)");
            continue;
        }
        const QString tmp = local + QStringLiteral(".new");
        if (fi.exists()) {
            QFile::setPermissions(tmp, QFile::permissions(local));
            if (!QFile::rename(local, ProgramFileBackupName(local, Now()))) {
                QFile::remove(tmp);
                r.Different << name;
                r.Report << dates + QStringLiteral(" (не обновлен: файл не переименован)");
                continue;
            }
        }
        if (!QFile::rename(tmp, local)) {
            r.Different << name;
            r.Report << dates + QStringLiteral(" (не обновлен: файл не переименован)");
            continue;
        }
        QFile f(local);
        if (f.open(QIODevice::ReadWrite))
            f.setFileTime(DateTimeToQDateTime(storedDT), QFileDevice::FileModificationTime);
        r.Replaced << name;
    }
    return r;
}
