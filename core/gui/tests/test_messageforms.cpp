/*
 * Drives the modal question and message boxes the way a user would. Each call blocks until its
 * window closes, so a handler is queued with OnNextModal beforehand; it runs on the open window,
 * copies out what has to be checked and closes the window by key or click. The returned code and
 * the copied values are compared after the call, when the window is no longer touched.
 */
#include "core/gui/MessageForms.h"
#include "gui_test_app.h"
#include "core/tests/TestEvents.h"

#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {
// Values copied out of a confirm window while it is open. One test fills it by position, so the
// order of the fields must match the list written there.
struct SeenMessage {
    QString caption, question, ok, no, ignore;
    bool ignoreVisible = false;
    int bottomHeight = 0, okWidth = 0, formWidth = 0;
};
}  // namespace

TEST(ConfirmBox, DefaultsAndAnswers)
{
    EnsureGuiApp();
    SeenMessage seen;
    OnNextModal([&](QWidget* w) {
        auto* f = qobject_cast<TConfirmForm1*>(w);
        ASSERT_NE(f, nullptr);
        seen = {f->windowTitle(), f->LabelText->text(), f->BtnOk->text(), f->BtnNo->text(), f->BtnIgnore->text(),
                f->BtnIgnore->isVisible(), f->PanelBottom->height(), f->BtnOk->width(), f->width()};
        // Return gives the answer of the OK button, code 1.
        QTest::keyClick(f, Qt::Key_Return);
    });
    EXPECT_EQ(GetConfirm(QString()), 1);
    EXPECT_EQ(seen.caption, QStringLiteral("Подтверждение"));
    EXPECT_EQ(seen.question, QStringLiteral("Подтвердите операцию"));
    EXPECT_EQ(seen.ok, QStringLiteral("Да"));
    EXPECT_EQ(seen.no, QStringLiteral("Нет"));
    EXPECT_FALSE(seen.ignoreVisible);
    // Two margins of 14 and a button of 25 make 53 pixels; a second row of buttons would make the
    // panel higher.
    EXPECT_EQ(seen.bottomHeight, 2 * 14 + 25);  // one button row

    OnNextModal([&](QWidget* w) {
        auto* f = static_cast<TConfirmForm1*>(w);
        seen.question = f->LabelText->text();
        QTest::keyClick(f, Qt::Key_Escape);
    });
    // A question of blanks counts as empty and gets the default text. Escape answers 2.
    EXPECT_EQ(GetConfirm(QStringLiteral("   ")), 2);
    EXPECT_EQ(seen.question, QStringLiteral("Подтвердите операцию"));

    // Closing the window without choosing a button gives 2 as well, the same as Escape.
    OnNextModal([](QWidget* w) { w->close(); });
    EXPECT_EQ(GetConfirm(QStringLiteral("Удалить?")), 2);

    OnNextModal([&](QWidget* w) {
        auto* f = static_cast<TConfirmForm1*>(w);
        seen.ignoreVisible = f->BtnIgnore->isVisible();
        seen.caption = f->windowTitle();
        f->BtnIgnore->click();
    });
    // Passing a caption as the second argument is what makes BtnIgnore visible, and clicking it
    // answers 5. The last argument replaces the default window title.
    EXPECT_EQ(GetConfirm(QStringLiteral("Сохранить?"), QStringLiteral("Не закрывать"), QString(), QString(),
                         QStringLiteral("Документ")), 5);
    EXPECT_TRUE(seen.ignoreVisible);
    EXPECT_EQ(seen.caption, QStringLiteral("Документ"));
}

TEST(ConfirmBox, LongButtonCaptionWidensButtonAndWindow)
{
    EnsureGuiApp();
    const QString caption = QStringLiteral("Да, провести документ и распечатать все его копии сейчас");
    SeenMessage seen;
    int textWidth = 0;
    OnNextModal([&](QWidget* w) {
        auto* f = static_cast<TConfirmForm1*>(w);
        // Measured with the button's own font inside the handler, so the expected width holds for
        // whatever font the machine has.
        textWidth = f->BtnOk->fontMetrics().horizontalAdvance(caption);
        seen.okWidth = f->BtnOk->width();
        seen.formWidth = f->width();
        f->BtnNo->click();
    });
    EXPECT_EQ(GetConfirm(QStringLiteral("?"), QString(), caption), 2);
    // The button is exactly 16 pixels wider than its caption: a text of 300 gives a button of 316.
    EXPECT_EQ(seen.okWidth, textWidth + 16);
    // The window has to grow with the button: for a button of 316 it must be at least 316 + 107 +
    // 74 = 497 wide.
    EXPECT_GE(seen.formWidth, seen.okWidth + 107 + 74);
}

TEST(MessageBox, CaptionsIconsAndSize)
{
    EnsureGuiApp();
    QString caption;
    bool hasIcon = false;
    OnNextModal([&](QWidget* w) {
        auto* f = static_cast<TMessageForm*>(w);
        caption = f->windowTitle();
        hasIcon = !f->Image->pixmap().isNull();
        // The copy shortcut belongs to the active window: on a busy machine
        // the window may be shown before it is activated.
        EXPECT_TRUE(QTest::qWaitForWindowActive(f, kTestEventWaitMs));
        // Ctrl+C puts the message text on the clipboard, which is read after the box has closed.
        QTest::keyClick(f, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(f, Qt::Key_Escape);
    });
    znMessageError(QStringLiteral("x"));
    EXPECT_EQ(caption, QStringLiteral("Ошибка"));
    EXPECT_TRUE(hasIcon);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("x"));

    OnNextModal([&](QWidget* w) {
        caption = w->windowTitle();
        QTest::keyClick(w, Qt::Key_Return);
    });
    znMessage(QStringLiteral("x"));
    EXPECT_EQ(caption, QStringLiteral("!"));

    // The limits come from the area left free by panels and taskbars, so the expected size follows
    // the screen the test runs on.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // 400 lines of a phrase repeated 8 times are meant to exceed the screen in both directions, so
    // that the size limits take effect.
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << QStringLiteral("Строка сообщения номер %1 ").arg(i).repeated(8);
    QSize size;
    int buttonCentre = 0;
    OnNextModal([&](QWidget* w) {
        auto* f = static_cast<TMessageForm*>(w);
        size = f->size();
        buttonCentre = f->BtnOk->x() + f->BtnOk->width() / 2;
        f->BtnOk->click();
    });
    znMessageWarning(lines.join('\n'));
    // The height is cut to exactly 100 less than the free area, so 1040 gives 940. The width is
    // only checked from below.
    EXPECT_EQ(size.height(), screen.height() - 100);
    EXPECT_GE(size.width(), screen.width() - 100);
    // Halving odd widths drops half a pixel on either side, hence the tolerance of 1.
    EXPECT_NEAR(buttonCentre, size.width() / 2, 1);
}
