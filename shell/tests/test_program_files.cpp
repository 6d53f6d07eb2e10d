// The program-file check: only signed files replace the program's own.
#include "ShellTestApp.h"
#include "core/DateTime.h"
#include "shell/ProgramFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {
struct Key {
    EVP_PKEY* pkey = nullptr;
    explicit Key(const char* curve = "P-256") { pkey = EVP_EC_gen(curve); }
    ~Key() { EVP_PKEY_free(pkey); }
    QByteArray PublicPem() const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, pkey);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        QByteArray pem(data, int(n));
        BIO_free(bio);
        return pem;
    }
    QByteArray Sign(const QByteArray& data) const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t len = 0;
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, pkey);
        EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
        QByteArray sig(int(len), '\0');
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
        sig.resize(int(len));
        EVP_MD_CTX_free(ctx);
        return sig;
    }
};

// A catalogue in memory.
class FakeCatalogue : public IProgramFilesSource {
public:
    struct File {
        QByteArray Data;
        TDateTime DT = 0;
    };
    QMap<QString, File> Files;
    QStringList FileList(const QString& Folder) override
    {
        QStringList l;
        for (auto it = Files.begin(); it != Files.end(); ++it)
            if (it.key().startsWith(Folder, Qt::CaseInsensitive))
                l << it.key();
        return l;
    }
    bool FileExists(const QString& Name) override { return Files.contains(Name); }
    TDateTime FileDT(const QString& Name) override { return Files.value(Name).DT; }
    QByteArray FileData(const QString& Name) override { return Files.value(Name).Data; }
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
}  // namespace

TEST(ProgramFiles, SignatureVerifiesOnlyWithTheRightKey)
{
    Key key, other;
    const QByteArray data("program body");
    const QByteArray sig = key.Sign(data);
    EXPECT_TRUE(VerifyFileSignature(data, sig, key.PublicPem()));
    EXPECT_FALSE(VerifyFileSignature(data + "x", sig, key.PublicPem()));
    EXPECT_FALSE(VerifyFileSignature(data, sig, other.PublicPem()));
    EXPECT_FALSE(VerifyFileSignature(data, QByteArray(), key.PublicPem()));
    EXPECT_FALSE(VerifyFileSignature(data, sig, QByteArray("not a key")));
}

TEST(ProgramFiles, NewerSignedFilesReplaceLocalOnesAndUnsignedAreOnlyReported)
{
    EnsureShellApp();
    QTemporaryDir dir;
    const QString target = dir.path() + QLatin1Char('/');
    Key key;
    const TDateTime newer = Now() + 1;
    writeFile(target + QStringLiteral("orvcash"), "old program");
    writeFile(target + QStringLiteral("libext.so"), "old lib");
    writeFile(target + QStringLiteral("same.dat"), "same");
    FakeCatalogue cat;
    cat.Files[QStringLiteral("exe\\orvcash")] = {"new program", newer};
    cat.Files[QStringLiteral("exe\\orvcash.sig")] = {key.Sign("new program"), newer};
    cat.Files[QStringLiteral("exe\\libext.so")] = {"evil lib", newer};
    cat.Files[QStringLiteral("exe\\libext.so.sig")] = {key.Sign("other content"), newer};
    cat.Files[QStringLiteral("exe\\new.ini")] = {"unsigned", newer};
    cat.Files[QStringLiteral("exe\\same.dat")] = {"older", EncodeDate(2000, 1, 1)};
    cat.Files[QStringLiteral("exe\\..")] = {"x", newer};

    // Without the administrator's key: nothing is replaced, the differences are reported.
    TProgramFilesResult r = UpdateProgramFilesFromDB(&cat, QStringLiteral("exe"), QByteArray(), target);
    EXPECT_TRUE(r.Replaced.isEmpty());
    EXPECT_EQ(r.Different, (QStringList{QStringLiteral("libext.so"), QStringLiteral("new.ini"), QStringLiteral("orvcash")}));
    EXPECT_EQ(readAll(target + QStringLiteral("orvcash")), QByteArray("old program"));

    // With the key: only the file with a valid signature is replaced.
    r = UpdateProgramFilesFromDB(&cat, QStringLiteral("exe\\"), key.PublicPem(), target);
    EXPECT_EQ(r.Replaced, QStringList{QStringLiteral("orvcash")});
    EXPECT_EQ(r.Different, (QStringList{QStringLiteral("libext.so"), QStringLiteral("new.ini")}));
    EXPECT_EQ(readAll(target + QStringLiteral("orvcash")), QByteArray("new program"));
    EXPECT_EQ(readAll(target + QStringLiteral("libext.so")), QByteArray("old lib"));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("new.ini")));
    EXPECT_EQ(readAll(target + QStringLiteral("same.dat")), QByteArray("same"));
    EXPECT_EQ(r.Report.filter(QStringLiteral("недопустимое имя")).size(), 1);
    // The old program is kept under its backup name.
    const QStringList backups = QDir(target).entryList({QStringLiteral("orvcash??_??_????_??_??_??")}, QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(readAll(target + backups[0]), QByteArray("old program"));

    // Replaced once: the next start finds nothing newer.
    r = UpdateProgramFilesFromDB(&cat, QStringLiteral("exe\\"), key.PublicPem(), target);
    EXPECT_TRUE(r.Replaced.isEmpty());
}

TEST(ProgramFiles, BackupNameKeepsTheExtension)
{
    const TDateTime t = EncodeDate(2026, 3, 12) + (10 * 3600 + 55 * 60 + 1) / 86400.0;
    EXPECT_EQ(ProgramFileBackupName(QStringLiteral("/p/cash.exe"), t), QStringLiteral("/p/cash12_03_2026_10_55_01.exe"));
    EXPECT_EQ(ProgramFileBackupName(QStringLiteral("/p/orvcash"), t), QStringLiteral("/p/orvcash12_03_2026_10_55_01"));
}
