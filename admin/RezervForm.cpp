#include "admin/RezervForm.h"
#include "admin/ScriptEditorForm.h"

#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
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
#include <mutex>
#include <thread>

namespace {

const char* const kRezervFormSection = "bd_backup";
const QString kIdleCaption = QStringLiteral("Создать \r\nрезервную \r\nкопию");
const QString kStopCaption = QStringLiteral("СТОП!");
const QString kStoppingCaption = QStringLiteral("Остановка...");
const QString kStoppedByUser = QStringLiteral("Операция остановлена пользователем");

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
        if (serviceAttachment || !watch || lookups >= kLookups) return;
        ++lookups;
        try {
            serviceAttachment = FbFindServiceAttachment(watch.get(), since, processName);
        } catch (const std::exception&) {
            lookups = kLookups;
        }
    }
    // Under m. True once the service's attachment has been cut.
    bool TryCut() {
        if (cut || cutFailed) return cut;
        Find();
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
        if (!stopRequested || cut || refusalShown || !setupDone) return false;
        const bool hopeless = cutFailed || !watch || (!serviceAttachment && lookups >= kLookups);
        if (hopeless) refusalShown = true;
        return hopeless;
    }
};

const QString BackupPartSuffix = QStringLiteral(".part");

namespace {
QStringList FilesIn(const QString& Dir, const QString& Mask) {
    if (Dir.trimmed().isEmpty()) return {};
    QDir d(Dir);
    QStringList out;
    for (const QFileInfo& fi : d.entryInfoList({Mask}, QDir::Files, QDir::Time)) out << fi.absoluteFilePath();
    return out;
}
}  // namespace

QStringList BackupCopiesIn(const QString& Dir) { return FilesIn(Dir, QStringLiteral("*.fbk")); }

QStringList PartialBackupsIn(const QString& Dir) { return FilesIn(Dir, QStringLiteral("*.fbk") + BackupPartSuffix); }

void SetBackupSourceProvider(std::function<TBackupSource()> Provider) { SourceProvider() = std::move(Provider); }

TBackupSource CurrentBackupSource() {
    if (SourceProvider()) return SourceProvider()();
    return {};
}

QString BackupBannerLine(const QString& Text, int Width) {
    int pad = std::max(0, Width - int(Text.size()));
    int left = pad / 2;
    return QString(left, u'=') + Text + QString(pad - left, u'=');
}

QString DefaultBackupFileName(double Start) {
    return QFileInfo(AppFileName()).completeBaseName() + QStringLiteral("_data_") +
           FormatDateTime(QStringLiteral("dd.mm.yyyy-hh.nn"), Start) + QStringLiteral(".fbk");
}

TRezervForm::TRezervForm(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("RezervForm"));
    setWindowTitle(QStringLiteral("Резервные копии"));
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("PanelTop"));
    LabelDir = new QLabel(QStringLiteral("Каталог для резервной копии \r\n(каталог, видимый и доступный с сервера Firebird): ")
                              .remove(u'\r'),
                          top);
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

    QString dir = GetAppDataFolder();
    if (TAppIniFile* ini = AppIniFile()) dir = ini->ReadString(QString::fromLatin1(kRezervFormSection), QStringLiteral("Dir"), dir);
    EditDir->setText(dir);

    connect(BtnBackup, &QPushButton::clicked, this, &TRezervForm::BtnBackupClick);
    connect(BtnDir, &QToolButton::clicked, this, &TRezervForm::ChooseDir);
    connect(EditDir, &QLineEdit::editingFinished, this, &TRezervForm::RefreshCopies);
    connect(BtnDeletePartial, &QPushButton::clicked, this, &TRezervForm::DeletePartialCopies);
    RefreshCopies();
}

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
    if (m_running && BtnBackup->isEnabled()) BtnBackupClick();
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
    if (!dir.isEmpty()) EditDir->setText(dir);
    RefreshCopies();
}

