/*
 * Plays the till's event sounds and edits the table that says which file belongs to which event.
 * PlayEventSound loads that table, picks a file for the event and the current time, and hands it
 * to PlaySoundFile, which checks the file and the sound device before it uses the shared player
 * form. TSpeakForm shows the same table on three tabs by changing one filter, and writes the table
 * and the options back in its destructor. Since the table is loaded again for each event, saved
 * edits apply from the next sound on. Errors raised as Exception while playing end as hints and do
 * not reach the caller.
 */
#include "cash/gui/SpeakForms.h"
#include "cash/CashSounds.h"

#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/gui/FormUtils.h"
#include "core/gui/Prompts.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"

#include <QAudioOutput>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The one shared player form. It deletes itself on close, and the QPointer then turns null instead
// of dangling, so callers must check it at each use.
QPointer<TznPlayerForm>& player()
{
    static QPointer<TznPlayerForm> p;
    return p;
}
// These names serve as the tab pages' object names, as the values of the Type field and as the
// filter text. Their order is the tab order, and changing a name would hide the rows already saved
// under it.
const char* const kPages[3] = {"PageSave", "PageNew", "PagePeriod"};

struct TSoundDevice {
    std::function<bool()> Probe;
    bool Told = false;  // the missing device was logged in this run
};
TSoundDevice& soundDevice()
{
    static TSoundDevice d;
    return d;
}

}  // namespace

bool SoundDevicePresent()
{
    const TSoundDevice& d = soundDevice();
    // A probe, when set, answers in place of the system's list of audio outputs.
    return d.Probe ? d.Probe() : !QMediaDevices::audioOutputs().isEmpty();
}

void SetSoundDeviceProbe(std::function<bool()> Probe)
{
    soundDevice().Probe = std::move(Probe);
    // A new probe may give another answer, so the missing device may be logged once more.
    soundDevice().Told = false;
}

TznPlayerForm* ZnPlayerForm() { return player().data(); }

// ---- the player -------------------------------------------------------------------------

TznPlayerForm::TznPlayerForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("znPlayerForm"));
    setWindowTitle(QStringLiteral("WAV-Player"));
    // Closing the form destroys it together with its media player, and the next sound builds a new
    // one. A form that was never shown stays and is used again.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* root = new QVBoxLayout(this);
    EditFileName = new QLineEdit(this);
    EditFileName->setReadOnly(true);
    root->addWidget(EditFileName);
    LabLength = new QLabel(this);
    root->addWidget(LabLength);
    Progress = new QProgressBar(this);
    Progress->setRange(0, 100);
    root->addWidget(Progress);
    auto* closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    closeButton->setToolTip(QStringLiteral("Закрыть"));
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    root->addWidget(closeButton, 0, Qt::AlignRight);
    Player = new QMediaPlayer(this);
    Output = new QAudioOutput(this);
    Player->setAudioOutput(Output);
    Timer = new QTimer(this);
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, [this] {
        // Length is the divisor and stays zero or less while the duration is unknown, hence the
        // check. At 1500 ms of 3000 the bar shows 50.
        if (isVisible() && Length > 0)
            Progress->setValue(int(Player->position() * 100 / Length));
    });
    // The duration may become known or be corrected after Play has read it, so the divisor and the
    // label follow the signal.
    connect(Player, &QMediaPlayer::durationChanged, this, [this](qint64 D) {
        Length = D;
        LabLength->setText(QString::number(D));
    });
    connect(Player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus S) {
        if (S != QMediaPlayer::EndOfMedia)
            return;
        Timer->stop();
        Progress->setValue(100);
        if (OnEnded)
            OnEnded();
        // While Play waits in its own loop it closes the window itself after the loop ends;
        // closing here as well would delete the form under it.
        if (!Waiting && isVisible())
            close();
    });
    LoadWindowPlacement(this);
    // The form built last becomes the shared one.
    player() = this;
}

TznPlayerForm::~TznPlayerForm()
{
    StoreWindowPlacement(this);
    // Another form may have taken the place since, and its pointer must stay.
    if (player() == this)
        player() = nullptr;
}

