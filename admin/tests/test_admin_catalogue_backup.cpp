// The file catalogue window and the backup copies, on a test database.
#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "core/LogFile.h"
#include "settings/AppIniFile.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "admin/DBFilesDialog.h"
#include "admin/RezervForm.h"
#include "datamodule/FileCatalog.h"
#include "db/testing/DbTestFixture.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

namespace {

// Messages caught by the hint handler of CatalogueWindow, oldest first. It is global so that the
// handler needs no capture; SetUp empties it, and most checks look at the last entry.
QStringList g_hints;

// QApplication keeps references to argc and argv for its whole life, so they are static. The
// application is created once and never deleted, which lets every test call this without harm.
void EnsureGuiApp() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // The offscreen platform lets the tests run without a display; a value already set in the
    // environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
}

// Creates missing parent folders and overwrites an existing file. The data is flushed when f goes
// out of scope, so the file is complete on return. A failed ASSERT leaves this helper only, not
// the calling test.
void Touch(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// The window with the user's answers given in advance.
class TestCatalogue : public TznDBFilesInterfaceDialogForm {
public:
    using TznDBFilesInterfaceDialogForm::TznDBFilesInterfaceDialogForm;
    QStringList files;
    QString folder;
    // A queue of answers: each AskText call takes the first one, and an empty queue acts as the
    // user pressing Cancel.
    QStringList texts;
    bool createNamed = true;
    bool confirm = true;

protected:
    QStringList AskFilesToAdd(const QString&) override { return files; }
    QString AskDiskFolder(const QString&, const QString&) override { return folder; }
    bool AskText(const QString&, QString& value) override {
        if (texts.isEmpty()) return false;
        value = texts.takeFirst();
        return true;
    }
    // Always accepts the question; createNamed decides whether the folder's own name becomes part
    // of the stored names.
    bool AskImportParams(bool& create) override {
        create = createNamed;
        return true;
    }
    bool Confirm(const QString&) override { return confirm; }
};

class CatalogueWindow : public DbTest {
protected:
    void SetUp() override {
        EnsureGuiApp();
        // The checks below count files and compare whole lists, so rows left by an earlier test
        // would break them.
        Exec("delete from db_files");
        files = std::make_unique<TDBFiles>(DB());
        g_hints.clear();
        // Returning null means that no hint object was made; the message is just recorded.
        SetHintHandler([](const QString& msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            g_hints << msg;
            return nullptr;
        });
        // Grants every right. A test that needs a refusal installs its own check before it builds
        // the window.
        SetAccessRightCheck([](const QString&) { return true; });  // an administrator
    }
    // Both handlers are process-wide, so they are cleared to keep them from reaching the tests
    // that follow.
    void TearDown() override {
        SetHintHandler({});
        SetAccessRightCheck({});
    }
    // Reads the names through the catalogue object and not from the window's tree, so it shows
    // what was really stored.
    QStringList Stored() {
        QStringList list;
        files->DBFileList(QString(), list);
        return list;
    }
    std::unique_ptr<TDBFiles> files;
};

}  // namespace

// Types follow from the extension whatever its case, as "a.QRSA" shows, and a name without one
// gives an empty type. Passing false as the second argument asks about a folder instead of a file.
TEST(CatalogueNames, TypeNamesAndExportPaths) {
    const struct { const char* name; const char* type; } types[] = {
        {"exe\\orvcash.exe", "Приложение"}, {"r\\a.qrs", "Отчет QuickReport"}, {"a.QRSA", "Отчет QuickReport"},
        {"a.fr3", "Отчет FastReport"},      {"a.frf", "Отчет FastReport"},  {"a.xls", "Отчет Excel"},
        {"s\\x.pas", "Скрипт PAS"},         {"a.ini", "INI"},               {"noext", ""},
    };
    for (const auto& t : types) EXPECT_EQ(DBFileTypeName(QString::fromUtf8(t.name)), QString::fromUtf8(t.type)) << t.name;
    EXPECT_EQ(DBFileTypeName("x", false), QStringLiteral("Виртуальная папка"));

    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    // Catalogue names use backslashes; the export path is the cleaned root plus the same parts
    // joined by forward slashes.
    EXPECT_EQ(DBFileExportPath(dir.path(), "reports\\a\\b.fr3"), root + "/reports/a/b.fr3");
    // Each of these names is refused with an empty path: parent steps, a leading slash of either
    // kind, a drive letter, "." or empty parts, and the empty name. The second one, a\..\..\evil,
    // first goes down one level and then up two, so it would end outside the root.
    for (const char* bad : {"..\\evil.txt", "a\\..\\..\\evil", "\\etc\\passwd", "c:\\x.txt", "a\\.\\b", "a\\\\b", "", "/etc/x"})
        EXPECT_TRUE(DBFileExportPath(dir.path(), QString::fromUtf8(bad)).isEmpty()) << bad;
}

