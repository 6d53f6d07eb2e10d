#pragma once
// "Резервные копии": a backup copy of the shop's database made by the
// Firebird backup service. The server writes the .fbk file into a folder it
// can reach; the window shows the service's output line by line and writes it
// to a log. The service runs on a worker thread; the window only shows lines.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class TLogFile;
struct TBackupRun;

// The database a backup is made of, as the logged-in user reaches it.
struct TBackupSource {
    QString Server;        // "" for a local database
    QString DatabaseName;  // as the user gave it (a bare *.FDB is beside the program)
    QString UserName;
    QString Password;
};
// The shell sets it from the logged-in user; tests set their own.
void SetBackupSourceProvider(std::function<TBackupSource()> Provider);
TBackupSource CurrentBackupSource();

// " Старт " centred in a line of Width "=" characters (the extra one on the right).
QString BackupBannerLine(const QString& Text, int Width = 40);
// A copy is written under its final name + ".part" and takes the final name
// only when the backup service reported success; what a stopped, failed or
// killed run leaves keeps the ".part" ending and is no copy.
extern const QString BackupPartSuffix;
// The backup copies of a folder (*.fbk, newest first) and the unfinished
// ones (*.fbk.part) left by runs that did not end.
QStringList BackupCopiesIn(const QString& Dir);
QStringList PartialBackupsIn(const QString& Dir);

// The default name of a backup started at Start: program name + "_data_" +
// "dd.mm.yyyy-hh.nn" + ".fbk".
QString DefaultBackupFileName(double Start);
// The folder offered when none was chosen: for a database on a server the
// folder of the database file as the server sees it (the server writes the
// copy there), else the data folder (the program's own engine writes it).
QString DefaultBackupFolder(const TBackupSource& Source);
// Who writes the copy and so must be able to write into its folder, in
// Russian: the server's system user (the owner of the database file when
// this computer sees it, else the usual "firebird") or this program's.
QString BackupWriterUser(const TBackupSource& Source);
QString BackupFolderNote(const TBackupSource& Source);
// The Russian text of a failure of the backup service (Codes: its error
// codes, Text: its own English words, which go to the log only), naming the
// folder and who must be able to write it where that is the cause.
QString BackupErrorText(const std::vector<int64_t>& Codes, const QString& Text, const QString& Folder,
                        const TBackupSource& Source);
// The service refused the login the right to make copies.
bool BackupRightRefused(const std::vector<int64_t>& Codes, const QString& Text);
// Makes the finished copy Part the file Final, readable and writable by its
// owner only. The server writes it as its own user with its own file mode;
// a copy this program may not change the mode of is written anew as this
// program's user's. "" on success, else the Russian reason.
QString FinishPrivateCopy(const QString& Part, const QString& Final);

class TRezervForm : public QWidget {
    Q_OBJECT
public:
    explicit TRezervForm(QWidget* Parent = nullptr);
    ~TRezervForm() override;

    QLabel* LabelDir = nullptr;
    // Who writes the copy into the folder (and so must be able to).
    QLabel* LabelWriter = nullptr;
    QLineEdit* EditDir = nullptr;
    QToolButton* BtnDir = nullptr;
    QPushButton* BtnBackup = nullptr;
    QPlainTextEdit* Memo = nullptr;
    // The copies in the folder, and the offer to delete unfinished ones.
    QTreeWidget* ListCopies = nullptr;
    QLabel* LabelPartial = nullptr;
    QPushButton* BtnDeletePartial = nullptr;

    // '' after success, else the message of the failure or stop.
    QString FBackupResult;
    // A requested backup file name (only its name part counts); '' = default.
    QString FArchFilename;

    // Starts a backup when idle; asks the running one to stop otherwise.
    void BtnBackupClick();
    bool Running() const { return m_running; }
    // The file of the last run (empty before one).
    QString BackupFile() const { return m_backupFile; }
    // Waits (processing events) until the running backup ends.
    void WaitForEnd();
    // Fills the list of copies from the folder.
    void RefreshCopies();
    // The unfinished copies the list offers to delete (not the running one's).
    QStringList PartialFiles() const;
    // Asks, then deletes the unfinished copies; returns how many went.
    int DeletePartialCopies();

signals:
    void BackupFinished();

    // A line of the memo and the log (main thread).
    void lineAdded(const QString& Line);

protected:
    void closeEvent(QCloseEvent* e) override;
    virtual bool Confirm(const QString& Text);
    // Whether a stop may cut the service's attachment; without it a stop
    // waits for the server to finish the copy, then removes it.
    virtual bool CanCutService() const { return true; }
    // The service refused the program's login (only the database's owner or
    // the server's administrator may make copies, and the workstations'
    // shared login of a shop is neither): asks for the owner's name and
    // password ("Запрос пользователя"); false when cancelled.
    virtual bool AskOwnerLogin(QString& User, QString& Password);

private:
    void StartBackup();
    void AddLine(const QString& Line);
    void Finish(const QString& Error, bool Aborted, double Elapsed, const QString& ServerText = QString(),
                bool Denied = false);
    void ChooseDir();
    void StopRefused();

    bool m_running = false;
    QString m_backupFile;   // the name the backup finally has
    QString m_writeFile;    // the name the server writes to (m_backupFile + ".part")
    std::unique_ptr<TLogFile> FLogFile;
    std::shared_ptr<TBackupRun> m_run;
    QList<QWidget*> m_disabled;
    // The owner's login asked for after a refusal, kept while the window
    // lives and never stored.
    QString m_ownerUser, m_ownerPassword;
};

// Runs a backup without (or with) showing the window; returns '' on success,
// else the error text ("Ошибка: " + message for an exception). Only a shown
// window asks for the owner's login after a refusal.
QString BackupDatabase(const QString& OutputDir, bool ShowForm = true, const QString& pArchFilename = QString());

// Registers the administration windows of this folder by class name.
void RegisterDBAdminForms();
