/*
 * Makes a backup copy of the database through the Firebird service and lists the copies and
 * unfinished files of a folder. StartBackup locks the controls, fixes the file names and starts a
 * detached thread; the thread sends output lines and finally the result back to the window's
 * thread, where Finish renames or removes the file and unlocks the window. The thread and the form
 * share a TBackupRun, guarded by its mutex, through which a stop reaches the running service. A
 * copy carries the ".part" suffix until it has succeeded. BackupDatabase runs the same form for
 * callers that need to wait for the result.
 */
#include "admin/RezervForm.h"
#include "admin/ScriptEditorForm.h"

#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/DatabaseError.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "admin/DBFilesDialog.h"
#include "db/FbClient.h"
#include "db/znDBMeta.h"
#include "db/SqlTextUtils.h"
#include "settings/AppIniFile.h"
#include "core/Parsers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const kRezervFormSection = "bd_backup";
const QString kIdleCaption = QStringLiteral("Создать \r\nрезервную \r\nкопию");
const QString kStopCaption = QStringLiteral("СТОП!");
const QString kStoppingCaption = QStringLiteral("Остановка...");
const QString kStoppedByUser = QStringLiteral("Операция остановлена пользователем");

// A static inside the function is built on first use, so a provider can be set even during the
// start-up of other static objects. It is empty until SetBackupSourceProvider is called.
std::function<TBackupSource()>& SourceProvider() {
    static std::function<TBackupSource()> provider;
    return provider;
}

const QString kStillWriting = QStringLiteral(
    "Остановить сервер не удалось: копия ещё дописывается. Дождитесь её завершения, незавершённый файл будет удалён.");

// Qt shows "\r\n" in a button caption as two line breaks.
QString ButtonText(const QString& caption) { return QString(caption).remove(u'\r'); }

}  // namespace

// What the window and the thread running the service share. A stop ends the
// service's work for real: the database attachment the service opened is
// found (through a watching attachment of our own) and cut, after which the
// service ends with an error and its output stops.
struct TBackupRun {
    static constexpr int kLookups = 20;  // the service attaches before its first lines
    // Guards all the fields below once the thread has started. The window, the service thread and
    // a stop thread each hold the run by shared_ptr, so it outlives whichever of them ends first.
    std::mutex m;
    std::unique_ptr<TFbDatabase> watch;
    bool setupDone = false;         // the watching attachment was tried
    int64_t since = 0;              // the last attachment id before the service started
    int64_t serviceAttachment = 0;  // the service's own, once found
    int lookups = 0;
    bool stopRequested = false;
    bool cut = false;
    bool cutFailed = false;
    bool refusalShown = false;
    QString processName;

    // Under m. Looks for the service's attachment during its first lines.
    void Find() {
        // Called for each output line and for each stop, so it must be cheap once the answer is
        // known: it does nothing after a success, without a watching attachment or after 20 tries.
        if (serviceAttachment || !watch || lookups >= kLookups) return;
        ++lookups;
        try {
            serviceAttachment = FbFindServiceAttachment(watch.get(), since, processName);
        } catch (const std::exception&) {
            // An exception uses up all remaining tries. With lookups at the limit, ReportRefusal
            // can tell that the service will not be found any more.
            lookups = kLookups;
        }
    }
    // Under m. True once the service's attachment has been cut.
    bool TryCut() {
        // Both outcomes are final: a successful cut is not repeated, and neither is a failed one.
        if (cut || cutFailed) return cut;
        Find();
        // False here may be temporary. The service may be found at a later line, and the output
        // callback tries again as long as a stop is pending.
        if (!serviceAttachment || !watch) return false;
        try {
            FibFreeConnectionsByID(watch.get(), {serviceAttachment});
            cut = true;
        } catch (const std::exception&) {
            cutFailed = true;
        }
        return cut;
    }
    // Under m. True (once) when a stop was asked that can no longer be done.
    bool ReportRefusal() {
        // Until setupDone is set, an empty watch only means "not opened yet", so no refusal is
        // reported that early. refusalShown lets the message out once per run.
        if (!stopRequested || cut || refusalShown || !setupDone) return false;
        // After a stop with 5 lookups used and nothing found, the answer is still open and this is
        // false. At 20 lookups it turns true once, and later calls return false because of
        // refusalShown.
        const bool hopeless = cutFailed || !watch || (!serviceAttachment && lookups >= kLookups);
        if (hopeless) refusalShown = true;
        return hopeless;
    }
};

const QString BackupPartSuffix = QStringLiteral(".part");

namespace {
QStringList FilesIn(const QString& Dir, const QString& Mask) {
    // An empty path would make QDir look in the program's current directory, so a blank folder
    // gives an empty list instead.
    if (Dir.trimmed().isEmpty()) return {};
    QDir d(Dir);
    QStringList out;
    // QDir::Time sorts by modification time, the latest first, which is the order the window lists
    // the copies in.
    for (const QFileInfo& fi : d.entryInfoList({Mask}, QDir::Files, QDir::Time)) out << fi.absoluteFilePath();
    return out;
}
}  // namespace

QStringList BackupCopiesIn(const QString& Dir) { return FilesIn(Dir, QStringLiteral("*.fbk")); }