void TznPlayerForm::Play(const QString& FileName, bool ShowPlayer, bool Wait)
{
    EditFileName->setText(FileName);
    if (ShowPlayer) {
        show();
        // Lets the window paint before the loading below keeps this thread busy.
        QCoreApplication::processEvents();
    }
    if (Player->playbackState() != QMediaPlayer::StoppedState)
        Player->stop();
    const QUrl url = QUrl::fromLocalFile(QFileInfo(FileName).absoluteFilePath());
    // Playing the same file again keeps the loaded source, so it is not read anew.
    if (Player->source() != url)
        Player->setSource(url);
    // The length, once the file is read.
    QElapsedTimer t;
    t.start();
    // setSource may return before the file is loaded, so events are handled in slices of up to 20
    // ms until the status changes or 3 seconds pass. After the time limit the code goes on with
    // whatever length is known.
    while (Player->mediaStatus() == QMediaPlayer::LoadingMedia && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (Player->mediaStatus() == QMediaPlayer::InvalidMedia || Player->error() != QMediaPlayer::NoError)
        throw Exception(Player->errorString().isEmpty() ? QStringLiteral("Неверный звуковой файл") : Player->errorString());
    Length = Player->duration();
    LabLength->setText(QString::number(Length));
    // Without a sound device the player would never end.
    if (QMediaDevices::audioOutputs().isEmpty())
        throw Exception(QStringLiteral("Нет устройства воспроизведения звука"));
    // Must be set before play(), because the end-of-media handler reads it to decide who closes
    // the window.
    Waiting = Wait;
    Progress->setValue(0);
    Timer->start();
    if (ShowPlayer)
        QCoreApplication::processEvents();
    Player->play();
    if (Wait) {
        // A nested loop holds the caller back but keeps the window and timers running. It ends at
        // the end of the file, on invalid media or on a player error.
        QEventLoop loop;
        QMetaObject::Connection c = connect(Player, &QMediaPlayer::mediaStatusChanged, &loop,
                                            [&loop](QMediaPlayer::MediaStatus S) {
                                                if (S == QMediaPlayer::EndOfMedia || S == QMediaPlayer::InvalidMedia)
                                                    loop.quit();
                                            });
        connect(Player, &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
        // A fallback for a player that reports neither an end nor an error: the length plus 5
        // seconds, so 7000 ms for a clip of 2000. An unknown length of -1 counts as 0 and gives
        // 5000.
        QTimer::singleShot(int(std::max<qint64>(Length, 0) + 5000), &loop, &QEventLoop::quit);
        loop.exec();
        disconnect(c);
        if (ShowPlayer)
            close();
    }
}

// Problems are reported here and not thrown: a missing file and a failed Play give a hint, a
// missing device one log line. With Wait the call returns after the sound has ended or the wait
// has run out.
void PlaySoundFile(const QString& FileName, bool ShowPlayer, bool Wait, bool ShowOnError)
{
    if (!QFile::exists(FileName)) {
        CreateHintE(QStringLiteral("Не найден файл: ") + FileName, QStringLiteral(" "));
        return;
    }
    // A machine without sound plays nothing, as the shop expects of it: no
    // alert at every sound, one line in the log.
    if (!SoundDevicePresent()) {
        // Told stays set for the rest of the run or until a new probe is installed, so later
        // sounds are skipped without a word.
        if (!soundDevice().Told) {
            soundDevice().Told = true;
            SaveToLog(QStringLiteral("sounds"),
                      QStringLiteral("Нет устройства воспроизведения звука: звуки не проигрываются (") + FileName + u')');
        }
        return;
    }
    TznPlayerForm* p = player();
    if (!p)
        p = new TznPlayerForm();
    try {
        p->Play(FileName, ShowPlayer, Wait);
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("В плейере произошла ошибка!"), 5);
        // Play handles events, so the form may have been closed and deleted by now; the shared
        // pointer is asked again instead of using p.
        if (ShowOnError && player())
            player()->show();
    }
}

// No table or no matching file means silence, not an error. Without the settings object the sound
// is neither waited for nor is the player shown on error. ShowPlayer comes from the caller and is
// not read from the settings here.
void PlayEventSound(const QString& EventType, bool ShowPlayer)
{
    try {
        std::unique_ptr<TClientDataSet> t = LoadAudioFiles(TAppIniFile::GetAudioFilesFileName());
        if (!t)
            return;
        const QString file = ChooseEventSound(*t, EventType, Now());
        if (file.isEmpty())
            return;
        TAppIniFile* l = AppIniFile();
        PlaySoundFile(file, ShowPlayer, l && l->CheckWaitPlayer(), l && l->StopOnErrorPlayer());
    } catch (const Exception& E) {
        CreateHintE(QStringLiteral("Не могу воспроизвести звук!\rСообщение: ") + E.Message(), QStringLiteral(" "));
    }
}

// ---- the settings window --------------------------------------------------------------------

TSpeakForm::TSpeakForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("SpeakForm"));
    setWindowTitle(QStringLiteral("Настройка аудио-сообщений"));
    setMinimumWidth(530);
    auto* root = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    root->addWidget(PageControl, 1);
    const char* captions[3] = {"Сохранение чека", "Новый чек", "Периодика"};
    const char* grids[3] = {"GridSaveSpeak", "GridNewspeak", "GridPeriodSpeak"};
    try {
        TableNewSpeak = LoadAudioFiles(TAppIniFile::GetAudioFilesFileName());
        if (!TableNewSpeak)
            TableNewSpeak = NewAudioFilesTable();
        TableNewSpeak->LogChanges = false;
        // A row added on a tab has no Type yet, and the filter would hide it. It gets the name of
        // the open tab just before it is posted, while a row that already has a type keeps it.
        TableNewSpeak->BeforePost = [this](TDataSet& D) {
            TField* type = D.FieldByName(QStringLiteral("Type"));
            if (type->IsNull() || type->AsString().isEmpty())
                type->SetValue(QString::fromLatin1(kPages[std::max(0, PageControl->currentIndex())]));
        };
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Ошибка при открытии окна настроек озвучки"));
        TableNewSpeak = NewAudioFilesTable();
    }
    // The index i ties together the page name, the caption, the grid and its place in Grids, so
    // the arrays must keep the same order.
    for (int i = 0; i < 3; ++i) {
        auto* page = new QWidget(PageControl);
        page->setObjectName(QLatin1String(kPages[i]));
        auto* v = new QVBoxLayout(page);
        auto* top = new QHBoxLayout;
        QCheckBox* check = new QCheckBox(QStringLiteral("Активизировано"), page);
        top->addWidget(check);
        if (i == 0) {
            CheckSaveSpeak = check;
            top->addWidget(new QLabel(QStringLiteral("При суммах от:"), page));
            EditMinSumma = new TznNumberEdit(page);
            EditMinSumma->SetDecimalPlaces(2);
            top->addWidget(EditMinSumma);
        } else if (i == 1) {
            CheckNewSpeak = check;
        } else {
            CheckPeriodCheck = check;
            top->addWidget(new QLabel(QStringLiteral("Интервал:"), page));
            EditInterval = new QSpinBox(page);
            // The interval is in minutes, from one minute to a full day (24 * 60 = 1440).
            EditInterval->setRange(1, 1440);
            EditInterval->setValue(5);
            top->addWidget(EditInterval);
            top->addWidget(new QLabel(QStringLiteral("минут"), page));
        }
        top->addStretch(1);
        v->addLayout(top);
        auto* grid = new TznDBGrid(page);
        grid->setObjectName(QLatin1String(grids[i]));
        // All three grids share one data set, so they also share its filter and current row; only
        // the open tab's filter is in force.
        grid->SetDataSet(TableNewSpeak.get());
        grid->Columns().Clear();
        const std::pair<const char*, const char*> cols[] = {
            {"FileName", "Наименование"}, {"MinTime", "Мин.Время"}, {"MaxTime", "Макс.Время"}};
        for (const auto& c : cols) {
            TznColumn* col = grid->Columns().Add(QLatin1String(c.first));
            col->Title.Caption = QString::fromUtf8(c.second);
            // Only FileName starts with F, so it gets 300 and the two time columns get 80.
            col->SetWidth(c.first[0] == 'F' ? 300 : 80);
        }
        grid->ColumnsChanged();
        grid->OnDblClick = [this](TznDBGrid*) { ChooseFile(); };
        v->addWidget(grid, 1);
        auto* buttons = new QHBoxLayout;
        auto* add = new QPushButton(QStringLiteral("Добавить"), page);
        connect(add, &QPushButton::clicked, this, [this] {
            TableNewSpeak->Append();
            // The row is posted before the file is chosen, so that it has its Type and ChooseFile
            // finds a current row to edit.
            TableNewSpeak->Post();
            ChooseFile();
        });
        auto* del = new QPushButton(QStringLiteral("Удалить"), page);
        connect(del, &QPushButton::clicked, this, [this] {
            if (!TableNewSpeak->IsEmpty())
                TableNewSpeak->Delete();
        });
        buttons->addWidget(add);
        buttons->addWidget(del);
        buttons->addStretch(1);
        v->addLayout(buttons);
        Grids[i] = grid;
        PageControl->addTab(page, QString::fromUtf8(captions[i]));
    }
    auto* bottom = new QHBoxLayout;
    CheckShowPlayer = new QCheckBox(QStringLiteral("Показывать плейер"), this);
    CheckWaitPlayer = new QCheckBox(QStringLiteral("Дожидаться окончания"), this);
    CheckStopOnError = new QCheckBox(QStringLiteral("Показать ошибки"), this);
    auto* closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    closeButton->setToolTip(QStringLiteral("Закрыть"));
    // Close only accepts the dialog; the settings and the table are written when the form is
    // destroyed.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    for (QWidget* w : std::initializer_list<QWidget*>{CheckShowPlayer, CheckWaitPlayer, CheckStopOnError})
        bottom->addWidget(w);
    bottom->addStretch(1);
    bottom->addWidget(closeButton);
    root->addLayout(bottom);
    if (TAppIniFile* l = AppIniFile()) {
        CheckSaveSpeak->setChecked(l->CheckSaveSpeak());
        EditMinSumma->SetValue(l->MinSummaSpeak());
        CheckNewSpeak->setChecked(l->CheckNewSpeak());
        CheckPeriodCheck->setChecked(l->CheckPeriodSpeak());
        // A stored interval of zero or less counts as not set and leaves the 5 minutes given
        // above.
        if (l->IntervalSpeak() > 0)
            EditInterval->setValue(l->IntervalSpeak());
        CheckShowPlayer->setChecked(l->CheckShowPlayer());
        CheckWaitPlayer->setChecked(l->CheckWaitPlayer());
        CheckStopOnError->setChecked(l->StopOnErrorPlayer());
    }
    // Connected only after the tabs are added, since adding the first one already changes the
    // current index. The direct call below then sets the filter for the opening tab.
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { filterPage(); });
    filterPage();
}

