// The program-file check: only files signed for their name with a newer
// version replace the program's own.
#include "ShellTestApp.h"
#include "cmake/orv_test_paths.h"
#include "core/DateTime.h"
#include "core/DataFolder.h"
#include "core/FileUtils.h"
#include "core/tests/nginx_server.h"
#include "shell/ProgramFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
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
    qint64 FileSize(const QString& Name) override { return Files.value(Name).Data.size(); }
    void StoreFile(const QString& Name, const QString& LocalFile) override
    {
        QFile f(LocalFile);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("no file ") + LocalFile);
        Files[Name] = {f.readAll(), QDateTimeToDateTime(QFileInfo(LocalFile).lastModified())};
    }
};

// The start-up check of a catalogue into a folder.
TProgramFilesResult startupCheck(IProgramFilesSource* cat, const QString& folder, const QByteArray& key, const QString& target)
{
    TProgramFilesCheck c;
    c.Source = cat;
    c.CatalogueFolder = folder;
    c.PublicKeyPem = key;
    c.TargetFolder = target;
    return UpdateProgramFilesFromDB(c);
}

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

// A file as the shop signs it: its bytes, its description (name, version,
// hash) and the description's signature, under Stored in the catalogue.
void putSigned(FakeCatalogue& cat, const Key& key, const QString& stored, const QString& name, const char* version,
               const QByteArray& data, TDateTime dt)
{
    const QByteArray text = ProgramFileManifestText(name, QString::fromLatin1(version), data);
    cat.Files[stored] = {data, dt};
    cat.Files[stored + QStringLiteral(".ver")] = {text, dt};
    cat.Files[stored + QStringLiteral(".ver.sig")] = {key.Sign(text), dt};
}
// The same in a folder of the file system.
void writeSigned(const Key& key, const QString& path, const QString& name, const char* version, const QByteArray& data)
{
    const QByteArray text = ProgramFileManifestText(name, QString::fromLatin1(version), data);
    writeFile(path, data);
    writeFile(path + QStringLiteral(".ver"), text);
    writeFile(path + QStringLiteral(".ver.sig"), key.Sign(text));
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
    putSigned(cat, key, QStringLiteral("exe\\orvcash"), QStringLiteral("orvcash"), "2.0", "new program", newer);
    // Signed for other content.
    putSigned(cat, key, QStringLiteral("exe\\libext.so"), QStringLiteral("libext.so"), "2.0", "other content", newer);
    cat.Files[QStringLiteral("exe\\libext.so")] = {"evil lib", newer};
    cat.Files[QStringLiteral("exe\\new.ini")] = {"unsigned", newer};
    cat.Files[QStringLiteral("exe\\same.dat")] = {"older", EncodeDate(2000, 1, 1)};
    cat.Files[QStringLiteral("exe\\..")] = {"x", newer};

    // Without the administrator's key: nothing is replaced, the differences are reported.
    TProgramFilesResult r = startupCheck(&cat, QStringLiteral("exe"), QByteArray(), target);
    EXPECT_TRUE(r.Replaced.isEmpty());
    EXPECT_EQ(r.Different, (QStringList{QStringLiteral("libext.so"), QStringLiteral("new.ini"), QStringLiteral("orvcash")}));
    EXPECT_EQ(readAll(target + QStringLiteral("orvcash")), QByteArray("old program"));

    // With the key: only the file with a valid signature is replaced.
    r = startupCheck(&cat, QStringLiteral("exe\\"), key.PublicPem(), target);
    EXPECT_EQ(r.Replaced, QStringList{QStringLiteral("orvcash")});
    EXPECT_EQ(r.Different, (QStringList{QStringLiteral("libext.so"), QStringLiteral("new.ini")}));
    EXPECT_EQ(readAll(target + QStringLiteral("orvcash")), QByteArray("new program"));
    EXPECT_EQ(readAll(target + QStringLiteral("libext.so")), QByteArray("old lib"));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("new.ini")));
    EXPECT_EQ(readAll(target + QStringLiteral("same.dat")), QByteArray("same"));
    EXPECT_EQ(r.Report.filter(QStringLiteral("недопустимое имя")).size(), 1);
    EXPECT_EQ(r.Report.filter(QStringLiteral("содержимое не совпадает с подписанным")).size(), 1);
    // The description stays beside the installed file.
    EXPECT_EQ(readAll(target + QStringLiteral("orvcash.ver")), cat.Files[QStringLiteral("exe\\orvcash.ver")].Data);
    // The old program is kept under its backup name.
    const QStringList backups = QDir(target).entryList({QStringLiteral("orvcash??_??_????_??_??_??")}, QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(readAll(target + backups[0]), QByteArray("old program"));

    // Replaced once: the next start finds nothing newer.
    r = startupCheck(&cat, QStringLiteral("exe\\"), key.PublicPem(), target);
    EXPECT_TRUE(r.Replaced.isEmpty());
}

