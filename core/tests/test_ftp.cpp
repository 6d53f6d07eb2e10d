// FTP operations against pyftpdlib on 127.0.0.1.
#include "core/HttpClient.h"
#include "http_servers.h"
#include <QDateTime>
#include <QDir>

using namespace testsrv;

namespace {

class FtpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(root.path()).mkdir("docs");
        Put("docs/a.txt", "alpha");
        Put("docs/b file.txt", "bravo!");
        ASSERT_TRUE(server.Start(kFtpScript, {root.path()}));
        port = QString::number(server.port);
    }
    void Put(const QString& name, const QByteArray& data)
    {
        QFile f(root.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir root, local;
    ChildServer server;
    QString port;
};

TEST_F(FtpTest, FilesUpAndDown)
{
    const QString got = local.filePath("got.txt");
    EXPECT_TRUE(SynFtpGetFile("127.0.0.1", port, "docs/b file.txt", got, "user", "secret"));
    EXPECT_EQ(Read(got), QByteArray("bravo!"));

    const QString src = local.filePath("up.bin");
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100000, 'z'));
    f.close();
    EXPECT_TRUE(SynFtpPutFile("127.0.0.1", port, "/docs/up.bin", src, "user", "secret"));
    EXPECT_EQ(Read(root.filePath("docs/up.bin")).size(), 100000);
    EXPECT_EQ(SynFtpFileSize("127.0.0.1", port, "docs/up.bin", "user", "secret"), 100000);
    EXPECT_EQ(SynFtpFileSize("127.0.0.1", port, "docs/none.bin", "user", "secret"), -1);

    // Anonymous log-in works when no user is given; a wrong password fails.
    EXPECT_TRUE(SynFtpGetFile("127.0.0.1", port, "docs/a.txt", got, "", ""));
    EXPECT_EQ(Read(got), QByteArray("alpha"));
    EXPECT_FALSE(SynFtpGetFile("127.0.0.1", port, "docs/a.txt", got, "user", "wrong"));
    EXPECT_EQ(SynFtpFileSize("127.0.0.1", port, "docs/a.txt", "user", "wrong"), 0);

    EXPECT_TRUE(SynFtpDeleteFile("127.0.0.1", port, "docs/a.txt", "user", "secret"));
    EXPECT_FALSE(QFile::exists(root.filePath("docs/a.txt")));
    EXPECT_FALSE(SynFtpDeleteFile("127.0.0.1", port, "docs/a.txt", "user", "secret"));

    // Between two servers.
    ChildServer second;
    QTemporaryDir root2;
    ASSERT_TRUE(second.Start(kFtpScript, {root2.path()}));
    EXPECT_TRUE(SynFtpInterServerTransfer("127.0.0.1", port, "docs/up.bin", "user", "secret", "127.0.0.1",
                                          QString::number(second.port), "copy.bin", "user", "secret"));
    EXPECT_EQ(Read(root2.filePath("copy.bin")).size(), 100000);
}