// There is no way to discard changes: destroying the form stores the options and then the table.
// The options are stored first, outside the try, so a failure to save the table does not affect
// them.
TSpeakForm::~TSpeakForm()
{
    if (TAppIniFile* l = AppIniFile()) {
        l->SetCheckSaveSpeak(CheckSaveSpeak->isChecked());
        l->SetMinSummaSpeak(EditMinSumma->Value());
        l->SetCheckNewSpeak(CheckNewSpeak->isChecked());
        l->SetCheckPeriodSpeak(CheckPeriodCheck->isChecked());
        l->SetIntervalSpeak(EditInterval->value());
        l->SetCheckShowPlayer(CheckShowPlayer->isChecked());
        l->SetCheckWaitPlayer(CheckWaitPlayer->isChecked());
        l->SetStopOnErrorPlayer(CheckStopOnError->isChecked());
    }
    try {
        // A row still being edited in a grid is posted first, so that its changes go into the file
        // too.
        if (TableNewSpeak->State() == dsEdit || TableNewSpeak->State() == dsInsert)
            TableNewSpeak->Post();
        // The table holds the rows of all three tabs, so it is not saved with one tab's filter on.
        TableNewSpeak->SetFiltered(false);
        TableNewSpeak->SaveToFile(TAppIniFile::GetAudioFilesFileName());
    } catch (const Exception& E) {
        CreateHintE(QStringLiteral("Не могу сохранить изменения в базе данных!\r\rСообщение: ") + E.Message(),
                    QStringLiteral(" "));
        // If the post itself failed, the row is still in edit mode and is dropped here.
        if (TableNewSpeak->State() == dsEdit || TableNewSpeak->State() == dsInsert)
            TableNewSpeak->Cancel();
    }
}

