#pragma once
// The administrator's walk of the program, shared by the tests that open
// the main menu's windows: a watcher that answers each modal box as a
// careful user would (a message "OK", a question "Нет", any other dialog
// "Отмена") and notes what each command said, the windows on screen, and
// the refusals of a workstation where no outside service is set up.
#include "core/Exceptions.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/ExceptForm.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "shell/dbtests/DemoProgram.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace demowalk {

// What one command did.
struct TWalkTrace {
    QStringList Dialogs;   // "class «title»: text" of each modal box
    QStringList Messages;  // alerts
    QStringList Errors;    // error windows and boxes, exceptions
    QString Text() const { return (Errors + Dialogs + Messages).join(QStringLiteral(" | ")); }
    bool Any() const { return !Errors.isEmpty() || !Dialogs.isEmpty() || !Messages.isEmpty(); }
};

class TWalkWatcher {
public:
    TWalkWatcher()
    {
        FTimer.setInterval(15);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Answer(); });
        FTimer.start();
        if (Stack().isEmpty()) {
            FPrevSink = GlobalExceptionSink();
            SetGlobalExceptionSink([](QObject*, const Exception& E) {
                Stack().last()->Trace.Errors << QStringLiteral("исключение %1: %2").arg(E.ClassName(), E.Message());
            });
            SetHintHandler([](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType Kind) -> QObject* {
                TWalkTrace& t = Stack().last()->Trace;
                (Kind == mtError ? t.Errors : t.Messages) << Header.trimmed() + u'|' + Msg;
                return nullptr;
            });
        }
        Stack() << this;  // a command run inside another's dialog reports to its own watcher
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* a = qobject_cast<TDesktopAlert*>(w)) FAlerts.insert(a);
    }
    ~TWalkWatcher()
    {
        Stack().removeLast();
        if (Stack().isEmpty()) {
            SetGlobalExceptionSink(FPrevSink);
            SetHintHandler({});
        }
    }
    // The windows whose tool bars are being walked: not answered.
    static QSet<QWidget*>& Walking()
    {
        static QSet<QWidget*> w;
        return w;
    }
    // Notes the alerts shown since the watcher began.
    void CollectAlerts()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* a = qobject_cast<TDesktopAlert*>(w); a && !FAlerts.contains(a)) {
                FAlerts.insert(a);
                (a->HintType() == mtError ? Trace.Errors : Trace.Messages) << a->HeaderText().trimmed() + u'|' + a->Message();
            }
    }
    // Closes the modal box or pop-up menu in front, noting what it was.
    void Answer()
    {
        CollectAlerts();
        if (QWidget* popup = QApplication::activePopupWidget()) {
            Trace.Dialogs << QStringLiteral("меню");
            popup->close();
            return;
        }
        QWidget* m = QApplication::activeModalWidget();
        if (!m || !m->isVisible() || FAnswering || Walking().contains(m)) return;
        FAnswering = true;
        const QString title = m->windowTitle();
        if (auto* e = qobject_cast<TExceptForm*>(m)) {
            Trace.Errors << QStringLiteral("окно ошибки: ") + e->MemoMessage->toPlainText();
            e->reject();
        } else if (auto* msg = qobject_cast<TMessageForm*>(m)) {
            (title == QLatin1String("Ошибка") ? Trace.Errors : Trace.Dialogs) << title + u'|' + msg->Labmess->text();
            msg->BtnOk->click();
        } else if (auto* q = qobject_cast<TConfirmForm1*>(m)) {
            Trace.Dialogs << QStringLiteral("вопрос|") + q->LabelText->text();
            q->BtnNo->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(m)) {
            (box->icon() == QMessageBox::Critical ? Trace.Errors : Trace.Dialogs) << title + u'|' + box->text();
            box->reject();
        } else if (auto* d = qobject_cast<QDialog*>(m)) {
            Trace.Dialogs << QString::fromLatin1(m->metaObject()->className()) + u'|' + title;
            d->reject();
        } else {
            Trace.Dialogs << QString::fromLatin1(m->metaObject()->className()) + u'|' + title;
            m->close();
        }
        FAnswering = false;
    }
    TWalkTrace Trace;

private:
    static QList<TWalkWatcher*>& Stack()
    {
        static QList<TWalkWatcher*> s;
        return s;
    }
    QTimer FTimer;
    QSet<TDesktopAlert*> FAlerts;
    TExceptionSink FPrevSink;
    bool FAnswering = false;
};

// The windows on screen: the main window's inner windows and the top-level ones.
inline QSet<QWidget*> OpenWindows(QWidget* Main)
{
    QSet<QWidget*> r;
    for (QWidget* w : ScreenForms())
        if (w != Main && w->isVisible() && !qobject_cast<TDesktopAlert*>(w)) r.insert(w);
    return r;
}

// Closes the windows opened since Before, answering their questions.
inline void CloseNewWindows(QWidget* Main, const QSet<QWidget*>& Before)
{
    for (int round = 0; round < 3; ++round) {
        const QSet<QWidget*> now = OpenWindows(Main);
        bool any = false;
        for (QWidget* w : now)
            if (!Before.contains(w)) {
                any = true;
                QPointer<QWidget> p(w);
                (IsMDIChild(w) ? w->parentWidget() : w)->close();
                demotest::WaitFor([&p] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return p.isNull() || !p->isVisible();
                });
            }
        if (!any) return;
    }
}

// The refusals of the demo workstation, where no outside service is set up: no certificate for the
// MDLP service, no EGAIS transport module, no offline module of the marking service; and the
// refusal to save an empty receipt; no register driver to connect the till to.
inline const QStringList kRefusals = {QStringLiteral("Не указан отпечаток ключа сертификата"), QStringLiteral("\rЧек пуст!"),
                               QStringLiteral("Ошибка загрузки драйвера кассы: не указан скрипт"),
                               QStringLiteral("Данные не получены, проверьте функциональность транспортного модуля"),
                               QStringLiteral("Не определен адрес оффлайн-модуля")};
inline bool IsRefusal(const QString& Error)
{
    return std::any_of(kRefusals.begin(), kRefusals.end(), [&Error](const QString& R) { return Error.contains(R); });
}

}  // namespace demowalk
