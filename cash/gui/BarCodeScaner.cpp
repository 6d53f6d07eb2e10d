/*
 * Two kinds of reader feed one driver. TCommScanerThread polls a serial port in its own thread and
 * passes each piece to the GUI thread through HandOver, which queues it and waits until
 * ServePending has run the handlers. TKbScaner works on the GUI thread as an application event
 * filter and calls DoScanData directly. Both copy their settings when they are constructed, so a
 * change of parameters needs the driver switched off and on, which is the order
 * RestartBarCodeScaner follows.
 */
#include "cash/gui/BarCodeScaner.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/RussianText.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/Prompts.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSerialPort>
#include <QWidget>

// ---------------------------------------------------------------- serial reader

TCommScanerThread::TCommScanerThread(TznBarCodeScaner* Owner, const QString& Device, int BaudRate)
    : m_owner(Owner), m_device(Device), m_prefix(ScanPrefix(Owner->Params())), m_postfix(ScanPostfix(Owner->Params())),
      m_baud(BaudRate), m_timeout(Owner->Params().Timeout), m_raw(Owner->NeedSendRawData)
{
}

// The semaphore makes this call wait until run() has tried to open the port. run() writes
// m_openError before releasing it, so the text can be read here without a lock. After a failed
// open, wait() lets the thread finish, so the caller may destroy the object while the exception
// unwinds.
void TCommScanerThread::StartReading()
{
    start();
    m_opened.acquire();
    if (!m_openError.isEmpty()) {
        wait();
        throw Exception(m_openError);
    }
}

void TCommScanerThread::run()
{
    // The port is created here and not in the constructor, so that it belongs to the reader
    // thread, the one that uses it.
    QSerialPort port;
    port.setPortName(m_device);
    if (!port.open(QIODevice::ReadOnly)) {
        m_openError = QStringLiteral("Невозможно открыть порт ") + m_device;
        m_opened.release();
        return;
    }
    port.setBaudRate(m_baud);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    m_opened.release();

    QElapsedTimer clock;
    clock.start();
    auto now = [&] { return clock.elapsed() + 1; };
    QString data;
    int64_t started = now();
    while (!m_stop) {
        // This wait also bounds how long a stop request goes unnoticed on a silent line: about 10
        // ms.
        port.waitForReadyRead(10);
        const QByteArray bytes = port.readAll();
        if (!bytes.isEmpty()) {
            // Latin-1 maps each byte to one character, so control bytes and bytes above 127 keep
            // their values for the framing.
            const QString text = QString::fromLatin1(bytes);
            // Raw mode shows a chunk before it is framed; the same bytes are still collected and
            // split into codes below.
            if (m_raw) m_owner->HandOver(text, {}, true, m_stop);
            data += text;
            // Each chunk restarts the silence period that SerialDataReady compares with m_timeout.
            started = now();
        }
        if (!m_stop && SerialDataReady(data, m_postfix, m_timeout, started, now())) {
            for (const TScanPiece& p : SplitSerialData(data, m_prefix, m_postfix)) {
                if (m_stop) break;
                m_owner->HandOver(p.Raw, p.Code, false, m_stop);
            }
            started = now();
        }
    }
}

// ---------------------------------------------------------------- keyboard wedge

TKbScaner::TKbScaner(TznBarCodeScaner* Owner)
    : m_owner(Owner),
      m_wedge(ScanPrefix(Owner->Params()), ScanPostfix(Owner->Params()), Owner->Params().Timeout,
              Owner->Params().KBConvertRu2En, Owner->Params().KBConvertCapsLock),
      m_raw(Owner->NeedSendRawData)
{
    // The clock has to run before the filter and the timer are set up, because both take their
    // times from now().
    m_clock.start();
    qApp->installEventFilter(this);
    // The end of a fast burst brings no key event, so the wedge is also asked at regular intervals
    // whether the keys it holds should be replayed or delivered.
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        switch (m_wedge.Tick(now())) {
        case TKbWedge::kaReplay: Replay(); break;
        case TKbWedge::kaDeliver: Deliver(); break;
        default: break;
        }
    });
    m_timer.start();
}

TKbScaner::~TKbScaner()
{
    // The application object that is going away has dropped its filters.
    if (qApp && !QCoreApplication::closingDown()) qApp->removeEventFilter(this);
}

