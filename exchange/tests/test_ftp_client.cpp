// The FTP operations in their three client configurations against a real
// server (pyftpdlib): listing, probing, folders, names, failures.
#include "core/HttpClient.h"
#include "core/StringList.h"
#include "exchange/FtpClient.h"
#include "exchange/tests/ftp_test_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates the missing folders above the file first. A failed ASSERT_TRUE leaves only this helper,
// not the calling test. The file is closed on return, so the server sees its full size.
void WriteInFolder(const QString& name, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(name).path());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Each TEST_P runs once per engine against a fresh server and folder tree. SetUp() logs in and
// then empties the server's command log, so a test that inspects Commands() sees only the requests
// it caused itself.
class FtpClientTest : public ::testing::TestWithParam<TFTPEngine> {
protected:
    void SetUp() override
    {
        root = dir.filePath("root");
        // The sizes matter to the DirSize() checks: order.xml 4, order.txt 4, deep.xml 10 and the
        // Cyrillic name 2 bytes. The two temporary files of 5 bytes differ in the case of their
        // extension and must not be counted.
        WriteInFolder(root + "/orders/order.xml", "<o/>");
        WriteInFolder(root + "/orders/order.txt", "text");
        WriteInFolder(root + "/orders/part._ZNFTPTEMP_x.ZNFTPTMP", "12345");
        WriteInFolder(root + "/orders/PART2.znftptmp", "12345");
        WriteInFolder(root + "/orders/Sub/deep.xml", "0123456789");
        WriteInFolder(root + "/orders/Заказ номер 1.xml", "ru");
        QDir().mkpath(root + "/a/B");
        ASSERT_TRUE(srv.Run(root));
        // The client is set up after the server has started, because the port is known only then.
        c = std::make_unique<TznFTPClient>(GetParam());
        c->SetCurrHost("127.0.0.1");
        c->SetCurrPort(srv.PortText());
        c->SetCurrUsername("user");
        c->SetCurrPassword("secret");
        ASSERT_TRUE(c->Connect()) << c->Client()->LastError.toStdString();
        srv.ClearCommands();
    }
    // Members are destroyed in reverse order: the client goes first, then the server, and the
    // folder last, while nothing uses it any more.
    QTemporaryDir dir;
    QString root;
    ftptest::Server srv;
    std::unique_ptr<TznFTPClient> c;
};

TEST_P(FtpClientTest, ListsFilesAndFoldersByTheirKind)
{
    QStringList files, dirs;
    // The mask is in upper case and the files end in .xml, so matching must ignore case. deep.xml
    // stays out because it lies in a subfolder. The result is sorted since the server's order is
    // not relied on.
    c->GetFileList(files, "/orders", "*.XML");
    files.sort();
    EXPECT_EQ(files, (QStringList{"order.xml", "Заказ номер 1.xml"}));
    c->GetDirList(dirs, "/orders");
    EXPECT_EQ(dirs, QStringList{"Sub"});
    // The size total leaves out temporary files in any letter case.
    EXPECT_EQ(c->DirSize("/orders"), 4 + 4 + 10 + 2);
    // With false the subfolder is left out: order.xml 4 plus the Cyrillic name 2 gives 6, without
    // the 10 bytes of Sub/deep.xml. The total above does include them.
    EXPECT_EQ(c->DirSize("/orders", "*.xml", false), 4 + 2);
    TStringList lines;
    c->List(&lines, "/orders", true, "*.txt");
    ASSERT_EQ(lines.Count(), 1);
    // Only the end is compared, as a listing line may carry details before the name.
    EXPECT_TRUE(lines.Strings(0).endsWith("order.txt"));
}

