// What the general script module's shell functions and the JScript host
// need of the windows: program starters, the program's own windows and
// keys, the workstation's users, the error window and a message box.
#include "core/gui/ExceptForm.h"
#include "core/gui/ShellUtils.h"
#include "scripting/ActiveScript.h"
#include "scripting/ScriptShellHooks.h"
#include "scripting/gui/ScriptingGui.h"
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStandardPaths>
#include <QWidget>

namespace {

// Keeps visible, titled windows of the plain window and dialog kinds, so popups, tool windows and
// tooltips drop out. Tasks and AppActivate both read this list, so they agree on which titles
// count.
QList<QWidget*> ownWindows()
{
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->windowTitle().isEmpty() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog)) out << w;
    return out;
}

// A Windows virtual-key code as a Qt key.
int qtKey(int vk)
{
    // Digits and Latin letters have the same numbers in both sets, so 0x41 goes through unchanged
    // as Qt::Key_A.
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A)) return vk;
    // Qt numbers its function keys in a row too: 0x74 gives Key_F1 + 4, which is Key_F5.
    if (vk >= 0x70 && vk <= 0x7B) return Qt::Key_F1 + (vk - 0x70);
    switch (vk) {
    case 8: return Qt::Key_Backspace;
    case 9: return Qt::Key_Tab;
    case 13: return Qt::Key_Return;
    case 27: return Qt::Key_Escape;
    case 32: return Qt::Key_Space;
    case 35: return Qt::Key_End;
    case 36: return Qt::Key_Home;
    case 37: return Qt::Key_Left;
    case 38: return Qt::Key_Up;
    case 39: return Qt::Key_Right;
    case 40: return Qt::Key_Down;
    case 45: return Qt::Key_Insert;
    case 46: return Qt::Key_Delete;
    // Zero stands for "no counterpart"; SendKey tests for it and sends nothing.
    default: return 0;
    }
}

// Null when none of the program's windows is active, so callers must test the result. Keys reach
// this program's own widgets only.
QWidget* keyTarget()
{
    if (QWidget* w = QApplication::focusWidget()) return w;
    return QApplication::activeWindow();
}

void sendKeyEvent(QWidget* target, QEvent::Type type, int key, const QString& text, bool wait)
{
    // With wait the event is handled before the call returns, so it can live on the stack. A
    // posted event is handled later by the event loop, which takes ownership and deletes it, so it
    // must come from the heap.
    if (wait) {
        QKeyEvent e(type, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &e);
    } else {
        QApplication::postEvent(target, new QKeyEvent(type, key, Qt::NoModifier, text));
    }
}

