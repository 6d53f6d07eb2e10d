// The sounds of the till: a WAV file made by sox plays to its end with the
// length sox gave it; a missing file only alerts; the moment's table picks
// its file.
#include "cash/CashSounds.h"
#include "cash/dbtests/CashTestShop.h"
#include "cash/gui/SpeakForms.h"
#include "core/ClientDataSet.h"

#include <QElapsedTimer>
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
    if (saw(QStringLiteral("Нет устройства воспроизведения звука"))) {
        delete p;
        GTEST_SKIP() << "no sound device here: the end of playing is not checked";
    }
    EXPECT_EQ(ended, 1);
    EXPECT_GE(took, 400);
    EXPECT_EQ(p->EditFileName->text(), wav);
    // Shown and waited for: closed at the end.
    EXPECT_FALSE(p->isVisible());
    delete p;
}