// The upload's check for its temporary and target names finds what the full
// file listing finds, in any letter case, never a folder, without listing
// the folder's details.
TEST_P(FtpClientTest, FilesAmongFindsFilesByNameOnly)
{
    // found holds the expected names in upper case, the form FilesAmong() returns whatever the
    // case of the question or of the file. namesOnly marks the cases that a plain NLST can settle.
    struct Case {
        QStringList names;
        QStringList found;
        bool namesOnly;  // decided without the detailed listing
    };
    const Case cases[] = {
        {{"ORDER.XML", "none.xml"}, {"ORDER.XML"}, true},
        {{"заказ номер 1.xml"}, {"ЗАКАЗ НОМЕР 1.XML"}, true},
        {{"part2.ZNFTPTMP", "order.txt"}, {"PART2.ZNFTPTMP", "ORDER.TXT"}, true},
        {{"missing"}, {}, true},
        {{"sub"}, {}, false},  // a folder of that name is no file
    };
    for (const Case& k : cases) {
        srv.ClearCommands();
        QStringList got = c->FilesAmong("/orders/", k.names);
        got.sort();
        QStringList want = k.found;
        want.sort();
        EXPECT_EQ(got, want) << k.names.join(',').toStdString();
        bool listed = false;
        for (const QString& l : srv.Commands()) {
            // NLST gives names without their kind. A match such as "sub" may still be a folder, so
            // that case is allowed the detailed listing; the others must do without it.
            if (k.namesOnly) EXPECT_FALSE(l.startsWith("MLSD") || l.startsWith("LIST")) << l.toStdString();
            listed = listed || l.startsWith("NLST");
        }
        EXPECT_TRUE(listed);
    }
}

TEST_P(FtpClientTest, DirExistsAndForceDir)
{
    // Empty names and the roots exist without any request.
    for (const char* n : {"", "/", "\\", "  "}) EXPECT_TRUE(c->DirExists(n)) << n;
    // The fixture emptied the log, so an empty log proves that the names above were answered
    // locally.
    EXPECT_TRUE(srv.Commands().isEmpty());
    EXPECT_TRUE(c->DirExists("/a/b/"));  // any letter case
    EXPECT_FALSE(c->DirExists("/a/c"));
    // One make-directory request for the whole path, made when the last level is missing.
    srv.ClearCommands();
    // The trailing slash is dropped before the request, which otherwise keeps the path's own
    // letter case.
    c->ForceDir("/a/B/c/");
    QStringList mkd;
    for (const QString& l : srv.Commands())
        if (l.startsWith("MKD")) mkd << l;
    EXPECT_EQ(mkd, QStringList{"MKD /a/B/c"});
    EXPECT_TRUE(QFileInfo(root + "/a/B/c").isDir());
    // A missing middle level: the server refuses the one request.
    EXPECT_THROW(c->ForceDir("/x/y/z"), Exception);
    // The refused request leaves no part of the path behind.
    EXPECT_FALSE(QFileInfo::exists(root + "/x"));
}

TEST_P(FtpClientTest, ProbesRenamesAndDeletes)
{
    EXPECT_EQ(c->Size("/orders/order.txt"), 4);
    const QDateTime mtime = QFileInfo(root + "/orders/order.txt").lastModified();
    const QDateTime got = DateTimeToQDateTime(c->FileDate("/orders/order.txt"));
    // The server reports whole seconds while the local file time may have fractions, hence the
    // tolerance of one second.
    EXPECT_LE(std::abs(got.secsTo(mtime)), 1) << got.toString().toStdString();
    // With true the date is asked for in UTC; this is checked for Indy and Synapse only.
    if (GetParam() != ftpEnICS) {
        const QDateTime gmt = DateTimeToQDateTime(c->FileDate("/orders/order.txt", true));
        EXPECT_EQ(gmt.time().hour(), mtime.toUTC().time().hour());
    }
    c->Rename("/orders/order.txt", "/orders/renamed.txt");
    EXPECT_TRUE(QFile::exists(root + "/orders/renamed.txt"));
    c->Delete("/orders/renamed.txt");
    EXPECT_FALSE(QFile::exists(root + "/orders/renamed.txt"));
    c->MakeDir("/made");
    c->RemoveDir("/made");
    EXPECT_FALSE(QFileInfo::exists(root + "/made"));
    c->ChangeDir("/orders/Sub");
    // Going up from /orders/Sub must end in /orders, which the client's current folder confirms.
    c->ChangeDirUp();
    EXPECT_EQ(c->Client()->GetCurrentDir(), "/orders");
    EXPECT_TRUE(c->FTPCanResume());
}

