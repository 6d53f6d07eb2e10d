#pragma once
// The barcode scanner driver: reads a serial scanner (a reader thread) or a
// keyboard scanner (a wedge that tells its fast keystrokes from typing),
// cleans each code up and hands it to the window in front through
// BarCodeScanerReceived. The program has one driver, set up from the local
// settings at start and again after the settings window saves them.
#include "cash/ScanFraming.h"
#include "datamodule/ScannerParams.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TAppIniFile;
class TznBarCodeScaner;

// The serial reader: polls the port every 10 ms and splits what came into
// codes; each code is handed to the GUI thread and the reader waits for it.
class TCommScanerThread : public QThread {
public:
    TCommScanerThread(TznBarCodeScaner* Owner, const QString& Device, int BaudRate);
    // Opens the port in the reader's thread; throws "Невозможно открыть порт ...".
    void StartReading();
    void RequestStop() { m_stop = true; }

protected:
    void run() override;

private:
    TznBarCodeScaner* m_owner;
    QString m_device, m_prefix, m_postfix;
    int m_baud;
    int64_t m_timeout;
    bool m_raw;
    std::atomic<bool> m_stop{false};
    QSemaphore m_opened;
    QString m_openError;
};

// The keyboard wedge: an application event filter on key presses.
class TKbScaner : public QObject {
public:
    TKbScaner(TznBarCodeScaner* Owner);
    ~TKbScaner() override;
    // Marks the key events the wedge replays, so that it lets them through.
    static constexpr quint32 ReplayMark = 1u << 24;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Replay();
    void Deliver();
    TznBarCodeScaner* m_owner;
    TKbWedge m_wedge;
    bool m_raw;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int64_t now() const { return m_clock.elapsed() + 1; }
};

class TznBarCodeScaner : public QObject {
public:
    explicit TznBarCodeScaner(QObject* Parent = nullptr);
    ~TznBarCodeScaner() override;

    // Stops the reader and takes the parameters; Device names the serial
    // device (empty: COM n is /dev/ttyS<n-1>).
    void SetParams(const TBarCodeScanerParams& Params, const QString& Device = {});
    const TBarCodeScanerParams& Params() const { return m_params; }
    QString DeviceName() const;
    // Starts or stops the reader of the scanner type. Starting throws when
    // the port does not open; the driver stays off then.
    void SetActive(bool On);
    bool Active() const { return m_active; }
    // Raw data for the scanner test window; takes effect at the next start.
    bool NeedSendRawData = false;
    QString RawData() const { return m_rawData; }

    std::function<void(QString& Code)> OnScannerEvent;
    std::function<void(const QString& Raw)> OnScannerEventRawdata;

    // The hand-over of a code on the GUI thread: clean-up, then the window.
    void DoScanData(const QString& Raw, const QString& Code);
    void DoScanRAWData(const QString& Raw);

    // The reader thread's synchronous hand-over to the GUI thread.
    void HandOver(const QString& Raw, const QString& Code, bool RawOnly, const std::atomic<bool>& Stop);

private:
    friend class TCommScanerThread;
    friend class TKbScaner;
    struct THandOver {
        QString Raw, Code;
        bool RawOnly = false;
        QSemaphore Done;
    };
    void ServePending();
    TBarCodeScanerParams m_params;
    QString m_device, m_rawData;
    bool m_active = false;
    std::unique_ptr<TCommScanerThread> m_comm;
    std::unique_ptr<TKbScaner> m_kb;
    std::mutex m_lock;
    QList<std::shared_ptr<THandOver>> m_pending;
};

// The program's driver.
TznBarCodeScaner& BarCodeScanerDriver();
// Reads the scanner settings (Checkscanerparams) and the local setting
// "common"/"barcodescanerdevice", and restarts the driver; a port that does
// not open is shown as a desktop alert and the driver stays off. Also makes
// the prompts' barcode receivers hang on this driver.
void RestartBarCodeScaner(TAppIniFile* LocalIni);