TEST(ProgramFiles, BackupNameKeepsTheExtension)
{
    const TDateTime t = EncodeDate(2026, 3, 12) + (10 * 3600 + 55 * 60 + 1) / 86400.0;
    EXPECT_EQ(ProgramFileBackupName(QStringLiteral("/p/cash.exe"), t), QStringLiteral("/p/cash12_03_2026_10_55_01.exe"));
    EXPECT_EQ(ProgramFileBackupName(QStringLiteral("/p/orvcash"), t), QStringLiteral("/p/orvcash12_03_2026_10_55_01"));
}

// Several trusted keys in one file: a signature by any of them verifies.
TEST(ProgramFiles, AnyOfSeveralKeysVerifies)
{
    Key admin, maker("P-384"), stranger;
    const QByteArray keys = admin.PublicPem() + maker.PublicPem();
    EXPECT_TRUE(VerifyFileSignature("data", admin.Sign("data"), keys));
    EXPECT_TRUE(VerifyFileSignature("data", maker.Sign("data"), keys));
    EXPECT_FALSE(VerifyFileSignature("data", stranger.Sign("data"), keys));
}

// At start-up (no questions, no sizes): a catalogue copy of the installed
// version is left whatever its size; one missing locally is copied in and
// reported; a file that cannot be written gives the alert and the next file
// goes on.
TEST(ProgramFiles, StartupEdgeCases)
{
    EnsureShellApp();
    QTemporaryDir dir;
    const QString target = dir.path() + QLatin1Char('/');
    Key key;
    writeSigned(key, target + QStringLiteral("same.dat"), QStringLiteral("same.dat"), "1.4", "local, longer");
    const TDateTime localDT = QDateTimeToDateTime(QFileInfo(target + QStringLiteral("same.dat")).lastModified());
    FakeCatalogue cat;
    putSigned(cat, key, QStringLiteral("exe\\same.dat"), QStringLiteral("same.dat"), "1.4", "short", localDT + 1);
    putSigned(cat, key, QStringLiteral("exe\\added.so"), QStringLiteral("added.so"), "1", "added", localDT + 1);
    QStringList alerts;
    TProgramFilesCheck c;
    c.Source = &cat;
    c.CatalogueFolder = QStringLiteral("exe\\");
    c.PublicKeyPem = key.PublicPem();
    c.TargetFolder = target;
    int steps = 0;
    c.Step = [&] { ++steps; };
    c.Alert = [&](const QString& title, const QString& text) { alerts << title + QStringLiteral(": ") + text; };
    TProgramFilesResult r = UpdateProgramFilesFromDB(c);
    EXPECT_EQ(r.Replaced, QStringList{QStringLiteral("added.so")});
    EXPECT_EQ(readAll(target + QStringLiteral("same.dat")), QByteArray("local, longer"));
    EXPECT_EQ(readAll(target + QStringLiteral("added.so")), QByteArray("added"));
    EXPECT_EQ(steps, 6);  // one per listed path
    EXPECT_TRUE(alerts.isEmpty());

    // Files that cannot be written (their temporary names are taken by
    // folders, as a file in use or a read-only folder would refuse them):
    // the alert for each, the scan goes on.
    putSigned(cat, key, QStringLiteral("exe\\a.so"), QStringLiteral("a.so"), "1", "a", localDT + 2);
    putSigned(cat, key, QStringLiteral("exe\\b.so"), QStringLiteral("b.so"), "1", "b", localDT + 2);
    QDir().mkpath(target + QStringLiteral("a.so.new/x"));
    QDir().mkpath(target + QStringLiteral("b.so.new/x"));
    r = UpdateProgramFilesFromDB(c);
    EXPECT_TRUE(r.Replaced.isEmpty());
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Не удалось обновить программу: ")));
    EXPECT_EQ(r.Different, (QStringList{QStringLiteral("a.so"), QStringLiteral("b.so"), QStringLiteral("same.dat")}));
    EXPECT_TRUE(r.Report.filter(QStringLiteral("same.dat: ")).join(QString()).contains(QStringLiteral("версия 1.4 не новее установленной 1.4")));
}

