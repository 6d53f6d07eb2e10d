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

constexpr int kRowsPerPage = 40;
constexpr int kGroupSize = 40;  // a group footer closes every page
constexpr int kRowHeight = 24;  // layout pixels
constexpr double kMarginMm = 15;  // 40 rows, a footer and the page footer fill a page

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

TQRElement* Add(TQRForm& F, TQRElement* Parent, const char* Class, int Left, int Top, int Width, int Height)
{
    auto e = CreateQRElementOfClass(QString::fromLatin1(Class));
    e->Left = Left;
    e->Top = Top;
    e->Width = Width;
    e->Height = Height;
    return F.Add(std::move(e), Parent);
}

struct Report {
    TQRForm form;
    Report()
    {
        auto band = [&](int Type, int Top, int Height, const char* Class = "TQRBand") {
            TQRElement* b = Add(form, form.Report(), Class, 0, Top, 718, Height);
            b->BandType = Type;
            return b;
        };
        TQRElement* group = band(rbGroupHeader, 10, 0, "TQRGroup");
        group->Expression = QStringLiteral("GRP");
        TQRElement* detail = band(rbDetail, 20, kRowHeight);
        TQRElement* name = Add(form, detail, "TQRDBText", 0, 2, 300, 18);
        name->Field = QStringLiteral("NAME");
        name->Frame.DrawLeft = name->Frame.DrawRight = name->Frame.DrawBottom = true;
        TQRElement* price = Add(form, detail, "TQRDBText", 310, 2, 100, 18);
        price->Field = QStringLiteral("PRICE");
        price->Mask = QStringLiteral("#,##0.00");
        price->Frame.DrawRight = price->Frame.DrawBottom = true;
        TQRElement* dt = Add(form, detail, "TQRDBText", 420, 2, 100, 18);
        dt->Field = QStringLiteral("DT");
        dt->Mask = QStringLiteral("dd.mm.yyyy");
        dt->Frame.DrawRight = dt->Frame.DrawBottom = true;
        TQRElement* footer = band(rbGroupFooter, 50, kRowHeight);
        group->FooterBand = footer;
        TQRElement* sum = Add(form, footer, "TQRExpr", 310, 2, 100, 18);
        sum->Expression = QStringLiteral("SUM(PRICE)");
        sum->Mask = QStringLiteral("#,##0.00");
        sum->ResetAfterPrint = true;
        TQRElement* pf = band(rbPageFooter, 80, 24);
        TQRElement* pn = Add(form, pf, "TQRSysData", 600, 2, 100, 18);
        pn->Data = 3;
        pn->Text = QStringLiteral("Стр. ");
        form.Report()->TopMarginMm = form.Report()->BottomMarginMm = kMarginMm;
    }
};

void Fill(TClientDataSet& Ds, int Rows)
{
    Ds.Name = QStringLiteral("Batches");
    Ds.FieldDefs.Add(QStringLiteral("NAME"), ftString, 60);
    Ds.FieldDefs.Add(QStringLiteral("GRP"), ftInteger);
    Ds.FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
    Ds.FieldDefs.Add(QStringLiteral("DT"), ftDate);
    Ds.CreateDataSet();
    for (int i = 0; i < Rows; ++i) {
        Ds.Append();
        Ds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Товар партии %1").arg(i + 1));
        Ds.FieldByName(QStringLiteral("GRP"))->SetAsInteger(i / kGroupSize);
        Ds.FieldByName(QStringLiteral("PRICE"))->SetAsFloat(10 + (i % 1000) * 1.25);
        Ds.FieldByName(QStringLiteral("DT"))->SetAsDateTime(EncodeDate(2026, 1, 1) + i % 365);
        Ds.Post();
    }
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
