// The sounds of the till: a WAV file made by sox plays to its end with the
// length sox gave it; a missing file only alerts; the moment's table picks
// its file.
#include "cash/CashSounds.h"
#include "cash/dbtests/CashTestShop.h"
#include "cash/gui/SpeakForms.h"
#include "core/ClientDataSet.h"
#include "core/LogFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {
using CashSoundTest = CashWindowTest;
}  // namespace

TEST_F(CashSoundTest, SoxFilePlaysToItsEndWithItsLength)
{
    const QString wav = dir.filePath("half.wav");
    if (QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "8000", "-c", "1", wav, "synth", "0.5", "sine", "440"}) != 0)
        GTEST_SKIP() << "sox is not installed";
    PlaySoundFile(dir.filePath("missing.wav"), false, false, false);
    EXPECT_TRUE(saw(QStringLiteral(" | Не найден файл: ") + dir.filePath("missing.wav")));
    EXPECT_EQ(ZnPlayerForm(), nullptr);

    if (!SoundDevicePresent())
        GTEST_SKIP() << "no sound device here: nothing plays";
    // The ffmpeg backend reads WAV files without further plugins.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    int ended = 0;
    QElapsedTimer t;
    t.start();
    auto* p = new TznPlayerForm();
    p->OnEnded = [&] { ++ended; };
    PlaySoundFile(wav, true, true, false);
    const qint64 took = t.elapsed();
    ASSERT_EQ(ZnPlayerForm(), p) << alerts.join('\n').toStdString();
    EXPECT_NEAR(double(p->Length), 500.0, 30.0);
    EXPECT_EQ(ended, 1);
    EXPECT_GE(took, 400);
    EXPECT_EQ(p->EditFileName->text(), wav);
    // Shown and waited for: closed at the end.
    EXPECT_FALSE(p->isVisible());
    delete p;
}

// A machine without sound (the counting of an inventory, the till's sounds):
// nothing plays, nothing is shown, the log says so once.
TEST_F(CashSoundTest, AMissingSoundDeviceIsLoggedOnceAndNeverShown)
{
    const QString wav = dir.filePath("beep.wav");
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
    f.close();
    const QString log = GetLogFilesDir() + QStringLiteral("sounds.log");
    const auto lines = [&log] {
        QFile l(log);
        return l.open(QIODevice::ReadOnly) ? QString::fromUtf8(l.readAll()).count(QStringLiteral("Нет устройства воспроизведения звука")) : 0;
    };
    const int before = lines();
    SetSoundDeviceProbe([] { return false; });
    for (int i = 0; i < 3; ++i)
        PlaySoundFile(wav, i == 1, i == 2, true);
    SetSoundDeviceProbe({});
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    EXPECT_EQ(ZnPlayerForm(), nullptr);
    EXPECT_EQ(lines(), before + 1);
}
