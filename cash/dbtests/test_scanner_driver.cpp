// The scanner driver end to end offscreen: a serial scanner behind a pty
// writing the byte sequences a real one sends, a keyboard scanner as fast key
// events against typing by hand, a missing port, and a window handler that
// stops the driver while the reader waits for it.
#include "cash/gui/BarCodeScaner.h"
#include "cash/gui/ScanerTestForm.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "settings/AppIniFile.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/Prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <fcntl.h>
#include "core/RussianText.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

void ensureApp()
{
    static int argc = 1;
    static char name[] = "cash_db_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
}

// A window in front with a receiver that records the codes and a line edit.
struct ScanWindow {
    QWidget w;
    QLineEdit* edit = new QLineEdit(&w);
    TznBarCodeScanerReceiver* receiver = new TznBarCodeScanerReceiver(&w);
    QStringList codes;
    ScanWindow()
    {
        (new QVBoxLayout(&w))->addWidget(edit);
        receiver->OnBarCode = [this](QString& Code) {
            codes << Code;
            Code.clear();
        };
        w.show();
        QApplication::setActiveWindow(&w);
        edit->setFocus();
        QCoreApplication::processEvents();
    }
};

// A pseudo-terminal pair: the driver reads the slave, the test writes the master.
struct Pty {
    int master = -1;
    QString slave;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = QString::fromLocal8Bit(ptsname(master));
    }
    ~Pty() { ::close(master); }
    void write(const QByteArray& b) { ASSERT_EQ(::write(master, b.constData(), size_t(b.size())), b.size()); }
};

TBarCodeScanerParams serialParams()
{
    TBarCodeScanerParams p;
    p.ScanerType = stCom;
    p.ComBaudRate = 115200;
    p.Timeout = 0;
    return p;
}

// A keyboard scanner with the suffix CR and a 100 ms pause.
void startKeyboardScanner(TznBarCodeScaner& Driver)
{
    TBarCodeScanerParams p;
    p.ScanerType = stKeyboard;
    p.PostFixCode1 = 13;
    p.Timeout = 100;
    Driver.SetParams(p);
    Driver.SetActive(true);
}

}  // namespace

TEST(ScannerDriver, SerialCodesThroughPty)
{
    ensureApp();
    struct Case {
        int prefix, postfix, timeout;
        QByteArray bytes;
        QStringList expected;
    };
    const QList<Case> cases = {
        {-1, 13, 0, QByteArray("123\r456\r"), {"123", "456"}},
        {2, -1, 200, QByteArray("\x02" "AAA\x02" "BBB"), {"AAA", "BBB"}},
        {-1, 13, 0, QByteArray("12\0" "3\r", 5), {"123"}},
        {-1, 13, 300, QByteArray("789"), {"789"}},
    };
    for (const Case& c : cases) {
        ScanWindow win;
        Pty pty;
        TznBarCodeScaner driver;
        TBarCodeScanerParams p = serialParams();
        p.PrefixCode1 = c.prefix;
        p.PostFixCode1 = c.postfix;
        p.Timeout = c.timeout;
        driver.SetParams(p, pty.slave);
        driver.SetActive(true);
        ASSERT_TRUE(driver.Active());
        pty.write(c.bytes);
        EXPECT_TRUE(WaitUntil([&] { return win.codes.size() >= c.expected.size(); }));
        QTest::qWait(50);
        EXPECT_EQ(win.codes, c.expected);
        driver.SetActive(false);
    }
}

TEST(ScannerDriver, MissingPortLeavesTheDriverOff)
{
    ensureApp();
    TznBarCodeScaner driver;
    TBarCodeScanerParams p = serialParams();
    p.Comport = 7;
    driver.SetParams(p);
    try {
        driver.SetActive(true);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Невозможно открыть порт /dev/ttyS6");
    }
    EXPECT_FALSE(driver.Active());
}

TEST(ScannerDriver, WindowStoppingTheDriverDoesNotHang)
{
    ensureApp();
    ScanWindow win;
    Pty pty;
    TznBarCodeScaner driver;
    TBarCodeScanerParams p = serialParams();
    p.PostFixCode1 = 13;
    driver.SetParams(p, pty.slave);
    driver.SetActive(true);
    // The first code stops the driver from inside its hand-over; the reader
    // already has the second waiting.
    win.receiver->OnBarCode = [&](QString& Code) {
        win.codes << Code;
        driver.SetActive(false);
        Code.clear();
    };
    pty.write("111\r222\r");
    EXPECT_TRUE(WaitUntil([&] { return !win.codes.isEmpty(); }));
    EXPECT_FALSE(driver.Active());
    EXPECT_EQ(win.codes.first(), "111");
}

