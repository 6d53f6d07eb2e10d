/*
 * Tests of where the program keeps its data and settings, and of the file helpers around that:
 * unique names, name cleaning, masks, listings, sizes, clean-up, reading lines and lock checks.
 * Most tests run in the temporary program folder of AppFolderTest and build the files they need
 * with touch, which can also make a file look days old. Paths are compared whole, so the
 * separators and trailing slashes the functions return are part of what is tested. The setting for
 * the local temporary folder is shared by the process and is put back at the end of its test.
 */
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/FileUtils.h"
#include "startup_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QStandardPaths>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Creates a file together with its missing folders. A failed ASSERT leaves this helper but not the
// calling test, which goes on with the failure recorded.
void touch(const QString& path, int daysAgo = 0, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    // The buffered data must be written before the time is set: written later, on closing, it
    // would give the file the current time again.
    f.flush();
    if (daysAgo)
        f.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo), QFileDevice::FileModificationTime);
}
}  // namespace

using DataFolderTest = AppFolderTest;

TEST_F(DataFolderTest, FlagsMoveTheDataFolderAndNameTheRegistryKey)
{
    EXPECT_EQ(GetAppDataFolder(), root());
    // The choice is kept as a flag file in the program folder, so it is there for GetAppDataFolder
    // to find. Switching back below must make the flag read as absent.
    SetDataFolderInAppData(true);
    EXPECT_TRUE(DataFolderInAppData());
    QFile flag(root() + QStringLiteral("locationinappdata.flag"));
    ASSERT_TRUE(flag.open(QIODevice::ReadOnly));
    EXPECT_EQ(flag.readAll(), QByteArray("Use App Folder!"));
    // The program's whole path, with every slash turned into an underscore, becomes one folder
    // name, so copies of the program in different folders get different data folders.
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kelmor/")
        + QString(root() + QStringLiteral("app")).replace(QLatin1Char('/'), QLatin1Char('_')) + QLatin1Char('/');
    EXPECT_EQ(GetAppDataFolder(), expected);
    SetDataFolderInAppData(false);
    EXPECT_FALSE(DataFolderInAppData());

    SetSettingsInRegistry(true);
    EXPECT_TRUE(SettingsInRegistry());
    // The ini name is the last part of the registry key, after the program's path, which keeps its
    // slashes here.
    SetAppIniName(QStringLiteral("shop2"));
    EXPECT_EQ(GetAppRegistryKey(), QStringLiteral("Software\\Kelmor\\") + root() + QStringLiteral("app/shop2"));
    // AppFlagExists takes the name without ".flag" and looks in the program folder.
    touch(root() + QStringLiteral("DEBUG.flag"));
    EXPECT_TRUE(AppFlagExists(QStringLiteral("DEBUG")));
    EXPECT_FALSE(AppFlagExists(QStringLiteral("OTHER")));
}

TEST_F(DataFolderTest, UniqueNames)
{
    SetLocalTempDirSetting(root() + QStringLiteral("tmp_%USERNAME%"));
    // Set after the setting was stored: the variable is expanded when the folder is asked for, not
    // when the setting is made.
    qputenv("USERNAME", "ivan");
    const QString tmp = root() + QStringLiteral("tmp_ivan/");
    EXPECT_EQ(GetLocalTempDir(), tmp);
    // "?" or an empty folder means the local temporary folder. The name loses its outer spaces and
    // the "*", and the extension may come with or without its dot. Numbers start at 1 and go on
    // past files that exist.
    EXPECT_EQ(GetUniqueFileName1(QStringLiteral("?"), QStringLiteral(" log* "), QStringLiteral("txt"), ntNumber), tmp + "log1.txt");
    touch(tmp + "log1.txt");
    EXPECT_EQ(GetUniqueFileName1(QString(), QStringLiteral("log"), QStringLiteral(".txt"), ntNumber), tmp + "log2.txt");
    EXPECT_TRUE(GetUniqueFileName1(tmp, QStringLiteral("g"), QString(), ntGUID).startsWith(tmp + "g{"));

    // A number is added even though report.csv itself does not exist. An empty name becomes "zn",
    // first without a number; once that file exists the next one is zn_2, not zn_1.
    EXPECT_EQ(GetUniqueFileName(tmp, QStringLiteral("report.csv")), tmp + "report_1.csv");
    touch(tmp + "report_1.csv");
    EXPECT_EQ(GetUniqueFileName(tmp, QStringLiteral("report.csv")), tmp + "report_2.csv");
    EXPECT_EQ(GetUniqueFileName(tmp, QString()), tmp + "zn");
    touch(tmp + "zn");
    EXPECT_EQ(GetUniqueFileName(tmp, QString()), tmp + "zn_2");

    const QString d = CreateUniqueDir(tmp, QStringLiteral("pack"), ntNumber);
    EXPECT_EQ(d, tmp + "pack1/");
    EXPECT_TRUE(QDir(d).exists());
    // Puts a file in a subfolder, so that RemoveDirTree has to delete contents and not just an
    // empty folder.
    touch(d + "a/b.txt");
    EXPECT_TRUE(RemoveDirTree(d));
    EXPECT_FALSE(QDir(d).exists());

    // Each call of GetTempPackFolder also clears old files. With ages of 5 and 3 days, the limit
    // lies somewhere between them.
    touch(GetTempPackFolder() + "/old.bin", 5);
    touch(GetTempPackFolder() + "/recent.bin", 3);
    GetTempPackFolder();
    EXPECT_FALSE(QFile::exists(tmp + "_TMPPack_/old.bin"));
    EXPECT_TRUE(QFile::exists(tmp + "_TMPPack_/recent.bin"));
    SetLocalTempDirSetting(QString());
}

