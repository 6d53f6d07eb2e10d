/*
 * Checks which receivers get a scanned code and when the scan counts as taken.
 * BarCodeScanerReceived passes the code to the OnBarCode handlers of the active window, and in a
 * main window with an MDI area to those of the current child; it returns true when a handler has
 * cleared the code. The handlers write a tag and the code into a list, which shows who was asked
 * and in what order.
 */
#include "core/gui/BarCodeScanerReceiver.h"
#include "gui_test_app.h"
#include "core/tests/TestEvents.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>
#include <gtest/gtest.h>

// The active window's receivers get a scanned code in order; one that clears
// it consumes it; other windows and disabled receivers see nothing.
TEST(BarCodeScanerReceiverTest, ActiveWindowReceiversInOrderUntilConsumed)
{
    EnsureGuiApp();
    QWidget active, other;
    QStringList seen;
    auto* first = new TznBarCodeScanerReceiver(&active);
    auto* second = new TznBarCodeScanerReceiver(&active);
    auto* third = new TznBarCodeScanerReceiver(&active);
    auto* elsewhere = new TznBarCodeScanerReceiver(&other);
    first->OnBarCode = [&](QString& c) { seen << "1:" + c; };
    second->OnBarCode = [&](QString& c) {
        seen << "2:" + c;
        // The code comes by reference, so clearing it ends the round: 2000 does not reach third,
        // while 4600 passes all three and the call returns false.
        if (c.startsWith(u'2')) c.clear();
    };
    third->OnBarCode = [&](QString& c) { seen << "3:" + c; };
    elsewhere->OnBarCode = [&](QString& c) { seen << "x:" + c; };
    other.show();
    active.show();
    QApplication::setActiveWindow(&active);
    // Activation may need the event loop to take effect, and a code sent earlier could miss the
    // active window.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &active; }));

    EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("2000")));
    EXPECT_EQ(seen, (QStringList{"1:2000", "2:2000"}));
    seen.clear();
    EXPECT_FALSE(BarCodeScanerReceived(QStringLiteral("4600")));
    EXPECT_EQ(seen, (QStringList{"1:4600", "2:4600", "3:4600"}));
    seen.clear();
    // A disabled receiver is passed over and the rest go on as before: 2001 goes straight to
    // second, which consumes it.
    first->Enabled = false;
    EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("2001")));
    EXPECT_EQ(seen, (QStringList{"2:2001"}));
}

// In a main window with child windows the current child takes the code; the
// children behind it do not, the main window's own receiver still does.
TEST(BarCodeScanerReceiverTest, OnlyTheCurrentChildWindowOfAMainWindowTakesTheCode)
{
    EnsureGuiApp();
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    auto* first = new QWidget;
    auto* second = new QWidget;
    area->addSubWindow(first);
    area->addSubWindow(second);
    QStringList seen;
    auto receiver = [&seen](QWidget* Parent, const char* Tag) {
        auto* r = new TznBarCodeScanerReceiver(Parent);
        // Tag is copied because the handler outlives this call; seen is a reference and must live
        // as long as codes are sent.
        r->OnBarCode = [&seen, Tag](QString& c) { seen << QString::fromLatin1(Tag) + c; };
    };
    receiver(&main, "main:");
    receiver(first, "first:");
    receiver(second, "second:");
    main.show();
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &main; }));

    for (QWidget* current : {first, second}) {
        // addSubWindow wraps the widget in a QMdiSubWindow, which becomes its parent and is what
        // the area activates.
        area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(current->parentWidget()));
        ASSERT_EQ(area->currentSubWindow()->widget(), current);
        seen.clear();
        EXPECT_FALSE(BarCodeScanerReceived(QStringLiteral("4600")));
        QStringList expected{"main:4600", current == first ? "first:4600" : "second:4600"};
        // Both lists are sorted, so the order between the main window and its child is left open.
        seen.sort();
        expected.sort();
        EXPECT_EQ(seen, expected);
    }
}

// In a main window's work area only the active sub-window's receivers get
// the code, whichever was created first.
TEST(BarCodeScanerReceiverTest, OnlyTheActiveSubWindowOfAWorkAreaReceives)
{
    EnsureGuiApp();
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    QStringList seen;
    QWidget* windows[2];
    for (int i = 0; i < 2; ++i) {
        windows[i] = new QWidget;
        auto* r = new TznBarCodeScanerReceiver(windows[i]);
        r->OnBarCode = [&seen, i](QString& c) {
            seen << QString::number(i) + QLatin1Char(':') + c;
            c.clear();
        };
        area->addSubWindow(windows[i])->show();
    }
    main.show();
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &main; }));
    // Window 1 goes first on purpose: if creation order decided, receiver 0 would clear the first
    // code and the list would start with 0:4600.
    for (int i : {1, 0}) {
        area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(windows[i]->parentWidget()));
        EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("4600")));
    }
    EXPECT_EQ(seen, (QStringList{"1:4600", "0:4600"}));
}