// The key string: characters typed as they are, names in braces ({ENTER},
// {TAB}, {ESC}, {BS}, {DEL}, arrows, {HOME}, {END}, {F1}..{F12}).
bool sendKeys(const QString& keys, bool wait)
{
    // Picked once for the whole string: a key that moves the focus does not redirect the
    // characters after it.
    QWidget* target = keyTarget();
    if (!target) return false;
    // The names are in upper case because the text in braces is upper-cased before the lookup; a
    // new entry must be too.
    static const QHash<QString, int> names = {
        {QStringLiteral("ENTER"), Qt::Key_Return}, {QStringLiteral("TAB"), Qt::Key_Tab},      {QStringLiteral("ESC"), Qt::Key_Escape},
        {QStringLiteral("BS"), Qt::Key_Backspace}, {QStringLiteral("BACKSPACE"), Qt::Key_Backspace}, {QStringLiteral("DEL"), Qt::Key_Delete},
        {QStringLiteral("DELETE"), Qt::Key_Delete}, {QStringLiteral("LEFT"), Qt::Key_Left},   {QStringLiteral("RIGHT"), Qt::Key_Right},
        {QStringLiteral("UP"), Qt::Key_Up},        {QStringLiteral("DOWN"), Qt::Key_Down},    {QStringLiteral("HOME"), Qt::Key_Home},
        {QStringLiteral("END"), Qt::Key_End},
    };
    for (int i = 0; i < keys.size(); ++i) {
        int key = 0;
        QString text;
        if (keys[i] == u'{') {
            // The search skips one character after the opening brace so that a closing brace can
            // itself be the name: in "{}}" it finds index 2 and the name is "}". Without a closing
            // brace the call returns false, but keys already sent stay sent.
            const int close = int(keys.indexOf(u'}', i + 2));
            if (close < 0) return false;
            const QString name = keys.mid(i + 1, close - i - 1).toUpper();
            // Leaves i on the closing brace; the loop's increment then steps past it.
            i = close;
            // "F5" gives Key_F1 + 5 - 1. A lone "F" converts to 0, fails the range and falls
            // through to the single-character case.
            if (name.startsWith(u'F') && name.mid(1).toInt() >= 1 && name.mid(1).toInt() <= 12) key = Qt::Key_F1 + name.mid(1).toInt() - 1;
            else if (names.contains(name)) key = names.value(name);
            else if (name.size() == 1) text = name.toLower();
            else return false;
            // These two carry the control character a real key press has; the other named keys
            // have no text and work by their code alone.
            if (key == Qt::Key_Return) text = QStringLiteral("\r");
            else if (key == Qt::Key_Tab) text = QStringLiteral("\t");
        } else {
            text = keys[i];
            // Qt's letter codes are those of the capitals, so "a" goes out as key 0x41 with the
            // text "a".
            key = text.toUpper()[0].unicode();
        }
        sendKeyEvent(target, QEvent::KeyPress, key, text, wait);
        sendKeyEvent(target, QEvent::KeyRelease, key, text, wait);
    }
    return true;
}

}  // namespace

void InstallScriptShellHooks()
{
    TScriptShellHooks h;
    h.FileExecute = [](const QString& commandLine, int state) { return unsigned(FileExecute(commandLine, TExecState(state))); };
    h.FileExecuteWait = [](const QString& commandLine, int state) { return unsigned(FileExecuteWait(commandLine, TExecState(state))); };
    h.ShellExec = [](const QString& file, const QString& params, const QString& dir, bool wait) {
        // Without waiting, success follows the ShellExecute convention: a code above 32 means
        // started.
        if (!wait) return ExecuteFile(file, params, dir) > 32;
        // Looks for the file as given, then inside dir, then on the search path. When waiting, the
        // result tells only that the file was found, since the outcome of the run is not passed
        // on.
        const bool exists = QFileInfo::exists(file) || QFileInfo::exists(dir + u'/' + file) || !QStandardPaths::findExecutable(file).isEmpty();
        if (!exists) return false;
        ExecuteFileAndWait(file, params, dir);
        return true;
    };
    h.Tasks = [] {
        QStringList titles;
        for (QWidget* w : ownWindows()) titles << w->windowTitle();
        return titles;
    };
    h.SendKeys = &sendKeys;
    // The event is posted, so the script goes on before it is handled. The second argument is
    // ignored, and a code without a Qt key or a missing target is dropped silently.
    h.SendKey = [](int vk, int, bool up) {
        QWidget* target = keyTarget();
        const int key = qtKey(vk);
        if (target && key) sendKeyEvent(target, up ? QEvent::KeyRelease : QEvent::KeyPress, key, QString(), false);
    };
    // The title must match exactly, case included; the first match is raised and activated.
    h.AppActivate = [](const QString& title) {
        for (QWidget* w : ownWindows())
            if (w->windowTitle() == title) {
                w->raise();
                w->activateWindow();
                return true;
            }
        return false;
    };
    h.LocalUserList = [](QStringList& users) { GetLocalUserList(users); };
    SetScriptShellHooks(h);

    TActiveScriptHooks a;
    // Blocks until the user closes the window. With no active window the parent is null and the
    // form stands alone.
    a.ErrorWindow = [](const TActiveScriptError& e) {
        TExceptForm f(QApplication::activeWindow());
        f.SetScriptError({e.Description, e.Source, e.SourceLine, e.Line, e.Position});
        f.exec();
    };
    a.MessageBox = [](const QString& caption, const QString& text) { QMessageBox::information(QApplication::activeWindow(), caption, text); };
    SetActiveScriptHooks(a);
}