// Covers both layers of the restriction: the disabled actions, and the methods behind them when
// they are called directly.
TEST_F(CatalogueWindow, WithoutTheAdministratorsRightTheCatalogueIsReadOnly) {
    files->DBFileFromStream("repo\\x.txt", "x");
    // Refuses exactly one key, so what fails below can be put down to that right alone. It
    // replaces the check from SetUp before the window is built, because the action states are
    // examined straight after construction.
    SetAccessRightCheck([](const QString& key) { return key != QLatin1String("ADMIN:DBFILES"); });
    TestCatalogue w(nullptr, true, files.get());
    for (QAction* a : {w.ActionCreateDir, w.ActionAddFiles, w.ActionAddDir, w.ActionCopy, w.ActionRename, w.ActionDelete})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    // Export only reads from the catalogue, so it stays available.
    EXPECT_TRUE(w.ActionExport->isEnabled());
    w.FocusNode(w.FindNode("repo\\x.txt"));
    // An answer is ready, so the rename stops because of the missing right and not because the
    // question looked cancelled.
    w.texts = {"repo\\y.txt"};
    w.RenameFile();
    w.DeleteFiles();
    EXPECT_EQ(Stored(), QStringList{"repo\\x.txt"});
    ASSERT_FALSE(g_hints.isEmpty());
    EXPECT_EQ(g_hints.last(), QStringLiteral("Запрещена операция для данной группы пользователей"));
}

// The same disk folder is added twice under "repo", first keeping its own name and then without
// it, so the two runs store under different names and do not collide.
TEST_F(CatalogueWindow, AddingAFolderWithAndWithoutItsOwnName) {
    QTemporaryDir disk;
    Touch(disk.path() + "/Reports/a/b.fr3", "report");
    Touch(disk.path() + "/Reports/c.pas", "begin end.");
    files->DBFileFromStream("repo\\x.txt", "x");
    TestCatalogue w(nullptr, false, files.get());
    ASSERT_NE(w.FindNode("repo"), nullptr);
    // The focused node decides where new files go.
    w.FocusNode(w.FindNode("repo"));
    w.folder = disk.path() + "/Reports";
    w.createNamed = true;
    w.AddDir();
    EXPECT_TRUE(files->DBFileExists("repo\\Reports\\a\\b.fr3"));
    EXPECT_TRUE(files->DBFileExists("repo\\Reports\\c.pas"));
    ASSERT_FALSE(g_hints.isEmpty());
    // The two files are a/b.fr3 and c.pas; subfolders are walked but not counted.
    EXPECT_EQ(g_hints.last(), QStringLiteral("Операция завершена. Добавлено файлов: 2"));
    QByteArray back;
    files->DBFileToStream("repo\\Reports\\a\\b.fr3", back);
    EXPECT_EQ(back, "report");  // stored packed, read back whole

    // The focus is set again so that the second run starts from "repo" wherever the first one left
    // it.
    w.FocusNode(w.FindNode("repo"));
    w.createNamed = false;
    w.AddDir();
    EXPECT_TRUE(files->DBFileExists("repo\\a\\b.fr3"));
    // The folder entry sums what lies below it.
    TFileNode* repo = w.FindNode("repo");
    ASSERT_NE(repo, nullptr);
    // One file was there at the start, and each of the two runs added two: 1 + 2 + 2 = 5.
    EXPECT_EQ(repo->Data.FilesCNT, 5);
    // x.txt holds 1 byte, "report" 6 and "begin end." 10, so the sum is 1 + 2 * 16 = 33. These are
    // the original sizes, not the packed ones.
    EXPECT_EQ(repo->Data.Filesize, 1 + 2 * (6 + 10));
    EXPECT_FALSE(repo->Data.IsFile);

    // Single files go into the folder of the selected file.
    w.FocusNode(w.FindNode("repo\\x.txt"));
    Touch(disk.path() + "/one.ini", "[a]");
    // The second path does not exist: it has to be reported by name without stopping the first
    // from being stored.
    w.files = {disk.path() + "/one.ini", disk.path() + "/missing.ini"};
    w.AddFiles();
    EXPECT_TRUE(files->DBFileExists("repo\\one.ini"));
    EXPECT_TRUE(g_hints.contains(QStringLiteral("Файл \"%1\" не найден").arg(disk.path() + "/missing.ini")));
    EXPECT_EQ(w.FocusedNode(), w.FindNode("repo\\one.ini"));
}

