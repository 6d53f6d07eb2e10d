#pragma once
// Prepared pages in files: the program's own saved-pages file (".qrp", also
// read under ".fp3" and ".frp") and the exports of pages by the extension of
// the target: PDF, PNG, JPEG, BMP, TIFF, SVG, TXT, CSV, HTML and the office
// files of QROfficeWriters.h (XLSX, ODS, XML, ODT, DOCX, RTF, DBF).
//
// The saved-pages file is a zip: "manifest.json" (format, version, title,
// paper and the page count), then for each page n (from 1) "pages/<n>.pic",
// the page's picture stream, and "pages/<n>.json", its size and text runs.
#include "core/Exceptions.h"
#include "core/Object.h"
#include "reports/printed_forms/QRPrinter.h"
#include "scripting/CommandRunner.h"

#include <QPageLayout>
#include <QString>
#include <memory>
#include <vector>

class TMyWait;

// "Файл <имя> не является файлом подготовленного отчета".
ORV_DECLARE_EXCEPTION(EQRPagesFileForeign, Exception, "Файл не является файлом подготовленного отчета")
// "Файл <имя> поврежден".
ORV_DECLARE_EXCEPTION(EQRPagesFileDamaged, Exception, "Файл поврежден")

struct TQRSavedPages {
    QString Title;
    QPageLayout Layout;
    std::vector<std::unique_ptr<TQRPage>> Pages;
};

// Writes the pages; errors raise EQRPrintError and leave no file.
void SaveQRPagesFile(const QString& FileName, const std::vector<const TQRPage*>& Pages, const QPageLayout& Layout,
                     const QString& Title);
// Reads a saved-pages file from its bytes; Name is used in the messages.
TQRSavedPages ReadQRPagesFile(const QByteArray& Bytes, const QString& Name);
TQRSavedPages LoadQRPagesFile(const QString& FileName);

// A target that takes pages one by one.
class TQRPageWriter {
public:
    virtual ~TQRPageWriter() = default;
    virtual void Begin(const QPageLayout& Layout) = 0;
    virtual void Page(const TQRPage& Page) = 0;
    // Finishes the file; the list of files written.
    virtual QStringList End() = 0;
    // Drops what was written.
    virtual void Cancel() = 0;
};

// The extensions the writers serve, in capitals without the point.
QStringList QRPageWriterExtensions();
// The writer of the file's extension, or of Kind when given (an extension in
// any case: the content of that kind under the name asked); nullptr when no
// writer serves it.
std::unique_ptr<TQRPageWriter> QRPageWriterFor(const QString& FileName, const QString& Title, const QString& Kind = QString());
std::unique_ptr<TQRPageWriter> QRPdfPageWriter(const QString& FileName, const QString& Title, int Dpi = 600);
// Format: "PNG", "JPEG", "BMP" or "TIFF".
std::unique_ptr<TQRPageWriter> QRImagePageWriter(const QString& FileName, const QByteArray& Format, int Dpi = 300);
// Runs the report into the writer; false when stopped (nothing is left).
// Errors raise EQRPrintError.
bool QRRunPageWriter(TQRPrinter& Printer, TQRPageWriter& Writer, TMyWait* Wait, QStringList* Written = nullptr);
// Writes the pages through the writer of the extension; false when none
// serves it. Errors raise EQRPrintError.
bool QRWritePages(const QString& FileName, const std::vector<const TQRPage*>& Pages, const QPageLayout& Layout,
                  const QString& Title, QStringList* Written = nullptr);
// Runs the report into the writer of the extension; false when none serves
// it or the run was stopped.
bool QRExportByExtension(TQRPrinter& Printer, const QString& FileName, const QString& Title, TMyWait* Wait = nullptr,
                         const QString& Kind = QString());

// Prepared pages kept apart from their run, as SaveFRXReport and scripts
// hand them around: saved as the saved-pages file.
class TQRPreparedReport : public TObject, public IPreparedReport {
public:
    QString ClassName() const override { return QStringLiteral("TQRPreparedReport"); }
    QString Title;
    QPageLayout Layout;
    std::vector<TQRPage> Pages;
    bool HasPreparedPages() const override { return !Pages.empty(); }
    void SavePreparedPages(const QString& FileName) override;
};