// The questions of the catalogue branch: a newer copy that the user declines
// is offered again when its size differs.
TEST(ProgramFiles, DeclinedNewerCopyIsOfferedAgainBySize)
{
    EnsureShellApp();
    QTemporaryDir dir;
    const QString target = dir.path() + QLatin1Char('/');
    Key key;
    writeFile(target + QStringLiteral("lib.so"), "old");
    FakeCatalogue cat;
    const TDateTime newer = Now() + 1;
    putSigned(cat, key, QStringLiteral("exe\\lib.so"), QStringLiteral("lib.so"), "2", "newer one", newer);
    TProgramFilesCheck c;
    c.Source = &cat;
    c.CatalogueFolder = QStringLiteral("exe");
    c.PublicKeyPem = key.PublicPem();
    c.TargetFolder = target;
    c.CompareSizes = true;
    QStringList asked;
    c.Ask = [&](const QString& q) {
        asked << q;
        return asked.size() == 2;
    };
    TProgramFilesResult r;
    EXPECT_TRUE(CheckFileFromDBCatalogue(c, QStringLiteral("lib.so"), r));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("В файловом каталоге базы данных обнаружена версия файла lib.so с более свежей датой:\r")));
    EXPECT_TRUE(asked[0].endsWith(QStringLiteral(",\r обновить модуль?")));
    EXPECT_EQ(asked[1], QStringLiteral("В файловом каталоге базы данных обнаружена отличающаяся по размеру файла lib.so:\r9 байт, текущая: 3 байт,\r обновить модуль?"));
    EXPECT_EQ(readAll(target + QStringLiteral("lib.so")), QByteArray("newer one"));
    // Both declined: nothing changes.
    writeFile(target + QStringLiteral("lib.so"), "old");
    QFile::remove(target + QStringLiteral("lib.so.ver"));
    testsrv::SetFileAge(target + QStringLiteral("lib.so"), QDateTime::currentDateTime().addDays(-3));
    asked.clear();
    c.Ask = [&](const QString& q) {
        asked << q;
        return false;
    };
    r = {};
    EXPECT_FALSE(CheckFileFromDBCatalogue(c, QStringLiteral("lib.so"), r));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(readAll(target + QStringLiteral("lib.so")), QByteArray("old"));
    ASSERT_EQ(r.Report.size(), 1);
    EXPECT_TRUE(r.Report[0].endsWith(QStringLiteral("(не обновлен: отказ пользователя)"))) << r.Report[0].toStdString();
}

// The shared folder: a signed newer file is copied in (through a temporary
// name), an unsigned one only reported; the program running from the shared
// folder itself is never "updated" from it.
TEST(ProgramFiles, SharedFolderBranch)
{
    EnsureShellApp();
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/prog/");
    const QString shared = dir.path() + QStringLiteral("/shared/exe/");
    QDir().mkpath(target);
    QDir().mkpath(shared);
    Key key;
    writeFile(target + QStringLiteral("tool.so"), "old tool");
    testsrv::SetFileAge(target + QStringLiteral("tool.so"), QDateTime::currentDateTime().addDays(-3));
    writeSigned(key, shared + QStringLiteral("tool.so"), QStringLiteral("tool.so"), "3.1", "new tool");
    writeFile(shared + QStringLiteral("plain.ini"), "unsigned");
    TProgramFilesCheck c;
    c.SharedFolder = shared;
    c.PublicKeyPem = key.PublicPem();
    c.TargetFolder = target;
    QStringList asked;
    c.Ask = [&](const QString& q) {
        asked << q;
        return true;
    };
    TProgramFilesResult r = UpdateProgramFilesFromDB(c);
    EXPECT_EQ(r.Replaced, QStringList{QStringLiteral("tool.so")});
    EXPECT_EQ(r.Different, QStringList{QStringLiteral("plain.ini")});
    EXPECT_EQ(readAll(target + QStringLiteral("tool.so")), QByteArray("new tool"));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("plain.ini")));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("tool.so.new")));
    ASSERT_EQ(asked.size(), 1);  // the unsigned file is refused before any question
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("В каталоге ") + shared + QStringLiteral(" обнаружена версия файла: tool.so с более свежей датой:\r")));

    // The program running from the shared folder.
    const QString running = AppFileName();
    SetAppFileName(shared + QStringLiteral("orvcash"));
    writeFile(shared + QStringLiteral("orvcash"), "running");
    c.TargetFolder = shared;
    r = UpdateProgramFilesFromDB(c);
    EXPECT_TRUE(r.Replaced.isEmpty());
    SetAppFileName(running);
}