TEST_F(FtpTest, ListingAndFileTimes)
{
    const QDateTime stamp(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC);
    QFile f(root.filePath("docs/a.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    f.close();

    TStringList list;
    list.Add("stale");
    ASSERT_TRUE(SynFtpGetFileList("127.0.0.1", port, "user", "secret", "docs", &list));
    EXPECT_TRUE(list.OwnsObjects());
    QStringList names = list.ToStringList();
    names.sort();
    EXPECT_EQ(names, QStringList({"a.txt", "b file.txt"}));
    const int i = list.IndexOf("b file.txt");
    auto* rec = dynamic_cast<TFTPListRec*>(list.Objects(i));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->FileSize, 6);
    EXPECT_FALSE(rec->Directory);

    EXPECT_EQ(DateTimeToQDateTime(SynFtpGetFileDateTime("127.0.0.1", port, "docs/a.txt", "user", "secret")),
              stamp.toLocalTime());
    EXPECT_EQ(SynFtpGetFileDateTime("127.0.0.1", port, "docs/A.TXT", "user", "secret"), 0.0);
    EXPECT_EQ(SynFtpGetFileDateTime("127.0.0.1", port, "docs/none.txt", "user", "secret"), 0.0);

    EXPECT_FALSE(SynFtpGetFileList("127.0.0.1", port, "user", "wrong", "docs", &list));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(SynFtpGetFileList("127.0.0.1", port, "user", "secret", "docs", nullptr));
}

TEST_F(FtpTest, ClientSession)
{
    TFTPSend f;
    f.TargetHost = "127.0.0.1";
    f.TargetPort = port;
    f.UserName = "user";
    f.Password = "secret";
    ASSERT_TRUE(f.Login()) << f.LastError.toStdString();
    EXPECT_EQ(f.GetCurrentDir(), "/");
    EXPECT_TRUE(f.CreateDir("new"));
    EXPECT_TRUE(f.ChangeWorkingDir("new"));
    EXPECT_EQ(f.GetCurrentDir(), "/new");
    f.DataStream = "first";
    EXPECT_TRUE(f.StoreFile("n.txt", false));
    f.DataStream = "+more";
    EXPECT_TRUE(f.AppendFile("n.txt"));
    EXPECT_TRUE(f.RenameFile("n.txt", "m.txt"));
    EXPECT_TRUE(f.ChangeToParentDir());
    EXPECT_TRUE(f.List("new", false));
    ASSERT_EQ(f.FtpList.size(), 1u);
    EXPECT_EQ(f.FtpList[0]->Filename, "m.txt");
    EXPECT_TRUE(f.RetrieveFile("new/m.txt", false));
    EXPECT_EQ(f.DataStream, QByteArray("first+more"));
    EXPECT_TRUE(f.List("", true));
    QStringList names;
    for (auto& r : f.FtpList) names << r->Filename;
    names.sort();
    EXPECT_EQ(names, QStringList({"docs", "new"}));
    // Size and time in one request, after a listing left the session in ASCII
    // mode and again in binary mode; nothing for a missing file.
    TDateTime alone = 0;
    ASSERT_TRUE(f.ModifyTime("new/m.txt", false, alone));
    for (int round = 0; round < 2; ++round) {
        qint64 size = 0;
        TDateTime time = 0;
        bool timeKnown = false;
        f.SizeAndModifyTime("new/m.txt", false, size, time, timeKnown);
        EXPECT_EQ(size, 10);
        EXPECT_TRUE(timeKnown);
        EXPECT_EQ(time, alone);
        f.SizeAndModifyTime("new/none.txt", false, size, time, timeKnown);
        EXPECT_EQ(size, -1);
        EXPECT_FALSE(timeKnown);
        EXPECT_EQ(time, 0.0);
    }
    QByteArray text;
    ASSERT_TRUE(f.NameListText("new", text));
    EXPECT_EQ(text.trimmed(), QByteArray("m.txt"));
    EXPECT_TRUE(f.NoOp());
    EXPECT_FALSE(f.ChangeWorkingDir("nowhere"));
    EXPECT_EQ(f.GetCurrentDir(), "/");
    EXPECT_FALSE(f.RetrieveFile("none.txt", false));
    EXPECT_TRUE(f.LastError.contains("127.0.0.1")) << f.LastError.toStdString();
    EXPECT_TRUE(f.DeleteFile("new/m.txt"));
    EXPECT_TRUE(f.DeleteDir("new"));
    EXPECT_FALSE(QDir(root.filePath("new")).exists());
    EXPECT_TRUE(f.Logout());
}

TEST(FtpListing, LineForms)
{
    struct Case {
        const char* line;
        bool mlsd;
        bool ok;
        const char* name;
        bool dir;
        qint64 size;
    } cases[] = {
        {"type=file;size=1234;modify=20240305102030;perm=r; report 1.xml", true, true, "report 1.xml", false, 1234},
        {"type=dir;sizd=4096;modify=20240305102030;perm=el; sub", true, true, "sub", true, 4096},
        {"type=cdir;modify=20240305102030; .", true, false, "", false, 0},
        {"-rw-r--r--   1 owner group      512 Mar  5  2021 old name.txt", false, true, "old name.txt", false, 512},
        {"drwxr-xr-x   2 owner group     4096 Jan 10 09:15 folder", false, true, "folder", true, 4096},
        {"lrwxrwxrwx   1 owner group        7 Jan 10 09:15 link -> target", false, true, "link", false, 7},
        {"total 12", false, false, "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TFTPListRec r;
        EXPECT_EQ(ParseFTPListLine(c.line, r, c.mlsd), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(r.Filename, c.name);
        EXPECT_EQ(r.Directory, c.dir);
        EXPECT_EQ(r.FileSize, c.size);
        EXPECT_EQ(r.OriginalLine, c.line);
    }
    TFTPListRec r;
    ASSERT_TRUE(ParseFTPListLine("-rw-r--r--   1 o g 512 Mar  5  2021 x", r, false));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", r.FileTime), "2021-03-05 00:00");
    // MLSD times are UTC, with or without a fraction; a time that is none
    // leaves the entry without one.
    const QDateTime utc(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC);
    const struct {
        const char* modify;
        bool known;
    } times[] = {{"20240305102030", true}, {"20240305102030.250", true}, {"2024030510203x", false},
                 {"20240230102030", false}, {"2024030510", false}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.modify);
        TFTPListRec m;
        ASSERT_TRUE(ParseFTPListLine(QStringLiteral("type=file;size=1;modify=%1; f").arg(t.modify), m, true));
        if (t.known)
            EXPECT_EQ(DateTimeToQDateTime(m.FileTime), utc.toLocalTime());
        else
            EXPECT_EQ(m.FileTime, 0.0);
    }
}

}  // namespace