// The mask for finished copies must match the whole name, so a file ending in .fbk.part appears in
// this list and not in that of BackupCopiesIn.
QStringList PartialBackupsIn(const QString& Dir) { return FilesIn(Dir, QStringLiteral("*.fbk") + BackupPartSuffix); }

void SetBackupSourceProvider(std::function<TBackupSource()> Provider) { SourceProvider() = std::move(Provider); }

TBackupSource CurrentBackupSource() {
    // Without a provider the result is a default-made source.
    if (SourceProvider()) return SourceProvider()();
    return {};
}

// Centres the text between "=" signs; an odd remainder goes to the right. With a width of 20, the
// 7 characters of " Старт " leave 13, split into 6 and 7. A text wider than the width is returned
// without padding.
QString BackupBannerLine(const QString& Text, int Width) {
    int pad = std::max(0, Width - int(Text.size()));
    int left = pad / 2;
    return QString(left, u'=') + Text + QString(pad - left, u'=');
}

// The name is exact only to the minute, so two copies in one minute get the same name here;
// StartBackup then adds the number that tells them apart.
QString DefaultBackupFileName(double Start) {
    return QFileInfo(AppFileName()).completeBaseName() + QStringLiteral("_data_") +
           FormatDateTime(QStringLiteral("dd.mm.yyyy-hh.nn"), Start) + QStringLiteral(".fbk");
}