TEST(ScannerDriver, KeyboardScannerAgainstTyping)
{
    ensureApp();
    ScanWindow win;
    TznBarCodeScaner driver;
    startKeyboardScanner(driver);
    // Scanner speed: the code and Enter reach the receiver, not the edit.
    QTest::keyClicks(win.edit, "4601234567893");
    QTest::keyClick(win.edit, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(win.codes, QStringList{"4601234567893"});
    EXPECT_EQ(win.edit->text(), "");
    // By hand: the keys come back to the edit after the pause.
    QTest::keyClicks(win.edit, "46");
    QTest::qWait(200);
    QTest::keyClick(win.edit, Qt::Key_7);
    EXPECT_TRUE(WaitUntil([&] { return win.edit->text() == "467"; })) << win.edit->text().toStdString();
    EXPECT_EQ(win.codes.size(), 1);
    // Raw data for the test window: each key as it came.
    driver.SetActive(false);
    driver.NeedSendRawData = true;
    QString raw;
    driver.OnScannerEventRawdata = [&](const QString& R) { raw += R; };
    driver.SetActive(true);
    QTest::keyClicks(win.edit, "123456");
    QTest::keyClick(win.edit, Qt::Key_Return);
    EXPECT_EQ(raw, "123456\r");
    EXPECT_EQ(win.codes.last(), "123456");
}

// A code typed with Caps Lock on comes out in its own case only when the
// settings ask for it.
TEST(ScannerDriver, KeyboardScannerCapsLockConversionFollowsTheSetting)
{
    ensureApp();
    SetKeyboardStateProviders([] { return true; }, nullptr);
    for (const bool convert : {true, false}) {
        ScanWindow win;
        TznBarCodeScaner driver;
        TBarCodeScanerParams p;
        p.ScanerType = stKeyboard;
        p.PostFixCode1 = 13;
        p.Timeout = 100;
        p.KBConvertCapsLock = convert;
        driver.SetParams(p);
        driver.SetActive(true);
        QTest::keyClicks(win.edit, "AbC12345");
        QTest::keyClick(win.edit, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(win.codes, QStringList{convert ? "aBc12345" : "AbC12345"}) << convert;
    }
    SetKeyboardStateProviders(nullptr, nullptr);
}

TEST(ScannerDriver, TestWindowShowsRawHexAndCodes)
{
    ensureApp();
    EXPECT_EQ(ScanerTestDisplayText("a\tb", 0), "a\tb");
    EXPECT_EQ(ScanerTestDisplayText("a\tb", 2), "a<9>b");
    EXPECT_EQ(ScanerTestDisplayText(QString("12") + QChar(29) + "3", 1), "12<1D>3");

    TznBarCodeScaner driver;
    startKeyboardScanner(driver);
    {
        TScanerTestForm f(nullptr, &driver);
        f.EditNonPrintable->setCurrentIndex(1);
        f.show();
        QApplication::setActiveWindow(&f);
        f.MemoCODE->setFocus();
        QCoreApplication::processEvents();
        EXPECT_TRUE(driver.NeedSendRawData);
        QTest::keyClicks(f.MemoCODE, "4601");
        QTest::keyClick(f.MemoCODE, Qt::Key_Return);
        EXPECT_EQ(f.Memo->toPlainText(), "4601<0D>");
        EXPECT_EQ(f.MemoHEX->toPlainText(), " 34 36 30 31 0D");
        EXPECT_EQ(f.MemoCODE->toPlainText(), "4601");
        const QString shots = qEnvironmentVariable("ORV_SHOT_DIR");
        if (!shots.isEmpty()) f.grab().save(shots + "/scaner_test.png");
        f.close();
    }
    // Closed: raw data off, the driver still running.
    EXPECT_FALSE(driver.NeedSendRawData);
    EXPECT_TRUE(driver.Active());
}

TEST(ScannerDriver, RestartFromTheSettingsReportsAMissingPortAndGoesOn)
{
    ensureApp();
    QStringList alerts;
    SetHintHandler([&](const QString& msg, const QString& header, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << header + " | " + msg;
        return nullptr;
    });
    QTemporaryDir dir;
    TAppIniFile ini(dir.filePath("ws.ini"));
    ini.SetBarCodeScanerType(stCom);
    ini.SetBarcodeScanerComport(7);
    RestartBarCodeScaner(&ini);
    EXPECT_FALSE(BarCodeScanerDriver().Active());
    EXPECT_EQ(alerts, QStringList{"Ошибка установки параметров сканера | Невозможно открыть порт /dev/ttyS6"});
    // The device setting names another port.
    Pty pty;
    ini.WriteString("common", "barcodescanerdevice", pty.slave);
    RestartBarCodeScaner(&ini);
    EXPECT_TRUE(BarCodeScanerDriver().Active());
    EXPECT_EQ(BarCodeScanerDriver().DeviceName(), pty.slave);
    BarCodeScanerDriver().SetActive(false);
    SetHintHandler({});
}

// The program's receivers: a window's handler that does not know a code
// leaves it to the next receiver; one that knows it consumes it.
TEST(ScannerDriver, InstalledReceiverLeavesAnUnknownCodeToTheNext)
{
    ensureApp();
    QTemporaryDir dir;
    TAppIniFile ini(dir.filePath("ws.ini"));
    RestartBarCodeScaner(&ini);
    QWidget w;
    QStringList got;
    InstallBarcodeReceiver(&w, [&](const QString& Code) {
        got << "first " + Code;
        if (Code != "1") LeaveBarcodeToOthers();
    });
    InstallBarcodeReceiver(&w, [&](const QString& Code) { got << "second " + Code; });
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &w; }));
    EXPECT_TRUE(BarCodeScanerReceived("1"));
    EXPECT_TRUE(BarCodeScanerReceived("2"));
    EXPECT_EQ(got, (QStringList{"first 1", "first 2", "second 2"}));
    EXPECT_FALSE(TakeBarcodeLeftToOthers());
    SetBarcodeReceiverInstaller({});
}
