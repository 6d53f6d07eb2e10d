#include "reports/printed_forms/QRExport.h"

#include "core/LogFile.h"
#include "core/Wait.h"
#include "reports/printed_forms/QRPrinter.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <cmath>

bool QRStreamPages(TQRPrinter& Printer, const std::function<void(const TQRPage& Page)>& Sink, TMyWait* Wait)
{
    Printer.KeepPages = false;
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
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) QRPrintFail(file.errorString());
    bool ok = false;
    {
        QPdfWriter writer(&file);
        writer.setResolution(Dpi);
        writer.setCreator(QStringLiteral("OrvCash"));
        QPainter painter;
        int pages = 0;
        try {
            ok = QRStreamPages(
                Printer,
                [&](const TQRPage& Page) {
                    if (pages == 0) {
                        writer.setPageLayout(Printer.PageLayout());
                        if (!painter.begin(&writer)) QRPrintFail(QStringLiteral("не удалось начать документ PDF"));
                    } else if (!writer.newPage()) {
                        QRPrintFail(QStringLiteral("не удалось начать страницу PDF"));
                    }
                    ++pages;
                    Page.Play(painter, Dpi);
                },
                Wait);
            if (pages == 0) {
                // A report without pages still makes a valid document of one empty page.
                writer.setPageLayout(Printer.PageLayout());
                if (!painter.begin(&writer)) QRPrintFail(QStringLiteral("не удалось начать документ PDF"));
            }
            painter.end();
        } catch (const EQRPrintError&) {
            if (painter.isActive()) painter.end();
            file.cancelWriting();
            throw;
        } catch (const std::exception& e) {
            if (painter.isActive()) painter.end();
            file.cancelWriting();
            QRPrintFail(QString::fromUtf8(e.what()));
        }
    }
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) QRPrintFail(file.errorString());
    return true;
}

QStringList QRExportImages(TQRPrinter& Printer, const QString& FileName, int Dpi, TMyWait* Wait)
{
    const QFileInfo fi(FileName);
    QString ext = fi.suffix().toLower();
    QByteArray format = ext == u"jpg" ? "JPEG" : ext == u"tif" ? "TIFF" : ext.toUpper().toLatin1();
    if (format != "PNG" && format != "JPEG" && format != "BMP" && format != "TIFF")
        QRPrintFail(QStringLiteral("неизвестный формат картинки: ") + FileName);
    QStringList written;
    QList<QString> pending;
    int n = 0;
    auto nameOf = [&](int Page) {
        return fi.path() + u'/' + fi.completeBaseName() + QStringLiteral("_%1.").arg(Page) + fi.suffix();
    };
    const bool ok = QRStreamPages(
        Printer,
        [&](const TQRPage& Page) {
            ++n;
            const QSize px(int(std::lround(Page.Size.width() * Dpi / QRPageDpi)),
                           int(std::lround(Page.Size.height() * Dpi / QRPageDpi)));
            QImage img(px, QImage::Format_RGB32);
            img.fill(Qt::white);
            const int dpm = int(std::lround(Dpi / 0.0254));
            img.setDotsPerMeterX(dpm);
            img.setDotsPerMeterY(dpm);
            {
                QPainter p(&img);
                p.setRenderHint(QPainter::Antialiasing);
                p.setRenderHint(QPainter::TextAntialiasing);
                Page.Play(p, Dpi);
            }
            const QString name = nameOf(n);
            if (!img.save(name, format.constData())) QRPrintFail(QStringLiteral("не удалось записать ") + name);
            written << name;
        },
        Wait);
    if (!ok) {
        for (const QString& f : written) QFile::remove(f);
        return {};
    }
    // A single page keeps the name as given.
    if (written.size() == 1) {
        QFile::remove(FileName);
        if (QFile::rename(written[0], FileName)) written[0] = FileName;
    }
    return written;
}