TEST(FileNames, CleaningPathsAndMasks)
{
    EXPECT_EQ(CorrectFileName(QStringLiteral("a:b\\c*d.txt")), QStringLiteral("a_b_c_d.txt"));
    // With true the text is taken as a path, so the colon and the backslash stay and "*" is still
    // replaced.
    EXPECT_EQ(CorrectFileName(QStringLiteral("a:b\\c*d.txt"), true), QStringLiteral("a:b\\c_d.txt"));
    EXPECT_EQ(CorrectFileName(QStringLiteral("\"Отчёт <1>.txt\"")), QStringLiteral("Отчёт _1_.txt"));
    EXPECT_EQ(MakeValidFileName(QStringLiteral("a/b")), QStringLiteral("a_b"));

    EXPECT_TRUE(IsAbsolutePath(QStringLiteral("D:\\x\\y.txt")));
    EXPECT_TRUE(IsAbsolutePath(QStringLiteral("\\\\srv\\share")));
    EXPECT_TRUE(IsAbsolutePath(QStringLiteral("/var/log")));
    EXPECT_FALSE(IsAbsolutePath(QStringLiteral("logs\\x")));
    // Cuts just the last extension. The dot in the folder b.c must not be taken for one, as the
    // next line checks with a name that has none.
    EXPECT_EQ(ExtractFileNameWithoutExt(QStringLiteral("/a/b.c/name.tar.gz")), QStringLiteral("name.tar"));
    EXPECT_EQ(ExtractFileNameWithoutExt(QStringLiteral("/a/b.c/name"), true), QStringLiteral("/a/b.c/name"));
    EXPECT_EQ(NormalizeDirPath(QStringLiteral(" /x ")), QStringLiteral("/x/"));

    // An empty mask, "*.*" and "*." all accept a name without an extension. Masks are separated by
    // ";" with spaces allowed, "?" stands for exactly one character, and the mask must cover the
    // whole name: "*.txt" refuses a.txt.bak.
    const struct {
        const char* name;
        const char* masks;
        bool match;
    } masks[] = {
        {"readme", "", true},        {"readme", "*.*", true},      {"readme", "*.", true},
        {"Report.CSV", "*.csv", true}, {"a.txt", "*.csv; *.txt", true}, {"a.txt", "?.txt", true},
        {"ab.txt", "?.txt", false},  {"a.txt.bak", "*.txt", false}, {"data.fdb", "d*a.f?b", true},
    };
    for (const auto& m : masks)
        EXPECT_EQ(FileMatchesMasks(QString::fromUtf8(m.name), QString::fromUtf8(m.masks)), m.match)
            << m.name << " / " << m.masks;
    EXPECT_FALSE(FileMatchesMasks(QStringLiteral("A.TXT"), QStringLiteral("*.txt"), true));
}

