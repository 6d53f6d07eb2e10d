/*
 * Shows each scan along two paths. Raw chunks come from the driver's callback into Memo and, as
 * hex, into MemoHEX, while finished codes come through the receiver into MemoCODE. The combo box
 * index picks how control characters are written in Memo and MemoCODE, and it affects only text
 * that arrives afterwards. Showing the dialog hooks it into the driver and closing it unhooks it,
 * with m_rawOn remembering which of the two was asked for last.
 */
#include "cash/gui/ScanerTestForm.h"

#include "cash/gui/BarCodeScaner.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/BarCodeScanerReceiver.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// Codes 0 to 31 count as non-printing; the space (32) and everything above it is copied. "12"
// followed by a carriage return gives "12<0D>" in mode 1 and "12<13>" in mode 2.
QString ScanerTestDisplayText(const QString& Text, int NonPrintable)
{
    if (NonPrintable == 0) return Text;
    QString out;
    for (QChar c : Text) {
        if (c.unicode() > 31) {
            out += c;
            continue;
        }
        out += QLatin1Char('<');
        out += NonPrintable == 1 ? QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper()
                                 : QString::number(c.unicode());
        out += QLatin1Char('>');
    }
    return out;
}

TScanerTestForm::TScanerTestForm(QWidget* Parent, TznBarCodeScaner* Driver)
    : QDialog(Parent), m_driver(Driver ? Driver : &BarCodeScanerDriver())
{
    setObjectName(QStringLiteral("ScanerTestForm"));
    setWindowTitle(QStringLiteral("Проверка работы сканера"));
    auto* lay = new QVBoxLayout(this);
    auto memo = [&](const QString& Name, const QString& Label) {
        lay->addWidget(new QLabel(Label, this));
        auto* m = new QPlainTextEdit(this);
        m->setObjectName(Name);
        m->setReadOnly(true);
        lay->addWidget(m);
        return m;
    };
    Memo = memo(QStringLiteral("Memo"), QStringLiteral("Получены данные:"));
    MemoHEX = memo(QStringLiteral("MemoHEX"), QStringLiteral("HEX:"));
    MemoCODE = memo(QStringLiteral("MemoCODE"), QStringLiteral("Код:"));
    auto* bottom = new QHBoxLayout;
    EditNonPrintable = new QComboBox(this);
    EditNonPrintable->setObjectName(QStringLiteral("EditNonPrintable"));
    // The index goes straight to ScanerTestDisplayText as its mode, so the items must stay in this
    // order.
    EditNonPrintable->addItems({QStringLiteral("Не интерпретировать"), QStringLiteral("<HEX-код>"), QStringLiteral("<10-чный код>")});
    bottom->addWidget(EditNonPrintable);
    bottom->addWidget(new QLabel(QStringLiteral("-отображение непечатаемых символов"), this));
    bottom->addStretch();
    auto* clear = new QPushButton(QStringLiteral("Очистить"), this);
    clear->setObjectName(QStringLiteral("Button1"));
    clear->setToolTip(QStringLiteral("Очистить данные в тестовых окнах"));
    // Enter presses an auto-default button of a QDialog, so a scanner that types like a keyboard
    // and ends with Enter could otherwise wipe the windows.
    clear->setAutoDefault(false);
    connect(clear, &QPushButton::clicked, this, &TScanerTestForm::Button1Click);
    bottom->addWidget(clear);
    lay->addLayout(bottom);
    Timer1 = new QTimer(this);
    Timer1->setInterval(5000);
    connect(Timer1, &QTimer::timeout, Timer1, &QTimer::stop);
    Receiver = new TznBarCodeScanerReceiver(this);
    Receiver->OnBarCode = [this](QString& Code) { ReceiverScannerEvent(Code); };
    resize(520, 420);
}

void TScanerTestForm::ReceiverScannerEvent(QString& ScanCode)
{
    MemoCODE->appendPlainText(ScanerTestDisplayText(ScanCode, EditNonPrintable->currentIndex()));
    // The code comes by reference, so clearing it here hands an empty string back to the caller.
    ScanCode.clear();
}

void TScanerTestForm::ReceiverScannerEventRawdata(const QString& Data)
{
    // insertPlainText writes at the cursor, which a click may have moved; going to the end first
    // keeps the chunks in order of arrival.
    Memo->moveCursor(QTextCursor::End);
    Memo->insertPlainText(ScanerTestDisplayText(Data, EditNonPrintable->currentIndex()));
    Memo->moveCursor(QTextCursor::End);
    // For a COM scanner each chunk gets its own line of bytes: "40" and a carriage return show as
    // "34 30 0D". The uchar cast keeps bytes above 7F from turning negative.
    if (m_driver->Params().ScanerType == stCom) {
        QStringList bytes;
        for (char b : Data.toLatin1()) bytes << QStringLiteral("%1").arg(uchar(b), 2, 16, QLatin1Char('0')).toUpper();
        MemoHEX->appendPlainText(bytes.join(QLatin1Char(' ')));
    } else {
        // Other scanner types add to one running line, each code led by a space, so chunks follow
        // on without a break.
        QString hex;
        for (QChar c : Data) hex += QLatin1Char(' ') + QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        MemoHEX->moveCursor(QTextCursor::End);
        MemoHEX->insertPlainText(hex);
    }
    MemoHEX->moveCursor(QTextCursor::End);
}

void TScanerTestForm::Button1Click()
{
    Memo->clear();
    MemoHEX->clear();
    MemoCODE->clear();
}

void TScanerTestForm::setRawData(bool On, const QString& ErrorHeader)
{
    // A repeated request does nothing, so the driver is not restarted when closeEvent and then
    // done both ask for raw data to go off.
    if (m_rawOn == On) return;
    m_rawOn = On;
    try {
        const bool wasActive = m_driver->Active();
        // The driver is stopped while its raw flag and callback change, then started again if a
        // scanner type is set.
        m_driver->SetActive(false);
        m_driver->NeedSendRawData = On;
        // The callback holds this, so it is replaced by an empty function when raw data goes off.
        m_driver->OnScannerEventRawdata = On ? std::function<void(const QString&)>([this](const QString& R) { ReceiverScannerEventRawdata(R); })
                                             : std::function<void(const QString&)>();
        if (wasActive || m_driver->Params().ScanerType != stNone) m_driver->SetActive(m_driver->Params().ScanerType != stNone);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), ErrorHeader);
    }
}

void TScanerTestForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    setRawData(true, QStringLiteral("Ошибка при открытии формы"));
}

void TScanerTestForm::closeEvent(QCloseEvent* Event)
{
    setRawData(false, QStringLiteral("Ошибка при закрытии формы"));
    QDialog::closeEvent(Event);
}

void TScanerTestForm::done(int Result)
{
    // Accepting or rejecting the dialog ends here without a close event, so the driver has to be
    // released here too.
    setRawData(false, QStringLiteral("Ошибка при закрытии формы"));
    QDialog::done(Result);
}

void RegisterScanerTestForm()
{
    static bool done = false;
    if (done) return;
    done = true;
    // An owner that is not a widget casts to null, and the form then has no parent.
    RegisterProjectForm(QStringLiteral("TScanerTestForm"),
                        [](QObject* owner) -> QObject* { return new TScanerTestForm(qobject_cast<QWidget*>(owner)); });
}
