#pragma once
// Printed forms to files: PDF through QPdfWriter and pictures (PNG, JPEG,
// BMP, TIFF) through QImage. The pages stream from the engine to the file and
// none is kept; a stop or an error leaves no file behind.
#include "core/Exceptions.h"

#include <QString>
#include <functional>

class TMyWait;
class TQRPrinter;
struct TQRPage;

// An output that failed: "Ошибка: <сообщение>".
ORV_DECLARE_EXCEPTION(EQRPrintError, Exception, "Ошибка печати")

// Logs and raises "Ошибка: <Message>".
[[noreturn]] void QRPrintFail(const QString& Message);

// Runs the engine over its pages, handing each to Sink and dropping it; the
// wait window (when given) shows the progress and its stop button stops the
// run. False when stopped.
bool QRStreamPages(TQRPrinter& Printer, const std::function<void(const TQRPage& Page)>& Sink, TMyWait* Wait);

// The report as a PDF, written under a temporary name and renamed when
// complete; false when stopped (no file is left). Errors raise EQRPrintError.
bool QRExportPdf(TQRPrinter& Printer, const QString& FileName, TMyWait* Wait = nullptr, int Dpi = 600);

// The report as pictures of the format the extension names (png, jpg, jpeg,
// bmp, tif, tiff): one page gives FileName, more pages FileName with "_<n>"
// before the extension. Returns the files written.
QStringList QRExportImages(TQRPrinter& Printer, const QString& FileName, int Dpi = 300, TMyWait* Wait = nullptr);
