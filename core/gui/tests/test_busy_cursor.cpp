// The look of the program: the busy cursor from a cursor file (".cur" with
// its hot spot, ".png", the system's hourglass for the rest) and the styles.
#include "core/gui/ShellUtils.h"
#include "core/gui/StyleUtils.h"
#include "gui_test_app.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(BusyCursor, CurAndPngFilesLoadTheRestGiveTheSystemsOwn)
{
    EnsureGuiApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::red);
    const QString png = dir.filePath(QStringLiteral("busy.png"));
    ASSERT_TRUE(img.save(png, "PNG"));
    // A ".cur" is an icon file of type 2 whose directory entry holds the hot spot.
    const QString ico = dir.filePath(QStringLiteral("busy.ico"));
    ASSERT_TRUE(img.save(ico, "ICO"));
    QFile f(ico);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    bytes[2] = 2;
    bytes[10] = 5;
    bytes[11] = 0;
    bytes[12] = 7;
    bytes[13] = 0;
    const QString cur = dir.filePath(QStringLiteral("busy.cur"));
    QFile c(cur);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write(bytes);
    c.close();

    ASSERT_TRUE(SetBusyCursorFile(cur));
    EXPECT_EQ(BusyCursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(BusyCursor().hotSpot(), QPoint(5, 7));
    {
        TWaitCursor wait;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BitmapCursor);
    }
    ASSERT_TRUE(SetBusyCursorFile(png));
    EXPECT_EQ(BusyCursor().shape(), Qt::BitmapCursor);
    for (const char* name : {"", "(система-по умолчанию)", "spin.ani"}) {
        EXPECT_TRUE(SetBusyCursorFile(QString::fromUtf8(name))) << name;
        EXPECT_EQ(BusyCursor().shape(), Qt::WaitCursor) << name;
    }
    EXPECT_FALSE(SetBusyCursorFile(dir.filePath(QStringLiteral("missing.cur"))));
    EXPECT_EQ(BusyCursor().shape(), Qt::WaitCursor);
}

namespace {
QStringList g_styleWarnings;
void CollectStyleWarnings(QtMsgType, const QMessageLogContext&, const QString& Msg)
{
    if (Msg.contains(QLatin1String("style sheet"), Qt::CaseInsensitive) || Msg.contains(QLatin1String("stylesheet"), Qt::CaseInsensitive))
        g_styleWarnings << Msg;
}
}  // namespace

// Qt's own parser reads every built-in style without a complaint, and the
// header check tells a style file from a sheet without one.
TEST(StyleSheets, BuiltInSheetsParseAndHeadersNameTheStyle)
{
    EnsureGuiApp();
    const QtMessageHandler old = qInstallMessageHandler(CollectStyleWarnings);
    for (const QString& name : TznStyleUtils::BuiltInStyleNames()) {
        g_styleWarnings.clear();
        TznStyleUtils::ApplyStyle(TznStyleUtils::BuiltInPrefix() + name);
        QWidget w;
        QLineEdit e(&w);
        w.ensurePolished();
        e.ensurePolished();
        EXPECT_TRUE(g_styleWarnings.isEmpty()) << name.toStdString() << ": " << g_styleWarnings.join(u'\n').toStdString();
    }
    // A sheet Qt cannot parse is reported by Qt, so the check is a real one.
    g_styleWarnings.clear();
    qApp->setStyleSheet(QStringLiteral("QWidget { color: #102030; "));
    {
        QWidget w;
        w.ensurePolished();
    }
    EXPECT_FALSE(g_styleWarnings.isEmpty());
    qInstallMessageHandler(old);
    TznStyleUtils::SetStyle(QString());
    TStyleInfo info;
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.qss"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("QWidget { color: red; }\n");
    f.close();
    EXPECT_FALSE(TznStyleUtils::StyleIsValid(plain, info));
}