TEST_F(DataFolderTest, ListsSizesAndCleanUp)
{
    const QString top = root() + QStringLiteral("tree/");
    // Sizes are 5, 2, 3 and 1 bytes, all different, so a wrong sum below shows which file was
    // counted or missed.
    touch(top + "a.txt", 0, "12345");
    touch(top + "b.log", 0, "12");
    touch(top + "sub/c.txt", 0, "123");
    touch(top + "sub/deeper/old.txt", 10);

    QStringList list;
    // Results come with the deepest folder first, relative to top. The second call stays in top
    // and gives the full path without the extension. The third appends "?" and at least 17 digits
    // to the name and leaves out *.log. Each call replaces what the list held.
    GetFileList(top, &list, QStringLiteral("*.txt"), QString(), false, 0, true, false, true, false);
    EXPECT_EQ(list, QStringList({"sub/deeper/old.txt", "sub/c.txt", "a.txt"}));
    GetFileList(top, &list, QStringLiteral("*.txt"), QString(), false, 0, false, false, false, true);
    EXPECT_EQ(list, QStringList({top + "a"}));
    GetFileList(top, &list, QStringLiteral("*"), QString(), false, 0, true, true, false, false, QStringLiteral("*.log"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^a\\.txt\\?\\d{17,}$")).match(list[0]).hasMatch()) << list[0].toStdString();
    EXPECT_THROW(GetFileList(top, nullptr), Exception);

    // The default form goes through all levels and gives full paths with a trailing slash, a
    // subfolder before the folder that holds it. The second form gives bare names of the first
    // level.
    GetDirList(top, &list);
    EXPECT_EQ(list, QStringList({top + "sub/deeper/", top + "sub/"}));
    GetDirList(top, &list, QStringLiteral("*"), false, false, 0, false);
    EXPECT_EQ(list, QStringList({"sub"}));

    EXPECT_EQ(GetFileSize(top + "a.txt"), 5);
    EXPECT_EQ(GetFileSize(top + "none"), -1);
    EXPECT_EQ(GetDirSize(top, QStringLiteral("*.txt")), 5 + 3 + 1);
    // Without subfolders and without *.log, a.txt with its 5 bytes is all that counts.
    EXPECT_EQ(GetDirSize(top, QStringLiteral("*"), QStringLiteral("*.log"), false), 5);

    EXPECT_FALSE(ClearAndDelDirs(top, 0, true, true, true));
    EXPECT_TRUE(QFile::exists(top + "sub/deeper/old.txt"));
    // The limit is 5 days: old.txt, made 10 days old, goes, and c.txt, written just now, stays.
    EXPECT_FALSE(ClearAndDelDirs(top, 5, true, false, false));
    EXPECT_FALSE(QFile::exists(top + "sub/deeper/old.txt"));
    EXPECT_FALSE(QDir(top + "sub/deeper").exists());  // deeper empty folders always go
    EXPECT_TRUE(QFile::exists(top + "sub/c.txt"));

    touch(top + "x1.tmp");
    touch(top + "x2.tmp");
    EXPECT_TRUE(DeleteFilesByMask(top + "x*.tmp"));
    EXPECT_FALSE(QFile::exists(top + "x1.tmp"));
    // The result is false when the mask matches no file.
    EXPECT_FALSE(DeleteFilesByMask(top + "nothing*.tmp"));
}

TEST_F(DataFolderTest, TextLinesLocksAndSignatures)
{
    touch(root() + "two.txt", 0, "first\r\nsecond\r\n");
    // Lines count from 1, and 0 gives the whole text with its line ends. The final line break does
    // not start a third line, so 3 is out of range. A relative name is looked for in the program
    // folder.
    EXPECT_EQ(LoadTextFileLine(QStringLiteral("two.txt"), 2), QStringLiteral("second"));
    EXPECT_EQ(LoadTextFileLine(root() + "two.txt", 0), QStringLiteral("first\r\nsecond\r\n"));
    EXPECT_THROW(LoadTextFileLine(QStringLiteral("two.txt"), 3), EListError);
    EXPECT_THROW(LoadTextFileLine(QString()), Exception);
    try {
        LoadTextFileLine(QStringLiteral("none.txt"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Файл none.txt не найден"));
    }

    const QString path = root() + "locked.bin";
    touch(path, 0, "MZ\x90");
    EXPECT_TRUE(CanExclusiveOpen(path));
    // A flock belongs to one opening of a file, so a lock taken through this second descriptor
    // conflicts with an exclusive one even within the same process. Closing the descriptor
    // releases it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    EXPECT_FALSE(CanExclusiveOpen(path));
    ::close(fd);
    EXPECT_FALSE(CanExclusiveOpen(root() + "none.bin"));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Moves away from the start, to show that the check reads at its own offset and then restores
    // the position.
    f.seek(2);
    EXPECT_TRUE(StreamHasBytesAt(&f, QByteArray("MZ"), 0));
    EXPECT_FALSE(StreamHasBytesAt(&f, QByteArray("GIF"), 0));
    EXPECT_EQ(f.pos(), 2);
}