namespace {
// The folder part of a path as the server or this computer writes it ("" for a bare name).
QString ServerFolderOf(const QString& Path) {
    // Both separators count, because the server may run on another system than this program.
    // "/data/a.fdb" gives "/data", "C:\db\a.fdb" gives "C:\db", "/a.fdb" gives "/" and "a.fdb"
    // gives an empty string.
    const qsizetype at = std::max(Path.lastIndexOf(u'/'), Path.lastIndexOf(u'\\'));
    return at <= 0 ? (at == 0 ? Path.left(1) : QString()) : Path.left(at);
}

// A blank server name means that this program writes the copy itself. The default folder, the
// named system user and the wording of the messages all depend on this test.
bool OnServer(const TBackupSource& S) { return !S.Server.trimmed().isEmpty(); }

// The user this program runs as.
QString ProcessUserName() {
    // The effective user is asked for, since file access is decided by it and not by the login
    // name. The environment variable serves only when the system has no entry for that user.
    if (const passwd* pw = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// Firebird codes of the backup service's failures read here.
constexpr int64_t kOpenBackupFile = 336330817;   // isc_gbak_open_bkup_error
constexpr int64_t kWriteBackupFile = 336330973;  // isc_gbak_write_error
constexpr int64_t kIoWrite = 335544737;          // isc_io_write_err
constexpr int64_t kIoOpen = 335544734;           // isc_io_open_err
constexpr int64_t kIoAccess = 335544739;         // isc_io_access_err
constexpr int64_t kUnavailable = 335544375;      // isc_unavailable
constexpr int64_t kConnect = 335544722;          // isc_net_connect_err
constexpr int64_t kServiceAttach = 335544792;    // isc_service_att_err
constexpr int64_t kTaskDenied = 335544788;       // isc_adm_task_denied
}  // namespace

// For a server the copy goes next to the database file by default. A database name without a
// folder part, such as an alias, gives nothing to go by and falls back to the data folder of the
// program.
QString DefaultBackupFolder(const TBackupSource& Source) {
    if (OnServer(Source)) {
        const QString folder = ServerFolderOf(ExpandDatabaseFileName(Source.DatabaseName.trimmed()));
        if (!folder.isEmpty()) return folder;
    }
    return GetAppDataFolder();
}

QString BackupWriterUser(const TBackupSource& Source) {
    if (!OnServer(Source)) return ProcessUserName();
    // The server's files are its user's: the database file shows who it is
    // when this computer sees it.
    const QFileInfo db(ExpandDatabaseFileName(Source.DatabaseName.trimmed()));
    const QString owner = db.exists() ? db.owner() : QString();
    // The owner is empty when the file is not seen from here and also when its user has no name on
    // this computer; both cases take the usual name of the server's user.
    return owner.isEmpty() ? QStringLiteral("firebird") : owner;
}

namespace {
// "системный пользователь «firebird», от имени которого работает сервер Firebird на компьютере «host»", in the dative.
QString WriterPhrase(const TBackupSource& Source) {
    if (!OnServer(Source))
        return QStringLiteral("системному пользователю «%1», от имени которого работает эта программа").arg(BackupWriterUser(Source));
    return QStringLiteral("системному пользователю «%1», от имени которого работает сервер Firebird на компьютере «%2»")
        .arg(BackupWriterUser(Source), Source.Server.trimmed());
}
}  // namespace

QString BackupFolderNote(const TBackupSource& Source) {
    if (!OnServer(Source))
        return QStringLiteral("Копию записывает эта программа: каталог должен быть доступен для записи ") + WriterPhrase(Source) +
               u'.';
    return QStringLiteral("Копию записывает сервер Firebird: укажите каталог так, как его видит сервер; каталог должен "
                          "быть доступен для записи ") +
           WriterPhrase(Source) + u'.';
}

// Tests the text as well as the codes, because BackupErrorText also calls this for exceptions that
// carry no codes. For an engine error the answer decides whether Finish offers to log in as the
// owner.
bool BackupRightRefused(const std::vector<int64_t>& Codes, const QString& Text) {
    const auto has = [&](int64_t Code) { return std::find(Codes.begin(), Codes.end(), Code) != Codes.end(); };
    return has(kTaskDenied) || has(FbCodes::NoPrivilege) ||
           Text.contains(QLatin1String("must be either SYSDBA or owner"), Qt::CaseInsensitive);
}

// The first matching test wins, so the specific causes stand before the general ones. An error
// list with both kIoOpen and kOpenBackupFile is reported as a folder problem; if the general test
// came first, the user would be told that the database cannot be opened. Changing the order
// changes the messages.
QString BackupErrorText(const std::vector<int64_t>& Codes, const QString& Text, const QString& Folder,
                        const TBackupSource& Source) {
    const auto has = [&](int64_t Code) { return std::find(Codes.begin(), Codes.end(), Code) != Codes.end(); };
    const auto says = [&](const char* Words) { return Text.contains(QLatin1String(Words), Qt::CaseInsensitive); };
    const QString server = OnServer(Source) ? Source.Server.trimmed() : QStringLiteral("этого компьютера");
    if (has(kOpenBackupFile) || says("cannot open backup file"))
        return QStringLiteral("Не удалось создать файл резервной копии в каталоге «%1»: каталог должен существовать%2 и быть "
                              "доступен для записи ")
                   .arg(Folder, OnServer(Source) ? QStringLiteral(" на сервере") : QString()) +
               WriterPhrase(Source) + u'.';
    if (has(kWriteBackupFile) || has(kIoWrite) || says("No space left"))
        return QStringLiteral("Не удалось дописать резервную копию в каталог «%1»: на диске нет места или запись в "
                              "каталог прервана.")
            .arg(Folder);
    if (has(FbCodes::LoginFailed) || says("user name and password are not defined"))
        return QStringLiteral("Сервер Firebird «%1» не принял имя пользователя и пароль, с которыми работает программа.")
            .arg(server);
    if (BackupRightRefused(Codes, Text))
        return QStringLiteral("Нет прав на резервное копирование базы данных у пользователя сервера «%1»: копию делает "
                              "владелец базы данных или администратор сервера Firebird.")
            .arg(Source.UserName);
    // The codes here do not say which file failed. They can be read as trouble with the database
    // only because the tests for the backup file have already been passed.
    if (has(kIoOpen) || has(kIoAccess) || has(FbCodes::IoError))
        return QStringLiteral("Сервер Firebird не может открыть базу данных «%1».").arg(Source.DatabaseName.trimmed());
    if (has(FbCodes::NetworkError) || has(kConnect) || has(kUnavailable) || has(kServiceAttach) ||
        has(FbCodes::ConnectionLost) || has(FbCodes::ConnectionRejected) || has(FbCodes::ConnectionShutdown))
        return QStringLiteral("Нет связи со службой резервного копирования сервера Firebird «%1».").arg(server);
    // Nothing matched: the user is sent to the log, where Finish writes the server's own words.
    return QStringLiteral("Служба резервного копирования сервера Firebird прервала работу с ошибкой; её сообщение записано "
                          "в журнал резервного копирования.");
}

// Returns an empty string on success, otherwise a message for the user. Only the owner of a file
// may change its mode, so there are two ways: a file of our own is restricted and renamed, any
// other is copied into a new private file. On failure the copy under Part is kept.
QString FinishPrivateCopy(const QString& Part, const QString& Final) {
    const auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mode is read back because some file systems report success and ignore the change. A file
    // with mode 0664 passes once it reads as 0600; if a bit for the group or others remains, the
    // second way is taken.
    if (QFile::setPermissions(Part, privateMode) && !(QFile::permissions(Part) & others)) {
        // QFile::rename does not overwrite, so an earlier file with this name has to be removed
        // first.
        if (QFileInfo::exists(Final) && !QFile::remove(Final))
            return QStringLiteral("Не удалось заменить файл ") + Final + QStringLiteral("; новая копия оставлена в файле ") + Part;
        if (!QFile::rename(Part, Final))
            return QStringLiteral("Не удалось переименовать ") + Part + QStringLiteral(" в ") + Final;
        return QString();
    }
    // Another user's file (the server's): written anew as ours, made private
    // before the first byte goes in.
    const QString temp = Final + QStringLiteral(".tmp");
    // A file left by an interrupted run would make the exclusive open below fail.
    QFile::remove(temp);
    // The mode applies only to a file that open creates; an existing one would keep its own.
    // O_EXCL makes the call fail in that case, so whatever is written here goes into a file that
    // was private from the start.
    const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    QString error;
    if (fd < 0) {
        error = QStringLiteral("Не удалось создать файл ") + temp + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(errno));
    } else {
        QFile out;
        QFile in(Part);
        if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) || !in.open(QIODevice::ReadOnly)) {
            // AutoCloseHandle passes the descriptor to the QFile only if its open succeeds. When
            // that open failed the descriptor is still ours to close; when only the input failed,
            // the QFile closes it.
            if (!out.isOpen()) ::close(fd);
            error = QStringLiteral("Не удалось прочитать копию ") + Part;
        } else {
            QByteArray chunk;
            // Copies in pieces of 1 MiB, so a large backup is not held in memory. An empty piece
            // means either the end of the file or a read error; in.error() below tells the two
            // apart.
            while (error.isEmpty() && !(chunk = in.read(1 << 20)).isEmpty())
                if (out.write(chunk) != chunk.size())
                    error = QStringLiteral("Не удалось записать файл ") + temp + QStringLiteral(": ") + out.errorString();
            if (error.isEmpty() && in.error() != QFileDevice::NoError)
                error = QStringLiteral("Не удалось прочитать копию ") + Part + QStringLiteral(": ") + in.errorString();
            // flush hands Qt's buffer to the system and fsync then waits for the disk, so the
            // order cannot be reversed. Both come before the earlier copy is removed, so that a
            // full disk is noticed while that copy still exists.
            if (error.isEmpty() && (!out.flush() || ::fsync(out.handle()) != 0))
                error = QStringLiteral("Не удалось записать файл ") + temp;
            out.close();
        }
    }
    // The earlier file is touched only now, when the new one is complete on the disk.
    if (error.isEmpty()) {
        if (QFileInfo::exists(Final) && !QFile::remove(Final))
            error = QStringLiteral("Не удалось заменить файл ") + Final;
        else if (!QFile::rename(temp, Final))
            error = QStringLiteral("Не удалось переименовать ") + temp + QStringLiteral(" в ") + Final;
    }
    if (!error.isEmpty()) {
        QFile::remove(temp);
        return error + QStringLiteral("; копия оставлена в файле ") + Part;
    }
    // Removed last, once the finished copy stands under its final name.
    QFile::remove(Part);
    return QString();
}