// The attacks on the update: a signed file put under the program's name, an
// older signed build with a future date, the same version again and a
// signature of the older kind (of the bytes only) are refused and reported,
// whatever their dates; a newer version replaces the file even when older.
TEST(ProgramFiles, OnlyANewerVersionSignedForThisNameReplacesAFile)
{
    EnsureShellApp();
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/prog/"), shared = dir.path() + QStringLiteral("/shared/");
    QDir().mkpath(target);
    Key key;
    FakeCatalogue installed;
    putSigned(installed, key, QStringLiteral("exe\\orvcash"), QStringLiteral("orvcash"), "2.0", "program 2.0", Now() - 10);
    ASSERT_EQ(startupCheck(&installed, QStringLiteral("exe\\"), key.PublicPem(), target).Replaced, QStringList{QStringLiteral("orvcash")});
    const TDateTime future = Now() + 30;
    const QString program = QStringLiteral("exe\\orvcash");
    const struct {
        const char* what;
        std::function<void(FakeCatalogue&)> fill;
        const char* why;
    } cases[] = {
        {"older build dated in the future",
         [&](FakeCatalogue& c) { putSigned(c, key, program, QStringLiteral("orvcash"), "1.9", "program 1.9", future); },
         "версия 1.9 не новее установленной 2.0"},
        {"the same version again",
         [&](FakeCatalogue& c) { putSigned(c, key, program, QStringLiteral("orvcash"), "2.0", "program 2.0 again", future); },
         "версия 2.0 не новее установленной 2.0"},
        {"another signed file under the program's name",
         [&](FakeCatalogue& c) { putSigned(c, key, program, QStringLiteral("libext.so"), "9.0", "library", future); },
         "подпись выдана файлу \"libext.so\", а не \"orvcash\""},
        {"the same in the shared folder",
         [&](FakeCatalogue&) { writeSigned(key, shared + QStringLiteral("orvcash"), QStringLiteral("libext.so"), "9.0", "library"); },
         "подпись выдана файлу \"libext.so\""},
        {"a signature of the bytes only",
         [&](FakeCatalogue& c) {
             c.Files[program] = {"program 3", future};
             c.Files[program + QStringLiteral(".sig")] = {key.Sign("program 3"), future};
         },
         "подпись старого образца, без имени и версии файла"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        QDir(shared).removeRecursively();
        QDir().mkpath(shared);
        FakeCatalogue cat;
        t.fill(cat);
        TProgramFilesCheck c;
        c.Source = &cat;
        c.CatalogueFolder = QStringLiteral("exe\\");
        c.SharedFolder = shared;
        c.PublicKeyPem = key.PublicPem();
        c.TargetFolder = target;
        const TProgramFilesResult r = UpdateProgramFilesFromDB(c);
        EXPECT_TRUE(r.Replaced.isEmpty());
        EXPECT_EQ(r.Different, QStringList{QStringLiteral("orvcash")});
        ASSERT_EQ(r.Report.size(), 1);
        EXPECT_TRUE(r.Report[0].contains(QString::fromUtf8(t.why))) << r.Report[0].toStdString();
        EXPECT_EQ(readAll(target + QStringLiteral("orvcash")), QByteArray("program 2.0"));
    }

    // A newer version replaces the file though its date is older.
    FakeCatalogue newer;
    putSigned(newer, key, program, QStringLiteral("orvcash"), "2.0.1", "program 2.0.1", Now() - 100);
    EXPECT_EQ(startupCheck(&newer, QStringLiteral("exe\\"), key.PublicPem(), target).Replaced, QStringList{QStringLiteral("orvcash")});
    EXPECT_EQ(readAll(target + QStringLiteral("orvcash")), QByteArray("program 2.0.1"));

    // The running program is at least its own version, described or not.
    const QString running = AppFileName();
    const QString version = QCoreApplication::applicationVersion();
    SetAppFileName(target + QStringLiteral("orvcash"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.0"));
    QFile::remove(target + QStringLiteral("orvcash.ver"));
    FakeCatalogue older;
    putSigned(older, key, program, QStringLiteral("orvcash"), "3.0", "program 3.0", future);
    const TProgramFilesResult r = startupCheck(&older, QStringLiteral("exe\\"), key.PublicPem(), target);
    SetAppFileName(running);
    QCoreApplication::setApplicationVersion(version);
    EXPECT_TRUE(r.Replaced.isEmpty());
    EXPECT_TRUE(r.Report.join(QString()).contains(QStringLiteral("версия 3.0 не новее установленной 5.0")));
}

// A file installed with no record of its version (it came with the
// program) is at the program's version: an older signed copy does not take
// its place. A file the check installs keeps its record, against which the
// next copies are judged. Every copy not taken is one line of the report
// (of the start log) with its reason.
TEST(ProgramFiles, WithoutARecordAFileIsAtTheProgramsVersion)
{
    EnsureShellApp();
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/prog/");
    const QString shared = dir.path() + QStringLiteral("/shared/");
    QDir().mkpath(target);
    QDir().mkpath(shared);
    Key key;
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));
    writeFile(target + QStringLiteral("tool_b"), "tool as shipped");
    const TDateTime later = Now() + 1;
    struct Step {
        const char* What;
        const char* Version;  // of the signed copy in the catalogue
        bool Replaced;
        const char* Line;     // the report's line of the file
        bool Different;
    };
    const Step steps[] = {
        {"an old signed copy, no record", "1.0", false, "(не обновлен: версия 1.0 не новее версии программы 2.0 (установленная версия файла не записана))",
         true},
        {"the program's version itself", "2.0", false, "(не обновлен: версия 2.0 не новее версии программы 2.0 (установленная версия файла не записана))",
         true},
        {"a newer one", "2.1", true, "(обновлен)", false},
        {"older than the record though newer than the program", "2.0.5", false, "(не обновлен: версия 2.0.5 не новее установленной 2.1)", true},
    };
    int day = 0;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.What);
        FakeCatalogue cat;
        const QByteArray data = QByteArray("tool ") + st.Version;
        putSigned(cat, key, QStringLiteral("exe\\tool_b"), QStringLiteral("tool_b"), st.Version, data, later + day++);
        const TProgramFilesResult r = startupCheck(&cat, QStringLiteral("exe\\"), key.PublicPem(), target);
        EXPECT_EQ(r.Replaced.contains(QStringLiteral("tool_b")), st.Replaced);
        EXPECT_EQ(r.Different.contains(QStringLiteral("tool_b")), st.Different);
        ASSERT_EQ(r.Report.size(), 1) << r.Report.join(u'\n').toStdString();
        EXPECT_TRUE(r.Report[0].startsWith(QStringLiteral("tool_b: "))) << r.Report[0].toStdString();
        EXPECT_TRUE(r.Report[0].endsWith(QString::fromUtf8(st.Line))) << r.Report[0].toStdString();
    }
    EXPECT_EQ(readAll(target + QStringLiteral("tool_b")), QByteArray("tool 2.1"));
    TProgramFileManifest record;
    ASSERT_TRUE(ParseProgramFileManifest(readAll(target + QStringLiteral("tool_b.ver")), record));
    EXPECT_EQ(record.Version, QStringLiteral("2.1"));

    // Copies that are not newer at all: the catalogue's and the shared
    // folder's, described or not, each one line and no difference; a file
    // missing here has nothing to go back from and is installed.
    FakeCatalogue cat;
    putSigned(cat, key, QStringLiteral("exe\\tool_b"), QStringLiteral("tool_b"), "2.1", "tool 2.1",
              QDateTimeToDateTime(QFileInfo(target + QStringLiteral("tool_b")).lastModified()));
    cat.Files[QStringLiteral("exe\\old.dat")] = {"old", EncodeDate(2000, 1, 1)};
    putSigned(cat, key, QStringLiteral("exe\\tool_c"), QStringLiteral("tool_c"), "1.0", "tool c", later);
    writeFile(target + QStringLiteral("old.dat"), "here");
    writeFile(shared + QStringLiteral("old.dat"), "shared");
    testsrv::SetFileAge(shared + QStringLiteral("old.dat"), QDateTime::currentDateTime().addDays(-30));
    TProgramFilesCheck c;
    c.Source = &cat;
    c.CatalogueFolder = QStringLiteral("exe\\");
    c.SharedFolder = shared;
    c.PublicKeyPem = key.PublicPem();
    c.TargetFolder = target;
    const TProgramFilesResult r = UpdateProgramFilesFromDB(c);
    QCoreApplication::setApplicationVersion(version);
    EXPECT_EQ(r.Replaced, QStringList{QStringLiteral("tool_c")});
    EXPECT_TRUE(r.Different.isEmpty()) << r.Different.join(u',').toStdString();
    EXPECT_EQ(r.Report.size(), 4) << r.Report.join(u'\n').toStdString();
    EXPECT_EQ(r.Report.filter(QStringLiteral("tool_b: ")).join(QString()).count(QStringLiteral("(не обновлен: версия 2.1 не новее установленной 2.1)")), 1);
    EXPECT_EQ(r.Report.filter(QStringLiteral("old.dat: ")).join(u'\n').count(QStringLiteral("(не обновлен: копия не новее по дате, описания версии нет)")), 2);
    EXPECT_EQ(readAll(target + QStringLiteral("tool_c")), QByteArray("tool c"));
}

