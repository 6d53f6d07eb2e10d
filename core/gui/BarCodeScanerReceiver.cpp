#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/Prompts.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

namespace {

// In a main window with child windows only the current child (and the main
// window's own controls) take the code: a receiver inside another child
// window stands behind.
bool inBackChild(const TznBarCodeScanerReceiver* Receiver)
{
    for (QObject* p = Receiver->parent(); p; p = p->parent())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(p))
            return sub->mdiArea() && sub->mdiArea()->currentSubWindow() != sub;
    return false;
}

}  // namespace

TznBarCodeScanerReceiver::TznBarCodeScanerReceiver(QWidget* Window) : QObject(Window) {
    setObjectName(QStringLiteral("BarCodeScanerReceiver"));
}

bool BarCodeScanerReceived(const QString& Code) {
    QWidget* w = ActiveModalWindow();
    if (!w) w = QApplication::activeWindow();
    if (!w) return false;
    QString code = Code;
    // A handler may close the window: hold the receivers by guarded pointers.
    QList<QPointer<TznBarCodeScanerReceiver>> receivers;
    for (TznBarCodeScanerReceiver* r : w->findChildren<TznBarCodeScanerReceiver*>()) receivers << r;
    for (const QPointer<TznBarCodeScanerReceiver>& r : receivers) {
        if (!r || !r->Enabled || !r->OnBarCode || inBackChild(r)) continue;
        r->OnBarCode(code);
        if (code.isEmpty()) return true;
    }
    return false;
}
