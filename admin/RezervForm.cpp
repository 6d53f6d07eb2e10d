#include "admin/RezervForm.h"

#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/gui/FormUtils.h"
#include "admin/DBFilesDialog.h"
#include "db/FbClient.h"
#include "db/SqlTextUtils.h"
#include "settings/AppIniFile.h"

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
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <thread>

namespace {

const char* const kSection = "bd_backup";
const QString kIdleCaption = QStringLiteral("Создать \r\nрезервную \r\nкопию");
const QString kStopCaption = QStringLiteral("СТОП!");
const QString kStoppingCaption = QStringLiteral("Остановка...");
const QString kStoppedByUser = QStringLiteral("Операция остановлена пользователем");

std::function<TBackupSource()>& SourceProvider() {
    static std::function<TBackupSource()> provider;
    return provider;
}

// Raised inside the service's output loop when the user asked to stop.
struct TBackupAborted {};

// Qt shows "\r\n" in a button caption as two line breaks.
QString ButtonText(const QString& caption) { return QString(caption).remove(u'\r'); }

}  // namespace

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
    auto* main = new QVBoxLayout(this);
    main->addWidget(top);
    main->addWidget(Memo, 1);
    resize(640, 420);

    QString dir = GetAppDataFolder();
    if (TAppIniFile* ini = AppIniFile()) dir = ini->ReadString(QString::fromLatin1(kSection), QStringLiteral("Dir"), dir);
    EditDir->setText(dir);

    connect(BtnBackup, &QPushButton::clicked, this, &TRezervForm::BtnBackupClick);
    connect(BtnDir, &QToolButton::clicked, this, &TRezervForm::ChooseDir);
}

TRezervForm::~TRezervForm() {
    if (m_stop) m_stop->store(true);
    WaitForEnd();
    if (TAppIniFile* ini = AppIniFile()) {
        try {
            ini->WriteString(QString::fromLatin1(kSection), QStringLiteral("Dir"), EditDir->text());
        } catch (const std::exception&) {
        }
    }
}

void TRezervForm::ChooseDir() {
    QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Укажите каталог для резервной копии"),
                                                    EditDir->text());
    if (!dir.isEmpty()) EditDir->setText(dir);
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
    BtnBackup->setText(kStoppingCaption);
    BtnBackup->setEnabled(false);
    if (m_stop) m_stop->store(true);
}

void TRezervForm::AddLine(const QString& Line) {
    if (FLogFile) FLogFile->AddStr(Line);
    Memo->appendPlainText(Line);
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
    // succeeded: a default name already taken (a second copy in the same
    // minute) gets a numbered suffix; a requested name that exists is written
    // beside it and replaces it at the end.
    m_writeFile = m_backupFile;
    QFileInfo target(m_backupFile);
    const QString base = target.completeBaseName(), ext = target.suffix().isEmpty() ? QString() : "." + target.suffix();
    for (int n = 2; QFileInfo::exists(m_writeFile); ++n) {
        m_writeFile = dir + base + QStringLiteral("_%1").arg(n) + ext;
        if (FArchFilename.isEmpty()) m_backupFile = m_writeFile;
    }
    Memo->clear();

    TBackupSource src = CurrentBackupSource();
    TFbServices svc;
    svc.Host = src.Server;
    svc.UserName = src.UserName;
    svc.Password = src.Password;
    QString dbPath = ExpandDatabaseFileName(src.DatabaseName);
    AddLine(BackupBannerLine(QStringLiteral(" Старт ")));

    m_stop = std::make_shared<std::atomic<bool>>(false);
    auto stop = m_stop;
    QPointer<TRezervForm> self(this);
    const QString writeFile = m_writeFile;
    std::thread([self, stop, svc, dbPath, writeFile]() mutable {
        QElapsedTimer timer;
        timer.start();
        QString error;
        bool aborted = false;
        try {
            svc.Backup(dbPath, writeFile, [&](const QString& line) {
                if (stop->load()) throw TBackupAborted{};
                QMetaObject::invokeMethod(
                    qApp, [self, line] { if (self) self->AddLine(line); }, Qt::QueuedConnection);
            });
            if (stop->load()) throw TBackupAborted{};
        } catch (const TBackupAborted&) {
            aborted = true;
            error = kStoppedByUser;
        } catch (const Exception& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        double elapsed = timer.elapsed() / 86400000.0;
        QMetaObject::invokeMethod(
            qApp, [self, error, aborted, elapsed] { if (self) self->Finish(error, aborted, elapsed); },
            Qt::QueuedConnection);
    }).detach();
}

void TRezervForm::Finish(const QString& Error, bool Aborted, double Elapsed) {
    if (Error.isEmpty()) {
        if (m_writeFile != m_backupFile && QFileInfo::exists(m_writeFile)) {
            // The requested name: the earlier copy goes only now.
            QFile::remove(m_backupFile);
            if (!QFile::rename(m_writeFile, m_backupFile)) m_backupFile = m_writeFile;
        }
        AddLine(BackupBannerLine(QStringLiteral(" Файл создан ")));
        AddLine(QStringLiteral("Время, затраченное на создание резервной копии: %1")
                    .arg(FormatDateTime(QStringLiteral("hh:nn:ss"), std::max(0.0, Elapsed))));
        AddLine(BackupBannerLine(QStringLiteral(" Архивация данных завершена ")));
        CreateHintC(QStringLiteral("Операция завершена."), QStringLiteral("Резервное копирование"), 180);
    } else if (Elapsed >= 0) {
        AddLine(QString());
        AddLine((Aborted ? QStringLiteral("Остановлено пользователем: ") : QStringLiteral("Ошибка: ")) + Error);
        AddLine(QString());
    }
    FBackupResult = Error;
    BtnBackup->setText(ButtonText(kIdleCaption));
    BtnBackup->setEnabled(true);
    FLogFile.reset();
    for (QWidget* w : m_disabled) w->setEnabled(true);
    m_disabled.clear();
    m_stop.reset();
    m_running = false;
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
}
