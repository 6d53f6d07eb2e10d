#pragma once
// "Проверка работы сканера": what the barcode scanner sends, as it arrives
// (raw characters and their codes) and as the program's windows get it
// (one code a line). The scanner settings page opens it while the scanner is
// on; the driver sends raw data only while the window is shown.
#include <QDialog>

class QComboBox;
class QPlainTextEdit;
class QTimer;
class TznBarCodeScaner;
class TznBarCodeScanerReceiver;

// The text as the list shows non-printing characters: 0 as they are,
// 1 "<hex>" of the byte, 2 "<decimal>".
QString ScanerTestDisplayText(const QString& Text, int NonPrintable);

class TScanerTestForm : public QDialog {
    Q_OBJECT
public:
    // Driver: the scanner to listen to (the program's one when null).
    explicit TScanerTestForm(QWidget* Parent = nullptr, TznBarCodeScaner* Driver = nullptr);
    QString ClassName() const { return QStringLiteral("TScanerTestForm"); }

    void ReceiverScannerEvent(QString& ScanCode);
    void ReceiverScannerEventRawdata(const QString& Data);
    void Button1Click();

    QPlainTextEdit* Memo = nullptr;
    QPlainTextEdit* MemoHEX = nullptr;
    QPlainTextEdit* MemoCODE = nullptr;
    QComboBox* EditNonPrintable = nullptr;
    TznBarCodeScanerReceiver* Receiver = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void done(int Result) override;

private:
    void setRawData(bool On, const QString& ErrorHeader);
    TznBarCodeScaner* m_driver;
    QTimer* Timer1 = nullptr;
    bool m_rawOn = false;
};

// Registers TScanerTestForm by its class name.
void RegisterScanerTestForm();
