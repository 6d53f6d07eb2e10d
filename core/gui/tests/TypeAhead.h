#pragma once
// Typing into a grid's cell as a user does: every key goes to the window
// that had the keyboard when it was typed. The first key opens the cell's
// editor; the keys after it were typed before the editor took the keyboard,
// so they reach the grid's window (which an editor of its own window, or a
// window manager that does not activate tool windows, leaves in place).
#include "core/gui/Prompts.h"
#include "core/tests/TestEvents.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace typeahead {

// The text of the cell editor open now: a cell editor window's line, or the
// grid's own editor holding the keyboard focus. Empty with Found false when
// no editor is open.
inline QString EditorText(bool& Found, QWidget** Editor = nullptr)
{
    Found = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<TCellEditorForm*>(w); c && c->result() == 0) {
            for (QLineEdit* e : c->findChildren<QLineEdit*>())
                if (e->focusPolicy() != Qt::NoFocus) {
                    Found = true;
                    if (Editor) *Editor = e;
                    return e->text();
                }
        }
    QWidget* f = QApplication::focusWidget();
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

// Types Keys into Grid's current cell; the text the editor holds after the
// last key is returned, and the editor is then closed by Close (Return
// keeps the value, Escape drops it).
inline QString TypeIntoCell(QWidget* Grid, const QString& Keys, Qt::Key Close = Qt::Key_Return)
{
    QWindow* window = Grid->window()->windowHandle();
    Grid->setFocus();
    QString seen = QStringLiteral("<нет редактора>");
    bool done = false;
    for (int i = 1; i < Keys.size(); ++i)
        QTimer::singleShot(0, Grid, [window, c = Keys.at(i).toLatin1()] { QTest::keyClick(window, c); });
    QTimer::singleShot(0, Grid, [&] {
        bool found = false;
        QWidget* editor = nullptr;
        const QString text = EditorText(found, &editor);
        if (found) seen = text;
        done = true;
        if (editor) QTest::keyClick(editor, Close);
    });
    // A refused value opens its editor again: it is cancelled.
    QTimer sweeper;
    sweeper.setInterval(50);
    QObject::connect(&sweeper, &QTimer::timeout, [&] {
        if (!done) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<TCellEditorForm*>(w); c && c->isVisible()) QTest::keyClick(c, Qt::Key_Escape);
    });
    sweeper.start();
    QTest::keyClick(window, Keys.at(0).toLatin1());
    WaitUntil([&] { return done; });
    QTest::qWait(20);
    return seen;
}

}  // namespace typeahead