bool TKbScaner::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(Event);
    // Without this check a replayed key would enter the wedge again instead of reaching the
    // widget.
    if (key->nativeModifiers() & ReplayMark) return false;
    // A key press comes by the window handle first and travels up the parents
    // when ignored: look at it once, at the widget that has the focus.
    QWidget* focus = QApplication::focusWidget();
    if (focus ? Watched != focus : Watched != QApplication::activeWindow()) return false;
    const bool ctrl = key->key() == Qt::Key_Control && key->nativeScanCode() != 105;  // 105: right Ctrl
    // Keys that give no text, such as Shift or the arrows, go to the widgets and are not shown to
    // the wedge. Left Ctrl is the exception: it is passed on as a flag with an empty character.
    if (!ctrl && key->text().isEmpty()) return false;
    const QChar ch = ctrl ? QChar() : key->text().at(0);
    const TKbWedge::TAction action = m_wedge.Key(ch, ctrl, now());
    // With any other action the key is swallowed here, and its character reaches the program later
    // through Replay or Deliver.
    if (action == TKbWedge::kaPass) return false;
    if (m_raw) m_owner->DoScanRAWData(ctrl ? QString(QChar(29)) : QString(ch));
    if (action == TKbWedge::kaReplay) Replay();
    else if (action == TKbWedge::kaDeliver) Deliver();
    return true;
}

// Gives held keystrokes back as ordinary typing. They are taken out of the wedge first, so with no
// focused widget and no active window they are dropped.
void TKbScaner::Replay()
{
    const QString chars = m_wedge.TakeReplay();
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (!target) return;
    for (QChar c : chars) {
        // Qt's codes for Latin letters are those of the capitals: 'a' (97) becomes 65, Qt::Key_A,
        // while the event's text keeps the small letter.
        int key = c.toUpper().unicode();
        if (c == QLatin1Char('\r')) key = Qt::Key_Return;
        QCoreApplication::postEvent(
            target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, 0, 0, ReplayMark, QString(c)));
    }
    // Runs the posted keys now, so they arrive before this call returns and ahead of whatever is
    // typed next.
    QCoreApplication::processEvents();
}

void TKbScaner::Deliver()
{
    // The keyboard's state is read only when the settings convert by it.
    const TScanPiece p = m_wedge.TakeCode(m_owner->Params().KBConvertCapsLock && IsCapsLockOn());
    m_owner->DoScanData(p.Raw, p.Code);
}

// ---------------------------------------------------------------- driver

TznBarCodeScaner::TznBarCodeScaner(QObject* Parent) : QObject(Parent) {}

// The reader thread holds a pointer to this object, so it has to end before the members go.
TznBarCodeScaner::~TznBarCodeScaner() { SetActive(false); }

// Leaves the driver off; the caller starts it again with SetActive(true).
void TznBarCodeScaner::SetParams(const TBarCodeScanerParams& Params, const QString& Device)
{
    SetActive(false);
    m_params = Params;
    m_device = Device;
}

QString TznBarCodeScaner::DeviceName() const
{
    if (!m_device.isEmpty()) return m_device;
    return QStringLiteral("/dev/ttyS") + QString::number(m_params.Comport - 1);
}

void TznBarCodeScaner::SetActive(bool On)
{
    if (!On) {
        m_active = false;
        if (m_comm) {
            // The reader may be waiting in a hand-over: serve it while waiting.
            m_comm->RequestStop();
            while (!m_comm->wait(10)) ServePending();
            // Serves a record queued between the last round of the loop and the end of the thread.
            ServePending();
            m_comm.reset();
        }
        m_kb.reset();
        return;
    }
    // Closes the old reader first, so that a serial port is released before it is opened again.
    SetActive(false);
    if (m_params.ScanerType == stKeyboard) {
        m_kb = std::make_unique<TKbScaner>(this);
    } else if (m_params.ScanerType == stCom) {
        // The reader stays in a local pointer until the port is open. If StartReading throws,
        // m_comm remains empty and m_active remains false.
        auto reader = std::make_unique<TCommScanerThread>(this, DeviceName(), m_params.ComBaudRate);
        reader->StartReading();
        m_comm = std::move(reader);
    }
    m_active = true;
}