// The steps build on each other: each one works with the names and the focus left by the one
// before, so they cannot be reordered freely.
TEST_F(CatalogueWindow, DeleteCopyRenameAndFolders) {
    for (const char* n : {"rep\\Reports\\a.fr3", "rep\\Reports\\sub\\b.fr3", "rep\\keep.pas"})
        files->DBFileFromStream(QString::fromUtf8(n), "data");
    TestCatalogue w(nullptr, false, files.get());

    // A copy onto a name that differs only in case is a copy onto itself.
    w.FocusNode(w.FindNode("rep\\keep.pas"));
    w.texts = {"REP\\KEEP.PAS"};
    w.CopyFile();
    // The refusal must also leave the list at its three names, which the next check confirms.
    EXPECT_EQ(g_hints.last(), QStringLiteral("Нельзя копировать файл в самого себя"));
    EXPECT_EQ(Stored().size(), 3);
    w.texts = {"rep\\copy.pas"};
    w.CopyFile();
    EXPECT_TRUE(files->DBFileExists("rep\\copy.pas"));
    // The new copy takes the focus, and the renames below rely on that: they act on copy.pas
    // without selecting it.
    EXPECT_EQ(w.FocusedNode(), w.FindNode("rep\\copy.pas"));

    // Renaming onto an existing name is refused; folders cannot be renamed.
    w.texts = {"rep\\keep.pas"};
    w.RenameFile();
    EXPECT_EQ(g_hints.last(), QStringLiteral("Файл с именем \"rep\\keep.pas\" существует"));
    w.texts = {"rep\\moved\\copy2.pas"};
    w.RenameFile();
    // The target folder "moved" did not exist before; folders come from the stored names, so
    // renaming into one is enough to create it.
    EXPECT_FALSE(files->DBFileExists("rep\\copy.pas"));
    EXPECT_TRUE(files->DBFileExists("rep\\moved\\copy2.pas"));
    w.FocusNode(w.FindNode("rep\\Reports"));
    // The answer queue is empty by now, so the message shows that a folder is turned down for
    // being a folder, not for want of a new name.
    w.RenameFile();
    EXPECT_TRUE(g_hints.last().startsWith(QStringLiteral("Выделяемый объект должен быть файлом. Каталоги")));

    // A folder made by hand lives in the tree only until the next reload.
    w.FocusNode(w.FindNode("rep"));
    w.texts = {"empty"};
    w.CreateDir();
    ASSERT_NE(w.FindNode("rep\\empty"), nullptr);
    // InitRoot rebuilds the tree from the stored files, and the empty folder has no row to bring
    // it back.
    w.InitRoot();
    EXPECT_EQ(w.FindNode("rep\\empty"), nullptr);

    // Deleting a folder deletes every file below it.
    w.FocusNode(w.FindNode("rep\\Reports"));
    // The confirmation is answered yes by default. Two files lie below the folder, a.fr3 and
    // sub\b.fr3, which gives the 2 in the final message.
    w.DeleteFiles();
    EXPECT_EQ(Stored(), (QStringList{"rep\\keep.pas", "rep\\moved\\copy2.pas"}));
    EXPECT_EQ(w.FindNode("rep\\Reports"), nullptr);
    EXPECT_EQ(g_hints.last(), QStringLiteral("Операция завершена, удалено файлов: 2"));
}