TRezervForm::TRezervForm(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("RezervForm"));
    setWindowTitle(QStringLiteral("Резервные копии"));
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("PanelTop"));
    LabelDir = new QLabel(QStringLiteral("Каталог для резервной копии \r\n(каталог, видимый и доступный с сервера Firebird): ")
                              .remove(u'\r'),
                          top);
    LabelWriter = new QLabel(top);
    LabelWriter->setObjectName(QStringLiteral("LabelWriter"));
    LabelWriter->setWordWrap(true);
    EditDir = new QLineEdit(top);
    EditDir->setObjectName(QStringLiteral("EditDir"));
    BtnDir = new QToolButton(top);
    BtnDir->setText(QStringLiteral("..."));
    BtnBackup = new QPushButton(ButtonText(kIdleCaption), top);
    BtnBackup->setObjectName(QStringLiteral("BtnBackup"));
    BtnBackup->setDefault(true);
    BtnBackup->setMinimumHeight(64);
    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(EditDir, 1);
    dirRow->addWidget(BtnDir);
    auto* left = new QVBoxLayout;
    left->addWidget(LabelDir);
    left->addLayout(dirRow);
    left->addWidget(LabelWriter);
    auto* topRow = new QHBoxLayout(top);
    topRow->addLayout(left, 1);
    topRow->addWidget(BtnBackup);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    ListCopies = new QTreeWidget(this);
    ListCopies->setObjectName(QStringLiteral("ListCopies"));
    ListCopies->setHeaderLabels({QStringLiteral("Резервная копия"), QStringLiteral("Размер, байт"), QStringLiteral("Дата")});
    ListCopies->setRootIsDecorated(false);
    ListCopies->setColumnWidth(0, 320);
    LabelPartial = new QLabel(this);
    LabelPartial->setObjectName(QStringLiteral("LabelPartial"));
    LabelPartial->setWordWrap(true);
    BtnDeletePartial = new QPushButton(QStringLiteral("Удалить незавершённые"), this);
    BtnDeletePartial->setObjectName(QStringLiteral("BtnDeletePartial"));
    auto* partialRow = new QHBoxLayout;
    partialRow->addWidget(LabelPartial, 1);
    partialRow->addWidget(BtnDeletePartial);
    auto* main = new QVBoxLayout(this);
    main->addWidget(top);
    main->addWidget(Memo, 3);
    main->addWidget(ListCopies, 2);
    main->addLayout(partialRow);
    resize(640, 520);

    const TBackupSource source = CurrentBackupSource();
    QString dir;
    // Without a settings file the folder stays empty and the default is taken below.
    if (TAppIniFile* ini = AppIniFile()) dir = ini->ReadString(QString::fromLatin1(kRezervFormSection), QStringLiteral("Dir"), QString());
    // The data folder kept by an earlier version as the folder of every
    // database is never one a server writes into.
    if (dir.trimmed().isEmpty() ||
        (OnServer(source) && QDir::cleanPath(dir) == QDir::cleanPath(GetAppDataFolder())))
        dir = DefaultBackupFolder(source);
    // Filled before the first RefreshCopies, which reads the folder from this field.
    EditDir->setText(dir);
    LabelWriter->setText(BackupFolderNote(source));

    connect(BtnBackup, &QPushButton::clicked, this, &TRezervForm::BtnBackupClick);
    connect(BtnDir, &QToolButton::clicked, this, &TRezervForm::ChooseDir);
    connect(EditDir, &QLineEdit::editingFinished, this, &TRezervForm::RefreshCopies);
    connect(BtnDeletePartial, &QPushButton::clicked, this, &TRezervForm::DeletePartialCopies);
    RefreshCopies();
}