// The record of an installed version holds only for the bytes it describes,
// and is kept twice: beside the file and in the register apart from the
// program's folder. A record deleted beside the file, an older signed record
// copied over it, an edited one, another file's: none of them lets an older
// signed copy in; only with both copies gone is the file at the program's
// own version again.
TEST(ProgramFiles, AForgedRecordCountsAsNone)
{
    EnsureShellApp();
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/prog/");
    QDir().mkpath(target);
    Key key;
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    const QString tool = target + QStringLiteral("tool_x");
    int day = 0;
    // The catalogue offers the version; the report's line of the file.
    const auto offer = [&](const char* Version) {
        FakeCatalogue cat;
        putSigned(cat, key, QStringLiteral("exe\\tool_x"), QStringLiteral("tool_x"), Version, QByteArray("tool ") + Version,
                  Now() + 1 + day++);
        const TProgramFilesResult r = startupCheck(&cat, QStringLiteral("exe\\"), key.PublicPem(), target);
        return r.Report.join(u'\n');
    };
    ASSERT_TRUE(offer("2.0.0").endsWith(QStringLiteral("(обновлен)")));
    const QString beside = tool + QStringLiteral(".ver");
    // The register: the data folder's "programfiles/", a folder per program folder.
    const QString kept = GetAppDataFolder() + QStringLiteral("programfiles/") +
                         CorrectFileName(QFileInfo(tool).absolutePath(), false) + QStringLiteral("/tool_x.ver");
    ASSERT_EQ(readAll(kept), readAll(beside));
    // The records of other versions and of another file, signed and genuine.
    const QByteArray old05 = ProgramFileManifestText(QStringLiteral("tool_x"), QStringLiteral("0.5.0"), "tool 0.5.0");
    const QByteArray other = ProgramFileManifestText(QStringLiteral("tool_y"), QStringLiteral("3.0.0"), "tool 2.0.0");
    const auto put = [&](const QString& Record, const QByteArray& Text) {
        writeFile(Record, Text);
        writeFile(Record + QStringLiteral(".sig"), key.Sign(Text));
    };
    const struct {
        const char* What;
        std::function<void()> Forge;
        const char* Offered;
        const char* Line;
    } refused[] = {
        {"the record beside the file deleted", [&] { QFile::remove(beside); }, "1.5.0",
         "(не обновлен: версия 1.5.0 не новее установленной 2.0.0)"},
        {"an older signed record copied over both", [&] { put(beside, old05); put(kept, old05); }, "0.6.0",
         "(не обновлен: версия 0.6.0 не новее версии программы 1.0.0 (описание установленной версии не принято: версия 0.5.0 "
         "описывает другое содержимое))"},
        {"the records edited", [&] {
             writeFile(beside, QByteArray(readAll(beside)).replace("2.0.0", "0.1.0"));
             QFile::remove(kept);
         },
         "0.6.0", "(не обновлен: версия 0.6.0 не новее версии программы 1.0.0 (описание установленной версии не принято: подпись неверна))"},
        {"another file's record", [&] { put(beside, other); put(kept, other); }, "0.9.0",
         "(не обновлен: версия 0.9.0 не новее версии программы 1.0.0 (описание установленной версии не принято: выдано файлу "
         "\"tool_y\"))"},
    };
    for (const auto& f : refused) {
        SCOPED_TRACE(f.What);
        // Each forgery starts from the genuine records of 2.0.0.
        const QByteArray genuine = ProgramFileManifestText(QStringLiteral("tool_x"), QStringLiteral("2.0.0"), "tool 2.0.0");
        put(beside, genuine);
        put(kept, genuine);
        f.Forge();
        const QString line = offer(f.Offered);
        EXPECT_TRUE(line.endsWith(QString::fromUtf8(f.Line))) << line.toStdString();
        EXPECT_EQ(readAll(tool), QByteArray("tool 2.0.0"));
    }
    // Both copies deleted: nothing tells the version any more, and the file is
    // at the program's own; a version above it is taken.
    QFile::remove(beside);
    QFile::remove(kept);
    EXPECT_TRUE(offer("0.6.0").contains(QStringLiteral("версия 0.6.0 не новее версии программы 1.0.0 (установленная версия файла не записана)")));
    EXPECT_TRUE(offer("1.5.0").endsWith(QStringLiteral("(обновлен)")));
    EXPECT_EQ(readAll(tool), QByteArray("tool 1.5.0"));
    QCoreApplication::setApplicationVersion(version);
}