TEST_F(CatalogueWindow, SortingExportAndChoosing) {
    // The date of storing is set by the database: b is stored before a.
    files->DBFileFromStream("b.pas", "1");
    // The pause makes the two storing times differ, since sorting by equal times would prove
    // nothing.
    QThread::msleep(30);
    files->DBFileFromStream("a.pas", "22");
    files->DBFileFromStream("dir\\c.pas", "333");
    // A name no window could have stored, as another program might.
    Exec("insert into db_files(filename, filesize, packed_type, filedata) values ('..\\evil.txt', 1, 0, 'x')");
    TestCatalogue w(nullptr, true, files.get());
    // Lists the top level as currently sorted, so every check below reads the order afresh. The
    // cast relies on the tree holding only TFileNode items.
    auto order = [&] {
        QStringList names;
        for (int i = 0; i < w.TreeView->topLevelItemCount(); ++i)
            names << static_cast<TFileNode*>(w.TreeView->topLevelItem(i))->Data.Filename;
        return names;
    };
    // Sorted by the date of storing: b.pas comes before a.pas although its name is later in the
    // alphabet, so a sort by name would fail here.
    w.TreeView->sortByColumn(5, Qt::AscendingOrder);
    EXPECT_LT(order().indexOf("dir"), order().indexOf("a.pas"));  // folders first
    EXPECT_LT(order().indexOf("b.pas"), order().indexOf("a.pas"));
    w.TreeView->sortByColumn(5, Qt::DescendingOrder);
    EXPECT_LT(order().indexOf("dir"), order().indexOf("a.pas"));  // whatever the direction
    EXPECT_LT(order().indexOf("dir"), order().indexOf("b.pas"));
    EXPECT_GT(order().indexOf("b.pas"), order().indexOf("a.pas"));

    QTemporaryDir out;
    // The target is one level below the temporary folder, so a file that climbed out with ".."
    // would land in out, where the test can look for it.
    QDir(out.path()).mkdir("export");
    w.folder = out.path() + "/export";
    // The selection includes the row named ..\evil.txt. It is skipped, and the count of 3 covers
    // a.pas, b.pas and dir\c.pas.
    w.TreeView->selectAll();
    w.ExportFiles();
    EXPECT_TRUE(QFile::exists(out.path() + "/export/dir/c.pas"));
    EXPECT_TRUE(QFile::exists(out.path() + "/export/a.pas"));
    EXPECT_FALSE(QFile::exists(out.path() + "/evil.txt"));
    EXPECT_EQ(g_hints.last(), QStringLiteral("Операция завершена, скопировано файлов: 3"));

    // Dialog mode: choosing needs a file.
    w.FocusNode(w.FindNode("dir"));
    auto* ok = w.findChild<QPushButton*>("BtnOk");
    ASSERT_NE(ok, nullptr);
    // click() runs the handler before it returns, so the hint and the chosen name can be checked
    // right away.
    ok->click();
    EXPECT_EQ(g_hints.last(), QStringLiteral("Необходимо выделить выбираемый файл"));
    EXPECT_TRUE(w.ChosenFile().isEmpty());
    w.FocusNode(w.FindNode("dir\\c.pas"));
    ok->click();
    EXPECT_EQ(w.ChosenFile(), QStringLiteral("dir\\c.pas"));
    // The first click, on a folder, chose nothing; the second chooses the file and also closes the
    // dialog as accepted.
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

// ---------------------------------------------------------------- backup

class Backup : public DbTest {
protected:
    void SetUp() override {
        EnsureGuiApp();
        // The backup code asks this provider for its connection data. Without a test server the
        // Server field stays empty, which stands for a local database.
        SetBackupSourceProvider([] {
            TBackupSource s;
            if (TestServer::Enabled()) {
                s.Server = TestServer::Host();
                s.UserName = TestServer::User();
                s.Password = TestServer::Password();
            }
            s.DatabaseName = Database()->Path();
            return s;
        });
    }
    // The provider is global, so it is removed after each test.
    void TearDown() override { SetBackupSourceProvider({}); }
    // A folder the server can write into.
    QString Folder() {
        // The folder lies beside the test database and is shared by the tests of this fixture, so
        // those that count files exactly make a subfolder of their own.
        QString dir = Database()->Folder() + "/backups";
        QDir().mkpath(dir);
        // The server may run as another system user than the tests, so others are given write and
        // search rights too.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                       QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
        return dir;
    }
};

TEST(BackupNames, BannerAndDefaultName) {
    // The line is filled to 40 characters: " Старт " takes 7, which leaves 33, split into 16 on
    // the left and 17 on the right. An odd remainder gives the extra sign to the right side.
    EXPECT_EQ(BackupBannerLine(QStringLiteral(" Старт ")), QString(16, '=') + " Старт " + QString(17, '='));
    EXPECT_EQ(BackupBannerLine(QStringLiteral(" Файл создан ")).size(), 40);
    // Text already longer than the line is returned as it is, neither cut nor padded.
    EXPECT_EQ(BackupBannerLine(QString(50, 'x')), QString(50, 'x'));
    // The name goes down to minutes only, so two copies in one minute would get the same default
    // name; a later test covers that case.
    EXPECT_TRUE(DefaultBackupFileName(EncodeDate(2026, 12, 13) + EncodeTime(9, 5, 0, 0))
                    .endsWith("_data_13.12.2026-09.05.fbk"));
}

// Where a copy goes when none was chosen, who must be able to write there,
// and the service's failures in Russian.
TEST(BackupNames, TheOfferedFolderItsWriterAndTheServiceErrorsInRussian) {
    EnsureGuiApp();
    TBackupSource server;
    server.Server = "192.168.1.5";
    server.DatabaseName = "/var/lib/firebird/3.0/data/shop.fdb";
    // With a server and a full path, the offer is the folder that holds the database.
    EXPECT_EQ(DefaultBackupFolder(server), QStringLiteral("/var/lib/firebird/3.0/data"));
    EXPECT_EQ(BackupWriterUser(server), QStringLiteral("firebird"));
    EXPECT_TRUE(BackupFolderNote(server).contains(QStringLiteral("системному пользователю «firebird», от имени которого "
                                                                 "работает сервер Firebird на компьютере «192.168.1.5»")))
        << BackupFolderNote(server).toStdString();
    TBackupSource alias = server;
    alias.DatabaseName = "shop";  // an alias of the server's: its folder is unknown here
    EXPECT_EQ(DefaultBackupFolder(alias), GetAppDataFolder());
    TBackupSource local;
    // No server name means that the program itself writes the copy, so the offer is its own data
    // folder and the note speaks of this program instead of a system user.
    local.DatabaseName = "/home/shop/shop.fdb";
    EXPECT_EQ(DefaultBackupFolder(local), GetAppDataFolder());
    EXPECT_TRUE(BackupFolderNote(local).contains(QStringLiteral("от имени которого работает эта программа")));

    const QString folder = "/var/lib/firebird/3.0/backup";
    // Each row gives the error codes, the service's English text and a fragment that the Russian
    // message must contain. Only a fragment is compared, so the wording around it may change.
    const struct { std::vector<int64_t> codes; const char* text; const char* russian; } errors[] = {
        {{336330817, 336330835}, "cannot open backup file /var/lib/firebird/3.0/backup/x.fbk.part\n-Exiting before completion due to errors",
         "Не удалось создать файл резервной копии в каталоге «/var/lib/firebird/3.0/backup»: каталог должен существовать на "
         "сервере и быть доступен для записи системному пользователю «firebird»"},
        {{335544344, 335544737}, "I/O error during \"write\" operation for file \"x.fbk.part\"\n-No space left on device",
         "Не удалось дописать резервную копию в каталог «/var/lib/firebird/3.0/backup»"},
        {{335544472}, "Your user name and password are not defined. Ask your database administrator to set up a Firebird login.",
         "не принял имя пользователя и пароль"},
        {{335544788}, "Unable to perform operation\n-You must be either SYSDBA or owner of the database", "Нет прав на резервное копирование"},
        {{335544344, 335544734}, "I/O error during \"open\" operation for file \"/x.fdb\"", "не может открыть базу данных «/var/lib/firebird/3.0/data/shop.fdb»"},
        {{335544721}, "Unable to complete network request to host \"192.168.1.5\".", "Нет связи со службой резервного копирования сервера Firebird «192.168.1.5»"},
        {{336330890}, "gbak: some other failure", "прервала работу с ошибкой"},
    };
    for (const auto& e : errors) {
        // Folder and server are the same for each row, which is why the expected texts can name
        // them.
        const QString text = BackupErrorText(e.codes, QString::fromUtf8(e.text), folder, server);
        EXPECT_TRUE(text.contains(QString::fromUtf8(e.russian))) << text.toStdString();
        // No English besides the names it quotes and the server's own.
        const QString words = QString(text).remove(QRegularExpression("«[^»]*»")).remove("Firebird");
        // Quoted names and the word Firebird are removed first; after that, three Latin letters in
        // a row count as leftover English. Shorter groups are let through.
        EXPECT_FALSE(words.contains(QRegularExpression("[A-Za-z]{3,}"))) << "English left: " << text.toStdString();
    }
}

// Goes through the whole life of a copy: two made one after the other, one replacing an older
// file, and one restored with gbak and compared with the source.
TEST_F(Backup, CopiesInTheSameMinuteKeepEachOtherAndRestore) {
    QString dir = Folder();
    EXPECT_EQ(BackupDatabase(dir, false), QString());
    // An empty result means success. The second call usually falls into the same minute as the
    // first, so it has to find another name and not overwrite the first copy.
    EXPECT_EQ(BackupDatabase(dir, false), QString());
    QStringList made = QDir(dir).entryList({"*.fbk"}, QDir::Files, QDir::Name);
    // At least two and not exactly two, because the folder may hold copies from other tests. It is
    // an ASSERT since made.first() is used later.
    ASSERT_GE(made.size(), 2) << made.join(",").toStdString();
    // A copy holds the whole shop: no other user of the machine reads it.
    for (const QString& f : made)
        EXPECT_EQ(QFile::permissions(dir + "/" + f) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            << f.toStdString() << " " << std::oct << int(QFile::permissions(dir + "/" + f));
    // Only the name part of a requested name counts; an existing file of that
    // name is replaced once the new copy is done.
    Touch(dir + "/shop.fbk", "old");
    EXPECT_EQ(BackupDatabase(dir, false, "/somewhere/else/shop.fbk"), QString());
    // The old file had 3 bytes, so a size above 1000 shows that it was really replaced.
    EXPECT_GT(QFileInfo(dir + "/shop.fbk").size(), 1000);
    // Exactly one name begins with "shop": neither an unfinished file nor a renamed second copy is
    // left beside it.
    EXPECT_EQ(QDir(dir).entryList({"shop*"}, QDir::Files).size(), 1);

    // gbak restores the copy into a database with the same tables.
    QString restored = Database()->Folder() + "/restored.fdb";
    // -c makes gbak create a database from the copy. With a server the target is written as
    // host:path and login data is added; otherwise a plain path is enough.
    QStringList args{"-c"};
    if (TestServer::Enabled())
        args << "-user" << TestServer::User() << "-password" << TestServer::Password() << dir + "/" + made.first()
             << TestServer::Host() + ":" + restored;
    else
        args << dir + "/" + made.first() << restored;
    TTestProcess gbak;
    gbak.start("gbak", args);
    // Must finish before the exit code is read; two minutes leaves room for a slow machine.
    ASSERT_TRUE(gbak.waitForFinished(120000));
    ASSERT_EQ(gbak.exitCode(), 0) << gbak.readAllStandardError().toStdString();
    TFbDatabase copy;
    // Configure comes first, then the name is overwritten; in the other order the connection might
    // open the source database and compare it with itself.
    Database()->Configure(&copy);
    copy.DatabaseName = TestServer::Enabled() ? TestServer::Host() + ":" + restored : restored;
    copy.Open();
    QStringList restoredTables = copy.TableNames(), tables = DB()->TableNames();
    // The order in which tables are listed is not part of the check, so both lists are sorted.
    restoredTables.sort();
    tables.sort();
    EXPECT_EQ(restoredTables, tables);
    // Two empty lists would also be equal; this makes sure that there was something to compare.
    EXPECT_GT(tables.size(), 50);
    copy.Close();
}

// A folder the server cannot write: the memo and the result say so in
// Russian, naming the folder and who must be able to write it; the
// service's own English goes to the backup log only. The window offers the
// database's folder, not the program's.
TEST_F(Backup, AFolderTheServerCannotWriteIsNamedInRussian) {
    // This folder is never created, so the service cannot open its file there.
    const QString dir = Database()->Folder() + "/no_such_folder";
    // The program's own folder, which an earlier version kept as the folder of every database.
    ASSERT_NE(AppIniFile(), nullptr);
    // Written before the form is built, because the form has to decide at construction whether to
    // offer this saved folder.
    AppIniFile()->WriteString("bd_backup", "Dir", GetAppDataFolder());
    TRezervForm form;
    EXPECT_EQ(form.EditDir->text(), TestServer::Enabled() ? Database()->Folder() : GetAppDataFolder());
    EXPECT_FALSE(form.LabelWriter->text().isEmpty());
    form.EditDir->setText(dir);
    const QDir logs(GetLogFilesDir() + "backup");
    // The names present beforehand are remembered so that the log written by this run can be told
    // apart from older ones.
    const QStringList logsBefore = logs.entryList({"*.log"}, QDir::Files);
    form.BtnBackupClick();
    // The click only starts the backup; WaitForEnd returns when it is over, and until then the
    // result and memo are not final.
    form.WaitForEnd();
    const QString expected = QStringLiteral("Не удалось создать файл резервной копии в каталоге «%1»").arg(dir);
    EXPECT_TRUE(form.FBackupResult.startsWith(expected)) << form.FBackupResult.toStdString();
    EXPECT_TRUE(form.FBackupResult.contains(BackupWriterUser(CurrentBackupSource())));
    const QString memo = form.Memo->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("Ошибка: ") + expected)) << memo.toStdString();
    EXPECT_FALSE(memo.contains("cannot open", Qt::CaseInsensitive)) << memo.toStdString();
    EXPECT_FALSE(memo.contains("Exiting before completion")) << memo.toStdString();
    QString log;
    // Walks from the newest log to older ones and stops after the first that was not there before.
    // Reading starts with the newest, so the new log is normally the first and only one read.
    for (const QString& name : logs.entryList({"*.log"}, QDir::Files, QDir::Time)) {
        QFile f(logs.filePath(name));
        if (f.open(QIODevice::ReadOnly)) log += QString::fromUtf8(f.readAll());
        if (!logsBefore.contains(name)) break;
    }
    // The English text is missing from the memo but must be kept here, where a maintainer can look
    // for the cause.
    EXPECT_TRUE(log.contains("cannot open backup file")) << log.toStdString();
}