// The file being written also ends in ".part"; it is left out so that it can't be offered for
// deletion during a backup. The comparison uses the absolute path because the listing returns
// absolute paths.
QStringList TRezervForm::PartialFiles() const {
    QStringList out = PartialBackupsIn(EditDir->text().trimmed());
    if (m_running && !m_writeFile.isEmpty()) out.removeAll(QFileInfo(m_writeFile).absoluteFilePath());
    return out;
}

void TRezervForm::RefreshCopies() {
    ListCopies->clear();
    for (const QString& f : BackupCopiesIn(EditDir->text().trimmed())) {
        QFileInfo fi(f);
        auto* item = new QTreeWidgetItem(ListCopies, {fi.fileName(), FormatFloat(QStringLiteral(",0"), double(fi.size())),
                                                      fi.lastModified().toString(QStringLiteral("dd.MM.yyyy hh:mm"))});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        // The row shows only the file name, so the full path is kept with it as data.
        item->setData(0, Qt::UserRole, f);
    }
    const int partial = int(PartialFiles().size());
    LabelPartial->setText(QStringLiteral("В каталоге есть незавершённые копии (%1): это не резервные копии, их можно удалить.")
                              .arg(partial));
    LabelPartial->setVisible(partial > 0);
    BtnDeletePartial->setVisible(partial > 0);
}

bool TRezervForm::Confirm(const QString& Text) { return GetConfirm(Text) == 1; }

int TRezervForm::DeletePartialCopies() {
    // The list is read once, so the names shown in the question are exactly the files deleted,
    // even if more appear meanwhile. The result is the number of files removed; 0 also stands for
    // an empty list or a refusal.
    const QStringList files = PartialFiles();
    if (files.isEmpty()) return 0;
    QStringList names;
    for (const QString& f : files) names << QFileInfo(f).fileName();
    if (!Confirm(QStringLiteral("Удалить незавершённые копии, оставшиеся от прерванного резервного копирования?\n") +
                 names.join(u'\n')))
        return 0;
    int n = 0;
    for (const QString& f : files)
        if (QFile::remove(f)) ++n;
    if (n < files.size())
        CreateHintW(QStringLiteral("Не удалось удалить файлов: %1").arg(files.size() - n), QStringLiteral("Внимание!"));
    RefreshCopies();
    return n;
}

TRezervForm::~TRezervForm() {
    // While a backup runs, a click means "stop". A disabled button shows that a stop is already
    // under way, so it is not asked for again.
    if (m_running && BtnBackup->isEnabled()) BtnBackupClick();
    // The wait lets Finish run while the form still exists, so the unfinished file is dealt with
    // and the log closed. If the service cannot be cut, this lasts until the server has completed
    // the copy.
    WaitForEnd();
    if (TAppIniFile* ini = AppIniFile()) {
        try {
            ini->WriteString(QString::fromLatin1(kRezervFormSection), QStringLiteral("Dir"), EditDir->text());
        } catch (const std::exception&) {
        }
    }
}

void TRezervForm::ChooseDir() {
    QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Укажите каталог для резервной копии"),
                                                    EditDir->text());
    // setText does not emit editingFinished, so the lists are refreshed by hand below.
    if (!dir.isEmpty()) EditDir->setText(dir);
    RefreshCopies();
}