TEST(ProgramFiles, VersionsCompareAsNumbers)
{
    EXPECT_GT(CompareProgramFileVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), 0);
    EXPECT_EQ(CompareProgramFileVersions(QStringLiteral("1.2"), QStringLiteral("1.2.0")), 0);
    EXPECT_GT(CompareProgramFileVersions(QStringLiteral("0.0.1"), QString()), 0);
    TProgramFileManifest m;
    EXPECT_TRUE(ParseProgramFileManifest(ProgramFileManifestText(QStringLiteral("a.so"), QStringLiteral("1.2"), "x"), m));
    EXPECT_EQ(m.Name, QStringLiteral("a.so"));
    for (const char* bad : {"name=a.so\nversion=1.x\nsha256=" , "name=../a\nversion=1\nsha256=", "version=1\nsha256="}) {
        const QByteArray text = QByteArray(bad) + QByteArray(64, 'a');
        EXPECT_FALSE(ParseProgramFileManifest(text, m)) << bad;
    }
}

// ---- the update from the maker's site, against nginx with an archive made by
// 7z and signed by openssl.

namespace {
struct WebSite {
    testsrv::OwnLocalTempDir temp;
    QTemporaryDir dir;
    QString www, build, prog, priv, pub;
    WebSite()
    {
        www = dir.path() + QStringLiteral("/www/download/orvanta2/");
        build = dir.path() + QStringLiteral("/build/");
        prog = dir.path() + QStringLiteral("/prog/");
        QDir().mkpath(www);
        QDir().mkpath(build);
        QDir().mkpath(prog);
        priv = dir.path() + QStringLiteral("/key.pem");
        pub = dir.path() + QStringLiteral("/pub.pem");
        testsrv::RunTool(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                                                     QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                                                     QStringLiteral("-out"), priv});
        testsrv::RunTool(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), priv, QStringLiteral("-pubout"),
                                                     QStringLiteral("-out"), pub});
    }
    bool Sign(const QString& file)
    {
        return testsrv::RunTool(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), priv,
                                                            QStringLiteral("-out"), file + QStringLiteral(".sig"), file})
               && testsrv::RunTool(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"), pub,
                                                               QStringLiteral("-signature"), file + QStringLiteral(".sig"), file});
    }
    // A program file signed by the shop's command: its description and the
    // description's signature beside it.
    bool SignProgram(const QString& file, const QString& version)
    {
        return testsrv::RunTool(QStringLiteral("sh"), {QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripts/sign-program-file.sh"), priv,
                                                       file, version});
    }
    // The archive orvcash_7z.7z of the given files of the build folder,
    // signed (unless told not to), dated Date.
    bool Archive(const QStringList& files, const QDateTime& date, bool sign = true)
    {
        const QString name = www + QStringLiteral("orvcash_7z.7z");
        QFile::remove(name);
        QFile::remove(name + QStringLiteral(".sig"));
        if (!testsrv::RunTool(QStringLiteral("7z"), QStringList{QStringLiteral("a"), QStringLiteral("-bd"), name} + files, build))
            return false;
        if (sign && !Sign(name))
            return false;
        QFile f(name);
        return f.open(QIODevice::ReadWrite) && f.setFileTime(date, QFileDevice::FileModificationTime);
    }
};

