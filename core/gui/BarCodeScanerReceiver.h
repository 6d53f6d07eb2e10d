#pragma once
// Barcode-scanner input for windows. A window that takes scanned codes owns
// a TznBarCodeScanerReceiver (a child QObject) and sets its OnBarCode. The
// scanner driver hands each code it reads to BarCodeScanerReceived, which
// passes it to the receivers of the active window (the modal one when a
// modal window is shown; in a main window with child windows, the current
// child's), first created first; a handler that clears the code consumes it
// and the later receivers do not see it.
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

class TznBarCodeScanerReceiver : public QObject {
    Q_OBJECT
public:
    explicit TznBarCodeScanerReceiver(QWidget* Window);
    // The handler; it may change or clear Code.
    std::function<void(QString& Code)> OnBarCode;
    bool Enabled = true;
};

// The one entry of the scanner driver: gives Code to the active window's
// receivers. True when a receiver consumed it (cleared the code).
bool BarCodeScanerReceived(const QString& Code);