TEST_P(FtpClientTest, FailuresCarryEachConfigurationsText)
{
    // Expected texts for Synapse and ICS. A null entry, and every case under Indy, sets no fixed
    // text: the operation may return normally or raise any non-empty message.
    struct Case {
        std::function<void()> op;
        const char *synapse, *ics;
    };
    const std::vector<Case> cases = {
        {[&] { c->Delete("/nothing"); }, "Не могу сделать запрос DeleteFile", "Не могу удалить файл (Dele)"},
        {[&] { c->MakeDir("/orders"); }, "Не могу сделать запрос CreateDir", "Не могу создать каталог на сервере (MkD)"},
        {[&] { c->RemoveDir("/nothing"); }, "Не могу сделать запрос DeleteDir", "Не могу удалить каталог на сервере (Rmd)"},
        {[&] { c->Rename("/nothing", "/x"); }, "Не могу сделать запрос RenameFile",
         "Не могу переименовать файл на сервере (Ren)"},
        {[&] { c->ChangeDir("/nothing"); }, "Не могу сделать запрос ChangeWorkingDir", nullptr},
        {[&] { c->FileDate("/nothing"); }, "Не могу сделать запрос MDTM", nullptr},
    };
    for (const Case& k : cases) {
        const char* want = GetParam() == ftpEnSynapse ? k.synapse : GetParam() == ftpEnICS ? k.ics : nullptr;
        try {
            // If the operation returns although a text was expected, the check after it fails;
            // otherwise the catch block compares the message.
            k.op();
            // Indy and ICS give 0 for an unknown file date.
            EXPECT_TRUE(want == nullptr) << want;
        } catch (const Exception& e) {
            if (want) EXPECT_EQ(e.Message(), QString::fromUtf8(want));
            else EXPECT_FALSE(e.Message().isEmpty());
        }
    }
    if (GetParam() == ftpEnICS) {
        // ICS reports an unknown size as 0, while the other two engines give -1, so a caller
        // cannot use one value for all three.
        EXPECT_EQ(c->Size("/nothing"), 0);
        EXPECT_EQ(c->FileDate("/nothing"), 0);
        try {
            // ICS offers no NOOP and must raise an ordinary Exception. ExceptionZnFtpThread is
            // caught first, because the general handler would otherwise take it and hide the
            // difference.
            c->Noop();
            ADD_FAILURE();
        } catch (const ExceptionZnFtpThread&) {
            ADD_FAILURE() << "an ordinary exception expected";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Не могу вызвать NOOP для TFTPClient. Обратитесь в техподдержку.");
        }
    } else {
        EXPECT_EQ(c->Size("/nothing"), -1);
        EXPECT_NO_THROW(c->Noop());
    }
}

TEST_P(FtpClientTest, NewEngineIsUnconnectedWithEmptySettings)
{
    EXPECT_TRUE(c->Connected());
    c->SetConnected(true);  // already: sends nothing
    EXPECT_TRUE(srv.Commands().isEmpty());
    // Setting the engine, even to the one in use, replaces the client: the connection and the host
    // and user name are gone, and passive mode is on. Settings therefore have to be made after
    // this call.
    c->SetEngine(GetParam());
    EXPECT_FALSE(c->Connected());
    EXPECT_EQ(c->GetCurrHost(), "");
    EXPECT_EQ(c->GetCurrUsername(), "");
    EXPECT_TRUE(c->GetCurrPassive());
    c->SetCurrPort(" 2121 ");
    // Indy trims the port text when it is set; the other two keep the blanks as given.
    EXPECT_EQ(c->GetCurrPort(), GetParam() == ftpEnIndy ? "2121" : " 2121 ");
}