void TSpeakForm::filterPage()
{
    // A tab widget without a current page gives -1, which is taken as the first page. On the
    // second tab the filter becomes type='PageNew'.
    const int i = std::max(0, PageControl->currentIndex());
    TableNewSpeak->SetFiltered(false);
    TableNewSpeak->SetFilter(QStringLiteral("type='") + QLatin1String(kPages[i]) + QStringLiteral("'"));
    TableNewSpeak->SetFiltered(true);
}

// Sets the file of the current row. The Add button calls it for a fresh row and a double click in
// a grid for an existing one; cancelling the dialog returns an empty name and leaves the row as it
// was.
void TSpeakForm::ChooseFile()
{
    if (TableNewSpeak->IsEmpty())
        return;
    const QString old = TableNewSpeak->FieldByName(QStringLiteral("FileName"))->AsString();
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Выберите звуковой файл"),
                                                      old.isEmpty() ? QString() : old,
                                                      QStringLiteral("Звук (*.wav);;Все файлы (*.*)"));
    if (file.isEmpty())
        return;
    if (!QFile::exists(file)) {
        CreateHintE(QStringLiteral("Не найден данный файл!"), QStringLiteral(" "));
        return;
    }
    try {
        TableNewSpeak->Edit();
        TableNewSpeak->FieldByName(QStringLiteral("FileName"))->SetValue(file);
        TableNewSpeak->Post();
    } catch (const Exception& E) {
        CreateHintE(QStringLiteral("Не могу сохранить данные в таблице\r\rСообщение: ") + E.Message(), QStringLiteral(" "));
        // Takes the row out of edit mode with its old file name after a failed write.
        TableNewSpeak->Cancel();
    }
}
