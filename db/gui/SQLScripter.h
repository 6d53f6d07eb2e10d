#pragma once
// The administrator's window for running a Firebird SQL script against the
// shop's database ("SQL-скрипты"), and the window that waits for the other
// users to leave before an upgrade.
#include <QDialog>
#include <QTimer>
#include <QWidget>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolBar;
class TFbDatabase;
class TFbTransaction;
class IDMFibInterface;

class TSQLScripterForm : public QWidget {
    Q_OBJECT
public:
    explicit TSQLScripterForm(QWidget* Parent = nullptr);

    TFbDatabase* FDB = nullptr;
    TFbTransaction* FTR = nullptr;

    QPlainTextEdit* SynEdit;
    QPlainTextEdit* MemoResults;
    QToolBar* ToolBar;
    QAction* btnDispatchMail;  // "Открыть"
    QAction* btnNewMessage;    // "Сохранить"
    QAction* ToolButton1;      // "Выполнить"

    void OpenFile(const QString& FileName);
    void SaveFile(const QString& FileName);
    // Runs the editor's script; the outcome is appended to MemoResults.
    void Execute();
};

class TConfirmExitDBForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmExitDBForm(IDMFibInterface* DM, QWidget* Parent = nullptr);
    // Nobody else connected (the count is shown); otherwise the others are
    // asked to quit through the database event "Need shutdown".
    bool CheckConnections();
    void DisconnectAll();  // "Отключить всех вручную!"

    QLabel* LabCNT;
    QPushButton* BtnOk;
    QPushButton* Button2;
    QPushButton* Button1;
    QTimer Timer;

protected:
    void showEvent(QShowEvent* e) override;

private:
    IDMFibInterface* m_dm;
};

// Makes the version check ask with GetConfirm and wait in TConfirmExitDBForm.
void InstallDatabaseVersionDialogs();
// Makes background queries show their run log in the log window.
void InstallDBThreadLogViewer();