// Runs in the reader thread and blocks until the GUI thread has served the record. The record is
// shared, so it outlives this call when the wait is given up after ServePending has already taken
// it; removeOne then simply finds nothing.
void TznBarCodeScaner::HandOver(const QString& Raw, const QString& Code, bool RawOnly, const std::atomic<bool>& Stop)
{
    auto h = std::make_shared<THandOver>();
    h->Raw = Raw;
    h->Code = Code;
    h->RawOnly = RawOnly;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_pending.append(h);
    }
    QMetaObject::invokeMethod(this, [this] { ServePending(); }, Qt::QueuedConnection);
    // A window handler may stop the driver while it runs this very code:
    // a stopped reader waits no longer.
    while (!h->Done.tryAcquire(1, 10))
        if (Stop) {
            std::lock_guard<std::mutex> g(m_lock);
            m_pending.removeOne(h);
            return;
        }
}

// The lock covers only the taking of a record, not the handlers. A handler may therefore stop the
// driver, which enters this method again on the same thread, without a deadlock on m_lock.
void TznBarCodeScaner::ServePending()
{
    for (;;) {
        std::shared_ptr<THandOver> h;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_pending.isEmpty()) return;
            h = m_pending.takeFirst();
        }
        if (h->RawOnly) DoScanRAWData(h->Raw);
        else DoScanData(h->Raw, h->Code);
        h->Done.release();
    }
}

// Runs from an event filter, a timer or a queued call, and exceptions must not pass through Qt's
// event loop, so they end here as alerts. EAbort ends the processing silently.
void TznBarCodeScaner::DoScanData(const QString& Raw, const QString& Code)
{
    try {
        // Stored before the clean-up, so RawData() shows the scan even when NormalizeScanCode
        // leaves nothing of it.
        m_rawData = Raw;
        QString code = NormalizeScanCode(Code, m_params);
        if (code.isEmpty()) return;
        if (OnScannerEvent) OnScannerEvent(code);
        // A handler that took the code clears it.
        if (!code.isEmpty()) BarCodeScanerReceived(code);
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка в процедуре DoScanData"));
    } catch (const std::exception& e) {
        CreateHintE(QString::fromLocal8Bit(e.what()), QStringLiteral("Ошибка в процедуре DoScanData"));
    }
}

void TznBarCodeScaner::DoScanRAWData(const QString& Raw)
{
    try {
        m_rawData = Raw;
        if (!Raw.isEmpty() && OnScannerEventRawdata) OnScannerEventRawdata(Raw);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка в процедуре DoScanRAWData"));
    } catch (const std::exception& e) {
        CreateHintE(QString::fromLocal8Bit(e.what()), QStringLiteral("Ошибка в процедуре DoScanRAWData"));
    }
}

// The first call creates the driver as a child of the application object, so it must come after
// QApplication exists. The reader is stopped at aboutToQuit, before that object is destroyed.
TznBarCodeScaner& BarCodeScanerDriver()
{
    static TznBarCodeScaner* driver = [] {
        auto* d = new TznBarCodeScaner(qApp);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, d, [d] { d->SetActive(false); });
        return d;
    }();
    return *driver;
}

void RestartBarCodeScaner(TAppIniFile* LocalIni)
{
    SetBarcodeReceiverInstaller([](QWidget* Form, std::function<void(const QString&)> OnCode) {
        auto* r = new TznBarCodeScanerReceiver(Form);
        r->OnBarCode = [OnCode](QString& Code) {
            // The result of this first call is ignored; the call after OnCode decides whether the
            // code is cleared or left for others.
            TakeBarcodeLeftToOthers();
            OnCode(Code);
            if (!TakeBarcodeLeftToOthers()) Code.clear();
        };
    });
    TznBarCodeScaner& d = BarCodeScanerDriver();
    // Switched off before the settings are read, so each early return below leaves the driver off.
    d.SetActive(false);
    if (!Checkscanerparams(LocalIni)) return;
    const QString device = LocalIni ? LocalIni->BarcodeScanerDevice().trimmed() : QString();
    d.SetParams(BarCodeScaner(), device);
    if (!BarCodeScaner().Active) return;
    try {
        d.SetActive(true);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка установки параметров сканера"));
    }
}
