#pragma once
// Typing into a grid's cell as a user does on a real keyboard: the window
// system queues every key for the window that has the keyboard before the
// program handles the first one. The first key opens the cell's editor (a
// window of its own over the cell, or the grid's own editor); the keys after
// it were queued for the grid's window all the same.
#include "core/gui/Prompts.h"
#include "core/tests/TestEvents.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace typeahead {

// The text of the cell editor open now: a cell editor window's line, or the
// grid's own editor holding the keyboard focus of the grid's window (Top).
// Empty with Found false when no editor is open.
inline QString EditorText(bool& Found, QWidget** Editor = nullptr, QWidget* Top = nullptr)
{
    Found = false;
    if (TCellEditorForm* c = RunningCellEditor()) {
        for (QLineEdit* e : c->findChildren<QLineEdit*>())
            if (e->focusPolicy() != Qt::NoFocus) {
                Found = true;
                if (Editor) *Editor = e;
                return e->text();
            }
    }
    QWidget* f = Top && Top->focusWidget() ? Top->focusWidget() : QApplication::focusWidget();
    if (auto* e = qobject_cast<QLineEdit*>(f)) {
        Found = true;
        if (Editor) *Editor = e;
        return e->text();
    }
    if (auto* s = qobject_cast<QAbstractSpinBox*>(f)) {
        Found = true;
        if (Editor) *Editor = s;
        return s->text();
    }
    return QString();
}

// Queues the key events of Text for Window, as the window system does.
inline void PostKeys(QWindow* Window, const QString& Text)
{
    for (QChar c : Text) {
        const int key = c.toUpper().unicode();  // the key codes of Latin-1 characters are their codes
        QCoreApplication::postEvent(Window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(c)));
        QCoreApplication::postEvent(Window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(c)));
    }
}

// Queues one key without text (an arrow, a function key, Return) for Window.
inline void PostKey(QWindow* Window, Qt::Key Key, Qt::KeyboardModifiers Mods = Qt::NoModifier)
{
    const QString text = Key == Qt::Key_Return ? QStringLiteral("\r") : Key == Qt::Key_Escape ? QStringLiteral("\x1b") : QString();
    QCoreApplication::postEvent(Window, new QKeyEvent(QEvent::KeyPress, Key, Mods, text));
    QCoreApplication::postEvent(Window, new QKeyEvent(QEvent::KeyRelease, Key, Mods, text));
}

// Handles the events queued so far, the keys posted among them.
inline bool HandleQueued()
{
    bool done = false;
    QMetaObject::invokeMethod(qApp, [&done] { done = true; }, Qt::QueuedConnection);
    return WaitUntil([&done] { return done; });
}

// Types Keys into Grid's current cell, every key queued for the grid's window
// before the first is handled; the text the cell's editor holds once they are
// all handled is returned ("<нет редактора>" when none opened). Then Close
// is pressed, as the window system delivers it to the grid's window (its
// shortcuts first): Return keeps the value, Escape drops it. Seen is shown
// the editor before it closes.
inline QString TypeIntoCell(QWidget* Grid, const QString& Keys, Qt::Key Close = Qt::Key_Return,
                            const std::function<void(QWidget* Editor)>& Seen = {})
{
    QWidget* top = Grid->window();
    QWindow* window = top->windowHandle();
    Grid->setFocus();
    QString seen = QStringLiteral("<нет редактора>");
    bool looked = false;
    bool closed = false;
    // Once the keys are handled (an editor's window may open after them), the
    // editor is looked at and closed.
    std::function<void(int)> look = [&](int Round) {
        bool found = false;
        QWidget* editor = nullptr;
        const QString text = EditorText(found, &editor, top);
        if (!found && Round < 5) {
            QTimer::singleShot(10, top, [&look, Round] { look(Round + 1); });
            return;
        }
        if (found) seen = text;
        if (found && Seen) Seen(editor);
        looked = true;
        if (found) QTest::keyClick(window, Close);
        closed = true;
    };
    PostKeys(window, Keys);
    QMetaObject::invokeMethod(top, [&look] { look(0); }, Qt::QueuedConnection);
    // A refused value opens its editor again: it is cancelled.
    QTimer sweeper;
    sweeper.setInterval(50);
    QObject::connect(&sweeper, &QTimer::timeout, [&] {
        if (!closed) return;
        if (TCellEditorForm* c = RunningCellEditor()) QTest::keyClick(c, Qt::Key_Escape);
    });
    sweeper.start();
    WaitUntil([&] { return looked && closed && !RunningCellEditor(); });
    QTest::qWait(20);
    return seen;
}

}  // namespace typeahead
