#include "core/gui/BarCodeScanerReceiver.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

TznBarCodeScanerReceiver::TznBarCodeScanerReceiver(QWidget* Window) : QObject(Window) {
    setObjectName(QStringLiteral("BarCodeScanerReceiver"));
}

bool BarCodeScanerReceived(const QString& Code) {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) w = QApplication::activeWindow();
    if (!w) return false;
    QString code = Code;
    // A handler may close the window: hold the receivers by guarded pointers.
    QList<QPointer<TznBarCodeScanerReceiver>> receivers;
    for (TznBarCodeScanerReceiver* r : w->findChildren<TznBarCodeScanerReceiver*>()) receivers << r;
    for (const QPointer<TznBarCodeScanerReceiver>& r : receivers) {
        if (!r || !r->Enabled || !r->OnBarCode) continue;
        r->OnBarCode(code);
        if (code.isEmpty()) return true;
    }
    return false;
}