void TRezervForm::closeEvent(QCloseEvent* e) {
    // The window stays open during a backup; the user stops it first or waits for its end.
    if (m_running) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

// One button both starts and stops, depending on m_running. It is disabled from the stop until
// Finish enables it again.
void TRezervForm::BtnBackupClick() {
    if (!m_running) {
        StartBackup();
        return;
    }
    // A disabled button sends no clicks, but this method is also called directly, so the test is
    // still needed.
    if (!BtnBackup->isEnabled()) return;
    BtnBackup->setText(kStoppingCaption);
    BtnBackup->setEnabled(false);
    // The thread gets its own reference, because Finish may reset m_run while the cut is still in
    // progress.
    auto run = m_run;
    if (!run) return;
    QPointer<TRezervForm> self(this);
    // The cut takes a database call: off the window's thread.
    std::thread([run, self] {
        bool refused;
        {
            std::lock_guard<std::mutex> lock(run->m);
            // Set before the attempt and kept if it fails, so the output callback goes on trying.
            // Even when the service completes its work after this, the run counts as stopped and
            // its file is removed.
            run->stopRequested = true;
            run->TryCut();
            refused = run->ReportRefusal();
        }
        // The call is queued to the application object and not to the form, which may be gone by
        // then. The QPointer is looked at only in the window's thread, where the form is also
        // destroyed.
        if (refused)
            QMetaObject::invokeMethod(qApp, [self] { if (self) self->StopRefused(); }, Qt::QueuedConnection);
    }).detach();
}

void TRezervForm::StopRefused() {
    // The service may still be found on its next line; until then, or when
    // it cannot be cut at all, the copy is finished by the server and then
    // removed.
    if (m_running) AddLine(kStillWriting);
}

// Touches widgets, so it must run in the window's thread; the service thread gets here only
// through queued calls. The log may be missing, and then the line goes to the memo alone.
void TRezervForm::AddLine(const QString& Line) {
    if (FLogFile) FLogFile->AddStr(Line);
    Memo->appendPlainText(Line);
    Memo->moveCursor(QTextCursor::End);
    Memo->ensureCursorVisible();
    emit lineAdded(Line);
}

// Keeps handling events while it waits, which is needed because the result arrives as a queued
// call. A start that failed at once has already cleared m_running, so the method returns
// immediately. A repeat under the owner's login is waited for too, since BackupFinished comes only
// after the last try.
void TRezervForm::WaitForEnd() {
    if (!m_running) return;
    QEventLoop loop;
    connect(this, &TRezervForm::BackupFinished, &loop, &QEventLoop::quit);
    if (m_running) loop.exec();
}

void TRezervForm::StartBackup() {
    // The folder and its controls are locked while the copy runs.
    m_disabled.clear();
    // Only controls that were enabled are noted, so Finish doesn't enable one that something else
    // had disabled.
    for (QWidget* w : {static_cast<QWidget*>(EditDir), static_cast<QWidget*>(BtnDir)})
        if (w->isEnabled()) {
            w->setEnabled(false);
            m_disabled.append(w);
        }
    FBackupResult.clear();
    const double start = Now();
    QString logDir = GetLogFilesDir() + QStringLiteral("backup/");
    QDir().mkpath(logDir);
    try {
        FLogFile = std::make_unique<TLogFile>(
            logDir + QStringLiteral("backup_") + FormatDateTime(QStringLiteral("dd.mm.yyyy-hh.nn"), start) +
                QStringLiteral(".log"),
            false, int64_t(10000000));
    } catch (const std::exception&) {
        FLogFile.reset();  // without a log the output goes to the memo only
    }
    // Set before the early exits below, which leave through Finish like a full run and have the
    // controls unlocked there.
    m_running = true;
    BtnBackup->setText(ButtonText(kStopCaption));

    QString dir = EditDir->text().trimmed();
    if (dir.isEmpty()) {
        CreateHintE(QStringLiteral("Не указан каталог для сохранения резервной копии"), QStringLiteral("Внимание!"), 0);
        // A negative time keeps Finish from writing the error into the memo, as the hint has just
        // shown it. The failed removal further down passes 0 and has its message written.
        Finish(QStringLiteral("Не указан каталог для сохранения резервной копии"), false, -1);
        return;
    }
    // A trailing backslash is accepted too, since the folder may be given as a server on another
    // system sees it. "/backup" becomes "/backup/", while "D:\backup\" stays as it is.
    if (!dir.endsWith(u'/') && !dir.endsWith(u'\\')) dir += u'/';
    // Only the last part of a requested name is used: "D:\old\a.fbk" gives a.fbk, and the folder
    // comes from the field. The backslashes are turned first because QFileInfo does not split at
    // them on this platform.
    QString name = FArchFilename.isEmpty() ? DefaultBackupFileName(start)
                                           : QFileInfo(QString(FArchFilename).replace(u'\\', u'/')).fileName();
    m_backupFile = dir + name;
    // A copy never takes the place of an earlier one before it has itself
    // succeeded: it is written under its name + ".part" and renamed at the
    // end. A default name already taken (a second copy in the same minute)
    // gets a numbered suffix; a requested name that exists is replaced only by
    // the finished copy.
    QFileInfo target(m_backupFile);
    // Only the last suffix is split off, as the names themselves contain dots: "shop.v1.fbk" gives
    // "shop.v1" and ".fbk". The number is put on this unchanged base, so the tries are
    // shop.v1_2.fbk, then shop.v1_3.fbk. A name counts as taken when either the copy or its
    // ".part" file exists.
    const QString base = target.completeBaseName(), ext = target.suffix().isEmpty() ? QString() : "." + target.suffix();
    if (FArchFilename.isEmpty())
        for (int n = 2; QFileInfo::exists(m_backupFile) || QFileInfo::exists(m_backupFile + BackupPartSuffix); ++n)
            m_backupFile = dir + base + QStringLiteral("_%1").arg(n) + ext;
    m_writeFile = m_backupFile + BackupPartSuffix;
    // What an earlier run left under this name is no copy.
    if (QFileInfo::exists(m_writeFile) && !QFile::remove(m_writeFile)) {
        const QString msg = QStringLiteral("Не удалось удалить незавершённую копию ") + m_writeFile;
        Memo->clear();
        Finish(msg, false, 0);
        return;
    }
    Memo->clear();

    TBackupSource src = CurrentBackupSource();
    // A login given after a refusal takes precedence over the configured one, and it stays in use
    // for later backups from this form.
    if (!m_ownerUser.isEmpty()) {
        src.UserName = m_ownerUser;
        src.Password = m_ownerPassword;
    }
    TFbServices svc;
    svc.Host = src.Server;
    svc.UserName = src.UserName;
    svc.Password = src.Password;
    // The unique part lets the search for the service's attachment tell this backup from another
    // one running on the same server.
    svc.ProcessName = QStringLiteral("OrvCash backup ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString dbPath = ExpandDatabaseFileName(src.DatabaseName);
    // The service gets the bare path, as its host is set separately; the watching attachment is an
    // ordinary connection and needs the server in its connect string.
    const QString connect = MakeDatabaseConnectString(src.Server, dbPath);
    AddLine(BackupBannerLine(QStringLiteral(" Старт ")));
    RefreshCopies();

    // Each backup has a fresh run, so a stop or used-up lookups of the previous one have no effect
    // on it.
    m_run = std::make_shared<TBackupRun>();
    m_run->processName = svc.ProcessName;
    auto run = m_run;
    QPointer<TRezervForm> self(this);
    const QString writeFile = m_writeFile;
    const bool canCut = CanCutService();
    const QString folder = QFileInfo(m_writeFile).path();
    // Everything is captured by value, because the thread is detached and may outlive the form. It
    // never uses the form's fields directly; the QPointer is only passed on to calls queued for
    // the window's thread.
    std::thread([self, run, svc, dbPath, connect, writeFile, canCut, folder, src]() mutable {
        QElapsedTimer timer;
        timer.start();
        // The attachment that watches the service, so that a stop can cut it.
        // Without one (no rights to the monitoring tables, ...) a stop waits
        // for the copy to be finished.
        if (canCut) {
            try {
                auto watch = std::make_unique<TFbDatabase>();
                watch->DatabaseName = connect;
                watch->UserName = svc.UserName;
                watch->Password = svc.Password;
                watch->Open();
                // Read before the service starts, so that the service's attachment gets a later id
                // than this one. The id and the attachment are stored together under the lock,
                // after everything has worked; if any step throws, watch stays empty.
                const int64_t since = FbLastAttachmentID(watch.get());
                std::lock_guard<std::mutex> lock(run->m);
                run->since = since;
                run->watch = std::move(watch);
            } catch (const std::exception&) {
            }
        }
        {
            std::lock_guard<std::mutex> lock(run->m);
            // Set also when the attempt failed or was skipped: from here on an empty watch means
            // that a stop cannot cut the service.
            run->setupDone = true;
        }
        QString error, serverText;
        bool denied = false;
        try {
            svc.Backup(dbPath, writeFile, [&](const QString& line) {
                bool refused = false;
                {
                    std::lock_guard<std::mutex> lock(run->m);
                    // Done even if no stop was asked, so that the id is usually known by the time
                    // the user presses the button and the cut can follow at once.
                    run->Find();
                    if (run->stopRequested) {
                        run->TryCut();
                        refused = run->ReportRefusal();
                    }
                }
                // Calls queued from this thread to the same object are handled in order, so the
                // lines appear in sequence and Finish comes after the last of them.
                QMetaObject::invokeMethod(
                    qApp, [self, line] { if (self) self->AddLine(line); }, Qt::QueuedConnection);
                if (refused)
                    QMetaObject::invokeMethod(qApp, [self] { if (self) self->StopRefused(); }, Qt::QueuedConnection);
            });
        } catch (const EDatabaseError& e) {
            // The service speaks English: the user reads Russian, the log keeps its words.
            serverText = e.EngineText();
            error = BackupErrorText(e.ErrorCodes(), serverText, folder, src);
            denied = BackupRightRefused(e.ErrorCodes(), serverText);
        } catch (const Exception& e) {
            // There are no engine codes on this path, so only the text tests of BackupErrorText
            // can match, and denied stays false.
            serverText = e.Message();
            error = BackupErrorText({}, serverText, folder, src);
        } catch (const std::exception& e) {
            serverText = QString::fromLocal8Bit(e.what());
            error = BackupErrorText({}, serverText, folder, src);
        }
        bool aborted;
        {
            // The lock keeps a stop thread from using the attachment while it is being closed;
            // afterwards TryCut finds no watch and does nothing. A stop that comes later than this
            // point no longer counts.
            std::lock_guard<std::mutex> lock(run->m);
            aborted = run->stopRequested;
            try {
                if (run->watch) run->watch->Close();
            } catch (const std::exception&) {
            }
            run->watch.reset();
        }
        // A cut service ends with an error of its own, which would only confuse the user; the stop
        // is reported instead.
        if (aborted) error = kStoppedByUser;
        // Turns milliseconds into a fraction of a day, the unit of the date format in Finish:
        // 90000 ms is about 0.00104 of a day and shows as 00:01:30.
        double elapsed = timer.elapsed() / 86400000.0;
        QMetaObject::invokeMethod(
            qApp,
            [self, error, aborted, elapsed, serverText, denied] {
                if (self) self->Finish(error, aborted, elapsed, serverText, denied);
            },
            Qt::QueuedConnection);
    }).detach();
}

bool TRezervForm::AskOwnerLogin(QString& User, QString& Password) {
    Tk5GetUserAndPassForm f(this);
    // A blank user name counts as a refusal, even when the dialog was accepted. The password is
    // taken exactly as typed, spaces included.
    if (f.exec() != QDialog::Accepted || !f.OkResult || f.EditUserName->text().trimmed().isEmpty()) return false;
    User = f.EditUserName->text().trimmed();
    Password = f.EditPassWord->text();
    return true;
}

// Ends each run, including those that fail before the thread starts, and must be called in the
// window's thread. It settles the file first, then reports, and resets the form's state before a
// possible second start, since StartBackup builds on that clean state.
void TRezervForm::Finish(const QString& Error, bool Aborted, double Elapsed, const QString& ServerText, bool Denied) {
    QString error = Error;
    if (!ServerText.isEmpty() && !Aborted && FLogFile) FLogFile->AddStr(QStringLiteral("Сообщение сервера: ") + ServerText);
    if (error.isEmpty()) {
        // The service reported success: only now the copy takes its name,
        // readable by its owner only.
        if (!QFileInfo::exists(m_writeFile))
            error = QStringLiteral("Сервер сообщил об успешном копировании, но файл ") + m_writeFile +
                    QStringLiteral(" не виден с этого компьютера; переименуйте его, убрав \"") + BackupPartSuffix +
                    QStringLiteral("\", и закройте его от других пользователей сервера");
        else
            error = FinishPrivateCopy(m_writeFile, m_backupFile);
    } else if (Aborted && !m_writeFile.isEmpty() && QFileInfo::exists(m_writeFile) && !QFile::remove(m_writeFile)) {
        // Only a stop removes the unfinished file here. After an error it is left in the folder,
        // where the window counts it among the unfinished copies and offers to delete it.
        AddLine(QStringLiteral("Не удалось удалить незавершённую копию ") + m_writeFile);
    }
    // Tested again because the service may have succeeded while giving the file its final name
    // failed.
    if (error.isEmpty()) {
        AddLine(BackupBannerLine(QStringLiteral(" Файл создан ")));
        AddLine(QStringLiteral("Время, затраченное на создание резервной копии: %1")
                    .arg(FormatDateTime(QStringLiteral("hh:nn:ss"), std::max(0.0, Elapsed))));
        AddLine(BackupBannerLine(QStringLiteral(" Архивация данных завершена ")));
        CreateHintC(QStringLiteral("Операция завершена."), QStringLiteral("Резервное копирование"), 180);
    } else if (Elapsed >= 0) {
        AddLine(QString());
        AddLine((Aborted ? QStringLiteral("Остановлено пользователем: ") : QStringLiteral("Ошибка: ")) + error);
        AddLine(QString());
    }
    // Empty means success. It is set before BackupFinished, as BackupDatabase reads it right after
    // the wait.
    FBackupResult = error;
    BtnBackup->setText(ButtonText(kIdleCaption));
    BtnBackup->setEnabled(true);
    // Closed only after the last AddLine, which still writes to it.
    FLogFile.reset();
    for (QWidget* w : m_disabled) w->setEnabled(true);
    m_disabled.clear();
    m_run.reset();
    // Cleared before the lists are refreshed: while it is set, PartialFiles hides the file just
    // written, and a leftover would not be shown.
    m_running = false;
    RefreshCopies();
    QString user, password;
    // A hidden form never asks, so a backup started by the program without a window ends with the
    // error instead of waiting for an answer.
    if (Denied && !Aborted && isVisible() && AskOwnerLogin(user, password)) {
        // Once more as the owner, whose login goes nowhere but to the service.
        m_ownerUser = user;
        m_ownerPassword = password;
        // BackupFinished is not sent for the refused try; the second one sends it, so waiting
        // callers see only the final result.
        StartBackup();
        return;
    }
    emit BackupFinished();
}

// Blocks the caller until the backup has ended but keeps events running. Returns an empty string
// on success, otherwise the error text. Deleting the form also stores OutputDir in the settings as
// the folder the window will open with next time.
QString BackupDatabase(const QString& OutputDir, bool ShowForm, const QString& pArchFilename) {
    try {
        auto* form = new TRezervForm(nullptr);
        if (ShowForm) form->show();
        form->EditDir->setText(OutputDir);
        form->FArchFilename = pArchFilename;
        form->BtnBackupClick();
        form->WaitForEnd();
        QString result = form->FBackupResult;
        delete form;
        return result;
    } catch (const Exception& e) {
        return QStringLiteral("Ошибка: ") + e.Message();
    } catch (const std::exception& e) {
        return QStringLiteral("Ошибка: ") + QString::fromLocal8Bit(e.what());
    }
}

void RegisterDBAdminForms() {
    // The form is created without a parent, so whoever asks for it through this function has to
    // take care of its lifetime.
    RegisterProjectForm(QStringLiteral("TRezervForm"), [](QObject*) -> QObject* { return new TRezervForm(); },
                        QStringLiteral("ADMIN:BACKUP"));
    RegisterProjectForm(QStringLiteral("TznDBFilesInterfaceDialogForm"),
                        [](QObject*) -> QObject* { return new TznDBFilesInterfaceDialogForm(nullptr, false); },
                        QStringLiteral("ADMIN:DBFILES"));
    RegisterScriptEditorForms();
}
