/*
 * Runs a report printer step by step and hands each finished page to a consumer. The PDF and
 * picture exports pick a page writer and pass it, with the printer, to QRRunPageWriter. Failures
 * are logged before they are raised.
 */
#include "reports/printed_forms/QRExport.h"

#include "core/LogFile.h"
#include "core/Wait.h"
#include "reports/printed_forms/QRPageFiles.h"
#include "reports/printed_forms/QRPrinter.h"

#include <QFileInfo>

bool QRStreamPages(TQRPrinter& Printer, const std::function<void(const TQRPage& Page)>& Sink, TMyWait* Wait)
{
    Printer.KeepPages = false;
    // The lambda owns the page and frees it on return, so Sink must not keep the reference.
    Printer.OnPageOut = [&](std::unique_ptr<TQRPage> Page) { Sink(*Page); };
    if (Wait) {
        Printer.OnProgress = [Wait](int Done, int Total) {
            Wait->SetProgressBarMax(std::max(1, Total));
            Wait->SetProgressBarPosition(Done);
        };
        Printer.OnCheckStop = [Wait] { return Wait->CheckStop(); };
        Wait->ShowProgress();
    }
    Printer.Start();
    while (Printer.Step()) {
    }
    // The lambda refers to the caller's Sink, which may be gone after this call returns.
    Printer.OnPageOut = nullptr;
    return !Printer.Stopped();
}

void QRPrintFail(const QString& Message)
{
    SaveToLog(QStringLiteral("PrintedForms"), QStringLiteral("Ошибка: ") + Message);
    throw EQRPrintError(QStringLiteral("Ошибка: ") + Message);
}


bool QRExportPdf(TQRPrinter& Printer, const QString& FileName, TMyWait* Wait, int Dpi)
{
    return QRRunPageWriter(Printer, *QRPdfPageWriter(FileName, QString(), Dpi), Wait);
}

QStringList QRExportImages(TQRPrinter& Printer, const QString& FileName, int Dpi, TMyWait* Wait)
{
    const QString ext = QFileInfo(FileName).suffix().toLower();
    // Only jpg and tif need mapping; jpeg becomes JPEG by upper-casing alone.
    const QByteArray format = ext == u"jpg" ? "JPEG" : ext == u"tif" ? "TIFF" : ext.toUpper().toLatin1();
    if (format != "PNG" && format != "JPEG" && format != "BMP" && format != "TIFF")
        QRPrintFail(QStringLiteral("неизвестный формат картинки: ") + FileName);
    QStringList written;
    if (!QRRunPageWriter(Printer, *QRImagePageWriter(FileName, format, Dpi), Wait, &written)) return {};
    return written;
}
