#pragma once
// Sound announcements of the till: the settings window "Настройка
// аудио-сообщений" over "AudioFiles.cds", the player window "WAV-Player"
// and the routines that play a file or the sound of a moment.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QAudioOutput;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMediaPlayer;
class QProgressBar;
class QTabWidget;
class QTimer;
class TClientDataSet;
class TznDBGrid;
class TznNumberEdit;
class QSpinBox;

class TznPlayerForm : public QDialog {
    Q_OBJECT
public:
    explicit TznPlayerForm(QWidget* Parent = nullptr);
    ~TznPlayerForm() override;
    // Plays the file; with Wait returns when it has ended. Throws on failure.
    void Play(const QString& FileName, bool ShowPlayer, bool Wait);
    QMediaPlayer* Player = nullptr;
    QAudioOutput* Output = nullptr;
    QLineEdit* EditFileName = nullptr;
    QLabel* LabLength = nullptr;
    QProgressBar* Progress = nullptr;
    QTimer* Timer = nullptr;
    qint64 Length = 0;  // ms
    bool Waiting = false;
    // Told when a sound ended (tests).
    std::function<void()> OnEnded;
};
// The one player window (null when there is none).
TznPlayerForm* ZnPlayerForm();

// Plays FileName; a missing file gives "Не найден файл: " and silence. On a
// machine without a sound device nothing plays and nothing is shown: the
// log "sounds" says so once a run.
void PlaySoundFile(const QString& FileName, bool ShowPlayer, bool Wait, bool ShowOnError);
// Whether the machine has a sound device: the system's audio outputs, or
// what the probe set by SetSoundDeviceProbe says (tests; the log line is
// then due again; empty: the system's again).
bool SoundDevicePresent();
void SetSoundDeviceProbe(std::function<bool()> Probe);
// Plays the sound of the moment ("PageNew", "PagePeriod", "PageSave") from
// "AudioFiles.cds"; no table or no row: silence.
void PlayEventSound(const QString& EventType, bool ShowPlayer);

class TSpeakForm : public QDialog {
    Q_OBJECT
public:
    explicit TSpeakForm(QWidget* Parent = nullptr);
    ~TSpeakForm() override;
    // Chooses a sound file for the current row.
    void ChooseFile();
    QTabWidget* PageControl = nullptr;
    QCheckBox* CheckSaveSpeak = nullptr;
    TznNumberEdit* EditMinSumma = nullptr;
    QCheckBox* CheckNewSpeak = nullptr;
    QCheckBox* CheckPeriodCheck = nullptr;
    QSpinBox* EditInterval = nullptr;
    QCheckBox* CheckShowPlayer = nullptr;
    QCheckBox* CheckWaitPlayer = nullptr;
    QCheckBox* CheckStopOnError = nullptr;
    TznDBGrid* Grids[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<TClientDataSet> TableNewSpeak;

private:
    void filterPage();
};