// The window with the answer to its question given in advance.
class TestRezervForm : public TRezervForm {
public:
    // The answers can be changed between runs of the same form. canCut set to false plays a server
    // whose service cannot be stopped, and asked keeps each question so that a test can check both
    // its text and how often it came.
    bool confirm = true;
    bool canCut = true;
    QStringList asked;

protected:
    bool CanCutService() const override { return canCut; }
    bool Confirm(const QString& text) override {
        asked << text;
        return confirm;
    }
};

// Firebird lets only the database's owner and the server's administrator
// make copies, and the workstations' shared login of a shop owns nothing: a
// script's run without the window gets the refusal in Russian, the shown
// window asks for the owner's login once and makes the copy with it.
class OwnerLoginForm : public TRezervForm {
public:
    // Counts the questions, since the test requires exactly one. The answer is the test server's
    // own login, which may make copies.
    int asked = 0;

protected:
    bool AskOwnerLogin(QString& User, QString& Password) override {
        ++asked;
        User = TestServer::User();
        Password = TestServer::Password();
        return true;
    }
};

TEST_F(Backup, TheWorkstationsLoginIsRefusedAndTheShownWindowAsksForTheOwners) {
    // A separate login that does not own the database; the provider below hands it out in place of
    // the usual one.
    TestLogin login(*Database());
    SetBackupSourceProvider([&login] {
        TBackupSource s;
        if (TestServer::Enabled()) s.Server = TestServer::Host();
        s.UserName = login.Name();
        s.Password = login.Password();
        s.DatabaseName = Database()->Path();
        return s;
    });
    // A folder of its own lets the test demand exact file lists; it is removed when the holder
    // goes out of scope.
    QTemporaryDir dirHolder(Folder() + "/ownerXXXXXX");
    const QString dir = dirHolder.path();
    // QTemporaryDir creates a folder open to its owner alone, so the wider rights of the shared
    // folder are copied onto it for the server's sake.
    QFile::setPermissions(dir, QFile::permissions(Folder()));
    const QString refusal = QStringLiteral("Нет прав на резервное копирование базы данных у пользователя сервера «%1»: копию "
                                           "делает владелец базы данных или администратор сервера Firebird.")
                                .arg(login.Name());
    // Called without a window there is nobody to ask, so the refusal comes back as the result and
    // no file appears.
    EXPECT_EQ(BackupDatabase(dir, false), refusal);
    EXPECT_TRUE(BackupCopiesIn(dir).isEmpty());

    OwnerLoginForm form;
    // The form has to be shown before the click, because only a shown window asks for the owner's
    // login.
    form.show();
    form.EditDir->setText(dir);
    form.BtnBackupClick();
    form.WaitForEnd();
    EXPECT_EQ(form.asked, 1);
    EXPECT_EQ(form.FBackupResult, QString());
    // One file and no more: the refused first attempt with the workstation's login left nothing
    // behind.
    EXPECT_EQ(BackupCopiesIn(dir), QStringList{form.BackupFile()});
    EXPECT_TRUE(form.Memo->toPlainText().contains(QStringLiteral(" Архивация данных завершена ")));
}

