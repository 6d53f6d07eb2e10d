#include "core/gui/BarCodeScanerReceiver.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

TznBarCodeScanerReceiver::TznBarCodeScanerReceiver(QWidget* Window) : QObject(Window) {
    setObjectName(QStringLiteral("BarCodeScanerReceiver"));
}

namespace {
// A receiver in a sub-window of a main window's work area that is not the
// area's active one: the code belongs to the window the user works in.
bool inInactiveSubWindow(const TznBarCodeScanerReceiver* R) {
    for (QWidget* p = qobject_cast<QWidget*>(R->parent()); p; p = p->parentWidget())
        if (auto* s = qobject_cast<QMdiSubWindow*>(p)) return !s->mdiArea() || s->mdiArea()->activeSubWindow() != s;
    return false;
}
}  // namespace

bool BarCodeScanerReceived(const QString& Code) {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) w = QApplication::activeWindow();
    if (!w) return false;
    QString code = Code;
    // A handler may close the window: hold the receivers by guarded pointers.
    QList<QPointer<TznBarCodeScanerReceiver>> receivers;
    for (TznBarCodeScanerReceiver* r : w->findChildren<TznBarCodeScanerReceiver*>()) receivers << r;
    for (const QPointer<TznBarCodeScanerReceiver>& r : receivers) {
        if (!r || !r->Enabled || !r->OnBarCode || inInactiveSubWindow(r)) continue;
        r->OnBarCode(code);
        if (code.isEmpty()) return true;
    }
    return false;
}
