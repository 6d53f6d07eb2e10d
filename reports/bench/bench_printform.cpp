// A 1,000-page printed form (40 detail rows a page over 40,000 in-memory
// rows: a name, a masked price, a date, frames, a group footer with SUM and
// page numbers) written to PDF by the band engine, and in the same run a
// bare QPdfWriter loop drawing the same strings and frames at the same
// places with the same fonts. Prints both times, their ratio and the peak
// resident memory of the engine at 100 and at 1,000 pages.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Parsers.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/bench/BenchReport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace bench;

long PeakRssKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void ResetPeakRss()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

// The engine; returns seconds, pages through Pages.
double Engine(Report& R, TClientDataSet& Ds, const QString& File, int& Pages)
{
    QElapsedTimer t;
    t.start();
    TQRRunData data;
    data.Master = &Ds;
    data.DataSets = {&Ds};
    TQRPrinter pr(R.form, data);
    Pages = 0;
    pr.OnPageArrived = [&](int) { ++Pages; };
    QRExportPdf(pr, File);
    return t.elapsed() / 1000.0;
}

// The same strings and frames straight onto a QPdfWriter.
double Bare(TClientDataSet& Ds, const QString& File, int Pages)
{
    QElapsedTimer t;
    t.start();
    QPdfWriter w(File);
    w.setResolution(600);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    const double k = 600.0 / 96.0;
    p.scale(k, k);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    const QPen pen(Qt::black, 1);
    const double left = 10 * 96 / 25.4, top = kMarginMm * 96 / 25.4, bottom = (297 - kMarginMm) * 96 / 25.4;
    Ds.First();
    int page = 1;
    double y = top, sum = 0;
    int inGroup = 0;
    auto cell = [&](double X, double W, const QString& S) {
        const QRectF r(left + X, y + 2, W, 18);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, S);
        p.setPen(pen);
        p.drawLine(r.topRight(), r.bottomRight());
        p.drawLine(r.bottomLeft(), r.bottomRight());
    };
    auto footer = [&] {
        p.setFont(font);
        p.drawText(QRectF(left + 600, bottom - 24 + 2, 100, 18), Qt::AlignTop | Qt::TextWordWrap,
                   QStringLiteral("Стр. %1").arg(page));
    };
    for (; !Ds.Eof(); Ds.Next()) {
        if (y + kRowHeight > bottom - 24) {
            footer();
            w.newPage();
            ++page;
            y = top;
        }
        const double price = Ds.FieldByName(QStringLiteral("PRICE"))->AsFloat();
        cell(0, 300, Ds.FieldByName(QStringLiteral("NAME"))->AsString());
        cell(310, 100, FormatFloat(QStringLiteral("#,##0.00"), price));
        cell(420, 100, FormatDateTime(QStringLiteral("dd.mm.yyyy"), Ds.FieldByName(QStringLiteral("DT"))->AsDateTime()));
        y += kRowHeight;
        sum += price;
        if (++inGroup == kGroupSize) {
            if (y + kRowHeight > bottom - 24) {
                footer();
                w.newPage();
                ++page;
                y = top;
            }
            p.setFont(font);
            p.drawText(QRectF(left + 310, y + 2, 100, 18), Qt::AlignTop | Qt::TextWordWrap, FormatFloat(QStringLiteral("#,##0.00"), sum));
            y += kRowHeight;
            sum = 0;
            inGroup = 0;
        }
    }
    footer();
    p.end();
    (void)Pages;
    return t.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    Report report;

    TClientDataSet small, big;
    Fill(small, 100 * kRowsPerPage);
    Fill(big, 1000 * kRowsPerPage);

    int pages100 = 0, pages1000 = 0;
    ResetPeakRss();
    const long base = PeakRssKb();
    Engine(report, small, dir.filePath(QStringLiteral("e100.pdf")), pages100);
    const long rss100 = PeakRssKb();
    ResetPeakRss();
    const double te = Engine(report, big, dir.filePath(QStringLiteral("e1000.pdf")), pages1000);
    const long rss1000 = PeakRssKb();
    const double tb = Bare(big, dir.filePath(QStringLiteral("bare.pdf")), pages1000);

    std::printf("printed form to PDF: %d pages in %.2f s (engine)\n", pages1000, te);
    std::printf("bare QPdfWriter loop: same strings and frames in %.2f s\n", tb);
    std::printf("ratio engine/bare: %.2f (goal <= 2.0)\n", te / tb);
    std::printf("peak resident memory: %ld kB at %d pages, %ld kB at %d pages (ratio %.2f, goal <= 1.2; %ld kB before)\n",
                rss100, pages100, rss1000, pages1000, double(rss1000) / double(rss100), base);
    std::printf("PDF sizes: engine %lld kB, bare %lld kB\n", QFile(dir.filePath(QStringLiteral("e1000.pdf"))).size() / 1024,
                QFile(dir.filePath(QStringLiteral("bare.pdf"))).size() / 1024);
    return 0;
}