TEST_F(Backup, EmptyFolderAndAStopInTheMiddleEndTheServiceAndLeaveNoFile) {
    QStringList hints;
    // This handler writes to a local list by reference, and the fixture's TearDown does not reset
    // it, so the last line of the test does.
    SetHintHandler([&](const QString& msg, const QString& header, int, const QString&, TMsgDlgType) -> QObject* {
        hints << header + "|" + msg;
        return nullptr;
    });
    // An empty folder is refused before any service is started; the message comes both as the
    // result and as a hint.
    EXPECT_EQ(BackupDatabase(QString(), false), QStringLiteral("Не указан каталог для сохранения резервной копии"));
    EXPECT_TRUE(hints.contains(QStringLiteral("Внимание!|Не указан каталог для сохранения резервной копии")));

    // Enough rows for the copy to take a while.
    Exec("create table t_backup_bulk (id integer, s varchar(200))");
    // 200000 rows of 200 characters make about 40 MB, so the copy is still running when the third
    // line arrives.
    Exec("execute block as declare i integer = 0; begin while (i < 200000) do begin "
         "insert into t_backup_bulk values (:i, lpad('', 200, 'x')); i = i + 1; end end");
    // An own folder again, so that "no files left" can be checked over everything in it.
    QTemporaryDir dirHolder(Folder() + "/stopXXXXXX");
    const QString dir = dirHolder.path();
    QFile::setPermissions(dir, QFile::permissions(Folder()));
    TestRezervForm form;
    form.EditDir->setText(dir);
    int lines = 0;
    // Switched off before the last run, which has to finish undisturbed.
    bool stopAtThirdLine = true;
    QObject::connect(&form, &TRezervForm::lineAdded, &form, [&](const QString&) {
        // The comparison is with exactly 3, so the stop is pressed once per run even though more
        // lines follow.
        if (++lines == 3 && stopAtThirdLine) {
            // Stopped while the server writes the copy (under load the
            // server may not have opened its file yet).
            EXPECT_LE(PartialBackupsIn(dir).size(), 1);
            EXPECT_TRUE(form.PartialFiles().isEmpty());  // the running copy is not offered for deletion
            // The same button starts and stops: a click while a copy is running asks for the stop,
            // which is only requested here and completed later.
            form.BtnBackupClick();
            EXPECT_EQ(form.BtnBackup->text(), QStringLiteral("Остановка..."));
            EXPECT_FALSE(form.BtnBackup->isEnabled());
        }
    });
    form.BtnBackupClick();
    // The click returns with the copy under way; the folder field is locked so that the target
    // cannot change in the middle.
    EXPECT_TRUE(form.Running());
    EXPECT_FALSE(form.EditDir->isEnabled());
    form.WaitForEnd();
    // Fewer than three lines would mean that the stop was never pressed and the checks below prove
    // nothing.
    EXPECT_GE(lines, 3);
    const QString memo = form.Memo->toPlainText();
    EXPECT_EQ(form.FBackupResult, QStringLiteral("Операция остановлена пользователем"));
    EXPECT_TRUE(memo.contains(QStringLiteral("Остановлено пользователем: Операция остановлена пользователем")));
    // The service was ended, not left to finish the copy.
    EXPECT_FALSE(memo.contains("closing file, committing, and finishing")) << memo.toStdString();
    EXPECT_FALSE(memo.contains(QStringLiteral("Файл создан")));
    EXPECT_FALSE(memo.contains(QStringLiteral("дописывается")));
    // The unfinished file is removed as well, whatever its name.
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty()) << QDir(dir).entryList(QDir::Files).join(",").toStdString();
    EXPECT_EQ(form.ListCopies->topLevelItemCount(), 0);
    // The controls must be usable again, since the same form runs two more copies below.
    EXPECT_TRUE(form.BtnBackup->isEnabled());
    EXPECT_TRUE(form.EditDir->isEnabled());

    // A server that cannot be stopped finishes the copy; the window says so,
    // waits, and removes what it wrote.
    form.canCut = false;
    // Counting starts afresh so that the stop is pressed at the third line of this run too.
    lines = 0;
    form.BtnBackupClick();
    form.WaitForEnd();
    EXPECT_EQ(form.FBackupResult, QStringLiteral("Операция остановлена пользователем"));
    EXPECT_TRUE(form.Memo->toPlainText().contains(QStringLiteral("копия ещё дописывается")));
    // The service's closing line shows that it ran to its end, yet the result is still "stopped"
    // and the finished file is removed.
    EXPECT_TRUE(form.Memo->toPlainText().contains("closing file, committing, and finishing"))
        << form.Memo->toPlainText().toStdString();
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
    form.canCut = true;

    // The next copy into the same folder is whole and listed.
    stopAtThirdLine = false;
    form.BtnBackupClick();
    form.WaitForEnd();
    EXPECT_EQ(form.FBackupResult, QString());
    EXPECT_TRUE(form.Memo->toPlainText().contains("closing file, committing, and finishing"))
        << form.Memo->toPlainText().toStdString();
    // An ASSERT, because the first entry is read just below. The two stopped runs left nothing, so
    // a single copy is expected.
    ASSERT_EQ(BackupCopiesIn(dir).size(), 1);
    EXPECT_TRUE(PartialBackupsIn(dir).isEmpty());
    EXPECT_EQ(form.ListCopies->topLevelItemCount(), 1);
    EXPECT_EQ(form.ListCopies->topLevelItem(0)->text(0), QFileInfo(BackupCopiesIn(dir).first()).fileName());
    // Removes the bulk table so that it does not slow down or alter copies made from the same
    // database later.
    Exec("drop table t_backup_bulk");
    SetHintHandler({});
}

