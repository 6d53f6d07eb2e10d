#pragma once
#include "core/tests/TestEvents.h"
// Types into the next file dialog that opens, as a user does: a path into the
// name field, the completer's first offer taken with the arrow key, Enter.
// A message box the dialog shows after that is answered with Escape, and a
// dialog still open afterwards (a folder entered, a name refused) is closed,
// so a test never waits for ever.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

class TFileDialogEnter : public QObject {
public:
    QString Title;                // the dialog's title
    bool CompleterShown = false;  // the completer's list was up when Enter went
    QString Taken;                // the name field's text when Enter went
    bool ClosedByEnter = false;   // Enter (and nothing after it) closed the dialog

    // Starts watching for the dialog; Typed goes into its name field.
    void Arm(const QString& Typed, int TimeoutMs = 40000)
    {
        m_typed = Typed;
        m_timeout = TimeoutMs;
        m_clock.start();
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }

    // Lets the watch see how the dialog ended (after the call that opened it
    // has returned).
    void WaitDone(int TimeoutMs = kTestEventWaitMs)
    {
        WaitUntil([this] { return !m_timer.isActive(); }, TimeoutMs);
    }

private:
    void finish(bool CloseDialog)
    {
        m_timer.stop();
        if (CloseDialog && m_dialog)
            m_dialog->reject();
    }

    void tick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (m_clock.elapsed() > m_timeout) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->reject();
            if (!m_dialog)
                m_dialog = qobject_cast<QFileDialog*>(modal);
            finish(true);
            return;
        }
        if (m_step == 0) {
            auto* d = qobject_cast<QFileDialog*>(modal);
            if (!d || !d->isVisible())
                return;
            m_dialog = d;
            Title = d->windowTitle();
            m_edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!m_edit) {
                finish(true);
                return;
            }
            retype();
            m_step = 1;
            m_shown.start();
            return;
        }
        if (m_step == 1) {
            if (!m_edit || !m_dialog) {
                finish(false);
                return;
            }
            QCompleter* c = m_edit->completer();
            const bool up = c && c->popup() && c->popup()->isVisible();
            // The completer fills from the file system model's own thread:
            // on a busy machine that takes a while, and the list may be
            // hidden and shown again while the model fetches the folder's
            // details, so it has to stay up a moment before the keys go.
            if (!up) {
                m_steady.invalidate();
                // Typed before the dialog had read its folder, the name finds
                // nothing and the list never comes: type it again, as a user
                // would.
                if (m_typedAt.elapsed() > 2000)
                    retype();
            }
            else if (!m_steady.isValid())
                m_steady.start();
            if ((!up || m_steady.elapsed() < 150) && m_shown.elapsed() < kTestEventWaitMs)
                return;
            CompleterShown = up;
            if (up) {
                QTest::keyClick(c->popup(), Qt::Key_Down);
                if (!c->popup()->isVisible() || !c->popup()->currentIndex().isValid()) {
                    retype();
                    return;
                }
            }
            Taken = m_edit->text();
            m_step = 3;  // Enter on its way
            // The dialog may be destroyed by this very key, or open a message
            // box of its own: the key goes from a call of its own, so that this
            // watch goes on meanwhile.
            QPointer<QWidget> target = up ? static_cast<QWidget*>(c->popup()) : m_edit.data();
            QTimer::singleShot(0, this, [this, target, up] {
                // The list went away in between: the user sees that and
                // brings it back before pressing Enter.
                if (up && (!target || !target->isVisible())) {
                    m_step = 1;
                    retype();
                    return;
                }
                m_step = 2;
                if (target)
                    QTest::keyClick(target, Qt::Key_Return);
            });
            return;
        }
        if (m_step == 3)
            return;
        if (!m_dialog || !m_dialog->isVisible()) {
            ClosedByEnter = true;
            finish(false);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        finish(true);
    }

    // The path typed anew, so that the completer offers its list again.
    void retype()
    {
        m_steady.invalidate();
        m_typedAt.start();
        if (!m_edit)
            return;
        m_edit->setFocus();
        m_edit->selectAll();
        QTest::keyClick(m_edit, Qt::Key_Delete);
        // Each character with its own text: keyClicks passes Latin-1 only.
        for (const QChar ch : std::as_const(m_typed))
            if (m_edit)
                QTest::sendKeyEvent(QTest::Click, m_edit, Qt::Key(ch.toUpper().unicode()), QString(ch),
                                    Qt::NoModifier);
    }

    QString m_typed;
    int m_timeout = 0;
    int m_step = 0;
    QElapsedTimer m_clock;
    QElapsedTimer m_shown;
    QElapsedTimer m_typedAt;  // when the path was last typed
    QElapsedTimer m_steady;  // how long the completer's list has been up
    QTimer m_timer;
    QPointer<QFileDialog> m_dialog;
    QPointer<QLineEdit> m_edit;
};
