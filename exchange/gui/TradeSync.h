#pragma once
// The trade-program commands: SyncTrade synchronises the shop with its trade
// program the way the workstation's settings say (the sync dialog, a
// program, a JScript or a FastScript file); failures become notices.
// CreatePackets makes the outgoing packets of every organisation under a
// wait window; its builder has nothing to send in this program.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;
class TznFormSaver;

// "Синхронизация с Orvanta": the dialog of the maker's earlier product. Its
// synchronisation button has nothing to do in this program: the dialog opens
// with an empty log and can only be closed.
class TLumvarSyncForm : public QDialog {
    Q_OBJECT
public:
    explicit TLumvarSyncForm(QWidget* Parent = nullptr);

    QString FErrorMSG;
    bool FDoFromOrvanta = true;
    bool FDoToOrvanta = true;
    bool CheckAllCodes = false;
    QString AliasName;

    QPushButton* BtnDo = nullptr;
    QPushButton* BtnClose = nullptr;
    QLabel* LabProgress = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QTextEdit* EditLog = nullptr;
    QTimer* Timer1 = nullptr;

    // Processes pending messages; true while BtnDo reads "СТОП!".
    bool CheckNotStop();
    // The program's file name without folder and extension.
    static QString GetSRVName();
    void BtnDoClick();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    TznFormSaver* FSaver = nullptr;
};

void ShowOrvantaSync(const QString& AliasName = QString());
QString DoOrvantaSync(const QString& AliasName = QString(), bool DoToOrvanta = true, bool DoFromOrvanta = true);
void SyncTrade(bool ShowDialog, bool DoToTrade = true, bool DoFromTrade = true);

// The packet builder of the organisations: the number of packets made (none
// in this program).
int BuildDataPackets(QStringList& Errors, const std::function<void(int)>& Progress);
void CreatePackets(bool ShowDialog);

// The script routines, the two menu operations and their rights.
void RegisterTradeSync();