// Run by the next test as a child process: starts a backup into the folder
// ORV_BACKUP_CHILD_DIR and, once the server writes table data, stops
// answering until killed.
TEST(BackupChild, RunsUntilKilled) {
    const QString dir = qEnvironmentVariable("ORV_BACKUP_CHILD_DIR");
    // In an ordinary run of all the tests the variable is not set and this one is skipped.
    if (dir.isEmpty()) GTEST_SKIP() << "run by AKilledBackupLeavesNoCopy";
    EnsureGuiApp();
    // This test has no fixture, so it makes its own database and installs its own source.
    TestDatabase db;
    SetBackupSourceProvider([&] {
        TBackupSource s;
        if (TestServer::Enabled()) {
            s.Server = TestServer::Host();
            s.UserName = TestServer::User();
            s.Password = TestServer::Password();
        }
        s.DatabaseName = db.Path();
        return s;
    });
    TRezervForm form;
    form.EditDir->setText(dir);
    QObject::connect(&form, &TRezervForm::lineAdded, &form, [](const QString& line) {
        if (!line.contains("writing data for table")) return;
        printf("RUNNING\n");
        // Standard output is buffered when it goes to a pipe; without the flush the parent would
        // wait for a word that is stuck in the buffer.
        fflush(stdout);
        // Never returns, so the form cannot go on to finish the copy or give the file its final
        // name.
        for (;;) QThread::sleep(60);
    });
    form.BtnBackupClick();
    form.WaitForEnd();
    // Reached only when the backup ended without the awaited line, in which case the parent's
    // scenario did not take place.
    FAIL() << "not killed";
}