struct WebRun {
    QStringList asked, info, errors, log;
    TWebUpdate u;
    WebRun(const QString& url, FakeCatalogue* cat, const QString& program, const QByteArray& key)
    {
        u.BaseURL = url;
        u.Files.Source = cat;
        u.Files.CatalogueFolder = QStringLiteral("exe\\");
        u.Files.PublicKeyPem = key;
        u.ProgramFile = program;
        u.Ask = [this](const QString& q) {
            asked << q;
            return true;
        };
        u.Info = [this](const QString& t) { info << t; };
        u.Error = [this](const QString& t) { errors << t; };
        u.Log = [this](const QString& t) { log << t; };
    }
};
}  // namespace

TEST(ProgramUpdate, SignedArchiveReplacesTheProgramThroughTheCatalogue)
{
    EnsureShellApp();
    WebSite site;
    testsrv::Nginx nginx(site.dir.path() + QStringLiteral("/www"));
    ASSERT_TRUE(nginx.Ok()) << "nginx-light is a test package";
    const QString program = site.prog + QStringLiteral("orvcash");
    writeFile(program, "old program");
    const QDateTime current = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 86400);
    FakeCatalogue cat;
    cat.Files[QStringLiteral("exe\\orvcash")] = {"old program", QDateTimeToDateTime(current)};
    writeFile(site.build + QStringLiteral("orvcash"), "new program, version 2");
    ASSERT_TRUE(site.SignProgram(site.build + QStringLiteral("orvcash"), QStringLiteral("0.2")));
    const QString url = nginx.Url(QStringLiteral("/download/orvanta2/"));
    const QString key = QString::fromLatin1(readAll(site.pub));
    EXPECT_FALSE(site.SignProgram(site.build + QStringLiteral("orvcash"), QStringLiteral("1..2")));

    // 1 minute 59 seconds newer: not offered; 2 minutes: offered.
    ASSERT_TRUE(site.Archive({QStringLiteral("orvcash"), QStringLiteral("orvcash.ver"), QStringLiteral("orvcash.ver.sig")}, current.addSecs(119)));
    WebRun early(url, &cat, program, key.toLatin1());
    EXPECT_FALSE(UpdateProgramFromWeb(early.u));
    EXPECT_EQ(early.info, QStringList{QStringLiteral("Обновление не требуется")});
    EXPECT_TRUE(early.asked.isEmpty());

    // The archive unsigned or its signature not matching: refused, nothing stored.
    ASSERT_TRUE(site.Archive({QStringLiteral("orvcash")}, current.addSecs(120), false));
    testsrv::WriteBytes(site.www + QStringLiteral("orvcash_7z.7z.sig"), "not a signature");
    WebRun tampered(url, &cat, program, key.toLatin1());
    EXPECT_FALSE(UpdateProgramFromWeb(tampered.u));
    ASSERT_EQ(tampered.asked.size(), 1);
    EXPECT_EQ(tampered.asked[0], QStringLiteral("Обнаружен архив с обновлением от ")
                                     + current.addSecs(120).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                                     + QStringLiteral("\rТекущая версия от ") + current.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                                     + QStringLiteral("\rСкачать и обновить?"));
    ASSERT_EQ(tampered.errors.size(), 1);
    EXPECT_EQ(tampered.errors[0], QStringLiteral("При попытке скачать обновление '") + url
                                      + QStringLiteral("orvcash' произошла ошибка!\r\nПерезагрузите программу, повторите попытку позже.\r\n"
                                                       "Сообщение системы: Подпись архива обновления неверна, обновление отменено"));
    EXPECT_EQ(cat.Files.size(), 1);
    EXPECT_EQ(readAll(program), QByteArray("old program"));

    // A signed archive without the program.
    writeFile(site.build + QStringLiteral("readme.txt"), "nothing else");
    ASSERT_TRUE(site.Archive({QStringLiteral("readme.txt")}, current.addSecs(600)));
    WebRun empty(url, &cat, program, key.toLatin1());
    EXPECT_FALSE(UpdateProgramFromWeb(empty.u));
    ASSERT_EQ(empty.errors.size(), 1);
    EXPECT_TRUE(empty.errors[0].endsWith(QStringLiteral("Не найден распакованный из архива исполняемый модуль, обратитесь в техподдержку")));
    EXPECT_EQ(cat.Files.size(), 1);

    // The signed archive: stored in the catalogue, the program replaced, the
    // old one kept under its backup name; plain HTTP is logged.
    ASSERT_TRUE(site.Archive({QStringLiteral("orvcash"), QStringLiteral("orvcash.ver"), QStringLiteral("orvcash.ver.sig")}, current.addSecs(3600)));
    WebRun ok(url, &cat, program, key.toLatin1());
    const QStringList tempBefore = QDir(GetLocalTempDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_TRUE(UpdateProgramFromWeb(ok.u)) << ok.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(readAll(program), QByteArray("new program, version 2"));
    EXPECT_EQ(cat.Files.value(QStringLiteral("exe\\orvcash")).Data, QByteArray("new program, version 2"));
    EXPECT_TRUE(cat.Files.contains(QStringLiteral("exe\\orvcash.ver")));
    EXPECT_TRUE(cat.Files.contains(QStringLiteral("exe\\orvcash.ver.sig")));
    const QStringList backups = QDir(site.prog).entryList({QStringLiteral("orvcash??_??_????_??_??_??")}, QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(readAll(site.prog + backups[0]), QByteArray("old program"));
    EXPECT_FALSE(ok.log.filter(QStringLiteral("HTTP без шифрования")).isEmpty());
    // The archive's folder is gone.
    // (other tests running beside this one may add folders of their own)
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    for (const QString& d : QDir(GetLocalTempDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(tempBefore.contains(d) || !uuid.match(d).hasMatch()) << d.toStdString();
}

// Without the catalogue the archive's program goes to the shared folder and
// the running program is replaced from there.
TEST(ProgramUpdate, SharedFolderWithoutCatalogue)
{
    EnsureShellApp();
    WebSite site;
    testsrv::Nginx nginx(site.dir.path() + QStringLiteral("/www"));
    ASSERT_TRUE(nginx.Ok());
    const QString program = site.prog + QStringLiteral("orvcash");
    writeFile(program, "old program");
    testsrv::SetFileAge(program, QDateTime::currentDateTime().addDays(-2));
    writeFile(site.build + QStringLiteral("orvcash"), "shared new program");
    ASSERT_TRUE(site.SignProgram(site.build + QStringLiteral("orvcash"), QStringLiteral("0.2")));
    ASSERT_TRUE(site.Archive({QStringLiteral("orvcash"), QStringLiteral("orvcash.ver"), QStringLiteral("orvcash.ver.sig")}, QDateTime::currentDateTime().addDays(-1)));
    WebRun run(nginx.Url(QStringLiteral("/download/orvanta2/")), nullptr, program, readAll(site.pub));
    const QString shared = site.dir.path() + QStringLiteral("/shared/exe/");
    run.u.Files.SharedFolder = shared;
    EXPECT_TRUE(UpdateProgramFromWeb(run.u)) << run.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(readAll(shared + QStringLiteral("orvcash")), QByteArray("shared new program"));
    EXPECT_EQ(readAll(program), QByteArray("shared new program"));
}