void TRezervForm::closeEvent(QCloseEvent* e) {
    if (m_running) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

void TRezervForm::BtnBackupClick() {
    if (!m_running) {
        StartBackup();
        return;
    }
    if (!BtnBackup->isEnabled()) return;
    BtnBackup->setText(kStoppingCaption);
    BtnBackup->setEnabled(false);
    auto run = m_run;
    if (!run) return;
    QPointer<TRezervForm> self(this);
    // The cut takes a database call: off the window's thread.
    std::thread([run, self] {
        bool refused;
        {
            std::lock_guard<std::mutex> lock(run->m);
            run->stopRequested = true;
            run->TryCut();
            refused = run->ReportRefusal();
        }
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

void TRezervForm::AddLine(const QString& Line) {
    if (FLogFile) FLogFile->AddStr(Line);
    Memo->appendPlainText(Line);
    Memo->moveCursor(QTextCursor::End);
    Memo->ensureCursorVisible();
    emit lineAdded(Line);
}

void TRezervForm::WaitForEnd() {
    if (!m_running) return;
    QEventLoop loop;
    connect(this, &TRezervForm::BackupFinished, &loop, &QEventLoop::quit);
    if (m_running) loop.exec();
}

void TRezervForm::StartBackup() {
    // The folder and its controls are locked while the copy runs.
    m_disabled.clear();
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
    m_running = true;
    BtnBackup->setText(ButtonText(kStopCaption));

    QString dir = EditDir->text().trimmed();
    if (dir.isEmpty()) {
        CreateHintE(QStringLiteral("Не указан каталог для сохранения резервной копии"), QStringLiteral("Внимание!"), 0);
        Finish(QStringLiteral("Не указан каталог для сохранения резервной копии"), false, -1);
        return;
    }
    if (!dir.endsWith(u'/') && !dir.endsWith(u'\\')) dir += u'/';
    QString name = FArchFilename.isEmpty() ? DefaultBackupFileName(start)
                                           : QFileInfo(QString(FArchFilename).replace(u'\\', u'/')).fileName();
    m_backupFile = dir + name;
    // A copy never takes the place of an earlier one before it has itself
    // succeeded: it is written under its name + ".part" and renamed at the
    // end. A default name already taken (a second copy in the same minute)
    // gets a numbered suffix; a requested name that exists is replaced only by
    // the finished copy.
    QFileInfo target(m_backupFile);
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
    TFbServices svc;
    svc.Host = src.Server;
    svc.UserName = src.UserName;
    svc.Password = src.Password;
    svc.ProcessName = QStringLiteral("OrvCash backup ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString dbPath = ExpandDatabaseFileName(src.DatabaseName);
    const QString connect = MakeDatabaseConnectString(src.Server, dbPath);
    AddLine(BackupBannerLine(QStringLiteral(" Старт ")));
    RefreshCopies();

    m_run = std::make_shared<TBackupRun>();
    m_run->processName = svc.ProcessName;
    auto run = m_run;
    QPointer<TRezervForm> self(this);
    const QString writeFile = m_writeFile;
    const bool canCut = CanCutService();
    std::thread([self, run, svc, dbPath, connect, writeFile, canCut]() mutable {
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
                const int64_t since = FbLastAttachmentID(watch.get());
                std::lock_guard<std::mutex> lock(run->m);
                run->since = since;
                run->watch = std::move(watch);
            } catch (const std::exception&) {
            }
        }
        {
            std::lock_guard<std::mutex> lock(run->m);
            run->setupDone = true;
        }
        QString error;
        try {
            svc.Backup(dbPath, writeFile, [&](const QString& line) {
                bool refused = false;
                {
                    std::lock_guard<std::mutex> lock(run->m);
                    run->Find();
                    if (run->stopRequested) {
                        run->TryCut();
                        refused = run->ReportRefusal();
                    }
                }
                QMetaObject::invokeMethod(
                    qApp, [self, line] { if (self) self->AddLine(line); }, Qt::QueuedConnection);
                if (refused)
                    QMetaObject::invokeMethod(qApp, [self] { if (self) self->StopRefused(); }, Qt::QueuedConnection);
            });
        } catch (const Exception& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        bool aborted;
        {
            std::lock_guard<std::mutex> lock(run->m);
            aborted = run->stopRequested;
            try {
                if (run->watch) run->watch->Close();
            } catch (const std::exception&) {
            }
            run->watch.reset();
        }
        if (aborted) error = kStoppedByUser;
        double elapsed = timer.elapsed() / 86400000.0;
        QMetaObject::invokeMethod(
            qApp, [self, error, aborted, elapsed] { if (self) self->Finish(error, aborted, elapsed); },
            Qt::QueuedConnection);
    }).detach();
}

void TRezervForm::Finish(const QString& Error, bool Aborted, double Elapsed) {
    QString error = Error;
    if (error.isEmpty()) {
        // The service reported success: only now the copy takes its name.
        if (!QFileInfo::exists(m_writeFile))
            error = QStringLiteral("Сервер сообщил об успешном копировании, но файл ") + m_writeFile +
                    QStringLiteral(" не виден с этого компьютера; переименуйте его, убрав \"") + BackupPartSuffix +
                    QStringLiteral("\"");
        else if (QFileInfo::exists(m_backupFile) && !QFile::remove(m_backupFile))
            error = QStringLiteral("Не удалось заменить файл ") + m_backupFile +
                    QStringLiteral("; новая копия оставлена в файле ") + m_writeFile;
        else if (!QFile::rename(m_writeFile, m_backupFile))
            error = QStringLiteral("Не удалось переименовать ") + m_writeFile + QStringLiteral(" в ") + m_backupFile;
    } else if (Aborted && !m_writeFile.isEmpty() && QFileInfo::exists(m_writeFile) && !QFile::remove(m_writeFile)) {
        AddLine(QStringLiteral("Не удалось удалить незавершённую копию ") + m_writeFile);
    }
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
    FBackupResult = error;
    BtnBackup->setText(ButtonText(kIdleCaption));
    BtnBackup->setEnabled(true);
    FLogFile.reset();
    for (QWidget* w : m_disabled) w->setEnabled(true);
    m_disabled.clear();
    m_run.reset();
    m_running = false;
    RefreshCopies();
    emit BackupFinished();
}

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
    RegisterProjectForm(QStringLiteral("TRezervForm"), [](QObject*) -> QObject* { return new TRezervForm(); },
                        QStringLiteral("ADMIN:BACKUP"));
    RegisterProjectForm(QStringLiteral("TznDBFilesInterfaceDialogForm"),
                        [](QObject*) -> QObject* { return new TznDBFilesInterfaceDialogForm(nullptr, false); },
                        QStringLiteral("ADMIN:DBFILES"));
    RegisterScriptEditorForms();
}