// Runs the whole fixture three times, under test names that begin with Engines/FtpClientTest.
INSTANTIATE_TEST_SUITE_P(Engines, FtpClientTest, ::testing::Values(ftpEnIndy, ftpEnSynapse, ftpEnICS));

TEST(FtpClient, RemoteSeparatorAndUnknownEngine)
{
    // Outer blanks are trimmed and an empty name stays empty, so it does not turn into the root.
    // The added separator follows the path's own style: "a\b" gets a backslash, "a/b" a slash, and
    // an existing one is not doubled.
    const std::vector<std::pair<QString, QString>> cases = {
        {"", ""}, {"  ", ""}, {"a", "a/"}, {" a/b ", "a/b/"}, {"a/", "a/"}, {"a\\b", "a\\b\\"}, {"a\\", "a\\"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(IncludeRemoteSeparator(in), out) << in.toStdString();
    // 7 matches none of the engines. Construction still succeeds and Connect() is what raises,
    // here with ExceptionZnFtpThread.
    TznFTPClient c(TFTPEngine(7));
    try {
        c.Connect();
        ADD_FAILURE();
    } catch (const ExceptionZnFtpThread& e) {
        EXPECT_EQ(e.Message(), "Неизвестный тип FTP-клиента, либо FTP-клиент не создан");
    }
}

TEST(FtpClient, ParsesDosAndIisListings)
{
    struct Case {
        const char* line;
        bool ok, dir;
        const char* name;
        qint64 size;
        const char* time;
    };
    // The rows cover both year forms and the 12-hour clock: 24 becomes 2024 and 99 becomes 1999,
    // 11:05PM is 23:05 and 12:00AM is 00:00. Names keep their inner spaces and a folder has size
    // 0. The Unix line has a year in place of a time, which gives midnight, and the "total" line
    // is no entry.
    const Case cases[] = {
        {"01-15-24  10:30AM       <DIR>          Папка с пробелом", true, true, "Папка с пробелом", 0, "2024-01-15 10:30"},
        {"12-31-99  11:05PM                 1234 report 1.xml", true, false, "report 1.xml", 1234, "1999-12-31 23:05"},
        {"07-04-2023  12:00AM            5 a.txt", true, false, "a.txt", 5, "2023-07-04 00:00"},
        {"-rw-r--r--   1 u g   42 Jan  5  2021 plain.txt", true, false, "plain.txt", 42, "2021-01-05 00:00"},
        {"total 12", false, false, "", 0, ""},
    };
    for (const Case& k : cases) {
        TFTPListRec r;
        ASSERT_EQ(ParseFTPListLine(QString::fromUtf8(k.line), r, false), k.ok) << k.line;
        // For a line that is not an entry the record is not looked at.
        if (!k.ok) continue;
        EXPECT_EQ(r.Directory, k.dir) << k.line;
        EXPECT_EQ(r.Filename, QString::fromUtf8(k.name));
        EXPECT_EQ(r.FileSize, k.size);
        EXPECT_EQ(DateTimeToQDateTime(r.FileTime).toString("yyyy-MM-dd HH:mm"), k.time);
    }
}

TEST(FtpClient, TlsIsAskedForAndAPlainServerRefusesIt)
{
    QTemporaryDir d;
    ftptest::Server srv;
    ASSERT_TRUE(srv.Run(d.path()));
    TznFTPClient c(ftpEnIndy);
    c.SetCurrHost("127.0.0.1");
    c.SetCurrPort(srv.PortText());
    c.SetCurrUsername("user");
    c.SetCurrPassword("secret");
    c.SetCurrUseTLS(true);
    // Connect() reports the failed TLS request by returning false, not by raising; the text is
    // left in LastError.
    EXPECT_FALSE(c.Connect());
    // The server knows no AUTH: the log-on never went out in the clear.
    for (const QString& l : srv.Commands()) EXPECT_FALSE(l.startsWith("PASS") || l.startsWith("USER")) << l.toStdString();
    // LastError is text that a user may see, so the password must not be part of it.
    EXPECT_FALSE(c.Client()->LastError.contains("secret"));
}

}  // namespace