// Starts this same program as a child that runs one test, kills it in the middle of a copy, and
// then checks what a fresh window makes of the remains.
TEST_F(Backup, AKilledBackupLeavesNoCopyAndTheListOffersToDeleteWhatItLeft) {
    QTemporaryDir dirHolder(Folder() + "/killedXXXXXX");
    const QString dir = dirHolder.path();
    QFile::setPermissions(dir, QFile::permissions(Folder()));
    TTestProcess child;  // ended with what it started (gbak), also when a check fails
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORV_BACKUP_CHILD_DIR", dir);
    env.insert("ORV_TEST_TMPDIR", Database()->Folder());
    child.setProcessEnvironment(env);
    // The filter limits the child to the one test that waits to be killed.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=BackupChild.RunsUntilKilled"});
    ASSERT_TRUE(child.waitForStarted(kTestEventWaitMs));
    // Output arrives in pieces, so it is collected until the marker shows up. The loop also ends
    // when the child exits or stays silent for two minutes, and the ASSERT then reports what was
    // received.
    QByteArray out;
    while (!out.contains("RUNNING") && child.waitForReadyRead(120000)) out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("RUNNING")) << out.toStdString() << child.readAllStandardError().toStdString();
    // Ends the whole group, because killing the child alone could leave a gbak it started still
    // writing.
    child.EndGroup();
    ASSERT_EQ(child.state(), QProcess::NotRunning);
    // A copy the server may have finished writing, but its program never saw
    // succeed: it keeps the unfinished name.
    if (TestServer::Enabled()) QThread::sleep(2);
    EXPECT_TRUE(BackupCopiesIn(dir).isEmpty());
    ASSERT_EQ(PartialBackupsIn(dir).size(), 1);
    EXPECT_TRUE(PartialBackupsIn(dir).first().endsWith(".fbk.part"));

    TestRezervForm form;
    form.EditDir->setText(dir);
    form.RefreshCopies();
    // The list shows finished copies only; the remains are announced by the label and the button
    // instead.
    EXPECT_EQ(form.ListCopies->topLevelItemCount(), 0);
    // The form is never shown, so isVisible() would be false whatever happened; isHidden() tells
    // whether the widget itself was hidden.
    EXPECT_FALSE(form.LabelPartial->isHidden());
    EXPECT_FALSE(form.BtnDeletePartial->isHidden());
    // A "no" must delete nothing and return 0; the file is still there for the second attempt.
    form.confirm = false;
    EXPECT_EQ(form.DeletePartialCopies(), 0);
    EXPECT_EQ(PartialBackupsIn(dir).size(), 1);
    form.confirm = true;
    EXPECT_EQ(form.DeletePartialCopies(), 1);
    // One question per attempt, refused or not, and the text names the file about to be deleted.
    ASSERT_EQ(form.asked.size(), 2);
    EXPECT_TRUE(form.asked.last().contains(".fbk.part"));
    EXPECT_TRUE(PartialBackupsIn(dir).isEmpty());
    // With nothing left to delete the offer disappears without another call to RefreshCopies.
    EXPECT_TRUE(form.LabelPartial->isHidden());
}
